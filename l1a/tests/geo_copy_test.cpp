// The geolocation's inputs from the level-1A line buffers (times, scan-angle limits, AMSU-A
// readings by antenna mode, space-view angles), the VIS corner interpolation, the AMSU-A
// combination of the three antennas and the granule store.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geo_test_support.h"

namespace {

constexpr double F = -9999.0;

class GeoCopy : public ::testing::Test {
 protected:
  void init(int instrument, int print_level = 0) {
    geo_env_options o;
    o.print_level = print_level;
    geo_env_install(pcf_, o);
    ASSERT_EQ(geo_init(anc_, instrument), 0) << pcf_.log();
  }
  test_pcf pcf_;
  GeoAnc anc_{};
};

void amsu_line(int8_t full1, int8_t warm1, int8_t cold1, int8_t nadir1, int8_t pos1, int8_t full2, int8_t warm2,
               int8_t cold2, int8_t nadir2, int8_t pos2) {
  amsu_xheader& x = xheader_amsu;
  x.a1_Ant_Full_Scan = full1, x.a1_Ant_Warm_Cal = warm1, x.a1_Ant_Cold_Cal = cold1, x.a1_Ant_Nadir = nadir1;
  x.a1_ColdCalPstion = pos1;
  x.a2_Ant_Full_Scan = full2, x.a2_Ant_Warm_Cal = warm2, x.a2_Ant_Cold_Cal = cold2, x.a2_Ant_Nadir = nadir2;
  x.a2_ColdCalPstion = pos2;
  x.state1 = x.state2 = STATE_PROCESS;
  header_data_amsu.nadirTAI = 1000.0;
  for (int i = 0; i < 30; ++i) {
    amsu_l1a_footprint& f = footprint_data_amsu[i];
    f.geo.Time = 1000.0 + 0.2 * i;
    const float nom = static_cast<float>((i - 14.5) * 10.0 / 3.0);
    for (int k = 0; k < 2; ++k) f.scanang_a11[k] = f.scanang_a12[k] = f.scanang_a2[k] = nom;
  }
  for (int v = 0; v < 4; ++v) cal_ftpt_amsu[0][v].cal_tai = 0.0;
}

void set_readings(float* r, float first, float second) {
  r[0] = first;
  r[1] = second;
}

TEST_F(GeoCopy, AmsuReadingsByAntennaMode) {
  init(GEO_AMSU);
  GeoScanIn in{};
  // A1 warm calibration (nominal 178.333 for every footprint), A2 full scan.
  amsu_line(0, 1, 0, 0, 0, 1, 0, 0, 0, 0);
  for (int i = 0; i < 30; ++i) {
    amsu_l1a_footprint& f = footprint_data_amsu[i];
    set_readings(f.scanang_a11, 179.1f, 178.5f);    // second reading within 178.333 +- 0.5
    set_readings(f.scanang_a12, 179.1f, 178.9f);    // second outside, first within 178.333 +- 1.0
    const float nom2 = static_cast<float>((i - 14.5) * 10.0 / 3.0);
    set_readings(f.scanang_a2, nom2 + 2.0f, nom2 - 0.6f);   // neither within its limits
  }
  ASSERT_EQ(copyInputs(anc_, in, 0, 0), 0);
  for (int i : {0, 17, 29}) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(in.fp[i].scanAng[0], 178.5f);
    EXPECT_FLOAT_EQ(in.fp[i].scanAng[1], 179.1f);
    EXPECT_EQ(in.fp[i].scanAng[2], F);
    EXPECT_EQ(in.fp[i].scanAngBad[0] + in.fp[i].scanAngBad[1], 0);
    EXPECT_EQ(in.fp[i].scanAngBad[2], 1);
    // Bits: a12 second reading not used (3), a2 bad (4) and its second not used (5).
    EXPECT_EQ(footprint_data_amsu[i].scanang_qa, (1 << 3) | (1 << 4) | (1 << 5));
    EXPECT_DOUBLE_EQ(in.fp[i].time, 1000.0 + 0.2 * i);
  }
  // Not in full scan with both antennas: space-view angles 0, flags clear; no calibration
  // time: the space view is bad.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(in.calScanAng[k], 0.0);
    EXPECT_EQ(in.calScanAngBad[k], 0);
  }
  EXPECT_EQ(in.spaceViewBad, 1);
  EXPECT_EQ(in.spaceViewTAI, F);
  EXPECT_DOUBLE_EQ(in.nadirTAI, 1000.0);
}

TEST_F(GeoCopy, AmsuSpaceViewsAndModesWithoutANominal) {
  init(GEO_AMSU);
  GeoScanIn in{};
  // Both in full scan: the space views use the cold-calibration position's nominal.
  amsu_line(1, 0, 0, 0, 2, 1, 0, 0, 0, 3);
  set_readings(xheader_amsu.space_scanang_a11, 80.3f, 80.2f);   // SPACE[2] = 80
  set_readings(xheader_amsu.space_scanang_a12, 80.9f, 85.0f);   // first reading within 1.0
  set_readings(xheader_amsu.space_scanang_a2, 77.5f, 78.0f);    // SPACE[3] = 78.333: second
  cal_ftpt_amsu[0][0].cal_tai = 1001.0;
  cal_ftpt_amsu[0][1].cal_tai = 1003.0;
  cal_ftpt_amsu[0][2].cal_tai = 2000.0;   // a warm view: not part of the space-view time
  ASSERT_EQ(copyInputs(anc_, in, 0, 0), 0);
  EXPECT_FLOAT_EQ(in.calScanAng[0], 80.2f);
  EXPECT_FLOAT_EQ(in.calScanAng[1], 80.9f);
  EXPECT_FLOAT_EQ(in.calScanAng[2], 78.0f);
  EXPECT_EQ(in.calScanAngBad[0] + in.calScanAngBad[1] + in.calScanAngBad[2], 0);
  EXPECT_DOUBLE_EQ(in.spaceViewTAI, 1002.0);
  EXPECT_EQ(in.spaceViewBad, 0);

  // A cold-calibration position outside 0..3 has no nominal angle: the space view is bad
  // (and in cold-calibration mode the footprints have no nominal either).
  amsu_line(1, 0, 0, 0, 32, 0, 0, 1, 0, 32);
  for (int i = 0; i < 30; ++i) set_readings(footprint_data_amsu[i].scanang_a2, 0.1f, 0.0f);
  GeoScanIn in2{};
  ASSERT_EQ(copyInputs(anc_, in2, 0, 0), 0);
  EXPECT_EQ(in2.calScanAng[0], 0.0);   // not both in full scan
  // A2 in no known mode: the previous footprint's nominal, 0 for the first; readings at 0 fit.
  EXPECT_DOUBLE_EQ(in2.fp[0].scanAng[2], 0.0);
  EXPECT_DOUBLE_EQ(in2.fp[29].scanAng[2], 0.0);
  EXPECT_EQ(geo_log_count(pcf_, GEO_AMSU_NO_MODE), 30);

  // All three antennas without a reading: bit 7 and an error message (data to be processed).
  amsu_line(1, 0, 0, 0, 0, 1, 0, 0, 0, 0);
  for (float* r : {footprint_data_amsu[4].scanang_a11, footprint_data_amsu[4].scanang_a12,
                   footprint_data_amsu[4].scanang_a2})
    set_readings(r, -9999.0f, -9999.0f);
  footprint_data_amsu[4].geo.Time = -9999.0;
  GeoScanIn in3{};
  ASSERT_EQ(copyInputs(anc_, in3, 0, 0), 0);
  EXPECT_EQ(footprint_data_amsu[4].scanang_qa, 0xBF);
  EXPECT_EQ(in3.fp[4].timeBad, 1);
  EXPECT_EQ(in3.fp[4].time, F);
  EXPECT_EQ(geo_log_count(pcf_, GEO_ANGLE_BAD), 1);
  EXPECT_EQ(geo_log_count(pcf_, GEO_TIME_BAD), 1);
}

TEST_F(GeoCopy, ScanAngleAndCalibrationAngleLimits) {
  // HSB: a calibration angle of exactly 185 is bad; infrared: valid.
  init(GEO_HSB);
  GeoScanIn hsb{};
  xheader_hsb.state = STATE_SPECIAL;
  header_data_hsb.nadirTAI = 0.0;   // a time of 0 is missing
  for (int i = 0; i < 90; ++i) {
    footprint_data_hsb[i].geo.Time = 500.0 + i;
    footprint_data_hsb[i].geo.scanang = 0.0f;
  }
  footprint_data_hsb[10].geo.scanang = 51.0f;     // on the limit: valid
  footprint_data_hsb[11].geo.scanang = 51.01f;    // beyond: bad
  const float cal[4] = {185.0f, -185.0f, 184.9f, -9999.0f};
  for (int v = 0; v < 4; ++v) {
    cal_ftpt_hsb[2][1][v].cal_scanang = cal[v];
    cal_ftpt_hsb[2][1][v].cal_tai = 600.0 + v;
  }
  ASSERT_EQ(copyInputs(anc_, hsb, 2, 1), 0);
  EXPECT_EQ(hsb.calScanAngBad[0], 1);
  EXPECT_EQ(hsb.calScanAngBad[1], 1);
  EXPECT_EQ(hsb.calScanAngBad[2], 0);
  EXPECT_EQ(hsb.calScanAngBad[3], 1);
  EXPECT_EQ(hsb.calScanAng[0], F);
  EXPECT_DOUBLE_EQ(hsb.spaceViewTAI, 601.5);
  EXPECT_EQ(hsb.nadirBad, 1);
  EXPECT_EQ(hsb.fp[10].scanAngBad[0], 0);
  EXPECT_EQ(hsb.fp[11].scanAngBad[0], 1);
  EXPECT_EQ(hsb.fp[11].scanAng[0], F);
  // Special data: the message needs print level 2.
  EXPECT_EQ(geo_log_count(pcf_, GEO_ANGLE_SPECIAL), 0);

  test_pcf pcf2;
  geo_env_options o;
  o.print_level = 2;
  geo_env_install(pcf2, o);
  GeoAnc vesk{};
  ASSERT_EQ(geo_init(vesk, GEO_VESK), 0);
  GeoScanIn ir{};
  for (int i = 0; i < 90; ++i) {
    footprint_data_vesk[i].geo.Time = 700.0 + i;
    footprint_data_vesk[i].geo.scanang = 1.0f;
    footprint_data_vesk[i].geo.state = STATE_SPECIAL;
    footprint_data_vis[i].geo.state = STATE_MISSING;
  }
  footprint_data_vesk[5].geo.scanang = -9999.0f;
  for (int k = 0; k < 4; ++k) {
    calib_footprint_data_vesk[k][0][3].cal_scanang = k == 0 ? 185.0f : k == 1 ? -185.0f : k == 2 ? 185.5f : 0.0f;
    calib_footprint_data_vesk[k][0][3].cal_footprint_TAI = k == 3 ? 0.0 : 800.0 + k;
  }
  ASSERT_EQ(copyInputs(vesk, ir, 3, 0), 0);
  EXPECT_EQ(ir.calScanAngBad[0], 0);
  EXPECT_EQ(ir.calScanAngBad[1], 0);
  EXPECT_EQ(ir.calScanAngBad[2], 1);
  EXPECT_DOUBLE_EQ(ir.calScanAng[0], 185.0);
  EXPECT_DOUBLE_EQ(ir.spaceViewTAI, 801.0);   // the view without a time is left out
  EXPECT_EQ(ir.fp[5].scanAngBad[0], 1);
  EXPECT_EQ(geo_log_count(pcf2, GEO_ANGLE_SPECIAL), 1);
}

TEST_F(GeoCopy, VisCornerAnglesInterpolateBetweenNeighbours) {
  init(GEO_VESK);
  GeoScanIn in{};
  for (int i = 0; i < 90; ++i) {
    in.fp[i].time = 100.0 + i * (8.0 / 357.0);
    in.fp[i].scanAng[0] = -48.95 + 1.1 * i + 0.01 * (i % 3);   // slightly uneven steps
  }
  double off[GEO_MAX_SENSOR_PTS], ang[GEO_MAX_SENSOR_PTS];
  int32_t bad[GEO_MAX_SENSOR_PTS];
  auto expect = [&](int i, int lo, int hi, double o) {
    const GeoFpIn* f = in.fp;
    return f[lo].scanAng[0] + (f[hi].scanAng[0] - f[lo].scanAng[0]) / (f[hi].time - f[lo].time) *
                                  (f[i].time + o - f[lo].time - anc_.scanAngMeasSec);
  };
  struct corner_case {
    int footprint;
    int loBack, hiBack;     // neighbours of the corners with a negative time offset
    int loAhead, hiAhead;   // and with a positive one
  } cases[] = {{0, 0, 1, 0, 1}, {40, 39, 40, 40, 41}, {89, 88, 89, 88, 89}};
  for (const corner_case& c : cases) {
    SCOPED_TRACE(c.footprint);
    ASSERT_EQ(setVisAngsAndTimes(anc_, in, c.footprint, off, ang, bad), 0);
    EXPECT_EQ(off[0], 0.0);
    EXPECT_EQ(ang[0], in.fp[c.footprint].scanAng[0]);
    for (int p = 1; p < 17; ++p) {
      const double o = anc_.sensorPt[p].timeOffsetSec;
      EXPECT_EQ(off[p], o);
      EXPECT_EQ(bad[p], 0);
      const bool back = o < 0.0;
      EXPECT_NEAR(ang[p], expect(c.footprint, back ? c.loBack : c.loAhead, back ? c.hiBack : c.hiAhead, o), 1e-12) << p;
    }
  }
  // Footprints 88 and 89 at the same time: no interpolation, the corners are bad (angle 0),
  // nothing divides by zero.
  in.fp[89].time = in.fp[88].time;
  ASSERT_EQ(setVisAngsAndTimes(anc_, in, 89, off, ang, bad), 0);
  for (int p = 1; p < 17; ++p) {
    EXPECT_EQ(bad[p], 1);
    EXPECT_EQ(ang[p], 0.0);
  }
  EXPECT_EQ(bad[0], 0);
  // A neighbour without an angle or a time.
  in.fp[89].time = in.fp[88].time + 0.0224;
  in.fp[41].scanAngBad[0] = 1;
  in.fp[39].timeBad = 1;
  ASSERT_EQ(setVisAngsAndTimes(anc_, in, 40, off, ang, bad), 0);
  for (int p = 1; p < 17; ++p) EXPECT_EQ(bad[p], 1) << p;
}

TEST_F(GeoCopy, AmsuCombinationOfTheThreeAntennas) {
  init(GEO_AMSU);
  auto view = [](double deg, double v[3]) {
    v[0] = 0.0;
    v[1] = std::sin(deg * M_PI / 180.0);
    v[2] = std::cos(deg * M_PI / 180.0);
  };
  struct combo_case {
    const char* what;
    int bad[3];
    double ang[3];
    float viewang;
    float angdev[3];
    int qa;
    int surrogate;
  } cases[] = {
      {"only A2", {1, 1, 0}, {0, 0, 20.0}, 20.0f, {-9999, -9999, 0}, 3, 2},
      {"only A1-2", {1, 0, 1}, {0, -5.0, 0}, -5.0f, {-9999, 0, -9999}, 5, 1},
      {"none", {1, 1, 1}, {0, 0, 0}, -9999.0f, {-9999, -9999, -9999}, 7, 2},
      // All three: weights 9, 4, 2 of 15; A2 0.6 degrees off the combined view.
      {"all", {0, 0, 0}, {10.0, 10.0, 10.6}, 10.08f, {0.08f, 0.08f, 0.52f}, 1 << 5, 0},
      {"A1-1 and A2", {0, 1, 0}, {10.0, 0, 11.0}, 10.0f + 2.0f / 11.0f, {2.0f / 11.0f, -9999, 9.0f / 11.0f},
       (1 << 1) | (1 << 5), 0},
  };
  for (const combo_case& c : cases) {
    SCOPED_TRACE(c.what);
    GeoFpIn fp{};
    double v[GEO_MAX_SENSOR_PTS][3] = {};
    int32_t bad[GEO_MAX_SENSOR_PTS] = {};
    for (int k = 0; k < 3; ++k) {
      fp.scanAng[k] = c.ang[k];
      fp.scanAngBad[k] = bad[k] = c.bad[k];
      if (!c.bad[k]) view(c.ang[k], v[k]);
    }
    GeoFpOut out{};
    ASSERT_EQ(collapseAMSUVecs(anc_, fp, v, out, bad), 0);
    EXPECT_NEAR(out.viewang, c.viewang, 1e-4);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.angdev[k], c.angdev[k], 1e-4) << k;
    EXPECT_EQ(out.viewang_qa, c.qa);
    EXPECT_EQ(out.surrogateRefl, c.surrogate);
    const bool none = c.bad[0] && c.bad[1] && c.bad[2];
    EXPECT_EQ(bad[0], none ? 1 : 0);
    if (none) {
      EXPECT_EQ(v[0][0], F);
    } else {
      // Vector 0 is the view at the combined angle (the only antenna's, when one is left).
      double e[3];
      view(c.viewang, e);
      EXPECT_LT(geo_angle_deg(v[0], e), 1e-3);
    }
  }
}

TEST(GeoStore, NodeCharactersAndCounts) {
  GeoGranStore store{};
  GeoScanIn in{};
  GeoScanOut out{};
  const char nodes[] = {'E', 'A', 'E', 'A', 'D', 'E'};
  for (int s = 0; s < 6; ++s) {
    out = GeoScanOut{};
    in.nadirTAI = 100.0 * s;
    out.node_char = nodes[s];
    out.subSatLat = s;
    out.satgeoqa = s == 2 ? 1 : 0;
    out.moongeoqa = s >= 4 ? 4 : 0;
    out.fp[3].ftptgeoqa = 8;
    out.fp[7].zengeoqa = out.fp[8].zengeoqa = 1;
    updateStoredData(in, out, store, 90, s == 0);
    EXPECT_EQ(out.numFtptQA, 1);
    EXPECT_EQ(out.numZenQA, 2);
    EXPECT_EQ(out.numDemQA, 0);
  }
  EXPECT_EQ(store.firstNodeChar, 'A');
  EXPECT_EQ(store.lastValidNodeChar, 'D');
  EXPECT_EQ(store.first.nadirTAI, 0.0);
  EXPECT_EQ(store.first.subSatLat, 0.0);
  EXPECT_EQ(store.last.nadirTAI, 500.0);
  EXPECT_EQ(store.last.subSatLat, 5.0);
  EXPECT_EQ(store.num_satgeoqa, 1);
  EXPECT_EQ(store.num_glintgeoqa, 0);
  EXPECT_EQ(store.num_moongeoqa, 2);
  EXPECT_EQ(store.num_ftptgeoqa, 6);
  EXPECT_EQ(store.num_zengeoqa, 12);
  EXPECT_EQ(store.num_demgeoqa, 0);
}

}  // namespace
