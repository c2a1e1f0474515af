// Sun and moon against PyEphem and the published worked examples; day and night against
// PyEphem's civil twilight; solar zenith and azimuth against PyEphem.
#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "geo_fixture.h"
#include "test_python.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

// Angle between two directions given as right ascension and declination (radians).
double separation(double ra1, double dec1, double ra2, double dec2) {
  // ERFA works from the cross and dot products of the two directions, so hundredths of a degree
  // keep their digits where a plain arccosine would lose them. A right ascension on either side of
  // 0h needs no special care here.
  return eraSeps(ra1, dec1, ra2, dec2);
}

// Reads only the first three components, so a six-element position and velocity row can be passed
// as it is. The copy is there because ERFA's C functions take non-const pointers. eraP2s gives a
// longitude between -pi and pi, and eraAnp brings it into 0 to 2 pi, the usual range of a right
// ascension.
void ra_dec(const double v[3], double* ra, double* dec) {
  double r;
  double p[3] = {v[0], v[1], v[2]};
  eraP2s(p, ra, dec, &r);
  *ra = eraAnp(*ra);
}

// PyEphem's date text of a UTC text.
std::string ephem_date(const std::string& utc) {
  // Keeps "YYYY-MM-DDTHH:MM:SS" and drops a fraction and the Z: "2002-09-06T00:00:00Z" becomes
  // "2002/09/06 00:00:00". The text must reach at least to the T, since position 10 is written
  // without a check.
  std::string d = utc.substr(0, 19);
  d[4] = d[7] = '/';
  d[10] = ' ';
  return d;
}

// One Python program handles all the times and prints a row for each, so row i belongs to
// times[i]. The size check before the loop keeps the indexing valid if the script prints less.
TEST(geo_bodies, sun_and_moon_agree_with_pyephem) {
  const std::vector<std::string> times = {"1995-03-21T06:00:00Z", "2002-09-06T00:00:00Z", "2002-12-21T18:30:00Z",
                                          "2008-06-30T23:59:59Z", "2015-11-02T12:00:00Z", "2021-01-01T00:00:00Z"};
  test_pcf pcf;
  pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, std::string(SOURCE_DIR) + "/data");
  pcf.install();
  // Reset after the install, so that the time conversions below work from the leap-second table
  // just named and not from one read by an earlier test.
  pgs_td_reset();
  std::ostringstream prog;
  prog << "import ephem, math\nfor d in [";
  for (const auto& t : times) prog << "'" << ephem_date(t) << "',";
  // PyEphem's a_ra and a_dec are astrometric geocentric places for J2000, so they compare with the
  // toolkit's vectors without any precession. Its distance is in astronomical units, and the
  // factor turns it into kilometres.
  prog << "]:\n"
          "    s = ephem.Sun(); s.compute(d); m = ephem.Moon(); m.compute(d)\n"
          "    print(float(s.a_ra), float(s.a_dec), float(m.a_ra), float(m.a_dec), m.earth_distance * 149597870.7)\n";
  bool ok = false;
  const auto rows = parse_rows(run_python(prog.str(), &ok));
  ASSERT_TRUE(ok);
  ASSERT_EQ(rows.size(), times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    double sun[1][6], moon[1][6], ra, dec;
    // A count of 0 with null offsets asks for the one time given by the text, and fills one row.
    ASSERT_EQ(PGS_CBP_Earth_CB_Vector(0, times[i].c_str(), nullptr, PGSd_CBP_SUN, sun), PGS_S_SUCCESS);
    ASSERT_EQ(PGS_CBP_Earth_CB_Vector(0, times[i].c_str(), nullptr, PGSd_CBP_MOON, moon), PGS_S_SUCCESS);
    ra_dec(sun[0], &ra, &dec);
    EXPECT_LT(separation(ra, dec, rows[i][0], rows[i][1]) / DEG, 0.01) << times[i];
    ra_dec(moon[0], &ra, &dec);
    EXPECT_LT(separation(ra, dec, rows[i][2], rows[i][3]) / DEG, 0.05) << times[i];
    EXPECT_NEAR(std::sqrt(moon[0][0] * moon[0][0] + moon[0][1] * moon[0][1] + moon[0][2] * moon[0][2]) / 1e3,
                rows[i][4], 50.0)
        << times[i];
    // The velocity is the derivative of the position.
    const double offsets[2] = {-30.0, 30.0};
    // Positions 30 s before and after give a central difference over 60 s, in m/s. The moon's path
    // bends so little in that time that the difference itself is off by only about 1e-6 m/s, far
    // below the 0.01 allowed.
    double pv[2][6];
    ASSERT_EQ(PGS_CBP_Earth_CB_Vector(2, times[i].c_str(), offsets, PGSd_CBP_MOON, pv), PGS_S_SUCCESS);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(moon[0][3 + k], (pv[1][k] - pv[0][k]) / 60.0, 0.01) << times[i];
  }
}

// Apparent place of date from a J2000 mean position: precession and nutation (the IAU
// 1976/1980 models the worked examples use), and for the sun the annual aberration.
void apparent(const double j2000[3], const char* utc_text, bool aberration, double* ra, double* dec, double* dist) {
  double tai = 0;
  PGS_TD_UTCtoTAI(utc_text, &tai);
  // Days of Terrestrial Time from 1993-01-01 0h, which is JD 2448988.5: TAI - UTC was 27 s at that
  // epoch, and TT runs 32.184 s ahead of TAI. For 1992-10-12T23:59:00.816Z, tai is 59.184 s short
  // of -80 days, so the sum is exactly -80 days, the 0h of the sun's worked example.
  const double tt2 = (tai + 27 + 32.184) / 86400.0;
  double p[3] = {j2000[0], j2000[1], j2000[2]};
  *dist = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  // The moon goes without this step because it shares the Earth's motion around the sun, which
  // cancels nearly all of the annual aberration.
  if (aberration) {
    double pvh[2][3], pvb[2][3];
    eraEpv00(2448988.5, tt2, pvh, pvb);
    double v[3], u[3], ppr[3];
    // The Earth's barycentric velocity in au per day over the speed of light in the same unit
    // gives the fraction of c that eraAb expects.
    for (int k = 0; k < 3; ++k) v[k] = pvb[1][k] / ERFA_DC;
    const double bm1 = std::sqrt(1.0 - (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    for (int k = 0; k < 3; ++k) u[k] = p[k] / *dist;
    // eraAb takes a unit direction and the distance from observer to sun in au. Here *dist is that
    // distance only because the body is the sun itself. The result is again a unit vector, which
    // is why *dist is taken from the input before this block.
    eraAb(u, v, *dist / 149597870.7e3, bm1, ppr);
    for (int k = 0; k < 3; ++k) p[k] = ppr[k];
  }
  double npm[3][3], q[3], r;
  // The matrix turns mean J2000 axes into the true equator and equinox of date. It comes after
  // aberration, which is worked out in J2000 axes like the Earth's velocity.
  eraPnm80(2448988.5, tt2, npm);
  eraRxp(npm, p, q);
  eraP2s(q, ra, dec, &r);
  *ra = eraAnp(*ra);
}

TEST(geo_bodies, published_worked_examples) {
  test_pcf pcf;
  pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, std::string(SOURCE_DIR) + "/data");
  pcf.install();
  pgs_td_reset();
  // Sun, 1992-10-13 0h TD (TAI-UTC 27 s): RA 198.38083, Dec -7.78507 degrees, to 0.01 degree.
  const char* sun_time = "1992-10-12T23:59:00.816Z";
  double sun[1][6], ra, dec, dist;
  ASSERT_EQ(PGS_CBP_Earth_CB_Vector(0, sun_time, nullptr, PGSd_CBP_SUN, sun), PGS_S_SUCCESS);
  apparent(sun[0], sun_time, true, &ra, &dec, &dist);
  EXPECT_NEAR(ra / DEG, 198.38083, 0.01);
  EXPECT_NEAR(dec / DEG, -7.78507, 0.01);
  // Moon, 1992-04-12 0h TD: RA 134.688470, Dec 13.768368 degrees, 368409.7 km (the example
  // works a series good to about 10 arcseconds).
  const char* moon_time = "1992-04-11T23:59:00.816Z";
  double moon[1][6];
  ASSERT_EQ(PGS_CBP_Earth_CB_Vector(0, moon_time, nullptr, PGSd_CBP_MOON, moon), PGS_S_SUCCESS);
  apparent(moon[0], moon_time, false, &ra, &dec, &dist);
  // Ten arcseconds, about 0.0028 degrees.
  EXPECT_NEAR(ra / DEG, 134.688470, 10.0 / 3600);
  EXPECT_NEAR(dec / DEG, 13.768368, 10.0 / 3600);
  EXPECT_NEAR(dist / 1e3, 368409.7, 1.0);
}

// The spacecraft's own position is turned into a geodetic place and given to PyEphem as an
// observer, so both sides look at the moon from the same point in space.
TEST(geo_bodies, moon_seen_from_the_spacecraft_agrees_with_pyephem) {
  geo_fixture fx;
  std::vector<double> offsets = {0.0, 1500.0, 3000.0, 4500.0, 9000.0};
  std::ostringstream prog;
  prog << "import ephem\nfor d, lat, lon, h in [";
  std::vector<std::array<double, 3>> vecs;
  for (double off : offsets) {
    const std::string utc = fx.utc(fx.t_start + off);
    double moon[1][3], pos[1][3];
    ASSERT_EQ(PGS_CBP_Sat_CB_Vector(3333, 0, utc.c_str(), nullptr, PGSd_CBP_MOON, moon), PGS_S_SUCCESS);
    ASSERT_EQ(PGS_EPH_EphemAttit(3333, 0, utc.c_str(), nullptr, 1, 0, nullptr, pos, nullptr, nullptr, nullptr,
                                 nullptr),
              PGS_S_SUCCESS);
    // Only the position is wanted from the frame conversion, so the velocity half is left at zero.
    double eci[1][6] = {{pos[0][0], pos[0][1], pos[0][2], 0, 0, 0}}, ecr[1][6], lon, lat, h;
    ASSERT_EQ(PGS_CSC_ECItoECR(0, utc.c_str(), nullptr, eci, ecr), PGS_S_SUCCESS);
    PGS_CSC_ECRtoGEO(ecr[0], "WGS84", &lon, &lat, &h);
    // The default six digits would round a longitude in radians by up to 5e-6, some tens of metres
    // at orbital height.
    prog.precision(12);
    prog << "('" << ephem_date(utc) << "'," << lat << ',' << lon << ',' << h << "),";
    vecs.push_back({moon[0][0], moon[0][1], moon[0][2]});
  }
  // Plain numbers set as an observer's lat and lon are radians to PyEphem, as ECRtoGEO returns
  // them. The later tests pass str(lat), which it reads as degrees. Zero pressure turns refraction
  // off. After compute(o), ra and dec are seen from the observer while a_ra and a_dec stay
  // geocentric.
  prog << "]:\n"
          "    o = ephem.Observer(); o.date = d; o.lat = lat; o.lon = lon; o.elevation = h; o.pressure = 0\n"
          "    m = ephem.Moon(); m.compute(o)\n"
          "    print(float(m.ra), float(m.dec), float(m.a_ra), float(m.a_dec))\n";
  bool ok = false;
  const auto rows = parse_rows(run_python(prog.str(), &ok));
  ASSERT_TRUE(ok);
  ASSERT_EQ(rows.size(), offsets.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    double ra, dec;
    ra_dec(vecs[i].data(), &ra, &dec);
    const double sep = separation(ra, dec, rows[i][0], rows[i][1]) / DEG;
    EXPECT_LT(sep, 0.05) << i;
    // The parallax of the spacecraft's position is much larger than that: the vector is
    // really taken from the spacecraft.
    EXPECT_GT(separation(ra, dec, rows[i][2], rows[i][3]) / DEG, 3 * sep) << i;
  }
}

TEST(geo_bodies, statuses) {
  geo_fixture fx;
  const std::string utc = fx.utc(fx.t_start);
  double v6[2][6], v3[2][3];
  EXPECT_EQ(PGS_CBP_Earth_CB_Vector(0, utc.c_str(), nullptr, 3, v6), PGSCBP_E_INVALID_CB_ID);
  // A refused call still writes its output, marking it as having no value.
  EXPECT_TRUE(is_no_value(v6[0][0]));
  EXPECT_EQ(PGS_CBP_Earth_CB_Vector(-2, utc.c_str(), nullptr, 11, v6), PGSCBP_E_BAD_ARRAY_SIZE);
  // 110 years back. With the only time out of range the whole call is an error; below, one bad
  // time out of two gives a warning, and the good row keeps its vector.
  const double long_ago[1] = {-110.0 * 365.25 * 86400.0};
  EXPECT_EQ(PGS_CBP_Earth_CB_Vector(1, utc.c_str(), long_ago, 11, v6), PGSCBP_E_TIME_OUT_OF_RANGE);
  EXPECT_TRUE(is_no_value(v6[0][3]));
  const double offsets[2] = {0.0, 120.0 * 365.25 * 86400.0};
  EXPECT_EQ(PGS_CBP_Earth_CB_Vector(2, utc.c_str(), offsets, 11, v6), PGSCBP_W_BAD_CB_VECTOR);
  EXPECT_FALSE(is_no_value(v6[0][0]));
  EXPECT_TRUE(is_no_value(v6[1][0]));
  EXPECT_EQ(PGS_CBP_Earth_CB_Vector(0, "2002-13-01T00:00:00Z", nullptr, 11, v6), PGSTD_E_TIME_VALUE_ERROR);
  EXPECT_EQ(PGS_CBP_Sat_CB_Vector(7777, 0, utc.c_str(), nullptr, 10, v3), PGSTD_E_SC_TAG_UNKNOWN);
  EXPECT_TRUE(is_no_value(v3[0][0]));
  EXPECT_EQ(PGS_CBP_Sat_CB_Vector(3333, 0, utc.c_str(), nullptr, 12, v3), PGSCBP_E_INVALID_CB_ID);
  // Thirty days on lies past the fixture's spacecraft ephemeris. One such time among good ones is
  // a warning with that row marked; when no time is covered, the call reports the missing
  // ephemeris instead.
  const double beyond[2] = {0.0, 30 * 86400.0};
  EXPECT_EQ(PGS_CBP_Sat_CB_Vector(3333, 2, utc.c_str(), beyond, 10, v3), PGSCBP_W_BAD_CB_VECTOR);
  EXPECT_FALSE(is_no_value(v3[0][0]));
  EXPECT_TRUE(is_no_value(v3[1][2]));
  const double all_beyond[1] = {30 * 86400.0};
  EXPECT_EQ(PGS_CBP_Sat_CB_Vector(3333, 1, utc.c_str(), all_beyond, 10, v3), PGSEPH_E_NO_SC_EPHEM_FILE);
}

// Civil twilight flips within a minute of PyEphem's times for a -6 degree horizon.
TEST(geo_bodies, civil_twilight_agrees_with_pyephem) {
  geo_setup s;
  // Day and night on the ground need no spacecraft files.
  s.ephemeris = s.attitude = false;
  s.start = "2002-09-06T00:00:00Z";
  geo_fixture fx(s);
  const struct {
    double lat, lon;
  } places[] = {{48.1, 11.6}, {-33.9, 151.2}, {0.0, -60.0}, {64.8, -147.7}, {-54.8, -68.3}, {35.0, 139.7}};
  std::ostringstream prog;
  prog << "import ephem\nfor lat, lon in [";
  for (const auto& p : places) prog << '(' << p.lat << ',' << p.lon << "),";
  // The horizon of -6 degrees with use_center and no pressure asks when the sun's centre,
  // unrefracted, passes 6 degrees below the horizon. Each row holds the seconds from the start to
  // the next setting, then to the next rising.
  prog << "]:\n"
          "    o = ephem.Observer(); o.lat = str(lat); o.lon = str(lon); o.elevation = 0; o.pressure = 0\n"
          "    o.horizon = '-6'; o.date = '2002/9/6 00:00:00'\n"
          "    st = o.next_setting(ephem.Sun(), use_center=True); ri = o.next_rising(ephem.Sun(), use_center=True)\n"
          "    print((st - o.date) * 86400.0, (ri - o.date) * 86400.0)\n";
  bool ok = false;
  const auto rows = parse_rows(run_python(prog.str(), &ok));
  ASSERT_TRUE(ok);
  ASSERT_EQ(rows.size(), std::size(places));
  for (size_t i = 0; i < rows.size(); ++i) {
    const double lat = places[i].lat * DEG, lon = places[i].lon * DEG;
    for (int k = 0; k < 2; ++k) {
      // Seconds after the start (no leap second inside the day).
      const double t = fx.t_start + rows[i][k];
      const bool setting = k == 0;
      int32_t before = -999, after = -999;
      // The sun's altitude changes by at most 0.25 degrees in a minute, so the flag must flip
      // within that much of the limit.
      const std::string b = fx.utc(t - 60.0), a = fx.utc(t + 60.0);
      ASSERT_EQ(PGS_CSC_DayNight(0, b.c_str(), nullptr, &lat, &lon, PGSd_CSC_CIVIL_TWILIGHT, &before), PGS_S_SUCCESS);
      ASSERT_EQ(PGS_CSC_DayNight(0, a.c_str(), nullptr, &lat, &lon, PGSd_CSC_CIVIL_TWILIGHT, &after), PGS_S_SUCCESS);
      // The flag is 1 for night and 0 for day: a setting goes from 0 to 1, a rising from 1 to 0.
      EXPECT_EQ(before, setting ? 0 : 1) << places[i].lat << " " << places[i].lon << " " << b;
      EXPECT_EQ(after, setting ? 1 : 0) << places[i].lat << " " << places[i].lon << " " << a;
    }
  }
}

TEST(geo_bodies, daynight_statuses) {
  geo_setup s;
  s.ephemeris = s.attitude = false;
  geo_fixture fx(s);
  const std::string utc = fx.utc(fx.t_start);
  // The middle latitude, 95 degrees, is impossible. Its flag must stay at the -999 set beforehand
  // while its neighbours are filled in, and the same point asked for alone makes the call fail.
  const double lat[3] = {10 * DEG, 95 * DEG, -20 * DEG}, lon[3] = {0, 0, 0};
  int32_t flag[3] = {-999, -999, -999};
  EXPECT_EQ(PGS_CSC_DayNight(3, utc.c_str(), nullptr, lat, lon, 90, flag), PGSCSC_W_ERROR_IN_DAYNIGHT);
  EXPECT_NE(flag[0], -999);
  EXPECT_EQ(flag[1], -999);
  EXPECT_NE(flag[2], -999);
  EXPECT_EQ(PGS_CSC_DayNight(0, utc.c_str(), nullptr, lat + 1, lon, 90, flag), PGS_E_TOOLKIT);
  EXPECT_EQ(PGS_CSC_DayNight(0, utc.c_str(), nullptr, lat, lon, 89, flag), PGSCSC_E_INVALID_LIMITTAG);
  EXPECT_EQ(PGS_CSC_DayNight(-3, utc.c_str(), nullptr, lat, lon, 90, flag), PGSCSC_E_BAD_ARRAY_SIZE);
  EXPECT_EQ(PGS_CSC_DayNight(0, "2002-09-06", nullptr, lat, lon, 90, flag), PGS_S_SUCCESS);
  // Earth rotation needs UT1, and the fixture's rows do not reach 30 days back.
  const double far[1] = {-30 * 86400.0};
  EXPECT_EQ(PGS_CSC_DayNight(1, utc.c_str(), far, lat, lon, 90, flag), PGSTD_E_NO_UT1_VALUE);
  // The limits: at a time when the sun stands 9 degrees below the horizon somewhere, civil
  // twilight says night and astronomical twilight says day.
  // Find such a point along the equator from the sun's position.
  double sun[1][6], ecr[1][6];
  ASSERT_EQ(PGS_CBP_Earth_CB_Vector(0, utc.c_str(), nullptr, 11, sun), PGS_S_SUCCESS);
  ASSERT_EQ(PGS_CSC_ECItoECR(0, utc.c_str(), nullptr, sun, ecr), PGS_S_SUCCESS);
  double slon, slat, sh;
  PGS_CSC_ECRtoGEO(ecr[0], "WGS84", &slon, &slat, &sh);
  const double plat = 0.0;
  // Solar elevation e on the equator at longitude slon + d: sin e = cos(slat) cos(d).
  const double d = std::acos(std::sin(-9 * DEG) / std::cos(slat));
  const double plon = slon + d;
  int32_t civil = -1, astro = -1, nautical = -1, sunset = -1;
  PGS_CSC_DayNight(0, utc.c_str(), nullptr, &plat, &plon, PGSd_CSC_CIVIL_TWILIGHT, &civil);
  PGS_CSC_DayNight(0, utc.c_str(), nullptr, &plat, &plon, PGSd_CSC_NAUTICAL_TWILIGHT, &nautical);
  PGS_CSC_DayNight(0, utc.c_str(), nullptr, &plat, &plon, PGSd_CSC_ASTRONOMICAL_TWILIGHT, &astro);
  PGS_CSC_DayNight(0, utc.c_str(), nullptr, &plat, &plon, PGSd_CSC_SUNSET, &sunset);
  // Nine degrees down is past the sunset and civil (-6) limits but short of the nautical (-12) and
  // astronomical (-18) ones.
  EXPECT_EQ(civil, 1);
  EXPECT_EQ(sunset, 1);
  EXPECT_EQ(nautical, 0);
  EXPECT_EQ(astro, 0);
}

// Solar zenith and azimuth at ground points against PyEphem's altitude and azimuth.
TEST(geo_bodies, solar_zenith_and_azimuth_agree_with_pyephem) {
  geo_setup s;
  s.ephemeris = s.attitude = false;
  geo_fixture fx(s);
  const struct {
    double lat, lon, hours;
  } cases[] = {{48.1, 11.6, 8.0}, {-33.9, 151.2, 2.0}, {0.0, -60.0, 14.0}, {64.8, -147.7, 22.0}, {20.0, 80.0, 3.5}};
  std::ostringstream prog;
  prog << "import ephem\nfor lat, lon, d in [";
  for (const auto& c : cases) prog << '(' << c.lat << ',' << c.lon << ",'" << ephem_date(fx.utc(fx.t_start + c.hours * 3600)) << "'),";
  prog << "]:\n"
          "    o = ephem.Observer(); o.lat = str(lat); o.lon = str(lon); o.elevation = 0; o.pressure = 0; o.date = d\n"
          "    s = ephem.Sun(); s.compute(o)\n"
          "    print(float(s.alt), float(s.az))\n";
  bool ok = false;
  const auto rows = parse_rows(run_python(prog.str(), &ok));
  ASSERT_TRUE(ok);
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string utc = fx.utc(fx.t_start + cases[i].hours * 3600);
    double sun[1][6], ecr[1][6], point[3];
    ASSERT_EQ(PGS_CBP_Earth_CB_Vector(0, utc.c_str(), nullptr, 11, sun), PGS_S_SUCCESS);
    ASSERT_EQ(PGS_CSC_ECItoECR(0, utc.c_str(), nullptr, sun, ecr), PGS_S_SUCCESS);
    const double lat = cases[i].lat * DEG, lon = cases[i].lon * DEG;
    PGS_CSC_GEOtoECR(lon, lat, 0.0, "WGS84", point);
    // Taking the ground point away from the sun's position includes the solar parallax, up to
    // about 9 arcseconds. The vector is in metres and not normalised.
    const double toward[3] = {ecr[0][0] - point[0], ecr[0][1] - point[1], ecr[0][2] - point[2]};
    double zen, azi, refr;
    const pgs_status st = PGS_CSC_ZenithAzimuth(toward, lat, lon, 0.0, 11, 0, 0, &zen, &azi, &refr);
    const double alt = rows[i][0], az = rows[i][1];
    // A sun below the horizon is only a warning, and the angles are still checked afterwards.
    EXPECT_EQ(st, alt < 0 ? PGSCSC_W_BELOW_HORIZON : PGS_S_SUCCESS) << i;
    EXPECT_NEAR(zen / DEG, 90.0 - alt / DEG, 0.01) << i;
    // PyEphem counts azimuth from 0 to 360 degrees and the toolkit from -180 to 180, so -90
    // against 270 must be wrapped to a difference of 0. Azimuth grows less certain toward the
    // zenith, so the tolerance widens with altitude: 0.02 degrees at 60, and never more than 0.1.
    EXPECT_NEAR(eraAnpm(azi - az) / DEG, 0.0, 0.01 / std::max(0.1, std::cos(alt))) << i;
    EXPECT_GT(azi, -PI - 1e-12);
    EXPECT_LE(azi, PI);
    EXPECT_EQ(refr, 0.0);
  }
}

}  // namespace
