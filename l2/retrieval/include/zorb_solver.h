// The eigenvector-space solver of the final retrieval's physical steps (retreig), the
// symmetric eigen-decomposition below it (dtred2, dtqli, deigsrt; also used by the cloud
// clearing) and the mixed-precision strided dot products (sdsdot, ddsdot, dssdot).
//
// Conventions: every argument by reference, arrays by their first element and counted from 1
// in the descriptions; matrices column by column with a leading dimension (element (i, j) of
// a matrix with leading dimension ld at [(i - 1) + (j - 1) * ld]). Working storage is static
// and overwritten by every call: none of these routines is re-entrant, and no result depends
// on an earlier call.
#pragma once
#include <cstdint>

inline constexpr int32_t SOLVER_FUNCTIONS = 25;   // most functions of one solve
inline constexpr int32_t SOLVER_CHANNELS = 500;   // most channels of one solve

// One iteration of a damped least-squares retrieval step in the eigenvector space of the
// normal matrix K'WK. n = ndim functions (1..25), m = nchannels channels (at most 500), ld
// the leading dimension of partder (ld x 25: K(c, j), derivative of channel c in kelvin with
// respect to function j) and chwgt (ld x ld: the inverse noise covariance W). offdiag 0 uses
// only the diagonal of W. diffbt(1..m) is the residual observed - computed; diff_b(1..m) the
// channel image of the memory vector and dbold(1..n) the previous coefficients, both kept by
// the caller between the iterations of one retrieval and cleared here when iter <= 1.
//
// Outputs: tdiff(1..n) the increments of the functions and tdiffmx the largest of them in
// absolute value; sig(1..n) the effective eigenvalues in descending order; cnorm, cnoise,
// cnormold the convergence measures (cnormold 9999.99 on the first iteration); tdifferr(1..n)
// in: the a-priori error of each function, out: its error after the update; qual the quality
// value. bmax is the damping parameter: an eigenvalue below 1/bmax^2 is damped to sqrt(l)/bmax.
//
// rcode must be 0 on entry; the solver never clears it. It becomes 1 when a diagonal element
// of the normal matrix is below 1e-10 (logged as SOLVER_NO_UPDATE when the general print level
// is above 0) or when m is above 500 (logged), 2 when the eigen-decomposition does not
// converge; with a nonzero rcode, on entry or on return, no other output has been written.
// More than 25 functions is a configuration error: SOLVER_TOO_MANY_FUNCTIONS, and the run ends.
void retreig(const int32_t& ndim, const int32_t& nchannels, const int32_t& ld, const int32_t& offdiag,
             const float* partder, const float* chwgt, const float* diffbt, float* diff_b, const int32_t& iter,
             float* tdiff, float& tdiffmx, const float& bmax, float* sig, float& cnorm, float& cnoise,
             float& cnormold, float* tdifferr, float* dbold, float& qual, int32_t& rcode);

// Householder reduction of the symmetric n x n matrix a (leading dimension np) to tridiagonal
// form: d(1..n) the diagonal, e(1..n) the off-diagonal in e(2..n) (e(1) = 0), and a replaced
// by the orthogonal matrix of the transformation.
void dtred2(double* a, const int32_t& n, const int32_t& np, double* d, double* e);

// Eigenvalues and eigenvectors of the symmetric tridiagonal matrix of dtred2 by the QL method
// with implicit shifts: d(1..n) becomes the eigenvalues, column k of z (leading dimension np;
// on entry the matrix of dtred2) the eigenvector of d(k); e is destroyed. An off-diagonal
// element counts as negligible when |(|e(m)| + dd) - dd| < 1e-20, dd = |d(m)| + |d(m+1)|.
// When an eigenvalue needs more than 30 iterations: DTQLI_NO_CONVERGENCE, ierr := 2 and the
// routine returns at once; otherwise ierr is not touched.
void dtqli(double* d, double* e, const int32_t& n, const int32_t& np, double* z, int32_t& ierr);

// Sorts the eigenvalues d(1..n) into descending order and the columns of v (leading dimension
// np) alike; of two equal eigenvalues the later one comes first.
void deigsrt(double* d, double* v, const int32_t& n, const int32_t& np);

// Dot product of n elements of two strided vectors, every product and the sum in double
// precision: sdsdot single . double, ddsdot double . double, dssdot double . single. n <= 0
// gives 0. With both increments 1 the first n mod 5 products are summed first, then groups of
// five in order; otherwise the strided sum runs from the first element, a negative increment
// starting at element (1 - n) * inc + 1.
double sdsdot(const int32_t& n, const float* x, const int32_t& incx, const double* y, const int32_t& incy);
double ddsdot(const int32_t& n, const double* x, const int32_t& incx, const double* y, const int32_t& incy);
double dssdot(const int32_t& n, const double* x, const int32_t& incx, const float* y, const int32_t& incy);
