// Shared pieces of the geolocation calls: small vector algebra, output filling, the
// once-only logging of file problems, and the frame and ephemeris internals.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "pgs_cbp.h"
#include "pgs_csc.h"
#include "pgs_eph.h"
#include "pgs_smf.h"
#include "pgs_td.h"

namespace geo {

constexpr double ERR = PGSd_GEO_ERROR_VALUE;
constexpr double WGS84_F = 1.0 / PGSd_WGS84_INV_F;
constexpr double WGS84_B = PGSd_WGS84_A * (1.0 - WGS84_F);
constexpr double PI = 3.14159265358979323846;
constexpr double ARCSEC = PI / (180.0 * 3600.0);

using vec3 = double[3];

inline double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const double a[3]) { return std::sqrt(dot(a, a)); }
inline void cross(const double a[3], const double b[3], double out[3]) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
// out = m * v (out may alias v).
inline void mxv(const double m[3][3], const double v[3], double out[3]) {
  const double x = m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2];
  const double y = m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2];
  const double z = m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
// out = transpose(m) * v (out may alias v).
inline void mtxv(const double m[3][3], const double v[3], double out[3]) {
  const double x = m[0][0] * v[0] + m[1][0] * v[1] + m[2][0] * v[2];
  const double y = m[0][1] * v[0] + m[1][1] * v[1] + m[2][1] * v[2];
  const double z = m[0][2] * v[0] + m[1][2] * v[1] + m[2][2] * v[2];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
inline bool unit(const double a[3], double out[3]) {
  const double n = norm(a);
  if (!(n > 0.0) || !std::isfinite(n)) return false;
  out[0] = a[0] / n;
  out[1] = a[1] / n;
  out[2] = a[2] / n;
  return true;
}
inline bool finite3(const double a[3]) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }
inline void fill(double* p, int count) {
  if (p)
    for (int i = 0; i < count; ++i) p[i] = ERR;
}
// Number of values a call produces for n (n = 0: one).
inline int values_of(int32_t n) { return n == 0 ? 1 : n; }
inline double offset_of(int32_t n, const double offsets[], int i) { return n == 0 || offsets == nullptr ? 0.0 : offsets[i]; }
inline bool is_error(pgs_status s) { return (s & PGS_LEVEL_MASK) == PGS_LEVEL_ERROR || (s & PGS_LEVEL_MASK) == PGS_LEVEL_FATAL; }
inline bool is_warning(pgs_status s) { return (s & PGS_LEVEL_MASK) == PGS_LEVEL_WARNING; }

// Earth model names: WGS84 is the only one; returns PGSCSC_W_DEFAULT_EARTH_MODEL otherwise.
pgs_status earth_model_status(const char* name);

// Logs a problem of a data file with the status it causes (a text of our own).
void log_file_problem(pgs_status code, const char* module, const char* text);

// Rotations: the orbital reference frame to ECI from a position and velocity (columns x, y,
// z of the orbital frame); false for a degenerate state.
bool orbital_to_eci(const double pos[3], const double vel[3], double m[3][3]);
// Body to orbital frame from yaw, roll, pitch.
void body_to_orbital(const double euler[3], double m[3][3]);
// Body frame to ECI.
bool body_to_eci(const double pos[3], const double vel[3], const double euler[3], double m[3][3]);

// Forgets the spacecraft geometry kept per time by the pixel calls (fov.cpp); called when
// the ephemeris, attitude or UT1 data are forgotten.
void geometry_cache_flush();

// Precession-nutation N * P (J2000 mean -> true of date) at a finite TAI93 time
// (interpolated between whole seconds, frames.cpp).
void np_matrix(double tai93, double m[3][3]);

// Ray from p along unit d meets the WGS84 ellipsoid (height 0): distance to the first
// intersection, or a negative number when it misses. inside is set when p lies inside.
double ray_ellipsoid(const double p[3], const double d[3], bool* inside);

}  // namespace geo
