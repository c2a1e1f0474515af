// Level-1B output and scan QA of the microwave programs on hand-made slots: the line's fields
// and data counters, the state word of an instrument half, HSB's deleted channel, the scan
// checks (coast crossing, sun glint, view angles), the customer and calibration bits, the
// noise and NeDT, the data-gap counter and the granule quality flag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "mw_input.h"
#include "mw_product.h"
#include "mw_qa.h"
#include "mw_steps.h"
#include "test_pcf.h"

namespace {

// Slots of one scan, every channel in process state with valid results.
struct scan_fixture {
  // The slots that a test doesn't touch stay value-initialised. The larger inputs are held through
  // pointers, and the fixture frees them at the end of each test.
  std::unique_ptr<mwAncData> anc = std::make_unique<mwAncData>();
  mwGeoSlot geo{};
  mwEngSlot eng{};
  mwCalCntSlot warm{}, cold{};
  mwCalCoefSlot coef{};
  mwCalTempSlot temp{};
  std::unique_ptr<mwTempSlot> ant = std::make_unique<mwTempSlot>();
  std::unique_ptr<mwTempSlot> result = std::make_unique<mwTempSlot>();
  mwTrackQA qa{};
  mwStateSlot state{};

  // Selects the instrument for the program's global state, so a fixture must exist before a test
  // reads the instrument's header or line. The antenna temperature is 200 + f and the
  // near-sidelobe result 201.5 + f at footprint index f, so every valid sidelobe correction is
  // 1.5.
  explicit scan_fixture(const mw_instrument& in) {
    mwSetInstrument(&in);
    *ant = mwTempSlot{};
    *result = mwTempSlot{};
    for (int c = 0; c < in.nch; ++c) {
      coef.ch[c] = {1.0 + c, 0.1, 0.01, 0.001, 1e-5, 1e-7, 0};
      temp.ch[c].tbw = 290.0 + c;
      temp.ch[c].tc = 3.0;
      for (int f = 0; f < in.nfp; ++f) {
        ant->ch[c][f] = {200.0 + f, 0.5, 0};
        result->ch[c][f] = {201.5 + f, 0.25, 0};
      }
      qa.ch[c].calibrated = qa.ch[c].coefsComputed = 1;
    }
    // A land fraction of 0.5 lies between the 0.1 and 0.9 thresholds, so it counts neither as
    // water nor as land, and 5000 km is far outside the 100 km glint limit. An unchanged scan
    // therefore raises neither geolocation flag.
    for (int f = 0; f < in.nfp; ++f) geo.fp[f].landFrac = 0.5, geo.fp[f].glintDist = 5000;
    anc->geoThresh = {"", 0.1, 0.9, 100};
    // NeDT counts as excessive when its ratio to the nominal value passes the factor, here 2.0
    // times 0.5.
    for (int c = 0; c < in.nch; ++c) anc->nedt.nominal[c] = 0.5, anc->nedt.excessFactor[c] = 2.0;
  }
  // Returns void because ASSERT_EQ needs that. A failure leaves this helper but not the calling
  // test.
  void unload() {
    initL1bScanData(scanId{1, 1, 1, 1});
    ASSERT_EQ(unloadL1bScanlineData(*anc, &eng, &coef, &temp, &warm, &cold, ant.get(), result.get(), &state), 0);
  }
  // Starts from a zeroed result on each call, so a flag seen by a test was set by that call. It
  // uses EXPECT_EQ because ASSERT_EQ can't be used in a function that returns a value.
  mwCustomerQA customer() {
    mwCustomerQA cust{};
    EXPECT_EQ(procCustomerQA(*anc, &geo, &eng, &coef, &temp, &warm, &cold, &qa, &state, &cust), 0);
    return cust;
  }
  // State 0 is process, 1 special, 2 erroneous and 3 missing. This sets the channel entry alone:
  // the device and half entries are independent inputs, and tests that need them set them as well.
  void set_channel_state(int c, int32_t s) { state.ch[c] = {s != 0, s, 0}; }
};

// The counters live in the global granule header and add up from line to line, so a test that
// expects exact counts must clear them first.
void clear_counters() {
  granhdr_common& h = mwGranuleHead();
  h.NumProcessData = h.NumSpecialData = h.NumBadData = h.NumMissingData = h.NumTotalData = 0;
}

TEST(L1bLine, CalibratedValuesAndCountersOfAnAmsuScan) {
  test_pcf pcf;
  pcf.install();
  scan_fixture s(mw_amsu);
  clear_counters();
  // Channel 3 special, channel 4 missing, channel 5 erroneous; channel 6 loses one
  // footprint's near-sidelobe result and channel 7 the failed coefficients.
  s.set_channel_state(2, 1);
  s.set_channel_state(3, 3);
  s.set_channel_state(4, 2);
  s.result->ch[5][7].failed = 1;
  s.coef.ch[6].failed = 1;
  s.temp.ch[0].tbwFailed = 1;
  s.unload();
  const granhdr_common& h = mwGranuleHead();
  // One value is counted per channel and footprint, 15 x 30 = 450 in all. Channels 3 and 4 give 30
  // each to their class; channel 5 gives 30 bad ones and channel 6 one more, hence 31. Channel 7
  // still counts as processed, since its failed coefficients don't invalidate its temperatures.
  EXPECT_EQ(h.NumSpecialData, 30);
  EXPECT_EQ(h.NumMissingData, 30);
  EXPECT_EQ(h.NumBadData, 31);
  EXPECT_EQ(h.NumProcessData, 450 - 91);
  const amsu_l1b_footprint& fp = footprint_l1b_amsu[7];
  EXPECT_FLOAT_EQ(fp.brightness_temp[0], 208.5f);
  EXPECT_FLOAT_EQ(fp.brightness_temp_err[0], 0.25f);
  EXPECT_FLOAT_EQ(fp.antenna_temp[0], 207.0f);
  EXPECT_FLOAT_EQ(fp.bt_sidelobe_corr[0], 1.5f);
  // Index 5 is the channel with a failed near-sidelobe result at this footprint. Its antenna
  // temperature is filled too, although the antenna slot itself is valid.
  for (int c : {2, 3, 4, 5}) {
    EXPECT_EQ(fp.brightness_temp[c], -9999.0f) << c;
    EXPECT_EQ(fp.brightness_temp_err[c], -9999.0f) << c;
    EXPECT_EQ(fp.antenna_temp[c], -9999.0f) << c;
    EXPECT_EQ(fp.bt_sidelobe_corr[c], -9999.0f) << c;
  }
  // The failure is confined to its own footprint: the next one keeps 201.5 + 8 = 209.5.
  EXPECT_FLOAT_EQ(footprint_l1b_amsu[8].brightness_temp[5], 209.5f);
  EXPECT_FLOAT_EQ(xheader_amsu.cal_coef_a0[1], 2.0f);
  EXPECT_EQ(xheader_amsu.cal_coef_a2_err[6], -9999.0f);
  EXPECT_EQ(xheader_amsu.bb_brightness[0], -9999.0f);
  EXPECT_FLOAT_EQ(xheader_amsu.bb_brightness[1], 291.0f);
  // Valid brightness temperatures in both halves: the level-1A state words stay.
  EXPECT_EQ(xheader_amsu.state1, 0);
  EXPECT_EQ(xheader_amsu.state2, 0);
}

TEST(L1bLine, AHalfWithoutValidValuesGetsItsStateFromItsChannels) {
  test_pcf pcf;
  pcf.install();
  const struct {
    int32_t a2_states[2];   // channels 1 and 2 (A2)
    // Channels that agree pass their state on to the half. A mixture such as special and missing
    // has no common state and gives 2, erroneous.
    int32_t expected;
  } cases[] = {{{1, 1}, 1}, {{3, 3}, 3}, {{1, 3}, 2}, {{2, 2}, 2}};
  for (const auto& c : cases) {
    scan_fixture s(mw_amsu);
    s.set_channel_state(0, c.a2_states[0]);
    s.set_channel_state(1, c.a2_states[1]);
    s.unload();
    EXPECT_EQ(xheader_amsu.state2, c.expected) << c.a2_states[0] << " " << c.a2_states[1];
    EXPECT_EQ(xheader_amsu.state1, 0);
  }
  // Every channel in process state but no near-sidelobe result: erroneous.
  scan_fixture s(mw_amsu);
  // The channel states all stay 0 here, so the erroneous state can come only from the absence of
  // valid results.
  for (int c = 0; c < 2; ++c)
    for (int f = 0; f < 30; ++f) s.result->ch[c][f].failed = 1;
  s.unload();
  EXPECT_EQ(xheader_amsu.state2, 2);
}

TEST(L1bLine, HsbSlotOneIsFillEverywhere) {
  test_pcf pcf;
  pcf.install();
  scan_fixture s(mw_hsb);
  clear_counters();
  // HSB has four working channels in five output slots: channel index c goes to slot c + 1, so
  // 150.0 must appear in slot index 1.
  for (int c = 0; c < 4; ++c) s.anc->freq.centerFreqGHz[c] = 150.0 + c;
  setGranAncData(*s.anc);
  s.unload();
  // 4 channels x 90 footprints. The deleted slot is filled but enters no counter.
  EXPECT_EQ(mwGranuleHead().NumProcessData, 360);
  EXPECT_EQ(granhdr_hsb.center_freq[0], -9999.0f);
  EXPECT_EQ(granhdr_hsb.bandwidth[0], -9999.0f);
  EXPECT_FLOAT_EQ(granhdr_hsb.center_freq[1], 150.0f);
  for (float* f : {xheader_hsb.cal_coef_a0, xheader_hsb.cal_coef_a1_err, xheader_hsb.bb_brightness,
                   xheader_hsb.spaceview_temp_err, xheader_hsb.smoothed_warm_count})
    EXPECT_EQ(f[0], -9999.0f);
  EXPECT_FLOAT_EQ(xheader_hsb.cal_coef_a0[1], 1.0f);
  for (const hsb_l1b_footprint& fp : footprint_l1b_hsb) {
    EXPECT_EQ(fp.brightness_temp[0], -9999.0f);
    EXPECT_EQ(fp.brightness_temp_err[0], -9999.0f);
    EXPECT_EQ(fp.antenna_temp[0], -9999.0f);
    EXPECT_EQ(fp.bt_sidelobe_corr[0], -9999.0f);
  }
  // Last footprint and last slot: 201.5 + 89 = 290.5, which catches an error in the slot shift or
  // the footprint range.
  EXPECT_FLOAT_EQ(footprint_l1b_hsb[89].brightness_temp[4], 290.5f);
}

TEST(ScanQA, CoastCrossingAndSunGlint) {
  test_pcf pcf;
  pcf.install();
  const struct {
    const char* what;
    double land[2];          // land fractions of footprints 3 and 4 (others 0.5)
    double glint[2];         // their sun-glint distances (others 5000 km)
    int32_t bad_fp3;         // footprint 3's geolocation is bad
    int32_t coast, sun_glint;
  } cases[] = {
      {"land and water", {0.95, 0.05}, {5000, 5000}, 0, 1, 0},
      {"at the thresholds", {0.9, 0.1}, {5000, 5000}, 0, 1, 0},
      {"land only", {0.95, 0.5}, {5000, 5000}, 0, 0, 0},
      {"the land footprint is badly located", {0.95, 0.05}, {5000, 5000}, 1, 0, 0},
      {"glint inside the threshold", {0.5, 0.5}, {100, 5000}, 0, 0, 1},
      {"unknown glint distance", {0.5, 0.5}, {-9999, -9999}, 0, 0, 0},
      {"glint of a badly located footprint", {0.5, 0.5}, {50, 5000}, 1, 0, 0},
  };
  // Both limits are inclusive: fractions of exactly 0.9 and 0.1 make a coast, and a distance of
  // exactly 100 km makes a glint. A crossing needs one land and one water footprint, each with
  // good geolocation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scan_fixture s(mw_amsu);
    for (int i = 0; i < 2; ++i) s.geo.fp[3 + i].landFrac = c.land[i], s.geo.fp[3 + i].glintDist = c.glint[i];
    s.geo.fp[3].bad = c.bad_fp3;
    const mwCustomerQA q = s.customer();
    EXPECT_EQ(q.coastCrossing, c.coast);
    EXPECT_EQ(q.sunGlint, c.sun_glint);
    // Bit 0 of the scan word is sun glint and bit 1 the coast crossing. The mask keeps other scan
    // bits out of the comparison.
    EXPECT_EQ(q.qaScanline & 3, c.sun_glint | (c.coast << 1));
  }
  // All distances unknown: no glint, whatever the threshold.
  scan_fixture s(mw_hsb);
  for (int f = 0; f < 90; ++f) s.geo.fp[f].glintDist = -9999;
  // The fill value -9999 is below a threshold of 0, so a bare comparison with the threshold would
  // report a glint here. Unknown distances have to be excluded explicitly.
  s.anc->geoThresh.glintThreshold = 0;
  EXPECT_EQ(s.customer().sunGlint, 0);
}

TEST(ScanQA, ViewAnglesAreComparedTheShortWayRound) {
  EXPECT_DOUBLE_EQ(mwAngleDiff(359.5, 0.5), 1.0);
  EXPECT_DOUBLE_EQ(mwAngleDiff(0.5, 359.5), 1.0);
  EXPECT_DOUBLE_EQ(mwAngleDiff(10.0, 190.0), 180.0);
  EXPECT_DOUBLE_EQ(mwAngleDiff(-170.0, 170.0), 20.0);
  test_pcf pcf;
  pcf.install();
  // The two altered angles are 1 degree from their nominal 0.5 when measured across 360. A half
  // width of 1.5 accepts them and 0.5 rejects them; a plain subtraction would give 359 and fail
  // both.
  for (double half_width : {1.5, 0.5}) {
    scan_fixture s(mw_amsu);
    for (int d = 0; d < 3; ++d)
      for (int v = 0; v < 2; ++v) {
        // Each pair is the nominal angle and its half width. The scan angles left at 0 are 0.5
        // degrees off and stay well inside 5.0.
        s.anc->calAng.view[d][v].bb = {0.5, 5.0};
        s.anc->calAng.view[d][v].svPos[2] = {0.5, 5.0};
        // The space-view limits are looked up by cold calibration position, so this must match the
        // svPos entry filled above.
        s.eng.dev[d].coldCalPos = 2;
      }
    s.eng.dev[1].bbScanAng[1] = 359.5;   // A1-2 blackbody view 2
    s.eng.dev[2].svScanAng[0] = 359.5;   // A2 space view 1 at position 2
    s.anc->calAng.view[1][1].bb.deltaHW = half_width;
    s.anc->calAng.view[2][0].svPos[2].deltaHW = half_width;
    const mwCustomerQA q = s.customer();
    const int32_t err = half_width < 1.0;
    EXPECT_EQ(q.bbPosError[0], 0);
    EXPECT_EQ(q.bbPosError[1], err);
    EXPECT_EQ(q.svPosError[2], err);
    // In the receiver word 0x10 is the blackbody position error and 0x08 the space-view position
    // error.
    EXPECT_EQ(q.qaReceiver[1] & 0x10, err ? 0x10 : 0);
    EXPECT_EQ(q.qaReceiver[2] & 0x08, err ? 0x08 : 0);
  }
}

TEST(ScanQA, NoiseAndNeDTOfTheCalibrationViews) {
  test_pcf pcf;
  pcf.install();
  scan_fixture s(mw_hsb);
  initStatsQA(*s.anc);   // forgets the last valid a1
  // Channel 0: warm views 1000, 1004, 1002, 1006; cold views 100, 100, missing, 103.
  const uint16_t warm[4] = {1000, 1004, 1002, 1006}, cold[4] = {100, 100, 0xFFFE, 103};
  for (int v = 0; v < 4; ++v) {
    s.warm.ch[0].raw[v] = warm[v];
    s.cold.ch[0].raw[v] = cold[v];
    s.cold.ch[0].missing[v] = cold[v] == 0xFFFE;
  }
  // A negative slope checks that NeDT takes the magnitude of a1: 0.25 x sqrt(6) is about 0.61, and
  // divided by the nominal 0.5 gives a ratio of about 1.22, below the factor 2.
  s.coef.ch[0].a1 = -0.25;
  mwCustomerQA q = s.customer();
  // Warm differences 4, 2, 4: mean of d^2/2 = 6; cold: only views 1-2 pair, difference 0.
  EXPECT_DOUBLE_EQ(q.warmNoise[0], std::sqrt(6.0));
  EXPECT_DOUBLE_EQ(q.coldNoise[0], 0.0);
  EXPECT_DOUBLE_EQ(q.nedt[0], 0.25 * std::sqrt(6.0));
  EXPECT_DOUBLE_EQ(q.nedtRatio[0], 0.5 * std::sqrt(6.0));
  EXPECT_EQ(q.excessiveNeDT[0], 0);
  // A warm view above its limit leaves the pairs 1-2 only; a smaller nominal makes it excessive.
  s.qa.ch[0].warm.viewHigh[2] = 1;
  // NeDT is now about 0.71, so the ratio to 0.1 is about 7.1 and exceeds the factor 2.
  s.anc->nedt.nominal[0] = 0.1;
  q = s.customer();
  EXPECT_DOUBLE_EQ(q.nedt[0], 0.25 * std::sqrt(8.0));
  EXPECT_EQ(q.excessiveNeDT[0], 1);
  EXPECT_EQ(q.qaChannel[0] & 0x80, 0x80);
  EXPECT_EQ(q.qaScanline & 0x04, 0x04);
  // Failed coefficients: the last valid a1 serves; a failed warm brightness leaves no NeDT.
  s.coef.ch[0] = {0, 0, 9.0, 0, 0, 0, 1};
  // This depends on the earlier calls: the valid a1 of -0.25 is remembered between calls, so the
  // steps of this test can't be reordered freely.
  q = s.customer();
  EXPECT_DOUBLE_EQ(q.nedt[0], 0.25 * std::sqrt(8.0));
  s.temp.ch[0].tbwFailed = 1;
  q = s.customer();
  EXPECT_EQ(q.nedt[0], -9999.0);
  EXPECT_EQ(q.nedtRatio[0], -9999.0);
  EXPECT_EQ(q.excessiveNeDT[0], 0);
  // No view pair at all: no noise.
  for (int v = 0; v < 4; ++v) s.cold.ch[1].missing[v] = 1;
  EXPECT_EQ(s.customer().coldNoise[1], -9999.0);
}

TEST(ScanQA, ReceiverAndChannelBits) {
  test_pcf pcf;
  pcf.install();
  scan_fixture s(mw_amsu);
  // Channel 3 (A1-2) calibrated with reused coefficients, channel 4 (A1-2) not calibrated;
  // A1-2 backup PRT selected and the moon in its space view 2; channel 6 warm marginal and
  // cold smoothing failed.
  s.qa.ch[2].coefsComputed = 0;
  s.qa.ch[3].calibrated = s.qa.ch[3].coefsComputed = 0;
  s.qa.dev[1].backupSelected = 1;
  s.qa.dev[1].moonInView[1] = 1;
  s.qa.ch[5].warm.marginal = 1;
  s.qa.ch[5].cold.smoothFailed = 1;
  s.qa.nearSLApplied = 1;
  mwCustomerQA q = s.customer();
  EXPECT_EQ(q.qaScanline, 0x08);
  EXPECT_EQ(q.qaReceiver[0], 0);
  // 0x80 reports channels without newly computed coefficients, as for A2 further down; the other
  // two bits come from the backup PRT and the moon.
  EXPECT_EQ(q.qaReceiver[1], 0x80 | 0x20 | 0x04);
  // Reused coefficients have a bit of their own, 0x40, while the uncalibrated channel 4 leaves its
  // word at 0. Neither counts as calibrated in process.
  EXPECT_EQ(q.qaChannel[2], 0x40);
  EXPECT_EQ(q.qaChannel[3], 0);
  EXPECT_EQ(q.qaChannel[5], 0x10 | 0x04);
  EXPECT_EQ(q.calibratedInProcess[2], 0);
  EXPECT_EQ(q.calibratedInProcess[5], 1);
  // Reused coefficients leave no qa_calibration bit.
  clearSumTrackingQA();
  initL1bScanData(scanId{1, 1, 1, 1});
  unloadTrackingQA(&s.qa, &s.state);
  EXPECT_EQ(xheader_amsu.qa_calibration[2], 0);
  // The moon flag is held per cold view with one bit per channel. A1-2 serves channels 3, 4, 5 and
  // 8, hence bits 2, 3, 4 and 7.
  EXPECT_EQ(xheader_amsu.qa_CC_moon_flag[1], (1 << 2) | (1 << 3) | (1 << 4) | (1 << 7));
  EXPECT_EQ(granhdr_amsu.QA_NFAIL_CC_moon_flag[7], 1);
  // The moon is counted once for the scan, not once for each of the four channels affected.
  EXPECT_EQ(granhdr_amsu.MoonInViewMWCount, 1);
  // No coefficients computed for A2: not in process state (bit 0), else no reference PRT (bit 1).
  for (int c = 0; c < 2; ++c) s.qa.ch[c].coefsComputed = s.qa.ch[c].calibrated = 0;
  s.qa.dev[2].noRefPrt = 1;
  EXPECT_EQ(s.customer().qaReceiver[2], 0x80 | 0x02);
  // noRefPrt is still set, yet bit 1 goes away: being out of process state takes precedence.
  s.state.dev[2].notInProcess = 1;
  EXPECT_EQ(s.customer().qaReceiver[2], 0x80 | 0x01);
}

TEST(ScanQA, CalibrationFailuresAndPrtBitsCountOverTheGranule) {
  test_pcf pcf;
  pcf.install();
  scan_fixture s(mw_hsb);
  clearSumTrackingQA();
  s.qa.ch[1].warm.viewMissing[3] = 1;
  s.qa.ch[1].warm.noGoodCount = 1;
  s.qa.ch[3].cold.viewLow[0] = 1;
  s.qa.ch[3].otherFailure = 1;
  s.qa.dev[0].recPrt[1].highLim = 1;
  s.qa.dev[0].warmPrt[6].inScan = 1;
  s.set_channel_state(0, 2);
  // The same flags are unloaded for three scans. The line words below show a single scan's bits,
  // while the granule counters must reach 3.
  for (int scan = 0; scan < 3; ++scan) {
    initL1bScanData(scanId{1, 1, scan + 1, 1});
    unloadTrackingQA(&s.qa, &s.state);
  }
  // The slot without a channel carries a bit of its own, 2048 = 1 << 11, and is counted in every
  // scan as a missing channel.
  EXPECT_EQ(xheader_hsb.qa_calibration[0], 2048);
  EXPECT_EQ(xheader_hsb.qa_calibration[1], 1);          // channel slot 2: not in process state
  EXPECT_EQ(xheader_hsb.qa_calibration[2], 1 << 5);
  EXPECT_EQ(xheader_hsb.qa_calibration[4], 1 << 12);
  // These words are indexed by view and hold a bit per output slot: view 4 of channel index 1 sets
  // bit 2. The granule counters below are indexed by slot instead.
  EXPECT_EQ(xheader_hsb.qa_WC_bad_val[3], 1 << 2);
  EXPECT_EQ(xheader_hsb.qa_CC_lo_lim[0], 1 << 4);
  EXPECT_EQ(xheader_hsb.qa_secPRT, 4);
  EXPECT_EQ(xheader_hsb.qa_wPRT_in_scan, 1 << 6);
  EXPECT_EQ(granhdr_hsb.QA_NFAIL_CAL_chan_missing[0], 3);
  EXPECT_EQ(granhdr_hsb.QA_NFAIL_CAL_not_proc_state[1], 3);
  EXPECT_EQ(granhdr_hsb.QA_NFAIL_CAL_wC_no_val_data[2], 3);
  EXPECT_EQ(granhdr_hsb.QA_NFAIL_WC_bad_val[2], 3);
  EXPECT_EQ(granhdr_hsb.QA_NFAIL_CC_lo_lim[4], 3);
  EXPECT_EQ(granhdr_hsb.QA_NFAIL_secPRT.hi_lim, 3);
  EXPECT_EQ(granhdr_hsb.QA_NFAIL_wPRT[6].in_scan, 3);
  EXPECT_EQ(granhdr_hsb.QA_NFAIL_wPRT[6].x_scan, 0);
}

TEST(GranuleQA, DataGapsCountRunsOutOfProcessState) {
  test_pcf pcf;
  pcf.install();
  const struct {
    std::vector<int32_t> a1_states;
    int32_t gaps, not_norm, missing;
  } cases[] = {
      {{0, 1, 1, 0}, 1, 2, 0},
      {{1, 0, 3}, 2, 2, 1},
      {{0, 0}, 0, 0, 0},
      {{2, 2, 0, 2}, 2, 3, 0},
  };
  for (const auto& c : cases) {
    scan_fixture s(mw_amsu);
    // The gap count and its companions accumulate over lines, so each case must start from cleared
    // sums.
    clearSumCustomerQA();
    // A gap is a run of lines out of process state, whatever its length or position. The states 2,
    // 2, 0, 2 make two gaps from three such lines, and only state 3 adds to the missing lines.
    for (int32_t st : c.a1_states) {
      s.state.half[0] = {st != 0, st, 0};
      mwCustomerQA q{};
      unloadCustomerQA(&q, &s.state);
    }
    EXPECT_EQ(granhdr_amsu.num_data_gaps_a1, c.gaps);
    EXPECT_EQ(granhdr_amsu.num_scanlines_not_norm_mode_a1, c.not_norm);
    EXPECT_EQ(granhdr_amsu.num_missing_scanlines_a1, c.missing);
    // Just the A1 half is driven, so the A2 counter proves that the halves are tracked separately.
    EXPECT_EQ(granhdr_amsu.num_data_gaps_a2, 0);
  }
}

TEST(GranuleQA, AutomaticQAFlagByTheShareOfProcessedData) {
  test_pcf pcf;
  pcf.install();
  const struct {
    // Special data count as good: the share is (process + special) / total. 49% fails, 50% and 98%
    // are suspect and 99% passes, even with no processed value at all. An empty granule has no
    // share and is suspect.
    int32_t process, special, bad, missing;
    const char* flag;
  } cases[] = {
      {49, 0, 51, 0, "Failed"},  {40, 9, 0, 51, "Failed"},   {50, 0, 50, 0, "Suspect"},
      {90, 8, 1, 1, "Suspect"},  {99, 0, 1, 0, "Passed"},   {0, 99, 0, 1, "Passed"},
      {0, 0, 0, 0, "Suspect"},
  };
  scan_fixture s(mw_amsu);
  for (const auto& c : cases) {
    initStatsQA(*s.anc);
    incProcessCnt(c.process);
    incSpecialCnt(c.special);
    incBadCnt(c.bad);
    incMissingCnt(c.missing);
    // Forms the total and the flag from the counters, so it must follow the last increment.
    completeStatsQA();
    EXPECT_STREQ(granhdr_amsu.head.AutomaticQAFlag, c.flag) << c.process << " " << c.special;
    EXPECT_EQ(granhdr_amsu.head.NumTotalData, c.process + c.special + c.bad + c.missing);
  }
}

TEST(GranuleQA, SummariesTakeDevicesAndChannelsInProcessStateOnly) {
  test_pcf pcf;
  pcf.install();
  scan_fixture s(mw_amsu);
  for (int d = 0; d < 3; ++d) {
    s.anc->prtLim.dev[d].rPRTNominal = {273.15, 313.15, 0};
    s.anc->prtLim.dev[d].wPRTNominal = {273.15, 313.15, 0};
  }
  initStatsQA(*s.anc);
  // The limits are given in kelvin but summarised in degrees Celsius: 313.15 - 273.15 = 40.
  EXPECT_FLOAT_EQ(granhdr_amsu.QA_rec_PRT_a11.range_max, 40.0f);
  // Two scans; in the second A1-1 and its channels are out of process state.
  std::memset(mwAmsuXheaderStore, 0, 2 * sizeof(amsu_xheader));
  for (int l = 0; l < 2; ++l) {
    // The two scans get different values, so a sample wrongly taken from the second one would show
    // in the means and maxima below.
    mwAmsuXheaderStore[l].a11_rf_shelf_temp = 20.0f + l;
    mwAmsuXheaderStore[l].a11_rf_mux_temp = 22.0f;
    cal_ftpt_amsu[l][2].cal_counts[6] = static_cast<uint16_t>(15000 + l);
  }
  for (int l = 0; l < 2; ++l) {
    if (l == 1) {
      // Device and channel states are set separately because temperatures are selected by device
      // and counts by channel.
      s.state.dev[0] = {1, 1, 0};
      for (int c = 0; c < 15; ++c)
        if (mw_amsu.devOfCh[c] == 0) s.set_channel_state(c, 1);
    }
    const scanId id{l + 1, l + 1, 1, 1};
    initL1bScanData(id);
    s.unload();
    mwCustomerQA q = s.customer();
    accumStatsQA(id, &q, &s.state);
  }
  completeStatsQA();
  EXPECT_EQ(granhdr_amsu.QA_rec_PRT_a11.num_in, 2);
  // The mean of shelf 20 and mux 22 from the first scan. With the second scan it would be 21.25
  // over four values.
  EXPECT_FLOAT_EQ(granhdr_amsu.QA_rec_PRT_a11.mean, 21.0f);
  // The sum over the four classes shows that one value was taken, without depending on which class
  // the limits put it in.
  EXPECT_EQ(granhdr_amsu.QA_a11_rf_shelf_temp.num_in + granhdr_amsu.QA_a11_rf_shelf_temp.num_lo +
                granhdr_amsu.QA_a11_rf_shelf_temp.num_hi + granhdr_amsu.QA_a11_rf_shelf_temp.num_bad,
            1);
  EXPECT_EQ(granhdr_amsu.QA_unfiltered_BB_count[0][6].num, 1);   // channel 7 (A1-1), first scan only
  EXPECT_FLOAT_EQ(granhdr_amsu.QA_unfiltered_BB_count[0][6].max, 15000.0f);
  EXPECT_EQ(granhdr_amsu.QA_unfiltered_scene_count[29][0].num, 2);   // channel 1 (A2): both scans
  // 2 scans x 30 footprints of channel 1, whose A2 device stays in process state.
  EXPECT_EQ(granhdr_amsu.QA_raw_count[0].num, 60);
  EXPECT_EQ(granhdr_amsu.QA_cal_coef_a0[0].num, 2);
  // The recorded position of the maximum counts from 1: first scan, first blackbody view.
  EXPECT_EQ(granhdr_amsu.QA_unfiltered_BB_count[0][6].max_track, 1);
  EXPECT_EQ(granhdr_amsu.QA_unfiltered_BB_count[0][6].max_xtrack, 1);
}

}  // namespace
