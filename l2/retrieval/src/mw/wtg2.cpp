// Non-scattering microwave radiative transfer over a reflecting surface, with the
// derivatives the retrieval steps need: by layer optical depth (wtg2) and by level
// temperature (wt3).
#include <algorithm>

#include "mw_retrieval.h"

namespace {

constexpr int32_t MAX_LAYERS = ULM_LEVELS;
constexpr double PRODUCT_FLOOR = 1.0e-10;   // wt3: cumulative transmittances stop here

// The two recursions: downwelling d(0..n) along the reflected path from the cosmic
// background, upwelling u(1..n+1) along the direct path from the surface; radiating
// temperature theta(1..n) of each layer. Returns the brightness temperature u(1).
double transfer(int32_t n, const float* tau, const float* taur, const float* t, double tsb, double tcb, double ref,
                double* theta, double* d, double* u) {
  for (int32_t j = 1; j <= n; ++j) theta[j] = j == 1 ? t[0] : 0.5 * (static_cast<double>(t[j - 2]) + t[j - 1]);
  d[0] = tcb;
  for (int32_t j = 1; j <= n; ++j) d[j] = theta[j] + taur[j - 1] * (d[j - 1] - theta[j]);
  u[n + 1] = tsb + ref * d[n];
  for (int32_t j = n; j >= 1; --j) u[j] = theta[j] + tau[j - 1] * (u[j + 1] - theta[j]);
  return u[1];
}

}  // namespace

void wtg2(const int32_t& n, const float* tau, const float* taur, const float* t, const float& tsb, const float& tcb,
          const float& ref, float* gdirect, float* gref, float& wsb, float& tb) {
  const int32_t nl = std::clamp(n, 0, MAX_LAYERS);
  double theta[MAX_LAYERS + 2], d[MAX_LAYERS + 2], u[MAX_LAYERS + 2];
  tb = static_cast<float>(transfer(nl, tau, taur, t, tsb, tcb, ref, theta, d, u));
  // Direct path: the transmittance above layer j times d tau_j / d op_j = -tau_j.
  double above = 1.0;
  for (int32_t j = 1; j <= nl; ++j) {
    gdirect[j - 1] = static_cast<float>(-above * tau[j - 1] * (u[j + 1] - theta[j]));
    above *= tau[j - 1];
  }
  const double total = above;
  // Reflected path: the downwelling reaches the surface through the layers below j.
  double below = 1.0;
  for (int32_t j = nl; j >= 1; --j) {
    gref[j - 1] = static_cast<float>(-total * ref * below * taur[j - 1] * (d[j - 1] - theta[j]));
    below *= taur[j - 1];
  }
  const double ts = tsb / (1.0 - static_cast<double>(ref));
  wsb = static_cast<float>(total * (1.0 - d[nl] / ts));
}

void wt3(const int32_t& n, const float* tau, const float* taur, const float* t, const float& ts, const float& tsb,
         const float& tcb, float* w, float& wsurf, float& wsb, float& tb) {
  const int32_t nl = std::clamp(n, 0, MAX_LAYERS);
  const double r = 1.0 - static_cast<double>(tsb) / ts;
  const double ref = std::max(0.0, r);
  double theta[MAX_LAYERS + 2], d[MAX_LAYERS + 2], u[MAX_LAYERS + 2];
  tb = static_cast<float>(transfer(nl, tau, taur, t, tsb, tcb, ref, theta, d, u));
  // dTB/dtheta_j along the direct path, then the total direct transmittance.
  double dtheta[MAX_LAYERS + 2];
  double above = 1.0;
  for (int32_t j = 1; j <= nl; ++j) {
    dtheta[j] = above * (1.0 - tau[j - 1]);
    if (above >= PRODUCT_FLOOR) above *= tau[j - 1];
  }
  const double total = above;
  // Along the reflected path, weighted by the reflectivity and the total transmittance.
  double below = 1.0;
  for (int32_t j = nl; j >= 1; --j) {
    dtheta[j] += total * ref * below * (1.0 - taur[j - 1]);
    if (below >= PRODUCT_FLOOR) below *= taur[j - 1];
  }
  // Each layer's emission to its two bounding levels, the top layer's wholly to level 1.
  for (int32_t j = 1; j <= nl; ++j) {
    double s = dtheta[j] * (j == 1 ? 1.0 : 0.5);
    if (j < nl) s += 0.5 * dtheta[j + 1];
    w[j - 1] = static_cast<float>(s);
  }
  if (r > 0.0) {
    wsurf = static_cast<float>(total * d[nl] * tsb / (static_cast<double>(ts) * ts));
    wsb = static_cast<float>(total * (1.0 - d[nl] / ts));
  } else {
    wsurf = 0.0f;
    wsb = static_cast<float>(total);
  }
}
