// Level-2 numerical kernels: worked examples, edge cases, table searches, the index sort and
// the handling of singular matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "l2_kernels.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

TEST(Kernels, SymmetricInverseOfTheTwoByTwoExample) {
  // Only the upper triangle is read: the lower one holds garbage.
  const float a[4] = {4.0f, -99.0f, 2.0f, 3.0f};
  float b[4] = {0, 0, 0, 0};
  const int32_t n = 2, lda = 2;
  symvrt(a, b, n, lda);
  EXPECT_FLOAT_EQ(b[0], 0.375f);
  EXPECT_FLOAT_EQ(b[1], -0.25f);
  EXPECT_FLOAT_EQ(b[2], -0.25f);
  EXPECT_FLOAT_EQ(b[3], 0.5f);
}

TEST(Kernels, CholeskyStopsAtTheThirdMinor) {
  // a = R'R for R = [2 1 1; 0 2 1; 0 0 r33] needs a33 = 2 + r33^2; a33 = 1 leaves the third
  // minor not positive definite. The fourth column must not be touched.
  const int32_t n = 4, lda = 5;
  std::vector<float> a(lda * n, -7.0f);
  auto A = [&](int i, int j) -> float& { return a[(i - 1) + (j - 1) * lda]; };
  A(1, 1) = 4;
  A(1, 2) = 2;
  A(2, 2) = 5;
  A(1, 3) = 2;
  A(2, 3) = 3;
  A(3, 3) = 1;
  A(1, 4) = 0.5f;
  A(2, 4) = 0.25f;
  A(3, 4) = 0.125f;
  A(4, 4) = 9;
  int32_t info = 0;
  spofa(a.data(), lda, n, info);
  EXPECT_EQ(info, 3);
  EXPECT_FLOAT_EQ(A(1, 1), 2.0f);
  EXPECT_FLOAT_EQ(A(1, 2), 1.0f);
  EXPECT_FLOAT_EQ(A(2, 2), 2.0f);
  EXPECT_FLOAT_EQ(A(1, 3), 1.0f);
  EXPECT_FLOAT_EQ(A(2, 3), 1.0f);
  EXPECT_FLOAT_EQ(A(3, 3), 1.0f);  // the failing diagonal keeps its value
  EXPECT_FLOAT_EQ(A(1, 4), 0.5f);
  EXPECT_FLOAT_EQ(A(4, 4), 9.0f);
  EXPECT_FLOAT_EQ(A(2, 1), -7.0f);
}

TEST(Kernels, UpdateWithZeroFactorOrNoElementsLeavesYAlone) {
  const float inf = std::numeric_limits<float>::infinity();
  const float x[4] = {inf, inf, inf, inf};
  float y[4] = {1, 2, 3, 4};
  struct update_case {
    int32_t n;
    float a;
  };
  // 0 * inf would be NaN: any touch of y shows.
  const update_case cases[] = {{4, 0.0f}, {0, 2.0f}, {-3, 2.0f}};
  for (const update_case& c : cases) {
    const int32_t inc = 1;
    saxpy(c.n, c.a, x, inc, y, inc);
    EXPECT_EQ(y[0], 1.0f);
    EXPECT_EQ(y[3], 4.0f);
  }
}

TEST(Kernels, LocateGivesTheNearestEntryWithEndTolerance) {
  const float up[3] = {1.0f, 2.0f, 3.0f};
  const float down[3] = {3.0f, 2.0f, 1.0f};
  const float tiny[3] = {0.0f, 0.5f, 1.0f};
  struct locate_case {
    const float* table;
    int32_t n;
    float x;
    int32_t j;
  };
  const locate_case cases[] = {
      {up, 3, 2.4f, 2},     {up, 3, 2.6f, 3},      {up, 3, 0.9995f, 1}, {up, 3, 3.02f, 3},    {up, 3, 3.05f, 4},
      {up, 3, 1.0f, 1},     {up, 3, 3.0f, 3},      {up, 3, 2.0f, 2},    {up, 3, 1.4f, 1},     {up, 3, 1.6f, 2},
      {up, 3, 0.99f, 0},    {up, 3, -5.0f, 0},     {up, 3, 100.0f, 4},  {up, 3, 3.026f, 3},   {up, 3, 3.028f, 4},
      {down, 3, 2.4f, 2},   {down, 3, 2.6f, 1},    {down, 3, 1.4f, 3},  {down, 3, 0.9995f, 3}, {down, 3, 3.02f, 1},
      {down, 3, 3.05f, 0},  {down, 3, 0.5f, 4},    {tiny, 3, -0.0009f, 1}, {tiny, 3, -0.002f, 0},
      {tiny, 3, 0.3f, 2},   {tiny, 3, 1.005f, 3},  {up, 1, 1.0f, 1},    {up, 1, 0.5f, 0},     {up, 1, 1.5f, 2},
      {up, 0, 1.0f, 0},
  };
  for (const locate_case& c : cases) {
    int32_t j = -99;
    locate(c.table, c.n, c.x, j);
    EXPECT_EQ(j, c.j) << "x " << c.x << ", n " << c.n << (c.table == down ? " descending" : "");
  }
}

// The bracketing interval by plain search, for checking.
int32_t bracket(const std::vector<float>& t, float x) {
  const int32_t n = static_cast<int32_t>(t.size());
  const bool asc = t.back() > t.front();
  int32_t jl = 0;
  for (int32_t k = 1; k <= n; ++k)
    if (asc ? x >= t[k - 1] : x <= t[k - 1]) jl = k;
  return std::clamp(jl, 1, n - 1);
}

TEST(Kernels, TableSearchBracketsEveryValue) {
  {
    const float table[3] = {10, 20, 30};
    const float values[3] = {5, 25, 35};
    int32_t idx[3] = {0, 0, 0}, asc = -1;
    const int32_t n = 3, m = 3;
    table_search(table, n, values, m, idx, asc);
    EXPECT_EQ(asc, 1);
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(idx[1], 2);
    EXPECT_EQ(idx[2], 2);
  }
  // Ascending and descending tables of several sizes, values in orders that make the hunt
  // go up, down, far and near, including values on the entries.
  for (bool ascending : {true, false})
    for (int32_t n : {2, 3, 7, 28, 100}) {
      std::vector<float> t(n);
      for (int32_t k = 0; k < n; ++k) t[k] = 1.5f * k * k + k + 3.0f;
      if (!ascending) std::reverse(t.begin(), t.end());
      std::vector<float> v;
      const float lo = std::min(t.front(), t.back()), hi = std::max(t.front(), t.back());
      for (int k = 0; k <= 60; ++k) v.push_back(lo - 10.0f + (hi - lo + 20.0f) * ((k * 37) % 61) / 60.0f);
      for (float e : t) v.push_back(e);
      v.push_back(lo - 1000.0f);
      v.push_back(hi + 1000.0f);
      v.push_back(t[n / 2]);
      std::vector<int32_t> idx(v.size(), -1);
      int32_t asc = -1;
      const int32_t m = static_cast<int32_t>(v.size());
      table_search(t.data(), n, v.data(), m, idx.data(), asc);
      EXPECT_EQ(asc, ascending ? 1 : 0);
      for (size_t k = 0; k < v.size(); ++k) {
        SCOPED_TRACE(testing::Message() << (ascending ? "ascending" : "descending") << " n " << n << " value "
                                        << v[k]);
        const int32_t j = idx[k];
        ASSERT_GE(j, 1);
        ASSERT_LE(j, n - 1);
        const float a = t[j - 1], b = t[j];
        const bool inside = v[k] >= lo && v[k] <= hi;
        if (inside) {
          // On an entry either neighbouring interval will do.
          EXPECT_TRUE((v[k] - a) * (v[k] - b) <= 0.0f) << "interval " << j;
        } else {
          EXPECT_EQ(j, bracket(t, v[k]));
        }
      }
    }
}

TEST(Kernels, IndexSortOrdersAndKeepsTheValues) {
  const std::vector<std::vector<float>> inputs = {
      {3.0f, 1.0f},
      {1.0f, 2.0f, 3.0f, 4.0f, 5.0f},
      {5.0f, 4.0f, 3.0f, 2.0f, 1.0f},
      {2.0f, 2.0f, 1.0f, 2.0f, 1.0f, 3.0f, 3.0f},  // ties
      {0.5f, -1.0f, 7.25f, 7.25f, -3.0f, 0.0f, 100.0f, -100.0f, 2.0f, 2.5f, 1e-8f},
  };
  for (const std::vector<float>& arr : inputs) {
    const std::vector<float> kept = arr;
    const int32_t n = static_cast<int32_t>(arr.size());
    std::vector<int32_t> indx(n, 0);
    indexx(n, arr.data(), indx.data());
    EXPECT_EQ(arr, kept);
    std::vector<int32_t> seen = indx;
    std::sort(seen.begin(), seen.end());
    for (int32_t k = 0; k < n; ++k) ASSERT_EQ(seen[k], k + 1);  // a permutation of 1..n
    std::vector<float> sorted = arr;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t k = 0; k < n; ++k) EXPECT_EQ(arr[indx[k] - 1], sorted[k]) << "position " << k + 1;
  }
  const float one[1] = {4.0f};
  int32_t indx1[1] = {0};
  const int32_t n1 = 1;
  indexx(n1, one, indx1);
  EXPECT_EQ(indx1[0], 1);
}

TEST(Kernels, InverseOfSingularMatrixIsCountedNotFatal) {
  test_pcf pcf;
  pcf.install();
  struct singular_case {
    const char* what;
    std::vector<float> a;  // 3 x 3, column-major
    int32_t faults;
  };
  const singular_case cases[] = {
      {"regular", {2, 1, 0, 1, 2, 1, 0, 1, 2}, 0},
      // An all-zero row (and column): the row itself, the zero pivot of column 2, and the
      // zero pivot of column 3 that the zero row leaves at the end.
      {"zero row", {2, 0, 1, 0, 0, 0, 1, 0, 3}, 3},
      // Rank 2 without a zero row (row 2 = 2 x row 1): column 2 has no pivot; the search
      // then takes the last row, whose remainder in column 3 is zero as well.
      {"rank deficient", {1, 2, 3, 2, 4, 6, 3, 6, 10}, 2},
  };
  for (const singular_case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t n = 3, lda = 3;
    float inv[9];
    double work[9];
    int32_t flag1 = -1, flag2 = -1;
    dsymlinv1(c.a.data(), n, lda, inv, flag1, work, flag2);
    EXPECT_EQ(flag1, 0);
    EXPECT_EQ(flag2, c.faults);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(inv[i + 3 * j], inv[j + 3 * i]);
    if (c.faults == 0) {
      // a * inv = I
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          double s = 0;
          for (int k = 0; k < 3; ++k) s += c.a[i + 3 * k] * inv[k + 3 * j];
          EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-6);
        }
    }
  }
  EXPECT_EQ(logged(pcf, 106523768), 2) << pcf.log();
  EXPECT_EQ(logged(pcf, 106523768, "order 3: 3 zero rows"), 1) << pcf.log();
  expect_clean_log(pcf);
}

TEST(Kernels, LuDecompositionEndsTheRunOnAZeroRow) {
  test_pcf pcf;
  pcf.install();
  double a[9] = {1, 0, 4, 2, 0, 5, 3, 0, 6};  // row 2 all zero
  int32_t indx[3];
  double d = 0;
  const int32_t n = 3, lda = 3;
  EXPECT_EXIT(dsymludcmp(a, n, lda, indx, d), testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, 106524695, "row 2 of the 3 x 3"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106524689), 1);
  expect_clean_log(pcf);
}

TEST(Kernels, LuOrderAboveTheLimitEndsTheRun) {
  test_pcf pcf;
  pcf.install();
  const int32_t n = 501, lda = 501;
  std::vector<double> a(static_cast<size_t>(lda) * n, 0.0);
  for (int i = 0; i < n; ++i) a[i + static_cast<size_t>(i) * lda] = 1.0;
  std::vector<int32_t> indx(n);
  double d = 0;
  EXPECT_EXIT(dsymludcmp(a.data(), n, lda, indx.data(), d), testing::ExitedWithCode(1), "");
  std::vector<float> af(a.begin(), a.end()), inv(af.size());
  int32_t f1 = 0, f2 = 0;
  EXPECT_EXIT(dsymlinv1(af.data(), n, lda, inv.data(), f1, a.data(), f2), testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, 106524792, "order 501"), 2) << pcf.log();
  expect_clean_log(pcf);

  // The largest order is accepted.
  const int32_t n500 = 500;
  std::vector<int32_t> indx500(n500);
  dsymludcmp(a.data(), n500, lda, indx500.data(), d);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(a[0], 1.0);
}

}  // namespace
