// Moisture model of the microwave-only retrieval: vapour and liquid columns of the layer
// relative humidities, the smooth lower bound, and the saturation vapour columns.
#include <algorithm>
#include <cmath>

#include "mw_models.h"

namespace {

constexpr float VAPOUR_FLOOR = 10.0f;       // percent (cl3)
constexpr float LIQUID_WIDTH = 6.0f;        // percent
constexpr float LIQUID_T_FLOOR = 233.0f;    // K

}  // namespace

// Above q the value passes through unchanged; below it decays as an exponential that meets the
// line at x = q with equal value and slope, so y stays positive for q > 0. With q = 10, x = 0
// gives y = 3.68 and dy = 0.368.
void ramp(const float& x, const float& q, float& y, float& dy) {
  if (x >= q) {
    y = x;
    dy = 1.0f;
  } else {
    dy = std::exp((x - q) / q);
    y = q * dy;
  }
}

void h2oap(const int32_t& n, const float& tct, const float* rh, const float* wvsat, const float* t, const float* p,
           const float& x60, float* wv, float* dwvdrh, float* wl, float* dwldrh, float& cl3) {
  cl3 = VAPOUR_FLOOR;
  const float tlimit = std::max(tct, LIQUID_T_FLOOR);
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t lower = MW_WATER_TOP + k;   // level 44 + k, 1-based
    const float dm = (p[lower - 1] - p[lower - 2]) * 1.0e-5f / 0.980665f;
    float f, df, g, dg;
    ramp(rh[k - 1] - x60, LIQUID_WIDTH, f, df);
    ramp(rh[k - 1], VAPOUR_FLOOR, g, dg);
    // The excess f over x60 leaves the vapour and feeds the liquid below. With rh = 100 and x60 =
    // 80, f = 20 and g = 100, so vapour holds at 80 percent of wvsat and its derivative is zero.
    wv[k - 1] = (g - f) * wvsat[k - 1] / 100.0f;
    dwvdrh[k - 1] = (dg - df) * wvsat[k - 1] / 100.0f;
    if (t[lower - 1] < tlimit) {
      wl[k - 1] = 0.0f;
      dwldrh[k - 1] = 0.0f;
    } else {
      wl[k - 1] = dm * f;
      dwldrh[k - 1] = dm * df;
    }
  }
}

void satprf(const int32_t& n, const float* p, const float* t, float* w) {
  float prev = 0.0f;
  for (int32_t i = 1; i <= n; ++i) {
    const float theta = 300.0f / std::max(t[i - 1], 100.0f);
    const float t2 = theta * theta;
    const float c = t2 * t2 * theta * std::exp(22.64f * (1.0f - theta)) / std::max(p[i - 1], 0.005f);
    // Trapezoid over the layer between levels i - 1 and i: n levels fill n - 1 entries of w.
    if (i >= 2) w[i - 2] = (prev + c) * 11.22f * (p[i - 1] - p[i - 2]);
    prev = c;
  }
}
