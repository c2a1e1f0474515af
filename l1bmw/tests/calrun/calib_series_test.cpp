// micraca and humica calibrate the radiometric model's synthetic series (the fixtures
// "series": 239, 240, 1 of 45 scan sets, identity sidelobe files; "series_sidelobes": the
// same of 4 scan sets with non-trivial ones) with the calibration dump on (MW_CAL_DUMP), and
// calib_check.py recomputes with numpy what the dump holds: antenna temperatures from the
// written counts, their agreement with the scene, and the sidelobe corrections.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "../run/series_pcf.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"
#include "test_spawn.h"

namespace {

struct series_run {
  const char* series;          // folder of the series in the build tree
  const char* program;         // micraca or humica
  int granule;
  bool neighbours;             // the previous and next granules listed too
  std::vector<std::string> checks;
};

void run_and_check(const series_run& r) {
  SCOPED_TRACE(testing::Message() << r.program << " on " << r.series << " granule " << r.granule
                                  << (r.neighbours ? " with" : " without") << " neighbours");
  test_pcf pcf;
  const std::string dump = pcf.path("calibration.dump");
  const std::string path =
      series_pcf_copy(pcf, r.program, {std::string(BINARY_DIR) + "/" + r.series, r.granule, true, r.neighbours}, nullptr);
  ASSERT_NE(path, "") << r.series << " granule " << r.granule;
  setenv("PGS_PC_INFO_FILE", path.c_str(), 1);
  setenv("MW_CAL_DUMP", dump.c_str(), 1);
  const int status = spawn_program({std::string(BINARY_DIR) + "/l1bmw/" + r.program});
  unsetenv("MW_CAL_DUMP");
  ASSERT_EQ(status, 0) << pcf.log();
  EXPECT_EQ(logged(pcf, MW_RUN_FATAL), 0);
  EXPECT_EQ(logged(pcf, MW_SCAN_NOT_CALIBRATED), 0);
  expect_clean_log(pcf);
  std::string command = "/usr/bin/python3 " + std::string(SOURCE_DIR) + "/l1bmw/tests/calrun/calib_check.py " + dump +
                        " " + BINARY_DIR + "/" + r.series + "/work " + std::to_string(r.granule) + " " +
                        (r.program[0] == 'h' ? "hsb" : "amsu") + (r.neighbours ? " 1 1" : " 0 0");
  for (const std::string& c : r.checks) command += " " + c;
  int rc = -1;
  const std::string out = run_command(command + " 2>&1", &rc);
  EXPECT_EQ(rc, 0) << out;
  // One "ok" line per check.
  size_t oks = 0;
  for (size_t p = out.find("ok "); p != std::string::npos; p = out.find("\nok ", p + 1)) ++oks;
  EXPECT_EQ(oks, r.checks.size()) << out;
  std::cout << out;
}

// The series' own ancillary files (identity sidelobe corrections), all three granules.
TEST(CalibrationSeries, AntennaTemperaturesFromTheWrittenCountsAndTheScene) {
  for (const char* program : {"micraca", "humica"})
    for (int granule : {240, 1})
      run_and_check({"series", program, granule, true, {"ta", "scene", "identity"}});
}

// Non-trivial sidelobe files; the current granule alone, so that the deconvolution at both
// ends renormalises over the granule's own scans.
TEST(CalibrationSeries, SidelobeCorrectionsWithNonTrivialFiles) {
  for (const char* program : {"micraca", "humica"})
    run_and_check({"series-sidelobes", program, 240, false, {"ta", "scene", "sidelobes"}});
}

}  // namespace
