// The sea-surface clear flags and the screening of cloud-cleared radiances: their table-driven
// cases, and both against an independent Python computation from their formulas
// (clear_oracle.py) on random spectra.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "clear_fixture.h"
#include "clear_tests.h"
#include "l2_blocks.h"
#include "l2_planck.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

using namespace clear_test;

// One-based field-of-regard number: the shared arrays are indexed with FP - 1, while the functions
// under test take FP itself. A number other than 1 keeps an index slip from landing on the right
// element by chance.
constexpr int32_t FP = 12;
const std::string ORACLE = std::string(SOURCE_DIR) + "/l2/tests/clear_oracle.py";

// Full-precision text of a float (it reads back as the same float).
std::string num(double v) {
  // A float widens to double without change, and nine significant digits are enough to recover it.
  // The longest such text, like -1.17549435e-38, fits the buffer easily.
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// Runs the oracle on the JSON text and returns its rows (none when it failed).
std::vector<std::vector<double>> oracle(const test_pcf& pcf, const std::string& json, size_t rows) {
  const std::string path = pcf.write_text("oracle_input.json", json);
  int status = -1;
  const std::string out = run_command("/usr/bin/python3 " + ORACLE + " " + path, &status);
  // EXPECT is used because ASSERT cannot return from a function with a value. The failure is
  // recorded here with the script's output as its message, and the empty result below stops the
  // caller at its own ASSERT_FALSE(want.empty()).
  EXPECT_EQ(status, 0) << out;
  std::vector<std::vector<double>> r = parse_rows(out);
  EXPECT_EQ(r.size(), rows);
  // Callers index want[i] for every case they sent, so a table of any other length is dropped
  // whole rather than handed on.
  if (status != 0 || r.size() != rows) r.clear();
  return r;
}

// ---------------------------------------------------------------------------------------
// Sea-surface clear flags.

// 4-micron channels (the prediction's first and second, a third), 11-micron channels.
constexpr int32_t C4_1 = 201, C4_2 = 200, C4_3 = 202, C11_1 = 110, C11_2 = 111, C11_3 = 112;

// Fixture for sst_clear_flag and cloud_discrim_sst_sw. It fills the global parameter block with
// small round coefficients, so that expected differences can be worked out by hand, and lays a
// uniform clear night scene in field FP. Tests then disturb single spots or parameters and read
// the results back from l2d_best.
class SeaSurfaceFlags : public ::testing::Test {
 protected:
  test_pcf pcf;
  channel_map ch;

  void SetUp() override {
    list_sea_table(pcf);
    pcf.install();
    // The channels must be in the map before the loop below looks up their wavenumbers with at(),
    // which throws for an unknown key.
    ch.add(C4_1, 2616.0f);
    ch.add(C4_2, 2513.0f);
    ch.add(C4_3, 2500.0f);
    ch.add(C11_1, 900.0f);
    ch.add(C11_2, 917.0f);
    ch.add(C11_3, 1231.0f);
    clear_test_params& t = clear_test_block;
    // The block is global and outlives a test, so it is zeroed first; otherwise a change such as
    // nch_sst_4um = 3 in one test would leak into the next.
    t = clear_test_params{};
    // Two channels are in use although the arrays below are filled for three. A test can then
    // raise the count to 3 without setting up anything else.
    t.nch_sst_4um = 2;
    t.nch_coh_4um = 2;
    const int32_t c4[3] = {C4_1, C4_2, C4_3};
    for (int l = 0; l < 3; ++l) {
      const float nu = ch.wn.at(c4[l]);
      t.sst_chan_id_4um[l] = t.coh_chan_id_4um[l] = c4[l];
      // The 200 K radiance and the inverse slope there define the linear form used for very cold
      // radiances: T is about 200 + (R - r200k) * dtdb200k. The prediction and the coherence get
      // the same values.
      t.r200k_sst[l] = t.r200k_coh[l] = radiance(nu, 200.0f);
      t.dtdb200k_sst[l] = t.dtdb200k_coh[l] = 1.0f / dbdt(nu, 200.0f);
    }
    // In order, the factors of the secant of the view angle, of the difference between the two
    // channels, and of one minus the sea emissivity; ClearNightScene spells the sum out.
    t.sst_coeff_4um[0] = 0.5f, t.sst_coeff_4um[1] = 1.0f, t.sst_coeff_4um[2] = 2.0f;
    t.nch_sst_11um = 3;
    t.sst_chan_id_11um[0] = C11_1, t.sst_chan_id_11um[1] = C11_2, t.sst_chan_id_11um[2] = C11_3;
    // The weights sum to 1, so a shift common to all three channels shifts the prediction equally.
    // At 295 K the clear scene gives 0.5 * 294 + 0.3 * 295 + 0.2 * 292.5 + 1 = 295, a difference
    // of zero.
    t.sst_coeff_11um_a[0] = 0.5f, t.sst_coeff_11um_a[1] = 0.3f, t.sst_coeff_11um_a[2] = 0.2f;
    t.sst_coeff_11um_b = 1.0f;
    // A difference must lie above -2 K, and a coherence, where there is one, must not exceed 0.8
    // K, for the clear flag to be set.
    t.sst_test_limit_4um[0] = t.sst_test_limit_11um[0] = -2.0f;
    t.coh_test_limit_4um[0] = t.coh_test_limit_11um[0] = 0.8f;
    t.land_water_cutoff = 0.01f;
    t.wind_speed = 5.0f;
    control.solzang_limit = 85.0f;
    clear_scene(120.0f, TSURF);
  }

  static constexpr float TSURF = 295.0f;
  // Every spot clear at night: the 11-micron prediction equals Ts (channels Ts - 1, Ts and
  // Ts - 2.5 under the weights 0.5, 0.3, 0.2 and the constant 1), the 4-micron channels
  // Ts - 1 and Ts - 1.5 (and Ts - 2).
  void clear_scene(float solz, float tsurf) {
    // The reset comes first and the scene is built on top of it. Tests that need another
    // no_psurf_guess or an odd radiance must set it after clear_scene, which sets these itself.
    reset_fov(FP, solz, tsurf);
    best().no_psurf_guess = 0;
    ch.set_all(FP, C11_1, tsurf - 1.0f);
    ch.set_all(FP, C11_2, tsurf);
    ch.set_all(FP, C11_3, tsurf - 2.5f);
    ch.set_all(FP, C4_1, tsurf - 1.0f);
    ch.set_all(FP, C4_2, tsurf - 1.5f);
    ch.set_all(FP, C4_3, tsurf - 2.0f);
  }
  level2_data& best() { return l2d_best[FP - 1]; }
  // Maps spot numbers 1 to 9 to row and column: spot 6 is [1][2].
  static float at(const float (&a)[3][3], int s) { return a[(s - 1) / 3][(s - 1) % 3]; }
  // Flags are stored in signed bytes, where the unset value 255 is held as -1. The cast brings it
  // back to 255, so the tests can compare with 0, 1 and 255.
  static int at(const int8_t (&a)[3][3], int s) { return static_cast<uint8_t>(a[(s - 1) / 3][(s - 1) % 3]); }
  // The 11-micron difference of a spot from its brightness temperatures (the set above).
  float expected_11(int s) const {
    // Recomputed from the stored radiances, so it carries the same float rounding as the scene and
    // allows a tighter tolerance (1e-4) than the ideal value (2e-3).
    const vesk_l1b_footprint& f = spot(FP, s);
    const auto b = [&](int32_t c) { return brtemp(ch.wn.at(c), f.radiances[c - 1]); };
    return 0.5f * b(C11_1) + 0.3f * b(C11_2) + 0.2f * b(C11_3) + 1.0f - l2d_best[FP - 1].tsurf_forecast;
  }
};

TEST_F(SeaSurfaceFlags, ClearNightScene) {
  sst_clear_flag(FP);
  const float e = [] {
    // The emissivity is taken at the first 4-micron channel, the wind speed of the parameter block
    // and a view angle of 11 degrees. These must match the scene, or want4 below describes another
    // one.
    const float nu = 2616.0f, w = 5.0f, th = 11.0f;
    float out = 0;
    masuda(&nu, &out, 1, w, th);
    return out;
  }();
  const float bt1 = TSURF - 1.0f, bt2 = TSURF - 1.5f;
  // With 294 K and 293.5 K this is 294 + 0.509 + 0.5 - 295, about 0.01 K, plus twice the
  // emissivity deficit, so it is well above the -2 K limit.
  const float want4 = bt1 + 0.5f / std::cos(11.0f * 0.017453292f) + (bt1 - bt2) + 2.0f * (1.0f - e) - TSURF;
  // The nine spots with two channels give 18 samples, each 0.25 K from the mean: the root of 18 *
  // 0.0625 / 17 is 0.257 K, below the 0.8 K limit. The divisor is the sample count less one.
  for (int s = 1; s <= 9; ++s) {
    EXPECT_NEAR(at(best().tsurf_diff_11um, s), expected_11(s), 1e-4);
    EXPECT_NEAR(at(best().tsurf_diff_11um, s), 0.0f, 2e-3);
    EXPECT_NEAR(at(best().tsurf_diff_4um, s), want4, 2e-3);
    // Uniform spots: the 4-micron samples of two channels spread by 0.25 K about their
    // mean, the 11-micron differences not at all.
    EXPECT_NEAR(at(best().spatial_coh_4um, s), std::sqrt(18 * 0.0625 / 17), 2e-3);
    EXPECT_NEAR(at(best().spatial_coh_11um, s), 0.0f, 1e-4);
    EXPECT_EQ(at(best().clear_flag_4um, s), 1);
    EXPECT_EQ(at(best().clear_flag_11um, s), 1);
  }
  expect_clean_log(pcf);
}

TEST_F(SeaSurfaceFlags, TableOfCases) {
  // Pairs of cases straddle each limit: 271.3 K is the lowest surface temperature that is tested,
  // and a sun angle equal to the 85 degree limit still counts as day. By day the 4-micron flag is
  // 0, not 255: the test was attempted without a difference to judge. Without a forecast surface
  // pressure the differences are still computed, but both flags stay unset.
  struct {
    const char* what;
    float tsurf, solz;
    int8_t no_psurf;
    bool run;          // differences computed
    int flag4, flag11; // of every spot
  } const cases[] = {
      {"271.29 K: nothing attempted", 271.29f, 120.0f, 0, false, 255, 255},
      {"271.3 K: the tests run", 271.3f, 120.0f, 0, true, 1, 1},
      {"by day the 4-micron difference stays fill", TSURF, 85.0f, 0, true, 0, 1},
      {"just above the night limit", TSURF, 85.01f, 0, true, 1, 1},
      {"no forecast surface pressure", TSURF, 120.0f, 1, true, 255, 255},
      {"no_psurf_guess unknown (-1)", TSURF, 120.0f, -1, true, 255, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear_scene(c.solz, c.tsurf);
    // Set after clear_scene, which puts it back to 0.
    best().no_psurf_guess = c.no_psurf;
    sst_clear_flag(FP);
    for (int s = 1; s <= 9; ++s) {
      const bool day = c.solz <= 85.0f;
      // Each line compares two truth values, so a fill where a number is due fails just as a
      // number where fill is due. The 4-micron coherence is expected by day as well; only the
      // 4-micron difference depends on night.
      EXPECT_EQ(at(best().tsurf_diff_11um, s) == L2_FILL, !c.run) << s;
      EXPECT_EQ(at(best().tsurf_diff_4um, s) == L2_FILL, !c.run || day) << s;
      EXPECT_EQ(at(best().spatial_coh_11um, s) == L2_FILL, !c.run) << s;
      EXPECT_EQ(at(best().spatial_coh_4um, s) == L2_FILL, !c.run) << s;
      EXPECT_EQ(at(best().clear_flag_4um, s), c.flag4) << s;
      EXPECT_EQ(at(best().clear_flag_11um, s), c.flag11) << s;
    }
  }
  expect_clean_log(pcf);
}

TEST_F(SeaSurfaceFlags, OneWaterSpotHasNoCoherence) {
  // Only spot 5 counts as water; a land fraction of 0.5 is far over the cutoff of 0.01. Its two
  // 4-micron channels alone do not make a coherence, and a missing coherence does not fail the
  // flag, so the difference alone decides.
  for (int s = 1; s <= 9; ++s) spot(FP, s).geo.landFrac = s == 5 ? 0.0f : 0.5f;
  ch.set(spot(FP, 5), C11_2, TSURF - 5.0f);   // 11-micron difference -1.5: above -2
  sst_clear_flag(FP);
  for (int s = 1; s <= 9; ++s) {
    EXPECT_EQ(at(best().spatial_coh_4um, s), L2_FILL);
    EXPECT_EQ(at(best().spatial_coh_11um, s), L2_FILL);
    EXPECT_EQ(at(best().clear_flag_4um, s), s == 5 ? 1 : 0) << s;
    EXPECT_EQ(at(best().clear_flag_11um, s), s == 5 ? 1 : 0) << s;
  }
  EXPECT_NEAR(at(best().tsurf_diff_11um, 5), -1.5f, 2e-3);
  // Colder still: the difference alone fails it.
  ch.set(spot(FP, 5), C11_2, TSURF - 7.0f);
  // The weight 0.3 turns 7 K into a difference of -2.1 K, just past the limit of -2, where 5 K
  // gave -1.5. The 4-micron flag is judged from its own channels and stays set.
  sst_clear_flag(FP);
  EXPECT_EQ(at(best().clear_flag_11um, 5), 0);
  EXPECT_EQ(at(best().clear_flag_4um, 5), 1);
}

TEST_F(SeaSurfaceFlags, ThreeFourMicronChannelsAreReportedAndTwoUsed) {
  const int32_t s = 4;
  const float two = cloud_discrim_sst_sw(FP, s);
  // With the count at 2 nothing is logged; this baseline makes the later count of two messages
  // attributable to the two calls made with 3.
  EXPECT_EQ(logged(pcf, 106506246), 0);
  clear_test_block.nch_sst_4um = 3;
  const float three = cloud_discrim_sst_sw(FP, s);
  // The third channel is made about 43 K colder. Were it used at all, the result would move, so
  // the exact float comparison that follows is intended.
  ch.set(spot(FP, s), C4_3, 250.0f);
  EXPECT_EQ(cloud_discrim_sst_sw(FP, s), three);
  EXPECT_EQ(three, two);
  EXPECT_EQ(logged(pcf, 106506246, "NCH_SST_4UM exceeds 2 with a value of 3"), 2) << pcf.log();
  expect_clean_log(pcf);
}

TEST_F(SeaSurfaceFlags, AChannelWithoutTemperatureGivesNoPredictionAndNoSample) {
  struct {
    const char* what;
    int32_t chan;
    float radiance;
    bool d4_fill, d11_fill;
  } const cases[] = {
      {"11-micron fill", C11_3, VESK_FILL_F, false, true},
      {"11-micron zero", C11_1, 0.0f, false, true},
      {"4-micron fill", C4_2, VESK_FILL_F, true, false},
      {"4-micron negative", C4_1, -0.01f, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The scene is rebuilt for each case so that the bad radiance of the previous one is gone.
    clear_scene(120.0f, TSURF);
    spot(FP, 3).radiances[c.chan - 1] = c.radiance;
    sst_clear_flag(FP);
    // A bad channel costs only its own band at this spot: the difference becomes fill and that
    // flag 0, while the other band's flag stays 1.
    EXPECT_EQ(at(best().tsurf_diff_4um, 3) == L2_FILL, c.d4_fill);
    EXPECT_EQ(at(best().tsurf_diff_11um, 3) == L2_FILL, c.d11_fill);
    EXPECT_EQ(at(best().clear_flag_11um, 3), c.d11_fill ? 0 : 1);
    EXPECT_EQ(at(best().clear_flag_4um, 3), c.d4_fill ? 0 : 1);
    // The other spots: the coherences of the remaining samples (17 four-micron samples when
    // a 4-micron radiance is missing, eight uniform 11-micron differences otherwise).
    if (c.d4_fill) {
      // Seventeen samples, nine at one temperature and eight 0.5 K away, spread by 0.257 K, within
      // 0.01 of 0.25. If the bad radiance had been used as a temperature, the spread would be many
      // kelvins.
      EXPECT_NEAR(at(best().spatial_coh_4um, 1), 0.25, 0.01);
    } else {
      EXPECT_NEAR(at(best().spatial_coh_11um, 1), 0.0f, 1e-4);
    }
    EXPECT_EQ(at(best().clear_flag_11um, 1), 1);
  }
  // A radiance below the 200 K radiance takes the linear form (a cold cloud in the 4-micron
  // coherence fails every spot's 4-micron flag).
  clear_scene(120.0f, TSURF);
  ch.set(spot(FP, 7), C4_2, 190.0f);
  // One sample near 190 K among seventeen near 294 K spreads the set by more than 20 K. The
  // coherence is shared by the whole field, so all nine spots lose the 4-micron flag, not just
  // spot 7.
  sst_clear_flag(FP);
  for (int s = 1; s <= 9; ++s) EXPECT_EQ(at(best().clear_flag_4um, s), 0) << s;
  EXPECT_GT(at(best().spatial_coh_4um, 1), 10.0f);
  expect_clean_log(pcf);
}

// Random fields of regard: states, land, angles, day and night, fill and non-positive
// radiances, radiances below the 200 K radiance, and forecast surface temperatures around
// the limit, against the oracle.
TEST_F(SeaSurfaceFlags, AgreesWithAnIndependentComputationOnRandomSpectra) {
  // A fixed seed repeats the same fields on every run, so a reported field number can be looked up
  // again.
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const int n_fors = 240;
  // One row per field: 36 values (four quantities for nine spots), then 18 flags. The script must
  // print its columns in this order.
  std::vector<std::vector<float>> got;
  std::ostringstream js;
  const clear_test_params& t = clear_test_block;
  // Takes pointers to float or integer arrays alike; the channel numbers are small enough to pass
  // through num unchanged.
  const auto list = [](const auto* a, int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + num(a[i]);
    return s + "]";
  };
  // The script receives the parameters as they stand in the global blocks, so a change in SetUp
  // reaches both computations.
  js << "{\"mode\":\"sst\",\"sea_table\":\"" << pcf.path("sea.txt") << "\",\"solzang_limit\":" << num(control.solzang_limit)
     << ",\"block\":{\"nch_sst_4um\":" << t.nch_sst_4um << ",\"sst_chan_id_4um\":" << list(t.sst_chan_id_4um, 3)
     << ",\"sst_coeff_4um\":" << list(t.sst_coeff_4um, 3) << ",\"r200k_sst\":" << list(t.r200k_sst, 3)
     << ",\"dtdb200k_sst\":" << list(t.dtdb200k_sst, 3) << ",\"sst_test_limit_4um\":" << list(t.sst_test_limit_4um, 2)
     << ",\"nch_sst_11um\":" << t.nch_sst_11um << ",\"sst_chan_id_11um\":" << list(t.sst_chan_id_11um, 3)
     << ",\"sst_coeff_11um_a\":" << list(t.sst_coeff_11um_a, 3) << ",\"sst_coeff_11um_b\":" << num(t.sst_coeff_11um_b)
     << ",\"sst_test_limit_11um\":" << list(t.sst_test_limit_11um, 2) << ",\"nch_coh_4um\":" << t.nch_coh_4um
     << ",\"coh_chan_id_4um\":" << list(t.coh_chan_id_4um, 3) << ",\"r200k_coh\":" << list(t.r200k_coh, 3)
     << ",\"dtdb200k_coh\":" << list(t.dtdb200k_coh, 3) << ",\"coh_test_limit_4um\":" << list(t.coh_test_limit_4um, 2)
     << ",\"coh_test_limit_11um\":" << list(t.coh_test_limit_11um, 2)
     << ",\"land_water_cutoff\":" << num(t.land_water_cutoff) << ",\"wind_speed\":" << num(t.wind_speed) << "},\"freq\":{";
  bool first = true;
  for (const auto& [c, nu] : ch.wn) {
    js << (first ? "" : ",") << '"' << c << "\":" << num(nu);
    first = false;
  }
  js << "},\"fors\":[";
  for (int i = 0; i < n_fors; ++i) {
    // Mostly clear scenes near the limits, some cloudy, some odd.
    const float ts = i % 17 == 0 ? 271.0f + u(rng) * 0.6f : 272.0f + 30.0f * u(rng);
    // Day angles lie between 20 and 80 degrees and night angles between 86 and 166, clear of the
    // 85 degree limit, so rounding cannot change the case.
    const float solz = u(rng) < 0.5f ? 20.0f + 60.0f * u(rng) : 86.0f + 80.0f * u(rng);
    reset_fov(FP, solz, ts);
    best().no_psurf_guess = u(rng) < 0.1f ? 1 : 0;
    // Uniform noise 4 K wide has a standard deviation of about 1.15 K, over the 0.8 K coherence
    // limit for 4-micron samples; noise 0.3 K wide has about 0.09 K and passes.
    const float spread = u(rng) < 0.3f ? 4.0f : 0.3f;
    js << (i ? "," : "") << "{\"tsurf\":" << num(ts) << ",\"no_psurf\":" << int(best().no_psurf_guess) << ",\"spots\":[";
    for (int s = 1; s <= 9; ++s) {
      vesk_l1b_footprint& f = spot(FP, s);
      f.geo.state = u(rng) < 0.08f ? 1 : 0;
      // Every 23rd field has water in spot 5 alone, which is the case without coherence. Elsewhere
      // about 15 % of the spots get a random land fraction.
      f.geo.landFrac = i % 23 == 0 ? (s == 5 ? 0.0f : 0.4f) : u(rng) < 0.15f ? u(rng) : 0.0f;
      f.geo.satzen = 50.0f * u(rng);
      // Some spots get a sun angle that can lie on the other side of the limit from the field's,
      // such as 150 degrees in a field at 30, so the two computations must agree on which angle
      // decides.
      f.geo.solzen = u(rng) < 0.1f ? 180.0f - solz : solz;
      const float cloud = u(rng) < 0.04f ? 20.0f + 60.0f * u(rng) : 0.0f;
      for (const auto& [c, nu] : ch.wn) {
        // Centred on ts - 1, which the constant 1 of the 11-micron prediction cancels, so clear
        // spots scatter around a difference of zero.
        const float tb = ts - 1.0f + spread * (u(rng) - 0.5f) - cloud;
        float r = radiance(nu, tb);
        // One draw picks the kind of oddity by cumulative thresholds: 1 % fill, 0.5 % zero, 0.5 %
        // negative and 1 % very cold.
        const float odd = u(rng);
        if (odd < 0.01f) r = VESK_FILL_F;
        else if (odd < 0.015f) r = 0.0f;
        else if (odd < 0.02f) r = -0.02f;
        else if (odd < 0.03f) r = radiance(nu, 180.0f + 15.0f * u(rng));   // below the 200 K radiance
        f.radiances[c - 1] = r;
      }
      js << (s > 1 ? "," : "") << "{\"state\":" << f.geo.state << ",\"land\":" << num(f.geo.landFrac)
         << ",\"satzen\":" << num(f.geo.satzen) << ",\"solzen\":" << num(f.geo.solzen) << ",\"rad\":{";
      bool first_chan = true;
      for (const auto& [c, nu] : ch.wn) {
        // Written from the stored float, after any replacement, so the script works on exactly the
        // input of the code under test.
        js << (first_chan ? "" : ",") << '"' << c << "\":" << num(f.radiances[c - 1]);
        first_chan = false;
      }
      js << "}}";
    }
    js << "]}";
    sst_clear_flag(FP);
    std::vector<float> row;
    for (const auto* a : {&best().tsurf_diff_4um, &best().tsurf_diff_11um, &best().spatial_coh_4um, &best().spatial_coh_11um})
      for (int s = 1; s <= 9; ++s) row.push_back(at(*a, s));
    for (const auto* a : {&best().clear_flag_4um, &best().clear_flag_11um})
      for (int s = 1; s <= 9; ++s) row.push_back(static_cast<float>(at(*a, s)));
    got.push_back(row);
  }
  js << "]}";
  // All fields go to the script in one run, which avoids starting the interpreter 240 times.
  const auto want = oracle(pcf, js.str(), n_fors);
  ASSERT_FALSE(want.empty());
  int flags_set = 0, values_compared = 0;
  double worst = 0;
  for (int i = 0; i < n_fors; ++i) {
    ASSERT_EQ(want[i].size(), 54u);
    for (int k = 0; k < 36; ++k) {
      const double w = want[i][k], g = got[i][k];
      // Fill must appear in both results or in neither. When only one has it, this line reports
      // the mismatch and the next skips the numeric comparison.
      EXPECT_EQ(w == L2_FILL_D, g == L2_FILL) << "field " << i << " value " << k << ": " << g << " vs " << w;
      if (w == L2_FILL_D || g == L2_FILL) continue;
      EXPECT_NEAR(g, w, 1e-4) << "field " << i << " value " << k;
      worst = std::max(worst, std::fabs(g - w));
      ++values_compared;
    }
    for (int k = 36; k < 54; ++k) {
      EXPECT_EQ(got[i][k], want[i][k]) << "field " << i << " flag " << k;
      flags_set += want[i][k] == 1.0;
    }
  }
  // The draw exercises both outcomes.
  EXPECT_GT(flags_set, 1000);
  // Guards against a draw that is mostly fill, with which the comparison would pass while checking
  // little; 8640 values are possible.
  EXPECT_GT(values_compared, 3000);
  std::printf("sea-surface flags: %d values, largest difference %.2g K\n", values_compared, worst);
}

// ---------------------------------------------------------------------------------------
// Cloud-cleared radiance screening.

// The thirteen channels with the wavenumbers their names give.
const std::pair<int32_t, float> CCR_CHANNELS[] = {{1291, 1231.0f}, {1284, 1227.0f}, {1285, 1228.0f}, {2108, 2387.0f},
                                                  {2109, 2388.0f}, {2111, 2390.0f}, {2113, 2392.0f}, {2116, 2395.0f},
                                                  {2204, 2508.0f}, {2325, 2607.0f}, {2333, 2616.0f}, {857, 943.0f},
                                                  {445, 790.0f}};

// Fixture for ccrad_screen, which reads the cloud-cleared radiances of field FP together with its
// view angle and day/night code, and leaves its indicators and verdict in l2d_best. Each test
// starts from a scene in which every indicator passes and moves one or more of them over a limit.
class CloudClearedScreening : public ::testing::Test {
 protected:
  test_pcf pcf;
  channel_map ch;
  static constexpr float T = 290.0f;

  void SetUp() override {
    pcf.install();
    for (const auto& [c, nu] : CCR_CHANNELS) ch.add(c, nu);
    reset_fov(FP, 120.0f, T);
    best().satzen = 0.0f;
    // Day/night code: 2 is night, 1 is day and 0 is undetermined. It selects which of the
    // shortwave indicators count in the verdict.
    best().dn = 2;
    passing_scene();
  }
  level2_data& best() { return l2d_best[FP - 1]; }
  void set(int32_t chan, float t) { scan_set_data[FP - 1].vesk_cc.radiances[chan - 1] = radiance(ch.wn.at(chan), t); }
  // Gives access to the raw radiance, so a test can move it by a single float or store zero or
  // fill, which set cannot do through a temperature.
  float& rad(int32_t chan) { return scan_set_data[FP - 1].vesk_cc.radiances[chan - 1]; }

  // At nadir (mu = 1): every indicator near the middle of its passing range. The
  // 1227/1228/1231 and 2387-2392 differences 0, sst1231r5 = T + 1.3289 and sst2392r1 =
  // bt2392 + 13.19853 equal; the shortwave-longwave terms balance with D6 = 0 and D7 =
  // 0.6844; the window differences balance; the lapse-rate difference 5 K.
  void passing_scene(float d7 = 0.6844f, float d2616 = 0.059f) {
    for (int32_t c : {1291, 1284, 1285}) set(c, T);
    // At T = 290 this is 278.13 K; adding 13.19853 gives 291.3289, the same as the 1231 estimate T
    // + 1.3289, so their difference is zero.
    const float b2392 = T + 1.3289f - 13.19853f;
    for (int32_t c : {2108, 2109, 2111, 2113}) set(c, b2392);
    set(2116, b2392 + 5.0f);
    set(2333, T + d2616);
    set(2325, T + d2616);
    set(2204, T + d2616 - d7);
    set(857, T + 1.22884f);
    set(445, T + 1.22884f + 1.41439f);
  }
  // Moves the value that set_x sets over consecutive floats of [lo, hi] until indicator()
  // is exactly `target`; the value found, or NaN.
  float hit_exactly(const std::function<void(float)>& set_x, float lo, float hi, float target,
                    const std::function<float()>& indicator) {
    // Every probe reruns the whole screening, so the indicator and the verdict in l2d_best belong
    // to the last x tried.
    const auto f = [&](float x) {
      set_x(x);
      ccrad_screen(FP);
      return indicator();
    };
    // The indicator may rise or fall with x: CCN_g5n falls as the 2508 channel warms. The ends
    // must lie on opposite sides of the target, or there is nothing to bisect and NaN is returned.
    const bool rising = f(hi) > f(lo);
    if ((f(lo) < target) != rising || (f(hi) > target) != rising) return std::nanf("");
    // Bisects until lo and hi are neighbouring floats, the finest bracket there is.
    while (std::nextafter(lo, hi) != hi) {
      const float mid = 0.5f * (lo + hi);
      if ((f(mid) < target) == rising) lo = mid; else hi = mid;
    }
    // Rounding makes the indicator move in small steps that need not be monotonic, so the exact
    // value may lie a little to either side of the crossing. The scan starts 64 floats below lo
    // and covers 160. On a match the scene is left at x, which the callers rely on.
    float x = lo;
    for (int k = 0; k < 64; ++k) x = std::nextafter(x, -1e30f);
    for (int k = 0; k < 160; ++k, x = std::nextafter(x, 1e30f))
      if (f(x) == target) return x;
    // The steps jumped over the target; the caller may shift another channel and try again.
    return std::nanf("");
  }
  // From x, the nearest float whose indicator differs from its value at x and lies above it
  // (up) or below it; the indicator is left at that value.
  void step_past(const std::function<void(float)>& set_x, float x, bool up, const std::function<float()>& indicator) {
    // The indicator must already stand at its value for x, as hit_exactly leaves it.
    const float at_x = indicator();
    // Upward is tried first, then downward from x again, because the direction that carries the
    // indicator past the limit depends on its sign of change. Several floats may give the same
    // value, hence up to 64 steps each way.
    for (const float dir : {1e30f, -1e30f}) {
      float y = x;
      for (int k = 0; k < 64; ++k) {
        y = std::nextafter(y, dir);
        set_x(y);
        ccrad_screen(FP);
        if (indicator() != at_x) break;
      }
      if ((indicator() > at_x) == up) return;
    }
  }
};

TEST_F(CloudClearedScreening, ThePassingSceneAndItsIndicators) {
  ccrad_screen(FP);
  const level2_data& b = best();
  EXPECT_NEAR(b.CCN_sst1231r5, T + 1.3289f, 1e-3);
  for (const float v : {b.CCN_d2392r1, b.CCN_dd12g5, b.CCN_d12, b.CCN_d23, b.CCN_d34}) EXPECT_NEAR(v, 0.0f, 1e-3);
  EXPECT_NEAR(b.CCN_lrt, 5.0f, 1e-3);
  EXPECT_NEAR(b.CCN_g5n, 0.6844f, 1e-3);
  EXPECT_EQ(b.CCR_pass_clear_tests, 1);
  expect_clean_log(pcf);
}

TEST_F(CloudClearedScreening, BoundariesPassExactly) {
  // The lapse-rate and glint indicators are differences of two brightness temperatures at
  // nadir: moving one channel's radiance meets every value. CCN_d2392r1 moves with the view
  // angle (its weight on mu is 1.0489 - 9.24487): from -2.5 at nadir (the 2388 cm-1 channel
  // 8.18 K warmer) it crosses -2 near 20 degrees; the 2387 cm-1 channel shifts the values met
  // until one is -2 exactly.
  const auto channel = [this](int32_t chan) { return [this, chan](float x) { rad(chan) = x; }; };
  const auto view = [this](float x) { best().satzen = x; };
  struct {
    const char* what;
    float target;
    int32_t dn;
    float level2_data::*indicator;
    bool fail_above;   // beyond the boundary is above it
  } const cases[] = {
      {"CCN_d2392r1 = -2", -2.0f, 2, &level2_data::CCN_d2392r1, false},
      {"CCN_lrt = 3.5", 3.5f, 2, &level2_data::CCN_lrt, false},
      {"CCN_g5n = 3 by day", 3.0f, 1, &level2_data::CCN_g5n, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto ind = [&] { return best().*(c.indicator); };
    best().dn = c.dn;
    // The first case leaves the angle where its search ended, so it is put back to nadir.
    best().satzen = 0.0f;
    std::function<void(float)> set_x;
    float x = std::nanf("");
    if (c.target == -2.0f) {
      passing_scene();
      set(2109, T + 1.3289f - 13.19853f + 8.18f);
      set_x = view;
      // Sweeping the angle alone may skip -2 exactly. Each try moves the 2387 radiance by one
      // float, which shifts the set of values met, until one sweep lands on it.
      for (int k = 0; k < 200 && std::isnan(x); ++k) {
        rad(2108) = std::nextafter(rad(2108), 1e30f);
        x = hit_exactly(set_x, 0.0f, 30.0f, c.target, ind);
      }
    } else {
      const int32_t chan = c.target == 3.5f ? 2116 : 2204;
      // For the glint limit d7 is 3 and the window channels rise with it, about 1.69 K for each
      // kelvin of d7, the same ratio as the failing scenes of the next test. This keeps the
      // indicators other than d12 and g5n in range, so that g5n alone decides by day.
      if (c.dn == 1) passing_scene(3.0f, 3.9714f); else passing_scene();
      if (chan == 2116) set(2116, T + 1.3289f - 13.19853f + 3.5f);
      set_x = channel(chan);
      // Two percent of radiance is about half a kelvin here, enough to bracket the target from
      // both sides.
      x = hit_exactly(set_x, rad(chan) * 0.98f, rad(chan) * 1.02f, c.target, ind);
    }
    ASSERT_FALSE(std::isnan(x));
    EXPECT_EQ(ind(), c.target);
    // The limit itself belongs to the passing side; the smallest change beyond it must turn the
    // verdict to 0.
    EXPECT_EQ(best().CCR_pass_clear_tests, 1);
    step_past(set_x, x, c.fail_above, ind);
    EXPECT_NE(ind(), c.target);
    EXPECT_EQ(ind() > c.target, c.fail_above);
    EXPECT_EQ(best().CCR_pass_clear_tests, 0);
  }
}

TEST_F(CloudClearedScreening, ZeroRadianceViewAngleAndDayNight) {
  // A zero radiance is a brightness temperature of 0, and the indicators use it.
  rad(445) = 0.0f;
  ccrad_screen(FP);
  // The constants sum to 1.41439, the amount by which the 790 channel is normally warmer, so the
  // indicator is then zero. With that channel at 0 K it becomes about 292.6 K.
  EXPECT_NEAR(best().CCN_d34, T + 1.22884f - 0.0f + 0.32127f + 1.09312f, 2e-3);
  EXPECT_EQ(best().CCR_pass_clear_tests, 0);
  // Counted before the direct calls below, one of which passes a zero at the same wavenumber.
  EXPECT_EQ(logged(pcf, 106506385, "zero cloud-cleared radiance at wavenumber 790."), 1) << pcf.log();
  EXPECT_EQ(safe_brtemp(790.0f, 0.0f), 0.0f);
  EXPECT_EQ(safe_brtemp(790.0f, -1.0f), L2_FILL);
  EXPECT_EQ(safe_brtemp(790.0f, VESK_FILL_F), L2_FILL);
  EXPECT_EQ(logged(pcf, 106506384), 1);
  EXPECT_EQ(logged(pcf, 106506383), 1);
  expect_clean_log(pcf);

  struct {
    const char* what;
    float satzen;
    int32_t dn;
    float d7, d2616;   // the shortwave terms of the scene
    int32_t pass;
  } const cases[] = {
      {"satzen 90: no lapse-rate or glint indicator", 90.0f, 2, 0.6844f, 0.059f, L2_FILL_INT},
      {"satzen fill", L2_FILL, 2, 0.6844f, 0.059f, L2_FILL_INT},
      {"d12 and g5n failing, undetermined day/night", 0.0f, 0, 4.0f, 5.661f, 1},
      {"the same at night: d12 fails", 0.0f, 2, 4.0f, 5.661f, 0},
      {"the same by day: g5n fails", 0.0f, 1, 4.0f, 5.661f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets all thirteen channels, so the zero stored above is gone too; the view angle and
    // day/night code are not touched by it and follow separately.
    passing_scene(c.d7, c.d2616);
    best().satzen = c.satzen;
    best().dn = c.dn;
    ccrad_screen(FP);
    EXPECT_EQ(best().CCR_pass_clear_tests, c.pass);
    // At 90 degrees the indicators that need the view angle are fill and the verdict is
    // undetermined, while CCN_d23 is still computed.
    if (c.satzen == 90.0f) {
      EXPECT_EQ(best().CCN_lrt, L2_FILL);
      EXPECT_EQ(best().CCN_g5n, L2_FILL);
      EXPECT_NE(best().CCN_d23, L2_FILL);
    }
  }
}

TEST_F(CloudClearedScreening, AgreesWithAnIndependentComputationOnRandomSpectra) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const int n = 400;
  std::ostringstream js;
  js << "{\"mode\":\"ccr\",\"freq\":{";
  bool first = true;
  for (const auto& [c, nu] : CCR_CHANNELS) {
    js << (first ? "" : ",") << '"' << c << "\":" << num(nu);
    first = false;
  }
  js << "},\"cases\":[";
  std::vector<std::vector<float>> got;
  for (int i = 0; i < n; ++i) {
    // Around the passing scene: small departures keep every outcome in play.
    passing_scene(0.6844f + 1.5f * (u(rng) - 0.5f), 0.059f + 1.5f * (u(rng) - 0.5f));
    // Every third case varies each radiance by up to 0.5 %, the others by up to 0.05 %. At 290 K
    // the larger step is about 0.1 K in the shortwave channels and 0.3 K near 943 cm-1.
    const float scale = i % 3 == 0 ? 1.0f : 0.1f;
    for (const auto& [c, nu] : CCR_CHANNELS) {
      float& r = rad(c);
      r *= 1.0f + scale * 0.01f * (u(rng) - 0.5f);
      const float odd = u(rng);
      if (odd < 0.01f) r = VESK_FILL_F;
      else if (odd < 0.015f) r = 0.0f;
      else if (odd < 0.02f) r = -0.1f;
    }
    const float z = u(rng);
    best().satzen = z < 0.03f ? L2_FILL : z < 0.06f ? 90.0f : 60.0f * u(rng);
    // Truncation gives 0, 1 or 2 about equally often, which covers all three day/night codes.
    best().dn = static_cast<int32_t>(3 * u(rng));
    ccrad_screen(FP);
    const level2_data& b = best();
    // Eight indicators, then the verdict in column 8; the script prints the same order.
    got.push_back({b.CCN_sst1231r5, b.CCN_d2392r1, b.CCN_dd12g5, b.CCN_d12, b.CCN_d23, b.CCN_d34, b.CCN_lrt, b.CCN_g5n,
                   static_cast<float>(b.CCR_pass_clear_tests)});
    js << (i ? "," : "") << "{\"satzen\":" << num(b.satzen) << ",\"dn\":" << b.dn << ",\"rad\":{";
    for (size_t k = 0; k < std::size(CCR_CHANNELS); ++k) {
      const int32_t c = CCR_CHANNELS[k].first;
      js << (k ? "," : "") << '"' << c << "\":" << num(rad(c));
    }
    js << "}}";
  }
  js << "]}";
  const auto want = oracle(pcf, js.str(), n);
  ASSERT_FALSE(want.empty());
  int outcome[3] = {0, 0, 0};
  double worst = 0;
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(want[i].size(), 9u);
    // The limits of all indicators are pooled, so a value near another indicator's limit also
    // excuses the verdict. That only skips a few comparisons. Column 0 is a temperature and is
    // left out.
    bool near_limit = false;
    for (int k = 0; k < 8; ++k) {
      const double w = want[i][k], g = got[i][k];
      EXPECT_EQ(w == L2_FILL_D, g == L2_FILL) << "case " << i << " indicator " << k << ": " << g << " vs " << w;
      if (w == L2_FILL_D || g == L2_FILL) continue;
      EXPECT_NEAR(g, w, 1e-4) << "case " << i << " indicator " << k;
      worst = std::max(worst, std::fabs(g - w));
      // A value within the tolerance of its limit may fall either way.
      for (const double limit : {-2.0, 0.5, -0.5, 0.25, -0.25, 3.5, 3.0})
        near_limit |= k > 0 && std::fabs(w - limit) < 1e-4;
    }
    if (!near_limit) {
      EXPECT_EQ(got[i][8], want[i][8]) << "case " << i;
    }
    // Slot 0 counts passes, 1 failures and 2 the undetermined fill. The minimum counts below make
    // sure that the draw reached all three.
    ++outcome[want[i][8] == 1.0 ? 0 : want[i][8] == 0.0 ? 1 : 2];
  }
  EXPECT_GT(outcome[0], 30);
  EXPECT_GT(outcome[1], 30);
  EXPECT_GT(outcome[2], 10);
  std::printf("screening: %d pass, %d fail, %d undetermined; largest difference %.2g K\n", outcome[0], outcome[1],
              outcome[2], worst);
}

}  // namespace
