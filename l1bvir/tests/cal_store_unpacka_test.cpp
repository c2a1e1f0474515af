// The three-granule store filled from level-1A products of the level-1A program: three short
// consecutive granules (239, 240 and 1 across the day boundary, of 3, 2 and 4 scan sets)
// synthesised and decoded by unpacka, then read by read_cal_ftps for the infrared and the VIS
// run. The views must lie in their slots in time order, and each slot's counts must be those
// an independent reader (pyhdf) finds in the granule's file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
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
#include "test_spawn.h"

namespace {

const std::string kBuild = BINARY_DIR;
constexpr int kViewSlot[VESK_CAL_FOOTPRINTS] = {0, 1, 117, 118, 7, 12};

struct granule_run {
  int granule;
  int scansets;
  const char* start;
  int node_offset;   // so that all three lie on one orbit
};
// Consecutive in time: 3 scan sets, then 2, then 4.
const granule_run kRuns[] = {{239, 3, "2003-06-15T23:53:42Z", 276},
                             {240, 2, "2003-06-15T23:54:06Z", 300},
                             {1, 4, "2003-06-15T23:54:22Z", 316}};

std::string g_dir;
bool g_made = false;

std::string product(int run, const char* name) { return g_dir + "/out" + std::to_string(run) + "/" + name; }

class CalStoreFromUnpacka : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/calunpacka.XXXXXX";
    g_dir = mkdtemp(tmpl);
    g_made = true;
    for (int r = 0; r < 3; ++r) {
      const granule_run& g = kRuns[r];
      const std::string work = g_dir + "/work" + std::to_string(r);
      const int synth = spawn_program({kBuild + "/tools/granulesynth", "--work", work, "--products",
                                       g_dir + "/out" + std::to_string(r), "--data", SOURCE_DIR "/data", "--granule",
                                       std::to_string(g.granule), "--start", g.start, "--scansets",
                                       std::to_string(g.scansets), "--groups", "1", "--node-offset",
                                       std::to_string(g.node_offset)});
      const std::string pcf = work + "/vesk.pcf";
      setenv("PGS_PC_INFO_FILE", pcf.c_str(), 1);
      const int l1a = synth == 0 ? spawn_program({kBuild + "/l1a/unpacka"}) : -1;
      unsetenv("PGS_PC_INFO_FILE");
      if (synth != 0 || l1a != 0) g_made = false;
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    set_adjusted_base(nullptr);
  }
};

// Sum of the counts of every line (rows) and calibration position (columns) of a calibration
// product, as pyhdf reads it.
std::vector<std::vector<double>> file_count_sums(const std::string& path) {
  bool ok = false;
  const std::string out = run_python(
      "from pyhdf.SD import SD\n"
      "import numpy as np\n"
      "c = np.asarray(SD('" + path + "').select('counts').get(), dtype=np.float64)\n"
      "s = c.reshape(c.shape[0], c.shape[1], -1).sum(axis=2)\n"
      "for row in s:\n"
      "    print(' '.join(repr(v) for v in row))\n",
      &ok);
  EXPECT_TRUE(ok) << path;
  return parse_rows(out);
}

TEST_F(CalStoreFromUnpacka, SlotsHoldTheGranulesInTimeOrder) {
  ASSERT_TRUE(g_made) << "the three level-1A granules could not be made";
  for (int instrument : {1, 3}) {
    SCOPED_TRACE(instrument == 1 ? "infrared" : "VIS");
    const bool vis = instrument == 3;
    const char* file = vis ? "L1A_VIS_Calibration.hdf" : "L1A_VESK_Calibration.hdf";
    test_pcf pcf;
    // Listed in an order of their own: the read finds them by the granule numbers they hold.
    const int order[] = {2, 0, 1};
    for (int v = 0; v < 3; ++v)
      pcf.file("PRODUCT INPUT FILES", vis ? LID_L1A_VIS_CAL : LID_L1A_VESK_CAL, product(order[v], file), v + 1, "/");
    pcf.install();
    vers_cache_reset();
    Execute_Instrument = instrument;
    granule_number = 240;
    granule_size = 45;
    print_Level1B = 0;
    ASSERT_EQ(read_cal_ftps(), 0);
    EXPECT_EQ(first_valid_scanset, 1);
    EXPECT_EQ(first_scanset_to_calibrate, 4);
    EXPECT_EQ(last_scanset_to_calibrate, 5);
    EXPECT_EQ(last_valid_scanset, 9);
    EXPECT_EQ(granule_size, 2);
    EXPECT_STREQ(vis ? granhdr_vis.granules_present : granhdr_vesk.granules_present, "All");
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
    // Times: one line step from line to line across the three granules, the views of a line
    // at their footprint slots.
    const double t0 = view(0, 0, 1);
    for (int k = 1; k <= 9; ++k)
      for (int s = 0; s < 3; ++s) {
        for (int p = 0; p < VESK_CAL_FOOTPRINTS; ++p)
          EXPECT_NEAR(view(p, s, k) - t0, (3 * (k - 1) + s) * 8.0 / 3.0 + kViewSlot[p] * 8.0 / 357.0, 1e-3)
              << "slot " << k << " scan " << s + 1 << " position " << p + 1;
        const scanline_header& h = vis ? hdr_vis[cal_line_index(k, s + 1)] : hdr_vesk[cal_line_index(k, s + 1)];
        const scanline_header& h0 = vis ? hdr_vis[0] : hdr_vesk[0];
        EXPECT_NEAR(h.nadirTAI - h0.nadirTAI, (3 * (k - 1) + s) * 8.0 / 3.0, 1e-3) << "slot " << k;
      }
    // Counts: each slot holds the lines of its own granule's file.
    int slot = 1;
    for (int r = 0; r < 3; ++r) {
      const std::vector<std::vector<double>> sums = file_count_sums(product(r, file));
      ASSERT_EQ(sums.size(), static_cast<size_t>(3 * kRuns[r].scansets));
      for (int i = 0; i < kRuns[r].scansets; ++i, ++slot)
        for (int s = 0; s < 3; ++s)
          for (int p = 0; p < VESK_CAL_FOOTPRINTS; ++p)
            EXPECT_EQ(count_sum(p, s, slot), sums[3 * i + s][p]) << "granule " << kRuns[r].granule << " slot " << slot;
    }
    expect_clean_log(pcf);
  }
}

}  // namespace
