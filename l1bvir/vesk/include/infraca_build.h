// The infrared build of the level-1B driver (`infraca`): its table and the hooks in it.
#pragma once
#include <cstdint>

#include "l1b_driver.h"
#include "qa_stats.h"

extern const l1b_build infraca_build;

// Run parameter 1071 of infraca.
inline constexpr int32_t INFRACA_PARAM_OPTIONS = 1071;

// The run options: each is set when its word occurs anywhere in the parameter's text.
struct infraca_options {
  bool all_special = false;     // "AllSpecial": keep the radiances of footprints in state 1
  bool all_bad = false;         // "AllBad": leave the radiances of footprints in state 2 as calibrated
  bool write_science = true;    // cleared by "QA-Only": no science product, nothing rounded
  bool full_precision = false;  // "FullPrecision": no rounding of the radiances by their noise
};
extern infraca_options infraca_run_options;
infraca_options infraca_parse_options(const char* text);

// Hooks of the table, by name for tests.
void infraca_read_run_options();
void infraca_clear_headers();
pgs_status infraca_read_tables();
pgs_status infraca_init_coefs();
// Every statistic of granhdr_vesk from the quality limits (vesk_qa), all limits active.
void infraca_init_statistics();
// The offsets and gains, then the space-view and blackbody signal statistics are finished
// and NeN of every channel computed.
pgs_status infraca_calc_coefs();
// The level-1A line could not be read: its 90 footprints are missing (state 3, fill counts
// and geolocation).
void infraca_l1a_line_missing();
int32_t infraca_calibrate_line(int32_t index, int32_t scan_set, int32_t scan, int32_t* spectral_switch);
// The line's extended header, vesk_QA, CalScanSummary and CalChanSummary; at the granule
// end the statistics are finished, the granule summaries and counters set and the quality
// flag decided.
void infraca_line_quality(int32_t index, int32_t scan, bool granule_end);
// -9999 radiances for the footprints whose level-1A state the run options do not keep.
void infraca_footprint_fill();
bool infraca_write_science();
// Phase "Round rads": each footprint rounded by round_rad_by_nen, unless "FullPrecision".
void infraca_prepare_science();
void infraca_end_of_run();
// Inventory-metadata values of the infrared level-1B products; 0 for any other product.
int32_t infraca_met_header_reader(int32_t product_lid, void* granule_header, met_header_values* values);

// Noise-equivalent radiance of a channel for a 250 K scene:
//   |gain sqrt(B(250) / B(Tbb) (s_bb^2 - s_sv^2) + s_sv^2)|
// with s_sv the mean of the four space-view signal deviations that are not the fill value,
// s_bb the blackbody signals' deviation, B the Planck function at nu (Tbb in single
// precision). -9999 when no space-view deviation is valid, Tbb, gain or s_bb is the fill
// value, the square root's argument is negative or the result is not finite.
float vesk_noise_radiance(double gain, double mean_tbb, double sigma_bb, const double sigma_sv[4], double nu);

// The automatic quality flag of the infrared granule: "Failed" without processed data, else
// "Suspect" with any special or bad footprint, else "Passed".
const char* infraca_quality_flag(int32_t n_process, int32_t n_bad, int32_t n_special);
