// The retrieval chain of a scan set with doubles of the stage drivers: which stages run in
// each run mode, what the merging copies between the stage records, the cloud layers, the
// blanking below the surface and the angle adjustment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "ang_adj.h"
#include "chain_test_support.h"
#include "fpe.h"
#include "l2_blocks.h"
#include "l2_driver_spine.h"
#include "l2_prep.h"
#include "l2_qa.h"
#include "pge.h"
#include "qa_support.h"
#include "retrieval_chain.h"
#include "science.h"
#include "std_products.h"
#include "sts_control.h"
#include "test_log.h"
#include "test_pcf.h"
#include "vis_scene.h"

namespace {

// Drives retrieval_chain with the stage drivers replaced, through sts_drivers and chain_vis, by
// doubles that enter their names here and leave recognisable numbers in the shared footprint
// records. SetUp resets the globals the chain reads, run() keeps a copy of the microwave records
// and starts the chain, and the tests then compare the records, the granule header and the log.
// The numbers differ from stage to stage, so a value in the result tells which record it was
// copied from. Other tests skip run() and call single steps of the chain on records they fill
// themselves.
std::multiset<std::string> calls;
// -1 is none of the codes the tests expect, so a chain that does not call the vis double is
// noticed.
int32_t vis_lifecycle_seen = -1;

// Stage doubles: each succeeds, clears its RetQAFlag bit and leaves a mark in its record.
void mw_double(const int32_t& fp, const int32_t&, int32_t* codes) {
  // A multiset keeps repeated names, so count("mw") is the number of footprints the stage was
  // called for.
  calls.insert("mw");
  const int32_t i = fp - 1;
  codes[i] = 0;
  level2_data& mw = l2d_mw[i];
  // SetUp starts the flag at 63, so this leaves 62; the later doubles take their bits from the
  // copy in l2d_best.
  mw.RetQAFlag &= static_cast<uint16_t>(~0x1);
  mw.mw_ret_code = 0;
  mw.TAirSup[0] = 201.0f;
  mw.H2OCDSup[0] = 1.0e20f;
  mw.lwCDSup[0] = 3.0f;
  mw.cIWSup[0] = 4;
  mw.MW_tair_range.worst_case = 0.0f;
  // The copy comes last so that the result starts with the microwave values and the cleared bit. A
  // test that changes l2d_mw after this double has run leaves l2d_best as it was.
  l2d_best[i] = mw;
}
void ccc_double(const int32_t& fp, const int32_t&, const int32_t&, int32_t* codes) {
  calls.insert("ccc");
  codes[fp - 1] = 0;
  l2d_best[fp - 1].RetQAFlag &= static_cast<uint16_t>(~0x2);
}
void ifg_double(const int32_t& fp, const int32_t&, int32_t* codes) {
  calls.insert("ifg");
  const int32_t i = fp - 1;
  codes[i] = 0;
  // The bit is cleared in the result before the copy to l2d_guess, so both records carry it
  // cleared.
  l2d_best[i].RetQAFlag &= static_cast<uint16_t>(~0x4);
  l2d_guess[i] = l2d_best[i];
  level2_data& g = l2d_guess[i];
  g.bad_1st_regres = 0;
  g.TSurfStd = 290.0f;
  // 202 against the 201 of the microwave double: the guess fields of the result must show this
  // value while the MW-only profile still shows 201.
  g.TAirSup[0] = 202.0f;
  g.O3CDSup[0] = 7.0f;
  g.emisIRStd[0] = 0.97f;
  g.freqEmis[0] = 650.0f;
  g.numHingeSurf = 39;
}
void il2_double(const int32_t& fp, const int32_t&, int32_t* codes) {
  calls.insert("il2");
  const int32_t i = fp - 1;
  codes[i] = 0;
  // Starts from the guess, so the ifg double has to have run for the footprint. Only the surface
  // temperature is changed, which separates 291 (initial retrieval) from 290 (guess) in TSurf1Ret.
  l2d_pliv[i] = l2d_guess[i];
  l2d_pliv[i].bad_1st = 0;
  l2d_pliv[i].TSurfStd = 291.0f;
}
void fcc_double(const int32_t& fp, const int32_t&, const int32_t&, int32_t* codes, int32_t*) {
  calls.insert("fcc");
  codes[fp - 1] = 0;
  l2d_best[fp - 1].RetQAFlag &= static_cast<uint16_t>(~0x8);
}
void fl2_double(const int32_t& fp, int32_t* codes, int32_t*) {
  calls.insert("fl2");
  const int32_t i = fp - 1;
  codes[i] = 0;
  level2_data& b = l2d_best[i];
  b.RetQAFlag &= static_cast<uint16_t>(~0x10);
  b.bad_final = 0;
  // With the final bit cleared, code 1 is the one for which the tests expect bad_co 0.
  b.final_co_ret = 1;
  b.TSurfStd = 292.0f;
  // Copied after the fields are set, so the final record and the result agree until a test changes
  // one of them.
  l2d_zorb[i] = b;
}
void fov_double(const int32_t&) { calls.insert("fov"); }
void sst_double(const int32_t&) { calls.insert("sst"); }
void screen_double(const int32_t&) { calls.insert("screen"); }
int32_t vis_double(int32_t lifecycle, int32_t, int32_t, int32_t caller, int32_t, int32_t) {
  // A call with another caller number is entered under a different name, so the count of "vis"
  // fails instead of the mistake passing unseen.
  calls.insert(caller == 1 ? "vis" : "vis-wrong-caller");
  vis_lifecycle_seen = lifecycle;
  return 1;
}

// Footprint numbers count from 1 and both ends belong to the range: 3 to 6 are four footprints, at
// indexes 2 to 5 of the records.
constexpr int32_t FIRST = 3, LAST = 6;

// Fixture that puts the doubles in place of the real stages and gives each test a scan set in a
// known state.
struct Chain : ::testing::Test {
  test_pcf pcf;
  level2_data mw_before[L2_FOOTPRINTS];
  // Tests also call this between the rows of their tables, so it has to undo whatever a previous
  // run left in the globals, including the call list and the header counts.
  void SetUp() override {
    pcf.install();
    vesk_exception_handler();
    print_Level2 = print_LevelEXEC = 0;
    qa_support_output = 0;
    // The order is that of the members. Several doubles share a signature (mw, ifg and il2, or the
    // last three), so two of them swapped would still compile.
    sts_drivers = {mw_double, ccc_double, ifg_double, il2_double, fcc_double, fl2_double,
                   fov_double, sst_double, screen_double};
    chain_vis = vis_double;
    calls.clear();
    vis_lifecycle_seen = -1;
    // Limits not set below stay at zero; a test that needs profile limits fills them in after
    // SetUp.
    std::memset(&qc, 0, sizeof qc);
    qc.min_lat = -50.0f;
    qc.max_lat = 50.0f;
    qc.psurf_min = 100.0f;
    qc.psurf_max = 1100.0f;
    qc.tsurf_min = 150.0f;
    qc.tsurf_max = 350.0f;
    std::memset(&granule_header, 0, sizeof granule_header);
    std::memset(&scan_set_hdr, 0, sizeof scan_set_hdr);
    chain_test::empty_scan_set();
    for (int32_t i = 0; i < L2_FOOTPRINTS; ++i) {
      level2_data& mw = l2d_mw[i];
      // 63 sets the six lowest bits. The five stages with a bit clear 0x1 to 0x10, so what remains
      // set tells which of them did not run.
      mw.RetQAFlag = 63;
      mw.bad_l1b = mw.bad_l1b_amsu = mw.bad_l1b_hsb = mw.bad_l1b_vesk = 0;
      mw.Latitude = 10.0;
      mw.dn = 2;
      mw.nSurfSup = 0;   // no profile: the product derivation fills and goes on
      for (auto& row : scan_set_data[i].vesk)
        for (vesk_l1b_footprint& s : row) s.geo.scanang = 5.0f;   // one view: nothing to adjust
    }
    // Pressures rise by 10 from 1 at index 0 to 991 at index 99; the regression test below derives
    // its surface pressure from them.
    for (int32_t k = 0; k < L2_LEVELS; ++k) l2h_ret.plev[k] = 1.0f + 10.0f * static_cast<float>(k);
    for (int32_t i = 0; i < L2_FOOTPRINTS; ++i) ret_mw[i] = ret_initial[i] = ret_final[i] = -1;
    scan_set_hdr.xamsu.state1 = scan_set_hdr.xamsu.state2 = 0;
    chain_test::set_run(FIRST, LAST);
  }
  // The driver table and the vis hook are globals, so the real functions are put back for tests
  // outside this fixture.
  void TearDown() override {
    sts_drivers = sts_default_drivers();
    chain_vis = vis_processing;
  }
  void run(int32_t mode) {
    l2_run.run_l2_mode = mode;
    // Taken before the call because the chain and the microwave double write to l2d_mw; mode 0 is
    // checked against this copy.
    std::copy(l2d_mw, l2d_mw + L2_FOOTPRINTS, mw_before);
    retrieval_chain(l2_run);
  }
};

// The record `before` with the flags the chain sets on the way, for a byte comparison.
bool same_as(const level2_data& r, level2_data expected, int8_t no_initial, int8_t no_final) {
  // The angle and invalid flags are taken from the record under test, so this comparison says
  // nothing about them; the callers check invalid separately.
  expected.no_ang_corr = r.no_ang_corr;
  expected.no_mw = 1;
  expected.no_initial = no_initial;
  expected.no_final = no_final;
  expected.invalid = r.invalid;
  // Compares the whole record as bytes, so a single field lost or changed in copying shows up
  // without naming it.
  return std::memcmp(&r, &expected, sizeof r) == 0;
}

TEST_F(Chain, ModeZeroCopiesTheMicrowaveRecordIntoEveryStage) {
  // Both states at 3 make the footprints count as missing; with only one of them at 3 they count
  // as bad, as the second half shows.
  scan_set_hdr.xamsu.state1 = scan_set_hdr.xamsu.state2 = 3;
  run(0);
  // Comparing the whole multiset also proves that no retrieval stage and no screen call took
  // place: vis runs once for the scan set, fov and sst once for each of the four footprints.
  EXPECT_EQ(calls, (std::multiset<std::string>{"vis", "fov", "fov", "fov", "fov", "sst", "sst", "sst", "sst"}));
  for (int32_t i = FIRST - 1; i < LAST; ++i) {
    // no_final is still -1 in the guess and the initial record, because mode 0 marks the missing
    // final stage only in the final record and the result.
    EXPECT_TRUE(same_as(l2d_guess[i], mw_before[i], 1, static_cast<int8_t>(-1))) << i;
    EXPECT_TRUE(same_as(l2d_pliv[i], mw_before[i], 1, static_cast<int8_t>(-1))) << i;
    EXPECT_TRUE(same_as(l2d_zorb[i], mw_before[i], 1, 1)) << i;
    const level2_data& b = l2d_best[i];
    // The sum of 3 requires each of the three flags to be 1, as they take the values -1, 0 and 1
    // here.
    EXPECT_EQ(b.no_mw + b.no_initial + b.no_final, 3);
    // 0x15 is 0x1, 0x4 and 0x10, the bits that the mw, ifg and fl2 doubles would have cleared.
    EXPECT_EQ(b.RetQAFlag & 0x15, 0x15);
    EXPECT_EQ(b.invalid, 1);
    EXPECT_EQ(l2d_mw[i].invalid, 1);
    EXPECT_EQ(l2d_pliv[i].invalid, 1);
    EXPECT_EQ(l2d_zorb[i].invalid, 1);
    EXPECT_EQ(b.bad_temps, 1);
    EXPECT_EQ(b.numCloud, 0);
    EXPECT_EQ(b.numHingeCloud, 2);
  }
  EXPECT_EQ(l2d_best[0].no_mw, -1) << "footprints outside the range are left";
  EXPECT_EQ(granule_header.l2.head.NumMissingData, LAST - FIRST + 1);
  EXPECT_EQ(granule_header.l2.head.NumBadData, 0);
  EXPECT_EQ(granule_header.l2.head.NumProcessData, 0);
  EXPECT_EQ(granule_header.l2.MWHingeSurfFreqGHz[6], 183.31f);
  EXPECT_EQ(granule_header.l2.pressSupp[99], l2h_ret.plev[99]);
  // One AMSU-A state not missing: bad rather than missing.
  SetUp();
  scan_set_hdr.xamsu.state1 = 3;
  run(0);
  EXPECT_EQ(granule_header.l2.head.NumBadData, LAST - FIRST + 1);
  EXPECT_EQ(granule_header.l2.head.NumMissingData, 0);
}

// Each row gives a run mode and what it must leave behind. Read down the table, 0x2 adds cloud
// clearing and the guess, 0x4 the final stages and 0x10 the initial retrieval, while 0x20 takes
// the ifg stage out again.
TEST_F(Chain, ModeMatrix) {
  struct row {
    int32_t mode;
    std::multiset<std::string> stages;   // the stage doubles called (once per footprint)
    bool initial, final_stage;           // the stage records hold the stage results
    uint16_t cleared;                    // RetQAFlag bits the result has cleared
  };
  const row rows[] = {
      {0x1, {"mw"}, false, false, 0x1},
      {0x3, {"mw", "ccc", "ifg"}, true, false, 0x1 | 0x2 | 0x4},
      {0x7, {"mw", "ccc", "ifg", "fcc", "fl2"}, true, true, 0x1f},
      {0x17, {"mw", "ccc", "ifg", "il2", "fcc", "fl2"}, true, true, 0x1f},
      {0x27, {"mw", "ccc", "fcc", "fl2"}, true, true, 0x1 | 0x2 | 0x8 | 0x10},
      {0x47, {"mw", "ccc", "ifg", "fcc", "fl2"}, true, true, 0x1f},
  };
  for (const row& c : rows) {
    SetUp();
    run(c.mode);
    const int32_t n = LAST - FIRST + 1;
    for (const char* s : {"mw", "ccc", "ifg", "il2", "fcc", "fl2"})
      EXPECT_EQ(calls.count(s), c.stages.count(s) ? static_cast<size_t>(n) : 0u) << c.mode << " " << s;
    EXPECT_EQ(calls.count("vis"), 1u);
    EXPECT_EQ(calls.count("fov"), static_cast<size_t>(n));
    for (int32_t i = FIRST - 1; i < LAST; ++i) {
      const level2_data& b = l2d_best[i];
      // Mode 0x3, for example, clears 0x1, 0x2 and 0x4, so 0x18 must be left of the five stage
      // bits.
      EXPECT_EQ(b.RetQAFlag & 0x1f, 0x1f & ~c.cleared) << c.mode;
      // Microwave results: MW-only profiles and the microwave range block.
      EXPECT_EQ(b.TAirMWOnly[0], 201.0f) << c.mode;
      EXPECT_EQ(b.H2OCDMWOnly[0], 1.0e20f);
      EXPECT_EQ(b.lwCDMWOnly[0], 3.0f);
      EXPECT_EQ(b.cIWMWOnly[0], 4);
      EXPECT_EQ(b.MW_tair_range.flags, RANGE_INVALID) << "nSurfSup 0";
      EXPECT_EQ(l2d_zorb_mwret[i].MW_tair_range.flags, RANGE_INVALID);
      EXPECT_EQ(b.no_mw, 0);
      EXPECT_EQ(b.no_initial, c.initial ? 0 : 1) << c.mode;
      EXPECT_EQ(b.no_final, c.final_stage ? 0 : 1) << c.mode;
      EXPECT_EQ(l2d_mw[i].invalid, 0);
      EXPECT_EQ(b.invalid, 0);
      // Chooses between a guess record the chain worked on and one that is merely a copy of the
      // result, as in mode 0x1.
      if (c.mode & L2_MODE_FIRST_GUESS) {
        EXPECT_EQ(b.reg_tair_range.flags, RANGE_INVALID) << "the regression block of the guess";
        EXPECT_EQ(l2d_pliv[i].reg_tair_range.flags, RANGE_INVALID);
      } else {
        EXPECT_EQ(l2d_guess[i].no_initial, 1) << "a copy of the result";
        EXPECT_EQ(l2d_pliv[i].TAirMWOnly[0], 201.0f) << "a copy of the result";
      }
      if (c.stages.count("ifg")) {
        // The regression's first-guess fields and the initial values.
        EXPECT_EQ(b.TSurfGuess, 290.0f) << c.mode;
        EXPECT_EQ(b.TAirGuess[0], 202.0f);
        EXPECT_EQ(b.O3CDInit[0], 7.0f);
        EXPECT_EQ(b.emisIRInit[0], 0.97f);
        EXPECT_EQ(l2d_zorb_mwret[i].TAirGuess[0], 202.0f);
        EXPECT_EQ(granule_header.l2.numHingeSurfInit, 39);
        EXPECT_EQ(granule_header.l2.freqEmisInit[0], 650.0f);
        // Without the initial retrieval the guess stands for it.
        EXPECT_EQ(b.TSurf1Ret, c.stages.count("il2") ? 291.0f : 290.0f) << c.mode;
      } else {
        // Without the ifg stage there is no guess to copy, so the fields must hold fill, also in
        // mode 0x27 where no_initial is 0.
        EXPECT_EQ(b.TSurfGuess, L2_FILL) << c.mode;
        EXPECT_EQ(b.TSurf1Ret, L2_FILL) << c.mode;
      }
      if (c.final_stage) {
        EXPECT_EQ(b.TSurfStd, 292.0f);
        EXPECT_EQ(b.fin_tair_range.flags, RANGE_INVALID);
        EXPECT_EQ(l2d_zorb[i].fin_tair_range.flags, RANGE_INVALID);
        EXPECT_EQ(b.bad_co, 0) << "final CO code 1";
        EXPECT_EQ(l2d_zorb[i].invalid, 0) << c.mode << " " << i << " " << int{l2d_zorb[i].no_final} << int{l2d_zorb[i].bad_final} << int{l2d_zorb[i].final_fpe};
      } else {
        EXPECT_EQ(b.fin_tair_range.flags, 0);
        EXPECT_EQ(l2d_zorb[i].no_final, 1);
        EXPECT_EQ(l2d_zorb[i].invalid, 1);
        // The final bit is still set in these modes and no usable CO code is there to fall back
        // on, which gives the worst value.
        EXPECT_EQ(b.bad_co, 2);
      }
    }
    EXPECT_EQ(granule_header.l2.head.NumProcessData, n) << c.mode;
  }
}

// The mode asks for all stages, but no processable infrared data is available: the microwave stage
// must still run for its four footprints and the others must stay out.
TEST_F(Chain, WithoutProcessableInfraredTheInfraredStagesAreSkipped) {
  granule_header.vesk.head.NumProcessData = 0;
  run(0x17);
  EXPECT_EQ(calls.count("mw"), 4u);
  for (const char* s : {"ccc", "ifg", "il2", "fcc", "fl2"}) EXPECT_EQ(calls.count(s), 0u) << s;
  EXPECT_EQ(calls.count("fov"), 4u) << "the clear tests still run with the swath present";
  // Nothing is logged while the swath is present; the message belongs to the case of the absent
  // swath tested next.
  EXPECT_EQ(logged(pcf, 106507273), 0);
  EXPECT_EQ(l2d_best[FIRST - 1].no_initial, 1);
  EXPECT_EQ(l2d_best[FIRST - 1].no_final, 1);
  // Without the swath: no clear tests either, the skip is logged and nothing is adjusted.
  SetUp();
  l2_run.present[L2_VESK] = 0;
  granule_header.vesk.head.NumProcessData = 0;
  run(0x17);
  EXPECT_EQ(calls.count("fov"), 0u);
  EXPECT_EQ(calls.count("ccc"), 0u);
  EXPECT_EQ(logged(pcf, 106507273, "Skipping Composite Cloud Clearing"), 1);
  for (int32_t i = FIRST - 1; i < LAST; ++i) EXPECT_EQ(l2d_best[i].no_ang_corr, 1);
}

TEST_F(Chain, VisLifecycleFollowsTheLine) {
  struct row {
    int32_t size, scan;
    int32_t lifecycle;
  };
  for (const row c : {row{1, 1, 4}, row{45, 1, 1}, row{45, 45, 2}, row{45, 7, 0}}) {
    SetUp();
    l2_run.process_size = c.size;
    l2_run.process_scan = c.scan;
    l2_run.first_line = c.scan == 1;
    l2_run.last_line = c.scan == c.size;
    run(0);
    EXPECT_EQ(vis_lifecycle_seen, c.lifecycle) << c.size << " " << c.scan;
  }
}

TEST_F(Chain, FailedAndRejectedStagesMakeTheirRecordsInvalid) {
  // Footprint 4: a rejected microwave retrieval; footprint 5: a rejected final retrieval.
  print_Level2 = 2;
  // Both replacements call the normal double first and then spoil one footprint. The stage code
  // stays 0, so these are stages that ran but whose result was rejected.
  sts_drivers.mw = [](const int32_t& fp, const int32_t& ss, int32_t* codes) {
    mw_double(fp, ss, codes);
    // The double has already copied the record to l2d_best, so only l2d_mw carries the 2.
    if (fp == 4) l2d_mw[3].mw_ret_code = 2;
  };
  sts_drivers.fl2 = [](const int32_t& fp, int32_t* codes, int32_t* ri) {
    fl2_double(fp, codes, ri);
    if (fp == 5) l2d_zorb[4].bad_final = 1;
  };
  run(0x17);
  EXPECT_EQ(l2d_mw[3].invalid, 1);
  EXPECT_EQ(l2d_best[3].bad_temps, 1);
  EXPECT_EQ(l2d_zorb[4].invalid, 1);
  EXPECT_EQ(l2d_best[4].bad_final_o3, 1);
  // Footprint 3 is the control: the rejection of its neighbour must not spread to it.
  EXPECT_EQ(l2d_best[2].bad_temps, 0);
  EXPECT_EQ(logged(pcf, 106506283, "footprint 4: MW"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106506283, "footprint 5: FINAL"), 1) << pcf.log();
  // Exactly two messages in all, so the other footprints and stages log none.
  EXPECT_EQ(logged(pcf, 106506280), 2);
}

// ---------------------------------------------------------------------------------------
TEST_F(Chain, CloudLayers) {
  struct row {
    float f1, f2, p1, p2;
    int32_t num;
    float first_p, first_f, second_p;
  };
  const float F = L2_FILL;
  const row rows[] = {
      {0.0f, 0.0f, 300.0f, 500.0f, 0, F, F, F},           // none
      {F, F, F, F, 0, F, F, F},                           // never retrieved
      {0.3f, 0.0f, 300.0f, 500.0f, 1, 300.0f, 0.3f, F},   // only the first
      {0.0f, 0.4f, 300.0f, 500.0f, 1, 500.0f, 0.4f, F},   // only the second: moved up
      {0.3f, 0.4f, 300.0f, 500.0f, 2, 300.0f, 0.3f, 500.0f},
      {0.3f, 0.4f, 700.0f, 500.0f, 2, 500.0f, 0.4f, 700.0f},   // swapped: the higher cloud first
  };
  for (const row& c : rows) {
    level2_data& b = l2d_best[0];
    level2_data& e = l2d_zorb_err[0];
    // The result and the error record get the same layers, so that they can be reordered together.
    for (level2_data* r : {&b, &e}) {
      r->cldfrc_mean[0] = c.f1;
      r->cldfrc_mean[1] = c.f2;
      r->PCldTopStd[0] = c.p1;
      r->PCldTopStd[1] = c.p2;
      std::fill_n(r->cldfrc_spot[0], 9, c.f1);
      std::fill_n(r->cldfrc_spot[1], 9, c.f2);
    }
    // A marker smaller than any pressure in the table. If the error record were sorted by its own
    // pressures it would stay first; in the 700/500 row it has to move to the second place with
    // the result's 700.
    e.PCldTopStd[0] = 1.0f;   // the error record follows the result's order
    chain_cloud_layers(0);
    EXPECT_EQ(b.numCloud, c.num) << c.f1 << " " << c.f2;
    EXPECT_EQ(b.PCldTopStd[0], c.first_p);
    EXPECT_EQ(b.cldfrc_mean[0], c.first_f);
    EXPECT_EQ(b.cldfrc_spot[0][8], c.first_f);
    EXPECT_EQ(b.PCldTopStd[1], c.second_p);
    // With fewer than two clouds the second layer of the error record must be blanked too, not
    // just that of the result.
    if (c.num < 2) {
      EXPECT_EQ(e.cldfrc_spot[1][4], F);
    }
    if (c.num == 2 && c.p1 > c.p2) {
      EXPECT_EQ(e.PCldTopStd[1], 1.0f);
    }
    EXPECT_EQ(b.numHingeCloud, 2);
    for (int32_t l = 0; l < 2; ++l)
      for (int32_t h = 0; h < L2_HINGE_CLOUD; ++h) {
        // Only the first two hinge points of a real layer get emissivity 1 and reflectivity 0.
        // With one cloud, the whole second layer is fill, although numHingeCloud stays 2.
        const bool valid = l < c.num && h < 2;
        EXPECT_EQ(b.CldEmis[l][h], valid ? 1.0f : F);
        EXPECT_EQ(b.CldRho[l][h], valid ? 0.0f : F);
      }
  }
}

TEST_F(Chain, BlankingBelowTheSurface) {
  // 0 means no surface level and 100 the lowest level, and in both cases nothing is below the
  // surface to blank; 50 and 1 keep that many levels from the top.
  for (int32_t n : {0, 100, 50, 1}) {
    level2_data& b = l2d_best[1];
    level2_data& e = l2d_zorb_err[1];
    for (float* p : {b.TAirSup, b.TAirMWOnly, b.TAir1Ret, b.H2OCDSup, b.H2OCDMWOnly, b.H2OCD1Ret, b.O3CDSup,
                     b.O3CDInit, b.lwCDSup, b.COCDSup, b.CH4CDSup, e.lwCDSup, e.COCDSup, e.CH4CDSup, e.TAirSup})
      std::fill_n(p, L2_LEVELS, 5.0f);
    std::fill_n(b.cIWSup, L2_LEVELS, 5);
    b.nSurfSup = n;
    b.bad_low_atm = 0;
    // The argument is the record index, counted from 0, unlike the footprint numbers given to the
    // stage drivers.
    chain_summary_flags(1);
    // For n = 50 the first 50 values stay 5 and the other 50 become fill; for n = 0 all 100 stay.
    const int32_t kept = n > 0 && n < 100 ? n : 100;
    for (const float* p : {b.TAirSup, b.TAirMWOnly, b.TAir1Ret, b.H2OCDSup, b.H2OCDMWOnly, b.H2OCD1Ret, b.O3CDSup,
                           b.O3CDInit, b.lwCDSup, b.COCDSup, b.CH4CDSup, e.lwCDSup, e.COCDSup, e.CH4CDSup}) {
      EXPECT_EQ(std::count(p, p + L2_LEVELS, 5.0f), kept) << n;
      EXPECT_EQ(std::count(p, p + L2_LEVELS, L2_FILL), L2_LEVELS - kept) << n;
    }
    // Cloud ice is an integer field, so its fill is the integer -9999.
    EXPECT_EQ(std::count(b.cIWSup, b.cIWSup + L2_LEVELS, -9999), L2_LEVELS - kept);
    EXPECT_EQ(std::count(e.TAirSup, e.TAirSup + L2_LEVELS, 5.0f), L2_LEVELS) << "not in the list";
    EXPECT_EQ(b.N_valid_bottom, n);
  }
}

TEST_F(Chain, ValidBottomAndCarbonMonoxide) {
  level2_data& b = l2d_best[2];
  b.PSurfStd = 1000.0f;
  b.Press_mid_top_bndry = 200.0f;
  b.Press_bot_mid_bndry = 600.0f;
  struct row {
    uint16_t top, mid, bot;
    float bottom;
  };
  // Quality 2 is the value that ends the valid part, going down from the top. Flags 0, 1, 2 pass
  // the upper two regions and stop at the lower boundary, 600; with no 2 the surface pressure of
  // 1000 is reached.
  for (const row c : {row{2, 2, 2, 0.0f}, row{1, 2, 2, 200.0f}, row{0, 1, 2, 600.0f}, row{1, 1, 1, 1000.0f}}) {
    b.bad_low_atm = 0;
    b.Qual_Temp_Profile_Top = c.top;
    b.Qual_Temp_Profile_Mid = c.mid;
    b.Qual_Temp_Profile_Bot = c.bot;
    chain_summary_flags(2);
    EXPECT_EQ(b.Press_valid_bottom, c.bottom);
  }
  // The last row left 1000 in the field. A top quality of 2 would bring it to 0, as in the first
  // row, so finding 1000 shows that the field was not touched.
  b.bad_low_atm = 1;
  b.Qual_Temp_Profile_Top = 2;
  chain_summary_flags(2);
  EXPECT_EQ(b.Press_valid_bottom, 1000.0f) << "kept when the lower atmosphere is already bad";
  struct co {
    uint16_t flag;
    int8_t ir_code, best_code;
    int8_t bad_co;
  };
  // With bit 0x10 clear the code of the result decides: 1 gives 0 whatever the infrared code is.
  // With only 0x10 set the infrared record decides: its code 1 gives 1 although the result has 5,
  // and its code 3 gives 2.
  for (const co c : {co{0x10 | 0x8, 0, 0, 2}, co{0x10, 1, 5, 1}, co{0x10, 3, 0, 2}, co{0, 5, 1, 0}, co{0, 0, -1, 2}}) {
    b.RetQAFlag = c.flag;
    l2d_zorb_irret[2].final_co_ret = c.ir_code;
    b.final_co_ret = c.best_code;
    chain_summary_flags(2);
    EXPECT_EQ(b.bad_co, c.bad_co) << c.flag << " " << int{c.ir_code} << " " << int{c.best_code};
  }
}

TEST_F(Chain, AngleAdjustmentLeavesCentresAndSameViewsAlone) {
  // A table whose only term is a constant 1 taken off every channel.
  std::memset(&ang_adj, 0, sizeof ang_adj);
  ang_adj.nchan = ANGADJ_CHANNELS;
  for (auto& set : ang_adj.set)
    for (auto& row : set.mean) std::fill_n(row, ANGADJ_CHANNELS, 1.0f);
  std::memset(&freqs, 0, sizeof freqs);
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
    freqs.rad_min[c] = 0.0f;
    // Both upper limits are equal, so it does not matter which one applies at the solar angle set
    // below.
    freqs.rad_max[c] = freqs.rad_max_day[c] = 500.0f;
  }
  const int32_t fp = 4, i = fp - 1;
  for (auto& row : scan_set_data[i].vesk)
    for (vesk_l1b_footprint& s : row) {
      std::fill_n(s.radiances, VESK_CHANNELS, 50.0f);
      // A missing radiance must stay fill exactly, not fill less the constant 1.
      s.radiances[10] = L2_FILL;
      // Becomes 0.5 - 1 = -0.5, below the lower limit 0, and must turn into fill; spots that are
      // not adjusted keep 0.5.
      s.radiances[20] = 0.5f;   // adjusted below the range
      s.geo.solzen = 40.0f;
    }
  auto& v = scan_set_data[i].vesk;
  v[0][0].geo.scanang = 10.0f;   // same view as its centre within 0.1 degree
  v[0][1].geo.scanang = 10.09f;
  // 0.11 degree from the centre's 10.09, just outside the tolerance that the first spot, at 0.09,
  // falls within.
  v[0][2].geo.scanang = 10.2f;   // adjusted
  v[1][0].geo.scanang = 20.0f;   // not in state PROCESS
  v[1][0].geo.state = 1;
  v[1][2].geo.scanang = 9.0f;    // adjusted (row 2 centre at 5)
  // Only the centre is moved; the outer spots keep the 5 degrees of SetUp and so differ from it by
  // 2.
  v[2][1].geo.scanang = 7.0f;    // row 3: both outer spots adjusted
  print_Level2 = 1;
  l2_run.first_footprint = l2_run.last_footprint = fp;
  chain_angle_adjustment(l2_run);
  const level2_data& mw = l2d_mw[i];
  // The flag is 1 although four spots are adjusted, so it does not mean that nothing was done.
  EXPECT_EQ(mw.no_ang_corr, 1);
  struct spot {
    int r, c;
    bool adjusted;
  };
  for (const spot s : {spot{0, 0, false}, spot{0, 1, false}, spot{0, 2, true}, spot{1, 0, false}, spot{1, 1, false},
                       spot{1, 2, true}, spot{2, 0, true}, spot{2, 1, false}, spot{2, 2, true}}) {
    const vesk_l1b_footprint& x = v[s.r][s.c];
    EXPECT_EQ(x.radiances[0], s.adjusted ? 49.0f : 50.0f) << s.r << s.c;
    EXPECT_EQ(x.radiances[10], L2_FILL);
    EXPECT_EQ(x.radiances[20], s.adjusted ? L2_FILL : 0.5f) << s.r << s.c;
    if (s.adjusted) {
      // An adjusted spot takes over the scan angle of its row's centre, matching its new
      // radiances.
      EXPECT_EQ(x.geo.scanang, v[s.r][1].geo.scanang);
    }
  }
  EXPECT_EQ(v[1][0].geo.scanang, 20.0f);
  // The log counts spots and channels from 1: spot 3 is the last of the first row and channel 21
  // is index 20.
  EXPECT_EQ(logged(pcf, 106507379, "footprint 4 spot 3 channel 21"), 1) << pcf.log();
  // One message for each of the four adjusted spots, so the channel that was fill beforehand is
  // not reported.
  EXPECT_EQ(logged(pcf, 106507379), 4);
  EXPECT_EQ(logged(pcf, 106506245, "for 1 FOVs with VESK state other than PROCESS"), 1) << pcf.log();
  // The three centres are not counted as matching views; only the first spot of the first row is.
  EXPECT_EQ(logged(pcf, 106506245, "for 1 FOVs because viewang matches"), 1) << pcf.log();
  EXPECT_EQ(l2d_mw[0].no_ang_corr, -1) << "outside the range";
}

}  // namespace

namespace {

// The regression's range check through the chain: with the surface at layer 31 the stage's
// checks reach one layer (31), at layer 30 none, which marks the temperature block invalid;
// the block reaches the result and the initial record.
TEST_F(Chain, RegressionChecksOfTheSurfaceLayerThroughTheChain) {
  struct row {
    int32_t n;
    int hi50;
    uint8_t bits;
  };
  for (const row c : {row{31, 1, 0x20}, row{30, 0, 0x40}}) {
    SetUp();
    qc.tsurf_min = 200.0f;
    for (int32_t k = 0; k < L2_LEVELS; ++k) {
      qc.tprof_min[k] = 150.0f;
      qc.tprof_max[k] = 350.0f;
      for (float* lo : {qc.h2oprof_min, qc.o3prof_min, qc.coprof_min, qc.ch4prof_min}) lo[k] = 1.0f;
      for (float* hi : {qc.h2oprof_max, qc.o3prof_max, qc.coprof_max, qc.ch4prof_max}) hi[k] = 100.0f;
    }
    // Static so that the lambda, which captures nothing, can read the surface level of the current
    // row.
    static int32_t surface;
    surface = c.n;
    sts_drivers.ifg = [](const int32_t& fp, const int32_t& ss, int32_t* codes) {
      // Called first because it fills the guess from the result; the assignments after it would
      // otherwise be overwritten.
      ifg_double(fp, ss, codes);
      level2_data& g = l2d_guess[fp - 1];
      for (int32_t k = 0; k < L2_LEVELS; ++k) {
        g.TAirSup[k] = 900.0f;   // every layer far too warm: the count gives the layers checked
        // Inside the limits 1 to 100, so the other profiles give no out-of-range values.
        g.H2OCDSup[k] = g.O3CDSup[k] = g.COCDSup[k] = g.CH4CDSup[k] = 10.0f;
      }
      g.nSurfSup = surface;
      // Puts the surface between two levels: for 31 the level is at 1 + 300 = 301 and the surface
      // at 296, below level 30 at 291.
      g.PSurfStd = l2h_ret.plev[surface - 1] - 5.0f;
      g.TSurfStd = 280.0f;
      g.nSup_mid_top_bndry = 20;
      g.nSup_bot_mid_bndry = 25;
    };
    // Mode 0x3 has no initial retrieval, so the initial record must take the range block from the
    // guess.
    run(0x3);
    for (int32_t i = FIRST - 1; i < LAST; ++i) {
      for (const level2_data* r : {&l2d_guess[i], &l2d_best[i], &l2d_pliv[i]}) {
        // 900 exceeds the limit of 350 by 550, so each checked layer counts as more than 50 too
        // high: one for surface level 31, none for 30.
        EXPECT_EQ(r->reg_tair_range.num_hi_50, c.hi50) << c.n;
        EXPECT_EQ(r->reg_tair_range.flags, c.bits) << c.n;
        EXPECT_EQ(r->reg_tair_range.num_bad, c.bits == 0x40 ? 1 : 0) << c.n;
      }
    }
  }
}

}  // namespace

TEST_F(Chain, MicrowaveOnlyErrorsOnTheStandardLevels) {
  // Support levels from 0.005 to 1100 hPa; the errors of the microwave part linear in
  // pressure, so that their values on the standard levels are known exactly.
  std_products_use_granule(nullptr);
  level2_granhdr& g = std_products_granule();
  // About 2.67. Level 100 gives exactly 1100, and the spacing widens towards high pressure.
  const double ex = std::log(1100.0 / 0.005) / std::log(101.0);
  for (int32_t k = 1; k <= L2_LEVELS; ++k)
    g.pressSupp[k - 1] = static_cast<float>(1100.0 * std::pow((k + 1) / 101.0, ex));
  std::copy_n(L2_PRESS_STD, L2_STD_LEVELS, g.pressStd);
  // Comes after the pressures are written, so that the interpolation works from this grid and not
  // from one used earlier.
  std_product_interpolate_forget();
  // The search gives the index of the first pressure above 1000 counted from 0, and 1 makes it a
  // level number: level 97, near 1015 hPa, the first one below the surface.
  const int32_t nsup = static_cast<int32_t>(std::upper_bound(g.pressSupp, g.pressSupp + L2_LEVELS, 1000.0f) - g.pressSupp) + 1;
  const auto t_err = [](float p) { return 1.0f + 0.002f * p; };
  const auto w_err = [](float p) { return 0.1f + 0.0002f * p; };

  struct error_case {
    const char* what;
    int32_t nsup;
    int32_t fill_t_level, fill_w_level;   // support level set to fill in the microwave errors (0: none)
    bool t_expected, w_expected;
  };
  // One fill value at or above the surface level empties the whole profile, but only that profile:
  // level 40 removes temperature and leaves water. In the fourth case the surface is two levels
  // higher, so the fill lies below it and has no effect.
  for (const error_case c : {error_case{"both profiles", nsup, 0, 0, true, true},
                             error_case{"no temperature errors", nsup, 40, 0, false, true},
                             error_case{"no water errors", nsup, 0, nsup, true, false},
                             error_case{"below the surface only", nsup - 2, 0, nsup, true, true},
                             error_case{"no surface level", 0, 0, 0, false, false}}) {
    SCOPED_TRACE(c.what);
    level2_data& mw = l2d_mw[0];
    level2_data& mwerr = l2d_zorb_mwerr[0];
    level2_data& err = l2d_zorb_err[0];
    mw.PSurfStd = c.nsup == nsup ? 1000.0f : g.pressSupp[c.nsup - 2] + 1.0f;
    mw.nSurfSup = c.nsup;
    mw.nSurfStd = c.nsup == nsup ? 2 : 3;   // 1000 hPa is the second standard level
    for (int32_t k = 0; k < L2_LEVELS; ++k) {
      mwerr.TAirSup[k] = t_err(g.pressSupp[k]);
      mwerr.H2OCDSup[k] = w_err(g.pressSupp[k]);
      // A leftover that is neither fill nor a result, so a standard level the function fails to
      // write is noticed.
      err.TAirMWOnly[k] = err.H2OCDMWOnly[k] = 7.0f;   // left over from another footprint
    }
    if (c.fill_t_level > 0) mwerr.TAirSup[c.fill_t_level - 1] = L2_FILL;
    if (c.fill_w_level > 0) mwerr.H2OCDSup[c.fill_w_level - 1] = L2_FILL;
    chain_mw_only_errors(mw, mwerr, err);
    for (int32_t L = 1; L <= L2_STD_LEVELS; ++L) {
      const float p = g.pressStd[L - 1];
      // Standard levels are numbered from the ground up, opposite to the support levels, so those
      // above the surface have numbers from nSurfStd on.
      const bool above = c.nsup > 0 && L >= mw.nSurfStd;
      // The tolerance is 0.1 percent: at 1000 hPa the temperature error is 1 + 2 = 3, give or take
      // 0.003.
      if (c.t_expected && above) EXPECT_NEAR(err.TAirMWOnly[L - 1], t_err(p), 1e-3f * t_err(p)) << L;
      else EXPECT_EQ(err.TAirMWOnly[L - 1], L2_FILL) << L;
      if (c.w_expected && above) EXPECT_NEAR(err.H2OCDMWOnly[L - 1], w_err(p), 1e-3f * w_err(p)) << L;
      else EXPECT_EQ(err.H2OCDMWOnly[L - 1], L2_FILL) << L;
    }
    EXPECT_EQ(err.TAirMWOnly[L2_STD_LEVELS], 7.0f) << "the support product reads the first 28 values only";
  }
  // The granule is shared, so the test's pressures are wiped before it is released for other
  // tests.
  std::memset(&g, 0, sizeof g);
  std_products_use_granule(nullptr);
}
