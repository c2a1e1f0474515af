// Piecewise-linear interpolation with linear extrapolation.
#include "l2_vlint.h"

void vlint(const float* x, const float* y, const int32_t& n, const float* xi, float* yi, const int32_t& m) {
  if (n < 2) return;
  int32_t j = 0;   // 0-based lower end of the bracket
  for (int32_t i = 0; i < m; ++i) {
    while (j < n - 2 && x[j + 1] <= xi[i]) ++j;
    const float w = (xi[i] - x[j]) / (x[j + 1] - x[j]);
    yi[i] = y[j] * (1.0f - w) + y[j + 1] * w;
  }
}
