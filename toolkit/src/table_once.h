// A table the toolkit reads on first use (the process-control file, leap seconds, ephemeris,
// attitude, UT1), read once by whichever thread needs it first (pgs_threads.h).
#pragma once
#include <atomic>
#include <mutex>

class table_once {
 public:
  // Calls load(), the table's own loader (which reads the table while it is unread and
  // otherwise only looks at what the reading left), under the lock until settled() says the
  // table is read (or found missing or bad), and without the lock from then on, when load()
  // only reads. The lock may be taken again by the same thread: a reading that logs comes
  // back through the status log, which asks process control for its file.
  template <class Load, class Settled>
  auto call(Load load, Settled settled) {
    if (settled_.load(std::memory_order_acquire)) return load();
    const std::lock_guard<std::recursive_mutex> lock(m_);
    auto result = load();
    if (settled()) settled_.store(true, std::memory_order_release);
    return result;
  }
  // Test support (with the table itself forgotten, on one thread): read again on next use.
  void forget() { settled_.store(false, std::memory_order_release); }

 private:
  std::recursive_mutex m_;
  std::atomic<bool> settled_{false};
};
