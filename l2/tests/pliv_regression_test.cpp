// The regression first guess on designed sets: eight predictor channels and three
// orthonormal eigenvectors, radiances built from known scores plus a known part outside
// their span, so that the scores, the cloud-clearing score and its band sub-scores, the
// angle correction of each footprint's bin and the solutions of both schemes are known
// exactly; the score test, zero predictors, a missing day/night index, the repair of a
// missing predictor, the neighbour search and the matrix-vector product.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "l2_blocks.h"
#include "level2_records.h"
#include "pliv_retrieval.h"
#include "pliv_support.h"
#include "ret_parm.h"
#include "status_codes.h"
#include "test_log.h"

namespace {

using namespace pliv_test;

constexpr int NPRED = 8;
constexpr int CHANNELS[NPRED] = {100, 300, 500, 700, 900, 1100, 1300, 1500};   // 735 .. 1943 cm-1
constexpr float AVG = 10.0f;
const float R8 = 1.0f / std::sqrt(8.0f);
// Three orthonormal eigenvectors and a unit vector orthogonal to them.
constexpr int H[4][NPRED] = {{1, 1, 1, 1, 1, 1, 1, 1},
                             {1, -1, 1, -1, 1, -1, 1, -1},
                             {1, 1, -1, -1, 1, 1, -1, -1},
                             {1, 1, 1, 1, -1, -1, -1, -1}};

float noise(int ch) { return freqs.noise[freqs_ir_index(ch)]; }

struct designed {
  test_pcf pcf;
  float a[3] = {2.0f, -1.5f, 0.75f};   // the scores
  float c = 0.0f;                      // the part outside the span
  explicit designed(int new_scheme) {
    pcf.install();
    pliv_ret_control_reset();
    set_channel_table();
    std::memset(&control, 0, sizeof control);
    pliv_ret_control_block& b = pliv_ret_control;
    b.score_lmt = 100.0f;
    b.scoreon = 1;
    for (int d = 0; d < 2; ++d) {
      pliv_reg_set& s = b.reg_set[d];
      pliv_reg_mean& m = b.reg_mean[d];
      s.new_scheme = new_scheme;
      s.nchan_pc = NPRED;
      s.use_rad = 1;
      s.sub_mean = 1;
      s.rad_source = PLIV_RAD_SOURCE_CC;
      s.llev = 100;
      for (int j = 0; j < NPRED; ++j) {
        s.chan_pc[j] = CHANNELS[j] + PLIV_NCH_MW;
        s.freq_pc[j] = ir_freq(CHANNELS[j]);
        s.norm_pc[j] = noise(CHANNELS[j]);
        m.avg_pc[j] = AVG;
        for (int k = 0; k < 3; ++k) s.eigvec[k][j] = static_cast<float>(H[k][j]) * R8;
      }
      // Pass scheme: one pass of three scores, the temperature of level 50 and the skin.
      s.npass = 1;
      s.npc_pass[0] = 3;
      s.nsol[0] = 2;
      std::memcpy(s.sol_code[0][0], "tmp", 3);
      s.sol_lev[0][0] = 50;
      std::memcpy(s.sol_code[0][1], "tsf", 3);
      s.sol_lev[0][1] = 1;
      m.soln_mean[0][0] = 250.0f;
      m.soln_mean[0][1] = 290.0f;
      for (int k = 0; k < 3; ++k) s.reg_coef[0][k][0] = static_cast<float>(k + 1);
      s.reg_coef[0][0][1] = 0.5f;
      // Angle correction of bin k: the identity and the constant 0.1 k.
      s.nang_pc = 4;
      for (int bin = 1; bin <= PLIV_ANG_BINS; ++bin)
        for (int j = 0; j < 3; ++j) {
          s.ang_coef[bin - 1][j][j] = 1.0f;
          s.ang_coef[bin - 1][3][j] = 0.1f * static_cast<float>(bin);
        }
      // Training mean: 200 K, skin 280 K.
      m.mean_nlev = 100;
      m.mean_nemis = 0;
      for (int k = 0; k < 100; ++k) {
        m.train_mean[k] = 200.0f;
        m.train_mean[100 + k] = 1.0e20f;
        m.train_mean[200 + k] = 1.0e16f;
        m.pres_reg[k] = 1.0f + 10.0f * static_cast<float>(k);
      }
      m.train_mean[400] = 280.0f;
      // Class scheme: eigenvalues 4, 9, 16; temperatures 240 + a1 + a2; water 1 g/kg.
      s.npc_reg = 3;
      s.nagle = 1;
      s.eigval[0] = 4.0f;
      s.eigval[1] = 9.0f;
      s.eigval[2] = 16.0f;
      for (int i = 1; i <= 100; ++i) {
        const int t = 1 + 4 * (i - 1);
        s.class_coef[0][0][t - 1] = 240.0f;
        s.class_coef[0][1][t - 1] = 2.0f;
        s.class_coef[0][2][t - 1] = 3.0f;
        s.class_coef[0][0][t] = 1.0f;
        s.class_coef[0][0][t + 2] = -5.0f;
      }
    }
    for (int k = 0; k < 100; ++k) l2h_ret.plev[k] = 1.0f + 10.0f * static_cast<float>(k);
  }
  // The footprint's records: its cloud-cleared radiances from the scores and c, l2d_cc a
  // land footprint of day/night index dn.
  void fill(int fp, int dn) {
    scan_set_record& r = scan_set_data[fp - 1];
    std::memset(&r, 0, sizeof r);
    std::fill(std::begin(r.vesk_cc.radiances), std::end(r.vesk_cc.radiances), 1.0f);
    for (int j = 0; j < NPRED; ++j) {
      float v = AVG + c * H[3][j] * R8;
      for (int k = 0; k < 3; ++k) v += a[k] * H[k][j] * R8;
      r.vesk_cc.radiances[CHANNELS[j] - 1] = v * noise(CHANNELS[j]);
    }
    for (auto& line : r.vesk)
      for (vesk_l1b_footprint& s : line) s = r.vesk_cc;
    for (level2_data* x : {&l2d_cc[fp - 1], &l2d_guess[fp - 1], &l2d_pliv[fp - 1], &l2d_best[fp - 1],
                           &l2d_zorb_mwret[fp - 1]}) {
      std::memset(x, 0, sizeof *x);
      for (float& v : x->Initial_CC_subscores) v = 7.0f;
    }
    level2_data& cc = l2d_cc[fp - 1];
    cc.dn = dn;
    cc.nSurfSup = 98;
    cc.PSurfStd = 975.0f;
    cc.MWSurfClass = MW_LAND;
    cc.landFrac = 1.0f;
    cc.RetQAFlag = 0xFFFF;
    for (int k = 0; k < 100; ++k) cc.H2OCDSup[k] = 1.0e20f;
  }
  int32_t run(int fp) {
    int32_t codes[L2_FOOTPRINTS] = {};
    ret_driver_ifg(fp, 3, codes);
    return codes[fp - 1];
  }
};

std::string label(const level2_data& r) { return std::string(r.stage_label, 10); }

// Footprints next to nadir take bin 1, the scan ends bin 15; the solution of the pass is
// the regression of the angle-corrected scores; the cloud-clearing score is the norm of the
// part outside the eigenvectors' span; a successful guess becomes the initial record and
// the best one.
TEST(PlivRegression, PassSchemeOnADesignedSet) {
  struct bin_case {
    int fp, bin;
  };
  for (const bin_case bc : {bin_case{15, 1}, bin_case{16, 1}, bin_case{1, 15}, bin_case{30, 15}, bin_case{8, 8}}) {
    SCOPED_TRACE(bc.fp);
    designed d(0);
    d.c = 1.6f;
    d.fill(bc.fp, 1);
    ASSERT_EQ(d.run(bc.fp), 0) << d.pcf.log();
    const level2_data& g = l2d_guess[bc.fp - 1];
    const float shift = 0.1f * static_cast<float>(bc.bin);
    EXPECT_NEAR(g.TAirSup[49], 250.0f + (d.a[0] + shift) + 2 * (d.a[1] + shift) + 3 * (d.a[2] + shift), 1e-4f);
    EXPECT_NEAR(g.TSurfStd, 290.0f + 0.5f * (d.a[0] + shift), 1e-4f);
    EXPECT_EQ(g.TAirSup[48], 200.0f);   // the training mean elsewhere
    EXPECT_NEAR(g.Initial_CC_score, 1.6f * R8, 1e-5f);
    for (int b : {1, 2, 4}) EXPECT_NEAR(g.Initial_CC_subscores[b], 1.6f * R8, 1e-5f) << b;
    for (int b : {0, 3, 5}) EXPECT_EQ(g.Initial_CC_subscores[b], 7.0f) << b;
    EXPECT_EQ(g.retrieval_type, 40);
    EXPECT_EQ(g.RetQAFlag, 0xFFFF & ~4);
    EXPECT_EQ(g.bad_1st_regres, 0);
    EXPECT_EQ(g.icc_bad_rad, 0);
    EXPECT_EQ(label(g), "Initial-FG");
    EXPECT_EQ(label(l2d_best[bc.fp - 1]), "Initial-FG");
    EXPECT_EQ(l2d_pliv[bc.fp - 1].TAirSup[49], g.TAirSup[49]);
    EXPECT_EQ(l2d_best[bc.fp - 1].TSurfStd, g.TSurfStd);
    EXPECT_EQ(l2d_zorb_mwret[bc.fp - 1].RetQAFlag, g.RetQAFlag);
    EXPECT_EQ(l2d_zorb_mwret[bc.fp - 1].Initial_CC_score, g.Initial_CC_score);
  }
}

// Without passes the guess is the training mean over the cloud-cleared record.
TEST(PlivRegression, NoPassesLeaveTheTrainingMean) {
  designed d(0);
  pliv_ret_control.reg_set[0].npass = 0;
  d.fill(5, 1);
  ASSERT_EQ(d.run(5), 0);
  const level2_data& g = l2d_guess[4];
  for (int k = 0; k < 100; ++k) ASSERT_EQ(g.TAirSup[k], 200.0f) << k;
  EXPECT_EQ(g.TSurfStd, 280.0f);
  EXPECT_EQ(g.nSurfSup, 98);
  EXPECT_EQ(g.PSurfStd, 975.0f);
}

// The class scheme: scores scaled by the roots of their eigenvalues, the temperatures of
// levels 1..97 and of the surface from the designed rows.
TEST(PlivRegression, ClassSchemeOnADesignedSet) {
  designed d(1);
  d.fill(20, 2);
  ASSERT_EQ(d.run(20), 0) << d.pcf.log();
  const level2_data& g = l2d_guess[19];
  const float t = 240.0f + d.a[0] + d.a[1];
  for (int k = 0; k < 97; ++k) ASSERT_NEAR(g.TAirSup[k], t, 1e-4f) << k;
  EXPECT_NEAR(g.TSurfStd, t, 1e-4f);
  EXPECT_NEAR(g.TSurfAir, t, 1e-4f);
  EXPECT_NEAR(g.Initial_CC_score, 0.0f, 1e-5f);
  EXPECT_EQ(l2d_best[19].retrieval_type, 40);
}

// A fill radiance among the predictors: the mean of its frequency neighbours (all seven
// others here, weighted by their divisors), then its reconstruction from the first scores, which goes back into the
// predictor radiances. With the radiances in the span, the reconstruction keeps 3/8 of the
// neighbours' error (the squared norm of the predictor's row of the three eigenvectors).
TEST(PlivRegression, AMissingPredictorIsRepaired) {
  designed d(1);
  d.fill(12, 1);
  const int j = 3;   // predictor 4
  float truth[NPRED], neighbours = 0.0f;
  for (int i = 0; i < NPRED; ++i) {
    truth[i] = scan_set_data[11].vesk_cc.radiances[CHANNELS[i] - 1] / noise(CHANNELS[i]) - AVG;
    if (i != j) neighbours += truth[i] * noise(CHANNELS[i]);
  }
  const float e = neighbours / 7.0f / noise(CHANNELS[j]) - truth[j];
  scan_set_data[11].vesk_cc.radiances[CHANNELS[j] - 1] = -9999.0f;
  ASSERT_EQ(d.run(12), 0) << d.pcf.log();
  EXPECT_EQ(pliv_fg_work.nbad, 1);
  EXPECT_NEAR(pliv_fg_work.veskx_cc[CHANNELS[j] - 1], (AVG + truth[j] + 0.375f * e) * noise(CHANNELS[j]), 1e-4f);
  // The final scores carry the rest: score k = a_k + (3/8 e) h_k4.
  const float t = 240.0f + (d.a[0] + 0.375f * e * H[0][j] * R8) + (d.a[1] + 0.375f * e * H[1][j] * R8);
  EXPECT_NEAR(l2d_guess[11].TAirSup[10], t, 1e-3f);
}

// Footprint failures: the score above its limit, a zero predictor or mean, a missing
// day/night index, a non-positive eigenvalue. The failure flags reach the best, initial,
// guess and microwave part records, the cloud-clearing score every record, and the run
// goes on.
TEST(PlivRegression, FailuresOfAFootprint) {
  struct fail_case {
    const char* what;
    int scheme;
    std::function<void(designed&)> setup;
    int32_t rc;
    long code;
  };
  const std::vector<fail_case> cases = {
      {"score above its limit", 0, [](designed& d) { d.c = 30.0f; pliv_ret_control.score_lmt = 5.0f; }, 1,
       PLIV_SCORE_HIGH},
      {"score above its limit, class scheme", 1, [](designed& d) { d.c = 30.0f; pliv_ret_control.score_lmt = 5.0f; },
       1, PLIV_SCORE_HIGH},
      {"zero predictor", 0,
       [](designed&) { scan_set_data[6].vesk_cc.radiances[CHANNELS[2] - 1] = 0.0f; }, 32, PLIV_ZERO_PREDICTOR},
      {"zero mean", 1, [](designed&) { pliv_ret_control.reg_mean[0].avg_pc[5] = 0.0f; }, 32, PLIV_ZERO_PREDICTOR},
      {"non-positive eigenvalue", 1, [](designed&) { pliv_ret_control.reg_set[0].eigval[2] = 0.0f; }, 32,
       PLIV_ZERO_PREDICTOR},
      {"no day/night index", 0, [](designed&) { l2d_cc[6].dn = 0; }, 8, PLIV_BAD_DN},
      {"no day/night index, class scheme", 1, [](designed&) { l2d_cc[6].dn = 3; }, 8, PLIV_BAD_DN},
  };
  for (const fail_case& fc : cases) {
    SCOPED_TRACE(fc.what);
    designed d(fc.scheme);
    fc.setup(d);
    d.fill(7, 1);
    fc.setup(d);
    EXPECT_EQ(d.run(7), fc.rc);
    EXPECT_EQ(logged(d.pcf, fc.code), 1) << d.pcf.log();
    EXPECT_EQ(logged(d.pcf, PLIV_REGRESSION_FAILED, "scan set 3, footprint 7: the regression first guess failed with code " +
                                                        std::to_string(fc.rc)),
              1)
        << d.pcf.log();
    for (level2_data* r : {&l2d_best[6], &l2d_pliv[6], &l2d_guess[6], &l2d_zorb_mwret[6]}) {
      EXPECT_EQ(r->bad_1st_regres, 1);
      EXPECT_EQ(r->bad_1st, 1);
    }
    EXPECT_NE(l2d_guess[6].retrieval_type, 40);
    const int8_t bad = fc.rc == 1 ? 1 : 0;
    EXPECT_EQ(l2d_cc[6].icc_bad_rad, bad);
    EXPECT_EQ(l2d_zorb_mwret[6].icc_bad_rad, bad);
    if (fc.rc == 1) {
      EXPECT_NEAR(l2d_best[6].Initial_CC_score, 30.0f * R8, 1e-4f);
      EXPECT_NEAR(l2d_pliv[6].Initial_CC_subscores[1], 30.0f * R8, 1e-4f);
    }
  }
}

// With the score test off the score is still computed and stored.
TEST(PlivRegression, TheScoreWithoutItsTest) {
  designed d(0);
  d.c = 30.0f;
  pliv_ret_control.score_lmt = 5.0f;
  pliv_ret_control.scoreon = 0;
  d.fill(9, 1);
  EXPECT_EQ(d.run(9), 0);
  EXPECT_NEAR(l2d_best[9 - 1].Initial_CC_score, 30.0f * R8, 1e-4f);
  EXPECT_EQ(l2d_cc[8].icc_bad_rad, 0);
}

// The neighbour search: the sorted bracket of the frequency, a window of nuse positions
// that skips it and stays inside the list (a window that would pass the end starts at
// n - nuse - 1, leaving room for the skip).
TEST(PlivRegression, FrequencyNeighbours) {
  // Predictors 1..12 at unsorted frequencies; sorted order 700, 710, ..., 810.
  const std::vector<float> freq = {760, 700, 780, 710, 720, 800, 730, 740, 810, 750, 770, 790};
  const auto predictor_at = [&](float f) {
    for (size_t i = 0; i < freq.size(); ++i)
      if (freq[i] == f) return static_cast<int32_t>(i + 1);
    return 0;
  };
  struct nb_case {
    float f;
    int nuse;
    std::vector<float> expect;   // the neighbours' frequencies in order
  };
  const std::vector<nb_case> cases = {
      {750, 4, {730, 740, 760, 770}},                 // in the middle: two on each side
      {700, 4, {710, 720, 730, 740}},                 // the first: the window starts at 1
      {810, 4, {760, 770, 780, 790}},                 // the last: moved back to start at n - nuse - 1
      {755, 2, {740, 760}},                           // between two predictors
      {690, 3, {700, 710, 720}},                      // below every frequency
      {700, 20, {710, 720, 730, 740, 750, 760, 770, 780, 790, 800, 810}},   // fewer than nuse
  };
  for (const nb_case& c : cases) {
    SCOPED_TRACE(c.f);
    int32_t idx[20] = {};
    const int32_t n = static_cast<int32_t>(freq.size());
    const int32_t count = fill_ch(freq.data(), n, c.f, c.nuse, idx);
    ASSERT_EQ(count, static_cast<int32_t>(c.expect.size()));
    for (int k = 0; k < count; ++k) EXPECT_EQ(idx[k], predictor_at(c.expect[k])) << k;
  }
}

TEST(PlivRegression, MatrixVectorProduct) {
  // a (3 x 2, leading dimension 4) column by column.
  const std::vector<float> a = {1, 2, 3, 99, 4, 5, 6, 99};
  const std::vector<float> x = {1.0f, -0.5f};
  float y[3] = {7, 7, 7};
  mtx_vec_mul(a.data(), 4, 2, x.data(), 2, y, 3, 2);
  EXPECT_EQ(y[0], -1.0f);
  EXPECT_EQ(y[1], -0.5f);
  EXPECT_EQ(y[2], 0.0f);
  mtx_vec_mul(a.data(), 4, 2, x.data(), 2, y, 3, 0);
  for (float v : y) EXPECT_EQ(v, 0.0f);
}

TEST(PlivRegressionDeathTest, MismatchedLengthsEndTheRun) {
  test_pcf pcf;
  pcf.install();
  const std::vector<float> a(8, 1.0f), x(2, 1.0f);
  float y[3];
  EXPECT_EXIT(mtx_vec_mul(a.data(), 4, 2, x.data(), 3, y, 3, 2), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, PLIV_LENGTH_MISMATCH), 1) << pcf.log();
}

}  // namespace
