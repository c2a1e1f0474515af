// Run start-up: run parameters, granule derivation, aggregate runs and the fatal paths.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "pge.h"
#include "pgs_td.h"
#include "test_log.h"
#include "test_pcf.h"
#include "status_codes.h"

namespace {

// The run parameters of one start-up; every field is the text of its parameter.
struct run_setup {
  // Kept as text, not as numbers, so that a test can supply malformed values such as "1 " or an
  // integer that is too large.
  std::string instrument = "1";
  // A scan set counts as 8 s in these tests, so 45 of them make a granule of 360 s.
  std::string size = "45";
  std::string print_exec = "0";
  std::string print_level = "2";
  // Together with stop this covers exactly one granule of 360 s, less a microsecond. It starts 360
  // s into the day, which makes it granule 2.
  std::string start = "2002-09-06T00:06:00.000000Z";
  std::string stop = "2002-09-06T00:11:59.999999Z";
  // Empty means that the granule number is derived from the start time.
  std::string granule = "";
  std::string aggregate_n;          // 1022, listed when not empty
  bool with_instrument = true;
  std::string utcpole = "   UT1 and polar motion, first line  \t \n second line\n";   // "" = not listed
};

void install(test_pcf& pcf, const run_setup& s) {
  // Leaving the parameter out altogether differs from giving it an empty text: only then does the
  // lookup itself fail.
  if (s.with_instrument) pcf.param(1001, s.instrument);
  pcf.param(1016, s.size).param(1002, s.print_exec).param(1003, s.print_level);
  pcf.param(10258, s.start).param(10259, s.stop).param(1015, s.granule);
  if (!s.aggregate_n.empty()) pcf.param(1022, s.aggregate_n);
  pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, SOURCE_DIR "/data");
  if (!s.utcpole.empty()) {
    pcf.write_text("utcpole.dat", s.utcpole);
    pcf.support_input(10401, "utcpole.dat");
  }
  // Comes last, after the parameters and files have been listed.
  pcf.install();
}

// Expected times go through the toolkit's own conversion. The callers use it after install(),
// which lists the leap-seconds file.
double tai(const std::string& utc) {
  double t = 0.0;
  EXPECT_EQ(PGS_TD_UTCtoTAI(utc.c_str(), &t), 0) << utc;
  return t;
}

void run(const std::vector<std::string>& args) {
  // Start-up takes pointers to writable characters, so the arguments are copied. The copy is
  // complete before its addresses are taken, and it lives until the call returns. The closing null
  // isn't part of the count, so run({}) passes 0.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pge_initialize(static_cast<int>(args.size()), argv.data());
}

TEST(PgeInitialize, ReadsTheRunState) {
  test_pcf pcf;
  run_setup s;
  s.instrument = "2";
  s.size = " 45";        // a leading blank is accepted
  // A leading plus sign is accepted and gives 3.
  s.print_exec = "+3";
  s.print_level = "4";
  install(pcf, s);
  run({"unpacka"});
  EXPECT_EQ(Execute_Instrument, 2);
  EXPECT_STREQ(instruments[Execute_Instrument], "HSB");
  EXPECT_EQ(granule_size, 45);
  EXPECT_EQ(print_LevelEXEC, 3);
  // The single parameter 1003 sets the print level of all three stages, 1A, 1B and 2.
  EXPECT_EQ(print_Level1A, 4);
  EXPECT_EQ(print_Level1B, 4);
  EXPECT_EQ(print_Level2, 4);
  EXPECT_EQ(gran_count, 1);
  EXPECT_EQ(granule_number, 2);
  EXPECT_DOUBLE_EQ(start_tai, tai(s.start));
  EXPECT_DOUBLE_EQ(end_tai, tai(s.stop));
  // The month table starts at 0, so index 8 is September.
  EXPECT_STREQ(upper_months[8], "SEP");
  // Banner, the times as read and in effect, and the first line of the UT1 file (trailing
  // white space removed).
  EXPECT_EQ(logged(pcf, PGE_BANNER), 1);
  EXPECT_EQ(logged(pcf, PGE_START_READ, s.start), 1);
  EXPECT_EQ(logged(pcf, PGE_EFFECTIVE_START, "2002-09-06T00:06:00.000000Z"), 1);
  EXPECT_EQ(logged(pcf, PGE_EFFECTIVE_STOP, "2002-09-06T00:11:59.999999Z"), 1);
  EXPECT_EQ(logged(pcf, PGE_UTCPOLE_LINE, "UT1 and polar motion, first line\n"), 0);
  // The leading blanks of the line are kept: one blank comes from the log format and three from
  // the file. Only the trailing white space is removed.
  EXPECT_EQ(logged(pcf, PGE_UTCPOLE_LINE, ":    UT1 and polar motion, first line"), 1);
  EXPECT_EQ(pcf.log().find("first line  "), std::string::npos);
  EXPECT_EQ(logged(pcf, PGE_LEAPSEC_LINE), 1);
  expect_clean_log(pcf);
}

TEST(PgeInitialize, GranuleNumberFromParameterOrStartTime) {
  struct row {
    const char* start;
    const char* size;
    const char* granule;
    // When derived, the number is the seconds of the day divided by the granule length, rounded
    // down, plus 1. For 23:54:00 that is 86040 / 360 = 239, hence 240. With 30 scan sets the
    // length is 240 s, and 57592 / 240 is just under 240, so the result is again 240.
    int32_t want;
  };
  const row rows[] = {
      {"2002-09-06T00:06:00.000000Z", "45", "", 2},
      {"2002-09-06T23:54:00.000000Z", "45", "", 240},
      {"2002-09-06T00:00:00.000000Z", "45", "", 1},
      {"2002-09-06T00:05:59.999999Z", "45", "", 1},
      {"2002-09-06T12:00:00Z", "45", "none", 121},    // a word: derived
      {"2002-09-06T15:59:52.000000Z", "30", "", 240},  // last granule of 30 scan sets that fits
      {"2002-09-06T23:54:00.000000Z", "45", "17", 17}, // given: whatever the start time
      {"2002-09-06T00:00:00.000000Z", "45", "240", 240},
      {"2002-09-06T00:00:00.000000Z", "45", "017", 17},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.start) + " size " + r.size + " granule '" + r.granule + "'");
    test_pcf pcf;
    run_setup s;
    s.start = r.start;
    s.size = r.size;
    s.granule = r.granule;
    install(pcf, s);
    run({});
    EXPECT_EQ(granule_number, r.want);
  }
}

TEST(PgeInitialize, AggregateRunMovesToItsGranule) {
  test_pcf pcf;
  run_setup s;
  s.start = "2002-09-06T23:54:00.000000Z";
  s.stop = "2002-09-07T00:12:00.000000Z";   // 1080 s: three granules of 45 scan sets
  s.aggregate_n = "3";
  install(pcf, s);
  run({"infraca", "2"});
  // Position 2 begins 360 s after 23:54:00, at midnight, so the number is taken from the moved
  // start and begins again at 1 on the new day.
  EXPECT_EQ(granule_number, 1);
  // Holds the position within the aggregate, 2, and not the three granules it consists of.
  EXPECT_EQ(gran_count, 2);
  EXPECT_DOUBLE_EQ(start_tai, tai(s.start) + 360.0);
  // The end is a microsecond before the next granule starts, so neighbouring granules don't share
  // an instant.
  EXPECT_DOUBLE_EQ(end_tai, start_tai + 360.0 - 0.000001);
  EXPECT_EQ(logged(pcf, PGE_EFFECTIVE_START, "2002-09-07T00:00:00.000000Z"), 1);
  EXPECT_EQ(logged(pcf, PGE_EFFECTIVE_STOP, "2002-09-07T00:05:59.999999Z"), 1);
  expect_clean_log(pcf);
}

TEST(PgeInitialize, AggregateSpanToleranceAndArgumentCount) {
  {
    SCOPED_TRACE("a span 1 s longer is accepted");
    test_pcf pcf;
    run_setup s;
    s.start = "2002-09-06T00:00:00.000000Z";
    // 1081 s against the 1080 s of three granules. The fatal table below has 1081.5 s, which is
    // refused.
    s.stop = "2002-09-06T00:18:01.000000Z";
    s.aggregate_n = "3";
    install(pcf, s);
    run({"lumica", "3"});
    EXPECT_EQ(granule_number, 3);
    EXPECT_EQ(gran_count, 3);
    // Position 3 skips two granules, 2 * 360 = 720 s.
    EXPECT_DOUBLE_EQ(start_tai, tai(s.start) + 720.0);
  }
  {
    SCOPED_TRACE("argument count 0 (the level-2 program) and 1 are never aggregate runs");
    for (int argc : {0, 1}) {
      test_pcf pcf;
      run_setup s;   // no 1022 listed: an aggregate run would fail
      install(pcf, s);
      std::string a0 = "profila", a1 = "2";
      // A second argument is present in the array, yet the count alone decides, so it has to be
      // ignored here.
      char* argv[] = {a0.data(), a1.data(), nullptr};
      pge_initialize(argc, argv);
      EXPECT_EQ(gran_count, 1);
      EXPECT_EQ(granule_number, 2);
    }
  }
}

TEST(PgeInitialize, ToolkitFileProblemsAreOnlyLogged) {
  {
    test_pcf pcf;
    run_setup s;
    s.utcpole = "";   // not listed
    install(pcf, s);
    run({});
    EXPECT_EQ(logged(pcf, PGE_UTCPOLE_OPEN), 1);
    // A correct granule number shows that start-up carried on after logging the problem.
    EXPECT_EQ(granule_number, 2);
  }
  {
    test_pcf pcf;
    run_setup s;
    pcf.write_text("empty.dat", "");
    pcf.support_input(10401, "empty.dat");
    // Keeps install() from listing 10401 again with its own text, so the empty file is the one
    // found.
    s.utcpole = "";
    install(pcf, s);
    run({});
    EXPECT_EQ(logged(pcf, PGE_UTCPOLE_EMPTY), 1);
  }
}

TEST(PgeInitializeDeathTest, FatalConditionsEndTheRun) {
  struct row {
    const char* what;
    run_setup setup;
    std::vector<std::string> args;
    long code;
    const char* text;   // part of the logged line
  };
  // Starts from the default setup and applies one change, so a row states only what makes it fail.
  auto with = [](auto f) {
    run_setup s;
    f(s);
    return s;
  };
  // The rows about a bad position set the stop to 00:24:00 against the default start of 00:06:00.
  // That is 1080 s, the right span for three granules, so only the position can be at fault.
  // Changing the default start would disturb these rows.
  const row rows[] = {
      {"30 scan sets at 20:00:00 derive granule 301",
       with([](run_setup& s) { s.size = "30"; s.start = "2002-09-06T20:00:00.000000Z"; }), {}, PGE_BAD_TIME, "derived granule 301;"},
      {"missing run parameter 1001", with([](run_setup& s) { s.with_instrument = false; }), {}, PGE_PARAM_LOOKUP,
       "cfg_int"},
      {"trailing blank after an integer", with([](run_setup& s) { s.instrument = "1 "; }), {}, PGE_PARAM_NOT_INT,
       "\"1 \""},
      {"integer too large", with([](run_setup& s) { s.print_exec = "99999999999"; }), {}, PGE_PARAM_NOT_INT, "strtol"},
      {"scan sets per granule 0", with([](run_setup& s) { s.size = "0"; }), {}, PGE_BAD_GRANULE_SIZE, "is 0"},
      {"scan sets per granule negative", with([](run_setup& s) { s.size = "-45"; }), {}, PGE_BAD_GRANULE_SIZE, "is -45"},
      {"granule parameter 0", with([](run_setup& s) { s.granule = "0"; }), {}, PGE_BAD_GRANULE_PARAM, "\"0\""},
      {"granule parameter 241", with([](run_setup& s) { s.granule = "241"; }), {}, PGE_BAD_GRANULE_PARAM, "\"241\""},
      {"start time not a time", with([](run_setup& s) { s.start = "yesterday"; }), {}, PGE_BAD_TIME, "yesterday"},
      {"stop time not a time", with([](run_setup& s) { s.stop = "2002-13-45T00:00:00Z"; }), {}, PGE_BAD_TIME,
       "2002-13-45"},
      {"aggregate span 1081.5 s",
       with([](run_setup& s) { s.start = "2002-09-06T00:00:00Z"; s.stop = "2002-09-06T00:18:01.500000Z"; s.aggregate_n = "3"; }),
       {"x", "1"}, PGE_AGGREGATE_SPAN, "1081.5"},
      {"aggregate position 0", with([](run_setup& s) { s.aggregate_n = "3"; s.stop = "2002-09-06T00:24:00Z"; }),
       {"x", "0"}, PGE_BAD_AGGREGATE_POS, "\"0\""},
      {"aggregate position past n", with([](run_setup& s) { s.aggregate_n = "3"; s.stop = "2002-09-06T00:24:00Z"; }),
       {"x", "4"}, PGE_BAD_AGGREGATE_POS, "1..3"},
      {"aggregate position not a number",
       with([](run_setup& s) { s.aggregate_n = "3"; s.stop = "2002-09-06T00:24:00Z"; }), {"x", "two"}, PGE_BAD_AGGREGATE_POS,
       "\"two\""},
      {"aggregate position with trailing text",
       with([](run_setup& s) { s.aggregate_n = "3"; s.stop = "2002-09-06T00:24:00Z"; }), {"x", "2b"}, PGE_BAD_AGGREGATE_POS,
       "\"2b\""},
      {"aggregate without run parameter 1022", run_setup{}, {"x", "1"}, PGE_PARAM_LOOKUP, "1022"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    test_pcf pcf;
    install(pcf, r.setup);
    // Runs in a child process, so the exit doesn't end the tests and the run state of the parent
    // stays as it was.
    EXPECT_EXIT(run(r.args), testing::ExitedWithCode(1), "");
    // Exactly one matching line is wanted, so a problem that is logged twice fails as well.
    EXPECT_EQ(logged(pcf, r.code, r.text), 1) << pcf.log();
    expect_clean_log(pcf);
  }
}

}  // namespace
