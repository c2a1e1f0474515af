// Instrument pixels on the ground, points in a fixed field of view, zenith and azimuth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geo_fixture.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

struct v3 {
  double x, y, z;
};
v3 operator-(v3 a, v3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
v3 operator*(double s, v3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
v3 cross(v3 a, v3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len(v3 a) { return std::sqrt(dot(a, a)); }
// Needs a vector of nonzero length, since the length is the divisor.
v3 unit(v3 a) { return (1.0 / len(a)) * a; }

// The spacecraft's state and body axes at a time, built here from the documented
// conventions: orbital frame z toward the Earth's centre, y opposite the angular momentum;
// body axes = Yaw(yaw) Roll(roll) Pitch(pitch) of the orbital axes.
struct spacecraft {
  // In metres and fixed to the Earth, so ground points can be subtracted from it directly.
  v3 pos_ecr;
  // Unit vectors in the inertial frame, unlike pos_ecr; a direction from the ground side has to be
  // turned into ECI before it is projected on them.
  v3 axis_eci[3];   // body x, y, z in ECI
};

// Takes components along the body axes to components along the orbital axes. Pitch about y acts
// first, then roll about x, then yaw about z; another order gives another attitude. For b = (0, 0,
// 1) and a pitch of 2.5 degrees alone the result is about (0.0436, 0, 0.9990).
v3 rotate_ypr(double yaw, double roll, double pitch, v3 b) {
  const double cp = std::cos(pitch), sp = std::sin(pitch), cr = std::cos(roll), sr = std::sin(roll),
               cy = std::cos(yaw), sy = std::sin(yaw);
  const v3 p{cp * b.x + sp * b.z, b.y, -sp * b.x + cp * b.z};
  const v3 r{p.x, cr * p.y - sr * p.z, sr * p.y + cr * p.z};
  return {cy * r.x - sy * r.y, sy * r.x + cy * r.y, r.z};
}

// Position and velocity come from the toolkit, but the attitude comes from the angles in s, so s
// must be the setup the current fixture was built from. The checks are EXPECT because an ASSERT
// cannot be used in a function that returns a value.
spacecraft spacecraft_at(const std::string& utc, const geo_setup& s) {
  double pos[1][3], vel[1][3];
  EXPECT_EQ(PGS_EPH_EphemAttit(3333, 0, utc.c_str(), nullptr, 1, 0, nullptr, pos, vel, nullptr, nullptr, nullptr),
            PGS_S_SUCCESS);
  const v3 r{pos[0][0], pos[0][1], pos[0][2]}, v{vel[0][0], vel[0][1], vel[0][2]};
  const v3 z = unit(-1.0 * r);
  const v3 y = unit(-1.0 * cross(r, v));
  // Already of unit length, as y and z are perpendicular unit vectors.
  const v3 x = cross(y, z);
  spacecraft sc;
  const v3 basis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int k = 0; k < 3; ++k) {
    const v3 o = rotate_ypr(s.yaw, s.roll, s.pitch, basis[k]);   // body axis in orbital components
    // Adds up the orbital axes weighted by o, which turns the body axis from orbital components
    // into ECI.
    sc.axis_eci[k] = v3{o.x * x.x + o.y * y.x + o.z * z.x, o.x * x.y + o.y * y.y + o.z * z.y,
                        o.x * x.z + o.y * y.z + o.z * z.z};
  }
  const double eci[1][6] = {{r.x, r.y, r.z, 0, 0, 0}};
  double ecr[1][6];
  EXPECT_EQ(PGS_CSC_ECItoECR(0, utc.c_str(), nullptr, eci, ecr), PGS_S_SUCCESS);
  sc.pos_ecr = {ecr[0][0], ecr[0][1], ecr[0][2]};
  return sc;
}

// Takes latitude first and in degrees, whereas the toolkit call takes longitude first and in
// radians.
v3 ground(double lat_deg, double lon_deg) {
  double p[3];
  PGS_CSC_GEOtoECR(lon_deg * DEG, lat_deg * DEG, 0.0, "WGS84", p);
  return {p[0], p[1], p[2]};
}

// Body-frame direction from the spacecraft toward an ECR point.
v3 body_vector_to(const spacecraft& sc, const std::string& utc, v3 target) {
  // The difference is formed in ECR and then rotated like a position with zero velocity. That is
  // valid because the conversion of positions is a pure rotation, so it keeps differences and
  // lengths.
  const v3 d = target - sc.pos_ecr;
  const double ecr[1][6] = {{d.x, d.y, d.z, 0, 0, 0}};
  double eci[1][6];
  EXPECT_EQ(PGS_CSC_ECRtoECI(0, utc.c_str(), nullptr, ecr, eci), PGS_S_SUCCESS);
  const v3 de{eci[0][0], eci[0][1], eci[0][2]};
  // The dot products with the three body axes are the direction's components in the body frame,
  // the form the pixel vectors need.
  return unit(v3{dot(de, sc.axis_eci[0]), dot(de, sc.axis_eci[1]), dot(de, sc.axis_eci[2])});
}

// Writes latitude and longitude in radians and returns the point on the ellipsoid below the
// spacecraft, with the height dropped.
v3 subsatellite(const spacecraft& sc, double* lat, double* lon) {
  const double p[3] = {sc.pos_ecr.x, sc.pos_ecr.y, sc.pos_ecr.z};
  double h;
  PGS_CSC_ECRtoGEO(p, "WGS84", lon, lat, &h);
  return ground(*lat / DEG, *lon / DEG);
}

// A round trip: choose ground points, work out the body vector that looks at each, and let the
// toolkit find the ground again. Nonzero attitude, UT1 offset and polar motion make sure that none
// of them can be ignored unnoticed.
TEST(geo_fov, pixel_rays_come_back_to_their_ground_points) {
  geo_setup s;
  s.yaw = 0.7 * DEG;
  s.roll = -1.2 * DEG;
  s.pitch = 2.5 * DEG;
  s.dut1 = 0.31;
  s.xp = 0.2;
  s.yp = 0.4;
  geo_fixture fx(s);
  const std::string utc = fx.utc(fx.t_start + 1234.5);
  // Targets around the sub-satellite point at each pixel's own time.
  const double offsets[6] = {0.0, 0.0, 0.5, -0.75, 2.0, 1.0 / 44.625};
  const double dlat[6] = {0.0, 3.0, -4.0, 1.0, 0.5, -2.0}, dlon[6] = {0.0, 8.0, -9.0, 0.3, 12.0, -5.5};
  double pix[6][3];
  v3 targets[6], sc_pos[6];
  for (int i = 0; i < 6; ++i) {
    // Each pixel is built for its own time. The spacecraft covers about 7.5 km in a second, so
    // using the time of the first pixel for the one at 2 s would miss the 1 m bound by kilometres.
    const std::string t = fx.utc(fx.t_start + 1234.5 + offsets[i]);
    const spacecraft sc = spacecraft_at(t, s);
    double lat, lon;
    subsatellite(sc, &lat, &lon);
    targets[i] = ground(lat / DEG + dlat[i], lon / DEG + dlon[i]);
    sc_pos[i] = sc.pos_ecr;
    const v3 b = body_vector_to(sc, t, targets[i]);
    pix[i][0] = b.x;
    pix[i][1] = b.y;
    pix[i][2] = b.z;
  }
  double lat[6], lon[6], look[6][3], range[6], doppler[6];
  ASSERT_EQ(PGS_CSC_GetFOV_Pixel(3333, 6, utc.c_str(), offsets, "WGS84", 0, pix, lat, lon, look, range, doppler),
            PGS_S_SUCCESS);
  for (int i = 0; i < 6; ++i) {
    const v3 back = ground(lat[i] / DEG, lon[i] / DEG);
    EXPECT_LT(len(back - targets[i]), 1.0) << i;
    EXPECT_NEAR(range[i], len(targets[i] - sc_pos[i]), 1.0) << i;
    const v3 u = unit(targets[i] - sc_pos[i]);
    // Both vectors are in ECR, so this also settles the frame of the look vector. For unit vectors
    // a dot product within 1e-12 of 1 means an angle below about 1.4e-6 radians, or 1 m at 705 km.
    EXPECT_NEAR(dot(u, v3{look[i][0], look[i][1], look[i][2]}), 1.0, 1e-12) << i;
  }
  // The Doppler velocity is the rate of change of the range to the (fixed) ground point.
  const double t0 = fx.t_start + 1234.5;
  // Pixel 1 has an offset of 0, so its time is t0. The two ranges are taken one second apart
  // around it, which makes their difference a speed in metres per second, positive when the range
  // grows.
  const double r_before = len(targets[1] - spacecraft_at(fx.utc(t0 - 0.5), s).pos_ecr);
  const double r_after = len(targets[1] - spacecraft_at(fx.utc(t0 + 0.5), s).pos_ecr);
  EXPECT_NEAR(doppler[1], r_after - r_before, 0.05);
  // Makes sure the speed is far from zero; near zero a wrong sign would pass the check above.
  EXPECT_GT(std::fabs(doppler[1]), 100.0);
}

// A pixel that cannot be answered gets 1e50 while its neighbours keep their values, and the status
// tells the reason.
TEST(geo_fov, pixels_without_an_answer) {
  geo_fixture fx;
  const std::string utc = fx.utc(fx.t_start + 600.0);
  // Nadir, the sky (-z), a view grazing past the limb, a zero vector.
  const double pix[4][3] = {{0, 0, 1}, {0, 0, -1}, {std::cos(10 * DEG), 0, std::sin(10 * DEG)}, {0, 0, 0}};
  double lat[4], lon[4], look[4][3], range[4];
  // The third view points 10 degrees below the horizontal, so with zero attitude it passes about
  // 6976 km from the Earth's centre and misses. The batch holds misses and a zero vector together,
  // and the miss is what the status reports.
  EXPECT_EQ(PGS_CSC_GetFOV_Pixel(3333, 4, utc.c_str(), nullptr, "WGS84", 0, pix, lat, lon, look, range, nullptr),
            PGSCSC_W_MISS_EARTH);
  EXPECT_FALSE(is_no_value(lat[0]));
  for (int i = 1; i < 4; ++i)
    EXPECT_TRUE(is_no_value(lat[i]) && is_no_value(lon[i]) && is_no_value(look[i][0]) && is_no_value(range[i])) << i;
  // n = 4 with no offsets given means offsets of zero; here the same with one value each.
  const double zero[1][3] = {{0, 0, 0}};
  EXPECT_EQ(PGS_CSC_GetFOV_Pixel(3333, 0, utc.c_str(), nullptr, "WGS84", 0, zero, lat, lon, nullptr, nullptr, nullptr),
            PGSCSC_W_ZERO_PIXEL_VECTOR);
  const double beyond[2] = {0.0, 9 * 3600.0};
  // The second pixel also looks at the sky, but nine hours on there is no ephemeris for it, and
  // that is the status expected.
  EXPECT_EQ(PGS_CSC_GetFOV_Pixel(3333, 2, utc.c_str(), beyond, "WGS84", 0, pix, lat, lon, nullptr, nullptr, nullptr),
            PGSCSC_W_BAD_EPH_FOR_PIXEL);
  EXPECT_FALSE(is_no_value(lat[0]));
  EXPECT_TRUE(is_no_value(lat[1]));
  // An unknown Earth model and, in the next call, an unknown accuracy flag each have a status of
  // their own.
  EXPECT_EQ(PGS_CSC_GetFOV_Pixel(3333, 1, utc.c_str(), nullptr, "GRS80", 0, pix, lat, lon, nullptr, nullptr, nullptr),
            PGSCSC_W_DEFAULT_EARTH_MODEL);
  EXPECT_EQ(PGS_CSC_GetFOV_Pixel(3333, 1, utc.c_str(), nullptr, "WGS84", 7, pix, lat, lon, nullptr, nullptr, nullptr),
            PGSCSC_W_BAD_ACCURACY_FLAG);
  EXPECT_EQ(PGS_CSC_GetFOV_Pixel(42, 1, utc.c_str(), nullptr, "WGS84", 0, pix, lat, lon, nullptr, nullptr, nullptr),
            PGSTD_E_SC_TAG_UNKNOWN);
  EXPECT_TRUE(is_no_value(lat[0]));
  EXPECT_EQ(PGS_CSC_GetFOV_Pixel(3333, 1, "noon", nullptr, "WGS84", 0, pix, lat, lon, nullptr, nullptr, nullptr),
            PGSTD_E_TIME_FMT_ERROR);

  geo_setup no_eph;
  no_eph.ephemeris = false;
  // The UTC text from the first fixture is used again here, so the missing file is what changes.
  geo_fixture fx2(no_eph);
  EXPECT_EQ(PGS_CSC_GetFOV_Pixel(3333, 1, utc.c_str(), nullptr, "WGS84", 0, pix, lat, lon, nullptr, nullptr, nullptr),
            PGSEPH_E_NO_SC_EPHEM_FILE);
  EXPECT_TRUE(is_no_value(lat[0]));
  geo_setup no_ut1;
  no_ut1.ut1 = false;
  geo_fixture fx3(no_ut1);
  // Placing a view on the ground needs the Earth's rotation angle, which follows UT1, so the call
  // cannot go on without it.
  EXPECT_EQ(PGS_CSC_GetFOV_Pixel(3333, 1, utc.c_str(), nullptr, "WGS84", 0, pix, lat, lon, nullptr, nullptr, nullptr),
            PGSTD_E_NO_UT1_VALUE);
}

// Builds a field of view around a known ground direction, then asks about points inside it,
// outside it, behind the Earth and at the poles, and last about inputs that are refused.
TEST(geo_fov, earth_points_in_a_fixed_field_of_view) {
  geo_setup s;
  s.roll = 3.0 * DEG;
  geo_fixture fx(s);
  const std::string utc = fx.utc(fx.t_start + 2000.0);
  const spacecraft sc = spacecraft_at(utc, s);
  double slat, slon;
  subsatellite(sc, &slat, &slon);
  // A square field of view of +-2 degrees around the direction to a point 1 degree north-east
  // of the sub-satellite point.
  const v3 target = ground(slat / DEG + 1.0, slon / DEG + 1.0);
  const v3 c = body_vector_to(sc, utc, target);
  // The helper axis must not be nearly parallel to c, or the cross product would shrink toward
  // zero. This view is close to nadir, so c.z is above 0.9 and the x axis is taken.
  const v3 e1 = unit(cross(c, std::fabs(c.z) < 0.9 ? v3{0, 0, 1} : v3{1, 0, 0}));
  const v3 e2 = cross(c, e1);
  // Moving by tan(2 degrees), about 0.0349, along e1 and e2 puts the sides 2 degrees from the
  // centre and the corners about 2.8 degrees. The corners are listed in order around the square
  // and are not of unit length.
  const double t2 = std::tan(2 * DEG);
  const double perim[4][3] = {{c.x + t2 * (e1.x + e2.x), c.y + t2 * (e1.y + e2.y), c.z + t2 * (e1.z + e2.z)},
                              {c.x + t2 * (-e1.x + e2.x), c.y + t2 * (-e1.y + e2.y), c.z + t2 * (-e1.z + e2.z)},
                              {c.x + t2 * (-e1.x - e2.x), c.y + t2 * (-e1.y - e2.y), c.z + t2 * (-e1.z - e2.z)},
                              {c.x + t2 * (e1.x - e2.x), c.y + t2 * (e1.y - e2.y), c.z + t2 * (e1.z - e2.z)}};
  const double centre[3] = {c.x, c.y, c.z};
  // A difference of 0.1 degree is about 11 km on the ground and stays inside, while 4 degrees of
  // latitude is about 445 km and falls well outside.
  const struct {
    double lat, lon;   // degrees from the sub-satellite point
    int in;
  } cases[] = {{1.0, 1.0, 1}, {1.1, 0.9, 1}, {5.0, 1.0, 0}, {-3.0, 1.0, 0}, {1.0, 20.0, 0}};
  for (const auto& k : cases) {
    // Starts at neither 0 nor 1, so a call that does not write the answer fails the check.
    int32_t in_fov = -1;
    double to_pt[1][3];
    const double plat = (slat / DEG + k.lat) * DEG, plon = (slon / DEG + k.lon) * DEG;
    ASSERT_EQ(PGS_CSC_Earthpt_FixedFOV(0, utc.c_str(), nullptr, 3333, "WGS84", plat, plon, 0.0, 4, centre, perim,
                                       &in_fov, to_pt),
              PGS_S_SUCCESS);
    EXPECT_EQ(in_fov, k.in) << k.lat << " " << k.lon;
  }
  // A point on the far side of the Earth, with the field of view turned toward it: hidden.
  const v3 far = ground(-slat / DEG, slon / DEG + 180.0);
  // The direction runs straight through the Earth, so the point is at the centre of the view by
  // angle; the Earth in between is what has to make the answer 0.
  const v3 cf = body_vector_to(sc, utc, far);
  const double cfv[3] = {cf.x, cf.y, cf.z};
  const v3 f1 = unit(cross(cf, std::fabs(cf.x) < 0.9 ? v3{1, 0, 0} : v3{0, 1, 0}));
  const v3 f2 = cross(cf, f1);
  // The three offsets from cf add up to zero, so the triangle surrounds the centre, with corners
  // about 0.1 radian away.
  const double pf[3][3] = {{cf.x + 0.1 * f1.x, cf.y + 0.1 * f1.y, cf.z + 0.1 * f1.z},
                           {cf.x - 0.05 * f1.x + 0.09 * f2.x, cf.y - 0.05 * f1.y + 0.09 * f2.y,
                            cf.z - 0.05 * f1.z + 0.09 * f2.z},
                           {cf.x - 0.05 * f1.x - 0.09 * f2.x, cf.y - 0.05 * f1.y - 0.09 * f2.y,
                            cf.z - 0.05 * f1.z - 0.09 * f2.z}};
  int32_t in_fov = -1;
  ASSERT_EQ(PGS_CSC_Earthpt_FixedFOV(0, utc.c_str(), nullptr, 3333, "WGS84", -slat, slon + PI, 0.0, 3, cfv, pf,
                                     &in_fov, nullptr),
            PGS_S_SUCCESS);
  EXPECT_EQ(in_fov, 0);
  // The poles are far outside a near-nadir view of a mid-latitude pass.
  for (double pole : {PI / 2, -PI / 2}) {
    ASSERT_EQ(PGS_CSC_Earthpt_FixedFOV(0, utc.c_str(), nullptr, 3333, "WGS84", pole, 0.0, 0.0, 4, centre, perim,
                                       &in_fov, nullptr),
              PGS_S_SUCCESS);
    EXPECT_EQ(in_fov, 0);
  }
  // Refused inputs.
  EXPECT_EQ(PGS_CSC_Earthpt_FixedFOV(0, utc.c_str(), nullptr, 3333, "WGS84", 2.0, 0.0, 0.0, 4, centre, perim, &in_fov,
                                     nullptr),
            PGS_E_TOOLKIT);
  // Two vectors enclose no area; the triangle above shows that three are enough.
  EXPECT_EQ(PGS_CSC_Earthpt_FixedFOV(0, utc.c_str(), nullptr, 3333, "WGS84", 0.0, 0.0, 0.0, 2, centre, perim, &in_fov,
                                     nullptr),
            PGSCSC_E_BAD_ARRAY_SIZE);
  const double nothing[3] = {0, 0, 0};
  EXPECT_EQ(PGS_CSC_Earthpt_FixedFOV(0, utc.c_str(), nullptr, 3333, "WGS84", 0.0, 0.0, 0.0, 4, nothing, perim, &in_fov,
                                     nullptr),
            PGSCSC_E_ZERO_INPUT_VECTOR);
  EXPECT_EQ(in_fov, 0);
}

TEST(geo_fov, zenith_and_azimuth) {
  // At latitude 0, longitude 0 the local axes are: up +x, east +y, north +z.
  const struct {
    double v[3];
    // Tag 11 takes the vector as pointing up from the ground point. With 358979323 it is a look
    // down at the point and is reversed first: (-1, 0, -1) gives the same angles as (1, 0, 1) with
    // tag 11.
    int32_t tag;
    // Zenith is measured from up and azimuth from north, positive toward east, so (1, -1, 0) has
    // azimuth -90. An entry of 1e50 stands for an azimuth that does not exist because the vector
    // is vertical.
    double zen_deg, azi_deg;
    pgs_status st;
  } cases[] = {
      {{1, 0, 1}, 11, 45, 0, PGS_S_SUCCESS},
      {{1, 1, 0}, 11, 45, 90, PGS_S_SUCCESS},
      {{1, -1, 0}, 11, 45, -90, PGS_S_SUCCESS},
      {{1, 0, -1}, 11, 45, 180, PGS_S_SUCCESS},
      {{0, 0, 1}, 11, 90, 0, PGS_S_SUCCESS},
      {{-1, 0, 1}, 11, 135, 0, PGSCSC_W_BELOW_HORIZON},
      {{-1, 0, -1}, 358979323, 45, 0, PGS_S_SUCCESS},   // a look from above and to the north
      {{-1, -1, 0}, 358979323, 45, 90, PGS_S_SUCCESS},
      {{-3, 0, 0}, 358979323, 0, 1e50, PGSCSC_W_UNDEFINED_AZIMUTH},   // nadir view
      {{2, 0, 0}, 11, 0, 1e50, PGSCSC_W_UNDEFINED_AZIMUTH},
  };
  for (const auto& c : cases) {
    double zen = 0, azi = 0, refr = -1;
    // Below the horizon the angles are still given along with the warning, as for (-1, 0, 1) with
    // its zenith of 135 degrees.
    EXPECT_EQ(PGS_CSC_ZenithAzimuth(c.v, 0.0, 0.0, 0.0, c.tag, 0, 0, &zen, &azi, &refr), c.st);
    EXPECT_NEAR(zen / DEG, c.zen_deg, 1e-9);
    if (c.azi_deg == 1e50)
      EXPECT_TRUE(is_no_value(azi));
    else
      EXPECT_NEAR(azi / DEG, c.azi_deg, 1e-9);
    // It started at -1, so this shows that the call wrote the zero.
    EXPECT_EQ(refr, 0.0);
  }
  // At a geodetic point the vertical is the ellipsoid normal: the look from a spacecraft
  // straight above a point at 45 degrees latitude has zenith 0.
  double p[3], above[3];
  PGS_CSC_GEOtoECR(30 * DEG, 45 * DEG, 0.0, "WGS84", p);
  PGS_CSC_GEOtoECR(30 * DEG, 45 * DEG, 705e3, "WGS84", above);
  // From the upper point to the lower one, along the ellipsoid normal. With a vertical taken from
  // the Earth's centre the zenith would be about 0.003 radians at this latitude, far above the
  // bound of 1e-9.
  const double look[3] = {p[0] - above[0], p[1] - above[1], p[2] - above[2]};
  double zen, azi, refr;
  // Latitude comes before longitude here, the reverse of PGS_CSC_GEOtoECR.
  PGS_CSC_ZenithAzimuth(look, 45 * DEG, 30 * DEG, 0.0, 358979323, 0, 0, &zen, &azi, &refr);
  EXPECT_LT(zen, 1e-9);
  // With this flag set to 1 the zenith alone is wanted, and the other two outputs may be null.
  EXPECT_EQ(PGS_CSC_ZenithAzimuth(look, 45 * DEG, 30 * DEG, 0.0, 358979323, 1, 0, &zen, nullptr, nullptr),
            PGS_S_SUCCESS);
  // Statuses: refraction asked for, bad tag, zero vector, altitude out of range, latitude.
  const double v[3] = {1, 0, 1};
  // Asking for refraction gives a warning and a correction of zero.
  EXPECT_EQ(PGS_CSC_ZenithAzimuth(v, 0.0, 0.0, 0.0, 11, 0, 1, &zen, &azi, &refr), PGSCSC_W_NO_REFRACTION);
  EXPECT_EQ(refr, 0.0);
  EXPECT_EQ(PGS_CSC_ZenithAzimuth(v, 0.0, 0.0, 0.0, 12, 0, 0, &zen, &azi, &refr), PGSCSC_E_INVALID_VECTAG);
  EXPECT_TRUE(is_no_value(zen) && is_no_value(azi));
  const double z0[3] = {0, 0, 0};
  EXPECT_EQ(PGS_CSC_ZenithAzimuth(z0, 0.0, 0.0, 0.0, 11, 0, 0, &zen, &azi, &refr), PGSCSC_E_ZERO_INPUT_VECTOR);
  EXPECT_EQ(PGS_CSC_ZenithAzimuth(v, 0.0, 0.0, 2e6, 11, 0, 0, &zen, &azi, &refr), PGSCSC_E_LOOK_PT_ALTIT_RANGE);
  // 1.6 radians is just above pi / 2, about 1.5708, and so is no latitude; the three outputs must
  // then be 1e50.
  EXPECT_EQ(PGS_CSC_ZenithAzimuth(v, 1.6, 0.0, 0.0, 11, 0, 0, &zen, &azi, &refr), PGS_E_TOOLKIT);
  EXPECT_TRUE(is_no_value(zen) && is_no_value(azi) && is_no_value(refr));
}

}  // namespace
