// The infrared level-1B build on its own: run options, the granule's quality flag, the noise
// radiance of a channel, the share of high-contrast scenes in the inventory values, and the
// granule gain of a channel from the gains of its lines (trimmed mean, or the plain mean
// with the gain bit when too few lines gave one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cal_store.h"
#include "granhdr.h"
#include "infraca_build.h"
#include "l1a_tables.h"
#include "l1b_records.h"
#include "l1b_tables.h"
#include "pge.h"
#include "qa_stats.h"
#include "science.h"
#include "test_pcf.h"
#include "vesk_cal_params.h"
#include "vesk_radiance.h"

namespace {

TEST(InfracaBuild, RunOptionsAreWordsAnywhereInTheParameter) {
  struct row {
    const char* text;
    bool all_special, all_bad, write_science, full_precision;
  };
  const row rows[] = {
      {nullptr, false, false, true, false},
      {"", false, false, true, false},
      {"AllSpecial", true, false, true, false},
      {"AllBad", false, true, true, false},
      {"QA-Only", false, false, false, false},
      {"FullPrecision", false, false, true, true},
      {"run=AllBad,FullPrecision;x", false, true, true, true},
      {"QA-OnlyAllSpecial", true, false, false, false},
      {"allspecial qa-only", false, false, true, false},   // the words are case sensitive
  };
  for (const row& r : rows) {
    const infraca_options o = infraca_parse_options(r.text);
    const std::string what = r.text ? r.text : "(no parameter)";
    EXPECT_EQ(o.all_special, r.all_special) << what;
    EXPECT_EQ(o.all_bad, r.all_bad) << what;
    EXPECT_EQ(o.write_science, r.write_science) << what;
    EXPECT_EQ(o.full_precision, r.full_precision) << what;
  }
}

TEST(InfracaBuild, QualityFlagOfTheGranule) {
  struct row {
    int32_t process, bad, special;
    const char* flag;
  };
  const row rows[] = {
      {0, 0, 0, "Failed"},     {0, 0, 12150, "Failed"}, {0, 5, 0, "Failed"}, {12150, 0, 0, "Passed"},
      {12149, 1, 0, "Suspect"}, {12149, 0, 1, "Suspect"}, {1, 0, 0, "Passed"},
  };
  for (const row& r : rows)
    EXPECT_STREQ(infraca_quality_flag(r.process, r.bad, r.special), r.flag)
        << r.process << " processed, " << r.bad << " bad, " << r.special << " special";
}

// With the blackbody and space-view deviations equal the Planck ratio drops out and the noise
// radiance is |gain| times the deviation; the cases around it are the fill results.
TEST(InfracaBuild, NoiseRadianceAndItsFillCases) {
  const float F = VESK_FILL_F;
  struct row {
    const char* what;
    double gain, tbb, sigma_bb;
    double sv[4];
    float expect;   // F: the fill value
  };
  const row rows[] = {
      {"four views", 0.002, 290.0, 3.0, {3.0, 3.0, 3.0, 3.0}, 0.006f},
      {"a negative gain", -0.002, 290.0, 3.0, {3.0, 3.0, 3.0, 3.0}, 0.006f},
      {"the mean over the valid views only", 0.5, 290.0, 3.0, {2.0, F, 4.0, F}, 1.5f},
      {"no valid view", 0.5, 290.0, 3.0, {F, F, F, F}, F},
      {"no gain", F, 290.0, 3.0, {3.0, 3.0, 3.0, 3.0}, F},
      {"no blackbody temperature", 0.5, F, 3.0, {3.0, 3.0, 3.0, 3.0}, F},
      {"no blackbody deviation", 0.5, 290.0, F, {3.0, 3.0, 3.0, 3.0}, F},
      // B(250) / B(200) > 1 and a blackbody quieter than space: a negative argument.
      {"a negative square-root argument", 0.5, 200.0, 0.0, {1.0, 1.0, 1.0, 1.0}, F},
      {"beyond single precision", 1.0e30, 290.0, 1.0e10, {1.0e10, 1.0e10, 1.0e10, 1.0e10}, F},
      {"not a number", std::nan(""), 290.0, 3.0, {3.0, 3.0, 3.0, 3.0}, F},
  };
  for (const row& r : rows) {
    const float nen = vesk_noise_radiance(r.gain, r.tbb, r.sigma_bb, r.sv, 900.0);
    if (r.expect == F)
      EXPECT_EQ(nen, F) << r.what;
    else
      EXPECT_NEAR(nen, r.expect, 1e-5 * r.expect) << r.what;
  }
}

TEST(InfracaBuild, InventoryValuesCountTheHighContrastTests) {
  static vesk_granhdr g;
  std::memset(&g, 0, sizeof g);
  g.PopCount = 7;
  g.NumBadIRScans = 3;
  g.NumUnderflowFOVs = 2;
  // Two features of the selected climatology: tests at or above the ratio limit (in range or
  // above it) against every test made, fill contrasts included.
  g.spec_feature_contrast_stats[0].num_in = 10;
  g.spec_feature_contrast_stats[0].num_lo = 5;
  g.spec_feature_contrast_stats[0].num_hi = 1;
  g.spec_feature_contrast_stats[1].num_in = 4;
  g.spec_feature_contrast_stats[1].num_lo = 15;
  g.spec_feature_contrast_stats[1].num_bad = 5;
  met_header_values v{};
  ASSERT_EQ(infraca_met_header_reader(LID_L1B_VESK, &g, &v), 1);
  EXPECT_EQ(v.high_contrast_count, 15);
  EXPECT_EQ(v.high_contrast_total, 40);
  EXPECT_EQ(v.PopCount, 7);
  EXPECT_EQ(v.NumBadIRScans, 3);
  EXPECT_EQ(v.NumUnderflowFOVs, 2);

  met_header_values qa{};
  ASSERT_EQ(infraca_met_header_reader(LID_L1B_VESK_QA, &g, &qa), 1);
  EXPECT_EQ(qa.high_contrast_count, 15);

  // Without a spectral calibration: none of none.
  std::memset(&g, 0, sizeof g);
  met_header_values empty{};
  ASSERT_EQ(infraca_met_header_reader(LID_L1B_VESK, &g, &empty), 1);
  EXPECT_EQ(empty.high_contrast_count, 0);
  EXPECT_EQ(empty.high_contrast_total, 0);

  met_header_values other{};
  EXPECT_EQ(infraca_met_header_reader(LID_L1A_VESK, &g, &other), 0);
}

// A granule of four scan sets without neighbours. The blackbody is a perfect emitter at
// 300 K, the mirror unpolarized and the detectors linear, so the gain of a line is
// B(300) / S with S its blackbody signal.
class VeskGranuleGain : public testing::Test {
 protected:
  static constexpr int kSets = 4;
  static constexpr int kLines = 3 * kSets;
  static constexpr double kOffset = 1000.0;
  static constexpr double kNu = 900.0;

  void SetUp() override {
    pcf.install();
    print_Level1B = 0;
    std::memset(calib_footprint_data_vesk, 0, sizeof calib_footprint_data_vesk);
    std::memset(calib_coef_data_vesk, 0, sizeof calib_coef_data_vesk);
    std::memset(xheader_vesk_cal, 0, sizeof xheader_vesk_cal);
    std::memset(&granhdr_vesk, 0, sizeof granhdr_vesk);
    first_valid_scanset = first_scanset_to_calibrate = 1;
    last_scanset_to_calibrate = last_valid_scanset = granule_size = kSets;
    for (int c = 0; c < VESK_CHANNELS; ++c) {
      freqs.freq[freqs_ir_index(c + 1)] = kNu;
      polarization_param.PrPt[c] = polarization_param.angle[c] = 0.0;
      vesk_nonlinearity_param.a2[c] = 0.0;
      vesk_nonlinearity_param.Eobc[c] = 1.0;
      vesk_nonlinearity_param.Ecav[c] = 0.0;
      block_num[c] = 0;
      temp_bias0[c] = 0.0;
      leng_init(&granhdr_vesk.input_bb_signals[c], -1.0e6f, 1.0e6f, 0);
      ueng_init(&granhdr_vesk.gain_stats[c]);   // as the driver's statistics initialisation
    }
    for (double& w : vesk_chan_block[0].therm_weight) w = 0.25;
    leng_init(&granhdr_vesk.input_bb_temp, 200.0f, 400.0f, 0);
    const double t0 = 3.3e8;
    for (int line = 0; line < kLines; ++line) {
      const int slot = line / 3 + 1, scan = line % 3 + 1;
      vesk_xheader& xh = xheader_vesk_cal[cal_line_index(slot, scan)];
      xh.CaBbTempV1 = xh.CaBbTempV2 = xh.CaBbTemp3 = xh.CaBbTemp4 = 300.0f;
      xh.ScMirrorTemp = xh.ScHeadTemp1 = 280.0f;
      const double t = t0 + 8.0 / 3.0 * line;
      for (int set = 0; set < 2; ++set) {
        vesk_coef_record& r = calib_coef_data_vesk[set][scan - 1][slot - 1];
        r.head.cal_footprint_TAI = t + set;
        for (float& v : r.value) v = static_cast<float>(kOffset);
      }
      vesk_calib_footprint& bb = calib_footprint_data_vesk[4][scan - 1][slot - 1];
      bb.cal_footprint_TAI = t + 0.5;
      bb.state = STATE_PROCESS;
      bb.scan_set_number = slot;
      bb.scan_number = scan;
    }
  }

  // Blackbody counts of channel c at every line: offset + signal, 0 (no count) where the
  // signal is 0.
  void set_signals(int c, const std::vector<int>& signals) {
    for (int line = 0; line < kLines; ++line)
      calib_footprint_data_vesk[4][line % 3][line / 3].counts[c] =
          signals[line] == 0 ? 0 : static_cast<uint16_t>(kOffset + signals[line]);
  }
  bool gain_bit_on_every_line(int c) const {
    for (int line = 0; line < kLines; ++line)
      if (!(xheader_vesk_cal[cal_line_index(line / 3 + 1, line % 3 + 1)].CalFlag[c] & VESK_CALFLAG_GAIN)) return false;
    return true;
  }
  bool gain_bit_on_any_line(int c) const {
    for (int line = 0; line < kLines; ++line)
      if (xheader_vesk_cal[cal_line_index(line / 3 + 1, line % 3 + 1)].CalFlag[c] & VESK_CALFLAG_GAIN) return true;
    return false;
  }

  test_pcf pcf;
};

TEST_F(VeskGranuleGain, TrimmedMeanOrPlainMeanWithTheGainBit) {
  const double b = dbl_planck(300.0, kNu);
  struct row {
    const char* what;
    int channel;
    std::vector<int> signals;   // per line; 0: no count on that line
    bool trimmed;
  };
  const std::vector<row> rows = {
      // Twelve gains: the two highest (smallest signals) and the two lowest are left out.
      {"twelve gains", 0, {500, 510, 490, 505, 100, 120, 495, 900, 950, 500, 515, 485}, true},
      {"eight gains, the least trimmed", 1, {500, 0, 510, 490, 0, 505, 100, 0, 495, 900, 0, 520}, true},
      {"seven gains: the plain mean", 2, {500, 0, 510, 490, 0, 505, 100, 0, 495, 900, 0, 0}, false},
      {"a single gain", 3, {0, 0, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const row& r : rows) set_signals(r.channel, r.signals);
  set_signals(4, std::vector<int>(kLines, 0));   // no gain at all
  vesk_calc_gain();

  for (const row& r : rows) {
    std::vector<double> gains;
    for (int s : r.signals)
      if (s != 0) gains.push_back(b / s);
    std::sort(gains.begin(), gains.end());
    double sum = 0.0;
    const size_t skip = r.trimmed ? 2 : 0;
    for (size_t i = skip; i + skip < gains.size(); ++i) sum += gains[i];
    const double expect = sum / static_cast<double>(gains.size() - 2 * skip);
    EXPECT_NEAR(granhdr_vesk.Gain[r.channel], expect, 1e-5 * expect) << r.what;
    EXPECT_EQ(vesk_valid_gains[r.channel], static_cast<int32_t>(gains.size())) << r.what;
    if (r.trimmed)
      EXPECT_FALSE(gain_bit_on_any_line(r.channel)) << r.what;
    else
      EXPECT_TRUE(gain_bit_on_every_line(r.channel)) << r.what;
  }
  EXPECT_EQ(vesk_valid_gains[4], 0);
  EXPECT_EQ(granhdr_vesk.Gain[4], VESK_FILL_F) << "no gain: the fill value";
  EXPECT_TRUE(gain_bit_on_every_line(4));
  // Every line's own gain is kept as coefficient set 2.
  EXPECT_NEAR(calib_coef_data_vesk[2][1][1].value[0], b / 100, 1e-5 * b / 100);   // line 5
  EXPECT_EQ(calib_coef_data_vesk[2][1][0].value[1], VESK_FILL_F);
}

}  // namespace
