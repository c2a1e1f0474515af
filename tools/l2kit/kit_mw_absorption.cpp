// The microwave absorption model (formulas in kit_mw_absorption.h).
#include "kit_mw_absorption.h"

#include <cmath>

namespace l2kit {

namespace {

// Computes microwave optical depths of an atmospheric layer, one absorber at a time. A channel's
// table entry supplies its passband frequencies; mw_spectrum_at gathers the terms that depend on
// frequency alone, and the layer functions combine them with pressure, temperature and absorber
// amounts. One spectrum can thus serve many layers. Apart from constant tables there is no state,
// so calls may come in any order.
constexpr double PI = 3.14159265358979323846;
constexpr double O2_LINE_STRENGTH = 5.85e-25;   // cm2 GHz per dry-air molecule
constexpr double O2_WIDTH = 1.0;                // GHz at p0, T0
constexpr double O2_LINES[2] = {MW_LO - 0.3222, MW_LO + 0.3222};
constexpr double DRY_CONTINUUM = 1.93e-27;
// Indexed together with LINE_E and MW_WATER_LINE: the same position must mean the same line in all
// three.
constexpr double LINE_S0[MW_WATER_LINES] = {1.2e-23, 4.0e-21};
constexpr double LINE_E[MW_WATER_LINES] = {644.0, 136.0};
constexpr double WIDTH_DRY = 0.0028, WIDTH_SELF = 0.0135;   // GHz/hPa
constexpr double CONT_FOREIGN = 1.1e-27, CONT_SELF = 3.85e-26;
constexpr double LIQUID_FLOOR = 233.0;

// Rows must stay in channel order, because mw_channel looks them up by position and not by their
// first field. The third field counts the frequencies in the braces: row 11 has 4, lying 0.048 GHz
// either side of both O2_LINES centres.
const mw_channel_def CHANNELS[MW_KIT_CHANNELS] = {
    {1, 23.8f, 1, {23.8}, false, 22.235, 1000, true},
    {2, 31.4f, 1, {31.4}, false, 22.235, 1000, true},
    {3, 50.3f, 1, {50.3}, true, 0, 1000, true},
    {4, 52.8f, 1, {52.8}, true, 0, 850, false},
    {5, 53.596f, 1, {53.596}, true, 0, 650, false},
    {6, 54.4f, 1, {54.4}, true, 0, 430, false},
    {7, 54.94f, 1, {54.94}, true, 0, 260, false},
    {8, 55.5f, 1, {55.5}, true, 0, 180, false},
    {9, 57.29f, 1, {MW_LO}, true, 0, 90, false},
    {10, 57.29f, 2, {MW_LO - 0.217, MW_LO + 0.217}, true, 0, 50, false},
    {11, 57.29f, 4, {MW_LO - 0.3222 - 0.048, MW_LO - 0.3222 + 0.048, MW_LO + 0.3222 - 0.048, MW_LO + 0.3222 + 0.048},
     true, 0, 25, false},
    {12, 57.29f, 4, {MW_LO - 0.3222 - 0.022, MW_LO - 0.3222 + 0.022, MW_LO + 0.3222 - 0.022, MW_LO + 0.3222 + 0.022},
     true, 0, 12, false},
    {13, 57.29f, 4, {MW_LO - 0.3222 - 0.010, MW_LO - 0.3222 + 0.010, MW_LO + 0.3222 - 0.010, MW_LO + 0.3222 + 0.010},
     true, 0, 6, false},
    {14, 57.29f, 4, {MW_LO - 0.3222 - 0.0045, MW_LO - 0.3222 + 0.0045, MW_LO + 0.3222 - 0.0045, MW_LO + 0.3222 + 0.0045},
     true, 0, 3, false},
    {15, 89.0f, 1, {89.0}, false, 0, 1000, true},
    {16, 89.0f, 1, {89.0}, false, 0, 1000, true},
    {17, 150.0f, 2, {149.1, 150.9}, false, 183.31, 1000, true},
    {18, 183.31f, 2, {182.31, 184.31}, false, 183.31, 450, false},
    {19, 183.31f, 2, {180.31, 186.31}, false, 183.31, 600, false},
    {20, 183.31f, 2, {176.31, 190.31}, false, 183.31, 800, false},
};

}  // namespace

// The names must follow the numbering of the absorber ids that mw_layer_depth switches on.
const char* mw_absorber_name(int a) {
  static const char* const names[MW_ABSORBERS] = {"o2", "n2", "h2o_lines", "h2o_cont", "liquid"};
  return a >= 0 && a < MW_ABSORBERS ? names[a] : "?";
}

// A number out of range, such as 0, yields channel 1, so the reference is valid for any argument.
const mw_channel_def& mw_channel(int chan) { return CHANNELS[(chan >= 1 && chan <= MW_KIT_CHANNELS ? chan : 1) - 1]; }

double mw_band_strength(double f) {
  const double d = std::fabs(f - MW_O2_CENTRE);
  const mw_band_node* n = MW_O2_BAND;
  // Beyond the outermost node the strength falls with the cube of distance: twice as far gives one
  // eighth.
  if (d >= n[0].d) return n[0].kb * std::pow(n[0].d / d, 3);
  if (d <= n[MW_BAND_NODES - 1].d) return n[MW_BAND_NODES - 1].kb;
  int i = 1;
  while (n[i].d > d) ++i;   // nodes by decreasing distance: n[i].d <= d < n[i - 1].d
  // w runs from 0 at node i - 1 to 1 at node i, and the logarithms are interpolated, so kb must be
  // positive. Halfway between strengths 1 and 100 the result is 10.
  const double w = (n[i - 1].d - d) / (n[i - 1].d - n[i].d);
  return std::exp((1.0 - w) * std::log(n[i - 1].kb) + w * std::log(n[i].kb));
}

mw_spectrum mw_spectrum_at(double f) {
  mw_spectrum s;
  s.f = f;
  s.kb = mw_band_strength(f);
  // Scaled to 100 GHz, where the continuum constants apply unchanged; at 150 GHz the factor is
  // 2.25.
  const double f2 = (f / 100.0) * (f / 100.0);
  s.kn = DRY_CONTINUUM * f2;
  s.cf = CONT_FOREIGN * f2;
  s.cs = CONT_SELF * f2;
  s.liquid = 1.2 * std::pow(f / 31.4, 1.8);
  return s;
}

double mw_o2_width(double p, double t) { return O2_WIDTH * (p / ABS_P0) * std::pow(ABS_T0 / t, 0.8); }

// Takes partial pressures in hPa, unlike mw_o2_width, which takes total pressure. At ABS_T0, pd =
// 1000 and e = 10 give 2.8 + 0.135 = 2.935 GHz.
double mw_water_width(double pd, double e, double t) {
  return (WIDTH_DRY * pd + WIDTH_SELF * e) * std::pow(ABS_T0 / t, 0.75);
}

double mw_water_strength(int j, double t) {
  return LINE_S0[j] * std::pow(ABS_T0 / t, 2.5) * std::exp(LINE_E[j] * (1.0 / ABS_T0 - 1.0 / t));
}

double mw_liquid_absorption(const mw_spectrum& s, double t) {
  // The factor is 1 at 283 K and grows with cooling, to 1.65 at 263 K and 3.49 at 233 K, then
  // drops straight to 0 below that.
  return t >= LIQUID_FLOOR ? s.liquid * std::exp(0.025 * (283.0 - t)) : 0.0;
}

double mw_layer_depth(const mw_spectrum& s, int a, const layer_state& l, double liquid, double sec) {
  const double th = ABS_T0 / l.t;
  const double dry = l.air - l.h2o;
  // Vapour pressure from the molecule ratio: at 1000 hPa with 1 % water, e = 10 and pd = 990. The
  // test avoids dividing by an empty air column.
  const double e = l.air > 0 ? l.p * l.h2o / l.air : 0.0;
  const double pd = l.p - e;
  switch (a) {
    case MW_O2: {
      const double g = mw_o2_width(l.p, l.t);
      double lines = 0;
      // Lorentz shapes; the 1 / PI follows below. At ABS_T0 and a hundredth of ABS_P0, g is 0.01
      // GHz: a line gives 100 at its centre and 50 at the 0.010 GHz offset of channel 13.
      for (double fj : O2_LINES) lines += g / ((s.f - fj) * (s.f - fj) + g * g);
      return sec * dry * th * th * (s.kb * (l.p / ABS_P0) + O2_LINE_STRENGTH / PI * lines);
    }
    case MW_N2:
      return sec * dry * s.kn * (l.p / ABS_P0) * th * th;
    case MW_H2O_LINES: {
      const double w = mw_water_width(pd, e, l.t);
      double sum = 0;
      for (int j = 0; j < MW_WATER_LINES; ++j) {
        const double fj = MW_WATER_LINE[j], df = s.f - fj, r = s.f / fj;
        sum += mw_water_strength(j, l.t) / PI * r * r * w / (df * df + w * w);
      }
      return sec * l.h2o * sum;
    }
    case MW_H2O_CONT:
      // The self term rises much faster with cooling than the foreign one (power 7.5 against 3).
      return sec * l.h2o * (s.cf * pd * th * th * th + s.cs * e * std::pow(th, 7.5));
    case MW_LIQUID:
      return sec * liquid * mw_liquid_absorption(s, l.t);
    default:
      return 0.0;
  }
}

// Results are indexed by absorber id; their sum is the layer's total depth along the path with
// secant sec.
std::array<double, MW_ABSORBERS> mw_layer_depths(const mw_spectrum& s, const layer_state& l, double liquid, double sec) {
  std::array<double, MW_ABSORBERS> d{};
  for (int a = 0; a < MW_ABSORBERS; ++a) d[a] = mw_layer_depth(s, a, l, liquid, sec);
  return d;
}

}  // namespace l2kit
