// Test support of the microwave-only retrieval: a small hand-made set of AMSU-A and HSB
// transmittance coefficients with designed behaviour (oxygen-type AMSU-A channels whose
// vertical depth grows as p^2 to 1 at a chosen pressure, with a temperature term, a water
// continuum and liquid absorption; water-type HSB channels with a line at 183.31 GHz over
// their passband points), the 100-level grid, the a-priori statistics, a known atmospheric
// state, and brightness temperatures simulated from that state with amsutau and the surface
// model, so that a retrieval can be run against a truth (a closed loop on this system's own
// forward model, not on an independent one).
//
// The coefficients are written straight into `vesk_rta_common`; nothing here is a trained
// model of any real absorption.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "l2_blocks.h"
#include "l2mw_model.h"
#include "level2_records.h"
#include "mw_models.h"
#include "mw_retrieval.h"
#include "mw_transmittance.h"
#include "science.h"
#include "vesk_rta_common.h"

namespace mw_fixture {

// The 100 support levels of the grid (hPa): 1100 (k + 1)^K / 101^K with p = 0.005 hPa at the
// model top; level 44 near 128 hPa, level 100 at 1100 hPa.
inline float grid_pressure(int k) {
  const double K = std::log(1100.0 / 0.005) / std::log(101.0);
  return static_cast<float>(1100.0 * std::pow((k + 1) / 101.0, K));
}
inline std::vector<float> grid() {
  std::vector<float> p;
  for (int k = 1; k <= L2_LEVELS; ++k) p.push_back(grid_pressure(k));
  return p;
}

// A standard-like temperature (K) at pressure p (hPa).
inline float standard_temperature(double p) { return static_cast<float>(l2coef::model_temperature(p)); }

// Coefficient levels: layer bottoms of 100 levels from 0.11 hPa down to 1150 hPa, each with
// its own F10.3 text (as the coefficient file writes them).
inline float coef_bottom(int l) { return static_cast<float>(0.1 * std::pow(11500.0, l / 100.0)); }

// Designed peak pressure (hPa) of the p^2 oxygen depth of each AMSU-A channel (the window
// channels get depths of a few hundredths at the surface).
inline constexpr float AMSU_PEAK[15] = {9000, 7000, 1900, 950, 600, 400, 250, 170, 90, 50, 25, 12, 6, 3, 4500};
// Water continuum (per hPa of dry and of vapour pressure) and liquid absorption (per g/cm2)
// of each AMSU-A channel.
inline constexpr float AMSU_CONT_DRY[15] = {3e-5f, 2e-5f, 4e-5f, 5e-5f, 5e-5f, 5e-5f, 5e-5f, 5e-5f,
                                            5e-5f, 5e-5f, 5e-5f, 5e-5f, 5e-5f, 5e-5f, 1.2e-4f};
inline constexpr float AMSU_CONT_VAP[15] = {1.2e-3f, 6e-4f, 1e-3f, 1e-3f, 1e-3f, 1e-3f, 1e-3f, 1e-3f,
                                            1e-3f,   1e-3f, 1e-3f, 1e-3f, 1e-3f, 1e-3f, 2.4e-3f};
inline constexpr float AMSU_LIQUID[15] = {0.7f, 1.2f, 3.0f, 3.3f, 3.3f, 3.3f, 3.3f, 3.3f,
                                          3.3f, 3.3f, 3.3f, 3.3f, 3.3f, 3.3f, 7.0f};

// Fills the AMSU-A and HSB coefficient sets and the microwave noise of `freqs`.
inline void fill_coefficients() {
  std::memset(&vesk_rta_common.mw_amsu, 0, sizeof vesk_rta_common.mw_amsu);
  std::memset(&vesk_rta_common.mw_hsb, 0, sizeof vesk_rta_common.mw_hsb);
  auto levels = [](auto& b) {
    b.mw_nlev = MW_LEVELS;
    b.mw_ncof = MW_COEFS;
    for (int l = 1; l <= MW_LEVELS; ++l) {
      const float top = l == 1 ? 0.0f : coef_bottom(l - 1), bot = coef_bottom(l);
      b.mw_col5[l - 1] = bot;
      b.mw_col2[l - 1] = l == 1 ? 0.5f * bot : std::sqrt(top * bot);
      b.mw_col1[l - 1] = standard_temperature(b.mw_col2[l - 1]);
    }
  };
  levels(vesk_rta_common.mw_amsu);
  levels(vesk_rta_common.mw_hsb);
  for (int c = 1; c <= 15; ++c) {
    auto& blk = vesk_rta_common.mw_amsu.mw_coef[c - 1];
    const double p0 = AMSU_PEAK[c - 1];
    for (int l = 1; l <= MW_LEVELS; ++l) {
      const double top = l == 1 ? 0.0 : coef_bottom(l - 1), bot = coef_bottom(l);
      const float c1 = static_cast<float>((bot * bot - top * top) / (p0 * p0));
      float* row = blk[l - 1];
      row[0] = c1;
      row[1] = 0.8f * c1;   // more absorption where colder than the reference
      row[2] = 0.2f * c1;
      row[3] = 0.0f;
      if (c == 14) {
        row[5] = 0.1f * c1;    // Zeeman terms (and the Zeeman flag at row 9)
        row[6] = 0.05f * c1;
      } else if (l <= 25) {
        row[4] = AMSU_CONT_DRY[c - 1];
        row[5] = AMSU_CONT_VAP[c - 1];
        row[6] = AMSU_LIQUID[c - 1];
      }
    }
    blk[25][4] = 0.0f;   // c(5, 26): no path factor of its own
    if (c != 14) blk[8][6] = 0.0f;   // c(7, 9): the Zeeman flag (table row 9 has no liquid)
  }
  // HSB: slot 1 (89 GHz, no measurement) and slot 2 (150 GHz) continuum only; slots 3-5 the
  // 183.31 GHz line at 1, 3 and 7 GHz from its centre.
  const float offsets[5] = {0, 0, 1.0f, 3.0f, 7.0f};
  for (int s = 1; s <= 5; ++s) {
    auto& blk = vesk_rta_common.mw_hsb.mw_coef[s - 1];
    for (int r = 1; r <= 25; ++r) {
      float* row = blk[r - 1];
      row[0] = 4.0e-8f;    // dry
      row[1] = 3.0e-21f;   // line strength
      row[2] = 0.0028f;    // width per hPa of dry air (GHz)
      row[3] = 0.014f;     // width per hPa of vapour
      row[4] = 2.0e-4f;    // continuum
      row[5] = 6.0e-3f;
      row[6] = s >= 3 ? 18.0f : 15.0f;
    }
    blk[25][0] = 0.0f;   // water-type
    if (offsets[s - 1] > 0.0f) {
      blk[25][2] = 183.31f;
      blk[26][2] = -offsets[s - 1];
      blk[27][2] = offsets[s - 1];
    }
  }
  for (int c = 1; c <= 15; ++c) freqs.nedt[freqs_amsu_index(c)] = c <= 3 || c == 15 ? 0.3f : 0.25f;
  for (int s = 1; s <= 5; ++s) freqs.nedt[freqs_hsb_index(s)] = 0.6f;
}

// The a-priori statistics and spot weights of the stage, in memory.
inline void fill_blocks() {
  const l2mw::apriori a = l2mw::make_apriori(grid());
  ulm_ret_control.nlev = ULM_LEVELS;
  ulm_ret_control.nlay = ULM_LAYERS;
  std::copy(a.pressure.begin(), a.pressure.end(), ulm_ret_control.pres);
  std::copy(a.tmean.begin(), a.tmean.end(), ulm_ret_control.tmean);
  std::copy(a.tcov.begin(), a.tcov.end(), ulm_ret_control.tcov);
  std::copy(a.hmean.begin(), a.hmean.end(), ulm_ret_control.hmean);
  std::copy(a.hcov.begin(), a.hcov.end(), ulm_ret_control.hcov);
  const l2mw::spot_weights w = l2mw::make_spot_weights();
  for (int k = 0; k < L2_FOOTPRINTS; ++k)
    for (int l = 0; l < ULM_HSB_SPOTS; ++l) hsb_coef[k][l] = w.records[k].weight[l];
}

// First index k (1-based) of the grid at or below the surface pressure.
inline int32_t surface_level(float psurf) {
  for (int k = 1; k <= L2_LEVELS; ++k)
    if (grid_pressure(k) >= psurf) return k;
  return L2_LEVELS;
}

// Saturation vapour column (g/cm2) of grid layer j (between levels j - 1 and j).
inline float layer_saturation(int j, const float* t) {
  const float p[2] = {grid_pressure(j - 1), grid_pressure(j)};
  const float tt[2] = {t[j - 2], t[j - 1]};
  float w = 0.0f;
  const int32_t two = 2;
  satprf(two, p, tt, &w);
  return w;
}

// A state: temperatures standard + dt(p), relative humidity rh(p) (percent), no liquid, on
// the grid, with the surface at psurf.
struct atmosphere {
  float psurf = 1000.0f;
  float lat = 20.0f, lon = -140.0f;
  float dt_low = 0.0f;        // added below 500 hPa, tapering to 0 at 200 hPa
  float dt_high = 0.0f;       // added above 200 hPa
  float rh_low = 70.0f;       // below 700 hPa
  float rh_high = 30.0f;      // above 400 hPa
};
inline float state_dt(const atmosphere& s, double p) {
  if (p >= 500) return s.dt_low;
  if (p >= 200) return static_cast<float>(s.dt_low * (p - 200) / 300.0);
  return s.dt_high;
}
inline float state_rh(const atmosphere& s, double p) {
  if (p >= 700) return s.rh_low;
  if (p <= 400) return s.rh_high;
  return static_cast<float>(s.rh_high + (s.rh_low - s.rh_high) * (p - 400) / 300.0);
}
inline level2_data make_state(const atmosphere& s) {
  level2_data r;
  std::memset(&r, 0, sizeof r);
  r.Latitude = s.lat;
  r.Longitude = s.lon;
  r.PSurfStd = s.psurf;
  r.nSurfSup = surface_level(s.psurf);
  for (int k = 1; k <= L2_LEVELS; ++k) {
    const double p = grid_pressure(k);
    r.TAirSup[k - 1] = standard_temperature(p) + state_dt(s, p);
  }
  r.H2OCDSup[0] = 1e15f;
  for (int j = 2; j <= L2_LEVELS; ++j) {
    const double pm = 0.5 * (grid_pressure(j - 1) + grid_pressure(j));
    const float rh = pm < 100 ? 5.0f : state_rh(s, pm);
    r.H2OCDSup[j - 1] = rh / 100.0f * layer_saturation(j, r.TAirSup) / MW_H2O_MOLECULE_MASS;
  }
  r.MWsecant_ratio = 1.02f;
  return r;
}

// Surface hinge of each channel and the cosmic background of each hinge.
inline constexpr int HINGE_OF[20] = {1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 6, 7, 7, 7};
inline constexpr float TCB_OF_HINGE[7] = {2.73f, 2.73f, 2.91f, 2.91f, 3.27f, 4.16f, 4.77f};

// Brightness temperatures of channels 1-20 of the state over a surface of brightness
// tsb(1..7) under the surface air temperature ta, from amsutau and the recursions of the
// retrieval's radiative transfer.
inline std::vector<float> simulate(const level2_data& s, float secant, const float* tsb, float ta) {
  const std::vector<float> p = grid();
  std::vector<float> tb(20, 0.0f);
  const int n = s.nSurfSup;
  std::vector<float> t(s.TAirSup, s.TAirSup + n);
  const float f = (s.PSurfStd - p[n - 2]) / (p[n - 1] - p[n - 2]);
  t[n - 1] = t[n - 2] + (t[n - 1] - t[n - 2]) * f;
  for (int c = 1; c <= 20; ++c) {
    float tau[100], taur[100];
    if (amsutau(c, secant, tau, taur, s, p.data()) != 0) return {};
    // Layer transmittances from the layer-to-space ones (below an opaque column nothing
    // reaches space).
    float lt[100], ltr[100];
    for (int L = 0; L < n; ++L) {
      lt[L] = L == 0 ? tau[0] : tau[L - 1] > 0.0f ? tau[L] / tau[L - 1] : 0.0f;
      ltr[L] = L == 0 ? taur[0] : taur[L - 1] > 0.0f ? taur[L] / taur[L - 1] : 0.0f;
    }
    const int h = HINGE_OF[c - 1];
    const float ref = std::max(0.0f, 1.0f - tsb[h - 1] / ta);
    float g[100], gr[100], wsb;
    wtg2(n, lt, ltr, t.data(), tsb[h - 1], c <= 15 && c >= 4 && c <= 14 ? 2.9f : TCB_OF_HINGE[h - 1], ref, g, gr,
         wsb, tb[c - 1]);
  }
  return tb;
}

// The scan angle of the footprints of a view zenith angle (degrees).
inline float scan_angle(float satzen) { return 0.9f * satzen; }

// The truth of a scene: the state, its surface and its brightness temperatures.
struct scene {
  level2_data truth;
  float tsb[7];
  int32_t surface_class;
  std::vector<float> tb;
};

// A clear scene over the given surface: the surface model at the truth's surface air
// temperature, land fraction lf, view of satzen degrees.
inline scene make_scene(const atmosphere& atm, float land_frac, float satzen) {
  scene sc;
  sc.truth = make_state(atm);
  const std::vector<float> p = grid();
  const int n = sc.truth.nSurfSup;
  const float ta = sc.truth.TAirSup[n - 2] + (sc.truth.TAirSup[n - 1] - sc.truth.TAirSup[n - 2]) *
                                                 (atm.psurf - p[n - 2]) / (p[n - 1] - p[n - 2]);
  const float secant = 1.0f / std::cos(satzen * 0.017453292f);
  // Over water below 42 degrees and over snow-free land the class does not depend on the
  // observations.
  float tb0[20] = {}, valid[20] = {};
  float base[7], cov[25], f1[7], f2[7], frozen;
  int32_t lamb;
  const float scan = std::sin(scan_angle(satzen) * 0.017453292f), s2 = scan * scan, lfe = 0.0f;
  surface(atm.lat, ta, tb0, valid, secant, land_frac, lfe, s2, base, sc.surface_class, frozen, cov, f1, f2, lamb);
  std::copy(base, base + 7, sc.tsb);
  sc.truth.MWsecant_ratio = lamb ? -1.0f : 1.02f;
  sc.truth.TSurfAir = ta;
  sc.tb = simulate(sc.truth, secant, sc.tsb, ta);
  return sc;
}

// The scan-set record and line states of footprint f (1-30) seeing the scene: the AMSU-A
// record and nine equal HSB spots, every line in the Process state.
inline void place_scene(const scene& sc, int f, float satzen, float land_frac) {
  scan_set_record& r = scan_set_data[f - 1];
  std::memset(&r, 0, sizeof r);
  r.amsu.Latitude = sc.truth.Latitude;
  r.amsu.Longitude = sc.truth.Longitude;
  r.amsu.satzen = satzen;
  r.amsu.scanang = scan_angle(satzen);
  r.amsu.landFrac = land_frac;
  r.amsu.landFrac_err = 0.0f;
  r.amsu.footprint_index = f - 1;
  for (int c = 0; c < 15; ++c) r.amsu.brightness_temp[c] = sc.tb[c];
  for (int l = 0; l < 9; ++l)
    for (int s = 0; s < 5; ++s) r.hsb[l / 3][l % 3].brightness_temp[s] = s == 0 ? L2_FILL : sc.tb[15 + s];
  scan_set_hdr.xamsu.state1 = scan_set_hdr.xamsu.state2 = 0;
  for (auto& x : scan_set_hdr.xhsb) x.state = 0;
}

// The first guess of a scene: standard temperatures, 50 percent humidity, the truth's
// surface.
inline level2_data make_guess(const scene& sc) {
  atmosphere g;
  g.psurf = sc.truth.PSurfStd;
  g.lat = static_cast<float>(sc.truth.Latitude);
  g.lon = static_cast<float>(sc.truth.Longitude);
  g.rh_low = g.rh_high = 50.0f;
  level2_data r = make_state(g);
  r.MWsecant_ratio = L2_FILL;
  r.rain_rate_50km = 0.0f;
  return r;
}
// The first guess in l2d_mw of footprint f (1-30).
inline void place_guess(const scene& sc, int f) { l2d_mw[f - 1] = make_guess(sc); }

}  // namespace mw_fixture
