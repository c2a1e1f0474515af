// Gains, radiances and granule quality of the infrared channels.
//
// After the space-view offsets (vesk_offsets.h) the blackbody view of every line of the
// current granule gives one gain per channel and line (coefficient set 2 of
// calib_coef_data_vesk); they are reduced to one gain per channel for the granule (`Gain`
// of granhdr_vesk: the mean of the valid gains without the two highest and the two lowest,
// or with fewer than 8 the plain mean and CalFlag bit 5 on every line), and lines whose
// blackbody signal strays from the granule's median more than the gains' scatter allows get
// the cold-scene noise bit (CalFlag bit 0). Then, line by line, the counts of every
// footprint and channel become radiances:
//   L = [B(Tm) P (c1 + c2) + G (dn - u) + a2 (dn - u)^2] / (1 + P c1)
// with u the offset interpolated in time between space views 1 and 4, G the granule gain, a2
// the nonlinearity, P = PrPt and c1 = cos(2 (theta pi/180 - delta)), c2 = cos(2 delta) at the
// footprint's scan angle theta and the channel's polarization angle delta, B the Planck
// function (dbl_planck) at the channel's frequency in `freqs` and Tm the scan-mirror
// temperature of the line. The gain of a line inverts the same equation for the blackbody:
//   G = [Eobc (B(Tbb) + Ecav B(Th)) (1 + P c1) - B(Tm) P (c1 + c2) - a2 S^2] / S
// with S the blackbody signal (count - offset), Tbb the module's weighted blackbody
// thermometers plus the channel's bias and Th the scanner-head temperature.
//
// vesk_QA adds each calibrated line to the granule statistics of granhdr_vesk, measures the
// step of the dark level across the line (SpaceViewDelta) and checks the housekeeping
// telemetry (CalFlag bit 1, badvesktelemchans).
//
// Slots are the 1-based scan-set slots of the three-granule store (cal_store.h); the line
// number in the granule is 3 (slot - first_scanset_to_calibrate) + scan (1-based).
#pragma once
#include <cstdint>

#include "cal_store.h"
#include "instrument_dims.h"
#include "pgs_types.h"

// Lines of one granule.
inline constexpr int VESK_GRANULE_LINES = SCANS_PER_SCANSET * MAX_GRANULE_SCANSETS;
// Valid gains a channel needs for the trimmed mean.
inline constexpr int VESK_MIN_GAINS = 8;

// Work arrays of the gain step, [channel][line of the granule, 0-based]: the blackbody
// signal and count of every line whose signal is valid, -9999 elsewhere.
extern float vesk_bb_signal[VESK_CHANNELS][VESK_GRANULE_LINES];
extern float vesk_bb_count[VESK_CHANNELS][VESK_GRANULE_LINES];
// Valid gains of each channel in the granule.
extern int32_t vesk_valid_gains[VESK_CHANNELS];

// The coefficients of the granule: vesk_calc_offset, then vesk_calc_gain. Returns 0.
pgs_status calc_radiometric_cal_coefs_vesk();
// Set 2 (the gain of every line and channel of the current granule), Gain, gain_stats,
// input_bb_signals, input_bb_temp (finished here) and CalFlag bits 5 and 0.
void vesk_calc_gain();
// Median of the non-fill values of one channel (chan0 0-based) over the current granule's
// lines (mean of the two middle values for an even count); -9999 when there are none.
float bb_signal_median(int32_t chan0, const float (*values)[VESK_GRANULE_LINES]);

// The calibration of one line: footprint_to_radiance_vesk, "level1B" into processing_level,
// then, while *spectral_switch is non-zero and the spectral calibration started
// (spectral_init_ok), the spectral calibration of the line. Returns the status of the last
// step run.
int32_t calibrate_scan_set_vesk(int32_t index, int32_t scan_set, int32_t scan, int32_t* spectral_switch);
// Fills the 90 footprints of radiance_data_vesk from footprint_data_vesk (slot `index`,
// scan scan0 + 1): the footprint heads, the state and sun-glint counters of the granule
// header, the radiances with CalFlag bits 7, 6 and 5, Rdiff_swindow, Rdiff_lwindow,
// SceneInhomogeneous and the underflow and saturation counts. Returns 0, or -1 when an
// offset or the gain was missing for a calibrated channel, the scan-mirror temperature was
// missing, or the time weight fell back to 0.5.
int32_t footprint_to_radiance_vesk(int32_t index, int32_t scan_set, int32_t scan0);
// The radiances of the granule that are fill, by reason, counted by
// footprint_to_radiance_vesk (restarted at the granule's first line) and by the run
// options' footprint fill; and the good channels (ExcludedChans <= 2) of footprints in state
// 0 or 1, with those of them that have a calibrated radiance. A footprint in state 0 or 1
// without a calibrated radiance on any good channel counts as bad data, not as processed or
// special data. A result that is NaN or infinity, or larger either way than the radiance of a
// black body of 1000 K at the channel's frequency (no scene is that hot: coefficients that
// defeat the calibration give such values), is -9999.
struct vesk_fill_counts {
  int64_t values;         // radiances calibrated or filled
  int64_t state;          // of footprints in state 2 or 3
  int64_t no_mirror;      // of lines without the scan-mirror temperature
  int64_t no_coef;        // without offset or gain
  int64_t bad_count;      // of invalid counts
  int64_t not_finite;     // whose result was NaN or infinity
  int64_t out_of_range;   // whose result lay beyond the hottest scene's radiance
  int64_t run_options;    // of footprints in state 1 or 2 the run options do not keep
  int64_t good_usable;    // good channels of footprints in state 0 or 1
  int64_t good_calibrated;
  int32_t footprints_without;   // footprints in state 0 or 1 without a calibrated radiance
};
extern vesk_fill_counts vesk_radiance_fill;

// Copies the head of a calibration view (its time and the 32 bytes after it) into a
// coefficient record's head.
void copy_header(cal_view_head* destination, const vesk_calib_footprint* source);
// Time weight of set 1 at time t between the offsets of a line, whose records carry the
// times t1 (set 0) and t4 (set 1): (t - t1) / (t4 - t1), or 0.5 when t4 < t1 + 0.5 s
// (*fallback is then set).
double vesk_offset_weight(double t, double t1, double t4, bool* fallback);

// Telemetry items of badvesktelemchans, in order.
enum vesk_telemetry_item {
  VESK_TELEM_SCAN_ANGLE_45,
  VESK_TELEM_SPEC_TEMP,
  VESK_TELEM_DET_TEMP,
  VESK_TELEM_GRATING_TEMP1,
  VESK_TELEM_GRATING_TEMP2,
  VESK_TELEM_ENTR_FILT_TEMP,
  VESK_TELEM_OPT_BENCH_TEMP2,
  VESK_TELEM_OPT_BENCH_TEMP3,
  VESK_TELEM_SCAN_MIRROR_TEMP,
  VESK_TELEM_CHOPPER_PHASE_ERR,
  VESK_TELEM_ITEMS
};
// 1 once the item was found out of limits in the granule (cleared by the driver before the
// coefficients are computed).
extern int32_t badvesktelemchans[VESK_TELEM_ITEMS];
// Channels (the first) that an out-of-limits chopper phase error flags.
inline constexpr int VESK_CHOPPER_CHANNELS = 274;

// The granule statistics of one calibrated line (slot0 = slot - 1, scan0 = scan - 1),
// SpaceViewDelta and the telemetry checks. Run after the line's radiances are computed and
// before they are filled or rounded. Returns 0.
int32_t vesk_QA(int32_t slot0, int32_t scan0);
// Median count of one channel over up to four calibration views (views in time order, null
// for none) whose state is 0 or 1 and whose count is valid: -9999 for none, the count for
// one, the mean of two, else the sorted median. For a DC-restore channel the views across a
// restore are left out: in the after-median (after != 0) of four views, views 3 and 4 when a
// restore happens at the next line; in the before-median, views 1 to 3 of four or view 1 of
// two when a restore happens at the line (at the last line of data, at the line before it).
float median(int32_t n, const vesk_calib_footprint* const* views, int32_t chan0, int32_t slot0, int32_t scan0,
             int32_t after);
