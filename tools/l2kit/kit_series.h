// The truth scenes of a synthetic series (granulesynth --ir-scene truth, l2scene) as the
// level-2 run's gridded inputs see them, and those inputs made to agree with them:
//
// - read_series_truth: per field of regard of every granule of the series (W/series.txt,
//   W/g<NNN>/granule.txt and truth/): the position and time of its centre spot (where the
//   level-2 records are located), its mean land fraction and terrain height, its surface
//   pressure, skin temperature, the temperature of the 30-0 hPa layer above its ground (the
//   truth's temperature at the surface pressure - 15 hPa, interpolated in ln p between the
//   support levels), its emissivity at the six MODIS bands (linear in wavenumber between the
//   truth's surface hinge points) and the positions of its nine spots.
//
// - grid_series_surface: the forecast surface on the reader's grid (row 0 at 90 N, column 0
//   at 0 E, one value per node) with the truth gridded into it: node values of each field
//   are fitted by least squares so that the reader's bilinear interpolation at every field
//   of regard gives its truth,
//     minimise sum_f (sum_n w_fn v_n - y_f)^2 + SMOOTH sum_{n ~ m} (v_n - v_m)^2
//   over the nodes of the cells that hold a field (the other nodes keep the background, the
//   kit's mean surface of kit_forecast.h: the smooth fill), the sum over neighbouring nodes
//   n ~ m along rows and columns with SMOOTH 0.01 (which settles the nodes the fields leave
//   free). Order: the height Z to the terrain heights, the layer temperature T30 and the
//   skin temperature, then the pressure P to the value from which the reader's reduction
//     P (1 - (topog - Z) 9.80665 / (1005 T30))^3.5
//   gives the truth's surface pressure, with Z and T30 as fitted. The truth's surface
//   pressure follows the kit's synoptic field (kit_truth.h) and the terrain, which the grid
//   carries within about 0.01 hPa; the truth's skin and layer temperatures vary from field
//   to field by their own draws (several per grid cell), so the grid carries their local
//   mean, not each field's value.
//
// - paint_truth_emissivity: each land field of regard's band emissivities written into the
//   MODIS grid's land cells that its spots' boxes cover, as the level-2 preparation samples
//   the grid (modis_spot_boxes below): a cell in the boxes of several fields belongs to the
//   field whose centre is nearest; each land field's own cells take its value, then four
//   passes move them by what the field's sampled mean lacks (the cells its boxes share with
//   its neighbours), so that the preparation's mean over the field's spots is its
//   emissivity within the grid's step of 0.002. Water cells stay 0; cells of fields with
//   water and cells no field covers keep the smooth field.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dem_synth.h"
#include "l2in_grids.h"

namespace l2kit {

struct series_scene {
  double lat = 0, lon = 0, time = 0;   // centre spot: degrees, TAI93 s
  double land = 0, topog = 0;          // mean of the nine spots
  double psurf = 0, ts = 0, t30 = 0;   // hPa, K, K
  std::array<double, l2in::MODIS_BANDS> emis{};
  std::array<double, 9> spot_lat{}, spot_lon{};   // spot 3 n + m: scan line n, footprint m
};

struct series_truth {
  double coast_lat = 0, coast_slope = 40;
  int32_t year = 0, month = 0, day = 0;   // the middle granule's start day (the level-2 run's)
  std::vector<series_scene> scenes;
};

// Reads the series of work folder W; false with a message when a file is missing or its
// arrays do not agree in size.
bool read_series_truth(const std::string& work, series_truth& truth, std::string* error);

// The reader's bilinear interpolation on a rows x columns global grid (row 0 at 90 N,
// column 0 at 0 E): the four nodes and weights at a point; false for a latitude beyond +-90.
struct grid_weights {
  std::array<int64_t, 4> node{};
  std::array<double, 4> w{};
};
bool forecast_grid_weights(double lat, double lon, int32_t rows, int32_t columns, grid_weights& out);

// The least-squares fit above: `grid` holds the background on entry and the fitted field on
// return.
void fit_grid_to_points(const std::vector<grid_weights>& at, const std::vector<double>& values,
                        std::vector<double>& grid, int32_t rows, int32_t columns);

// The forecast surface of the series (before the forecast error): per node pressure (Pa),
// skin and layer temperature (K), height (m).
struct series_surface {
  int32_t rows = 181, columns = 360;
  std::vector<double> p, ts, t30, z;
  l2in::forecast_surface at_node(int32_t row, int32_t column) const;
};
series_surface grid_series_surface(const series_truth& truth, const dem_synth_model& terrain, int32_t rows = 181,
                                   int32_t columns = 360);

// The cells the level-2 preparation reads for the nine spots of a field of regard (spot
// positions in [line][spot] order as series_scene holds them): per spot the inclusive row
// and column range and the column stride.
struct modis_box {
  int32_t row0 = 0, row1 = 0, col0 = 0, col1 = 0, stride = 1;
};
std::array<modis_box, 9> modis_spot_boxes(const std::array<double, 9>& lat, const std::array<double, 9>& lon);

// Writes the land fields' emissivities into the grid of make_modis_grid (see above).
void paint_truth_emissivity(const series_truth& truth, l2in::grid_file& modis);

}  // namespace l2kit
