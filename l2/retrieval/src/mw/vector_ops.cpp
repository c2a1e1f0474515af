// Vector and matrix routines of the microwave-only retrieval.
#include <algorithm>

#include "l2_kernels.h"
#include "mw_retrieval.h"

// Elementwise vector operations and matrix products on float arrays, with matrices stored column
// by column. A length of zero or less leaves the vector outputs untouched and makes vsum return 0.
void vcopy(const float* x, float* y, const int32_t& n) {
  for (int32_t i = 0; i < n; ++i) y[i] = x[i];
}

void vadd(const float* x, const float* y, float* z, const int32_t& n) {
  for (int32_t i = 0; i < n; ++i) z[i] = x[i] + y[i];
}

void vsub(const float* x, const float* y, float* z, const int32_t& n) {
  for (int32_t i = 0; i < n; ++i) z[i] = x[i] - y[i];
}

void vclr(float* x, const int32_t& n) {
  for (int32_t i = 0; i < n; ++i) x[i] = 0.0f;
}

void vmultk(float* x, const float& k, const int32_t& n) {
  for (int32_t i = 0; i < n; ++i) x[i] *= k;
}

float vsum(const float* x, const int32_t& n) {
  float s = 0.0f;
  for (int32_t i = 0; i < n; ++i) s += x[i];
  return s;
}

// Row i of the n-row matrix starts at a + i and advances by n: with n = 3, row 1 reads elements 1,
// 4, 7. The output w must not overlap a or v, which are still being read.
void mrmltv(const float* a, const int32_t& n, const int32_t& m, const float* v, float* w) {
  const int32_t one = 1;
  for (int32_t i = 0; i < n; ++i) w[i] = sdot(m, a + i, n, v, one);
}

void mmult(const float* a, const int32_t& n, const int32_t& k1, const float* b, const int32_t& k2, const int32_t& m,
           float* p) {
  // Unequal inner sizes are cut to the smaller one, while b keeps its column stride of k2.
  const int32_t k = std::min(k1, k2), one = 1;
  for (int32_t j = 0; j < m; ++j)
    for (int32_t i = 0; i < n; ++i) p[i + j * n] = sdot(k, a + i, n, b + j * k2, one);
}

void mmabt(const float* a, const int32_t& n, const int32_t& k, const float* b, const int32_t& m, float* p) {
  for (int32_t j = 0; j < m; ++j)
    for (int32_t i = 0; i < n; ++i) p[i + j * n] = sdot(k, a + i, n, b + j, m);
}
