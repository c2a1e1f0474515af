// Elevation-model layer: counted open and close, region and point reads over tiles with
// position-coded values, wrapping at 180 degrees, fill, several resolutions, malformed tiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dem_synth.h"
#include "pgs_dem.h"
#include "test_pcf.h"

namespace {

// An elevation tile of tag 2: 10 x 10 one-degree cells, centres from 9.5N 0.5E.
pgs_dem_tile_info elev_tile_10deg() {
  // The upper-left position is a cell centre, so the tile itself spans 10N to 0 and 0 to 10E.
  pgs_dem_tile_info g;
  g.resolution = PGSd_DEM_TAG2;
  g.layer = PGSd_DEM_ELEV;
  g.rows = g.cols = 10;
  g.lat_step = g.lon_step = 1.0;
  g.ul_lat = 9.5;
  g.ul_lon = 0.5;
  return g;
}

// Replaces the first `from` in the header of tile file `bil` (its .hdr beside it) by `to`.
::testing::AssertionResult replace_in_header(const std::string& bil, const std::string& from, const std::string& to) {
  // Drops the last four characters, so bil must end in a suffix of that length such as ".bil".
  const std::string hdr = bil.substr(0, bil.size() - 4) + ".hdr";
  std::ifstream h(hdr);
  std::string text((std::istreambuf_iterator<char>(h)), {});
  const size_t at = text.find(from);
  // A missing text is a failure, since otherwise a test could go on with an unaltered header and
  // check nothing.
  if (at == std::string::npos) return ::testing::AssertionFailure() << "no \"" << from << "\" in " << hdr;
  text.replace(at, from.size(), to);
  // The temporary stream is closed at the end of this statement, so the new header is on disk
  // before the caller opens the tile.
  std::ofstream(hdr) << text;
  return ::testing::AssertionSuccess();
}

// A value for every global cell (row r, column c) of a grid.
using cell_fn = std::function<int(long r, long c)>;

// A step of one column changes the code by 1 and a step of one row by 361, so swapped or shifted
// cells show up. Row 79, column 200 gives 28719; the remainder keeps every code inside int16_t.
int elev_code(long r, long c) { return static_cast<int>((r * 361 + c) % 32000); }
// Codes 0 to 7, where a row step adds 1 and a column step adds 3: row 79, column 200 gives 679 % 8
// = 7.
int lw_code(long r, long c) { return static_cast<int>((r + 3 * c) % 8); }

// Writes tiles into the directory of its process-control file and lists them there. A test adds
// its tiles, calls pcf.install() and then opens the layer.
class dem_files {
 public:
  test_pcf pcf;

  dem_files() { pgs_dem_reset(); }
  // Runs before the member pcf is destroyed, so the layer is reset while the tile files are still
  // there.
  ~dem_files() { pgs_dem_reset(); }

  // Tiles of `tile` degrees with `cell`-degree cells covering the box, values from f.
  void grid(int32_t tag, int32_t layer, double cell, double north, double south, double west, double east,
            double tile, const cell_fn& f) {
    // The 1e-9 keeps rounding in the repeated steps from adding a sliver of a tile at the south or
    // east edge.
    for (double tn = north; tn > south + 1e-9; tn -= tile)
      for (double tw = west; tw < east - 1e-9; tw += tile) {
        pgs_dem_tile_info g;
        g.resolution = tag;
        g.layer = layer;
        // The last tile is cut at the edge of the box. Rounding is needed because a quotient such
        // as 30 / 0.7 or 30 / 0.1 need not come out whole in floating point.
        g.rows = static_cast<int32_t>(std::lround(std::min(tile, tn - south) / cell));
        g.cols = static_cast<int32_t>(std::lround(std::min(tile, east - tw) / cell));
        g.lat_step = g.lon_step = cell;
        g.ul_lat = tn - cell / 2;
        g.ul_lon = tw + cell / 2;
        // Global index of the tile's first cell: with 1-degree cells, a tile from 60N and 150W
        // starts at row 30, column 30. This lets f give the same value however the box is tiled.
        const long r0 = std::lround((90.0 - tn) / cell), c0 = std::lround((tw + 180.0) / cell);
        tile_file(g, [&](long r, long c) { return f(r0 + r, c0 + c); });
      }
  }

  // One tile; f gets tile-relative cells. Returns the .bil path.
  std::string tile_file(const pgs_dem_tile_info& g, const cell_fn& f) {
    const int32_t lid = pgs_dem_lid(g.resolution, g.layer);
    // Versions run from 1 for each logical identifier, which keeps both the listing and the file
    // name unique: the first elevation tile of tag 4 is t10740_1.bil.
    const int version = ++versions_[lid];
    const std::string name = "t" + std::to_string(lid) + "_" + std::to_string(version) + ".bil";
    std::vector<int16_t> e;
    std::vector<int8_t> w;
    for (long r = 0; r < g.rows; ++r)
      for (long c = 0; c < g.cols; ++c) {
        // Only the vector of the tile's own layer is filled, since elevations take two bytes a
        // cell and land/water codes one.
        if (g.layer == PGSd_DEM_ELEV) e.push_back(static_cast<int16_t>(f(r, c)));
        else w.push_back(static_cast<int8_t>(f(r, c)));
      }
    const void* data = g.layer == PGSd_DEM_ELEV ? static_cast<const void*>(e.data()) : static_cast<const void*>(w.data());
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(pgs_dem_write_tile(pcf.path(name).c_str(), g, data), PGS_S_SUCCESS);
    pcf.support_input(lid, name, version);
    return pcf.path(name);
  }

  // Whole-globe position-coded grids of 1-degree cells for both layers of a tag.
  void globe(int32_t tag) {
    // Tiles of 30 degrees make 6 rows of 12, 72 files a layer, so regions in the tests can cross
    // tile edges.
    grid(tag, PGSd_DEM_ELEV, 1.0, 90, -90, -180, 180, 30, elev_code);
    grid(tag, PGSd_DEM_WATER_LAND, 1.0, 90, -90, -180, 180, 30, lw_code);
  }

 private:
  std::map<int32_t, int> versions_;
};

const int32_t k_tag2[] = {PGSd_DEM_TAG2};
// The order matters: the first tag sets the grid of a region and later tags only fill its gaps.
const int32_t k_both[] = {PGSd_DEM_TAG2, PGSd_DEM_TAG4};
const int32_t k_elev[] = {PGSd_DEM_ELEV};
const int32_t k_layers[] = {PGSd_DEM_ELEV, PGSd_DEM_WATER_LAND};

// Reads one point in degrees. The result is 0 if the call stores nothing, so tests of failures
// look at st and not at the value.
int16_t point_elev(const int32_t* tags, int32_t ntags, double lat, double lon, pgs_status* st = nullptr) {
  int16_t v = 0;
  const pgs_status s = PGS_DEM_GetPoint(tags, ntags, PGSd_DEM_ELEV, PGSd_DEM_DEGREE, &lat, &lon, 1,
                                        PGSd_DEM_NEAREST_NEIGHBOR, &v);
  if (st) *st = s;
  return v;
}

}  // namespace

// Elevation is opened twice and closed once in between; the data must stay readable until the
// second close.
TEST(DemLayer, CountedOpenAndClose) {
  dem_files d;
  d.globe(PGSd_DEM_TAG2);
  d.pcf.install();
  pgs_status st = 0;
  // Not open yet.
  point_elev(k_tag2, 1, 10.5, 20.5, &st);
  EXPECT_EQ(st, PGSDEM_E_CANNOT_ACCESS_DATA);

  ASSERT_EQ(PGS_DEM_Open(k_tag2, 1, k_layers, 2), PGS_S_SUCCESS);   // the run's open
  ASSERT_EQ(PGS_DEM_Open(k_tag2, 1, k_elev, 1), PGS_S_SUCCESS);     // a point read's open
  EXPECT_EQ(PGS_DEM_Close(k_tag2, 1, k_elev, 1), PGS_S_SUCCESS);    // ... and its close
  // 10.5N is 79.5 cells south of the pole and 20.5E is 200.5 cells east of 180W, hence row 79,
  // column 200.
  EXPECT_EQ(point_elev(k_tag2, 1, 10.5, 20.5, &st), elev_code(79, 200));
  EXPECT_EQ(st, PGS_S_SUCCESS);
  EXPECT_EQ(PGS_DEM_Close(k_tag2, 1, k_layers, 2), PGS_S_SUCCESS);
  point_elev(k_tag2, 1, 10.5, 20.5, &st);
  EXPECT_EQ(st, PGSDEM_E_CANNOT_ACCESS_DATA);
  // A close without a matching open is an error and must not drive the count below zero.
  EXPECT_EQ(PGS_DEM_Close(k_tag2, 1, k_elev, 1), PGSDEM_E_CANNOT_ACCESS_DATA);
  // Open again after the release.
  ASSERT_EQ(PGS_DEM_Open(k_tag2, 1, k_elev, 1), PGS_S_SUCCESS);
  // The last row and column of the globe: 179 * 361 + 359 = 64978, which wraps to 978.
  EXPECT_EQ(point_elev(k_tag2, 1, -89.99, 179.99), elev_code(179, 359));
  EXPECT_EQ(PGS_DEM_Close(k_tag2, 1, k_elev, 1), PGS_S_SUCCESS);
}

TEST(DemLayer, OpenFailuresLeaveNothingOpen) {
  dem_files d;
  d.globe(PGSd_DEM_TAG2);   // tag 4 is not listed
  d.pcf.install();
  // Tag 2 could be opened on its own; the list fails because tag 4 has no tiles, and the log must
  // name the identifier that was looked for.
  EXPECT_EQ(PGS_DEM_Open(k_both, 2, k_layers, 2), PGSDEM_E_CANNOT_ACCESS_DATA);
  EXPECT_NE(d.pcf.log().find("no tile under logical identifier 10740"), std::string::npos) << d.pcf.log();
  pgs_status st = 0;
  point_elev(k_tag2, 1, 0.5, 0.5, &st);
  EXPECT_EQ(st, PGSDEM_E_CANNOT_ACCESS_DATA) << "tag 2 must not stay open after the failed open";

  // Unknown tags and layers give a different status from known ones without data; an empty list or
  // a null pointer is a bad argument instead.
  const int32_t bad_tag[] = {3};
  const int32_t bad_layer[] = {5};
  EXPECT_EQ(PGS_DEM_Open(bad_tag, 1, k_elev, 1), PGSDEM_E_IMPROPER_TAG);
  EXPECT_EQ(PGS_DEM_Open(k_tag2, 1, bad_layer, 1), PGSDEM_E_IMPROPER_TAG);
  EXPECT_EQ(PGS_DEM_Open(k_tag2, 0, k_elev, 1), PGSDEM_E_BAD_ARGUMENT);
  EXPECT_EQ(PGS_DEM_Open(nullptr, 1, k_elev, 1), PGSDEM_E_BAD_ARGUMENT);
}

// Checks that GetSize and GetRegion agree on a box, that rows run southward and columns eastward,
// and that cells come from the right global position.
TEST(DemLayer, RegionMatchesSizeAndOrientation) {
  dem_files d;
  d.globe(PGSd_DEM_TAG2);
  d.pcf.install();
  ASSERT_EQ(PGS_DEM_Open(k_tag2, 1, k_layers, 2), PGS_S_SUCCESS);
  struct box_case {
    const char* what;
    double lat[2], lon[2];
    // Expected size and global index of the north-west cell. Latitudes 10.5 and 8.2 fall in rows
    // 79 and 81, so 3 rows; longitudes 20.1 and 24.9 fall in columns 200 and 204, so 5 columns.
    int rows, cols, row0, col0;
  } cases[] = {
      {"inside one tile", {10.5, 8.2}, {20.1, 24.9}, 3, 5, 79, 200},
      {"across tiles", {31.5, 28.5}, {-31.0, -28.5}, 4, 3, 58, 149},
      {"across 180 degrees", {1.5, -1.5}, {177.5, -178.5}, 4, 5, 88, 357},
      {"ending at 180", {0.5, 0.2}, {178.2, 180.0}, 1, 2, 89, 358},
      {"starting at 180", {0.5, 0.2}, {180.0, -178.5}, 1, 2, 89, 0},
      {"north pole", {90.0, 88.5}, {-0.5, 0.5}, 2, 2, 0, 179},
      {"south pole", {-88.5, -90.0}, {10.0, 10.5}, 2, 1, 178, 190},
      {"one cell", {45.25, 45.25}, {-100.75, -100.75}, 1, 1, 44, 79},
      {"longitudes outside -180..180", {0.5, 0.2}, {357.5, 361.5}, 1, 5, 89, 177},
  };
  // At the edges, latitude -90 belongs to the last row, 179. Longitude 180 ends a box in column
  // 359 but starts one in column 0, and 357.5 counts as -2.5, column 177.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t rows = 0, cols = 0, bytes = 0;
    ASSERT_EQ(PGS_DEM_GetSize(PGSd_DEM_TAG2, PGSd_DEM_ELEV, PGSd_DEM_DEGREE, c.lat, c.lon, &rows, &cols, &bytes),
              PGS_S_SUCCESS);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(cols, c.cols);
    EXPECT_EQ(bytes, 2);
    // A canary after the region must survive.
    std::vector<int16_t> e(static_cast<size_t>(rows * cols) + 4, 12345);
    // 99 lies outside the land/water codes 0 to 7, so a write past the region would change it.
    std::vector<int8_t> w(static_cast<size_t>(rows * cols) + 4, 99);
    double ext[2], first[2], step[2];
    ASSERT_EQ(PGS_DEM_GetRegion(k_tag2, 1, PGSd_DEM_ELEV, PGSd_DEM_DEGREE, PGSd_DEM_NEAREST_NEIGHBOR, c.lat, c.lon,
                                e.data(), ext, first, step),
              PGS_S_SUCCESS);
    // First holds the centre of the north-west cell, latitude before longitude: row 79 gives 90 -
    // 79.5 = 10.5.
    EXPECT_DOUBLE_EQ(first[0], 90.0 - (c.row0 + 0.5));
    EXPECT_DOUBLE_EQ(first[1], -180.0 + (c.col0 + 0.5));
    EXPECT_DOUBLE_EQ(step[0], 1.0);
    EXPECT_DOUBLE_EQ(step[1], 1.0);
    double first_w[2], step_w[2];
    // A null pointer for the extremes is accepted when the caller does not want them.
    ASSERT_EQ(PGS_DEM_GetRegion(k_tag2, 1, PGSd_DEM_WATER_LAND, PGSd_DEM_DEGREE, PGSd_DEM_NEAREST_NEIGHBOR, c.lat,
                                c.lon, w.data(), nullptr, first_w, step_w),
              PGS_S_SUCCESS);
    // Start values outside the range of the codes, so the first cell replaces both.
    int lo = 99999, hi = -99999;
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) {
        // Columns wrap at 180 degrees: a box from column 357 goes on through 358 and 359 to 0 and
        // 1.
        const long r = c.row0 + i, col = (c.col0 + j) % 360;
        EXPECT_EQ(e[i * cols + j], elev_code(r, col)) << "row " << i << " column " << j;
        EXPECT_EQ(w[i * cols + j], lw_code(r, col)) << "row " << i << " column " << j;
        lo = std::min(lo, elev_code(r, col));
        hi = std::max(hi, elev_code(r, col));
      }
    EXPECT_EQ(e[rows * cols], 12345);
    EXPECT_EQ(w[rows * cols], 99);
    // The extremes come as minimum, then maximum, over the cells of the region itself and not over
    // whole tiles.
    EXPECT_EQ(ext[0], lo);
    EXPECT_EQ(ext[1], hi);
  }
}

TEST(DemLayer, ArgumentChecks) {
  dem_files d;
  d.globe(PGSd_DEM_TAG2);
  d.pcf.install();
  ASSERT_EQ(PGS_DEM_Open(k_tag2, 1, k_layers, 2), PGS_S_SUCCESS);
  int32_t rows, cols, bytes;
  const double lat[2] = {1, 0}, lon[2] = {0, 1};
  // Boxes are given north first and west first, so {0, 1} is the wrong way round; 91 is beyond the
  // pole and NAN must not slip through the comparisons.
  const double south_first[2] = {0, 1}, beyond[2] = {91, 0}, nan_lat[2] = {NAN, 0};
  EXPECT_EQ(PGS_DEM_GetSize(PGSd_DEM_TAG2, PGSd_DEM_ELEV, 23, lat, lon, &rows, &cols, &bytes), PGSDEM_E_BAD_ARGUMENT);
  EXPECT_EQ(PGS_DEM_GetSize(PGSd_DEM_TAG2, PGSd_DEM_ELEV, 22, south_first, lon, &rows, &cols, &bytes), PGSDEM_E_BAD_ARGUMENT);
  EXPECT_EQ(PGS_DEM_GetSize(PGSd_DEM_TAG2, PGSd_DEM_ELEV, 22, beyond, lon, &rows, &cols, &bytes), PGSDEM_E_BAD_ARGUMENT);
  EXPECT_EQ(PGS_DEM_GetSize(PGSd_DEM_TAG2, PGSd_DEM_ELEV, 22, nan_lat, lon, &rows, &cols, &bytes), PGSDEM_E_BAD_ARGUMENT);
  // Tag 4 is a known tag that is not open, while 7 in the next check is no tag at all; the two
  // must give different statuses.
  EXPECT_EQ(PGS_DEM_GetSize(PGSd_DEM_TAG4, PGSd_DEM_ELEV, 22, lat, lon, &rows, &cols, &bytes), PGSDEM_E_CANNOT_ACCESS_DATA);
  EXPECT_EQ(PGS_DEM_GetSize(7, PGSd_DEM_ELEV, 22, lat, lon, &rows, &cols, &bytes), PGSDEM_E_IMPROPER_TAG);
  int16_t buf[8];
  double first[2], step[2];
  EXPECT_EQ(PGS_DEM_GetRegion(k_tag2, 1, PGSd_DEM_ELEV, 22, 2, lat, lon, buf, nullptr, first, step), PGSDEM_E_BAD_ARGUMENT);
  // One tag that is not open fails the whole call, even though tag 2 alone could serve the box.
  EXPECT_EQ(PGS_DEM_GetRegion(k_both, 2, PGSd_DEM_ELEV, 22, 1, lat, lon, buf, nullptr, first, step),
            PGSDEM_E_CANNOT_ACCESS_DATA);
  const double p_lat = 95, p_lon = 0;
  EXPECT_EQ(PGS_DEM_GetPoint(k_tag2, 1, PGSd_DEM_ELEV, 22, &p_lat, &p_lon, 1, 1, buf), PGSDEM_E_BAD_ARGUMENT);
  EXPECT_EQ(PGS_DEM_GetPoint(k_tag2, 1, PGSd_DEM_ELEV, 22, &p_lat, &p_lon, 0, 1, buf), PGSDEM_E_BAD_ARGUMENT);
}

TEST(DemLayer, FillAndSeveralResolutions) {
  dem_files d;
  // Tag 2: 1-degree cells over 0..30N, 0..30E only; tag 4: half-degree cells everywhere.
  d.grid(PGSd_DEM_TAG2, PGSd_DEM_ELEV, 1.0, 30, 0, 0, 30, 30, elev_code);
  d.grid(PGSd_DEM_TAG2, PGSd_DEM_WATER_LAND, 1.0, 30, 0, 0, 30, 30, lw_code);
  // Values 20000 to 20999, which elev_code does not produce within the tag 2 box, so an elevation
  // shows which tag it came from.
  auto half = [](long r, long c) { return 20000 + static_cast<int>((r + c) % 1000); };
  d.grid(PGSd_DEM_TAG4, PGSd_DEM_ELEV, 0.5, 90, -90, -180, 180, 45, half);
  d.grid(PGSd_DEM_TAG4, PGSd_DEM_WATER_LAND, 0.5, 90, -90, -180, 180, 45, lw_code);
  d.pcf.install();
  ASSERT_EQ(PGS_DEM_Open(k_both, 2, k_layers, 2), PGS_S_SUCCESS);

  // A box over the edge of the tag-2 tiles: with tag 2 alone the outside is fill.
  const double lat[2] = {1.5, -1.5}, lon[2] = {0.5, 1.5};
  int16_t e[8];
  double ext[2], first[2], step[2];
  // The box covers rows 88 to 91 and columns 180 to 181. Rows 90 and 91 lie south of the equator,
  // outside the tag 2 tiles.
  EXPECT_EQ(PGS_DEM_GetRegion(k_tag2, 1, PGSd_DEM_ELEV, 22, 1, lat, lon, e, ext, first, step),
            PGSDEM_M_FILLVALUE_INCLUDED);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j)
      EXPECT_EQ(e[i * 2 + j], i < 2 ? elev_code(88 + i, 180 + j) : PGSd_DEM_FILL_ELEV) << i << "," << j;
  // Fill cells are left out of the extremes. Row 89 wraps past 32000, so the minimum is 309 from
  // the second row and the maximum 31949 from the first.
  EXPECT_EQ(ext[0], std::min({elev_code(88, 180), elev_code(88, 181), elev_code(89, 180), elev_code(89, 181)}));
  EXPECT_EQ(ext[1], std::max({elev_code(88, 180), elev_code(88, 181), elev_code(89, 180), elev_code(89, 181)}));

  // Tags {2, 4}: the grid is tag 2's, the gaps take tag 4's cell at each centre.
  EXPECT_EQ(PGS_DEM_GetRegion(k_both, 2, PGSd_DEM_ELEV, 22, 1, lat, lon, e, ext, first, step),
            PGSDEM_M_MULTIPLE_RESOLUTIONS);
  EXPECT_DOUBLE_EQ(step[0], 1.0);
  for (int i = 2; i < 4; ++i)
    for (int j = 0; j < 2; ++j) {
      // Row 2 has its centre at 0.5S, which in half-degree cells is row 90.5 / 0.5 = 181; column 0
      // at 0.5E is 361, so the expected value is 20542.
      const double clat = first[0] - i, clon = first[1] + j;
      const long r4 = static_cast<long>(std::floor((90 - clat) / 0.5)), c4 = static_cast<long>(std::floor((clon + 180) / 0.5));
      EXPECT_EQ(e[i * 2 + j], half(r4, c4));
    }
  // Tags {4, 2}: tag 4's grid, everything from tag 4.
  const int32_t four_two[] = {PGSd_DEM_TAG4, PGSd_DEM_TAG2};
  int32_t rows = 0, cols = 0, bytes = 0;
  ASSERT_EQ(PGS_DEM_GetSize(PGSd_DEM_TAG4, PGSd_DEM_ELEV, 22, lat, lon, &rows, &cols, &bytes), PGS_S_SUCCESS);
  // On the half-degree grid 1.5N to 1.5S runs from row 177 to 183 and 0.5E to 1.5E from column 361
  // to 363, both ends included.
  EXPECT_EQ(rows, 7);
  EXPECT_EQ(cols, 3);
  std::vector<int16_t> e4(static_cast<size_t>(rows * cols));
  // Plain success, since the first tag covers the whole box and nothing is taken from the second.
  EXPECT_EQ(PGS_DEM_GetRegion(four_two, 2, PGSd_DEM_ELEV, 22, 1, lat, lon, e4.data(), nullptr, first, step),
            PGS_S_SUCCESS);
  EXPECT_EQ(e4[0], half(177, 361));

  // Points: outside tag 2 is fill alone, tag 4 with the list.
  pgs_status st = 0;
  EXPECT_EQ(point_elev(k_tag2, 1, -10.2, 5.3, &st), PGSd_DEM_FILL_ELEV);
  EXPECT_EQ(st, PGSDEM_M_FILLVALUE_INCLUDED);
  // 10.2S and 5.3E fall in half-degree row 200 and column 370, giving 20570; the status tells that
  // a later tag supplied it.
  EXPECT_EQ(point_elev(k_both, 2, -10.2, 5.3, &st), half(200, 370));
  EXPECT_EQ(st, PGSDEM_M_MULTIPLE_RESOLUTIONS);
  // Within the tag 2 tiles the first tag answers alone, so the status is plain success.
  EXPECT_EQ(point_elev(k_both, 2, 10.2, 5.3, &st), elev_code(79, 185));
  EXPECT_EQ(st, PGS_S_SUCCESS);
}

TEST(DemLayer, TileOrderByteOrderAndNodata) {
  dem_files d;
  pgs_dem_tile_info g = elev_tile_10deg();
  // Both tiles cover the same cells under versions 1 and 2; the lower version must win.
  d.tile_file(g, [](long, long) { return 111; });   // listed first: holds
  d.tile_file(g, [](long, long) { return 222; });
  // A big-endian tile with its own NODATA (-1) east of them.
  g.ul_lon = 10.5;
  // Only the first cell is -1; the others run from -299 to -201, so none of them can be taken for
  // the NODATA value set below.
  const std::string bil = d.tile_file(g, [](long r, long c) { return r == 0 && c == 0 ? -1 : static_cast<int>(r * 10 + c - 300); });
  {
    std::ifstream in(bil, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Swaps the two bytes of every 16-bit cell; the header must then say so, or the values would
    // be read reversed.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    std::ofstream(bil, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(replace_in_header(bil, "BYTEORDER I", "BYTEORDER M"));
    ASSERT_TRUE(replace_in_header(bil, "NODATA -32768", "NODATA -1"));
  }
  d.pcf.install();
  ASSERT_EQ(PGS_DEM_Open(k_tag2, 1, k_elev, 1), PGS_S_SUCCESS);
  EXPECT_EQ(point_elev(k_tag2, 1, 5.5, 5.5), 111);
  const double lat[2] = {9.5, 8.5}, lon[2] = {9.5, 11.5};
  int16_t e[6];
  double first[2], step[2];
  EXPECT_EQ(PGS_DEM_GetRegion(k_tag2, 1, PGSd_DEM_ELEV, 22, 1, lat, lon, e, nullptr, first, step),
            PGSDEM_M_FILLVALUE_INCLUDED);
  // The first column comes from the western tile. The next two come from the swapped tile, whose
  // NODATA cell must be returned as the layer's own fill value and not as -1.
  const int16_t want[6] = {111, PGSd_DEM_FILL_ELEV, -299, 111, -290, -289};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(e[i], want[i]) << i;
}

// Each case spoils one property of an otherwise good tile, and the open must fail with a log entry
// giving the matching reason.
TEST(DemLayer, MalformedTilesAreRefused) {
  struct bad_case {
    const char* what;
    // Changes the tile description before writing, whereas from and to alter the header
    // afterwards, for faults put in by hand into a finished file.
    std::function<void(pgs_dem_tile_info&)> tile;
    const char* from;   // header text replaced ("" none)
    const char* to;
    const char* reason;
  } cases[] = {
      {"cell not dividing 180", [](pgs_dem_tile_info& g) { g.lat_step = g.lon_step = 0.7; g.ul_lat = 89.65; g.ul_lon = -179.65; },
       "", "", "divide 360 and 180"},
      {"off the lattice", [](pgs_dem_tile_info& g) { g.ul_lon = 0.7; }, "", "", "not cell centres"},
      {"across 180", [](pgs_dem_tile_info& g) { g.ul_lon = 175.5; }, "", "", "across 180"},
      // Corners and cell sizes that put the tile some 1e59 cells off the grid: refused, no
      // index formed from them.
      {"corner far off the globe", [](pgs_dem_tile_info& g) { g.ul_lat = 1.1e59; }, "", "", "not cell centres"},
      {"cell size of 1e-300 degrees", [](pgs_dem_tile_info&) {}, "XDIM 1", "XDIM 1e-300", "divide 360 and 180"},
      // 2^33 + 2000 columns and half as many rows: more cells than a grid index holds.
      {"grid beyond 32-bit indices",
       [](pgs_dem_tile_info& g) {
         // 8589936592 is 2^33 + 2000, so the cells divide the globe evenly and the tile can be
         // refused only for the number of cells.
         const double step = 360.0 / 8589936592.0;
         g.lat_step = g.lon_step = step;
         // Half a step from the pole and from 180W keeps the corner on a cell centre, so that the
         // lattice check does not refuse the tile first.
         g.ul_lat = 90.0 - 0.5 * step;
         g.ul_lon = -180.0 + 0.5 * step;
       },
       "", "", "cells around the globe"},
      {"wrong bits", [](pgs_dem_tile_info&) {}, "NBITS 16", "NBITS 8", "NBITS must be 16"},
      {"other layer", [](pgs_dem_tile_info&) {}, "DEMLAYER 1", "DEMLAYER 10000000", "DEMLAYER is 10000000"},
      {"unsigned", [](pgs_dem_tile_info&) {}, "PIXELTYPE SIGNEDINT", "PIXELTYPE UNSIGNEDINT", "PIXELTYPE"},
      {"no cell size", [](pgs_dem_tile_info&) {}, "XDIM 1", "XDIMENSION 1", "XDIM"},
      {"short data", [](pgs_dem_tile_info&) {}, "NROWS 10", "NROWS 11", "fewer bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new set of files for every case, so that neither tiles nor log entries of an earlier case
    // can satisfy the checks.
    dem_files d;
    pgs_dem_tile_info g = elev_tile_10deg();
    c.tile(g);
    // Writes 10 rows of data; the "short data" case then claims 11 rows in the header, more than
    // the file holds.
    const std::string bil = d.tile_file(g, [](long, long) { return 5; });
    if (*c.from) {
      ASSERT_TRUE(replace_in_header(bil, c.from, c.to));
    }
    d.pcf.install();
    EXPECT_EQ(PGS_DEM_Open(k_tag2, 1, k_elev, 1), PGSDEM_E_CANNOT_ACCESS_DATA);
    // The status is the same for every case, so the reason in the log is what shows that the
    // intended check refused the tile.
    EXPECT_NE(d.pcf.log().find(c.reason), std::string::npos) << d.pcf.log();
  }
}
