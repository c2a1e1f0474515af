// Instrument mode processing: after every packet of a scan has been read and unpacked, the
// scan is judged from the instrument's own mode and status words. Every record still in the
// working state 4 (present, not yet judged) becomes 0 (process), 1 (special) or 2
// (erroneous); the records of packets that did not arrive get their fill values; the
// channels of a switched-off receiver or scanner are blanked; the footprints of the line are
// numbered and, for AMSU-A, given their times.
//
// The mode records (packet_state.h) are shared by the level-0 decoding: the unpackers copy
// the raw mode words of the latest packet into them, the packet checks keep the packet
// states in them (3 missing at the start of every scan, 4 on the first good packet, 2 on a
// second packet or a failed check), mode_processing adds its decision flags, and the quality
// summaries read them. The mode words persist from scan to scan.
#pragma once
#include <cstdint>

#include "l1a_records.h"
#include "packet_state.h"
#include "pgs_types.h"
#include "status_codes.h"

// TAI93 times of the 30 AMSU-A footprints of the current scan as the AMSU-A1 and the
// AMSU-A2 science packets give them (-9999.0 until a packet sets them).
extern double AMSU_A1_footprint_time[AMSU_FOOTPRINTS];
extern double AMSU_A2_footprint_time[AMSU_FOOTPRINTS];

// Infrared checkout-mode tables: the infrared and the VIS state of a scan in checkout mode,
// by calibration function (row) and calibration phase (column).
inline constexpr int CHECKOUT_FUNCTIONS = 12;
inline constexpr int CHECKOUT_PHASES = 8;
extern const uint8_t checkout_ir_state[CHECKOUT_FUNCTIONS][CHECKOUT_PHASES];
extern const uint8_t checkout_vis_state[CHECKOUT_FUNCTIONS][CHECKOUT_PHASES];

// Infrared and VIS states of a scan from its mode words: illegal or absent engineering data,
// off and survival (2, 2); standby, ready and decontaminate (2, 1); operate (0, 0); checkout
// from the tables, where a function or phase outside the tables counts as the illegal mode.
void vesk_mode_decision(const vesk_mode_record& m, int32_t* ir_state, int32_t* vis_state);

// Judges the scan (instrument 0 AMSU-A, 1 and 3 infrared with VIS, 2 HSB; indices 0-based).
// Any other instrument logs 90935335 and ends the run. Returns 0.
int32_t mode_processing(int32_t instrument, int32_t scanset_index, int32_t scan_index);

// Status codes: status_codes.h (msg/l1a_level0.msgdef).
