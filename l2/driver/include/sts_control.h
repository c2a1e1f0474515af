// Retrieval step control: the stage functions of the retrieval chain of a scan set. Each
// runs over the footprints first..last (1-based AMSU-A footprints) in increasing order,
// decides per footprint whether it can be processed, calls the stage's driver (through
// `sts_drivers`), counts floating-point exceptions, marks the skip and failure flags in the
// level-2 records and, with QA-support output on, appends the footprint's l2d_mw record.
// Each returns 1; last < first does nothing.
#pragma once
#include <cstdint>

#include "l2_blocks.h"

// Return codes per footprint (index footprint - 1): -1 before the stage ran, 0 success,
// anything else failure or skip. ret_mw is the microwave stage's array (`retcodes`).
extern int32_t (&ret_mw)[L2_FOOTPRINTS];
// Option flags and the scan set, set by the per-scan-set preparation.
extern int32_t modis_ccc;
extern int32_t modis_fcc;
extern int32_t is_grib;
extern int32_t current_ss;

// The drivers and tests the stages call. The defaults are the program's own; tests put
// doubles in their place.
struct sts_stage_drivers {
  void (*mw)(const int32_t& fp, const int32_t& ss, int32_t* codes);
  void (*ccc)(const int32_t& fp, const int32_t& ss, const int32_t& modis, int32_t* ret_initial);
  void (*ifg)(const int32_t& fp, const int32_t& ss, int32_t* ret_initial);
  void (*il2)(const int32_t& fp, const int32_t& ss, int32_t* ret_initial);
  void (*fcc)(const int32_t& fp, const int32_t& ss, const int32_t& modis, int32_t* ret_final, int32_t* ret_initial);
  void (*fl2)(const int32_t& fp, int32_t* ret_final, int32_t* ret_initial);
  void (*fov_clear)(const int32_t& fp);
  void (*sst_clear)(const int32_t& fp);
  void (*ccrad_screen)(const int32_t& fp);
};
extern sts_stage_drivers sts_drivers;
// The program's own drivers (what sts_drivers holds at start).
sts_stage_drivers sts_default_drivers();

int32_t mw_retrieval(int32_t first, int32_t last);
int32_t clear_flag_processing(int32_t first, int32_t last);
int32_t initial_cloud_clearing(int32_t first, int32_t last);
int32_t initial_first_guess(int32_t first, int32_t last);
int32_t initial_retrieval(int32_t first, int32_t last);
int32_t final_cloud_clearing(int32_t first, int32_t last);
int32_t final_retrieval(int32_t first, int32_t last);

// True when the nine infrared spots of the footprint are all in state 0.
bool sts_spots_processable(int32_t fp);
