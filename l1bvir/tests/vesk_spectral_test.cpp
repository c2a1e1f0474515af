// The spectral calibration on the test instrument of test_support_spectral.h: grating
// equations and channel frequencies at the map's detectors, the day of year, the feature
// correlation against numpy and the simplex against scipy, the feature and climatology file,
// the accumulation of spectra and the fit of a whole granule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cal_store.h"
#include "focal_plane_map.h"
#include "l1b_records.h"
#include "pge.h"
#include "qa_stats.h"
#include "science.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"
#include "test_support_spectral.h"
#include "vesk_cal_params.h"
#include "vesk_spectral.h"

namespace {

constexpr int NCH = VESK_CHANNELS;
// The tests compare against this with exact equality. That works because -9999 is exactly
// representable in single precision, so a fill value survives being stored in a float field
// unchanged.
constexpr float FILL = -9999.0f;

// Writes the values comma separated, ready to stand inside a Python list. Seventeen significant
// digits are enough for a double to come back bit for bit, so Python works on the same numbers as
// the C++ side. With n = 0 the result is an empty string.
std::string numbers(const double* v, int n) {
  std::ostringstream s;
  s.precision(17);
  for (int i = 0; i < n; ++i) s << (i ? "," : "") << v[i];
  return s.str();
}

// scipy's Nelder-Mead on the function f (defined by `defs`) from the simplex `start`: its
// x[0], x[1] and minimum; empty when Python failed.
std::vector<double> scipy_minimum(const std::string& defs, const double start[3][2], const std::string& options) {
  // The whole simplex is handed over through initial_simplex, so scipy starts from the same three
  // vertices as amoeba instead of building its own around sim[0]. The iteration and evaluation
  // limits are set high enough for the tolerances in `options` to decide when it stops.
  const std::string program = "import numpy as np\nfrom scipy.optimize import minimize\n" + defs +
                              "sim = np.array([[" + numbers(start[0], 2) + "], [" + numbers(start[1], 2) + "], [" +
                              numbers(start[2], 2) + "]])\nr = minimize(f, sim[0], method='Nelder-Mead', "
                              "options=dict(initial_simplex=sim, maxiter=20000, maxfev=20000, " + options + "))\n"
                              "print(repr(r.x[0]), repr(r.x[1]), repr(r.fun))\n";
  bool ok = false;
  const auto rows = parse_rows(run_python(program, &ok));
  // Anything but exactly one printed row counts as failure. Callers must check the size, which is
  // 3 on success, before they index the result.
  return ok && rows.size() == 1 ? rows[0] : std::vector<double>{};
}

// Clean state of everything the spectral calibration reads and writes; one granule of
// `scansets` scan sets in slots 1.. of the store.
void reset_state(int32_t scansets = 1) {
  std::memset(&granhdr_vesk, 0, sizeof granhdr_vesk);
  std::memset(radiance_data_vesk, 0, sizeof radiance_data_vesk);
  std::memset(calib_footprint_data_vesk, 0, sizeof calib_footprint_data_vesk);
  std::memset(calib_coef_data_vesk, 0, sizeof calib_coef_data_vesk);
  std::memset(AB_state_flag, 0, sizeof AB_state_flag);
  first_valid_scanset = first_scanset_to_calibrate = 1;
  last_scanset_to_calibrate = last_valid_scanset = scansets;
  print_Level1B = 1;
  clean_up_feature();
}

// Loads the file through the process-control file and init_spectral.
pgs_status load(test_pcf& pcf, const std::string& text) {
  pcf.write_text("features.txt", text);
  pcf.support_input(LID_VESK_SPECTRAL_FEATURES, "features.txt");
  pcf.install();
  return init_spectral();
}

// Every line of the granule through vesk_calc_spectral_coefs; the last status.
pgs_status run_granule(const fx_instrument& in, float* freqs, float land = 0.2f, float solzen = 30.0f) {
  pgs_status st = 0;
  for (int32_t k = first_scanset_to_calibrate; k <= last_scanset_to_calibrate; ++k)
    for (int32_t s = 0; s < 3; ++s) {
      fx_fill_line(in, k, s, land, solzen);
      st = vesk_calc_spectral_coefs(k, s, freqs);
    }
  return st;
}

// ---------------------------------------------------------------------------------------
// Grating equations and channel frequencies

TEST(SpectralGrating, WavelengthToPositionToFrequencyIsAnInverseOnlyWithoutDisplacement) {
  struct c {
    int16_t order, index;
    float delta_fl;
    double lambda;
  } const cases[] = {{1, 1, 0.0f, 15.2}, {2, 1, 12.0f, 7.3}, {3, 2, -6.0f, 4.9}, {4, 2, 6.0f, 3.8}, {6, 1, -12.0f, 2.4}};
  // For the first case the position can be followed by hand: 15.2 * 1 / 27 - sin(0.55) = 0.04028
  // is the sine of the diffraction angle, its tangent is 0.04031, and times the focal length
  // 250000 that gives about 10077. Reading this position back must give 1e4 / 15.2 = 657.9 within
  // about one single-precision step, which is the relative tolerance 1.2e-7.
  for (const c& k : cases) {
    SCOPED_TRACE(k.lambda);
    grating_coefs g{250000.0f, 27.0f, 0.55f, 0.62f, 0.0f};
    const double pos = grating_eq_wave_to_pos(k.lambda, k.order, g, k.index, k.delta_fl);
    EXPECT_NEAR(grating_eq_pos_to_freq(pos, k.order, g, k.index, k.delta_fl), 1e4 / k.lambda, 1e4 / k.lambda * 1.2e-7);
    // With a displacement the wavelength lands dx further one way and is read dx further
    // the other: the round trip is off by 2 dx of position.
    g.x_displacement = 10.0f;
    const double moved = grating_eq_wave_to_pos(k.lambda, k.order, g, k.index, k.delta_fl);
    EXPECT_NEAR(moved - pos, 10.0, 1e-6);
    EXPECT_GT(std::fabs(grating_eq_pos_to_freq(moved, k.order, g, k.index, k.delta_fl) - 1e4 / k.lambda), 1e-3);
    // With dx = 10, moved is pos + 10, and reading adds another 10. Taking off 20 first leaves pos
    // - 10, which the reading turns back into pos, so the original frequency returns.
    EXPECT_NEAR(grating_eq_pos_to_freq(moved - 20.0, k.order, g, k.index, k.delta_fl), 1e4 / k.lambda,
                1e4 / k.lambda * 1.2e-7);
  }
}

TEST(SpectralGrating, ChannelFrequenciesAndOrdersAtTheDetectorsOfTheMap) {
  fx_instrument in;
  in.install_map();
  delta_focal_length[0] = in.delta_fl[0];
  delta_focal_length[1] = in.delta_fl[1];
  // Detector orders are computed once and then reused while this flag is 1. Clearing it forces a
  // new computation, which is needed whenever the detector layout of the map has changed, as in
  // the two later steps of this test.
  calculated_detector_orders = 0;
  static float freqs[NCH];
  ASSERT_EQ(vesk_calc_observed_freqs(in.truth, freqs), 0);
  EXPECT_EQ(calculated_detector_orders, 1);
  for (int ch = 0; ch < NCH; ++ch) {
    // Channels 0 to 1188 belong to map array 1 and are seen in order 2, channels 1189 to 2377
    // belong to array 0 and are seen in order 4. Many boundary checks in this file rest on that
    // split.
    ASSERT_EQ(detector_orders[ch], ch >= 1189 ? 4 : 2) << ch;
    ASSERT_EQ(freqs[ch], static_cast<float>(in.nu(ch, in.truth))) << ch;
  }

  // The quadratic correction of an array: f + q (f - r)^2.
  focal_plane_map.quad_coef[1] = 2e-6;
  focal_plane_map.quad_ref_freq[1] = 1400.0;
  ASSERT_EQ(vesk_calc_observed_freqs(in.truth, freqs), 0);
  for (int ch : {0, 600, 1188}) {
    const float f = static_cast<float>(in.nu(ch, in.truth));
    EXPECT_FLOAT_EQ(freqs[ch], static_cast<float>(f + 2e-6 * (f - 1400.0) * (f - 1400.0)));
  }
  EXPECT_EQ(freqs[1189], static_cast<float>(in.nu(1189, in.truth)));

  // Channels no detector reaches have no frequency and no order.
  focal_plane_map.num_detectors[1] = 1000;
  calculated_detector_orders = 0;
  ASSERT_EQ(vesk_calc_observed_freqs(in.truth, freqs), 0);
  const float f189 = static_cast<float>(in.nu(189, in.truth));
  EXPECT_EQ(freqs[189], static_cast<float>(f189 + 2e-6 * (f189 - 1400.0) * (f189 - 1400.0)));
  EXPECT_EQ(freqs[188], FILL);
  EXPECT_EQ(freqs[0], FILL);
  EXPECT_EQ(detector_orders[0], 0);

  // A map listing more detectors than channels is refused, never written past the channels.
  test_pcf pcf;
  pcf.install();
  // Array 0 has 1189 detectors, so this makes 2379 for 2378 channels. The marker 123 in freqs[0]
  // shows that the refusal comes before the output is touched. Both functions are called directly,
  // which accounts for the two log entries.
  focal_plane_map.num_detectors[1] = 1190;
  calculated_detector_orders = 0;
  freqs[0] = 123.0f;
  EXPECT_EQ(vesk_calc_observed_freqs(in.truth, freqs), -1);
  EXPECT_EQ(vesk_calc_detector_orders(detector_orders), -1);
  EXPECT_EQ(freqs[0], 123.0f);
  EXPECT_EQ(logged(pcf, L1BVIR_SPEC_MAP_REFUSED, "2379 detectors"), 2);
  // The map is global and would otherwise carry the altered detector counts into the next test.
  free_focal_plane_map();
}

TEST(SpectralDayOfYear, CumulativeDaysWithoutLeapDays) {
  // March 15 is 31 + 28 + 15 = 74. February 29 gives 31 + 29 = 60, the same number as March 1,
  // since no leap day is counted. A month outside 1 to 12 gives day 1 whatever the day is.
  const int cases[][3] = {{1, 1, 1}, {3, 15, 74}, {2, 29, 60}, {12, 31, 365}, {0, 20, 1}, {13, 1, 1}, {-4, 2, 1}};
  for (const auto& c : cases) EXPECT_EQ(spectral_day_of_year(c[0], c[1]), c[2]) << c[0] << "/" << c[1];
}

// ---------------------------------------------------------------------------------------
// Correlation and simplex against numpy and scipy

TEST(SpectralSimplex, CorrelationIsNumpyCorrcoef) {
  // The sets differ in length and scale. The last two are exactly anti-correlated: in the third
  // the deviations of x are -0.0005, 0.0005 and 0 and those of y are 100, -100 and 0, so the
  // coefficient is -1, and two points can give nothing but 1 or -1.
  const std::vector<std::vector<double>> xs = {
      {1, 2, 3, 4, 5}, {80.5, 80.1, 79.0, 78.2, 79.5, 80.4, 80.6}, {1e-3, 2e-3, 1.5e-3}, {5, 3}};
  const std::vector<std::vector<double>> ys = {
      {2, 4.1, 5.9, 8.2, 9.9}, {0.9, 0.8, 0.3, 0.1, 0.4, 0.85, 0.95}, {300, 100, 200}, {1, 2}};
  // One program prints a line for each pair, so Python starts once and row i of its output belongs
  // to data set i.
  std::string program = "import numpy as np\n";
  for (size_t i = 0; i < xs.size(); ++i)
    program += "print(repr(np.corrcoef([" + numbers(xs[i].data(), static_cast<int>(xs[i].size())) + "], [" +
               numbers(ys[i].data(), static_cast<int>(ys[i].size())) + "])[0, 1]))\n";
  bool ok = false;
  const auto rows = parse_rows(run_python(program, &ok));
  ASSERT_TRUE(ok);
  ASSERT_EQ(rows.size(), xs.size());
  for (size_t i = 0; i < xs.size(); ++i) {
    double r = 0.0;
    ASSERT_TRUE(spectral_correlation(xs[i].data(), ys[i].data(), static_cast<int32_t>(xs[i].size()), &r));
    EXPECT_NEAR(r, rows[i][0], 1e-12) << i;
  }
  // No pair, or a flat side: no correlation.
  const double flat[3] = {2, 2, 2}, any[3] = {1, 2, 3};
  // The marker 7 must survive both refusals: the function returns false without writing its
  // output, so a caller cannot take a leftover for a correlation unless it ignores the return
  // value.
  double r = 7.0;
  EXPECT_FALSE(spectral_correlation(any, any, 0, &r));
  EXPECT_FALSE(spectral_correlation(flat, any, 3, &r));
  EXPECT_EQ(r, 7.0);
}

// Shared by the three metrics below, so it has to be cleared just before the run whose evaluations
// are to be counted.
int g_calls = 0;
// Metrics take their parameters one-based, as amoeba passes them: x[1] and x[2] are used and x[0]
// is ignored. The minimum is 0 at (1, 1), at the end of a curved valley that a simplex has to
// creep along.
double rosenbrock(const double x[]) {
  ++g_calls;
  return 100.0 * std::pow(x[2] - x[1] * x[1], 2) + std::pow(1.0 - x[1], 2);
}
// The minimum is 3 at (250020.3, 12.47). The cross term tilts the valley but leaves one minimum,
// since 1 - 4 * (1/4) * 9 = -8 is negative. The two parameters differ in size by four orders of
// magnitude, as focal length and displacement do in the grating fit.
double bowl(const double x[]) {
  ++g_calls;
  return 3.0 + std::pow(x[1] - 250020.3, 2) / 4.0 + std::pow(x[2] - 12.47, 2) * 9.0 + (x[1] - 250020.3) * (x[2] - 12.47);
}
// Comparisons with NaN are false, so neither an improvement nor convergence can be established
// from these values and the evaluation limit has to end the search.
double never(const double[]) {
  ++g_calls;
  return std::numeric_limits<double>::quiet_NaN();
}

TEST(SpectralSimplex, ReachesScipysNelderMeadMinimumAndCountsItsEvaluations) {
  struct c {
    const char* name;
    spectral_metric metric;
    double start[3][2];
    const char* python;
  } const cases[] = {
      {"rosenbrock", rosenbrock, {{-1.2, 1.0}, {-1.0, 1.0}, {-1.2, 1.2}},
       "lambda x: 100.0 * (x[1] - x[0] ** 2) ** 2 + (1.0 - x[0]) ** 2"},
      {"bowl", bowl, {{250000.0, 10.0}, {250002.0, 10.0}, {250000.0, 12.0}},
       "lambda x: 3.0 + (x[0] - 250020.3) ** 2 / 4.0 + (x[1] - 12.47) ** 2 * 9.0 + (x[0] - 250020.3) * (x[1] - 12.47)"},
  };
  test_pcf pcf;
  pcf.install();
  for (const c& k : cases) {
    SCOPED_TRACE(k.name);
    // These allocators take index bounds, rows 1 to 3 and columns 1 to 2 here, and the matching
    // free calls must get the same bounds. The start simplex of the case is zero-based, hence the
    // i - 1 in the copy.
    double** p = dmatrix(1, 3, 1, 2);
    double* y = dvector(1, 3);
    double* spread = dvector(1, 2);
    for (int i = 1; i <= 3; ++i) {
      p[i][1] = k.start[i - 1][0];
      p[i][2] = k.start[i - 1][1];
      // amoeba expects y to hold the metric at each vertex on entry.
      y[i] = k.metric(p[i]);
    }
    // The three evaluations at the start vertices are dropped here, so nfunk is compared with the
    // evaluations amoeba makes itself. Starting nfunk at -1 shows that amoeba sets it and does not
    // merely add to the caller's value.
    g_calls = 0;
    int32_t nfunk = -1;
    ASSERT_EQ(amoeba(p, y, 2, 1e-12, k.metric, &nfunk, spread), 0);
    EXPECT_EQ(nfunk, g_calls);
    // The best vertex first, the spreads those of the final simplex.
    for (int i = 2; i <= 3; ++i) EXPECT_LE(y[1], y[i]);
    for (int j = 1; j <= 2; ++j) {
      const double lo = std::min({p[1][j], p[2][j], p[3][j]}), hi = std::max({p[1][j], p[2][j], p[3][j]});
      EXPECT_EQ(spread[j], hi - lo);
    }
    // Checks that a vertex and its value were moved to the front together. If just one of them
    // were swapped, y[1] would belong to another point.
    EXPECT_DOUBLE_EQ(y[1], k.metric(p[1]));

    const std::vector<double> r = scipy_minimum(std::string("f = ") + k.python + "\n", k.start, "xatol=1e-9, fatol=1e-14");
    ASSERT_EQ(r.size(), 3u);
    // The tolerances are absolute for results up to 1 and relative above. For the bowl that allows
    // 1e-4 * 12.47 = 0.0012 on the second parameter and 1e-8 * 3 = 3e-8 on the minimum.
    EXPECT_NEAR(p[1][1], r[0], 1e-4 * std::max(1.0, std::fabs(r[0])));
    EXPECT_NEAR(p[1][2], r[1], 1e-4 * std::max(1.0, std::fabs(r[1])));
    EXPECT_NEAR(y[1], r[2], 1e-8 * std::max(1.0, std::fabs(r[2])));
    free_dvector(spread, 1, 2);
    free_dvector(y, 1, 3);
    free_dmatrix(p, 1, 3, 1, 2);
  }

  // A metric that never settles ends after 5000 evaluations, reported; the run goes on.
  double** p = dmatrix(1, 3, 1, 2);
  // Plain arrays work here because amoeba indexes from 1: y[0] and spread[0] exist just to fill
  // the unused place. The distinct start values give the simplex an order although the metric
  // itself provides none.
  double y[4] = {0, 1, 2, 3}, spread[3] = {};
  int32_t nfunk = 0;
  EXPECT_EQ(amoeba(p, y, 2, 1e-6, never, &nfunk, spread), -1);
  // The count may run past the limit by as much as two evaluations, so a range is checked and not
  // an exact number.
  EXPECT_GE(nfunk, SPEC_NMAX);
  EXPECT_LE(nfunk, SPEC_NMAX + 2);
  EXPECT_EQ(logged(pcf, L1BVIR_SPEC_NUMERICAL), 1);
  EXPECT_EQ(logged(pcf, L1BVIR_SPEC_NUMERICAL_TEXT, "NMAX exceeded"), 1);
  free_dmatrix(p, 1, 3, 1, 2);
  expect_clean_log(pcf);
}

// ---------------------------------------------------------------------------------------
// The feature and climatology file

class SpectralFile : public testing::Test {
 protected:
  // The frequency table must be filled before a file is loaded, because init_spectral copies it
  // into nominal_freq of the header. freqs_ir_index takes channel numbers from 1, while the arrays
  // of this file count from 0, hence ch + 1.
  void SetUp() override {
    reset_state();
    in.install_map();
    for (int ch = 0; ch < NCH; ++ch) freqs.freq[freqs_ir_index(ch + 1)] = static_cast<float>(in.nu(ch, in.nominal));
  }
  // Feature tables and map are globals and not members of the fixture, so they have to be released
  // here to keep one test's file out of the next.
  void TearDown() override {
    clean_up_feature();
    free_focal_plane_map();
  }
  fx_instrument in;
  test_pcf pcf;
};

TEST_F(SpectralFile, EveryValueReadsIntoItsTable) {
  // The argument adds a parylene block beside the upwelling one. Without it the file holds
  // upwelling features alone and the parylene side stays inactive.
  fx_file f = in.file(true);
  f.freq_unc = 0.02;
  // The columns are number, land or sea, day or night, the two latitudes and the two days. The
  // rows differ in every column, so a swapped or shifted column shows up in the checks below.
  f.table = {{3, 1, 0, -30.0, 30.0, 10, 100}, {7, 0, 1, 30.0, 90.0, 0, 366}};
  f.blocks[0].climatologies[1].pop_back();   // the last upwelling climatology has one feature less
  // Values unlike the other features' make it visible if one lands in the wrong field. The
  // fractions are powers of two or sums of them, so they are exact in single precision and can be
  // compared for equality.
  f.blocks[0].climatologies[0][2].contrast_type = 4;
  f.blocks[0].climatologies[0][2].weight = 0.25;
  f.blocks[0].climatologies[0][2].residual_limit = 0.125;
  f.blocks[0].climatologies[0][2].ratio_limit = 3.5;
  ASSERT_EQ(load(pcf, f.text()), 0) << pcf.log();

  EXPECT_EQ(grating_coefs_static.focal_length, 250000.0f);
  EXPECT_EQ(grating_coefs_static.grating_constant, 27.0f);
  EXPECT_EQ(grating_coefs_static.alpha1, 0.55f);
  EXPECT_EQ(grating_coefs_static.alpha2, 0.62f);
  EXPECT_EQ(grating_coefs_static.x_displacement, 10.0f);
  // Two copies of the grating are kept, and after loading they must agree byte for byte.
  EXPECT_EQ(std::memcmp(&grating_coefs_static, &grating_coefs_static_0, sizeof(grating_coefs)), 0);
  EXPECT_EQ(delta_focal_length[0], -6.0f);
  EXPECT_EQ(delta_focal_length[1], 12.0f);
  EXPECT_EQ(delta_focal_length[16], 0.0f);
  EXPECT_EQ(freq_unc[0], 0.02);
  EXPECT_EQ(freq_unc[2377], 0.02);
  ASSERT_EQ(climatology.size(), 2u);
  EXPECT_EQ(climatology[0].number, 3);
  EXPECT_EQ(climatology[0].land_sea, 1);
  EXPECT_EQ(climatology[0].day_night, 0);
  EXPECT_EQ(climatology[0].lat_1, -30.0);
  EXPECT_EQ(climatology[0].day_2, 100);
  EXPECT_EQ(climatology[1].day_night, 1);
  EXPECT_EQ(climatology[1].lat_2, 90.0);

  ASSERT_EQ(upwelling_feature_exist, 1);
  ASSERT_EQ(parylene_feature_exist, 1);
  EXPECT_EQ(num_of_climatologies_upwelling, 2);
  EXPECT_EQ(num_of_climatologies_parylene, 1);
  EXPECT_EQ(num_features_upwelling, (std::vector<int32_t>{8, 7}));
  EXPECT_EQ(num_features_parylene, (std::vector<int32_t>{8}));
  // The header keeps the count of the last climatology of each kind, and the number of
  // upwelling climatologies.
  EXPECT_EQ(granhdr_vesk.SpectralFeaturesUpwell, 7);
  EXPECT_EQ(granhdr_vesk.SpectralFeaturesPary, 8);
  EXPECT_EQ(granhdr_vesk.spec_clim_select, 2);

  const feature_record& r = feature_data_upwelling[0][2];
  EXPECT_EQ(r.first_channel, in.lines[2].first);
  EXPECT_EQ(r.last_channel, in.lines[2].last);
  EXPECT_EQ(r.num_channels, 10);
  EXPECT_EQ(r.contrast_type, 4);
  EXPECT_EQ(r.weight, 0.25f);
  EXPECT_EQ(r.residual_limit, 0.125f);
  EXPECT_EQ(r.ratio_limit, 3.5f);
  EXPECT_EQ(r.ref_freq, static_cast<float>(in.lines[2].nu));
  // The shifts run from -8 to 8, which makes steps of 0.8.
  ASSERT_EQ(r.num_shifts, 21);
  EXPECT_EQ(r.shifts[0], -8.0f);
  EXPECT_EQ(r.shifts[20], 8.0f);
  const fx_feature& w = f.blocks[0].climatologies[0][2];
  EXPECT_EQ(r.spectra[0], static_cast<float>(w.spectra[0][0]));
  // Spectra are stored flat, shift by shift: element shift * num_channels + channel. The last one,
  // 20 * 10 + 9 = 209, closes a table of 21 * 10 = 210 values.
  EXPECT_EQ(r.spectra[20 * 10 + 9], static_cast<float>(w.spectra[20][9]));
  // Features in the lower channels lie in map array 1 (order 2), the others in array 0.
  for (size_t l = 0; l < in.lines.size(); ++l) {
    // The second upwelling climatology has one feature less, so for the last line the loop falls
    // back to r to avoid reading past its end.
    const feature_record& u = feature_data_upwelling[1].size() > l ? feature_data_upwelling[1][l] : r;
    const feature_record& p = feature_data_parylene[0][l];
    const int a = in.array_of(in.lines[l].last);
    EXPECT_EQ(p.detector_array, a);
    EXPECT_EQ(p.diffraction_order, a == 0 ? 4 : 2);
    // Expected at the nominal grating's position of the line, moved by 2 dx (the
    // displacement enters each direction once).
    const double lambda = 1e4 / static_cast<float>(in.lines[l].nu);
    // x is the sine of the diffraction angle and x / sqrt(1 - x * x) its tangent, which times the
    // focal length gives the position. The array's focal length is the common one plus its own
    // offset. Constants are written in single precision because the grating record stores them so,
    // and a double 0.55 would give a slightly different position.
    const double x = lambda * (a == 0 ? 4 : 2) / 27.0f - std::sin(static_cast<double>(a == 0 ? 0.62f : 0.55f));
    const float ff = 250000.0f + in.delta_fl[a];
    EXPECT_FLOAT_EQ(p.expected_position, static_cast<float>(10.0 + ff * x / std::sqrt(1.0 - x * x)));
    EXPECT_EQ(u.detector_array, in.array_of(u.last_channel));
  }
  // The per-feature work arrays follow the length of their own climatology, 7 here and not 8, and
  // no position counts as available before a fit.
  EXPECT_EQ(observed_positions_upwelling[1].size(), 7u);
  EXPECT_EQ(position_available_parylene[0], std::vector<int32_t>(8, 0));

  // nominal_freq from the channel table; the fields only a fit fills are fill until then.
  EXPECT_EQ(granhdr_vesk.nominal_freq[0], freqs.freq[freqs_ir_index(1)]);
  EXPECT_EQ(granhdr_vesk.nominal_freq[2377], freqs.freq[freqs_ir_index(2378)]);
  EXPECT_EQ(granhdr_vesk.spectral_freq[100], FILL);
  EXPECT_EQ(granhdr_vesk.spectral_freq_unc[100], FILL);
  EXPECT_EQ(granhdr_vesk.spec_fl_upwell, FILL);
  EXPECT_EQ(granhdr_vesk.spec_feature_shifts_pary[16], FILL);
  EXPECT_EQ(logged(pcf, L1BVIR_SPEC_FILE_READ), 1);

  // TearDown calls this again after the test, so it must also work when everything has already
  // been released.
  clean_up_feature();
  EXPECT_EQ(upwelling_feature_exist + parylene_feature_exist, 0);
  EXPECT_TRUE(feature_data_upwelling.empty() && feature_data_parylene.empty() && climatology.empty());
  EXPECT_TRUE(observed_positions_upwelling.empty() && position_available_parylene.empty());
  expect_clean_log(pcf);
}

TEST_F(SpectralFile, AMissingOrHeaderlessFileLeavesTheRunWithoutSpectralCalibration) {
  // Nothing is registered for the feature file here, so the lookup of the identifier fails before
  // any file is opened.
  pcf.install();
  const pgs_status st = init_spectral();
  EXPECT_NE(st, 0);
  EXPECT_EQ(logged(pcf, L1BVIR_SPEC_FILE_OPEN, "(logical identifier 3010)"), 1) << pcf.log();
  EXPECT_EQ(upwelling_feature_exist, 0);
  EXPECT_EQ(granhdr_vesk.spectral_freq[0], FILL);

  // A configured file that cannot be used is reported at every print level.
  test_pcf quiet;
  print_Level1B = 0;
  quiet.install();
  EXPECT_EQ(init_spectral(), st);
  EXPECT_EQ(logged(quiet, L1BVIR_SPEC_FILE_OPEN), 1);

  test_pcf short_header;
  print_Level1B = 1;
  EXPECT_EQ(load(short_header, "# one\n# two\n"), -1);
  EXPECT_EQ(logged(short_header, L1BVIR_SPEC_FILE_HEADER, "features.txt"), 1);
}

TEST_F(SpectralFile, AMapWithMoreDetectorsThanChannelsIsRefused) {
  // With the 1189 detectors of array 1 this makes 2389, more than the 2378 channels. The refusal
  // must come before any feature is loaded, which the existence flag shows.
  focal_plane_map.num_detectors[0] = 1200;
  EXPECT_EQ(load(pcf, in.file().text()), -1);
  EXPECT_EQ(logged(pcf, L1BVIR_SPEC_MAP_REFUSED, "2389 detectors"), 1);
  EXPECT_EQ(upwelling_feature_exist, 0);
}

// Each change makes one thing in an otherwise valid file impossible, so the message can be traced
// to that change. Messages count features, climatologies and blocks of them from 1, while the
// indices here start at 0: climatologies[1][7] is reported as feature 8 of climatology 2.
TEST_F(SpectralFile, AFileTheCalibrationCannotHoldEndsTheRun) {
  struct c {
    const char* what;
    std::function<void(fx_file&)> change;
    const char* text;
  } const cases[] = {
      {"21 upwelling climatologies",
       [](fx_file& f) { f.blocks[0].climatologies.resize(21, f.blocks[0].climatologies[1]); },
       "21 upwelling climatologies"},
      {"feature type 2", [](fx_file& f) { f.blocks[0].type = 2; }, "feature type 2 is not supported"},
      {"last channel 2378",
       [](fx_file& f) {
         fx_feature& x = f.blocks[0].climatologies[1][7];
         // The range still has ten channels, matching the spectra, so the one thing wrong is its
         // end: the last valid index is 2377.
         x.first = 2369, x.last = 2378;
       },
       "upwelling feature 8 of climatology 2: channels 2369 to 2378"},
      {"first after last",
       [](fx_file& f) {
         fx_feature& x = f.blocks[0].climatologies[0][0];
         std::swap(x.first, x.last);
       },
       "upwelling feature 1 of climatology 1: channels 155 to 146"},
  };
  for (const c& k : cases) {
    SCOPED_TRACE(k.what);
    test_pcf run;
    fx_file f = in.file(true);
    k.change(f);
    // The load runs in a child process, so its exit does not end the test program and its globals
    // never reach this one. The message can be checked afterwards because the child leaves it in
    // the log of `run`.
    EXPECT_EXIT(load(run, f.text()), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run, L1BVIR_SPEC_FILE_REFUSED, k.text), 1) << run.log();
  }
  // 20 upwelling climatologies are accepted.
  fx_file f = in.file();
  // This is the largest number that fits, one below the refused case.
  f.blocks[0].climatologies.resize(20, f.blocks[0].climatologies[1]);
  EXPECT_EQ(load(pcf, f.text()), 0);
  EXPECT_EQ(num_of_climatologies_upwelling, 20);
}

// ---------------------------------------------------------------------------------------
// Accumulation

class SpectralAccumulation : public SpectralFile {};

TEST_F(SpectralAccumulation, ContrastTestOfOneFootprint) {
  fx_file f = in.file();
  f.blocks[0].climatologies[1][0].ratio_limit = 5.0;
  ASSERT_EQ(load(pcf, f.text()), 0);
  const feature_record& r = feature_data_upwelling[1][0];
  struct c {
    const char* what;
    std::vector<float> rad;   // the feature's ten channels
    std::vector<int> ab;      // A/B states
    float contrast;           // -9999: a fill value reaches the statistics
    int pass;
  } const cases[] = {
      {"plain", {20, 21, 22, 18, 15, 17, 22, 24, 23, 20}, {}, 9.0f, 1},
      {"under the limit", {20, 21, 22, 18, 17.5f, 17, 22, 21, 20, 20}, {}, 5.0f, 1},
      {"just under", {20, 21, 22, 18, 17.5f, 17.01f, 22, 21, 20, 20}, {}, 22.0f - 17.01f, 0},
      {"fill ignored", {FILL, 21, 22, FILL, 15, 17, 22, 24, FILL, 20}, {}, 9.0f, 1},
      {"all fill: contrast 0", std::vector<float>(10, FILL), {}, 0.0f, 0},
      {"A/B state above 2 ignored", {20, 21, 22, 18, 15, 17, 22, 40, 23, 20}, {0, 0, 0, 0, 3, 0, 0, 4, 0, 0}, 6.0f, 1},
      {"a zero radiance counts only as the first", {0, 21, 22, 18, 16, 17, 22, 24, 0, 20}, {}, 8.0f, 1},
      {"a zero first, then no other", {0, FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL}, {}, 0.0f, 0},
  };
  int line = 0;
  for (const c& k : cases) {
    SCOPED_TRACE(k.what);
    ++line;
    for (int i = 0; i < 10; ++i) {
      radiance_data_vesk[45].radiances[r.first_channel + i] = k.rad[i];
      AB_state_flag[r.first_channel + i] = k.ab.empty() ? 0 : k.ab[i];
    }
    leng_struct& st = spec_feature_contrast_stats[1][0];
    // The statistics are started afresh for each case. With a single sample in them, the sum is
    // the contrast itself and the track of the maximum is the line just passed in. The sample is
    // recorded whether or not the footprint passes.
    leng_init(&st, 5.0f, 1e10f, 0);
    EXPECT_EQ(pass_ratio_test_upwelling(45, 0, line, 1), k.pass);
    EXPECT_EQ(st.num_in + st.num_lo + st.num_hi, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(st.sum), k.contrast);
    EXPECT_EQ(st.max_track, line);
    // Footprint index 45 is recorded as 46, since cross-track numbers in the statistics start at
    // 1.
    EXPECT_EQ(st.max_xtrack, 46);
  }
  // With a ratio limit of 0 even an all-fill footprint passes.
  for (int i = 0; i < 10; ++i) radiance_data_vesk[45].radiances[r.first_channel + i] = FILL;
  // Without usable radiances the contrast is 0, and 0 is not below a limit of 0. A file that sets
  // this limit therefore switches the test off for the feature.
  feature_data_upwelling[1][0].ratio_limit = 0.0f;
  EXPECT_EQ(pass_ratio_test_upwelling(45, 0, 1, 1), 1);
}

TEST_F(SpectralAccumulation, NearNadirSpectraLandAndDaySumsOfAGranule) {
  // This empties the tables, so it has to precede the load. With two scan sets the granule has six
  // lines, and the averages must not appear before the sixth.
  reset_state(2);
  in.install_map();
  fx_file f = in.file();
  for (auto& clim : f.blocks[0].climatologies) clim[3].ratio_limit = 1e3;   // never passes
  ASSERT_EQ(load(pcf, f.text()), 0);
  float land = 0, day = 0;
  int32_t count = 0, up_ready = 0, pary_ready = 0;
  // sum and n are built independently of the code under test, from the radiances as altered below,
  // and serve as the expected averages.
  std::vector<double> sum(NCH, 0.0);
  std::vector<int> n(NCH, 0);
  const feature_record& f0 = feature_data_upwelling[1][0];
  const feature_record& f3 = feature_data_upwelling[1][3];
  int lines = 0;
  for (int32_t k = 1; k <= 2; ++k)
    for (int32_t s = 0; s < 3; ++s, ++lines) {
      // Footprint 45 over land in the first scan set, a fill land fraction in line 4; night
      // from line 3 on; a bad footprint 46 in line 2.
      fx_fill_line(in, k, s, k == 1 ? 0.9f : 0.1f, lines >= 2 ? 120.0f : 30.0f);
      if (lines == 3) radiance_data_vesk[44].geo.landFrac = -9999.0f;
      if (lines == 1) radiance_data_vesk[45].geo.state = 2;
      for (int fp = 43; fp <= 46; ++fp)
        for (int ch = f0.first_channel; ch <= f0.last_channel; ++ch) {
          // The offset differs by line and footprint, so one that is left out, added twice or
          // taken from elsewhere changes the mean. It is the same for all channels of the feature
          // and thus leaves its contrast as it was. The fill value is set after the offset,
          // otherwise it would no longer be recognised as fill.
          radiance_data_vesk[fp].radiances[ch] += 0.5f * (lines + fp);
          if (fp == 44 && ch == f0.first_channel + 1 && lines == 4) radiance_data_vesk[fp].radiances[ch] = FILL;
          const float v = radiance_data_vesk[fp].radiances[ch];
          // Six lines of four footprints give 24 samples. The footprint with state 2 leaves 23,
          // and the one fill value leaves 22 for its channel, so counts are kept per channel and
          // not per feature.
          if (v != FILL && radiance_data_vesk[fp].geo.state <= 1) sum[ch] += v, ++n[ch];
        }
      ASSERT_EQ(accum_feature_radiances(k, s, &up_ready, &pary_ready, &land, &day, &count), 0);
      EXPECT_EQ(up_ready, k == 2 && s == 2 ? 1 : 0);
    }
  EXPECT_EQ(pary_ready, 0);
  // Five lines with a land fraction: 3 x 0.9 + 2 x 0.1, day in two of them.
  EXPECT_EQ(count, 5);
  EXPECT_FLOAT_EQ(land, (2.7f + 0.2f) / 5.0f);
  EXPECT_FLOAT_EQ(day, 2.0f / 5.0f);
  for (int ch = f0.first_channel; ch <= f0.last_channel; ++ch) {
    EXPECT_EQ(radiance_cnt_upwelling[1][ch], n[ch]) << ch;
    // On the last line the accumulated sums are divided by their counts, so the array now holds
    // means.
    EXPECT_NEAR(radiance_array_upwelling[1][ch], sum[ch] / n[ch], 1e-4) << ch;
  }
  // A feature that never passes adds nothing; other footprints add nothing.
  EXPECT_EQ(radiance_cnt_upwelling[1][f3.first_channel], 0);
  EXPECT_EQ(radiance_array_upwelling[1][f3.first_channel], 0.0f);
  EXPECT_EQ(radiance_cnt_upwelling[1][0], 0);
  // Every feature of both climatologies was tested in four footprints of six lines.
  EXPECT_EQ(num_contrast[0], 6 * 4 * 8);
  EXPECT_EQ(num_contrast[1], 6 * 4 * 8);
  EXPECT_EQ(num_hi_contrast[1], 6 * 4 * 7);
  // The statistics of a feature saw 24 footprints; the last line is line 6.
  const leng_struct& st = spec_feature_contrast_stats[1][3];
  EXPECT_EQ(st.num_lo + st.num_in + st.num_hi, 24);
}

TEST_F(SpectralAccumulation, ReferenceViewRatiosAndSpectrum) {
  ASSERT_EQ(load(pcf, in.file(true).text()), 0);
  const feature_record& p = feature_data_parylene[0][0];
  const int a = p.first_channel, b = a + 1, c = a + 2, d = a + 3, e = 500;   // e: in no parylene feature
  float land = 0, day = 0;
  int32_t count = 0, up = 0, pary = 0;
  for (int32_t s = 0; s < 3; ++s) {
    vesk_calib_footprint& ref = calib_footprint_data_vesk[5][s][0];
    vesk_calib_footprint& bb = calib_footprint_data_vesk[4][s][0];
    float* off = calib_coef_data_vesk[0][s][0].value;
    float* gain = calib_coef_data_vesk[2][s][0].value;
    for (int ch : {a, b, c, d, e}) {
      ref.counts[ch] = static_cast<uint16_t>(3000 + 100 * s);
      bb.counts[ch] = 9000;
      off[ch] = 1000.0f;
      gain[ch] = 0.01f;
    }
    // These exceptions must follow the loop, which would overwrite them. They separate the two
    // products: a ratio needs good counts in both views, the spectrum needs the reference view
    // alone.
    ref.counts[b] = 0xFFFE;        // no ratio, but in the spectrum
    bb.counts[c] = 0xFFFF;         // no ratio
    off[d] = s == 1 ? FILL : 1000.0f;   // neither in the line with a fill offset
    ref.state = 0;
    fx_fill_line(in, 1, s);
    accum_feature_radiances(1, s, &up, &pary, &land, &day, &count);
  }
  EXPECT_EQ(pary, 1);
  // The mean of 0.25, 0.2625 and 0.275 is 0.2625, and the spectrum of the same channel averages
  // 20, 21 and 22 to 21.
  EXPECT_FLOAT_EQ(radiance_array_parylene[a], (2000.0f + 2100.0f + 2200.0f) / 8000.0f / 3.0f);
  EXPECT_EQ(radiance_cnt_parylene[a], 3);
  EXPECT_EQ(radiance_cnt_parylene[b], 0);
  EXPECT_EQ(radiance_cnt_parylene[c], 0);
  EXPECT_EQ(radiance_cnt_parylene[d], 2);
  EXPECT_EQ(radiance_cnt_parylene[e], 0);
  EXPECT_FLOAT_EQ(granhdr_vesk.ave_pary_spectrum[a], 21.0f);
  // The count 65534 enters the spectrum like any other: (65534 - 1000) * 0.01 = 645.34. Channel e
  // shows that the spectrum covers channels outside the features, where no ratio is formed.
  EXPECT_FLOAT_EQ(granhdr_vesk.ave_pary_spectrum[b], (0xFFFE - 1000) * 0.01f);
  EXPECT_FLOAT_EQ(granhdr_vesk.ave_pary_spectrum[e], 21.0f);
  EXPECT_EQ(num_pary_radiance[d], 2);
  EXPECT_EQ(num_pary_radiance[a + 4], 0);
  // A channel without any contribution ends at 0, not at fill, and is not divided by its zero
  // count.
  EXPECT_EQ(granhdr_vesk.ave_pary_spectrum[a + 4], 0.0f);
}

TEST_F(SpectralAccumulation, TheClimatologyThatMatchesTheGranule) {
  fx_file f = in.file();
  // Rows are land by day, sea by day, and night at any latitude and day. Both ranges include their
  // lower end and exclude the upper one.
  f.table = {{0, 1, 1, -30, 30, 60, 90}, {1, 0, 1, -30, 30, 60, 90}, {2, 0, 0, -90, 90, 0, 366}};
  f.blocks[0].climatologies.resize(3, f.blocks[0].climatologies[0]);
  ASSERT_EQ(load(pcf, f.text()), 0);
  struct c {
    int month, day;
    double lat;
    float land, dayfrac;
    int expect;
  } const cases[] = {
      {3, 15, 10.0, 0.8f, 0.9f, 0},   // day 74, land, day
      {3, 15, 10.0, 0.5f, 0.9f, 1},   // 0.5 is not land
      {3, 15, 10.0, 0.2f, 0.2f, 2},   // night
      {2, 28, 10.0, 0.8f, 0.9f, 0},   // day 59 is outside [60, 90): no match
      {1, 1, 10.0, 0.8f, 0.9f, 0},
      {3, 15, 30.0, 0.2f, 0.9f, 0},   // latitude 30 is outside [-30, 30)
      {3, 15, -30.0, 0.2f, 0.9f, 1},
      {0, 75, 10.0, 0.2f, 0.9f, 0},   // a month below 1 is day 1
  };
  for (const c& k : cases) {
    granhdr_vesk.head.start_month = k.month;
    granhdr_vesk.head.start_day = k.day;
    radiance_data_vesk[44].geo.Latitude = k.lat;
    // The 99 shows that the selection writes the index even when no row matches. It then chooses
    // 0, so in the table above an expected 0 stands for row 0 as well as for no match.
    climatology_index = 99;
    climatology_selection(k.land, k.dayfrac);
    EXPECT_EQ(climatology_index, k.expect) << k.month << "/" << k.day << " " << k.lat << " " << k.land;
  }
}

// ---------------------------------------------------------------------------------------
// A whole granule

class SpectralGranule : public SpectralFile {
 protected:
  // The frequencies the fitted grating gives at every channel, by the instrument's own
  // equation.
  void expect_model_frequencies(const grating_coefs& fitted) {
    for (int ch = 0; ch < NCH; ++ch)
      ASSERT_EQ(granhdr_vesk.spectral_freq[ch], static_cast<float>(in.nu(ch, fitted))) << ch;
  }
  static float out[NCH];
};
float SpectralGranule::out[NCH];

TEST_F(SpectralGranule, TheFitFindsTheTrueGrating) {
  reset_state(2);
  in.install_map();
  // The date is set after reset_state, which zeroes the header, and before the run, because the
  // climatology is selected from it.
  granhdr_vesk.head.start_month = 6;
  granhdr_vesk.head.start_day = 15;
  ASSERT_EQ(load(pcf, in.file(true).text()), 0);
  std::fill(std::begin(out), std::end(out), 0.0f);
  // Parylene: the reference view sees the same lines at 1 % of the scene (ratios 0.01 x).
  for (int32_t k = 1; k <= 2; ++k)
    for (int32_t s = 0; s < 3; ++s) {
      vesk_calib_footprint& ref = calib_footprint_data_vesk[5][s][k - 1];
      vesk_calib_footprint& bb = calib_footprint_data_vesk[4][s][k - 1];
      for (int ch = 0; ch < NCH; ++ch) {
        calib_coef_data_vesk[0][s][k - 1].value[ch] = 500.0f;
        calib_coef_data_vesk[2][s][k - 1].value[ch] = 0.02f;
        bb.counts[ch] = 60500;
        // Offset 500 and blackbody count 60500 make the denominator 60000, and 600 times the
        // radiance over 60000 is the 1 % wanted. Counts are whole numbers, so the ratios carry a
        // small rounding error. The coefficients are indexed by scan set from 0, hence k - 1.
        ref.counts[ch] = static_cast<uint16_t>(std::lround(500.0 + 600.0 * in.radiance(in.nu(ch, in.truth))));
      }
    }
  EXPECT_EQ(run_granule(in, out), 0);
  ASSERT_EQ(new_freq_set_ready, 1) << pcf.log();
  const vesk_granhdr& g = granhdr_vesk;

  // Sea by day: the second climatology.
  EXPECT_EQ(climatology_index, 0);   // the parylene fit came last
  // Two scan sets of three lines with four near-nadir footprints each make 24 samples, all within
  // the limits.
  EXPECT_EQ(g.spec_feature_contrast_stats[0].num_in, 24);
  // The fitted grating is near the truth (F 250020, dx 12.5), far from the start (250000,
  // 10): the quadratic peak of each feature's correlation lies a few hundredths of a micron
  // off its true shift.
  EXPECT_NEAR(g.spec_fl_upwell, 250020.0, 0.1);
  EXPECT_NEAR(g.spec_shift_upwell, 12.5, 0.05);
  EXPECT_GT(g.spec_iter_upwell, 10);
  EXPECT_GT(g.spec_fl_unc_upwell, 0.0f);
  EXPECT_GT(g.spec_shift_unc_upwell, 0.0f);
  EXPECT_NEAR(g.spec_fl_pary, 250020.0, 0.1);
  EXPECT_NEAR(g.spec_shift_pary, 12.5, 0.05);
  EXPECT_GT(g.spec_iter_pary, 10);
  // Every feature located, with a correlation near 1 at a shift of about 2.5 um.
  for (int f = 0; f < 8; ++f) {
    SCOPED_TRACE(f);
    EXPECT_NEAR(g.spec_feature_corr_upwell[f], 1.0, 0.01);
    // The displacement contributes 12.5 - 10 = 2.5. The focal length, 20 longer than at the start,
    // adds 20 / 250000 of the position, 0.8 at a position of 10000, so the shift varies from
    // feature to feature and the window is wide.
    EXPECT_NEAR(g.spec_feature_shifts_upwell[f], 2.5, 2.0);
    // The sharpness is negative because a parabola through a maximum opens downwards. A positive
    // value would mean the fit had found a minimum of the correlation.
    EXPECT_LT(g.spec_feature_sharp_upwell[f], 0.0f);
    EXPECT_GE(g.spec_feature_resid_upwell[f], 0.0f);
    EXPECT_NE(g.spec_feature_resid_pary[f], FILL);
  }
  EXPECT_EQ(g.spec_feature_shifts_upwell[8], FILL);
  // The channel frequencies are the instrument's at the fitted grating.
  grating_coefs fitted = in.nominal;
  // Two parameters are fitted, and the rest of the grating keeps its nominal values. The channel
  // frequencies must follow from the upwelling result even though the parylene fit ran after it.
  fitted.focal_length = g.spec_fl_upwell;
  fitted.x_displacement = g.spec_shift_upwell;
  expect_model_frequencies(fitted);
  for (int ch = 0; ch < NCH; ++ch) ASSERT_EQ(out[ch], g.spectral_freq[ch]);
  // radiance_data_vesk still holds the last line, so this is the time of that line and not of the
  // start of the granule.
  EXPECT_EQ(g.spectral_TAI, radiance_data_vesk[46].geo.Time);
  EXPECT_EQ(g.CalChanSummary[100] & 4, 0);
  EXPECT_EQ(logged(pcf, L1BVIR_SPEC_NEW_FREQS), 1);
  expect_clean_log(pcf);
}

TEST_F(SpectralGranule, UncertaintiesGrowByTheLargestResidualOfTheArrayWhenALimitIsExceeded) {
  struct c {
    const char* what;
    double limit_of_feature_5;   // the others' limits are 100
    bool inflated;
  } const cases[] = {{"no residual above its limit", 100.0, false}, {"one residual above its limit", 0.0, true}};
  for (const c& k : cases) {
    SCOPED_TRACE(k.what);
    test_pcf run;
    reset_state(1);
    in.install_map();
    fx_file f = in.file();
    // A limit of 0 is exceeded by any positive residual, so this single feature triggers the
    // increase while the other limits stay far out of reach.
    f.blocks[0].climatologies[1][5].residual_limit = k.limit_of_feature_5;
    f.freq_unc = 0.03;
    ASSERT_EQ(load(run, f.text()), 0);
    run_granule(in, out);
    ASSERT_EQ(new_freq_set_ready, 1);
    float m[2] = {0, 0};
    for (int i = 0; i < 8; ++i) {
      const int a = in.array_of(in.lines[i].last);
      // The maximum is taken over all features of an array, not just over those above their limit.
      m[a] = std::max(m[a], granhdr_vesk.spec_feature_resid_upwell[i]);
    }
    ASSERT_GT(m[0], 0.0f);
    ASSERT_GT(m[1], 0.0f);
    for (int ch : {0, 700, 1188, 1189, 2000, 2377}) {
      const double mm = m[in.array_of(ch)];
      // The increase applies to the channels of both arrays, although the feature that triggers it
      // lies in one of them. The two parts add in quadrature: with a residual of 0.04 the
      // uncertainty would grow from 0.03 to 0.05.
      EXPECT_FLOAT_EQ(granhdr_vesk.spectral_freq_unc[ch],
                      static_cast<float>(k.inflated ? std::sqrt(0.03 * 0.03 + mm * mm) : 0.03))
          << ch;
    }
  }
}

TEST_F(SpectralGranule, WithoutTwoWeightedFeaturesNoNewFrequencies) {
  struct c {
    const char* what;
    std::function<void(fx_file&)> change;
    std::vector<int> located;   // features with a shift in the header
  } const cases[] = {
      {"one weighted feature",
       [](fx_file& f) {
         // Weight plays no part in locating a feature, so all eight get their shifts and the fit
         // itself is what does not take place: one weighted feature cannot fix two parameters.
         for (size_t i = 1; i < 8; ++i) f.blocks[0].climatologies[1][i].weight = 0.0;
       },
       {0, 1, 2, 3, 4, 5, 6, 7}},
      {"every spectrum zero but one feature's",
       [](fx_file& f) {
         for (size_t i = 1; i < 8; ++i)
           for (auto& y : f.blocks[0].climatologies[1][i].spectra) std::fill(y.begin(), y.end(), 0.0);
       },
       {0}},
      {"a feature without shifts: the quadratic fit fails",
       [](fx_file& f) {
         // Unlike a flat spectrum, this stops the search at feature 2. The features before it keep
         // their shifts, and those after it are never tried and stay at fill.
         f.blocks[0].climatologies[1][2].shifts.clear();
         f.blocks[0].climatologies[1][2].spectra.clear();
       },
       {0, 1}},
  };
  for (const c& k : cases) {
    SCOPED_TRACE(k.what);
    test_pcf run;
    reset_state(1);
    in.install_map();
    // reset_state sets the print level back to 1, so the change has to come after it.
    print_Level1B = 2;
    fx_file f = in.file();
    k.change(f);
    ASSERT_EQ(load(run, f.text()), 0);
    // A bit set beforehand must survive: the flag for missing frequencies is combined with it by
    // OR, 0x20 | 0x04 = 0x24.
    granhdr_vesk.CalChanSummary[7] = 0x20;
    // A granule without new frequencies is an ordinary outcome. It is reported in the log and the
    // channel flags, not through the status.
    EXPECT_EQ(run_granule(in, out), 0);
    EXPECT_EQ(new_freq_set_ready, 0);
    for (int ch = 0; ch < NCH; ++ch) {
      ASSERT_EQ(granhdr_vesk.CalChanSummary[ch], ch == 7 ? 0x24 : 0x04) << ch;
      ASSERT_EQ(granhdr_vesk.spectral_freq[ch], FILL);
      ASSERT_EQ(granhdr_vesk.spectral_freq_unc[ch], FILL);
    }
    EXPECT_EQ(granhdr_vesk.spec_fl_upwell, FILL);
    for (int i = 0; i < 8; ++i) {
      const bool located = std::find(k.located.begin(), k.located.end(), i) != k.located.end();
      EXPECT_EQ(granhdr_vesk.spec_feature_shifts_upwell[i] != FILL, located) << i;
    }
    EXPECT_EQ(logged(run, L1BVIR_SPEC_NO_NEW_FREQS), 1);
    expect_clean_log(run);
  }
}

TEST_F(SpectralGranule, FeaturesThatCannotBeLocatedDoNotStopTheOthers) {
  reset_state(1);
  in.install_map();
  fx_file f = in.file();
  // Feature 2: climatological spectra all zero; feature 6: in no detector array of the map.
  for (auto& y : f.blocks[0].climatologies[1][2].spectra) std::fill(y.begin(), y.end(), 0.0);
  focal_plane_map.last_channel[1] = 1100;   // channels 1101..1188 in no array
  in.lines[3].first = 1150;                 // feature 4 (lines[3]) now lies in 1150..1159
  in.lines[3].last = 1159;
  // The feature is rebuilt after its line was moved, so its spectra belong to channels 1150 to
  // 1159 and the missing detector array is the one reason it cannot be used.
  f.blocks[0].climatologies[1][3] = in.feature(3);
  ASSERT_EQ(load(pcf, f.text()), 0);
  EXPECT_EQ(logged(pcf, L1BVIR_SPEC_FEATURE_NO_ARRAY, "upwelling feature 4 of climatology 2"), 1) << pcf.log();
  // The array is decided while the file is read, so the message comes from the load. The -1 marks
  // the feature to be passed over later and must not be used as an array index.
  EXPECT_EQ(feature_data_upwelling[1][3].detector_array, -1);
  run_granule(in, out);
  ASSERT_EQ(new_freq_set_ready, 1);
  for (int i : {2, 3}) {
    EXPECT_EQ(position_available_upwelling[1][i], 0);
    EXPECT_EQ(granhdr_vesk.spec_feature_shifts_upwell[i], FILL);
    EXPECT_EQ(granhdr_vesk.spec_feature_corr_upwell[i], FILL);
    EXPECT_EQ(granhdr_vesk.spec_feature_sharp_upwell[i], FILL);
    EXPECT_EQ(granhdr_vesk.spec_feature_resid_upwell[i], FILL);
  }
  for (int i : {0, 1, 4, 5, 6, 7}) EXPECT_EQ(position_available_upwelling[1][i], 1) << i;
  // Six features remain, enough for the two parameters, but the result is held to a wider
  // tolerance than in the fit with all eight.
  EXPECT_NEAR(granhdr_vesk.spec_shift_upwell, 12.5, 0.2);
  // Channels in no array take the residual maximum of the 17th (none here): their
  // uncertainty is the file's.
  EXPECT_FLOAT_EQ(granhdr_vesk.spectral_freq_unc[1150], 0.01f);
}

TEST_F(SpectralGranule, TheGratingFitReachesScipysMinimumOfTheSameMetric) {
  reset_state(1);
  in.install_map();
  ASSERT_EQ(load(pcf, in.file().text()), 0);
  run_granule(in, out);
  ASSERT_EQ(new_freq_set_ready, 1);
  // The located features as the metric sees them.
  feature_selection = 1;
  climatology_index = 1;
  std::ostringstream feats;
  feats.precision(17);
  for (size_t i = 0; i < feature_data_upwelling[1].size(); ++i) {
    const feature_record& r = feature_data_upwelling[1][i];
    // Features without a position would be absent from the fit. Requiring all of them makes the
    // sum in Python run over the same terms.
    ASSERT_EQ(position_available_upwelling[1][i], 1);
    // The order of the fields is the order in which the Python function unpacks them, so a change
    // here has to be made there too.
    feats << "(" << r.weight << "," << r.expected_position << "," << observed_frequencies_upwelling[1][i] << ","
          << r.diffraction_order << "," << focal_plane_map.grating_index[r.detector_array] << ","
          << delta_focal_length[r.detector_array] << "),";
  }
  grating_coefs fitted{};
  ASSERT_EQ(fit_grating_eq(&fitted), 0);
  const double x[3] = {0.0, fitted.focal_length, fitted.x_displacement};
  const double ours = vesk_calc_spectral_fit_metric(x);

  // The Python metric narrows values to single precision at the same places as the C++ one: the
  // summed focal length, the displacement, the grating constant over the order and the angles.
  // Without that the two would have slightly different minima. Here u is the tangent of the angle
  // and u / sqrt(1 + u * u) its sine, and the metric is the weighted sum of squared frequency
  // differences.
  const std::string defs =
      "feats = [" + feats.str() + "]\n"
      "def freq(pos, order, f, dx, gi, dfl):\n"
      "    fp = float(np.float32(np.float32(f) + np.float32(dfl)))\n"
      "    u = (pos + float(np.float32(dx))) / fp\n"
      "    cm = float(np.float32(27.0) / np.float32(order))\n"
      "    a = float(np.float32(0.55)) if gi == 1 else float(np.float32(0.62))\n"
      "    return 1e4 / (cm * (np.sin(a) + u / np.sqrt(1 + u * u)))\n"
      "def f(p):\n"
      "    return sum(w * (of - freq(ex, o, p[0], p[1], gi, d)) ** 2 for w, ex, of, o, gi, d in feats)\n";
  const double start[3][2] = {{250000.0, 10.0}, {250002.0, 10.0}, {250000.0, 12.0}};
  const std::vector<double> r = scipy_minimum(defs, start, "xatol=1e-4, fatol=1e-16");
  ASSERT_EQ(r.size(), 3u);
  // The same minimum within the tolerance the simplex stops at: the metric within ftol of
  // scipy's (relative), the parameters within the final simplex's spread and one step of
  // their single-precision values (the metric takes them as the grating record does).
  EXPECT_NEAR(ours, r[2], SPEC_FTOL * r[2]);
  // At 250000 neighbouring single-precision values lie 1/64 apart, and at 12.5 just under 1e-6.
  // Within such a step the metric is constant, so neither search can place its minimum more
  // finely.
  EXPECT_NEAR(fitted.focal_length, r[0], granhdr_vesk.spec_fl_unc_upwell + 1.0 / 64.0);
  EXPECT_NEAR(fitted.x_displacement, r[1], granhdr_vesk.spec_shift_unc_upwell + 1e-6);
}

}  // namespace
