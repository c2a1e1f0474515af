// The coefficient store `vesk_rta_common`: the infrared fast-model reference profile and
// coefficients of its seven coefficient sets, the CO2, OPTRAN water and downwelling
// coefficients, the channel order tables, the solar irradiance table and the AMSU-A and HSB
// microwave transmittance coefficients. A plain static record, zero at program start,
// filled once by the level-2 start-up and read-only afterwards; members that a file does not
// supply stay zero (coef_co2 above ltop, the slots of channels the file does not list).
//
// Reals are 32-bit, integers 32-bit signed. Arrays that are documented with 1-based indices
// (i, j, k) in the order of their dimensions are stored with the first index varying fastest,
// so element (i, j, k) of a member declared (NI, NJ, NK) is m[k - 1][j - 1][i - 1] here; a
// per-layer or per-channel vector v(i) is v[i - 1].
//
// Fill order at level-2 start-up (together with the channel table `freqs`, science.h):
//  1. the infrared transmittance coefficient file: nchan_ir and the infrared freq slots of
//     `freqs`, and every infrared member here (nlay_rta .. rta_version except solar_rad);
//  2. the AMSU-A coefficient file, then the HSB one: nchan_amsu, nchan_hsb, the microwave
//     freq slots, mw_amsu, mw_hsb;
//  3. the infrared channel-property file: nedt, module_name, cp_*, chan_bad of `freqs`;
//  4. the solar table: solar_rad;
//  5. the Planck constants c1nu3 and c2nu, the infrared noise, rad_min, rad_max and
//     rad_max_day of `freqs`;
//  6. the built-in AMSU-A and HSB noise tables (nedt of the microwave slots) and their copies
//     into noise.
// The day and night regression sets of the initial retrieval are not held here.
#pragma once
#include <cstdint>

inline constexpr int RTA_LAYERS = 100;           // layers of the infrared model
inline constexpr int RTA_LEVELS = 101;
inline constexpr int RTA_CHANNELS = 2378;
inline constexpr int RTA_SETS = 7;               // coefficient sets 1..7
inline constexpr int RTA_MODULES = 17;
// Coefficient groups: sets 1, 5, 6, 7 form group 1; sets 2, 3 group 2; set 4 group 3.
inline constexpr int RTA_CON_COEFS = 7;          // water-continuum coefficients (group 1)
inline constexpr int RTA_G1_COEFS = 32;
inline constexpr int RTA_G2_COEFS = 36;
inline constexpr int RTA_G3_COEFS = 48;
inline constexpr int RTA_G1_CHANNELS = 1675;
inline constexpr int RTA_G2_CHANNELS = 830;
inline constexpr int RTA_G3_CHANNELS = 67;
inline constexpr int RTA_DOWN_COEFS = 5;
inline constexpr int RTA_CO2_COEFS = 4;
inline constexpr int RTA_CO2_CHANNELS = 1300;
inline constexpr int RTA_OPTRAN_COEFS = 9;
inline constexpr int RTA_OPTRAN_LEVELS = 300;
inline constexpr int RTA_OPTRAN_CHANNELS = 720;
inline constexpr int RTA_OPTRAN_AVGS = 4;
inline constexpr int MW_LEVELS = 100;            // most levels of a microwave model
inline constexpr int MW_COEFS = 7;               // most coefficients per level
inline constexpr int MW_AMSU_CHANNELS = 15;
inline constexpr int MW_HSB_CHANNELS = 5;

// Group (1..3) of an infrared coefficient set (1..7); 0 for a number that is not a set.
constexpr int rta_set_group(int set) {
  return (set == 1 || (set >= 5 && set <= 7)) ? 1 : (set == 2 || set == 3) ? 2 : set == 4 ? 3 : 0;
}

// Transmittance coefficients of one microwave sounder. The six level arrays are named by the
// column of the level record of the coefficient file that fills them, in this storage order;
// the microwave model reads the first three, by their meaning through pc(), tref() and
// pbot().
template <int NCHAN>
struct mw_coef_block {
  int32_t mw_nlev;                                // levels of the model (at most 100)
  int32_t mw_ncof;                                // coefficients per level (at most 7)
  float mw_col2[MW_LEVELS];                       // Pc: pressure of coefficient level l, hPa, ascending
  float mw_col1[MW_LEVELS];                       // Tref: reference temperature of level l, K
  float mw_col5[MW_LEVELS];                       // Pbot: pressure of the bottom of layer l, hPa, ascending
  float mw_col3[MW_LEVELS];
  float mw_col6[MW_LEVELS];
  float mw_col7[MW_LEVELS];
  float mw_coef[NCHAN][MW_LEVELS][MW_COEFS];      // (coefficient, level, channel)

  const float* pc() const { return mw_col2; }
  const float* tref() const { return mw_col1; }
  const float* pbot() const { return mw_col5; }
};

struct vesk_rta_store {
  int32_t nlay_rta;                               // layers of the infrared model (100)
  float rta_play[RTA_LAYERS];                     // pressure of each layer, hPa
  float rta_plev[RTA_LEVELS];                     // pressure of each level, hPa, top first;
                                                  // layer L between levels L and L + 1
  float tref[RTA_LAYERS];                         // reference temperature, K
  float wref[RTA_LAYERS];                         // reference water-vapour amount
  float oref[RTA_LAYERS];                         // reference ozone amount
  float mref[RTA_LAYERS];                         // reference methane amount
  float cref[RTA_LAYERS];                         // reference carbon-monoxide amount
  float co2ref;                                   // reference carbon-dioxide amount
  float coef_con[RTA_G1_CHANNELS][RTA_LAYERS][RTA_CON_COEFS];   // (ncon, layer, group-1 channel)
  float coef_g1[RTA_G1_CHANNELS][RTA_LAYERS][RTA_G1_COEFS];     // (32, layer, group-1 channel)
  float coef_g2[RTA_G2_CHANNELS][RTA_LAYERS][RTA_G2_COEFS];     // (36, layer, group-2 channel)
  float coef_g3[RTA_G3_CHANNELS][RTA_LAYERS][RTA_G3_COEFS];     // (48, layer, group-3 channel)
  int32_t chan_set[RTA_CHANNELS];                 // coefficient set 1..7 of each channel
  int32_t chan_gidx[RTA_CHANNELS];                // 1-based position in its group's arrays
  int32_t chan_co2[RTA_CHANNELS];                 // position in coef_co2, 0 none
  int32_t chan_optran[RTA_CHANNELS];              // position in coef_optran, 0 none
  int32_t chan_sun[RTA_CHANNELS];                 // non-zero: own sun-path optical depths
  int32_t freq_rank[RTA_CHANNELS];                // 1 + channels of lower frequency
  char module_names[RTA_MODULES * 5];             // 17 module names of 5 characters
  int32_t chan_module[RTA_CHANNELS];              // module 1..17 of each channel, file order
  int32_t down_mode;                              // downwelling formula selector
  float coef_down[RTA_CHANNELS][RTA_DOWN_COEFS];  // (5, channel); 0 without coefficients
  int32_t chan_down[RTA_CHANNELS];                // downwelling flag as read; -1 none
  float coef_co2[RTA_CO2_CHANNELS][RTA_LAYERS][RTA_CO2_COEFS];  // (4, layer, CO2 channel)
  int32_t ltop;                                   // first model layer used
  float coef_optran[RTA_OPTRAN_CHANNELS][RTA_OPTRAN_LEVELS][RTA_OPTRAN_COEFS];  // (9, level, ch)
  float ow_amt[RTA_OPTRAN_LEVELS];                // OPTRAN absorber amounts, kilomoles/cm2
  float ow_del[RTA_OPTRAN_LEVELS];                // ow_amt(1), then ow_amt(i) - ow_amt(i-1)
  float ow_avg[RTA_OPTRAN_LEVELS][RTA_OPTRAN_AVGS];             // (4, OPTRAN level)
  float rta_play_atm[RTA_LAYERS];                 // rta_play in atmospheres
  float solar_rad[RTA_CHANNELS];                  // solar radiance at 1 AU, mW/(m2 sr cm-1)
  float h2o_coef;                                 // water term of the gravity factor
  float grav_ref[RTA_LAYERS];                     // reference gravity ratio of each layer
  float dz_ref[RTA_LAYERS];                       // layer thickness, cm
  int32_t ncon;                                   // continuum coefficients per layer: 5 or 7
  char rta_version[8];                            // version text of the coefficient file
  mw_coef_block<MW_AMSU_CHANNELS> mw_amsu;        // AMSU-A transmittance coefficients
  mw_coef_block<MW_HSB_CHANNELS> mw_hsb;          // HSB transmittance coefficients
};

extern vesk_rta_store vesk_rta_common;
