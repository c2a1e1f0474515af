// The three-granule store filled from the level-1A series of the level-1A program: granules
// 239, 240 and 1 across midnight, 45 scan sets each (tools/series.sh, run by the test
// "series_level1a" first), read by read_cal_ftps for the infrared and the VIS run. The bounds
// and neighbours follow from which granules the process-control file lists; the views lie in
// their slots in time order across both granule boundaries, and each slot holds the counts
// an independent reader (pyhdf) finds in its granule's file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cal_store.h"
#include "file_lookup.h"
#include "l1a_tables.h"
#include "pge.h"
#include "swath_io.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

constexpr int kViewSlot[VESK_CAL_FOOTPRINTS] = {0, 1, 117, 118, 7, 12};
const char* const kGranuleDirs[] = {"g239", "g240", "g001"};

std::string product(int g, bool vis) {
  return std::string(SERIES_DIR "/") + kGranuleDirs[g] + (vis ? "/L1A_VIS_Calibration.hdf" : "/L1A_VESK_Calibration.hdf");
}

class CalStoreSeries : public ::testing::TestWithParam<int> {
 protected:
  // Lists the granules (0 = 239, 1 = 240, 2 = 1) in the given order as versions 1, 2, ... and
  // reads the store for granule 240.
  pgs_status read(test_pcf& pcf, const std::vector<int>& granules) {
    const bool vis = GetParam() == 3;
    int version = 0;
    for (int g : granules) pcf.file("PRODUCT INPUT FILES", vis ? LID_L1A_VIS_CAL : LID_L1A_VESK_CAL, product(g, vis), ++version, "/");
    pcf.install();
    vers_cache_reset();
    Execute_Instrument = GetParam();
    granule_number = 240;
    granule_size = 45;
    print_Level1B = 0;
    return read_cal_ftps();
  }
  std::vector<int32_t> bounds() const {
    return {first_valid_scanset, first_scanset_to_calibrate, last_scanset_to_calibrate, last_valid_scanset};
  }
  const char* present() const { return GetParam() == 3 ? granhdr_vis.granules_present : granhdr_vesk.granules_present; }
};

TEST_P(CalStoreSeries, BoundsFollowTheNeighboursListed) {
  struct neighbours_case {
    std::vector<int> granules;
    std::vector<int32_t> bounds;
    const char* present;
  };
  const neighbours_case cases[] = {
      {{2, 0, 1}, {1, 46, 90, 135}, "All"},   // 240's previous is 239, its next 1
      {{1, 2}, {1, 1, 45, 90}, "Next"},
      {{0, 1}, {1, 46, 90, 90}, "Prev"},
      {{1}, {1, 1, 45, 45}, "None"},
  };
  for (const neighbours_case& c : cases) {
    SCOPED_TRACE(c.present);
    test_pcf pcf;
    ASSERT_EQ(read(pcf, c.granules), 0);
    EXPECT_EQ(bounds(), c.bounds);
    EXPECT_EQ(granule_size, 45);
    EXPECT_STREQ(present(), c.present);
  }
}

// For every line of a calibration product, as pyhdf reads it: the sum of the counts of each
// calibration position, then the per-line field `line_field`.
std::vector<std::vector<double>> file_lines(const std::string& path, const char* line_field) {
  bool ok = false;
  const std::string out = run_python(
      "from pyhdf.HDF import HDF\n"
      "from pyhdf.SD import SD\n"
      "import pyhdf.VS\n"
      "import numpy as np\n"
      "c = np.asarray(SD('" + path + "').select('counts').get(), dtype=np.float64)\n"
      "s = c.reshape(c.shape[0], c.shape[1], -1).sum(axis=2)\n"
      "vs = HDF('" + path + "').vstart()\n"
      "vd = vs.attach('" + line_field + "')\n"
      "f = [r[0] for r in vd.read(vd.inquire()[0])]\n"
      "for row, v in zip(s, f):\n"
      "    print(' '.join(repr(x) for x in row), repr(float(v)))\n",
      &ok);
  EXPECT_TRUE(ok) << path;
  return parse_rows(out);
}

TEST_P(CalStoreSeries, SlotsHoldTheGranulesInTimeOrder) {
  const bool vis = GetParam() == 3;
  test_pcf pcf;
  ASSERT_EQ(read(pcf, {2, 0, 1}), 0);
  ASSERT_EQ(bounds(), (std::vector<int32_t>{1, 46, 90, 135}));
  EXPECT_EQ(vis ? granhdr_vis.head.granule_number : granhdr_vesk.head.granule_number, 240);

  auto view = [&](int p, int s, int k) -> double {
    return vis ? calib_footprint_data_vis[p][s][k - 1].cal_footprint_TAI
               : calib_footprint_data_vesk[p][s][k - 1].cal_footprint_TAI;
  };
  auto count_sum = [&](int p, int s, int k) -> double {
    double sum = 0;
    if (vis) {
      for (const auto& ch : calib_footprint_data_vis[p][s][k - 1].counts)
        for (const auto& det : ch)
          for (uint16_t c : det) sum += c;
    } else {
      for (uint16_t c : calib_footprint_data_vesk[p][s][k - 1].counts) sum += c;
    }
    return sum;
  };
  // One line step from line to line across the three granules, the views of a line at their
  // footprint slots; the line headers and extended headers of every line copied.
  const double t0 = view(0, 0, 1);
  const scanline_header* hdr = vis ? hdr_vis : hdr_vesk;
  for (int k = 1; k <= 135; ++k)
    for (int s = 0; s < 3; ++s) {
      for (int p = 0; p < VESK_CAL_FOOTPRINTS; ++p)
        ASSERT_NEAR(view(p, s, k) - t0, (3 * (k - 1) + s) * 8.0 / 3.0 + kViewSlot[p] * 8.0 / 357.0, 1e-3)
            << "slot " << k << " scan " << s + 1 << " position " << p + 1;
      const int line = cal_line_index(k, s + 1);
      ASSERT_NEAR(hdr[line].nadirTAI - hdr[0].nadirTAI, line * 8.0 / 3.0, 1e-3) << "slot " << k;
    }
  // Each slot holds the lines of its own granule's file: the counts of every view and the
  // line's engineering value (scan-mirror temperature, VIS sensor-array temperature).
  int slot = 1;
  for (int g = 0; g < 3; ++g) {
    const std::vector<std::vector<double>> lines = file_lines(product(g, vis), vis ? "ViSnsrArrTemp" : "ScMirrorTemp");
    ASSERT_EQ(lines.size(), 135u);
    for (int i = 0; i < 45; ++i, ++slot)
      for (int s = 0; s < 3; ++s) {
        const std::vector<double>& row = lines[3 * i + s];
        ASSERT_EQ(row.size(), 7u);
        for (int p = 0; p < VESK_CAL_FOOTPRINTS; ++p)
          ASSERT_EQ(count_sum(p, s, slot), row[p]) << kGranuleDirs[g] << " slot " << slot;
        const int line = cal_line_index(slot, s + 1);
        const float temp = vis ? xheader_vis_cal[line].ViSnsrArrTemp : xheader_vesk_cal[line].ScMirrorTemp;
        ASSERT_EQ(temp, static_cast<float>(row[6])) << kGranuleDirs[g] << " slot " << slot;
      }
  }
  expect_clean_log(pcf);
}

INSTANTIATE_TEST_SUITE_P(Instruments, CalStoreSeries, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 1 ? "Infrared" : "Vis"; });

}  // namespace
