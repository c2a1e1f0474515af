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
  check_saturation(record, index);
  const uint8_t* raw = record->entries[index].raw;
  return static_cast<uint16_t>((raw[0] << 8) | raw[1]);
}

// The 288 VIS counts starting at entry `first` (the caller has checked that all exist):
// cross-track sample x = 0..7, along-track sample 8 down to 0, channel 0..3, each into
// counts[channel][along-track][x].
void ir_unpack_vis_counts(dmap_node* record, int32_t first,
                          uint16_t counts[VIS_CHANNELS][VIS_DETECTORS][VIS_SAMPLES]);
