// Planck radiance and its temperature derivative in the units of the infrared radiances,
// single precision with the constants RAD_CONST_2002_F and GHZ_PER_WAVENUMBER (radiation.h),
// with the checks and messages of level 2. Wavenumbers in cm-1, temperatures in K,
// radiances in mW/(m2 sr cm-1). Arguments by reference.
#pragma once
#include <cstdint>

#include "radiation.h"

// B = c1 nu^3 / (exp(c2 nu / T) - 1). The temperature is checked first, then the
// wavenumber: the fill value -9999 gives -9999, exactly 0 gives 0, any other value at or
// below 0 gives -9999, each with a message (module "planck()").
float planck(const float& wavenumber, const float& temperature);

// The same for infrared channel n (1..2378) from its constants c1nu3 and c2nu in `freqs`;
// only the temperature is checked (module "planck_vesk()").
float planck_vesk(const float& temperature, const int32_t& channel);

// dB/dT = c1 c2 e (nu^2 / (T (e - 1)))^2 with e = exp(c2 nu / T), in radiance units per K.
// A frequency below 500 is in GHz and is first turned into a wavenumber. Nothing is
// checked: a zero temperature or frequency is the caller's business.
float dbdt(const float& frequency, const float& temperature);
