// Shared words of the QA-support file and the averaged HSB records.
#include "qa_support_globals.h"

char qafile[QAFILE_BYTES];
int32_t qastatus;
int32_t sizeof_radiance_data_vesk;
int32_t sizeof_level2_data;
int32_t sizeof_radiance_data_hsb;
hsb_l1b_footprint l1d_mhs_avg[L2_FOOTPRINTS];
