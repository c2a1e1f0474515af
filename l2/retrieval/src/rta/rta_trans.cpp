// Transmittances of one infrared channel (ir_rta) and its downwelling term (comp_down).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "l2_rad.h"
#include "l2_rta.h"
#include "radiation.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

// Turns the layer optical depths of one infrared channel into transmittances accumulated down to
// each layer, a solar-path depth and a downwelling term. ir_rta checks its arguments, lets
// layer_depths pick the routine of the channel's set, and sums the depths. It then calls
// comp_down, which needs the finished tau and the mean layer temperatures. Coefficients come from
// the shared store S, and the static work arrays in ir_rta rule out concurrent calls.
const vesk_rta_store& S = vesk_rta_common;
constexpr float PI_F = 3.14159265f;

// Sets 1 to 3 take no mode, so ir_rta asks for a second, solar pass only from set 4 up. It also
// checks the range 1 to RTA_SETS before the call, because default would take any other number.
void layer_depths(int set, int32_t ich, int32_t nlay, const pdvar& pd, rta_depths& k, int32_t mode) {
  switch (set) {
    case 1: calt1(ich, nlay, pd, k); break;
    case 2: calt2(ich, nlay, pd, k); break;
    case 3: calt3(ich, nlay, pd, k); break;
    case 4: calt4(ich, nlay, pd, k, mode); break;
    case 5: calt5(ich, nlay, pd, k, mode); break;
    case 6: calt6(ich, nlay, pd, k, mode); break;
    default: calt7(ich, nlay, pd, k, mode); break;
  }
}

}  // namespace

void comp_down(const int32_t& ich, const float& freq, const int32_t& nlay, const float (*tau)[RTA_LAYERS],
               const float* tlay, float& rdown, const float* secv) {
  (void)freq;
  const int32_t N = nlay;
  const int32_t D = S.chan_down[ich - 1];
  const float t = tau[0][N - 1];
  rdown = 0.0f;
  if (D <= 0 || t <= 1.0e-4f || N - D <= 1) return;
  const float* c = S.coef_down[ich - 1];
  const float s = secv[N - 1];
  const planck_channel<float> ch{freqs.c1nu3[ich - 1], freqs.c2nu[ich - 1]};
  // Layer N - D counted from 1: N = 97 and D = 10 read tlay[86]. The return above keeps N - D at 2
  // or more, so the index stays at 1 or more.
  const float b1 = planck_radiance(ch, tlay[N - D - 1]);
  float f;
  if (S.down_mode == 0) {
    const float b2 = planck_radiance(ch, tlay[N - 1]);
    f = c[0] + c[1] / s + 0.001f * c[2] * b1 + 0.001f * c[3] * b1 / s + c[4] * b2 / b1;
  } else {
    f = c[0] * std::pow(t, -0.67f) + c[1] + c[2] / s + 0.001f * c[3] * b1 + 0.001f * c[4] * b1 / s;
  }
  f = std::min(std::max(f, 0.4f), 2.5f);
  rdown = PI_F * b1 * f * (1.0f - t);
}

int32_t ir_rta(const int32_t& ich, const float& freq, float (*tau)[RTA_LAYERS], const int32_t& nlay,
               const float& psurf, const float* tlev, const float* h2o, const float* o3, const float* lw,
               const float* plev2, const int32_t& mode, float& rdown, float* taus, const pdvar& pd) {
  (void)h2o;
  (void)o3;
  (void)lw;
  (void)mode;
  static rta_depths K;
  static float tlay[RTA_LAYERS];
  static const char* module = "ir_rta()";
  const int32_t ltop = S.ltop;

  const int set = ich >= 1 && ich <= RTA_CHANNELS ? S.chan_set[ich - 1] : 0;
  if (set < 1 || set > RTA_SETS) {
    vesk_msgf(RTA_BAD_SET, module, i2s(ich), i2s(ich), i2s(set));
    vesk_abnormal_exit();
  }
  if (pd.nlay < 2 || nlay < 2 || nlay > RTA_LAYERS || nlay <= ltop) {
    vesk_msgf(RTA_NOT_SET_UP, module, i2s(ich), i2s(nlay), i2s(std::max(2, ltop + 1)));
    const int32_t n = std::max(0, std::min(nlay, RTA_LAYERS));
    for (int32_t L = 0; L < n; ++L) {
      tau[0][L] = VESK_FILL_F;
      taus[L] = VESK_FILL_F;
    }
    rdown = VESK_FILL_F;
    return RTA_FAILED;
  }

  for (int32_t L = 1; L < ltop; ++L) {
    for (int c = 0; c < 4; ++c) tau[c][L - 1] = 1.0f;
    taus[L - 1] = 0.0f;
  }
  const bool sun_up = std::fabs(pd.solzen) < 90.0f;
  // taus holds optical depth, not transmittance, so 99 means practically no sunlight. It also
  // replaces the zeros set above for the layers before ltop.
  if (!sun_up)
    for (int32_t L = 0; L < nlay; ++L) taus[L] = 99.0f;

  layer_depths(set, ich, nlay, pd, K, 0);
  for (int c = 0; c < 3; ++c) K[c][nlay - 1] *= pd.fbot;
  // Accumulated in double so that thin layers still count under a large total. Depths of 0.1, 0.2
  // and 0.05 in the first layer give exp(-0.35), about 0.705.
  double sum = 0.0;
  for (int32_t L = ltop; L <= nlay; ++L) {
    sum += K[0][L - 1];
    sum += K[1][L - 1];
    sum += K[2][L - 1];
    tau[0][L - 1] = std::exp(static_cast<float>(-sum));
  }

  meantemp(nlay, plev2, psurf, tlev, tlay);
  comp_down(ich, freq, nlay, tau, tlay, rdown, pd.secv);

  if (sun_up) {
    float run = 0.0f;
    if (S.chan_sun[ich - 1] != 0 && set >= 4) {
      // Overwrites K, so the bottom-layer factor must be applied again. The other branch reuses
      // the K already scaled and only stretches the running sum by the secant ratio.
      layer_depths(set, ich, nlay, pd, K, 1);
      if (std::fabs(pd.solzen) > 80.0f)
        for (int32_t L = ltop; L <= nlay; ++L) {
          const float r = pd.secs[L - 1] / pd.secs80[L - 1];
          for (int c = 0; c < 3; ++c) K[c][L - 1] *= r;
        }
      for (int c = 0; c < 3; ++c) K[c][nlay - 1] *= pd.fbot;
      for (int32_t L = ltop; L <= nlay; ++L) {
        run = run + K[0][L - 1] + K[1][L - 1] + K[2][L - 1];
        taus[L - 1] = run;
      }
    } else {
      for (int32_t L = ltop; L <= nlay; ++L) {
        run = run + K[0][L - 1] + K[1][L - 1] + K[2][L - 1];
        taus[L - 1] = (pd.secs[L - 1] / pd.secv[L - 1]) * run;
      }
    }
  }
  return 0;
}
