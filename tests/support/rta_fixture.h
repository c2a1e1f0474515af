// Test support: a synthetic infrared coefficient store and a matching atmospheric state,
// written straight into `vesk_rta_common` and `freqs` (deterministic, seeded), for the tests
// and the benchmark of the fast transmittance model.
//
// Nothing here is the physics of a real instrument: a 101-level pressure grid, a
// standard-like reference atmosphere with its absorber amounts, channels spread over the
// seven coefficient sets within the group capacities, and small coefficients of plausible
// size, so that the model runs on every path with transmittances between 0 and 1.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "level2_records.h"
#include "radiation.h"
#include "science.h"
#include "vesk_rta_common.h"

namespace rta_fixture {

// Park-Miller minimal standard generator: uniform numbers in (0, 1).
class minstd {
 public:
  explicit minstd(uint32_t seed) : s_(seed % 2147483646u + 1u) {}
  double next() {
    s_ = s_ * 48271u % 2147483647u;
    return static_cast<double>(s_) / 2147483647.0;
  }
  double between(double lo, double hi) { return lo + (hi - lo) * next(); }

 private:
  uint64_t s_;
};

inline constexpr double TOP_PRESSURE = 0.005;      // hPa, model level 1
inline constexpr double BOTTOM_PRESSURE = 1100.0;  // hPa, model level 101

// Pressure of model level l (1..101): geometric between the top and the bottom.
inline float level_pressure(int l) {
  return static_cast<float>(TOP_PRESSURE * std::pow(BOTTOM_PRESSURE / TOP_PRESSURE, (l - 1) / 100.0));
}

// Temperature (K) at pressure p (hPa) of a standard-like atmosphere.
inline float model_temperature(double p) {
  const double z = -7.0 * std::log(p / 1013.25);
  double t;
  if (z <= 11) t = 288.15 - 6.5 * z;
  else if (z <= 20) t = 216.65;
  else if (z <= 32) t = 216.65 + (z - 20);
  else if (z <= 47) t = 228.65 + 2.8 * (z - 32);
  else if (z <= 51) t = 270.65;
  else if (z <= 71) t = 270.65 - 2.8 * (z - 51);
  else t = std::max(186.0, 214.65 - 2.0 * (z - 71));
  return static_cast<float>(t);
}

// Air column between two pressures (hPa), molecules/cm2.
inline double air_column(double p1, double p2) { return (p2 - p1) * 2.1215e21; }

// Zeroes the coefficient store and the channel table.
inline void clear_tables() {
  std::memset(&vesk_rta_common, 0, sizeof vesk_rta_common);
  std::memset(&freqs, 0, sizeof freqs);
}

// The reference profile, grid, gravity and OPTRAN tables of the store; no channel.
inline void fill_reference(int32_t ltop = 3) {
  vesk_rta_store& s = vesk_rta_common;
  s.nlay_rta = RTA_LAYERS;
  s.ltop = ltop;
  s.ncon = 7;
  std::memcpy(s.rta_version, "tavu_7.1", 8);
  for (int l = 1; l <= RTA_LEVELS; ++l) s.rta_plev[l - 1] = level_pressure(l);
  for (int L = 1; L <= RTA_LAYERS; ++L) {
    const double p1 = s.rta_plev[L - 1], p2 = s.rta_plev[L];
    const double p = (p2 - p1) / std::log(p2 / p1);
    s.rta_play[L - 1] = static_cast<float>(p);
    s.rta_play_atm[L - 1] = static_cast<float>(p * 0.0009869232);
    s.tref[L - 1] = model_temperature(p);
    const double air = air_column(p1, p2);
    s.wref[L - 1] = static_cast<float>(air * (1.5e-2 * std::pow(p / 1013.25, 3.0) + 4e-6));
    const double x = std::log(p / 8.0);
    s.oref[L - 1] = static_cast<float>(air * (8e-6 * std::exp(-x * x / 2.0) + 3e-8));
    s.mref[L - 1] = static_cast<float>(air * (p > 100 ? 1.8e-6 : 1.8e-6 * std::pow(p / 100.0, 0.15)));
    s.cref[L - 1] = static_cast<float>(air * (p > 300 ? 1.2e-7 : 1.2e-7 * std::pow(p / 300.0, 0.5) + 1e-8));
    s.grav_ref[L - 1] = 1.0f;
    s.dz_ref[L - 1] = static_cast<float>(7000.0 * std::log(p2 / p1) * 100.0);
  }
  s.co2ref = 385.0f;
  s.h2o_coef = 0.6f;
  // OPTRAN absorber grid: geometric from far below the top layer's water to beyond a slant
  // column of the whole atmosphere (kilomoles/cm2).
  for (int k = 1; k <= RTA_OPTRAN_LEVELS; ++k) {
    s.ow_amt[k - 1] = static_cast<float>(1e-17 * std::pow(1e14, (k - 1) / 299.0));
    s.ow_del[k - 1] = k == 1 ? s.ow_amt[0] : s.ow_amt[k - 1] - s.ow_amt[k - 2];
    s.ow_avg[k - 1][0] = 0.3f;
    s.ow_avg[k - 1][1] = 250.0f;
    s.ow_avg[k - 1][2] = 0.3f;
    s.ow_avg[k - 1][3] = 250.0f;
  }
}

// Frequency (cm-1) of infrared channel n and its Planck constants in `freqs`.
inline void set_channel_frequency(int32_t n, float wavenumber) {
  freqs.freq[freqs_ir_index(n)] = wavenumber;
  const planck_channel<float> ch = planck_channel_of(RAD_CONST_2002_F, wavenumber);
  freqs.c1nu3[n - 1] = ch.c1nu3;
  freqs.c2nu[n - 1] = ch.c2nu;
}

// Coefficient set of channel n of a full set: set 4 one channel in 36, sets 2 and 3 eleven
// in 36, the others in group 1, which keeps every group within its capacity.
inline int32_t set_of(int32_t n) {
  const int32_t r = n % 36;
  if (r == 0) return 4;
  if (r <= 11) return r % 2 == 0 ? 2 : 3;
  static constexpr int32_t g1[4] = {1, 5, 6, 7};
  return g1[r % 4];
}

// nchan channels with their sets, group positions, flags and small coefficients; the
// reference must be filled first. zero: every coefficient 0 (the flags and indices stay).
inline void fill_channels(int32_t nchan, uint32_t seed = 7, bool zero = false) {
  vesk_rta_store& s = vesk_rta_common;
  minstd r(seed);
  freqs.nchan_ir = nchan;
  int32_t in_group[4] = {0, 0, 0, 0}, nco2 = 0, noptran = 0;
  for (int32_t n = 1; n <= nchan; ++n) {
    set_channel_frequency(n, static_cast<float>(650.0 + 0.8 * (n - 1)));
    const int32_t set = nchan <= 28 ? (n - 1) % 7 + 1 : set_of(n);
    const int group = rta_set_group(set);
    const int32_t g = ++in_group[group];
    s.chan_set[n - 1] = set;
    s.chan_gidx[n - 1] = g;
    s.freq_rank[n - 1] = n;
    s.chan_module[n - 1] = 1 + (n - 1) * RTA_MODULES / std::max(nchan, 1);
    s.solar_rad[n - 1] = static_cast<float>(r.between(0.1, 1.0));
    s.chan_co2[n - 1] = set != 3 && n % 2 == 0 && nco2 < RTA_CO2_CHANNELS ? ++nco2 : 0;
    s.chan_optran[n - 1] = (set == 1 || set == 3) && n % 3 != 1 && noptran < RTA_OPTRAN_CHANNELS ? ++noptran : 0;
    s.chan_sun[n - 1] = set >= 4 && n % 2 == 1 ? 1 : 0;
    s.chan_down[n - 1] = n % 4 == 0 ? -1 : 1 + n % 3;
    if (zero) continue;
    for (int c = 0; c < RTA_DOWN_COEFS; ++c) s.coef_down[n - 1][c] = static_cast<float>(r.between(0.1, 0.4));
    s.coef_down[n - 1][0] = 1.0f;
    for (int L = 0; L < RTA_LAYERS; ++L) {
      // Optical depths of a few hundredths per layer at the reference state.
      const double scale = 0.004 * (1.0 + L / 25.0);
      float* c = group == 1 ? s.coef_g1[g - 1][L] : group == 2 ? s.coef_g2[g - 1][L] : s.coef_g3[g - 1][L];
      const int nc = group == 1 ? RTA_G1_COEFS : group == 2 ? RTA_G2_COEFS : RTA_G3_COEFS;
      for (int m = 0; m < nc; ++m) c[m] = static_cast<float>(r.between(-0.2, 1.0) * scale);
      if (group == 1)
        for (int m = 0; m < RTA_CON_COEFS; ++m) s.coef_con[g - 1][L][m] = static_cast<float>(r.between(0.0, 0.2) * scale);
    }
    if (s.chan_co2[n - 1] > 0)
      for (int L = s.ltop - 1; L < RTA_LAYERS; ++L)
        for (int m = 0; m < RTA_CO2_COEFS; ++m)
          s.coef_co2[s.chan_co2[n - 1] - 1][L][m] = static_cast<float>(r.between(-1e-4, 1e-4));
    if (s.chan_optran[n - 1] > 0)
      for (int k = 0; k < RTA_OPTRAN_LEVELS; ++k)
        for (int m = 0; m < RTA_OPTRAN_COEFS; ++m)
          s.coef_optran[s.chan_optran[n - 1] - 1][k][m] = static_cast<float>(r.between(0.0, 20.0) / RTA_OPTRAN_COEFS);
  }
}

// The retrieval grid of the model: the 100 layer bottoms rta_plev(2..101).
inline void model_grid(float* pgrid) {
  for (int L = 1; L <= RTA_LAYERS; ++L) pgrid[L - 1] = vesk_rta_common.rta_plev[L];
}

// A state on the reference profile: level temperatures of the reference atmosphere at the
// layer bottoms, absorber amounts equal to the reference ones, the surface in layer nlay
// at the fraction fbot of it, CO2 at the reference amount.
inline void reference_state(level2_data& st, int32_t nlay = 97, float fbot = 0.5f) {
  std::memset(&st, 0, sizeof st);
  const vesk_rta_store& s = vesk_rta_common;
  st.Time = 1.0e9;
  st.Latitude = 30.0;
  st.Longitude = 40.0;
  st.sat_height = 705.0f;
  st.scanang = 20.0f;
  st.solzen = 40.0f;
  st.topog = 100.0f;
  st.nSurfSup = nlay;
  const float p1 = s.rta_plev[nlay - 1], p2 = s.rta_plev[nlay];
  st.PSurfStd = p1 + fbot * (p2 - p1);
  for (int L = 1; L <= RTA_LAYERS; ++L) {
    st.TAirSup[L - 1] = model_temperature(s.rta_plev[L]);
    st.H2OCDSup[L - 1] = s.wref[L - 1];
    st.O3CDSup[L - 1] = s.oref[L - 1];
    st.COCDSup[L - 1] = s.cref[L - 1];
    st.CH4CDSup[L - 1] = s.mref[L - 1];
  }
  st.CO2ppmv = s.co2ref;
}

}  // namespace rta_fixture
