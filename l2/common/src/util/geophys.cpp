// Geophysical helpers of level 2: gravity, geopotential, ellipsoid geometry, Legendre
// functions, multiple-angle sines and cosines, saturation mixing ratio and tropopause.
#include "l2_geophys.h"

#include <cmath>

#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

// Computes gravity, geopotential and the Earth geometry behind them, plus two atmospheric
// quantities, saturation mixing ratio and tropopause pressure. The geopotential path turns a
// geodetic point into a geocentric latitude and radius, evaluates Legendre functions and longitude
// harmonics there, and folds them into one sum per degree. Those sums are cached for the last
// point, so a profile of heights at one place costs a single update. The cache and the static work
// arrays are shared by all callers, so calls that use them must not overlap between threads.
constexpr double PI = 3.14159265358979323846;
constexpr double DEG_PER_RAD = 57.295779513082323;

// Reference ellipsoid and its normal gravity.
constexpr double ELL_A = 6378137.0;                // semi-major axis (m)
constexpr double ELL_E2 = 0.00669437999013;        // first eccentricity squared
constexpr double GAMMA_EQUATOR = 9.7803253359;     // normal gravity at the equator (m/s2)
constexpr double GAMMA_K = 0.00193185265246;       // normal-gravity constant

// Spherical-harmonic gravity field of geopot.
constexpr double FIELD_A = 6378136.3;              // reference radius (m)
constexpr double FIELD_GM = 3.986004415e14;        // m3/s2
constexpr double EARTH_OMEGA = 7.292115e-5;        // rad/s
struct harmonic_term {
  int n, m;
  double c, s;  // fully normalised coefficients
};
// A term of higher degree or order needs FIELD_NMAX or FIELD_MMAX raised with it, because these
// size the cached arrays and bound the loops that fill them.
constexpr harmonic_term FIELD_TERMS[] = {
    {2, 0, -4.84165357193e-4, 0.0},
    {2, 2, 2.439143599986e-6, -1.400166866006e-6},
    {3, 0, 9.572542012393e-7, 0.0},
    {3, 1, 2.029988763752e-6, 2.485131460617e-7},
    {3, 2, 9.046277682501e-7, -6.190259682626e-7},
    {3, 3, 7.210726380436e-7, 1.414356233909e-6},
    {4, 3, 9.907718094837e-7, -2.009283690541e-7},
};
constexpr int FIELD_NMAX = 4;
constexpr int FIELD_MMAX = 3;

// Legendre functions: orders below 10, degrees up to 10 (square roots of 1..21).
constexpr int LEG_ORDER_LIMIT = 10;
constexpr int LEG_DEGREE_MAX = 10;
// The recursion reaches sqrt(2n + 1), which is sqrt(21) at degree 10.
constexpr int LEG_ROOTS = 2 * LEG_DEGREE_MAX + 1;

constexpr int k_ptrop_max_levels = 100;

}  // namespace

// ---------------------------------------------------------------------------------------

float gravity(const float& z, const float& u, const float& v, const double& latitude, const double& longitude) {
  const float phi = static_cast<float>(latitude / DEG_PER_RAD);
  const float sinphi = std::sin(phi);
  const float cosphi = std::cos(phi);
  const float sin2phi = std::sin(2.0f * phi);
  const double lon_term = std::cos(2.0 * (longitude + 18.0) / DEG_PER_RAD);
  const float g_sur = 9.780455f * (1.0f + 0.00530157f * sinphi * sinphi - 5.85e-6f * sin2phi * sin2phi +
                                   6.4e-6f * cosphi * cosphi * static_cast<float>(lon_term));
  // Surface radius in metres: about 6356.9 km at the poles and 6378.4 km at the equator.
  const float r_sur = std::sqrt(4.0410311e13f / (1.0f - 0.006724285f * cosphi * cosphi));
  const float omega = 7.2722054e-5f;
  // Centrifugal part for air at rest on the surface. Adding it to g_sur gives the pull of the mass
  // alone, which can then be scaled with distance.
  const float c_sur = omega * omega * r_sur * cosphi * cosphi;
  const float r = r_sur + z;
  // Total eastward speed about the axis: one turn in 86400 s at this latitude, plus the wind.
  const float speed_east = r * 2.0f * static_cast<float>(PI) * cosphi / 86400.0f + u;
  // The mass pull falls as (r_sur / r) squared, and the centrifugal effect of the moving air is
  // taken off. At z = 0 without wind the two centrifugal parts cancel and g_sur remains.
  return g_sur + c_sur - (speed_east * speed_east + v * v) / r - (g_sur + c_sur) * (1.0f - r_sur * r_sur / (r * r));
}

// ---------------------------------------------------------------------------------------

double radgra(const double& latitude, const double& longitude, const double& height, double& geocentric_latitude,
              double& normal_gravity, double& radius) {
  const double phi = latitude / DEG_PER_RAD;
  const double lam = longitude / DEG_PER_RAD;
  const double sinphi = std::sin(phi);
  const double w = std::sqrt(1.0 - ELL_E2 * sinphi * sinphi);
  const double nu = ELL_A / w;  // prime-vertical radius of curvature
  const double x = (nu + height) * std::cos(phi) * std::cos(lam);
  const double y = (nu + height) * std::cos(phi) * std::sin(lam);
  // The factor 1 - ELL_E2 shortens the polar component, which is what makes geocentric latitude
  // differ from geodetic latitude between equator and pole.
  const double zc = (nu * (1.0 - ELL_E2) + height) * sinphi;
  const double rho = std::sqrt(x * x + y * y);
  radius = std::sqrt(x * x + y * y + zc * zc);
  geocentric_latitude = std::atan(zc / rho);
  // On the axis the division above has a zero divisor, so the sign of zc picks the pole.
  if (rho == 0.0) geocentric_latitude = zc >= 0.0 ? PI / 2.0 : -PI / 2.0;
  // This is the gravity on the ellipsoid itself; height does not enter it, though it does enter
  // radius.
  normal_gravity = GAMMA_EQUATOR * (1.0 + GAMMA_K * sinphi * sinphi) / w;
  return geocentric_latitude;
}

// ---------------------------------------------------------------------------------------

void legendre(const int32_t& m, const double& colatitude, double* values, double* derivatives, const int32_t& nmax,
              double* sectorial, const int32_t& flag) {
  // The root tables are filled on the first call and reused. Entry 0 is never set, and the range
  // check below keeps the recursions from needing it.
  static bool ready = false;
  static double root[LEG_ROOTS + 1];      // root[k] = sqrt(k), k = 1..21
  static double inv_root[LEG_ROOTS + 1];  // 1 / sqrt(k)
  if (!ready) {
    for (int k = 1; k <= LEG_ROOTS; ++k) {
      root[k] = std::sqrt(static_cast<double>(k));
      inv_root[k] = 1.0 / root[k];
    }
    ready = true;
  }
  // A refused request leaves all output arrays as they were. An accepted one needs room for nmax +
  // 1 values and m + 1 sectorial entries.
  if (m < 0 || m >= LEG_ORDER_LIMIT || nmax < m || nmax > LEG_DEGREE_MAX) {
    const int32_t order_limit = LEG_ORDER_LIMIT - 1, degree_limit = LEG_DEGREE_MAX;
    vesk_msgf(LEGENDRE_RANGE, "legendre()", i2s(m), i2s(nmax), i2s(order_limit), i2s(degree_limit));
    return;
  }
  const double c = std::cos(colatitude);
  const double s = std::sin(colatitude);

  // Sectorial functions Pkk, k = 0..m.
  sectorial[0] = 1.0;
  // These seed column m. For example, sectorial[2] is sqrt(5) / 2 * s * sqrt(3) * s, or sqrt(15) /
  // 2 * s^2.
  if (m >= 1) sectorial[1] = root[3] * s;
  for (int k = 2; k <= m; ++k) sectorial[k] = root[2 * k + 1] * inv_root[2 * k] * s * sectorial[k - 1];

  // Column m by the recursion in degree.
  for (int n = 0; n < m; ++n) values[n] = 0.0;
  values[m] = sectorial[m];
  if (nmax > m) values[m + 1] = root[2 * m + 3] * c * sectorial[m];
  // Each degree needs the two below it, hence the separate start at m and m + 1. For m = 0, n = 2:
  // a = sqrt(15) / 2 and b = sqrt(5) / 2, which gives sqrt(5) / 2 * (3c^2 - 1).
  for (int n = m + 2; n <= nmax; ++n) {
    const double denom = inv_root[n - m] * inv_root[n + m];
    const double a = root[2 * n - 1] * root[2 * n + 1] * denom;
    const double b = root[2 * n + 1] * root[n + m - 1] * root[n - m - 1] * inv_root[2 * n - 3] * denom;
    values[n] = a * c * values[n - 1] - b * values[n - 2];
  }

  // The derivative divides by sin(theta), so at s = 0 it is not formed and the derivatives array
  // stays untouched, just as with flag 1.
  if (flag == 1 || s == 0.0) return;
  // dPnm/dtheta = (n cos(theta) Pnm - sqrt((2n+1)/(2n-1)) sqrt((n-m)(n+m)) Pn-1,m) / sin(theta).
  for (int n = 0; n < m; ++n) derivatives[n] = 0.0;
  derivatives[m] = m * c * values[m] / s;
  for (int n = m + 1; n <= nmax; ++n)
    derivatives[n] =
        (n * c * values[n] - root[2 * n + 1] * inv_root[2 * n - 1] * root[n - m] * root[n + m] * values[n - 1]) / s;
}

// ---------------------------------------------------------------------------------------

void dscml(const double& lambda, const int32_t& mmax, double* sines, double* cosines) {
  if (mmax < 0) return;
  sines[0] = 0.0;
  cosines[0] = 1.0;
  if (mmax < 1) return;
  const double c = std::cos(lambda);
  sines[1] = std::sin(lambda);
  cosines[1] = c;
  // Uses sin(m x) = 2 cos(x) sin((m - 1) x) - sin((m - 2) x), and the same for cosines, so one
  // sine and one cosine call serve all orders. The arrays need mmax + 1 entries.
  for (int m = 2; m <= mmax; ++m) {
    sines[m] = 2.0 * c * sines[m - 1] - sines[m - 2];
    cosines[m] = 2.0 * c * cosines[m - 1] - cosines[m - 2];
  }
}

// ---------------------------------------------------------------------------------------

namespace {

// The per-point state of geopot: the last point, its geocentric latitude and radius, the
// Legendre functions in triangular order (entry n(n+1)/2 + m), the longitude terms and the
// per-degree sums coef(1..4).
struct geopot_point {
  // No real latitude or longitude is this value, so the first call fills both the Legendre and the
  // longitude parts.
  double latitude = -999.99;
  double longitude = -999.99;
  double geocentric_latitude = 0.0;
  double radius = 0.0;
  double pnm[(FIELD_NMAX + 1) * (FIELD_NMAX + 2) / 2] = {};
  double sin_m[FIELD_MMAX + 1] = {};
  double cos_m[FIELD_MMAX + 1] = {};
  double coef[FIELD_NMAX + 1] = {};  // coef[n], n = 1..4
  // Counts recomputations, not calls of geopot.
  int64_t updates = 0;
};
geopot_point g_point;

void geopot_update(const double& latitude, const double& longitude) {
  geopot_point& gp = g_point;
  // The radius is taken on the ellipsoid, because geopot adds its own height later.
  const double height = 0.0;
  double gamma = 0.0;
  radgra(latitude, longitude, height, gp.geocentric_latitude, gamma, gp.radius);
  // Latitude and longitude are refreshed separately, since a move along a parallel leaves the
  // Legendre functions valid. The comparison is with the last point computed, so tiny steps cannot
  // add up unnoticed.
  if (std::fabs(latitude - gp.latitude) > 1e-7) {
    const double colat = PI / 2.0 - gp.geocentric_latitude;
    const int32_t nmax = FIELD_NMAX, flag = 1;
    double values[FIELD_NMAX + 1], derivs[FIELD_NMAX + 1], sect[FIELD_MMAX + 1];
    for (int32_t m = 0; m <= FIELD_MMAX; ++m) {
      legendre(m, colat, values, derivs, nmax, sect, flag);
      // Row n starts at n(n + 1) / 2, so P11 is entry 2 and P43 is entry 13.
      for (int n = m; n <= FIELD_NMAX; ++n) gp.pnm[n * (n + 1) / 2 + m] = values[n];
    }
    gp.latitude = latitude;
  }
  if (std::fabs(longitude - gp.longitude) > 1e-7) {
    const double lam = longitude / DEG_PER_RAD;
    const int32_t mmax = FIELD_MMAX;
    dscml(lam, mmax, gp.sin_m, gp.cos_m);
    gp.longitude = longitude;
  }
  // The sums mix both coordinates, so they are rebuilt when either one changed. No term has degree
  // 1, so coef[1] stays 0.
  for (double& c : gp.coef) c = 0.0;
  for (const harmonic_term& h : FIELD_TERMS)
    gp.coef[h.n] += gp.pnm[h.n * (h.n + 1) / 2 + h.m] * (h.c * gp.cos_m[h.m] + h.s * gp.sin_m[h.m]);
  ++gp.updates;
}

}  // namespace

float geopot(const float& z, const float& u, const float& v, const double& latitude, const double& longitude) {
  geopot_point& gp = g_point;
  // Height and wind are not part of the test: they enter below and need no new harmonics.
  if (std::fabs(latitude - gp.latitude) > 1e-7 || std::fabs(longitude - gp.longitude) > 1e-7)
    geopot_update(latitude, longitude);
  const double re = gp.radius;
  const double r = re + z;
  const double b = FIELD_A / re;
  const double d = FIELD_A / r;
  const double cos_phic = gp.pnm[2] / static_cast<double>(1.7320508f);  // P11 / sqrt(3)
  // The degree-0 part of the potential at the surface minus that at height z. The loop adds
  // degrees 1 to 4 with one more power of each ratio, b^(k+1) - d^(k+1).
  double sum = b - d;
  double bk = b, dk = d;
  for (int k = 1; k <= FIELD_NMAX; ++k) {
    bk *= b;
    dk *= d;
    sum += gp.coef[k] * (bk - dk);
  }
  const double ratio = re / r;
  // Rotation and wind are combined before squaring, because the centrifugal effect depends on the
  // total speed.
  const double ue = re * EARTH_OMEGA * cos_phic + ratio * u;  // eastward speed carried down to the surface
  const double vn = ratio * v;
  const double ua = r * EARTH_OMEGA * cos_phic + u;
  // Surface minus height again, so at z = 0 this and the sum both vanish and geopot returns 0. At
  // 1000 m without wind the result is close to 9800 m2/s2.
  const double kinetic = 0.5 * (ue * ue + vn * vn - ua * ua - static_cast<double>(v) * v);
  return static_cast<float>(FIELD_GM / FIELD_A * sum + kinetic);
}

int64_t geopot_point_updates() { return g_point.updates; }

// ---------------------------------------------------------------------------------------

float satmmr(const float& p, const float& t) {
  float es;
  // Saturation is over liquid water from 273.15 K up and over ice below. The leading factor is a
  // small pressure-dependent correction for moist air; p and es are in hPa.
  if (t >= 273.15f)
    es = (1.0007f + 3.46e-6f * p) * 6.1121f * std::exp(17.502f * (t - 273.15f) / (t - 32.18f));
  else
    es = (1.0003f + 4.18e-6f * p) * 6.1115f * std::exp(22.452f * (t - 273.15f) / (t - 0.6f));
  // In g/kg: at 1000 hPa and 273.15 K, es is about 6.14 hPa and the ratio about 3.84. When the
  // vapour pressure reaches p no ratio exists and the fill value is returned.
  if (p > es) return 621.9859f * es / (p - es);
  return VESK_FILL_F;
}

// ---------------------------------------------------------------------------------------

float ptrop(const int32_t& n, const float* p, const float* t) {
  static float z[k_ptrop_max_levels], h0[k_ptrop_max_levels], lapse[k_ptrop_max_levels];
  static int32_t l1 = 0, l2 = 0;
  if (n < 1 || n > k_ptrop_max_levels) {
    const int32_t limit = k_ptrop_max_levels;
    vesk_msgf(PTROP_LEVEL_COUNT, "ptrop()", i2s(n), i2s(limit));
    return VESK_FILL_F;
  }
  // 1-based views.
  auto P = [&](int32_t i) { return p[i - 1]; };
  auto T = [&](int32_t i) { return t[i - 1]; };
  auto Z = [&](int32_t i) -> float& { return z[i - 1]; };

  // Search limits among levels 1..n-1: l1 the last level above 10 hPa (the top level when
  // there is none), l2 the last level above 550 hPa.
  l1 = 0;
  l2 = 0;
  for (int32_t i = 1; i <= n - 1; ++i) {
    if (P(i) < 10.0f) l1 = i;
    if (P(i) < 550.0f) l2 = i;
  }
  // No level lies above 550 hPa, so there is nothing to search. This result is 0, unlike the fill
  // value for a bad level count or a failed search.
  if (l2 == 0) return 0.0f;
  if (l1 == 0) l1 = 1;

  // Heights (km) above the bottom level.
  Z(n) = 0.0f;
  // Levels run from the top down to n, so heights are built from the bottom up.
  for (int32_t i = n - 1; i >= 1; --i) {
    // Minus the scale height in km, from the mean temperature of the layer: 250 K gives about
    // -7.32. The logarithm is negative where pressure rises downward, so the thickness comes out
    // positive.
    h0[i - 1] = -0.5f * (T(i) + T(i + 1)) * 28.7058315f / 980.665f;
    Z(i) = Z(i + 1) + h0[i - 1] * std::log(P(i) / P(i + 1));
  }

  // Upward search for the lowest level above which the lapse rate stays at most 2 K/km
  // over 2 km.
  int32_t k = 0;
  for (int32_t j = l2; j >= l1; --j) {
    lapse[j - 1] = -(T(j) - T(j + 1)) / (Z(j) - Z(j + 1));
    if (k == 0) {
      // The candidate is the lower level of the stable layer. A fall of 1 K over 1 km is a lapse
      // of 1 K/km and qualifies.
      if (lapse[j - 1] <= 2.0f) k = j + 1;
    } else {
      // Once a level lies more than 2 km above the candidate, the candidate is accepted without
      // testing that level.
      if (Z(j) - Z(k) > 2.0f) break;
      // The mean lapse from the candidate up to this level counts, not that of the single layer.
      // After a rejection the search for a new candidate starts one level higher.
      if (-(T(j) - T(k)) / (Z(j) - Z(k)) > 2.0f) k = 0;
    }
  }
  // A candidate still standing when the loop runs out at l1 is also returned.
  if (k != 0) return P(k);

  vesk_msgf(PTROP_NONE, "ptrop()");
  // Leaving the loop early needs a candidate, so when none was found the lapse of each level from
  // l1 to l2 was computed in this call.
  for (int32_t i = l1; i <= l2; ++i)
    vesk_msgf(PTROP_LEVEL, "ptrop()", i2s(i), r2s(P(i), "f8.1"), r2s(T(i), "f7.1"), r2s(Z(i), "f7.1"),
              r2s(h0[i - 1], "f7.3"), r2s(lapse[i - 1], "f7.3"));
  return VESK_FILL_F;
}
