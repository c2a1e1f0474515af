// Phase timers: charging of nested phases, the table in the status log and misuse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_log.h"
#include "test_pcf.h"
#include "timers.h"
#include "status_codes.h"

namespace {

// Burns processor time of this process (seconds of CPU clock).
void burn(double seconds) {
  // The CPU clock of the process, not wall time, decides when to stop, so time spent preempted
  // does not count towards the burn.
  timespec t0{}, t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
  // Volatile keeps the compiler from dropping the additions, which have no other effect. Running
  // 10000 of them between clock reads means the loop stops slightly past the requested time, never
  // before it.
  volatile double x = 0.0;
  do {
    for (int i = 0; i < 10000; ++i) x = x + 1.0;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  } while ((t.tv_sec - t0.tv_sec) + (t.tv_nsec - t0.tv_nsec) * 1e-9 < seconds);
}

struct row {
  // No real row holds -1, so a column that the parser never reaches stands out in the checks.
  int calls = -1;
  double cpu = -1, cpu_pct = -1, cpu_per_call = -1;
};

// Text after "<module>: " of the status-log lines with the code.
std::vector<std::string> texts(const test_pcf& pcf, long code) {
  std::vector<std::string> out;
  for (const std::string& line : log_lines(pcf, code)) {
    // Only the first ": " ends the module name; later ones belong to the text, as in the title
    // "Level1B-VESK: Granule-17".
    const size_t p = line.find(": ");
    out.push_back(p == std::string::npos ? line : line.substr(p + 2));
  }
  return out;
}

// Rows of the table by name (names without blanks).
std::map<std::string, row> table(const test_pcf& pcf) {
  std::map<std::string, row> rows;
  for (const std::string& t : texts(pcf, TIMER_ROW)) {
    std::istringstream in(t);
    std::string name;
    row r;
    in >> name >> r.calls >> r.cpu >> r.cpu_pct >> r.cpu_per_call;
    // A repeated name overwrites the earlier row, so the map's size counts distinct names, not
    // printed lines. Tests that need the number of lines count texts() instead.
    rows[name] = r;
  }
  return rows;
}

TEST(Timers, NestedPhasesChargeTheInnermostOnly) {
  test_pcf pcf;
  pcf.install();
  timer_title_("Level1B-VESK: Granule-17");
  timer_start_("A");
  burn(0.05);
  timer_start_("B");
  burn(0.15);
  timer_end_("B");
  timer_end_("A");
  timer_print_("stdout");
  const auto rows = table(pcf);
  ASSERT_EQ(rows.size(), 2u) << pcf.log();
  const row a = rows.at("A"), b = rows.at("B");
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  // A holds only its own time outside B.
  EXPECT_GE(a.cpu, 0.045);
  // This is what tells the two ways of charging apart: if B's time also went to A, A would show
  // about 0.20 s against 0.15 s for B.
  EXPECT_LT(a.cpu, b.cpu);
  EXPECT_GE(b.cpu, 0.145);
  EXPECT_NEAR(a.cpu_pct + b.cpu_pct, 100.0, 1.0);   // the timer's own share is tiny
  // With a single call the cost per call equals the total; the tolerance leaves room for rounding
  // in the printed columns.
  EXPECT_NEAR(b.cpu_per_call, b.cpu, 1e-3);
  const auto totals = texts(pcf, TIMER_TOTALS);
  ASSERT_EQ(totals.size(), 1u);
  std::istringstream in(totals[0]);
  std::string word;
  int events = -1;
  double total_cpu = -1;
  in >> word >> events >> total_cpu;
  EXPECT_EQ(word, "Totals");
  EXPECT_EQ(events, 2);   // the two ends
  EXPECT_NEAR(total_cpu, a.cpu + b.cpu, 0.01);
  const auto title = texts(pcf, TIMER_TITLE);
  ASSERT_EQ(title.size(), 1u);
  // rfind with position 0 tests for a prefix, so whatever follows the title on its line is left
  // open.
  EXPECT_EQ(title[0].rfind(" Level1B-VESK: Granule-17", 0), 0u) << title[0];
  EXPECT_EQ(texts(pcf, TIMER_SEPARATOR).size(), 4u);
  EXPECT_EQ(texts(pcf, TIMER_HEADING).size(), 1u);
  expect_clean_log(pcf);
}

TEST(Timers, TimeBetweenPhasesGoesToTheFirstPhaseAndPrintRestarts) {
  test_pcf pcf;
  pcf.install();
  timer_start_("first");
  timer_end_("first");
  burn(0.1);   // no phase open
  timer_start_("second");
  timer_end_("second");
  timer_start_("first");   // the same name again: one row, two calls
  timer_end_("first");
  timer_print_("stdout");
  auto rows = table(pcf);
  EXPECT_EQ(rows.at("first").calls, 2);
  // The phase itself does almost nothing, so nearly all of this time is the 0.1 s burnt while no
  // phase was open.
  EXPECT_GE(rows.at("first").cpu, 0.095);
  EXPECT_LT(rows.at("second").cpu, 0.05);

  // After printing, the table starts afresh.
  timer_start_("third");
  timer_end_("third");
  timer_print_("stdout");
  // The log keeps the lines of both printings: two rows from the first and one from the second.
  // Without a restart the second would repeat the old rows and give five lines, which table()
  // would hide by merging equal names.
  const auto rows_texts = texts(pcf, TIMER_ROW);
  ASSERT_EQ(rows_texts.size(), 3u);
  EXPECT_EQ(rows_texts[2].rfind("third", 0), 0u);
}

TEST(Timers, LongNamesMatchOnTheirFirst80Characters) {
  test_pcf pcf;
  pcf.install();
  // Both names share these 80 characters and differ only after them, so they must fall into one
  // row with two calls.
  const std::string base(80, 'n');
  timer_start_((base + "-one").c_str());
  timer_end_("");
  timer_start_((base + "-two").c_str());
  timer_end_("");
  timer_print_("stdout");
  const auto rows = table(pcf);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.begin()->first, base);
  EXPECT_EQ(rows.begin()->second.calls, 2);
}

TEST(TimersDeathTest, MisuseEndsTheRunWithTheNameList) {
  struct row {
    const char* what;
    void (*misuse)();
    long code;
  };
  const row rows[] = {
      {"ending with nothing open", [] { timer_end_("x"); }, TIMER_NOTHING_OPEN},
      {"printing with a phase open", [] {
         timer_start_("open");
         timer_print_("stdout");
       }, TIMER_OPEN_AT_PRINT},
      {"nesting 50 deep", [] {
         // The loop runs past the limit on purpose: the timer has to end the process itself,
         // because a child that comes out of the statement alive fails the check.
         for (int i = 0; i < 60; ++i) timer_start_(("level" + std::to_string(i)).c_str());
       }, TIMER_TOO_DEEP},
      {"150 names", [] {
         for (int i = 0; i < 200; ++i) {
           timer_start_(("name" + std::to_string(i)).c_str());
           timer_end_("");
         }
       }, TIMER_TOO_MANY_NAMES},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    test_pcf pcf;
    pcf.install();
    // The statement runs in a child process, so its exit and its timer state do not touch the
    // parent. The parent then checks what the child wrote to the log.
    EXPECT_EXIT(
        {
          timer_start_("setup");
          timer_end_("setup");
          r.misuse();
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(texts(pcf, r.code).size(), 1u) << pcf.log();
    // The completed "setup" phase guarantees a name to list, even when the misuse is ending a
    // phase with nothing open.
    EXPECT_FALSE(texts(pcf, TIMER_NAME).empty());
    expect_clean_log(pcf);
  }
  // The limits themselves: 49 open phases and 149 names are fine.
  test_pcf pcf;
  pcf.install();
  EXPECT_EXIT(
      {
        for (int i = 0; i < 49; ++i) timer_start_(("level" + std::to_string(i)).c_str());
        for (int i = 0; i < 49; ++i) timer_end_("");
        for (int i = 49; i < 149; ++i) {
          // These 100 names join the 49 of the nested phases to make 149, while no more than one
          // phase is open at a time.
          timer_start_(("level" + std::to_string(i)).c_str());
          timer_end_("");
        }
        timer_print_("stdout");
        _exit(0);   // the log lines are flushed as they are written
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(texts(pcf, TIMER_ROW).size(), 149u);
  // The open phases are listed for a nesting error.
  test_pcf pcf2;
  pcf2.install();
  EXPECT_EXIT(
      {
        for (int i = 0; i < 50; ++i) timer_start_(("deep" + std::to_string(i)).c_str());
      },
      testing::ExitedWithCode(1), "");
  // The fiftieth start is the one refused, so it is not among the open phases.
  EXPECT_EQ(texts(pcf2, TIMER_OPEN_PHASE).size(), 49u);
}

}  // namespace
