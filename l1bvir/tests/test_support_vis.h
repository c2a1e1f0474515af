// Test support of the VIS calibration: the two parameter files written from values of the
// test's choosing, and a three-granule store of blackbody views with a known dark level.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Values of the calibration parameter file (3009), in file order.
struct vis_param_values {
  double g0[36];
  double frac[4] = {0.9, 0.8, 0.7, 0.6};
  double t0[4] = {1.0e6, 2.0e6, 3.0e6, 4.0e6};
  double ref_tai = 3.0e8;
  double gain_err[36];
  unsigned look_ahead = 2;
  unsigned min_counts = 10, max_counts = 4095;
  double min_offset = 1.0, max_offset = 4000.0;
  double min_gain = 0.001, max_gain = 10.0;
  unsigned samples_ave = 3, samples_linear = 8;
  double limit_ch1[4] = {10, 20, 30, 40};
  double limit_ch1_stdev[4] = {1, 2, 3, 4};
  double limit_ndvi_stdev[6] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.3};
  vis_param_values();
};

// The file text: a 7-line header, then one item a line with a comment naming it. Items
// named in `leave_out` are not written (to test the file order).
std::string vis_param_text(const vis_param_values& v, const std::vector<std::string>& leave_out = {});
// A QA parameter file: row r of each limit table holds 10 (r + 1) + element / 100, the
// detector-temperature limits 1..2 and 1..4, then the sun-glint threshold.
std::string vis_qa_text(double sunglint_km = 50.0);

// Time of calibration position p (0-based) of slot k (1-based) and scan s (0-based) when
// slot 1 starts at t1: the scans 8/3 s apart, the positions at their footprint slots.
double vis_view_time(double t1, int32_t k, int32_t s, int32_t p);
// Dark level of element e at the blackbody view of store line 3 (k - 1) + s: 100 + 2 e +
// line / 8, linear in the views' time and the exact mean of eight integer counts.
double vis_dark_level(int32_t e, int32_t k, int32_t s);
// Fills slots 1..last_valid of calib_footprint_data_vis: every view in state 0 at
// vis_view_time; the blackbody views' eight samples average to the dark level, the other
// views count 2000; sets the four bounds.
void vis_fill_store(double t1, int32_t first_valid, int32_t first_to_cal, int32_t last_to_cal, int32_t last_valid);
