// Parameter text files: the word reader, the typed readers and their errors, the dump of
// recent lines, and the line reader for fixed headers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "param_file.h"
#include "test_log.h"
#include "test_pcf.h"
#include "status_codes.h"

namespace {

// Tests the reading of parameter text files that are opened by logical identifier. install()
// writes the text and lists it in a process-control file, open_lid() opens it, and the readers
// then take one word or line after another from the same handle. An error in a typed reader ends
// the process, so such reads run in a child process and the parent examines the log afterwards.
// dumped() and range() compare the line numbers shown after an error. The verbose setting outlasts
// a single file, so install() switches it off.
constexpr int LID = 4006;

// A process-control file listing `text` as version 1 of LID (and any further versions).
void install(test_pcf& pcf, const std::string& text, const std::vector<std::string>& more = {}) {
  // Version 1 is always params.txt. The first entry of more becomes params2.txt with version 2, so
  // the name and the version number stay in step.
  pcf.write_text("params.txt", text);
  pcf.support_input(LID, "params.txt", 1);
  for (size_t i = 0; i < more.size(); ++i) {
    const std::string name = "params" + std::to_string(i + 2) + ".txt";
    pcf.write_text(name, more[i]);
    pcf.support_input(LID, name, static_cast<int>(i + 2));
  }
  pcf.install();
  // Set on each installation, since an earlier test may have left it on and verbose reading
  // suppresses the dump. A test that wants it must switch it on after install().
  set_param_io_verbose(0);
}

// A failed open is recorded but doesn't stop the test, so the result can be null. The caller
// closes the handle.
FILE* open_lid() {
  FILE* h = nullptr;
  EXPECT_EQ(param_pgs_open(LID, &h), 0);
  return h;
}

// Line numbers of the dump, in the order logged.
std::vector<unsigned> dumped(const test_pcf& pcf) {
  std::vector<unsigned> numbers;
  for (const std::string& l : log_lines(pcf, PARAM_LINE, "report_buffer_contents: Line ")) {
    const size_t p = l.find("report_buffer_contents: Line ") + 29;
    numbers.push_back(static_cast<unsigned>(std::stoul(l.substr(p))));
  }
  return numbers;
}

// Both ends are included: range(70, 120) has 51 elements and range(1, 1) has one.
std::vector<unsigned> range(unsigned first, unsigned last) {
  std::vector<unsigned> v;
  for (unsigned i = first; i <= last; ++i) v.push_back(i);
  return v;
}

TEST(ParamFile, ReadsWordsAcrossLinesAndComments) {
  test_pcf pcf;
  install(pcf,
          "# header comment\n"
          "1.5 # a comment\n"
          "\n"
          "  \t \n"
          "  2e3\n"
          "12#trailing comment\n"
          "word#with#hashes  -0.25 .5\n"
          "inf5 INFINITY7 Infinity\n"
          "+7 7.5 00042 4294967296\n"
          "1 nothing\n");
  FILE* h = open_lid();
  ASSERT_NE(h, nullptr);
  const double inf = std::numeric_limits<double>::infinity();
  // The reads have to follow the order of the text, because each continues where the previous one
  // stopped. The last two arguments are the smallest and largest values accepted.
  EXPECT_EQ(get_double(h, "a", 0, 10), 1.5);
  EXPECT_EQ(get_double(h, "b", 0, 1e4), 2000.0);
  // The number ends at the #, and the rest of that line is then skipped as a comment.
  EXPECT_EQ(get_double(h, "c", 0, 100), 12.0);
  char word[32];
  get_string(h, "d", word, 1, 20);
  // A # inside a word belongs to the word; it opens a comment only where a new word would begin.
  EXPECT_STREQ(word, "word#with#hashes");
  EXPECT_EQ(get_double(h, "e", -1, 1), -0.25);
  EXPECT_EQ(get_double(h, "f", -1, 1), 0.5);
  // With an infinite maximum, infinity itself is accepted, so the upper bound is inclusive. The 5
  // after inf remains for the next read.
  EXPECT_EQ(get_double(h, "g", 0, inf), inf);   // "inf" takes three characters
  EXPECT_EQ(get_double(h, "h", 0, 10), 5.0);
  EXPECT_EQ(get_double(h, "i", 0, inf), inf);   // "INFINITY" takes eight
  EXPECT_EQ(get_double(h, "j", 0, 10), 7.0);
  EXPECT_EQ(get_double(h, "k", 0, inf), inf);
  EXPECT_EQ(get_ul(h, "l", 0, 10), 7ul);
  EXPECT_EQ(get_ul(h, "m", 0, 10), 7ul);        // 7.5 reads as 7 ...
  EXPECT_EQ(get_double(h, "n", 0, 1), 0.5);     // ... and leaves .5
  // Leading zeros don't make the number octal: 00042 is 42, where octal would give 34.
  EXPECT_EQ(get_ul(h, "o", 0, 100), 42ul);
  // This is 2 to the power 32, one more than 32 bits can hold, so the value must be kept in a
  // wider type throughout.
  EXPECT_EQ(get_ul(h, "p", 0, 5000000000ul), 4294967296ul);
  EXPECT_EQ(get_double(h, "q", 0, 10), 1.0);    // a word starting with n after a number
  param_pgs_close(h);
}

TEST(ParamFile, ArraysNameTheirElements) {
  test_pcf pcf;
  install(pcf, "1 2 3\n4\n5 6\n7 8 99\n");
  FILE* h = open_lid();
  double d[4];
  unsigned long u[3];
  get_double_array(h, d, 4, "coef", 0, 10);
  get_ul_array(h, u, 3, "count", 0, 10);
  EXPECT_EQ(d[0], 1.0);
  EXPECT_EQ(d[3], 4.0);
  EXPECT_EQ(u[0], 5ul);
  EXPECT_EQ(u[2], 7ul);
  // The child inherits the reading position, so it starts at 8, which is accepted, and fails at
  // 99. The logged name therefore carries index 1, the second element of this call and not its
  // place in the file.
  EXPECT_EXIT(get_ul_array(h, u, 2, "count", 0, 10), testing::ExitedWithCode(1), "");
  EXPECT_EQ(log_lines(pcf, PARAM_UL_RANGE, "count[1]").size(), 1u) << pcf.log();
  param_pgs_close(h);
}

TEST(ParamFile, VerboseEchoesLinesAndValues) {
  test_pcf pcf;
  install(pcf, "3.25 seven\n 12\n");
  // Must follow install(), which switches the setting off.
  set_param_io_verbose(1);
  FILE* h = open_lid();
  get_double(h, "x", 0, 10);
  char w[16];
  get_string(h, "name", w, 1, 10);
  get_ul(h, "n", 0, 20);
  param_pgs_close(h);
  set_param_io_verbose(0);
  // The line is logged once although two values are read from it, so the echo happens when a line
  // is taken in and not for each word.
  EXPECT_EQ(log_lines(pcf, PARAM_LINE, "skip_to_next_usable_char: Line 1: 3.25 seven").size(), 1u);
  // Two blanks stand before 12: one belongs to the log format, the other is the line's own leading
  // blank.
  EXPECT_EQ(log_lines(pcf, PARAM_LINE, "skip_to_next_usable_char: Line 2:  12").size(), 1u);
  EXPECT_EQ(log_lines(pcf, PARAM_DOUBLE, "x = 3.25").size(), 1u);
  EXPECT_EQ(log_lines(pcf, PARAM_STRING, "name = \"seven\"").size(), 1u);
  EXPECT_EQ(log_lines(pcf, PARAM_UL, "n = 12").size(), 1u);
  expect_clean_log(pcf);
}

TEST(ParamFile, OpenByVersionAndOpenFailure) {
  test_pcf pcf;
  install(pcf, "1\n", {"2\n"});
  FILE* h = nullptr;
  ASSERT_EQ(param_pgs_open_by_version(LID, &h, 2), 0);
  // Version 1 holds 1 and version 2 holds 2, so the value shows which file was opened.
  EXPECT_EQ(get_double(h, "v", 0, 10), 2.0);
  param_pgs_close(h);
  // A failed open is returned as a status and logged, and the process goes on. Only the typed
  // readers end the run.
  EXPECT_EQ(param_pgs_open(LID + 1, &h), FILE_OPEN);
  EXPECT_EQ(log_lines(pcf, FILE_OPEN, "(file opened by logical_id 4007)").size(), 1u);
  EXPECT_EQ(param_pgs_open_by_version(LID, &h, 7), FILE_OPEN);
  EXPECT_EQ(log_lines(pcf, FILE_OPEN, "(file opened by logical_id 4006 vers 7)").size(), 1u);
}

TEST(ParamFile, LongLinesReadAsSeveral) {
  // 999 characters make one line; the 1000th starts the next.
  const std::string long_line = std::string(997, ' ') + "1 2\n";   // "2" is character 1000
  test_pcf pcf;
  install(pcf, long_line + "x\n");
  FILE* h = open_lid();
  EXPECT_EQ(get_double(h, "a", 0, 10), 1.0);
  EXPECT_EQ(get_double(h, "b", 0, 10), 2.0);
  EXPECT_EXIT(get_double(h, "c", 0, 10), testing::ExitedWithCode(1), "");
  // The error is on line 3: the long line counted as two.
  EXPECT_EQ(dumped(pcf), range(1, 3));
}

TEST(ParamFileDeathTest, TypedReadErrors) {
  struct row {
    const char* what;
    std::string text;
    std::function<void(FILE*)> read;
    long code;
    const char* logged;   // part of the error line
    // The two NaN rows expect no dump; the other errors in the table do.
    bool dump;
  };
  // Filled only in the child processes, so the rows don't affect one another. The longest accepted
  // string is 8 characters and needs 9 bytes.
  char buf[16];
  const row rows[] = {
      {"nan", "nan\n", [](FILE* h) { get_double(h, "v", 0, 1); }, PARAM_NAN, "v is NaN", false},
      {"NaN with a sign", "-NaN\n", [](FILE* h) { get_double(h, "v", -1, 1); }, PARAM_NAN, "v is NaN", false},
      {"above the range", "10.0000001\n", [](FILE* h) { get_double(h, "v", 0, 10); }, PARAM_DOUBLE_RANGE, "v must lie", true},
      {"infinity with a finite max", "inf\n", [](FILE* h) { get_double(h, "v", 0, 1e300); }, PARAM_DOUBLE_RANGE, "inf", true},
      {"not a number", "abc\n", [](FILE* h) { get_double(h, "v", 0, 10); }, PARAM_NOT_NUMBER, "a number for v, found: abc",
       true},
      {"a lone sign", "- 5\n", [](FILE* h) { get_double(h, "v", 0, 10); }, PARAM_NOT_NUMBER, "a number for v, found: - 5",
       true},
      {"a point that begins no number", ".x\n", [](FILE* h) { get_double(h, "v", 0, 10); }, PARAM_NOT_NUMBER,
       "found: .x", true},
      {"signed word", "+e5\n", [](FILE* h) { get_double(h, "v", 0, 10); }, PARAM_NOT_NUMBER, "found: +e5", true},
      {"negative unsigned", "-7\n", [](FILE* h) { get_ul(h, "u", 0, 10); }, PARAM_NOT_NUMBER,
       "a positive number for u, found: -7", true},
      {"unsigned word", "seven\n", [](FILE* h) { get_ul(h, "u", 0, 10); }, PARAM_NOT_NUMBER, "a number for u", true},
      {"unsigned too large to hold", "99999999999999999999999\n", [](FILE* h) { get_ul(h, "u", 0, ~0ul); },
       PARAM_NOT_NUMBER, "fits", true},
      {"unsigned out of range", "11\n", [](FILE* h) { get_ul(h, "u", 1, 10); }, PARAM_UL_RANGE, "[1, 10], found 11",
       true},
      {"string too short", "ab\n", [&](FILE* h) { get_string(h, "s", buf, 3, 8); }, PARAM_STRING_LENGTH,
       "3 to 8 characters, found \"ab\" (2 characters)", true},
      {"string too long", "abcdefghijk\n", [&](FILE* h) { get_string(h, "s", buf, 3, 8); }, PARAM_STRING_LENGTH,
       "(11 characters)", true},
      {"end of file", "1\n# only a comment\n", [](FILE* h) {
         get_double(h, "a", 0, 10);
         // The first read succeeds. This one passes over the comment line, reaches the end of the
         // file and reports the name b, the value it was looking for.
         get_double(h, "b", 0, 10);
       }, PARAM_EOF, "ended before b", true},
      // A NUL byte is no blank: the line is malformed (a zero-filled file ends the reading at
      // its first line, not at its end).
      {"a line of NUL bytes", std::string("1\n\0\0\0\n2\n", 9), [](FILE* h) {
         get_double(h, "a", 0, 10);
         get_double(h, "b", 0, 10);
       }, PARAM_BAD_LINE, "line 2 holds a NUL byte", true},
      {"a zero-filled file", std::string(1 << 16, '\0'), [](FILE* h) { get_double(h, "a", 0, 10); }, PARAM_BAD_LINE,
       "line 1 holds a NUL byte", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    test_pcf pcf;
    install(pcf, r.text);
    // Opening happens inside the child as well, so each row starts with a fresh handle and with
    // line numbers from 1.
    EXPECT_EXIT(
        {
          FILE* h = nullptr;
          param_pgs_open(LID, &h);
          r.read(h);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(log_lines(pcf, r.code, r.logged).size(), 1u) << pcf.log();
    // The comparison works in both directions: a dump where none is wanted fails just like a
    // missing one.
    EXPECT_EQ(!dumped(pcf).empty(), r.dump) << pcf.log();
    expect_clean_log(pcf);
  }
}

// A device of endless NUL bytes ends the run at its first line instead of reading for ever.
TEST(ParamFileDeathTest, AnEndlessZeroDeviceEndsTheRunAtOnce) {
  test_pcf pcf;
  // Lists /dev/zero as the parameter file. It has neither a newline nor an end, so the reader can
  // only stop because it takes in a line of limited length and rejects the NUL byte.
  pcf.file("SUPPORT INPUT FILES", LID, "zero", 1, "/dev");
  pcf.install();
  // install() isn't used here, so the setting has to be reset by hand.
  set_param_io_verbose(0);
  EXPECT_EXIT(
      {
        FILE* h = nullptr;
        param_pgs_open(LID, &h);
        get_double(h, "a", 0, 10);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(log_lines(pcf, PARAM_BAD_LINE, "line 1 holds a NUL byte").size(), 1u) << pcf.log();
}

TEST(ParamFileDeathTest, DumpShowsTheLastFiftyLines) {
  struct row {
    unsigned error_line;
    std::vector<unsigned> want;
  };
  const row rows[] = {
      {120, range(70, 120)},
      {100, range(50, 100)},
      {51, range(1, 51)},
      {3, range(1, 3)},
      {1, range(1, 1)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("error on line " + std::to_string(r.error_line));
    std::string text;
    // Line i holds the number i, so the text of a dumped line can be checked against its line
    // number. The word bad then sits exactly on error_line, and the reads before it succeed.
    for (unsigned i = 1; i < r.error_line; ++i) text += "  " + std::to_string(i) + "\n";
    text += "bad\n";
    test_pcf pcf;
    install(pcf, text);
    EXPECT_EXIT(
        {
          FILE* h = nullptr;
          param_pgs_open(LID, &h);
          for (unsigned i = 1; i <= r.error_line; ++i) get_ul(h, "value", 0, 1000);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(dumped(pcf), r.want);
    // Each line is shown with its own text.
    EXPECT_EQ(log_lines(pcf, PARAM_LINE, "Line " + std::to_string(r.error_line) + ": bad").size(), 1u);
    if (r.error_line > 1) {
      // Three blanks follow the colon: one from the log format and two that the text itself starts
      // with.
      EXPECT_EQ(log_lines(pcf, PARAM_LINE, "Line " + std::to_string(r.error_line - 1) + ":   " +
                                            std::to_string(r.error_line - 1))
                    .size(),
                1u);
    }
  }
}

TEST(ParamFileDeathTest, EndOfFileShowsTheLastLinesAndVerboseSuppressesTheDump) {
  {
    test_pcf pcf;
    install(pcf, "1\n2\n3\n");
    EXPECT_EXIT(
        {
          FILE* h = nullptr;
          param_pgs_open(LID, &h);
          for (int i = 0; i < 4; ++i) get_double(h, "v", 0, 10);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(dumped(pcf), range(1, 3));
  }
  {
    test_pcf pcf;
    install(pcf, "1\nx\n");
    EXPECT_EXIT(
        {
          set_param_io_verbose(1);
          FILE* h = nullptr;
          param_pgs_open(LID, &h);
          get_double(h, "a", 0, 10);
          get_double(h, "b", 0, 10);
        },
        testing::ExitedWithCode(1), "");
    // In verbose mode the lines were already logged as they were read. Those entries carry another
    // function name, so dumped() doesn't count them, and the error itself is still logged once.
    EXPECT_TRUE(dumped(pcf).empty());
    EXPECT_EQ(log_lines(pcf, PARAM_NOT_NUMBER).size(), 1u);
  }
}

TEST(ParamFile, GetLineAndFixedHeader) {
  const std::string text =
      "header 1\n"
      "   \n"
      "\n"
      "header 2\n"
      "\t\n"          // a tab is not blank here: a header line
      "header 4\nheader 5\nheader 6\nheader 7\n"
      "  8.5\n"
      "9\n";
  test_pcf pcf;
  install(pcf, text);
  FILE* h = open_lid();
  // The buffer needs two bytes more than the length passed: a line may have len + 1 characters
  // including its newline, and the terminator follows.
  char line[16 + 2];
  ASSERT_EQ(get_line(h, line, 16), 0);
  EXPECT_STREQ(line, "header 1\n");
  ASSERT_EQ(get_line(h, line, 16), 0);
  // The line of blanks and the empty line were skipped without a result of their own. The newline
  // is kept in the returned text.
  EXPECT_STREQ(line, "header 2\n");
  ASSERT_EQ(get_line(h, line, 16), 0);
  EXPECT_STREQ(line, "\t\n");
  param_pgs_close(h);

  h = open_lid();
  // Takes the seven header lines, the tab line among them, and passes over the blank ones. The
  // next typed read then finds 8.5.
  ASSERT_EQ(file_header_read(h), 0);
  EXPECT_EQ(get_double(h, "first", 0, 10), 8.5);
  // Header lines do not count: the value after 8.5 is on word-reader line 2.
  EXPECT_EXIT(get_double(h, "second", 0, 5), testing::ExitedWithCode(1), "");
  EXPECT_EQ(dumped(pcf), range(1, 2));
  param_pgs_close(h);
}

TEST(ParamFile, GetLineLimits) {
  struct row {
    const char* what;
    std::string text;
    int len;
    // 0 means a line was delivered, 1 the end of the file and -1 a line that is too long or holds
    // a NUL byte.
    std::vector<int> results;   // of successive calls
  };
  const row rows[] = {
      {"line of len + 1 characters with its newline", "abcd\n", 4, {0, 1}},
      {"line one character longer", "abcde\n", 4, {-1}},
      {"unterminated last line is dropped", "abc\nxyz", 8, {0, 1}},
      {"only blank lines", "  \n\n   \n", 8, {1}},
      {"a line of NUL bytes is no blank line", std::string("\0\0\nab\n", 6), 8, {-1}},
      {"empty file", "", 8, {1}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    test_pcf pcf;
    install(pcf, r.text);
    FILE* h = open_lid();
    std::vector<char> buf(static_cast<size_t>(r.len) + 2);
    // With a length of 4, "abcd" and its newline make 5 characters and just fit; "abcde" makes 6
    // and fails.
    for (int want : r.results) EXPECT_EQ(get_line(h, buf.data(), r.len), want);
    param_pgs_close(h);
  }
  {
    SCOPED_TRACE("a header shorter than 7 lines or with a long line");
    test_pcf pcf;
    // Only six lines, so the seventh is missing and the header read fails instead of accepting a
    // short header.
    install(pcf, "1\n2\n3\n4\n5\n6\n");
    FILE* h = open_lid();
    EXPECT_EQ(file_header_read(h), -1);
    param_pgs_close(h);
    test_pcf pcf2;
    // Seven lines are present here, so the length of the third is the sole reason for the failure.
    install(pcf2, "1\n2\n" + std::string(300, 'x') + "\n4\n5\n6\n7\n");
    h = open_lid();
    EXPECT_EQ(file_header_read(h), -1);
    param_pgs_close(h);
  }
}

}  // namespace
