// HSB packets: stand-alone, or a first segment followed by a last segment with the next
// sequence count, joined into one packet in the caller's buffer.
#include <cstring>

#include "level0.h"
#include "pge.h"
#include "pgs_l0.h"
#include "vesk_msg.h"

namespace {

constexpr const char* k_module = "HSB_GetPacket";
// Bytes of a last segment before the data it contributes.
constexpr int32_t SEGMENT_DATA_START = 15;
constexpr int32_t SEQUENCE_MODULUS = 16384;

const char* flag_text(int f) {
  static const char* const texts[4] = {"00", "01", "10", "11"};
  return texts[f & 3];
}

// The second segment of a join; kept out of the stack frame.
uint8_t g_segment[LEVEL0_PACKET_BUFFER];

}  // namespace

pgs_status HSB_GetPacket(pgs_l0_handle handle, uint8_t* packet, int32_t* more) {
  *more = 0;
  for (;;) {
    // 1. A packet into the buffer.
    pgs_status st = PGS_IO_L0_GetPacket(handle, LEVEL0_PACKET_BUFFER, packet);
    if (!level0_delivers(st)) return st;   // nothing read: end of the file or a read failure
    const int f = pgs_l0_seq_flags(packet);
    if (f == PGS_IO_L0_SEQ_STANDALONE) return st;

    // 2. A continuation or last segment without its first: dropped.
    if (f != PGS_IO_L0_SEQ_FIRST) {
      vesk_msg(L0_HSB_NOT_FIRST, k_module, "01", flag_text(f));
      if (st == 0) continue;
      *more = 1;   // that was the file's last packet
      return st;
    }

    // 3. A first segment: the next packet must be its last segment.
    for (;;) {
      if (st != 0) {
        // The first segment is the file's last packet: its last segment cannot follow.
        *more = 1;
        return st;
      }
      const pgs_status st2 = PGS_IO_L0_GetPacket(handle, LEVEL0_PACKET_BUFFER, g_segment);
      if (!level0_delivers(st2)) {
        *more = 1;
        return st2;
      }
      const int g = pgs_l0_seq_flags(g_segment);
      if (g != PGS_IO_L0_SEQ_LAST && print_Level1A >= 1) vesk_msg(L0_HSB_NOT_LAST, k_module, "10", flag_text(g));
      const int32_t k = pgs_l0_length(g_segment);
      if (g == PGS_IO_L0_SEQ_FIRST) {
        // A new first segment replaces the one without its end.
        std::memcpy(packet, g_segment, static_cast<size_t>(k));
        st = st2;
        continue;
      }
      if (g == PGS_IO_L0_SEQ_STANDALONE) {
        std::memcpy(packet, g_segment, static_cast<size_t>(k));
        return st2;
      }
      const int32_t count = pgs_l0_seq_count(packet);
      const int32_t next = pgs_l0_seq_count(g_segment);
      if (g == PGS_IO_L0_SEQ_LAST && next == (count + 1) % SEQUENCE_MODULUS) {
        // The length field of a delivered packet is the number of bytes delivered; the
        // joined packet must still fit the buffer.
        const int32_t n = pgs_l0_length(packet);
        const int32_t add = k - SEGMENT_DATA_START;
        if (n >= PGS_IO_L0_MIN_PACKET && n <= LEVEL0_PACKET_BUFFER && k >= SEGMENT_DATA_START &&
            k <= LEVEL0_PACKET_BUFFER && n + add <= LEVEL0_PACKET_BUFFER) {
          std::memcpy(packet + n, g_segment + SEGMENT_DATA_START, static_cast<size_t>(add));
          return st2;
        }
        vesk_msg(L0_HSB_JOIN_TOO_LONG, k_module, count, next, n + add, LEVEL0_PACKET_BUFFER);
      } else {
        // A continuation segment, or a gap in the sequence: both segments are dropped.
        vesk_msg(L0_HSB_DROPPED, k_module, count, next);
      }
      if (st2 != 0) {
        *more = 1;
        return st2;
      }
      break;   // start again at step 1
    }
  }
}
