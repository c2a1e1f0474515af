// Preparation of a scan set before its retrieval stages, the forecast surface pressure of the
// first guess, and the precipitation pre-pass over the microwave line buffer.
//
//   initialize_sts        option words, MODIS emissivity sampling, the level-2 initialisation,
//                         the standard pressure grid, vesk_pre_retrieval, return codes -1
//   vesk_pre_retrieval    l2d_mw as the starting state of every retrieval
//   avn_ps_forecast       forecast surface pressure (files 2203-2249) at each footprint
//   get_surface_pressure  the climatological profile extrapolated to the footprint's height
//   precip_mw             gathers the AMSU-A and HSB lines of three granules into mw_buf and
//                         runs precip_swath; copy_precip_results copies a line back
//
// All of these keep static state for the run and are not re-entrant.
#pragma once
#include <cstdint>

#include "l2_driver_spine.h"
#include "level2_records.h"

// Option flags read from run parameter 1071 on the first call of initialize_sts.
extern int32_t modis_ccc;     // "MODIS-emis-ICC"
extern int32_t modis_fcc;     // "MODIS-emis-FCC"
extern int32_t is_grib;       // "GribForecast": the forecast files are GRIB edition 1
extern int32_t current_ss;    // scan set being processed (the driver's process_scan)

// The 28 standard pressures (hPa) that initialize_sts copies into pressStd.
inline constexpr float L2_PRESS_STD[L2_STD_LEVELS] = {1100, 1000, 925, 850, 700, 600, 500, 400, 300, 250,
                                                      200,  150,  100, 70,  50,  30,  20,  15,  10,  7,
                                                      5,    3,    2,   1.5, 1,   0.5, 0.2, 0.1};

// Status of vesk_pre_retrieval when some footprint has bad AMSU-A data or no surface level.
inline constexpr int32_t PRE_RETRIEVAL_NOT_RETRIEVABLE = 4;

// Per-scan-set preparation (the driver's initialize_sts hook): returns 0, or the non-zero
// status of the level-2 initialisation or of the preparation, which ends the run.
int32_t initialize_sts(int32_t scan_set, int32_t first, int32_t last, const char* options);

// Fills l2d_mw(first..last) from the scan-set records. status: 0, or 4 when a footprint has
// bad AMSU-A data or no surface level; those footprints are marked 1 in `failing` (30
// entries, index footprint - 1; may be null), the others 0.
void vesk_pre_retrieval(const int32_t& print_level, int32_t& status, const int32_t& first, const int32_t& last,
                        const int32_t& matchup, const int32_t& gribflag, int8_t* failing = nullptr);

// The MODIS emissivity grid of month `month` sampled over the nine infrared spots of
// l2d_mw(first..last) (latVESK, lonVESK) into MODIS_emis, MODIS_emis_dev and their per-spot
// arrays. A month outside 1..12 uses December (logged). The grid of the month stays open
// until another month is needed; modis_grid_close closes it (also run at process exit).
void sample_modis_emissivity(int32_t month, int32_t first, int32_t last);
void modis_grid_close();
// Statistics of n valid emissivities (sum, sum of squares): mean and deviation, both -9999
// when n < 5; the deviation 0 when the variance vanishes against the sum of squares.
void modis_stats(int32_t n, double sum, double sumsq, float& mean, float& dev);
// The grid box of one spot's corner range: rows and columns (inclusive) and the column stride
// that keeps at most 100 columns. Longitudes as unwrapped (may lie beyond +-180).
struct modis_box {
  int32_t row0, row1, col0, col1, stride, columns_read;
};
modis_box modis_spot_box(double lat_min, double lat_max, double lon_min, double lon_max);

// The climatology months and weight of a day: day > 15 gives months m, m + 1 and weight
// (d - 16) / 30, otherwise m - 1, m and (d + 14) / 30 (December and January wrap).
void ncep_months(int32_t month, int32_t day, int32_t& first, int32_t& second, float& weight);

// View angle (degrees) at a satellite of height `height` km for a zenith angle `satzen`.
float view_angle(float satzen, float height);

// The level-2 initialisation as initialize_sts calls it: vesk_l2_initialize (a test may put
// its own in place).
extern void (*sts_level2_initialize)(const int32_t& mode_initial, const int32_t& mode_final, const int32_t& scan_set,
                                     const int32_t& print_level, const int32_t& first, const int32_t& last,
                                     int32_t& status, const double& tai);

// Test support: the next call of initialize_sts and vesk_pre_retrieval is a first call, the
// MODIS grid is closed.
void initialize_sts_reset();

// ---------------------------------------------------------------------------------------
// Forecast surface pressure.

// Writes PSurfStd (hPa) and tsurf_forecast of records first..last (1-based) from the
// forecast files around each footprint's Time; -9999 where no value can be made. The valid
// times of the fifteen files come from `reference` on the first call of the run. Returns 0.
int32_t avn_ps_forecast(const int32_t& first, const int32_t& last, const double& reference, level2_data* records,
                        const int32_t& gribflag);
// 0 when forecast file `file` (0..14) may be used, 1 when it is unavailable; inconsistent
// metadata (short name, lead time, analysis date and time, identifier spacing against the
// first file of the pair, first == 1) ends the run.
int32_t checkavn(const int32_t& file, const double& valid, const int32_t& first, const int32_t& gribflag);
// Surface pressure (hPa) of the record's topog from its TAirSup on plev/nlev of l2h_ret;
// 1013.14 below sea level; -9999 when no layer reaches the surface height.
float get_surface_pressure(const level2_data& record);
// Name of the metadata attribute of version `version` of `lid`: "coremetadata.0" when its
// attribute file name ends ".met...", else "coremetadata". No attribute file name ends the
// run (name left null).
void get_hdfattrname(const int32_t& lid, const int32_t& version, const char*& name);
// Test support: the next avn_ps_forecast call is the first of a run.
void avn_ps_forecast_reset();
// The bilinear position on a forecast grid of nx columns and ny rows: false when the
// latitude or longitude is outside the grid (then nothing is set).
struct forecast_point {
  int32_t r, r1, c, c1;
  float fx, fy;
};
bool forecast_grid_point(double lat, double lon, int32_t nx, int32_t ny, forecast_point& p);
// Time pair: the lowest i in 0..13 with valid(i) >= 0 and valid(i) <= t <= valid(i+1), and the
// weight (t - valid(i)) / (valid(i+1) - valid(i)) in single precision; -1 when none.
int32_t forecast_pair(const double* valid, double t, float& weight);

// ---------------------------------------------------------------------------------------
// Precipitation pre-pass.

// Every line of mw_buf cleared, the flags 255, the corrections -9999.
void mw_buf_prefill();
// Gathers the previous, current and next granule's lines (LIDs 6302/6300, 7212/7210,
// 6312/6310) into mw_buf and runs precip_swath. Returns 0, or -1 when the current granule
// cannot be gathered (or does not fit the buffer); offset receives the buffer line (1-based)
// of the current granule's first scan set. Sets granules_present of the granule header.
int32_t precip_mw(int32_t* offset);
// Copies the precipitation results of the scan set's buffer line into l2d_mw (the driver's
// copy_precip hook); prefills the buffer first when the pre-pass was skipped.
void copy_precip_results(l2_run_state& run);
// The copy of one buffer line (1-based; beyond the gathered lines: the prefill) into
// footprints first..last of l2d_mw.
void copy_precip_line(int32_t line, int32_t first, int32_t last);
