// Test support of the retrieval steps on states of the level-2 data kit: a kit trained on a
// list of channels (nearest channel to each wavenumber) with one scan set of truth
// atmospheres, its files read through the level-2 readers, and the truth records completed
// as the steps see them (surface level, view angle at the satellite, day or night, cosine of
// the solar zenith angle) on the kit's retrieval grid, which is put into l2h_ret.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit_files.h"
#include "kit_model.h"
#include "kit_mw_model.h"
#include "kit_truth.h"
#include "l2_rad.h"
#include "level2_records.h"
#include "test_spawn.h"
#include "vesk_rta_common.h"

namespace step_kit {

inline int run_tool(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(BINARY_DIR) + "/tools/" + program);
  return spawn_program(args);
}

// `l2kit train` on `channels` into the folder `kit`. False when it fails.
inline bool train_kit(const std::string& kit, const std::string& channels) {
  return run_tool("l2kit", {"train", "--dir", kit, "--channels", channels, "--workers", "2"}) == 0;
}

// A fresh folder /tmp/PREFIX.XXXXXX (into dir) with a kit trained on `channels` in dir/kit,
// its files installed in a process-control file and read through the level-2 readers (the
// infrared model at `tai`, the microwave model too when `mw`), and the kit's retrieval grid
// put into l2h_ret. False when a step fails.
inline bool trained_kit(const char* prefix, const std::string& channels, double tai, bool mw, std::string& dir) {
  std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
  const char* d = mkdtemp(tmpl.data());
  dir = d ? d : "/tmp";
  const std::string kit = dir + "/kit";
  if (!train_kit(kit, channels)) return false;
  if (!l2kit::install_pcf(dir + "/kit.pcf", kit, "", dir, std::string(BINARY_DIR) + "/msg")) return false;
  l2kit::load_model(tai);
  if (mw) l2kit::load_mw_model();
  for (int k = 0; k < 100; ++k) l2h_ret.plev[k] = vesk_rta_common.rta_plev[k + 1];
  return true;
}

// The level of l2h_ret's grid nearest to each pressure, ascending and distinct.
inline std::vector<int32_t> levels_at(const std::vector<float>& pressures) {
  constexpr int32_t LEVELS = 100;
  std::vector<int32_t> out;
  for (float p : pressures) {
    int32_t best = 1;
    for (int32_t k = 1; k <= LEVELS; ++k)
      if (std::fabs(l2h_ret.plev[k - 1] - p) < std::fabs(l2h_ret.plev[best - 1] - p)) best = k;
    if (out.empty() || best > out.back()) out.push_back(best);
  }
  return out;
}

struct kit_states {
  std::string dir;
  bool ok = false;
  std::vector<level2_data> recs;
  // channels: the wavenumber list of `l2kit train`; seed of the truth; clear: cloud-free
  // truth; keep: the records kept (at least that many must come).
  kit_states(const char* prefix, const std::string& channels, const char* seed, bool clear, size_t keep) {
    constexpr int32_t LEVELS = 100;
    std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
    const char* d = mkdtemp(tmpl.data());
    dir = d ? d : "/tmp";
    const std::string kit = dir + "/kit", truth = dir + "/truth";
    std::vector<std::string> truth_args = {"truth", "--coef", kit,  "--out", truth, "--granules", "1",
                                           "--scansets", "1", "--seed", seed};
    if (clear) {
      truth_args.push_back("--clear");
      truth_args.push_back("1");
    }
    if (!train_kit(kit, channels) || run_tool("l2kit", truth_args) != 0)
      return;
    if (!l2kit::install_pcf(dir + "/step.pcf", kit, truth + "/" + l2kit::TRUTH_FILE, dir,
                            std::string(BINARY_DIR) + "/msg"))
      return;
    std::string error;
    if (!l2kit::read_profile_file(l2kit::LID_TRUTH, recs, &error) || recs.size() < keep) return;
    recs.resize(keep);
    l2kit::load_model(recs[0].Time);
    l2kit::load_mw_model();
    float plev[LEVELS];
    for (int k = 0; k < LEVELS; ++k) plev[k] = l2h_ret.plev[k] = vesk_rta_common.rta_plev[k + 1];
    for (level2_data& r : recs) {
      r.nSurfSup = lsurface(LEVELS, plev, r.PSurfStd, 200.0f, 1100.0f);
      r.scanang = l2kit::scan_angle_of(r.satzen, r.sat_height);
      r.dn = r.solzen < 90.0f ? 1 : 2;
      r.csza = r.solzen < 90.0f ? static_cast<float>(std::cos(r.solzen * 3.14159265358979 / 180.0)) : 0.0f;
    }
    ok = true;
  }
  ~kit_states() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace step_kit
