// Contents of the final retrieval's start-up files: makers that turn given material (a
// climatological spread, a table of sensing pressures, per-channel model errors, a layer
// depth function of the outgoing-longwave bands) into the file contents, and simple
// documented models that supply such material without the level-2 data kit, for the tests of
// the readers. A run on the kit's files takes the kit's material instead (tools/l2kit,
// kit_startup.h: its climatology, weighting-function peaks, fast-model errors and absorption
// model). Nothing here describes a real instrument or atmosphere.
//
// Reference atmosphere (on any pressure grid, hPa, level 1 at the top; layer k lies between
// levels k - 1 and k, level 0 being 0 hPa): the standard-like atmosphere of the coefficient
// files (l2coef_model.h), water and ozone as mass mixing ratios. Layer amounts in
// molecules/cm2: mixing ratio (at the layer's mean pressure) x 100 dp / 9.80665
// kg/m2, x 0.1 for g/cm2, divided by the molecule's mass in g (water 2.9914937e-23, ozone
// 7.9705e-23).
//
// Error records (2007), on the retrieval grid with 9 surface hinge points from 650 to 2650
// cm-1: record 1 the null-error floor (0.25 K in temperature, 5 % in water, ozone and liquid
// water, 0.25 K skin temperature, 1 hPa surface pressure, 0.005 emissivity, 0.001
// reflectivity); record 2 the climatological spread: the temperature (K per level), water and
// ozone (relative, per layer) and skin-temperature spread given to the maker, with 100 %
// liquid water, 5 hPa surface pressure, 0.03 emissivity and 0.02 reflectivity. The simple
// spread: temperature 1.5 K in the middle troposphere growing with |ln(p / 300)| to 3 K at the
// surface and 5 K at the top; 50 % water, 30 % ozone, 3 K skin temperature. CO2, CO and CH4
// errors are set by the start-up itself.
//
// Sensing pressures (2010): a table of the weighting-function peak pressure of every
// infrared channel in 15 view-angle columns; a version number scales the pressures (1 + 0.01
// (version - 1)), so that two versions differ. The simple table: columns of view-angle
// secants 1.00 to 2.12; a channel's column optical depth tau0 = 30 exp(-((nu - 667) / 40)^2)
// + 25 exp(-((nu - 2350) / 60)^2) + 8 exp(-((nu - 1600) / 150)^2) + 0.05 grows with p^2, so
// its weighting function peaks at p = 1013.25 / sqrt(tau0 x secant), at most 1013.25 hPa.
//
// Model errors (2017): the given error of every infrared channel (the simple model: 0.2 K),
// of AMSU-A and HSB the given ones (the simple model: 0.3 K for AMSU-A, 1.0 K for HSB).
//
// Outgoing-longwave band model (2015): 14 bands with a diffusivity angle of 53 degrees on
// model levels with a reference state (pressure, temperature, water and ozone amounts of each
// level, the amounts as the retrieval grid's layer amounts interpolated linearly in ln p, as
// the program maps a state); the 66 levels of the file: 40 from 0.1 to 200 hPa evenly in ln p
// and 26 evenly in p down to 1100 hPa. The depth of band b in layer k is fitted from a depth
// function (the simple band model below, or the kit's absorption model): table 1 the dry
// depth at the layer's reference temperature, table 2 its temperature derivative by central
// difference (+-1 K), tables 3-6 least-squares fits of the water and ozone departures in
// (sqrt r, r) over the amount ratios r = 0.1, 0.25, 0.5, 1, 2, 4, 8 (dry polar to moist
// tropical columns). The simple band model of a layer is
//   sec [ g (dp / 1013.25)(pmean / 1013.25)(1 + a (T - Tref)) + h sqrt(r u pmean / 1013.25)
//         + l r u + zo sqrt(q v pmean / 1013.25) + y q v ]
// with u and v the reference water and ozone paths of the model layer in g/cm2 (x 1000 for
// ozone) and the band constants of OLR_SIMPLE_BANDS; the water-vapour continuum is not in it
// (the program adds it).
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "l2coef_model.h"
#include "l2final_files.h"

namespace l2final {

inline constexpr double GRAVITY = 9.80665;
inline constexpr double WATER_G_PER_MOLECULE = 2.9914937e-23;
inline constexpr double OZONE_G_PER_MOLECULE = 7.9705e-23;

// The reference atmosphere of the coefficient files (l2coef_model.h): its temperature, and
// its water and ozone volume mixing ratios as mass mixing ratios.
inline double ref_temperature(double p) { return l2coef::model_temperature(p); }
inline double ref_water_mmr(double p) { return l2coef::model_h2o(p) * 18.015 / 28.964; }
inline double ref_ozone_mmr(double p) { return l2coef::model_o3(p) * 47.998 / 28.964; }
// Mass of the layer from p_above to p_below (hPa) in g/cm2 for a mixing ratio.
inline double layer_grams(double mmr, double p_above, double p_below) {
  return mmr * (p_below - p_above) * 100.0 / GRAVITY * 0.1;
}

// The reference atmosphere on a pressure grid: level temperatures, layer water and ozone
// amounts (molecules/cm2).
struct ref_state {
  std::vector<float> t, h2o, o3;
};
inline ref_state reference_state(const std::vector<float>& grid) {
  ref_state s;
  double above = 0.0;
  for (const float p : grid) {
    const double mean = 0.5 * (above + p);
    s.t.push_back(static_cast<float>(ref_temperature(p)));
    s.h2o.push_back(static_cast<float>(layer_grams(ref_water_mmr(mean), above, p) / WATER_G_PER_MOLECULE));
    s.o3.push_back(static_cast<float>(layer_grams(ref_ozone_mmr(mean), above, p) / OZONE_G_PER_MOLECULE));
    above = p;
  }
  return s;
}

// A pressure grid of n levels from top to bottom, evenly in ln p.
inline std::vector<float> log_grid(int n, double top, double bottom) {
  std::vector<float> g;
  for (int k = 0; k < n; ++k)
    g.push_back(static_cast<float>(top * std::pow(bottom / top, double(k) / double(n - 1))));
  return g;
}

// ---------------------------------------------------------------------------------------
// 2007.

inline std::vector<float> error_hinge_freqs() { return {650, 900, 1150, 1400, 1650, 1900, 2150, 2400, 2650}; }

// The climatological spread on the grid: temperature (K) per level, water and ozone
// (relative) per layer, skin temperature (K).
struct error_spread {
  std::vector<float> t, h2o, o3;
  float tsurf = 3.0f;
};

// The simple spread of the header comment.
inline error_spread simple_spread(const std::vector<float>& grid) {
  error_spread s;
  for (const float p : grid) {
    const double spread = std::fabs(std::log(p / 300.0));
    const double t = p < 300.0 ? 1.5 + 3.5 * std::min(spread / std::log(300.0 / 0.1), 1.0)
                               : 1.5 + 1.5 * std::min(spread / std::log(1100.0 / 300.0), 1.0);
    s.t.push_back(static_cast<float>(t));
    s.h2o.push_back(0.5f);
    s.o3.push_back(0.3f);
  }
  s.tsurf = 3.0f;
  return s;
}

// The header and the two records (null floor, climatological spread).
struct error_records {
  level2_header header{};
  std::vector<level2_data> records;
};

// The header and the two records (null floor, climatological spread) on the grid; `source`
// is the header's second description line (where the spread comes from).
inline error_records make_error_records(const std::vector<float>& grid, const error_spread& climate,
                                        const std::string& source) {
  error_records e;
  const std::vector<float> hinges = error_hinge_freqs();
  level2_header& h = e.header;
  h.nprof = 2;
  h.nemis = static_cast<int32_t>(hinges.size());
  h.ncld = 0;
  h.nlev = static_cast<int32_t>(std::min<size_t>(grid.size(), L2_LEVELS));
  h.ndescr = 2;
  std::copy(grid.begin(), grid.begin() + h.nlev, h.plev);
  const std::string descr[2] = {"Error records of the final retrieval: 1 null-error floor, 2 climatological spread",
                                source};
  for (int i = 0; i < 2; ++i) {
    std::fill(std::begin(h.descr[i]), std::end(h.descr[i]), ' ');
    std::copy(descr[i].begin(), descr[i].begin() + std::min<size_t>(descr[i].size(), L2_DESCR_CHARS), h.descr[i]);
  }
  const auto at = [](const std::vector<float>& v, int k) {
    return v.empty() ? 0.0f : v[std::min<size_t>(k, v.size() - 1)];
  };
  for (int which = 0; which < 2; ++which) {
    level2_data r{};
    std::memcpy(r.prof_id, which == 0 ? "NULLERR " : "CLIMSIGM", 8);
    r.Time = 0.0;
    const bool floor = which == 0;
    r.PSurfStd = floor ? 1.0f : 5.0f;
    r.TSurfStd = floor ? 0.25f : climate.tsurf;
    r.emismwpar = floor ? 0.005f : 0.03f;
    r.numCloud = 0;
    for (int k = 0; k < h.nlev; ++k) {
      r.TAirSup[k] = floor ? 0.25f : at(climate.t, k);
      r.H2OCDSup[k] = floor ? 0.05f : at(climate.h2o, k);
      r.O3CDSup[k] = floor ? 0.05f : at(climate.o3, k);
      r.lwCDSup[k] = floor ? 0.05f : 1.0f;
    }
    for (int i = 0; i < h.nemis; ++i) {
      r.freqEmis[i] = hinges[i];
      r.emisIRStd[i] = floor ? 0.005f : 0.03f;
      r.rhoIRStd[i] = floor ? 0.001f : 0.02f;
    }
    e.records.push_back(r);
  }
  return e;
}
inline error_records make_error_records(const std::vector<float>& grid) {
  return make_error_records(grid, simple_spread(grid), "Synthetic: simple documented error model");
}

// ---------------------------------------------------------------------------------------
// 2010.

// The file of a version of a sensing-pressure table (its header values and lines): the
// counts of the table, every pressure scaled by 1 + 0.01 (version - 1).
inline sensing_file make_sensing(const sensing_file& table, int version) {
  sensing_file s = table;
  s.ncol = static_cast<int32_t>(table.column_values.size());
  s.nlines = static_cast<int32_t>(table.lines.size());
  const double scale = 1.0 + 0.01 * (version - 1);
  for (sensing_line& l : s.lines)
    for (float& p : l.pressure) p = static_cast<float>(p * scale);
  return s;
}

// The simple table of the header comment.
inline sensing_file simple_sensing_table(const std::vector<float>& ir_freqs) {
  sensing_file s;
  for (int c = 0; c < 15; ++c) s.column_values.push_back(1.0f + 0.08f * float(c));
  for (const float nu : ir_freqs) {
    const auto bump = [&](double centre, double width, double depth) {
      const double x = (nu - centre) / width;
      return depth * std::exp(-x * x);
    };
    const double tau0 = bump(667, 40, 30) + bump(2350, 60, 25) + bump(1600, 150, 8) + 0.05;
    sensing_line l;
    l.freq = nu;
    for (const float sec : s.column_values)
      l.pressure.push_back(static_cast<float>(std::min(1013.25 / std::sqrt(tau0 * sec), 1013.25)));
    s.lines.push_back(l);
  }
  return s;
}
inline sensing_file make_sensing(const std::vector<float>& ir_freqs, int version) {
  return make_sensing(simple_sensing_table(ir_freqs), version);
}

// ---------------------------------------------------------------------------------------
// 2017.

// The file of the infrared channels (wavenumbers and model errors, K), then the 15 AMSU-A and
// the 5 HSB lines: the given microwave frequencies (GHz) and errors (K), 20 of each in that
// order, or without them the simple ones.
inline model_error_file make_model_errors(const std::vector<float>& ir_freqs, const std::vector<float>& ir_errors,
                                          const std::vector<float>& mw_freqs = {},
                                          const std::vector<float>& mw_errors = {}) {
  static constexpr float AMSU_GHZ[15] = {23.8f,  31.4f,  50.3f,  52.8f,  53.596f, 54.4f, 54.94f, 55.5f,
                                         57.29f, 57.29f, 57.29f, 57.29f, 57.29f,  57.29f, 89.0f};
  static constexpr float HSB_GHZ[5] = {89.0f, 150.0f, 183.31f, 183.31f, 183.31f};
  model_error_file m;
  m.nchan = static_cast<int32_t>(ir_freqs.size()) + 20;
  for (size_t i = 0; i < ir_freqs.size(); ++i)
    m.lines.push_back({ir_freqs[i], i < ir_errors.size() ? ir_errors[i] : 0.0f, 0.0f});
  for (size_t c = 0; c < 20; ++c) {
    if (!mw_freqs.empty())
      m.lines.push_back({mw_freqs.at(c), mw_errors.at(c), 0.0f});
    else
      m.lines.push_back(c < 15 ? model_error_line{AMSU_GHZ[c], 0.3f, 0.0f} : model_error_line{HSB_GHZ[c - 15], 1.0f, 0.0f});
  }
  return m;
}
inline model_error_file make_model_errors(const std::vector<float>& ir_freqs) {
  return make_model_errors(ir_freqs, std::vector<float>(ir_freqs.size(), 0.2f));
}

// ---------------------------------------------------------------------------------------
// 2015.

// Band edges (cm-1) of the 14 bands.
inline constexpr int OLR_BANDS = 14;
inline constexpr float OLR_BAND_EDGES[OLR_BANDS + 1] = {10,   350,  500,  630,  700,  820,  980, 1080,
                                                         1180, 1390, 1480, 1800, 2080, 2250, 2600};
inline constexpr float OLR_ANGLE_DEG = 53.0f;

// Band constants of the simple band model: g, a, h, l, zo, y.
struct olr_simple_band {
  double g, a, h, l, zo, y;
};
inline constexpr olr_simple_band OLR_SIMPLE_BANDS[OLR_BANDS] = {
    {0.0, 0.0, 20.0, 1.0, 0.0, 0.0},    {0.0, 0.0, 1.5, 0.1, 0.0, 0.0},    {0.5, 0.004, 0.5, 0.05, 0.0, 0.0},
    {40.0, 0.006, 1.0, 0.05, 0.0, 0.0}, {3.0, 0.005, 0.5, 0.02, 0.0, 0.0}, {0.02, 0.0, 0.1, 0.0, 0.0, 0.0},
    {0.02, 0.0, 0.1, 0.0, 0.1, 0.3},    {0.05, 0.0, 0.2, 0.0, 0.1, 0.2},   {0.3, 0.003, 0.5, 0.05, 0.0, 0.0},
    {0.1, 0.0, 5.0, 0.3, 0.0, 0.0},     {0.1, 0.0, 15.0, 1.0, 0.0, 0.0},   {0.1, 0.0, 2.0, 0.1, 0.0, 0.0},
    {0.6, 0.003, 0.5, 0.02, 0.0, 0.0},  {30.0, 0.006, 0.5, 0.02, 0.0, 0.0},
};

// Slant depth of band b (0-based) in model layer k (0-based) at layer temperature t with the
// water and ozone amounts r and q times the reference, without the continuum.
using olr_depth_fn = std::function<double(int b, int k, double t, double r, double q)>;

// The simple band model on the model levels plev (hPa).
inline olr_depth_fn simple_band_model(const std::vector<float>& plev) {
  return [plev](int b, int k, double t, double r, double q) {
    const olr_simple_band& s = OLR_SIMPLE_BANDS[b];
    const double sec = 1.0 / std::cos(OLR_ANGLE_DEG * 3.14159265358979 / 180.0);
    const double above = k == 0 ? 0.0 : plev[k - 1], below = plev[k], mean = 0.5 * (above + below);
    const double tref = k == 0 ? ref_temperature(plev[0])
                               : 0.5 * (ref_temperature(plev[k - 1]) + ref_temperature(plev[k]));
    const double u = layer_grams(ref_water_mmr(mean), above, below);
    const double v = 1000.0 * layer_grams(ref_ozone_mmr(mean), above, below);
    return sec * (s.g * (below - above) / 1013.25 * (mean / 1013.25) * (1.0 + s.a * (t - tref)) +
                  s.h * std::sqrt(r * u * mean / 1013.25) + s.l * r * u + s.zo * std::sqrt(q * v * mean / 1013.25) +
                  s.y * q * v);
  };
}

// Least-squares coefficients (c_sqrt, c_lin) of y(x) ~ c_sqrt sqrt(x) + c_lin x.
inline std::array<double, 2> fit_sqrt_linear(const std::vector<double>& x, const std::vector<double>& y) {
  double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double s = std::sqrt(x[i]);
    a11 += s * s;
    a12 += s * x[i];
    a22 += x[i] * x[i];
    b1 += s * y[i];
    b2 += x[i] * y[i];
  }
  const double det = a11 * a22 - a12 * a12;
  return {(b1 * a22 - b2 * a12) / det, (a11 * b2 - a12 * b1) / det};
}

// A value of layer amounts on the retrieval grid at pressure p, linear in ln p between the
// levels that bracket it (the ends held).
inline double at_pressure(const std::vector<float>& grid, const std::vector<float>& v, double p) {
  if (p <= grid.front()) return v.front();
  if (p >= grid.back()) return v.back();
  size_t j = 1;
  while (grid[j] < p) ++j;
  const double w = (std::log(p) - std::log(grid[j - 1])) / (std::log(grid[j]) - std::log(grid[j - 1]));
  return v[j - 1] + w * (v[j] - v[j - 1]);
}

// Amount ratios of the water and ozone fits.
inline const std::vector<double>& olr_fit_ratios() {
  static const std::vector<double> r = {0.1, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0};
  return r;
}

// The coefficient file of a depth function on model levels with their reference state
// (`levels`, as the file states them); `source` is the second header line.
inline olr_file fit_olr_file(const std::vector<olr_level>& levels, const olr_depth_fn& depth,
                             const std::string& source) {
  olr_file f;
  f.lheader = 2;
  f.header = {"Outgoing-longwave band model: 14 bands, " + std::to_string(levels.size()) + " levels", source};
  f.nlev = static_cast<int32_t>(levels.size());
  f.nband = OLR_BANDS;
  f.levels = levels;
  const std::vector<double>& ratios = olr_fit_ratios();
  for (int b = 0; b < f.nband; ++b) {
    olr_band band;
    band.lower = OLR_BAND_EDGES[b];
    band.upper = OLR_BAND_EDGES[b + 1];
    band.angle = OLR_ANGLE_DEG;
    for (int k = 0; k < f.nlev && k < OLR_FILE_LEVELS; ++k) {
      const double tl = k == 0 ? f.levels[0].t : 0.5 * (f.levels[k - 1].t + f.levels[k].t);
      const double dry = depth(b, k, tl, 0.0, 0.0);
      std::vector<double> yw, yo;
      for (const double r : ratios) {
        yw.push_back(depth(b, k, tl, r, 0.0) - dry);
        yo.push_back(depth(b, k, tl, 0.0, r) - dry);
      }
      const std::array<double, 2> w = fit_sqrt_linear(ratios, yw), o = fit_sqrt_linear(ratios, yo);
      const double values[6] = {dry, 0.5 * (depth(b, k, tl + 1.0, 0.0, 0.0) - depth(b, k, tl - 1.0, 0.0, 0.0)),
                                w[0], w[1], o[0], o[1]};
      for (int m = 0; m < 6; ++m) band.xx[m * OLR_FILE_LEVELS + k] = static_cast<float>(values[m]);
    }
    f.bands.push_back(band);
  }
  return f;
}

// The reference levels of the simple model on the model levels plev: the reference
// atmosphere's temperature, and the layer amounts of the retrieval grid's reference state
// interpolated in ln p.
inline std::vector<olr_level> simple_reference_levels(const std::vector<float>& plev, const std::vector<float>& grid) {
  const ref_state ref = reference_state(grid);
  std::vector<olr_level> levels;
  for (const float p : plev)
    levels.push_back({p, static_cast<float>(ref_temperature(p)), static_cast<float>(at_pressure(grid, ref.h2o, p)),
                      static_cast<float>(at_pressure(grid, ref.o3, p))});
  return levels;
}

// The coefficient file of a depth function on the model levels plev, with the simple
// model's reference state.
inline olr_file fit_olr_file(const std::vector<float>& plev, const std::vector<float>& grid,
                             const olr_depth_fn& depth) {
  return fit_olr_file(simple_reference_levels(plev, grid), depth, "Synthetic: fitted to a simple band model");
}

// The 66 model levels: 40 from 0.1 to 200 hPa evenly in ln p, 26 evenly in p to 1100 hPa.
inline std::vector<float> olr_model_levels() {
  std::vector<float> plev = log_grid(40, 0.1, 200.0);
  for (int k = 1; k <= 26; ++k) plev.push_back(static_cast<float>(200.0 + k * 900.0 / 26.0));
  return plev;
}

// The coefficient file of the simple band model for a retrieval grid.
inline olr_file make_olr_file(const std::vector<float>& grid) {
  const std::vector<float> plev = olr_model_levels();
  return fit_olr_file(plev, grid, simple_band_model(plev));
}

}  // namespace l2final
