// Land fraction and topography for every footprint of an infrared granule (45 scan sets of
// three scans of 90 footprints) on the synthetic orbit over a synthetic coast (elevation
// model tags 2 at 90 and 4 at 30 arc-seconds, as the infrared resolution switch picks them).
//
//   BM_GranuleTerrain/N      processDEM for every footprint of the first N scan sets
//   BM_GranuleRegion/N       the same without the IFOV geometry (regions, masks, weights,
//                            products from the footprints' located IFOVs)
//   BM_ScanPosition/i        the region part for footprint i of every scan: the cost follows
//                            the footprint's pixels (small at nadir, large at the scan's ends)
// Counters: t_per_fp (seconds per footprint), px_per_fp (region pixels per footprint after
// sub-sampling), t_per_px (seconds per region pixel), valid_fp (footprints with a land
// fraction). The per-footprint cost of N = 5 and N = 45 agree: it does not grow with the
// granule.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../toolkit/tests/geo_fixture.h"
#include "geo.h"
#include "geo_terrain.h"
#include "pge.h"
#include "pgs_dem.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr int kScanSets = 45;
constexpr int kScans = kScanSets * 3;
constexpr int kFp = 90;

struct footprint_geometry {
  iFOVDef ifov[GEO_MAX_IFOVS];
  DEMBox box;
  bool good;
};

geo_setup orbit_span() {
  geo_setup s;
  s.span = 12 * 3600.0;   // several orbits, to find a crossing away from 180 degrees
  return s;
}

class granule {
 public:
  geo_fixture geo{orbit_span()};
  GeoAnc anc{};
  std::vector<GeoScanIn> scans = std::vector<GeoScanIn>(kScans);
  std::vector<GeoFpOut> fps = std::vector<GeoFpOut>(kScans * kFp);
  std::vector<footprint_geometry> geom = std::vector<footprint_geometry>(kScans * kFp);
  std::vector<int32_t> pixels = std::vector<int32_t>(kScans * kFp);
  bool ok = false;
  const char* why = "granule set-up failed";

  granule() {
    setenv("PGSMSG", MSG_DIR, 0);
    print_Level1A = 0;
    NoEPH_Files = NoATT_Files = 0;
    build_anc();
    // The granule starts where the nadir track crosses 10S going north, away from 180 degrees.
    const double t0 = time_at_latitude(-10.0);
    why = "no ascending crossing of 10S on the synthetic orbit";
    if (t0 < 0) return;
    double north = -90, south = 90, west = 180, east = -180;
    for (int s = 0; s < kScans; ++s) {
      const double scanStart = t0 + 8.0 * (s / 3) + (s % 3) * 8.0 / 3.0;
      GeoScanIn& in = scans[s];
      for (int i = 0; i < kFp; ++i) {
        in.fp[i].time = scanStart + i * anc.fpTimeStep;
        in.fp[i].scanAng[0] = (i - 44.5) * 1.1;
        GeoFpOut& f = fps[s * kFp + i];
        PGS_TD_TAItoUTC(in.fp[i].time, f.fpUTC);
        why = "a footprint could not be located";
        if (!locate(in.fp[i].time, in.fp[i].scanAng[0], &f.lat, &f.lon)) return;
        north = std::fmax(north, f.lat);
        south = std::fmin(south, f.lat);
        west = std::fmin(west, f.lon);
        east = std::fmax(east, f.lon);
      }
    }
    // A coast across the middle of the granule: land north of it rising 100 m per degree.
    dem_synth_model m;
    m.kind = dem_synth_kind::coast;
    m.lat0 = (north + south) / 2;
    m.slope = 100.0;
    m.land_type = 1;
    m.water_type = 7;
    std::vector<dem_synth_file> files;
    const double lat[2] = {std::floor(north) + 1, std::floor(south) - 1};
    const double lon[2] = {std::floor(west) - 1, std::floor(east) + 2};
    why = "the elevation-model tiles could not be written";
    for (int32_t tag : {PGSd_DEM_TAG2, PGSd_DEM_TAG4})
      if (dem_synth_write(m, geo.pcf.dir().c_str(), tag, tag == 2 ? 90 : 30, 0, lat, lon, 5.0, &files)) return;
    for (const auto& f : files) geo.pcf.support_input(f.lid, f.name, f.version);
    geo.pcf.install();
    geo_fixture::reset_all();
    pgs_dem_reset();
    DEMResolutionList[0] = PGSd_DEM_TAG2;
    DEMResolutionList[1] = PGSd_DEM_TAG4;
    why = "the elevation-model layers could not be opened";
    for (const GeoDEMType& t : pDEMTypesId)
      if (openDEMLayer(t)) return;
    // The IFOV geometry of every footprint, and its region size, for the region benchmarks.
    for (int s = 0; s < kScans; ++s)
      for (int i = 0; i < kFp; ++i) {
        const int k = s * kFp + i;
        GeoFpOut f = fps[k];
        footprint_geometry& g = geom[k];
        g.box = DEMBox{};
        defineDEMGeometry(anc, scans[s], i, g.ifov, f, g.box);
        g.good = !g.box.boxBad;
        if (g.good) processDEMRegion(anc, g.ifov, g.box, i, f);
        pixels[k] = terrain_last_trace().nLat * terrain_last_trace().nLon;
      }
    ok = true;
  }

 private:
  void build_anc() {
    anc.instrument = GEO_VESK;
    anc.numReflectors = 1;
    anc.numSensorPts = 1;
    anc.numFootprints = kFp;
    anc.fpTimeStep = 1.0 / 44.625;
    anc.reflector[0].refl0PosNormUnitVec[0] = std::sin(45 * kDeg);
    anc.reflector[0].refl0PosNormUnitVec[2] = std::cos(45 * kDeg);
    for (int k = 0; k < 3; ++k) anc.reflector[0].scanAxisToSCFrame[k][k] = 1.0;
    anc.sensorPt[0].effBoreUnitVector[0] = -1.0;
    // The infrared terrain model of the synthetic geolocation parameter file.
    GeoDEM& d = anc.dem;
    d.fpModelCode = GEO_FP_CIRCULAR_TOPHAT;
    d.numPerimVecs = 8;
    d.numHPVecs = 0;
    d.numIFOVs = 1;
    d.iFOVTimeStretchMult = 1.0;
    d.subSampleStride = 1;
    d.nomIFOVDeg = d.clipIFOVDeg = 1.1;
    d.numLWTypes = GEO_NUM_LW_TYPES;
    const double lw[8][3] = {{0, 0, 0.01},     {1, 0, 0.01},    {0.5, 0.05, 0.2}, {0, 0.02, 0.05},
                             {0.5, 0.1, 0.25}, {0, 0.01, 0.02}, {0, 0, 0.01},     {0, 0, 0}};
    for (int t = 0; t < 8; ++t) d.LWType[t] = {lw[t][0], lw[t][1], lw[t][2]};
    d.DEMEEtopog = 30.0;
    d.DEMEELandFrac = 0.02;
    d.Resolution_switch_VESK = 1.0;
    d.Resolution_switch_AMSU = 5.0;
    d.Resolution_90ARC = 1;
    d.numVecs = d.numPerimVecs + d.numHPVecs + 1;
    d.centreVecIdx = d.numPerimVecs;
    d.firstHPVecIdx = d.numPerimVecs + 1;
    RawDevice raw{};
    raw.rawReflec[0].isNormalAlongPlusX = 1;
    makePerimVecSet(anc, raw);
  }

  bool locate(double t, double a, double* lat, double* lon) const {
    double v[1][3], la[1], lo[1];
    reflSensorUnitVecs(anc, 1, &anc.sensorPt[0].effBoreUnitVector, 0, a, v);
    const double off = 0.0;
    const std::string utc = tai_to_utc(t);
    const pgs_status st = PGS_CSC_GetFOV_Pixel(PGSd_GEO_SC_TAG, 1, utc.c_str(), &off, "WGS84", 0, v, la, lo, nullptr,
                                               nullptr, nullptr);
    if (PGS_SMF_TestErrorLevel(st) || is_no_value(la[0])) return false;
    *lat = la[0] / kDeg;
    *lon = lo[0] / kDeg;
    return true;
  }

  double time_at_latitude(double lat) const {
    double prev = 0, tp = 0;
    bool have = false;
    for (double t = geo.t_start; t < geo.t_start + 11 * 3600.0; t += 20) {
      double la, lo;
      if (!locate(t, 0.0, &la, &lo)) continue;
      if (have && prev < lat && la >= lat && std::fabs(lo) < 120.0) {
        double a = tp, b = t;
        for (int k = 0; k < 40; ++k) {
          const double m = (a + b) / 2;
          locate(m, 0.0, &la, &lo);
          (la < lat ? a : b) = m;
        }
        return (a + b) / 2;
      }
      prev = la;
      tp = t;
      have = true;
    }
    return -1;
  }
};

granule& the_granule() {
  static std::unique_ptr<granule> g(new granule);
  return *g;
}

void set_counters(benchmark::State& state, int64_t footprints, int64_t px) {
  const double n = static_cast<double>(footprints);
  state.counters["t_per_fp"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["px_per_fp"] = static_cast<double>(px) / n;
  state.counters["t_per_px"] = benchmark::Counter(
      static_cast<double>(px), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GranuleTerrain(benchmark::State& state) {
  granule& g = the_granule();
  if (!g.ok) {
    state.SkipWithError(g.why);
    return;
  }
  const int scans = static_cast<int>(state.range(0)) * 3;
  int64_t px = 0;
  for (int k = 0; k < scans * kFp; ++k) px += g.pixels[k];
  int64_t valid = 0;
  for (auto _ : state) {
    valid = 0;
    for (int s = 0; s < scans; ++s)
      for (int i = 0; i < kFp; ++i) {
        GeoFpOut f = g.fps[s * kFp + i];
        processDEM(g.anc, g.scans[s], i, f);
        valid += f.landFrac >= 0.0f;
      }
  }
  set_counters(state, static_cast<int64_t>(scans) * kFp, px);
  state.counters["valid_fp"] = static_cast<double>(valid);
}
BENCHMARK(BM_GranuleTerrain)->Arg(5)->Arg(45)->Unit(benchmark::kMillisecond);

void BM_GranuleRegion(benchmark::State& state) {
  granule& g = the_granule();
  if (!g.ok) {
    state.SkipWithError(g.why);
    return;
  }
  const int scans = static_cast<int>(state.range(0)) * 3;
  int64_t px = 0;
  for (int k = 0; k < scans * kFp; ++k) px += g.pixels[k];
  for (auto _ : state) {
    for (int k = 0; k < scans * kFp; ++k) {
      footprint_geometry& geo = g.geom[k];
      if (!geo.good) continue;
      GeoFpOut f = g.fps[k];
      processDEMRegion(g.anc, geo.ifov, geo.box, k % kFp, f);
      benchmark::DoNotOptimize(f.topog);
    }
  }
  set_counters(state, static_cast<int64_t>(scans) * kFp, px);
}
BENCHMARK(BM_GranuleRegion)->Arg(5)->Arg(45)->Unit(benchmark::kMillisecond);

void BM_ScanPosition(benchmark::State& state) {
  granule& g = the_granule();
  if (!g.ok) {
    state.SkipWithError(g.why);
    return;
  }
  const int i = static_cast<int>(state.range(0));
  int64_t px = 0;
  for (int s = 0; s < kScans; ++s) px += g.pixels[s * kFp + i];
  for (auto _ : state) {
    for (int s = 0; s < kScans; ++s) {
      footprint_geometry& geo = g.geom[s * kFp + i];
      if (!geo.good) continue;
      GeoFpOut f = g.fps[s * kFp + i];
      processDEMRegion(g.anc, geo.ifov, geo.box, i, f);
      benchmark::DoNotOptimize(f.topog);
    }
  }
  set_counters(state, kScans, px);
}
BENCHMARK(BM_ScanPosition)->Arg(0)->Arg(22)->Arg(44)->Arg(67)->Arg(89)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
