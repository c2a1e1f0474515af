// Metadata bounds of one product: the box, time range and engineering data formats seen,
// fed line by line while the product is written and read by the inventory metadata.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int MET_BOUNDS_SCANSETS = 45;
inline constexpr int MET_BOUNDS_SCANS = 3;
inline constexpr int MET_BOUNDS_MODE_NAME = 51;
inline constexpr int32_t MET_BOUNDS_INIT_MARKER = 43;

struct met_bounds {
  int32_t init_marker;
  float south_lat;
  float north_lat;
  float west_lon;
  float east_lon;
  double tai_min;
  double tai_max;
  int32_t num_times;
  int32_t num_bad_times;
  int32_t num_positions;
  int32_t num_bad_positions;
  int32_t edf_packet1[MET_BOUNDS_SCANSETS][MET_BOUNDS_SCANS];
  int32_t edf_packet2[MET_BOUNDS_SCANSETS][MET_BOUNDS_SCANS];
  int32_t unprocessed_edf1[MET_BOUNDS_SCANSETS][MET_BOUNDS_SCANS];
  int32_t unprocessed_edf2[MET_BOUNDS_SCANSETS][MET_BOUNDS_SCANS];
  char edf_mode_name[MET_BOUNDS_SCANSETS][MET_BOUNDS_SCANS][MET_BOUNDS_MODE_NAME];
};

static_assert(offsetof(met_bounds, tai_min) == 24 && offsetof(met_bounds, num_times) == 40 &&
                  offsetof(met_bounds, edf_packet1) == 56 &&
                  offsetof(met_bounds, edf_mode_name) == 56 + 4 * 4 * MET_BOUNDS_SCANSETS * MET_BOUNDS_SCANS &&
                  sizeof(met_bounds) == 9104,
              "met_bounds layout");

// Sets the record to its empty state (box 90/-90/180/-180, time range empty, counters 0,
// format identifiers -1, mode names empty) unless it is already initialised.
void init_met_bounds(met_bounds* bounds);
// Adds one footprint: the position when it is a valid latitude/longitude (longitudes above
// 180 are taken as 360 less), the time when it lies in [1, 1.8e9]; rejected values are only
// counted (and warned about).
void update_met_bounds(met_bounds* bounds, double latitude, double longitude, double tai);
