// The three-granule calibration store: reading the calibration views of the previous,
// current and next granule, the scan-set bounds, and the time-step check of views.
#include "cal_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "file_lookup.h"
#include "l1a_tables.h"
#include "pge.h"
#include "status_codes.h"
#include "swath_io.h"
#include "three_granules.h"
#include "vesk_msg.h"

scanline_header hdr_vesk[CAL_LINES];
scanline_header hdr_vis[CAL_LINES];
vesk_xheader xheader_vesk_cal[CAL_LINES];
vis_xheader xheader_vis_cal[CAL_LINES];

vesk_coef_record calib_coef_data_vesk[CAL_COEF_SETS][SCANS_PER_SCANSET][CAL_SCANSET_SLOTS];
vis_coef_record calib_coef_data_vis[CAL_COEF_SETS][SCANS_PER_SCANSET][CAL_SCANSET_SLOTS];
float calib_engr_data[CAL_LINES][CAL_ENGR_VALUES];

namespace {

constexpr const char* k_module = "read_cal_ftps";

// The calibration product of the run's instrument and where its reads land.
struct cal_product {
  int32_t lid;
  swath_descriptor* descriptor;
  int32_t header_slot;              // slot of calib_footprint_header_data holding its line header
  const scanline_header* geo_header;   // record receiving its geolocation
  bool vis;
};

const granhdr_common& granule_head(const cal_product& p) { return p.vis ? granhdr_vis.head : granhdr_vesk.head; }

// The calibration product of the run's instrument (Execute_Instrument 1 or 3).
cal_product run_product() {
  if (Execute_Instrument == 3) return {LID_L1A_VIS_CAL, &sw1aviscal, CAL_HEADER_SLOT_VIS, &header_data_vis, true};
  return {LID_L1A_VESK_CAL, &sw1aveskcal, CAL_HEADER_SLOT_VESK, &header_data_vesk, false};
}

// After a line of slot `slot` and scan `scan` is read: its headers into the per-line arrays.
void copy_line_headers(int32_t slot, int32_t scan) {
  const cal_product p = run_product();
  const int32_t line = cal_line_index(slot, scan);
  scanline_header h = calib_footprint_header_data[p.header_slot];
  h.nadirTAI = p.geo_header->nadirTAI;
  h.sat_lat = p.geo_header->sat_lat;
  h.sat_lon = p.geo_header->sat_lon;
  h.spacecraft_state = header_data_vesk.spacecraft_state;
  xheader_vesk_cal[line] = xheader_vesk;
  if (p.vis) {
    hdr_vis[line] = h;
    xheader_vis_cal[line] = xheader_vis;
  } else {
    hdr_vesk[line] = h;
  }
}

int32_t neighbour_granule(int32_t step) {
  int32_t g = granule_number + step;
  if (g < 1) g += PGE_GRANULES_PER_DAY;
  if (g > PGE_GRANULES_PER_DAY) g -= PGE_GRANULES_PER_DAY;
  return g;
}

// The messages of the read: granules named "Previous", "Current", "Next".
void report_granule(granule_event event, granule_which which, int32_t count, int32_t offset) {
  static const char* const names[] = {"Previous", "Current", "Next"};
  static constexpr int32_t steps[] = {-1, 0, 1};
  const char* name = names[which];
  const int32_t target = neighbour_granule(steps[which]);
  switch (event) {
    case granule_event::reading:
      break;
    case granule_event::read:
      if (print_Level1B >= 1)
        vesk_msg(L1BVIR_CAL_GRANULE_READ, k_module, name, granule_head(run_product()).granule_number, count,
                 offset + 1, offset + count);
      break;
    case granule_event::absent: {
      static const pgs_status codes[] = {L1BVIR_CAL_NO_PREVIOUS, L1BVIR_CAL_NO_CURRENT, L1BVIR_CAL_NO_NEXT};
      vesk_msg(codes[which], k_module, target, run_product().lid);
      break;
    }
    case granule_event::empty:
      vesk_msg(L1BVIR_CAL_NO_SCANSETS, k_module, name, target, count);
      break;
  }
}

void set_neighbour_flags(bool vis, int32_t prev_count, int32_t next_count) {
  const bool prev = prev_count != 0, next = next_count != 0;
  auto set = [&](auto& g) {
    g.prev_granule_present = prev ? 1 : 0;
    g.next_granule_present = next ? 1 : 0;
    std::memset(g.granules_present, 0, sizeof g.granules_present);
    std::strncpy(g.granules_present, granules_present_text(prev, next), sizeof g.granules_present - 1);
  };
  if (vis) set(granhdr_vis);
  else set(granhdr_vesk);
}

// --- Time steps of a neighbour's calibration views ---------------------------------------

// Time and state of calibration view `position` (1-6) of store line `line` (cal_line_index).
struct view_time {
  double tai;
  bool usable;
};

view_time view_at(const cal_product& p, int32_t line, int32_t position) {
  const int32_t slot = line / SCANS_PER_SCANSET + 1, scan = line % SCANS_PER_SCANSET;
  if (p.vis) {
    const vis_calib_footprint& v = calib_footprint_data_vis[position - 1][scan][slot - 1];
    return {v.cal_footprint_TAI, v.state == STATE_PROCESS || v.state == STATE_SPECIAL};
  }
  const vesk_calib_footprint& v = calib_footprint_data_vesk[position - 1][scan][slot - 1];
  return {v.cal_footprint_TAI, v.state == STATE_PROCESS || v.state == STATE_SPECIAL};
}

// The views the calibration checks the time steps of, each group in time order within a
// line: the infrared space views (offsets) and blackbody view (gains), the VIS blackbody
// view (offsets).
struct view_group {
  int32_t positions[4];
  int32_t n;
};

// The first view of a neighbour that breaks the time steps the calibration checks: over the
// neighbour's lines [first, last] and the boundary line of the current granule (`boundary`,
// before them for the next granule, after them for the previous one, whose first view alone
// is compared). Each group's first usable view of a line must lie a whole number of line
// steps (8/3 s) after the group's previous usable first view, within 1 s; a later view of
// the line within one line step of the line's first view. Returns true when all do;
// otherwise fills the message values of the first that does not.
struct untimed_view {
  int32_t line, position;
  double tai, off, reference;
};

bool neighbour_timed(const cal_product& p, int32_t first, int32_t last, int32_t boundary, untimed_view* bad) {
  static constexpr double step = PGE_SCANSET_SECONDS / SCANS_PER_SCANSET;
  static constexpr view_group ir_groups[] = {{{1, 2, 3, 4}, 4}, {{5}, 1}};
  static constexpr view_group vis_groups[] = {{{5}, 1}};
  const view_group* groups = p.vis ? vis_groups : ir_groups;
  const int32_t ngroups = p.vis ? 1 : 2;
  for (int32_t g = 0; g < ngroups; ++g) {
    const view_group& vg = groups[g];
    bool have = false;
    double last_tai = 0.0;
    int32_t last_line = 0;
    auto visit = [&](int32_t line, bool first_only) {
      const view_time head = view_at(p, line, vg.positions[0]);
      if (head.usable) {
        if (have) {
          const double off = head.tai - last_tai - (line - last_line) * step;
          if (!(std::fabs(off) <= 1.0)) {
            *bad = {line, vg.positions[0], head.tai, off, last_tai};
            return false;
          }
        }
        have = true;
        last_tai = head.tai;
        last_line = line;
      }
      if (first_only || !head.usable) return true;
      for (int32_t k = 1; k < vg.n; ++k) {
        const view_time v = view_at(p, line, vg.positions[k]);
        if (v.usable && !(std::fabs(v.tai - head.tai) <= step)) {
          *bad = {line, vg.positions[k], v.tai, v.tai - head.tai, head.tai};
          return false;
        }
      }
      return true;
    };
    if (boundary < first && !visit(boundary, true)) return false;
    for (int32_t line = first; line <= last; ++line)
      if (!visit(line, false)) return false;
    if (boundary > last && !visit(boundary, true)) return false;
  }
  return true;
}

// Reads the three granules (a neighbour only when its `use_` flag is set); the bounds,
// granule_size and the neighbour flags as read_cal_ftps describes. Returns the status of the
// current granule's read, with the neighbours' scan sets in *prev_count and *next_count.
pgs_status read_store(const cal_product& p, bool use_prev, bool use_next, int32_t* prev_count, int32_t* next_count) {
  // Clear the stores of the run's instrument (the other instrument's, some 40 MB of the
  // infrared ones, are never used by the run: clearing them would only bring their pages in).
  if (p.vis) {
    std::memset(calib_footprint_data_vis, 0, sizeof calib_footprint_data_vis);
    std::memset(calib_coef_data_vis, 0, sizeof calib_coef_data_vis);
    std::memset(hdr_vis, 0, sizeof hdr_vis);
    std::memset(xheader_vis_cal, 0, sizeof xheader_vis_cal);
  } else {
    std::memset(calib_footprint_data_vesk, 0, sizeof calib_footprint_data_vesk);
    std::memset(calib_coef_data_vesk, 0, sizeof calib_coef_data_vesk);
    std::memset(hdr_vesk, 0, sizeof hdr_vesk);
  }
  std::memset(calib_engr_data, 0, sizeof calib_engr_data);
  std::memset(xheader_vesk_cal, 0, sizeof xheader_vesk_cal);   // both builds fill it

  // The VIS calibration product fills the infrared granule header too; both are kept.
  three_granule_reader reader{};
  reader.module = k_module;
  reader.lid = p.lid;
  reader.descriptor = p.descriptor;
  reader.scans_per_scanset = SCANS_PER_SCANSET;
  reader.store_slots = CAL_SCANSET_SLOTS;
  reader.head = p.vis ? &granhdr_vis.head : &granhdr_vesk.head;
  reader.keep[0] = {&granhdr_vesk, sizeof granhdr_vesk};
  if (p.vis) reader.keep[1] = {&granhdr_vis, sizeof granhdr_vis};
  reader.keep[2] = {&calib_footprint_header_data[p.header_slot], sizeof(scanline_header)};
  // A current granule whose header gives fewer than one scan set keeps that count in
  // granule_size, for the driver to report and replace by 1; the bounds hold that one scan
  // set already, so that the next granule goes after it and no step calibrates outside them.
  reader.empty_current_holds_slot = true;
  reader.store_line = copy_line_headers;
  reader.report = report_granule;

  three_granule_counts counts;
  const pgs_status status = read_three_granules(reader, use_prev, use_next, &counts);
  *prev_count = counts.previous;
  *next_count = counts.next;
  set_neighbour_flags(p.vis, counts.previous, counts.next);
  return status;
}

// Last time of cal_ftp_validity_check, shared by every caller for the whole run.
double g_last_view_time = 0.0;

}  // namespace

pgs_status read_cal_ftps() {
  if (Execute_Instrument != 1 && Execute_Instrument != 3) {
    vesk_msg(L1BVIR_CAL_INSTRUMENT, k_module, Execute_Instrument);
    return L1BVIR_CAL_INSTRUMENT;
  }
  const cal_product p = run_product();
  if (granule_size < 1) vesk_msg(L1BVIR_CAL_GRANULE_SIZE, k_module, granule_size);

  int32_t prev_count = 0, next_count = 0;
  pgs_status status = read_store(p, true, true, &prev_count, &next_count);
  if (status != 0) return status;

  // A neighbour whose calibration views break the time steps the calibration checks would
  // cost the current granule its coefficients: it is left out as if it were absent, and the
  // store is read again without it. (A current granule whose header gives it no scan set
  // holds one slot whatever its file holds: its neighbours are not measured against it.)
  if (granule_size < 1) return 0;
  const int32_t first_current = cal_line_index(first_scanset_to_calibrate, 1);
  const int32_t last_current = cal_line_index(last_scanset_to_calibrate, SCANS_PER_SCANSET);
  untimed_view bad{};
  bool use_prev = true, use_next = true;
  if (prev_count > 0 && !neighbour_timed(p, 0, first_current - 1, first_current, &bad)) {
    use_prev = false;
    vesk_msg(L1BVIR_CAL_UNTIMED, k_module, "Previous", neighbour_granule(-1), bad.position, bad.line + 1, bad.tai,
             bad.off, bad.reference);
  }
  const int32_t last_next = cal_line_index(last_valid_scanset, SCANS_PER_SCANSET);
  if (next_count > 0 && !neighbour_timed(p, last_current + 1, last_next, last_current, &bad)) {
    use_next = false;
    vesk_msg(L1BVIR_CAL_UNTIMED, k_module, "Next", neighbour_granule(1), bad.position, bad.line + 1, bad.tai,
             bad.off, bad.reference);
  }
  if (use_prev && use_next) return 0;
  return read_store(p, use_prev, use_next, &prev_count, &next_count);
}

pgs_status cal_ftp_validity_check(int32_t first, double tai, int32_t skip, int32_t lines_per_scanset,
                                  int32_t state, int32_t* seen, const char* name) {
  static const char* const module = "cal_ftp_validity_check";
  const double step = PGE_SCANSET_SECONDS / lines_per_scanset;
  const bool usable = state == STATE_PROCESS || state == STATE_SPECIAL;
  if (first != 0) {
    const double last = g_last_view_time;
    g_last_view_time = tai;
    if (skip == 0 && *seen != 0 && usable && std::fabs(tai - last - step) > 1.0) {
      if (print_Level1B >= 2) vesk_msg(L1BVIR_CAL_LINE_STEP, module, name, last, tai, step);
      return L1BVIR_CAL_LINE_STEP;
    }
    *seen = 1;
    return 0;
  }
  if (std::fabs(tai - g_last_view_time) > step && *seen != 0 && usable) {
    if (print_Level1B >= 2) vesk_msg(L1BVIR_CAL_VIEW_STEP, module, name, g_last_view_time, tai, step);
    return L1BVIR_CAL_VIEW_STEP;
  }
  return 0;
}
