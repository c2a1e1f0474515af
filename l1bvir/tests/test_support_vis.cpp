// Test support of the VIS calibration (test_support_vis.h).
#include "test_support_vis.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "cal_store.h"
#include "l1a_records.h"
#include "vis_calib.h"

// Supplies inputs for the VIS calibration: two parameter texts and a filled store of calibration
// footprints. The parameter text can leave out named items, so a test can see how a reader deals
// with a gap. The store is filled with counts whose mean at the VIS_BB_POSITION view equals
// vis_dark_level, and with times from vis_view_time, so a test can work out the expected results
// from the same functions. Elements run from 0 to 35 and are stored as four groups of nine.
vis_param_values::vis_param_values() {
  for (int e = 0; e < 36; ++e) {
    g0[e] = 0.05 + 0.001 * e;
    gain_err[e] = 0.0005 + 0.00001 * e;
  }
}

namespace {

void put(std::ostringstream& o, const std::vector<std::string>& leave_out, const std::string& item,
         const double* v, int n) {
  // A left-out item loses its comment line as well as its values, so no trace of it remains in the
  // text.
  if (std::find(leave_out.begin(), leave_out.end(), item) != leave_out.end()) return;
  o << "# " << item << "\n";
  for (int i = 0; i < n; ++i) o << v[i] << (i + 1 < n ? " " : "\n");
}

}  // namespace

std::string vis_param_text(const vis_param_values& v, const std::vector<std::string>& leave_out) {
  std::ostringstream o;
  o.precision(17);
  for (int i = 1; i <= 7; ++i) o << "header line " << i << " of the VIS calibration parameters\n";
  // The address of x is used only during the call, so passing the by-value parameter is enough.
  auto one = [&](const std::string& item, double x) { put(o, leave_out, item, &x, 1); };
  put(o, leave_out, "vis gains", v.g0, 36);
  put(o, leave_out, "vis frac_response", v.frac, 4);
  put(o, leave_out, "vis T0", v.t0, 4);
  one("ref_tai", v.ref_tai);
  put(o, leave_out, "vis initial gains error", v.gain_err, 36);
  one("VIS offset look-ahead", v.look_ahead);
  one("VIS Min Counts", v.min_counts);
  one("VIS Max Counts", v.max_counts);
  one("VIS Min Offset", v.min_offset);
  one("VIS Max Offset", v.max_offset);
  one("VIS Min Gain", v.min_gain);
  one("VIS Max Gain", v.max_gain);
  one("Num Samples Ave", v.samples_ave);
  one("Num Samples Linear", v.samples_linear);
  put(o, leave_out, "limit_ch1", v.limit_ch1, 4);
  put(o, leave_out, "limit_ch1_stdev", v.limit_ch1_stdev, 4);
  put(o, leave_out, "limit_ndvi_stdev", v.limit_ndvi_stdev, 6);
  return o.str();
}

std::string vis_qa_text(double sunglint_km) {
  std::ostringstream o;
  for (int i = 1; i <= 7; ++i) o << "header line " << i << " of the VIS QA limits\n";
  auto rows = [&](const char* item, int n) {
    o << "# " << item << "\n";
    for (int r = 0; r < n; ++r) {
      // Row and element can be read off the value: the second row's element 7 is 20.07.
      for (int e = 0; e < 36; ++e) o << 10 * (r + 1) + e / 100.0 << (e < 35 ? " " : "\n");
    }
  };
  rows("input_scene_counts_limit", 2);
  rows("limit_scene_counts_limit", 4);
  rows("input_bb_counts_limit", 2);
  rows("input_phot_counts_limit", 2);
  rows("limit_bb_counts_limit", 4);
  rows("limit_phot_counts_limit", 4);
  rows("limit_offsets_limit", 4);
  o << "# input_vis_det_temp_limit\n1 2\n# limit_vis_det_temp_limit\n1 2 3 4\n";
  o << "# sunglint_threshold\n" << sunglint_km << "\n";
  return o.str();
}

double vis_view_time(double t1, int32_t k, int32_t s, int32_t p) {
  // Three scans make a scan set, so k = 2, s = 1 starts four scans after t1.
  return t1 + (3 * (k - 1) + s) * VIS_SCAN_SECONDS + VIS_VIEW_SLOT[p] * VIS_FOOTPRINT_SLOT_SECONDS;
}

// Rises by an eighth of a count per scan. For e = 3, k = 2, s = 1 it is 106 + 4 / 8 = 106.5.
double vis_dark_level(int32_t e, int32_t k, int32_t s) { return 100 + 2 * e + (3 * (k - 1) + s) / 8.0; }

void vis_fill_store(double t1, int32_t first_valid, int32_t first_to_cal, int32_t last_to_cal, int32_t last_valid) {
  // Clearing first removes what an earlier test left, and slots after last_valid stay zero.
  std::memset(calib_footprint_data_vis, 0, sizeof calib_footprint_data_vis);
  std::memset(calib_coef_data_vis, 0, sizeof calib_coef_data_vis);
  first_valid_scanset = first_valid;
  first_scanset_to_calibrate = first_to_cal;
  last_scanset_to_calibrate = last_to_cal;
  last_valid_scanset = last_valid;
  // Starts at 1 rather than first_valid, so the slots before the valid range hold data too.
  for (int32_t k = 1; k <= last_valid; ++k)
    for (int32_t s = 0; s < 3; ++s)
      for (int32_t p = 0; p < 6; ++p) {
        vis_calib_footprint& v = calib_footprint_data_vis[p][s][k - 1];
        v.cal_footprint_TAI = vis_view_time(t1, k, s, p);
        v.scan_set_number = k;
        v.scan_number = s + 1;
        v.footprint_index = p;
        v.state = STATE_PROCESS;
        for (int32_t e = 0; e < 36; ++e) {
          const int32_t line = 3 * (k - 1) + s;
          for (int32_t n = 0; n < 8; ++n) {
            uint16_t count = 2000;
            if (p == VIS_BB_POSITION)
              count = static_cast<uint16_t>(100 + 2 * e + line / 8 + (n < line % 8 ? 1 : 0));
            v.counts[e / 9][e % 9][n] = count;
          }
        }
      }
}
