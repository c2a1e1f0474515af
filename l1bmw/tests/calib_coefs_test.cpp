// Calibration temperatures, coefficients and antenna temperatures: the receiver-temperature
// interpolation, warm-load and cold-space brightness temperatures, the quadratic calibration
// and the errors of its coefficients (against a finite-difference Jacobian), the antenna
// temperatures with the fallback to the last valid coefficients, and their errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "mw_calib.h"
#include "mw_instrument.h"
#include "mw_steps.h"
#include "pge.h"
#include "radiation.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

// Feeds each calibration step hand-built slots and compares the results with formulas worked out
// in the test itself. The interpolated bias goes into the warm-load temperature; this, the
// cold-space temperature and the nonlinearity give the coefficients, which turn scene counts into
// temperatures. The steps that apply coefficients and estimate errors also remember the last valid
// input between calls, so the order of calls inside their tests matters and the fixture clears
// that memory. FILL marks a value that could not be computed and is compared exactly.
constexpr double FILL = -9999.0;

class Calib : public testing::Test {
 protected:
  void SetUp() override {
    // The instrument is a global, and one test below leaves HSB selected, so AMSU-A has to be
    // chosen again before each test.
    mwSetInstrument(&mw_amsu);
    // Without this reset, coefficients or warm temperatures kept from an earlier test would
    // satisfy the cases that expect nothing valid yet.
    resetCalibState();
  }
};

TEST(ColdSpace, BrightnessTemperatureAtTwoPointSevenThreeKelvin) {
  const struct {
    // The expected values are the Planck term plus half a photon, both in kelvin. At 183.31 GHz h
    // nu / k is about 8.80 K, so 8.80 / (exp(8.80 / 2.73) - 1) = 0.37 and 8.80 / 2 = 4.40 add up
    // to 4.76.
    double ghz, tc0;
  } cases[] = {{183.31, 4.764}, {150.0, 4.154}, {89.0, 3.265}, {50.3, 2.906}};
  // (The values as quoted, to about a thousandth: 4.1546 at 150 GHz, 2.9056 at 50.3 GHz.)
  for (const auto& c : cases)
    EXPECT_NEAR(coldSpaceBrightnessTemp(c.ghz / GHZ_PER_WAVENUMBER_1969, 2.73), c.tc0, 1e-3) << c.ghz << " GHz";
  // Far below the frequency where it matters, the Rayleigh-Jeans equivalent is the temperature.
  EXPECT_NEAR(coldSpaceBrightnessTemp(1e-4, 2.73), 2.73, 1e-6);
}

TEST(Coefficients, CalibrationPassesThroughBothTargetsForAnyNonlinearity) {
  const struct {
    // u is the nonlinearity, cw and cc are the warm and cold counts, tw and tc the target
    // temperatures. The value 0.3 bends the curve by thousands of kelvin, which makes the
    // cancellation at the targets a hard test of rounding.
    double u, cw, cc, tw, tc;
  } cases[] = {
      {0.0, 20000.0, 12000.0, 290.0, 3.0},  {1.5e-5, 20000.0, 12000.0, 290.0, 3.0},
      {-2e-5, 14321.25, 9876.5, 301.7, 4.7}, {0.3, 20000.0, 12000.0, 290.0, 3.0},
      {2e-5, 9000.0, 15000.0, 290.0, 3.0},   // a falling count scale
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "u " << c.u << " Cw " << c.cw << " Cc " << c.cc);
    mwCalCoef k{};
    mwChTrackQA qa{};
    ASSERT_EQ(calCoefs(c.u, c.cw, c.cc, c.tw, c.tc, 0.3, 0.3, 0.1, 0.05, &k, &qa), 0);
    ASSERT_EQ(k.failed, 0);
    EXPECT_EQ(qa.coefsComputed, 1);
    auto ta = [&](double C) { return k.a0 + k.a1 * C + k.a2 * C * C; };
    EXPECT_NEAR(ta(c.cw), c.tw, 1e-9 * c.tw);
    EXPECT_NEAR(ta(c.cc), c.tc, 1e-9 * c.tw);
    // G is the gain in counts per kelvin: 8000 / 287 = 27.9 in the first case. It is negative for
    // the falling count scale, but a2 depends on its square and so keeps the sign of u.
    const double G = (c.cw - c.cc) / (c.tw - c.tc);
    EXPECT_NEAR(k.a2, c.u / (G * G), 1e-18);
    // Without nonlinearity the curve must reduce to the straight line through both targets, with
    // a2 exactly zero and not merely small.
    if (c.u == 0.0) {
      EXPECT_EQ(k.a2, 0.0);
      EXPECT_NEAR(k.a1, 1.0 / G, 1e-15);
      EXPECT_NEAR(k.a0, c.tw - c.cw / G, 1e-9);
    }
    // The bend halfway between the targets is u (Tw - Tc)^2 / 4.
    EXPECT_NEAR(ta(0.5 * (c.cw + c.cc)), 0.5 * (c.tw + c.tc) - c.u * (c.tw - c.tc) * (c.tw - c.tc) / 4.0, 1e-8 * c.tw);
  }
}

TEST(Coefficients, DegenerateTargetsFailAndFillNoiseLeavesNoErrors) {
  // The same k and qa go through all three calls, so each call has to overwrite what the one
  // before it left. The last call in particular must clear the failed flag set by the second.
  mwCalCoef k{};
  mwChTrackQA qa{};
  calCoefs(1e-5, 20000.0, 12000.0, 290.0, 290.0, 0.3, 0.3, 0.1, 0.0, &k, &qa);   // F = 0
  EXPECT_EQ(k.failed, 1);
  EXPECT_EQ(k.a0, FILL);
  EXPECT_EQ(k.a2Err, FILL);
  EXPECT_EQ(qa.coefsComputed, 0);
  calCoefs(1e-5, 15000.0, 15000.0, 290.0, 3.0, 0.3, 0.3, 0.1, 0.0, &k, &qa);   // G = 0
  EXPECT_EQ(k.failed, 1);
  EXPECT_EQ(k.a1, FILL);
  EXPECT_EQ(qa.coefsComputed, 0);
  // A missing noise value costs only the error estimates. The coefficients do not depend on it, so
  // they stay valid and usable.
  calCoefs(1e-5, 20000.0, 12000.0, 290.0, 3.0, FILL, 0.3, 0.1, 0.0, &k, &qa);   // one noise missing
  EXPECT_EQ(k.failed, 0);
  EXPECT_EQ(qa.coefsComputed, 1);
  EXPECT_NE(k.a0, FILL);
  EXPECT_EQ(k.a0Err, FILL);
  EXPECT_EQ(k.a1Err, FILL);
  EXPECT_EQ(k.a2Err, FILL);
}

// The coefficient errors are first-order propagation of the input errors: each equals
// sqrt(sum over the inputs of (d coefficient / d input x error)^2), the derivatives taken here
// by central differences of the calibration itself.
TEST(Coefficients, ErrorsAgreeWithAFiniteDifferenceJacobian) {
  const struct {
    double u, in[4], sig[4];   // inputs Cw, Cc, Tw, Tc and their errors
  } cases[] = {
      {1.5e-5, {20000.0, 12000.0, 290.0, 3.0}, {0.4, 0.3, 0.1, 0.05}},
      {-1e-5, {14321.25, 9876.5, 301.7, 4.7}, {1.2, 0.8, 0.2, 0.0}},
      {0.0, {20000.0, 12000.0, 290.0, 3.0}, {0.4, 0.3, 0.1, 0.05}},
      {2.5e-5, {9000.0, 15000.0, 285.0, 2.9}, {0.0, 2.0, 0.0, 0.3}},
      {0.3, {20000.0, 12000.0, 290.0, 3.0}, {0.4, 0.3, 0.1, 0.05}},
  };
  // The input errors are passed as zero because they do not enter the coefficients, only the error
  // members, which this helper ignores.
  auto coefs = [](double u, const double x[4]) {
    mwCalCoef k{};
    mwChTrackQA qa{};
    calCoefs(u, x[0], x[1], x[2], x[3], 0.0, 0.0, 0.0, 0.0, &k, &qa);
    return std::vector<double>{k.a0, k.a1, k.a2};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "u " << c.u);
    mwCalCoef k{};
    mwChTrackQA qa{};
    calCoefs(c.u, c.in[0], c.in[1], c.in[2], c.in[3], c.sig[0], c.sig[1], c.sig[2], c.sig[3], &k, &qa);
    double var[3] = {};
    for (int i = 0; i < 4; ++i) {
      // The step scales with the input, 2 counts for 20000 but 3e-4 K for a target at 3 K, with
      // 1e-4 as its floor. This keeps the difference well above rounding noise and still small
      // against the input.
      const double h = 1e-4 * std::max(1.0, std::fabs(c.in[i]));
      double up[4], dn[4];
      std::memcpy(up, c.in, sizeof up);
      std::memcpy(dn, c.in, sizeof dn);
      up[i] += h;
      dn[i] -= h;
      const std::vector<double> a = coefs(c.u, up), b = coefs(c.u, dn);
      for (int j = 0; j < 3; ++j) {
        // The derivative is multiplied by the input's error at once, so var sums the squared
        // contributions of independent inputs. An input with zero error adds nothing. u is held
        // fixed, as its own uncertainty is not part of these errors.
        const double d = (a[static_cast<size_t>(j)] - b[static_cast<size_t>(j)]) / (2.0 * h) * c.sig[i];
        var[j] += d * d;
      }
    }
    const double errs[3] = {k.a0Err, k.a1Err, k.a2Err};
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(j);
      // For u = 0 the coefficient a2 is zero whatever the targets are, so its variance is exactly
      // 0 and the tiny second term keeps the tolerance positive.
      EXPECT_NEAR(errs[j], std::sqrt(var[j]), 1e-6 * std::sqrt(var[j]) + 1e-300);
    }
  }
}

// Ancillary tables of the receiver-temperature interpolation: reference temperatures 285,
// 295, 310 K (primary PRT), 286, 296, 311 K (backup), second-oscillator set 5 K higher.
std::unique_ptr<mwAncData> interp_tables() {
  auto a = std::make_unique<mwAncData>();
  std::memset(a.get(), 0, sizeof *a);
  for (int d = 0; d < MW_MAX_DEV; ++d)
    for (int s = 0; s < 2; ++s)
      for (int p = 0; p < 2; ++p) {
        const double base[3] = {285.0, 295.0, 310.0};
        // The indices are device, oscillator set, PRT (0 primary, 1 backup) and table point. The
        // first point of the backup PRT in the second set is 285 + 1 + 5 = 291 K, so picking the
        // wrong table shifts the result.
        for (int k = 0; k < 3; ++k) a->recInterp.refTVal[d][s][p][k] = base[k] + p + 5.0 * s;
      }
  for (int c = 0; c < MW_MAX_CH; ++c)
    for (int s = 0; s < 2; ++s) {
      const double bias[3] = {0.1, 0.2, 0.5}, nl[3] = {1e-5, 2e-5, 5e-5};
      for (int k = 0; k < 3; ++k) {
        // The second set is offset far more than the steps between points, which makes a channel
        // that reads the wrong set stand out at once.
        a->recInterp.warmTBiasVal[c][s][k] = bias[k] + s;
        a->recInterp.nlCoefVal[c][s][k] = nl[k] + 1e-3 * s;
      }
    }
  return a;
}

TEST_F(Calib, ReceiverTemperatureInterpolation) {
  auto anc = interp_tables();
  const struct {
    const char* what;
    double trec;
    int backup, pl2, failed;
    int ch;                 // 0-based AMSU-A channel
    // Expected values follow two straight segments, whose outer ends are extended. At 305 K the
    // upper segment gives 0.2 + 0.3 x 10 / 15 = 0.4; at 275 K the lower one gives 0.1 - 0.1 = 0.
    // On the second set 300 K is the middle point, hence 1.2.
    double bias, u;
  } cases[] = {
      {"at T0", 285.0, 0, 0, 0, 0, 0.1, 1e-5},
      {"halfway up the lower segment", 290.0, 0, 0, 0, 0, 0.15, 1.5e-5},
      {"exactly at T1: lower segment", 295.0, 0, 0, 0, 0, 0.2, 2e-5},
      {"upper segment", 305.0, 0, 0, 0, 0, 0.4, 4e-5},
      {"below T0 extrapolates", 275.0, 0, 0, 0, 0, 0.0, 0.0},
      {"above T2 extrapolates", 325.0, 0, 0, 0, 0, 0.8, 8e-5},
      {"backup reference temperatures", 296.0, 1, 0, 0, 0, 0.2, 2e-5},
      {"second oscillator on channel 9", 300.0, 0, 1, 0, 8, 1.2, 1.02e-3},
      {"second oscillator does not touch channel 15", 295.0, 0, 1, 0, 14, 0.2, 2e-5},
      {"no receiver temperature", FILL, 0, 0, 1, 0, FILL, FILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mwEngSlot eng{};
    mwCalTempSlot t{};
    // All three devices get the same receiver temperature and flags, so a case can name any
    // channel without regard to the device that carries it.
    for (int d = 0; d < 3; ++d) eng.qual[d] = {c.trec, 290.0, c.backup, c.failed, 0};
    eng.dev[0].pl2Flag = c.pl2;   // A1-1 carries channels 6, 7, 9-15
    ASSERT_EQ(doRecTempInterps(anc->recInterp, &eng, &t), 0);
    const mwCalTemp& r = t.ch[c.ch];
    EXPECT_EQ(r.trec, c.trec);
    EXPECT_EQ(r.recFailed, c.failed);
    EXPECT_NEAR(r.warmBias, c.bias, 1e-12);
    // The absolute part of the tolerance is needed where the expected coefficient is 0, since
    // extrapolating down to it leaves a rounding residue.
    EXPECT_NEAR(r.nlCoef, c.u, 1e-17 + 1e-12 * std::fabs(c.u));
  }
}

TEST_F(Calib, WarmLoadBrightnessTemperature) {
  auto anc = std::make_unique<mwAncData>();
  std::memset(anc.get(), 0, sizeof *anc);
  for (int c = 0; c < MW_MAX_CH; ++c) {
    anc->bb.bbCorrCoef[c][0] = 0.05;
    anc->bb.bbCorrCoef[c][1] = 0.9995;
    anc->bb.emisVal[c] = 0.9998;
    anc->bb.emisErr[c] = 1e-4;
    anc->bb.bbTFixedErr[c] = 0.1;
  }
  mwEngSlot eng{};
  mwCalTempSlot t{};
  mwTrackQA qa{};
  eng.qual[0] = {295.0, 290.0, 0, 0, 0};
  eng.qual[1] = {295.0, FILL, 0, 0, 1};   // no warm-load temperature
  eng.qual[2] = {295.0, 290.0, 0, 0, 0};
  for (int c = 0; c < 15; ++c) t.ch[c].warmBias = 0.25;
  t.ch[0].recFailed = 1;                  // channel 1 (A2) lost its receiver temperature
  ASSERT_EQ(convertPRTtoBBTemp(anc->bb, &eng, &t, &qa), 0);
  // The bias is added to the PRT temperature first, then the linear correction and the emissivity
  // are applied: 290.25 K becomes 290.155 K and finally about 290.097 K.
  const double tw = 290.25, tbw = 0.9998 * (0.05 + 0.9995 * tw);
  for (int c = 0; c < 15; ++c) {
    SCOPED_TRACE(c);
    // Either missing input is enough to fail a channel. Channel 1 fails although its device has a
    // good warm-load temperature, because the bias depends on the receiver temperature; the
    // channels of device 1 fail for want of the warm-load temperature itself.
    const bool failed = c == 0 || mw_amsu.devOfCh[c] == 1;
    EXPECT_EQ(t.ch[c].tbwFailed, failed);
    EXPECT_EQ(t.ch[c].twFailed, failed);
    EXPECT_EQ(qa.ch[c].warmTempFailed, failed);
    if (failed) {
      EXPECT_EQ(t.ch[c].tbw, FILL);
      EXPECT_EQ(t.ch[c].tbwErr, FILL);
      EXPECT_EQ(t.ch[c].tw, FILL);
    } else {
      EXPECT_NEAR(t.ch[c].tw, tw, 1e-12);
      EXPECT_EQ(t.ch[c].twErr, 0.1);
      EXPECT_NEAR(t.ch[c].tbw, tbw, 1e-12);
      // The fixed error and the emissivity error add in quadrature. Dividing tbw by the emissivity
      // recovers the 290.155 K that the emissivity error multiplies, so the result is sqrt(0.1^2 +
      // 0.029^2), about 0.104 K.
      EXPECT_NEAR(t.ch[c].tbwErr, std::sqrt(0.01 + std::pow(1e-4 * tbw / 0.9998, 2)), 1e-14);
    }
  }
}

// Scene counts of every footprint: 12000 + 100 f; footprint 3 of channel 2 missing.
std::unique_ptr<mwSceneCntSlot> scene_counts() {
  auto s = std::make_unique<mwSceneCntSlot>();
  for (int c = 0; c < MW_MAX_CH; ++c)
    for (int f = 0; f < MW_MAX_FP; ++f) s->ch[c][f] = {static_cast<uint16_t>(12000 + 100 * f), 0};
  // The flagged count is a large number, not zero, so using it by mistake would give a
  // plausible-looking but wrong temperature instead of the fill value.
  s->ch[1][3] = {0xFFFE, 1};
  return s;
}

TEST_F(Calib, AntennaTemperaturesFallBackToTheLastValidCoefficients) {
  auto scene = scene_counts();
  mwStateSlot state{};
  state.ch[4].notInProcess = 1;
  // Scans in calibration order: no coefficients yet; valid; failed (reused); new valid.
  const struct {
    const char* what;
    bool failed;
    double a0, a1, a2;
    double used[3];          // coefficients expected in use (FILL: none)
  } scans[] = {
      {"nothing valid yet", true, 0, 0, 0, {FILL, FILL, FILL}},
      {"valid", false, -200.0, 0.02, 1e-8, {-200.0, 0.02, 1e-8}},
      {"failed: the last valid ones", true, 0, 0, 0, {-200.0, 0.02, 1e-8}},
      {"valid again", false, -210.0, 0.021, -1e-8, {-210.0, 0.021, -1e-8}},
  };
  for (const auto& s : scans) {
    SCOPED_TRACE(s.what);
    mwCalCoefSlot coef{};
    // Values and errors alternate in this initializer, with the failed flag last. Failed scans
    // carry fill coefficients, so any use of them instead of the remembered ones shows in the
    // temperatures.
    for (int c = 0; c < 15; ++c) coef.ch[c] = s.failed ? mwCalCoef{FILL, FILL, FILL, FILL, FILL, FILL, 1}
                                                      : mwCalCoef{s.a0, 0.1, s.a1, 1e-5, s.a2, 1e-10, 0};
    mwTempSlot ta{};
    mwTrackQA qa{};
    ASSERT_EQ(applyCalibCoefs(&coef, scene.get(), &state, &ta, &qa), 0);
    const bool none = s.used[0] == FILL;
    for (int c = 0; c < 15; ++c) {
      SCOPED_TRACE(c);
      EXPECT_EQ(qa.ch[c].noCoefForReuse, none);
      // Channel index 4 is out of process: it has coefficients to use, so noCoefForReuse stays
      // clear, yet it must not count as calibrated.
      EXPECT_EQ(qa.ch[c].calibrated, !none && c != 4);
      for (int f = 0; f < 30; ++f) {
        const double C = 12000 + 100 * f;
        const bool fill = none || c == 4 || (c == 1 && f == 3);
        EXPECT_EQ(ta.ch[c][f].failed, fill) << f;
        if (fill) {
          EXPECT_EQ(ta.ch[c][f].t, FILL) << f;
        } else {
          // With the valid set, footprint 10 has C = 13000 and gives -200 + 260 + 1.69 = 61.69 K.
          // The failed scan after it must give the same number.
          EXPECT_NEAR(ta.ch[c][f].t, s.used[0] + s.used[1] * C + s.used[2] * C * C, 1e-9) << f;
        }
      }
    }
  }
}

TEST_F(Calib, AScanWithNothingCalibratedIsLoggedAtPrintLevelTwo) {
  test_pcf pcf;
  pcf.install();
  auto scene = scene_counts();
  mwStateSlot state{};
  mwCalCoefSlot coef{};
  for (int c = 0; c < 15; ++c) coef.ch[c].failed = 1;
  // The log is counted once after both passes, so the single message expected shows that level 1
  // stays silent and level 2 reports.
  for (int level : {1, 2}) {
    print_Level1B = level;
    mwTempSlot ta{};
    mwTrackQA qa{};
    applyCalibCoefs(&coef, scene.get(), &state, &ta, &qa);
  }
  EXPECT_EQ(logged(pcf, MW_SCAN_NOT_CALIBRATED, "None of the 450 channel-footprint values"), 1);
  // HSB: 360 values.
  mwSetInstrument(&mw_hsb);
  // The print level is still 2 here. The total follows the selected instrument: 15 x 30 = 450
  // values before, 4 x 90 = 360 now.
  mwTempSlot ta{};
  mwTrackQA qa{};
  applyCalibCoefs(&coef, scene.get(), &state, &ta, &qa);
  EXPECT_EQ(logged(pcf, MW_SCAN_NOT_CALIBRATED, "None of the 360 channel-footprint values"), 1);
  // The fixture does not restore this global, so the test has to do it before later tests run.
  print_Level1B = 0;
  expect_clean_log(pcf);
}

TEST_F(Calib, AntennaTemperatureErrors) {
  auto anc = std::make_unique<mwAncData>();
  std::memset(anc.get(), 0, sizeof *anc);
  for (int c = 0; c < MW_MAX_CH; ++c)
    for (int p = 0; p < 4; ++p) {
      // Both tables vary with the cold calibration position, so reading the wrong position changes
      // the error. Position 2 gives 0.3 and 0.22, position 0 gives 0.1 and 0.2.
      anc->tErrNonLin.val[c][p] = 0.1 * (p + 1);
      anc->tErrSys.val[c][p] = 0.2 + 0.01 * p;
    }
  mwEngSlot eng{};
  eng.dev[0].coldCalPos = 2;   // A1-1
  const double tbw = 290.0, tc = 4.0, sw = 0.12, sc = 0.05;
  auto temps = [&](bool warm_failed) {
    mwCalTempSlot t{};
    for (int c = 0; c < 15; ++c) {
      t.ch[c].tbw = warm_failed ? FILL : tbw;
      t.ch[c].tbwErr = warm_failed ? FILL : sw;
      t.ch[c].tbwFailed = warm_failed;
      t.ch[c].tc = tc;
      t.ch[c].tcErr = sc;
    }
    return t;
  };
  auto scene = [&](double x) {
    mwTempSlot ta{};
    // x places the scene between the targets: 0 is the cold one, 1 the warm one, and 0.5 gives 4 +
    // 143 = 147 K.
    for (int c = 0; c < 15; ++c)
      for (int f = 0; f < 30; ++f) ta.ch[c][f] = {tc + x * (tbw - tc), 0.0, 0};
    ta.ch[5][7].failed = 1;
    return ta;
  };
  // Before any valid warm temperature there is no error.
  mwCalTempSlot t0 = temps(true);
  // This call has to come before any with a valid warm temperature, because afterwards the step
  // would have one to fall back on.
  mwTempSlot ta0 = scene(0.5);
  estimateCalAccuracy(*anc, &eng, &t0, &ta0);
  EXPECT_EQ(ta0.ch[5][0].err, FILL);
  // With valid ones: x = 0 (cold), 1 (warm), 0.5 (nonlinearity at its largest).
  for (double x : {0.0, 1.0, 0.5, 1.2}) {
    SCOPED_TRACE(x);
    mwCalTempSlot t = temps(false);
    mwTempSlot ta = scene(x);
    estimateCalAccuracy(*anc, &eng, &t, &ta);
    // The nonlinearity term vanishes at both targets and peaks at x = 0.5, where it equals the
    // full 0.3. Beyond the warm target, at x = 1.2, it turns negative (-0.288), which the square
    // in the sum makes harmless.
    const double nonlin = 4.0 * (x - x * x) * 0.3, sys = 0.22;   // position 2 (channel 6 on A1-1)
    EXPECT_NEAR(ta.ch[5][0].err, std::sqrt(std::pow(x * sw, 2) + std::pow((1 - x) * sc, 2) + nonlin * nonlin + sys * sys),
                1e-12);
    EXPECT_EQ(ta.ch[5][7].err, FILL);   // failed antenna temperature
    EXPECT_NEAR(ta.ch[0][0].err, std::sqrt(std::pow(x * sw, 2) + std::pow((1 - x) * sc, 2) +
                                           std::pow(4.0 * (x - x * x) * 0.1, 2) + 0.04),
                1e-12);   // channel 1 on A2, position 0
  }
  // A later scan whose warm temperature failed uses the last valid one.
  mwCalTempSlot tf = temps(true);
  // At x = 1 the cold and nonlinearity terms drop out, leaving the remembered warm error and the
  // systematic one: sqrt(0.12^2 + 0.22^2), about 0.25 K. The values come from the last pass of the
  // loop above.
  mwTempSlot taf = scene(1.0);
  estimateCalAccuracy(*anc, &eng, &tf, &taf);
  EXPECT_NEAR(taf.ch[5][0].err, std::sqrt(sw * sw + 0.22 * 0.22), 1e-12);
}

}  // namespace
