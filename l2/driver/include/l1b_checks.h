// Level-1B input checks of a scan set before any retrieval: the granule-level VIS flags,
// the time and location alignment of the four instruments, the AMSU-A, VESK, HSB and VIS
// range and calibration screening, and the processability report. Every finding becomes a
// data state, a flag in l2d_mw, a fill value (-9999) and a message; nothing ends the run.
#pragma once
#include <cstdint>

#include "l2_driver_spine.h"

// Limits of the checks.
inline constexpr float L1B_TB_MIN = 50.0f;             // K, AMSU-A channels 3-15 and HSB 2-5
inline constexpr float L1B_TB_MAX = 350.0f;
inline constexpr float L1B_VIS_RAD_MIN = 1e-7f;
inline constexpr double L1B_NO_TIME = 0.5;
inline constexpr double L1B_MAX_DISTANCE = 45.0;       // km between collocated centres
inline constexpr double L1B_FOOTPRINT_SIZE = 17.0;     // km, divided by cos(satzen)
inline constexpr float L1B_POPCORN_DT = 2.25f;         // K
inline constexpr int32_t L1B_VESK_BAD_CHANNELS = 20;   // more: the spot is erroneous
inline constexpr int32_t L1B_VESK_ALWAYS_BAD = 200;
inline constexpr double L1B_GLINT_RANGE_KM = 80.0;
inline constexpr double L1B_GLINT_REPORT_KM = 90.0;

// The VIS flags of every l2d_mw record from the VIS granule header's colour counts and the
// line's scan-head temperature (after every VIS line read).
void l2_vis_granule_flags();

// Time and location of footprint fp (1..30): spots with bad geolocation become erroneous;
// returns the number of failed collocation checks (0 consistent).
int32_t time_based_sync(int32_t fp);
// AMSU-A brightness temperatures of channels 3-15 (or the whole line when state1 is not 0).
void check_amsu_radiance_data(int32_t first, int32_t last);
// VESK channel, line and range screening (with the VESK swath present), HSB and VIS checks.
void check_radiance_data(int32_t ss, int32_t first, int32_t last, int32_t vesk_present);

// Per-scan-set counts of the processability report.
struct l1b_report_counts {
  int32_t bad_amsu, bad_hsb, bad_vesk, bad_vis, glint;
  int32_t miss_amsu, miss_hsb, miss_vesk;
  int32_t bad, missing;   // footprints
};
l1b_report_counts l1b_processability(int32_t first, int32_t last);
// The texts of the report: the bad and the missing lists ("2 AMSU, 1 HSB, 3 VESK (1 glint)").
void l1b_report_texts(const l1b_report_counts& c, char* bad_text, char* missing_text, int32_t size);
// Counts and logs the report of the scan set.
void l1b_processability_report(int32_t ss, int32_t first, int32_t last);

// The driver's hooks: time alignment and AMSU-A checks (check_inputs) and the radiance checks
// with the report (check_radiance_data).
void l1b_check_inputs(l2_run_state& run);
void l1b_check_radiances(l2_run_state& run);
