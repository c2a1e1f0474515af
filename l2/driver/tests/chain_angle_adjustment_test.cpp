// The retrieval chain's scan-angle adjustment with a small smooth non-zero 2006 file (the
// "gentle" tables of the input writer): the scan set's infrared spots after a run-mode-0
// chain against a numpy computation from the same file read with pyhdf, which decides on
// its own which spots are adjusted (state, view within 0.1 degree of the row centre), the
// scan position of each, day or night, and the radiances the range check then fills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ang_adj.h"
#include "chain_test_support.h"
#include "file_lookup.h"
#include "fpe.h"
#include "l2_blocks.h"
#include "l2_driver_spine.h"
#include "l2in_files.h"
#include "l2in_model.h"
#include "pge.h"
#include "qa_support.h"
#include "retrieval_chain.h"
#include "science.h"
#include "sts_control.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"
#include "vis_scene.h"

namespace {

constexpr double TAI = 3.0e8;
constexpr int32_t FOOTPRINTS[] = {1, 2, 15, 16, 29, 30};
constexpr int32_t EDGE_CHANNEL = 401;   // its lower limit is its unadjusted radiance

void no_spot_test(const int32_t&) {}
int32_t vis_ok(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }

// Solar zenith angles of a footprint's spots (row centre first): day, night, a spot past
// 90 degrees beside a centre in daylight (the day set with its solar term), fill; the
// footprint's day/night word (1 day, 2 night) picks the upper radiance limit.
struct sun {
  float centre, outer;
  int8_t dn;
};
constexpr sun SUNS[] = {{40.0f, 41.5f, 1}, {120.0f, 121.0f, 2}, {80.0f, 100.0f, 1},
                        {-9999.0f, 50.0f, 2}, {30.0f, 30.0f, 1}, {95.0f, 60.0f, 2}};

TEST(ChainAngleAdjustment, OffCentreSpotsAsNumpyPredictsCentresUntouched) {
  test_pcf pcf;
  l2in::ang_adj_options o;
  o.kind = l2in::ang_adj_options::gentle;
  o.seed = 3;
  std::string error;
  ASSERT_TRUE(l2in::write_sd_file(pcf.path("angadj.hdf"), l2in::make_ang_adj(o), &error)) << error;
  pcf.support_input(ANGADJ_LID, "angadj.hdf");
  pcf.install();
  vers_cache_reset();
  vesk_exception_handler();
  read_ang_adj_coef(0, TAI);
  print_Level2 = print_LevelEXEC = 0;
  qa_support_output = 0;

  // The chain of run mode 0 with the clear tests and the VIS analysis left out.
  sts_drivers = sts_default_drivers();
  sts_drivers.fov_clear = sts_drivers.sst_clear = sts_drivers.ccrad_screen = no_spot_test;
  chain_vis = vis_ok;
  std::memset(&qc, 0, sizeof qc);
  qc.min_lat = -50.0f, qc.max_lat = 50.0f;
  std::memset(&granule_header, 0, sizeof granule_header);
  std::memset(&scan_set_hdr, 0, sizeof scan_set_hdr);
  chain_test::empty_scan_set();
  for (int32_t k = 0; k < L2_LEVELS; ++k) l2h_ret.plev[k] = 1.0f + 10.0f * static_cast<float>(k);
  std::memset(&freqs, 0, sizeof freqs);
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
    freqs.rad_min[c] = 0.0f;
    freqs.rad_max[c] = 150.0f;
    freqs.rad_max_day[c] = 200.0f;
  }

  // Radiances of normalised values 160..240 about the tables' means, a few fill values
  // among the reduced channels; views: row centres at their own angle, outer spots 1 to 2
  // degrees off, one within 0.1 degree of its centre and one not in state PROCESS.
  std::vector<int> reduced;
  for (int l = 0; l < VESK_CHANNELS; ++l)
    if (ang_adj.ic2igood[l] != 0) reduced.push_back(l);
  ASSERT_EQ(reduced.size(), 24u);
  for (size_t n = 0; n < std::size(FOOTPRINTS); ++n) {
    const int32_t fp = FOOTPRINTS[n], i = fp - 1;
    level2_data& mw = l2d_mw[i];
    mw.RetQAFlag = 63;
    mw.Latitude = 10.0;
    mw.dn = SUNS[n].dn;
    mw.nSurfSup = 0;
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t col = 0; col < 3; ++col) {
        vesk_l1b_footprint& s = scan_set_data[i].vesk[row][col];
        const int32_t k = 3 * row + col;
        s.geo.state = 0;
        s.geo.scanang = static_cast<float>(-48.0 + 3.3 * fp + 0.2 * row + (col - 1) * (1.0 + 0.5 * row));
        s.geo.solzen = col == 1 ? SUNS[n].centre : SUNS[n].outer + static_cast<float>(row);
        for (int32_t l = 0; l < VESK_CHANNELS; ++l)
          s.radiances[l] = ang_adj.nedn[l] * static_cast<float>(200.0 + 40.0 * std::sin(0.37 * l + 0.9 * k + fp));
        s.radiances[EDGE_CHANNEL - 1] = 50.0f;
        if (k == 2 || k == 6) s.radiances[reduced[static_cast<size_t>(fp) % reduced.size()]] = L2_FILL;
        if (k == 8) {
          s.radiances[reduced[1]] = L2_FILL;
          s.radiances[reduced[5]] = L2_FILL;
        }
      }
    freqs.rad_min[EDGE_CHANNEL - 1] = 50.0f;
  }
  scan_set_data[1].vesk[0][0].geo.scanang = scan_set_data[1].vesk[0][1].geo.scanang + 0.05f;
  scan_set_data[14].vesk[2][2].geo.state = 1;

  std::vector<float> before, after;
  std::string spots;
  for (int32_t fp : FOOTPRINTS)
    for (const auto& row : scan_set_data[fp - 1].vesk)
      for (const vesk_l1b_footprint& s : row) before.insert(before.end(), s.radiances, s.radiances + VESK_CHANNELS);
  for (size_t n = 0; n < std::size(FOOTPRINTS); ++n)
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t col = 0; col < 3; ++col) {
        const vesk_l1b_footprint& s = scan_set_data[FOOTPRINTS[n] - 1].vesk[row][col];
        spots += std::to_string(FOOTPRINTS[n]) + " " + std::to_string(row) + " " + std::to_string(col) + " " +
                 std::to_string(s.geo.state) + " " + std::to_string(s.geo.scanang) + " " +
                 std::to_string(s.geo.solzen) + " " + std::to_string(SUNS[n].dn) + "\n";
      }
  // The angles go to numpy as the chain holds them: printed with six decimals they are
  // the same single-precision values.
  for (size_t n = 0; n < std::size(FOOTPRINTS); ++n)
    for (auto& row : scan_set_data[FOOTPRINTS[n] - 1].vesk)
      for (vesk_l1b_footprint& s : row) {
        s.geo.scanang = std::stof(std::to_string(s.geo.scanang));
        s.geo.solzen = std::stof(std::to_string(s.geo.solzen));
      }
  pcf.write_text("spots.txt", spots);
  std::ofstream(pcf.path("rad.bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size() * 4));
  std::ofstream limits(pcf.path("limits.bin"), std::ios::binary);
  for (const float* a : {freqs.rad_min, freqs.rad_max, freqs.rad_max_day})
    limits.write(reinterpret_cast<const char*>(a), VESK_CHANNELS * 4);
  limits.close();

  std::vector<float> centre_scanang;
  for (int32_t fp : FOOTPRINTS)
    for (const auto& row : scan_set_data[fp - 1].vesk) centre_scanang.push_back(row[1].geo.scanang);

  chain_test::run_mode0(1, 30);
  sts_drivers = sts_default_drivers();
  chain_vis = vis_processing;
  for (int32_t fp : FOOTPRINTS)
    for (const auto& row : scan_set_data[fp - 1].vesk)
      for (const vesk_l1b_footprint& s : row) after.insert(after.end(), s.radiances, s.radiances + VESK_CHANNELS);

  const std::string program = R"(
import sys
import numpy as np
sys.path.insert(0, ')" + std::string(SOURCE_DIR) + R"(/l2/tests')
import ang_adj_oracle as oracle
d = ')" + pcf.dir() + R"('
t = oracle.load(d + '/angadj.hdf')
spots = np.loadtxt(d + '/spots.txt', ndmin=2)
rads = np.fromfile(d + '/rad.bin', dtype=np.float32).reshape(len(spots), -1)
rmin, rmax, rmax_day = np.fromfile(d + '/limits.bin', dtype=np.float32).reshape(3, -1)
out = []; adjusted = []
for k, (sp, rad) in enumerate(zip(spots, rads)):
    fp, row, col, state, view, szf, dn = sp
    centre = spots[k - int(col) + 1]
    if col == 1 or state != 0 or abs(np.float64(np.float32(view)) - np.float64(np.float32(centre[4]))) < 0.1:
        out.append(rad); adjusted.append(0); continue
    rad = oracle.adjust(t, rad, 3 * (int(fp) - 1) + int(col) + 1, szf, centre[5])
    keep = ~oracle.is_fill(rad)
    upper = rmax_day if dn == 1 else rmax
    rad[keep & ((rad < rmin) | (rad > upper))] = oracle.FILL
    out.append(rad); adjusted.append(1)
np.array(out, dtype=np.float32).tofile(d + '/numpy.bin')
np.array(adjusted, dtype=np.int32).tofile(d + '/adjusted.bin')
print('ok')
)";
  bool ok = false;
  run_python(program, &ok);
  ASSERT_TRUE(ok);
  std::vector<float> want(after.size());
  std::vector<int32_t> adjusted(std::size(FOOTPRINTS) * 9);
  std::ifstream(pcf.path("numpy.bin"), std::ios::binary)
      .read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size() * 4));
  std::ifstream(pcf.path("adjusted.bin"), std::ios::binary)
      .read(reinterpret_cast<char*>(adjusted.data()), static_cast<std::streamsize>(adjusted.size() * 4));

  int32_t spots_adjusted = 0, filled_by_range = 0, changed = 0;
  double largest_change = 0;
  for (size_t k = 0; k < adjusted.size(); ++k) {
    const int32_t fp = FOOTPRINTS[k / 9], row = static_cast<int32_t>(k % 9) / 3, col = static_cast<int32_t>(k % 3);
    SCOPED_TRACE(testing::Message() << "footprint " << fp << " spot " << k % 9 + 1);
    const size_t at = k * VESK_CHANNELS;
    const vesk_l1b_footprint& s = scan_set_data[fp - 1].vesk[row][col];
    if (!adjusted[k]) {
      EXPECT_EQ(std::memcmp(&after[at], &before[at], VESK_CHANNELS * 4), 0) << "not adjusted";
      continue;
    }
    ++spots_adjusted;
    EXPECT_EQ(s.geo.scanang, centre_scanang[k / 3]) << "the view of the row centre";
    int32_t worst = -1;
    double worst_rel = 0;
    for (int32_t l = 0; l < VESK_CHANNELS; ++l) {
      const float got = after[at + l], exp = want[at + l], was = before[at + l];
      if (exp == L2_FILL || got == L2_FILL) {
        EXPECT_EQ(got, exp) << "channel " << l + 1;
        if (exp == L2_FILL && was != L2_FILL) ++filled_by_range;
        continue;
      }
      const double rel = std::fabs(got - exp) / std::max(1e-6, static_cast<double>(std::fabs(exp)));
      if (rel > worst_rel) worst_rel = rel, worst = l + 1;
      if (got != was) ++changed;
      largest_change = std::max(largest_change, std::fabs(static_cast<double>(got) - was));
    }
    EXPECT_LT(worst_rel, 1e-5) << "channel " << worst;
  }
  // Four outer spots per row less the one at the same view and the one not processed; the
  // adjustment is gentle yet changes nearly every radiance, and pushes some of the edge
  // channel below its limit (filled and reported).
  EXPECT_EQ(spots_adjusted, static_cast<int32_t>(std::size(FOOTPRINTS)) * 6 - 2);
  EXPECT_GT(changed, spots_adjusted * (VESK_CHANNELS - 10));
  EXPECT_LT(largest_change, 1.0);
  EXPECT_GT(largest_change, 1e-3);
  EXPECT_GT(filled_by_range, 0);
  EXPECT_LT(filled_by_range, spots_adjusted);
  EXPECT_EQ(logged(pcf, 106507379), filled_by_range) << pcf.log();
  EXPECT_EQ(l2d_mw[1].no_ang_corr, 1);
  EXPECT_EQ(l2d_mw[14].no_ang_corr, 1);
  EXPECT_EQ(l2d_mw[0].no_ang_corr, 0);
}

}  // namespace
