// First-guess surface pressure: the time pair and grid position of a footprint, the forecast
// files' metadata check, the forecast pressure carried to the footprint's height, and the
// climatological fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "file_unit_time.h"
#include "l2_forecast.h"
#include "l2_prep.h"
#include "l2in_grids.h"
#include "test_pcf.h"

namespace {

// 00:00 UTC of 2003-06-15 in TAI93 seconds.
double day_start() {
  const int32_t y = 2003, m = 6, d = 15, z = 0;
  const double f = 0.0;
  return date_to_tai(y, m, d, z, z, z, f);
}

// Pair i spans files i and i+1, and the weight is the share of the later one. The cases imply
// files 0 and 1 valid at -3 h and 0 h, files 2 and 3 both at +3 h, file 4 at +6 h and file 14 at
// +27 h. A time on a shared boundary belongs to the lower pair, so 3.0 h gives pair 1-2 with
// weight 1, while 4.0 h gives pair 3-4 with weight (4 - 3) / 3.
TEST(ForecastPair, LowestPairAroundTheFootprintTime) {
  double valid[FORECAST_FILES];
  for (int32_t f = 0; f < FORECAST_FILES; ++f) valid[f] = avn_get_tai(f, day_start() + 3600.0);
  struct pair_case {
    double hours;
    int32_t file;
    float weight;
  };
  for (const pair_case c : {pair_case{3.0, 1, 1.0f},                          // never the zero-length 2-3
                            pair_case{-2.5, 0, static_cast<float>(0.5 / 3)},   // 21:30 the day before
                            pair_case{4.0, 3, static_cast<float>(1.0 / 3)}, pair_case{27.0, 13, 1.0f}}) {
    // No real weight is negative, so a call that leaves the weight unset fails the comparison.
    float w = -1.0f;
    EXPECT_EQ(forecast_pair(valid, day_start() + 3600.0 * c.hours, w), c.file) << c.hours;
    EXPECT_FLOAT_EQ(w, c.weight) << c.hours;
  }
  float w = 0.0f;
  // Half an hour before the first file's time or after the last one's there is no pair to
  // interpolate in, and no extrapolation is made.
  EXPECT_EQ(forecast_pair(valid, day_start() - 3.5 * 3600.0, w), -1);
  EXPECT_EQ(forecast_pair(valid, day_start() + 27.5 * 3600.0, w), -1);
}

TEST(ForecastGrid, PositionOnTheOneDegreeGrid) {
  struct grid_case {
    double lat, lon;
    int32_t r, r1, c, c1;
    float fx, fy;
  };
  // Row 0 lies at 90 N and rows run southward: latitude 45.25 is row position 44.75, so r = 44 and
  // fy = 0.75. The south pole would be row 180, which has no row below it, so it becomes row 179
  // with fy = 1. Longitudes wrap: -0.5 is 359.5, between columns 359 and 0.
  for (const grid_case g : {grid_case{0.0, -0.5, 90, 91, 359, 0, 0.5f, 0.0f}, grid_case{-90.0, 10.0, 179, 180, 10, 11, 0.0f, 1.0f},
                            grid_case{90.0, 359.5, 0, 1, 359, 0, 0.5f, 0.0f}, grid_case{45.25, 20.75, 44, 45, 20, 21, 0.75f, 0.75f}}) {
    forecast_point p{};
    ASSERT_TRUE(forecast_grid_point(g.lat, g.lon, 360, 181, p)) << g.lat << " " << g.lon;
    EXPECT_EQ(p.r, g.r) << g.lat;
    EXPECT_EQ(p.r1, g.r1) << g.lat;
    EXPECT_EQ(p.c, g.c) << g.lon;
    EXPECT_EQ(p.c1, g.c1) << g.lon;
    EXPECT_NEAR(p.fx, g.fx, 1e-5) << g.lon;
    EXPECT_NEAR(p.fy, g.fy, 1e-5) << g.lat;
  }
  forecast_point p{};
  // NaN fails every ordered comparison, so a range test written as "reject if below or above"
  // would let it through.
  for (const double lat : {90.5, -90.01, -9999.0, std::nan("")}) EXPECT_FALSE(forecast_grid_point(lat, 0.0, 360, 181, p));
  // Although -0.5 wraps, the fill value must not be wrapped into a plausible column.
  EXPECT_FALSE(forecast_grid_point(0.0, -9999.0, 360, 181, p));
}

// A retrieval grid of n levels from 1 hPa to `bottom`, isothermal at t.
void isothermal_grid(level2_data& r, int32_t n, float bottom, float t) {
  // The grid is global state that get_surface_pressure reads besides the record, so this has to
  // run before it. n must be at least 2, as the spacing divides by n - 1.
  l2h_ret.nlev = n;
  for (int32_t k = 0; k < n; ++k) {
    // Levels are evenly spaced in the logarithm of pressure: k = 0 gives 1 hPa and k = n - 1 gives
    // bottom.
    l2h_ret.plev[k] = 1.0f * std::pow(bottom / 1.0f, float(k) / float(n - 1));
    r.TAirSup[k] = t;
  }
}

TEST(SurfacePressure, ClimatologicalProfileToTheSurfaceHeight) {
  level2_data r{};
  // Isothermal: p(z) = 1013.14 exp(-z / H) above the 1013.14 hPa level, H = R T / g.
  isothermal_grid(r, 100, 1100.0f, 250.0f);
  // 29.27 m/K is R / g of dry air, so H is about 7318 m; at 500 m the expected pressure is 1013.14
  // exp(-0.0683), about 946.2 hPa.
  const double h = 29.27095389353143 * 250.0;
  for (const float z : {0.0f, 500.0f, 3000.0f}) {
    r.topog = z;
    EXPECT_NEAR(get_surface_pressure(r), 1013.14 * std::exp(-z / h), 1e-3 * 1013.14) << z;
  }
  // Below the base level the profile is not extended downward: the base pressure itself comes
  // back.
  r.topog = -10.0f;
  EXPECT_FLOAT_EQ(get_surface_pressure(r), 1013.14f);
  // A surface above the top of the grid, or a grid of one level: no crossing.
  r.topog = 1.0e6f;
  // The 1 hPa top of this grid lies near 7318 ln(1013.14), about 50.6 km, far below the requested
  // height.
  EXPECT_EQ(get_surface_pressure(r), -9999.0f);
  r.topog = 100.0f;
  // The height is an ordinary one again, so the single level alone causes the fill value.
  l2h_ret.nlev = 1;
  EXPECT_EQ(get_surface_pressure(r), -9999.0f);
}

// ---------------------------------------------------------------------------------------
// Forecast files: flat fields, so the expected pressure is the reduction formula alone.
constexpr float P_SURFACE = 100000.0f, T30 = 280.0f, TS = 290.0f;

struct forecast_set {
  test_pcf pcf;
  // Writes files `files` (numbers 0..14); the callback may change a file's content.
  template <class Edit>
  forecast_set(std::initializer_list<int32_t> files, Edit edit, float height = 0.0f) {
    std::string error;
    for (const int32_t i : files) {
      l2in::forecast_content f = l2in::make_forecast_file(i, {}, [](double, double) { return l2in::forecast_surface{}; });
      for (l2in::grid_def& g : f.grids.grids)
        for (l2in::grid_field& fd : g.fields) {
          // File pressures are in Pa while the records hold hPa, hence 100000 here and 1000 in the
          // expectations.
          float v = g.name == "PRES_3" ? P_SURFACE : g.name == "HGT_3" ? height : fd.name == l2in::FORECAST_SURFACE ? TS : T30;
          std::fill(fd.values.begin(), fd.values.end(), v);
        }
      // The edit comes after the flat fill, which would overwrite changed values, and before the
      // file and its metadata are written.
      edit(i, f);
      const std::string name = "forecast_" + std::to_string(f.lid) + ".hdf", met = name + ".met";
      EXPECT_TRUE(l2in::write_forecast_file(pcf.path(name), pcf.path(met), f, &error)) << error;
      pcf.file("SUPPORT INPUT FILES", f.lid, name, 1, "", "", met);
    }
    pcf.param(1001, "0").param(1002, "0").param(1003, "0");
    pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, std::string(SOURCE_DIR) + "/data");
    pcf.install();
    // Forecast state outlives a single call, so it is cleared here; otherwise fields from an
    // earlier set could answer for this one.
    avn_ps_forecast_reset();
  }
  explicit forecast_set(std::initializer_list<int32_t> files) : forecast_set(files, [](int32_t, l2in::forecast_content&) {}) {}
};

level2_data footprint(double hours, double lat, double lon, float topog) {
  level2_data r{};
  r.Time = day_start() + 3600.0 * hours;
  r.Latitude = lat;
  r.Longitude = lon;
  r.topog = topog;
  return r;
}

TEST(ForecastPressure, InterpolatedAndCarriedToTheFootprintHeight) {
  // All three footprint times lie between 0 h and 3 h, so files 1 and 2 are the only pair needed.
  forecast_set s({1, 2});
  level2_data rec[3] = {footprint(3.0, 10.0, -0.5, 500.0f), footprint(1.5, -90.0, 20.0, 0.0f),
                        footprint(1.0, 95.0, 0.0, 0.0f)};
  ASSERT_EQ(avn_ps_forecast(1, 3, rec[0].Time, rec, 0), 0) << s.pcf.log();
  // 500 m above the forecast surface at T30 = 280 K: P (1 - 4903.325 / 281400)^3.5.
  EXPECT_NEAR(rec[0].PSurfStd, 1000.0 * std::pow(1.0 - 4903.325 / 281400.0, 3.5), 1e-3);
  // 4903.325 is 500 m times 9.80665 and 281400 is 280 K times 1005. The literal ratio checks the
  // result without repeating the formula.
  EXPECT_NEAR(rec[0].PSurfStd / 1000.0, 0.94033, 1e-5);
  EXPECT_FLOAT_EQ(rec[0].tsurf_forecast, TS);
  EXPECT_FLOAT_EQ(rec[1].PSurfStd, 1000.0f);
  EXPECT_EQ(rec[2].PSurfStd, -9999.0f);   // latitude beyond the pole
}

TEST(ForecastPressure, MissingFileGivesNoForecast) {
  forecast_set s({1});   // file 2 of the pair is not listed
  level2_data rec[2] = {footprint(2.0, 0.0, 0.0, 0.0f), footprint(2.5, 0.0, 0.0, 0.0f)};
  // A marker value, to tell a record that was never reached from one given the fill value.
  rec[1].PSurfStd = 123.0f;
  ASSERT_EQ(avn_ps_forecast(1, 2, rec[0].Time, rec, 0), 0);
  EXPECT_EQ(rec[0].PSurfStd, -9999.0f);
  EXPECT_EQ(rec[1].PSurfStd, 123.0f) << "the call ends at the first footprint";
}

TEST(ForecastPressure, HeightReadByALaterLoadAfterAFailedFirstOne) {
  // File 1 has no height grid: its load fails; files 3 and 4 give the height later.
  forecast_set s({1, 2, 3, 4},
                 [](int32_t i, l2in::forecast_content& f) {
                   // Relies on the height grid being the last one in the file's content.
                   if (i == 1) f.grids.grids.pop_back();
                 },
                 200.0f);
  // The first footprint needs pair 1-2 and the second pair 3-4. Unlike a file that is not listed,
  // a failed load does not end the call, so the second is still computed.
  level2_data rec[2] = {footprint(1.0, 0.0, 0.0, 700.0f), footprint(4.0, 0.0, 0.0, 700.0f)};
  ASSERT_EQ(avn_ps_forecast(1, 2, rec[0].Time, rec, 0), 0);
  EXPECT_EQ(rec[0].PSurfStd, -9999.0f);
  EXPECT_NEAR(rec[1].PSurfStd, 1000.0 * std::pow(1.0 - 500.0 * 9.80665 / (1005.0 * 280.0), 3.5), 1e-3)
      << "the 500 m above the forecast's 200 m surface";
}

TEST(ForecastCheck, GribFilesOnlyOpen) {
  test_pcf pcf;
  pcf.write_text("forecast_2206.grb", "not looked into");
  pcf.support_input(2206, "forecast_2206.grb");
  pcf.install();
  // The content is plain text, so success shows that nothing in it is parsed.
  EXPECT_EQ(checkavn(1, 0.0, 1, 1), 0);
  EXPECT_EQ(checkavn(2, 0.0, 0, 1), 1) << "no file listed";
}

// The metadata file's name in the process control table decides the block name: ".xml" gives the
// plain one, and ".metx" still counts like ".met". None of the listed files is created, so only
// the table is consulted.
TEST(ForecastCheck, AttributeBlockName) {
  test_pcf pcf;
  pcf.file("SUPPORT INPUT FILES", 2206, "a.hdf", 1, "", "", "a.hdf.met");
  pcf.file("SUPPORT INPUT FILES", 2209, "b.hdf", 1, "", "", "b.xml");
  pcf.file("SUPPORT INPUT FILES", 2213, "c.hdf", 1, "", "", "c.metx");
  pcf.install();
  const char* name = nullptr;
  get_hdfattrname(2206, 1, name);
  EXPECT_STREQ(name, "coremetadata.0");
  get_hdfattrname(2209, 1, name);
  EXPECT_STREQ(name, "coremetadata");
  get_hdfattrname(2213, 1, name);
  EXPECT_STREQ(name, "coremetadata.0");
}

TEST(ForecastCheckDeathTest, InconsistentMetadataEndsTheRun) {
  struct bad_case {
    const char* what;
    void (*edit)(int32_t, l2in::forecast_content&);
    const char* code;
  };
  const bad_case cases[] = {
      {"short name", [](int32_t i, l2in::forecast_content& f) { if (i == 2) f.short_name = "AVI6_ANH"; }, "106508404"},
      {"lead time", [](int32_t i, l2in::forecast_content& f) { if (i == 1) f.time_of_day = "01:00:00.000000Z"; }, "106508405"},
      // The same analysis date written differently: the texts must agree.
      {"date", [](int32_t i, l2in::forecast_content& f) { if (i == 2) f.calendar_date = "2003-6-14"; }, "106508406"},
  };
  for (const bad_case& c : cases) {
    // A new set for each case gives it its own log, so a code found there comes from this case.
    forecast_set s({1, 2}, c.edit);
    level2_data rec[1] = {footprint(1.0, 0.0, 0.0, 0.0f)};
    EXPECT_EXIT(avn_ps_forecast(1, 1, rec[0].Time, rec, 0), ::testing::ExitedWithCode(1), "") << c.what;
    // The exit happens in a child process, whose memory is lost; the log file is what the parent
    // can still inspect.
    EXPECT_NE(s.pcf.log().find(c.code), std::string::npos) << c.what << "\n" << s.pcf.log();
    EXPECT_NE(s.pcf.log().find("106508408"), std::string::npos) << c.what;
  }
  // Files of one analysis but identifiers more than 3 apart.
  forecast_set s({1, 4}, [](int32_t i, l2in::forecast_content& f) {
    if (i == 4) f.calendar_date = "2003-06-14", f.time_of_day = "18:00:00.000000Z";
  });
  // File 1 has to be checked first, and in this process, because the check of file 4 compares
  // against what this call remembered.
  EXPECT_EQ(checkavn(1, day_start(), 1, 0), 0);
  EXPECT_EXIT(checkavn(4, day_start(), 0, 0), ::testing::ExitedWithCode(1), "");
  EXPECT_NE(s.pcf.log().find("106508407"), std::string::npos) << s.pcf.log();
}

}  // namespace
