// The level-2 climatology: latitude bands and weights, the month check, the NCEP blend of
// the first guess (grid position, months, log-pressure interpolation, damping aloft), and the
// interpolation routine behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "l2_climatology.h"
#include "l2_vlint.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

// Climatology values distinct for every month, band and level.
float clim_t(int month, int band, int k) { return 150.0f + 10.0f * month + 2.0f * band + 0.25f * k; }
float clim_w(int month, int band, int k) { return 1e20f * (1.0f + month + 0.1f * band + 0.01f * k); }
float clim_o(int month, int band, int k) { return 1e15f * (3.0f + month + 0.5f * band - 0.01f * k); }

void fill_climatology(int32_t nlev) {
  l2h_clim.nlev = nlev;
  for (int m = 1; m <= CLIM_MONTHS; ++m)
    for (int b = 1; b <= CLIM_BANDS; ++b) {
      level2_data& r = climatology[CLIM_BANDS * (m - 1) + b - 1];
      for (int k = 1; k <= L2_LEVELS; ++k) {
        r.TAirSup[k - 1] = clim_t(m, b, k);
        r.H2OCDSup[k - 1] = clim_w(m, b, k);
        r.O3CDSup[k - 1] = clim_o(m, b, k);
      }
    }
}

level2_data& blank_record(double latitude, double longitude) {
  static level2_data r;
  std::fill(r.TAirSup, r.TAirSup + L2_LEVELS, -1.0f);
  std::fill(r.H2OCDSup, r.H2OCDSup + L2_LEVELS, -1.0f);
  std::fill(r.O3CDSup, r.O3CDSup + L2_LEVELS, -1.0f);
  r.Latitude = latitude;
  r.Longitude = longitude;
  return r;
}

TEST(Climatology, LatitudeBandsAndWeights) {
  fill_climatology(100);
  struct band_case {
    double latitude;
    int band;   // the lower band
    double u;   // weight of band + 1
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const band_case cases[] = {
      {45.0, 13, 0.5}, {-45.0, 4, 0.5},  {0.0, 9, 0.0},     {79.0, 16, 0.9}, {80.0, 16, 1.0},
      {85.0, 16, 1.0}, {-80.0, 1, 0.0},  {-90.0, 1, 0.0},   {-79.0, 1, 0.1}, {12.5, 10, 0.25},
      {-9999.0, 1, 0.0}, {nan, 1, 0.0},
  };
  for (const band_case& c : cases) {
    SCOPED_TRACE(c.latitude);
    for (int32_t month : {1, 7, 12}) {
      level2_data& r = blank_record(c.latitude, 0.0);
      int32_t m = month;
      get_clim(r, m);
      EXPECT_EQ(m, month);
      for (int k : {1, 50, 100}) {
        const auto mix = [&](float (*f)(int, int, int)) {
          return (1.0 - c.u) * f(month, c.band, k) + c.u * f(month, std::min(c.band + 1, 17), k);
        };
        // Within a few single-precision steps.
        EXPECT_NEAR(r.TAirSup[k - 1], mix(clim_t), 3e-7 * mix(clim_t)) << "level " << k;
        EXPECT_NEAR(r.H2OCDSup[k - 1], mix(clim_w), 3e-7 * mix(clim_w)) << "level " << k;
        EXPECT_NEAR(r.O3CDSup[k - 1], mix(clim_o), 3e-7 * mix(clim_o)) << "level " << k;
      }
    }
  }
}

TEST(Climatology, InvalidMonthUsesMayAndTellsTheCaller) {
  test_pcf pcf;
  pcf.install();
  fill_climatology(100);
  for (int32_t month : {13, 0, -4}) {
    level2_data& r = blank_record(45.0, 0.0);
    int32_t m = month;
    get_clim(r, m);
    EXPECT_EQ(m, 5);
    EXPECT_FLOAT_EQ(r.TAirSup[9], 0.5f * (clim_t(5, 13, 10) + clim_t(5, 14, 10)));
  }
  EXPECT_EQ(log_lines(pcf, GET_CLIM_BAD_MONTH, "Month 13 ").size(), 1u);
  EXPECT_EQ(log_lines(pcf, GET_CLIM_BAD_MONTH, "Month -4 ").size(), 1u);
  EXPECT_EQ(log_lines(pcf, L2_NOTE, "Using climatology for May 5th").size(), 3u);
}

TEST(Climatology, OnlyTheFileLevelsAreFilled) {
  for (int32_t nlev : {0, 1, 60}) {
    fill_climatology(nlev);
    level2_data& r = blank_record(45.0, 0.0);
    int32_t m = 3;
    get_clim(r, m);
    for (int k = 1; k <= L2_LEVELS; ++k) {
      if (k <= nlev) {
        EXPECT_NE(r.TAirSup[k - 1], -1.0f) << nlev << " levels, level " << k;
      } else {
        EXPECT_EQ(r.TAirSup[k - 1], -1.0f) << nlev << " levels, level " << k;
        EXPECT_EQ(r.O3CDSup[k - 1], -1.0f) << nlev << " levels, level " << k;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// The NCEP blend. One set-up for the whole program: get_clim2 takes its tables once.

// A 100-level grid from 0.005 to 1100 hPa, top down.
float retrieval_pressure(int k) { return 0.005f + 1099.995f * std::pow(float(k - 1) / 99.0f, 3.2f); }

// NCEP temperatures, distinct per slice, level, row and column; row 72 is far off, so that a
// result that leans on it shows.
float ncep_t(int slice, int level, int row, int col) {
  const float v = 220.0f + 12.0f * slice + 6.0f * level + 0.4f * row + 0.05f * col + 0.3f * std::sin(0.7f * col);
  return row == 72 ? v + 500.0f : v;
}

void set_up_blend() {
  for (int k = 1; k <= L2_LEVELS; ++k) l2h_ret.plev[k - 1] = retrieval_pressure(k);
  const float levels[NCEP_CLIM_LEVELS] = {925, 850, 700, 500, 300, 250, 200, 100};
  std::copy(levels, levels + NCEP_CLIM_LEVELS, ncep_clim.levels);
  for (int l = 1; l <= NCEP_CLIM_LEVELS; ++l)
    for (int row = 1; row <= NCEP_CLIM_LATITUDES; ++row)
      for (int col = 1; col <= NCEP_CLIM_LONGITUDES; ++col) {
        ncep_clim.slice_a[l - 1][row - 1][col - 1] = ncep_t(0, l, row, col);
        ncep_clim.slice_b[l - 1][row - 1][col - 1] = ncep_t(1, l, row, col);
      }
  fill_climatology(100);
}

// The blend computed here in double precision from the description: bilinear weights on the
// grid, the months mixed, log-pressure interpolation with extrapolation at both ends.
std::vector<double> expected_blend(double lat, double lon, double weight, const level2_data& zonal) {
  const double y = (90.0 - lat) / 2.5 + 1.0;
  const int j = std::min(int(y), 72);
  const double fy = y - j;
  const double lam = lon < 0 ? lon + 360.0 : lon;
  const double x = lam / 2.5 + 1.0;
  const int i = std::min(int(x), 144);
  const double fx = x - i;
  const int i1 = i == 144 ? 1 : i + 1;
  std::vector<double> lp, t;   // top down
  for (int l = NCEP_CLIM_LEVELS; l >= 1; --l) {
    double v[2];
    for (int s = 0; s < 2; ++s)
      v[s] = (1 - fx) * ((1 - fy) * ncep_t(s, l, j, i) + fy * ncep_t(s, l, j + 1, i)) +
             fx * ((1 - fy) * ncep_t(s, l, j, i1) + fy * ncep_t(s, l, j + 1, i1));
    lp.push_back(std::log(double(ncep_clim.levels[l - 1])));
    t.push_back((1 - weight) * v[0] + weight * v[1]);
  }
  std::vector<double> out(L2_LEVELS);
  for (int k = 44; k <= 100; ++k) {
    const double q = std::log(double(l2h_ret.plev[k - 1]));
    size_t hi = std::upper_bound(lp.begin(), lp.end(), q) - lp.begin();
    hi = std::clamp<size_t>(hi, 1, lp.size() - 1);
    out[k - 1] = t[hi - 1] + (t[hi] - t[hi - 1]) * (q - lp[hi - 1]) / (lp[hi] - lp[hi - 1]);
  }
  const double delta = out[43] - zonal.TAirSup[43];
  for (int k = 1; k <= 43; ++k)
    out[k - 1] = zonal.TAirSup[k - 1] + delta * std::pow(double(l2h_ret.plev[k - 1]) / l2h_ret.plev[43], 4);
  return out;
}

TEST(ClimatologyBlend, TemperatureFromTheMonthlyGridJoinedAloft) {
  set_up_blend();
  struct blend_case {
    double lat, lon;
    float weight;
    int32_t month;
  };
  const blend_case cases[] = {
      {45.0, 100.3, 0.25f, 4},   // inside the grid
      {-90.0, 0.0, 0.5f, 12},    // rows 72 and 73 with fy = 1: row 73 only
      {90.0, 17.5, 0.0f, 1},     // row 1 only, on a column
      {10.2, 359.0, 1.0f, 6},    // between column 144 and column 1
      {-33.3, -0.7, 0.8f, 9},    // west of Greenwich: 359.3
      {-77.7, 360.0, 0.1f, 2},   // 360 degrees is column 1 again
  };
  for (const blend_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lat << " " << c.lon);
    level2_data& zonal = blank_record(c.lat, c.lon);
    int32_t m = c.month;
    get_clim(zonal, m);
    const level2_data before = zonal;
    const std::vector<double> want = expected_blend(c.lat, c.lon, c.weight, before);
    level2_data& r = blank_record(c.lat, c.lon);
    get_clim2(r, m, c.weight);
    for (int k = 1; k <= L2_LEVELS; ++k) {
      EXPECT_NEAR(r.TAirSup[k - 1], want[k - 1], 2e-3) << "level " << k;
      EXPECT_EQ(r.H2OCDSup[k - 1], before.H2OCDSup[k - 1]) << "level " << k;
      EXPECT_EQ(r.O3CDSup[k - 1], before.O3CDSup[k - 1]) << "level " << k;
    }
    // Row 72 (500 K off) never leaks into a latitude of -90.
    if (c.lat == -90.0) {
      EXPECT_LT(r.TAirSup[99], 400.0f);
    }
    // Level 1 is the climatology shifted by the tiny damped offset at the top.
    EXPECT_NEAR(r.TAirSup[0], before.TAirSup[0], 1e-3);
  }
}

TEST(ClimatologyBlend, PositionsOffTheGridKeepTheZonalProfile) {
  set_up_blend();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double positions[][2] = {{-9999.0, 10.0}, {10.0, -9999.0}, {nan, 10.0}, {10.0, nan},
                                 {inf, 10.0},     {95.0, 10.0},    {10.0, -400.0}, {10.0, 725.0}};
  for (const auto& p : positions) {
    SCOPED_TRACE(::testing::Message() << p[0] << " " << p[1]);
    level2_data& zonal = blank_record(p[0], p[1]);
    int32_t m = 7;
    get_clim(zonal, m);
    const level2_data before = zonal;
    level2_data& r = blank_record(p[0], p[1]);
    get_clim2(r, m, 0.5f);
    for (int k = 0; k < L2_LEVELS; ++k) ASSERT_EQ(r.TAirSup[k], before.TAirSup[k]) << "level " << k + 1;
  }
}

TEST(Interpolation, LinearWithExtrapolationAtBothEnds) {
  const float x[] = {1, 2, 4, 8};
  const float y[] = {10, 20, 0, 40};
  const int32_t n = 4;
  struct interp_case {
    std::vector<float> xi, yi;
  };
  const interp_case cases[] = {
      {{0, 1, 1.5f, 2, 3, 4, 6, 8, 10}, {0, 10, 15, 20, 10, 0, 20, 40, 60}},
      {{-2, 9}, {-20, 50}},
      // The bracket never moves back: after 6 the point 1 is extrapolated from (4, 8).
      {{6, 1}, {20, -30}},
  };
  for (const interp_case& c : cases) {
    std::vector<float> out(c.xi.size(), -1.0f);
    const int32_t m = int32_t(c.xi.size());
    vlint(x, y, n, c.xi.data(), out.data(), m);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.yi[i]) << "at " << c.xi[i];
  }
  // Two points: one straight line everywhere.
  const float x2[] = {0, 10}, y2[] = {5, 25}, xi2[] = {-5, 5, 20};
  float yi2[3];
  const int32_t two = 2, three = 3;
  vlint(x2, y2, two, xi2, yi2, three);
  EXPECT_FLOAT_EQ(yi2[0], -5.0f);
  EXPECT_FLOAT_EQ(yi2[1], 15.0f);
  EXPECT_FLOAT_EQ(yi2[2], 45.0f);
}

}  // namespace
