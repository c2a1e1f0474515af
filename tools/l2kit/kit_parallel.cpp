// Worker processes of the kit (kit_parallel.h).
#include "kit_parallel.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace l2kit {

// Anonymous pages start zeroed, and MAP_SHARED lets the parent see what forked workers write. A
// size of 0 maps nothing and leaves data() null, since mmap rejects a zero length.
shared_memory::shared_memory(size_t bytes) : n_(bytes) {
  if (bytes == 0) return;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  p_ = p;
}

shared_memory::~shared_memory() {
  if (p_) munmap(p_, n_);
}

int online_processors() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

struct counters {
  std::atomic<int> next;
  std::atomic<int> done;
};
static_assert(std::atomic<int>::is_always_lock_free, "counters shared between processes need lock-free atomics");

// fetch_add hands each index to one process only. The counter ends above count, because each
// process takes one more index to learn that it must stop. done rises after work returns, so an
// item cut short is not counted.
void take_items(counters* c, int count, const std::function<void(int)>& work) {
  for (;;) {
    const int i = c->next.fetch_add(1);
    if (i >= count) return;
    work(i);
    c->done.fetch_add(1);
  }
}

}  // namespace

bool run_items(int count, int workers, const std::string& label, const std::function<void(int)>& work) {
  if (count <= 0) return true;
  if (workers < 1) workers = 1;
  if (workers > count) workers = count;
  shared_memory mem(sizeof(counters));
  // The counters must lie in the mapping before the first fork; on the parent's stack each worker
  // would count on its own copy.
  counters* c = new (mem.data()) counters{};
  c->next.store(0);
  c->done.store(0);
  const auto start = std::chrono::steady_clock::now();
  if (workers == 1) {
    take_items(c, count, work);
    return true;
  }
  // Text still in the stdio buffers would be copied by fork and printed again by each worker.
  std::fflush(nullptr);
  std::vector<pid_t> pids;
  bool ok = true;
  for (int w = 0; w < workers; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      take_items(c, count, work);
      std::fflush(nullptr);
      // _exit skips the exit handlers and static destructors inherited from the parent, hence the
      // flush just before it.
      _exit(0);
    }
    // Workers already started still take the remaining items, but the run returns false.
    if (pid < 0) {
      std::perror("fork");
      ok = false;
      break;
    }
    pids.push_back(pid);
  }
  size_t running = pids.size();
  auto last_report = start;
  while (running > 0) {
    int status = 0;
    // WNOHANG keeps the loop free to print progress. The caller must have no other child processes
    // now, as -1 collects any of them.
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      --running;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ok = false;
        if (WIFSIGNALED(status))
          std::fprintf(stderr, "%s: a worker ended by signal %d\n", label.c_str(), WTERMSIG(status));
        else
          std::fprintf(stderr, "%s: a worker ended with status %d\n", label.c_str(), WEXITSTATUS(status));
      }
      continue;
    }
    if (pid < 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto now = std::chrono::steady_clock::now();
    if (!label.empty() && now - last_report >= std::chrono::seconds(10)) {
      last_report = now;
      const double s = std::chrono::duration<double>(now - start).count();
      std::fprintf(stderr, "%s: %d of %d (%.0f s)\n", label.c_str(), c->done.load(), count, s);
    }
  }
  return ok && c->done.load() == count;
}

}  // namespace l2kit
