// VIS radiances of a line, its noise-equivalent radiances, and the brightness and
// inhomogeneity indicator of its footprints.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "l1a_records.h"
#include "l1b_records.h"
#include "status_codes.h"
#include "pge.h"
#include "qa_stats.h"
#include "science.h"
#include "vesk_msg.h"
#include "vis_calib.h"

// Converts the counts of one line into radiances, estimates the noise of each channel and
// detector, and grades each footprint by brightness and inhomogeneity. calibrate_scan_set_vis
// drives a line: footprint_to_radiance_vis fills radiance_data_vis, and only if no coefficient was
// rejected does vis_cloud_indicator read the radiances back. Samples that cannot be converted hold
// VESK_FILL_F, which the indicator skips. The fill counters start afresh at the granule's first
// scan and grow line by line until vis_fill_summary reports them, so that scan has to be
// calibrated first.
vis_fill_counts vis_radiance_fill;

namespace {

// Per channel and detector of the current line: the sum of the counts turned into
// radiances and their number.
double g_count_sum[VIS_CHANNELS][VIS_DETECTORS];
int32_t g_count_n[VIS_CHANNELS][VIS_DETECTORS];

bool invalid_count(uint16_t count) { return count == 0 || count == L1A_FILL_COUNT || count == 65535; }

bool in_range(double x, double lo, double hi) { return x >= lo && x <= hi; }   // false for NaN

// The scene-analysis outputs that the scene analysis fills later, not calculated.
void reset_scene_fields(vis_l1b_footprint& r) {
  r.PrelimCldQA = -1;
  r.PrelimCldFracVis = r.PrelimCldFracVisErr = VESK_FILL_F;
  r.PrelimClrFracVis = r.PrelimClrFracVisErr = VESK_FILL_F;
  for (auto& row : r.PrelimNDVI)
    for (float& v : row) v = VESK_FILL_F;
  // Sets every byte to all ones, which reads as -1 in a signed integer of any width.
  std::memset(r.PrelimCldMapVis, -1, sizeof r.PrelimCldMapVis);
}

void fill_radiances(vis_l1b_footprint& r) {
  for (auto& plane : r.radiances)
    for (auto& row : plane)
      for (float& v : row) v = VESK_FILL_F;
}

// Returns step times the number of limits passed. With limits 10, 20, 30, 40 and step 10, a value
// of 25 gives 20; a value equal to a limit falls in the class above it, and 40 or more, or NaN,
// gives 40.
int16_t class_below(double x, const double* limits, int n, int16_t step) {
  for (int i = 0; i < n; ++i)
    if (x < limits[i]) return static_cast<int16_t>(step * i);
  return static_cast<int16_t>(step * n);
}

}  // namespace

int32_t footprint_to_radiance_vis(int32_t slot, int32_t scan_index) {
  static const char* const module = "footprint_to_radiance_vis";
  granhdr_common& head = granhdr_vis.head;
  const vis_coef_record& coef = calib_coef_data_vis[0][scan_index][slot - 1];
  const int32_t scan_set = slot - first_scanset_to_calibrate + 1;
  std::memset(g_count_sum, 0, sizeof g_count_sum);
  std::memset(g_count_n, 0, sizeof g_count_n);
  int32_t result = 0;
  int32_t rejected = 0, not_finite = 0;
  bool coef_reported = false, count_reported = false;
  vis_fill_counts& fill = vis_radiance_fill;
  if (slot == first_scanset_to_calibrate && scan_index == 0) fill = vis_fill_counts{};
  fill.values += static_cast<int64_t>(VESK_FOOTPRINTS) * VIS_CHANNELS * VIS_DETECTORS * VIS_SAMPLES;

  for (int32_t i = 0; i < VESK_FOOTPRINTS; ++i) {
    const vis_l1a_footprint& in = footprint_data_vis[i];
    vis_l1b_footprint& out = radiance_data_vis[i];
    reset_scene_fields(out);
    out.geo = in.geo;
    std::memcpy(out.cornerlats, in.cornerlats, sizeof out.cornerlats);
    std::memcpy(out.cornerlons, in.cornerlons, sizeof out.cornerlons);
    const int32_t state = in.geo.state;
    const bool usable = state == STATE_PROCESS || state == STATE_SPECIAL;

    if (usable && in.geo.sun_glint_distance >= 0 && in.geo.sun_glint_distance < sunglint_threshold)
      ++head.num_glint_50km;

    if (!usable) {
      fill_radiances(out);
      // Totals count samples, not footprints. Each sample of a line lands in exactly one of the
      // missing, bad, special and processed totals.
      const int32_t n = VIS_CHANNELS * VIS_DETECTORS * VIS_SAMPLES;
      if (state == STATE_MISSING) head.NumMissingData += n;
      else head.NumBadData += n;
      fill.state += n;
      continue;
    }

    for (int32_t c = 0; c < VIS_CHANNELS; ++c)
      for (int32_t d = 0; d < VIS_DETECTORS; ++d) {
        const float o = coef.value[VIS_DETECTORS * c + d];
        const float g = granhdr_vis.gain[c][d];
        // Decided once per channel and detector in a footprint: a coefficient out of range rejects
        // that element's samples, while the other elements are still converted.
        const bool coef_ok =
            vis_offsets_valid && in_range(o, vis_min_offset, vis_max_offset) && in_range(g, vis_min_gain, vis_max_gain);
        for (int32_t s = 0; s < VIS_SAMPLES; ++s) {
          const uint16_t count = in.counts[c][d][s];
          float& rad = out.radiances[c][d][s];
          if (!coef_ok) {
            rad = VESK_FILL_F;
            ++head.NumBadData;
            ++rejected;
            ++fill.coef;
            // One rejected element is enough to make the whole line report -1, and the caller then
            // withholds the brightness indices.
            result = -1;
            if (!vis_offsets_valid) {
              if (!coef_reported || print_Level1B >= 2)
                vesk_msg(L1BVIR_VIS_NO_OFFSETS, module, slot - 1, scan_index);
            } else if (!coef_reported || print_Level1B >= 2) {
              vesk_msg(L1BVIR_VIS_COEF_RANGE, module, c + 1, s + 1, d + 1, scan_index, scan_set, slot - 1, o, g);
            }
            coef_reported = true;
          } else if (invalid_count(count)) {
            rad = VESK_FILL_F;
            ++head.NumBadData;
            ++rejected;
            ++fill.bad_count;
            if (!count_reported) vesk_msg(L1BVIR_VIS_BAD_COUNT, module, count, slot - 1, scan_index, c + 1, d + 1, s + 1);
            count_reported = true;
          } else if (const float r = g * (static_cast<float>(count) - o); !std::isfinite(r)) {
            rad = VESK_FILL_F;
            ++head.NumBadData;
            ++rejected;
            ++fill.not_finite;
            ++not_finite;
          } else {
            if (state == STATE_SPECIAL) ++head.NumSpecialData;
            else ++head.NumProcessData;
            // Gain 0.5, offset 100 and count 300 give a radiance of 100.
            rad = r;
            g_count_sum[c][d] += count;
            ++g_count_n[c][d];
          }
        }
      }
  }

  // Noise-equivalent radiance of the line by channel and detector.
  vis_xheader& xh = xheader_vis_cal[cal_line_index(slot, scan_index + 1)];
  for (int32_t c = 0; c < VIS_CHANNELS; ++c)
    for (int32_t d = 0; d < VIS_DETECTORS; ++d) {
      const int32_t n = g_count_n[c][d];
      float nen = VESK_FILL_F;
      if (n > 0) {
        const double m = g_count_sum[c][d] / n;
        const double o = coef.value[VIS_DETECTORS * c + d];
        const double e_o = coef.error[VIS_DETECTORS * c + d];
        const double g = granhdr_vis.gain[c][d];
        const double e_g = granhdr_vis.gain_err[c][d];
        // Squared error of g * (m - o): the offset error scaled by the gain plus the gain error
        // scaled by the net count. With g = 0.5, e_o = 2, e_g = 0.01 and m - o = 300 this is 1 + 9
        // = 10, so NeN is about 3.16.
        const double u = (e_o * g) * (e_o * g) + e_g * e_g * (m - o) * (m - o);
        // Squaring hides the sign of e_g, and the parameter file's accepted range includes
        // negative errors, so a negative one is tested for and leaves fill. NaN fails the test as
        // well.
        if (u >= 0.0 && e_g >= 0.0) nen = static_cast<float>(std::sqrt(u));
      }
      xh.NeN[c][d] = nen;
    }

  if (not_finite > 0 && print_Level1B >= 2) vesk_msg(L1BVIR_VIS_NOT_FINITE, module, slot - 1, scan_index, not_finite);
  if (print_Level1B >= 2) vesk_msg(L1BVIR_VIS_REJECTED, module, slot - 1, scan_index, rejected);
  return result;
}

void vis_fill_summary() {
  const vis_fill_counts& f = vis_radiance_fill;
  qa_fill_summary("Level_1B_Main", "radiances", f.values,
                  {{"of footprints in state 2 or 3", f.state},
                   {"without offsets or with an offset or gain out of range", f.coef},
                   {"of invalid counts", f.bad_count},
                   {"NaN or infinity", f.not_finite}});
}

int32_t calibrate_scan_set_vis(int32_t slot, int32_t scan) {
  std::snprintf(granhdr_vis.head.processing_level, sizeof granhdr_vis.head.processing_level, "%s", "level1B");
  if (print_Level1B >= 2) vesk_msg(L1BVIR_VIS_CALIBRATE, "calibrate_scan_set_vis", "VIS", scan);
  const int32_t result = footprint_to_radiance_vis(slot, scan - 1);
  if (result != 0) {
    // No indicator for a line with unusable coefficients: its footprints say "not
    // calculated" rather than keep the previous line's indices.
    vesk_msg(L1BVIR_VIS_NO_INDICATOR, "calibrate_scan_set_vis", slot - 1, scan - 1);
    for (vis_l1b_footprint& r : radiance_data_vis) r.bright_index = r.inhomo_index = -1;
    return result;
  }
  if (print_Level1B >= 2) vesk_msg(L1BVIR_VIS_INDICATOR, "calibrate_scan_set_vis", slot - 1, scan - 1);
  vis_cloud_indicator();
  return 0;
}

double vis_std_dev(int32_t n, double sum, double sum_sq) {
  if (n < 2) return 0.0;
  // Sum of squared deviations, derived from the two sums alone. For the values 1 and 3 it is 10 -
  // 16 / 2 = 2, the variance is 2 and the result about 1.41.
  const double s = sum_sq - sum * sum / n;
  const double var = s / (n - 1);
  if (var >= 0.0) return std::sqrt(var);
  // Rounding can push a near-zero variance slightly below 0. A deviation tiny against sum_sq
  // passes silently, a larger one is logged, and both give 0.
  if (!(std::fabs(s / sum_sq) < 1.1920928955078125e-07)) vesk_msg(L1BVIR_VIS_NEG_VARIANCE, "vis_cloud_indicator", var);
  return 0.0;
}

int32_t vis_cloud_indicator() {
  for (vis_l1b_footprint& r : radiance_data_vis) {
    int32_t k = 0, l = 0;
    double sum1 = 0, sq1 = 0, sumv = 0, sqv = 0;
    for (int32_t d = 0; d < VIS_DETECTORS; ++d)
      for (int32_t s = 0; s < VIS_SAMPLES; ++s) {
        const float r1 = r.radiances[0][d][s], r2 = r.radiances[1][d][s], r3 = r.radiances[2][d][s];
        // Comparing floats exactly works because rejected samples were assigned this same
        // constant.
        if (r1 != VESK_FILL_F) {
          ++k;
          sum1 += r1;
          sq1 += static_cast<double>(r1) * r1;
        }
        // The ratio needs both radiances and a non-zero sum; r3 = 3 and r2 = 1 give (3 - 1) / (3 +
        // 1) = 0.5.
        if (r2 != VESK_FILL_F && r3 != VESK_FILL_F && r3 + r2 != 0.0f) {
          const double v = (static_cast<double>(r3) - r2) / (static_cast<double>(r3) + r2);
          ++l;
          sumv += v;
          sqv += v * v;
        }
      }
    if (k == 0) {
      r.bright_index = r.inhomo_index = -1;
      continue;
    }
    // Gives 1 to 5; vis_QA looks for 1 as dark and 5 as bright.
    r.bright_index = static_cast<int16_t>(1 + class_below(sum1 / k, limit_ch1, 4, 1));
    if (l == 0) {
      r.inhomo_index = -1;
      continue;
    }
    const int16_t a = class_below(vis_std_dev(k, sum1, sq1), limit_ch1_stdev, 4, 10);
    const int16_t b = class_below(vis_std_dev(l, sumv, sqv), limit_ndvi_stdev, 6, 1);
    // Tens come from the first channel's spread (0 to 40), units from the ratio's spread (0 to 6),
    // so classes 20 and 3 give 23.
    r.inhomo_index = static_cast<int16_t>(a + b);
  }
  return 0;
}
