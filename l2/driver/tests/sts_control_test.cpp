// The retrieval stage functions with test doubles of the stage drivers: each double follows
// a per-footprint table (success, a failure code, or a floating-point invalid operation) and
// notes its calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fpe.h"
#include "l2_driver_spine.h"
#include "pge.h"
#include "qa_support.h"
#include "sts_control.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

// The invalid outcome raises a floating-point exception but still returns code 0, so a stage
// function can notice it only through the exception state and not through the return code.
enum class outcome { success, fail, invalid };
struct plan {
  outcome what = outcome::success;
  int32_t code = 0;   // the failure code
};
// The plan of each stage double per footprint (index footprint - 1).
plan mw_plan[L2_FOOTPRINTS], ccc_plan[L2_FOOTPRINTS], ifg_plan[L2_FOOTPRINTS], il2_plan[L2_FOOTPRINTS],
    fcc_plan[L2_FOOTPRINTS], fl2_plan[L2_FOOTPRINTS];
// Calls in the order made, each as stage:footprint with the footprint counted from 1. The tests
// read from it which stages ran and which were skipped.
std::vector<std::string> calls;

void act(const char* name, const plan* p, int32_t fp, int32_t* codes) {
  calls.push_back(std::string(name) + ":" + std::to_string(fp));
  // The code is cleared first, as a successful driver would leave it, so a skipped footprint
  // differs from a successful one: its code keeps whatever it held before.
  codes[fp - 1] = 0;
  const plan& x = p[fp - 1];
  if (x.what == outcome::invalid) {
    // The volatile operands keep the compiler from folding 0/0 at build time; the division has to
    // run to raise the invalid-operation exception.
    volatile float zero = 0.0f;
    volatile float nan = zero / zero;
    (void)nan;
  }
  if (x.what == outcome::fail) codes[fp - 1] = x.code;
}

void mw_double(const int32_t& fp, const int32_t&, int32_t* codes) { act("mw", mw_plan, fp, codes); }
void ccc_double(const int32_t& fp, const int32_t&, const int32_t&, int32_t* codes) { act("ccc", ccc_plan, fp, codes); }
void ifg_double(const int32_t& fp, const int32_t&, int32_t* codes) { act("ifg", ifg_plan, fp, codes); }
void il2_double(const int32_t& fp, const int32_t&, int32_t* codes) { act("il2", il2_plan, fp, codes); }
void fcc_double(const int32_t& fp, const int32_t&, const int32_t&, int32_t* codes, int32_t*) {
  act("fcc", fcc_plan, fp, codes);
}
void fl2_double(const int32_t& fp, int32_t* codes, int32_t*) { act("fl2", fl2_plan, fp, codes); }
void fov_double(const int32_t& fp) { calls.push_back("fov:" + std::to_string(fp)); }
void sst_double(const int32_t& fp) { calls.push_back("sst:" + std::to_string(fp)); }
// The screening leaves its nine words in l2d_best.
void screen_double(const int32_t& fp) {
  calls.push_back("screen:" + std::to_string(fp));
  level2_data& b = l2d_best[fp - 1];
  // Two of the values depend on the footprint, so a block copied from the wrong record is noticed.
  // Footprint 2 gives 3.0 here and 2 for the clear tests.
  b.CCN_sst1231r5 = 1.5f * static_cast<float>(fp);
  b.CCN_lrt = -2.0f;
  b.CCR_pass_clear_tests = fp;
}

// Compares whole entries, so a search for mw:1 does not match mw:10.
bool called(const std::string& what) {
  for (const std::string& c : calls)
    if (c == what) return true;
  return false;
}

// Puts the global stage records, codes, run state and drivers into a known state before each test.
// The stages communicate through these globals, so anything left by one test would steer the next.
struct StageControl : ::testing::Test {
  test_pcf pcf;
  void SetUp() override {
    pcf.output(QA_SUPPORT_LID, "qa.hdf");
    pcf.install();
    qa_support_reset();
    vesk_exception_handler();
    // The entries go by position, so their order must follow the members of the driver structure.
    sts_drivers = {mw_double, ccc_double, ifg_double, il2_double, fcc_double, fl2_double,
                   fov_double, sst_double, screen_double};
    for (plan* p : {mw_plan, ccc_plan, ifg_plan, il2_plan, fcc_plan, fl2_plan})
      for (int32_t i = 0; i < L2_FOOTPRINTS; ++i) p[i] = plan{};
    calls.clear();
    for (level2_data* a : l2d_stage_arrays) {
      // Zeroing before the fill gives a known content to any byte that the fill leaves alone,
      // which matters because whole records are compared with memcmp.
      std::memset(a, 0, sizeof(level2_data) * L2_FOOTPRINTS);
      fill_l2d(a, L2_FOOTPRINTS);
    }
    // The bad-input flags are cleared after the fill, since a set flag makes the microwave stage
    // skip its footprint.
    for (level2_data& r : l2d_mw) r.bad_l1b = r.bad_l1b_amsu = r.bad_l1b_hsb = r.bad_l1b_vesk = 0;
    for (int32_t i = 0; i < L2_FOOTPRINTS; ++i) {
      l2d_best[i] = l2d_mw[i];
      l2d_best[i].Latitude = i;
    }
    std::memset(scan_set_data, 0, sizeof scan_set_data);
    std::memset(&scan_set_hdr, 0, sizeof scan_set_hdr);
    // -1 stands for a stage that has not run, distinct from 0 for success and 1 for a skipped
    // footprint.
    for (int32_t i = 0; i < L2_FOOTPRINTS; ++i) ret_mw[i] = ret_initial[i] = ret_final[i] = -1;
    l2_run = l2_run_state{};
    l2_run.process_scan = 7;
    l2_run.process_size = 45;
    // Scan set 7 is what the log messages and the record labels are expected to show.
    current_ss = scan_set = 7;
    qa_support_output = 0;
    granule_header.l2.head.num_fpe = 0;
  }
  void TearDown() override {
    // The driver table is global, so the real drivers are put back for whatever runs next in this
    // process.
    sts_drivers = sts_default_drivers();
    qa_support_reset();
  }
};

TEST_F(StageControl, WithoutTheMicrowaveStageTheFinalCloudClearingSkipsEveryFootprint) {
  // The microwave stage is left out on purpose, so its codes stay at -1. The initial clearing does
  // not look at them; the final clearing does, and the final retrieval then finds the code 1 left
  // by that skip.
  initial_cloud_clearing(1, 3);
  final_cloud_clearing(1, 3);
  final_retrieval(1, 3);
  for (int32_t fp = 1; fp <= 3; ++fp) {
    const int32_t i = fp - 1;
    EXPECT_TRUE(called("ccc:" + std::to_string(fp))) << "the initial cloud clearing still runs";
    EXPECT_EQ(ret_mw[i], -1);
    EXPECT_EQ(ret_final[i], 1);
    for (level2_data* a : {l2d_cc, l2d_zorb, l2d_best}) EXPECT_EQ(a[i].no_final, 1);
  }
  EXPECT_FALSE(called("fcc:1"));
  EXPECT_FALSE(called("fl2:1"));
  EXPECT_EQ(ret_mw[3], -1) << "footprints outside the range are left";
}

TEST_F(StageControl, ASpecialInfraredSpotSkipsEverythingButTheMicrowaveStage) {
  // One special spot out of the nine of a footprint is enough to exclude it from the infrared
  // stages. Index 2 is footprint 3, as the stage functions count from 1.
  scan_set_data[2].vesk[1][2].geo.state = 1;   // footprint 3
  mw_retrieval(1, 4);
  clear_flag_processing(1, 4);
  initial_cloud_clearing(1, 4);
  initial_first_guess(1, 4);
  initial_retrieval(1, 4);
  final_cloud_clearing(1, 4);
  final_retrieval(1, 4);
  EXPECT_TRUE(called("mw:3"));
  for (const char* stage : {"fov:3", "sst:3", "ccc:3", "ifg:3", "il2:3", "fcc:3", "fl2:3"})
    EXPECT_FALSE(called(stage)) << stage;
  // A skip is recorded twice: as a flag in the result record and as code 1, which the following
  // stages test.
  EXPECT_EQ(l2d_best[2].no_initial, 1);
  EXPECT_EQ(ret_initial[2], 1);
  EXPECT_EQ(ret_final[2], 1);
  // The neighbours went through every stage and were screened after each clearing and the
  // final retrieval.
  for (const char* stage : {"fov:4", "sst:4", "ccc:4", "ifg:4", "il2:4", "fcc:4", "fl2:4", "screen:4"})
    EXPECT_TRUE(called(stage)) << stage;
  EXPECT_EQ(ret_final[3], 0);
  EXPECT_EQ(l2d_mw[3].no_mw, 0);
}

TEST_F(StageControl, SkipsAndFailuresPassDownTheChain) {
  // Each footprint breaks the chain at a different stage, so the three effects can be checked in
  // one run without mixing.
  l2d_mw[0].bad_l1b_amsu = 1;                 // no microwave retrieval
  ifg_plan[1] = {outcome::fail, 7};           // the regression fails: no initial retrieval
  fcc_plan[2] = {outcome::fail, 3};           // the final clearing fails: no final retrieval
  scan_set_hdr.xamsu.state2 = 0;
  mw_retrieval(1, 3);
  EXPECT_FALSE(called("mw:1"));
  // A skipped microwave retrieval still leaves a complete record: type 100 with its flags set,
  // copied whole into l2d_best. Its code stays at -1 and not 1.
  EXPECT_EQ(l2d_mw[0].retrieval_type, 100);
  EXPECT_EQ(l2d_mw[0].no_mw, 1);
  EXPECT_EQ(l2d_mw[0].no_final, 1);
  EXPECT_EQ(std::memcmp(&l2d_best[0], &l2d_mw[0], sizeof(level2_data)), 0);
  EXPECT_EQ(ret_mw[0], -1);
  EXPECT_EQ(ret_mw[1], 0);
  initial_cloud_clearing(2, 3);
  initial_first_guess(2, 3);
  initial_retrieval(2, 3);
  // The regression's own code 7 survives the skipped physical retrieval, so the cause of the
  // failure is not overwritten.
  EXPECT_EQ(ret_initial[1], 7);
  EXPECT_FALSE(called("il2:2"));
  EXPECT_TRUE(called("il2:3"));
  final_cloud_clearing(2, 3);
  final_retrieval(2, 3);
  EXPECT_EQ(ret_final[2], 3);
  EXPECT_FALSE(called("fl2:3"));
  // The final stages ran for footprint 2 although its initial retrieval failed; they depend on the
  // microwave result instead.
  EXPECT_TRUE(called("fl2:2"));
  // last < first does nothing.
  calls.clear();
  EXPECT_EQ(mw_retrieval(5, 4), 1);
  EXPECT_EQ(final_retrieval(5, 4), 1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(StageControl, ScreeningResultsAreCopiedIntoTheStageRecords) {
  initial_cloud_clearing(2, 2);
  const int32_t i = 1;
  // Nine 4-byte words make up the screening block. It is copied as one piece, so the nine members
  // must stay adjacent and in the same order in both the CCN and CC1 groups.
  const size_t block = 36;
  for (level2_data* a : {l2d_pliv, l2d_guess, l2d_zorb, l2d_zorb_mwret, l2d_mw, l2d_cc}) {
    EXPECT_EQ(std::memcmp(&a[i].CCN_sst1231r5, &l2d_best[i].CCN_sst1231r5, block), 0);
    EXPECT_EQ(std::memcmp(&a[i].CC1_sst1231r5, &l2d_best[i].CCN_sst1231r5, block), 0);
  }
  EXPECT_EQ(l2d_best[i].CC1_sst1231r5, 3.0f);
  EXPECT_EQ(l2d_best[i].CC1_pass_clear_tests, 2);
  EXPECT_EQ(l2d_best[i].no_initial, 0);
  EXPECT_EQ(l2d_best[i].bad_clouds, 0);
  // The final clearing copies the block into four records only.
  ret_mw[i] = 0;
  // A marker that differs from the -2 of the screening, so an unwanted copy into l2d_guess would
  // be seen.
  l2d_guess[i].CCN_lrt = 5.0f;
  final_cloud_clearing(2, 2);
  EXPECT_EQ(l2d_zorb[i].CCN_lrt, -2.0f);
  EXPECT_EQ(l2d_guess[i].CCN_lrt, 5.0f);
}

TEST_F(StageControl, NonZeroAmsuA2StateMarksEveryFootprint) {
  // The state belongs to the whole scan set, so a non-zero value excludes all 30 footprints at
  // once, before any driver or screening is called.
  scan_set_hdr.xamsu.state2 = 2;
  initial_cloud_clearing(1, 30);
  for (int32_t i = 0; i < L2_FOOTPRINTS; ++i) {
    EXPECT_EQ(l2d_best[i].bad_l1b_amsu, 1);
    EXPECT_EQ(l2d_cc[i].no_initial, 1);
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(StageControl, GuessFromTheBestResult) {
  l2_run.run_l2_mode = L2_MODE_GUESS_FROM_BEST;
  // A leftover failure code that this mode must reset to 0, or the later initial retrieval would
  // be skipped for footprint 5.
  ret_initial[4] = 5;
  l2d_best[4].TAirSup[10] = 222.0f;
  initial_first_guess(1, 30);
  for (int32_t i = 0; i < L2_FOOTPRINTS; ++i) {
    EXPECT_EQ(std::memcmp(&l2d_guess[i], &l2d_best[i], sizeof(level2_data)), 0) << i;
    EXPECT_EQ(ret_initial[i], 0);
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(StageControl, FloatingPointExceptionsAreCountedLoggedAndFlagged) {
  ifg_plan[1] = {outcome::invalid, 0};
  mw_plan[2] = {outcome::invalid, 0};
  fl2_plan[0] = {outcome::invalid, 0};
  // Lets the regression run without the cloud clearing that normally sets this code.
  ret_initial[1] = 0;
  initial_first_guess(2, 2);
  // The driver itself reported success, so 88 comes from the exception check around it.
  EXPECT_EQ(l2d_pliv[1].bad_1st, 88);
  EXPECT_EQ(l2d_best[1].bad_1st, 88);
  EXPECT_EQ(l2d_best[1].initial_fpe, 1);
  EXPECT_EQ(granule_header.l2.head.num_fpe, 1);
  const std::string log = pcf.log();
  EXPECT_NE(log.find("initial_first_guess(ss:7 fp:2)"), std::string::npos) << log;
  // Only current_ss changes while the run state still says 7, so the 9 expected in the log shows
  // which variable supplies the number.
  current_ss = 9;
  mw_retrieval(3, 3);
  EXPECT_EQ(l2d_mw[2].mw_fpe, 1);
  // Only this bit is tested, because the return code may carry others as well.
  EXPECT_EQ(l2d_mw[2].mw_ret_code & 0x10, 0x10);
  EXPECT_NE(pcf.log().find("mw_retrieval(ss:9 fp:3)"), std::string::npos);
  ret_final[0] = 0;
  final_retrieval(1, 1);
  EXPECT_EQ(l2d_zorb[0].bad_final, 88);
  EXPECT_EQ(l2d_best[0].final_fpe, 1);
  // The granule count adds up over stages and footprints, one for each of the three exceptions so
  // far.
  EXPECT_EQ(granule_header.l2.head.num_fpe, 3);
  // A footprint without exceptions is not flagged.
  ret_initial[3] = 0;
  // Runs after three exceptions, so it also shows that their state was cleared and is not charged
  // to the next footprint.
  initial_first_guess(4, 4);
  EXPECT_EQ(l2d_best[3].initial_fpe, 0);
  EXPECT_EQ(granule_header.l2.head.num_fpe, 3);
}

TEST_F(StageControl, QaSupportRecordsComeSixPerFootprintInStageOrder) {
  qa_support_output = 1;
  mw_retrieval(4, 5);
  clear_flag_processing(4, 5);
  initial_cloud_clearing(4, 5);
  initial_first_guess(4, 5);
  initial_retrieval(4, 5);
  final_cloud_clearing(4, 5);
  final_retrieval(4, 5);
  // Two footprints times six stages give 12 records; the clear-flag processing is called too but
  // writes none.
  EXPECT_EQ(qa_support_state().records[4], 12);
  // The file must be closed before the Python process opens it, so that the records are complete
  // on disk.
  EXPECT_EQ(write_qa_support(qafile, 0, " ", QA_SUPPORT_CLOSE, scan_set_data), 0);
  bool ok = false;
  const std::string out = run_python(R"(
import numpy as np
from pyhdf.SD import SD, SDC
f = SD(")" + pcf.path("qa.hdf") + R"(", SDC.READ)
for row in f.select("Label for Level2_data").get():
    print(bytes(np.array(row).view(np.uint8)).rstrip(b"\0").decode())
)",
                                     &ok);
  ASSERT_TRUE(ok) << out;
  // Each stage handles its whole range before the next one starts, so the labels run 4, 5 for the
  // first stage, then 4, 5 for the second. The fixed 00 before the footprint gives three digits
  // only for numbers below 10.
  std::string expected;
  for (const char* stage : {"After_MW_Only_Retrieval,File=sts_control,Line=0650",
                            "After_Initial_Cloud_Clearing,File=sts_control,Line=0812",
                            "After_Initial_Regression_Retrieval,File=sts_control,Line=0880",
                            "After_Initial_Physical_Retrieval,File=sts_control,Line=0932",
                            "After_Final_Cloud_Clearing,File=sts_control,Line=1029",
                            "After_Final_Retrieval,File=sts_control,Line=1092"})
    for (int32_t fp : {4, 5}) expected += "ScanSet=007,Footprint=00" + std::to_string(fp) + ",Desc=" + stage + "\n";
  // Records accumulate per stage; within each stage the footprints in order.
  EXPECT_EQ(out, expected);
}

}  // namespace
