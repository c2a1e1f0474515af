// Shared pieces of the infrared and VIS unpackers: a count read from a decommutated entry,
// and the VIS pixels of a scene or calibration-view packet.
#pragma once
#include <cstdint>

#include "decom.h"
#include "dmap.h"
#include "l1a_records.h"

// The count of entry `index` of the record (the caller has checked that it exists): the
// saturation check, then the first two raw bytes, most significant first.
inline uint16_t ir_unpack_count(dmap_node* record, int32_t index) {
  const dmap_entry& e = record->entries[index];
  // A field that fills its bytes already reads as all ones when saturated.
  if (e.bit_length != 8 * e.byte_length) check_saturation(record, index);
  const uint8_t* raw = e.raw;
  return static_cast<uint16_t>((raw[0] << 8) | raw[1]);
}

// The same count read straight from the packet (a field of dmap_node::direct): the raw
// bytes the decommutation would give, all ones in their full width when the field is
// saturated and narrower than its bytes, then the first two.
inline uint16_t ir_unpack_count_direct(const dmap_direct_field& f, const uint8_t* packet) {
  const uint32_t v = decom_field_bits(packet, f.start_bit, f.bits);
  const int align = 32 - 8 * f.bytes;
  const bool saturated = 8 * f.bytes != f.bits && v == (uint32_t{1} << f.bits) - 1;
  return static_cast<uint16_t>(((saturated ? ~uint32_t{0} : v) << align) >> 16);
}

// The VIS order: count k (0..287) of the packet's VIS counts into its pixel.
template <class Count>
void ir_unpack_vis_order(Count count, uint16_t counts[VIS_CHANNELS][VIS_DETECTORS][VIS_SAMPLES]) {
  int32_t k = 0;
  for (int x = 0; x < VIS_SAMPLES; ++x)
    for (int a = VIS_DETECTORS - 1; a >= 0; --a)
      for (int c = 0; c < VIS_CHANNELS; ++c) counts[c][a][x] = count(k++);
}

// The 288 VIS counts starting at entry `first` (the caller has checked that all exist):
// cross-track sample x = 0..7, along-track sample 8 down to 0, channel 0..3, each into
// counts[channel][along-track][x].
void ir_unpack_vis_counts(dmap_node* record, int32_t first,
                          uint16_t counts[VIS_CHANNELS][VIS_DETECTORS][VIS_SAMPLES]);
