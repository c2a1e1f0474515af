// Memory advice for the programs' large static stores, and large-page memory for their
// granule buffers.
#pragma once

// Asks the kernel to back the program's zero-initialised static data (the three-granule
// stores, the granule headers, the line records: tens of megabytes in the level-1B programs)
// with large pages where it can, so that bringing them in takes a fault per 2 MB instead of
// one per 4 KB page. Only advice: where the kernel offers no large pages nothing changes.
// Called once, early in a run, before the stores are touched.
void advise_large_static_pages();

#include <cstddef>

// Zeroed memory for buffers that are large, new to the process and live about as long as a
// granule (the swath reader's and writer's whole-granule field buffers, the engineering
// archive's element blocks): carved from blocks of whole 2 MB pages that the kernel is
// asked to back with large pages, so filling them takes a fault per 2 MB instead of one per
// 4 KB page. Freed memory is not handed out again; a block is returned to the system when
// the last of its buffers is freed. Null when memory is short. Safe to call from any thread.
void* large_page_calloc(size_t bytes);
// Frees what large_page_calloc gave (null is allowed).
void large_page_free(void* p);
