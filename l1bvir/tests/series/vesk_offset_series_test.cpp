// Space-view offsets on the level-1A series (granules 239, 240 and 1, made by the test
// "series_level1a" with a pop, a DC restore and the moon injected in the middle granule):
// the calibration views go from the radiometric model through the level-0 packets, the
// level-1A program and the calibration store into the offsets of granule 240. The offsets of
// every line and channel, the calibration flags, the event counters and the space-view
// signal statistics are written as NumPy files and checked by vesk_offset_truth.py against
// the model's truth: the true offset at the times of space views 1 and 4, flags only where
// an event was injected.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cal_store.h"
#include "file_lookup.h"
#include "l1a_tables.h"
#include "l1b_records.h"
#include "npy.h"
#include "pge.h"
#include "swath_io.h"
#include "test_log.h"
#include "test_pcf.h"
#include "truth_check.h"
#include "vesk_cal_params.h"
#include "vesk_offsets.h"

namespace {

const char* const kGranuleDirs[] = {"g239", "g240", "g001"};

// Writes what the offsets step left for the current granule into `dir`:
//   offsets (lines, 2, 2378) f4   sets 0 and 1 (at space views 1 and 4)
//   offset_times (lines, 2) f8    the times of their records
//   calflag (lines, 2378) u1
//   counters (3,) i4              PopCount, DCR_scan, DCRCount of the offsets (every restore)
//   space_signals (4, 2378, 8) f8 num_in, num_lo, num_hi, num_bad, min, max, mean, dev
void dump(const std::string& dir) {
  const int lines = 3 * (last_scanset_to_calibrate - first_scanset_to_calibrate + 1);
  std::vector<float> off;
  std::vector<double> times;
  std::vector<uint8_t> flags;
  for (int k = first_scanset_to_calibrate; k <= last_scanset_to_calibrate; ++k)
    for (int s = 1; s <= 3; ++s) {
      for (int set = 0; set < 2; ++set) {
        const vesk_coef_record& r = calib_coef_data_vesk[set][s - 1][k - 1];
        off.insert(off.end(), r.value, r.value + VESK_CHANNELS);
        times.push_back(r.head.cal_footprint_TAI);
      }
      const uint8_t* f = xheader_vesk_cal[cal_line_index(k, s)].CalFlag;
      flags.insert(flags.end(), f, f + VESK_CHANNELS);
    }
  std::vector<double> stats;
  for (auto& view : granhdr_vesk.input_space_signals)
    for (leng_struct st : view) {
      leng_finish(&st);
      for (double v : {double(st.num_in), double(st.num_lo), double(st.num_hi), double(st.num_bad), double(st.min),
                       double(st.max), double(st.mean), double(st.dev)})
        stats.push_back(v);
    }
  const std::vector<int32_t> counters = {granhdr_vesk.PopCount, granhdr_vesk.DCR_scan, vesk_dcr_count};
  const size_t L = static_cast<size_t>(lines), C = VESK_CHANNELS;
  ASSERT_TRUE(npy::write(dir + "/offsets.npy", {L, 2, C}, off));
  ASSERT_TRUE(npy::write(dir + "/offset_times.npy", {L, 2}, times));
  ASSERT_TRUE(npy::write(dir + "/calflag.npy", {L, C}, flags));
  ASSERT_TRUE(npy::write(dir + "/counters.npy", {3}, counters));
  ASSERT_TRUE(npy::write(dir + "/space_signals.npy", {4, C, 8}, stats));
}

TEST(VeskOffsetSeries, OffsetsAndFlagsFollowTheModelsTruth) {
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
  ASSERT_EQ(last_valid_scanset, 135);
  ASSERT_EQ(fill_cal_view_times(), 0);

  // The model's noise is 2 counts (ir_nedn_counts of its truth) and its DC-restore latency 2
  // lines; the moon is seen by two of three moon channels.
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

  const std::string dir = dump_folder("l1bvir-offset-series");
  dump(dir);
  expect_truth_check("vesk_offset_truth.py", dir, 240, "offsets checked");
  expect_clean_log(pcf);
}

}  // namespace
