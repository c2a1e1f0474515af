// Clear-scene coefficient sets of the clear-footprint tests: the day set (logical identifier
// 2054) and the night set (2055), read once at level-2 start-up by read_cc_coef.
//
// Each file is a sequence of list-directed records, one per line (values separated by blanks
// or commas; the rest of a line after its values is passed over):
//    1  n, the number of comment lines that follow; 2  the n comment lines;
//    3  cc_header_value; 4  one line passed over;
//    5  ovesk_chan, ovesk_wn; 6  m; 7  m lines of one AMSU-A channel each;
//    8  t (total): pvesk_nterms = m + t; 9  the intercept; 10  pvesk_nterms coefficients;
//   11  rad_resid_skip, rad_resid_max; 12 lw_chan, lw_wn; 13 sw_chan, sw_wn;
//   14  swlw_skip, swlw_max; 15 prelim_enable, prelim_max_dev; 16 osw_chan, osw_wn;
//   17-21  the psw prediction as 6-10, each channel line with its wavenumber;
//   22  psw_skip, psw_max_resid;
//   23-26  the psst prediction: m, m channel lines, the intercept, m coefficients (no total);
//   27  psst_skip, psst_max_resid; 28 lw_win_chan, lw_win_wn; 29 lw_win_skip, lw_win_min_bt;
//   30  win4_chan, win4_wn; 31 win4_skip, win4_max_diff; 32 win8_chan, win8_wn;
//   33-37  the pwin8 prediction as 17-21; 38 pwin8_skip, pwin8_max_resid;
//   39  win11_chan, win11_wn; 40-44 the pwin11 prediction; 45 pwin11_skip, pwin11_max_resid;
//   46-49  the psst_ocean prediction as 23-26;
//   50  psst_ocean_skip, psst_ocean_max_resid, cc_trailer_value.
// Checked as read (any failure ends the run naming the identifier, the file and the
// record): every record must hold its values (a total record without one too); m in
// 0..15; t in 0..2 for pvesk and psw, 0..1 for pwin8 and pwin11 (the tests provide no
// further predictors); infrared channels in 1..2378 and AMSU-A channels in 1..15.
#pragma once
#include <cstdint>

inline constexpr int CC_MAX_CHANS = 15;
// Extra predictors after the channels: the solar and the scan-angle term (pvesk, psw), the
// scan-angle term (pwin8, pwin11).
inline constexpr int CC_EXTRA_TERMS_SUN_SCAN = 2;
inline constexpr int CC_EXTRA_TERMS_SCAN = 1;
// Intercept and coefficients of a prediction: intercept, up to 15 channel terms, up to two
// extra terms.
inline constexpr int CC_MAX_COEFS = 1 + CC_MAX_CHANS + CC_EXTRA_TERMS_SUN_SCAN;

// One clear-scene coefficient set. Channel numbers are infrared channel numbers (1-based),
// each with its wavenumber (cm-1); a skip value other than 0 disables its test. A
// prediction's coef[0] is the intercept, coef[i] the coefficient of predictor i.
struct cc_coef_set {
  int32_t cc_header_value;
  int32_t cc_trailer_value;
  // Observed channels.
  int32_t ovesk_chan;
  float ovesk_wn;
  int32_t lw_chan;
  float lw_wn;
  int32_t sw_chan;
  float sw_wn;
  int32_t osw_chan;
  float osw_wn;
  int32_t lw_win_chan;
  float lw_win_wn;
  int32_t win4_chan;
  float win4_wn;
  int32_t win8_chan;
  float win8_wn;
  int32_t win11_chan;
  float win11_wn;
  // Switches and limits.
  int32_t rad_resid_skip;
  float rad_resid_max;
  int32_t swlw_skip;
  float swlw_max;
  int32_t prelim_enable;
  float prelim_max_dev;
  int32_t lw_win_skip;
  float lw_win_min_bt;
  int32_t win4_skip;
  float win4_max_diff;
  int32_t psw_skip;
  float psw_max_resid;
  int32_t pwin8_skip;
  float pwin8_max_resid;
  int32_t pwin11_skip;
  float pwin11_max_resid;
  int32_t psst_skip;
  float psst_max_resid;
  int32_t psst_ocean_skip;
  float psst_ocean_max_resid;
  // Predictions: the infrared channel of ovesk from AMSU-A channels.
  int32_t pvesk_nchan;
  int32_t pvesk_amsu_chans[CC_MAX_CHANS];
  int32_t pvesk_nterms;
  float pvesk_coef[CC_MAX_COEFS];
  // The shortwave channel from longwave channels.
  int32_t psw_nchan;
  int32_t psw_chans[CC_MAX_CHANS];
  float psw_wn[CC_MAX_CHANS];
  int32_t psw_nterms;
  float psw_coef[CC_MAX_COEFS];
  // The 8- and 11-micron window predictions of the ocean tests.
  int32_t pwin8_nchan;
  int32_t pwin8_chans[CC_MAX_CHANS];
  float pwin8_wn[CC_MAX_CHANS];
  int32_t pwin8_nterms;
  float pwin8_coef[CC_MAX_COEFS];
  int32_t pwin11_nchan;
  int32_t pwin11_chans[CC_MAX_CHANS];
  float pwin11_wn[CC_MAX_CHANS];
  int32_t pwin11_nterms;
  float pwin11_coef[CC_MAX_COEFS];
  // Surface temperature over land and over ocean (the number of terms is the channel count).
  int32_t psst_nchan;
  int32_t psst_chans[CC_MAX_CHANS];
  float psst_wn[CC_MAX_CHANS];
  float psst_coef[CC_MAX_COEFS];
  int32_t psst_ocean_nchan;
  int32_t psst_ocean_chans[CC_MAX_CHANS];
  float psst_ocean_wn[CC_MAX_CHANS];
  float psst_ocean_coef[CC_MAX_COEFS];
};

inline constexpr int32_t CC_COEF_DAY_LID = 2054;
inline constexpr int32_t CC_COEF_NIGHT_LID = 2055;

// The day set (index 0, 2054) and the night set (index 1, 2055): the `cc` blocks of the two
// regression sets of the initial retrieval's control block (pliv_ret_control.h), reached as
// clear_scene_sets[d].
struct clear_scene_view {
  cc_coef_set& operator[](int d) const;
};
inline constexpr clear_scene_view clear_scene_sets{};

// Copies regression set 1 of pliv_ret_control whole into set 2 (the night set starts as the
// day set), then reads the version of 2054 and of 2055 valid at tai into clear_scene_sets.
// status is left as it is: a missing version, a failed open, a record that cannot be read or
// a value outside its range ends the run after its message.
void read_cc_coef(int32_t& status, const double& tai);
