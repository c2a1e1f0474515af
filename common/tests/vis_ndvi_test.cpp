// Vegetation-index lookup: the interrupted Goode homolosine projection against PROJ, the
// corner interpolation, the map reader's modes over a memory-mapped sparse map, and the
// lookup of a whole spot on a map with a known gradient (PROJ says where each pixel falls).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "pgs_pc.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"
#include "vis_map_fixture.h"
#include "vis_scene.h"

namespace {

constexpr double R = 6370997.0;
constexpr double D2R = M_PI / 180.0;

struct igh_result {
  int32_t status = 0, isample = 0, iline = 0;
  double sample = 0, line = 0;
};
igh_result igh(double lon, double lat, int32_t lines = VIS_MAP_LINES, int32_t samples = VIS_MAP_SAMPLES,
               double pixel = 1000.0) {
  igh_result r;
  lonlat_to_igh(lon, lat, R, pixel, lines, samples, 1.0e-6, r.status, r.sample, r.line, r.isample, r.iline);
  return r;
}
// Map x and y (m) of a result on the 1-km grid.
double x_of(const igh_result& r) { return (r.sample - 1.0) * 1000.0 - 20015000.0; }
double y_of(const igh_result& r) { return 8673000.0 - (r.line - 1.0) * 1000.0; }

class VisMap : public ::testing::Test {
 protected:
  void SetUp() override { vis_scene_reset(); }
  void TearDown() override { vis_scene_reset(); }
  test_pcf pcf;
};

}  // namespace

// A grid of points away from the poles and the interruptions: x and y within 1 cm of PROJ.
TEST(VisIgh, AgreesWithProj) {
  bool ok = false;
  const std::string out = run_python(R"(
import pyproj
p = pyproj.Proj("+proj=igh +R=6370997")
lats = [-85 + 6.5 * i for i in range(27)]
lons = [-177.5 + 7.3 * i for i in range(49)]
# Close to (but not on) the boundaries between lobes and between the two projections.
lats += [40.7, 40.75, -40.7, -40.75, 0.01, -0.01]
lons += [-40.01, -39.99, -100.01, -99.99, -20.01, -19.99, 79.99, 80.01, 179.99, -179.99]
for la in lats:
    for lo in lons:
        if abs(la) < 89:
            x, y = p(lo, la)
            print(lo, la, repr(x), repr(y))
)",
                                     &ok);
  ASSERT_TRUE(ok) << out;
  const auto rows = parse_rows(out);
  ASSERT_GT(rows.size(), 1500u);
  double worst = 0;
  for (const auto& row : rows) {
    const igh_result r = igh(row[0], row[1]);
    EXPECT_EQ(r.status, 0) << row[0] << " " << row[1];
    const double d = std::max(std::fabs(x_of(r) - row[2]), std::fabs(y_of(r) - row[3]));
    worst = std::max(worst, d);
    EXPECT_LT(d, 0.01) << "lon " << row[0] << " lat " << row[1] << ": x " << x_of(r) << " / " << row[2] << ", y "
                       << y_of(r) << " / " << row[3];
    EXPECT_EQ(r.isample, static_cast<int32_t>(std::lround(r.sample)));
    EXPECT_EQ(r.iline, static_cast<int32_t>(std::lround(r.line)));
  }
  RecordProperty("worst_metres", std::to_string(worst));
}

// Which lobe a point belongs to: a longitude on a boundary belongs to the lobe west of it;
// just east of -40 at 41 degrees north lies in the lobe of central meridian 30 (Mollweide).
TEST(VisIgh, RegionsAndBoundaries) {
  struct sin_case {
    double lon, lat, central;
  } sinusoidal[] = {
      {-40.0, 20.0, -100.0}, {-39.999, 20.0, 30.0},   {-100.0, -20.0, -160.0}, {-99.999, -20.0, -60.0},
      {-20.0, -20.0, -60.0}, {-19.999, -20.0, 20.0},  {80.0, -20.0, 20.0},     {80.001, -20.0, 140.0},
      {180.0, 10.0, 30.0},   {-180.0, -10.0, -160.0}, {0.0, 0.0, 30.0},        {-40.0, 0.0, -100.0},
  };
  for (const auto& c : sinusoidal) {
    const igh_result r = igh(c.lon, c.lat);
    const double x = R * c.central * D2R + R * (c.lon - c.central) * D2R * std::cos(c.lat * D2R);
    EXPECT_NEAR(x_of(r), x, 1e-3) << c.lon << " " << c.lat;
    EXPECT_NEAR(y_of(r), R * c.lat * D2R, 1e-3) << c.lon << " " << c.lat;
  }
  // Mollweide part: the auxiliary angle solves 2t + sin 2t = pi sin(phi).
  struct moll_case {
    double lon, lat, central;
  } mollweide[] = {{-39.99, 41.0, 30.0}, {-40.0, 41.0, -100.0}, {-100.0, -50.0, -160.0}, {100.0, -60.0, 140.0}};
  for (const auto& c : mollweide) {
    const double phi = c.lat * D2R;
    double t = phi;
    for (int k = 0; k < 60; ++k) t -= (2 * t + std::sin(2 * t) - M_PI * std::sin(phi)) / (2 + 2 * std::cos(2 * t));
    const double x = R * c.central * D2R + R * 2 * std::sqrt(2.0) * std::cos(t) * (c.lon - c.central) * D2R / M_PI;
    const double y = R * (std::sqrt(2.0) * std::sin(t) - 0.0528035274542 * (phi < 0 ? -1 : 1));
    const igh_result r = igh(c.lon, c.lat);
    EXPECT_NEAR(x_of(r), x, 1e-3) << c.lon << " " << c.lat;
    EXPECT_NEAR(y_of(r), y, 1e-3) << c.lon << " " << c.lat;
    EXPECT_EQ(r.status, 0);
  }
}

// Status of the projection: inputs out of range (computed all the same), points outside the
// map clamped onto its edge (within half a pixel without a status), negated near the poles.
TEST(VisIgh, StatusAndClamping) {
  test_pcf pcf;
  pcf.install();
  // A latitude whose line lies 0.6..0.9 past a whole line: a map ending on that line holds
  // the point within half a pixel.
  double lat_half = 0;
  igh_result base;
  for (double la = 10.0; la < 11.0; la += 0.0001) {
    base = igh(0.0, la);
    const double frac = base.line - std::floor(base.line);
    if (frac > 0.6 && frac < 0.9) {
      lat_half = la;
      break;
    }
  }
  ASSERT_NE(lat_half, 0.0);
  const int32_t last_line = static_cast<int32_t>(std::floor(base.line));
  struct status_case {
    const char* what;
    double lon, lat, pixel;
    int32_t lines, samples, status;
    double sample, line;   // expected after clamping (0: not checked)
  } cases[] = {
      {"inside", 10.0, 20.0, 1000, VIS_MAP_LINES, VIS_MAP_SAMPLES, 0, 0, 0},
      {"longitude beyond 180", 181.0, 20.0, 1000, VIS_MAP_LINES, VIS_MAP_SAMPLES, 1, 0, 0},
      {"latitude beyond 90 (and so negated)", 10.0, 95.0, 1000, VIS_MAP_LINES, VIS_MAP_SAMPLES, -1, 0, 0},
      {"pixel size 500 (on a grid large enough for it)", 10.0, 20.0, 500, 40000, 90000, 1, 0, 0},
      {"89.5 degrees, inside", 10.0, 89.5, 1000, VIS_MAP_LINES, VIS_MAP_SAMPLES, 0, 0, 0},
      {"south of a short map", 10.0, -60.0, 1000, 5000, VIS_MAP_SAMPLES, 3, 0, 5000},
      {"east of a narrow map", 170.0, 10.0, 1000, VIS_MAP_LINES, 100, 3, 100, 0},
      {"beyond a narrow map near the pole", 10.0, 89.5, 1000, VIS_MAP_LINES, 100, -3, 100, 0},
      {"within half a pixel of the last line", 0.0, lat_half, 1000, last_line, VIS_MAP_SAMPLES, 0, 0,
       static_cast<double>(last_line)},
  };
  for (const auto& c : cases) {
    igh_result r;
    lonlat_to_igh(c.lon, c.lat, R, c.pixel, c.lines, c.samples, 1e-6, r.status, r.sample, r.line, r.isample,
                  r.iline);
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.sample != 0) {
      EXPECT_EQ(r.sample, c.sample) << c.what;
      EXPECT_EQ(r.isample, static_cast<int32_t>(c.sample)) << c.what;
    }
    if (c.line != 0) {
      EXPECT_EQ(r.line, c.line) << c.what;
      EXPECT_EQ(r.iline, static_cast<int32_t>(c.line)) << c.what;
    }
  }
  // The coarse grids start at another corner.
  const igh_result fine = igh(10.0, 20.0, VIS_MAP_LINES, VIS_MAP_SAMPLES, 2000.0);
  const igh_result coarse = igh(10.0, 20.0, VIS_MAP_LINES, VIS_MAP_SAMPLES, 8000.0);
  EXPECT_NEAR((fine.sample - 1) * 2000 - 20015000, (coarse.sample - 1) * 8000 - 20011500, 1e-6);
  EXPECT_NEAR(8673000 - (fine.line - 1) * 2000, 8669500 - (coarse.line - 1) * 8000, 1e-6);
  EXPECT_EQ(logged(pcf, VIS_NDVI_IGH_LON), 1);
  EXPECT_EQ(logged(pcf, VIS_NDVI_IGH_LAT), 1);
  EXPECT_EQ(logged(pcf, VIS_NDVI_IGH_PIXEL), 1);
  EXPECT_EQ(logged(pcf, VIS_NDVI_IGH_OUTSIDE), 3);
  expect_clean_log(pcf);
}

TEST(VisIgh, TabulatedAngleAndPixelsAsIterated) {
  // The table's angle against the root, iterated to the last bit, over its whole range.
  double worst = 0;
  int tabulated = 0;
  for (double J = 0.0; J <= 1.2; J += 1.0e-5) {
    double u = 0;
    if (!igh_tabulated_u(J, &u)) continue;
    ++tabulated;
    double lo = 0.0, hi = M_PI;   // u - sin u grows with u: bisection
    for (int i = 0; i < 80; ++i) (((lo + hi) / 2 - std::sin((lo + hi) / 2)) < J ? lo : hi) = (lo + hi) / 2;
    const double v = (lo + hi) / 2;
    worst = std::max(worst, std::fabs(u - v));
  }
  EXPECT_GT(tabulated, 100000);
  EXPECT_LT(worst, 1.0e-9);
  // The lookup's pixels are those of the iterated projection, over both Mollweide bands and
  // their edges, the sinusoidal band, the poles and the map's borders (a fine lattice, so
  // that many points come near a rounding boundary).
  test_pcf pcf;
  pcf.install();
  int64_t points = 0, differ = 0;
  for (double lat = -90.0; lat <= 90.0; lat += 0.0613)
    for (double lon = -180.0; lon <= 180.0; lon += 0.1271) {
      igh_result r = igh(lon, lat);
      int32_t status = -9, isample = -9, iline = -9;
      lonlat_to_igh_pixel(lon, lat, status, isample, iline);
      ++points;
      if (status != r.status || isample != r.isample || iline != r.iline) {
        if (++differ <= 5) ADD_FAILURE() << "lon " << lon << " lat " << lat << ": " << isample << "," << iline
                                         << " status " << status << " iterated " << r.isample << "," << r.iline
                                         << " status " << r.status;
      }
    }
  EXPECT_GT(points, 8000000);
  EXPECT_EQ(differ, 0);
}

// ---------------------------------------------------------------------------------------

namespace {
struct corners {
  float fpl, fsl, apl, asl;   // longitudes: fore-port, fore-starboard, aft-port, aft-starboard
  float fpa, fsa, apa, asa;   // latitudes
};
struct grids {
  float lon[VIS_PIXELS], lat[VIS_PIXELS];
  int32_t status = -1;
};
grids interpolate(const corners& c) {
  grids g;
  interpolatelonlat(c.fpl, c.fsl, c.apl, c.asl, c.fpa, c.fsa, c.apa, c.asa, VIS_GRID_ROWS, VIS_GRID_COLS, g.lon,
                    g.lat, g.status);
  return g;
}
int at(int i, int j) { return (i - 1) + 9 * (j - 1); }
double blend(double fp, double fs, double ap, double as, int i, int j) {
  const double fa = (i - 1) / 8.0, fc = (j - 1) / 7.0;
  return (1 - fa) * (1 - fc) * ap + fa * (1 - fc) * fp + fa * fc * fs + (1 - fa) * fc * as;
}
}  // namespace

TEST(VisInterpolate, CornersInTheirPlaceAndBilinearBetween) {
  const corners c{10.01f, 10.21f, 10.0f, 10.2f, 20.15f, 20.16f, 20.0f, 20.01f};
  const grids g = interpolate(c);
  ASSERT_EQ(g.status, 0);
  EXPECT_FLOAT_EQ(g.lon[at(9, 1)], c.fpl);
  EXPECT_FLOAT_EQ(g.lon[at(9, 8)], c.fsl);
  EXPECT_FLOAT_EQ(g.lon[at(1, 1)], c.apl);
  EXPECT_FLOAT_EQ(g.lat[at(1, 8)], c.asa);
  for (int i = 1; i <= 9; ++i)
    for (int j = 1; j <= 8; ++j) {
      EXPECT_FLOAT_EQ(g.lon[at(i, j)], static_cast<float>(blend(c.fpl, c.fsl, c.apl, c.asl, i, j)));
      EXPECT_FLOAT_EQ(g.lat[at(i, j)], static_cast<float>(blend(c.fpa, c.fsa, c.apa, c.asa, i, j)));
    }
}

TEST(VisInterpolate, DateLineAndPoles) {
  // Across 180 degrees: the grid runs through the date line, not around the globe.
  const grids d = interpolate({179.9f, -179.9f, 179.9f, -179.9f, 10.1f, 10.1f, 10.0f, 10.0f});
  ASSERT_EQ(d.status, 0);
  for (int j = 1; j <= 8; ++j) {
    const double want = 179.9 + 0.2 * (j - 1) / 7.0;
    const double got = d.lon[at(5, j)] < 0 ? d.lon[at(5, j)] + 360.0 : d.lon[at(5, j)];
    EXPECT_NEAR(got, want, 1e-4) << j;
    EXPECT_LE(std::fabs(d.lon[at(5, j)]), 180.0f);
  }
  // Around a pole: polar coordinates are interpolated.
  for (float sign : {1.0f, -1.0f}) {
    const corners c{45.0f, 135.0f, -45.0f, -135.0f, sign * 85.0f, sign * 85.0f, sign * 84.0f, sign * 84.0f};
    const grids p = interpolate(c);
    ASSERT_EQ(p.status, 0);
    auto polar = [&](int i, int j, double* lat, double* lon) {
      const double r[4] = {90.0 - sign * c.fpa, 90.0 - sign * c.fsa, 90.0 - sign * c.apa, 90.0 - sign * c.asa};
      const double lo[4] = {c.fpl, c.fsl, c.apl, c.asl};
      double x[4], y[4];
      for (int k = 0; k < 4; ++k) x[k] = r[k] * std::cos(lo[k] * D2R), y[k] = r[k] * std::sin(lo[k] * D2R);
      const double bx = blend(x[0], x[1], x[2], x[3], i, j), by = blend(y[0], y[1], y[2], y[3], i, j);
      *lat = sign * (90.0 - std::hypot(bx, by));
      *lon = std::atan2(by, bx) / D2R;
    };
    for (int i = 1; i <= 9; ++i)
      for (int j = 1; j <= 8; ++j) {
        double la, lo;
        polar(i, j, &la, &lo);
        EXPECT_NEAR(p.lat[at(i, j)], la, 1e-4) << i << " " << j;
        EXPECT_NEAR(p.lon[at(i, j)], lo, 1e-3) << i << " " << j;
        EXPECT_GE(std::fabs(p.lat[at(i, j)]), 84.0f);
      }
  }
}

TEST(VisInterpolate, MissingAndOutOfRangeCorners) {
  test_pcf pcf;
  pcf.install();
  struct bad_case {
    const char* what;
    corners c;
    long code;
  } cases[] = {
      {"a corner of -9999", {10, 10.2f, -9999.0f, 10.2f, 20, 20, 20, 20}, VIS_NDVI_CORNER_MISSING},
      {"a latitude of -9999", {10, 10.2f, 10, 10.2f, 20, 20, 20, -9999.0f}, VIS_NDVI_CORNER_MISSING},
      {"-9999.5 is no fill: out of range", {10, 10.2f, -9999.5f, 10.2f, 20, 20, 20, 20}, VIS_NDVI_CORNER_RANGE},
      {"longitude 181", {181, 10.2f, 10, 10.2f, 20, 20, 20, 20}, VIS_NDVI_CORNER_RANGE},
      {"latitude -91", {10, 10.2f, 10, 10.2f, 20, -91, 20, 20}, VIS_NDVI_CORNER_RANGE},
  };
  for (const auto& b : cases) {
    const int before = logged(pcf, b.code);
    const grids g = interpolate(b.c);
    EXPECT_EQ(g.status, 1) << b.what;
    EXPECT_EQ(logged(pcf, b.code), before + 1) << b.what;
    int missing = 0;
    for (int k = 0; k < VIS_PIXELS; ++k) missing += g.lon[k] == VIS_NDVI_MISSING && g.lat[k] == VIS_NDVI_MISSING;
    EXPECT_EQ(missing, VIS_PIXELS - 4) << b.what << ": only the corners are in place";
  }
  EXPECT_EQ(logged(pcf, VIS_NDVI_CORNER_RANGE, "ForStarLat at Lat(ALT,ACT)"), 1);
  expect_clean_log(pcf);
}

// ---------------------------------------------------------------------------------------
// The map reader.

namespace {
struct read_result {
  float ndvi[VIS_PIXELS];
  int32_t status = -1;
};
read_result read_points(int32_t mode, const std::vector<std::pair<int32_t, int32_t>>& line_sample) {
  int32_t L[VIS_PIXELS], S[VIS_PIXELS];
  for (int k = 0; k < VIS_PIXELS; ++k) {
    const auto& p = line_sample[static_cast<size_t>(k) % line_sample.size()];
    L[k] = p.first, S[k] = p.second;
  }
  read_result r;
  read1kmavhrr(mode, S, L, 9, 8, r.ndvi, r.status);
  return r;
}
}  // namespace

TEST_F(VisMap, BytesBecomeVegetationIndexOrStatus) {
  sparse_vegetation_map map(pcf.path("june.u8"));
  ASSERT_TRUE(map.ok());
  pcf.support_input(2306, "june.u8").install();
  struct byte_case {
    int32_t line, sample;
    int value;
    float ndvi;
    int32_t status;
  } cases[] = {
      {100, 200, 200, 1.0f, 0},  {100, 201, 100, 0.0f, 0},          {17346, 40030, 150, 0.5f, 0},
      {5000, 7, 2, -999.9f, 3},  {5000, 8, 3, -999.9f, 4},          {1, 1, 0, -1.0f, 0},
      {17347, 5, 150, -999.9f, 1}, {6, 40031, 150, -999.9f, 1},     {0, 5, 150, -999.9f, 1},
  };
  for (const auto& c : cases) {
    if (c.line >= 1 && c.line <= VIS_MAP_LINES && c.sample >= 1 && c.sample <= VIS_MAP_SAMPLES) {
      ASSERT_TRUE(map.put(c.line, c.sample, static_cast<uint8_t>(c.value)));
    }
  }
  vis_lid = 2306;
  for (const auto& c : cases) {
    const read_result r = read_points(VIS_MAP_READ, {{c.line, c.sample}});
    EXPECT_EQ(r.status, c.status) << c.line << " " << c.sample;
    EXPECT_FLOAT_EQ(r.ndvi[0], c.ndvi) << c.line << " " << c.sample;
  }
  // Bytes 200, 100 and 2 together: 1.0, 0.0, -999.9 with status 3, the worst of the points.
  const read_result r = read_points(VIS_MAP_FIRST, {{100, 200}, {100, 201}, {5000, 7}});
  EXPECT_EQ(r.status, 3);
  EXPECT_FLOAT_EQ(r.ndvi[0], 1.0f);
  EXPECT_FLOAT_EQ(r.ndvi[1], 0.0f);
  EXPECT_FLOAT_EQ(r.ndvi[2], -999.9f);
  EXPECT_EQ(std::string(vis_scene_level2_header().VegMapFileName), map.path());
  EXPECT_TRUE(vis_ndvi_map_mapped());
  expect_clean_log(pcf);
}

TEST_F(VisMap, ModesOpenReleaseAndSwitch) {
  sparse_vegetation_map june(pcf.path("june.u8")), july(pcf.path("july.u8"));
  ASSERT_TRUE(june.ok() && july.ok());
  june.put(300, 400, 180);
  july.put(300, 400, 120);
  pcf.support_input(2306, "june.u8").support_input(2307, "july.u8").install();

  vis_lid = 2306;
  // Release before anything is open: nothing to read.
  EXPECT_EQ(read_points(VIS_MAP_RELEASE, {{300, 400}}).status, 4);
  EXPECT_EQ(logged(pcf, VIS_NDVI_MAP_NOT_OPEN, "is not open"), 1);
  read_result r = read_points(VIS_MAP_FIRST, {{300, 400}});
  EXPECT_EQ(r.status, 0);
  EXPECT_FLOAT_EQ(r.ndvi[0], 0.8f);
  ASSERT_NE(vis_ndvi_file, nullptr);
  FILE* stream = vis_ndvi_file;
  // Later reads use the same mapping and stream.
  r = read_points(VIS_MAP_READ, {{300, 400}});
  EXPECT_FLOAT_EQ(r.ndvi[0], 0.8f);
  EXPECT_EQ(vis_ndvi_file, stream);
  // Release: read, then the stream is closed and the mapping removed.
  r = read_points(VIS_MAP_RELEASE, {{300, 400}});
  EXPECT_EQ(r.status, 0);
  EXPECT_FLOAT_EQ(r.ndvi[0], 0.8f);
  EXPECT_FALSE(vis_ndvi_map_mapped());
  EXPECT_EQ(vis_ndvi_file, nullptr);
  // A release leaves nothing open: a second one finds no map, a plain read opens it again.
  EXPECT_EQ(read_points(VIS_MAP_RELEASE, {{300, 400}}).status, 4);
  EXPECT_FLOAT_EQ(read_points(VIS_MAP_READ, {{300, 400}}).ndvi[0], 0.8f);
  EXPECT_TRUE(vis_ndvi_map_mapped());
  // Switch to July: the June map is given up and July mapped in its place.
  vis_lid = 2307;
  r = read_points(VIS_MAP_SWITCH, {{300, 400}});
  EXPECT_EQ(r.status, 0);
  EXPECT_FLOAT_EQ(r.ndvi[0], 0.2f);
  EXPECT_EQ(std::string(vis_scene_level2_header().VegMapFileName), july.path());
  // A switch whose stream the caller has already closed.
  const pgs_status closed = PGS_IO_Gen_Close(vis_ndvi_file);
  EXPECT_EQ(closed, PGS_S_SUCCESS);
  vis_ndvi_file = nullptr;
  vis_lid = 2306;
  r = read_points(VIS_MAP_SWITCH, {{300, 400}});
  EXPECT_FLOAT_EQ(r.ndvi[0], 0.8f);
  EXPECT_EQ(logged(pcf, VIS_NDVI_MAP_CLOSE), 0);
  EXPECT_EQ(logged(pcf, VIS_NDVI_MAP_MUNMAP), 0);
  expect_clean_log(pcf);
}

// A map that cannot be used (not listed, of another size than the map's format, empty, or
// blank) is reported once, when first met; every lookup then gets the fill and the map's
// status without another message, and the lookup of a spot adds none either.
TEST_F(VisMap, UnusableMapsAreReportedOnceAndGiveTheFill) {
  sparse_vegetation_map short_map(pcf.path("short.u8"), 100), empty(pcf.path("empty.u8"), 0),
      blank(pcf.path("blank.u8"));
  ASSERT_TRUE(short_map.ok() && empty.ok() && blank.ok());
  short_map.put(1, 5, 150);
  for (int32_t line : {1, 9000, 17347}) blank.put(line, 77, 0);   // data of zeros, holes between
  pcf.support_input(2301, "short.u8").support_input(2302, "empty.u8").support_input(2303, "blank.u8").install();
  const struct {
    const char* what;
    int32_t lid;
    int32_t status;
    long code;
    const char* text;
  } cases[] = {
      {"not listed", 2305, 2, VIS_NDVI_MAP_NOT_OPEN, "does not open"},
      {"shorter than the map", 2301, 11, VIS_NDVI_MAP_MMAP, "it holds 100 bytes, the map 694417757"},
      {"empty", 2302, 11, VIS_NDVI_MAP_MMAP, "empty or unreadable file"},
      {"blank", 2303, 11, VIS_NDVI_MAP_MMAP, "it is blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vis_scene_reset();
    vis_lid = c.lid;
    const int before = logged(pcf, c.code, c.text);
    for (int32_t mode : {VIS_MAP_FIRST, VIS_MAP_READ, VIS_MAP_READ, VIS_MAP_RELEASE}) {
      const read_result r = read_points(mode, {{1, 5}});
      EXPECT_EQ(r.status, c.status) << mode;
      for (float v : r.ndvi) EXPECT_EQ(v, VIS_NDVI_MISSING);
    }
    float lon[VIS_PIXELS], lat[VIS_PIXELS], ndvi[VIS_PIXELS];
    int32_t status = -1;
    lookupndvi(VIS_MAP_READ, 10.02f, 10.16f, 10.0f, 10.14f, 30.13f, 30.12f, 30.0f, 29.99f, 9, 8, lon, lat, ndvi, status,
               2);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(logged(pcf, c.code, c.text), before + 1) << pcf.log();
    EXPECT_FALSE(vis_ndvi_map_mapped());
    EXPECT_EQ(vis_ndvi_file, nullptr);
  }
  EXPECT_EQ(logged(pcf, VIS_NDVI_LOOKUP_STATUS), 0) << pcf.log();
  EXPECT_EQ(logged(pcf, VIS_NDVI_MAP_NO_MAPPING), 0) << pcf.log();
  expect_clean_log(pcf);
}

// ---------------------------------------------------------------------------------------
// The lookup of one spot.

// A map with a known gradient: every pixel of each spot gets the byte of the map pixel its
// interpolated centre falls in, as PROJ places it.
TEST_F(VisMap, LookupReadsTheMapAtEachInterpolatedPixel) {
  sparse_vegetation_map map(pcf.path("map.u8"));
  ASSERT_TRUE(map.ok());
  pcf.support_input(2304, "map.u8").install();
  // Spots (aft-port corner) in the sinusoidal and the Mollweide parts, north and south.
  const double spots[][2] = {{10.0, 30.0}, {-150.0, 5.0}, {100.0, -55.0}, {-60.5, 50.2}};
  std::ostringstream pts;
  pts.precision(9);
  std::vector<std::vector<float>> lon_grids, lat_grids;
  vis_lid = 2304;
  // First pass: the pixel centres (the lookup's own grids), and the map's window around them.
  for (const auto& s : spots) {
    const float lon0 = static_cast<float>(s[0]), lat0 = static_cast<float>(s[1]);
    const corners c{lon0 + 0.02f, lon0 + 0.16f, lon0, lon0 + 0.14f, lat0 + 0.13f, lat0 + 0.12f, lat0, lat0 - 0.01f};
    grids g = interpolate(c);
    ASSERT_EQ(g.status, 0);
    lon_grids.emplace_back(g.lon, g.lon + VIS_PIXELS);
    lat_grids.emplace_back(g.lat, g.lat + VIS_PIXELS);
    for (int k = 0; k < VIS_PIXELS; ++k) pts << "(" << g.lon[k] << "," << g.lat[k] << "),";
    const igh_result centre = igh(lon0, lat0);
    // The gradient: byte 100 + (3 line + 7 sample) mod 97 (skipping 2 and 3) in a window.
    for (int32_t L = centre.iline - 40; L <= centre.iline + 40; ++L)
      for (int32_t S = centre.isample - 40; S <= centre.isample + 40; ++S) map.put(L, S, static_cast<uint8_t>(4 + (3 * L + 7 * S) % 240));
  }
  bool ok = false;
  // The float grids as the lookup projects them (single precision, then double).
  const std::string out = run_python("import pyproj, numpy as np\np = pyproj.Proj('+proj=igh +R=6370997')\npts = [" +
                                         pts.str() +
                                         "]\nfor lo, la in pts:\n"
                                         "    lo, la = float(np.float32(lo)), float(np.float32(la))\n"
                                         "    x, y = p(lo, la)\n"
                                         "    s, l = (x + 20015000) / 1000 + 1, (8673000 - y) / 1000 + 1\n"
                                         "    print(int(np.floor(l + 0.5)), int(np.floor(s + 0.5)))\n",
                                     &ok);
  ASSERT_TRUE(ok) << out;
  const auto rows = parse_rows(out);
  ASSERT_EQ(rows.size(), 4u * VIS_PIXELS);
  for (size_t s = 0; s < 4; ++s) {
    const std::vector<float>& lo = lon_grids[s];
    const std::vector<float>& la = lat_grids[s];
    const corners c{lo[at(9, 1)], lo[at(9, 8)], lo[at(1, 1)], lo[at(1, 8)],
                    la[at(9, 1)], la[at(9, 8)], la[at(1, 1)], la[at(1, 8)]};
    float lon[VIS_PIXELS], lat[VIS_PIXELS], ndvi[VIS_PIXELS];
    int32_t status = -1;
    lookupndvi(s == 0 ? VIS_MAP_FIRST : VIS_MAP_READ, c.fpl, c.fsl, c.apl, c.asl, c.fpa, c.fsa, c.apa, c.asa, 9, 8,
               lon, lat, ndvi, status, 0);
    EXPECT_EQ(status, 0) << s;
    for (int k = 0; k < VIS_PIXELS; ++k) {
      const auto& row = rows[s * VIS_PIXELS + static_cast<size_t>(k)];
      const int32_t L = static_cast<int32_t>(row[0]), S = static_cast<int32_t>(row[1]);
      const int byte = 4 + (3 * L + 7 * S) % 240;
      EXPECT_FLOAT_EQ(ndvi[k], static_cast<float>((byte - 100) * 0.01)) << "spot " << s << " point " << k;
    }
  }
  expect_clean_log(pcf);
}

TEST_F(VisMap, LookupStatusBits) {
  sparse_vegetation_map map(pcf.path("map.u8"));
  ASSERT_TRUE(map.ok());
  pcf.support_input(2304, "map.u8").install();
  vis_lid = 2304;
  // Water (byte 2) under a whole spot: read status 3, logged only above print level 1.
  const igh_result centre = igh(10.0, 30.0);
  for (int32_t L = centre.iline - 30; L <= centre.iline + 30; ++L)
    for (int32_t S = centre.isample - 30; S <= centre.isample + 30; ++S) map.put(L, S, 2);
  const corners water{10.02f, 10.16f, 10.0f, 10.14f, 30.13f, 30.12f, 30.0f, 29.99f};
  struct status_case {
    const char* what;
    corners c;
    int32_t rows, cols, print_level, status, logged_read;
  } cases[] = {
      {"water, print level 0", water, 9, 8, 0, 4, 0},
      {"water, print level 2", water, 9, 8, 2, 4, 1},
      {"a missing corner", {10.02f, 10.16f, -9999.0f, 10.14f, 30.13f, 30.12f, 30.0f, 29.99f}, 9, 8, 0, 1, 0},
      {"a grid of 8 x 9", water, 8, 9, 0, 8, 0},
  };
  for (const auto& c : cases) {
    const int before = logged(pcf, VIS_NDVI_LOOKUP_STATUS, "Read1kmAVHRR");
    float lon[VIS_PIXELS], lat[VIS_PIXELS], ndvi[VIS_PIXELS];
    int32_t status = -1;
    lookupndvi(VIS_MAP_READ, c.c.fpl, c.c.fsl, c.c.apl, c.c.asl, c.c.fpa, c.c.fsa, c.c.apa, c.c.asa, c.rows, c.cols,
               lon, lat, ndvi, status, c.print_level);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(logged(pcf, VIS_NDVI_LOOKUP_STATUS, "Read1kmAVHRR") - before, c.logged_read) << c.what;
    for (float v : ndvi) EXPECT_EQ(v, VIS_NDVI_MISSING) << c.what;
  }
  EXPECT_EQ(logged(pcf, VIS_NDVI_GRID), 1);
  expect_clean_log(pcf);
}
