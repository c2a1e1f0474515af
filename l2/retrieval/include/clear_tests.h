// Clear-scene tests of a field of regard: the clear-footprint tests (fov_clear_flag), the
// sea-surface clear flags (sst_clear_flag with its four discriminants) and the screening of
// cloud-cleared radiances (ccrad_screen with safe_brtemp). They read the scan set's records
// (scan_set_data, l2d_best), the channel table `freqs` and the start-up blocks
// (clear-scene coefficient sets, clear_test_block, control) and write their results into
// the field of regard's record of l2d_best. Every argument by reference.
//
// `fp` is the AMSU-A footprint 1..30 of the scan set, `s` an infrared spot 1..9 of its
// field of regard, s = 3 (line - 1) + column, the order of the 3 x 3 arrays (line slowest).
// A footprint or spot number outside those ranges does nothing (and gives -9999).
#pragma once
#include <cstdint>

#include "cc_coef.h"

// The clear-scene coefficient set of the day (night = 0, 2054) or of the night (night = 1,
// 2055), as read at start-up.
const cc_coef_set& clear_scene_set(int night);

// The clear-footprint tests of field of regard fp. The set is the night set when spot 9's
// solar zenith angle is above 90 degrees, else the day set. Every spot starts clear (1);
// over open water (land fraction below 0.01 and tsurf_forecast above 271.35 K) the ocean
// tests 1-6 are written into fov_ocean_cc_test, elsewhere the land tests (microwave
// comparison, shortwave and surface-temperature predictions, shortwave minus longwave) into
// fov_rad_resid, fov_psw_fr_lw_resid, fov_psst_resid, fov_swlw_resid and the inhomogeneity
// of the 3 x 3 array into prelim_rad_dev and prelim_clear_flag. A failed test sets 0; a spot
// not in state PROCESS or with a radiance at or below 0 in a channel it needs gets 255 (with
// a message per channel when it is in state PROCESS). A microwave prediction from an AMSU-A
// brightness temperature that is the fill value is not made: the spot then has no
// microwave residual and takes no part in the inhomogeneity.
void fov_clear_flag(const int32_t& fp);

// The sea-surface clear flags of field of regard fp: with tsurf_forecast of at least
// 271.3 K, the 11-micron (and at night the 4-micron) SST difference of every water spot in
// state PROCESS and the spatial coherences; then, when the field of regard has a forecast
// surface pressure (no_psurf_guess 0), clear_flag_4um and clear_flag_11um (1 when the SST
// difference is above its lower limit and the coherence not above its upper limit, else 0).
// Flags not attempted stay 255, differences and coherences -9999.
void sst_clear_flag(const int32_t& fp);

// The 11-micron SST prediction of spot s less tsurf_forecast: sst_coeff_11um_b + the sum of
// sst_coeff_11um_a(l) x brightness temperature of channel sst_chan_id_11um(l), summed in
// double precision. -9999 without channels, or when a channel's radiance is the fill value
// or not above 0.
float cloud_discrim_sst_lw(const int32_t& fp, const int32_t& s);

// The 4-micron SST prediction of spot s less tsurf_forecast: BT1 + a1 / cos(satzen) + a2
// (BT1 - BT2) + a3 (1 - sea emissivity of channel 1 at the spot's view angle and
// wind_speed), from the first two channels of sst_chan_id_4um; a radiance at or below
// r200k_sst(l) takes the linear form r200k_sst(l) + (R - r200k_sst(l)) dtdb200k_sst(l). -9999
// with fewer than two channels, or when one of the two radiances is the fill value or not
// above 0. More than two channels are logged (only two are used).
float cloud_discrim_sst_sw(const int32_t& fp, const int32_t& s);

// The 4-micron coherence: the sample standard deviation (divisor count - 1) of the
// brightness temperatures (or their linear form below r200k_coh) of every channel of
// coh_chan_id_4um in every water spot in state PROCESS, written into spatial_coh_4um of all
// nine spots; -9999 in all nine with fewer than two samples or with samples of one spot
// only (a single spot has no spatial coherence). A fill radiance or one not above 0 gives
// no sample.
void cloud_discrim_coh_sw(const int32_t& fp);

// The 11-micron coherence: the sample standard deviation of tsurf_diff_11um over the water
// spots whose difference is not the fill value, in spatial_coh_11um of all nine spots; -9999
// with fewer than two samples.
void cloud_discrim_coh_lw(const int32_t& fp);

// Screening of the cloud-cleared radiances of field of regard fp: eight indicators
// CCN_sst1231r5 ... CCN_g5n from thirteen brightness temperatures of the cloud-cleared
// record, and CCR_pass_clear_tests (1 pass, 0 fail, -9999 undetermined) in l2d_best.
void ccrad_screen(const int32_t& fp);

// Brightness temperature of a cloud-cleared radiance at wavenumber wn: -9999 for the fill
// value or a negative radiance, 0 for a zero radiance (each logged), else brtemp.
float safe_brtemp(const float& wn, const float& rad);
