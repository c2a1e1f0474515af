// The pixel calls keep work between calls: the spacecraft geometry per time, precession-
// nutation and sidereal time from whole seconds. Here: their answers against a direct
// reduction with ERFA at each exact time (no kept values, no shortcuts) within the
// documented 1 mm on the ground; answers that do not depend on which calls came before;
// times closer together than a second (or a microsecond) kept apart; and kept values
// forgotten with the files they came from.
#include <erfa.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "geo_fixture.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;
constexpr double WGS84_F = 1.0 / PGSd_WGS84_INV_F;
constexpr double TAI_UTC_2002 = 32.0;   // TAI - UTC from 1999 to 2005

// UT1 and polar-motion rows that change from day to day, written over the fixture's file.
struct ut1_rows {
  long mjd0;
  double x0, dx, y0, dy, dut0, ddut;   // arcsec, arcsec per day; s, s per day
  double x(long k) const { return x0 + dx * k; }
  double y(long k) const { return y0 + dy * k; }
  double dut1(long k) const { return dut0 + ddut * k; }
  std::string text() const {
    std::string s = "# test rows\n";
    char line[128];
    for (long k = -2; k <= 3; ++k) {
      std::snprintf(line, sizeof line, "%ld %.6f %.6f %.7f O\n", mjd0 + k, x(k), y(k), dut1(k));
      s += line;
    }
    return s;
  }
  // x, y (radians) and UT1 - TAI (s) at a TAI93 time, interpolated linearly between rows.
  void at(double tai93, double* xr, double* yr, double* ut1_tai) const {
    const double utc93 = tai93 - (TAI_UTC_2002 - TD_TAI_UTC_AT_TAI93);
    const double day = utc93 / 86400.0 + 48988.0 - static_cast<double>(mjd0);
    const long k = static_cast<long>(std::floor(day));
    const double w = day - static_cast<double>(k);
    const double as = DEG / 3600.0;
    *xr = (x(k) + w * (x(k + 1) - x(k))) * as;
    *yr = (y(k) + w * (y(k + 1) - y(k))) * as;
    *ut1_tai = dut1(k) + w * (dut1(k + 1) - dut1(k)) - TAI_UTC_2002;
  }
};

ut1_rows install_rows(geo_fixture& fx) {
  const long mjd0 = static_cast<long>(std::floor(fx.t_start / 86400.0 + 48988.0));
  const ut1_rows rows{mjd0, 0.1132, 0.0041, 0.3318, -0.0023, 0.2137, -0.0017};
  fx.pcf.write_text("ut1pole.dat", rows.text());
  geo_fixture::reset_all();
  return rows;
}

struct pixel_answer {
  double lat, lon, look[3], range, doppler;
};

// Where a body-frame view meets the ellipsoid at TAI93 base + offset, reduced directly: the
// spacecraft state and body-to-ECI quaternion of PGS_EPH_EphemAttit; ECI -> ECR as
// W * R3(GMST + equation of the equinoxes) * N * P with ERFA at that very time; the
// intersection and the geodetic coordinates computed here.
struct reference {
  ut1_rows rows;

  void frame(double t, double rc2t[3][3]) const {
    double x, y, ut1_tai;
    rows.at(t, &x, &y, &ut1_tai);
    const double tt = (t + TD_TAI_UTC_AT_TAI93 + 32.184) / 86400.0;
    double np[3][3], rpom[3][3];
    eraPnm80(TD_JD_1993, tt, np);
    const double ut1 = t + TD_TAI_UTC_AT_TAI93 + ut1_tai;   // UT1 seconds since 1993-01-01 0h
    const double days = std::floor(ut1 / 86400.0);
    const double gast = eraGmst82(TD_JD_1993 + days, (ut1 - days * 86400.0) / 86400.0) + eraEqeq94(TD_JD_1993, tt);
    eraPom00(x, y, 0.0, rpom);
    eraC2teqx(np, gast, rpom, rc2t);
  }

  // Spacecraft ECR position and velocity (the derivative of the position) and the body axes
  // in ECR (columns of b2r) at UTC + offset.
  void spacecraft(const std::string& utc, double offset, double s[3], double v[3], double b2r[3][3]) const {
    int32_t quality[1][2];
    double pos[1][3], vel[1][3], q[1][4];
    EXPECT_EQ(PGS_EPH_EphemAttit(3333, 1, utc.c_str(), &offset, 1, 1, quality, pos, vel, nullptr, nullptr, q),
              PGS_S_SUCCESS);
    const double t = utc_to_tai(utc) + offset;
    double m[3][3];
    frame(t, m);
    eraRxp(m, pos[0], s);
    // Velocity: central difference of the ECR position over +-5 ms.
    double ends[2][3];
    for (int k = 0; k < 2; ++k) {
      const double o = offset + (k == 0 ? -0.005 : 0.005);
      double p2[1][3];
      EXPECT_EQ(PGS_EPH_EphemAttit(3333, 1, utc.c_str(), &o, 1, 0, nullptr, p2, nullptr, nullptr, nullptr, nullptr),
                PGS_S_SUCCESS);
      double m2[3][3];
      frame(t + (k == 0 ? -0.005 : 0.005), m2);
      eraRxp(m2, p2[0], ends[k]);
    }
    for (int k = 0; k < 3; ++k) v[k] = (ends[1][k] - ends[0][k]) / 0.01;
    // Body axes in ECR: the quaternion (scalar first) turns body into ECI.
    const double w = q[0][0], u[3] = {q[0][1], q[0][2], q[0][3]};
    for (int axis = 0; axis < 3; ++axis) {
      double b[3] = {0, 0, 0}, uxb[3], uxuxb[3], e[3];
      b[axis] = 1.0;
      eraPxp(const_cast<double*>(u), b, uxb);
      eraPxp(const_cast<double*>(u), uxb, uxuxb);
      for (int k = 0; k < 3; ++k) e[k] = b[k] + 2.0 * w * uxb[k] + 2.0 * uxuxb[k];
      double r[3];
      eraRxp(m, e, r);
      for (int k = 0; k < 3; ++k) b2r[k][axis] = r[k];
    }
  }

  bool pixel(const std::string& utc, double offset, const double pix[3], pixel_answer& out) const {
    double s[3], v[3], b2r[3][3], d[3];
    spacecraft(utc, offset, s, v, b2r);
    double look[3], n;
    eraPn(const_cast<double*>(pix), &n, look);
    eraRxp(b2r, look, d);
    // |(s + r d) scaled by 1/a, 1/a, 1/b| = 1.
    const double a = PGSd_WGS84_A, b = a * (1.0 - WGS84_F);
    const double ps[3] = {s[0] / a, s[1] / a, s[2] / b}, ds[3] = {d[0] / a, d[1] / a, d[2] / b};
    const double A = eraPdp(const_cast<double*>(ds), const_cast<double*>(ds));
    const double B = 2.0 * eraPdp(const_cast<double*>(ps), const_cast<double*>(ds));
    const double C = eraPdp(const_cast<double*>(ps), const_cast<double*>(ps)) - 1.0;
    const double disc = B * B - 4.0 * A * C;
    if (disc < 0 || B >= 0) return false;
    const double r = C / (-0.5 * (B - std::sqrt(disc)));
    double g[3], h;
    for (int k = 0; k < 3; ++k) g[k] = s[k] + r * d[k];
    EXPECT_EQ(eraGc2gde(a, WGS84_F, g, &out.lon, &out.lat, &h), 0);
    std::memcpy(out.look, d, sizeof d);
    out.range = r;
    out.doppler = -eraPdp(d, v);
    return true;
  }
};

// Distance (m) between two geodetic points on the ellipsoid.
double ground_distance(double lat1, double lon1, double lat2, double lon2) {
  double p[3], q[3];
  eraGd2gce(PGSd_WGS84_A, WGS84_F, lon1, lat1, 0.0, p);
  eraGd2gce(PGSd_WGS84_A, WGS84_F, lon2, lat2, 0.0, q);
  return std::hypot(std::hypot(p[0] - q[0], p[1] - q[1]), p[2] - q[2]);
}

// A view across the track (degrees) tipped along it (degrees), body frame (+z nadir).
std::array<double, 3> view(double across, double along) {
  return {std::sin(along * DEG), std::sin(across * DEG) * std::cos(along * DEG),
          std::cos(across * DEG) * std::cos(along * DEG)};
}

struct pixel_set {
  std::vector<double> offsets;
  std::vector<std::array<double, 3>> pix;
  std::vector<double> lat, lon, range, doppler;
  std::vector<std::array<double, 3>> look;
  void add(double offset, std::array<double, 3> p) {
    offsets.push_back(offset);
    pix.push_back(p);
  }
  pgs_status run(const std::string& utc) {
    const size_t n = offsets.size();
    lat.assign(n, 0);
    lon.assign(n, 0);
    range.assign(n, 0);
    doppler.assign(n, 0);
    look.assign(n, {0, 0, 0});
    return PGS_CSC_GetFOV_Pixel(3333, static_cast<int32_t>(n), utc.c_str(), offsets.data(), "WGS84", 0,
                                reinterpret_cast<const double(*)[3]>(pix.data()), lat.data(), lon.data(),
                                reinterpret_cast<double(*)[3]>(look.data()), range.data(), doppler.data());
  }
};

// The largest differences of a pixel set from the direct reduction.
struct worst {
  double ground = 0, range = 0, look = 0, doppler = 0;
};
worst compare(const reference& ref, const std::string& utc, const pixel_set& ps) {
  worst w;
  for (size_t i = 0; i < ps.offsets.size(); ++i) {
    pixel_answer r{};
    if (!ref.pixel(utc, ps.offsets[i], ps.pix[i].data(), r)) {
      ADD_FAILURE() << "reference misses the Earth, pixel " << i;
      continue;
    }
    w.ground = std::max(w.ground, ground_distance(ps.lat[i], ps.lon[i], r.lat, r.lon));
    w.range = std::max(w.range, std::fabs(ps.range[i] - r.range));
    double c[3];
    eraPxp(const_cast<double*>(ps.look[i].data()), r.look, c);
    w.look = std::max(w.look, eraPm(c));
    w.doppler = std::max(w.doppler, std::fabs(ps.doppler[i] - r.doppler));
  }
  return w;
}

TEST(geo_cache, pixels_agree_with_a_direct_reduction_within_a_millimetre) {
  geo_setup s;
  s.yaw = 0.4 * DEG;
  s.roll = -0.9 * DEG;
  s.pitch = 1.3 * DEG;
  geo_fixture fx(s);
  const reference ref{install_rows(fx)};
  // Footprints of a scan as the level-1A program asks for them: views across the track,
  // each with corners 9.5 ms before and after; then times on either side of whole
  // seconds and of whole UT1 seconds, and a footprint late in the span.
  struct call {
    double base;   // TAI93 seconds after the fixture's start
    pixel_set ps;
  };
  std::vector<call> calls;
  for (double base : {1234.0, 1234.0 + 8.0 / 3.0, 1235.0 - 0.0095, 9876.5, 14000.0}) {
    call c{base, {}};
    for (int fp = 0; fp < 6; ++fp) {
      const double across = -48.0 + 19.0 * fp;
      c.ps.add(0.0, view(across, 0.0));
      for (int k = 0; k < 4; ++k) c.ps.add(k % 2 ? 0.0095 : -0.0095, view(across + (k < 2 ? -0.5 : 0.5), 0.3));
    }
    for (double o : {0.4999999, 0.5, 0.5000001, 0.9999999, 1.0, 1.0000001, -1e-6, 1e-6, 2.5, -3.25})
      c.ps.add(o, view(o * 7.0, -0.4));
    calls.push_back(std::move(c));
  }
  // Around midnight, where the UT1 rows change slope.
  {
    call c{-0.25, {}};
    for (int k = 0; k <= 10; ++k) c.ps.add(0.05 * k, view(30.0 - 6.0 * k, 0.0));
    calls.push_back(std::move(c));
  }
  worst all;
  for (call& c : calls) {
    const std::string utc = fx.utc(fx.t_start + c.base);
    ASSERT_EQ(c.ps.run(utc), PGS_S_SUCCESS) << utc;
    const worst w = compare(ref, utc, c.ps);
    all.ground = std::max(all.ground, w.ground);
    all.range = std::max(all.range, w.range);
    all.look = std::max(all.look, w.look);
    all.doppler = std::max(all.doppler, w.doppler);
  }
  EXPECT_LT(all.ground, 1e-3);
  EXPECT_LT(all.range, 1e-3);
  EXPECT_LT(all.look, 1e-3 / 7e6);   // 1 mm across the longest slant range
  // The Doppler velocity takes the Earth's spin about the Earth-fixed z axis rather than the
  // pole of date (polar motion, here 0.35 arcsec: about 1e-3 m/s).
  EXPECT_LT(all.doppler, 5e-3);   // m/s
  std::printf("largest differences from the direct reduction: ground %.2e m, range %.2e m, look %.2e rad, "
              "Doppler %.2e m/s\n",
              all.ground, all.range, all.look, all.doppler);
}

// What a fixed field of view and the frame conversion return.
struct fov_outputs {
  std::vector<int32_t> in_fov;
  std::vector<std::array<double, 3>> sc_to_pt;
  std::vector<std::array<double, 6>> ecr;
};

bool same_bits(const double* a, const double* b, size_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

TEST(geo_cache, answers_do_not_depend_on_the_calls_before) {
  geo_setup s;
  s.roll = 0.6 * DEG;
  s.dut1 = 0.17;
  s.xp = 0.21;
  s.yp = 0.37;
  geo_fixture fx(s);
  const std::string utc = fx.utc(fx.t_start + 2000.0);
  // 240 views at 100 different times (more than the kept geometries; repeated times; times
  // stepping back and forth across whole seconds).
  pixel_set batch;
  for (int i = 0; i < 240; ++i) batch.add(((i * 37) % 100) * 0.0123 - 0.6, view(-45.0 + (i % 91), 0.2));
  ASSERT_EQ(batch.run(utc), PGS_S_SUCCESS);
  // The same with every kept value forgotten, one view per call, in reverse order.
  geo_fixture::reset_all();
  for (int i = 239; i >= 0; --i) {
    pixel_set one;
    one.add(batch.offsets[i], batch.pix[i]);
    ASSERT_EQ(one.run(utc), PGS_S_SUCCESS);
    EXPECT_TRUE(same_bits(&one.lat[0], &batch.lat[i], 1) && same_bits(&one.lon[0], &batch.lon[i], 1) &&
                same_bits(one.look[0].data(), batch.look[i].data(), 3) &&
                same_bits(&one.range[0], &batch.range[i], 1) && same_bits(&one.doppler[0], &batch.doppler[i], 1))
        << i;
  }
  // Again as a batch, with every time kept already.
  pixel_set again = batch;
  ASSERT_EQ(again.run(utc), PGS_S_SUCCESS);
  EXPECT_TRUE(same_bits(again.lat.data(), batch.lat.data(), 240) &&
              same_bits(again.lon.data(), batch.lon.data(), 240) &&
              same_bits(again.doppler.data(), batch.doppler.data(), 240));

  // A fixed field of view and the frame conversion, cold and warm.
  // A view narrow along the track (+-1.7 degrees) and wide across it, and the point below
  // the spacecraft at the base time: in view for a few seconds only.
  const double perim[4][3] = {{0.03, 0.3, 1}, {-0.03, 0.3, 1}, {-0.03, -0.3, 1}, {0.03, -0.3, 1}};
  const double centre[3] = {0, 0, 1};
  pixel_set nadir;
  nadir.add(0.0, view(0.0, 0.0));
  ASSERT_EQ(nadir.run(utc), PGS_S_SUCCESS);
  const double lat = nadir.lat[0], lon = nadir.lon[0];
  std::vector<double> offs(50);
  std::vector<std::array<double, 6>> eci(50);
  for (int i = 0; i < 50; ++i) {
    offs[i] = i * 0.37 - 9.0;
    eci[i] = {7.0e6 + i, -1.0e5, 2.0e5, 100.0, 7000.0, -1500.0};
  }
  fov_outputs cold, warm;
  for (fov_outputs* o : {&cold, &warm}) {
    geo_fixture::reset_all();
    if (o == &warm) batch.run(utc);   // some times kept beforehand
    o->in_fov.assign(50, -1);
    o->sc_to_pt.assign(50, {0, 0, 0});
    o->ecr.assign(50, {});
    EXPECT_EQ(PGS_CSC_Earthpt_FixedFOV(50, utc.c_str(), offs.data(), 3333, "WGS84", lat, lon, 0.0, 4, centre, perim,
                                       o->in_fov.data(), reinterpret_cast<double(*)[3]>(o->sc_to_pt.data())),
              PGS_S_SUCCESS);
    EXPECT_EQ(PGS_CSC_ECItoECR(50, utc.c_str(), offs.data(), reinterpret_cast<const double(*)[6]>(eci.data()),
                               reinterpret_cast<double(*)[6]>(o->ecr.data())),
              PGS_S_SUCCESS);
  }
  EXPECT_EQ(cold.in_fov, warm.in_fov);
  EXPECT_TRUE(same_bits(cold.sc_to_pt[0].data(), warm.sc_to_pt[0].data(), 150));
  EXPECT_TRUE(same_bits(cold.ecr[0].data(), warm.ecr[0].data(), 300));
  int seen = 0;
  for (int v : cold.in_fov) seen += v;
  EXPECT_GT(seen, 0);   // the point passes through the view
  EXPECT_LT(seen, 50);
}

TEST(geo_cache, times_closer_than_a_second_or_a_microsecond_stay_apart) {
  geo_fixture fx;
  const reference ref{install_rows(fx)};
  const double base = fx.t_start + 3000.0;
  // The whole seconds of TAI (precession-nutation) and the nearest-second boundaries of UT1
  // (sidereal time), which fall at a fractional TAI second here.
  double x, y, ut1_tai;
  ref.rows.at(base, &x, &y, &ut1_tai);
  const double ut1_frac = std::fmod(ut1_tai + TD_TAI_UTC_AT_TAI93 + 1000.0, 1.0);
  const double ut1_edge = 0.5 - ut1_frac + (ut1_frac > 0.5 ? 1.0 : 0.0);
  // Steps of 16 and 4 units of the last place of these times (2^-24 s): 0.95 and 0.24 us.
  for (const double edge : {1.0, ut1_edge}) {
    for (const double step : {std::ldexp(1.0, -20), std::ldexp(1.0, -22)}) {
      const std::string utc = fx.utc(base);
      pixel_set ps;
      for (int k = -8; k <= 8; ++k) ps.add(edge + k * step, view(20.0, 0.0));
      ASSERT_EQ(ps.run(utc), PGS_S_SUCCESS);
      EXPECT_LT(compare(ref, utc, ps).ground, 1e-5) << edge << " " << step;
      // Every neighbour apart by the same motion of the ground point (several km/s).
      const double first = ground_distance(ps.lat[1], ps.lon[1], ps.lat[0], ps.lon[0]);
      EXPECT_GT(first / step, 5000.0);
      for (size_t i = 2; i < ps.lat.size(); ++i)
        EXPECT_NEAR(ground_distance(ps.lat[i], ps.lon[i], ps.lat[i - 1], ps.lon[i - 1]), first, 1e-3 * first)
            << edge << " " << step << " " << i;
    }
  }
}

TEST(geo_cache, kept_values_go_with_the_files) {
  geo_fixture fx;
  const ut1_rows rows = install_rows(fx);
  const std::string utc = fx.utc(fx.t_start + 500.0);
  pixel_set ps;
  for (double o : {0.0, 0.25, 0.5}) ps.add(o, view(10.0, 0.0));
  ASSERT_EQ(ps.run(utc), PGS_S_SUCCESS);
  const pixel_set before = ps;
  // A new attitude file and a new UT1 file, read again after the resets: every answer moves
  // and matches the direct reduction with the new files.
  write_attitude_file(fx.pcf.path("attitude.att").c_str(), fx.t_start - 6000.0, fx.t_start + 4 * 3600.0, 60.0, 0.0,
                      0.5 * DEG, 0.0);
  pgs_eph_reset();   // only the spacecraft files are forgotten
  ASSERT_EQ(ps.run(utc), PGS_S_SUCCESS);
  const reference ref1{rows};
  EXPECT_LT(compare(ref1, utc, ps).ground, 1e-3);
  for (size_t i = 0; i < 3; ++i) EXPECT_GT(ground_distance(ps.lat[i], ps.lon[i], before.lat[i], before.lon[i]), 5e3);
  // UT1 half a second later: the Earth has turned 0.5 s of sidereal rotation further under
  // the same views, which meet it at the same latitudes, further west.
  // Only the UT1 file is forgotten here.
  const pixel_set rolled = ps;
  ut1_rows later = rows;
  later.dut0 += 0.5;
  fx.pcf.write_text("ut1pole.dat", later.text());
  pgs_csc_reset();
  const reference ref2{later};
  ASSERT_EQ(ps.run(utc), PGS_S_SUCCESS);
  EXPECT_LT(compare(ref2, utc, ps).ground, 1e-3);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(ps.lat[i], rolled.lat[i], 1e-9) << i;
    EXPECT_NEAR(ps.lon[i] - rolled.lon[i], -0.5 * 7.2921158553e-5, 1e-9) << i;
  }
}

}  // namespace
