// Geomagnetic field by spherical-harmonic synthesis of Gauss coefficients.
#include <cmath>

#include "mw_transmittance.h"

const float mw_field_gh[MW_FIELD_COEFS] = {
    -29685, -1798, 5330,                                // n = 1
    -2200,  3070,  -2357, 1693, -449,                   // n = 2
    1331,   -2274, -265,  1246, 301,  777,  -402,       // n = 3
    941,    785,   261,   289,  -231, -420, 103,  114,  -306,   // n = 4
    -208,   352,   47,    236,  156,  -126, -152, -166, -61, -26, 100,   // n = 5
};

namespace {

constexpr double DTR = 0.017453292519943295;
// Squared semi-axes of the reference ellipsoid, km2.
constexpr double A2 = 40680925.0;
constexpr double B2 = 40408588.0;
// From this elev on (km) elev is the geocentric radius and the latitude geocentric.
constexpr double GEOCENTRIC_FROM = 6000.0;
constexpr int32_t MAX_DEGREE = 13;
constexpr int32_t MAX_TERMS = MAX_DEGREE * (MAX_DEGREE + 3) / 2;

}  // namespace

void shval3(const float& lat, const float& lon, const float& elev, const int32_t& nmax, const float* gh,
            const int32_t& iext, const float* ext, float& x, float& y, float& z) {
  double flat = lat;
  if (90.0 - flat < 0.001) flat = 89.999;
  else if (90.0 + flat < 0.001) flat = -89.999;
  // slat, clat: sine and cosine of the latitude, the cosine and sine of the colatitude.
  double slat = std::sin(flat * DTR);
  double clat = std::cos(flat * DTR);
  double r = elev;
  double cd = 1.0, sd = 0.0;
  if (elev < GEOCENTRIC_FROM) {
    // Geodetic height and latitude to geocentric radius and colatitude.
    const double aa = A2 * clat * clat;
    const double bb = B2 * slat * slat;
    const double cc = aa + bb;
    const double dd = std::sqrt(cc);
    r = std::sqrt(elev * (elev + 2.0 * dd) + (A2 * aa + B2 * bb) / cc);
    cd = (elev + dd) / r;
    sd = (A2 - B2) / dd * slat * clat / r;
    const double s0 = slat;
    slat = slat * cd - clat * sd;
    clat = clat * cd + s0 * sd;
  }
  const int32_t nm = nmax < 1 ? 0 : (nmax > MAX_DEGREE ? MAX_DEGREE : nmax);
  const int32_t npq = nm * (nm + 3) / 2;
  const double ratio = MW_FIELD_RADIUS / r;
  // p(k): (n + 1) times the Schmidt function of term k; q(k): its colatitude derivative
  // (without the factor); sl, cl: sines and cosines of m times the longitude.
  double p[MAX_TERMS + 1], q[MAX_TERMS + 1], sl[MAX_DEGREE + 1], cl[MAX_DEGREE + 1];
  sl[1] = std::sin(lon * DTR);
  cl[1] = std::cos(lon * DTR);
  const double s3 = std::sqrt(3.0);
  p[1] = 2.0 * slat;
  p[2] = 2.0 * clat;
  p[3] = 4.5 * slat * slat - 1.5;
  p[4] = 3.0 * s3 * clat * slat;
  q[1] = -clat;
  q[2] = slat;
  q[3] = -3.0 * clat * slat;
  q[4] = s3 * (slat * slat - clat * clat);
  double bx = 0.0, by = 0.0, bz = 0.0;
  int32_t l = 1, n = 0, m = 1;
  double rr = 0.0, fn = 0.0;
  for (int32_t k = 1; k <= npq; ++k) {
    if (n < m) {
      m = 0;
      ++n;
      rr = std::pow(ratio, n + 2);
      fn = n;
    }
    const double fm = m;
    if (k >= 5) {
      if (m == n) {
        const double aa = std::sqrt(1.0 - 0.5 / fm);
        const int32_t j = k - n - 1;
        p[k] = (1.0 + 1.0 / fm) * aa * clat * p[j];
        q[k] = aa * (clat * q[j] + slat / fm * p[j]);
        sl[m] = sl[m - 1] * cl[1] + cl[m - 1] * sl[1];
        cl[m] = cl[m - 1] * cl[1] - sl[m - 1] * sl[1];
      } else {
        const double aa = std::sqrt(fn * fn - fm * fm);
        const double bb = std::sqrt((fn - 1.0) * (fn - 1.0) - fm * fm) / aa;
        const double cc = (2.0 * fn - 1.0) / aa;
        const int32_t i = k - n;
        const int32_t j = k - 2 * n + 1;
        p[k] = (fn + 1.0) * (cc * slat / fn * p[i] - bb / (fn - 1.0) * p[j]);
        q[k] = cc * (slat * q[i] - clat / fn * p[i]) - bb * q[j];
      }
    }
    const double ga = rr * gh[l - 1];
    if (m == 0) {
      bx += ga * q[k];
      bz -= ga * p[k];
      ++l;
    } else {
      const double hb = rr * gh[l];
      const double cc = ga * cl[m] + hb * sl[m];
      bx += cc * q[k];
      bz -= cc * p[k];
      if (clat > 0.0) by += (ga * sl[m] - hb * cl[m]) * fm * p[k] / ((fn + 1.0) * clat);
      else by += (ga * sl[m] - hb * cl[m]) * q[k] * slat;
      l += 2;
    }
    ++m;
  }
  if (iext != 0) {
    const double aa = ext[1] * cl[1] + ext[2] * sl[1];
    bx = bx - ext[0] * clat + aa * slat;
    by = by + ext[1] * sl[1] - ext[2] * cl[1];
    bz = bz + ext[0] * slat + aa * clat;
  }
  // Back to the geodetic frame (cd = 1, sd = 0 for a geocentric position).
  x = static_cast<float>(bx * cd + bz * sd);
  y = static_cast<float>(by);
  z = static_cast<float>(bz * cd - bx * sd);
}

void bfield(const float& lat, const float& lon, const float& elev, float& x, float& y, float& z) {
  static const float no_ext[3] = {0.0f, 0.0f, 0.0f};
  const int32_t nmax = MW_FIELD_DEGREE, iext = 0;
  shval3(lat, lon, elev, nmax, mw_field_gh, iext, no_ext, x, y, z);
}
