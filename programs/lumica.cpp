// lumica: the level-1B program of the VIS photometer. One run calibrates one granule of
// level-1A VIS counts into radiances (products "L1B_VIS_Science" and "L1B_VIS_QA"), with the
// calibration views of the previous, current and next granule.
#include "lumica_build.h"

int main(int argc, char** argv) { return l1b_main(argc, argv, lumica_build); }
