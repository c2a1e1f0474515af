// The VIS scene analysis entry and driver: a level-1B line (blocks skipped, missing corners,
// the map of the granule's month, the corners' orientation, the map's lifecycle) and a
// level-2 scan set (reflectances, flags, fractions, the reflectance errors of the granule,
// the alternative map and a change of month between scan sets).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "l1b_records.h"
#include "level2_records.h"
#include "science.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "vis_map_fixture.h"
#include "vis_scene.h"

namespace {

constexpr double LAT0 = 30.0, LON0 = 10.0, DLON = 0.15, DLAT = 0.13;
constexpr double TAI = 329875000.0;
constexpr float PI_F = 3.14159265f;

// A VIS footprint whose aft-port corner is at (lat, lon), 0.13 degrees long and 0.14 wide,
// in the state calibration leaves it: scene fields not calculated, dark radiances.
vis_l1b_footprint make_spot(double lat, double lon) {
  vis_l1b_footprint v{};
  v.geo.Time = TAI;
  v.geo.Latitude = lat + DLAT / 2, v.geo.Longitude = lon + 0.07;
  v.geo.satzen = 10.0f, v.geo.satazi = 100.0f, v.geo.solzen = 30.0f, v.geo.solazi = 150.0f;
  v.geo.state = 0;
  const double clat[4] = {lat, lat, lat + DLAT, lat + DLAT}, clon[4] = {lon, lon + 0.14, lon + 0.01, lon + 0.15};
  for (int k = 0; k < VIS_CORNERS; ++k)
    for (int c = 0; c < VIS_CHANNELS; ++c) {
      v.cornerlats[k][c] = static_cast<float>(clat[k]);
      v.cornerlons[k][c] = static_cast<float>(clon[k]);
    }
  for (auto& row : v.PrelimNDVI)
    for (float& x : row) x = VIS_FILL;
  for (auto& row : v.PrelimCldMapVis)
    for (int8_t& x : row) x = -1;
  v.PrelimCldQA = -1;
  v.PrelimCldFracVis = v.PrelimCldFracVisErr = v.PrelimClrFracVis = v.PrelimClrFracVisErr = VIS_FILL;
  for (auto& ch : v.radiances)
    for (auto& row : ch)
      for (float& x : row) x = 5.0f;
  return v;
}

// Map pixel (line, sample) of a point.
void map_pixel(double lat, double lon, int32_t* line, int32_t* sample) {
  int32_t status;
  double s, l;
  lonlat_to_igh(lon, lat, VIS_MAP_RADIUS, VIS_MAP_PIXEL, VIS_MAP_LINES, VIS_MAP_SAMPLES, 1e-6, status, s, l, *sample,
                *line);
}

// Writes byte(line, sample, first_line, first_sample) over the box of the test scenes.
void write_box(sparse_vegetation_map& map, const std::function<uint8_t(int32_t, int32_t, int32_t, int32_t)>& byte) {
  int32_t l0, l1, s0, s1, l, s;
  map_pixel(LAT0 + 3 * DLAT + 0.1, LON0, &l0, &s);
  map_pixel(LAT0 - 0.05, LON0, &l1, &s);
  map_pixel(LAT0 - 0.05, LON0 - 0.05, &l, &s0);
  map_pixel(LAT0 + 3 * DLAT + 0.1, LON0 - 0.05, &l, &s);
  s0 = std::min(s0, s);
  map_pixel(LAT0 - 0.05, LON0 + 90 * DLON + 0.2, &l, &s1);
  map_pixel(LAT0 + 3 * DLAT + 0.1, LON0 + 90 * DLON + 0.2, &l, &s);
  s1 = std::max(s1, s);
  std::vector<uint8_t> row(static_cast<size_t>(s1 - s0 + 1));
  for (int32_t L = l0; L <= l1; ++L) {
    for (int32_t S = s0; S <= s1; ++S) row[static_cast<size_t>(S - s0)] = byte(L, S, l0, s0);
    map.put_run(L, s0, row);
  }
}

class VisScene : public ::testing::Test {
 protected:
  void SetUp() override {
    vis_scene_reset();
    june = std::make_unique<sparse_vegetation_map>(pcf.path("june.u8"));
    december = std::make_unique<sparse_vegetation_map>(pcf.path("december.u8"));
    // June: the vegetation index grows northward (0.01 per line) and eastward (0.01 per
    // sample, repeating every 50 samples), -0.21..0.89; December: 0.5 everywhere.
    write_box(*june, [](int32_t L, int32_t S, int32_t l0, int32_t s0) {
      return static_cast<uint8_t>(60 + (S - s0) % 50 + (80 - (L - l0)));
    });
    write_box(*december, [](int32_t, int32_t, int32_t, int32_t) { return uint8_t{150}; });
    pcf.support_input(2306, "june.u8").support_input(2312, "december.u8");
    granhdr_vis = vis_granhdr{};
    for (int i = 0; i < VESK_FOOTPRINTS; ++i) radiance_data_vis[i] = make_spot(LAT0, LON0 + DLON * i);
  }
  void TearDown() override { vis_scene_reset(); }
  test_pcf pcf;
  std::unique_ptr<sparse_vegetation_map> june, december;
};

bool all_ndvi(const vis_l1b_footprint& v, const std::function<bool(float)>& ok) {
  for (const auto& row : v.PrelimNDVI)
    for (float x : row)
      if (!ok(x)) return false;
  return true;
}
bool all_map(const vis_l1b_footprint& v, int8_t code) {
  for (const auto& row : v.PrelimCldMapVis)
    for (int8_t x : row)
      if (x != code) return false;
  return true;
}

}  // namespace

TEST(VisSceneAzimuth, RelativeAzimuth) {
  struct az_case {
    float sat, sol, rel;
  } cases[] = {{100, 150, 50}, {150, 100, 50}, {355, 5, -10}, {5, 355, -10}, {0, 180, 180},
               {10, 200, -170}, {-9999.0f, 150, -9999.0f}, {100, -9999.0f, -9999.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(vis_relative_azimuth(c.sat, c.sol), c.rel) << c.sat << " " << c.sol;
}

// One level-1B line: every block analysed except one with a spot in state 2, a spot without
// a corner gets no NDVI and is flagged; the map is June's; the grid is the right way up.
TEST_F(VisScene, LevelOneBLine) {
  pcf.install();
  granhdr_vis.head.start_month = 6;
  radiance_data_vis[4].geo.state = 2;               // block 2 (footprints 4-6) is skipped
  radiance_data_vis[10].cornerlons[0][0] = VIS_FILL;   // footprint 11 has no aft-port corner
  for (int i = 60; i < 63; ++i)                     // block 21 is overcast
    for (auto& ch : radiance_data_vis[i].radiances)
      for (auto& row : ch)
        for (float& x : row) x = 300.0f;
  ASSERT_EQ(vis_processing(1, 1, 30, 0, 1, 1), 1);

  for (int i = 3; i < 6; ++i) {
    const vis_l1b_footprint& v = radiance_data_vis[i];
    EXPECT_TRUE(all_ndvi(v, [](float x) { return x == VIS_FILL; })) << i;
    EXPECT_TRUE(all_map(v, -1)) << i;
    EXPECT_EQ(v.PrelimCldQA, -1) << i;
    EXPECT_EQ(v.PrelimCldFracVis, VIS_FILL) << i;
    EXPECT_EQ(v.PrelimClrFracVisErr, VIS_FILL) << i;
  }
  EXPECT_EQ(radiance_data_vis[4].geo.state, 2);
  const vis_l1b_footprint& nocorner = radiance_data_vis[10];
  EXPECT_TRUE(all_ndvi(nocorner, [](float x) { return x == VIS_NDVI_MISSING; }));
  EXPECT_EQ(nocorner.PrelimCldQA, 1);
  EXPECT_TRUE(all_map(nocorner, 1)) << "pixels without an NDVI end cloudy";
  EXPECT_FLOAT_EQ(nocorner.PrelimCldFracVis, 1.0f);
  for (int i = 0; i < VESK_FOOTPRINTS; ++i) {
    if ((i >= 3 && i < 6) || i == 10) continue;
    const vis_l1b_footprint& v = radiance_data_vis[i];
    const bool overcast = i >= 60 && i < 63;
    EXPECT_TRUE(all_ndvi(v, [](float x) { return x > -1.0f && x <= 1.0f; })) << i;
    EXPECT_EQ(v.PrelimCldQA, 0) << i;
    EXPECT_TRUE(all_map(v, overcast ? 1 : 0)) << i;
    EXPECT_FLOAT_EQ(v.PrelimCldFracVis, overcast ? 1.0f : 0.0f) << i;
    EXPECT_FLOAT_EQ(v.PrelimClrFracVis, overcast ? 0.0f : 1.0f) << i;
    EXPECT_FLOAT_EQ(v.PrelimCldFracVisErr, 0.2f) << i;
    EXPECT_FLOAT_EQ(v.PrelimClrFracVisErr, 0.2f) << i;
    EXPECT_EQ(v.radiances[2][4][4], overcast ? 300.0f : 5.0f) << "radiances untouched";
  }
  // The leading (northern) edge is detector row 9, the first-scanned (western) side sample 1:
  // June's index grows northward and eastward.
  const vis_l1b_footprint& v = radiance_data_vis[0];
  EXPECT_GT(v.PrelimNDVI[8][0], v.PrelimNDVI[0][0] + 0.1f);
  EXPECT_GT(v.PrelimNDVI[0][7], v.PrelimNDVI[0][0] + 0.1f);
  EXPECT_GT(v.PrelimNDVI[8][7], v.PrelimNDVI[0][0] + 0.2f);
  EXPECT_STREQ(granhdr_vis.VegMapFileName, june->path().c_str());
  EXPECT_EQ(scan_set_hdr.month, 6);
  EXPECT_TRUE(vis_ndvi_map_mapped());
  expect_clean_log(pcf);
}

// A start month of 0 or 13 takes December's map, with a warning.
TEST_F(VisScene, MonthNotSet) {
  pcf.install();
  for (int month : {0, 13}) {
    vis_scene_reset();
    granhdr_vis.head.start_month = month;
    vis_processing(4, 1, 30, 0, 1, 1);
    EXPECT_TRUE(all_ndvi(radiance_data_vis[7], [](float x) { return x == 0.5f; })) << month;
    EXPECT_STREQ(granhdr_vis.VegMapFileName, december->path().c_str());
  }
  EXPECT_EQ(logged(pcf, VIS_SCENE_MAP_WARNING, "using Dec"), 2);
  expect_clean_log(pcf);
}

// The map is mapped by the first call and released by the last spot of footprint 30 in the
// last call; when footprint 30 is skipped it stays mapped.
TEST_F(VisScene, MapLifecycle) {
  pcf.install();
  granhdr_vis.head.start_month = 6;
  vis_processing(1, 1, 30, 0, 1, 1);
  EXPECT_TRUE(vis_ndvi_map_mapped());
  vis_processing(0, 1, 30, 0, 1, 2);
  EXPECT_TRUE(vis_ndvi_map_mapped());
  radiance_data_vis[88].geo.state = 3;
  vis_processing(2, 1, 30, 0, 1, 3);
  EXPECT_TRUE(vis_ndvi_map_mapped()) << "footprint 30 skipped: no release";
  radiance_data_vis[88].geo.state = 0;
  vis_processing(2, 1, 30, 0, 2, 3);
  EXPECT_FALSE(vis_ndvi_map_mapped());
  EXPECT_EQ(vis_ndvi_file, nullptr);
  EXPECT_TRUE(all_ndvi(radiance_data_vis[89], [](float x) { return x > -1.0f && x <= 1.0f; }));
  expect_clean_log(pcf);
}

// ---------------------------------------------------------------------------------------
// Level 2.

namespace {

float coefficients[16];

// A scan set of 30 AMSU-A footprints over the box, clear land in daylight.
void fill_scan_set() {
  for (int i = 0; i < 16; ++i) coefficients[i] = 0.0f;
  for (int k = 0; k < 4; ++k) coefficients[k] = 1.0f, coefficients[4 + k] = 100 * PI_F, coefficients[8 + k] = 0.1f;
  scan_set_hdr = scan_set_header{};
  scan_set_hdr.month = 6;
  for (int fp = 0; fp < L2_FOOTPRINTS; ++fp) {
    scan_set_record& r = scan_set_data[fp];
    for (int line = 0; line < 3; ++line)
      for (int pos = 0; pos < 3; ++pos) {
        vis_l1b_footprint& v = r.vis[line][pos];
        v = make_spot(LAT0 + DLAT * line, LON0 + DLON * (3 * fp + pos));
        for (int k = 0; k < VIS_CHANNELS; ++k)
          for (int d = 0; d < VIS_DETECTORS; ++d)
            for (int s = 0; s < VIS_SAMPLES; ++s) v.radiances[k][d][s] = 10.0f + 5 * k + d + 0.25f * s;
        vesk_l1b_footprint& ir = r.vesk[line][pos];
        ir.radiances[767] = 100.0f;
        ir.geo.topog = 0.0f;
        ir.geo.Latitude = LAT0;
      }
    level2_data& b = l2d_best[fp];
    b = level2_data{};
    b.TSurfStd = 290.0f;
    b.totH2OStd = 20.0f;
    l2d_zorb_err[fp] = level2_data{};
  }
}

int32_t reflectance(float L, float sza, double tai) {
  float slon, d;
  sun_distance(tai, &slon, &d);
  const double v = 100.0 * M_PI * L * 1.0 * static_cast<double>(d) * d /
                   (static_cast<double>(100 * PI_F) * std::cos(sza * M_PI / 180.0));
  return static_cast<int32_t>(std::lround(v));
}

// Mean reflectance of a footprint in a channel (all 648 pixels).
double mean_rho(int fp, int k) {
  double sum = 0;
  for (int line = 0; line < 3; ++line)
    for (int pos = 0; pos < 3; ++pos)
      for (int d = 0; d < 9; ++d)
        for (int s = 0; s < 8; ++s) sum += l2d_best[fp].rhoVis[line][pos][d][s][k];
  return sum / 648.0;
}

}  // namespace

TEST_F(VisScene, LevelTwoScanSet) {
  pcf.param(1007, "0").install();
  fill_scan_set();
  static level2_granhdr hdr;
  hdr = level2_granhdr{};
  vis_scene_set_level2(&hdr, coefficients);
  scan_set_data[2].vis[1][1].geo.solzen = 75.0f;     // low sun
  scan_set_data[3].vis[0][0].geo.satzen = 55.0f;     // wide angle
  footprint_geo& glint = scan_set_data[5].vis[1][1].geo;   // specular view of the sun
  glint.satzen = 30.0f, glint.solzen = 30.0f, glint.satazi = 0.0f, glint.solazi = 180.0f;
  scan_set_data[6].vis[1][1].geo.satazi = VIS_FILL;  // glint unknown
  scan_set_data[7].vis[2][1].cornerlats[3][0] = VIS_FILL;   // no NDVI for one spot
  scan_set_data[8].vis[0][2].geo.state = 3;          // skipped
  l2d_best[8].CldFracVis[0][0] = 0.5f;
  for (int fp : {9, 10})                             // overcast footprints
    for (auto& line : scan_set_data[fp].vis)
      for (auto& v : line)
        for (auto& ch : v.radiances)
          for (auto& row : ch)
            for (float& x : row) x = 300.0f;
  ASSERT_EQ(vis_processing(1, 1, 30, 1, 1, 45), 1);

  for (int fp = 0; fp < L2_FOOTPRINTS; ++fp) {
    if (fp == 8) continue;
    const level2_data& b = l2d_best[fp];
    const level2_data& e = l2d_zorb_err[fp];
    const bool overcast = fp == 9 || fp == 10;
    // Footprint 7 has a spot without NDVI, footprint 6 a spot without a relative azimuth:
    // both spots fail the pixel tests.
    const bool failed_spot = fp == 6 || fp == 7;
    EXPECT_EQ(b.low_sun, fp == 2 ? 1 : 0) << fp;
    EXPECT_EQ(b.wide_ang, fp == 3 ? 1 : 0) << fp;
    EXPECT_EQ(b.vis_glint, fp == 5 ? 1 : fp == 6 ? -1 : 0) << fp;
    EXPECT_EQ(b.bad_ref_NDVI, fp == 7 ? 1 : 0) << fp;
    EXPECT_EQ(b.bad_vis_cld_det, failed_spot ? 1 : 0) << fp;
    EXPECT_EQ(b.vis_clear, overcast || failed_spot ? 0 : 1) << fp;
    EXPECT_EQ(b.vis_cloudy, overcast ? 1 : 0) << fp;
    EXPECT_EQ(b.vis_low_cloud, 0) << fp;
    for (int line = 0; line < 3; ++line)
      for (int pos = 0; pos < 3; ++pos) {
        const bool no_ndvi = fp == 7 && line == 2 && pos == 1;
        const bool no_azimuth = fp == 6 && line == 1 && pos == 1;
        const vis_l1b_footprint& v = scan_set_data[fp].vis[line][pos];
        const float cld = overcast || no_ndvi || no_azimuth ? 1.0f : 0.0f;
        EXPECT_FLOAT_EQ(b.CldFracVis[line][pos], cld) << fp;
        EXPECT_FLOAT_EQ(b.ClrFracVis[line][pos], 1.0f - cld) << fp;
        EXPECT_FLOAT_EQ(e.CldFracVis[line][pos], 0.2f) << fp;
        EXPECT_FLOAT_EQ(e.ClrFracVis[line][pos], 0.2f) << fp;
        EXPECT_EQ(b.CldMapVis[line][pos][4][4], static_cast<int8_t>(cld)) << fp;
        EXPECT_EQ(b.cldHgtCntVis[line][pos], cld > 0 ? 1 : 0) << fp;
        // Overcast: every reflectance above 100, no variability index (255).
        EXPECT_EQ(b.VarIndxAllVis[line][pos] == -1, overcast) << fp;
        for (int d = 0; d < 9; d += 4)
          for (int s = 0; s < 8; s += 3)
            for (int k = 0; k < 4; ++k) {
              const int32_t want = std::min(127, reflectance(v.radiances[k][d][s], v.geo.solzen, TAI));
              EXPECT_EQ(b.rhoVis[line][pos][d][s][k], want) << fp << " " << line << pos << d << s << k;
            }
        EXPECT_TRUE(all_ndvi(v, [&](float x) { return no_ndvi ? x == VIS_NDVI_MISSING : x > -1.0f && x <= 1.0f; }));
      }
  }
  EXPECT_FLOAT_EQ(l2d_best[8].CldFracVis[0][0], 0.5f) << "a skipped footprint keeps its fields";
  // The reflectance error of the granule so far: the largest of the footprints' (10 % of the
  // mean reflectance, the noise being 0).
  for (int k = 0; k < 4; ++k) {
    int8_t want = 0;
    for (int fp = 0; fp < L2_FOOTPRINTS; ++fp)
      if (fp != 8) want = std::max(want, static_cast<int8_t>(std::lround(0.1 * mean_rho(fp, k))));
    for (int d = 0; d < 9; ++d) EXPECT_NEAR(hdr.rhoVisErr[d][k], want, 1) << k;
  }
  EXPECT_STREQ(hdr.VegMapFileName, june->path().c_str());
  EXPECT_EQ(logged(pcf, VIS_SCENE_GLINT_ANGLES), 1);
  EXPECT_EQ(logged(pcf, VIS_SCENE_AZIMUTH_RANGE), 1);
  expect_clean_log(pcf);
}

// Run mode 2 (run parameter 1007 set): the reflectance errors are the last footprint's.
TEST_F(VisScene, LevelTwoRunModeTwo) {
  pcf.param(1007, "1").install();
  fill_scan_set();
  static level2_granhdr hdr;
  hdr = level2_granhdr{};
  vis_scene_set_level2(&hdr, coefficients);
  for (auto& line : scan_set_data[3].vis)   // a bright footprint early in the scan set
    for (auto& v : line)
      for (auto& ch : v.radiances)
        for (auto& row : ch)
          for (float& x : row) x = 80.0f;
  vis_processing(4, 1, 30, 1, 1, 45);
  for (int k = 0; k < 4; ++k)
    for (int d = 0; d < 9; ++d)
      EXPECT_NEAR(hdr.rhoVisErr[d][k], std::lround(0.1 * mean_rho(29, k)), 1) << k;
  EXPECT_LT(std::lround(0.1 * mean_rho(29, 0)), std::lround(0.1 * mean_rho(3, 0)));
}

// Level 2 takes the alternative map when its file opens, and otherwise follows the scan
// set's month, switching maps when the month changes.
TEST_F(VisScene, LevelTwoMaps) {
  sparse_vegetation_map july(pcf.path("july.u8")), alt(pcf.path("alt.u8"));
  write_box(july, [](int32_t, int32_t, int32_t, int32_t) { return uint8_t{160}; });
  write_box(alt, [](int32_t, int32_t, int32_t, int32_t) { return uint8_t{180}; });
  pcf.param(1007, "0").support_input(2307, "july.u8").install();
  fill_scan_set();
  vis_processing(1, 1, 30, 1, 1, 45);
  EXPECT_FALSE(all_ndvi(scan_set_data[0].vis[0][0], [](float x) { return x == 0.6f; }));
  EXPECT_STREQ(vis_scene_level2_header().VegMapFileName, june->path().c_str());
  scan_set_hdr.month = 7;
  vis_processing(0, 1, 30, 1, 2, 45);
  EXPECT_TRUE(all_ndvi(scan_set_data[0].vis[0][0], [](float x) { return x == 0.6f; }));
  EXPECT_STREQ(vis_scene_level2_header().VegMapFileName, july.path().c_str());
  EXPECT_EQ(logged(pcf, VIS_NDVI_MAP_CLOSE), 0);

  // A run whose process-control file lists the alternative map.
  vis_scene_reset();
  test_pcf alt_pcf;
  alt_pcf.param(1007, "0")
      .file("SUPPORT INPUT FILES", 2068, "alt.u8", 1, pcf.dir())
      .file("SUPPORT INPUT FILES", 2306, "june.u8", 1, pcf.dir())
      .install();
  fill_scan_set();
  vis_processing(1, 1, 30, 1, 1, 45);
  EXPECT_TRUE(all_ndvi(scan_set_data[4].vis[1][2], [](float x) { return x == 0.8f; }));
  EXPECT_STREQ(vis_scene_level2_header().VegMapFileName, alt.path().c_str());
  // Later scan sets keep the alternative map.
  vis_processing(0, 1, 30, 1, 2, 45);
  EXPECT_TRUE(all_ndvi(scan_set_data[4].vis[1][2], [](float x) { return x == 0.8f; }));
  expect_clean_log(alt_pcf);
}
