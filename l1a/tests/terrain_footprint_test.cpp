// Terrain of whole footprints on the synthetic orbit over synthetic elevation models:
// constant heights, the land/sea meridian split, the 180-degree meridian, the poles, the
// longitude stride at 80 degrees, region fill and several resolutions, and layers on
// different grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "geo_fixture.h"
#include "terrain_fixture.h"
#include "geo.h"
#include "geo_steps.h"
#include "geo_terrain.h"
#include "pge.h"
#include "dem_synth.h"
#include "pgs_dem.h"
#include "run_threads.h"
#include "test_log.h"

namespace {

using terrain_fx::kDeg;
using terrain_fx::kPi;

// The synthetic orbit, a geolocation state with one 45-degree mirror (scan angle t looks
// along (0, sin t, cos t) in the spacecraft frame), a scan of 90 footprints located with the
// toolkit, and elevation-model tiles written into the fixture's directory.
class terrain_run {
 public:
  geo_fixture geo;
  GeoAnc anc{};
  GeoScanIn in{};
  GeoFpOut fp[GEO_MAX_FOOTPRINTS]{};
  TerrainWork work;
  std::vector<dem_synth_file> files;

  explicit terrain_run(const terrain_setup& s = {}) {
    pgs_dem_reset();
    print_Level1A = 0;
    NoEPH_Files = NoATT_Files = 0;
    terrain_anc(anc, s);
  }
  ~terrain_run() { pgs_dem_reset(); }

  // Ground position (degrees) of scan angle a at TAI t.
  bool locate(double t, double a, double* lat, double* lon) const { return terrain_locate(anc, t, a, lat, lon); }

  static double scan_angle(int i) { return (i - 44.5) * 1.1; }

  // A scan whose footprint i looks at scan angle (i - 44.5) x 1.1 at t0 + i x step.
  void scan(double t0) {
    in = GeoScanIn{};
    for (int i = 0; i < 90; ++i) {
      in.fp[i].time = t0 + i * anc.fpTimeStep;
      in.fp[i].scanAng[0] = scan_angle(i);
      fp[i] = GeoFpOut{};
      PGS_TD_TAItoUTC(in.fp[i].time, fp[i].fpUTC);
      if (!locate(in.fp[i].time, scan_angle(i), &fp[i].lat, &fp[i].lon)) {
        fp[i].posBad = 1;
        fp[i].lat = fp[i].lon = GEO_FILL;
      }
    }
  }

  // A scan that puts footprint i at time t.
  void scan_with(int i, double t) { scan(t - i * anc.fpTimeStep); }

  // Sub-satellite latitude over the first orbit, extreme (north > 0, south < 0): its time.
  double extreme_time(int sign) const {
    double best = -1e9, tb = geo.t_start;
    for (double t = geo.t_start; t < geo.t_start + 6000; t += 20) {
      double la, lo;
      if (locate(t, 0.0, &la, &lo) && sign * la > best) {
        best = sign * la;
        tb = t;
      }
    }
    for (double t = tb - 20; t < tb + 20; t += 0.5) {
      double la, lo;
      if (locate(t, 0.0, &la, &lo) && sign * la > best) {
        best = sign * la;
        tb = t;
      }
    }
    return tb;
  }

  // Time in the first orbit at which scan angle a looks at latitude `lat` going north.
  double time_at_latitude(double a, double lat) const {
    return terrain_time_at_latitude(anc, geo.t_start, geo.t_start + 6000, a, lat, [](double) { return true; });
  }

  // Time at which scan angle a looks at longitude 180.
  double time_at_dateline(double a) const {
    double prev = 0, tp = geo.t_start;
    bool have = false;
    for (double t = geo.t_start; t < geo.t_start + 12000; t += 10) {
      double la, lo;
      if (!locate(t, a, &la, &lo)) continue;
      if (have && std::fabs(lo - prev) > 180.0) {
        double t0 = tp, t1 = t;
        const bool east0 = prev > 0;
        for (int k = 0; k < 50; ++k) {
          const double tm = (t0 + t1) / 2;
          locate(tm, a, &la, &lo);
          ((lo > 0) == east0 ? t0 : t1) = tm;
        }
        return (t0 + t1) / 2;
      }
      prev = lo;
      tp = t;
      have = true;
    }
    return -1;
  }

  // Tiles of both layers at tags 2 and 4 over the box; lw cells 0: as the elevation's.
  void dem(const dem_synth_model& m, double north, double south, double west, double east, double cell2 = 90,
           double cell4 = 30, double tile = 1.0, double lw2 = 0, double lw4 = 0, const char* tags = "24") {
    const double lat[2] = {north, south}, lon[2] = {west, east};
    for (const char* t = tags; *t; ++t) {
      const int32_t tag = *t - '0';
      ASSERT_EQ(dem_synth_write(m, geo.pcf.dir().c_str(), tag, tag == 2 ? cell2 : cell4, tag == 2 ? lw2 : lw4, lat,
                                lon, tile, &files),
                PGS_S_SUCCESS);
    }
  }

  // One tile per layer and tag (tags "2", "4" or "24") of constant height h and land, with
  // cells of `cell` degrees, over north..south x west..east (on the cell lattice).
  void band(const char* tags, double h, double north, double south, double west, double east, double cell) {
    for (const char* t = tags; *t; ++t)
      for (int32_t layer : {PGSd_DEM_ELEV, PGSd_DEM_WATER_LAND}) {
        pgs_dem_tile_info g;
        g.resolution = *t - '0';
        g.layer = layer;
        g.rows = static_cast<int32_t>(std::lround((north - south) / cell));
        g.cols = static_cast<int32_t>(std::lround((east - west) / cell));
        g.lat_step = g.lon_step = cell;
        g.ul_lat = north - cell / 2;
        g.ul_lon = west + cell / 2;
        const size_t n = static_cast<size_t>(g.rows) * g.cols;
        std::vector<int16_t> e(n, static_cast<int16_t>(h));
        std::vector<int8_t> w(n, 1);
        const int32_t lid = pgs_dem_lid(g.resolution, layer);
        int32_t version = 1;
        for (const auto& f : files)
          if (f.lid == lid) version = std::max(version, f.version + 1);
        const std::string name = "band_" + std::to_string(lid) + "_" + std::to_string(version) + ".bil";
        const void* data = layer == PGSd_DEM_ELEV ? static_cast<const void*>(e.data()) : w.data();
        ASSERT_EQ(pgs_dem_write_tile(geo.pcf.path(name).c_str(), g, data), PGS_S_SUCCESS);
        files.push_back({lid, name, version});
      }
  }
  void polar_cap(double h, double north, double south = -90.0) { band("24", h, north, south, -180, 180, 0.1); }

  // Lists the tiles and opens both layers as the run's start-up does.
  void open_dem() {
    const char* failed = "";
    ASSERT_EQ(terrain_open_dem(geo, files, &failed), PGS_S_SUCCESS) << failed;
  }

  // Footprint i's terrain; its pixels left out are added to the granule's counts.
  GeoFpOut run(int i) {
    GeoFpOut o = fp[i];
    EXPECT_EQ(processDEM(anc, in, i, o, work), 0);
    terrain_add_left_out(work.leftOut);
    return o;
  }
};

dem_synth_model constant(double h, int32_t type = 1) {
  dem_synth_model m;
  m.kind = dem_synth_kind::constant;
  m.height = h;
  m.land_type = type;
  return m;
}

double floor_to(double v, double step) { return std::floor(v / step) * step; }

}  // namespace

TEST(TerrainFootprint, ConstantHeightAllLand) {
  terrain_report_left_out("test", "AMSU");   // the counts of earlier tests
  const terrain_setup setups[] = {
      {},                                                                 // infrared circular top-hat
      {GEO_VESK, GEO_FP_RECTANGULAR_TOPHAT, 1.1, 1.6, 3},                 // rectangular, 3 IFOVs
      {GEO_HSB, GEO_FP_GAUSSIAN, 1.1, 1.8, 3, 8, 8},                      // Gaussian, 3 IFOVs
      {GEO_VESK, GEO_FP_CIRCULAR_TOPHAT, 1.1, 1.1, 2, 8, 0, 2},           // sub-sampled by 2
  };
  for (const auto& s : setups) {
    SCOPED_TRACE(s.model * 10 + s.numIFOVs);
    terrain_run r(s);
    r.scan(r.geo.t_start + 1200);
    const double lat = r.fp[45].lat, lon = r.fp[45].lon;
    ASSERT_FALSE(r.fp[45].posBad);
    r.dem(constant(1500.0), floor_to(lat, 1) + 10, floor_to(lat, 1) - 9, floor_to(lon, 1) - 15, floor_to(lon, 1) + 16,
          90, 30, 5.0);
    r.open_dem();
    for (int i : {0, 20, 44, 45, 70, 89}) {
      SCOPED_TRACE(i);
      const GeoFpOut o = r.run(i);
      EXPECT_FLOAT_EQ(o.topog, 1500.0f);
      EXPECT_FLOAT_EQ(o.topog_err, 30.0f);   // the model error alone
      EXPECT_FLOAT_EQ(o.landFrac, 1.0f);
      EXPECT_FLOAT_EQ(o.landFrac_err, static_cast<float>(std::sqrt(0.01 * 0.01 + 0.02 * 0.02)));
      EXPECT_EQ(o.demgeoqa, 0) << r.geo.pcf.log();
    }
    EXPECT_EQ(logged(r.geo.pcf, TERRAIN_VERTEX_ORDER), 0) << "half-power vertices out of order";
    EXPECT_EQ(terrain_left_out_counts().pixels, 0);
    // At print level 3 every step lists its values; each message must fit its format.
    print_Level1A = 3;
    const GeoFpOut o = r.run(20);
    print_Level1A = 0;
    EXPECT_FLOAT_EQ(o.topog, 1500.0f);
    const std::string log = r.geo.pcf.log();
    EXPECT_EQ(log.find("does not fit"), std::string::npos) << log;
    EXPECT_EQ(log.find("no message text"), std::string::npos) << log;
    for (pgs_status code : {TERRAIN_MASKS, TERRAIN_REGION_SIZE, TERRAIN_REGION_GRID, TERRAIN_MASK_COVER, GEO_LIST_VALUE})
      EXPECT_GT(logged(r.geo.pcf, code), 0) << code;
    EXPECT_GT(logged(r.geo.pcf, TERRAIN_SIDE_VERTICAL) + logged(r.geo.pcf, TERRAIN_SIDE_SLOPED), 0);
    if (s.stride > 1) {
      EXPECT_GT(logged(r.geo.pcf, TERRAIN_SUBSAMPLED), 0);
    }
    if (s.model == GEO_FP_GAUSSIAN) {
      EXPECT_GT(logged(r.geo.pcf, GEO_LIST_REAL, "maxVertexRad"), 0);
    }
  }
}

TEST(TerrainFootprint, MeridianSplitThroughTheCentreGivesHalfLand) {
  const terrain_setup setups[] = {{}, {GEO_HSB, GEO_FP_GAUSSIAN, 1.1, 1.8, 3, 8, 8}};
  for (const auto& s : setups) {
    for (int i : {10, 45, 80}) {
      SCOPED_TRACE(s.model * 100 + i);
      terrain_run r(s);
      r.scan(r.geo.t_start + 2000);
      const double lat = r.fp[i].lat, lon = r.fp[i].lon;
      dem_synth_model m;
      m.kind = dem_synth_kind::split;
      m.lon0 = lon;   // land east of the footprint's boresight, water west
      m.height = 800;
      r.dem(m, floor_to(lat, 1) + 3, floor_to(lat, 1) - 2, floor_to(lon, 1) - 9, floor_to(lon, 1) + 10, 90, 30, 5.0);
      r.open_dem();
      const GeoFpOut o = r.run(i);
      EXPECT_NEAR(o.landFrac, 0.5, 0.06);
      EXPECT_NEAR(o.topog, 400.0, 50.0);
      // The error of the mean over the pixels adds to the model error.
      EXPECT_GT(o.topog_err, 32.0f);
      EXPECT_EQ(o.demgeoqa, 0);
      // Footprints of the scan wholly east of the meridian are land, wholly west water.
      int east = 0, west = 0;
      for (int j = 0; j < 90; ++j) {
        if (std::fabs(r.fp[j].lon - lon) < 1.0 || std::fabs(r.fp[j].lon - lon) > 8.0) continue;
        const GeoFpOut q = r.run(j);
        const bool is_east = r.fp[j].lon > lon;
        EXPECT_FLOAT_EQ(q.landFrac, is_east ? 1.0f : 0.0f) << j;
        EXPECT_FLOAT_EQ(q.topog, is_east ? 800.0f : 0.0f) << j;
        (is_east ? east : west) += 1;
      }
      EXPECT_GT(east + west, 10);
    }
  }
}

// The terrain of a scan's footprints shared out over four threads (each footprint whole on
// one thread, with that thread's terrain work) is that of the footprints one by one, bit for
// bit, over a mountain on a coast, for both footprint models; so are the messages, in
// footprint order.
struct terrain_job {
  const GeoAnc* anc;
  const GeoScanIn* in;
  GeoFpOut* out;
  TerrainWork* work;
};
void terrain_of(const terrain_job& j, int32_t i, unsigned worker) {
  EXPECT_EQ(processDEM(*j.anc, *j.in, i, j.out[i], j.work[worker]), 0);
}

TEST(TerrainFootprint, FootprintsOfAScanTogetherMatchThemOneByOne) {
  const terrain_setup setups[] = {{GEO_HSB, GEO_FP_GAUSSIAN, 1.1, 1.8, 3, 8, 8},
                                  {GEO_HSB, GEO_FP_GAUSSIAN, 3.3, 5.4, 5, 8, 8, 2},
                                  {GEO_VESK, GEO_FP_CIRCULAR_TOPHAT, 1.1, 1.1, 3, 8},
                                  {}};
  for (const auto& s : setups) {
    SCOPED_TRACE(s.model * 10 + s.numIFOVs);
    terrain_run r(s);
    print_Level1A = 3;   // the values of every step of every footprint
    r.scan(r.geo.t_start + 2000);
    const double lat = r.fp[45].lat, lon = r.fp[45].lon;
    dem_synth_model m;
    m.kind = dem_synth_kind::mountain;
    m.lat0 = lat;
    m.lon0 = lon + 0.5;
    m.height = 3000;
    m.radius_km = 150;
    r.dem(m, floor_to(lat, 1) + 6, floor_to(lat, 1) - 5, floor_to(lon, 1) - 20, floor_to(lon, 1) + 21, 90, 30, 5.0);
    r.open_dem();
    GeoFpOut alone[90], together[90];
    size_t from = r.geo.pcf.log().size();
    for (int i = 0; i < 90; ++i) alone[i] = r.run(i);
    const std::string log_alone = r.geo.pcf.log().substr(from);
    std::copy(r.fp, r.fp + 90, together);
    from = r.geo.pcf.log().size();
    TerrainWork work[4];
    run_items(4, 90, terrain_job{&r.anc, &r.in, together, work}, terrain_of);
    const std::string log_together = r.geo.pcf.log().substr(from);
    int land = 0;
    for (int i = 0; i < 90; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(std::memcmp(&alone[i].topog, &together[i].topog, sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(&alone[i].topog_err, &together[i].topog_err, sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(&alone[i].landFrac, &together[i].landFrac, sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(&alone[i].landFrac_err, &together[i].landFrac_err, sizeof(float)), 0);
      EXPECT_EQ(alone[i].demgeoqa, together[i].demgeoqa);
      land += alone[i].topog > 100.0f;
    }
    EXPECT_GT(land, 10);   // the mountain is in view
    // The same lines, time stamps (and the log's opening line) aside.
    auto strip = [](const std::string& log) {
      std::istringstream in(log);
      std::string line, out;
      while (std::getline(in, line))
        if (line.find("----- status log opened") == std::string::npos)
          out += line.substr(std::min(line.find(' '), line.size())) + "\n";
      return out;
    };
    EXPECT_GT(std::count(log_alone.begin(), log_alone.end(), '\n'), 900);
    EXPECT_TRUE(strip(log_together) == strip(log_alone)) << "the messages differ";
  }
}

TEST(TerrainFootprint, BoxAcrossTheDateLine) {
  terrain_run r;
  const double t = r.time_at_dateline(r.scan_angle(45));
  ASSERT_GT(t, 0);
  r.scan_with(45, t);
  ASSERT_GT(std::fabs(r.fp[45].lon), 179.999);
  const double lat = r.fp[45].lat;
  dem_synth_model m;
  m.kind = dem_synth_kind::split;
  m.lon0 = 180.0;   // land from 180 eastward (the western hemisphere), water west of 180
  m.height = 1000;
  r.dem(m, floor_to(lat, 1) + 2, floor_to(lat, 1) - 1, 177, 180);
  r.dem(m, floor_to(lat, 1) + 2, floor_to(lat, 1) - 1, -180, -177);
  r.open_dem();
  iFOVDef ifov[GEO_MAX_IFOVS];
  DEMBox box{};
  GeoFpOut g = r.fp[45];
  ASSERT_EQ(defineDEMGeometry(r.anc, r.in, 45, ifov, g, box), 0);
  ASSERT_EQ(box.boxBad, 0);
  EXPECT_GT(box.lonLimitsDeg[0], box.lonLimitsDeg[1]) << "west " << box.lonLimitsDeg[0] << " east " << box.lonLimitsDeg[1];
  EXPECT_GT(box.lonLimitsDeg[0], 179.8);
  EXPECT_LT(box.lonLimitsDeg[1], -179.8);
  const GeoFpOut o = r.run(45);
  EXPECT_EQ(o.demgeoqa, 0);
  EXPECT_NEAR(o.landFrac, 0.5, 0.06);
  EXPECT_NEAR(o.topog, 500.0, 60.0);
}

TEST(TerrainFootprint, NorthPoleRuleAt88Degrees) {
  terrain_run r;
  r.scan_with(45, r.extreme_time(+1));
  // The footprint nearest 88N.
  int best = 0;
  for (int i = 0; i < 90; ++i)
    if (!r.fp[i].posBad && std::fabs(r.fp[i].lat - 88.0) < std::fabs(r.fp[best].lat - 88.0)) best = i;
  ASSERT_GT(r.fp[best].lat, 87.5) << "no footprint beyond 87.5N";
  ASSERT_LT(r.fp[best].lat, 88.5);
  // Tiles far away: the layers open, the footprints find no values in them.
  r.dem(constant(100.0), -40, -41, 0, 1);
  r.open_dem();
  print_Level1A = 2;
  const GeoFpOut o = r.run(best);
  print_Level1A = 0;
  EXPECT_EQ(o.landFrac, 0.0f);
  EXPECT_EQ(o.landFrac_err, 0.0f);
  EXPECT_EQ(o.topog, 0.0f);
  EXPECT_EQ(o.topog_err, 0.0f);
  EXPECT_EQ(o.demgeoqa, 1 << 2) << "too close to a pole";
  EXPECT_EQ(logged(r.geo.pcf, GEO_QA_NEAR_POLE), 1);
  // A footprint just south of the limit takes the normal path.
  int normal = -1;
  for (int i = 0; i < 90; ++i)
    if (!r.fp[i].posBad && r.fp[i].lat > 86.0 && r.fp[i].lat < 87.3) normal = i;
  ASSERT_GE(normal, 0);
  const GeoFpOut n = r.run(normal);
  EXPECT_EQ(n.topog, -9999.0f) << "no tile covers it";
  EXPECT_EQ(n.demgeoqa & (1 << 2), 0);
}

TEST(TerrainFootprint, SouthPolePointElevations) {
  terrain_run r;
  r.scan_with(45, r.extreme_time(-1));
  // The footprint nearest 88S.
  int best = 0;
  for (int i = 0; i < 90; ++i)
    if (!r.fp[i].posBad && std::fabs(r.fp[i].lat + 88.0) < std::fabs(r.fp[best].lat + 88.0)) best = i;
  const double clat = r.fp[best].lat;
  ASSERT_LT(clat, -87.5) << "no footprint beyond 87.5S";
  ASSERT_GT(clat, -88.5);
  // Constant ice sheet of 2800 m south of 85S (tag 2, which the point reads use).
  r.polar_cap(2800, -85.0);
  r.open_dem();
  const GeoFpOut o = r.run(best);
  EXPECT_EQ(o.landFrac, 1.0f);
  EXPECT_EQ(o.landFrac_err, 0.0f);
  EXPECT_FLOAT_EQ(o.topog, 2800.0f);
  EXPECT_FLOAT_EQ(o.topog_err, 0.0f);   // no model-error term on this path
  EXPECT_EQ(o.demgeoqa, 1 << 2);

  // The cap only south of the footprint centre: the points north of it have no elevation and
  // are left out with their weights (the others still give 2800 m).
  terrain_run part;
  part.scan_with(45, part.extreme_time(-1));
  part.polar_cap(2800, std::floor(clat * 10) / 10);
  part.open_dem();
  const GeoFpOut p = part.run(best);
  EXPECT_FLOAT_EQ(p.topog, 2800.0f);
  EXPECT_EQ(p.landFrac, 1.0f);
  EXPECT_GT(logged(part.geo.pcf, GEO_STEP_FAILED, "Get_Point_Elev(2)"), 0) << "some points must be outside the cap";

  // No cap at all: no elevation, land fraction still 1.
  terrain_run none;
  none.scan_with(45, none.extreme_time(-1));
  none.polar_cap(2800, -60.0, -70.0);
  none.open_dem();
  const GeoFpOut q = none.run(best);
  EXPECT_EQ(q.topog, -9999.0f);
  EXPECT_EQ(q.topog_err, -9999.0f);
  EXPECT_EQ(q.landFrac, 1.0f);
}

TEST(TerrainFootprint, LongitudeStrideAt80Degrees) {
  EXPECT_EQ(terrain_lon_stride(0.0), 1);
  EXPECT_EQ(terrain_lon_stride(60.0), 2);
  EXPECT_EQ(terrain_lon_stride(80.0), 6);   // 1 / cos 80 = 5.76
  EXPECT_EQ(terrain_lon_stride(-80.0), 6);
  EXPECT_EQ(terrain_lon_stride(89.9), 100);
  EXPECT_EQ(terrain_lon_stride(90.0), 100);

  terrain_setup s;
  s.stride = 2;
  terrain_run r(s);
  const double t = r.time_at_latitude(r.scan_angle(45), 80.0);
  ASSERT_GT(t, 0);
  r.scan_with(45, t);
  ASSERT_NEAR(r.fp[45].lat, 80.0, 1e-3);
  const double lon = r.fp[45].lon;
  r.dem(constant(700.0), 83, 77, floor_to(lon, 1) - 3, floor_to(lon, 1) + 4);
  r.open_dem();
  print_Level1A = 3;
  const GeoFpOut o = r.run(45);
  print_Level1A = 0;
  const terrain_trace& tr = r.work.trace;
  EXPECT_EQ(tr.rowStride, 2);
  EXPECT_EQ(tr.colStride, 12);
  EXPECT_EQ(tr.resolution[0], PGSd_DEM_TAG4);   // beyond the 1-degree switch
  EXPECT_NEAR(tr.latStep, 2 * 30 / 3600.0, 1e-12);
  EXPECT_NEAR(tr.lonStep, 12 * 30 / 3600.0, 1e-12);
  EXPECT_EQ(logged(r.geo.pcf, TERRAIN_LON_STRIDE, "stride 6"), 1) << r.geo.pcf.log();
  EXPECT_FLOAT_EQ(o.topog, 700.0f);
  EXPECT_FLOAT_EQ(o.landFrac, 1.0f);
}

TEST(TerrainFootprint, FillAndSecondResolution) {
  terrain_report_left_out("test", "AMSU");   // the counts of earlier tests
  terrain_run r;
  r.scan(r.geo.t_start + 2600);
  const int i = 30;
  const double lat = r.fp[i].lat, lon = r.fp[i].lon;
  ASSERT_GT(std::fabs(lat), 1.5) << "tag 4 must come first";
  // Tag 4 (first here) covers only south of the tile edge nearest the footprint's centre:
  // the footprint's northern part is fill. Tag 2 lies far away.
  const double cut = std::round(lat * 120) / 120;
  r.band("4", 1200.0, cut, floor_to(lat, 1) - 2, floor_to(lon, 1) - 2, floor_to(lon, 1) + 3, 1 / 120.0);
  r.band("2", 1200.0, -40, -41, 0, 1, 0.025);
  r.open_dem();
  const GeoFpOut o = r.run(i);
  EXPECT_FLOAT_EQ(o.topog, 1200.0f) << "fill pixels must not count";
  EXPECT_FLOAT_EQ(o.topog_err, 30.0f);
  EXPECT_FLOAT_EQ(o.landFrac, 1.0f);
  EXPECT_EQ(o.demgeoqa, (1 << 10) | (1 << 11)) << "fill included, elevation and land/water";
  const terrain_left_out n = terrain_left_out_counts();
  EXPECT_GT(n.fill, 0) << "the land/water fill pixels are skipped";
  EXPECT_EQ(n.fill, n.pixels);
  EXPECT_EQ(logged(r.geo.pcf, TERRAIN_LW_TYPES_LEFT_OUT), 0) << "counted, not logged per pixel";
  terrain_report_left_out("test", "AMSU");
  EXPECT_EQ(logged(r.geo.pcf, TERRAIN_LW_TYPES_LEFT_OUT), 1);

  // Tag 2 over the whole footprint fills the gaps: values from two resolutions, no fill.
  terrain_run both;
  both.scan(both.geo.t_start + 2600);
  both.band("4", 1200.0, cut, floor_to(lat, 1) - 2, floor_to(lon, 1) - 2, floor_to(lon, 1) + 3, 1 / 120.0);
  both.band("2", 1200.0, floor_to(lat, 1) + 2, floor_to(lat, 1) - 2, floor_to(lon, 1) - 2, floor_to(lon, 1) + 3, 0.025);
  both.open_dem();
  const GeoFpOut b = both.run(i);
  EXPECT_FLOAT_EQ(b.topog, 1200.0f);
  EXPECT_FLOAT_EQ(b.landFrac, 1.0f);
  EXPECT_EQ(b.demgeoqa, 1 << 13) << "multiple resolutions";
  EXPECT_EQ(terrain_left_out_counts().pixels, 0);
}

TEST(TerrainFootprint, LayersOnDifferentGridsAndBadInput) {
  terrain_run r;
  r.scan(r.geo.t_start + 1500);
  const double lat = r.fp[45].lat, lon = r.fp[45].lon;
  ASSERT_GT(std::fabs(lat), 1.5);
  // The land/water layer of tag 4 (first here) on 60-arc-second cells, the elevation on 30.
  r.dem(constant(500.0), floor_to(lat, 1) + 2, floor_to(lat, 1) - 2, floor_to(lon, 1) - 2, floor_to(lon, 1) + 3, 90,
        30, 1.0, 0, 60);
  r.open_dem();
  print_Level1A = 2;
  GeoFpOut o = r.run(45);
  print_Level1A = 0;
  EXPECT_EQ(o.topog, -9999.0f);
  EXPECT_EQ(o.topog_err, -9999.0f);
  EXPECT_EQ(o.landFrac, -9999.0f);
  EXPECT_EQ(o.landFrac_err, -9999.0f);
  EXPECT_EQ(o.demgeoqa, 1 << 3) << "layer resolution incompatibility";
  EXPECT_EQ(logged(r.geo.pcf, GEO_QA_DEM_RESOLUTION), 1);

  // A footprint without a scan angle next to it: no IFOV, fill and the bad-input bit.
  r.in.fp[46].scanAngBad[0] = 1;
  o = r.run(45);
  EXPECT_EQ(o.topog, -9999.0f);
  EXPECT_EQ(o.landFrac, -9999.0f);
  EXPECT_EQ(o.demgeoqa, 1 << 0);
  // A footprint without a position.
  r.fp[40].posBad = 1;
  o = r.run(40);
  EXPECT_EQ(o.topog, -9999.0f);
  EXPECT_EQ(o.demgeoqa, 1 << 0);
}
