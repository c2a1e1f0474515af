// The infrared calibration parameters: the calibration parameter file, the quality limits,
// the times of calibration views without a valid state, and the start-up sequence of the
// coefficient step.
#include <cstdio>
#include <cstring>

#include "cal_params_io.h"
#include "cal_store.h"
#include "l1b_records.h"
#include "param_file.h"
#include "pge.h"
#include "vesk_spectral.h"
#include "status_codes.h"
#include "vesk_cal_params.h"
#include "vesk_msg.h"

vesk_chan_block_rec vesk_chan_block[VESK_MODULES];
// Maps a 0-based channel to its 0-based module, the index into vesk_chan_block. It is rebuilt from
// the channel ranges each time the parameter file is read.
int32_t block_num[VESK_CHANNELS];
double temp_bias0[VESK_CHANNELS];
int32_t dcr_latency = 0;
int32_t num_moon_channels = 0;
int32_t num_moon_check_channels = 0;
// Channels are held 1-based, one more than in the parameter file, which leaves 0 free to mark
// unused entries.
int32_t moon_channels[VESK_MAX_MOON_CHANNELS];
float Rdiff_swindow_threshold = 0.0f;
float Rdiff_lwindow_threshold = 0.0f;
int32_t filter_c[VESK_FILTER_C];
int32_t N_width = 0;
int32_t N_width_report = 0;
int32_t N_width_moon = 0;
double viewang_ft45_lo_limit = 0.0;
double viewang_ft45_hi_limit = 0.0;
int32_t spaceview_flag = 0;
double sun_glint_threshold_vesk = 0.0;
double nedn[VESK_CHANNELS];
// granule_end compares each channel's NeN with this pair and sets the noise bit when it falls
// outside.
double nednlimit_lo[VESK_CHANNELS];
double nednlimit_hi[VESK_CHANNELS];
vesk_qa_rec vesk_qa;

namespace {

constexpr const char* k_module = "init_calc_coefs_vesk";

// Versions of the three dated files used by this run (for the summary message).
int32_t g_param_version = 0;
int32_t g_qa_version = 0;

// The 17 per-module values of one key.
void read_module_doubles(FILE* fp, const char* item, double min, double max, double vesk_chan_block_rec::*field) {
  // The file lists one quantity for all modules together, while the table keeps all quantities of
  // one module together. The values therefore go through a local array and are spread over the
  // field that the member pointer selects.
  double v[VESK_MODULES];
  get_double_array(fp, v, VESK_MODULES, item, min, max);
  for (int m = 0; m < VESK_MODULES; ++m) vesk_chan_block[m].*field = v[m];
}

void read_module_ints(FILE* fp, const char* item, unsigned long max, int32_t vesk_chan_block_rec::*field) {
  int32_t v[VESK_MODULES];
  vesk_read_ints(fp, v, VESK_MODULES, item, 0, max);
  for (int m = 0; m < VESK_MODULES; ++m) vesk_chan_block[m].*field = v[m];
}

// The calls follow the layout of the file, and the thermometer weights are read several times
// under one name, so the order of the reads is part of the format. Counts are read before the
// lists whose length they set.
void read_cal_param_values(FILE* fp) {
  get_double_array(fp, temp_bias0, VESK_CHANNELS, "VESK thermometer bias", -100.0, 500.0);
  for (int t = 0; t < VESK_BB_THERMOMETERS; ++t) {
    double w[VESK_MODULES];
    get_double_array(fp, w, VESK_MODULES, "VESK thermometer weights", -0.1, 2.0);
    // Each pass reads one thermometer's weights for all modules, so the table is turned round
    // here: the thermometer becomes the index inside the module.
    for (int m = 0; m < VESK_MODULES; ++m) vesk_chan_block[m].therm_weight[t] = w[m];
  }
  read_module_ints(fp, "VESK Do DCR flag", 1, &vesk_chan_block_rec::do_dcr);
  read_module_doubles(fp, "VESK Minimum offset", -1000.0, 1000.0, &vesk_chan_block_rec::min_offset);
  read_module_doubles(fp, "VESK Maximum offset", -1000.0, 5000.0, &vesk_chan_block_rec::max_offset);
  read_module_doubles(fp, "VESK Minimum gain", -1000.0, 1000.0, &vesk_chan_block_rec::min_gain);
  read_module_doubles(fp, "VESK Maximum gain", -1000.0, 1000.0, &vesk_chan_block_rec::max_gain);
  // 0-based channel indices: the last channel is 2377.
  read_module_ints(fp, "VESK first channel", VESK_CHANNELS - 1, &vesk_chan_block_rec::first_channel);
  read_module_ints(fp, "VESK last channel", VESK_CHANNELS - 1, &vesk_chan_block_rec::last_channel);
  // Both ends of a range were limited to valid channels on reading, so the loop stays inside
  // block_num even before check_module_table has run. A backward range simply does nothing, and
  // where ranges overlap the later module wins.
  std::memset(block_num, 0, sizeof block_num);
  for (int m = 0; m < VESK_MODULES; ++m)
    for (int32_t c = vesk_chan_block[m].first_channel; c <= vesk_chan_block[m].last_channel; ++c) block_num[c] = m;

  dcr_latency = static_cast<int32_t>(get_ul(fp, "dcr_latency", 1, 100));

  vesk_granhdr& g = granhdr_vesk;
  g.NumRefChannels = static_cast<int32_t>(get_ul(fp, "NumRefChannels", 1, VESK_MAX_REF_CHANNELS));
  int32_t ref[VESK_MAX_REF_CHANNELS];
  vesk_read_ints(fp, ref, g.NumRefChannels, "NumRefChannels", 0, VESK_CHANNELS - 1);
  // The file counts channels from 0, the header from 1: 0 becomes 1 and 2377 becomes 2378. Unused
  // places get -1, which is no channel in either scheme.
  for (int i = 0; i < VESK_MAX_REF_CHANNELS; ++i) g.RefChannels[i] = i < g.NumRefChannels ? ref[i] + 1 : -1;

  num_moon_channels = static_cast<int32_t>(get_ul(fp, "NumMoonChannels", 1, VESK_MAX_MOON_CHANNELS));
  num_moon_check_channels = static_cast<int32_t>(get_ul(fp, "NumMoonCheckChannels", 1, VESK_MAX_MOON_CHANNELS));
  int32_t moon[VESK_MAX_MOON_CHANNELS];
  vesk_read_ints(fp, moon, num_moon_channels, "MoonChannels", 0, VESK_CHANNELS - 1);
  for (int i = 0; i < VESK_MAX_MOON_CHANNELS; ++i) moon_channels[i] = i < num_moon_channels ? moon[i] + 1 : 0;

  // Unlike the lists above, these four channels are already 1-based in the file, hence the range 1
  // to VESK_CHANNELS and no added 1. The largest, 2378, fits in 16 bits.
  g.Rdiff_swindow_M1a_chan = static_cast<int16_t>(get_ul(fp, "Rdiff_swindow_M1a_chan", 1, VESK_CHANNELS));
  g.Rdiff_swindow_M2a_chan = static_cast<int16_t>(get_ul(fp, "Rdiff_swindow_M2a_chan", 1, VESK_CHANNELS));
  g.Rdiff_lwindow_M8_chan = static_cast<int16_t>(get_ul(fp, "Rdiff_lwindow_M8_chan", 1, VESK_CHANNELS));
  g.Rdiff_lwindow_M9_chan = static_cast<int16_t>(get_ul(fp, "Rdiff_lwindow_M9_chan", 1, VESK_CHANNELS));
  Rdiff_swindow_threshold = static_cast<float>(get_double(fp, "Rdiff_swindow_threshold", 0.0, 2000.0));
  Rdiff_lwindow_threshold = static_cast<float>(get_double(fp, "Rdiff_lwindow_threshold", 0.0, 2000.0));

  vesk_read_ints(fp, filter_c, VESK_FILTER_C, "filter_c", 0, 1);
  int32_t widths[3];
  // The three widths share one key and are told apart by position alone: general, report, moon.
  vesk_read_ints(fp, widths, 3, "N_width", 0, 100);
  N_width = widths[0];
  N_width_report = widths[1];
  N_width_moon = widths[2];
  double limits[2];
  get_double_array(fp, limits, 2, "viewang_ft45_limit", -100.0, 100.0);
  viewang_ft45_lo_limit = limits[0];
  viewang_ft45_hi_limit = limits[1];
  spaceview_flag = static_cast<int32_t>(get_ul(fp, "spaceview_flag", 0, 2));
  sun_glint_threshold_vesk = get_double(fp, "sun_glint_threshold", 0.0, 100000.0);
  get_double_array(fp, nedn, VESK_CHANNELS, "nedn", 0.0, 100000.0);
  get_double_array(fp, nednlimit_lo, VESK_CHANNELS, "nednlimit_lo", 0.0, 100000.0);
  get_double_array(fp, nednlimit_hi, VESK_CHANNELS, "nednlimit_hi", 0.0, 100000.0);
}

// The per-module values against each other: each module's offset and gain limits in order
// and its channel range not backwards (a module whose minimum lies above its maximum rejects
// every offset or gain; a range backwards leaves its channels without a module).
void check_module_table() {
  // An empty string means no fault found so far, and it also stops the loop. The message thus
  // names the first inconsistent module, counted from 1, and its first failing pair. Equal limits
  // pass, as does a module of a single channel.
  char why[160] = {};
  for (int m = 0; m < VESK_MODULES && !why[0]; ++m) {
    const vesk_chan_block_rec& b = vesk_chan_block[m];
    if (b.min_offset > b.max_offset)
      std::snprintf(why, sizeof why, "module %d: VESK Minimum offset %g lies above VESK Maximum offset %g", m + 1,
                    b.min_offset, b.max_offset);
    else if (b.min_gain > b.max_gain)
      std::snprintf(why, sizeof why, "module %d: VESK Minimum gain %g lies above VESK Maximum gain %g", m + 1,
                    b.min_gain, b.max_gain);
    else if (b.first_channel > b.last_channel)
      std::snprintf(why, sizeof why, "module %d: VESK first channel %d lies after VESK last channel %d", m + 1,
                    b.first_channel, b.last_channel);
  }
  if (!why[0]) return;
  vesk_msg(L1BVIR_PARAM_INCONSISTENT, k_module, "Infrared calibration parameter file", LID_VESK_CAL_PARAM,
           g_param_version, why);
  vesk_fatal_exit();
}

// Footprint slot (in units of 8/357 s) of each calibration position 1..6.
constexpr int k_position_slot[VESK_CAL_FOOTPRINTS] = {0, 1, 117, 118, 7, 12};
// Two time steps place a view: one for whole scan lines and one for the slots within a line. From
// position 1 to position 3 is 117 slots, about 2.62 s at 8/357 s each.
constexpr double k_line_seconds = PGE_SCANSET_SECONDS / SCANS_PER_SCANSET;
constexpr double k_slot_seconds = PGE_SCANSET_SECONDS / 357.0;

// This one test picks the reference view and also decides which views get a computed time, so a
// measured time in a usable state is never overwritten.
bool usable_state(int32_t state) { return state == STATE_PROCESS || state == STATE_SPECIAL; }

}  // namespace

// Returns -1 and changes nothing when the current granule has no usable space view to count from.
// Otherwise it returns 0, even if no view needed a time.
int32_t fill_cal_view_times() {
  // 1. The first space view in state 0 or 1 of the current granule.
  const vesk_calib_footprint* ref = nullptr;
  // Set, scan and position are 1-based throughout, with 1 subtracted at each array access. The
  // !ref condition in all three loops ends the search at the first hit, which leaves these
  // variables describing that view.
  int32_t k_ref = 0, s_ref = 0, p_ref = 0;
  for (int32_t k = first_scanset_to_calibrate; k <= last_scanset_to_calibrate && !ref; ++k)
    for (int32_t s = 1; s <= SCANS_PER_SCANSET && !ref; ++s)
      for (int32_t p = 1; p <= VESK_SPACE_VIEWS && !ref; ++p)
        if (usable_state(calib_footprint_data_vesk[p - 1][s - 1][k - 1].state)) {
          ref = &calib_footprint_data_vesk[p - 1][s - 1][k - 1];
          k_ref = k;
          s_ref = s;
          p_ref = p;
        }
  if (!ref) return -1;

  // 2., 3. Every view of the three granules without a valid state: the time its slot has
  // from the reference view.
  const double t_ref = ref->cal_footprint_TAI;
  const int32_t line_ref = cal_line_index(k_ref, s_ref);
  int32_t filled = 0;
  for (int32_t k = first_valid_scanset; k <= last_valid_scanset; ++k)
    for (int32_t s = 1; s <= SCANS_PER_SCANSET; ++s)
      for (int32_t p = 1; p <= VESK_CAL_FOOTPRINTS; ++p) {
        vesk_calib_footprint& v = calib_footprint_data_vesk[p - 1][s - 1][k - 1];
        if (usable_state(v.state)) continue;
        // Both differences are signed, so views before the reference get earlier times. With the
        // reference at position 2, slot 1, position 3 on the next line lies one line plus 116
        // slots later, and position 1 on the line before lies one line plus one slot earlier. The
        // state is left alone, so the view still counts as unusable.
        v.cal_footprint_TAI = t_ref + k_line_seconds * (cal_line_index(k, s) - line_ref) +
                              k_slot_seconds * (k_position_slot[p - 1] - k_position_slot[p_ref - 1]);
        ++filled;
      }
  if (print_Level1B >= 1) vesk_msg(L1BVIR_VESK_VIEW_TIMES_FILLED, k_module, filled, k_ref, s_ref, p_ref, t_ref);
  return 0;
}

// Runs the start-up steps in order of need: the parameter file is read and closed, then the module
// table is checked before anything relies on it. An inconsistent table or a granule without a
// reference view ends the run.
void init_calc_coefs_vesk() {
  g_param_version = vesk_valid_version(LID_VESK_CAL_PARAM, "(couldn't get a good config file LID 3005)", k_module);
  FILE* fp = vesk_open_param(LID_VESK_CAL_PARAM, g_param_version, k_module);
  read_cal_param_values(fp);
  param_pgs_close(fp);
  check_module_table();

  if (fill_cal_view_times() != 0) {
    vesk_msg(L1BVIR_NO_REF_VIEW, k_module, "space", first_scanset_to_calibrate, last_scanset_to_calibrate,
             "the times of calibration views cannot be filled");
    vesk_fatal_exit();
  }

  read_corr_param();
  vesk_read_qa_param();
  // A nonzero result from init_spectral does not end the run here; it is recorded as 0 in
  // spectral_init_ok.
  spectral_init_ok = init_spectral() == 0 ? 1 : 0;
  if (print_Level1B >= 1)
    vesk_msg(L1BVIR_VESK_PARAMS_READ, k_module, g_param_version, vesk_chan_prop_version, g_qa_version,
             granhdr_vesk.NumRefChannels, num_moon_channels);
}

// Fills vesk_qa, from which infraca_init_statistics sets up its accumulators, so it has to run
// first. As in the calibration file, several tables share a name, and the order of the reads tells
// them apart.
void vesk_read_qa_param() {
  static const char* const module = "vesk_read_qa_param";
  g_qa_version = vesk_valid_version(LID_VESK_QA_LIMITS, "(couldn't get a good QA file LID 3015)", module);
  FILE* fp = vesk_open_param(LID_VESK_QA_LIMITS, g_qa_version, module);
  // Both rows of a limit table are read in one call, 2 * 2378 = 4756 values: row 0 for all
  // channels, then row 1. This relies on the two-dimensional arrays being contiguous.
  constexpr uint32_t rows = 2 * VESK_CHANNELS;
  vesk_qa_rec& q = vesk_qa;
  get_double_array(fp, &q.scene_counts[0][0], rows, "input_scene_counts_limit[2][NUM_CHANNELS_VESK]", 0.0, 60000.0);
  for (int v = 0; v < VESK_SPACE_VIEWS; ++v)
    get_double_array(fp, &q.space_counts[v][0][0], rows, "input_space_counts_limit[2][NUM_CHANNELS_VESK]", 0.0,
                     60000.0);
  for (int v = 0; v < VESK_SPACE_VIEWS; ++v)
    get_double_array(fp, &q.space_signals[v][0][0], rows, "input_space_signals_limit[2][NUM_CHANNELS_VESK]",
                     -60000.0, 60000.0);
  get_double_array(fp, &q.bb_counts[0][0], rows, "input_bb_counts_limit[2][NUM_CHANNELS_VESK]", 0.0, 60000.0);
  // The blackbody-signal limits follow under the same name.
  get_double_array(fp, &q.bb_signals[0][0], rows, "input_bb_counts_limit[2][NUM_CHANNELS_VESK]", -60000.0, 60000.0);
  get_double_array(fp, &q.spec_counts[0][0], rows, "input_spec_counts_limit[2][NUM_CHANNELS_VESK]", 0.0, 60000.0);
  // Entry i names the limits stored in q.temps[i]; infraca_init_statistics pairs the same index
  // with an accumulator, so both lists must keep one order.
  static const char* const temp_items[VESK_QA_TEMPS] = {
      "input_bb_temp_limit[2]",          "input_bb_temp1_limit[2]",         "input_bb_temp2_limit[2]",
      "input_bb_temp3_limit[2]",         "input_bb_temp4_limit[2]",         "input_input_temp_limit[2]",
      "input_ir_det_temp_limit[2]",      "input_grating_temp1_limit[2]",    "input_grating_temp2_limit[2]",
      "input_entr_filt_temp_limit[2]",   "input_opt_bench_temp2_limit[2]",  "input_opt_bench_temp3_limit[2]",
      "input_scan_mirror_temp_limit[2]", "input_chopper_phase_err_limit[2]"};
  for (int i = 0; i < VESK_QA_TEMPS; ++i) {
    // The chopper phase error shares the table but is not a temperature: it can be negative, so
    // its limits are accepted from -10 to 10 instead of 0 to 500.
    const bool chopper = i == VESK_QA_CHOPPER_PHASE_ERR;
    get_double_array(fp, q.temps[i], 2, temp_items[i], chopper ? -10.0 : 0.0, chopper ? 10.0 : 500.0);
  }
  param_pgs_close(fp);
}
