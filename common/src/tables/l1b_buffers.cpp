// The level-1B line buffers: one definition shared by every program, since the product
// tables point into them.
#include "l1b_records.h"

vesk_l1b_footprint radiance_data_vesk[VESK_FOOTPRINTS];
vis_l1b_footprint radiance_data_vis[VESK_FOOTPRINTS];
scanline_header radiance_header_data_vesk;
scanline_header radiance_header_data_vis;
