// Elevation-model tiles: the writer of the tile format and the analytic terrain of the
// synthesiser (tools/demsynth) and the tests.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dem_synth.h"
#include "pgs_smf.h"

namespace {

// Samples an analytic terrain at cell centres and stores it as map tiles. dem_synth_write makes
// one pass for elevation and one for the water/land layer, finds the tiles of a global lattice
// (counted from 90 north, 180 west) that meet the box, and fills each through dem_synth_value.
// pgs_dem_write_tile then writes a header, a projection text and the raw cells. Finished tiles are
// appended to the caller's list, which also supplies the starting version numbers, so a failure
// midway leaves the earlier tiles on disk and in the list.
constexpr double k_deg = M_PI / 180.0;
constexpr double k_earth_radius_km = 6371.0;

// A dot counts as the start of an extension only after the last slash: "d/x.bil" gives "d/x.hdr",
// but "a.b/tile" gives "a.b/tile.hdr".
std::string sibling(const std::string& bil, const char* ext) {
  const size_t slash = bil.find_last_of('/');
  const size_t dot = bil.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return bil.substr(0, dot) + ext;
  return bil + ext;
}

// Sets the message and returns the status together, so that a caller can leave with one return
// statement.
pgs_status fail(const std::string& text) {
  PGS_SMF_SetDynamicMsg(PGSDEM_E_CANNOT_ACCESS_DATA, text.c_str(), "pgs_dem_write_tile");
  return PGSDEM_E_CANNOT_ACCESS_DATA;
}

// The file is closed even after a short write, and a failing close counts as an error because
// buffered text may reach the disk only then.
bool write_text(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// The data must hold rows * cols values, row by row from the north-west cell, each as wide as
// pgs_dem_bytes gives for the layer. A width of 0 is refused as a bad argument.
pgs_status pgs_dem_write_tile(const char* bil_path, const pgs_dem_tile_info& g, const void* data) {
  const int32_t bytes = pgs_dem_bytes(g.layer);
  if (!bil_path || !data || bytes == 0 || g.rows < 1 || g.cols < 1 || !(g.lat_step > 0) || !(g.lon_step > 0))
    return PGSDEM_E_BAD_ARGUMENT;
  const std::string bil = bil_path;
  char hdr[1024];
  // ULXMAP and ULYMAP are the centre of the upper-left cell, not its corner. With a single band
  // and no padding, both row lengths equal cols * bytes.
  std::snprintf(hdr, sizeof hdr,
                "BYTEORDER I\nLAYOUT BIL\nNROWS %d\nNCOLS %d\nNBANDS 1\nNBITS %d\nPIXELTYPE SIGNEDINT\n"
                "BANDROWBYTES %d\nTOTALROWBYTES %d\nULXMAP %.12f\nULYMAP %.12f\nXDIM %.15g\nYDIM %.15g\n"
                "NODATA %d\nDEMLAYER %d\nDEMRESOLUTION %d\n",
                static_cast<int>(g.rows), static_cast<int>(g.cols), static_cast<int>(8 * bytes),
                static_cast<int>(g.cols * bytes), static_cast<int>(g.cols * bytes), g.ul_lon, g.ul_lat, g.lon_step,
                g.lat_step, bytes == 2 ? static_cast<int>(PGSd_DEM_FILL_ELEV) : static_cast<int>(PGSd_DEM_FILL_WATER_LAND),
                static_cast<int>(g.layer), static_cast<int>(g.resolution));
  static const char* prj =
      "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
      "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]\n";
  if (!write_text(sibling(bil, ".hdr"), hdr)) return fail("cannot write the header of " + bil + ": " + std::strerror(errno));
  if (!write_text(sibling(bil, ".prj"), prj)) return fail("cannot write the .prj of " + bil + ": " + std::strerror(errno));

  FILE* f = std::fopen(bil.c_str(), "wb");
  if (!f) return fail("cannot write " + bil + ": " + std::strerror(errno));
  const size_t n = static_cast<size_t>(g.rows) * static_cast<size_t>(g.cols);
  bool ok = true;
  // The header promises little-endian cells (BYTEORDER I), so a big-endian host swaps each 16-bit
  // value, 0x1234 becoming 0x3412. One-byte layers need no swap.
  if (bytes == 2 && std::endian::native != std::endian::little) {
    std::vector<uint16_t> row(static_cast<size_t>(g.cols));
    const auto* v = static_cast<const uint16_t*>(data);
    for (int32_t r = 0; r < g.rows && ok; ++r) {
      for (int32_t c = 0; c < g.cols; ++c) {
        const uint16_t u = v[static_cast<size_t>(r) * g.cols + c];
        row[c] = static_cast<uint16_t>((u >> 8) | (u << 8));
      }
      ok = std::fwrite(row.data(), 2, row.size(), f) == row.size();
    }
  } else {
    ok = std::fwrite(data, static_cast<size_t>(bytes), n, f) == n;
  }
  // The close comes first in the condition so that it also runs when a write has failed.
  if (std::fclose(f) != 0 || !ok) return fail("cannot write " + bil + ": " + std::strerror(errno));
  return PGS_S_SUCCESS;
}

// Either output pointer may be null when only the other value is wanted.
void dem_synth_value(const dem_synth_model& m, double lat, double lon, int16_t* elevation, int8_t* type) {
  double h = 0.0;
  bool land = true;
  switch (m.kind) {
    case dem_synth_kind::constant:
      h = m.height;
      break;
    case dem_synth_kind::split: {
      // fmod keeps the sign of its first argument, hence the shift into 0 to 360. With lon0 = 0,
      // longitude -90 becomes 270 and is water; land covers the 180 degrees from lon0 eastwards.
      double d = std::fmod(lon - m.lon0, 360.0);
      if (d < 0) d += 360.0;
      land = d < 180.0;
      h = land ? m.height : 0.0;
      break;
    }
    case dem_synth_kind::coast:
      land = lat >= m.lat0;
      // The height grows linearly to the north: slope 100 and lat0 10 give 250 at latitude 12.5.
      h = land ? m.slope * (lat - m.lat0) : 0.0;
      break;
    case dem_synth_kind::mountain: {
      const double c = std::sin(lat * k_deg) * std::sin(m.lat0 * k_deg) +
                       std::cos(lat * k_deg) * std::cos(m.lat0 * k_deg) * std::cos((lon - m.lon0) * k_deg);
      // Great-circle distance from the peak. Rounding can push the cosine slightly past 1, where
      // acos would return NaN, hence the clamp.
      const double d = k_earth_radius_km * std::acos(std::clamp(c, -1.0, 1.0));
      const double x = d / m.radius_km;
      // The height halves at radius_km and falls to a sixteenth at twice that, so a peak of 8000
      // leaves 500 there. All of this terrain counts as land.
      h = m.height * std::exp2(-x * x);
      break;
    }
    case dem_synth_kind::poles:
      land = lat < -60.0;
      // Rises from 0 at 60 south to the full height at the pole, with half of it at 75 south.
      // Everything further north is water.
      h = land ? m.height * (-60.0 - lat) / 30.0 : 0.0;
      break;
  }
  // The clamp keeps the rounded height within int16_t, and -32768 is never produced.
  if (elevation) *elevation = static_cast<int16_t>(std::clamp(std::lround(h), -32767L, 32767L));
  if (type) *type = static_cast<int8_t>(land ? m.land_type : m.water_type);
}

pgs_status dem_synth_write(const dem_synth_model& model, const char* dir, int32_t resolution, double cell_arcsec,
                           double water_land_cell_arcsec, const double latitude[2], const double longitude[2],
                           double tile_deg, std::vector<dem_synth_file>* files) {
  // Latitudes come north first and longitudes west first, so a box cannot cross the 180-degree
  // meridian.
  if (!dir || !latitude || !longitude || !files || !(cell_arcsec > 0) || water_land_cell_arcsec < 0 ||
      !(tile_deg > 0) || pgs_dem_lid(resolution, PGSd_DEM_ELEV) == 0 || !(latitude[0] > latitude[1]) ||
      !(longitude[0] < longitude[1]) || latitude[0] > 90 || latitude[1] < -90 || longitude[0] < -180 ||
      longitude[1] > 180)
    return PGSDEM_E_BAD_ARGUMENT;
  const int32_t layers[2] = {PGSd_DEM_ELEV, PGSd_DEM_WATER_LAND};
  for (int32_t layer : layers) {
    // A water/land cell size of 0 means the same size as the elevation cells.
    const double arcsec = (layer == PGSd_DEM_WATER_LAND && water_land_cell_arcsec > 0) ? water_land_cell_arcsec : cell_arcsec;
    const double cell = arcsec / 3600.0;
    const long long grid_rows = std::llround(180.0 / cell), grid_cols = std::llround(360.0 / cell);
    const long long tile_cells = std::llround(tile_deg / cell);
    // Whole cells must fill both the globe and a tile. Cells of 30 arcseconds give 21600 by 43200,
    // and a 10-degree tile then has 1200 cells a side.
    if (std::fabs(grid_rows * cell - 180.0) > 1e-9 || std::fabs(grid_cols * cell - 360.0) > 1e-9 || tile_cells < 1 ||
        std::fabs(tile_cells * cell - tile_deg) > 1e-9)
      return PGSDEM_E_BAD_ARGUMENT;
    const int32_t lid = pgs_dem_lid(resolution, layer);
    // Numbering continues from the highest version already listed for this identifier, so repeated
    // calls with the same list do not reuse a number.
    int32_t version = 0;
    for (const auto& f : *files)
      if (f.lid == lid) version = std::max(version, f.version);
    // Tiles of the lattice that meet the box.
    const long long tr0 = static_cast<long long>(std::floor((90.0 - latitude[0]) / tile_deg));
    // Rounding up and subtracting one leaves out a tile that only touches the box edge: a southern
    // limit of 0 with 10-degree tiles ends at row 8, which covers 10 north to 0.
    const long long tr1 = static_cast<long long>(std::ceil((90.0 - latitude[1]) / tile_deg)) - 1;
    const long long tc0 = static_cast<long long>(std::floor((longitude[0] + 180.0) / tile_deg));
    const long long tc1 = static_cast<long long>(std::ceil((longitude[1] + 180.0) / tile_deg)) - 1;
    std::vector<int16_t> e;
    std::vector<int8_t> w;
    for (long long tr = tr0; tr <= tr1; ++tr)
      for (long long tc = tc0; tc <= tc1; ++tc) {
        const long long r0 = tr * tile_cells, c0 = tc * tile_cells;
        // Tiles at the southern and eastern end are cut short when the tile size does not divide
        // the globe. With 50-degree tiles of 1-degree cells, row 3 starts at 150 and keeps 30
        // rows.
        const long long rows = std::min(tile_cells, grid_rows - r0), cols = std::min(tile_cells, grid_cols - c0);
        if (rows < 1 || cols < 1) continue;
        pgs_dem_tile_info g;
        g.resolution = resolution;
        g.layer = layer;
        g.rows = static_cast<int32_t>(rows);
        g.cols = static_cast<int32_t>(cols);
        g.lat_step = g.lon_step = cell;
        // The half cell moves from the tile's edge to the centre of its first cell, which for
        // 1-degree cells puts the top row at 89.5.
        g.ul_lat = 90.0 - (r0 + 0.5) * cell;
        g.ul_lon = -180.0 + (c0 + 0.5) * cell;
        const size_t n = static_cast<size_t>(rows * cols);
        if (layer == PGSd_DEM_ELEV) e.resize(n);
        else w.resize(n);
        for (long long r = 0; r < rows; ++r) {
          const double lat = g.ul_lat - r * cell;
          for (long long c = 0; c < cols; ++c) {
            const double lon = g.ul_lon + c * cell;
            const size_t k = static_cast<size_t>(r * cols + c);
            if (layer == PGSd_DEM_ELEV) dem_synth_value(model, lat, lon, &e[k], nullptr);
            else dem_synth_value(model, lat, lon, nullptr, &w[k]);
          }
        }
        char name[128];
        // The name carries the tile's north-west corner, not the cell centre used in the header,
        // for example n090.000_w180.000 for the first tile of the lattice.
        const double north = 90.0 - r0 * cell, west = -180.0 + c0 * cell;
        std::snprintf(name, sizeof name, "dem_r%d_%s_%c%07.3f_%c%07.3f.bil", static_cast<int>(resolution),
                      layer == PGSd_DEM_ELEV ? "elev" : "lw", north >= 0 ? 'n' : 's', std::fabs(north),
                      west >= 0 ? 'e' : 'w', std::fabs(west));
        const std::string path = std::string(dir) + "/" + name;
        const void* data = layer == PGSd_DEM_ELEV ? static_cast<const void*>(e.data()) : static_cast<const void*>(w.data());
        if (pgs_status st = pgs_dem_write_tile(path.c_str(), g, data)) return st;
        // Listed only after a successful write, by name without the directory. The increment comes
        // first, so a new identifier starts at version 1.
        files->push_back({lid, name, ++version});
      }
  }
  return PGS_S_SUCCESS;
}
