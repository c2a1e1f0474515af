// The thread count of a run and the loop that shares items out over threads (run_threads.h).
#include "run_threads.h"

#include <sched.h>

#include <cerrno>
#include <cfenv>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "status_codes.h"
#include "vesk_msg.h"

namespace {

// Status codes: status_codes.h (msg/common_util.msgdef).

unsigned g_set = 0;     // run_threads_set
unsigned g_count = 0;   // read from the environment (0: not yet)

// The processors the process may run on (its affinity mask), else those of the machine.
unsigned processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  if (n < 1) n = static_cast<int>(std::thread::hardware_concurrency());
  if (n < 1) n = 1;
  return static_cast<unsigned>(n) < RUN_THREADS_MAX ? static_cast<unsigned>(n) : RUN_THREADS_MAX;
}

unsigned count_from_environment() {
  const char* text = std::getenv("SOUNDER_THREADS");
  if (!text) return processors();
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < 1 || n > static_cast<long>(RUN_THREADS_MAX)) {
    vesk_msg(RUN_THREADS_BAD, "run_threads", text, static_cast<int>(RUN_THREADS_MAX));
    vesk_fatal_exit();
  }
  return static_cast<unsigned>(n);
}

// Threads that take part, with the caller, in the items of a batch. One lock guards the batch
// and its counters: an item is claimed by taking the next number under it. A batch wakes the
// threads once; a thread that comes late to a batch finds its items taken.
class item_pool {
 public:
  ~item_pool() {
    {
      const std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // False when not all the threads asked for could be started (the caller then works alone).
  bool run(unsigned threads, int32_t n, run_item_fn fn, const void* ctx) {
    if (!start(threads - 1)) return false;
    if (holds_.size() < static_cast<size_t>(n)) holds_.resize(static_cast<size_t>(n));
    {
      const std::lock_guard<std::mutex> lock(m_);
      std::fegetenv(&env_);
      fn_ = fn;
      ctx_ = ctx;
      n_ = n;
      next_ = finished_ = 0;
      helpers_ = threads - 1;
      ++batch_;
    }
    wake_.notify_all();
    take(0);
    {
      std::unique_lock<std::mutex> lock(m_);
      done_.wait(lock, [this] { return finished_ == n_; });
      fn_ = nullptr;
    }
    for (int32_t i = 0; i < n; ++i)
      if (!holds_[static_cast<size_t>(i)].empty()) holds_[static_cast<size_t>(i)].release();
    return true;
  }

 private:
  // At least `helpers` threads besides the caller's.
  bool start(unsigned helpers) {
    try {
      while (threads_.size() < helpers) {
        const unsigned worker = static_cast<unsigned>(threads_.size()) + 1;
        threads_.emplace_back([this, worker] { loop(worker); });
      }
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // Claims and works out items of the batch under way until none is left (or the thread
  // is not wanted in the batch now under way: one started after it last looked).
  void take(unsigned worker) {
    std::unique_lock<std::mutex> lock(m_);
    while (next_ < n_ && worker <= helpers_) {
      const int32_t item = next_++;
      const run_item_fn fn = fn_;
      const void* ctx = ctx_;
      lock.unlock();
      msg_hold_on(&holds_[static_cast<size_t>(item)]);
      fn(ctx, item, worker);
      msg_hold_on(nullptr);
      lock.lock();
      if (++finished_ == n_) done_.notify_one();
    }
  }

  void loop(unsigned worker) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || (fn_ && batch_ != seen); });
      if (stop_) return;
      seen = batch_;
      if (worker > helpers_) continue;   // not wanted in this batch
      std::fesetenv(&env_);
      lock.unlock();
      take(worker);
      lock.lock();
    }
  }

  std::mutex m_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  std::vector<msg_hold> holds_;   // one per item (the caller's thread alone resizes them)
  // The batch under way.
  uint64_t batch_ = 0;
  unsigned helpers_ = 0;   // threads taking part besides the caller's
  run_item_fn fn_ = nullptr;
  const void* ctx_ = nullptr;
  int32_t n_ = 0, next_ = 0, finished_ = 0;
  std::fenv_t env_{};
  bool stop_ = false;
};

}  // namespace

unsigned run_threads() {
  if (g_set) return g_set;
  if (!g_count) g_count = count_from_environment();
  return g_count;
}

void run_threads_set(unsigned n) {
  g_set = n < RUN_THREADS_MAX ? n : RUN_THREADS_MAX;
  if (n == 0) g_count = 0;   // read again
}

void run_items(unsigned threads, int32_t n, run_item_fn fn, const void* ctx) {
  static item_pool pool;
  if (threads < 2 || n < 2 || !pool.run(threads < RUN_THREADS_MAX ? threads : RUN_THREADS_MAX, n, fn, ctx))
    for (int32_t i = 0; i < n; ++i) fn(ctx, i, 0);
}
