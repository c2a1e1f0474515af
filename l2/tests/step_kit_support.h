// Test support of the retrieval steps on states of the level-2 data kit: a kit trained on a
// list of channels (nearest channel to each wavenumber) with one scan set of truth
// atmospheres, its files read through the level-2 readers, and the truth records completed
// as the steps see them (surface level, view angle at the satellite, day or night, cosine of
// the solar zenith angle) on the kit's retrieval grid, which is put into l2h_ret.
//
// Also: the measures of a retrieved state against its truth (temperature and water in units
// of the retrieval's own error estimates), the configuration of the final retrieval's steps
// and of the cloud-clearing passes for a kit, and a field of regard of a kit truth as the
// stages find it in the scan-set arrays.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kit_files.h"
#include "kit_model.h"
#include "kit_mw_model.h"
#include "kit_spots.h"
#include "kit_truth.h"
#include "l2_blocks.h"
#include "l2_initialize.h"
#include "l2_rad.h"
#include "level2_records.h"
#include "ret_parm.h"
#include "science.h"
#include "test_spawn.h"
#include "tuning.h"
#include "vesk_rta_common.h"
#include "zorb_ret_control.h"
#include "zorb_slab.h"
#include "zorb_steps.h"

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

// Retrieved values against the truth in units of their error estimates: at least 80 % within
// two errors and 40 % within one.
struct tally {
  int n = 0, within1 = 0, within2 = 0;
  void add(double retrieved, double truth, double error) {
    const double d = std::fabs(retrieved - truth);
    ++n;
    within1 += d <= error ? 1 : 0;
    within2 += d <= 2.0 * error ? 1 : 0;
  }
  void expect(const char* what) const {
    ASSERT_GT(n, 0) << what;
    EXPECT_GE(within2, 0.8 * n) << what << ": " << within2 << " of " << n << " within 2 errors";
    EXPECT_GE(within1, 0.4 * n) << what << ": " << within1 << " of " << n << " within 1 error";
  }
};

// The temperature measure: the levels from 100 to 900 hPa above the surface.
inline void add_temperatures(const level2_data& out, const level2_data& truth, const level2_data& err, tally& t) {
  for (int k = 1; k <= truth.nSurfSup; ++k) {
    const float p = l2h_ret.plev[k - 1];
    if (p < 100.0f || p > 900.0f) continue;
    t.add(out.TAirSup[k - 1], truth.TAirSup[k - 1], err.TAirSup[k - 1]);
  }
}

// The water measure: on the levels from 300 to 900 hPa above the surface, the relative
// departure of the column amount from the truth within twice its (relative) error on at
// least 80 % of them.
struct water_tally {
  int layers = 0, within = 0;
  void add(const level2_data& out, const level2_data& truth, const level2_data& err) {
    for (int k = 1; k <= truth.nSurfSup; ++k) {
      const float p = l2h_ret.plev[k - 1];
      if (p < 300.0f || p > 900.0f) continue;
      ++layers;
      const double rel = out.H2OCDSup[k - 1] / truth.H2OCDSup[k - 1] - 1.0;
      within += std::fabs(rel) <= 2.0 * err.H2OCDSup[k - 1] ? 1 : 0;
    }
  }
  void expect(const char* what) const {
    ASSERT_GT(layers, 0) << what;
    EXPECT_GE(within, 0.8 * layers) << what << ": " << within << " of " << layers;
  }
};

// ---------------------------------------------------------------------------------------
// Configuration of the steps for a kit's channel set.

// The infrared channels of the loaded channel table whose wavenumber lies in [lo, hi), as
// combined numbers.
inline std::vector<int32_t> kit_channels(float lo, float hi) {
  std::vector<int32_t> out;
  for (int32_t i = 1; i <= freqs.nchan_ir; ++i) {
    const float nu = freqs.freq[freqs_ir_index(i)];
    if (nu >= lo && nu < hi) out.push_back(i + 20);
  }
  return out;
}

template <class T>
void put(const std::vector<T>& v, int32_t& n, T* list) {
  n = static_cast<int32_t>(v.size());
  std::copy(v.begin(), v.end(), list);
}

// The cloud clearing of the kit tests, from a reset configuration on the kit's pressure grid:
// nine spots, the channels below 1900 cm-1 for the clearing, every channel sensing the
// surface (none is averaged for lying above the cloud), cloud heights retrieved. Returns the
// kit's infrared channel count.
inline int32_t configure_cloud_clearing() {
  zorb_ret_control_reset();
  for (int k = 0; k < 100; ++k) l2h_ret.plev[k] = vesk_rta_common.rta_plev[k + 1];
  set_channel_limits();
  const int32_t nkit = freqs.nchan_ir;
  zorb_ret_control_block& z = zorb_ret_control;
  z.numfov = 9;
  z.nchcld = 0;
  for (int32_t i = 1; i <= nkit; ++i)
    if (freqs.freq[freqs_ir_index(i)] < 1900.0f) z.ichcld[z.nchcld++] = i + 20;
  z.nsenscol = ZORB_SENS_COLS;
  for (auto& col : z.senspres)
    for (float& p : col) p = 1000.0f;
  z.useclhtret = 1;
  return nkit;
}

// The final retrieval's steps (surface, temperature, water, ozone, microwave) for the kit's
// channels, from a reset configuration; the thresholds are left to the caller.
inline void configure_final() {
  constexpr int32_t LEVELS = 100;
  zorb_ret_control_reset();
  set_channel_limits();
  zorb_ret_control_block& z = zorb_ret_control;
  std::vector<int32_t> temp;
  for (int c = 4; c <= 14; ++c) temp.push_back(c);
  for (int32_t c : kit_channels(640.0f, 770.0f)) temp.push_back(c);
  for (int32_t c : kit_channels(2190.0f, 2400.0f)) temp.push_back(c);
  put(temp, z.nchtemp, z.ichtemp);
  z.nchtemp2 = z.nchtemp;
  std::vector<int32_t> surf = kit_channels(790.0f, 1250.0f);
  for (int32_t c : kit_channels(2410.0f, 2700.0f)) surf.push_back(c);
  for (int c : {1, 2, 3, 15}) surf.push_back(c);
  put(surf, z.nchsurf, z.ichsurf);
  std::vector<int32_t> water = kit_channels(1400.0f, 1800.0f);
  for (int32_t c : kit_channels(790.0f, 1000.0f)) water.push_back(c);
  put(water, z.nchwatr, z.ichwatr);
  put(kit_channels(1020.0f, 1060.0f), z.nchozon, z.ichozon);
  put(kit_channels(640.0f, 1300.0f), z.nchcld, z.ichcld);
  z.nchamsu = z.nchmwtemp = 15;
  for (int c = 1; c <= 15; ++c) z.ivamsu[c - 1] = c;
  // Surface hinges: three emissivity hinges, one reflectivity hinge; functions on all of them.
  put(std::vector<float>{800.0f, 1000.0f, 2500.0f}, z.numemret, z.freqemret);
  put(std::vector<float>{2500.0f}, z.numrhoret, z.freqrhoret);
  put(std::vector<int32_t>{1, 2, 3}, z.numemtrap, z.ntrapsem);
  put(std::vector<int32_t>{1}, z.numrhotrap, z.ntrapsrho);
  z.emfacts = z.rhofacts = 0.01f;
  put(levels_at({0.01f, 10, 50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1100}), z.nlevtemp, z.levtemp);
  put(levels_at({0.01f, 10, 50, 100, 200, 300, 500, 700, 850, 1100}), z.nlevamsu, z.levamsu);
  put(levels_at({100, 200, 300, 400, 500, 600, 700, 800, 900, 1100}), z.nlevwatr, z.levwatr);
  put(levels_at({0.01f, 1, 5, 15, 40, 100, 250, 600, 1100}), z.nlevozon, z.levozon);
  z.swgt = z.twgt = z.wwgt = z.owgt = 1.0f;
  z.awgt = 3.0f;
  z.emfactmw = 0.01f;
  z.watfac = z.ozofac = 0.1f;
  z.numfov = 9;
  z.nsenscol = ZORB_SENS_COLS;
  for (auto& col : z.senspres)
    for (float& p : col) p = 1000.0f;
  for (int32_t i = 1; i <= ZORB_IR; ++i) z.mdlerr_ir[i - 1] = 0.2f;
  for (int32_t c = 1; c <= 5; ++c) z.mdlerr_hsb[c - 1] = 0.5f;
  l2d_zorb_nullerr = level2_data{};
  for (int k = 1; k <= LEVELS; ++k) {
    l2d_zorb_nullerr.TAirSup[k - 1] = 0.2f;
    l2d_zorb_nullerr.H2OCDSup[k - 1] = l2d_zorb_nullerr.O3CDSup[k - 1] = 0.02f;
  }
  l2d_zorb_nullerr.TSurfStd = 0.2f;
  l2d_zorb_nullerr.emismwpar = 0.005f;
  tune_info[0] = 0;
}

// The a-priori errors the cloud-clearing passes start from (l2d_zorb_err0) and the surface
// part of the null errors.
inline void pass_apriori_errors() {
  level2_data& a = l2d_zorb_err0;
  a = level2_data{};
  for (int k = 0; k < 100; ++k) {
    a.TAirSup[k] = 1.7f;
    a.H2OCDSup[k] = 0.01f;
  }
  a.TSurfStd = 1.7f;
  a.numHingeSurf = 2;
  a.freqEmis[0] = 700.0f;
  a.freqEmis[1] = 2700.0f;
  a.emisIRStd[0] = a.emisIRStd[1] = 0.011f;
  a.rhoIRStd[0] = a.rhoIRStd[1] = 0.002f;
  for (int w = 0; w < 2; ++w) {
    a.PCldTopStd[w] = 100.0f;
    for (float& x : a.cldfrc_spot[w]) x = 0.3f;
  }
  l2d_zorb_nullerr.TSurfStd = 0.2f;
  l2d_zorb_nullerr.emismwpar = 0.005f;
}

// The final retrieval's steps with what the passes need besides: wind, cloud heights used,
// the passes' a-priori errors with room for the water and ozone to move (30 %), no
// QA-support records.
inline void configure_passes() {
  configure_final();
  zorb_ret_control_block& z = zorb_ret_control;
  z.useclhtret = 1;
  z.wind = 7.0f;
  z.winderr = 2.0f;
  pass_apriori_errors();
  for (int k = 0; k < 100; ++k) l2d_zorb_err0.H2OCDSup[k] = l2d_zorb_err0.O3CDSup[k] = 0.3f;
  qa_support_output = 0;
  step_qa_support = nullptr;
}

// ---------------------------------------------------------------------------------------
// A field of regard of a kit truth in the scan-set arrays of footprint fp: the nine spots
// (the truth's clear and overcast columns mixed by the spots' cloud fractions, instrument
// noise from `noise` when given), the AMSU-A observations of the truth through the steps'
// model, HSB spots at 250 K, the microwave record's surface; l2d_best := the truth, by
// night, processable. clear: the truth's clear radiances of the kit's channels. False when
// the kit's model or the steps' model refuses the state.
inline bool prepare_field(const level2_data& t, int32_t fp, std::mt19937* noise, std::vector<float>& clear) {
  using namespace l2kit;
  const int f = fp - 1;
  const int32_t nkit = freqs.nchan_ir;
  scan_set_record& s = scan_set_data[f];
  s = scan_set_record{};
  level2_data& best = l2d_best[f];
  best = t;
  best.nSurfSup = lsurface(100, l2h_ret.plev, best.PSurfStd, 200.0f, 1100.0f);
  best.emismwpar = 0.75f;
  best.dn = 2;
  best.csza = 0.0f;
  best.retrieval_type = 0;
  best.no_initial = 0;
  prepared_state p;
  if (!prepare_state(best, best.sat_height, best.scanang, p)) return false;
  clear.assign(2378, -9999.0f);
  vesk_l1b_footprint* spots = &s.vesk[0][0];
  for (int k = 0; k < 9; ++k) {
    std::fill(std::begin(spots[k].radiances), std::end(spots[k].radiances), -9999.0f);
    spots[k].geo.scanang = best.scanang;
    spots[k].geo.sat_height = best.sat_height;
  }
  for (int32_t i = 1; i <= nkit; ++i) {
    channel_path c{};
    if (!fast_path(i, p, c)) return false;
    const channel_radiances r = radiances(i, p, c);
    clear[i - 1] = static_cast<float>(r.clear);
    const float nedn = freqs.noise[freqs_ir_index(i)];
    for (int k = 0; k < 9; ++k)
      spots[k].radiances[i - 1] = static_cast<float>(mix_spot(best, r, k)) +
                                  (noise ? std::normal_distribution<float>(0.0f, nedn)(*noise) : 0.0f);
  }
  level2_data& mw = l2d_mw[f];
  mw = level2_data{};
  mw.TSurfStd = 250.0f;
  for (int b = 0; b < 7; ++b) mw.sfcTbMWStd[b] = 5.0f * static_cast<float>(b);
  mw.dn = 2;
  // AMSU-A: the truth through the steps' model.
  auto rp = std::make_unique<ret_parm>();
  auto w = std::make_unique<step_channels>();
  std::vector<int32_t> chan;
  for (int c = 1; c <= 15; ++c) chan.push_back(c);
  const int32_t n = 15;
  emissrho(n, chan.data(), best.emismwpar, w->e, w->rho, best.TSurfStd, *rp, fp);
  s.amsu.satzen = best.satzen;
  const float sa = 1.0f / std::cos(best.satzen * 0.017453292f);
  const int32_t comptau = 1;
  hsb_l1b_footprint h{};
  if (step_forward(best, n, chan.data(), s.vesk_cc, s.amsu, h, sa, sa, comptau, true, *w) != 0) return false;
  for (int c = 1; c <= 15; ++c) s.amsu.brightness_temp[c - 1] = w->calc[c - 1];
  for (auto& line : s.hsb)
    for (hsb_l1b_footprint& x : line) {
      x.satzen = best.satzen;
      for (float& b : x.brightness_temp) b = 250.0f;
    }
  l2d_zorb_err[f] = level2_data{};
  l2d_zorb_err[f].emismwpar = 0.035f;
  return true;
}

// Up to `count` kit truths by night at time tai with two black cloud layers, a mean
// fraction of 0.2 at least each and the lower top 150 hPa above the surface at least, drawn
// from seed `first` on (position and view angle vary with the seed) over a surface of land
// fraction `land`, those keep(record) takes.
template <class Keep>
std::vector<level2_data> two_layer_truths(double tai, size_t count, Keep keep, float land = 0.0f,
                                          uint64_t first = 2100) {
  using namespace l2kit;
  fov_geometry g;
  g.time = tai;
  g.solzen = 120.0f;
  g.land_frac = land;
  truth_options o;
  std::vector<level2_data> out;
  for (uint64_t seed = first; seed < first + 1900 && out.size() < count; ++seed) {
    g.lat = -40.0 + 5.0 * static_cast<double>(seed % 16);
    g.lon = static_cast<double>(seed % 30);
    g.satzen = static_cast<float>(seed % 4) * 7.0f;
    g.scanang = scan_angle_of(g.satzen, g.sat_height);
    level2_data r{};
    draw_truth(seed, g, o, r);
    if (r.numCloud != 2 || r.cldfrc_mean[0] < 0.2f || r.cldfrc_mean[1] < 0.2f) continue;
    if (r.PCldTopStd[1] > r.PSurfStd - 150.0f) continue;
    if (keep(r)) out.push_back(r);
  }
  return out;
}

// The spread (largest less smallest) over the nine spots of layer w's cloud fraction, or of
// the total of both layers for w < 0.
inline float spot_spread(const level2_data& r, int w) {
  float v[9];
  for (int q = 0; q < 9; ++q) v[q] = w < 0 ? r.cldfrc_spot[0][q] + r.cldfrc_spot[1][q] : r.cldfrc_spot[w][q];
  const auto [lo, hi] = std::minmax_element(v, v + 9);
  return *hi - *lo;
}

// A start state that departs from the truth t by a draw from the temperature errors of err
// on the temperature step's slabs, with 20 % more water below 400 hPa. False when the
// configuration gives fewer than two slabs.
inline bool perturbed_start(const level2_data& t, const level2_data& err, std::mt19937& rng, level2_data& st) {
  constexpr int32_t LEVELS = 100;
  const zorb_ret_control_block& z = zorb_ret_control;
  const int32_t N = t.nSurfSup;
  std::vector<int32_t> ptr(SLAB_POINTERS);
  int32_t nptr = 0;
  const float delta = 50.0f;
  get_slab_pointers(z.nlevtemp, z.levtemp, N, l2h_ret.plev, delta, nptr, ptr.data());
  if (nptr < 2) return false;
  std::vector<float> sig(STEP_FUNCTIONS, 0.0f), shapes(LEVELS * SLAB_POINTERS, 0.0f), a(SLAB_POINTERS, 0.0f),
      r(LEVELS, 0.0f);
  const int32_t j1 = 1, jend = nptr - 1, j0 = 1, iter = 1;
  err2slab(N, l2h_ret.plev, err.TAirSup, l2d_zorb_nullerr.TAirSup, j1, jend, ptr.data(), sig.data(), z.thalftop,
           z.thalfbot, iter, shapes.data(), j0);
  for (int j = 1; j < nptr; ++j) a[j - 1] = std::normal_distribution<float>(0.0f, sig[j - 1])(rng);
  slb2fin(a.data(), r.data(), ptr.data(), nptr, l2h_ret.plev, z.thalftop, z.thalfbot);
  for (int k = 1; k <= N; ++k) {
    st.TAirSup[k - 1] = t.TAirSup[k - 1] - r[k - 1];
    if (l2h_ret.plev[k - 1] > 400.0f) st.H2OCDSup[k - 1] = t.H2OCDSup[k - 1] * 1.2f;
  }
  return true;
}

}  // namespace step_kit
