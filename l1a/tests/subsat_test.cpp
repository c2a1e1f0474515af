// The sub-satellite point: the geodetic point below the spacecraft's Earth-fixed position,
// against pyproj's WGS84 conversion; the statuses without files or ephemeris.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "geofin_fixture.h"

namespace {

using namespace geofin;

// Samples 12 times 497 s apart, a span of 5467 s, and converts all the positions in one Python
// run. Output row k must therefore belong to times[k].
TEST(subsat_point, agrees_with_pyproj_geodetic_of_the_earth_fixed_position) {
  geo_fixture fx;
  quiet_run_state();
  std::vector<double> times;
  for (int k = 0; k < 12; ++k) times.push_back(fx.t_start + 497.0 * k + 0.25);
  std::vector<std::array<double, 3>> ecr;
  for (double t : times) {
    // The spacecraft's Earth-fixed position from the toolkit's ephemeris and frames.
    const std::string utc = fx.utc(t);
    double pos[1][3], out[1][6];
    ASSERT_EQ(PGS_EPH_EphemAttit(PGSd_GEO_SC_TAG, 0, utc.c_str(), nullptr, 1, 0, nullptr, pos, nullptr, nullptr,
                                 nullptr, nullptr),
              0);
    // The conversion takes position and velocity together. The velocity is left zero because only
    // the position half of the result is read.
    const double pv[1][6] = {{pos[0][0], pos[0][1], pos[0][2], 0, 0, 0}};
    ASSERT_EQ(PGS_CSC_ECItoECR(0, utc.c_str(), nullptr, pv, out), 0);
    ecr.push_back({out[0][0], out[0][1], out[0][2]});
  }
  std::ostringstream prog;
  // Seventeen significant digits carry a double through text unchanged, so printing adds no error
  // to the comparison.
  prog.precision(17);
  // With always_xy the transform returns longitude before latitude; the script prints latitude
  // first, which is the column order compared below.
  prog << "from pyproj import Transformer\n"
          "t = Transformer.from_crs('EPSG:4978', 'EPSG:4979', always_xy=True)\n"
          "for x, y, z in [";
  for (const auto& p : ecr) prog << "(" << p[0] << "," << p[1] << "," << p[2] << "),";
  prog << "]:\n"
          "    lon, lat, h = t.transform(x, y, z)\n"
          "    print(repr(lat), repr(lon), repr(h))\n";
  bool ok = false;
  const auto rows = parse_rows(run_python(prog.str(), &ok));
  ASSERT_TRUE(ok) << "pyproj could not be run by /usr/bin/python3";
  ASSERT_EQ(rows.size(), times.size());
  for (size_t k = 0; k < times.size(); ++k) {
    double lat = 0, lon = 0;
    ASSERT_EQ(getSubSatPt(times[k], &lat, &lon), 0);
    // 1e-7 degree of latitude is about 1 cm on the ground.
    EXPECT_NEAR(lat, rows[k][0], 1e-7) << k;
    EXPECT_NEAR(lon, rows[k][1], 1e-7) << k;
    EXPECT_NEAR(rows[k][2], 705e3, 30e3) << k;   // the orbit's height above WGS84
  }
}

TEST(subsat_point, statuses_without_files_or_ephemeris) {
  geo_fixture fx;
  quiet_run_state();
  // Starting from 1 shows that a failing call itself writes the -9999 fill.
  double lat = 1, lon = 1;
  NoEPH_Files = 1;
  EXPECT_EQ(getSubSatPt(fx.t_start, &lat, &lon), GEO_NO_EPHEMERIS_FILES);
  EXPECT_EQ(lat, -9999.0);
  // The flags are globals, so each is cleared before the next case; otherwise its status would
  // hide the one under test.
  NoEPH_Files = 0;
  NoATT_Files = 1;
  EXPECT_EQ(getSubSatPt(fx.t_start, &lat, &lon), GEO_NO_ATTITUDE_FILES);
  NoATT_Files = 0;
  lat = lon = 1;
  // Twenty days past the fixture's start, with both file flags clear, the failure comes from the
  // time itself.
  EXPECT_EQ(getSubSatPt(fx.t_start + 20 * 86400.0, &lat, &lon), GFIN_NO_SUBSAT);
  EXPECT_EQ(lat, -9999.0);
  EXPECT_EQ(lon, -9999.0);
  EXPECT_EQ(getSubSatPt(std::nan(""), &lat, &lon), GFIN_NO_SUBSAT);
  // A good time still succeeds after the failures.
  EXPECT_EQ(getSubSatPt(fx.t_start, &lat, &lon), 0);
  EXPECT_NE(lat, -9999.0);
}

TEST(subsat_point, no_ut1_file_fails) {
  geo_setup s;
  // Must be set before the fixture is built from this setup.
  s.ut1 = false;
  geo_fixture fx(s);
  quiet_run_state();
  double lat = 0, lon = 0;
  EXPECT_EQ(getSubSatPt(fx.t_start, &lat, &lon), GFIN_NO_SUBSAT);
  EXPECT_EQ(lat, -9999.0);
}

}  // namespace
