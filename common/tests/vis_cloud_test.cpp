// VIS cloud tests: the stand-in tables and their interpolation, the pixel tests of one
// footprint through the wrapper (surface classes, thresholds, bright soil, the vegetation
// index, the neighbour and popcorn tests, the uniformity flags), the low-cloud ratio test
// and the level-2 test state.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "level2_records.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"
#include "vis_cloud_tables.h"
#include "vis_scene.h"

namespace {

int g_index(int ivza, int iphi, int isza) { return (ivza * VIS_GEOM_PHI + iphi) * VIS_GEOM_SZA + isza; }
int r_index(int iwv, int ivza, int isza) { return (iwv * VIS_RATIO_VZA + ivza) * VIS_RATIO_SZA + isza; }

// A footprint of nine spots: sun at 30 degrees, nadir view, bare soil (NDVI 0.1) that is
// dark in every channel (clear).
struct footprint_scene {
  float sza[VIS_SPOTS], phi[VIS_SPOTS], vza[VIS_SPOTS];
  float r1[VIS_SPOTS][VIS_PIXELS], r2[VIS_SPOTS][VIS_PIXELS], r3[VIS_SPOTS][VIS_PIXELS], ndvi[VIS_SPOTS][VIS_PIXELS];
  float wv = 0.0f;
  int32_t cloud[VIS_SPOTS][VIS_PIXELS], low[VIS_SPOTS][VIS_PIXELS];
  float cld[VIS_SPOTS], clr[VIS_SPOTS];
  int32_t cld_qa[VIS_SPOTS], low_qa[VIS_SPOTS], cld_flag[VIS_SPOTS], low_flag[VIS_SPOTS], clr_flag[VIS_SPOTS];
  footprint_scene() {
    for (int s = 0; s < VIS_SPOTS; ++s) {
      sza[s] = 30.0f, phi[s] = 0.0f, vza[s] = 0.0f;
      for (int p = 0; p < VIS_PIXELS; ++p) set(s, p, 5, 5, 5), ndvi[s][p] = 0.1f;
    }
  }
  void set(int s, int p, float a, float b, float c) { r1[s][p] = a, r2[s][p] = b, r3[s][p] = c; }
  void run(int32_t fp = 1, int32_t mode = 0) {
    vis_cloudwrapper(sza, phi, vza, r1, r2, r3, ndvi, wv, cloud, low, cld, clr, cld_qa, low_qa, cld_flag, low_flag,
                     clr_flag, fp, mode);
  }
  int count(int s, int32_t code) const {
    int n = 0;
    for (int p = 0; p < VIS_PIXELS; ++p) n += cloud[s][p] == code;
    return n;
  }
};

}  // namespace

// The stand-in tables hold the values known at nadir, have no azimuth dependence at nadir,
// and keep clear maximum <= cloud minimum <= thick cloud everywhere.
TEST(VisCloudTables, AnchorsAndOrdering) {
  const int sza_nodes[4] = {0, 2, 4, 6};   // 0, 30, 60, 85 degrees
  struct anchor {
    const char* name;
    const float* table;
    float v[4];
  } anchors[] = {
      {"water maximum NDVI", andwmx, {-0.691f, -0.664f, -0.562f, -0.268f}},
      {"vegetation minimum NDVI", andvmn, {0.432f, 0.42f, 0.348f, 0.108f}},
      {"channel-1 clear maximum over water", r1crw_max, {77.9f, 70.5f, 50.9f, 12.9f}},
      {"channel-1 cloud minimum over water", r1cdw_min, {151.0f, 145.0f, 98.9f, 16.7f}},
      {"channel-1 thick over water", r1cdw_thk, {342.0f, 300.0f, 167.0f, 23.4f}},
  };
  for (const auto& a : anchors)
    for (int k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(a.table[g_index(0, 0, sza_nodes[k])], a.v[k]) << a.name << " at node " << sza_nodes[k];
      for (int iphi = 1; iphi < VIS_GEOM_PHI; ++iphi)
        EXPECT_EQ(a.table[g_index(0, iphi, sza_nodes[k])], a.table[g_index(0, 0, sza_nodes[k])]) << a.name;
    }
  const float* const crmx[3][3] = {{r1crw_max, r1crs_max, r1crv_max}, {r2crw_max, r2crs_max, r2crv_max},
                                   {r3crw_max, r3crs_max, r3crv_max}};
  const float* const cdmn[3][3] = {{r1cdw_min, r1cds_min, r1cdv_min}, {r2cdw_min, r2cds_min, r2cdv_min},
                                   {r3cdw_min, r3cds_min, r3cdv_min}};
  const float* const cdtk[3][3] = {{r1cdw_thk, r1cds_thk, r1cdv_thk}, {r2cdw_thk, r2cds_thk, r2cdv_thk},
                                   {r3cdw_thk, r3cds_thk, r3cdv_thk}};
  int bad = 0;
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < VIS_GEOM_TABLE; ++i) {
        bad += !(crmx[k][c][i] > 0 && crmx[k][c][i] <= cdmn[k][c][i] && cdmn[k][c][i] <= cdtk[k][c][i]);
        // Less sun, less light: every radiance falls with the solar zenith.
        if (i % VIS_GEOM_SZA != 0) bad += !(cdtk[k][c][i] < cdtk[k][c][i - 1]);
      }
  for (int i = 0; i < VIS_GEOM_TABLE; ++i)
    bad += !(andwmn[i] <= andwmx[i] && andwmx[i] < andvmn[i] && andvmn[i] <= andvmx[i]);
  EXPECT_EQ(bad, 0);
}

// Trilinear interpolation: node values, midpoints, the azimuth folded into 0..180, a solar
// zenith beyond the last node held at it, a satellite zenith of 55..65 extrapolated.
TEST(VisCloudTables, GeometryInterpolation) {
  auto at = [](float sza, float phi, float vza) {
    float w, s, v;
    intp3(0, sza, phi, vza, r1crw_max, r1crs_max, r1crv_max, w, s, v);
    return std::array<float, 3>{w, s, v};
  };
  const float* t[3] = {r1crw_max, r1crs_max, r1crv_max};
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(at(45, 60, 30)[c], t[c][g_index(3, 4, 3)]);
    EXPECT_FLOAT_EQ(at(0, 0, 0)[c], t[c][g_index(0, 0, 0)]);
    EXPECT_FLOAT_EQ(at(85, 180, 55)[c], t[c][g_index(7, 12, 6)]);
    const float mid = (t[c][g_index(3, 4, 3)] + t[c][g_index(3, 4, 4)] + t[c][g_index(3, 5, 3)] +
                       t[c][g_index(3, 5, 4)] + t[c][g_index(4, 4, 3)] + t[c][g_index(4, 4, 4)] +
                       t[c][g_index(4, 5, 3)] + t[c][g_index(4, 5, 4)]) /
                      8.0f;
    EXPECT_NEAR(at(52.5f, 67.5f, 32.5f)[c], mid, 1e-4f * mid);
    EXPECT_EQ(at(40, -10, 20)[c], at(40, 10, 20)[c]) << "the azimuth is folded";
    EXPECT_EQ(at(40, -170, 20)[c], at(40, 170, 20)[c]);
    EXPECT_EQ(at(90, 30, 20)[c], at(85, 30, 20)[c]) << "held at the last solar-zenith node";
    const float v50 = at(30, 30, 50)[c], v55 = at(30, 30, 55)[c];
    EXPECT_NEAR(at(30, 30, 60)[c], v55 + (v55 - v50), 1e-4f * v55) << "extrapolated to 60";
  }
  float mins[3], maxs[3];
  ndvi_intp(0, 30.0f, 0.0f, 0.0f, mins, maxs);
  EXPECT_FLOAT_EQ(maxs[0], -0.664f);
  EXPECT_FLOAT_EQ(mins[2], 0.42f);
}

TEST(VisCloudTables, RatioThresholds) {
  struct ratio_case {
    float wv_in, wv_out;
  } vapour[] = {{0.3f, 0.5f}, {0.5f, 0.5f}, {2.25f, 2.25f}, {6.0f, 6.0f}, {7.5f, 6.0f}};
  for (const auto& c : vapour) {
    float wv = c.wv_in, th = 0;
    ratio_thrd_1(0, 1, VIS_SURF_WATER, wv, 30.0f, 20.0f, 0.5f, th);
    EXPECT_EQ(wv, c.wv_out) << c.wv_in;
  }
  // At the nodes: offset + slope x scattering cosine.
  float wv = 2.0f, th = 0;
  ratio_thrd_1(0, 1, VIS_SURF_SOIL, wv, 30.0f, 20.0f, 0.5f, th);
  EXPECT_FLOAT_EQ(th, c0sh[r_index(3, 2, 2)] + 0.5f * c1sh[r_index(3, 2, 2)]);
  ratio_thrd_1(0, 2, VIS_SURF_VEG, wv, 60.0f, 50.0f, -0.25f, th);
  EXPECT_FLOAT_EQ(th, c0vl[r_index(3, 7, 4)] - 0.25f * c1vl[r_index(3, 7, 4)]);
  // Halfway between two vapour nodes.
  wv = 2.25f;
  ratio_thrd_1(0, 2, VIS_SURF_WATER, wv, 15.0f, 0.0f, 0.0f, th);
  EXPECT_NEAR(th, 0.5f * (c0wl[r_index(3, 0, 1)] + c0wl[r_index(4, 0, 1)]), 1e-6f);
}

// ---------------------------------------------------------------------------------------

// The cases of the pixel tests, each in its own spot of one footprint (level 1B).
TEST(VisCloudTests, SpotCases) {
  static footprint_scene f;
  f = footprint_scene();
  // Spot 0: 57 cloudy pixels; spot 1: 56.
  for (int p = 0; p < 57; ++p) f.set(0, p, 300, 300, 300);
  for (int p = 0; p < 56; ++p) f.set(1, p, 300, 300, 300);
  // Spot 2: 70 clear pixels; spot 3: 69.
  for (int p = 0; p < 2; ++p) f.set(2, p, 300, 300, 300);
  for (int p = 0; p < 3; ++p) f.set(3, p, 300, 300, 300);
  // Spot 4: the sun at 86 degrees.
  f.sza[4] = 86.0f;
  // Spot 5: bare soil brighter in channel 2 than in channel 1 by 2 % (bright soil, clear) and
  // by 1 % (cloudy in one channel).
  f.set(5, 0, 150, 153, 0);
  f.set(5, 1, 150, 151.5f, 0);
  // Spot 6: vegetation undecided in channels 1 and 2: clear by its channel-3/2 index, or not.
  for (int p = 0; p < VIS_PIXELS; ++p) f.ndvi[6][p] = 0.5f;
  f.set(6, 0, 110, 145, 400);
  f.set(6, 1, 110, 145, 160);
  // Spot 7: pixels without a usable vegetation index or radiance fail.
  f.ndvi[7][0] = -999.9f;
  f.ndvi[7][1] = 1.5f;
  f.ndvi[7][2] = -1.0f;
  f.set(7, 3, -9999.0f, 5, 5);
  // Spot 8: a view beyond 65 degrees fails the whole spot.
  f.vza[8] = 66.0f;
  f.run();

  struct spot_expect {
    int cloudy, clear, cld_flag, clr_flag, qa;
  } want[VIS_SPOTS] = {
      {57, 15, 1, 0, 0}, {56, 16, 0, 0, 0}, {2, 70, 0, 1, 0}, {3, 69, 0, 0, 0}, {72, 0, 1, 0, 1},
      {1, 71, 0, 1, 0},  {1, 71, 0, 1, 0},  {3, 69, 0, 0, 1}, {72, 0, 1, 0, 1},
  };
  for (int s = 0; s < VIS_SPOTS; ++s) {
    EXPECT_EQ(f.count(s, 1), want[s].cloudy) << "spot " << s;
    EXPECT_EQ(f.count(s, 0), want[s].clear) << "spot " << s;
    EXPECT_EQ(f.cld_flag[s], want[s].cld_flag) << "spot " << s;
    EXPECT_EQ(f.clr_flag[s], want[s].clr_flag) << "spot " << s;
    EXPECT_EQ(f.cld_qa[s], want[s].qa) << "spot " << s;
    EXPECT_EQ(f.low_qa[s], want[s].qa) << "spot " << s;
    EXPECT_FLOAT_EQ(f.cld[s], want[s].cloudy / 72.0f) << "spot " << s;
    EXPECT_FLOAT_EQ(f.clr[s], want[s].clear / 72.0f) << "spot " << s;
    EXPECT_EQ(f.low_flag[s], 0);
  }
  EXPECT_EQ(f.cloud[5][0], 0) << "bright soil is delivered clear";
  EXPECT_EQ(f.cloud[5][1], 1);
  EXPECT_EQ(f.cloud[6][0], 0) << "vegetation index of channels 3 and 2";
  EXPECT_EQ(f.cloud[6][1], 1);
  // An NDVI of exactly -1 is water to the threshold test, which finds the pixel clear, but
  // it still counts as a failure.
  EXPECT_EQ(f.cloud[7][0], 1);
  EXPECT_EQ(f.cloud[7][1], 1);
  EXPECT_EQ(f.cloud[7][2], 0);
  EXPECT_EQ(f.cloud[7][3], 1);
}

// Uniform water: pixels cloudy in one channel become clear in a quiet neighbourhood; a clear
// pixel much brighter than the clear mean becomes cloudy, and so do the pixels around it
// whose neighbourhood it disturbs.
TEST(VisCloudTests, NeighbourTestOverWater) {
  static footprint_scene f;
  f = footprint_scene();
  for (int p = 0; p < VIS_PIXELS; ++p) {
    f.ndvi[7][p] = -0.9f;
    f.set(7, p, 60, 50, 10);
    f.ndvi[1][p] = -0.9f;
    f.set(1, p, 60, 50, 10);
  }
  const int odd = 8 * 4 + 4;   // detector row 5, sample 5
  f.set(7, odd, 66, 40, 10);
  f.run();
  EXPECT_EQ(f.count(1, 0), 72) << "a quiet water spot is clear";
  for (int i = 0; i < VIS_DETECTORS; ++i)
    for (int j = 0; j < VIS_SAMPLES; ++j) {
      const bool near = i >= 3 && i <= 5 && j >= 3 && j <= 5;
      EXPECT_EQ(f.cloud[7][8 * i + j], near ? 1 : 0) << i << " " << j;
    }
}

// The texture test over land: with many sign changes of the channel-1 deviation and a
// contrast above 30, clear land pixels brighter than 1.5 times the darkest become cloudy.
TEST(VisCloudTests, Popcorn) {
  static vis_image_f r1;
  static vis_image_i surface, cloud;
  auto fill = [](float dark, float bright, int32_t cls, int water_cols) {
    for (int col = 0; col < VIS_IMAGE_COLS; ++col)
      for (int row = 0; row < VIS_IMAGE_ROWS; ++row) {
        r1[col][row] = (row + col) % 2 ? bright : dark;
        surface[col][row] = col < water_cols ? VIS_SURF_WATER : cls;
        cloud[col][row] = 0;
      }
  };
  auto cloudy = []() {
    int n = 0;
    for (auto& col : cloud)
      for (int32_t c : col) n += c == 1;
    return n;
  };
  struct popcorn_case {
    const char* what;
    float dark, bright;
    int32_t cls;
    int water_cols, cloudy;
  } cases[] = {
      {"soil, contrast 40", 10, 50, VIS_SURF_SOIL, 0, 324},
      {"soil, contrast 25", 10, 35, VIS_SURF_SOIL, 0, 0},
      {"vegetation, brighter than 1.25 times the darkest", 10, 45, VIS_SURF_VEG, 0, 324},
      {"half water: 324 land pixels are too few", 10, 50, VIS_SURF_SOIL, 12, 0},
      {"a third water: 432 land pixels", 10, 50, VIS_SURF_SOIL, 8, 216},
  };
  for (const auto& c : cases) {
    fill(c.dark, c.bright, c.cls, c.water_cols);
    popcorncld(r1, surface, cloud);
    EXPECT_EQ(cloudy(), c.cloudy) << c.what;
  }
  // A land pixel with a fill radiance stops the test.
  fill(10, 50, VIS_SURF_SOIL, 0);
  r1[3][3] = -9999.0f;
  popcorncld(r1, surface, cloud);
  EXPECT_EQ(cloudy(), 0);
}

// The low-cloud ratio test of one pixel (level 2): water, with thresholds at water vapour 2,
// sun at 30 degrees, nadir view (high about 1.8, low about 0.1 from the stand-in tables).
TEST(VisCloudTests, LowCloudRatio) {
  struct rh_case {
    const char* what;
    float r1, r2, r3;
    int32_t surface, low;
  } cases[] = {
      {"ratio 2.7, above the high threshold", 100, 70, 10, VIS_SURF_WATER, 1},
      {"ratio 0.2, between the thresholds", 100, 45, 10, VIS_SURF_WATER, -2},
      {"ratio -1.3, below the low threshold", 100, 30, 10, VIS_SURF_WATER, -1},
      {"no channel-1 radiance", 0, 30, 10, VIS_SURF_WATER, -1},
      {"vegetation with channel 1 at 10", 10.05f, 30, 10, VIS_SURF_VEG, -1},
      {"no surface class", 100, 70, 10, VIS_SURF_NONE, -1},
  };
  for (const auto& c : cases) {
    float wv = 2.0f;
    int32_t low = 99;
    cld_rh_det(0, c.r1, c.r2, c.r3, 30.0f, 0.0f, 0.0f, wv, c.surface, low);
    EXPECT_EQ(low, c.low) << c.what;
  }
}

// Thick cloud: its low-cloud code comes from the ratio test only in level 2, in daylight,
// at a moderate view over low ground with some water vapour.
TEST(VisCloudTests, ThickCloudLowCloudCode) {
  struct thick_case {
    const char* what;
    int32_t mode;
    float sza, wv, topog;
    int32_t low;
  } cases[] = {
      {"level 2", 1, 30, 2.0f, 0, 1},   {"level 1B", 0, 30, 2.0f, 0, -1},
      {"sun at 65", 1, 65, 2.0f, 0, -1}, {"dry air", 1, 30, 0.5f, 0, -1},
      {"high ground", 1, 30, 2.0f, 2000, -1},
  };
  for (const auto& c : cases) {
    int32_t surf[VIS_PIXELS], cloud[VIS_PIXELS], low[VIS_PIXELS], thick[VIS_PIXELS], err[VIS_PIXELS] = {};
    float r1[VIS_PIXELS], r2[VIS_PIXELS], r3[VIS_PIXELS], ndvi[VIS_PIXELS];
    for (int p = 0; p < VIS_PIXELS; ++p) r1[p] = r2[p] = r3[p] = 5, ndvi[p] = 0.1f, cloud[p] = low[p] = -1;
    r1[0] = 500, r2[0] = 500, r3[0] = 100;
    cloud_det_1(0, c.sza, 0.0f, 0.0f, c.wv, c.topog, surf, r1, r2, r3, ndvi, cloud, low, thick, err, 0, 0, c.mode);
    EXPECT_EQ(cloud[0], VIS_CLD_CLOUDY) << c.what;
    EXPECT_EQ(thick[0], 1) << c.what;
    EXPECT_EQ(low[0], c.low) << c.what;
    EXPECT_EQ(cloud[1], VIS_CLD_CLEAR) << c.what;
    EXPECT_EQ(low[1], 0) << c.what;
  }
}

// Level 2: an implausible surface temperature marks every non-clear pixel with test state
// 6, which the pixel counts do not recognise: the spot is flagged and the mismatch logged.
TEST(VisCloudTests, LevelTwoTestState) {
  test_pcf pcf;
  pcf.install();
  static footprint_scene f;
  f = footprint_scene();
  const int32_t fp = 4;
  for (int s = 0; s < VIS_SPOTS; ++s) {
    vesk_l1b_footprint& ir = scan_set_data[fp - 1].vesk[s / 3][s % 3];
    ir.radiances[767] = 100.0f;
    ir.geo.topog = 0.0f;
    ir.geo.Latitude = 10.0;
  }
  for (int p = 0; p < 10; ++p) f.set(2, p, 300, 300, 300);
  struct state_case {
    float tsurf;
    int32_t code, qa;
  } cases[] = {{290.0f, 1, 0}, {400.0f, 6, 1}, {150.0f, 6, 1}};
  for (const auto& c : cases) {
    l2d_best[fp - 1].TSurfStd = c.tsurf;
    f.run(fp, 1);
    EXPECT_EQ(f.cloud[2][0], c.code) << c.tsurf;
    EXPECT_EQ(f.cld_qa[2], c.qa) << c.tsurf;
    EXPECT_EQ(f.cld_qa[0], 0) << "an all-clear spot counts right: " << c.tsurf;
  }
  EXPECT_EQ(logged(pcf, VIS_CLOUD_COUNTS), 2);
  // A window radiance out of its range: state 7.
  scan_set_data[fp - 1].vesk[1][1].radiances[767] = 300.0f;
  l2d_best[fp - 1].TSurfStd = 290.0f;
  f.run(fp, 1);
  EXPECT_EQ(f.cloud[2][0], 7);
  expect_clean_log(pcf);
}
