// Radiance integration: the top-of-atmosphere radiance of one channel from its layer
// temperatures and level-to-space transmittances (veskrad), the footprint radiance of a clear
// column and up to ncld cloud layers (cldy_rad), the cosmic background of a microwave channel
// (get_bigbang), the bottom level of a column (lsurface) and layer temperatures from level
// temperatures (meantemp).
//
// Frequencies above 500 are infrared wavenumbers (cm-1), radiances in mW/(m2 sr cm-1);
// frequencies at or below 500 are microwave frequencies (GHz) and the "radiances" are
// brightness temperatures (K). A column of L levels has L layers: layer k between levels
// k-1 and k, layer 1 from the top of the atmosphere to level 1; tau(k) is the transmittance
// from level k to space. Every argument by reference; arrays 1-based in the descriptions.
// Working storage is static: none of these routines is re-entrant.
#pragma once
#include <cstdint>

// Radiance of one channel. L (at least 2) levels; tau, taud (microwave downwelling path,
// not read for infrared) and tlayer (infrared: layers 1..L-1; microwave: 1..L) per level;
// tbot the temperature of layer L, tskin the surface; emis, refl the surface emissivity and
// its reflectivity for the downwelling radiance rdown (infrared: in; microwave: out; 1e-10
// when tau(L) <= 1e-5); solref, solfac (cosine of the solar zenith, 0 at night), solrad the
// solar term and soltau its path transmittance; ich the infrared channel (1..2378) whose
// c1nu3, c2nu of `freqs` give B(T). A bad temperature (0, fill or negative) of an infrared
// channel, and a column of fewer than 2 levels, give radiance -9999 with a message.
void veskrad(const int32_t& iprt, const float& freq, const int32_t& L, const float* tau, const float* taud,
             const float* tlayer, float& rad, const float& tbot, const float& tskin, const float& emis,
             const float& refl, float& rdown, const float& solref, const float& solfac, const float& solrad,
             const float& soltau, const int32_t& ich);

// Footprint radiance of channel ich (infrared channel number, or the microwave channel)
// from the clear column of N levels (pressures p, surface pressure psurf, transmittances
// tau and taud, level and layer temperatures) and ncld cloud layers (top pressure pcld,
// fraction fcld, emissivity ecld, solar reflectivity rcld), each an opaque or grey surface
// at its top: rad = sum of fraction x cloud-column radiance + (1 - fraction total) x the
// clear-column radiance (no clear part once the fractions reach 1). Microwave channels are
// always clear. abssun: solar-path absorption optical depth of each level; rdown as for
// veskrad (the clear column's). A cloud top outside (10, 1050] hPa is skipped; any column
// radiance of -9999, and N below 2, make rad -9999. work is not used.
void cldy_rad(const int32_t& iprt, const int32_t& ich, const float& freq, const int32_t& N, const float* p,
              const float& psurf, const float* tau, const float* taud, const float* tlev, const float* tlayer,
              float& rad, const float& tskin, const float& emis, const float& solref, const int32_t& ncld,
              const float* pcld, const float* fcld, const float* ecld, const float* rcld, const float& solfac,
              const float* abssun, const float& solrad, float& rdown, float* work);

// Cosmic background brightness temperature (K) at a microwave frequency (GHz).
float get_bigbang(const float& freq);

// Bottom level L (2..N) of a column of N levels that ends at pressure pbot: the level below
// the deepest level at least 5 hPa above pbot. 0, with its messages, when pbot lies outside
// (pmin, pmax], N is below 1 or no level qualifies.
int32_t lsurface(const int32_t& N, const float* p, const float& pbot, const float& pmin, const float& pmax);

// Layer temperatures tlayer(1..L) of a column whose surface level is L (at least 2) and
// surface pressure psurf: tlev(1), then the means of neighbouring levels, and for layer L
// the mean of level L-1 and the temperature interpolated linearly in pressure to psurf.
void meantemp(const int32_t& L, const float* p, const float& psurf, const float* tlev, float* tlayer);
