// Level-2 initialisation: the control namelist file (logical identifier 2061) with the
// driver's groups, the one-time reads of the coefficient and table files, the channel table's
// Planck constants, noise and radiance limits, the start-up of the retrieval stages, and the
// per-scan-set tuning corrections and retrieval header.
//
// The control namelist file is read group by group from one unit, so its groups must stand
// in this order (a group out of order is not found: a namelist read passes over the groups
// before the one it looks for):
//   program_control          nl_start       -> control (solzang_limit, use_true_psurf)
//   clear_test_input_param   nl_clear_test  -> clear_test_block
//   qc_nl                    nl_qc          -> qc
//   zorb_surface .. zorb_chnl_avg (nine groups), then pliv_namelist, pliv_first_guess,
//   pliv_retrieval           nl_finish, through the retrieval stages' readers
// An item the file does not set is 0 (false). Values are checked as read; a value outside
// its range ends the run naming the file and the item:
//   nch_sst_4um, nch_sst_11um, nch_coh_4um, nch_coh_11um in 0..100, nch_sst_4um not 1 (the
//   4-micron prediction takes two channels); their first nch_* channel numbers, sst_chan
//   and the six window channels in 1..2378; 0 < min < max for psurf, tsurf and levels 5..100
//   of every profile limit pair of qc, the two microwave columns copied from the AMSU-A
//   coefficients included.
// Group statuses: -1 the group is missing (the file ends first), 1 it cannot be read (a
// malformed value or a name that is not one of its items), 0 read.
#pragma once
#include <cstdint>

#include "l2_blocks.h"

inline constexpr int32_t L2_CONTROL_LID = 2061;

// The level-2 initialisation, called once per processed scan set. mode_initial:
// run_l2_mode AND 0x2 (the initial retrieval's start-up runs only when it is non-zero);
// mode_final: not used (the final retrieval's start-up always runs). first..last: the
// footprint range (1..30) whose tuning corrections are computed. status: 0, or non-zero when
// a step failed (the caller ends the run). tai: the granule start time (TAI93).
// First call: the control groups, the climatology, the transmittance coefficients, the
// channel properties, the solar table, the channel limits, the microwave noise, qc, the
// angle-adjustment and tuning coefficients, the stages' groups, the stages' start-up, the
// clear-scene and VIS coefficients. Every call: the print levels (print_level <= 4: all four
// levels; 5..7 the microwave team's, 8..10 the initial team's, 11..13 the final team's level
// p - 4, p - 7, p - 10, the others 0), the tuning corrections of footprints first..last,
// l2h_ret (copied into l2h_mw and l2h_guess), use_true_psurf false, and the initial
// retrieval's start-up when mode_initial is non-zero.
void vesk_l2_initialize(const int32_t& mode_initial, const int32_t& mode_final, const int32_t& scan_set,
                        const int32_t& print_level, const int32_t& first, const int32_t& last, int32_t& status,
                        const double& tai);

// Opens the version of `lid` (2061) valid at tai on `unit` and reads program_control. On
// success also fills the climatology's control record (io_struct[1]) and marks record 0 as
// a new "L2P1C" file. A missing version or a failed open ends the run.
void nl_start(const int32_t& lid, int32_t& unit, int32_t& status, const double& tai);
// Reads clear_test_input_param from the unit into clear_test_block.
void nl_clear_test(const int32_t& unit, int32_t& status);
// Reads qc_nl from the unit into qc (with the two microwave columns of the AMSU-A
// coefficients, which must be read already).
void nl_qc(const int32_t& unit, int32_t& status);
// Reads the groups of the final and then (when those succeed) the initial retrieval.
void nl_finish(const int32_t& unit, int32_t& status);

// Per infrared channel n = 1..nchan_ir of freqs: c1nu3 and c2nu from the frequency; the
// radiance noise B(250 + NEdT) - B(250) (the fill value for a channel without NEdT);
// rad_min = B(175) - 10 noise; rad_max = B(360) + 10 noise; rad_max_day = rad_max + half the
// sun's solid angle times the solar radiance of the coefficient store.
void set_channel_limits();

// The retrieval header l2h_ret for footprints first..last, copied into l2h_mw and l2h_guess.
void fill_l2h_ret(const int32_t& first, const int32_t& last);

// The start-up services of the retrieval stages as the initialisation calls them: the
// stages' routines by default; a test may put its own in their place.
struct l2_stage_startup_calls {
  void (*nl_zorb_reader)(const int32_t& unit, int32_t& status);
  void (*nl_pliv_control)(const int32_t& unit, control_block& control, int32_t& status);
  void (*ulm_initialize)(int32_t& status);
  void (*pliv_initialize)(const int32_t& first_pass, int32_t& status, const double& tai);
  void (*zorb_initialize)(const int32_t& first_pass, int32_t& status, const double& tai);
};
extern l2_stage_startup_calls l2_stage_startup;

// Test support: the next call is a first call again.
void vesk_l2_initialize_reset();
