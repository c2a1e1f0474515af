// The two VIS parameter files: the calibration parameters (3009) and the QA limits (3016).
#include <cstdio>
#include <cstring>

#include "file_lookup.h"
#include "status_codes.h"
#include "param_file.h"
#include "vesk_msg.h"
#include "vis_calib.h"

// Loads the calibration constants and the quality limits of the VIS instrument into globals that
// the fit, radiance and statistics code reads later. Both readers follow the same path: open the
// file, get past its header, then take the items one after another, so the order of the calls has
// to match the order of items in the file. The calibration reader closes its file and then checks
// the values against each other before reporting success. A non-zero status from either one stops
// the calibration set-up.
double vis_gain_param[VIS_GAIN_PARAMS];
int32_t vis_look_ahead_offset = 0;
int32_t processing_lag_offset = 0;
int32_t vis_min_counts = 0;
int32_t vis_max_counts = 0;
double vis_min_offset = 0.0, vis_max_offset = 0.0;
double vis_min_gain = 0.0, vis_max_gain = 0.0;
// class_below stops at the first limit above the value, so the classes come out right only if
// these limits ascend.
double limit_ch1[4];
double limit_ch1_stdev[4];
double limit_ndvi_stdev[6];
vis_qa_limits vis_qa;
double sunglint_threshold = 0.0;

namespace {

// Opens version 1 of the file and skips its header. Returns 0 with the open file, or the
// fatal status after logging it (the file closed again when `close_on_header` is set).
pgs_status open_param_file(int32_t lid, const char* module, bool close_on_header, FILE** handle) {
  char name[VESK_FILE_NAME_SIZE];
  *handle = nullptr;
  FILE* f = nullptr;
  if (param_pgs_open(lid, &f) != 0) {
    char what[VESK_FILE_NAME_SIZE + 48];
    std::snprintf(what, sizeof what, "VIS parameter file %s", vesk_file_name(static_cast<uint32_t>(lid), name));
    vesk_msg(L1BVIR_FILE_OPEN, module, what);
    return L1BVIR_FILE_OPEN;
  }
  set_param_io_verbose(0);
  if (file_header_read(f) != 0) {
    if (close_on_header) param_pgs_close(f);
    char what[VESK_FILE_NAME_SIZE + 48];
    std::snprintf(what, sizeof what, "VIS parameter file %s", vesk_file_name(static_cast<uint32_t>(lid), name));
    vesk_msg(L1BVIR_FILE_HEADER, module, what, "cannot read its 7-line header");
    return L1BVIR_FILE_HEADER;
  }
  *handle = f;
  return 0;
}

// The narrowing cast keeps the value, since the largest maximum passed here is 65535.
int32_t get_count(FILE* f, const char* item, unsigned long min, unsigned long max) {
  return static_cast<int32_t>(get_ul(f, item, min, max));
}

// The values of 3009 against each other: the accepted ranges in order, and a gain model whose
// time dependence divides by neither 0 nor a vanishing denominator (T0 above 0, a response
// fraction above 0).
pgs_status check_vis_param() {
  // An empty text means no fault so far; the else-if chain and the loop condition keep only the
  // first fault found.
  char why[160] = {};
  if (vis_min_offset > vis_max_offset)
    std::snprintf(why, sizeof why, "VIS Min Offset %g lies above VIS Max Offset %g", vis_min_offset, vis_max_offset);
  else if (vis_min_gain > vis_max_gain)
    std::snprintf(why, sizeof why, "VIS Min Gain %g lies above VIS Max Gain %g", vis_min_gain, vis_max_gain);
  else if (vis_min_counts > vis_max_counts)
    std::snprintf(why, sizeof why, "VIS Min Counts %d lies above VIS Max Counts %d", vis_min_counts, vis_max_counts);
  for (int32_t c = 0; c < VIS_CHANNELS && !why[0]; ++c) {
    // Written as a negated test so that NaN is refused along with 0.
    if (!(vis_gain_param[VIS_GAIN_T0 + c] > 0.0))
      std::snprintf(why, sizeof why, "vis T0 of channel %d is 0: the gain model divides by it", c + 1);
    else if (!(vis_gain_param[VIS_GAIN_FRAC + c] > 0.0))
      std::snprintf(why, sizeof why, "vis frac_response of channel %d is 0: the gain model's denominator vanishes",
                    c + 1);
  }
  if (!why[0]) return 0;
  char name[VESK_FILE_NAME_SIZE];
  char what[VESK_FILE_NAME_SIZE + 48];
  std::snprintf(what, sizeof what, "VIS parameter file %s", vesk_file_name(LID_VIS_CAL_PARAM, name));
  vesk_msg(L1BVIR_PARAM_INCONSISTENT, "read_vis_param", what, LID_VIS_CAL_PARAM, 1, why);
  return L1BVIR_PARAM_INCONSISTENT;
}

}  // namespace

pgs_status read_vis_param() {
  FILE* f = nullptr;
  const pgs_status st = open_param_file(LID_VIS_CAL_PARAM, "read_vis_param", false, &f);
  if (st != 0) return st;
  // One flat array holds all five groups: gains, response fractions, T0 values, reference time and
  // gain errors, each at its own offset. vis_gain_model and vis_calc_gain_coefs use the same
  // offsets.
  std::memset(vis_gain_param, 0, sizeof vis_gain_param);
  get_double_array(f, vis_gain_param, VIS_ELEMENTS, "vis gains", -100.0, 500.0);
  get_double_array(f, vis_gain_param + VIS_GAIN_FRAC, VIS_CHANNELS, "vis frac_response", 0.0, 1.0);
  get_double_array(f, vis_gain_param + VIS_GAIN_T0, VIS_CHANNELS, "vis T0", 0.0, 1e8);
  vis_gain_param[VIS_GAIN_REF_TAI] = get_double(f, "ref_tai", 0.0, 1e10);
  get_double_array(f, vis_gain_param + VIS_GAIN_ERR, VIS_ELEMENTS, "vis initial gains error", -100.0, 500.0);
  // The maximum of 100 matches the fixed weight array in vis_calc_offset_coefs; a larger one would
  // let the weights run past its end.
  vis_look_ahead_offset = get_count(f, "VIS offset look-ahead", 0, 100);
  processing_lag_offset = vis_look_ahead_offset;
  vis_min_counts = get_count(f, "VIS Min Counts", 0, 10000);
  vis_max_counts = get_count(f, "VIS Max Counts", 0, 65535);
  vis_min_offset = get_double(f, "VIS Min Offset", 0.0, 1e7);
  vis_max_offset = get_double(f, "VIS Max Offset", 0.0, 1e7);
  vis_min_gain = get_double(f, "VIS Min Gain", 0.0, 1e7);
  vis_max_gain = get_double(f, "VIS Max Gain", 0.0, 1e7);
  num_samples_ave = get_count(f, "Num Samples Ave", 0, 100);
  num_samples_linear = get_count(f, "Num Samples Linear", 0, 100);
  get_double_array(f, limit_ch1, 4, "limit_ch1", 0.0, 2000.0);
  get_double_array(f, limit_ch1_stdev, 4, "limit_ch1_stdev", 0.0, 2000.0);
  get_double_array(f, limit_ndvi_stdev, 6, "limit_ndvi_stdev", 0.0, 500.0);
  // Closed before the check, so an inconsistent file is not left open.
  param_pgs_close(f);
  return check_vis_param();
}

pgs_status vis_read_qa_param() {
  FILE* f = nullptr;
  const pgs_status st = open_param_file(LID_VIS_QA_PARAM, "vis_read_qa_param", true, &f);
  if (st != 0) return st;
  // Fills n consecutive doubles from the first element, so a two-row table is read in one call,
  // all of row 0 before row 1. The accepted range is 0 to 500 for each table.
  auto rows = [f](double* first, uint32_t n, const char* item) { get_double_array(f, first, n, item, 0.0, 500.0); };
  vis_qa = vis_qa_limits{};
  // Rows 0 and 1 become the two range limits that vis_init_statistics hands to leng_init, while
  // the four-row tables supply the limits for color_init.
  rows(&vis_qa.input_scene_counts_limit[0][0], 2 * VIS_ELEMENTS, "input_scene_counts_limit[2][NUM_PLANES_VIS*NUM_VIS_Y]");
  rows(&vis_qa.limit_scene_counts_limit[0][0], 4 * VIS_ELEMENTS,
       "limit_scene_counts_limit[4][NUM_PLANES_VIS * NUM_VIS_Y]");
  rows(&vis_qa.input_bb_counts_limit[0][0], 2 * VIS_ELEMENTS, "input_bb_counts_limit[2][NUM_PLANES_VIS*NUM_VIS_Y]");
  rows(&vis_qa.input_phot_counts_limit[0][0], 2 * VIS_ELEMENTS,
       "input_phot_counts_limit[2][NUM_PLANES_VIS*NUM_VIS_Y]");
  rows(&vis_qa.limit_bb_counts_limit[0][0], 4 * VIS_ELEMENTS, "limit_bb_counts_limit[2][NUM_PLANES_VIS*NUM_VIS_Y]");
  rows(&vis_qa.limit_phot_counts_limit[0][0], 4 * VIS_ELEMENTS,
       "limit_phot_counts_limit[2][NUM_PLANES_VIS*NUM_VIS_Y]");
  rows(&vis_qa.limit_offsets_limit[0][0], 4 * VIS_ELEMENTS, "limit_offsets_limit[2][NUM_PLANES_VIS*NUM_VIS_Y]");
  rows(vis_qa.input_vis_det_temp_limit, 2, "input_vis_det_temp_limit[2]");
  rows(vis_qa.limit_vis_det_temp_limit, 4, "limit_vis_det_temp_limit[4]");
  // footprint_to_radiance_vis counts a usable footprint as glint when its sun_glint_distance is
  // from 0 up to, but not including, this value.
  sunglint_threshold = get_double(f, "sunglint_threshold", 0.0, 5000.0);
  param_pgs_close(f);
  return 0;
}
