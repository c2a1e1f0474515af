// Grid operations and networks of the precipitation estimate: worked numbers, and scipy's
// ndimage (label, correlate, map_coordinates) as independent oracles.
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "precip.h"
#include "test_python.h"

namespace {

constexpr int NL = PRECIP_LINES, NF = PRECIP_FOV, HL = PRECIP_HSB_LINES, HS = PRECIP_HSB_SPOTS;

// A zeroed field (or record) on the heap.
template <class T>
class zeroed_ptr {
 public:
  zeroed_ptr() : p_(std::make_unique<holder>()) { std::memset(&p_->v, 0, sizeof(T)); }
  T& operator*() { return p_->v; }
  T* operator->() { return &p_->v; }
  T* get() { return &p_->v; }

 private:
  struct holder {
    T v;
  };
  std::unique_ptr<holder> p_;
};
template <class T>
zeroed_ptr<T> zeroed() {
  return zeroed_ptr<T>();
}

// A deterministic stream of uniform numbers in [0, 1).
struct lcg {
  uint64_t s;
  double next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

// Rows of a field as Python list text, lines lo..hi.
template <class Row>
std::string py_rows(const Row* rows, int lo, int hi, int cols) {
  std::ostringstream o;
  o.precision(17);
  o << "[";
  for (int l = lo; l <= hi; ++l) {
    o << "[";
    for (int c = 0; c < cols; ++c) o << rows[l][c] << (c + 1 < cols ? "," : "");
    o << "],";
  }
  o << "]";
  return o.str();
}

std::vector<std::vector<double>> oracle(const std::string& program) {
  bool ok = false;
  const std::string out = run_python(program, &ok);
  EXPECT_TRUE(ok) << out;
  return parse_rows(out);
}

TEST(PrecipGrid, ResamplingKeepsConstantsAndSamplesTheNearestSpot) {
  auto in = zeroed<amsu_field>();
  auto out = zeroed<hsb_field>();
  for (int l = 0; l < NL; ++l)
    for (int f = 0; f < NF; ++f) (*in)[l][f] = 250.0;
  for (const auto& [a, b] : {std::pair{0, 4}, std::pair{10, 149}, std::pair{40, 40}}) {
    std::memset(out.get(), 0, sizeof(hsb_field));
    interp_amsu2hsb(*out, *in, a, b);
    for (int j = 3 * a; j <= 3 * b + 2; ++j)
      for (int k = 0; k < HS; ++k) ASSERT_NEAR((*out)[j][k], 250.0, 1e-9) << a << ".." << b << " " << j << "," << k;
    if (3 * b + 3 < HL) {
      EXPECT_EQ((*out)[3 * b + 3][0], 0.0);   // nothing beyond the range
    }
  }
  // A field whose value is its spot index (and its line index) samples spots 1, 4, ..., 89
  // on the middle line of each AMSU line.
  auto spots = zeroed<hsb_field>(), lines = zeroed<hsb_field>();
  for (int j = 0; j < HL; ++j)
    for (int k = 0; k < HS; ++k) {
      (*spots)[j][k] = k;
      (*lines)[j][k] = j;
    }
  auto s = zeroed<amsu_field>(), l = zeroed<amsu_field>();
  interp_hsb2amsu(*s, *spots, 3, 140);
  interp_hsb2amsu(*l, *lines, 3, 140);
  for (int L = 3; L <= 140; ++L) {
    EXPECT_EQ((*s)[L][0], 1);
    EXPECT_EQ((*s)[L][1], 4);
    EXPECT_EQ((*s)[L][29], 89);
    for (int f = 0; f < NF; ++f) {
      ASSERT_GE((*s)[L][f], 3 * f + 1) << f;   // one of the footprint's own spots
      ASSERT_LE((*s)[L][f], 3 * f + 2) << f;
      ASSERT_EQ((*l)[L][f], 3 * L + 1);
    }
  }
}

TEST(PrecipGrid, BilinearResamplingMatchesMapCoordinatesOnTheExtendedLines) {
  auto in = zeroed<amsu_field>();
  auto out = zeroed<hsb_field>();
  lcg r{7};
  const int a = 20, b = 27;
  for (int L = a; L <= b; ++L)
    for (int f = 0; f < NF; ++f) (*in)[L][f] = 200.0 + 60.0 * r.next();
  interp_amsu2hsb(*out, *in, a, b);
  // The oracle: lines a-1..b+1 (ends repeated), order-1 map_coordinates inside footprints
  // 0..29, the nearest line (halves up) at footprint 0 or 29 beyond them.
  const auto rows = oracle("import numpy as np\nfrom scipy import ndimage\n"
                           "g = np.array(" + py_rows(*in, a, b, NF) + ")\n"
                           "g = np.vstack([g[:1], g, g[-1:]])\n"
                           "a, b = " + std::to_string(a) + ", " + std::to_string(b) + "\n"
                           "for j in range(3*a, 3*b+3):\n"
                           "  k = np.arange(90)\n"
                           "  y = (j - 1) / 3.0 - 0.071 + 0.0019 * k - (a - 1)\n"
                           "  x = 0.3333 * k - 0.32\n"
                           "  v = ndimage.map_coordinates(g, [y, np.clip(x, 0, 29)], order=1, mode='nearest')\n"
                           "  edge = g[np.floor(y + 0.5).astype(int), np.where(x < 0, 0, 29)]\n"
                           "  v = np.where((x < 0) | (x > 29), edge, v)\n"
                           "  print(' '.join('%.12f' % t for t in v))\n");
  ASSERT_EQ(rows.size(), static_cast<size_t>(3 * (b - a + 1)));
  for (int j = 3 * a; j <= 3 * b + 2; ++j)
    for (int k = 0; k < HS; ++k) ASSERT_NEAR((*out)[j][k], rows[j - 3 * a][k], 1e-9) << j << "," << k;
}

TEST(PrecipGrid, RegionGrowingEqualsEightConnectedLabelsOfTheSeededComponents) {
  // Random masks of three densities, seeds scattered over mask and non-mask points; the
  // expected set: every 8-connected component (within the line range) holding a seed that
  // lies in the mask.
  for (const double density : {0.3, 0.45, 0.6}) {
    auto mask = zeroed<hsb_ifield>(), seeds = zeroed<hsb_ifield>(), out = zeroed<hsb_ifield>();
    lcg r{static_cast<uint64_t>(density * 1000)};
    const int a = 5, b = 30;   // HSB lines 15..92
    for (int j = 0; j < HL; ++j)
      for (int k = 0; k < HS; ++k) {
        (*mask)[j][k] = r.next() < density;
        (*seeds)[j][k] = r.next() < 0.002;
      }
    regselect_hsb(*out, *mask, *seeds, a, b);
    const auto rows = oracle("import numpy as np\nfrom scipy import ndimage\n"
                             "m = np.array(" + py_rows(*mask, 3 * a, 3 * b + 2, HS) + ")\n"
                             "s = np.array(" + py_rows(*seeds, 3 * a, 3 * b + 2, HS) + ")\n"
                             "lab, n = ndimage.label(m, structure=np.ones((3, 3)))\n"
                             "keep = set(lab[(s > 0) & (m > 0)]) - {0}\n"
                             "sel = np.isin(lab, list(keep)).astype(int)\n"
                             "for row in sel: print(' '.join(str(v) for v in row))\n");
    ASSERT_EQ(rows.size(), static_cast<size_t>(3 * (b - a + 1)));
    int selected = 0;
    for (int j = 0; j < HL; ++j)
      for (int k = 0; k < HS; ++k) {
        const int want = j >= 3 * a && j <= 3 * b + 2 ? static_cast<int>(rows[j - 3 * a][k]) : 0;
        ASSERT_EQ((*out)[j][k], want) << density << " " << j << "," << k;
        selected += want;
      }
    EXPECT_GT(selected, 0) << density;
  }
}

TEST(PrecipGrid, RegionGrowingFollowsDiagonalsAndIgnoresSeedsOutsideTheMask) {
  auto mask = zeroed<amsu_ifield>(), seeds = zeroed<amsu_ifield>(), out = zeroed<amsu_ifield>();
  // Region A: a diagonal chain from the seed at (10, 5); region B: seeded on a non-mask point.
  for (int i = 0; i < 5; ++i) (*mask)[10 + i][5 + i] = 1;
  (*mask)[12][8] = 1;
  (*seeds)[10][5] = 1;
  (*mask)[20][20] = (*mask)[20][21] = 1;
  (*seeds)[19][20] = 1;   // next to B, but not in the mask
  (*out)[100][3] = 7;     // cleared although outside the range
  regselect_amsu(*out, *mask, *seeds, 5, 30);
  int n = 0;
  for (int l = 0; l < NL; ++l)
    for (int f = 0; f < NF; ++f) n += (*out)[l][f];
  EXPECT_EQ(n, 6);
  EXPECT_EQ((*out)[14][9], 1);
  EXPECT_EQ((*out)[12][8], 1);
  EXPECT_EQ((*out)[20][20], 0);
  EXPECT_EQ((*out)[100][3], 0);
}

TEST(PrecipGrid, LaplaceFillsTheMaskWithTheHarmonicField) {
  auto in = zeroed<amsu_field>(), out = zeroed<amsu_field>();
  auto mask = zeroed<amsu_ifield>();
  // One masked point among 280, 282, 284, 286.
  (*in)[50][10] = 999.0;
  (*in)[49][10] = 280.0;
  (*in)[51][10] = 282.0;
  (*in)[50][9] = 284.0;
  (*in)[50][11] = 286.0;
  (*mask)[50][10] = 1;
  laplace(*out, *in, *mask, 40, 60);
  EXPECT_NEAR((*out)[50][10], 283.0, 0.01);
  EXPECT_EQ((*out)[49][10], 280.0);

  // A discrete-harmonic field (x y and x^2 - y^2 terms), the masked block starting 2 K off.
  // The sweeps stop once no point moves by more than 0.01: a small block comes back to the
  // field within 0.01, a large one (slower sweeps) within ten times that.
  const auto harmonic = [](int l, int f) {
    const double y = l - 70.0, x = f - 15.0;
    return 250.0 + 0.3 * y - 0.2 * x + 0.01 * x * y + 0.004 * (x * x - y * y);
  };
  struct block {
    int l0, l1, f0, f1;
    double tol;
  };
  for (const block& k : {block{68, 70, 12, 15, 0.01}, block{66, 73, 9, 18, 0.1}}) {
    std::memset(mask.get(), 0, sizeof(amsu_ifield));
    for (int l = 60; l <= 80; ++l)
      for (int f = 0; f < NF; ++f) (*in)[l][f] = harmonic(l, f);
    for (int l = k.l0; l <= k.l1; ++l)
      for (int f = k.f0; f <= k.f1; ++f) {
        (*mask)[l][f] = 1;
        (*in)[l][f] = harmonic(l, f) - 2.0;
      }
    laplace(*out, *in, *mask, 60, 80);
    for (int l = 60; l <= 80; ++l)
      for (int f = 0; f < NF; ++f) ASSERT_NEAR((*out)[l][f], harmonic(l, f), k.tol) << l << "," << f;
  }
  EXPECT_EQ((*out)[59][5], 0.0);   // cleared outside the range
}

TEST(PrecipGrid, CloudclearInterpolatesTheBoxEdgesAndReturnsNegativeDepartures) {
  auto tb = zeroed<amsu_field>(), out = zeroed<amsu_field>();
  auto mask = zeroed<amsu_ifield>();
  const int a = 0, b = 40, l0 = 5, l1 = 30, c0 = 3, c1 = 25;
  for (int l = a; l <= b; ++l)
    for (int f = 0; f < NF; ++f) (*tb)[l][f] = 260.0 + 0.1 * l - 0.2 * f;   // linear: harmonic
  // Empty mask: nothing.
  cloudclear(*out, *tb, *mask, l0, l1, c0, c1, a, b);
  for (int l = a; l <= b; ++l)
    for (int f = 0; f < NF; ++f) ASSERT_EQ((*out)[l][f], 0.0);
  // A run of two lines on the left edge between observed 250 K and 256 K, observed 240 K.
  (*tb)[9][c0] = 250.0;
  (*tb)[12][c0] = 256.0;
  (*tb)[10][c0] = (*tb)[11][c0] = 240.0;
  (*mask)[10][c0] = (*mask)[11][c0] = 1;
  // An interior blob depressed by 4 K in the linear field.
  for (int l = 15; l <= 18; ++l)
    for (int f = 10; f <= 14; ++f) {
      (*tb)[l][f] -= 4.0;
      (*mask)[l][f] = 1;
    }
  (*mask)[20][20] = 1;   // masked but warmer than the reconstruction: no departure
  (*tb)[20][20] += 3.0;
  cloudclear(*out, *tb, *mask, l0, l1, c0, c1, a, b);
  EXPECT_NEAR((*out)[10][c0], 240.0 - 252.0, 1e-9);
  EXPECT_NEAR((*out)[11][c0], 240.0 - 254.0, 1e-9);
  for (int l = 15; l <= 18; ++l)
    for (int f = 10; f <= 14; ++f) EXPECT_NEAR((*out)[l][f], -4.0, 0.05) << l << "," << f;
  EXPECT_EQ((*out)[20][20], 0.0);
  EXPECT_EQ((*out)[25][5], 0.0);
  // An inverted box reconstructs nothing.
  cloudclear(*out, *tb, *mask, l1, l0, c0, c1, a, b);
  for (int l = a; l <= b; ++l)
    for (int f = 0; f < NF; ++f) ASSERT_EQ((*out)[l][f], 0.0);
}

TEST(PrecipGrid, BlursKeepConstantsAndEqualCorrelateInsideTheirRanges) {
  auto in = zeroed<hsb_field>(), out1 = zeroed<hsb_field>(), out2 = zeroed<hsb_field>();
  const int a = 10, b = 14;
  for (int j = 0; j < HL; ++j)
    for (int k = 0; k < HS; ++k) (*in)[j][k] = 7.0;
  blur_fwc1(*out1, *in, a, b);
  blur_fwc2(*out2, *in, a, b);
  for (int j = 3 * a; j <= 3 * b + 2; ++j)
    for (int k = 0; k < HS; ++k) {
      const bool in1 = j >= 3 * a + 1 && j <= 3 * b + 1 && k >= 1 && k <= 88;
      const bool in2 = j >= 3 * a + 2 && j <= 3 * b && k >= 2 && k <= 87;
      // The 3 x 3 kernel sums to 0.99998.
      ASSERT_NEAR((*out1)[j][k], in1 ? 7.0 : 0.0, 7 * 2e-5 + 1e-12) << j << "," << k;
      ASSERT_NEAR((*out2)[j][k], in2 ? 7.0 : 0.0, 1e-12) << j << "," << k;
    }
  lcg r{3};
  for (int j = 0; j < HL; ++j)
    for (int k = 0; k < HS; ++k) (*in)[j][k] = r.next() * 10 - 5;
  blur_fwc1(*out1, *in, a, b);
  blur_fwc2(*out2, *in, a, b);
  const auto rows = oracle("import numpy as np\nfrom scipy import ndimage\n"
                           "g = np.array(" + py_rows(*in, 3 * a, 3 * b + 2, HS) + ")\n"
                           "k1 = np.array([[0.09293, 0.11569, 0.093605], [0.12206, 0.15141, 0.12206],"
                           " [0.093605, 0.11569, 0.09293]])\n"
                           "w0, w1, w2 = 0.117731400751128, 0.0832539842146405, 0.0294403637537558\n"
                           "w11, w12, w22 = 0.0588732134620865, 0.0208188092861452, 0.00736196980944487\n"
                           "k2 = np.array([[w22, w12, w2, w12, w22], [w12, w11, w1, w11, w12], [w2, w1, w0, w1, w2],"
                           " [w12, w11, w1, w11, w12], [w22, w12, w2, w12, w22]])\n"
                           "for k in (k1, k2):\n"
                           "  for row in ndimage.correlate(g, k, mode='constant'):\n"
                           "    print(' '.join('%.15f' % v for v in row))\n");
  const int n = 3 * (b - a + 1);
  ASSERT_EQ(rows.size(), static_cast<size_t>(2 * n));
  for (int j = 3 * a + 2; j <= 3 * b; ++j)
    for (int k = 2; k <= 87; ++k) {
      ASSERT_NEAR((*out1)[j][k], rows[j - 3 * a][k], 1e-12) << j << "," << k;
      ASSERT_NEAR((*out2)[j][k], rows[n + j - 3 * a][k], 1e-12) << j << "," << k;
    }
}

// ---- Networks ----

TEST(PrecipNets, NodesWithoutOutputWeightDoNotCount) {
  channel_net n{};
  n.y0 = 5.0;
  n.v[0] = 2.0;
  n.W[0][0] = 0.1;
  n.b[4] = 3.0;   // a node with an offset only and no output weight
  n.W[4][0] = 1.0;
  const double x[15] = {2.0};
  EXPECT_NEAR(channel_net_eval(n, x), 5.0 + 2.0 * std::tanh(0.2), 1e-12);
}

TEST(PrecipNets, Delta7NeverPositiveAndFollowsChannels6And8) {
  auto w = zeroed<precip_fields>();
  const int a = 2, b = 2;
  const double cases[][4] = {{0, 0, 0, 0}, {-1, -2, -3, -1}, {-10, -12, -14, -9}, {5, 5, 5, 5}};
  for (int i = 0; i < 4; ++i) {
    w->pert_hsb[0][6][i] = cases[i][0];
    w->pert_hsb[1][6][i] = cases[i][1];
    w->pert_hsb[2][6][i] = cases[i][2];
    w->pert_hsb[4][6][i] = cases[i][3];
  }
  delta7_est(*w, a, b);
  EXPECT_NEAR(w->pert_hsb[3][6][0], 0.0, 1e-9);
  EXPECT_NEAR(w->pert_hsb[3][6][1], -2.0, 0.5);   // about the mean of -3 and -1
  EXPECT_LT(w->pert_hsb[3][6][2], w->pert_hsb[3][6][1]);
  EXPECT_EQ(w->pert_hsb[3][6][3], 0.0);            // a positive output gives 0
  for (int j = 6; j <= 8; ++j)
    for (int s = 0; s < HS; ++s) ASSERT_LE(w->pert_hsb[3][j][s], 0.0);
}

TEST(PrecipNets, RainRateCutsNegativesAndNeedsAllConditions) {
  auto w = zeroed<precip_fields>();
  rain_net<20> net{};
  net.w3[0] = 1.0;
  net.W2[0][0] = 1.0;
  net.W1[0][5] = -1.0;   // y = tanh(-p4)
  struct row {
    double p4;
    int exclude, bad, detect, mask;
    double want;
  };
  const row rows[] = {
      {0.0, 1, 0, 1, 1, 0.0},                              // y = 0: rain 0
      {0.5, 1, 0, 1, 1, 0.0},                              // y < 0: cut to 0
      {-1.0, 1, 0, 1, 1, std::pow(10, std::tanh(1.0)) - 1},
      {-1.0, 0, 0, 1, 1, 0.0},
      {-1.0, 1, 1, 1, 1, 0.0},
      {-1.0, 1, 0, 0, 1, 0.0},
      {-1.0, 1, 0, 1, 0, 0.0},
  };
  for (int i = 0; i < 7; ++i) {
    w->pert_hsb[0][0][i] = rows[i].p4;
    w->exclude_hsb[0][i] = rows[i].exclude;
    w->bad_hsb[0][i] = static_cast<int16_t>(rows[i].bad);
    w->detect_hsb[0][i] = rows[i].detect;
    w->mask_hsb[0][i] = rows[i].mask;
    w->satzen_hsb[0][i] = 10.0;
  }
  rainrate_est(*w, 0, 0, net);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(w->rain_hsb[0][i], rows[i].want, 1e-12) << i;
  // A huge network output stays finite (10^y with y limited to 3).
  net.W2[0][0] = 1e6;
  rainrate_est(*w, 0, 0, net);
  EXPECT_NEAR(w->rain_hsb[0][2], 999.0, 1e-6);
}

TEST(PrecipNets, LatitudeCorrectionWeighsTheNetworkPoleward) {
  auto w = zeroed<precip_fields>();
  rain_net<10> net{};
  net.w3[0] = 1.0;
  net.b2[0] = std::log10(0.6);   // F = 0.6 - 0.1 = 0.5 everywhere
  struct row {
    double lat, rain, want_lo, want_hi;
  };
  const row rows[] = {
      {0.0, 10.0, 9.999, 10.0},     // weight about 0: unchanged
      {80.0, 10.0, 9.999, 10.001},  // weight about 1 with 2 F = 1: unchanged
      {47.5, 10.0, 9.999, 10.001},  // half and half of two equal values
      {10.0, 150.0, 100.0, 100.0},  // capped
      {10.0, 0.0, 0.0, 0.0},        // not passed through the network
  };
  for (int i = 0; i < 5; ++i) {
    w->lat_hsb[0][i] = rows[i].lat;
    w->rain_hsb[0][i] = rows[i].rain;
  }
  rainrate_amsre_correct(*w, 0, 0, net);
  for (int i = 0; i < 5; ++i) {
    EXPECT_GE(w->rain_hsb[0][i], rows[i].want_lo) << i;
    EXPECT_LE(w->rain_hsb[0][i], rows[i].want_hi) << i;
  }
  // With F = 1.5 poleward the rate triples at 80 degrees and stays at the equator.
  net.b2[0] = std::log10(1.6);
  w->rain_hsb[0][0] = w->rain_hsb[0][1] = 10.0;
  rainrate_amsre_correct(*w, 0, 0, net);
  EXPECT_NEAR(w->rain_hsb[0][0], 10.0, 0.01);
  EXPECT_NEAR(w->rain_hsb[0][1], 30.0, 0.01);
}

TEST(PrecipNets, ComponentsUseTheReconstructedChannels) {
  auto w = zeroed<precip_fields>();
  for (int k = 0; k < 5; ++k) {
    w->tbc_amsu[k][3][4] = 250.0 - 5 * k;
    w->pert_amsu[k][3][4] = -1.0 * k;
  }
  xform_temppc50(*w, 3, 3);
  const double T1[5] = {0.7307, 0.5786, 0.3257, 0.1311, -0.0899};
  double want = 0;
  for (int k = 0; k < 5; ++k) want += T1[k] * (250.0 - 5 * k + k);
  EXPECT_NEAR(w->temppc_amsu[0][3][4], want, 1e-9);
  // Water components: constant inputs u1..u8 = 100, so each is 100 x its row sum.
  for (int c = 0; c < 15; ++c)
    for (int f = 0; f < NF; ++f) w->tb_amsu[c][3][f] = 100.0;
  for (int c = 0; c < 5; ++c)
    for (int j = 9; j <= 11; ++j)
      for (int s = 0; s < HS; ++s) w->tb_hsb[c][j][s] = 100.0;
  xform_h2opc15(*w, 3, 3);
  EXPECT_NEAR(w->h2opc_hsb[0][10][40], 100.0 * (0.09665 + 0.2371 - 0.1411 - 0.4512 - 0.6938 - 0.1142 - 0.2207 - 0.4097),
              1e-9);
  EXPECT_NEAR(w->h2opc_hsb[1][9][0],
              100.0 * (-0.006713 + 0.2812 - 0.08631 - 0.4395 - 0.1258 + 0.4419 + 0.5272 + 0.4808), 1e-9);
}

}  // namespace
