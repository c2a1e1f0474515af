// VIS reflectances and their errors, the variability indices, and the sun-glint model with
// its error function (against Python's math.erf) and Fresnel term.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <sstream>

#include "test_python.h"
#include "vis_scene.h"

// erfmod on [-6, 6] within 1e-7 of math.erf; odd; 0 at 0 within the fit's error.
TEST(VisGlint, ErfAgainstPython) {
  bool ok = false;
  const std::string out = run_python(
      "import math, struct\n"
      "for i in range(-1200, 1201):\n"
      "    x = struct.unpack('f', struct.pack('f', i / 200.0))[0]\n"
      "    print(repr(x), repr(math.erf(x)))\n",
      &ok);
  ASSERT_TRUE(ok) << out;
  const auto rows = parse_rows(out);
  ASSERT_EQ(rows.size(), 2401u);
  double worst = 0;
  for (const auto& r : rows) {
    const float x = static_cast<float>(r[0]);
    const double e = std::fabs(static_cast<double>(erfmod(x)) - r[1]);
    worst = std::max(worst, e);
    EXPECT_LE(e, 1e-7) << "x = " << x;
    if (x != 0.0f) {
      EXPECT_EQ(erfmod(-x), -erfmod(x)) << "x = " << x;
    }
  }
  EXPECT_LE(std::fabs(erfmod(0.0f)), 1e-7);
  RecordProperty("worst", std::to_string(worst));
}

// Fresnel reflectance of water (n = 1.334) at 0 and 80 degrees of incidence.
TEST(VisGlint, FresnelTerm) {
  EXPECT_NEAR(sunglint_fresnel(1.0f), 0.0204782f, 1e-7);
  EXPECT_NEAR(sunglint_fresnel(std::cos(80.0f * 0.017453292f)), 0.3482473f, 2e-7);
  // Grazing incidence reflects everything.
  EXPECT_NEAR(sunglint_fresnel(0.0f), 1.0f, 1e-6);
}

// The glint factor: largest in the specular direction (relative azimuth 180, equal zenith
// angles), symmetric in the azimuth, falling off away from it; a calm sea (wind 0, sigma
// 1e-7) gives nothing away from the specular point and no exception.
TEST(VisGlint, GlintFactor) {
  auto g = [](float vza, float sza, float phi, float wind) {
    float f = -1;
    sunglint(vza, sza, phi, wind, f);
    return f;
  };
  const float spec = g(30, 30, 180, 5);
  EXPECT_GE(spec, 0.5f);
  EXPECT_LT(g(30, 30, 90, 5), 0.5f * spec);
  EXPECT_LT(g(30, 30, 0, 5), 0.01f * spec);
  EXPECT_LT(g(30, 10, 180, 5), spec);
  EXPECT_FLOAT_EQ(g(30, 30, 150, 5), g(30, 30, -150, 5));
  EXPECT_GT(g(30, 30, 180, 2), g(30, 30, 180, 10)) << "a calmer sea concentrates the glint";
  std::feclearexcept(FE_ALL_EXCEPT);
  const float calm = g(30, 40, 90, 0);
  EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID) == 0);
  EXPECT_EQ(calm, 0.0f);
  EXPECT_TRUE(std::isfinite(g(0, 0, 0, 0)));
}

// ---------------------------------------------------------------------------------------

namespace {
// Coefficients with which the reflectance in percent equals the radiance at an overhead
// sun and a distance of 1 AU: c = 1, E = 100 pi.
constexpr float PI_F = 3.14159265f;
const float C1[4] = {1, 1, 1, 1}, E1[4] = {100 * PI_F, 100 * PI_F, 100 * PI_F, 100 * PI_F};
const float DC[4] = {0.01f, 0.02f, 0.03f, 0.04f}, DE[4] = {0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

TEST(VisReflectance, PercentMarkersAndSun) {
  static float rad[VIS_SPOTS][VIS_PIXELS][VIS_CHANNELS];
  static float err[VIS_DETECTORS][VIS_CHANNELS];
  static int32_t ref[VIS_SPOTS][VIS_PIXELS][VIS_CHANNELS], referr[VIS_DETECTORS][VIS_CHANNELS];
  int32_t qa[VIS_SPOTS];
  float sza[VIS_SPOTS];
  for (auto& s : rad)
    for (auto& p : s)
      for (float& v : p) v = 40.0f;
  for (auto& d : err)
    for (float& v : d) v = 0.4f;
  for (float& z : sza) z = 0.0f;
  struct pixel_case {
    int spot, pixel;
    float radiance;
    int32_t reflectance, qa;
  } cases[] = {
      {0, 0, 130.0f, 127, 1}, {1, 5, -3.0f, 126, 2}, {2, 7, 120.0f, 120, 1},
      {3, 0, 127.4f, 127, 1}, {4, 1, 99.6f, 100, 0}, {5, 2, -9999.0f, 126, 2},
  };
  for (const auto& c : cases) rad[c.spot][c.pixel][0] = c.radiance;
  sza[6] = 60.0f;    // half the irradiance: twice the reflectance
  sza[7] = 90.0f;    // no sun: 0
  sza[8] = -5.0f;    // no sun either
  vis_reflectivity(rad, err, sza, C1, DC, E1, DE, 1.0f, ref, referr, qa);
  for (const auto& c : cases) {
    EXPECT_EQ(ref[c.spot][c.pixel][0], c.reflectance) << c.radiance;
    EXPECT_EQ(qa[c.spot], c.qa) << c.radiance;
  }
  EXPECT_EQ(ref[0][1][0], 40);
  EXPECT_EQ(ref[6][3][2], 80);
  EXPECT_EQ(ref[7][3][2], 0);
  EXPECT_EQ(ref[8][3][2], 0);
  EXPECT_EQ(qa[6], 0);
  // The distance enters squared.
  vis_reflectivity(rad, err, sza, C1, DC, E1, DE, 1.1f, ref, referr, qa);
  EXPECT_EQ(ref[0][1][0], 48);
}

// Errors per detector and channel from the means over the 648 pixels (fill radiances left
// out), and the marker 127 when the mean radiance is 0 (no division by zero).
TEST(VisReflectance, ErrorEstimate) {
  static float rad[VIS_SPOTS][VIS_PIXELS][VIS_CHANNELS];
  static float err[VIS_DETECTORS][VIS_CHANNELS];
  static int32_t ref[VIS_SPOTS][VIS_PIXELS][VIS_CHANNELS], referr[VIS_DETECTORS][VIS_CHANNELS];
  int32_t qa[VIS_SPOTS];
  float sza[VIS_SPOTS];
  for (int s = 0; s < VIS_SPOTS; ++s) {
    sza[s] = 0.0f;
    for (int p = 0; p < VIS_PIXELS; ++p) {
      rad[s][p][0] = 50.0f;
      rad[s][p][1] = p < 36 ? 20.0f : 30.0f;          // mean 25
      rad[s][p][2] = s == 0 && p < 8 ? -9999.0f : 60.0f;   // fill left out: mean 60
      rad[s][p][3] = 0.0f;                            // mean 0
    }
  }
  for (int d = 0; d < VIS_DETECTORS; ++d)
    for (int k = 0; k < VIS_CHANNELS; ++k) err[d][k] = 0.5f * (d + 1);
  const float dE[4] = {0.1f * 100 * PI_F, 0.0f, 0.0f, 0.0f};   // 10 % of the irradiance on channel 1
  std::feclearexcept(FE_ALL_EXCEPT);
  vis_reflectivity(rad, err, sza, C1, DC, E1, dE, 1.0f, ref, referr, qa);
  EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID) == 0);
  for (int d = 0; d < VIS_DETECTORS; ++d) {
    const double nen = 0.5 * (d + 1);
    const double q3 = 0.01 / (1.0 - 0.01);   // dF^2 / (F^2 - dF^2) with dF = F / 10
    const double e0 = 50.0 * std::sqrt(std::pow(nen / 50.0, 2) + std::pow(0.01, 2) + q3 * q3);
    const double e1 = 25.0 * std::sqrt(std::pow(nen / 25.0, 2) + std::pow(0.02, 2));
    const double e2 = 60.0 * std::sqrt(std::pow(nen / 60.0, 2) + std::pow(0.03, 2));
    EXPECT_EQ(referr[d][0], std::lround(e0)) << d;
    EXPECT_EQ(referr[d][1], std::lround(e1)) << d;
    EXPECT_EQ(referr[d][2], std::lround(e2)) << d;
    EXPECT_EQ(referr[d][3], 127) << d;
  }
  for (int s = 0; s < VIS_SPOTS; ++s) EXPECT_GE(qa[s], 1) << s;
  // An irradiance error as large as the irradiance: the error is the mean reflectance.
  const float dE_big[4] = {100 * PI_F, 100 * PI_F, 100 * PI_F, 100 * PI_F};
  vis_reflectivity(rad, err, sza, C1, DC, E1, dE_big, 1.0f, ref, referr, qa);
  EXPECT_EQ(referr[0][0], 50);
  EXPECT_EQ(referr[0][1], 25);
}

// ---------------------------------------------------------------------------------------

namespace {
struct variability {
  int32_t ref[VIS_SPOTS][VIS_PIXELS][VIS_CHANNELS] = {};
  int32_t cloud[VIS_SPOTS][VIS_PIXELS] = {};
  int32_t all[VIS_SPOTS], clr[VIS_SPOTS], qa[VIS_SPOTS];
  void run() { vis_variability(ref, cloud, all, clr, qa); }
};
// Sample deviation of the vegetation index of pixels [0, n) of a spot.
double deviation(const variability& v, int s, int n, bool clear_only) {
  double sum = 0, sq = 0;
  int m = 0;
  for (int p = 0; p < n; ++p) {
    if (clear_only && v.cloud[s][p] != 0) continue;
    const double r2 = v.ref[s][p][1], r3 = v.ref[s][p][2], x = (r3 - r2) / (r3 + r2);
    sum += x, sq += x * x, ++m;
  }
  return std::sqrt((sq - sum * sum / m) / (m - 1));
}
}  // namespace

TEST(VisVariability, IndicesAndTheirLimits) {
  static variability v;
  for (int s = 0; s < VIS_SPOTS; ++s)
    for (int p = 0; p < VIS_PIXELS; ++p) {
      v.ref[s][p][1] = 10 + p % 7;
      v.ref[s][p][2] = 30 + (p * 5) % 11;
      v.cloud[s][p] = p % 2;   // half clear
    }
  // Spot 1: exactly 11 valid pixels (the others out of 0..100): an all-pixel index, no clear one.
  for (int p = 11; p < VIS_PIXELS; ++p) v.ref[1][p][2] = 101;
  // Spot 2: 10 valid pixels.
  for (int p = 10; p < VIS_PIXELS; ++p) v.ref[2][p][1] = -1;
  // Spot 3: every pixel valid, 10 of them clear.
  for (int p = 0; p < VIS_PIXELS; ++p) v.cloud[3][p] = p < 10 ? 0 : 1;
  // Spot 4: channels 2 and 3 summing to 0 on one pixel.
  v.ref[4][9][1] = v.ref[4][9][2] = 0;
  // Spot 5: a uniform scene.
  for (int p = 0; p < VIS_PIXELS; ++p) v.ref[5][p][1] = 20, v.ref[5][p][2] = 40;
  v.run();
  EXPECT_EQ(v.all[0], std::lround(100 * deviation(v, 0, 72, false)));
  EXPECT_EQ(v.clr[0], std::lround(100 * deviation(v, 0, 72, true)));
  EXPECT_EQ(v.qa[0], 0);
  EXPECT_EQ(v.all[1], std::lround(100 * deviation(v, 1, 11, false)));
  EXPECT_EQ(v.clr[1], 255);
  EXPECT_EQ(v.qa[1], 3);
  EXPECT_EQ(v.all[2], 255);
  EXPECT_EQ(v.clr[2], 255);
  EXPECT_EQ(v.qa[2], 3);
  EXPECT_EQ(v.all[3], std::lround(100 * deviation(v, 3, 72, false)));
  EXPECT_EQ(v.clr[3], 255);
  EXPECT_EQ(v.qa[3], 1);
  EXPECT_NE(v.all[4], 255);
  EXPECT_EQ(v.qa[4], 3) << "a pixel left out raises both flags";
  EXPECT_EQ(v.all[5], 0);
  EXPECT_EQ(v.clr[5], 0);
  EXPECT_GT(v.all[0], 0);
}
