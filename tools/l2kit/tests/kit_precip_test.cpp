// The precipitation estimate on the level-2 data kit: the stand-in channel networks against
// held-out kit scenes, and precip_swath over three-granule microwave buffers made from kit
// scenes (clear, with rain cells, with a cell at a corner of the swath, with high terrain and
// unusable footprints).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit_rain.h"
#include "kit_test_support.h"
#include "mw_buf.h"
#include "precip.h"

namespace {

using namespace kit_test;

constexpr int SCANSETS = 45;                 // per granule
constexpr int LINES = 3 * SCANSETS;          // the three granules
constexpr int FIELDS = LINES * MW_BUF_FOV;

// One kit for every test of the file: trained on one infrared channel, and one truth of three
// granules of 45 scan sets from 30 S northward.
struct precip_env {
  temp_dir dir;
  std::string root = dir.path(), kit = root + "/kit", truth = root + "/truth";
  bool ok = false;
  precip_env() {
    ok = run("l2kit", {"train", "--dir", kit, "--channels", "900", "--workers", "2"}) == 0 &&
         run("l2kit", {"truth", "--coef", kit, "--out", truth, "--granules", "3", "--scansets",
                       std::to_string(SCANSETS), "--lat0", "-30", "--clear", "1", "--seed", "4"}) == 0;
  }
  // The simulation with the given rain cells (each "LINE,FOV,SIGMA,DEPTH"); its directory.
  std::string sim(const std::string& name, const std::vector<std::string>& cells) {
    const std::string out = root + "/" + name;
    if (!std::filesystem::exists(out + "/amsu.npy")) {
      std::vector<std::string> args = {"--coef", kit, "--truth", truth, "--out", out, "--workers", "2"};
      for (const std::string& c : cells) {
        args.push_back("--rain-cell");
        args.push_back(c);
      }
      EXPECT_EQ(run("l2sim", args), 0);
    }
    return out;
  }
};

precip_env& env() {
  static precip_env e;
  return e;
}

struct scene {
  std::vector<float> amsu, hsb, geometry, rain, rain_hsb, amsu_clean;
};

scene load_scene(const std::string& dir) {
  scene s;
  s.amsu = load(dir + "/amsu.npy");
  s.amsu_clean = load(dir + "/amsu_clean.npy");
  s.hsb = load(dir + "/hsb.npy");
  s.geometry = load(dir + "/mw_geometry.npy");
  s.rain = load(dir + "/rain_truth.npy");
  s.rain_hsb = load(dir + "/rain_truth_hsb.npy");
  return s;
}

// The buffer as the driver leaves it: cleared, results prefilled (flags 255, corrections
// -9999, rain 0), and the scene's lines gathered.
void fill_buffer(const scene& s) {
  std::memset(mw_buf, 0, sizeof mw_buf);
  for (mw_buf_record& r : mw_buf) {
    std::memset(r.precip_aa_50km, 255, sizeof r.precip_aa_50km);
    std::memset(r.precip_aa_15km, 255, sizeof r.precip_aa_15km);
    std::fill(&r.precip_corr_50km[0][0], &r.precip_corr_50km[0][0] + 6 * 30, -9999.0f);
    std::fill(&r.precip_corr_15km[0][0][0][0], &r.precip_corr_15km[0][0][0][0] + 6 * 270, -9999.0f);
  }
  for (int i = 0; i < FIELDS; ++i) {
    mw_buf_record& r = mw_buf[i / 30];
    const int f = i % 30;
    const float* g = &s.geometry[i * 4];
    amsu_l1b_footprint& a = r.amsu_fov[f];
    for (int c = 0; c < 15; ++c) a.brightness_temp[c] = s.amsu[i * 15 + c];
    a.Latitude = g[0];
    a.satzen = g[1];
    a.landFrac = g[2];
    a.topog = g[3];
    for (int m = 0; m < 3; ++m)
      for (int n = 0; n < 3; ++n) {
        hsb_l1b_footprint& h = r.hsb_fov[f][m][n];
        for (int c = 0; c < 5; ++c) h.brightness_temp[c] = s.hsb[(i * 9 + 3 * m + n) * 5 + c];
        h.Latitude = g[0];
        h.satzen = g[1];
        h.topog = g[3];
      }
  }
}

// The current granule: buffer lines 46..90 (0-based grid lines 45..89).
constexpr int CUR0 = SCANSETS, CUR1 = 2 * SCANSETS - 1;

void run_swath() { ASSERT_EQ(precip_swath(1, CUR0 + 1, CUR1 + 1, LINES), 0); }

TEST(KitPrecip, Channel7EstimateAndLimbCorrectionsOnHeldOutScenes) {
  precip_env& e = env();
  ASSERT_TRUE(e.ok);
  const scene s = load_scene(e.sim("clear", {}));
  const std::vector<float> nadir = load(e.root + "/clear/amsu_nadir.npy");
  // Channel 7 from the other channels, against the truth's channel 7 without noise.
  auto w = std::make_unique<precip_fields>();
  fill_buffer(s);
  for (int L = 0; L < LINES; ++L)
    for (int f = 0; f < 30; ++f) {
      for (int c = 0; c < 15; ++c) w->tb_amsu[c][L][f] = mw_buf[L].amsu_fov[f].brightness_temp[c];
      w->satzen_amsu[L][f] = mw_buf[L].amsu_fov[f].satzen;
      w->landfrac_amsu[L][f] = mw_buf[L].amsu_fov[f].landFrac;
    }
  ch7_est(*w, 0, LINES - 1);
  double ssq = 0;
  for (int i = 0; i < FIELDS; ++i) {
    const double d = w->tb_amsu[6][i / 30][i % 30] - s.amsu_clean[i * 15 + 6];
    ssq += d * d;
  }
  const double rms = std::sqrt(ssq / FIELDS);
  EXPECT_LT(rms, 0.3) << "channel 7 RMS " << rms << " K";
  // The limb corrections remove at least 80 % of the angle dependence of channels 4-8: the
  // mean departure from the nadir value per footprint position, RMS over the positions.
  ch4_sac(*w, 0, LINES - 1);
  ch5_sac(*w, 0, LINES - 1);
  ch6_sac(*w, 0, LINES - 1);
  ch7_sac(*w, 0, LINES - 1);
  ch8_sac(*w, 0, LINES - 1);
  for (int k = 4; k <= 8; ++k) {
    double raw = 0, corr = 0;
    for (int f = 0; f < 30; ++f) {
      double dr = 0, dc = 0;
      for (int L = 0; L < LINES; ++L) {
        const int i = L * 30 + f;
        dr += s.amsu_clean[i * 15 + k - 1] - nadir[i * 15 + k - 1];
        dc += w->tbc_amsu[k - 4][L][f] - nadir[i * 15 + k - 1];
      }
      raw += (dr / LINES) * (dr / LINES);
      corr += (dc / LINES) * (dc / LINES);
    }
    raw = std::sqrt(raw / 30);
    corr = std::sqrt(corr / 30);
    EXPECT_LT(corr, 0.2 * raw) << "channel " << k << ": angle dependence " << raw << " K, after correction " << corr;
  }
}

TEST(KitPrecip, ClearSwathHasNoPerturbationAndGradedFlags) {
  precip_env& e = env();
  ASSERT_TRUE(e.ok);
  fill_buffer(load_scene(e.sim("clear", {})));
  // Unusable footprints inside the current granule: channel 3 at 30 K (unusable), channel 13
  // out of range (usable); high terrain at 65 N (1600 m) and 65 S (600 m), not at 10 N (1900 m).
  mw_buf[60].amsu_fov[10].brightness_temp[2] = 30.0f;
  mw_buf[62].amsu_fov[12].brightness_temp[12] = 400.0f;
  struct terrain {
    int line, fov;
    double lat, height;
    bool high;
  };
  const terrain t[] = {{58, 20, 65, 1600, true}, {64, 6, -65, 600, true}, {66, 15, 10, 1900, false}};
  for (const terrain& x : t)
    for (auto& row : mw_buf[x.line].hsb_fov[x.fov])
      for (hsb_l1b_footprint& h : row) {
        h.Latitude = x.lat;
        h.topog = static_cast<float>(x.height);
      }
  run_swath();
  const precip_fields& w = precip_work;
  for (int L = CUR0; L <= CUR1; ++L)
    for (int f = 0; f < 30; ++f) {
      const mw_buf_record& r = mw_buf[L];
      const bool bad = (L == 60 && f == 10) || (L == 58 && f == 20) || (L == 64 && f == 6);
      const bool edge = f < 2 || f > 27;
      for (int c = 0; c < 5; ++c) {
        if (edge || bad) {
          ASSERT_EQ(r.precip_aa_50km[c][f], 255) << L << "," << f;
        } else if (!w.mask_amsu[L][f]) {
          ASSERT_EQ(r.precip_aa_50km[c][f], 0) << L << "," << f << " channel " << c + 4;
          ASSERT_EQ(r.precip_corr_50km[c][f], 0.0f);
        }
      }
      if (bad) {
        EXPECT_EQ(w.bad_amsu[L][f], 1) << L << "," << f;
        EXPECT_EQ(r.precip_rain_50km[f], 0.0f);
      }
    }
  EXPECT_EQ(w.bad_amsu[62][12], 0);   // channel 13 does not count
  EXPECT_EQ(w.elev_amsu[66][15], 0);  // 1900 m at 10 N is not high
  EXPECT_EQ(w.elev_amsu[58][20], 1);
  EXPECT_EQ(w.elev_amsu[64][6], 1);
  // The kit's clear scenes fall below the fixed slot-5 threshold at a few spots (the
  // outermost footprints and land, where the kit's 183 +- 7 GHz channel is a little cold for
  // its channel 5): rare, with next to no rain; the box still covers the swath.
  int detected = 0;
  for (int j = 0; j < 3 * LINES; ++j)
    for (int s = 0; s < 90; ++s) detected += w.detect_hsb[j][s];
  EXPECT_LT(detected, 3 * LINES * 90 / 200);
  EXPECT_EQ(w.box_amsu[0], 0);
  EXPECT_EQ(w.box_amsu[1], LINES - 1);
  float most = 0;
  for (int L = 0; L < LINES; ++L)
    for (int f = 0; f < 30; ++f) most = std::max(most, mw_buf[L].precip_rain_50km[f]);
  EXPECT_LT(most, 0.5f);
}

// Distance (AMSU footprints) of a grid point to the nearest cell centre.
double distance(const std::vector<l2kit::rain_cell>& cells, double y, double x) {
  double d = 1e9;
  for (const auto& c : cells) d = std::min(d, std::hypot(y - c.line, x - c.fov));
  return d;
}

TEST(KitPrecip, RainCellsAreFlaggedCorrectedAndRainedOn) {
  precip_env& e = env();
  ASSERT_TRUE(e.ok);
  const std::vector<std::string> texts = {"61,15,1.5,40", "72,8,1.2,30"};
  std::vector<l2kit::rain_cell> cells(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) ASSERT_TRUE(l2kit::parse_rain_cell(texts[i], cells[i]));
  // The clear scene's false alarms, the same noise in both.
  fill_buffer(load_scene(e.sim("clear", {})));
  run_swath();
  const std::vector<int> clear(&precip_work.mask_amsu[0][0], &precip_work.mask_amsu[0][0] + FIELDS);
  const scene s = load_scene(e.sim("cells", texts));
  fill_buffer(s);
  run_swath();
  int cores = 0;
  for (int L = CUR0; L <= CUR1; ++L)
    for (int f = 2; f <= 27; ++f) {
      const mw_buf_record& r = mw_buf[L];
      const double d = distance(cells, L, f);
      if (s.rain[L * 30 + f] > 3.0) {   // a truth core
        ++cores;
        // Channel 8, the least depressed, is graded at the centres of the cells.
        const int graded = s.rain[L * 30 + f] > 10.0 ? 5 : 4;
        for (int c = 0; c < graded; ++c) EXPECT_GE(r.precip_aa_50km[c][f], 1) << L << "," << f << " channel " << c + 4;
        EXPECT_LT(r.precip_corr_50km[0][f], -0.5f) << L << "," << f;
        EXPECT_GT(r.precip_rain_50km[f], 0.0f) << L << "," << f;
      }
      if (d > 6.0 && !clear[L * 30 + f]) {
        for (int c = 0; c < 5; ++c) EXPECT_EQ(r.precip_aa_50km[c][f], 0) << L << "," << f;
        EXPECT_EQ(r.precip_rain_50km[f], 0.0f) << L << "," << f;
      }
    }
  EXPECT_GE(cores, 6);
  // At 15 km: rain inside the cells' cores, none far from them.
  for (int L = CUR0; L <= CUR1; ++L)
    for (int f = 2; f <= 27; ++f)
      for (int m = 0; m < 3; ++m)
        for (int n = 0; n < 3; ++n) {
          const double y = L + (m - 1) / 3.0, x = f + (n - 1) / 3.0;
          const float rain = mw_buf[L].precip_rain_15km[f][m][n];
          if (s.rain_hsb[(L * 30 + f) * 9 + 3 * m + n] > 5.0) {
            EXPECT_GT(rain, 0.0f) << L << "," << f << "," << m << n;
          }
          if (distance(cells, y, x) > 6.0 && !clear[L * 30 + f]) {
            EXPECT_EQ(rain, 0.0f) << L << "," << f << "," << m << n;
          }
        }
}

TEST(KitPrecip, CornerCellIsLeftAloneAndNeighbourGranulesKeepTheir50kmMembers) {
  precip_env& e = env();
  ASSERT_TRUE(e.ok);
  // A cell at the corner of the swath (line 0, footprint 29), the current granule being the
  // first (no previous granule), and a cell in the middle of the next granule.
  const scene s = load_scene(e.sim("corner", {"0,29,2,40", "70,14,1.5,40"}));
  fill_buffer(s);
  ASSERT_EQ(precip_swath(1, 1, SCANSETS, LINES), 0);
  const precip_fields& w = precip_work;
  int corner = 0;
  for (int L = 1; L < SCANSETS; ++L)
    for (int f = 2; f <= 27; ++f)
      if (w.region_amsu[L][f]) {
        ++corner;
        for (int c = 0; c < 5; ++c) EXPECT_EQ(mw_buf[L].precip_aa_50km[c][f], 255) << L << "," << f;
        EXPECT_EQ(mw_buf[L].precip_rain_50km[f], 0.0f);
      }
  EXPECT_GE(corner, 4);
  for (int j = 3; j < 3 * SCANSETS; ++j)
    for (int sp = 6; sp <= 83; ++sp)
      if (w.region_hsb[j][sp]) {
        EXPECT_EQ(mw_buf[j / 3].precip_aa_15km[0][sp / 3][j % 3][sp % 3], 255);
        EXPECT_EQ(mw_buf[j / 3].precip_rain_15km[sp / 3][j % 3][sp % 3], 0.0f);
      }
  // The next granule's lines: 50-km members untouched (prefill), 15-km members written
  // (the cell there is graded); channel 9 untouched everywhere.
  bool graded15 = false;
  for (int L = SCANSETS; L < LINES; ++L)
    for (int f = 0; f < 30; ++f) {
      for (int c = 0; c < 6; ++c) {
        ASSERT_EQ(mw_buf[L].precip_aa_50km[c][f], 255);
        ASSERT_EQ(mw_buf[L].precip_corr_50km[c][f], -9999.0f);
      }
      ASSERT_EQ(mw_buf[L].precip_rain_50km[f], 0.0f);
      for (int m = 0; m < 3; ++m)
        for (int n = 0; n < 3; ++n) {
          const uint8_t v = mw_buf[L].precip_aa_15km[0][f][m][n];
          graded15 = graded15 || (v >= 1 && v <= 2);
        }
    }
  EXPECT_TRUE(graded15);
  for (int L = 0; L < MW_BUF_LINES; ++L)
    for (int f = 0; f < 30; ++f) {
      ASSERT_EQ(mw_buf[L].precip_aa_50km[5][f], 255);
      ASSERT_EQ(mw_buf[L].precip_corr_50km[5][f], -9999.0f);
      for (int m = 0; m < 3; ++m)
        for (int n = 0; n < 3; ++n) {
          ASSERT_EQ(mw_buf[L].precip_aa_15km[5][f][m][n], 255);
          ASSERT_EQ(mw_buf[L].precip_corr_15km[5][f][m][n], -9999.0f);
        }
    }
  // Lines beyond the buffer are not read: the estimate stops at its last line and goes on.
  EXPECT_EQ(precip_swath(1, 1, SCANSETS, MW_BUF_LINES + 20), 0);
}

}  // namespace
