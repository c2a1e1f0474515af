// Infrared model set-up of one state: init_rta with its geometry (setang_ir), layer
// altitudes (comp_alt), solar radiance, trace gases, gravity factors and the OPTRAN
// interpolation of the water profile.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "l2_geophys.h"
#include "l2_rad.h"
#include "l2_rta.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

constexpr double DEG = 3.14159265358979323846 / 180.0;
constexpr float EARTH_RADIUS_KM = 6371.004f;
// Keeps the cosine in secant_of_sin away from 0. At this limit the secant is about 577, so a ray
// at or beyond the horizon gets a large but finite value.
constexpr float SIN_LIMIT = 0.9999985f;
constexpr float SUN_SOLID_ANGLE = 6.7850895e-5f;   // sr at 1 AU
constexpr float H2O_KMOL = 1.6605387e-27f;          // kilomoles per molecule
constexpr int32_t MAX_LAYERS = RTA_LAYERS;

const vesk_rta_store& S = vesk_rta_common;

inline float clamp_sin(float x) { return std::max(-SIN_LIMIT, std::min(SIN_LIMIT, x)); }
inline float secant_of_sin(float s) { return 1.0f / std::cos(std::asin(s)); }

// The state's layers cannot be modelled: nlay below 2, or ending at or above ltop.
int32_t fail_layers(const char* module, int32_t lu, int32_t nlay, pdvar& pd) {
  vesk_msgf(RTA_OPTRAN_PAST_SURFACE, module, i2s(lu), i2s(nlay));
  pd.nlay = 0;
  return RTA_FAILED;
}

}  // namespace

// Scales by the inverse square of the sun distance, so au = 2 gives a quarter of the radiance at
// 1. au must not be 0.
void get_solar_radiance(const int32_t& nchan, const float* solar, const float& au, float* rsun) {
  const float scale = SUN_SOLID_ANGLE / (au * au);
  for (int32_t n = 0; n < nchan; ++n) rsun[n] = solar[n] * scale;
}

void init_trace(const int32_t& nlay, const float& co2per, const float* ch4, const float* co, pdvar& pd) {
  const int32_t n = std::max(0, std::min(nlay, MAX_LAYERS));
  for (int32_t L = 0; L < n; ++L) {
    pd.ch4_prof[L] = ch4[L];
    pd.co_prof[L] = co[L];
  }
  pd.co2per = co2per;
  // The CO2 predictors are expressed per 3 percent of change: co2per = 3 gives a scale of 1, and
  // co2per = -1.5 gives -0.5.
  pd.co2scl = co2per / 3.0f;
  // Tells the next layer_predictors call to rebuild the trace-gas predictors from these profiles.
  // init_rta clears it afterwards.
  pd.trace_on = 1;
}

// Fixed-gas correction of layer L (1-based): the water term reduces the dry share of the layer,
// and the result is divided by the layer's reference gravity factor scaled to the latitude. lat is
// in degrees.
float gscal(const int32_t& L, const float& W, const float& T, const double& lat) {
  const double s = std::sin(lat * DEG);
  const double g = 9.78050518 + 0.0518017 * s * s;
  const double water = 1.0 - static_cast<double>(S.h2o_coef) * W * T /
                                 (static_cast<double>(S.dz_ref[L - 1]) * 273.15 * 2.6867774e19 * S.rta_play_atm[L - 1]);
  return static_cast<float>(water / (S.grav_ref[L - 1] * g / 9.80683613));
}

// Needs pd.alt from comp_alt and pd.solzen from the state. The sun secants include the view
// secant, since they describe the whole path from sun to surface to satellite.
void setang_ir(const int32_t& iprt, const double& lat, const double& lon, const int32_t& nlay, const float& satalt,
               const float& viewang, pdvar& pd) {
  (void)lat;
  (void)lon;
  if (nlay > MAX_LAYERS) {
    vesk_msgf(SETANG_TOO_MANY_LAYERS, "setang_ir()", i2s(nlay), i2s(MAX_LAYERS));
    vesk_abnormal_exit();
  }
  const float va = std::fabs(viewang);
  if (viewang == 0.0f) {
    for (int32_t L = 0; L < MAX_LAYERS; ++L) pd.secv[L] = 1.0f;
  } else if (satalt <= 0.0f) {
    const float sec = 1.0f / static_cast<float>(std::cos(va * DEG));
    for (int32_t L = 0; L < MAX_LAYERS; ++L) pd.secv[L] = sec;
  } else {
    const float sin_va = static_cast<float>(std::sin(va * DEG));
    for (int32_t L = 0; L < nlay; ++L) {
      const float z = pd.alt[L] * 0.001f;
      // The sine of the local angle grows as the ray nears the Earth's centre. From 700 km at 30
      // degrees, the sine at altitude 0 is 0.5 x 7071.004 / 6371.004 = 0.555, a secant of about
      // 1.20. Layers at or above the satellite get 1.
      pd.secv[L] = z < satalt ? secant_of_sin(clamp_sin(sin_va * (satalt + EARTH_RADIUS_KM) / (z + EARTH_RADIUS_KM)))
                              : 1.0f;
    }
  }

  float sun_sec = 1.0f;
  if (pd.solzen == 0.0f) {
    for (int32_t L = 0; L < nlay; ++L) pd.secs[L] = pd.secv[L] + 1.0f;
  } else if (pd.solzen >= 90.0f) {
    // Exactly 90 is what makes layer_predictors skip the sun path, as it runs that path only below
    // 90.
    pd.solzen = 90.0f;
    for (int32_t L = 0; L < nlay; ++L) pd.secs[L] = 999.0f;
    sun_sec = 999.0f;
  } else {
    const float sin_sz = static_cast<float>(std::sin(pd.solzen * DEG));
    const bool low_sun = pd.solzen >= 80.0f;
    constexpr float SIN80 = 0.9848077f;
    for (int32_t L = 0; L < nlay; ++L) {
      const float r = EARTH_RADIUS_KM / (pd.alt[L] * 0.001f + EARTH_RADIUS_KM);
      pd.secs[L] = pd.secv[L] + secant_of_sin(clamp_sin(sin_sz * r));
      // A second set with the sun held at 80 degrees, filled only when the sun is at 80 or lower
      // in the sky. layer_predictors takes secs up to and including 80 and secs80 beyond it.
      if (low_sun) pd.secs80[L] = pd.secv[L] + secant_of_sin(SIN80 * clamp_sin(r));
    }
    sun_sec = 1.0f / static_cast<float>(std::cos(pd.solzen * DEG));
  }
  if (iprt >= 1 && nlay >= 1)
    vesk_msgf(SETANG_SECANTS, "setang_ir()", r2s(pd.secv[0], "f9.6"), r2s(pd.secv[nlay - 1], "f9.6"),
              r2s(sun_sec, "f10.6"));
}

// Integrates the hydrostatic relation upward from the surface, one layer at a time, each using the
// scale height from its own temperature and composition. nlay must be at least 2, as the top layer
// is extrapolated from the one below.
void comp_alt(const int32_t& iprt, const double& lat, const double& lon, const int32_t& nlay, const float* pbot,
              const float* play, const float* tlayer, const float* h2o, const float* o3, const float& psurf,
              const float& zsurf, float* alt) {
  // Z(L): altitude of the bottom of layer L (index L - 1).
  static float Z[MAX_LAYERS];
  float H = 7000.0f;
  Z[nlay - 1] = zsurf + H * std::log(psurf / pbot[nlay - 1]);
  for (int32_t L = nlay; L >= 2; --L) {
    // The altitude of the layer's mean pressure is estimated with the scale height of the layer
    // below, or 7000 m at the start; it only serves to evaluate gravity.
    const float a0 = Z[L - 1] + H * std::log(pbot[L - 1] / play[L - 1]);
    const float zero = 0.0f;
    const float g = gravity(a0, zero, zero, lat, lon);
    const float n_per_hpa = 6.022142e26f / (g * 100.0f * 28.9644f);
    const float W = h2o[L - 1], O = o3[L - 1];
    // Dry-air molecules left after removing the water and ozone mass. The factors are the ratios
    // of molar mass to dry air, 18.0152 / 28.9644 and 47.9982 / 28.9644.
    const float D = n_per_hpa * (pbot[L - 1] - pbot[L - 2]) - 0.6219773f * W - 1.6571447f * O;
    const float M = (28.9644f * D + 18.0152f * W + 47.9982f * O) / (D + W + O);
    // Scale height in metres: dry air at 288 K with g = 9.8 gives about 8436. Values of 5000 or
    // less are replaced by 7000 below.
    H = tlayer[L - 1] * 831432.0f / (M * g * 100.0f);
    if (H <= 5000.0f) {
      if (iprt >= 4) {
        vesk_msgf(COMPALT_SCALE_HEIGHT, "comp_alt()", r2s(H, "f10.2"), r2s(Z[L - 1], "f10.2"));
        vesk_msgf(COMPALT_LAYER, "comp_alt()", i2s(L), r2s(a0, "g12.5"), r2s(g, "g12.5"), r2s(M, "g12.5"));
        vesk_msgf(COMPALT_ABSORBERS, "comp_alt()", r2s(W, "g12.5"), r2s(O, "g12.5"));
      }
      H = 7000.0f;
    }
    // The first pass knows the real scale height of the bottom layer, so the starting altitude is
    // redone before anything is built on it. Layers below the surface are filled downward with the
    // same height.
    if (L == nlay) {
      Z[nlay - 1] = zsurf + H * std::log(psurf / pbot[nlay - 1]);
      for (int32_t k = nlay + 1; k <= MAX_LAYERS; ++k) Z[k - 1] = Z[nlay - 1] + H * std::log(pbot[nlay - 1] / pbot[k - 1]);
    }
    Z[L - 2] = Z[L - 1] + H * std::log(pbot[L - 1] / pbot[L - 2]);
  }
  // The top layer has no upper boundary in Z, so the slope of the layer beneath is extended in log
  // pressure. The other layers interpolate between their own two boundaries.
  alt[0] = Z[0] + (Z[1] - Z[0]) * std::log(play[0] / pbot[0]) / std::log(pbot[1] / pbot[0]);
  for (int32_t L = 2; L <= MAX_LAYERS; ++L)
    alt[L - 1] = Z[L - 1] + (Z[L - 2] - Z[L - 1]) * std::log(play[L - 1] / pbot[L - 1]) / std::log(pbot[L - 2] / pbot[L - 1]);
}

int32_t optran_interp(const int32_t& nlay, const float* tlayer, const float* h2o, pdvar& pd) {
  const int32_t ltop = S.ltop;
  if (nlay < 2 || nlay <= ltop) return fail_layers("init_rta()", ltop + 1, nlay, pd);
  // Mid-layer cumulative amounts and water-weighted mean pressure and temperature.
  static float A[MAX_LAYERS], PZ[MAX_LAYERS], TZ[MAX_LAYERS];
  float cum = 0.0f, sw = 0.0f, swp = 0.0f, swt = 0.0f;
  for (int32_t L = ltop; L <= nlay; ++L) {
    const float w = pd.secv[L - 1] * h2o[L - 1] * H2O_KMOL;
    pd.wpath[L - 1] = w;
    // Half of the layer's own water is counted, which puts the amount at mid-layer: slant amounts
    // 2 and 4 give 1 and 4.
    A[L - 1] = cum + 0.5f * w;
    cum += w;
    sw += w;
    swp += w * S.rta_play_atm[L - 1];
    swt += w * tlayer[L - 1];
    // No water down to this layer: the means are 0 rather than 0/0.
    PZ[L - 1] = sw != 0.0f ? swp / sw : 0.0f;
    TZ[L - 1] = sw != 0.0f ? swt / sw : 0.0f;
  }
  const float* amt = S.ow_amt;
  // OPTRAN level just above the top layer's mid-layer amount; the search stops at the end of
  // the grid (level 299, so that the level after it exists).
  const float a_top = A[ltop - 1];
  int32_t k = 1;
  while (k < RTA_OPTRAN_LEVELS - 1 && amt[k] < a_top) ++k;
  pd.kopt_top = k;

  pd.kopt_bot = RTA_OPTRAN_LEVELS;
  int32_t lu = ltop + 1, m = ltop;
  for (int32_t a = pd.kopt_top; a <= RTA_OPTRAN_LEVELS; ++a) {
    const float amount = amt[a - 1];
    bool last = false;
    // Moves the layer pair m, lu down until lu holds at least the level's amount. Levels ascend,
    // so the pair never has to move back. At the bottom layer the search stops and this level
    // becomes the last one, extrapolated if needed.
    while (A[lu - 1] < amount) {
      if (lu == nlay) {
        last = true;
        break;
      }
      m = lu;
      ++lu;
    }
    float* po = pd.popt[a - 1];
    // This half sum equals A[lu - 1] - A[m - 1], so it is the divisor of the interpolation
    // fraction. It is 0 when neither layer holds water, and zero predictors then give zero
    // absorption in calokw.
    const float G = 0.5f * (pd.wpath[m - 1] + pd.wpath[lu - 1]);
    if (G == 0.0f) {
      for (int i = 0; i < RTA_OPTRAN_COEFS; ++i) po[i] = 0.0f;
    } else {
      const float t = (amount - A[m - 1]) / G;
      auto interp = [&](float xm, float xl) { return xm + t * (xl - xm); };
      const float pr = interp(S.rta_play_atm[m - 1], S.rta_play_atm[lu - 1]) / S.ow_avg[a - 1][0];
      const float tr = interp(tlayer[m - 1], tlayer[lu - 1]) / S.ow_avg[a - 1][1];
      po[0] = 1.0f;
      po[1] = pr;
      po[2] = tr;
      po[3] = std::sqrt(pr);
      po[4] = tr * tr;
      po[5] = pr * tr;
      po[6] = interp(pd.secv[m - 1], pd.secv[lu - 1]);
      po[7] = interp(PZ[m - 1], PZ[lu - 1]) / S.ow_avg[a - 1][2];
      po[8] = interp(TZ[m - 1], TZ[lu - 1]) / S.ow_avg[a - 1][3];
    }
    if (last) {
      pd.kopt_bot = a;
      break;
    }
  }

  for (int32_t i = 0; i < RTA_OPTRAN_LEVELS; ++i) pd.opt_use[i] = 0;
  int32_t l = pd.kopt_top + 1;
  for (int32_t L = ltop; L <= nlay; ++L) {
    while (amt[l - 1] < A[L - 1] && l < pd.kopt_bot) ++l;
    pd.lay_opt[L - 1] = l - 1;
    // Position of the layer between levels l - 1 and l: an amount of 2.5 between 2 and 4 gives
    // 0.25. Both levels are flagged so that calokw computes them.
    pd.lay_frac[L - 1] = (A[L - 1] - amt[l - 2]) / (amt[l - 1] - amt[l - 2]);
    pd.opt_use[l - 2] = 1;
    pd.opt_use[l - 1] = 1;
  }
  return 0;
}

int32_t init_rta(const level2_data& state, float* pgrid, float* rsun, float* tlayer, const float& satalt,
                 const float& viewang, pdvar& pd) {
  static const char* module = "init_rta()";
  const int32_t nlay = state.nSurfSup;
  const float psurf = state.PSurfStd;
  // The layer count is checked before any level is read.
  if (nlay > MAX_LAYERS) {
    vesk_msgf(RTA_TOO_MANY_LAYERS, module, i2s(nlay), i2s(S.nlay_rta));
    const int32_t last = std::max(1, std::min(S.nlay_rta, MAX_LAYERS));
    vesk_msgf(RTA_TOO_MANY_LAYERS_PRESSURE, module, r2s(psurf, "f9.2"), r2s(pgrid[last - 1], "f9.2"));
    vesk_abnormal_exit();
  }
  if (nlay < 2 || nlay <= S.ltop) return fail_layers(module, S.ltop + 1, nlay, pd);

  pd.nlay = nlay;
  // Fraction of the bottom layer that lies above the surface: levels 950 and 1000 with a surface
  // at 980 give 0.6.
  pd.fbot = (psurf - pgrid[nlay - 2]) / (pgrid[nlay - 1] - pgrid[nlay - 2]);
  meantemp(nlay, pgrid, psurf, state.TAirSup, tlayer);

  // Work that stays fixed while temperature, water and ozone are varied is done only when the
  // caller has set pd.setup. Steps after this block run on every call.
  if (pd.setup != 0) {
    bool differs = false;
    for (int32_t L = S.ltop; L <= nlay; ++L) {
      const float model = S.rta_plev[L];
      const float diff = pgrid[L - 1] - model;
      // 0.002 hPa, widened by the float spacing at the level so that a grid written to
      // within 0.002 hPa of the model passes at every pressure.
      const double spacing = std::nextafter(model, 2.0f * model + 1.0f) - model;
      if (std::fabs(static_cast<double>(diff)) > 0.002 + spacing) {
        vesk_msgf(RTA_PGRID_LEVEL, module, i2s(L), r2s(pgrid[L - 1], "f10.4"), r2s(model, "f10.4"),
                  r2s(diff, "f10.7"));
        differs = true;
      }
      // The caller's grid is overwritten with the model level. All levels are compared before the
      // exit, so each mismatch is reported.
      pgrid[L - 1] = model;
    }
    if (differs) {
      vesk_msgf(RTA_PGRID_MISMATCH, module);
      vesk_abnormal_exit();
    }
    float longitude = 0.0f, au = 1.0f;
    sun_distance(state.Time, &longitude, &au);
    get_solar_radiance(freqs.nchan_ir, S.solar_rad, au, rsun);
    const float zsurf = std::max(0.0f, state.topog);
    comp_alt(0, state.Latitude, state.Longitude, nlay, &S.rta_plev[1], S.rta_play, tlayer, state.H2OCDSup,
             state.O3CDSup, psurf, zsurf, pd.alt);
    // Must precede setang_ir, which reads this angle and may cap it at 90, and follow comp_alt
    // only in the sense that the altitudes are needed there too.
    pd.solzen = state.solzen;
    setang_ir(0, state.Latitude, state.Longitude, nlay, satalt, viewang, pd);
    const float co2per = (state.CO2ppmv / S.co2ref - 1.0f) * 100.0f;
    init_trace(nlay, co2per, state.CH4CDSup, state.COCDSup, pd);
  }
  pd.setup = 0;

  for (int32_t L = S.ltop; L <= nlay; ++L) pd.gscal[L - 1] = gscal(L, state.H2OCDSup[L - 1], tlayer[L - 1], state.Latitude);
  layer_predictors(nlay, tlayer, state.H2OCDSup, state.O3CDSup, pd);
  // Later calls reuse the stored trace-gas predictors and update only the parts that follow
  // temperature, until init_trace sets the flag again.
  pd.trace_on = 0;
  return optran_interp(nlay, tlayer, state.H2OCDSup, pd);
}
