// The level-2 data kit: training on a channel subset (held-out agreement of the fast and the
// physical model, sensing pressures, the files through the level-2 readers), scenes
// (isothermal truth, spot mixing and noise, the worker count), the physical model and the
// Jacobians against an independent numpy implementation, the truth's limits and
// statistics, the predictor dump, and the kit's small pieces.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit_files.h"
#include "kit_grid.h"
#include "kit_linalg.h"
#include "kit_model.h"
#include "kit_test_support.h"
#include "kit_truth.h"
#include "l2_rad.h"
#include "l2coef_model.h"
#include "science.h"
#include "test_python.h"
#include "test_spawn.h"
#include "vesk_rta_common.h"

namespace {

using namespace l2kit;
using namespace kit_test;

const std::string ORACLE = std::string(SOURCE_DIR) + "/tools/l2kit/tests/kit_oracle.py";

// Trains the kit on the channels `choice` into dir.
void train(const std::string& dir, const std::string& choice) {
  ASSERT_EQ(run("l2kit", {"train", "--dir", dir, "--channels", choice, "--workers", "2"}), 0);
}

// Trains the kit on `choice` into d/kit and draws one granule of `scansets` scan sets into
// d/truth with the further options of `l2kit truth`; returns the kit's directory.
std::string kit_and_truth(const temp_dir& d, const std::string& choice, const std::string& scansets,
                          std::vector<std::string> truth_options = {}) {
  const std::string kit = d / "kit";
  train(kit, choice);
  std::vector<std::string> args = {"truth", "--coef", kit, "--out", d / "truth", "--granules", "1", "--scansets", scansets};
  args.insert(args.end(), truth_options.begin(), truth_options.end());
  EXPECT_EQ(run("l2kit", args), 0);
  return kit;
}

std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Rows of numbers of a table, comment lines ("#") left out.
std::vector<std::vector<double>> table(const std::string& path) {
  std::vector<std::vector<double>> rows;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::vector<double> row;
    double v;
    while (ls >> v) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

double planck_nu(double nu, double t) { return 1.1910428e-5 * nu * nu * nu / std::expm1(1.4387752 * nu / t); }

// ---------------------------------------------------------------------------------------

TEST(KitTraining, HeldOutStatesSensingPressuresAndTheFilesThroughTheReaders) {
  temp_dir d;
  const std::string kit = d / "kit";
  train(kit, "every:40");

  // Fast against physical on held-out states: every channel below 0.1 K RMS, and the
  // transmittances within 0.002 RMS over all channels and layers.
  const auto ch = table(kit + "/channels.txt");
  ASSERT_EQ(ch.size(), 60u);
  double tau_ssq = 0, bt_ssq = 0;
  for (const auto& r : ch) {
    ASSERT_EQ(r.size(), 15u);
    EXPECT_LT(r[13], 0.1) << "channel at " << r[2] << " cm-1";
    tau_ssq += r[10] * r[10];
    bt_ssq += r[13] * r[13];
  }
  EXPECT_LT(std::sqrt(tau_ssq / ch.size()), 0.002);
  EXPECT_LT(std::sqrt(bt_ssq / ch.size()), 0.1);
  const std::string report = file_text(kit + "/report.txt");
  EXPECT_NE(report.find("channels above 0.1 K RMS: 0"), std::string::npos) << report;

  // Weighting functions of the 650-750 and 2200-2400 cm-1 channels peak from above 10 hPa
  // down to the surface; window channels see the surface; off nadir every peak lies at or
  // above its nadir pressure.
  const auto sp = table(kit + "/sensing_pressure.txt");
  ASSERT_EQ(sp.size(), ch.size());
  double lo = 1e9, hi = 0;
  int windows = 0;
  for (size_t i = 0; i < sp.size(); ++i) {
    ASSERT_EQ(sp[i].size(), 2u + 15u + 1u);
    const double nu = sp[i][1], nadir = sp[i][2];
    if ((nu >= 650 && nu <= 750) || (nu >= 2200 && nu <= 2400)) {
      lo = std::min(lo, nadir);
      hi = std::max(hi, nadir);
    }
    if ((nu >= 800 && nu <= 960) || (nu >= 2500 && nu <= 2660)) {
      ++windows;
      EXPECT_GT(ch[i][8], 0.5) << nu;
    }
    EXPECT_LE(sp[i][16], nadir) << nu;
    EXPECT_NEAR(sp[i][17], nadir, 0.2 * nadir) << "physical and fast nadir peaks at " << nu;
  }
  EXPECT_LT(lo, 10.0);
  EXPECT_GT(hi, 900.0);
  EXPECT_GT(windows, 5);
  EXPECT_EQ(table(kit + "/model_error.txt").size(), ch.size());

  // The files read back through the level-2 readers as the table says.
  ASSERT_TRUE(install_pcf(d / "read.pcf", kit, "", d.path(), MSG_DIR));
  load_model(329820091.0);
  ASSERT_EQ(freqs.nchan_ir, 60);
  EXPECT_EQ(vesk_rta_common.ncon, 7);
  EXPECT_EQ(vesk_rta_common.ltop, 1);
  EXPECT_FLOAT_EQ(vesk_rta_common.co2ref, 375.0f);
  for (size_t i = 0; i < ch.size(); ++i) {
    EXPECT_NEAR(freqs.freq[freqs_ir_index(static_cast<int>(i) + 1)], ch[i][2], 1e-3);
    EXPECT_EQ(vesk_rta_common.chan_set[i], static_cast<int>(ch[i][3]));
    EXPECT_EQ(vesk_rta_common.chan_co2[i] > 0, ch[i][4] > 0);
    EXPECT_EQ(vesk_rta_common.chan_down[i], ch[i][5] > 0 ? static_cast<int>(ch[i][5]) : -1);
    EXPECT_EQ(vesk_rta_common.chan_sun[i], static_cast<int>(ch[i][6]));
    EXPECT_GT(freqs.noise[freqs_ir_index(static_cast<int>(i) + 1)], 0.0f);
  }
}

TEST(KitScenes, IsothermalTruthGivesThePlanckRadianceInEveryChannel) {
  temp_dir d;
  const std::string kit = kit_and_truth(d, "every:120", "1", {"--isothermal", "250"});
  for (const char* model : {"fast", "physical"}) {
    SCOPED_TRACE(model);
    const std::string out = d / model;
    ASSERT_EQ(run("l2sim", {"--coef", kit, "--truth", d / "truth", "--out", out, "--model", model, "--clean-spots", "1",
                            "--workers", "2"}),
              0);
    std::vector<size_t> shape;
    const std::vector<float> freq = load(out + "/freq.npy");
    const std::vector<float> clear = load(out + "/clear.npy", &shape);
    const std::vector<float> cloud = load(out + "/cloud.npy");
    const std::vector<float> spots = load(out + "/spots_clean.npy");
    ASSERT_EQ(shape, (std::vector<size_t>{30, freq.size()}));
    int clouds = 0;
    for (size_t f = 0; f < 30; ++f)
      for (size_t c = 0; c < freq.size(); ++c) {
        const double b = planck_nu(freq[c], 250.0);
        EXPECT_NEAR(clear[f * freq.size() + c] / b, 1.0, 2e-5) << freq[c];
        for (size_t j = 0; j < 2; ++j) {
          const float v = cloud[(f * 2 + j) * freq.size() + c];
          if (v == L2_FILL) continue;
          ++clouds;
          EXPECT_NEAR(v / b, 1.0, 2e-5) << freq[c];
        }
        for (size_t s = 0; s < 9; ++s) EXPECT_NEAR(spots[(f * 9 + s) * freq.size() + c] / b, 1.0, 2e-5);
      }
    EXPECT_GT(clouds, 0);
  }
}

TEST(KitScenes, SpotsMixTheCloudsByTheirFractionsWithTheChannelNoiseWhateverTheWorkerCount) {
  temp_dir d;
  const std::string kit = kit_and_truth(d, "every:120", "2");
  for (const char* w : {"1", "3"})
    ASSERT_EQ(run("l2sim", {"--coef", kit, "--truth", d / "truth", "--out", d / (std::string("w") + w), "--workers", w,
                            "--clean-spots", "1", "--seed", "7"}),
              0);
  for (const char* f : {"clear.npy", "cloud.npy", "spots.npy", "spots_clean.npy"})
    EXPECT_TRUE(file_text(d / "w1/" + f) == file_text(d / "w3/" + f)) << f << " differs with the worker count";

  const std::vector<float> freq = load(d / "w1/freq.npy"), nedn = load(d / "w1/nedn.npy");
  const std::vector<float> clear = load(d / "w1/clear.npy"), cloud = load(d / "w1/cloud.npy");
  const std::vector<float> spots = load(d / "w1/spots.npy"), clean = load(d / "w1/spots_clean.npy");
  const std::vector<float> frac = load(d / "truth/spot_fractions.npy");
  const size_t nc = freq.size(), nf = 60;
  double sum = 0, ssq = 0, n = 0;
  int colder = 0, cloudy_windows = 0;
  for (size_t f = 0; f < nf; ++f)
    for (size_t c = 0; c < nc; ++c) {
      const double r = clear[f * nc + c], c1 = cloud[(f * 2) * nc + c], c2 = cloud[(f * 2 + 1) * nc + c];
      for (size_t s = 0; s < 9; ++s) {
        const double f1 = c1 == L2_FILL ? 0.0 : frac[(f * 2) * 9 + s], f2 = c2 == L2_FILL ? 0.0 : frac[(f * 2 + 1) * 9 + s];
        const double want = (1.0 - f1 - f2) * r + (f1 > 0 ? f1 * c1 : 0.0) + (f2 > 0 ? f2 * c2 : 0.0);
        ASSERT_NEAR(clean[(f * 9 + s) * nc + c], want, 1e-5 * std::fabs(want) + 1e-9);
        const double z = (spots[(f * 9 + s) * nc + c] - clean[(f * 9 + s) * nc + c]) / nedn[c];
        sum += z;
        ssq += z * z;
        ++n;
      }
      // A cloud layer is colder than the surface: in a window it gives less than the clear sky.
      if (freq[c] > 800 && freq[c] < 960 && c1 != L2_FILL) {
        ++cloudy_windows;
        if (c1 < r) ++colder;
      }
    }
  const double mean = sum / n, sd = std::sqrt(ssq / n - mean * mean);
  EXPECT_LT(std::fabs(mean), 0.03);
  EXPECT_NEAR(sd, 1.0, 0.03);
  EXPECT_GT(cloudy_windows, 0);
  EXPECT_EQ(colder, cloudy_windows);
}

TEST(KitPhysics, RadiancesAndJacobiansAgreeWithAnIndependentNumpyModel) {
  temp_dir d;
  const std::string kit = d / "kit";
  train(kit, "every:60");
  // Plane-parallel night scenes, clear; a black surface (no reflected downwelling) and the
  // kit's own surfaces.
  for (const char* black : {"1", "0"}) {
    SCOPED_TRACE(std::string("black surface ") + black);
    const std::string truth = d / (std::string("truth") + black);
    ASSERT_EQ(run("l2kit", {"truth", "--coef", kit, "--out", truth, "--granules", "1", "--scansets", "1", "--local-time",
                            "1", "--sat-height", "0", "--clear", "1", "--black-surface", black, "--seed", "5"}),
              0);
    for (const char* model : {"physical", "fast"})
      ASSERT_EQ(run("l2sim", {"--coef", kit, "--truth", truth, "--out", truth + "/" + model, "--model", model,
                              "--jacobian", "1", "--count", "3", "--workers", "2"}),
                0);
    const std::string out = run_command("/usr/bin/python3 " + ORACLE + " jacobians " + kit + " " + truth + " " + truth +
                                        "/physical " + truth + "/fast");
    const auto m = key_values(out);
    ASSERT_TRUE(m.count("rad_rel") && m.count("fast_q_win")) << out;
    EXPECT_LT(m.at("rad_rel"), 1e-5);
    for (const char* k : {"t", "q", "o", "s"}) {
      SCOPED_TRACE(k);
      EXPECT_GT(m.at(std::string("phys_") + k + "_n"), 0);
      EXPECT_LT(m.at(std::string("phys_") + k), 0.01);
      EXPECT_LT(m.at(std::string("phys_") + k + "_win"), 0.01);
    }
    if (black[0] == '1') {
      // The fast model within 5 % of the physical model on every dominant element.
      for (const char* k : {"fast_t", "fast_t_win", "fast_q", "fast_q_win", "fast_o", "fast_o_win", "fast_s",
                            "fast_s_win"})
        EXPECT_LT(m.at(k), 0.05) << k;
    } else {
      // Over the kit's surfaces the fast model's downwelling term (a fit of the whole
      // column's emission) takes part: ozone and skin as before, temperature and water
      // within 10 % in the sounding channels and 20 % in the windows.
      for (const char* k : {"fast_o", "fast_o_win", "fast_s", "fast_s_win"}) EXPECT_LT(m.at(k), 0.05) << k;
      for (const char* k : {"fast_t", "fast_q"}) EXPECT_LT(m.at(k), 0.10) << k;
      for (const char* k : {"fast_t_win", "fast_q_win"}) EXPECT_LT(m.at(k), 0.20) << k;
    }
  }
}

TEST(KitTruth, StatesKeepTheirLimitsAndStatistics) {
  temp_dir d;
  const std::string kit = kit_and_truth(d, "every:200", "6");
  const std::string out = run_command("/usr/bin/python3 " + ORACLE + " truth " + kit + " " + d / "truth");
  const auto m = key_values(out);
  ASSERT_TRUE(m.count("rh_max") && m.count("distinct_spot_fractions_min")) << out;
  EXPECT_LE(m.at("rh_max"), 1.0002);   // at most saturated, within the rounding of the file
  EXPECT_GT(m.at("rh_count"), 10000);
  if (m.at("land_fields") > 0) {
    EXPECT_GE(m.at("land_emis_min"), 0.92);
    EXPECT_LE(m.at("land_emis_max"), 0.98);
  }
  EXPECT_GE(m.at("co2_min"), 375.0 * 0.98 - 1e-3);
  EXPECT_LE(m.at("co2_max"), 375.0 * 1.02 + 1e-3);
  EXPECT_GT(m.at("spot_min"), 0.0);
  EXPECT_LE(m.at("spot_sum_max"), 1.0 + 1e-5);
  EXPECT_GE(m.at("cloud_margin_min"), 50.0);
  EXPECT_EQ(m.at("cloud_layers_max"), 2);
  EXPECT_GT(m.at("two_layer_fields"), 0);
  EXPECT_GT(m.at("clear_fields"), 0);
  EXPECT_EQ(m.at("distinct_spot_fractions_min"), 9);

  // Sample statistics: the temperature's standard deviation is the stated one and its mean
  // the reference profile.
  ASSERT_EQ(run("l2kit", {"clim", "--coef", kit, "--out", d / "clim", "--draws", "300"}), 0);
  std::vector<size_t> shape;
  const std::vector<float> lat = load(d / "clim/clim_lat.npy");
  const std::vector<float> mean = load(d / "clim/clim_mean.npy", &shape);
  const std::vector<float> sigma = load(d / "clim/clim_sigma.npy");
  const std::vector<float> cov = load(d / "clim/clim_cov.npy");
  ASSERT_EQ(shape.size(), 2u);
  const size_t nv = shape[1];
  float plev[LAYERS];
  support_pressures(plev);
  // Bands where the reference profile does not change within the +-5 degrees of the draws.
  for (size_t b : {7u, 8u, 13u}) {
    for (int k : {20, 50, 70, 85}) {
      SCOPED_TRACE(testing::Message() << "latitude " << lat[b] << ", level " << k + 1);
      // Draws spread over +-5 degrees about the band centre.
      const double s_ref = temperature_sigma(plev[k], lat[b]);
      EXPECT_NEAR(sigma[b * nv + k], s_ref, 0.2 * s_ref + 0.2);
      EXPECT_NEAR(mean[b * nv + k], reference_temperature(plev[k], lat[b]), 4.0 * s_ref / std::sqrt(300.0) + 1.0);
      EXPECT_NEAR(cov[(b * nv + k) * nv + k], sigma[b * nv + k] * sigma[b * nv + k], 1e-3 * s_ref * s_ref + 1e-4);
    }
    EXPECT_GT(sigma[b * nv + 101 + 90], 0.1f);   // ln water near the ground varies
  }
}

TEST(KitPredictors, TheDumpHoldsThePredictorsOfInitRta) {
  temp_dir d;
  const std::string kit = kit_and_truth(d, "every:200", "1", {"--sat-height", "0"});
  ASSERT_EQ(run("l2sim", {"--coef", kit, "--truth", d / "truth", "--out", d / "sim", "--count", "3",
                          "--dump-predictors", "1", "--workers", "1"}),
            0);
  ASSERT_TRUE(install_pcf(d / "read.pcf", kit, d / "truth/truth_l2v2c.txt", d.path(), MSG_DIR));
  std::vector<level2_data> recs;
  std::string error;
  ASSERT_TRUE(read_profile_file(LID_TRUTH, recs, &error)) << error;
  load_model(recs[0].Time);
  std::vector<size_t> shape;
  const std::vector<float> fix = load(d / "sim/pred_fix.npy", &shape);
  ASSERT_EQ(shape, (std::vector<size_t>{3, 100, 16}));
  const std::vector<float> con = load(d / "sim/pred_con.npy"), secv = load(d / "sim/secv.npy");
  const std::vector<float> gs = load(d / "sim/gscal.npy"), geo = load(d / "sim/geometry.npy");
  float plev[LAYERS];
  support_pressures(plev);
  for (int f = 0; f < 3; ++f) {
    const level2_data& r = recs[f];
    const int32_t n = LAYERS;
    const float pmin = 200.0f, pmax = 1100.0f;
    const int nlay = lsurface(n, plev, r.PSurfStd, pmin, pmax);
    EXPECT_EQ(static_cast<int>(geo[f * 2]), nlay);
    const double sec = 1.0 / std::cos(r.satzen * 3.14159265358979323846 / 180.0);
    for (int L = 1; L <= nlay; ++L) {
      const size_t i = static_cast<size_t>(f) * 100 + L - 1;
      EXPECT_NEAR(secv[i], sec, 1e-5 * sec);
      EXPECT_NEAR(fix[i * 16], secv[i] * gs[i], 1e-6);
      EXPECT_NEAR(con[i * 7 + 6], sec * r.H2OCDSup[L - 1] / vesk_rta_common.wref[L - 1], 1e-5 * con[i * 7 + 6] + 1e-9);
    }
  }
}

TEST(KitPieces, EigenvectorsRidgeSolveAndTheProfileFile) {
  // A symmetric matrix: A v = lambda v, descending, orthonormal.
  const int n = 6;
  std::vector<double> a(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i * n + j] = std::exp(-std::fabs(i - j) / 2.0) + (i == j ? 0.5 : 0.0);
  std::vector<double> val, vec;
  symmetric_eigen(a, n, val, vec);
  for (int k = 0; k < n; ++k) {
    if (k > 0) {
      EXPECT_GE(val[k - 1], val[k]);
    }
    for (int i = 0; i < n; ++i) {
      double av = 0;
      for (int j = 0; j < n; ++j) av += a[i * n + j] * vec[k * n + j];
      EXPECT_NEAR(av, val[k] * vec[k * n + i], 1e-10);
    }
    for (int m = 0; m < n; ++m) {
      double dot = 0;
      for (int i = 0; i < n; ++i) dot += vec[k * n + i] * vec[m * n + i];
      EXPECT_NEAR(dot, k == m ? 1.0 : 0.0, 1e-10);
    }
  }
  // The ridge solve of a well-posed fit gives its solution; a column of zeros gives 0.
  std::vector<double> A = {4, 2, 0, 2, 3, 0, 0, 0, 0}, b = {8, 7, 0}, c;
  ASSERT_TRUE(ridge_solve(A, b, 3, 0.0, c));
  EXPECT_NEAR(c[0], 1.25, 1e-9);
  EXPECT_NEAR(c[1], 1.5, 1e-9);
  EXPECT_EQ(c[2], 0.0);

  // Truth records through the profile file and the level-2 reader.
  temp_dir d;
  std::string error;
  ASSERT_TRUE(l2coef::write_sea_emis(d / SEA_EMIS_FILE, l2coef::make_sea_emis(), &error)) << error;
  ASSERT_TRUE(install_pcf(d / "t.pcf", d.path(), d / "p.txt", d.path(), MSG_DIR));
  std::vector<std::unique_ptr<level2_data>> recs;
  std::vector<const level2_data*> ptrs;
  for (int i = 0; i < 3; ++i) {
    recs.push_back(std::make_unique<level2_data>());
    fov_geometry g;
    g.time = 3.3e8 + i;
    g.lat = -40.0 + 30 * i;
    g.lon = 10.0 * i;
    g.satzen = 20.0f;
    g.land_frac = i == 1 ? 1.0f : 0.0f;
    truth_options o;
    draw_truth(100 + i, g, o, *recs.back());
    ptrs.push_back(recs.back().get());
  }
  float plev[LAYERS];
  support_pressures(plev);
  ASSERT_TRUE(write_profile_file(d / "p.txt", ptrs, plev, {"test"}, &error)) << error;
  std::vector<level2_data> back;
  ASSERT_TRUE(read_profile_file(LID_TRUTH, back, &error)) << error;
  ASSERT_EQ(back.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const level2_data &a0 = *recs[i], &b0 = back[i];
    EXPECT_NEAR(b0.Latitude, a0.Latitude, 1e-3);
    EXPECT_NEAR(b0.Time, a0.Time, 1e-4);
    EXPECT_NEAR(b0.PSurfStd, a0.PSurfStd, 0.006);
    EXPECT_NEAR(b0.CO2ppmv, a0.CO2ppmv, 1e-4);
    EXPECT_EQ(b0.numCloud, a0.numCloud);
    EXPECT_EQ(b0.numHingeSurf, 42);
    for (int k = 0; k < 100; ++k) {
      EXPECT_NEAR(b0.TAirSup[k], a0.TAirSup[k], 6e-4);
      EXPECT_NEAR(b0.H2OCDSup[k] / a0.H2OCDSup[k], 1.0, 5e-5);   // five significant digits
      EXPECT_NEAR(b0.CH4CDSup[k] / a0.CH4CDSup[k], 1.0, 5e-5);
    }
    for (int j = 0; j < a0.numCloud; ++j) EXPECT_NEAR(b0.PCldTopStd[j], a0.PCldTopStd[j], 0.006);
    for (int h = 0; h < 42; ++h) EXPECT_NEAR(b0.emisIRStd[h], a0.emisIRStd[h], 6e-6);
  }
}

}  // namespace
