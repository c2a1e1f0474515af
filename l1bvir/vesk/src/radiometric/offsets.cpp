// Space-view offsets of the infrared channels: the per-line preprocessing (medians, pops,
// moon, DC-restore steps), the windowed straight-line fits, and the per-line flags and
// space-view signal statistics of the current granule.
#include <algorithm>
#include <cstring>

#include "cal_store.h"
#include "l1b_records.h"
#include "pge.h"
#include "qa_stats.h"
#include "science.h"
#include "spaceview_internal.h"
#include "status_codes.h"
#include "vesk_cal_params.h"
#include "vesk_msg.h"
#include "vesk_offsets.h"

double spaceview_median_4[VESK_OFFSET_TABLE_LINES][VESK_CHANNELS];
double spaceview_time[VESK_OFFSET_TABLE_LINES];
int32_t pop_table[VESK_OFFSET_TABLE_LINES][VESK_CHANNELS];
int32_t moon_table[VESK_OFFSET_TABLE_LINES][4];
int32_t dcr_table[VESK_OFFSET_TABLE_LINES];
double dcr_disc[VESK_DCR_DISCS][VESK_CHANNELS];
int32_t dcr_disc_pos[VESK_DCR_DISCS] = {-1, -1};
int32_t vesk_dcr_count = 0;

namespace {

constexpr const char* k_module = "vesk_calc_offset";
constexpr int k_fit_before = 11;   // lines behind a restore fitted for the level before it
constexpr int k_fit_after = 9;     // lines from a restore on fitted for the level after it
constexpr int k_window_behind = 5; // offset window: lines before and after the line
constexpr int k_window_ahead = 4;
constexpr int k_window = k_fit_before + 1;

// Lines of the three-granule arrays that the preprocessing filled (the only ones whose table
// lines hold values).
int32_t g_first_prepared = 0;
int32_t g_last_prepared = -1;

int32_t table_line(int32_t line, int32_t d) {
  return line - cal_line_index(first_scanset_to_calibrate, 1) + d;
}

double t_zero() { return sv_view(sv_first_line(), 1).cal_footprint_TAI; }

// Pop-corrected medians of one channel over lines lo..hi: walking in order, a line with a
// valid median and a pop (not the first of the window) adds its step from the previous
// valid median to the correction, which every value then has subtracted. Returns the count
// of lines; *correction receives the final correction.
int32_t corrected_medians(int32_t lo, int32_t hi, int32_t c, int32_t d, double* values, double* times,
                          double* correction) {
  double p = 0.0, previous = 0.0;
  bool have_previous = false;
  int32_t n = 0;
  for (int32_t line = lo; line <= hi; ++line, ++n) {
    const int32_t t = table_line(line, d);
    const double median = spaceview_median_4[t][c];
    times[n] = spaceview_time[t];
    if (isVeskBadFloat(median)) {
      values[n] = VESK_FILL;
      continue;
    }
    if (pop_table[t][c] && line != lo && have_previous) p += median - previous;
    previous = median;
    have_previous = true;
    values[n] = median - p;
  }
  *correction = p;
  return n;
}

// Level of channel c just before and just after the restore handled at line L, at the time
// of the line's space view 1.
double level_before(int32_t line, int32_t c, int32_t d, double t0) {
  const int32_t first = sv_first_line();
  if (line == first) return 0.0;
  if (line == first + 1) {
    // Views 1 and 2 of the first line: the mean of their valid counts.
    double sum = 0.0;
    int n = 0;
    for (int p = 1; p <= 2; ++p) {
      const uint16_t count = sv_view(first, p).counts[c];
      if (vesk_valid_count(count)) {
        sum += count;
        ++n;
      }
    }
    return n ? sum / n : VESK_FILL;
  }
  const int32_t lo = std::max({line - k_fit_before, first, g_first_prepared});
  const int32_t hi = line - 2;
  if (hi < lo) return VESK_FILL;
  double values[k_window], times[k_window], p = 0.0;
  const int32_t n = corrected_medians(lo, hi, c, d, values, times, &p);
  const double level = sv_fit(n, values, times, t0).at(sv_view(line, 1).cal_footprint_TAI - t0);
  return isVeskBadFloat(level) ? VESK_FILL : level + p;
}

double level_after(int32_t line, int32_t c, int32_t d, double t0) {
  const int32_t hi = std::min({line + k_fit_after, sv_last_line(), g_last_prepared});
  double values[k_window], times[k_window], p = 0.0;
  const int32_t n = corrected_medians(line, hi, c, d, values, times, &p);
  return sv_fit(n, values, times, t0).at(sv_view(line, 1).cal_footprint_TAI - t0);
}

// The steps of the first two restores among the prepared lines; the first three restores
// are marked in dcr_table.
void dc_restore_steps(int32_t d) {
  const double t0 = t_zero();
  int32_t handled = 0;
  for (int32_t line = g_first_prepared; line <= g_last_prepared && handled < 3; ++line) {
    if (!sv_dcr_at(line)) continue;
    const int32_t t = table_line(line, d);
    if (handled < VESK_DCR_DISCS) {
      for (int32_t c = VESK_DCR_FIRST_CHAN0; c <= VESK_DCR_LAST_CHAN0; ++c) {
        const double before = level_before(line, c, d, t0);
        const double after = level_after(line, c, d, t0);
        dcr_disc[handled][c] = isVeskBadFloat(before) || isVeskBadFloat(after) ? VESK_FILL : after - before;
      }
      dcr_disc_pos[handled] = t;
    }
    dcr_table[t] = 1;
    ++handled;
  }
}

bool usable_state(int32_t state) { return state == STATE_PROCESS || state == STATE_SPECIAL; }

}  // namespace

void offset_preprocessing(int32_t* d) {
  std::memset(spaceview_median_4, 0, sizeof spaceview_median_4);
  std::memset(spaceview_time, 0, sizeof spaceview_time);
  std::memset(pop_table, 0, sizeof pop_table);
  std::memset(moon_table, 0, sizeof moon_table);
  std::memset(dcr_table, 0, sizeof dcr_table);
  std::memset(dcr_disc, 0, sizeof dcr_disc);
  dcr_disc_pos[0] = dcr_disc_pos[1] = -1;

  // Up to four scan sets of each neighbour, never outside the slots that hold data.
  const bool previous = first_scanset_to_calibrate > first_valid_scanset;
  const bool next = last_valid_scanset > last_scanset_to_calibrate;
  *d = previous ? 12 : 0;
  const int32_t first_slot = previous ? std::max(first_scanset_to_calibrate - 4, first_valid_scanset)
                                      : first_scanset_to_calibrate;
  const int32_t last_slot = next ? std::min(last_scanset_to_calibrate + 4, last_valid_scanset)
                                 : last_scanset_to_calibrate;
  g_first_prepared = cal_line_index(first_slot, 1);
  g_last_prepared = std::min(cal_line_index(last_slot, SCANS_PER_SCANSET),
                             cal_line_index(first_scanset_to_calibrate, 1) - *d + VESK_OFFSET_LAST_TABLE_LINE);
  const int32_t last_data = sv_last_line();

  for (int32_t line = g_first_prepared; line <= g_last_prepared; ++line) {
    const int32_t slot0 = line / SCANS_PER_SCANSET, scan0 = line % SCANS_PER_SCANSET;
    const int32_t t = table_line(line, *d);
    int32_t moon = 0, moon_views[VESK_EIGHT_VIEWS];
    moon_detection(slot0, scan0, &moon, moon_views);
    for (int v = 0; v < 4; ++v) moon_table[t][v] = moon_views[4 + v];

    // The four views after the line's scene; a view with the moon is left out of the median.
    const bool last = line == last_data;
    const vesk_view_ref views[4] = {&sv_view(line, 3), &sv_view(line, 4), last ? nullptr : &sv_view(line + 1, 1),
                                    last ? nullptr : &sv_view(line + 1, 2)};
    int32_t flags[4];
    double time_sum = 0.0;
    int used_times = 0;
    for (int v = 0; v < 4; ++v) {
      flags[v] = views[v] && !moon_views[4 + v] ? 1 : 0;
      if (views[v]) {
        time_sum += views[v]->cal_footprint_TAI;
        ++used_times;
      }
    }
    spaceview_time[t] = time_sum / used_times;
    for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
      pop_table[t][c] = pop_detection(c, slot0, scan0);
      spaceview_median_4[t][c] = spaceview_median(4, views, c, flags, slot0, scan0);
    }
  }
  dc_restore_steps(*d);
}

void spaceview_offsets(int32_t slot0, int32_t scan0, int32_t chan0, int32_t d) {
  const int32_t f = SCANS_PER_SCANSET * slot0 + scan0;
  const int32_t lo = std::max({f - k_window_behind, sv_first_line(), g_first_prepared});
  const int32_t hi = std::min({f + k_window_ahead, sv_last_line(), g_last_prepared});
  const double t0 = t_zero();

  double values[k_window], times[k_window];
  int32_t n = 0;
  double step = 0.0, pops = 0.0, previous = 0.0;   // m and P
  double step_f = 0.0, pops_before_f = 0.0;
  bool have_previous = false;
  for (int32_t line = lo; line <= hi; ++line) {
    const int32_t t = table_line(line, d);
    if (t > VESK_OFFSET_LAST_TABLE_LINE) break;
    if (dcr_table[t]) {
      if (!isVeskBadFloat(dcr_disc[0][chan0])) step = dcr_disc[0][chan0];
      if (dcr_disc_pos[1] >= 0 && t >= dcr_disc_pos[1] && !isVeskBadFloat(dcr_disc[1][chan0]))
        step = dcr_disc[1][chan0];
    }
    if (line == f) {
      step_f = step;
      pops_before_f = pops;
    }
    const double median = spaceview_median_4[t][chan0];
    const bool next_restore = t < VESK_OFFSET_LAST_TABLE_LINE && dcr_table[t + 1];
    if (next_restore || isVeskBadFloat(median)) continue;
    if (pop_table[t][chan0] && line != lo && !dcr_table[t] && have_previous) pops += median - previous;
    previous = median;
    have_previous = true;
    values[n] = median - step - pops;
    times[n] = spaceview_time[t];
    ++n;
  }

  float set0 = VESK_FILL_F, set1 = VESK_FILL_F;
  const sv_line_fit fit = sv_fit(n, values, times, t0);
  if (fit.n > 0) {
    const double shift = step_f + pops_before_f;
    set0 = static_cast<float>(fit.at(sv_view(f, 1).cal_footprint_TAI - t0) + shift);
    set1 = static_cast<float>(fit.at(sv_view(f, 4).cal_footprint_TAI - t0) + shift);
  }
  calib_coef_data_vesk[0][scan0][slot0].value[chan0] = set0;
  calib_coef_data_vesk[1][scan0][slot0].value[chan0] = set1;
}

void vesk_calc_offset() {
  int32_t d = 0;
  offset_preprocessing(&d);

  vesk_granhdr& g = granhdr_vesk;
  g.PopCount = 0;
  g.DCR_scan = 0;
  vesk_dcr_count = 0;
  static bool first_check_of_run = true;
  int32_t seen = 0, moon_lines = 0;

  for (int32_t k = first_scanset_to_calibrate; k <= last_scanset_to_calibrate; ++k) {
    for (int32_t s = 1; s <= SCANS_PER_SCANSET; ++s) {
      const int32_t line = cal_line_index(k, s);
      const int32_t granule_line = SCANS_PER_SCANSET * (k - first_scanset_to_calibrate) + s;
      vesk_xheader& xh = xheader_vesk_cal[line];

      // 1. The first DC restore of the granule flags the restored channels.
      const bool restore = sv_dcr_at(line);
      if (restore) {
        if (vesk_dcr_count == 0) {
          for (int32_t c = VESK_DCR_FIRST_CHAN0; c <= VESK_DCR_LAST_CHAN0; ++c) xh.CalFlag[c] |= VESK_CALFLAG_DCR;
          g.DCR_scan = static_cast<int16_t>(granule_line);
        }
        ++vesk_dcr_count;
      }

      // 2. The heads of space views 1 and 4 begin the two offset records.
      vesk_coef_record& r0 = calib_coef_data_vesk[0][s - 1][k - 1];
      vesk_coef_record& r1 = calib_coef_data_vesk[1][s - 1][k - 1];
      const vesk_calib_footprint& v1 = sv_view(line, 1);
      const vesk_calib_footprint& v4 = sv_view(line, 4);
      std::memcpy(&r0.head, &v1, sizeof r0.head);
      std::memcpy(&r1.head, &v4, sizeof r1.head);

      // 3. Timing of the four space views.
      for (int v = 1; v <= VESK_SPACE_VIEWS; ++v) {
        const vesk_calib_footprint& view = sv_view(line, v);
        const int32_t skip = v == 1 && first_check_of_run ? 1 : 0;
        if (v == 1) first_check_of_run = false;
        const pgs_status st =
            cal_ftp_validity_check(v == 1, view.cal_footprint_TAI, skip, SCANS_PER_SCANSET, view.state, &seen, "VESK");
        if (st != 0 && print_Level1B >= 2) vesk_msg(L1BVIR_VIEW_TIMING, k_module, "VESK", v, granule_line, st);
      }

      // 4. The moon.
      int32_t moon = 0, moon_views[VESK_EIGHT_VIEWS];
      moon_detection(k - 1, s - 1, &moon, moon_views);
      if (moon) {
        for (uint8_t& flag : xh.CalFlag) flag |= VESK_CALFLAG_MOON;
        ++moon_lines;
      }

      // 5. Pops and the offsets of every channel.
      const int32_t t = table_line(line, d);
      for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
        if (pop_table[t][c]) {
          xh.CalFlag[c] |= VESK_CALFLAG_POP;
          ++g.PopCount;
        }
        spaceview_offsets(k - 1, s - 1, c, d);
      }

      // 6. Space-view signals: each view's count less the offset at its time.
      const double t1 = v1.cal_footprint_TAI, t4 = v4.cal_footprint_TAI;
      const bool averaged = t1 + 0.5 > t4;
      if (averaged && print_Level1B >= 2) vesk_msg(L1BVIR_VESK_SIGNAL_WEIGHT, k_module, granule_line, t4, t1);
      for (int v = 1; v <= VESK_SPACE_VIEWS; ++v) {
        if (moon_views[1 + v]) continue;
        const vesk_calib_footprint& view = sv_view(line, v);
        const double w = averaged ? 0.5 : (view.cal_footprint_TAI - t1) / (t4 - t1);
        const bool state_ok = usable_state(view.state);
        leng_struct* stats = granhdr_vesk.input_space_signals[v - 1];
        for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
          if (v == 1 && restore && vesk_dcr_channel(c)) continue;
          const float o0 = r0.value[c], o1 = r1.value[c];
          const uint16_t count = view.counts[c];
          double signal = VESK_FILL;
          if (!isVeskBadFloat(o0) && !isVeskBadFloat(o1) && state_ok && vesk_valid_count(count) &&
              !(xh.CalFlag[c] & VESK_CALFLAG_POP))
            signal = checked_diff(count, w * o1 + (1.0 - w) * o0);
          leng_fill(&stats[c], signal, granule_line, v);
        }
      }
    }
  }
  if (print_Level1B >= 1)
    vesk_msg(L1BVIR_VESK_OFFSET_SUMMARY, k_module, SCANS_PER_SCANSET * granule_size, vesk_dcr_count,
             static_cast<int32_t>(g.DCR_scan), g.PopCount, moon_lines, d);
}
