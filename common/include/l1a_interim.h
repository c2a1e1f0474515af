// What a level-1A run does without level-0 files, without a spacecraft carry-out file and
// without ephemeris files: the steps of l1a_steps.h use these until the level-0 decoding, the
// carry-out reader, the geolocation and the quality summaries are part of the program, and
// those modules then take over the same work for real input. (The carry-out reader and the
// quality summaries are in: carryout.h, qa_summary.h.)
#pragma once
#include <cstdint>

#include "pgs_types.h"

// One scan of which no packet arrived: every record of the scan missing (state 3), the fill
// values of missing packets (counts 65534, angles and engineering floats -9999, 8-bit status
// words 32, 16-bit counters 65534, footprint times -9999), the carry-out fields of an absent
// file (spacecraft state 255, passive analog values -9999), the nadir time from the valid
// footprint times (-9999 when none). Indices are 0-based. An instrument outside 0..2 ends the
// run (message 90935335).
void l1a_interim_scan_without_packets(int32_t instrument, int32_t scanset_index, int32_t scan_index);
// Geolocation without ephemeris files: the granule fields of the instrument's granule
// header(s) at their fill values with the missing-ephemeris bit of orbitgeoqa (4); returns
// the no-ephemeris status 91024905.
pgs_status l1a_interim_geo_init(int32_t instrument);
// One scan: every geolocation field of the instrument's buffers at its fill value and every
// geolocation quality word at the bad-input bit (1); returns 91024905.
pgs_status l1a_interim_geo_scan(int32_t instrument, int32_t scanset_index, int32_t scan_index);
// Granule geolocation: nothing to compute; returns 91024905.
pgs_status l1a_interim_geo_final();
