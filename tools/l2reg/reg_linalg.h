// Dense linear algebra of the regression trainer through LAPACK (the trainer is a tool; no
// product library uses LAPACK): the eigen-decomposition of a symmetric matrix and the
// ridge-regularised least-squares fit of many targets on one set of predictors.
#pragma once
#include <cstddef>
#include <vector>

namespace l2reg {

// Eigenvalues, largest first, and eigenvectors of the symmetric n x n matrix a (stored
// column by column; only its lower triangle is read), by LAPACK's divide-and-conquer solver
// (dsyevd). vectors[k * n + i] is element i of the k-th vector; each vector's element of
// largest magnitude is positive. False when LAPACK reports a failure.
bool symmetric_eigen(std::vector<double> a, int n, std::vector<double>& values, std::vector<double>& vectors);

// Normal equations of a least-squares fit, accumulated sample by sample: n predictors,
// m targets.
class normal_equations {
 public:
  normal_equations(int n, int m) : n_(n), m_(m), xtx_(static_cast<size_t>(n) * n, 0.0), xty_(static_cast<size_t>(n) * m, 0.0) {}
  // Adds one sample: predictors x[0..n-1], targets y[0..m-1].
  void add(const double* x, const double* y);
  // Coefficients c[j * n + i] of predictor i for target j, after adding ridge x the diagonal
  // element to every diagonal element (plus the smallest amount that keeps an all-zero
  // predictor solvable), by Cholesky (dposv). False when the matrix is not positive
  // definite even so.
  bool solve(double ridge, std::vector<double>& c) const;
  long samples() const { return count_; }

 private:
  int n_, m_;
  std::vector<double> xtx_, xty_;   // column by column
  long count_ = 0;
};

}  // namespace l2reg
