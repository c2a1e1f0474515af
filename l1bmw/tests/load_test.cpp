// Loading one scan from the three-granule store into its ring slots: geolocation, the
// engineering record, counts and their missing flags, space-view positions and the data
// states with the instrument modes.
#include <gtest/gtest.h>

#include <cstring>

#include "mw_input.h"
#include "mw_instrument.h"
#include "status_codes.h"
#include "pge.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

// One scan's ring slots, zeroed for each new object. What carries over between loads, such as the
// previous instrument mode, is therefore held elsewhere.
struct loaded {
  mwGeoSlot geo{};
  mwEngSlot eng{};
  mwCalCntSlot warm{}, cold{};
  mwSceneCntSlot scene{};
  mwStateSlot state{};
  pgs_status load(const scanId& id) { return loadL1aScanlineData(id, &geo, &eng, &warm, &cold, &scene, &state); }
};

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pcf_.install();
    print_Level1B = 0;
    // Mode changes are found by comparing with the scan loaded before. The reset gives the first
    // load of each test nothing to differ from.
    resetProcessMode();
    // The stores are globals shared by all tests, so leftovers must be cleared. Zero is not a fill
    // value: an untouched temperature field reads as 0 degrees Celsius, and an untouched count is
    // a count of 0 that is not missing.
    std::memset(mwAmsuHeaderStore, 0, sizeof mwAmsuHeaderStore);
    std::memset(mwAmsuXheaderStore, 0, sizeof mwAmsuXheaderStore);
    std::memset(mwAmsuFootprintStore, 0, sizeof mwAmsuFootprintStore);
    std::memset(mwHsbHeaderStore, 0, sizeof mwHsbHeaderStore);
    std::memset(mwHsbXheaderStore, 0, sizeof mwHsbXheaderStore);
    std::memset(mwHsbFootprintStore, 0, sizeof mwHsbFootprintStore);
    std::memset(cal_ftpt_amsu, 0, sizeof cal_ftpt_amsu);
    std::memset(cal_ftpt_hsb, 0, sizeof cal_ftpt_hsb);
  }
  // The instrument selection is global too, and the HSB test changes it.
  void TearDown() override { mwSetInstrument(&mw_amsu); }
  test_pcf pcf_;
};

// AMSU-A line 3 (the current granule's first scan set after two of the previous one).
amsu_xheader& amsu_line3() {
  // Store lines count from 1 in a scanId but from 0 in the arrays, so index 2 is the line that the
  // ids {1, 3, 1, 1} ask for. Nearly every field gets its own value, so that a swapped one shows
  // up.
  amsu_xheader& x = mwAmsuXheaderStore[2];
  x.a11_rf_shelf_temp = 20.0f;
  x.a11_rf_mux_temp = 21.0f;
  x.a11_warm_load_c_temp = 10.0f;
  x.a11_warm_load_1_temp = 11.0f;
  x.a11_warm_load_2_temp = 12.0f;
  x.a11_warm_load_3_temp = 13.0f;
  x.a11_warm_load_4_temp = -9999.0f;
  x.a12_rf_shelf_temp = 22.0f;
  x.a12_rf_mux_temp = 23.0f;
  x.a12_warm_load_c_temp = 14.0f;
  x.a2_rf_shelf_temp = 24.0f;
  x.a2_rf_diplexer_temp = 25.0f;
  x.a2_warm_load_c_temp = 15.0f;
  x.a2_warm_load_6_temp = 16.0f;
  x.moonang_a11 = 1.5f;
  x.moonang_a12 = 2.5f;
  x.moonang_a2 = 3.5f;
  x.space_scanang_a2[0] = 83.2f;
  x.space_scanang_a2[1] = 83.3f;
  x.bb_scanang_a12[0] = 178.1f;
  x.bb_scanang_a12[1] = 178.2f;
  return x;
}

TEST_F(LoadTest, AmsuEngineeringRecordInKelvinWithDevicesInFileOrder) {
  mwSetInstrument(&mw_amsu);
  amsu_xheader& x = amsu_line3();
  x.a1_PLO_Redundncy = 1;
  x.a1_ColdCalPstion = 2;
  x.a2_ColdCalPstion = 3;
  loaded s;
  // The id holds scan set, store line, scan and granule. The line selects the data, while scan set
  // and scan appear in messages.
  ASSERT_EQ(s.load({1, 3, 1, 1}), 0);
  const mwDevEng &a11 = s.eng.dev[0], &a12 = s.eng.dev[1], &a2 = s.eng.dev[2];
  EXPECT_DOUBLE_EQ(a11.recPrt[0], 20.0 + 273.15);
  EXPECT_DOUBLE_EQ(a11.recPrt[1], 21.0 + 273.15);
  EXPECT_DOUBLE_EQ(a12.recPrt[0], 22.0 + 273.15);
  EXPECT_DOUBLE_EQ(a2.recPrt[1], 25.0 + 273.15);
  // Warm PRTs: the centre first, then 1-4 (A2: 1-6); a fill value stays the fill value, and
  // the PRTs a device does not have are fill.
  EXPECT_EQ(a11.warmPrtsLoaded, 5);
  EXPECT_EQ(a2.warmPrtsLoaded, 7);
  EXPECT_DOUBLE_EQ(a11.warmPrt[0], 10.0 + 273.15);
  EXPECT_DOUBLE_EQ(a11.warmPrt[3], 13.0 + 273.15);
  // Conversion must skip the fill value; adding 273.15 would give -9725.85, which no later
  // comparison would recognise as missing.
  EXPECT_DOUBLE_EQ(a11.warmPrt[4], -9999.0);
  EXPECT_DOUBLE_EQ(a11.warmPrt[5], -9999.0);
  EXPECT_DOUBLE_EQ(a12.warmPrt[0], 14.0 + 273.15);
  EXPECT_DOUBLE_EQ(a2.warmPrt[0], 15.0 + 273.15);
  EXPECT_DOUBLE_EQ(a2.warmPrt[6], 16.0 + 273.15);
  // A1-1 and A1-2 share the A1 position; only A1-1 has the second oscillator.
  EXPECT_EQ(a11.coldCalPos, 2);
  EXPECT_EQ(a12.coldCalPos, 2);
  EXPECT_EQ(a2.coldCalPos, 3);
  EXPECT_EQ(a11.pl2Flag, 1);
  EXPECT_EQ(a12.pl2Flag, 0);
  // Each device's moon angle for both space views, its own scan angles per view.
  for (int v = 0; v < 2; ++v) {
    // The record stores one moon angle per device for AMSU-A, so it is copied to both space views.
    // The comparison is in single precision, the precision of the source value.
    EXPECT_FLOAT_EQ(a11.moonAng[v], 1.5f);
    EXPECT_FLOAT_EQ(a12.moonAng[v], 2.5f);
    EXPECT_FLOAT_EQ(a2.moonAng[v], 3.5f);
  }
  EXPECT_FLOAT_EQ(a2.svScanAng[1], 83.3f);
  EXPECT_FLOAT_EQ(a12.bbScanAng[0], 178.1f);
  // Positions 2 and 3 are within the valid range and must pass without a message.
  EXPECT_EQ(logged(pcf_, MW_COLD_POSITION), 0);
}

TEST_F(LoadTest, CountsAreMissingOnlyAtFFFEAndViewsGoToTheirTargets) {
  mwSetInstrument(&mw_amsu);
  amsu_line3();
  // Views 1-2 space, 3-4 blackbody; the raw count of every case goes through unchanged.
  const struct {
    uint16_t count;
    int32_t missing;
  } cases[] = {{0xFFFE, 1}, {0xFFFF, 0}, {0, 0}, {1, 0}, {32768, 0}, {0xFFFD, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    for (int v = 0; v < 4; ++v) cal_ftpt_amsu[2][v].cal_counts[4] = c.count;
    // Overrides the loop above for the first view. A missing flag that spread from one view to its
    // neighbour would show here.
    cal_ftpt_amsu[2][0].cal_counts[4] = 100;   // space view 1: a plain count
    // Last footprint and last channel, so the scene loop is checked at its upper ends.
    mwAmsuFootprintStore[2][29].counts[14] = c.count;
    loaded s;
    s.load({1, 3, 1, 1});
    EXPECT_EQ(s.cold.ch[4].raw[0], 100);
    EXPECT_EQ(s.cold.ch[4].missing[0], 0);
    EXPECT_EQ(s.cold.ch[4].raw[1], c.count);
    EXPECT_EQ(s.cold.ch[4].missing[1], c.missing);
    // Warm view 0 is the third view of the store, because the first two are space views.
    EXPECT_EQ(s.warm.ch[4].count[0], c.count);
    EXPECT_EQ(s.warm.ch[4].missing[1], c.missing);
    EXPECT_EQ(s.scene.ch[14][29].count, c.count);
    EXPECT_EQ(s.scene.ch[14][29].missing, c.missing);
  }
}

TEST_F(LoadTest, SpaceViewPositionOutsideZeroToThreeBecomesZeroWithItsMessage) {
  const struct {
    int8_t a1, a2;
    // A bad A1 position counts twice, since A1-1 and A1-2 both read it and each logs a message; a
    // bad A2 position counts once. With both bad, as in -128 and 127, there are three.
    int a11, a12, a2_out, messages;
  } cases[] = {{0, 3, 0, 0, 3, 0}, {4, 1, 0, 0, 1, 2}, {-1, 2, 0, 0, 2, 2}, {1, 7, 1, 1, 0, 1}, {-128, 127, 0, 0, 0, 3}};
  mwSetInstrument(&mw_amsu);
  int expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.a1) << " " << int(c.a2));
    amsu_xheader& x = amsu_line3();
    x.a1_ColdCalPstion = c.a1;
    x.a2_ColdCalPstion = c.a2;
    loaded s;
    s.load({4, 3, 1, 1});
    EXPECT_EQ(s.eng.dev[0].coldCalPos, c.a11);
    EXPECT_EQ(s.eng.dev[1].coldCalPos, c.a12);
    EXPECT_EQ(s.eng.dev[2].coldCalPos, c.a2_out);
    // The log is kept over the whole test, so the expected number accumulates: 0, 2, 4, 5 and 8
    // after the five cases.
    expected += c.messages;
    EXPECT_EQ(logged(pcf_, MW_COLD_POSITION), expected);
  }
  // The message names the value, the device and the scan.
  EXPECT_EQ(logged(pcf_, MW_COLD_POSITION, "Space-view position 4 of device A1-2 (scan set 4, scan 1)"), 1);
  expect_clean_log(pcf_);
}

TEST_F(LoadTest, GeolocationFlagsFillValuesAndKeepsTheCounts) {
  mwSetInstrument(&mw_amsu);
  amsu_line3();
  scanline_header& h = mwAmsuHeaderStore[2];
  h.nadirTAI = 3.3e8;
  h.sat_lat = 12.5;
  // One fill coordinate is enough to mark the scan bad; the valid latitude beside it is still
  // passed on.
  h.sat_lon = -9999.0;
  amsu_l1a_footprint& f = mwAmsuFootprintStore[2][7];
  f.geo.Time = 3.3e8 + 1.4;
  // Only footprint 8 is marked bad for this latitude. Its time, land fraction and count must still
  // arrive, as the flag does not stop the rest from loading.
  f.geo.Latitude = -9999.0;
  f.geo.Longitude = 40.0;
  f.geo.landFrac = 0.25f;
  f.geo.sun_glint_distance = -9999;
  f.counts[0] = 17000;
  mwAmsuFootprintStore[2][8].geo.Latitude = 10.0;
  mwAmsuFootprintStore[2][8].geo.sun_glint_distance = 30000;
  loaded s;
  s.load({1, 3, 1, 1});
  EXPECT_EQ(s.geo.bad, 1);
  EXPECT_DOUBLE_EQ(s.geo.satLat, 12.5);
  EXPECT_EQ(s.geo.fp[7].bad, 1);
  EXPECT_EQ(s.geo.fp[8].bad, 0);
  EXPECT_DOUBLE_EQ(s.geo.fp[7].time, 3.3e8 + 1.4);
  EXPECT_DOUBLE_EQ(s.geo.fp[7].landFrac, 0.25);
  EXPECT_DOUBLE_EQ(s.geo.fp[7].glintDist, -9999.0);
  EXPECT_DOUBLE_EQ(s.geo.fp[8].glintDist, 30000.0);
  EXPECT_EQ(s.scene.ch[0][7].count, 17000);
  EXPECT_EQ(s.scene.ch[0][7].missing, 0);
}

TEST_F(LoadTest, AmsuModeChangesAndStatesFollowEachHalf) {
  mwSetInstrument(&mw_amsu);
  // Scans loaded in order from lines 1-4: A1 changes its mode at line 3, A2 at line 4.
  struct line {
    int8_t a1_full, a1_warm, a2_full, a2_nadir;
    int32_t state1, state2;
    int a1_change, a2_change;
  } lines[] = {{1, 0, 1, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 0, 1, 0, 0}, {0, 1, 1, 0, 3, 1, 1, 0}, {0, 1, 1, 1, 3, 0, 0, 1}};
  for (int l = 0; l < 4; ++l) {
    SCOPED_TRACE(l + 1);
    amsu_xheader& x = mwAmsuXheaderStore[l];
    x.a1_Ant_Full_Scan = lines[l].a1_full;
    x.a1_Ant_Warm_Cal = lines[l].a1_warm;
    x.a2_Ant_Full_Scan = lines[l].a2_full;
    x.a2_Ant_Nadir = lines[l].a2_nadir;
    x.state1 = lines[l].state1;
    x.state2 = lines[l].state2;
    loaded s;
    s.load({l + 1, l + 1, 1, 1});
    EXPECT_EQ(s.state.half[0].modeChange, lines[l].a1_change);
    EXPECT_EQ(s.state.half[1].modeChange, lines[l].a2_change);
    EXPECT_EQ(s.state.half[0].dataState, lines[l].state1);
    // Any nonzero data state means not in process: both 1 and 3 set the flag.
    EXPECT_EQ(s.state.half[1].notInProcess, lines[l].state2 != 0);
    // Devices take their half, channels their device: channel 1 on A2, 3 on A1-2, 6 on A1-1.
    EXPECT_EQ(s.state.dev[1].dataState, lines[l].state1);
    EXPECT_EQ(s.state.dev[2].dataState, lines[l].state2);
    EXPECT_EQ(s.state.ch[0].dataState, lines[l].state2);
    EXPECT_EQ(s.state.ch[0].modeChange, lines[l].a2_change);
    EXPECT_EQ(s.state.ch[2].dataState, lines[l].state1);
    EXPECT_EQ(s.state.ch[5].notInProcess, lines[l].state1 != 0);
    EXPECT_EQ(s.state.ch[14].modeChange, lines[l].a1_change);
  }
}

TEST_F(LoadTest, HsbLoadsSlotsTwoToFiveAndViewsFromItsOwnScan) {
  mwSetInstrument(&mw_hsb);
  // Store line 2, scan 3.
  hsb_xheader& x = mwHsbXheaderStore[1][2];
  x.mixer_181920_temp = 19.0f;
  x.mixer_17_temp = -9999.0f;
  x.cal_temp_1 = 11.0f;
  x.cal_temp_7 = 17.0f;
  // Outside 0 to 3, so the position must become 0 with one message naming the HSB.
  x.SpacViewSelct = 9;
  x.state = 2;
  x.ModeTransFlag = 1;
  for (int v = 0; v < 4; ++v) x.moonang[v] = 10.0f + v;
  for (int v = 0; v < 8; ++v) {
    hsb_calib_footprint& c = cal_ftpt_hsb[1][2][v];
    c.cal_scanang = 80.0f + 10.0f * v;
    // The number encodes its origin: thousands give the view, units the slot. A count taken from
    // the wrong view or slot is recognised by its value, for example 3002 for view 3, slot index
    // 2.
    for (int slot = 0; slot < 5; ++slot) c.cal_counts[slot] = static_cast<uint16_t>(1000 * (v + 1) + slot);
  }
  // View 6 is the second blackbody view and slot index 4 the last calibrated channel, so this must
  // appear as channel index 3, view index 1. The loop below leaves that one out of the plain count
  // check.
  cal_ftpt_hsb[1][2][5].cal_counts[4] = 0xFFFE;
  hsb_l1a_footprint& f = mwHsbFootprintStore[1][2][89];
  for (int slot = 0; slot < 5; ++slot) f.counts[slot] = static_cast<uint16_t>(500 + slot);
  // Another scan of the same line must not leak in.
  mwHsbXheaderStore[1][1].mixer_181920_temp = 99.0f;
  loaded s;
  ASSERT_EQ(s.load({2, 2, 3, 1}), 0);
  const mwDevEng& d = s.eng.dev[0];
  EXPECT_DOUBLE_EQ(d.recPrt[0], 19.0 + 273.15);
  EXPECT_DOUBLE_EQ(d.recPrt[1], -9999.0);
  EXPECT_EQ(d.warmPrtsLoaded, 7);
  EXPECT_DOUBLE_EQ(d.warmPrt[0], 11.0 + 273.15);
  EXPECT_DOUBLE_EQ(d.warmPrt[6], 17.0 + 273.15);
  EXPECT_EQ(d.coldCalPos, 0);
  EXPECT_EQ(logged(pcf_, MW_COLD_POSITION, "of device HSB (scan set 2, scan 3)"), 1);
  for (int v = 0; v < 4; ++v) {
    // Unlike AMSU-A, the HSB record holds a separate moon angle for each space view.
    EXPECT_FLOAT_EQ(d.moonAng[v], 10.0f + v);
    EXPECT_FLOAT_EQ(d.svScanAng[v], 80.0f + 10.0f * v);        // views 1-4
    EXPECT_FLOAT_EQ(d.bbScanAng[v], 80.0f + 10.0f * (v + 4));  // views 5-8
  }
  // Calibrated channel c is product slot c + 2 (index c + 1); slot 1 is never read.
  for (int c = 0; c < 4; ++c) {
    for (int v = 0; v < 4; ++v) {
      EXPECT_EQ(s.cold.ch[c].raw[v], 1000 * (v + 1) + c + 1);
      if (!(c == 3 && v == 1)) {
        EXPECT_EQ(s.warm.ch[c].raw[v], 1000 * (v + 5) + c + 1);
      }
    }
    EXPECT_EQ(s.scene.ch[c][89].count, 500 + c + 1);
  }
  // Only the view holding 0xFFFE is missing; view 0 of the same channel stays valid.
  EXPECT_EQ(s.warm.ch[3].missing[1], 1);
  EXPECT_EQ(s.warm.ch[3].missing[0], 0);
  // One data state for everything; the mode-change flag is the transition flag.
  for (const mwState* st : {&s.state.half[0], &s.state.dev[0], &s.state.ch[0], &s.state.ch[3]}) {
    EXPECT_EQ(st->dataState, 2);
    EXPECT_EQ(st->notInProcess, 1);
    EXPECT_EQ(st->modeChange, 1);
  }
}

// The fill value must survive in both directions, while a true zero converts normally: 0 K becomes
// -273.15 and is not taken for missing data.
TEST(Temperature, CelsiusAndKelvinKeepTheFillValue) {
  const struct {
    double c, k;
  } cases[] = {{0.0, 273.15}, {20.0, 293.15}, {-273.15, 0.0}, {-9999.0, -9999.0}};
  for (const auto& t : cases) {
    EXPECT_DOUBLE_EQ(CelciusToKelvin(t.c), t.k);
    EXPECT_DOUBLE_EQ(KelvinToCelcius(t.k), t.c);
  }
}

}  // namespace
