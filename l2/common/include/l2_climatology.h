// The level-2 climatology: 12 months by 17 latitude bands of level-2 records read at
// start-up from a level-2 profile file (logical identifier 2005), and the first-guess
// profiles of a footprint built from it and from the NCEP monthly temperature climatology
// of the two months around the granule's date.
//
// Every argument is passed by reference. get_clim2 keeps its tables in static storage: it
// is not re-entrant.
#pragma once
#include <cstdint>

#include "level2_records.h"

// ---------------------------------------------------------------------------------------
// The NCEP monthly temperature climatology: 8 pressure levels from the bottom up and two
// monthly slices of temperature (K) on a 2.5-degree grid, row 1 at 90N down to row 73 at
// 90S, column 1 at 0 degrees eastward, longitude fastest, one 73 x 144 layer per level.
inline constexpr int NCEP_CLIM_LEVELS = 8;
inline constexpr int NCEP_CLIM_LATITUDES = 73;
inline constexpr int NCEP_CLIM_LONGITUDES = 144;
inline constexpr int NCEP_CLIM_SLICE = NCEP_CLIM_LEVELS * NCEP_CLIM_LATITUDES * NCEP_CLIM_LONGITUDES;

struct ncep_clim_record {
  float levels[NCEP_CLIM_LEVELS];   // hPa, bottom up (925 .. 100), set by the per-scan-set preparation
  int32_t month_a;                  // month of slice A (the earlier one), 1..12; 0 while none is loaded
  float slice_a[NCEP_CLIM_LEVELS][NCEP_CLIM_LATITUDES][NCEP_CLIM_LONGITUDES];
  int32_t month_b;                  // month of slice B (the later one)
  float slice_b[NCEP_CLIM_LEVELS][NCEP_CLIM_LATITUDES][NCEP_CLIM_LONGITUDES];
};
extern ncep_clim_record ncep_clim;

// ---------------------------------------------------------------------------------------
// The level-2 climatology: record 17 (month - 1) + (band - 1) for month 1..12 and band
// 1..17; band b stands for latitude 10 (b - 9) degrees (-80 to 80). Its header is l2h_clim
// (level2_records.h), whose nlev is the number of climatology levels.
inline constexpr int CLIM_MONTHS = 12;
inline constexpr int CLIM_BANDS = 17;
inline constexpr int CLIM_RECORDS = CLIM_MONTHS * CLIM_BANDS;
extern level2_data climatology[CLIM_RECORDS];

// TAirSup, H2OCDSup and O3CDSup of levels 1..nlev of l2h_clim (nothing when nlev < 1) for
// the record's Latitude and the month, interpolated linearly in latitude between the two
// bands around it; at or beyond 80 degrees the outermost band alone (a latitude that is not
// a number counts as one at or below -80). A month outside 1..12 is logged (106524188, then
// the note "Using climatology for May 5th") and replaced by 5, also in the caller's variable.
void get_clim(level2_data& record, int32_t& month);

// First-guess profiles of one footprint: get_clim, then TAirSup of levels 44..100 from the
// NCEP climatology (bilinear on its grid at the footprint's position, weight of slice B
// `weight`, linear in the logarithm of pressure onto the retrieval levels plev of l2h_ret,
// extrapolated beyond the NCEP levels), and levels 1..43 shifted by the difference at level
// 44 damped by (plev[k] / plev[44])^4. Water vapour and ozone stay as get_clim made them. A
// position that is the fill value, not a number, or outside latitude -90..90 or longitude
// -360..360 keeps get_clim's profiles. The logarithms of both pressure grids and the damping
// weights are taken on the first call, from l2h_ret and ncep_clim.levels as they are then.
void get_clim2(level2_data& record, int32_t& month, const float& weight);
