// The infrared forward model of one footprint over every channel of a synthetic coefficient
// set (2378 channels over the seven coefficient sets, with CO2, OPTRAN, downwelling and
// sun-path channels), for planning the level-2 time budget.
//
//   BM_Setup             init_rta of a new state (geometry, altitudes, solar radiance,
//                        predictors, OPTRAN interpolation)
//   BM_Perturbed         init_rta of a perturbed copy (set-up kept), as for a Jacobian
//   BM_Channels          ir_rta for all channels of a state already set up
//   BM_Footprint         init_rta, then ir_rta and cldy_rad (one cloud layer) for every channel
// Counters: t_per_channel (seconds per channel).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "l2_rad.h"
#include "l2_rta.h"
#include "rta_fixture.h"

namespace {

constexpr int kChannels = RTA_CHANNELS;

struct footprint {
  std::unique_ptr<level2_data> st = std::make_unique<level2_data>();
  std::unique_ptr<pdvar> pd = std::make_unique<pdvar>();
  float pgrid[RTA_LAYERS]{}, rsun[RTA_CHANNELS]{}, tlayer[RTA_LAYERS]{};
  float tau[4][RTA_LAYERS]{}, taus[RTA_LAYERS]{};
  float rdown = 0;

  footprint() {
    setenv("PGSMSG", MSG_DIR, 0);
    rta_fixture::clear_tables();
    rta_fixture::fill_reference(3);
    rta_fixture::fill_channels(kChannels);
    rta_fixture::reference_state(*st);
    rta_fixture::model_grid(pgrid);
  }
  void setup(int32_t flag) {
    pd->setup = flag;
    init_rta(*st, pgrid, rsun, tlayer, st->sat_height, st->scanang, *pd);
  }
  float channel(int32_t ich, bool radiance) {
    const int32_t mode = 0;
    const float freq = freqs.freq[freqs_ir_index(ich)];
    ir_rta(ich, freq, tau, st->nSurfSup, st->PSurfStd, st->TAirSup, st->H2OCDSup, st->O3CDSup, st->lwCDSup,
           &vesk_rta_common.rta_plev[1], mode, rdown, taus, *pd);
    if (!radiance) return tau[0][st->nSurfSup - 1];
    const float pcld = 500.0f, fcld = 0.4f, ecld = 0.9f, rcld = 0.05f;
    const float tskin = 290.0f, emis = 0.97f, solref = 0.01f, solfac = 0.7f;
    const int32_t ncld = 1;
    float rad = 0;
    cldy_rad(0, ich, freq, st->nSurfSup, pgrid, st->PSurfStd, tau[0], tau[0], st->TAirSup, tlayer, rad, tskin, emis,
             solref, ncld, &pcld, &fcld, &ecld, &rcld, solfac, taus, rsun[ich - 1], rdown, nullptr);
    return rad;
  }
};

footprint& fixture() {
  static footprint f;
  return f;
}

void BM_Setup(benchmark::State& state) {
  footprint& f = fixture();
  for (auto _ : state) {
    f.setup(1);
    benchmark::DoNotOptimize(f.pd->pwat[50][0]);
  }
}
BENCHMARK(BM_Setup)->Unit(benchmark::kMicrosecond);

void BM_Perturbed(benchmark::State& state) {
  footprint& f = fixture();
  f.setup(1);
  for (auto _ : state) {
    f.setup(0);
    benchmark::DoNotOptimize(f.pd->pwat[50][0]);
  }
}
BENCHMARK(BM_Perturbed)->Unit(benchmark::kMicrosecond);

void BM_Channels(benchmark::State& state) {
  footprint& f = fixture();
  f.setup(1);
  for (auto _ : state) {
    float s = 0;
    for (int32_t ich = 1; ich <= kChannels; ++ich) s += f.channel(ich, false);
    benchmark::DoNotOptimize(s);
  }
  state.counters["t_per_channel"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kChannels,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Channels)->Unit(benchmark::kMillisecond);

void BM_Footprint(benchmark::State& state) {
  footprint& f = fixture();
  for (auto _ : state) {
    f.setup(1);
    float s = 0;
    for (int32_t ich = 1; ich <= kChannels; ++ich) s += f.channel(ich, true);
    benchmark::DoNotOptimize(s);
  }
  state.counters["t_per_channel"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kChannels,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Footprint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
