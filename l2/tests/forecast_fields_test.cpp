// Forecast surface fields: the valid times of the fifteen forecast files, and the fields of
// one file read from GRIB edition 1 files (checked against grib_get_data) and from HDF-EOS
// grid files written here by the grid-file writer of the level-2 test inputs.
#include <gtest/gtest.h>

#include <mfhdf.h>
// mfhdf.h first: the grid interface's header needs its types.
#include <HdfEosDef.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_unit_time.h"
#include "grib_fixture_files.h"
#include "l2_forecast.h"
#include "l2in_grids.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

constexpr float UNTOUCHED = -12345.0f;
// Request bits of the four grids, in grid order.
constexpr uint8_t GRID_BIT[4] = {AVN_SURFACE_PRESSURE, AVN_LAYER_TEMPERATURE, AVN_SURFACE_TEMPERATURE,
                                 AVN_SURFACE_HEIGHT};

// The four caller grids of avn_get_fields.
struct forecast_grids {
  std::vector<float> g[4];   // pressure, layer temperature, surface temperature, height
  int32_t columns = -7, rows = -7;
  forecast_grids() {
    for (auto& v : g) v.assign(FORECAST_GRID_POINTS, UNTOUCHED);
  }
  int32_t read(int32_t file, uint8_t request, int32_t gribflag) {
    return avn_get_fields(file, columns, rows, g[0].data(), g[1].data(), g[2].data(), g[3].data(), request, gribflag);
  }
  bool untouched(int i) const {
    return std::all_of(g[i].begin(), g[i].end(), [](float v) { return v == UNTOUCHED; });
  }
};

TEST(ForecastTimes, ValidTimesOfTheFilesAroundTheDay) {
  test_pcf pcf;
  pcf.install();
  const auto tai = [](int32_t y, int32_t mo, int32_t d, int32_t h) {
    const int32_t zero = 0;
    const double f = 0.0;
    return date_to_tai(y, mo, d, h, zero, zero, f);
  };
  // Any time of 5 March 2003, midnight and the last second included.
  for (const double t : {tai(2003, 3, 5, 0), tai(2003, 3, 5, 13) + 1234.5, tai(2003, 3, 6, 0) - 0.25}) {
    EXPECT_EQ(avn_get_tai(0, t), tai(2003, 3, 4, 21));
    EXPECT_EQ(avn_get_tai(13, t), tai(2003, 3, 6, 0));
    // File n: 3, 6 or 9 hours after the analysis of 18 UTC the day before, 00, 06, 12 or 18 UTC.
    const int32_t analysis[5] = {-6, 0, 6, 12, 18};
    for (int32_t n = 0; n < FORECAST_FILES; ++n) {
      const int32_t hour = analysis[n / 3] + 3 * (n % 3 + 1);
      EXPECT_EQ(avn_get_tai(n, t), tai(2003, 3, 5, 0) + 3600.0 * hour) << "file " << n;
      EXPECT_EQ(forecast_files[n].lid % 10, 3 * (n % 3 + 1)) << "file " << n;
    }
  }
  // The offsets are TAI seconds: across the leap second at the end of 2005, file 14 of 31
  // December is valid at 02:59:59 UTC of 1 January.
  EXPECT_EQ(avn_get_tai(14, tai(2005, 12, 31, 23)), tai(2006, 1, 1, 3) - 1.0);
  EXPECT_EQ(avn_get_tai(-1, tai(2003, 3, 5, 0)), -9999.0);
  EXPECT_EQ(avn_get_tai(15, tai(2003, 3, 5, 0)), -9999.0);
}

class ForecastFiles : public GribFiles {};

TEST_F(ForecastFiles, GribFieldsInRequestOrder) {
  test_pcf pcf;
  pcf.file("SUPPORT INPUT FILES", 2203, "forecast.grb", 1, path(""));
  pcf.file("SUPPORT INPUT FILES", 2206, "no_layer.grb", 1, path(""));
  pcf.file("SUPPORT INPUT FILES", 2209, "forecast_reversed.grb", 1, path(""));
  pcf.install();
  const char* truth[4] = {"pressure.grb", "layer.grb", "surface.grb", "height.grb"};
  struct request_case {
    int32_t file;
    uint8_t request;
    int32_t result;
  };
  const request_case cases[] = {
      {0, 0xF, 0},
      {0, 0x9, 0},   // surface pressure and surface temperature only
      {2, 0x6, 0},
      {1, 0xF, 0x2}, // the layer temperature is not in the file
      {1, 0x2, 0x2},
      {0, 0x0, 0},
  };
  for (const request_case& c : cases) {
    SCOPED_TRACE("file " + std::to_string(c.file) + " request " + std::to_string(c.request));
    forecast_grids g;
    EXPECT_EQ(g.read(c.file, c.request, 1), c.result);
    for (int i = 0; i < 4; ++i) {
      const uint8_t bit = GRID_BIT[i];
      if ((c.request & bit) && !(c.result & bit)) {
        const std::vector<double>& t = oracle(truth[i]);
        ASSERT_EQ(t.size(), 65160u);
        EXPECT_EQ(g.columns, 360);
        EXPECT_EQ(g.rows, 181);
        int bad = 0;
        for (size_t k = 0; k < t.size(); ++k) bad += t[k] > 1e20 ? g.g[i][k] != GRIB_MISSING : std::fabs(g.g[i][k] - t[k]) > 0.01;
        EXPECT_EQ(bad, 0) << truth[i];
      } else {
        EXPECT_TRUE(g.untouched(i)) << "grid " << i;
      }
    }
  }
  EXPECT_EQ(log_lines(pcf, GRIB_NO_DATA).size(), 2u);
  EXPECT_EQ(log_lines(pcf, L2_NOTE_FILE, "Opened Grib forecast file: " + path("forecast.grb")).size(), 3u);
  // A file the process-control file does not name.
  forecast_grids g;
  EXPECT_EQ(g.read(3, 0xF, 1), -1);
  EXPECT_EQ(log_lines(pcf, L2_FILE_OPEN_FAILED, "(no filename for lid 2213").size(), 1u);
  EXPECT_EQ(g.read(15, 0xF, 1), -1);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(g.untouched(i));
}

// ---------------------------------------------------------------------------------------
// Grid files.

struct grid_field {
  std::string name;
  int32_t levels = 0;            // 0: rank 2; otherwise rank 3 with this first dimension
  int32_t number_type = DFNT_FLOAT32;
};
struct grid_def {
  std::string name;
  int32_t columns, rows;
  std::vector<grid_field> fields;
};

// Value of point (row, column) of a field: distinct per grid and field.
float grid_value(int grid, int field, int32_t row, int32_t column) {
  return float(1000 * (grid + 1) + 100 * field) + 0.5f * float(row) + 0.001f * float(column);
}

// Writes the grids through the grid-file writer of the level-2 test inputs, each field
// filled by grid_value (repeated over the levels of a rank-3 field); true when every call
// succeeded.
bool write_grid_file(const std::string& file, const std::vector<grid_def>& grids) {
  l2in::grid_file g;
  for (size_t gi = 0; gi < grids.size(); ++gi) {
    const grid_def& gd = grids[gi];
    l2in::grid_def out;
    out.name = gd.name;
    out.columns = gd.columns, out.rows = gd.rows;
    for (size_t fi = 0; fi < gd.fields.size(); ++fi) {
      l2in::grid_field f;
      f.name = gd.fields[fi].name;
      f.levels = gd.fields[fi].levels;
      f.type = gd.fields[fi].number_type;
      for (int32_t l = 0; l < std::max(f.levels, 1); ++l)
        for (int32_t r = 0; r < gd.rows; ++r)
          for (int32_t c = 0; c < gd.columns; ++c) f.values.push_back(grid_value(int(gi), int(fi), r, c));
      out.fields.push_back(std::move(f));
    }
    g.grids.push_back(std::move(out));
  }
  return l2in::write_grid_file(file, g, nullptr);
}

constexpr char SURF[] = "GROUND OR WATER SURFACE";
constexpr char LAYER30[] = "PRES DIFF FROM GROUND LAYER BETWEEN 30 (hPa) AND 0 (hPa)";

// The forecast grids of a good file, with columns x rows points and the given changes.
std::vector<grid_def> forecast_file_grids(int32_t columns = 360, int32_t rows = 181) {
  return {{"PRES_3", columns, rows, {{SURF}}},
          {"TMP_3", columns, rows, {{LAYER30}, {SURF}}},
          {"HGT_3", columns, rows, {{SURF}}}};
}

TEST(ForecastGridFiles, FieldsReadRefusedAndReported) {
  // Where each field lives in forecast_file_grids: (grid, field).
  const int where[4][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}};
  struct grid_case {
    const char* what;
    std::vector<grid_def> grids;
    uint8_t request;
    int32_t result;
    int32_t columns, rows;
    std::vector<long> codes;   // logged once each
    std::string hidden = {};   // a grid whose description the file loses (its vgroup stays)
  };
  std::vector<grid_case> cases;
  cases.push_back({"every field", forecast_file_grids(), 0xF, 0, 360, 181, {}});
  cases.push_back({"pressure and surface temperature", forecast_file_grids(), 0x9, 0, 360, 181, {}});
  cases.push_back({"a coarser grid", forecast_file_grids(90, 46), 0xF, 0, 90, 46, {}});
  {
    auto g = forecast_file_grids();
    g[1].fields[1].levels = 2;   // the surface temperature of rank 3
    cases.push_back({"surface temperature of rank 3", g, 0xF, 0x8, 360, 181, {L2_NOTE}});
  }
  {
    auto g = forecast_file_grids();
    g.pop_back();   // no HGT_3 grid
    cases.push_back({"no height grid", g, 0xF, 0x4, 360, 181, {AVN_HGT_INFO_FAILED, AVN_HGT_NOT_READ}});
  }
  {
    auto g = forecast_file_grids();
    g[0].fields[0].name = "SURFACE";   // the pressure under another name
    cases.push_back({"no pressure field", g, 0xB, 0x1, 360, 181, {AVN_PRES_INFO_FAILED, AVN_PRES_NOT_READ}});
  }
  {
    auto g = forecast_file_grids();
    g[1].fields[0].levels = 3;
    cases.push_back({"layer temperature of rank 3", g, 0x3, 0x2, 360, 181, {AVN_TLAYER_INFO_FAILED, AVN_TLAYER_NOT_READ}});
  }
  {
    auto g = forecast_file_grids();
    g[2].columns = 361;   // one column more than the forecast grids hold
    cases.push_back({"oversized height grid", g, 0xF, 0x4, 360, 181, {AVN_FIELD_REFUSED}});
  }
  {
    auto g = forecast_file_grids();
    g[0].fields[0].number_type = DFNT_FLOAT64;
    cases.push_back({"pressure in double precision", g, 0x1, 0x1, -7, -7, {AVN_FIELD_REFUSED}});
  }
  cases.push_back(
      {"height grid without its description", forecast_file_grids(), 0xF, 0x4, 360, 181,
       {AVN_HGT_INFO_FAILED, AVN_HGT_NOT_READ}, "HGT_3"});
  for (const grid_case& c : cases) {
    SCOPED_TRACE(c.what);
    test_pcf pcf;
    pcf.support_input(2226, "avn.hdf");
    pcf.install();
    ASSERT_TRUE(write_grid_file(pcf.path("avn.hdf"), c.grids));
    if (!c.hidden.empty()) {
      // The description under another grid's name, the file's length and layout unchanged.
      std::ifstream in(pcf.path("avn.hdf"), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), {});
      in.close();
      const std::string from = "GridName=\"" + c.hidden + "\"";
      const size_t at = bytes.find(from);
      ASSERT_NE(at, std::string::npos);
      bytes[at + from.size() - 2] = '7';
      std::ofstream(pcf.path("avn.hdf"), std::ios::binary) << bytes;
    }
    forecast_grids g;
    EXPECT_EQ(g.read(7, c.request, 0), c.result);
    EXPECT_EQ(g.columns, c.columns);
    EXPECT_EQ(g.rows, c.rows);
    for (int i = 0; i < 4; ++i) {
      const uint8_t bit = GRID_BIT[i];
      if (!(c.request & bit) || (c.result & bit)) {
        EXPECT_TRUE(g.untouched(i)) << "grid " << i;
        continue;
      }
      const int32_t cols = c.grids[where[i][0]].columns, rows = c.grids[where[i][0]].rows;
      int bad = 0;
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t k = 0; k < cols; ++k) bad += g.g[i][r * cols + k] != grid_value(where[i][0], where[i][1], r, k);
      EXPECT_EQ(bad, 0) << "grid " << i;
      if (cols * rows < FORECAST_GRID_POINTS) {
        EXPECT_EQ(g.g[i][cols * rows], UNTOUCHED);
      }
    }
    EXPECT_EQ(log_lines(pcf, L2_NOTE_FILE, "Opened HDF AVN file: " + pcf.path("avn.hdf")).size(), 1u) << pcf.log();
    for (long code : c.codes) EXPECT_EQ(log_lines(pcf, code).size(), 1u) << code << "\n" << pcf.log();
    if (!c.codes.empty() && c.codes[0] == L2_NOTE) {
      EXPECT_EQ(log_lines(pcf, L2_NOTE, "GDfieldinfo failed or wrong rank").size(), 1u);
    }
  }
}

TEST(ForecastGridFiles, FileThatDoesNotOpen) {
  test_pcf pcf;
  pcf.support_input(2226, "avn.hdf");
  pcf.install();
  pcf.write_text("avn.hdf", "not a grid file\n");
  forecast_grids g;
  EXPECT_EQ(g.read(7, 0xF, 0), -1);
  EXPECT_EQ(log_lines(pcf, AVN_GRID_OPEN_FAILED, pcf.path("avn.hdf")).size(), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(g.untouched(i));
}

}  // namespace
