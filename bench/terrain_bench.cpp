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

#include "terrain_fixture.h"
#include "geo_fixture.h"
#include "geo.h"
#include "geo_terrain.h"
#include "pge.h"
#include "dem_synth.h"
#include "pgs_dem.h"

namespace {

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
  TerrainWork work;   // of the benchmark's one thread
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
    why = "the elevation-model layers could not be opened";
    if (terrain_open_dem(geo, files) != PGS_S_SUCCESS) return;
    // The IFOV geometry of every footprint, and its region size, for the region benchmarks.
    for (int s = 0; s < kScans; ++s)
      for (int i = 0; i < kFp; ++i) {
        const int k = s * kFp + i;
        GeoFpOut f = fps[k];
        footprint_geometry& g = geom[k];
        g.box = DEMBox{};
        defineDEMGeometry(anc, scans[s], i, g.ifov, f, g.box);
        g.good = !g.box.boxBad;
        work.trace = terrain_trace{};
        if (g.good) processDEMRegion(anc, g.ifov, g.box, i, f, work);
        pixels[k] = work.trace.nLat * work.trace.nLon;
      }
    ok = true;
  }

 private:
  // The infrared terrain model of the synthetic geolocation parameter file.
  void build_anc() {
    terrain_anc(anc);
    anc.dem.Resolution_switch_AMSU = 5.0;
  }

  bool locate(double t, double a, double* lat, double* lon) const { return terrain_locate(anc, t, a, lat, lon); }

  double time_at_latitude(double lat) const {
    return terrain_time_at_latitude(anc, geo.t_start, geo.t_start + 11 * 3600.0, 0.0, lat,
                                    [](double lon) { return std::fabs(lon) < 120.0; });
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

// The granule, or null after marking the benchmark skipped.
granule* granule_or_skip(benchmark::State& state) {
  granule& g = the_granule();
  if (g.ok) return &g;
  state.SkipWithError(g.why);
  return nullptr;
}

// Region pixels of the footprints of the first `scans` scans.
int64_t region_pixels(const granule& g, int scans) {
  int64_t px = 0;
  for (int k = 0; k < scans * kFp; ++k) px += g.pixels[k];
  return px;
}

void BM_GranuleTerrain(benchmark::State& state) {
  granule* gp = granule_or_skip(state);
  if (!gp) return;
  granule& g = *gp;
  const int scans = static_cast<int>(state.range(0)) * 3;
  const int64_t px = region_pixels(g, scans);
  int64_t valid = 0;
  for (auto _ : state) {
    valid = 0;
    for (int s = 0; s < scans; ++s)
      for (int i = 0; i < kFp; ++i) {
        GeoFpOut f = g.fps[s * kFp + i];
        processDEM(g.anc, g.scans[s], i, f, g.work);
        valid += f.landFrac >= 0.0f;
      }
  }
  set_counters(state, static_cast<int64_t>(scans) * kFp, px);
  state.counters["valid_fp"] = static_cast<double>(valid);
}
BENCHMARK(BM_GranuleTerrain)->Arg(5)->Arg(45)->Unit(benchmark::kMillisecond);

void BM_GranuleRegion(benchmark::State& state) {
  granule* gp = granule_or_skip(state);
  if (!gp) return;
  granule& g = *gp;
  const int scans = static_cast<int>(state.range(0)) * 3;
  const int64_t px = region_pixels(g, scans);
  for (auto _ : state) {
    for (int k = 0; k < scans * kFp; ++k) {
      footprint_geometry& geo = g.geom[k];
      if (!geo.good) continue;
      GeoFpOut f = g.fps[k];
      processDEMRegion(g.anc, geo.ifov, geo.box, k % kFp, f, g.work);
      benchmark::DoNotOptimize(f.topog);
    }
  }
  set_counters(state, static_cast<int64_t>(scans) * kFp, px);
}
BENCHMARK(BM_GranuleRegion)->Arg(5)->Arg(45)->Unit(benchmark::kMillisecond);

void BM_ScanPosition(benchmark::State& state) {
  granule* gp = granule_or_skip(state);
  if (!gp) return;
  granule& g = *gp;
  const int i = static_cast<int>(state.range(0));
  int64_t px = 0;
  for (int s = 0; s < kScans; ++s) px += g.pixels[s * kFp + i];
  for (auto _ : state) {
    for (int s = 0; s < kScans; ++s) {
      footprint_geometry& geo = g.geom[s * kFp + i];
      if (!geo.good) continue;
      GeoFpOut f = g.fps[s * kFp + i];
      processDEMRegion(g.anc, geo.ifov, geo.box, i, f, g.work);
      benchmark::DoNotOptimize(f.topog);
    }
  }
  set_counters(state, kScans, px);
}
BENCHMARK(BM_ScanPosition)->Arg(0)->Arg(22)->Arg(44)->Arg(67)->Arg(89)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
