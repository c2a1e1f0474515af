// infraca: the level-1B program of the infrared spectrometer. One run calibrates one granule
// of level-1A infrared counts into radiances (products "L1B_VESK_Science" and "L1B_VESK_QA"),
// with the calibration views of the previous, current and next granule.
#include "infraca_build.h"

int main(int argc, char** argv) { return l1b_main(argc, argv, infraca_build); }
