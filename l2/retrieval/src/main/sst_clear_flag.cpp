// Sea-surface clear flags of a field of regard (sst_clear_flag): SST predictions from the
// 11-micron split window and, at night, from the 4-micron window against the forecast
// surface temperature, and the spatial coherence of the 3 x 3 array.
#include <algorithm>
#include <cmath>

#include "clear_tests.h"
#include "l2_blocks.h"
#include "l2_emissivity.h"
#include "level2_records.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

// Decides for each of the nine spots of a footprint whether the sea surface is seen clear, once
// from the 11-micron and once from the 4-micron channels. sst_clear_flag drives the work: it
// resets the results in l2d_best, stores predicted-minus-forecast temperatures for the water
// spots, has the spread over the array computed, and then compares both with the limits in
// clear_test_block. Spots are numbered 1 to 9, line by line. The 11-micron coherence reads the
// stored differences, so these must be made first; the 4-micron coherence starts again from the
// radiances.
constexpr float DEG_TO_RAD = 0.017453292f;
constexpr int32_t STATE_PROCESS = 0;
constexpr float SST_MIN_TSURF = 271.3f;
constexpr int8_t FLAG_CLEAR = 1, FLAG_CLOUD = 0, FLAG_NOT_ATTEMPTED = -1;   // -1: 255 as a byte
constexpr int32_t SST_4UM_CHANNELS = 2;   // channels of the 4-micron prediction

bool valid_spot(const int32_t& fp, const int32_t& s) { return fp >= 1 && fp <= L2_FOOTPRINTS && s >= 1 && s <= 9; }

const vesk_l1b_footprint& spot_record(const int32_t& fp, const int32_t& s) {
  return scan_set_data[fp - 1].vesk[(s - 1) / 3][(s - 1) % 3];
}

// A radiance that gives no brightness temperature: the fill value, or not above 0.
bool no_temperature(float radiance) { return isVeskBadFloat(radiance) || !(radiance > 0.0f); }

float channel_wavenumber(int32_t chan) { return freqs.freq[freqs_ir_index(chan)]; }

// The brightness temperature of a radiance above r200k, the linear form below it.
float bt_or_linear(float radiance, int32_t chan, float r200k, float dtdb200k) {
  if (radiance > r200k) return brtemp(channel_wavenumber(chan), radiance);
  return r200k + (radiance - r200k) * dtdb200k;
}

bool water(const vesk_l1b_footprint& f) { return f.geo.landFrac < clear_test_block.land_water_cutoff; }

// Sample standard deviation (divisor n - 1) of the values, in double precision.
double sample_sd(const double* v, int32_t n) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += v[i];
  const double mean = sum / n;
  double ss = 0.0;
  for (int32_t i = 0; i < n; ++i) ss += (v[i] - mean) * (v[i] - mean);
  // Needs n of at least 2, or the divisor is zero; both coherence routines return before calling
  // with fewer.
  return std::sqrt(ss / (n - 1));
}

void set_all(float (&a)[3][3], float v) { std::fill(&a[0][0], &a[0][0] + 9, v); }
void set_all(int8_t (&a)[3][3], int8_t v) { std::fill(&a[0][0], &a[0][0] + 9, v); }

}  // namespace

// A weighted sum of brightness temperatures plus an offset, minus the forecast: a prediction of
// 285.5 K against 287 K gives -1.5. One channel without a temperature voids the spot, because the
// weights only hold for the full list.
float cloud_discrim_sst_lw(const int32_t& fp, const int32_t& s) {
  if (!valid_spot(fp, s)) return L2_FILL;
  const clear_test_params& t = clear_test_block;
  const int32_t n = std::min(t.nch_sst_11um, CLEAR_TEST_LIST);
  if (n < 1) return L2_FILL;
  const vesk_l1b_footprint& f = spot_record(fp, s);
  double sum = 0.0;
  for (int32_t l = 0; l < n; ++l) {
    const int32_t chan = t.sst_chan_id_11um[l];
    const float r = f.radiances[chan - 1];
    if (no_temperature(r)) return L2_FILL;
    sum += static_cast<double>(t.sst_coeff_11um_a[l]) * brtemp(channel_wavenumber(chan), r);
  }
  return static_cast<float>((sum + t.sst_coeff_11um_b) - l2d_best[fp - 1].tsurf_forecast);
}

float cloud_discrim_sst_sw(const int32_t& fp, const int32_t& s) {
  if (!valid_spot(fp, s)) return L2_FILL;
  const clear_test_params& t = clear_test_block;
  const int32_t n = std::min(t.nch_sst_4um, CLEAR_TEST_LIST);
  // The regression below uses the difference of two channels, so a shorter list cannot be
  // evaluated.
  if (n < SST_4UM_CHANNELS) return L2_FILL;
  const vesk_l1b_footprint& f = spot_record(fp, s);
  float clr_test_freq[CLEAR_TEST_LIST], clr_test_emiss[CLEAR_TEST_LIST], clr_test_bt[CLEAR_TEST_LIST];
  for (int32_t l = 0; l < n; ++l) clr_test_freq[l] = channel_wavenumber(t.sst_chan_id_4um[l]);
  masuda(clr_test_freq, clr_test_emiss, n, t.wind_speed, f.geo.satzen);
  for (int32_t l = 0; l < SST_4UM_CHANNELS; ++l) {
    const int32_t chan = t.sst_chan_id_4um[l];
    const float r = f.radiances[chan - 1];
    if (no_temperature(r)) return L2_FILL;
    clr_test_bt[l] = bt_or_linear(r, chan, t.r200k_sst[l], t.dtdb200k_sst[l]);
  }
  // A longer list is only reported; the result still comes from the first two channels.
  if (n > SST_4UM_CHANNELS) vesk_msgf(L2_INFO_COUNT, "cloud_discrim_sst_sw()", "NCH_SST_4UM exceeds 2 with a value of ", i2s(n));
  const float* a = t.sst_coeff_4um;
  const float bt1 = clr_test_bt[0], bt2 = clr_test_bt[1];
  // The first channel is corrected for the slant path (1 / cos of the zenith angle, in degrees),
  // for the channel difference and for the reflectivity, 1 minus the emissivity from masuda.
  const float sst = bt1 + a[0] / std::cos(f.geo.satzen * DEG_TO_RAD) + a[1] * (bt1 - bt2) + a[2] * (1.0f - clr_test_emiss[0]);
  return static_cast<float>(static_cast<double>(sst) - l2d_best[fp - 1].tsurf_forecast);
}

void cloud_discrim_coh_sw(const int32_t& fp) {
  if (fp < 1 || fp > L2_FOOTPRINTS) return;
  const clear_test_params& t = clear_test_block;
  level2_data& best = l2d_best[fp - 1];
  // Set before the early returns, so that a case with too few values leaves the fill and not an
  // old result.
  set_all(best.spatial_coh_4um, L2_FILL);
  const int32_t n = std::min(t.nch_coh_4um, CLEAR_TEST_LIST);
  if (n < 1) return;
  // Room for every listed channel in all nine spots.
  double v[9 * CLEAR_TEST_LIST];
  int32_t count = 0, spots = 0;
  for (int32_t s = 1; s <= 9; ++s) {
    const vesk_l1b_footprint& f = spot_record(fp, s);
    if (f.geo.state != STATE_PROCESS || !water(f)) continue;
    const int32_t before = count;
    for (int32_t l = 0; l < n; ++l) {
      const int32_t chan = t.coh_chan_id_4um[l];
      const float r = f.radiances[chan - 1];
      // Unlike in the SST predictions, a bad channel is just left out and the spot's other
      // channels still count.
      if (no_temperature(r)) continue;
      v[count++] = bt_or_linear(r, chan, t.r200k_coh[l], t.dtdb200k_coh[l]);
    }
    // Adds 1 when the spot supplied at least one value.
    spots += count > before;
  }
  // Two channels of a single spot give count = 2 but spots = 1; that says nothing about spatial
  // variation, so the fill stays.
  if (count < 2 || spots < 2) return;
  set_all(best.spatial_coh_4um, static_cast<float>(sample_sd(v, count)));
}

void cloud_discrim_coh_lw(const int32_t& fp) {
  if (fp < 1 || fp > L2_FOOTPRINTS) return;
  level2_data& best = l2d_best[fp - 1];
  double v[9];
  int32_t count = 0;
  for (int32_t s = 1; s <= 9; ++s) {
    // The forecast is one value for the whole array, so the spread of these differences equals
    // that of the predicted temperatures. Spots not in state PROCESS are not tested here; they
    // drop out because sst_clear_flag left their differences at the fill.
    const float d = best.tsurf_diff_11um[(s - 1) / 3][(s - 1) % 3];
    if (water(spot_record(fp, s)) && !isVeskBadFloat(d)) v[count++] = d;
  }
  set_all(best.spatial_coh_11um, L2_FILL);
  if (count < 2) return;
  // The array has one spread, and all nine spots receive it.
  set_all(best.spatial_coh_11um, static_cast<float>(sample_sd(v, count)));
}

void sst_clear_flag(const int32_t& fp) {
  if (fp < 1 || fp > L2_FOOTPRINTS) return;
  level2_data& best = l2d_best[fp - 1];
  set_all(best.tsurf_diff_4um, L2_FILL);
  set_all(best.tsurf_diff_11um, L2_FILL);
  set_all(best.spatial_coh_4um, L2_FILL);
  set_all(best.spatial_coh_11um, L2_FILL);
  set_all(best.clear_flag_4um, FLAG_NOT_ATTEMPTED);
  set_all(best.clear_flag_11um, FLAG_NOT_ATTEMPTED);
  // Below 271.3 K nothing is attempted: the flags stay at -1 and the differences and spreads at
  // the fill.
  if (best.tsurf_forecast < SST_MIN_TSURF) return;

  const clear_test_params& t = clear_test_block;
  for (int32_t s = 1; s <= 9; ++s) {
    const vesk_l1b_footprint& f = spot_record(fp, s);
    if (f.geo.state != STATE_PROCESS || !water(f)) continue;
    const int line = (s - 1) / 3, col = (s - 1) % 3;
    // The 4-micron prediction is made only with the sun's zenith angle above the limit; otherwise
    // the fill remains.
    if (f.geo.solzen > control.solzang_limit) best.tsurf_diff_4um[line][col] = cloud_discrim_sst_sw(fp, s);
    best.tsurf_diff_11um[line][col] = cloud_discrim_sst_lw(fp, s);
  }
  // Both need the finished loop above: the 11-micron routine reads all nine differences at once.
  cloud_discrim_coh_sw(fp);
  cloud_discrim_coh_lw(fp);
  // Without a surface pressure guess the differences and spreads are kept for the record, but the
  // flags stay at -1.
  if (best.no_psurf_guess != 0) return;

  for (int line = 0; line < 3; ++line)
    for (int col = 0; col < 3; ++col) {
      // Clear needs both a difference above the lower limit, as cloud makes the scene look colder
      // than the forecast, and a spread no larger than its limit. The loop gives every spot 1 or
      // 0, so -1 survives only through the returns above.
      best.clear_flag_4um[line][col] = best.tsurf_diff_4um[line][col] > t.sst_test_limit_4um[0] &&
                                               best.spatial_coh_4um[line][col] <= t.coh_test_limit_4um[0]
                                           ? FLAG_CLEAR
                                           : FLAG_CLOUD;
      best.clear_flag_11um[line][col] = best.tsurf_diff_11um[line][col] > t.sst_test_limit_11um[0] &&
                                                best.spatial_coh_11um[line][col] <= t.coh_test_limit_11um[0]
                                            ? FLAG_CLEAR
                                            : FLAG_CLOUD;
    }
}
