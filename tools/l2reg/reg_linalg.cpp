// LAPACK's symmetric eigen-solver and Cholesky solve for the trainer (reg_linalg.h).
#include "reg_linalg.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

extern "C" {
// Wraps two LAPACK routines for the trainer: an eigen-decomposition reordered to largest first,
// and a least-squares fit whose sums grow one sample at a time until solve factors a copy of them.
// Matrices are column by column with only the lower triangle filled, which is why both calls pass
// "L". The trailing size_t arguments are the hidden Fortran string lengths.
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, size_t jobz_len, size_t uplo_len);
void dposv_(const char* uplo, const int* n, const int* nrhs, double* a, const int* lda, double* b, const int* ldb,
            int* info, size_t uplo_len);
}

namespace l2reg {

bool symmetric_eigen(std::vector<double> a, int n, std::vector<double>& values, std::vector<double>& vectors) {
  values.assign(static_cast<size_t>(n), 0.0);
  vectors.assign(static_cast<size_t>(n) * n, 0.0);
  if (n == 0) return true;
  int info = 0, lwork = -1, liwork = -1, iwork_query = 0;
  double work_query = 0.0;
  // Lengths of -1 make this a workspace query: only the sizes come back, and a is untouched.
  dsyevd_("V", "L", &n, a.data(), &n, values.data(), &work_query, &lwork, &iwork_query, &liwork, &info, 1, 1);
  if (info != 0) return false;
  lwork = static_cast<int>(work_query) + 1;
  liwork = iwork_query + 1;
  std::vector<double> work(static_cast<size_t>(lwork));
  std::vector<int> iwork(static_cast<size_t>(liwork));
  dsyevd_("V", "L", &n, a.data(), &n, values.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
  if (info != 0) return false;
  // LAPACK gives them ascending, column j the vector of value j.
  std::reverse(values.begin(), values.end());
  for (int k = 0; k < n; ++k) {
    // The solver overwrote a with the vectors; for n = 3, k = 0 takes column 2, matching the
    // reversed values.
    const double* col = a.data() + static_cast<size_t>(n - 1 - k) * n;
    double* v = vectors.data() + static_cast<size_t>(k) * n;
    size_t big = 0;
    for (int i = 0; i < n; ++i) {
      v[i] = col[i];
      if (std::fabs(v[i]) > std::fabs(v[big])) big = static_cast<size_t>(i);
    }
    // An eigenvector's sign is arbitrary, so fixing it keeps results reproducible.
    if (v[big] < 0)
      for (int i = 0; i < n; ++i) v[i] = -v[i];
  }
  return true;
}

void normal_equations::add(const double* x, const double* y) {
  for (int j = 0; j < n_; ++j) {
    const double xj = x[j];
    if (xj == 0.0) continue;
    double* col = xtx_.data() + static_cast<size_t>(j) * n_;
    for (int i = j; i < n_; ++i) col[i] += x[i] * xj;
  }
  for (int t = 0; t < m_; ++t) {
    const double yt = y[t];
    double* col = xty_.data() + static_cast<size_t>(t) * n_;
    for (int i = 0; i < n_; ++i) col[i] += x[i] * yt;
  }
  ++count_;
}

bool normal_equations::solve(double ridge, std::vector<double>& c) const {
  // dposv overwrites both arrays, so copies keep the sums intact for further add or solve calls.
  std::vector<double> a = xtx_;
  c = xty_;
  for (int i = 0; i < n_; ++i) {
    double& d = a[static_cast<size_t>(i) * n_ + i];
    // The ridge is relative to each diagonal element, so predictors of different scale are damped
    // alike.
    d += ridge * d + 1e-300;
    if (d <= 1e-300) d = 1.0;   // an all-zero predictor: its coefficients come out 0
  }
  int info = 0;
  dposv_("L", &n_, &m_, a.data(), &n_, c.data(), &n_, &info, 1);
  if (info != 0) c.assign(c.size(), 0.0);
  return info == 0;
}

}  // namespace l2reg
