// The cloud-clearing pass etacheck with its etas (cloudmat2, eta_cal2), the averaged channels
// (avchan) and the cloud heights (cloudhgt). Fields of regard of the level-2 data kit with
// two black cloud layers and a different cloud fraction in each spot, noise-free: the etas
// against numpy's weighted least-squares solve of the spot differences, the cleared radiances
// against the truth's clear radiances, the cloud tops and fractions against the truth's.
// Without kit: eta_cal2 against numpy's eigen-decomposition of the normal matrix, avchan on a
// small sensing-pressure table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kit_files.h"
#include "kit_model.h"
#include "kit_spots.h"
#include "kit_truth.h"
#include "l2_blocks.h"
#include "l2_initialize.h"
#include "level2_records.h"
#include "science.h"
#include "test_python.h"
#include "step_kit_support.h"
#include "test_spawn.h"
#include "vesk_rta_common.h"
#include "zorb_clouds.h"
#include "zorb_ret_control.h"

namespace {

using namespace l2kit;

constexpr double TAI = 329820091.0;
constexpr int32_t NIR = 2378;
// Cloud-clearing channels (all below 1900 cm-1) and a few short-wave ones.
const char* CHANNELS =
    "660,668,675,682,690,697,705,712,720,730,740,750,760,775,790,800,820,845,870,900,920,950,980,1000,1080,1100,"
    "1130,1160,1200,1230,1250,1300,2390,2420,2500,2550,2620";

std::string join(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  s << "[";
  for (size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
  s << "]";
  return s.str();
}

// The trained kit and cloudy truth fields of regard, found by drawing seeds in order: two
// black layers, each of mean fraction at least 0.2 (cloudy), and one black layer of mean
// fraction at least 0.2 (single).
struct kit_run {
  std::string dir;
  bool ok = false;
  std::vector<level2_data> cloudy, single;
  level2_data clear{};
  kit_run() {
    if (!step_kit::trained_kit("l2clouds", CHANNELS, TAI, false, dir)) return;
    fov_geometry g;
    g.time = TAI;
    g.sat_height = 705.0f;
    g.solzen = 120.0f;
    truth_options o;
    for (uint64_t seed = 500; seed < 2000 && (cloudy.size() < 3 || single.size() < 10); ++seed) {
      g.lat = -50.0 + 7.0 * static_cast<double>(seed % 15);
      g.lon = static_cast<double>(seed % 40);
      g.satzen = static_cast<float>(seed % 5) * 6.0f;
      g.scanang = scan_angle_of(g.satzen, g.sat_height);
      level2_data r{};
      draw_truth(seed, g, o, r);
      if (r.numCloud == 1 && r.cldfrc_mean[0] >= 0.2f && single.size() < 10) single.push_back(r);
      if (cloudy.size() == 3 || r.numCloud != 2 || r.cldfrc_mean[0] < 0.2f || r.cldfrc_mean[1] < 0.2f) continue;
      // Both layers seen with contrast: spot fractions spread by at least 0.1, the lower top
      // 150 hPa above the surface.
      bool spread = r.PCldTopStd[1] < r.PSurfStd - 150.0f;
      for (int w = 0; w < 2; ++w) {
        double v = 0.0;
        for (int s = 0; s < 9; ++s) v += std::pow(r.cldfrc_spot[w][s] - r.cldfrc_mean[w], 2);
        spread = spread && std::sqrt(v / 9.0) >= 0.1;
      }
      if (spread) cloudy.push_back(r);
    }
    o.clouds = false;
    g.lat = 20.0;
    draw_truth(77, g, o, clear);
    ok = cloudy.size() == 3 && single.size() == 10;
  }
  ~kit_run() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const kit_run& kit() {
  static kit_run k;
  return k;
}

// Clear radiance and spot radiances of a truth field for the kit's channels, noise-free.
struct field {
  std::unique_ptr<level2_data> truth = std::make_unique<level2_data>(), state = std::make_unique<level2_data>(),
                               err = std::make_unique<level2_data>();
  std::unique_ptr<ret_parm> rp = std::make_unique<ret_parm>();
  std::unique_ptr<vesk_l1b_footprint> cc = std::make_unique<vesk_l1b_footprint>();
  std::vector<float> clear = std::vector<float>(NIR, L2_FILL);
  std::vector<float> qnedn = std::vector<float>(NIR, 0.0f);
  int32_t pass = -1, rc = -1, failflag = 0, ifov = 7;
  float ampl_eta = 0.0f, qualcld = 0.0f;

  void run_pass() {
    etacheck(*state, rp->spots, *cc, pass, ampl_eta, rc, *rp, *err, ifov, qualcld, failflag, qnedn.data());
  }
};

// The cloud heights found no cloud: both tops at 500 hPa, every fraction and error 0.
void expect_no_cloud(const field& f) {
  for (int w = 0; w < 2; ++w) {
    EXPECT_EQ(f.state->PCldTopStd[w], 500.0f);
    EXPECT_EQ(f.state->cldfrc_mean[w], 0.0f);
    EXPECT_EQ(f.err->PCldTopStd[w], 0.0f);
    EXPECT_EQ(f.err->cldfrc_mean[w], 0.0f);
    for (int s = 0; s < 9; ++s) {
      EXPECT_EQ(f.state->cldfrc_spot[w][s], 0.0f);
      EXPECT_EQ(f.err->cldfrc_spot[w][s], 0.0f);
    }
  }
}

class CloudClearing : public ::testing::Test {
 protected:
  int32_t nkit = 0;   // channels of the kit

  void SetUp() override {
    ASSERT_TRUE(kit().ok) << "the kit run failed (files in " << kit().dir << ")";
    nkit = step_kit::configure_cloud_clearing();
    l2d_zorb_nullerr = level2_data{};
  }

  // The field: spots from the truth's clear and overcast columns by their cloud fractions;
  // channels beyond the kit's are fill. The state is the truth, its clouds removed.
  void prepare(const level2_data& truth, field& f) {
    *f.truth = truth;
    prepared_state p;
    ASSERT_TRUE(prepare_state(*f.truth, f.truth->sat_height, f.truth->scanang, p));
    for (int32_t s = 0; s < 9; ++s) std::fill(std::begin(f.rp->spots[s].radiances), std::end(f.rp->spots[s].radiances), L2_FILL);
    for (int32_t i = 1; i <= nkit; ++i) {
      channel_path c{};
      ASSERT_TRUE(fast_path(i, p, c));
      const channel_radiances r = radiances(i, p, c);
      f.clear[i - 1] = r.clear;
      for (int32_t s = 0; s < 9; ++s) f.rp->spots[s].radiances[i - 1] = static_cast<float>(mix_spot(*f.truth, r, s));
    }
    *f.state = truth;
    ret_parm& rp = *f.rp;
    rp.nhinge_emis = rp.nhinge_rho = truth.numHingeSurf;
    std::copy(truth.freqEmis, truth.freqEmis + truth.numHingeSurf, rp.freq_fg);
    std::copy(truth.emisIRStd, truth.emisIRStd + truth.numHingeSurf, rp.emis_fg);
    std::copy(truth.rhoIRStd, truth.rhoIRStd + truth.numHingeSurf, rp.rho_fg);
    // The state is the truth: its errors are those the noise model keeps at least (0.2 K skin,
    // 0.05 K and 5 % water on every level).
    level2_data& e = *f.err;
    for (int w = 0; w < 2; ++w) {
      e.PCldTopStd[w] = 100.0f;
      for (float& x : e.cldfrc_spot[w]) x = 0.3f;
    }
  }

  // The field of the truth after the initial pass (pass 0), which must succeed.
  void initial_pass(const level2_data& truth, field& f) {
    prepare(truth, f);
    f.run_pass();
    ASSERT_EQ(f.rc, 0);
    ASSERT_EQ(f.failflag, 0);
  }
};

}  // namespace

// Noise-free cloudy fields: etas of numpy's weighted least squares (minimum-norm), cleared
// radiance = clear radiance in every channel, the cloud tops and mean fractions of the truth.
TEST_F(CloudClearing, TwoLayerFieldsClearExactly) {
  for (const level2_data& truth : kit().cloudy) {
    SCOPED_TRACE("field at latitude " + std::to_string(truth.Latitude));
    field f;
    ASSERT_NO_FATAL_FAILURE(initial_pass(truth, f));
    EXPECT_EQ(f.pass, 0);
    EXPECT_EQ(f.truth->final_cloud_ret, 0);

    // numpy: S(k, m) = mean(k) - R_(10-m)(k), d(k) = clear(k) - mean(k), weights 1/NEdN^2.
    const zorb_ret_control_block& z = zorb_ret_control;
    std::vector<double> S, d, w;
    for (int32_t l = 0; l < z.nchcld; ++l) {
      const int32_t i = z.ichcld[l] - 20;
      double mean = 0.0;
      for (int s = 0; s < 9; ++s) mean += f.rp->spots[s].radiances[i - 1];
      mean /= 9.0;
      for (int m = 1; m <= 9; ++m) S.push_back(mean - f.rp->spots[9 - m].radiances[i - 1]);
      d.push_back(f.clear[i - 1] - mean);
      const double n = freqs.noise[freqs_ir_index(i)];
      w.push_back(1.0 / (n * n));
    }
    bool ok = false;
    const std::string out = run_python("import numpy as np\nS=np.array(" + join(S) + ").reshape(-1,9)\nd=np.array(" +
                                           join(d) + ")\nw=np.sqrt(np.array(" + join(w) +
                                           "))\nU,s,Vt=np.linalg.svd(S*w[:,None],full_matrices=False)\n"
                                           "r=int(np.sum(s>1e-4*s[0]))\n"
                                           "e=Vt[:r].T@((U[:,:r].T@(d*w))/s[:r])\n"
                                           "print(' '.join(repr(float(x)) for x in e))\n"
                                           "print(' '.join(repr(float(x)) for x in s))\n",
                                       &ok);
    ASSERT_TRUE(ok) << out;
    const std::vector<std::vector<double>> rows = parse_rows(out);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 9u);
    // Two cloud layers: the spot differences have rank 2.
    EXPECT_LT(rows[1][2], 1e-4 * rows[1][0]);
    double scale = 1.0;
    for (double e : rows[0]) scale = std::max(scale, std::fabs(e));
    for (int m = 0; m < 9; ++m) EXPECT_NEAR(f.rp->eta[m], rows[0][m], 1e-3 * scale) << "eta " << m + 1;

    for (int32_t i = 1; i <= NIR; ++i) {
      if (i > nkit) {
        EXPECT_EQ(f.cc->radiances[i - 1], L2_FILL);
        EXPECT_EQ(f.rp->nedn_cc[i - 1], L2_FILL);
        EXPECT_EQ(f.rp->nedt_cc[i - 1], L2_FILL);
        EXPECT_EQ(f.rp->ampl_chan[i - 1], L2_FILL);
        EXPECT_EQ(f.rp->clrvar[i - 1], L2_FILL);
        continue;
      }
      EXPECT_NEAR(f.cc->radiances[i - 1], f.clear[i - 1], 1e-4 * std::fabs(f.clear[i - 1])) << "channel " << i;
      EXPECT_EQ(f.rp->ampl_chan[i - 1], f.ampl_eta);
      EXPECT_GT(f.qnedn[i - 1], 0.0f);
    }
    EXPECT_EQ(f.cc->CldClearParam[0][0], f.rp->eta[8]);
    EXPECT_EQ(f.cc->CldClearParam[2][2], f.rp->eta[0]);
    EXPECT_EQ(f.state->all_spots_avg, 0);
    EXPECT_GT(f.ampl_eta, 1.0f / 3.0f);

    // The cloud heights of the mean spot, copied to every spot, within the allowed tops.
    EXPECT_EQ(f.state->final_cloud_ret, 0);
    for (int w = 0; w < 2; ++w) {
      EXPECT_LE(f.state->PCldTopStd[w], truth.PSurfStd - 50.0f);
      EXPECT_GE(f.state->PCldTopStd[w], 100.0f);
      EXPECT_GT(f.state->cldfrc_mean[w], 0.0f);
      for (int s = 1; s < 9; ++s) EXPECT_EQ(f.state->cldfrc_spot[w][s], f.state->cldfrc_spot[w][0]);
      EXPECT_GT(f.err->PCldTopStd[w], 0.0f);
    }
    EXPECT_LE(f.state->cldfrc_spot[0][0] + f.state->cldfrc_spot[1][0], 1.0f);
  }
}

// The spot solutions of the clearing inside the final retrieval (pass 3), started from the
// clouds of the initial pass as that sequence runs: the cloud tops within 50 hPa and the
// cloud fractions of every spot (hence their means) within 0.1 of the truth on every field.
TEST_F(CloudClearing, SpotCloudsOfTheTruth) {
  for (const level2_data& truth : kit().cloudy) {
    SCOPED_TRACE("field at latitude " + std::to_string(truth.Latitude));
    field f;
    ASSERT_NO_FATAL_FAILURE(initial_pass(truth, f));
    f.pass = 2;
    f.run_pass();
    ASSERT_EQ(f.rc, 0);
    ASSERT_EQ(f.pass, 3);
    EXPECT_EQ(f.state->final_cloud_ret, 0);
    for (int w = 0; w < 2; ++w) {
      SCOPED_TRACE("layer " + std::to_string(w + 1));
      ASSERT_GE(truth.cldfrc_mean[w], 0.2f);
      EXPECT_NEAR(f.state->PCldTopStd[w], truth.PCldTopStd[w], 50.0f);
      EXPECT_NEAR(f.state->cldfrc_mean[w], truth.cldfrc_mean[w], 0.1f);
      for (int s = 0; s < 9; ++s)
        EXPECT_NEAR(f.state->cldfrc_spot[w][s], truth.cldfrc_spot[w][s], 0.1f) << "spot " << s + 1;
      EXPECT_GT(f.err->PCldTopStd[w], 0.0f);
    }
    for (int s = 0; s < 9; ++s) EXPECT_LE(f.state->cldfrc_spot[0][s] + f.state->cldfrc_spot[1][s], 1.0f + 1e-6f);
  }
}

// One-layer fields: the solve starts with two layers, and the one the field lacks leaves it
// once its fraction reaches 0 (the pass does not fail on it). The spot solutions then hold
// the truth's cloud: the total cloud fraction within 0.1 of the truth's, and every retrieved
// layer of mean fraction at least 0.1 within 50 hPa of the truth's top (a cloud may come
// out as two layers close together).
TEST_F(CloudClearing, OneLayerFields) {
  for (const level2_data& truth : kit().single) {
    SCOPED_TRACE("field at latitude " + std::to_string(truth.Latitude) + ", top " +
                 std::to_string(truth.PCldTopStd[0]));
    field f;
    ASSERT_NO_FATAL_FAILURE(initial_pass(truth, f));
    EXPECT_EQ(f.state->final_cloud_ret, 0);
    f.pass = 2;
    f.run_pass();
    ASSERT_EQ(f.rc, 0);
    ASSERT_EQ(f.failflag, 0);
    EXPECT_EQ(f.state->final_cloud_ret, 0);
    float total = 0.0f;
    for (int w = 0; w < 2; ++w) {
      total += f.state->cldfrc_mean[w];
      if (f.state->cldfrc_mean[w] >= 0.1f) {
        EXPECT_NEAR(f.state->PCldTopStd[w], truth.PCldTopStd[0], 50.0f) << "layer " << w + 1;
      }
    }
    EXPECT_NEAR(total, truth.cldfrc_mean[0], 0.1f);
  }
}

// The mean spot of the initial pass (pass 0) fits the field's mean radiance: the kit's
// mean-spot radiance under the retrieved clouds lies within 0.1 K (the smallest error the
// cloud heights assume per channel) of the observed spot mean in every channel below
// 1900 cm-1. The mean spot alone need not give the truth's clouds: on one of these fields a
// lower cloud at 790 hPa with an upper fraction 0.14 larger gives a mean spectrum within
// 0.08 K of the truth's (lower cloud at 609 hPa) in every channel, well inside the errors
// the solve assumes; the spot solutions above separate the two.
TEST_F(CloudClearing, MeanSpotCloudsFitTheMeanRadiance) {
  for (const level2_data& truth : kit().cloudy) {
    SCOPED_TRACE("field at latitude " + std::to_string(truth.Latitude));
    field f;
    ASSERT_NO_FATAL_FAILURE(initial_pass(truth, f));
    EXPECT_EQ(f.state->final_cloud_ret, 0);
    // The retrieved clouds in the truth's field, through the kit's own model.
    auto fit = std::make_unique<level2_data>(truth);
    fit->numCloud = 2;
    for (int w = 0; w < 2; ++w) {
      fit->PCldTopStd[w] = f.state->PCldTopStd[w];
      fit->cldfrc_spot[w][0] = f.state->cldfrc_mean[w];
    }
    const spot_view view{truth.scanang, truth.satzen, truth.satazi, truth.solzen, truth.solazi, truth.sat_height};
    std::vector<float> model(static_cast<size_t>(nkit));
    spot_radiances(*fit, &view, 1, nkit, model.data());
    int32_t compared = 0;
    for (int32_t i = 1; i <= nkit; ++i) {
      if (freqs.freq[freqs_ir_index(i)] >= 1900.0f) continue;
      double mean = 0.0;
      for (int s = 0; s < 9; ++s) mean += f.rp->spots[s].radiances[i - 1];
      mean /= 9.0;
      ASSERT_NE(model[i - 1], L2_FILL) << "channel " << i;
      EXPECT_NEAR(channel_bt(i, model[i - 1]), channel_bt(i, mean), 0.1) << "channel " << i;
      ++compared;
    }
    EXPECT_GT(compared, 20);
  }
}

// A clear field (all spots alike): no contrasted channel, so no cloud (tops 500 hPa, zero
// fractions and errors), all etas 0, noise amplification 1/3, every channel the spot mean,
// and the initial pass marks the field as all spots averaged.
TEST_F(CloudClearing, ClearFieldIsAveraged) {
  field f;
  prepare(kit().clear, f);
  f.err->PCldTopStd[0] = 77.0f;
  f.run_pass();
  ASSERT_EQ(f.rc, 0);
  expect_no_cloud(f);
  for (float e : f.rp->eta) EXPECT_EQ(e, 0.0f);
  EXPECT_FLOAT_EQ(f.ampl_eta, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(f.rp->ampl_eta, 1.0f / 3.0f);
  EXPECT_EQ(f.state->all_spots_avg, 1);
  for (int32_t i = 1; i <= nkit; ++i) {
    EXPECT_FLOAT_EQ(f.cc->radiances[i - 1], f.rp->spots[0].radiances[i - 1]);
    EXPECT_FLOAT_EQ(f.rp->ampl_chan[i - 1], 1.0f / 3.0f);
    EXPECT_EQ(f.rp->clrvar[i - 1], 0.0f);
  }
  for (int k = 0; k < 9; ++k) EXPECT_EQ((&f.cc->CldClearParam[0][0])[k], 0.0f);
}

// The contrast rule of the cloud heights: a channel below 1900 cm-1 whose spots differ by more
// than 3.5 sqrt(2) NEdN counts; with fewer than three such channels there is no cloud (tops
// 500 hPa, zero fractions and errors, no solve), with three the clouds are solved for. The
// clear field with one spot raised by 6 NEdN in the chosen channels.
TEST_F(CloudClearing, ContrastedChannelBoundary) {
  struct row {
    const char* name;
    int longwave;   // contrasted channels below 1900 cm-1
    bool shortwave; // and one above, added to the cloud-clearing list
    bool solved;
  };
  int32_t sw = 0;
  for (int32_t i = nkit; i >= 1 && sw == 0; --i)
    if (freqs.freq[freqs_ir_index(i)] >= 1900.0f) sw = i;
  ASSERT_GT(sw, 0);
  for (const row& r : {row{"two", 2, false, false}, row{"two and one short-wave", 2, true, false},
                       row{"three", 3, false, true}}) {
    SCOPED_TRACE(r.name);
    SetUp();
    zorb_ret_control_block& z = zorb_ret_control;
    std::vector<int32_t> raised;
    for (int c = 0; c < r.longwave; ++c) raised.push_back(z.ichcld[4 + 6 * c] - 20);
    if (r.shortwave) {
      z.ichcld[z.nchcld++] = sw + 20;
      raised.push_back(sw);
    }
    field f;
    prepare(kit().clear, f);
    f.err->PCldTopStd[0] = 77.0f;
    for (int32_t i : raised) f.rp->spots[4].radiances[i - 1] += 6.0f * freqs.noise[freqs_ir_index(i)];
    f.run_pass();
    ASSERT_EQ(f.failflag, 0);
    if (r.solved) {
      EXPECT_GT(f.err->PCldTopStd[0], 0.0f);
      EXPECT_NE(f.err->PCldTopStd[0], 77.0f);
      continue;
    }
    expect_no_cloud(f);
  }
}

// The channel-count rule at its boundary: 17 good channels of a list of 20 pass, 16 fail
// (rc 16, qualcld -9999, ampl_eta 1), and the pass counter advances either way.
TEST_F(CloudClearing, ChannelCountBoundary) {
  zorb_ret_control.nchcld = 20;
  struct row {
    int bad;
    int32_t rc;
  };
  for (const row& r : {row{3, 0}, row{4, 16}}) {
    SCOPED_TRACE("bad channels " + std::to_string(r.bad));
    field f;
    prepare(kit().cloudy[0], f);
    for (int b = 0; b < r.bad; ++b) f.rp->spots[4].radiances[zorb_ret_control.ichcld[2 * b] - 21] = L2_FILL;
    f.pass = 0;
    f.run_pass();
    EXPECT_EQ(f.rc, r.rc);
    EXPECT_EQ(f.pass, 1);
    if (r.rc == 16) {
      EXPECT_EQ(f.failflag, 1);
      EXPECT_EQ(f.qualcld, L2_FILL);
      EXPECT_EQ(f.ampl_eta, 1.0f);
    } else {
      EXPECT_EQ(f.failflag, 0);
      const int32_t i = zorb_ret_control.ichcld[0] - 20;
      EXPECT_EQ(f.cc->radiances[i - 1], L2_FILL);
      EXPECT_EQ(f.rp->nedn_cc[i - 1], L2_FILL);
      EXPECT_FLOAT_EQ(f.state->fcc_contrast1, f.ampl_eta);
    }
  }
}

// eta_cal2 against numpy: the normal matrix S'WS of the sample rows, its eigenvectors
// (numpy.linalg.eigh), components above 25 (at most four, the largest), the significance
// test, and eta = U zeta.
TEST(EtaCal2, MatchesNumpyEigenSolve) {
  struct spectrum {
    const char* name;
    std::vector<double> scale;   // column scales of the spot differences
    int32_t nzeta_max;
  };
  const std::vector<spectrum> cases = {
      {"six strong components", {40, 35, 30, 25, 20, 15, 0.1, 0.05, 0.01}, 4},
      {"two strong components", {30, 12, 0.2, 0.1, 0.1, 0.05, 0.02, 0.01, 0.01}, 2},
      {"none above 25", {0.3, 0.2, 0.1, 0.1, 0.05, 0.05, 0.02, 0.01, 0.01}, 0},
  };
  constexpr int32_t NSAMP = 40;
  std::mt19937 rng(54);
  std::normal_distribution<double> nd(0.0, 1.0);
  for (const spectrum& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> smat(CLD_CHANNELS * CLD_SPOTS, 0.0f), chwgt(CLD_CHANNELS * CLD_CHANNELS, 0.0f),
        diffrad(CLD_CHANNELS, 0.0f);
    std::vector<int32_t> iv(NSAMP);
    std::vector<double> S, W, d;
    // Sample k uses row 2k + 1 of the 90-row arrays.
    for (int32_t k = 0; k < NSAMP; ++k) {
      iv[k] = 2 * k + 1;
      for (int m = 0; m < 9; ++m) smat[(iv[k] - 1) + m * CLD_CHANNELS] = static_cast<float>(c.scale[m] * nd(rng));
      diffrad[iv[k] - 1] = static_cast<float>(3.0 * nd(rng));
    }
    for (int32_t a = 0; a < NSAMP; ++a)
      for (int32_t b = 0; b <= a; ++b) {
        const float v = a == b ? 2.0f + 0.1f * static_cast<float>(a % 5) : 0.01f * static_cast<float>(a + b) / NSAMP;
        chwgt[a + b * CLD_CHANNELS] = chwgt[b + a * CLD_CHANNELS] = v;
      }
    for (int32_t k = 0; k < NSAMP; ++k) {
      for (int m = 0; m < 9; ++m) S.push_back(smat[(iv[k] - 1) + m * CLD_CHANNELS]);
      d.push_back(diffrad[iv[k] - 1]);
      for (int32_t b = 0; b < NSAMP; ++b) W.push_back(chwgt[k + b * CLD_CHANNELS]);
    }
    std::vector<float> eta(9, 0.0f);
    float dmin[2] = {0, 0};
    int32_t nzeta = -1, fail = 0;
    std::vector<double> u(81, 0.0), etavar(9, 0.0), lambda(9, 0.0), uamat1(9 * CLD_CHANNELS, 0.0);
    const int32_t ndim = 9, nsampl = NSAMP, pass = 0;
    eta_cal2(ndim, nsampl, iv.data(), smat.data(), pass, chwgt.data(), diffrad.data(), eta.data(), dmin, nzeta,
             u.data(), etavar.data(), lambda.data(), uamat1.data(), fail);
    ASSERT_EQ(fail, 0);
    EXPECT_EQ(dmin[0], 25.0f);
    EXPECT_LE(nzeta, c.nzeta_max);
    bool ok = false;
    const std::string prog =
        "import numpy as np\nS=np.array(" + join(S) + ").reshape(-1,9)\nW=np.array(" + join(W) + ").reshape(" +
        std::to_string(NSAMP) + ",-1)\nd=np.array(" + join(d) +
        ")\nA=S.T@W@S\nl,U=np.linalg.eigh(A)\no=np.argsort(-l)\nl=l[o]\nU=U[:,o]\n"
        "t=U.T@(S.T@W@d)\nz=np.zeros(9)\nn=0\n"
        "for j in range(9):\n  if l[j]>25 and n<4:\n    z[j]=t[j]/l[j]\n    n+=1\n"
        "for j in range(n-1,0,-1):\n  if abs(z[j])<np.sqrt(1/l[j]):\n    z[j]=0\n    n=j\n"
        "z[n:]=0\nprint(n)\nprint(' '.join(repr(float(x)) for x in U@z))\nprint(' '.join(repr(float(x)) for x in l))\n";
    const std::vector<std::vector<double>> rows = parse_rows(run_python(prog, &ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(nzeta, static_cast<int32_t>(rows[0][0]));
    for (int m = 0; m < 9; ++m) {
      EXPECT_NEAR(eta[m], rows[1][m], 1e-4 * std::max(1.0, std::fabs(rows[1][m]))) << "eta " << m + 1;
      EXPECT_NEAR(lambda[m], rows[2][m], 1e-6 * std::max(1.0, rows[2][0])) << "eigenvalue " << m + 1;
    }
    for (int j = 0; j < 9; ++j) EXPECT_EQ(etavar[j] > 0.0, j < nzeta || (j < 4 && lambda[j] > 25.0)) << j;
  }
}

// avchan: the channels above max(p_top - 100, 101) hPa in the footprint's view-angle column.
TEST(Avchan, MarksChannelsAboveTheCloud) {
  constexpr int32_t NCH = 6, LDS = 8;
  std::vector<float> senspres(LDS * ZORB_SENS_COLS, 1000.0f);
  // Column 15 (footprints 1 and 30), column 1 (footprints 15 and 16).
  const float col15[NCH] = {50, 100.5f, 102, 390, 410, 899};
  const float col1[NCH] = {950, 950, 950, 100, 950, 950};
  for (int i = 0; i < NCH; ++i) {
    senspres[14 * LDS + i] = col15[i];
    senspres[i] = col1[i];
  }
  struct row {
    const char* name;
    int32_t use, ifov;
    float pcld[2], frac[2];
    std::vector<int32_t> want;
  };
  const std::vector<row> rows = {
      {"height switch off", 0, 1, {150, 600}, {0.5f, 0.5f}, {1, 1, 1, 1, 1, 1}},
      {"no cloud of positive fraction", 1, 30, {150, 600}, {0.0f, 0.0f}, {1, 1, 1, 1, 1, 1}},
      {"top at 150 hPa", 1, 1, {150, 600}, {0.4f, 0.2f}, {1, 1, 0, 0, 0, 0}},
      {"top at 500 hPa, the 150 hPa layer empty", 1, 30, {150, 500}, {0.0f, 0.3f}, {1, 1, 1, 1, 0, 0}},
      {"a negative top is no cloud", 1, 1, {-9999, 500}, {0.3f, 0.3f}, {1, 1, 1, 1, 0, 0}},
      {"column 1", 1, 16, {500, 600}, {0.3f, 0.3f}, {0, 0, 0, 1, 0, 0}},
      {"column 1 from footprint 15", 0, 15, {500, 600}, {0.3f, 0.3f}, {0, 0, 0, 1, 0, 0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<int32_t> tryavg(NCH, -1);
    const int32_t nch = NCH, ncld = 2;
    avchan(nch, ncld, tryavg.data(), r.use, senspres.data(), r.ifov, r.pcld, r.frac, LDS);
    EXPECT_EQ(tryavg, r.want);
  }
}
