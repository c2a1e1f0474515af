// VIS pixels of the infrared scene and calibration-view packets: the 288 counts that follow
// the infrared counts, in the packet's order cross-track sample, along-track sample from the
// last detector down to the first, channel.
#include "decom.h"
#include "dmap.h"
#include "ir_unpack_counts.h"
#include "l1a_records.h"

void ir_unpack_vis_counts(dmap_node* record, int32_t first,
                          uint16_t counts[VIS_CHANNELS][VIS_DETECTORS][VIS_SAMPLES]) {
  ir_unpack_vis_order([&](int32_t k) { return ir_unpack_count(record, first + k); }, counts);
}
