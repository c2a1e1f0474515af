// unpacka: the level-1A program. One run turns the level-0 packets of one instrument group
// (run parameter 1001) into one granule of level-1A products.
#include <malloc.h>

#include "l1a_driver.h"
#include "memory_advice.h"

int main(int argc, char** argv) {
  // Memory freed stays with the process: the terrain regions of each scan are freed and
  // allocated again for the next, and handing the pages back to the system between scans
  // costs a page fault for each of them. (Setting the one threshold fixes the other, which
  // would else grow with the blocks freed: blocks up to 64 MB come from the heap too.)
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  advise_large_static_pages();
  return l1a_main(argc, argv);
}
