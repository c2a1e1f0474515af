// The trainer of the microwave coefficient files (kit_mw_train.h).
#include "kit_mw_train.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "kit_grid.h"
#include "kit_linalg.h"
#include "kit_mw_absorption.h"
#include "kit_mw_model.h"
#include "kit_truth.h"
#include "l2_vlint.h"
#include "l2coef_model.h"
#include "mw_transmittance.h"
#include "vesk_rta_common.h"

namespace l2kit {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double RIDGE = 1e-6;
constexpr double STANDARD_GRAVITY = 9.80665;
constexpr int TABLE_ROWS = 25;          // rows 1..25 of the temperature table
constexpr double TABLE_T0 = 173.0, TABLE_STEP = 6.0;
constexpr int LINE_ROW = 26;
constexpr int PATH_FACTOR_COLUMN = 5;
constexpr double LIQUID_FLOOR = 233.0;
constexpr double LOW_PRESSURE = 1.0;    // hPa: the dry term's linear regime
constexpr int POLY = 4;                 // cubic in s
constexpr double D_LOW = 0.8, D_HIGH = 1.2;
constexpr int GOLDEN_STEPS = 40;
constexpr float TINY_C1 = 1e-30f;       // keeps c(1, 26) of an oxygen-type channel nonzero
constexpr double LIMIT_MARGIN = 10.0;   // K beyond the training states' layer temperatures
constexpr int LIMIT_MIN_COLUMN = 6, LIMIT_MAX_COLUMN = 7;

float e11(double v) { return l2coef::decimal_sig(v, 4); }

// The coefficient levels of the files.
struct coefficient_levels {
  float pbot[MW_LEVELS], pc[MW_LEVELS], tref[MW_LEVELS];
  std::vector<std::array<float, 7>> rows;
};

const coefficient_levels& levels() {
  static const coefficient_levels c = [] {
    coefficient_levels l;
    const float* p = mw_grid();
    auto ref = std::make_unique<level2_data>();
    reference_truth(*ref);
    for (int k = 1; k <= MW_LEVELS; ++k) {
      const double top = k == 1 ? 0.0 : p[k - 2], bot = p[k - 1];
      const double pc = 0.5 * (top + bot);
      l.pbot[k - 1] = l2coef::decimal_fixed(bot, 3);
      l.pc[k - 1] = l2coef::decimal_fixed(pc, 3);
      l.tref[k - 1] = l2coef::decimal_fixed(reference_temperature(pc, 45.0), 3);
      const double air = air_column(bot - top, STANDARD_GRAVITY);
      const double w = ref->H2OCDSup[k - 1];
      // Columns 6 and 7 (the temperature limits) follow from the training states.
      l.rows.push_back({l.tref[k - 1], l.pc[k - 1], l2coef::decimal_sig(air, 6), l2coef::decimal_sig(w, 6),
                        l.pbot[k - 1], 0.0f, 0.0f});
    }
    return l;
  }();
  return c;
}

// Vapour absorption per g/cm2 of a layer at temperature t, per hPa of dry pressure (a5) and
// of vapour pressure (a6): the continuum and the far wings of the lines other than `own`.
void vapour_terms(const mw_channel_def& d, double t, double own, double& a5, double& a6) {
  const double th = ABS_T0 / t;
  const double wd = mw_water_width(1.0, 0.0, t), ws = mw_water_width(0.0, 1.0, t);
  a5 = a6 = 0;
  for (int i = 0; i < d.points; ++i) {
    const mw_spectrum s = mw_spectrum_at(d.f[i]);
    double f5 = s.cf * th * th * th, f6 = s.cs * std::pow(th, 7.5);
    for (int j = 0; j < MW_WATER_LINES; ++j) {
      const double fj = MW_WATER_LINE[j];
      if (fj == own) continue;
      const double r = d.f[i] / fj, df = d.f[i] - fj;
      const double wing = mw_water_strength(j, t) / PI * r * r / (df * df);
      f5 += wing * wd;
      f6 += wing * ws;
    }
    a5 += f5;
    a6 += f6;
  }
  a5 /= d.points * MW_H2O_MOLECULE_MASS;
  a6 /= d.points * MW_H2O_MOLECULE_MASS;
}

double liquid_term(const mw_channel_def& d, double t) {
  if (t < LIQUID_FLOOR) return 0.0;
  double a = 0;
  for (int i = 0; i < d.points; ++i) a += mw_liquid_absorption(mw_spectrum_at(d.f[i]), t);
  return a / d.points;
}

// Dry depth per hPa of dry thickness and per hPa of mean pressure at temperature t.
double dry_term(const mw_channel_def& d, double t) {
  layer_state l;
  l.p = LOW_PRESSURE;
  l.t = t;
  l.air = air_column(1.0, STANDARD_GRAVITY);
  double a = 0;
  for (int i = 0; i < d.points; ++i) {
    const mw_spectrum s = mw_spectrum_at(d.f[i]);
    a += mw_layer_depth(s, MW_O2, l, 0.0, 1.0) + mw_layer_depth(s, MW_N2, l, 0.0, 1.0);
  }
  return a / d.points / LOW_PRESSURE;
}

double row_temperature(int r) { return TABLE_T0 + TABLE_STEP * r; }

// One training sample of an oxygen-type channel at one coefficient layer.
struct sample {
  float s;          // Tref / Tc - 1
  float sec;
  double depth;     // slant layer depth of the channel
  double weight;
};

// Samples of one channel: [level][sample].
using level_samples = std::vector<std::vector<sample>>;

level_samples oxygen_samples(const mw_channel_def& d, const std::vector<level2_data>& states,
                             const std::vector<float>& secants) {
  const coefficient_levels& cl = levels();
  const float* p = mw_grid();
  level_samples out(MW_LEVELS);
  static mw_column col;
  std::vector<std::array<double, MW_LEVELS>> dv(d.points);
  std::vector<mw_spectrum> spec;
  for (int i = 0; i < d.points; ++i) spec.push_back(mw_spectrum_at(d.f[i]));
  for (const level2_data& st : states) {
    mw_layers(st, MW_LEVELS, true, col);
    float tc[MW_LEVELS];
    const int32_t n = MW_LEVELS, nc = MW_LEVELS;
    vlint(p, st.TAirSup, n, cl.pc, tc, nc);
    for (int i = 0; i < d.points; ++i)
      for (int L = 1; L <= MW_LEVELS; ++L)
        dv[i][L - 1] = mw_layer_depth(spec[i], MW_O2, col.layer[L - 1], 0.0, 1.0) +
                       mw_layer_depth(spec[i], MW_N2, col.layer[L - 1], 0.0, 1.0);
    for (float sec : secants) {
      double above = 0;                      // effective slant depth to the top of the layer
      std::vector<double> cum(d.points, 0.0);
      for (int L = 1; L <= MW_LEVELS; ++L) {
        double lo = 1e300;
        for (int i = 0; i < d.points; ++i) {
          cum[i] += sec * dv[i][L - 1];
          lo = std::min(lo, cum[i]);
        }
        double m = 0;
        for (int i = 0; i < d.points; ++i) m += std::exp(-(cum[i] - lo));
        const double below = lo - std::log(m / d.points);
        const double t = std::exp(-above);
        sample x;
        x.s = cl.tref[L - 1] / tc[L - 1] - 1.0f;
        x.sec = sec;
        x.depth = below - above;
        x.weight = (t + 0.01) * (t + 0.01);
        out[L - 1].push_back(x);
        above = below;
      }
    }
  }
  return out;
}

// The cubic of one level for the path factor d; returns the weighted squared residual.
double fit_level(const std::vector<sample>& v, double d, double* c, double* wsum) {
  std::vector<double> A(POLY * POLY, 0.0), b(POLY, 0.0);
  for (const sample& x : v) {
    const double se = 1.0 + (x.sec - 1.0) * d;
    const double w = x.weight * se * se, y = x.depth / se;
    double f[POLY] = {1.0, x.s, static_cast<double>(x.s) * x.s, static_cast<double>(x.s) * x.s * x.s};
    for (int i = 0; i < POLY; ++i) {
      b[i] += w * y * f[i];
      for (int j = 0; j < POLY; ++j) A[i * POLY + j] += w * f[i] * f[j];
    }
  }
  std::vector<double> sol;
  ridge_solve(A, b, POLY, RIDGE, sol);
  double r = 0, ws = 0;
  for (const sample& x : v) {
    const double se = 1.0 + (x.sec - 1.0) * d;
    const double vv = sol[0] + x.s * (sol[1] + x.s * (sol[2] + x.s * sol[3]));
    const double e = x.depth - se * vv;
    r += x.weight * e * e;
    ws += x.weight;
  }
  for (int i = 0; i < POLY; ++i) c[i] = sol[i];
  if (wsum) *wsum = ws;
  return r;
}

double fit_all(const level_samples& s, double d, std::vector<std::array<double, POLY>>* coef, double* wsum) {
  double r = 0, w = 0;
  for (int l = 0; l < MW_LEVELS; ++l) {
    double c[POLY], ws = 0;
    r += fit_level(s[l], d, c, &ws);
    w += ws;
    if (coef) std::copy(c, c + POLY, (*coef)[l].begin());
  }
  if (wsum) *wsum = w;
  return r;
}

// The 100 x 7 block of an oxygen-type channel.
std::vector<std::vector<float>> oxygen_block(const mw_channel_def& d, const std::vector<level2_data>& states,
                                             const std::vector<float>& secants, mw_fit_info& info) {
  const level_samples s = oxygen_samples(d, states, secants);
  // Golden section for the path factor.
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  double a = D_LOW, b = D_HIGH;
  double x1 = b - g * (b - a), x2 = a + g * (b - a);
  double f1 = fit_all(s, x1, nullptr, nullptr), f2 = fit_all(s, x2, nullptr, nullptr);
  for (int k = 0; k < GOLDEN_STEPS; ++k) {
    if (f1 <= f2) {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - g * (b - a);
      f1 = fit_all(s, x1, nullptr, nullptr);
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + g * (b - a);
      f2 = fit_all(s, x2, nullptr, nullptr);
    }
  }
  const float dpath = l2coef::decimal_sig(0.5 * (a + b), 4);
  std::vector<std::array<double, POLY>> c(MW_LEVELS);
  double wsum = 0;
  const double r = fit_all(s, dpath, &c, &wsum);
  info.path_factor = dpath;
  info.depth_rms = wsum > 0 ? std::sqrt(r / wsum) : 0.0;

  std::vector<std::vector<float>> rows(MW_LEVELS, std::vector<float>(MW_COEFS, 0.0f));
  for (int l = 0; l < MW_LEVELS; ++l)
    for (int j = 0; j < POLY; ++j) rows[l][j] = e11(c[l][j]);
  if (rows[LINE_ROW - 1][0] == 0.0f) rows[LINE_ROW - 1][0] = TINY_C1;
  for (int r0 = 1; r0 <= TABLE_ROWS; ++r0) {
    const double t = row_temperature(r0);
    double a5, a6;
    vapour_terms(d, t, 0.0, a5, a6);
    rows[r0 - 1][4] = e11(a5);
    rows[r0 - 1][5] = e11(a6);
    rows[r0 - 1][6] = e11(liquid_term(d, t));
  }
  rows[LINE_ROW - 1][PATH_FACTOR_COLUMN - 1] = dpath;
  return rows;
}

// The dry term a1 of a water-type channel on the table rows: least squares of opac's dry
// depth a1(Tav) dpd pav (the table interpolated as opac does, its mean pressure, vapour
// pressure and dry thickness of each layer) to the physical dry depth of the layers of the
// states (whole columns), held towards the low-pressure values of the model (weight 1e-6 of
// the data's) where the states leave a row without samples.
std::vector<double> dry_rows(const mw_channel_def& d, const std::vector<level2_data>& states) {
  const int nr = TABLE_ROWS;
  std::vector<double> prior(nr);
  for (int r = 1; r <= nr; ++r) prior[r - 1] = dry_term(d, row_temperature(r));
  std::vector<double> A(static_cast<size_t>(nr) * nr, 0.0), b(nr, 0.0);
  const float* p = mw_grid();
  static mw_column col;
  std::vector<mw_spectrum> spec;
  for (int i = 0; i < d.points; ++i) spec.push_back(mw_spectrum_at(d.f[i]));
  for (const level2_data& st : states) {
    mw_layers(st, MW_LEVELS, true, col);
    double pdry_above = 0;
    for (int L = 1; L <= MW_LEVELS; ++L) {
      const double tav = L == 1 ? st.TAirSup[0] : 0.5 * (st.TAirSup[L - 1] + st.TAirSup[L - 2]);
      const double pav = L == 1 ? p[0] / 1.45 : 0.5 * (p[L - 1] + p[L - 2]);
      const double dp = L == 1 ? p[0] : p[L - 1] - p[L - 2];
      const double e = L == 1 ? 0.0 : 1.573 * pav * st.H2OCDSup[L - 1] * MW_H2O_MOLECULE_MASS / dp;
      const double pdry = p[L - 1] - e, dpd = pdry - pdry_above;
      pdry_above = pdry;
      const double x = (tav - TABLE_T0) / TABLE_STEP;
      const int i = static_cast<int>(std::clamp(std::trunc(x), 1.0, 24.0));
      const double q = x - i;
      double target = 0;
      for (int k = 0; k < d.points; ++k)
        target += mw_layer_depth(spec[k], MW_O2, col.layer[L - 1], 0.0, 1.0) +
                  mw_layer_depth(spec[k], MW_N2, col.layer[L - 1], 0.0, 1.0);
      target /= d.points;
      const double h[2] = {(1.0 - q) * dpd * pav, q * dpd * pav};
      const int r[2] = {i - 1, i};
      for (int u = 0; u < 2; ++u) {
        b[r[u]] += h[u] * target;
        for (int v = 0; v < 2; ++v) A[static_cast<size_t>(r[u]) * nr + r[v]] += h[u] * h[v];
      }
    }
  }
  double diag = 0;
  for (int r = 0; r < nr; ++r) diag = std::max(diag, A[static_cast<size_t>(r) * nr + r]);
  const double lambda = 1e-6 * diag;
  for (int r = 0; r < nr; ++r) {
    A[static_cast<size_t>(r) * nr + r] += lambda;
    b[r] += lambda * prior[r];
  }
  std::vector<double> c;
  if (!ridge_solve(A, b, nr, 0.0, c)) return prior;
  return c;
}

// The 100 x 7 block of a water-type channel.
std::vector<std::vector<float>> water_block(const mw_channel_def& d, const std::vector<level2_data>& states) {
  const std::vector<double> a1 = dry_rows(d, states);
  std::vector<std::vector<float>> rows(MW_LEVELS, std::vector<float>(MW_COEFS, 0.0f));
  int own = -1;
  for (int j = 0; j < MW_WATER_LINES; ++j)
    if (MW_WATER_LINE[j] == d.line) own = j;
  for (int r0 = 1; r0 <= TABLE_ROWS; ++r0) {
    const double t = row_temperature(r0);
    double a5, a6;
    vapour_terms(d, t, d.line, a5, a6);
    std::vector<float>& row = rows[r0 - 1];
    row[0] = e11(a1[r0 - 1]);
    row[1] = own >= 0 ? e11(mw_water_strength(own, t)) : 0.0f;
    row[2] = e11(mw_water_width(1.0, 0.0, t));
    row[3] = e11(mw_water_width(0.0, 1.0, t));
    row[4] = e11(a5);
    row[5] = e11(a6);
    row[6] = e11(liquid_term(d, t));
  }
  if (own >= 0) {
    // The written centre, and the offsets of the points from it.
    const float f0 = e11(d.line);
    rows[LINE_ROW - 1][2] = f0;
    for (int i = 0; i < d.points; ++i) rows[LINE_ROW + i][2] = e11(d.f[i] - f0);
  }
  return rows;
}

l2coef::mw_trcoef file_head(bool amsu) {
  l2coef::mw_trcoef c;
  c.version = "V1.00";
  c.itype = amsu ? "AMSU" : "HSB";
  c.nchan = amsu ? MW_AMSU_CHANNELS : MW_HSB_CHANNELS;
  c.nlev = MW_LEVELS;
  c.ncof = MW_COEFS;
  c.description = {std::string("synthetic ") + (amsu ? "AMSU-A" : "HSB") +
                       " transmittance coefficients of the level-2 data kit",
                   "fits to the kit's microwave absorption model (tools/l2kit); no real instrument"};
  c.ndesc = static_cast<int32_t>(c.description.size());
  c.levels = levels().rows;
  return c;
}

// Columns 6 and 7 of the level lines: the lowest and highest plausible temperature of each
// coefficient layer, the extremes of the training states' layer temperatures (the first level
// for layer 1, the mean of the bounding levels below it) widened by LIMIT_MARGIN.
void temperature_limits(const std::vector<level2_data>& states, std::vector<std::array<float, 7>>& rows) {
  if (states.empty()) return;
  for (int k = 1; k <= MW_LEVELS; ++k) {
    double lo = 1e30, hi = -1e30;
    for (const level2_data& st : states) {
      const double t = k == 1 ? st.TAirSup[0] : 0.5 * (st.TAirSup[k - 2] + st.TAirSup[k - 1]);
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    rows[k - 1][LIMIT_MIN_COLUMN - 1] = l2coef::decimal_fixed(lo - LIMIT_MARGIN, 3);
    rows[k - 1][LIMIT_MAX_COLUMN - 1] = l2coef::decimal_fixed(hi + LIMIT_MARGIN, 3);
  }
}

}  // namespace

mw_training train_mw(const std::vector<level2_data>& states, const std::vector<float>& secants) {
  mw_training t;
  t.amsu = file_head(true);
  t.hsb = file_head(false);
  temperature_limits(states, t.amsu.levels);
  temperature_limits(states, t.hsb.levels);
  for (int chan = 1; chan <= MW_KIT_CHANNELS; ++chan) {
    const mw_channel_def& d = mw_channel(chan);
    mw_fit_info info;
    info.chan = chan;
    l2coef::mw_channel ch;
    ch.freq = l2coef::decimal_fixed(d.freq, 3);
    ch.number = chan <= MW_AMSU_CHANNELS ? chan : chan - MW_AMSU_CHANNELS;
    ch.nlev = MW_LEVELS;
    ch.ncof = MW_COEFS;
    ch.coef = d.oxygen ? oxygen_block(d, states, secants, info) : water_block(d, states);
    (chan <= MW_AMSU_CHANNELS ? t.amsu : t.hsb).channels.push_back(std::move(ch));
    t.info.push_back(info);
  }
  return t;
}

}  // namespace l2kit
