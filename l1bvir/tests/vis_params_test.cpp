// The VIS parameter files: where every item of the calibration parameters (3009) and of the
// QA limits (3016) lands, and the files that end the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_support_vis.h"
#include "vis_calib.h"

namespace {

// Lists the texts as versions 1 of 3009 and 3016 (an empty text: not listed).
void install(test_pcf& pcf, const std::string& cal, const std::string& qa) {
  if (!cal.empty()) pcf.support_input(LID_VIS_CAL_PARAM, "vis_cal.txt"), pcf.write_text("vis_cal.txt", cal);
  if (!qa.empty()) pcf.support_input(LID_VIS_QA_PARAM, "vis_qa.txt"), pcf.write_text("vis_qa.txt", qa);
  pcf.install();
}

TEST(VisParams, EveryCalibrationItemLandsInItsPlace) {
  vis_param_values v;
  v.g0[0] = -12.5, v.g0[35] = 499.0;
  v.gain_err[0] = 0.25, v.gain_err[35] = -3.0;
  v.ref_tai = 3.5e8;
  v.look_ahead = 7, v.min_counts = 11, v.max_counts = 65535;
  v.min_offset = 2.5, v.max_offset = 9.5e6, v.min_gain = 0.125, v.max_gain = 7.0;
  v.samples_ave = 4, v.samples_linear = 9;
  test_pcf pcf;
  install(pcf, vis_param_text(v), "");
  for (double& x : vis_gain_param) x = 77.0;   // the reader clears what the file does not set
  ASSERT_EQ(read_vis_param(), 0);

  const struct {
    const char* what;
    double got, want;
  } cases[] = {
      {"g0 of channel 1 detector 1", vis_gain_param[0], -12.5},
      {"g0 of channel 4 detector 9", vis_gain_param[35], 499.0},
      {"g0 of channel 2 detector 3", vis_gain_param[11], v.g0[11]},
      {"f of channel 1", vis_gain_param[36], 0.9},
      {"f of channel 4", vis_gain_param[39], 0.6},
      {"T0 of channel 1", vis_gain_param[40], 1.0e6},
      {"T0 of channel 4", vis_gain_param[43], 4.0e6},
      {"ref_tai", vis_gain_param[44], 3.5e8},
      {"unused element 45", vis_gain_param[45], 0.0},
      {"unused element 80", vis_gain_param[80], 0.0},
      {"gain error of element 0", vis_gain_param[81], 0.25},
      {"gain error of element 35", vis_gain_param[116], -3.0},
      {"look-ahead", static_cast<double>(vis_look_ahead_offset), 7},
      {"processing lag", static_cast<double>(processing_lag_offset), 7},
      {"min counts", static_cast<double>(vis_min_counts), 11},
      {"max counts", static_cast<double>(vis_max_counts), 65535},
      {"min offset", vis_min_offset, 2.5},
      {"max offset", vis_max_offset, 9.5e6},
      {"min gain", vis_min_gain, 0.125},
      {"max gain", vis_max_gain, 7.0},
      {"samples for a mean", static_cast<double>(num_samples_ave), 4},
      {"samples for a line", static_cast<double>(num_samples_linear), 9},
      {"limit_ch1[3]", limit_ch1[3], 40},
      {"limit_ch1_stdev[0]", limit_ch1_stdev[0], 1},
      {"limit_ndvi_stdev[5]", limit_ndvi_stdev[5], 0.3},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.got, c.want) << c.what;
}

TEST(VisParams, EveryQaRowLandsInItsPlace) {
  test_pcf pcf;
  install(pcf, "", vis_qa_text(123.0));
  ASSERT_EQ(vis_read_qa_param(), 0);
  // Row r of each table holds 10 (r + 1) + element / 100: a row read into the wrong table,
  // or shifted by one element, shows.
  const struct {
    const char* what;
    const double* row;
    int r;
  } cases[] = {
      {"input scene low", vis_qa.input_scene_counts_limit[0], 0},
      {"input scene high", vis_qa.input_scene_counts_limit[1], 1},
      {"scene colours red low", vis_qa.limit_scene_counts_limit[0], 0},
      {"scene colours red high", vis_qa.limit_scene_counts_limit[3], 3},
      {"input blackbody high", vis_qa.input_bb_counts_limit[1], 1},
      {"input photometric low", vis_qa.input_phot_counts_limit[0], 0},
      {"blackbody colours yellow high", vis_qa.limit_bb_counts_limit[2], 2},
      {"photometric colours red high", vis_qa.limit_phot_counts_limit[3], 3},
      {"offset colours yellow low", vis_qa.limit_offsets_limit[1], 1},
  };
  for (const auto& c : cases)
    for (int e : {0, 17, 35}) EXPECT_DOUBLE_EQ(c.row[e], 10 * (c.r + 1) + e / 100.0) << c.what << " element " << e;
  EXPECT_DOUBLE_EQ(vis_qa.input_vis_det_temp_limit[1], 2.0);
  EXPECT_DOUBLE_EQ(vis_qa.limit_vis_det_temp_limit[3], 4.0);
  EXPECT_DOUBLE_EQ(sunglint_threshold, 123.0);
}

TEST(VisParams, AFileThatDoesNotOpenOrLacksItsHeaderIsReportedForTheDriverToEndTheRun) {
  {
    test_pcf pcf;
    install(pcf, "", "");
    EXPECT_EQ(read_vis_param(), L1BVIR_FILE_OPEN);
    EXPECT_EQ(vis_read_qa_param(), L1BVIR_FILE_OPEN);
    EXPECT_NE(pcf.log().find("L1BVIR_FILE_OPEN"), std::string::npos);
  }
  {
    test_pcf pcf;
    install(pcf, "only\nthree\nlines\n", "one line\n");
    EXPECT_EQ(read_vis_param(), L1BVIR_FILE_HEADER);
    EXPECT_EQ(vis_read_qa_param(), L1BVIR_FILE_HEADER);
    EXPECT_NE(pcf.log().find("L1BVIR_FILE_HEADER"), std::string::npos);
  }
}

// Values within their ranges that contradict each other, or a gain model that divides by
// zero, make the file unusable: reported for the driver to end the run.
TEST(VisParams, ValuesThatContradictEachOtherAreRefused) {
  const struct {
    const char* what;
    void (*change)(vis_param_values&);
    const char* text;
  } cases[] = {
      {"offset limits reversed", [](vis_param_values& v) { v.min_offset = 5000.0; }, "VIS Min Offset 5000 lies above"},
      {"gain limits reversed", [](vis_param_values& v) { v.max_gain = 0.0001; }, "VIS Min Gain 0.001 lies above"},
      {"T0 of 0", [](vis_param_values& v) { v.t0[2] = 0.0; }, "vis T0 of channel 3 is 0"},
      {"a response fraction of 0", [](vis_param_values& v) { v.frac[3] = 0.0; }, "frac_response of channel 4 is 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_pcf pcf;
    vis_param_values v;
    c.change(v);
    install(pcf, vis_param_text(v), "");
    EXPECT_EQ(read_vis_param(), L1BVIR_PARAM_INCONSISTENT);
    EXPECT_EQ(logged(pcf, L1BVIR_PARAM_INCONSISTENT, c.text), 1) << pcf.log();
  }
}

// A value outside its range, or an item left out (every later value moves up one place),
// ends the run in the reader with status 1.
TEST(VisParamsDeathTest, AValueOutOfRangeOrAnItemLeftOutEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vis_param_values big_gain;
  big_gain.g0[20] = 500.5;
  vis_param_values big_frac;
  big_frac.frac[2] = 1.5;
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a gain above 500", vis_param_text(big_gain)},
      {"a response fraction above 1", vis_param_text(big_frac)},
      // Without "VIS Min Counts" the maximum (4095) is read as the minimum, within range,
      // and the minimum offset 1 as the maximum count; the file then ends one value early.
      {"VIS Min Counts left out", vis_param_text(vis_param_values{}, {"VIS Min Counts"})},
      {"VIS Max Counts left out", vis_param_text(vis_param_values{}, {"VIS Max Counts"})},
  };
  for (const auto& c : cases) {
    test_pcf pcf;
    install(pcf, c.text, "");
    EXPECT_EXIT(read_vis_param(), ::testing::ExitedWithCode(1), "") << c.what;
  }
}

}  // namespace
