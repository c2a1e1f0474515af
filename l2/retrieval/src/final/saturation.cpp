// Saturation vapour pressure, saturation mixing ratio and saturated layer water column, and the
// relative humidity of a water profile limited to saturation.
#include "status_codes.h"
#include "vesk_msg.h"
#include "zorb_deriv.h"

namespace {

// Polynomial coefficients c0..c8 in the Celsius temperature, hPa.
constexpr double SVP_WATER[9] = {6.11583699,      0.444606896,    0.0143177157,  0.000264224321, 2.99291081e-06,
                                 2.03154182e-08,  7.02620698e-11, 3.7953431e-14, -3.21582393e-16};
constexpr double SVP_ICE[9] = {6.09868993,     0.499320233,    0.0184672631,  0.000402737184, 5.65392987e-06,
                               5.21693933e-08, 3.07839583e-10, 1.0578516e-12, 1.61444444e-15};

// Besides converting mass ratios to molecule ratios, it is the value watsat gives wsat when the
// vapour pressure reaches the air pressure.
constexpr float EPSILON = 0.621977329f;                  // molar mass ratio water / dry air
constexpr float MOLECULES_PER_ATM = 2.14823818e25f;      // dry-air molecules/cm2 per 1013.25 hPa
constexpr float ATM = 1013.25f;

}  // namespace

float svpwat(const float& T, const int32_t& ice) {
  const float tc = T - 273.15f;
  double t = tc;
  const double* c = ice != 0 ? SVP_ICE : SVP_WATER;
  if (ice != 0) {
    // A polynomial of degree 8 runs away outside its fitted range, so colder or warmer input takes
    // the value at the limit.
    if (t < -90.001) t = -90.0;
    if (t > 0.001) t = 0.0;
  } else {
    if (t < -85.001) t = -85.0;
    if (t > 70.001) t = 70.0;
  }
  double e = c[8];
  // Horner's scheme from the highest power down, in double because the coefficients span some
  // sixteen orders of magnitude.
  for (int i = 7; i >= 0; --i) e = c[i] + t * e;
  return static_cast<float>(e);
}

void watsat(const float& T, const float& p, const float& dp, float& wsat, float& wcol) {
  const int32_t water = 0;
  const float e = svpwat(T, water);
  // With e at or above p the quotient would be negative or divide by zero.
  wsat = e < p ? EPSILON * e / (p - e) : EPSILON;
  // The bracket is the dry-air column of a layer dp hPa thick; dividing by EPSILON turns the mass
  // ratio into a molecule ratio.
  wcol = wsat * (dp * MOLECULES_PER_ATM / ATM) / EPSILON;
}

void relhumid(const int32_t& iprt, const int32_t& n, const float* p, const float* T, float* w, float* rh) {
  static const char* module = "relhumid()";
  for (int32_t L = 1; L <= n; ++L) {
    // The first layer reaches from zero pressure down to p[0].
    const float dp = L == 1 ? p[0] : p[L - 1] - p[L - 2];
    float wsat = 0.0f, wcol = 0.0f;
    watsat(T[L - 1], p[L - 1], dp, wsat, wcol);
    float& wl = w[L - 1];
    float& r = rh[L - 1];
    r = wl / wcol;
    if (r > 1.0f) {
      r = 1.0f;
      if (iprt >= 3) {
        vesk_msgf(RELHUMID_SUPERSAT, module, i2s(L));
        vesk_msgf(RELHUMID_SUPERSAT_VALUES, module, r2s(wl, "g12.5"), r2s(wcol, "g12.5"));
      }
      // The profile is changed in place, so the caller's column never stays above saturation over
      // liquid water.
      wl = wcol;
    } else if (r < 0.0f) {
      if (iprt >= 1)
        vesk_msgf(RELHUMID_NEGATIVE, module, i2s(L), r2s(wcol, "g12.5"), r2s(wl, "g12.5"), r2s(r, "g12.5"));
      r = 0.0f;
      wl = 0.0f;
    } else {
      wl = r * wcol;
    }
  }
}
