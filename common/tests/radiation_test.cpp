// The radiation constants against their sources, and the Planck radiance, its inverse and
// its derivative against values computed outside this code (planck_reference.h) and against
// the Stefan-Boltzmann law.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "planck_reference.h"
#include "radiation.h"

namespace {

using planck_reference::row;

TEST(Radiation, ConstantSetsHoldTheirSources) {
  // CODATA 2002, published: c1L = 1.19104282e-16 W m2 sr-1, c2 = 1.4387752e-2 m K; the
  // set keeps eight figures of each (half a unit of the eighth figure of c1 is 4.2e-8 of it).
  EXPECT_NEAR(RAD_CONST_2002.c1 / (1.19104282e-16 * 1e11), 1.0, 4.2e-8);
  EXPECT_DOUBLE_EQ(RAD_CONST_2002.c2, 1.4387752e-2 * 100.0);
  // 1969, as rounded for the calibration: h, c and k give both constants to the last digit.
  const double h = 6.6262e-34, c = 2.99793e8, k = 1.38062e-23;
  EXPECT_NEAR(RAD_CONST_1969.c1 / (2.0 * h * c * c * 1e11), 1.0, 1e-15);
  EXPECT_NEAR(RAD_CONST_1969.c2 / (h * c / k * 100.0), 1.0, 1e-15);
  EXPECT_NEAR(GHZ_PER_WAVENUMBER_1969, c * 100.0 / 1e9, 1e-12);
  // 2018: published c1L = 1.191042972e-16 W m2 sr-1 and c2 = 1.438776877e-2 m K (ten figures).
  EXPECT_NEAR(RAD_CONST_2018.c1 / (1.191042972e-16 * 1e11), 1.0, 5e-10);
  EXPECT_NEAR(RAD_CONST_2018.c2 / (1.438776877e-2 * 100.0), 1.0, 5e-10);
  // The speed of light, 29.9792458 GHz cm, in single precision.
  EXPECT_EQ(GHZ_PER_WAVENUMBER, 29.9792458f);
}

// Radiance, brightness temperature and derivative of one set in double precision against the
// reference table, in both forms of exp(x) - 1.
void expect_set(const planck_constants<double>& k, const row (&rows)[7], const char* name) {
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(name) + " " + std::to_string(r.nu) + " cm-1, " + std::to_string(r.t) + " K");
    EXPECT_NEAR(planck_radiance(k, r.nu, r.t) / r.radiance, 1.0, 1e-13);
    EXPECT_NEAR(planck_radiance<exp_minus_one::expm1>(k, r.nu, r.t) / r.radiance, 1.0, 1e-13);
    EXPECT_NEAR(planck_brightness_temp(k, r.nu, r.radiance) / r.t, 1.0, 1e-13);
    EXPECT_NEAR(planck_derivative(k, r.nu, r.t) / r.derivative, 1.0, 1e-13);
  }
}

TEST(Radiation, RadianceInverseAndDerivativeOfEachSetMatchTheReference) {
  expect_set(RAD_CONST_2002, planck_reference::SET_2002, "2002");
  expect_set(RAD_CONST_1969, planck_reference::SET_1969, "1969");
  expect_set(RAD_CONST_2018, planck_reference::SET_2018, "2018");
}

TEST(Radiation, SinglePrecisionSetMatchesTheReferenceToItsPrecision) {
  for (const row& r : planck_reference::SET_2002) {
    SCOPED_TRACE(std::to_string(r.nu) + " cm-1, " + std::to_string(r.t) + " K");
    const float nu = static_cast<float>(r.nu), t = static_cast<float>(r.t);
    // The exponential amplifies the rounding of c2 nu / T (up to 12 here) into the result.
    EXPECT_NEAR(planck_radiance(RAD_CONST_2002_F, nu, t) / r.radiance, 1.0, 2e-6);
    EXPECT_NEAR(planck_brightness_temp(RAD_CONST_2002_F, nu, static_cast<float>(r.radiance)) / r.t, 1.0, 1e-6);
    EXPECT_NEAR(planck_derivative(RAD_CONST_2002_F, nu, t) / r.derivative, 1.0, 3e-6);
  }
}

TEST(Radiation, ChannelFormIsTheSameArithmetic) {
  for (const float nu : {0.7938f, 650.0f, 1231.5f, 2665.0f}) {
    const planck_channel<float> ch = planck_channel_of(RAD_CONST_2002_F, nu);
    for (const float t : {2.73f, 180.0f, 250.0f, 330.0f}) {
      EXPECT_EQ(planck_radiance(ch, t), planck_radiance(RAD_CONST_2002_F, nu, t)) << nu << " " << t;
      const float b = planck_radiance(ch, t);
      EXPECT_EQ(planck_brightness_temp(ch, b), planck_brightness_temp(RAD_CONST_2002_F, nu, b)) << nu << " " << t;
    }
  }
}

// The radiance integrated over all wavenumbers is sigma T^4 / pi (sigma = 5.670374419e-8
// W m-2 K-4, CODATA 2018); Simpson's rule over 0 to 60 T / c2 cm-1, beyond which nothing
// is left that counts.
TEST(Radiation, IntegratedRadianceFollowsTheStefanBoltzmannLaw) {
  constexpr double sigma = 5.670374419e-8;
  for (const double t : {200.0, 300.0, 5783.0}) {
    const double top = 60.0 * t / RAD_CONST_2018.c2;
    const int n = 20000;
    const double h = top / n;
    double sum = 0.0;
    for (int i = 1; i < n; ++i) sum += (i % 2 ? 4.0 : 2.0) * planck_radiance<exp_minus_one::expm1>(RAD_CONST_2018, i * h, t);
    sum += planck_radiance<exp_minus_one::expm1>(RAD_CONST_2018, top, t);   // the integrand is 0 at 0
    const double integral_w = sum * h / 3.0 * 1e-3;                       // W/(m2 sr)
    EXPECT_NEAR(integral_w * M_PI / (sigma * t * t * t * t), 1.0, 1e-9) << t;
  }
}

}  // namespace
