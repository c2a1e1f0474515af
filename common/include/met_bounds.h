// Metadata bounds of one product: the box, time range and engineering data formats seen,
// fed line by line while the product is written and read by the inventory metadata.
#pragma once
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
