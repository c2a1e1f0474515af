// Phase timers: a table of named segments with their calls, processor and wall time, and a
// stack of open segments. Time between two timer events goes to the segment on top of the
// stack; segment 0, "Timer", counts the events. Each event reads the processor clock once (a
// system call, dear on a virtual machine, and thousands of events a run): the timer's own
// bookkeeping, a few string comparisons, goes with the time of the segment after it.
#include "timers.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Status codes: status_codes.h (msg/common_util.msgdef).

struct timer_table {
  char names[TIMER_MAX_NAMES][TIMER_NAME_LEN + 1];
  int32_t calls[TIMER_MAX_NAMES];
  float cpu[TIMER_MAX_NAMES];
  int32_t wall[TIMER_MAX_NAMES];
  int32_t stack[TIMER_MAX_LEVELS];
  int32_t level = -1;
  int32_t name_count = 0;
  char title[256];
  uint32_t prev_cpu_us;
  int32_t prev_wall;
};
timer_table T;

// Processor time of the process in microseconds, as an unsigned 32-bit count that wraps.
uint32_t cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  const uint64_t us = static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
  return static_cast<uint32_t>(us);
}
int32_t wall_now() { return static_cast<int32_t>(std::time(nullptr)); }

// Seconds between two readings of the wrapping microsecond clock.
float cpu_seconds(uint32_t from, uint32_t to) {
  const uint32_t d = to - from;   // modulo 2^32: a wrapped reading still gives the difference
  return static_cast<float>(static_cast<double>(d) / 1000000.0);
}

void init_table(uint32_t cpu, int32_t wall) {
  std::memset(T.names, 0, sizeof T.names);
  std::memset(T.calls, 0, sizeof T.calls);
  std::memset(T.cpu, 0, sizeof T.cpu);
  std::memset(T.wall, 0, sizeof T.wall);
  std::memset(T.stack, 0, sizeof T.stack);
  std::snprintf(T.names[0], sizeof T.names[0], "%s", "Timer");
  T.stack[0] = 1;   // time outside any phase goes to the first phase named
  T.name_count = 1;
  T.level = 0;
  T.prev_cpu_us = cpu;
  T.prev_wall = wall;
}

// Charges the time up to this event (at cpu/wall) to `segment`; the next interval starts here.
void charge(int32_t segment, uint32_t cpu, int32_t wall) {
  T.cpu[segment] += cpu_seconds(T.prev_cpu_us, cpu);
  T.wall[segment] += wall - T.prev_wall;
  T.prev_cpu_us = cpu;
  T.prev_wall = wall;
}

[[noreturn]] void timer_error(pgs_status code, int32_t limit, bool with_limit) {
  if (with_limit)
    vesk_msg(code, "timer_error", limit);
  else
    vesk_msg(code, "timer_error");
  for (int32_t i = 0; i < T.name_count; ++i) vesk_msg(TIMER_NAME, "timer_error", i, T.names[i]);
  for (int32_t l = 1; l <= T.level && l < TIMER_MAX_LEVELS; ++l) {
    const int32_t s = T.stack[l];
    vesk_msg(TIMER_OPEN_PHASE, "timer_error", s >= 0 && s < T.name_count ? T.names[s] : "?");
  }
  vesk_fatal_exit();
}

}  // namespace

void timer_start_(const char* name) {
  const uint32_t cpu = cpu_now();
  const int32_t wall = wall_now();
  if (T.level < 0) init_table(cpu, wall);
  charge(T.stack[T.level], cpu, wall);

  const char* n = name != nullptr ? name : "";
  int32_t index = T.name_count;
  for (int32_t i = 1; i < T.name_count; ++i) {
    if (std::strncmp(T.names[i], n, TIMER_NAME_LEN) == 0) {
      index = i;
      break;
    }
  }
  if (T.level + 1 >= TIMER_MAX_LEVELS) timer_error(TIMER_TOO_DEEP, TIMER_MAX_LEVELS, true);
  if (index == T.name_count) {
    if (index >= TIMER_MAX_NAMES) timer_error(TIMER_TOO_MANY_NAMES, TIMER_MAX_NAMES, true);
    std::snprintf(T.names[index], sizeof T.names[index], "%.80s", n);
    T.calls[index] = 0;
    T.cpu[index] = 0.0f;
    T.wall[index] = 0;
    ++T.name_count;
  }
  ++T.level;
  T.stack[T.level] = index;
}

void timer_end_(const char* /*name*/) {
  const uint32_t cpu = cpu_now();
  const int32_t wall = wall_now();
  if (T.level <= 0) timer_error(TIMER_NOTHING_OPEN, 0, false);
  const int32_t segment = T.stack[T.level];
  charge(segment, cpu, wall);
  ++T.calls[segment];
  --T.level;
  ++T.calls[0];
}

void timer_title_(const char* title) {
  std::snprintf(T.title, sizeof T.title, " %s", title != nullptr ? title : "");
}

void timer_print_(const char* /*destination*/) {
  if (T.level < 0) return;   // nothing was timed
  if (T.level != 0) timer_error(TIMER_OPEN_AT_PRINT, 0, false);

  double total_cpu = 0.0, total_wall = 0.0;
  for (int32_t i = 0; i < T.name_count; ++i) {
    total_cpu += T.cpu[i];
    total_wall += T.wall[i];
  }
  const double cpu_scale = total_cpu > 0.0 ? 100.0 / total_cpu : 100.0;
  const double wall_scale = total_wall > 0.0 ? 100.0 / total_wall : 100.0;

  const char* m = "timer_print";
  vesk_msg(TIMER_SEPARATOR, m);
  vesk_msg(TIMER_TITLE, m, T.title, "    ", "    ");
  vesk_msg(TIMER_HEADING, m, "Name", "%cpu", "%clk");
  vesk_msg(TIMER_SEPARATOR, m);
  for (int32_t i = 1; i < T.name_count; ++i) {
    const double cpu = T.cpu[i];
    const double wall = T.wall[i];
    const int32_t calls = T.calls[i];
    // A phase that was never ended has no calls: no time per call.
    const double cpu_per_call = calls > 0 ? cpu / calls : 0.0;
    const double wall_per_call = calls > 0 ? wall / calls : 0.0;
    vesk_msg(TIMER_ROW, m, T.names[i], calls, cpu, cpu * cpu_scale, cpu_per_call, wall, wall * wall_scale,
             wall_per_call);
  }
  vesk_msg(TIMER_SEPARATOR, m);
  vesk_msg(TIMER_TOTALS, m, "Totals", T.calls[0], total_cpu, "        ", total_wall, "     ");
  vesk_msg(TIMER_SEPARATOR, m);
  T.level = -1;
}
