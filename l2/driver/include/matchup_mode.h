// Matchup mode of the level-2 program (run parameter 1007 > 0): the program reads golfballs
// from a matchup file (7401) instead of the four level-1B swaths, processes each as a
// one-footprint scan set and writes the results into a new matchup file (7350).
//
//   load_ssd_amsu .. load_ssd_vis   a golfball's instruments into the scan-set records
//   load_level2_structure           the golfball's level-2 record as the first guess
//   gcml2_surface_guess             surface pressure of the forecast-model values at the spots
//   matchup_mode_start ..           the spine's steps of the mode (start-up, one golfball in,
//   matchup_mode_close              one golfball out, close-down)
#pragma once
#include <cstdint>

#include "l2_driver_spine.h"
#include "level2_records.h"
#include "matchup.h"

// Run parameters of the matchup swath switches.
inline constexpr int32_t MATCHUP_SWITCH_FIRST_LID = 1040;
inline constexpr int32_t MATCHUP_SWITCH_LIDS = 9;

// Scan-set assembly from one matchup record into slot `index` (0-based AMSU-A footprint) of
// scan_set_data, with the line headers into scan_set_hdr and the granule headers into
// granule_header. Each returns 0.
int32_t load_ssd_amsu(int32_t index, const matchup_record* record);
int32_t load_ssd_vesk(int32_t index, const matchup_record* record);
int32_t load_ssd_hsb(int32_t index, const matchup_record* record);
int32_t load_ssd_vis(int32_t index, const matchup_record* record);
// Copies the record's level-2 record into l2d_guess[index] with its day/night word from the
// level-2 granule header's DayNightFlag ("Day" 1, "Night" 2, else 0). Returns 1, touching
// nothing, when the record carries no level-2 result (its PSurfStd exactly 0.0); else 0.
int32_t load_level2_structure(int32_t index, const matchup_record* record);

// Surface-pressure guess of a footprint from the nine forecast-model records at its infrared
// spots (centre index 4): PSurfStd, no_psurf_guess 0, Qual_Guess_PSurf 0 and, when some
// record has a positive T_surf, tsurf_forecast. The observed height is the mean topography of
// the spots that are not the fill value.
void gcml2_surface_guess(level2_data& record, const vesk_l1b_footprint (&spots)[3][3], const gcm_record (&gcm)[9]);

// The absent-swath mask built from the nine switches 1040-1048 (a bit for each that is 0).
int32_t matchup_switch_mask(const int32_t (&switches)[MATCHUP_SWITCH_LIDS]);
// The output's absent-swath mask: the input file's, with the support, standard and
// cloud-cleared bits cleared when 1044, 1045 and 1046 are nonzero.
int32_t matchup_output_mask(int32_t input_mask, const int32_t (&switches)[MATCHUP_SWITCH_LIDS]);

// The spine's steps. Those returning int32_t return 0, or 1 when the run is to end with
// exit status 1 (the failure logged).
// Start-up: switches, buffers, the matchup input opened; granule_size and process_size
// become the number of golfballs.
int32_t matchup_mode_start(l2_run_state& run);
// One golfball read and loaded as the scan set's only footprint (first = last footprint).
int32_t matchup_load_golfball(l2_run_state& run);
// After the scan set's preparation: l2d_guess back to fill values unless the switch mask
// (replaced by the output's absent-swath mask at start-up) has the support bit 0x10.
void matchup_after_preparation(const l2_run_state& run);
// The processed golfball into the output file (after the line staging).
int32_t matchup_write_golfball(l2_run_state& run);
// Close-down: the output finished (when a golfball was written), the input closed, the
// buffers freed.
int32_t matchup_mode_close(l2_run_state& run);

// The mode's working state, for tests.
struct matchup_mode_state {
  int32_t switches[MATCHUP_SWITCH_LIDS];
  int32_t switch_mask;
  int32_t golfballs;          // in the input file
  int32_t read;               // golfballs read so far
  int32_t written;            // golfballs written so far
  int32_t truth_index;        // truth index of the next golfball written
  golf_io* in;
  golf_io* out;
  matchup_record* record_in;
  matchup_record* record_out;
  matchup_granhdr* granhdr;
  truth_buffer* raobs;
};
const matchup_mode_state& matchup_mode();
