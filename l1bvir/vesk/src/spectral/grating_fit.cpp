// The spectral calibration of a granule: per line the accumulation, at the granule's last
// line the location of every feature in the accumulated spectra (correlation with the
// climatological spectra at trial shifts, peak of a quadratic through the correlations),
// the fit of focal length and x displacement to the located features, and the new channel
// frequencies with their uncertainties in the granule header.
#include <algorithm>
#include <cmath>

#include "cal_store.h"
#include "l1b_records.h"
#include "pge.h"
#include "pgs_smf.h"
#include "status_codes.h"
#include "vesk_cal_params.h"
#include "vesk_msg.h"
#include "vesk_spectral.h"

// Drives the spectral calibration from vesk_calc_spectral_coefs, which is called line by line and
// keeps its sums in globals between calls. Once enough is accumulated, vesk_calc_feature_positions
// locates the features through vesk_fit_feature, and fit_grating_eq then minimises
// vesk_calc_spectral_fit_metric over focal length and x displacement. feature_selection and
// climatology_index must be set before these steps, because they all reach their data through
// selected_kind. The upwelling fit yields new channel frequencies, while the parylene fit that
// follows it leaves its results in the granule header.
int32_t new_freq_set_ready = 0;
float vesk_calculated_freqs[VESK_CHANNELS];

namespace {

constexpr float k_fill = -9999.0f;

// Granule sums of the climatology choice.
float g_land_sum = 0.0f;
float g_day_sum = 0.0f;
int32_t g_footprints = 0;

// The features of the selected kind and climatology, with their results and header fields.
struct kind_view {
  // The pointers refer to global vectors and header fields and own nothing; a null features
  // pointer makes size() 0, so loops over the features do nothing.
  std::vector<feature_record>* features = nullptr;
  std::vector<double>* positions = nullptr;
  std::vector<double>* frequencies = nullptr;
  std::vector<int32_t>* available = nullptr;
  float* shifts = nullptr;   // header arrays
  float* corr = nullptr;
  float* sharp = nullptr;
  float* resid = nullptr;
  int16_t* iterations = nullptr;
  float* fl_unc = nullptr;
  float* shift_unc = nullptr;
  int32_t ab_limit = 0;      // channels with a larger A/B state are left out of the correlation
  int32_t size() const { return features ? static_cast<int32_t>(features->size()) : 0; }
};

// Resolves the two selection globals at the time of the call, so a view taken before they change
// still points to the old kind. A climatology index out of range leaves the vectors null, but the
// header pointers are set regardless.
kind_view selected_kind() {
  kind_view v;
  vesk_granhdr& g = granhdr_vesk;
  const bool up = feature_selection == 1;
  auto& data = up ? feature_data_upwelling : feature_data_parylene;
  const int32_t c = climatology_index;
  if (c >= 0 && c < static_cast<int32_t>(data.size())) {
    v.features = &data[c];
    v.positions = &(up ? observed_positions_upwelling : observed_positions_parylene)[c];
    v.frequencies = &(up ? observed_frequencies_upwelling : observed_frequencies_parylene)[c];
    v.available = &(up ? position_available_upwelling : position_available_parylene)[c];
  }
  v.shifts = up ? g.spec_feature_shifts_upwell : g.spec_feature_shifts_pary;
  v.corr = up ? g.spec_feature_corr_upwell : g.spec_feature_corr_pary;
  v.sharp = up ? g.spec_feature_sharp_upwell : g.spec_feature_sharp_pary;
  v.resid = up ? g.spec_feature_resid_upwell : g.spec_feature_resid_pary;
  v.iterations = up ? &g.spec_iter_upwell : &g.spec_iter_pary;
  v.fl_unc = up ? &g.spec_fl_unc_upwell : &g.spec_fl_unc_pary;
  v.shift_unc = up ? &g.spec_shift_unc_upwell : &g.spec_shift_unc_pary;
  // A channel is dropped when its state exceeds the limit: state 2 is still used for upwelling,
  // while parylene accepts nothing above 0.
  v.ab_limit = up ? 2 : 0;
  return v;
}

// detector_array is used as an index without a check, so it must not be negative. Callers ensure
// this by asking for available features, which vesk_fit_feature marks only when the array is 0 or
// more.
double model_freq(const feature_record& f, double position, const grating_coefs& coefs) {
  return grating_eq_pos_to_freq(position, static_cast<int16_t>(f.diffraction_order), coefs,
                                focal_plane_map.grating_index[f.detector_array],
                                delta_focal_length[f.detector_array]);
}

// The first line of the granule: sums, accumulators, statistics and the fields that only a
// fit fills.
void reset_granule() {
  g_land_sum = g_day_sum = 0.0f;
  g_footprints = 0;
  climatology_index = 0;
  // The two-dimensional arrays are contiguous, so they are cleared as one flat run of sizeof /
  // element size values.
  std::fill(&radiance_array_upwelling[0][0], &radiance_array_upwelling[0][0] + sizeof radiance_array_upwelling / sizeof(float), 0.0f);
  std::fill(&radiance_cnt_upwelling[0][0], &radiance_cnt_upwelling[0][0] + sizeof radiance_cnt_upwelling / sizeof(int32_t), 0);
  std::fill(std::begin(radiance_array_parylene), std::end(radiance_array_parylene), 0.0f);
  std::fill(std::begin(radiance_cnt_parylene), std::end(radiance_cnt_parylene), 0);
  // The statistics arrays have a fixed climatology dimension, so the configured number is capped
  // before it is used as a loop bound.
  const int32_t nclim = std::min(num_of_climatologies_upwelling, SPEC_MAX_UPWELLING_CLIMATOLOGIES);
  for (int32_t c = 0; c < nclim; ++c) {
    num_contrast[c] = num_hi_contrast[c] = 0;
    for (int32_t f = 0; f < num_features_upwelling[c]; ++f)
      leng_init(&spec_feature_contrast_stats[c][f], feature_data_upwelling[c][f].ratio_limit, 1.0e10f, 0);
  }
  // No feature is located yet in this granule.
  for (auto* kind : {&position_available_upwelling, &position_available_parylene})
    for (std::vector<int32_t>& a : *kind) std::fill(a.begin(), a.end(), 0);
  // These fields are written after a successful fit alone, so without the fill a granule with no
  // fit would keep the values of the one before.
  vesk_granhdr& g = granhdr_vesk;
  for (float* v : {&g.spec_shift_pary, &g.spec_shift_unc_pary, &g.spec_fl_pary, &g.spec_fl_unc_pary,
                   &g.spec_shift_upwell, &g.spec_shift_unc_upwell, &g.spec_fl_upwell, &g.spec_fl_unc_upwell})
    *v = k_fill;
  // The parylene feature fields are filled here because the per-line fill in
  // vesk_calc_spectral_coefs covers the upwelling ones. Parylene has its features in climatology
  // 0.
  const int32_t npary = num_features_parylene.empty() ? 0 : num_features_parylene[0];
  for (int32_t f = 0; f < npary; ++f)
    g.spec_feature_shifts_pary[f] = g.spec_feature_corr_pary[f] = g.spec_feature_sharp_pary[f] =
        g.spec_feature_resid_pary[f] = k_fill;
}

// The upwelling fit at the granule's last line: new frequencies and their uncertainties.
void upwelling_fit(float freqs[VESK_CHANNELS]) {
  // The steps depend on each other: the positions must be located before the fit uses them, and
  // the fit must give coefs before channel frequencies can follow. An early return leaves
  // new_freq_set_ready at 0, which makes the caller fill the header and flag the channels.
  vesk_granhdr& g = granhdr_vesk;
  feature_selection = 1;
  float resid_max[SPEC_ARRAYS] = {};
  grating_coefs coefs{};
  if (vesk_calc_feature_positions(radiance_array_upwelling[climatology_index]) != 0 || fit_grating_eq(&coefs) != 0)
    return;
  g.spec_shift_upwell = coefs.x_displacement;
  g.spec_fl_upwell = coefs.focal_length;

  bool inflate = false;
  const std::vector<feature_record>& features = feature_data_upwelling[climatology_index];
  for (size_t f = 0; f < features.size(); ++f) {
    const feature_record& r = features[f];
    const float resid = g.spec_feature_resid_upwell[f];
    // Features without an array or a located position have no residual to compare; a negative
    // array would also index outside resid_max.
    if (r.detector_array < 0 || resid == k_fill) continue;
    resid_max[r.detector_array] = std::max(resid_max[r.detector_array], resid);
    // A feature of zero weight still raises its array's maximum residual, but cannot by itself
    // turn on the inflation.
    if (resid > r.residual_limit && r.weight > 0.0f) inflate = true;
  }

  if (vesk_calc_observed_freqs(coefs, freqs) != 0) return;
  // Set after the frequencies are complete, since the caller takes this flag as proof that the
  // header needs no fill.
  new_freq_set_ready = 1;
  g.spectral_TAI = radiance_data_vesk[SPEC_TIME_FOOTPRINT].geo.Time;
  for (int c = 0; c < VESK_CHANNELS; ++c) {
    g.spectral_freq[c] = freqs[c];
    int32_t a = spectral_array_of_channel(c);
    // A channel outside the arrays borrows the residual of the last array, which keeps the index
    // valid.
    if (a < 0) a = SPEC_ARRAYS - 1;
    const double m = resid_max[a];
    // One feature over its limit switches this on for the whole spectrum, but the added term is
    // the channel's own array maximum. An uncertainty of 0.03 with a residual of 0.04 becomes
    // 0.05; an array without residuals adds 0.
    g.spectral_freq_unc[c] = static_cast<float>(inflate ? std::sqrt(freq_unc[c] * freq_unc[c] + m * m) : freq_unc[c]);
  }
  vesk_msg(L1BVIR_SPEC_NEW_FREQS, "vesk_calc_spectral_coefs", climatology_index, coefs.focal_length,
           coefs.x_displacement);
}

}  // namespace

// Pearson correlation from running sums. For x = 1, 2, 3 and y = 2, 4, 6 the numerator is 28 - 6 *
// 12 / 3 = 4 and the denominator sqrt(8) * sqrt(2) = 4, so r is 1. On false, r is not written.
bool spectral_correlation(const double* x, const double* y, int32_t n, double* r) {
  if (n <= 0) return false;
  double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0, syy = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sxy += x[i] * y[i];
    sxx += x[i] * x[i];
    syy += y[i] * y[i];
  }
  // Rounding can push a variance slightly below zero, and fabs keeps the root from becoming NaN. A
  // constant series gives 0 here and is refused, as it has no correlation.
  const double den = std::sqrt(std::fabs(syy - sy * sy / n)) * std::sqrt(std::fabs(sxx - sx * sx / n));
  if (den == 0.0) return false;
  *r = (sxy - sx * sy / n) / den;
  return true;
}

// Correlates the spectrum with the feature's reference at its trial shifts and takes the vertex of
// the fitted parabola as the shift. A feature that cannot be correlated returns 0 with its
// availability left at 0, so the others go on; a failed parabola fit returns a nonzero status,
// which stops the caller's loop.
pgs_status vesk_fit_feature(double* position, int32_t feature, const float spectrum[VESK_CHANNELS]) {
  static const char* const module = "vesk_fit_feature";
  PGS_SMF_Begin(module);
  const kind_view v = selected_kind();
  if (feature < 0 || feature >= v.size()) {
    PGS_SMF_End(module);
    return -1;
  }
  const feature_record& f = (*v.features)[feature];
  int32_t& available = (*v.available)[feature];
  // Cleared first, so that no exit below leaves a position from an earlier fit marked as
  // available.
  available = 0;
  pgs_status status = 0;
  double n = 0, sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sy = 0, sxy = 0, sx2y = 0;
  bool usable = f.detector_array >= 0;
  // Static scratch space, shared by successive calls, so this function is not reentrant.
  // num_channels must not exceed VESK_CHANNELS.
  static double xs[VESK_CHANNELS], ys[VESK_CHANNELS];
  for (int32_t k = 0; usable && k < f.num_shifts; ++k) {
    // The reference spectra lie one after another by shift: with 50 channels, shift 2 starts at
    // element 100.
    const float* y = &f.spectra[static_cast<size_t>(k) * f.num_channels];
    int32_t used = 0;
    for (int32_t i = 0; i < f.num_channels; ++i) {
      const int32_t ch = f.first_channel + i;
      // Both series skip the same channels, which keeps xs and ys paired. A reference value of
      // exactly 0 and a measured radiance below 1e-8 count as no data.
      if (y[i] == 0.0f || AB_state_flag[ch] > v.ab_limit || spectrum[ch] < 1e-8f) continue;
      xs[used] = spectrum[ch];
      ys[used] = y[i];
      ++used;
    }
    double r = 0.0;
    if (!spectral_correlation(xs, ys, used, &r)) {
      // One shift without a correlation drops the whole feature, because the parabola is fitted
      // over the complete set of shifts.
      usable = false;
      break;
    }
    if (print_Level1B > 1) vesk_msg(L1BVIR_SPEC_CORRELATION, module, feature, k, f.shifts[k], r);
    add_quadratic_stats(f.shifts[k], r, &n, &sx, &sx2, &sx3, &sx4, &sy, &sxy, &sx2y);
  }
  if (usable) {
    double a = 0, b = 0, c = 0;
    status = fit_quadratic_stats(n, sx, sx2, sx3, sx4, sy, sxy, sx2y, &a, &b, &c);
    // With a = 0 the curve is a straight line without a vertex, and the division below would fail.
    if (status == 0 && a == 0.0) status = -1;
    if (status == 0) {
      // For a = -2, b = 4 and c = -1.5 the vertex is s = 1, the correlation there 0.5 and the
      // stored sharpness, the second derivative, -4.
      const double s = -b / (2.0 * a);
      *position = f.expected_position + s;
      v.shifts[feature] = static_cast<float>(s);
      v.corr[feature] = static_cast<float>(a * s * s + b * s + c);
      v.sharp[feature] = static_cast<float>(2.0 * a);
      available = 1;
      if (print_Level1B > 1) vesk_msg(L1BVIR_SPEC_POSITION, module, feature, f.expected_position, *position);
    }
  }
  PGS_SMF_End(module);
  return status;
}

pgs_status vesk_calc_feature_positions(const float spectrum[VESK_CHANNELS]) {
  static const char* const module = "vesk_calc_feature_positions";
  PGS_SMF_Begin(module);
  const kind_view v = selected_kind();
  pgs_status status = 0;
  // Stops at the first feature with an error status; features that are merely unavailable do not
  // stop it.
  for (int32_t f = 0; f < v.size() && status == 0; ++f) status = vesk_fit_feature(&(*v.positions)[f], f, spectrum);
  if (status == 0) {
    int32_t weighted = 0;
    for (int32_t f = 0; f < v.size(); ++f) {
      if (!(*v.available)[f]) continue;
      const feature_record& r = (*v.features)[f];
      (*v.frequencies)[f] = model_freq(r, (*v.positions)[f], grating_coefs_static_0);
      if (r.weight > 0.0f) ++weighted;
    }
    // The fit has two unknowns, so it needs at least two located features with positive weight;
    // features of zero weight do not constrain it.
    if (v.size() == 0 || weighted < 2) status = -1;
  }
  PGS_SMF_End(module);
  return status;
}

// Weighted sum of squared differences between the frequency at the located position, computed
// beforehand with grating_coefs_static_0, and the frequency the trial coefficients give at the
// expected position. x is 1-based: x[1] is the focal length, x[2] the x displacement, and x[0] is
// not read.
double vesk_calc_spectral_fit_metric(const double x[]) {
  static const char* const module = "vesk_calc_spectral_fit_metric";
  PGS_SMF_Begin(module);
  // Working on a copy leaves the shared coefficients unchanged and holds the other grating terms
  // fixed during the search.
  grating_coefs work = grating_coefs_static;
  work.focal_length = static_cast<float>(x[1]);
  work.x_displacement = static_cast<float>(x[2]);
  const kind_view v = selected_kind();
  double sum = 0.0;
  for (int32_t f = 0; f < v.size(); ++f) {
    if (!(*v.available)[f]) continue;
    const feature_record& r = (*v.features)[f];
    const double d = (*v.frequencies)[f] - model_freq(r, r.expected_position, work);
    sum += r.weight * d * d;
  }
  PGS_SMF_End(module);
  return sum;
}

// Searches for the two parameters with a downhill simplex started at the static coefficients. It
// relies on the frequencies and availability flags that vesk_calc_feature_positions has just set,
// and writes coefs only on success.
int32_t fit_grating_eq(grating_coefs* coefs) {
  static const char* const module = "fit_grating_eq";
  PGS_SMF_Begin(module);
  constexpr int32_t ndim = 2;
  double* x = dvector(1, ndim);
  double* y = dvector(1, ndim + 1);
  double* spread = dvector(1, ndim);
  double** p = dmatrix(1, ndim + 1, 1, ndim);
  int32_t status = (x && y && spread && p) ? 0 : -1;
  if (status == 0) {
    const double f0 = grating_coefs_static.focal_length, dx0 = grating_coefs_static.x_displacement;
    // Three vertices span the two-dimensional search: the static values, then a step of 2 in one
    // parameter at a time. Without both steps the simplex would be flat and could not move in one
    // direction.
    const double start[ndim + 1][ndim] = {{f0, dx0}, {f0 + 2.0, dx0}, {f0, dx0 + 2.0}};
    for (int32_t i = 1; i <= ndim + 1; ++i) {
      for (int32_t j = 1; j <= ndim; ++j) x[j] = p[i][j] = start[i - 1][j - 1];
      // The search expects the metric at the starting vertices to be known already, so y is filled
      // before the call.
      y[i] = vesk_calc_spectral_fit_metric(x);
    }
    int32_t nfunk = 0;
    status = amoeba(p, y, ndim, SPEC_FTOL, vesk_calc_spectral_fit_metric, &nfunk, spread);
    if (status == 0) {
      const kind_view v = selected_kind();
      *v.iterations = static_cast<int16_t>(nfunk);
      *v.fl_unc = static_cast<float>(spread[1]);
      *v.shift_unc = static_cast<float>(spread[2]);
      *coefs = grating_coefs_static;
      // The first simplex row supplies the result; its columns follow the order of x, focal length
      // and then displacement.
      coefs->focal_length = static_cast<float>(p[1][1]);
      coefs->x_displacement = static_cast<float>(p[1][2]);
      // Residuals compare the reference frequency with the fitted model at the located position,
      // unlike the metric, which evaluates the model at the expected position.
      for (int32_t f = 0; f < v.size(); ++f) {
        const feature_record& r = (*v.features)[f];
        v.resid[f] = (*v.available)[f]
                         ? static_cast<float>(std::fabs(r.ref_freq - model_freq(r, (*v.positions)[f], *coefs)))
                         : k_fill;
      }
    } else {
      status = -1;
    }
  }
  free_dmatrix(p, 1, ndim + 1, 1, ndim);
  free_dvector(spread, 1, ndim);
  free_dvector(y, 1, ndim + 1);
  free_dvector(x, 1, ndim);
  PGS_SMF_End(module);
  return status;
}

// The call order matters: the first line resets the sums before anything is added, and the
// climatology is chosen after the last line is accumulated but before the fit reads it. The
// returned status is that of the parylene fit; a failed upwelling fit shows in new_freq_set_ready
// and the header instead.
pgs_status vesk_calc_spectral_coefs(int32_t scan_set, int32_t scan, float freqs[VESK_CHANNELS]) {
  static const char* const module = "vesk_calc_spectral_coefs";
  PGS_SMF_Begin(module);
  vesk_granhdr& g = granhdr_vesk;
  const bool first = scan_set == first_scanset_to_calibrate && scan == 0;
  const bool last = scan_set == last_scanset_to_calibrate && scan == SCANS_PER_SCANSET - 1;
  if (first) reset_granule();

  int32_t upwelling_ready = 0, parylene_ready = 0;
  accum_feature_radiances(scan_set, scan, &upwelling_ready, &parylene_ready, &g_land_sum, &g_day_sum, &g_footprints);
  // Cleared on each call, so the flag is up only after the call that produced new frequencies.
  new_freq_set_ready = 0;

  if (last) {
    climatology_selection(g_land_sum, g_day_sum);
    const int32_t nclim = std::min(num_of_climatologies_upwelling, SPEC_MAX_UPWELLING_CLIMATOLOGIES);
    for (int32_t c = 0; c < nclim; ++c)
      for (int32_t f = 0; f < num_features_upwelling[c]; ++f) leng_finish(&spec_feature_contrast_stats[c][f]);
    // The header has room for a single climatology, so it receives the statistics of the chosen
    // one after they are finished.
    if (climatology_index < nclim)
      for (int32_t f = 0; f < num_features_upwelling[climatology_index]; ++f)
        g.spec_feature_contrast_stats[f] = spec_feature_contrast_stats[climatology_index][f];
  }

  if (upwelling_ready && upwelling_feature_exist) upwelling_fit(freqs);

  // Runs on every line, so unlocated features show the fill throughout the granule; the
  // availability flags cleared by reset_granule keep earlier results from surviving here.
  if (climatology_index < static_cast<int32_t>(feature_data_upwelling.size())) {
    const std::vector<int32_t>& available = position_available_upwelling[climatology_index];
    for (size_t f = 0; f < available.size(); ++f)
      if (!available[f])
        g.spec_feature_shifts_upwell[f] = g.spec_feature_corr_upwell[f] = g.spec_feature_sharp_upwell[f] =
            g.spec_feature_resid_upwell[f] = k_fill;
  }

  if (last && !new_freq_set_ready) {
    if (print_Level1B > 1)
      vesk_msg(L1BVIR_SPEC_NO_NEW_FREQS, module,
               upwelling_ready ? "accumulated, but the features could not be located or fitted" : "not accumulated");
    // The flag is OR-ed in so that bits set by other steps in CalChanSummary remain.
    for (int c = 0; c < VESK_CHANNELS; ++c) {
      g.CalChanSummary[c] |= VESK_CALSUM_SPECTRAL;
      g.spectral_freq[c] = g.spectral_freq_unc[c] = k_fill;
    }
  }

  pgs_status status = 0;
  // Comes last because it overwrites both selection globals, which the upwelling fit and fill
  // above still need. Its coefficients go to the header and do not change freqs.
  if (parylene_ready && parylene_feature_exist) {
    feature_selection = 0;
    climatology_index = 0;
    grating_coefs coefs{};
    status = vesk_calc_feature_positions(radiance_array_parylene);
    if (status == 0) status = fit_grating_eq(&coefs);
    if (status == 0) {
      g.spec_shift_pary = coefs.x_displacement;
      g.spec_fl_pary = coefs.focal_length;
    }
  }
  PGS_SMF_End(module);
  return status;
}
