// Test support of the retrieval chain's tests on loaded scan sets: the scan set and the stage
// records emptied, and the chain run in run mode 0 over footprints first..last of scan set 2.
#pragma once
#include <cstring>

#include "l2_blocks.h"
#include "l2_driver_spine.h"
#include "retrieval_chain.h"
#include "sts_control.h"

namespace chain_test {

inline void empty_scan_set() {
  std::memset(scan_set_data, 0, sizeof scan_set_data);
  for (level2_data* a : l2d_stage_arrays) {
    std::memset(a, 0, sizeof(level2_data) * L2_FOOTPRINTS);
    fill_l2d(a, L2_FOOTPRINTS);
  }
}

// The run state of scan set 2 of a 45-scan-set granule with infrared data, footprints
// first..last to process.
inline void set_run(int32_t first, int32_t last) {
  l2_run = l2_run_state{};
  l2_run.first_footprint = first;
  l2_run.last_footprint = last;
  l2_run.process_scan = l2_run.scan_set = current_ss = scan_set = 2;
  l2_run.process_size = 45;
  l2_run.present[L2_VESK] = 1;
  granule_header.vesk.head.NumProcessData = 1350;
}

inline void run_mode0(int32_t first, int32_t last) {
  set_run(first, last);
  l2_run.run_l2_mode = 0;
  retrieval_chain(l2_run);
}

}  // namespace chain_test
