// Synthetic contents of the level-2 coefficient and property files (deterministic, seeded):
// a reference atmosphere on a 101-level pressure grid, infrared channels spread over the 17
// detector modules (or a small set that covers every coefficient set and every flag),
// small transmittance coefficients, the microwave channels of AMSU-A and HSB, the solar
// radiance of a 5783 K sun, channel properties, and a sea-surface emissivity model.
//
// Nothing here is physics of a real instrument: the values have plausible sizes and
// shapes so that the readers and the forward models can run on them.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "l2coef_files.h"
#include "radiation.h"

namespace l2coef {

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

// The float a decimal text of x reads as: `sig` significant digits (E editing) or `dec`
// decimals (F editing), so that a value written to a text file reads back unchanged.
inline float decimal_sig(double x, int sig) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*e", sig - 1, x);
  return std::strtof(b, nullptr);
}
inline float decimal_fixed(double x, int dec) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", dec, x);
  return std::strtof(b, nullptr);
}

// ---------------------------------------------------------------------------------------
// Reference atmosphere.

inline constexpr int MODEL_LEVELS = 101;
inline constexpr double TOP_PRESSURE = 0.005;      // hPa
inline constexpr double BOTTOM_PRESSURE = 1100.0;  // hPa

// Pressure of level l (1..101), hPa: geometric between the top and the bottom.
inline double model_pressure(int l) {
  return TOP_PRESSURE * std::pow(BOTTOM_PRESSURE / TOP_PRESSURE, (l - 1) / 100.0);
}

// Temperature (K) at pressure p (hPa) of a standard-like atmosphere.
inline double model_temperature(double p) {
  const double z = -7.0 * std::log(p / 1013.25);   // km
  if (z <= 11) return 288.15 - 6.5 * z;
  if (z <= 20) return 216.65;
  if (z <= 32) return 216.65 + (z - 20);
  if (z <= 47) return 228.65 + 2.8 * (z - 32);
  if (z <= 51) return 270.65;
  if (z <= 71) return 270.65 - 2.8 * (z - 51);
  return std::max(186.0, 214.65 - 2.0 * (z - 71));
}

// Volume mixing ratios of water, ozone, methane and carbon monoxide at pressure p.
inline double model_h2o(double p) { return 1.5e-2 * std::pow(p / 1013.25, 3.0) + 4e-6; }
inline double model_o3(double p) {
  const double x = std::log(p / 8.0);
  return 8e-6 * std::exp(-x * x / 2.0) + 3e-8;
}
inline double model_ch4(double p) { return p > 100 ? 1.8e-6 : 1.8e-6 * std::pow(p / 100.0, 0.15); }
inline double model_co(double p) { return p > 300 ? 1.2e-7 : 1.2e-7 * std::pow(p / 300.0, 0.5) + 1e-8; }

// Air column of a layer between pressures p1 < p2 (hPa), molecules/cm2.
inline double air_column(double p1, double p2) { return (p2 - p1) * 2.1215e21; }

// ---------------------------------------------------------------------------------------
// Infrared channels.

struct ir_options {
  int32_t channels = 14;          // 14: two per coefficient set, every flag combination
  std::string version = "tavu_7.1";
  int32_t ltop = 5;
  uint32_t seed = 1;
};

// Module (1..17) of channel position n by the built-in block sizes.
inline int32_t ir_module_of(int32_t n) {
  static constexpr int32_t sizes[17] = {130, 144, 167, 167, 161, 167, 167, 159, 106, 94, 192, 106, 104, 150, 130, 116, 118};
  int32_t m = 0, last = 0;
  while (m < 17 && n > last + sizes[m]) last += sizes[m++];
  return m + 1;
}

// Frequency of channel n (cm-1). A small set spreads from 650 to 2600 cm-1; a large one
// ascends by 0.85 cm-1 per channel from 650 cm-1 and steps back 2 cm-1 at each module, so
// that neighbouring modules overlap.
inline float ir_frequency(int32_t n, int32_t nchan) {
  if (nchan <= 14) return decimal_fixed(650.0 + 150.0 * (n - 1), 3);
  return decimal_fixed(650.0 + 0.85 * (n - 1) - 2.0 * (ir_module_of(n) - 1), 3);
}

// Coefficient set of channel n: a small set takes the sets in turn; a large one keeps the
// groups within their capacities (set 4 one channel in 35, sets 2 and 3 twelve in 35).
inline int32_t ir_set_of(int32_t n, int32_t nchan) {
  if (nchan <= 14) return (n - 1) % 7 + 1;
  const int32_t r = n % 35;
  if (r == 0) return 4;
  if (r <= 12) return r % 2 == 0 ? 2 : 3;
  static constexpr int32_t g1[4] = {1, 5, 6, 7};
  return g1[r % 4];
}

inline int32_t ir_group_of(int32_t set) { return (set == 2 || set == 3) ? 2 : set == 4 ? 3 : 1; }

inline ir_trcoef make_ir_trcoef(const ir_options& o) {
  minstd rng(o.seed);
  ir_trcoef c;
  c.version = o.version;
  c.itype = "VESK";
  c.nchan = o.channels;
  c.ltop = o.ltop;
  c.top_pressure = static_cast<float>(TOP_PRESSURE);
  c.down_mode = 1;
  c.band = {1, 2378, 0, 0, 0, 0, 0, 0};
  c.description = {"synthetic infrared transmittance coefficients", "reference atmosphere on 101 levels"};
  const int32_t ncon = c.version == "tavu_5.1" ? 5 : 7;
  const int32_t ncoef[8] = {0, ncon + 32, 36, 30, 48, ncon + 20, ncon + 16, ncon + 11};

  // Reference atmosphere.
  c.level = {static_cast<float>(TOP_PRESSURE), 370.0f, 0.378f};
  for (int l = 1; l <= 100; ++l) {
    const double p1 = model_pressure(l), p2 = model_pressure(l + 1);
    const double play = (p2 - p1) / std::log(p2 / p1);
    const double t = model_temperature(play);
    const double air = air_column(p1, p2);
    std::array<float, 10> v;
    v[0] = static_cast<float>(29.27 * t * std::log(p2 / p1));   // thickness, m
    v[1] = static_cast<float>(p2);
    v[2] = static_cast<float>(t);
    v[3] = static_cast<float>(air * model_h2o(play));
    v[4] = static_cast<float>(air * model_o3(play));
    v[5] = static_cast<float>(play);
    v[6] = static_cast<float>(air);
    v[7] = static_cast<float>(air * model_ch4(play));
    v[8] = static_cast<float>(air * model_co(play));
    v[9] = static_cast<float>(1.0 - 3.0e-4 * (100 - l));
    c.layers.push_back(v);
  }
  // OPTRAN grid: water amounts from 1e-10 to 1e-3 kilomoles/cm2, written in molecules/cm2.
  for (int k = 0; k < 300; ++k) c.optran_amount.push_back(static_cast<float>(6.022142e26 * 1e-10 * std::pow(1e7, k / 299.0)));
  for (int a = 0; a < 4; ++a)
    for (int k = 0; k < 300; ++k) {
      const double p = model_pressure(1 + k / 3);
      c.optran_avg[a].push_back(static_cast<float>(a % 2 == 0 ? p * 0.0009869232 : model_temperature(p)));
    }

  // Channels.
  int32_t per_set[8] = {};
  for (int32_t n = 1; n <= o.channels; ++n) {
    ir_channel ch;
    ch.number = n;
    ch.freq = ir_frequency(n, o.channels);
    const int32_t set = ir_set_of(n, o.channels);
    ++per_set[set];
    const bool small = o.channels <= 14;
    const int32_t bits = n - 1;
    ch.set = set;
    ch.co2 = small ? (bits & 1) : (n % 2 == 1);
    ch.optran = small ? ((bits >> 1) & 1) : (n % 4 == 2);
    ch.down = small ? ((bits >> 2) & 1) : (n % 3 != 0);
    ch.sun = set >= 4 ? 1 : 0;
    if (ch.down > 0)
      for (int k = 0; k < 5; ++k) ch.down_coef.push_back(static_cast<float>(rng.between(-0.05, 0.05)));
    for (int k = 0; k < 100 * ncoef[set]; ++k) ch.coef.push_back(static_cast<float>(rng.between(-1e-4, 1e-4)));
    if (ch.co2 > 0)
      for (int k = 0; k < (101 - o.ltop) * 4; ++k) ch.co2_coef.push_back(static_cast<float>(rng.between(-1e-5, 1e-5)));
    if (ch.optran > 0)
      for (int k = 0; k < 300 * 9; ++k) ch.optran_coef.push_back(static_cast<float>(rng.between(-1e-3, 1e-3)));
    c.channels.push_back(std::move(ch));
  }
  for (int32_t s = 1; s <= 7; ++s) c.sets.push_back({s, ncoef[s], per_set[s]});
  return c;
}

// ---------------------------------------------------------------------------------------
// Microwave channels.

inline mw_trcoef make_mw_trcoef(bool amsu, uint32_t seed) {
  static constexpr float amsu_freq[15] = {23.8f, 31.4f, 50.3f, 52.8f, 53.596f, 54.4f, 54.94f, 55.5f,
                                          57.29f, 57.29f, 57.29f, 57.29f, 57.29f, 57.29f, 89.0f};
  static constexpr float hsb_freq[5] = {89.0f, 150.0f, 183.31f, 183.31f, 183.31f};
  minstd rng(seed);
  mw_trcoef c;
  c.version = "V1.00";
  c.itype = amsu ? "AMSU" : "HSB";
  c.nchan = amsu ? 15 : 5;
  c.nlev = 100;
  c.ncof = 7;
  c.description = {"synthetic microwave transmittance coefficients",
                   std::string("instrument ") + (amsu ? "AMSU-A" : "HSB") + ", 100 levels"};
  c.ndesc = static_cast<int32_t>(c.description.size());
  // Levels from 0.1 hPa down, 10 % apart, so that every pressure keeps its own F10.3 text.
  auto level_pressure = [](int l) { return 0.1 * std::pow(1.1, l - 1); };
  for (int l = 1; l <= c.nlev; ++l) {
    const double pc = level_pressure(l), pbot = level_pressure(l + 1);
    std::array<float, 7> v;
    v[0] = decimal_fixed(model_temperature(pc), 3);    // Tref
    v[1] = decimal_fixed(pc, 3);                       // Pc
    v[2] = decimal_sig(air_column(0, pc), 5);
    v[3] = decimal_sig(air_column(0, pbot), 5);
    v[4] = decimal_fixed(pbot, 3);                     // Pbot
    v[5] = decimal_fixed(model_h2o(pc) * 1e3, 3);
    v[6] = decimal_fixed(static_cast<double>(l), 3);
    c.levels.push_back(v);
  }
  for (int32_t k = 0; k < c.nchan; ++k) {
    mw_channel ch;
    ch.freq = decimal_fixed(amsu ? amsu_freq[k] : hsb_freq[k], 3);
    ch.number = k + 1;
    ch.nlev = c.nlev;
    ch.ncof = c.ncof;
    for (int l = 0; l < c.nlev; ++l) {
      std::vector<float> row;
      for (int i = 0; i < c.ncof; ++i) row.push_back(decimal_sig(rng.between(-1e-3, 1e-3), 4));
      ch.coef.push_back(row);
    }
    c.channels.push_back(std::move(ch));
  }
  return c;
}

// ---------------------------------------------------------------------------------------
// Solar radiance of each channel of a coefficient file: a 5783 K sun (W/(m2 sr cm-1)).

inline solar_table make_solar_table(const ir_trcoef& ir) {
  solar_table t;
  t.comments = {" solar radiance at 1 AU, synthetic (5783 K)", " chan   freq(cm-1)  rad(W/m2/sr/cm-1)"};
  for (const ir_channel& ch : ir.channels) {
    const double nu = ch.freq;
    const double b = 1e-3 * planck_radiance(RAD_CONST_2002, nu, 5783.0);
    t.lines.push_back({ch.number, ch.freq, decimal_fixed(b, 2)});
  }
  return t;
}

// ---------------------------------------------------------------------------------------
// Channel properties of each channel of a coefficient file.

inline chanprop_file make_chanprop(const ir_trcoef& ir, const std::string& local_version, uint32_t seed) {
  static const char* names[17] = {"M-12", "M-11", "M-10", "M-09", "M-08", "M-07",  "M-06",  "M-05", "M-04d",
                                  "M-04c", "M-03", "M-04b", "M-04a", "M-02b", "M-01b", "M-02a", "M-01a"};
  minstd rng(seed);
  chanprop_file c;
  c.local_version = local_version;
  c.comments = {"! infrared channel properties, synthetic",
                "! chan freq(cm-1) module det NEdT r1 r2 r3 r4 r5 flags comment"};
  int32_t first_of_module = 1, module = 0;
  for (const ir_channel& ch : ir.channels) {
    const int32_t m = ir_module_of(ch.number);
    if (m != module) {
      module = m;
      first_of_module = ch.number;
    }
    chanprop_line l;
    l.channel = ch.number;
    l.freq = decimal_fixed(ch.freq, 3);
    l.module = names[m - 1];
    l.detector = ch.number - first_of_module;
    const double nedt = ch.freq < 1000 ? rng.between(0.10, 0.30) : rng.between(0.08, 0.25);
    l.nedt = decimal_fixed(nedt, 4);
    l.r1 = decimal_fixed(rng.between(0.5, 1.5), 3);
    l.r2 = decimal_fixed(ch.freq / 1200.0, 4);
    l.r3 = decimal_fixed(rng.between(-50, 50), 1);
    l.r4 = decimal_fixed(rng.between(-50, 50), 1);
    l.r5 = decimal_fixed(nedt * 0.5, 3);   // within the noise specification
    l.state = 0;
    l.flag1 = 0;
    l.flag2 = 0;
    l.comment = "ok";
    c.lines.push_back(l);
  }
  return c;
}

// ---------------------------------------------------------------------------------------
// Sea-surface emissivity model: nadir emissivity near 0.985 falling to about 0.95 at 60
// degrees, with a slow spectral variation and a small wind dependence.

inline sea_emis_table make_sea_emis() {
  sea_emis_table t;
  for (int i = 0; i < 406; ++i) {
    const double nu = 650.0 + 5.0 * i;
    const double s = std::sin(nu / 180.0);
    std::array<float, 10> r;
    r[0] = decimal_fixed(nu, 2);
    r[1] = decimal_sig(1000.0 + 10.0 * s, 7);   // a1
    r[2] = decimal_sig(50.0, 7);                // a2
    r[3] = decimal_sig(90.0, 7);                // a3
    r[4] = decimal_sig(0.985 + 0.004 * s, 7);   // b1..b3: nadir
    r[5] = decimal_sig(-2.0e-4, 7);
    r[6] = decimal_sig(1.0e-6, 7);
    r[7] = decimal_sig(0.950 + 0.006 * s, 7);   // b4..b6: 60 degrees
    r[8] = decimal_sig(-5.0e-4, 7);
    r[9] = decimal_sig(2.0e-6, 7);
    t.rows.push_back(r);
  }
  return t;
}

}  // namespace l2coef
