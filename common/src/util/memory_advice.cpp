#include "memory_advice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

// The linker's bounds of the zero-initialised data of the executable.
extern "C" char __bss_start[];
extern "C" char _end[];

void advise_large_static_pages() {
#ifdef MADV_HUGEPAGE
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<uintptr_t>(page_size);
  // Whole pages inside the area: the first partial page may share the data segment's file
  // mapping.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(__bss_start) + page - 1) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(_end) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

namespace {

constexpr size_t kLargePage = size_t{2} << 20;
// Address space of a block: buffers are taken from it in turn; only the pages they touch
// are brought in.
constexpr size_t kBlockBytes = 4 * kLargePage;

// At the start of every block, then before every buffer (64 bytes each, so buffers stay
// aligned for vector loads).
struct alignas(64) block_head {
  size_t size;   // bytes of the block, a multiple of kLargePage
  size_t used;   // bytes handed out, this head included
  size_t live;   // buffers not yet freed
};
struct alignas(64) buffer_head {
  block_head* block;
};

std::mutex g_blocks_mutex;
block_head* g_current = nullptr;   // the block new buffers are taken from

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

// A fresh zeroed block of `size` bytes aligned to kLargePage, or null.
block_head* map_block(size_t size) {
  const size_t len = size + kLargePage;
  void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto first = reinterpret_cast<uintptr_t>(p);
  const uintptr_t begin = (first + kLargePage - 1) & ~(kLargePage - 1);
  if (begin > first) ::munmap(p, begin - first);
  if (first + len > begin + size) ::munmap(reinterpret_cast<void*>(begin + size), first + len - begin - size);
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(begin), size, MADV_HUGEPAGE);
#endif
  auto* b = reinterpret_cast<block_head*>(begin);
  b->size = size;
  b->used = sizeof(block_head);
  b->live = 0;
  return b;
}

void unmap_block(block_head* b) { ::munmap(b, b->size); }

}  // namespace

void* large_page_calloc(size_t bytes) {
  if (bytes > (size_t{1} << 40)) return nullptr;
  const size_t need = sizeof(buffer_head) + round_up(bytes > 0 ? bytes : 1, alignof(buffer_head));
  const std::lock_guard<std::mutex> lock(g_blocks_mutex);
  if (!g_current || g_current->size - g_current->used < need) {
    block_head* b = map_block(std::max(kBlockBytes, round_up(need + sizeof(block_head), kLargePage)));
    if (!b) return nullptr;
    // The block given up lives on until its last buffer is freed.
    if (g_current && g_current->live == 0) unmap_block(g_current);
    g_current = b;
  }
  auto* h = reinterpret_cast<buffer_head*>(reinterpret_cast<unsigned char*>(g_current) + g_current->used);
  h->block = g_current;
  g_current->used += need;
  ++g_current->live;
  return h + 1;
}

void large_page_free(void* p) {
  if (!p) return;
  block_head* b = (static_cast<buffer_head*>(p) - 1)->block;
  const std::lock_guard<std::mutex> lock(g_blocks_mutex);
  if (--b->live > 0) return;
  // Its memory is never handed out twice, so the block goes even when it is the current one.
  if (b == g_current) g_current = nullptr;
  unmap_block(b);
}
