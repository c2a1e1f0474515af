// Planck functions against reference values computed outside this code, their inverse and
// derivative; the sea-surface emissivity model and the hinge-point and microwave-band
// emissivity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "l2_emissivity.h"
#include "l2_planck.h"
#include "l2coef_support.h"
#include "planck_reference.h"
#include "level2_records.h"
#include "science.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

// The CODATA 2002 set of level 2 in double precision, for wavenumbers between the
// reference rows.
double planck_double(double nu, double t) { return planck_radiance(RAD_CONST_2002, nu, t); }

// Each double-precision reference row is narrowed to float before the calls, so the relative
// tolerances of a few 1e-6 leave room for single-precision rounding in both the arguments and the
// results.
TEST(Planck, RadianceBrightnessTemperatureAndDerivative) {
  test_pcf pcf;
  pcf.install();
  for (const planck_reference::row& r : planck_reference::SET_2002) {
    if (r.nu < 500.0) continue;   // a frequency in GHz to dbdt
    SCOPED_TRACE(std::to_string(r.nu) + " cm-1, " + std::to_string(r.t) + " K");
    const float nu = static_cast<float>(r.nu), t = static_cast<float>(r.t);
    const float b = planck(nu, t);
    EXPECT_NEAR(b / r.radiance, 1.0, 2e-6);
    // The radiance just computed goes back in, not the reference one, so this is a round trip
    // through planck and brtemp. The tolerance here is absolute, in kelvin.
    EXPECT_NEAR(brtemp(nu, b), t, 2e-3);
    EXPECT_NEAR(dbdt(nu, t) / r.derivative, 1.0, 3e-6);
  }
  // Below 500 the frequency is in GHz: the reference's 0.7938 cm-1 is 23.7975 GHz, 499.9 GHz
  // is 16.675 cm-1; 500 is a wavenumber.
  const planck_reference::row& mw = planck_reference::SET_2002[6];
  // Only the argument is scaled to GHz. The reference derivative is used as it stands, so dbdt
  // must convert the frequency and still return the derivative that belongs to the wavenumber.
  EXPECT_NEAR(dbdt(static_cast<float>(mw.nu * 29.9792458), static_cast<float>(mw.t)) / mw.derivative, 1.0, 3e-6);
  for (const float f : {89.0f, 183.31f, 499.9f}) {
    const double nu = f / 29.9792458;
    // A central difference over 0.02 K, taken in double because the two radiances agree in their
    // leading digits and a float difference would lose most of the rest. 89 GHz becomes about
    // 2.969 cm-1.
    const double central = (planck_double(nu, 250.01) - planck_double(nu, 249.99)) / 0.02;
    EXPECT_NEAR(dbdt(f, 250.0f) / central, 1.0, 1e-4) << f;
  }
  // Exactly 500 pins the side on which the boundary falls: read as GHz it would mean about 16.68
  // cm-1 and the ratio would be far from 1.
  const double at500 = (planck_double(500.0, 250.01) - planck_double(500.0, 249.99)) / 0.02;
  EXPECT_NEAR(dbdt(500.0f, 250.0f) / at500, 1.0, 1e-4);
  expect_clean_log(pcf);
}

TEST(Planck, BadInputs) {
  test_pcf pcf;
  pcf.install();
  // The third case differs from the fill by 0.005, which is 5e-7 of its size: the tolerance is
  // relative, and an absolute 1e-6 would send this value to the negative-temperature branch. A
  // zero input returns 0, a negative one the fill value.
  struct {
    float nu, t, want;
    long code;
    const char* text;
  } const cases[] = {
      {1000.0f, 0.0f, 0.0f, 106524212, "zero temperature at wavenumber 1000.00;"},
      {1000.0f, -9999.0f, -9999.0f, 106524210, "fill value at wavenumber 1000.00;"},
      {1000.0f, -9999.005f, -9999.0f, 106524210, ""},           // within 1e-6 of the fill
      {1000.0f, -5.0f, -9999.0f, 106524211, "negative temperature -5.0 at wavenumber 1000.00;"},
      {-9999.0f, 250.0f, -9999.0f, 106524213, "(temperature 250.0)"},
      {0.0f, 250.0f, 0.0f, 106524215, "zero wavenumber (temperature 250.0)"},
      {-10.0f, 250.0f, -9999.0f, 106524214, "negative wavenumber"},
      {-9999.0f, 0.0f, 0.0f, 106524212, ""},                    // the temperature is tested first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nu) + " " + std::to_string(c.t));
    // Several cases share a message code, so the count is taken just before the call and must grow
    // by exactly one.
    const long before = logged(pcf, c.code);
    EXPECT_EQ(planck(c.nu, c.t), c.want);
    EXPECT_EQ(logged(pcf, c.code), before + 1) << pcf.log();
    EXPECT_EQ(logged(pcf, c.code, c.text), c.text[0] ? 1 : logged(pcf, c.code)) << pcf.log();
  }
  expect_clean_log(pcf);
}

TEST(Planck, ChannelFormFromTheChannelTable) {
  test_pcf pcf;
  pcf.install();
  // The channel tables are global and outlive a test, so they are cleared before the one channel
  // is filled in.
  l2coef_test::clear_tables();
  const int32_t ch = 5;
  const float nu = 1234.5f;
  // Two index bases meet here: the wavenumber sits at freqs_ir_index(ch), the two derived
  // constants at ch - 1. All three must describe the same channel, since the radiance is compared
  // with planck at nu and the messages print the wavenumber.
  freqs.freq[freqs_ir_index(ch)] = nu;
  const planck_channel<float> constants = planck_channel_of(RAD_CONST_2002_F, nu);
  freqs.c1nu3[ch - 1] = constants.c1nu3;
  freqs.c2nu[ch - 1] = constants.c2nu;
  for (const float t : {175.0f, 250.0f, 360.0f}) EXPECT_NEAR(planck_vesk(t, ch) / planck(nu, t), 1.0, 2e-6) << t;
  EXPECT_EQ(planck_vesk(0.0f, ch), 0.0f);
  EXPECT_EQ(logged(pcf, 106524212, "wavenumber 1234.50;"), 1) << pcf.log();
  EXPECT_EQ(planck_vesk(-9999.0f, ch), -9999.0f);
  EXPECT_EQ(logged(pcf, 106524210, "wavenumber 1234.50;"), 1);
  EXPECT_EQ(planck_vesk(-3.0f, ch), -9999.0f);
  // planck_vesk prints the temperature with two decimals (-3.00) where planck prints one (-5.0),
  // so the expected texts of the two functions are not interchangeable.
  EXPECT_EQ(logged(pcf, 106524211, "negative temperature -3.00 at wavenumber 1234.50;"), 1) << pcf.log();
  expect_clean_log(pcf);
}

// ---------------------------------------------------------------------------------------
// Sea-surface emissivity.

// Row i of the test table: wavenumbers 700 + 10 i; every value exact in its text.
std::array<float, 10> sea_row(int i) {
  using l2coef::decimal_sig;
  // Column order: wavenumber; the two terms of the width a1 + a2 W; the angle a3; three
  // coefficients of P1 in wind speed; three of P2. Rounding to seven significant digits makes the
  // float written equal the float read back.
  return {decimal_sig(700.0 + 10.0 * i, 7),   decimal_sig(800.0 + i, 7),         decimal_sig(40.0, 7),
          decimal_sig(80.0 + 0.01 * i, 7),    decimal_sig(0.98 + 1e-5 * i, 7),   decimal_sig(-1e-4, 7),
          decimal_sig(2e-6, 7),               decimal_sig(0.94 - 2e-5 * i, 7),   decimal_sig(-3e-4, 7),
          decimal_sig(4e-6, 7)};
}

// The model in double precision: emissivity of row i (0-based), and at wavenumber nu.
double row_model(int i, double w, double theta) {
  // At theta = 60 the two squares cancel and the result is P2. Far from a3 the exponential fades
  // and P1 remains: row 0 at W = 0 and theta = 0 has the factor exp((400 - 6400) / 800), about
  // 0.0006, so E is close to 0.98.
  const auto r = sea_row(i);
  const double p1 = r[4] + r[5] * w + r[6] * w * w, p2 = r[7] + r[8] * w + r[9] * w * w;
  return p1 + (p2 - p1) * std::exp((std::pow(r[3] - 60.0, 2) - std::pow(theta - r[3], 2)) / (r[1] + r[2] * w));
}
double sea_model(double nu, double w, double theta) {
  // The clamp keeps j + 1 inside the 406 rows and makes wavenumbers outside the table use an end
  // pair. For 650 the quotient is -5, which becomes row 0, and the weight below is then about
  // -5.46, an extrapolation; 4800 gives 410, which becomes 404.
  const int j = std::clamp(static_cast<int>(std::trunc((nu - 700.0) / 10.0)), 0, 404);
  const double n1 = sea_row(j)[0], n2 = sea_row(j + 1)[0];
  // Linear in wavelength between the two rows.
  const double wt = (1.0 / n1 - 1.0 / nu) / (1.0 / n1 - 1.0 / n2);
  return (1 - wt) * row_model(j, w, theta) + wt * row_model(j + 1, w, theta);
}

// Sets up a run whose sea-surface table comes from sea_row. The object must live as long as masuda
// is called, since it holds the installed pcf and the path of the table.
struct sea_run {
  test_pcf pcf;
  std::string path;
  explicit sea_run(int rows = 406) {
    path = pcf.path("sea.txt");
    pcf.support_input(2016, "sea.txt");
    pcf.install();
    l2coef::sea_emis_table t;
    for (int i = 0; i < rows; ++i) t.rows.push_back(sea_row(i));
    std::string error;
    EXPECT_TRUE(l2coef::write_sea_emis(path, t, &error)) << error;
    // masuda keeps its table between calls, so without this a test would be answered from the
    // table of an earlier one.
    masuda_forget_table();
  }
};

TEST(SeaEmissivity, ClosedFormOnARowAndInterpolationBetweenRows) {
  sea_run run;
  // On row 51 (wavenumber 1210, 0-based 51) at W = 0 and theta = a3 of that row: the weight
  // is 0 and E = P1 + (P2 - P1) exp((a3 - 60)^2 / a1).
  const auto r = sea_row(51);
  // Row 51 has a3 = 80.51 and a1 = 851, so the exponent is 20.51^2 / 851, about 0.494. With P1 =
  // 0.98051 and P2 = 0.93898 the emissivity is about 0.9124.
  const float nu_row[1] = {r[0]};
  float e[1];
  const float w0 = 0.0f, theta = r[3];
  masuda(nu_row, e, 1, w0, theta);
  const double closed = r[4] + (r[7] - r[4]) * std::exp(std::pow(r[3] - 60.0, 2) / r[1]);
  EXPECT_NEAR(e[0], closed, 2e-6);

  // Between rows, at the ends (extrapolated from the end pairs), at other winds and angles.
  const std::vector<float> nu = {650.0f, 700.0f, 703.3f, 1215.0f, 2001.7f, 4740.0f, 4749.9f, 4800.0f};
  std::vector<float> out(nu.size());
  for (const auto& [w, th] : {std::pair<float, float>{0.0f, 0.0f}, {7.5f, 30.0f}, {15.0f, 55.0f}, {3.0f, 80.0f}}) {
    const int32_t n = static_cast<int32_t>(nu.size());
    masuda(nu.data(), out.data(), n, w, th);
    for (size_t i = 0; i < nu.size(); ++i) EXPECT_NEAR(out[i], sea_model(nu[i], w, th), 3e-6) << nu[i] << " " << w << " " << th;
  }
  // The table is read once: without the file the stored table serves.
  std::remove(run.path.c_str());
  float again[1];
  const float nu2[1] = {1500.0f};
  const float w2 = 5.0f, th2 = 10.0f;
  masuda(nu2, again, 1, w2, th2);
  EXPECT_NEAR(again[0], sea_model(1500.0, 5.0, 10.0), 3e-6);
  expect_clean_log(run.pcf);
}

// EXPECT_EXIT runs masuda in a child process, so exit code 1 can be checked without ending the
// test program. The parent then looks for the message in the log.
TEST(SeaEmissivity, UnreadableTablesEndTheRun) {
  const float nu[1] = {1000.0f};
  float e[1];
  const float w = 0.0f, th = 0.0f;
  {
    sea_run run(405);   // one row short
    EXPECT_EXIT(masuda(nu, e, 1, w, th), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, 106524774, "sea.txt"), 1) << run.pcf.log();
  }
  {
    sea_run run;
    // The full table was written but not yet read, and the stored one was forgotten, so masuda has
    // to open the file and cannot answer from memory.
    std::remove(run.path.c_str());
    EXPECT_EXIT(masuda(nu, e, 1, w, th), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, 106524774, "cannot open"), 1) << run.pcf.log();
  }
  {
    sea_run run;
    l2coef::sea_emis_table t;
    for (int i = 0; i < 406; ++i) {
      auto r = sea_row(i);
      // Wavenumbers run from 4000 down to 1975 while the row count and the other columns stay
      // valid, which leaves the order as the sole reason for refusal.
      r[0] = 4000.0f - 5.0f * i;   // descending
      t.rows.push_back(r);
    }
    std::string error;
    ASSERT_TRUE(l2coef::write_sea_emis(run.path, t, &error));
    EXPECT_EXIT(masuda(nu, e, 1, w, th), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, 106524774, "do not ascend"), 1) << run.pcf.log();
  }
}

TEST(SeaEmissivity, TheGeneratorsTableIsASeaSurface) {
  test_pcf pcf;
  pcf.support_input(2016, "sea.txt");
  pcf.install();
  std::string error;
  ASSERT_TRUE(l2coef::write_sea_emis(pcf.path("sea.txt"), l2coef::make_sea_emis(), &error)) << error;
  // Forgetting the stored table makes the next masuda call read the file just written.
  masuda_forget_table();
  const float nu[3] = {700.0f, 1200.0f, 2500.0f};
  float nadir[3], slant[3];
  const float w = 5.0f, th0 = 0.0f, th60 = 60.0f;
  masuda(nu, nadir, 3, w, th0);
  masuda(nu, slant, 3, w, th60);
  // The bounds are physical rather than exact: high emissivity at nadir, and at 60 degrees a drop
  // of more than 0.02 that still stays above 0.9.
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(nadir[i], 0.97f);
    EXPECT_LT(nadir[i], 0.995f);
    EXPECT_LT(slant[i], nadir[i] - 0.02f);
    EXPECT_GT(slant[i], 0.9f);
  }
}

// ---------------------------------------------------------------------------------------
// Hinge points and microwave bands.

TEST(SurfaceEmissivity, HingePointsLinearInWavelength) {
  test_pcf pcf;
  pcf.install();
  const float hinge[4] = {650.0f, 1000.0f, 2000.0f, 2700.0f};
  const float e[4] = {0.95f, 0.97f, 0.98f, 0.96f};
  const float r[4] = {0.05f, 0.03f, 0.02f, 0.04f};
  const int32_t n = 4, k = 0;
  const float a = 0.0f, t = 0.0f;
  // A hinge belongs to the interval that starts there, so 1000 falls in interval 1 with weight 0.
  // The outermost hinges, 650 and 2700, count as ends and are copied without interpolation.
  struct {
    float f;
    int32_t j;   // interval from hinge j (0-based); -1 first hinge, 4 last hinge
  } const cases[] = {{600.0f, -1}, {650.0f, -1}, {800.0f, 0}, {1000.0f, 1}, {1500.0f, 1},
                     {1999.9f, 1}, {2000.0f, 2}, {2700.0f, 4}, {3000.0f, 4}};
  int inner = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.f);
    // Both outputs start at -1, a value no case expects, so a call that leaves one unset fails.
    float emis = -1, refl = -1;
    const int32_t iprt = 3;
    getemis_ret(iprt, n, hinge, c.f, e, r, a, emis, refl, k, t);
    if (c.j < 0 || c.j >= n) {
      const int h = c.j < 0 ? 0 : n - 1;
      EXPECT_EQ(emis, e[h]);
      EXPECT_EQ(refl, r[h]);
      continue;
    }
    ++inner;
    // 10000 / wavenumber is the wavelength in micrometres. For 1500 between 1000 and 2000: x =
    // 6.667, x1 = 10, x2 = 5, so w = 2/3 and the emissivity is 0.9767; interpolation in wavenumber
    // would give 0.975.
    const double x = 10000.0 / c.f, x1 = 10000.0 / hinge[c.j], x2 = 10000.0 / hinge[c.j + 1];
    const double w = (x - x1) / (x2 - x1);
    EXPECT_NEAR(emis, e[c.j] + w * (e[c.j + 1] - e[c.j]), 1e-6);
    EXPECT_NEAR(refl, r[c.j] + w * (r[c.j + 1] - r[c.j]), 1e-6);
    if (c.f == hinge[c.j]) {
      EXPECT_EQ(emis, e[c.j]) << "on an inner hinge: weight 0";
    }
  }
  // Three messages for each interpolation, none at the ends.
  EXPECT_EQ(logged(pcf, 106522629), 3 * inner);
  // The frequency is printed between its two hinges, so this text matches the 1500 case alone.
  // Five cases interpolate, which makes 15 messages in the count above.
  EXPECT_EQ(logged(pcf, 106522629, "frequencies: 1000.0000 1500.0000 2000.0000"), 1) << pcf.log();
  expect_clean_log(pcf);
}

TEST(SurfaceEmissivity, MicrowaveBandsFromTheMicrowaveRetrieval) {
  test_pcf pcf;
  pcf.install();
  struct {
    float f;
    int32_t band;
  } const bands[] = {{23.8f, 1}, {26.99f, 1}, {27.0f, 2},  {39.99f, 2},  {40.0f, 3},  {50.99f, 3},  {51.0f, 4},
                     {69.99f, 4}, {70.0f, 5}, {119.99f, 5}, {120.0f, 6}, {159.99f, 6}, {160.0f, 7}, {183.31f, 7},
                     {500.0f, 7}};
  // The pairs on either side of each limit show that a limit belongs to the band above it: 26.99
  // is band 1, 27.0 is band 2.
  for (const auto& b : bands) EXPECT_EQ(mw_surface_band(b.f), b.band) << b.f;

  level2_data& rec = l2d_mw[4];
  // Each band gets its own temperature, 200 to 260 K in steps of 10, so a wrong band index changes
  // the result.
  for (int i = 0; i < 7; ++i) rec.sfcTbMWStd[i] = 200.0f + 10.0f * i;
  rec.TSurfStd = 280.0f;
  const float a = 0.5f, t = 300.0f;
  const int32_t k = 4, n = 0, iprt = 3;
  for (const auto& b : bands) {
    float emis = -1, refl = -1;
    // With n = 0 and null hinge arrays the microwave branch has to work from the record l2d_mw[k],
    // a and t alone.
    getemis_ret(iprt, n, nullptr, b.f, nullptr, nullptr, a, emis, refl, k, t);
    // The third band's temperature is subtracted whatever band is asked for. At 23.8 GHz this
    // gives (200 + 140 - 220) / 300 = 0.4 and a reflectivity of 0.6. The comparison is exact, so
    // the order of the float operations matters.
    const float want = (rec.sfcTbMWStd[b.band - 1] + a * rec.TSurfStd - rec.sfcTbMWStd[2]) / t;
    EXPECT_EQ(emis, want) << b.f;
    EXPECT_EQ(refl, 1.0f - want) << b.f;
  }
  // 160 GHz is band 7: (260 + 140 - 220) / 300.
  EXPECT_EQ(logged(pcf, 106522630, "at 160.0000 GHz: 0.6000"), 1) << pcf.log();
  expect_clean_log(pcf);
}

}  // namespace
