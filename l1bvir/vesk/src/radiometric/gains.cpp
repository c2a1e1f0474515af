// Gains of the infrared channels: one per line and channel from the blackbody view, the
// granule's gain per channel (a mean trimmed of the two highest and two lowest gains) and
// the cold-scene noise test of the blackbody signals.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "cal_store.h"
#include "l1b_records.h"
#include "pge.h"
#include "qa_stats.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_cal_params.h"
#include "vesk_msg.h"
#include "vesk_offsets.h"
#include "vesk_radiance.h"

float vesk_bb_signal[VESK_CHANNELS][VESK_GRANULE_LINES];
float vesk_bb_count[VESK_CHANNELS][VESK_GRANULE_LINES];
int32_t vesk_valid_gains[VESK_CHANNELS];

namespace {

constexpr const char* k_module = "vesk_calc_gain";
constexpr int k_bb_position = 5;   // blackbody calibration position (1-based)

bool usable_state(int32_t state) { return state == STATE_PROCESS || state == STATE_SPECIAL; }

// The two lowest and two highest valid gains of a channel, kept while streaming.
struct extremes {
  double low[2];
  double high[2];
};
extremes g_extremes[VESK_CHANNELS];

void keep_extremes(extremes& e, int32_t n_before, double g) {
  if (n_before == 0) {
    e.low[0] = e.low[1] = e.high[0] = e.high[1] = g;
    return;
  }
  if (n_before == 1) {
    // The first value fills both slots of each pair; the second takes its place.
    e.low[0] = std::min(e.low[0], g), e.low[1] = std::max(e.low[1], g);
    e.high[0] = std::max(e.high[0], g), e.high[1] = std::min(e.high[1], g);
    return;
  }
  if (g < e.low[0]) e.low[1] = e.low[0], e.low[0] = g;
  else if (g < e.low[1]) e.low[1] = g;
  if (g > e.high[0]) e.high[1] = e.high[0], e.high[0] = g;
  else if (g > e.high[1]) e.high[1] = g;
}

double planck(double t, int32_t chan0) { return dbl_planck(t, freqs.freq[freqs_ir_index(chan0 + 1)]); }

bool within(double x, const leng_struct& limits) { return x >= limits.range_min && x <= limits.range_max; }

// Cold-scene noise of one channel: lines whose blackbody signal strays from the granule's
// median by more than six times the scatter the gains allow, and by more than twice the
// count's own stray, get CalFlag bit 0.
int32_t cold_scene_noise(int32_t c, double mean_tbb, int32_t lines) {
  const vesk_granhdr& g = granhdr_vesk;
  const float ms = bb_signal_median(c, vesk_bb_signal);
  const float mc = bb_signal_median(c, vesk_bb_count);
  const float sigma = g.gain_stats[c].dev;
  const float gain = g.Gain[c];
  if (isVeskBadFloat(ms) || isVeskBadFloat(sigma) || isVeskBadFloat(gain) || gain == 0.0f || isVeskBadFloat(mean_tbb))
    return 0;
  const double scale = planck(mean_tbb, c) * sigma / (static_cast<double>(gain) * gain);
  int32_t flagged = 0;
  for (int32_t i = 0; i < lines; ++i) {
    const float s = vesk_bb_signal[c][i];
    if (isVeskBadFloat(s)) continue;
    const int32_t slot = first_scanset_to_calibrate + i / SCANS_PER_SCANSET;
    const int32_t scan = i % SCANS_PER_SCANSET + 1;
    const uint8_t flag = xheader_vesk_cal[cal_line_index(slot, scan)].CalFlag[c];
    // The same scan of the following scan set must not have popped either (within the
    // granule, where the pops are known).
    const bool next_pop = slot < last_scanset_to_calibrate &&
                          (xheader_vesk_cal[cal_line_index(slot + 1, scan)].CalFlag[c] & VESK_CALFLAG_POP);
    const double stray = std::fabs(static_cast<double>(s) - ms);
    if (stray > 6.0 * scale && stray > 2.0 * std::fabs(static_cast<double>(vesk_bb_count[c][i]) - mc) &&
        !(flag & VESK_CALFLAG_POP) && !next_pop) {
      xheader_vesk_cal[cal_line_index(slot, scan)].CalFlag[c] |= VESK_CALFLAG_COLD_NOISE;
      ++flagged;
    }
  }
  return flagged;
}

}  // namespace

double vesk_offset_weight(double t, double t1, double t4, bool* fallback) {
  if (t4 < t1 + 0.5) {
    *fallback = true;
    return 0.5;
  }
  return (t - t1) / (t4 - t1);
}

void copy_header(cal_view_head* destination, const vesk_calib_footprint* source) {
  static_assert(sizeof(cal_view_head) == 40);
  std::memcpy(destination, source, sizeof(cal_view_head));
}

float bb_signal_median(int32_t chan0, const float (*values)[VESK_GRANULE_LINES]) {
  const int32_t lines = std::clamp(SCANS_PER_SCANSET * (last_scanset_to_calibrate - first_scanset_to_calibrate + 1), 0,
                                   VESK_GRANULE_LINES);
  float v[VESK_GRANULE_LINES];
  int n = 0;
  for (int32_t i = 0; i < lines; ++i)
    if (!isVeskBadFloat(values[chan0][i])) v[n++] = values[chan0][i];
  if (n == 0) return VESK_FILL_F;
  std::nth_element(v, v + n / 2, v + n);
  const float upper = v[n / 2];
  if (n % 2) return upper;
  const float lower = *std::max_element(v, v + n / 2);
  return static_cast<float>(0.5 * (static_cast<double>(lower) + upper));
}

void vesk_calc_gain() {
  vesk_granhdr& g = granhdr_vesk;
  const int32_t lines = SCANS_PER_SCANSET * (last_scanset_to_calibrate - first_scanset_to_calibrate + 1);
  for (auto& row : vesk_bb_signal) std::fill(std::begin(row), std::end(row), VESK_FILL_F);
  for (auto& row : vesk_bb_count) std::fill(std::begin(row), std::end(row), VESK_FILL_F);
  std::memset(vesk_valid_gains, 0, sizeof vesk_valid_gains);

  // Per-channel constants of the gain equation.
  static double cos2delta[VESK_CHANNELS], sin2delta[VESK_CHANNELS];
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
    cos2delta[c] = std::cos(2.0 * polarization_param.angle[c]);
    sin2delta[c] = std::sin(2.0 * polarization_param.angle[c]);
  }

  static bool first_check_of_run = true;
  int32_t seen = 0;
  for (int32_t k = first_scanset_to_calibrate; k <= last_scanset_to_calibrate; ++k)
    for (int32_t s = 1; s <= SCANS_PER_SCANSET; ++s) {
      const int32_t line = cal_line_index(k, s);
      const int32_t i = SCANS_PER_SCANSET * (k - first_scanset_to_calibrate) + s - 1;   // 0-based in the granule
      const int32_t granule_line = i + 1;
      const vesk_calib_footprint& bb = calib_footprint_data_vesk[k_bb_position - 1][s - 1][k - 1];
      vesk_coef_record& gains = calib_coef_data_vesk[2][s - 1][k - 1];
      const vesk_coef_record& set0 = calib_coef_data_vesk[0][s - 1][k - 1];
      const vesk_coef_record& set1 = calib_coef_data_vesk[1][s - 1][k - 1];
      vesk_xheader& xh = xheader_vesk_cal[line];

      // 1. The blackbody view's head and its timing.
      copy_header(&gains.head, &bb);
      const pgs_status timing = cal_ftp_validity_check(1, bb.cal_footprint_TAI, first_check_of_run ? 1 : 0,
                                                       SCANS_PER_SCANSET, bb.state, &seen, "VESK");
      first_check_of_run = false;
      if (timing != 0) vesk_msg(L1BVIR_VIEW_TIMING, k_module, "VESK", k_bb_position, granule_line, timing);

      // 2. The offset at the blackbody's time.
      bool fallback = false;
      const double w =
          vesk_offset_weight(bb.cal_footprint_TAI, set0.head.cal_footprint_TAI, set1.head.cal_footprint_TAI, &fallback);
      if (fallback && print_Level1B >= 2)
        vesk_msg(L1BVIR_VESK_OFFSET_WEIGHT, k_module, granule_line, "blackbody", set1.head.cal_footprint_TAI,
                 set0.head.cal_footprint_TAI);

      // 4. The line's temperatures: the blackbody thermometers, scan mirror and scanner head.
      const double therm[VESK_BB_THERMOMETERS] = {xh.CaBbTempV1, xh.CaBbTempV2, xh.CaBbTemp3, xh.CaBbTemp4};
      bool thermometers_ok = true;
      for (double t : therm) thermometers_ok = thermometers_ok && !isVeskBadFloat(t);
      // Without the mirror or head temperature the equation has no value either.
      const bool temps_ok = !isVeskBadFloat(xh.ScMirrorTemp) && !isVeskBadFloat(xh.ScHeadTemp1);
      if (!temps_ok)
        vesk_msg(L1BVIR_VESK_NO_TEMPERATURE, k_module, granule_line,
                 isVeskBadFloat(xh.ScMirrorTemp) ? "scan-mirror" : "scanner-head", "gains");
      const bool state_ok = usable_state(bb.state);
      const double theta = bb.cal_scanang * (std::numbers::pi / 180.0);
      const double cos2t = std::cos(2.0 * theta), sin2t = std::sin(2.0 * theta);

      for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
        const float o0 = set0.value[c], o1 = set1.value[c];
        const bool offset_ok = !isVeskBadFloat(o0) && !isVeskBadFloat(o1);
        const double o = offset_ok ? w * o1 + (1.0 - w) * o0 : VESK_FILL;
        const uint16_t count = bb.counts[c];
        const bool count_ok = vesk_valid_count(count);

        // 3. The blackbody signal.
        double signal = VESK_FILL;
        if (offset_ok && state_ok && count_ok && !(xh.CalFlag[c] & VESK_CALFLAG_POP)) signal = count - o;
        leng_fill(&g.input_bb_signals[c], signal, granule_line, k_bb_position);
        if (!isVeskBadFloat(signal)) {
          vesk_bb_signal[c][i] = static_cast<float>(signal);
          vesk_bb_count[c][i] = count;
        }

        // 4. The blackbody temperature of the channel's module.
        double tbb = VESK_FILL;
        if (thermometers_ok) {
          const vesk_chan_block_rec& m = vesk_chan_block[block_num[c]];
          tbb = temp_bias0[c];
          for (int t = 0; t < VESK_BB_THERMOMETERS; ++t) tbb += m.therm_weight[t] * therm[t];
        }
        if (c == 0) leng_fill(&g.input_bb_temp, tbb, granule_line, 0);

        // 5., 6. The gain of the line. A fill signal (a pop, or no offset) gives none, whatever
        // the signal limits.
        float gain = VESK_FILL_F;
        if (offset_ok && o >= 0.0 && !isVeskBadFloat(signal) && within(signal, g.input_bb_signals[c]) &&
            !isVeskBadFloat(tbb) && within(tbb, g.input_bb_temp) && temps_ok && state_ok && count_ok &&
            count - o != 0.0) {
          const double p = polarization_param.PrPt[c];
          const double c1 = cos2t * cos2delta[c] + sin2t * sin2delta[c];   // cos(2 (theta - delta))
          const double c2 = cos2delta[c];
          const double eobc = vesk_nonlinearity_param.Eobc[c], ecav = vesk_nonlinearity_param.Ecav[c];
          const double a2 = vesk_nonlinearity_param.a2[c];
          const double bb_radiance = eobc * (planck(tbb, c) + ecav * planck(xh.ScHeadTemp1, c));
          gain = static_cast<float>((bb_radiance * (1.0 + p * c1) - planck(xh.ScMirrorTemp, c) * p * (c1 + c2) -
                                     a2 * signal * signal) /
                                    signal);
        }
        gains.value[c] = gain;

        // 7. The gain statistics and the extremes of the valid gains.
        ueng_fill(&g.gain_stats[c], gain, granule_line, 0);
        if (!isVeskBadFloat(gain)) keep_extremes(g_extremes[c], vesk_valid_gains[c]++, gain);
      }
    }

  // The granule gain of each channel.
  leng_finish(&g.input_bb_temp);
  int32_t few = 0, none = 0, noisy = 0;
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
    ueng_struct& st = g.gain_stats[c];
    ueng_finish(&st);
    const int32_t n = vesk_valid_gains[c];
    if (n < VESK_MIN_GAINS) {
      g.Gain[c] = st.mean;
      ++few;
      if (n == 0) ++none;
      for (int32_t k = first_scanset_to_calibrate; k <= last_scanset_to_calibrate; ++k)
        for (int32_t s = 1; s <= SCANS_PER_SCANSET; ++s)
          xheader_vesk_cal[cal_line_index(k, s)].CalFlag[c] |= VESK_CALFLAG_GAIN;
    } else {
      // The sum of the valid gains is the record's running sum (mean x n).
      const extremes& e = g_extremes[c];
      g.Gain[c] = static_cast<float>((st.sum - e.high[0] - e.high[1] - e.low[0] - e.low[1]) / (n - 4));
    }
  }

  // Cold-scene noise.
  const double mean_tbb = g.input_bb_temp.mean;
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) noisy += cold_scene_noise(c, mean_tbb, lines);
  if (print_Level1B >= 1) vesk_msg(L1BVIR_VESK_GAIN_SUMMARY, k_module, lines, few, none, noisy);
}

pgs_status calc_radiometric_cal_coefs_vesk() {
  vesk_calc_offset();
  vesk_calc_gain();
  return 0;
}
