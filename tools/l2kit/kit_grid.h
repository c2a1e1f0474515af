// The vertical grid of the level-2 data kit and the air column of a layer.
//
// Grid: 101 model levels, top first, p(l) = 1100 hPa x (l / 101)^K with K = ln(1100 /
// 0.005) / ln(101), so that p(1) = 0.005 hPa and p(101) = 1100 hPa; layers are about 2.6 %
// of their pressure thick near the ground (29 hPa) and widen upward (37 % at 1 hPa). Layer
// L (1..100) lies between levels L and L + 1; the level-2 records hold the 100 layer
// bottoms, p(2..101), as their support levels. The layer pressure is the log-mean
// (p2 - p1) / ln(p2 / p1).
//
// Air column of a layer (molecules/cm2): N = dp x 100 / (m_air g) x 1e-4, with dp in hPa,
// m_air the mass of a molecule of air (28.9644 g/mol) and g = g(lat) x gref(L): the normal
// gravity of the latitude, g(lat) = 9.78050518 + 0.0518017 sin^2(lat), times the layer's
// altitude factor gref(L) = (R / (R + z(L)))^2 (R 6371.004 km, z(L) the layer's altitude in
// the reference atmosphere of the kit). These are the gravity terms of the fast model's
// gravity factor (the coefficient file's grav_ref is gref), so that the layer amount of a
// well-mixed gas scales with latitude and altitude as that factor does.
#pragma once
#include <cmath>

namespace l2kit {

inline constexpr int LEVELS = 101;
inline constexpr int LAYERS = 100;
inline constexpr double TOP_PRESSURE = 0.005;     // hPa
inline constexpr double BOTTOM_PRESSURE = 1100.0; // hPa

inline constexpr double AVOGADRO = 6.02214076e23;
inline constexpr double AIR_MOLAR_MASS = 28.9644e-3;   // kg/mol
inline constexpr double EARTH_RADIUS_KM = 6371.004;
inline constexpr double G0 = 9.80683613;               // the fast model's reference gravity

// Pressure of model level l (1..101), hPa.
inline double level_pressure(int l) {
  static const double k = std::log(BOTTOM_PRESSURE / TOP_PRESSURE) / std::log(static_cast<double>(LEVELS));
  if (l <= 1) return TOP_PRESSURE;
  if (l >= LEVELS) return BOTTOM_PRESSURE;
  return BOTTOM_PRESSURE * std::pow(static_cast<double>(l) / LEVELS, k);
}

// Log-mean pressure of layer L (1..100), hPa.
inline double layer_pressure(int L) {
  const double p1 = level_pressure(L), p2 = level_pressure(L + 1);
  return (p2 - p1) / std::log(p2 / p1);
}

// Normal gravity at latitude lat (degrees), m/s2: the formula of the fast model's gravity
// factor.
inline double normal_gravity(double lat) {
  const double s = std::sin(lat * 3.14159265358979323846 / 180.0);
  return 9.78050518 + 0.0518017 * s * s;
}

// Air column (molecules/cm2) of a layer dp hPa thick under gravity g (m/s2).
inline double air_column(double dp, double g) {
  const double m_air = AIR_MOLAR_MASS / AVOGADRO;
  return dp * 100.0 / (m_air * g) * 1e-4;
}

}  // namespace l2kit
