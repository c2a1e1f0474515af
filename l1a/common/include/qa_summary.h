// Quality summaries of the level-1A granule headers: how many expected items of the granule
// were processed, special, erroneous or missing, how many counted footprints saw land or
// ocean, and per application identifier how many packets were missing inside the granule or
// at its ends and why the others were special or erroneous.
//
// Counted units and their items per scan:
//   AMSU-A  two items (the A1 line state `state1`, the A2 line state `state2`), units A1, A2
//   HSB     one item (the line `state`), one unit
//   VESK    96 infrared and 96 VIS items in scan order: 0 and 1 space views 0 and 1 (APID
//           405), 2 the blackbody view (406), 3 the spectral view (407), 4..93 scene
//           footprints 0..89 (404), 94 and 95 space views 2 and 3 (405); plus the two
//           engineering packets (units 414 and 415, which also count the flexible formats
//           416 and 417). The six infrared units share one "seen good" flag.
//
// Missing runs: an item missing before the first good item of the granule counts as
// missing at the ends; after it, as missing inside (and lengthens the unit's current run of
// missing items, which any present item ends). After the last scan, QA_final moves the
// items of a run that lasts to the end of the granule from inside to the ends.
#pragma once
#include <cstdint>

#include "pgs_types.h"
#include "status_codes.h"

// Items per infrared or VIS scan, and the scan-order position of each calibration view.
inline constexpr int QA_VESK_ITEMS = 96;
// View number (0..5) at scan-order position p for the views (p = 0..3, 94, 95); -1 for a
// scene footprint position.
int32_t qa_vesk_view_at(int32_t position);
// APID of a scan-order position: 405, 406, 407 or 404.
int32_t qa_vesk_apid_at(int32_t position);

// Clears the counters of the instrument: 0 the AMSU-A extended line header and the A1 and
// A2 run state; 1 the infrared extended line header and the six infrared units; 2 the HSB
// extended line header and its unit; 3 nothing.
void QA_init(int32_t instrument);
// Adds the current scan (0-based scan set and scan) to the granule headers of the
// instrument (1 and 3 take the infrared and VIS path). An instrument outside 0..3 ends the
// run (90935335); a state outside 0..3 in a counted record ends it (90935521).
void QA_processing(int32_t instrument, int32_t scanset_index, int32_t scan_index);
// Folds the missing runs that reach the end of the granule (instruments 0, 1, 2).
void QA_final(int32_t instrument);

// Land and ocean rule of one counted footprint: 1 land (fraction above 0.9), 2 ocean
// (fraction strictly between -0.01 and 0.1), 0 neither.
int32_t qa_surface_kind(float land_fraction);

// Status codes: status_codes.h (msg/l1a.msgdef, msg/l1a_irdec.msgdef).
