// VIS calibration steps on a three-granule store of our own: missing view times, smoothed
// offsets, gains, radiances with their counters and NeN, the brightness and inhomogeneity
// indicator, and the granule statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "l1a_records.h"
#include "l1b_records.h"
#include "status_codes.h"
#include "lumica_build.h"
#include "pge.h"
#include "test_pcf.h"
#include "test_support_vis.h"
#include "vis_calib.h"

namespace {

constexpr double kT1 = 329874491.0;   // time of slot 1, scan 1

class VisCalib : public ::testing::Test {
 protected:
  VisCalib() {
    pcf_.support_input(LID_VIS_CAL_PARAM, "vis_cal.txt").support_input(LID_VIS_QA_PARAM, "vis_qa.txt");
    pcf_.write_text("vis_cal.txt", vis_param_text(params_));
    pcf_.write_text("vis_qa.txt", vis_qa_text(50.0));
    pcf_.install();
  }
  void SetUp() override { reset(); }
  // Default parameters, empty line buffers and headers, a fresh store.
  void reset() {
    params_ = vis_param_values{};
    print_Level1B = 0;
    Execute_Instrument = 3;
    granhdr_vis = vis_granhdr{};
    std::memset(xheader_vis_cal, 0, sizeof xheader_vis_cal);
    std::memset(footprint_data_vis, 0, sizeof footprint_data_vis);
    std::memset(radiance_data_vis, 0, sizeof radiance_data_vis);
    // Two previous scan sets, three of the granule, two next.
    vis_fill_store(kT1, 1, 3, 5, 7);
  }
  // Reads the parameters (after a change of params_) and fills the missing view times.
  void init() {
    pcf_.write_text("vis_cal.txt", vis_param_text(params_));
    ASSERT_EQ(init_calc_coefs_vis(), 0);
  }
  // A line of scene counts: count = 500 + 3 e + 5 sample + footprint, every footprint in
  // state 0.
  static void fill_scene() {
    for (int i = 0; i < 90; ++i) {
      vis_l1a_footprint& f = footprint_data_vis[i];
      f.geo.state = STATE_PROCESS;
      f.geo.Latitude = 0.5 * i;
      f.geo.sun_glint_distance = 30000;
      f.cornerlats[3][2] = static_cast<float>(i);
      for (int e = 0; e < 36; ++e)
        for (int s = 0; s < 8; ++s) f.counts[e / 9][e % 9][s] = static_cast<uint16_t>(500 + 3 * e + 5 * s + i);
    }
  }
  float offset(int slot, int scan, int e) const { return calib_coef_data_vis[0][scan - 1][slot - 1].value[e]; }

  vis_param_values params_;
  test_pcf pcf_;
};

TEST_F(VisCalib, ViewsOutsideStateZeroOrOneGetTheTimesOfTheirSlotScanAndPosition) {
  const struct {
    int k, s, p, state;
  } cases[] = {{1, 0, 0, STATE_MISSING}, {2, 2, 4, STATE_ERRONEOUS}, {7, 2, 5, STATE_MISSING}, {4, 1, 3, 4}};
  for (const auto& c : cases) {
    calib_footprint_data_vis[c.p][c.s][c.k - 1].state = c.state;
    calib_footprint_data_vis[c.p][c.s][c.k - 1].cal_footprint_TAI = -9999.0;
  }
  // The reference is the first usable blackbody view; make it the second scan of slot 1, a
  // little late, so that every filled time moves with it.
  calib_footprint_data_vis[4][0][0].state = STATE_MISSING;
  calib_footprint_data_vis[4][1][0].cal_footprint_TAI += 0.25;
  init();
  for (const auto& c : cases)
    EXPECT_NEAR(calib_footprint_data_vis[c.p][c.s][c.k - 1].cal_footprint_TAI, vis_view_time(kT1, c.k, c.s, c.p) + 0.25,
                1e-6)
        << "slot " << c.k << " scan " << c.s << " position " << c.p;
  EXPECT_NEAR(calib_footprint_data_vis[4][0][0].cal_footprint_TAI, vis_view_time(kT1, 1, 0, 4) + 0.25, 1e-6);
  // A usable view keeps its own time.
  EXPECT_DOUBLE_EQ(calib_footprint_data_vis[0][0][1].cal_footprint_TAI, vis_view_time(kT1, 2, 0, 0));
}

TEST_F(VisCalib, NoUsableBlackbodyViewInTheStoreIsFatal) {
  for (int k = 1; k <= 7; ++k)
    for (int s = 0; s < 3; ++s) calib_footprint_data_vis[4][s][k - 1].state = STATE_MISSING;
  EXPECT_EQ(init_calc_coefs_vis(), L1BVIR_NO_REF_VIEW);
  EXPECT_NE(pcf_.log().find("L1BVIR_NO_REF_VIEW"), std::string::npos);
}

// The dark level is linear in time, so a straight line or a quadratic reproduces it at every
// line; the mean of a window is the weighted mean of its lines.
TEST_F(VisCalib, OffsetsAreTheSmoothedDarkLevelAtEachLinesBlackbodyView) {
  const struct {
    unsigned ave, linear;
    const char* fit;
  } cases[] = {{3, 8, "quadratic"}, {3, 100, "straight line"}, {100, 100, "weighted mean"}};
  for (const auto& c : cases) {
    reset();
    params_.samples_ave = c.ave, params_.samples_linear = c.linear;
    init();
    ASSERT_EQ(calc_radiometric_cal_coefs_vis(1, 3), 0) << c.fit;
    EXPECT_EQ(vis_offsets_valid, 1);
    for (int k = 3; k <= 5; ++k)
      for (int s = 1; s <= 3; ++s) {
        EXPECT_DOUBLE_EQ(calib_coef_data_vis[0][s - 1][k - 1].head.cal_footprint_TAI, vis_view_time(kT1, k, s - 1, 4));
        for (int e : {0, 13, 35}) {
          double want = vis_dark_level(e, k, s - 1);
          if (c.ave == 100) {   // triangular weights over slots k - 2 .. k + 2, three lines each
            double sw = 0, swz = 0;
            for (int j = k - 2; j <= k + 2; ++j) {
              const double w = j < k ? (3.0 + j - k) / 3.0 : (3.0 - (j - k)) / 3.0;
              for (int t = 0; t < 3; ++t) sw += w, swz += w * vis_dark_level(e, j, t);
            }
            want = swz / sw;
          }
          EXPECT_NEAR(offset(k, s, e), want, 1e-3) << c.fit << " slot " << k << " scan " << s << " element " << e;
        }
      }
    if (c.ave != 100) {
      EXPECT_NEAR(calib_coef_data_vis[0][1][3].error[13], 0.0, 1e-3) << c.fit;
    }
  }
}

// A blackbody view with an invalid count or a bad state is left out of the fit, so the
// offsets stay on the dark level.
TEST_F(VisCalib, BlackbodyViewsWithAnInvalidCountOrStateAreLeftOut) {
  const struct {
    const char* what;
    int state;
    uint16_t count;
  } cases[] = {{"state 2", STATE_ERRONEOUS, 3000}, {"count 0", STATE_PROCESS, 0},
               {"count 65534 (level-1A fill)", STATE_PROCESS, 65534}, {"count 65535", STATE_PROCESS, 65535}};
  for (const auto& c : cases) {
    reset();
    vis_calib_footprint& v = calib_footprint_data_vis[4][1][3];   // slot 4, scan 2
    v.state = c.state;
    v.counts[1][4][6] = c.count;
    if (c.state == STATE_ERRONEOUS)
      for (auto& plane : v.counts)
        for (auto& row : plane)
          for (uint16_t& n : row) n = c.count;
    init();
    ASSERT_EQ(calc_radiometric_cal_coefs_vis(1, 3), 0) << c.what;
    for (int k = 3; k <= 5; ++k) EXPECT_NEAR(offset(k, 2, 13), vis_dark_level(13, k, 1), 1e-3) << c.what;
  }
}

TEST_F(VisCalib, TheGainIsTheModelAtTheFirstViewOfTheEarliestGranule) {
  params_.ref_tai = kT1 - 1.5e6;
  init();
  ASSERT_EQ(calc_radiometric_cal_coefs_vis(1, 3), 0);
  const double t = calib_footprint_data_vis[0][0][0].cal_footprint_TAI;
  for (int e : {0, 8, 9, 20, 35}) {
    const int c = e / 9, d = e % 9;
    const double want = params_.g0[e] / (params_.frac[c] + (1 - params_.frac[c]) * std::exp(-1.5e6 / params_.t0[c]));
    EXPECT_FLOAT_EQ(granhdr_vis.gain[c][d], static_cast<float>(want)) << "element " << e;
    EXPECT_FLOAT_EQ(granhdr_vis.gain_err[c][d], static_cast<float>(params_.gain_err[e]));
  }
  EXPECT_DOUBLE_EQ(t, kT1);
  // The gains' view headers in set 2.
  EXPECT_DOUBLE_EQ(calib_coef_data_vis[2][2][4].head.cal_footprint_TAI, vis_view_time(kT1, 5, 2, 4));
  // Another instrument leaves everything alone.
  granhdr_vis.gain[0][0] = 0.0f;
  EXPECT_EQ(calc_radiometric_cal_coefs_vis(1, 1), 0);
  EXPECT_EQ(granhdr_vis.gain[0][0], 0.0f);
}

TEST_F(VisCalib, RadiancesCountersAndNoiseOfALine) {
  init();
  ASSERT_EQ(calc_radiometric_cal_coefs_vis(1, 3), 0);
  fill_scene();
  footprint_data_vis[1].geo.state = STATE_SPECIAL;
  footprint_data_vis[2].geo.state = STATE_ERRONEOUS;
  footprint_data_vis[3].geo.state = STATE_MISSING;
  footprint_data_vis[4].counts[0][0][0] = 0;
  footprint_data_vis[5].counts[1][2][3] = 65534;
  footprint_data_vis[6].counts[3][8][7] = 65535;
  // Sun glint within the threshold (50 km) of usable footprints only.
  footprint_data_vis[10].geo.sun_glint_distance = 0;
  footprint_data_vis[11].geo.sun_glint_distance = 49;
  footprint_data_vis[12].geo.sun_glint_distance = 50;
  footprint_data_vis[13].geo.sun_glint_distance = -9999;
  footprint_data_vis[2].geo.sun_glint_distance = 10;
  radiance_data_vis[7].PrelimNDVI[4][4] = 0.5f;

  ASSERT_EQ(calibrate_scan_set_vis(4, 2), 0);   // slot 4 (scan set 2 of the granule), scan 2

  const granhdr_common& h = granhdr_vis.head;
  EXPECT_EQ(h.NumProcessData, 87 * 288 - 3);   // footprints 0 and 4-89
  EXPECT_EQ(h.NumSpecialData, 288);
  EXPECT_EQ(h.NumBadData, 288 + 3);   // the state-2 footprint and the three invalid counts
  EXPECT_EQ(h.NumMissingData, 288);
  EXPECT_EQ(h.num_glint_50km, 2);
  EXPECT_STREQ(h.processing_level, "level1B");

  for (int i : {0, 1, 4, 5, 6, 89})
    for (int e : {0, 11, 35})
      for (int s : {0, 3, 7}) {
        const int c = e / 9, d = e % 9;
        const uint16_t n = footprint_data_vis[i].counts[c][d][s];
        const float want = n == 0 || n >= 65534 ? -9999.0f
                                                : granhdr_vis.gain[c][d] * (static_cast<float>(n) - offset(4, 2, e));
        EXPECT_EQ(radiance_data_vis[i].radiances[c][d][s], want) << "footprint " << i << " element " << e;
      }
  for (int i : {2, 3})
    for (int e : {0, 35}) EXPECT_EQ(radiance_data_vis[i].radiances[e / 9][e % 9][5], -9999.0f);
  EXPECT_EQ(radiance_data_vis[4].radiances[0][0][0], -9999.0f);
  EXPECT_EQ(radiance_data_vis[5].radiances[1][2][3], -9999.0f);
  EXPECT_EQ(radiance_data_vis[6].radiances[3][8][7], -9999.0f);

  // Head, corners and the scene-analysis fields.
  EXPECT_EQ(radiance_data_vis[40].geo.Latitude, 20.0);
  EXPECT_EQ(radiance_data_vis[2].geo.state, STATE_ERRONEOUS);
  EXPECT_EQ(radiance_data_vis[33].cornerlats[3][2], 33.0f);
  EXPECT_EQ(radiance_data_vis[7].PrelimNDVI[4][4], -9999.0f);
  EXPECT_EQ(radiance_data_vis[7].PrelimCldQA, -1);
  EXPECT_EQ(radiance_data_vis[7].PrelimCldMapVis[8][7], -1);
  EXPECT_EQ(radiance_data_vis[7].PrelimClrFracVisErr, -9999.0f);

  // NeN from the mean of the counts that became radiances (footprints 0, 1 and 4-89).
  const vis_xheader& xh = xheader_vis_cal[cal_line_index(4, 2)];
  for (int e : {0, 11, 35}) {
    const int c = e / 9, d = e % 9;
    double sum = 0;
    int n = 0;
    for (int i = 0; i < 90; ++i) {
      if (i == 2 || i == 3) continue;
      for (int s = 0; s < 8; ++s) {
        const uint16_t v = footprint_data_vis[i].counts[c][d][s];
        if (v == 0 || v >= 65534) continue;
        sum += v, ++n;
      }
    }
    const double m = sum / n, o = offset(4, 2, e), e_o = calib_coef_data_vis[0][1][3].error[e];
    const double g = granhdr_vis.gain[c][d], e_g = granhdr_vis.gain_err[c][d];
    EXPECT_FLOAT_EQ(xh.NeN[c][d], static_cast<float>(std::sqrt(e_o * g * e_o * g + e_g * e_g * (m - o) * (m - o))));
  }
}

TEST_F(VisCalib, ALineWithoutUsableSamplesHasFillNoise) {
  init();
  ASSERT_EQ(calc_radiometric_cal_coefs_vis(1, 3), 0);
  fill_scene();
  for (vis_l1a_footprint& f : footprint_data_vis) f.geo.state = STATE_MISSING;
  ASSERT_EQ(calibrate_scan_set_vis(3, 1), 0);
  EXPECT_EQ(xheader_vis_cal[cal_line_index(3, 1)].NeN[2][2], -9999.0f);
  EXPECT_EQ(granhdr_vis.head.NumMissingData, 90 * 288);
  EXPECT_EQ(radiance_data_vis[0].bright_index, -1);
}

// An offset or gain outside its accepted range, and a granule without offsets (the blackbody
// views broke their time step), give fill radiances counted bad and no indices.
TEST_F(VisCalib, UnusableCoefficientsGiveFillRadiancesCountedBadAndNoIndices) {
  const struct {
    const char* what;
    double max_gain, max_offset, time_shift;
    pgs_status coef_status;
  } cases[] = {
      {"gain above its range", 0.001, 4000, 0, 0},
      {"offset above its range", 10, 50, 0, 0},
      {"blackbody view 1.5 s late", 10, 4000, 1.5, L1BVIR_VIEW_TIMING},
  };
  for (const auto& c : cases) {
    reset();
    params_.max_gain = c.max_gain, params_.max_offset = c.max_offset;
    calib_footprint_data_vis[4][1][1].cal_footprint_TAI += c.time_shift;   // slot 2, scan 2
    init();
    EXPECT_EQ(calc_radiometric_cal_coefs_vis(1, 3), c.coef_status) << c.what;
    EXPECT_EQ(vis_offsets_valid, c.coef_status == 0 ? 1 : 0) << c.what;
    fill_scene();
    footprint_data_vis[9].geo.state = STATE_MISSING;
    for (vis_l1b_footprint& r : radiance_data_vis) r.bright_index = 3, r.inhomo_index = 21;   // the line before
    EXPECT_EQ(calibrate_scan_set_vis(5, 3), -1) << c.what;
    EXPECT_EQ(granhdr_vis.head.NumBadData, 89 * 288) << c.what;
    EXPECT_EQ(granhdr_vis.head.NumMissingData, 288) << c.what;
    EXPECT_EQ(granhdr_vis.head.NumProcessData, 0) << c.what;
    for (int i : {0, 9, 89}) {
      EXPECT_EQ(radiance_data_vis[i].radiances[2][4][6], -9999.0f) << c.what;
      EXPECT_EQ(radiance_data_vis[i].bright_index, -1) << c.what;
      EXPECT_EQ(radiance_data_vis[i].inhomo_index, -1) << c.what;
    }
    EXPECT_EQ(xheader_vis_cal[cal_line_index(5, 3)].NeN[0][0], -9999.0f) << c.what;
    float off[4][9], err[4][9];
    vis_line_offsets(5, 3, off, err);
    if (c.coef_status != 0) {
      EXPECT_EQ(off[1][1], -9999.0f) << c.what;
      EXPECT_EQ(err[1][1], -9999.0f) << c.what;
      EXPECT_NE(pcf_.log().find("L1BVIR_VIEW_TIMING"), std::string::npos);
      EXPECT_NE(pcf_.log().find("L1BVIR_VIS_NO_OFFSETS"), std::string::npos);
    } else {
      EXPECT_NEAR(off[1][1], vis_dark_level(10, 5, 2), 1e-3) << c.what;
      EXPECT_NE(pcf_.log().find("L1BVIR_VIS_COEF_RANGE"), std::string::npos);
    }
  }
}

TEST_F(VisCalib, ABlackbodyViewLessThanASecondOffItsStepIsAccepted) {
  calib_footprint_data_vis[4][1][1].cal_footprint_TAI += 0.9;
  init();
  EXPECT_EQ(calc_radiometric_cal_coefs_vis(1, 3), 0);
  EXPECT_EQ(vis_offsets_valid, 1);
}

// Radiances chosen for footprints of the line, with the classes worked out by hand
// (limit_ch1 10 20 30 40; limit_ch1_stdev 1 2 3 4; limit_ndvi_stdev .01 .02 .05 .1 .2 .3).
TEST_F(VisCalib, BrightnessAndInhomogeneityClassesOfHandMadeFootprints) {
  init();
  auto set = [](int i, auto r1, auto r2, auto r3) {
    for (int d = 0; d < 9; ++d)
      for (int s = 0; s < 8; ++s) {
        const int p = 8 * d + s;
        radiance_data_vis[i].radiances[0][d][s] = r1(p);
        radiance_data_vis[i].radiances[1][d][s] = r2(p);
        radiance_data_vis[i].radiances[2][d][s] = r3(p);
        radiance_data_vis[i].radiances[3][d][s] = 1.0f;
      }
  };
  auto constant = [](float v) { return [v](int) { return v; }; };
  // 0: uniform and dark: mean 5 (class 1), deviations 0: index 0.
  set(0, constant(5), constant(1), constant(1));
  // 1: channel 1 alternates 22.5 and 27.5: mean 25 (class 3), deviation 2.5 sqrt(72/71) =
  // 2.52 (class 20); the vegetation index is 0.5 on half the pixels and 0 on the others:
  // deviation 0.25 sqrt(72/71) = 0.252 (class 5): index 25.
  set(1, [](int p) { return p % 2 ? 27.5f : 22.5f; }, constant(1), [](int p) { return p < 36 ? 3.0f : 1.0f; });
  // 2: bright (mean 45, class 5), channel-1 deviation 4.5 (class 40): values 40.5 and 49.5
  // give 4.5 sqrt(72/71) = 4.53; vegetation index -1/3 and 1/3: deviation above 0.3 (class 6).
  set(2, [](int p) { return p % 2 ? 49.5f : 40.5f; }, constant(2), [](int p) { return p % 2 ? 4.0f : 1.0f; });
  // 3: channel 1 missing everywhere: no indices.
  set(3, constant(-9999.0f), constant(1), constant(2));
  // 4: one valid channel-1 radiance (mean 15, class 2, deviation 0), channel 2 + channel 3
  // = 0 everywhere: no vegetation index, so no inhomogeneity index.
  set(4, [](int p) { return p == 17 ? 15.0f : -9999.0f; }, constant(1), constant(-1));
  // 5: mean exactly at a limit (20) goes to the class above; channel 3 missing: no index.
  set(5, constant(20), constant(1), constant(-9999.0f));
  // 6: vegetation index from the 6 pixels whose channel 2 is valid only: 1/3 everywhere.
  set(6, constant(35), [](int p) { return p < 6 ? 1.0f : -9999.0f; }, constant(2));
  ASSERT_EQ(vis_cloud_indicator(), 0);
  const struct {
    int footprint, bright, inhomo;
  } cases[] = {{0, 1, 0}, {1, 3, 25}, {2, 5, 46}, {3, -1, -1}, {4, 2, -1}, {5, 3, -1}, {6, 4, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(radiance_data_vis[c.footprint].bright_index, c.bright) << "footprint " << c.footprint;
    EXPECT_EQ(radiance_data_vis[c.footprint].inhomo_index, c.inhomo) << "footprint " << c.footprint;
  }
}

TEST_F(VisCalib, StandardDeviationOfFewValuesAndOfRoundingIsZero) {
  EXPECT_EQ(vis_std_dev(0, 0, 0), 0.0);
  EXPECT_EQ(vis_std_dev(1, 7, 49), 0.0);
  EXPECT_DOUBLE_EQ(vis_std_dev(4, 10, 30), std::sqrt(5.0 / 3.0));   // 1 2 3 4
  // 72 equal values of 0.1f: the sums round to a tiny negative variance, taken as 0 quietly.
  double sum = 0, sq = 0;
  for (int i = 0; i < 72; ++i) sum += 0.1f, sq += static_cast<double>(0.1f) * 0.1f;
  EXPECT_EQ(vis_std_dev(72, sum, sq), 0.0);
  EXPECT_EQ(pcf_.log().find("L1BVIR_VIS_NEG_VARIANCE"), std::string::npos);
  // Sums that no set of values has: reported.
  EXPECT_EQ(vis_std_dev(3, 30, 200), 0.0);
  EXPECT_NE(pcf_.log().find("L1BVIR_VIS_NEG_VARIANCE"), std::string::npos);
}

// Three lines of one scan set: the AMSU-A footprints whose nine VIS footprints are all
// dark (index 1) or all bright (5) are counted after the third line.
TEST_F(VisCalib, UniformlyDarkAndBrightAmsuFootprintsAreCountedPerScanSet) {
  init();
  vis_init_statistics();
  vis_QA_reset();
  first_scanset_to_calibrate = 3;
  for (int scan = 0; scan < 3; ++scan) {
    for (int i = 0; i < 90; ++i) radiance_data_vis[i].bright_index = 3;
    for (int i = 0; i < 3; ++i) radiance_data_vis[i].bright_index = 1;        // AMSU-A footprint 1: dark
    for (int i = 3; i < 6; ++i) radiance_data_vis[i].bright_index = 5;        // 2: bright
    for (int i = 6; i < 9; ++i) radiance_data_vis[i].bright_index = scan == 1 ? 5 : 1;   // 3: mixed
    for (int i = 87; i < 90; ++i) radiance_data_vis[i].bright_index = 1;      // 30: dark
    ASSERT_EQ(vis_QA(scan, 3), 0);
    if (scan < 2) {
      EXPECT_EQ(granhdr_vis.VISDarkAMSUFOVCount, 0);
    }
  }
  EXPECT_EQ(granhdr_vis.VISDarkAMSUFOVCount, 2);
  EXPECT_EQ(granhdr_vis.VISBrightAMSUFOVCount, 1);
  // A new scan set starts a new store: its first two lines count nothing.
  ASSERT_EQ(vis_QA(0, 4), 0);
  ASSERT_EQ(vis_QA(1, 4), 0);
  EXPECT_EQ(granhdr_vis.VISDarkAMSUFOVCount, 2);
}

// The statistics a line adds: every scene count (invalid ones as bad), the blackbody and
// photometric counts, the offsets (their errors once a scan set), NeN and the temperature.
TEST_F(VisCalib, ALineEntersTheGranuleStatistics) {
  init();
  ASSERT_EQ(calc_radiometric_cal_coefs_vis(1, 3), 0);
  vis_init_statistics();
  fill_scene();
  footprint_data_vis[0].counts[0][0][0] = 65534;
  footprint_data_vis[2].geo.state = STATE_ERRONEOUS;
  ASSERT_EQ(calibrate_scan_set_vis(4, 1), 0);
  xheader_vis_cal[cal_line_index(4, 1)].ViSnsrArrTemp = 21.5f;
  vis_line_quality(4, 1, false);
  vis_line_quality(4, 2, false);
  const vis_granhdr& g = granhdr_vis;
  // The same level-1A line twice: 720 counts of each element a line.
  EXPECT_EQ(g.input_scene_counts[0][0].num_in, 2 * 720 - 2);
  EXPECT_EQ(g.input_scene_counts[0][0].num_bad, 2);
  EXPECT_EQ(g.rad_stats[0][0].num, 2 * (720 - 9));   // without the state-2 footprint and the fill count
  EXPECT_EQ(g.input_bb_counts[1][1].num_in, 16);
  EXPECT_EQ(g.input_phot_counts[1][1].num_in, 16);
  EXPECT_EQ(g.limit_phot_counts[3][8].green_cnt, 16);
  EXPECT_EQ(g.offset_stats[2][2].num, 2);
  EXPECT_EQ(g.offset_unc_stats[2][2].num, 1);   // scan 1 only
  EXPECT_EQ(g.NeN_stats[2][2].num_in + g.NeN_stats[2][2].num_lo + g.NeN_stats[2][2].num_hi, 2);
  EXPECT_EQ(g.input_vis_det_temp.num_in, 2);
  EXPECT_FLOAT_EQ(g.input_vis_det_temp.max, 21.5f);
  EXPECT_EQ(g.limit_vis_det_temp.green_cnt, 2);   // limits missing: every value green
  // The line's extended header carries the copies the product needs.
  EXPECT_NEAR(xheader_vis.offset[2][2], vis_dark_level(20, 4, 1), 1e-3);
  EXPECT_EQ(xheader_vis.OpMode, xheader_vesk.OpMode);
  EXPECT_FLOAT_EQ(g.NeN_stats[0][0].range_min, 0.1f);
  EXPECT_FLOAT_EQ(g.NeN_stats[1][0].range_max, 4.0f);
}

}  // namespace
