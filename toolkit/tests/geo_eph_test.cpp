// Ephemeris and attitude files: interpolation against the closed-form orbit, coverage,
// malformed files, orbit metadata, and the orbit synthesiser program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "geo_fixture.h"

namespace {

// Multiplying by this turns degrees into radians, the unit of the setup's angles and of the
// attitude outputs compared with them; 0.5 * DEG is about 0.0087.
constexpr double DEG = 3.14159265358979323846 / 180.0;

// Length of the difference vector, used for positions in metres and velocities in metres per
// second alike, so a single bound covers the three components together.
double dist(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Asks for 200 times between the records and compares each answer with orbit_state, the formula
// the expected orbit comes from. Both record spacings must meet the same bounds, so doubling the
// step from 30 to 60 s may not cost visible accuracy.
TEST(geo_eph, interpolation_reproduces_the_closed_form_orbit) {
  for (double step : {30.0, 60.0}) {
    geo_setup s;
    s.step = step;
    geo_fixture fx(s);
    const std::string utc = fx.utc(fx.t_start);
    double offsets[200];
    // Each offset moves on by 97.3137 s, which is 7.3137 s more than three steps of 30, so the
    // samples drift through the interval between two records. They run from -5000 to about 14365.4
    // s, short of the 14401 s that the coverage test treats as outside.
    for (int i = 0; i < 200; ++i) offsets[i] = -5000.0 + i * 97.3137;   // off the record times
    int32_t quality[200][2];
    double pos[200][3], vel[200][3];
    // An ASSERT, because the loop below would read unset arrays after a failure. The flags 1, 0
    // ask for ephemeris without attitude, which is why the three attitude outputs may be null.
    ASSERT_EQ(PGS_EPH_EphemAttit(3333, 200, utc.c_str(), offsets, 1, 0, quality, pos, vel, nullptr, nullptr, nullptr),
              PGS_S_SUCCESS);
    // The largest errors are kept and tested once after the loop, so a failure shows the worst of
    // the 200 samples and not a message for each.
    double worst = 0, worst_v = 0;
    for (int i = 0; i < 200; ++i) {
      double r[3], v[3];
      orbit_state(fx.orbit, fx.t_start + offsets[i], r, v);
      worst = std::max(worst, dist(r, pos[i]));
      worst_v = std::max(worst_v, dist(v, vel[i]));
      EXPECT_EQ(quality[i][0], 0);
    }
    EXPECT_LT(worst, 1.0) << "step " << step;
    EXPECT_LT(worst_v, 0.05) << "step " << step;
  }
}

// A setup with fixed, nonzero yaw, roll and pitch must return those angles, zero rates, and a
// quaternion that agrees with a direction worked out here without the toolkit. The three angles
// differ in size and sign, so swapping two of them or applying them in another order shows up.
TEST(geo_eph, attitude_angles_rates_and_quaternion) {
  geo_setup s;
  s.yaw = 0.5 * DEG;
  s.roll = -1.0 * DEG;
  s.pitch = 2.0 * DEG;
  geo_fixture fx(s);
  const std::string utc = fx.utc(fx.t_start + 12.5);
  int32_t q[1][2];
  double pos[1][3], vel[1][3], e[1][3], rates[1][3], quat[1][4];
  // A count of 0 with null offsets means one time, the UTC text itself, so arrays of one row are
  // enough.
  ASSERT_EQ(PGS_EPH_EphemAttit(3333, 0, utc.c_str(), nullptr, 1, 1, q, pos, vel, e, rates, quat), PGS_S_SUCCESS);
  // The angles come back in the order yaw, roll, pitch, the same order in which the rotations are
  // multiplied below.
  EXPECT_NEAR(e[0][0], s.yaw, 1e-12);
  EXPECT_NEAR(e[0][1], s.roll, 1e-12);
  EXPECT_NEAR(e[0][2], s.pitch, 1e-12);
  for (double r : rates[0]) EXPECT_NEAR(r, 0.0, 1e-15);
  // The quaternion turns the body z axis (the instrument's nadir with zero attitude) into
  // the ECI direction Yaw * Roll * Pitch * z of the orbital frame, built here from the
  // closed-form state: z toward the centre, y opposite the angular momentum.
  double r[3], v[3];
  // Must be the same instant as the UTC text above, 12.5 s after the start; the axes built from
  // this state are compared to 1e-9.
  orbit_state(fx.orbit, fx.t_start + 12.5, r, v);
  const double rn = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const double z[3] = {-r[0] / rn, -r[1] / rn, -r[2] / rn};
  // Angular momentum r cross v, normal to the orbit plane. Swapping the factors would flip y, and
  // x with it.
  double h[3] = {r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2], r[0] * v[1] - r[1] * v[0]};
  const double hn = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  const double y[3] = {-h[0] / hn, -h[1] / hn, -h[2] / hn};
  // x = y cross z completes a right-handed set. It needs no normalising, since y and z are unit
  // vectors and the orbit normal is perpendicular to the radius. It points along the direction of
  // flight.
  const double x[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0]};
  // Body z in the orbital frame: Yaw(y) Roll(r) Pitch(p) (0,0,1).
  const double cy = std::cos(s.yaw), sy = std::sin(s.yaw), cr = std::cos(s.roll), sr = std::sin(s.roll),
               cp = std::cos(s.pitch), sp = std::sin(s.pitch);
  // The rotations are applied from right to left: pitch about y first, then roll about x, then yaw
  // about z. With a pitch of 2 degrees this is about (0.0349, 0, 0.9994).
  const double pz[3] = {sp, 0, cp};                                    // Pitch * z
  // The y component of pz is zero, so the roll terms that would multiply it are left out. With a
  // roll of -1 degree the y component becomes about +0.0174.
  const double rz[3] = {pz[0], -sr * pz[2], cr * pz[2]};               // Roll * that
  const double oz[3] = {cy * rz[0] - sy * rz[1], sy * rz[0] + cy * rz[1], rz[2]};   // Yaw * that
  double expect[3];
  // oz holds components along the orbital axes; summing the axes weighted by them gives the same
  // direction in ECI.
  for (int k = 0; k < 3; ++k) expect[k] = oz[0] * x[k] + oz[1] * y[k] + oz[2] * z[k];
  // Rotate (0,0,1) by the quaternion (w, x, y, z).
  const double w = quat[0][0], qx = quat[0][1], qy = quat[0][2], qz = quat[0][3];
  // This is the third column of the rotation matrix of a unit quaternion; the identity (1, 0, 0,
  // 0) gives (0, 0, 1). The formula holds for unit length, which the last check of this test
  // confirms. Comparing a rotated direction also accepts q and -q alike, as they are the same
  // rotation.
  const double got[3] = {2 * (qx * qz + w * qy), 2 * (qy * qz - w * qx), 1 - 2 * (qx * qx + qy * qy)};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expect[k], 1e-9);
  EXPECT_NEAR(w * w + qx * qx + qy * qy + qz * qz, 1.0, 1e-12);
}

// Separates three outcomes: some times covered gives a warning, none covered gives an error, and a
// request that makes no sense is refused with its own status.
TEST(geo_eph, coverage_and_request_statuses) {
  geo_fixture fx;
  const std::string utc = fx.utc(fx.t_start);
  int32_t q[3][2];
  double pos[3][3], e[3][3];
  // Some values outside the file: those are 1e50, the rest are given.
  const double offsets[3] = {0.0, -7000.0, 4 * 3600.0 + 1.0};
  // The offsets reach before the first record and one second past the four hours after the start.
  // One usable time is enough to keep the call at a warning, so a caller must look at each row and
  // not just at the status.
  EXPECT_EQ(PGS_EPH_EphemAttit(3333, 3, utc.c_str(), offsets, 1, 1, q, pos, nullptr, e, nullptr, nullptr),
            PGSEPH_W_BAD_EPHEM_VALUE);
  EXPECT_FALSE(is_no_value(pos[0][0]));
  EXPECT_EQ(q[0][0], 0);
  // A row without data is marked in three places: position, attitude angles and the quality value,
  // so the caller can test whichever of them it uses.
  for (int i : {1, 2}) {
    EXPECT_TRUE(is_no_value(pos[i][0]) && is_no_value(pos[i][2]) && is_no_value(e[i][1])) << i;
    EXPECT_EQ(q[i][0], PGSd_EPH_QUALITY_NO_DATA);
  }
  // Every value outside: an error, all outputs 1e50.
  const double outside[2] = {-7000.0, -6500.0};
  EXPECT_EQ(PGS_EPH_EphemAttit(3333, 2, utc.c_str(), outside, 1, 0, q, pos, nullptr, nullptr, nullptr, nullptr),
            PGSEPH_E_NO_SC_EPHEM_FILE);
  EXPECT_TRUE(is_no_value(pos[0][0]) && is_no_value(pos[1][1]));
  // Requests the call refuses.
  EXPECT_EQ(PGS_EPH_EphemAttit(3333, 1, utc.c_str(), offsets, 0, 0, q, pos, nullptr, nullptr, nullptr, nullptr),
            PGSEPH_E_NO_DATA_REQUESTED);
  // A negative count is refused, while 0 is a valid count meaning a single time.
  EXPECT_EQ(PGS_EPH_EphemAttit(3333, -1, utc.c_str(), offsets, 1, 0, q, pos, nullptr, nullptr, nullptr, nullptr),
            PGSEPH_E_BAD_ARRAY_SIZE);
  EXPECT_EQ(PGS_EPH_EphemAttit(1234, 1, utc.c_str(), offsets, 1, 0, q, pos, nullptr, nullptr, nullptr, nullptr),
            PGSTD_E_SC_TAG_UNKNOWN);
  EXPECT_TRUE(is_no_value(pos[0][0]));
  // This text has no seconds, so it fails as a format. The next one is well formed but names
  // September 31, a day that does not exist, and so gets the status for a bad value.
  EXPECT_EQ(PGS_EPH_EphemAttit(3333, 1, "2002-09-06 00:00", offsets, 1, 0, q, pos, nullptr, nullptr, nullptr, nullptr),
            PGSTD_E_TIME_FMT_ERROR);
  EXPECT_EQ(PGS_EPH_EphemAttit(3333, 1, "2002-09-31T00:00:00Z", offsets, 1, 0, q, pos, nullptr, nullptr, nullptr,
                               nullptr),
            PGSTD_E_TIME_VALUE_ERROR);
}

// An absent attitude file matters when attitude is asked for: the same setup succeeds with
// ephemeris alone. With both requested the whole call fails, and the position that could have been
// given is 1e50 too.
TEST(geo_eph, missing_files) {
  geo_setup s;
  s.attitude = false;
  geo_fixture fx(s);
  const std::string utc = fx.utc(fx.t_start);
  double pos[1][3], e[1][3];
  EXPECT_EQ(PGS_EPH_EphemAttit(3333, 0, utc.c_str(), nullptr, 1, 0, nullptr, pos, nullptr, nullptr, nullptr, nullptr),
            PGS_S_SUCCESS);
  EXPECT_EQ(PGS_EPH_EphemAttit(3333, 0, utc.c_str(), nullptr, 1, 1, nullptr, pos, nullptr, e, nullptr, nullptr),
            PGSEPH_E_NO_SC_EPHEM_FILE);
  EXPECT_TRUE(is_no_value(e[0][0]) && is_no_value(pos[0][0]));
  // The log must name the logical identifier, 10502 for attitude, so a user can tell which of the
  // two kinds of file is not listed.
  EXPECT_NE(fx.pcf.log().find("no spacecraft attitude file listed as logical identifier 10502"), std::string::npos);

  geo_setup none;
  none.ephemeris = false;
  // The second fixture takes over while the first still exists. The UTC text made by the first is
  // plain text and can be used again.
  geo_fixture fx2(none);
  int32_t n = 0, orbit[PGSd_EPH_MAX_ORBITS];
  char asc[PGSd_EPH_MAX_ORBITS][PGS_TD_UTC_TEXT_SIZE], desc[PGSd_EPH_MAX_ORBITS][PGS_TD_UTC_TEXT_SIZE];
  double lon[PGSd_EPH_MAX_ORBITS];
  EXPECT_EQ(PGS_EPH_GetEphMet(3333, 0, utc.c_str(), nullptr, &n, orbit, asc, desc, lon), PGSEPH_E_NO_SC_EPHEM_FILE);
}

// A file that breaks the format in one way, with the reason the status log must give.
TEST(geo_eph, malformed_files_are_reported) {
  // The header promises two records 30 s apart, so the cases can add, drop, swap or spoil a row
  // and leave the rest in order. The two rows lie about 7083 km from the Earth's centre, and row1
  // has a speed of about 7.5 km/s, well within the limits on position and velocity tested below.
  const std::string good_head = "SPACECRAFT_EPHEMERIS 1\nspacecraft 3333\norbit_number 5\nrecords 2\nbegin\n";
  const std::string row1 = "305418005 2099157.4 1237341.6 6651144.4 7100.9 575.8 -2348.2\n";
  // Swapped with row1, its time 305418035 comes before 305418005 and breaks the time order; given
  // twice, it makes three rows against the two promised. The case below the surface is this
  // position divided by 1000, which puts it some 7 km from the centre.
  const std::string row2 = "305418035 2311090.3 1253989.6 6577352.7 7026.7 533.9 -2570.7\n";
  const struct {
    // A std::string, because one case holds a NUL byte in the middle; a plain C string would end
    // there and lose the row after it. The orbit number 3000000000 in another case is above
    // 2147483647, the largest int32_t, the type in which orbit numbers are returned.
    std::string text;
    const char* why;
  } cases[] = {
      {"", "ends before its records"},
      {"SPACECRAFT_ATTITUDE 1\n", "not a file of this kind"},
      {"SPACECRAFT_EPHEMERIS 2\n", "not a file of this kind"},
      {"SPACECRAFT_EPHEMERIS 1\nspacecraft 3333\nrecords 2\nbegin\n" + row1 + row2 + "end\n", "lacks orbit_number"},
      {"SPACECRAFT_EPHEMERIS 1\nspacecraft 3333\norbit_number 5\nbegin\n", "lacks spacecraft or records"},
      {"SPACECRAFT_EPHEMERIS 1\ncolour blue\n", "malformed header line"},
      {"SPACECRAFT_EPHEMERIS 1\ncolour 7\n", "unknown header entry"},
      {good_head + row1 + "end\n", "malformed row"},
      {good_head + row1 + row2, "ends before its records"},
      {good_head + row1 + row2 + row2 + "end\n", "more rows than the header"},
      {good_head + row2 + row1 + "end\n", "out of time order"},
      {good_head + row1 + "305418035 1 2 3 4 5\n" + "end\n", "malformed row"},
      {good_head + row1 + "305418035 1 2 3 4 5 6 7\n" + "end\n", "malformed row"},
      {good_head + row1 + row2 + "end\nmore\n", "text after the end line"},
      {"SPACECRAFT_EPHEMERIS 1\nspacecraft 4444\norbit_number 5\nrecords 1\nbegin\n" + row1 + "end\n",
       "spacecraft is not 3333"},
      // Records no spacecraft can produce: one velocity of 1e19 m/s would drive the search of
      // the orbit nodes through some 1e13 crossings.
      {good_head + row1 + "305418035 2311090.3 1253989.6 6577352.7 1e19 533.9 -2570.7\nend\n",
       "velocity of 12 km/s or more"},
      {good_head + row1 + "305418035 2311.0903 1253.9896 6577.3527 7026.7 533.9 -2570.7\nend\n",
       "position below the Earth's surface"},
      {good_head + row1 + "1e12 2311090.3 1253989.6 6577352.7 7026.7 533.9 -2570.7\nend\n",
       "time outside the years 1 to 9999"},
      {"SPACECRAFT_EPHEMERIS 1\nspacecraft 3333\norbit_number 5\nmax_gap 1e9\nrecords 2\nbegin\n" + row1 + row2 +
           "end\n",
       "unknown header entry or bad value"},
      {"SPACECRAFT_EPHEMERIS 1\nspacecraft 3333\norbit_number 3000000000\nrecords 2\nbegin\n" + row1 + row2 +
           "end\n",
       "unknown header entry or bad value"},
      // A header claiming more records than the file can hold reserves nothing for them.
      {"SPACECRAFT_EPHEMERIS 1\nspacecraft 3333\norbit_number 5\nrecords 100000000\nbegin\n" + row1 + "end\n",
       "the header's records are more than the file can hold"},
      {good_head + std::string(2000, ' ') + row1 + row2 + "end\n", "line longer than 1024 characters"},
      {good_head + row1 + std::string("\0", 1) + row2 + "end\n", "holds a NUL byte"},
  };
  // Each case gets a fresh fixture without an ephemeris of its own, so bad.eph is the one file
  // under 10501 and the log holds the messages of this case alone.
  for (const auto& c : cases) {
    geo_setup s;
    s.ephemeris = false;
    geo_fixture fx(s);
    fx.pcf.write_text("bad.eph", c.text);
    fx.pcf.file("SUPPORT INPUT FILES", 10501, "bad.eph");
    // The tests that list further files install the list and then reset the toolkit, in this
    // order, before the next toolkit call.
    fx.pcf.install();
    geo_fixture::reset_all();
    double pos[1][3];
    // The request lies 5970 s after row2, outside the rows of the sample. The expected status is
    // still the one for a bad file, so the refusal has to come before the question of coverage.
    EXPECT_EQ(PGS_EPH_EphemAttit(3333, 0, "2002-09-06T00:00:00Z", nullptr, 1, 0, nullptr, pos, nullptr, nullptr,
                                 nullptr, nullptr),
              PGSEPH_E_BAD_EPHEM_FILE_HDR)
        << c.why;
    EXPECT_TRUE(is_no_value(pos[0][0]));
    const std::string log = fx.pcf.log();
    // The status is the same for each case, so the reason in the log is what tells the defects
    // apart; the file's name must be there as well.
    EXPECT_NE(log.find(c.why), std::string::npos) << c.why << "\n" << log;
    EXPECT_NE(log.find("bad.eph"), std::string::npos);
  }
}

// An attitude angle no spacecraft can report (radians beyond one turn) refuses the file.
TEST(geo_eph, impossible_attitude_is_refused) {
  // The ephemeris stays good and the fixture's attitude is switched off, so the refusal can come
  // from bad.att alone.
  geo_setup s;
  s.attitude = false;
  geo_fixture fx(s);
  char rows[160];
  // One turn is about 6.28 radians, and the second row's 1e19 is far beyond it. The request below,
  // 10 s after the start, falls between the two rows, so coverage is not the reason for the
  // failure.
  std::snprintf(rows, sizeof rows, "%.3f 0 0 0\n%.3f 1e19 0 0\n", fx.t_start, fx.t_start + 30.0);
  fx.pcf.write_text("bad.att", std::string("SPACECRAFT_ATTITUDE 1\nspacecraft 3333\nrecords 2\nbegin\n") + rows +
                                   "end\n");
  fx.pcf.file("SUPPORT INPUT FILES", 10502, "bad.att");
  fx.pcf.install();
  geo_fixture::reset_all();
  double pos[1][3], e[1][3];
  EXPECT_EQ(PGS_EPH_EphemAttit(3333, 0, fx.utc(fx.t_start + 10.0).c_str(), nullptr, 1, 1, nullptr, pos, nullptr, e,
                               nullptr, nullptr),
            PGSEPH_E_BAD_EPHEM_FILE_HDR);
  EXPECT_NE(fx.pcf.log().find("attitude angle beyond one turn"), std::string::npos) << fx.pcf.log();
}

// Records from two files must act as one series in time, yet no value may be made up between
// records that lie too far apart: here 600 s against a step of 30.
TEST(geo_eph, gaps_are_not_bridged_and_versions_merge) {
  geo_setup s;
  s.ephemeris = false;
  geo_fixture fx(s);
  // Two versions: one hour before a gap of ten minutes, one hour after it.
  const double t0 = fx.t_start, gap0 = t0 + 3600.0, gap1 = gap0 + 600.0;
  write_ephemeris_file(fx.pcf.path("a.eph").c_str(), fx.orbit, t0, gap0, 30.0);
  write_ephemeris_file(fx.pcf.path("b.eph").c_str(), fx.orbit, gap1, gap1 + 3600.0, 30.0);
  // The later hour is listed as version 1 and the earlier as version 2, so the merge has to go by
  // the times in the files and not by the order of the list.
  fx.pcf.file("SUPPORT INPUT FILES", 10501, "b.eph", 1);
  fx.pcf.file("SUPPORT INPUT FILES", 10501, "a.eph", 2);
  fx.pcf.install();
  geo_fixture::reset_all();
  const std::string utc = fx.utc(t0);
  // Seconds from t0: 1800 lies in a.eph, 3900 in the gap from 3600 to 4200, 6000 in b.eph, and
  // 7800 is the very end of b.eph, which still has to be answered.
  const double offsets[4] = {1800.0, 3600.0 + 300.0, 4200.0 + 1800.0, 4200.0 + 3600.0};
  double pos[4][3];
  EXPECT_EQ(PGS_EPH_EphemAttit(3333, 4, utc.c_str(), offsets, 1, 0, nullptr, pos, nullptr, nullptr, nullptr, nullptr),
            PGSEPH_W_BAD_EPHEM_VALUE);
  for (int i : {0, 2, 3}) {
    double r[3], v[3];
    orbit_state(fx.orbit, t0 + offsets[i], r, v);
    EXPECT_LT(dist(r, pos[i]), 1.0) << i;
  }
  EXPECT_TRUE(is_no_value(pos[1][0]));   // inside the gap
}

// Checks orbit numbers, node times and the descending node's longitude in two ways: against the
// closed-form orbit, and by sending the reported node times back through the toolkit to see that
// the spacecraft is on the equator there.
TEST(geo_eph, orbit_metadata) {
  geo_fixture fx;
  // A granule of six minutes, and a span crossing an ascending node.
  const double period = fx.orbit.period;
  const int32_t k = orbit_number_at(fx.orbit, fx.t_start);
  // An orbit's number changes at its ascending node, and orbit k begins at node_tai93 + (k -
  // node_orbit) * period. One more period gives the node that ends orbit k.
  const double node = fx.orbit.node_tai93 + (k - fx.orbit.node_orbit + 1) * period;   // next ascending node
  // The first span ends 840 s before the node and so touches one orbit. The second runs from 200 s
  // before to 200 s after it and touches two.
  struct {
    double start, length;
    int expect_orbits;
  } spans[] = {{node - 1200.0, 360.0, 1}, {node - 200.0, 400.0, 2}};
  for (const auto& sp : spans) {
    const std::string utc = fx.utc(sp.start);
    // Just the first and last times are given; the orbits touched between them are found by the
    // call.
    const double offsets[2] = {0.0, sp.length};
    int32_t n = 0, orbit[PGSd_EPH_MAX_ORBITS];
    char asc[PGSd_EPH_MAX_ORBITS][PGS_TD_UTC_TEXT_SIZE], desc[PGSd_EPH_MAX_ORBITS][PGS_TD_UTC_TEXT_SIZE];
    double lon[PGSd_EPH_MAX_ORBITS];
    ASSERT_EQ(PGS_EPH_GetEphMet(3333, 2, utc.c_str(), offsets, &n, orbit, asc, desc, lon), PGS_S_SUCCESS);
    ASSERT_EQ(n, sp.expect_orbits);
    for (int i = 0; i < n; ++i) {
      // Numbers and node times against the closed-form orbit: its nodes lie on the J2000
      // equator, ours on the true equator of date, less than a second apart.
      const int32_t expect = orbit_number_at(fx.orbit, sp.start) + i;
      EXPECT_EQ(orbit[i], expect);
      const double asc_model = fx.orbit.node_tai93 + (expect - fx.orbit.node_orbit) * period;
      EXPECT_NEAR(utc_to_tai(asc[i]), asc_model, 1.0) << asc[i];
      EXPECT_NEAR(utc_to_tai(desc[i]), asc_model + period / 2, 1.0) << desc[i];
      // At both nodes the spacecraft is on the equator; the longitude is the descending
      // node's geodetic longitude.
      for (const char* text : {asc[i], desc[i]}) {
        // The conversion takes position and velocity together; the velocity half stays zero
        // because the ground position alone is needed.
        double pos[1][6] = {{0, 0, 0, 0, 0, 0}}, ecr[1][6];
        int32_t q[1][2];
        double p3[1][3];
        ASSERT_EQ(PGS_EPH_EphemAttit(3333, 0, text, nullptr, 1, 0, q, p3, nullptr, nullptr, nullptr, nullptr),
                  PGS_S_SUCCESS);
        for (int c = 0; c < 3; ++c) pos[0][c] = p3[0][c];
        ASSERT_EQ(PGS_CSC_ECItoECR(0, text, nullptr, pos, ecr), PGS_S_SUCCESS);
        double glon, glat, h;
        PGS_CSC_ECRtoGEO(ecr[0], "WGS84", &glon, &glat, &h);
        // The bound in radians is about 13 m on the ground.
        EXPECT_LT(std::fabs(glat), 2e-6) << text;   // 1 microsecond of text is 7 mm
        // This compares addresses, not text: it is true when the loop variable points at this
        // orbit's row of desc.
        if (text == desc[i]) {
          EXPECT_NEAR(glon, lon[i], 1e-8);
        }
      }
    }
  }
  // Too many orbits for the arrays; nothing covered.
  const std::string utc = fx.utc(fx.t_start);
  // Seventeen periods last more than 20 hours, far past the end of the file, yet the expected
  // status is the one for too many orbits.
  const double wide[2] = {0.0, 17 * period};
  const double far[2] = {1e6, 1e6 + 10};
  int32_t n = 0, orbit[PGSd_EPH_MAX_ORBITS];
  char asc[PGSd_EPH_MAX_ORBITS][PGS_TD_UTC_TEXT_SIZE], desc[PGSd_EPH_MAX_ORBITS][PGS_TD_UTC_TEXT_SIZE];
  double lon[PGSd_EPH_MAX_ORBITS];
  EXPECT_EQ(PGS_EPH_GetEphMet(3333, 2, utc.c_str(), wide, &n, orbit, asc, desc, lon), PGSEPH_E_BAD_ARRAY_SIZE);
  EXPECT_EQ(PGS_EPH_GetEphMet(3333, 2, utc.c_str(), far, &n, orbit, asc, desc, lon), PGSEPH_E_NO_SC_EPHEM_FILE);
  // A node outside the file: the orbit is still numbered, the node is left empty.
  const double early[2] = {-5990.0, -5980.0};
  ASSERT_EQ(PGS_EPH_GetEphMet(3333, 2, utc.c_str(), early, &n, orbit, asc, desc, lon), PGSEPH_W_BAD_EPHEM_VALUE);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(orbit[0], orbit_number_at(fx.orbit, fx.t_start - 5990.0));
  EXPECT_TRUE(asc[0][0] == '\0' || desc[0][0] == '\0');
}

// Runs the program as a user would, then reads its three files through the toolkit. The leap
// second list is installed before the program starts, and the written files are listed only after
// it has finished.
TEST(geo_eph, synthesiser_program_writes_usable_files) {
  test_pcf pcf;
  pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, std::string(SOURCE_DIR) + "/data");
  pcf.install();
  // Both output streams go to out.txt, which is printed if the program fails.
  const std::string cmd = std::string(BINARY_DIR) + "/tools/orbitsynth --out " + pcf.dir() +
                          " --start 2003-01-10T00:00:00Z --end 2003-01-10T01:00:00Z --step 20 --roll 1.5" +
                          " --dut1 -0.25 --xp 0.1 --yp 0.3 > " + pcf.dir() + "/out.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << pcf.log("out.txt");
  // The command names no output files, so these are the names the program uses by default.
  pcf.file("SUPPORT INPUT FILES", 10501, "orbit.eph");
  pcf.file("SUPPORT INPUT FILES", 10502, "attitude.att");
  pcf.file("SUPPORT INPUT FILES", 10401, "ut1pole.dat");
  pcf.install();
  geo_fixture::reset_all();
  double pos[1][3], e[1][3];
  ASSERT_EQ(PGS_EPH_EphemAttit(3333, 0, "2003-01-10T00:30:00Z", nullptr, 1, 1, nullptr, pos, nullptr, e, nullptr,
                               nullptr),
            PGS_S_SUCCESS);
  // No orbit options were given to the program, so its defaults have to match these parameters.
  // The reference time is some eight months before the request, so a small difference in period
  // would grow well beyond the 1 m allowed.
  const orbit_params p = orbit_sun_synchronous(utc_to_tai("2002-05-04T00:00:00Z"), 1, 13.5);
  double r[3], v[3];
  orbit_state(p, utc_to_tai("2003-01-10T00:30:00Z"), r, v);
  EXPECT_LT(dist(r, pos[0]), 1.0);
  // The command line takes degrees while the toolkit returns radians; index 1 is roll.
  EXPECT_NEAR(e[0][1], 1.5 * DEG, 1e-12);
  EXPECT_NEAR(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) - 6378137.0, 705e3, 1e3);
  // The UT1 file carries the values given.
  std::ifstream u(pcf.path("ut1pole.dat"));
  std::string line;
  std::getline(u, line);
  // The second read replaces the first line, so the row parsed is the second line of the file.
  std::getline(u, line);
  std::istringstream row(line);
  double mjd, x, y, dut1;
  std::string kind;
  row >> mjd >> x >> y >> dut1 >> kind;
  // Exact comparison works because the same decimal text always parses to the same double,
  // provided the program writes the values without extra digits.
  EXPECT_EQ(x, 0.1);
  EXPECT_EQ(y, 0.3);
  EXPECT_EQ(dut1, -0.25);
  EXPECT_EQ(kind, "O");
  // Bad arguments are refused.
  const std::string bad = std::string(BINARY_DIR) + "/tools/orbitsynth --out " + pcf.dir() +
                          " --start 2003-01-10T00:00:00Z --end 2003-01-09T00:00:00Z > /dev/null 2>&1";
  // The end is a day before the start, which must give a nonzero exit status.
  EXPECT_NE(std::system(bad.c_str()), 0);
  const std::string bad_name = std::string(BINARY_DIR) + "/tools/orbitsynth --out " + pcf.dir() +
                               " --start 2003-01-10T00:00:00Z --end 2003-01-10T01:00:00Z --eph ../x > /dev/null 2>&1";
  // A file name that climbs out of the output directory must be refused as well.
  EXPECT_NE(std::system(bad_name.c_str()), 0);
}

}  // namespace
