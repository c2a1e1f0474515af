// The forecast files and the MODIS emissivity grid of a series made to agree with its truth
// scenes (l2inputsynth --truth-series): a small series of fields of regard drawn by the
// kit's truth over a coast, written as l2scene writes its truth folder; the forecast files
// read back through the library's reader and interpolated to each field as the level-2
// preparation does give the truth's surface pressure plus the documented forecast error;
// the MODIS grid sampled over each land field's spots gives its emissivity.
#include <gtest/gtest.h>

#include <mfhdf.h>
// mfhdf.h first: the grid interface's header needs its types.
#include <HdfEosDef.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dem_synth.h"
#include "kit_files.h"
#include "kit_series.h"
#include "kit_test_support.h"
#include "kit_truth.h"
#include "l2_forecast.h"
#include "l2coef_files.h"
#include "l2coef_model.h"
#include "l2in_grids.h"
#include "npy.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

using namespace l2kit;
using kit_test::temp_dir;

constexpr double COAST = 1.0;
constexpr int GRANULES = 3, SCANSETS = 4;
// 2003-06-15 03:40 UTC in TAI93 seconds (3818 days and 32 leap seconds after 1993-01-01).
constexpr double T0 = 3818.0 * 86400.0 + 3.0 * 3600.0 + 40.0 * 60.0 + 10.0;

// A series of GRANULES granules of SCANSETS scan sets along a northward track over 20 E,
// written as granulesynth and l2scene leave it (series.txt, granule.txt, truth/*.npy).
struct fake_series {
  std::string work;
  std::vector<series_scene> truth;   // as drawn, for the checks
};

fake_series make_series(const temp_dir& d) {
  fake_series s;
  s.work = d / "work";
  std::filesystem::create_directories(s.work);
  dem_synth_model terrain;
  terrain.kind = dem_synth_kind::coast;
  terrain.lat0 = COAST;
  terrain.slope = 40.0;
  std::ofstream series(s.work + "/series.txt");
  series << "# granules\n";
  float plev[100];
  support_pressures(plev);
  for (int g = 0; g < GRANULES; ++g) {
    const std::string dir = s.work + "/g" + std::to_string(100 + g);
    std::filesystem::create_directories(dir + "/truth");
    series << "granule " << 100 + g << " 0 0 " << dir << " " << dir << "\n";
    std::ofstream(dir + "/granule.txt") << "start_utc 2003-06-15T03:40:10.000000Z\ncoast_lat " << COAST
                                        << "\ncoast_slope 40\n";
    const size_t fields = SCANSETS * 30, lines = SCANSETS * 3;
    std::vector<double> location(fields * 4), time(lines * 90), lat(lines * 90), lon(lines * 90);
    std::vector<float> surface(fields * 4), temperature(fields * 100), emis(fields * SURFACE_HINGES);
    for (int k = 0; k < SCANSETS; ++k)
      for (int j = 0; j < 30; ++j) {
        const int ks = g * SCANSETS + k;
        const size_t f = static_cast<size_t>(k) * 30 + j;
        double land = 0, topog = 0;
        for (int n = 0; n < 3; ++n)
          for (int m = 0; m < 3; ++m) {
            const size_t i = static_cast<size_t>(3 * k + n) * 90 + 3 * j + m;
            lat[i] = -2.0 + 0.48 * ks + 0.16 * (n - 1);
            lon[i] = 20.0 + 0.45 * (j - 14.5) + 0.15 * (m - 1);
            time[i] = T0 + 8.0 * ks + 0.2 * j;
            int16_t h = 0;
            int8_t type = 0;
            dem_synth_value(terrain, lat[i], lon[i], &h, &type);
            land += type != terrain.water_type ? 1.0 / 9 : 0.0;
            topog += h / 9.0;
          }
        const size_t centre = static_cast<size_t>(3 * k + 1) * 90 + 3 * j + 1;
        fov_geometry geo;
        geo.time = time[centre], geo.lat = lat[centre], geo.lon = lon[centre];
        geo.satzen = static_cast<float>(std::fabs(j - 14.5) * 3.0);
        geo.land_frac = static_cast<float>(land > 0.999 ? 1.0 : land);
        geo.topog = static_cast<float>(topog);
        truth_options o;
        o.synoptic_pressure = true;
        auto rec = std::make_unique<level2_data>();
        draw_truth(7000 + static_cast<uint64_t>(ks) * 30 + j, geo, o, *rec);
        location[4 * f] = geo.lat, location[4 * f + 1] = geo.lon;
        location[4 * f + 2] = geo.land_frac, location[4 * f + 3] = geo.topog;
        surface[4 * f] = rec->PSurfStd, surface[4 * f + 1] = rec->TSurfStd, surface[4 * f + 2] = rec->TSurfAir;
        surface[4 * f + 3] = rec->CO2ppmv;
        for (int l = 0; l < 100; ++l) temperature[100 * f + l] = rec->TAirSup[l];
        for (int h = 0; h < SURFACE_HINGES; ++h) emis[SURFACE_HINGES * f + h] = rec->emisIRStd[h];
        series_scene sc;
        sc.lat = geo.lat, sc.lon = geo.lon, sc.time = geo.time, sc.land = geo.land_frac, sc.topog = geo.topog;
        sc.psurf = rec->PSurfStd, sc.ts = rec->TSurfStd;
        for (int b = 0; b < l2in::MODIS_BANDS; ++b) {
          // The band emissivity between the hinge points, as the retrieval's hinges carry it.
          int h = 1;
          while (h < SURFACE_HINGES - 1 && SURFACE_HINGE_NU[h] < l2in::MODIS_BAND_WN[b]) ++h;
          const double x0 = SURFACE_HINGE_NU[h - 1], x1 = SURFACE_HINGE_NU[h];
          const double a = std::clamp((l2in::MODIS_BAND_WN[b] - x0) / (x1 - x0), 0.0, 1.0);
          sc.emis[b] = (1 - a) * rec->emisIRStd[h - 1] + a * rec->emisIRStd[h];
        }
        for (int q = 0; q < 9; ++q) {
          const size_t i = static_cast<size_t>(3 * k + q / 3) * 90 + 3 * j + q % 3;
          sc.spot_lat[q] = lat[i], sc.spot_lon[q] = lon[i];
        }
        s.truth.push_back(sc);
      }
    const std::string t = dir + "/truth/";
    EXPECT_TRUE(npy::write(t + "for_location.npy", {fields, 4}, location));
    EXPECT_TRUE(npy::write(t + "for_surface.npy", {fields, 4}, surface));
    EXPECT_TRUE(npy::write(t + "for_temperature.npy", {fields, 100}, temperature));
    EXPECT_TRUE(npy::write(t + "for_emissivity.npy", {fields, size_t(SURFACE_HINGES)}, emis));
    EXPECT_TRUE(npy::write(t + "ir_fp_time.npy", {lines, 90}, time));
    EXPECT_TRUE(npy::write(t + "ir_fp_lat.npy", {lines, 90}, lat));
    EXPECT_TRUE(npy::write(t + "ir_fp_lon.npy", {lines, 90}, lon));
  }
  return s;
}

// The process-control lines the tool printed: (lid, name, met).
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

// Bilinear value of a 360 x 181 grid at a point, written out as the level-2 preparation
// interpolates (row 0 at 90 N, column 0 at 0 E).
double bilinear(const std::vector<float>& g, double lat, double lon) {
  if (lon < 0) lon += 360.0;
  const double x = lon / 360.0 * 360;
  const int c = static_cast<int>(x), c1 = (c + 1) % 360;
  const double fx = x - c;
  const float y = static_cast<float>((90.0 - lat) / 180.0 * 180);
  const int r = static_cast<int>(y);
  const double fy = y - r;
  const auto at = [&](int rr, int cc) { return static_cast<double>(g[static_cast<size_t>(rr) * 360 + cc]); };
  return (1 - fx) * (1 - fy) * at(r, c) + fx * (1 - fy) * at(r, c1) + (1 - fx) * fy * at(r + 1, c) +
         fx * fy * at(r + 1, c1);
}

TEST(SeriesGrids, ForecastAndEmissivityCarryTheTruthScenes) {
  temp_dir d;
  std::string error;
  // The sea surface's emissivity table, which the truth of a field with water needs.
  ASSERT_TRUE(l2coef::write_sea_emis(d / SEA_EMIS_FILE, l2coef::make_sea_emis(), &error)) << error;
  ASSERT_TRUE(install_pcf(d / "t.pcf", d.path(), "", d.path(), MSG_DIR));
  const fake_series s = make_series(d);
  std::filesystem::create_directories(d / "in");
  int status = -1;
  const std::string out = run_command(kit_test::TOOLS + "l2inputsynth --dir " + d / "in" + " --truth-series " + s.work +
                                          " --seed 3 --files 2203-2249,2401-2412",
                                      &status);
  ASSERT_EQ(status, 0) << out;
  const std::vector<pcf_line> lines = pcf_lines(out);
  ASSERT_EQ(lines.size(), 27u) << out;

  // The truth read back as the tool reads it.
  series_truth back;
  ASSERT_TRUE(read_series_truth(s.work, back, &error)) << error;
  ASSERT_EQ(back.scenes.size(), s.truth.size());
  EXPECT_EQ(back.year * 10000 + back.month * 100 + back.day, 20030615);
  EXPECT_DOUBLE_EQ(back.coast_lat, COAST);

  // Forecast files through the library's reader: every field gets its truth's surface
  // pressure plus the interpolated forecast error, which stays within its documented size.
  test_pcf pcf;
  for (const pcf_line& l : lines)
    if (l.lid < 2400) pcf.file("SUPPORT INPUT FILES", l.lid, l.name, 1, d / "in", "", l.met);
  pcf.install();
  std::map<int, std::array<std::vector<float>, 4>> files;
  const auto file = [&](int i) -> const std::array<std::vector<float>, 4>& {
    auto it = files.find(i);
    if (it != files.end()) return it->second;
    std::array<std::vector<float>, 4> g;
    for (auto& v : g) v.assign(FORECAST_GRID_POINTS, -1.0f);
    int32_t columns = 0, rows = 0;
    EXPECT_EQ(avn_get_fields(i, columns, rows, g[0].data(), g[1].data(), g[2].data(), g[3].data(), 0xF, 0), 0);
    EXPECT_EQ(columns * rows, 360 * 181);
    return files[i] = std::move(g);
  };
  double worst_p = 0, ts_bias = 0, ts_rms = 0, ts_spread = 0, ts_mean = 0;
  for (const series_scene& t : s.truth) ts_mean += t.ts / s.truth.size();
  for (size_t f = 0; f < s.truth.size(); ++f) {
    const series_scene& t = s.truth[f];
    int i = 0;
    while (i < 13 && !(avn_get_tai(i, t.time) <= t.time && t.time <= avn_get_tai(i + 1, t.time))) ++i;
    ASSERT_LT(i, 13);
    const double w = static_cast<float>((t.time - avn_get_tai(i, t.time)) / (avn_get_tai(i + 1, t.time) - avn_get_tai(i, t.time)));
    const auto& a = file(i);
    const auto& b = file(i + 1);
    const auto both = [&](int q) { return (1 - w) * bilinear(a[q], t.lat, t.lon) + w * bilinear(b[q], t.lat, t.lon); };
    const double p = both(0), t30 = both(1), ts = both(2), z = bilinear(a[3], t.lat, t.lon);
    const double psurf = 0.01 * p * std::pow(1.0 - (t.topog - z) * 9.80665 / (1005.0 * t30), 3.5);
    const double err = 0.01 * ((1 - w) * l2in::forecast_error(3, i, 0, t.lat, t.lon) +
                               w * l2in::forecast_error(3, i + 1, 0, t.lat, t.lon));
    EXPECT_NEAR(psurf, t.psurf + err, 0.05) << "field " << f << " at " << t.lat << " " << t.lon;
    const double hour = 3 * std::max(i % 3 + 1, (i + 1) % 3 + 1);   // the longer forecast of the two
    EXPECT_LE(std::fabs(psurf - t.psurf), 1.5 * hour / 6 + 0.05);
    worst_p = std::max(worst_p, std::fabs(psurf - t.psurf - err));
    const double ts_err = (1 - w) * l2in::forecast_error(3, i, 1, t.lat, t.lon) + w * l2in::forecast_error(3, i + 1, 1, t.lat, t.lon);
    ts_bias += (ts - ts_err - t.ts) / s.truth.size();
    ts_rms += (ts - ts_err - t.ts) * (ts - ts_err - t.ts) / s.truth.size();
    ts_spread += (t.ts - ts_mean) * (t.ts - ts_mean) / s.truth.size();
  }
  std::printf("surface pressure: largest difference from truth + forecast error %.4f hPa\n", worst_p);
  std::printf("skin temperature: bias %.3f K, RMS %.3f K (truth's spread %.3f K)\n", ts_bias, std::sqrt(ts_rms),
              std::sqrt(ts_spread));
  // The skin temperatures vary by their own draws from field to field: the grid carries
  // their local mean: unbiased, and closer to each field than the truth's own spread.
  EXPECT_LT(std::fabs(ts_bias), 0.2);
  EXPECT_LT(std::sqrt(ts_rms), 0.9 * std::sqrt(ts_spread));

  // The MODIS grid over each field's spots, sampled as the level-2 preparation samples it:
  // the land fields get their truth, water stays 0.
  std::string modis;
  for (const pcf_line& l : lines)
    if (l.lid == 2401) modis = d / ("in/" + l.name);
  const int32_t fid = GDopen(const_cast<char*>(modis.c_str()), DFACC_READ);
  ASSERT_NE(fid, -1);
  const int32_t gid = GDattach(fid, const_cast<char*>(l2in::MODIS_GRID));
  ASSERT_NE(gid, -1);
  std::vector<uint8_t> cells(static_cast<size_t>(l2in::MODIS_ROWS) * l2in::MODIS_COLUMNS);
  int land_fields = 0;
  double worst_e = 0;
  for (int b = 0; b < l2in::MODIS_BANDS; ++b) {
    ASSERT_EQ(GDreadfield(gid, const_cast<char*>(l2in::MODIS_FIELDS[b]), nullptr, nullptr, nullptr, cells.data()), 0);
    for (const series_scene& t : s.truth) {
      double sum = 0;
      int n = 0, water = 0;
      for (const modis_box& x : modis_spot_boxes(t.spot_lat, t.spot_lon))
        for (int r = x.row0; r <= x.row1; ++r)
          for (int c = x.col0; c <= x.col1; c += x.stride) {
            const uint8_t v = cells[static_cast<size_t>(r) * l2in::MODIS_COLUMNS + c];
            if (v == 0) ++water;
            else sum += v * 0.002 + 0.49, ++n;
          }
      if (t.land < 1.0) {
        if (t.land == 0.0) {
          EXPECT_GT(water, 0) << "a field over water at " << t.lat;
        }
        continue;
      }
      land_fields += b == 0;
      ASSERT_GE(n, 5);
      EXPECT_NEAR(sum / n, t.emis[b], 0.002) << "band " << b << " at " << t.lat << " " << t.lon;
      worst_e = std::max(worst_e, std::fabs(sum / n - t.emis[b]));
    }
  }
  GDdetach(gid);
  GDclose(fid);
  std::printf("MODIS emissivity: %d land fields, largest difference %.4f\n", land_fields, worst_e);
  EXPECT_GT(land_fields, 60);
}

// The reader's boxes of a field of regard on a regular lattice of spots 0.15 degrees apart
// centred at (10.01, 20.01): the outer corners lie 0.225 degrees out, so the spot boxes tile
// the field in steps of 0.15 degrees; row = int((90 - lat) 20 + 0.5), column =
// int((lon + 180) 20 + 0.5).
TEST(SeriesGrids, ModisBoxesOfTheSpots) {
  std::array<double, 9> lat{}, lon{};
  for (int q = 0; q < 9; ++q) lat[q] = 10.01 + 0.15 * (1 - q / 3), lon[q] = 20.01 + 0.15 * (q % 3 - 1);
  const auto boxes = modis_spot_boxes(lat, lon);
  // Spot 0 (first line, first footprint) spans latitude 10.085 .. 10.235 and longitude
  // 19.785 .. 19.935; the centre spot 9.935 .. 10.085 and 19.935 .. 20.085.
  EXPECT_EQ(boxes[0].row0, int((90 - 10.235) * 20 + 0.5));
  EXPECT_EQ(boxes[0].row1, int((90 - 10.085) * 20 + 0.5));
  EXPECT_EQ(boxes[0].col0, int((19.785 + 180) * 20 + 0.5));
  EXPECT_EQ(boxes[0].col1, int((19.935 + 180) * 20 + 0.5));
  EXPECT_EQ(boxes[4].row0, int((90 - 10.085) * 20 + 0.5));
  EXPECT_EQ(boxes[4].col1, int((20.085 + 180) * 20 + 0.5));
  EXPECT_EQ(boxes[4].stride, 1);
  // Across the date line (spots at 179.86, 180.01 and 180.16 east, the last two given as
  // -179.99 and -179.84): the middle column's boxes span 179.935 .. 180.085, more of it
  // east of the line, read as -180 .. -179.915; the last column's -179.915 .. -179.765.
  for (int q = 0; q < 9; ++q) lon[q] = q % 3 == 0 ? 179.86 : (q % 3 == 1 ? -179.99 : -179.84);
  const auto wrapped = modis_spot_boxes(lat, lon);
  EXPECT_EQ(wrapped[0].col0, int((179.785 + 180) * 20 + 0.5));
  EXPECT_EQ(wrapped[1].col0, 0);
  EXPECT_EQ(wrapped[1].col1, 2);
  EXPECT_EQ(wrapped[2].col0, 2);
  EXPECT_EQ(wrapped[2].col1, 5);
  // Near the pole a box spanning every column is read with a stride that leaves 100.
  std::array<double, 9> plat{}, plon{};
  for (int q = 0; q < 9; ++q) plat[q] = 89.9 - 0.05 * (q / 3), plon[q] = -170.0 + 170.0 * (q % 3);
  int strided = 0;
  for (const modis_box& b : modis_spot_boxes(plat, plon)) {
    EXPECT_LE((b.col1 - b.col0) / b.stride + 1, 100);
    strided += b.stride > 1;
  }
  EXPECT_GT(strided, 0);
}

}  // namespace
