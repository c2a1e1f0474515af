// Numerical kernels of level 2: dot product and vector update, Cholesky factorisation and
// solve, symmetric inversion, LU decomposition with implicit pivoting, index sort, table
// searches and the Runge-Kutta-Fehlberg integrator with global error estimation.
#include "l2_kernels.h"

#include <cmath>
#include <cstdlib>

#include "status_codes.h"
#include "vesk_msg.h"

namespace {

// Element (i, j), 1-based, of a column-major matrix with leading dimension lda.
template <class T>
inline T& at(T* a, int32_t lda, int32_t i, int32_t j) {
  return a[(i - 1) + static_cast<int64_t>(j - 1) * lda];
}

// First element of a strided vector of n elements, as the level-1 routines walk it.
inline int64_t first_index(int32_t n, int32_t inc) { return inc < 0 ? static_cast<int64_t>(1 - n) * inc : 0; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Level-1 vector routines

float sdot(const int32_t& n, const float* sx, const int32_t& incx, const float* sy, const int32_t& incy) {
  float sum = 0.0f;
  if (n <= 0) return sum;
  if (incx == 1 && incy == 1) {
    const int32_t m = n % 5;
    for (int32_t i = 0; i < m; ++i) sum = sum + sx[i] * sy[i];
    for (int32_t i = m; i < n; i += 5)
      sum = sum + sx[i] * sy[i] + sx[i + 1] * sy[i + 1] + sx[i + 2] * sy[i + 2] + sx[i + 3] * sy[i + 3] +
            sx[i + 4] * sy[i + 4];
    return sum;
  }
  int64_t ix = first_index(n, incx), iy = first_index(n, incy);
  for (int32_t i = 0; i < n; ++i, ix += incx, iy += incy) sum = sum + sx[ix] * sy[iy];
  return sum;
}

void saxpy(const int32_t& n, const float& sa, const float* sx, const int32_t& incx, float* sy, const int32_t& incy) {
  if (n <= 0 || sa == 0.0f) return;
  if (incx == 1 && incy == 1) {
    const int32_t m = n % 4;
    for (int32_t i = 0; i < m; ++i) sy[i] = sy[i] + sa * sx[i];
    for (int32_t i = m; i < n; i += 4) {
      sy[i] = sy[i] + sa * sx[i];
      sy[i + 1] = sy[i + 1] + sa * sx[i + 1];
      sy[i + 2] = sy[i + 2] + sa * sx[i + 2];
      sy[i + 3] = sy[i + 3] + sa * sx[i + 3];
    }
    return;
  }
  int64_t ix = first_index(n, incx), iy = first_index(n, incy);
  for (int32_t i = 0; i < n; ++i, ix += incx, iy += incy) sy[iy] = sy[iy] + sa * sx[ix];
}

// ---------------------------------------------------------------------------------------
// Cholesky factorisation and solve

void spofa(float* a, const int32_t& lda, const int32_t& n, int32_t& info) {
  static const int32_t one = 1;
  for (int32_t j = 1; j <= n; ++j) {
    info = j;
    float s = 0.0f;
    // Column j of R: r(k,j) = (a(k,j) - r(1:k-1,k).r(1:k-1,j)) / r(k,k).
    for (int32_t k = 1; k < j; ++k) {
      const int32_t km1 = k - 1;
      float t = at(a, lda, k, j) - sdot(km1, &at(a, lda, 1, k), one, &at(a, lda, 1, j), one);
      t = t / at(a, lda, k, k);
      at(a, lda, k, j) = t;
      s = s + t * t;
    }
    s = at(a, lda, j, j) - s;
    if (s <= 0.0f) return;
    at(a, lda, j, j) = std::sqrt(s);
  }
  info = 0;
}

void sposl(const float* a, const int32_t& lda, const int32_t& n, float* b) {
  static const int32_t one = 1;
  // R' y = b, top down.
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t km1 = k - 1;
    const float t = sdot(km1, &at(a, lda, 1, k), one, b, one);
    b[k - 1] = (b[k - 1] - t) / at(a, lda, k, k);
  }
  // R x = y, bottom up, subtracting each solved column from the rows above it.
  for (int32_t k = n; k >= 1; --k) {
    b[k - 1] = b[k - 1] / at(a, lda, k, k);
    const float t = -b[k - 1];
    const int32_t km1 = k - 1;
    saxpy(km1, t, &at(a, lda, 1, k), one, b, one);
  }
}

// ---------------------------------------------------------------------------------------
// Symmetric inverse without pivoting

void symvrt(const float* a, float* b, const int32_t& n, const int32_t& lda) {
  if (n < 1) return;
  // Root-free factorisation a = U' D^-1 U in the upper triangle of b: U upper with
  // diagonal D; b keeps the off-diagonal U and the reciprocal pivots 1/D on the diagonal.
  at(b, lda, 1, 1) = 1.0f / at(a, lda, 1, 1);
  for (int32_t j = 2; j <= n; ++j) at(b, lda, 1, j) = at(a, lda, 1, j);
  for (int32_t i = 2; i <= n; ++i) {
    for (int32_t j = i; j <= n; ++j) {
      float s = at(a, lda, i, j);
      for (int32_t k = 1; k < i; ++k) s -= at(b, lda, k, i) * at(b, lda, k, j) * at(b, lda, k, k);
      at(b, lda, i, j) = s;
    }
    at(b, lda, i, i) = 1.0f / at(b, lda, i, i);
  }
  // Strict lower triangle cleared.
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = j + 1; i <= n; ++i) at(b, lda, i, j) = 0.0f;
  // With W = D^-1 U (unit upper triangular), a = W' D W and a^-1 = V D^-1 V' with V = W^-1.
  // Off-diagonal of W:
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i + 1; j <= n; ++j) at(b, lda, i, j) *= at(b, lda, i, i);
  // V = W^-1, unit upper triangular, row by row from the bottom; within a row from the
  // right, so that the W entries still needed are not yet overwritten.
  for (int32_t i = n - 1; i >= 1; --i)
    for (int32_t j = n; j > i; --j) {
      float s = at(b, lda, i, j);
      for (int32_t k = i + 1; k < j; ++k) s += at(b, lda, i, k) * at(b, lda, k, j);
      at(b, lda, i, j) = -s;
    }
  // Off-diagonal of the inverse, (a^-1)(i,j) = sum over k >= j of V(i,k) V(j,k) / D(k),
  // row by row from the top (rows below i still hold V), left to right. The diagonal is
  // completed after its row: 1/D(i) plus the squares of the row's terms V(i,k)/D(k)
  // divided by 1/D(k), gathered before they are overwritten.
  for (int32_t i = 1; i <= n; ++i) {
    float diag = 0.0f;
    for (int32_t k = i + 1; k <= n; ++k) {
      const float x = at(b, lda, i, k) * at(b, lda, k, k);
      diag += x * x / at(b, lda, k, k);
    }
    for (int32_t j = i + 1; j <= n; ++j) {
      float s = at(b, lda, i, j) * at(b, lda, j, j);
      for (int32_t k = j + 1; k <= n; ++k) s += at(b, lda, i, k) * at(b, lda, j, k) * at(b, lda, k, k);
      at(b, lda, i, j) = s;
    }
    at(b, lda, i, i) += diag;
  }
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = j + 1; i <= n; ++i) at(b, lda, i, j) = at(b, lda, j, i);
}

// ---------------------------------------------------------------------------------------
// LU decomposition with implicit pivoting, substitution, symmetric inverse

namespace {

constexpr int32_t LU_MAX_ORDER = 500;
constexpr double LU_TINY = 1.0e-20;

// Ends the run for an order the static working storage cannot hold.
void refuse_order(int32_t n, const char* module) {
  const int32_t limit = LU_MAX_ORDER;
  vesk_msgf(LINALG_LU_ORDER, module, i2s(n), i2s(limit));
  vesk_abnormal_exit();
}

// Crout decomposition of dsymludcmp. An all-zero row ends the run when stop_on_zero_row
// is set; otherwise it is counted and scaled by 1 so that the decomposition goes on.
// Returns the number of zero rows plus the number of zero pivots replaced by LU_TINY.
int32_t crout(double* a, int32_t n, int32_t lda, int32_t* indx, double& d, bool stop_on_zero_row) {
  static double scale[LU_MAX_ORDER];
  int32_t faults = 0;
  d = 1.0;
  for (int32_t i = 1; i <= n; ++i) {
    double big = 0.0;
    for (int32_t j = 1; j <= n; ++j) big = std::fmax(big, std::fabs(at(a, lda, i, j)));
    if (big == 0.0) {
      if (stop_on_zero_row) {
        vesk_msgf(LINALG_LU_SINGULAR, "dsymludcmp()", i2s(i), i2s(n), i2s(n));
        vesk_abnormal_exit();
      }
      ++faults;
      big = 1.0;
    }
    scale[i - 1] = 1.0 / big;
  }
  for (int32_t j = 1; j <= n; ++j) {
    // Upper part of column j.
    for (int32_t i = 1; i < j; ++i) {
      double s = at(a, lda, i, j);
      for (int32_t k = 1; k < i; ++k) s -= at(a, lda, i, k) * at(a, lda, k, j);
      at(a, lda, i, j) = s;
    }
    // Lower part and the pivot candidate of largest scaled magnitude.
    double big = 0.0;
    int32_t imax = j;
    for (int32_t i = j; i <= n; ++i) {
      double s = at(a, lda, i, j);
      for (int32_t k = 1; k < j; ++k) s -= at(a, lda, i, k) * at(a, lda, k, j);
      at(a, lda, i, j) = s;
      const double merit = scale[i - 1] * std::fabs(s);
      if (merit >= big) {
        big = merit;
        imax = i;
      }
    }
    if (imax != j) {
      for (int32_t k = 1; k <= n; ++k) {
        const double t = at(a, lda, imax, k);
        at(a, lda, imax, k) = at(a, lda, j, k);
        at(a, lda, j, k) = t;
      }
      d = -d;
      scale[imax - 1] = scale[j - 1];
    }
    indx[j - 1] = imax;
    if (at(a, lda, j, j) == 0.0) {
      at(a, lda, j, j) = LU_TINY;
      ++faults;
    }
    if (j != n) {
      const double inv = 1.0 / at(a, lda, j, j);
      for (int32_t i = j + 1; i <= n; ++i) at(a, lda, i, j) *= inv;
    }
  }
  return faults;
}

}  // namespace

void dsymludcmp(double* a, const int32_t& n, const int32_t& lda, int32_t* indx, double& d) {
  if (n > LU_MAX_ORDER) refuse_order(n, "dsymludcmp()");
  crout(a, n, lda, indx, d, true);
}

void dsymlubksb(const int32_t& jfirst, const double* a, const int32_t& n, const int32_t& lda, const int32_t* indx,
                double* b) {
  // Forward substitution with the unit lower factor, applying the interchanges; the sum
  // starts at the first nonzero element of the permuted b.
  int32_t first = 0;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t ip = indx[i - 1];
    double s = b[ip - 1];
    b[ip - 1] = b[i - 1];
    if (first != 0) {
      for (int32_t j = first; j < i; ++j) s -= at(a, lda, i, j) * b[j - 1];
    } else if (s != 0.0) {
      first = i;
    }
    b[i - 1] = s;
  }
  // Back substitution with the upper factor, rows n down to jfirst.
  const int32_t stop = jfirst < 1 ? 1 : jfirst;
  for (int32_t i = n; i >= stop; --i) {
    double s = b[i - 1];
    for (int32_t j = i + 1; j <= n; ++j) s -= at(a, lda, i, j) * b[j - 1];
    b[i - 1] = s / at(a, lda, i, i);
  }
}

void dsymlinv1(const float* a, const int32_t& n, const int32_t& lda, float* ainv, int32_t& flag1, double* work,
               int32_t& flag2) {
  static int32_t indx[LU_MAX_ORDER];
  static double column[LU_MAX_ORDER];
  flag1 = 0;
  flag2 = 0;
  if (n < 1) return;
  if (n > LU_MAX_ORDER) refuse_order(n, "dsymlinv1()");
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) at(work, lda, i, j) = at(a, lda, i, j);
  double d = 1.0;
  const int32_t faults = crout(work, n, lda, indx, d, false);
  for (int32_t j = 1; j <= n; ++j) {
    for (int32_t i = 1; i <= n; ++i) column[i - 1] = i == j ? 1.0 : 0.0;
    dsymlubksb(j, work, n, lda, indx, column);
    for (int32_t i = j; i <= n; ++i) {
      const float v = static_cast<float>(column[i - 1]);
      at(ainv, lda, i, j) = v;
      at(ainv, lda, j, i) = v;
    }
  }
  flag2 = faults;
  if (faults != 0) vesk_msgf(LINALG_INVERSE_SINGULAR, "dsymlinv1()", i2s(n), i2s(faults));
}

// ---------------------------------------------------------------------------------------
// Index sort

void indexx(const int32_t& n, const float* arr, int32_t* indx) {
  if (n < 1) return;
  for (int32_t i = 0; i < n; ++i) indx[i] = i + 1;
  if (n == 1) return;
  auto key = [&](int32_t pos) { return arr[indx[pos] - 1]; };
  // Sift the index at heap position root (0-based) down within the first len positions.
  auto sift = [&](int32_t root, int32_t len) {
    const int32_t moving = indx[root];
    const float v = arr[moving - 1];
    int32_t parent = root;
    for (int32_t child = 2 * parent + 1; child < len; child = 2 * parent + 1) {
      if (child + 1 < len && key(child) < key(child + 1)) ++child;
      if (!(v < key(child))) break;
      indx[parent] = indx[child];
      parent = child;
    }
    indx[parent] = moving;
  };
  for (int32_t root = n / 2 - 1; root >= 0; --root) sift(root, n);
  for (int32_t len = n - 1; len >= 1; --len) {
    const int32_t top = indx[0];
    indx[0] = indx[len];
    indx[len] = top;
    sift(0, len);
  }
}

// ---------------------------------------------------------------------------------------
// Table searches

namespace {

// x matches the table end value e within the end tolerance.
bool matches_end(float e, float x) {
  if (std::fabs(e) > 0.001f) {
    const float r = std::fabs(x / e);
    return r > 0.999f && r < 1.009f;
  }
  return std::fabs(e - x) < 0.001f;
}

}  // namespace

void locate(const float* table, const int32_t& n, const float& x, int32_t& j) {
  if (n < 1) {
    j = 0;
    return;
  }
  auto t = [&](int32_t k) { return table[k - 1]; };
  // Bisection: ascending, table(jl) < x <= table(jl+1); descending mirrored.
  const bool ascending = t(n) >= t(1);
  int32_t jl = 0, ju = n + 1;
  while (ju - jl > 1) {
    const int32_t jm = (ju + jl) / 2;
    if ((x > t(jm)) == ascending)
      jl = jm;
    else
      ju = jm;
  }
  // Nearest entry.
  if (jl == n) {
    j = n + 1;
  } else if (jl == 0) {
    j = 0;
  } else if (jl == 1) {
    j = std::fabs(x - t(1)) > std::fabs(t(2) - x) ? 2 : 1;
  } else if (std::fabs(x - t(jl)) > std::fabs(t(jl + 1) - x)) {
    j = jl + 1;
  } else if (std::fabs(x - t(jl - 1)) < std::fabs(t(jl) - x)) {
    j = jl - 1;
  } else {
    j = jl;
  }
  // End tolerance.
  if (j == 0 && matches_end(t(1), x)) j = 1;
  if (j == n + 1 && matches_end(t(n), x)) j = n;
}

void table_search(const float* table, const int32_t& n, const float* values, const int32_t& m, int32_t* indices,
                  int32_t& ascending) {
  ascending = n >= 1 && table[n - 1] > table[0] ? 1 : 0;
  if (m < 1) return;
  if (n < 2) {
    for (int32_t i = 0; i < m; ++i) indices[i] = 1;
    return;
  }
  const bool asc = ascending == 1;
  int32_t jl = 0;  // 0: no interval yet
  for (int32_t v = 0; v < m; ++v) {
    const float x = values[v];
    // x lies at or beyond entry k in the direction of the table.
    auto beyond = [&](int32_t k) { return asc ? x >= table[k - 1] : x <= table[k - 1]; };
    int32_t lo, hi;  // bracket: beyond(lo) (or lo = 0), !beyond(hi) (or hi = n + 1)
    if (jl == 0) {
      lo = 0;
      hi = n + 1;
    } else if (beyond(jl)) {
      // Hunt upward with doubling steps.
      lo = jl;
      int32_t step = 1;
      hi = lo + step;
      while (hi <= n && beyond(hi)) {
        lo = hi;
        step *= 2;
        hi = lo + step;
      }
      if (hi > n) hi = n + 1;
    } else {
      // Hunt downward.
      hi = jl;
      int32_t step = 1;
      lo = hi - step;
      while (lo >= 1 && !beyond(lo)) {
        hi = lo;
        step *= 2;
        lo = hi - step;
      }
      if (lo < 1) lo = 0;
    }
    while (hi - lo > 1) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (beyond(mid))
        lo = mid;
      else
        hi = mid;
    }
    jl = lo < 1 ? 1 : (lo > n - 1 ? n - 1 : lo);
    indices[v] = jl;
  }
}

// ---------------------------------------------------------------------------------------
// Runge-Kutta-Fehlberg 4(5) with global error estimation

namespace {

constexpr int32_t GERK_MAX_EVALS = 9000;
constexpr float GERK_RELERR_MIN = 3.0e-11f;
constexpr float GERK_U = 1.2e-7f;          // unit roundoff of single precision
constexpr float GERK_SAME_TIME = 1.0e-7f;  // two times this close count as equal
constexpr int32_t GERK_INVALID = 7;

inline bool same_time(float a, float b) { return std::fabs(a - b) <= GERK_SAME_TIME; }
inline float with_sign(float magnitude, float sign) { return sign < 0.0f ? -std::fabs(magnitude) : std::fabs(magnitude); }

// Global error of the full-step solution y from the half-step solution yg: both carry
// errors of fifth order, so y - yg is (1 - 1/32) of the error of y.
void global_error(int32_t neqn, const float* y, const float* yg, float* gerror) {
  for (int32_t k = 0; k < neqn; ++k) gerror[k] = (y[k] - yg[k]) * (32.0f / 31.0f);
}

}  // namespace

void fehl(gerk_deriv f, const int32_t& neqn, const float* y, const float& t, const float& h, const float* yp,
          float* f1, float* f2, float* f3, float* f4, float* f5, float* s, void* user) {
  // Stage arguments are built in f5 until it is needed as a stage derivative; the sixth
  // stage's argument goes into s, which may share storage with f1 because every element
  // reads its own f1 value before writing it and stage 2 is not used afterwards.
  const int32_t ne = neqn;
  for (int32_t k = 0; k < ne; ++k) f5[k] = y[k] + h * (yp[k] / 4.0f);
  float tt = t + h / 4.0f;
  f(tt, f5, f1, user);
  for (int32_t k = 0; k < ne; ++k) f5[k] = y[k] + h * (3.0f * yp[k] + 9.0f * f1[k]) / 32.0f;
  tt = t + 3.0f * h / 8.0f;
  f(tt, f5, f2, user);
  for (int32_t k = 0; k < ne; ++k) f5[k] = y[k] + h * (1932.0f * yp[k] - 7200.0f * f1[k] + 7296.0f * f2[k]) / 2197.0f;
  tt = t + 12.0f * h / 13.0f;
  f(tt, f5, f3, user);
  for (int32_t k = 0; k < ne; ++k)
    f5[k] = y[k] + h * (439.0f / 216.0f * yp[k] - 8.0f * f1[k] + 3680.0f / 513.0f * f2[k] - 845.0f / 4104.0f * f3[k]);
  tt = t + h;
  f(tt, f5, f4, user);
  for (int32_t k = 0; k < ne; ++k)
    s[k] = y[k] + h * (-8.0f / 27.0f * yp[k] + 2.0f * f1[k] - 3544.0f / 2565.0f * f2[k] + 1859.0f / 4104.0f * f3[k] -
                       11.0f / 40.0f * f4[k]);
  tt = t + h / 2.0f;
  f(tt, s, f5, user);
  for (int32_t k = 0; k < ne; ++k)
    s[k] = y[k] + h * (16.0f / 135.0f * yp[k] + 6656.0f / 12825.0f * f2[k] + 28561.0f / 56430.0f * f3[k] -
                       9.0f / 50.0f * f4[k] + 2.0f / 55.0f * f5[k]);
}

void gerks(gerk_deriv f, const int32_t& neqn, float* y, float& t, const float& tout, float& relerr,
           const float& abserr, int32_t& iflag, float* gerror, float* yp, float& h, float* f1, float* f2, float* f3,
           float* f4, float* f5, float* yg, float* ygp, float& savre, float& savae, int32_t& nfe, int32_t& kop,
           int32_t& init, int32_t& jflag, int32_t& kflag, void* user) {
  // init: 0 nothing done yet; 1 derivative at t known, no step size; 2 integrating.
  const int32_t mflag = std::abs(iflag);
  if (neqn < 1 || !(relerr >= 0.0f) || !(abserr >= 0.0f) || mflag == 0 || mflag > 6) {
    iflag = GERK_INVALID;
    return;
  }
  if (mflag == 1) {
    init = 0;
    kop = 0;
    nfe = 0;
    kflag = 0;
    jflag = iflag > 0 ? 2 : -2;
  } else {
    // Going on after a return: an integration must have been started, and the warnings of
    // the last return must have been acted on.
    if (init == 0 && kflag != 3) {
      iflag = GERK_INVALID;
      return;
    }
    if (mflag != 2 && mflag != kflag) {
      iflag = GERK_INVALID;
      return;
    }
    if (kflag == 5 && abserr <= 0.0f) {
      iflag = GERK_INVALID;
      return;
    }
    if (kflag == 6 && relerr <= savre && abserr <= savae) {
      iflag = GERK_INVALID;
      return;
    }
    if (kflag == 4) nfe = 0;
    if (mflag > 2) iflag = jflag;  // the mode (plain or one-step) of the integration
    if (iflag == -2) iflag = -1;
    if (iflag == 2) iflag = 1;
    jflag = iflag > 0 ? 2 : -2;
  }
  savre = relerr;
  savae = abserr;
  kflag = 0;

  const float rer = 32.0f * GERK_U + GERK_RELERR_MIN;
  if (relerr < rer) {
    relerr = rer;
    iflag = 3;
    kflag = 3;
    return;
  }

  const int32_t ne = neqn;
  float dt = tout - t;
  if (init == 0) {
    f(t, y, yp, user);
    nfe = 1;
    for (int32_t k = 0; k < ne; ++k) {
      yg[k] = y[k];
      ygp[k] = yp[k];
      gerror[k] = 0.0f;
    }
    init = 1;
    if (same_time(t, tout)) {
      iflag = 2;
      kflag = 2;
      return;
    }
  }
  if (init == 1) {
    // First step: the largest h whose leading error term h^5 |y'| fits every component's
    // tolerance, but not below the roundoff bound of t.
    h = std::fabs(dt);
    bool any_tol = false;
    for (int32_t k = 0; k < ne; ++k) {
      const float tol = relerr * std::fabs(y[k]) + abserr;
      if (tol > 0.0f) {
        any_tol = true;
        const float ypk = std::fabs(yp[k]);
        const float h5 = h * h * h * h * h;
        if (ypk * h5 > tol) h = std::pow(tol / ypk, 0.2f);
      }
    }
    if (!any_tol) h = 0.0f;
    h = std::fmax(h, 26.0f * GERK_U * std::fmax(std::fabs(t), std::fabs(dt)));
    init = 2;
  }
  h = with_sign(h, dt);
  if (std::fabs(h) >= 2.0f * std::fabs(dt)) ++kop;

  // Next to tout: extrapolate both solutions with their derivatives.
  if (std::fabs(dt) <= 26.0f * GERK_U * std::fabs(t) || same_time(t, tout)) {
    for (int32_t k = 0; k < ne; ++k) {
      y[k] += dt * yp[k];
      yg[k] += dt * ygp[k];
    }
    t = tout;
    f(t, y, yp, user);
    f(t, yg, ygp, user);
    nfe += 2;
    global_error(ne, y, yg, gerror);
    iflag = 2;
    kflag = 2;
    return;
  }

  const bool one_step = iflag < 0;
  bool output = false;
  for (;;) {
    bool failed = false;
    const float hmin = 26.0f * GERK_U * std::fabs(t);
    dt = tout - t;
    if (std::fabs(dt) < 2.0f * std::fabs(h)) {
      // Reach tout in one step, or in two about equal ones.
      if (std::fabs(dt) <= std::fabs(h)) {
        output = true;
        h = dt;
      } else {
        h = 0.5f * dt;
      }
    }
    float esttol;
    for (;;) {
      if (nfe > GERK_MAX_EVALS) {
        iflag = 4;
        kflag = 4;
        return;
      }
      fehl(f, neqn, y, t, h, yp, f1, f2, f3, f4, f5, f1, user);
      nfe += 5;
      // Ratio of the local error estimate to the tolerance, largest over the components.
      esttol = 0.0f;
      for (int32_t k = 0; k < ne; ++k) {
        const float tol = relerr * 0.5f * (std::fabs(y[k]) + std::fabs(f1[k])) + abserr;
        if (tol <= 0.0f) {
          iflag = 5;
          kflag = 5;
          return;
        }
        const float err = std::fabs(h * (yp[k] / 360.0f - 128.0f / 4275.0f * f2[k] - 2197.0f / 75240.0f * f3[k] +
                                         f4[k] / 50.0f + 2.0f / 55.0f * f5[k]));
        esttol = std::fmax(esttol, err / tol);
      }
      if (esttol <= 1.0f) break;
      // Rejected: shrink the step (at most tenfold) and try again.
      failed = true;
      output = false;
      const float s = esttol < 59049.0f ? 0.9f / std::pow(esttol, 0.2f) : 0.1f;
      h = s * h;
      if (std::fabs(h) <= hmin) {
        iflag = 6;
        kflag = 6;
        return;
      }
    }
    // Accepted: advance the solution, then the half-step solution over the same interval.
    const float t0 = t;
    for (int32_t k = 0; k < ne; ++k) y[k] = f1[k];
    t = t0 + h;
    if (output) t = tout;
    f(t, y, yp, user);
    const float half = 0.5f * h;
    fehl(f, neqn, yg, t0, half, ygp, f1, f2, f3, f4, f5, f1, user);
    for (int32_t k = 0; k < ne; ++k) yg[k] = f1[k];
    const float tm = t0 + half;
    f(tm, yg, ygp, user);
    fehl(f, neqn, yg, tm, half, ygp, f1, f2, f3, f4, f5, f1, user);
    for (int32_t k = 0; k < ne; ++k) yg[k] = f1[k];
    f(t, yg, ygp, user);
    nfe += 13;
    global_error(ne, y, yg, gerror);

    // Next step: grow by at most 5, not at all after a rejection, never below hmin.
    float s = 5.0f;
    if (esttol > 1.889568e-4f) s = 0.9f / std::pow(esttol, 0.2f);
    if (failed) s = std::fmin(s, 1.0f);
    h = with_sign(std::fmax(s * std::fabs(h), hmin), h);

    if (output) {
      iflag = 2;
      kflag = 2;
      return;
    }
    if (one_step) {
      iflag = -2;
      kflag = 2;
      return;
    }
  }
}

void gerk(gerk_deriv f, const int32_t& neqn, float* y, float& t, const float& tout, float& relerr,
          const float& abserr, int32_t& iflag, float* gerror, float* work, int32_t* iwork, void* user) {
  if (neqn < 1) {
    iflag = GERK_INVALID;
    return;
  }
  // Work layout: y' (neqn), the step size, f1..f5, yg, ygp (neqn each), the two saved
  // tolerances.
  const int64_t ne = neqn;
  float* yp = work;
  float& h = work[ne];
  float* f1 = work + ne + 1;
  float* f2 = f1 + ne;
  float* f3 = f2 + ne;
  float* f4 = f3 + ne;
  float* f5 = f4 + ne;
  float* yg = f5 + ne;
  float* ygp = yg + ne;
  float& savre = work[8 * ne + 1];
  float& savae = work[8 * ne + 2];
  gerks(f, neqn, y, t, tout, relerr, abserr, iflag, gerror, yp, h, f1, f2, f3, f4, f5, yg, ygp, savre, savae, iwork[0],
        iwork[1], iwork[2], iwork[3], iwork[4], user);
}
