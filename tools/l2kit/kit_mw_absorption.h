// The microwave part of the kit's absorption model: the optical depth of one atmospheric
// layer for one absorber at one frequency of an AMSU-A or HSB passband, and the passbands of
// the two sounders as the kit defines them. It stands beside the infrared part
// (kit_absorption.h) on the same layer_state values; like it, it is a simple model of our
// own: the sizes are rough, the band and line constants are chosen so that the channels
// sense the heights stated below, and nothing in it is real spectroscopy.
//
// Units: frequency f in GHz, pressure in hPa, temperature in K, layer amounts in
// molecules/cm2 (liquid water in g/cm2), cross-sections in cm2/molecule. p0 = 1013.25 hPa,
// T0 = 260 K, th = T0 / T. Of a layer: the dry column d = air - u_w, the vapour pressure
// e = p u_w / air and the dry pressure pd = p - e. A layer is seen along a path of secant s.
//
// Formulas, one per absorber (tau of the layer):
//   O2     tau = s d th^2 [ Kb(f) (p / p0) + (SO / pi) sum_j g / ((f - fj)^2 + g^2) ]
//          the 60-GHz band, blended: Kb(f) of the band distance D = |f - 60| is log-linear in D
//          between the nodes (D, Kb) of MW_O2_BAND (the frequencies of AMSU-A channels 3-9);
//          beyond the outer node Kb(D) = Kb(9.7) (9.7 / D)^3, inside the inner node Kb(2.71);
//          and two resolved lines fj = 56.968, 57.612 GHz (57.290344 -+ 0.3222) of strength
//          SO = 5.85e-25 cm2 GHz with the width g = 1.0 GHz (p / p0) th^0.8.
//   N2     tau = s d KN (f / 100)^2 (p / p0) th^2, KN = 1.93e-27       (dry collision continuum)
//   H2O lines, at 22.235 GHz (j = 1) and 183.31 GHz (j = 2):
//          tau = s u_w sum_j Sj(T) / pi (f / fj)^2 W / ((f - fj)^2 + W^2),
//          Sj(T) = Sj0 th^2.5 exp(Ej (1 / T0 - 1 / T)), S10 = 1.2e-23, E1 = 644 K,
//          S20 = 4.0e-21 cm2 GHz, E2 = 136 K; W = (0.0028 pd + 0.0135 e) th^0.75 GHz
//   H2O continuum:
//          tau = s u_w (f / 100)^2 (1.1e-27 pd th^3 + 3.85e-26 e th^7.5)
//   liquid tau = s L 1.2 (f / 31.4)^1.8 exp(0.025 (283 - T)) for T >= 233 K, else 0 (L the
//          liquid column, g/cm2: no liquid colder than 233 K)
// A layer's total depth is the sum over the absorbers at each point of a passband; a
// channel's transmittance is the mean of its points' transmittances.
//
// The band nodes: Kb at the frequency of AMSU-A channel c (3-9) was chosen so that, with the
// lines, the kit's reference atmosphere (kit_truth.h, 45 degrees, 1013 hPa) reaches a
// vertical oxygen depth of about 1 at the pressure p1 of the table (1300 hPa for channel 3:
// it sees the surface).
//
// Passbands (points in GHz) and the designed weighting-function peaks of the reference
// atmosphere at nadir (hPa; "surface": the lowest layer):
//   AMSU-A  1 23.8 (surface)        2 31.4 (surface)      3 50.3 (surface, 1000)
//           4 52.8 (850)            5 53.596 (650)        6 54.4 (430)
//           7 54.94 (260)           8 55.5 (180)          9 57.290344 (90)
//          10 57.290344 +- 0.217 (50)
//          11-14 57.290344 +- 0.3222 +- 0.048, 0.022, 0.010, 0.0045 (25, 12, 6, 3)
//          15 89.0 (surface)
//   HSB     1 89.0 (surface)        2 150 +- 0.9 (surface)
//           3 183.31 +- 1 (450)     4 183.31 +- 3 (600)   5 183.31 +- 7 (800)
// No channel is Zeeman-affected in the kit (its oxygen lines carry no magnetic splitting).
#pragma once
#include <array>
#include <cstdint>

#include "kit_absorption.h"

namespace l2kit {

enum mw_absorber : int { MW_O2, MW_N2, MW_H2O_LINES, MW_H2O_CONT, MW_LIQUID, MW_ABSORBERS };

// Name of an absorber ("o2", "n2", "h2o_lines", "h2o_cont", "liquid").
const char* mw_absorber_name(int a);

inline constexpr int MW_KIT_CHANNELS = 20;       // 1-15 AMSU-A, 16-20 HSB slots 1-5
inline constexpr int MW_MAX_POINTS = 4;
inline constexpr double MW_O2_CENTRE = 60.0;     // GHz
inline constexpr double MW_LO = 57.290344;       // GHz, the local oscillator of channels 9-14
inline constexpr int MW_WATER_LINES = 2;
inline constexpr double MW_WATER_LINE[MW_WATER_LINES] = {22.235, 183.31};

// The band nodes: distance from the band centre (GHz), Kb (cm2 per dry-air molecule), and the
// pressure (hPa) at which it gives the reference atmosphere unit vertical oxygen depth.
struct mw_band_node {
  double d, kb, p1;
};
inline constexpr int MW_BAND_NODES = 7;
inline constexpr mw_band_node MW_O2_BAND[MW_BAND_NODES] = {
    {9.7, 7.65e-26, 1300}, {7.2, 1.09e-25, 850}, {6.404, 1.73e-25, 650}, {5.6, 3.58e-25, 430},
    {5.06, 8.23e-25, 280}, {4.5, 1.96e-24, 180}, {MW_O2_CENTRE - MW_LO, 4.94e-24, 90}};

// One channel of the kit's sounders.
struct mw_channel_def {
  int chan;             // 1-20 (combined numbering)
  float freq;           // GHz, as the coefficient file states it
  int points;
  double f[MW_MAX_POINTS];   // passband points, GHz
  bool oxygen;          // oxygen-type coefficients (AMSU-A 3-14); else water-type
  double line;          // water-type: the water line it carries explicitly (GHz), 0 none
  float peak;           // designed weighting-function peak of the reference atmosphere at nadir, hPa
  bool surface;         // the peak is the lowest layer (a window or surface channel)
};
const mw_channel_def& mw_channel(int chan);

// Absorption parameters at one frequency.
struct mw_spectrum {
  double f = 0;
  double kb = 0;        // O2 band, cm2 per dry-air molecule at p0, T0
  double kn = 0;        // dry collision continuum at p0, T0
  double cf = 0, cs = 0;   // water continuum, foreign and self (cm2 per molecule per hPa at T0)
  double liquid = 0;    // liquid mass absorption at 283 K, cm2/g
};
mw_spectrum mw_spectrum_at(double f);

// The O2 band strength Kb(f).
double mw_band_strength(double f);
// The width (GHz) of the water lines in a layer of dry pressure pd and vapour pressure e.
double mw_water_width(double pd, double e, double t);
// The strength Sj(T) of water line j (0: 22.235, 1: 183.31 GHz), cm2 GHz.
double mw_water_strength(int j, double t);
// The width (GHz) of the resolved O2 lines.
double mw_o2_width(double p, double t);
// Liquid mass absorption (cm2/g) at temperature t; 0 below 233 K.
double mw_liquid_absorption(const mw_spectrum& s, double t);

// Optical depth of the layer for absorber a along a path of secant sec; liquid: the
// layer's liquid water (g/cm2).
double mw_layer_depth(const mw_spectrum& s, int a, const layer_state& l, double liquid, double sec);

// The depths of every absorber, indexed by mw_absorber.
std::array<double, MW_ABSORBERS> mw_layer_depths(const mw_spectrum& s, const layer_state& l, double liquid, double sec);

}  // namespace l2kit
