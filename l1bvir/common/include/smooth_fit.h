// Weighted smoothing of calibration coefficients over neighbouring scan sets: triangular
// weights, a mean, straight-line or quadratic fit in time of the unsmoothed values of a
// window of slots, evaluated at the time of each line of the granule being calibrated.
#pragma once
#include <cstdint>

#include "pgs_types.h"

// Sample-count thresholds of fit_smoothed_coefs: a window with at most num_samples_ave
// non-zero samples gets its weighted mean, one with at most num_samples_linear a straight
// line, a larger one a quadratic. Set by the VIS parameter reader (0 until then).
extern int32_t num_samples_ave;
extern int32_t num_samples_linear;

// Unsmoothed values, [scan sets][scans][positions][elements] of float32, built of pointer
// arrays; the outer index is the slot minus the first slot of the window. A value of 0.0
// marks a missing sample.
using unsmoothed_array = float****;

// Allocates the array (every size at least 1, else null); element values are not cleared.
// Returns null when an allocation fails (what was built is freed).
unsmoothed_array alloc_unsmoothed(int32_t scansets, int32_t scans, int32_t positions, int32_t elements);
// Frees an array of alloc_unsmoothed (null is ignored); the sizes are those it was made with.
void free_unsmoothed(unsmoothed_array a, int32_t scansets, int32_t scans, int32_t positions);

// Normalised triangular weights: weights[k] for k = -behind .. ahead, where `weights` points
// at the centre element (behind elements before it and ahead after it must exist). Raw
// weights (behind + 1 + k) / (behind + 1) behind the centre, (ahead + 1 - k) / (ahead + 1)
// from it on (1 at the centre), divided by their sum. Returns 0, or -1 without writing for a
// negative half width.
int32_t triangular_weight(int32_t behind, int32_t ahead, double* weights);

// Weighted straight line z = slope x + intercept from its sums (s = sum w, sx = sum w x,
// sxx = sum w x^2, sz = sum w z, sxz = sum w x z); both 0 when s or the determinant
// s sxx - sx^2 is 0. Always returns 0.
int32_t fit_linear(double s, double sx, double sxx, double sz, double sxz, double* slope, double* intercept);

// Copies the calibration-view header into a coefficient record (source view record,
// destination coefficient record, a count passed through from fit_smoothed_coefs).
using fit_copy_header_fn = void (*)(const void* source, void* destination, int32_t count);

// What fit_smoothed_coefs fits and where the results go. Owned by the caller.
struct fit_descriptor {
  int32_t first_position;    // 0-based calibration position fitted (and whose header is copied)
  int32_t num_positions;     // positions fitted, from first_position on
  int32_t first_set;         // 0-based coefficient sets written, inclusive
  int32_t last_set;
  int32_t scans;             // lines per scan set (3)
  int32_t first_element;     // elements (channel x detector) fitted
  int32_t num_elements;
  int32_t slots;             // scan-set slots of the stores (135)
  int32_t src_stride;        // bytes per calibration-view record
  int32_t dst_stride;        // bytes per coefficient record
  int32_t value_offset;      // byte offset in the coefficient record of the float32 values, one per element
  int32_t error_offset;      // ... of the float32 fit errors
  int32_t dst_time_offset;   // byte offset of the float64 time in the coefficient record
  int32_t src_time_offset;   // byte offset of the float64 time in the calibration-view record
  int32_t src_state_offset;  // byte offset of the int32 state in the calibration-view record (for
                             // the caller, which leaves views of a bad state out as 0.0 samples)
  fit_copy_header_fn copy_header;
  void* src_base;            // calibration-view store
  void* dst_base;            // coefficient store
};
// Record of set t, scan s (0-based) and slot k (1-based) of the coefficient store, and of
// position p, scan s and slot k of the calibration-view store.
unsigned char* fit_dst_record(const fit_descriptor& d, int32_t set, int32_t scan, int32_t slot);
unsigned char* fit_src_record(const fit_descriptor& d, int32_t position, int32_t scan, int32_t slot);

// For every slot i from first_to_cal to last_to_cal: copies the view headers into the
// coefficient records of the slot, fits c0 + c1 x + c2 x^2 (x = view time - t0) to the
// non-zero unsmoothed values of the window max(first_valid, i - behind) ..
// min(last_valid, i + ahead) with the weights weights[k - i] (triangular_weight's array,
// addressed from its centre), and stores, for every scan and set, the fit evaluated at the
// coefficient record's time and the weighted rms residual. unsmoothed[k - first_valid]
// holds slot k. Returns 0; L1BVIR_FIT_NO_WEIGHT (the last one) when a window held no weight
// (its coefficients and error are 0, the other elements are still fitted); the status of a
// failed quadratic fit (which ends the fit); L1BVIR_FIT_BOUNDS when the bounds are not
// ordered inside 1 .. slots or a half width is negative.
pgs_status fit_smoothed_coefs(int32_t first_valid, int32_t first_to_cal, int32_t last_to_cal, int32_t last_valid,
                              int32_t ahead, int32_t behind, const double* weights, unsmoothed_array unsmoothed,
                              double t0, const fit_descriptor* d);
