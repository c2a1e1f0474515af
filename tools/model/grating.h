// Grating equations of the infrared spectrometer, as the spectral calibration states them:
// a detector at focal-plane position x (um) of an array of diffraction order m and grating
// index g sees the wavenumber
//   u = (x + dx) / F',  lambda = (c / m) (sin(alpha_g) + u / sqrt(1 + u^2)),  nu = 10^4 / lambda
// and a wavelength lambda (um) is expected at
//   s = lambda m / c - sin(alpha_g),  x = dx + F' s / sqrt(1 - s^2)
// with F' = F + delta_fl (the array's focal-length correction) in single precision and
// c / m in single precision. The two directions are not inverses when dx is not 0; both are
// used as stated. The coefficients are held as the calibration holds them, in single
// precision.
#pragma once
#include <cmath>

namespace synthmodel {

struct grating {
  float focal_length;   // F, um
  float constant;       // c, um
  float alpha1, alpha2; // grating angles, rad
  float dx;             // x displacement, um
};

inline double grating_alpha(const grating& g, int index) { return index == 1 ? g.alpha1 : g.alpha2; }

// Wavenumber (cm-1) seen at position x (um).
inline double grating_pos_to_freq(double x, int order, const grating& g, int index, float delta_fl) {
  const float f = g.focal_length + delta_fl;
  const double u = (x + g.dx) / f;
  const float c_m = g.constant / static_cast<float>(order);
  const double lambda = c_m * (std::sin(grating_alpha(g, index)) + u / std::sqrt(1.0 + u * u));
  return 10000.0 / lambda;
}

// Position (um) at which grating_pos_to_freq gives nu: its exact inverse.
inline double grating_freq_to_pos(double nu, int order, const grating& g, int index, float delta_fl) {
  const float f = g.focal_length + delta_fl;
  const float c_m = g.constant / static_cast<float>(order);
  const double s = (10000.0 / nu) / c_m - std::sin(grating_alpha(g, index));
  return f * (s / std::sqrt(1.0 - s * s)) - g.dx;
}

// Expected position (um) of wavelength lambda (um), the other direction.
inline double grating_wave_to_pos(double lambda, int order, const grating& g, int index, float delta_fl) {
  const float f = g.focal_length + delta_fl;
  const double s = lambda * order / g.constant - std::sin(grating_alpha(g, index));
  return g.dx + f * s / std::sqrt(1.0 - s * s);
}

}  // namespace synthmodel
