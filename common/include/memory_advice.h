// Memory advice for the programs' large static stores.
#pragma once

// Asks the kernel to back the program's zero-initialised static data (the three-granule
// stores, the granule headers, the line records: tens of megabytes in the level-1B programs)
// with large pages where it can, so that bringing them in takes a fault per 2 MB instead of
// one per 4 KB page. Only advice: where the kernel offers no large pages nothing changes.
// Called once, early in a run, before the stores are touched.
void advise_large_static_pages();
