#include "memory_advice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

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
