// The microwave part of the level-2 data kit: the trained AMSU-A and HSB coefficient files
// through the level-2 readers (weighting-function peaks at the designed heights, the fast
// model against the kit's absorption model), the HSB spot weights and the a-priori
// statistics through the start-up of the microwave-only retrieval, l2sim's microwave
// scenes, and the closed loop: kit scenes retrieved by the project's microwave-only
// retrieval (ret_driver_mw) from a climatological first guess.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kit_files.h"
#include "kit_grid.h"
#include "kit_model.h"
#include "kit_mw_model.h"
#include "kit_test_support.h"
#include "kit_truth.h"
#include "l2_blocks.h"
#include "l2_kernels.h"
#include "l2_rad.h"
#include "l2mw_model.h"
#include "mw_models.h"
#include "mw_retrieval.h"
#include "mw_transmittance.h"
#include "science.h"
#include "test_pcf.h"
#include "test_python.h"
#include "test_spawn.h"
#include "vesk_rta_common.h"

namespace {

using namespace l2kit;
using namespace kit_test;

const std::string ORACLE = std::string(SOURCE_DIR) + "/tools/l2kit/tests/kit_mw_oracle.py";

// One kit for every test of the file: trained on one infrared channel (the microwave files
// are trained whatever the channels), its climatology, and the scene sets.
struct kit_env {
  temp_dir dir;
  std::string root = dir.path(), kit, clim;
  kit_env() {
    kit = root + "/kit";
    clim = root + "/clim";
    ok = run("l2kit", {"train", "--dir", kit, "--channels", "900", "--workers", "2"}) == 0 &&
         run("l2kit", {"clim", "--coef", kit, "--out", clim, "--draws", "60"}) == 0;
  }
  // A scene set (one granule of `scansets` scan sets from latitude lat0, clear) and its
  // simulation with the model; returns the simulation's directory.
  std::string scenes(const std::string& name, const std::string& lat0, const std::string& scansets,
                     const std::string& model = "fast") {
    const std::string truth = root + "/" + name, sim = root + "/" + name + "_sim_" + model;
    if (!std::filesystem::exists(truth + "/" + TRUTH_FILE)) {
      EXPECT_EQ(run("l2kit", {"truth", "--coef", kit, "--out", truth, "--granules", "1", "--scansets", scansets,
                              "--lat0", lat0, "--clear", "1"}),
                0);
    }
    if (!std::filesystem::exists(sim + "/amsu.npy")) {
      EXPECT_EQ(run("l2sim", {"--coef", kit, "--truth", truth, "--out", sim, "--model", model, "--workers", "2"}), 0);
    }
    return sim;
  }
  bool ok = false;
};

kit_env& env() {
  static kit_env e;
  return e;
}

// A process-control file with the kit's files and the start-up files of the stage; the
// level-2 readers load them.
struct loaded_kit {
  test_pcf pcf;
  explicit loaded_kit(const kit_env& e) {
    pcf.file("SUPPORT INPUT FILES", LID_TRCOEF, TRCOEF_FILE, 1, e.kit)
        .file("SUPPORT INPUT FILES", LID_AMSU, AMSU_FILE, 1, e.kit)
        .file("SUPPORT INPUT FILES", LID_HSB, HSB_FILE, 1, e.kit)
        .file("SUPPORT INPUT FILES", LID_SOLAR, SOLAR_FILE, 1, e.kit)
        .file("SUPPORT INPUT FILES", LID_CHANPROP, CHANPROP_FILE, 1, e.kit, "", CHANPROP_MET)
        .file("SUPPORT INPUT FILES", LID_SEA_EMIS, SEA_EMIS_FILE, 1, e.kit)
        .file("SUPPORT INPUT FILES", LID_SPOT_WEIGHTS, SPOT_WEIGHTS_FILE, 1, e.kit)
        .file("SUPPORT INPUT FILES", LID_APRIORI, APRIORI_FILE, 1, e.clim)
        .param(32001, "binary")
        .param(32002, "text")
        .param(32003, "text");
    pcf.install();
    load_model(329820091.0);
    load_mw_model();
    int32_t status = 0;
    ulm_initialize(status);
  }
};

// The truth of a scene set and its simulation (read before the readers of loaded_kit run:
// reading the truth installs a process-control file of its own).
struct scene_set {
  std::string name;
  std::vector<level2_data> truth;
  std::vector<float> amsu, hsb, surf;
};
scene_set read_scenes(const kit_env& e, const std::string& name, const std::string& sim) {
  scene_set s;
  s.name = name;
  test_pcf pcf;
  pcf.file("SUPPORT INPUT FILES", LID_TRUTH, TRUTH_FILE, 1, e.root + "/" + name);
  pcf.install();
  std::string error;
  EXPECT_TRUE(read_profile_file(LID_TRUTH, s.truth, &error)) << error;
  s.amsu = load(sim + "/amsu.npy");
  s.hsb = load(sim + "/hsb.npy");
  s.surf = load(sim + "/mw_surface.npy");
  return s;
}

// What l2sim completes of a truth record: the surface level and the view angle at the
// satellite.
void complete(level2_data& r) {
  r.nSurfSup = surface_level(r.PSurfStd);
  r.scanang = scan_angle_of(r.satzen, r.sat_height);
}

// The climatological first guess of a field of regard: the band means of the kit's
// climatology interpolated in latitude (temperatures, the water as the exponential of the
// mean of its logarithm), with the truth's surface pressure, place and land fraction.
struct climatology {
  std::vector<float> lat, mean;
  size_t nv = 0;
  explicit climatology(const std::string& dir) {
    std::vector<size_t> shape;
    lat = load(dir + "/clim_lat.npy");
    mean = load(dir + "/clim_mean.npy", &shape);
    nv = shape.size() == 2 ? shape[1] : 0;
  }
  void guess(const level2_data& truth, level2_data& g) const {
    std::memset(&g, 0, sizeof g);
    const size_t nb = lat.size();
    const float x = std::clamp(static_cast<float>(truth.Latitude), lat.front(), lat.back());
    size_t b = 0;
    while (b + 2 < nb && lat[b + 1] < x) ++b;
    const float w = (x - lat[b]) / (lat[b + 1] - lat[b]);
    auto at = [&](size_t v) { return (1.0f - w) * mean[b * nv + v] + w * mean[(b + 1) * nv + v]; };
    for (int k = 0; k < LAYERS; ++k) {
      g.TAirSup[k] = at(k);
      g.H2OCDSup[k] = std::exp(at(101 + k));
    }
    g.Latitude = truth.Latitude;
    g.Longitude = truth.Longitude;
    g.landFrac = truth.landFrac;
    g.PSurfStd = truth.PSurfStd;
    g.nSurfSup = truth.nSurfSup;
    g.MWsecant_ratio = L2_FILL;
    g.dn = 2;
  }
};

// Runs the stage on every field of regard of the set (30 per scan set, in their positions)
// from the climatological first guess; the results in out.
void retrieve(const scene_set& s, const climatology& clim, std::vector<level2_data>& out) {
  const size_t n = s.truth.size();
  out.resize(n);
  std::memset(&scan_set_hdr, 0, sizeof scan_set_hdr);
  control.print_level[1] = 0;
  for (size_t first = 0; first < n; first += L2_FOOTPRINTS) {
    const int count = static_cast<int>(std::min<size_t>(L2_FOOTPRINTS, n - first));
    for (int j = 0; j < count; ++j) {
      level2_data t = s.truth[first + j];
      complete(t);
      scan_set_record& r = scan_set_data[j];
      std::memset(&r, 0, sizeof r);
      r.amsu.Latitude = t.Latitude;
      r.amsu.Longitude = t.Longitude;
      r.amsu.satzen = t.satzen;
      r.amsu.scanang = t.scanang;
      r.amsu.landFrac = t.landFrac;
      r.amsu.footprint_index = static_cast<int32_t>((first + j) % L2_FOOTPRINTS);
      for (int c = 0; c < MW_AMSU_CHANNELS; ++c) r.amsu.brightness_temp[c] = s.amsu[(first + j) * 15 + c];
      for (int l = 0; l < 9; ++l)
        for (int c = 0; c < MW_HSB_CHANNELS; ++c)
          r.hsb[l / 3][l % 3].brightness_temp[c] = s.hsb[((first + j) * 9 + l) * 5 + c];
      clim.guess(t, l2d_mw[j]);
    }
    for (int j = 1; j <= count; ++j) ret_driver_mw(j, 1, retcodes);
    for (int j = 0; j < count; ++j) out[first + j] = l2d_mw[j];
  }
}

// Total water vapour (kg/m2) of a record down to its surface (the bottom layer by its part
// above the surface).
double total_water(const level2_data& t) {
  const float* p = mw_grid();
  const int n = t.nSurfSup;
  const double f = (t.PSurfStd - p[n - 2]) / (p[n - 1] - p[n - 2]);
  double w = 0;
  for (int L = 1; L <= n; ++L) w += (L == n ? f : 1.0) * t.H2OCDSup[L - 1] * MW_H2O_MOLECULE_MASS;
  return 10.0 * w;
}

TEST(KitMicrowave, TrainedFilesSenseTheDesignedHeightsThroughTheReaders) {
  kit_env& e = env();
  ASSERT_TRUE(e.ok);
  loaded_kit k(e);
  EXPECT_EQ(freqs.nchan_amsu, 15);
  EXPECT_EQ(freqs.nchan_hsb, 5);
  // Oxygen-type AMSU-A 3-14, water-type the others; no Zeeman flag; the noise of the tables.
  for (int c = 1; c <= 15; ++c) {
    const auto& b = vesk_rta_common.mw_amsu.mw_coef[c - 1];
    EXPECT_EQ(b[25][0] != 0.0f, c >= 3 && c <= 14) << c;
    EXPECT_EQ(b[8][6], 0.0f) << c;
    EXPECT_GT(mw_nedt(c), 0.1f);
  }
  for (int s = 1; s <= 5; ++s) EXPECT_EQ(vesk_rta_common.mw_hsb.mw_coef[s - 1][25][0], 0.0f) << s;
  EXPECT_NEAR(vesk_rta_common.mw_hsb.mw_coef[4][25][2] + vesk_rta_common.mw_hsb.mw_coef[4][27][2], 190.31f, 1e-3f);

  // Weighting functions of the reference atmosphere at nadir through amsutau (and through
  // the absorption model) peak within a factor 1.5 of the designed pressures; the surface
  // channels in the lowest layers.
  auto ref = std::make_unique<level2_data>();
  reference_truth(*ref);
  mw_channel_eval ev[MW_KIT_CHANNELS];
  mw_sensing(*ref, ev);
  for (int c = 1; c <= MW_KIT_CHANNELS; ++c) {
    const mw_channel_def& d = mw_channel(c);
    SCOPED_TRACE(testing::Message() << "channel " << c << " designed " << d.peak << " fast " << ev[c - 1].peak_fast
                                    << " physical " << ev[c - 1].peak_phys);
    if (d.surface && !(c >= 3 && c <= 14)) {
      EXPECT_GT(ev[c - 1].peak_fast, 900.0f);
      EXPECT_GT(ev[c - 1].surface_tau, 0.5f);
      continue;
    }
    for (float got : {ev[c - 1].peak_fast, ev[c - 1].peak_phys}) {
      EXPECT_GT(got, d.peak / 1.5f);
      EXPECT_LT(got, d.peak * 1.5f);
    }
  }
  // The sounding channels at distinct heights: AMSU-A 4-14 and HSB 18-20 in order.
  for (int c = 5; c <= 14; ++c) EXPECT_LT(ev[c - 1].peak_fast, ev[c - 2].peak_fast) << c;
  EXPECT_LT(ev[17].peak_fast, ev[18].peak_fast);
  EXPECT_LT(ev[18].peak_fast, ev[19].peak_fast);
}

TEST(KitMicrowave, ClosedLoopOnClearOcean) {
  // Clear ocean fields of regard at 35-30 S and 40-45 N retrieved from the climatological first
  // guess: code 0 for at least 90 %, the truth and every code-0 result inside the AMSU-A file's
  // microwave temperature limits; the RMS temperature error of the code-0 fields below the
  // a-priori spread of 2012 at every level from 850 to 300 hPa and on average below 60 % of
  // it; the total water vapour within 15 % (RMS, and for 95 % of the fields).
  kit_env& e = env();
  ASSERT_TRUE(e.ok);
  std::vector<scene_set> sets;
  for (const std::string lat0 : {"-35", "40"})
    sets.push_back(read_scenes(e, "ocean" + lat0, e.scenes("ocean" + lat0, lat0, "10")));
  loaded_kit k(e);
  const climatology clim(e.clim);
  double sig[LAYERS];
  for (int i = 0; i < LAYERS; ++i) sig[i] = std::sqrt(ulm_ret_control.tcov[i + i * ULM_LEVELS]);
  const float* p = mw_grid();
  std::vector<double> ssq(LAYERS, 0.0), ssq0(LAYERS, 0.0);
  int ocean = 0, good = 0, wgood = 0, outside = 0;
  double werr = 0, wmax = 0;
  // The microwave temperature limits of the AMSU-A file (columns 6 and 7) as the level-2 range
  // check applies them: layer temperatures of layers 5 .. nSurfSup - 1.
  const float* tmin = vesk_rta_common.mw_amsu.mw_col6;
  const float* tmax = vesk_rta_common.mw_amsu.mw_col7;
  for (int L = 0; L < LAYERS; ++L) {
    EXPECT_GT(tmin[L], 120.0f) << L;
    EXPECT_LT(tmax[L], 360.0f) << L;
    EXPECT_GT(tmax[L] - tmin[L], 20.0f) << L;
  }
  auto within_limits = [&](const level2_data& r) {
    bool in = true;
    for (int L = 5; L < r.nSurfSup; ++L) {
      const float t = 0.5f * (r.TAirSup[L - 2] + r.TAirSup[L - 1]);
      in = in && t >= tmin[L - 1] && t <= tmax[L - 1];
    }
    return in;
  };
  for (const scene_set& s : sets) {
    std::vector<level2_data> out;
    retrieve(s, clim, out);
    for (size_t i = 0; i < s.truth.size(); ++i) {
      if (s.truth[i].landFrac > 0.0f || static_cast<int>(s.surf[i * 21]) != MW_OCEAN) continue;
      ++ocean;
      if (out[i].mw_ret_code != 0) continue;
      ++good;
      level2_data t = s.truth[i], g;
      complete(t);
      EXPECT_TRUE(within_limits(t)) << "truth " << i;
      if (!within_limits(out[i])) ++outside;
      clim.guess(t, g);
      for (int L = 0; L < LAYERS; ++L) {
        ssq[L] += std::pow(out[i].TAirSup[L] - t.TAirSup[L], 2);
        ssq0[L] += std::pow(g.TAirSup[L] - t.TAirSup[L], 2);
      }
      const double wt = total_water(t), rel = std::fabs(out[i].totH2OStd - wt) / wt;
      werr += rel * rel;
      wmax = std::max(wmax, rel);
      if (rel <= 0.15) ++wgood;
    }
  }
  ASSERT_GT(ocean, 100);
  std::cout << "ocean footprints " << ocean << ", code 0: " << good << "\n";
  double ratio = 0;
  int nl = 0;
  for (int L = 0; L < LAYERS; ++L) {
    if (p[L] < 300.0f || p[L] > 850.0f) continue;
    const double rms = std::sqrt(ssq[L] / good), rms0 = std::sqrt(ssq0[L] / good);
    std::cout << "level " << p[L] << " hPa: sigma " << sig[L] << " guess " << rms0 << " retrieved " << rms << "\n";
    EXPECT_LT(rms, sig[L]) << p[L];
    ratio += rms / sig[L];
    ++nl;
  }
  std::cout << "mean ratio " << ratio / nl << "; total water RMS relative error " << std::sqrt(werr / good)
            << ", largest " << wmax << ", within 15 %: " << wgood << "\n";
  EXPECT_GE(good, 0.9 * ocean);
  EXPECT_EQ(outside, 0) << "code-0 retrievals outside the microwave temperature limits";
  EXPECT_LT(ratio / nl, 0.6);
  EXPECT_LT(std::sqrt(werr / good), 0.15);
  EXPECT_GE(wgood, 0.95 * good);
}

TEST(KitMicrowave, LandSeaIceAndSnowGetTheClassTheTruthSurfaceImplies) {
  // Polar scenes (sea ice, snow) and the land of the lower-latitude sets: every field of regard
  // of a pure surface (land fraction 0, or at least 0.9) gets its truth's class; of sea ice
  // the kind of ice at least for 90 % (the retrieval tells multi-year from first-year ice by a
  // 23.8 - 31.4 GHz difference above 3 K, which the multi-year spectrum gives cold ice seen at
  // the scan edge only just).
  kit_env& e = env();
  ASSERT_TRUE(e.ok);
  std::vector<scene_set> sets;
  for (const auto& [name, lat0, scansets] : {std::tuple{"polar", "72", "6"}, std::tuple{"ocean-35", "-35", "10"},
                                             std::tuple{"ocean40", "40", "10"}})
    sets.push_back(read_scenes(e, name, e.scenes(name, lat0, scansets)));
  loaded_kit k(e);
  const climatology clim(e.clim);
  int count[8] = {}, right[8] = {};
  for (const scene_set& s : sets) {
    std::vector<level2_data> out;
    retrieve(s, clim, out);
    for (size_t i = 0; i < s.truth.size(); ++i) {
      const float lf = s.truth[i].landFrac;
      if (lf > 0.0f && lf < 0.9f) continue;
      const int want = static_cast<int>(s.surf[i * 21]);
      ++count[want];
      const auto ice = [](int c) { return c == MW_SEAICE_FIRST_YEAR || c == MW_SEAICE_MULTI_YEAR; };
      if (out[i].MWSurfClass == want) {
        ++right[want];
      } else if (!(ice(want) && ice(out[i].MWSurfClass))) {
        ADD_FAILURE() << s.name << " field " << i << ": class " << int{out[i].MWSurfClass} << ", truth " << want
                      << " (land " << lf << ", code " << int{out[i].mw_ret_code} << ")";
      }
    }
  }
  for (int c = 0; c < 8; ++c)
    if (count[c] > 0) std::cout << "class " << c << ": " << right[c] << " of " << count[c] << "\n";
  for (int c : {MW_LAND, MW_OCEAN, MW_SEAICE_FIRST_YEAR, MW_SEAICE_MULTI_YEAR, MW_SNOW_HIGH, MW_SNOW_LOW})
    EXPECT_GE(count[c], 5) << "too few fields of class " << c;
  EXPECT_GE(right[MW_SEAICE_FIRST_YEAR] + right[MW_SEAICE_MULTI_YEAR],
            0.9 * (count[MW_SEAICE_FIRST_YEAR] + count[MW_SEAICE_MULTI_YEAR]));
}

TEST(KitMicrowave, SimulatedSoundersCarryTheChannelNoiseWhateverTheWorkerCount) {
  kit_env& e = env();
  ASSERT_TRUE(e.ok);
  const std::string sim = e.scenes("ocean-35", "-35", "10");
  std::vector<size_t> shape;
  const std::vector<float> amsu = load(sim + "/amsu.npy", &shape), amsu0 = load(sim + "/amsu_clean.npy");
  ASSERT_EQ(shape, (std::vector<size_t>{300, 15}));
  const std::vector<float> hsb = load(sim + "/hsb.npy", &shape), hsb0 = load(sim + "/hsb_clean.npy");
  ASSERT_EQ(shape, (std::vector<size_t>{300, 9, 5}));
  const std::vector<float> nedt = load(sim + "/nedt_mw.npy");
  ASSERT_EQ(nedt.size(), 20u);
  // Noise of each channel's NEdT, independent in the nine HSB spots; HSB slot 1 empty.
  for (int c = 0; c < 20; ++c) {
    if (c == 15) continue;
    double sum = 0, ssq = 0;
    int n = 0;
    for (size_t f = 0; f < 300; ++f)
      for (int l = 0; l < (c < 15 ? 1 : 9); ++l) {
        const double d = c < 15 ? amsu[f * 15 + c] - amsu0[f * 15 + c]
                                : hsb[(f * 9 + l) * 5 + c - 15] - hsb0[f * 5 + c - 15];
        sum += d;
        ssq += d * d;
        ++n;
      }
    const double sd = std::sqrt(ssq / n);
    EXPECT_NEAR(sd, nedt[c], 0.12 * nedt[c]) << "channel " << c + 1;
    EXPECT_LT(std::fabs(sum / n), 4.0 * nedt[c] / std::sqrt(n)) << "channel " << c + 1;
  }
  for (size_t f = 0; f < 300; ++f)
    for (int l = 0; l < 9; ++l) ASSERT_EQ(hsb[(f * 9 + l) * 5], L2_FILL);
  // A part of the set computed by one worker alone is the same.
  const std::string part = e.root + "/ocean-35_part";
  ASSERT_EQ(run("l2sim", {"--coef", e.kit, "--truth", e.root + "/ocean-35", "--out", part, "--first", "30", "--count",
                          "30", "--workers", "1"}),
            0);
  const std::vector<float> a1 = load(part + "/amsu.npy"), h1 = load(part + "/hsb.npy");
  EXPECT_TRUE(std::equal(a1.begin(), a1.end(), amsu.begin() + 30 * 15));
  EXPECT_TRUE(std::equal(h1.begin(), h1.end(), hsb.begin() + 30 * 45));
}

TEST(KitMicrowave, StartUpFilesOfTheRetrievalReadBack) {
  kit_env& e = env();
  ASSERT_TRUE(e.ok);
  loaded_kit k(e);
  // 2013: the overlap weights, summing to 1, largest for the centre spot, symmetric about
  // nadir, and at the scan edges closer along the track (the lines are closer in angle there).
  const l2mw::spot_weights w = l2mw::make_spot_weights();
  for (int pos = 1; pos <= 30; ++pos) {
    float sum = 0;
    for (int l = 0; l < 9; ++l) {
      EXPECT_EQ(hsb_coef[pos - 1][l], w.records[pos - 1].weight[l]);
      EXPECT_EQ(hsb_coef[pos - 1][l], hsb_coef[30 - pos][l]);
      EXPECT_LE(hsb_coef[pos - 1][l], hsb_coef[pos - 1][4]);
      sum += hsb_coef[pos - 1][l];
    }
    EXPECT_NEAR(sum, 1.0f, 5e-5f);
  }
  EXPECT_GT(hsb_coef[0][1] / hsb_coef[0][4], hsb_coef[14][1] / hsb_coef[14][4]);
  // 2012: the grid of the records with the surface element, and covariances of the kit's
  // climate that the retrieval's factorisations accept.
  const float* p = mw_grid();
  for (int i = 0; i < 100; ++i) EXPECT_FLOAT_EQ(ulm_ret_control.pres[i], p[i]);
  EXPECT_FLOAT_EQ(ulm_ret_control.pres[100], p[99]);
  for (auto [m, n] : {std::pair{ulm_ret_control.tcov, 100}, std::pair{ulm_ret_control.hcov, 56}}) {
    const int ld = n == 100 ? ULM_LEVELS : ULM_LAYERS;
    std::vector<float> a(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        a[static_cast<size_t>(j) * n + i] = m[i + j * ld] + (i == j ? 1e-3f : 0.0f);
        EXPECT_FLOAT_EQ(m[i + j * ld], m[j + i * ld]);
      }
    int32_t info = 0;
    spofa(a.data(), n, n, info);
    EXPECT_EQ(info, 0) << n;
  }
  // Temperature spread at 500 hPa about that of the truth's perturbations (1.1 - 1.6 K),
  // relative humidity of the lower troposphere between 30 and 100 percent.
  const int k500 = static_cast<int>(std::lower_bound(p, p + 100, 500.0f) - p);
  const double s500 = std::sqrt(ulm_ret_control.tcov[k500 * (ULM_LEVELS + 1)]);
  EXPECT_GT(s500, 1.0);
  EXPECT_LT(s500, 2.5);
  for (int j = 40; j < 56; ++j) {
    EXPECT_GT(ulm_ret_control.hmean[j], 30.0f) << j;
    EXPECT_LT(ulm_ret_control.hmean[j], 100.0f) << j;
  }
}

TEST(KitMicrowave, PhysicalScenesAgreeWithAnIndependentNumpyModel) {
  // The absorption model along the paths, the truth's surfaces (sea, coast, land, sea ice,
  // snow) and the radiative transfer of the physical scenes, against the numpy model of the
  // formulas of the headers, field by field.
  kit_env& e = env();
  ASSERT_TRUE(e.ok);
  for (const auto& [name, lat0, scansets] : {std::tuple{"polar", "72", "6"}, std::tuple{"ocean40", "40", "10"}}) {
    e.scenes(name, lat0, scansets);
    const std::string sim = e.root + "/" + name + "_phys40";
    ASSERT_EQ(run("l2sim", {"--coef", e.kit, "--truth", e.root + "/" + name, "--out", sim, "--model", "physical",
                            "--count", "40", "--workers", "2"}),
              0);
    std::map<std::string, double> m = key_values(
        run_command("/usr/bin/python3 " + ORACLE + " scenes " + e.kit + " " + e.root + "/" + name + " " + sim));
    SCOPED_TRACE(name);
    ASSERT_EQ(m["fields"], 40);
    EXPECT_LT(m["amsu"], 0.005);
    EXPECT_LT(m["hsb"], 0.005);
    EXPECT_EQ(m["class"], 0);
  }
}

}  // namespace
