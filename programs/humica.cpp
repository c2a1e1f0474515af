// humica: the level-1B program of the HSB microwave sounder. One run calibrates one granule
// of level-1A HSB counts into antenna and brightness temperatures (products "L1B_HSB" and
// "L1B_HSB_QASup"), with the scans of the previous, current and next granule.
#include "mw_driver.h"

int main(int argc, char** argv) { return mw_main(argc, argv, mw_hsb); }
