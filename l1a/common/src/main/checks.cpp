// Packet checks: the checksum of a packet and the saturation of a raw count.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decom.h"
#include "dmap.h"
#include "mnemonics.h"
#include "packet_state.h"
#include "pge.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Status codes: status_codes.h (msg/l1a_decom.msgdef, msg/l1a_tables.msgdef).

int32_t packet_length(const uint8_t* packet) { return ((packet[4] << 8) | packet[5]) + 7; }

// Entry index of the checksum of an infrared packet; -1 when the record has none.
int32_t checksum_index(const dmap_node* record) {
  switch (record->apid) {
    case 404: return VESK_FOOT_mn[3];
    case 405: return VESK_SPACE_mn[3];
    case 406: return VESK_RADIO_mn[3];
    case 407: return VESK_SPECTRAL_mn[3];
    case 414: return VESK_FIXED1_mn[93];
    case 415: return VESK_FIXED2_mn[27];
    case 416: return find_index(record, "CHECKSUM_HR1", 0);
    case 417: return find_index(record, "CHECKSUM_HR2", 0);
    default: return -1;
  }
}

}  // namespace

uint32_t packet_byte_sum(const uint8_t* bytes, size_t n) {
  uint64_t sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Sums of absolute differences against zero: each 16-byte load adds its bytes into two
  // 64-bit lanes, which cannot overflow for any packet.
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, b = zero;
  for (; i + 32 <= n; i += 32) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
    a = _mm_add_epi64(a, _mm_sad_epu8(x, zero));
    b = _mm_add_epi64(b, _mm_sad_epu8(y, zero));
  }
  if (i + 16 <= n) {
    a = _mm_add_epi64(a, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), zero));
    i += 16;
  }
  a = _mm_add_epi64(a, b);
  uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), a);
  sum = lanes[0] + lanes[1];
#endif
  for (; i < n; ++i) sum += bytes[i];
  return static_cast<uint32_t>(sum);
}

int32_t checksum(const dmap_node* record, const uint8_t* packet) {
  const int32_t apid = record->apid;
  const int32_t length = packet_length(packet);
  switch (apid) {
    case 257: case 259: case 260: case 261: case 262: case 288: case 289: case 290: case 342: {
      // No checksum: a packet that ends in the 0xDEAD fill pattern is bad.
      if (length > DMAP_PACKET_BUFFER) return 1;
      static constexpr uint8_t dead[4] = {0xDE, 0xAD, 0xDE, 0xAD};
      return std::memcmp(packet + length - 4, dead, 4) == 0 ? 1 : 0;
    }
    case 404: case 405: case 406: case 407: case 414: case 415: case 416: case 417: break;
    default:
      vesk_msg(L1A_UNEXPECTED_APID, "checksum", apid);
      vesk_abnormal_exit();
  }
  const int32_t k = checksum_index(record);
  if (k < 0 || static_cast<uint32_t>(k) >= record->num_entries) {
    if (print_Level1A > 0) vesk_msg(L1A_CHECKSUM_NO_ENTRY, "checksum", apid, record->sub_id);
    return 1;
  }
  const dmap_entry& e = record->entries[k];
  if (e.start_bit / 8 + 2 != length || length > DMAP_PACKET_BUFFER) {
    if (print_Level1A > 0) vesk_msg(L1A_CHECKSUM_NOT_LAST, "checksum", apid, record->sub_id);
    return 1;
  }
  const uint32_t sum = packet_byte_sum(packet, static_cast<size_t>(length - 2));
  const uint32_t stored = (uint32_t{e.raw[0]} << 8) | e.raw[1];
  return (sum & 0xFFFF) == stored ? 0 : 1;
}

void check_saturation(dmap_node* record, int32_t entry_index) {
  if (entry_index < 0 || static_cast<uint32_t>(entry_index) >= record->num_entries) return;
  dmap_entry& e = record->entries[entry_index];
  if (e.byte_length <= 0 || e.byte_length > 4 || e.bit_length < 1 || e.bit_length > 32) return;
  uint64_t v = 0;
  for (int32_t i = 0; i < e.byte_length; ++i) v = (v << 8) | e.raw[i];
  if (v >= (uint64_t{1} << e.bit_length) - 1) std::memset(e.raw, 0xFF, static_cast<size_t>(e.byte_length));
}
