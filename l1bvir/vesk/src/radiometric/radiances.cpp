// Radiances of one infrared line: every footprint and channel from its count, the offset
// interpolated to the footprint's time, the granule gain, the nonlinearity and the
// polarization correction at the footprint's scan angle; the footprint counters, the
// scene-count flags and the window-channel differences of scene inhomogeneity. Then the
// spectral calibration of the line.
#include <cmath>
#include <cstring>
#include <numbers>

#include "cal_store.h"
#include "l1a_records.h"
#include "l1b_records.h"
#include "pge.h"
#include "science.h"
#include "vesk_spectral.h"
#include "status_codes.h"
#include "vesk_cal_params.h"
#include "vesk_msg.h"
#include "vesk_offsets.h"
#include "vesk_radiance.h"

vesk_fill_counts vesk_radiance_fill;

namespace {

constexpr const char* k_module = "footprint_to_radiance_vesk";
constexpr uint16_t k_saturated = 0xFFFF;

bool usable_state(int32_t state) { return state == STATE_PROCESS || state == STATE_SPECIAL; }

// Per-channel constants of the radiance equation, set once per run (the parameters do not
// change within a run): cos 2 delta, sin 2 delta, and the largest radiance a scene can have,
// that of a black body of k_hottest_scene at the channel's frequency (0: no limit known).
constexpr double k_hottest_scene = 1000.0;   // K
double g_cos2delta[VESK_CHANNELS], g_sin2delta[VESK_CHANNELS];
float g_radiance_limit[VESK_CHANNELS];
bool g_constants_ready = false;

void prepare_constants() {
  if (g_constants_ready) return;
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
    g_cos2delta[c] = std::cos(2.0 * polarization_param.angle[c]);
    g_sin2delta[c] = std::sin(2.0 * polarization_param.angle[c]);
    const double limit = dbl_planck(k_hottest_scene, freqs.freq[freqs_ir_index(c + 1)]);
    g_radiance_limit[c] = std::isfinite(limit) && limit > 0.0 ? static_cast<float>(limit) : 0.0f;
  }
  g_constants_ready = true;
}

// A calibrated radiance no scene can give: NaN, infinity, or beyond the radiance of the
// hottest scene either way (coefficients that defeat the calibration give such values).
bool unphysical(float rad, int32_t c) {
  return !std::isfinite(rad) || (g_radiance_limit[c] > 0.0f && std::fabs(rad) > g_radiance_limit[c]);
}

// Channels of one footprint whose count underflowed (0) or saturated (0xFFFF).
struct range_count {
  int32_t n = 0, lowest = 0, highest = 0;   // 1-based channels
  void add(int32_t channel) {
    if (n == 0) lowest = channel;
    highest = channel;
    ++n;
  }
};

void report_underflow(const range_count& u, int32_t line, int32_t fp) {
  if (u.n == 1) {
    if (print_Level1B >= 1) vesk_msg(L1BVIR_VESK_UNDERFLOW_ONE, k_module, line, fp, u.lowest);
  } else if (u.n == 2) {
    if (print_Level1B >= 1) vesk_msg(L1BVIR_VESK_UNDERFLOW_TWO, k_module, line, fp, u.lowest, u.highest);
  } else {
    vesk_msg(L1BVIR_VESK_UNDERFLOW_MANY, k_module, line, fp, u.n, u.lowest, u.highest);
  }
}

void report_saturation(const range_count& s, int32_t line, int32_t fp, int16_t glint_km) {
  if (s.n == 1) {
    if (print_Level1B >= 1) vesk_msg(L1BVIR_VESK_SATURATED_ONE, k_module, line, fp, s.lowest);
  } else if (s.n == 2) {
    if (print_Level1B >= 1) vesk_msg(L1BVIR_VESK_SATURATED_TWO, k_module, line, fp, s.lowest, s.highest);
  } else if (glint_km > 50 || s.lowest < 2001) {
    // Short-wave channels saturating near the sun glint are expected; anything else is not.
    vesk_msg(L1BVIR_VESK_SATURATED_MANY, k_module, line, fp, s.n, s.lowest, s.highest, static_cast<int32_t>(glint_km));
  } else if (print_Level1B >= 1) {
    vesk_msg(L1BVIR_VESK_SATURATED_GLINT, k_module, line, fp, s.n, s.lowest, s.highest, static_cast<int32_t>(glint_km));
  }
}

// Radiance of channel c (0-based) in footprint r, -9999 when either is.
float radiance_of(const vesk_l1b_footprint& r, int32_t channel) {
  return channel >= 1 && channel <= VESK_CHANNELS ? r.radiances[channel - 1] : VESK_FILL_F;
}

// Difference of two window channels (1-based) and whether it exceeds threshold x the
// combined noise.
float window_difference(const vesk_l1b_footprint& r, int32_t a, int32_t b, float threshold, bool* inhomogeneous) {
  const float ra = radiance_of(r, a), rb = radiance_of(r, b);
  *inhomogeneous = false;
  if (isVeskBadFloat(ra) || isVeskBadFloat(rb)) return VESK_FILL_F;
  const float d = ra - rb;
  const float* nen = granhdr_vesk.NeN;
  const double noise = std::sqrt(static_cast<double>(nen[a - 1]) * nen[a - 1] + static_cast<double>(nen[b - 1]) * nen[b - 1]);
  *inhomogeneous = std::fabs(d) > threshold * noise;
  return d;
}

}  // namespace

int32_t footprint_to_radiance_vesk(int32_t index, int32_t scan_set, int32_t scan0) {
  (void)scan_set;
  prepare_constants();
  vesk_granhdr& g = granhdr_vesk;
  granhdr_common& head = g.head;
  const int32_t line = cal_line_index(index, scan0 + 1);
  const int32_t granule_line = SCANS_PER_SCANSET * (index - first_scanset_to_calibrate) + scan0 + 1;
  vesk_xheader& xh = xheader_vesk_cal[line];
  const vesk_coef_record& set0 = calib_coef_data_vesk[0][scan0][index - 1];
  const vesk_coef_record& set1 = calib_coef_data_vesk[1][scan0][index - 1];
  const double t1 = set0.head.cal_footprint_TAI, t4 = set1.head.cal_footprint_TAI;
  int32_t result = 0;
  vesk_fill_counts& fill = vesk_radiance_fill;
  if (granule_line == 1) fill = vesk_fill_counts{};
  fill.values += static_cast<int64_t>(VESK_FOOTPRINTS) * VESK_CHANNELS;

  // The polarization's mirror term of the line, per channel. Without the scan-mirror
  // temperature it has no value, and neither has any radiance of the line.
  const bool mirror_ok = !isVeskBadFloat(xh.ScMirrorTemp);
  static double mirror[VESK_CHANNELS];
  if (mirror_ok) {
    for (int32_t c = 0; c < VESK_CHANNELS; ++c)
      mirror[c] = dbl_planck(xh.ScMirrorTemp, freqs.freq[freqs_ir_index(c + 1)]) * polarization_param.PrPt[c];
  } else {
    vesk_msg(L1BVIR_VESK_NO_TEMPERATURE, k_module, granule_line, "scan-mirror", "radiances");
    result = -1;
  }

  bool weight_reported = false, count_reported = false;
  for (int32_t i = 0; i < VESK_FOOTPRINTS; ++i) {
    const vesk_l1a_footprint& in = footprint_data_vesk[i];
    vesk_l1b_footprint& out = radiance_data_vesk[i];
    float* rad = out.radiances;

    // 1., 2. The footprint head, the state counters and the sun-glint counter.
    out.geo = in.geo;
    const int32_t state = in.geo.state;
    switch (state) {
      case STATE_PROCESS: ++head.NumProcessData; break;
      case STATE_SPECIAL: ++head.NumSpecialData; break;
      case STATE_ERRONEOUS: ++head.NumBadData; break;
      default: ++head.NumMissingData; break;
    }
    const int16_t glint = in.geo.sun_glint_distance;
    if (usable_state(state) && glint > 0 && glint < sun_glint_threshold_vesk) ++head.num_glint_50km;

    // 3. The radiances.
    bool fallback = false;
    const double w = vesk_offset_weight(in.geo.Time, t1, t4, &fallback);
    if (fallback) {
      result = -1;
      if (!weight_reported && print_Level1B >= 2)
        vesk_msg(L1BVIR_VESK_OFFSET_WEIGHT, k_module, granule_line, "scene", t4, t1);
      weight_reported = true;
    }
    const double theta = in.geo.scanang * (std::numbers::pi / 180.0);
    const double cos2t = std::cos(2.0 * theta), sin2t = std::sin(2.0 * theta);
    range_count underflow, saturated;
    int32_t no_coef = 0, first_no_coef = 0;
    int32_t good = 0, calibrated = 0, unusable = 0;
    for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
      if (usable_state(state) && g.ExcludedChans[c] <= 2) ++good;
      if (state == STATE_MISSING || !mirror_ok) {
        rad[c] = VESK_FILL_F;
        ++(state == STATE_MISSING ? fill.state : fill.no_mirror);
        continue;
      }
      const float o0 = set0.value[c], o1 = set1.value[c];
      const float gain = g.Gain[c];
      const bool offset_ok = !isVeskBadFloat(o0) && !isVeskBadFloat(o1);
      const bool gain_ok = !isVeskBadFloat(gain);
      if (!offset_ok || !gain_ok) {
        if (!offset_ok) xh.CalFlag[c] |= VESK_CALFLAG_OFFSET;
        if (!gain_ok) xh.CalFlag[c] |= VESK_CALFLAG_GAIN;
        rad[c] = VESK_FILL_F;
        bad_detector_flag[c] = 1;
        if (no_coef++ == 0) first_no_coef = c;
        ++fill.no_coef;
        continue;
      }
      const uint16_t dn = in.counts[c];
      if (vesk_valid_count(dn) && usable_state(state)) {
        const double u = w * o1 + (1.0 - w) * o0;
        const double p = polarization_param.PrPt[c];
        const double c1 = cos2t * g_cos2delta[c] + sin2t * g_sin2delta[c];   // cos(2 (theta - delta))
        const double c2 = g_cos2delta[c];
        const double x = dn - u;
        const float numerator =
            static_cast<float>(mirror[c] * (c1 + c2) + gain * x + vesk_nonlinearity_param.a2[c] * x * x);
        rad[c] = static_cast<float>(numerator / (1.0 + p * c1));
        if (unphysical(rad[c], c)) {
          ++(std::isfinite(rad[c]) ? fill.out_of_range : fill.not_finite);
          rad[c] = VESK_FILL_F;
          ++unusable;
        } else if (g.ExcludedChans[c] <= 2) {
          ++calibrated;
        }
        continue;
      }
      // An invalid count or a footprint in state 2.
      rad[c] = VESK_FILL_F;
      ++(usable_state(state) ? fill.bad_count : fill.state);
      if (!count_reported) {
        vesk_msg(L1BVIR_VESK_BAD_COUNT, k_module, granule_line, i + 1, state, c + 1, static_cast<int32_t>(dn));
        count_reported = true;
      }
      if (usable_state(state) && (dn == 0 || dn == k_saturated)) {
        xh.CalFlag[c] |= VESK_CALFLAG_SCENE_RANGE;
        if (g.ExcludedChans[c] <= 2) (dn == 0 ? underflow : saturated).add(c + 1);
      }
    }
    if (no_coef > 0) {
      result = -1;
      vesk_msg(L1BVIR_VESK_NO_COEF, k_module, granule_line, i + 1, no_coef, first_no_coef + 1,
               static_cast<double>(set0.value[first_no_coef]), static_cast<double>(g.Gain[first_no_coef]));
    }
    if (unusable > 0 && print_Level1B >= 2)
      vesk_msg(L1BVIR_VESK_UNPHYSICAL, k_module, granule_line, i + 1, unusable);
    // A footprint without a calibrated radiance is bad data, whatever its level-1A state.
    fill.good_usable += good;
    fill.good_calibrated += calibrated;
    if (good > 0 && calibrated == 0) {
      --(state == STATE_PROCESS ? head.NumProcessData : head.NumSpecialData);
      ++head.NumBadData;
      ++fill.footprints_without;
    }

    // 4. Scene inhomogeneity from the two window-channel pairs.
    bool short_wave = false, long_wave = false;
    out.Rdiff_swindow = window_difference(out, g.Rdiff_swindow_M1a_chan, g.Rdiff_swindow_M2a_chan,
                                          Rdiff_swindow_threshold, &short_wave);
    out.Rdiff_lwindow = window_difference(out, g.Rdiff_lwindow_M8_chan, g.Rdiff_lwindow_M9_chan,
                                          Rdiff_lwindow_threshold, &long_wave);
    out.SceneInhomogeneous = static_cast<uint8_t>((short_wave ? 0x80 : 0) | (long_wave ? 0x40 : 0));

    // 5. Underflow and saturation.
    if (underflow.n > 0) {
      ++g.NumUnderflowFOVs;
      report_underflow(underflow, granule_line, i + 1);
    }
    if (saturated.n > 0) {
      ++g.NumSaturatedFOVs;
      report_saturation(saturated, granule_line, i + 1, glint);
    }
  }
  return result;
}

int32_t calibrate_scan_set_vesk(int32_t index, int32_t scan_set, int32_t scan, int32_t* spectral_switch) {
  int32_t status = footprint_to_radiance_vesk(index, scan_set, scan - 1);
  std::strncpy(granhdr_vesk.head.processing_level, "level1B", sizeof granhdr_vesk.head.processing_level - 1);
  // The spectral calibration of the line: it reads the line's radiances (radiance_data_vesk)
  // and, at the granule's last line, writes the spectral fields of granhdr_vesk
  // (spec_*_upwell, spec_*_pary, spectral_TAI, spectral_freq, spectral_freq_unc and the
  // spectral bit of CalChanSummary) and vesk_calculated_freqs.
  if (*spectral_switch != 0 && spectral_init_ok != 0) status = vesk_calc_spectral_coefs(index, scan - 1, vesk_calculated_freqs);
  return status;
}
