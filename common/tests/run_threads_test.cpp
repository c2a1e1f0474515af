// The thread count of a run (SOUNDER_THREADS) and run_items: every item once, on a thread of
// its own count, with the caller's floating-point environment, its messages logged in item
// order whatever the threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_threads.h"
#include "status_codes.h"
#include "test_pcf.h"
#include "vesk_msg.h"

namespace {

// The items' record: what each item saw and where it ran.
struct items {
  std::vector<int> runs;            // times item i ran
  std::vector<unsigned> worker;     // the thread it ran on
  std::vector<int> rounding;        // the rounding mode it saw
  std::vector<double> value;        // a result of floating-point arithmetic
  unsigned threads = 1;
  std::atomic<int> bad_worker{0};
};

void record(items* const& it, int32_t i, unsigned worker) {
  ++it->runs[static_cast<size_t>(i)];
  if (worker >= it->threads) ++it->bad_worker;
  it->worker[static_cast<size_t>(i)] = worker;
  it->rounding[static_cast<size_t>(i)] = std::fegetround();
  volatile double three = 3.0;
  it->value[static_cast<size_t>(i)] = (1.0 + i) / three;
  // A message of the item's own (held where the items are shared out).
  vesk_msg(LOOKUP_END, "run_items_test", static_cast<int>(i), static_cast<int>(i));
}

std::string log_lines(const std::string& log) {
  std::string out;
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    if (line.find("run_items_test") != std::string::npos) out += line.substr(line.find(' ')) + "\n";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

TEST(RunItems, EveryItemOnceWithTheCallersRoundingAndItsMessagesInItemOrder) {
  test_pcf pcf;
  pcf.install();
  const int saved = std::fegetround();
  std::string alone;
  std::vector<double> alone_values;
  for (unsigned threads : {1u, 2u, 5u, 16u})
    for (int32_t n : {0, 1, 3, 90}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(n) + " items");
      ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
      items it;
      it.threads = threads;
      it.runs.assign(static_cast<size_t>(n), 0);
      it.worker.assign(static_cast<size_t>(n), 0);
      it.rounding.assign(static_cast<size_t>(n), -1);
      it.value.assign(static_cast<size_t>(n), 0.0);
      const size_t from = pcf.log().size();
      items* const p = &it;
      run_items(threads, n, p, record);
      std::fesetround(saved);
      const std::string log = log_lines(pcf.log().substr(from));
      for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(it.runs[static_cast<size_t>(i)], 1) << i;
        EXPECT_EQ(it.rounding[static_cast<size_t>(i)], FE_UPWARD) << i;
      }
      EXPECT_EQ(it.bad_worker.load(), 0);
      if (n == 90 && threads == 1) {
        alone = log;
        alone_values = it.value;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 90);
      } else if (n == 90) {
        EXPECT_EQ(log, alone);
        EXPECT_EQ(it.value, alone_values);
      }
    }
}

// The thread count: SOUNDER_THREADS when it is a whole number from 1 to 256, else the run ends
// with its message; without it the processors of the process.
TEST(RunThreads, FromTheEnvironmentOrTheProcessors) {
  const char* before = std::getenv("SOUNDER_THREADS");
  const std::string saved = before ? before : "";
  unsetenv("SOUNDER_THREADS");
  run_threads_set(0);
  EXPECT_GE(run_threads(), 1u);
  EXPECT_LE(run_threads(), RUN_THREADS_MAX);
  setenv("SOUNDER_THREADS", "3", 1);
  run_threads_set(0);
  EXPECT_EQ(run_threads(), 3u);
  run_threads_set(7);
  EXPECT_EQ(run_threads(), 7u);
  for (const char* bad : {"0", "257", "-2", "4x", "", " ", "abc"}) {
    SCOPED_TRACE(std::string("\"") + bad + "\"");
    test_pcf pcf;
    pcf.install();
    setenv("SOUNDER_THREADS", bad, 1);
    run_threads_set(0);
    EXPECT_EXIT(run_threads(), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(pcf.log().find("RUN_THREADS_BAD"), std::string::npos) << pcf.log();
  }
  if (before)
    setenv("SOUNDER_THREADS", saved.c_str(), 1);
  else
    unsetenv("SOUNDER_THREADS");
  run_threads_set(0);
}

}  // namespace
