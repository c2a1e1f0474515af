// The microwave unpackers on packets of the synthetic layouts: the worked times, angle wraps,
// the fills of the special-calibration packets, the serial number widths, the HSB deleted
// channel, and what a failed conversion leaves in an integer field.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "decom.h"
#include "dmap_tables_test.h"
#include "l1a_records.h"
#include "mode.h"
#include "mw_test_packets.h"
#include "mw_unpack.h"

namespace {

// The angle polynomial of the synthetic tables spans -180..180 degrees; these tests give it
// the range -256..256 (count / 128 - 256), so that angles past +-180 can be sent and every
// test angle is exact.
constexpr double ANGLE_C0 = -256.0, ANGLE_C1 = 1.0 / 128.0;
uint32_t angle_count(double deg) { return static_cast<uint32_t>(std::lround((deg - ANGLE_C0) / ANGLE_C1)); }

class mw_unpack_test : public tables_test {
 protected:
  void SetUp() override {
    tables_test::SetUp();
    tablesynth_build(&tables, tablesynth_options{});
    ASSERT_NO_FATAL_FAILURE(load_generated(tables, 0));
    for (int i = 0; i < num_poly_entries; ++i)
      if (polyconvTable[i].key == 1) {
        polyconvTable[i].coef[0] = ANGLE_C0;
        polyconvTable[i].coef[1] = ANGLE_C1;
      }
  }
  // The packet decommutated into its record.
  dmap_node* decode(const mw_packet& p) {
    dmap_node* rec = record(p.rec->apid);
    EXPECT_NE(rec, nullptr);
    decommutate(rec, p.bytes.data());
    return rec;
  }
  synth_tables tables;
};

struct number_row {
  const char* what;
  double actual;
  double expected;
  double tolerance;
};

void check_rows(const std::vector<number_row>& rows) {
  for (const number_row& r : rows) EXPECT_NEAR(r.actual, r.expected, r.tolerance) << r.what;
}

TEST_F(mw_unpack_test, WorkedTimesAnglesAndFillsAsATable) {
  constexpr int SS = 2;
  // AMSU-A1 science packet 1 at 1000.4: t0 = 1000 + 0.08626.
  mw_packet p261 = make_mw_packet(tables, 261, 1000.4);
  set_good_modes(p261);
  put_amsu_a1_data1(decode(p261), 0, SS, p261.bytes.data());
  const double a1_fp29 = AMSU_A1_footprint_time[29];
  const double a1_fp0 = AMSU_A1_footprint_time[0];
  const double a1_view3 = cal_ftpt_amsu[SS][3].cal_tai;

  // AMSU-A1 science packet 2: warm-load angles wrapped (low end first), cold-space angles
  // as sent; its calibration counts.
  mw_packet p262 = make_mw_packet(tables, 262, 1000.6);
  p262.set("AS1_VA_RFLPOS1WCAL_1", angle_count(181.5));   // A1-1 warm reading 1
  p262.set("AS1_VA_RFLPOS2WCAL_1", angle_count(-190.0));  // A1-2 warm reading 1
  p262.set("AS1_VA_RFLPOS1CCAL_1", angle_count(181.5));   // A1-1 cold reading 1
  p262.set("AS1_VA_RADDTCCA1CH03", 1234);
  p262.set("AS1_VA_RADDTWCA2CH15", 4321);
  put_amsu_a1_data2(decode(p262), 0, SS);

  // AMSU-A2 science packet at 2000.6: t0 = 2001 + 0.08247; both angle kinds wrapped.
  mw_packet p290 = make_mw_packet(tables, 290, 2000.6);
  set_good_modes(p290);
  p290.set("AS2_VA_COLDCALRDNG1", angle_count(181.5));
  p290.set("AS2_VA_WARMCALRDNG1", angle_count(-190.0));
  p290.set("AS2_SS_UNITSERIAL", 200);
  put_amsu_a2_data(decode(p290), 0, SS, p290.bytes.data());
  const int16_t serial_290 = xheader_amsu.a2_UnitSerialNum;
  const double a2_view0 = cal_ftpt_amsu[SS][0].cal_tai;

  // HSB scan 1 at 500.2: d = 8/3, T = trunc(498.4039) - 0.491 + d.
  mw_packet p342 = make_mw_packet(tables, 342, 500.2);
  set_good_modes(p342);
  put_hsb(decode(p342), 1, SS, p342.bytes.data());

  const double d = 8.0 / 3.0, T = 498.0 - 0.491 + d;
  check_rows({
      {"261 t0 (footprint 0)", a1_fp0, 1000.08626, 1e-6},
      {"261 footprint 29", a1_fp29, 1005.959224, 1e-6},
      {"261 view 3 cal_tai", a1_view3, 1000.08626 + 7.326, 1e-6},
      {"290 footprint 0", AMSU_A2_footprint_time[0], 2001.08247, 1e-6},
      {"290 footprint 29", AMSU_A2_footprint_time[29], 2001.08247 + 29 * 0.2025, 1e-6},
      {"290 view 0 cal_tai", a2_view0, 2001.08247 + 6.299, 1e-6},
      {"HSB T (footprint 0)", footprint_data_hsb[0].geo.Time, 500.1756667, 1e-6},
      {"HSB footprint 89", footprint_data_hsb[89].geo.Time, T + 89 * 0.019, 1e-9},
      {"HSB view 0 cal_tai", cal_ftpt_hsb[SS][1][0].cal_tai, T + 1.813, 1e-9},
      {"HSB view 7 cal_tai", cal_ftpt_hsb[SS][1][7].cal_tai, T + 2.232, 1e-9},
      {"262 warm 181.5 (A1-1)", xheader_amsu.bb_scanang_a11[0], -178.5, 0},
      {"262 warm -190 (A1-2)", xheader_amsu.bb_scanang_a12[0], 170.0, 0},
      {"262 cold 181.5 kept", xheader_amsu.space_scanang_a11[0], 181.5, 0},
      {"290 cold 181.5", xheader_amsu.space_scanang_a2[0], -178.5, 0},
      {"290 warm -190", xheader_amsu.bb_scanang_a2[0], 170.0, 0},
      {"290 serial 200 (low 8 bits, signed)", static_cast<double>(serial_290), -56, 0},
      {"262 view 0 channel 3", static_cast<double>(cal_ftpt_amsu[SS][0].cal_counts[2]), 1234, 0},
      {"262 view 3 channel 15", static_cast<double>(cal_ftpt_amsu[SS][3].cal_counts[14]), 4321, 0},
  });

  // The special-calibration packets blank the calibration views of their own channels only.
  mw_packet p289 = make_mw_packet(tables, 289, 2008.6);
  p289.set("AS2_SS_UNITSERIAL", 200);
  put_amsu_a2_sp_calib(decode(p289), 0, SS, p289.bytes.data());
  const int16_t serial_289 = xheader_amsu.a2_UnitSerialNum;
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(cal_ftpt_amsu[SS][v].cal_tai, -9999.0) << v;
    EXPECT_EQ(cal_ftpt_amsu[SS][v].cal_counts[0], 65534);
    EXPECT_EQ(cal_ftpt_amsu[SS][v].cal_counts[1], 65534);
  }
  EXPECT_EQ(cal_ftpt_amsu[SS][0].cal_counts[2], 1234);   // slots 2-14 as 262 left them
  EXPECT_EQ(cal_ftpt_amsu[SS][3].cal_counts[14], 4321);

  mw_packet p288 = make_mw_packet(tables, 288, 2009.6);
  p288.set("AS2_SS_UNITSERIAL", 200);
  put_amsu_a2_no_mode(decode(p288));
  const int16_t serial_288 = xheader_amsu.a2_UnitSerialNum;

  for (amsu_calib_footprint& c : cal_ftpt_amsu[SS]) c.cal_counts[0] = 77;
  mw_packet p260 = make_mw_packet(tables, 260, 1000.6);
  put_amsu_a1_sp_calib2(decode(p260), 0, SS);
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(cal_ftpt_amsu[SS][v].cal_tai, -9999.0);
    for (int s = 2; s < 15; ++s) EXPECT_EQ(cal_ftpt_amsu[SS][v].cal_counts[s], 65534) << v << " " << s;
    EXPECT_EQ(cal_ftpt_amsu[SS][v].cal_counts[0], 77);
  }
  check_rows({{"289 serial 200 (low 16 bits)", static_cast<double>(serial_289), 200, 0},
              {"288 serial 200 (low 16 bits)", static_cast<double>(serial_288), 200, 0}});

  // HSB has no channel in count slot 0.
  for (const hsb_l1a_footprint& f : footprint_data_hsb) EXPECT_EQ(f.counts[0], 65534);
  for (const hsb_calib_footprint& c : cal_ftpt_hsb[SS][1]) EXPECT_EQ(c.cal_counts[0], 65534);
}

// Each footprint group lands in its footprint: the packets carry a distinct count in every
// channel of every footprint and view, and an angle per reading.
TEST_F(mw_unpack_test, EveryCountAndAngleLandsInItsFootprintAndView) {
  constexpr int SS = 7;
  auto count_of = [](int fp, int ch) { return static_cast<uint32_t>(1000 + 100 * fp + ch); };
  auto angle_of = [](int fp, int reading, int antenna) { return -60.0 + 4 * fp + reading + 0.25 * antenna; };
  char name[40];
  mw_packet p261 = make_mw_packet(tables, 261, 3000.0), p262 = make_mw_packet(tables, 262, 3000.2);
  mw_packet p290 = make_mw_packet(tables, 290, 3000.1);
  for (int fp = 1; fp <= 30; ++fp) {
    for (int reading = 1; reading <= 2; ++reading)
      for (int antenna = 1; antenna <= 2; ++antenna) {
        std::snprintf(name, sizeof name, "AS1_VA_RFLPOS%dSC%02d_%d", antenna, fp, reading);
        for (mw_packet* p : {&p261, &p262})
          if (tablesynth_field_index(*p->rec, name) >= 0) p->set(name, angle_count(angle_of(fp, reading, antenna)));
      }
    for (int ch = 3; ch <= 15; ++ch) {
      std::snprintf(name, sizeof name, "AS1_VA_RADDTSC%02dCH%02d", fp, ch);
      for (mw_packet* p : {&p261, &p262})
        if (tablesynth_field_index(*p->rec, name) >= 0) p->set(name, count_of(fp, ch));
    }
    for (int r = 1; r <= 2; ++r) {
      std::snprintf(name, sizeof name, "AS2_VA_FP%02dREADING%d", fp, r);
      p290.set(name, angle_count(angle_of(fp, r, 3)));
    }
    for (int ch = 1; ch <= 2; ++ch) {
      std::snprintf(name, sizeof name, "AS2_VA_FP%02dRADNCCH%d", fp, ch);
      p290.set(name, count_of(fp, ch));
    }
  }
  put_amsu_a1_data1(decode(p261), 0, SS, p261.bytes.data());
  put_amsu_a1_data2(decode(p262), 0, SS);
  put_amsu_a2_data(decode(p290), 0, SS, p290.bytes.data());
  int bad = 0;
  for (int f = 0; f < 30; ++f) {
    const amsu_l1a_footprint& fp = footprint_data_amsu[f];
    for (int ch = 1; ch <= 15; ++ch)
      if (fp.counts[ch - 1] != count_of(f + 1, ch) && ++bad < 5) ADD_FAILURE() << "footprint " << f << " channel " << ch;
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(fp.scanang_a11[r], angle_of(f + 1, r + 1, 1)) << f;
      EXPECT_EQ(fp.scanang_a12[r], angle_of(f + 1, r + 1, 2)) << f;
      EXPECT_EQ(fp.scanang_a2[r], angle_of(f + 1, r + 1, 3)) << f;
    }
    EXPECT_EQ(fp.geo.footprint_index, f);
  }
  EXPECT_EQ(bad, 0);

  // HSB: footprint f, slot s carries 10 f + s; view v likewise.
  mw_packet p342 = make_mw_packet(tables, 342, 4000.0);
  for (int f = 1; f <= 90; ++f)
    for (int ch = 17; ch <= 20; ++ch) {
      std::snprintf(name, sizeof name, "HSB_VA_EV_%02d_CH%d", f, ch);
      p342.set(name, static_cast<uint32_t>(10 * f + ch - 16));
    }
  for (int v = 1; v <= 8; ++v) {
    std::snprintf(name, sizeof name, "HSB_XD_SHFT_PS_SV_S%d", v);
    p342.set(name, angle_count(10.0 * v));
    for (int ch = 17; ch <= 20; ++ch) {
      std::snprintf(name, sizeof name, "HSB_VA_SV_S%d_CH%d", v, ch);
      p342.set(name, static_cast<uint32_t>(5000 + 10 * v + ch - 16));
    }
  }
  put_hsb(decode(p342), 2, SS, p342.bytes.data());
  for (int f = 0; f < 90; ++f)
    for (int s = 1; s < 5; ++s) ASSERT_EQ(footprint_data_hsb[f].counts[s], 10 * (f + 1) + s) << f << " " << s;
  for (int v = 0; v < 8; ++v) {
    EXPECT_EQ(cal_ftpt_hsb[SS][2][v].cal_scanang, 10.0f * (v + 1));
    for (int s = 1; s < 5; ++s) EXPECT_EQ(cal_ftpt_hsb[SS][2][v].cal_counts[s], 5000 + 10 * (v + 1) + s);
  }
}

// A flag whose conversion cannot be made stores the fill of its field (32 in an 8-bit field,
// -9999 in the 16-bit serial number), not the low bits of -9999.
TEST_F(mw_unpack_test, AFailedIntegerConversionStoresTheFieldsFill) {
  dmap_node* rec = record(290);
  ASSERT_NE(rec, nullptr);
  // Give the serial number and the scanner-power flag a curve whose polynomial is missing.
  calcurve_record* curve = nullptr;
  for (int i = 0; i < num_calcurve_table_entries; ++i)
    if (calcurveTable[i].poly) curve = &calcurveTable[i];
  ASSERT_NE(curve, nullptr);
  const polyconv_row* saved = curve->poly;
  curve->poly = nullptr;
  curve->high = 1LL << 32;
  dmap_entry* serial = entry(rec, "AS2_SS_UNITSERIAL");
  dmap_entry* power = entry(rec, "AS2_PS_SCNPW10B11");
  ASSERT_TRUE(serial && power);
  const calcurve_record* s0 = serial->curve[CURVE_PLAIN];
  const calcurve_record* p0 = power->curve[CURVE_PLAIN];

  mw_packet p = make_mw_packet(tables, 290, 100.0);
  set_good_modes(p);
  p.set("AS2_SS_UNITSERIAL", 7);
  decommutate(rec, p.bytes.data());
  serial->curve[CURVE_PLAIN] = curve;
  power->curve[CURVE_PLAIN] = curve;
  put_amsu_a2_data(rec, 0, 0, p.bytes.data());
  serial->curve[CURVE_PLAIN] = s0;
  power->curve[CURVE_PLAIN] = p0;
  curve->poly = saved;

  EXPECT_EQ(xheader_amsu.a2_UnitSerialNum, -9999);
  EXPECT_EQ(xheader_amsu.a2_ScannerPwr, 32);
  EXPECT_EQ(xheader_amsu.a2_ADC_LatchupFl, 1);   // its own conversion (no curve: the count)
}

TEST(mw_time_base, WrapsAndTimeBasesAsATable) {
  struct row {
    float in, high_first, low_first;
  };
  for (const row& r : {row{181.5f, -178.5f, -178.5f}, row{-190.0f, 170.0f, 170.0f}, row{180.0f, 180.0f, 180.0f},
                       row{-180.0f, -180.0f, -180.0f}, row{0.0f, 0.0f, 0.0f}, row{-9999.0f, -9999.0f, -9999.0f}}) {
    EXPECT_EQ(amsu_wrap_high_first(r.in), r.high_first) << r.in;
    EXPECT_EQ(amsu_wrap_low_first(r.in), r.low_first) << r.in;
  }
  EXPECT_NEAR(amsu_time_base(1000.4, AMSU_A1_TIME_OFFSET), 1000.08626, 1e-9);
  EXPECT_NEAR(amsu_time_base(1000.5, AMSU_A1_TIME_OFFSET), 1001.08626, 1e-9);
  EXPECT_NEAR(hsb_time_base(500.2, 1), 500.1756667, 1e-7);
  // The three scans of a scan set starting at 491 s, each packet 0.6294 s after its scan's
  // start: d = 8 s / 3 times the scan, so the scans' time bases lie 8/3 s apart.
  for (int s = 0; s < 3; ++s) {
    const double packet = 491.0 + s * 8.0 / 3.0 + 0.6294;
    EXPECT_NEAR(hsb_time_base(packet, s), 491.0 + 1.0 - 0.491 + s * 8.0 / 3.0, 1e-9) << "scan " << s;
  }
}

}  // namespace
