// Geophysical helpers of level 2: effective gravity, geopotential from a spherical-harmonic
// gravity field, geocentric radius and normal gravity on the reference ellipsoid,
// normalised associated Legendre functions, sines and cosines of multiple angles,
// saturation mixing ratio and tropopause pressure.
//
// Every argument is passed by reference; arrays are given by their first element and
// their entries are numbered from 1 in the descriptions. Routines that keep state between
// calls (geopot, legendre, ptrop) are not re-entrant.
#pragma once
#include <cstdint>

// Effective gravity (m/s2) at height z (m) above the surface point at latitude and
// longitude (degrees) for a parcel moving with eastward wind u and northward wind v (m/s):
// the surface normal gravity scaled by (r_sur / R)^2 with R = r_sur + z, less the
// centripetal acceleration of the moving parcel. At z = 0 without wind it is the surface
// normal gravity. Single precision.
float gravity(const float& z, const float& u, const float& v, const double& latitude, const double& longitude);

// Geopotential (m2/s2) of height z (m) above the ellipsoid point at latitude and longitude
// (degrees) relative to the point itself, for a parcel with wind u, v (m/s), from a
// seven-term spherical-harmonic field up to degree 4 and the rotation of the Earth;
// computed in double precision. The Legendre functions, the longitude terms and the
// per-degree sums are kept for the last point and reused while neither latitude nor
// longitude moves by more than 1e-7 degrees.
float geopot(const float& z, const float& u, const float& v, const double& latitude, const double& longitude);
// Number of times geopot has computed its per-point sums since the program started.
int64_t geopot_point_updates();

// For the geodetic latitude and longitude (degrees) and the height (m) above the reference
// ellipsoid: geocentric latitude (radians, also the result), normal gravity of the
// ellipsoid surface at that latitude (m/s2) and geocentric radius (m).
double radgra(const double& latitude, const double& longitude, const double& height, double& geocentric_latitude,
              double& normal_gravity, double& radius);

// Fully normalised associated Legendre functions of order m (0..9) at colatitude theta
// (radians), degrees m to nmax (nmax from m up to 10), geodesy convention (no phase factor,
// P11 = sqrt(3) sin theta): values(n+1) = Pnm(cos theta) for n = m..nmax and values(1..m)
// = 0; sectorial(k+1) = Pkk for k = 0..m; when flag is not 1 and sin theta is not 0,
// derivatives(n+1) = dPnm/dtheta in the same layout (entries 1..m set to 0), otherwise
// derivatives is not touched. An order or degree outside those ranges is logged and
// nothing is written.
void legendre(const int32_t& m, const double& colatitude, double* values, double* derivatives, const int32_t& nmax,
              double* sectorial, const int32_t& flag);

// sines(m+1) = sin(m lambda) and cosines(m+1) = cos(m lambda) for m = 0..mmax (lambda in
// radians), by the two-term recursion in m.
void dscml(const double& lambda, const int32_t& mmax, double* sines, double* cosines);

// Saturation mixing ratio (g/kg) over water at or above 273.15 K, over ice below, at
// pressure p (hPa) and temperature t (K), from the saturation vapour pressure with its
// enhancement factor; -9999 when the vapour pressure is not below p.
float satmmr(const float& p, const float& t);

// Tropopause pressure (hPa) of the profile of n levels (pressures p ascending in hPa, top
// first; temperatures t in K), heights taken hydrostatically from level n: searching
// upward from the last level above 550 hPa to the last level above 10 hPa (among levels
// 1..n-1), the first level whose layer above has a lapse rate of at most 2 K/km and above
// which the mean lapse rate stays at most 2 K/km over 2 km (a candidate still held at the
// top of the search is taken). -9999 when none is found (the search range is then logged
// level by level) or when n is outside 1..100 (logged); 0 when levels 1..n-1 hold none
// above 550 hPa, so that there is nothing to search. Without a level above 10 hPa the
// search goes up to level 1.
float ptrop(const int32_t& n, const float* p, const float* t);
