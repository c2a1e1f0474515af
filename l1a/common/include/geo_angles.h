// Sun glint, moon and viewing angles of one scan line (the steps calcSunGlint, calcMoonAng,
// calcZenAzimuth and calcFpGlintDist declared in geo_steps.h), with the mathematics they are
// built from. The mathematics takes plain vectors so that it can be checked on its own.
//
// Frames: ECI is the J2000 mean equator and equinox, ECR the Earth-fixed frame; positions in
// metres. Angles are radians inside the mathematics and degrees in the records.
#pragma once
#include <cstdint>

#include "geo_records.h"
#include "geo_steps.h"
#include "pgs_types.h"
#include "status_codes.h"

// Status codes: status_codes.h (msg/geo_final.msgdef).

// Radius of the spherical Earth of the glint search, m.
inline constexpr double GEO_GLINT_EARTH_RADIUS = 6371000.0;
// Ellipsoid of the glint refinement: squares of the semi-axes 6378245 m and 6356863 m.
inline constexpr double GEO_GLINT_ELLI_A2 = 40682009280025.0;
inline constexpr double GEO_GLINT_ELLI_B2 = 40409707200769.0;
// Both glint iterations stop when a step is at most this (radians), after at most
// GEO_GLINT_MAX_UPDATES updates; reaching the last update counts as not converging.
inline constexpr double GEO_GLINT_TOLERANCE = 1.0e-6;
inline constexpr int GEO_GLINT_MAX_UPDATES = 39;
// Glint distance of a footprint when the glint lies in the Earth's shadow (km).
inline constexpr int16_t GEO_GLINT_DIST_CUTOFF = 30000;

// ---- The steps -----------------------------------------------------------------------------

// Refines the glint point (longitude and latitude in radians, from the spherical search) on
// the glint ellipsoid so that its normal bisects the directions to the sun and to the
// spacecraft (both ECR positions). The refined values go to *lonOut, *latOut; a refinement
// that does not converge gives back the starting values and the not-converging bit of
// out.glintgeoqa. Returns 0.
pgs_status calcElliGlint(const double sunECR[3], const double scECR[3], double lon, double lat, GeoScanOut& out,
                         double* lonOut, double* latOut);

// ---- The mathematics ---------------------------------------------------------------------

// Reflection angle on a sphere of radius r: the fixed point of
//   theta = (gamma + asin(r / rSun * sin theta) + asin(r / rSc * sin theta)) / 2
// from theta = gamma, where gamma is the angle between the sun and the spacecraft seen from
// the centre. Returns the number of updates made; *converged is true when a step of at most
// `tol` came before the `maxUpdates`-th update.
int geo_glint_reflection_angle(double gamma, double r, double rSun, double rSc, double tol, int maxUpdates,
                               double* theta, bool* converged);

// Glint point on the sphere of radius r for the sun and the spacecraft at unit directions
// sunHat, scHat (distances rSun, rSc from the centre), in the frame of the inputs. Returns
// false when the reflection angle did not converge (the last value is used all the same).
bool geo_glint_sphere_point(const double sunHat[3], double rSun, const double scHat[3], double rSc, double r,
                            double point[3]);

// Outcome of the ellipsoid refinement.
enum geo_elli_result : int32_t {
  GEO_ELLI_CONVERGED = 0,    // *lon, *lat hold the refined point
  GEO_ELLI_ALIGNED = 1,      // the normal already lies along the bisector (|x| >= 1): unchanged
  GEO_ELLI_NO_CONVERGENCE = 2,   // *lon, *lat unchanged
};
// The iteration of calcElliGlint on the ellipsoid with squared semi-axes a2, b2: on return
// *lon, *lat (radians) hold the result; *xOut the last bisector cosine; *iterations the
// updates made.
geo_elli_result geo_glint_ellipsoid(const double sun[3], const double sc[3], double a2, double b2, double tol,
                                    int maxUpdates, double* lon, double* lat, double* xOut, int* iterations);
// Point of the ellipsoid (squared semi-axes a2, b2) whose normal has geodetic longitude lon
// and latitude lat (radians), and that unit normal.
void geo_ellipsoid_point(double lon, double lat, double a2, double b2, double point[3], double normal[3]);

// How far two azimuths (radians) are from opposite, degrees: | |aSc - aSun| - 180 |.
double geo_glint_azimuth_mismatch_deg(double aScRad, double aSunRad);

// Rotation matrix (body to ECI) of a unit quaternion, scalar first.
void geo_quaternion_matrix(const double q[4], double m[3][3]);
// Angle (degrees) between a vector and a unit direction; -9999 when the vector has no length.
double geo_angle_to_deg(const double v[3], const double dirUnit[3]);

// Glint point at time t between the glint points (lat0, lon0) at t0 and (lat1, lon1) at t1,
// degrees: latitude linear, longitude along the shorter arc, in [-180, 180].
void geo_glint_interpolate(double t, double t0, double lat0, double lon0, double t1, double lat1, double lon1,
                           double* lat, double* lon);
// The glint distance of a footprint from the great-circle distance d (km): d + 0.5 truncated,
// or -9999 when d exceeds 99990.
int16_t geo_glint_distance_km(double d);
