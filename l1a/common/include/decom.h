// Decommutation and packet dispatch of the level-1A decoding: the named bit fields of a
// level-0 packet are copied into the raw fields of its data-map record, the infrared
// footprint location becomes a footprint number, and the packet goes to the unpacker of its
// APID, which fills the level-1A line buffers from the record's entries.
//
// The unpacker of every level-1A APID is fixed in one constant table (l1a_unpackers); a
// packet of an APID without an unpacker ends the run, since its data would otherwise be lost
// without a trace.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "dmap.h"
#include "level0.h"

// Count positions of an infrared packet (2378 channels in 15 detector modules), and the
// order table: freq_order[j] is the 0-based channel number
// of the j-th count in packet order. Built by load_freq_tbl (once, at the first map2mem).
inline constexpr int FREQ_ORDER_SIZE = 2378;
inline constexpr int FREQ_MODULES = 15;
extern int32_t freq_order[FREQ_ORDER_SIZE];

// Detector modules in packet order: channel count and array number (negative: the module's
// channels run backwards in the packet).
struct detector_module {
  int32_t channels;
  int32_t array_number;
};
extern const detector_module detector_modules[FREQ_MODULES];

// The order table by module: the counts at packet positions [position, position + channels)
// go to channels first_channel up, or down from first_channel + channels - 1 when reversed.
// Built with freq_order.
struct freq_run {
  int32_t position;
  int32_t first_channel;
  int32_t channels;
  bool reversed;
};
extern freq_run freq_runs[FREQ_MODULES];

// Copies `count` bits (at least 1) from src, starting at bit src_bit, to dst at bit dst_bit;
// bits are numbered from the most significant bit of byte 0. Bits of dst outside the
// destination range keep their values.
void assign_bits(int32_t count, const uint8_t* src, int32_t src_bit, uint8_t* dst, int32_t dst_bit);
// Copies every entry's field of the packet into the entry's raw bytes (right-aligned in the
// first byte_length bytes, big-endian, the rest zero), except the entries the record's
// unpacker reads from the packet itself (dmap_node::direct). Returns 0.
int32_t decommutate(dmap_node* record, const uint8_t* packet);
// The same for entries [first, first + count) of the record only (those beyond its entries
// are left out), whether or not the unpacker reads them from the packet.
void decommutate_entries(dmap_node* record, const uint8_t* packet, uint32_t first, uint32_t count);
// The n (1..32) bits of a packet from bit `bit`, right-aligned; the bits lie inside the
// packet buffer (DMAP_PACKET_BUFFER bytes).
inline uint32_t decom_field_bits(const uint8_t* packet, int32_t bit, int n) {
  const int32_t first = bit >> 3;
  uint64_t acc = 0;
  if (first + 8 <= DMAP_PACKET_BUFFER) {
    std::memcpy(&acc, packet + first, sizeof acc);
    if constexpr (std::endian::native == std::endian::little) acc = __builtin_bswap64(acc);
  } else {
    // Near the end of the buffer: only the bytes that are there, zeros after them.
    for (int32_t b = first; b < first + 8; ++b) acc = (acc << 8) | (b < DMAP_PACKET_BUFFER ? packet[b] : 0u);
  }
  return static_cast<uint32_t>((acc << (bit & 7)) >> (64 - n));
}
// Footprint number of an infrared packet from its footprint location: 404 location - 22
// (locations 22..111); 405 locations 0, 1, 117, 118 give 0..3; 406 gives 4, 407 gives 5;
// the AMSU-A, HSB and engineering APIDs give 0. A 404 or 405 location outside those values is
// logged as a warning and gives -1: the caller drops the packet. Any other APID ends the run.
int32_t get_fpn(const dmap_node* record, int32_t location);
// An unpacker: record of the packet, the packet, the footprint or view number (0 for the
// APIDs without one), the scan index 0..2 and the scan-set index of the current scan.
using l1a_unpacker = void (*)(dmap_node* record, const uint8_t* packet, int32_t footprint, int32_t scan_index,
                              int32_t scanset_index);
// The unpackers of the 17 level-1A APIDs by level-0 slot (level0_apid_slot).
using l1a_unpacker_table = std::array<l1a_unpacker, LEVEL0_APIDS>;
extern const l1a_unpacker_table l1a_unpackers;

// Routes the packet to the unpacker of its record's APID in `table` (building freq_order at
// the first call); the infrared engineering packets first set EDC_EU_value from their board
// mnemonic. Returns 0. An APID that is not a level-1A APID, an APID without an unpacker in the
// table, or a footprint, scan or scan-set index outside the line buffers ends the run (callers
// drop the packets whose get_fpn is -1 before they get here).
int32_t map2mem(const l1a_unpacker_table& table, dmap_node* record, const uint8_t* packet, int32_t footprint,
                int32_t scan_index, int32_t scanset_index);
// The same with the program's table.
inline int32_t map2mem(dmap_node* record, const uint8_t* packet, int32_t footprint, int32_t scan_index,
                       int32_t scanset_index) {
  return map2mem(l1a_unpackers, record, packet, footprint, scan_index, scanset_index);
}
// Sets every raw byte of the entry to 0xFF when its field holds all ones (a saturated count
// then reads as all ones in its full width).
void check_saturation(dmap_node* record, int32_t entry_index);
// Builds freq_order from the detector-module table.
void load_freq_tbl();
// Test support: forgets that freq_order was built.
void map2mem_reset();
