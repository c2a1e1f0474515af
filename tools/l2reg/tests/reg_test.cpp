// The regression files trained on the level-2 data kit (a channel subset, a few hundred
// states): read back through the initial retrieval's start-up, the pass and the class
// scheme rated on kit states not used in training against the climatological spread and
// against their training residual, the surface regression on those states, and the
// structure of what was trained (orthonormal eigenvectors, angle matrices, covariance,
// channel lists).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit_files.h"
#include "kit_model.h"
#include "l2_blocks.h"
#include "l2_stage_startup.h"
#include "pgs_io_unit.h"
#include "pliv_ret_control.h"
#include "reg_kit_fixture.h"
#include "reg_apply.h"
#include "reg_train.h"
#include "pgs_pc.h"
#include "science.h"
#include "test_spawn.h"
#include "vesk_rta_common.h"

namespace {

using trained = l2reg::kit_trained;
constexpr int BINS = trained::BINS;
constexpr double TAI = trained::TAI;

TEST_F(trained, BothSchemesOnHeldOutStatesBeatHalfTheClimatologicalSpreadAndTheirTrainingResidual) {
  std::vector<size_t> rs, as, ss;
  const std::vector<float> rad = load(l2reg::HELDOUT_RAD, rs), angle = load(l2reg::HELDOUT_ANGLE, as),
                           state = load(l2reg::HELDOUT_STATE, ss);
  ASSERT_EQ(rs.size(), 4u);
  ASSERT_EQ(ss[2], static_cast<size_t>(l2reg::STATE_WORDS));
  const size_t m = rs[1], nchan = rs[3];
  ASSERT_EQ(m, 150u);
  ASSERT_EQ(nchan, static_cast<size_t>(freqs.nchan_ir));
  const std::map<std::string, double> fig = stats();
  const std::vector<int> rated = l2reg::rated_levels();
  ASSERT_GE(rated.size(), 10u);

  auto guess = std::make_unique<level2_data>();
  for (int scheme = 0; scheme < 2; ++scheme) {
    l2reg::load_trained(scheme);
    for (int s = 0; s < 2; ++s) {
      const std::string key = std::string(scheme == 0 ? "pass_" : "class_") + (s == 0 ? "day" : "night");
      SCOPED_TRACE(key);
      double ssq = 0, skin_ssq = 0;
      long n = 0, skin_n = 0, failed = 0;
      for (size_t i = 0; i < m; ++i) {
        const float* w = state.data() + (s * m + i) * l2reg::STATE_WORDS;
        if (w[304] == 0.0f) continue;   // not simulated
        const level2_data truth = l2reg::state_record(w, s + 1);
        const level2_data start = l2reg::start_record(truth);
        for (int b = 1; b <= BINS; ++b) {
          l2reg::observation o;
          o.rad = rad.data() + ((s * m + i) * BINS + (b - 1)) * nchan;
          o.bin = b;
          o.scanang = angle[(s * m + i) * BINS + (b - 1)];
          const int32_t rc =
              scheme == 0 ? l2reg::pass_guess(s + 1, o, start, *guess) : l2reg::class_guess(s + 1, o, start, *guess);
          if (rc != 0) {
            ++failed;
            continue;
          }
          for (int l : rated) {
            const double e = guess->TAirSup[l - 1] - truth.TAirSup[l - 1];
            ssq += e * e;
            ++n;
          }
          skin_ssq += std::pow(guess->TSurfStd - truth.TSurfStd, 2);
          ++skin_n;
          for (int h = 0; h < 42; ++h) {
            ASSERT_GE(guess->emisIRStd[h], 0.5f);
            ASSERT_LE(guess->emisIRStd[h], 1.0f);
          }
        }
      }
      ASSERT_GT(n, 0);
      EXPECT_EQ(failed, 0);
      const double rms = std::sqrt(ssq / n), train = fig.at(key + "_train_rms");
      const double sigma = fig.at(std::string("clim_sigma_") + (s == 0 ? "day" : "night"));
      EXPECT_LT(rms, 0.5 * sigma) << "held-out " << rms << ", climatological sigma " << sigma;
      EXPECT_LE(std::fabs(rms / train - 1.0), 0.2) << "held-out " << rms << ", training " << train;
      // The trainer's own figure, from the same files and samples.
      EXPECT_NEAR(rms, fig.at(key + "_heldout_rms"), 1e-3 * rms);
      // The surface regression gives the skin temperature from the window channels.
      EXPECT_LT(std::sqrt(skin_ssq / skin_n), 2.0);
    }
  }
}

TEST_F(trained, TheStartUpReadsEveryTrainedFile) {
  // The trainer's namelist groups, then the first call of the start-up.
  int32_t lid = 2061;
  {
    std::ifstream in(out() + "/trained.pcf");
    std::ostringstream o;
    o << in.rdbuf();
    std::string text = o.str();
    const std::string entry = "2061|" + std::string(l2reg::NAMELIST_FILE) + "|" + out() + "||||1\n";
    text.insert(text.find("?   SUPPORT OUTPUT FILES"), entry);
    std::ofstream(out() + "/trained.pcf") << text;
    pgs_pc_reset();
  }
  const int32_t mode = PGSd_IO_Gen_RSeqFrm, recl = 0, version = 1;
  int32_t unit = 0, status = 0;
  ASSERT_EQ(pgs_io_gen_openf_(&lid, &mode, &recl, &unit, &version), 0);
  nl_pliv_control(unit, control, status);
  pgs_io_gen_closef_(&unit);
  ASSERT_EQ(status, 0);
  const int32_t first = 1;
  pliv_initialize(first, status, TAI);
  const pliv_ret_control_block& c = pliv_ret_control;
  const int nchan = freqs.nchan_ir;

  // Look-up table: a peak level for every channel, its shifts small.
  EXPECT_EQ(c.nlkup, nchan);
  for (int k = 0; k < nchan; ++k) {
    EXPECT_EQ(c.lkup_ch[k], k + 1);
    EXPECT_GE(c.lkup_peak[k], 1);
    EXPECT_LE(c.lkup_peak[k], 100);
    EXPECT_LE(std::abs(c.lkup_dpt[k]), 10) << k;
  }
  // Covariance: symmetric with positive variances; the temperature errors at the rated
  // levels are those of the training.
  ASSERT_EQ(c.ncov, 201);
  for (int i = 0; i < 201; ++i) {
    EXPECT_GT(c.cov[i][i], 0.0f) << i;
    for (int j = 0; j < i; ++j) ASSERT_EQ(c.cov[i][j], c.cov[j][i]);
  }
  // Channel lists in the combined numbering.
  EXPECT_GT(c.nchn_temp, 5);
  EXPECT_GT(c.nchn_h2o, 2);
  for (int k = 0; k < c.nchn_temp; ++k) {
    EXPECT_GT(c.freq_mw_ptr_temp[k], 20);
    EXPECT_LE(c.freq_mw_ptr_temp[k], 20 + nchan);
  }
  // The pass scheme (reg_type 0): eigenvectors orthonormal, eigenvalues falling, the angle
  // matrix of the bin next to nadir close to the identity for the leading scores.
  for (int dn = 0; dn < 2; ++dn) {
    const pliv_reg_set& s = c.reg_set[dn];
    EXPECT_EQ(s.new_scheme, 0);
    EXPECT_EQ(s.nchan_pc, nchan);
    EXPECT_EQ(s.npass, 4);
    EXPECT_EQ(s.nang_pc, 31);
    EXPECT_EQ(s.n_emis, 42);
    EXPECT_EQ(s.nsfc_type, 4);
    for (int a = 0; a < 30; ++a) {
      EXPECT_GT(s.eigval[a], s.eigval[a + 1]);
      for (int b = 0; b <= a; ++b) {
        double dot = 0;
        for (int k = 0; k < nchan; ++k) dot += static_cast<double>(s.eigvec[a][k]) * s.eigvec[b][k];
        ASSERT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-5) << a << " " << b;
      }
      // The leading scores, far above the noise, pass nearly unchanged (the weak ones shrink).
      if (a < 5) {
        EXPECT_NEAR(s.ang_coef[0][a][a], 1.0f, 0.05f) << a;
      }
    }
    EXPECT_EQ(std::string(s.sol_code[1][0], 3), "lmr");
    EXPECT_EQ(c.reg_mean[dn].mean_nlev, 100);
  }
  EXPECT_EQ(zorb_first_guess_hinges, 42);
}

TEST(l2regOptions, BadOptionsEndWithStatus2) {
  EXPECT_EQ(l2reg::run_tool("l2reg", {"--coef", "/nonexistent"}), 2);
  EXPECT_EQ(l2reg::run_tool("l2reg", {"--coef", "a", "--out", "b", "--npc", "201"}), 2);
  EXPECT_EQ(l2reg::run_tool("l2reg", {"--coef", "a", "--out", "b", "--train-states", "10"}), 2);
  EXPECT_EQ(l2reg::run_tool("l2reg", {"--coef", "a", "--out", "b", "--colour", "blue"}), 2);
  EXPECT_EQ(l2reg::run_tool("l2reg", {"--coef", "a", "--out", "b", "--reg-type", "2"}), 2);
}

}  // namespace
