// The retrieval steps of the microwave-only retrieval: the radiative transfer and its
// derivatives against central differences, the small matrix routines, and the behaviour of
// the humidity and temperature steps on a simulated footprint.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mw_fixture.h"
#include "mw_retrieval.h"
#include "mw_transmittance.h"

namespace {

// ---------------------------------------------------------------------------------------
// Radiative transfer.

struct rt_column {
  int32_t n = 12;
  std::vector<float> op, opr, t;
  rt_column() {
    for (int j = 0; j < n; ++j) {
      op.push_back(0.02f + 0.01f * j);
      opr.push_back(1.3f * op.back());
      t.push_back(210.0f + 6.0f * j);
    }
  }
  std::vector<float> tau() const { return expv(op); }
  std::vector<float> taur() const { return expv(opr); }
  static std::vector<float> expv(const std::vector<float>& v) {
    std::vector<float> r;
    for (float x : v) r.push_back(std::exp(-x));
    return r;
  }
};

float tb_wtg2(const rt_column& c, float tsb, float ref) {
  std::vector<float> g(c.n), gr(c.n);
  float wsb, tb;
  const float tcb = 2.73f;
  wtg2(c.n, c.tau().data(), c.taur().data(), c.t.data(), tsb, tcb, ref, g.data(), gr.data(), wsb, tb);
  return tb;
}

float tb_wt3(const rt_column& c, float ts, float tsb) {
  std::vector<float> w(c.n);
  float wsurf, wsb, tb;
  const float tcb = 2.73f;
  wt3(c.n, c.tau().data(), c.taur().data(), c.t.data(), ts, tsb, tcb, w.data(), wsurf, wsb, tb);
  return tb;
}

void expect_rel(double got, double want, const char* what, int j) {
  EXPECT_NEAR(got, want, 1e-3 * std::fabs(want) + 1e-7) << what << " " << j;
}

TEST(MicrowaveTransfer, DerivativesMatchCentralDifferences) {
  const rt_column c;
  const float ts = 290.0f, tsb = 190.0f, ref = 1.0f - tsb / ts, tcb = 2.73f;
  std::vector<float> g(c.n), gr(c.n), w(c.n);
  float wsb2, tb2, wsurf, wsb3, tb3;
  wtg2(c.n, c.tau().data(), c.taur().data(), c.t.data(), tsb, tcb, ref, g.data(), gr.data(), wsb2, tb2);
  wt3(c.n, c.tau().data(), c.taur().data(), c.t.data(), ts, tsb, tcb, w.data(), wsurf, wsb3, tb3);
  EXPECT_NEAR(tb2, tb3, 1e-4f);
  // The brightness temperature is linear in each layer's transmittance, so the error of a
  // central difference in depth is h^2/6 relative; smaller steps would drown in the rounding of the
  // single-precision brightness temperature.
  for (int j = 0; j < c.n; ++j) {
    const float h = 0.05f;
    rt_column up = c, dn = c;
    up.op[j] += h;
    dn.op[j] -= h;
    expect_rel(g[j], (tb_wtg2(up, tsb, ref) - tb_wtg2(dn, tsb, ref)) / (2.0 * h), "gdirect", j);
    up = c;
    dn = c;
    up.opr[j] += h;
    dn.opr[j] -= h;
    expect_rel(gr[j], (tb_wtg2(up, tsb, ref) - tb_wtg2(dn, tsb, ref)) / (2.0 * h), "gref", j);
    const float dt = 5.0f;   // the brightness temperature is linear in the level temperatures
    up = c;
    dn = c;
    up.t[j] += dt;
    dn.t[j] -= dt;
    expect_rel(w[j], (tb_wt3(up, ts, tsb) - tb_wt3(dn, ts, tsb)) / (2.0 * dt), "w", j);
  }
  // The surface: tsb with the surface temperature held (the reflectivity follows), and the
  // surface temperature with tsb held.
  const float d = 5.0f;
  const float ts_fixed = tsb / (1.0f - ref);
  const double fd_sb = (tb_wtg2(c, tsb + d, 1.0f - (tsb + d) / ts_fixed) - tb_wtg2(c, tsb - d, 1.0f - (tsb - d) / ts_fixed)) / (2.0 * d);
  expect_rel(wsb2, fd_sb, "wsb of wtg2", 0);
  expect_rel(wsb3, (tb_wt3(c, ts, tsb + d) - tb_wt3(c, ts, tsb - d)) / (2.0 * d), "wsb of wt3", 0);
  expect_rel(wsurf, (tb_wt3(c, ts + d, tsb) - tb_wt3(c, ts - d, tsb)) / (2.0 * d), "wsurf", 0);
  // A surface brighter than the air: no reflection, and the air temperature does not count.
  float w2[12];
  wt3(c.n, c.tau().data(), c.taur().data(), c.t.data(), 250.0f, 260.0f, tcb, w2, wsurf, wsb3, tb3);
  EXPECT_EQ(wsurf, 0.0f);
  expect_rel(wsb3, (tb_wt3(c, 250.0f, 260.0f + d) - tb_wt3(c, 250.0f, 260.0f - d)) / (2.0 * d), "wsb unreflected", 0);
}

TEST(MicrowaveTransfer, LimitsAndCutOff) {
  rt_column c;
  // An isothermal column over a black surface at its temperature radiates that temperature.
  for (float& t : c.t) t = 250.0f;
  EXPECT_NEAR(tb_wtg2(c, 250.0f, 0.0f), 250.0f, 1e-3f);
  EXPECT_NEAR(tb_wt3(c, 250.0f, 250.0f), 250.0f, 1e-3f);
  // A transparent column shows the surface and the reflected cosmic background.
  for (float& o : c.op) o = 0.0f;
  for (float& o : c.opr) o = 0.0f;
  EXPECT_NEAR(tb_wtg2(c, 200.0f, 0.3f), 200.0f + 0.3f * 2.73f, 1e-4f);
  // Opaque layers: below a cumulative transmittance of 1e-10 the product is frozen, so the
  // deepest layers keep a small weight instead of a vanishing one.
  rt_column o;
  for (float& x : o.op) x = 6.0f;   // e^-6 a layer: under 1e-10 after four layers
  std::vector<float> w(o.n);
  float wsurf, wsb, tb;
  wt3(o.n, o.tau().data(), o.taur().data(), o.t.data(), 290.0f, 290.0f, 2.73f, w.data(), wsurf, wsb, tb);
  const double frozen = std::exp(-24.0) * (1.0 - std::exp(-6.0));
  EXPECT_NEAR(w[o.n - 1], 0.5 * frozen, 1e-3 * frozen);
  EXPECT_NEAR(tb, o.t[0] + 0.0f, 3.0f);   // the top layer dominates
}

TEST(MicrowaveTransfer, MatrixRoutines) {
  // A (2 x 3), B (3 x 2) with leading dimension 4, C (2 x 3).
  const float a[6] = {1, 2, 3, 4, 5, 6};             // columns (1,2), (3,4), (5,6)
  const float b[8] = {1, 0, 2, 99, -1, 3, 1, 99};    // columns (1,0,2), (-1,3,1)
  float p[4];
  mmult(a, 2, 3, b, 4, 2, p);
  EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{11, 14, 13, 16}));
  mmult(a, 2, 3, b, 2, 1, p);   // k = min(3, 2): only the first two columns of A
  EXPECT_EQ(std::vector<float>(p, p + 2), (std::vector<float>{1, 2}));
  const float c[6] = {1, 0, -1, 2, 1, 1};            // C (2 x 3): rows (1, -1, 1), (0, 2, 1)
  float q[4];
  mmabt(a, 2, 3, c, 2, q);      // A C'
  EXPECT_EQ(std::vector<float>(q, q + 4), (std::vector<float>{3, 4, 11, 14}));
  const float v[3] = {1, -1, 2};
  float r[2];
  mrmltv(a, 2, 3, v, r);
  EXPECT_EQ(r[0], 1 - 3 + 10);
  EXPECT_EQ(r[1], 2 - 4 + 12);
  float x[3] = {1, 2, 3}, y[3], z[3];
  vcopy(x, y, 3);
  vadd(x, y, z, 3);
  EXPECT_EQ(z[2], 6.0f);
  vsub(z, x, z, 3);
  EXPECT_EQ(z[1], 2.0f);
  vmultk(z, 2.0f, 3);
  EXPECT_EQ(vsum(z, 3), 12.0f);
  EXPECT_EQ(vsum(z, 0), 0.0f);
  vclr(z, 3);
  EXPECT_EQ(vsum(z, 3), 0.0f);
}

TEST(MicrowaveTransfer, DiffusivitySecant) {
  EXPECT_NEAR(mw_diffusivity_secant(0.0f), 2.00015f, 1e-5f);
  EXPECT_NEAR(mw_diffusivity_secant(1.0f), 1.55f - 0.16f * std::log(1.06f), 1e-6f);
  EXPECT_EQ(mw_diffusivity_secant(100.0f), 1.0f);
}

// ---------------------------------------------------------------------------------------
// The two steps on a simulated footprint.

struct step_case {
  mw_fixture::scene sc;
  ulm_footprint fp{};
  float satzen = 20.0f;

  explicit step_case(mw_fixture::atmosphere atm = {}, float land = 0.0f) {
    mw_fixture::fill_coefficients();
    mw_fixture::fill_blocks();
    sc = mw_fixture::make_scene(atm, land, satzen);
    mw_fixture::atmosphere guess = atm;
    guess.dt_low = guess.dt_high = 0.0f;
    guess.rh_low = guess.rh_high = 50.0f;
    const level2_data g = mw_fixture::make_state(guess);
    std::memset(&fp, 0, sizeof fp);
    for (int c = 0; c < 20; ++c) {
      fp.ch.tbvec[c] = sc.tb[c];
      fp.ch.dtb[c] = c < 15 ? 0.3f : 0.6f;
      fp.ch.valid[c] = (c == 6 || c == 15) ? 0.0f : 1.0f;
      fp.ch.dtun[c] = ULM_DTUN[c];
    }
    fp.tct = 253.0f;
    fp.fovlat = atm.lat;
    fp.fovlon = atm.lon;
    fp.secant = 1.0f / std::cos(satzen * 0.017453292f);
    fp.land_frac = land;
    fp.psurf = atm.psurf;
    fp.nlev = g.nSurfSup - 1;
    std::copy(g.TAirSup, g.TAirSup + 100, fp.tm);
    for (int j = 0; j < 56; ++j) fp.rhm[j] = 50.0f;
    fp.sumsq60 = fp.sumsq183 = 1e9f;
    // The start of profil3 by hand: temperatures, grid, moisture state, surface.
    ulm_ret_control.pres[100] = atm.psurf;
    std::copy(fp.tm, fp.tm + 100, fp.tair);
    const float* p = ulm_ret_control.pres;
    const int n = fp.nlev;
    fp.tair[100] = fp.tm[n - 1] + (fp.tm[n] - fp.tm[n - 1]) * (atm.psurf - p[n - 1]) / (p[n] - p[n - 1]);
    std::copy(fp.rhm, fp.rhm + 56, fp.rhstate);
    fp.rhstate[59] = 100.0f;
    fp.rhstate[60] = 0.02f;
    for (int j = 0; j < 56; ++j)
      for (int i = 0; i < 56; ++i) fp.matvsx[i + 61 * j] = ulm_ret_control.hcov[i + 56 * j];
    surface(fp.fovlat, fp.tair[100], fp.ch.tbvec, fp.ch.valid, fp.secant, land, 0.0f, 0.0f, fp.tsb_base,
            fp.nsurf_type, fp.conc_ice, fp.surf_cov, fp.func1, fp.func2, fp.lambertian);
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 5; ++i) fp.matvsx[56 + i + 61 * (56 + j)] = fp.surf_cov[i + 5 * j];
    fp.secratio = fp.lambertian ? L2_FILL : 1.02f;
    fp.dtsb = 2.0f;
    fp.dwv = 0.1f;
    fp.dwl = 0.2f;
    fp.dsref = 0.02f * fp.secant;
    float* s = ulm_ret_control.tcov;
    for (int j = 1; j <= 100; ++j) {
      s[100 + (j - 1) * 101] = 0.9f * s[(n - 1) + (j - 1) * 101];
      s[(j - 1) + 100 * 101] = 0.9f * s[(j - 1) + (n - 1) * 101];
    }
    s[100 + 100 * 101] = s[(n - 1) + (n - 1) * 101];
  }

  int32_t humidity(int32_t mode, int32_t convt, int32_t& convrh) {
    int32_t error = 0;
    profrh(fp.ch, fp.tsb, fp.tsb_base, fp.func1, fp.func2, fp.tct, ulm_ret_control.pres, fp.tair, 1.5f, fp.rhstate,
           fp.wvcd, fp.wlcd, fp.matvsx, fp.secant, fp.secratio, fp.nlev, fp.residual, fp.sumsq183, error, convt,
           convrh, mode, fp.niter183);
    return error;
  }
  int32_t temperature(int32_t mode, int32_t convt_last, int32_t& convt) {
    int32_t error = 0;
    proft(fp.ch, 0.0f, 0.5f, fp.tsb, fp.dtsb, fp.dwv, fp.dwl, fp.dsref, ulm_ret_control.pres, fp.tair, fp.wvcd,
          fp.wlcd, ulm_ret_control.tcov, fp.secant, fp.secratio, fp.nlev, fp.residual, fp.sumsq60, error, convt_last,
          convt, mode, fp.niter60);
    return error;
  }
};

TEST(MicrowaveSteps, ModeThreeEvaluatesWithoutChangingTheState) {
  step_case k;
  int32_t convrh = 0, convt = 0;
  ASSERT_EQ(k.humidity(1, 0, convrh), 0);
  ASSERT_EQ(k.temperature(1, 0, convt), 0);
  EXPECT_EQ(k.fp.niter183, 1);
  EXPECT_EQ(k.fp.niter60, 1);
  const ulm_footprint before = k.fp;
  ASSERT_EQ(k.humidity(3, 0, convrh), 0);
  ASSERT_EQ(k.temperature(3, 0, convt), 0);
  EXPECT_EQ(std::memcmp(before.rhstate, k.fp.rhstate, sizeof before.rhstate), 0);
  EXPECT_EQ(std::memcmp(before.tair, k.fp.tair, sizeof before.tair), 0);
  EXPECT_EQ(k.fp.niter183, 1);
  EXPECT_EQ(k.fp.niter60, 1);
  EXPECT_NE(k.fp.sumsq183, before.sumsq183);   // evaluated at the updated state
  // Every used channel has its residual, the unused ones none.
  for (int c = 1; c <= 20; ++c) {
    if (c == 7 || c == 16) {
      EXPECT_EQ(k.fp.residual[c - 1], 0.0f) << c;
    } else {
      EXPECT_NE(k.fp.residual[c - 1], 0.0f) << c;
    }
  }
}

TEST(MicrowaveSteps, UpdatesMoveTowardTheObservations) {
  mw_fixture::atmosphere atm;
  atm.dt_low = 3.0f;
  atm.rh_low = 80.0f;
  step_case k(atm);
  int32_t convrh = 0, convt = 0;
  ASSERT_EQ(k.humidity(1, 0, convrh), 0);
  const float s_h = k.fp.sumsq183;
  ASSERT_EQ(k.temperature(1, 0, convt), 0);
  const float s_t = k.fp.sumsq60;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(k.humidity(2, convt, convrh), 0);
    ASSERT_EQ(k.temperature(convrh ? 4 : 2, convt, convt), 0);
  }
  EXPECT_LT(k.fp.sumsq183, 0.5f * s_h);
  EXPECT_LT(k.fp.sumsq60, 0.5f * s_t);
}

TEST(MicrowaveSteps, LargeResidualsDampTheHumidityUpdate) {
  // A 20 K offset on channel 17: within the first ten updates the update takes a tenth of the
  // a-priori covariance (the same update as an undamped one with that covariance), and the
  // relative-change test cannot declare convergence.
  auto updated = [](int32_t niter, float scale) {
    step_case k;
    k.fp.ch.tbvec[16] += 20.0f;
    k.fp.niter183 = niter;
    for (float& v : k.fp.matvsx) v *= scale;
    int32_t convrh = 0;
    EXPECT_EQ(k.humidity(1, 0, convrh), 0);
    return std::vector<float>(k.fp.rhstate, k.fp.rhstate + 61);
  };
  const std::vector<float> damped = updated(0, 1.0f), scaled = updated(10, 0.1f), full = updated(10, 1.0f);
  double change = 0.0;
  for (int j = 0; j < 61; ++j) {
    EXPECT_NEAR(damped[j], scaled[j], 1e-3f * (1.0f + std::fabs(scaled[j]))) << j;
    change += std::fabs(full[j] - damped[j]);
  }
  EXPECT_GT(change, 1e-2);

  for (int32_t niter : {5, 12}) {
    step_case k;
    k.fp.ch.tbvec[16] += 20.0f;
    k.fp.niter183 = niter;
    int32_t convrh = 0;
    ASSERT_EQ(k.humidity(3, 1, convrh), 0);
    ASSERT_EQ(k.humidity(3, 1, convrh), 0);   // the same sum twice
    EXPECT_EQ(convrh, niter < 10 ? 0 : 1) << niter;
  }
}

TEST(MicrowaveSteps, BoundsAfterAnUpdate) {
  step_case k;
  // The liquid threshold never below 50 percent.
  k.fp.rhstate[59] = 20.0f;
  int32_t convrh = 0, convt = 0;
  ASSERT_EQ(k.humidity(1, 0, convrh), 0);
  EXPECT_GE(k.fp.rhstate[59], 50.0f);
  // The surface air never colder than the 52.8-GHz surface brightness.
  k.fp.tsb[3] = k.fp.tair[100] + 15.0f;
  ASSERT_EQ(k.temperature(1, 0, convt), 0);
  EXPECT_GE(k.fp.tair[100], k.fp.tsb[3]);
  // A specular ratio follows the state; a Lambertian surface keeps -9999.
  float r, dr;
  ramp(k.fp.rhstate[60], 0.02f, r, dr);
  EXPECT_NEAR(k.fp.secratio, 1.0f + r, 1e-6f);
  step_case land({}, 1.0f);
  ASSERT_EQ(land.fp.lambertian, 1);
  for (int32_t mode : {1, 2, 2}) {
    ASSERT_EQ(land.humidity(mode, 0, convrh), 0);
    EXPECT_EQ(land.fp.secratio, L2_FILL);
  }
}

TEST(MicrowaveSteps, HighSurfaceAndFailures) {
  // A surface at 700 hPa: fewer water layers, the ones below the surface without water.
  mw_fixture::atmosphere atm;
  atm.psurf = 700.0f;
  step_case k(atm);
  int32_t convrh = 0, convt = 0;
  for (int j = 0; j < 101; ++j) k.fp.wvcd[j] = k.fp.wlcd[j] = 7.0f;
  ASSERT_EQ(k.humidity(1, 0, convrh), 0);
  const int nlevh = k.fp.nlev - 43;
  ASSERT_LT(nlevh, 56);
  for (int kk = 1; kk <= 56; ++kk) {
    const float wv = k.fp.wvcd[43 + kk], wl = k.fp.wlcd[43 + kk];
    if (kk > nlevh) {
      EXPECT_EQ(wv, 0.0f) << kk;
      EXPECT_EQ(wl, 0.0f) << kk;
    } else {
      EXPECT_GT(wv, 0.0f) << kk;
      EXPECT_LT(wl, 1.0f) << kk;
    }
  }
  // No valid channel: 22 (the base surface brightness restored) and 21.
  step_case none;
  for (float& v : none.fp.ch.valid) v = 0.0f;
  for (float& t : none.fp.tsb) t = -1.0f;
  EXPECT_EQ(none.humidity(1, 0, convrh), 22);
  for (int h = 0; h < 7; ++h) EXPECT_EQ(none.fp.tsb[h], none.fp.tsb_base[h]);
  EXPECT_EQ(none.temperature(1, 0, convt), 21);
  // A covariance that is not positive definite: the factorisation's minor, no update.
  step_case bad;
  for (int j = 0; j < 61; ++j) bad.fp.matvsx[j * 62] = -1.0e6f;
  const ulm_footprint before = bad.fp;
  const int32_t e = bad.humidity(1, 0, convrh);
  EXPECT_GT(e, 0);
  EXPECT_LE(e, 8);
  EXPECT_EQ(std::memcmp(before.rhstate, bad.fp.rhstate, sizeof before.rhstate), 0);
  for (int h = 0; h < 7; ++h) EXPECT_EQ(bad.fp.tsb[h], bad.fp.tsb_base[h]);
  for (int j = 0; j < 101; ++j) ulm_ret_control.tcov[j * 102] = -1.0e6f;
  EXPECT_GT(bad.temperature(1, 0, convt), 0);
  // A temperature that is not finite makes the absorption fail.
  step_case nan_t;
  nan_t.fp.tair[60] = std::nanf("");
  EXPECT_EQ(nan_t.temperature(1, 0, convt), -1);
}

}  // namespace
