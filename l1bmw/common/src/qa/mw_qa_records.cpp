// Where the QA members of each instrument's level-1B records are.
#include "mw_qa_records.h"

#include "l1bmw_tables.h"

namespace {

// Gathers the addresses of the QA members of the level-1B line and granule headers into one common
// layout, so that the statistics and tracking steps can loop over devices without naming an
// instrument. mwQARecordsOf picks the builder for the instrument of the run. Each builder starts
// from a zeroed structure and fills only what its instrument has, leaving other pointers null. The
// results point into the global headers, so writing through them changes the product records
// directly.
mwQARecords amsu() {
  amsu_xheader& x = xheader_amsu;
  amsu_granhdr& g = granhdr_amsu;
  mwQARecords r{};
  // The values are matched to the mwDevQA fields by position. Many neighbours share a type, such
  // as the primary and secondary flag bytes, so two swapped lines would still compile and send
  // results to the wrong member. The leading 5 is the warm-load sensor count, and loops must stop
  // there because later array entries are null.
  r.dev[0] = {5,
              &x.a11_rf_shelf_temp,
              &x.a11_rf_mux_temp,
              {&x.a11_warm_load_c_temp, &x.a11_warm_load_1_temp, &x.a11_warm_load_2_temp, &x.a11_warm_load_3_temp,
               &x.a11_warm_load_4_temp},
              &x.a11_mux_temp_used,
              &x.qa_receiver_a11,
              &x.qa_a11_primPRT,
              &x.qa_a11_secPRT,
              {&x.qa_a11_wPRT_bad_val, &x.qa_a11_wPRT_lo_lim, &x.qa_a11_wPRT_hi_lim, &x.qa_a11_wPRT_in_scan,
               &x.qa_a11_wPRT_x_scan},
              &g.QA_rec_PRT_a11,
              &g.QA_bb_PRT_a11,
              &g.QA_a11_rf_shelf_temp,
              &g.QA_a11_rf_mux_temp,
              {&g.QA_a11_warm_load_c_temp, &g.QA_a11_warm_load_1_temp, &g.QA_a11_warm_load_2_temp,
               &g.QA_a11_warm_load_3_temp, &g.QA_a11_warm_load_4_temp},
              &g.QA_a11_ref_PRT_select,
              &g.QA_a11_NFAIL_primPRT,
              &g.QA_a11_NFAIL_secPRT,
              g.QA_a11_NFAIL_wPRT,
              &g.num_scanlines_rec_cal_prob_a11};
  // Device 1 is the second A1 receiver, with its own sensors and counters; only the half below is
  // shared with device 0.
  r.dev[1] = {5,
              &x.a12_rf_shelf_temp,
              &x.a12_rf_mux_temp,
              {&x.a12_warm_load_c_temp, &x.a12_warm_load_1_temp, &x.a12_warm_load_2_temp, &x.a12_warm_load_3_temp,
               &x.a12_warm_load_4_temp},
              &x.a12_mux_temp_used,
              &x.qa_receiver_a12,
              &x.qa_a12_primPRT,
              &x.qa_a12_secPRT,
              {&x.qa_a12_wPRT_bad_val, &x.qa_a12_wPRT_lo_lim, &x.qa_a12_wPRT_hi_lim, &x.qa_a12_wPRT_in_scan,
               &x.qa_a12_wPRT_x_scan},
              &g.QA_rec_PRT_a12,
              &g.QA_bb_PRT_a12,
              &g.QA_a12_rf_shelf_temp,
              &g.QA_a12_rf_mux_temp,
              {&g.QA_a12_warm_load_c_temp, &g.QA_a12_warm_load_1_temp, &g.QA_a12_warm_load_2_temp,
               &g.QA_a12_warm_load_3_temp, &g.QA_a12_warm_load_4_temp},
              &g.QA_a12_ref_PRT_select,
              &g.QA_a12_NFAIL_primPRT,
              &g.QA_a12_NFAIL_secPRT,
              g.QA_a12_NFAIL_wPRT,
              &g.num_scanlines_rec_cal_prob_a12};
  // Has seven warm-load sensors where the A1 receivers have five. The moon count in
  // unloadGenTrackQA relies on this device being at index 2.
  r.dev[2] = {7,
              &x.a2_rf_shelf_temp,
              &x.a2_rf_diplexer_temp,
              {&x.a2_warm_load_c_temp, &x.a2_warm_load_1_temp, &x.a2_warm_load_2_temp, &x.a2_warm_load_3_temp,
               &x.a2_warm_load_4_temp, &x.a2_warm_load_5_temp, &x.a2_warm_load_6_temp},
              &x.a2_diplexer_temp_used,
              &x.qa_receiver_a2,
              &x.qa_a2_primPRT,
              &x.qa_a2_secPRT,
              {&x.qa_a2_wPRT_bad_val, &x.qa_a2_wPRT_lo_lim, &x.qa_a2_wPRT_hi_lim, &x.qa_a2_wPRT_in_scan,
               &x.qa_a2_wPRT_x_scan},
              &g.QA_rec_PRT_a2,
              &g.QA_bb_PRT_a2,
              &g.QA_a2_rf_shelf_temp,
              &g.QA_a2_rf_diplexer_temp,
              {&g.QA_a2_warm_load_c_temp, &g.QA_a2_warm_load_1_temp, &g.QA_a2_warm_load_2_temp,
               &g.QA_a2_warm_load_3_temp, &g.QA_a2_warm_load_4_temp, &g.QA_a2_warm_load_5_temp,
               &g.QA_a2_warm_load_6_temp},
              &g.QA_a2_ref_PRT_select,
              &g.QA_a2_NFAIL_primPRT,
              &g.QA_a2_NFAIL_secPRT,
              g.QA_a2_NFAIL_wPRT,
              &g.num_scanlines_rec_cal_prob_a2};
  // Half 0 covers devices 0 and 1 together, half 1 device 2, so there are fewer halves than
  // devices.
  r.half[0] = {&g.num_scanlines_not_norm_mode_a1, &g.num_missing_scanlines_a1, &g.num_data_gaps_a1,
               &g.num_instr_mode_changes_a1};
  r.half[1] = {&g.num_scanlines_not_norm_mode_a2, &g.num_missing_scanlines_a2, &g.num_data_gaps_a2,
               &g.num_instr_mode_changes_a2};
  return r;
}

// HSB is one device and one half. The 18/19/20 mixer sensor takes the primary place and the
// channel 17 mixer sensor the backup place.
mwQARecords hsb() {
  hsb_xheader& x = xheader_hsb;
  hsb_granhdr& g = granhdr_hsb;
  mwQARecords r{};
  r.dev[0] = {7,
              &x.mixer_181920_temp,
              &x.mixer_17_temp,
              {&x.cal_temp_1, &x.cal_temp_2, &x.cal_temp_3, &x.cal_temp_4, &x.cal_temp_5, &x.cal_temp_6, &x.cal_temp_7},
              &x.mixer_17_temp_used,
              &x.qa_receiver,
              &x.qa_primPRT,
              &x.qa_secPRT,
              {&x.qa_wPRT_bad_val, &x.qa_wPRT_lo_lim, &x.qa_wPRT_hi_lim, &x.qa_wPRT_in_scan, &x.qa_wPRT_x_scan},
              &g.QA_rec_PRT,
              &g.QA_bb_PRT,
              &g.QA_mixer_181920_temp,
              &g.QA_mixer_17_temp,
              {&g.QA_cal_temp_1, &g.QA_cal_temp_2, &g.QA_cal_temp_3, &g.QA_cal_temp_4, &g.QA_cal_temp_5,
               &g.QA_cal_temp_6, &g.QA_cal_temp_7},
              &g.QA_ref_PRT_select,
              &g.QA_NFAIL_primPRT,
              &g.QA_NFAIL_secPRT,
              g.QA_NFAIL_wPRT,
              &g.num_scanlines_rec_cal_prob};
  r.half[0] = {&g.num_scanlines_not_norm_mode, &g.num_missing_scanlines, &g.num_data_gaps, &g.num_instr_mode_changes};
  // Set for HSB alone; callers test extraSum for null before they touch either pointer.
  r.extraSum = &g.QA_subrefl_temp;
  r.extraTemp = &x.subrefl_temp;
  return r;
}

}  // namespace

// Rebuilds the table on each call and returns it by value, so a change of instrument shows at the
// next call, while a copy taken earlier keeps the old pointers.
mwQARecords mwQARecordsOf() { return mwInst().executeInstrument == mw_amsu.executeInstrument ? amsu() : hsb(); }
