// VIS calibration constants of level 2: reading the coefficient file and its errors.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_log.h"
#include "test_pcf.h"
#include "vis_data.h"
#include "status_codes.h"

namespace {

std::string header() {
  std::string h;
  for (int i = 1; i <= 13; ++i) h += "header line " + std::to_string(i) + " 1 2 3 4\n";
  return h;
}

const char* CHANNELS =
    "1 0.011 1.5 0.95 1580.0\n"
    "2 0.012 2.5 0.96 1350.5\n"
    "3 0.013 3.5 0.97 980.25\n"
    "4  0.014\t4.5 0.98 240.125\n";

TEST(VisInitialize, FillsTheSixteenSlots) {
  test_pcf pcf;
  pcf.write_text("vis_coef.txt", header() + CHANNELS);
  pcf.support_input(VIS_COEF_LID, "vis_coef.txt");
  pcf.install();
  pgs_status st = -1;
  vis_initialize(&st);
  EXPECT_EQ(st, 0);
  const float want[16] = {0.95f,  0.96f,  0.97f,  0.98f,  1580.0f, 1350.5f, 980.25f, 240.125f,
                          0.011f, 0.012f, 0.013f, 0.014f, 1.5f,    2.5f,    3.5f,    4.5f};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(vis_data[i], want[i]) << "slot " << i + 1;
}

TEST(VisInitializeDeathTest, UnusableFilesEndTheRun) {
  struct row {
    const char* what;
    std::string text;   // empty: no file listed
    long code;
    const char* logged;
  };
  const row rows[] = {
      {"no file", "", VIS_COEF_OPEN, "logical id 2065"},
      {"short line", header() + "1 0.011 1.5 0.95 1580.0\n2 0.012 2.5\n", VIS_COEF_LINE, "channel line 2"},
      {"non-numeric value", header() + "1 0.011 1.5 0.95 1580.0\n2 0.012 2.5 0.96 1350.5\n3 a b c d\n", VIS_COEF_LINE,
       "\"3 a b c d\""},
      {"file ends before channel 4", header() + "1 0 0 0 0\n2 0 0 0 0\n3 0 0 0 0\n", VIS_COEF_LINE, "channel line 4"},
      {"file ends in the header", "only\nthree\nlines\n", VIS_COEF_LINE, "header"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    test_pcf pcf;
    if (!r.text.empty()) {
      pcf.write_text("vis_coef.txt", r.text);
      pcf.support_input(VIS_COEF_LID, "vis_coef.txt");
    }
    pcf.install();
    pgs_status st = 0;
    EXPECT_EXIT(vis_initialize(&st), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(pcf, r.code, r.logged), 1) << pcf.log();
    expect_clean_log(pcf);
    if (!r.text.empty()) {
      EXPECT_EQ(logged(pcf, r.code, "vis_coef.txt"), 1);
    }
  }
}

}  // namespace
