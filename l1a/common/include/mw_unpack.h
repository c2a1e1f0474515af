// Packet unpackers of the microwave sounders: five for the AMSU-A1 packets (APIDs 257,
// 259-262), three for the AMSU-A2 packets (288-290) and one for HSB (342). The packet
// dispatch calls the one of the packet's APID after the packet has been decommutated into
// its data-map record; each fills, from the record's entries (found through the mnemonic
// index records resolved at start-up), the footprints of the current line with times, scan
// angles and counts, the calibration views of the line, the per-line engineering and status
// fields of xheader_amsu or xheader_hsb, and the mode bytes of the mode records (mode.h).
//
// The AMSU-A1 and AMSU-A2 packets of one scan set fill disjoint parts of the same records:
// A1 the angles scanang_a11, scanang_a12 and count slots 2-14 (channels 3-15), A2
// scanang_a2 and count slots 0-1 (channels 1-2). AMSU-A footprint times go to
// AMSU_A1_footprint_time and AMSU_A2_footprint_time; the mode processing combines them.
//
// Value kinds: a count is the 16-bit number of the first two raw bytes after the saturation
// check; a value is the engineering conversion stored as a float; an integer is the
// conversion truncated toward zero and stored in the field's width (a conversion that cannot
// be made stores the field's fill value instead: 32 in an 8-bit field, -9999 in a 16-bit
// one); a raw byte is the first raw byte. A mnemonic whose index slot is -1, or an entry
// position beyond its record, stores the fill value of its kind.
#pragma once
#include <cstdint>

struct dmap_node;

// AMSU-A time base of a packet: the whole second nearest the packet time plus the
// instrument's offset (0.08626 s for AMSU-A1, 0.08247 s for AMSU-A2).
inline constexpr double AMSU_A1_TIME_OFFSET = 0.08626;
inline constexpr double AMSU_A2_TIME_OFFSET = 0.08247;
inline constexpr double AMSU_A1_FOOTPRINT_STEP = 0.202516;
inline constexpr double AMSU_A2_FOOTPRINT_STEP = 0.2025;
// Calibration-view times after t0: cold space 1 and 2, warm load 1 and 2.
inline constexpr double AMSU_CAL_VIEW_OFFSET[4] = {6.299, 6.504, 7.121, 7.326};
// HSB time base and view times.
inline constexpr double HSB_FOOTPRINT_STEP = 0.019;
inline constexpr double HSB_CAL_VIEW_OFFSET[8] = {1.813, 1.832, 1.851, 1.870, 2.175, 2.194, 2.213, 2.232};

double amsu_time_base(double packet_tai, double offset);
// T of HSB scan s (0..2 within its scan set) from its packet time t, with d = 8 s / 3:
// trunc(t + 0.491 - 0.1204 - d + 0.5) - 0.491 + d. Consecutive scans lie 8/3 s apart.
double hsb_time_base(double packet_tai, int32_t scan_index);
// Brings an angle into [-180, 180]: above 180 it loses 360, then below -180 it gains 360
// (the AMSU-A2 order); amsu_wrap_low_first tests the low end first (the AMSU-A1 order).
// The fill value -9999 is left as it is.
float amsu_wrap_high_first(float angle);
float amsu_wrap_low_first(float angle);

int32_t put_amsu_a1_no_mode(dmap_node* record);                                                   // 257
int32_t put_amsu_a1_sp_calib1(dmap_node* record, const uint8_t* packet);                          // 259
int32_t put_amsu_a1_sp_calib2(dmap_node* record, int32_t scan_index, int32_t scanset_index);      // 260
int32_t put_amsu_a1_data1(dmap_node* record, int32_t scan_index, int32_t scanset_index,
                          const uint8_t* packet);                                                 // 261
int32_t put_amsu_a1_data2(dmap_node* record, int32_t scan_index, int32_t scanset_index);          // 262
int32_t put_amsu_a2_no_mode(dmap_node* record);                                                   // 288
int32_t put_amsu_a2_sp_calib(dmap_node* record, int32_t scan_index, int32_t scanset_index,
                             const uint8_t* packet);                                              // 289
int32_t put_amsu_a2_data(dmap_node* record, int32_t scan_index, int32_t scanset_index,
                         const uint8_t* packet);                                                  // 290
int32_t put_hsb(dmap_node* record, int32_t scan_index, int32_t scanset_index, const uint8_t* packet);  // 342

