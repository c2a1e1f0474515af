// The surface step, the microwave step, btamsu and reschan (and the night, all-spots and
// singular-covariance edges of the temperature step) with a small forward model installed in
// place of the real one:
//   AMSU-A channel c   BT = 20 + c + sum_L A(c, L) T(L) + tau_s e Ts + kappa_c sum lwCDSup
//   infrared channel   R = tau_s e B(Ts) + (1 - tau_s) B(230 K) + rsun csza rho tausun
// with a fixed surface transmittance tau_s, the emissivities of emissrho (the microwave surface
// model of the footprint's microwave record: e Ts does not depend on Ts) and the step's own
// Jacobians of the surface, so that the surface and microwave steps see a model whose
// derivatives they compute themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "l2_blocks.h"
#include "l2_planck.h"
#include "l2_rad.h"
#include "science.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "zorb_deriv.h"
#include "zorb_ret_control.h"
#include "zorb_slab.h"
#include "zorb_steps.h"
#include "zorb_surface_steps.h"

namespace {

constexpr int32_t LEVELS = 100;
constexpr int32_t FOV = 12;
constexpr float TAUS = 0.4f;
constexpr float FILL = -9999.0f;
// Infrared channels of the model: 1..8.
const float IR_NU[8] = {760.0f, 850.0f, 900.0f, 1000.0f, 1230.0f, 2400.0f, 2500.0f, 2610.0f};
const float AMSU_GHZ[15] = {23.8f,  31.4f, 50.3f, 52.8f, 53.596f, 54.4f, 54.94f, 55.5f,
                            57.29f, 57.29f, 57.29f, 57.29f, 57.29f, 57.29f, 89.0f};

std::vector<double> weights;   // A(c, L)
float kappa = 0.0f;            // liquid response of the AMSU-A channels, K per 1e20 molecules/cm2
float jacobian_scale = 1.0f;

void make_weights() {
  weights.assign(15 * LEVELS, 0.0);
  for (int32_t c = 1; c <= 15; ++c) {
    const double centre = std::log(l2h_ret.plev[std::min(99, 5 + 6 * c) - 1]);
    double s = 0.0;
    for (int L = 1; L <= LEVELS; ++L) {
      const double x = (std::log(l2h_ret.plev[L - 1]) - centre) / 0.8;
      s += weights[(c - 1) * LEVELS + L - 1] = std::exp(-x * x);
    }
    for (int L = 1; L <= LEVELS; ++L) weights[(c - 1) * LEVELS + L - 1] *= (1.0 - TAUS) / s;
  }
}

float rsun_of(int32_t ich) { return IR_NU[ich - 1] > 2000.0f ? 0.02f : 0.0f; }

int32_t model_forward(const level2_data& s, const int32_t& n, const int32_t* chan, const vesk_l1b_footprint& cc,
                      const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb, const float&, const float&,
                      const int32_t&, const bool&, step_channels& w) {
  const int32_t N = s.nSurfSup;
  double lw = 0.0;
  for (int L = 1; L <= N; ++L) lw += s.lwCDSup[L - 1];
  for (int32_t l = 1; l <= n; ++l) {
    const int32_t c = chan[l - 1];
    std::fill(w.tau[l - 1], w.tau[l - 1] + LEVELS, TAUS);
    std::fill(w.taur[l - 1], w.taur[l - 1] + LEVELS, TAUS);
    std::fill(w.taus[l - 1], w.taus[l - 1] + LEVELS, 0.0f);
    w.tdown[l - 1] = 0.0f;
    if (c <= 20) {
      double bt = 20.0 + c + TAUS * w.e[l - 1] * s.TSurfStd + kappa * lw * 1e-20;
      if (c <= 15)
        for (int L = 1; L <= N; ++L) bt += weights[(c - 1) * LEVELS + L - 1] * s.TAirSup[L - 1];
      w.calc[l - 1] = w.bt[l - 1] = static_cast<float>(bt);
      w.fac[l - 1] = 1.0f;
      w.tausun[l - 1] = 0.0f;
    } else {
      const int32_t ich = c - 20;
      w.rdown[ich - 1] = 0.0f;
      w.rsun[ich - 1] = rsun_of(ich);
      w.tausun[l - 1] = 0.5f;
      const float rad = TAUS * w.e[l - 1] * planck_vesk(s.TSurfStd, ich) + (1.0f - TAUS) * planck_vesk(230.0f, ich) +
                        w.rsun[ich - 1] * s.csza * w.rho[l - 1] * w.tausun[l - 1];
      const float nu = IR_NU[ich - 1];
      w.calc[l - 1] = rad;
      w.bt[l - 1] = brtemp(nu, rad);
      w.fac[l - 1] = 1.0f / dbdt(nu, w.bt[l - 1]);
    }
    w.diffbt[l - 1] = step_residual(c, step_observed(c, cc, amsu, hsb), w.calc[l - 1], step_tuning(c, cc, amsu, hsb),
                                    w.fac[l - 1]);
  }
  meantemp(s.nSurfSup, l2h_ret.plev, s.PSurfStd, s.TAirSup, w.tlayer);
  return 0;
}

void model_tmpder(const int32_t& nch, const int32_t* chan, const int32_t& N, const int32_t& nptr, const int32_t* ptr,
                  const float* p, const float*, float* K, const float*, const float*, const float*,
                  const int32_t& halftop, const int32_t& halfbot, const float&, const float&, const float*,
                  const float*, const float&, const float*, const float*) {
  std::vector<float> a(SLAB_POINTERS, 0.0f), r(LEVELS, 0.0f);
  for (int32_t j = 1; j < nptr; ++j) {
    std::fill(a.begin(), a.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    a[j - 1] = 1.0f;
    slb2fin(a.data(), r.data(), ptr, nptr, p, halftop, halfbot);
    for (int32_t k = 1; k <= nch; ++k) {
      double s = 0.0;
      if (chan[k - 1] <= 15)
        for (int L = 1; L <= N; ++L) s += weights[(chan[k - 1] - 1) * LEVELS + L - 1] * r[L - 1];
      K[(k - 1) + (j - 1) * STEP_CHANNELS] = static_cast<float>(s) * jacobian_scale;
    }
  }
}

std::vector<std::string> qa_labels;
void record_qa(const int32_t&, const char* label, const int32_t&, const void*) { qa_labels.emplace_back(label); }

class SurfaceSteps : public ::testing::Test {
 protected:
  test_pcf pcf;
  std::unique_ptr<level2_data> in = std::make_unique<level2_data>(), out = std::make_unique<level2_data>(),
                               err = std::make_unique<level2_data>(), truth = std::make_unique<level2_data>();
  std::unique_ptr<ret_parm> rp = std::make_unique<ret_parm>(), rp_truth = std::make_unique<ret_parm>();
  std::unique_ptr<vesk_l1b_footprint> cc = std::make_unique<vesk_l1b_footprint>();
  amsu_l1b_footprint amsu{};
  hsb_l1b_footprint hsb{};
  std::unique_ptr<step_channels> w = std::make_unique<step_channels>();

  void SetUp() override {
    pcf.install();
    for (int k = 1; k <= LEVELS; ++k)
      l2h_ret.plev[k - 1] = static_cast<float>(0.05 * std::pow(1100.0 / 0.05, (k - 1) / 99.0));
    make_weights();
    kappa = 0.0f;
    jacobian_scale = 1.0f;
    zorb_ret_control_reset();
    zorb_ret_control_block& z = zorb_ret_control;
    for (int c = 1; c <= 15; ++c) {
      freqs.freq[freqs_amsu_index(c)] = AMSU_GHZ[c - 1];
      freqs.nedt[freqs_amsu_index(c)] = freqs.noise[freqs_amsu_index(c)] = 0.2f;
    }
    for (int c = 1; c <= 5; ++c) freqs.nedt[c - 1] = freqs.noise[c - 1] = 0.5f;
    for (int n = 1; n <= 8; ++n) {
      const float nu = IR_NU[n - 1];
      freqs.freq[freqs_ir_index(n)] = nu;
      freqs.c1nu3[n - 1] = static_cast<float>(1.191042e-5 * nu * nu * nu);
      freqs.c2nu[n - 1] = 1.4387752f * nu;
      freqs.noise[freqs_ir_index(n)] = 0.02f * planck_vesk(250.0f, n) / 100.0f;
      freqs.chan_bad[n - 1] = 0;
    }
    freqs.nchan_ir = NUM_VESK_CHANNELS;
    // The microwave surface model of the footprint: e = (5 (band - 3) + a 200 K) / Ts.
    level2_data& mw = l2d_mw[FOV - 1];
    mw.TSurfStd = 200.0f;
    for (int b = 0; b < 7; ++b) mw.sfcTbMWStd[b] = 5.0f * static_cast<float>(b);
    // Hinge points: a first guess on four, corrections on three emissivity and one
    // reflectivity retrieval hinge at other frequencies.
    rp->nhinge_emis = rp->nhinge_rho = 4;
    const float fg[4] = {700.0f, 1200.0f, 2000.0f, 2700.0f}, efg[4] = {0.95f, 0.9f, 0.92f, 0.96f};
    for (int h = 0; h < 4; ++h) {
      rp->freq_fg[h] = fg[h];
      rp->emis_fg[h] = efg[h];
      rp->rho_fg[h] = (1.0f - efg[h]) / 3.14159265f;
    }
    z.numemret = 3;
    z.freqemret[0] = 800.0f;
    z.freqemret[1] = 1100.0f;
    z.freqemret[2] = 2550.0f;
    z.numrhoret = 1;
    z.freqrhoret[0] = 2550.0f;
    for (int h = 0; h < 3; ++h) {
      rp->emiserr[h] = rp->rhoerr_hinge[h] = 0.03f;
      rp->emisnull[h] = rp->rhonull[h] = 0.001f;
    }
    std::fill(std::begin(rp->ampl_chan), std::end(rp->ampl_chan), 1.0f);
    z.numfov = 1;
    // The surface group: infrared channels 1-8 and AMSU-A 1-3 and 15.
    const std::vector<int32_t> surf = {21, 22, 23, 24, 25, 26, 27, 28, 1, 2, 3, 15};
    z.nchsurf = static_cast<int32_t>(surf.size());
    std::copy(surf.begin(), surf.end(), z.ichsurf);
    z.numemtrap = 3;
    for (int i = 0; i < 3; ++i) z.ntrapsem[i] = i + 1;
    z.numrhotrap = 1;
    z.ntrapsrho[0] = 1;
    z.swgt = 1e6f;
    z.emfacts = 0.02f;
    z.rhofacts = 0.02f;
    // The microwave group: AMSU-A 1-15.
    z.nchamsu = z.nchmwtemp = 15;
    for (int c = 1; c <= 15; ++c) z.ivamsu[c - 1] = c;
    const std::vector<int32_t> lev = {1, 30, 50, 65, 78, 88, 100};
    z.nlevamsu = z.nlevtemp = static_cast<int32_t>(lev.size());
    std::copy(lev.begin(), lev.end(), z.levamsu);
    std::copy(lev.begin(), lev.end(), z.levtemp);
    z.ahalftop = z.ahalfbot = 0;
    z.awgt = 1e6f;
    z.emfactmw = 0.02f;
    z.nlevwatr = 3;
    z.levwatr[0] = 1;
    z.levwatr[1] = 60;
    z.levwatr[2] = 100;
    level2_data& s = *in;
    s.nSurfSup = 100;
    s.PSurfStd = 1100.0f;
    s.TSurfStd = 290.0f;
    s.emismwpar = 0.9f;
    s.dn = 2;
    s.csza = 0.0f;
    for (int k = 1; k <= LEVELS; ++k) {
      s.TAirSup[k - 1] = 200.0f + 0.8f * k;
      s.H2OCDSup[k - 1] = 1e18f;
      s.O3CDSup[k - 1] = 1e16f;
      err->TAirSup[k - 1] = 2.0f;
      err->H2OCDSup[k - 1] = 0.2f;
      l2d_zorb_nullerr.TAirSup[k - 1] = 0.5f;
    }
    err->TSurfStd = 2.0f;
    err->emismwpar = 0.05f;
    l2d_zorb_nullerr.TSurfStd = 0.3f;
    l2d_zorb_nullerr.emismwpar = 0.005f;
    *truth = s;
    step_model = {model_forward, model_tmpder};
  }
  void TearDown() override {
    step_model = {step_forward, tmpder};
    step_qa_support = nullptr;
    qa_support_output = 0;
  }

  // The temperature profile of the truth: the input plus a combination of the microwave
  // step's trapezoids (amplitude times a fixed pattern).
  void temperature_truth(float amplitude, int32_t halfbot) {
    const zorb_ret_control_block& z = zorb_ret_control;
    std::vector<int32_t> ptr(SLAB_POINTERS);
    int32_t nptr = 0;
    const float delta = 50.0f;
    get_slab_pointers(z.nlevamsu, z.levamsu, in->nSurfSup, l2h_ret.plev, delta, nptr, ptr.data());
    std::vector<float> a(SLAB_POINTERS, 0.0f), r(LEVELS, 0.0f);
    for (int j = 1; j < nptr; ++j) a[j - 1] = amplitude * (j % 2 ? 1.5f : -1.0f) * (1.0f + 0.1f * j);
    slb2fin(a.data(), r.data(), ptr.data(), nptr, l2h_ret.plev, z.ahalftop, halfbot);
    for (int k = 1; k <= LEVELS; ++k) truth->TAirSup[k - 1] = in->TAirSup[k - 1] + r[k - 1];
  }
  // Observations: the model on the truth (rp_truth holds the truth's hinge corrections).
  void observe() {
    std::vector<int32_t> chan;
    for (int c = 1; c <= 20; ++c) chan.push_back(c);
    for (int n = 1; n <= 8; ++n) chan.push_back(n + 20);
    const int32_t nch = static_cast<int32_t>(chan.size());
    *rp_truth = *rp;
    emissrho(nch, chan.data(), truth->emismwpar, w->e, w->rho, truth->TSurfStd, *rp_truth, FOV);
    const float one = 1.0f;
    const int32_t comptau = 1;
    model_forward(*truth, nch, chan.data(), *cc, amsu, hsb, one, one, comptau, true, *w);
    for (int l = 0; l < nch; ++l) {
      const int32_t c = chan[l];
      if (c <= 15) amsu.brightness_temp[c - 1] = w->calc[l];
      else if (c <= 20) hsb.brightness_temp[c - 16] = w->calc[l];
      else cc->radiances[c - 21] = w->calc[l];
    }
  }
  void record() {
    qa_labels.clear();
    step_qa_support = record_qa;
    qa_support_output = 1;
    scan_set = 7;
  }
  int32_t surface(int32_t ipass = 1, int32_t rcode = 0) {
    float qual = 0.0f;
    retsurfc(*in, *out, *cc, amsu, hsb, ipass, *rp, *err, FOV, qual, rcode);
    return rcode;
  }
  int32_t microwave(int32_t isurf, int32_t icorr, int32_t rcode = 0) {
    float qual = 0.0f;
    const int32_t pass = 1;
    retamsuc(*cc, amsu, hsb, *in, *out, *rp, isurf, *err, pass, icorr, FOV, qual, rcode);
    return rcode;
  }
  int32_t temperature(int32_t rcode = 0) {
    float qual = 0.0f;
    const int32_t pass = 1;
    rettmpc(*cc, amsu, hsb, *in, *out, *rp, pass, *err, FOV, qual, rcode);
    return rcode;
  }
  std::string label2() const { return std::string(out->stage_label2, 100); }
  double worst_temperature() const {
    double worst = 0.0;
    for (int k = 1; k <= LEVELS; ++k)
      worst = std::max(worst, std::fabs(static_cast<double>(out->TAirSup[k - 1]) - truth->TAirSup[k - 1]));
    return worst;
  }
};

std::string padded(const std::string& s) { return s + std::string(100 - s.size(), ' '); }

}  // namespace

// ---------------------------------------------------------------------------------------
// retamsuc

TEST_F(SurfaceSteps, MicrowaveStepRecoversProfileAndEmissivityParameterInOneSolve) {
  temperature_truth(2.0f, 1);
  truth->emismwpar = 0.85f;
  observe();
  const float ts0 = in->TSurfStd, tserr0 = err->TSurfStd;
  record();
  EXPECT_EQ(microwave(0, 1), 0);
  EXPECT_TRUE(qa_labels.empty());   // the microwave step writes no QA-support records
  EXPECT_EQ(out->final_AMSU_ret, 0);
  EXPECT_LT(worst_temperature(), 1e-4 * 300.0);
  EXPECT_NEAR(out->emismwpar, 0.85f, 1e-5f);
  // Two solves (the second changes nothing); the test at the start of the third stops it.
  EXPECT_EQ(label2(), padded("retamsuc.3"));
  // Without the surface flag the skin temperature and its error are not touched.
  EXPECT_EQ(out->TSurfStd, ts0);
  EXPECT_EQ(err->TSurfStd, tserr0);
  // The errors: the null error plus the functions' share; the parameter's from its null.
  for (int k = 1; k <= LEVELS; ++k) EXPECT_GT(err->TAirSup[k - 1], 0.5f);
  EXPECT_GT(err->emismwpar, 0.005f);
  EXPECT_LT(rp->cnv_amsu.cnorm, 0.1f * rp->cnv_amsu.cnoise);
  EXPECT_GT(rp->cnv_amsu.cnormold, 0.0f);
}

TEST_F(SurfaceSteps, MicrowaveStepEdges) {
  // The parameter is kept within [0, 1]: a truth that asks for more stops at 1.
  truth->emismwpar = 1.2f;
  observe();
  EXPECT_EQ(microwave(0, 1), 0);
  EXPECT_EQ(out->emismwpar, 1.0f);

  // Slow convergence: the tenth solve is the last; status 1, rcode 0, label digit ':'.
  temperature_truth(40.0f, 1);
  truth->emismwpar = in->emismwpar;
  observe();
  jacobian_scale = 0.6f;
  EXPECT_EQ(microwave(0, 1), 0);
  EXPECT_EQ(out->final_AMSU_ret, 1);
  EXPECT_EQ(label2(), padded("retamsuc.:"));
  jacobian_scale = 1.0f;

  // An update that takes a level to 0 K or below: rcode 4, status 1, the profile restored,
  // the warning logged whatever the print level.
  temperature_truth(-400.0f, 1);
  observe();
  EXPECT_EQ(microwave(0, 1), 4);
  EXPECT_EQ(out->final_AMSU_ret, 1);
  EXPECT_EQ(std::memcmp(out->TAirSup, in->TAirSup, sizeof in->TAirSup), 0);
  EXPECT_EQ(logged(pcf, AMSU_STEP_BAD_TEMPERATURE), 1) << pcf.log();

  // HSB entries never count as kept: 15 of 20 is below 0.85, the step does not run.
  zorb_ret_control_block& z = zorb_ret_control;
  z.nchmwtemp = 20;
  for (int c = 16; c <= 20; ++c) z.ivamsu[c - 1] = c;
  EXPECT_EQ(microwave(0, 1), 1);
  EXPECT_EQ(out->final_AMSU_ret, 3);
  auto same = std::make_unique<level2_data>(*out);
  same->final_AMSU_ret = in->final_AMSU_ret;
  EXPECT_EQ(std::memcmp(same.get(), in.get(), sizeof(level2_data)), 0);
  // A nonzero code on entry is kept.
  z.nchmwtemp = 15;
  EXPECT_EQ(microwave(0, 1, 2), 2);
  EXPECT_EQ(out->final_AMSU_ret, 3);
}

TEST_F(SurfaceSteps, MicrowaveStepSurfaceFlagRetrievesSkinTemperatureFromInfraredChannels) {
  // With the surface flag the window channels of the list see the skin temperature.
  zorb_ret_control_block& z = zorb_ret_control;
  z.nchmwtemp = 17;
  z.ivamsu[15] = 24;   // infrared 4 (1000 cm-1)
  z.ivamsu[16] = 25;   // infrared 5 (1230 cm-1)
  z.awgt = 3.0f;
  truth->TSurfStd = 291.5f;
  observe();
  EXPECT_EQ(microwave(1, 0), 0);
  EXPECT_EQ(out->final_AMSU_ret, 0);
  EXPECT_NEAR(out->TSurfStd, 291.5f, 0.05f);
  EXPECT_NE(err->TSurfStd, 2.0f);
  EXPECT_GT(err->TSurfStd, 0.3f);
  EXPECT_LT(worst_temperature(), 0.05);
}

// ---------------------------------------------------------------------------------------
// btamsu and reschan

TEST_F(SurfaceSteps, BtamsuWeighsTheChannel5Residual) {
  observe();
  struct row {
    const char* what;
    float shift, tuning;
    bool fill;
    float bias, rms;
  };
  const std::vector<row> rows = {
      {"positive residual", 0.7f, 0.2f, false, 0.5f, 0.5f},
      {"negative residual", -0.4f, 0.1f, false, -0.5f, 0.5f},
      {"no residual", 0.3f, 0.3f, false, 0.0f, 0.0f},
      {"fill observation", 0.0f, 0.0f, true, 0.0f, 0.0f},
  };
  const float obs5 = amsu.brightness_temp[4];
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    amsu.brightness_temp[4] = r.fill ? FILL : obs5 + r.shift;
    amsu.amsu_tune_cor[4] = r.tuning;
    float bias = 99.0f, rms = 99.0f;
    btamsu(*in, amsu, bias, rms, *rp, FOV);
    // The state is the truth: the residual is the shift less the tuning.
    EXPECT_NEAR(bias, r.bias, 2e-4f);
    EXPECT_NEAR(rms, r.rms, 2e-4f);
  }
}

TEST_F(SurfaceSteps, BtamsuEndsTheRunOnABadList) {
  zorb_ret_control_block& z = zorb_ret_control;
  struct row {
    const char* what;
    int32_t count, last;
    long code;
  };
  const std::vector<row> rows = {{"sixteen entries", 16, 15, BTAMSU_TOO_MANY},
                                 {"an infrared channel", 15, 30, BTAMSU_INFRARED},
                                 {"an HSB channel", 15, 17, BTAMSU_HSB}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    z.nchamsu = r.count;
    for (int c = 1; c <= 15; ++c) z.ivamsu[c - 1] = c;
    z.ivamsu[r.count - 1] = r.last;
    float bias = 0.0f, rms = 0.0f;
    EXPECT_EXIT(btamsu(*in, amsu, bias, rms, *rp, FOV), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(pcf, r.code), 1) << pcf.log();
  }
}

TEST_F(SurfaceSteps, ReschanResidualsOfAmsuAndWindowChannels) {
  observe();
  qc.window_790_chan = 1;
  qc.window_844_chan = 2;
  qc.window_917_chan = 3;
  qc.window_1231_chan = 5;
  qc.window_2513_chan = 7;
  qc.window_2616_chan = 0;   // not a channel
  for (int c = 1; c <= 15; ++c) {
    amsu.brightness_temp[c - 1] += 0.1f * c;
    amsu.amsu_tune_cor[c - 1] = 0.05f;
  }
  amsu.brightness_temp[2] = FILL;
  for (int n = 1; n <= 8; ++n) {
    cc->radiances[n - 1] *= 1.01f;
    cc->vesk_tune_cor[n - 1] = 0.5f;   // not applied to the windows
  }
  cc->radiances[1] = FILL;
  reschan(*in, amsu, hsb, *cc, *rp, FOV);
  for (int c = 1; c <= 15; ++c) {
    if (c == 3) {
      EXPECT_EQ(in->Phys_resid_AMSUA[c - 1], FILL);
      continue;
    }
    EXPECT_NEAR(in->Phys_resid_AMSUA[c - 1], 0.1f * c - 0.05f, 2e-4f) << c;
  }
  // The window residual: 1 % of the radiance in kelvin, (R - Rcalc) dT/dB.
  auto window = [&](int n) {
    const float r = cc->radiances[n - 1], rc = r / 1.01f, nu = IR_NU[n - 1];
    return (r - rc) / dbdt(nu, brtemp(nu, rc));
  };
  EXPECT_NEAR(in->Phys_resid_IR_window_790, window(1), 1e-3f);
  EXPECT_EQ(in->Phys_resid_IR_window_844, FILL);
  EXPECT_NEAR(in->Phys_resid_IR_window_917, window(3), 1e-3f);
  EXPECT_NEAR(in->Phys_resid_IR_window_1231, window(5), 1e-3f);
  EXPECT_NEAR(in->Phys_resid_IR_window_2513, window(7), 1e-3f);
  EXPECT_EQ(in->Phys_resid_IR_window_2616, FILL);
  EXPECT_GT(in->Phys_resid_IR_window_790, 0.3f);
}

// ---------------------------------------------------------------------------------------
// retsurfc

TEST_F(SurfaceSteps, SurfaceStepRetrievesSkinEmissivityAndMicrowaveParameter) {
  truth->TSurfStd = 292.0f;
  truth->emismwpar = 0.87f;
  rp->emiscorr[0] = 0.01f;   // the truth's corrections; the start has none
  rp->emiscorr[1] = -0.02f;
  observe();
  rp->emiscorr[0] = rp->emiscorr[1] = 0.0f;
  record();
  EXPECT_EQ(surface(), 0);
  EXPECT_EQ(out->final_surf_ret, 0);
  // Noise-free observations: the step stops when its changes are a tenth of their noise.
  EXPECT_NEAR(out->TSurfStd, 292.0f, 0.1f * err->TSurfStd);
  EXPECT_NEAR(out->emismwpar, 0.87f, 0.1f * err->emismwpar);
  EXPECT_NEAR(rp->emiscorr[0], 0.01f, 0.1f * rp->emiserr[0]);
  EXPECT_NEAR(rp->emiscorr[1], -0.02f, 0.1f * rp->emiserr[1]);
  // The errors written: skin temperature from its null error, the parameter from its own.
  EXPECT_GT(err->TSurfStd, 0.3f);
  EXPECT_LT(err->TSurfStd, 2.0f + 0.3f);
  EXPECT_GT(err->emismwpar, 0.005f);
  EXPECT_GT(rp->emiserr[0], rp->emisnull[0]);
  // The profile is not the surface step's.
  EXPECT_EQ(std::memcmp(out->TAirSup, in->TAirSup, sizeof in->TAirSup), 0);
  ASSERT_GE(qa_labels.size(), 3u);
  EXPECT_EQ(qa_labels[0], "ScanSet=007,Footprint=012,Iteration=01,Desc=Current_Retrieval,File=retsurfc,Line=1343");
  EXPECT_EQ(qa_labels[1], "ScanSet=007,Footprint=012,Iteration=01,Desc=Current_Ret_Parm,File=retsurfc,Line=1348");
  EXPECT_EQ(qa_labels.back().substr(39), "Desc=Current_Error_Estimate,File=retsurfc,Line=1362");
}

TEST_F(SurfaceSteps, SurfaceStepFunctionsFollowTheChannelsAndTheDay) {
  truth->TSurfStd = 291.0f;
  truth->emismwpar = 0.87f;
  rp->rhocorr[0] = 0.03f;
  observe();
  rp->rhocorr[0] = 0.0f;
  const float emw0 = in->emismwpar, emwerr0 = err->emismwpar;
  // Night: no reflectivity function, the correction stays.
  EXPECT_EQ(surface(), 0);
  EXPECT_EQ(rp->rhocorr[0], 0.0f);
  EXPECT_NE(out->emismwpar, emw0);
  // Only infrared channels (the AMSU-A ones fill): no microwave parameter, the skin
  // temperature still retrieved.
  zorb_ret_control.nchsurf = 8;
  err->emismwpar = emwerr0;
  EXPECT_EQ(surface(), 0);
  EXPECT_EQ(out->emismwpar, emw0);
  EXPECT_EQ(err->emismwpar, emwerr0);
  EXPECT_NEAR(out->TSurfStd, 291.0f, 0.1f * err->TSurfStd);
  // Day: the reflectivity correction is retrieved (the observations were made by day).
  in->dn = 1;
  in->csza = truth->csza = 0.8f;
  rp->rhocorr[0] = 0.03f;
  observe();
  rp->rhocorr[0] = 0.0f;
  EXPECT_EQ(surface(), 0);
  EXPECT_NEAR(rp->rhocorr[0], 0.03f, 0.5f * rp->rhoerr_hinge[0]);
  EXPECT_GT(rp->rhocorr[0], 0.015f);
}

TEST_F(SurfaceSteps, SurfaceStepLimitsAndPasses) {
  // The skin temperature stays within 100 and 400 K (near 100 K the microwave surface model
  // is saturated and the emissivity functions would take the cold radiances: the skin
  // temperature alone, from the infrared channels).
  struct row {
    float start, truth, want;
    int32_t functions, channels;
  };
  for (const row& r : {row{395.0f, 405.0f, 400.0f, 3, 12}, row{103.0f, 70.0f, 100.0f, 0, 8}}) {
    SCOPED_TRACE(r.truth);
    zorb_ret_control.numemtrap = r.functions;
    zorb_ret_control.nchsurf = r.channels;
    in->TSurfStd = r.start;
    truth->TSurfStd = r.truth;
    observe();
    EXPECT_EQ(surface(), 0);
    EXPECT_EQ(out->TSurfStd, r.want);
  }
  zorb_ret_control.numemtrap = 3;
  zorb_ret_control.nchsurf = 12;
  // The pass number does not matter: passes 0, 1 and 2 give the same result.
  in->TSurfStd = 290.0f;
  truth->TSurfStd = 293.0f;
  observe();
  const ret_parm rp0 = *rp;
  const level2_data err0 = *err;
  std::vector<std::unique_ptr<level2_data>> results;
  for (int32_t pass : {0, 1, 2}) {
    *rp = rp0;
    *err = err0;
    EXPECT_EQ(surface(pass), 0);
    results.push_back(std::make_unique<level2_data>(*out));
    EXPECT_EQ(std::memcmp(results.back().get(), results.front().get(), sizeof(level2_data)), 0) << pass;
  }
  // Too few channels (four AMSU-A fill of 12: 8 < 10.2), and a code on entry.
  for (int c : {1, 2, 3, 15}) amsu.brightness_temp[c - 1] = FILL;
  EXPECT_EQ(surface(), 1);
  EXPECT_EQ(out->final_surf_ret, 3);
  auto same = std::make_unique<level2_data>(*out);
  same->final_surf_ret = in->final_surf_ret;
  EXPECT_EQ(std::memcmp(same.get(), in.get(), sizeof(level2_data)), 0);
  EXPECT_EQ(surface(1, 2), 2);
}

// A noise covariance with an all-zero row (an infrared channel whose variance cancels the
// 0.1 K term) fails the step: status 1, rcode 1, the state as it came in.
TEST_F(SurfaceSteps, SingularNoiseCovarianceFailsTheSteps) {
  observe();
  rp->ampl_chan[3] = 0.0f;
  const std::vector<int32_t> list = {24, 25, 26, 27, 28, 1, 2};
  zorb_ret_control_block& z = zorb_ret_control;
  z.nchsurf = static_cast<int32_t>(list.size());
  std::copy(list.begin(), list.end(), z.ichsurf);
  z.nchtemp = z.nchtemp2 = z.nchsurf;
  std::copy(list.begin(), list.end(), z.ichtemp);
  // The surface step: no temperature or water effect in the model, err and model error 0.
  for (int k = 1; k <= LEVELS; ++k) err->TAirSup[k - 1] = err->H2OCDSup[k - 1] = 0.0f;
  step_channels& base = *w;
  emissrho(1, &list[0], in->emismwpar, base.e, base.rho, in->TSurfStd, *rp, FOV);
  const float one = 1.0f;
  const int32_t comptau = 1;
  model_forward(*in, 1, &list[0], *cc, amsu, hsb, one, one, comptau, true, base);
  // The variance that cancels 0.1 x 0.1 exactly.
  const float tenth = 0.1f * 0.1f;
  float& cv = rp->clrvar[3];
  cv = -tenth / (base.fac[0] * base.fac[0]);
  for (int i = 0; i < 64 && step_variance(24, *rp, base.fac[0]) != -tenth; ++i)
    cv = std::nextafter(cv, step_variance(24, *rp, base.fac[0]) < -tenth ? 0.0f : -1.0f);
  ASSERT_EQ(step_variance(24, *rp, base.fac[0]) + tenth, 0.0f);
  EXPECT_EQ(surface(), 1);
  EXPECT_EQ(out->final_surf_ret, 1);
  EXPECT_EQ(out->TSurfStd, in->TSurfStd);
  // The temperature step likewise (its surface-temperature effect off with a zero error).
  err->TSurfStd = 0.0f;
  EXPECT_EQ(temperature(), 1);
  EXPECT_EQ(out->final_temp_ret, 1);
  EXPECT_EQ(std::memcmp(out->TAirSup, in->TAirSup, sizeof in->TAirSup), 0);
}

// The temperature step's noise model: the liquid-water effect of the microwave channels goes
// when all_spots_avg is 1, so the errors shrink. By night there is no reflectivity function
// (with microwave channels only, its Jacobian column would be 0 and fail the solve).
TEST_F(SurfaceSteps, TemperatureStepLiquidAndNightEdges) {
  zorb_ret_control_block& z = zorb_ret_control;
  z.nchtemp = z.nchtemp2 = 15;
  for (int c = 1; c <= 15; ++c) z.ichtemp[c - 1] = c;
  z.twgt = 1e6f;
  z.numemtrapt = 0;
  z.numrhotrapt = 1;
  z.ntrapsrhot[0] = 1;
  z.rhofactte = 0.02f;
  kappa = 3.0f;
  for (int k = 1; k <= LEVELS; ++k) in->lwCDSup[k - 1] = k > 60 ? 1e19f : 0.0f;
  for (int k = 1; k <= LEVELS; ++k) err->lwCDSup[k - 1] = 0.5f;
  *truth = *in;
  temperature_truth(1.0f, 0);
  observe();
  std::vector<float> errs[2];
  for (int8_t avg : {0, 1}) {
    in->all_spots_avg = avg;
    EXPECT_EQ(temperature(), 0);
    EXPECT_EQ(out->final_temp_ret, 0);
    errs[avg].assign(err->TAirSup, err->TAirSup + LEVELS);
  }
  double larger = 0;
  for (int k = 0; k < LEVELS; ++k) larger += errs[0][k] > errs[1][k] + 1e-4f ? 1 : 0;
  EXPECT_GT(larger, 50);
  EXPECT_EQ(rp->rhocorr[0], 0.0f);
}

// A code given on entry stays as it is, also when the channels would fail the screening; the
// steps do not run (status 3).
TEST_F(SurfaceSteps, CodeOnEntryIsKeptWhenTheScreeningFails) {
  zorb_ret_control_block& z = zorb_ret_control;
  z.nchtemp = z.nchtemp2 = 15;
  for (int c = 1; c <= 15; ++c) z.ichtemp[c - 1] = c;
  observe();
  for (int c = 1; c <= 15; ++c) amsu.brightness_temp[c - 1] = FILL;
  for (int n = 1; n <= 8; ++n) cc->radiances[n - 1] = FILL;
  EXPECT_EQ(temperature(2), 2);
  EXPECT_EQ(out->final_temp_ret, 3);
  EXPECT_EQ(surface(1, 2), 2);
  EXPECT_EQ(out->final_surf_ret, 3);
  EXPECT_EQ(microwave(0, 1, 4), 4);
  EXPECT_EQ(out->final_AMSU_ret, 3);
  // Entered with 0, the same screening fails the steps with 1.
  EXPECT_EQ(temperature(), 1);
  EXPECT_EQ(surface(), 1);
  EXPECT_EQ(microwave(1, 0), 1);
}
