// Level-1A input of the microwave level-1B programs: the three-granule store (previous,
// current and next granule of the instrument), read once before the scan loop, and the
// loading of one scan from the store into its ring slots.
#pragma once
#include <cstdint>

#include "l1a_records.h"
#include "mw_records.h"
#include "mw_window.h"
#include "pgs_types.h"
#include "three_granules.h"

// Three granules of up to MAX_GRANULE_SCANSETS scan sets: 135 scan-set lines.
inline constexpr int MW_STORE_LINES = CAL_SCANSET_SLOTS;

// The store. Lines are numbered from 1: the previous granule's P scan sets occupy lines 1..P,
// the current granule's G lines P+1..P+G, the next granule's N the lines after. The
// calibration views are in the level-1A arrays cal_ftpt_amsu and cal_ftpt_hsb, which hold
// three granules themselves (index line - 1).
extern scanline_header mwAmsuHeaderStore[MW_STORE_LINES];
extern amsu_xheader mwAmsuXheaderStore[MW_STORE_LINES];
extern amsu_l1a_footprint mwAmsuFootprintStore[MW_STORE_LINES][AMSU_FOOTPRINTS];
extern scanline_header mwHsbHeaderStore[MW_STORE_LINES][SCANS_PER_SCANSET];
extern hsb_xheader mwHsbXheaderStore[MW_STORE_LINES][SCANS_PER_SCANSET];
extern hsb_l1a_footprint mwHsbFootprintStore[MW_STORE_LINES][SCANS_PER_SCANSET][HSB_FOOTPRINTS];

// Scan-set lines of the store (three_granules.h; all 1 before reading): first_valid_scanset 1,
// first_scanset_to_calibrate P + 1, last_scanset_to_calibrate P + G, last_valid_scanset
// P + G + N.

// The granule header of the instrument of the run (granhdr_amsu or granhdr_hsb): as read with
// the current granule, then the level-1B granule attributes.
granhdr_common& mwGranuleHead();

// Which neighbours were read, for the level-1B granule attributes.
struct mwGranulesPresent {
  int32_t prevPresent;
  int32_t nextPresent;
  char text[8];                                // "All", "Prev", "Next", "None"
};
extern mwGranulesPresent mwGranPresent;

// Reads the three granules into the store and fills the window's scan counts and lines
// (HSB counts scans: three per scan set). Writes "Level1B" into the granule header's
// processing level. Returns 0, or 99946503 after its message when the current granule
// cannot be read or holds no scan set.
pgs_status get3L1aGranules(scanWindow* w);

// Reads the previous, current and next granule (by granule number, through the version
// lookup) into the store through the three-granule read (three_granules.h) and sets the
// scan-set lines. A missing, unreadable or refused neighbour (a file of more than 45 scan
// sets) only shortens the store; a missing, unreadable or refused current granule gives
// MW_L1A_CURRENT_MISSING. A header whose count differs from its file's is reported and the
// file's scan sets are read.
pgs_status ReadCalFtptsMW();

// Fills the slots of a loaded scan from its store line and scan: geolocation, engineering
// record and data states (through the instrument's loaders), calibration and scene counts.
// Returns 0.
pgs_status loadL1aScanlineData(const scanId& id, mwGeoSlot* geo, mwEngSlot* eng, mwCalCntSlot* warm,
                               mwCalCntSlot* cold, mwSceneCntSlot* scene, mwStateSlot* state);

// The instrument loaders (installed in the instrument tables).
pgs_status loadEngDataAmsu(const scanId& id, mwEngSlot* eng, mwStateSlot* state);
pgs_status processModeAmsu(const scanId& id, mwStateSlot* state);
pgs_status loadEngDataHsb(const scanId& id, mwEngSlot* eng, mwStateSlot* state);
// Forgets the mode words of the previously loaded scan (start of a run).
void resetProcessMode();

// Space-view position of a device as stored, or 0 after message 99962377 when it lies
// outside 0..3.
int32_t mwColdCalPosition(int32_t value, const char* device, const scanId& id);

// Degrees Celsius to kelvin and back; the fill value -9999 passes unchanged.
double CelciusToKelvin(double x);
double KelvinToCelcius(double x);
