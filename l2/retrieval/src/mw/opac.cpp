// Microwave channel absorption on the layers of a state, and the layer-to-space
// transmittances of a channel for a level-2 state.
#include <algorithm>
#include <cmath>

#include "l2_vlint.h"
#include "mw_transmittance.h"
#include "vesk_rta_common.h"

namespace {

// Path-length factors of AMSU-A channels 1-15.
constexpr float DELTA[MW_AMSU_CHANNELS] = {1.0f,    1.0f,   1.0f,   0.9947f, 0.9872f, 0.9772f, 0.9694f, 0.975f,
                                           0.9756f, 0.915f, 0.8928f, 0.8966f, 0.8826f, 0.9108f, 1.0f};
constexpr float PI = 3.14159f;
// Vapour pressure (hPa) of a layer per g/cm2 of vapour, per unit of mean pressure over thickness.
constexpr float VAPOUR_PRESSURE_FACTOR = 1.573f;
// The mean pressure of the top layer as a fraction of its bottom pressure.
constexpr float TOP_LAYER_PRESSURE_RATIO = 1.45f;
// Rows of the temperature table: row r belongs to 173 + 6 r K.
constexpr float TABLE_T0 = 173.0f;
constexpr float TABLE_STEP = 6.0f;
constexpr int32_t TABLE_FIRST_LIQUID_ROW = 10;   // 233 K: liquid absorbs from here on
constexpr int32_t LINE_ROW = 26;                 // the row of the line centre and offsets
constexpr int32_t MAX_OFFSETS = 6;

// Position of a layer temperature in the table: row i (1..24) and weight q of row i + 1
// (outside the table the end rows extrapolate). False for a temperature that is not finite.
bool table_position(float tav, int32_t& i, float& q) {
  if (!std::isfinite(tav)) return false;
  const float x = (tav - TABLE_T0) / TABLE_STEP;
  const float row = std::clamp(std::trunc(x), 1.0f, 24.0f);
  i = static_cast<int32_t>(row);
  q = x - row;
  return true;
}

// The channel block c(1..ncof, 1..100), read as c(j, r).
struct channel_block {
  const float* c;
  int32_t ncof;
  float operator()(int32_t j, int32_t r) const { return c[(r - 1) * ncof + (j - 1)]; }
  // Column j of the temperature table interpolated at row i with weight q.
  float at(int32_t j, int32_t i, float q) const { return (*this)(j, i) * (1.0f - q) + (*this)(j, i + 1) * q; }
};

// Mean temperature, mean pressure and thickness of layer L (1-based) of the levels.
struct layer_means {
  float tav, pav, dp;
};
layer_means layer_of(int32_t L, const float* p, const float* t) {
  if (L == 1) return {t[0], p[0] / TOP_LAYER_PRESSURE_RATIO, p[0]};
  return {(t[L - 1] + t[L - 2]) * 0.5f, (p[L - 1] + p[L - 2]) * 0.5f, p[L - 1] - p[L - 2]};
}

// Oxygen depth of an oxygen-type channel: cumulative depth and its temperature derivative at
// the coefficient-layer bottoms, interpolated to the state levels and differenced to layers.
bool oxygen_depth(const float& bfield2, const float& cbth2, const int32_t& chan, const float& secant, int32_t n,
                  const float* p, const float* t, float* alpha, float* dalphadt, const float* pc, const float* tref,
                  const float* pbot, const channel_block& c, int32_t nc, bool zeeman) {
  float tc[MW_LEVELS];
  vlint(p, t, n, pc, tc, nc);
  float d = c(5, LINE_ROW);
  if (!(d > 0.0f)) d = (chan >= 1 && chan <= MW_AMSU_CHANNELS) ? DELTA[chan - 1] : 1.0f;
  const float se = 1.0f + (secant - 1.0f) * d;
  // Points of the cumulative depth: pressure 0, then the layer bottoms used.
  float xp[MW_LEVELS + 1], a[MW_LEVELS + 1], ad[MW_LEVELS + 1];
  xp[0] = a[0] = ad[0] = 0.0f;
  int32_t used = 0;
  for (int32_t l = 1; l <= nc; ++l) {
    const float tl = tc[l - 1];
    if (!std::isfinite(tl) || tl == 0.0f) return false;
    const float s = tref[l - 1] / tl - 1.0f;
    const float c1 = c(1, l), c2 = c(2, l), c3 = c(3, l), c4 = c(4, l);
    float v = c1 + s * (c2 + s * (c3 + s * c4));
    // dV/ds: the temperature derivative follows the depth as computed, clamp included.
    float dv = c2 + s * (2.0f * c3 + 3.0f * s * c4);
    if (zeeman && pc[l - 1] <= 10.0f && c1 != 0.0f) {
      const float z = 1.0f + bfield2 * (c(6, l) + cbth2 * c(7, l)) / c1;
      v *= z;
      dv *= z;
    }
    a[l] = a[l - 1] + std::max(v, 0.0f) * se;
    ad[l] = ad[l - 1] - (v > 0.0f ? dv : 0.0f) * se * tref[l - 1] / (tl * tl);
    xp[l] = pbot[l - 1];
    used = l;
    if (pbot[l - 1] > p[n - 1]) break;
  }
  const int32_t points = used + 1;
  vlint(xp, a, points, p, alpha, n);
  vlint(xp, ad, points, p, dalphadt, n);
  for (int32_t L = n; L >= 2; --L) {
    alpha[L - 1] -= alpha[L - 2];
    dalphadt[L - 1] -= dalphadt[L - 2];
  }
  return true;
}

}  // namespace

int32_t opac(const float& bfield2, const float& cbth2, const int32_t& chan, const float& secant, const int32_t& n,
             const int32_t& ist, const float* p, const float* t, const float* w, float* alpha, float* beta,
             float* gamma, float* dalphadt, float* dbetadw, const float* pc, const float* tref, const float* pbot,
             const float* c, const int32_t& ncof, const int32_t& nc) {
  if (n < 2 || n > MW_LEVELS + 1 || nc < 1 || nc > MW_LEVELS || ist < 0 || ist >= n || ncof < 7) return 1;
  const channel_block cb{c, ncof};
  const int32_t nw = n - ist;   // water layers

  if (cb(1, LINE_ROW) != 0.0f) {
    // Oxygen-type channel.
    const bool zeeman = cb(7, 9) != 0.0f;
    if (!oxygen_depth(bfield2, cbth2, chan, secant, n, p, t, alpha, dalphadt, pc, tref, pbot, cb, nc, zeeman))
      return 1;
    if (alpha[ist] > 1.0f || zeeman) {
      std::fill(beta, beta + nw, 0.0f);
      std::fill(dbetadw, dbetadw + nw, 0.0f);
      std::fill(gamma, gamma + nw, 0.0f);
      return 0;
    }
    for (int32_t k = 1; k <= nw; ++k) {
      const int32_t L = ist + k;
      const layer_means m = layer_of(L, p, t);
      float e = 0.0f, g = 0.0f;
      if (L > 1) {
        g = VAPOUR_PRESSURE_FACTOR * m.pav / m.dp;
        e = g * w[k - 1];
      }
      int32_t i;
      float q;
      if (!table_position(m.tav, i, q)) return 1;
      const float a5 = cb.at(5, i, q), a6 = cb.at(6, i, q), a7 = cb.at(7, i, q);
      beta[k - 1] = secant * (a5 * (m.pav - e) + a6 * e);
      dbetadw[k - 1] = secant * (a6 - a5) * g;
      gamma[k - 1] = i >= TABLE_FIRST_LIQUID_ROW ? secant * a7 : 0.0f;
    }
    return 0;
  }

  // Water-type channel: a line (when its centre is given) over the passband points, the
  // continuum and the dry term.
  const float f0 = cb(3, LINE_ROW);
  float offsets[MAX_OFFSETS];
  int32_t nl = 0;
  for (int32_t m = 1; m <= MAX_OFFSETS; ++m) {
    const float df = cb(3, LINE_ROW + m);
    if (df == 0.0f) break;
    offsets[nl++] = df;
  }
  const bool line = f0 > 0.0f && nl > 0;
  float pdry_prev = 0.0f;
  for (int32_t L = 1; L <= n; ++L) {
    const int32_t k = L - ist;
    const layer_means m = layer_of(L, p, t);
    float e = 0.0f, g = 0.0f;
    if (k >= 1 && L > 1) {
      g = VAPOUR_PRESSURE_FACTOR * m.pav / m.dp;
      e = g * w[k - 1];
    }
    const float pdry = p[L - 1] - e;
    const float dpd = pdry - pdry_prev;
    pdry_prev = pdry;
    const float pd = m.pav - e;
    int32_t i;
    float q;
    if (!table_position(m.tav, i, q)) return 1;
    float a[8];
    for (int32_t j = 1; j <= 7; ++j) a[j] = cb.at(j, i, q);
    alpha[L - 1] = secant * a[1] * dpd * m.pav;
    dalphadt[L - 1] = 0.0f;
    if (k < 1) continue;
    const float cont = a[5] * pd + a[6] * e;
    const float width = a[3] * pd + a[4] * e;
    float s = 0.0f, dsdw = 0.0f;
    if (line) {
      const float scale = a[2] / (static_cast<float>(nl) * PI * MW_H2O_MOLECULE_MASS);
      for (int32_t j = 0; j < nl; ++j) {
        const float ratio = (f0 + offsets[j]) / f0;
        const float r2 = ratio * ratio;
        const float den = offsets[j] * offsets[j] + width * width;
        s += r2 * width / den;
        dsdw += r2 * (1.0f / den - 2.0f * width * width / (den * den));
      }
      s *= scale;
      dsdw *= scale;
    }
    beta[k - 1] = secant * (s + cont);
    dbetadw[k - 1] = secant * g * ((a[6] - a[5]) + dsdw * (a[4] - a[3]));
    gamma[k - 1] = i >= TABLE_FIRST_LIQUID_ROW ? secant * a[7] : 0.0f;
  }
  return 0;
}

float mw_diffusivity_secant(const float& depth) { return std::max(1.0f, 1.55f - 0.16f * std::log(depth + 0.06f)); }

int32_t amsutau(const int32_t& chan, const float& secant, float* tau, float* taur, const level2_data& state,
                const float* p) {
  const int32_t n = state.nSurfSup;
  if (chan < 1 || chan > MW_AMSU_CHANNELS + MW_HSB_CHANNELS || n < 2 || n > L2_LEVELS) return 1;
  float t[L2_LEVELS], w[L2_LEVELS];
  for (int32_t L = 0; L < n; ++L) {
    t[L] = state.TAirSup[L];
    w[L] = state.H2OCDSup[L] * MW_H2O_MOLECULE_MASS;
  }
  // The bottom layer down to the surface: its temperature at the surface pressure, its
  // absorption by its fraction above the surface.
  const float f = (state.PSurfStd - p[n - 2]) / (p[n - 1] - p[n - 2]);
  t[n - 1] = t[n - 2] + (t[n - 1] - t[n - 2]) * f;

  float bfield2 = 0.0f;
  const float lat = static_cast<float>(state.Latitude);
  if (chan == 14 && std::fabs(lat) <= 90.0f) {
    float bx, by, bz;
    bfield(lat, static_cast<float>(state.Longitude), 6413.0f, bx, by, bz);
    bfield2 = (bx * bx + by * by + bz * bz) * 1.0e-10f;
  }

  const bool amsu = chan <= MW_AMSU_CHANNELS;
  const float* pc = amsu ? vesk_rta_common.mw_amsu.pc() : vesk_rta_common.mw_hsb.pc();
  const float* tref = amsu ? vesk_rta_common.mw_amsu.tref() : vesk_rta_common.mw_hsb.tref();
  const float* pbot = amsu ? vesk_rta_common.mw_amsu.pbot() : vesk_rta_common.mw_hsb.pbot();
  const float* c = amsu ? &vesk_rta_common.mw_amsu.mw_coef[chan - 1][0][0]
                        : &vesk_rta_common.mw_hsb.mw_coef[chan - 1 - MW_AMSU_CHANNELS][0][0];
  const int32_t nc = amsu ? vesk_rta_common.mw_amsu.mw_nlev : vesk_rta_common.mw_hsb.mw_nlev;
  float alpha[L2_LEVELS], beta[L2_LEVELS], gamma[L2_LEVELS], dalphadt[L2_LEVELS], dbetadw[L2_LEVELS];
  const float cbth2 = 0.5f;
  const int32_t ist = 0, ncof = MW_COEFS;
  if (opac(bfield2, cbth2, chan, secant, n, ist, p, t, w, alpha, beta, gamma, dalphadt, dbetadw, pc, tref, pbot, c,
           ncof, nc) != 0)
    return 1;
  alpha[n - 1] *= f;
  beta[n - 1] *= f;
  gamma[n - 1] *= f;

  double depth[L2_LEVELS];
  double d = 0.0;
  for (int32_t L = 0; L < n; ++L) {
    d += static_cast<double>(alpha[L]) + static_cast<double>(beta[L]) * w[L] +
         static_cast<double>(gamma[L]) * (MW_H2O_MOLECULE_MASS * state.lwCDSup[L]);
    depth[L] = d;
    tau[L] = static_cast<float>(std::exp(-d));
  }
  float r = state.MWsecant_ratio;
  if (!(r > 0.0f)) r = mw_diffusivity_secant(static_cast<float>(depth[n - 1]) / secant) / secant;
  for (int32_t L = 0; L < n; ++L) taur[L] = static_cast<float>(std::exp(-static_cast<double>(r) * depth[L]));
  return 0;
}
