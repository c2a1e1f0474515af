// Weighted smoothing over neighbouring scan sets: triangular weights, the straight-line fit,
// the unsmoothed array, and fit_smoothed_coefs against numpy on a small store of our own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "status_codes.h"
#include "pge.h"
#include "smooth_fit.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

// Checks the smoothing from its parts up to the whole: the weights, the line solved from weighted
// sums, the four-index sample array, then the fit that uses them together. The fit reaches its
// records only through the strides, offsets and copy callback of a descriptor, so the tests hand
// it plain arrays of their own. SetUp resets those shared arrays and the list of copy calls before
// each fitting test. The numpy comparison writes the same samples, weights and query times to a
// text file and compares the refitted values row by row, so both sides must loop in the same
// order.
TEST(TriangularWeight, NormalisedWeightsAroundTheCentre) {
  struct weight_case {
    int32_t behind, ahead;
    std::vector<double> want;   // weights[-behind] .. weights[ahead]
  };
  // Raw weights fall linearly from 1 at the centre, by 1/(behind + 1) per step on one side and
  // 1/(ahead + 1) on the other, then are divided by their sum. For behind 1, ahead 3 the raw sum
  // is 3, so the centre becomes 1/3 = 2/6.
  const weight_case cases[] = {
      {2, 2, {1.0 / 9, 2.0 / 9, 3.0 / 9, 2.0 / 9, 1.0 / 9}},
      {0, 0, {1.0}},
      {1, 3, {1.0 / 6, 2.0 / 6, 1.5 / 6, 1.0 / 6, 0.5 / 6}},   // raw 1/2, 1, 3/4, 1/2, 1/4
      {3, 0, {0.25 / 2.5, 0.5 / 2.5, 0.75 / 2.5, 1.0 / 2.5}},
  };
  for (const weight_case& c : cases) {
    std::vector<double> buf(c.want.size() + 2, -1.0);   // a guard element on each side
    // The function takes a pointer to the middle weight and is indexed from -behind to ahead. With
    // behind 1 and ahead 3, buf has 7 elements and centre is buf[2], so centre[-1] is buf[1] and
    // centre[3] is buf[5], leaving buf[0] and buf[6] as guards.
    double* centre = buf.data() + 1 + c.behind;
    ASSERT_EQ(triangular_weight(c.behind, c.ahead, centre), 0);
    EXPECT_EQ(buf.front(), -1.0);
    EXPECT_EQ(buf.back(), -1.0);
    for (size_t j = 0; j < c.want.size(); ++j)
      EXPECT_NEAR(centre[static_cast<int>(j) - c.behind], c.want[j], 1e-15)
          << "behind " << c.behind << ", ahead " << c.ahead << ", k " << static_cast<int>(j) - c.behind;
  }
  // A negative reach must be refused before anything is written, so the 7 put here has to survive.
  double w[3] = {7, 7, 7};
  EXPECT_EQ(triangular_weight(-1, 1, w + 1), -1);
  EXPECT_EQ(w[0], 7);
}

TEST(FitLinear, SlopeAndInterceptFromTheSums) {
  struct line_case {
    std::vector<double> w, x, z;
    double slope, intercept;
  };
  // In the first case the sums are s = 3, sx = 3, sxx = 5, sz = 9, sxz = 13. The determinant is 3
  // * 5 - 3 * 3 = 6, the slope (3 * 13 - 3 * 9) / 6 = 2 and the intercept (9 - 2 * 3) / 3 = 1. In
  // the third case the determinant is 2 * 50 - 10 * 10 = 0.
  const line_case cases[] = {
      {{1, 1, 1}, {0, 1, 2}, {1, 3, 5}, 2.0, 1.0},
      {{0.5, 2, 1}, {-1, 0, 3}, {4, 2, -4}, -2.0, 2.0},       // exact line, uneven weights
      {{1, 1}, {5, 5}, {1, 3}, 0.0, 0.0},                      // one abscissa: no line
      {{}, {}, {}, 0.0, 0.0},                                  // no weight
  };
  for (const line_case& c : cases) {
    double s = 0, sx = 0, sxx = 0, sz = 0, sxz = 0;
    for (size_t i = 0; i < c.w.size(); ++i) {
      s += c.w[i];
      sx += c.w[i] * c.x[i];
      sxx += c.w[i] * c.x[i] * c.x[i];
      sz += c.w[i] * c.z[i];
      sxz += c.w[i] * c.x[i] * c.z[i];
    }
    // Starting from 99 shows that the cases without a line really store zeros, while still
    // returning 0.
    double slope = 99, intercept = 99;
    EXPECT_EQ(fit_linear(s, sx, sxx, sz, sxz, &slope, &intercept), 0);
    EXPECT_NEAR(slope, c.slope, 1e-12);
    EXPECT_NEAR(intercept, c.intercept, 1e-12);
  }
}

TEST(Unsmoothed, ShapeAndSizes) {
  // A zero or negative size gives a null pointer; the arguments are scan sets, scans, positions
  // and elements.
  EXPECT_EQ(alloc_unsmoothed(0, 3, 1, 4), nullptr);
  EXPECT_EQ(alloc_unsmoothed(5, 3, 0, 4), nullptr);
  EXPECT_EQ(alloc_unsmoothed(5, 3, 1, -1), nullptr);
  unsmoothed_array a = alloc_unsmoothed(5, 3, 2, 7);
  ASSERT_NE(a, nullptr);
  // Every element has its own place.
  for (int k = 0; k < 5; ++k)
    for (int s = 0; s < 3; ++s)
      for (int p = 0; p < 2; ++p)
        for (int e = 0; e < 7; ++e) a[k][s][p][e] = static_cast<float>(((k * 3 + s) * 2 + p) * 7 + e);
  // All 210 elements are written before any is read, so two elements sharing storage would show up
  // as a wrong value here. The sum 0 + 1 + ... + 209 = 21945 is small enough to be exact in a
  // float.
  float sum = 0;
  for (int k = 0; k < 5; ++k)
    for (int s = 0; s < 3; ++s)
      for (int p = 0; p < 2; ++p)
        for (int e = 0; e < 7; ++e) {
          EXPECT_EQ(a[k][s][p][e], static_cast<float>(((k * 3 + s) * 2 + p) * 7 + e));
          sum += a[k][s][p][e];
        }
  EXPECT_EQ(sum, 209.0f * 210.0f / 2.0f);
  free_unsmoothed(a, 5, 3, 2);
  // Freeing a null array must be harmless, whatever sizes come with it.
  free_unsmoothed(nullptr, 5, 3, 2);
}

// ---------------------------------------------------------------------------------------
// A store of our own: calibration-view records with a time and a state, coefficient records
// with a time, three values and three errors.

struct view_rec {
  double time;
  int32_t state;
  int32_t spare;
};
struct coef_rec {
  double time;
  // Indexed from 0 within the fitted elements, so value[0] belongs to the descriptor's
  // first_element.
  float value[3];
  float error[3];
};

constexpr int kSlots = 135, kScans = 3, kPositions = 6, kSets = 2;
// Slots are numbered from 1 in the calls, so slot k lies at index k - 1. The order position, scan,
// slot is what the fit assumes when it steps through the store by stride.
view_rec g_views[kPositions][kScans][kSlots];
coef_rec g_coefs[kSets][kScans][kSlots];

struct copy_call {
  const void* src;
  void* dst;
  int32_t count;
};
std::vector<copy_call> g_copies;

// Stands in for the header copy the caller supplies. It notes its arguments for later checks and
// sets only the time, leaving value and error to the fit.
void copy_time(const void* src, void* dst, int32_t count) {
  g_copies.push_back({src, dst, count});
  static_cast<coef_rec*>(dst)->time = static_cast<const view_rec*>(src)->time;
}

fit_descriptor descriptor() {
  fit_descriptor d{};
  // Counted from 0 here: position 3 feeds set 0 and position 4 feeds set 1.
  d.first_position = 3;   // positions 4 and 5 (1-based)
  d.num_positions = 2;
  d.first_set = 0;
  d.last_set = 1;
  d.scans = kScans;
  d.first_element = 2;    // elements 2..4 of the caller's numbering
  d.num_elements = 3;
  d.slots = kSlots;
  // Strides and byte offsets are taken from the structs themselves, so a changed record layout is
  // followed without editing numbers.
  d.src_stride = sizeof(view_rec);
  d.dst_stride = sizeof(coef_rec);
  d.value_offset = offsetof(coef_rec, value);
  d.error_offset = offsetof(coef_rec, error);
  d.dst_time_offset = offsetof(coef_rec, time);
  d.src_time_offset = offsetof(view_rec, time);
  d.src_state_offset = offsetof(view_rec, state);
  d.copy_header = copy_time;
  d.src_base = g_views;
  d.dst_base = g_coefs;
  return d;
}

// Scan sets are 8 s apart, scans 8/3 s and positions 0.3 s. For p = 3, s = 1, k = 2 this gives
// 1000 + 8 + 2.667 + 0.9 = 1011.567.
double view_time(int p, int s, int k) { return 1000.0 + 8.0 * (k - 1) + 8.0 / 3.0 * s + 0.3 * p; }

// Value of element e at time t: a drift of each element's own shape and a little scatter.
double truth(int e, double t, int p, int s, int k) {
  const double x = (t - 1000.0) / 100.0;
  // The scatter is computed from the indices rather than drawn at random, so each run sees the
  // same samples, and it keeps the fit errors above zero.
  const double scatter = 0.01 * std::sin(37.0 * k + 11.0 * s + 5.0 * p + 3.0 * e);
  return 200.0 + 10.0 * e + (3.0 + e) * x - (0.5 + 0.2 * e) * x * x + scatter;
}

struct window_case {
  const char* name;
  int32_t ave, linear;   // sample-count thresholds
  int degree;            // what numpy fits: 0 mean, 1 line, 2 quadratic
};
// GoogleTest finds this overload and prints the case name in place of the raw bytes of the struct.
void PrintTo(const window_case& c, std::ostream* os) { *os << c.name; }

// The sample-count thresholds are globals that SetUp does not touch, so a test that gets as far as
// fitting has to set them itself.
class SmoothedFit : public ::testing::TestWithParam<window_case> {
 protected:
  void SetUp() override {
    pcf_.install();
    print_Level1B = 0;
    g_copies.clear();
    std::memset(g_coefs, 0, sizeof g_coefs);
    for (int p = 0; p < kPositions; ++p)
      for (int s = 0; s < kScans; ++s)
        for (int k = 1; k <= kSlots; ++k) g_views[p][s][k - 1] = {view_time(p, s, k), 0, 0};
  }
  test_pcf pcf_;
};

TEST_P(SmoothedFit, AgreesWithNumpyPolyfit) {
  const window_case& c = GetParam();
  num_samples_ave = c.ave;
  num_samples_linear = c.linear;
  // The windows of slots 5 to 10 reach from 2 to 12, all within the valid sets 2 to 13, so no
  // window is cut short in this test.
  const int32_t first_valid = 2, first_to_cal = 5, last_to_cal = 10, last_valid = 13;
  const int32_t behind = 3, ahead = 2;
  const double t0 = 1017.25;
  const fit_descriptor d = descriptor();
  double wbuf[behind + ahead + 1];
  ASSERT_EQ(triangular_weight(behind, ahead, wbuf + behind), 0);
  // Points at the centre weight, so w[-3] to w[2] are the usable indices.
  const double* w = wbuf + behind;

  const int32_t n_sets = last_valid - first_valid + 1;
  unsmoothed_array u = alloc_unsmoothed(n_sets, kScans, d.num_positions, d.num_elements);
  ASSERT_NE(u, nullptr);
  for (int k = first_valid; k <= last_valid; ++k)
    for (int s = 0; s < kScans; ++s)
      for (int p = 0; p < d.num_positions; ++p)
        for (int e = 0; e < d.num_elements; ++e) {
          const int pos = d.first_position + p;
          // Some samples missing (0.0): they must not count.
          const bool missing = (k * 7 + s * 3 + p + e) % 5 == 0;
          // The first index of u counts from first_valid, not from slot 1.
          u[k - first_valid][s][p][e] = missing ? 0.0f : static_cast<float>(truth(e, view_time(pos, s, k), pos, s, k));
        }

  ASSERT_EQ(fit_smoothed_coefs(first_valid, first_to_cal, last_to_cal, last_valid, ahead, behind, w, u, t0, &d), 0);

  // The samples of every slot's window and the times the fit is evaluated at, for numpy.
  std::ostringstream data;
  // Seventeen significant digits bring a double back unchanged, so numpy works on the same weights
  // and times.
  data.precision(17);
  for (int i = first_to_cal; i <= last_to_cal; ++i)
    for (int e = 0; e < d.num_elements; ++e) {
      // Each "fit" line opens a block; "s" lines carry weight, time and sample, and "q" lines the
      // times to evaluate at.
      data << "fit " << i << " " << e << "\n";
      for (int k = std::max(first_valid, i - behind); k <= std::min(last_valid, i + ahead); ++k)
        for (int s = 0; s < kScans; ++s)
          for (int p = 0; p < d.num_positions; ++p) {
            // Reads back the stored float, so numpy gets the sample with the same rounding as the
            // fit did.
            const float z = u[k - first_valid][s][p][e];
            if (z != 0.0f) data << "s " << w[k - i] << " " << view_time(d.first_position + p, s, k) - t0 << " " << z << "\n";
          }
      // The times come from the coefficient records, where copy_time put them during the fit, so
      // this must run after fit_smoothed_coefs.
      for (int s = 0; s < kScans; ++s)
        for (int t = 0; t < kSets; ++t) data << "q " << g_coefs[t][s][i - 1].time - t0 << "\n";
    }
  free_unsmoothed(u, n_sets, kScans, d.num_positions);
  const std::string data_path = pcf_.write_text("samples.txt", data.str());

  // polyfit multiplies each residual by its weight before squaring, hence the square root of w.
  // The error is the weighted root mean square residual, divided by the sum of the weights
  // present, because missing samples bring that sum below 1.
  const std::string program = R"(
import numpy as np
degree = )" + std::to_string(c.degree) + R"(
blocks = []
for line in open(")" + data_path + R"("):
    f = line.split()
    if f[0] == "fit":
        blocks.append(([], []))
    elif f[0] == "s":
        blocks[-1][0].append([float(v) for v in f[1:]])
    else:
        blocks[-1][1].append(float(f[1]))
for samples, queries in blocks:
    w, x, z = np.array(samples).T
    coef = np.polyfit(x, z, degree, w=np.sqrt(w))
    err = np.sqrt(np.sum(w * (np.polyval(coef, x) - z) ** 2) / np.sum(w))
    for q in queries:
        print(repr(np.polyval(coef, q)), repr(err))
)";
  bool ok = false;
  const std::vector<std::vector<double>> rows = parse_rows(run_python(program, &ok));
  ASSERT_TRUE(ok);
  // Six slots, three elements, three scans and two sets give 108 rows.
  ASSERT_EQ(rows.size(), static_cast<size_t>((last_to_cal - first_to_cal + 1) * d.num_elements * kScans * kSets));
  size_t r = 0;
  for (int i = first_to_cal; i <= last_to_cal; ++i)
    for (int e = 0; e < d.num_elements; ++e)
      for (int s = 0; s < kScans; ++s)
        for (int t = 0; t < kSets; ++t, ++r) {
          const coef_rec& rec = g_coefs[t][s][i - 1];
          // The tolerance is relative because the records hold floats: near 200 it allows about
          // 0.004.
          EXPECT_NEAR(rec.value[e], rows[r][0], 2e-5 * std::fabs(rows[r][0])) << "slot " << i << " element " << e;
          EXPECT_NEAR(rec.error[e], rows[r][1], 1e-4 * rows[r][1] + 1e-6) << "slot " << i << " element " << e;
        }

  // The view headers were copied for every slot and scan: position 4 into set 0 (count: the
  // scans), position 5 into set 1 (count: the last set).
  ASSERT_EQ(g_copies.size(), static_cast<size_t>((last_to_cal - first_to_cal + 1) * kScans * 2));
  for (const copy_call& call : g_copies) {
    const auto* src = static_cast<const view_rec*>(call.src);
    const auto* dst = static_cast<const coef_rec*>(call.dst);
    // Dividing by the 405 records of one position drops scan and slot and leaves the position
    // index. For g_views[4][1][6] the distance is 4 * 405 + 135 + 6 = 1761, and 1761 / 405 = 4.
    const ptrdiff_t sp = (src - &g_views[0][0][0]) / (kScans * kSlots);
    const ptrdiff_t dt = (dst - &g_coefs[0][0][0]) / (kScans * kSlots);
    EXPECT_EQ(sp, 3 + dt);
    EXPECT_EQ(call.count, dt == 0 ? kScans : 1);
  }
}

// A window holds at most 6 * 3 * 2 = 36 samples, so a threshold of 1000 is never reached and one
// of 0 always is. That is how each case forces one degree of fit.
INSTANTIATE_TEST_SUITE_P(Windows, SmoothedFit,
                         ::testing::Values(window_case{"Mean", 1000, 1000, 0}, window_case{"Linear", 0, 1000, 1},
                                           window_case{"Quadratic", 0, 0, 2}),
                         [](const ::testing::TestParamInfo<window_case>& i) { return std::string(i.param.name); });

// TEST_F runs this once with no parameter, so GetParam must not be called here.
TEST_F(SmoothedFit, AWindowOfZerosGivesZeroAndItsWarningWhileTheOtherElementsAreFitted) {
  num_samples_ave = 1000;
  num_samples_linear = 1000;
  print_Level1B = 2;
  const fit_descriptor d = descriptor();
  double wbuf[5];
  ASSERT_EQ(triangular_weight(2, 2, wbuf + 2), 0);
  unsmoothed_array u = alloc_unsmoothed(5, kScans, d.num_positions, d.num_elements);
  ASSERT_NE(u, nullptr);
  for (int k = 0; k < 5; ++k)
    for (int s = 0; s < kScans; ++s)
      for (int p = 0; p < d.num_positions; ++p) {
        u[k][s][p][0] = 4.0f;
        u[k][s][p][1] = 0.0f;   // nothing in any window
        // Scan set 3 has no sample for this element. For slot 3 its weight is 3/9, so counting the
        // zero would give 4 instead of the expected 6.
        u[k][s][p][2] = k == 2 ? 0.0f : 6.0f;
      }
  // Filled with a value the fit cannot produce, so the zeros checked below must have been written
  // by it.
  for (auto& set : g_coefs)
    for (auto& scan : set)
      for (coef_rec& rec : scan) rec.value[1] = rec.error[1] = 123.0f;
  // Here the windows are cut: slot 2 would start at set 0 and slot 4 would end at set 6, outside
  // the valid sets 1 to 5. The status reports the empty element although the others are fitted.
  EXPECT_EQ(fit_smoothed_coefs(1, 2, 4, 5, 2, 2, wbuf + 2, u, 1000.0, &d), L1BVIR_FIT_NO_WEIGHT);
  free_unsmoothed(u, 5, kScans, d.num_positions);
  for (int i = 2; i <= 4; ++i)
    for (int s = 0; s < kScans; ++s)
      for (int t = 0; t < kSets; ++t) {
        const coef_rec& rec = g_coefs[t][s][i - 1];
        EXPECT_EQ(rec.value[0], 4.0f);
        EXPECT_EQ(rec.error[0], 0.0f);
        EXPECT_EQ(rec.value[1], 0.0f);
        EXPECT_EQ(rec.error[1], 0.0f);
        EXPECT_EQ(rec.value[2], 6.0f);
      }
  // One warning per slot of the empty element, at print level 2.
  EXPECT_EQ(logged(pcf_, L1BVIR_FIT_NO_WEIGHT), 3);
  expect_clean_log(pcf_);
}

TEST_F(SmoothedFit, BoundsOutOfOrderFitNothing) {
  const fit_descriptor d = descriptor();
  double w[1] = {1.0};
  unsmoothed_array u = alloc_unsmoothed(3, kScans, d.num_positions, d.num_elements);
  ASSERT_NE(u, nullptr);
  struct bounds_case {
    int32_t fv, fc, lc, lv, ahead, behind;
  };
  // In order: calibration starting before the valid sets, first after last, calibration ending
  // after the valid sets, a slot below 1, a slot beyond the 135 of the store, and a negative
  // reach.
  const bounds_case cases[] = {{2, 1, 3, 3, 0, 0}, {1, 3, 2, 3, 0, 0}, {1, 1, 3, 2, 0, 0},
                               {0, 1, 1, 2, 0, 0}, {1, 1, 1, 136, 0, 0}, {1, 1, 1, 1, -1, 0}};
  for (const bounds_case& c : cases)
    EXPECT_EQ(fit_smoothed_coefs(c.fv, c.fc, c.lc, c.lv, c.ahead, c.behind, w, u, 0.0, &d), L1BVIR_FIT_BOUNDS);
  free_unsmoothed(u, 3, kScans, d.num_positions);
  // The refusal must come before the headers are copied, not only before the fit.
  EXPECT_TRUE(g_copies.empty());
}

}  // namespace
