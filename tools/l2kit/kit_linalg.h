// Small dense linear algebra of the kit, in double precision: the eigen-decomposition of a
// symmetric matrix (cyclic Jacobi rotations) for the perturbation patterns of the truth
// atmospheres, and the ridge-regularised least-squares solve of the trainer.
#pragma once
#include <vector>

namespace l2kit {

// Eigenvalues (descending) and eigenvectors of the symmetric n x n matrix a (row-major).
// vectors[k * n + i] is element i of the k-th eigenvector (unit length, first nonzero
// element of largest magnitude positive).
void symmetric_eigen(const std::vector<double>& a, int n, std::vector<double>& values, std::vector<double>& vectors);

// Solves the normal equations A c = b of a least-squares fit with n unknowns, A (row-major,
// symmetric, n x n) and b as accumulated, after adding the ridge ridge x A(i, i) to every
// diagonal element (plus the smallest positive number that keeps a column of zeros
// solvable). Returns false when A is not positive definite even so; c is then all 0.
bool ridge_solve(std::vector<double> A, const std::vector<double>& b, int n, double ridge, std::vector<double>& c);

}  // namespace l2kit
