// The level-2 records of the current scan set and the level-2 headers.
#include "level2_records.h"

// One record per footprint in each array. Static storage starts as zeros, not as fill values, so
// fill_l2d has to run before unset fields can be told from real zeros.
level2_data l2d_best[L2_FOOTPRINTS];
level2_data l2d_mw[L2_FOOTPRINTS];
level2_data l2d_guess[L2_FOOTPRINTS];
level2_data l2d_pliv[L2_FOOTPRINTS];
level2_data l2d_zorb[L2_FOOTPRINTS];
level2_data l2d_cc[L2_FOOTPRINTS];
level2_data l2d_zorb_err[L2_FOOTPRINTS];
level2_data l2d_zorb_mwret[L2_FOOTPRINTS];
level2_data l2d_zorb_irret[L2_FOOTPRINTS];
level2_data l2d_zorb_mwerr[L2_FOOTPRINTS];
level2_data l2d_zorb_irerr[L2_FOOTPRINTS];
level2_data l2d_io[L2_FOOTPRINTS];
level2_data l2d_io_err[L2_FOOTPRINTS];

// Lets code loop over all the per-footprint level-2 arrays above. A new array must be added here
// and counted in L2D_STAGE_ARRAYS; the single records below are not included.
level2_data* const l2d_stage_arrays[L2D_STAGE_ARRAYS] = {
    l2d_best,       l2d_mw,         l2d_guess,      l2d_pliv,       l2d_zorb,
    l2d_cc,         l2d_zorb_err,   l2d_zorb_mwret, l2d_zorb_irret, l2d_zorb_mwerr,
    l2d_zorb_irerr, l2d_io,         l2d_io_err};

level2_data l2d_zorb_nullerr;
level2_data l2d_zorb_err0;

level2_header l2h_ret;
level2_header l2h_guess;
level2_header l2h_mw;
level2_header l2h_clim;

scan_set_record scan_set_data[L2_FOOTPRINTS];
scan_set_header scan_set_hdr;
