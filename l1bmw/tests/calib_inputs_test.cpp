// Calibration inputs: qualification of the receiver and warm-load PRTs, of the calibration
// counts (with the moon correction of the space views), and the smoothing of the averaged
// counts over the loaded scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "mw_calib.h"
#include "mw_instrument.h"
#include "mw_steps.h"
#include "mw_window.h"

namespace {

// Serves in the case tables both as an input meaning no reading and as an expected result meaning
// nothing was derived. The tests work out the expected failure flags from it with ==, which is
// exact because -9999 has an exact double representation.
constexpr double FILL = -9999.0;

// Ancillary limits wide enough for every reading of the cases, each case narrowing its own.
std::unique_ptr<mwAncData> wide_limits() {
  // Every limit not set below stays zero. A case that changes a limit changes only its own copy,
  // since each call returns a new object.
  auto a = std::make_unique<mwAncData>();
  std::memset(a.get(), 0, sizeof *a);
  for (int d = 0; d < MW_MAX_DEV; ++d) {
    mwAncPrtDev& p = a->prtLim.dev[d];
    p.maxDevInSL = 0.5;
    p.maxInconsisPRTs = 1;
    p.minGoodCount = 2;
    p.numWarmPrts = static_cast<uint32_t>(mw_amsu.warmPrtsLoaded[d]);
    // Lower limit, upper limit and largest change between scans, in kelvin. The lower limit itself
    // passes and the upper one fails: 250.0 is accepted, 330.0 is not. A change of exactly 2.0 K
    // is still accepted.
    for (auto& r : p.recPrt) r = {250.0, 330.0, 2.0};
    for (auto& r : p.warmPrt) r = {250.0, 330.0, 1.0};
  }
  for (int c = 0; c < MW_MAX_CH; ++c) {
    // Minimum count (passes), maximum count (fails), largest difference between the views of one
    // scan, and the share of a full smoothing window's weight that the available averages must
    // exceed.
    a->calCntLim.warm[c] = {1000, 60000, 50, 0.6};
    a->calCntLim.cold[c] = {1000, 60000, 50, 0.6};
    // Offset and slope of the correction in counts, offset + slope x moon angle, cut to an
    // integer. At 1 degree 5.5 gives 5; at 2 degrees 8.5 gives 8.
    a->spaceCal.svMoonCorrfit[c][0] = 2.5;
    a->spaceCal.svMoonCorrfit[c][1] = 3.0;
  }
  a->spaceCal.svMoonCentThreshAng = 2.0;
  return a;
}

// The records of one scan, all zero at first. A zero state means in process, so a test sets
// notInProcess only where it wants a device or channel left out.
struct scan_records {
  mwEngSlot eng{};
  mwCalCntSlot warm{}, cold{};
  mwTrackQA qa{};
  mwStateSlot state{};
};

// An AMSU-A scan whose readings all lie well inside the wide limits.
std::unique_ptr<scan_records> good_scan() {
  auto s = std::make_unique<scan_records>();
  for (int d = 0; d < mw_amsu.ndev; ++d) {
    s->eng.dev[d].recPrt[0] = 294.0;
    s->eng.dev[d].recPrt[1] = 295.0;
    // Steps of 0.01 K keep even the seven PRTs of A2 within 0.06 K of each other, far below
    // maxDevInSL, while the mean still depends on how many were averaged. Positions the device
    // does not load hold the fill value.
    for (int i = 0; i < MW_MAX_WARM_PRT; ++i) s->eng.dev[d].warmPrt[i] = i < mw_amsu.warmPrtsLoaded[d] ? 291.0 + 0.01 * i : FILL;
    // 40 degrees lies far outside the 2 degree threshold, so the space counts stay uncorrected
    // unless a test moves the moon closer.
    for (int v = 0; v < MW_MAX_VIEW; ++v) s->eng.dev[d].moonAng[v] = 40.0;
  }
  for (int c = 0; c < mw_amsu.nch; ++c)
    for (int v = 0; v < mw_amsu.nview; ++v) {
      // The moon correction changes count, so both fields start from the same number. The views
      // differ by 1, which makes the average end in .5 and shows that both views entered it.
      s->warm.ch[c].raw[v] = s->warm.ch[c].count[v] = static_cast<uint16_t>(20000 + v);
      s->cold.ch[c].raw[v] = s->cold.ch[c].count[v] = static_cast<uint16_t>(12000 + v);
    }
  return s;
}

class CalibInputs : public testing::Test {
 protected:
  // The last accepted PRT readings live outside the scan records and survive from call to call.
  // Without the reset, readings of an earlier test would decide which ones count as jumps here.
  void SetUp() override {
    mwSetInstrument(&mw_amsu);
    resetCalibState();
  }
};

// Runs the whole input step in one call, where the tests below call the PRT and count steps one at
// a time. It therefore also shows that good input raises none of the failure flags checked here.
TEST_F(CalibInputs, GoodScanAveragesEveryViewAndSelectsThePrimaryPrt) {
  auto anc = wide_limits();
  auto s = good_scan();
  ASSERT_EQ(processCalInputs(*anc, &s->eng, &s->warm, &s->cold, &s->qa, &s->state), 0);
  for (int d = 0; d < mw_amsu.ndev; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(s->eng.qual[d].recTemp, 294.0);
    EXPECT_EQ(s->eng.qual[d].backupUsed, 0);
    EXPECT_EQ(s->eng.qual[d].recFailed, 0);
    const int n = mw_amsu.warmPrtsLoaded[d];
    // Mean of 291 + 0.01 i for i from 0 to n - 1: 291.02 for five PRTs, 291.03 for seven.
    EXPECT_NEAR(s->eng.qual[d].warmTemp, 291.0 + 0.01 * (n - 1) / 2.0, 1e-12);
    EXPECT_EQ(s->eng.qual[d].warmFailed, 0);
    EXPECT_EQ(s->qa.dev[d].someWarmRejected, 0);
  }
  for (int c = 0; c < mw_amsu.nch; ++c) {
    EXPECT_EQ(s->warm.ch[c].avg, 20000.5);
    EXPECT_EQ(s->cold.ch[c].avg, 12000.5);
    EXPECT_EQ(s->warm.ch[c].avgFailed + s->cold.ch[c].avgFailed + s->qa.ch[c].warm.marginal, 0);
  }
}

// The receiver PRTs of device A1-1 over consecutive scans: the last accepted reading moves
// only with an accepted one, so a jump stays rejected until the reading returns.
TEST_F(CalibInputs, PrtJumpStaysRejectedUntilItReturns) {
  // Primary and backup each keep their own last accepted value, and the backup's moves even on
  // scans that use the primary. In the fifth scan 303.9 is accepted though unused, so 305.0 in the
  // sixth is only 1.1 K away; measured from 302.0 it would be a jump of 3 K.
  auto anc = wide_limits();
  const struct {
    double primary, backup;
    int primaryCross, backupCross;
    double recTemp;
    int backupUsed, recFailed;
  } scans[] = {
      {300.0, 301.0, 0, 0, 300.0, 0, 0},
      {301.5, 301.0, 0, 0, 301.5, 0, 0},   // within 2 K of 300
      {304.0, 302.0, 1, 0, 302.0, 1, 0},   // 2.5 K from 301.5: the backup is used
      {304.0, 304.5, 1, 1, FILL, 0, 1},    // still 2.5 K away; the backup jumped too
      {303.5, 303.9, 0, 0, 303.5, 0, 0},   // exactly 2 K from 301.5 passes; 1.9 from 302
      {FILL, 305.0, 0, 0, 305.0, 1, 0},    // a bad primary is not a jump
      {320.0, 303.0, 1, 0, 303.0, 1, 0},   // 16.5 K from 303.5
  };
  int i = 0;
  // The rows form one sequence: each is judged against values accepted in earlier rows, so adding,
  // removing or reordering a row changes what the later ones must expect.
  for (const auto& c : scans) {
    SCOPED_TRACE(i++);
    // New records for every scan, so the history can only come from the calibration state that the
    // reset in SetUp cleared.
    auto s = good_scan();
    s->eng.dev[0].recPrt[0] = c.primary;
    s->eng.dev[0].recPrt[1] = c.backup;
    ASSERT_EQ(qualAndSelectRecPRTs(anc->prtLim, &s->eng, &s->qa, &s->state), 0);
    EXPECT_EQ(s->qa.dev[0].recPrt[0].crossScan, c.primaryCross);
    EXPECT_EQ(s->qa.dev[0].recPrt[1].crossScan, c.backupCross);
    // A fill value raises badVal and leaves crossScan at 0. It does not replace the last accepted
    // value either: the seventh scan is still measured from 303.5.
    EXPECT_EQ(s->qa.dev[0].recPrt[0].badVal, c.primary == FILL);
    EXPECT_EQ(s->eng.qual[0].recTemp, c.recTemp);
    EXPECT_EQ(s->eng.qual[0].backupUsed, c.backupUsed);
    EXPECT_EQ(s->qa.dev[0].backupSelected, c.backupUsed);
    EXPECT_EQ(s->eng.qual[0].recFailed, c.recFailed);
    EXPECT_EQ(s->qa.dev[0].noRefPrt, c.recFailed);
  }
}

TEST_F(CalibInputs, ReceiverPrtLimitsAndDataState) {
  auto anc = wide_limits();
  const struct {
    const char* what;
    double primary;
    bool notInProcess;
    int bad, low, high;
    int recFailed;
  } cases[] = {
      {"lower limit passes", 250.0, false, 0, 0, 0, 0},
      {"below", 249.99, false, 0, 1, 0, 1},
      {"upper limit fails", 330.0, false, 0, 0, 1, 1},
      {"fill", FILL, false, 1, 0, 0, 1},
      {"not a number", NAN, false, 1, 0, 0, 1},
      {"device not in process", 294.0, true, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without history. Otherwise going from 250.0 to 294.0 would be a 44 K jump,
    // and the device could fail for that instead of for the limit under test.
    resetCalibState();
    auto s = good_scan();
    // Both PRTs get the same reading so that the backup cannot stand in for the primary; recFailed
    // then follows directly from the one value tested.
    s->eng.dev[2].recPrt[0] = s->eng.dev[2].recPrt[1] = c.primary;
    // A device out of process fails with no reason flag on its PRTs: 294.0 is within the limits,
    // and bad, low and high all stay 0.
    s->state.dev[2].notInProcess = c.notInProcess;
    ASSERT_EQ(qualAndSelectRecPRTs(anc->prtLim, &s->eng, &s->qa, &s->state), 0);
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(s->qa.dev[2].recPrt[p].badVal, c.bad);
      EXPECT_EQ(s->qa.dev[2].recPrt[p].lowLim, c.low);
      EXPECT_EQ(s->qa.dev[2].recPrt[p].highLim, c.high);
    }
    EXPECT_EQ(s->eng.qual[2].recFailed, c.recFailed);
    EXPECT_EQ(s->eng.qual[0].recFailed, 0);   // the other devices are untouched
  }
}

// A PRT is rejected when it differs by more than maxDevInSL from more than maxInconsisPRTs of the
// others, and the rest are averaged. In the outlier case 291 is 0.8 K from 290.2 and 1 K from the
// other five, so the mean is (5 x 290 + 290.2) / 6 = 290.0333.
TEST_F(CalibInputs, WarmLoadPrts) {
  auto anc = wide_limits();
  // A2 (seven PRTs; maxDevInSL 0.5, maxInconsisPRTs 1, minGoodCount 2).
  const struct {
    const char* what;
    std::vector<double> prts;
    uint32_t minGood;
    std::vector<int> inScan, bad;
    double temp;
    int someRejected;
  } cases[] = {
      {"all agree", {290, 290.1, 290.2, 290.3, 290.4, 290.1, 290.2}, 2, {}, {}, 290.1857142857143, 0},
      // The first PRT differs by more than 0.5 from all six others: rejected; then none of
      // the later ones counts it.
      {"one outlier", {291, 290, 290, 290, 290, 290, 290.2}, 2, {0}, {}, 290.0333333333333, 1},
      // Two apart from the five: each differs from five (> 1); the five differ from two each.
      {"two outliers", {291, 291, 290, 290, 290, 290, 290}, 2, {0, 1}, {}, 290.0, 1},
      // Exactly maxDevInSL apart is consistent.
      {"at the in-scan limit", {290.5, 290, 290, 290, 290, 290, 290}, 2, {}, {}, 290.0714285714286, 0},
      {"a missing one", {FILL, 290, 290, 290, 290, 290, 290}, 2, {}, {0}, 290.0, 1},
      {"too few good", {FILL, FILL, FILL, FILL, FILL, FILL, 290}, 2, {}, {0, 1, 2, 3, 4, 5}, FILL, 0},
      {"one good is enough with minGoodCount 1", {FILL, FILL, FILL, FILL, FILL, FILL, 290}, 1, {}, {0, 1, 2, 3, 4, 5},
       290.0, 1},
      {"none good with minGoodCount 0", {FILL, FILL, FILL, FILL, FILL, FILL, FILL}, 0, {}, {0, 1, 2, 3, 4, 5, 6},
       FILL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resetCalibState();
    auto s = good_scan();
    // The limits are shared by all cases, so each sets its own minGoodCount. Even with 0 the
    // device must fail when no PRT is good, as a mean over nothing does not exist.
    anc->prtLim.dev[2].minGoodCount = c.minGood;
    for (int i = 0; i < 7; ++i) s->eng.dev[2].warmPrt[i] = c.prts[static_cast<size_t>(i)];
    ASSERT_EQ(qualAndAvgWarmPRTs(anc->prtLim, &s->eng, &s->qa, &s->state), 0);
    for (int i = 0; i < 7; ++i) {
      // The lists name the flagged PRTs by index. All others are checked to be unflagged, so a
      // rejection for the wrong reason is noticed too.
      const bool in_scan = std::find(c.inScan.begin(), c.inScan.end(), i) != c.inScan.end();
      const bool bad = std::find(c.bad.begin(), c.bad.end(), i) != c.bad.end();
      EXPECT_EQ(s->qa.dev[2].warmPrt[i].inScan, in_scan) << i;
      EXPECT_EQ(s->qa.dev[2].warmPrt[i].badVal, bad) << i;
    }
    EXPECT_NEAR(s->eng.qual[2].warmTemp, c.temp, 1e-9);
    EXPECT_EQ(s->eng.qual[2].warmFailed, c.temp == FILL);
    EXPECT_EQ(s->qa.dev[2].warmNotDerived, c.temp == FILL);
    // Expected only where a temperature was derived from part of the PRTs. With too few good ones
    // it stays 0 and warmNotDerived reports the scan instead.
    EXPECT_EQ(s->qa.dev[2].someWarmRejected, c.someRejected);
  }
}

TEST_F(CalibInputs, WarmPrtJumpUsesItsOwnLastAcceptedValue) {
  auto anc = wide_limits();
  // Against the last accepted value: 291.2 is 1.2 K above 290.0 and rejected, 290.9 is 0.9 K above
  // the same 290.0 and accepted, and the final 290.0 is 0.9 K below 290.9.
  const double centre[] = {290.0, 291.2, 290.9, 290.0};   // maxDevAcrossSL 1
  const int rejected[] = {0, 1, 0, 0};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    auto s = good_scan();
    for (int i = 0; i < 5; ++i) s->eng.dev[0].warmPrt[i] = centre[k];   // all agree in the scan
    ASSERT_EQ(qualAndAvgWarmPRTs(anc->prtLim, &s->eng, &s->qa, &s->state), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s->qa.dev[0].warmPrt[i].crossScan, rejected[k]);
    // All five PRTs share one value, so they pass or fail together. When the jump rejects them,
    // none is left to reach minGoodCount 2 and the load temperature fails as well.
    EXPECT_EQ(s->eng.qual[0].warmFailed, rejected[k]);
  }
}

// The averaged counts of one channel (AMSU-A channel 3, two views per target).
TEST_F(CalibInputs, CalibrationCountsOfAChannel) {
  auto anc = wide_limits();   // min 1000, max 60000, maxDev 50; moon at or below 2 degrees
  const struct {
    const char* what;
    bool cold;
    int32_t counts[2];
    bool missing[2];
    double moon;             // A1-2's moon angle (cold views)
    bool notInProcess;
    double avg;              // -9999: failed
    int inScan, marginal, noGood, low[2], high[2], moonFlag;
    int32_t after[2];        // working counts afterwards
  } cases[] = {
      {"50 apart pass", false, {20000, 20050}, {}, 40, false, 20025.0, 0, 0, 0, {}, {}, 0, {20000, 20050}},
      {"51 apart fail", false, {20000, 20051}, {}, 40, false, FILL, 1, 0, 0, {}, {}, 0, {20000, 20051}},
      {"one missing", false, {0xFFFE, 20000}, {true, false}, 40, false, 20000.0, 0, 1, 0, {}, {}, 0, {0xFFFE, 20000}},
      {"0xFFFF is a count", false, {0xFFFF, 20000}, {}, 40, false, 20000.0, 0, 1, 0, {0, 0}, {1, 0}, 0,
       {0xFFFF, 20000}},
      {"limits: min passes, max fails", false, {1000, 60000}, {}, 40, false, 1000.0, 0, 1, 0, {0, 0}, {0, 1}, 0,
       {1000, 60000}},
      {"below the minimum", true, {999, 999}, {}, 40, false, FILL, 0, 1, 1, {1, 1}, {}, 0, {999, 999}},
      {"channel not in process", false, {20000, 20000}, {}, 40, true, FILL, 0, 1, 1, {}, {}, 0, {20000, 20000}},
      // Moon at 1 degree: trunc(2.5 + 3) = 5 counts off each space view before the limits.
      {"moon lowers the space counts", true, {12000, 12010}, {}, 1.0, false, 12000.0, 0, 0, 0, {}, {}, 1,
       {11995, 12005}},
      {"moon correction before the limit test", true, {1004, 1006}, {}, 1.0, false, 1001.0, 0, 1, 0, {1, 0}, {}, 1,
       {999, 1001}},
      {"moon exactly at the threshold", true, {12000, 12000}, {}, 2.0, false, 11992.0, 0, 0, 0, {}, {}, 1,
       {11992, 11992}},
      {"moon outside the threshold", true, {12000, 12000}, {}, 2.01, false, 12000.0, 0, 0, 0, {}, {}, 0,
       {12000, 12000}},
      {"moon angle missing: flagged, not corrected", true, {12000, 12000}, {}, FILL, false, 12000.0, 0, 0, 0, {}, {},
       1, {12000, 12000}},
      {"warm views ignore the moon", false, {20000, 20000}, {}, 1.0, false, 20000.0, 0, 0, 0, {}, {}, 0,
       {20000, 20000}},
  };
  constexpr int ch = 2, dev = 1;   // channel 3 on A1-2
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = good_scan();
    // The reference points into the record handed to the step, so the same name supplies the
    // inputs and later reads the results.
    mwCalCount& r = c.cold ? s->cold.ch[ch] : s->warm.ch[ch];
    for (int v = 0; v < 2; ++v) {
      r.raw[v] = static_cast<uint16_t>(c.counts[v]);
      r.count[v] = c.counts[v];
      // The flag, not the value, makes a view missing here: 0xFFFE is skipped because missing is
      // set, while 0xFFFF without the flag goes on to the limit test and fails as too high.
      r.missing[v] = c.missing[v];
    }
    // Only A1-2 sees the moon; the other devices keep 40 degrees and must stay unflagged. The fill
    // value is numerically below the threshold, yet it may only flag the view: putting -9999 into
    // the fit would shift the count by almost 30000.
    s->eng.dev[dev].moonAng[0] = s->eng.dev[dev].moonAng[1] = c.moon;
    s->state.ch[ch].notInProcess = c.notInProcess;
    // The target switch and the count record must name the same target, since the switch decides
    // whether the moon correction applies.
    ASSERT_EQ(qualAndAvgCalCnts(*anc, c.cold, &s->eng, c.cold ? &s->cold : &s->warm, &s->qa, &s->state), 0);
    const mwCntTrackQA& q = c.cold ? s->qa.ch[ch].cold : s->qa.ch[ch].warm;
    EXPECT_EQ(r.avg, c.avg);
    EXPECT_EQ(r.avgFailed, c.avg == FILL);
    EXPECT_EQ(q.avgFailed, c.avg == FILL);
    EXPECT_EQ(q.inScanDev, c.inScan);
    EXPECT_EQ(q.marginal, c.marginal);
    EXPECT_EQ(q.noGoodCount, c.noGood);
    for (int v = 0; v < 2; ++v) {
      EXPECT_EQ(q.viewMissing[v], c.missing[v]) << v;
      EXPECT_EQ(q.viewLow[v], c.low[v]) << v;
      EXPECT_EQ(q.viewHigh[v], c.high[v]) << v;
      EXPECT_EQ(r.count[v], c.after[v]) << v;
      EXPECT_EQ(s->qa.dev[dev].moonInView[v], c.moonFlag) << v;
    }
    EXPECT_EQ(s->qa.dev[0].moonInView[0] + s->qa.dev[2].moonInView[0], 0);   // other devices
  }
}

TEST_F(CalibInputs, MoonCorrectionTruncatesTowardZero) {
  auto anc = wide_limits();
  // -2.7 + 0 x angle truncates to -2: the counts rise by 2.
  anc->spaceCal.svMoonCorrfit[2][0] = -2.7;
  // A zero slope leaves the offset alone as the correction, whatever the angle. View 2 goes from
  // 12001 to 12001 + 2 = 12003; rounding to the nearest integer or downward would take off -3 and
  // give 12004.
  anc->spaceCal.svMoonCorrfit[2][1] = 0.0;
  auto s = good_scan();
  // Only the second view is near the moon, which shows that correction and flag are decided view
  // by view.
  s->eng.dev[1].moonAng[1] = 0.5;
  ASSERT_EQ(qualAndAvgCalCnts(*anc, true, &s->eng, &s->cold, &s->qa, &s->state), 0);
  EXPECT_EQ(s->cold.ch[2].count[0], 12000);   // view 1: moon at 40 degrees
  EXPECT_EQ(s->cold.ch[2].count[1], 12003);
  EXPECT_EQ(s->qa.dev[1].moonInView[0], 0);
  EXPECT_EQ(s->qa.dev[1].moonInView[1], 1);
}

// ---------------------------------------------------------------------------------------
// Smoothing

struct ring_case {
  const char* what;
  // Half-width of the window, which spans 2 nS + 1 scans.
  int32_t nS;
  double smThresh;
  // Both ends are included. Scans outside them must not contribute, even when the ring holds an
  // average for them.
  int32_t firstValid, lastValid;   // loaded scans; the scan smoothed is 0
  std::vector<double> avgs;        // scans -nS .. nS; FILL: average failed
  double smoothed;                 // FILL: smoothing fails
  double noise;
};

// The weight of scan k is 1 - |k| / (nS + 1), and a full window sums to nS + 1. The noise is the
// unweighted sample standard deviation of the usable averages: 10 to 50 give 1000 / 4 = 250 under
// the root. It needs two averages but not the weight threshold, so some cases expect noise
// although smoothing fails.
TEST(Smoothing, TriangularWindowCases) {
  mwSetInstrument(&mw_hsb);
  const ring_case cases[] = {
      // nS 2, smThresh 0.6: threshold 1.8 of a full window of 3.
      {"full window", 2, 0.6, -10, 10, {10, 20, 30, 40, 50}, 30.0, std::sqrt(250.0)},
      {"edge of the loaded data: 1 + 2/3 + 1/3 = 2 > 1.8", 2, 0.6, -10, 0, {10, 20, 30, 40, 50},
       (10.0 / 3 + 40.0 / 3 + 30.0) / 2.0, 10.0},
      {"only its own average: 1 < 1.8", 2, 0.6, -10, 10, {FILL, FILL, 30, FILL, FILL}, FILL, FILL},
      {"own average failed, neighbours weigh 2 > 1.8", 2, 0.6, -10, 10, {10, 20, FILL, 40, 50}, 30.0,
       std::sqrt(1000.0 / 3.0)},
      {"1 + 2/3 = 5/3 < 1.8", 2, 0.6, 0, 1, {10, 20, 30, 40, 50}, FILL, std::sqrt(50.0)},
      // smThresh 1: the test is strict, a complete window fails.
      {"smThresh 1 fails a full window", 2, 1.0, -10, 10, {10, 20, 30, 40, 50}, FILL, std::sqrt(250.0)},
      {"smThresh 0.99 passes it", 2, 0.99, -10, 10, {10, 20, 30, 40, 50}, 30.0, std::sqrt(250.0)},
      {"smThresh 1, nS 3, full window", 3, 1.0, -10, 10, {1, 2, 3, 4, 5, 6, 7}, FILL, std::sqrt(28.0 / 6.0)},
      // nS 0: one weight of 1; no noise from a single average.
      {"nS 0 smoothed when 1 > smThresh", 0, 0.6, 0, 0, {12345.5}, 12345.5, FILL},
      {"nS 0 with smThresh 1", 0, 1.0, 0, 0, {12345.5}, FILL, FILL},
      // Equal averages: the variance rounds to about 0, never to a negative number.
      {"equal averages", 2, 0.6, -10, 10, {12000.1, 12000.1, 12000.1, 12000.1, 12000.1}, 12000.1, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scanWindow w{};
    // The half-width fixes the ring size, so this comes before the ring is allocated and before
    // any slot is looked up.
    mwSetHalfWidths(&w, c.nS, 0);
    w.firstValid = c.firstValid;
    w.lastValid = c.lastValid;
    std::vector<mwCalCntSlot> ring(static_cast<size_t>(w.ringSize));
    // Every scan of the window gets its average, also those past firstValid and lastValid. With
    // lastValid 0 the values 40 and 50 sit in the ring, and only the bounds keep them out of the
    // result.
    for (int32_t k = -c.nS; k <= c.nS; ++k) {
      mwCalCount& x = ring[static_cast<size_t>(mwSlotOf(w, k))].ch[1];
      x.avg = c.avgs[static_cast<size_t>(k + c.nS)];
      x.avgFailed = x.avg == FILL;
    }
    std::vector<double> weights(static_cast<size_t>(2 * c.nS + 1));
    mwSmoothWeights(c.nS, weights.data());
    const mwCntLim lim{1000, 60000, 50, c.smThresh};
    mwCntTrackQA qa{};
    ASSERT_EQ(smoothCal(w, lim, weights.data(), ring.data(), 1, 0, &qa), 0);
    const mwCalCount& r = ring[static_cast<size_t>(mwSlotOf(w, 0))].ch[1];
    if (c.smoothed == FILL) {
      EXPECT_EQ(r.smoothed, FILL);
    } else {
      EXPECT_NEAR(r.smoothed, c.smoothed, 1e-9);
    }
    EXPECT_EQ(r.smoothFailed, c.smoothed == FILL);
    EXPECT_EQ(qa.smoothFailed, c.smoothed == FILL);
    if (c.noise == FILL) {
      EXPECT_EQ(r.noise, FILL);
    } else {
      // The tolerance is wide because the square root magnifies rounding: an error of 1e-8 in a
      // variance near zero becomes 1e-4 in the noise. A NaN from a negative variance would fail
      // both checks.
      EXPECT_NEAR(r.noise, c.noise, 1e-3);
      EXPECT_GE(r.noise, 0.0);
    }
  }
}

TEST(Smoothing, WeightsAndDataGaps) {
  mwSetInstrument(&mw_amsu);
  scanWindow w{};
  mwSetHalfWidths(&w, 2, 1);
  // Seven loaded scans are just enough for scans -1 to 1 to have a complete window of five.
  w.firstValid = -3;
  w.lastValid = 3;
  const size_t R = static_cast<size_t>(w.ringSize);
  std::vector<mwCalCntSlot> warm(R), cold(R);
  std::vector<mwStateSlot> state(R);
  std::vector<double> weights(5, 0.0);   // zero-filled as allocated
  for (int32_t s = -3; s <= 3; ++s)
    for (int c = 0; c < mw_amsu.nch; ++c) {
      // A linear series is unchanged by symmetric weights over a full window, so scan s must give
      // back 100 + s. A shifted or lopsided window would show at once.
      warm[static_cast<size_t>(mwSlotOf(w, s))].ch[c].avg = 100.0 + s;
      cold[static_cast<size_t>(mwSlotOf(w, s))].ch[c].avg = 10.0;
    }
  // A1-2 out of process on scan 1, A2 on scan -2.
  state[static_cast<size_t>(mwSlotOf(w, 1))].dev[1].notInProcess = 1;
  state[static_cast<size_t>(mwSlotOf(w, -2))].dev[2].notInProcess = 1;
  const struct {
    int32_t s;
    // A gap is reported when a scan next to this one, before or after, was out of process. Scan 1
    // itself is out for A1-2, but its neighbours 0 and 2 are not, so it has no gap. Scan -2 is two
    // away from scan 0 and does not count there.
    int gaps[3];
  } cases[] = {{-1, {0, 0, 1}}, {0, {0, 1, 0}}, {1, {0, 0, 0}}};
  auto anc = wide_limits();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    mwTrackQA qa{};
    // The weights start at zero and are filled through this call, which is why they are compared
    // only after the loop.
    ASSERT_EQ(smoothCalCounts(w, anc->calCntLim, weights.data(), warm.data(), cold.data(), &qa, state.data(), c.s), 0);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(qa.dev[d].dataGap, c.gaps[d]) << d;
    EXPECT_NEAR(warm[static_cast<size_t>(mwSlotOf(w, c.s))].ch[14].smoothed, 100.0 + c.s, 1e-9);
    EXPECT_NEAR(cold[static_cast<size_t>(mwSlotOf(w, c.s))].ch[0].smoothed, 10.0, 1e-12);
  }
  const double expected[] = {1.0 / 3.0, 2.0 / 3.0, 1.0, 2.0 / 3.0, 1.0 / 3.0};
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(weights[static_cast<size_t>(k)], expected[k], 1e-15);
}

}  // namespace
