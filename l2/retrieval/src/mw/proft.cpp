// Temperature step of the microwave-only retrieval: AMSU-A channels 4-14 fitted by the
// 101-element temperature state with the moisture held and its uncertainty carried as noise.
#include <algorithm>
#include <cmath>

#include "l2_kernels.h"
#include "mw_steps_common.h"

namespace {

constexpr int32_t NCH = ULM_TEMPERATURE_CHANNELS;
constexpr int32_t NS = ULM_LEVELS;
constexpr int32_t NW = ULM_LAYERS;
// The eleven channels share hinge 4, so one surface brightness and one reflectivity serve them
// all.
constexpr int32_t CHANNELS[NCH] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
constexpr int32_t HINGE = 4;       // 52.8 GHz
constexpr float TCB = 2.9f;

// What the step keeps between its calls for one footprint.
struct temperature_saved {
  float tbase[NS], vecp[NS];
  float matta[NCH * NS];        // (i, l) at i - 1 + (l - 1) * 11
  float mattsa[NS * NCH];
  float mattasa[NCH * NCH], mattn[NCH * NCH];
  float vecx[NCH], vecq[NCH];
  float tbcalc[NCH], wsb[NCH], dtbds[NCH], dtbdv[NCH], dtbdl[NCH];
  float w[NS], gdirect[NS], gref[NS], tran[NS], tranr[NS], op1[NS], op[NS];
  float p[NS], t[NS];           // the local profile
  float alpha[NCH][NS], dalphadt[NCH][NS], beta[NCH][NW], dbetadw[NCH][NW], gamma[NCH][NW];
};
temperature_saved ts;

float& kmat(int32_t i, int32_t l) { return ts.matta[(i - 1) + (l - 1) * NCH]; }

}  // namespace

void proft(const mw_channel_vectors& ch, const float& bfield2, const float& cbth2, const float* tsb,
           const float& dtsb, const float& dwv, const float& dwl, const float& dsref, const float* pgrid, float* tair,
           const float* wvcd, const float* wlcd, const float* tcov, const float& secant, const float& secratio,
           const int32_t& nlev, float* residual, float& sumsq60, int32_t& error, const int32_t& convt_last,
           int32_t& convt, const int32_t& mode, int32_t& niter60) {
  error = 0;
  convt = 0;
  float nvalid = 0.0f;
  for (int32_t c : CHANNELS) nvalid += ch.valid[c - 1];
  if (nvalid <= 0.0f) {
    // Unlike profrh, nothing has to be restored on an error exit: tair is written at the very end,
    // after the solution succeeded.
    error = 21;
    return;
  }
  if (!ulm_surface_level_ok(nlev)) {
    error = -1;
    return;
  }
  vclr(ts.tbcalc, NCH);
  vclr(ts.matta, NCH * NS);
  const int32_t nlevels = nlev + 1;
  const float* wv = wvcd + MW_WATER_TOP;
  const float* wl = wlcd + MW_WATER_TOP;

  // Opacities are recomputed while the temperature is still moving. Once the previous step
  // converged, tair is unchanged and the saved ones serve, though the columns and tsb may be new.
  // The first call for a footprint must therefore pass 0.
  if (convt_last == 0) {
    mw_steps::local_profile(pgrid, tair, nlev, ts.p, ts.t);
    for (int32_t i = 1; i <= NCH; ++i) {
      const int32_t c = CHANNELS[i - 1];
      if (ch.valid[c - 1] <= 0.0f) continue;
      if (mw_steps::channel_opac(c, bfield2, cbth2, secant, nlevels, ts.p, ts.t, wv, ts.alpha[i - 1],
                                 ts.beta[i - 1], ts.gamma[i - 1], ts.dalphadt[i - 1], ts.dbetadw[i - 1]) != 0) {
        error = -1;
        return;
      }
    }
  }

  const float ta = tair[NS - 1];
  const float ref = mw_steps::reflectivity(tsb[HINGE - 1], ta);
  for (int32_t i = 1; i <= NCH; ++i) {
    const int32_t c = CHANNELS[i - 1];
    // Cleared before the validity test so that a skipped channel keeps no sensitivities of an
    // earlier call.
    ts.dtbds[i - 1] = ts.dtbdv[i - 1] = ts.dtbdl[i - 1] = ts.wsb[i - 1] = 0.0f;
    if (ch.valid[c - 1] <= 0.0f) continue;
    const float* alpha = ts.alpha[i - 1];
    const float* beta = ts.beta[i - 1];
    const float* dbetadw = ts.dbetadw[i - 1];
    const float* gamma = ts.gamma[i - 1];
    for (int32_t l = 1; l <= nlevels; ++l) {
      ts.op[l - 1] = alpha[l - 1];
      if (l > MW_WATER_TOP) {
        const int32_t k = l - MW_WATER_TOP;
        const float v = wv[k - 1];
        ts.op[l - 1] += v * (beta[k - 1] + dbetadw[k - 1] * v) + gamma[k - 1] * wl[k - 1];
      }
    }
    const float secref = mw_steps::depth_paths(nlevels, ts.op, secant, secratio, ts.tran, ts.op1, ts.tranr);
    float wsurf, wsb_g, tb_g;
    // Two weightings are needed: wt3 gives the response to the level temperatures and the
    // brightness that is used, while wtg2 gives the response to opacity. The surface weight and
    // brightness of the second are dropped.
    wt3(nlevels, ts.tran, ts.tranr, ts.t, ta, tsb[HINGE - 1], TCB, ts.w, wsurf, ts.wsb[i - 1], ts.tbcalc[i - 1]);
    wtg2(nlevels, ts.tran, ts.tranr, ts.t, tsb[HINGE - 1], TCB, ref, ts.gdirect, ts.gref, wsb_g, tb_g);
    const float path_ratio = secref / secant;
    float ds = 0.0f, dv = 0.0f, dl = 0.0f;
    for (int32_t l = 1; l <= nlevels; ++l) {
      const float g = ts.gdirect[l - 1] + ts.gref[l - 1] * path_ratio;
      // A warmer level acts twice, through its own emission and through the change it makes in the
      // dry absorption.
      kmat(i, l) = ts.w[l - 1] + g * ts.dalphadt[i - 1][l - 1];
      ds += ts.gref[l - 1] * ts.op1[l - 1];
      if (l > MW_WATER_TOP) {
        const int32_t k = l - MW_WATER_TOP;
        const float v = wv[k - 1];
        dv += g * v * (beta[k - 1] + 2.0f * dbetadw[k - 1] * v);
        dl += g * gamma[k - 1] * wl[k - 1];
      }
    }
    // The surface air has its own state element at the end, whatever nlev is. Levels below the
    // surface keep the zeros set at the start, so they move through their covariance with the
    // levels above.
    kmat(i, NS) = wsurf;
    ts.dtbds[i - 1] = ds;
    ts.dtbdv[i - 1] = dv;
    ts.dtbdl[i - 1] = dl;
  }

  // Noise: the nuisance quantities between valid channels, then each channel's own.
  for (int32_t j = 1; j <= NCH; ++j)
    for (int32_t i = 1; i <= NCH; ++i) {
      float& n = ts.mattn[(i - 1) + (j - 1) * NCH];
      n = 0.0f;
      if (ch.valid[CHANNELS[i - 1] - 1] > 0.0f && ch.valid[CHANNELS[j - 1] - 1] > 0.0f)
        n = ts.wsb[i - 1] * ts.wsb[j - 1] * dtsb * dtsb + ts.dtbdv[i - 1] * ts.dtbdv[j - 1] * dwv * dwv +
            ts.dtbdl[i - 1] * ts.dtbdl[j - 1] * dwl * dwl + ts.dtbds[i - 1] * ts.dtbds[j - 1] * dsref * dsref;
    }
  for (int32_t i = 1; i <= NCH; ++i) {
    const int32_t c = CHANNELS[i - 1];
    // Invalid channels get their own noise as well; it is all their row holds, which decouples
    // them.
    ts.mattn[(i - 1) * (NCH + 1)] += ch.dtb[c - 1] * ch.dtb[c - 1] + ch.dtun[c - 1] * ch.dtun[c - 1];
    const float r = ch.valid[c - 1] > 0.0f ? ch.tbvec[c - 1] - ts.tbcalc[i - 1] - ch.tuning[c - 1] : 0.0f;
    residual[c - 1] = ts.vecx[i - 1] = r;
  }
  const float s0 = sumsq60;
  sumsq60 = mw_steps::normalised_sum(ch, CHANNELS, NCH, ts.vecx);
  // A drop from 30 to 29.8 with 11 valid channels is 0.2 / 30, about 0.007, and counts as settled.
  // Unlike the humidity test, this does not ask about the other step.
  const bool converged = sumsq60 <= nvalid || std::fabs(sumsq60 - s0) / std::max(s0, nvalid) < 0.01f;
  convt = (converged && mode != 1) ? 1 : 0;
  // Mode 4 goes on to an update even when converged, and profil3 then ends its loop.
  if (mode == 3 || (convt == 1 && mode != 4)) return;

  // Update.
  if (mode == 1) {
    // The first call fixes the reference profile. Later ones move the residual back to it with the
    // departure found by the previous update.
    vcopy(tair, ts.tbase, NS);
  } else {
    mrmltv(ts.matta, NCH, NS, ts.vecp, ts.vecq);
    vadd(ts.vecx, ts.vecq, ts.vecx, NCH);
  }
  mmabt(tcov, NS, NS, ts.matta, NCH, ts.mattsa);
  mmult(ts.matta, NCH, NS, ts.mattsa, NS, NCH, ts.mattasa);
  vadd(ts.mattasa, ts.mattn, ts.mattasa, NCH * NCH);
  int32_t info = 0;
  spofa(ts.mattasa, NCH, NCH, info);
  if (info != 0) {
    error = info;
    return;
  }
  sposl(ts.mattasa, NCH, NCH, ts.vecx);
  mrmltv(ts.mattsa, NS, NCH, ts.vecx, ts.vecp);
  // The profile is rebuilt from the reference, not added to the current one, so departures do not
  // pile up over the updates.
  vadd(ts.tbase, ts.vecp, tair, NS);
  // The surface air is not allowed below the 52.8 GHz surface brightness used in this step.
  tair[NS - 1] = std::max(tair[NS - 1], tsb[HINGE - 1]);
  ++niter60;
}
