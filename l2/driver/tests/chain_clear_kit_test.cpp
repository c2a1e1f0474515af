// The retrieval chain's clear-scene tests on scenes of the level-2 data kit: night fields of
// regard over the ocean (clear ones with their noisy spots, overcast ones by each of the
// truth's cloud layers) loaded thirty at a time into a scan set and run through the chain
// (run mode 0, without the VIS scene analysis), with the clear-scene coefficients fitted by
// the start-up input model. The flags agree with the truth as the clear tests' own kit test
// asks: every clear field of regard clear, every cloud more than 6 K colder than the sea
// failing test 1 or 5 and the sea-surface flags, more than 3.5 K colder cloudy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chain_test_support.h"
#include "clear_kit_support.h"
#include "fpe.h"
#include "l2_driver_spine.h"
#include "pge.h"
#include "qa_support.h"
#include "retrieval_chain.h"
#include "sts_control.h"
#include "vis_scene.h"

namespace {

using namespace clear_kit;

int32_t vis_ok(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }

// A field of regard waiting for the chain: its truth, the deficit of its cloud (0 clear).
struct queued {
  const level2_data* truth;
  const float* radiances[9];
  double deficit;
};

// Loads up to thirty fields of regard into footprints 1.. of the scan set and runs the chain.
void run_chain(const std::vector<queued>& batch, const std::vector<std::pair<int32_t, float>>& chans) {
  chain_test::empty_scan_set();
  const int32_t n = static_cast<int32_t>(batch.size());
  for (int32_t fp = 1; fp <= n; ++fp) {
    const queued& q = batch[static_cast<size_t>(fp - 1)];
    load_fov(fp, *q.truth, chans, [&](int s) { return q.radiances[s]; });
    level2_data& mw = l2d_mw[fp - 1];
    mw = l2d_best[fp - 1];
    mw.RetQAFlag = 63;
    mw.Latitude = q.truth->Latitude;
    mw.dn = 2;
    mw.nSurfSup = 0;
  }
  chain_test::run_mode0(1, n);
}

TEST(ChainClearTestsOnKitScenes, ClearOceanPassesColdOvercastFails) {
  test_pcf pcf;
  scene_set test;
  std::vector<std::pair<int32_t, float>> chans;
  ASSERT_TRUE(start_up(pcf, "6", test, chans));
  vesk_exception_handler();
  print_Level2 = print_LevelEXEC = 0;
  qa_support_output = 0;
  sts_drivers = sts_default_drivers();
  chain_vis = vis_ok;
  std::memset(&qc, 0, sizeof qc);
  qc.min_lat = -90.0f, qc.max_lat = 90.0f;
  std::memset(&granule_header, 0, sizeof granule_header);
  std::memset(&scan_set_hdr, 0, sizeof scan_set_hdr);
  for (int32_t k = 0; k < L2_LEVELS; ++k) l2h_ret.plev[k] = 1.0f + 10.0f * static_cast<float>(k);

  std::vector<queued> fields;
  for (size_t i = 0; i < test.truth.size(); ++i) {
    const level2_data& r = test.truth[i];
    if (!ocean(r)) continue;
    if (r.numCloud == 0) {
      queued q{&r, {}, 0.0};
      for (int s = 0; s < 9; ++s) q.radiances[s] = test.spot_of(i, s);
      fields.push_back(q);
    }
    for (int layer = 0; layer < r.numCloud; ++layer) {
      queued q{&r, {}, r.TSurfStd - cloud_top_temperature(r, r.PCldTopStd[layer])};
      for (int s = 0; s < 9; ++s) q.radiances[s] = test.cloud_of(i, layer);
      fields.push_back(q);
    }
  }
  const cc_coef_set& night = clear_scene_sets[1];
  int clear_fors = 0, cold_overcast = 0;
  for (size_t start = 0; start < fields.size(); start += 30) {
    const std::vector<queued> batch(fields.begin() + static_cast<std::ptrdiff_t>(start),
                                    fields.begin() + static_cast<std::ptrdiff_t>(std::min(fields.size(), start + 30)));
    run_chain(batch, chans);
    for (size_t k = 0; k < batch.size(); ++k) {
      const queued& q = batch[k];
      SCOPED_TRACE(testing::Message() << "footprint " << k + 1 << " Ts " << q.truth->TSurfStd << " deficit " << q.deficit);
      const level2_data& b = l2d_best[k];
      if (q.deficit == 0.0) {
        expect_clear(b);
        ++clear_fors;
      } else {
        expect_overcast(b, q.deficit, night);
        cold_overcast += q.deficit > 2.0 * night.psst_ocean_max_resid;
      }
    }
  }
  sts_drivers = sts_default_drivers();
  chain_vis = vis_processing;
  std::printf("kit scenes through the chain: %d clear and %d cold overcast ocean fields of regard of %zu\n", clear_fors,
              cold_overcast, fields.size());
  EXPECT_GT(clear_fors, 5);
  EXPECT_GT(cold_overcast, 30);
}

}  // namespace
