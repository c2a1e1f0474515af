// Tests and reductions on the space views of one line: the eight-view selection, DC
// restores, pops, the moon, the median of a set of views and the straight-line fit in time.
#include <algorithm>
#include <cmath>

#include "cal_store.h"
#include "l1b_records.h"
#include "science.h"
#include "smooth_fit.h"
#include "spaceview_internal.h"
#include "vesk_cal_params.h"
#include "vesk_offsets.h"

// Picks the calibration views around one line that can serve as space views, and tests or reduces
// their counts. A line number runs over the three-granule arrays as SCANS_PER_SCANSET times the
// 0-based scan set plus the 0-based scan, and sv_view splits it again. spaceview_filter lays out
// eight candidate views with use flags, which moon_detection then judges channel by channel;
// spaceview_median reduces such a set to one count. pop_detection works without the flags, on
// counts of the same position in neighbouring lines. Callers of sv_view must stay within
// sv_first_line and sv_last_line, since it indexes directly.
const vesk_calib_footprint& sv_view(int32_t line, int position) {
  return calib_footprint_data_vesk[position - 1][line % SCANS_PER_SCANSET][line / SCANS_PER_SCANSET];
}

int32_t sv_first_line() { return cal_line_index(first_valid_scanset, 1); }
int32_t sv_last_line() { return cal_line_index(last_valid_scanset, SCANS_PER_SCANSET); }

bool sv_dcr_at(int32_t line) {
  return dcr_occurs(line / SCANS_PER_SCANSET, line % SCANS_PER_SCANSET, dcr_latency) != 0;
}

sv_line_fit sv_fit(int32_t n, const double* values, const double* times, double t0) {
  sv_line_fit f;
  double s = 0.0, sx = 0.0, sxx = 0.0, sz = 0.0, sxz = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    if (isVeskBadFloat(values[i])) continue;
    // Time is taken relative to t0 because the squares of large absolute times would cost the
    // determinant below its precision.
    const double x = times[i] - t0;
    s += 1.0;
    sx += x;
    sxx += x * x;
    sz += values[i];
    sxz += x * values[i];
  }
  f.n = static_cast<int32_t>(s);
  if (f.n == 0) return f;
  f.mean = sz / s;
  // Three or more values at distinct times give a line; equal times leave the mean.
  if (f.n >= 3 && s * sxx - sx * sx != 0.0) {
    // Values 10, 12 and 14 at x = 0, 1 and 2 give a determinant of 3 * 5 - 3 * 3 = 6, hence a line
    // of slope 2 and intercept 10.
    fit_linear(s, sx, sxx, sz, sxz, &f.slope, &f.intercept);
    f.linear = true;
  }
  return f;
}

// x is an offset from the t0 given to sv_fit, not an absolute time.
double sv_line_fit::at(double x) const {
  if (n == 0) return VESK_FILL;
  return linear ? intercept + slope * x : mean;
}

int32_t dcr_occurs(int32_t slot0, int32_t scan0, int32_t latency) {
  const int32_t earlier = SCANS_PER_SCANSET * slot0 + scan0 - latency;
  // A lookup outside the lines of data counts as no restore.
  if (earlier < sv_first_line() || earlier > sv_last_line()) return 0;
  return xheader_vesk_cal[earlier].DpPvDcRstrM3 > 0.5 ? 1 : 0;
}

// slot is 1-based here while scan0 and chan0 are 0-based. A view pointer is null only where the
// neighbouring line does not exist, and its flag is then 0.
void spaceview_filter(int32_t slot, int32_t scan0, int32_t chan0, int32_t flags[VESK_EIGHT_VIEWS],
                      vesk_view_ref views[VESK_EIGHT_VIEWS]) {
  const int32_t line = cal_line_index(slot, scan0 + 1);
  const bool has_prev = line > sv_first_line();
  const bool has_next = line < sv_last_line();
  views[0] = has_prev ? &sv_view(line - 1, 3) : nullptr;
  views[1] = has_prev ? &sv_view(line - 1, 4) : nullptr;
  for (int p = 1; p <= VESK_SPACE_VIEWS; ++p) views[1 + p] = &sv_view(line, p);
  views[6] = has_next ? &sv_view(line + 1, 1) : nullptr;
  views[7] = has_next ? &sv_view(line + 1, 2) : nullptr;

  const bool dcr_channel = vesk_dcr_channel(chan0);
  const bool dcr_here = dcr_channel && sv_dcr_at(line);
  // A restore on the next line falls after that line's view 1, but both of its views are dropped
  // together because they share one flag.
  const bool dcr_next = dcr_channel && has_next && sv_dcr_at(line + 1);
  // The previous line's two views, then the line's four, then the next line's two.
  int32_t prev = has_prev ? 1 : 0, first = 1, next = has_next && !dcr_next ? 1 : 0;
  if (dcr_here) {
    prev = first = 0;           // the restore falls before view 2 of the line
    next = has_next ? 1 : 0;
  }
  flags[0] = flags[1] = prev;
  flags[2] = first;
  flags[3] = flags[4] = flags[5] = 1;
  flags[6] = flags[7] = next;
}

void moon_detection(int32_t slot0, int32_t scan0, int32_t* moon, int32_t moon_views[VESK_EIGHT_VIEWS]) {
  int32_t seen_by[VESK_EIGHT_VIEWS] = {};
  const int32_t channels = std::clamp(num_moon_channels, 0, VESK_MAX_MOON_CHANNELS);
  for (int32_t i = 0; i < channels; ++i) {
    // moon_channels holds 1-based numbers; entries outside the channel range are skipped.
    const int32_t c = moon_channels[i] - 1;
    if (c < 0 || c >= VESK_CHANNELS) continue;
    int32_t flags[VESK_EIGHT_VIEWS];
    vesk_view_ref views[VESK_EIGHT_VIEWS];
    spaceview_filter(slot0 + 1, scan0, c, flags, views);
    // The lowest valid count of the used views; an invalid count never sets it.
    int32_t lowest = -1;
    for (int v = 0; v < VESK_EIGHT_VIEWS; ++v)
      if (flags[v] && views[v] && vesk_valid_count(views[v]->counts[c]) &&
          (lowest < 0 || views[v]->counts[c] < lowest))
        lowest = views[v]->counts[c];
    // Without a valid count there is no reference level, so the channel has no vote.
    if (lowest < 0) continue;
    // With N_width_moon 5 and nedn 2 the limit is 10: against a lowest count of 1000, a view at
    // 1011 is marked and one at 1010 is not.
    const double limit = N_width_moon * nedn[c];
    for (int v = 0; v < VESK_EIGHT_VIEWS; ++v)
      if (flags[v] && views[v] && vesk_valid_count(views[v]->counts[c]) && views[v]->counts[c] - lowest > limit)
        ++seen_by[v];
  }
  *moon = 0;
  for (int v = 0; v < VESK_EIGHT_VIEWS; ++v) {
    // The test for more than zero keeps a check number of 0 from marking every view.
    moon_views[v] = seen_by[v] > 0 && seen_by[v] >= num_moon_check_channels ? 1 : 0;
    if (moon_views[v]) *moon = 1;
  }
}

// Reports a pop only if every usable comparison shows a jump wider than the noise width and all
// jumps share one sign. One quiet position is enough to return 0, and so is having nothing to
// compare.
int32_t pop_detection(int32_t chan0, int32_t slot0, int32_t scan0) {
  const int32_t line = SCANS_PER_SCANSET * slot0 + scan0;
  const bool is_first = line == sv_first_line();
  const bool is_last = line == sv_last_line();
  const bool dcr_channel = vesk_dcr_channel(chan0);
  const bool dcr_here = dcr_channel && sv_dcr_at(line);
  const bool dcr_next = dcr_channel && !is_last && sv_dcr_at(line + 1);
  const double width = N_width_report * nedn[chan0];
  double first_jump = 0.0;
  bool jumped = false;
  for (int p = 1; p <= VESK_CAL_FOOTPRINTS; ++p) {
    uint16_t earlier = 0, later = 0;
    if (p == 3 || p == 4) {   // the line against the previous line
      if (is_first || dcr_here) continue;
      earlier = sv_view(line - 1, p).counts[chan0];
      later = sv_view(line, p).counts[chan0];
    } else {                  // the next line against the line
      // View 1 of a line with a restore was taken before it, so comparing it with the next line
      // would show the restore itself.
      if (is_last || dcr_next || (p == 1 && dcr_here)) continue;
      earlier = sv_view(line, p).counts[chan0];
      later = sv_view(line + 1, p).counts[chan0];
    }
    if (!vesk_valid_count(earlier) || !vesk_valid_count(later)) continue;
    const double diff = static_cast<double>(later) - earlier;
    if (std::fabs(diff) <= width) return 0;
    if (!jumped) {
      first_jump = diff;
      // Opposite signs make the sum smaller than the difference: jumps of 40 and -35 give 5
      // against 75, while 40 and 35 give 75 against 5.
      jumped = true;
    } else if (std::fabs(first_jump + diff) < std::fabs(first_jump - diff)) {
      return 0;
    }
  }
  return jumped ? 1 : 0;
}

// flags only admits a view; its state and count must also be good for it to enter the median.
float spaceview_median(int32_t n, const vesk_view_ref* views, int32_t chan0, const int32_t* flags, int32_t slot0,
                       int32_t scan0) {
  n = std::clamp(n, 0, VESK_EIGHT_VIEWS);
  double v[VESK_EIGHT_VIEWS];
  int m = 0;
  for (int k = 0; k < n; ++k) {
    if (!flags[k] || !views[k]) continue;
    const int32_t state = views[k]->state;
    const uint16_t c = views[k]->counts[chan0];
    if ((state == STATE_PROCESS || state == STATE_SPECIAL) && vesk_valid_count(c)) v[m++] = c;
  }
  // The selection is stored once per line, when this channel is processed. It records flags and
  // filter_c, not whether the counts were valid: views 2 to 5 alone give 4 + 8 + 16 + 32 = 60.
  if (chan0 == VESK_DCR_FIRST_CHAN0) {
    uint8_t bits = 0;
    for (int k = 0; k < n; ++k)
      if (flags[k] && filter_c[k] == 1) bits = static_cast<uint8_t>(bits | (1u << k));
    xheader_vesk_cal[SCANS_PER_SCANSET * slot0 + scan0].spaceview_selection = bits;
  }
  return sv_median_of(v, m);
}

float sv_median_of(double* v, int m) {
  if (m <= 0) return VESK_FILL_F;
  if (m == 1) return static_cast<float>(v[0]);
  if (m == 2) return static_cast<float>(0.5 * (v[0] + v[1]));
  for (int i = 1; i < m; ++i)   // insertion sort of at most eight values
    for (int j = i; j > 0 && v[j - 1] > v[j]; --j) std::swap(v[j - 1], v[j]);
  return static_cast<float>(m % 2 ? v[m / 2] : 0.5 * (v[m / 2 - 1] + v[m / 2]));
}

// t, t0 and times must share one time origin. The return value is 0 even when no value was usable;
// that case shows only as the fill value in result.
int32_t spaceview_fit(int32_t n, const double* values, const double* times, double t, double t0, double* result) {
  *result = sv_fit(n, values, times, t0).at(t - t0);
  return 0;
}
