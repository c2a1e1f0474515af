// Small numerical helpers shared by the programs: the fill-value test, Planck functions,
// the Sun's longitude and distance, great-circle distances, radiance rounding by noise,
// validity tests against the channel table, and an array fill.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr double VESK_FILL = -9999.0;
inline constexpr float VESK_FILL_F = -9999.0f;
inline constexpr int NUM_VESK_CHANNELS = 2378;
inline constexpr double LATLON_FAR = 99999.0;   // "no distance" of the great-circle routines

// True when x is the fill value -9999 (relative tolerance 1e-6); NaN is not.
bool isVeskBadFloat(double x);

// Brightness temperature (K) of a radiance (mW/(m2 sr cm-1)) at wavenumber nu (cm-1),
// single precision; -9999 or 0 for bad inputs (logged).
float brtemp(const float& nu, const float& rad);
// Radiance of temperature t (K) at wavenumber nu (cm-1), double precision.
double dbl_planck(double t, double nu);

// Sun's ecliptic longitude (radians, [0, 2pi)) and Earth-Sun distance (AU) at a TAI93 time.
void sun_distance(const double& tai, float* longitude, float* distance);

// Great-circle distance in km between two points in degrees; 99999 when any is the fill.
double latlondist(double lat1, double lon1, double lat2, double lon2);
// The same, or 99999 when the points are farther apart than limit_km.
double latlondistifwithin(double lat1, double lon1, double lat2, double lon2, double limit_km);

// Rounds each of the 2378 radiances to the binary precision its noise justifies (nbits
// bits beyond the signal-to-noise exponent, error within nen / 2^(nbits+1)).
void round_rad_by_nen(float rad[NUM_VESK_CHANNELS], const float nen[NUM_VESK_CHANNELS], int nbits);

// The channel table shared by the programs, indexed by combined channel number (1-15
// AMSU-A, 16-20 HSB, 21-2398 the infrared channels; entry 0 unused). Each program fills
// what it uses.
inline constexpr int FREQS_ENTRIES = 2399;
inline constexpr int FREQS_IR_OFFSET = 20;        // combined number = 20 + infrared channel
inline constexpr int FREQS_BT_HI_SETS = 4;        // upper brightness-temperature limit sets
struct channel_entry {
  float freq;                        // cm-1
  float nedt;                        // K
  float nen;                         // mW/(m2 sr cm-1)
  int32_t bad;                       // non-zero: channel not to be used
  float bt_lo;                       // lower brightness-temperature limit (K)
  float bt_hi[FREQS_BT_HI_SETS];     // upper limits, set 1..FREQS_BT_HI_SETS
};
extern channel_entry freqs[FREQS_ENTRIES];

// True when the radiance is the fill value or the infrared channel (1-based) is flagged
// bad in `freqs` (or is not a channel number).
bool isVeskBadRad(const float& rad, const int32_t& channel);
// True when bt is below the channel's lower limit or above its upper limit of set `which`
// (1-based); a channel or set number out of range is also true.
bool isVeskBadIRBTRange(const float& bt, const int32_t& channel, const int32_t& which);

// Fills count elements of size bytes at buffer with copies of element.
void memfill(void* buffer, const void* element, const int32_t& count, const int32_t& size);
