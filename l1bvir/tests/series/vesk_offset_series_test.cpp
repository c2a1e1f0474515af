// Space-view offsets on the level-1A series (granules 239, 240 and 1, made by the test
// "series_level1a"): the calibration views go from the level-0 synthesiser through the
// level-1A program and the calibration store into the offsets. The synthesiser's space
// views see 2.73 K, so every view holds the channel's dark level (its count offset) and the
// offsets of every line and channel must be that level, without a flag.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cal_store.h"
#include "file_lookup.h"
#include "l1a_tables.h"
#include "l1b_records.h"
#include "pge.h"
#include "swath_io.h"
#include "test_log.h"
#include "test_pcf.h"
#include "vesk_cal_params.h"
#include "vesk_offsets.h"

namespace {

const char* const kGranuleDirs[] = {"g239", "g240", "g001"};

// The synthesiser's dark level of infrared channel ch (0-based), as its header documents it.
double dark_level(int ch) { return 6000.0 + 40.0 * (ch % 97); }

TEST(VeskOffsetSeries, TheDarkLevelOfEveryChannelAndLine) {
  test_pcf pcf;
  int version = 0;
  for (int g : {2, 0, 1})
    pcf.file("PRODUCT INPUT FILES", LID_L1A_VESK_CAL,
             std::string(SERIES_DIR "/") + kGranuleDirs[g] + "/L1A_VESK_Calibration.hdf", ++version, "/");
  pcf.install();
  vers_cache_reset();
  Execute_Instrument = 1;
  granule_number = 240;
  granule_size = 45;
  print_Level1B = 1;
  ASSERT_EQ(read_cal_ftps(), 0);
  set_adjusted_base(nullptr);
  ASSERT_EQ(last_valid_scanset, 135);
  ASSERT_EQ(fill_cal_view_times(), 0);

  for (double& n : nedn) n = 2.0;
  N_width_report = 3;
  N_width_moon = 4;
  num_moon_channels = 3;
  num_moon_check_channels = 2;
  moon_channels[0] = 100;
  moon_channels[1] = 1000;
  moon_channels[2] = 2000;
  dcr_latency = 2;
  for (auto& view : granhdr_vesk.input_space_signals)
    for (leng_struct& s : view) leng_init(&s, -5.0f, 5.0f, 0);
  vesk_calc_offset();

  double worst = 0.0;
  int flagged = 0;
  for (int k = first_scanset_to_calibrate; k <= last_scanset_to_calibrate; ++k)
    for (int s = 1; s <= 3; ++s)
      for (int c = 0; c < VESK_CHANNELS; ++c) {
        for (int set = 0; set < 2; ++set)
          worst = std::max(worst, std::fabs(calib_coef_data_vesk[set][s - 1][k - 1].value[c] - dark_level(c)));
        if (xheader_vesk_cal[cal_line_index(k, s)].CalFlag[c]) ++flagged;
      }
  EXPECT_LE(worst, 1e-3);
  EXPECT_EQ(flagged, 0);
  EXPECT_EQ(granhdr_vesk.PopCount, 0);
  EXPECT_EQ(granhdr_vesk.DCR_scan, 0);
  // Every space view of the granule is its channel's dark level: 135 signals of 0 each.
  for (int v = 0; v < 4; ++v)
    for (int c : {0, 96, 1189, 2377}) {
      leng_struct st = granhdr_vesk.input_space_signals[v][c];
      leng_finish(&st);
      EXPECT_EQ(st.num_in, 135) << v << " " << c;
      EXPECT_NEAR(st.max, 0.0, 1e-3);
      EXPECT_NEAR(st.min, 0.0, 1e-3);
    }
  expect_clean_log(pcf);
}

}  // namespace
