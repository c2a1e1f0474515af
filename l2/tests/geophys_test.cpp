// Level-2 geophysical helpers: gravity, ellipsoid geometry against PROJ, Legendre functions
// against closed forms and orthonormality, geopotential against an independent Python
// computation, saturation mixing ratio against the enhanced vapour-pressure formula, and the
// tropopause search on constructed profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "l2_geophys.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double RAD = PI / 180.0;

// "(a,b,...)," with every number at full precision: one tuple of a Python list.
template <class... V>
std::string tuple_text(const V&... v) {
  std::ostringstream o;
  o.precision(17);
  o << '(';
  ((o << v << ','), ...);
  o << "),";
  return o.str();
}

// Runs an oracle program and returns the numbers it prints, row by row; no rows (and a
// failure) when it did not run or printed another number of rows than expected.
std::vector<std::vector<double>> oracle_rows(const std::string& prog, size_t expected) {
  bool ok = false;
  std::vector<std::vector<double>> rows = parse_rows(run_python(prog, &ok));
  EXPECT_TRUE(ok) << prog;
  EXPECT_EQ(rows.size(), expected);
  if (!ok || rows.size() != expected) rows.clear();
  return rows;
}

// ---------------------------------------------------------------------------------------
// gravity

TEST(Gravity, SurfaceValueAndItsChangeWithHeightAndWind) {
  const double lats[] = {-90.0, -45.0, 0.0, 12.5, 60.0, 89.9};
  const double lons[] = {-180.0, -18.0, 0.0, 72.0};
  for (double lat : lats)
    for (double lon : lons) {
      SCOPED_TRACE(testing::Message() << "lat " << lat << " lon " << lon);
      // At the surface without wind the centrifugal and centripetal terms cancel.
      const double phi = lat * RAD;
      const double g_sur = 9.780455 * (1.0 + 0.00530157 * std::pow(std::sin(phi), 2) -
                                       5.85e-6 * std::pow(std::sin(2 * phi), 2) +
                                       6.4e-6 * std::pow(std::cos(phi), 2) * std::cos(2 * (lon + 18.0) * RAD));
      const float z0 = 0, z1 = 1000, u0 = 0, v0 = 0, u10 = 10, v10 = 10;
      const float g0 = gravity(z0, u0, v0, lat, lon);
      EXPECT_NEAR(g0, g_sur, 2e-6);
      // Free-air gradient 2g/R, about 3.08e-6 s^-2.
      const double r = 6.371e6;
      const float g1 = gravity(z1, u0, v0, lat, lon);
      EXPECT_NEAR((g0 - g1) / 1000.0, 2.0 * g0 / r, 0.01 * 2.0 * g0 / r);
      // Eastward wind: the Coriolis (Eotvos) term -2 Omega u cos(lat) - u^2/R.
      const double eotvos = -2.0 * 7.2722054e-5 * 10.0 * std::cos(phi) - 100.0 / r;
      const float ge = gravity(z0, u10, v0, lat, lon);
      EXPECT_NEAR(ge - g0, eotvos, 2e-6 + 0.01 * std::fabs(eotvos));
      // Northward wind: -v^2/R only.
      const float gn = gravity(z0, u0, v10, lat, lon);
      EXPECT_NEAR(gn - g0, -100.0 / r, 3e-6);
    }
  const float z = 0, w = 0;
  EXPECT_GT(gravity(z, w, w, 90.0, 0.0) - gravity(z, w, w, 0.0, 0.0), 0.05f);
}

// ---------------------------------------------------------------------------------------
// radgra

TEST(Radgra, NormalGravityAtEquatorAndPole) {
  double gc = 0, g = 0, r = 0;
  const double h = 0;
  radgra(0.0, 0.0, h, gc, g, r);
  EXPECT_NEAR(g, 9.7803253359, 1e-10);
  EXPECT_NEAR(r, 6378137.0, 1e-6);
  EXPECT_EQ(gc, 0.0);
  for (double pole : {90.0, -90.0}) {
    const double res = radgra(pole, 45.0, h, gc, g, r);
    EXPECT_NEAR(g, 9.8321849378, 2e-10);
    EXPECT_NEAR(r, 6356752.3142, 1e-3);
    EXPECT_NEAR(gc, pole * RAD, 1e-12);
    EXPECT_EQ(res, gc);
  }
}

TEST(Radgra, GeocentricRadiusAndLatitudeAgreeWithProj) {
  struct point {
    double lat, lon, h;
  };
  const point points[] = {{45.0, 20.0, 0.0},     {-33.9, 151.2, 0.0},  {10.0, -75.0, 2500.0}, {89.5, 0.0, 0.0},
                          {-60.25, -170.0, -30.0}, {1e-3, 179.9, 35000.0}, {70.0, 300.0, 12.0}};
  std::string prog =
      "from pyproj import Transformer\nimport math\n"
      "tr = Transformer.from_crs('EPSG:4979', 'EPSG:4978', always_xy=True)\n"
      "for lat, lon, h in [";
  for (const point& p : points) prog += tuple_text(p.lat, p.lon, p.h);
  prog +=
      "]:\n"
      "    x, y, z = tr.transform(lon, lat, h)\n"
      "    print(repr(math.sqrt(x*x + y*y + z*z)), repr(math.atan2(z, math.hypot(x, y))))\n";
  const auto rows = oracle_rows(prog, std::size(points));
  ASSERT_FALSE(rows.empty());
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "lat " << points[k].lat << " lon " << points[k].lon << " h " << points[k].h);
    double gc = 0, g = 0, r = 0;
    const double res = radgra(points[k].lat, points[k].lon, points[k].h, gc, g, r);
    EXPECT_NEAR(r, rows[k][0], 1e-3);
    EXPECT_NEAR(gc, rows[k][1], 1e-11);
    EXPECT_EQ(res, gc);
  }
}

// ---------------------------------------------------------------------------------------
// legendre and dscml

double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }

// Fully normalised associated Legendre function from the closed forms, n <= 4.
double pbar_closed(int n, int m, double theta) {
  const double t = std::cos(theta), s = std::sin(theta);
  double p = 0;
  switch (n * 10 + m) {
    case 0: p = 1; break;
    case 10: p = t; break;
    case 11: p = s; break;
    case 20: p = (3 * t * t - 1) / 2; break;
    case 21: p = 3 * t * s; break;
    case 22: p = 3 * s * s; break;
    case 30: p = (5 * t * t * t - 3 * t) / 2; break;
    case 31: p = 1.5 * s * (5 * t * t - 1); break;
    case 32: p = 15 * t * s * s; break;
    case 33: p = 15 * s * s * s; break;
    case 40: p = (35 * t * t * t * t - 30 * t * t + 3) / 8; break;
    case 41: p = 2.5 * s * (7 * t * t * t - 3 * t); break;
    case 42: p = 7.5 * s * s * (7 * t * t - 1); break;
    case 43: p = 105 * t * s * s * s; break;
    case 44: p = 105 * s * s * s * s; break;
    default: ADD_FAILURE() << "no closed form for " << n << "," << m;
  }
  const double norm = std::sqrt((m == 0 ? 1.0 : 2.0) * (2 * n + 1) * factorial(n - m) / factorial(n + m));
  return norm * p;
}

TEST(Legendre, ClosedFormsAndTheirDerivatives) {
  const double thetas[] = {0.0, 0.1, 0.7853981633974483, 1.2, PI / 2, 2.0, 3.0, PI};
  for (double theta : thetas)
    for (int32_t m = 0; m <= 4; ++m) {
      SCOPED_TRACE(testing::Message() << "theta " << theta << " m " << m);
      const int32_t nmax = 4, flag = 0;
      double values[5], derivs[5], sect[5];
      for (double& v : values) v = -77;
      for (double& v : derivs) v = -77;
      legendre(m, theta, values, derivs, nmax, sect, flag);
      for (int n = 0; n < m; ++n) EXPECT_EQ(values[n], 0.0);
      for (int k = 0; k <= m; ++k) EXPECT_NEAR(sect[k], pbar_closed(k, k, theta), 1e-13);
      for (int n = m; n <= 4; ++n) EXPECT_NEAR(values[n], pbar_closed(n, m, theta), 1e-13) << "n " << n;
      if (std::sin(theta) == 0.0) {
        for (double v : derivs) EXPECT_EQ(v, -77);  // not computed at a pole
        continue;
      }
      // At pi the sine is not zero in double precision but too small for the derivative
      // (which divides by it) to mean anything.
      if (std::fabs(std::sin(theta)) < 1e-6) continue;
      const double h = 1e-6;
      for (int n = 0; n < m; ++n) EXPECT_EQ(derivs[n], 0.0);
      for (int n = m; n <= 4; ++n) {
        const double fd = (pbar_closed(n, m, theta + h) - pbar_closed(n, m, theta - h)) / (2 * h);
        EXPECT_NEAR(derivs[n], fd, 1e-7) << "derivative n " << n;
      }
      // Flag 1: values only.
      double d1[5] = {-5, -5, -5, -5, -5};
      const int32_t no_derivs = 1;
      legendre(m, theta, values, d1, nmax, sect, no_derivs);
      for (double v : d1) EXPECT_EQ(v, -5);
    }
  // P11 = sqrt(3) sin(theta): no phase factor.
  const int32_t m1 = 1, n1 = 1, flag = 1;
  double v[2], d[2], s[2];
  legendre(m1, 0.5, v, d, n1, s, flag);
  EXPECT_NEAR(v[1], std::sqrt(3.0) * std::sin(0.5), 1e-15);
}

// Gauss-Legendre nodes and weights on [-1, 1].
void gauss_legendre(int npts, std::vector<double>& x, std::vector<double>& w) {
  x.assign(npts, 0);
  w.assign(npts, 0);
  for (int i = 0; i < npts; ++i) {
    double z = std::cos(PI * (i + 0.75) / (npts + 0.5)), dp = 0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1, p1 = z;
      for (int k = 2; k <= npts; ++k) {
        const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = npts * (z * p1 - p0) / (z * z - 1);
      const double dz = p1 / dp;
      z -= dz;
      if (std::fabs(dz) < 1e-15) break;
    }
    x[i] = z;
    w[i] = 2 / ((1 - z * z) * dp * dp);
  }
}

TEST(Legendre, HighOrdersAreOrthonormal) {
  // Integral over the sphere of Pnm Pkm (cos or sin m lambda)^2 / 4 pi = delta(n,k): the
  // integral over cos(theta) of Pnm Pkm is 2 for m = 0 and 4 otherwise.
  std::vector<double> x, w;
  gauss_legendre(16, x, w);
  for (int32_t m = 0; m <= 9; ++m) {
    const int32_t nmax = 10, flag = 1;
    std::vector<std::vector<double>> vals;
    for (double t : x) {
      std::vector<double> v(11), d(11), s(10);
      legendre(m, std::acos(t), v.data(), d.data(), nmax, s.data(), flag);
      vals.push_back(v);
    }
    for (int n = m; n <= 10; ++n)
      for (int k = m; k <= n; ++k) {
        double integral = 0;
        for (size_t q = 0; q < x.size(); ++q) integral += w[q] * vals[q][n] * vals[q][k];
        const double expect = n == k ? (m == 0 ? 2.0 : 4.0) : 0.0;
        EXPECT_NEAR(integral, expect, 1e-11) << "m " << m << " n " << n << " k " << k;
      }
  }
}

TEST(Legendre, OrderOrDegreeOutsideItsTableIsRefused) {
  test_pcf pcf;
  pcf.install();
  struct range_case {
    int32_t m, nmax;
  };
  const range_case cases[] = {{10, 10}, {9, 11}, {3, 2}, {-1, 4}};
  for (const range_case& c : cases) {
    std::vector<double> v(16, -3), d(16, -3), s(16, -3);
    const int32_t flag = 0;
    legendre(c.m, 1.0, v.data(), d.data(), c.nmax, s.data(), flag);
    for (size_t k = 0; k < v.size(); ++k) {
      ASSERT_EQ(v[k], -3);
      ASSERT_EQ(d[k], -3);
      ASSERT_EQ(s[k], -3);
    }
  }
  EXPECT_EQ(logged(pcf, 106524280), 4) << pcf.log();
  EXPECT_EQ(logged(pcf, 106524280, "order 9 up to degree 11"), 1) << pcf.log();
  expect_clean_log(pcf);
  // The largest table entries are accepted.
  std::vector<double> v(11), d(11), s(10);
  const int32_t m = 9, nmax = 10, flag = 0;
  legendre(m, 1.0, v.data(), d.data(), nmax, s.data(), flag);
  EXPECT_GT(std::fabs(v[10]), 0.0);
}

TEST(Dscml, MultipleAngles) {
  for (double lam : {0.0, 0.3, -1.7, PI, 4.0}) {
    const int32_t mmax = 8;
    double s[9], c[9];
    dscml(lam, mmax, s, c);
    for (int m = 0; m <= mmax; ++m) {
      EXPECT_NEAR(s[m], std::sin(m * lam), 1e-13) << "lambda " << lam << " m " << m;
      EXPECT_NEAR(c[m], std::cos(m * lam), 1e-13) << "lambda " << lam << " m " << m;
    }
  }
  double s[2] = {9, 9}, c[2] = {9, 9};
  const int32_t zero = 0;
  dscml(1.0, zero, s, c);
  EXPECT_EQ(s[0], 0.0);
  EXPECT_EQ(c[0], 1.0);
  EXPECT_EQ(s[1], 9.0);
}

// ---------------------------------------------------------------------------------------
// geopot

TEST(Geopot, ZeroAtTheSurfaceForAnyWind) {
  const float z = 0;
  for (double lat : {-80.0, 0.0, 33.0})
    for (float u : {0.0f, 25.0f, -40.0f}) {
      const float v = 0.5f * u;
      EXPECT_EQ(geopot(z, u, v, lat, 100.0), 0.0f) << "lat " << lat << " u " << u;
    }
}

TEST(Geopot, SumsAreKeptForThePoint) {
  const float z = 5000, w = 0;
  const double lat = 12.345, lon = -67.89;
  const float first = geopot(z, w, w, lat, lon);
  const int64_t after_first = geopot_point_updates();
  EXPECT_EQ(geopot(z, w, w, lat, lon), first);
  EXPECT_EQ(geopot(z, w, w, lat + 1e-8, lon), first);
  EXPECT_EQ(geopot(z, w, w, lat, lon - 1e-8), first);
  EXPECT_EQ(geopot_point_updates(), after_first);
  geopot(z, w, w, lat + 1e-6, lon);
  EXPECT_EQ(geopot_point_updates(), after_first + 1);
  geopot(z, w, w, lat + 1e-6, lon + 1.0);
  EXPECT_EQ(geopot_point_updates(), after_first + 2);
  // Back to the first point: the sums are rebuilt and give the same value.
  EXPECT_EQ(geopot(z, w, w, lat, lon), first);
  EXPECT_EQ(geopot_point_updates(), after_first + 3);
}

TEST(Geopot, AgreesWithAnIndependentSphericalHarmonicSum) {
  struct gp_case {
    double lat, lon;
    float z, u, v;
  };
  const gp_case cases[] = {{45.0, 20.0, 10000.0f, 0.0f, 0.0f},   {45.0, 20.0, 100.0f, 0.0f, 0.0f},
                           {-12.0, 130.0, 5000.0f, 15.0f, -5.0f}, {0.0, -60.0, 20000.0f, -30.0f, 10.0f},
                           {75.0, 200.0, 50000.0f, 0.0f, 0.0f},  {-89.0, 5.0, 1500.0f, 3.0f, 3.0f},
                           {30.0, 31.0, 8848.0f, 0.0f, 0.0f}};
  // Geocentric radius and latitude from PROJ, the harmonics from their closed forms.
  std::string prog = R"(import math
from pyproj import Transformer
tr = Transformer.from_crs('EPSG:4979', 'EPSG:4978', always_xy=True)
A, GM, OM = 6378136.3, 3.986004415e14, 7.292115e-5
terms = [(2,0,-4.84165357193e-4,0.0), (2,2,2.439143599986e-6,-1.400166866006e-6),
         (3,0,9.572542012393e-7,0.0), (3,1,2.029988763752e-6,2.485131460617e-7),
         (3,2,9.046277682501e-7,-6.190259682626e-7), (3,3,7.210726380436e-7,1.414356233909e-6),
         (4,3,9.907718094837e-7,-2.009283690541e-7)]
def unnorm(n, m, t, s):
    return {(2,0): (3*t*t-1)/2, (2,2): 3*s*s, (3,0): (5*t**3-3*t)/2, (3,1): 1.5*s*(5*t*t-1),
            (3,2): 15*t*s*s, (3,3): 15*s**3, (4,3): 105*t*s**3}[(n, m)]
def pbar(n, m, t, s):
    return math.sqrt((1 if m == 0 else 2)*(2*n+1)*math.factorial(n-m)/math.factorial(n+m))*unnorm(n, m, t, s)
for lat, lon, z, u, v in [)";
  for (const gp_case& c : cases)
    prog += tuple_text(c.lat, c.lon, c.z, c.u, c.v);
  prog += R"(]:
    x, y, zc = tr.transform(lon, lat, 0.0)
    re = math.sqrt(x*x + y*y + zc*zc)
    phic = math.atan2(zc, math.hypot(x, y))
    t, s, lam = math.sin(phic), math.cos(phic), math.radians(lon)
    r = re + z
    pot = lambda rr: GM/rr*(1 + sum((A/rr)**n*pbar(n, m, t, s)*(c*math.cos(m*lam) + sn*math.sin(m*lam))
                                    for n, m, c, sn in terms))
    kin = 0.5*((re*OM*s + re/r*u)**2 + (re/r*v)**2 - (r*OM*s + u)**2 - v*v)
    print(repr(pot(re) - pot(r) + kin))
)";
  const auto rows = oracle_rows(prog, std::size(cases));
  ASSERT_FALSE(rows.empty());
  for (size_t k = 0; k < rows.size(); ++k) {
    const gp_case& c = cases[k];
    SCOPED_TRACE(testing::Message() << "lat " << c.lat << " lon " << c.lon << " z " << c.z);
    const float ours = geopot(c.z, c.u, c.v, c.lat, c.lon);
    EXPECT_NEAR(ours, rows[k][0], 1e-6 * std::fabs(rows[k][0]) + 1e-3);
    if (c.u == 0 && c.v == 0) {
      // Geopotential height close to the height, a little below it at mid latitudes.
      EXPECT_NEAR(ours / 9.80665 / c.z, 1.0, 0.02);
    }
  }
}

// ---------------------------------------------------------------------------------------
// satmmr

TEST(Satmmr, AgreesWithTheEnhancedVapourPressureFormula) {
  const float pressures[] = {1100, 1000, 850, 500, 300, 100, 30, 10, 1};
  // Temperatures as texts, so that the oracle sees the nominal value the single-precision
  // argument stands for (273.15 must take the water branch on both sides).
  const char* temps[] = {"180", "200", "220", "240", "260", "273.14", "273.15", "273.16", "280", "290", "300", "310", "320"};
  // The oracle works in degrees Celsius, with the mixing ratio from the molar masses of
  // water and dry air; "fill" where the vapour pressure reaches the pressure.
  std::string prog =
      "import numpy as np\n"
      "eps = 18.01528 / 28.9644\n"
      "for p, T in [";
  for (float p : pressures)
    for (const char* t : temps) prog += tuple_text(p, t);
  prog +=
      "]:\n"
      "    tc = np.float64(T) - 273.15\n"
      "    if T >= 273.15:\n"
      "        es = (1.0007 + 3.46e-6 * p) * 6.1121 * np.exp(17.502 * tc / (240.97 + tc))\n"
      "    else:\n"
      "        es = (1.0003 + 4.18e-6 * p) * 6.1115 * np.exp(22.452 * tc / (272.55 + tc))\n"
      "    print(repr(float(1000.0 * eps * es / (p - es))) if es < p else -1)\n";
  const auto rows = oracle_rows(prog, std::size(pressures) * std::size(temps));
  ASSERT_FALSE(rows.empty());
  size_t k = 0;
  int fills = 0;
  for (float p : pressures)
    for (const char* text : temps) {
      const float t = std::stof(text);
      const double ref = rows[k++][0];
      const float ours = satmmr(p, t);
      SCOPED_TRACE(testing::Message() << "p " << p << " T " << t);
      if (ref < 0) {
        EXPECT_EQ(ours, -9999.0f);
        ++fills;
      } else {
        EXPECT_NEAR(ours, ref, 0.01 * ref);
        // At and just around the melting point the branch must be the right one: the two
        // formulas differ by about 2e-4 there.
        if (std::fabs(t - 273.15f) < 0.02f) {
          EXPECT_NEAR(ours, ref, 5e-5 * ref);
        }
      }
    }
  EXPECT_GT(fills, 0);
}

// ---------------------------------------------------------------------------------------
// ptrop

// A 100-level grid from 0.1 to 1100 hPa, log-spaced; grid_ptrop is level 75.
struct profile_grid {
  std::vector<float> p;
  int32_t n = 100;
  profile_grid(double top = 0.1, double bottom = 1100.0) : p(100) {
    for (int i = 0; i < 100; ++i) p[i] = static_cast<float>(top * std::pow(bottom / top, i / 99.0));
  }
};

// Temperatures falling with height at `lapse` K/km below level `kt` (from 290 K at the
// bottom), isothermal above; lapse in the hydrostatic form T ~ p^(R lapse / g).
std::vector<float> troposphere(const std::vector<float>& p, int kt, double lapse_k_per_km) {
  const double kappa = 287.058315 * lapse_k_per_km / 1000.0 / 9.80665;
  const size_t n = p.size();
  std::vector<float> t(n);
  for (size_t i = 0; i < n; ++i) {
    const double pi = std::max<double>(p[i], p[kt - 1]);
    t[i] = static_cast<float>(290.0 * std::pow(pi / p[n - 1], kappa));
  }
  return t;
}

int32_t last_below(const std::vector<float>& p, int32_t n, float limit) {
  int32_t l = 0;
  for (int32_t i = 1; i <= n - 1; ++i)
    if (p[i - 1] < limit) l = i;
  return l;
}

TEST(Ptrop, FindsTheBaseOfAnIsothermalLayer) {
  test_pcf pcf;
  pcf.install();
  const profile_grid g;
  for (int kt : {60, 70, 75, 80}) {
    const std::vector<float> t = troposphere(g.p, kt, 6.5);
    EXPECT_EQ(ptrop(g.n, g.p.data(), t.data()), g.p[kt - 1]) << "level " << kt << " (" << g.p[kt - 1] << " hPa)";
  }
  // Only the levels down to the surface count.
  const std::vector<float> t = troposphere(g.p, 75, 6.5);
  const int32_t nsurf = 90;
  EXPECT_EQ(ptrop(nsurf, g.p.data(), t.data()), g.p[74]);
  EXPECT_EQ(logged(pcf, 106524216), 0);
}

TEST(Ptrop, DropsAShallowStableLayerAndAcceptsACandidateAtTheTopOfTheSearch) {
  const profile_grid g;
  const double kappa = 287.058315 * 6.5 / 1000.0 / 9.80665;
  // Cooling at 6.5 K/km from the bottom, one isothermal grid layer (about 0.65 km) between
  // levels ka - 1 and ka near 450 hPa, cooling again above it up to the tropopause at kt,
  // isothermal above that.
  int ka = 0;
  for (int i = 1; i <= 100; ++i)
    if (g.p[i - 1] <= 450.0f) ka = i;
  const int kt = 72;
  const double pa = g.p[ka - 1], pb = g.p[ka - 2], ptr = g.p[kt - 1], ps = g.p[99];
  const double ta = 290.0 * std::pow(pa / ps, kappa);
  std::vector<float> t(100);
  for (int i = 1; i <= 100; ++i) {
    const double p = g.p[i - 1];
    double v;
    if (p >= pa)
      v = 290.0 * std::pow(p / ps, kappa);
    else if (p >= pb)
      v = ta;
    else
      v = ta * std::pow(std::max(p, ptr) / pb, kappa);
    t[i - 1] = static_cast<float>(v);
  }
  EXPECT_EQ(ptrop(g.n, g.p.data(), t.data()), g.p[kt - 1]);
  // Without the cooling above it the stable layer is the tropopause.
  for (int i = 1; i < ka; ++i) t[i - 1] = static_cast<float>(ta);
  EXPECT_EQ(ptrop(g.n, g.p.data(), t.data()), g.p[ka - 1]);

  // An isothermal layer starting just below 10 hPa: less than 2 km of it lies inside the
  // search, and the candidate is accepted when the search ends.
  int k12 = 0;
  for (int i = 1; i <= 100; ++i)
    if (g.p[i - 1] <= 12.0f) k12 = i;
  ASSERT_GT(g.p[k12 - 1], 10.0f);
  const std::vector<float> t12 = troposphere(g.p, k12, 6.5);
  EXPECT_EQ(ptrop(g.n, g.p.data(), t12.data()), g.p[k12 - 1]);
}

TEST(Ptrop, NoTropopauseListsTheSearchRange) {
  test_pcf pcf;
  pcf.install();
  const profile_grid g;
  const std::vector<float> t = troposphere(g.p, 1, 6.5);  // cooling up to the top
  EXPECT_EQ(ptrop(g.n, g.p.data(), t.data()), -9999.0f);
  const int32_t l1 = last_below(g.p, g.n, 10.0f), l2 = last_below(g.p, g.n, 550.0f);
  EXPECT_EQ(logged(pcf, 106524216), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106524217), l2 - l1 + 1) << pcf.log();
  std::ostringstream first;
  first << "Level " << l1 << ": p ";
  EXPECT_EQ(logged(pcf, 106524217, first.str()), 1) << pcf.log();
  expect_clean_log(pcf);
}

TEST(Ptrop, GridsWithoutTheUsualLimits) {
  test_pcf pcf;
  pcf.install();
  // No level above 10 hPa: the search reaches the top level.
  const profile_grid deep(20.0, 1100.0);
  const std::vector<float> t = troposphere(deep.p, 60, 6.5);
  EXPECT_EQ(ptrop(deep.n, deep.p.data(), t.data()), deep.p[59]);
  const std::vector<float> cold = troposphere(deep.p, 1, 6.5);
  EXPECT_EQ(ptrop(deep.n, deep.p.data(), cold.data()), -9999.0f);
  EXPECT_EQ(logged(pcf, 106524217), last_below(deep.p, deep.n, 550.0f)) << pcf.log();
  EXPECT_EQ(logged(pcf, 106524217, "Level 1: p"), 1) << pcf.log();

  // No level above 550 hPa among the first n-1: nothing to search.
  const float low_p[3] = {600, 800, 1000}, low_t[3] = {260, 270, 280};
  const int32_t three = 3, one = 1;
  EXPECT_EQ(ptrop(three, low_p, low_t), 0.0f);
  const float single_p[1] = {100}, single_t[1] = {220};
  EXPECT_EQ(ptrop(one, single_p, single_t), 0.0f);

  // Level counts outside 1..100.
  const int32_t none = 0, too_many = 101;
  EXPECT_EQ(ptrop(none, low_p, low_t), -9999.0f);
  EXPECT_EQ(ptrop(too_many, low_p, low_t), -9999.0f);
  EXPECT_EQ(logged(pcf, 106524218), 2) << pcf.log();
  EXPECT_EQ(logged(pcf, 106524218, "on 101 levels"), 1) << pcf.log();
  expect_clean_log(pcf);
}

}  // namespace
