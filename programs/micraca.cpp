// micraca: the level-1B program of the AMSU-A microwave sounder. One run calibrates one
// granule of level-1A AMSU-A counts into antenna and brightness temperatures (products
// "L1B_AMSU" and "L1B_AMSU_QASup"), with the scans of the previous, current and next granule.
#include "mw_driver.h"

int main(int argc, char** argv) { return mw_main(argc, argv, mw_amsu); }
