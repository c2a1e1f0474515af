// profila: the level-2 program (the driver library is l2/driver).
#include "l2_driver_spine.h"

int main() { return profila_main(); }
