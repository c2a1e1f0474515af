// What the two steps of the microwave-only retrieval share: the local profile down to the
// surface, the channel coefficient sets, and the optical-depth paths of one channel.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mw_retrieval.h"
#include "mw_transmittance.h"
#include "vesk_rta_common.h"

namespace mw_steps {

inline constexpr float MAX_DEPTH = 40.0f;

// The levels 1..nlev of the grid and the surface as level nlev + 1, its temperature
// interpolated linearly in pressure between grid levels nlev and nlev + 1.
inline void local_profile(const float* pgrid, const float* tair, int32_t nlev, float* p, float* t) {
  for (int32_t l = 0; l < nlev; ++l) {
    p[l] = pgrid[l];
    t[l] = tair[l];
  }
  const float ps = pgrid[ULM_LEVELS - 1];
  p[nlev] = ps;
  t[nlev] = tair[nlev - 1] + (tair[nlev] - tair[nlev - 1]) * (ps - pgrid[nlev - 1]) / (pgrid[nlev] - pgrid[nlev - 1]);
}

// opac for channel `chan` (1-20) with its instrument's coefficient set, the water layers from
// level 45 on.
inline int32_t channel_opac(int32_t chan, float bfield2, float cbth2, float secant, int32_t n, const float* p,
                            const float* t, const float* w, float* alpha, float* beta, float* gamma, float* dalphadt,
                            float* dbetadw) {
  const bool amsu = chan <= MW_AMSU_CHANNELS;
  const auto& a = vesk_rta_common.mw_amsu;
  const auto& h = vesk_rta_common.mw_hsb;
  const float* c = amsu ? &a.mw_coef[chan - 1][0][0] : &h.mw_coef[chan - 1 - MW_AMSU_CHANNELS][0][0];
  const int32_t ist = MW_WATER_TOP, ncof = MW_COEFS, nc = amsu ? a.mw_nlev : h.mw_nlev;
  return opac(bfield2, cbth2, chan, secant, n, ist, p, t, w, alpha, beta, gamma, dalphadt, dbetadw,
              amsu ? a.pc() : h.pc(), amsu ? a.tref() : h.tref(), amsu ? a.pbot() : h.pbot(), c, ncof, nc);
}

// The slant depths op(1..n) clamped to [0, 40] become the direct-path transmittances tran,
// the vertical depths op1 and the reflected-path transmittances tranr; returns the
// reflected-path secant: secant x secratio for a specular surface, the diffusivity rule of
// the total vertical depth for a Lambertian one (secratio -9999).
inline float depth_paths(int32_t n, const float* op, float secant, float secratio, float* tran, float* op1,
                         float* tranr) {
  float totop1 = 0.0f;
  for (int32_t j = 0; j < n; ++j) {
    const float o = std::clamp(op[j], 0.0f, MAX_DEPTH);
    tran[j] = std::exp(-o);
    op1[j] = o / secant;
    totop1 += op1[j];
  }
  const float secref = secratio > 0.0f ? secant * secratio : mw_diffusivity_secant(totop1);
  for (int32_t j = 0; j < n; ++j) tranr[j] = std::exp(-op1[j] * secref);
  return secref;
}

// Surface reflectivity of a surface brightness under the surface air temperature.
inline float reflectivity(float tsb, float ta) { return std::max(0.0f, 1.0f - tsb / ta); }

// Sum of the squared residuals over the valid channels, each divided by its noise.
inline float normalised_sum(const mw_channel_vectors& ch, const int32_t* chans, int32_t n, const float* r) {
  float s = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = chans[i] - 1;
    if (ch.valid[c] > 0.0f) s += (r[i] / ch.dtb[c]) * (r[i] / ch.dtb[c]);
  }
  return s;
}

}  // namespace mw_steps
