// The level-1A program `unpacka`: its driver and the granule's scan timing. The driver walks
// the granule scan set by scan set and scan by scan, runs the steps of l1a_steps.h for each
// scan and writes every finished line of the instrument group's products (run parameter
// 1001: 0 AMSU-A, 1 infrared spectrometer with VIS, 2 HSB).
#pragma once
#include <cstdint>

#include "level0.h"
#include "pgs_types.h"
#include "status_codes.h"

struct met_header_values;

// Status codes: status_codes.h (msg/l1a.msgdef).

// The granule's timing rules, without side effects: both times whole seconds (within 2e-6 s),
// the start on the 8-second scan-set phase (trunc(start + 0.5) + 27 is 6 modulo 8); the scan
// sets of the time range, a partial last one counted, at most CAL_SCANSET_SLOTS (135) of them.
// Returns 0 with *scan_sets set, or the status that init_timing logs (L1A_TIMING_SECOND,
// L1A_TIMING_PHASE, or L1A_TIMING_TOO_LONG with *scan_sets set to the count).
pgs_status l1a_timing_rules(double start, double stop, int32_t* scan_sets);
// Sets *granule_start to start_tai and *scan_sets to the scan sets of the granule from
// start_tai to end_tai; ends the run (status 1) on a bad time range.
void init_timing(int32_t* scan_sets, double* granule_start);
// Start time of scan `scan` (1-based) of scan set `scanset` (1-based).
double l1a_scan_start(double granule_start, int32_t scanset, int32_t scan);
// TAI93 seconds to UTC calendar fields; ends the run when the time cannot be converted.
void TAI2ymdhms(double tai, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                int32_t* minute, float* seconds);
// The metadata's reader of the level-1A headers (installed by l1a_main): for a level-1A
// product, the DC-restore count of the run's infrared header and the photometric-calibration
// flag of its VIS header; returns 1, or 0 for a product of another level.
int32_t l1a_met_header_reader(int32_t product_lid, void* granule_header, met_header_values* values);

// The program: start-up, the scan loop with the writes of every line, close-down. Returns the
// exit status: 1 when no expected item of the granule was present, else 0. Fatal conditions
// end the process with status 1 before it returns.
int l1a_main(int argc, char** argv);
