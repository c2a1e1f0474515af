// cloudhgt: cloud-top pressures and cloud fractions of two black layers from the spot-to-spot
// contrast of the good cloud-clearing channels.
#include <algorithm>
#include <cmath>

#include "l2_blocks.h"
#include "l2_geophys.h"
#include "l2_kernels.h"
#include "l2_rad.h"
#include "science.h"
#include "status_codes.h"
#include "tuning.h"
#include "vesk_msg.h"
#include "zorb_clouds.h"
#include "zorb_ret_control.h"
#include "zorb_solver.h"

namespace {

// Fits the observed radiances with a mix of clear and overcast radiances, adjusting the tops and
// fractions until the residual is small, stops falling or runs out of iterations. cloudhgt picks
// the sample channels, builds their weights, then alternates between a linearised model and an
// update from retreig. overcast supplies the black-cloud radiances for both the model and its
// finite-difference Jacobian. Passes up to 2 fit one mean spot, later passes fit the spots
// separately but with common cloud tops. The steps share the static block hw, so one solve must
// end before another starts.
constexpr int32_t MW_LAST = 20;
constexpr int32_t LAYERS = L2_CLOUD_LAYERS;
constexpr int32_t NS = CLD_SPOTS;
constexpr int32_t LD = CLD_SAMPLES;
constexpr int32_t MAX_ITER = 10;
constexpr float DP = 25.0f;        // hPa of one pressure coefficient; the Jacobian's step
constexpr float DF = 0.05f;        // one fraction coefficient
// The difference of two values with equal, independent noise has sqrt(2) times the noise of one,
// hence the factor on 3.5.
constexpr float CONTRAST = 4.949748f;   // 3.5 sqrt(2): spot contrast in units of NEdN
constexpr float SPLIT = 1900.0f;

// Work storage of the solve.
struct hgt_work {
  int32_t samp[CLD_CHANNELS];       // good-channel index (0-based) of each sample channel
  float obs[NS][CLD_CHANNELS];      // observed radiance less the tuning, per spot solution
  float total[CLD_CHANNELS];        // total error of each sample channel
  float ovc[LAYERS][CLD_CHANNELS], ovc_dn[LAYERS][CLD_CHANNELS];
  // Stored by columns with a fixed leading dimension LD, so element (row, col) is at row + col *
  // LD however many rows are in use.
  float partder[LD * SOLVER_FUNCTIONS];
  float chwgti[LD * LD], chwgt[LD * LD];
  double inv_work[LD * LD];
  float resid_b[LD], diff_b[LD];
  float tdiff[SOLVER_FUNCTIONS], tdifferr[SOLVER_FUNCTIONS], sig[SOLVER_FUNCTIONS], dbold[SOLVER_FUNCTIONS];
  float top[LAYERS], frac[LAYERS][NS];          // the solution
  // Copy taken just before each update, so that a diverging step can be undone.
  float top_rb[LAYERS], frac_rb[LAYERS][NS];    // before the last update
  float top_err[LAYERS], frac_err[LAYERS][NS];
  float cloud_top[STEP_CLOUD_LAYERS], cloud_frac[STEP_CLOUD_LAYERS], cloud_one[STEP_CLOUD_LAYERS];
};
hgt_work hw;

// Overcast radiance of good channel k under a black cloud with its top at p.
float overcast(const level2_data& s, const cloud_channels& ch, int32_t k, float p) {
  hgt_work& W = hw;
  static float work[RTA_LAYERS];
  const int32_t iprt = 0, ncld = STEP_CLOUD_LAYERS, ich = ch.chan[k] - MW_LAST;
  // Only the first cloud layer is set here. The others keep the zero fractions that cloudhgt
  // writes before the solve, so they must not be changed between calls.
  W.cloud_top[0] = p;
  W.cloud_frac[0] = 1.0f;
  W.cloud_one[0] = 1.0f;
  float rad = L2_FILL, down = ch.w.rdown[ich - 1];
  const float freq = freqs.freq[freqs_ir_index(ich)];
  cldy_rad(iprt, ich, freq, s.nSurfSup, ch.w.pgrid, s.PSurfStd, ch.w.tau[k], ch.w.taur[k], s.TAirSup, ch.w.tlayer, rad,
           s.TSurfStd, ch.w.e[k], ch.w.rho[k], ncld, W.cloud_top, W.cloud_frac, W.cloud_one, step_cloud_zero, s.csza,
           ch.w.taus[k], ch.w.rsun[ich - 1], down, work);
  return rad;
}

// Turns an error into units of one coefficient after taking off its null-space part. The floor of
// 1e-6 keeps the result positive when the error is at or below the null part. The update applies
// the inverse, null + scale * value.
float apriori(float e, float null, float scale) { return std::max(e - null, 1e-6f) / scale; }

}  // namespace

void cloudhgt(level2_data& state, const vesk_l1b_footprint* spots, const int32_t& pass, float& resid, float& residold,
              float& noiset, const ret_parm& /*rp*/, level2_data& err, const int32_t& /*ifov*/, float& qualcld,
              int32_t& failflag, const cloud_channels& ch, const cloud_terms& t) {
  static const char* module = "cloudhgt()";
  static const char* step = "Cloud height";
  const zorb_ret_control_block& z = zorb_ret_control;
  const level2_data& null = l2d_zorb_nullerr;
  hgt_work& W = hw;
  // At least one spot is used, so the averages below never divide by zero, and at most NS, the
  // size of the arrays.
  const int32_t nfov = std::clamp(z.numfov, 1, NS);
  std::copy(step_cloud_top, step_cloud_top + STEP_CLOUD_LAYERS, W.cloud_top);
  std::fill(W.cloud_frac, W.cloud_frac + STEP_CLOUD_LAYERS, 0.0f);
  std::fill(W.cloud_one, W.cloud_one + STEP_CLOUD_LAYERS, 0.0f);

  state.final_cloud_ret = 0;
  const int32_t nch = ch.n;
  // W.samp and the other channel arrays hold CLD_CHANNELS entries, so this test must come before
  // the sample selection.
  if (nch > CLD_CHANNELS) {
    vesk_msgf(CC_TOO_MANY_CHANNELS, module, i2s(nch), i2s(CLD_CHANNELS), "CLOUDHGT");
    vesk_abnormal_exit();
  }
  const bool mean_spot = pass <= 2;
  const int32_t nsol = mean_spot ? 1 : nfov;   // spot solutions
  noiset = 0.0f;
  residold = 9999.0f;
  const bool tune_bt = tune_info[0] == 1;

  // Highest allowed cloud top.
  const float pt = ptrop(state.nSurfSup, l2h_ret.plev, state.TAirSup);
  // The tropopause, but never a pressure above 300 hPa, bounds the cloud top. Without a positive
  // tropopause pressure the bound is 100 hPa.
  const float ptop_lim = pt > 0.0f ? std::min(pt, 300.0f) : 100.0f;
  const float pbot_lim = state.PSurfStd - 50.0f;

  // Start values.
  if (pass == 0 || (pass == 1 && state.no_initial == 1)) {
    // This branch is reached only with the mean spot, so nsol is 1 and the two fractions start at
    // 1/6 and 1/3. Both are positive, so both layers enter the solve.
    W.top[0] = std::min(state.PSurfStd - 400.0f, 350.0f);
    W.top[1] = std::min(state.PSurfStd - 100.0f, 850.0f);
    for (int32_t w = 1; w <= LAYERS; ++w)
      for (int32_t j = 1; j <= nsol; ++j)
        W.frac[w - 1][j - 1] = static_cast<float>(w * j) / static_cast<float>(nsol + 1) / 3.0f;
  } else {
    for (int32_t w = 0; w < LAYERS; ++w) {
      W.top[w] = state.PCldTopStd[w];
      for (int32_t j = 0; j < nsol; ++j) W.frac[w][j] = state.cldfrc_spot[w][j];
    }
  }

  // Sample channels: spot contrast of at least 3.5 sqrt(2) NEdN, below 1900 cm-1.
  int32_t nsamp = 0, ncontrast = 0;
  for (int32_t k = 0; k < nch; ++k) {
    const int32_t ich = ch.chan[k] - MW_LAST;
    float lo = spots[0].radiances[ich - 1], hi = lo;
    for (int32_t j = 1; j < nfov; ++j) {
      lo = std::min(lo, spots[j].radiances[ich - 1]);
      hi = std::max(hi, spots[j].radiances[ich - 1]);
    }
    const float limit = CONTRAST * freqs.noise[freqs_ir_index(ich)];
    const float freq = freqs.freq[freqs_ir_index(ich)];
    if (freq >= SPLIT) continue;
    if (hi - lo > limit) ++ncontrast;
    // The list takes a contrast equal to the limit, while ncontrast needs one above it. ncontrast
    // is therefore at most nsamp, and three counted channels guarantee at least three samples.
    if (hi - lo >= limit) W.samp[nsamp++] = k;
  }

  // Observations, less their tuning, and the error of each sample channel.
  const float d = mean_spot ? 9.0f : 1.0f;
  for (int32_t s = 0; s < nsamp; ++s) {
    const int32_t k = W.samp[s], ich = ch.chan[k] - MW_LAST;
    const float db = t.dbdt[k];
    for (int32_t j = 0; j < nsol; ++j) {
      double r = 0.0, c = 0.0;
      // The mean spot averages all nfov spots. A single-spot solution uses the range j to j + 1,
      // so the same loop serves both cases.
      const int32_t j0 = mean_spot ? 0 : j, j1 = mean_spot ? nfov : j + 1;
      for (int32_t m = j0; m < j1; ++m) {
        r += spots[m].radiances[ich - 1];
        c += spots[m].vesk_tune_cor[ich - 1];
      }
      const float rr = static_cast<float>(r / (j1 - j0)), cc = static_cast<float>(c / (j1 - j0));
      // A brightness-temperature tuning is multiplied by dbdt to become a radiance before it is
      // subtracted.
      W.obs[j][s] = rr - (tune_bt ? cc * db : cc);
    }
    const float ne = freqs.noise[freqs_ir_index(ich)], me = z.mdlerr_ir[ich - 1];
    // Root sum of squares of independent terms, in radiance. Only the instrument noise is divided
    // by d, because averaging spots reduces random noise but not the errors the spots share.
    W.total[s] = std::sqrt(ne * ne / d + t.diffw[k] * t.diffw[k] + t.diffs[k] * t.diffs[k] + t.diffr[k] * t.diffr[k] +
                           t.diffe[k] * t.diffe[k] + t.difft[k] * t.difft[k] + (0.1f * db) * (0.1f * db) +
                           (me * db) * (me * db));
  }
  const int32_t m = nsamp * nsol;
  // The row count must fit LD before any matrix is filled. This return leaves the cloud fields of
  // state and err as they were.
  if (m > CLD_SAMPLES) {
    vesk_msgf(CLOUDHGT_TOO_MANY_SAMPLES, module, i2s(m), i2s(nsol), i2s(CLD_SAMPLES));
    failflag = 1;
    return;
  }

  if (ncontrast < 3) {
    // No cloud.
    for (int32_t w = 0; w < LAYERS; ++w) {
      W.top[w] = 500.0f;
      err.PCldTopStd[w] = 0.0f;
      err.cldfrc_mean[w] = 0.0f;
      for (int32_t j = 0; j < NS; ++j) {
        W.frac[w][j] = 0.0f;
        err.cldfrc_spot[w][j] = 0.0f;
      }
    }
  } else {
    // Channel weights: rows are (spot solution, sample channel), the channel fastest.
    const int32_t offdiag = mean_spot ? 1 : 0;
    // Row a belongs to spot solution a / nsamp and channel a % nsamp. With 4 sample channels, row
    // 13 is channel 1 of solution 3.
    for (int32_t a = 0; a < m; ++a) {
      const int32_t ka = W.samp[a % nsamp];
      for (int32_t b = 0; b < m; ++b) {
        const int32_t kb = W.samp[b % nsamp];
        float v = 0.0f;
        if (a == b)
          v = W.total[a % nsamp] * W.total[a % nsamp];
        else if (offdiag != 0)
          v = t.diffs[ka] * t.diffs[kb] + t.diffr[ka] * t.diffr[kb] + t.diffe[ka] * t.diffe[kb];
        W.chwgti[a + b * LD] = v;
      }
    }
    if (offdiag != 0) {
      int32_t flag1 = 0, errors = 0;
      dsymlinv1(W.chwgti, m, LD, W.chwgt, flag1, W.inv_work, errors);
    } else {
      // A diagonal matrix is inverted element by element. Only the diagonal of chwgt is written
      // here, and offdiag = 0 tells retreig which form it gets.
      for (int32_t a = 0; a < m; ++a) W.chwgt[a + a * LD] = 1.0f / W.chwgti[a + a * LD];
    }

    // The solve carries the layers with any positive fraction (active), each with its top and
    // its fractions: ndim functions. isolve counts the solver's iterations on one set of
    // functions.
    bool active[LAYERS] = {false, false};
    int32_t ndim = 0, isolve = 0;
    const float hwgt = mean_spot ? 5.0f : 20.0f;
    for (int32_t ii = 1;; ++ii) {
      if (ii >= 2) {
        // A residual that falls by less than 5 percent ends the solve from the fourth turn on, and
        // the last update is undone. With residold = 2.0, a resid of 1.95 exceeds 1.90 and stops,
        // while 1.85 goes on.
        if (ii >= 4 && resid > 0.95f * residold) {
          if (control.print_level[0] > 1) vesk_msgf(STEP_DIVERGED, module, step, i2s(ii));
          resid = residold;
          std::copy(&W.top_rb[0], &W.top_rb[0] + LAYERS, W.top);
          std::copy(&W.frac_rb[0][0], &W.frac_rb[0][0] + LAYERS * NS, &W.frac[0][0]);
          break;
        }
        if (resid <= 0.1f * noiset) {
          if (control.print_level[0] > 1) vesk_msgf(STEP_CONVERGED, module, step, i2s(ii));
          break;
        }
      }
      // Tested after convergence, so a tenth update that meets the noise test is not flagged.
      // Otherwise the last update is kept and final_cloud_ret is set.
      if (ii > MAX_ITER) {
        state.final_cloud_ret = 1;
        break;
      }
      // A layer whose fractions have all gone to 0 leaves the solve: its top would have no
      // derivative, and the solver would refuse the normal matrix. The solver's memory starts
      // afresh on the smaller set of functions.
      bool changed = false;
      ndim = 0;
      for (int32_t w = 0; w < LAYERS; ++w) {
        bool a = false;
        for (int32_t j = 0; j < nsol; ++j) a = a || W.frac[w][j] > 0.0f;
        // active starts all false, so the first turn with a cloudy layer counts as a change and
        // isolve starts at 1. A layer that drops out stays out for this call, since the update
        // skips it and its fractions remain 0.
        changed = changed || a != active[w];
        active[w] = a;
        if (a) ndim += 1 + nsol;
      }
      // With no layer left there is nothing to solve, and the zero fractions stand as the answer.
      if (ndim == 0) break;
      isolve = changed ? 1 : isolve + 1;

      // Model, residuals and Jacobian.
      for (int32_t s = 0; s < nsamp; ++s)
        for (int32_t w = 0; w < LAYERS; ++w) {
          if (!active[w]) continue;
          W.ovc[w][s] = overcast(state, ch, W.samp[s], W.top[w]);
          W.ovc_dn[w][s] = overcast(state, ch, W.samp[s], W.top[w] + DP);
        }
      // Each row fills only the fraction columns of its own spot, so the other entries must be
      // cleared every turn.
      std::fill(W.partder, W.partder + LD * SOLVER_FUNCTIONS, 0.0f);
      for (int32_t j = 0; j < nsol; ++j)
        for (int32_t s = 0; s < nsamp; ++s) {
          const int32_t row = j * nsamp + s, k = W.samp[s];
          const float clear = ch.w.calc[k];
          float model = clear;
          int32_t col = 0;
          for (int32_t w = 0; w < LAYERS; ++w) {
            if (!active[w]) continue;
            const float f = W.frac[w][j];
            // Each layer replaces a share f of the clear radiance by overcast radiance. With clear
            // 100, overcast 60 and f = 0.25, the model is 90.
            model += f * (W.ovc[w][s] - clear);
            // Change for a top lowered by DP. It scales with f, so a layer without cloud would
            // give a column of zeros.
            W.partder[row + col * LD] = f * (W.ovc_dn[w][s] - W.ovc[w][s]);
            // The model is linear in the fraction, so this column is exact: 0.05 * (60 - 100) = -2
            // for the same numbers.
            W.partder[row + (col + 1 + j) * LD] = DF * (W.ovc[w][s] - clear);
            col += 1 + nsol;
          }
          W.resid_b[row] = W.obs[j][s] - model;
        }

      // A-priori errors of the solution.
      {
        int32_t col = 0;
        for (int32_t w = 0; w < LAYERS; ++w) {
          if (!active[w]) continue;
          W.tdifferr[col] = apriori(err.PCldTopStd[w], null.PCldTopStd[w], DP);
          for (int32_t j = 0; j < nsol; ++j)
            W.tdifferr[col + 1 + j] = apriori(err.cldfrc_spot[w][j], null.cldfrc_spot[w][j], DF);
          col += 1 + nsol;
        }
      }

      float tdiffmx = 0.0f;
      int32_t rcode = 0;
      retreig(ndim, m, LD, offdiag, W.partder, W.chwgt, W.resid_b, W.diff_b, isolve, W.tdiff, tdiffmx, hwgt, W.sig,
              resid, noiset, residold, W.tdifferr, W.dbold, qualcld, rcode);
      if (rcode != 0) {
        failflag = rcode;
        state.final_cloud_ret = 1;
        break;
      }

      // Update.
      std::copy(W.top, W.top + LAYERS, W.top_rb);
      std::copy(&W.frac[0][0], &W.frac[0][0] + LAYERS * NS, &W.frac_rb[0][0]);
      int32_t col = 0;
      for (int32_t w = 0; w < LAYERS; ++w) {
        if (!active[w]) continue;
        // One turn moves a top by at most 3 * 25 = 75 hPa. The linearisation holds only near the
        // current top.
        W.top[w] += DP * std::clamp(W.tdiff[col], -3.0f, 3.0f);
        err.PCldTopStd[w] = null.PCldTopStd[w] + DP * W.tdifferr[col];
        // The upper bound is applied last, so ptop_lim wins if the two limits cross over low
        // surface pressure.
        W.top[w] = std::max(std::min(W.top[w], pbot_lim), ptop_lim);
        float esum = 0.0f;
        for (int32_t j = 0; j < nsol; ++j) {
          float& f = W.frac[w][j];
          f += DF * std::clamp(W.tdiff[col + 1 + j], -10.0f, 10.0f);
          f = std::clamp(f, 0.0f, 1.0f);
          // A top held at pbot_lim lies 50 hPa above the surface and loses its cloud. The extra
          // 0.01 absorbs rounding in that difference.
          if (state.PSurfStd - W.top[w] <= 50.01f || f < 0.001f) f = 0.0f;
          err.cldfrc_spot[w][j] = null.cldfrc_spot[w][j] + DF * W.tdifferr[col + 1 + j];
          esum += err.cldfrc_spot[w][j];
        }
        err.cldfrc_mean[w] = esum / static_cast<float>(nsol);
        col += 1 + nsol;
      }
      int32_t nact = 0;
      for (int32_t w = 0; w < LAYERS; ++w) nact += active[w] ? 1 : 0;
      for (int32_t j = 0; j < nsol; ++j) {
        float sum = 0.0f;
        for (int32_t w = 0; w < LAYERS; ++w) sum += W.frac[w][j];
        // The excess over full cover is shared equally by the active layers: 0.7 and 0.5 become
        // 0.6 and 0.4.
        if (sum > 1.0f && nact > 0)
          for (int32_t w = 0; w < LAYERS; ++w)
            if (active[w]) W.frac[w][j] = std::max(W.frac[w][j] - (sum - 1.0f) / static_cast<float>(nact), 0.0f);
      }
    }
    if (residold <= 0.0f) residold = resid;
  }

  // The mean spot stands for every spot.
  if (mean_spot) {
    // Later passes may start from single-spot values, so the mean result and its error are copied
    // to all NS entries.
    for (int32_t w = 0; w < LAYERS; ++w)
      for (int32_t j = 1; j < NS; ++j) {
        W.frac[w][j] = W.frac[w][0];
        err.cldfrc_spot[w][j] = err.cldfrc_spot[w][0];
      }
  }
  for (int32_t w = 0; w < LAYERS; ++w) {
    state.PCldTopStd[w] = W.top[w];
    float s = 0.0f;
    for (int32_t j = 0; j < NS; ++j) {
      state.cldfrc_spot[w][j] = W.frac[w][j];
      // Only the first nfov spots enter the mean, matching the divisor.
      s += j < nfov ? W.frac[w][j] : 0.0f;
    }
    state.cldfrc_mean[w] = s / static_cast<float>(nfov);
  }
}
