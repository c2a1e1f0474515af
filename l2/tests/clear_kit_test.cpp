// The clear-scene tests on scenes of the level-2 data kit: night fields of regard over the
// ocean simulated from truth atmospheres (l2kit truth, l2sim) with clear-scene coefficients
// and sea-surface items fitted by the start-up input model (l2in) to the clear radiances of
// another set of the kit's scenes. Every clear ocean field of regard, with the truth's
// surface temperature as the forecast, passes the ocean tests and gets both sea-surface
// clear flags. A field of regard overcast by one of the truth's cloud layers fails ocean
// test 1 or 5 in every spot when the cloud top is more than 6 K colder than the sea (twice
// the limit of test 5), and is found cloudy by the ocean tests at night when it is more than
// 3.5 K colder (the limit of test 2 and a margin); lower, warmer clouds are counted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cc_coef.h"
#include "clear_fixture.h"
#include "clear_kit_support.h"
#include "clear_tests.h"
#include "file_lookup.h"
#include "kit_files.h"
#include "kit_grid.h"
#include "l2_blocks.h"
#include "l2_initialize.h"
#include "l2in_files.h"
#include "l2in_model.h"
#include "pgs_io_unit.h"
#include "step_kit_support.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

using namespace clear_test;
using namespace clear_kit;

constexpr int32_t FP = 1;

TEST(ClearSceneTestsOnKitScenes, ClearOceanPassesColdOvercastFails) {
  test_pcf pcf;
  scene_set test;
  std::vector<std::pair<int32_t, float>> chans;
  ASSERT_TRUE(start_up(pcf, "15", test, chans));

  const cc_coef_set& night = clear_scene_sets[1];
  int clear_fors = 0, overcast = 0, low_overcast = 0, low_overcast_passing = 0;
  for (size_t i = 0; i < test.truth.size(); ++i) {
    const level2_data& r = test.truth[i];
    if (!ocean(r)) continue;
    ASSERT_GT(r.solzen, 90.0f);
    SCOPED_TRACE(testing::Message() << "field " << i << " Ts " << r.TSurfStd << " view " << r.scanang);
    if (r.numCloud == 0) {
      // The noisy spots of a clear field of regard.
      load_fov(FP, r, chans, [&](int s) { return test.spot_of(i, s); });
      fov_clear_flag(FP);
      sst_clear_flag(FP);
      ++clear_fors;
      expect_clear(l2d_best[FP - 1]);
    }
    // Overcast by each of the truth's cloud layers. A black cloud is separable from the sea
    // by the window tests as far as it is colder than the sea: the surface-temperature
    // residual of test 5 is about the cloud's deficit less 2.5 K, the 4-micron difference of
    // test 2 (at night) about the deficit itself.
    for (int layer = 0; layer < r.numCloud; ++layer) {
      const double deficit = r.TSurfStd - cloud_top_temperature(r, r.PCldTopStd[layer]);
      SCOPED_TRACE(testing::Message() << "overcast at " << r.PCldTopStd[layer] << " hPa, " << deficit
                                      << " K colder than the surface");
      load_fov(FP, r, chans, [&](int) { return test.cloud_of(i, layer); });
      fov_clear_flag(FP);
      sst_clear_flag(FP);
      ++overcast;
      const bool all_cloudy = expect_overcast(l2d_best[FP - 1], deficit, night);
      if (deficit <= 2.0 * night.psst_ocean_max_resid) {
        ++low_overcast;
        if (!all_cloudy) ++low_overcast_passing;
      }
    }
  }
  EXPECT_GT(clear_fors, 20);
  EXPECT_GT(overcast - low_overcast, 100);
  std::printf("kit scenes: %d clear and %d overcast ocean fields of regard; %d overcast by a cloud at most 6 K colder "
              "than the sea, %d of them not found cloudy by the ocean tests\n",
              clear_fors, overcast, low_overcast, low_overcast_passing);
}

}  // namespace
