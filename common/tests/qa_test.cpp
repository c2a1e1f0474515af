// Quality statistics records, the granule quality flag, fill-aware differences and the
// quadratic fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "qa_stats.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"
#include "status_codes.h"

namespace {

// Feeds small sets of values with known answers to the statistics records, the colour counters,
// the quality flag, the fill-aware difference and the quadratic fit. The records follow one
// sequence, init, then fill per value, and for the statistics a finish before mean, deviation and
// positions are read. Where hand-worked numbers are not enough, the same data goes to numpy as
// text and its printed answers are the reference. NaN and the fill value -9999 are mixed in as bad
// input.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// With limits 1.5 and 2.5 the values 1, 2 and 3 count as low, in range and high. All three still
// enter the mean, 6 / 3 = 2, and the deviation, sqrt((1 + 0 + 1) / 2) = 1 with divisor n - 1.
// Values outside the limits are thus counted apart but not left out.
TEST(LimitedStats, FillsFinishesAndKeepsPositions) {
  leng_struct r;
  leng_init(&r, 1.5f, 2.5f, 0);
  // The minimum starts as the fill value, so the first good value has to replace it outright; a
  // plain comparison would keep -9999 as the smallest.
  EXPECT_EQ(r.min, -9999.0f);
  EXPECT_EQ(r.dev, -9999.0f);
  leng_fill(&r, 1.0, 1, 1);
  // The fill value and NaN only raise num_bad. Were -9999 taken as data, it would become the
  // minimum at position 4, 4.
  leng_fill(&r, -9999.0, 4, 4);
  leng_fill(&r, NaN, 5, 5);
  leng_fill(&r, 2.0, 1, 2);
  leng_fill(&r, 3.0, 1, 3);
  leng_finish(&r);
  EXPECT_EQ(r.num_lo, 1);
  EXPECT_EQ(r.num_in, 1);
  EXPECT_EQ(r.num_hi, 1);
  EXPECT_EQ(r.num_bad, 2);
  EXPECT_FLOAT_EQ(r.mean, 2.0f);
  EXPECT_FLOAT_EQ(r.dev, 1.0f);
  EXPECT_EQ(r.min, 1.0f);
  EXPECT_EQ(r.max, 3.0f);
  EXPECT_EQ(r.min_track, 1);
  EXPECT_EQ(r.min_xtrack, 1);
  EXPECT_EQ(r.max_track, 1);
  EXPECT_EQ(r.max_xtrack, 3);
  EXPECT_EQ(r.range_min, 1.5f);
  EXPECT_EQ(r.range_max, 2.5f);
}

TEST(LimitedStats, EdgeCases) {
  {
    SCOPED_TRACE("only bad values");
    leng_struct r;
    leng_init(&r, 0, 1, 0);
    leng_fill(&r, -9999.0, 1, 1);
    leng_fill(&r, NaN, 1, 2);
    leng_finish(&r);
    // With no good value there is nothing to divide by, so mean and deviation stay at the fill
    // value.
    EXPECT_EQ(r.num_bad, 2);
    EXPECT_EQ(r.num_in + r.num_lo + r.num_hi, 0);
    EXPECT_EQ(r.mean, -9999.0f);
    EXPECT_EQ(r.dev, -9999.0f);
  }
  {
    SCOPED_TRACE("equal values: deviation 0 and positions 1");
    leng_struct r;
    // The values come from 2, 7 and 3, 9, but when minimum equals maximum no position stands out,
    // and finish reports 1 for each.
    leng_init(&r, 0, 10, 0);
    leng_fill(&r, 5.0, 2, 7);
    leng_fill(&r, 5.0, 3, 9);
    leng_finish(&r);
    EXPECT_EQ(r.dev, 0.0f);
    EXPECT_EQ(r.mean, 5.0f);
    EXPECT_EQ(r.min_track, 1);
    EXPECT_EQ(r.min_xtrack, 1);
    EXPECT_EQ(r.max_track, 1);
    EXPECT_EQ(r.max_xtrack, 1);
  }
  {
    SCOPED_TRACE("zero positions stay zero");
    leng_struct r;
    leng_init(&r, 0, 10, 0);
    // A single value also has minimum equal to maximum, so its cross-track 3 becomes 1, while
    // track 0 is kept as 0. The deviation must be 0 and not a division by n - 1 = 0.
    leng_fill(&r, 4.0, 0, 3);
    leng_finish(&r);
    EXPECT_EQ(r.dev, 0.0f);
    EXPECT_EQ(r.min_track, 0);
    EXPECT_EQ(r.min_xtrack, 1);
  }
  {
    SCOPED_TRACE("missing limits");
    struct row {
      int8_t missing;
      int in, lo, hi;
      float range_min, range_max;
    };
    // The values -1, 1 and 3 meet the limits 0 and 2. A missing limit cannot be exceeded, so
    // without the low one -1 counts as in range, giving 2 in and 1 high, and the stored limit is
    // the fill value.
    const row rows[] = {
        {LENG_LOW_MISSING | LENG_HIGH_MISSING, 3, 0, 0, -9999.0f, -9999.0f},
        {LENG_LOW_MISSING, 2, 0, 1, -9999.0f, 2.0f},
        {LENG_HIGH_MISSING, 2, 1, 0, 0.0f, -9999.0f},
        {0, 1, 1, 1, 0.0f, 2.0f},
    };
    for (const row& w : rows) {
      leng_struct r;
      leng_init(&r, 0.0f, 2.0f, w.missing);
      for (double x : {-1.0, 1.0, 3.0}) leng_fill(&r, x, 1, 1);
      EXPECT_EQ(r.missing, w.missing);
      EXPECT_EQ(r.num_in, w.in);
      EXPECT_EQ(r.num_lo, w.lo);
      EXPECT_EQ(r.num_hi, w.hi);
      EXPECT_EQ(r.range_min, w.range_min);
      EXPECT_EQ(r.range_max, w.range_max);
    }
  }
  {
    SCOPED_TRACE("ties keep the earlier position");
    ueng_struct r;
    ueng_init(&r);
    // The smallest value 1 comes at 2, 2 and again at 3, 3, and the largest at 1, 1 and 4, 4. Only
    // a strictly smaller or larger value may move a position.
    ueng_fill(&r, 2.0, 1, 1);
    ueng_fill(&r, 1.0, 2, 2);
    ueng_fill(&r, 1.0, 3, 3);
    ueng_fill(&r, 2.0, 4, 4);
    ueng_finish(&r);
    EXPECT_EQ(r.min_track, 2);
    EXPECT_EQ(r.max_track, 1);
    EXPECT_EQ(r.num, 4);
  }
}

TEST(UnlimitedStats, AgreesWithNumpy) {
  // Values spread over a large offset, where a naive sum of squares loses digits.
  std::vector<double> v;
  for (int i = 0; i < 500; ++i) v.push_back(1000.0 + std::sin(i * 0.37) * 3.0 + (i % 7) * 0.01);
  ueng_struct r;
  ueng_init(&r);
  std::string list;
  for (size_t i = 0; i < v.size(); ++i) {
    // Positions are one-based in rows of 30, so index 31 is track 2, cross-track 2. The checks
    // below map numpy's zero-based index the same way.
    ueng_fill(&r, v[i], static_cast<int32_t>(i / 30 + 1), static_cast<int32_t>(i % 30 + 1));
    // Adds a bad value at i = 3, 53 and so on to 453, ten in all. They are not in the list for
    // numpy, so the results agree only if they are ignored.
    if (i % 50 == 3) ueng_fill(&r, -9999.0, 1, 1);
    char b[64];
    // Seventeen significant digits carry a double through text unchanged, so numpy works on
    // exactly the same values.
    std::snprintf(b, sizeof b, "%.17g,", v[i]);
    list += b;
  }
  ueng_finish(&r);
  // ddof=1 selects the divisor n - 1, the one the records use.
  const std::string out = run_python("import numpy as np\nv = np.array([" + list +
                                 "])\nprint(repr(v.mean()), repr(v.std(ddof=1)), int(v.argmin()), int(v.argmax()))\n");
  std::istringstream in(out);
  double mean = 0, dev = 0;
  int argmin = -1, argmax = -1;
  ASSERT_TRUE(in >> mean >> dev >> argmin >> argmax) << "numpy oracle: " << out;
  EXPECT_EQ(r.num, 500);
  EXPECT_EQ(r.num_bad, 10);
  EXPECT_FLOAT_EQ(r.mean, static_cast<float>(mean));
  EXPECT_NEAR(r.dev, dev, dev * 1e-5);
  EXPECT_EQ(r.min_track, argmin / 30 + 1);
  EXPECT_EQ(r.min_xtrack, argmin % 30 + 1);
  EXPECT_EQ(r.max_track, argmax / 30 + 1);
  EXPECT_EQ(r.max_xtrack, argmax % 30 + 1);
}

TEST(ColorCounts, CountsColoursAndTransitions) {
  color_struct c;
  color_init(&c, 0.0f, 1.0f, 9.0f, 10.0f, 0);
  EXPECT_EQ(c.prev_color, COLOR_NONE);
  // Entering a colour counts as a transition, also from COLOR_NONE: green is entered at the first
  // value and again after 9.5, so to_green is 2 while green_cnt is 3.
  for (float x : {5.0f, 5.0f, 9.5f, 5.0f}) color_fill(&c, x);
  EXPECT_EQ(c.green_cnt, 3);
  EXPECT_EQ(c.to_green, 2);
  EXPECT_EQ(c.yellow_hi_cnt, 1);
  EXPECT_EQ(c.to_yellow_hi, 1);

  struct row {
    float x;
    uint8_t color;
  };
  // A value equal to a yellow limit, 1 or 9, is still green. NaN ends up green as well, which fits
  // limits tested by comparison, since each comparison with NaN is false.
  const row rows[] = {{-1.0f, COLOR_RED_LO},  {0.5f, COLOR_YELLOW_LO}, {11.0f, COLOR_RED_HI},
                      {9.5f, COLOR_YELLOW_HI}, {1.0f, COLOR_GREEN},    {9.0f, COLOR_GREEN},
                      {std::numeric_limits<float>::quiet_NaN(), COLOR_GREEN}};
  for (const row& r : rows) {
    // A new record per row makes prev_color depend on this one value.
    color_struct d;
    color_init(&d, 0.0f, 1.0f, 9.0f, 10.0f, 0);
    color_fill(&d, r.x);
    EXPECT_EQ(d.prev_color, r.color) << r.x;
  }
  // Missing limits are skipped and stored as the fill value.
  color_struct m;
  color_init(&m, 0.0f, 1.0f, 9.0f, 10.0f, COLOR_RED_LO_MISSING | COLOR_YELLOW_HI_MISSING);
  EXPECT_EQ(m.red_lo_limit, -9999.0f);
  EXPECT_EQ(m.yellow_hi_limit, -9999.0f);
  EXPECT_EQ(m.yellow_lo_limit, 1.0f);
  color_fill(&m, -5.0f);   // no red low limit: yellow low
  color_fill(&m, 9.5f);    // no yellow high limit: green
  color_fill(&m, 10.5f);   // red high
  EXPECT_EQ(m.yellow_lo_cnt, 1);
  EXPECT_EQ(m.green_cnt, 1);
  EXPECT_EQ(m.red_hi_cnt, 1);
  EXPECT_EQ(m.red_lo_cnt, 0);
}

TEST(QaPercents, FlagFromShares) {
  struct row {
    int32_t process, missing, bad, special;
    int32_t total;
    const char* flag;
  };
  // The shares are tested against 50 and 99 percent, and reaching a limit is enough: 50 of 100 is
  // Suspect and 99 of 100 Passed, but 49 Failed. Special counts on the good side, as 99 special
  // and 1 bad pass. A total of zero gives Suspect.
  const row rows[] = {
      {0, 0, 0, 0, 0, "Suspect"},   {49, 0, 51, 0, 100, "Failed"}, {98, 2, 0, 0, 100, "Suspect"},
      {99, 1, 0, 0, 100, "Passed"}, {50, 50, 0, 0, 100, "Suspect"}, {0, 0, 1, 99, 100, "Passed"},
      {135, 0, 0, 0, 135, "Passed"}, {1, 2, 0, 0, 3, "Failed"},
  };
  for (const row& r : rows) {
    int32_t total = -1;
    // Filled with x up to its terminator, so a flag written without its own terminator would show
    // trailing x and fail the comparison.
    char flag[16] = "xxxxxxxxxxxxxxx";
    qapercents(&total, r.process, r.missing, r.bad, r.special, 50, 99, flag);
    EXPECT_EQ(total, r.total);
    EXPECT_STREQ(flag, r.flag) << r.process << " " << r.missing << " " << r.bad << " " << r.special;
  }
}

TEST(CheckedDiff, FillAndNaNGiveFill) {
  // Plain subtraction would give 10000 here, which looks like data, so a fill value on either side
  // has to yield the fill value.
  EXPECT_EQ(checked_diff(1, -9999), -9999.0);
  EXPECT_EQ(checked_diff(-9999, 1), -9999.0);
  EXPECT_EQ(checked_diff(NaN, 1), -9999.0);
  EXPECT_EQ(checked_diff(1, NaN), -9999.0);
  EXPECT_EQ(checked_diff(5, 3.5), 1.5);
}

TEST(QuadraticFit, FitsAndReportsSingularSums) {
  // Must be installed before the first fit, because the checks look for the reported statuses in
  // its log.
  test_pcf pcf;
  pcf.install();
  // The eight sums start at zero and are passed on in the same order to the fit; s[0] is the
  // number of points.
  auto sums_of = [](const std::vector<std::pair<double, double>>& pts) {
    std::vector<double> s(8, 0.0);
    for (auto [x, y] : pts) add_quadratic_stats(x, y, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7]);
    return s;
  };
  double a, b, c;
  // The points lie on x * x + x + 1, so all three coefficients are 1.
  auto s = sums_of({{0, 1}, {1, 3}, {2, 7}});
  EXPECT_EQ(s[0], 3.0);
  ASSERT_EQ(fit_quadratic_stats(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], &a, &b, &c), 0);
  EXPECT_NEAR(a, 1.0, 1e-12);
  EXPECT_NEAR(b, 1.0, 1e-12);
  EXPECT_NEAR(c, 1.0, 1e-12);

  // All x are 2, so n * sum_x2 - sum_x * sum_x = 3 * 12 - 6 * 6 = 0 and the first denominator
  // fails. The coefficient a still held 1 from the fit above, so the 0 shows that failure resets
  // it.
  s = sums_of({{2, 1}, {2, 3}, {2, 7}});
  EXPECT_EQ(fit_quadratic_stats(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], &a, &b, &c), QS_SINGULAR);
  EXPECT_EQ(logged(pcf, QS_SINGULAR, "denominator for B: n * sum_x2 - sum_x * sum_x"), 1);
  EXPECT_EQ(a, 0.0);

  // Here the first denominator is 4 * 2 - 2 * 2 = 4, so the fit gets past it and fails at the one
  // for A, which has its own log text.
  s = sums_of({{0, 1}, {0, 2}, {1, 3}, {1, 4}});   // two abscissae: no curvature to fit
  EXPECT_EQ(fit_quadratic_stats(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], &a, &b, &c), QS_SINGULAR);
  EXPECT_EQ(logged(pcf, QS_SINGULAR, "denominator for A:  sum_x4"), 1);

  // No points has a status of its own, although zero sums would make the denominators zero too.
  EXPECT_EQ(fit_quadratic_stats(0, 0, 0, 0, 0, 0, 0, 0, &a, &b, &c), QS_NO_POINTS);
  EXPECT_EQ(logged(pcf, QS_NO_POINTS), 1);
  expect_clean_log(pcf);
}

TEST(QuadraticFit, AgreesWithNumpyPolyfit) {
  std::vector<double> s(8, 0.0);
  std::string xs, ys;
  for (int i = 0; i < 40; ++i) {
    const double x = -3.0 + i * 0.17;
    // The small sine term keeps the points off an exact parabola, so the test compares
    // least-squares solutions and not just recovered coefficients.
    const double y = 0.4 * x * x - 1.3 * x + 2.0 + 0.05 * std::sin(7.0 * i);
    add_quadratic_stats(x, y, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7]);
    char b[80];
    std::snprintf(b, sizeof b, "%.17g,", x);
    xs += b;
    std::snprintf(b, sizeof b, "%.17g,", y);
    ys += b;
  }
  double a, b, c;
  ASSERT_EQ(fit_quadratic_stats(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], &a, &b, &c), 0);
  const std::string out =
      run_python("import numpy as np\np = np.polyfit([" + xs + "], [" + ys + "], 2)\nprint(*[repr(float(v)) for v in p])\n");
  std::istringstream in(out);
  // polyfit returns the highest power first, which matches a, b and c.
  double pa = 0, pb = 0, pc = 0;
  ASSERT_TRUE(in >> pa >> pb >> pc) << "numpy oracle: " << out;
  EXPECT_NEAR(a, pa, 1e-9);
  EXPECT_NEAR(b, pb, 1e-9);
  EXPECT_NEAR(c, pc, 1e-9);
}

}  // namespace
