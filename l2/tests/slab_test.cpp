// Slab and hinge-point algebra of the final retrieval: pointer levels from a level list and
// the surface, unit trapezoids and their identities, slab means, function shapes and the fit
// of slab errors, errors back on the levels, hinge interpolation to channels and frequencies
// (exact for values linear in wavelength, held across the 1900 cm-1 gap), and the union of
// hinge lists with the emissivity on it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "science.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "zorb_slab.h"

namespace {

constexpr float FILL = -9999.0f;
const float NaN = std::numeric_limits<float>::quiet_NaN();

// A grid of 10 hPa steps: p(k) = 10 k, level 100 at 1000 hPa.
std::vector<float> even_grid() {
  std::vector<float> p(100);
  for (int k = 1; k <= 100; ++k) p[k - 1] = 10.0f * k;
  return p;
}

// A grid spaced in ln p from 0.05 to 1100 hPa, as the retrieval grid is.
std::vector<float> log_grid() {
  std::vector<float> p(100);
  for (int k = 1; k <= 100; ++k) p[k - 1] = static_cast<float>(0.05 * std::pow(1100.0 / 0.05, (k - 1) / 99.0));
  return p;
}

std::vector<float> response(const std::vector<float>& a, const std::vector<int32_t>& ptr, const std::vector<float>& p,
                            int32_t halftop, int32_t halfbot, float above = 0.0f) {
  std::vector<float> out(100, above);
  slb2fin(a.data(), out.data(), ptr.data(), static_cast<int32_t>(ptr.size()), p.data(), halftop, halfbot);
  return out;
}

// Linear in ln p between the pointer levels lo and hi, from vlo to vhi.
float log_linear(const std::vector<float>& p, int lo, int hi, float vlo, float vhi, int j) {
  const double x = (std::log(p[j - 1]) - std::log(p[lo - 1])) / (std::log(p[hi - 1]) - std::log(p[lo - 1]));
  return static_cast<float>(vlo + (vhi - vlo) * x);
}

TEST(SlabPointers, TheSurfaceReplacesOrJoinsTheLastPointerAboveIt) {
  test_pcf pcf;
  pcf.install();
  const std::vector<float> p = even_grid();
  const std::vector<int32_t> lev = {5, 20, 40, 60, 80, 95};
  struct row {
    const char* what;
    int32_t nlev, nsurf;
    std::vector<int32_t> want;   // empty: the step fails
  };
  const row rows[] = {
      {"surface 40 hPa below level 60 replaces it", 6, 64, {5, 20, 40, 64}},
      {"60 hPa below it is an extra pointer", 6, 66, {5, 20, 40, 60, 66}},
      {"exactly delta below it is an extra pointer", 6, 65, {5, 20, 40, 60, 65}},
      {"a listed level at the surface", 6, 80, {5, 20, 40, 60, 80}},
      {"the levels below the surface are ignored", 6, 25, {5, 20, 25}},
      {"no listed level reaches the surface", 6, 100, {}},
      {"a single pointer", 6, 3, {}},
      {"one listed level", 1, 50, {}},
      {"no level", 0, 50, {}},
      {"surface level 0", 6, 0, {}},
      {"surface level 101", 6, 101, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const int before = logged(pcf, SLAB_NO_SURFACE), before2 = logged(pcf, SLAB_LEVELS);
    int32_t nptr = -1;
    std::vector<int32_t> ptr(31, -1);
    const float delta = 50.0f;
    get_slab_pointers(r.nlev, lev.data(), r.nsurf, p.data(), delta, nptr, ptr.data());
    ASSERT_EQ(nptr, static_cast<int32_t>(r.want.size()));
    EXPECT_EQ(std::vector<int32_t>(ptr.begin(), ptr.begin() + nptr), r.want);
    const int failed = r.want.empty() ? 1 : 0;
    EXPECT_EQ(logged(pcf, SLAB_NO_SURFACE, "get_slab_pointers") - before, failed);
    EXPECT_EQ(logged(pcf, SLAB_LEVELS, "get_slab_pointers") - before2, failed);
  }
  EXPECT_EQ(logged(pcf, SLAB_NO_SURFACE, " 100"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, SLAB_LEVELS, "6 levels, the last of them 95"), 4) << pcf.log();

  // An undefined pressure: the surface replaces the pointer above it.
  std::vector<float> q = p;
  q[63] = NaN;
  int32_t nptr = 0;
  std::vector<int32_t> ptr(31, 0);
  get_slab_pointers(6, lev.data(), 64 + 0, q.data(), 50.0f, nptr, ptr.data());
  EXPECT_EQ(std::vector<int32_t>(ptr.begin(), ptr.begin() + nptr), (std::vector<int32_t>{5, 20, 40, 64}));
  expect_clean_log(pcf);
}

TEST(SlabFunctions, UnitCoefficientsAreTrapezoidsLinearInLnP) {
  const std::vector<float> p = log_grid();
  const std::vector<int32_t> ptr = {10, 30, 50, 70, 90};
  for (int32_t halftop : {0, 1})
    for (int32_t halfbot : {0, 1}) {
      SCOPED_TRACE("halftop " + std::to_string(halftop) + ", halfbot " + std::to_string(halfbot));
      // A middle slab: 0 at ptr(1), 0.5 from ptr(2) to ptr(3), 0 from ptr(4) down.
      const std::vector<float> mid = response({0, 1, 0, 0}, ptr, p, halftop, halfbot, FILL);
      for (int j = 1; j < 10; ++j) EXPECT_EQ(mid[j - 1], FILL) << j;   // above ptr(1): untouched
      for (int j = 10; j <= 100; ++j) {
        float want = 0.0f;
        if (j < 30) want = log_linear(p, 10, 30, 0.0f, 0.5f, j);
        else if (j < 50) want = 0.5f;
        else if (j < 70) want = log_linear(p, 50, 70, 0.5f, 0.0f, j);
        EXPECT_NEAR(mid[j - 1], want, 2e-6f) << j;
      }
      EXPECT_EQ(mid[9], 0.0f);
      EXPECT_EQ(mid[29], 0.5f);
      EXPECT_EQ(mid[49], 0.5f);
      EXPECT_EQ(mid[69], 0.0f);
      // The top slab: 1 (0.5 with halftop) at ptr(1), 0.5 at ptr(2), 0 at ptr(3).
      const std::vector<float> top = response({1, 0, 0, 0}, ptr, p, halftop, halfbot);
      EXPECT_EQ(top[9], halftop ? 0.5f : 1.0f);
      EXPECT_EQ(top[29], 0.5f);
      EXPECT_EQ(top[49], 0.0f);
      EXPECT_NEAR(top[19], log_linear(p, 10, 30, halftop ? 0.5f : 1.0f, 0.5f, 20), 2e-6f);
      // The bottom slab: 0.5 at ptr(4), 1 (0.5 with halfbot) from ptr(5) to level 100.
      const std::vector<float> bottom = response({0, 0, 0, 1}, ptr, p, halftop, halfbot);
      EXPECT_EQ(bottom[49], 0.0f);
      EXPECT_EQ(bottom[69], 0.5f);
      for (int j = 90; j <= 100; ++j) EXPECT_EQ(bottom[j - 1], halfbot ? 0.5f : 1.0f) << j;
      // The unit coefficients add up to 1 everywhere between the half-weight ends.
      const std::vector<float> all = response({1, 1, 1, 1}, ptr, p, 0, 0);
      for (int j = 10; j <= 100; ++j) EXPECT_NEAR(all[j - 1], 1.0f, 1e-6f) << j;
    }
}

TEST(SlabFunctions, TwoPointersOnePointerAndTooMany) {
  const std::vector<float> p = log_grid();
  // Two pointers: the one coefficient at both hinges, constant from ptr(1) to level 100.
  const std::vector<float> two = response({0.7f}, {20, 60}, p, 0, 0, FILL);
  EXPECT_EQ(two[18], FILL);
  for (int j = 20; j <= 100; ++j) EXPECT_FLOAT_EQ(two[j - 1], 0.7f) << j;
  const std::vector<float> half = response({0.7f}, {20, 60}, p, 1, 0);
  EXPECT_FLOAT_EQ(half[19], 0.35f);
  EXPECT_NEAR(half[39], log_linear(p, 20, 60, 0.35f, 0.7f, 40), 2e-6f);
  EXPECT_FLOAT_EQ(half[79], 0.7f);
  // One pointer carries no coefficient: no correction from it down.
  const float none[1] = {5.0f};
  std::vector<float> one(100, FILL);
  const int32_t ptr1[1] = {40}, n1 = 1, off = 0;
  slb2fin(none, one.data(), ptr1, n1, p.data(), off, off);
  EXPECT_EQ(one[38], FILL);
  for (int j = 40; j <= 100; ++j) EXPECT_EQ(one[j - 1], 0.0f) << j;
  // 32 pointers end the run.
  test_pcf pcf;
  pcf.install();
  std::vector<int32_t> ptr32(32);
  for (int i = 0; i < 32; ++i) ptr32[i] = 2 + 3 * i;
  std::vector<float> a(31, 1.0f), out(100);
  const int32_t n32 = 32;
  EXPECT_EXIT(slb2fin(a.data(), out.data(), ptr32.data(), n32, p.data(), off, off), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, SLB2FIN_TOO_MANY, "32 trapezoid pointers, at most 31"), 1) << pcf.log();
}

TEST(SlabFunctions, SlabMeansAreExactForConstantAndLinearInLnP) {
  const std::vector<float> p = log_grid();
  const std::vector<int32_t> ptr = {12, 30, 47, 80, 100};
  const int32_t n = 5;
  std::vector<float> x(100), out(4);
  std::fill(x.begin(), x.end(), 231.5f);
  fin2slb(x.data(), out.data(), ptr.data(), n, p.data());
  for (float v : out) EXPECT_NEAR(v, 231.5f, 231.5f * 2e-6f);
  // x = 250 + 8 ln p: the ln-p mean of a slab is the value at its mid ln p; the first slab
  // reaches from level 1.
  for (int k = 0; k < 100; ++k) x[k] = 250.0f + 8.0f * std::log(p[k]);
  fin2slb(x.data(), out.data(), ptr.data(), n, p.data());
  for (int i = 1; i <= 4; ++i) {
    const int b = i == 1 ? 1 : ptr[i - 1], u = ptr[i];
    const double want = 250.0 + 8.0 * 0.5 * (std::log(p[b - 1]) + std::log(p[u - 1]));
    EXPECT_NEAR(out[i - 1], want, 2e-4) << i;
  }
}

// err2slab's shapes for the slabs j1..jend into columns j0.. of F (leading dimension 100).
struct shapes {
  std::vector<float> F = std::vector<float>(100 * 31, FILL), out = std::vector<float>(31, FILL);
  float at(int i, int c) const { return F[(i - 1) + (c - 1) * 100]; }
};

TEST(SlabErrors, ShapesAreTheUnitResponsesAndTheFitRecoversTheSlabErrors) {
  const std::vector<float> p = log_grid();
  // The pointer count is jend + 1: slabs 2-5 of the five between six pointers.
  const std::vector<int32_t> ptr = {8, 25, 40, 55, 70, 85};
  const int32_t N = 97, j1 = 2, jend = 5, j0 = 3, halftop = 1, halfbot = 0;
  // Excess level errors made from slab errors sigma: s(i)^2 = sum F(i, m)^2 sigma_m^2.
  const float sigma[4] = {0.8f, 1.5f, 0.4f, 2.2f};
  shapes first;
  std::vector<float> null(100, 0.3f), err0(100);
  const int32_t iter1 = 1;
  err2slab(N, p.data(), null.data(), null.data(), j1, jend, ptr.data(), first.out.data(), halftop, halfbot, iter1,
           first.F.data(), j0);   // shapes first (errors of this call not used)
  for (int32_t j = j1; j <= jend; ++j) {
    std::vector<float> a(5, 0.0f);
    a[j - 1] = 1.0f;
    const std::vector<float> r = response(a, ptr, p, halftop, halfbot);
    for (int i = 1; i <= N; ++i) EXPECT_EQ(first.at(i, j0 + j - j1), r[i - 1]) << "slab " << j << " level " << i;
    EXPECT_EQ(first.at(5, j0 + j - j1), 0.0f);   // above ptr(1)
  }
  EXPECT_EQ(first.at(N + 1, j0), FILL);                   // levels below N not written
  EXPECT_EQ(first.at(1, j0 - 1), FILL);                   // nor other columns
  for (int i = 1; i <= N; ++i) {
    double s2 = 0.0;
    for (int m = 0; m < 4; ++m) s2 += std::pow(first.at(i, j0 + m) * sigma[m], 2);
    err0[i - 1] = null[i - 1] + static_cast<float>(std::sqrt(s2));
  }
  shapes fit;
  err2slab(N, p.data(), err0.data(), null.data(), j1, jend, ptr.data(), fit.out.data(), halftop, halfbot, iter1,
           fit.F.data(), j0);
  EXPECT_EQ(fit.out[j0 - 2], FILL);
  for (int m = 0; m < 4; ++m) EXPECT_NEAR(fit.out[j0 - 1 + m], sigma[m], 2e-3f * sigma[m]) << m;
  EXPECT_EQ(fit.out[j0 + 3], FILL);

  // Later iterations refresh the shapes only.
  shapes later;
  const int32_t iter2 = 2;
  err2slab(N, p.data(), err0.data(), null.data(), j1, jend, ptr.data(), later.out.data(), halftop, halfbot, iter2,
           later.F.data(), j0);
  EXPECT_EQ(later.F, first.F);
  for (float v : later.out) EXPECT_EQ(v, FILL);

  // An excess below 1e-5, or undefined, counts as 1e-5.
  shapes floor_fit, nan_fit;
  std::vector<float> below(100, 0.1f), undefined(100, NaN);
  err2slab(N, p.data(), below.data(), null.data(), j1, jend, ptr.data(), floor_fit.out.data(), halftop, halfbot,
           iter1, floor_fit.F.data(), j0);
  err2slab(N, p.data(), undefined.data(), null.data(), j1, jend, ptr.data(), nan_fit.out.data(), halftop, halfbot,
           iter1, nan_fit.F.data(), j0);
  EXPECT_EQ(floor_fit.out, nan_fit.out);
  for (int m = 0; m < 4; ++m) {
    EXPECT_GT(floor_fit.out[j0 - 1 + m], 0.0f);
    EXPECT_LT(floor_fit.out[j0 - 1 + m], 1e-4f);
  }

  // And back to the levels: the null error plus the root sum of squares of the slabs.
  std::vector<float> e(31, 0.0f), back(100, FILL);
  for (int m = 0; m < 4; ++m) e[j0 - 1 + m] = sigma[m];
  const int32_t ja = 1, jb = 4;
  slab2err(N, null.data(), ja, jb, j0, e.data(), first.F.data(), back.data());
  for (int i = 1; i <= N; ++i) EXPECT_NEAR(back[i - 1], err0[i - 1], 1e-5f * err0[i - 1]) << i;
  EXPECT_EQ(back[N], FILL);
}

// ---------------------------------------------------------------------------------------
// Hinge points

// Infrared channels 1..n of the channel table at the given wavenumbers, for the life of the
// object.
class channel_wavenumbers {
 public:
  explicit channel_wavenumbers(const std::vector<float>& nu) : saved_(std::make_unique<channel_table>(freqs)) {
    for (size_t i = 0; i < nu.size(); ++i) freqs.freq[freqs_ir_index(static_cast<int>(i) + 1)] = nu[i];
  }
  ~channel_wavenumbers() { freqs = *saved_; }
  channel_wavenumbers(const channel_wavenumbers&) = delete;
  channel_wavenumbers& operator=(const channel_wavenumbers&) = delete;

 private:
  std::unique_ptr<channel_table> saved_;
};

// Values linear in wavelength: 0.9 + 0.004 (10000/nu).
float linear_in_wavelength(float nu) { return 0.9f + 0.004f * (10000.0f / nu); }

TEST(HingeInterpolation, ExactForValuesLinearInWavelengthAndHeldAcrossTheGap) {
  const std::vector<float> hinges = {700, 900, 1200, 1800, 2100, 2400, 2700};
  std::vector<float> vals;
  for (float h : hinges) vals.push_back(linear_in_wavelength(h));
  const int32_t nh = static_cast<int32_t>(hinges.size());
  // Targets: inside the long-wave side, inside the short-wave side, between the last
  // long-wave hinge and 1900, from 1900 to the first short-wave hinge, beyond both ends.
  struct target {
    float nu;
    float want;
  };
  const target targets[] = {{650.0f, vals[0]},  {700.0f, vals[0]},   {800.0f, linear_in_wavelength(800.0f)},
                            {1100.0f, linear_in_wavelength(1100.0f)}, {1800.0f, vals[3]},
                            {1850.0f, vals[3]}, {1900.0f, vals[4]},  {2000.0f, vals[4]},
                            {2100.0f, vals[4]}, {2250.0f, linear_in_wavelength(2250.0f)},
                            {2600.0f, linear_in_wavelength(2600.0f)}, {2700.0f, vals[6]}, {2800.0f, vals[6]}};
  std::vector<float> nu;
  for (const target& t : targets) nu.push_back(t.nu);
  const channel_wavenumbers table(nu);
  const int32_t n = static_cast<int32_t>(nu.size());
  std::vector<int32_t> chan;
  for (int i = 1; i <= n; ++i) chan.push_back(i + 20);
  chan.push_back(3);    // AMSU-A
  chan.push_back(18);   // HSB
  const int32_t nch = n + 2;
  std::vector<float> at_channels(nch, FILL), at_freqs(n, FILL);
  trape(nch, chan.data(), nh, vals.data(), at_channels.data(), hinges.data());
  trap2(n, nh, vals.data(), at_freqs.data(), hinges.data(), nu.data());
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE("wavenumber " + std::to_string(targets[i].nu));
    EXPECT_NEAR(at_channels[i], targets[i].want, 2e-7f);
    EXPECT_NEAR(at_freqs[i], targets[i].want, 2e-6f);
  }
  EXPECT_EQ(at_channels[n], 0.0f);
  EXPECT_EQ(at_channels[n + 1], 0.0f);
}

TEST(HingeInterpolation, OneSidedHingeSetsAndTargetsOutsideEveryRule) {
  const std::vector<float> nu = {1950.0f, 2100.0f, 1000.0f, 1600.0f, 3000.0f};
  const channel_wavenumbers table(nu);
  const int32_t n = 5;
  const std::vector<int32_t> chan = {21, 22, 23, 24, 25};
  // Every hinge above 1900: the first segment is interpolated as any other.
  const std::vector<float> sw = {2000, 2200, 2500};
  std::vector<float> swv;
  for (float h : sw) swv.push_back(linear_in_wavelength(h));
  std::vector<float> out(n, FILL);
  trape(n, chan.data(), 3, swv.data(), out.data(), sw.data());
  EXPECT_EQ(out[0], swv[0]);
  EXPECT_NEAR(out[1], linear_in_wavelength(2100.0f), 2e-7f);
  EXPECT_EQ(out[2], swv[0]);
  EXPECT_EQ(out[4], swv[2]);
  // Every hinge below 1900.
  const std::vector<float> lw = {700, 1000, 1500};
  std::vector<float> lwv;
  for (float h : lw) lwv.push_back(linear_in_wavelength(h));
  std::vector<float> out2(n, FILL);
  trap2(n, 3, lwv.data(), out2.data(), lw.data(), nu.data());
  EXPECT_EQ(out2[0], lwv[2]);
  EXPECT_EQ(out2[2], lwv[1]);
  EXPECT_EQ(out2[3], lwv[2]);
  EXPECT_EQ(out2[4], lwv[2]);
  // No hinge point, or an undefined wavenumber: the output stays as it was.
  std::vector<float> kept(n, FILL);
  trape(n, chan.data(), 0, lwv.data(), kept.data(), lw.data());
  trap2(n, 0, lwv.data(), kept.data(), lw.data(), nu.data());
  for (float v : kept) EXPECT_EQ(v, FILL);
  const float undefined[1] = {NaN};
  float one = FILL;
  trap2(1, 3, lwv.data(), &one, lw.data(), undefined);
  EXPECT_EQ(one, FILL);
}

// ---------------------------------------------------------------------------------------
// Union

TEST(HingeUnion, ListsMergeAscendingWithTheGapMarkersAndStopAtOneHundred) {
  float out[100];
  int32_t nout = -1;
  EXPECT_EQ(union_f(0, nullptr, 0, nullptr, 0, nullptr, nout, out), 0);
  ASSERT_EQ(nout, 2);
  EXPECT_EQ(out[0], 1899.99f);
  EXPECT_EQ(out[1], 1900.01f);
  for (int i = 2; i < 100; ++i) EXPECT_EQ(out[i], FILL) << i;

  const float la[] = {2500.0f, 700.0f, 1000.0f}, lb[] = {1000.0f, 650.0f, 1899.99f}, lc[] = {3000.0f, 1950.0f};
  EXPECT_EQ(union_f(3, la, 3, lb, 2, lc, nout, out), 0);
  EXPECT_EQ(std::vector<float>(out, out + nout),
            (std::vector<float>{650, 700, 1000, 1899.99f, 1900.01f, 1950, 2500, 3000}));
  EXPECT_EQ(out[nout], FILL);

  // 98 distinct frequencies fill the union; one more overflows it.
  std::vector<float> many;
  for (int i = 0; i < 99; ++i) many.push_back(3000.0f - 10.0f * i);
  EXPECT_EQ(union_f(98, many.data(), 0, nullptr, 0, nullptr, nout, out), 0);
  EXPECT_EQ(nout, 100);
  EXPECT_EQ(union_f(50, many.data(), 49, many.data() + 50, 1, many.data(), nout, out), 1);
  EXPECT_EQ(nout, 101);
  for (int i = 1; i < 100; ++i) EXPECT_LT(out[i - 1], out[i]) << i;
}

TEST(HingeUnion, EmissivityAndReflectivityOnTheUnion) {
  test_pcf pcf;
  pcf.install();
  const float ufreq[5] = {800.0f, 1899.99f, 1900.01f, 2200.0f, 2600.0f};
  float eout[100], rout[100];
  std::fill(eout, eout + 100, 5.0f);
  std::fill(rout, rout + 100, 5.0f);
  // No first guess and no corrections: 0 on the union, -9999 beyond.
  EXPECT_EQ(union_v(0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 5, ufreq, eout, rout), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(eout[i], 0.0f);
  for (int i = 5; i < 100; ++i) EXPECT_EQ(rout[i], FILL);

  // A first guess (0.95 and 0.03 flat) with corrections: the sums, clamped to [0, 1], an
  // undefined sum 0.
  const float fgf[2] = {600.0f, 3000.0f}, fge[2] = {0.95f, 0.95f}, fgr[2] = {0.03f, 0.03f};
  const float ef[3] = {800.0f, 2200.0f, 2600.0f}, ev[3] = {0.1f, -0.05f, -0.15f};
  const float rf[2] = {800.0f, 2200.0f}, rv[2] = {-0.1f, NaN};
  EXPECT_EQ(union_v(2, fgf, fge, fgr, 3, ef, ev, 2, rf, rv, 5, ufreq, eout, rout), 0);
  EXPECT_EQ(eout[0], 1.0f);
  EXPECT_FLOAT_EQ(eout[1], 1.0f);   // 0.1 held to the gap
  EXPECT_FLOAT_EQ(eout[2], 0.9f);   // -0.05 from 1900 to the first short-wave hinge
  EXPECT_FLOAT_EQ(eout[3], 0.9f);
  EXPECT_FLOAT_EQ(eout[4], 0.8f);
  EXPECT_EQ(rout[0], 0.0f);          // 0.03 - 0.1
  for (int i = 2; i < 5; ++i) EXPECT_EQ(rout[i], 0.0f) << i;   // undefined
  EXPECT_FLOAT_EQ(rout[1], 0.0f);

  // More than 100 entries: the footprint fails, nothing is written.
  std::fill(eout, eout + 100, 5.0f);
  EXPECT_EQ(union_v(2, fgf, fge, fgr, 3, ef, ev, 2, rf, rv, 101, ufreq, eout, rout), UNION_TOO_MANY);
  for (float v : eout) EXPECT_EQ(v, 5.0f);
  EXPECT_EQ(logged(pcf, UNION_TOO_MANY, "101 entries or more, at most 100"), 1) << pcf.log();
  expect_clean_log(pcf);
}

}  // namespace
