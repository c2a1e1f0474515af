// The status handling of the pipeline's steps: non-fatal statuses are logged and the run goes
// on, fatal ones are logged with the step (and the scan) and end the run with status 1 after
// the timing table.
#include <gtest/gtest.h>

#include "mw_driver.h"
#include "mw_test_log.h"
#include "status_codes.h"
#include "pge.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

TEST(StepStatus, NonFatalStatusesAreLoggedAndTheRunGoesOn) {
  test_pcf pcf;
  pcf.install();
  const scanId id{3, 5, 2, 1};
  // Zero, a warning and an error: the run goes on; only the non-zero ones are logged.
  const struct {
    pgs_status status;
    int logged;
  } cases[] = {{0, 0}, {MW_L1A_NEIGHBOUR_MISSING, 1}, {MW_COLD_POSITION, 1}, {MW_ANC_TAG_MISMATCH, 1}};
  int total = 0;
  for (const auto& c : cases) {
    mwScanStep("someStep", c.status, id);
    mwStartupStep("someStartupStep", c.status);
    EXPECT_FALSE(mwScanStepFatal("otherStep", c.status, id));
    total += 3 * c.logged;
    EXPECT_EQ(logged(pcf, MW_STEP_NONFATAL), total);
  }
  EXPECT_EQ(logged(pcf, MW_STEP_NONFATAL, std::string("Step someStep returned status ") + std::to_string(MW_COLD_POSITION)),
            1);
  EXPECT_EQ(logged(pcf, MW_SCAN_STEP_FATAL), 0);
  expect_clean_log(pcf);
}

TEST(StepStatus, FatalScanStepIsLoggedWithTheScan) {
  test_pcf pcf;
  pcf.install();
  EXPECT_TRUE(mwScanStepFatal("processQA", MW_RUN_FATAL, scanId{7, 9, 3, 2}));
  EXPECT_EQ(logged(pcf, MW_SCAN_STEP_FATAL,
                   "Step processQA failed with fatal status " + std::to_string(MW_RUN_FATAL) +
                       ": succeeding granule, scan set 7, scan 3"),
            1);
  EXPECT_EQ(logged(pcf, MW_RUN_FATAL), 0);
}

TEST(StepStatus, FatalStepsEndTheRunAfterTheTimingTable) {
  // Start-up and scan steps alike: the open phase is closed, the table printed, 99946503
  // logged and the process ends with status 1.
  for (bool startup : {true, false}) {
    SCOPED_TRACE(startup ? "start-up" : "scan");
    test_pcf pcf;
    pcf.install();
    EXPECT_EXIT(
        {
          mwPhaseStart("Scanline processing");
          if (startup)
            mwStartupStep("getAncData", MW_RUN_FATAL);
          else
            mwScanStep("calcAntTemps", MW_ANC_OPEN, scanId{1, 1, 1, 0});
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(pcf, startup ? MW_STARTUP_FATAL : MW_SCAN_STEP_FATAL, startup ? "getAncData" : "calcAntTemps"), 1);
    EXPECT_EQ(logged(pcf, MW_RUN_FATAL), 1);
    EXPECT_EQ(mnemonic_lines(pcf, "TIMER_TOTALS"), 1);
    EXPECT_EQ(mnemonic_lines(pcf, "TIMER_OPEN_AT_PRINT"), 0);
    expect_clean_log(pcf);
  }
}

}  // namespace
