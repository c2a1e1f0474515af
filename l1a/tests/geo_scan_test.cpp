// Geolocation of scan lines on the synthetic orbit (zero attitude): the footprint at scan
// angle 0 lies at the sub-satellite point, every footprint lies where an independent
// ray-ellipsoid intersection (pyproj, geo_ray_check.py) puts it, and the cases of a bad nadir
// time, an angle outside the limits, the VIS corners of the last footprint, an AMSU-A
// footprint with only one antenna, a view missing the Earth, and a run without ephemeris.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "geo_steps.h"
#include "run_threads.h"
#include "geo_test_support.h"
#include "test_log.h"

namespace {

constexpr double F = -9999.0;
const char* const kRayCheck = SOURCE_DIR "/l1a/tests/geo_ray_check.py";

// The line buffers of one scan: footprint i at time t + (i - mid) step and scan angle
// (i - mid) * spacing, so that footprint `mid` looks at nadir at the nadir time t; every
// record present and to be processed.
// AMSU-A: full scan with readings close to the nominal angles 10/3 degrees apart, or (with
// `amsuNadir`) both antennas parked at nadir.
void fill_scan(int instrument, int ss, int scan, double t, bool amsuNadir = false) {
  switch (instrument) {
    case GEO_HSB: {
      header_data_hsb.nadirTAI = t;
      xheader_hsb.state = STATE_PROCESS;
      for (int i = 0; i < 90; ++i) {
        footprint_geo& g = footprint_data_hsb[i].geo;
        g.Time = t + (i - 45) * 0.019;
        g.scanang = static_cast<float>((i - 45) * 1.1);
      }
      for (int v = 0; v < 8; ++v) {
        cal_ftpt_hsb[ss][scan][v].cal_tai = t + 1.8 + 0.019 * v;
        cal_ftpt_hsb[ss][scan][v].cal_scanang = static_cast<float>(80.0 + v);
      }
      break;
    }
    case GEO_VESK: {
      header_data_vesk.nadirTAI = header_data_vis.nadirTAI = t;
      for (int i = 0; i < 90; ++i) {
        footprint_geo& g = footprint_data_vesk[i].geo;
        footprint_geo& v = footprint_data_vis[i].geo;
        g.Time = v.Time = t + (i - 45) * (8.0 / 357.0);
        g.scanang = v.scanang = static_cast<float>((i - 45) * 1.1);
        g.state = v.state = STATE_PROCESS;
      }
      for (int k = 0; k < 6; ++k) {
        vesk_calib_footprint& c = calib_footprint_data_vesk[k][scan][ss];
        c.cal_footprint_TAI = t - 1.2 + 0.05 * k;
        c.cal_scanang = static_cast<float>(-170.0 + k);
        c.state = STATE_PROCESS;
      }
      break;
    }
    default: {
      header_data_amsu.nadirTAI = t;
      amsu_xheader& x = xheader_amsu;
      x.state1 = x.state2 = STATE_PROCESS;
      x.a1_Ant_Full_Scan = x.a2_Ant_Full_Scan = amsuNadir ? 0 : 1;
      x.a1_Ant_Warm_Cal = x.a1_Ant_Cold_Cal = 0;
      x.a2_Ant_Warm_Cal = x.a2_Ant_Cold_Cal = 0;
      x.a1_Ant_Nadir = x.a2_Ant_Nadir = amsuNadir ? 1 : 0;
      x.a1_ColdCalPstion = x.a2_ColdCalPstion = 1;
      for (int k = 0; k < 2; ++k) {
        x.space_scanang_a11[k] = x.space_scanang_a12[k] = x.space_scanang_a2[k] = 81.7f;   // position 1
      }
      for (int i = 0; i < 30; ++i) {
        amsu_l1a_footprint& f = footprint_data_amsu[i];
        f.geo.Time = t + (i - 15) * 0.2;
        const double nom = amsuNadir ? 0.0 : (i - 14.5) * 10.0 / 3.0;
        const double d = amsuNadir ? 0.0 : 1.0;
        for (int k = 0; k < 2; ++k) {
          f.scanang_a11[k] = static_cast<float>(nom + 0.05 * d);
          f.scanang_a12[k] = static_cast<float>(nom - 0.05 * d);
          f.scanang_a2[k] = static_cast<float>(nom + 0.02 * d);
        }
      }
      for (int v = 0; v < 4; ++v) cal_ftpt_amsu[ss][v].cal_tai = t + 3.0 + 0.2 * v;
      break;
    }
  }
}

int mid_footprint(int instrument) { return instrument == GEO_AMSU ? 15 : 45; }

const scanline_header& line_header(int instrument) {
  return instrument == GEO_AMSU ? header_data_amsu : instrument == GEO_HSB ? header_data_hsb : header_data_vesk;
}
const footprint_geo& footprint(int instrument, int i) {
  return instrument == GEO_AMSU ? footprint_data_amsu[i].geo
         : instrument == GEO_HSB ? footprint_data_hsb[i].geo
                                  : footprint_data_vesk[i].geo;
}

// Earth-fixed position of an inertial vector at a time (the toolkit's rotation).
bool to_ecr(double tai, const double eci[3], double out[3]) {
  char utc[PGS_TD_UTC_TEXT_SIZE];
  if (PGS_TD_TAItoUTC(tai, utc) != 0) return false;
  const double pv[1][6] = {{eci[0], eci[1], eci[2], 0.0, 0.0, 0.0}};
  double ecr[1][6];
  const pgs_status st = PGS_CSC_ECItoECR(0, utc, nullptr, pv, ecr);
  if (st != 0 && st != PGSCSC_W_PREDICTED_UT1) return false;
  for (int k = 0; k < 3; ++k) out[k] = ecr[0][k];
  return true;
}

// The view of a footprint worked out here from the orbit's closed form and zero attitude:
// the spacecraft frame is the orbital frame (z toward the Earth's centre, y opposite the
// angular momentum, x = y cross z), and a 45-degree mirror turned by scan angle a sends the
// view along (0, sin a, cos a) of that frame (an AMSU-A view is the weighted sum of its three
// antennas'). Spacecraft position and look vector, Earth-fixed.
bool expected_view(const orbit_params& p, double tai, const double body[3], double sc[3], double look[3]) {
  double r[3], v[3];
  orbit_state(p, tai, r, v);
  const double rn = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const double z[3] = {-r[0] / rn, -r[1] / rn, -r[2] / rn};
  double h[3] = {r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2], r[0] * v[1] - r[1] * v[0]};
  const double hn = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  const double y[3] = {-h[0] / hn, -h[1] / hn, -h[2] / hn};
  const double x[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0]};
  double eci[3];
  for (int k = 0; k < 3; ++k) eci[k] = body[0] * x[k] + body[1] * y[k] + body[2] * z[k];
  return to_ecr(tai, r, sc) && to_ecr(tai, eci, look);
}

// Body-frame view of footprint i of the scan that fill_scan wrote.
void body_view(int instrument, const GeoAnc& a, int i, double out[3]) {
  auto at = [](double deg, double w, double acc[3]) {
    acc[1] += w * std::sin(deg * M_PI / 180.0);
    acc[2] += w * std::cos(deg * M_PI / 180.0);
  };
  double acc[3] = {0.0, 0.0, 0.0};
  if (instrument == GEO_AMSU) {
    const amsu_l1a_footprint& f = footprint_data_amsu[i];
    at(f.scanang_a11[1], a.reflector[0].normAMSUwt, acc);
    at(f.scanang_a12[1], a.reflector[1].normAMSUwt, acc);
    at(f.scanang_a2[1], a.reflector[2].normAMSUwt, acc);
  } else {
    at(footprint(instrument, i).scanang, 1.0, acc);
  }
  const double n = std::sqrt(acc[1] * acc[1] + acc[2] * acc[2]);
  out[0] = 0.0;
  out[1] = acc[1] / n;
  out[2] = acc[2] / n;
}

int run_python(const std::string& args, std::string* out) {
  FILE* p = popen(("/usr/bin/python3 " + args + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class GeoScan : public ::testing::Test {
 protected:
  void init(int instrument, geo_env_options o = {}) {
    o.orbit = true;
    pcf_.reset();
    pcf_ = std::make_unique<test_pcf>();
    geo_env_install(*pcf_, o);
    ASSERT_EQ(geo_init(anc_, instrument), 0) << pcf_->log();
    store_ = GeoGranStore{};
    node_ = geo_test_node_tai();
  }
  std::unique_ptr<test_pcf> pcf_;
  GeoAnc anc_{};
  GeoGranStore store_{};
  double node_ = 0.0;
};

TEST_F(GeoScan, NadirFootprintAtTheSubSatellitePointAndEveryFootprintOnItsRay) {
  std::ostringstream rows;
  int checked = 0;
  double worst = 0.0;
  for (int instrument : {GEO_AMSU, GEO_VESK, GEO_HSB}) {
    SCOPED_TRACE(instrument);
    init(instrument);
    const orbit_params p = geo_test_orbit();
    int ss = 0;
    // Scans around one orbit, every 10 minutes; AMSU-A alternately in full scan and parked
    // at nadir.
    for (double dt = 30.0; dt < 6000.0; dt += 600.0, ++ss) {
      const double t = node_ + dt;
      const bool amsuNadir = ss % 2 == 1;
      fill_scan(instrument, ss, 0, t, amsuNadir);
      ASSERT_EQ(geo_processing(anc_, ss, 0, store_), 0);
      const scanline_header& h = line_header(instrument);
      const int m = mid_footprint(instrument);
      const footprint_geo& nadir = footprint(instrument, m);
      ASSERT_NE(h.sat_lat, F);
      ASSERT_NE(nadir.Latitude, F);
      if (instrument != GEO_AMSU || amsuNadir) {
        const double d = geo_arc_deg(nadir.Latitude, nadir.Longitude, h.sat_lat, h.sat_lon);
        EXPECT_LT(d, 0.02) << "t " << dt << " sub-satellite " << h.sat_lat << " " << h.sat_lon << " footprint "
                           << nadir.Latitude << " " << nadir.Longitude;
        worst = std::max(worst, d);
      }
      EXPECT_EQ(h.satgeoqa, 0u);
      // The space views' time and angles reached the moon step.
      const GeoScanIn& in = geo_last_scan_in();
      EXPECT_EQ(in.spaceViewBad, 0);
      for (int v = 0; v < anc_.numMoonAngs; ++v) EXPECT_EQ(in.calScanAngBad[v], 0) << v;
      EXPECT_GT(h.satheight, 690.0f);
      EXPECT_LT(h.satheight, 730.0f);
      EXPECT_NEAR(h.satroll, 0.0f, 1e-6);
      EXPECT_NEAR(h.satpitch, 0.0f, 1e-6);
      EXPECT_NEAR(h.satyaw, 0.0f, 1e-6);
      // The node: the direction of the orbit's z motion.
      double r[3], v[3];
      orbit_state(p, t, r, v);
      if (std::fabs(v[2]) > 100.0) {
        EXPECT_EQ(h.scan_node_type, v[2] > 0 ? 'A' : 'D');
      }
      // Every footprint: its ray from the spacecraft at its own time.
      const GeoScanOut& out = geo_last_scan_out();
      for (int i = 0; i < anc_.numFootprints; ++i) {
        const footprint_geo& g = footprint(instrument, i);
        ASSERT_NE(g.Latitude, F) << i;
        EXPECT_EQ(g.ftptgeoqa, 0u) << i;
        EXPECT_EQ(g.Latitude, out.fp[i].lat);
        double body[3], sc[3], look[3];
        body_view(instrument, anc_, i, body);
        ASSERT_TRUE(expected_view(p, g.Time, body, sc, look));
        EXPECT_LT(geo_angle_deg(look, out.fp[i].lookECR), 1e-5) << i;   // 0.2 m at 1100 km
        char line[512];
        std::snprintf(line, sizeof line, "i%d-s%d-f%d\t%.6f\t%.6f\t%.6f\t%.17g\t%.17g\t%.17g\t%.12f\t%.12f\n",
                      instrument, ss, i, sc[0], sc[1], sc[2], look[0], look[1], look[2], g.Latitude, g.Longitude);
        rows << line;
        ++checked;
      }
    }
    // The granule store saw every scan.
    EXPECT_TRUE(store_.firstNodeChar == 'A' || store_.firstNodeChar == 'D');
    EXPECT_EQ(store_.num_satgeoqa, 0);
  }
  const std::string path = pcf_->write_text("rays.tsv", rows.str());
  std::string out;
  EXPECT_EQ(run_python(std::string(kRayCheck) + " " + path + " 1.0", &out), 0) << out;
  EXPECT_EQ(checked, 10 * (30 + 90 + 90));
  std::printf("%sLargest distance of a nadir footprint from the sub-satellite point: %.5f degrees\n", out.c_str(),
              worst);
}

TEST_F(GeoScan, VisCornersAndTheFootprintIntoBothInfraredAndVisBuffers) {
  init(GEO_VESK);
  fill_scan(GEO_VESK, 0, 1, node_ + 1000.0);
  ASSERT_EQ(geo_processing(anc_, 0, 1, store_), 0);
  const GeoScanOut& out = geo_last_scan_out();
  EXPECT_EQ(header_data_vis.sat_lat, header_data_vesk.sat_lat);
  EXPECT_EQ(header_data_vis.scan_node_type, header_data_vesk.scan_node_type);
  for (int i : {0, 44, 45, 88, 89}) {
    SCOPED_TRACE(i);
    const vis_l1a_footprint& v = footprint_data_vis[i];
    EXPECT_EQ(v.geo.Latitude, footprint_data_vesk[i].geo.Latitude);
    EXPECT_EQ(v.geo.ftptgeoqa, 0u);
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v.cornerlats[k][c], out.fp[i].visCh[c].cornerLat[k]);
        EXPECT_EQ(v.cornerlons[k][c], out.fp[i].visCh[c].cornerLon[k]);
        ASSERT_NE(v.cornerlats[k][c], -9999.0f);
        // Corners lie around the footprint, within its size (the footprint grows to about
        // 40 km across at the scan's edge).
        const double d = geo_arc_deg(v.cornerlats[k][c], v.cornerlons[k][c], v.geo.Latitude, v.geo.Longitude);
        EXPECT_GT(d, 0.01);
        EXPECT_LT(d, 0.5);
      }
  }
}

// The status log from byte `from` on, each line without its time stamp.
std::string log_after(const test_pcf& pcf, size_t from) {
  std::istringstream in(pcf.log().substr(from));
  std::string line, out;
  while (std::getline(in, line)) out += line.substr(std::min(line.find(' '), line.size())) + "\n";
  return out;
}

// The footprints of a scan shared out over threads give what they give in turn on one
// thread: the scan's records byte for byte, and the same messages in the same order (at
// print level 2 the footprints over the small terrain model's edges say why). The first scan
// after the start-up is worked out in turn whatever the thread count (the toolkit's tables
// are read there); the scans after it are shared out.
TEST_F(GeoScan, FootprintsOnSeveralThreadsAsInTurn) {
  struct count_again {
    ~count_again() { run_threads_set(0); }
  } at_end;
  static GeoScanOut alone;   // (large)
  for (int instrument : {GEO_AMSU, GEO_VESK, GEO_HSB}) {
    SCOPED_TRACE(instrument);
    geo_env_options o;
    o.print_level = 2;
    init(instrument, o);
    const double t = node_ + 1230.0;
    std::string log_alone;
    for (unsigned threads : {1u, 4u}) {
      run_threads_set(threads);
      fill_scan(instrument, 0, 0, t);
      const size_t from = pcf_->log().size();
      ASSERT_EQ(geo_processing(anc_, 0, 0, store_), 0);
      const std::string log = log_after(*pcf_, from);
      if (log_alone.empty()) {
        alone = geo_last_scan_out();
        log_alone = log;
        EXPECT_EQ(geo_last_scan_threads(), 1u);
        EXPECT_GT(std::count(log.begin(), log.end(), '\n'), 10) << log;
      } else {
        EXPECT_EQ(geo_last_scan_threads(), threads);
        EXPECT_EQ(std::memcmp(&alone, &geo_last_scan_out(), sizeof alone), 0);
        EXPECT_TRUE(log == log_alone) << log << "\n-- in turn:\n" << log_alone;
      }
    }
    // A new run starts in turn again.
    run_threads_set(4);
    init(instrument, o);
    fill_scan(instrument, 0, 0, t);
    ASSERT_EQ(geo_processing(anc_, 0, 0, store_), 0);
    EXPECT_EQ(geo_last_scan_threads(), 1u);
  }
}

TEST_F(GeoScan, BadNadirTimeKeepsTheFootprints) {
  init(GEO_HSB);
  fill_scan(GEO_HSB, 0, 0, node_ + 2000.0);
  header_data_hsb.nadirTAI = -9999.0;
  ASSERT_EQ(geo_processing(anc_, 0, 0, store_), 0);
  const scanline_header& h = header_data_hsb;
  EXPECT_EQ(h.satgeoqa & 1u, 1u);
  EXPECT_EQ(h.scan_node_type, 'E');
  EXPECT_EQ(h.sat_lat, F);
  EXPECT_EQ(h.sat_lon, F);
  EXPECT_EQ(h.satheight, -9999.0f);
  EXPECT_EQ(h.satroll, -9999.0f);
  EXPECT_EQ(h.satyaw, -9999.0f);
  for (int i : {0, 45, 89}) {
    EXPECT_NE(footprint_data_hsb[i].geo.Latitude, F) << i;
    EXPECT_EQ(footprint_data_hsb[i].geo.ftptgeoqa, 0u) << i;
  }
  EXPECT_EQ(store_.firstNodeChar, 'E');
  EXPECT_EQ(store_.num_satgeoqa, 1);
}

TEST_F(GeoScan, AngleOutsideTheLimitsKeepsTheTimeButGetsNoPosition) {
  init(GEO_VESK);
  fill_scan(GEO_VESK, 0, 0, node_ + 3000.0);
  const double t30 = footprint_data_vesk[30].geo.Time;
  footprint_data_vesk[30].geo.scanang = 60.0f;
  ASSERT_EQ(geo_processing(anc_, 0, 0, store_), 0);
  const footprint_geo& g = footprint_data_vesk[30].geo;
  EXPECT_EQ(g.Time, t30);
  EXPECT_EQ(g.Latitude, F);
  EXPECT_EQ(g.Longitude, F);
  EXPECT_EQ(g.ftptgeoqa & 1u, 1u);
  EXPECT_EQ(footprint_data_vis[30].geo.Latitude, F);
  EXPECT_EQ(footprint_data_vis[30].cornerlats[0][0], -9999.0f);
  // Neighbours keep their positions; their VIS corners that interpolate towards footprint
  // 30 have no angle and are fill, with the bad-input bit.
  EXPECT_NE(footprint_data_vesk[28].geo.Latitude, F);
  EXPECT_NE(footprint_data_vesk[29].geo.Latitude, F);
  EXPECT_EQ(footprint_data_vis[29].cornerlats[1][0], -9999.0f);   // corner 1 looks ahead to 30
  EXPECT_NE(footprint_data_vis[29].cornerlats[0][0], -9999.0f);   // corner 0 looks back to 28
  EXPECT_EQ(footprint_data_vesk[29].geo.ftptgeoqa & 1u, 1u);
  EXPECT_EQ(footprint_data_vesk[28].geo.ftptgeoqa, 0u);
  EXPECT_EQ(geo_last_scan_out().numFtptQA, 3);   // 29, 30, 31
}

TEST_F(GeoScan, AmsuFootprintWithOnlyTheA2Antenna) {
  init(GEO_AMSU);
  const double t = node_ + 4000.0;
  fill_scan(GEO_AMSU, 0, 0, t);
  // Footprint 7 with all three readings equal, for reference.
  for (int k = 0; k < 2; ++k)
    footprint_data_amsu[7].scanang_a11[k] = footprint_data_amsu[7].scanang_a12[k] = footprint_data_amsu[7].scanang_a2[k];
  ASSERT_EQ(geo_processing(anc_, 0, 0, store_), 0);
  const double lat = footprint_data_amsu[7].geo.Latitude, lon = footprint_data_amsu[7].geo.Longitude;
  ASSERT_NE(lat, F);
  EXPECT_EQ(footprint_data_amsu[7].scanang_qa, 0);   // every antenna's second reading used
  fill_scan(GEO_AMSU, 0, 0, t);
  const float a2 = footprint_data_amsu[7].scanang_a2[1];
  for (int k = 0; k < 2; ++k) footprint_data_amsu[7].scanang_a11[k] = footprint_data_amsu[7].scanang_a12[k] = -9999.0f;
  ASSERT_EQ(geo_processing(anc_, 0, 0, store_), 0);
  const GeoFpOut& f = geo_last_scan_out().fp[7];
  EXPECT_FLOAT_EQ(f.viewang, a2);
  EXPECT_EQ(f.angdev[0], -9999.0f);
  EXPECT_EQ(f.angdev[1], -9999.0f);
  EXPECT_EQ(f.angdev[2], 0.0f);
  EXPECT_EQ(f.viewang_qa, 3);
  EXPECT_EQ(f.surrogateRefl, 2);
  // The footprint is located by the A2 view, which here is the same as the combined one.
  EXPECT_NEAR(footprint_data_amsu[7].geo.Latitude, lat, 1e-9);
  EXPECT_NEAR(footprint_data_amsu[7].geo.Longitude, lon, 1e-9);
  EXPECT_FLOAT_EQ(footprint_data_amsu[7].geo.scanang, a2);
  EXPECT_EQ(footprint_data_amsu[7].scanang_qa, 0x0F);
  // A1 readings missing: bad-input bit of the footprint (the sensor had no angle).
  EXPECT_EQ(footprint_data_amsu[7].geo.ftptgeoqa & 1u, 1u);
  // The angle deviations of the line: 89 valid values, 2 fill.
  EXPECT_EQ(xheader_amsu.angdev_a11.num_bad, 1);
  EXPECT_EQ(xheader_amsu.angdev_a11.num, 29);
  EXPECT_EQ(xheader_amsu.angdev_a2.num, 30);
  EXPECT_LT(xheader_amsu.angdev_a2.max, 0.1f);
}

TEST_F(GeoScan, AViewThatMissesTheEarth) {
  for (int instrument : {GEO_HSB, GEO_VESK}) {
    SCOPED_TRACE(instrument);
    init(instrument);
    GeoScanIn in{};
    in.fp[3].time = node_ + 500.0;
    double vecs[GEO_MAX_SENSOR_PTS][3], offsets[GEO_MAX_SENSOR_PTS] = {};
    int32_t bad[GEO_MAX_SENSOR_PTS] = {};
    for (auto& v : vecs) v[0] = 0.0, v[1] = 0.0, v[2] = -1.0;   // straight up
    GeoFpOut out{};
    computeFpPos(anc_, in, 3, offsets, vecs, bad, out);
    EXPECT_EQ(out.lat, F);
    EXPECT_EQ(out.lon, F);
    EXPECT_EQ(out.posBad, 1);
    EXPECT_EQ(out.lookECRBad, 1);
    EXPECT_EQ(out.ftptgeoqa, 1u << 3);
    if (instrument == GEO_VESK) {
      for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out.visCh[c].cornerLat[k], -9999.0f);
    }
  }
}

TEST_F(GeoScan, WithoutEphemerisOnlyTheQualityWordsAreWritten) {
  geo_env_options o;
  o.ephemeris = false;
  pcf_ = std::make_unique<test_pcf>();
  geo_env_install(*pcf_, o);
  ASSERT_EQ(geo_init(anc_, GEO_AMSU), GEO_NO_EPHEMERIS_FILES);
  fill_scan(GEO_AMSU, 2, 0, geo_test_node_tai() + 100.0);
  EXPECT_EQ(geo_processing(anc_, 2, 0, store_), GEO_NO_EPHEMERIS_FILES);
  EXPECT_EQ(header_data_amsu.satgeoqa, 1u);
  EXPECT_EQ(header_data_amsu.glintgeoqa, 1);
  EXPECT_EQ(header_data_amsu.moongeoqa, 1);
  EXPECT_EQ(header_data_amsu.scan_node_type, 'Z');
  EXPECT_EQ(header_data_amsu.sat_lat, F);
  EXPECT_EQ(header_data_amsu.glintlat, -9999.0f);
  EXPECT_EQ(xheader_amsu.moonang_a2, -9999.0f);
  EXPECT_EQ(xheader_amsu.angdev_a12.num_bad, 30);
  for (int i : {0, 29}) {
    const amsu_l1a_footprint& f = footprint_data_amsu[i];
    EXPECT_EQ(f.geo.ftptgeoqa, 1u);
    EXPECT_EQ(f.geo.zengeoqa, 1);
    EXPECT_EQ(f.geo.demgeoqa, 1);
    EXPECT_EQ(f.scanang_qa, 1);
    EXPECT_EQ(f.geo.Latitude, F);
    EXPECT_EQ(f.geo.scanang, -9999.0f);
    EXPECT_EQ(f.geo.sun_glint_distance, -9999);
    EXPECT_EQ(f.geo.landFrac, -9999.0f);
  }
  // The store is left alone.
  EXPECT_EQ(store_.firstNodeChar, 0);
}

}  // namespace
