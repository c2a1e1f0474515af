// Stand-in of the final retrieval's stage driver, which is not built yet: it marks its
// footprint failed (code 1) and leaves the level-2 records as they are.
#include "stage_drivers.h"

void ret_driver_fl2(const int32_t& footprint, int32_t* ret_final, int32_t*) { ret_final[footprint - 1] = 1; }
