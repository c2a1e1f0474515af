// The regression first guess of one footprint: its stage driver, the pass and class
// schemes, the training mean, the predictors and scores, the cloud-clearing score and the
// repair of missing predictors.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "l2_kernels.h"
#include "l2_planck.h"
#include "level2_records.h"
#include "mw_models.h"
#include "pliv_retrieval.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

// Makes the first guess of one footprint from statistics, by regression on scores of the observed
// channels. ret_driver_ifg picks the scheme by the day/night set: pliv_regression_guess runs
// several passes with calc_pc, and pliv_regression_new makes one class-based solution with
// calc_pc1. Both start from get_training_mean and assemble, and both finish with surface_steps.
// Predictors, scores and solutions travel between the functions in pliv_fg_work, which is refilled
// for each footprint, so the order of the calls matters and calls must not overlap. A nonzero rc
// ends the regression, and the driver then flags the records.
pliv_reg_work pliv_fg_work;

// Labels are blank-padded and carry no terminating null; a label longer than the field is cut.
void pliv_stage_label(level2_data& r, const char* label) {
  std::memset(r.stage_label, ' ', sizeof r.stage_label);
  std::memcpy(r.stage_label, label, std::min(std::strlen(label), sizeof r.stage_label));
  std::memset(r.stage_label2, ' ', sizeof r.stage_label2);
}

namespace {

constexpr float DEG_TO_RAD = 0.017453292f;
constexpr int32_t CENTRE_SPOT = 5;
constexpr uint16_t QA_NO_GUESS = 4;              // RetQAFlag bit cleared by a successful guess
constexpr int8_t RETRIEVAL_TYPE_INITIAL = 40;

// Frequency bands (cm-1, both ends inclusive) of the cloud-clearing sub-scores.
constexpr float SUBSCORE_BAND[PLIV_SUBSCORE_BANDS][2] = {{645, 704},   {704, 800},   {800, 1000},  {1000, 1070},
                                                         {1200, 1600}, {2200, 2260}, {2304, 2378}, {2382, 2390},
                                                         {2382, 2392}, {2400, 2600}};

// dn is one-based and is used as dn - 1 to index reg_set and reg_mean, so it must pass here before
// either is touched.
bool valid_dn(int32_t dn) { return dn == 1 || dn == 2; }

// A day/night index selects no regression set: reported, the footprint fails.
bool check_dn(int32_t dn, const char* module, int32_t& rc) {
  if (valid_dn(dn)) return true;
  vesk_msgf(PLIV_BAD_DN, module, i2s(dn));
  rc = PLIV_RC_DN;
  return false;
}

float ir_frequency(int32_t ch) { return freqs.freq[freqs_ir_index(ch)]; }

// Predictor assembly: observations less their tuning corrections when tune_reg is on.
void assemble(const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu, const hsb_l1b_footprint* hsb,
              const vesk_l1b_footprint* spots) {
  pliv_reg_work& w = pliv_fg_work;
  const bool tune = pliv_ret_control.tune_reg != 0;
  for (int32_t ch = 0; ch < PLIV_IR; ++ch) w.veskx_cc[ch] = cc.radiances[ch] - (tune ? cc.vesk_tune_cor[ch] : 0.0f);
  for (int32_t k = 0; k < PLIV_AMSU; ++k)
    w.amsux[k] = amsu.brightness_temp[k] - (tune ? amsu.amsu_tune_cor[k] : 0.0f);
  const hsb_l1b_footprint& centre = hsb[CENTRE_SPOT - 1];
  for (int32_t k = 0; k < PLIV_HSB; ++k)
    w.mhsx[k] = centre.brightness_temp[k] - (tune ? centre.hsb_tune_cor[k] : 0.0f);
  // The pass scheme gives no spots and leaves veskx untouched. The spots take the correction of
  // the cloud-cleared record, not one of their own.
  if (spots)
    for (int32_t s = 0; s < PLIV_SPOTS; ++s)
      for (int32_t ch = 0; ch < PLIV_IR; ++ch)
        w.veskx[s][ch] = spots[s].radiances[ch] - (tune ? cc.vesk_tune_cor[ch] : 0.0f);
}

// Microwave predictor value of combined channel ch (1..20).
float microwave_predictor(int32_t ch) {
  const pliv_reg_work& w = pliv_fg_work;
  return ch > PLIV_AMSU ? w.mhsx[ch - PLIV_AMSU - 1] : w.amsux[ch - 1];
}

// score(k) = sum over j of eigvec(j, k) bt(j), k = 1..200, in double precision.
void scores_of(const pliv_reg_set& s, const float* bt, float* score) {
  const int32_t n = std::clamp(s.nchan_pc, 0, PLIV_IR);
  for (int32_t k = 0; k < PLIV_NSCORE; ++k) {
    double sum = 0.0;
    const float* v = s.eigvec[k];
    for (int32_t j = 0; j < n; ++j) sum += static_cast<double>(v[j]) * bt[j];
    score[k] = static_cast<float>(sum);
  }
}

// The cloud-clearing score of the predictors bt over the scores, its band sub-scores, and
// the score test (rc 1 and icc_bad_rad 1 above score_lmt when scoreon).
void cc_score(const pliv_reg_set& s, const float* bt, const float* score, level2_data& guess, const char* module,
              int32_t fp, int32_t ss, int32_t& rc) {
  const int32_t n = std::clamp(s.nchan_pc, 0, PLIV_IR);
  double total = 0.0;
  double band_sum[PLIV_SUBSCORE_BANDS] = {};
  int32_t band_count[PLIV_SUBSCORE_BANDS] = {};
  for (int32_t j = 0; j < n; ++j) {
    // Rebuilds the predictor from its scores; what the eigenvectors cannot reproduce is the
    // residual. The score is the root mean square of these residuals, so well-represented spectra
    // score low.
    double fit = 0.0;
    for (int32_t k = 0; k < PLIV_NSCORE; ++k) fit += static_cast<double>(score[k]) * s.eigvec[k][j];
    const double r = fit - bt[j];
    total += r * r;
    const int32_t ch = s.chan_pc[j];
    // Microwave channels count in the total score but in no frequency band.
    if (ch <= PLIV_NCH_MW) continue;
    const float f = ir_frequency(ch - PLIV_NCH_MW);
    // No early exit, because the bands overlap: a channel at 2385 falls in both bands that begin
    // at 2382, and one at exactly 704 in the first two.
    for (int32_t b = 0; b < PLIV_SUBSCORE_BANDS; ++b)
      if (f >= SUBSCORE_BAND[b][0] && f <= SUBSCORE_BAND[b][1]) {
        band_sum[b] += r * r;
        ++band_count[b];
      }
  }
  guess.Initial_CC_score = n > 0 ? static_cast<float>(std::sqrt(total / n)) : 0.0f;
  // A band without channels keeps the value already in guess.
  for (int32_t b = 0; b < PLIV_SUBSCORE_BANDS; ++b)
    if (band_count[b] > 0) guess.Initial_CC_subscores[b] = static_cast<float>(std::sqrt(band_sum[b] / band_count[b]));
  const pliv_ret_control_block& c = pliv_ret_control;
  // A score equal to the limit passes. rc is left alone on success, so an earlier error is not
  // wiped out.
  if (guess.Initial_CC_score > c.score_lmt && c.scoreon) {
    rc = PLIV_RC_SCORE;
    vesk_msgf(PLIV_SCORE_HIGH, module, i2s(ss), i2s(fp), r2s(c.score_lmt, "G9.2"), r2s(guess.Initial_CC_score, "G10.3"));
    guess.icc_bad_rad = 1;
  } else {
    guess.icc_bad_rad = 0;
  }
}

// A zero value among the predictors abandons the regression (rc 32).
bool zero_value(float v, const char* what, const char* module, int32_t& rc) {
  if (v != 0.0f) return false;
  vesk_msgf(PLIV_ZERO_PREDICTOR, module, what);
  rc = PLIV_RC_ZERO;
  return true;
}

// The ocean water scaling and the surface regression of both schemes.
void surface_steps(const amsu_l1b_footprint& amsu, const level2_data& cc2, level2_data& guess, float scanang,
                   int32_t dn, int32_t& rc) {
  const pliv_ret_control_block& c = pliv_ret_control;
  // The scaling comes first, so the surface regression sees the adjusted guess.
  if (guess.MWSurfClass == MW_OCEAN) amsu_adj(amsu, guess, cc2, rc);
  if (c.land_emis_reg || c.land_sfct_reg || c.ocean_emis_reg || c.ocean_sfct_reg)
    pliv_surface_regression(pliv_fg_work.veskx_cc, guess, scanang, dn, rc);
}

// Sorted positions of the predictor frequencies, shared by the neighbour searches.
int32_t sorted_index[PLIV_IR];
float sorted_freq[PLIV_IR];

}  // namespace

// ---------------------------------------------------------------------------------------

void mtx_vec_mul(const float* a, const int32_t& lda, const int32_t& ncola, const float* x, const int32_t& nx, float* y,
                 const int32_t& nrow, const int32_t& ncol) {
  // Compares the declared sizes; the product itself uses only the first ncol of the ncola columns,
  // which lets a pass work with fewer scores than the matrix has room for.
  if (ncola != nx) {
    vesk_msgf(PLIV_LENGTH_MISMATCH, "mtx_vec_mul()", i2s(ncola), i2s(nx));
    vesk_abnormal_exit();
  }
  for (int32_t i = 0; i < nrow; ++i) {
    double sum = 0.0;
    for (int32_t k = 0; k < ncol; ++k) sum += static_cast<double>(a[i + static_cast<size_t>(k) * lda]) * x[k];
    y[i] = static_cast<float>(sum);
  }
}

// Finds up to nuse positions whose frequencies lie around f, leaving out the entry at f itself,
// and returns how many it found. Positions are one-based and refer to the unsorted freq. n must
// not exceed PLIV_IR, the size of the sorting arrays, and idx needs room for nuse entries.
int32_t fill_ch(const float* freq, const int32_t& n, const float& f, const int32_t& nuse, int32_t* idx) {
  if (n < 1 || nuse < 1) return 0;
  indexx(n, freq, sorted_index);
  for (int32_t i = 0; i < n; ++i) sorted_freq[i] = freq[sorted_index[i] - 1];
  // jb: freq_sorted(jb) <= f < freq_sorted(jb + 1); 0 below the first, n from the last on.
  int32_t lo = 0, hi = n + 1;
  // Bisection between two virtual ends. For 10, 20, 30, 40 and f = 25, mid = 2 raises lo to 2 and
  // mid = 3 lowers hi to 3, so jb = 2.
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    if (f >= sorted_freq[mid - 1])
      lo = mid;
    else
      hi = mid;
  }
  const int32_t jb = lo;
  int32_t i = std::max(1, jb - nuse / 2);
  // Near the upper end the window moves down so that it can still be filled. With n = 100, nuse =
  // 10 and jb = 98 the start goes from 93 to 89, and the loop takes 89 to 97 and then 99.
  if (n < nuse + i) i = std::max(1, n - nuse - 1);
  int32_t count = 0;
  for (int32_t k = 1; k <= nuse; ++k) {
    if (i == jb) ++i;
    if (i > n) break;
    idx[count++] = sorted_index[i - 1];
    ++i;
  }
  return count;
}

void get_training_mean(const level2_data& cc2, const vesk_l1b_footprint& /*cc*/, level2_data& guess, int32_t& rc) {
  constexpr const char* MODULE = "get_training_mean()";
  const int32_t dn = cc2.dn;
  if (!check_dn(dn, MODULE, rc)) return;
  // Copies the whole record first, so fields the mean does not cover keep the values of cc2. The
  // class scheme needs nothing more and returns below.
  guess = cc2;
  pliv_reg_set& set = pliv_ret_control.reg_set[dn - 1];
  if (set.new_scheme != 0) return;
  pliv_reg_mean& m = pliv_ret_control.reg_mean[dn - 1];
  const int32_t nlev = m.mean_nlev, nemis = m.mean_nemis;
  // The mean vector holds four blocks of nlev values, two of nemis, and three single values. With
  // nlev = 100 and nemis = 100 that is 603, and the surface temperature is at offset 600.
  const int32_t ntot = 4 * nlev + 2 * nemis + 3;
  if (ntot > PLIV_PARMS || nlev < 0 || nlev > PLIV_LEVELS || nemis < 0 || nemis > PLIV_HINGES) {
    vesk_msgf(PLIV_MEAN_LENGTH, MODULE, i2s(ntot), i2s(PLIV_PARMS));
    vesk_abnormal_exit();
  }
  const float* tm = m.train_mean;
  std::copy(tm, tm + nlev, guess.TAirSup);
  std::copy(tm + nlev, tm + 2 * nlev, guess.H2OCDSup);
  std::copy(tm + 2 * nlev, tm + 3 * nlev, guess.O3CDSup);
  // Starts at 4 * nlev because the fourth profile block is stepped over.
  std::copy(tm + 4 * nlev, tm + 4 * nlev + nemis, guess.emisIRStd);
  std::copy(tm + 4 * nlev + nemis, tm + 4 * nlev + 2 * nemis, guess.rhoIRStd);
  guess.TSurfStd = tm[ntot - 3];
  if (nlev != set.llev) {
    vesk_msgf(PLIV_MEAN_NLEV, MODULE, i2s(set.llev), i2s(nlev));
    // A level count the arrays cannot hold is reported and not taken.
    if (set.llev >= 0 && set.llev <= PLIV_LEVELS && 4 * set.llev + 2 * nemis + 3 <= PLIV_PARMS) m.mean_nlev = set.llev;
  }
}

void calc_pc(const int32_t& p, level2_data& guess, const int32_t& fp, const int32_t& ss, int32_t& rc) {
  constexpr const char* MODULE = "calc_pc()";
  pliv_reg_work& w = pliv_fg_work;
  const int32_t dn = guess.dn;
  if (!check_dn(dn, MODULE, rc)) return;
  const pliv_reg_set& s = pliv_ret_control.reg_set[dn - 1];
  const pliv_reg_mean& m = pliv_ret_control.reg_mean[dn - 1];
  const int32_t n = std::clamp(s.nchan_pc, 0, PLIV_IR);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t ch = s.chan_pc[j];
    if (ch > PLIV_NCH_MW) {
      const int32_t ir = ch - PLIV_NCH_MW;
      const float r = w.veskx_cc[ir - 1];
      // Predictors are either radiances in units of the channel noise or brightness temperatures;
      // the set must have been trained in the same form.
      w.bt[j] = s.use_rad ? r / freqs.noise[freqs_ir_index(ir)] : brtemp(ir_frequency(ir), r);
    } else {
      w.bt[j] = microwave_predictor(ch);
    }
    if (s.sub_mean) {
      // Tested before the subtraction, since a zero difference from the mean is a legitimate
      // predictor.
      if (zero_value(w.bt[j], "brightness temperature", MODULE, rc) || zero_value(m.avg_pc[j], "average BT", MODULE, rc))
        return;
      w.bt[j] -= m.avg_pc[j];
    }
  }
  // A column of lss_pc keeps the solution at its start and the scores from PLIV_LSS_SCORE on,
  // where pliv_regression_guess picks them up.
  float* score = w.lss_pc[p - 1] + PLIV_LSS_SCORE;
  scores_of(s, w.bt, score);
  cc_score(s, w.bt, score, guess, MODULE, fp, ss, rc);
}

// Builds the predictor vector of the class scheme in w.pcrad and its length in ncr: choose the
// radiances, normalise them, repair missing channels, compute the scores, test them, then scale
// and append the other predictors. pcrad serves as score buffer on the way, so the steps cannot be
// reordered.
void calc_pc1(level2_data& guess, const float& scanang, const int32_t& fp, const int32_t& ss, int32_t& ncr,
              int32_t& rc) {
  constexpr const char* MODULE = "calc_pc1()";
  pliv_reg_work& w = pliv_fg_work;
  const int32_t dn = guess.dn;
  if (!check_dn(dn, MODULE, rc)) return;
  const pliv_reg_set& s = pliv_ret_control.reg_set[dn - 1];
  const pliv_reg_mean& m = pliv_ret_control.reg_mean[dn - 1];
  const int32_t n = std::clamp(s.nchan_pc, 0, PLIV_IR);
  std::fill(w.radflag, w.radflag + PLIV_IR, 0);
  w.nbad = 0;

  // Radiance source: the spots when asked for, else the cloud-cleared radiances (also for a
  // source number the start-up does not know, rather than the previous footprint's).
  if (s.rad_source != PLIV_RAD_SOURCE_SPOTS) {
    std::copy(w.veskx_cc, w.veskx_cc + PLIV_IR, w.radx);
  } else {
    // A clear footprint or the use_center switch takes the centre spot alone; otherwise the spots
    // are averaged.
    if (guess.prelim_clear_flag == 1 || s.use_center != 0) {
      std::copy(w.veskx[CENTRE_SPOT - 1], w.veskx[CENTRE_SPOT - 1] + PLIV_IR, w.radx);
    } else {
      for (int32_t ch = 0; ch < PLIV_IR; ++ch) {
        float sum = 0.0f;
        for (int32_t sp = 0; sp < PLIV_SPOTS; ++sp) sum += w.veskx[sp][ch] / 9.0f;
        w.radx[ch] = sum;
      }
    }
  }

  const auto normalised = [&](int32_t j, float r) {
    return s.use_rad ? r / s.norm_pc[j] : brtemp(ir_frequency(s.chan_pc[j] - PLIV_NCH_MW), r);
  };
  for (int32_t j = 0; j < n; ++j) {
    const int32_t ch = s.chan_pc[j];
    if (ch > PLIV_NCH_MW) {
      const float r = w.radx[ch - PLIV_NCH_MW - 1];
      if (isVeskBadFloat(r)) {
        // radflag is indexed from 0, while bad_chan_indx stores one-based positions like those
        // fill_ch returns.
        w.radflag[j] = 1;
        w.bad_chan_indx[w.nbad++] = j + 1;
      }
      w.bt[j] = normalised(j, r);
    } else {
      w.bt[j] = microwave_predictor(ch);
    }
    if (s.sub_mean) {
      if (zero_value(m.avg_pc[j], "average BT", MODULE, rc)) return;
      w.bt[j] -= m.avg_pc[j];
    }
  }

  // Missing predictors: the mean of their frequency neighbours, then their reconstruction
  // from the first scores, which also replaces the predictor radiance.
  if (w.nbad >= 1) {
    static int32_t idx[PLIV_NEIGHBOURS];
    for (int32_t b = 0; b < w.nbad; ++b) {
      const int32_t j = w.bad_chan_indx[b];
      const float f = ir_frequency(s.chan_pc[j - 1] - PLIV_NCH_MW);
      const int32_t count = fill_ch(s.freq_pc, n, f, PLIV_NEIGHBOURS, idx);
      float sum = 0.0f;
      int32_t used = 0;
      for (int32_t k = 0; k < count; ++k) {
        const int32_t i = idx[k];
        if (w.radflag[i - 1]) continue;
        // Neighbours have different scales, so they are averaged unscaled and the mean is divided
        // by the channel's own norm. Values of 2 and 3 with norms 0.5 and 0.4 average to 1.1; a
        // norm of 0.55 turns that into 2.
        sum += w.bt[i - 1] * s.norm_pc[i - 1];
        ++used;
      }
      w.bt[j - 1] = used > 0 ? sum / static_cast<float>(used) / s.norm_pc[j - 1] : 0.0f;
    }
    // Needs the neighbour estimates of all missing channels in place, as a score sums over the
    // whole spectrum.
    scores_of(s, w.bt, w.pcrad);
    for (int32_t b = 0; b < w.nbad; ++b) {
      const int32_t j = w.bad_chan_indx[b];
      double v = 0.0;
      for (int32_t k = 0; k < PLIV_NSCORE; ++k) v += static_cast<double>(w.pcrad[k]) * s.eigvec[k][j - 1];
      w.bt[j - 1] = static_cast<float>(v);
      // The predictor back in radiance: the mean added back only where it was taken off.
      const int32_t ir = s.chan_pc[j - 1] - PLIV_NCH_MW;
      const float value = w.bt[j - 1] + (s.sub_mean ? m.avg_pc[j - 1] : 0.0f);
      // Written back to veskx_cc because surface_steps hands that array to the surface regression,
      // which thus gets the repaired radiance.
      w.veskx_cc[ir - 1] = s.use_rad ? value * s.norm_pc[j - 1] : planck(ir_frequency(ir), value);
    }
  }

  scores_of(s, w.bt, w.pcrad);
  level2_data& g = guess;
  // Kept apart from rc so that the predictor vector is still completed after a high score; it is
  // passed on only at the end.
  int32_t score_rc = 0;
  cc_score(s, w.bt, w.pcrad, g, MODULE, fp, ss, score_rc);

  // Predictor vector: the scaled scores, the microwave channels, the two angle terms.
  const int32_t npc = std::clamp(s.npc_reg, 0, PLIV_NSCORE);
  for (int32_t i = 0; i < npc; ++i) {
    // The negated comparison also catches negative and NaN eigenvalues, before the square root and
    // the division. The call with 0 always reports and returns true.
    if (!(s.eigval[i] > 0.0f) && zero_value(0.0f, "eigenvalue", MODULE, rc)) return;
    w.sqrtev[i] = std::sqrt(s.eigval[i]);
    // Dividing by the root of the eigenvalue brings the scores to a common scale: a score of 6
    // with eigenvalue 4 becomes 3.
    w.pcrad[i] /= w.sqrtev[i];
  }
  ncr = npc;
  // Overwrites the scores beyond npc, so cc_score, which reads the full set, must have run before.
  for (int32_t i = 0; i < std::clamp(s.namsu_reg, 0, PLIV_AMSU); ++i) w.pcrad[ncr++] = w.amsux[s.amsu_reg_ch[i] - 1];
  for (int32_t i = 0; i < std::clamp(s.nhsb_reg, 0, PLIV_HSB); ++i) w.pcrad[ncr++] = w.mhsx[s.hsb_reg_ch[i] - 1];
  w.pcrad[ncr++] = 1.0f - std::cos(scanang * DEG_TO_RAD);
  // The cosine term is the same on both sides of nadir; this flag tells them apart. At -60 degrees
  // the pair is 0.5 and 1, at +60 degrees 0.5 and 0.
  w.pcrad[ncr++] = scanang < 0.0f ? 1.0f : 0.0f;
  if (score_rc != 0) rc = score_rc;
}

void pliv_regression_guess(const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu, const hsb_l1b_footprint* hsb,
                           const level2_data& cc2, level2_data& guess, const int32_t& fp, const int32_t& ss,
                           int32_t& rc) {
  constexpr const char* MODULE = "pliv_regression_guess()";
  pliv_reg_work& w = pliv_fg_work;
  std::memset(w.lss_pc, 0, sizeof w.lss_pc);
  const int32_t dn = cc2.dn;
  if (!check_dn(dn, MODULE, rc)) return;
  get_training_mean(cc2, cc, guess, rc);
  if (rc != 0) return;
  assemble(cc, amsu, hsb, nullptr);
  const pliv_reg_set& s = pliv_ret_control.reg_set[dn - 1];
  const pliv_reg_mean& m = pliv_ret_control.reg_mean[dn - 1];
  // Bins count outward from the middle of the scan, and both sides share them: footprints 15 and
  // 16 give bin 1, footprints 1 and 30 give bin 15.
  const int32_t bin = fp < 16 ? 16 - fp : fp - 15;
  const int32_t N = s.nang_pc;
  int32_t previous = 0;
  for (int32_t p = 1; p <= std::clamp(s.npass, 0, PLIV_PASSES); ++p) {
    float* col = w.lss_pc[p - 1];
    float* score = col + PLIV_LSS_SCORE;
    const int32_t npc = s.npc_pass[p - 1];
    // An unchanged number of scores means the previous pass's scores still hold, angle correction
    // included, so they are copied and not corrected a second time.
    if (npc == previous) {
      if (p > 1) std::copy(w.lss_pc[p - 2] + PLIV_LSS_SCORE, w.lss_pc[p - 2] + PLIV_LSS_SCORE + npc, score);
    } else {
      calc_pc(p, guess, fp, ss, rc);
      if (rc > 0) return;
      // View-angle correction of the first N - 1 scores: matrix columns 1..N - 1, the
      // constant in column N.
      if (bin >= 1 && bin <= PLIV_ANG_BINS && N >= 2 && N <= PLIV_ANG) {
        const float (*a)[PLIV_ANG] = s.ang_coef[bin - 1];
        for (int32_t j = 1; j <= N - 1; ++j) {
          float v = a[N - 1][j - 1];
          for (int32_t k = 1; k <= N - 1; ++k) v += a[k - 1][j - 1] * score[k - 1];
          // Collected in pc_new first, because each corrected score needs the uncorrected values
          // of all N - 1.
          w.pc_new[j - 1] = v;
        }
        std::copy(w.pc_new, w.pc_new + (N - 1), score);
      }
    }
    previous = npc;
    const int32_t nsol = std::clamp(s.nsol[p - 1], 0, PLIV_SOL);
    const int32_t lda = PLIV_SOL, ncola = PLIV_SCORES, nx = PLIV_SCORES;
    mtx_vec_mul(&s.reg_coef[p - 1][0][0], lda, ncola, score, nx, col, nsol, std::clamp(npc, 0, PLIV_SCORES));
    for (int32_t j = 0; j < nsol; ++j) col[j] += m.soln_mean[p - 1][j];
    // The check comes before pull_soln_pc, so a rejected pass does not reach the guess.
    qualchk_pc(control, p, &w.lss_pc[0][0], dn, rc);
    if (rc != 0) return;
    pull_soln_pc(p, guess, &w.lss_pc[0][0], rc);
    if (rc != 0) return;
  }
  surface_steps(amsu, cc2, guess, cc.geo.scanang, dn, rc);
}

void pliv_regression_new(const vesk_l1b_footprint* spots, const vesk_l1b_footprint& cc,
                         const amsu_l1b_footprint& amsu, const hsb_l1b_footprint* hsb, const level2_data& cc2,
                         level2_data& guess, const int32_t& fp, const int32_t& ss, int32_t& rc) {
  constexpr const char* MODULE = "pliv_regression_new()";
  const int32_t dn = cc2.dn;
  if (!check_dn(dn, MODULE, rc)) return;
  get_training_mean(cc2, cc, guess, rc);
  if (rc != 0) return;
  assemble(cc, amsu, hsb, spots);
  int32_t ncr = 0;
  calc_pc1(guess, spots[CENTRE_SPOT - 1].geo.scanang, fp, ss, ncr, rc);
  if (rc >= 1) return;
  const pliv_reg_set& s = pliv_ret_control.reg_set[dn - 1];
  pull_soln_pc1(&s.class_coef[0][0][0], s.nagle, ncr, pliv_fg_work.pcrad, guess, dn, rc);
  if (rc >= 1) return;
  surface_steps(amsu, cc2, guess, cc.geo.scanang, dn, rc);
}

void ret_driver_ifg(const int32_t& fp, const int32_t& ss, int32_t* ret_initial) {
  constexpr const char* MODULE = "ret_driver_ifg()";
  const int32_t f = fp - 1;
  level2_data& best = l2d_best[f];
  level2_data& cc2 = l2d_cc[f];
  level2_data& guess = l2d_guess[f];
  level2_data& pliv = l2d_pliv[f];
  level2_data& mwret = l2d_zorb_mwret[f];
  for (level2_data* r : {&best, &cc2, &guess}) pliv_stage_label(*r, "Initial-FG");
  // Must be 0 on entry, since the regression functions write rc only when something fails. A bad
  // dn sets it here and leads to the failure branch below.
  int32_t& rc = ret_initial[f];
  const int32_t dn = cc2.dn;
  if (check_dn(dn, MODULE, rc)) {
    scan_set_record& r = scan_set_data[f];
    if (pliv_ret_control.reg_set[dn - 1].new_scheme != 0)
      pliv_regression_new(&r.vesk[0][0], r.vesk_cc, r.amsu, &r.hsb[0][0], cc2, guess, fp, ss, rc);
    else
      pliv_regression_guess(r.vesk_cc, r.amsu, &r.hsb[0][0], cc2, guess, fp, ss, rc);
  }
  mwret.icc_bad_rad = guess.icc_bad_rad;
  cc2.icc_bad_rad = guess.icc_bad_rad;
  if (rc != 0) {
    vesk_msgf(PLIV_REGRESSION_FAILED, MODULE, i2s(ss), i2s(fp), i2s(rc));
    for (level2_data* r : {&best, &pliv, &guess, &mwret}) {
      r->bad_1st_regres = 1;
      r->bad_1st = 1;
    }
  } else {
    guess.bad_1st_regres = 0;
    guess.bad_1st = 0;
    guess.retrieval_type = RETRIEVAL_TYPE_INITIAL;
    // Clears one bit and keeps the others: 7 becomes 3. It must precede the copies to mwret, pliv
    // and best, which take over the flag.
    guess.RetQAFlag = static_cast<uint16_t>(guess.RetQAFlag & ~QA_NO_GUESS);
    mwret.bad_1st_regres = 0;
    mwret.bad_1st = 0;
    mwret.RetQAFlag = guess.RetQAFlag;
    pliv = guess;
    best = guess;
  }
  // Done after success and failure alike, so the scores of a rejected footprint can still be read
  // from its records.
  for (level2_data* r : {&best, &pliv, &mwret}) {
    r->Initial_CC_score = guess.Initial_CC_score;
    std::copy(guess.Initial_CC_subscores, guess.Initial_CC_subscores + PLIV_SUBSCORE_BANDS, r->Initial_CC_subscores);
  }
}
