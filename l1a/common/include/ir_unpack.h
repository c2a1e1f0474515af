// Packet unpackers of the infrared spectrometer and VIS: the scene footprint packet (APID
// 404), the three calibration-view packets (405 space, 406 blackbody, 407 spectral or
// photometric source), the fixed-format engineering packets (414, 415) and the flexible
// engineering formats (416, 417). The packet dispatch (map2mem) calls the one of the
// packet's APID after the packet has been decommutated into its data-map record; each one
// reads the record's entries and fills the current line: footprint and calibration-view
// records with times and counts, scan angles, the per-line engineering fields of
// xheader_vesk and xheader_vis, and the mode bytes of VESK_mode_flags.
//
// Value kinds:
//   count    check_saturation first, then the unsigned 16-bit number of the entry's first
//            two raw bytes (most significant first); read from the packet itself, with the
//            same result, once ir_unpack_prepare has run;
//   value    the engineering conversion (DNtoEU) stored as a float: -9999 when it cannot be
//            made, the raw count + 0.001 for a mnemonic without a curve;
//   integer  the conversion truncated toward zero, stored in the field's width (low 8 or 16
//            bits); a conversion that cannot be made stores the field's fill value (65534 in
//            a 16-bit field, 32 in an 8-bit status field, 0 in a DC-restore flag) instead of
//            the low bits of -9999;
//   raw byte the entry's first raw byte.
// A mnemonic that the data map lacks stores the fill value of its field (as above; -9999 in
// a float field, 32 in a mode byte).
//
// Counts: the 2,378 infrared counts of a packet go to their channels through freq_order (the
// j-th count in packet order to counts[freq_order[j]]); the 288 VIS counts that follow come
// cross-track sample x = 0..7, along-track sample 8 down to 0, channel 0..3, and go to
// counts[channel][along-track][x].
#pragma once
#include <cstdint>

#include "pgs_types.h"
#include "status_codes.h"

struct dmap_node;

// Time of a footprint or calibration view: the packet time plus this offset (seconds).
inline constexpr double VESK_FOOTPRINT_TIME_OFFSET = 0.011205;
// Entries of a scene or calibration-view packet from its first count ("PV1S_118").
inline constexpr int VESK_PACKET_IR_COUNTS = 2378;
inline constexpr int VESK_PACKET_VIS_COUNTS = 288;
// Calibration scan angles: position p reads the entry d[p] places after "FPSCANANG_001".
inline constexpr int32_t VESK_CAL_ANGLE_OFFSET[6] = {0, 1, 117, 118, 8, 15};
// A chopper side is on when its power voltage lies in this closed range (volts).
inline constexpr double VESK_CHOPPER_ON_LOW = 4.2;
inline constexpr double VESK_CHOPPER_ON_HIGH = 4.7;
// Fill of a DC-restore flag whose mnemonic is absent.
inline constexpr int8_t VESK_FILL_DCR = 0;

// Status codes: status_codes.h (msg/l1a_irdec.msgdef).

// Scene footprint f (0..89): infrared and VIS footprint f of the line.
int32_t put_footprint_vesk(dmap_node* record, int32_t footprint, const uint8_t* packet);
// Calibration view at position p (0..5) of scan s (0..2) of scan set k (from 0): the
// infrared and VIS calibration records [p][s][k]. The three differ only in their index
// record (VESK_SPACE_mn, VESK_RADIO_mn, VESK_SPECTRAL_mn).
int32_t put_space_fpn_vesk(dmap_node* record, int32_t position, int32_t scan_index, int32_t scanset_index,
                           const uint8_t* packet);
int32_t put_radio_fpn_vesk(dmap_node* record, int32_t position, int32_t scan_index, int32_t scanset_index,
                           const uint8_t* packet);
int32_t put_spectral_fpn_vesk(dmap_node* record, int32_t position, int32_t scan_index, int32_t scanset_index,
                              const uint8_t* packet);
// Engineering packet 1 (fixed format through VESK_FIXED1_mn): scene and calibration scan
// angles, the mode bytes, the chopper side's phase error and blackbody temperatures, the
// infrared and VIS engineering fields.
int32_t put_fixed_hr_eng1_vesk(dmap_node* record, int32_t scan_index, int32_t scanset_index);
// Engineering packet 2 (fixed format through VESK_FIXED2_mn): format, board indicator and
// the 23 status flags.
int32_t put_fixed_hr_eng2_vesk(dmap_node* record);
// The flexible formats: every mnemonic found by name in the packet's own record; an absent
// name leaves the fill value of its field.
int32_t put_flex_hr_eng1_vesk(dmap_node* record, int32_t scan_index, int32_t scanset_index);
int32_t put_flex_hr_eng2_vesk(dmap_node* record);

// After the index records are set (init_mnemonics): lets the scene and calibration-view
// unpackers read their 2,666 counts straight from the packet (dmap_set_direct), so that the
// decommutation of those records leaves the counts out. A record whose counts do not fit
// that form (a field wider than its bytes, a count range that overlaps the scan number,
// footprint location or checksum) keeps the decommutated counts. Records of other APIDs are
// left alone.
void ir_unpack_prepare(dmap_node* map);

// The chopper decision of engineering packet 1: side 1 (A) or 2 (B) when exactly one side's
// power voltage is in range, else 0.
int32_t vesk_chopper_side(double power_a, double power_b);
