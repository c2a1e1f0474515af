// The level-1A program `unpacka`: its driver, the granule's scan timing and the run state the
// driver owns. The driver walks the granule scan set by scan set and scan by scan, runs the
// steps of l1a_steps.h for each scan and writes every finished line of the instrument group's
// products (run parameter 1001: 0 AMSU-A, 1 infrared spectrometer with VIS, 2 HSB).
#pragma once
#include <cstdint>

#include "pgs_types.h"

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

// Status codes of the driver.
inline constexpr pgs_status L1A_MAIN_GRANULE = 90933253;
inline constexpr pgs_status L1A_MAIN_RULE = 90933409;
inline constexpr pgs_status L1A_MAIN_GROUP = 90933410;
inline constexpr pgs_status L1A_TIMING_PHASE = 90935302;
inline constexpr pgs_status L1A_TIMING_SECOND = 90935303;
inline constexpr pgs_status L1A_MAIN_DMAP = 90935460;
inline constexpr pgs_status L1A_MAIN_NO_SCANSET = 90935462;
inline constexpr pgs_status L1A_MAIN_FPE_START = 90935013;
inline constexpr pgs_status L1A_MAIN_TAI_TO_UTC = 90935339;
inline constexpr pgs_status L1A_MAIN_UTC_TO_ISO = 90935340;
inline constexpr pgs_status L1A_MAIN_ISO_FIELDS = 90935341;
inline constexpr pgs_status L1A_MAIN_ISO_COUNT = 90933294;
inline constexpr pgs_status L1A_MAIN_SCANSET = 90933415;
inline constexpr pgs_status L1A_MAIN_SCAN = 90933416;
inline constexpr pgs_status L1A_MAIN_LEVEL0 = 90934953;
inline constexpr pgs_status L1A_MAIN_FPE_LEVEL0 = 90935014;
inline constexpr pgs_status L1A_MAIN_FPE_GEO = 90935015;
inline constexpr pgs_status L1A_MAIN_FPE_QA = 90935016;
inline constexpr pgs_status L1A_MAIN_PHASE = 90933278;
inline constexpr pgs_status L1A_MAIN_WRITE = 90935327;
inline constexpr pgs_status L1A_MAIN_DONE = 90933418;
inline constexpr pgs_status L1A_BAD_INSTRUMENT = 90935335;
inline constexpr pgs_status L1A_MAIN_GEO_SCAN = 91016193;
inline constexpr pgs_status L1A_MAIN_GEO_FINAL = 91016194;
inline constexpr pgs_status L1A_MAIN_GEO_INIT = 91017216;
inline constexpr pgs_status L1A_MAIN_ALL_MISSING = 91017220;
// Results of the geolocation start-up that the driver accepts: no ephemeris file listed,
// no attitude file listed.
inline constexpr pgs_status GEO_NO_EPHEMERIS_FILES = 91024905;
inline constexpr pgs_status GEO_NO_ATTITUDE_FILES = 91024906;

// Scan-set length and the scans of one scan set.
inline constexpr double L1A_SCANSET_SECONDS = 8.0;
inline constexpr double L1A_SCAN_SECONDS = 8.0 / 3.0;

// The granule's timing rules, without side effects: both times whole seconds (within 2e-6 s),
// the start on the 8-second scan-set phase (trunc(start + 0.5) + 27 is 6 modulo 8); the scan
// sets of the time range, a partial last one counted. Returns 0 with *scan_sets set, or the
// status that init_timing logs (L1A_TIMING_SECOND, L1A_TIMING_PHASE).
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
