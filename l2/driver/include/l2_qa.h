// Granule QA counters of the level-2 product: zeroed at start-up (and for each golfball of a
// matchup run), one call per finished footprint record, nothing to do at the close.
#pragma once

#include <cstdint>

#include "level2_records.h"

// Zeroes NumVisInvalid, NumMWStratIrRetOnly, NumNoHSB, NumNoAMSUA, NumNoVESK and NumNoVis of
// the level-2 granule section.
void l2qa_init();
// Adds one footprint's finished record to the counters.
void l2qa_fill(const level2_data& record);
// The counters need no close; returns success.
int32_t l2qa_finish();
