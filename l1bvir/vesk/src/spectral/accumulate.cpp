// Accumulation of the spectra that the grating fit locates the features in: the upwelling
// radiances of the near-nadir footprints whose features show enough contrast, per
// climatology; the parylene ratios and the reference-view spectrum from the calibration
// store; and the choice of the climatology that matches the granule.
#include <algorithm>

#include "cal_store.h"
#include "l1b_records.h"
#include "pgs_smf.h"
#include "vesk_cal_params.h"
#include "vesk_offsets.h"
#include "vesk_spectral.h"

// Builds up mean spectra over the lines of a granule for the grating fit to work on.
// accum_feature_radiances is called once per line and adds to the global sums and counts below; on
// the last line it divides the sums in place, so no line may be added after that. Upwelling
// channels enter only through features that pass pass_ratio_test_upwelling, whereas the parylene
// ratios and the reference spectrum come from the stored calibration views and coefficients. The
// land and day sums gathered on the way become fractions of the kind climatology_selection
// compares with the climatology table.
float radiance_array_upwelling[SPEC_MAX_UPWELLING_CLIMATOLOGIES][VESK_CHANNELS];
int32_t radiance_cnt_upwelling[SPEC_MAX_UPWELLING_CLIMATOLOGIES][VESK_CHANNELS];
float radiance_array_parylene[VESK_CHANNELS];
int32_t radiance_cnt_parylene[VESK_CHANNELS];
// Sum of calibrated radiances over all channels of the reference view, unlike
// radiance_array_parylene, which holds count ratios for feature channels only.
float accum_pary_radiance[VESK_CHANNELS];
int32_t num_pary_radiance[VESK_CHANNELS];
// Number of contrast tests made per climatology, including those on footprints whose state keeps
// them out of the sums.
int16_t num_contrast[SPEC_MAX_UPWELLING_CLIMATOLOGIES];
int16_t num_hi_contrast[SPEC_MAX_UPWELLING_CLIMATOLOGIES];
leng_struct spec_feature_contrast_stats[SPEC_MAX_UPWELLING_CLIMATOLOGIES][SPEC_MAX_FEATURES_UPWELLING];

namespace {

// Exact comparison with the fill works because -9999 has an exact float representation.
constexpr float k_fill = -9999.0f;
constexpr int k_reference_view = 5;   // calibration position 6, 0-based
constexpr int k_blackbody_view = 4;   // position 5
constexpr int k_offset_set = 0;       // offset at the time of space view 1
constexpr int k_gain_set = 2;

bool usable_state(int32_t state) { return state == 0 || state == 1; }

// Means of the channels that have a count; true when any has.
bool finish_means(float* sums, const int32_t* counts) {
  // A channel without a count keeps its sum of 0, so the count array is needed to tell it from a
  // real mean of 0.
  bool any = false;
  for (int c = 0; c < VESK_CHANNELS; ++c)
    if (counts[c] > 0) {
      sums[c] /= static_cast<float>(counts[c]);
      any = true;
    }
  return any;
}

void accumulate_upwelling(int32_t line) {
  // The accumulators have a fixed first dimension, which this bound protects.
  const int32_t nclim = std::min(num_of_climatologies_upwelling, SPEC_MAX_UPWELLING_CLIMATOLOGIES);
  for (int32_t fp = SPEC_FIRST_NADIR_FOOTPRINT; fp <= SPEC_LAST_NADIR_FOOTPRINT; ++fp) {
    const vesk_l1b_footprint& r = radiance_data_vesk[fp];
    const bool state_ok = usable_state(r.geo.state);
    for (int32_t c = 0; c < nclim; ++c)
      for (int32_t f = 0; f < num_features_upwelling[c]; ++f) {
        ++num_contrast[c];
        // The test comes before the state check because it also records the contrast statistics,
        // which take in every footprint tested.
        if (!pass_ratio_test_upwelling(fp, f, line, c)) continue;
        ++num_hi_contrast[c];
        if (!state_ok) continue;
        const feature_record& feat = feature_data_upwelling[c][f];
        // A channel shared by two passing features of a climatology is added twice and counted
        // twice, so it still averages correctly within one footprint but weighs more across
        // footprints.
        for (int32_t ch = feat.first_channel; ch <= feat.last_channel; ++ch)
          if (r.radiances[ch] != k_fill) {
            radiance_array_upwelling[c][ch] += r.radiances[ch];
            ++radiance_cnt_upwelling[c][ch];
          }
      }
  }
}

// Ratios (reference - offset) / (blackbody - offset) of the channels of the first parylene
// climatology's features.
void accumulate_parylene_ratios(int32_t slot0, int32_t scan) {
  const vesk_calib_footprint& ref = calib_footprint_data_vesk[k_reference_view][scan][slot0];
  // The empty check guards the use of element 0 below.
  if (!usable_state(ref.state) || feature_data_parylene.empty()) return;
  const vesk_calib_footprint& bb = calib_footprint_data_vesk[k_blackbody_view][scan][slot0];
  const float* offset = calib_coef_data_vesk[k_offset_set][scan][slot0].value;
  for (const feature_record& feat : feature_data_parylene[0])
    for (int32_t ch = feat.first_channel; ch <= feat.last_channel; ++ch) {
      if (!vesk_valid_count(ref.counts[ch]) || !vesk_valid_count(bb.counts[ch]) || offset[ch] == k_fill) continue;
      const float below = bb.counts[ch] - offset[ch];
      if (below == 0.0f) continue;
      // Reference 3000, blackbody 5000 and offset 1000 add 2000 / 4000 = 0.5.
      radiance_array_parylene[ch] += (ref.counts[ch] - offset[ch]) / below;
      ++radiance_cnt_parylene[ch];
    }
}

// The reference view's radiance spectrum; its mean goes into ave_pary_spectrum at the last line.
void accumulate_reference_spectrum(int32_t slot0, int32_t scan, bool last) {
  const vesk_calib_footprint& ref = calib_footprint_data_vesk[k_reference_view][scan][slot0];
  const float* offset = calib_coef_data_vesk[k_offset_set][scan][slot0].value;
  const float* gain = calib_coef_data_vesk[k_gain_set][scan][slot0].value;
  if (usable_state(ref.state))
    for (int c = 0; c < VESK_CHANNELS; ++c) {
      const uint16_t n = ref.counts[c];
      if (n == 0 || n == 0xFFFF || offset[c] == k_fill || gain[c] == k_fill) continue;
      // A count of 1500 with offset 1000 and gain 0.5 adds a radiance of 250.
      accum_pary_radiance[c] += (n - offset[c]) * gain[c];
      ++num_pary_radiance[c];
    }
  // This stands outside the state check so that the mean is still stored when the last line's own
  // reference view is unusable. Channels without a sum leave the header untouched.
  if (last)
    for (int c = 0; c < VESK_CHANNELS; ++c)
      if (num_pary_radiance[c] > 0)
        granhdr_vesk.ave_pary_spectrum[c] = accum_pary_radiance[c] / static_cast<float>(num_pary_radiance[c]);
}

}  // namespace

// The table is for a 365-day year: 1 March gives 59 + 1 = 60, and 31 December gives 365.
int32_t spectral_day_of_year(int32_t month, int32_t day) {
  static constexpr int32_t before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (month < 1 || month > 12) return 1;
  return before[month - 1] + day;
}

void climatology_selection(float land_fraction, float day_fraction) {
  PGS_SMF_Begin("climatology_selection");
  const int32_t d = spectral_day_of_year(granhdr_vesk.head.start_month, granhdr_vesk.head.start_day);
  const double lat = radiance_data_vesk[SPEC_LAND_FOOTPRINT].geo.Latitude;
  const int32_t land = land_fraction > 0.5f ? 1 : 0;
  const int32_t day = day_fraction > 0.5f ? 1 : 0;
  // Entry 0 stays selected when nothing matches.
  climatology_index = 0;
  const int32_t n = std::min<int32_t>(num_of_climatologies_upwelling, static_cast<int32_t>(climatology.size()));
  for (int32_t i = 0; i < n; ++i) {
    const climatology_entry& e = climatology[i];
    // Ranges include their start and exclude their end, so adjoining entries do not both match;
    // the first match wins. A day range cannot wrap around the new year, and day_2 must be 366 to
    // take in 31 December.
    if (e.day_1 <= d && d < e.day_2 && e.lat_1 <= lat && lat < e.lat_2 && e.land_sea == land && e.day_night == day) {
      climatology_index = i;
      break;
    }
  }
  PGS_SMF_End("climatology_selection");
}

// Despite the name, a difference is tested: radiances 40, 0 and 25 give hi 40, lo 25 and a
// contrast of 15 to compare with ratio_limit. With no usable channel the contrast is 0.
int32_t pass_ratio_test_upwelling(int32_t footprint, int32_t feature, int32_t line, int32_t clim) {
  const feature_record& f = feature_data_upwelling[clim][feature];
  const float* rad = radiance_data_vesk[footprint].radiances;
  float hi = 0.0f, lo = 0.0f;
  bool any = false;
  for (int32_t ch = f.first_channel; ch <= f.last_channel; ++ch) {
    const float r = rad[ch];
    if (r == k_fill || AB_state_flag[ch] > 2) continue;
    if (!any || r > hi) hi = r;
    // A zero radiance counts only while lo is unset (0).
    if (lo == 0.0f || (r != 0.0f && r < lo)) lo = r;
    any = true;
  }
  leng_fill(&spec_feature_contrast_stats[clim][feature], checked_diff(hi, lo), line, footprint + 1);
  return hi - lo >= f.ratio_limit ? 1 : 0;
}

int32_t accum_feature_radiances(int32_t scan_set, int32_t scan, int32_t* upwelling_ready, int32_t* parylene_ready,
                                float* land_sum, float* day_sum, int32_t* count) {
  PGS_SMF_Begin("vesk_get_nadir_radiances");
  // scan_set is 1-based and scan 0-based, and the result counts from 1: first set 5, scan_set 6
  // and scan 2 give 18 + 2 - 15 + 1 = 6.
  const int32_t line = 3 * scan_set + scan - 3 * first_scanset_to_calibrate + 1;
  const bool last = scan_set == last_scanset_to_calibrate && scan == SCANS_PER_SCANSET - 1;
  const int32_t slot0 = scan_set - 1;

  if (upwelling_feature_exist) accumulate_upwelling(line);
  const footprint_geo& geo = radiance_data_vesk[SPEC_LAND_FOOTPRINT].geo;
  // A negative land fraction leaves the line out of both sums, so they share one divisor.
  if (geo.landFrac >= 0.0f) {
    ++*count;
    *land_sum += geo.landFrac;
    if (radiance_data_vesk[SPEC_SOLZEN_FOOTPRINT].geo.solzen < SPEC_DAY_SOLZEN) *day_sum += 1.0f;
  }
  if (last) {
    if (upwelling_feature_exist) {
      const int32_t nclim = std::min(num_of_climatologies_upwelling, SPEC_MAX_UPWELLING_CLIMATOLOGIES);
      for (int32_t c = 0; c < nclim; ++c)
        if (finish_means(radiance_array_upwelling[c], radiance_cnt_upwelling[c])) *upwelling_ready = 1;
    }
    if (*count >= 1) {
      *land_sum /= static_cast<float>(*count);
      *day_sum /= static_cast<float>(*count);
    }
  }

  if (parylene_feature_exist) {
    accumulate_parylene_ratios(slot0, scan);
    // The means are formed only on the last line, since finish_means overwrites the sums.
    if (last && finish_means(radiance_array_parylene, radiance_cnt_parylene)) *parylene_ready = 1;
  }
  accumulate_reference_spectrum(slot0, scan, last);
  PGS_SMF_End("vesk_get_nadir_radiances");
  return 0;
}
