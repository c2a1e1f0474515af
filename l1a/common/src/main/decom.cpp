// Decommutation of level-0 packets into their data-map records, footprint numbers of the
// infrared packets, and the dispatch of each packet to the unpacker of its APID.
#include "decom.h"

#include <cstring>

#include "dmap.h"
#include "eu_convert.h"
#include "level0.h"
#include "mnemonics.h"
#include "pge.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Status codes: status_codes.h (msg/l1a_decom.msgdef).

bool g_freq_loaded = false;

// Up to 32 bits of src from bit `bit`, right-aligned. Reads only the bytes that hold them.
inline uint32_t read_bits(const uint8_t* src, int32_t bit, int n) {
  const int32_t first = bit >> 3, last = (bit + n - 1) >> 3;
  uint64_t acc = 0;
  for (int32_t b = first; b <= last; ++b) acc = (acc << 8) | src[b];
  const int shift = (last - first + 1) * 8 - (bit & 7) - n;
  return static_cast<uint32_t>((acc >> shift) & ((uint64_t{1} << n) - 1));
}

// Writes the low n (up to 32) bits of v into dst from bit `bit`, keeping the other bits.
inline void write_bits(uint8_t* dst, int32_t bit, int n, uint32_t v) {
  const int32_t first = bit >> 3, last = (bit + n - 1) >> 3;
  uint64_t acc = 0;
  for (int32_t b = first; b <= last; ++b) acc = (acc << 8) | dst[b];
  const int shift = (last - first + 1) * 8 - (bit & 7) - n;
  const uint64_t mask = ((uint64_t{1} << n) - 1) << shift;
  acc = (acc & ~mask) | ((uint64_t{v} << shift) & mask);
  for (int32_t b = last; b >= first; --b) {
    dst[b] = static_cast<uint8_t>(acc);
    acc >>= 8;
  }
}

[[noreturn]] void outside_line(int32_t apid, int32_t footprint, int32_t scan, int32_t scanset) {
  vesk_msg(L1A_PACKET_OUTSIDE_LINE, "map2mem", apid, footprint, scan, scanset);
  vesk_abnormal_exit();
}

// Board side of an infrared engineering packet from its board entry (-1 when the format
// has none).
int32_t board_value(const dmap_node* record, int32_t index, double rounding) {
  if (index < 0 || static_cast<uint32_t>(index) >= record->num_entries) return -1;
  int32_t status = 0;
  return static_cast<int32_t>(DNtoEU(&record->entries[index], &status) + rounding);
}

}  // namespace

void assign_bits(int32_t count, const uint8_t* src, int32_t src_bit, uint8_t* dst, int32_t dst_bit) {
  if (count < 1 || !src || !dst || src_bit < 0 || dst_bit < 0) return;
  if ((count & 7) == 0 && (src_bit & 7) == 0 && (dst_bit & 7) == 0) {
    std::memmove(dst + (dst_bit >> 3), src + (src_bit >> 3), static_cast<size_t>(count >> 3));
    return;
  }
  while (count > 0) {
    const int n = count < 32 ? count : 32;
    write_bits(dst, dst_bit, n, read_bits(src, src_bit, n));
    src_bit += n;
    dst_bit += n;
    count -= n;
  }
}

void decommutate_entries(dmap_node* record, const uint8_t* packet, uint32_t first, uint32_t count) {
  const uint32_t n = record->num_entries;
  const uint32_t end = first >= n ? first : (count > n - first ? n : first + count);
  for (uint32_t i = first; i < end; ++i) {
    dmap_entry& e = record->entries[i];
    // The data-map loader keeps every field inside the packet buffer and within 32 bits.
    const int32_t bits = e.bit_length, bytes = e.byte_length;
    if (bits < 1 || bits > DMAP_MAX_BITS || e.start_bit < 0 || e.start_bit > DMAP_PACKET_BUFFER * 8 - bits) {
      std::memset(e.raw, 0, sizeof e.raw);
      continue;
    }
    if (bytes >= 1 && bytes <= 4 && 8 * bytes >= bits) {
      // The usual field: its value big-endian in the first byte_length bytes, zeros after.
      uint32_t v = decom_field_bits(packet, e.start_bit, bits) << (32 - 8 * bytes);
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
      std::memcpy(e.raw, &v, sizeof v);
      continue;
    }
    std::memset(e.raw, 0, sizeof e.raw);
    assign_bits(bits, packet, e.start_bit, e.raw, 8 * bytes - bits);
  }
}

int32_t decommutate(dmap_node* record, const uint8_t* packet) {
  const uint32_t n = record->num_entries;
  if (!record->direct || record->direct_count == 0) {
    decommutate_entries(record, packet, 0, n);
    return 0;
  }
  // The entries before and after the ones the unpacker reads from the packet.
  const uint32_t first = record->direct_first;
  const uint32_t after = first + record->direct_count;
  decommutate_entries(record, packet, 0, first);
  if (after < n) decommutate_entries(record, packet, after, n - after);
  return 0;
}

int32_t get_fpn(const dmap_node* record, int32_t location) {
  const int32_t apid = record->apid;
  switch (apid) {
    case 404:
      if (location >= 22 && location <= 111) return location - 22;
      break;
    case 405:
      switch (location) {
        case 0: return 0;
        case 1: return 1;
        case 117: return 2;
        case 118: return 3;
        default: break;
      }
      break;
    case 406: return 4;
    case 407: return 5;
    case 257: case 259: case 260: case 261: case 262: case 288: case 289: case 290: case 342:
    case 414: case 415: case 416: case 417:
      return 0;
    default:
      vesk_msg(L1A_APID_NOT_LEVEL0, "get_fpn", apid);
      vesk_abnormal_exit();
  }
  vesk_msg(L1A_FPN_BAD_LOCATION, "get_fpn", location, apid);
  return -1;
}

int32_t map2mem(const l1a_unpacker_table& table, dmap_node* record, const uint8_t* packet, int32_t footprint,
                int32_t scan_index, int32_t scanset_index) {
  if (!g_freq_loaded) {
    load_freq_tbl();
    g_freq_loaded = true;
  }
  const int32_t apid = record->apid;
  const int slot = level0_apid_slot(apid);
  if (slot < 0) {
    vesk_msg(L1A_MAP2MEM_APID, "map2mem", apid);
    vesk_abnormal_exit();
  }
  const int32_t max_footprint = apid == 404 ? 89 : (apid >= 405 && apid <= 407 ? 5 : 0);
  if (footprint < 0 || footprint > max_footprint || scan_index < 0 || scan_index > 2 || scanset_index < 0 ||
      scanset_index >= 135)
    outside_line(apid, footprint, scan_index, scanset_index);

  if (apid >= 414 && apid <= 417) {
    int32_t value = -1;
    switch (apid) {
      case 414: value = board_value(record, VESK_FIXED1_mn[2], 0.001); break;
      case 415: value = board_value(record, VESK_FIXED2_mn[2], 0.001); break;
      // The flexible formats find the board entry by name in the packet's own record.
      case 416: value = board_value(record, find_index(record, "EDCBOARD_HR1", 0), 0.001); break;
      case 417: value = board_value(record, find_index(record, "EDCBOARD_HR2", 0), 0.001); break;
      default: break;
    }
    EDC_EU_value = value;
    if (value != 1 && value != 2 && print_Level1A > 0) {
      const char* what = value == 0 ? "BOTH SIDES OFF" : "INVALID";
      vesk_msg(apid % 2 == 0 ? L1A_EDC_BOARD_ENG1 : L1A_EDC_BOARD_ENG2, "map2mem", what, apid, record->sub_id,
               scan_index, scanset_index);
    }
  }

  const l1a_unpacker fn = table[static_cast<size_t>(slot)];
  if (!fn) {
    vesk_msg(L1A_MAP2MEM_NO_UNPACKER, "map2mem", apid);
    vesk_abnormal_exit();
  }
  fn(record, packet, footprint, scan_index, scanset_index);
  return 0;
}

void map2mem_reset() { g_freq_loaded = false; }
