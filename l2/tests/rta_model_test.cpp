// Infrared fast transmittance model: per-footprint set-up, layer predictors, layer optical
// depths of the seven coefficient sets, transmittances and downwelling, on synthetic
// coefficient stores written straight into the store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "l2_geophys.h"
#include "l2_rad.h"
#include "l2_rta.h"
#include "rta_fixture.h"
#include "science.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

vesk_rta_store& S = vesk_rta_common;
constexpr double DEG = 3.14159265358979323846 / 180.0;

// Test helper: the channel Planck radiance from the constants of `freqs` (the definition
// the radiance integration uses), in double precision.
double planck_ref(int ich, double t) { return freqs.c1nu3[ich - 1] / (std::exp(freqs.c2nu[ich - 1] / t) - 1.0); }

void expect_rel(double actual, double expected, double rel, const std::string& what) {
  EXPECT_NEAR(actual, expected, rel * std::fabs(expected) + 1e-7) << what;
}

class RtaModel : public ::testing::Test {
 protected:
  void SetUp() override {
    rta_fixture::clear_tables();
    rta_fixture::fill_reference(3);
    rta_fixture::fill_channels(14);
    rta_fixture::reference_state(*st);
    rta_fixture::model_grid(pgrid);
    pcf.install();
  }
  int32_t setup(float satalt, float viewang) {
    std::memset(pd.get(), 0, sizeof(pdvar));
    pd->setup = 1;
    return init_rta(*st, pgrid, rsun, tlayer, satalt, viewang, *pd);
  }
  // Transmittances of channel ich for the current record.
  int32_t run_channel(int32_t ich) {
    const int32_t mode = 0;
    return ir_rta(ich, freqs.freq[freqs_ir_index(ich)], tau, st->nSurfSup, st->PSurfStd, st->TAirSup, st->H2OCDSup,
                  st->O3CDSup, st->lwCDSup, &S.rta_plev[1], mode, rdown, taus, *pd);
  }

  test_pcf pcf;
  std::unique_ptr<level2_data> st = std::make_unique<level2_data>();
  std::unique_ptr<pdvar> pd = std::make_unique<pdvar>();
  float pgrid[RTA_LAYERS] = {};
  float rsun[RTA_CHANNELS] = {};
  float tlayer[RTA_LAYERS] = {};
  float tau[4][RTA_LAYERS] = {};
  float taus[RTA_LAYERS] = {};
  float rdown = 0;
};

// ---------------------------------------------------------------------------------------
// Predictors of the reference state

// Expected predictors of a state equal to the reference profile (Tr = 1, dT = 0, every
// amount ratio and every running-sum ratio 1) for path secant s; tz is the temperature term
// of the layers above (1 below the first layer, 0 in it).
struct reference_predictors {
  std::vector<double> con, fix, wat, ozo, co, ch4;
};
reference_predictors reference_values(double s, double tz, double gs) {
  const double r = std::sqrt(s), q = std::sqrt(r);
  reference_predictors e;
  e.con.assign(7, s);
  e.fix = {s, s * s, s, s, 1, 1, s * tz, s * tz, s * s, s * s * s, r, s * s * tz, tz, 1};
  for (double& v : e.fix) v *= gs;
  e.wat = {s,         r,     s,         0,         s * s,     0,         q,     r,     s * s * s,
           1,         0,     s * s,     s * s * s, r * s,     s * s,     s * s, 0,     s * r,
           0,         s * r, s * q,     s * s,     s,         s * s / q, s / q};
  e.ozo = {s, r, 0, s * s, 0, s, r, s, s * r, 0, s * r, s * s, s * s, s * s * s, 1};
  e.co = {s, r, 0, s * s, s, 0, q, r, 1, s * s, r * s, 1};
  // Methane: predictor 8 is sec x the mean of sec x am over the layers above: sec x sec with a
  // constant secant below the first layer.
  e.ch4 = {s, r, 0, s * s, s * s, s, 0, s * s * tz, r, 1, 1};
  return e;
}

void expect_block(const float* actual, const std::vector<double>& expected, const std::string& what) {
  for (size_t i = 0; i < expected.size(); ++i)
    expect_rel(actual[i], expected[i], 2e-6, what + " predictor " + std::to_string(i + 1));
}

// The predictors of layer L on one path against the reference values for its secant s.
void expect_path(const pdvar& pd, int L, bool sun, double s, double tz, double gs) {
  const reference_predictors v = reference_values(s, tz, gs);
  const std::string tag = sun ? "_s" : "";
  expect_block(sun ? pd.pcon_s[L - 1] : pd.pcon[L - 1], v.con, "pcon" + tag);
  expect_block(sun ? pd.pfix_s[L - 1] : pd.pfix[L - 1], v.fix, "pfix" + tag);
  expect_block(sun ? pd.pwat_s[L - 1] : pd.pwat[L - 1], v.wat, "pwat" + tag);
  expect_block(sun ? pd.pozo_s[L - 1] : pd.pozo[L - 1], v.ozo, "pozo" + tag);
  expect_block(sun ? pd.pco_s[L - 1] : pd.pco[L - 1], v.co, "pco" + tag);
  if (!sun) expect_block(pd.pch4[L - 1], v.ch4, "pch4");
  const double q = gs * pd.co2scl;
  expect_block(sun ? pd.pco2_s[L - 1] : pd.pco2[L - 1], {s * q, q, s * q, s * q}, "pco2" + tag);
}

TEST_F(RtaModel, ReferenceStateGivesTheStatedPredictors) {
  // Reference temperatures equal to the state's layer temperatures.
  const int32_t nlay = st->nSurfSup;
  meantemp(nlay, pgrid, st->PSurfStd, st->TAirSup, tlayer);
  for (int L = 1; L <= nlay; ++L) S.tref[L - 1] = tlayer[L - 1];
  st->CO2ppmv = S.co2ref * 1.03f;   // co2per 3, co2scl 1
  ASSERT_EQ(setup(0.0f, 20.0f), 0);  // plane-parallel: one view secant in every layer

  const double sv = 1.0 / std::cos(20.0 * DEG);
  EXPECT_NEAR(pd->co2per, 3.0, 1e-4);
  EXPECT_NEAR(pd->co2scl, 1.0, 1e-4);
  for (int L = S.ltop; L <= nlay; ++L) {
    SCOPED_TRACE(testing::Message() << "layer " << L);
    const double gs = pd->gscal[L - 1];
    const double tz = L == S.ltop ? 0.0 : 1.0;
    EXPECT_NEAR(pd->secv[L - 1], sv, 1e-6);
    expect_path(*pd, L, false, sv, tz, gs);
    // The sun path: the same formulas with the sun-plus-view secant of the layer.
    expect_path(*pd, L, true, pd->secs[L - 1], tz, gs);
  }
  // The gravity factor of a layer: no water term at the reference water, ratio to the
  // normal gravity of the latitude.
  const double s2 = std::pow(std::sin(30.0 * DEG), 2);
  const int L = 50;
  const double vmr_term = S.h2o_coef * st->H2OCDSup[L - 1] * tlayer[L - 1] /
                          (S.dz_ref[L - 1] * 273.15 * 2.6867774e19 * S.rta_play_atm[L - 1]);
  expect_rel(pd->gscal[L - 1], (1.0 - vmr_term) / ((9.78050518 + 0.0518017 * s2) / 9.80683613), 1e-6, "gscal");
}

TEST_F(RtaModel, RunningSumsAndTemperatureTermsFollowTheLayersAbove) {
  // Twice the reference water everywhere: aw = 2 and AWZ = 2, so R = G aw / AWZ = G.
  // A layer 10 K warmer than its reference changes the temperature terms of the layers below
  // it only.
  const int32_t nlay = st->nSurfSup;
  meantemp(nlay, pgrid, st->PSurfStd, st->TAirSup, tlayer);
  for (int L = 1; L <= nlay; ++L) S.tref[L - 1] = tlayer[L - 1];
  for (int L = 1; L <= RTA_LAYERS; ++L) st->H2OCDSup[L - 1] = 2.0f * S.wref[L - 1];
  const int warm = 40;
  S.tref[warm - 1] -= 10.0f;   // the state is 10 K above this layer's reference
  ASSERT_EQ(setup(0.0f, 0.0f), 0);
  for (int L = S.ltop; L <= nlay; ++L) {
    SCOPED_TRACE(testing::Message() << "layer " << L);
    const float G = pd->pwat[L - 1][0];
    EXPECT_NEAR(G, 2.0, 1e-5);
    EXPECT_NEAR(pd->pwat[L - 1][2], G, 1e-5);           // R
    EXPECT_NEAR(pd->pwat[L - 1][9], 2.0, 1e-6);         // aw
    EXPECT_NEAR(pd->pwat[L - 1][22], 4.0, 1e-5);        // G aw
    const float tz = pd->pfix[L - 1][12] / pd->gscal[L - 1];
    // With secant 1 and the reference methane the methane temperature term is TZ itself.
    EXPECT_NEAR(pd->pch4[L - 1][7], tz, 2e-6);
    if (L <= warm) {
      EXPECT_NEAR(tz, L == S.ltop ? 0.0 : 1.0, 1e-6);
    }
    if (L == warm + 1) {
      // Tr of the layer above enters with its pressure weight.
      const float* P = S.rta_play_atm;
      double num = 0, den = 0;
      for (int j = S.ltop + 1; j <= L; ++j) {
        const double w = P[j - 1] * (P[j - 1] - P[j - 2]);
        num += w * (j - 1 == warm ? tlayer[warm - 1] / S.tref[warm - 1] : 1.0);
        den += w;
      }
      EXPECT_NEAR(tz, num / den, 1e-5);
      EXPECT_GT(tz, 1.0);
    }
    // The ozone temperature term: dT x ao of the layer above, 0 at the top.
    if (L <= warm) {
      EXPECT_EQ(pd->pozo[L - 1][9], 0.0f);
    } else if (L == warm + 1) {
      EXPECT_GT(pd->pozo[L - 1][9], 0.0f);
    }
  }
}

TEST_F(RtaModel, TracePredictorsAreRefreshedOnlyAfterInitTrace) {
  st->CO2ppmv = 1.03f * S.co2ref;
  ASSERT_EQ(setup(705.0f, 10.0f), 0);
  const int L = 60;
  const int low = 95;   // moist enough for the temperature to change the gravity factor
  const float co1 = pd->pco[L - 1][0], ch41 = pd->pch4[L - 1][0], q1 = pd->pco2[low - 1][0];
  ASSERT_GT(co1, 0.0f);
  ASSERT_GT(q1, 0.0f);
  ASSERT_EQ(pd->trace_on, 0);
  ASSERT_EQ(pd->setup, 0);

  // A perturbed copy without init_trace: CO, CH4 and the first CO2 predictor keep their
  // values, predictors 3 and 6 of CO follow the temperature.
  for (int k = 0; k < RTA_LAYERS; ++k) {
    st->COCDSup[k] *= 2.0f;
    st->CH4CDSup[k] *= 2.0f;
    st->TAirSup[k] += 1.0f;
  }
  st->CO2ppmv *= 1.5f;
  init_rta(*st, pgrid, rsun, tlayer, 705.0f, 10.0f, *pd);
  EXPECT_EQ(pd->pco[L - 1][0], co1);
  EXPECT_EQ(pd->pch4[L - 1][0], ch41);
  EXPECT_EQ(pd->pco2[low - 1][0], q1);
  // The others follow the temperature and the gravity factor.
  EXPECT_NEAR(pd->pco2[low - 1][1], tlayer[low - 1] / S.tref[low - 1] * pd->co2scl * pd->gscal[low - 1], 1e-6);
  const float dT = tlayer[L - 1] - S.tref[L - 1];
  EXPECT_NEAR(pd->pco[L - 1][2], co1 * dT, 1e-6 * std::fabs(co1 * dT) + 1e-9);
  EXPECT_NEAR(pd->pco[L - 1][5], pd->pco[L - 1][1] * dT, 1e-5 * std::fabs(pd->pco[L - 1][1] * dT) + 1e-9);
  EXPECT_NEAR(pd->pch4[L - 1][6], pd->pch4[L - 1][9] * dT, 1e-5 * std::fabs(dT) + 1e-9);

  // With init_trace the doubled profiles and the new CO2 enter.
  init_trace(st->nSurfSup, 10.0f, st->CH4CDSup, st->COCDSup, *pd);
  EXPECT_EQ(pd->trace_on, 1);
  init_rta(*st, pgrid, rsun, tlayer, 705.0f, 10.0f, *pd);
  EXPECT_EQ(pd->trace_on, 0);
  EXPECT_NEAR(pd->pco[L - 1][0], 2.0f * co1, 1e-5 * co1);
  EXPECT_NEAR(pd->pch4[L - 1][0], 2.0f * ch41, 1e-5 * ch41);
  EXPECT_NEAR(pd->co2scl, 10.0f / 3.0f, 1e-6);
  EXPECT_NEAR(pd->pco2[low - 1][0], pd->secv[low - 1] * pd->gscal[low - 1] * pd->co2scl, 1e-5);
  // ACZ is still 2 / 1 relative to the reference: the running ratios double.
  EXPECT_NEAR(pd->pco[L - 1][11], 2.0f, 1e-5);
  EXPECT_NEAR(pd->pch4[L - 1][10], 2.0f, 1e-5);
}

TEST_F(RtaModel, ZeroCO2DepartureGivesZeroCO2Predictors) {
  ASSERT_EQ(setup(705.0f, 30.0f), 0);
  EXPECT_EQ(pd->co2per, 0.0f);
  for (int L = S.ltop; L <= st->nSurfSup; ++L)
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(pd->pco2[L - 1][i], 0.0f);
      EXPECT_EQ(pd->pco2_s[L - 1][i], 0.0f);
    }
}

TEST_F(RtaModel, ZeroAbsorbersGiveNoInvalidPredictorOrTransmittance) {
  // No water, ozone, CO or methane anywhere, then only in the lower half: every predictor
  // and every transmittance stays a number.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(testing::Message() << "variant " << variant);
    rta_fixture::reference_state(*st);
    for (int k = 0; k < RTA_LAYERS; ++k) {
      const bool empty = variant == 0 || (variant == 1 && k < 50) || (variant == 2 && k % 3 == 1);
      if (!empty) continue;
      st->H2OCDSup[k] = st->O3CDSup[k] = st->COCDSup[k] = st->CH4CDSup[k] = 0.0f;
    }
    ASSERT_EQ(setup(705.0f, 25.0f), 0);
    const float* blocks[] = {&pd->pcon[0][0],   &pd->pfix[0][0],   &pd->pwat[0][0],  &pd->pozo[0][0],
                             &pd->pco[0][0],    &pd->pch4[0][0],   &pd->pco2[0][0],  &pd->pcon_s[0][0],
                             &pd->pfix_s[0][0], &pd->pwat_s[0][0], &pd->pozo_s[0][0], &pd->pco_s[0][0]};
    const int widths[] = {RTA_NCON, RTA_NFIX, RTA_NWAT, RTA_NOZO, RTA_NCO, RTA_NCH4, RTA_NCO2,
                          RTA_NCON, RTA_NFIX, RTA_NWAT, RTA_NOZO, RTA_NCO};
    for (int b = 0; b < 12; ++b)
      for (int L = S.ltop; L <= st->nSurfSup; ++L)
        for (int i = 0; i < widths[b]; ++i)
          ASSERT_TRUE(std::isfinite(blocks[b][(L - 1) * widths[b] + i])) << "block " << b << " layer " << L << " i " << i;
    for (int a = pd->kopt_top; a <= pd->kopt_bot; ++a)
      for (int i = 0; i < 9; ++i) ASSERT_TRUE(std::isfinite(pd->popt[a - 1][i])) << a;
    if (variant == 0) {
      for (int a = pd->kopt_top; a <= pd->kopt_bot; ++a)
        for (int i = 0; i < 9; ++i) EXPECT_EQ(pd->popt[a - 1][i], 0.0f);
    }
    for (int ich = 1; ich <= 14; ++ich) {
      ASSERT_EQ(run_channel(ich), 0);
      for (int L = S.ltop; L <= st->nSurfSup; ++L) {
        ASSERT_TRUE(std::isfinite(tau[0][L - 1]) && tau[0][L - 1] >= 0.0f && tau[0][L - 1] <= 1.0f) << ich << " " << L;
        ASSERT_TRUE(std::isfinite(taus[L - 1])) << ich << " " << L;
      }
      ASSERT_TRUE(std::isfinite(rdown));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Geometry, altitudes and solar radiance

// The secant of the local zenith angle at altitude z (km) of a ray that leaves a satellite at
// altitude h (km) at view angle theta (degrees) from its nadir, from the triangle of the
// Earth's centre C, the satellite S and the point P where the ray crosses the sphere of
// radius r = R + z (R = 6371.004 km): the law of cosines in S gives the distance d from S to
// P, r^2 = s^2 + d^2 - 2 s d cos(theta) with s = R + h (the nearer root), and in P the angle
// between PC and PS, s^2 = r^2 + d^2 - 2 r d cos(CPS); the zenith angle is 180 degrees less
// CPS, so its secant is 2 r d / (s^2 - r^2 - d^2).
double secant_by_law_of_cosines(double h, double theta_deg, double z) {
  const double R = 6371.004, s = R + h, r = R + z, ct = std::cos(theta_deg * DEG);
  const double d = s * ct - std::sqrt(r * r - s * s * (1.0 - ct * ct));
  return 2.0 * r * d / (s * s - r * r - d * d);
}

TEST_F(RtaModel, ViewSecants) {
  for (int L = 0; L < RTA_LAYERS; ++L) pd->alt[L] = 1000.0f * (99 - L);   // 99 km at the top, 0 at the bottom
  struct view_case {
    float satalt, viewang;
  };
  const view_case cases[] = {{705.0f, 0.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f}, {0.0f, 30.0f}, {-5.0f, -30.0f},
                             {705.0f, 45.0f}, {50.0f, 40.0f}};
  for (const view_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "satalt " << c.satalt << " viewang " << c.viewang);
    for (float& v : pd->secv) v = -1.0f;
    pd->solzen = 30.0f;
    const int32_t nlay = 90;
    setang_ir(0, 0.0, 0.0, nlay, c.satalt, c.viewang, *pd);
    for (int L = 1; L <= RTA_LAYERS; ++L) {
      double expected;
      if (c.viewang == 0.0f) {
        expected = 1.0;
      } else if (c.satalt <= 0.0f) {
        expected = 1.0 / std::cos(std::fabs(c.viewang) * DEG);
      } else if (L > nlay) {
        expected = -1.0;   // layers below the surface are not touched
      } else {
        const double z = pd->alt[L - 1] * 0.001;
        expected = z >= c.satalt ? 1.0 : secant_by_law_of_cosines(c.satalt, std::fabs(c.viewang), z);
      }
      expect_rel(pd->secv[L - 1], expected, 2e-6, "layer " + std::to_string(L));
    }
  }
}

TEST_F(RtaModel, SolarSecantsAndTheEightyDegreeLimit) {
  for (int L = 0; L < RTA_LAYERS; ++L) pd->alt[L] = 500.0f * (99 - L);
  const int32_t nlay = 95;
  struct sun_case {
    float solzen;
    bool fills80;
    float solzen_after;
  };
  const sun_case cases[] = {{0.0f, false, 0.0f},  {45.0f, false, 45.0f}, {79.9f, false, 79.9f}, {80.0f, true, 80.0f},
                            {85.0f, true, 85.0f}, {89.99f, true, 89.99f}, {90.0f, false, 90.0f}, {120.0f, false, 90.0f}};
  for (const sun_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "solzen " << c.solzen);
    for (int L = 0; L < RTA_LAYERS; ++L) pd->secs80[L] = -7.0f;
    pd->solzen = c.solzen;
    setang_ir(0, 0.0, 0.0, nlay, 705.0f, 15.0f, *pd);
    EXPECT_EQ(pd->solzen, c.solzen_after);
    for (int L = 1; L <= nlay; ++L) {
      const double r = 6371.004 / (pd->alt[L - 1] * 0.001 + 6371.004);
      double secs;
      if (c.solzen == 0.0f) secs = pd->secv[L - 1] + 1.0;
      else if (c.solzen >= 90.0f) secs = 999.0;
      else secs = pd->secv[L - 1] + 1.0 / std::cos(std::asin(std::sin(c.solzen * DEG) * r));
      // Near the horizon the secant amplifies the rounding of its sine by the secant squared.
      if (c.solzen >= 90.0f) {
        EXPECT_EQ(pd->secs[L - 1], 999.0f) << L;
      } else {
        expect_rel(pd->secs[L - 1], secs, 5e-6 + 1.5e-7 * secs * secs, "secs layer " + std::to_string(L));
      }
      if (c.fills80)
        expect_rel(pd->secs80[L - 1], pd->secv[L - 1] + 1.0 / std::cos(std::asin(0.9848077 * r)), 5e-6,
                   "secs80 layer " + std::to_string(L));
      else
        EXPECT_EQ(pd->secs80[L - 1], -7.0f) << L;
    }
  }
}

TEST_F(RtaModel, SunPathPredictorsUseTheEightyDegreeSecantBeyondEighty) {
  const struct {
    float solzen;
    bool use80;
  } cases[] = {{80.0f, false}, {85.0f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "solzen " << c.solzen);
    st->solzen = c.solzen;
    ASSERT_EQ(setup(705.0f, 20.0f), 0);
    for (int L = S.ltop; L <= st->nSurfSup; L += 7) {
      const float n = c.use80 ? pd->secs80[L - 1] : pd->secs[L - 1];
      expect_rel(pd->pfix_s[L - 1][0], n * pd->gscal[L - 1], 2e-6, "pfix_s 1");
      expect_rel(pd->pco2_s[L - 1][0], 0.0, 0.0, "pco2_s 1");
    }
  }
  // With the sun at or below the horizon the sun blocks keep what they held.
  st->solzen = 95.0f;
  std::memset(pd.get(), 0, sizeof(pdvar));
  for (int L = 0; L < RTA_LAYERS; ++L) pd->pfix_s[L][0] = pd->pwat_s[L][3] = 5.5f;
  pd->setup = 1;
  ASSERT_EQ(init_rta(*st, pgrid, rsun, tlayer, 705.0f, 20.0f, *pd), 0);
  EXPECT_EQ(pd->solzen, 90.0f);
  for (int L = 0; L < RTA_LAYERS; ++L) {
    EXPECT_EQ(pd->pfix_s[L][0], 5.5f);
    EXPECT_EQ(pd->pwat_s[L][3], 5.5f);
  }
}

TEST_F(RtaModel, SolarRadianceScalesWithTheEarthSunDistance) {
  const float solar[3] = {1.0f, 2.5f, 100.0f};
  float out[3];
  const float one_au = 1.0f, two_au = 2.0f;
  get_solar_radiance(3, solar, one_au, out);
  for (int n = 0; n < 3; ++n) EXPECT_FLOAT_EQ(out[n], solar[n] * 6.7850895e-5f);
  get_solar_radiance(3, solar, two_au, out);
  for (int n = 0; n < 3; ++n) EXPECT_FLOAT_EQ(out[n], solar[n] * 6.7850895e-5f / 4.0f);

  // Through the set-up: perihelion (early January) against aphelion (early July).
  st->Time = 3.0 * 86400.0 + 365.25 * 86400.0 * 20;     // 2013-01-03
  ASSERT_EQ(setup(705.0f, 0.0f), 0);
  std::vector<float> jan(rsun, rsun + 14);
  st->Time += 182.5 * 86400.0;
  ASSERT_EQ(setup(705.0f, 0.0f), 0);
  for (int n = 0; n < 14; ++n) {
    EXPECT_NEAR(jan[n] / rsun[n], std::pow(1.01671 / 0.98329, 2), 2e-3);
    EXPECT_GT(rsun[n], 0.9f * S.solar_rad[n] * 6.7850895e-5f);
  }
  for (int n = 14; n < RTA_CHANNELS; ++n) EXPECT_EQ(rsun[n], 0.0f);   // nchan_ir values only
}

TEST_F(RtaModel, LayerAltitudesFollowTheHypsometricEquation) {
  const int32_t nlay = 97;
  const float psurf = 1000.0f, zsurf = 250.0f;
  std::vector<float> h2o(RTA_LAYERS, 0.0f), o3(RTA_LAYERS, 0.0f), alt(RTA_LAYERS);
  // A dry isothermal column: scale height T R / (M g) with gravity falling as (r / (r + z))^2,
  // which integrates to r z / (r + z) growing as H0 ln(psurf / p). At 150 K the scale height
  // lies below 5000 m and is replaced by 7000 m in every layer.
  const float z0 = 0, w0 = 0;
  const double g0 = gravity(z0, w0, w0, 30.0, 40.0);
  const double r = 6372.8e3;
  struct alt_case {
    float t;
    bool replaced;
  };
  const alt_case cases[] = {{250.0f, false}, {150.0f, true}};
  for (const alt_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "T " << c.t);
    std::vector<float> tl(RTA_LAYERS, c.t);
    comp_alt(0, 30.0, 40.0, nlay, &S.rta_plev[1], S.rta_play, tl.data(), h2o.data(), o3.data(), psurf, zsurf,
             alt.data());
    for (int L = 1; L <= RTA_LAYERS; ++L) {
      const double x = std::log(psurf / S.rta_play[L - 1]);
      double expected;
      if (c.replaced) {
        expected = zsurf + 7000.0 * x;
      } else {
        const double h0 = c.t * 831432.0 / (28.9644 * g0 * 100.0);
        const double u = r * zsurf / (r + zsurf) + h0 * x;
        expected = r * u / (r - u);
      }
      EXPECT_NEAR(alt[L - 1], expected, (c.replaced ? 1e-5 : 1e-3) * std::fabs(expected - zsurf) + 0.5) << "layer " << L;
      if (L > 1) {
        EXPECT_LT(alt[L - 1], alt[L - 2]);
      }
    }
  }
  // Water in one layer lowers its mean molecular weight: the layers above it rise.
  std::vector<float> tl(RTA_LAYERS, 250.0f), dry(RTA_LAYERS), wet(RTA_LAYERS);
  comp_alt(0, 30.0, 40.0, nlay, &S.rta_plev[1], S.rta_play, tl.data(), h2o.data(), o3.data(), psurf, zsurf,
           dry.data());
  h2o[nlay - 2] = 0.02f * 2.1215e21f * (S.rta_plev[nlay - 1] - S.rta_plev[nlay - 2]);
  comp_alt(0, 30.0, 40.0, nlay, &S.rta_plev[1], S.rta_play, tl.data(), h2o.data(), o3.data(), psurf, zsurf,
           wet.data());
  EXPECT_EQ(wet[nlay - 1], dry[nlay - 1]);
  EXPECT_GT(wet[10], dry[10]);
}

TEST_F(RtaModel, GeometryMessagesFollowThePrintLevel) {
  for (int L = 0; L < RTA_LAYERS; ++L) pd->alt[L] = 1000.0f * (99 - L);
  const struct {
    int32_t iprt;
    float solzen;
    int count;
    const char* text;
  } cases[] = {{0, 30.0f, 0, ""},
               {1, 0.0f, 1, "view secant 1.00000 at the top and 1.00000 at the surface, solar secant 1.00000"},
               {1, 60.0f, 1, "solar secant 2.00000"},
               {2, 95.0f, 1, "solar secant 999.000"}};
  int total = 0;
  for (const auto& c : cases) {
    pd->solzen = c.solzen;
    setang_ir(c.iprt, 0.0, 0.0, 90, 705.0f, 0.0f, *pd);
    total += c.count;
    EXPECT_EQ(logged(pcf, 106530835), total) << pcf.log();
    if (c.count) {
      EXPECT_EQ(logged(pcf, 106530835, c.text), 1) << pcf.log();
    }
  }
  // Scale heights below 5000 m are reported at print level 4, three lines per layer.
  std::vector<float> cold(RTA_LAYERS, 150.0f), zero(RTA_LAYERS, 0.0f), alt(RTA_LAYERS);
  for (int32_t iprt : {3, 4}) {
    const float psurf = 1000.0f, zsurf = 0.0f;
    comp_alt(iprt, 30.0, 40.0, 10, &S.rta_plev[1], S.rta_play, cold.data(), zero.data(), zero.data(), psurf, zsurf,
             alt.data());
  }
  EXPECT_EQ(logged(pcf, 106530830), 9) << pcf.log();   // layers 10 down to 2
  EXPECT_EQ(logged(pcf, 106530831, "layer 10:"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106530832), 9) << pcf.log();
  expect_clean_log(pcf);
}

// ---------------------------------------------------------------------------------------
// Layer counts and the pressure grid

TEST_F(RtaModel, GridLevelsWithinTwoThousandthsOfAHectopascalAreAccepted) {
  // 0.002 hPa off is accepted at every pressure, however the float rounds it; the level then
  // takes the model's value.
  const int levels[] = {S.ltop, 20, 50, 70, 90, 96, 97};
  for (int L : levels) pgrid[L - 1] = S.rta_plev[L] + (L % 2 ? 0.002f : -0.002f);
  pgrid[30] = S.rta_plev[31] - 0.0015f;
  ASSERT_EQ(setup(705.0f, 0.0f), 0);
  for (int L = S.ltop; L <= st->nSurfSup; ++L) EXPECT_EQ(pgrid[L - 1], S.rta_plev[L]) << L;
  EXPECT_EQ(logged(pcf, 106531883), 0) << pcf.log();
  // Levels below the surface are not compared or replaced.
  rta_fixture::model_grid(pgrid);
  pgrid[98] = 5.0f;
  ASSERT_EQ(setup(705.0f, 0.0f), 0);
  EXPECT_EQ(pgrid[98], 5.0f);
}

TEST_F(RtaModel, GridLevelThreeThousandthsOffEndsTheRun) {
  const int levels[] = {20, 70, 97};
  for (int L : levels) {
    SCOPED_TRACE(testing::Message() << "level " << L);
    rta_fixture::model_grid(pgrid);
    pgrid[L - 1] = S.rta_plev[L] + 0.003f;
    EXPECT_EXIT(setup(705.0f, 0.0f), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(pcf, 106531883, "level " + std::to_string(L) + ":"), 1) << pcf.log();
  }
  EXPECT_EQ(logged(pcf, 106531883), 3) << pcf.log();
  EXPECT_EQ(logged(pcf, 106532894), 3) << pcf.log();
  EXPECT_EQ(logged(pcf, 106524689), 3) << pcf.log();
  expect_clean_log(pcf);
}

TEST_F(RtaModel, MoreThanAHundredLayersEndTheRun) {
  st->nSurfSup = 101;
  EXPECT_EXIT(setup(705.0f, 0.0f), testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, 106532892, "101 layers"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106532893), 1) << pcf.log();
  EXPECT_EXIT(setang_ir(0, 0.0, 0.0, 101, 705.0f, 0.0f, *pd), testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, 106532897, "101 layers"), 1) << pcf.log();
  expect_clean_log(pcf);
}

TEST_F(RtaModel, AStateEndingAtTheFirstModelLayerFailsThatFootprintOnly) {
  struct count_case {
    int32_t nlay;
    bool ok;
  };
  const count_case cases[] = {{-9999, false}, {0, false}, {1, false}, {3, false}, {4, true}, {100, true}};
  ASSERT_EQ(S.ltop, 3);
  for (const count_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "nlay " << c.nlay);
    rta_fixture::reference_state(*st);
    st->nSurfSup = c.nlay;
    if (c.nlay >= 2) st->PSurfStd = 0.5f * (pgrid[c.nlay - 2] + pgrid[c.nlay - 1]);
    const int before = logged(pcf, 106532895);
    const int32_t rc = setup(705.0f, 10.0f);
    EXPECT_EQ(rc, c.ok ? 0 : RTA_FAILED);
    EXPECT_EQ(logged(pcf, 106532895), before + (c.ok ? 0 : 1));
    EXPECT_EQ(pd->nlay, c.ok ? c.nlay : 0);
    // The transmittances of a failed record are refused with their own message.
    const int refused = logged(pcf, 106532473);
    for (int L = 0; L < RTA_LAYERS; ++L) tau[0][L] = 0.5f;
    const int32_t tr = run_channel(1);
    EXPECT_EQ(tr, c.ok ? 0 : RTA_FAILED);
    EXPECT_EQ(logged(pcf, 106532473), refused + (c.ok ? 0 : 1));
    if (!c.ok) {
      EXPECT_EQ(rdown, -9999.0f);
      for (int L = 1; L <= c.nlay; ++L) EXPECT_EQ(tau[0][L - 1], -9999.0f);
    } else {
      EXPECT_GT(tau[0][c.nlay - 1], 0.0f);
    }
  }
  expect_clean_log(pcf);
}

// ---------------------------------------------------------------------------------------
// OPTRAN interpolation

TEST_F(RtaModel, OptranLevelsBracketTheMidLayerAmounts) {
  ASSERT_EQ(setup(0.0f, 30.0f), 0);
  const int ltop = S.ltop, nlay = st->nSurfSup;
  // Mid-layer amounts along the view path, independently.
  std::vector<double> A(nlay + 1), P(nlay + 1), T(nlay + 1);
  double cum = 0;
  for (int L = ltop; L <= nlay; ++L) {
    const double w = pd->secv[L - 1] * st->H2OCDSup[L - 1] * 1.6605387e-27;
    EXPECT_NEAR(pd->wpath[L - 1], w, 1e-6 * w);
    A[L] = cum + w / 2;
    cum += w;
    P[L] = S.rta_play_atm[L - 1];
    T[L] = tlayer[L - 1];
  }
  const float* amt = S.ow_amt;
  const int kt = pd->kopt_top, kb = pd->kopt_bot;
  ASSERT_GE(kt, 1);
  EXPECT_LT(amt[kt - 1], A[ltop]);
  EXPECT_GE(amt[kt], A[ltop] * (1 - 1e-6));
  // The last level is the first beyond the bottom layer's mid-layer amount.
  ASSERT_LE(kb, RTA_OPTRAN_LEVELS);
  EXPECT_GT(amt[kb - 1], A[nlay] * (1 - 1e-6));
  EXPECT_LE(amt[kb - 2], A[nlay] * (1 + 1e-6));
  // Predictors: interpolation in the amount between the bracketing layers (extrapolation
  // at the ends).
  for (int a = kt; a <= kb; ++a) {
    int m = ltop;
    while (m + 1 < nlay && A[m + 1] < amt[a - 1]) ++m;
    const double t = (amt[a - 1] - A[m]) / (A[m + 1] - A[m]);
    const double pt = P[m] + t * (P[m + 1] - P[m]);
    const double tt = T[m] + t * (T[m + 1] - T[m]);
    const float* po = pd->popt[a - 1];
    SCOPED_TRACE(testing::Message() << "level " << a << " between layers " << m << " and " << m + 1);
    EXPECT_EQ(po[0], 1.0f);
    expect_rel(po[1], pt / S.ow_avg[a - 1][0], 1e-4, "pressure");
    expect_rel(po[2], tt / S.ow_avg[a - 1][1], 1e-5, "temperature");
    expect_rel(po[3], std::sqrt(pt / S.ow_avg[a - 1][0]), 1e-4, "sqrt pressure");
    expect_rel(po[6], pd->secv[0], 1e-6, "secant");
  }
  // Each layer interpolates between the two levels around its mid-layer amount.
  for (int L = ltop; L <= nlay; ++L) {
    const int j = pd->lay_opt[L - 1];
    EXPECT_TRUE(pd->opt_use[j - 1] && pd->opt_use[j]) << L;
    EXPECT_GE(pd->lay_frac[L - 1], -1e-5f) << L;
    EXPECT_LE(pd->lay_frac[L - 1], 1.0f + 1e-5f) << L;
    expect_rel(amt[j - 1] + pd->lay_frac[L - 1] * (amt[j] - amt[j - 1]), A[L], 1e-4, "layer amount");
  }
}

TEST_F(RtaModel, OptranTopLevelStopsAtTheEndOfTheGrid) {
  // A grid that ends below the top layer's mid-layer amount (view angle 0: secant 1).
  const float a_top = 0.5f * S.wref[S.ltop - 1] * 1.6605387e-27f;
  for (int k = 0; k < RTA_OPTRAN_LEVELS; ++k) {
    S.ow_amt[k] = 0.4f * a_top * (k + 1) / RTA_OPTRAN_LEVELS;
    S.ow_del[k] = k == 0 ? S.ow_amt[0] : S.ow_amt[k] - S.ow_amt[k - 1];
  }
  ASSERT_EQ(setup(705.0f, 0.0f), 0);
  EXPECT_EQ(pd->kopt_top, RTA_OPTRAN_LEVELS - 1);
  EXPECT_EQ(pd->kopt_bot, RTA_OPTRAN_LEVELS);
  for (int L = S.ltop; L <= st->nSurfSup; ++L) EXPECT_EQ(pd->lay_opt[L - 1], RTA_OPTRAN_LEVELS - 1);
  for (int ich = 1; ich <= 14; ++ich) {
    ASSERT_EQ(run_channel(ich), 0);
    for (int L = S.ltop; L <= st->nSurfSup; ++L) ASSERT_TRUE(std::isfinite(tau[0][L - 1]));
  }
}

// ---------------------------------------------------------------------------------------
// Layer optical depths

// The coefficient-predictor pairs of every set, as the model documentation lists them:
// {set, column, clamped (c) or water-line sum (l), coefficient, block, predictor}.
struct pair_row {
  int set, column;
  char kind;
  int coef;
  char block;   // f fixed, w water, o ozone, k CO, m methane
  int pred;
};

void add_range(std::vector<pair_row>& v, int set, int col, char kind, int c0, char block, int p0, int n) {
  for (int i = 0; i < n; ++i) v.push_back({set, col, kind, c0 + i, block, p0 + i});
}
void add_list(std::vector<pair_row>& v, int set, int col, char kind, char block,
              std::initializer_list<std::pair<int, int>> pairs) {
  for (auto& p : pairs) v.push_back({set, col, kind, p.first, block, p.second});
}

std::vector<pair_row> documented_pairs() {
  std::vector<pair_row> v;
  // Set 1.
  add_range(v, 1, 1, 'c', 1, 'f', 1, 8);
  add_range(v, 1, 2, 'l', 9, 'w', 1, 11);
  add_range(v, 1, 3, 'c', 20, 'o', 1, 5);
  // Set 2.
  add_range(v, 2, 1, 'c', 8, 'f', 1, 8);
  add_list(v, 2, 2, 'c', 'w', {{26, 1}, {27, 2}, {28, 4}, {29, 12}, {30, 5}, {31, 7}, {32, 6}, {33, 3}, {34, 9},
                               {35, 13}, {36, 8}});
  add_range(v, 2, 3, 'c', 16, 'o', 1, 10);
  // Set 3.
  add_range(v, 3, 1, 'c', 8, 'f', 1, 8);
  add_range(v, 3, 1, 'c', 16, 'm', 1, 9);   // a second clamped fixed-gas sum
  add_list(v, 3, 2, 'l', 'w', {{25, 1}, {26, 2}, {27, 3}, {28, 4}, {29, 5}, {30, 6}, {31, 7}, {32, 9}, {33, 10},
                               {34, 8}, {35, 14}});
  // Set 4.
  add_list(v, 4, 1, 'c', 'f', {{8, 1}, {9, 2}, {10, 3}, {11, 4}, {12, 5}, {13, 6}, {14, 7}, {15, 12}, {16, 9},
                               {17, 10}, {18, 11}});
  add_range(v, 4, 1, 'c', 19, 'k', 1, 11);  // a second clamped fixed-gas sum
  add_list(v, 4, 2, 'c', 'w', {{33, 1}, {34, 10}, {35, 2}, {36, 4}, {37, 5}, {38, 6}, {39, 7}, {40, 3}, {41, 15},
                               {42, 9}, {43, 16}, {44, 8}, {45, 17}});
  add_list(v, 4, 3, 'c', 'o', {{30, 1}, {31, 2}, {32, 3}});
  // Set 5.
  add_range(v, 5, 1, 'c', 1, 'f', 1, 9);
  add_list(v, 5, 1, 'c', 'f', {{10, 11}, {11, 13}});
  add_list(v, 5, 2, 'c', 'w', {{12, 1}, {13, 18}, {14, 4}});
  add_list(v, 5, 3, 'c', 'o', {{15, 1}});
  // Set 6.
  add_range(v, 6, 1, 'c', 1, 'f', 1, 7);
  add_list(v, 6, 1, 'c', 'f', {{8, 11}});
  add_list(v, 6, 2, 'c', 'w', {{9, 1}, {10, 18}, {11, 4}, {12, 5}, {13, 19}, {14, 9}, {15, 15}});
  add_list(v, 6, 3, 'c', 'o', {{16, 1}});
  // Set 7.
  add_range(v, 7, 1, 'c', 1, 'f', 1, 7);
  add_list(v, 7, 1, 'c', 'f', {{8, 11}});
  add_list(v, 7, 2, 'c', 'w', {{9, 1}, {10, 18}, {11, 4}, {12, 5}, {13, 19}, {14, 9}, {15, 15}, {16, 3}, {17, 20},
                               {18, 21}, {19, 22}, {20, 23}, {21, 24}});
  add_list(v, 7, 3, 'c', 'o', {{22, 1}});
  return v;
}

// Distinct predictor values, below 10 so that no clamp touches them; the sun blocks hold
// half the view value.
float pred_value(char block, int pred, int L) {
  const int b = std::string("fwokm").find(block);
  return 1.0f + b + pred / 64.0f + L / 2000.0f;
}

class RtaDepths : public RtaModel {
 protected:
  void SetUp() override {
    RtaModel::SetUp();
    rta_fixture::clear_tables();
    rta_fixture::fill_reference(3);
    rta_fixture::fill_channels(14, 7, true);   // channels 1..7 and 8..14 of sets 1..7, no coefficients
    for (int n = 0; n < 14; ++n) S.chan_optran[n] = S.chan_co2[n] = 0;
    std::memset(pd.get(), 0, sizeof(pdvar));
    pd->nlay = nlay;
    fill_predictors();
  }
  void fill_predictors() {
    for (int L = 1; L <= RTA_LAYERS; ++L) {
      for (int p = 1; p <= 16; ++p) {
        pd->pfix[L - 1][p - 1] = pred_value('f', p, L);
        pd->pozo[L - 1][p - 1] = pred_value('o', p, L);
        pd->pco[L - 1][p - 1] = pred_value('k', p, L);
        pd->pch4[L - 1][p - 1] = pred_value('m', p, L);
        pd->pfix_s[L - 1][p - 1] = 0.5f * pred_value('f', p, L);
        pd->pozo_s[L - 1][p - 1] = 0.5f * pred_value('o', p, L);
        pd->pco_s[L - 1][p - 1] = 0.5f * pred_value('k', p, L);
      }
      for (int p = 1; p <= 32; ++p) {
        pd->pwat[L - 1][p - 1] = pred_value('w', p, L);
        pd->pwat_s[L - 1][p - 1] = 0.5f * pred_value('w', p, L);
      }
      for (int p = 1; p <= 7; ++p) {
        pd->pcon[L - 1][p - 1] = 0.1f * p;
        pd->pcon_s[L - 1][p - 1] = 0.05f * p;
      }
      for (int p = 1; p <= 4; ++p) {
        pd->pco2[L - 1][p - 1] = 1.0f + p;
        pd->pco2_s[L - 1][p - 1] = 0.5f * (1.0f + p);
      }
    }
  }
  // Coefficient m (1-based) of every layer of channel ich: the group arrays, or the
  // continuum array of group 1 when con is set.
  float* coef(int ich, int L, int m, bool con = false) {
    const int g = S.chan_gidx[ich - 1];
    switch (rta_set_group(S.chan_set[ich - 1])) {
      case 1: return con ? &S.coef_con[g - 1][L - 1][m - 1] : &S.coef_g1[g - 1][L - 1][m - 1];
      case 2: return &S.coef_g2[g - 1][L - 1][m - 1];
      default: return &S.coef_g3[g - 1][L - 1][m - 1];
    }
  }
  void set_coef(int ich, int m, float v, bool con = false) {
    for (int L = 1; L <= RTA_LAYERS; ++L) *coef(ich, L, m, con) = v;
  }
  void depths(int ich, int mode) {
    switch (S.chan_set[ich - 1]) {
      case 1: calt1(ich, nlay, *pd, K); break;
      case 2: calt2(ich, nlay, *pd, K); break;
      case 3: calt3(ich, nlay, *pd, K); break;
      case 4: calt4(ich, nlay, *pd, K, mode); break;
      case 5: calt5(ich, nlay, *pd, K, mode); break;
      case 6: calt6(ich, nlay, *pd, K, mode); break;
      case 7: calt7(ich, nlay, *pd, K, mode); break;
    }
  }
  int coef_count(int set) const {
    const int g = rta_set_group(set);
    return g == 1 ? RTA_G1_COEFS : g == 2 ? RTA_G2_COEFS : RTA_G3_COEFS;
  }
  const int32_t nlay = 90;
  rta_depths K;
};

TEST_F(RtaDepths, EveryCoefficientMultipliesItsDocumentedPredictor) {
  const std::vector<pair_row> rows = documented_pairs();
  for (const pair_row& r : rows) {
    const int ich = r.set;   // channel n of the store is of set n
    ASSERT_EQ(S.chan_set[ich - 1], r.set);
    SCOPED_TRACE(testing::Message() << "set " << r.set << " c" << r.coef << " x " << r.block << r.pred);
    set_coef(ich, r.coef, 1.0f);
    const bool sun_path = r.set >= 4;
    for (int mode = 0; mode <= (sun_path ? 1 : 0); ++mode) {
      for (int c = 0; c < 3; ++c)
        for (int L = 0; L < RTA_LAYERS; ++L) K[c][L] = -1.0f;
      depths(ich, mode);
      for (int L = 1; L <= nlay; ++L) {
        const float expected = L < S.ltop ? 0.0f : (mode ? 0.5f : 1.0f) * pred_value(r.block, r.pred, L);
        for (int c = 1; c <= 3; ++c)
          ASSERT_EQ(K[c - 1][L - 1], c == r.column ? expected : 0.0f) << "mode " << mode << " layer " << L << " column " << c;
      }
    }
    set_coef(ich, r.coef, 0.0f);
  }
}

TEST_F(RtaDepths, UndocumentedCoefficientsAreNotRead) {
  const std::vector<pair_row> rows = documented_pairs();
  for (int set = 1; set <= 7; ++set) {
    const int ich = set + 7;   // the second channel of the set
    ASSERT_EQ(S.chan_set[ich - 1], set);
    const int first = rta_set_group(set) == 1 ? 1 : 8;   // groups 2 and 3 keep c1..c7 for the continuum
    for (int m = first; m <= coef_count(set); ++m) {
      bool documented = false;
      for (const pair_row& r : rows) documented |= r.set == set && r.coef == m;
      if (!documented) set_coef(ich, m, 3.0f);
    }
    depths(ich, 0);
    for (int L = 1; L <= nlay; ++L)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(K[c][L - 1], 0.0f) << "set " << set << " layer " << L;
  }
}

TEST_F(RtaDepths, SumsAreClampedExceptTheWaterLinesOfSetsOneAndThree) {
  // One coefficient per sum scaled so that the sum reaches 12 or -3.
  const std::vector<pair_row> rows = documented_pairs();
  for (const pair_row& r : rows) {
    if (r.pred != 1) continue;   // the first pair of every sum
    const int ich = r.set;
    SCOPED_TRACE(testing::Message() << "set " << r.set << " column " << r.column << " block " << r.block);
    const int L = 40;
    const float pv = pred_value(r.block, r.pred, L);
    for (float target : {12.0f, -3.0f}) {
      set_coef(ich, r.coef, target / pv);
      depths(ich, 0);
      const float sum = (target / pv) * pv;
      const float expected = r.kind == 'l' ? std::max(sum, 0.0f) : std::min(std::max(sum, 0.0f), 10.0f);
      EXPECT_EQ(K[r.column - 1][L - 1], expected) << target;
    }
    set_coef(ich, r.coef, 0.0f);
  }
}

TEST_F(RtaDepths, ContinuumUsesTheFirstNconCoefficients) {
  for (int ncon : {5, 7}) {
    S.ncon = ncon;
    for (int set = 1; set <= 7; ++set) {
      const int ich = set;
      const bool g1 = rta_set_group(set) == 1;
      for (int m = 1; m <= 7; ++m) set_coef(ich, m, 1.0f, g1);
      depths(ich, 0);
      double expected = 0;
      for (int m = 1; m <= ncon; ++m) expected += 0.1 * m;
      SCOPED_TRACE(testing::Message() << "ncon " << ncon << " set " << set);
      EXPECT_NEAR(K[1][49], expected, 1e-6);
      EXPECT_EQ(K[0][49], 0.0f);   // c1..c7 of groups 2 and 3 are not fixed-gas coefficients
      // Clamped at 10.
      for (int m = 1; m <= 7; ++m) set_coef(ich, m, 50.0f, g1);
      depths(ich, 0);
      EXPECT_EQ(K[1][49], 10.0f);
      for (int m = 1; m <= 7; ++m) set_coef(ich, m, 0.0f, g1);
    }
  }
}

TEST_F(RtaDepths, CO2TermIsAddedUnclampedWhereTheChannelHasOne) {
  pd->co2scl = 1.0f;
  for (int set = 1; set <= 7; ++set) {
    const int ich = set;
    S.chan_co2[ich - 1] = set;   // CO2 channel positions 1..7
    for (int L = 1; L <= RTA_LAYERS; ++L)
      for (int i = 0; i < 4; ++i) S.coef_co2[set - 1][L - 1][i] = 1.0f;
    SCOPED_TRACE(testing::Message() << "set " << set);
    depths(ich, 0);
    const float expected = set == 3 ? 0.0f : 2.0f + 3.0f + 4.0f + 5.0f;   // 14: beyond the clamp
    EXPECT_EQ(K[0][59], expected);
    if (set >= 4) {
      depths(ich, 1);
      EXPECT_EQ(K[0][59], expected / 2);
    }
    pd->co2scl = 0.0f;
    depths(ich, 0);
    EXPECT_EQ(K[0][59], 0.0f);
    pd->co2scl = 1.0f;
  }
}

TEST_F(RtaDepths, OptranChannelsTakeTheOptranWaterDepthInsteadOfTheLineSum) {
  // A state on the reference profile for the OPTRAN interpolation.
  rta_fixture::reference_state(*st);
  std::memset(pd.get(), 0, sizeof(pdvar));
  pd->setup = 1;
  ASSERT_EQ(init_rta(*st, pgrid, rsun, tlayer, 705.0f, 10.0f, *pd), 0);
  const int32_t n = st->nSurfSup;
  for (int set : {1, 3}) {
    const int ich = set;
    SCOPED_TRACE(testing::Message() << "set " << set);
    // Water lines of 0.2 per layer at this state, OPTRAN kappa constant at 5 per kilomole/cm2.
    const int first_line = set == 1 ? 9 : 25;
    set_coef(ich, first_line, 0.2f / pd->pwat[59][0]);
    S.chan_optran[ich - 1] = 0;
    switch (set) {
      case 1: calt1(ich, n, *pd, K); break;
      default: calt3(ich, n, *pd, K); break;
    }
    EXPECT_NEAR(K[1][59], 0.2f, 1e-6);
    S.chan_optran[ich - 1] = set;
    for (int k = 0; k < RTA_OPTRAN_LEVELS; ++k) S.coef_optran[set - 1][k][0] = 5.0f * S.ow_del[k];
    float kw[RTA_LAYERS];
    calokw(set, n, ich, pd->wpath, pd->kopt_top, pd->kopt_bot, pd->lay_opt, pd->opt_use, pd->lay_frac, pd->popt, kw);
    switch (set) {
      case 1: calt1(ich, n, *pd, K); break;
      default: calt3(ich, n, *pd, K); break;
    }
    for (int L = S.ltop; L <= n; ++L) {
      EXPECT_NEAR(kw[L - 1], 5.0 * pd->wpath[L - 1], 1e-5 * 5.0 * pd->wpath[L - 1]) << L;
      EXPECT_EQ(K[1][L - 1], kw[L - 1]) << L;   // no continuum, no line sum
    }
    // A negative kappa is taken as 0, and so is a negative layer depth.
    for (int k = 0; k < RTA_OPTRAN_LEVELS; ++k) S.coef_optran[set - 1][k][0] = -5.0f * S.ow_del[k];
    calokw(set, n, ich, pd->wpath, pd->kopt_top, pd->kopt_bot, pd->lay_opt, pd->opt_use, pd->lay_frac, pd->popt, kw);
    for (int L = S.ltop; L <= n; ++L) EXPECT_EQ(kw[L - 1], 0.0f) << L;
    set_coef(ich, first_line, 0.0f);
  }
}

TEST_F(RtaDepths, TheSetTableHoldsTheDocumentedPairsOnly) {
  // The product's table against the documentation, pair by pair and in order within a sum.
  const std::vector<pair_row> rows = documented_pairs();
  size_t seen = 0;
  for (int set = 1; set <= 7; ++set) {
    int n = 0;
    const rta_sum* sums = rta_set_sums(set, n);
    ASSERT_NE(sums, nullptr);
    for (int s = 0; s < n; ++s)
      for (int p = 0; p < sums[s].npairs; ++p) {
        const rta_pair& pr = sums[s].pairs[p];
        const char block = "fwokm"[pr.block];
        bool found = false;
        for (const pair_row& r : rows)
          found |= r.set == set && r.column == sums[s].column && r.coef == pr.coef && r.block == block &&
                   r.pred == pr.pred && (r.kind == 'l') == sums[s].lines;
        EXPECT_TRUE(found) << "set " << set << " c" << int(pr.coef) << " " << block << int(pr.pred);
        ++seen;
      }
  }
  EXPECT_EQ(seen, rows.size());
  int n = -1;
  EXPECT_EQ(rta_set_sums(0, n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(rta_set_sums(8, n), nullptr);
}

// ---------------------------------------------------------------------------------------
// Transmittances and downwelling

TEST_F(RtaModel, ZeroCoefficientsGiveUnitTransmittancesAndNoDownwelling) {
  rta_fixture::clear_tables();
  rta_fixture::fill_reference(3);
  rta_fixture::fill_channels(28, 7, true);
  for (float solzen : {30.0f, 95.0f}) {
    SCOPED_TRACE(testing::Message() << "solzen " << solzen);
    st->solzen = solzen;
    ASSERT_EQ(setup(705.0f, 30.0f), 0);
    for (int ich = 1; ich <= 28; ++ich) {
      for (int c = 0; c < 4; ++c)
        for (int L = 0; L < RTA_LAYERS; ++L) tau[c][L] = -5.0f;
      rdown = -5.0f;
      ASSERT_EQ(run_channel(ich), 0);
      EXPECT_EQ(rdown, 0.0f) << ich;
      for (int L = 1; L <= st->nSurfSup; ++L) {
        EXPECT_EQ(tau[0][L - 1], 1.0f) << ich << " " << L;
        EXPECT_EQ(taus[L - 1], solzen < 90 ? 0.0f : 99.0f) << ich << " " << L;
        for (int c = 1; c < 4; ++c) EXPECT_EQ(tau[c][L - 1], L < S.ltop ? 1.0f : -5.0f);
      }
    }
  }
}

TEST_F(RtaModel, TransmittancesAccumulateTheLayerDepthsWithTheBottomFraction) {
  // A set-5 channel whose only coefficient c1 gives K(L,1) = 0.05 x pfix1 = 0.05 s gscal.
  rta_fixture::clear_tables();
  rta_fixture::fill_reference(3);
  rta_fixture::fill_channels(14, 7, true);
  const int ich = 5;
  ASSERT_EQ(S.chan_set[ich - 1], 5);
  S.chan_sun[ich - 1] = 0;
  const int g = S.chan_gidx[ich - 1];
  for (int L = 0; L < RTA_LAYERS; ++L) S.coef_g1[g - 1][L][0] = 0.05f;
  for (float fbot : {0.5f, 1.0f, 0.0f}) {
    SCOPED_TRACE(testing::Message() << "fbot " << fbot);
    rta_fixture::reference_state(*st, 97, fbot);
    ASSERT_EQ(setup(705.0f, 20.0f), 0);
    EXPECT_NEAR(pd->fbot, fbot, 1e-5);
    ASSERT_EQ(run_channel(ich), 0);
    double sum = 0, sum_s = 0;
    for (int L = S.ltop; L <= st->nSurfSup; ++L) {
      double k = 0.05 * pd->pfix[L - 1][0];
      if (L == st->nSurfSup) k *= pd->fbot;
      sum += k;
      sum_s += k;
      EXPECT_NEAR(tau[0][L - 1], std::exp(-sum), 2e-6) << L;
      // Without a sun path of its own, the view depths scaled by secs / secv.
      EXPECT_NEAR(taus[L - 1], pd->secs[L - 1] / pd->secv[L - 1] * sum_s, 2e-5 * sum_s) << L;
    }
  }
}

TEST_F(RtaModel, SunPathDepthsOfTheirOwnAndTheirLowSunScaling) {
  rta_fixture::clear_tables();
  rta_fixture::fill_reference(3);
  rta_fixture::fill_channels(14, 7, true);
  const struct {
    int ich;       // channel of set 5 or set 2
    bool own;      // sets 4 to 7 with the sun flag
  } cases[] = {{5, true}, {2, false}};
  for (const auto& c : cases) {
    const int set = S.chan_set[c.ich - 1];
    S.chan_sun[c.ich - 1] = 1;
    const int g = S.chan_gidx[c.ich - 1];
    for (int L = 0; L < RTA_LAYERS; ++L) {
      if (set == 5) S.coef_g1[g - 1][L][0] = 0.04f;   // c1 x f1
      else S.coef_g2[g - 1][L][7] = 0.04f;          // c8 x f1
    }
    for (float solzen : {60.0f, 85.0f}) {
      SCOPED_TRACE(testing::Message() << "set " << set << " solzen " << solzen);
      st->solzen = solzen;
      ASSERT_EQ(setup(705.0f, 20.0f), 0);
      ASSERT_EQ(run_channel(c.ich), 0);
      double run = 0, view = 0;
      for (int L = S.ltop; L <= st->nSurfSup; ++L) {
        const double f = L == st->nSurfSup ? pd->fbot : 1.0;
        view += 0.04 * pd->pfix[L - 1][0] * f;
        if (c.own) {
          double k = 0.04 * pd->pfix_s[L - 1][0];
          if (solzen > 80) k *= pd->secs[L - 1] / pd->secs80[L - 1];
          run += k * f;
          EXPECT_NEAR(taus[L - 1], run, 2e-5 * run) << L;
        } else {
          EXPECT_NEAR(taus[L - 1], view * pd->secs[L - 1] / pd->secv[L - 1], 2e-5 * view) << L;
        }
      }
    }
  }
}

TEST_F(RtaModel, AnUnknownCoefficientSetEndsTheRun) {
  ASSERT_EQ(setup(705.0f, 0.0f), 0);
  S.chan_set[3] = 8;
  EXPECT_EXIT(run_channel(4), testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, 106532896, "channel 4 (4): unknown coefficient set 8"), 1) << pcf.log();
  S.chan_set[3] = 0;
  EXPECT_EXIT(run_channel(4), testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, 106532896, "set 0"), 1) << pcf.log();
  expect_clean_log(pcf);
}

TEST_F(RtaModel, DownwellingTerm) {
  const int ich = 3, N = 50;
  float tl[RTA_LAYERS], secv[RTA_LAYERS];
  float t4[4][RTA_LAYERS];
  for (int L = 0; L < RTA_LAYERS; ++L) {
    tl[L] = 200.0f + L;
    secv[L] = 1.25f;
  }
  float* c = S.coef_down[ich - 1];
  const float coefs[5] = {1.1f, 0.2f, 0.3f, 0.4f, 0.05f};
  std::memcpy(c, coefs, sizeof coefs);
  const double s = 1.25, B1 = planck_ref(ich, tl[N - 2 - 1]), B2 = planck_ref(ich, tl[N - 1]);
  struct down_case {
    int32_t D;
    float tau;
    int32_t mode;
    double expected;
  };
  const double f0 = std::clamp(1.1 + 0.2 / s + 0.001 * 0.3 * B1 + 0.001 * 0.4 * B1 / s + 0.05 * B2 / B1, 0.4, 2.5);
  const double f1 = std::clamp(1.1 * std::pow(0.3, -0.67) + 0.2 + 0.3 / s + 0.001 * 0.4 * B1 + 0.001 * 0.05 * B1 / s, 0.4, 2.5);
  const double PI = 3.14159265358979;
  const down_case cases[] = {
      {-1, 0.3f, 0, 0.0},      // no downwelling coefficients
      {0, 0.3f, 0, 0.0},
      {2, 1.0e-4f, 0, 0.0},    // opaque to the surface
      {49, 0.3f, 0, 0.0},      // N - D <= 1
      {2, 0.3f, 0, PI * B1 * f0 * 0.7},
      {2, 0.3f, 1, PI * B1 * f1 * 0.7},
  };
  for (const down_case& d : cases) {
    SCOPED_TRACE(testing::Message() << "D " << d.D << " tau " << d.tau << " mode " << d.mode);
    S.chan_down[ich - 1] = d.D;
    S.down_mode = d.mode;
    t4[0][N - 1] = d.tau;
    float rd = -1.0f;
    comp_down(ich, freqs.freq[freqs_ir_index(ich)], N, t4, tl, rd, secv);
    EXPECT_NEAR(rd, d.expected, 1e-5 * d.expected + 1e-9);
  }
  // The factor is limited to [0.4, 2.5].
  S.chan_down[ich - 1] = 2;
  S.down_mode = 1;
  t4[0][N - 1] = 0.5f;
  const float limits[2][5] = {{0, 0, 0, 0, 0}, {100, 100, 0, 0, 0}};
  const double factors[2] = {0.4, 2.5};
  for (int i = 0; i < 2; ++i) {
    std::memcpy(c, limits[i], sizeof limits[i]);
    float rd = 0;
    comp_down(ich, freqs.freq[freqs_ir_index(ich)], N, t4, tl, rd, secv);
    EXPECT_NEAR(rd, PI * B1 * factors[i] * 0.5, 1e-5 * rd);
  }
}

// An isothermal atmosphere with emissivity 1 radiates B(T) whatever the transmittances the
// model gives, in every channel of every set.
TEST_F(RtaModel, IsothermalAtmosphereRadiatesItsPlanckRadianceThroughTheModel) {
  const float T = 265.0f;
  for (int L = 0; L < RTA_LAYERS; ++L) st->TAirSup[L] = T;
  st->solzen = 100.0f;
  ASSERT_EQ(setup(705.0f, 35.0f), 0);
  const int32_t N = st->nSurfSup;
  std::vector<float> abssun(RTA_LAYERS, 0.0f);
  float rad = 0;
  const int32_t ncld = 0;
  const float none = 0, one = 1, tskin = T;
  for (int ich = 1; ich <= 14; ++ich) {
    ASSERT_EQ(run_channel(ich), 0);
    float rd = rdown;
    cldy_rad(0, ich, freqs.freq[freqs_ir_index(ich)], N, pgrid, st->PSurfStd, tau[0], tau[0], st->TAirSup, tlayer, rad,
             tskin, one, none, ncld, nullptr, nullptr, nullptr, nullptr, none, abssun.data(), none, rd, nullptr);
    EXPECT_NEAR(rad, planck_ref(ich, T), 2e-5 * planck_ref(ich, T)) << ich;
    EXPECT_LT(tau[0][N - 1], 1.0f) << ich;   // the model did absorb
  }
}

}  // namespace
