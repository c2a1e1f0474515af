// Small vector helpers of the geolocation (3-vectors and 3x3 matrices of doubles).
#pragma once
#include <cmath>
#include <numbers>

namespace geo_math {

inline constexpr double DEG = std::numbers::pi / 180.0;

inline double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const double a[3]) { return std::sqrt(dot(a, a)); }
inline void copy(const double a[3], double out[3]) {
  out[0] = a[0];
  out[1] = a[1];
  out[2] = a[2];
}
// out = m a (out may not alias a).
inline void mat_vec(const double m[3][3], const double a[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * a[0] + m[i][1] * a[1] + m[i][2] * a[2];
}
// out = a b (out may not alias a or b).
inline void mat_mat(const double a[3][3], const double b[3][3], double out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}
// a / |a| into out; false (out untouched) for a vector of zero length.
inline bool unit(const double a[3], double out[3]) {
  const double n = norm(a);
  if (!(n > 0.0)) return false;
  for (int i = 0; i < 3; ++i) out[i] = a[i] / n;
  return true;
}

}  // namespace geo_math
