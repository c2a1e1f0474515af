// The three-granule calibration store of the level-1B infrared and VIS programs: the
// calibration views of the previous, current and next granule in 135 scan-set slots (the
// level-1A calibration-view arrays calib_footprint_data_vesk and calib_footprint_data_vis),
// the per-line headers of those lines, the scan-set bounds that every calibration step
// works within, the coefficient stores the calibration fills, and the time-step check of
// calibration views.
//
// Slots are 1-based; the line of slot k and scan s (1-3) is 3 (k - 1) + (s - 1) in the
// per-line arrays. After read_cal_ftps the previous granule occupies slots
// first_valid_scanset .. first_scanset_to_calibrate - 1, the current one
// first_scanset_to_calibrate .. last_scanset_to_calibrate and the next one up to
// last_valid_scanset, and
//   first_valid_scanset <= first_scanset_to_calibrate <= last_scanset_to_calibrate <= last_valid_scanset
// holds whenever read_cal_ftps returned 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "instrument_dims.h"
#include "l1a_records.h"
#include "pgs_types.h"
#include "three_granules.h"   // the scan-set bounds

// Lines of the three-granule per-line arrays.
inline constexpr int CAL_LINES = SCANS_PER_SCANSET * CAL_SCANSET_SLOTS;
// Coefficient sets of the coefficient stores (infrared: 0 offset at space view 1, 1 offset at
// space view 4, 2 gain; VIS: 0 offsets, 2 the gain views' headers).
inline constexpr int CAL_COEF_SETS = 4;

// Index of the line of slot `slot` (1-based) and scan `scan` (1-3) in the per-line arrays.
constexpr int32_t cal_line_index(int32_t slot, int32_t scan) { return 3 * (slot - 1) + (scan - 1); }

// Per-line headers of the three granules, record cal_line_index(slot, scan): the line header
// (the calibration product's line header with the geolocation and spacecraft state of the
// line) and the extended headers as read. The calibration writes its per-line results
// (CalFlag, SpaceViewDelta, the VIS NeN) into these records; the driver copies a line's record
// into xheader_vesk / xheader_vis before writing the line.
extern scanline_header hdr_vesk[CAL_LINES];
extern scanline_header hdr_vis[CAL_LINES];
extern vesk_xheader xheader_vesk_cal[CAL_LINES];
extern vis_xheader xheader_vis_cal[CAL_LINES];

// The first 40 bytes of a calibration view (vesk_calib_footprint, vis_calib_footprint): its
// time and the eight words after it. Coefficient records begin with a copy of it.
struct cal_view_head {
  double cal_footprint_TAI;
  int32_t scan_set_number;
  int32_t scan_number;
  int32_t footprint_index;
  float cal_scanang;
  int32_t reserved_head[4];
};
static_assert(sizeof(cal_view_head) == 40);
static_assert(offsetof(vesk_calib_footprint, reserved_head) + 4 * sizeof(int32_t) == sizeof(cal_view_head));
static_assert(offsetof(vis_calib_footprint, cal_scanang) == offsetof(cal_view_head, cal_scanang));

// Infrared coefficient record: the head of the calibration view the coefficients belong to,
// one value per channel and one fit error per channel.
struct vesk_coef_record {
  cal_view_head head;
  float value[VESK_CHANNELS];
  float spare_value[2];
  float error[VESK_CHANNELS];
  float spare_error[2];
};
static_assert(offsetof(vesk_coef_record, value) == 40);
static_assert(sizeof(vesk_coef_record) == 19080);

// VIS coefficient record: the view head, the smoothed value and its fit error of each
// channel and detector (element 9 x channel + detector).
inline constexpr int VIS_ELEMENTS = VIS_CHANNELS * VIS_DETECTORS;
struct vis_coef_record {
  cal_view_head head;
  float value[VIS_ELEMENTS];
  float error[VIS_ELEMENTS];
};
static_assert(offsetof(vis_coef_record, value) == 40);
static_assert(offsetof(vis_coef_record, error) == 184);
static_assert(sizeof(vis_coef_record) == 328);

// Coefficient stores [set][scan][slot]: record of set n (0-based), scan s (1-3) and slot k
// (1-based) is [n][s - 1][k - 1]. Cleared by read_cal_ftps.
extern vesk_coef_record calib_coef_data_vesk[CAL_COEF_SETS][SCANS_PER_SCANSET][CAL_SCANSET_SLOTS];
extern vis_coef_record calib_coef_data_vis[CAL_COEF_SETS][SCANS_PER_SCANSET][CAL_SCANSET_SLOTS];
// Engineering values kept per line of the three granules, record cal_line_index(slot, scan).
// Cleared by read_cal_ftps.
inline constexpr int CAL_ENGR_VALUES = 76;
extern float calib_engr_data[CAL_LINES][CAL_ENGR_VALUES];

static_assert(sizeof(calib_footprint_data_vesk) == 11702880);
static_assert(sizeof(calib_footprint_data_vis) == 1535760);
static_assert(sizeof(calib_coef_data_vesk) == 30909600);
static_assert(sizeof(calib_coef_data_vis) == 531360);
static_assert(sizeof(calib_engr_data) == 123120);

// Reads the level-1A calibration product (7111 infrared, 7113 VIS, by Execute_Instrument) of
// the previous, current and next granule (by granule number, 240 followed by 1) into the
// store: clears the instrument's calibration-view array, coefficient store and per-line
// arrays (the other instrument's are left as they are),
// reads each granule through the three-granule read (three_granules.h: the file's scan sets,
// a granule longer than 45 refused) at its scan-set offset, copies each line's headers into
// the per-line arrays, sets the four bounds, granule_size (the current
// granule's scan sets) and, in the instrument's granule header, the neighbour flags and
// granules_present ("All", "Prev", "Next", "None"); the granule header holds the current
// granule's level-1A values afterwards. (The level-1A calibration fields' indexing rule places
// each granule's views at its scan-set offset.)
//
// A current granule whose header gives fewer than 1 scan set is reported (98307589) and
// read: granule_size keeps the header's count, the bounds hold one scan set for it (the
// driver reports the size and calibrates that one scan set).
//
// A neighbour whose calibration views break the time steps the calibration checks (the first
// usable view of each line of the infrared space views, the infrared blackbody view and the
// VIS blackbody view a whole number of line steps of 8/3 s after the one before, within 1 s,
// across the boundary with the current granule too; the infrared space views of a line within
// one line step of its first) is left out as if it were absent (98307073) and the store is
// read again without it.
//
// Returns 0; L1BVIR_CAL_INSTRUMENT for an instrument other than 1 or 3; a negative status
// when the current granule is absent, damaged, unreadable or refused.
// The driver ends the run on any non-zero result. An absent, damaged, unreadable or refused
// neighbour is logged and counts 0 scan sets; a neighbour listed in the process-control file
// whose file is no HDF file at all ends the run inside the swath reader.
pgs_status read_cal_ftps();

// The time-step check of calibration views. One last time, shared by every caller, lives for
// the whole run. step = 8 / lines_per_scanset seconds.
//  - first != 0 (the first view of a line): when skip is 0, *seen is non-zero, state is 0 or 1
//    and |tai - last - step| > 1 s, returns L1BVIR_CAL_LINE_STEP (logged at print level 2);
//    otherwise sets *seen to 1 and returns 0. In both cases last becomes tai, so one jump
//    in time gives one warning.
//  - first == 0 (a later view of the line): returns L1BVIR_CAL_VIEW_STEP (logged at print
//    level 2) when |tai - last| > step, *seen is non-zero and state is 0 or 1; else 0. Last
//    is unchanged.
pgs_status cal_ftp_validity_check(int32_t first, double tai, int32_t skip, int32_t lines_per_scanset,
                                  int32_t state, int32_t* seen, const char* name);
