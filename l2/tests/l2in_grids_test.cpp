// The grid files of l2inputsynth (tools/l2in/l2in_grids.h): the MODIS emissivity grid read
// back by pyhdf and numpy (its structural metadata, compression and every cell against the
// documented emissivity and the coast) and through the grid interface as a reader samples
// it; the forecast files read by the forecast reader of the library and their ".met"
// metadata through the toolkit, against the kit's surface and the documented error bound.
#include <gtest/gtest.h>

#include <mfhdf.h>
// mfhdf.h first: the grid interface's header needs its types.
#include <HdfEosDef.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kit_forecast.h"
#include "l2_forecast.h"
#include "l2in_grib.h"
#include "l2in_grids.h"
#include "pgs_met.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

const std::string TOOL = std::string(BINARY_DIR) + "/tools/l2inputsynth";
constexpr double COAST = 12.3;

// The process-control lines the tool printed, as (lid, name, met).
struct pcf_line {
  int lid;
  std::string name, met;
};
std::vector<pcf_line> pcf_lines(const std::string& out) {
  std::vector<pcf_line> v;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] == '#') continue;
    std::vector<std::string> f;
    std::istringstream ls(l);
    for (std::string x; std::getline(ls, x, '|');) f.push_back(x);
    if (f.size() >= 6) v.push_back({std::stoi(f[0]), f[1], f[5]});
  }
  return v;
}

// The MODIS grid is large: one file, written once, serves every check.
class ModisGrid {
 public:
  ModisGrid() {
    char tmpl[] = "/tmp/l2ingrid.XXXXXX";
    dir_ = mkdtemp(tmpl);
    out_ = run_command(TOOL + " --dir " + dir_ + " --files 2401-2412 --coast-lat " + std::to_string(COAST), &status_);
  }
  ~ModisGrid() { std::filesystem::remove_all(dir_); }
  ModisGrid(const ModisGrid&) = delete;
  ModisGrid& operator=(const ModisGrid&) = delete;
  void one_file_for_the_twelve_months() const;
  void metadata_and_every_cell_agree_with_the_oracle() const;
  void boxes_read_through_the_grid_interface() const;

 private:
  std::string dir_, out_;
  int status_ = -1;
};

TEST(ModisGridFile, WrittenOnceAndReadBackByPyhdfAndTheGridInterface) {
  const ModisGrid grid;
  {
    SCOPED_TRACE("one file for the twelve months");
    grid.one_file_for_the_twelve_months();
  }
  {
    SCOPED_TRACE("metadata and every cell");
    grid.metadata_and_every_cell_agree_with_the_oracle();
  }
  {
    SCOPED_TRACE("boxes through the grid interface");
    grid.boxes_read_through_the_grid_interface();
  }
}

void ModisGrid::one_file_for_the_twelve_months() const {
  ASSERT_EQ(status_, 0) << out_;
  const std::vector<pcf_line> lines = pcf_lines(out_);
  ASSERT_EQ(lines.size(), 12u) << out_;
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(lines[m - 1].lid, 2400 + m);
    EXPECT_EQ(lines[m - 1].name, "modis_emis.hdf");
  }
}

void ModisGrid::metadata_and_every_cell_agree_with_the_oracle() const {
  ASSERT_EQ(status_, 0) << out_;
  // The oracle computes the cells from the documented model on its own.
  const std::string program = R"PY(
import re, numpy as np
from pyhdf.SD import SD, SDC
f = SD(')PY" + dir_ + R"PY(/modis_emis.hdf')
meta = ''.join(v for k, v in sorted(f.attributes().items()) if k.startswith('StructMetadata'))
g = re.search(r'GROUP=GRID_1(.*?)END_GROUP=GRID_1', meta, re.S).group(1)
def item(name):
    return re.search(r'\b' + name + r'=([^\n]*)', g).group(1).strip()
print('grid', item('GridName'), item('XDim'), item('YDim'))
print('upleft', item('UpperLeftPointMtrs'), 'lowright', item('LowerRightMtrs'), 'proj', item('Projection'))
fields = re.findall(r'DataFieldName="([^"]*)"\s*DataType=(\w+)\s*DimList=\(([^)]*)\)(?:\s*CompressionType=(\w+))?', g)
print('fields', ' '.join('%s:%s:%s:%s' % (n, t, d.replace('"', ''), c) for n, t, d, c in fields))
rows, cols = 3600, 7200
lat = 90.0 - (np.arange(rows) + 0.5) * 0.05
lon = -180.0 + (np.arange(cols) + 0.5) * 0.05
land = (lat >= )PY" + std::to_string(COAST) + R"PY()[:, None] & np.ones((1, cols), bool)
for name, nu in (('Emis_32', 833.33), ('Emis_31', 909.09), ('Emis_29', 1169.6),
                 ('Emis_23', 2469.1), ('Emis_22', 2531.6), ('Emis_20', 2666.7)):
    s = f.select(name)
    v = s.get()
    comp = s.getcompress()[0]
    e = 0.9675 + 0.0125 * np.sin(np.radians(2 * lat))[:, None] * np.cos(np.radians(lon))[None, :] \
        - 0.04 * np.exp(-((nu - 1175.0) / 55.0) ** 2)
    got = v.astype(float) * 0.002 + 0.49
    err = np.abs(got - e)[land]
    print('field', name, v.dtype, v.shape[0], v.shape[1], comp == SDC.COMP_DEFLATE,
          int(np.count_nonzero(v[~land])), int(np.count_nonzero(v[land] == 0)), int(land.sum()),
          '%.6f' % err.max(), '%.4f' % e[land].min(), '%.4f' % e[land].max())
)PY";
  bool ok = false;
  const std::string out = run_python(program, &ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_NE(out.find("grid \"MODIS_MONTHLY_0.05DEG_CMG_LST\" 7200 3600"), std::string::npos) << out;
  EXPECT_NE(out.find("upleft (-180000000.000000,90000000.000000) lowright (180000000.000000,-90000000.000000) "
                     "proj GCTP_GEO"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("fields Emis_32:DFNT_UINT8:YDim,XDim:HDFE_COMP_DEFLATE Emis_31:DFNT_UINT8:YDim,XDim:"
                     "HDFE_COMP_DEFLATE Emis_29:"),
            std::string::npos)
      << out;
  int fields = 0;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("field ", 0) != 0) continue;
    ++fields;
    std::istringstream ls(l);
    std::string tag, name, dtype;
    long rows = 0, cols = 0, wet = 0, dry_zero = 0, land = 0;
    double worst = 0, lo = 0, hi = 0;
    std::string deflated;
    ls >> tag >> name >> dtype >> rows >> cols >> deflated >> wet >> dry_zero >> land >> worst >> lo >> hi;
    SCOPED_TRACE(l);
    EXPECT_EQ(dtype, "uint8");
    EXPECT_EQ(rows, 3600);
    EXPECT_EQ(cols, 7200);
    EXPECT_EQ(deflated, "True");
    EXPECT_EQ(wet, 0);        // no value over water
    EXPECT_EQ(dry_zero, 0);   // a value on every land cell
    EXPECT_EQ(land, long(std::lround((90.0 - COAST) / 0.05)) * 7200);
    EXPECT_LE(worst, 0.001 + 1e-9);   // half a step of the 0.002 coding
    EXPECT_GT(lo, 0.49);
    EXPECT_LE(hi, 0.49 + 255 * 0.002);
  }
  EXPECT_EQ(fields, 6);
}

void ModisGrid::boxes_read_through_the_grid_interface() const {
  ASSERT_EQ(status_, 0) << out_;
  const std::string file = dir_ + "/modis_emis.hdf";
  const int32_t fid = GDopen(const_cast<char*>(file.c_str()), DFACC_READ);
  ASSERT_NE(fid, -1);
  const int32_t gid = GDattach(fid, const_cast<char*>(l2in::MODIS_GRID));
  ASSERT_NE(gid, -1);
  int32_t xdim = 0, ydim = 0;
  float64 upleft[2], lowright[2];
  ASSERT_EQ(GDgridinfo(gid, &xdim, &ydim, upleft, lowright), 0);
  EXPECT_EQ(xdim, 7200);
  EXPECT_EQ(ydim, 3600);
  // Boxes of 4 x 50 cells with every third column, as a reader samples a spot: one on land
  // north of the coast, one over the water south of it, one across it.
  struct box_case {
    double lat, lon;
    const char* what;
  };
  for (const box_case& c : {box_case{45.0, 10.0, "land"}, box_case{-20.0, -60.0, "water"},
                            box_case{COAST + 0.06, 170.0, "coast"}}) {
    SCOPED_TRACE(c.what);
    int32_t start[2] = {int32_t((90.0 - c.lat) * 20.0), int32_t((c.lon + 180.0) * 20.0)};
    int32_t stride[2] = {1, 3}, edge[2] = {4, 50};
    for (int b = 0; b < l2in::MODIS_BANDS; ++b) {
      std::vector<uint8_t> v(200, 77);
      ASSERT_EQ(GDreadfield(gid, const_cast<char*>(l2in::MODIS_FIELDS[b]), start, stride, edge, v.data()), 0);
      int bad = 0;
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 50; ++k) {
          const double lat = 90.0 - (start[0] + r + 0.5) * 0.05, lon = -180.0 + (start[1] + 3 * k + 0.5) * 0.05;
          const uint8_t got = v[r * 50 + k];
          if (lat < COAST)
            bad += got != 0;
          else
            bad += std::fabs(got * 0.002 + 0.49 - l2in::modis_land_emissivity(b, lat, lon)) > 0.0010001;
        }
      EXPECT_EQ(bad, 0) << l2in::MODIS_FIELDS[b];
    }
  }
  GDdetach(gid);
  GDclose(fid);
}

// ---------------------------------------------------------------------------------------
// Forecast files.

TEST(ForecastInputs, MetadataAndFieldsThroughTheReaders) {
  test_pcf pcf;
  int status = -1;
  const std::string out = run_command(
      TOOL + " --dir " + pcf.dir() + " --files 2203-2249 --seed 5 --date 2003-01-01 --coast-lat 10", &status);
  ASSERT_EQ(status, 0) << out;
  const std::vector<pcf_line> lines = pcf_lines(out);
  ASSERT_EQ(lines.size(), 15u) << out;
  for (const pcf_line& l : lines) pcf.file("SUPPORT INPUT FILES", l.lid, l.name, 1, "", "", l.met);
  pcf.install();
  dem_synth_model terrain;
  terrain.kind = dem_synth_kind::coast;
  terrain.lat0 = 10.0;
  terrain.slope = 40.0;
  std::vector<float> g[4];
  for (auto& v : g) v.assign(FORECAST_GRID_POINTS, -1.0f);
  double rms_by_hour[3] = {0, 0, 0};
  for (int32_t i = 0; i < FORECAST_FILES; ++i) {
    SCOPED_TRACE(i);
    const int32_t lid = forecast_files[i].lid;
    EXPECT_EQ(lines[i].lid, lid);
    // The inventory metadata: the analysis is the valid time less the forecast hour.
    const int hour = 3 * (i % 3 + 1);
    const int analysis = int(forecast_files[i].offset) / 3600 - hour;
    char text[3][64] = {};
    const char* names[3] = {"ShortName", "CalendarDate", "TimeofDay"};
    for (int k = 0; k < 3; ++k) {
      PGSt_MET_Out o = pgs_met_out_text(text[k], sizeof text[k]);
      ASSERT_EQ(PGS_MET_GetPCAttr(lid, 1, "coremetadata.0", names[k], &o), PGS_S_SUCCESS) << names[k];
    }
    EXPECT_EQ(std::string(text[0]), "AVI" + std::to_string(hour) + "_ANH");
    EXPECT_EQ(std::string(text[1]), analysis < 0 ? "2002-12-31" : "2003-01-01");
    int h = -1;
    ASSERT_EQ(std::sscanf(text[2], "%d", &h), 1);
    EXPECT_EQ(h, (analysis + 24) % 24);
    // The fields, through the library's reader.
    int32_t columns = 0, rows = 0;
    ASSERT_EQ(avn_get_fields(i, columns, rows, g[0].data(), g[1].data(), g[2].data(), g[3].data(), 0xF, 0), 0);
    ASSERT_EQ(columns, 360);
    ASSERT_EQ(rows, 181);
    const double bound[3] = {150.0 * hour / 6, 1.5 * hour / 6, 1.2 * hour / 6};
    int outside[3] = {0, 0, 0}, height_bad = 0;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        const double lat = 90.0 - r, lon = c;
        const l2in::forecast_surface s = l2kit::forecast_surface_at(terrain, lat, lon);
        const size_t k = size_t(r) * columns + c;
        const double err[3] = {g[0][k] - s.pressure, g[2][k] - s.ts, g[1][k] - s.t30};
        for (int q = 0; q < 3; ++q) outside[q] += std::fabs(err[q]) > bound[q] + 0.02;
        rms_by_hour[i % 3] += err[0] * err[0];
        // The height field carries no error: the coast rising 40 m per degree north of 10 N.
        height_bad += g[3][k] != float(lat >= 10.0 ? std::lround(40.0 * (lat - 10.0)) : 0);
      }
    EXPECT_EQ(outside[0] + outside[1] + outside[2], 0) << outside[0] << " " << outside[1] << " " << outside[2];
    EXPECT_EQ(height_bad, 0);
  }
  // The error grows with the forecast hour, and is there.
  EXPECT_GT(rms_by_hour[0], 0.0);
  EXPECT_LT(rms_by_hour[0], rms_by_hour[1]);
  EXPECT_LT(rms_by_hour[1], rms_by_hour[2]);
}

TEST(ForecastInputs, StructuralMetadataReadByPyhdf) {
  test_pcf pcf;
  ASSERT_EQ(run_command(TOOL + " --dir " + pcf.dir() + " --files 2203-2249 >/dev/null; echo $?"), "0\n");
  const std::string program = R"PY(
import re
from pyhdf.SD import SD
f = SD(')PY" + pcf.dir() + R"PY(/forecast_2226.hdf')
meta = ''.join(v for k, v in sorted(f.attributes().items()) if k.startswith('StructMetadata'))
for g in re.findall(r'GROUP=GRID_\d+(.*?)END_GROUP=GRID_\d+', meta, re.S):
    name = re.search(r'GridName="([^"]*)"', g).group(1)
    x = re.search(r'XDim=(\d+)', g).group(1); y = re.search(r'YDim=(\d+)', g).group(1)
    fields = re.findall(r'DataFieldName="([^"]*)"\s*DataType=(\w+)', g)
    print(name, x, y, '|'.join('%s:%s' % ft for ft in fields))
)PY";
  bool ok = false;
  const std::string out = run_python(program, &ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ(out,
            "PRES_3 360 181 GROUND OR WATER SURFACE:DFNT_FLOAT32\n"
            "TMP_3 360 181 PRES DIFF FROM GROUND LAYER BETWEEN 30 (hPa) AND 0 (hPa):DFNT_FLOAT32|"
            "GROUND OR WATER SURFACE:DFNT_FLOAT32\n"
            "HGT_3 360 181 GROUND OR WATER SURFACE:DFNT_FLOAT32\n");
}

}  // namespace

namespace {

// The GRIB form: every message decoded by the ecCodes tools gives the keys of its field and
// the values of the grid form within the packing's resolution, and the library's GRIB
// reader gives the same values.
TEST(ForecastInputs, GribFormAgreesWithTheGridFormThroughEcCodes) {
  test_pcf pcf;
  const std::string args = " --files 2203-2249 --seed 3 --date 2004-03-01 --coast-lat -5";
  ASSERT_EQ(run_command(TOOL + " --dir " + pcf.dir() + args + " --forecast-form grib >/dev/null; echo $?"), "0\n");
  const std::string grid_dir = pcf.path("grids");
  std::filesystem::create_directory(grid_dir);
  ASSERT_EQ(run_command(TOOL + " --dir " + grid_dir + args + " >/dev/null; echo $?"), "0\n");
  // Keys of the four messages of file 1 (2206: 6 hours after the analysis of 18 UTC on 29 February).
  EXPECT_EQ(run_command("grib_get -p editionNumber,indicatorOfParameter,indicatorOfTypeOfLevel:i,topLevel,"
                        "bottomLevel,dataDate,dataTime,P1,Ni,Nj " + pcf.path("forecast_2206.grb")),
            "1 1 1 0 0 20040229 1800 6 360 181\n"
            "1 11 116 30 0 20040229 1800 6 360 181\n"
            "1 11 1 0 0 20040229 1800 6 360 181\n"
            "1 7 1 0 0 20040229 1800 6 360 181\n");
  for (const auto& lid : {2206, 2249}) pcf.support_input(lid, "forecast_" + std::to_string(lid) + ".grb");
  pcf.install();
  for (const int32_t i : {1, 14}) {
    SCOPED_TRACE(i);
    const std::string lid = std::to_string(forecast_files[i].lid);
    int status = -1;
    const std::string text = run_command("grib_get_data " + pcf.path("forecast_" + lid + ".grb"), &status);
    ASSERT_EQ(status, 0);
    // Values of the grid form through the grid interface, in the order of the messages.
    std::vector<float> g[4];
    for (auto& v : g) v.assign(FORECAST_GRID_POINTS, 0.0f);
    const std::string grid_file = grid_dir + "/forecast_" + lid + ".hdf";
    const int32_t fid = GDopen(const_cast<char*>(grid_file.c_str()), DFACC_READ);
    ASSERT_NE(fid, -1);
    const char* where[4][2] = {{"PRES_3", l2in::FORECAST_SURFACE},
                               {"TMP_3", l2in::FORECAST_LAYER30},
                               {"TMP_3", l2in::FORECAST_SURFACE},
                               {"HGT_3", l2in::FORECAST_SURFACE}};
    for (int q = 0; q < 4; ++q) {
      const int32_t gid = GDattach(fid, const_cast<char*>(where[q][0]));
      ASSERT_EQ(GDreadfield(gid, const_cast<char*>(where[q][1]), nullptr, nullptr, nullptr, g[q].data()), 0);
      GDdetach(gid);
    }
    GDclose(fid);
    // grib_get_data: a header line per message, then "lat lon value" per point.
    std::istringstream in(text);
    int q = -1, bad = 0;
    size_t k = 0, points[4] = {0, 0, 0, 0};
    const double resolution[4] = {1.0, 0.01, 0.01, 1.0};
    for (std::string l; std::getline(in, l);) {
      double lat, lon, v;
      if (std::sscanf(l.c_str(), "%lf %lf %lf", &lat, &lon, &v) != 3) {
        ++q, k = 0;
        continue;
      }
      ASSERT_GE(q, 0);
      ASSERT_LT(k, size_t(FORECAST_GRID_POINTS));
      bad += std::fabs(lat - (90.0 - double(k / 360))) > 1e-6 || std::fabs(lon - double(k % 360)) > 1e-6 ||
             std::fabs(v - g[q][k]) > resolution[q];
      ++k, ++points[q];
    }
    EXPECT_EQ(q, 3);
    EXPECT_EQ(bad, 0);
    for (size_t p : points) EXPECT_EQ(p, size_t(FORECAST_GRID_POINTS));
    // The library's GRIB reader.
    std::vector<float> r[4];
    for (auto& v : r) v.assign(FORECAST_GRID_POINTS, 0.0f);
    int32_t columns = 0, rows = 0;
    ASSERT_EQ(avn_get_fields(i, columns, rows, r[0].data(), r[1].data(), r[2].data(), r[3].data(), 0xF, 1), 0);
    int far = 0;
    for (int f = 0; f < 4; ++f)
      for (size_t p = 0; p < size_t(FORECAST_GRID_POINTS); ++p) far += std::fabs(r[f][p] - g[f][p]) > resolution[f];
    EXPECT_EQ(far, 0);
  }
}

}  // namespace

namespace {

// The GRIB writer on fields the forecasts do not make: negative values (the reference value
// rounded away from zero), a constant field, a decimal scale and a small grid; each decoded
// by grib_get_data within the packing's resolution.
TEST(ForecastInputs, GribWriterEdgeFieldsDecodedByEcCodes) {
  struct grib_case {
    const char* what;
    int32_t ni, nj, decimal_scale;
    std::function<float(int32_t, int32_t)> value;
    double resolution;
  };
  const grib_case cases[] = {
      {"negative", 36, 19, 1, [](int32_t r, int32_t c) { return -40.0f + 0.7f * float(r) - 0.3f * float(c); }, 0.1},
      {"constant", 10, 5, 0, [](int32_t, int32_t) { return 101325.0f; }, 1e-3},
      {"wide_range", 24, 13, 2, [](int32_t r, int32_t c) { return float(r * c) * 37.5f - 3000.0f; }, 0.5},
  };
  test_pcf pcf;
  for (const grib_case& c : cases) {
    SCOPED_TRACE(c.what);
    l2in::grib_message m;
    m.parameter = 11, m.level_type = 1, m.ni = c.ni, m.nj = c.nj, m.decimal_scale = c.decimal_scale;
    for (int32_t r = 0; r < c.nj; ++r)
      for (int32_t k = 0; k < c.ni; ++k) m.values.push_back(c.value(r, k));
    const std::string file = pcf.path(std::string(c.what) + ".grb");
    ASSERT_TRUE(l2in::write_grib_file(file, {m}, nullptr));
    int status = -1;
    const std::vector<std::vector<double>> rows = parse_rows(run_command("grib_get_data " + file, &status));
    ASSERT_EQ(status, 0);
    ASSERT_EQ(rows.size(), m.values.size());
    int bad = 0;
    for (size_t k = 0; k < rows.size(); ++k) bad += rows[k].size() != 3 || std::fabs(rows[k][2] - m.values[k]) > c.resolution;
    EXPECT_EQ(bad, 0);
    EXPECT_DOUBLE_EQ(rows.back()[0], -90.0);
  }
  // Values that do not fill the grid make no message.
  l2in::grib_message short_one;
  short_one.values.assign(10, 1.0f);
  EXPECT_TRUE(l2in::grib_message_bytes(short_one).empty());
  EXPECT_FALSE(l2in::write_grib_file(pcf.path("short.grb"), {short_one}, nullptr));
}

}  // namespace
