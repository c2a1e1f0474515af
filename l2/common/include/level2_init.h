// Initial values of a microwave-retrieval record.
#pragma once
#include "level2_records.h"

// Writes the starting state of the microwave-only retrieval into one record that fill_l2d
// has prepared: csza 1; the profile boundaries (200 hPa at standard level 11 and support
// level 55, 729.89 hPa at standard level 5 and support level 86); TSurfStd 273 K; the
// precipitation flags 255; the reference atmosphere of the coefficient store (tref, wref,
// oref, mref, cref and co2ref into TAirSup, H2OCDSup, O3CDSup, CH4CDSup, COCDSup and
// CO2ppmv); emissivity 1 at every surface hinge point, emismwpar 1, hinge frequencies 500
// then 2700 cm-1; both cloud layers at 100 hPa with emissivity 1 and hinge frequencies 500
// then 2700 cm-1; the clear-test values CC1_* and CCN_* -9999; bad_1st_surf 1; and quality 2
// ("Do Not Use") in the 14 quality words Qual_MW_Only_Temp_Strat .. Qual_CC_Rad. Everything
// else is left as it is.
void initialize_l2d(level2_data& record);
