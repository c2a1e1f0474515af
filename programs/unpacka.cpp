// unpacka: the level-1A program. One run turns the level-0 packets of one instrument group
// (run parameter 1001) into one granule of level-1A products.
#include "l1a_driver.h"

int main(int argc, char** argv) { return l1a_main(argc, argv); }
