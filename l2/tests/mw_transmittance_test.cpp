// The microwave transmittance model: the geomagnetic synthesis against an independent
// synthesis in numpy, the absorption model's derivatives against central differences and
// its special cases, and the transmittances of amsutau.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "mw_fixture.h"
#include "mw_transmittance.h"
#include "test_python.h"
#include "vesk_rta_common.h"

namespace {

// ---------------------------------------------------------------------------------------
// Geomagnetic field.

// The field of the Gauss coefficients at the points (lat, lon, elev), synthesised in numpy
// from Schmidt-normalised Legendre functions (scipy's, without their phase factor), with the
// geodetic to geocentric conversion of the ellipsoid for elev below 6000 km.
std::vector<std::vector<double>> numpy_field(const std::vector<float>& gh, const std::vector<std::array<float, 3>>& pts) {
  std::ostringstream prog;
  prog.precision(9);
  prog << "import numpy as np\nfrom scipy.special import lpmv, factorial\n";
  prog << "gh = [";
  for (float g : gh) prog << g << ",";
  prog << "]\npts = [";
  for (const auto& p : pts) prog << "(" << p[0] << "," << p[1] << "," << p[2] << "),";
  prog << R"(]
a = 6371.2
A2, B2 = 40680925.0, 40408588.0
def schmidt(n, m, th):
    x = np.cos(th)
    p = lpmv(m, n, x) * (-1.0) ** m
    if m > 0:
        p *= np.sqrt(2.0 * factorial(n - m) / factorial(n + m))
    return p
def field(lat, lon, elev):
    lat = min(max(lat, -89.999), 89.999)
    phi = np.radians(lat)
    delta = 0.0
    if elev < 6000.0:
        n_ = A2 / np.sqrt(A2 * np.cos(phi) ** 2 + B2 * np.sin(phi) ** 2)
        x = (n_ + elev) * np.cos(phi)
        z = (n_ * B2 / A2 + elev) * np.sin(phi)
        r = np.hypot(x, z)
        psi = np.arctan2(z, x)
        delta = phi - psi
    else:
        r, psi = elev, phi
    th = np.pi / 2 - psi
    lam = np.radians(lon)
    X = Y = Z = 0.0
    k = 0
    h = 1e-6
    for n in range(1, 6):
        f = (a / r) ** (n + 2)
        for m in range(0, n + 1):
            g = gh[k]; k += 1
            hh = 0.0
            if m > 0:
                hh = gh[k]; k += 1
            P = schmidt(n, m, th)
            dP = (schmidt(n, m, th + h) - schmidt(n, m, th - h)) / (2 * h)
            c = g * np.cos(m * lam) + hh * np.sin(m * lam)
            X += f * c * dP
            Y += f * m * (g * np.sin(m * lam) - hh * np.cos(m * lam)) * P / np.sin(th)
            Z -= (n + 1) * f * c * P
    return X * np.cos(delta) + Z * np.sin(delta), Y, Z * np.cos(delta) - X * np.sin(delta)
for p in pts:
    print("%.6f %.6f %.6f" % field(*p))
)";
  bool ok = false;
  const std::string out = run_python(prog.str(), &ok);
  EXPECT_TRUE(ok) << out;
  return parse_rows(out);
}

TEST(GeomagneticField, MatchesAnIndependentSynthesis) {
  const std::vector<std::array<float, 3>> pts = {
      {0.0f, 0.0f, 6413.0f},     {37.5f, -122.25f, 6413.0f}, {-62.0f, 150.0f, 6413.0f}, {78.5f, 271.0f, 6413.0f},
      {12.0f, 45.0f, 6371.2f},   {-33.75f, 18.5f, 7000.0f},  {51.5f, -0.125f, 0.0f},    {-45.0f, 170.0f, 850.0f},
      {89.5f, 10.0f, 705.0f},    {90.0f, 33.0f, 6413.0f},    {-90.0f, 200.0f, 6413.0f}, {-89.9995f, 0.0f, 100.0f},
  };
  const std::vector<float> gh(mw_field_gh, mw_field_gh + MW_FIELD_COEFS);
  const auto want = numpy_field(gh, pts);
  ASSERT_EQ(want.size(), pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    float x, y, z;
    bfield(pts[i][0], pts[i][1], pts[i][2], x, y, z);
    SCOPED_TRACE(testing::Message() << "lat " << pts[i][0] << " lon " << pts[i][1] << " elev " << pts[i][2]);
    EXPECT_NEAR(x, want[i][0], 0.1);
    EXPECT_NEAR(y, want[i][1], 0.1);
    EXPECT_NEAR(z, want[i][2], 0.1);
  }
  // A pole is taken 0.001 degrees from it.
  float x1, y1, z1, x2, y2, z2;
  bfield(90.0f, 33.0f, 6413.0f, x1, y1, z1);
  bfield(89.999f, 33.0f, 6413.0f, x2, y2, z2);
  EXPECT_NEAR(x1, x2, 1e-3);
  EXPECT_NEAR(y1, y2, 1e-3);
  EXPECT_NEAR(z1, z2, 1e-3);
}

TEST(GeomagneticField, DipoleLimits) {
  // g(1,0) alone at the reference radius: -g10 northward at the equator, -2 g10 downward
  // at the pole; at twice the radius an eighth of it; no east component anywhere.
  float gh[MW_FIELD_COEFS] = {};
  gh[0] = -29685.0f;
  const float ext[3] = {};
  const int32_t nmax = 5, iext = 0;
  struct {
    float lat, lon, elev;
    double x, y, z;
  } const cases[] = {
      {0.0f, 0.0f, 6371.2f, 29685.0, 0.0, 0.0},
      {0.0f, 123.0f, 6371.2f, 29685.0, 0.0, 0.0},
      {90.0f, 0.0f, 6371.2f, 29685.0 * std::sin(0.001 * M_PI / 180.0), 0.0, 59370.0},
      {-90.0f, 0.0f, 6371.2f, 29685.0 * std::sin(0.001 * M_PI / 180.0), 0.0, -59370.0},
      {0.0f, -60.0f, 12742.4f, 29685.0 / 8.0, 0.0, 0.0},
      {30.0f, 10.0f, 6371.2f, 29685.0 * std::cos(M_PI / 6.0), 0.0, 59370.0 * std::sin(M_PI / 6.0)},
  };
  for (const auto& c : cases) {
    float x, y, z;
    shval3(c.lat, c.lon, c.elev, nmax, gh, iext, ext, x, y, z);
    SCOPED_TRACE(testing::Message() << "lat " << c.lat << " elev " << c.elev);
    EXPECT_NEAR(x, c.x, 0.01);
    EXPECT_NEAR(y, c.y, 0.01);
    EXPECT_NEAR(z, c.z, 0.01);
  }
  // The external terms add a uniform field: ext(1) along the axis.
  const float e1[3] = {100.0f, 0.0f, 0.0f};
  const int32_t with_ext = 1;
  float x, y, z;
  shval3(0.0f, 0.0f, 6371.2f, nmax, gh, with_ext, e1, x, y, z);
  EXPECT_NEAR(x, 29685.0 - 100.0, 0.01);
  EXPECT_NEAR(z, 0.0, 0.01);
}

// ---------------------------------------------------------------------------------------
// Absorption model.

// A channel block of 100 rows of 7 coefficients.
struct block {
  float c[MW_LEVELS][MW_COEFS] = {};
  float& at(int j, int r) { return c[r - 1][j - 1]; }
  const float* data() const { return &c[0][0]; }
};

// Levels of a test column: n pressures from 0.5 hPa to 1000 hPa, temperatures around the
// reference.
struct column {
  int32_t n;
  std::vector<float> p, t, w;
  explicit column(int32_t levels) : n(levels), p(levels), t(levels), w(levels) {
    for (int i = 0; i < n; ++i) {
      p[i] = static_cast<float>(0.5 * std::pow(2000.0, i / (n - 1.0)));
      t[i] = mw_fixture::standard_temperature(p[i]) + 4.0f * std::sin(0.7f * i);
      w[i] = 0.02f + 0.01f * i;
    }
  }
};

// Coefficient levels of the fixture.
struct coef_levels {
  float pc[MW_LEVELS], tref[MW_LEVELS], pbot[MW_LEVELS];
  int32_t nc = 60;
  coef_levels() {
    for (int l = 1; l <= nc; ++l) {
      pbot[l - 1] = static_cast<float>(0.1 * std::pow(12000.0, l / static_cast<double>(nc)));
      pc[l - 1] = l == 1 ? 0.5f * pbot[0] : std::sqrt(pbot[l - 2] * pbot[l - 1]);
      tref[l - 1] = mw_fixture::standard_temperature(pc[l - 1]);
    }
  }
};

// An oxygen-type block with a cubic temperature polynomial, optional Zeeman terms, and a
// water table.
block oxygen_block(float p0, bool zeeman, const coef_levels& lv) {
  block b;
  for (int l = 1; l <= lv.nc; ++l) {
    const double top = l == 1 ? 0.0 : lv.pbot[l - 2], bot = lv.pbot[l - 1];
    const float c1 = static_cast<float>((bot * bot - top * top) / (static_cast<double>(p0) * p0));
    b.at(1, l) = c1;
    b.at(2, l) = 0.9f * c1;
    b.at(3, l) = 0.3f * c1;
    b.at(4, l) = 0.1f * c1;
    if (zeeman) {
      b.at(6, l) = 0.2f * c1;
      b.at(7, l) = 0.1f * c1;
    }
  }
  for (int r = 1; r <= 25; ++r) {
    if (zeeman) break;
    b.at(5, r) = 2e-5f + 1e-7f * r;
    b.at(6, r) = 1e-3f - 1e-6f * r;
    b.at(7, r) = 2.0f + 0.05f * r;
  }
  b.at(5, 26) = 0.0f;
  if (!zeeman) b.at(7, 9) = 0.0f;   // the Zeeman flag (table row 9, below 233 K, has no liquid)
  return b;
}

// A water-type block with a line at f0 seen at the given offsets (0: none).
block water_block(float f0, std::vector<float> offsets) {
  block b;
  for (int r = 1; r <= 25; ++r) {
    b.at(1, r) = 4e-8f;
    b.at(2, r) = 3e-21f * (1.0f + 0.02f * r);
    b.at(3, r) = 0.0028f;
    b.at(4, r) = 0.014f - 1e-4f * r;
    b.at(5, r) = 2e-4f;
    b.at(6, r) = 6e-3f + 1e-5f * r;
    b.at(7, r) = 18.0f;
  }
  b.at(1, 26) = 0.0f;
  b.at(3, 26) = f0;
  for (size_t m = 0; m < offsets.size(); ++m) b.at(3, 27 + static_cast<int>(m)) = offsets[m];
  return b;
}

struct absorption {
  std::vector<float> alpha, beta, gamma, dalphadt, dbetadw;
  int32_t status = 0;
};

absorption run_opac(const block& b, const coef_levels& lv, const column& col, int32_t chan, float secant,
                    int32_t ist, float bfield2 = 0.0f) {
  absorption a;
  a.alpha.assign(col.n, -1.0f);
  a.dalphadt.assign(col.n, -1.0f);
  a.beta.assign(col.n, -1.0f);
  a.gamma.assign(col.n, -1.0f);
  a.dbetadw.assign(col.n, -1.0f);
  const float cbth2 = 0.5f;
  const int32_t ncof = 7;
  a.status = opac(bfield2, cbth2, chan, secant, col.n, ist, col.p.data(), col.t.data(), col.w.data(), a.alpha.data(),
                  a.beta.data(), a.gamma.data(), a.dalphadt.data(), a.dbetadw.data(), lv.pc, lv.tref, lv.pbot,
                  b.data(), ncof, lv.nc);
  return a;
}

void expect_rel(double got, double want, double rel, const std::string& what) {
  EXPECT_NEAR(got, want, rel * std::max(std::fabs(want), 1e-12)) << what;
}

TEST(MicrowaveAbsorption, DerivativesMatchCentralDifferences) {
  const coef_levels lv;
  const column col(40);
  struct {
    const char* what;
    block b;
    int32_t chan;
    float bfield2;
  } const cases[] = {
      {"oxygen-type, 600 hPa", oxygen_block(600.0f, false, lv), 5, 0.0f},
      {"oxygen-type, 40 hPa", oxygen_block(40.0f, false, lv), 10, 0.0f},
      {"oxygen-type with Zeeman terms", oxygen_block(3.0f, true, lv), 14, 0.25f},
      {"water-type with the line", water_block(183.31f, {-1.0f, 1.0f}), 18, 0.0f},
      {"water-type at 7 GHz", water_block(183.31f, {-7.0f, 7.0f, 0.0f, 5.0f}), 20, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const float secant = 1.3f;
    const int32_t ist = 10;
    const absorption a = run_opac(c.b, lv, col, c.chan, secant, ist, c.bfield2);
    ASSERT_EQ(a.status, 0);
    // Temperature: every level shifted by +-0.5 K. The dry term of a water-type channel has
    // no temperature derivative.
    column up = col, down = col;
    for (int i = 0; i < col.n; ++i) {
      up.t[i] += 0.5f;
      down.t[i] -= 0.5f;
    }
    const absorption au = run_opac(c.b, lv, up, c.chan, secant, ist, c.bfield2);
    const absorption ad = run_opac(c.b, lv, down, c.chan, secant, ist, c.bfield2);
    for (int L = 0; L < col.n; ++L) {
      if (c.chan > 15) {
        EXPECT_EQ(a.dalphadt[L], 0.0f);
        continue;
      }
      const double fd = (static_cast<double>(au.alpha[L]) - ad.alpha[L]) / 1.0;
      expect_rel(a.dalphadt[L], fd, 1e-3, "dalpha/dT of layer " + std::to_string(L + 1));
    }
    // Vapour: each water layer's column by +-20 percent (the line width moves by about one
    // percent; a smaller step would drown in the rounding of beta).
    for (int k = 1; k <= col.n - ist; ++k) {
      column wu = col, wd = col;
      const float dw = 0.2f * col.w[k - 1];
      wu.w[k - 1] += dw;
      wd.w[k - 1] -= dw;
      const absorption bu = run_opac(c.b, lv, wu, c.chan, secant, ist, c.bfield2);
      const absorption bd = run_opac(c.b, lv, wd, c.chan, secant, ist, c.bfield2);
      const double fd = (static_cast<double>(bu.beta[k - 1]) - bd.beta[k - 1]) / (2.0 * dw);
      if (fd == 0.0 && a.dbetadw[k - 1] == 0.0f) continue;
      expect_rel(a.dbetadw[k - 1], fd, 1e-3, "dbeta/dw of water layer " + std::to_string(k));
    }
  }
}

TEST(MicrowaveAbsorption, SpecialCases) {
  const coef_levels lv;
  const column col(40);
  const float secant = 1.0f;
  {
    // A top water layer already opaque, and a Zeeman channel: no vapour or liquid terms.
    for (const block& b : {oxygen_block(2.0f, false, lv), oxygen_block(600.0f, true, lv)}) {
      const absorption a = run_opac(b, lv, col, 4, secant, 20);
      ASSERT_EQ(a.status, 0);
      for (int k = 0; k < col.n - 20; ++k) {
        EXPECT_EQ(a.beta[k], 0.0f);
        EXPECT_EQ(a.gamma[k], 0.0f);
        EXPECT_EQ(a.dbetadw[k], 0.0f);
      }
    }
    const absorption thin = run_opac(oxygen_block(600.0f, false, lv), lv, col, 4, secant, 20);
    EXPECT_LT(thin.alpha[20], 1.0f);
    EXPECT_GT(thin.beta[0], 0.0f);
  }
  {
    // Liquid absorbs only where the layer is at 233 K or warmer (table row 10 on).
    const absorption a = run_opac(oxygen_block(600.0f, false, lv), lv, col, 4, secant, 0);
    const absorption w = run_opac(water_block(183.31f, {1.0f}), lv, col, 18, secant, 0);
    for (int L = 2; L <= col.n; ++L) {
      const float tav = 0.5f * (col.t[L - 1] + col.t[L - 2]);
      SCOPED_TRACE(testing::Message() << "layer " << L << " at " << tav << " K");
      if (tav < 233.0f) {
        EXPECT_EQ(a.gamma[L - 1], 0.0f);
        EXPECT_EQ(w.gamma[L - 1], 0.0f);
      } else {
        EXPECT_GT(a.gamma[L - 1], 0.0f);
        EXPECT_FLOAT_EQ(w.gamma[L - 1], 18.0f);
      }
    }
  }
  {
    // Without a line centre (or without passband points) only the continuum and the dry term.
    const block none = water_block(0.0f, {1.0f}), no_points = water_block(183.31f, {}),
                line = water_block(183.31f, {1.0f});
    const absorption a = run_opac(none, lv, col, 17, 2.0f, 0), b = run_opac(no_points, lv, col, 17, 2.0f, 0),
                     c = run_opac(line, lv, col, 17, 2.0f, 0);
    for (int L = 2; L <= col.n; ++L) {
      const float pav = 0.5f * (col.p[L - 1] + col.p[L - 2]), dp = col.p[L - 1] - col.p[L - 2];
      const float e = 1.573f * pav * col.w[L - 1] / dp;
      const float tav = 0.5f * (col.t[L - 1] + col.t[L - 2]);
      const float x = (tav - 173.0f) / 6.0f;
      const float row = std::min(std::max(std::trunc(x), 1.0f), 24.0f);
      const float q = x - row;
      const float a5 = none.c[int(row) - 1][4] * (1 - q) + none.c[int(row)][4] * q;
      const float a6 = none.c[int(row) - 1][5] * (1 - q) + none.c[int(row)][5] * q;
      EXPECT_NEAR(a.beta[L - 1], 2.0f * (a5 * (pav - e) + a6 * e), 1e-5f * std::fabs(a.beta[L - 1]));
      EXPECT_EQ(b.beta[L - 1], a.beta[L - 1]);
      EXPECT_GT(c.beta[L - 1], a.beta[L - 1]);
      EXPECT_EQ(a.dalphadt[L - 1], 0.0f);
    }
  }
  {
    // Path-length factors: AMSU-A channel 5 by its table (0.9872), an HSB channel of oxygen
    // type without its own factor by 1.0, any channel with c(5, 26) > 0 by that value.
    block b = oxygen_block(600.0f, false, lv);
    const float s = 2.0f;
    const absorption a5 = run_opac(b, lv, col, 5, s, 0), a20 = run_opac(b, lv, col, 20, s, 0);
    b.at(5, 26) = 0.5f;
    const absorption own = run_opac(b, lv, col, 5, s, 0);
    for (int L = 0; L < col.n; ++L) {
      if (a20.alpha[L] <= 0.0f) continue;
      EXPECT_NEAR(a5.alpha[L] / a20.alpha[L], 1.9872f / 2.0f, 1e-5f);
      EXPECT_NEAR(own.alpha[L] / a20.alpha[L], 1.5f / 2.0f, 1e-5f);
    }
  }
  {
    // A column of fewer than two levels, a temperature that is not finite, or no
    // coefficient levels: the channel fails.
    const block b = oxygen_block(600.0f, false, lv), w = water_block(183.31f, {1.0f});
    column one(40);
    one.n = 1;
    EXPECT_EQ(run_opac(b, lv, one, 4, secant, 0).status, 1);
    for (int at : {0, 17, 39}) {
      column bad(40);
      bad.t[at] = std::nanf("");
      EXPECT_EQ(run_opac(b, lv, bad, 4, secant, 0).status, 1) << at;
      EXPECT_EQ(run_opac(w, lv, bad, 18, secant, 0).status, 1) << at;
      bad.t[at] = INFINITY;
      EXPECT_EQ(run_opac(w, lv, bad, 18, secant, 0).status, 1) << at;
    }
    coef_levels none;
    none.nc = 0;
    EXPECT_EQ(run_opac(b, none, col, 4, secant, 0).status, 1);
  }
}

// ---------------------------------------------------------------------------------------
// Transmittances of a state.

TEST(MicrowaveTransmittance, PathsOfAState) {
  mw_fixture::fill_coefficients();
  const std::vector<float> p = mw_fixture::grid();
  mw_fixture::atmosphere atm;
  level2_data s = mw_fixture::make_state(atm);
  const int n = s.nSurfSup;
  float tau[100], taur[100];
  const float secant = 1.25f;
  for (int c = 1; c <= 20; ++c) {
    SCOPED_TRACE(c);
    ASSERT_EQ(amsutau(c, secant, tau, taur, s, p.data()), 0);
    for (int L = 1; L < n; ++L) EXPECT_LE(tau[L], tau[L - 1]);
    // A specular ratio r: the reflected path is tau^r.
    for (int L = 0; L < n; ++L) EXPECT_NEAR(taur[L], std::pow(tau[L], 1.02f), 2e-6f);
  }
  // Peaks of the temperature channels from 1000 hPa up, in the designed order.
  std::vector<float> peak;
  for (int c = 4; c <= 14; ++c) {
    amsutau(c, secant, tau, taur, s, p.data());
    int best = 0;
    float wmax = -1.0f;
    for (int L = 1; L < n; ++L) {
      const float w = (tau[L - 1] - tau[L]) / std::log(p[L] / p[L - 1]);
      if (w > wmax) wmax = w, best = L;
    }
    peak.push_back(p[best]);
  }
  for (size_t i = 1; i < peak.size(); ++i) EXPECT_LT(peak[i], peak[i - 1]) << "channel " << i + 4;

  // Computed reflected path: r = max(1.55 - 0.16 ln(D/secant + 0.06), 1) / secant.
  s.MWsecant_ratio = 0.0f;
  for (int c : {1, 4, 8, 14}) {
    SCOPED_TRACE(c);
    ASSERT_EQ(amsutau(c, secant, tau, taur, s, p.data()), 0);
    const double dn = -std::log(static_cast<double>(tau[n - 1]));
    const double r = std::max(1.55 - 0.16 * std::log(dn / secant + 0.06), 1.0) / secant;
    for (int L = 0; L < n; ++L) {
      const double want = std::exp(-r * -std::log(static_cast<double>(tau[L])));
      EXPECT_NEAR(taur[L], want, 1e-5 * want + 1e-30);
    }
    if (c == 14) {
      EXPECT_DOUBLE_EQ(r, 1.0 / secant);   // opaque: one secant per unit depth
    }
  }

  // A surface at level n - 1: the bottom layer does not count.
  level2_data top = s;
  top.PSurfStd = p[n - 2];
  ASSERT_EQ(amsutau(3, secant, tau, taur, top, p.data()), 0);
  EXPECT_FLOAT_EQ(tau[n - 1], tau[n - 2]);

  // Channel 14 at an invalid latitude sees no field: as if it had no Zeeman terms.
  float t_bad[100], r_bad[100], t_nz[100], r_nz[100], t_60[100], r_60[100];
  level2_data bad = s;
  bad.Latitude = 95.0;
  ASSERT_EQ(amsutau(14, secant, t_bad, r_bad, bad, p.data()), 0);
  level2_data north = s;
  north.Latitude = 60.0;
  ASSERT_EQ(amsutau(14, secant, t_60, r_60, north, p.data()), 0);
  for (auto& row : vesk_rta_common.mw_amsu.mw_coef[13]) row[5] = row[6] = 0.0f;
  vesk_rta_common.mw_amsu.mw_coef[13][8][6] = 1e-30f;   // the Zeeman flag stays set
  ASSERT_EQ(amsutau(14, secant, t_nz, r_nz, north, p.data()), 0);
  bool field_matters = false;
  for (int L = 0; L < n; ++L) {
    EXPECT_EQ(t_bad[L], t_nz[L]);
    field_matters = field_matters || t_60[L] != t_nz[L];
  }
  EXPECT_TRUE(field_matters);

  // Channel numbers and surface levels outside the model fail.
  for (int c : {0, 21}) EXPECT_EQ(amsutau(c, secant, tau, taur, s, p.data()), 1);
  for (int32_t k : {1, 101}) {
    level2_data b = s;
    b.nSurfSup = k;
    EXPECT_EQ(amsutau(4, secant, tau, taur, b, p.data()), 1);
  }
}

}  // namespace
