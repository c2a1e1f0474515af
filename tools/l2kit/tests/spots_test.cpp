// The spots of a field of regard each at a geometry of their own (kit_spots.h): the same
// geometry gives the same radiance as the field's own set-up, a longer path through the
// atmosphere a colder window, more sun a brighter shortwave window by day, and an isothermal
// black-surface truth B(T) whatever the geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit_files.h"
#include "kit_model.h"
#include "kit_spots.h"
#include "kit_truth.h"
#include "test_pcf.h"
#include "test_spawn.h"
#include "vesk_rta_common.h"

namespace {

using namespace l2kit;

// The argument list is taken by value, so inserting the program's path at its front leaves the
// caller's list alone.
int kit(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(BINARY_DIR) + "/tools/l2kit");
  return spawn_program(args);
}

// The completed records of a truth folder, with the kit's model loaded.
std::vector<level2_data> records(const test_pcf& d, const std::string& coef, const std::string& truth) {
  // The truth is read by its logical number, LID_TRUTH, so the process-control file that ties this
  // number to the folder's truth file has to be installed first.
  EXPECT_TRUE(install_pcf(d.dir() + "/spots.pcf", coef, truth + "/" + TRUTH_FILE, d.dir(), MSG_DIR));
  std::vector<level2_data> recs;
  std::string error;
  EXPECT_TRUE(read_profile_file(LID_TRUTH, recs, &error)) << error;
  std::vector<size_t> shape;
  std::vector<float> spots;
  EXPECT_TRUE(read_npy_f4(truth + "/" + SPOT_FILE, shape, spots, &error)) << error;
  // Each record owns 18 consecutive spot values, so 30 records need 540; on a mismatch the empty
  // result fails the caller's check of 30 records before one is indexed.
  if (recs.empty() || spots.size() != recs.size() * 18) return {};
  // The model is loaded once, for the first record's time, before the records are completed.
  load_model(recs[0].Time);
  for (size_t i = 0; i < recs.size(); ++i) complete_truth(recs[i], &spots[i * 18]);
  return recs;
}

// Planck radiance in mW/(m2 sr cm-1) for a wavenumber in cm-1 and a temperature in K: at 900 cm-1
// and 250 K the exponent is 5.18 and the radiance about 49.2.
double planck_nu(double nu, double t) { return 1.1910428e-5 * nu * nu * nu / std::expm1(1.4387752 * nu / t); }

TEST(KitSpots, EachSpotIsSeenAtItsOwnGeometry) {
  test_pcf d;
  const std::string coef = d.dir() + "/kit";
  // Training comes first because both truth runs take its folder as --coef.
  ASSERT_EQ(kit({"train", "--dir", coef, "--channels", "every:120", "--workers", "2"}), 0);
  ASSERT_EQ(kit({"truth", "--coef", coef, "--out", d.dir() + "/clear", "--granules", "1", "--scansets", "1", "--clear",
                 "1"}),
            0);
  ASSERT_EQ(kit({"truth", "--coef", coef, "--out", d.dir() + "/iso", "--granules", "1", "--scansets", "1",
                 "--isothermal", "250"}),
            0);
  {
    const std::vector<level2_data> recs = records(d, coef, d.dir() + "/clear");
    ASSERT_EQ(recs.size(), 30u);
    const level2_data& r = recs[15];
    ASSERT_LT(r.solzen, 80.0f) << "a field of regard by day";
    const int nchan = freqs.nchan_ir;
    spot_view v[6];
    v[0] = {r.scanang, r.satzen, r.satazi, r.solzen, r.solazi, r.sat_height};
    v[1] = v[0];
    // Zenith and scan angle describe one line of sight, so the scan angle is derived anew from the
    // 45 degrees and the satellite height.
    v[2] = v[0], v[2].satzen = 45.0f, v[2].scanang = scan_angle_of(45.0f, r.sat_height);   // a longer path
    v[3] = v[0], v[3].solzen = 30.0f;
    v[4] = v[0], v[4].solzen = 60.0f;
    v[5] = v[0], v[5].solzen = 120.0f;   // night
    std::vector<float> out(6 * static_cast<size_t>(nchan));
    spot_radiances(r, v, 6, nchan, out.data());
    // The field's own set-up, as l2sim computes its spots.
    prepared_state p;
    // Uses the same height and scan angle as view 0, which is what lets the comparison below ask
    // for exact equality.
    ASSERT_TRUE(prepare_state(r, r.sat_height, r.scanang, p));
    channel_path path;
    int windows = 0, shortwave = 0;
    for (int i = 0; i < nchan; ++i) {
      const float nu = freqs.freq[freqs_ir_index(i + 1)];
      ASSERT_TRUE(fast_path(i + 1, p, path));
      const double own = mix_spot(r, radiances(i + 1, p, path), 0);
      // The output holds all channels of view 0, then all of view 1, and so on; from channel i of
      // view 0, a step of nchan reaches the same channel in the next view.
      const float* s = &out[static_cast<size_t>(i)];
      auto spot = [&](int k) { return static_cast<double>(s[static_cast<size_t>(k) * nchan]); };
      EXPECT_EQ(spot(0), static_cast<float>(own)) << nu;
      EXPECT_EQ(spot(1), spot(0)) << nu;
      if (nu > 800 && nu < 960) {
        ++windows;
        EXPECT_LT(spot(2), spot(0)) << nu << ": a longer path through colder air";
      }
      if (nu > 2500 && nu < 2660) {
        ++shortwave;
        EXPECT_GT(spot(3), spot(4)) << nu << ": more sun";
        EXPECT_GT(spot(4), spot(5)) << nu << ": some sun rather than none";
      }
    }
    // With only a subset of channels trained, these counts keep the window comparisons from
    // passing without having compared anything.
    EXPECT_GT(windows, 0);
    EXPECT_GT(shortwave, 0);
  }
  {
    // Installs the process-control file again, so that LID_TRUTH now names the isothermal truth.
    const std::vector<level2_data> recs = records(d, coef, d.dir() + "/iso");
    ASSERT_EQ(recs.size(), 30u);
    const int nchan = freqs.nchan_ir;
    for (int f : {0, 15, 29}) {
      const level2_data& r = recs[static_cast<size_t>(f)];
      spot_view v[3];
      v[0] = {r.scanang, r.satzen, r.satazi, r.solzen, r.solazi, r.sat_height};
      v[1] = v[0], v[1].satzen = 50.0f, v[1].scanang = scan_angle_of(50.0f, r.sat_height), v[1].solzen = 20.0f;
      // At zero height the scan angle equals the zenith angle, hence the plain copy; the sun is
      // below the horizon.
      v[2] = v[0], v[2].sat_height = 0.0f, v[2].scanang = v[2].satzen, v[2].solzen = 100.0f;
      std::vector<float> out(3 * static_cast<size_t>(nchan));
      spot_radiances(r, v, 3, nchan, out.data());
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < nchan; ++i) {
          const double nu = freqs.freq[freqs_ir_index(i + 1)];
          // The ratio makes the tolerance relative, as B(250 K) falls from about 49 at 900 cm-1 to
          // about 0.07 at 2600 cm-1.
          EXPECT_NEAR(out[static_cast<size_t>(k * nchan + i)] / planck_nu(nu, 250.0), 1.0, 2e-5) << f << " " << k << " " << nu;
        }
    }
  }
}

}  // namespace
