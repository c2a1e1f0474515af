// Standard products: the hydrostatic heights and layer masses against the hypsometric
// equation and an independent scipy integration (std_oracle.py), the columns against numpy
// sums, mixing ratios of well-mixed columns, the lowest standard level, the cloud fields,
// the error products, the interpolation table and records without a usable surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "l2_geophys.h"
#include "level2_records.h"
#include "std_products.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

const std::string ORACLE = std::string(SOURCE_DIR) + "/l2/tests/std_oracle.py";
constexpr float STD_PRESSURES[L2_STD_LEVELS] = {1100, 1000, 925, 850, 700, 600, 500, 400, 300, 250,
                                                200,  150,  100, 70,  50,  30,  20,  15,  10,  7,
                                                5,    3,    2,   1.5, 1,   0.5, 0.2, 0.1};
constexpr double R_GAS = 8.314472, M_AIR = 0.028964, M_H2O = 0.0180152, M_O3 = 0.0479982, AVOGADRO = 6.022142e23;
constexpr double LAT = 40.0, LON = 10.0;
constexpr float TOPOG = 500.0f;

// Support level k (1..100): the bottoms of the layers of a 101-level grid from 0.005 to
// 1100 hPa, p = 1100 (l / 101)^K.
float support_pressure(int k) {
  const double e = std::log(1100.0 / 0.005) / std::log(101.0);
  return static_cast<float>(1100.0 * std::pow((k + 1) / 101.0, e));
}

// A temperature profile: isothermal, or a standard troposphere under a warming stratosphere.
float temperature(float p, bool isothermal) {
  if (isothermal) return 250.0f;
  const double trop = std::max(216.65, 288.0 * std::pow(p / 1013.25, 0.1903));
  return static_cast<float>(p < 10.0f ? 216.65 + 10.0 * std::log(10.0 / p) : trop);
}

std::string json_list(const float* v, int n) {
  std::ostringstream o;
  o.precision(9);
  o << '[';
  for (int i = 0; i < n; ++i) o << (i ? "," : "") << v[i];
  return o.str() + "]";
}

class StdProducts : public ::testing::Test {
 protected:
  test_pcf pcf;
  level2_data rec{}, err{};
  float p[L2_LEVELS];

  void SetUp() override {
    pcf.install();
    level2_granhdr& g = std_products_granule();
    for (int k = 1; k <= L2_LEVELS; ++k) p[k - 1] = g.pressSupp[k - 1] = l2h_ret.plev[k - 1] = support_pressure(k);
    std::copy(std::begin(STD_PRESSURES), std::end(STD_PRESSURES), g.pressStd);
    std_product_interpolate_forget();
  }
  void TearDown() override { std_products_use_granule(nullptr); }

  // A column with surface pressure psurf over support level n (lowest level above or below
  // the surface), temperatures of the profile, water and ozone layer amounts scaled from the
  // air of each layer (0 for a dry column).
  void column(float psurf, int32_t n, bool isothermal, double water_scale = 0.0, double ozone_scale = 0.0) {
    const int32_t one = 1;
    fill_l2d(&rec, one);
    fill_l2d(&err, one);
    rec.Latitude = LAT, rec.Longitude = LON, rec.topog = TOPOG;
    rec.PSurfStd = psurf;
    rec.nSurfSup = n;
    for (int k = 1; k <= L2_LEVELS; ++k) {
      rec.TAirSup[k - 1] = temperature(p[k - 1], isothermal);
      const double dp = p[k - 1] - (k == 1 ? 0.005 : p[k - 2]);
      const double air = dp * 100.0 / (M_AIR / AVOGADRO * 9.8) * 1e-4;   // molecules/cm2
      rec.H2OCDSup[k - 1] = static_cast<float>(water_scale * air * std::pow(p[k - 1] / 1000.0, 3));
      rec.O3CDSup[k - 1] = static_cast<float>(ozone_scale * air);
      rec.COCDSup[k - 1] = static_cast<float>(1e-7 * air);
      // Errors: 1 K, and 10, 20 and 15 % of the water, ozone and CO amounts.
      err.TAirSup[k - 1] = 1.0f;
      err.H2OCDSup[k - 1] = 0.1f;
      err.O3CDSup[k - 1] = 0.2f;
      err.COCDSup[k - 1] = 0.15f;
    }
    // The surface air temperature as the interpolation gives it.
    const float w = (psurf - p[n - 2]) / (p[n - 1] - p[n - 2]);
    rec.TSurfAir = (1 - w) * rec.TAirSup[n - 2] + w * rec.TAirSup[n - 1];
  }
  // The lowest support level the radiance model would take for psurf: the first level at
  // least as deep as psurf - 5 hPa.
  int32_t surface_level(float psurf) const {
    int32_t n = L2_LEVELS;
    while (n > 1 && p[n - 2] + 5.0f > psurf) --n;
    return n;
  }
  struct heights {
    float h2o[L2_LEVELS + 1], o3[L2_LEVELS + 1], alt[L2_LEVELS], mass[L2_LEVELS];
  };
  heights run_eval_mr() {
    heights h;
    eval_mr(rec.Latitude, rec.Longitude, p, rec.TAirSup, rec.H2OCDSup, rec.O3CDSup, rec.nSurfSup, rec.PSurfStd,
            rec.TSurfAir, rec.topog, h.h2o, h.o3, h.alt, h.mass);
    return h;
  }
  // The oracle's heights (levels 1..n), masses (layers 1..n) and columns (water, ozone);
  // without `heights` only the columns.
  std::vector<std::vector<double>> oracle(bool heights = true) {
    std::ostringstream js;
    js.precision(9);
    js << "{\"lat\":" << LAT << ",\"lon\":" << LON << ",\"topog\":" << rec.topog << ",\"psurf\":" << rec.PSurfStd
       << ",\"tsurf_air\":" << rec.TSurfAir << ",\"n\":" << rec.nSurfSup << ",\"p\":" << json_list(p, L2_LEVELS)
       << ",\"t\":" << json_list(rec.TAirSup, L2_LEVELS) << ",\"h2o\":" << json_list(rec.H2OCDSup, L2_LEVELS)
       << ",\"o3\":" << json_list(rec.O3CDSup, L2_LEVELS) << ",\"heights\":" << (heights ? "true" : "false") << "}";
    const std::string path = pcf.write_text("std_oracle.json", js.str());
    int status = -1;
    const std::string out = run_command("/usr/bin/python3 " + ORACLE + " " + path, &status);
    EXPECT_EQ(status, 0) << out;
    // Lines "heights ...", "masses ...", "columns w o": the numbers after the word.
    std::vector<std::vector<double>> rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string word;
      ls >> word;
      std::vector<double> v;
      double x;
      while (ls >> x) v.push_back(x);
      rows.push_back(v);
    }
    EXPECT_EQ(rows.size(), 3u) << out;
    if (status != 0 || rows.size() != 3) rows.clear();
    return rows;
  }
  void products() {
    gen_std_cloud_products(rec, err);
    gen_std_products(rec);
  }
};

TEST_F(StdProducts, HeightsAndMassesOfADryColumn) {
  struct {
    const char* what;
    float psurf;
    int32_t n;
    bool isothermal;
  } const cases[] = {
      {"isothermal, surface below level n", 1030.0f, 97, true},
      {"isothermal, surface above level n", 1030.0f, 98, true},
      {"standard profile", 1013.0f, 97, false},
      {"standard profile, high ground", 850.0f, 91, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    column(c.psurf, c.n, c.isothermal);
    const heights h = run_eval_mr();
    const auto want = oracle();
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(want[0].size(), static_cast<size_t>(c.n));
    double worst = 0;
    for (int k = 1; k <= c.n; ++k) {
      EXPECT_NEAR(h.alt[k - 1], want[0][k - 1], 1.0) << "level " << k;
      // gerk's absolute error bound (1 kg/m2 on the accumulated mass) allows more than this.
      EXPECT_NEAR(h.mass[k - 1], want[1][k - 1], 1e-4 * want[1][k - 1] + 1e-3) << "layer " << k;
      worst = std::max(worst, std::fabs(h.alt[k - 1] - want[0][k - 1]));
    }
    for (int k = c.n + 1; k <= L2_LEVELS; ++k) EXPECT_EQ(h.alt[k - 1], 0.0f);
    // The air above level n weighs its pressure.
    double total = 0;
    for (int k = 1; k <= c.n; ++k) total += h.mass[k - 1];
    const float zero = 0.0f;
    EXPECT_NEAR(total, p[c.n - 1] * 100.0 / gravity(TOPOG, zero, zero, LAT, LON), 0.005 * total);
    // Isothermal: the hypsometric height R T / (M g) ln(psurf / p) with the surface gravity,
    // to 0.5 % below 25 km (where gravity has fallen by less than 2 h / R, 0.8 %).
    if (c.isothermal) {
      const double g = gravity(TOPOG, zero, zero, LAT, LON);
      for (int k = 1; k <= c.n; ++k) {
        const double hyps = R_GAS * 250.0 / (M_AIR * g) * std::log(c.psurf / p[k - 1]);
        if (hyps > 25000.0) continue;
        EXPECT_NEAR(h.alt[k - 1] - TOPOG, hyps, 0.005 * std::fabs(hyps) + 0.01) << "level " << k;
      }
    }
    std::printf("%s: largest height difference from scipy %.3f m\n", c.what, worst);
  }
  expect_clean_log(pcf);
}

TEST_F(StdProducts, ASurfaceWithinATenthOfAHectopascalOfALevelHasNoPartialLayer) {
  const int32_t n = 97;
  column(p[n - 1], n, false, 0.01, 1e-6);
  const heights on = run_eval_mr();
  EXPECT_EQ(on.alt[n - 1], TOPOG);
  EXPECT_EQ(on.h2o[n], 0.0f);   // entry n + 1: no partial layer
  for (const float dp : {0.05f, -0.09f}) {
    rec.PSurfStd = p[n - 1] + dp;
    const heights near = run_eval_mr();
    EXPECT_EQ(near.alt[n - 1], TOPOG) << dp;
    EXPECT_EQ(near.h2o[n], 0.0f) << dp;
    for (int k = 1; k <= n; ++k) EXPECT_EQ(near.alt[k - 1], on.alt[k - 1]) << k;
  }
  rec.PSurfStd = p[n - 1] + 0.2f;
  const heights partial = run_eval_mr();
  EXPECT_NE(partial.alt[n - 1], TOPOG);
  EXPECT_GT(partial.h2o[n], 0.0f);
  EXPECT_NEAR(partial.h2o[n], partial.h2o[n - 1], 0.01 * partial.h2o[n - 1]);   // the same mixing ratio
}

TEST_F(StdProducts, ColumnsAreTheSumsOfTheLayerAmountsDownToTheSurface) {
  for (const auto& [psurf, n] : {std::pair<float, int32_t>{1030.0f, 97}, {1030.0f, 98}, {1013.0f, 97}, {700.0f, 86}}) {
    SCOPED_TRACE(testing::Message() << psurf << " hPa, level " << n);
    column(psurf, n, false, 0.01, 1e-6);
    products();
    const auto want = oracle(false);
    ASSERT_FALSE(want.empty());
    EXPECT_NEAR(rec.totH2OStd, want[2][0], 1e-5 * want[2][0]);
    EXPECT_NEAR(rec.totO3Std, want[2][1], 1e-5 * want[2][1]);
    EXPECT_GT(rec.totH2OStd, 1.0f);
    EXPECT_GT(rec.totO3Std, 100.0f);
  }
  expect_clean_log(pcf);
}

// Amounts proportional to the air of each layer (from eval_mr's own masses) give the same
// mixing ratio on every standard level.
TEST_F(StdProducts, WellMixedColumnsGiveTheirMixingRatios) {
  const float psurf = 1013.0f;
  const int32_t n = 97;
  column(psurf, n, false);
  const double q_co = 100.0, vmr_o3 = 2e-6, mmr_h2o = 5.0;   // ppbv, mol/mol, g/kg
  for (int pass = 0; pass < 3; ++pass) {   // the masses move a little with the water
    const heights h = run_eval_mr();
    for (int k = 1; k <= n; ++k) {
      const double m = h.mass[k - 1];
      const double u = mmr_h2o / 1000.0 / (1.0 + mmr_h2o / 1000.0) * m;
      const double molecules_dry = (m - u) * AVOGADRO / M_AIR / 1e4;
      rec.H2OCDSup[k - 1] = static_cast<float>(u * AVOGADRO / M_H2O / 1e4);
      rec.O3CDSup[k - 1] = static_cast<float>(vmr_o3 * molecules_dry);
      rec.COCDSup[k - 1] = static_cast<float>(q_co * 1e-9 * molecules_dry);
    }
  }
  products();
  ASSERT_EQ(rec.nSurfStd, 2);
  for (int L = 2; L <= L2_STD_LEVELS; ++L) {
    EXPECT_NEAR(rec.H2OMMRStd[L - 1], mmr_h2o, 2e-3 * mmr_h2o) << L;
    EXPECT_NEAR(rec.O3VMRStd[L - 1], vmr_o3, 2e-3 * vmr_o3) << L;
    EXPECT_EQ(rec.H2OMMRSat[L - 1], satmmr(STD_PRESSURES[L - 1], rec.TAirStd[L - 1])) << L;
  }
  EXPECT_NEAR(rec.CO_PPBV, q_co, 2e-3 * q_co);
  expect_clean_log(pcf);
}

TEST_F(StdProducts, TemperaturesAndGeopotentialHeightsOfAnIsothermalColumn) {
  const float psurf = 1030.0f;
  column(psurf, 98, true);
  products();
  // A profile linear in pressure interpolates exactly; the isothermal one is constant.
  for (int L = rec.nSurfStd; L <= L2_STD_LEVELS; ++L) EXPECT_NEAR(rec.TAirStd[L - 1], 250.0f, 1e-4) << L;
  EXPECT_NEAR(rec.TSurfAir, 250.0f, 1e-4);
  // Geopotential of an isothermal column: R T / M ln(psurf / p) above the surface's, in
  // geopotential metres. The heights are interpolated linearly in pressure between the
  // support levels p1 < p < p2 around each standard level, which lifts them by up to H times
  // the largest gap between ln and its chord over [p1, p2] (at (p2 - p1) / ln(p2 / p1));
  // gravity and geopotential come from two models of the field (a few metres).
  const float zero = 0.0f;
  const double surface = geopot(TOPOG, zero, zero, LAT, LON) / 9.80665;
  EXPECT_NEAR(rec.GP_Surface, surface, 1e-3);
  EXPECT_NEAR(rec.GP_Surface, TOPOG, 3.0);
  const double h = R_GAS * 250.0 / M_AIR / 9.80665;
  for (int L = rec.nSurfStd; L <= L2_STD_LEVELS; ++L) {
    const double ps = STD_PRESSURES[L - 1];
    int j = 1;
    while (j < rec.nSurfSup - 1 && p[j] < ps) ++j;
    const double p1 = p[j - 1], p2 = p[j], x = (p2 - p1) / std::log(p2 / p1);
    const double chord_gap = std::log(x) - (std::log(p1) + (std::log(p2) - std::log(p1)) * (x - p1) / (p2 - p1));
    const double want = surface + h * std::log(psurf / ps);
    EXPECT_GT(rec.GP_Height[L - 1], want - 3.0) << L;
    EXPECT_LT(rec.GP_Height[L - 1], want + h * chord_gap + 3.0 + 2e-4 * (want - surface)) << L;
  }
}

TEST_F(StdProducts, TheLowestStandardLevelCountsWhenTheSurfaceIsInTheLowerSeventyPercent) {
  struct {
    float psurf;
    int32_t nstd;
  } const cases[] = {{1099.0f, 1}, {1050.0f, 1}, {1030.5f, 1}, {1030.0f, 2}, {1020.0f, 2},
                     {1000.0f, 2}, {990.0f, 2},  {947.0f, 3},  {940.0f, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.psurf);
    column(c.psurf, surface_level(c.psurf), false, 0.01, 1e-6);
    products();
    gen_std_err_products(rec, err);
    ASSERT_EQ(rec.nSurfStd, c.nstd);
    for (int L = 1; L <= L2_STD_LEVELS; ++L) {
      const bool below = L < c.nstd;
      for (const float v : {rec.TAirStd[L - 1], rec.H2OMMRStd[L - 1], rec.O3VMRStd[L - 1], rec.GP_Height[L - 1],
                            err.TAirStd[L - 1], err.H2OMMRStd[L - 1], err.O3VMRStd[L - 1]})
        EXPECT_EQ(v == L2_FILL, below) << "level " << L;
      // (The saturation ratio is fill also where the air is too thin for saturation.)
      if (below) {
        EXPECT_EQ(rec.H2OMMRSat[L - 1], L2_FILL) << "level " << L;
      }
    }
  }
}

TEST_F(StdProducts, CloudFields) {
  column(1013.0f, 97, false);
  for (int layer = 0; layer < 2; ++layer)
    for (int s = 0; s < 9; ++s) {
      rec.cldfrc_spot[layer][s] = 0.1f * layer + 0.01f * s;
      err.cldfrc_spot[layer][s] = 0.5f + 0.1f * layer + 0.01f * s;
    }
  rec.PCldTopStd[0] = 500.0f, rec.PCldTopStd[1] = 850.0f;
  err.PCldTopStd[0] = err.PCldTopStd[1] = 20.0f;
  for (auto& row : rec.CldRho) std::fill(std::begin(row), std::end(row), 0.3f);
  const auto at = [&](const float* t, float pc) {
    int j = 1;
    while (j < 99 && p[j] < pc) ++j;   // p[j - 1] < pc <= p[j]
    const float f = (pc - p[j - 1]) / (p[j] - p[j - 1]);
    return (1 - f) * t[j - 1] + f * t[j];
  };
  for (const int32_t clouds : {2, 1, 0}) {
    SCOPED_TRACE(clouds);
    rec.numCloud = clouds;
    gen_std_cloud_products(rec, err);
    for (int line = 0; line < 3; ++line)
      for (int col = 0; col < 3; ++col)
        for (int layer = 0; layer < 2; ++layer) {
          EXPECT_EQ(rec.CldFrcStd[line][col][layer], rec.cldfrc_spot[layer][3 * line + col]);
          EXPECT_EQ(err.CldFrcStd[line][col][layer], err.cldfrc_spot[layer][3 * line + col]);
        }
    for (int i = 0; i < 2; ++i) {
      if (i < clouds) {
        EXPECT_NEAR(rec.TCldTopStd[i], at(rec.TAirSup, rec.PCldTopStd[i]), 1e-3);
        EXPECT_NEAR(err.TCldTopStd[i], 1.0f, 1e-5);
        for (int h = 0; h < L2_HINGE_CLOUD; ++h) {
          EXPECT_EQ(rec.CldEmis[i][h], 1.0f);
          EXPECT_EQ(rec.CldRho[i][h], 0.0f);
          EXPECT_EQ(err.CldEmis[i][h], 0.0f);
          EXPECT_EQ(err.CldRho[i][h], 0.0f);
        }
      } else {
        EXPECT_EQ(rec.PCldTopStd[i], L2_FILL);
        EXPECT_EQ(rec.TCldTopStd[i], L2_FILL);
        EXPECT_EQ(err.PCldTopStd[i], L2_FILL);
        EXPECT_EQ(err.TCldTopStd[i], L2_FILL);
        for (int h = 0; h < L2_HINGE_CLOUD; ++h) {
          EXPECT_EQ(rec.CldEmis[i][h], L2_FILL);
          EXPECT_EQ(err.CldEmis[i][h], L2_FILL);
          EXPECT_EQ(err.CldRho[i][h], L2_FILL);
        }
      }
    }
    // Restore the second layer for the next round.
    rec.PCldTopStd[1] = 850.0f;
  }
  // numCloud 0: CldRho keeps what the record held (0 from the two-layer round).
  EXPECT_EQ(rec.CldRho[1][3], 0.0f);
  // The tropopause of the standard profile: the level where it turns isothermal (about 226 hPa).
  EXPECT_GT(rec.PTropopause, 150.0f);
  EXPECT_LT(rec.PTropopause, 260.0f);
}

TEST_F(StdProducts, ErrorEstimates) {
  column(1013.0f, 97, false, 0.01, 1e-6);
  products();
  err.totH2OStd = 2e21f;
  err.totO3Std = 1.5e17f;
  gen_std_err_products(rec, err);
  EXPECT_NEAR(err.totH2OStd, 2e21 * 0.0180152 / AVOGADRO * 1e4, 1e-5 * err.totH2OStd);
  EXPECT_NEAR(err.totO3Std, 1.5e17 * 3.721931e-17, 1e-5 * err.totO3Std);
  EXPECT_NEAR(err.TSurfAir, 1.0f, 1e-5);
  for (int L = rec.nSurfStd; L <= L2_STD_LEVELS; ++L) {
    EXPECT_NEAR(err.TAirStd[L - 1], 1.0f, 1e-5) << L;
    EXPECT_NEAR(err.H2OMMRStd[L - 1], 0.1f * rec.H2OMMRStd[L - 1], 1e-5 * rec.H2OMMRStd[L - 1]) << L;
    EXPECT_NEAR(err.O3VMRStd[L - 1], 0.2f * rec.O3VMRStd[L - 1], 1e-5 * rec.O3VMRStd[L - 1]) << L;
  }
  EXPECT_NEAR(err.CO_PPBV, 0.15f * rec.CO_PPBV, 1e-5 * rec.CO_PPBV);
  // A fill total stays fill; a negative one is left alone.
  err.totH2OStd = L2_FILL;
  err.totO3Std = -5.0f;
  gen_std_err_products(rec, err);
  EXPECT_EQ(err.totH2OStd, L2_FILL);
  EXPECT_EQ(err.totO3Std, -5.0f);
  expect_clean_log(pcf);
}

TEST_F(StdProducts, TheInterpolationTableIsKeptForTheSameSurfaceLevel) {
  column(1013.0f, 97, false, 0.01, 1e-6);
  const int64_t start = std_product_table_builds();
  products();
  EXPECT_EQ(std_product_table_builds(), start + 1);
  products();
  gen_std_err_products(rec, err);
  EXPECT_EQ(std_product_table_builds(), start + 1);
  // The kept table is used as it is: moving the standard pressures does not change the
  // result until the surface level changes.
  const float t850 = rec.TAirStd[3];
  std_products_granule().pressStd[3] = 800.0f;
  products();
  EXPECT_EQ(rec.TAirStd[3], t850);
  EXPECT_EQ(std_product_table_builds(), start + 1);
  column(1030.0f, 98, false, 0.01, 1e-6);
  products();
  EXPECT_EQ(std_product_table_builds(), start + 2);
  EXPECT_NEAR(rec.TAirStd[3], temperature(800.0f, false), 0.05);
  // Another granule header: its pressures are used at once, with the same surface level.
  level2_granhdr other = std_products_granule();
  other.pressStd[3] = 850.0f;
  std_products_use_granule(&other);
  products();
  EXPECT_EQ(std_product_table_builds(), start + 3);
  EXPECT_NEAR(rec.TAirStd[3], temperature(850.0f, false), 0.05);
}

TEST_F(StdProducts, RecordsWithoutAUsableSurfaceGiveFillValues) {
  struct {
    int32_t n;
    float psurf;
  } const cases[] = {{1, 1013.0f}, {0, 1013.0f}, {101, 1013.0f}, {L2_FILL_INT, L2_FILL}, {97, 0.0f}, {97, L2_FILL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.psurf);
    column(1013.0f, 97, false, 0.01, 1e-6);
    rec.nSurfSup = c.n;
    rec.PSurfStd = c.psurf;
    const int before = logged(pcf, 106507474);
    products();
    gen_std_err_products(rec, err);
    EXPECT_EQ(logged(pcf, 106507474), before + 3) << pcf.log();
    EXPECT_EQ(rec.nSurfStd, L2_FILL_INT);
    EXPECT_EQ(rec.PTropopause, L2_FILL);
    for (const float v : {rec.TSurfAir, rec.totH2OStd, rec.totO3Std, rec.CO_PPBV, err.TSurfAir, err.CO_PPBV})
      EXPECT_EQ(v, L2_FILL);
    for (int L = 1; L <= L2_STD_LEVELS; ++L)
      for (const float v : {rec.TAirStd[L - 1], rec.H2OMMRStd[L - 1], rec.H2OMMRSat[L - 1], rec.O3VMRStd[L - 1],
                            rec.GP_Height[L - 1], err.TAirStd[L - 1], err.H2OMMRStd[L - 1]})
        EXPECT_EQ(v, L2_FILL) << L;
    // What needs no surface is still made.
    EXPECT_NEAR(rec.GP_Surface, TOPOG, 3.0);
  }
  // The interpolation itself refuses them too.
  float out[L2_STD_LEVELS], sfc = 0;
  int32_t iret = 0;
  const float psurf = 1013.0f;
  const int32_t bad_n = 101, nstd = 2;
  std_product_interpolate(rec.TAirSup, out, psurf, bad_n, nstd, sfc, "TAIR", iret);
  EXPECT_EQ(iret, -2);
  EXPECT_EQ(sfc, L2_FILL);
  EXPECT_EQ(out[27], L2_FILL);
  expect_clean_log(pcf);
}

TEST_F(StdProducts, AnotherSpeciesWritesNothing) {
  column(1013.0f, 97, false);
  float out[L2_STD_LEVELS] = {}, sfc = 7.0f;
  int32_t iret = 0;
  const int32_t n = 97, nstd = 2;
  std_product_interpolate(rec.TAirSup, out, rec.PSurfStd, n, nstd, sfc, "LAYER_COLUMX", iret);
  EXPECT_EQ(iret, -1);
  EXPECT_EQ(sfc, 7.0f);
  EXPECT_EQ(out[5], 0.0f);
  EXPECT_EQ(logged(pcf, 106507832, "unknown species LAYER_COLUMX"), 1) << pcf.log();
  // "TAIR" is recognised by its first four characters.
  std_product_interpolate(rec.TAirSup, out, rec.PSurfStd, n, nstd, sfc, "TAIR        ", iret);
  EXPECT_EQ(iret, 0);
  EXPECT_NE(out[5], 0.0f);
  expect_clean_log(pcf);
}

}  // namespace
