// Humidity step of the microwave-only retrieval: eight water-sensitive channels fitted by
// the 61-element moisture state with the temperatures held.
#include <algorithm>
#include <cmath>

#include "l2_kernels.h"
#include "mw_steps_common.h"

namespace {

constexpr int32_t NCH = ULM_HUMIDITY_CHANNELS;
constexpr int32_t NS = ULM_MOIST_STATE;
constexpr int32_t NW = ULM_LAYERS;
constexpr int32_t CHANNELS[NCH] = {1, 2, 3, 15, 17, 18, 19, 20};
constexpr int32_t HINGE[NCH] = {1, 2, 3, 5, 6, 7, 7, 7};
constexpr float TCB[MW_HINGES] = {2.73f, 2.73f, 2.91f, 2.91f, 3.27f, 4.16f, 4.77f};
constexpr float RH_FLOOR = 10.0f;
constexpr float X60_FLOOR = 50.0f;
constexpr float RATIO_SCALE = 0.02f;

// What the step keeps between its calls for one footprint.
struct humidity_saved {
  float rhbase[NS], vecrhd[NS];
  float matva[NCH * NS];       // (i, j) at i - 1 + (j - 1) * 8
  float matvsa[NS * NCH];
  float matvasa[NCH * NCH], matvn[NCH * NCH];
  float vecx[NCH], vecp[NS];
  float tbcalc[NCH], wsb[NCH];
  float gdirect[NW], gref[NW], tran[NW], tranr[NW], op1[NW], op[NW];
  float wvsatcd[NW], dwvdrh[NW], dwldrh[NW];
  float dratio, dratiodp, delta_mult;
  float p[ULM_LEVELS], t[ULM_LEVELS];   // the local profile
  float alpha[ULM_LEVELS], dalphadt[ULM_LEVELS], beta[NW], dbetadw[NW], gamma[NW];
};
humidity_saved hs;

// The surface brightness of the moisture state at the hinges.
void surface_brightness(const float* rhstate, const float* tsb_base, const float* func1, const float* func2,
                        float* tsb) {
  for (int32_t k = 0; k < MW_HINGES; ++k)
    tsb[k] = tsb_base[k] + rhstate[56] + rhstate[57] * func1[k] + rhstate[58] * func2[k];
}

// The vapour and liquid columns of the water layers above the surface.
void moisture_columns(int32_t nlevh, float tct, const float* rhstate, float* wvcd, float* wlcd) {
  float cl3;
  // The derivatives dwvdrh and dwldrh come out together with the columns, so both stay matched to
  // the same moisture state. The saturation columns must be in place beforehand.
  h2oap(nlevh, tct, rhstate, hs.wvsatcd, hs.t, hs.p, rhstate[59], wvcd + MW_WATER_TOP, hs.dwvdrh,
        wlcd + MW_WATER_TOP, hs.dwldrh, cl3);
}

float& va(int32_t i, int32_t j) { return hs.matva[(i - 1) + (j - 1) * NCH]; }

}  // namespace

void profrh(const mw_channel_vectors& ch, float* tsb, const float* tsb_base, const float* func1, const float* func2,
            const float& tct, const float* pgrid, const float* tair, const float& dtvec, float* rhstate, float* wvcd,
            float* wlcd, const float* matvsx, const float& secant, float& secratio, const int32_t& nlev,
            float* residual, float& sumsq183, int32_t& error, const int32_t& convt, int32_t& convrh,
            const int32_t& mode, int32_t& niter183) {
  error = 0;
  convrh = 0;
  float nvalid = 0.0f;
  for (int32_t c : CHANNELS) nvalid += ch.valid[c - 1];
  if (nvalid <= 0.0f || !ulm_surface_level_ok(nlev)) {
    // 22 and -1 let the caller tell missing channels from a bad surface level. Resetting tsb to
    // the base gives the caller a defined surface brightness on this exit.
    error = nvalid <= 0.0f ? 22 : -1;
    vcopy(tsb_base, tsb, MW_HINGES);
    return;
  }
  vclr(hs.tbcalc, NCH);
  const int32_t nlevh = nlev - (MW_WATER_TOP - 1);   // water layers above the surface
  const int32_t nlevels = nlev + 1;

  // After a converged temperature step the temperatures are those of the last call, so the saved
  // profile still holds, and the columns and tsb were refreshed by the last humidity update.
  if (convt == 0 || mode == 1) {
    mw_steps::local_profile(pgrid, tair, nlev, hs.p, hs.t);
    const int32_t nsat = nlevh + 1;
    satprf(nsat, hs.p + MW_WATER_TOP - 1, hs.t + MW_WATER_TOP - 1, hs.wvsatcd);
    // Layers below the surface are zeroed so that nothing remains from an earlier footprint with a
    // deeper column.
    for (int32_t k = nlevh + 1; k <= NW; ++k) {
      wvcd[MW_WATER_TOP + k - 1] = wlcd[MW_WATER_TOP + k - 1] = 0.0f;
      hs.wvsatcd[k - 1] = hs.dwvdrh[k - 1] = hs.dwldrh[k - 1] = 0.0f;
    }
    moisture_columns(nlevh, tct, rhstate, wvcd, wlcd);
    surface_brightness(rhstate, tsb_base, func1, func2, tsb);
  }
  ramp(rhstate[60], RATIO_SCALE, hs.dratio, hs.dratiodp);

  const float* wv = wvcd + MW_WATER_TOP;
  const float* wl = wlcd + MW_WATER_TOP;
  const float ta = tair[ULM_LEVELS - 1];
  // The row of an invalid channel stays zero. With its zero residual and a diagonal made of noise
  // alone, it then drops out of the solution without changing the matrix size.
  vclr(hs.matva, NCH * NS);
  for (int32_t i = 1; i <= NCH; ++i) {
    const int32_t c = CHANNELS[i - 1];
    if (ch.valid[c - 1] <= 0.0f) continue;
    if (mw_steps::channel_opac(c, 0.0f, 0.5f, secant, nlevels, hs.p, hs.t, wv, hs.alpha, hs.beta, hs.gamma,
                               hs.dalphadt, hs.dbetadw) != 0) {
      error = -1;
      vcopy(tsb_base, tsb, MW_HINGES);
      return;
    }
    // The column of the water layers; the first also carries the dry depth above it.
    float above = 0.0f;
    // The water layers start at MW_WATER_TOP, so the dry depth higher up is lumped into the first
    // of them; otherwise the transmittances would miss it.
    for (int32_t l = 0; l < MW_WATER_TOP; ++l) above += hs.alpha[l];
    for (int32_t j = 0; j < nlevh; ++j)
      hs.op[j] = hs.alpha[MW_WATER_TOP + j] + wv[j] * hs.beta[j] + wl[j] * hs.gamma[j] + (j == 0 ? above : 0.0f);
    const float secref = mw_steps::depth_paths(nlevh, hs.op, secant, secratio, hs.tran, hs.op1, hs.tranr);
    const int32_t h = HINGE[i - 1];
    const float ref = mw_steps::reflectivity(tsb[h - 1], ta);
    wtg2(nlevh, hs.tran, hs.tranr, hs.t + MW_WATER_TOP, tsb[h - 1], TCB[h - 1], ref, hs.gdirect, hs.gref,
         hs.wsb[i - 1], hs.tbcalc[i - 1]);
    // The reflected part crosses a layer along secref rather than secant, so its sensitivity to
    // the layer depth is rescaled by their ratio before being added to the direct part.
    const float path_ratio = secref / secant;
    float d60 = 0.0f, d61 = 0.0f;
    for (int32_t j = 1; j <= nlevh; ++j) {
      const float g = hs.gdirect[j - 1] + hs.gref[j - 1] * path_ratio;
      const float vap = hs.beta[j - 1] + hs.dbetadw[j - 1] * wv[j - 1];
      va(i, j) = g * (vap * hs.dwvdrh[j - 1] + hs.gamma[j - 1] * hs.dwldrh[j - 1]);
      if (rhstate[j - 1] >= RH_FLOOR)
        d60 += g * (vap * (hs.wvsatcd[j - 1] / 100.0f - hs.dwvdrh[j - 1]) - hs.gamma[j - 1] * hs.dwldrh[j - 1]);
      d61 += hs.gref[j - 1] * hs.op1[j - 1] * secant * hs.dratiodp;
    }
    // These follow from surface_brightness by the chain rule: the three offsets enter tsb with
    // factors 1, func1 and func2, and wsb carries tsb into the channel.
    va(i, 57) = hs.wsb[i - 1];
    va(i, 58) = hs.wsb[i - 1] * func1[h - 1];
    va(i, 59) = hs.wsb[i - 1] * func2[h - 1];
    va(i, 60) = d60;
    va(i, 61) = d61;
  }

  // Noise, residuals, convergence.
  vclr(hs.matvn, NCH * NCH);
  float worst = 0.0f;
  for (int32_t i = 1; i <= NCH; ++i) {
    const int32_t c = CHANNELS[i - 1];
    // The dtvec term alone puts at least 2.25 K2 on the diagonal, which keeps the matrix
    // factorable even for channels with a zero row.
    hs.matvn[(i - 1) * (NCH + 1)] = ch.dtb[c - 1] * ch.dtb[c - 1] + dtvec * dtvec + ch.dtun[c - 1] * ch.dtun[c - 1];
    const float r = ch.valid[c - 1] > 0.0f ? ch.tbvec[c - 1] - hs.tbcalc[i - 1] - ch.tuning[c - 1] : 0.0f;
    residual[c - 1] = hs.vecx[i - 1] = r;
    worst = std::max(worst, std::fabs(r));
  }
  const float s0 = sumsq183;
  sumsq183 = mw_steps::normalised_sum(ch, CHANNELS, NCH, hs.vecx);
  // While a channel is more than 10 K off, the first ten updates are damped to a tenth.
  const float d = (worst > 10.0f && niter183 < 10) ? 0.1f : 1.0f;
  hs.delta_mult = d;
  // Either the normalised sum is down to the channel count, or, with the temperature converged and
  // no damping, it has settled. From 20 to 19.7 with 8 valid channels is 0.3 / 20 = 0.015, below
  // the 0.02 limit.
  const bool converged = sumsq183 <= nvalid ||
                         (convt != 0 && std::fabs(sumsq183 - s0) / std::max(s0, nvalid) < 0.02f && d == 1.0f);
  convrh = (converged && mode != 1) ? 1 : 0;
  // Leaving here keeps the state and the residuals consistent, since the residuals were computed
  // from this very state.
  if (mode == 3 || convrh == 1) return;

  // Update.
  if (mode == 1) {
    vcopy(rhstate, hs.rhbase, NS);
    vclr(hs.vecrhd, NS);
  } else {
    // The residual is taken about the current state, but the covariance describes departures from
    // rhbase. Adding the Jacobian times the departure moves the residual back to that reference,
    // and the same departure is subtracted from the state after the solution.
    vsub(rhstate, hs.rhbase, hs.vecrhd, NS);
    vmultk(hs.vecrhd, d, NS);
    float kx[NCH];
    mrmltv(hs.matva, NCH, NS, hs.vecrhd, kx);
    vadd(hs.vecx, kx, hs.vecx, NCH);
  }
  // From here the covariance times the transposed Jacobian is formed, scaled by d, and used twice:
  // in the matrix to be factored and as the gain applied to the solved vector.
  mmabt(matvsx, NS, NS, hs.matva, NCH, hs.matvsa);
  vmultk(hs.matvsa, d, NS * NCH);
  mmult(hs.matva, NCH, NS, hs.matvsa, NS, NCH, hs.matvasa);
  vadd(hs.matvasa, hs.matvn, hs.matvasa, NCH * NCH);
  int32_t info = 0;
  spofa(hs.matvasa, NCH, NCH, info);
  if (info != 0) {
    error = info;
    vcopy(tsb_base, tsb, MW_HINGES);
    return;
  }
  // The solution overwrites vecx; the residuals were copied out for the caller before.
  sposl(hs.matvasa, NCH, NCH, hs.vecx);
  mrmltv(hs.matvsa, NS, NCH, hs.vecx, hs.vecp);
  for (int32_t j = 0; j < NS; ++j) rhstate[j] += hs.vecp[j] - hs.vecrhd[j];

  if (secratio > 0.0f) {
    float r, dr;
    ramp(rhstate[60], RATIO_SCALE, r, dr);
    secratio = 1.0f + r;
  }
  // The floor must come before the columns are rebuilt, so that they and the next temperature step
  // see the limited value.
  rhstate[59] = std::max(rhstate[59], X60_FLOOR);
  moisture_columns(nlevh, tct, rhstate, wvcd, wlcd);
  surface_brightness(rhstate, tsb_base, func1, func2, tsb);
  // Counted on completed updates alone, this drives the choice of mode in profil3.
  ++niter183;
}
