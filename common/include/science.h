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

// True when x is the fill value -9999 (relative tolerance 1e-6); NaN is not. (Inline: it is
// asked of every radiance; values far from the fill value are answered without a division.)
inline bool isVeskBadFloat(double x) {
  if (!(x < -9000.0 && x > -11000.0)) return false;
  return (x / VESK_FILL - 1.0 < 1e-6) && (x / VESK_FILL - 1.0 > -1e-6);
}

// Brightness temperature (K) of a radiance (mW/(m2 sr cm-1)) at wavenumber nu (cm-1),
// single precision with the constants RAD_CONST_2002_F (radiation.h); -9999 or 0 for bad
// inputs (logged).
float brtemp(const float& nu, const float& rad);
// Radiance (mW/(m2 sr cm-1)) of temperature t (K) at wavenumber nu (cm-1), double precision
// with the constants of the infrared calibration, RAD_CONST_1969 (radiation.h); -9999 or 0
// for bad inputs (logged).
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

// The channel table `freqs`: every per-channel constant of the forward models and the
// retrievals. A plain record filled once at start-up (level 2: the infrared coefficient
// reader, the AMSU-A then HSB coefficient readers, the channel-property reader, the solar
// table, then the Planck constants, noise and radiance limits, then the built-in microwave
// noise tables; the infrared level-1B program fills its infrared part itself) and read-only
// afterwards. Members that no file supplies stay zero.
//
// The three frequency-ordered arrays (freq, nedt, noise) have 2398 slots: slots 1-5 the HSB
// channels, 6-20 the AMSU-A channels 1-15, 21-2398 infrared channels 1-2378 (channel n in
// slot n + 20). This is not the combined channel numbering of the retrievals (1-15 AMSU-A,
// 16-20 HSB). The other arrays have one element per infrared channel. Arrays are 0-based:
// use the index helpers below.
inline constexpr int FREQS_SLOTS = 2398;
inline constexpr int FREQS_IR_OFFSET = 20;        // slot of infrared channel n = n + 20
inline constexpr int FREQS_UPPER_SETS = 2;        // upper radiance limits: 1 day, 2 night
struct channel_table {
  int32_t nchan_ir;                               // infrared channels of the coefficient file
  int32_t nchan_amsu;                             // AMSU-A channels of its coefficient file
  int32_t nchan_hsb;                              // HSB channels of its coefficient file
  float freq[FREQS_SLOTS];                        // GHz (microwave slots), cm-1 (infrared)
  float nedt[FREQS_SLOTS];                        // noise-equivalent temperature difference, K
  float noise[FREQS_SLOTS];                       // microwave: nedt; infrared: radiance noise
                                                  // B(250 + nedt) - B(250), mW/(m2 sr cm-1)
  char module_name[NUM_VESK_CHANNELS][5];         // detector module of each infrared channel
  int32_t cp_int[NUM_VESK_CHANNELS];              // channel-property integer after the module
  float cp_r1[NUM_VESK_CHANNELS];                 // the five reals after the noise, file order
  float cp_r2[NUM_VESK_CHANNELS];
  float cp_r3[NUM_VESK_CHANNELS];
  float cp_r4[NUM_VESK_CHANNELS];
  float cp_r5[NUM_VESK_CHANNELS];
  int32_t cp_flag1[NUM_VESK_CHANNELS];            // channel-property flag fields
  int32_t cp_state[NUM_VESK_CHANNELS];            // channel quality state (channel selection)
  int32_t cp_flag2[NUM_VESK_CHANNELS];
  int32_t chan_bad[NUM_VESK_CHANNELS];            // non-zero: channel unusable
  float rad_min[NUM_VESK_CHANNELS];               // B(175) - 10 noise
  float rad_max_day[NUM_VESK_CHANNELS];           // rad_max + half the sun's solid angle x solar_rad
  float rad_max[NUM_VESK_CHANNELS];               // B(360) + 10 noise
  float c1nu3[NUM_VESK_CHANNELS];                 // c1 nu^3 and c2 nu of RAD_CONST_2002_F
  float c2nu[NUM_VESK_CHANNELS];                  // (radiation.h: planck_channel_of)
};
extern channel_table freqs;

// Array index of a slot of the frequency-ordered arrays: HSB slot s (1-5), AMSU-A channel c
// (1-15), infrared channel n (1-2378).
constexpr int freqs_hsb_index(int s) { return s - 1; }
constexpr int freqs_amsu_index(int c) { return c + 4; }
constexpr int freqs_ir_index(int n) { return n + FREQS_IR_OFFSET - 1; }

// True when the radiance is the fill value or the infrared channel (1-based) is marked
// unusable (chan_bad) in `freqs` (or is not a channel number).
bool isVeskBadRad(const float& rad, const int32_t& channel);
// True when the radiance bt is below the channel's rad_min or above its upper limit of set
// `which`: 1 rad_max_day, 2 rad_max; a channel or set number out of range is also true.
bool isVeskBadIRBTRange(const float& bt, const int32_t& channel, const int32_t& which);

// Fills count elements of size bytes at buffer with copies of element.
void memfill(void* buffer, const void* element, const int32_t& count, const int32_t& size);
