// The clear-footprint tests of a field of regard: the choice of the ocean or land branch,
// each ocean test by day and by night, unusable spots, the coefficient set chosen by spot 9,
// the land residuals and the inhomogeneity of the array.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cc_coef.h"
#include "clear_fixture.h"
#include "clear_tests.h"
#include "l2_planck.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

using namespace clear_test;

constexpr int32_t FP = 7;
// Infrared channels and wavenumbers of the sets below.
constexpr int32_t OVESK = 50, LW = 100, PWIN11_1 = 101, PWIN11_2 = 102, PWIN8_1 = 103, PWIN8_2 = 104, SST_1 = 105,
                  SST_2 = 106, SST_3 = 107, PSW_1 = 108, PSW_2 = 109, WIN4 = 200, SW = 201;

// A set whose predictions pick one channel each, so that each residual is a difference of
// two brightness temperatures: test 3 BT(SW) - BT(PWIN8_1), test 4 BT(SW) - BT(PWIN11_2),
// test 5 Ts - BT(SST_2); land: shortwave BT(SW) - BT(PSW_1), surface Ts - BT(SST_2),
// microwave AMSU-A channel 4 - BT(OVESK), shortwave minus longwave BT(SW) - BT(LW).
void make_set(cc_coef_set& c) {
  c = cc_coef_set{};
  const auto one_of = [](float* coef, int pick) { coef[pick] = 1.0f; };
  c.ovesk_chan = OVESK, c.ovesk_wn = 700.0f;
  c.lw_chan = LW, c.lw_wn = 917.0f;
  c.sw_chan = SW, c.sw_wn = 2616.0f;
  c.osw_chan = SW, c.osw_wn = 2616.0f;
  c.lw_win_chan = LW, c.lw_win_wn = 917.0f;
  c.win4_chan = WIN4, c.win4_wn = 2513.0f;
  c.win8_chan = SW, c.win8_wn = 2616.0f;
  c.win11_chan = LW, c.win11_wn = 917.0f;
  c.rad_resid_max = 5.0f;
  c.swlw_max = 10.0f;
  c.prelim_enable = 1, c.prelim_max_dev = 0.5f;
  c.lw_win_min_bt = 260.0f;
  c.win4_max_diff = 3.0f;
  c.psw_max_resid = 5.0f;
  c.pwin8_max_resid = 2.0f;
  c.pwin11_max_resid = 2.0f;
  c.psst_max_resid = 5.0f;
  c.psst_ocean_max_resid = 3.0f;
  c.pvesk_nchan = 3;
  c.pvesk_amsu_chans[0] = 4, c.pvesk_amsu_chans[1] = 5, c.pvesk_amsu_chans[2] = 6;
  c.pvesk_nterms = 5;
  one_of(c.pvesk_coef, 1);
  c.psw_nchan = 2;
  c.psw_chans[0] = PSW_1, c.psw_wn[0] = 960.0f, c.psw_chans[1] = PSW_2, c.psw_wn[1] = 1100.0f;
  c.psw_nterms = 4;
  one_of(c.psw_coef, 1);
  c.pwin8_nchan = 2;
  c.pwin8_chans[0] = PWIN8_1, c.pwin8_wn[0] = 1231.0f, c.pwin8_chans[1] = PWIN8_2, c.pwin8_wn[1] = 1250.0f;
  c.pwin8_nterms = 3;
  one_of(c.pwin8_coef, 1);
  c.pwin11_nchan = 2;
  c.pwin11_chans[0] = PWIN11_1, c.pwin11_wn[0] = 844.0f, c.pwin11_chans[1] = PWIN11_2, c.pwin11_wn[1] = 900.0f;
  c.pwin11_nterms = 3;
  one_of(c.pwin11_coef, 2);
  const int32_t sst[3] = {SST_1, SST_2, SST_3};
  const float sst_wn[3] = {830.0f, 910.0f, 1200.0f};
  c.psst_nchan = c.psst_ocean_nchan = 3;
  for (int i = 0; i < 3; ++i) {
    c.psst_chans[i] = c.psst_ocean_chans[i] = sst[i];
    c.psst_wn[i] = c.psst_ocean_wn[i] = sst_wn[i];
  }
  one_of(c.psst_coef, 2);
  one_of(c.psst_ocean_coef, 2);
}

// The channel map of the set's channels.
channel_map channels_of(const cc_coef_set& c) {
  channel_map m;
  m.add(c.ovesk_chan, c.ovesk_wn);
  m.add(c.lw_chan, c.lw_wn);
  m.add(c.sw_chan, c.sw_wn);
  m.add(c.win4_chan, c.win4_wn);
  for (int i = 0; i < 2; ++i) {
    m.add(c.psw_chans[i], c.psw_wn[i]);
    m.add(c.pwin8_chans[i], c.pwin8_wn[i]);
    m.add(c.pwin11_chans[i], c.pwin11_wn[i]);
  }
  for (int i = 0; i < 3; ++i) m.add(c.psst_chans[i], c.psst_wn[i]);
  return m;
}

constexpr float TS = 295.0f;

class ClearFov : public ::testing::Test {
 protected:
  test_pcf pcf;
  channel_map ch;

  void SetUp() override {
    pcf.install();
    make_set(clear_scene_sets[0]);
    clear_scene_sets[1] = clear_scene_sets[0];
    ch = channels_of(clear_scene_sets[0]);
    reset_fov(FP, 120.0f, TS);
  }
  level2_data& best() { return l2d_best[FP - 1]; }

  // A clear ocean scene at TS: window 290 K, 4 microns 294 K, every prediction channel TS,
  // the surface-temperature channel TS - 1.
  void clear_ocean() {
    for (int32_t c : {PWIN11_1, PWIN11_2, PWIN8_1, PWIN8_2, SST_1, SST_3, SW}) ch.set_all(FP, c, TS);
    ch.set_all(FP, LW, 290.0f);
    ch.set_all(FP, WIN4, 294.0f);
    ch.set_all(FP, SST_2, TS - 1.0f);
  }
  // A clear land scene: the microwave channel equals the infrared one at 250 K, the
  // shortwave channels 300 K, the surface-temperature channel TS.
  void clear_land() {
    best().landFrac = 0.6f;
    ch.set_all(FP, OVESK, 250.0f);
    for (int32_t c : {SW, PSW_1, PSW_2}) ch.set_all(FP, c, 300.0f);
    ch.set_all(FP, LW, TS);
    for (int32_t c : {SST_1, SST_2, SST_3}) ch.set_all(FP, c, TS);
    for (int a = 4; a <= 6; ++a) scan_set_data[FP - 1].amsu.brightness_temp[a - 1] = 250.0f;
  }
  int flag(int s) { return static_cast<uint8_t>(best().fov_clear_flag[(s - 1) / 3][(s - 1) % 3]); }
  float ocean_test(int t, int s) { return best().fov_ocean_cc_test[t - 1][(s - 1) / 3][(s - 1) % 3]; }
  void expect_flags(int want) {
    for (int s = 1; s <= 9; ++s) EXPECT_EQ(flag(s), want) << "spot " << s;
  }
};

TEST_F(ClearFov, OpenWaterAboveTheLimitsTakesTheOceanBranchElseTheLand) {
  struct {
    float land, tsurf;
    bool ocean;
  } const cases[] = {{0.0f, TS, true},          {0.0099f, 271.36f, true}, {0.01f, TS, false},
                     {0.0f, 271.35f, false},    {0.5f, TS, false},        {0.0f, L2_FILL, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "land " << c.land << " tsurf " << c.tsurf);
    reset_fov(FP, 120.0f, c.tsurf);
    clear_ocean();
    clear_land();
    best().landFrac = c.land;
    fov_clear_flag(FP);
    if (c.ocean) {
      EXPECT_NEAR(ocean_test(1, 5), TS, 1e-3);   // the land scene's window channel
      EXPECT_EQ(ocean_test(6, 5), c.tsurf);
      EXPECT_EQ(ocean_test(7, 5), L2_FILL);   // tests 7 to 10 are not written
      EXPECT_EQ(best().fov_rad_resid[1][1], L2_FILL);
      EXPECT_EQ(best().prelim_clear_flag, -1);
      EXPECT_EQ(best().prelim_rad_dev, L2_FILL);
    } else {
      EXPECT_EQ(ocean_test(1, 5), L2_FILL);
      EXPECT_NEAR(best().fov_rad_resid[1][1], 0.0f, 1e-3);
      EXPECT_EQ(best().prelim_clear_flag, 1);
    }
  }
  expect_clean_log(pcf);
}

TEST_F(ClearFov, OceanTestsTwoToFourActOnlyAtNightTestsOneAndFiveAlways) {
  struct {
    int test;
    int32_t chan;
    float bt;       // brightness temperature that fails the test
    float stored;   // the test's value then
  } const failures[] = {{1, LW, 250.0f, 250.0f},          {2, WIN4, 280.0f, TS - 280.0f},
                        {3, PWIN8_1, 290.0f, TS - 290.0f}, {4, PWIN11_2, 290.0f, TS - 290.0f},
                        {5, SST_2, 280.0f, TS - 280.0f}};
  for (const auto& f : failures)
    for (const float solz : {30.0f, 89.9f, 90.0f, 120.0f}) {
      SCOPED_TRACE(testing::Message() << "test " << f.test << " solar zenith " << solz);
      reset_fov(FP, solz, TS);
      clear_ocean();
      ch.set_all(FP, f.chan, f.bt);
      fov_clear_flag(FP);
      const bool night = solz >= 90.0f;
      expect_flags(f.test == 1 || f.test == 5 || night ? 0 : 1);
      EXPECT_NEAR(ocean_test(f.test, 9), f.stored, 2e-3);
      for (int t = 1; t <= 5; ++t) {
        if (t == f.test) continue;
        EXPECT_NEAR(ocean_test(t, 9), t == 1 ? 290.0f : t == 2 || t == 5 ? 1.0f : 0.0f, 2e-3) << t;
      }
    }
  // Skipped tests do not act.
  reset_fov(FP, 120.0f, TS);
  clear_ocean();
  ch.set_all(FP, LW, 250.0f);
  clear_scene_sets[1].lw_win_skip = 1;
  fov_clear_flag(FP);
  expect_flags(1);
  expect_clean_log(pcf);
}

TEST_F(ClearFov, UnusableSpotsKeep255AndAreReported) {
  clear_ocean();
  ch.set_all(FP, LW, 250.0f);          // every usable spot fails test 1
  spot(FP, 2).geo.state = 1;           // special: 255 without a message
  spot(FP, 4).radiances[LW - 1] = VESK_FILL_F;
  spot(FP, 4).radiances[WIN4 - 1] = 0.0f;
  spot(FP, 6).radiances[PWIN11_2 - 1] = -1.0f;   // a predictor: the first one found
  spot(FP, 6).radiances[SST_3 - 1] = -1.0f;
  spot(FP, 8).geo.state = 3;
  spot(FP, 8).radiances[SW - 1] = VESK_FILL_F;
  fov_clear_flag(FP);
  const int want[9] = {0, 255, 0, 255, 0, 255, 0, 255, 0};
  for (int s = 1; s <= 9; ++s) EXPECT_EQ(flag(s), want[s - 1]) << s;
  EXPECT_EQ(ocean_test(1, 4), L2_FILL);
  // Spot 4 is column 1, line 2: one message per unusable channel.
  EXPECT_EQ(logged(pcf, 106506330), 2) << pcf.log();
  EXPECT_EQ(logged(pcf, 106506330, "fov_clear_flag[lw_win]"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106506330, "channel 200 radiance 0.0"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106506330, "is not usable: column 1, line 2, footprint 7"), 2) << pcf.log();
  EXPECT_EQ(logged(pcf, 106507867), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106507867, "fov_clear_flag[pwin11]"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106507867, "channel 102 radiance -1.0"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106507867, "is not usable: column 3, line 2, list entry 2, footprint 7"), 1) << pcf.log();
  expect_clean_log(pcf);
}

TEST_F(ClearFov, SpotNineChoosesTheSetEachSpotItsOwnNight) {
  // The night set fails test 1 everywhere; the day set passes it.
  clear_scene_sets[1].lw_win_min_bt = 300.0f;
  for (const float solz9 : {91.0f, 90.0f}) {
    SCOPED_TRACE(solz9);
    reset_fov(FP, 80.0f, TS);
    clear_ocean();
    spot(FP, 9).geo.solzen = solz9;
    fov_clear_flag(FP);
    for (int s = 1; s <= 9; ++s) EXPECT_EQ(flag(s), solz9 > 90.0f ? 0 : 1) << s;
  }
  // With the night set passing test 1, a failing test 2 acts only on spot 9 (its own night).
  clear_scene_sets[1].lw_win_min_bt = 260.0f;
  reset_fov(FP, 80.0f, TS);
  clear_ocean();
  ch.set_all(FP, WIN4, 280.0f);
  spot(FP, 9).geo.solzen = 91.0f;
  fov_clear_flag(FP);
  for (int s = 1; s <= 9; ++s) EXPECT_EQ(flag(s), s == 9 ? 0 : 1) << s;
  expect_clean_log(pcf);
}

TEST_F(ClearFov, LandResidualsAndTheirTests) {
  clear_land();
  // Spot 2: the microwave prediction 8 K above the infrared channel; spot 4: the shortwave
  // channel 6 K above its prediction (and the longwave one); spot 6: the surface 6 K above its prediction; spot 8:
  // shortwave minus longwave 15 K (warm shortwave), and its microwave residual turns 100.
  ch.set(spot(FP, 2), OVESK, 242.0f);
  ch.set(spot(FP, 4), SW, 306.0f);
  ch.set(spot(FP, 4), LW, 300.0f);
  ch.set(spot(FP, 6), SST_2, TS - 6.0f);
  ch.set(spot(FP, 8), LW, 285.0f);
  fov_clear_flag(FP);
  const int want[9] = {1, 0, 1, 0, 1, 0, 1, 0, 1};
  for (int s = 1; s <= 9; ++s) EXPECT_EQ(flag(s), want[s - 1]) << s;
  const level2_data& b = best();
  EXPECT_NEAR(b.fov_rad_resid[0][1], 8.0f, 2e-3);
  EXPECT_NEAR(b.fov_psw_fr_lw_resid[1][0], 6.0f, 2e-3);
  EXPECT_NEAR(b.fov_swlw_resid[1][0], 6.0f, 2e-3);
  EXPECT_NEAR(b.fov_psst_resid[1][2], 6.0f, 2e-3);
  EXPECT_NEAR(b.fov_swlw_resid[2][1], 15.0f, 2e-3);
  EXPECT_EQ(b.fov_rad_resid[2][1], 100.0f);
  EXPECT_NEAR(b.fov_rad_resid[2][2], 0.0f, 2e-3);
  // The ocean tests are left as they were.
  EXPECT_EQ(b.fov_ocean_cc_test[0][0][0], L2_FILL);

  // The spread of the residuals about the mean of step 5 (spot 8 entered it with 0, then
  // counts with 100), divisor 9, in radiance units at the mean temperature of the channel.
  std::vector<double> d(9, 0.0);
  d[1] = 8.0, d[7] = 100.0;
  const double mean = 8.0 / 9.0;
  double ss = 0;
  for (double x : d) ss += (x - mean) * (x - mean);
  const float tm = (8 * 250.0f + 242.0f) / 9;
  const double dev = std::sqrt(ss / 9) * dbdt(700.0f, tm);
  EXPECT_NEAR(b.prelim_rad_dev, dev, 2e-4 * dev);
  EXPECT_EQ(b.prelim_clear_flag, 0);
  expect_clean_log(pcf);
}

TEST_F(ClearFov, InhomogeneityWithoutMicrowaveResiduals) {
  struct {
    const char* what;
    int state;            // of every spot
    bool psw_usable;      // else no spot reaches the microwave comparison
    bool amsu_fill;       // a predictor brightness temperature is the fill value
    int32_t enable;
    bool spread;          // prelim_rad_dev above 0, else `dev`
    float dev;
    int flag;             // prelim_clear_flag
  } const cases[] = {
      {"every spot at the comparison", 0, true, false, 1, true, 0.0f, 0},
      {"no spot at the comparison", 0, false, false, 1, false, 0.0f, 1},
      {"no spot at the comparison, test off", 0, false, false, 0, false, 0.0f, 255},
      {"no spot processable", 1, true, false, 1, false, L2_FILL, 255},
      {"microwave prediction from a fill value", 0, true, true, 1, false, 0.0f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_fov(FP, 120.0f, TS);
    clear_land();
    clear_scene_sets[1].prelim_enable = c.enable;
    for (int s = 1; s <= 9; ++s) {
      spot(FP, s).geo.state = c.state;
      if (!c.psw_usable) spot(FP, s).radiances[PSW_2 - 1] = 0.0f;
    }
    ch.set(spot(FP, 5), OVESK, 240.0f);   // a microwave residual of 10 K in spot 5
    // (Channel 4 carries the prediction's only non-zero coefficient: taken at face value the
    // fill value would put the prediction thousands of kelvin off.)
    if (c.amsu_fill) scan_set_data[FP - 1].amsu.brightness_temp[4 - 1] = VESK_FILL_F;
    fov_clear_flag(FP);
    if (c.spread) {
      EXPECT_GT(best().prelim_rad_dev, 1.0f);
    } else {
      EXPECT_EQ(best().prelim_rad_dev, c.dev);
    }
    EXPECT_EQ(static_cast<uint8_t>(best().prelim_clear_flag), c.flag);
    if (c.amsu_fill) {
      // No microwave residual and no microwave test; the other land tests still act.
      EXPECT_EQ(best().fov_rad_resid[1][1], L2_FILL);
      expect_flags(1);
    }
  }
}

}  // namespace
