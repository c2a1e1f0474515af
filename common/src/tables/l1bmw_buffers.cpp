// The microwave level-1B line buffers: one definition shared by every program, since the
// product tables point into them.
#include "l1bmw_tables.h"

amsu_l1b_footprint footprint_l1b_amsu[AMSU_FOOTPRINTS];
hsb_l1b_footprint footprint_l1b_hsb[HSB_FOOTPRINTS];
scanline_header header_l1b_amsu;
scanline_header header_l1b_hsb;
