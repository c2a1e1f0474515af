// The microwave transmittance model of AMSU-A and HSB: layer-to-space transmittances of one
// channel for a level-2 state (amsutau), the channel absorption on the state's layers
// (opac), and the geomagnetic field that the Zeeman-affected channel needs (bfield, shval3).
// The coefficients are those of the AMSU-A and HSB files in `vesk_rta_common` (mw_amsu,
// mw_hsb); the interpolation is vlint (l2_vlint.h).
//
// Every argument is passed by reference; arrays by their first element, counted from 1 in
// the descriptions. Channels are numbered 1-15 AMSU-A, 16-20 HSB slots 1-5. Layer L of a
// state lies between levels L - 1 and L of the 100-level grid (layer 1 reaches to the top).
// Single precision except where double precision is named.
#pragma once
#include <cstdint>

#include "level2_records.h"

// Mass of one water molecule, g.
inline constexpr float MW_H2O_MOLECULE_MASS = 2.991e-23f;

// Layer-to-space transmittances of channel `chan` (1-20) for the state along the direct path
// (tau) and along the path of the surface-reflected downwelling radiation (taur), layers
// 1..nSurfSup, at the secant of the view angle. Reads the state's TAirSup, H2OCDSup, lwCDSup,
// nSurfSup, PSurfStd, Latitude, Longitude and MWsecant_ratio and the 100-level grid p.
// Returns 0, or 1 when the channel cannot be computed (a channel number or nSurfSup out of
// range, no coefficients for the channel, or a failure of opac); tau and taur are then not
// written.
int32_t amsutau(const int32_t& chan, const float& secant, float* tau, float* taur, const level2_data& state,
                const float* p);

// Absorption of channel `chan` on n levels (p(1..n) hPa ascending, t(1..n) K): the oxygen
// (dry) optical depth alpha(1..n) of each layer along the path with its temperature
// derivative dalphadt(1..n), and for each water layer k = 1..n - ist (layer ist + k, vapour
// column w(k) g/cm2) the vapour absorption coefficient beta(k) per g/cm2, its derivative
// with respect to the vapour column dbetadw(k) and the liquid absorption coefficient
// gamma(k). bfield2 is the squared geomagnetic field (gauss2), cbth2 the squared cosine of the
// angle between field and path, secant the path secant. The coefficient set: level
// pressures pc(1..nc), reference temperatures tref(1..nc), layer-bottom pressures
// pbot(1..nc) (both ascending), and the channel's block c(1..ncof, 1..100) (row r: the ncof
// values c(1..ncof, r) in a row, ncof = 7). Returns 0, or 1 (the channel failed: outputs
// incomplete) when n is below 2, nc below 1, ist outside 0..n - 1, or a temperature that
// reaches an interpolation or a table index is not finite.
int32_t opac(const float& bfield2, const float& cbth2, const int32_t& chan, const float& secant, const int32_t& n,
             const int32_t& ist, const float* p, const float* t, const float* w, float* alpha, float* beta,
             float* gamma, float* dalphadt, float* dbetadw, const float* pc, const float* tref, const float* pbot,
             const float* c, const int32_t& ncof, const int32_t& nc);

// Secant of the reflected path of a Lambertian surface under a column of vertical optical
// depth `depth`: max(1, 1.55 - 0.16 ln(depth + 0.06)) (2.00015 for a transparent column).
float mw_diffusivity_secant(const float& depth);

// Geomagnetic field at latitude and longitude (degrees) and elev (km: below 6000 the height
// above the ellipsoid, from 6000 on the geocentric radius): north (x), east (y) and downward
// (z) components in nT, from the built-in Gauss coefficients of degree and order 5.
void bfield(const float& lat, const float& lon, const float& elev, float& x, float& y, float& z);

// Spherical-harmonic synthesis of the field of the Gauss coefficients gh (nT; g(1,0),
// g(1,1), h(1,1), g(2,0), g(2,1), h(2,1), g(2,2), h(2,2), ...) up to degree nmax at latitude
// and longitude (degrees) and elev (km, as for bfield; below 6000 the latitude is geodetic,
// from 6000 on geocentric). A latitude within 0.001 degrees of a pole is taken 0.001 degrees
// from it. With iext not 0 the three external coefficients ext(1..3) are added. Computed in
// double precision.
void shval3(const float& lat, const float& lon, const float& elev, const int32_t& nmax, const float* gh,
            const int32_t& iext, const float* ext, float& x, float& y, float& z);

// The Gauss coefficients of bfield (35 values, the order of shval3) and the reference radius
// of the synthesis (km).
inline constexpr int32_t MW_FIELD_DEGREE = 5;
inline constexpr int32_t MW_FIELD_COEFS = 35;
extern const float mw_field_gh[MW_FIELD_COEFS];
inline constexpr double MW_FIELD_RADIUS = 6371.2;
