// The regression first guess and the initial physical retrieval on clear fields of regard
// of the level-2 data kit: the regression files trained by l2reg on the kit (every 40th
// channel), the held-out noisy radiances as the cloud-cleared ones. The stage's guess is the
// trainer's own evaluation of the same files and lies within its error of the truth; clear
// scenes score below the cloud-clearing limit; the physical
// retrieval's forward calculation reproduces the observations at the complete truth, and
// the retrieval explains the observations better than the guess and brings the
// temperatures and the water nearer the truth.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit_files.h"
#include "kit_model.h"
#include "kit_truth.h"
#include "l2_blocks.h"
#include "l2_planck.h"
#include "l2_stage_startup.h"
#include "pliv_retrieval.h"
#include "reg_apply.h"
#include "reg_kit_fixture.h"
#include "reg_train.h"
#include "ret_parm.h"
#include "science.h"
#include "test_spawn.h"
#include "vesk_rta_common.h"

namespace {

constexpr double TAI = l2reg::kit_trained::TAI;
constexpr int BINS = l2reg::kit_trained::BINS;
constexpr float SAT_HEIGHT = 705.0f;

class pliv_kit : public l2reg::kit_trained {
 protected:
  void SetUp() override {
    l2reg::kit_trained::SetUp();
    std::vector<size_t> rs, as, ss;
    rad_ = load(l2reg::HELDOUT_RAD, rs);
    angle_ = load(l2reg::HELDOUT_ANGLE, as);
    state_ = load(l2reg::HELDOUT_STATE, ss);
    ASSERT_EQ(rs.size(), 4u);
    m_ = rs[1];
    nchan_ = rs[3];
  }

  const float* words(int s, size_t i) const { return state_.data() + (s * m_ + i) * l2reg::STATE_WORDS; }
  const float* radiances(int s, size_t i, int b) const { return rad_.data() + ((s * m_ + i) * BINS + (b - 1)) * nchan_; }
  float view(int s, size_t i, int b) const { return angle_[(s * m_ + i) * BINS + (b - 1)]; }

  // Footprint fp of the scan set holds held-out sample i of set s at view-angle bin b: its
  // radiances as the cloud-cleared ones and those of every spot, its start record as l2d_cc.
  void place(int fp, int s, size_t i, int b, const float* rad) {
    scan_set_record& r = scan_set_data[fp - 1];
    std::memset(&r, 0, sizeof r);
    std::fill(std::begin(r.vesk_cc.radiances), std::end(r.vesk_cc.radiances), VESK_FILL_F);
    std::copy(rad, rad + nchan_, r.vesk_cc.radiances);
    r.vesk_cc.geo.scanang = view(s, i, b);
    for (auto& line : r.vesk)
      for (vesk_l1b_footprint& spot : line) spot = r.vesk_cc;
    r.amsu.scanang = view(s, i, b);
    r.amsu.sat_height = SAT_HEIGHT;
    r.amsu.footprint_index = fp - 1;
    for (int ch = 1; ch <= PLIV_IR; ++ch) lzorb_ret_data[fp - 1].nedn_cc[ch - 1] = freqs.noise[freqs_ir_index(ch)];
    const level2_data truth = l2reg::state_record(words(s, i), s + 1);
    l2d_cc[fp - 1] = l2reg::start_record(truth);
    std::memset(&l2d_mw[fp - 1], 0, sizeof(level2_data));
    // The trace gases the held-out rows do not carry: the kit's reference amounts.
    static level2_data reference;
    if (reference.CO2ppmv == 0.0f) l2kit::reference_truth(reference);
    l2d_cc[fp - 1].CO2ppmv = reference.CO2ppmv;
    std::copy(std::begin(reference.CH4CDSup), std::end(reference.CH4CDSup), l2d_cc[fp - 1].CH4CDSup);
    std::copy(std::begin(reference.COCDSup), std::end(reference.COCDSup), l2d_cc[fp - 1].COCDSup);
    l2d_cc[fp - 1].scanang = view(s, i, b);
    l2d_cc[fp - 1].satzen = view(s, i, b);
  }
  static int fp_of_bin(int b) { return 16 - b; }
  bool simulated(int s, size_t i) const { return words(s, i)[304] != 0.0f; }

  std::vector<float> rad_, angle_, state_;
  size_t m_ = 0, nchan_ = 0;
};

// Both schemes through the stage driver: the trainer's evaluation of the same files to
// single precision, and the temperature error at 300-700 hPa that of the trainer's figure.
TEST_F(pliv_kit, TheGuessIsTheTrainedRegression) {
  const std::map<std::string, double> fig = stats();
  const std::vector<int> rated = l2reg::rated_levels();
  auto ref = std::make_unique<level2_data>();
  for (int scheme = 0; scheme < 2; ++scheme) {
    l2reg::load_trained(scheme);
    for (int s = 0; s < 2; ++s) {
      SCOPED_TRACE(std::to_string(scheme) + " " + std::to_string(s));
      double ssq = 0.0;
      long n = 0, compared = 0;
      for (size_t i = 0; i < m_; i += 3) {
        if (!simulated(s, i)) continue;
        const level2_data truth = l2reg::state_record(words(s, i), s + 1);
        for (int b : {1, 6, 15}) {
          const int fp = fp_of_bin(b);
          place(fp, s, i, b, radiances(s, i, b));
          int32_t codes[L2_FOOTPRINTS] = {};
          ret_driver_ifg(fp, 1, codes);
          ASSERT_EQ(codes[fp - 1], 0);
          const level2_data& g = l2d_guess[fp - 1];
          l2reg::observation o;
          o.rad = radiances(s, i, b);
          o.bin = b;
          o.scanang = view(s, i, b);
          const int32_t rc = scheme == 0 ? l2reg::pass_guess(s + 1, o, l2d_cc[fp - 1], *ref)
                                         : l2reg::class_guess(s + 1, o, l2d_cc[fp - 1], *ref);
          ASSERT_EQ(rc, 0);
          for (int l = 1; l <= g.nSurfSup; ++l) ASSERT_NEAR(g.TAirSup[l - 1], ref->TAirSup[l - 1], 2e-3f) << l;
          ASSERT_NEAR(g.TSurfStd, ref->TSurfStd, 2e-3f);
          ++compared;
          for (int l : rated) {
            const double e = g.TAirSup[l - 1] - truth.TAirSup[l - 1];
            ssq += e * e;
            ++n;
          }
          EXPECT_EQ(l2d_best[fp - 1].retrieval_type, 40);
        }
      }
      ASSERT_GT(compared, 30);
      const std::string key = std::string(scheme == 0 ? "pass_" : "class_") + (s == 0 ? "day" : "night");
      const double rms = std::sqrt(ssq / n);
      EXPECT_LT(rms, 1.3 * fig.at(key + "_heldout_rms")) << rms;
    }
  }
}

// The cloud-clearing score of clear scenes (noisy radiances divided by their noise) lies
// near 1 and below the limit; the scores reach the best and initial records.
TEST_F(pliv_kit, ClearScenesScoreBelowTheLimit) {
  l2reg::load_trained(0);
  pliv_ret_control.scoreon = 1;
  pliv_ret_control.score_lmt = 3.0f;
  int total = 0;
  for (size_t i = 0; i < m_; i += 5) {
    if (!simulated(1, i)) continue;
    const int b = 3, fp = fp_of_bin(b);
    place(fp, 1, i, b, radiances(1, i, b));
    int32_t codes[L2_FOOTPRINTS] = {};
    ret_driver_ifg(fp, 1, codes);
    EXPECT_EQ(codes[fp - 1], 0);
    const float score = l2d_guess[fp - 1].Initial_CC_score;
    EXPECT_GT(score, 0.2f);
    EXPECT_LT(score, 3.0f);
    EXPECT_EQ(l2d_cc[fp - 1].icc_bad_rad, 0);
    EXPECT_EQ(l2d_best[fp - 1].Initial_CC_score, score);
    EXPECT_EQ(l2d_pliv[fp - 1].Initial_CC_score, score);
    ++total;
  }
  ASSERT_GT(total, 20);
}

// The physical retrieval from the regression guess (night scenes, both steps): the forward
// calculation at the complete truth reproduces the observations to their noise in the
// temperature and the water channels (the kit's model and the retrieval's are one); at the
// truth's profiles with what the retrieval does not know (the guess's surface, the
// reference trace gases) several times better than at the guess. The trainer's namelist
// values: one step each, the background weights from its training samples. Every footprint
// succeeds; the retrieval brings the residual of the temperature channels and that of the
// water channels down from that of the guess for at least 80 % of the footprints, and the
// temperature error (50 hPa to the surface) and the water error down on the whole and for
// at least 70 % of the footprints.
TEST_F(pliv_kit, ThePhysicalRetrievalFitsTheObservations) {
  l2reg::set_trained_namelist(0);
  pliv_ret_control_block& c = pliv_ret_control;
  c.ret_flag = 2;
  c.neigen_ret = 30;
  // The trainer's values: one linearised step each, and the background weights derived on
  // its training samples (the misfit of what each step does not retrieve, in noise
  // variances per channel).
  const std::map<std::string, double> fig = stats();
  c.niter_temp = static_cast<int32_t>(fig.at("niter_temp"));
  c.niter_h2o = static_cast<int32_t>(fig.at("niter_h2o"));
  c.gammas_temp = static_cast<float>(fig.at("gammas_temp"));
  c.gammas_h2o = static_cast<float>(fig.at("gammas_h2o"));
  ASSERT_GE(c.gammas_temp, 1.0f);
  ASSERT_GE(c.gammas_h2o, 1.0f);
  c.nwatstr = 50;
  c.idelpt_temp = c.idelpq_temp = c.idelpt_h2o = c.idelpq_h2o = 100;
  int32_t status = 0;
  const int32_t first = 1;
  pliv_initialize(first, status, TAI);
  ASSERT_GT(c.nchn_temp, 5);
  ASSERT_GT(c.nchn_h2o, 2);

  // Sum of the squared normalised residuals of the temperature (type 1) or water (type 2)
  // channels at a state.
  int used = 0;
  const auto chi2 = [&](int fp, const level2_data& st, int type = 1) {
    int32_t rc = 0;
    kern_mtx(control, scan_set_data[fp - 1].vesk_cc, scan_set_data[fp - 1].amsu, &scan_set_data[fp - 1].hsb[0][0], st,
             type == 1 ? st.nSurfSup + 1 : st.nSurfSup, type, pret, lzorb_ret_data[fp - 1].nedn_cc, rc);
    used = pret.nused;
    double sum = 0.0;
    for (int u = 0; u < pret.nused; ++u) sum += std::pow(pret.rvec[u] / pret.chnoise[u], 2);
    return sum;
  };
  // RMS temperature error from 50 hPa to the surface.
  const auto t_error = [&](const level2_data& a, const level2_data& t) {
    double ss = 0.0;
    int n = 0;
    for (int l = 1; l <= t.nSurfSup; ++l)
      if (l2h_ret.plev[l - 1] >= 50.0f) {
        ss += std::pow(a.TAirSup[l - 1] - t.TAirSup[l - 1], 2);
        ++n;
      }
    return n ? std::sqrt(ss / n) : 0.0;
  };
  // RMS of the natural logarithm of the water ratio over the retrieved layers.
  const auto w_error = [&](const level2_data& a, const level2_data& t) {
    double ss = 0.0;
    int n = 0;
    for (int l = c.nwatstr; l <= t.nSurfSup; ++l)
      if (t.H2OCDSup[l - 1] > 0.0f && a.H2OCDSup[l - 1] > 0.0f) {
        ss += std::pow(std::log(a.H2OCDSup[l - 1] / t.H2OCDSup[l - 1]), 2);
        ++n;
      }
    return n ? std::sqrt(ss / n) : 0.0;
  };
  int total = 0, lower = 0, lower_h2o = 0, closer = 0, wetter = 0;
  double guess_w2 = 0.0, ret_w2 = 0.0;
  double truth_chi2 = 0.0, guess_chi2 = 0.0, channels = 0.0, full_chi2[2] = {0.0, 0.0}, full_channels[2] = {0.0, 0.0};
  double guess_t2 = 0.0, ret_t2 = 0.0;
  auto guess = std::make_unique<level2_data>(), at_truth = std::make_unique<level2_data>();
  for (size_t i = 0; i < m_ && total < 40; i += 3) {
    const int s = 1;
    if (!simulated(s, i)) continue;
    const level2_data truth = l2reg::state_record(words(s, i), s + 1);
    const int b = 1 + static_cast<int>(i % BINS), fp = fp_of_bin(b);
    place(fp, s, i, b, radiances(s, i, b));
    int32_t codes[L2_FOOTPRINTS] = {};
    ret_driver_ifg(fp, 1, codes);
    ASSERT_EQ(codes[fp - 1], 0);
    *guess = l2d_guess[fp - 1];
    ret_driver_il2(fp, 1, codes);
    ASSERT_EQ(codes[fp - 1], 0) << fp;
    ++total;
    const double at_guess = chi2(fp, *guess);
    guess_chi2 += at_guess;
    if (chi2(fp, l2d_pliv[fp - 1]) < at_guess) ++lower;
    if (chi2(fp, l2d_pliv[fp - 1], 2) < chi2(fp, *guess, 2)) ++lower_h2o;
    // The truth's profiles and skin with the guess's surface.
    *at_truth = *guess;
    std::copy(std::begin(truth.TAirSup), std::end(truth.TAirSup), at_truth->TAirSup);
    std::copy(std::begin(truth.H2OCDSup), std::end(truth.H2OCDSup), at_truth->H2OCDSup);
    std::copy(std::begin(truth.O3CDSup), std::end(truth.O3CDSup), at_truth->O3CDSup);
    at_truth->TSurfStd = truth.TSurfStd;
    truth_chi2 += chi2(fp, *at_truth);
    channels += used;
    // The complete truth (surface, trace gases) in the guess's geometry.
    auto full = std::make_unique<level2_data>(l2reg::draw_state(1 + l2reg::HELDOUT_SEED_OFFSET, s, static_cast<int>(i)));
    ASSERT_EQ(full->TAirSup[60], truth.TAirSup[60]);
    full->nSurfSup = guess->nSurfSup;
    full->scanang = guess->scanang;
    full->satzen = guess->satzen;
    full->sat_height = guess->sat_height;
    full->csza = guess->csza;
    full->dn = guess->dn;
    full->MWSurfClass = guess->MWSurfClass;
    for (int type = 1; type <= 2; ++type) {
      full_chi2[type - 1] += chi2(fp, *full, type);
      full_channels[type - 1] += used;
    }
    const double eg = t_error(*guess, truth), er = t_error(l2d_pliv[fp - 1], truth);
    guess_t2 += eg * eg;
    ret_t2 += er * er;
    if (er < eg) ++closer;
    const double wg = w_error(*guess, truth), wr = w_error(l2d_pliv[fp - 1], truth);
    guess_w2 += wg * wg;
    ret_w2 += wr * wr;
    if (wr < wg) ++wetter;
    EXPECT_EQ(l2d_best[fp - 1].retrieval_type, 40);
    EXPECT_EQ(l2d_best[fp - 1].bad_1st_phys, 0);
  }
  ASSERT_GE(total, 30);
  std::printf("physical retrieval, %d footprints: chi2 lower %d (water channels %d); temperature closer %d, RMS %.3f -> "
              "%.3f K; water closer %d, log RMS %.3f -> %.3f; gammas %.2f %.2f\n",
              total, lower, lower_h2o, closer, std::sqrt(guess_t2 / total), std::sqrt(ret_t2 / total), wetter,
              std::sqrt(guess_w2 / total), std::sqrt(ret_w2 / total), c.gammas_temp, c.gammas_h2o);
  // At the truth the residual is a few noise values per channel (the trace gases and the
  // surface are not the truth's), several times below that of the guess.
  EXPECT_LT(truth_chi2 / channels, 10.0);
  EXPECT_LT(3.0 * truth_chi2, guess_chi2);
  EXPECT_GE(lower, (total * 8 + 9) / 10) << lower << " of " << total;
  ASSERT_GT(full_channels[0], 0.0);
  ASSERT_GT(full_channels[1], 0.0);
  EXPECT_LT(full_chi2[0] / full_channels[0], 1.3);
  EXPECT_LT(full_chi2[1] / full_channels[1], 1.3);
  EXPECT_GE(lower_h2o, (total * 8 + 9) / 10) << lower_h2o << " of " << total;
  EXPECT_LT(ret_t2, 0.9 * guess_t2) << std::sqrt(ret_t2 / total) << " " << std::sqrt(guess_t2 / total);
  EXPECT_GE(10 * closer, 7 * total) << closer << " of " << total;
  // The water: nearer the truth for at least 70 % of the footprints and nearer on the whole
  // (the water channels also see the temperatures the first step leaves, and the surface and
  // the gases the step takes from the guess).
  EXPECT_GE(10 * wetter, 7 * total) << wetter << " of " << total;
  EXPECT_LT(ret_w2, 0.95 * guess_w2) << std::sqrt(ret_w2 / total) << " " << std::sqrt(guess_w2 / total);
}

// The water rows of the kit's water channels at the regression guess against central
// differences of the forward calculation (5 % of the layer's mixing ratio each way), in
// noise units: the rows point the same way (cosine above 0.95) and are of the right size
// (0.65 to 1.5 of the difference) for the layers from the top of the step to ten layers
// above the surface. The row takes the transmittance's derivative from the water-only
// column of the same calculation; the layers near the surface, where the water's own
// continuum grows faster than the amount, are not asked.
TEST_F(pliv_kit, WaterRowsFollowTheForwardCalculation) {
  l2reg::set_trained_namelist(0);
  pliv_ret_control_block& c = pliv_ret_control;
  c.nwatstr = 50;
  c.idelpt_temp = c.idelpq_temp = c.idelpt_h2o = c.idelpq_h2o = 100;
  int32_t status = 0;
  const int32_t first = 1;
  pliv_initialize(first, status, TAI);
  float air[L2_LEVELS];
  pliv_air_mass(air);
  int checked = 0;
  auto st = std::make_unique<level2_data>();
  for (size_t i = 0; i < m_ && checked < 12; i += 7) {
    const int s = 1;
    if (!simulated(s, i)) continue;
    const int b = 5, fp = fp_of_bin(b);
    place(fp, s, i, b, radiances(s, i, b));
    int32_t codes[L2_FOOTPRINTS] = {};
    ret_driver_ifg(fp, 1, codes);
    ASSERT_EQ(codes[fp - 1], 0);
    const level2_data& g = l2d_guess[fp - 1];
    const int n = g.nSurfSup;
    int32_t rc = 0;
    const auto residuals = [&](const level2_data& x, std::vector<float>& r) {
      kern_mtx(control, scan_set_data[fp - 1].vesk_cc, scan_set_data[fp - 1].amsu, &scan_set_data[fp - 1].hsb[0][0], x,
               n, 2, pret, lzorb_ret_data[fp - 1].nedn_cc, rc);
      r.assign(pret.rvec, pret.rvec + pret.nused);
    };
    std::vector<float> r0, rp, rm;
    residuals(g, r0);
    const int nused = pret.nused;
    ASSERT_GT(nused, 2);
    const std::vector<float> noise(pret.chnoise, pret.chnoise + nused), q0(pret.qmix, pret.qmix + L2_LEVELS);
    std::vector<std::vector<float>> rows(static_cast<size_t>(n - c.nwatstr + 1));
    for (int e = 0; e <= n - c.nwatstr; ++e) rows[e].assign(&pret.kmat[e][0], &pret.kmat[e][0] + nused);
    for (int L = c.nwatstr + 5; L <= n - 10; L += 10) {
      SCOPED_TRACE("sample " + std::to_string(i) + " layer " + std::to_string(L));
      const float h = 0.05f * q0[L - 1];
      for (int sign : {1, -1}) {
        float q[L2_LEVELS], cd[L2_LEVELS];
        std::copy(q0.begin(), q0.end(), q);
        q[L - 1] += static_cast<float>(sign) * h;
        mr2mx(cd, q, air, L2_LEVELS, 18.0152f);
        *st = g;
        st->H2OCDSup[L - 1] = cd[L - 1];
        residuals(*st, sign > 0 ? rp : rm);
      }
      double kk = 0.0, kd = 0.0, dd = 0.0;
      for (int u = 0; u < nused; ++u) {
        const double d = -(rp[u] - rm[u]) / (2.0 * h) / noise[u];
        const double k = rows[L - c.nwatstr][u] / noise[u];
        kk += k * k;
        kd += k * d;
        dd += d * d;
      }
      ASSERT_GT(dd, 0.0);
      EXPECT_GT(kd / std::sqrt(kk * dd), 0.95);
      EXPECT_GT(kd / dd, 0.65);
      EXPECT_LT(kd / dd, 1.5);
      ++checked;
    }
  }
  ASSERT_GE(checked, 12);
}

}  // namespace
