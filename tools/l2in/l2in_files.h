// The input files of the level-2 start-up as contents and their writers: the control
// namelist file (2061), the clear-scene coefficient files (2054 day, 2055 night), the VIS
// coefficient file (2065), the scan-angle adjustment file (2006) and the radiance tuning file
// (2008).
//
// A content holds every record as it is written (counts included, the order of the groups,
// extra items, the declared sizes and number types of the data sets), so that a test can
// write a file that breaks a rule of its reader. The writers write what they are given and
// fail only when the file cannot be written. The text files are also available as their text,
// so that a test can cut or edit it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace l2in {

// ---------------------------------------------------------------------------------------
// 2061: the control namelist file.

// Group program_control.
struct program_control_group {
  float solzang_limit = 90.0f;
  bool use_true_psurf = false;
  std::vector<std::string> extra;   // further lines written inside the group
};

// Group clear_test_input_param. Lists are written as long as they are (the reader leaves
// the rest of its 100 elements 0).
struct clear_test_group {
  int32_t nch_sst_4um = 0;
  std::vector<int32_t> sst_chan_id_4um;
  std::vector<float> r200k_sst, dtdb200k_sst, sst_coeff_4um;
  std::array<float, 2> sst_test_limit_4um = {};
  int32_t nch_sst_11um = 0;
  std::vector<int32_t> sst_chan_id_11um;
  std::vector<float> sst_coeff_11um_a;
  float sst_coeff_11um_b = 0;
  std::array<float, 2> sst_test_limit_11um = {};
  int32_t nch_coh_4um = 0;
  std::vector<int32_t> coh_chan_id_4um;
  std::vector<float> r200k_coh, dtdb200k_coh;
  std::array<float, 2> coh_test_limit_4um = {};
  int32_t nch_coh_11um = 0;
  std::vector<int32_t> coh_chan_id_11um;
  std::array<float, 2> coh_test_limit_11um = {};
  float wind_speed = 0;
  float land_water_cutoff = 0;
  std::vector<std::string> extra;
};

// Group qc_nl.
struct qc_group {
  float sungd_thresh = 0, tsmw_thresh = 0, tbwarm_thresh = 0;
  std::array<int32_t, 3> sst_chan = {};
  float supersat_ratio = 0, tsurferr_limit = 0, max_satzen = 0, max_lat = 0, min_lat = 0;
  int32_t window_790_chan = 0, window_844_chan = 0, window_917_chan = 0, window_1231_chan = 0,
          window_2513_chan = 0, window_2616_chan = 0;
  float psurf_min = 0, psurf_max = 0, tsurf_min = 0, tsurf_max = 0;
  std::vector<float> tprof_min, tprof_max, h2oprof_min, h2oprof_max, o3prof_min, o3prof_max, coprof_min,
      coprof_max, ch4prof_min, ch4prof_max;   // 100 levels each
  std::vector<std::string> extra;
};

// A group of another reader, written as its lines.
struct namelist_group {
  std::string name;
  std::vector<std::string> lines;
};

// The names of the three driver groups, as `order` lists them.
inline constexpr const char* PROGRAM_CONTROL = "program_control";
inline constexpr const char* CLEAR_TEST = "clear_test_input_param";
inline constexpr const char* QC = "qc_nl";

struct control_file {
  std::vector<std::string> comments = {"! level-2 control namelist file"};   // written first
  std::vector<std::string> order = {PROGRAM_CONTROL, CLEAR_TEST, QC};       // the driver's groups
  program_control_group program_control;
  clear_test_group clear_test;
  qc_group qc;
  std::vector<namelist_group> later;   // the retrieval stages' groups, after the driver's
};

// The twelve groups of the retrieval stages in the order they are read, each empty.
std::vector<namelist_group> stage_groups();

// The groups of a namelist text ("&name", its lines, "/"), so that groups written by another
// writer take the place of groups of `later` with the same names (set_groups).
std::vector<namelist_group> groups_of_text(const std::string& text);
void set_groups(std::vector<namelist_group>& later, const std::vector<namelist_group>& groups);

std::string control_text(const control_file& c);
bool write_control_file(const std::string& path, const control_file& c, std::string* error);

// ---------------------------------------------------------------------------------------
// 2054, 2055: clear-scene coefficients (list-directed records, one per line).

struct cc_channel {
  int32_t chan = 0;
  float wn = 0;
};
struct cc_switch {
  int32_t skip = 0;
  float limit = 0;
};
// A prediction: its channels (with wavenumbers, except the AMSU-A channels of pvesk), the
// total record (psst and psst_ocean have none; nullopt writes the record without a value),
// the intercept and the coefficients as written.
struct cc_prediction {
  std::vector<cc_channel> chans;
  std::optional<int32_t> total = 0;
  float intercept = 0;
  std::vector<float> coef;
};
struct cc_coef_file {
  std::vector<std::string> comments;
  std::optional<int32_t> comment_count;   // written count (default: the number of comments)
  int32_t header_value = 0;
  std::string after_header = "the record after the header value is passed over";
  cc_channel ovesk;
  cc_prediction pvesk;                    // AMSU-A channels (wn not written)
  cc_switch rad_resid;
  cc_channel lw, sw;
  cc_switch swlw, prelim;
  cc_channel osw;
  cc_prediction psw;
  cc_switch psw_test;
  cc_prediction psst;                     // no total record
  cc_switch psst_test;
  cc_channel lw_win;
  cc_switch lw_win_test;
  cc_channel win4;
  cc_switch win4_test;
  cc_channel win8;
  cc_prediction pwin8;
  cc_switch pwin8_test;
  cc_channel win11;
  cc_prediction pwin11;
  cc_switch pwin11_test;
  cc_prediction psst_ocean;               // no total record
  cc_switch psst_ocean_test;
  int32_t trailer_value = 0;
};

std::string cc_coef_text(const cc_coef_file& c);
bool write_cc_coef(const std::string& path, const cc_coef_file& c, std::string* error);

// ---------------------------------------------------------------------------------------
// 2065: VIS coefficients.

// One channel line of the format (I4,4(4X,F10.4)): an index and four reals; a real marked
// implied is written without a decimal point (value x 10^4 as an integer).
struct vis_line {
  int32_t index = 0;
  std::array<float, 4> r = {};
  std::array<bool, 4> implied = {};
};
struct vis_coef_file {
  std::vector<std::string> header;   // 13 lines
  std::vector<vis_line> lines;       // 4
};

std::string vis_coef_text(const vis_coef_file& c);
bool write_vis_coef(const std::string& path, const vis_coef_file& c, std::string* error);

// ---------------------------------------------------------------------------------------
// HDF4 scientific-data files (2006, 2008).

// HDF4 number types the writers take.
inline constexpr int32_t SD_FLOAT32 = 5;
inline constexpr int32_t SD_FLOAT64 = 6;
inline constexpr int32_t SD_INT16 = 22;
inline constexpr int32_t SD_INT32 = 24;

// One data set: name, number type, declared sizes (slowest first, as HDF4 declares them)
// and its values in stored order (converted to the number type when written: `values` for
// the real types, `ints` for the integer ones).
struct sd_data_set {
  std::string name;
  int32_t type = SD_FLOAT32;
  std::vector<int32_t> dims;
  std::vector<float> values;
  std::vector<int32_t> ints;
};

struct sd_file {
  std::vector<std::pair<std::string, std::string>> text_attributes;   // global, in order
  std::vector<sd_data_set> data_sets;                                  // in index order
};

bool write_sd_file(const std::string& path, const sd_file& f, std::string* error);

}  // namespace l2in

#include "l2in_files_impl.h"
