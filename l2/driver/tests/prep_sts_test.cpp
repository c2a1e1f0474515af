// Per-scan-set preparation: the MODIS emissivity boxes and statistics, the sampling over the
// infrared spots of a footprint, the climatology months, the view angle, and
// initialize_sts / vesk_pre_retrieval over a scan set with a bad footprint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "l2_blocks.h"
#include "l2_climatology.h"
#include "l2_initialize.h"
#include "l2_prep.h"
#include "l2in_clim.h"
#include "l2in_grids.h"
#include "test_pcf.h"

namespace {

TEST(ModisBox, RowsColumnsAndStride) {
  struct box_case {
    double lat0, lat1, lon0, lon1;
    modis_box box;
  };
  const box_case cases[] = {
      {10.0, 10.2, 20.0, 20.3, {1596, 1600, 4000, 4006, 1, 7}},
      // Around the pole the box spans every column: every 72nd of them, 100 columns.
      {89.5, 90.0, -180.0, 180.0, {0, 10, 0, 7199, 72, 100}},
      // Beyond -180 by more than beyond 180: the part west of 180 (moved east) is kept.
      {0.0, 0.1, -200.0, 170.0, {1798, 1800, 6800, 7199, 4, 100}},
      // Across the date line: the larger part east of 180 is kept, shifted west.
      {0.0, 0.1, 179.9, 180.4, {1798, 1800, 0, 8, 1, 9}},
      {0.0, 0.1, 179.6, 180.1, {1798, 1800, 7192, 7199, 1, 8}},
      {-90.0, -89.95, 0.0, 0.1, {3599, 3599, 3600, 3602, 1, 3}},
  };
  for (const box_case& c : cases) {
    const modis_box b = modis_spot_box(c.lat0, c.lat1, c.lon0, c.lon1);
    EXPECT_EQ(b.row0, c.box.row0) << c.lat1;
    EXPECT_EQ(b.row1, c.box.row1) << c.lat0;
    EXPECT_EQ(b.col0, c.box.col0) << c.lon0;
    EXPECT_EQ(b.col1, c.box.col1) << c.lon1;
    EXPECT_EQ(b.stride, c.box.stride) << c.lon0;
    EXPECT_EQ(b.columns_read, c.box.columns_read) << c.lon0;
  }
}

TEST(ModisStats, MeanAndSampleDeviation) {
  const auto stats = [](const std::vector<int>& v) {
    double s = 0, q = 0;
    for (int x : v) {
      const double e = x * 0.002 + 0.49;
      s += e;
      q += e * e;
    }
    float mean = 0, dev = 0;
    modis_stats(int32_t(v.size()), s, q, mean, dev);
    return std::pair{mean, dev};
  };
  EXPECT_EQ(stats({200, 201, 202, 203}), (std::pair{-9999.0f, -9999.0f}));
  for (const int v : {1, 230, 255}) {
    const auto [m, d] = stats({v, v, v, v, v, v});
    EXPECT_FLOAT_EQ(m, float(v * 0.002 + 0.49)) << v;
    EXPECT_EQ(d, 0.0f) << v;
  }
  // Mean and sample variance (divisor n - 1) of 0.89, 0.91, 0.93, 0.95, 0.97.
  const auto [m, d] = stats({200, 210, 220, 230, 240});
  EXPECT_NEAR(m, 0.93, 1e-6);
  EXPECT_NEAR(d, std::sqrt(0.001), 1e-6);
}

TEST(ClimatologyMonths, DayDecidesTheMonthPairAndWeight) {
  struct month_case {
    int32_t month, day, first, second;
    float weight;
  };
  for (const month_case c : {month_case{6, 16, 6, 7, 0.0f}, month_case{6, 15, 5, 6, 29.0f / 30.0f},
                             month_case{12, 31, 12, 1, 0.5f}, month_case{1, 1, 12, 1, 0.5f}}) {
    int32_t a = 0, b = 0;
    float w = -1;
    ncep_months(c.month, c.day, a, b, w);
    EXPECT_EQ(a, c.first) << c.month << "/" << c.day;
    EXPECT_EQ(b, c.second) << c.month << "/" << c.day;
    EXPECT_FLOAT_EQ(w, c.weight) << c.month << "/" << c.day;
  }
}

TEST(ViewAngle, AtTheSatellite) {
  EXPECT_NEAR(view_angle(90.0f, 705.0f), 64.2, 0.05);
  EXPECT_NEAR(view_angle(0.0f, 705.0f), 0.0, 1e-6);
  EXPECT_NEAR(view_angle(30.0f, 705.0f), std::asin(0.5 / (1 + 705 / 6371.004)) * 180 / M_PI, 1e-4);
}

// ---------------------------------------------------------------------------------------
// The MODIS grid of the tests: zero (no data) everywhere but a 2 x 2 degree square at
// 10-12 N, 20-22 E, where band b holds 200 + 10 b, and a checkerboard of 200 and 220 at
// 30-32 N, 20-22 E. Written once per process.
const std::string& modis_file() {
  static std::string path;
  if (!path.empty()) return path;
  char tmpl[] = "/tmp/modis.XXXXXX";
  const char* d = mkdtemp(tmpl);
  path = std::string(d ? d : "/tmp") + "/modis.hdf";
  l2in::grid_def g;
  g.name = l2in::MODIS_GRID;
  g.columns = l2in::MODIS_COLUMNS, g.rows = l2in::MODIS_ROWS;
  g.upleft = {-180000000.0, 90000000.0};
  g.lowright = {180000000.0, -90000000.0};
  const auto cell = [](double lat, double lon) {
    return std::pair{int((90.0 - lat) * 20), int((lon + 180.0) * 20)};
  };
  for (int b = 0; b < l2in::MODIS_BANDS; ++b) {
    l2in::grid_field f;
    f.name = l2in::MODIS_FIELDS[b];
    f.type = l2in::GRID_UINT8;
    f.deflate = 1;
    f.bytes.assign(size_t(g.rows) * g.columns, 0);
    const auto [r0, c0] = cell(12.0, 20.0);
    for (int r = r0; r < r0 + 40; ++r)
      for (int c = c0; c < c0 + 40; ++c) f.bytes[size_t(r) * g.columns + c] = uint8_t(200 + 10 * b);
    const auto [r1, c1] = cell(32.0, 20.0);
    for (int r = r1; r < r1 + 40; ++r)
      for (int c = c1; c < c1 + 40; ++c) f.bytes[size_t(r) * g.columns + c] = (r + c) % 2 ? 200 : 220;
    g.fields.push_back(std::move(f));
  }
  std::string error;
  EXPECT_TRUE(l2in::write_grid_file(path, {{g}}, &error)) << error;
  return path;
}

// The nine spots of a footprint centred at (lat, lon), 0.1 degree apart.
void place_spots(level2_data& r, double lat, double lon) {
  for (int n = 0; n < 3; ++n)
    for (int m = 0; m < 3; ++m) {
      r.latVESK[n][m] = float(lat + 0.1 * (1 - n));
      r.lonVESK[n][m] = float(lon + 0.1 * (m - 1));
    }
}

TEST(ModisSampling, SpotsAndFieldOfRegard) {
  test_pcf pcf;
  pcf.file("SUPPORT INPUT FILES", 2406, "modis.hdf", 1, modis_file().substr(0, modis_file().rfind('/')));
  pcf.install();
  initialize_sts_reset();
  std::memset(l2d_mw, 0, sizeof l2d_mw);
  place_spots(l2d_mw[0], 11.0, 21.0);    // inside the uniform square
  place_spots(l2d_mw[1], 31.0, 21.0);    // the checkerboard
  place_spots(l2d_mw[2], -40.0, 21.0);   // no data
  place_spots(l2d_mw[3], 11.0, 21.0);
  l2d_mw[3].lonVESK[2][2] = 181.0f;      // a spot outside the globe
  sample_modis_emissivity(6, 1, 4);
  for (int b = 0; b < 6; ++b) {
    const float e = float((200 + 10 * b) * 0.002 + 0.49);
    EXPECT_FLOAT_EQ(l2d_mw[0].MODIS_emis[b], e) << b;
    EXPECT_EQ(l2d_mw[0].MODIS_emis_dev[b], 0.0f) << b;
    EXPECT_FLOAT_EQ(l2d_mw[0].MODIS_emis_spots[b][2][1], e) << b;
    EXPECT_EQ(l2d_mw[2].MODIS_emis[b], -9999.0f) << b;
    EXPECT_EQ(l2d_mw[2].MODIS_emis_spots_dev[b][1][1], -9999.0f) << b;
    EXPECT_EQ(l2d_mw[3].MODIS_emis[b], -9999.0f) << b;
    EXPECT_EQ(l2d_mw[3].MODIS_emis_spots[b][0][0], -9999.0f) << b;
    // Two values, 0.89 and 0.93, in nearly equal numbers: the mean tells the share p of the
    // larger one, and the deviation must be 0.04 sqrt(p (1 - p)) (up to n / (n - 1)).
    const double p = (l2d_mw[1].MODIS_emis[b] - 0.89) / 0.04;
    EXPECT_NEAR(p, 0.5, 0.1) << b;
    EXPECT_NEAR(l2d_mw[1].MODIS_emis_dev[b], 0.04 * std::sqrt(p * (1 - p)), 2e-4) << b;
  }
  // The same month again keeps the grid; month 0 wants December, which is not listed.
  sample_modis_emissivity(0, 1, 1);
  EXPECT_NE(pcf.log().find("106507397"), std::string::npos);
  EXPECT_NE(pcf.log().find("106507910"), std::string::npos);
  modis_grid_close();
}

// ---------------------------------------------------------------------------------------
// initialize_sts over a scan set: a level-2 initialisation that only sets the retrieval grid.
void grid_only_initialize(const int32_t&, const int32_t&, const int32_t&, const int32_t&, const int32_t&,
                          const int32_t&, int32_t& status, const double&) {
  l2h_ret.nlev = 100;
  for (int k = 0; k < 100; ++k) l2h_ret.plev[k] = float(0.1 * std::pow(11000.0, k / 99.0));
  status = 0;
}

struct scan_set_fixture {
  test_pcf pcf;
  scan_set_fixture() {
    std::string error;
    EXPECT_TRUE(l2in::write_sd_file(pcf.path("ncep_2004.hdf"), l2in::make_ncep_clim({}), &error)) << error;
    pcf.support_input(2004, "ncep_2004.hdf");
    pcf.param(1001, "0").param(1002, "0").param(1003, "0");
    pcf.install();
    initialize_sts_reset();
    sts_level2_initialize = grid_only_initialize;
    control.solzang_limit = 90.0f;
    std::memset(l2d_mw, 0, sizeof l2d_mw);
    std::memset(scan_set_data, 0, sizeof scan_set_data);
    std::memset(&granule_header, 0, sizeof granule_header);
    scan_set_hdr.month = 6;
    scan_set_hdr.day = 15;
    scan_set_hdr.hdr_amsu.satheight = 705.0f;
    scan_set_hdr.hdr_vesk[1].satheight = 700.0f;
    for (int i = 0; i < L2_FOOTPRINTS; ++i) {
      scan_set_record& s = scan_set_data[i];
      s.amsu.Latitude = 12.0;
      s.amsu.Longitude = 30.0 + i;
      s.amsu.Time = 3.0e8 + i;
      s.amsu.satzen = 90.0f;
      s.amsu.solzen = i < 15 ? 30.0f : 120.0f;
      s.amsu.utc_ymdhm[1] = 6;
      s.amsu.utc_ymdhm[2] = 16;
      s.amsu.topog = 100.0f;
      s.amsu.landFrac = 1.0f;
      s.amsu.footprint_index = i;
      for (auto& row : s.vesk)
        for (vesk_l1b_footprint& f : row) f.geo.state = 3;   // no infrared spots
      l2d_mw[i].PSurfStd = 1000.0f;
    }
    l2_run.load_golfball = 1;   // matchup mode: no forecast
  }
  ~scan_set_fixture() {
    sts_level2_initialize = vesk_l2_initialize;
    l2_run = l2_run_state{};
    modis_grid_close();
  }
};

TEST(InitializeSts, OneBadFootprintLeavesTheOthersRetrievable) {
  scan_set_fixture f;
  l2d_mw[4].bad_l1b_amsu = 1;
  l2d_mw[7].PSurfStd = 150.0f;   // no surface level inside the grid's range
  EXPECT_EQ(initialize_sts(1, 1, 30, "MODIS-emis-FCC GribForecast"), 0) << f.pcf.log();
  EXPECT_EQ(modis_fcc, 1);
  EXPECT_EQ(is_grib, 1);
  EXPECT_EQ(modis_ccc, 0);
  for (int i = 0; i < L2_FOOTPRINTS; ++i) {
    const level2_data& r = l2d_mw[i];
    const bool bad = i == 4 || i == 7;
    EXPECT_EQ(r.retrieval_type, bad ? 100 : 0) << i;
    EXPECT_EQ(r.no_mw, bad ? 1 : 0) << i;
    EXPECT_EQ(r.bad_l1b_vesk, bad ? 1 : 0) << i;
    EXPECT_EQ(retcodes[i], -1);
    EXPECT_EQ(ret_initial[i], -1);
    EXPECT_EQ(ret_final[i], -1);
    if (bad) continue;
    // Geolocation from the AMSU-A footprint (no centre spot), height from its line.
    EXPECT_EQ(r.Latitude, 12.0) << i;
    EXPECT_EQ(r.sat_height, 705.0f) << i;
    EXPECT_NEAR(r.scanang, 64.2, 0.05) << i;
    EXPECT_EQ(r.footprint_index, i);
    EXPECT_EQ(r.topog, 100.0f);
    EXPECT_FLOAT_EQ(r.emismwpar, 0.9f);
    EXPECT_FLOAT_EQ(r.emisIRStd[3], 0.94f);
    EXPECT_EQ(r.emisIRStd[7], -9999.0f);
    EXPECT_EQ(r.dn, i < 15 ? 1 : 2) << i;
    EXPECT_GT(r.nSurfSup, 10) << i;
    EXPECT_EQ(r.nSup_bot_mid_bndry, r.nSurfSup - 10);
    EXPECT_EQ(r.Press_bot_mid_bndry, l2h_ret.plev[r.nSurfSup - 11]);
    // Matchup mode: the surface-pressure quality words keep their starting values.
    EXPECT_EQ(r.no_psurf_guess, 0);
  }
  EXPECT_EQ(granule_header.l2.pressStd[0], 1100.0f);
  EXPECT_EQ(granule_header.l2.pressStd[27], 0.1f);
  // Day 16: the current and the next month.
  EXPECT_EQ(ncep_clim.month_a, 6);
  EXPECT_EQ(ncep_clim.month_b, 7);
  EXPECT_NE(f.pcf.log().find("106506308"), std::string::npos) << "night begins at footprint 16";
}

TEST(InitializeSts, CentreSpotGivesTheGeolocation) {
  scan_set_fixture f;
  vesk_l1b_footprint& c = scan_set_data[2].vesk[1][1];
  c.geo.state = 0;
  c.geo.Latitude = -5.0;
  c.geo.satzen = 30.0f;
  c.geo.topog = 50.0f;
  // Six spots with terrain: their mean and spread.
  for (int n = 0; n < 2; ++n)
    for (int m = 0; m < 3; ++m) {
      footprint_geo& g = scan_set_data[2].vesk[n][m].geo;
      g.state = 0;
      g.topog = 100.0f * (n * 3 + m);
      g.topog_err = 10.0f;
      g.landFrac = 0.5f;
      g.demgeoqa = uint16_t(1 << (n * 3 + m));
    }
  ASSERT_EQ(initialize_sts(1, 1, 30, ""), 0);
  const level2_data& r = l2d_mw[2];
  EXPECT_EQ(r.Latitude, -5.0);
  EXPECT_EQ(r.sat_height, 700.0f);
  EXPECT_NEAR(r.scanang, view_angle(30.0f, 700.0f), 1e-5);
  EXPECT_FLOAT_EQ(r.topog, 250.0f);
  // sqrt(mean(err^2 + (topog - mean)^2)) of 0, 100, .., 500 with err 10.
  EXPECT_NEAR(r.topog_err, std::sqrt(100.0 + 175000.0 / 6.0), 1e-2);
  EXPECT_EQ(r.demgeoqa, 0x3f);
  EXPECT_FLOAT_EQ(r.landFrac, 0.5f);
}

}  // namespace
