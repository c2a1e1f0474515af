// Writers of the toolkit's ephemeris (10501), attitude (10502) and UT1 and polar-motion
// (10401) files for the synthesiser's closed-form orbit (formats in toolkit/README.md).
#pragma once
#include <erfa.h>

#include <cmath>
#include <cstdio>

#include "orbit_model.h"
#include "pgs_td.h"

// Orbit number at a time in the toolkit's own convention: orbits begin where the
// spacecraft crosses the true equator of date northward, which differs from the model's
// J2000 node by a fraction of a second.
inline int32_t orbit_number_true_equator(const orbit_params& p, double tai93) {
  double r[3], v[3], np[3][3], rt[3], vt[3];
  orbit_state(p, tai93, r, v);
  eraPnm80(TD_JD_1993, (tai93 + TD_TAI_UTC_AT_TAI93 + 32.184) / 86400.0, np);
  eraRxp(np, r, rt);
  eraRxp(np, v, vt);
  double h[3], z[3] = {0, 0, 1}, node[3], m[3];
  eraPxp(rt, vt, h);
  double hn = std::sqrt(eraPdp(h, h));
  for (double& c : h) c /= hn;
  eraPxp(z, h, node);
  const double nn = std::sqrt(eraPdp(node, node));
  for (double& c : node) c /= nn;
  eraPxp(h, node, m);
  const double u_true = std::atan2(eraPdp(rt, m), eraPdp(rt, node));
  const double u_model = 2.0 * ORBIT_PI * (tai93 - p.node_tai93) / p.period;   // unwrapped
  double d = std::fmod(u_true - u_model, 2.0 * ORBIT_PI);
  if (d > ORBIT_PI) d -= 2.0 * ORBIT_PI;
  if (d <= -ORBIT_PI) d += 2.0 * ORBIT_PI;
  return p.node_orbit + static_cast<int32_t>(std::floor((u_model + d) / (2.0 * ORBIT_PI)));
}

inline void orbit_file_comment_times(FILE* f, double t0, double t1) {
  char a[PGS_TD_UTC_TEXT_SIZE] = "", b[PGS_TD_UTC_TEXT_SIZE] = "";
  PGS_TD_TAItoUTC(t0, a);
  PGS_TD_TAItoUTC(t1, b);
  std::fprintf(f, "# from %s to %s\n", a, b);
}

// Ephemeris records every step seconds from t0 to t1 (TAI93). Returns false when the file
// cannot be written.
inline bool write_ephemeris_file(const char* path, const orbit_params& p, double t0, double t1, double step) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  const long count = static_cast<long>(std::floor((t1 - t0) / step + 1e-9)) + 1;
  std::fprintf(f, "# spacecraft ephemeris: TAI93 seconds, ECI (J2000 mean equator and equinox) position m,\n");
  std::fprintf(f, "# velocity m/s; circular sun-synchronous orbit, radius %.3f m, inclination %.4f deg\n", p.radius,
               p.incl * 180.0 / ORBIT_PI);
  orbit_file_comment_times(f, t0, t0 + (count - 1) * step);
  std::fprintf(f, "SPACECRAFT_EPHEMERIS 1\nspacecraft 3333\norbit_number %d\nmax_gap %.3f\nrecords %ld\nbegin\n",
               static_cast<int>(orbit_number_true_equator(p, t0)), std::fmax(120.0, 2.0 * step), count);
  for (long i = 0; i < count; ++i) {
    const double t = t0 + static_cast<double>(i) * step;
    double r[3], v[3];
    orbit_state(p, t, r, v);
    std::fprintf(f, "%.6f %.4f %.4f %.4f %.7f %.7f %.7f\n", t, r[0], r[1], r[2], v[0], v[1], v[2]);
  }
  std::fprintf(f, "end\n");
  return std::fclose(f) == 0;
}

// Constant attitude (radians) every step seconds from t0 to t1.
inline bool write_attitude_file(const char* path, double t0, double t1, double step, double yaw, double roll,
                                double pitch) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  const long count = static_cast<long>(std::floor((t1 - t0) / step + 1e-9)) + 1;
  std::fprintf(f, "# spacecraft attitude: TAI93 seconds, yaw roll pitch (radians) from the orbital frame\n");
  orbit_file_comment_times(f, t0, t0 + (count - 1) * step);
  std::fprintf(f, "SPACECRAFT_ATTITUDE 1\nspacecraft 3333\nmax_gap %.3f\nrecords %ld\nbegin\n", std::fmax(120.0, 2.0 * step),
               count);
  for (long i = 0; i < count; ++i)
    std::fprintf(f, "%.6f %.12f %.12f %.12f\n", t0 + static_cast<double>(i) * step, yaw, roll, pitch);
  std::fprintf(f, "end\n");
  return std::fclose(f) == 0;
}

// Daily rows of UT1-UTC and polar motion (constant values) from MJD first to last.
inline bool write_ut1_file(const char* path, long mjd_first, long mjd_last, double dut1, double x_arcsec,
                           double y_arcsec) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  std::fprintf(f, "# UT1-UTC and polar motion: MJD (UTC), x (arcsec), y (arcsec), UT1-UTC (s), O observed / P predicted\n");
  for (long d = mjd_first; d <= mjd_last; ++d)
    std::fprintf(f, "%ld %.6f %.6f %.7f O\n", d, x_arcsec, y_arcsec, dut1);
  return std::fclose(f) == 0;
}
