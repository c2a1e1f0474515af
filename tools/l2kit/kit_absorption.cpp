// The absorption model (formulas in kit_absorption.h).
#include "kit_absorption.h"

#include <cmath>

namespace l2kit {

namespace {

// Turns a wavenumber and a layer's state into optical depths, one absorber at a time.
// ir_spectrum_at evaluates what depends on wavenumber alone, so its record can be reused for every
// layer and path; depth then scales those values by column amount, secant, pressure and
// temperature. Both public depth functions end in depth and differ only in how many absorbers they
// ask for. No state is kept between calls.
constexpr double PI = 3.14159265358979323846;
constexpr double CO2_NU2 = 667.4, CO2_NU3 = 2349.1;
constexpr double MALKMUS_B0 = 0.08;
constexpr double FOREIGN_SHARE = 0.005;

double band(double nu, double c, double wl, double wh) {
  // The width is picked by side, so the two wings can fall off at different rates; at the centre x
  // is 0 and the result is 1 whichever width is used.
  const double x = (nu - c) / (nu < c ? wl : wh);
  return std::exp(1.0 - std::sqrt(1.0 + x * x));
}
double gauss(double nu, double c, double w) {
  const double x = (nu - c) / w;
  return std::exp(-x * x);
}

}  // namespace

const char* ir_absorber_name(int a) {
  static const char* const names[IR_ABSORBERS] = {"co2", "n2", "h2o_lines", "h2o_cont", "o3", "ch4", "co"};
  return a >= 0 && a < IR_ABSORBERS ? names[a] : "?";
}

ir_spectrum ir_spectrum_at(double nu) {
  ir_spectrum s;
  s.nu = nu;
  s.k_co2 = 3e-19 * band(nu, CO2_NU2, 5, 7) + 3e-18 * gauss(nu, CO2_NU2, 1.2) + 4e-23 * band(nu, 720.8, 15, 15) +
            6e-18 * band(nu, CO2_NU3, 11.5, 5.3);
  // Distance to the nearer CO2 centre. The exponent is 0.5 at a centre and rises towards 2 in the
  // wings: 25 cm-1 away it is 0.5 + 1.5 (1 - 1/e), about 1.45.
  const double d = std::fmin(std::fabs(nu - CO2_NU2), std::fabs(nu - CO2_NU3));
  s.n_co2 = 0.5 + 1.5 * (1.0 - std::exp(-d / 25.0));
  s.k_n2 = 1.2e-26 * gauss(nu, 2330, 70);
  s.s_h2o = 1.5e-21 * std::exp(-(nu - 500.0) / 48.0) + 1e-19 * band(nu, 1595, 35, 35) +
            5e-25 * std::exp((nu - 2665.0) / 50.0);
  s.c_self = 4e-22 * std::exp(-(nu - 750.0) / 220.0) + 1.5e-23 * band(nu, 1595, 120, 120) + 2e-25 * gauss(nu, 2550, 250);
  s.k_o3 = 1e-18 * band(nu, 1042, 14, 9);
  s.k_ch4 = 1.2e-19 * band(nu, 1306, 16, 20);
  s.k_co = 4e-19 * (gauss(nu, 2119, 9) + gauss(nu, 2168, 8));
  return s;
}

namespace {

double depth(const ir_spectrum& s, int a, const layer_state& l, double sec, double lp, double lt) {
  const double dry = l.air - l.h2o;
  switch (a) {
    case IR_CO2:
      return sec * l.co2_ppmv * 1e-6 * dry * s.k_co2 * std::exp(0.5 * lp + s.n_co2 * lt);
    case IR_N2:
      return sec * N2_FRACTION * dry * s.k_n2 * std::exp(lp - 1.5 * lt);
    case IR_H2O_LINES: {
      const double x = sec * l.h2o * s.s_h2o * std::exp(-lt);
      const double b = MALKMUS_B0 * std::exp(lp - 0.5 * lt);
      // (pi b / 2) (sqrt(1 + y) - 1) with y = 4 x / (pi b), written without the cancellation.
      const double y = 4.0 * x / (PI * b);
      // Small x gives nearly x, large x grows as its square root. With x = 2 and pi b = 1, y is 8
      // and the depth 4 / (3 + 1) = 1.
      return 2.0 * x / (std::sqrt(1.0 + y) + 1.0);
    }
    case IR_H2O_CONT: {
      const double v = l.air > 0 ? l.h2o / l.air : 0.0;
      return sec * l.h2o * std::exp(lp) * s.c_self * (v * std::exp(-4.5 * lt) + FOREIGN_SHARE * (1.0 - v) * std::exp(-lt));
    }
    case IR_O3:
      return sec * l.o3 * s.k_o3 * std::exp(0.3 * lp + 0.5 * lt);
    case IR_CH4:
      return sec * l.ch4 * s.k_ch4 * std::exp(0.5 * lp + 0.5 * lt);
    case IR_CO:
      return sec * l.co * s.k_co * std::exp(0.5 * lp + 0.5 * lt);
    default:
      return 0.0;
  }
}

}  // namespace

double ir_layer_depth(const ir_spectrum& s, int a, const layer_state& l, double sec) {
  return depth(s, a, l, sec, std::log(l.p / ABS_P0), std::log(l.t / ABS_T0));
}

std::array<double, IR_ABSORBERS> ir_layer_depths(const ir_spectrum& s, const layer_state& l, double sec) {
  // Logarithms are taken once for all absorbers; p and t must be positive.
  const double lp = std::log(l.p / ABS_P0), lt = std::log(l.t / ABS_T0);
  std::array<double, IR_ABSORBERS> d{};
  for (int a = 0; a < IR_ABSORBERS; ++a) d[a] = depth(s, a, l, sec, lp, lt);
  return d;
}

}  // namespace l2kit
