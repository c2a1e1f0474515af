// The temperature step with a linear forward model installed in place of the real one: the
// AMSU-A brightness temperatures are fixed weighted sums of the level temperatures, so one
// undamped solve recovers a truth that lies in the span of the step's functions, and the
// step stops converged before its second solve. The same model drives the step's edges:
// too few channels, a nonzero code on entry, the iteration limit, and the QA-support records.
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
#include "zorb_ret_control.h"
#include "zorb_slab.h"
#include "zorb_steps.h"

namespace {

constexpr int32_t LEVELS = 100;
constexpr int32_t NCH = 15;

// Weights A(c, L) of the linear model: a bell in ln p around a level of each channel.
std::vector<double> weights;
double offset_of(int32_t c) { return 20.0 + c; }

void make_weights() {
  weights.assign(static_cast<size_t>(NCH) * LEVELS, 0.0);
  for (int32_t c = 1; c <= NCH; ++c) {
    const double centre = std::log(l2h_ret.plev[std::min(99, 5 + 6 * c) - 1]);
    double s = 0.0;
    for (int L = 1; L <= LEVELS; ++L) {
      const double x = (std::log(l2h_ret.plev[L - 1]) - centre) / 0.8;
      weights[(c - 1) * LEVELS + L - 1] = std::exp(-x * x);
      s += std::exp(-x * x);
    }
    for (int L = 1; L <= LEVELS; ++L) weights[(c - 1) * LEVELS + L - 1] /= s;
  }
}

double linear_bt(int32_t c, const float* T, int32_t N) {
  double s = offset_of(c);
  for (int L = 1; L <= N; ++L) s += weights[(c - 1) * LEVELS + L - 1] * T[L - 1];
  return s;
}

int32_t fake_forward(const level2_data& s, const int32_t& n, const int32_t* chan, const vesk_l1b_footprint& cc,
                     const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb, const float&, const float&,
                     const int32_t&, const bool&, step_channels& w) {
  for (int32_t l = 1; l <= n; ++l) {
    const int32_t c = chan[l - 1];
    w.calc[l - 1] = w.bt[l - 1] = static_cast<float>(linear_bt(c, s.TAirSup, s.nSurfSup));
    w.fac[l - 1] = 1.0f;
    w.tdown[l - 1] = 0.0f;
    w.tausun[l - 1] = 0.0f;
    std::fill(w.tau[l - 1], w.tau[l - 1] + LEVELS, 0.0f);
    std::fill(w.taur[l - 1], w.taur[l - 1] + LEVELS, 0.0f);
    w.diffbt[l - 1] = step_residual(c, step_observed(c, cc, amsu, hsb), w.calc[l - 1],
                                    step_tuning(c, cc, amsu, hsb), w.fac[l - 1]);
  }
  meantemp(s.nSurfSup, l2h_ret.plev, s.PSurfStd, s.TAirSup, w.tlayer);
  return 0;
}

int fake_jacobians = 0;
float jacobian_scale = 1.0f;   // below 1: every solve overshoots
void fake_tmpder(const int32_t& nch, const int32_t* chan, const int32_t& N, const int32_t& nptr, const int32_t* ptr,
                 const float* p, const float*, float* K, const float*, const float*, const float*,
                 const int32_t& halftop, const int32_t& halfbot, const float&, const float&, const float*,
                 const float*, const float&, const float*, const float*) {
  ++fake_jacobians;
  for (int32_t j = 1; j < nptr; ++j) {
    std::vector<float> a(nptr, 0.0f), r(LEVELS, 0.0f);
    a[j - 1] = 1.0f;
    slb2fin(a.data(), r.data(), ptr, nptr, p, halftop, halfbot);
    for (int32_t k = 1; k <= nch; ++k) {
      double s = 0.0;
      for (int L = 1; L <= N; ++L) s += weights[(chan[k - 1] - 1) * LEVELS + L - 1] * r[L - 1];
      K[(k - 1) + (j - 1) * STEP_CHANNELS] = static_cast<float>(s) * jacobian_scale;
    }
  }
}

struct qa_call {
  int32_t type;
  std::string label;
  std::vector<float> t;   // TAirSup of a level-2 record
};
std::vector<qa_call> qa_calls;
void record_qa(const int32_t& type, const char* label, const int32_t&, const void* record) {
  qa_call c{type, std::string(label), {}};
  if (type == 4) {
    const auto* r = static_cast<const level2_data*>(record);
    c.t.assign(r->TAirSup, r->TAirSup + LEVELS);
  }
  qa_calls.push_back(c);
}

class LinearTemperatureStep : public ::testing::Test {
 protected:
  test_pcf pcf;
  std::unique_ptr<level2_data> in = std::make_unique<level2_data>(), out = std::make_unique<level2_data>(),
                               err = std::make_unique<level2_data>();
  std::unique_ptr<ret_parm> rp = std::make_unique<ret_parm>();
  std::unique_ptr<vesk_l1b_footprint> cc = std::make_unique<vesk_l1b_footprint>();
  amsu_l1b_footprint amsu{};
  hsb_l1b_footprint hsb{};
  std::vector<float> truth = std::vector<float>(LEVELS);
  int32_t nptr = 0;

  void SetUp() override { set_up(1.0f); }
  // The truth departs from the start by amplitude times a combination of the functions.
  void set_up(float amplitude) {
    pcf.install();
    for (int k = 1; k <= LEVELS; ++k)
      l2h_ret.plev[k - 1] = static_cast<float>(0.05 * std::pow(1100.0 / 0.05, (k - 1) / 99.0));
    make_weights();
    zorb_ret_control_reset();
    zorb_ret_control_block& z = zorb_ret_control;
    z.nchtemp = z.nchtemp2 = NCH;
    for (int32_t c = 1; c <= NCH; ++c) z.ichtemp[c - 1] = c;
    const std::vector<int32_t> lev = {1, 30, 50, 65, 78, 88, 100};
    z.nlevtemp = static_cast<int32_t>(lev.size());
    std::copy(lev.begin(), lev.end(), z.levtemp);
    z.nlevwatr = 3;
    z.levwatr[0] = 1;
    z.levwatr[1] = 60;
    z.levwatr[2] = 100;
    z.twgt = 1e6f;   // no damping
    z.numfov = 1;
    for (int c = 1; c <= 15; ++c) freqs.nedt[freqs_amsu_index(c)] = 0.2f;
    level2_data& s = *in;
    s.nSurfSup = 100;
    s.PSurfStd = 1100.0f;
    s.TSurfStd = 290.0f;
    s.emismwpar = 0.6f;
    s.dn = 2;
    for (int k = 1; k <= LEVELS; ++k) {
      s.TAirSup[k - 1] = 200.0f + 0.8f * k;
      s.H2OCDSup[k - 1] = 1e18f;
      s.O3CDSup[k - 1] = 1e16f;
      err->TAirSup[k - 1] = 2.0f;
      l2d_zorb_nullerr.TAirSup[k - 1] = 0.5f;
    }
    // The truth: the start plus a combination of the step's functions.
    std::vector<int32_t> ptr(31);
    const float delta = 50.0f;
    get_slab_pointers(z.nlevtemp, z.levtemp, s.nSurfSup, l2h_ret.plev, delta, nptr, ptr.data());
    std::vector<float> a(31, 0.0f), r(LEVELS, 0.0f);
    for (int j = 1; j < nptr; ++j) a[j - 1] = amplitude * (j % 2 ? 1.5f : -1.0f) * (1.0f + 0.1f * j);
    slb2fin(a.data(), r.data(), ptr.data(), nptr, l2h_ret.plev, z.thalftop, z.thalfbot);
    for (int k = 1; k <= LEVELS; ++k) truth[k - 1] = s.TAirSup[k - 1] + r[k - 1];
    for (int32_t c = 1; c <= 15; ++c) amsu.brightness_temp[c - 1] = static_cast<float>(linear_bt(c, truth.data(), 100));
    step_model = {fake_forward, fake_tmpder};
    fake_jacobians = 0;
    jacobian_scale = 1.0f;
  }
  void TearDown() override {
    step_model = {step_forward, tmpder};
    step_qa_support = nullptr;
    qa_support_output = 0;
  }
  // QA-support records from now on go to qa_calls.
  void record() {
    qa_calls.clear();
    step_qa_support = record_qa;
    qa_support_output = 1;
    scan_set = 7;
  }
  int32_t run(int32_t ipass = 1, int32_t rcode = 0) {
    float qual = 0.0f;
    rettmpc(*cc, amsu, hsb, *in, *out, *rp, ipass, *err, 7, qual, rcode);
    return rcode;
  }
};

}  // namespace

TEST_F(LinearTemperatureStep, OneUndampedSolveRecoversTheTruthAndTheStepConverges) {
  record();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(out->final_temp_ret, 0);
  // Two solves: the first recovers the truth, the second changes nothing, and the test before
  // a third finds the step converged. Records of iterations 1 and 2, then the error estimate.
  ASSERT_EQ(qa_calls.size(), 5u);
  const char* head = "ScanSet=007,Footprint=007,Iteration=";
  EXPECT_EQ(qa_calls[0].label, std::string(head) + "01,Desc=Current_Retrieval,File=rettmpc,Line=1128");
  EXPECT_EQ(qa_calls[1].label, std::string(head) + "01,Desc=Current_Ret_Parm,File=rettmpc,Line=1133");
  EXPECT_EQ(qa_calls[1].type, 5);
  EXPECT_EQ(qa_calls[2].label, std::string(head) + "02,Desc=Current_Retrieval,File=rettmpc,Line=1128");
  EXPECT_EQ(qa_calls[4].label, std::string(head) + "03,Desc=Current_Error_Estimate,File=rettmpc,Line=1149");
  EXPECT_EQ(qa_calls[4].type, 4);
  for (const std::vector<float>* t : {&qa_calls[0].t, &qa_calls[2].t}) {
    double worst = 0.0;
    for (int k = 1; k <= 100; ++k) worst = std::max(worst, std::fabs(static_cast<double>((*t)[k - 1]) - truth[k - 1]));
    EXPECT_LT(worst, 1e-4 * 300.0);
  }
  double worst = 0.0;
  for (int k = 1; k <= 100; ++k)
    worst = std::max(worst, std::fabs(static_cast<double>(out->TAirSup[k - 1]) - truth[k - 1]) / truth[k - 1]);
  EXPECT_LT(worst, 1e-4);
  EXPECT_LT(rp->cnv_temp.cnorm, 0.1f * rp->cnv_temp.cnoise);
  EXPECT_EQ(fake_jacobians, 2);   // the first increment's largest coefficient is above 1 K
  // The errors of the levels: the null error plus the functions' share, no more than the prior.
  for (int k = 1; k <= 100; ++k) {
    EXPECT_GE(err->TAirSup[k - 1], 0.5f);
    EXPECT_LE(err->TAirSup[k - 1], 0.5f + 2.0f * 2.0f);
  }
  // The other fields are the input's.
  EXPECT_EQ(out->TSurfStd, in->TSurfStd);
  EXPECT_EQ(out->emismwpar, in->emismwpar);
}

TEST_F(LinearTemperatureStep, EdgesOfTheFrame) {
  // Too few channels: channel 1 to 3 fill, 12 of 15 < 0.85: status 3, output = input.
  for (int c = 1; c <= 3; ++c) amsu.brightness_temp[c - 1] = -9999.0f;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(out->final_temp_ret, 3);
  EXPECT_EQ(std::memcmp(out->TAirSup, in->TAirSup, sizeof in->TAirSup), 0);
  // Pass 2 screens only the first nchtemp2 entries: the fill channels beyond them do not count.
  zorb_ret_control.nchtemp2 = 0;
  for (int c = 1; c <= 3; ++c) zorb_ret_control.ichtemp[c + 11] = c;   // fill channels at the end
  for (int c = 1; c <= 12; ++c) zorb_ret_control.ichtemp[c - 1] = c + 3;
  zorb_ret_control.nchtemp2 = 12;
  EXPECT_EQ(run(2), 0);
  EXPECT_EQ(out->final_temp_ret, 0);
  EXPECT_EQ(run(1), 1);
  // A nonzero code on entry: status 3, the code kept, the state copied.
  EXPECT_EQ(run(2, 2), 2);
  EXPECT_EQ(out->final_temp_ret, 3);
}

TEST_F(LinearTemperatureStep, SmallIncrementsKeepJacobiansAndTenSolvesAreTheLimit) {
  // Coefficients below 1 K: the Jacobians of the first iteration serve the second.
  set_up(0.3f);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(out->final_temp_ret, 0);
  EXPECT_EQ(fake_jacobians, 1);
  // A Jacobian of 0.6 times the model's: every solve overshoots by two thirds of the residual,
  // too slowly converging for ten solves. Status 1, the tenth update kept.
  set_up(5.0f);
  jacobian_scale = 0.6f;
  record();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(out->final_temp_ret, 1);
  ASSERT_FALSE(qa_calls.empty());
  EXPECT_EQ(qa_calls.back().label.substr(36, 2), "11");
  EXPECT_EQ(qa_calls[qa_calls.size() - 3].t, std::vector<float>(out->TAirSup, out->TAirSup + LEVELS));
}

TEST_F(LinearTemperatureStep, DivergenceRestoresTheStateBeforeTheLastUpdate) {
  // A Jacobian of 0.45 times the model's: each solve overshoots by more than the residual, so
  // the second increment is larger than the first and the step returns to the first result.
  jacobian_scale = 0.45f;
  record();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(out->final_temp_ret, 0);
  ASSERT_EQ(qa_calls.size(), 5u);   // two solves, the error estimate at iteration 3
  EXPECT_EQ(qa_calls[0].t, std::vector<float>(out->TAirSup, out->TAirSup + LEVELS));
  EXPECT_NE(qa_calls[2].t, qa_calls[0].t);
  EXPECT_EQ(rp->cnv_temp.cnorm, rp->cnv_temp.cnormold);
}
