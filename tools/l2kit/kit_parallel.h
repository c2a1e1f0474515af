// Independent items on every core: the kit's programs run the items of a loop (fields of
// regard, channels) in worker processes that share one anonymous memory mapping for their
// results. The level-2 forward model keeps its working storage in static variables, so the
// workers are processes, not threads; every item writes only its own slots, and the
// numbers of an item do not depend on the worker that computes it nor on the worker count.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace l2kit {

// Memory shared with the worker processes forked after it is made (zeroed).
class shared_memory {
 public:
  explicit shared_memory(size_t bytes);
  ~shared_memory();
  shared_memory(const shared_memory&) = delete;
  shared_memory& operator=(const shared_memory&) = delete;
  void* data() const { return p_; }
  size_t size() const { return n_; }
  template <class T>
  T* as() const {
    return static_cast<T*>(p_);
  }

 private:
  void* p_ = nullptr;
  size_t n_ = 0;
};

// Worker processes for a run: the processors online, at least 1.
int online_processors();

// Runs work(i) for i = 0 .. count - 1 in `workers` processes (1: in this process), each
// taking the next item in turn. With a non-empty label it prints "label: k of count"
// lines on the standard error every 10 s of a run that takes longer. Returns false when a
// worker failed (ended with a status other than 0, or by a signal); the failure is printed.
bool run_items(int count, int workers, const std::string& label, const std::function<void(int)>& work);

}  // namespace l2kit
