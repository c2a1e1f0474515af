// Radiation constants and the Planck function, in the units of the infrared radiances:
// wavenumber nu in cm-1, temperature T in K, radiance B in mW/(m2 sr cm-1).
//
//   radiance              B(nu, T)  = c1 nu^3 / (exp(c2 nu / T) - 1)
//   brightness temp.      T(nu, B)  = c2 nu / ln(c1 nu^3 / B + 1)
//   derivative            dB/dT     = c1 c2 e (nu^2 / (T (e - 1)))^2,  e = exp(c2 nu / T),
//                                     in mW/(m2 sr cm-1) per K
//
// with c1 = 2 h c^2 in mW/(m2 sr cm-4) (1e11 times its value in W m2 sr-1) and c2 = h c / k
// in cm K (100 times its value in m K). A channel of fixed wavenumber keeps c1 nu^3 and c2 nu
// (`planck_channel`); the radiance from them is the same arithmetic, so both forms agree to
// the last bit.
//
// Each constant set is defined here once, with its source. Three are in use, because stored
// products and the synthetic inputs depend on each to the last bit:
//   RAD_CONST_2002   the brightness temperatures of level 1B (brtemp), the level-2 forward
//                    models, retrievals and channel table, in single precision
//   RAD_CONST_1969   the infrared calibration of level 1B (dbl_planck) and the microwave
//                    calibration's cold-space temperature, in double precision
//   RAD_CONST_2018   the scenes of the synthesiser's radiometric model (tools/model)
// These routines check nothing: the checked forms with their messages are brtemp and
// dbl_planck (science.h) and planck, planck_vesk and dbdt (l2_planck.h).
#pragma once
#include <cmath>

template <class Real>
struct planck_constants {
  Real c1;   // 2 h c^2, mW/(m2 sr cm-4)
  Real c2;   // h c / k, cm K
};

// The speed of light in vacuum, exact since 1983 (m/s).
inline constexpr double SPEED_OF_LIGHT = 299792458.0;

// CODATA 2002 recommended values (Mohr and Taylor, Rev. Mod. Phys. 77, 1, 2005), as published
// to eight figures: first radiation constant for spectral radiance c1L = 1.19104282e-16 W m2
// sr-1, second radiation constant c2 = 1.4387752e-2 m K.
inline constexpr planck_constants<double> RAD_CONST_2002{1.1910428e-5, 1.4387752};
// The same in single precision (the level-1B brightness temperatures and level 2).
inline constexpr planck_constants<float> RAD_CONST_2002_F{1.1910428e-5f, 1.4387752f};
static_assert(static_cast<float>(RAD_CONST_2002.c1) == RAD_CONST_2002_F.c1 &&
              static_cast<float>(RAD_CONST_2002.c2) == RAD_CONST_2002_F.c2);

// The 1969 adjustment of the fundamental constants (Taylor, Parker and Langenberg, Rev. Mod.
// Phys. 41, 375, 1969) as rounded for the infrared calibration: h = 6.6262e-34 J s,
// c = 2.99793e8 m/s, k = 1.38062e-23 J/K; c1 = 2 h c^2 and c2 = h c / k from them.
inline constexpr planck_constants<double> RAD_CONST_1969{1.1910706197720877e-05, 1.4388378964523185};
// The same c in GHz per cm-1: the microwave calibration's wavenumber of a channel frequency.
inline constexpr double GHZ_PER_WAVENUMBER_1969 = 29.9793;

// CODATA 2018, the exact values of the 2019 SI: h = 6.62607015e-34 J s, k = 1.380649e-23 J/K.
inline constexpr double PLANCK_H_2018 = 6.62607015e-34;
inline constexpr double BOLTZMANN_K_2018 = 1.380649e-23;
inline constexpr planck_constants<double> RAD_CONST_2018{
    2.0 * PLANCK_H_2018 * SPEED_OF_LIGHT * SPEED_OF_LIGHT * 1e11, PLANCK_H_2018 * SPEED_OF_LIGHT / BOLTZMANN_K_2018 * 100.0};

// GHz per cm-1 (the speed of light, 29.9792458 GHz cm) in single precision: level 2 turns a
// microwave frequency into a wavenumber with it.
inline constexpr float GHZ_PER_WAVENUMBER = static_cast<float>(SPEED_OF_LIGHT * 1e-7);

// The constants of one channel of wavenumber nu: c1 nu^3 and c2 nu.
template <class Real>
struct planck_channel {
  Real c1nu3;   // mW/(m2 sr cm-1)
  Real c2nu;    // K
};
template <class Real>
inline planck_channel<Real> planck_channel_of(const planck_constants<Real>& k, Real nu) {
  return {k.c1 * nu * nu * nu, k.c2 * nu};
}

// How exp(x) - 1 is evaluated: as written (the calibration, the forward models and every
// product made with them), or with expm1, exact also where c2 nu / T is small (the
// synthesiser's radiometric model makes its counts with it).
enum class exp_minus_one { direct, expm1 };

// Radiance B (mW/(m2 sr cm-1)) of temperature t (K) in a channel.
template <exp_minus_one E = exp_minus_one::direct, class Real>
inline Real planck_radiance(const planck_channel<Real>& ch, Real t) {
  const Real x = ch.c2nu / t;
  return ch.c1nu3 / (E == exp_minus_one::direct ? std::exp(x) - Real(1) : std::expm1(x));
}
// Radiance B (mW/(m2 sr cm-1)) of temperature t (K) at wavenumber nu (cm-1).
template <exp_minus_one E = exp_minus_one::direct, class Real>
inline Real planck_radiance(const planck_constants<Real>& k, Real nu, Real t) {
  return planck_radiance<E>(planck_channel_of(k, nu), t);
}

// Brightness temperature (K) of radiance b (mW/(m2 sr cm-1)) in a channel, and at
// wavenumber nu (cm-1).
template <class Real>
inline Real planck_brightness_temp(const planck_channel<Real>& ch, Real b) {
  return ch.c2nu / std::log(ch.c1nu3 / b + Real(1));
}
template <class Real>
inline Real planck_brightness_temp(const planck_constants<Real>& k, Real nu, Real b) {
  return planck_brightness_temp(planck_channel_of(k, nu), b);
}

// dB/dT (mW/(m2 sr cm-1) per K) at wavenumber nu (cm-1) and temperature t (K).
template <class Real>
inline Real planck_derivative(const planck_constants<Real>& k, Real nu, Real t) {
  const Real c1c2 = k.c1 * k.c2;
  const Real e = std::exp(k.c2 * nu / t);
  const Real x = nu * nu / (t * (e - Real(1)));
  return c1c2 * e * x * x;
}
