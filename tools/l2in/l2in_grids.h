// HDF-EOS grid files of the level-2 run as contents and their writer, and the synthetic
// contents of two kinds of them:
//
// - the MODIS monthly land-surface emissivity grid (2401-2412, one file for the twelve
//   months): grid "MODIS_MONTHLY_0.05DEG_CMG_LST", 3600 rows from 90 N southward by 7200
//   columns from 180 W eastward, six uint8 fields "Emis_32", "Emis_31", "Emis_29",
//   "Emis_23", "Emis_22", "Emis_20" (bands at 833.33, 909.09, 1169.6, 2469.1, 2531.6 and
//   2666.7 cm-1), deflated; 0 (no data) over water, over land the value
//   round((e - 0.49) / 0.002) of the emissivity
//     e(band, lat, lon) = 0.9675 - 0.04 exp(-((nu - 1175) / 55)^2) + 0.0125 sin(2 lat) cos(lon)
//   at the cell centre (the data kit's land emissivity: 0.955 .. 0.98 with its dip at
//   1100-1250 cm-1). Land and water come from a terrain model of dem_synth.h (the demo's
//   "coast" terrain: land north of the series' coast latitude).
//
// - the fifteen forecast files (2203-2249): grids "PRES_3" (field "GROUND OR WATER
//   SURFACE", Pa), "TMP_3" (fields "PRES DIFF FROM GROUND LAYER BETWEEN 30 (hPa) AND 0
//   (hPa)" and "GROUND OR WATER SURFACE", K) and "HGT_3" ("GROUND OR WATER SURFACE", m),
//   360 x 181 float32 points, row 0 at 90 N, column 0 at 0 E, one degree apart, each with
//   the inventory metadata of its ".met" file: ShortName "AVI3_ANH", "AVI6_ANH" or
//   "AVI9_ANH" by the file number modulo 3 (forecast hour 3, 6, 9), CalendarDate and
//   TimeofDay of its analysis (the valid time less the forecast hour; five analyses, 18 UTC
//   of the day before to 18 UTC of the day). The fields are a surface model (the truth's
//   surface at a point) plus a forecast error documented at forecast_error below; the
//   height field carries no error.
//
// The writer writes whatever grids it is given (so that a test can break a rule of the
// reader) and fails only when a call of the grid interface fails or a field's values do not
// fill it.
#pragma once
#include <mfhdf.h>
// mfhdf.h first: the grid interface's header needs its types.
#include <HdfEosDef.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dem_synth.h"
#include "l2coef_model.h"
#include "l2in_files.h"

namespace l2in {

inline constexpr int32_t GRID_UINT8 = 21;   // HDF4 number type of 8-bit unsigned values

// ---------------------------------------------------------------------------------------
// Contents and writer.

// One field: rank 2 (YDim, XDim) or, with levels > 0, rank 3 (Levels, YDim, XDim); values
// row after row, `values` for the real types (converted to float64 for SD_FLOAT64), `bytes`
// for GRID_UINT8; deflate level 0 writes it uncompressed.
struct grid_field {
  std::string name;
  int32_t levels = 0;
  int32_t type = SD_FLOAT32;
  int32_t deflate = 0;
  std::vector<float> values;
  std::vector<uint8_t> bytes;
};
// One geographic grid: corners in packed degrees (DDDMMMSSS.SS, as the grid interface takes
// them), columns x rows points.
struct grid_def {
  std::string name;
  int32_t columns = 0, rows = 0;
  std::array<double, 2> upleft = {0.0, 90000000.0}, lowright = {359000000.0, -90000000.0};
  std::vector<grid_field> fields;
};
struct grid_file {
  std::vector<grid_def> grids;
};

inline bool write_grid_file(const std::string& path, const grid_file& g, std::string* error) {
  const auto fail = [&](const std::string& what) {
    if (error) *error = path + ": " + what;
    return false;
  };
  const int32_t fid = GDopen(const_cast<char*>(path.c_str()), DFACC_CREATE);
  if (fid == -1) return fail("cannot create the grid file");
  std::string why;
  for (const grid_def& gd : g.grids) {
    float64 upleft[2] = {gd.upleft[0], gd.upleft[1]}, lowright[2] = {gd.lowright[0], gd.lowright[1]};
    const int32_t gid = GDcreate(fid, const_cast<char*>(gd.name.c_str()), gd.columns, gd.rows, upleft, lowright);
    if (gid == -1 || GDdefproj(gid, GCTP_GEO, 0, 0, nullptr) != 0) why = "cannot define grid " + gd.name;
    for (const grid_field& f : gd.fields) {
      if (!why.empty()) break;
      std::string dims = "YDim,XDim";
      if (f.levels > 0) {
        if (GDdefdim(gid, const_cast<char*>("Levels"), f.levels) != 0) why = "cannot define Levels";
        dims = "Levels," + dims;
      }
      const size_t count = static_cast<size_t>(std::max(f.levels, 1)) * static_cast<size_t>(std::max(gd.rows, 0)) *
                           static_cast<size_t>(std::max(gd.columns, 0));
      const size_t given = f.type == GRID_UINT8 ? f.bytes.size() : f.values.size();
      if (given != count) {
        why = "field " + f.name + " has " + std::to_string(given) + " values, not " + std::to_string(count);
        break;
      }
      if (f.deflate > 0) {
        intn params[5] = {static_cast<intn>(f.deflate), 0, 0, 0, 0};
        if (GDdefcomp(gid, HDFE_COMP_DEFLATE, params) != 0) why = "cannot set compression of " + f.name;
      }
      char* name = const_cast<char*>(f.name.c_str());
      if (why.empty() && GDdeffield(gid, name, dims.data(), f.type, 0) != 0) why = "cannot define field " + f.name;
      std::vector<double> d;
      void* data = const_cast<uint8_t*>(f.bytes.data());
      if (f.type == SD_FLOAT64) {
        d.assign(f.values.begin(), f.values.end());
        data = d.data();
      } else if (f.type != GRID_UINT8) {
        data = const_cast<float*>(f.values.data());
      }
      if (why.empty() && GDwritefield(gid, name, nullptr, nullptr, nullptr, data) != 0)
        why = "cannot write field " + f.name;
    }
    if (gid != -1) GDdetach(gid);
    if (!why.empty()) break;
  }
  if (GDclose(fid) != 0 && why.empty()) why = "cannot close the grid file";
  return why.empty() ? true : fail(why);
}

// ---------------------------------------------------------------------------------------
// The MODIS emissivity grid.

inline constexpr const char* MODIS_GRID = "MODIS_MONTHLY_0.05DEG_CMG_LST";
inline constexpr int32_t MODIS_ROWS = 3600, MODIS_COLUMNS = 7200, MODIS_BANDS = 6;
inline constexpr const char* MODIS_FIELDS[MODIS_BANDS] = {"Emis_32", "Emis_31", "Emis_29",
                                                          "Emis_23", "Emis_22", "Emis_20"};
inline constexpr double MODIS_BAND_WN[MODIS_BANDS] = {833.33, 909.09, 1169.6, 2469.1, 2531.6, 2666.7};

// Land emissivity of band b (0-based) at a point (degrees): its band term plus the smooth
// variation 0.0125 sin(2 lat) cos(lon).
inline double modis_band_term(int b) {
  const double dip = (MODIS_BAND_WN[b] - 1175.0) / 55.0;
  return 0.9675 - 0.04 * std::exp(-dip * dip);
}
inline double modis_land_emissivity(int b, double lat, double lon) {
  const double k = M_PI / 180.0;
  return modis_band_term(b) + 0.0125 * std::sin(2.0 * lat * k) * std::cos(lon * k);
}
// The stored value of an emissivity (1..255).
inline uint8_t modis_value(double e) {
  return static_cast<uint8_t>(std::clamp(std::lround((e - 0.49) / 0.002), 1L, 255L));
}

struct modis_options {
  dem_synth_model terrain;   // land where its type is not water_type
  int32_t rows = MODIS_ROWS, columns = MODIS_COLUMNS;   // smaller for a quick test file
  int32_t deflate = 1;
};

// The grid: cell (r, c) centred at latitude 90 - (r + 0.5) 180 / rows, longitude
// -180 + (c + 0.5) 360 / columns.
inline grid_file make_modis_grid(const modis_options& o) {
  grid_def g;
  g.name = MODIS_GRID;
  g.columns = o.columns, g.rows = o.rows;
  g.upleft = {-180000000.0, 90000000.0};
  g.lowright = {180000000.0, -90000000.0};
  const size_t n = static_cast<size_t>(o.rows) * static_cast<size_t>(o.columns);
  std::vector<uint8_t> land(n);
  std::vector<double> lat(o.rows), lon(o.columns);
  for (int32_t r = 0; r < o.rows; ++r) lat[r] = 90.0 - (r + 0.5) * 180.0 / o.rows;
  for (int32_t c = 0; c < o.columns; ++c) lon[c] = -180.0 + (c + 0.5) * 360.0 / o.columns;
  for (int32_t r = 0; r < o.rows; ++r)
    for (int32_t c = 0; c < o.columns; ++c) {
      int16_t h = 0;
      int8_t type = 0;
      dem_synth_value(o.terrain, lat[r], lon[c], &h, &type);
      land[static_cast<size_t>(r) * o.columns + c] = type != o.terrain.water_type;
    }
  std::vector<double> wave_lat(o.rows), wave_lon(o.columns);
  for (int32_t r = 0; r < o.rows; ++r) wave_lat[r] = 0.0125 * std::sin(2.0 * lat[r] * M_PI / 180.0);
  for (int32_t c = 0; c < o.columns; ++c) wave_lon[c] = std::cos(lon[c] * M_PI / 180.0);
  for (int b = 0; b < MODIS_BANDS; ++b) {
    grid_field f;
    f.name = MODIS_FIELDS[b];
    f.type = GRID_UINT8;
    f.deflate = o.deflate;
    f.bytes.assign(n, 0);
    const double term = modis_band_term(b);
    for (int32_t r = 0; r < o.rows; ++r)
      for (int32_t c = 0; c < o.columns; ++c) {
        const size_t i = static_cast<size_t>(r) * o.columns + c;
        if (land[i]) f.bytes[i] = modis_value(term + wave_lat[r] * wave_lon[c]);
      }
    g.fields.push_back(std::move(f));
  }
  return {{std::move(g)}};
}

// ---------------------------------------------------------------------------------------
// The forecast files.

inline constexpr int32_t FORECAST_COUNT = 15;
inline constexpr int32_t FORECAST_LIDS[FORECAST_COUNT] = {2203, 2206, 2209, 2213, 2216, 2219, 2223, 2226,
                                                          2229, 2233, 2236, 2239, 2243, 2246, 2249};
inline constexpr const char* FORECAST_SURFACE = "GROUND OR WATER SURFACE";
inline constexpr const char* FORECAST_LAYER30 = "PRES DIFF FROM GROUND LAYER BETWEEN 30 (hPa) AND 0 (hPa)";

// Forecast hour of file i (0..14): 3, 6 or 9 by i modulo 3; its valid time in hours from
// 00 UTC of the day (-3 .. 27) and its analysis time (-6, 0, 6, 12, 18).
inline int32_t forecast_hour(int32_t i) { return 3 * (i % 3 + 1); }
inline int32_t forecast_valid_hour(int32_t i) { return 6 * (i / 3) - 6 + forecast_hour(i); }
inline int32_t forecast_analysis_hour(int32_t i) { return 6 * (i / 3) - 6; }

// The surface at a point (latitude, longitude in degrees, longitude 0..360 east allowed):
// pressure (Pa), skin temperature and temperature of the 30-0 hPa layer above the ground
// (K), height (m).
struct forecast_surface {
  double pressure = 101300, ts = 288, t30 = 287, height = 0;
};
using surface_model = std::function<forecast_surface(double lat, double lon)>;

// The forecast error of file i at a point: the sum of two seeded smooth waves
//   a sin(m1 lat + p1) cos(n1 lon + q1) + a/2 sin(m2 lat + p2) cos(n2 lon + q2)
// (m 1..4, n 1..6 whole waves around the globe, phases 0..2 pi drawn from the seed, the file
// number and the quantity), with a = h/6 x (100 Pa for the pressure, 1 K for the skin
// temperature, 0.8 K for the layer temperature), h the forecast hour: the error grows with
// the forecast's range. The height has none.
inline double forecast_error(uint32_t seed, int32_t file, int32_t quantity, double lat, double lon) {
  static constexpr double SCALE[3] = {100.0, 1.0, 0.8};
  l2coef::minstd rng(seed * 977u + static_cast<uint32_t>(file) * 31u + static_cast<uint32_t>(quantity) + 1u);
  const double k = M_PI / 180.0;
  const double a = forecast_hour(file) / 6.0 * SCALE[quantity];
  double e = 0;
  for (int w = 0; w < 2; ++w) {
    const double m = std::floor(rng.between(1.0, 4.999)), n = std::floor(rng.between(1.0, 6.999));
    const double p = rng.between(0.0, 2.0 * M_PI), q = rng.between(0.0, 2.0 * M_PI);
    e += (w == 0 ? a : a / 2) * std::sin(m * lat * k + p) * std::cos(n * lon * k + q);
  }
  return e;
}

struct forecast_content {
  int32_t lid = 0;
  std::string short_name, calendar_date, time_of_day;   // of the ".met" file
  grid_file grids;
};

struct forecast_options {
  int32_t year = 2003, month = 6, day = 15;   // the granule's day
  uint32_t seed = 1;
  int32_t columns = 360, rows = 181;
};

// File i (0..14) of the day: the surface model plus the forecast error, at grid point
// (row r, column c) = latitude 90 - 180 r / (rows - 1), longitude 360 c / columns.
inline forecast_content make_forecast_file(int32_t i, const forecast_options& o, const surface_model& surface) {
  forecast_content f;
  f.lid = FORECAST_LIDS[i];
  f.short_name = "AVI" + std::to_string(forecast_hour(i)) + "_ANH";
  const int32_t hour = forecast_analysis_hour(i);
  using namespace std::chrono;
  const year_month_day date{sys_days{year{o.year} / o.month / o.day} - days{hour < 0 ? 1 : 0}};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  f.calendar_date = text;
  std::snprintf(text, sizeof text, "%02d:00:00.000000Z", (hour + 24) % 24);
  f.time_of_day = text;
  const size_t n = static_cast<size_t>(o.rows) * static_cast<size_t>(o.columns);
  std::vector<float> p(n), t30(n), ts(n), z(n);
  for (int32_t r = 0; r < o.rows; ++r) {
    const double lat = 90.0 - 180.0 * r / std::max(o.rows - 1, 1);
    for (int32_t c = 0; c < o.columns; ++c) {
      const double lon = 360.0 * c / o.columns;
      const forecast_surface s = surface(lat, lon);
      const size_t k = static_cast<size_t>(r) * o.columns + c;
      p[k] = static_cast<float>(s.pressure + forecast_error(o.seed, i, 0, lat, lon));
      ts[k] = static_cast<float>(s.ts + forecast_error(o.seed, i, 1, lat, lon));
      t30[k] = static_cast<float>(s.t30 + forecast_error(o.seed, i, 2, lat, lon));
      z[k] = static_cast<float>(s.height);
    }
  }
  const auto grid = [&](const char* name, std::vector<grid_field> fields) {
    grid_def g;
    g.name = name;
    g.columns = o.columns, g.rows = o.rows;
    g.upleft = {0.0, 90000000.0};
    g.lowright = {(360.0 - 360.0 / o.columns) * 1e6, -90000000.0};
    g.fields = std::move(fields);
    return g;
  };
  const auto field = [](const char* name, std::vector<float>& v) {
    grid_field gf;
    gf.name = name;
    gf.values = std::move(v);
    return gf;
  };
  f.grids.grids.push_back(grid("PRES_3", {field(FORECAST_SURFACE, p)}));
  f.grids.grids.push_back(grid("TMP_3", {field(FORECAST_LAYER30, t30), field(FORECAST_SURFACE, ts)}));
  f.grids.grids.push_back(grid("HGT_3", {field(FORECAST_SURFACE, z)}));
  return f;
}

// The ".met" text of a forecast file.
inline std::string forecast_met_text(const forecast_content& f) {
  return l2coef::inventory_met_text(
      {{"ShortName", f.short_name}, {"CalendarDate", f.calendar_date}, {"TimeofDay", f.time_of_day}});
}

// The grid file and, when met_path is not empty, its ".met" file.
inline bool write_forecast_file(const std::string& path, const std::string& met_path, const forecast_content& f,
                                std::string* error) {
  if (!write_grid_file(path, f.grids, error)) return false;
  if (met_path.empty()) return true;
  FILE* m = std::fopen(met_path.c_str(), "w");
  const std::string text = forecast_met_text(f);
  bool ok = m && std::fputs(text.c_str(), m) >= 0;
  if (m) ok = std::fclose(m) == 0 && ok;
  if (!ok && error) *error = met_path + ": cannot write";
  return ok;
}

}  // namespace l2in
