// The mathematics of the sun-glint search: the reflection angle on a sphere, the glint point
// on the sphere, the refinement on the ellipsoid, and the interpolation of the glint point
// between the scan's time points.
#include <cmath>

#include "geo_angles.h"
#include "science.h"

namespace {

// Finds the point where sunlight reflects toward the spacecraft, first on a sphere and then on the
// ellipsoid. The sphere solution comes from a fixed-point iteration on the reflection angle; the
// ellipsoid step improves a given longitude and latitude by turning the surface normal toward the
// bisector of the Sun and spacecraft directions. Angles are in radians there, while the
// interpolation and the functions with a degree result work in degrees. Small helpers normalise
// vectors and guard asin against rounding.
constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool unit(const double a[3], double out[3]) {
  const double n = std::sqrt(dot(a, a));
  // The negated test also rejects a NaN length; out is left untouched on failure.
  if (!(n > 0.0) || !std::isfinite(n)) return false;
  for (int k = 0; k < 3; ++k) out[k] = a[k] / n;
  return true;
}

// asin with its argument held inside [-1, 1] against rounding.
double asin_clamped(double x) { return std::asin(std::fmax(-1.0, std::fmin(1.0, x))); }

}  // namespace

// Solves 2*theta = gamma + asin(r/rSun*sin(theta)) + asin(r/rSc*sin(theta)) by repeated
// substitution, starting at gamma. The last iterate is stored even without convergence. A small
// step on the very last allowed update still reports converged as false.
int geo_glint_reflection_angle(double gamma, double r, double rSun, double rSc, double tol, int maxUpdates,
                               double* theta, bool* converged) {
  double th = gamma;
  *converged = false;
  int updates = 0;
  while (updates < maxUpdates) {
    const double next = 0.5 * (gamma + asin_clamped(r / rSun * std::sin(th)) + asin_clamped(r / rSc * std::sin(th)));
    ++updates;
    const double step = std::fabs(next - th);
    th = next;
    if (step <= tol) {
      *converged = updates < maxUpdates;
      break;
    }
  }
  *theta = th;
  return updates;
}

bool geo_glint_sphere_point(const double sunHat[3], double rSun, const double scHat[3], double rSc, double r,
                            double point[3]) {
  const double gamma = std::acos(std::fmax(-1.0, std::fmin(1.0, dot(sunHat, scHat))));
  double theta = 0;
  bool converged = false;
  geo_glint_reflection_angle(gamma, r, rSun, rSc, GEO_GLINT_TOLERANCE, GEO_GLINT_MAX_UPDATES, &theta, &converged);
  const double eta = asin_clamped(r / rSc * std::sin(theta));
  const double phiSc = theta - eta;       // central angle from the sub-satellite direction
  const double phiSun = gamma - phiSc;    // central angle from the sub-solar direction
  const double sg = std::sin(gamma);
  if (sg < 1e-12) {
    // Sun straight above the spacecraft: the glint lies below the spacecraft.
    for (int k = 0; k < 3; ++k) point[k] = r * scHat[k];
  } else {
    // Spherical interpolation between the two directions: with phiSc = 0 the Sun term vanishes and
    // the point is r*scHat.
    for (int k = 0; k < 3; ++k) point[k] = r / sg * (std::sin(phiSc) * sunHat[k] + std::sin(phiSun) * scHat[k]);
  }
  return converged;
}

// Takes geodetic latitude, and a2 and b2 as squared semi-axes. At lon = lat = 0 the normal is
// (1,0,0), k is 1/a and the point is (a,0,0).
void geo_ellipsoid_point(double lon, double lat, double a2, double b2, double point[3], double normal[3]) {
  normal[0] = std::cos(lon) * std::cos(lat);
  normal[1] = std::sin(lon) * std::cos(lat);
  normal[2] = std::sin(lat);
  // The point whose normal is n: P = k (a2 nx, a2 ny, b2 nz) with k putting P on the surface.
  const double k = 1.0 / std::sqrt(a2 * (normal[0] * normal[0] + normal[1] * normal[1]) + b2 * normal[2] * normal[2]);
  point[0] = k * a2 * normal[0];
  point[1] = k * a2 * normal[1];
  point[2] = k * b2 * normal[2];
}

// lon and lat are both the starting guess and the result, and keep the guess when there is no
// convergence. xOut holds the last computed cosine between normal and bisector.
geo_elli_result geo_glint_ellipsoid(const double sun[3], const double sc[3], double a2, double b2, double tol,
                                    int maxUpdates, double* lon, double* lat, double* xOut, int* iterations) {
  double lam = *lon, phi = *lat;
  *xOut = 0.0;
  *iterations = 0;
  for (int it = 1; it <= maxUpdates; ++it) {
    *iterations = it;
    double p[3], n[3], dSun[3], dSc[3], h[3];
    geo_ellipsoid_point(lam, phi, a2, b2, p, n);
    const double toSun[3] = {sun[0] - p[0], sun[1] - p[1], sun[2] - p[2]};
    const double toSc[3] = {sc[0] - p[0], sc[1] - p[1], sc[2] - p[2]};
    if (!unit(toSun, dSun) || !unit(toSc, dSc)) return GEO_ELLI_NO_CONVERGENCE;
    const double sum[3] = {dSun[0] + dSc[0], dSun[1] + dSc[1], dSun[2] + dSc[2]};
    if (!unit(sum, h)) return GEO_ELLI_NO_CONVERGENCE;
    const double x = dot(n, h);
    *xOut = x;
    // Rounding can bring the cosine to 1; leaving here avoids dividing by a zero sin(psi) below.
    if (std::fabs(x) >= 1.0) {
      *lon = lam;
      *lat = phi;
      return GEO_ELLI_ALIGNED;
    }
    // Turn the normal a fifth of the way toward the bisector.
    const double psi = std::acos(x), sp = std::sin(psi);
    const double a = std::sin(0.8 * psi) / sp, b = std::sin(0.2 * psi) / sp;
    const double m[3] = {a * n[0] + b * h[0], a * n[1] + b * h[1], a * n[2] + b * h[2]};
    const double lam2 = std::atan2(m[1], m[0]);
    const double phi2 = asin_clamped(m[2]);
    // A jump of atan2 from pi to -pi counts as a large step, so the loop simply goes on.
    const bool small = std::fabs(lam2 - lam) <= tol && std::fabs(phi2 - phi) <= tol;
    lam = lam2;
    phi = phi2;
    if (small && it < maxUpdates) {
      *lon = lam;
      *lat = phi;
      return GEO_ELLI_CONVERGED;
    }
  }
  return GEO_ELLI_NO_CONVERGENCE;
}

// Zero when the azimuths are opposite: 350 and 170 degrees give 0, 10 and 20 degrees give 170.
double geo_glint_azimuth_mismatch_deg(double aScRad, double aSunRad) {
  return std::fabs(std::fabs(aScRad - aSunRad) / DEG - 180.0);
}

// Expects a unit quaternion, scalar part first; nothing is normalised here.
void geo_quaternion_matrix(const double q[4], double m[3][3]) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  m[0][0] = 1 - 2 * (y * y + z * z);
  m[0][1] = 2 * (x * y - w * z);
  m[0][2] = 2 * (x * z + w * y);
  m[1][0] = 2 * (x * y + w * z);
  m[1][1] = 1 - 2 * (x * x + z * z);
  m[1][2] = 2 * (y * z - w * x);
  m[2][0] = 2 * (x * z - w * y);
  m[2][1] = 2 * (y * z + w * x);
  m[2][2] = 1 - 2 * (x * x + y * y);
}

double geo_angle_to_deg(const double v[3], const double dirUnit[3]) {
  double u[3];
  if (!unit(v, u)) return GEO_FILL;
  return std::acos(std::fmax(-1.0, std::fmin(1.0, dot(u, dirUnit)))) / DEG;
}

// Longitude takes the short way round: from 179 to -179 the difference -358 becomes 2, so three
// quarters of the way gives 180.5, stored as -179.5. Equal times return the first point.
void geo_glint_interpolate(double t, double t0, double lat0, double lon0, double t1, double lat1, double lon1,
                           double* lat, double* lon) {
  const double span = t1 - t0;
  const double h = span != 0.0 ? (t - t0) / span : 0.0;
  double dlon = lon1 - lon0;
  if (dlon < -180.0) dlon += 360.0;
  if (dlon > 180.0) dlon -= 360.0;
  double l = lon0 + h * dlon;
  if (l < -180.0) l += 360.0;
  if (l > 180.0) l -= 360.0;
  *lon = l;
  *lat = lat0 + h * (lat1 - lat0);
}

int16_t geo_glint_distance_km(double d) {
  // Written as a negation so that NaN also gives the fill value.
  if (!(d <= 99990.0)) return static_cast<int16_t>(GEO_FILL);
  return static_cast<int16_t>(static_cast<int32_t>(d + 0.5));
}
