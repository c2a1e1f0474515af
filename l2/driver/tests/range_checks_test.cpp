// Range checks of a stage's retrieved values and the quality-flag downgrade of the result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "l2_blocks.h"
#include "l2_driver_spine.h"
#include "l2_qa.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

// A value at position t of the logarithmic range lo..hi (-0.5 at lo, +0.5 at hi).
float at_position(double t, double lo, double hi) {
  // The inverse of the position the checks work with: the centre is the mean of the two logarithms
  // and t is a fraction of their distance. For 500..1100 the position 0.54 is 1100 * exp(0.04 * ln
  // 2.2), about 1135.
  return static_cast<float>(std::exp((std::log(hi) + std::log(lo)) / 2.0 + t * (std::log(hi) - std::log(lo))));
}

// Every test starts from a cleared qc with the same limits at each level, which a test may then
// narrow. The checks run on logarithms, so the gas value 10 of clean_record lies exactly in the
// middle of 1..100.
struct RangeChecks : ::testing::Test {
  test_pcf pcf;
  void SetUp() override {
    pcf.install();
    std::memset(&qc, 0, sizeof qc);
    qc.psurf_min = 100.0f;
    qc.psurf_max = 1100.0f;
    qc.tsurf_min = 200.0f;
    qc.tsurf_max = 350.0f;
    qc.min_lat = -50.0f;
    qc.max_lat = 50.0f;
    for (int32_t k = 0; k < L2_LEVELS; ++k) {
      // The last-layer test narrows mw_col7 to show that stage 0 takes its upper temperature limit
      // from there.
      qc.tprof_min[k] = qc.mw_col6[k] = 150.0f;
      qc.tprof_max[k] = qc.mw_col7[k] = 350.0f;
      for (float* lo : {qc.h2oprof_min, qc.o3prof_min, qc.coprof_min, qc.ch4prof_min}) lo[k] = 1.0f;
      for (float* hi : {qc.h2oprof_max, qc.o3prof_max, qc.coprof_max, qc.ch4prof_max}) hi[k] = 100.0f;
    }
  }
};

// The flag bits come in pairs, the lower bit for below and the higher for above: 0x01/0x02 outside
// but short of the warning, 0x04/0x08 warning, 0x10/0x20 error, with 0x40 alone for a value that
// has no position. The excess is |t| - 0.5, so t = 0.54 is 4 % above and t = 0.56 is 6 %, past the
// 0.05 passed as error limit.
TEST_F(RangeChecks, ScalarPositionsGiveTheirBits) {
  const double lo = 500.0, hi = 1100.0;
  struct row {
    double value;   // a value, or (when position is set) ignored
    double t;       // position in the range
    bool by_position;
    float warn;
    int8_t bits;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const row rows[] = {
      {1100.0, 0, false, 0.0f, 0},             // exactly at the upper limit: in range
      {500.0, 0, false, 0.0f, 0},              // exactly at the lower limit
      {0, 0.54, true, 0.0f, 0x08},             // within 5 % above: warning
      {0, 0.56, true, 0.0f, 0x20},             // beyond 5 %: error
      {0, -0.54, true, 0.0f, 0x04},
      {0, -0.56, true, 0.0f, 0x10},
      {0, 0.53, true, 0.04f, 0x02},            // above, short of the warning
      {0, -0.53, true, 0.04f, 0x01},
      {0, 0.0, true, 0.0f, 0},
      {0.0, 0, false, 0.0f, 0x40},             // zero: ln 0 is no position
      {-3.0, 0, false, 0.0f, 0x40},
      {nan, 0, false, 0.0f, 0x40},
      {std::numeric_limits<double>::infinity(), 0, false, 0.0f, 0x40},
  };
  for (const row& r : rows) {
    const float v = r.by_position ? at_position(r.t, lo, hi) : static_cast<float>(r.value);
    int8_t flags = 0;
    check_range_scalar(v, 500.0f, 1100.0f, r.warn, 0.05f, "Fnl", "Psurf", &flags, 3, 4, false);
    EXPECT_EQ(flags, r.bits) << "t " << r.t << " value " << v;
  }
  // Bits add to those already there; messages only with the print switch.
  int8_t flags = 0x01;
  check_range_scalar(at_position(0.7, lo, hi), 500.0f, 1100.0f, 0.0f, 0.05f, "Fnl", "Psurf", &flags, 3, 4, false);
  EXPECT_EQ(flags, 0x21);
  EXPECT_EQ(logged(pcf, 106506369), 0);
  flags = 0;
  check_range_scalar(at_position(0.7, lo, hi), 500.0f, 1100.0f, 0.0f, 0.05f, "Fnl", "Psurf", &flags, 3, 4, true);
  check_range_scalar(at_position(-0.52, lo, hi), 500.0f, 1100.0f, 0.0f, 0.05f, "Reg", "Tsurf", &flags, 3, 4, true);
  EXPECT_EQ(logged(pcf, 106506369, "Fnl Psurf"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106506369, "5%"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106506372, "Reg Tsurf"), 1) << pcf.log();
}

TEST_F(RangeChecks, ProfileLevelsAreCountedByTheirExcursion) {
  float lo[10], hi[10], p[10];
  for (int k = 0; k < 10; ++k) {
    lo[k] = 10.0f;
    hi[k] = 1000.0f;
  }
  // Taking 0.5 off the size of t gives the excess: 0.2 and 0.12 fall in the 10 % class, 0.4 and
  // 0.3 in the 25 % class, and below the range 0.15, 0.27 and 0.7 in one class each. The 0.05 at
  // index 8 is outside but under 10 %, so no counter takes it.
  const double t[10] = {0.0, 0.7, 0.9, 0.62, 0.8, -0.65, -0.77, -1.2, 0.55, 0.0};
  for (int k = 0; k < 10; ++k) p[k] = at_position(t[k], 10.0, 1000.0);
  p[9] = -1.0f;   // invalid: counted bad, no excess
  prof_range_chk r{};
  // Levels 0 to 9 are given inclusively, counted from 0, whereas the message counts from 1: index
  // 7 is reported as level 8 of 10.
  check_range(p, lo, hi, 0.1f, 0.25f, 0.5f, "Fnl", "H2OCD", "Layer", 0, 9, &r, 2, 5, true, 10);
  EXPECT_EQ(r.num_hi_50, 0);
  EXPECT_EQ(r.num_hi_25, 2);   // 0.9, 0.8
  EXPECT_EQ(r.num_hi_10, 2);   // 0.7, 0.62
  EXPECT_EQ(r.num_lo_50, 1);   // -1.2
  EXPECT_EQ(r.num_lo_25, 1);   // -0.77
  EXPECT_EQ(r.num_lo_10, 1);   // -0.65
  EXPECT_EQ(r.num_bad, 1);
  EXPECT_EQ(r.flags, 0x40 | 0x10 | 0x08 | 0x04 | 0x02 | 0x01);
  EXPECT_NEAR(r.worst_case, -70.0f, 1e-3);   // level 8, 70 % below
  // Invalid levels decide the message; the worst level and the counts are in it.
  const auto lines = log_lines(pcf, 106506389);
  ASSERT_EQ(lines.size(), 1u) << pcf.log();
  EXPECT_NE(lines[0].find("Fnl(H2OCD 8 of 10)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("1 Bad; 1 Lo50; 2 Hi25; 1 Lo25; 2 Hi10; 1 Lo10 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("70% below"), std::string::npos) << lines[0];

  // The message code follows the worst class; nothing is logged for a clean profile.
  struct row {
    double t;
    long code;
  };
  for (const row c : {row{1.2, 106506388}, row{0.8, 106506387}, row{-0.62, 106506386}}) {
    prof_range_chk one{};
    float v = at_position(c.t, 10.0, 1000.0);
    check_range(&v, lo, hi, 0.1f, 0.25f, 0.5f, "Reg", "COCD", "Layer", 0, 0, &one, 2, 5, true, 1);
    EXPECT_EQ(logged(pcf, c.code, "Reg(COCD 1 of 1)"), 1) << c.t << pcf.log();
  }
  prof_range_chk clean{};
  float v = 100.0f;
  check_range(&v, lo, hi, 0.1f, 0.25f, 0.5f, "Reg", "CH4CD", "Layer", 0, 0, &clean, 2, 5, true, 1);
  EXPECT_EQ(clean.flags, 0);
  EXPECT_EQ(clean.worst_case, 0.0f);
  EXPECT_EQ(logged(pcf, 106506386, "CH4CD"), 0);
  // An empty level range is invalid.
  prof_range_chk empty{};
  // First 30, last 29. The array p has just ten elements, so the empty range has to be recognised
  // before a level is read; it counts as one bad level.
  check_range(p, lo, hi, 0.1f, 0.25f, 0.5f, "Reg", "Tlayer", "Layer", 30, 29, &empty, 2, 5, false, 30);
  EXPECT_EQ(empty.flags, 0x40);
  EXPECT_EQ(empty.num_bad, 1);
}

// A record whose temperatures and gases lie inside every limit, nSurfSup n, surface between
// levels n-1 and n of a grid of 10 hPa steps.
level2_data clean_record(int32_t n, level2_header& h) {
  level2_data r{};
  for (int32_t k = 0; k < L2_LEVELS; ++k) {
    h.plev[k] = 10.0f * static_cast<float>(k + 1);
    r.TAirSup[k] = 250.0f;
    r.H2OCDSup[k] = r.O3CDSup[k] = r.COCDSup[k] = r.CH4CDSup[k] = 10.0f;
  }
  r.nSurfSup = n;
  // Half-way between the pressure 10 (n - 1) of level n-1 and 10 n of level n, so n = 50 gives
  // 495.
  r.PSurfStd = 10.0f * static_cast<float>(n) - 5.0f;
  r.TSurfStd = 280.0f;
  r.nSup_mid_top_bndry = 40;
  r.nSup_bot_mid_bndry = 60;
  return r;
}

TEST_F(RangeChecks, StageChecksCoverTheirLayers) {
  level2_header h{};
  // Every layer far too warm: the counts give the layers checked.
  struct row {
    int32_t stage;
    int32_t n;
    int hi50;        // layers counted
    uint8_t bits;    // flags of the temperature record
  };
  // Stage 0 counts from layer 5 and stages 1 and 2 from layer 31, down to layer n: 75 - 5 + 1 = 71
  // and 75 - 31 + 1 = 45. With n = 30 in stage 1 or n = 4 in stage 0 no layer is left, which gives
  // 0x40 and one bad level.
  const row rows[] = {{1, 31, 1, 0x20}, {1, 30, 0, 0x40}, {1, 75, 45, 0x20}, {0, 75, 71, 0x20},
                      {2, 75, 45, 0x20}, {0, 4, 0, 0x40}};
  for (const row& c : rows) {
    level2_data r = clean_record(c.n, h);
    // 900 lies about 111 % above the 150..350 range, so each layer checked lands in num_hi_50 and
    // the counter tells how many there were.
    for (float& t : r.TAirSup) t = 900.0f;
    check_l2(r, h, c.stage, 1, 1);
    const prof_range_chk& t = c.stage == 0 ? r.MW_tair_range : c.stage == 1 ? r.reg_tair_range : r.fin_tair_range;
    EXPECT_EQ(t.num_hi_50, c.hi50) << c.stage << " " << c.n;
    EXPECT_EQ(t.flags, c.bits) << c.stage << " " << c.n;
    EXPECT_EQ(t.num_bad, c.bits == 0x40 ? 1 : 0);
    if (c.stage == 2) {
      // layers 31..40, 41..60, 61..75
      EXPECT_EQ(r.fin_tair_range_hi.num_hi_50, 10);
      EXPECT_EQ(r.fin_tair_range_mid.num_hi_50, 20);
      EXPECT_EQ(r.fin_tair_range_lo.num_hi_50, 15);
    }
  }
  // The gases of layers 5..n, only in stages 1 and 2; the MW block has none.
  level2_data r = clean_record(50, h);
  r.O3CDSup[3] = 1.0e6f;    // layer 4: not checked
  r.O3CDSup[4] = 1.0e6f;    // layer 5
  r.CH4CDSup[49] = -1.0f;   // layer 50, the last
  r.CH4CDSup[50] = -1.0f;   // below the surface: not checked
  check_l2(r, h, 1, 1, 1);
  EXPECT_EQ(r.reg_ozocd_range.num_hi_50, 1);
  EXPECT_EQ(r.reg_ch4cd_range.num_bad, 1);
  EXPECT_EQ(r.reg_h2ocd_range.flags, 0);
  EXPECT_EQ(r.reg_cocd_range.flags, 0);
  EXPECT_EQ(r.reg_tair_range.flags, 0);
  EXPECT_EQ(r.reg_psurf_range, 0);
  EXPECT_EQ(r.reg_tsurf_range, 0);
  EXPECT_EQ(r.fin_ozocd_range.flags, 0) << "other blocks untouched";
}

// The last layer ends at the surface instead of at level n. At 95 hPa, half-way between 90 and
// 100, linear interpolation gives 260, and the mean of 250 and 260 is 255. Skipping this step
// would average 250 and 270 to 260 and break the first limit.
TEST_F(RangeChecks, TheLastLayerIsClosedAtTheSurface) {
  level2_header h{};
  level2_data r = clean_record(10, h);
  r.TAirSup[8] = 250.0f;   // level 9 at 90 hPa
  r.TAirSup[9] = 270.0f;   // level 10 at 100 hPa
  r.PSurfStd = 95.0f;      // surface temperature 260: the last layer 255
  qc.mw_col7[9] = 255.0f;
  check_l2(r, h, 0, 1, 1);
  EXPECT_EQ(r.MW_tair_range.flags, 0) << "exactly at the upper limit";
  EXPECT_EQ(r.MW_tair_range.worst_case, 0.0f);
  qc.mw_col7[9] = 254.0f;
  level2_data s = clean_record(10, h);
  s.TAirSup[9] = 270.0f;
  s.PSurfStd = 95.0f;
  check_l2(s, h, 0, 1, 1);
  // Expected excess by the same formula, in percent: ln(255/254) over ln(254/150) is about 0.75.
  // It is recorded in worst_case although it is too small for a class or a flag.
  const double lo = std::log(150.0), hi = std::log(254.0);
  const double t = (std::log(255.0) - (hi + lo) / 2) / (hi - lo);
  EXPECT_NEAR(s.MW_tair_range.worst_case, (t - 0.5) * 100.0, 1e-3);
  EXPECT_EQ(s.MW_tair_range.flags, 0) << "less than 10 % above";
}

// Fill values, an n of 1, an n past the last level and a surface pressure that is not positive all
// leave nothing to check. The profile is then marked 0x40 with no counts, unlike the empty layer
// range in the stage test, which adds one to num_bad.
TEST_F(RangeChecks, NoLayerAboveTheSurfaceMarksTheProfilesInvalid) {
  level2_header h{};
  struct row {
    int32_t n;
    float psurf;
  };
  for (const row c : {row{0, 900.0f}, row{-9999, 900.0f}, row{1, 900.0f}, row{101, 900.0f}, row{50, 0.0f},
                      row{50, -9999.0f}}) {
    for (int32_t stage : {0, 1, 2}) {
      level2_data r = clean_record(50, h);
      r.nSurfSup = c.n;
      r.PSurfStd = c.psurf;
      check_l2(r, h, stage, 1, 1);
      const prof_range_chk& t = stage == 0 ? r.MW_tair_range : stage == 1 ? r.reg_tair_range : r.fin_tair_range;
      EXPECT_EQ(t.flags, 0x40) << c.n << " " << stage;
      EXPECT_EQ(t.num_bad + t.num_hi_50 + t.num_hi_25 + t.num_hi_10, 0);
      if (stage == 1) {
        for (const prof_range_chk* g : {&r.reg_h2ocd_range, &r.reg_ozocd_range, &r.reg_cocd_range, &r.reg_ch4cd_range})
          EXPECT_EQ(g->flags, 0x40);
      }
      if (stage == 2) {
        for (const prof_range_chk* g : {&r.fin_h2ocd_range, &r.fin_ozocd_range, &r.fin_cocd_range, &r.fin_ch4cd_range})
          EXPECT_EQ(g->flags, 0x40);
        EXPECT_EQ(r.fin_tair_range_hi.flags, 0);
      }
    }
  }
}

// The range flag is set in both runs, but exactly one of the two RetQAFlag values lets the message
// through. 5000 is about 63 % above 100..1100, well into the error class.
TEST_F(RangeChecks, MessagesOnlyForAStageThatSucceeded) {
  level2_header h{};
  for (uint16_t flag : {uint16_t{0x10}, uint16_t{0x1}}) {
    level2_data r = clean_record(60, h);
    r.RetQAFlag = flag;
    r.PSurfStd = 5000.0f;
    check_l2(r, h, 2, 1, 1);
    EXPECT_EQ(r.fin_psurf_range, 0x20);
  }
  EXPECT_EQ(logged(pcf, 106506369, "Fnl Psurf"), 1) << pcf.log();
}

// The two setters raise a flag, to 1 or to 2, and do not lower it. The name is appended and the
// counter incremented only when the flag really changed, so a 2 passed to set1 stays 2 and goes
// unlisted.
TEST_F(RangeChecks, SetOneAndSetTwo) {
  struct row {
    uint16_t before;
    bool two;
    uint16_t after;
    bool listed;
  };
  const row rows[] = {{0, false, 1, true}, {1, false, 1, false}, {2, false, 2, false},
                      {0, true, 2, true},  {1, true, 2, true},   {2, true, 2, false}};
  for (const row& c : rows) {
    uint16_t flag = c.before;
    std::string text = "H2O";
    int32_t changed = 3;
    (c.two ? set2 : set1)(&flag, "O3", text, &changed);
    EXPECT_EQ(flag, c.after);
    EXPECT_EQ(text, c.listed ? "H2O, O3" : "H2O");
    EXPECT_EQ(changed, c.listed ? 4 : 3);
  }
  uint16_t flag = 0;
  std::string text;
  int32_t changed = 0;
  set1(&flag, "CO", text, &changed);
  EXPECT_EQ(text, "CO");
}

// The functions under test count footprints from 1, so index 6 is the record that calls with 7
// work on. SetUp is also called by hand between table rows to clear it.
struct Downgrade : RangeChecks {
  level2_data& b = l2d_best[6];
  void SetUp() override {
    RangeChecks::SetUp();
    std::memset(&b, 0, sizeof b);
    b.TSurfStd = 301.5f;
    b.PSurfStd = 1013.0f;
  }
};

// Qual_O3 is already 2, so it stays and is missing from the list in the message. The top-and-mid
// rule then finds every flag at 2 and logs nothing.
TEST_F(Downgrade, TopOfTheTemperatureProfile) {
  b.fin_tair_range_hi.num_hi_50 = 2;
  b.fin_tair_range_hi.num_hi_25 = 2;
  b.Qual_O3 = 2;
  quality_downgrade(7, 12);
  for (uint16_t q : {b.Qual_H2O, b.Qual_CO, b.Qual_CO2, b.Qual_O3, b.Qual_CH4, b.Qual_Temp_Profile_Top,
                     b.Qual_Temp_Profile_Mid, b.Qual_Temp_Profile_Bot, b.Qual_Surf, b.Qual_CC_Rad})
    EXPECT_EQ(q, 2);
  EXPECT_EQ(b.Qual_MW_Only_H2O, 0);
  EXPECT_EQ(logged(pcf, 106506390, "TAir(top)"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106506390, "H2O, CO, CO2, CH4, Temp_Top, Temp_Mid, Temp_Bot, Surf, CC_Rad"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106506390, "TAir(top,mid)"), 0) << "nothing left to change";
  EXPECT_EQ(b.RetQAFlag, 0x4000 | 0x2000 | 0x1000 | 0x800 | 0x400 | 0x200);
}

TEST_F(Downgrade, GasesAndTheLowerProfile) {
  struct row {
    void (*set)(level2_data&);
    uint16_t h2o, o3, mid, bot, surf;
    long code;
    const char* text;
  };
  // Five H2O levels 50 % out set H2O, O3 and CH4 to 2; five O3 levels 25 % out, or an H2O worst
  // case beyond 100 % in size, set them to 1. Exactly 100 is still accepted. For temperature, one
  // level in the top and three in the middle are enough together, and over the whole profile four
  // are but three are not. A surface value needs an error or invalid bit, as warnings alone change
  // nothing.
  const row rows[] = {
      {[](level2_data& r) { r.fin_h2ocd_range.num_lo_50 = 5; }, 2, 2, 0, 0, 0, 106506390, "H2O out of range"},
      {[](level2_data& r) {
         r.fin_h2ocd_range.num_lo_50 = 5;
         r.fin_ozocd_range.num_hi_50 = 5;
       },
       2, 2, 0, 0, 0, 106506390, "H2O & O3 out of range"},
      {[](level2_data& r) { r.fin_ozocd_range.num_hi_25 = 5; }, 1, 1, 0, 0, 0, 106506391, "O3 out of range"},
      {[](level2_data& r) { r.fin_h2ocd_range.worst_case = -100.5f; }, 1, 1, 0, 0, 0, 106506391, "H2O out of range"},
      {[](level2_data& r) { r.fin_h2ocd_range.worst_case = 100.0f; }, 0, 0, 0, 0, 0, 0, ""},
      {[](level2_data& r) {
         r.fin_tair_range_hi.num_hi_50 = 1;
         r.fin_tair_range_mid.num_lo_25 = 3;
       },
       0, 0, 2, 2, 2, 106506390, "TAir(top,mid)"},
      {[](level2_data& r) { r.fin_tair_range.num_hi_25 = 4; }, 0, 0, 0, 2, 2, 106506390, "TAir(total)"},
      {[](level2_data& r) { r.fin_tair_range.num_hi_25 = 3; }, 0, 0, 0, 0, 0, 0, ""},
      {[](level2_data& r) { r.fin_tsurf_range = 0x10; }, 0, 0, 0, 0, 2, 106506390, "TSurf(301.5"},
      {[](level2_data& r) { r.fin_psurf_range = 0x40; }, 0, 0, 0, 0, 2, 106506390, "PSurf(1013.0"},
      {[](level2_data& r) { r.fin_psurf_range = 0x08 | 0x02; }, 0, 0, 0, 0, 0, 0, ""},
  };
  int n = 0;
  for (const row& c : rows) {
    SetUp();
    c.set(b);
    // The log can hold messages of earlier rows, so only the text added by this call is searched.
    const size_t before = pcf.log().size();
    quality_downgrade(7, 12);
    const std::string added = pcf.log().substr(before);
    EXPECT_EQ(b.Qual_H2O, c.h2o) << n;
    // CH4 has no column of its own, as it follows H2O in every row; CC_Rad follows the middle of
    // the profile in the same way.
    EXPECT_EQ(b.Qual_CH4, c.h2o) << n;
    EXPECT_EQ(b.Qual_O3, c.o3) << n;
    EXPECT_EQ(b.Qual_Temp_Profile_Mid, c.mid) << n;
    EXPECT_EQ(b.Qual_Temp_Profile_Bot, c.bot) << n;
    EXPECT_EQ(b.Qual_Surf, c.surf) << n;
    EXPECT_EQ(b.Qual_CC_Rad, c.mid) << n;
    if (c.code != 0) {
      EXPECT_NE(added.find(code_key(c.code)), std::string::npos) << n << added;
      EXPECT_NE(added.find(c.text), std::string::npos) << n << added;
    } else {
      EXPECT_EQ(count_code(added, 106506390) + count_code(added, 106506391), 0) << n << added;
    }
    ++n;
  }
}

// The bits are added to what RetQAFlag holds: 0x3f and 0x100 survive. A quality of 1 is enough to
// set a bit, not only 2. Latitude adds 0x100 outside min_lat..max_lat, and 50.0 itself still
// counts as inside.
TEST_F(Downgrade, RetQaFlagBitsAndLatitude) {
  struct row {
    double lat;
    uint16_t before;
    void (*set)(level2_data&);
    uint16_t after;
  };
  const row rows[] = {
      {60.0, 0, [](level2_data&) {}, 0x100},
      {-50.5, 0, [](level2_data&) {}, 0x100},
      {50.0, 0, [](level2_data&) {}, 0},
      {0.0, 0x3f, [](level2_data& r) { r.Qual_Surf = 1; }, 0x3f | 0x200},
      {0.0, 0x100, [](level2_data& r) { r.Qual_H2O = 1; }, 0x100 | 0x2000},
      {0.0, 0, [](level2_data& r) { r.Qual_Temp_Profile_Bot = 2; }, 0x400},
  };
  for (const row& c : rows) {
    std::memset(&b, 0, sizeof b);
    b.Latitude = c.lat;
    b.RetQAFlag = c.before;
    c.set(b);
    set_retqaflag(7);
    EXPECT_EQ(b.RetQAFlag, c.after) << c.lat;
  }
}

}  // namespace
