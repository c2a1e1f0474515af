// Terrain mathematics on hand-built regions: IFOV masks (a pixel on a side is inside), the
// top-hat and Gaussian weights, the normalised radius against an independent ray-polygon
// intersection, sub-sampling, and the land-fraction and topography sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "geo.h"
#include "geo_terrain.h"
#include "pge.h"
#include "pgs_dem.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// A region of nLat x nLon pixels with the given grid and its own storage.
struct region {
  std::vector<int16_t> elev;
  std::vector<int8_t> type;
  DEMLayer layer{};
  uint16_t qa = 0;

  region(int32_t nLat, int32_t nLon, double firstLat, double latStep, double firstLon, double lonStep, int32_t nIFOV,
         bool elevation = true) {
    layer = terrain_layer(pDEMTypesId[elevation ? 0 : 1]);
    layer.nLat = nLat;
    layer.nLon = nLon;
    layer.firstLat = firstLat;
    layer.latStep = latStep;
    layer.firstLon = firstLon;
    layer.lonStep = lonStep;
    const size_t n = static_cast<size_t>(nLat) * nLon;
    // The layer's data buffer is released with delete[] of bytes.
    layer.data = new uint8_t[n * (elevation ? 2 : 1)];
    layer.dataBytes = static_cast<int32_t>(n * (elevation ? 2 : 1));
    allocDEMMasks(layer, nIFOV, qa);
  }
  ~region() { releaseDEMLayer(layer, true); }
  int16_t* h() { return static_cast<int16_t*>(layer.data); }
  int8_t* t() { return static_cast<int8_t*>(layer.data); }
  size_t size() const { return static_cast<size_t>(layer.nLat) * layer.nLon; }
  void mark_all(int32_t nIFOV) {
    for (size_t p = 0; p < size(); ++p) {
      layer.unionMask[p] = 1;
      for (int k = 0; k < nIFOV; ++k) layer.ifovMask[k][p] = 1;
    }
  }
};

GeoAnc model(int32_t fpModel, int32_t nIFOV, int32_t nPerim, int32_t nHP) {
  GeoAnc a{};
  a.instrument = GEO_VESK;
  a.dem.fpModelCode = fpModel;
  a.dem.numIFOVs = nIFOV;
  a.dem.numPerimVecs = nPerim;
  a.dem.numHPVecs = nHP;
  a.dem.numVecs = nPerim + nHP + 1;
  a.dem.centreVecIdx = nPerim;
  a.dem.firstHPVecIdx = nPerim + 1;
  a.dem.subSampleStride = 1;
  a.dem.nomIFOVDeg = 1.0;
  a.dem.clipIFOVDeg = 1.5;
  a.dem.numLWTypes = GEO_NUM_LW_TYPES;
  const double lw[8][3] = {{0, 0, 0.01},      {1, 0, 0.01},     {0.5, 0.05, 0.2}, {0, 0.02, 0.05},
                           {0.5, 0.1, 0.25},  {0, 0.01, 0.02},  {0, 0, 0.01},     {0, 0, 0}};
  for (int t = 0; t < 8; ++t) a.dem.LWType[t] = {lw[t][0], lw[t][1], lw[t][2]};
  a.dem.DEMEEtopog = 30.0;
  a.dem.DEMEELandFrac = 0.02;
  return a;
}

// An IFOV at boresight (refLat, refLon) with perimeter points given as (dLon, dLat).
iFOVDef ifov_at(double refLat, double refLon, const std::vector<std::pair<double, double>>& perim,
                double cLon = 0.0, double cLat = 0.0) {
  iFOVDef f{};
  f.refLat = refLat;
  f.refLon = refLon;
  f.centerPt = {refLat + cLat, refLon + cLon, cLat, cLon};
  for (size_t k = 0; k < perim.size(); ++k)
    f.perimPt[k] = {refLat + perim[k].second, refLon + perim[k].first, perim[k].second, perim[k].first};
  return f;
}

}  // namespace

TEST(TerrainMath, MaskCountsPixelsOnTheSidesAsInside) {
  print_Level1A = 0;
  // A rectangle |dLon| <= 1, |dLat| <= 0.5 and a diamond |dLon|/2 + |dLat| <= 1, on a grid of
  // quarter degrees that puts pixels exactly on every side (all values exact in binary).
  struct shape {
    const char* what;
    std::vector<std::pair<double, double>> perim;
    bool (*inside)(double dLon, double dLat);
  } shapes[] = {
      {"rectangle", {{-1, -0.5}, {1, -0.5}, {1, 0.5}, {-1, 0.5}},
       [](double x, double y) { return std::fabs(x) <= 1 && std::fabs(y) <= 0.5; }},
      {"diamond", {{0, -1}, {2, 0}, {0, 1}, {-2, 0}}, [](double x, double y) { return std::fabs(x) / 2 + std::fabs(y) <= 1; }},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    GeoAnc a = model(GEO_FP_RECTANGULAR_TOPHAT, 1, 4, 0);
    iFOVDef f[1] = {ifov_at(10.0, 20.0, s.perim)};
    region r(13, 21, 11.5, 0.25, 17.5, 0.25, 1);   // dLat 1.5 .. -1.5, dLon -2.5 .. 2.5
    ASSERT_EQ(computeDEMMask(a, f, r.layer), 0);
    EXPECT_EQ(r.layer.maskBad, 0);
    int inside = 0, on_side = 0;
    for (int i = 0; i < r.layer.nLat; ++i)
      for (int j = 0; j < r.layer.nLon; ++j) {
        const double dLat = 1.5 - 0.25 * i, dLon = -2.5 + 0.25 * j;
        const bool want = s.inside(dLon, dLat);
        EXPECT_EQ(r.layer.ifovMask[0][i * r.layer.nLon + j], want ? 1 : 0) << "dLon " << dLon << " dLat " << dLat;
        EXPECT_EQ(r.layer.unionMask[i * r.layer.nLon + j], want ? 1 : 0);
        inside += want;
        on_side += want && !s.inside(dLon * 1.0001, dLat * 1.0001);
      }
    EXPECT_GT(inside, 20);
    EXPECT_GT(on_side, 8) << "the grid must put pixels on the sides";
  }
}

TEST(TerrainMath, MaskAcrossTheDateLine) {
  print_Level1A = 0;
  // Boresight at 179.9W; the region starts at 179.8E and runs on past 180 (firstLon + j step).
  GeoAnc a = model(GEO_FP_CIRCULAR_TOPHAT, 1, 4, 0);
  iFOVDef f[1] = {ifov_at(0.0, -179.9, {{-0.25, -0.25}, {0.5, -0.25}, {0.5, 0.25}, {-0.25, 0.25}})};
  region r(3, 8, 0.25, 0.25, 179.8, 0.125, 1);
  ASSERT_EQ(computeDEMMask(a, f, r.layer), 0);
  // Columns at dLon -0.3 .. 0.575: inside for -0.25 <= dLon <= 0.5 (columns 1 to 6).
  for (int j = 0; j < 8; ++j) EXPECT_EQ(r.layer.ifovMask[0][8 + j], (j >= 1 && j <= 6) ? 1 : 0) << j;
}

TEST(TerrainMath, TopHatWeightIsCosineOfLatitudeTimesIFOVs) {
  print_Level1A = 0;
  GeoAnc a = model(GEO_FP_CIRCULAR_TOPHAT, 2, 4, 0);
  iFOVDef f[2] = {ifov_at(60.0, 0.0, {{-1, -0.5}, {0, -0.5}, {0, 0.5}, {-1, 0.5}}),
                  ifov_at(60.0, 0.0, {{-0.5, -0.5}, {1, -0.5}, {1, 0.5}, {-0.5, 0.5}})};
  region r(1, 5, 60.0, 0.5, -1.0, 0.5, 2);   // dLon -1, -0.5, 0, 0.5, 1 at latitude 60
  ASSERT_EQ(computeDEMMask(a, f, r.layer), 0);
  ASSERT_EQ(computeDEMWt(a, f, r.layer), 0);
  EXPECT_EQ(r.layer.weightBad, 0);
  const double c = std::cos(60.0 * kDeg);   // 0.5; cos(60 radians) would be -0.95
  const double want[5] = {c, 2 * c, 2 * c, c, c};
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(r.layer.weights[j], want[j], 1e-12) << j;
}

namespace {

// Half-power polygon: 8 vertices on a circle of radius R degrees around (cLon, cLat),
// counter-clockwise in (dLon, dLat), starting at angle a0.
iFOVDef gauss_ifov(double R, double cLon, double cLat, double a0, int n = 8) {
  iFOVDef f = ifov_at(0.0, 0.0, {}, cLon, cLat);
  for (int k = 0; k < n; ++k) {
    const double th = a0 + 2 * std::numbers::pi * k / n;
    f.hPPt[k] = {cLat + R * std::sin(th), cLon + R * std::cos(th), cLat + R * std::sin(th), cLon + R * std::cos(th)};
  }
  return f;
}

// Normalised radius by intersecting the ray from the centre with every polygon edge.
double ray_rho(const iFOVDef& f, int n, double dLon, double dLat) {
  const double x = dLon - f.centerPt.dLon, y = dLat - f.centerPt.dLat;
  const double r = std::hypot(x, y);
  const double ux = x / r, uy = y / r;
  double best = 1e300;
  for (int k = 0; k < n; ++k) {
    const DEMPoint& p = f.hPPt[k];
    const DEMPoint& q = f.hPPt[(k + 1) % n];
    const double ax = p.dLon - f.centerPt.dLon, ay = p.dLat - f.centerPt.dLat;
    const double ex = q.dLon - p.dLon, ey = q.dLat - p.dLat;
    // centre + t u = a + s e
    const double det = ux * (-ey) - uy * (-ex);
    if (std::fabs(det) < 1e-15) continue;
    const double t = (ax * (-ey) - ay * (-ex)) / det;
    const double s = (ux * ay - uy * ax) / det;
    if (t > 0 && s >= -1e-12 && s <= 1 + 1e-12) best = std::min(best, t);
  }
  return r / best;
}

}  // namespace

TEST(TerrainMath, NormalisedRadiusMatchesRayIntersection) {
  print_Level1A = 0;
  GeoAnc a = model(GEO_FP_GAUSSIAN, 1, 8, 8);
  const double c = a.dem.clipIFOVDeg / a.dem.nomIFOVDeg;
  struct poly {
    int n;
    double R, cLon, cLat, a0;
  } polys[] = {{8, 0.5, 0.1, -0.2, 0.3}, {8, 0.05, 0.0, 0.0, 0.0}, {5, 0.3, -0.4, 0.2, 2.0}, {16, 0.7, 0.0, 0.0, -1.0}};
  for (const auto& pg : polys) {
    SCOPED_TRACE(pg.n);
    a.dem.numHPVecs = pg.n;
    iFOVDef f = gauss_ifov(pg.R, pg.cLon, pg.cLat, pg.a0, pg.n);
    IFOVNucl nu{};
    ASSERT_EQ(computeIFOVNucl(a, f, nu), 0);
    EXPECT_NEAR(nu.maxVertexRad, pg.R * kDeg, 1e-12);
    auto rho = [&](double dLon, double dLat) {
      double v = -1;
      EXPECT_EQ(setNormRadOfPixel(a, f, nu, DEMPixel{dLat, dLon}, c, 0, &v), 0);
      return v;
    };
    // Vertices and side midpoints lie on the half-power polygon; the centre at 0.
    for (int k = 0; k < pg.n; ++k) {
      const DEMPoint& p = f.hPPt[k];
      const DEMPoint& q = f.hPPt[(k + 1) % pg.n];
      EXPECT_NEAR(rho(p.dLon, p.dLat), 1.0, 1e-9) << "vertex " << k;
      EXPECT_NEAR(rho((p.dLon + q.dLon) / 2, (p.dLat + q.dLat) / 2), 1.0, 1e-9) << "side " << k;
      EXPECT_NEAR(std::exp(-std::pow(rho(p.dLon, p.dLat), 2) * std::numbers::ln2), 0.5, 1e-9);
    }
    EXPECT_EQ(rho(pg.cLon, pg.cLat), 0.0);
    // Beyond c x the largest vertex radius: 2c, so no weight.
    EXPECT_EQ(rho(pg.cLon + 1.01 * c * pg.R, pg.cLat), 2 * c);
    // Random pixels in random order (the side search starts from the previous pixel's side).
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.4 * pg.R, 1.4 * pg.R);
    int checked = 0;
    for (int k = 0; k < 3000; ++k) {
      const double x = u(gen), y = u(gen);
      if (std::hypot(x, y) > c * pg.R || std::hypot(x, y) < 1e-6) continue;
      EXPECT_NEAR(rho(pg.cLon + x, pg.cLat + y), ray_rho(f, pg.n, pg.cLon + x, pg.cLat + y), 1e-9) << x << "," << y;
      ++checked;
    }
    EXPECT_GT(checked, 1000);
  }
}

TEST(TerrainMath, GaussianWeightsOfPixels) {
  print_Level1A = 0;
  GeoAnc a = model(GEO_FP_GAUSSIAN, 1, 8, 8);
  // Centre at the boresight, a vertex at dLon 0.5 (angle 0); pixels at dLon 0, 0.25, 0.5, 0.7
  // (c x maxVertexRad is 0.75) and 0.76.
  iFOVDef f[1] = {gauss_ifov(0.5, 0.0, 0.0, 0.0)};
  region r(1, 3, 0.0, 0.25, 0.0, 0.25, 1);
  r.mark_all(1);
  ASSERT_EQ(applyGaussWt(a, f, r.layer), 0);
  EXPECT_NEAR(r.layer.weights[0], 1.0, 1e-12);
  EXPECT_NEAR(r.layer.weights[1], std::exp2(-0.25), 1e-9);
  EXPECT_NEAR(r.layer.weights[2], 0.5, 1e-9);   // on the half-power polygon
  region near_clip(1, 1, 0.0, 0.25, 0.7, 0.25, 1);
  near_clip.mark_all(1);
  ASSERT_EQ(applyGaussWt(a, f, near_clip.layer), 0);
  EXPECT_NEAR(near_clip.layer.weights[0], std::exp2(-1.4 * 1.4), 1e-9);
  region beyond(1, 1, 0.0, 0.25, 0.76, 0.25, 1);
  beyond.mark_all(1);
  ASSERT_EQ(applyGaussWt(a, f, beyond.layer), 0);
  EXPECT_EQ(beyond.layer.weights[0], 0.0);
  // Two IFOVs holding a pixel add their weights.
  GeoAnc a2 = model(GEO_FP_GAUSSIAN, 2, 8, 8);
  iFOVDef f2[2] = {gauss_ifov(0.5, 0.0, 0.0, 0.0), gauss_ifov(0.5, 0.5, 0.0, 0.0)};
  region two(1, 1, 0.0, 0.25, 0.25, 0.25, 2);
  two.mark_all(2);
  ASSERT_EQ(computeDEMWt(a2, f2, two.layer), 0);
  EXPECT_NEAR(two.layer.weights[0], 2 * std::exp2(-0.25), 1e-9);
}

TEST(TerrainMath, SubSampleTakesEveryStrideRowAndColumn) {
  test_pcf pcf;
  pcf.install();
  print_Level1A = 0;
  region r(5, 7, 10.0, 0.1, 20.0, 0.1, 1);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 7; ++j) r.h()[i * 7 + j] = static_cast<int16_t>(100 * i + j);
  ASSERT_EQ(subSampleDEMData(2, 3, r.layer, r.qa), 0);
  EXPECT_EQ(r.layer.layerBad, 0);
  EXPECT_EQ(r.layer.nLat, 2);
  EXPECT_EQ(r.layer.nLon, 2);
  EXPECT_EQ(r.layer.dataBytes, 8);
  EXPECT_NEAR(r.layer.latStep, 0.2, 1e-15);
  EXPECT_NEAR(r.layer.lonStep, 0.3, 1e-15);
  const int16_t want[4] = {0, 3, 200, 203};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r.h()[k], want[k]);
  EXPECT_EQ(logged(pcf, TERRAIN_SMALL_REGION), 1) << pcf.log();
}

TEST(TerrainMath, ElevationSums) {
  test_pcf pcf;
  pcf.install();
  print_Level1A = 0;
  GeoAnc a = model(GEO_FP_CIRCULAR_TOPHAT, 1, 4, 0);
  region r(2, 3, 0.0, 0.1, 0.0, 0.1, 1);
  r.mark_all(1);
  const double w[6] = {0.3, 1.0, 0.7, 0.2, 0.9, 0.5};
  for (int p = 0; p < 6; ++p) r.layer.weights[p] = w[p];
  GeoFpOut out{};
  // Constant height: the mean, and the model error alone.
  for (int p = 0; p < 6; ++p) r.h()[p] = 1234;
  ASSERT_EQ(processElevation(a.dem, r.layer, out), 0);
  EXPECT_FLOAT_EQ(out.topog, 1234.0f);
  EXPECT_FLOAT_EQ(out.topog_err, 30.0f);
  // Fill pixels are left out, whatever their weight.
  r.h()[1] = PGSd_DEM_FILL_ELEV;
  r.h()[4] = PGSd_DEM_FILL_ELEV;
  ASSERT_EQ(processElevation(a.dem, r.layer, out), 0);
  EXPECT_FLOAT_EQ(out.topog, 1234.0f);
  EXPECT_FLOAT_EQ(out.topog_err, 30.0f);
  // Two heights: 100 m (weight 1) and 200 m (weight 3): mean 175, spread sqrt(3 x 7500) / 4.
  region two(1, 2, 0.0, 0.1, 0.0, 0.1, 1);
  two.mark_all(1);
  two.h()[0] = 100;
  two.h()[1] = 200;
  two.layer.weights[0] = 1;
  two.layer.weights[1] = 3;
  ASSERT_EQ(processElevation(a.dem, two.layer, out), 0);
  EXPECT_FLOAT_EQ(out.topog, 175.0f);
  EXPECT_FLOAT_EQ(out.topog_err, static_cast<float>(std::hypot(std::sqrt(3 * 7500.0) / 4, 30.0)));
  // Pixels outside the union mask do not count; nothing left: fill.
  for (int p = 0; p < 6; ++p) r.h()[p] = PGSd_DEM_FILL_ELEV;
  ASSERT_EQ(processElevation(a.dem, r.layer, out), 0);
  EXPECT_EQ(out.topog, -9999.0f);
  EXPECT_EQ(out.topog_err, -9999.0f);
}

TEST(TerrainMath, LandFractionSums) {
  test_pcf pcf;
  pcf.install();
  print_Level1A = 0;
  GeoAnc a = model(GEO_FP_CIRCULAR_TOPHAT, 1, 4, 0);
  region r(1, 4, 0.0, 0.1, 0.0, 0.1, 1, false);
  r.mark_all(1);
  const double w[4] = {1.0, 2.0, 3.0, 4.0};
  for (int p = 0; p < 4; ++p) r.layer.weights[p] = w[p];
  GeoFpOut out{};
  terrain_left_out left{};
  // All land (type 1: equivalent land fraction 1, uncorrelated error 0.01).
  for (int p = 0; p < 4; ++p) r.t()[p] = 1;
  ASSERT_EQ(processLandWater(a.dem, r.layer, out, left), 0);
  EXPECT_FLOAT_EQ(out.landFrac, 1.0f);
  EXPECT_FLOAT_EQ(out.landFrac_err, static_cast<float>(std::sqrt(0.01 * 0.01 + 0.02 * 0.02)));
  // Land (w 1), coastline (w 2: 0.5 / 0.05 / 0.2), moderate ocean (w 4); the type -1 and 8
  // pixels are skipped, counted for the granule's summary, and do not count in the weights.
  terrain_report_left_out("test", "AMSU");   // the counts start afresh
  EXPECT_EQ(left.pixels, 0);
  region more(1, 5, 0.0, 0.1, 0.0, 0.1, 1, false);
  more.mark_all(1);
  const int8_t t5[5] = {1, 2, -1, 6, 8};
  const double w5[5] = {1, 2, 100, 4, 100};
  for (int p = 0; p < 5; ++p) {
    more.t()[p] = t5[p];
    more.layer.weights[p] = w5[p];
  }
  ASSERT_EQ(processLandWater(a.dem, more.layer, out, left), 0);
  const double W = 7, S = 1 * 1.0 + 2 * 0.5, Q = 1 * 1.0 + 2 * 0.25, M = 4;
  const double U = 1 * 0.01 * 0.01 + 2 * 0.2 * 0.2 + 4 * 0.01 * 0.01;
  const double C2 = 2 * 0.05;
  EXPECT_FLOAT_EQ(out.landFrac, static_cast<float>(S / W));
  EXPECT_FLOAT_EQ(out.landFrac_err, static_cast<float>(std::sqrt(M * std::fabs(Q - S * S / W) / (W * W) + U / W +
                                                                 (C2 / W) * (C2 / W) + 0.02 * 0.02)));
  EXPECT_EQ(logged(pcf, TERRAIN_LW_TYPES_LEFT_OUT), 0) << "no message per pixel";
  EXPECT_EQ(left.pixels, 2);
  EXPECT_EQ(left.fill, 0);
  EXPECT_EQ(left.footprints, 1);
  // Only bad types: fill; the model's fill type counts as such.
  for (int p = 0; p < 5; ++p) more.t()[p] = p < 2 ? 9 : PGSd_DEM_FILL_WATER_LAND;
  ASSERT_EQ(processLandWater(a.dem, more.layer, out, left), 0);
  EXPECT_EQ(out.landFrac, -9999.0f);
  EXPECT_EQ(out.landFrac_err, -9999.0f);
  // The footprints' counts into the granule's, and one summary for all of them.
  terrain_add_left_out(left);
  EXPECT_EQ(left.pixels, 0);
  EXPECT_EQ(terrain_left_out_counts().pixels, 7);
  terrain_report_left_out("test", "AMSU");
  EXPECT_EQ(logged(pcf, TERRAIN_LW_TYPES_LEFT_OUT, "at 7 terrain pixels of 2 AMSU footprints of the granule (3 of those"), 1)
      << pcf.log();
  EXPECT_EQ(terrain_left_out_counts().pixels, 0);
  terrain_report_left_out("test", "AMSU");
  EXPECT_EQ(logged(pcf, TERRAIN_LW_TYPES_LEFT_OUT), 1) << "nothing to report: no message";
}

namespace {

// Perimeter of n points around (cLon, cLat) at random radii in [rMin, rMax] degrees and
// sorted random angles (counter-clockwise; not always convex), optionally with one exactly
// vertical side and one within the vertical tolerance.
std::vector<std::pair<double, double>> random_perimeter(std::mt19937& gen, int n, double cLon, double cLat, double rMin,
                                                        double rMax, bool vertical_sides) {
  std::uniform_real_distribution<double> radius(rMin, rMax), angle(0.0, 2 * std::numbers::pi);
  std::vector<double> th(static_cast<size_t>(n));
  for (double& t : th) t = angle(gen);
  std::sort(th.begin(), th.end());
  std::vector<std::pair<double, double>> p;
  for (double t : th) {
    const double R = radius(gen);
    p.push_back({cLon + R * std::cos(t), cLat + R * std::sin(t)});
  }
  if (vertical_sides && n >= 6) {
    p[1].first = p[0].first;           // exactly vertical
    p[4].first = p[3].first + 4e-7;    // vertical within the tolerance
  }
  return p;
}

// The mask rule pixel by pixel: inside IFOV k when inside the bounding box of its perimeter
// and on the inner side of (or on) every side.
void reference_masks(const GeoAnc& a, iFOVDef f[], const DEMLayer& l, std::vector<std::vector<int32_t>>& masks,
                     std::vector<int32_t>& u) {
  const int32_t nIFOV = a.dem.numIFOVs, nSide = a.dem.numPerimVecs;
  masks.assign(static_cast<size_t>(nIFOV), std::vector<int32_t>(static_cast<size_t>(l.nLat) * l.nLon, 0));
  u.assign(static_cast<size_t>(l.nLat) * l.nLon, 0);
  const double dLat0 = l.firstLat - f[0].refLat;
  double dLon0 = l.firstLon - f[0].refLon;
  if (dLon0 < -180.0) dLon0 += 360.0;
  if (dLon0 > 180.0) dLon0 -= 360.0;
  GeoAnc copy = a;
  for (int32_t k = 0; k < nIFOV; ++k) {
    IFOVSide sides[GEO_MAX_PERIM_VECS];
    computeIFOVPerim(copy, f[k], sides);
    double latMin = 1e300, latMax = -1e300, lonMin = 1e300, lonMax = -1e300;
    for (int32_t v = 0; v < nSide; ++v) {
      latMin = std::fmin(latMin, f[k].perimPt[v].dLat);
      latMax = std::fmax(latMax, f[k].perimPt[v].dLat);
      lonMin = std::fmin(lonMin, f[k].perimPt[v].dLon);
      lonMax = std::fmax(lonMax, f[k].perimPt[v].dLon);
    }
    for (int32_t i = 0; i < l.nLat; ++i) {
      const double dLat = dLat0 - i * l.latStep;
      if (dLat < latMin || dLat > latMax) continue;
      for (int32_t j = 0; j < l.nLon; ++j) {
        const double dLon = dLon0 + j * l.lonStep;
        if (dLon < lonMin || dLon > lonMax) continue;
        bool inside = true;
        for (int32_t s = 0; s < nSide && inside; ++s) {
          const IFOVSide& e = sides[s];
          if (e.vertical) {
            inside = e.isLeft ? !(dLon < e.x) : !(dLon > e.x);
          } else {
            const double y = e.slope * dLon + e.intercept;
            inside = e.isTop ? !(dLat > y) : !(dLat < y);
          }
        }
        if (inside) masks[static_cast<size_t>(k)][static_cast<size_t>(i) * l.nLon + j] = u[static_cast<size_t>(i) * l.nLon + j] = 1;
      }
    }
  }
}

}  // namespace

TEST(TerrainMath, MasksEqualThePixelByPixelRule) {
  print_Level1A = 0;
  // Random IFOVs on random grids (steps that are not binary fractions, regions larger and
  // smaller than the IFOVs, columns running west on a few of them): every mask agrees with
  // the rule applied to each pixel.
  std::mt19937 gen(31);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int compared = 0, inside = 0;
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(round);
    const int nIFOV = 1 + round % 3, nSide = 4 + round % 13;
    GeoAnc a = model(GEO_FP_CIRCULAR_TOPHAT, nIFOV, nSide, 0);
    const double refLat = -60.0 + 120.0 * unit(gen), refLon = -179.0 + 358.0 * unit(gen);
    iFOVDef f[GEO_MAX_IFOVS];
    for (int k = 0; k < nIFOV; ++k) {
      const double cLon = 0.3 * (k - 1), cLat = 0.1 * unit(gen);
      f[k] = ifov_at(refLat, refLon,
                     random_perimeter(gen, nSide, cLon, cLat, 0.2, 0.2 + 0.6 * unit(gen), round % 4 == 0), cLon, cLat);
    }
    const double latStep = 0.004 + 0.03 * unit(gen), lonStep = (round % 10 == 9 ? -1.0 : 1.0) * (0.004 + 0.03 * unit(gen));
    const int nLat = 5 + static_cast<int>(unit(gen) * 80), nLon = 5 + static_cast<int>(unit(gen) * 80);
    const double firstLat = refLat + 0.5 * nLat * latStep * (0.5 + unit(gen));
    const double firstLon = refLon - 0.5 * nLon * std::fabs(lonStep) * (0.5 + unit(gen)) * (lonStep < 0 ? -1 : 1);
    region r(nLat, nLon, firstLat, latStep, firstLon, lonStep, nIFOV);
    ASSERT_EQ(computeDEMMask(a, f, r.layer), 0);
    std::vector<std::vector<int32_t>> want;
    std::vector<int32_t> want_union;
    reference_masks(a, f, r.layer, want, want_union);
    for (int k = 0; k < nIFOV; ++k)
      for (size_t p = 0; p < r.size(); ++p) {
        ASSERT_EQ(r.layer.ifovMask[k][p], want[static_cast<size_t>(k)][p]) << "IFOV " << k << " pixel " << p;
        inside += want[static_cast<size_t>(k)][p];
      }
    for (size_t p = 0; p < r.size(); ++p) ASSERT_EQ(r.layer.unionMask[p], want_union[p]) << "pixel " << p;
    compared += static_cast<int>(r.size());
  }
  EXPECT_GT(compared, 100000);
  EXPECT_GT(inside, 20000);
}

TEST(TerrainMath, NormalisedRadiusIsTheSectorFormulaToTheLastBit) {
  print_Level1A = 0;
  // The radius as the formula states it (angle by atan2, the side of the first vertex at or
  // after it counter-clockwise by fmod, the angle to the side's perpendicular by the IEEE
  // remainder, then cos), against setNormRadOfPixel bit for bit, at random pixels and at
  // pixels straight east, west, north and south of the centre and towards each vertex.
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  std::mt19937 gen(77);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int compared = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const int n = 5 + round % 12;
    GeoAnc a = model(GEO_FP_GAUSSIAN, 1, 8, n);
    const double c = a.dem.clipIFOVDeg / a.dem.nomIFOVDeg;
    const double cLon = 0.2 * unit(gen) - 0.1, cLat = 0.2 * unit(gen) - 0.1, R = 0.05 + unit(gen);
    iFOVDef f = gauss_ifov(R, cLon, cLat, 2 * std::numbers::pi * unit(gen), n);
    // Uneven radii: the polygon stays star-shaped around the centre.
    for (int k = 0; k < n; ++k) {
      const double s = 0.7 + 0.6 * unit(gen);
      f.hPPt[k].dLon = cLon + s * (f.hPPt[k].dLon - cLon);
      f.hPPt[k].dLat = cLat + s * (f.hPPt[k].dLat - cLat);
    }
    IFOVNucl nu{};
    ASSERT_EQ(computeIFOVNucl(a, f, nu), 0);
    auto formula = [&](double dLon, double dLat) {
      const double e = (dLat - f.centerPt.dLat) * kDeg, g = (dLon - f.centerPt.dLon) * kDeg;
      const double r = std::sqrt(e * e + g * g);
      if (r < 1e-16) return 0.0;
      if (r > c * nu.maxVertexRad) return 2.0 * c;
      const double theta = std::atan2(e, g);
      auto dist = [&](int v) {
        const double d = std::fmod(nu.vertex[v].theta - theta, kTwoPi);
        return d < 0 ? d + kTwoPi : d;
      };
      int h = 0;
      for (int v = 1; v < n; ++v)
        if (dist(v) < dist(h)) h = v;
      const double u = std::remainder(theta - nu.sideCW[h].pertTheta, kTwoPi);
      return r / (nu.sideCW[h].perpRadius / std::cos(u));
    };
    std::vector<std::pair<double, double>> pixels;
    for (double d : {0.3, 0.8, 1.2})
      for (auto [x, y] : {std::pair{1.0, 0.0}, {-1.0, 0.0}, {0.0, 1.0}, {0.0, -1.0}})
        pixels.push_back({cLon + d * R * x, cLat + d * R * y});
    for (int k = 0; k < n; ++k)
      for (double d : {0.5, 1.0})
        pixels.push_back({cLon + d * (f.hPPt[k].dLon - cLon), cLat + d * (f.hPPt[k].dLat - cLat)});
    for (int k = 0; k < 400; ++k) pixels.push_back({cLon + 2.2 * R * (unit(gen) - 0.5), cLat + 2.2 * R * (unit(gen) - 0.5)});
    for (auto [dLon, dLat] : pixels) {
      double rho = -1;
      ASSERT_EQ(setNormRadOfPixel(a, f, nu, DEMPixel{dLat, dLon}, c, 0, &rho), 0);
      const double want = formula(dLon, dLat);
      ASSERT_EQ(std::memcmp(&rho, &want, sizeof rho), 0) << rho << " vs " << want << " at " << dLon << ", " << dLat;
      ++compared;
    }
  }
  EXPECT_GT(compared, 20000);
}

TEST(TerrainMath, MasksAndRadiiRaiseNoFloatingPointException) {
  // The program counts every division by zero, invalid operation and overflow (and writes
  // the count into the products): masks with level and vertical sides and radii all around
  // the centre must raise none.
  print_Level1A = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  GeoAnc a = model(GEO_FP_RECTANGULAR_TOPHAT, 2, 4, 0);
  iFOVDef f[2] = {ifov_at(10.0, 20.0, {{-1, -0.5}, {1, -0.5}, {1, 0.5}, {-1, 0.5}}),
                  ifov_at(10.0, 20.0, {{0, -1}, {2, 0}, {0, 1}, {-2, 0}})};
  region r(13, 21, 11.5, 0.25, 17.5, 0.25, 2);
  ASSERT_EQ(computeDEMMask(a, f, r.layer), 0);
  ASSERT_EQ(computeDEMWt(a, f, r.layer), 0);
  GeoAnc g = model(GEO_FP_GAUSSIAN, 1, 8, 8);
  iFOVDef h[1] = {gauss_ifov(0.5, 0.0, 0.0, 0.0)};
  region q(41, 41, 0.75, 0.0375, -0.75, 0.0375, 1);
  q.mark_all(1);
  ASSERT_EQ(applyGaussWt(g, h, q.layer), 0);
  EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW), 0);
}

TEST(TerrainMath, GaussianWeightsEqualTheRadiusOfEveryPixel) {
  // The weights of applyGaussWt against the rule applied to every pixel on its own: the
  // radius of setNormRadOfPixel, 2^-rho^2 up to the clip radius. Several IFOVs a footprint;
  // polygons with their vertices counter-clockwise or clockwise, of uneven radii, on grids
  // whose pixels fall on vertex rays, on the clip circle and on the clip radius; regions that
  // reach beyond the clip circle; columns running west on a few.
  print_Level1A = 0;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double worst = 0.0;
  int compared = 0, weighted = 0;
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE(round);
    const int nIFOV = 1 + round % 4, n = 3 + round % 14;
    GeoAnc a = model(GEO_FP_GAUSSIAN, nIFOV, n, n);
    a.dem.clipIFOVDeg = 1.2 + unit(gen);
    const double c = a.dem.clipIFOVDeg / a.dem.nomIFOVDeg;
    const bool onGrid = round % 5 == 0;   // centres on pixels, vertices on the grid's diagonals
    const double step = onGrid ? 0.05 : 0.01 + 0.04 * unit(gen);
    const double lonStep = round % 9 == 8 ? -step : step;
    iFOVDef f[GEO_MAX_IFOVS];
    for (int k = 0; k < nIFOV; ++k) {
      const double R = onGrid ? 0.2 : 0.1 + 0.3 * unit(gen);
      const double cLon = onGrid ? 0.1 * k : 0.3 * (k - 1) * unit(gen), cLat = onGrid ? 0.0 : 0.1 * unit(gen);
      f[k] = gauss_ifov(R, cLon, cLat, onGrid ? 0.0 : 2 * std::numbers::pi * unit(gen), n);
      for (int v = 0; v < n && !onGrid; ++v) {
        const double s = 0.8 + 0.4 * unit(gen);
        f[k].hPPt[v].dLon = cLon + s * (f[k].hPPt[v].dLon - cLon);
        f[k].hPPt[v].dLat = cLat + s * (f[k].hPPt[v].dLat - cLat);
      }
      if (round % 2 == 1) std::reverse(f[k].hPPt, f[k].hPPt + n);   // clockwise
      f[k].refLat = f[0].refLat;
      f[k].refLon = f[0].refLon;
    }
    const int nLat = 41 + static_cast<int>(40 * unit(gen)), nLon = 41 + static_cast<int>(40 * unit(gen));
    const double firstLat = 0.5 * (nLat - 1) * step, firstLon = (lonStep > 0 ? -1 : 1) * 0.5 * (nLon - 1) * step;
    region r(nLat, nLon, firstLat, step, firstLon, lonStep, nIFOV);
    r.mark_all(nIFOV);
    // A few pixels outside every IFOV's mask.
    for (int p = 0; p < 50; ++p) r.layer.ifovMask[p % nIFOV][static_cast<size_t>(unit(gen) * r.size())] = 0;
    ASSERT_EQ(applyGaussWt(a, f, r.layer), 0);
    IFOVNucl nu[GEO_MAX_IFOVS];
    for (int k = 0; k < nIFOV; ++k) ASSERT_EQ(computeIFOVNucl(a, f[k], nu[k]), 0);
    for (int i = 0; i < nLat; ++i)
      for (int j = 0; j < nLon; ++j) {
        const size_t p = static_cast<size_t>(i) * nLon + j;
        double want = 0.0;
        for (int k = 0; k < nIFOV; ++k) {
          if (!r.layer.ifovMask[k][p]) continue;
          double rho = 0.0;
          ASSERT_EQ(setNormRadOfPixel(a, f[k], nu[k], DEMPixel{firstLat - i * step, firstLon + j * lonStep}, c, k, &rho),
                    0);
          if (rho <= c) want += std::exp(-rho * rho * std::numbers::ln2);
        }
        const double got = r.layer.weights[p];
        ASSERT_LE(std::fabs(got - want), 1e-12 * std::fmax(want, 1e-300)) << "pixel " << i << ", " << j;
        if (want > 0) worst = std::fmax(worst, std::fabs(got - want) / want);
        weighted += want > 0;
        ++compared;
      }
  }
  EXPECT_GT(compared, 200000);
  EXPECT_GT(weighted, 50000);
  RecordProperty("largest_relative_difference", std::to_string(worst));
}
