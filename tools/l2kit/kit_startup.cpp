// The level-2 start-up files made from the kit's material (kit_startup.h).
#include "kit_startup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "kit_absorption.h"
#include "kit_eval.h"
#include "kit_files.h"
#include "kit_grid.h"
#include "kit_mw_absorption.h"
#include "kit_truth.h"
#include "l2_rad.h"
#include "vesk_rta_common.h"

namespace l2kit {

namespace {

// Converts the kit's reference truth, absorption model, climatology and result tables into the
// structures of the start-up files. For the OLR file, kit_olr_levels gives rounded levels, a layer
// model built on them computes band depths on demand, and the fit receives that model as a
// callback. The other functions read arrays or text tables, check their shapes before indexing
// into them, and return false when an input cannot be read or does not fit. The support pressure
// grid is shared by both groups.
constexpr double PI = 3.14159265358979323846;
constexpr double WEIGHT_T = 260.0;          // K, temperature of the Planck weights of a band
constexpr double REFERENCE_LAT = 45.0;      // degrees, of the reference's air columns
constexpr double WATER_G = 2.9914937e-23;   // g per water molecule

// Planck radiance at wavenumber nu (cm-1) and temperature t (K). Only its variation across a band
// matters here, because a common factor cancels in the difference of logarithms that depth()
// returns.
double planck(double nu, double t) { return 1.1910428e-5 * nu * nu * nu / std::expm1(1.4387752 * nu / t); }

// The support pressures and the thickness of the support layers above them (hPa).
struct support_grid {
  std::vector<float> p, dp;
  support_grid() {
    for (int k = 0; k < LAYERS; ++k) {
      // Layer k lies between levels k + 1 and k + 2, so p[k] is its bottom pressure, and the
      // topmost level enters only through dp[0].
      p.push_back(static_cast<float>(level_pressure(k + 2)));
      dp.push_back(static_cast<float>(level_pressure(k + 2) - level_pressure(k + 1)));
    }
  }
};
const support_grid& support() {
  // Built at the first call and kept for the life of the program, so callers may hold the
  // reference.
  static const support_grid g;
  return g;
}

std::vector<float> column(const float* v) { return std::vector<float>(v, v + LAYERS); }

// ln(sum exp(a)), stable.
double log_sum_exp(const std::vector<double>& a) {
  // The list must not be empty. Taking out the largest term keeps one exponential at 1, so very
  // opaque bands do not underflow to log(0): {-1000, -1000} gives -1000 + ln 2.
  const double m = *std::max_element(a.begin(), a.end());
  double s = 0;
  for (double x : a) s += std::exp(x - m);
  return m + std::log(s);
}

// The model layers of the reference and the band depths (kit_startup.h).
class olr_kit_model {
 public:
  // Layer k reaches from levels[k - 1] down to levels[k], and the first one starts at zero
  // pressure, so the levels must come in order of growing pressure. Carbon monoxide and methane
  // are taken from the reference truth again because the levels carry only temperature, water and
  // ozone.
  explicit olr_kit_model(const std::vector<l2final::olr_level>& levels) {
    const support_grid& g = support();
    auto ref = std::make_unique<level2_data>();
    reference_truth(*ref);
    const std::vector<float> co = column(ref->COCDSup), ch4 = column(ref->CH4CDSup);
    const double grav = normal_gravity(REFERENCE_LAT);
    for (size_t k = 0; k < levels.size(); ++k) {
      const double top = k == 0 ? 0.0 : levels[k - 1].p, bottom = levels[k].p, thick = bottom - top;
      layer_state l;
      // The layer pressure is the logarithmic mean of its bounds: 100 to 200 hPa gives 100 / ln 2
      // = 144.3 hPa. The top layer takes half its bottom pressure instead, as the logarithm has no
      // finite value for a top of 0.
      l.p = k == 0 ? 0.5 * bottom : thick / std::log(bottom / top);
      l.t = k == 0 ? levels[0].t : 0.5 * (levels[k - 1].t + levels[k].t);
      l.air = air_column(thick, grav);
      // Despite its name this is a ratio of thicknesses. The gas amounts are columns of a support
      // layer, so they are scaled to this layer: 20 hPa here against a support layer of 10 hPa
      // doubles them.
      const double per_hpa = thick / l2final::at_pressure(g.p, g.dp, bottom);
      l.h2o = levels[k].w * per_hpa;
      l.o3 = levels[k].o * per_hpa;
      l.co = l2final::at_pressure(g.p, co, bottom) * per_hpa;
      l.ch4 = l2final::at_pressure(g.p, ch4, bottom) * per_hpa;
      l.co2_ppmv = 375.0;
      layers_.push_back(l);
    }
  }

  // Depth of layer k in band b: the logarithm of the Planck-weighted band transmission from space
  // to the layer's top, minus that to its bottom. The factors r and q scale water and ozone in the
  // layer and in the whole column above it, while t replaces the temperature of this layer only.
  double depth(int b, int k, double t, double r, double q) {
    // This has to come before columns(), because a change of band empties the column cache and
    // replaces the spectra that the cached depths refer to.
    use_band(b);
    const std::vector<double>& above = columns(r, q);
    layer_state l = layers_[k];
    l.t = t;
    l.h2o *= r;
    l.o3 *= q;
    const size_t n = spectra_.size();
    std::vector<double> with(n), without(n);
    for (size_t j = 0; j < n; ++j) {
      const double c = above[static_cast<size_t>(k) * n + j];
      without[j] = log_weight_[j] - c;
      with[j] = without[j] - slant(spectra_[j], l);
    }
    // Wavenumbers already absorbed higher up carry little weight, so this is not the mean spectral
    // depth. With two equally weighted wavenumbers, one transparent and one opaque in this layer,
    // the result is ln 2 = 0.69 however opaque the second becomes.
    return log_sum_exp(without) - log_sum_exp(with);
  }

 private:
  // Slant depth of a layer without the water continuum.
  static double slant(const ir_spectrum& s, const layer_state& l) {
    static const double sec = 1.0 / std::cos(l2final::OLR_ANGLE_DEG * PI / 180.0);
    const std::array<double, IR_ABSORBERS> d = ir_layer_depths(s, l, sec);
    double sum = 0;
    for (int a = 0; a < IR_ABSORBERS; ++a)
      if (a != IR_H2O_CONT) sum += d[a];
    return sum;
  }

  void use_band(int b) {
    // Just one band is held at a time, so calls grouped by band reuse the spectra, while
    // alternating bands load them again. The initial band_ of -1 makes the first call load.
    if (b == band_) return;
    band_ = b;
    spectra_.clear();
    log_weight_.clear();
    columns_.clear();
    // Samples sit at the centres of 1 cm-1 steps: edges of 100 and 103 would give 100.5, 101.5 and
    // 102.5.
    for (double nu = l2final::OLR_BAND_EDGES[b] + 0.5; nu < l2final::OLR_BAND_EDGES[b + 1]; nu += 1.0) {
      spectra_.push_back(ir_spectrum_at(nu));
      log_weight_.push_back(std::log(planck(nu, WEIGHT_T)));
    }
  }

  // The slant depth from space to the top of every layer (layer-major, then wavenumber) of
  // the reference column with the water and ozone amounts r and q times the reference.
  const std::vector<double>& columns(double r, double q) {
    // The lookup inserts an empty vector for a new pair, so a filled one means the work is done.
    // Pairs match only when both doubles are exactly equal. References into the map stay valid
    // when further pairs are added, until use_band clears it.
    std::vector<double>& c = columns_[{r, q}];
    if (!c.empty()) return c;
    const size_t n = spectra_.size();
    c.assign(layers_.size() * n, 0.0);
    // Row 0 stays 0 because nothing lies above the top layer. Row k adds layer k - 1 to the row
    // before it, at that layer's own temperature from the levels.
    for (size_t k = 1; k < layers_.size(); ++k) {
      layer_state l = layers_[k - 1];
      l.h2o *= r;
      l.o3 *= q;
      for (size_t j = 0; j < n; ++j) c[k * n + j] = c[(k - 1) * n + j] + slant(spectra_[j], l);
    }
    return c;
  }

  std::vector<layer_state> layers_;
  int band_ = -1;
  std::vector<ir_spectrum> spectra_;
  std::vector<double> log_weight_;
  std::map<std::pair<double, double>, std::vector<double>> columns_;
};

// Rows of numbers of a kit table, comment lines ("#") left out; with `words`, a field of
// letters counts as a column of value 0 and a number with letters after it as the number.
bool table_rows(const std::string& path, size_t width, std::vector<std::vector<double>>& rows, std::string* error,
                bool words = false) {
  std::ifstream f(path);
  if (!f) {
    if (error) *error = path + ": cannot be opened";
    return false;
  }
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::vector<double> row;
    for (std::string field; in >> field;) {
      char* end = nullptr;
      // strtod stops at the first character it cannot use: "V" gives 0 and "12a" gives 12. Both
      // leave end before the terminator, which is an error unless words is set.
      const double v = std::strtod(field.c_str(), &end);
      if (*end != '\0' && !words) {
        if (error) *error = path + ": \"" + field + "\" is not a number";
        return false;
      }
      row.push_back(v);   // with words: a letter (0) or a number with a letter after it
    }
    // Callers index fixed columns without a further test, so a row of another width must not get
    // through. Rows read before a failing line remain in the output.
    if (row.size() != width) {
      if (error) *error = path + ": a line of " + std::to_string(row.size()) + " values, not " + std::to_string(width);
      return false;
    }
    rows.push_back(row);
  }
  return true;
}

}   // namespace

std::vector<l2final::olr_level> kit_olr_levels() {
  const support_grid& g = support();
  auto ref = std::make_unique<level2_data>();
  reference_truth(*ref);
  const std::vector<float> t = column(ref->TAirSup), w = column(ref->H2OCDSup), o = column(ref->O3CDSup);
  std::vector<l2final::olr_level> levels;
  for (const float p0 : l2final::olr_model_levels()) {
    // The pressure is rounded first and the other quantities are then taken at the rounded value,
    // so that the numbers of a level belong together.
    const float p = l2coef::decimal_fixed(p0, 2);
    levels.push_back({p, l2coef::decimal_fixed(l2final::at_pressure(g.p, t, p), 2),
                      l2coef::decimal_sig(l2final::at_pressure(g.p, w, p), 2),
                      l2coef::decimal_sig(l2final::at_pressure(g.p, o, p), 2)});
  }
  return levels;
}

// The returned function shares ownership of the model, so it may outlive this call, and its copies
// use the same caches. A call may change those caches, so calls must not run at the same time.
l2final::olr_depth_fn kit_olr_depth(const std::vector<l2final::olr_level>& levels) {
  const auto model = std::make_shared<olr_kit_model>(levels);
  return [model](int b, int k, double t, double r, double q) { return model->depth(b, k, t, r, q); };
}

l2final::olr_file kit_olr_file() {
  // The fit and the depth model get the same rounded levels, so the coefficients belong to the
  // levels handed to the fit.
  const std::vector<l2final::olr_level> levels = kit_olr_levels();
  return l2final::fit_olr_file(levels, kit_olr_depth(levels),
                               "Synthetic: fitted to the absorption model of the level-2 data kit");
}

bool kit_error_spread(const std::string& clim_dir, l2final::error_spread& out, std::string* error) {
  std::vector<size_t> shape;
  std::vector<float> sigma;
  if (!read_npy_f4(clim_dir + "/clim_sigma.npy", shape, sigma, error)) return false;
  // State vector of l2kit clim: temperature (100), skin temperature, ln water (100), ln ozone (100), ...
  constexpr size_t T0 = 0, SKIN = 100, H2O0 = 101, O30 = 201, MIN_VARS = 301;
  // Requiring at least one band also keeps the mean below from dividing by zero. Variables after
  // ozone are accepted and ignored.
  if (shape.size() != 2 || shape[0] == 0 || shape[1] < MIN_VARS) {
    if (error) *error = clim_dir + "/clim_sigma.npy: not (bands, state vector)";
    return false;
  }
  const size_t bands = shape[0], nv = shape[1];
  // Root mean square over the bands, all with equal weight: sigmas of 1 and 3 give sqrt(5) = 2.24.
  // For water and ozone these are spreads of the logarithm, hence roughly relative errors.
  const auto rms = [&](size_t v) {
    double s = 0;
    for (size_t b = 0; b < bands; ++b) s += static_cast<double>(sigma[b * nv + v]) * sigma[b * nv + v];
    return static_cast<float>(std::sqrt(s / bands));
  };
  // The output is reset only after the checks, so a failed call leaves the caller's values as they
  // were.
  out = {};
  for (size_t k = 0; k < LAYERS; ++k) {
    out.t.push_back(rms(T0 + k));
    out.h2o.push_back(rms(H2O0 + k));
    out.o3.push_back(rms(O30 + k));
  }
  out.tsurf = rms(SKIN);
  return true;
}

// Makes both climatologies from the same band means: the profile file takes them band by band, and
// the temperature grid interpolates them in latitude and in ln p. The bands have no seasonal
// cycle, so the months are copies of each other.
bool kit_climatologies(const std::string& clim_dir, l2in::sd_file& ncep, l2in::clim_profile_file& profiles,
                       std::string* error) {
  std::vector<size_t> shape, lat_shape;
  std::vector<float> mean, lat;
  if (!read_npy_f4(clim_dir + "/clim_mean.npy", shape, mean, error) ||
      !read_npy_f4(clim_dir + "/clim_lat.npy", lat_shape, lat, error))
    return false;
  // State vector of l2kit clim: temperature (100), skin temperature, ln water (100), ln ozone
  // (100), ln CO (100), ln CH4 (100), surface pressure, CO2.
  constexpr size_t T0 = 0, SKIN = 100, H2O0 = 101, O30 = 201, PSURF = 501, MIN_VARS = 502;
  const size_t bands = l2in::CLIM_PROFILE_BANDS;
  if (shape.size() != 2 || shape[0] != bands || shape[1] < MIN_VARS || lat_shape.size() != 1 ||
      lat_shape[0] != bands) {
    if (error) *error = clim_dir + ": clim_mean.npy and clim_lat.npy are not of the 17 bands of 10 degrees";
    return false;
  }
  // The interpolation below computes a band's index from its latitude, which works only for
  // exactly this spacing and order.
  for (size_t b = 0; b < bands; ++b)
    if (std::fabs(lat[b] - (-80.0f + 10.0f * static_cast<float>(b))) > 1e-3f) {
      if (error) *error = clim_dir + "/clim_lat.npy: the bands are not 80 S to 80 N in steps of 10 degrees";
      return false;
    }
  const size_t nv = shape[1];
  const auto band = [&](size_t b, size_t v) { return mean[b * nv + v]; };

  profiles = l2in::make_clim_profiles(0, LAYERS, 2);
  profiles.descr = "Synthetic: the band means of the level-2 data kit's climatology";
  const std::vector<float>& p = support().p;
  profiles.plev = p;
  for (int32_t m = 1; m <= l2in::CLIM_PROFILE_MONTHS; ++m)
    for (size_t b = 0; b < bands; ++b) {
      l2in::clim_profile r;
      char id[16];
      // Month 1 and band 1 give "M01B01" and two blanks, eight characters in all.
      std::snprintf(id, sizeof id, "M%02dB%02zu  ", m, b + 1);
      r.id = id;
      r.lat = lat[b];
      r.month = m;
      r.tsurf = band(b, SKIN);
      r.psurf = band(b, PSURF);
      for (int k = 0; k < LAYERS; ++k) {
        r.t.push_back(band(b, T0 + k));
        // The climatology averages logarithms, so the exponential gives a geometric mean amount,
        // not an arithmetic one.
        r.w.push_back(std::exp(band(b, H2O0 + k)));
        r.o.push_back(std::exp(band(b, O30 + k)));
        r.lw.push_back(0.0f);
        r.ciw.push_back(0);
      }
      for (int i = 1; i <= 2; ++i) r.hinge.insert(r.hinge.end(), {600.0f + 100.0f * float(i), 0.96875f, 0.03125f});
      profiles.records.push_back(std::move(r));
    }

  // 2004: the temperature of each row and level, the same for every month and column.
  constexpr int LEVELS = 8, ROWS = 73, COLS = 144, MONTHS = 12;
  constexpr float NCEP_P[LEVELS] = {925, 850, 700, 500, 300, 250, 200, 100};
  std::vector<float> row_level(static_cast<size_t>(ROWS) * LEVELS);
  for (int r = 0; r < ROWS; ++r) {
    // Rows poleward of 80 degrees take the value of the outermost band instead of extrapolating.
    const double phi = std::clamp(90.0 - 2.5 * r, -80.0, 80.0);
    // The cap at bands - 2 keeps b0 + 1 valid. At 80 N b0 is 15 and u is 1, which selects the last
    // band; at 45 N b0 is 12 (40 N) and u is 0.5.
    const size_t b0 = std::min<size_t>(static_cast<size_t>((phi + 80.0) / 10.0), bands - 2);
    const double u = (phi - lat[b0]) / 10.0;
    for (int l = 0; l < LEVELS; ++l) {
      // Support levels k and k + 1 around the level, linearly in ln p.
      const size_t k = static_cast<size_t>(std::upper_bound(p.begin(), p.end(), NCEP_P[l]) - p.begin()) - 1;
      const double v = std::log(NCEP_P[l] / p[k]) / std::log(p[k + 1] / p[k]);
      const auto at = [&](size_t bb) { return (1 - v) * band(bb, T0 + k) + v * band(bb, T0 + k + 1); };
      row_level[static_cast<size_t>(r) * LEVELS + l] = static_cast<float>((1 - u) * at(b0) + u * at(b0 + 1));
    }
  }
  ncep = l2in::make_ncep_clim({});
  // The last data set is the one filled, and its values must already have room for 12 x 8 x 73 x
  // 144 = 1009152 numbers. The column runs fastest, then row, level and month, whereas row_level
  // is stored with the level fastest.
  l2in::sd_data_set& t = ncep.data_sets.back();
  size_t i = 0;
  for (int m = 0; m < MONTHS; ++m)
    for (int l = 0; l < LEVELS; ++l)
      for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) t.values[i++] = row_level[static_cast<size_t>(r) * LEVELS + l];
  return true;
}

bool kit_sensing_table(const std::string& kit_dir, l2final::sensing_file& out, std::string* error) {
  std::vector<std::vector<double>> rows;
  // A row holds two leading columns, the pressures and one trailing column. The first and the last
  // are read only to check the width.
  if (!table_rows(kit_dir + "/sensing_pressure.txt", 2 + SENSING_COLUMNS + 1, rows, error)) return false;
  out = {};
  out.rt_file = "radiative transfer: the fast model of the level-2 data kit (trcoef_2001.bin)";
  out.noise_file = "noise: the channel properties of the level-2 data kit (chanprop_2014.txt)";
  for (int c = 1; c <= SENSING_COLUMNS; ++c)
    out.column_values.push_back(l2coef::decimal_fixed(sensing_column_angle(c), 2));
  for (const std::vector<double>& r : rows) {
    l2final::sensing_line l;
    l.freq = static_cast<float>(r[1]);
    for (int c = 0; c < SENSING_COLUMNS; ++c) l.pressure.push_back(static_cast<float>(r[2 + c]));
    out.lines.push_back(l);
  }
  out.nlines = static_cast<int32_t>(out.lines.size());
  out.ncol = SENSING_COLUMNS;
  return true;
}

bool kit_model_errors(const std::string& kit_dir, kit_channel_errors& out, std::string* error) {
  std::vector<std::vector<double>> rows, mw_rows;
  if (!table_rows(kit_dir + "/model_error.txt", 4, rows, error)) return false;
  // mw_channels.txt: channel, frequency, type letter, ..., fast - physical mean, RMS, largest.
  constexpr size_t MW_COLUMNS = 12, MW_FREQ = 1, MW_RMS = 10;
  // This table has a column of letters, so words are allowed; they become 0 and keep the column
  // numbers in place.
  if (!table_rows(kit_dir + "/mw_channels.txt", MW_COLUMNS, mw_rows, error, true)) return false;
  // The microwave table must list the full channel set, while the infrared table may have any
  // number of rows.
  if (mw_rows.size() != MW_KIT_CHANNELS) {
    if (error) *error = kit_dir + "/mw_channels.txt: " + std::to_string(mw_rows.size()) + " channels, not 20";
    return false;
  }
  out = {};
  for (const std::vector<double>& r : rows) {
    out.ir_wavenumbers.push_back(static_cast<float>(r[1]));
    out.ir_errors.push_back(static_cast<float>(r[2]));
  }
  for (const std::vector<double>& r : mw_rows) {
    out.mw_frequencies.push_back(static_cast<float>(r[MW_FREQ]));
    out.mw_errors.push_back(static_cast<float>(r[MW_RMS]));
  }
  return true;
}

// Pairs the simulated clear radiances with the truth records they were made from, and describes
// each kept field by the predictors of a clear_sky_state. Array row i belongs to truth record
// first + i, and that offset has to be right for the pairs to match.
bool kit_clear_sky_source(const std::string& sim_dir, l2in::clear_sky_source& out, std::string* error) {
  std::vector<level2_data> recs;
  if (!read_profile_file(LID_TRUTH, recs, error)) return false;
  std::vector<size_t> shape, s1, s2, s3, s4;
  std::vector<float> clear, wn, nedn, amsu, nedt;
  if (!read_npy_f4(sim_dir + "/clear.npy", shape, clear, error) || !read_npy_f4(sim_dir + "/freq.npy", s1, wn, error) ||
      !read_npy_f4(sim_dir + "/nedn.npy", s2, nedn, error) ||
      !read_npy_f4(sim_dir + "/amsu_clean.npy", s3, amsu, error) ||
      !read_npy_f4(sim_dir + "/nedt_mw.npy", s4, nedt, error))
    return false;
  const size_t nc = wn.size(), na = MW_AMSU_CHANNELS;
  // The microwave noise may cover more channels than the simulated brightness temperatures; only
  // its first na values are used.
  if (shape.size() != 2 || shape[1] != nc || nedn.size() != nc || shape[0] > recs.size() || s3.size() != 2 ||
      s3[0] != shape[0] || s3[1] != na || nedt.size() < na) {
    if (error)
      *error = sim_dir + ": its arrays do not match each other or the truth's " + std::to_string(recs.size()) +
               " fields of regard";
    return false;
  }
  // l2sim simulates the fields of regard from --first on; sim.txt says which.
  size_t first = 0;
  {
    // Without a readable sim.txt, first stays 0. Lines whose second word is not a number are
    // passed over, and the last matching line counts.
    std::ifstream f(sim_dir + "/sim.txt");
    for (std::string line; std::getline(f, line);) {
      std::istringstream in(line);
      std::string key;
      size_t v = 0;
      if (in >> key >> v && key == "first") first = v;
    }
  }
  // The earlier size test ignored the offset, so the end of the range is tested again before recs
  // is indexed.
  if (first + shape[0] > recs.size()) {
    if (error) *error = sim_dir + ": fields beyond the truth";
    return false;
  }
  const support_grid& g = support();
  std::vector<l2in::clear_sky_state> states;
  l2in::radiance_table table;
  for (size_t i = 0; i < shape[0]; ++i) {
    // Fill (refused by the forward model): left out.
    const float *row = &clear[i * nc], *tb = &amsu[i * na];
    // Written as !(v > 0) so that NaN is rejected along with zero and the negative fill. One such
    // channel, infrared or microwave, drops the whole field.
    if (std::any_of(row, row + nc, [](float v) { return !(v > 0.0f); }) ||
        std::any_of(tb, tb + na, [](float v) { return !(v > 0.0f); }))
      continue;
    const level2_data& r = recs[first + i];
    const int32_t n = LAYERS;
    const float pmin = 200.0f, pmax = 1100.0f;
    const int32_t nsurf = lsurface(n, g.p.data(), r.PSurfStd, pmin, pmax);
    double water = 0;
    // Molecules times grams per molecule, summed from the top down to the surface layer. The last
    // layer is counted whole, with no share taken for the surface pressure.
    for (int32_t k = 0; k < nsurf && k < LAYERS; ++k) water += r.H2OCDSup[k] * WATER_G;
    l2in::clear_sky_state s;
    s.ts = r.TSurfStd;
    s.water = water;
    // Skin temperature minus the air temperature at 500 hPa.
    s.contrast = r.TSurfStd - l2final::at_pressure(g.p, column(r.TAirSup), 500.0);
    s.satzen_deg = r.satzen;
    s.scan_deg = scan_angle_of(r.satzen, r.sat_height);
    s.solz_deg = r.solzen;
    // A field with 1 % land already counts as land, so coastal fields fall on the land side.
    s.land = r.landFrac >= 0.01f;
    // Taken before the row is appended, so it is the position that row will get. It differs from i
    // once a field is left out: with fields 0 and 2 kept, their indices are 0 and 1.
    s.index = static_cast<int32_t>(table.radiance.size());
    states.push_back(s);
    table.radiance.emplace_back(row, row + nc);
    table.amsu.emplace_back(tb, tb + na);
  }
  // The moves come after the loop because wn and nedn are given away here; nc was saved earlier
  // for that reason.
  table.wn = std::move(wn);
  table.nedn = std::move(nedn);
  table.amsu_nedt.assign(nedt.begin(), nedt.begin() + na);
  out = l2in::table_source(std::move(states), std::move(table));
  return true;
}

}   // namespace l2kit
