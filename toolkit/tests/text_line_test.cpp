// The bounded line reader of the text files: lines within the limit, longer lines split, cut
// or refused, NUL bytes reported as malformed lines, and a device that never ends a line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "text_line.h"

namespace {

struct read_result {
  text_line_status status;
  std::string text;
};

// Every line of `input` as the reader gives it, up to the end of the file or a problem.
std::vector<read_result> read_all(const std::string& input, size_t limit, text_line_long mode) {
  FILE* f = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), f);
  std::rewind(f);
  std::vector<read_result> out;
  std::vector<char> buf(limit + 2, '@');
  for (int guard = 0; guard < 100; ++guard) {
    size_t n = 0;
    const text_line_status st = text_line_read(f, buf.data(), limit, mode, &n);
    EXPECT_EQ(buf[n], '\0');
    out.push_back({st, std::string(buf.data(), n)});
    if (st != TEXT_LINE_OK) break;
  }
  std::fclose(f);
  return out;
}

TEST(TextLine, LinesAsTheModesGiveThem) {
  using R = std::vector<read_result>;
  const struct {
    const char* what;
    std::string input;
    text_line_long mode;
    R want;
  } cases[] = {
      {"short lines, the last without its line end", "ab\ncd", text_line_long::refuse,
       R{{TEXT_LINE_OK, "ab\n"}, {TEXT_LINE_OK, "cd"}, {TEXT_LINE_END, ""}}},
      {"a line of exactly the limit keeps its line end", "abcd\nx\n", text_line_long::refuse,
       R{{TEXT_LINE_OK, "abcd\n"}, {TEXT_LINE_OK, "x\n"}, {TEXT_LINE_END, ""}}},
      {"split: a longer line comes in pieces", "abcdefghij\nk\n", text_line_long::split,
       R{{TEXT_LINE_OK, "abcd"}, {TEXT_LINE_OK, "efgh"}, {TEXT_LINE_OK, "ij\n"}, {TEXT_LINE_OK, "k\n"},
         {TEXT_LINE_END, ""}}},
      {"cut: the rest of a longer line is dropped", "abcdefghij\nk\n", text_line_long::cut,
       R{{TEXT_LINE_OK, "abcd\n"}, {TEXT_LINE_OK, "k\n"}, {TEXT_LINE_END, ""}}},
      {"refuse: a longer line is refused", "abcdefghij\nk\n", text_line_long::refuse,
       R{{TEXT_LINE_TOO_LONG, "abcd"}}},
      {"a NUL byte makes the line malformed, not blank", std::string("ab\n\0\0\n", 6), text_line_long::split,
       R{{TEXT_LINE_OK, "ab\n"}, {TEXT_LINE_NUL, ""}}},
      {"a NUL byte inside a line", std::string("a\0b\n", 4), text_line_long::refuse, R{{TEXT_LINE_NUL, "a"}}},
      {"a NUL byte in the dropped rest of a cut line", std::string("abcdef\0\n", 8), text_line_long::cut,
       R{{TEXT_LINE_NUL, "abcd"}}},
      {"an empty file", "", text_line_long::split, R{{TEXT_LINE_END, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const R got = read_all(c.input, 4, c.mode);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].status, c.want[i].status) << i;
      EXPECT_EQ(got[i].text, c.want[i].text) << i;
    }
  }
}

// A device of endless NUL bytes ends the reading at once, whatever the mode.
TEST(TextLine, EndlessZeroDeviceStopsAtTheFirstByte) {
  for (text_line_long mode : {text_line_long::split, text_line_long::cut, text_line_long::refuse}) {
    FILE* f = std::fopen("/dev/zero", "r");
    ASSERT_NE(f, nullptr);
    char buf[130];
    size_t n = 99;
    EXPECT_EQ(text_line_read(f, buf, 128, mode, &n), TEXT_LINE_NUL);
    EXPECT_EQ(n, 0u);
    std::fclose(f);
  }
}

}  // namespace
