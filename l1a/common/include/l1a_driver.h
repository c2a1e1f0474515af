// The level-1A program `unpacka`: its driver, the granule's scan timing and the run state the
// driver owns. The driver walks the granule scan set by scan set and scan by scan, runs the
// steps of l1a_steps.h for each scan and writes every finished line of the instrument group's
// products (run parameter 1001: 0 AMSU-A, 1 infrared spectrometer with VIS, 2 HSB).
#pragma once
#include <cstdint>

#include "pgs_types.h"
#include "status_codes.h"

// Current scan set, 1-based.
extern int32_t scan_set;
// Copies of the granule's start and stop time (TAI93), made by init_timing.
extern double GranStartTime;
extern double GranStopTime;
// Time difference of the last AMSU-A packet pair; -300.0 at start-up.
extern double lastAMSUtimestampDiff;
// Once-per-run flags of the warnings about missing flexible mnemonics.
inline constexpr int L1A_FLEX_MESSAGE_FLAGS = 135;
extern int16_t missingFlexMnemonicsMessagePrinted[L1A_FLEX_MESSAGE_FLAGS];
// Floating-point exceptions of the run (16 bits; it saturates instead of wrapping).
extern int16_t l1a_fpe_total;

// Status codes: status_codes.h (msg/l1a.msgdef).

// Scan-set length and the scans of one scan set.
inline constexpr double L1A_SCANSET_SECONDS = 8.0;
inline constexpr double L1A_SCAN_SECONDS = 8.0 / 3.0;

// The granule's timing rules, without side effects: both times whole seconds (within 2e-6 s),
// the start on the 8-second scan-set phase (trunc(start + 0.5) + 27 is 6 modulo 8); the scan
// sets of the time range, a partial last one counted, at most CAL_SCANSET_SLOTS (135) of them.
// Returns 0 with *scan_sets set, or the status that init_timing logs (L1A_TIMING_SECOND,
// L1A_TIMING_PHASE, or L1A_TIMING_TOO_LONG with *scan_sets set to the count).
pgs_status l1a_timing_rules(double start, double stop, int32_t* scan_sets);
// Sets GranStartTime and GranStopTime from start_tai and end_tai, *granule_start to start_tai
// and *scan_sets to the scan sets of the granule; ends the run (status 1) on a bad time range.
void init_timing(int32_t* scan_sets, double* granule_start);
// Start time of scan `scan` (1-based) of scan set `scanset` (1-based).
double l1a_scan_start(double granule_start, int32_t scanset, int32_t scan);
// TAI93 seconds to UTC calendar fields; ends the run when the time cannot be converted.
void TAI2ymdhms(double tai, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                int32_t* minute, float* seconds);
// Adds exceptions to a 16-bit total, saturating at its maximum.
int16_t l1a_add_fpe(int16_t total, int32_t count);

// The program: start-up, the scan loop with the writes of every line, close-down. Returns the
// exit status: 1 when no expected item of the granule was present, else 0. Fatal conditions
// end the process with status 1 before it returns.
int l1a_main(int argc, char** argv);
