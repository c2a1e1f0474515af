// Runs of the whole spine without level-1B inputs (in a child process: the program arms the
// floating-point traps and ends through exit): every swath absent, HSB off or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "l2_driver_spine.h"
#include "test_pcf.h"

namespace {

// A level-2 run of `scansets` scan sets with run mode `mode`, first scan set `first` and no
// level-1B input.
struct empty_run {
  test_pcf pcf;
  empty_run(const std::string& mode, int scansets, const std::string& first = "1") {
    const std::string data = std::string(SOURCE_DIR) + "/data";
    pcf.param(1001, "0").param(1002, "0").param(1003, "0").param(1015, "88").param(1016, std::to_string(scansets));
    pcf.param(1021, "test").param(1023, "test").param(1005, mode).param(1007, "0").param(1017, first);
    pcf.param(10258, "2003-06-15T08:47:26.000000Z").param(10259, "2003-06-15T08:53:26.000000Z");
    pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, data);
    pcf.file("SUPPORT INPUT FILES", 17300, "VQZX2RET.mcf", 1, data + "/mcf");
    pcf.file("SUPPORT INPUT FILES", 17301, "VQZX2CCR.mcf", 1, data + "/mcf");
    pcf.file("SUPPORT INPUT FILES", 17302, "VQZX2SUP.mcf", 1, data + "/mcf");
    pcf.output(7300, "L2_Standard.hdf").output(7301, "L2_CC.hdf").output(7302, "L2_Support.hdf");
    pcf.install();
  }
};

// The child's exit status: 0 when the run returned 0 and every HSB line stayed missing.
// The spine alone: the footprints' preparation (which needs the level-2 start-up files) is
// replaced by the copy of the AMSU-A footprint heads.
int run_and_check_hsb_state() {
  l2_hooks.initialize_sts = initialize_sts_head_copy;
  if (profila_main() != 0) return 2;
  for (const hsb_xheader& x : scan_set_hdr.xhsb)
    if (x.state != 3) return 3;
  for (const scan_set_record& r : scan_set_data)
    if (r.hsb[1][1].Time != 0.0) return 4;
  return 0;
}

TEST(SpineRun, NoInputsGivesEmptyProductsAndMessages) {
  struct run_case {
    const char* mode;
    bool hsb_warning;
  };
  for (const run_case c : {run_case{"0", true}, run_case{"8", false}}) {
    empty_run r(c.mode, 2);
    // The run returns 0; the child process reports the checks of its memory as its status.
    EXPECT_EXIT(std::exit(run_and_check_hsb_state()), ::testing::ExitedWithCode(0), "") << c.mode;
    const std::string log = r.pcf.log();
    EXPECT_NE(log.find("106507289"), std::string::npos) << "AMSU-A absent";
    EXPECT_NE(log.find("106507290"), std::string::npos) << "VESK absent";
    EXPECT_EQ(log.find("106507291") != std::string::npos, c.hsb_warning) << c.mode;
    EXPECT_TRUE(std::filesystem::exists(r.pcf.path("L2_Standard.hdf")));
    EXPECT_TRUE(std::filesystem::exists(r.pcf.path("L2_Support.hdf")));
    // No infrared granule: no cloud-cleared product.
    EXPECT_FALSE(std::filesystem::exists(r.pcf.path("L2_CC.hdf")));
  }
}

TEST(SpineRun, RunParametersAreWholeIntegers) {
  struct param_case {
    const char* mode;
    const char* first;
    const char* code;
  };
  for (const param_case c : {param_case{"12x", "1", "81932323"}, param_case{"0", "0", "106508310"},
                             param_case{" 1", "1x", "81932323"}}) {
    empty_run r(c.mode, 2, c.first);
    // The run ends itself through the fatal end of the message layer; a run that returns
    // instead fails the test.
    EXPECT_EXIT(profila_main(), ::testing::ExitedWithCode(1), "") << c.mode << " " << c.first;
    EXPECT_NE(r.pcf.log().find(c.code), std::string::npos) << c.mode << " " << c.first;
  }
}

}  // namespace
