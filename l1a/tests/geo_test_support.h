// Test support of the geolocation tests: a process-control file with the synthetic
// geolocation parameter file, a small terrain model, and (on request) the synthetic orbit's
// ephemeris, attitude and UT1 files; a GeoAnc of each instrument from it.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orbit_files.h"
#include "geo.h"
#include "geo_synth.h"
#include "l1a_records.h"
#include "pge.h"
#include "pgs_csc.h"
#include "dem_synth.h"
#include "pgs_dem.h"
#include "pgs_eph.h"
#include "pgs_td.h"
#include "test_pcf.h"

// A granule-sized stretch of the synthetic orbit: node 2003-01-01T00:00:00Z, orbit 1.
inline double geo_test_node_tai() {
  double t = 0.0;
  PGS_TD_UTCtoTAI("2003-01-01T00:00:00Z", &t);
  return t;
}
inline orbit_params geo_test_orbit() { return orbit_sun_synchronous(geo_test_node_tai(), 1, 13.5); }

struct geo_env_options {
  bool ephemeris = true;        // list 10501 (real files with `orbit`, else a placeholder)
  bool attitude = true;         // list 10502
  bool orbit = false;           // the synthetic orbit's files (ephemeris, attitude, UT1)
  double span = 7200.0;         // seconds of orbit after the node
  double roll = 0.0, pitch = 0.0, yaw = 0.0;   // constant attitude, radians
  bool param_file = true;       // list 4006
  std::string param_text;       // the parameter file's text (empty: the synthetic one)
  bool dem = true;              // list a small terrain model (both layers, both tags)
  int print_level = 0;
};

// Writes and installs the process-control file; resets the toolkit's caches.
inline void geo_env_install(test_pcf& pcf, const geo_env_options& o = {}) {
  pgs_eph_reset();
  pgs_csc_reset();
  pgs_dem_reset();
  pgs_td_reset();
  if (o.param_file) {
    pcf.write_text("geo4006.txt", o.param_text.empty() ? geo_synth_text() : o.param_text);
    pcf.support_input(GEO_LID_PARAM_FILE, "geo4006.txt");
  }
  if (o.orbit) {
    const orbit_params p = geo_test_orbit();
    const double t0 = p.node_tai93 - 600.0, t1 = p.node_tai93 + o.span + 600.0;
    EXPECT_TRUE(write_ephemeris_file(pcf.path("orbit.eph").c_str(), p, t0, t1, 30.0));
    EXPECT_TRUE(write_attitude_file(pcf.path("attitude.att").c_str(), t0, t1, 60.0, o.yaw, o.roll, o.pitch));
    // 2003-01-01 is MJD 52640.
    EXPECT_TRUE(write_ut1_file(pcf.path("ut1pole.dat").c_str(), 52630, 52660, 0.0, 0.0, 0.0));
    pcf.support_input(10401, "ut1pole.dat");
  } else {
    pcf.write_text("orbit.eph", "not read\n");
    pcf.write_text("attitude.att", "not read\n");
  }
  if (o.ephemeris) pcf.support_input(GEO_LID_EPHEMERIS, "orbit.eph");
  if (o.attitude) pcf.support_input(GEO_LID_ATTITUDE, "attitude.att");
  if (o.dem) {
    dem_synth_model model;
    model.height = 100.0;
    std::vector<dem_synth_file> files;
    const double lat[2] = {10.0, 0.0}, lon[2] = {0.0, 10.0};
    for (int32_t tag : {2, 4})
      EXPECT_EQ(dem_synth_write(model, pcf.dir().c_str(), tag, 3600.0, 0.0, lat, lon, 10.0, &files), 0);
    for (const dem_synth_file& f : files) pcf.support_input(f.lid, f.name, f.version);
  }
  pcf.param(PGE_PARAM_PRINT_LEVEL, std::to_string(o.print_level));
  pcf.install();
  pgs_eph_reset();
  pgs_csc_reset();
  pgs_dem_reset();
  pgs_td_reset();
  print_Level1A = o.print_level;
}

// Number of times the status log holds the code.
inline int geo_log_count(const test_pcf& pcf, long code) {
  const std::string log = pcf.log();
  const std::string key = " " + std::to_string(code) + " ";
  int n = 0;
  for (size_t p = log.find(key); p != std::string::npos; p = log.find(key, p + 1)) ++n;
  return n;
}

// Angle between two vectors, degrees.
inline double geo_angle_deg(const double a[3], const double b[3]) {
  const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  double c = d / (na * nb);
  c = c > 1 ? 1 : c < -1 ? -1 : c;
  return std::acos(c) * 180.0 / M_PI;
}

// Great-circle angle between two points, degrees.
inline double geo_arc_deg(double lat1, double lon1, double lat2, double lon2) {
  const double r = M_PI / 180.0;
  const double a[3] = {std::cos(lat1 * r) * std::cos(lon1 * r), std::cos(lat1 * r) * std::sin(lon1 * r),
                       std::sin(lat1 * r)};
  const double b[3] = {std::cos(lat2 * r) * std::cos(lon2 * r), std::cos(lat2 * r) * std::sin(lon2 * r),
                       std::sin(lat2 * r)};
  return geo_angle_deg(a, b);
}
