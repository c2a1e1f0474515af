// The level-1A line buffers, granule headers and extended headers: one definition shared by
// every program, since the product tables point into them.
#include "l1a_records.h"

amsu_l1a_footprint footprint_data_amsu[AMSU_FOOTPRINTS];
amsu_calib_footprint cal_ftpt_amsu[CAL_SCANSET_SLOTS][AMSU_CAL_FOOTPRINTS];
hsb_l1a_footprint footprint_data_hsb[HSB_FOOTPRINTS];
hsb_calib_footprint cal_ftpt_hsb[CAL_SCANSET_SLOTS][SCANS_PER_SCANSET][HSB_CAL_FOOTPRINTS];
vesk_l1a_footprint footprint_data_vesk[VESK_FOOTPRINTS];
vesk_calib_footprint calib_footprint_data_vesk[VESK_CAL_FOOTPRINTS][SCANS_PER_SCANSET][CAL_SCANSET_SLOTS];
vis_l1a_footprint footprint_data_vis[VESK_FOOTPRINTS];
vis_calib_footprint calib_footprint_data_vis[VESK_CAL_FOOTPRINTS][SCANS_PER_SCANSET][CAL_SCANSET_SLOTS];

scanline_header header_data_amsu;
scanline_header header_data_hsb;
scanline_header header_data_vesk;
scanline_header header_data_vis;
scanline_header header_data;
scanline_header calib_footprint_header_data[4];

amsu_xheader xheader_amsu;
hsb_xheader xheader_hsb;
vesk_xheader xheader_vesk;
vis_xheader xheader_vis;

amsu_granhdr granhdr_amsu;
hsb_granhdr granhdr_hsb;
vesk_granhdr granhdr_vesk;
vis_granhdr granhdr_vis;
