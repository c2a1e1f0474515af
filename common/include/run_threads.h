// Threads of a run: how many threads a program may use for the work it shares out (the
// footprints of a level-1A scan), and the loop that shares it out.
//
// The count comes from the environment variable SOUNDER_THREADS, a whole number from 1 to
// RUN_THREADS_MAX; without it, the processors the process may run on. With 1 every piece of
// work is done on the program's thread, in turn. What a program writes never depends on the
// count: each item is worked out whole on one thread from inputs no item changes, into its
// own output, and the messages an item makes are held and logged in item order once all
// items are done, so the status log reads as if one thread had made them.
#pragma once
#include <cstdint>

inline constexpr unsigned RUN_THREADS_MAX = 256;

// The thread count of the run, read once. A SOUNDER_THREADS that is not a whole number from 1
// to RUN_THREADS_MAX ends the run with its message (a program asks for the count during its
// start-up, before it writes anything).
unsigned run_threads();
// Test support: the count from now on (0: SOUNDER_THREADS or the processors, read again).
void run_threads_set(unsigned n);

// fn(ctx, item, worker) for item 0 .. n - 1, each once, shared out over `threads` threads, the
// caller's included; returns when all are done. `worker` (0 .. threads - 1) names the thread
// an item runs on, for scratch storage of that thread's own. Each item may read what the
// items share (ctx) and write only its own output. With threads 1 (or n below 2) the items
// run in turn on the caller's thread and log as they go; otherwise each item's messages (its
// status-log lines and the toolkit's) are held and logged in item order on the caller's
// thread once all are done, and the caller's floating-point environment (its exception
// traps) holds on every thread. The threads are started at the first call that needs them
// and kept for the next.
using run_item_fn = void (*)(const void* ctx, int32_t item, unsigned worker);
void run_items(unsigned threads, int32_t n, run_item_fn fn, const void* ctx);

// The same for a typed context: fn(ctx, item, worker).
template <class Ctx>
void run_items(unsigned threads, int32_t n, const Ctx& ctx, void (*fn)(const Ctx& ctx, int32_t item, unsigned worker)) {
  struct call {
    const Ctx* ctx;
    void (*fn)(const Ctx&, int32_t, unsigned);
  };
  const call c{&ctx, fn};
  run_items(
      threads, n,
      [](const void* p, int32_t item, unsigned worker) {
        const call& k = *static_cast<const call*>(p);
        k.fn(*k.ctx, item, worker);
      },
      &c);
}
