// Unpackers of the infrared scene footprint packet (APID 404) and the calibration-view
// packets (405 space views, 406 blackbody, 407 spectral or photometric source), and the
// installation of all eight infrared unpackers in the packet dispatch.
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decom.h"
#include "dmap.h"
#include "ir_unpack.h"
#include "ir_unpack_counts.h"
#include "l1a_records.h"
#include "level0.h"
#include "mnemonics.h"
#include "pge.h"
#include "vesk_msg.h"

namespace {

constexpr int32_t FIRST_COUNT_SLOT = 2;   // "PV1S_118" in the science index records
constexpr int32_t PACKET_COUNTS = VESK_PACKET_IR_COUNTS + VESK_PACKET_VIS_COUNTS;
static_assert(VESK_PACKET_VIS_COUNTS % 4 == 0, "VIS counts come in groups of four");

// Once-per-run latches of the short-record warning, by APID 404..407.
bool g_short_reported[4] = {};

// Position of the first count, or -1 (after a warning, once per APID and run) when the
// record cannot hold all 2,666 counts from there.
int32_t first_count(const dmap_node* record, const int32_t* index_slots, const char* module) {
  const int32_t first = index_slots[FIRST_COUNT_SLOT];
  if (first >= 0 && static_cast<int64_t>(first) + PACKET_COUNTS <= static_cast<int64_t>(record->num_entries))
    return first;
  const int32_t k = record->apid - 404;
  if (k >= 0 && k < 4 && !g_short_reported[k]) {
    g_short_reported[k] = true;
    if (print_Level1A >= 1)
      vesk_msg(IRU_RECORD_SHORT, module, record->apid, record->sub_id, first,
               static_cast<int32_t>(record->num_entries), PACKET_COUNTS);
  }
  return -1;
}

// The big-endian 16-bit word at p.
inline uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// n big-endian 16-bit words from `words` into out[0..n), or into out[n-1] down to out[0]
// when reversed: on a little-endian machine eight at a time in a 128-bit register (the
// bytes of each word swapped by shifts, the words reversed by shuffles), then four at a time,
// swapping the bytes of each word in a 64-bit number, or, reversed, all eight bytes (which
// also reverses the words).
void unpack_words(const uint8_t* words, uint16_t* out, int32_t n, bool reversed) {
  int32_t k = 0;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    for (; k + 8 <= n; k += 8) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 2 * k));
      v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      if (reversed) {
        v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (n - 8 - k)), v);
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
      }
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t low = 0x00FF00FF00FF00FFull;
    for (; k + 4 <= n; k += 4) {
      uint64_t v;
      std::memcpy(&v, words + 2 * k, sizeof v);
      if (reversed) {
        v = __builtin_bswap64(v);
        std::memcpy(out + (n - 4 - k), &v, sizeof v);
      } else {
        v = ((v >> 8) & low) | ((v & low) << 8);
        std::memcpy(out + k, &v, sizeof v);
      }
    }
  }
  for (; k < n; ++k) out[reversed ? n - 1 - k : k] = word_at(words + 2 * k);
}

// The 288 VIS counts as 12-bit fields of two bytes packed from bit `bit` on, each as
// ir_unpack_count_direct gives it (all ones when saturated), into their pixels in the VIS
// order (ir_unpack_vis_order): the four channels of a pixel come from one 64-bit load. The
// caller has checked that 8 bytes can be read from the byte of each group of four.
static_assert(VIS_CHANNELS == 4, "one 64-bit load per VIS pixel");
void unpack_packed12_vis(const uint8_t* packet, int32_t bit, uint16_t (&counts)[VIS_CHANNELS][VIS_DETECTORS][VIS_SAMPLES]) {
  for (int x = 0; x < VIS_SAMPLES; ++x)
    for (int a = VIS_DETECTORS - 1; a >= 0; --a, bit += 48) {
      uint64_t acc;
      std::memcpy(&acc, packet + bit / 8, sizeof acc);
      if constexpr (std::endian::native == std::endian::little) acc = __builtin_bswap64(acc);
      acc <<= bit & 7;
      for (int c = 0; c < VIS_CHANNELS; ++c) {
        const auto v = static_cast<uint16_t>((acc >> (52 - 12 * c)) & 0xFFF);
        counts[c][a][x] = v == 0xFFF ? uint16_t{0xFFFF} : v;
      }
    }
}

void fill_counts(uint16_t* counts, int n) {
  for (int i = 0; i < n; ++i) counts[i] = L1A_FILL_COUNT;
}

// The 2,378 infrared counts from entry `first`, in channel order.
void ir_counts(dmap_node* record, int32_t first, uint16_t* counts) {
  for (int32_t j = 0; j < VESK_PACKET_IR_COUNTS; ++j) counts[freq_order[j]] = ir_unpack_count(record, first + j);
}

// The index record of a scene or calibration-view APID; null for the others.
const int32_t* count_slots(int32_t apid) {
  switch (apid) {
    case 404: return VESK_FOOT_mn;
    case 405: return VESK_SPACE_mn;
    case 406: return VESK_RADIO_mn;
    case 407: return VESK_SPECTRAL_mn;
    default: return nullptr;
  }
}

// The infrared and VIS counts of the packet from its first count slot; when the record
// cannot hold them, fill values and the erroneous state. Returns 0, or -1 when filled.
int32_t unpack_counts(dmap_node* record, const int32_t* index_slots, const char* module, const uint8_t* packet,
                      uint16_t* ir_counts_out, uint16_t (&vis_counts)[VIS_CHANNELS][VIS_DETECTORS][VIS_SAMPLES],
                      int32_t* ir_state, int32_t* vis_state) {
  const int32_t first = first_count(record, index_slots, module);
  if (first < 0) {
    // The counts are not in the record: fill values, and the item cannot be processed.
    fill_counts(ir_counts_out, VESK_CHANNELS);
    fill_counts(&vis_counts[0][0][0], VIS_CHANNELS * VIS_DETECTORS * VIS_SAMPLES);
    *ir_state = *vis_state = STATE_ERRONEOUS;
    return -1;
  }
  if (record->direct && record->direct_first == static_cast<uint32_t>(first) &&
      record->direct_count == static_cast<uint32_t>(PACKET_COUNTS)) {
    // The counts were left in the packet (ir_unpack_prepare): read from there.
    const dmap_direct_field* f = record->direct;
    if (record->direct_words >= static_cast<uint32_t>(VESK_PACKET_IR_COUNTS)) {
      // 16-bit words one after the other (a field that fills its bytes needs no widening),
      // a detector module at a time.
      const uint8_t* w = packet + f[0].start_bit / 8;
      for (const freq_run& r : freq_runs)
        unpack_words(w + 2 * r.position, ir_counts_out + r.first_channel, r.channels, r.reversed);
    } else {
      for (int32_t j = 0; j < VESK_PACKET_IR_COUNTS; ++j)
        ir_counts_out[freq_order[j]] = ir_unpack_count_direct(f[j], packet);
    }
    const dmap_direct_field* v = f + VESK_PACKET_IR_COUNTS;
    if (record->direct_words == static_cast<uint32_t>(VESK_PACKET_IR_COUNTS) &&
        record->direct_packed12 >= static_cast<uint32_t>(VESK_PACKET_VIS_COUNTS) &&
        v[0].start_bit / 8 + (12 * VESK_PACKET_VIS_COUNTS + 7) / 8 + 8 <= DMAP_PACKET_BUFFER) {
      // 12-bit counts one after the other: a pixel's four from each 64-bit load.
      unpack_packed12_vis(packet, v[0].start_bit, vis_counts);
      return 0;
    }
    ir_unpack_vis_order([&](int32_t k) { return ir_unpack_count_direct(v[k], packet); }, vis_counts);
    return 0;
  }
  if (record->direct) {
    // Counts elsewhere than the range left in the packet: decommutate them here.
    decommutate_entries(record, packet, static_cast<uint32_t>(first), static_cast<uint32_t>(PACKET_COUNTS));
  }
  ir_counts(record, first, ir_counts_out);
  ir_unpack_vis_counts(record, first + VESK_PACKET_IR_COUNTS, vis_counts);
  return 0;
}

int32_t put_calibration_view(dmap_node* record, const int32_t* index_slots, const char* module, int32_t position, int32_t scan_index,
                             int32_t scanset_index, const uint8_t* packet) {
  if (position < 0 || position >= VESK_CAL_FOOTPRINTS || scan_index < 0 || scan_index >= SCANS_PER_SCANSET ||
      scanset_index < 0 || scanset_index >= CAL_SCANSET_SLOTS)
    return -1;
  vesk_calib_footprint& ir = calib_footprint_data_vesk[position][scan_index][scanset_index];
  vis_calib_footprint& vis = calib_footprint_data_vis[position][scan_index][scanset_index];
  const double t = pkt_TAI_time(packet) + VESK_FOOTPRINT_TIME_OFFSET;
  ir.scan_set_number = vis.scan_set_number = scanset_index + 1;
  ir.scan_number = vis.scan_number = scan_index + 1;
  ir.footprint_index = vis.footprint_index = position;
  ir.cal_footprint_TAI = vis.cal_footprint_TAI = t;
  return unpack_counts(record, index_slots, module, packet, ir.counts, vis.counts, &ir.state, &vis.state);
}

}  // namespace

int32_t put_footprint_vesk(dmap_node* record, int32_t footprint, const uint8_t* packet) {
  if (footprint < 0 || footprint >= VESK_FOOTPRINTS) return -1;
  vesk_l1a_footprint& ir = footprint_data_vesk[footprint];
  vis_l1a_footprint& vis = footprint_data_vis[footprint];
  const double t = pkt_TAI_time(packet) + VESK_FOOTPRINT_TIME_OFFSET;
  ir.geo.footprint_index = vis.geo.footprint_index = footprint;
  ir.geo.Time = vis.geo.Time = t;
  return unpack_counts(record, VESK_FOOT_mn, "put_footprint_vesk", packet, ir.counts, vis.counts, &ir.geo.state,
                       &vis.geo.state);
}

int32_t put_space_fpn_vesk(dmap_node* record, int32_t position, int32_t scan_index, int32_t scanset_index,
                           const uint8_t* packet) {
  return put_calibration_view(record, VESK_SPACE_mn, "put_space_fpn_vesk", position, scan_index, scanset_index, packet);
}

int32_t put_radio_fpn_vesk(dmap_node* record, int32_t position, int32_t scan_index, int32_t scanset_index,
                           const uint8_t* packet) {
  return put_calibration_view(record, VESK_RADIO_mn, "put_radio_fpn_vesk", position, scan_index, scanset_index, packet);
}

int32_t put_spectral_fpn_vesk(dmap_node* record, int32_t position, int32_t scan_index, int32_t scanset_index,
                              const uint8_t* packet) {
  return put_calibration_view(record, VESK_SPECTRAL_mn, "put_spectral_fpn_vesk", position, scan_index, scanset_index, packet);
}

void ir_unpack_prepare(dmap_node* map) {
  if (!map || !map->records) return;
  for (uint32_t r = 0; r < map->num_records; ++r) {
    dmap_node& rec = map->records[r];
    const int32_t* slots = count_slots(rec.apid);
    if (!slots) continue;
    const int32_t first = slots[FIRST_COUNT_SLOT];
    if (first < 0 || static_cast<int64_t>(first) + PACKET_COUNTS > static_cast<int64_t>(rec.num_entries)) continue;
    // The scan number, footprint location and checksum are read from the decommutated entries.
    bool apart = true;
    for (int k = 0; k < 4; ++k)
      if (k != FIRST_COUNT_SLOT && slots[k] >= first && slots[k] < first + PACKET_COUNTS) apart = false;
    if (apart) dmap_set_direct(&rec, static_cast<uint32_t>(first), static_cast<uint32_t>(PACKET_COUNTS));
  }
}
