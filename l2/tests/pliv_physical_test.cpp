// The initial physical retrieval's numerical core and control on designed data: the
// eigen-decomposition against LAPACK, the eigenvector-space solution against the closed
// form solved by LAPACK, the Jacobian rows against central differences of the forward
// calculation they linearise, the water update's limits, the step selection, dry columns,
// no usable channel, and the stage driver's flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "l2_blocks.h"
#include "l2_planck.h"
#include "level2_records.h"
#include "mw_models.h"
#include "pliv_retrieval.h"
#include "pliv_support.h"
#include "ret_parm.h"
#include "status_codes.h"
#include "test_log.h"

extern "C" {
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb, int* info);
}

namespace {

using namespace pliv_test;

constexpr int LD = PRET_STATE;

// A random symmetric matrix of order n (leading dimension LD); `repeat` makes it 2 I plus a
// rank-one part, so that n - 1 eigenvalues are equal.
std::vector<double> symmetric(int n, unsigned seed, bool repeat) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(LD) * LD, 0.0), v(n);
  for (double& x : v) x = u(g);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) {
      const double x = repeat ? v[i] * v[j] + (i == j ? 2.0 : 0.0) : u(g);
      a[i + static_cast<size_t>(j) * LD] = a[j + static_cast<size_t>(i) * LD] = x;
    }
  return a;
}

TEST(PlivPhysical, EigenDecompositionMatchesLapack) {
  struct eig_case {
    int n;
    unsigned seed;
    bool repeat;
  };
  for (const eig_case c : {eig_case{1, 1, false}, eig_case{2, 2, false}, eig_case{7, 3, false}, eig_case{40, 4, false},
                           eig_case{101, 5, false}, eig_case{12, 6, true}}) {
    SCOPED_TRACE(c.n);
    const std::vector<double> a = symmetric(c.n, c.seed, c.repeat);
    std::vector<double> d(LD), e(LD), z(static_cast<size_t>(LD) * LD);
    trimat(a.data(), LD, c.n, d.data(), e.data(), z.data());
    int32_t ierr = -1;
    gevqlm(LD, c.n, d.data(), e.data(), z.data(), ierr);
    ASSERT_EQ(ierr, 0);
    // LAPACK: ascending eigenvalues of the same matrix.
    std::vector<double> b(a), w(c.n), work(1);
    int lwork = -1, info = 0;
    const int n = c.n;
    dsyev_("V", "L", &n, b.data(), &LD, w.data(), work.data(), &lwork, &info);
    lwork = static_cast<int>(work[0]);
    work.resize(lwork);
    dsyev_("V", "L", &n, b.data(), &LD, w.data(), work.data(), &lwork, &info);
    ASSERT_EQ(info, 0);
    const double scale = std::max(std::fabs(w[0]), std::fabs(w[c.n - 1]));
    for (int k = 0; k < c.n; ++k) {
      ASSERT_NEAR(d[k], w[c.n - 1 - k], 1e-10 * scale) << k;
      if (k > 0) {
        ASSERT_GE(d[k - 1], d[k]);
      }
      // Vectors up to sign where the eigenvalue is simple; A z = d z for every vector.
      const double* zk = &z[static_cast<size_t>(k) * LD];
      for (int i = 0; i < c.n; ++i) {
        double az = 0.0;
        for (int j = 0; j < c.n; ++j) az += a[i + static_cast<size_t>(j) * LD] * zk[j];
        ASSERT_NEAR(az, d[k] * zk[i], 1e-10 * scale) << k << " " << i;
      }
      if (!c.repeat) {
        const double* v = &b[static_cast<size_t>(c.n - 1 - k) * LD];
        double dot = 0.0;
        for (int i = 0; i < c.n; ++i) dot += zk[i] * v[i];
        ASSERT_NEAR(std::fabs(dot), 1.0, 1e-9) << k;
      }
    }
  }
}

// A designed background covariance (order 2m + 1, m = 6): temperatures 1..6, the skin 7,
// water layers 1..6 at 8..13, each block a smooth positive-definite matrix.
void designed_covariance() {
  pliv_ret_control_block& c = pliv_ret_control;
  constexpr int m = 6;
  c.ncov = 2 * m + 1;
  for (int i = 1; i <= c.ncov; ++i)
    for (int j = 1; j <= c.ncov; ++j) {
      const bool ti = i <= m + 1, tj = j <= m + 1;
      float v = 0.0f;
      if (ti == tj) v = (ti ? 2.0f : 0.5f) * std::exp(-0.3f * std::fabs(static_cast<float>(i - j)));
      c.cov[j - 1][i - 1] = v;
    }
}

struct solve_fixture {
  test_pcf pcf;
  level2_data guess{}, state{};
  solve_fixture() {
    pcf.install();
    pliv_ret_control_reset();
    set_channel_table();
    std::memset(&control, 0, sizeof control);
    designed_covariance();
    for (int k = 0; k < L2_LEVELS; ++k) l2h_ret.plev[k] = 5.0f + 10.0f * static_cast<float>(k);
  }
  // A random Jacobian, residuals and noises for nused channels and nrun elements.
  void random_system(int nused, int nrun, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    pret.nused = nused;
    for (int c = 0; c < nused; ++c) {
      pret.rvec[c] = u(g);
      pret.chnoise[c] = 0.5f + 0.25f * (u(g) + 1.0f);
      for (int e = 0; e < nrun; ++e) pret.kmat[e][c] = u(g);
    }
  }
  // x = V (V'K'N^-1 K V + gamma L^-1)^-1 V'K'N^-1 r over the leading neig eigenvectors,
  // in double precision with LAPACK's solver.
  std::vector<double> closed_form(int nrun, int neig, double gamma) const {
    const int nu = pret.nused;
    std::vector<double> KV(static_cast<size_t>(nu) * neig, 0.0);   // (nu x neig)
    for (int c = 0; c < nu; ++c)
      for (int k = 0; k < neig; ++k) {
        double s = 0.0;
        for (int e = 0; e < nrun; ++e) s += static_cast<double>(pret.kmat[e][c]) * pret.vmat[k][e];
        KV[c + static_cast<size_t>(k) * nu] = s;
      }
    std::vector<double> A(static_cast<size_t>(neig) * neig, 0.0), b(neig, 0.0);
    for (int i = 0; i < neig; ++i) {
      for (int c = 0; c < nu; ++c) {
        const double w = 1.0 / (static_cast<double>(pret.chnoise[c]) * pret.chnoise[c]);
        b[i] += KV[c + static_cast<size_t>(i) * nu] * w * pret.rvec[c];
        for (int j = 0; j < neig; ++j)
          A[i + static_cast<size_t>(j) * neig] += KV[c + static_cast<size_t>(i) * nu] * w * KV[c + static_cast<size_t>(j) * nu];
      }
      A[i + static_cast<size_t>(i) * neig] += gamma / pret.evals[i];
    }
    std::vector<int> ipiv(neig);
    int info = 0, one = 1;
    dgesv_(&neig, &one, A.data(), &neig, ipiv.data(), b.data(), &neig, &info);
    EXPECT_EQ(info, 0);
    std::vector<double> x(nrun, 0.0);
    for (int e = 0; e < nrun; ++e)
      for (int k = 0; k < neig; ++k) x[e] += static_cast<double>(pret.vmat[k][e]) * b[k];
    return x;
  }
};

// The temperature step's increment is the closed form over the leading eigenvectors
// (neigen_ret of them), added to the temperatures and the skin.
TEST(PlivPhysical, TemperatureSolutionIsTheDampedEigenvectorSpaceIncrement) {
  solve_fixture f;
  pliv_ret_control_block& c = pliv_ret_control;
  c.neigen_ret = 4;
  c.gammas_temp = 0.7f;
  const int nlevel = 6, nrun = 7;
  int32_t rc = 0;
  smtx_init(nrun, pret.evals, pret.vmat, pret.vmat_t, 1, rc);
  ASSERT_EQ(rc, 0);
  f.random_system(9, nrun, 11);
  const std::vector<double> x = f.closed_form(nrun, 4, 0.7);
  for (int k = 0; k < L2_LEVELS; ++k) f.state.TAirSup[k] = 250.0f;
  f.state.TSurfStd = 280.0f;
  ret_soln(f.guess, f.state, nlevel, pret, 1, rc);
  double big = 0.0;
  for (double v : x) big = std::max(big, std::fabs(v));
  ASSERT_GT(big, 1e-3);
  for (int e = 0; e < nlevel; ++e) EXPECT_NEAR(f.state.TAirSup[e] - 250.0f, x[e], 1e-5 * big + 3e-5) << e;
  EXPECT_NEAR(f.state.TSurfStd - 280.0f, x[nlevel], 1e-5 * big + 6e-5);
  EXPECT_EQ(f.state.TAirSup[nlevel], 250.0f);
  // Asking for more eigenvectors than the step has takes them all.
  c.neigen_ret = 50;
  const std::vector<double> all = f.closed_form(nrun, nrun, 0.7);
  f.state.TAirSup[0] = 250.0f;
  ret_soln(f.guess, f.state, nlevel, pret, 1, rc);
  EXPECT_NEAR(f.state.TAirSup[0] - 250.0f, all[0], 1e-4);
}

// A small eigenvalue among the asked ones truncates the space with a message.
TEST(PlivPhysical, SmallEigenvaluesAreDropped) {
  solve_fixture f;
  pliv_ret_control_block& c = pliv_ret_control;
  c.neigen_ret = 5;
  c.gammas_temp = 1.0f;
  int32_t rc = 0;
  smtx_init(7, pret.evals, pret.vmat, pret.vmat_t, 1, rc);
  pret.evals[2] = 1e-8f;
  f.random_system(9, 7, 12);
  const std::vector<double> x = f.closed_form(7, 2, 1.0);
  ret_soln(f.guess, f.state, 6, pret, 1, rc);
  for (int e = 0; e < 6; ++e) EXPECT_NEAR(f.state.TAirSup[e], x[e], 1e-4) << e;
  EXPECT_EQ(logged(f.pcf, PLIV_EIGEN_TRUNCATED, "5 eigenvectors asked for, 2 kept"), 1) << f.pcf.log();
}

// The water step: mixing-ratio increments beyond 80 % of the layer's are cut to exactly
// 80 %, the others added; layers above nwatstr keep their amounts.
TEST(PlivPhysical, WaterUpdateLimits) {
  solve_fixture f;
  pliv_ret_control_block& c = pliv_ret_control;
  c.neigen_ret = 6;
  c.gammas_h2o = 0.2f;
  c.nwatstr = 3;
  const int nlevel = 6, nrun = 4;
  int32_t rc = 0;
  smtx_init(nrun, pret.evals, pret.vmat, pret.vmat_t, 2, rc);
  ASSERT_EQ(rc, 0);
  f.random_system(8, nrun, 13);
  const std::vector<double> x = f.closed_form(nrun, nrun, 0.2);
  // Layer 3 far too small for its increment, layers 4..6 large.
  std::vector<float> q(L2_LEVELS, 1.0f), air(L2_LEVELS);
  q[2] = static_cast<float>(std::fabs(x[0])) / 2.0f;
  for (int i = 1; i < nrun; ++i) q[2 + i] = 10.0f * static_cast<float>(std::fabs(x[i])) + 1e-3f;
  pliv_air_mass(air.data());
  for (int k = 0; k < L2_LEVELS; ++k) f.state.H2OCDSup[k] = 1.0e21f;
  mr2mx(f.state.H2OCDSup, q.data(), air.data(), L2_LEVELS, 18.0152f);
  f.state.H2OCDSup[0] = f.state.H2OCDSup[1] = 5.0e20f;
  mx2mr(f.state.H2OCDSup, pret.qmix, air.data(), L2_LEVELS, 18.0152f);
  const float below = f.state.H2OCDSup[nlevel];
  ret_soln(f.guess, f.state, nlevel, pret, 2, rc);
  const float cut = x[0] > 0 ? 1.8f : 0.2f;
  EXPECT_NEAR(pret.qmix[2], q[2] * cut, 1e-4f * q[2]);
  for (int i = 1; i < nrun; ++i) EXPECT_NEAR(pret.qmix[2 + i], q[2 + i] + x[i], 2e-5 * q[2 + i]) << i;
  EXPECT_EQ(f.state.H2OCDSup[0], 5.0e20f);
  EXPECT_EQ(f.state.H2OCDSup[1], 5.0e20f);
  std::vector<float> cd(L2_LEVELS);
  mr2mx(cd.data(), pret.qmix, air.data(), L2_LEVELS, 18.0152f);
  for (int L = 3; L <= nlevel; ++L) EXPECT_EQ(f.state.H2OCDSup[L - 1], cd[L - 1]);
  EXPECT_EQ(f.state.H2OCDSup[nlevel], below);
}

TEST(PlivPhysical, MixingRatioRoundTrip) {
  std::vector<float> x(L2_LEVELS), cd(L2_LEVELS), q(L2_LEVELS), back(L2_LEVELS);
  for (int k = 0; k < L2_LEVELS; ++k) {
    x[k] = 10.0f + static_cast<float>(k);
    cd[k] = 1.0e19f * (1.0f + static_cast<float>(k));
  }
  mx2mr(cd.data(), q.data(), x.data(), L2_LEVELS, 18.0152f);
  // 1e19 molecules over 10 g/cm2 of air: 1e19 x 18.0152 / 6.022e23 / 10 g/g.
  const double s = 1.0e19 * 18.0152 / (6.02214208e23 * 10.0);
  EXPECT_NEAR(q[0], 1000.0 * s / (1.0 - s), 1e-6);
  mr2mx(back.data(), q.data(), x.data(), L2_LEVELS, 18.0152f);
  for (int k = 0; k < L2_LEVELS; ++k) EXPECT_NEAR(back[k], cd[k], 1e-5 * cd[k]);
}

// ---------------------------------------------------------------------------------------
// Jacobian rows against central differences of the forward calculation they linearise.

constexpr int NL = 9;
const float P[NL] = {50, 150, 250, 350, 450, 600, 750, 900, 1000};

// Temperature: layer sources the mean of the level sources (B at infrared, T at microwave
// frequencies) over effective transmittances held fixed, and the surface term.
double forward_temp(const std::vector<double>& T, double Ts, const float* tau, float freq, float emis, float rho) {
  const bool ir = freq > 500.0f;
  const auto B = [&](double t) { return ir ? static_cast<double>(planck(freq, static_cast<float>(t))) : t; };
  const float r = ir ? rho : 1.0f - emis;
  double R = 0.0;
  for (int l = 1; l <= NL; ++l) {
    const double above = tau_eff(tau, r, l - 1, NL), here = tau_eff(tau, r, l, NL);
    R += 0.5 * (B(T[l > 1 ? l - 2 : 0]) + B(T[l - 1])) * (above - here);
  }
  R += ir ? emis * B(Ts) * tau[NL - 1] : Ts * tau_eff(tau, r, NL, NL);
  return R;
}

// The effective transmittance takes tau_0 = 1 at the top: the reflected downwelling of the
// top layer starts from space, so an isothermal top layer over a window adds nothing.
TEST(PlivPhysical, EffectiveTransmittanceAtTheTop) {
  const float tau[3] = {0.99f, 0.98f, 0.8f};
  for (const float rho : {0.0f, 0.05f, 0.3f}) {
    EXPECT_FLOAT_EQ(tau_eff(tau, rho, 0, 3), 1.0f - rho * 0.64f) << rho;
    EXPECT_FLOAT_EQ(tau_eff(tau, rho, 1, 3), 0.99f - rho * 0.64f / 0.99f) << rho;
  }
}

TEST(PlivPhysical, TemperatureRowsMatchCentralDifferences) {
  test_pcf pcf;
  pcf.install();
  const float tau[NL] = {0.98f, 0.93f, 0.85f, 0.74f, 0.6f, 0.45f, 0.3f, 0.2f, 0.15f};
  std::vector<float> T = {220, 215, 225, 240, 255, 265, 275, 283, 288};
  const float Ts = 291.0f;
  struct k_case {
    float freq, emis, rho;
  };
  for (const k_case kc : {k_case{720.0f, 0.95f, 0.016f}, k_case{2390.0f, 0.9f, 0.03f}, k_case{53.6f, 0.7f, 0.0f}}) {
    SCOPED_TRACE(kc.freq);
    float row[NL + 1];
    kern_tmp(tau, T.data(), Ts, 0.0f, kc.freq, NL, row, kc.emis, kc.rho);
    for (int j = 0; j <= NL; ++j) {
      std::vector<double> Tp(T.begin(), T.end()), Tm(T.begin(), T.end());
      double tsp = Ts, tsm = Ts;
      const double h = 0.05;
      if (j < NL) {
        Tp[j] += h;
        Tm[j] -= h;
      } else {
        tsp += h;
        tsm -= h;
      }
      const double d = (forward_temp(Tp, tsp, tau, kc.freq, kc.emis, kc.rho) -
                        forward_temp(Tm, tsm, tau, kc.freq, kc.emis, kc.rho)) / (2 * h);
      EXPECT_NEAR(row[j], d, 1e-2 * std::fabs(d) + 1e-7) << j;
    }
  }
}

// Water: transmittances tau(l) = tau_dry(l) exp(-kappa U(l)) below the top level, U the
// trapezoidal water from the top; the water-only column exp(-kappa U(l)); layer sources as
// above; the surface emission, by day the reflected sun (infrared) or the reflected
// downwelling (microwave).
struct water_model {
  float freq, emis, rho, csza, kappa;
  std::vector<double> tt;   // level sources
  double Ts;
  std::vector<double> U(const std::vector<double>& q) const {
    std::vector<double> u(NL);
    double sum = 0.0, prev_q = 0.0, prev_p = 0.0;
    for (int l = 0; l < NL; ++l) {
      sum += 0.5 * (q[l] + prev_q) * (P[l] - prev_p) / 980.665;
      u[l] = sum;
      prev_q = q[l];
      prev_p = P[l];
    }
    return u;
  }
  double tau_dry(int l) const { return 1.0 - 0.02 * l; }
  void columns(const std::vector<double>& q, float* tau, float* tauw) const {
    const std::vector<double> u = U(q);
    for (int l = 0; l < NL; ++l) {
      tauw[l] = static_cast<float>(std::exp(-kappa * u[l]));
      tau[l] = static_cast<float>(l == 0 ? tau_dry(0) : tau_dry(l) * std::exp(-kappa * u[l]));
    }
  }
  double radiance(const std::vector<double>& q) const {
    const std::vector<double> u = U(q);
    std::vector<double> tau(NL);
    for (int l = 0; l < NL; ++l) tau[l] = l == 0 ? tau_dry(0) : tau_dry(l) * std::exp(-kappa * u[l]);
    double R = 0.0;
    for (int l = 1; l <= NL; ++l) {
      const double above = l > 1 ? tau[l - 2] : 1.0;
      R += 0.5 * (tt[l > 1 ? l - 2 : 0] + tt[l - 1]) * (above - tau[l - 1]);
    }
    const double ts = tau[NL - 1], tbar = 0.5 * (tt[NL - 2] + tt[NL - 1]);
    if (freq > 500.0f)
      return R + emis * planck(freq, static_cast<float>(Ts)) * ts +
             rho * 6.7850895e-5 * planck(freq, 5783.0f) * csza * ts * ts;
    return R + emis * Ts * ts + (1.0 - emis) * (tbar * ts - ts * ts);
  }
};

TEST(PlivPhysical, WaterRowsMatchCentralDifferences) {
  test_pcf pcf;
  pcf.install();
  std::vector<float> T = {220, 215, 225, 240, 255, 265, 275, 283, 288};
  std::vector<float> p(P, P + NL);
  for (const water_model& base : {water_model{1550.0f, 0.97f, 0.01f, 0.0f, 0.25f, {}, 0.0},
                                 water_model{2600.0f, 0.9f, 0.03f, 0.8f, 0.04f, {}, 0.0},
                                 water_model{183.3f, 0.8f, 0.2f, 0.0f, 0.3f, {}, 0.0}}) {
    SCOPED_TRACE(base.freq);
    water_model wm = base;
    wm.Ts = 292.0;
    for (float t : T) wm.tt.push_back(wm.freq > 500.0f ? planck(wm.freq, t) : t);
    // A constant mixing ratio: the cumulative water of the row and of the model agree.
    const std::vector<double> q0(NL, 2.0);
    float tau[NL], tauw[NL], qf[NL], row[NL];
    wm.columns(q0, tau, tauw);
    for (int l = 0; l < NL; ++l) qf[l] = 2.0f;
    for (int istart : {1, 4}) {
      std::fill(row, row + NL, -1.0f);
      kern_h2o(T.data(), qf, p.data(), tau, tauw, row, NL, istart, wm.freq, 0.0f, static_cast<float>(wm.Ts), wm.emis,
               wm.rho, wm.csza);
      for (int j = 0; j < istart - 1; ++j) EXPECT_EQ(row[j], -1.0f);
      for (int j = istart - 1; j < NL; ++j) {
        std::vector<double> qp(q0), qm(q0);
        const double h = 1e-3;
        qp[j] += h;
        qm[j] -= h;
        const double d = (wm.radiance(qp) - wm.radiance(qm)) / (2 * h);
        EXPECT_NEAR(row[j], d, 1e-2 * std::fabs(d) + 1e-6) << j;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Control and driver with no usable channel (no model needed): the step selection, the
// dry column and the flags.

struct control_fixture : solve_fixture {
  int fp = 11;
  control_fixture() {
    pliv_ret_control_block& c = pliv_ret_control;
    c.nwatstr = 3;
    c.neigen_ret = 5;
    c.niter_temp = 2;
    c.niter_h2o = 2;
    c.gammas_temp = c.gammas_h2o = 1.0f;
    std::memset(&scan_set_data[fp - 1], 0, sizeof(scan_set_record));
    level2_data& g = l2d_guess[fp - 1];
    std::memset(&g, 0, sizeof g);
    g.dn = 2;
    g.nSurfSup = 6;
    g.PSurfStd = 52.0f;
    g.MWSurfClass = MW_LAND;
    for (int k = 0; k < L2_LEVELS; ++k) {
      g.TAirSup[k] = 200.0f + static_cast<float>(k);
      g.H2OCDSup[k] = 1.0e21f * static_cast<float>(k + 1);
    }
    for (level2_data* r : {&l2d_pliv[fp - 1], &l2d_best[fp - 1], &l2d_zorb_mwret[fp - 1], &l2d_mw[fp - 1]}) {
      std::memset(r, 0, sizeof *r);
      r->bad_1st = 9;
      r->TSurfAir = -1.0f;
    }
  }
  int32_t run() {
    int32_t codes[L2_FOOTPRINTS] = {};
    ret_driver_il2(fp, 4, codes);
    return codes[fp - 1];
  }
};

TEST(PlivPhysical, StepsWithoutUsableChannels) {
  struct step_case {
    int ret_flag;
    bool dry;
  };
  for (const step_case sc : {step_case{0, false}, step_case{2, false}, step_case{3, false}, step_case{2, true}}) {
    SCOPED_TRACE(sc.ret_flag + (sc.dry ? 10 : 0));
    control_fixture f;
    pliv_ret_control.ret_flag = sc.ret_flag;
    level2_data& g = l2d_guess[f.fp - 1];
    if (sc.dry)
      for (float& w : g.H2OCDSup) w = 1.0e17f;
    ASSERT_EQ(f.run(), 0) << f.pcf.log();
    const level2_data& s = l2d_pliv[f.fp - 1];
    for (int k = 0; k < L2_LEVELS; ++k) ASSERT_EQ(s.TAirSup[k], g.TAirSup[k]) << k;
    for (int k = 0; k < L2_LEVELS; ++k) {
      if (sc.ret_flag >= 2 && !sc.dry && k >= 2 && k < 6)
        ASSERT_NEAR(s.H2OCDSup[k], g.H2OCDSup[k], 1e-5f * g.H2OCDSup[k]) << k;   // the mixing-ratio round trip
      else
        ASSERT_EQ(s.H2OCDSup[k], g.H2OCDSup[k]) << k;
    }
    EXPECT_EQ(pret.nused, 0);
    EXPECT_EQ(s.retrieval_type, 40);
    for (const level2_data* r : {&l2d_pliv[f.fp - 1], &l2d_best[f.fp - 1], &l2d_zorb_mwret[f.fp - 1]}) {
      EXPECT_EQ(r->bad_1st, 0);
      EXPECT_EQ(r->bad_1st_phys, 0);
    }
    EXPECT_EQ(std::string(l2d_mw[f.fp - 1].stage_label, 11), "Initial-Reg");
    // The surface air of the initial record and of the guess from levels 5 and 6; the best
    // record keeps what the initial record held when it was copied.
    const float expect = 204.0f + (52.0f - 45.0f) / 10.0f;
    EXPECT_NEAR(s.TSurfAir, expect, 1e-4f);
    EXPECT_NEAR(g.TSurfAir, expect, 1e-4f);
    EXPECT_EQ(l2d_best[f.fp - 1].TSurfAir, 0.0f);
  }
}

TEST(PlivPhysical, AFailedFootprintKeepsTheBestRecord) {
  control_fixture f;
  pliv_ret_control.ret_flag = 0;
  l2d_guess[f.fp - 1].nSurfSup = 1;
  l2d_best[f.fp - 1].TSurfStd = 123.0f;
  EXPECT_EQ(f.run(), 8);
  for (const level2_data* r : {&l2d_pliv[f.fp - 1], &l2d_best[f.fp - 1], &l2d_zorb_mwret[f.fp - 1]}) {
    EXPECT_EQ(r->bad_1st, 1);
    EXPECT_EQ(r->bad_1st_phys, 1);
  }
  EXPECT_EQ(l2d_best[f.fp - 1].TSurfStd, 123.0f);
  EXPECT_EQ(logged(f.pcf, PLIV_PHYSICAL_FAILED, "scan set 4, footprint 11: the initial physical retrieval failed with code 8"),
            1)
      << f.pcf.log();
}

}  // namespace
