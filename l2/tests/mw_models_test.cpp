// The surface and moisture models of the microwave-only retrieval: saturation columns
// against a standard saturation formula, the smooth bound and the moisture columns, the
// sea-water emissivity, and the surface classes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "mw_models.h"

namespace {

// ---------------------------------------------------------------------------------------
// Saturation columns.

// Saturation vapour pressure over water (hPa), Bolton's formula.
double bolton(double t) { return 6.112 * std::exp(17.67 * (t - 273.15) / (t - 29.65)); }

TEST(SaturationColumns, MatchAStandardSaturationFormula) {
  // A thin isothermal layer: the column of a saturated layer is 0.622 e_s ln(p2/p1) / g.
  for (double t = 250.0; t <= 310.0; t += 5.0) {
    for (double p1 : {300.0, 600.0, 950.0}) {
      const double p2 = p1 + 5.0;
      const float p[2] = {static_cast<float>(p1), static_cast<float>(p2)};
      const float tt[2] = {static_cast<float>(t), static_cast<float>(t)};
      float w = -1.0f;
      const int32_t n = 2;
      satprf(n, p, tt, &w);
      const double want = 0.622 * bolton(t) * 100.0 * std::log(p2 / p1) / 9.80665 * 0.1;   // g/cm2
      EXPECT_NEAR(w, want, 0.01 * want) << "T " << t << " K, p " << p1 << " hPa";
    }
  }
  // Several levels: one column per layer between them; the temperature floor of 100 K and
  // the pressure floor of 0.005 hPa keep the columns finite.
  const float p[4] = {0.0f, 0.004f, 100.0f, 200.0f};
  const float t[4] = {50.0f, 150.0f, 220.0f, 230.0f};
  float w[3] = {-1, -1, -1};
  const int32_t n = 4;
  satprf(n, p, t, w);
  for (float v : w) {
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_GE(v, 0.0f);
  }
  EXPECT_GT(w[2], w[1]);
}

// ---------------------------------------------------------------------------------------
// Moisture model.

TEST(MoistureModel, RampIsASmoothLowerBound) {
  for (float q : {0.02f, 6.0f, 10.0f}) {
    for (float x = -5.0f * q; x <= 3.0f * q; x += 0.05f * q) {
      float y, dy;
      ramp(x, q, y, dy);
      EXPECT_GT(y, 0.0f);
      EXPECT_GE(y, x);
      float y1, y2, d1, d2;
      const float h = 1e-3f * q;
      ramp(x + h, q, y1, d1);
      ramp(x - h, q, y2, d2);
      if (std::fabs(x - q) > 2 * h) {
        EXPECT_NEAR(dy, (y1 - y2) / (2 * h), 2e-3) << x;
      }
    }
    // Continuous with its derivative at q.
    float ya, da, yb, db;
    ramp(q, q, ya, da);
    ramp(q * (1 - 1e-6f), q, yb, db);
    EXPECT_NEAR(ya, q, 1e-6f * q);
    EXPECT_NEAR(yb, q, 1e-5f * q);
    EXPECT_NEAR(db, 1.0f, 1e-5f);
  }
}

// A 101-level grid with water layers 1..3 between levels 44..47.
struct moisture_grid {
  float p[101], t[101];
  moisture_grid() {
    for (int i = 0; i < 101; ++i) {
      p[i] = 100.0f + 10.0f * i;
      t[i] = 280.0f;
    }
  }
};

TEST(MoistureModel, VapourAndLiquidColumns) {
  moisture_grid g;
  g.t[45] = 232.9f;   // level 46, the lower level of water layer 2: too cold for liquid
  const float rh[3] = {50.0f, 120.0f, 106.0f};
  const float wvsat[3] = {0.5f, 0.4f, 0.3f};
  const float x60 = 100.0f, tct = 253.0f;
  float wv[3], dwv[3], wl[3], dwl[3], cl3 = 0.0f;
  const int32_t n = 3;
  h2oap(n, tct, rh, wvsat, g.t, g.p, x60, wv, dwv, wl, dwl, cl3);
  EXPECT_EQ(cl3, 10.0f);
  const float dm = 10.0f * 1.0e-5f / 0.980665f;   // 10 hPa layers
  // Layer 1 (50 percent): vapour follows the humidity, almost no liquid.
  float f, df;
  ramp(rh[0] - x60, 6.0f, f, df);
  EXPECT_NEAR(wv[0], (50.0f - f) * 0.5f / 100.0f, 1e-6f);
  EXPECT_NEAR(wl[0], dm * f, 1e-12f);
  EXPECT_LT(wl[0], 1e-3f * dm);
  // Layer 2 is colder than 233 K: no liquid whatever the humidity.
  EXPECT_EQ(wl[1], 0.0f);
  EXPECT_EQ(dwl[1], 0.0f);
  EXPECT_NEAR(wv[1], (120.0f - 20.0f) * 0.4f / 100.0f, 1e-6f);
  // Layer 3 at x60 + 6: the liquid is 6 layer masses, the same in both branches of ramp.
  EXPECT_NEAR(wl[2], 6.0f * dm, 1e-6f * dm);
  EXPECT_NEAR(wv[2], (106.0f - 6.0f) * 0.3f / 100.0f, 1e-6f);
  // Derivatives against differences.
  for (int k = 0; k < 3; ++k) {
    float rp[3] = {rh[0], rh[1], rh[2]}, rm[3] = {rh[0], rh[1], rh[2]};
    rp[k] += 0.01f;
    rm[k] -= 0.01f;
    float a[3], b[3], c[3], d[3], e[3], h[3], i[3], j[3];
    h2oap(n, tct, rp, wvsat, g.t, g.p, x60, a, b, c, d, cl3);
    h2oap(n, tct, rm, wvsat, g.t, g.p, x60, e, h, i, j, cl3);
    EXPECT_NEAR(dwv[k], (a[k] - e[k]) / 0.02f, 2e-3f * std::fabs(dwv[k]) + 1e-5f) << k;
    EXPECT_NEAR(dwl[k], (c[k] - i[k]) / 0.02f, 2e-3f * std::fabs(dwl[k]) + 1e-9f) << k;
  }
  // tct above 233 K raises the limit.
  g.t[46] = 250.0f;   // level 47, layer 3
  const float warm_tct = 255.0f;
  h2oap(n, warm_tct, rh, wvsat, g.t, g.p, x60, wv, dwv, wl, dwl, cl3);
  EXPECT_EQ(wl[2], 0.0f);
}

// ---------------------------------------------------------------------------------------
// Sea water.

TEST(SeaWater, PermittivityAndEmissivity) {
  // The loss is a negative imaginary part; the low-frequency limit is the static value.
  std::complex<float> e;
  dielec(e, 1e-3f, 293.15f);
  EXPECT_NEAR(e.real(), 5.144f + (68.396f - 0.40643f * 20 + 0.022832f * 400 - 0.00053061f * 8000) +
                            (4.7629f + 0.1541f * 20 - 0.033717f * 400 + 0.00084428f * 8000),
              0.01f);
  for (float f : {23.8f, 50.3f, 89.0f, 183.31f}) {
    dielec(e, f, 285.0f);
    EXPECT_LT(e.imag(), 0.0f) << f;
    EXPECT_GT(e.real(), 1.0f) << f;
  }
  // Emissivity of a calm sea: between 0.3 and 0.75, rising with frequency at nadir; at a
  // slant view the vertical polarisation is more and the horizontal less emissive.
  float last = 0.0f;
  for (float f : {23.8f, 31.4f, 50.3f, 89.0f, 150.0f}) {
    const float en = sea_emissivity(f, 285.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_GT(en, 0.3f);
    EXPECT_LT(en, 0.75f);
    EXPECT_GT(en, last);
    last = en;
    const float c = std::cos(0.8f), s2 = 1.0f - c * c;
    const float ev = sea_emissivity(f, 285.0f, c, s2, 0.0f), eh = sea_emissivity(f, 285.0f, c, s2, 1.0f);
    EXPECT_GT(ev, en);
    EXPECT_LT(eh, en);
  }
}

// ---------------------------------------------------------------------------------------
// Surface classes.

struct surface_result {
  float base[7], cov[25], f1[7], f2[7], frozen;
  int32_t cls, lamb;
};

// Brightness temperatures of AMSU-A channels 1, 2, 3 and 15 (the others unused), each valid.
surface_result classify(float lat, float ta, float tb1, float tb2, float tb3, float tb15, float land,
                        std::vector<int> invalid = {}, float lfe = 0.0f) {
  float tb[20] = {}, valid[20] = {};
  tb[0] = tb1;
  tb[1] = tb2;
  tb[2] = tb3;
  tb[14] = tb15;
  for (int c : {0, 1, 2, 14}) valid[c] = 1.0f;
  for (int c : invalid) valid[c - 1] = 0.0f;
  surface_result r;
  const float secant = 1.1f, s2 = 0.1f;
  surface(lat, ta, tb, valid, secant, land, lfe, s2, r.base, r.cls, r.frozen, r.cov, r.f1, r.f2, r.lamb);
  return r;
}

TEST(SurfaceModel, Classes) {
  struct {
    const char* what;
    float lat, ta, tb1, tb2, tb3, tb15, land;
    std::vector<int> invalid;
    int32_t cls, lamb;
  } const cases[] = {
      {"warm land", 30, 290, 280, 279, 275, 278, 1.0f, {}, MW_LAND, 1},
      {"snow, higher-frequency scattering", 60, 260, 240, 236, 230, 215, 1.0f, {}, MW_SNOW_HIGH, 1},
      {"snow, lower-frequency scattering", 60, 260, 250, 236, 230, 215, 1.0f, {}, MW_SNOW_LOW, 1},
      {"glacier", 75, 250, 200, 199, 198, 198, 1.0f, {}, MW_GLACIER, 1},
      {"frozen land above 262 K at 23.8 GHz is land", 60, 270, 265, 250, 240, 220, 1.0f, {}, MW_LAND, 1},
      {"a cold 89-GHz scene takes the larger index", 60, 260, 240, 236, 230, 238.5f, 1.0f, {}, MW_SNOW_HIGH, 1},
      {"land with channel 1 invalid", 60, 260, 200, 236, 230, 215, 1.0f, {1}, MW_LAND, 1},
      {"land fraction 0.5 is water", 20, 290, 180, 190, 220, 240, 0.5f, {}, MW_COAST, 0},
      {"land fraction 0.01 is ocean", 20, 290, 180, 190, 220, 240, 0.01f, {}, MW_OCEAN, 0},
      {"land fraction just above 0.01 is coastline", 20, 290, 180, 190, 220, 240, 0.0101f, {}, MW_COAST, 0},
      {"no sea ice below 42 degrees", 41.9f, 260, 250, 245, 240, 235, 0.0f, {}, MW_OCEAN, 0},
      {"first-year sea ice", -70, 255, 248, 246, 240, 235, 0.0f, {}, MW_SEAICE_FIRST_YEAR, 1},
      {"multi-year sea ice", 80, 250, 230, 220, 215, 200, 0.0f, {}, MW_SEAICE_MULTI_YEAR, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const surface_result r = classify(c.lat, c.ta, c.tb1, c.tb2, c.tb3, c.tb15, c.land, c.invalid);
    EXPECT_EQ(r.cls, c.cls);
    EXPECT_EQ(r.lamb, c.lamb);
    for (float b : r.base) {
      EXPECT_GT(b, 100.0f);
      EXPECT_LE(b, c.ta > 271.3f ? c.ta : 271.3f);
    }
    // The covariance is symmetric with a non-negative diagonal.
    for (int i = 0; i < 5; ++i) {
      EXPECT_GE(r.cov[i * 6], 0.0f);
      for (int j = 0; j < 5; ++j) EXPECT_EQ(r.cov[i + 5 * j], r.cov[j + 5 * i]);
    }
    if (c.cls == MW_OCEAN || c.cls == MW_LAND || c.cls == MW_COAST) {
      EXPECT_EQ(r.frozen, 0.0f);
    }
  }
}

TEST(SurfaceModel, IceFractionAgainstTheLandFraction) {
  // With channels 1 and 2 fixed (first-year ice: they differ by less than 3 K), channel 3
  // sets the estimated ice emissivity E and so the ice fraction Q = (E - es(23.8)) /
  // (e(23.8) - es(23.8)); Q at least 0.05 above the land fraction keeps sea ice, less is
  // open water.
  const float secant = 1.1f, cos_theta = 1.0f / secant, s2t = 1.0f - cos_theta * cos_theta;
  const float es1 = sea_emissivity(23.8f, 271.3f, cos_theta, s2t, 0.1f);
  const float tb1 = 120.0f, tb2 = 117.1f;
  for (const auto& c : {std::pair{0.02f, 0.0f}, std::pair{0.1f, 0.0f}, std::pair{0.3f, 0.2f}, std::pair{0.2f, 0.16f}}) {
    const float q = c.first, land = c.second;
    const float e = es1 + q * (0.949f - es1);
    const float tb3 = (1.734f - 0.6236f / secant + (0.0025f / secant + 0.007f) * tb2 - 0.00106f * tb1 - e) / 0.00909f;
    ASSERT_GT(0.02f * tb1 + 2.85f - 0.028f * tb3, 0.0f);   // the ice test applies
    const surface_result r = classify(70, 268, tb1, tb2, tb3, 230, land);
    SCOPED_TRACE(testing::Message() << "Q " << q << ", land " << land);
    if (q - land >= 0.05f + 1e-4f) {
      EXPECT_EQ(r.cls, MW_SEAICE_FIRST_YEAR);
      EXPECT_NEAR(r.frozen, q - land, 1e-4f);
      EXPECT_EQ(r.lamb, 0);
    } else {
      EXPECT_EQ(r.cls, land > 0.01f ? MW_COAST : MW_OCEAN);
      EXPECT_EQ(r.frozen, 0.0f);
    }
  }
}

TEST(SurfaceModel, BrightnessCovarianceAndShapes) {
  // Land: 0.95 Ta at every hinge, the land variances.
  surface_result r = classify(30, 290, 280, 279, 275, 278, 1.0f);
  for (float b : r.base) EXPECT_FLOAT_EQ(b, 0.95f * 290.0f);
  const float land_diag[5] = {225, 400, 0, 64, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.cov[i * 6], land_diag[i]);
  // func1 = f^1.2 / (f^1.2 + 90^1.2): a half at 90 GHz.
  EXPECT_NEAR(r.f1[4] , std::pow(89.0f, 1.2f) / (std::pow(89.0f, 1.2f) + std::pow(90.0f, 1.2f)), 1e-6f);
  for (int k = 1; k < 7; ++k) EXPECT_GT(r.f1[k], r.f1[k - 1]);

  // Ocean: the correlations and the land-fraction error in the variances.
  r = classify(20, 290, 180, 190, 220, 240, 0.0f, {}, 0.1f);
  const float a = 25.0f + std::pow(0.55f * 0.1f * 290.0f, 2.0f), b = 100.0f + std::pow(0.25f * 0.1f * 290.0f, 2.0f);
  EXPECT_FLOAT_EQ(r.cov[0], a);
  EXPECT_FLOAT_EQ(r.cov[6], b);
  EXPECT_FLOAT_EQ(r.cov[18], 64.0f);
  EXPECT_FLOAT_EQ(r.cov[24], 0.12f * 0.12f);
  EXPECT_FLOAT_EQ(r.cov[1], 0.2f * 5.0f * 10.0f);
  EXPECT_FLOAT_EQ(r.cov[4], 0.2f * 5.0f * 0.12f);
  EXPECT_FLOAT_EQ(r.cov[9], 0.2f * 10.0f * 0.12f);
  EXPECT_EQ(r.cov[2], 0.0f);
  // Open water below freezing is taken at 271.3 K, and its brightness is the emissivity
  // times that temperature.
  const float cos_theta = 1.0f / 1.1f, s2t = 1.0f - cos_theta * cos_theta;
  r = classify(20, 265, 180, 190, 220, 240, 0.0f);
  for (int k = 0; k < 7; ++k)
    EXPECT_NEAR(r.base[k], sea_emissivity(mw_hinge_freq[k], 271.3f, cos_theta, s2t, 0.1f) * 271.3f, 1e-3f);
  // Coastline: the land share at 0.95 Ta, and no correlations.
  r = classify(20, 290, 180, 190, 220, 240, 0.3f);
  EXPECT_NEAR(r.base[0], 0.7f * sea_emissivity(23.8f, 290.0f, cos_theta, s2t, 0.1f) * 290.0f + 0.3f * 0.95f * 290.0f,
              1e-3f);
  EXPECT_EQ(r.cov[1], 0.0f);

  // Sea ice: the ice fraction from the estimated emissivity, the frozen fraction above the
  // land fraction, Lambertian above a half; its variances.
  r = classify(-70, 255, 248, 246, 240, 235, 0.0f);
  EXPECT_GT(r.frozen, 0.5f);
  EXPECT_LE(r.frozen, 1.0f);
  const float ice_diag[5] = {100, 100, 100, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.cov[i * 6], ice_diag[i]);

  // Frozen land: the fraction from channels 3 and 15, between the land emissivity and the
  // class spectrum.
  r = classify(60, 260, 240, 236, 230, 215, 1.0f);
  const float e_snow1[7] = {0.920f, 0.888f, 0.794f, 0.782f, 0.687f, 0.651f, 0.646f};
  const float fr = 0.5f * (230.0f + 215.0f) / 260.0f;
  const float j = std::min(1.0f, std::max(0.0f, (0.95f - fr) / (0.95f - 0.5f * (e_snow1[2] + e_snow1[4]))));
  EXPECT_NEAR(r.frozen, j, 1e-6f);
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(r.base[k], (j * e_snow1[k] + (1 - j) * 0.95f) * 260.0f, 1e-3f);
}

}  // namespace
