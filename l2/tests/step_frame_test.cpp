// The frame of the final retrieval's steps: channel screening and its 0.85 rule, the
// perturbation shape and the liquid-water perturbation of the noise model, the noise
// covariance with its cloud-clearing term, the convergence test, QA-support labels and the
// emissivity cap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "l2_blocks.h"
#include "l2_kernels.h"
#include "science.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "zorb_deriv.h"
#include "zorb_ret_control.h"
#include "zorb_steps.h"

namespace {

constexpr float FILL = -9999.0f;

// A grid spaced in ln p from 0.05 to 1100 hPa, as the retrieval grid is.
void log_grid() {
  for (int k = 1; k <= 100; ++k)
    l2h_ret.plev[k - 1] = static_cast<float>(0.05 * std::pow(1100.0 / 0.05, (k - 1) / 99.0));
}

struct records {
  vesk_l1b_footprint cc{};
  amsu_l1b_footprint amsu{};
  hsb_l1b_footprint hsb{};
  records() {
    for (float& r : cc.radiances) r = 50.0f;
    for (float& t : amsu.brightness_temp) t = 230.0f;
    for (float& t : hsb.brightness_temp) t = 260.0f;
  }
};

}  // namespace

TEST(StepFrame, ScreeningKeepsGoodChannelsInListOrderAndAppliesTheRule) {
  freqs.nchan_ir = NUM_VESK_CHANNELS;
  std::fill(std::begin(freqs.chan_bad), std::end(freqs.chan_bad), 0);
  records r;
  r.amsu.brightness_temp[3] = FILL;        // AMSU-A 4
  r.hsb.brightness_temp[1] = FILL;         // HSB 2 (combined 17)
  r.cc.radiances[99] = FILL;               // infrared 100 (combined 120)
  freqs.chan_bad[199] = 1;                 // infrared 200 (combined 220)
  // A fill value within the tolerance counts as fill; one beyond it does not.
  r.cc.radiances[299] = FILL * (1.0f + 5e-7f);
  r.cc.radiances[300] = FILL * (1.0f + 5e-5f);
  struct row {
    const char* what;
    std::vector<int32_t> list;
    bool hsb;
    std::vector<int32_t> kept;
    int32_t rcode;
  };
  const std::vector<row> rows = {
      {"all good", {5, 3, 16, 40, 21}, true, {5, 3, 16, 40, 21}, 0},
      {"fill and bad channels drop", {4, 5, 17, 18, 120, 121, 220}, true, {5, 18, 121}, 1},
      {"HSB never in the microwave step", {1, 2, 16, 18, 3}, false, {1, 2, 3}, 1},
      {"near-fill within the tolerance", {320, 321, 322}, true, {321, 322}, 1},
      // 17 of 20 is exactly 0.85: kept; 16 of 20 fails.
      {"17 of 20", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 21, 22, 120, 220, 17}, true,
       {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 21, 22}, 1},
      {"17 of 20 kept", {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 21, 22, 23, 120, 220, 17}, true,
       {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 21, 22, 23}, 0},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> kept(STEP_CHANNELS, -1);
    int32_t rcode = 0;
    const int32_t n = step_screen(c.list.data(), static_cast<int32_t>(c.list.size()), r.cc, r.amsu, r.hsb, c.hsb,
                                  kept.data(), rcode);
    kept.resize(n);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(rcode, c.rcode);
  }
  // A nonzero rcode is never cleared; a shorter count screens only the head of the list.
  const std::vector<int32_t> list = {21, 22, 120, 220};
  std::vector<int32_t> kept(STEP_CHANNELS);
  int32_t rcode = 2;
  EXPECT_EQ(step_screen(list.data(), 2, r.cc, r.amsu, r.hsb, true, kept.data(), rcode), 2);
  EXPECT_EQ(rcode, 2);
}

TEST(StepFrame, PerturbationShapeAlternatesFromTheTopSlabDown) {
  test_pcf pcf;
  pcf.install();
  log_grid();
  // Nine pointers (the list ends at the surface level), eight slabs: from slab 8 (bottom)
  // up +2 +2 +2 0 -2 -2 -2 0.
  const std::vector<int32_t> lev = {10, 30, 45, 55, 65, 72, 80, 88, 100};
  std::vector<float> w(100, 7.0f);
  ASSERT_TRUE(step_perturbation_shape(static_cast<int32_t>(lev.size()), lev.data(), 100, w.data()));
  // Hinge values: the mean of the neighbouring slabs (the end slabs halved), clamped.
  const std::vector<std::pair<int, float>> hinges = {{100, 1.0f}, {88, 1.0f}, {80, 1.0f}, {72, 1.0f}, {65, -1.0f},
                                                     {55, -1.0f}, {45, -1.0f}, {30, -1.0f}, {10, 0.0f}, {3, 0.0f}};
  for (const auto& [level, value] : hinges) EXPECT_FLOAT_EQ(w[level - 1], value) << "level " << level;
  // Between pointers 65 (-1) and 72 (+1) the shape crosses zero.
  EXPECT_GT(w[69], -1.0f);
  EXPECT_LT(w[66], 1.0f);
  for (float v : w) {
    EXPECT_GE(v, -1.0f);
    EXPECT_LE(v, 1.0f);
  }
  // Too few pointers: false and a zero shape.
  const std::vector<int32_t> one = {40};
  EXPECT_FALSE(step_perturbation_shape(1, one.data(), 100, w.data()));
  for (float v : w) EXPECT_EQ(v, 0.0f);
}

TEST(StepFrame, LiquidPerturbationAddsCloudToNearlyClearMoistLayersUpToTheCap) {
  log_grid();
  auto state = std::make_unique<level2_data>();
  auto err = std::make_unique<level2_data>();
  level2_data& s = *state;
  s.nSurfSup = 100;
  s.PSurfStd = 1100.0f;
  for (int k = 1; k <= 100; ++k) {
    s.TAirSup[k - 1] = k > 60 ? 280.0f : 220.0f;
    s.lwCDSup[k - 1] = 0.0f;
    err->lwCDSup[k - 1] = 0.5f;
  }
  // Saturated columns of the layers, for relative humidities of 0.9 (layer 80) and 0.3 (90).
  auto saturated = [](int k) {
    float wsat = 0, wcol = 0;
    watsat(280.0f, l2h_ret.plev[k - 1], l2h_ret.plev[k - 1] - l2h_ret.plev[k - 2], wsat, wcol);
    return wcol;
  };
  s.H2OCDSup[79] = 0.9f * saturated(80);
  s.H2OCDSup[89] = 0.3f * saturated(90);
  s.H2OCDSup[29] = 1e18f;   // a cold layer: no liquid
  std::vector<float> lw(100);
  for (bool nonneg : {false, true}) {
    step_liquid_profile(s, *err, nonneg, lw.data());
    // Layer 80: a = 0.8 x 0.05 x the water, unless the cap scales it.
    const double a80 = 0.8 * 0.05 * s.H2OCDSup[79];
    const double added = a80 * 2.9914937e-23;
    const double expect80 = added > 0.02 ? a80 * 0.02 / added : a80;
    EXPECT_NEAR(lw[79], expect80, 1e-5 * expect80);
    EXPECT_EQ(lw[89], 0.0f);   // (2 x 0.3 - 1) < 0: no liquid added to a zero profile
    EXPECT_EQ(lw[29], 0.0f);
  }
  // The cap: a very moist layer is limited to 0.02 of added liquid in total.
  s.H2OCDSup[79] = 0.99f * saturated(80) * 1e3f;
  step_liquid_profile(s, *err, false, lw.data());
  double total = 0.0;
  for (int k = 1; k <= 100; ++k) total += lw[k - 1];
  EXPECT_NEAR(total * 2.9914937e-23, 0.02, 1e-6);
  // A cloudy scene is not nearly clear: each layer's liquid grows by its error only.
  for (int k = 1; k <= 100; ++k) s.lwCDSup[k - 1] = 1e19f;
  s.H2OCDSup[79] = 0.9f * saturated(80);
  err->lwCDSup[79] = 1e-4f;
  step_liquid_profile(s, *err, false, lw.data());
  EXPECT_FLOAT_EQ(lw[79], 1e19f * (1.0f + 1e-4f));
  EXPECT_FLOAT_EQ(lw[10], 1.5e19f);
}

TEST(StepFrame, CovarianceCarriesEffectsCorrelationsAndTheCloudClearingTerm) {
  freqs.nchan_ir = NUM_VESK_CHANNELS;
  auto rp = std::make_unique<ret_parm>();
  // Channels: AMSU-A 5, infrared 10 and infrared 12.
  const std::vector<int32_t> chan = {5, 30, 32};
  rp->etaproj[0][9] = 0.5f;
  rp->etaproj[0][11] = -0.25f;
  rp->etaproj[1][9] = 2.0f;
  rp->etaproj[1][11] = 1.0f;
  rp->etavar[0] = 4.0;
  rp->etavar[1] = 0.5;
  step_noise nz{};
  nz.neff = 2;
  const float var[3] = {0.04f, 0.09f, 0.16f}, e0[3] = {0.3f, -0.2f, 0.1f}, e1[3] = {0.5f, 0.4f, -0.6f};
  const float model[3] = {0.2f, 0.3f, 0.4f}, fac[3] = {1.0f, 2.0f, 3.0f};
  for (int l = 0; l < 3; ++l) {
    nz.var[l] = var[l];
    nz.eff[0][l] = e0[l];
    nz.eff[1][l] = e1[l];
    nz.model[l] = model[l];
    nz.fac[l] = fac[l];
  }
  nz.corr[0] = 1.0f;   // effect 1 enters the diagonal only
  std::vector<float> ci(STEP_CHANNELS * STEP_CHANNELS, -5.0f), cw(STEP_CHANNELS * STEP_CHANNELS, -5.0f);
  auto at = [](std::vector<float>& a, int k, int j) -> float& { return a[(k - 1) + (j - 1) * STEP_CHANNELS]; };
  struct row {
    bool cloud;
    int32_t numfov;
  };
  for (const row& c : {row{false, 9}, row{true, 1}, row{true, 2}}) {
    SCOPED_TRACE(std::to_string(c.cloud) + " " + std::to_string(c.numfov));
    nz.cloud_term = c.cloud;
    const int32_t n = 3;
    EXPECT_EQ(step_covariance(n, chan.data(), nz, *rp, c.numfov, ci.data(), cw.data()), 0);
    for (int l = 1; l <= 3; ++l)
      EXPECT_NEAR(at(ci, l, l), var[l - 1] + e0[l - 1] * e0[l - 1] + e1[l - 1] * e1[l - 1] + 0.01 +
                                    model[l - 1] * model[l - 1], 1e-6);
    double cloud = 0.0;
    if (c.cloud)
      for (int i = 0; i < c.numfov; ++i) cloud += rp->etaproj[i][9] * rp->etaproj[i][11] * rp->etavar[i] * 2.0 * 3.0;
    EXPECT_NEAR(at(ci, 2, 1), e0[1] * e0[0], 1e-7);   // a microwave channel: no cloud term
    EXPECT_NEAR(at(ci, 3, 1), e0[2] * e0[0], 1e-7);
    EXPECT_NEAR(at(ci, 3, 2), e0[2] * e0[1] + cloud, 1e-6);
    EXPECT_EQ(at(ci, 2, 3), at(ci, 3, 2));
    // chwgt is the inverse.
    for (int k = 1; k <= 3; ++k)
      for (int j = 1; j <= 3; ++j) {
        double s = 0.0;
        for (int m = 1; m <= 3; ++m) s += static_cast<double>(at(ci, k, m)) * at(cw, m, j);
        EXPECT_NEAR(s, k == j ? 1.0 : 0.0, 1e-5) << k << " " << j;
      }
    EXPECT_EQ(at(ci, 4, 4), -5.0f);   // nothing beyond the kept channels
  }
}

TEST(StepFrame, VarianceAndModelErrorPerInstrument) {
  zorb_ret_control_reset();
  auto rp = std::make_unique<ret_parm>();
  freqs.nedt[freqs_amsu_index(6)] = 0.3f;
  freqs.nedt[freqs_hsb_index(2)] = 1.2f;
  freqs.noise[freqs_ir_index(40)] = 0.02f;
  rp->hsb_sdev[1] = 0.5;
  rp->ampl_chan[39] = 1.5f;
  rp->clrvar[39] = 0.001f;
  zorb_ret_control.mdlerr_amsu[5] = 0.25f;
  zorb_ret_control.mdlerr_hsb[1] = 0.75f;
  zorb_ret_control.mdlerr_ir[39] = 0.125f;
  const float one = 1.0f, fac = 40.0f;
  EXPECT_NEAR(step_variance(6, *rp, one), 0.09f, 1e-7);
  EXPECT_NEAR(step_variance(17, *rp, one), 0.16f + 0.25f, 1e-6);
  EXPECT_NEAR(step_variance(60, *rp, fac), (0.03f * 0.03f + 0.001f) * 1600.0f, 1e-5);
  EXPECT_EQ(step_model_error(6), 0.25f);
  EXPECT_EQ(step_model_error(17), 0.75f);
  EXPECT_EQ(step_model_error(60), 0.125f);
}

TEST(StepFrame, ConvergenceTestDivergesConvergesOrGoesOn) {
  test_pcf pcf;
  pcf.install();
  struct row {
    float cnorm, cnoise, cnormold;
    step_test result;
    float cnorm_after;
  };
  const std::vector<row> rows = {
      {0.8f, 1.0f, 1.0f, step_test::diverged, 1.0f},    // above 0.75 of the last
      {0.75f, 1.0f, 1.0f, step_test::go_on, 0.75f},     // at 0.75: not diverged
      {0.05f, 1.0f, 1.0f, step_test::converged, 0.05f},
      {0.1f, 1.0f, 1.0f, step_test::converged, 0.1f},   // at 0.1 of the noise
      {0.5f, 4.0f, 9999.99f, step_test::go_on, 0.5f},
  };
  for (const row& c : rows) {
    ret_conv cnv{c.cnorm, c.cnoise, c.cnormold};
    EXPECT_EQ(step_convergence(cnv, 3, "rettmpc()", "Temperature retrieval"), c.result) << c.cnorm;
    EXPECT_EQ(cnv.cnorm, c.cnorm_after);
  }
  // The messages only from print level 2.
  EXPECT_EQ(logged(pcf, STEP_DIVERGED), 0);
  control.print_level[0] = 2;
  ret_conv d{0.9f, 1.0f, 1.0f}, c{0.01f, 1.0f, 1.0f};
  step_convergence(d, 4, "rettmpc()", "Temperature retrieval");
  step_convergence(c, 5, "retsurfc()", "Surface retrieval");
  control.print_level[0] = 0;
  EXPECT_EQ(logged(pcf, STEP_DIVERGED, "Temperature retrieval"), 1);
  EXPECT_EQ(logged(pcf, STEP_CONVERGED, "Surface retrieval"), 1);
}

namespace {

struct qa_call {
  int32_t type, size;
  std::string label;
};
std::vector<qa_call> qa_calls;
void record_qa(const int32_t& type, const char* label, const int32_t& size, const void*) {
  qa_calls.push_back({type, size, std::string(label, STEP_LABEL)});
}

}  // namespace

TEST(StepFrame, QaLabelsAreByteExactAndWrittenOnlyWhenAsked) {
  struct row {
    int32_t ss, fov, iter;
    const char* desc;
    const char* file;
    int32_t line;
    const char* text;
  };
  const std::vector<row> rows = {
      {7, 12, 3, "Current_Retrieval", "rettmpc", 1128,
       "ScanSet=007,Footprint=012,Iteration=03,Desc=Current_Retrieval,File=rettmpc,Line=1128"},
      {45, 30, 10, "Current_Ret_Parm", "retsurfc", 1348,
       "ScanSet=045,Footprint=030,Iteration=10,Desc=Current_Ret_Parm,File=retsurfc,Line=1348"},
      {135, 1, 1, "Current_Error_Estimate", "rettmpc", 1149,
       "ScanSet=135,Footprint=001,Iteration=01,Desc=Current_Error_Estimate,File=rettmpc,Line=1149"},
  };
  for (const row& c : rows) {
    char label[STEP_LABEL];
    std::memset(label, 'x', sizeof label);
    step_qa_label(label, c.ss, c.fov, c.iter, c.desc, c.file, c.line);
    std::string want(c.text);
    want += '\0';
    want.resize(STEP_LABEL, ' ');
    EXPECT_EQ(std::string(label, STEP_LABEL), want);
  }
  auto rec = std::make_unique<level2_data>();
  auto rp = std::make_unique<ret_parm>();
  qa_calls.clear();
  step_qa_support = record_qa;
  scan_set = 7;
  sizeof_ret_parm = static_cast<int32_t>(sizeof(ret_parm));
  qa_support_output = 0;
  step_qa_state(12, 3, "Current_Retrieval", "rettmpc", 1128, *rec);
  EXPECT_TRUE(qa_calls.empty());
  qa_support_output = 1;
  step_qa_state(12, 3, "Current_Retrieval", "rettmpc", 1128, *rec);
  step_qa_parm(12, 3, "Current_Ret_Parm", "rettmpc", 1133, *rp);
  qa_support_output = 0;
  step_qa_support = nullptr;
  ASSERT_EQ(qa_calls.size(), 2u);
  EXPECT_EQ(qa_calls[0].type, 4);
  EXPECT_EQ(qa_calls[0].size, 17488);
  EXPECT_EQ(qa_calls[0].label.substr(0, 85),
            std::string("ScanSet=007,Footprint=012,Iteration=03,Desc=Current_Retrieval,File=rettmpc,Line=1128") + '\0');
  EXPECT_EQ(qa_calls[1].type, 5);
  EXPECT_EQ(qa_calls[1].size, 302152);
}

TEST(StepFrame, EmissivityCapUsesTheFirstGuessAtTheRetrievalHinge) {
  zorb_ret_control_reset();
  auto rp = std::make_unique<ret_parm>();
  // First guess on 42 hinges from 650 to 2700 cm-1; retrieval hinges elsewhere.
  rp->nhinge_emis = 42;
  for (int h = 0; h < 42; ++h) {
    rp->freq_fg[h] = 650.0f + 50.0f * h;
    rp->emis_fg[h] = 0.95f + 0.001f * h;
    rp->rho_fg[h] = 1.0f - rp->emis_fg[h];
  }
  zorb_ret_control.numemret = 3;
  zorb_ret_control.freqemret[0] = 675.0f;
  zorb_ret_control.freqemret[1] = 1010.0f;
  zorb_ret_control.freqemret[2] = 2410.0f;
  rp->emiscorr[0] = 0.2f;    // above 1 with the first guess: capped
  rp->emiscorr[1] = 0.01f;   // below 1: kept
  rp->emiscorr[2] = 0.3f;    // not a function's hinge: kept
  const std::vector<int32_t> hidx = {1, 2};
  step_emis_cap(*rp, 2, hidx.data(), 0.9f, 290.0f, 3);
  // The first guess at 675, linear in 10000/nu between 650 (0.95) and 700 (0.951).
  const double x = (1e4 / 650 - 1e4 / 675) / (1e4 / 650 - 1e4 / 700);
  EXPECT_NEAR(rp->emiscorr[0], 1.0 - (0.95 + 0.001 * x), 2e-6);
  EXPECT_EQ(rp->emiscorr[1], 0.01f);
  EXPECT_EQ(rp->emiscorr[2], 0.3f);
}
