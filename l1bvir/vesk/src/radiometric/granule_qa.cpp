// Quality of each calibrated infrared line: its raw inputs and results added to the granule
// statistics, the step of the dark level across the line's scene (SpaceViewDelta), and the
// housekeeping telemetry and scan angle against their limits.
#include <algorithm>
#include <cmath>

#include "cal_store.h"
#include "l1a_records.h"
#include "l1b_records.h"
#include "pge.h"
#include "qa_stats.h"
#include "science.h"
#include "spaceview_internal.h"
#include "status_codes.h"
#include "vesk_cal_params.h"
#include "vesk_msg.h"
#include "vesk_offsets.h"
#include "vesk_radiance.h"

// Gathers one calibrated line per call of vesk_QA into the running statistics of granhdr_vesk,
// reading the scene footprints, radiances, calibration views and first offset record. Results for
// the line itself, the flags and SpaceViewDelta, go into its xheader_vesk_cal entry, while
// badvesktelemchans keeps which telemetry items left their limits. median picks the dark counts on
// either side of the scene, and check handles the limit tests of the housekeeping table. The
// offsets and radiances of the line must already be computed, because the scene buffers hold a
// single line and are read as they stand.
int32_t badvesktelemchans[VESK_TELEM_ITEMS];

namespace {

constexpr const char* k_module = "vesk_QA";
// Positions are 1-based, as sv_view takes them: the space views hold 1 to 4, so these two come
// after them.
constexpr int k_bb_position = 5;
constexpr int k_spec_position = 6;
constexpr int k_nadir_footprint = 44;   // footprint 45, 0-based

bool usable_state(int32_t state) { return state == STATE_PROCESS || state == STATE_SPECIAL; }

// Items already reported in this run (the first occurrence is always reported).
bool g_reported[VESK_TELEM_ITEMS] = {};

void flag_channels(vesk_xheader& xh, int32_t channels) {
  for (int32_t c = 0; c < channels; ++c) xh.CalFlag[c] |= VESK_CALFLAG_TELEMETRY;
}

// One housekeeping value into its statistic; when it fell outside the limits, the item's
// telemetry flag, the report and the telemetry bit of the given channels.
struct housekeeping {
  leng_struct* stat;
  double value;
  int item;              // -1: statistics only
  pgs_status code;
  int number;            // 0: none in the message
  // A count of leading channels from index 0, not a channel number; 0 flags none.
  int32_t channels;
};

void check(const housekeeping& h, vesk_xheader& xh, int32_t granule_line) {
  leng_struct& s = *h.stat;
  // The limit test itself is left to leng_fill: if the low and high counters add up to 4 before
  // the call and 5 after it, this value was outside.
  const int32_t out_before = s.num_lo + s.num_hi;
  leng_fill(&s, h.value, granule_line, 0);
  // Leaving here for item -1 also keeps it from being used as an array index below.
  if (h.item < 0 || s.num_lo + s.num_hi == out_before) return;
  badvesktelemchans[h.item] = 1;
  // The print level limits only the message; the item and channel flags are set at every
  // occurrence.
  if (!g_reported[h.item] || print_Level1B >= 3) {
    if (h.number > 0)
      vesk_msg(h.code, k_module, granule_line, h.number, h.value, static_cast<double>(s.range_min),
               static_cast<double>(s.range_max));
    else
      vesk_msg(h.code, k_module, granule_line, h.value, static_cast<double>(s.range_min),
               static_cast<double>(s.range_max));
  }
  g_reported[h.item] = true;
  flag_channels(xh, h.channels);
}

// One bad sensor makes the result fill, so the mean never rests on a single reading.
double mean_or_fill(double a, double b) { return isVeskBadFloat(a) || isVeskBadFloat(b) ? VESK_FILL : 0.5 * (a + b); }

}  // namespace

// Median count of one channel over up to four views in time order. Views beyond a DC restore are
// dropped first, since their counts sit at another level; then null views, unusable states and
// invalid counts. The caller's order matters because the restore rules select views by index.
float median(int32_t n, const vesk_calib_footprint* const* views, int32_t chan0, int32_t slot0, int32_t scan0,
             int32_t after) {
  // Keeps the loop within the four-element arrays use and v.
  n = std::clamp(n, 0, 4);
  const int32_t line = SCANS_PER_SCANSET * slot0 + scan0;
  bool use[4] = {true, true, true, true};
  if (vesk_dcr_channel(chan0)) {
    if (after) {
      // Indices 2 and 3 are views 1 and 2 of the next line, which a restore there has shifted;
      // this line's views 3 and 4 stay.
      if (n == 4 && line < sv_last_line() && sv_dcr_at(line + 1)) use[2] = use[3] = false;
    } else {
      // The restore of the line (at the last line of data, of the line before it).
      const int32_t at = line == sv_last_line() ? line - 1 : line;
      if (sv_dcr_at(at)) {
        // With four views, the previous line's views 3 and 4 and this line's view 1 go, leaving
        // view 2 alone. With two, at the first line of data, index 0 is view 1, so again view 2
        // remains.
        if (n == 4) use[0] = use[1] = use[2] = false;
        else if (n == 2) use[0] = false;
      }
    }
  }
  double v[4];
  int m = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (!use[k] || !views[k] || !usable_state(views[k]->state)) continue;
    const uint16_t count = views[k]->counts[chan0];
    if (vesk_valid_count(count)) v[m++] = count;
  }
  return sv_median_of(v, m);
}

// Takes 0-based slot and scan, and returns 0 whatever it finds. Call it once per line: the
// statistics accumulate, so a second call would count the line twice.
int32_t vesk_QA(int32_t slot0, int32_t scan0) {
  vesk_granhdr& g = granhdr_vesk;
  const int32_t slot = slot0 + 1;
  const int32_t line = cal_line_index(slot, scan0 + 1);
  // 1-based line within the granule: with 3 scans per set, the second set and scan0 = 2 give 3 * 1
  // + 2 + 1 = 6.
  const int32_t granule_line = SCANS_PER_SCANSET * (slot - first_scanset_to_calibrate) + scan0 + 1;
  vesk_xheader& xh = xheader_vesk_cal[line];
  const bool first_line = line == sv_first_line();
  const bool last_line = line == sv_last_line();

  // 1. The scan angle of footprint 45.
  const float angle = footprint_data_vesk[k_nadir_footprint].geo.scanang;
  // Written as a negated range test so that a NaN angle also counts as outside.
  if (!(angle >= viewang_ft45_lo_limit && angle <= viewang_ft45_hi_limit)) {
    flag_channels(xh, VESK_CHANNELS);
    badvesktelemchans[VESK_TELEM_SCAN_ANGLE_45] = 1;
    if (!g_reported[VESK_TELEM_SCAN_ANGLE_45] || print_Level1B >= 3)
      vesk_msg(L1BVIR_VESK_SCAN_ANGLE, k_module, granule_line, static_cast<double>(angle), viewang_ft45_lo_limit,
               viewang_ft45_hi_limit);
    g_reported[VESK_TELEM_SCAN_ANGLE_45] = true;
  }

  // 2., 3. Scene counts of the footprints in state 0 or 1 (level 1A) and their radiances
  // (level 1B).
  for (int32_t i = 0; i < VESK_FOOTPRINTS; ++i) {
    const vesk_l1a_footprint& in = footprint_data_vesk[i];
    if (usable_state(in.geo.state))
      for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
        const uint16_t count = in.counts[c];
        // An invalid count is passed as fill, so its raw number cannot enter the statistic as a
        // measurement.
        leng_fill(&g.input_scene_counts[c], vesk_valid_count(count) ? count : VESK_FILL, granule_line, i + 1);
      }
    const vesk_l1b_footprint& out = radiance_data_vesk[i];
    if (usable_state(out.geo.state))
      for (int32_t c = 0; c < VESK_CHANNELS; ++c) ueng_fill(&g.rad_stats[c], out.radiances[c], granule_line, i + 1);
  }

  // 4., 5. The calibration views.
  for (int v = 1; v <= VESK_SPACE_VIEWS; ++v) {
    const vesk_calib_footprint& view = sv_view(line, v);
    const vesk_calib_footprint* next = last_line ? nullptr : &sv_view(line + 1, v);
    const bool here_ok = usable_state(view.state);
    // next is null at the last line of data; testing it first prevents the dereference.
    const bool diff_ok = next && here_ok && usable_state(next->state);
    for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
      const uint16_t count = view.counts[c];
      if (here_ok)
        leng_fill(&g.input_space_counts[v - 1][c], vesk_valid_count(count) ? count : VESK_FILL, granule_line, v);
      // Next line minus this one, booked under the earlier line: 1200 followed by 1205 gives +5.
      if (diff_ok) ueng_fill(&g.input_space_diffs[v - 1][c], checked_diff(next->counts[c], count), granule_line, v);
    }
  }
  const struct {
    int position;
    leng_struct* stats;
  } others[] = {{k_bb_position, g.input_bb_counts}, {k_spec_position, g.input_spec_counts}};
  for (const auto& o : others) {
    const vesk_calib_footprint& view = sv_view(line, o.position);
    if (!usable_state(view.state)) continue;
    for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
      const uint16_t count = view.counts[c];
      leng_fill(&o.stats[c], vesk_valid_count(count) ? count : VESK_FILL, granule_line, o.position);
    }
  }

  // 6. The offset at space view 1; 7. the step of the dark level across the scene.
  const vesk_coef_record& set0 = calib_coef_data_vesk[0][scan0][slot0];
  const vesk_calib_footprint* before[4];
  const vesk_calib_footprint* after[4];
  int32_t n_before = 0, n_after = 0;
  if (!first_line) before[n_before++] = &sv_view(line - 1, 3), before[n_before++] = &sv_view(line - 1, 4);
  before[n_before++] = &sv_view(line, 1), before[n_before++] = &sv_view(line, 2);
  after[n_after++] = &sv_view(line, 3), after[n_after++] = &sv_view(line, 4);
  if (!last_line) after[n_after++] = &sv_view(line + 1, 1), after[n_after++] = &sv_view(line + 1, 2);
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
    ueng_fill(&g.offset_stats[c], set0.value[c], granule_line, 0);
    const float b = median(n_before, before, c, slot0, scan0, 0);
    const float a = median(n_after, after, c, slot0, scan0, 1);
    // A side without a positive median gives fill. Medians of 1204 before and 1210 after give +6,
    // a rise across the scene.
    xh.SpaceViewDelta[c] = b > 0.0f && a > 0.0f ? a - b : VESK_FILL_F;
  }

  // The reference channels' radiances of every footprint.
  const int32_t refs = std::clamp(g.NumRefChannels, 0, VESK_MAX_REF_CHANNELS);
  for (int32_t r = 0; r < refs; ++r) {
    const int32_t channel = g.RefChannels[r];
    // Reference channels are 1-based; a number outside the range is skipped and its statistics
    // column r gets nothing from this line.
    if (channel < 1 || channel > VESK_CHANNELS) continue;
    for (int32_t i = 0; i < VESK_FOOTPRINTS; ++i)
      ueng_fill(&g.rad_scan_stats[i][r], radiance_data_vesk[i].radiances[channel - 1], granule_line, i + 1);
  }

  // The housekeeping temperatures of the line.
  const housekeeping items[] = {
      {&g.input_bb_temp1, xh.CaBbTempV1, -1, 0, 0, 0},
      {&g.input_bb_temp2, xh.CaBbTempV2, -1, 0, 0, 0},
      {&g.input_bb_temp3, xh.CaBbTemp3, -1, 0, 0, 0},
      {&g.input_bb_temp4, xh.CaBbTemp4, -1, 0, 0, 0},
      {&g.input_spec_temp, xh.SpTemperature, VESK_TELEM_SPEC_TEMP, L1BVIR_VESK_SPEC_TEMP, 0, VESK_CHANNELS},
      {&g.input_ir_det_temp, mean_or_fill(xh.FpDetTempVA, xh.FpDetTempVB), VESK_TELEM_DET_TEMP, L1BVIR_VESK_DET_TEMP,
       0, VESK_CHANNELS},
      {&g.input_grating_temp_1, xh.SpGratngTemp1, VESK_TELEM_GRATING_TEMP1, L1BVIR_VESK_GRATING_TEMP, 1,
       VESK_CHANNELS},
      {&g.input_grating_temp_2, xh.SpGratngTemp2, VESK_TELEM_GRATING_TEMP2, L1BVIR_VESK_GRATING_TEMP, 2,
       VESK_CHANNELS},
      {&g.input_entr_filt_temp, xh.SpEntFiltTmp, VESK_TELEM_ENTR_FILT_TEMP, L1BVIR_VESK_ENTR_FILT_TEMP, 0,
       VESK_CHANNELS},
      {&g.input_opt_bench_temp_2, xh.SpOptBnchTmp2, VESK_TELEM_OPT_BENCH_TEMP2, L1BVIR_VESK_OPT_BENCH_TEMP, 2,
       VESK_CHANNELS},
      {&g.input_opt_bench_temp_3, xh.SpOptBnchTmp3, VESK_TELEM_OPT_BENCH_TEMP3, L1BVIR_VESK_OPT_BENCH_TEMP, 3,
       VESK_CHANNELS},
      {&g.input_scan_mirror_temp, xh.ScMirrorTemp, VESK_TELEM_SCAN_MIRROR_TEMP, L1BVIR_VESK_SCAN_MIRROR_TEMP, 0,
       VESK_CHANNELS},
      {&g.input_chopper_phase_err, xh.ChPhaseErr, VESK_TELEM_CHOPPER_PHASE_ERR, L1BVIR_VESK_CHOPPER, 0,
       VESK_CHOPPER_CHANNELS},
  };
  // Flags are only ever added, so several items out of limits on one line combine whatever their
  // order in the table.
  for (const housekeeping& h : items) check(h, xh, granule_line);
  return 0;
}
