// Clear-scene coefficient files: the record sequence with its counts and totals, and every
// file that ends the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cc_coef.h"
#include "l2start_support.h"
#include "status_codes.h"
#include "test_log.h"

namespace {

using namespace l2start_test;

// The day file as given and the model's night file, listed as 2054 and 2055.
struct cc_run {
  test_pcf pcf;
  explicit cc_run(const std::string& day_text, bool with_night = true) {
    pcf.write_text("day.txt", day_text);
    pcf.support_input(CC_COEF_DAY_LID, "day.txt");
    if (with_night) {
      pcf.write_text("night.txt", l2in::cc_coef_text(l2in::make_cc_coef(l2in::channel_set(CHANNELS), true, 1)));
      pcf.support_input(CC_COEF_NIGHT_LID, "night.txt");
    }
    pcf.install();
    vers_cache_reset();
  }
};

l2in::cc_coef_file day_file() { return l2in::make_cc_coef(l2in::channel_set(CHANNELS), false, 1); }

TEST(ClearSceneCoefficients, CountsTotalsAndComments) {
  l2in::cc_coef_file c = day_file();
  c.comments.clear();   // comment count 0: the header value comes next
  c.pvesk.chans = {{4, 0}, {5, 0}};
  c.pvesk.total = 1;    // m + 1 terms: the intercept and three coefficients
  c.pvesk.intercept = 1.5f;
  c.pvesk.coef = {0.25f, -0.5f, 0.125f};
  c.psst.chans.clear();   // a prediction without channels: the intercept alone
  c.psst.coef.clear();
  c.psst.intercept = 3.0f;
  c.header_value = 7;
  c.trailer_value = -3;
  cc_run run(l2in::cc_coef_text(c));
  int32_t status = 42;
  read_cc_coef(status, TAI);
  EXPECT_EQ(status, 42);
  const cc_coef_set& s = clear_scene_sets[0];
  EXPECT_EQ(s.cc_header_value, 7);
  EXPECT_EQ(s.cc_trailer_value, -3);
  EXPECT_EQ(s.pvesk_nchan, 2);
  EXPECT_EQ(s.pvesk_amsu_chans[1], 5);
  EXPECT_EQ(s.pvesk_nterms, 3);
  EXPECT_EQ(std::vector<float>(s.pvesk_coef, s.pvesk_coef + 5), (std::vector<float>{1.5f, 0.25f, -0.5f, 0.125f, 0.0f}));
  EXPECT_EQ(s.psst_nchan, 0);
  EXPECT_EQ(s.psst_coef[0], 3.0f);
  // The records after the changed ones still land in their places.
  EXPECT_EQ(s.psw_nterms, static_cast<int32_t>(c.psw.chans.size()) + 2);
  EXPECT_EQ(s.psst_ocean_max_resid, c.psst_ocean_test.limit);
  EXPECT_EQ(s.win8_chan, c.win8.chan);
  EXPECT_EQ(s.win8_wn, c.win8.wn);
  EXPECT_EQ(clear_scene_sets[1].cc_header_value, 2);
  expect_clean_log(run.pcf);
}

TEST(ClearSceneCoefficientsDeathTest, FilesThatEndTheRun) {
  const std::vector<refused_case<l2in::cc_coef_file>> cases = {
      {"16 pvesk channels",
       [](l2in::cc_coef_file& c) { c.pvesk.chans.assign(16, {4, 0}); }, CC_COEF_VALUE, "record 6 "},
      {"pvesk total 3", [](l2in::cc_coef_file& c) { c.pvesk.total = 3; }, CC_COEF_VALUE, "pvesk total = 3"},
      {"psw total -1", [](l2in::cc_coef_file& c) { c.psw.total = -1; }, CC_COEF_VALUE, "psw total = -1"},
      {"pwin8 total 2", [](l2in::cc_coef_file& c) { c.pwin8.total = 2; }, CC_COEF_VALUE, "pwin8 total = 2 is outside 0..1"},
      {"pwin11 total without a value", [](l2in::cc_coef_file& c) { c.pwin11.total.reset(); }, CC_COEF_RECORD,
       "record 42 (pwin11 total)"},
      {"AMSU-A channel 16", [](l2in::cc_coef_file& c) { c.pvesk.chans[0].chan = 16; }, CC_COEF_VALUE,
       "pvesk channel = 16"},
      {"infrared channel 0", [](l2in::cc_coef_file& c) { c.lw.chan = 0; }, CC_COEF_VALUE, "record 12 "},
      {"infrared channel 2379", [](l2in::cc_coef_file& c) { c.psst_ocean.chans[1].chan = 2379; }, CC_COEF_VALUE,
       "psst_ocean channel = 2379"},
      {"negative comment count", [](l2in::cc_coef_file& c) { c.comment_count = -1; }, CC_COEF_VALUE, "record 1 "},
  };
  for (const auto& r : cases) {
    SCOPED_TRACE(r.what);
    l2in::cc_coef_file c = day_file();
    r.change(c);
    cc_run run(l2in::cc_coef_text(c));
    int32_t status = 0;
    EXPECT_EXIT(read_cc_coef(status, TAI), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, r.code, r.text), 1) << run.pcf.log();
    EXPECT_EQ(logged(run.pcf, r.code, "LID 2054"), 1);
    EXPECT_EQ(logged(run.pcf, r.code, "day.txt"), 1);
    expect_clean_log(run.pcf);
  }

  // Texts cut or changed: a line short of its values, a word for a number, the file ended.
  const std::string text = l2in::cc_coef_text(day_file());
  const size_t record5 = [&] {   // start of the ovesk record (after count, 3 comments, 2 lines)
    size_t at = 0;
    for (int i = 0; i < 6; ++i) at = text.find('\n', at) + 1;
    return at;
  }();
  struct cut {
    const char* what;
    std::string text;
    std::string logged_text;
  };
  const cut cuts[] = {
      // A list-directed read goes on to the next line for the missing value, so the records
      // after it shift: the next read that cannot take its line ends the run.
      {"a channel without its wavenumber",
       text.substr(0, record5) + "3\n" + text.substr(text.find('\n', record5) + 1), "record 7 (pvesk channel)"},
      {"a word for a number", text.substr(0, record5) + "three 700.0\n" + text.substr(text.find('\n', record5) + 1),
       "record 5 (ovesk channel)"},
      {"the file ends", text.substr(0, text.size() / 2), "the file ends before it"},
  };
  for (const cut& c : cuts) {
    SCOPED_TRACE(c.what);
    cc_run run(c.text);
    int32_t status = 0;
    EXPECT_EXIT(read_cc_coef(status, TAI), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, CC_COEF_RECORD, c.logged_text), 1) << run.pcf.log();
    expect_clean_log(run.pcf);
  }

  // No night file listed: no version; a listed file that is not there: the open fails.
  {
    cc_run run(text, false);
    int32_t status = 0;
    EXPECT_EXIT(read_cc_coef(status, TAI), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, L2_FILE_UNAVAILABLE, "unknown name for LID 2055"), 1) << run.pcf.log();
  }
  {
    test_pcf pcf;
    pcf.support_input(CC_COEF_DAY_LID, "missing.txt");
    pcf.install();
    int32_t status = 0;
    EXPECT_EXIT(read_cc_coef(status, TAI), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(pcf, L2_FILE_UNAVAILABLE, "missing.txt"), 1) << pcf.log();
  }
}

}  // namespace
