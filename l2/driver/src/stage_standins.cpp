// Stand-ins of the stage drivers that are not built yet (the two cloud clearings): each marks
// its footprint failed (code 1) and leaves the level-2 records as they are, so the later
// stages skip it.
#include "stage_drivers.h"

void ret_driver_ccc(const int32_t& footprint, const int32_t&, const int32_t&, int32_t* ret_initial) {
  ret_initial[footprint - 1] = 1;
}

void ret_driver_fcc(const int32_t& footprint, const int32_t&, const int32_t&, int32_t* ret_final, int32_t*) {
  ret_final[footprint - 1] = 1;
}
