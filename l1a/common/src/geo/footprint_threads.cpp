// The threads that share out the footprints of a scan (geo_for_each_footprint).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cfenv>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "geo_steps.h"
#include "vesk_msg.h"

namespace {

// Threads of the footprints, the caller's included, as the machine has cores (measured on 8
// idle cores: the infrared footprints gain little beyond four, the larger microwave ones
// still gain up to eight).
constexpr unsigned kFootprintThreads = 8;

// Asked of the system once: the answer is read for every scan.
unsigned machine_threads() {
  static const unsigned n = std::min(kFootprintThreads, std::max(1u, std::thread::hardware_concurrency()));
  return n;
}

bool g_shared = true;

// How long the caller waits awake for the last items of a batch (about the time of a few
// footprints) before it sleeps until they are done.
constexpr auto kFinishWait = std::chrono::microseconds(50);

// A pause in a busy wait.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Workers that, with the caller, take the items of a batch one at a time from a shared
// counter. A batch wakes them once; an item is claimed with the batch's number, so a worker
// that comes late to a batch never takes an item of the next one. The caller's
// floating-point environment (its exception traps) holds on every thread.
class footprint_pool {
 public:
  explicit footprint_pool(unsigned workers) {
    for (unsigned k = 0; k < workers; ++k) threads_.emplace_back([this] { loop(); });
  }
  ~footprint_pool() {
    {
      const std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  size_t workers() const { return threads_.size(); }

  // fn(0), ..., fn(n - 1), each once; returns when all are done.
  void run(int32_t n, const std::function<void(int32_t)>& fn) {
    uint64_t batch;
    {
      const std::lock_guard<std::mutex> lock(m_);
      std::fegetenv(&env_);
      fn_ = &fn;
      n_ = n;
      done_.store(0, std::memory_order_relaxed);
      batch = ++batch_;
      next_.store(batch << 32, std::memory_order_release);
    }
    wake_.notify_all();
    take(batch, n, fn);
    // The last items are under way on other threads: a brief wait for them awake before
    // sleeping (not longer: a thread without a processor may hold one for a while).
    const auto until = std::chrono::steady_clock::now() + kFinishWait;
    while (done_.load(std::memory_order_acquire) != n && std::chrono::steady_clock::now() < until) relax();
    std::unique_lock<std::mutex> lock(m_);
    done_cv_.wait(lock, [&] { return done_.load(std::memory_order_acquire) == n; });
    fn_ = nullptr;
  }

 private:
  // Claims items of `batch` until there are none left.
  void take(uint64_t batch, int32_t n, const std::function<void(int32_t)>& fn) {
    uint64_t v = next_.load(std::memory_order_acquire);
    for (;;) {
      if ((v >> 32) != batch || static_cast<int32_t>(v & 0xffffffffu) >= n) return;
      if (!next_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) continue;
      fn(static_cast<int32_t>(v & 0xffffffffu));
      if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == n) {
        const std::lock_guard<std::mutex> lock(m_);
        done_cv_.notify_one();
      }
      v = next_.load(std::memory_order_acquire);
    }
  }
  void loop() {
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(int32_t)>* fn;
      int32_t n;
      uint64_t batch;
      {
        std::unique_lock<std::mutex> lock(m_);
        wake_.wait(lock, [&] { return stop_ || (fn_ && batch_ != seen); });
        if (stop_) return;
        seen = batch = batch_;
        fn = fn_;
        n = n_;
        std::fesetenv(&env_);
      }
      take(batch, n, *fn);
    }
  }

  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable wake_, done_cv_;
  std::fenv_t env_{};
  const std::function<void(int32_t)>* fn_ = nullptr;
  int32_t n_ = 0;
  uint64_t batch_ = 0;
  std::atomic<uint64_t> next_{0};   // batch << 32 | next item
  std::atomic<int32_t> done_{0};
  bool stop_ = false;
};

footprint_pool& pool() {
  static footprint_pool p(machine_threads() - 1);
  return p;
}

}  // namespace

unsigned geo_footprint_threads() { return g_shared ? machine_threads() : 1; }

void geo_share_footprints(bool on) { g_shared = on; }

void geo_for_each_footprint(int32_t n, const std::function<void(int32_t)>& fn) {
  if (geo_footprint_threads() < 2 || n < 2) {
    for (int32_t i = 0; i < n; ++i) fn(i);
    return;
  }
  static std::vector<msg_hold> holds;
  if (holds.size() < static_cast<size_t>(n)) holds.resize(static_cast<size_t>(n));
  const std::function<void(int32_t)> held = [&](int32_t i) {
    msg_hold_on(&holds[static_cast<size_t>(i)]);
    fn(i);
    msg_hold_on(nullptr);
  };
  pool().run(n, held);
  for (int32_t i = 0; i < n; ++i)
    if (!holds[static_cast<size_t>(i)].empty()) holds[static_cast<size_t>(i)].release();
}
