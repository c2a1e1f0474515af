// Radiometric calibration of the VIS photometer: 4 channels of 9 detectors, 8 samples of each
// detector inside every infrared footprint (288 counts a footprint).
//
//  - dark offsets from the blackbody (dark target) view of every scan, smoothed over
//    neighbouring scan sets of the previous, current and next granule (fit_smoothed_coefs)
//    and evaluated at the time of each line's blackbody view;
//  - one gain per channel and detector for the whole granule from a time model of the
//    detectors' response: G = g0 / (f + (1 - f) exp(-(t - ref_tai) / T0));
//  - radiance = G (count - O) per sample (W / (m2 um sr)), -9999 for an invalid count or an
//    out-of-range coefficient; a noise-equivalent radiance per detector and line;
//  - a brightness and inhomogeneity indicator per footprint;
//  - the granule quality statistics of the level-1B VIS products.
//
// Parameters come from the VIS calibration parameter file (logical identifier 3009) and the
// VIS QA parameter file (3016), positional text files (param_file.h) whose first 7 lines are
// a header. Channel c (0-3) and detector d (0-8) make element 9 c + d.
#pragma once
#include <cstdint>

#include "cal_store.h"
#include "pgs_types.h"
#include "smooth_fit.h"

inline constexpr int32_t LID_VIS_CAL_PARAM = 3009;
inline constexpr int32_t LID_VIS_QA_PARAM = 3016;

// Calibration positions (0-based) of the dark target and the photometric source, and the
// footprint slot (units of 8/357 s after the scan start) of each of the six positions.
inline constexpr int VIS_BB_POSITION = 4;
inline constexpr int VIS_PHOT_POSITION = 5;
inline constexpr int VIS_VIEW_SLOT[VESK_CAL_FOOTPRINTS] = {0, 1, 117, 118, 7, 12};
inline constexpr double VIS_FOOTPRINT_SLOT_SECONDS = 0.022408963585434174;   // 8/357 s
inline constexpr double VIS_SCAN_SECONDS = 8.0 / 3.0;

// --- Parameters of the calibration parameter file (3009) --------------------------------
// vis_gain_param: [0..35] g0 by element, [36..39] f by channel, [40..43] T0 (s) by channel,
// [44] ref_tai (TAI93 s), [81..116] the gain errors by element; the rest stays 0.
inline constexpr int VIS_GAIN_PARAMS = 117;
inline constexpr int VIS_GAIN_FRAC = 36;
inline constexpr int VIS_GAIN_T0 = 40;
inline constexpr int VIS_GAIN_REF_TAI = 44;
inline constexpr int VIS_GAIN_ERR = 81;
extern double vis_gain_param[VIS_GAIN_PARAMS];
// Smoothing half-window of the offsets in scan sets (also processing_lag_offset).
extern int32_t vis_look_ahead_offset;
extern int32_t processing_lag_offset;
// Read and kept; no step uses them.
extern int32_t vis_min_counts;
extern int32_t vis_max_counts;
// Accepted ranges of the offsets and gains.
extern double vis_min_offset, vis_max_offset;
extern double vis_min_gain, vis_max_gain;
// Class limits of the brightness and inhomogeneity indicator.
extern double limit_ch1[4];
extern double limit_ch1_stdev[4];
extern double limit_ndvi_stdev[6];

// --- Limits of the QA parameter file (3016), rows of the 36 elements --------------------
struct vis_qa_limits {
  double input_scene_counts_limit[2][VIS_ELEMENTS];   // low, high
  double limit_scene_counts_limit[4][VIS_ELEMENTS];   // red low, yellow low, yellow high, red high
  double input_bb_counts_limit[2][VIS_ELEMENTS];
  double input_phot_counts_limit[2][VIS_ELEMENTS];
  double limit_bb_counts_limit[4][VIS_ELEMENTS];
  double limit_phot_counts_limit[4][VIS_ELEMENTS];
  double limit_offsets_limit[4][VIS_ELEMENTS];
  double input_vis_det_temp_limit[2];
  double limit_vis_det_temp_limit[4];
};
extern vis_qa_limits vis_qa;
extern double sunglint_threshold;   // km

// --- Fits and the state of the offsets ----------------------------------------------------
// Descriptors of the offsets (blackbody views into coefficient set 0) and of the gains (the
// blackbody views' headers into set 2), filled by init_calc_coefs_vis.
extern fit_descriptor fit_param_offset;
extern fit_descriptor fit_param_gain;
// 1 once vis_calc_offset_coefs has stored the offsets of every line of the granule; 0 when
// it gave up (no valid scan sets, no memory, a timing irregularity of the blackbody views, a
// failed fit). Without offsets every radiance is fill and counted bad.
extern int32_t vis_offsets_valid;

// --- Steps --------------------------------------------------------------------------------
// Fills the two descriptors, reads both parameter files and fills the times of the
// calibration views that are not in state 0 or 1. Returns 0, or after logging it the fatal
// status that ends the run: a parameter file that does not open or lacks its header, no
// valid blackbody view in the store. (A value out of range ends the run in the reader.)
pgs_status init_calc_coefs_vis();
pgs_status read_vis_param();
pgs_status vis_read_qa_param();
// The time step of init_calc_coefs_vis: every view of the valid slots that is not in state
// 0 or 1 gets the time its slot, scan and position give, counted from the first valid
// blackbody view. Returns 0 or L1BVIR_NO_REF_VIEW (logged).
pgs_status vis_fill_missing_view_times();

// The coefficient step: for instrument 3 the offsets, then the gains; returns the offsets'
// status when it is not 0 (the reason the granule has no or incomplete offsets), else the
// gains' (0). Any other instrument: 0.
pgs_status calc_radiometric_cal_coefs_vis(int32_t first, int32_t instrument);
// Offsets of every line of the granule into coefficient set 0. Returns 0 or a warning:
// L1BVIR_VIS_NO_SCANSETS, L1BVIR_VIS_NO_MEMORY, L1BVIR_VIEW_TIMING (no offsets), or
// the status of fit_smoothed_coefs.
pgs_status vis_calc_offset_coefs(int32_t first);
// The granule's gain of every channel and detector into granhdr_vis (gain, gain_err), and
// the blackbody views' headers into coefficient set 2. Returns 0.
pgs_status vis_calc_gain_coefs();
// Gain of channel c, detector d at time t (TAI93 s) by the model and the parameters read.
double vis_gain_model(int32_t c, int32_t d, double t);

// Calibrates the current level-1A line (footprint_data_vis) into radiance_data_vis: slot is
// the 1-based slot of its scan set in the store, scan 1-3. Returns 0, or -1 when an offset or
// gain was out of range (or the granule has no offsets); then no indicator is computed and
// the line's bright_index and inhomo_index are -1.
int32_t calibrate_scan_set_vis(int32_t slot, int32_t scan);
// The radiances, counters, sun-glint count and NeN of the line (scan index 0-2). A radiance
// that is NaN or infinity is -9999 and counts as bad data. Returns 0 or -1 as above.
int32_t footprint_to_radiance_vis(int32_t slot, int32_t scan_index);
// The radiances of the granule that are fill, by reason (restarted at the granule's first
// line by footprint_to_radiance_vis).
struct vis_fill_counts {
  int64_t values;       // radiances calibrated or filled
  int64_t state;        // of footprints in state 2 or 3
  int64_t coef;         // without offsets, or with an offset or gain out of range
  int64_t bad_count;    // of invalid counts
  int64_t not_finite;   // whose result was NaN or infinity
};
extern vis_fill_counts vis_radiance_fill;
// Logs the granule's one summary line of its fill radiances.
void vis_fill_summary();
// Brightness and inhomogeneity indices of the 90 footprints of radiance_data_vis. Returns 0.
int32_t vis_cloud_indicator();
// Sample standard deviation from a count, a sum and a sum of squares (0 below two values;
// a negative variance gives 0, reported when it is not rounding).
double vis_std_dev(int32_t n, double sum, double sum_sq);
// Adds the line (scan index 0-2, 0-based slot) to the granule statistics of granhdr_vis;
// the line's offsets, offset errors and NeN are read from xheader_vis. Returns 0.
int32_t vis_QA(int32_t scan_index, int32_t slot_index);
// Restarts the dark and bright footprint counting of vis_QA (a new run).
void vis_QA_reset();
// Header copy of the fit descriptors: the view's time and the eight words after it.
void vis_copy_cal_header(const void* source, void* destination, int32_t count);

// The smoothed offsets and their fit errors of the line of `slot` (1-based) and scan (1-3)
// by [channel][detector]; fill when the granule has no offsets.
void vis_line_offsets(int32_t slot, int32_t scan, float offset[VIS_CHANNELS][VIS_DETECTORS],
                      float offset_err[VIS_CHANNELS][VIS_DETECTORS]);
