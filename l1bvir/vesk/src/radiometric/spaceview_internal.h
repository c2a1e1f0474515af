// Helpers shared by the space-view tests and the offsets (internal to the radiometric code).
#pragma once
#include <cstdint>

#include "l1a_records.h"

// Calibration view of position 1..6 on a line of the three-granule arrays.
const vesk_calib_footprint& sv_view(int32_t line, int position);
// First and last line of data (scan 1 of first_valid_scanset, scan 3 of last_valid_scanset).
int32_t sv_first_line();
int32_t sv_last_line();
// dcr_occurs for a line of the three-granule arrays with the run's dcr_latency.
bool sv_dcr_at(int32_t line);

// Median of m counts (sorted in place, at most eight): -9999 for none, the value for one, the
// mean of two, else the middle value (the mean of the two middle values for an even count).
float sv_median_of(double* v, int m);

// Straight line through the values that are not -9999 at x = time - t0 (all weights 1):
// with none, at() is -9999; with fewer than three, or all at one time, their mean.
struct sv_line_fit {
  int32_t n = 0;
  bool linear = false;
  double mean = 0.0;
  double slope = 0.0;
  double intercept = 0.0;
  double at(double x) const;
};
sv_line_fit sv_fit(int32_t n, const double* values, const double* times, double t0);
