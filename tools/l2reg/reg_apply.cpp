// The regression first guess of one field of regard (reg_apply.h).
#include "reg_apply.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "l2_blocks.h"
#include "mw_models.h"
#include "pliv_ret_control.h"
#include "science.h"

namespace l2reg {

namespace {

// Turns the infrared radiances of one footprint into a first-guess state by two routes that share
// one projection onto eigenvectors. The pass route corrects the scores for view angle, then
// solves, checks and unpacks pass by pass into the guess. The class route scales the scores,
// appends two angle terms and unpacks once. Both start from a copy of cc2, read entry dn - 1 of
// pliv_ret_control, which must be loaded first, and finish with the surface steps. Working arrays
// are static, so calls must not run concurrently.
constexpr int SCORES = 200;   // scores computed from the eigenvectors
constexpr float DEG_TO_RAD = 0.017453292f;

// Normalised predictors less their mean, then the 200 scores.
void scores_of(const pliv_reg_set& s, const pliv_reg_mean& m, const float* rad, bool class_scheme, float* score) {
  static float bt[PLIV_IR];
  for (int j = 0; j < s.nchan_pc; ++j) {
    // chan_pc counts the microwave channels first: entry PLIV_NCH_MW + 1 is infrared channel 1 and
    // reads rad[0].
    const int ch = s.chan_pc[j] - PLIV_NCH_MW;
    const float r = rad[ch - 1];
    if (s.use_rad)
      bt[j] = r / (class_scheme ? s.norm_pc[j] : freqs.noise[freqs_ir_index(ch)]);
    else
      bt[j] = brtemp(freqs.freq[freqs_ir_index(ch)], r);
    if (s.sub_mean) bt[j] -= m.avg_pc[j];
  }
  for (int k = 0; k < SCORES; ++k) {
    double sum = 0.0;
    for (int j = 0; j < s.nchan_pc; ++j) sum += static_cast<double>(s.eigvec[k][j]) * bt[j];
    score[k] = static_cast<float>(sum);
  }
}

// The ocean water scaling and the surface regression after a successful unpacking.
void surface_steps(int32_t dn, const observation& o, const level2_data& cc2, level2_data& guess, int32_t& rc) {
  const pliv_ret_control_block& c = pliv_ret_control;
  if (guess.MWSurfClass == MW_OCEAN) {
    const amsu_l1b_footprint none{};
    amsu_adj(none, guess, cc2, rc);
  }
  if (c.land_emis_reg || c.land_sfct_reg || c.ocean_emis_reg || c.ocean_sfct_reg)
    pliv_surface_regression(o.rad, guess, o.scanang, dn, rc);
}

}  // namespace

int32_t pass_guess(int32_t dn, const observation& o, const level2_data& cc2, level2_data& guess) {
  const pliv_reg_set& s = pliv_ret_control.reg_set[dn - 1];
  const pliv_reg_mean& m = pliv_ret_control.reg_mean[dn - 1];
  guess = cc2;
  guess.dn = dn;
  // The training mean over the starting record.
  const int nlev = m.mean_nlev, nemis = m.mean_nemis;
  // With 100 levels and 10 hinge points ntot is 423 and the skin temperature sits at index 420;
  // the fourth level block, 300 to 399, is not copied.
  const int ntot = 4 * nlev + 2 * nemis + 3;
  if (ntot > PLIV_PARMS || nlev > PLIV_LEVELS || nemis > PLIV_HINGES) return 8;
  const float* tm = m.train_mean;
  std::copy(tm, tm + nlev, guess.TAirSup);
  std::copy(tm + nlev, tm + 2 * nlev, guess.H2OCDSup);
  std::copy(tm + 2 * nlev, tm + 3 * nlev, guess.O3CDSup);
  std::copy(tm + 4 * nlev, tm + 4 * nlev + nemis, guess.emisIRStd);
  std::copy(tm + 4 * nlev + nemis, tm + 4 * nlev + 2 * nemis, guess.rhoIRStd);
  guess.TSurfStd = tm[ntot - 3];

  static std::vector<float> lss(static_cast<size_t>(PLIV_LSS_ROWS) * PLIV_PASSES);
  std::fill(lss.begin(), lss.end(), 0.0f);
  static float raw[SCORES], corrected[SCORES];
  int32_t rc = 0, previous = 0;
  for (int p = 1; p <= s.npass; ++p) {
    float* col = lss.data() + static_cast<size_t>(p - 1) * PLIV_LSS_ROWS;
    float* score = col + PLIV_LSS_SCORE;
    const int npc = s.npc_pass[p - 1];
    // Scores do not depend on the pass, so an equal npc takes the previous column's corrected
    // ones.
    if (p > 1 && npc == previous) {
      std::copy(col - PLIV_LSS_ROWS + PLIV_LSS_SCORE, col - PLIV_LSS_ROWS + PLIV_LSS_SCORE + npc, score);
    } else {
      scores_of(s, m, o.rad, false, raw);
      const int n = s.nang_pc;
      std::copy(raw, raw + SCORES, corrected);
      // n counts the constant term: n = 31 corrects scores 1 to 30, with row 31 as the offset, and
      // leaves later scores raw. Sums read raw, so no corrected score feeds another.
      for (int j = 1; j <= n - 1; ++j) {
        float v = s.ang_coef[o.bin - 1][n - 1][j - 1];
        for (int k = 1; k <= n - 1; ++k) v += s.ang_coef[o.bin - 1][k - 1][j - 1] * raw[k - 1];
        corrected[j - 1] = v;
      }
      std::copy(corrected, corrected + SCORES, score);
    }
    previous = npc;
    for (int j = 0; j < s.nsol[p - 1]; ++j) {
      double v = 0.0;
      for (int k = 0; k < npc; ++k) v += static_cast<double>(s.reg_coef[p - 1][k][j]) * score[k];
      col[j] = static_cast<float>(v) + m.soln_mean[p - 1][j];
    }
    // The check must pass before this column is unpacked; on a failure the guess keeps what
    // earlier passes wrote.
    qualchk_pc(control, p, lss.data(), dn, rc);
    if (rc != 0) return rc;
    pull_soln_pc(p, guess, lss.data(), rc);
    if (rc != 0) return rc;
  }
  surface_steps(dn, o, cc2, guess, rc);
  return rc;
}

int32_t class_guess(int32_t dn, const observation& o, const level2_data& cc2, level2_data& guess) {
  const pliv_reg_set& s = pliv_ret_control.reg_set[dn - 1];
  const pliv_reg_mean& m = pliv_ret_control.reg_mean[dn - 1];
  guess = cc2;
  guess.dn = dn;
  static float pcrad[SCORES + PLIV_AMSU + PLIV_HSB + 2];
  scores_of(s, m, o.rad, true, pcrad);
  int32_t ncr = 0;
  for (int i = 0; i < s.npc_reg; ++i) {
    // Written as a negation so that NaN is refused along with zero and negative eigenvalues,
    // before the square root and division.
    if (!(s.eigval[i] > 0.0f)) return 32;
    pcrad[ncr++] = pcrad[i] / std::sqrt(s.eigval[i]);
  }
  if (s.namsu_reg > 0 || s.nhsb_reg > 0) return 32;   // no microwave observations here
  // The angle terms directly follow the scaled scores, overwriting unused ones: npc_reg = 30 puts
  // them at 30 and 31, and ncr ends at 32.
  pcrad[ncr++] = 1.0f - std::cos(o.scanang * DEG_TO_RAD);
  pcrad[ncr++] = o.scanang < 0.0f ? 1.0f : 0.0f;
  int32_t rc = 0;
  pull_soln_pc1(&s.class_coef[0][0][0], s.nagle, ncr, pcrad, guess, dn, rc);
  if (rc < 1) surface_steps(dn, o, cc2, guess, rc);
  return rc;
}

}  // namespace l2reg
