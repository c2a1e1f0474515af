// Reference frames: geodetic conversions against pyproj, sidereal time against its
// published value, ECI to ECR against ERFA's own celestial-to-terrestrial matrix, and the
// UT1 and polar-motion file.
#include <erfa.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>

#include "geo_fixture.h"
#include "test_python.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

TEST(geo_frames, geodetic_conversions_agree_with_pyproj) {
  // ECR points on and off the ellipsoid, near and at the poles, at the equator, from 20 km
  // below to 180 km above the surface (where PROJ's own inverse is good to a fraction of a
  // millimetre; far from the surface it drifts by millimetres, while ours stays exact).
  std::vector<std::array<double, 3>> pts = {{6378137.0, 0, 0},          {0, 0, 6356752.314245},
                                            {0, 0, -6356752.314245 - 1000}, {4510731.0, 4510731.0, 0},
                                            {-2694044.4, -4266368.8, 3888310.6}, {1.0, 1.0, 6400000.0},
                                            {6500000.0, -12.5, 1.0e-3},  {-1000000.0, 2000000.0, -5800000.0}};
  uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 40; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const double lon = (x % 3600000) / 10000.0 - 180.0, lat = ((x >> 22) % 1800000) / 10000.0 - 90.0;
    const double h = static_cast<double>((x >> 44) % 200000) - 20000.0;
    double p[3];
    ASSERT_EQ(PGS_CSC_GEOtoECR(lon * DEG, lat * DEG, h, "WGS84", p), PGS_S_SUCCESS);
    pts.push_back({p[0], p[1], p[2]});
  }
  std::ostringstream prog;
  prog.precision(17);
  prog << "from pyproj import Transformer\n"
          "t = Transformer.from_crs('EPSG:4978', 'EPSG:4979', always_xy=True)\n"
          "for x, y, z in [";
  for (const auto& p : pts) prog << '(' << p[0] << ',' << p[1] << ',' << p[2] << "),";
  prog << "]:\n    lon, lat, h = t.transform(x, y, z)\n    print(repr(lon), repr(lat), repr(h))\n";
  bool ok = false;
  const auto rows = parse_rows(run_python(prog.str(), &ok));
  ASSERT_TRUE(ok);
  ASSERT_EQ(rows.size(), pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    double lon, lat, h;
    const pgs_status st = PGS_CSC_ECRtoGEO(pts[i].data(), "WGS84", &lon, &lat, &h);
    EXPECT_TRUE(st == PGS_S_SUCCESS || (st == PGSCSC_W_INVALID_ALTITUDE && h < -50e3)) << i;
    // Differences in metres on the ground (radius of the point).
    const double radius = std::sqrt(pts[i][0] * pts[i][0] + pts[i][1] * pts[i][1] + pts[i][2] * pts[i][2]);
    EXPECT_LT(std::fabs(lat / DEG - rows[i][1]) * DEG * radius, 1e-3) << i;
    EXPECT_LT(std::fabs(eraAnpm((lon / DEG - rows[i][0]) * DEG)) * std::hypot(pts[i][0], pts[i][1]), 1e-3) << i;
    EXPECT_NEAR(h, rows[i][2], 1e-3) << i;
    // And back.
    double back[3];
    ASSERT_EQ(PGS_CSC_GEOtoECR(lon, lat, h, "WGS84", back), PGS_S_SUCCESS);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], pts[i][k], 1e-3) << i;
  }
  // At spacecraft heights the two conversions still invert each other exactly.
  for (double alt : {705e3, 850e3}) {
    double p[3], lon, lat, h;
    ASSERT_EQ(PGS_CSC_GEOtoECR(-77.1 * DEG, 63.3167 * DEG, alt, "WGS84", p), PGS_S_SUCCESS);
    ASSERT_EQ(PGS_CSC_ECRtoGEO(p, "WGS84", &lon, &lat, &h), PGS_S_SUCCESS);
    EXPECT_NEAR(lat / DEG, 63.3167, 1e-10);   // 12 micrometres
    EXPECT_NEAR(lon / DEG, -77.1, 1e-10);
    EXPECT_NEAR(h, alt, 1e-6);
  }
  double lon, lat, h;
  const double a[3] = {6378137.0, 0, 0};
  EXPECT_EQ(PGS_CSC_ECRtoGEO(a, "WGS84", &lon, &lat, &h), PGS_S_SUCCESS);
  EXPECT_EQ(lon, 0.0);
  EXPECT_EQ(lat, 0.0);
  EXPECT_NEAR(h, 0.0, 1e-9);
}

TEST(geo_frames, geodetic_statuses) {
  double lon, lat, h, p[3];
  const double a[3] = {6378137.0, 0, 0};
  EXPECT_EQ(PGS_CSC_ECRtoGEO(a, "SPHERE", &lon, &lat, &h), PGSCSC_W_DEFAULT_EARTH_MODEL);
  EXPECT_NEAR(h, 0.0, 1e-9);   // WGS84 used
  const double deep[3] = {1000.0, 0, 0};
  EXPECT_EQ(PGS_CSC_ECRtoGEO(deep, "WGS84", &lon, &lat, &h), PGSCSC_W_INVALID_ALTITUDE);
  const double nan3[3] = {NAN, 0, 0};
  EXPECT_EQ(PGS_CSC_ECRtoGEO(nan3, "WGS84", &lon, &lat, &h), PGS_E_TOOLKIT);
  EXPECT_TRUE(is_no_value(lon) && is_no_value(lat) && is_no_value(h));
  EXPECT_EQ(PGS_CSC_GEOtoECR(0.0, 91.0 * DEG, 0.0, "WGS84", p), PGS_E_TOOLKIT);
  EXPECT_TRUE(is_no_value(p[0]) && is_no_value(p[2]));
  EXPECT_EQ(PGS_CSC_GEOtoECR(0.0, 0.0, 0.0, nullptr, p), PGSCSC_W_DEFAULT_EARTH_MODEL);
  EXPECT_EQ(p[0], 6378137.0);
}

TEST(geo_frames, sidereal_time_at_j2000_is_the_published_value) {
  geo_setup s;
  s.start = "2000-01-01T12:00:00Z";   // UT1-UTC 0: UT1 is 12:00:00
  s.ephemeris = s.attitude = false;
  geo_fixture fx(s);
  double gmst = 0, gast = 0;
  ASSERT_EQ(pgs_csc_sidereal_time(fx.t_start, &gmst, &gast), PGS_S_SUCCESS);
  EXPECT_NEAR(gmst / DEG, 280.46061837, 5.1e-9);   // half a unit of the last published decimal
  // The rotation uses that sidereal time: the true equinox of date lies at longitude -GAST.
  double m[3][3], np[3][3], omega;
  ASSERT_EQ(pgs_csc_eci_to_ecr_matrix(fx.t_start, m, &omega), PGS_S_SUCCESS);
  eraPnm80(2451545.0, (64.184) / 86400.0, np);
  const double equinox_eci[3] = {np[0][0], np[0][1], np[0][2]};   // first row: true x axis in J2000
  double e[3];
  eraRxp(m, const_cast<double*>(equinox_eci), e);
  EXPECT_NEAR(std::atan2(e[1], e[0]), -eraAnpm(gast), 1e-12);
}

// ECI to ECR against ERFA's IAU 2006/2000A celestial-to-terrestrial matrix (with the frame
// bias between ICRS and J2000 mean): two different reductions agree within a metre at the
// spacecraft's distance, while leaving out precession and nutation costs tens of kilometres.
TEST(geo_frames, eci_to_ecr_agrees_with_an_independent_reduction) {
  geo_setup s;
  s.start = "2010-06-15T00:00:00Z";
  s.ephemeris = s.attitude = false;
  s.dut1 = 0.2876;
  s.xp = 0.1;
  s.yp = 0.35;
  geo_fixture fx(s);
  for (double hours : {0.0, 5.3, 17.9}) {
    const double t = fx.t_start + hours * 3600.0;
    const std::string utc = fx.utc(t);
    const double eci[1][6] = {{7083e3 * 0.6, -7083e3 * 0.48, 7083e3 * 0.64, 0, 0, 0}};
    double ecr[1][6];
    ASSERT_EQ(PGS_CSC_ECItoECR(0, utc.c_str(), nullptr, eci, ecr), PGS_S_SUCCESS) << utc;
    // ERFA: TT and UT1 as two-part Julian dates.
    const double tt2 = (t + 27 + 32.184) / 86400.0, ut12 = (t + 27 - 34 + 0.2876) / 86400.0;   // TAI-UTC 34 s
    double rc2t[3][3], rb[3][3], rp[3][3], rbp[3][3];
    eraC2t06a(2448988.5, tt2, 2448988.5, ut12, 0.1 / 3600 * PI / 180, 0.35 / 3600 * PI / 180, rc2t);
    eraBp00(2451545.0, 0.0, rb, rp, rbp);
    double icrs[3], expect[3];
    eraTrxp(rb, const_cast<double*>(eci[0]), icrs);   // J2000 mean -> ICRS
    eraRxp(rc2t, icrs, expect);
    const double d = std::hypot(std::hypot(ecr[0][0] - expect[0], ecr[0][1] - expect[1]), ecr[0][2] - expect[2]);
    EXPECT_LT(d, 1.0) << utc;
    // The Earth's rotation alone is far off.
    double gmst = 0;
    pgs_csc_sidereal_time(t, &gmst, nullptr);
    const double c = std::cos(gmst), sn = std::sin(gmst);
    const double rot[3] = {c * eci[0][0] + sn * eci[0][1], -sn * eci[0][0] + c * eci[0][1], eci[0][2]};
    EXPECT_GT(std::hypot(std::hypot(rot[0] - expect[0], rot[1] - expect[1]), rot[2] - expect[2]), 10e3);
  }
}

TEST(geo_frames, velocities_and_the_inverse) {
  geo_setup s;
  s.ephemeris = s.attitude = false;
  s.dut1 = -0.1;
  s.xp = 0.2;
  s.yp = 0.4;
  geo_fixture fx(s);
  const std::string utc = fx.utc(fx.t_start + 3000.0);
  // An inertial state: the ECR velocity is the derivative of the ECR position.
  const double eci[3][6] = {{7.0e6, 1.0e5, -2.0e5, -100.0, 7000.0, 1500.0},
                            {7.0e6 - 100.0, 1.0e5 + 7000.0, -2.0e5 + 1500.0, -100.0, 7000.0, 1500.0},
                            {7.0e6 + 100.0, 1.0e5 - 7000.0, -2.0e5 - 1500.0, -100.0, 7000.0, 1500.0}};
  const double offsets[3] = {0.0, 1.0, -1.0};
  double ecr[3][6];
  ASSERT_EQ(PGS_CSC_ECItoECR(3, utc.c_str(), offsets, eci, ecr), PGS_S_SUCCESS);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(ecr[0][3 + k], (ecr[1][k] - ecr[2][k]) / 2.0, 2e-3) << k;
  // A point fixed on the ground has no ECR velocity after the round trip.
  const double ground[1][6] = {{4510731.0, 4510731.0, 10.0, 0, 0, 0}};
  double in_eci[1][6], back[1][6];
  ASSERT_EQ(PGS_CSC_ECRtoECI(1, utc.c_str(), offsets, ground, in_eci), PGS_S_SUCCESS);
  EXPECT_NEAR(std::hypot(in_eci[0][3], in_eci[0][4]), 7.2921158553e-5 * 4510731.0 * std::sqrt(2.0), 1e-3);
  ASSERT_EQ(PGS_CSC_ECItoECR(1, utc.c_str(), offsets, in_eci, back), PGS_S_SUCCESS);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(back[0][k], ground[0][k], 1e-6) << k;
}

TEST(geo_frames, ut1_file_statuses) {
  geo_setup s;
  s.ephemeris = s.attitude = false;
  geo_fixture fx(s);
  const std::string utc = fx.utc(fx.t_start);
  const double eci[2][6] = {{7e6, 0, 0, 0, 0, 0}, {7e6, 0, 0, 0, 0, 0}};
  double ecr[2][6];
  // The rows run from two days before to three days after: a time beyond gives no value.
  const double offsets[2] = {0.0, 10 * 86400.0};
  EXPECT_EQ(PGS_CSC_ECItoECR(2, utc.c_str(), offsets, eci, ecr), PGSCSC_W_BAD_TRANSFORM_VALUE);
  EXPECT_FALSE(is_no_value(ecr[0][0]));
  EXPECT_TRUE(is_no_value(ecr[1][0]) && is_no_value(ecr[1][5]));
  const double far[1] = {-10 * 86400.0};
  EXPECT_EQ(PGS_CSC_ECItoECR(1, utc.c_str(), far, eci, ecr), PGSTD_E_NO_UT1_VALUE);
  EXPECT_TRUE(is_no_value(ecr[0][0]));
  EXPECT_EQ(PGS_CSC_ECItoECR(-1, utc.c_str(), far, eci, ecr), PGSCSC_E_BAD_ARRAY_SIZE);
  EXPECT_EQ(PGS_CSC_ECItoECR(1, "yesterday", far, eci, ecr), PGSTD_E_TIME_FMT_ERROR);
  EXPECT_TRUE(is_no_value(ecr[0][0]));

  // Predicted rows, a malformed file, an unlisted file.
  const long mjd = static_cast<long>(std::floor(fx.t_start / 86400.0 + 48988.0));
  const struct {
    std::string text;
    pgs_status st;
    const char* why;
  } cases[] = {
      {"# predicted\n" + std::to_string(mjd) + " 0 0 0.1 O\n" + std::to_string(mjd + 1) + " 0 0 0.1 P\n",
       PGSCSC_W_PREDICTED_UT1, nullptr},
      {std::to_string(mjd) + " 0 0 0.1 O\n" + std::to_string(mjd + 1) + " 0 0 0.1\n", PGSTD_E_NO_UT1_VALUE,
       "malformed line 2"},
      {std::to_string(mjd) + " 0 0 1.5 O\n", PGSTD_E_NO_UT1_VALUE, "malformed line 1"},
      {std::to_string(mjd + 1) + " 0 0 0 O\n" + std::to_string(mjd) + " 0 0 0 O\n", PGSTD_E_NO_UT1_VALUE,
       "line 2 is out of time order"},
      {"# nothing\n", PGSTD_E_NO_UT1_VALUE, "holds no rows"},
      // Lines are read up to 1024 characters (a longer one is not read into memory whole).
      {"# " + std::string(5000, 'x') + "\n" + std::to_string(mjd) + " 0 0 0.1 O\n" + std::to_string(mjd + 1) +
           " 0 0 0.1 O\n",
       PGSTD_E_NO_UT1_VALUE, "line 1 is longer than 1024 characters"},
      {std::to_string(mjd) + " 0 0 0.1 O\n" + std::string("\0\n", 2) + std::to_string(mjd + 1) + " 0 0 0.1 O\n",
       PGSTD_E_NO_UT1_VALUE, "line 2 holds a NUL byte"},
  };
  for (const auto& c : cases) {
    fx.pcf.write_text("ut1pole.dat", c.text);
    geo_fixture::reset_all();
    EXPECT_EQ(PGS_CSC_ECItoECR(0, fx.utc(fx.t_start + 3600).c_str(), nullptr, eci, ecr), c.st) << c.text;
    if (c.why) {
      EXPECT_NE(fx.pcf.log().find(c.why), std::string::npos) << c.why;
    }
  }
  geo_setup none;
  none.ephemeris = none.attitude = none.ut1 = false;
  geo_fixture fx2(none);
  EXPECT_EQ(PGS_CSC_ECItoECR(0, utc.c_str(), nullptr, eci, ecr), PGSTD_E_NO_UT1_VALUE);
  EXPECT_NE(fx2.pcf.log().find("no UT1 and polar-motion file listed as logical identifier 10401"), std::string::npos);
}

}  // namespace
