// The gas steps with a linear forward model installed in place of the real one: each channel
// sees a bell-shaped weighting of the levels, and its brightness temperature is a fixed
// weighted sum of the level temperatures and of the relative departures of water, ozone, CO
// and CH4 from a reference, plus a term in CO2. The gas Jacobians are the same model's, so an
// undamped solve recovers any change that lies in the span of a step's functions. The model
// drives the steps' edges: the limits of the coefficients and of the updates, the skipped
// and failed steps, the microwave mode's stratosphere and the closing CO2 of the infrared
// model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "l2_blocks.h"
#include "l2_rad.h"
#include "science.h"
#include "test_pcf.h"
#include "vesk_rta_common.h"
#include "zorb_deriv.h"
#include "zorb_gas_steps.h"
#include "zorb_ret_control.h"
#include "zorb_slab.h"
#include "zorb_steps.h"

namespace {

constexpr int32_t LEVELS = 100;
constexpr int32_t NIR = 12;        // infrared channels 1..12 (combined 21..32)
constexpr float GAIN = 10.0f;      // K per unit relative change of a gas in a channel's levels
constexpr float CO2_GAIN = 200.0f; // K per unit relative change of CO2
constexpr float CO2_REF = 370.0f;

// Reference amounts of the relative departures.
float h2o_ref(int L) { return 1e20f * std::exp(0.04f * L); }
float o3_ref(int L) { return 1e17f * (1.0f + 0.01f * L); }
float co_ref(int L) { return 1e16f * (1.0f + 0.005f * L); }
float ch4_ref(int L) { return 3e17f * (1.0f + 0.005f * L); }

// Weights A(c, L) of channel c (1..20 microwave, 21.. infrared): a bell in ln p.
std::vector<double> weights;
int32_t row(int32_t c) { return c <= 20 ? c - 1 : 20 + c - 21; }
void make_weights() {
  weights.assign(static_cast<size_t>(20 + NIR) * LEVELS, 0.0);
  for (int32_t r = 0; r < 20 + NIR; ++r) {
    const int centre_level = 30 + (r * 5) % 68;
    const double centre = std::log(l2h_ret.plev[centre_level - 1]);
    double s = 0.0;
    for (int L = 1; L <= LEVELS; ++L) {
      const double x = (std::log(l2h_ret.plev[L - 1]) - centre) / 0.9;
      weights[r * LEVELS + L - 1] = std::exp(-x * x);
      s += std::exp(-x * x);
    }
    for (int L = 1; L <= LEVELS; ++L) weights[r * LEVELS + L - 1] /= s;
  }
}
double A(int32_t c, int L) { return weights[row(c) * LEVELS + L - 1]; }

double linear_bt(int32_t c, const level2_data& s) {
  double v = 200.0 + c;
  for (int L = 1; L <= s.nSurfSup; ++L)
    v += A(c, L) * (s.TAirSup[L - 1] + GAIN * (s.H2OCDSup[L - 1] / h2o_ref(L) - 1.0) +
                    GAIN * (s.O3CDSup[L - 1] / o3_ref(L) - 1.0) + GAIN * (s.COCDSup[L - 1] / co_ref(L) - 1.0) +
                    GAIN * (s.CH4CDSup[L - 1] / ch4_ref(L) - 1.0));
  return v + CO2_GAIN * (s.CO2ppmv / CO2_REF - 1.0);
}

int32_t fake_forward(const level2_data& s, const int32_t& n, const int32_t* chan, const vesk_l1b_footprint& cc,
                     const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb, const float&, const float&,
                     const int32_t&, const bool&, step_channels& w) {
  for (int32_t l = 1; l <= n; ++l) {
    const int32_t c = chan[l - 1];
    w.calc[l - 1] = w.bt[l - 1] = static_cast<float>(linear_bt(c, s));
    w.fac[l - 1] = 1.0f;
    w.tdown[l - 1] = w.tausun[l - 1] = 0.0f;
    std::fill(w.tau[l - 1], w.tau[l - 1] + LEVELS, 0.0f);
    std::fill(w.taur[l - 1], w.taur[l - 1] + LEVELS, 0.0f);
    w.diffbt[l - 1] = step_residual(c, step_observed(c, cc, amsu, hsb), w.calc[l - 1], step_tuning(c, cc, amsu, hsb),
                                    w.fac[l - 1]);
  }
  meantemp(s.nSurfSup, l2h_ret.plev, s.PSurfStd, s.TAirSup, w.tlayer);
  return 0;
}

// Columns of a gas: the change of the model for the relative change of one function, the
// profile prof (in layers 1..N) against its reference. A column of zeros from call
// `zero_from` on (0: never) makes the solver fail there.
int gas_calls = 0, zero_from = 0;
void gas_columns(const float* prof, float (*ref)(int), int32_t N, int32_t nch, const int32_t* chan, float* K,
                 int32_t ld, int32_t j1, int32_t jend, int32_t nptr, const int32_t* ptr, float scale, int32_t halftop,
                 int32_t halfbot) {
  ++gas_calls;
  const bool zero = zero_from > 0 && gas_calls >= zero_from;
  for (int32_t j = j1; j <= jend; ++j) {
    std::vector<float> a(SLAB_POINTERS, 0.0f), r(LEVELS, 0.0f);
    a[j - 1] = scale;
    slb2fin(a.data(), r.data(), ptr, nptr, l2h_ret.plev, halftop, halfbot);
    for (int32_t k = 1; k <= nch; ++k) {
      double s = 0.0;
      for (int L = 1; L <= N; ++L) s += A(chan[k - 1], L) * GAIN * prof[L - 1] / ref(L) * r[L - 1];
      K[(k - 1) + (j - j1) * ld] = zero ? 0.0f : static_cast<float>(s);
    }
  }
}
void fake_watder(const level2_data& s, const int32_t& nch, const int32_t* chan, float* K, const float*,
                 const int32_t& j1, const int32_t& jend, const int32_t& nptr, const int32_t* ptr, const float*,
                 const float*, const float&, const float&, const float*, const float&, const float&) {
  const zorb_ret_control_block& z = zorb_ret_control;
  gas_columns(s.H2OCDSup, h2o_ref, s.nSurfSup, nch, chan, K, DERIV_LD_WATER, j1, jend, nptr, ptr, z.watfac,
              z.whalftop, z.whalfbot);
}
void fake_ozoder(const level2_data& s, const float* prof, const int32_t& nch, const int32_t* chan, float* K,
                 const float*, const int32_t& nptr, const int32_t* ptr, const float*, const float*, const float&,
                 const float&, const float*, const float*) {
  const zorb_ret_control_block& z = zorb_ret_control;
  gas_columns(prof, o3_ref, s.nSurfSup, nch, chan, K, DERIV_LD_OZONE, 1, nptr - 1, nptr, ptr, z.ozofac, z.ohalftop,
              z.ohalfbot);
}
void fake_coder(const level2_data& s, const float* prof, const int32_t& nch, const int32_t* chan, float* K,
                const float*, const int32_t& nptr, const int32_t* ptr, const float&, const float*, const float*,
                const float&, const float&, const float*, const float*) {
  const zorb_ret_control_block& z = zorb_ret_control;
  gas_columns(prof, co_ref, s.nSurfSup, nch, chan, K, DERIV_LD_OZONE, 1, nptr - 1, nptr, ptr, z.cofac, z.cohalftop,
              z.cohalfbot);
}
void fake_ch4der(const level2_data& s, float* K, const int32_t& nch, const int32_t* chan, const float*,
                 const int32_t& nptr, const int32_t* ptr, const float&, const float*, const float*, const float&,
                 const float&, const float*, const float*) {
  const zorb_ret_control_block& z = zorb_ret_control;
  gas_columns(s.CH4CDSup, ch4_ref, s.nSurfSup, nch, chan, K, DERIV_LD_WATER, 1, nptr - 1, nptr, ptr, z.ch4fac,
              z.ch4halftop, z.ch4halfbot);
}

struct qa_call {
  int32_t type;
  std::string label;
  std::vector<float> h2o, o3;
};
std::vector<qa_call> qa_calls;
void record_qa(const int32_t& type, const char* label, const int32_t&, const void* record) {
  qa_call c{type, std::string(label), {}, {}};
  if (type == 4) {
    const auto* r = static_cast<const level2_data*>(record);
    c.h2o.assign(r->H2OCDSup, r->H2OCDSup + LEVELS);
    c.o3.assign(r->O3CDSup, r->O3CDSup + LEVELS);
  }
  qa_calls.push_back(c);
}

// A trapezoid level list and its pointers on the state's surface.
const std::vector<int32_t> LEV = {1, 35, 55, 70, 85, 100};

class LinearGasSteps : public ::testing::Test {
 protected:
  test_pcf pcf;
  std::unique_ptr<level2_data> in = std::make_unique<level2_data>(), out = std::make_unique<level2_data>(),
                               err = std::make_unique<level2_data>(), truth = std::make_unique<level2_data>();
  std::unique_ptr<ret_parm> rp = std::make_unique<ret_parm>();
  std::unique_ptr<vesk_l1b_footprint> cc = std::make_unique<vesk_l1b_footprint>();
  amsu_l1b_footprint amsu{};
  hsb_l1b_footprint hsb{};
  std::vector<int32_t> ptr = std::vector<int32_t>(SLAB_POINTERS);
  int32_t nptr = 0;

  void SetUp() override {
    pcf.install();
    reset();
  }
  // The configuration, the start state (truth equal to it) and the model of every test.
  void reset() {
    for (int k = 1; k <= LEVELS; ++k)
      l2h_ret.plev[k - 1] = static_cast<float>(0.05 * std::pow(1100.0 / 0.05, (k - 1) / 99.0));
    make_weights();
    zorb_ret_control_reset();
    zorb_ret_control_block& z = zorb_ret_control;
    auto set_levels = [](int32_t& n, int32_t* lev) {
      n = static_cast<int32_t>(LEV.size());
      std::copy(LEV.begin(), LEV.end(), lev);
    };
    set_levels(z.nlevtemp, z.levtemp);
    set_levels(z.nlevwatr, z.levwatr);
    set_levels(z.nlevamsu, z.levamsu);
    set_levels(z.nlevmhs, z.levmhs);
    set_levels(z.nlevozon, z.levozon);
    set_levels(z.nlevco, z.levco);
    set_levels(z.nlevch4, z.levch4);
    z.nlevco2 = 2;
    z.levco2[0] = 1;
    z.levco2[1] = 100;
    for (int32_t i = 0; i < NIR; ++i) z.ichwatr[i] = z.ichozon[i] = z.ichco[i] = z.ichch4[i] = z.ichco2[i] = 21 + i;
    z.nchwatr = z.nchozon = z.nchco = z.nchch4 = z.nchco2 = NIR;
    z.nchmhs = 5;
    for (int32_t i = 0; i < 5; ++i) z.ivmhs[i] = 16 + i;
    z.wwgt = z.mwgt = z.owgt = z.cowgt = z.ch4wgt = z.co2wgt = 1e6f;   // no damping
    z.watfac = 0.05f;
    z.ozofac = 0.05f;
    z.cofac = 0.05f;
    z.ch4fac = 0.05f;
    z.co2fac = 0.01f;
    z.numfov = 1;
    vesk_rta_common.co2ref = CO2_REF;
    for (int32_t n = 1; n <= NIR; ++n) {
      const float nu = 700.0f + 100.0f * n;
      freqs.freq[freqs_ir_index(n)] = nu;
      freqs.c1nu3[n - 1] = 1.191042e-5f * nu * nu * nu;
      freqs.c2nu[n - 1] = 1.4387752f * nu;
    }
    for (int c = 1; c <= 5; ++c) freqs.freq[freqs_hsb_index(c)] = 183.0f;
    level2_data& s = *in;
    s.nSurfSup = 100;
    s.PSurfStd = 1100.0f;
    s.TSurfStd = 290.0f;
    s.emismwpar = 0.6f;
    s.dn = 2;
    s.CO2ppmv = 380.0f;
    for (int k = 1; k <= LEVELS; ++k) {
      s.TAirSup[k - 1] = 200.0f + 0.8f * k;
      // Half the saturated column: relhumid leaves the input alone.
      const float* pl = l2h_ret.plev;
      float wsat = 0.0f, wcol = 0.0f;
      watsat(s.TAirSup[k - 1], pl[k - 1], k == 1 ? pl[0] : pl[k - 1] - pl[k - 2], wsat, wcol);
      s.H2OCDSup[k - 1] = 0.5f * wcol;
      s.O3CDSup[k - 1] = o3_ref(k);
      s.COCDSup[k - 1] = co_ref(k);
      s.CH4CDSup[k - 1] = ch4_ref(k);
      err->TAirSup[k - 1] = 1.0f;
      err->H2OCDSup[k - 1] = err->O3CDSup[k - 1] = err->COCDSup[k - 1] = err->CH4CDSup[k - 1] = 0.3f;
      l2d_zorb_nullerr.H2OCDSup[k - 1] = l2d_zorb_nullerr.O3CDSup[k - 1] = 0.02f;
      l2d_zorb_nullerr.COCDSup[k - 1] = l2d_zorb_nullerr.CH4CDSup[k - 1] = 0.02f;
    }
    err->CO2ppmv = 4.0f;
    l2d_zorb_nullerr.CO2ppmv = 0.5f;
    const float delta = 50.0f;
    get_slab_pointers(z.nlevwatr, z.levwatr, s.nSurfSup, l2h_ret.plev, delta, nptr, ptr.data());
    *truth = s;
    step_model = {fake_forward, tmpder};
    gas_model = {fake_watder, fake_ozoder, fake_coder, fake_ch4der};
    gas_calls = zero_from = 0;
  }
  void TearDown() override {
    step_model = {step_forward, tmpder};
    gas_model = {watder, ozoder, coder, ch4der};
    step_qa_support = nullptr;
    qa_support_output = 0;
  }
  void record() {
    qa_calls.clear();
    step_qa_support = record_qa;
    qa_support_output = 1;
    scan_set = 4;
  }
  // The relative change of a coefficient vector a(1..nptr-1) on the levels.
  std::vector<float> response(const std::vector<float>& a) {
    std::vector<float> r(LEVELS, 0.0f), c(a);
    c.resize(SLAB_POINTERS, 0.0f);
    slb2fin(c.data(), r.data(), ptr.data(), nptr, l2h_ret.plev, 0, 0);
    return r;
  }
  // Observations of the truth: infrared channels 21.. and the microwave ones.
  void observe() {
    for (int32_t n = 1; n <= NIR; ++n) cc->radiances[n - 1] = static_cast<float>(linear_bt(20 + n, *truth));
    for (int32_t c = 1; c <= 15; ++c) amsu.brightness_temp[c - 1] = static_cast<float>(linear_bt(c, *truth));
    for (int32_t s = 1; s <= 5; ++s) hsb.brightness_temp[s - 1] = static_cast<float>(linear_bt(15 + s, *truth));
  }
  int32_t water(int32_t ipass, int32_t rcode = 0) {
    float qual = 0.0f;
    const int32_t init = 0, fov = 3;
    retwatc(*cc, amsu, hsb, *in, *out, *rp, ipass, *err, init, fov, qual, rcode);
    return rcode;
  }
};

}  // namespace

TEST_F(LinearGasSteps, InfraredWaterRecoversAChangeInTheSpanOfItsFunctions) {
  // The truth: the start times 1 + a combination of the water functions.
  const std::vector<float> a = {0.05f, -0.1f, 0.15f, 0.2f, -0.1f};
  const std::vector<float> r = response(a);
  for (int k = 1; k <= LEVELS; ++k) truth->H2OCDSup[k - 1] = in->H2OCDSup[k - 1] * (1.0f + r[k - 1]);
  observe();
  record();
  EXPECT_EQ(water(0), 0);
  EXPECT_EQ(out->final_h2o_ret, 0);
  double worst = 0.0;
  for (int k = 1; k <= LEVELS; ++k)
    worst = std::max(worst, std::fabs(out->H2OCDSup[k - 1] / truth->H2OCDSup[k - 1] - 1.0));
  EXPECT_LT(worst, 2e-3);
  // The records of each solve, then the error estimate; the labels name the step and its lines.
  ASSERT_GE(qa_calls.size(), 3u);
  EXPECT_EQ(qa_calls[0].label, "ScanSet=004,Footprint=003,Iteration=01,Desc=Current_Retrieval,File=retwatc,Line=1149");
  EXPECT_EQ(qa_calls[1].label, "ScanSet=004,Footprint=003,Iteration=01,Desc=Current_Ret_Parm,File=retwatc,Line=1154");
  EXPECT_EQ(qa_calls.back().label.substr(39), "Desc=Current_Error_Estimate,File=retwatc,Line=1174");
  // Relative errors written: the null error plus the functions' share.
  for (int k = 1; k <= LEVELS; ++k) {
    EXPECT_TRUE(std::isfinite(err->H2OCDSup[k - 1])) << k;
    EXPECT_GT(err->H2OCDSup[k - 1], 0.02f) << k;
    EXPECT_NE(err->H2OCDSup[k - 1], 0.3f) << k;
  }
  double tot = 0.0;
  for (int k = 1; k <= LEVELS; ++k) tot += err->H2OCDSup[k - 1] * out->H2OCDSup[k - 1];
  EXPECT_NEAR(err->totH2OStd, tot / std::sqrt(5.0), 1e-4 * tot);
  EXPECT_EQ(out->final_HSB_ret, in->final_HSB_ret);
}

TEST_F(LinearGasSteps, WaterCoefficientsAreLimitedToEightTimesTheScale) {
  // The truth asks for 20 times watfac in the third function: the first solve applies 8.
  std::vector<float> a(5, 0.0f);
  a[2] = 20.0f * zorb_ret_control.watfac;
  const std::vector<float> r = response(a);
  for (int k = 1; k <= LEVELS; ++k) truth->H2OCDSup[k - 1] = in->H2OCDSup[k - 1] * (1.0f + r[k - 1]);
  observe();
  record();
  water(0);
  a[2] = 8.0f * zorb_ret_control.watfac;
  const std::vector<float> r8 = response(a);
  ASSERT_FALSE(qa_calls.empty());
  for (int k = 1; k <= LEVELS; ++k)
    EXPECT_NEAR(qa_calls[0].h2o[k - 1] / in->H2OCDSup[k - 1], 1.0f + r8[k - 1], 1e-3) << "level " << k;
}

TEST_F(LinearGasSteps, AChangeThatWouldLeaveALayerWithoutWaterIsDroppedForThatLayer) {
  // With watfac 0.2 the bottom function may change the water by up to -160 %: the truth asks
  // for -150 % there. Each solve keeps the layers whose change is -100 % or less at their
  // amount and applies the change to the others; no layer of any iteration ends at or below
  // zero, in either mode (the bottom slab lies below 121 hPa, so the microwave mode's
  // stratospheric rescaling leaves it alone).
  for (const int32_t ipass : {0, 1}) {
    SCOPED_TRACE(ipass == 0 ? "infrared mode" : "microwave mode");
    reset();
    zorb_ret_control.watfac = 0.2f;
    std::vector<float> a(5, 0.0f);
    a[4] = -1.5f;
    const std::vector<float> r = response(a);
    for (int k = 1; k <= LEVELS; ++k) truth->H2OCDSup[k - 1] = in->H2OCDSup[k - 1] * (1.0f + r[k - 1]);
    observe();
    record();
    water(ipass);
    ASSERT_FALSE(qa_calls.empty());
    ASSERT_EQ(qa_calls[0].h2o.size(), static_cast<size_t>(LEVELS));
    int dropped = 0;
    for (int k = 90; k <= LEVELS; ++k) {
      if (1.0f + r[k - 1] > 0.0f) continue;
      ++dropped;
      EXPECT_EQ(qa_calls[0].h2o[k - 1], in->H2OCDSup[k - 1]) << "level " << k;
    }
    EXPECT_GT(dropped, 0);
    for (const qa_call& c : qa_calls)
      for (size_t k = 0; k < c.h2o.size(); ++k) EXPECT_GT(c.h2o[k], 0.0f) << c.label << " level " << k + 1;
    for (int k = 1; k <= LEVELS; ++k) EXPECT_GT(out->H2OCDSup[k - 1], 0.0f) << "level " << k;
  }
}

TEST_F(LinearGasSteps, SupersaturationIsLimitedInTheInputInInfraredModeOnly) {
  // Layer 80 holds three times its saturated column.
  float wsat = 0.0f, wcol = 0.0f;
  const float* p = l2h_ret.plev;
  watsat(in->TAirSup[79], p[79], p[79] - p[78], wsat, wcol);
  in->H2OCDSup[79] = 3.0f * wcol;
  const float before = in->H2OCDSup[79];
  *truth = *in;
  observe();
  EXPECT_EQ(water(1), 0);
  EXPECT_EQ(in->H2OCDSup[79], before);   // microwave mode: the input as it was
  EXPECT_EQ(water(0), 0);
  EXPECT_NEAR(in->H2OCDSup[79], wcol, 1e-5f * wcol);   // infrared mode: limited in place
}

TEST_F(LinearGasSteps, MicrowaveModeNeedsFourUsableChannelsAndHalfItsList) {
  struct row {
    int usable;
    int status;
  };
  for (const row& c : {row{3, 3}, row{4, 0}, row{5, 0}}) {
    reset();
    observe();
    for (int s = c.usable + 1; s <= 5; ++s) hsb.brightness_temp[s - 1] = -9999.0f;
    std::memset(out.get(), 0x55, sizeof *out);
    EXPECT_EQ(water(1), 0) << c.usable;
    EXPECT_EQ(out->final_HSB_ret, c.status) << c.usable;
    EXPECT_EQ(out->final_h2o_ret, in->final_h2o_ret);
  }
}

TEST_F(LinearGasSteps, MicrowaveModeKeepsTheShapeOfTheStratosphere) {
  int L121 = 0;
  for (int k = 1; k <= LEVELS; ++k)
    if (l2h_ret.plev[k - 1] < 121.0f) L121 = k;
  ASSERT_GE(L121, 2);
  const std::vector<float> r = response({0.3f, 0.2f, -0.1f, 0.1f, 0.05f});
  for (int k = 1; k <= LEVELS; ++k) truth->H2OCDSup[k - 1] = in->H2OCDSup[k - 1] * (1.0f + r[k - 1]);
  observe();
  EXPECT_EQ(water(1), 0);
  const float ratio = (out->H2OCDSup[L121 - 1] + 0.5f * out->H2OCDSup[L121]) /
                      (in->H2OCDSup[L121 - 1] + 0.5f * in->H2OCDSup[L121]);
  EXPECT_NE(ratio, 1.0f);
  for (int f = 1; f <= L121 - 1; ++f) EXPECT_FLOAT_EQ(out->H2OCDSup[f - 1], in->H2OCDSup[f - 1] * ratio) << f;
  // No water at the 121 hPa level: nothing to scale by, the layers above keep the solution.
  reset();
  in->H2OCDSup[L121 - 1] = in->H2OCDSup[L121] = 0.0f;
  *truth = *in;
  for (int k = 1; k < L121; ++k) truth->H2OCDSup[k - 1] *= 1.0f + r[k - 1];
  observe();
  EXPECT_EQ(water(1), 0);
  for (int f = 1; f <= LEVELS; ++f) EXPECT_TRUE(std::isfinite(out->H2OCDSup[f - 1])) << f;
  int changed = 0;
  for (int f = 1; f < L121; ++f) changed += out->H2OCDSup[f - 1] != in->H2OCDSup[f - 1] ? 1 : 0;
  EXPECT_GT(changed, 0);
  // No level above 121 hPa (a grid from 125 hPa down): the solution stands as it is.
  reset();
  for (int k = 1; k <= LEVELS; ++k) l2h_ret.plev[k - 1] = 125.0f + 9.75f * static_cast<float>(k - 1);
  make_weights();
  for (int k = 1; k <= LEVELS; ++k) truth->H2OCDSup[k - 1] = in->H2OCDSup[k - 1] * 1.1f;
  observe();
  EXPECT_EQ(water(1), 0);
  EXPECT_EQ(out->final_HSB_ret, 0);
  for (int f = 1; f <= LEVELS; ++f) EXPECT_TRUE(std::isfinite(out->H2OCDSup[f - 1])) << f;
  double start = 0.0, got = 0.0, want = 0.0;
  for (int f = 1; f <= LEVELS; ++f) {
    start += in->H2OCDSup[f - 1];
    got += out->H2OCDSup[f - 1];
    want += truth->H2OCDSup[f - 1];
  }
  EXPECT_LT(std::fabs(got - want), 0.5 * std::fabs(start - want));
}

TEST_F(LinearGasSteps, AStepEnteredWithACodeCopiesItsInputAndSetsStatusThree) {
  struct row {
    const char* step;
    int32_t code_in, code_out;
    int8_t level2_data::*status;
  };
  const std::vector<row> rows = {{"water ir", 1, 1, &level2_data::final_h2o_ret},
                                 {"water mw", 3, 0, &level2_data::final_HSB_ret},
                                 {"ozone", 2, 2, &level2_data::final_o3_ret},
                                 {"co", 1, 1, &level2_data::final_co_ret},
                                 {"ch4", 1, 1, &level2_data::final_ch4_ret},
                                 {"co2", 2, 2, &level2_data::final_co2_ret}};
  observe();
  for (const row& c : rows) {
    std::memset(out.get(), 0x55, sizeof *out);
    int32_t rcode = c.code_in;
    float qual = 0.0f;
    const std::string s = c.step;
    if (s == "water ir" || s == "water mw") {
      rcode = water(s == "water ir" ? 0 : 1, c.code_in);
    } else if (s == "ozone") {
      retozonc(*cc, *in, *out, *rp, *err, 3, qual, rcode);
    } else if (s == "co") {
      retco(*cc, *in, *out, *rp, *err, 3, qual, rcode);
    } else if (s == "ch4") {
      retch4(*cc, *in, *out, *rp, *err, 3, qual, rcode);
    } else {
      retco2(*cc, *in, *out, *rp, *err, 3, qual, rcode);
    }
    EXPECT_EQ(rcode, c.code_out) << s;
    EXPECT_EQ(out.get()->*c.status, 3) << s;
    out.get()->*c.status = in.get()->*c.status;
    EXPECT_EQ(std::memcmp(out.get(), in.get(), sizeof *in), 0) << s;
  }
}

TEST_F(LinearGasSteps, OzoneRecoversItsChangeAndKeepsEveryLayerAboveTheFloor) {
  zorb_ret_control.ozofac = 0.5f;
  const std::vector<float> r = response({0.2f, 0.1f, -0.15f, 0.1f, 0.05f});
  for (int k = 1; k <= LEVELS; ++k) truth->O3CDSup[k - 1] = in->O3CDSup[k - 1] * (1.0f + r[k - 1]);
  observe();
  record();
  int32_t rcode = 0;
  float qual = 0.0f;
  retozonc(*cc, *in, *out, *rp, *err, 3, qual, rcode);
  EXPECT_EQ(rcode, 0);
  EXPECT_EQ(out->final_o3_ret, 0);
  for (int k = 1; k <= LEVELS; ++k) EXPECT_NEAR(out->O3CDSup[k - 1] / truth->O3CDSup[k - 1], 1.0, 2e-3) << k;
  // Pass 0 leaves the output as it came; passes are numbered from 0 in the labels.
  ASSERT_GE(qa_calls.size(), 4u);
  EXPECT_EQ(qa_calls[0].o3, std::vector<float>(in->O3CDSup, in->O3CDSup + LEVELS));
  EXPECT_EQ(qa_calls[0].label, "ScanSet=004,Footprint=003,Iteration=00,Desc=Current_Retrieval,File=retozonc,Line=0874");
  EXPECT_EQ(qa_calls[1].label.substr(39), "Desc=Current_Ret_Parm,File=retozonc,Line=0879");
  EXPECT_EQ(qa_calls.back().label.substr(39), "Desc=Current_Error_Estimate,File=retozonc,Line=0894");

  // A solution that takes the top layers below zero leaves exactly 0.1 molecules/cm2 there.
  reset();
  zorb_ret_control.ozofac = 0.5f;
  const std::vector<float> down = response({-3.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  for (int k = 1; k <= LEVELS; ++k) truth->O3CDSup[k - 1] = in->O3CDSup[k - 1] * (1.0f + down[k - 1]);
  observe();
  rcode = 0;
  retozonc(*cc, *in, *out, *rp, *err, 3, qual, rcode);
  int floored = 0;
  for (int k = 1; k <= LEVELS; ++k) {
    EXPECT_GE(out->O3CDSup[k - 1], 0.1f);
    floored += out->O3CDSup[k - 1] == 0.1f ? 1 : 0;
  }
  EXPECT_GT(floored, 0);
}

TEST_F(LinearGasSteps, AnOzoneFailureInPassOneLeavesTheInputProfile) {
  zorb_ret_control.ozofac = 0.5f;
  const std::vector<float> r = response({0.6f, 0.4f, -0.5f, 0.3f, 0.2f});
  for (int k = 1; k <= LEVELS; ++k) truth->O3CDSup[k - 1] = in->O3CDSup[k - 1] * (1.0f + r[k - 1]);
  observe();
  zero_from = 2;   // the Jacobians of pass 1 are zero: the solver finds a tiny diagonal
  int32_t rcode = 0;
  float qual = 0.0f;
  retozonc(*cc, *in, *out, *rp, *err, 3, qual, rcode);
  EXPECT_EQ(gas_calls, 2);
  EXPECT_EQ(rcode, 1);
  EXPECT_EQ(out->final_o3_ret, 1);
  EXPECT_EQ(std::memcmp(out->O3CDSup, in->O3CDSup, sizeof in->O3CDSup), 0);
}

TEST_F(LinearGasSteps, CoChangesAreLimitedToEightyPercentAndMethaneIsAppliedInFull) {
  // The truth triples the gas everywhere; with a scale of 0.5 one coefficient of 4 asks for
  // +200 %. The Jacobians fail on the call after the first applied update, so the output
  // holds that update.
  const std::vector<float> r = response({2.0f, 2.0f, 2.0f, 2.0f, 2.0f});
  for (const char* gas : {"co", "ch4"}) {
    reset();
    const bool co = std::string(gas) == "co";
    zorb_ret_control.cofac = zorb_ret_control.ch4fac = 0.5f;
    float* t = co ? truth->COCDSup : truth->CH4CDSup;
    for (int k = 1; k <= LEVELS; ++k) t[k - 1] *= 1.0f + r[k - 1];
    observe();
    zero_from = co ? 3 : 2;   // CO: passes 0 and 1 solve; CH4: the first iteration
    int32_t rcode = 0;
    float qual = 0.0f;
    if (co)
      retco(*cc, *in, *out, *rp, *err, 3, qual, rcode);
    else
      retch4(*cc, *in, *out, *rp, *err, 3, qual, rcode);
    EXPECT_EQ(rcode, 1) << gas;
    EXPECT_EQ(co ? out->final_co_ret : out->final_ch4_ret, co ? 2 : 1) << gas;
    const float* o = co ? out->COCDSup : out->CH4CDSup;
    const float* i = co ? in->COCDSup : in->CH4CDSup;
    for (int k = 1; k <= LEVELS; ++k)
      EXPECT_NEAR(o[k - 1] / i[k - 1], co ? 1.8f : 3.0f, 2e-3) << gas << " level " << k;
  }
}

TEST_F(LinearGasSteps, CoResidualsLeaveOutTheTuningCorrectionMethaneTakesIt) {
  // The truth is the start; a tuning correction of -2 K on every infrared channel.
  observe();
  for (int32_t n = 1; n <= NIR; ++n) cc->vesk_tune_cor[n - 1] = -2.0f;
  int32_t rcode = 0;
  float qual = 0.0f;
  retco(*cc, *in, *out, *rp, *err, 3, qual, rcode);
  EXPECT_EQ(rcode, 0);
  EXPECT_EQ(out->final_co_ret, 0);
  for (int k = 1; k <= LEVELS; ++k) EXPECT_NEAR(out->COCDSup[k - 1] / in->COCDSup[k - 1], 1.0f, 1e-5f) << k;
  retch4(*cc, *in, *out, *rp, *err, 3, qual, rcode);
  EXPECT_EQ(rcode, 0);
  double moved = 0.0;
  for (int k = 1; k <= LEVELS; ++k) moved = std::max(moved, std::fabs(out->CH4CDSup[k - 1] / in->CH4CDSup[k - 1] - 1.0));
  EXPECT_GT(moved, 0.05);
}

TEST_F(LinearGasSteps, Co2IsRetrievedWithItsErrorAtMostNine) {
  truth->CO2ppmv = 383.0f;
  observe();
  int32_t rcode = 0;
  float qual = 0.0f;
  retco2(*cc, *in, *out, *rp, *err, 3, qual, rcode);
  EXPECT_EQ(rcode, 0);
  EXPECT_EQ(out->final_co2_ret, 0);
  EXPECT_NEAR(out->CO2ppmv, 383.0f, 0.05f);
  EXPECT_GE(err->CO2ppmv, 0.5f);
  EXPECT_LT(err->CO2ppmv, 4.0f);
  // The infrared model keeps the retrieved amount.
  EXPECT_NEAR(trace_model_record().co2per, (out->CO2ppmv - CO2_REF) * 100.0f / CO2_REF, 1e-4f);

  // A large prior error: the posterior is held at 9.
  reset();
  err->CO2ppmv = 400.0f;
  zorb_ret_control.co2wgt = 1e-3f;   // damped hard: the prior dominates
  observe();
  rcode = 0;
  retco2(*cc, *in, *out, *rp, *err, 3, qual, rcode);
  EXPECT_EQ(rcode, 0);
  EXPECT_EQ(err->CO2ppmv, 9.0f);

  // Every channel bad: status 3, CO2 unchanged and still given to the infrared model.
  reset();
  observe();
  for (int32_t n = 1; n <= NIR; ++n) cc->radiances[n - 1] = -9999.0f;
  in->CO2ppmv = 391.0f;
  rcode = 0;
  retco2(*cc, *in, *out, *rp, *err, 3, qual, rcode);
  EXPECT_EQ(rcode, 1);
  EXPECT_EQ(out->final_co2_ret, 3);
  EXPECT_EQ(out->CO2ppmv, 391.0f);
  EXPECT_NEAR(trace_model_record().co2per, (391.0f - CO2_REF) * 100.0f / CO2_REF, 1e-4f);
}

TEST_F(LinearGasSteps, SeveralCo2SlabsStillSolveOneFunction) {
  zorb_ret_control_block& z = zorb_ret_control;
  z.nlevco2 = static_cast<int32_t>(LEV.size());
  std::copy(LEV.begin(), LEV.end(), z.levco2);
  truth->CO2ppmv = 376.0f;
  observe();
  int32_t rcode = 0;
  float qual = 0.0f;
  retco2(*cc, *in, *out, *rp, *err, 3, qual, rcode);
  EXPECT_EQ(rcode, 0);
  EXPECT_TRUE(out->final_co2_ret == 0 || out->final_co2_ret == 1);
  EXPECT_NEAR(out->CO2ppmv, 376.0f, 0.05f);
}
