// Viewing and solar angles at footprints (the sun against PyEphem, the spacecraft against the
// local vertical of WGS84), night without the below-horizon bit, bad inputs, and the
// footprint's distance from the interpolated sun glint.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "geo_qa.h"
#include "geofin_fixture.h"
#include "science.h"

namespace {

using namespace geofin;

struct place {
  double lat, lon;
};

// East, north and up unit vectors of WGS84 at a geodetic point (degrees).
void enu(double latDeg, double lonDeg, double e[3], double n[3], double u[3]) {
  const double la = latDeg * DEG, lo = lonDeg * DEG;
  e[0] = -std::sin(lo), e[1] = std::cos(lo), e[2] = 0;
  n[0] = -std::sin(la) * std::cos(lo), n[1] = -std::sin(la) * std::sin(lo), n[2] = std::cos(la);
  u[0] = std::cos(la) * std::cos(lo), u[1] = std::cos(la) * std::sin(lo), u[2] = std::sin(la);
}

double wrap180(double d) {
  while (d > 180) d -= 360;
  while (d <= -180) d += 360;
  return d;
}

TEST(footprint_angles, solar_angles_agree_with_pyephem_and_night_has_no_azimuth) {
  geo_fixture fx;
  quiet_run_state();
  GeoAnc anc = mirror_anc();
  // Scans a quarter orbit apart, footprints across a wide swath around each.
  std::vector<double> times;
  for (int k = 0; k < 5; ++k) times.push_back(fx.t_start + 1483.0 * k + 7.0);
  std::vector<std::pair<double, place>> points;
  for (double t : times) {
    double lat = 0, lon = 0;
    ASSERT_EQ(getSubSatPt(t, &lat, &lon), 0);
    for (double dlon : {-12.0, -4.0, 0.7, 6.0, 13.0})
      points.push_back({t, {std::fmax(-89.0, std::fmin(89.0, lat + 0.3 * dlon)), wrap180(lon + dlon)}});
  }
  std::ostringstream prog;
  prog << "import ephem\nfor lat, lon, d in [";
  for (const auto& p : points) prog << '(' << p.second.lat << ',' << p.second.lon << ",'" << ephem_date(fx.utc(p.first)) << "'),";
  prog << "]:\n"
          "    o = ephem.Observer(); o.lat = str(lat); o.lon = str(lon); o.elevation = 0; o.pressure = 0; o.date = d\n"
          "    s = ephem.Sun(); s.compute(o)\n"
          "    print(repr(float(s.alt)), repr(float(s.az)))\n";
  bool ok = false;
  const auto rows = parse_rows(run_python(prog.str(), &ok));
  ASSERT_TRUE(ok) << "PyEphem could not be run by /usr/bin/python3";
  ASSERT_EQ(rows.size(), points.size());

  int day = 0, night = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    GeoScanIn in;
    GeoScanOut out;
    scan_at(points[k].first, 1.3, in, out);
    calcSunGlint(anc, out);   // the sun of the scan
    ASSERT_EQ(out.sunBad, 0);
    double sc[3];
    {
      const double pv[1][6] = {{out.tNadir.posECI[0], out.tNadir.posECI[1], out.tNadir.posECI[2], 0, 0, 0}};
      double ecr[1][6];
      PGS_CSC_ECItoECR(0, out.nadirUTC, nullptr, pv, ecr);
      for (int j = 0; j < 3; ++j) sc[j] = ecr[0][j];
    }
    GeoFpOut& fp = out.fp[7];
    fp.lat = points[k].second.lat;
    fp.lon = points[k].second.lon;
    double ground[3], look[3];
    geo_to_ecr(fp.lat, fp.lon, 0.0, ground);
    for (int j = 0; j < 3; ++j) look[j] = ground[j] - sc[j];
    unit3(look);
    std::memcpy(fp.lookECR, look, sizeof look);
    ASSERT_EQ(calcZenAzimuth(out, out.fp[7]), 0);

    // Spacecraft: its direction from the ground point in the local frame of WGS84.
    double e[3], n[3], u[3], toSc[3];
    enu(fp.lat, fp.lon, e, n, u);
    for (int j = 0; j < 3; ++j) toSc[j] = -look[j];
    EXPECT_NEAR(fp.satzen, std::acos(dot3(toSc, u)) / DEG, 0.01) << k;
    EXPECT_NEAR(wrap180(fp.satazi - std::atan2(dot3(toSc, e), dot3(toSc, n)) / DEG), 0.0, 0.01) << k;

    const double alt = rows[k][0] / DEG, az = rows[k][1] / DEG;
    if (std::fabs(alt) < 0.1) continue;   // too near the horizon to call
    EXPECT_NEAR(fp.solzen, 90.0 - alt, 0.02) << k;
    if (alt > 0) {
      ++day;
      EXPECT_NEAR(wrap180(fp.solazi - az), 0.0, 0.02 / std::max(0.05, std::cos(alt * DEG))) << k;
      EXPECT_EQ(fp.zengeoqa, 0u) << k;
    } else {
      ++night;
      EXPECT_GT(fp.solzen, 90.0f);
      EXPECT_EQ(fp.solazi, -9999.0f) << k;
      EXPECT_EQ(fp.zengeoqa, 0u) << k;   // no below-horizon bit
    }
  }
  EXPECT_GT(day, 3);
  EXPECT_GT(night, 3);
}

TEST(footprint_angles, bad_inputs_set_the_bad_input_bits) {
  geo_fixture fx;
  quiet_run_state();
  GeoScanOut out{};
  out.sunBad = 1;
  out.fp[0].posBad = 1;
  calcZenAzimuth(out, out.fp[0]);
  EXPECT_EQ(out.fp[0].zengeoqa, (1u << 0) | (1u << 8));
  for (float v : {out.fp[0].satzen, out.fp[0].satazi, out.fp[0].solzen, out.fp[0].solazi}) EXPECT_EQ(v, -9999.0f);
  // Only the look vector missing: the spacecraft direction alone.
  out.sunBad = 0;
  out.fp[1].lookECRBad = 1;
  out.fp[1].lat = 10;
  out.fp[1].lon = 20;
  sun_ecr(fx.utc(fx.t_start).c_str(), out.sunECR);
  calcZenAzimuth(out, out.fp[1]);
  EXPECT_EQ(out.fp[1].zengeoqa & 0xFFu, 1u);
  EXPECT_EQ(out.fp[1].satzen, -9999.0f);
  EXPECT_NE(out.fp[1].solzen, -9999.0f);
}

// Glint distance: which segment, the date line, the fills and the cut-off.
TEST(glint_distance, segments_fills_and_cutoff) {
  quiet_run_state();
  const double T = 1000.0;
  auto base = [&](GeoScanIn& in, GeoScanOut& out) {
    in = GeoScanIn{};
    out = GeoScanOut{};
    in.nadirTAI = T;
    for (int i = 0; i < 90; ++i) in.fp[i].time = T - 1.0 + 2.0 * i / 89.0;
    // Glint from longitude 179 (first footprint) over 181 = -179 (nadir) to -177 (last).
    out.tFirstFp = {{0, 0, 0}, -1.0, 0, 10.0f, 179.0f, 0, 0};
    out.tNadir = {{0, 0, 0}, 0.0, 0, 10.2f, -179.0f, 0, 0};
    out.tLastFp = {{0, 0, 0}, 1.0, 0, 10.4f, -177.0f, 0, 0};
  };
  GeoScanIn in;
  GeoScanOut out;

  // Halfway between the first footprint and nadir the glint is at (10.1, 180).
  base(in, out);
  in.fp[20].time = T - 0.5;
  out.fp[20].lat = 10.1;
  out.fp[20].lon = -180.0;
  calcFpGlintDist(in, out, 20, 89, out.fp[20]);
  EXPECT_EQ(out.fp[20].sun_glint_distance, 0);
  out.fp[20].lon = 180.0;
  calcFpGlintDist(in, out, 20, 89, out.fp[20]);
  EXPECT_EQ(out.fp[20].sun_glint_distance, 0);
  // Half a degree of latitude away.
  out.fp[20].lat = 10.6;
  calcFpGlintDist(in, out, 20, 89, out.fp[20]);
  EXPECT_EQ(out.fp[20].sun_glint_distance, static_cast<int16_t>(latlondist(10.1, 180.0, 10.6, 180.0) + 0.5));
  EXPECT_NEAR(out.fp[20].sun_glint_distance, 56, 1);
  // After nadir, a quarter of the way to the last footprint: (10.25, -178.5).
  in.fp[60].time = T + 0.25;
  out.fp[60].lat = 10.25;
  out.fp[60].lon = -178.5;
  calcFpGlintDist(in, out, 60, 89, out.fp[60]);
  EXPECT_EQ(out.fp[60].sun_glint_distance, 0);

  // Fills.
  const struct {
    const char* what;
    void (*spoil)(GeoScanIn&, GeoScanOut&);
    int fp;
    int16_t expect;
  } cases[] = {
      {"bad nadir time", [](GeoScanIn& i, GeoScanOut&) { i.nadirBad = 1; }, 60, -9999},
      {"no nadir glint", [](GeoScanIn&, GeoScanOut& o) { o.tNadir.glintBad = 1; }, 60, -9999},
      {"bad footprint time", [](GeoScanIn& i, GeoScanOut&) { i.fp[60].timeBad = 1; }, 60, -9999},
      {"no footprint position", [](GeoScanIn&, GeoScanOut& o) { o.fp[60].posBad = 1; }, 60, -9999},
      {"no first glint, before nadir", [](GeoScanIn&, GeoScanOut& o) { o.tFirstFp.glintBad = 1; }, 20, -9999},
      {"no first glint, after nadir", [](GeoScanIn&, GeoScanOut& o) { o.tFirstFp.glintBad = 1; }, 60, 0},
      {"no last glint, after nadir", [](GeoScanIn&, GeoScanOut& o) { o.tLastFp.glintBad = 1; }, 60, -9999},
      {"sun cut off", [](GeoScanIn&, GeoScanOut& o) { o.tLastFp.sunCutoff = 1; }, 60, 30000},
      {"sun cut off, no first glint", [](GeoScanIn&, GeoScanOut& o) { o.tFirstFp.sunCutoff = 1; o.tFirstFp.glintBad = 1; }, 20, 30000},
  };
  for (const auto& c : cases) {
    base(in, out);
    in.fp[20].time = T - 0.5;
    out.fp[20].lat = 10.1;
    out.fp[20].lon = 180.0;
    in.fp[60].time = T + 0.25;
    out.fp[60].lat = 10.25;
    out.fp[60].lon = -178.5;
    c.spoil(in, out);
    calcFpGlintDist(in, out, c.fp, 89, out.fp[c.fp]);
    EXPECT_EQ(out.fp[c.fp].sun_glint_distance, c.expect) << c.what;
  }
  EXPECT_EQ(geo_glint_distance_km(99999.0), -9999);
  EXPECT_EQ(geo_glint_distance_km(12.49), 12);
  EXPECT_EQ(geo_glint_distance_km(12.5), 13);
}

}  // namespace
