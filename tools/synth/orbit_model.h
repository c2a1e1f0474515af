// The closed-form orbit of the test-data synthesiser: a circular, sun-synchronous orbit in
// the J2000 mean equator and equinox frame, with an exact 233-orbit, 16-day repeat.
//
// The nodal period is T = 16 days / 233; the radius follows from Kepler's third law for
// that period; the ascending node turns eastward at the sun-synchronous rate (one turn per
// tropical year). The position and velocity at any time are closed-form, so tests can check
// interpolated ephemerides against them. Times are TAI93 seconds.
#pragma once
#include <cmath>
#include <cstdint>

inline constexpr double ORBIT_MU_EARTH = 3.986004418e14;          // m^3/s^2
inline constexpr double ORBIT_REPEAT_ORBITS = 233.0;
inline constexpr double ORBIT_REPEAT_DAYS = 16.0;
inline constexpr double ORBIT_TROPICAL_YEAR_S = 365.242190 * 86400.0;
inline constexpr double ORBIT_PI = 3.14159265358979323846;

struct orbit_params {
  double node_tai93 = 0;    // time of an ascending node (J2000 equator)
  int32_t node_orbit = 1;   // number of the orbit that begins at that node
  double period = 0;        // nodal period, s
  double radius = 0;        // m
  double incl = 0;          // inclination, rad
  double raan0 = 0;         // right ascension of the ascending node at node_tai93, rad
  double raan_rate = 0;     // rad/s
};

// Right ascension of the mean sun (radians) at a TAI93 time (mean longitude of the sun).
inline double orbit_mean_sun_ra(double tai93) {
  const double d = (tai93 + 27.0 + 32.184) / 86400.0 + 2448988.5 - 2451545.0;   // days from J2000 (TT)
  const double deg = 280.46646 + 0.9856474 * d;
  return std::fmod(deg, 360.0) * ORBIT_PI / 180.0;
}

// A sun-synchronous repeat orbit with its ascending node at node_tai93 and the given local
// solar time of the ascending node (hours).
inline orbit_params orbit_sun_synchronous(double node_tai93, int32_t node_orbit, double ltan_hours,
                                          double incl_deg = 98.2) {
  orbit_params p;
  p.node_tai93 = node_tai93;
  p.node_orbit = node_orbit;
  p.period = ORBIT_REPEAT_DAYS * 86400.0 / ORBIT_REPEAT_ORBITS;
  const double n = 2.0 * ORBIT_PI / p.period;
  p.radius = std::cbrt(ORBIT_MU_EARTH / (n * n));
  p.incl = incl_deg * ORBIT_PI / 180.0;
  p.raan0 = orbit_mean_sun_ra(node_tai93) + (ltan_hours - 12.0) * ORBIT_PI / 12.0;
  p.raan_rate = 2.0 * ORBIT_PI / ORBIT_TROPICAL_YEAR_S;
  return p;
}

// ECI position (m) and velocity (m/s) at a TAI93 time.
inline void orbit_state(const orbit_params& p, double tai93, double r[3], double v[3]) {
  const double dt = tai93 - p.node_tai93;
  const double n = 2.0 * ORBIT_PI / p.period;
  const double u = n * dt, raan = p.raan0 + p.raan_rate * dt;
  const double cu = std::cos(u), su = std::sin(u), co = std::cos(raan), so = std::sin(raan);
  const double ci = std::cos(p.incl), si = std::sin(p.incl);
  const double P[3] = {co, so, 0.0};
  const double Q[3] = {-so * ci, co * ci, si};
  const double dP[3] = {-so, co, 0.0};          // dP / draan
  const double dQ[3] = {-co * ci, -so * ci, 0.0};   // dQ / draan
  for (int k = 0; k < 3; ++k) {
    r[k] = p.radius * (cu * P[k] + su * Q[k]);
    v[k] = p.radius * (n * (-su * P[k] + cu * Q[k]) + p.raan_rate * (cu * dP[k] + su * dQ[k]));
  }
}

// Number of the orbit (from ascending node to ascending node) at a time.
inline int32_t orbit_number_at(const orbit_params& p, double tai93) {
  return p.node_orbit + static_cast<int32_t>(std::floor((tai93 - p.node_tai93) / p.period));
}
