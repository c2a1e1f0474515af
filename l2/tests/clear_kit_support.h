// Test support of the clear-scene tests on scenes of the level-2 data kit: night scenes over
// the ocean simulated from truth atmospheres (l2kit truth, l2sim), clear-scene coefficients
// and sea-surface items fitted by the start-up input model (l2in) to the clear radiances of
// another set of the kit's scenes, and a field of regard of the scan set loaded from them.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cc_coef.h"
#include "clear_fixture.h"
#include "file_lookup.h"
#include "kit_files.h"
#include "kit_grid.h"
#include "l2_blocks.h"
#include "l2_initialize.h"
#include "l2in_files.h"
#include "l2in_model.h"
#include "pgs_io_unit.h"
#include "step_kit_support.h"
#include "test_pcf.h"

namespace clear_kit {

using namespace clear_test;

// The channels of the coefficient model's picks: AMSU-A comparison, window and shortwave
// window channels.
inline const char* KIT_CHANNELS = "700,844,917,1231,1250,2513,2616";

// A simulated scene set: the truth records, the clear and overcast radiances and the noisy
// spots, channels in the order of the kit's coefficient file.
struct scene_set {
  std::vector<level2_data> truth;
  std::vector<float> clear, cloud, spots;
  size_t nch = 0;
  const float* clear_of(size_t i) const { return &clear[i * nch]; }
  const float* cloud_of(size_t i, int layer) const { return &cloud[(i * 2 + layer) * nch]; }
  const float* spot_of(size_t i, int s) const { return &spots[(i * 9 + s) * nch]; }
};

// Draws `scansets` night scan sets with the seed into dir/name and simulates them.
inline bool simulate(const std::string& dir, const std::string& name, const std::string& seed, const std::string& scansets,
              scene_set& out) {
  const std::string kit = dir + "/kit", truth = dir + "/" + name, sim = dir + "/sim_" + name;
  EXPECT_EQ(step_kit::run_tool("l2kit", {"truth", "--coef", kit, "--out", truth, "--granules", "1", "--scansets",
                                         scansets, "--seed", seed, "--local-time", "1.5"}),
            0);
  EXPECT_EQ(step_kit::run_tool("l2sim", {"--coef", kit, "--truth", truth, "--out", sim, "--workers", "2"}), 0);
  std::string error;
  if (!l2kit::install_pcf(dir + "/read_" + name + ".pcf", kit, truth + "/" + l2kit::TRUTH_FILE, dir, MSG_DIR)) return false;
  if (!l2kit::read_profile_file(l2kit::LID_TRUTH, out.truth, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  std::vector<size_t> shape;
  for (const auto& [file, values] : {std::pair<const char*, std::vector<float>*>{"clear.npy", &out.clear},
                                     {"cloud.npy", &out.cloud}, {"spots.npy", &out.spots}}) {
    if (!l2kit::read_npy_f4(sim + "/" + file, shape, *values, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
  }
  out.nch = shape.back();
  return out.truth.size() * 9 * out.nch == out.spots.size();
}

// Instrument channel and wavenumber of each channel of the kit's coefficient file.
inline std::vector<std::pair<int32_t, float>> kit_channels(const std::string& dir) {
  std::vector<std::pair<int32_t, float>> out;
  std::ifstream f(dir + "/kit/channels.txt");
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int pos = 0, chan = 0;
    float wn = 0;
    ls >> pos >> chan >> wn;
    out.push_back({chan, wn});
  }
  return out;
}

inline bool ocean(const level2_data& r) { return r.landFrac < 0.01f && r.TSurfStd > 271.35f; }

// Temperature of the truth's profile at pressure pc, linear in ln p between support levels
// (support level k of the kit's grid is its model level k + 1).
inline double cloud_top_temperature(const level2_data& r, float pc) {
  int k = 1;
  while (k < L2_LEVELS - 1 && l2kit::level_pressure(k + 2) < pc) ++k;
  const double p1 = l2kit::level_pressure(k + 1), p2 = l2kit::level_pressure(k + 2);
  const double f = std::log(pc / p1) / std::log(p2 / p1);
  return (1 - f) * r.TAirSup[k - 1] + f * r.TAirSup[k];
}

// The clear-sky source of the start-up input model made of the kit's clear radiances over
// the ocean: a state's `water` carries the index of its field of regard, which only the
// source's own functions read (the microwave toy model serves the land prediction, not
// looked at here).
inline l2in::clear_sky_source kit_source(const scene_set& set, const std::vector<std::pair<int32_t, float>>& chans) {
  l2in::clear_sky_source src;
  for (size_t i = 0; i < set.truth.size(); ++i) {
    const level2_data& r = set.truth[i];
    if (!ocean(r)) continue;
    l2in::clear_sky_state s;
    s.ts = r.TSurfStd;
    s.water = static_cast<double>(i);
    s.contrast = 0;
    s.scan_deg = r.scanang;
    s.solz_deg = r.solzen;
    src.states.push_back(s);
  }
  src.ir_bt = [&set, chans](double wn, const l2in::clear_sky_state& s) {
    for (size_t k = 0; k < chans.size(); ++k)
      if (chans[k].second == static_cast<float>(wn))
        return l2in::brightness_temperature(wn, set.clear_of(static_cast<size_t>(s.water))[k]);
    ADD_FAILURE() << "no kit channel at " << wn;
    return 0.0;
  };
  src.amsu_bt = l2in::window_model_amsu;
  return src;
}

// Field of regard FP of the scan set from a truth record and the radiances of its nine
// spots (rad(s) gives spot s's radiances in the kit's channel order).
template <class Rad>
void load_fov(int32_t FP, const level2_data& r, const std::vector<std::pair<int32_t, float>>& chans, Rad rad) {
  reset_fov(FP, r.solzen, r.TSurfStd);
  l2d_best[FP - 1].landFrac = r.landFrac;
  l2d_best[FP - 1].no_psurf_guess = 0;
  for (int s = 1; s <= 9; ++s) {
    vesk_l1b_footprint& f = spot(FP, s);
    f.geo.scanang = r.scanang;
    f.geo.satzen = r.satzen;
    f.geo.solzen = r.solzen;
    f.geo.landFrac = r.landFrac;
    const float* v = rad(s - 1);
    for (size_t k = 0; k < chans.size(); ++k) f.radiances[chans[k].first - 1] = v[k];
  }
}

// The kit trained in pcf's folder, the training scenes (seed 11) and `scansets` test scenes
// (seed 12) simulated; the clear-scene coefficients and the control file's clear-test items
// fitted to the training scenes, listed in pcf (installed) and read: the start-up of the
// clear-scene tests. Returns false (with failures added) when a step failed.
inline bool start_up(test_pcf& pcf, const std::string& scansets, scene_set& test, std::vector<std::pair<int32_t, float>>& chans) {
  const std::string dir = pcf.dir();
  if (!step_kit::train_kit(dir + "/kit", KIT_CHANNELS)) return false;
  scene_set train;
  if (!simulate(dir, "train", "11", "20", train) || !simulate(dir, "test", "12", scansets, test)) return false;
  chans = kit_channels(dir);
  if (chans.size() != train.nch) return false;
  std::vector<float> wn(NUM_VESK_CHANNELS, 1e6f);   // channels of no pick
  for (const auto& [c, nu] : chans) wn[c - 1] = nu;
  const l2in::clear_sky_source src = kit_source(train, chans);
  EXPECT_GT(src.states.size(), 200u);
  std::string error;
  if (!l2in::write_cc_coef(pcf.path("day.txt"), l2in::make_cc_coef(wn, false, src), &error) ||
      !l2in::write_cc_coef(pcf.path("night.txt"), l2in::make_cc_coef(wn, true, src), &error) ||
      !l2in::write_control_file(pcf.path("control.nml"), l2in::make_control_file(wn, src), &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  pcf.support_input(L2_CONTROL_LID, "control.nml").param(32005, "text");
  pcf.support_input(CC_COEF_DAY_LID, "day.txt");
  pcf.support_input(CC_COEF_NIGHT_LID, "night.txt");
  pcf.file("SUPPORT INPUT FILES", 2016, l2kit::SEA_EMIS_FILE, 1, dir + "/kit");
  pcf.install();
  vers_cache_reset();
  masuda_forget_table();
  int32_t status = 0;
  read_cc_coef(status, test.truth[0].Time);
  // The night limit and the sea-surface items through the start-up's readers.
  int32_t unit = 0, start_status = 9, clear_status = 9;
  nl_start(L2_CONTROL_LID, unit, start_status, test.truth[0].Time);
  nl_clear_test(unit, clear_status);
  pgs_io_gen_closef_(&unit);
  EXPECT_EQ(start_status, 0);
  EXPECT_EQ(clear_status, 0);
  for (const auto& [c, nu] : chans) freqs.freq[freqs_ir_index(c)] = nu;
  return start_status == 0 && clear_status == 0;
}

// A clear ocean field of regard (record b after the clear tests): every spot passes tests
// 1-5 and gets both sea-surface clear flags.
inline void expect_clear(const level2_data& b) {
  for (int s = 0; s < 9; ++s) {
    const int line = s / 3, col = s % 3;
    EXPECT_EQ(b.fov_clear_flag[line][col], 1) << "spot " << s + 1 << ": tests 1-5 "
                                               << b.fov_ocean_cc_test[0][line][col] << " "
                                               << b.fov_ocean_cc_test[1][line][col] << " "
                                               << b.fov_ocean_cc_test[2][line][col] << " "
                                               << b.fov_ocean_cc_test[3][line][col] << " "
                                               << b.fov_ocean_cc_test[4][line][col];
    EXPECT_EQ(b.clear_flag_11um[line][col], 1) << "spot " << s + 1 << " " << b.tsurf_diff_11um[line][col] << " "
                                               << b.spatial_coh_11um[line][col];
    EXPECT_EQ(b.clear_flag_4um[line][col], 1) << "spot " << s + 1 << " " << b.tsurf_diff_4um[line][col] << " "
                                              << b.spatial_coh_4um[line][col];
  }
}

// A field of regard overcast by a black cloud `deficit` K colder than the sea: tests 1 or 5
// fail in every spot (and both sea-surface flags are 0) when the deficit is more than twice
// the limit of test 5, every spot is cloudy when it is more than the limit of test 2 and a
// margin. Returns whether every spot was found cloudy.
inline bool expect_overcast(const level2_data& b, double deficit, const cc_coef_set& night) {
  bool all_cloudy = true;
  for (int s = 0; s < 9; ++s) {
    const int line = s / 3, col = s % 3;
    const bool test1 = b.fov_ocean_cc_test[0][line][col] < night.lw_win_min_bt;
    const bool test5 = b.fov_ocean_cc_test[4][line][col] > night.psst_ocean_max_resid;
    all_cloudy &= b.fov_clear_flag[line][col] == 0;
    if (deficit > 2.0 * night.psst_ocean_max_resid) {
      EXPECT_TRUE(test1 || test5) << "spot " << s + 1 << ": window " << b.fov_ocean_cc_test[0][line][col]
                                  << " K, surface residual " << b.fov_ocean_cc_test[4][line][col];
      EXPECT_EQ(b.clear_flag_11um[line][col], 0);
      EXPECT_EQ(b.clear_flag_4um[line][col], 0);
    }
    if (deficit > night.win4_max_diff + 0.5) {
      EXPECT_EQ(b.fov_clear_flag[line][col], 0) << "spot " << s + 1;
    }
  }
  return all_cloudy;
}

}  // namespace clear_kit
