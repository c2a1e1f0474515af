// Run-wide control blocks and per-scan-set state words of the level-2 program that the driver,
// its start-up and the retrieval stages share. The driver's start-up fills `control`, `qc` and
// `clear_test_block` from the namelist groups `program_control`, `qc_nl` and
// `clear_test_input_param` of the level-2 namelist file (2061); after start-up they are only
// read. Member order is the order of the groups' items (the blocks are stored whole in
// diagnostic records, so the order is fixed).
#pragma once
#include <cstdint>

#include "level2_records.h"

// Block `control`: print levels and the day/night limit.
struct control_block {
  // Print levels: [0] general, then the three retrieval teams' levels (microwave-only,
  // initial, final).
  int32_t print_level[4];
  float solzang_limit;     // solar zenith angle (degrees) below which a footprint counts as day
  int32_t use_true_psurf;  // logical: accepted from the file, always false after start-up
};
static_assert(sizeof(control_block) == 24);

// Block `qc`: quality-control limits (group `qc_nl`) and the profile limits of the range checks.
struct qc_block {
  float sungd_thresh;
  float tsmw_thresh;
  float tbwarm_thresh;
  int32_t sst_chan[3];
  float supersat_ratio;
  float tsurferr_limit;
  float max_satzen;
  float max_lat;
  float min_lat;
  // Infrared window channels (channel numbers 1-2378) at 790, 844, 917, 1231, 2513, 2616 cm-1.
  int32_t window_790_chan;
  int32_t window_844_chan;
  int32_t window_917_chan;
  int32_t window_1231_chan;
  int32_t window_2513_chan;
  int32_t window_2616_chan;
  float psurf_min, psurf_max;
  float tsurf_min, tsurf_max;
  float tprof_min[L2_LEVELS], tprof_max[L2_LEVELS];
  // Copied at start-up from the AMSU-A microwave coefficient block (its sixth and seventh
  // columns): the limits of the microwave-only temperature and moisture profiles.
  float mw_col6[L2_LEVELS], mw_col7[L2_LEVELS];
  float h2oprof_min[L2_LEVELS], h2oprof_max[L2_LEVELS];
  float o3prof_min[L2_LEVELS], o3prof_max[L2_LEVELS];
  float coprof_min[L2_LEVELS], coprof_max[L2_LEVELS];
  float ch4prof_min[L2_LEVELS], ch4prof_max[L2_LEVELS];
};
static_assert(sizeof(qc_block) == 21 * 4 + 12 * L2_LEVELS * 4);

// Block `clear_test_block`: the sea-surface clear tests (group `clear_test_input_param`).
// Channel numbers are infrared channel numbers 1-2378; only the first nch_* entries of a
// list are used. Element 1 of each two-element limit is the limit; element 2 is not used.
inline constexpr int CLEAR_TEST_LIST = 100;
struct clear_test_params {
  int32_t nch_sst_4um;
  int32_t sst_chan_id_4um[CLEAR_TEST_LIST];
  float sst_coeff_4um[CLEAR_TEST_LIST];
  float r200k_sst[CLEAR_TEST_LIST];
  float dtdb200k_sst[CLEAR_TEST_LIST];
  float sst_test_limit_4um[2];
  int32_t nch_sst_11um;
  int32_t sst_chan_id_11um[CLEAR_TEST_LIST];
  float sst_coeff_11um_a[CLEAR_TEST_LIST];
  float sst_coeff_11um_b;
  float sst_test_limit_11um[2];
  int32_t nch_coh_4um;
  int32_t coh_chan_id_4um[CLEAR_TEST_LIST];
  float r200k_coh[CLEAR_TEST_LIST];
  float dtdb200k_coh[CLEAR_TEST_LIST];
  float coh_test_limit_4um[2];
  int32_t nch_coh_11um;
  int32_t coh_chan_id_11um[CLEAR_TEST_LIST];
  float coh_test_limit_11um[2];
  float land_water_cutoff;   // a footprint is water when its land fraction is below this
  float wind_speed;          // m/s, for the sea-surface emissivity
};
static_assert(sizeof(clear_test_params) == 4 * (4 + 10 * CLEAR_TEST_LIST + 8 + 3));

extern control_block control;
extern qc_block qc;
extern clear_test_params clear_test_block;

// 1 when QA-support records are written (run-mode bit of the driver).
extern int32_t qa_support_output;
// The current scan set (1-based), for messages and QA-support labels.
extern int32_t scan_set;

// Return codes of the stage loops, one per footprint of the scan set: `retcodes` of the
// microwave-only stage, `ret_initial` of the initial cloud clearing and regression,
// `ret_final` of the final cloud clearing and final retrieval.
extern int32_t retcodes[L2_FOOTPRINTS];
extern int32_t ret_initial[L2_FOOTPRINTS];
extern int32_t ret_final[L2_FOOTPRINTS];
