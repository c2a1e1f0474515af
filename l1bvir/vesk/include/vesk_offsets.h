// Space-view offsets of the infrared channels. Four space views per line (positions 1, 2
// before the Earth views, 3, 4 after them) measure the dark level. For every line of the
// current granule and up to four scan sets on each side, the median of the four space views
// that follow the line's scene is formed once per channel (with the line's pop and moon
// results); pops and DC restores are removed as steps, a straight line in time is fitted
// through ten neighbouring lines and evaluated at the times of the line's space views 1 and
// 4 (coefficient sets 0 and 1 of calib_coef_data_vesk). On the way the moon (CalFlag bit 2),
// pops (bit 4, PopCount) and the first DC restore (bit 3, DCR_scan) are flagged, and the
// space-view signal statistics of the granule are filled.
//
// Lines: the line of slot k (1-based) and scan s (1-3) is cal_line_index(k, s) =
// 3 (k - 1) + (s - 1) in the three-granule arrays; the first line of data is scan 1 of
// first_valid_scanset, the last scan 3 of last_valid_scanset. Table lines of the
// preprocessing: 3 (slot - first_scanset_to_calibrate) + (scan - 1) + d, d = 12 with a
// previous granule, else 0.
#pragma once
#include <cstdint>

#include "instrument_dims.h"
#include "l1a_records.h"
#include "pgs_types.h"

// Channels a DC restore affects: 275..1864 (1-based), 274..1863 0-based.
inline constexpr int VESK_DCR_FIRST_CHAN0 = 274;
inline constexpr int VESK_DCR_LAST_CHAN0 = 1863;
constexpr bool vesk_dcr_channel(int32_t chan0) { return chan0 >= VESK_DCR_FIRST_CHAN0 && chan0 <= VESK_DCR_LAST_CHAN0; }

inline constexpr int VESK_OFFSET_TABLE_LINES = 161;
inline constexpr int VESK_OFFSET_LAST_TABLE_LINE = 158;   // the preprocessing stops after it
inline constexpr int VESK_EIGHT_VIEWS = 8;
inline constexpr int VESK_DCR_DISCS = 2;                  // restores corrected for

// Preprocessing tables, rebuilt by offset_preprocessing for every granule.
extern double spaceview_median_4[VESK_OFFSET_TABLE_LINES][VESK_CHANNELS];   // -9999: none
extern double spaceview_time[VESK_OFFSET_TABLE_LINES];
extern int32_t pop_table[VESK_OFFSET_TABLE_LINES][VESK_CHANNELS];
extern int32_t moon_table[VESK_OFFSET_TABLE_LINES][4];   // views 3, 4 of the line, 1, 2 of the next
extern int32_t dcr_table[VESK_OFFSET_TABLE_LINES];
extern double dcr_disc[VESK_DCR_DISCS][VESK_CHANNELS];   // step of the first two restores
extern int32_t dcr_disc_pos[VESK_DCR_DISCS];              // their table lines, -1 for none

// A calibration view referenced by the selections (null: no such view).
using vesk_view_ref = const vesk_calib_footprint*;

// Sets 0 and 1 of calib_coef_data_vesk for every line of the current granule, with the
// flags, counters and space-view signal statistics described above.
void vesk_calc_offset();
// Fills the preprocessing tables; *d receives 0 or 12.
void offset_preprocessing(int32_t* d);
// One channel (chan0 0-based) of the line of slot slot0 + 1 and scan scan0 + 1 into sets 0
// and 1 (-9999 when the window holds no value).
void spaceview_offsets(int32_t slot0, int32_t scan0, int32_t chan0, int32_t d);
// Median count of the flagged views whose state is 0 or 1 and whose count is valid (one:
// that count, two: their mean); -9999 when none. For channel 275 it also records, in the
// line's xheader_vesk_cal record, spaceview_selection: bit k - 1 for every flagged view k
// (1..n) whose filter_c entry is 1.
float spaceview_median(int32_t n, const vesk_view_ref* views, int32_t chan0, const int32_t* flags, int32_t slot0,
                       int32_t scan0);
// The eight-view selection of a line (slot 1-based, scan0 0-based) for a channel: views 3, 4
// of the previous line, 1-4 of the line, 1, 2 of the next line, with a use flag each.
void spaceview_filter(int32_t slot, int32_t scan0, int32_t chan0, int32_t flags[VESK_EIGHT_VIEWS],
                      vesk_view_ref views[VESK_EIGHT_VIEWS]);
// Straight line through the values that are not -9999 at x = time - t0, evaluated at t - t0:
// -9999 without values, their mean with fewer than 3 (or when all their times are equal).
// Returns 0.
int32_t spaceview_fit(int32_t n, const double* values, const double* times, double t, double t0, double* result);
// 1 when the channel's counts jumped at the line with the same sign in every usable
// comparison of a calibration position with its neighbouring line, else 0.
int32_t pop_detection(int32_t chan0, int32_t slot0, int32_t scan0);
// 1 when the line lies `latency` lines after a line (of data) whose DpPvDcRstrM3 is set.
int32_t dcr_occurs(int32_t slot0, int32_t scan0, int32_t latency);
// Moon in the eight views of the line: *moon = 1 when any view is contaminated, moon_views
// one flag per view of the eight-view selection.
void moon_detection(int32_t slot0, int32_t scan0, int32_t* moon, int32_t moon_views[VESK_EIGHT_VIEWS]);

// Lines with a DC restore that vesk_calc_offset saw in the current granule (every restore).
extern int32_t vesk_dcr_count;

// Valid raw count: not 0, 0xFFFE or 0xFFFF.
constexpr bool vesk_valid_count(uint16_t c) { return c != 0 && c != 0xFFFE && c != 0xFFFF; }
