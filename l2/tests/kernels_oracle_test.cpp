// The level-2 linear-algebra kernels against the reference LAPACK and BLAS libraries,
// linked into this test program only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "l2_kernels.h"

extern "C" {
float sdot_(const int* n, const float* x, const int* incx, const float* y, const int* incy);
void saxpy_(const int* n, const float* a, const float* x, const int* incx, float* y, const int* incy);
void spotrf_(const char* uplo, const int* n, float* a, const int* lda, int* info, size_t uplo_len);
void spotrs_(const char* uplo, const int* n, const int* nrhs, const float* a, const int* lda, float* b,
             const int* ldb, int* info, size_t uplo_len);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, size_t trans_len);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t uplo_len);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t uplo_len);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
}

namespace {

// Deterministic uniform numbers in [-1, 1).
struct lcg {
  uint64_t s;
  explicit lcg(uint64_t seed) : s(seed * 2862933555777941757ULL + 3037000493ULL) {}
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0;
  }
};

// A symmetric positive-definite n x n matrix in an lda x n column-major array: M'M + n I,
// with the entries outside the n x n block set to a marker.
std::vector<double> spd_matrix(int n, int lda, uint64_t seed, double marker = 777.0) {
  lcg r(seed);
  std::vector<double> m(static_cast<size_t>(n) * n);
  for (double& v : m) v = r.next();
  std::vector<double> a(static_cast<size_t>(lda) * n, marker);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double s = i == j ? n : 0.0;
      for (int k = 0; k < n; ++k) s += m[k + static_cast<size_t>(i) * n] * m[k + static_cast<size_t>(j) * n];
      a[i + static_cast<size_t>(j) * lda] = s;
    }
  return a;
}

std::vector<float> to_float(const std::vector<double>& a) { return std::vector<float>(a.begin(), a.end()); }
std::vector<double> to_double(const std::vector<float>& a) { return std::vector<double>(a.begin(), a.end()); }

double max_abs(const std::vector<double>& a) {
  double m = 0.0;
  for (double v : a) m = std::fmax(m, std::fabs(v));
  return m;
}

// Reference inverse of the n x n leading block (leading dimension lda) by LAPACK: the
// Cholesky route for a positive-definite matrix, LU otherwise. Returned n x n, full.
std::vector<double> lapack_inverse(const std::vector<double>& a, int n, int lda, bool spd) {
  std::vector<double> w(static_cast<size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) w[i + static_cast<size_t>(j) * n] = a[i + static_cast<size_t>(j) * lda];
  int info = 0;
  if (spd) {
    dpotrf_("U", &n, w.data(), &n, &info, 1);
    EXPECT_EQ(info, 0);
    dpotri_("U", &n, w.data(), &n, &info, 1);
    EXPECT_EQ(info, 0);
    for (int j = 0; j < n; ++j)
      for (int i = j + 1; i < n; ++i) w[i + static_cast<size_t>(j) * n] = w[j + static_cast<size_t>(i) * n];
  } else {
    std::vector<int> ipiv(n);
    dgetrf_(&n, &n, w.data(), &n, ipiv.data(), &info);
    EXPECT_EQ(info, 0);
    int lwork = 64 * n;
    std::vector<double> work(lwork);
    dgetri_(&n, w.data(), &n, ipiv.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
  }
  return w;
}

TEST(KernelsOracle, DotProductAndUpdateAgreeWithBlas) {
  lcg r(11);
  std::vector<float> x(64), y(64);
  for (float& v : x) v = static_cast<float>(r.next() * 10.0);
  for (float& v : y) v = static_cast<float>(r.next() * 10.0);
  struct stride_case {
    int incx, incy;
  };
  const stride_case strides[] = {{1, 1}, {2, 1}, {1, 3}, {-1, 1}, {2, -2}, {-3, -1}, {0, 1}};
  for (const stride_case& sc : strides)
    for (int n = -1; n <= 13; ++n) {
      SCOPED_TRACE(testing::Message() << "n " << n << " incx " << sc.incx << " incy " << sc.incy);
      const int32_t nn = n, ix = sc.incx, iy = sc.incy;
      const float ours = sdot(nn, x.data(), ix, y.data(), iy);
      const float ref = sdot_(&n, x.data(), &sc.incx, y.data(), &sc.incy);
      EXPECT_FLOAT_EQ(ours, ref);
      if (n <= 0) {
        EXPECT_EQ(ours, 0.0f);
      }

      if (sc.incy == 0) continue;  // an update with a zero stride is not defined
      const float a = -0.75f;
      std::vector<float> y1 = y, y2 = y;
      saxpy(nn, a, x.data(), ix, y1.data(), iy);
      saxpy_(&n, &a, x.data(), &sc.incx, y2.data(), &sc.incy);
      for (size_t k = 0; k < y.size(); ++k) ASSERT_FLOAT_EQ(y1[k], y2[k]) << "element " << k;
    }
}

TEST(KernelsOracle, CholeskyFactorAndSolveAgreeWithLapack) {
  for (int n : {1, 2, 5, 17, 40}) {
    for (int extra : {0, 3}) {
      const int lda = n + extra;
      SCOPED_TRACE(testing::Message() << "n " << n << " lda " << lda);
      const std::vector<double> a = spd_matrix(n, lda, 100 + n);
      std::vector<float> ours = to_float(a), ref = to_float(a);
      int32_t info = -1;
      const int32_t nn = n, ll = lda;
      spofa(ours.data(), ll, nn, info);
      ASSERT_EQ(info, 0);
      int rinfo = -1;
      spotrf_("U", &n, ref.data(), &lda, &rinfo, 1);
      ASSERT_EQ(rinfo, 0);
      const double scale = std::sqrt(max_abs(a));
      for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i)
          ASSERT_NEAR(ours[i + j * lda], ref[i + j * lda], 2e-6 * scale) << "R(" << i + 1 << "," << j + 1 << ")";
      // The strict lower triangle and the rows beyond n are not touched.
      for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < lda; ++i) ASSERT_EQ(ours[i + j * lda], static_cast<float>(a[i + j * lda]));

      lcg r(7 + n);
      std::vector<float> b(n);
      for (float& v : b) v = static_cast<float>(r.next());
      std::vector<float> xb = b, rb = b;
      sposl(ours.data(), ll, nn, xb.data());
      const int nrhs = 1;
      spotrs_("U", &n, &nrhs, ref.data(), &lda, rb.data(), &n, &rinfo, 1);
      ASSERT_EQ(rinfo, 0);
      // Residual check in double as well: the solution solves the system to single precision.
      for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(xb[i], rb[i], 1e-5 * (1.0 + std::fabs(rb[i])));
        double res = -b[i];
        for (int k = 0; k < n; ++k) res += a[i + k * lda] * xb[k];
        EXPECT_NEAR(res, 0.0, 1e-5 * max_abs(a));
      }
    }
  }
}

TEST(KernelsOracle, CholeskyReportsTheSameFailingMinorAsLapack) {
  // Positive-definite matrices spoiled at one diagonal entry: the leading minor of that
  // order is the first that is not positive definite.
  const int n = 6;
  for (int bad = 1; bad <= n; ++bad) {
    SCOPED_TRACE(testing::Message() << "spoiled diagonal " << bad);
    std::vector<double> a = spd_matrix(n, n, 300);
    a[(bad - 1) + (bad - 1) * n] = -1.0;
    std::vector<float> ours = to_float(a), ref = to_float(a);
    int32_t info = 0;
    const int32_t nn = n;
    spofa(ours.data(), nn, nn, info);
    int rinfo = 0;
    spotrf_("U", &n, ref.data(), &n, &rinfo, 1);
    EXPECT_EQ(info, bad);
    EXPECT_EQ(info, rinfo);
  }
}

TEST(KernelsOracle, LuSolveAndDeterminantAgreeWithLapack) {
  // General (not symmetric) matrices with rows of very different scale, so that the
  // implicit pivoting matters, and with leading dimensions above the order.
  for (int n : {1, 3, 8, 25}) {
    const int lda = n + 2;
    SCOPED_TRACE(testing::Message() << "n " << n);
    lcg r(500 + n);
    std::vector<double> a(static_cast<size_t>(lda) * n, 555.0);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) a[i + j * lda] = r.next() * std::pow(10.0, i % 4) + (i == j ? 0.5 : 0.0);
    std::vector<double> lu = a;
    std::vector<int32_t> indx(n);
    double d = 0.0;
    const int32_t nn = n, ll = lda;
    dsymludcmp(lu.data(), nn, ll, indx.data(), d);
    EXPECT_TRUE(d == 1.0 || d == -1.0);

    std::vector<double> ref(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) ref[i + j * n] = a[i + j * lda];
    std::vector<int> ipiv(n);
    int info = 0;
    dgetrf_(&n, &n, ref.data(), &n, ipiv.data(), &info);
    ASSERT_EQ(info, 0);

    // Same determinant from both factorisations (their pivot orders may differ).
    double det_ours = d, det_ref = 1.0;
    for (int i = 0; i < n; ++i) {
      det_ours *= lu[i + i * lda];
      det_ref *= ref[i + i * n] * (ipiv[i] != i + 1 ? -1.0 : 1.0);
    }
    EXPECT_NEAR(det_ours, det_ref, 1e-11 * std::fabs(det_ref));

    std::vector<double> b(n);
    for (double& v : b) v = r.next();
    std::vector<double> x = b, xr = b;
    const int32_t first = 1;
    dsymlubksb(first, lu.data(), nn, ll, indx.data(), x.data());
    const int nrhs = 1;
    dgetrs_("N", &n, &nrhs, ref.data(), &n, ipiv.data(), xr.data(), &n, &info, 1);
    ASSERT_EQ(info, 0);
    const double xmax = max_abs(xr);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xr[i], 1e-10 * xmax) << "row " << i + 1;

    // A later first row: rows from it down equal the full solution exactly.
    for (int32_t jf = 2; jf <= n; jf += 3) {
      std::vector<double> xp = b;
      dsymlubksb(jf, lu.data(), nn, ll, indx.data(), xp.data());
      for (int i = jf - 1; i < n; ++i) EXPECT_EQ(xp[i], x[i]) << "first row " << jf << ", row " << i + 1;
    }
  }
}

TEST(KernelsOracle, SymmetricInversesAgreeWithLapack) {
  for (int n : {1, 2, 7, 30, 60}) {
    for (int extra : {0, 5}) {
      const int lda = n + extra;
      SCOPED_TRACE(testing::Message() << "n " << n << " lda " << lda);
      const std::vector<double> ad = spd_matrix(n, lda, 900 + n);
      const std::vector<float> a = to_float(ad);
      // The reference works on the single-precision matrix the kernels see.
      const std::vector<double> ref = lapack_inverse(to_double(a), n, lda, true);
      const std::vector<double> ref_lu = lapack_inverse(to_double(a), n, lda, false);
      const double big = max_abs(ref);

      std::vector<float> inv(static_cast<size_t>(lda) * n, 123.0f), sym(static_cast<size_t>(lda) * n, 123.0f);
      std::vector<double> work(static_cast<size_t>(lda) * lda);
      int32_t flag1 = -1, flag2 = -1;
      const int32_t nn = n, ll = lda;
      dsymlinv1(a.data(), nn, ll, inv.data(), flag1, work.data(), flag2);
      EXPECT_EQ(flag1, 0);
      EXPECT_EQ(flag2, 0);
      symvrt(a.data(), sym.data(), nn, ll);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const double r = ref[i + j * n];
          ASSERT_NEAR(r, ref_lu[i + j * n], 1e-12 * big);
          // Double-precision inverse, rounded once to single.
          ASSERT_NEAR(inv[i + j * lda], r, 1e-6 * big) << "dsymlinv1 (" << i + 1 << "," << j + 1 << ")";
          // Single precision throughout.
          ASSERT_NEAR(sym[i + j * lda], r, 2e-5 * big) << "symvrt (" << i + 1 << "," << j + 1 << ")";
          ASSERT_EQ(inv[i + j * lda], inv[j + i * lda]);
          ASSERT_EQ(sym[i + j * lda], sym[j + i * lda]);
        }
      // Nothing is written beyond row n.
      for (int j = 0; j < n; ++j)
        for (int i = n; i < lda; ++i) {
          ASSERT_EQ(inv[i + j * lda], 123.0f);
          ASSERT_EQ(sym[i + j * lda], 123.0f);
        }
    }
  }
}

TEST(KernelsOracle, IndefiniteSymmetricMatrixInvertsThroughLu) {
  // symvrt needs no positive definiteness, only nonzero pivots; dsymlinv1 pivots.
  const int n = 4;
  const float a[n * n] = {2, 1, 0, 3,  //
                          1, -3, 2, 0,  //
                          0, 2, 1, 1,   //
                          3, 0, 1, -2};
  const std::vector<double> ref = lapack_inverse(std::vector<double>(a, a + n * n), n, n, false);
  float inv[n * n], sym[n * n];
  double work[n * n];
  int32_t flag1 = 0, flag2 = 0;
  const int32_t nn = n;
  dsymlinv1(a, nn, nn, inv, flag1, work, flag2);
  symvrt(a, sym, nn, nn);
  EXPECT_EQ(flag2, 0);
  for (int k = 0; k < n * n; ++k) {
    EXPECT_NEAR(inv[k], ref[k], 1e-6);
    EXPECT_NEAR(sym[k], ref[k], 1e-5);
  }
}

}  // namespace
