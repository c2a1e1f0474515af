// The cloud-clearing score of the regression stage on fields of regard of the level-2 data
// kit, with the eigenvectors and the limit that l2reg trains: clear fields of regard as a
// successful cloud clearing leaves them (the clear column with a third of the instrument
// noise) score below the limit; spots of the same atmospheres under cloud, left uncleared
// (one spot's radiances with the instrument noise as the cloud-cleared ones), score above
// it, overcast spots always and broken cloud for the most part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kit_eval.h"
#include "kit_files.h"
#include "kit_model.h"
#include "kit_scenes.h"
#include "kit_spots.h"
#include "kit_truth.h"
#include "l2_blocks.h"
#include "l2_stage_startup.h"
#include "pliv_retrieval.h"
#include "reg_apply.h"
#include "reg_kit_fixture.h"
#include "reg_train.h"
#include "science.h"
#include "step_kit_support.h"
#include "test_spawn.h"
#include "vesk_rta_common.h"
#include "zorb_passes.h"
#include "zorb_ret_control.h"

namespace {

constexpr double TAI = l2reg::kit_trained::TAI;

// One field of regard of the kit: its truth and, per channel, the clear column and the
// overcast column of each cloud layer.
struct field {
  level2_data truth{};
  std::vector<l2kit::channel_radiances> rad;
};

class pliv_score_kit : public l2reg::kit_trained {
 protected:
  // Field of regard i of the kit by day (even i) or by night (odd i), a place and an
  // atmosphere as the trainer draws them (other seeds) under the kit's clouds, seen at a view
  // angle within +-48 degrees. False when the kit's model refuses it.
  static bool draw_field(int i, field& f) {
    const int s = i % 2;
    f.truth = l2reg::draw_state(77001, s, i, true);
    level2_data& t = f.truth;
    synthmodel::random_stream r(l2kit::scene_seed(77003, i));
    t.scanang = static_cast<float>(r.between(-48.0, 48.0));
    t.sat_height = l2kit::SATELLITE_HEIGHT_KM;
    t.nSurfSup = l2kit::surface_level(t.PSurfStd);
    t.dn = s + 1;
    l2kit::prepared_state p;
    if (!l2kit::prepare_state(t, t.sat_height, t.scanang, p)) return false;
    f.rad.assign(static_cast<size_t>(freqs.nchan_ir), {});
    l2kit::channel_path c{};
    for (int ch = 1; ch <= freqs.nchan_ir; ++ch) {
      if (!l2kit::fast_path(ch, p, c)) return false;
      f.rad[ch - 1] = l2kit::radiances(ch, p, c);
      if (!(f.rad[ch - 1].clear > 0.0f)) return false;
    }
    return true;
  }

  // The cloud-clearing score of radiances rad (infrared channels 1..n) taken as the
  // cloud-cleared ones of footprint fp at the field's view angle, through the stage driver
  // (its return code in last_code_).
  static float score_of(const field& f, const std::vector<float>& rad, int fp) {
    scan_set_record& r = scan_set_data[fp - 1];
    std::memset(&r, 0, sizeof r);
    std::fill(std::begin(r.vesk_cc.radiances), std::end(r.vesk_cc.radiances), VESK_FILL_F);
    std::copy(rad.begin(), rad.end(), r.vesk_cc.radiances);
    r.vesk_cc.geo.scanang = f.truth.scanang;
    for (auto& line : r.vesk)
      for (vesk_l1b_footprint& spot : line) spot = r.vesk_cc;
    r.amsu.scanang = f.truth.scanang;
    r.amsu.footprint_index = fp - 1;
    l2d_cc[fp - 1] = l2reg::start_record(f.truth);
    l2d_cc[fp - 1].dn = f.truth.dn;
    int32_t codes[L2_FOOTPRINTS] = {};
    ret_driver_ifg(fp, 1, codes);
    last_code_ = codes[fp - 1];
    return l2d_guess[fp - 1].Initial_CC_score;
  }

  static inline int32_t last_code_ = 0;
};

// Scores of one kind of spot against the limit: how many, how many the stage rejected.
struct tally {
  std::vector<float> v;
  int rejected = 0;
  void add(float score, bool bad) {
    v.push_back(score);
    rejected += bad ? 1 : 0;
  }
  float median() {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0f : v[v.size() / 2];
  }
  std::string text() {
    if (v.empty()) return "none";
    std::sort(v.begin(), v.end());
    char b[160];
    std::snprintf(b, sizeof b, "%3d of %3zu rejected; score %.2f / %.2f / %.2f (min / median / max)", rejected,
                  v.size(), v.front(), v[v.size() / 2], v.back());
    return b;
  }
};

// The stage with the trained limit and the score test on: kit fields of regard by day and
// by night, at view angles across the swath, over sea, land and coast. A clear field of
// regard cloud-cleared (its clear column with a third of the noise) passes; so does one
// clear spot with the full noise. Spots under cloud, left uncleared: the figures per cloud
// height (tops above 525 hPa or below) and the spot's total cloud fraction are printed. The
// kit's black clouds are smooth in wavenumber and a low one looks like a cold raised surface,
// which the clear eigenvectors explain: only thick high cloud leaves a residual above the
// limit, and the test asserts that much of it and that a rejected spot is reported as such.
TEST_F(pliv_score_kit, ClearedClearPassesAndThickHighCloudIsRejected) {
  const std::map<std::string, double> fig = stats();
  ASSERT_TRUE(fig.count("score_lmt"));
  const float limit = static_cast<float>(fig.at("score_lmt"));
  // The limit lies above the clear held-out scores it was made from.
  EXPECT_GT(limit, fig.at("clear_score_max"));
  {
    std::ifstream in(out() + "/" + l2reg::NAMELIST_FILE);
    std::string line, text;
    while (std::getline(in, line))
      if (line.find("score_lmt") != std::string::npos) text = line.substr(line.find('=') + 1);
    ASSERT_FALSE(text.empty());
    EXPECT_NEAR(std::stof(text), limit, 1e-5f * limit);
  }
  std::mt19937 rng;
  std::normal_distribution<float> normal(0.0f, 1.0f);
  const int nchan = freqs.nchan_ir;
  std::vector<float> nedn(static_cast<size_t>(nchan)), rad(static_cast<size_t>(nchan));
  for (int ch = 1; ch <= nchan; ++ch) nedn[ch - 1] = freqs.noise[freqs_ir_index(ch)];
  const auto noisy = [&](float scale) {
    std::vector<float> v(rad);
    for (int ch = 0; ch < nchan; ++ch) v[ch] += scale * nedn[ch] * normal(rng);
    return v;
  };
  // The stage on radiances v: the score, and the footprint rejected by the score test
  // exactly when the score lies above the limit (return code 1, icc_bad_rad in the
  // cloud-clearing record, the failure flags), the score in the best record either way.
  const auto judge = [&](const field& f, const std::vector<float>& v, int fp, tally& t) {
    const float score = score_of(f, v, fp);
    const bool bad = score > limit;
    EXPECT_EQ(last_code_ == 1, bad) << score;
    EXPECT_EQ(l2d_cc[fp - 1].icc_bad_rad, bad ? 1 : 0);
    EXPECT_EQ(l2d_zorb_mwret[fp - 1].icc_bad_rad, bad ? 1 : 0);
    if (bad) {
      EXPECT_EQ(l2d_best[fp - 1].bad_1st_regres, 1);
    }
    EXPECT_EQ(l2d_best[fp - 1].Initial_CC_score, score);
    t.add(score, last_code_ == 1);
  };

  // Both schemes (their eigenvectors are one basis) on the same fields and noise.
  for (int scheme = 0; scheme < 2; ++scheme) {
    SCOPED_TRACE(scheme == 0 ? "pass scheme" : "class scheme");
    l2reg::load_trained(scheme);
    pliv_ret_control.scoreon = 1;
    pliv_ret_control.score_lmt = limit;
    rng.seed(4242);
    tally cleared, one_spot, overcast[2], broken[2][3];
    int fields = 0;
    for (int i = 0; i < 80; ++i) {
      field f;
      if (!draw_field(i, f)) continue;
      ++fields;
      const int fp = 5 + i % 20;
      for (int ch = 0; ch < nchan; ++ch) rad[ch] = f.rad[ch].clear;
      judge(f, noisy(1.0f / 3.0f), fp, cleared);
      judge(f, noisy(1.0f), fp, one_spot);
      const level2_data& t = f.truth;
      const auto height = [&](int w) { return t.PCldTopStd[w] < 525.0f ? 0 : 1; };
      for (int w = 0; w < t.numCloud && w < 2; ++w) {
        for (int ch = 0; ch < nchan; ++ch) rad[ch] = f.rad[ch].cloud[w];
        judge(f, noisy(1.0f), fp, overcast[height(w)]);
      }
      for (int s = 0; s < 9; s += 2) {
        const float f0 = t.numCloud > 0 ? t.cldfrc_spot[0][s] : 0.0f, f1 = t.numCloud > 1 ? t.cldfrc_spot[1][s] : 0.0f;
        if (f0 + f1 < 0.05f) continue;
        const int band = f0 + f1 < 0.2f ? 0 : f0 + f1 < 0.5f ? 1 : 2;
        for (int ch = 0; ch < nchan; ++ch) rad[ch] = static_cast<float>(l2kit::mix_spot(t, f.rad[ch], s));
        judge(f, noisy(1.0f), fp, broken[height(f1 > f0 ? 1 : 0)][band]);
      }
    }
    ASSERT_GE(fields, 60);
    std::printf("%s scheme, score_lmt %.3f\n", scheme == 0 ? "pass" : "class", limit);
    std::printf("clear, cloud-cleared (noise / 3)     %s\n", cleared.text().c_str());
    std::printf("clear, one spot                      %s\n", one_spot.text().c_str());
    const char* hname[2] = {"high", "low "};
    const char* fname[3] = {"0.05-0.2", "0.2-0.5 ", "0.5-1   "};
    for (int h = 0; h < 2; ++h) {
      std::printf("overcast, %s                       %s\n", hname[h], overcast[h].text().c_str());
      for (int b = 0; b < 3; ++b)
        std::printf("broken, %s, fraction %s    %s\n", hname[h], fname[b], broken[h][b].text().c_str());
    }
    EXPECT_EQ(cleared.rejected, 0);
    EXPECT_EQ(one_spot.rejected, 0);
    ASSERT_GE(overcast[0].v.size(), 20u);
    EXPECT_GE(overcast[0].rejected, 0.2 * static_cast<double>(overcast[0].v.size()));
    EXPECT_GT(overcast[0].median(), one_spot.median());
  }
}


// The initial cloud clearing's output as the regression stage receives it: kit fields of
// regard (nine spots with the instrument noise, by night) through ret_driver_ccc without its
// rejection tests, then the stage with the trained limit. Clear fields, cleared by the
// nine-spot mean (a third of the noise), pass. Every field is rejected exactly when its
// score lies above the limit. The broken-cloud fields are printed with the clearing's noise
// amplification, the RMS departure of their cleared radiances from the truth's clear ones in
// NEdN and the score: on this kit a clearing that leaves much of the cloud (departures of
// tens to hundreds of NEdN, the window channels too cold) leaves a spectrum the clear
// eigenvectors explain, and the score does not see it.
TEST_F(pliv_score_kit, InitialClearingThenTheScore) {
  const std::map<std::string, double> fig = stats();
  ASSERT_TRUE(fig.count("score_lmt"));
  const float limit = static_cast<float>(fig.at("score_lmt"));
  l2kit::load_mw_model();
  step_kit::configure_passes();
  zorb_ret_control_block& z = zorb_ret_control;
  z.when_cold = 0.0f;
  z.etarej0_thresh = z.etarej0_thresh_ocean = z.etarej0_thresh_cold = z.etarej0_thresh_cold_ocean = 1e6f;
  z.ampl_eta0_thresh = z.ampl_eta0_thresh_cold = 1e6f;
  z.totcld_thresh = 10.0f;
  z.aeff1_1_thresh = 1e6f;
  l2reg::load_trained(0);
  pliv_ret_control.scoreon = 1;
  pliv_ret_control.score_lmt = limit;

  std::vector<level2_data> fields;
  for (int i = 0; i < 6; ++i) fields.push_back(l2reg::draw_state(77011, 1, i));
  const size_t nclear = fields.size();
  for (const level2_data& r : step_kit::two_layer_truths(TAI, 6, [](const level2_data& r) {
         return step_kit::spot_spread(r, -1) >= 0.3f;
       }))
    fields.push_back(r);
  ASSERT_GE(fields.size(), nclear + 4);
  std::mt19937 rng(515);
  std::vector<float> clear;
  int cleared_clear = 0;
  for (size_t k = 0; k < fields.size(); ++k) {
    const int32_t fp = static_cast<int32_t>(k % 30) + 1;
    const int f = fp - 1;
    for (level2_data* a : {l2d_best, l2d_cc, l2d_guess, l2d_pliv, l2d_zorb_mwret, l2d_mw}) a[f] = level2_data{};
    lzorb_ret_data[f] = ret_parm{};
    ASSERT_TRUE(step_kit::prepare_field(fields[k], fp, &rng, clear)) << k;
    l2d_best[f].RetQAFlag = 0x1F;
    int32_t initial[L2_FOOTPRINTS] = {};
    ret_driver_ccc(fp, 1, 0, initial);
    const int32_t cc_code = initial[f];
    const float amp = l2d_cc[f].CC1_noise_eff_amp_factor;
    double dev = 0.0;
    int ndev = 0;
    for (int ch = 1; ch <= freqs.nchan_ir; ++ch) {
      const float v = scan_set_data[f].vesk_cc.radiances[ch - 1];
      if (v == -9999.0f) continue;
      dev += std::pow((v - clear[ch - 1]) / freqs.noise[freqs_ir_index(ch)], 2);
      ++ndev;
    }
    const double rms = ndev > 0 ? std::sqrt(dev / ndev) : -1.0;
    int32_t codes[L2_FOOTPRINTS] = {};
    ret_driver_ifg(fp, 1, codes);
    const float score = l2d_guess[f].Initial_CC_score;
    std::printf("%s field %zu: clearing code %d, noise amplification %.2f, cleared - clear %.2f NEdN (%d), score %.2f, code %d%s\n",
                k < nclear ? "clear " : "broken", k, cc_code, amp, rms, ndev, score, codes[f], codes[f] == 1 ? " (rejected)" : "");
    EXPECT_EQ(codes[f] == 1, score > limit) << k;
    EXPECT_EQ(l2d_cc[f].icc_bad_rad, score > limit ? 1 : 0);
    if (k < nclear && cc_code == CC1_OK) {
      ++cleared_clear;
      EXPECT_LE(score, limit) << k;
    }
  }
  EXPECT_GE(cleared_clear, 5);
}

}  // namespace
