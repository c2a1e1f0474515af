// Test fixture of the regression files trained on the level-2 data kit: one training per
// test program (the kit on every 40th channel, then l2reg with 500 training and 150
// held-out states per set and 30 scores) in a temporary folder, and per test the trained
// files installed in the process-control file and the kit's model loaded. For tests only:
// the including test target defines BINARY_DIR and MSG_DIR and links GoogleTest.
#pragma once
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kit_files.h"
#include "kit_model.h"
#include "l2_blocks.h"
#include "l2_stage_startup.h"
#include "reg_train.h"
#include "science.h"
#include "test_spawn.h"
#include "vesk_rta_common.h"

namespace l2reg {

// Runs one of the built tools; its exit status.
inline int run_tool(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(BINARY_DIR) + "/tools/" + program);
  return spawn_program(args);
}

class kit_trained : public ::testing::Test {
 public:
  static constexpr double TAI = 329820091.0;   // the kit's model time
  static constexpr int BINS = 15;              // view-angle bins of the held-out samples

 protected:

  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/l2reg_kit.XXXXXX";
    const char* d = mkdtemp(tmpl);
    dir_ = d ? d : "";
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(run_tool("l2kit", {"train", "--dir", kit(), "--channels", "every:40", "--workers", "2"}), 0);
    ASSERT_EQ(run_tool("l2reg", {"--coef", kit(), "--out", out(), "--train-states", "500", "--test-states", "150", "--npc",
                            "30", "--workers", "2"}),
              0);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  void SetUp() override {
    ASSERT_TRUE(install_trained_pcf(kit(), out(), MSG_DIR));
    pliv_ret_control_reset();
    std::memset(&control, 0, sizeof control);
    l2kit::load_model(TAI);
    for (int k = 0; k < L2_LEVELS; ++k) l2h_ret.plev[k] = vesk_rta_common.rta_plev[k + 1];
  }
  static std::string kit() { return dir_ + "/kit"; }
  static std::string out() { return dir_ + "/reg"; }

  // The trainer's figures ("key value" lines).
  static std::map<std::string, double> stats() {
    std::map<std::string, double> m;
    std::ifstream in(out() + "/" + STATS_FILE);
    std::string k;
    double v;
    while (in >> k >> v) m[k] = v;
    return m;
  }
  // One of the trainer's arrays (held-out samples).
  static std::vector<float> load(const std::string& name, std::vector<size_t>& shape) {
    std::vector<float> v;
    std::string error;
    EXPECT_TRUE(l2kit::read_npy_f4(out() + "/" + name, shape, v, &error)) << error;
    return v;
  }

  static inline std::string dir_;
};

}  // namespace l2reg
