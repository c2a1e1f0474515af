// Sun glint: the law of reflection at the glint point on the sphere and on the ellipsoid,
// the iteration limits, and the whole search on the synthetic orbit with its quality bits.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geo_qa.h"
#include "geofin_fixture.h"
#include "science.h"

namespace {

using namespace geofin;

constexpr double AU = 1.495978707e11;
constexpr double RSC = 7083000.0;   // spacecraft distance from the centre, m

struct geometry {
  double sc[3];
  double sun[3];
};

// Spacecraft above `scDir`, the sun at zenith angle `zenDeg` (at the centre) from it, turned
// by `aziDeg` about the spacecraft direction.
geometry make_geometry(const double scDir[3], double zenDeg, double aziDeg) {
  geometry g{};
  double u[3] = {scDir[0], scDir[1], scDir[2]};
  unit3(u);
  double any[3] = {0.3, -0.8, 0.5}, e1[3], e2[3];
  cross3(u, any, e1);
  unit3(e1);
  cross3(u, e1, e2);
  const double z = zenDeg * DEG, a = aziDeg * DEG;
  for (int k = 0; k < 3; ++k) {
    g.sc[k] = RSC * u[k];
    g.sun[k] = AU * (std::cos(z) * u[k] + std::sin(z) * (std::cos(a) * e1[k] + std::sin(a) * e2[k]));
  }
  return g;
}

std::vector<geometry> geometries() {
  std::vector<geometry> out;
  const double dirs[][3] = {{1, 0, 0}, {0.2, 0.9, -0.4}, {-0.5, -0.3, 0.8}, {0.1, -0.1, -1}, {0.6, 0.6, 0.1}};
  for (const auto& d : dirs)
    for (double zen : {0.5, 10.0, 30.0, 50.0, 65.0, 80.0})
      for (double azi : {0.0, 110.0, 250.0}) out.push_back(make_geometry(d, zen, azi));
  return out;
}

// Difference of the angles from the normal to the sun and to the spacecraft at a point,
// and how far the normal leaves the plane of the two directions (radians).
void reflection_errors(const double normal[3], const double point[3], const double sun[3], const double sc[3],
                       double* angleDiff, double* outOfPlane) {
  double toSun[3], toSc[3], plane[3];
  for (int k = 0; k < 3; ++k) {
    toSun[k] = sun[k] - point[k];
    toSc[k] = sc[k] - point[k];
  }
  *angleDiff = std::fabs(angle3(normal, toSun) - angle3(normal, toSc));
  cross3(toSun, toSc, plane);
  unit3(plane);
  *outOfPlane = std::fabs(std::asin(dot3(normal, plane) / norm3(normal)));
}

// Geodetic longitude and latitude (radians) of the normal direction at a point, on WGS84.
void start_lon_lat(const double p[3], double* lon, double* lat) {
  double h = 0;
  PGS_CSC_ECRtoGEO(p, "WGS84", lon, lat, &h);
}

// The glint point of a sphere of radius r for the geometry; false when there is none.
bool sphere_glint(const geometry& g, double r, double p[3]) {
  const double rs = norm3(g.sc), rsun = norm3(g.sun);
  const double sHat[3] = {g.sun[0] / rsun, g.sun[1] / rsun, g.sun[2] / rsun};
  const double cHat[3] = {g.sc[0] / rs, g.sc[1] / rs, g.sc[2] / rs};
  return geo_glint_sphere_point(sHat, rsun, cHat, rs, r, p);
}

// The start of the ellipsoid refinement: the spherical glint point's longitude and latitude.
void sphere_start(const geometry& g, double* lon, double* lat) {
  double sphere[3];
  sphere_glint(g, GEO_GLINT_EARTH_RADIUS, sphere);
  start_lon_lat(sphere, lon, lat);
}

TEST(glint_sphere, law_of_reflection_holds_at_the_glint_point) {
  const double r = GEO_GLINT_EARTH_RADIUS;
  for (const geometry& g : geometries()) {
    double p[3];
    ASSERT_TRUE(sphere_glint(g, r, p));
    EXPECT_NEAR(norm3(p), r, 1e-6 * r);
    double diff = 0, off = 0;
    reflection_errors(p, p, g.sun, g.sc, &diff, &off);
    EXPECT_LE(diff, 1e-6);
    EXPECT_LE(off, 1e-9);
  }
}

TEST(glint_sphere, reaching_the_last_update_counts_as_not_converging) {
  double theta = 0;
  bool converged = false;
  const int n = geo_glint_reflection_angle(0.9, 6371000.0, AU, RSC, 1e-6, 100, &theta, &converged);
  ASSERT_TRUE(converged);
  ASSERT_GT(n, 2);
  double t2 = 0;
  EXPECT_EQ(geo_glint_reflection_angle(0.9, 6371000.0, AU, RSC, 1e-6, n, &t2, &converged), n);
  EXPECT_FALSE(converged);
  EXPECT_EQ(t2, theta);   // the last value is used
  EXPECT_EQ(geo_glint_reflection_angle(0.9, 6371000.0, AU, RSC, 1e-6, n + 1, &t2, &converged), n);
  EXPECT_TRUE(converged);
}

TEST(glint_ellipsoid, surface_point_lies_on_the_ellipsoid) {
  const double a2 = GEO_GLINT_ELLI_A2, b2 = GEO_GLINT_ELLI_B2;
  for (double lat : {-89.0, -45.0, -10.0, 0.0, 33.0, 60.0, 90.0})
    for (double lon : {-170.0, 0.0, 75.0}) {
      double p[3], n[3];
      geo_ellipsoid_point(lon * DEG, lat * DEG, a2, b2, p, n);
      EXPECT_NEAR((p[0] * p[0] + p[1] * p[1]) / a2 + p[2] * p[2] / b2, 1.0, 1e-12) << lat;
      // The surface normal there, (x / a2, y / a2, z / b2), is n.
      double grad[3] = {p[0] / a2, p[1] / a2, p[2] / b2};
      unit3(grad);
      EXPECT_LT(angle3(grad, n), 1e-12) << lat;
    }
}

// The refinement with the production limits, and its fixed point with tight limits.
TEST(glint_ellipsoid, law_of_reflection_holds_at_the_refined_point) {
  const double a2 = GEO_GLINT_ELLI_A2, b2 = GEO_GLINT_ELLI_B2;
  double worstProduction = 0;
  for (const geometry& g : geometries()) {
    double lon0 = 0, lat0 = 0;
    sphere_start(g, &lon0, &lat0);

    // Production limits (1e-6 rad steps, 39 updates): the normal bisects the two directions
    // to within a few steps of the stopping tolerance.
    double lon = lon0, lat = lat0, x = 0;
    int it = 0;
    ASSERT_EQ(geo_glint_ellipsoid(g.sun, g.sc, a2, b2, GEO_GLINT_TOLERANCE, GEO_GLINT_MAX_UPDATES, &lon, &lat, &x, &it),
              GEO_ELLI_CONVERGED);
    double p[3], n[3], diff = 0, off = 0;
    geo_ellipsoid_point(lon, lat, a2, b2, p, n);
    reflection_errors(n, p, g.sun, g.sc, &diff, &off);
    EXPECT_LE(diff, 2e-5);
    EXPECT_LE(off, 2e-5);
    worstProduction = std::max(worstProduction, std::max(diff, off));

    // Run to its fixed point: the law of reflection holds to 1e-6 rad and better.
    double lonT = lon0, latT = lat0;
    ASSERT_NE(geo_glint_ellipsoid(g.sun, g.sc, a2, b2, 1e-13, 2000, &lonT, &latT, &x, &it), GEO_ELLI_NO_CONVERGENCE);
    geo_ellipsoid_point(lonT, latT, a2, b2, p, n);
    reflection_errors(n, p, g.sun, g.sc, &diff, &off);
    EXPECT_LE(diff, 1e-6);
    EXPECT_LE(off, 1e-6);
    // The production result lies within metres of the fixed point.
    EXPECT_LT(std::hypot((lon - lonT) * std::cos(latT), lat - latT) * 6.4e6, 100.0);
  }
  RecordProperty("worst_production_reflection_error_rad", std::to_string(worstProduction));
}

TEST(glint_ellipsoid, a_normal_on_the_bisector_is_kept) {
  const double sun[3] = {AU, 0, 0}, sc[3] = {RSC, 0, 0};
  double lon = 0, lat = 0, x = 0;
  int it = 0;
  EXPECT_EQ(geo_glint_ellipsoid(sun, sc, GEO_GLINT_ELLI_A2, GEO_GLINT_ELLI_B2, 1e-6, 39, &lon, &lat, &x, &it),
            GEO_ELLI_ALIGNED);
  EXPECT_EQ(lon, 0.0);
  EXPECT_EQ(lat, 0.0);
}

TEST(glint_ellipsoid, no_convergence_keeps_the_start_and_sets_the_bit) {
  quiet_run_state();
  const geometry g = make_geometry(std::vector<double>{0.2, 0.9, -0.4}.data(), 80.0, 30.0);
  GeoScanOut out{};
  // With a low sun, a start far around the globe is not reached in 39 fifth-steps.
  const double lon0 = -2.0, lat0 = 0.5;
  double lon = 0, lat = 0;
  EXPECT_EQ(calcElliGlint(g.sun, g.sc, lon0, lat0, out, &lon, &lat), 0);
  EXPECT_EQ(lon, lon0);
  EXPECT_EQ(lat, lat0);
  EXPECT_EQ(out.glintgeoqa, 1u << 2);
  // At print level 1 the failure is logged.
  {
    test_pcf pcf;
    pcf.install();
    print_Level1A = 1;
    GeoScanOut o{};
    calcElliGlint(g.sun, g.sc, lon0, lat0, o, &lon, &lat);
    print_Level1A = 0;
    EXPECT_NE(pcf.log().find("did not converge in 39 iterations"), std::string::npos) << pcf.log();
  }
  // From the spherical answer it converges and sets nothing.
  double ls = 0, ps = 0;
  sphere_start(g, &ls, &ps);
  GeoScanOut out2{};
  calcElliGlint(g.sun, g.sc, ls, ps, out2, &lon, &lat);
  EXPECT_EQ(out2.glintgeoqa, 0u);
  EXPECT_NE(lon, ls);
}

TEST(glint_checks, azimuth_mismatch_is_the_distance_from_opposite_either_way) {
  const struct {
    double aSc, aSun, mismatch;
  } cases[] = {{10, -170, 0}, {-170, 10, 0}, {100, -60, 20}, {100, -100, 20}, {0, 10, 170}, {45, 45, 180}, {179, -179, 178}};
  for (const auto& c : cases)
    EXPECT_NEAR(geo_glint_azimuth_mismatch_deg(c.aSc * DEG, c.aSun * DEG), c.mismatch, 1e-9) << c.aSc << " " << c.aSun;
}

// The whole search on the synthetic orbit: by day a checked glint point at each time point,
// by night the cut-off for all three.
TEST(glint_search, day_and_night_scans_on_the_orbit) {
  geo_fixture fx;
  quiet_run_state();
  GeoAnc anc = mirror_anc();
  int days = 0, nights = 0;
  for (int k = 0; k < 24; ++k) {
    const double t = fx.t_start + 600.0 * k + 3.0;
    GeoScanIn in;
    GeoScanOut out;
    scan_at(t, 1.3, in, out);
    ASSERT_EQ(calcSunGlint(anc, out), 0);
    ASSERT_EQ(out.sunBad, 0);
    // Solar zenith at the sub-satellite point decides.
    double lat = 0, lon = 0, sub[3], sun[3];
    ASSERT_EQ(getSubSatPt(t, &lat, &lon), 0);
    geo_to_ecr(lat, lon, 0, sub);
    sun_ecr(out.nadirUTC, sun);
    const double up[3] = {std::cos(lat * DEG) * std::cos(lon * DEG), std::cos(lat * DEG) * std::sin(lon * DEG),
                          std::sin(lat * DEG)};
    double toSun[3] = {sun[0] - sub[0], sun[1] - sub[1], sun[2] - sub[2]};
    const double zen = angle3(up, toSun) / DEG;
    if (std::fabs(zen - anc.Glint_Cutoff) < 0.5) continue;   // too close to call
    GeoTimePt* pts[3] = {&out.tNadir, &out.tFirstFp, &out.tLastFp};
    if (zen > anc.Glint_Cutoff) {
      ++nights;
      EXPECT_EQ(out.glintgeoqa, 1u << 1) << k;
      for (GeoTimePt* p : pts) {
        EXPECT_EQ(p->sunCutoff, 1);
        EXPECT_EQ(p->glintLat, -9999.0f);
        EXPECT_EQ(p->glintLon, -9999.0f);
      }
      continue;
    }
    ++days;
    EXPECT_EQ(out.glintgeoqa, 0u) << k;
    for (int j = 0; j < 3; ++j) {
      GeoTimePt& p = *pts[j];
      ASSERT_EQ(p.glintBad, 0);
      EXPECT_EQ(p.sunCutoff, 0);
      // Law of reflection at the reported point on the glint ellipsoid, with the spacecraft
      // where it is at that time point.
      const double off = j == 0 ? 0.0 : p.offset;
      const double pv[1][6] = {{p.posECI[0], p.posECI[1], p.posECI[2], 0, 0, 0}};
      double ecr[1][6];
      PGS_CSC_ECItoECR(1, out.nadirUTC, &off, pv, ecr);
      double gp[3], n[3];
      geo_ellipsoid_point(p.glintLon * DEG, p.glintLat * DEG, GEO_GLINT_ELLI_A2, GEO_GLINT_ELLI_B2, gp, n);
      double diff = 0, offPlane = 0;
      reflection_errors(n, gp, out.sunECR, ecr[0], &diff, &offPlane);
      // The stored degrees are single precision (1e-7 of 180 degrees is 3e-7 rad).
      EXPECT_LE(diff, 3e-5) << k << " " << j;
      EXPECT_LE(offPlane, 3e-5) << k << " " << j;
    }
    // The glint moves with the spacecraft: the three points are a few kilometres apart.
    const double d = latlondist(out.tFirstFp.glintLat, out.tFirstFp.glintLon, out.tLastFp.glintLat,
                                out.tLastFp.glintLon);
    EXPECT_GT(d, 5.0);
    EXPECT_LT(d, 40.0);
  }
  EXPECT_GT(days, 3);
  EXPECT_GT(nights, 3);
}

TEST(glint_search, bad_inputs_give_fill_and_their_bits) {
  geo_fixture fx;
  quiet_run_state();
  GeoAnc anc = mirror_anc();
  GeoScanIn in;
  GeoScanOut out;
  // A bad nadir time: no sun, every point bad.
  scan_at(fx.t_start + 1800.0, 1.3, in, out);
  out.nadirTimeBad = 1;
  calcSunGlint(anc, out);
  EXPECT_EQ(out.glintgeoqa, 1u);
  EXPECT_EQ(out.sunBad, 1);
  for (const GeoTimePt* p : {&out.tNadir, &out.tFirstFp, &out.tLastFp}) {
    EXPECT_EQ(p->glintBad, 1);
    EXPECT_EQ(p->glintLat, -9999.0f);
  }
  EXPECT_EQ(out.sunECR[0], -9999.0);

  // A first footprint without ephemeris: that point alone is bad (by day; by night the
  // cut-off ends the search at the nadir point).
  double tDay = fx.t_start + 3.0;
  for (;; tDay += 300.0) {
    scan_at(tDay, 1.3, in, out);
    calcSunGlint(anc, out);
    if (out.glintgeoqa == 0 && out.tNadir.glintBad == 0) break;
    ASSERT_LT(tDay, fx.t_start + 14400.0);
  }
  scan_at(tDay, 1.3, in, out);
  out.tFirstFp.ephBad = 1;
  calcSunGlint(anc, out);
  EXPECT_EQ(out.tFirstFp.glintBad, 1);
  EXPECT_EQ(out.tFirstFp.glintLat, -9999.0f);
  EXPECT_EQ(out.tNadir.glintBad, 0);
  EXPECT_EQ(out.tLastFp.glintBad, 0);

  // No sub-satellite point (no ephemeris listed): the glint is bad, not "no glint".
  scan_at(tDay, 1.3, in, out);
  NoEPH_Files = 1;
  calcSunGlint(anc, out);
  NoEPH_Files = 0;
  EXPECT_EQ(out.glintgeoqa, 1u);
  for (const GeoTimePt* p : {&out.tNadir, &out.tFirstFp, &out.tLastFp}) {
    EXPECT_EQ(p->glintBad, 1);
    EXPECT_EQ(p->sunCutoff, 0);
  }
  for (int i : {0, 45, 89}) {
    out.fp[i].lat = 10;
    out.fp[i].lon = 20;
    calcFpGlintDist(in, out, i, 89, out.fp[i]);
    EXPECT_EQ(out.fp[i].sun_glint_distance, -9999);
  }
}

}  // namespace
