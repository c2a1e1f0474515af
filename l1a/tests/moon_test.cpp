// Moon angles of the space views against angles built from PyEphem's moon, the orbit model
// and the mirror geometry; bad inputs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "geo_qa.h"
#include "geofin_fixture.h"

namespace {

using namespace geofin;

// Rotations of the toolkit's attitude convention (right-handed about x, y, z).
void rot(int axis, double a, double m[3][3]) {
  const double c = std::cos(a), s = std::sin(a);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0 : 0.0;
  const int p = (axis + 1) % 3, q = (axis + 2) % 3;
  m[p][p] = c;
  m[p][q] = -s;
  m[q][p] = s;
  m[q][q] = c;
}
void mxv(const double m[3][3], const double v[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}

// ECI direction of a spacecraft-frame vector: orbital frame of the orbit model and
// v_orbital = Yaw(yaw) Roll(roll) Pitch(pitch) v_body.
void body_to_eci(const orbit_params& orbit, double tai, const geo_setup& s, const double body[3], double eci[3]) {
  double ry[3][3], rr[3][3], rp[3][3], a[3], b[3], orb[3];
  rot(2, s.yaw, ry);
  rot(0, s.roll, rr);
  rot(1, s.pitch, rp);
  mxv(rp, body, a);
  mxv(rr, a, b);
  mxv(ry, b, orb);
  double x[3], y[3], z[3];
  orbital_frame(orbit, tai, x, y, z);
  for (int k = 0; k < 3; ++k) eci[k] = x[k] * orb[0] + y[k] * orb[1] + z[k] * orb[2];
}

struct moon_case {
  double tai;
  double moon[3];   // geocentric, J2000, m (PyEphem)
};

// PyEphem's astrometric geocentric moon (J2000) at the times.
std::vector<moon_case> pyephem_moon(const geo_fixture& fx, const std::vector<double>& times) {
  std::ostringstream prog;
  prog << "import ephem, math\nfor d in [";
  for (double t : times) prog << "'" << ephem_date(fx.utc(t)) << "',";
  prog << "]:\n"
          "    m = ephem.Moon(); m.compute(d)\n"
          "    r = m.earth_distance * 149597870700.0\n"
          "    ra, de = float(m.a_ra), float(m.a_dec)\n"
          "    print(repr(r * math.cos(de) * math.cos(ra)), repr(r * math.cos(de) * math.sin(ra)), repr(r * math.sin(de)))\n";
  bool ok = false;
  const auto rows = parse_rows(run_python(prog.str(), &ok));
  std::vector<moon_case> out;
  if (!ok || rows.size() != times.size()) return out;
  for (size_t i = 0; i < times.size(); ++i) out.push_back({times[i], {rows[i][0], rows[i][1], rows[i][2]}});
  return out;
}

// Expected angle (degrees) between the moon seen from the spacecraft and a body direction.
double expected_angle(const geo_fixture& fx, const geo_setup& s, const moon_case& m, const double body[3]) {
  double r[3], v[3], dir[3], rel[3];
  orbit_state(fx.orbit, m.tai, r, v);
  body_to_eci(fx.orbit, m.tai, s, body, dir);
  for (int k = 0; k < 3; ++k) rel[k] = m.moon[k] - r[k];
  return angle3(rel, dir) / DEG;
}

void check_against_pyephem(const geo_setup& s) {
  geo_fixture fx(s);
  quiet_run_state();
  GeoAnc anc = mirror_anc(GEO_HSB);
  std::vector<double> times;
  for (int k = 0; k < 6; ++k) times.push_back(fx.t_start + 1500.0 * k + 4.25);
  const auto moons = pyephem_moon(fx, times);
  ASSERT_EQ(moons.size(), times.size()) << "PyEphem could not be run by /usr/bin/python3";
  const double views[4] = {165.0, 180.0, 193.5, 210.0};
  for (const moon_case& m : moons) {
    GeoScanIn in{};
    GeoScanOut out{};
    in.spaceViewTAI = m.tai;
    for (int i = 0; i < 4; ++i) in.calScanAng[i] = views[i];
    ASSERT_EQ(calcMoonAng(anc, in, out), 0);
    EXPECT_EQ(out.moongeoqa, 0u);
    for (int i = 0; i < 4; ++i) {
      const double body[3] = {0.0, std::sin(views[i] * DEG), std::cos(views[i] * DEG)};
      EXPECT_NEAR(out.svMoonAng[i], expected_angle(fx, s, m, body), 0.05) << fx.utc(m.tai) << " view " << i;
    }
  }
}

TEST(moon_angles, agree_with_pyephem_at_zero_attitude) { check_against_pyephem(geo_setup{}); }

TEST(moon_angles, agree_with_pyephem_with_attitude) {
  geo_setup s;
  s.yaw = 1.2 * DEG;
  s.roll = -0.7 * DEG;
  s.pitch = 0.4 * DEG;
  check_against_pyephem(s);
}

TEST(moon_angles, amsu_views_use_their_own_reflector) {
  geo_setup s;
  geo_fixture fx(s);
  quiet_run_state();
  GeoAnc anc = mirror_anc(GEO_AMSU);
  // Reflector 2 turned half round about z: its views are (0, -sin t, cos t).
  anc.reflector[2].scanAxisToSCFrame[0][0] = -1.0;
  anc.reflector[2].scanAxisToSCFrame[1][1] = -1.0;
  const double t = fx.t_start + 2222.0;
  const auto moons = pyephem_moon(fx, {t});
  ASSERT_EQ(moons.size(), 1u);
  GeoScanIn in{};
  GeoScanOut out{};
  in.spaceViewTAI = t;
  const double views[3] = {170.0, 185.0, 200.0};
  for (int i = 0; i < 3; ++i) in.calScanAng[i] = views[i];
  calcMoonAng(anc, in, out);
  for (int i = 0; i < 3; ++i) {
    const double sign = i == 2 ? -1.0 : 1.0;
    const double body[3] = {0.0, sign * std::sin(views[i] * DEG), std::cos(views[i] * DEG)};
    EXPECT_NEAR(out.svMoonAng[i], expected_angle(fx, s, moons[0], body), 0.05) << i;
  }
  EXPECT_EQ(out.svMoonAng[3], -9999.0f);
}

TEST(moon_angles, bad_inputs_give_fill_and_the_bad_input_bit) {
  geo_fixture fx;
  quiet_run_state();
  GeoAnc anc = mirror_anc(GEO_HSB);
  GeoScanIn in{};
  GeoScanOut out{};
  in.spaceViewTAI = fx.t_start + 100.0;
  for (int i = 0; i < 4; ++i) in.calScanAng[i] = 180.0 + i;
  // A bad space-view time: no angle at all.
  in.spaceViewBad = 1;
  calcMoonAng(anc, in, out);
  EXPECT_EQ(out.moongeoqa, 1u);
  for (float a : out.svMoonAng) EXPECT_EQ(a, -9999.0f);
  // One bad view angle: that angle alone.
  in.spaceViewBad = 0;
  in.calScanAngBad[2] = 1;
  out = GeoScanOut{};
  calcMoonAng(anc, in, out);
  EXPECT_EQ(out.moongeoqa, 1u);
  EXPECT_EQ(out.svMoonAng[2], -9999.0f);
  for (int i : {0, 1, 3}) {
    EXPECT_GT(out.svMoonAng[i], 0.0f);
    EXPECT_LT(out.svMoonAng[i], 180.0f);
  }
  // A time outside the ephemeris: the toolkit's status sets its bit, nothing is computed.
  in.calScanAngBad[2] = 0;
  in.spaceViewTAI = fx.t_start + 30 * 86400.0;
  out = GeoScanOut{};
  calcMoonAng(anc, in, out);
  EXPECT_NE(out.moongeoqa, 0u);
  for (float a : out.svMoonAng) EXPECT_EQ(a, -9999.0f);
}

}  // namespace
