/*
 * Reads the truth of a series of granules and makes the model's other inputs agree with it: a
 * forecast surface grid and a MODIS emissivity grid. read_series_truth comes first and fills the
 * scenes that the other two steps take. grid_series_surface starts from the terrain model's
 * surface and moves the nodes around the fields of regard until bilinear interpolation at their
 * centres comes close to the truth. paint_truth_emissivity finds the cells under each spot with
 * modis_spot_boxes and changes the grid in place, so that the mean a land field samples approaches
 * its own emissivity.
 */
#include "kit_series.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

#include "kit_forecast.h"
#include "kit_linalg.h"
#include "kit_truth.h"
#include "npy.h"

namespace l2kit {

namespace {

// Weight of one link between neighbouring nodes in fit_grid_to_points, where each point has weight
// 1. It is small so that the points decide, yet it settles the nodes that the points alone leave
// open.
constexpr double SMOOTH = 0.01;
constexpr double GRAVITY = 9.80665, CP_AIR = 1005.0;

// Only the number of values is checked, not the shape, so an array with the right total in another
// layout passes.
template <class T>
bool read_npy(const std::string& path, size_t count, std::vector<T>& v, std::string* error) {
  std::vector<size_t> shape;
  if (!npy::read(path, shape, v, error)) return false;
  if (v.size() != count) {
    if (error) *error = path + ": " + std::to_string(v.size()) + " values, not " + std::to_string(count);
    return false;
  }
  return true;
}

// Key-value lines of a granule description.
std::map<std::string, std::string> read_keys(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t sp = line.find(' ');
    // The key ends at the first space and the value keeps any later ones. A repeated key takes its
    // last value, and a line without a space is dropped.
    if (sp != std::string::npos) keys[line.substr(0, sp)] = line.substr(sp + 1);
  }
  return keys;
}

// Linear interpolation of y(x) on increasing x, held at the ends.
double interpolate(const float* x, const float* y, int n, double at) {
  // The two end tests also bound the search below: past them some x[k] reaches at before the array
  // ends.
  if (at <= x[0]) return y[0];
  if (at >= x[n - 1]) return y[n - 1];
  int k = 1;
  while (x[k] < at) ++k;
  const double f = (at - x[k - 1]) / (x[k] - x[k - 1]);
  return y[k - 1] + f * (y[k] - y[k - 1]);
}

// Appends one scene per field of regard to truth. All arrays are read and checked first, so a
// granule that fails adds none.
bool read_granule(const std::string& dir, series_truth& truth, std::string* error) {
  const std::string t = dir + "/truth/";
  std::vector<double> location;
  std::vector<size_t> shape;
  if (!npy::read(t + "for_location.npy", shape, location, error)) return false;
  const size_t fields = location.size() / 4;
  // The product test catches a remainder lost in the division: 121 values give 30 fields, but 30 *
  // 4 is 120.
  if (fields == 0 || fields % 30 != 0 || location.size() != fields * 4) {
    if (error) *error = t + "for_location.npy: not (fields, 4) with whole scan sets";
    return false;
  }
  const size_t lines = fields / 10;   // 3 lines of 30 fields per scan set
  std::vector<float> surface, temperature, emissivity;
  std::vector<double> time, lat, lon;
  if (!read_npy(t + "for_surface.npy", fields * 4, surface, error) ||
      !read_npy(t + "for_temperature.npy", fields * 100, temperature, error) ||
      !read_npy(t + "for_emissivity.npy", fields * SURFACE_HINGES, emissivity, error) ||
      !read_npy(t + "ir_fp_time.npy", lines * 90, time, error) || !read_npy(t + "ir_fp_lat.npy", lines * 90, lat, error) ||
      !read_npy(t + "ir_fp_lon.npy", lines * 90, lon, error))
    return false;
  float plev[100], lnp[100];
  support_pressures(plev);
  for (int k = 0; k < 100; ++k) lnp[k] = std::log(plev[k]);
  for (size_t f = 0; f < fields; ++f) {
    series_scene s;
    const size_t k = f / 30, j = f % 30;
    for (int n = 0; n < 3; ++n)
      for (int m = 0; m < 3; ++m) {
        // Spots lie in lines of 90, three lines per scan set and three spots per field in each.
        // Field 31 (k = 1, j = 1) with n = 2, m = 0 reads element 5 * 90 + 3 = 453 into slot 6.
        const size_t i = (3 * k + n) * 90 + 3 * j + m;
        s.spot_lat[3 * n + m] = lat[i];
        s.spot_lon[3 * n + m] = lon[i];
      }
    // The time is that of the middle spot, n = m = 1.
    s.time = time[(3 * k + 1) * 90 + 3 * j + 1];
    s.lat = location[4 * f], s.lon = location[4 * f + 1], s.land = location[4 * f + 2], s.topog = location[4 * f + 3];
    s.psurf = surface[4 * f], s.ts = surface[4 * f + 1];
    // The temperature 15 hPa above the surface, linear in the logarithm of pressure; psurf must be
    // above 15 for the logarithm to exist.
    s.t30 = interpolate(lnp, &temperature[100 * f], 100, std::log(s.psurf - 15.0));
    for (int b = 0; b < l2in::MODIS_BANDS; ++b)
      s.emis[b] = interpolate(SURFACE_HINGE_NU, &emissivity[SURFACE_HINGES * f], SURFACE_HINGES, l2in::MODIS_BAND_WN[b]);
    truth.scenes.push_back(s);
  }
  return true;
}

}  // namespace

// Empties truth before reading. After a false return it may still hold the scenes of the granules
// read before the failure, so the caller must not use it.
bool read_series_truth(const std::string& work, series_truth& truth, std::string* error) {
  truth = {};
  std::ifstream in(work + "/series.txt");
  if (!in) {
    if (error) *error = work + "/series.txt: cannot read";
    return false;
  }
  std::vector<std::string> dirs;
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string kind, number, start, stop, dir;
    // Lines of another kind or with fewer than five words are passed over. The directory is one
    // word, so its path cannot contain spaces.
    if (w >> kind >> number >> start >> stop >> dir && kind == "granule") dirs.push_back(dir);
  }
  if (dirs.empty()) {
    if (error) *error = work + "/series.txt: no granule";
    return false;
  }
  // One granule, the middle of the list, gives the date and the coast values for the whole series;
  // of 4 or 5 granules it is element 2.
  std::map<std::string, std::string> keys = read_keys(dirs[dirs.size() / 2] + "/granule.txt");
  if (std::sscanf(keys["start_utc"].c_str(), "%d-%d-%d", &truth.year, &truth.month, &truth.day) != 3 ||
      keys.count("coast_lat") == 0) {
    if (error) *error = dirs[dirs.size() / 2] + "/granule.txt: no start_utc or coast_lat";
    return false;
  }
  truth.coast_lat = std::stod(keys["coast_lat"]);
  if (keys.count("coast_slope")) truth.coast_slope = std::stod(keys["coast_slope"]);
  for (const std::string& d : dirs)
    if (!read_granule(d, truth, error)) return false;
  return true;
}

// Gives the four nodes around a point and their bilinear weights, which sum to 1. Row 0 is the
// north pole and the columns wrap in longitude. On 181 x 360 nodes, latitude 44.75 and longitude
// -29.5 give y = 45.25 and x = 330.5: nodes 16530, 16531, 16890, 16891 with weights 0.375, 0.375,
// 0.125, 0.125.
bool forecast_grid_weights(double lat, double lon, int32_t rows, int32_t columns, grid_weights& out) {
  if (lat > 90.0 || lat < -90.0 || rows < 2 || columns < 1) return false;
  if (lon < 0.0) lon += 360.0;
  const double x = lon / 360.0 * columns;
  // Longitude 360 gives x = columns; the limit then leaves c at the last column with fx = 1, and
  // all the weight goes to column 0 through c1.
  const int32_t c = std::clamp(static_cast<int32_t>(x), 0, columns - 1);
  const double fx = x - c;
  const int32_t c1 = (c + 1) % columns;
  int32_t r;
  double fy;
  if (lat == -90.0) {
    r = rows - 2, fy = 1.0;
  } else {
    const float y = static_cast<float>((90.0 - lat) / 180.0 * (rows - 1));
    // Row r + 1 must exist, so the last row is reached as r = rows - 2 with fy = 1.
    r = std::min(static_cast<int32_t>(y), rows - 2);
    fy = y - r;
  }
  const int64_t w = columns;
  out.node = {r * w + c, r * w + c1, (r + 1) * w + c, (r + 1) * w + c1};
  out.w = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  return true;
}

// Least squares for the deviations of the nodes that some point touches; all other nodes keep the
// background. at and values run in step. The matrix is dense, so memory grows with the square of
// the number of touched nodes.
void fit_grid_to_points(const std::vector<grid_weights>& at, const std::vector<double>& values,
                        std::vector<double>& grid, int32_t rows, int32_t columns) {
  // The free nodes and their unknowns: deviations from the background.
  std::unordered_map<int64_t, int> index;
  std::vector<int64_t> nodes;
  for (const grid_weights& g : at)
    for (int64_t n : g.node)
      if (index.emplace(n, static_cast<int>(nodes.size())).second) nodes.push_back(n);
  const int n = static_cast<int>(nodes.size());
  if (n == 0) return;
  std::vector<double> A(static_cast<size_t>(n) * n, 0.0), b(n, 0.0);
  for (size_t f = 0; f < at.size(); ++f) {
    double y = values[f];
    // What the background lacks at the point; the fit spreads this remainder, not the value
    // itself.
    for (int q = 0; q < 4; ++q) y -= at[f].w[q] * grid[at[f].node[q]];
    for (int q = 0; q < 4; ++q) {
      const int i = index[at[f].node[q]];
      b[i] += at[f].w[q] * y;
      for (int u = 0; u < 4; ++u) A[static_cast<size_t>(i) * n + index[at[f].node[u]]] += at[f].w[q] * at[f].w[u];
    }
  }
  // Smoothness between each free node and its neighbours along rows and columns (a fixed
  // neighbour's deviation is 0); each pair of free nodes once.
  for (int i = 0; i < n; ++i) {
    const int64_t r = nodes[i] / columns, c = nodes[i] % columns;
    const int64_t around[4] = {r > 0 ? nodes[i] - columns : -1, r + 1 < rows ? nodes[i] + columns : -1,
                               r * columns + (c + columns - 1) % columns, r * columns + (c + 1) % columns};
    for (int64_t m : around) {
      // -1 marks a neighbour beyond a pole row; a grid of one column would make a node its own
      // neighbour.
      if (m < 0 || m == nodes[i]) continue;
      // Each node writes only its own matrix row. A pair of free nodes is met from both sides,
      // which keeps the matrix symmetric; a fixed neighbour adds to the diagonal alone and so
      // pulls the deviation towards 0.
      A[static_cast<size_t>(i) * n + i] += SMOOTH;
      const auto it = index.find(m);
      if (it != index.end()) A[static_cast<size_t>(i) * n + it->second] -= SMOOTH;
    }
  }
  std::vector<double> dev;
  // No ridge is needed: the links tie the free nodes together, and each group of them holds a
  // point whose weights sum to 1. If the solve still fails, the grid stays at the background.
  if (!ridge_solve(std::move(A), b, n, 0.0, dev)) return;
  for (int i = 0; i < n; ++i) grid[nodes[i]] += dev[i];
}

l2in::forecast_surface series_surface::at_node(int32_t row, int32_t column) const {
  const size_t k = static_cast<size_t>(row) * columns + column;
  l2in::forecast_surface s;
  s.pressure = p[k], s.ts = ts[k], s.t30 = t30[k], s.height = z[k];
  return s;
}

// Nodes are laid out as forecast_grid_weights expects, from 90 north down and from longitude 0
// east. rows must be at least 2, as the latitude step divides by rows - 1.
series_surface grid_series_surface(const series_truth& truth, const dem_synth_model& terrain, int32_t rows,
                                   int32_t columns) {
  series_surface s;
  s.rows = rows, s.columns = columns;
  const size_t nodes = static_cast<size_t>(rows) * columns;
  s.p.resize(nodes), s.ts.resize(nodes), s.t30.resize(nodes), s.z.resize(nodes);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      const l2in::forecast_surface b = forecast_surface_at(terrain, 90.0 - 180.0 * r / (rows - 1), 360.0 * c / columns);
      const size_t k = static_cast<size_t>(r) * columns + c;
      s.p[k] = b.pressure, s.ts[k] = b.ts, s.t30[k] = b.t30, s.z[k] = b.height;
    }
  std::vector<grid_weights> at;
  std::vector<const series_scene*> used;
  for (const series_scene& f : truth.scenes) {
    grid_weights g;
    // Both lists grow together, so index i means the same field in at and used; a field off the
    // grid is left out of both.
    if (forecast_grid_weights(f.lat, f.lon, rows, columns, g)) at.push_back(g), used.push_back(&f);
  }
  const auto fit = [&](std::vector<double>& grid, auto value) {
    std::vector<double> y(used.size());
    for (size_t i = 0; i < used.size(); ++i) y[i] = value(*used[i], i);
    fit_grid_to_points(at, y, grid, rows, columns);
  };
  const auto interpolated = [&](const std::vector<double>& grid, size_t i) {
    double v = 0;
    for (int q = 0; q < 4; ++q) v += at[i].w[q] * grid[at[i].node[q]];
    return v;
  };
  // Height and t30 must be fitted before pressure, whose values are computed from these two
  // finished grids.
  fit(s.z, [](const series_scene& f, size_t) { return f.topog; });
  fit(s.t30, [](const series_scene& f, size_t) { return f.t30; });
  fit(s.ts, [](const series_scene& f, size_t) { return f.ts; });
  fit(s.p, [&](const series_scene& f, size_t i) {
    // The fitted value is the pressure at the interpolated height from which the same law gives
    // back psurf at the field's own height. A field 100 m above the grid, with t30 280 K and psurf
    // 1000 hPa, has reduction 0.996515 and asks for about 101229 Pa.
    const double reduction = 1.0 - (f.topog - interpolated(s.z, i)) * GRAVITY / (CP_AIR * interpolated(s.t30, i));
    return 100.0 * f.psurf / std::pow(reduction, 3.5);
  });
  return s;
}

// Returns one box of grid cells per spot, in the order of the input (3 along the track, 3 across).
std::array<modis_box, 9> modis_spot_boxes(const std::array<double, 9>& lat, const std::array<double, 9>& lon_in) {
  std::array<double, 9> lon = lon_in;
  // Longitudes are made continuous around spot 0 before any mixing: beside 179.9, a spot at -179.9
  // becomes 180.1. Without this the averages would land on the far side of the globe.
  for (double& l : lon) {
    if (l - lon[0] > 180.0) l -= 360.0;
    else if (lon[0] - l > 180.0) l += 360.0;
  }
  // Outer corners from the corner spots (0, 2, 6, 8) and the centre (4); then the 4 x 4
  // points between them, point (i, j) at fraction i/3 along the track and j/3 across.
  const auto corner = [&](const std::array<double, 9>& v, int s) { return 1.5 * v[s] - 0.5 * v[4]; };
  double clat[4], clon[4];
  const int spots[4] = {0, 2, 6, 8};
  for (int q = 0; q < 4; ++q) {
    clat[q] = std::clamp(corner(lat, spots[q]), -90.0, 90.0);
    clon[q] = corner(lon, spots[q]);
  }
  double plat[4][4], plon[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const double a = i / 3.0, c = j / 3.0;
      const auto mix = [&](const double* v) {
        return (1 - a) * ((1 - c) * v[0] + c * v[1]) + a * ((1 - c) * v[2] + c * v[3]);
      };
      plat[i][j] = mix(clat), plon[i][j] = mix(clon);
    }
  std::array<modis_box, 9> boxes;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double la[4] = {plat[i][j], plat[i + 1][j], plat[i][j + 1], plat[i + 1][j + 1]};
      const double lo[4] = {plon[i][j], plon[i + 1][j], plon[i][j + 1], plon[i + 1][j + 1]};
      double lat_min = *std::min_element(la, la + 4), lat_max = *std::max_element(la, la + 4);
      double mn = *std::min_element(lo, lo + 4), mx = *std::max_element(lo, lo + 4);
      if (mn > 180.0) mn -= 360.0, mx -= 360.0;
      if (mx < -180.0) mn += 360.0, mx += 360.0;
      // A box is one range of columns and cannot wrap. If its larger part lies beyond 180, that
      // part is kept: 179.9 to 180.3 becomes -180 to -179.7. Otherwise the limit below cuts it at
      // 180.
      if (mx > 180.0 && mx - 180.0 > 180.0 - mn) {
        mn = -180.0, mx -= 360.0;
      } else if (mn < -180.0 && mx + 180.0 > -180.0 - mn) {
        mn += 360.0, mx = 180.0;
      }
      mx = std::min(mx, 180.0), mn = std::max(mn, -180.0);
      modis_box& b = boxes[3 * i + j];
      // Cells are 0.05 degrees, with rows counted from the north, so the highest latitude gives
      // the first row. The limits bring latitude -90, which computes to 3600, back to the last
      // row.
      const auto row = [](double l) { return std::clamp(static_cast<int32_t>((90.0 - l) * 20.0 + 0.5), 0, 3599); };
      const auto col = [](double l) { return std::clamp(static_cast<int32_t>((l + 180.0) * 20.0 + 0.5), 0, 7199); };
      b.row0 = row(lat_max), b.row1 = row(lat_min);
      b.col0 = col(mn), b.col1 = col(mx);
      const int32_t span = b.col1 - b.col0 + 1;
      // The smallest step that samples at most 100 columns: a span of 250 needs 3, giving 84, as 2
      // would give 125. Spans widen towards the poles.
      b.stride = 1;
      while ((span + b.stride - 1) / b.stride > 100) ++b.stride;
    }
  return boxes;
}

// Returns without a change when the first grid lacks the expected bands or size.
void paint_truth_emissivity(const series_truth& truth, l2in::grid_file& modis) {
  if (modis.grids.empty()) return;
  l2in::grid_def& g = modis.grids[0];
  if (g.fields.size() != static_cast<size_t>(l2in::MODIS_BANDS) || g.rows != l2in::MODIS_ROWS ||
      g.columns != l2in::MODIS_COLUMNS)
    return;
  // Per covered land cell the nearest field of regard (squared distance in degrees, the
  // longitude difference scaled by the cosine of the latitude).
  struct claim {
    double d2;
    size_t field;
  };
  std::unordered_map<int64_t, claim> cells;
  // This is the first band's own data, used as a mask in which 0 means no land value. Both loops
  // that test it must finish before the band loop, which overwrites these bytes.
  const std::vector<uint8_t>& land = g.fields[0].bytes;
  for (size_t f = 0; f < truth.scenes.size(); ++f) {
    const series_scene& s = truth.scenes[f];
    const double k = std::cos(s.lat * M_PI / 180.0);
    // Claims go to all columns of a box, without its stride, so cells between the samples are
    // painted as well.
    for (const modis_box& b : modis_spot_boxes(s.spot_lat, s.spot_lon))
      for (int32_t r = b.row0; r <= b.row1; ++r)
        for (int32_t c = b.col0; c <= b.col1; ++c) {
          const int64_t cell = static_cast<int64_t>(r) * g.columns + c;
          if (land[cell] == 0) continue;
          const double dlat = 90.0 - (r + 0.5) / 20.0 - s.lat;
          double dlon = -180.0 + (c + 0.5) / 20.0 - s.lon;
          // Folds the difference into -180 to 180, so that cells across the date line count as
          // near.
          dlon -= 360.0 * std::round(dlon / 360.0);
          const double d2 = dlat * dlat + k * k * dlon * dlon;
          const auto it = cells.find(cell);
          // On equal distance the earlier field keeps the cell.
          if (it == cells.end()) cells.emplace(cell, claim{d2, f});
          else if (d2 < it->second.d2) it->second = {d2, f};
        }
  }
  // Each land field's cells as the reader samples them (a cell once per box it lies in), and
  // the cells it owns.
  std::vector<size_t> painted;
  std::vector<std::vector<int64_t>> sampled(truth.scenes.size()), owned(truth.scenes.size());
  // A cell whose nearest field is not wholly land gets no owner and keeps its value, even where a
  // land field samples it.
  for (const auto& [cell, c] : cells)
    if (truth.scenes[c.field].land >= 1.0) owned[c.field].push_back(cell);
  for (size_t f = 0; f < truth.scenes.size(); ++f) {
    if (owned[f].empty()) continue;
    painted.push_back(f);
    const series_scene& s = truth.scenes[f];
    for (const modis_box& b : modis_spot_boxes(s.spot_lat, s.spot_lon))
      for (int32_t r = b.row0; r <= b.row1; ++r)
        for (int32_t c = b.col0; c <= b.col1; c += b.stride) {
          const int64_t cell = static_cast<int64_t>(r) * g.columns + c;
          if (land[cell] != 0) sampled[f].push_back(cell);
        }
  }
  // Per band: the owned cells take the field's value, then a few passes move each field's
  // owned cells by what its sampled mean lacks, so that the cells its boxes share with its
  // neighbours do not pull its mean away.
  for (int band = 0; band < l2in::MODIS_BANDS; ++band) {
    std::vector<uint8_t>& bytes = g.fields[band].bytes;
    std::unordered_map<int64_t, double> value;
    // Bytes decode as 0.002 per step from 0.49, so 100 is 0.69. Sampled cells are all among the
    // claimed ones, so the sums below find each of them here.
    for (const auto& [cell, c] : cells) value[cell] = bytes[cell] * 0.002 + 0.49;
    for (size_t f : painted)
      for (int64_t cell : owned[f]) value[cell] = truth.scenes[f].emis[band];
    // Correcting one field changes cells its neighbours also sample, so a single pass would leave
    // the earlier ones off again.
    for (int pass = 0; pass < 4; ++pass)
      for (size_t f : painted) {
        double sum = 0;
        for (int64_t cell : sampled[f]) sum += value[cell];
        // The shift on the owned cells must make up for the samples owned by others. With 10
        // samples, target 0.95 and two foreign cells at 0.90, the sum is 9.4 and lack 0.1; the 8
        // owned ones rise by 0.0125 and the mean is 0.95.
        const double lack = truth.scenes[f].emis[band] * sampled[f].size() - sum;
        size_t own_samples = 0;
        for (int64_t cell : sampled[f]) own_samples += cells[cell].field == f;
        // The stride can step over all the cells a field owns; there is then nothing to divide by.
        if (own_samples == 0) continue;
        for (int64_t cell : owned[f]) value[cell] += lack / static_cast<double>(own_samples);
      }
    // Values go back to bytes only after the last pass, so rounding does not enter the
    // corrections.
    for (size_t f : painted)
      for (int64_t cell : owned[f]) bytes[cell] = l2in::modis_value(value[cell]);
  }
}

}  // namespace l2kit
