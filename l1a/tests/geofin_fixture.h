// Test support for the glint, moon, angle and granule tests of the geolocation: the
// synthetic orbit of the toolkit's geolocation fixture, a hand-built geolocation state with a
// 45-degree mirror (so the spacecraft-frame look direction at scan angle t is
// (0, sin t, cos t)), scan records filled from the orbit, and the orbital frame built
// independently of the toolkit from the orbit model.
#pragma once
#include <cmath>
#include <cstring>
#include <string>

#include "geo_fixture.h"
#include "geo.h"
#include "geo_angles.h"
#include "geo_final.h"
#include "pge.h"
#include "test_python.h"

namespace geofin {

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double DEG = PI / 180.0;

inline double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm3(const double a[3]) { return std::sqrt(dot3(a, a)); }
inline void cross3(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
inline void unit3(double a[3]) {
  const double n = norm3(a);
  for (int k = 0; k < 3; ++k) a[k] /= n;
}
// Angle between two vectors, radians.
inline double angle3(const double a[3], const double b[3]) {
  double c[3];
  cross3(a, b, c);
  return std::atan2(norm3(c), dot3(a, b));
}

// The orbital frame of the toolkit's attitude convention, from the orbit model: columns x,
// y, z in ECI (+z toward the Earth's centre, +y opposite r x v, x = y x z). With zero
// attitude it is the spacecraft frame.
inline void orbital_frame(const orbit_params& orbit, double tai, double x[3], double y[3], double z[3]) {
  double r[3], v[3], h[3];
  orbit_state(orbit, tai, r, v);
  for (int k = 0; k < 3; ++k) z[k] = -r[k];
  unit3(z);
  cross3(r, v, h);
  for (int k = 0; k < 3; ++k) y[k] = -h[k];
  unit3(y);
  cross3(y, z, x);
}

// A geolocation state of one 45-degree mirror (normal along +x at scan angle 0) and a sensor
// looking along -x, in the frame of the spacecraft: HSB-like, with four space views.
inline GeoAnc mirror_anc(int32_t instrument = GEO_HSB) {
  GeoAnc a{};
  a.instrument = instrument;
  a.numReflectors = instrument == GEO_AMSU ? 3 : 1;
  a.numSensorPts = instrument == GEO_AMSU ? 3 : 1;
  a.numFootprints = instrument == GEO_AMSU ? 30 : 90;
  a.numCalViews = instrument == GEO_AMSU ? 2 : 4;
  a.numMoonAngs = instrument == GEO_AMSU ? 3 : 4;
  a.fpTimeStep = instrument == GEO_AMSU ? 0.2 : 0.019;
  for (int r = 0; r < GEO_MAX_REFLECTORS; ++r) {
    a.reflector[r].refl0PosNormUnitVec[0] = std::sin(45 * DEG);
    a.reflector[r].refl0PosNormUnitVec[2] = std::cos(45 * DEG);
    for (int k = 0; k < 3; ++k) a.reflector[r].scanAxisToSCFrame[k][k] = 1.0;
    a.sensorPt[r].effBoreUnitVector[0] = -1.0;
  }
  a.ZenGlintCheck = 0.05;
  a.AziGlintCheck = 0.05;
  a.Glint_Cutoff = 85.0;
  return a;
}

// A scan whose nadir lies at `tai`, first and last footprints `half` seconds before and
// after, filled as the ephemeris step leaves it (positions from the toolkit's ephemeris).
inline void scan_at(double tai, double half, GeoScanIn& in, GeoScanOut& out) {
  in = GeoScanIn{};
  out = GeoScanOut{};
  in.nadirTAI = tai;
  in.fp[0].time = tai - half;
  in.fp[89].time = tai + half;
  for (int i = 0; i < 90; ++i) in.fp[i].time = tai - half + 2.0 * half * i / 89.0;
  PGS_TD_TAItoUTC(tai, out.nadirUTC);
  out.tFirstFp.offset = -half;
  out.tLastFp.offset = half;
  GeoTimePt* pts[3] = {&out.tNadir, &out.tFirstFp, &out.tLastFp};
  for (GeoTimePt* p : pts) {
    double pos[1][3];
    const double off = p == &out.tNadir ? 0.0 : p->offset;
    PGS_EPH_EphemAttit(PGSd_GEO_SC_TAG, 1, out.nadirUTC, &off, 1, 0, nullptr, pos, nullptr, nullptr, nullptr,
                       nullptr);
    std::memcpy(p->posECI, pos[0], sizeof p->posECI);
  }
}

// The run state that the geolocation reads: files listed, quiet.
inline void quiet_run_state() {
  NoEPH_Files = 0;
  NoATT_Files = 0;
  print_Level1A = 0;
}

// PyEphem's date text of a UTC text.
inline std::string ephem_date(const std::string& utc) {
  std::string d = utc.substr(0, 26);
  d[4] = d[7] = '/';
  d[10] = ' ';
  return d;
}

// ECR position of a geodetic point (degrees) on WGS84 at height h (m).
inline void geo_to_ecr(double latDeg, double lonDeg, double h, double p[3]) {
  PGS_CSC_GEOtoECR(lonDeg * DEG, latDeg * DEG, h, "WGS84", p);
}

// Sun position in ECR at a UTC time (toolkit).
inline void sun_ecr(const char* utc, double s[3]) {
  double pv[1][6], ecr[1][6];
  PGS_CBP_Earth_CB_Vector(0, utc, nullptr, PGSd_CBP_SUN, pv);
  pv[0][3] = pv[0][4] = pv[0][5] = 0;
  PGS_CSC_ECItoECR(0, utc, nullptr, pv, ecr);
  for (int k = 0; k < 3; ++k) s[k] = ecr[0][k];
}

}  // namespace geofin
