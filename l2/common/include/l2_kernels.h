// Numerical kernels of level 2: dense linear algebra, searching, sorting and integration.
//
// Conventions shared by every routine here:
// - every argument is passed by reference (arrays as a pointer to their first element);
// - indices given to or returned by a routine count from 1;
// - a matrix is stored column by column with a leading dimension: element (i, j) of an
//   array with leading dimension lda is a[(i - 1) + (j - 1) * lda];
// - single precision unless the routine says otherwise;
// - working storage is static: none of the routines is re-entrant.
#pragma once
#include <cstdint>

// Single-precision dot product of n elements with strides (a negative stride walks the
// vector from its far end, as the classic level-1 routines do). n <= 0 gives 0. With unit
// strides the first n mod 5 products are summed first, then groups of five in order; the
// sum is formed in single precision.
float sdot(const int32_t& n, const float* sx, const int32_t& incx, const float* sy, const int32_t& incy);

// y := a*x + y over n elements with strides. Returns at once, without touching y, for
// n <= 0 or a == 0. Unit strides are unrolled by four.
void saxpy(const int32_t& n, const float& sa, const float* sx, const int32_t& incx, float* sy,
           const int32_t& incy);

// Cholesky factorisation a = R'R of the symmetric positive-definite n x n matrix held in
// the upper triangle of a; R overwrites that triangle (the strict lower triangle is not
// touched). info = 0 on success, or k when the leading minor of order k is not positive
// definite (columns 1 to k-1 are then factorised).
void spofa(float* a, const int32_t& lda, const int32_t& n, int32_t& info);

// Solves a*x = b with the factor from spofa; b (n values) is overwritten by x. The pivots
// are not tested.
void sposl(const float* a, const int32_t& lda, const int32_t& n, float* b);

// b := inverse of the symmetric n x n matrix a, in single precision, by symmetric
// elimination without pivoting. Only the upper triangle of a is read; b is returned full
// and symmetric. A zero pivot is not tested: it gives infinite or invalid values.
void symvrt(const float* a, float* b, const int32_t& n, const int32_t& lda);

// ainv := inverse of the symmetric single-precision n x n matrix a, computed in double
// precision by LU decomposition (dsymludcmp, dsymlubksb). work (double, lda x lda, the
// caller's) receives a copy of a and then its factors; ainv is exactly symmetric, built
// from the lower triangle of the computed inverse. flag1 is set to 0. flag2 is the error
// count: the number of all-zero rows plus the number of zero pivots replaced by 1e-20
// (0 for a regular matrix). A singular matrix does not end the run: it is counted, logged
// as a warning, and the inverse of the regularised factors is returned. n above 500 ends
// the run as in dsymludcmp.
void dsymlinv1(const float* a, const int32_t& n, const int32_t& lda, float* ainv, int32_t& flag1, double* work,
               int32_t& flag2);

// In-place Crout LU decomposition of the double-precision n x n matrix a with implicit
// (row-scaled) partial pivoting. indx(1..n) receives the row interchanges, d the parity of
// their number (+1 or -1). A zero pivot is replaced by 1e-20. An all-zero row is a
// singular matrix: it is logged and ends the run. n may be at most 500; a larger order is
// logged and ends the run.
void dsymludcmp(double* a, const int32_t& n, const int32_t& lda, int32_t* indx, double& d);

// Forward and back substitution with the factors of dsymludcmp; b (n values) is
// overwritten by the solution. The forward pass applies the row interchanges and skips the
// leading zeros of b; the back substitution runs only for rows n down to jfirst, so rows
// above jfirst keep their forward-substitution values (jfirst = 1: the full solution).
void dsymlubksb(const int32_t& jfirst, const double* a, const int32_t& n, const int32_t& lda, const int32_t* indx,
                double* b);

// indx(1..n) such that arr(indx(1)) <= arr(indx(2)) <= ... <= arr(indx(n)), by a heap
// sort of the indices; arr is unchanged, ties come in no particular order. n = 1 gives
// indx(1) = 1; n < 1 writes nothing.
void indexx(const int32_t& n, const float* arr, int32_t* indx);

// Nearest entry of x in the monotonic table(1..n) (ascending or descending): j in 1..n is
// the entry nearest to x for x inside the table; j = 0 below the first entry and n + 1
// beyond the last, except that an x within the end tolerance of table(1) or table(n) gives
// 1 or n. The tolerance: for |table(k)| > 0.001, 0.999 < |x / table(k)| < 1.009; otherwise
// |table(k) - x| < 0.001. n < 1 gives 0.
void locate(const float* table, const int32_t& n, const float& x, int32_t& j);

// For each of the m values, the lower end jl (1..n-1) of the interval of the monotonic
// table(1..n) that brackets it, found by a hunting search from the previous value's
// interval; a value beyond either end gets the end interval (for interpolation or
// extrapolation between jl and jl+1). ascending is set to 1 when table(n) > table(1),
// else 0. n < 2 gives every index 1.
void table_search(const float* table, const int32_t& n, const float* values, const int32_t& m, int32_t* indices,
                  int32_t& ascending);

// Runge-Kutta-Fehlberg 4(5) integration with global error estimation.
//
// The derivative routine: yp(1..neqn) := y'(t) for the state y, with the caller's data
// record passed through unchanged.
using gerk_deriv = void (*)(const float& t, const float* y, float* yp, void* user);

// Sizes of the caller's work arrays.
inline constexpr int32_t gerk_work_size(int32_t neqn) { return 8 * neqn + 3; }
inline constexpr int32_t GERK_IWORK_SIZE = 5;

// Integrates y' = f(t, y) from t to tout. relerr (raised to the smallest value allowed
// when it is below it) and abserr bound the local error of each step component by
// component: |error(k)| <= relerr * |y(k)| + abserr, taking the mean of |y(k)| at the two
// ends of the step. The returned solution advances with the fifth-order formula; a second
// solution is carried alongside with two half steps per step, and gerror(k) receives the
// estimate of the global error of y(k) obtained from the two.
//
// iflag on entry: 1 to start (-1: one step at a time); on later calls the value last
// returned. On return: 2 t = tout reached; -2 one step taken (one-step mode); 3 relerr was
// too small and has been raised (call again to go on); 4 more than 9000 derivative
// evaluations were needed (call again to go on with a fresh count); 5 abserr = 0 with a
// vanishing solution component: a pure relative test is impossible (give abserr > 0 and
// call again); 6 the accuracy asked for needs a step below the smallest allowed one (raise
// relerr or abserr and call again); 7 invalid input.
//
// work has gerk_work_size(neqn) elements and iwork GERK_IWORK_SIZE; both carry the
// integration state between calls and must not be changed by the caller while an
// integration goes on.
void gerk(gerk_deriv f, const int32_t& neqn, float* y, float& t, const float& tout, float& relerr,
          const float& abserr, int32_t& iflag, float* gerror, float* work, int32_t* iwork, void* user);

// The integration control behind gerk, on the work arrays taken apart: yp the derivative
// at t; h the step size; f1..f5 the stage derivatives; yg and ygp the half-step solution
// and its derivative; savre, savae the tolerances of the last call; nfe the number of
// derivative evaluations; kop the number of calls whose output interval was shorter than
// half the step (counted only, no warning); init, jflag, kflag the control state (start-up
// stage, plain or one-step mode, the last return).
void gerks(gerk_deriv f, const int32_t& neqn, float* y, float& t, const float& tout, float& relerr,
           const float& abserr, int32_t& iflag, float* gerror, float* yp, float& h, float* f1, float* f2, float* f3,
           float* f4, float* f5, float* yg, float* ygp, float& savre, float& savae, int32_t& nfe, int32_t& kop,
           int32_t& init, int32_t& jflag, int32_t& kflag, void* user);

// One Fehlberg step of size h from (t, y) with yp = f(t, y): s receives the fifth-order
// solution at t + h, f1..f5 the derivatives at the stages 2 to 6 (f1 may be used as s:
// stage 2 does not enter the solution). The local error estimate of the step is
// h * (yp/360 - 128 f2/4275 - 2197 f3/75240 + f4/50 + 2 f5/55).
void fehl(gerk_deriv f, const int32_t& neqn, const float* y, const float& t, const float& h, const float* yp,
          float* f1, float* f2, float* f3, float* f4, float* f5, float* s, void* user);
