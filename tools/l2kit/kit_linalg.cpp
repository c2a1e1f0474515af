// Eigen-decomposition and ridge solve (kit_linalg.h).
#include "kit_linalg.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace l2kit {

// Two separate dense solvers on row-major matrices, with no shared state. The eigen-solver rotates
// a copy of its input towards diagonal form and applies the same rotations to an identity matrix,
// whose columns become the eigenvectors; it then sorts them, fixes their signs and writes them out
// as rows. The ridge solver loads the diagonal, factors its own copy by Cholesky and substitutes
// forward, then backward.
void symmetric_eigen(const std::vector<double>& a_in, int n, std::vector<double>& values, std::vector<double>& vectors) {
  std::vector<double> a = a_in, v(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i) * n + i] = 1.0;
  auto A = [&](int i, int j) -> double& { return a[static_cast<size_t>(i) * n + j]; };
  auto V = [&](int i, int j) -> double& { return v[static_cast<size_t>(i) * n + j]; };
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (int i = 0; i < n; ++i) {
      diag += A(i, i) * A(i, i);
      for (int j = i + 1; j < n; ++j) off += A(i, j) * A(i, j);
    }
    // Both sums hold squares, so 1e-30 means off-diagonal terms near 1e-15 of the diagonal. A zero
    // matrix passes at once; after 60 sweeps the result is taken as it stands.
    if (off <= 1e-30 * diag) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        const double apq = A(p, q);
        if (std::fabs(apq) < 1e-300) continue;
        const double theta = (A(q, q) - A(p, p)) / (2.0 * apq);
        // The smaller root keeps |t| at 1 or below, and the rotation brings A(p, q) to zero. For
        // rows (2, 1) and (1, 2), theta = 0 and t = 1, and the diagonal becomes 1 and 3.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < n; ++k) {   // columns p and q
          const double akp = A(k, p), akq = A(k, q);
          A(k, p) = c * akp - s * akq;
          A(k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {   // rows p and q
          const double apk = A(p, k), aqk = A(q, k);
          A(p, k) = c * apk - s * aqk;
          A(q, k) = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = V(k, p), vkq = V(k, q);
          V(k, p) = c * vkp - s * vkq;
          V(k, q) = s * vkp + c * vkq;
        }
      }
  }
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return A(x, x) > A(y, y); });
  values.assign(n, 0.0);
  vectors.assign(static_cast<size_t>(n) * n, 0.0);
  for (int k = 0; k < n; ++k) {
    const int j = order[k];
    values[k] = A(j, j);
    int big = 0;
    for (int i = 1; i < n; ++i)
      if (std::fabs(V(i, j)) > std::fabs(V(big, j)) + 1e-12) big = i;
    const double sign = V(big, j) < 0 ? -1.0 : 1.0;
    for (int i = 0; i < n; ++i) vectors[static_cast<size_t>(k) * n + i] = sign * V(i, j);
  }
}

// c is cleared before b is read, so the two must be different vectors.
bool ridge_solve(std::vector<double> A, const std::vector<double>& b, int n, double ridge, std::vector<double>& c) {
  c.assign(n, 0.0);
  double largest = 0.0;
  for (int i = 0; i < n; ++i) largest = std::max(largest, A[static_cast<size_t>(i) * n + i]);
  if (!(largest > 0.0)) return n == 0;
  // With diagonal (4, 0) and ridge 0.01 this gives 4.04 and 4e-14, enough for a positive pivot in
  // the empty column.
  for (int i = 0; i < n; ++i) A[static_cast<size_t>(i) * n + i] += ridge * A[static_cast<size_t>(i) * n + i] + 1e-14 * largest;
  // Cholesky factor in place (lower triangle).
  for (int j = 0; j < n; ++j) {
    double d = A[static_cast<size_t>(j) * n + j];
    for (int k = 0; k < j; ++k) d -= A[static_cast<size_t>(j) * n + k] * A[static_cast<size_t>(j) * n + k];
    // The negated test also stops on NaN; c still holds its zeros here.
    if (!(d > 0.0)) return false;
    const double l = std::sqrt(d);
    A[static_cast<size_t>(j) * n + j] = l;
    for (int i = j + 1; i < n; ++i) {
      double s = A[static_cast<size_t>(i) * n + j];
      for (int k = 0; k < j; ++k) s -= A[static_cast<size_t>(i) * n + k] * A[static_cast<size_t>(j) * n + k];
      A[static_cast<size_t>(i) * n + j] = s / l;
    }
  }
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) {
    double s = b[i];
    for (int k = 0; k < i; ++k) s -= A[static_cast<size_t>(i) * n + k] * y[k];
    y[i] = s / A[static_cast<size_t>(i) * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = y[i];
    // Swapped indices read the lower triangle as its transpose.
    for (int k = i + 1; k < n; ++k) s -= A[static_cast<size_t>(k) * n + i] * c[k];
    c[i] = s / A[static_cast<size_t>(i) * n + i];
  }
  return true;
}

}  // namespace l2kit
