// Planck functions of level 2.
#include "l2_planck.h"

#include <cmath>

#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

// Turns a temperature and a spectral position into a Planck radiance, or into its derivative with
// temperature. The two radiance functions sort out unusable temperatures first, answering with a
// message and either zero or the fill value, so planck_radiance is reached only with a positive
// temperature. The derivative does no such screening.
constexpr float MW_LIMIT = 500.0f;   // below: a microwave frequency in GHz

// The fill test of the Planck functions: |x / -9999 - 1| < 1e-6.
bool is_fill(float x) { return std::fabs(x / VESK_FILL_F - 1.0f) < 1e-6f; }

}  // namespace

float planck(const float& wavenumber, const float& temperature) {
  const char* m = "planck()";
  if (is_fill(temperature)) {
    vesk_msgf(L2_PLANCK_FILL_TEMP, m, r2s(wavenumber, "g12.7"));
    return VESK_FILL_F;
  }
  if (temperature == 0.0f) {
    vesk_msgf(L2_PLANCK_ZERO_TEMP, m, r2s(wavenumber, "g12.7"));
    return 0.0f;
  }
  // The negated comparison also catches NaN, which passes both tests above. A fill of -9999 is
  // negative too, so the fill test must come first to get its own message.
  if (!(temperature > 0.0f)) {
    vesk_msgf(L2_PLANCK_NEG_TEMP, m, r2s(temperature, "g9.3"), r2s(wavenumber, "g12.7"));
    return VESK_FILL_F;
  }
  if (is_fill(wavenumber)) {
    vesk_msgf(L2_PLANCK_FILL_WAVENUMBER, m, r2s(temperature, "g12.4"));
    return VESK_FILL_F;
  }
  if (wavenumber == 0.0f) {
    vesk_msgf(L2_PLANCK_ZERO_WAVENUMBER, m, r2s(temperature, "g12.4"));
    return 0.0f;
  }
  if (!(wavenumber > 0.0f)) {
    vesk_msgf(L2_PLANCK_NEG_WAVENUMBER, m, r2s(wavenumber, "g12.7"), r2s(temperature, "g12.4"));
    return VESK_FILL_F;
  }
  return planck_radiance(RAD_CONST_2002_F, wavenumber, temperature);
}

float planck_vesk(const float& temperature, const int32_t& channel) {
  const char* m = "planck_vesk()";
  const int32_t i = channel - 1;
  // Used in the messages only; the radiance comes from the channel's stored constants, indexed by
  // channel - 1.
  const float nu = freqs.freq[freqs_ir_index(channel)];
  if (temperature == 0.0f) {
    vesk_msgf(L2_PLANCK_ZERO_TEMP, m, r2s(nu, "g12.7"));
    return 0.0f;
  }
  if (is_fill(temperature)) {
    vesk_msgf(L2_PLANCK_FILL_TEMP, m, r2s(nu, "g12.7"));
    return VESK_FILL_F;
  }
  if (!(temperature > 0.0f)) {
    vesk_msgf(L2_PLANCK_NEG_TEMP, m, r2s(temperature, "g12.4"), r2s(nu, "g12.7"));
    return VESK_FILL_F;
  }
  return planck_radiance(planck_channel<float>{freqs.c1nu3[i], freqs.c2nu[i]}, temperature);
}

float dbdt(const float& frequency, const float& temperature) {
  // 89 GHz becomes about 2.97 cm-1, while 700 passes unchanged as a wavenumber.
  const float nu = frequency < MW_LIMIT ? frequency / GHZ_PER_WAVENUMBER : frequency;
  return planck_derivative(RAD_CONST_2002_F, nu, temperature);
}
