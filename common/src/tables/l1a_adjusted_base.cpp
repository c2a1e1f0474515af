// Address rule of the level-1A and level-1B programs: the calibration-view arrays hold the
// views of up to three granules (135 scan-set slots), so a field whose record array is one of
// them starts at the current line's records, found from the scan position in scan_params
// (scan set + scan-set offset, scan). Every other address is used as it stands.
#include <cstdint>
#include <cstdlib>

#include "l1a_records.h"
#include "swath_io.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Status codes: status_codes.h (msg/l1a.msgdef).

// Slot s (1-based scan set with offset) and scan g (1-based); a position outside the arrays
// would address memory beyond them, so it ends the run.
void check_slot(int32_t s, int32_t g, int32_t max_scan) {
  if (s < 1 || s > CAL_SCANSET_SLOTS || g < 1 || g > max_scan) {
    vesk_msg(L1A_CAL_SLOT_RANGE, "adjusted_base", scan_params.scanset, scan_params.scanset_offset,
             scan_params.scan, CAL_SCANSET_SLOTS, max_scan);
    vesk_fatal_exit();
  }
}

}  // namespace

void* l1a_adjusted_base(void* address) {
  const int32_t s = scan_params.scanset + scan_params.scanset_offset;
  const int32_t g = scan_params.scan;
  if (address == static_cast<void*>(calib_footprint_data_vesk)) {
    check_slot(s, g, SCANS_PER_SCANSET);
    return &calib_footprint_data_vesk[0][g - 1][s - 1];
  }
  if (address == static_cast<void*>(calib_footprint_data_vis)) {
    check_slot(s, g, SCANS_PER_SCANSET);
    return &calib_footprint_data_vis[0][g - 1][s - 1];
  }
  if (address == static_cast<void*>(cal_ftpt_hsb)) {
    check_slot(s, g, SCANS_PER_SCANSET);
    return &cal_ftpt_hsb[s - 1][g - 1][0];
  }
  if (address == static_cast<void*>(cal_ftpt_amsu)) {
    check_slot(s, g, 1);
    return &cal_ftpt_amsu[s - 1][0];
  }
  return address;
}
