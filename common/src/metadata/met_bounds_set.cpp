// Bounds records set as a whole: a given box, a box copied from an input's metadata, and the
// engineering data formats seen by the level-1A infrared and VIS packet handling.
#include <cstring>

#include "l1a_tables.h"
#include "metadata.h"
#include "pge.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {
// Status codes: status_codes.h (msg/metadata.msgdef).
}  // namespace

// Replaces the four edges but keeps the times and counters of a record that is already
// initialized. Counting the box as a position makes a later update_met_bounds widen it; with the
// count still at 0, the first position would overwrite both longitudes.
void set_met_bounds(met_bounds* bounds, double south, double north, double west, double east) {
  init_met_bounds(bounds);
  bounds->south_lat = static_cast<float>(south);
  bounds->north_lat = static_cast<float>(north);
  bounds->west_lon = static_cast<float>(west);
  bounds->east_lon = static_cast<float>(east);
  bounds->num_positions++;
}

void copy_met_bounds(met_bounds* bounds, int32_t lid, int32_t version) {
  static const char* const module = "copy_met_bounds";
  init_met_bounds(bounds);
  const char* block = nullptr;
  get_hdfattrname(lid, version, &block, 0);
  // Without an attribute block the record is only initialized, and no position is counted.
  if (!block) return;
  // Each edge starts at its global limit and keeps it if its attribute can't be read. If only the
  // north edge is read, as 45.5, the box is -90 to 45.5 and -180 to 180.
  struct {
    const char* name;
    double value;
  } edges[] = {{"SouthBoundingCoordinate", -90.0},
               {"NorthBoundingCoordinate", 90.0},
               {"EastBoundingCoordinate", 180.0},
               {"WestBoundingCoordinate", -180.0}};
  for (auto& e : edges) {
    double v = 0.0;
    PGSt_MET_Out out = pgs_met_out_double(&v);
    const pgs_status s = PGS_MET_GetPCAttr(lid, version, block, e.name, &out);
    if (s == PGS_S_SUCCESS) {
      e.value = v;
    } else if (print_LevelEXEC >= 2) {
      vesk_msg(MET_GETPCATTR_FAILED, module, s, e.name, lid, version);
    }
  }
  // The indexes follow the order of the edges table, where east comes before west.
  bounds->south_lat = static_cast<float>(edges[0].value);
  bounds->north_lat = static_cast<float>(edges[1].value);
  bounds->east_lon = static_cast<float>(edges[2].value);
  bounds->west_lon = static_cast<float>(edges[3].value);
  bounds->num_positions++;
}

void register_EDF(int32_t scan_set, int32_t scan, int32_t packet_kind, int32_t known, int32_t id, const char* name) {
  // Checked before any product is touched, since both numbers index fixed arrays in every bounds
  // record.
  if (scan_set < 0 || scan_set >= MET_BOUNDS_SCANSETS || scan < 0 || scan >= MET_BOUNDS_SCANS) {
    vesk_msg(MET_EDF_INDEX, "register_EDF", scan_set, scan, MET_BOUNDS_SCANSETS - 1, MET_BOUNDS_SCANS - 1);
    return;
  }
  // Every listed level-1A product gets the same entry, whichever packet it came from.
  swath_descriptor* const products[] = {&sw1avesk, &sw1aveskcal, &sw1aveskqa, &sw1avis, &sw1aviscal};
  for (swath_descriptor* d : products) {
    met_bounds* b = &d->bounds;
    init_met_bounds(b);
    if (packet_kind == 1) {
      b->edf_packet1[scan_set][scan] = id;
      // An id with known equal to 0 is also kept as unprocessed. A later known id for the same
      // scan replaces the packet entry but does not clear this one.
      if (known == 0) b->unprocessed_edf1[scan_set][scan] = id;
    } else {
      b->edf_packet2[scan_set][scan] = id;
      if (known == 0) b->unprocessed_edf2[scan_set][scan] = id;
    }
    if (name) {
      char* dst = b->edf_mode_name[scan_set][scan];
      // Cuts the name to leave room for the terminator; a null name keeps the earlier text.
      const size_t n = strnlen(name, MET_BOUNDS_MODE_NAME - 1);
      std::memcpy(dst, name, n);
      dst[n] = '\0';
    }
  }
}
