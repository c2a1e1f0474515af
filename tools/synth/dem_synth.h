// Elevation-model tiles for the synthesisers and tests: the writer of the tile format that
// the toolkit's elevation-model layer (pgs_dem.h) reads, and an analytic synthetic terrain.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pgs_dem.h"

// One tile: its (tag, layer), size and the centre of its north-west cell.
struct pgs_dem_tile_info {
  int32_t resolution = 0;
  int32_t layer = 0;
  int32_t rows = 0;
  int32_t cols = 0;
  double ul_lat = 0.0;     // centre latitude of row 0, degrees
  double ul_lon = 0.0;     // centre longitude of column 0, degrees
  double lat_step = 0.0;   // cell height, degrees
  double lon_step = 0.0;   // cell width, degrees
};

// Writes bil_path ("....bil"), the header beside it and a .prj: rows x cols values of the
// layer's type (int16_t or int8_t, native order; written little-endian), NODATA = the
// layer's fill. Returns 0 or PGSDEM_E_BAD_ARGUMENT / PGSDEM_E_CANNOT_ACCESS_DATA.
pgs_status pgs_dem_write_tile(const char* bil_path, const pgs_dem_tile_info& info, const void* data);

// Synthetic analytic terrain.
enum class dem_synth_kind : int32_t {
  constant,   // `height` everywhere, type `land_type`
  split,      // land east of meridian `lon0` (lon0 <= lon < lon0 + 180) at `height`; water west at 0
  coast,      // land north of latitude `lat0`, rising `slope` metres per degree inland; water south at 0
  mountain,   // land; `height` * 2^-(d / `radius_km`)^2, d = great-circle distance from (lat0, lon0)
  poles       // land south of 60S rising linearly to `height` at the South Pole; water elsewhere at 0
};
struct dem_synth_model {
  dem_synth_kind kind = dem_synth_kind::constant;
  double height = 0.0;
  double lat0 = 0.0;
  double lon0 = 0.0;
  double slope = 0.0;
  double radius_km = 50.0;
  int32_t land_type = 1;
  int32_t water_type = 0;
};
// Elevation (rounded to whole metres) and land/water type of the model at a point (degrees).
void dem_synth_value(const dem_synth_model& model, double lat, double lon, int16_t* elevation, int8_t* type);

// A file written by dem_synth_write, for the process-control file.
struct dem_synth_file {
  int32_t lid;
  std::string name;     // file name (in the output directory)
  int32_t version;
};
// Writes the model's elevation and land/water tiles for tag `resolution` with cells of
// `cell_arcsec` arc-seconds (dividing 3600 * 180 evenly), covering the box
// {north, south} x {west, east} (degrees, west < east, on the tile lattice of `tile_deg`
// degrees from 90N, 180W: tiles are cut there), into `dir`; appends the files written.
// `water_land_cell_arcsec` (0: the same) lets the land/water grid differ. Returns 0 or the
// status of the first failure.
pgs_status dem_synth_write(const dem_synth_model& model, const char* dir, int32_t resolution, double cell_arcsec,
                           double water_land_cell_arcsec, const double latitude[2], const double longitude[2],
                           double tile_deg, std::vector<dem_synth_file>* files);
