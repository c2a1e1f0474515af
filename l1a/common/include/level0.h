// Level-0 packet reading and scan windows.
//
// For every scan of the granule the driver calls process_level0_Data: it marks everything
// of the scan missing, reads from the level-0 file of each application identifier (APID)
// of the instrument group every packet that belongs to the scan, hands each one to the
// packet checks and unpackers, then runs the scan's mode processing and sets the line's
// nadir time. What the decoding keeps from scan to scan for the run is in l1a_decode_run,
// which the caller owns and hands to every scan.
//
// Each APID has its own level-0 file (logical identifier = the APID) and possibly a
// continuation file (APID + 9000). The reader keeps per-APID state across scans: the open
// file, a packet held over for a later scan, and whether the APID is absent (no file, no
// data-map record) or finished (no more data for this granule). Whether a packet belongs to
// the current scan is decided by within_scan from its time stamp and, for the AMSU-A1
// packet-2 APIDs 262 and 260, from its sequence count against that of packet 1.
//
// Packet layout (big-endian): bytes 0-1 identification (APID in the low 10 bits), bytes 2-3
// segmentation flags (top two bits) and the 14-bit sequence count, bytes 4-5 total length
// - 7, bytes 7-14 the spacecraft time code, bytes 18-19 of APIDs 416/417 the engineering
// data format identifier (EDF). HSB packets may come as a first and a last segment that
// HSB_GetPacket joins.
#pragma once
#include <cstdint>

#include "pgs_l0.h"
#include "pgs_types.h"
#include "status_codes.h"

struct dmap_node;

// Scan-set length and the scans of one scan set.
inline constexpr double L1A_SCANSET_SECONDS = 8.0;
inline constexpr double L1A_SCAN_SECONDS = 8.0 / 3.0;

inline constexpr int LEVEL0_APIDS = 17;
inline constexpr int LEVEL0_PACKET_BUFFER = 8198;          // bytes of a packet
inline constexpr int32_t LEVEL0_CONTINUATION_OFFSET = 9000;  // logical identifier of the second file

// The 17 APIDs the program reads; an APID's position is its slot.
inline constexpr int32_t indexToAPID[LEVEL0_APIDS] = {257, 259, 260, 261, 262, 288, 289, 290, 342,
                                                      404, 405, 406, 407, 414, 415, 416, 417};
// Slot of an APID in indexToAPID; -1 for an APID the program does not read.
constexpr int level0_apid_slot(int32_t apid) {
  for (int k = 0; k < LEVEL0_APIDS; ++k)
    if (indexToAPID[k] == apid) return k;
  return -1;
}
// Whether a status of PGS_IO_L0_GetPacket comes with a packet in the buffer.
inline bool level0_delivers(pgs_status st) {
  return st == 0 || st == PGSIO_W_L0_END_OF_FILE || st == PGSIO_M_L0_LAST_PACKET;
}
// APIDs of an instrument group in reading order (AMSU-A packet 1 before packet 2); the
// count goes to *count. Null for a group outside 0..3 (group 3, VIS alone, has none).
const int32_t* level0_group_apids(int32_t instrument, int32_t* count);

// Run state of the level-0 decoding that outlives a scan; the caller starts it afresh for
// every run (a value-initialised one) and hands it to every scan.
inline constexpr int L1A_FLEX_MESSAGE_FLAGS = 135;
struct l1a_decode_run {
  // Time difference of the last AMSU-A packet pair (-300.0 before the first pair).
  double last_amsu_time_diff = -300.0;
  // Once-per-run flags of the warnings about flexible engineering formats that lack
  // mnemonics (shared by the problem lists of APIDs 416 and 417).
  int16_t flex_message_printed[L1A_FLEX_MESSAGE_FLAGS] = {};
  // Receives every infrared engineering packet (414-417) placed in the scan while its
  // packet state is "process"; null: nobody.
  int32_t (*eng_packet)(const dmap_node* record, const uint8_t* packet) = nullptr;
};

// Per-scan state of the AMSU-A windows: time and 14-bit sequence count of the last AMSU-A1
// packet 1 (APID 261 or 259) placed in this scan (0.0 and -1 at the start of each scan).
extern double A11_timestamp;
extern int32_t A11_seqNumber;

// One scan of the group (indices 0-based; last = 1 for the last scan of the granule).
// Returns 0. An instrument outside 0..3 logs 90935335 and ends the run.
int32_t process_level0_Data(l1a_decode_run& run, int32_t instrument, double scan_start, int32_t scanset_index,
                            int32_t scan_index, dmap_node* map, uint8_t* packet, int32_t last);
// Start-of-scan reset: the packet states of the group at 3 (missing) and the values that a
// packet of the scan must set (AMSU-A footprint and calibration-view times, calibration-view
// angles) at -9999.0.
void set_data_to_missing(int32_t instrument, int32_t scan_index, int32_t scanset_index);
// Reads every packet of one APID that belongs to the scan. Returns 0.
int32_t process_APID(l1a_decode_run& run, int32_t apid, double scan_start, int32_t scanset_index,
                     int32_t scan_index, dmap_node* map, uint8_t* packet, int32_t last, int32_t instrument);
// 0 the packet belongs to this scan, 1 to a later scan (hold it over), -9 skip it. An
// AMSU-A packet-2 pair updates run.last_amsu_time_diff.
int32_t within_scan(l1a_decode_run& run, const dmap_node* record, const uint8_t* packet, double scan_start,
                    int32_t scan_index, int32_t scanset_index);
// Footprint location and scan number of an infrared packet (first byte of the raw field of
// its "FOOTPRTLOC_.." and "SCANNUMBER_.." mnemonics); -2 when a flexible format lacks them.
// An APID other than 404-407 and 414-417 logs 90935494 and ends the run.
void get_fpn_and_scan(const dmap_node* record, int16_t* footprint_location, int16_t* scan_number);
// Reads one HSB packet, joining a first segment with the last segment that follows it.
// Returns the status of the last read. A packet is in the buffer when more is 0 and the
// status is 0, PGSIO_W_L0_END_OF_FILE or PGSIO_M_L0_LAST_PACKET. more = 1: it stopped
// inside a segmented packet (the file ended or a read failed) and the buffer holds no packet.
pgs_status HSB_GetPacket(pgs_l0_handle handle, uint8_t* packet, int32_t* more);
// TAI93 of the packet's time code (bytes 7-14); an undecodable code logs 90935343 and ends
// the run.
double pkt_TAI_time(const uint8_t* packet);
// Fill values for the per-line engineering fields of a packet that did not arrive (414,
// 415, 342, 261, 290); any other APID logs 90935379 and ends the run.
void set_missing_eng_values(int32_t apid);

// Nadir time of a line from its two middle footprint times: their mean when both are valid,
// the valid one when only one is, -9999.0 when neither is.
double level0_nadir_time(double left, double right);

// Closes every level-0 file of the reader and clears its per-APID state (the start of a
// run; also for tests that run several granules in one process).
void level0_reset();

// Status codes: status_codes.h (msg/l1a_level0.msgdef).
