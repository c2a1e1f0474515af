// Granule geolocation: the node-type and day/night decision tables, the equator-crossing
// longitude, local solar time, path and row arithmetic, and geo_final on the synthetic
// orbit: orbit numbers, equator crossing, paths and rows on the 233-path, 248-row grid for a
// southern-descending and a northern-ascending start, day/night and local time against
// PyEphem, and the copies into the granule headers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "geo_qa.h"
#include "geofin_fixture.h"
#include "l1a_records.h"

namespace {

using namespace geofin;

TEST(granule_decisions, node_type_table) {
  const struct {
    char first, last;
    const char* type;
  } rows[] = {{'A', 'A', "Ascending"}, {'D', 'D', "Descending"}, {'A', 'D', "NorthPole"}, {'D', 'A', "SouthPole"},
              {'E', 'D', "NA"},        {'A', 'E', "NA"},         {'Z', 'Z', "NA"},        {'\0', '\0', "NA"}};
  for (const auto& r : rows) EXPECT_STREQ(geo_node_type(r.first, r.last), r.type) << r.first << r.last;
}

TEST(granule_decisions, day_night_table) {
  constexpr int32_t U = GEO_DAYNIGHT_UNSET;
  const struct {
    int32_t s;
    bool sFailed;
    int32_t e;
    bool eFailed;
    const char* flag;
  } rows[] = {
      {U, true, U, true, "NA"},      {1, true, 0, true, "NA"},      // both failed, whatever the flags
      {U, false, U, false, "NA"},                                   // neither answered
      {1, false, 1, false, "Night"}, {0, false, 0, false, "Day"},   {1, false, 0, false, "Both"},
      {0, false, 1, false, "Both"},  {1, false, U, true, "Night"},  {U, true, 1, false, "Night"},
      {0, false, U, true, "Day"},    {U, true, 0, false, "Day"},    {1, true, 1, false, "Night"},
      {0, false, 0, true, "Day"},    {1, false, U, false, "Both"},  {U, false, 0, false, "Both"},
  };
  for (const auto& r : rows)
    EXPECT_STREQ(geo_day_night_flag(r.s, r.sFailed, r.e, r.eFailed), r.flag)
        << r.s << (r.sFailed ? " failed " : " ") << r.e << (r.eFailed ? " failed" : "");
}

TEST(granule_decisions, equator_crossing_longitude) {
  const struct {
    double in;
    float out;
    bool outside;
  } rows[] = {{200, -160, false}, {-200, 160, false}, {180, 180, false},     {-180, -180, false},
              {540, 180, false},  {720, 0, false},    {-720, 0, false},      {-35.5, -35.5, false},
              {721, -9999, true}, {-9999, -9999, true}, {1e52, -9999, true}};
  for (const auto& r : rows) {
    bool outside = false;
    EXPECT_EQ(geo_eq_x_longitude(r.in, &outside), r.out) << r.in;
    EXPECT_EQ(outside, r.outside) << r.in;
  }
}

TEST(granule_decisions, local_solar_time) {
  const double sub = 37.25;
  EXPECT_EQ(geo_local_time_minutes(sub + 3.0, sub), 732);   // 3 degrees east of the sub-solar point
  EXPECT_EQ(geo_local_time_minutes(sub, sub), 720);
  EXPECT_EQ(geo_local_time_minutes(sub - 90.0, sub), 360);
  EXPECT_EQ(geo_local_time_minutes(sub + 180.0, sub), 0);
  EXPECT_EQ(geo_local_time_minutes(sub - 180.0, sub), 0);
  EXPECT_EQ(geo_local_time_minutes(-170.0, 170.0), 800);     // across the date line: 20 degrees east
  EXPECT_EQ(geo_local_time_minutes(sub + 179.95, sub), 0);   // 1439.8 minutes rounds to midnight
  EXPECT_EQ(geo_local_time_minutes(sub + 179.8, sub), 1439);
}

TEST(granule_decisions, rows_wrap_around_the_orbit) {
  const double eqx = 50000.0, first = eqx - 1435.2;
  EXPECT_EQ(geo_orbit_row(first - 20.0, eqx), 248);              // row 0
  EXPECT_EQ(geo_orbit_row(first + 248 * 23.92, eqx), 1);         // row 249
  EXPECT_EQ(geo_orbit_row(first, eqx), 1);
  EXPECT_EQ(geo_orbit_row(first + 247 * 23.92, eqx), 248);
  EXPECT_EQ(geo_orbit_row(eqx, eqx), 61);
  // One row every 23.92 s, without a jump where the count passes from the pass before the
  // first row (times before it) to the rows after it.
  for (int k = -60; k <= 300; ++k) {
    const int want = ((k % 248) + 248) % 248 + 1;
    EXPECT_EQ(geo_orbit_row(first + k * 23.92 + 1.0, eqx), want) << k;
    EXPECT_EQ(geo_orbit_row(first + k * 23.92 + 11.0, eqx), want) << k;
  }
  EXPECT_EQ(geo_orbit_row(eqx, GEO_FILL), -9999);
}

TEST(granule_decisions, paths) {
  // The path whose descending crossing is at 64.6 degrees west is path 1; each path 360/233
  // degrees further west is the next.
  const double step = 360.0 / 233.0;
  for (int p = 1; p <= 233; ++p) {
    double l = -64.6 - (p - 1) * step;
    while (l < -180) l += 360;
    EXPECT_EQ(geo_orbit_path(l, -10.0, "Descending"), p) << l;
    EXPECT_EQ(geo_orbit_path(l + 0.3 * step, -10.0, "Descending"), p) << l;
    EXPECT_EQ(geo_orbit_path(l - 0.3 * step, 10.0, "Descending"), p) << l;
    // North of the equator going north, the pass belongs to the crossing one orbit earlier
    // (24.721 degrees east): 16 paths back.
    double next = l - 24.721;
    if (next < -180) next += 360;
    EXPECT_EQ(geo_orbit_path(next, 10.0, "Ascending"), p) << l;
    EXPECT_EQ(geo_orbit_path(next, 10.0, "NorthPole"), p) << l;
    EXPECT_EQ(geo_orbit_path(next, -10.0, "Ascending"), (p + 15) % 233 + 1) << l;
  }
  // The last half path rounds to path 1, not 234.
  EXPECT_EQ(geo_orbit_path(-64.6 + 0.4 * step, -10.0, "Descending"), 1);
  EXPECT_EQ(geo_orbit_path(-64.6, 10.0, "NA"), -9999);
  EXPECT_EQ(geo_orbit_path(GEO_FILL, 10.0, "Descending"), -9999);
}

// ---- geo_final on the synthetic orbit -----------------------------------------------------

struct orbit_env {
  geo_fixture fx;
  double period = 0;
  double tDesc = 0;   // a descending equator crossing in the covered span

  orbit_env() : fx(make_setup()) {
    quiet_run_state();
    period = fx.orbit.period;
    // The first descending crossing after the span's start: the sub-satellite latitude goes
    // from positive to negative.
    double t = fx.t_start + 60.0, lat = 0, lon = 0, prev = 0;
    getSubSatPt(t, &prev, &lon);
    for (t += 30.0;; t += 30.0) {
      getSubSatPt(t, &lat, &lon);
      if (prev > 0 && lat <= 0) break;
      prev = lat;
    }
    double a = t - 30.0, b = t;
    while (b - a > 1e-4) {
      const double m = 0.5 * (a + b);
      getSubSatPt(m, &lat, &lon);
      (lat > 0 ? a : b) = m;
    }
    tDesc = 0.5 * (a + b);
  }
  static geo_setup make_setup() {
    geo_setup s;
    s.span = 6 * 3600.0;
    return s;
  }

  // Node character at a time from the orbit model's velocity.
  char node_at(double t) const {
    double r[3], v[3];
    orbit_state(fx.orbit, t, r, v);
    return v[2] > 0 ? 'A' : 'D';
  }
  GeoScanSummary summary(double nadir) const {
    GeoScanSummary s{};
    s.nadirTAI = nadir;
    PGS_TD_TAItoUTC(nadir, s.nadirUTC);
    getSubSatPt(nadir, &s.subSatLat, &s.subSatLon);
    return s;
  }
  // The store that the scans of a six-minute granule from `start` leave.
  GeoGranStore store_for(double start, double end) const {
    GeoGranStore st{};
    st.first = summary(start + 1.3);
    st.last = summary(end - 8.0 / 3.0 + 1.3);
    st.firstNodeChar = node_at(start + 1.3);
    st.lastValidNodeChar = node_at(end - 1.3);
    st.num_satgeoqa = 1;
    st.num_glintgeoqa = 2;
    st.num_moongeoqa = 3;
    st.num_ftptgeoqa = 4;
    st.num_zengeoqa = 5;
    st.num_demgeoqa = 6;
    return st;
  }
};

const granhdr_common& run_granule(orbit_env& env, double start, GeoAnc& anc) {
  start_tai = start;
  end_tai = start + 360.0;
  GeoGranStore store = env.store_for(start_tai, end_tai);
  EXPECT_EQ(geo_final(anc, store), 0);
  return granhdr_amsu.head;
}

double lat_at(double t) {
  double lat = 0, lon = 0;
  getSubSatPt(t, &lat, &lon);
  return lat;
}

TEST(granule_final, orbit_numbers_crossing_paths_and_rows_on_the_grid) {
  orbit_env env;
  GeoAnc anc = mirror_anc(GEO_AMSU);
  const double rowSeconds = env.period / 248.0;

  // A: south of the equator, descending, five minutes after the crossing.
  const double startA = env.tDesc + 300.0;
  granhdr_common a = run_granule(env, startA, anc);
  EXPECT_STREQ(a.node_type, "Descending");
  EXPECT_LT(lat_at(startA), 0.0);
  EXPECT_EQ(a.start_orbit, orbit_number_true_equator(env.fx.orbit, startA));
  EXPECT_EQ(a.end_orbit, a.start_orbit);
  EXPECT_NEAR(a.eq_x_tai, env.tDesc, 0.05);
  double latX = 0, lonX = 0;
  getSubSatPt(env.tDesc, &latX, &lonX);
  EXPECT_NEAR(a.eq_x_longitude, lonX, 0.01);
  // The path is the grid path nearest the crossing longitude.
  double fromPath1 = std::fmod(-64.6 - lonX + 720.0, 360.0);
  const int nearest = static_cast<int>(std::lround(fromPath1 / (360.0 / 233.0))) % 233 + 1;
  EXPECT_EQ(a.orbit_path, nearest);
  // Rows count from the top of the pass; the crossing is at row 60 to 61.
  EXPECT_NEAR(a.start_orbit_row, 60.5 + (startA - env.tDesc) / rowSeconds, 1.0);
  EXPECT_NEAR(a.end_orbit_row, 60.5 + (startA + 360.0 - env.tDesc) / rowSeconds, 1.0);
  EXPECT_NEAR(a.end_orbit_row - a.start_orbit_row, (360.0 - 8.0) / 23.92, 1.0);

  // B: the same pass later, north of the equator going north: same path, later rows.
  const double startB = env.tDesc + 0.5 * env.period + 900.0;
  granhdr_common b = run_granule(env, startB, anc);
  EXPECT_STREQ(b.node_type, "Ascending");
  EXPECT_GT(lat_at(startB), 0.0);
  EXPECT_EQ(b.start_orbit, a.start_orbit + 1);   // a new orbit begins at the ascending crossing
  EXPECT_EQ(b.orbit_path, a.orbit_path);
  const double expectRowB = a.start_orbit_row + (startB - startA) / rowSeconds;
  EXPECT_NEAR(b.start_orbit_row, expectRowB, 1.0);
  EXPECT_GE(b.start_orbit_row, 185);
  EXPECT_LE(b.end_orbit_row, 248);

  // C: one orbit after A: the ground track moved 16 paths west, the rows are the same.
  granhdr_common c = run_granule(env, startA + env.period, anc);
  EXPECT_EQ(c.orbit_path, (a.orbit_path + 15) % 233 + 1);
  EXPECT_NEAR(c.start_orbit_row, a.start_orbit_row, 1.0);
  EXPECT_EQ(c.start_orbit, a.start_orbit + 1);

  // D: over the north pole: first 'A', last 'D'. It starts on the pass before A's (16 paths
  // east) near its last row and ends in the first rows of A's pass.
  const double startD = env.tDesc - 0.25 * env.period - 180.0;
  granhdr_common d = run_granule(env, startD, anc);
  EXPECT_STREQ(d.node_type, "NorthPole");
  EXPECT_EQ(d.orbit_path, (a.orbit_path + 216) % 233 + 1);
  EXPECT_NEAR(d.start_orbit_row, 60.5 + (startD + 4.0 - env.tDesc) / rowSeconds + 248.0, 1.0);
  EXPECT_NEAR(d.end_orbit_row, 60.5 + (startD + 356.0 - env.tDesc) / rowSeconds, 1.0);

  // E: across the ascending crossing: two orbits.
  const double startE = env.tDesc + 0.5 * env.period - 180.0;
  granhdr_common e = run_granule(env, startE, anc);
  EXPECT_STREQ(e.node_type, "Ascending");
  EXPECT_EQ(e.end_orbit, e.start_orbit + 1);

  // The store's counts and a clean quality word.
  EXPECT_EQ(a.num_satgeoqa, 1);
  EXPECT_EQ(a.num_demgeoqa, 6);
  EXPECT_EQ(a.orbitgeoqa, 0u);
}

TEST(granule_final, day_night_centre_and_local_time_agree_with_pyephem) {
  orbit_env env;
  GeoAnc anc = mirror_anc(GEO_AMSU);
  std::vector<double> starts;
  for (int k = 0; k < 14; ++k) starts.push_back(env.fx.t_start + 600.0 + 1200.0 * k);
  struct expect {
    double lat[2], lon[2], tc, clat, clon;
  };
  std::vector<expect> ex;
  std::ostringstream prog;
  prog << "import ephem, math\n"
          "def alt(lat, lon, d):\n"
          "    o = ephem.Observer(); o.lat = str(lat); o.lon = str(lon); o.elevation = 0; o.pressure = 0; o.date = d\n"
          "    s = ephem.Sun(); s.compute(o); return float(s.alt), o, s\n"
          "for la0, lo0, d0, la1, lo1, d1, lac, loc, dc in [";
  for (double s : starts) {
    expect x{};
    const double t[2] = {s + 1.3, s + 360.0 - 8.0 / 3.0 + 1.3};
    for (int k = 0; k < 2; ++k) getSubSatPt(t[k], &x.lat[k], &x.lon[k]);
    x.tc = s + 180.0;
    getSubSatPt(x.tc, &x.clat, &x.clon);
    ex.push_back(x);
    prog << "(" << x.lat[0] << "," << x.lon[0] << ",'" << ephem_date(env.fx.utc(t[0])) << "'," << x.lat[1] << ","
         << x.lon[1] << ",'" << ephem_date(env.fx.utc(t[1])) << "'," << x.clat << "," << x.clon << ",'"
         << ephem_date(env.fx.utc(x.tc)) << "'),";
  }
  prog << "]:\n"
          "    a0 = alt(la0, lo0, d0)[0]; a1 = alt(la1, lo1, d1)[0]\n"
          "    ac, o, s = alt(lac, loc, dc)\n"
          "    ha = float(o.sidereal_time()) - float(s.ra)\n"
          "    print(a0, a1, ((ha / (2 * math.pi)) * 1440.0 + 720.0) % 1440.0)\n";
  bool ok = false;
  const auto rows = parse_rows(run_python(prog.str(), &ok));
  ASSERT_TRUE(ok) << "PyEphem could not be run by /usr/bin/python3";
  ASSERT_EQ(rows.size(), starts.size());
  int kinds[3] = {0, 0, 0};
  for (size_t k = 0; k < starts.size(); ++k) {
    const granhdr_common h = run_granule(env, starts[k], anc);
    // Civil twilight: night below -6 degrees.
    const double a0 = rows[k][0] / DEG, a1 = rows[k][1] / DEG;
    if (std::fabs(a0 + 6.0) < 0.1 || std::fabs(a1 + 6.0) < 0.1) continue;
    const int32_t s = a0 < -6.0 ? 1 : 0, e = a1 < -6.0 ? 1 : 0;
    const char* want = s == e ? (s ? "Night" : "Day") : "Both";
    EXPECT_STREQ(h.DayNightFlag, want) << k;
    ++kinds[s == e ? s : 2];
    // Local apparent solar time at the centre, to the minute.
    double lt = rows[k][2], got = h.LocTimeGranuleCen;
    double diff = std::fmod(got - lt + 2160.0, 1440.0) - 720.0;
    EXPECT_LE(std::fabs(diff), 1.0) << k << " " << got << " " << lt;
    EXPECT_EQ(h.LatGranuleCen, static_cast<int16_t>(std::trunc(ex[k].clat))) << k;
    EXPECT_EQ(h.LonGranuleCen, static_cast<int16_t>(std::trunc(ex[k].clon))) << k;
  }
  EXPECT_GT(kinds[0], 0);
  EXPECT_GT(kinds[1], 0);
}

TEST(granule_final, infrared_run_fills_both_headers_with_the_vis_errors) {
  orbit_env env;
  GeoAnc anc = mirror_anc(GEO_VESK);
  for (int c = 0; c < 4; ++c) {
    anc.xtrack_err[c] = 0.5 + c;
    anc.track_err[c] = 1.5 + c;
  }
  anc.align_1_2_nadir = 0.11;
  anc.align_vis_vesk = 0.77;
  start_tai = env.tDesc + 300.0;
  end_tai = start_tai + 360.0;
  GeoGranStore store = env.store_for(start_tai, end_tai);
  granhdr_vesk = vesk_granhdr{};
  granhdr_vis = vis_granhdr{};
  ASSERT_EQ(geo_final(anc, store), 0);
  for (const granhdr_common* h : {&granhdr_vesk.head, &granhdr_vis.head}) {
    EXPECT_STREQ(h->node_type, "Descending");
    EXPECT_NE(h->orbit_path, -9999);
    EXPECT_EQ(h->num_zengeoqa, 5);
  }
  EXPECT_EQ(granhdr_vis.xtrack_err[3], 3.5f);
  EXPECT_EQ(granhdr_vis.track_err[0], 1.5f);
  EXPECT_EQ(granhdr_vis.align_1_2_nadir, 0.11f);
  EXPECT_EQ(granhdr_vis.align_vis_vesk, 0.77f);
}

TEST(granule_final, missing_files_and_bad_times) {
  orbit_env env;
  GeoAnc anc = mirror_anc(GEO_HSB);
  start_tai = env.tDesc + 300.0;
  end_tai = start_tai + 360.0;
  GeoGranStore store = env.store_for(start_tai, end_tai);

  // No ephemeris or attitude files: nothing is touched.
  granhdr_hsb = hsb_granhdr{};
  granhdr_hsb.head.orbit_path = 4242;
  NoEPH_Files = 1;
  EXPECT_EQ(geo_final(anc, store), GEO_NO_EPHEMERIS_FILES);
  NoEPH_Files = 0;
  NoATT_Files = 1;
  EXPECT_EQ(geo_final(anc, store), GEO_NO_ATTITUDE_FILES);
  NoATT_Files = 0;
  EXPECT_EQ(granhdr_hsb.head.orbit_path, 4242);

  // Bad nadir times at both ends: no orbit values, the bad-input bit, fill path and rows.
  store.first.nadirTimeBad = 1;
  store.last.nadirBad = 1;
  ASSERT_EQ(geo_final(anc, store), 0);
  const granhdr_common& h = granhdr_hsb.head;
  EXPECT_EQ(h.orbitgeoqa & 1u, 1u);
  EXPECT_EQ(h.start_orbit, 65534);
  EXPECT_EQ(h.end_orbit, 65534);
  EXPECT_EQ(h.eq_x_longitude, -9999.0f);
  EXPECT_EQ(h.eq_x_tai, -9999.0);
  EXPECT_EQ(h.orbit_path, -9999);
  EXPECT_EQ(h.start_orbit_row, -9999);
  EXPECT_EQ(h.end_orbit_row, -9999);
  // The centre and day/night do not need the orbit metadata (the start point falls back to
  // the granule start time).
  EXPECT_STRNE(h.DayNightFlag, "NA");
  EXPECT_NE(h.LocTimeGranuleCen, -9999);
  EXPECT_STREQ(h.node_type, "Descending");
  EXPECT_NE(env.fx.pcf.log().find("-9999.000000 degrees lies outside -720..720"), std::string::npos)
      << env.fx.pcf.log();

  // A granule outside the ephemeris: every toolkit answer missing.
  store = env.store_for(start_tai, end_tai);
  start_tai += 40 * 86400.0;
  end_tai += 40 * 86400.0;
  store.first.subSatBad = store.last.subSatBad = 1;
  store.firstNodeChar = store.lastValidNodeChar = 'E';
  ASSERT_EQ(geo_final(anc, store), 0);
  EXPECT_NE(h.orbitgeoqa, 0u);
  EXPECT_EQ(h.start_orbit, 65534);
  EXPECT_STREQ(h.node_type, "NA");
  EXPECT_STREQ(h.DayNightFlag, "NA");
  EXPECT_EQ(h.LatGranuleCen, -9999);
  EXPECT_EQ(h.LonGranuleCen, -9999);
  EXPECT_EQ(h.LocTimeGranuleCen, -9999);
  EXPECT_EQ(h.orbit_path, -9999);
  EXPECT_EQ(h.start_orbit_row, -9999);
}

}  // namespace
