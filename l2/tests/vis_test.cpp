// VIS calibration constants of level 2: the coefficient file's fixed columns read into the
// four arrays (implied decimals included), and the files that end the run.
#include <gtest/gtest.h>

#include <string>

#include "l2in_model.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "vis_data.h"

namespace {

// For cases with file content. A case that lists a file without writing it makes the last two
// calls itself.
void install(test_pcf& pcf, const std::string& text) {
  pcf.write_text("vis_coef.txt", text);
  pcf.support_input(VIS_COEF_LID, "vis_coef.txt");
  pcf.install();
}

TEST(VisInitialize, FixedColumnsIntoTheFourArrays) {
  l2in::vis_coef_file v = l2in::make_vis_coef();
  // The channel column counts down: the line's position is the channel.
  for (int k = 0; k < 4; ++k) v.lines[k].index = 4 - k;
  v.lines[0].implied = {true, true, false, false};
  test_pcf pcf;
  install(pcf, l2in::vis_coef_text(v));
  // A field without a decimal point has four implied decimals.
  ASSERT_NE(l2in::vis_coef_text(v).find("  13505000"), std::string::npos);
  // Starts at a value other than 0, so the 0 expected below has to come from the call.
  pgs_status st = -1;
  vis_initialize(&st);
  EXPECT_EQ(st, 0);
  // Grouped by quantity, four channels at a time, whereas a file line holds one channel: channel 2
  // ends up in slots 2, 6, 10 and 14 as 0.96, 1350.5, 0.012 and 2.5. With implied decimals,
  // 13505000 stands for 1350.5.
  const float want[16] = {0.95f,  0.96f,  0.97f,  0.98f,  1580.0f, 1350.5f, 980.25f, 240.125f,
                          0.011f, 0.012f, 0.013f, 0.014f, 1.5f,    2.5f,    3.5f,    4.5f};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(vis_data[i], want[i]) << "slot " << i + 1;
  expect_clean_log(pcf);
}

TEST(VisInitializeDeathTest, UnusableFilesEndTheRun) {
  const std::string good = l2in::vis_coef_text(l2in::make_vis_coef());
  // Offset of the first channel line: the position just after the thirteenth newline, so the
  // header is 13 lines long.
  const size_t data = [&] {
    size_t at = 0;
    for (int i = 0; i < 13; ++i) at = good.find('\n', at) + 1;
    return at;
  }();
  const std::string header = good.substr(0, data);
  // Taken with its newline so that it can be repeated. The cases below use it for channels 2 and 3
  // as well, which works because the position of a line decides its channel.
  const std::string line1 = good.substr(data, good.find('\n', data) + 1 - data);
  struct row {
    const char* what;
    std::string text;   // empty: no file listed
    long code;
    const char* logged;
  };
  const row rows[] = {
      {"no file", "", L2_FILE_UNAVAILABLE, "vis_coef.txt"},
      {"a letter in a field", header + line1 + "   2    0.0120x       2.5000        0.9600     1350.5000\n",
       VIS_COEF_RECORD, "channel line 2 "},
      {"a line short of its fields", header + line1 + line1 + "   3    0.0130\n", VIS_COEF_RECORD,
       "channel line 3 "},
      {"the file ends before channel 4", header + line1 + line1 + line1, VIS_COEF_RECORD, "channel line 4 "},
      {"the file ends in the header", "only\nthree\nlines\n", VIS_COEF_RECORD, "header lines"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    test_pcf pcf;
    if (!r.text.empty()) {
      install(pcf, r.text);
    } else {
      // The file is listed but was never written, so opening it must fail.
      pcf.support_input(VIS_COEF_LID, "vis_coef.txt");
      pcf.install();
    }
    pgs_status st = 0;
    EXPECT_EXIT(vis_initialize(&st), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(pcf, r.code, r.logged), 1) << pcf.log();
    // Whatever the reason, the one message must also name the file.
    EXPECT_EQ(logged(pcf, r.code, "vis_coef.txt"), 1);
    expect_clean_log(pcf);
  }
}

}  // namespace
