// Outgoing longwave radiation: band-model files written by the tools' writer read by
// load_olr (its limits included), and ret_olr on states whose result is known without the
// code: an isothermal column, a transparent atmosphere, a single absorbing layer thinned at
// the surface, black clouds put at the surface, and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "final_support.h"
#include "l2final_files.h"
#include "l2final_model.h"
#include "level2_records.h"
#include "test_log.h"
#include "test_pcf.h"
#include "zorb_olr.h"
#include "zorb_ret_control.h"

namespace {

constexpr int32_t LID_OLR = 2015;
constexpr long OLR_FILE_MESSAGE = 106827364;

using final_test::retrieval_grid;

// Planck radiance in double precision, mW/(m2 sr cm-1).
double planck_d(double nu, double t) { return 1.1910428e-5 * nu * nu * nu / std::expm1(1.4387752 * nu / t); }

// (pi / 1000) sum over the bands of width x e_b B(centre, t).
double band_flux(const l2final::olr_file& f, double t, const std::vector<double>& e = {}) {
  double s = 0.0;
  for (size_t b = 0; b < f.bands.size(); ++b) {
    const double lo = f.bands[b].lower, hi = f.bands[b].upper;
    s += (hi - lo) * (e.empty() ? 1.0 : e[b]) * planck_d(0.5 * (lo + hi), t);
  }
  return s * M_PI / 1000.0;
}

// Writes the file into the process-control file's folder and loads it; returns load_olr's
// status.
int32_t load(const l2final::olr_file& f, test_pcf& pcf) {
  std::string e;
  EXPECT_TRUE(l2final::write_olr(pcf.path("olr.txt"), f, &e)) << e;
  pcf.support_input(LID_OLR, "olr.txt");
  pcf.install();
  std::memset(&zorb_ret_control, 0, sizeof zorb_ret_control);
  return final_test::read_unit(LID_OLR, load_olr);
}

// A band-model file on the given levels with every table zero (a transparent atmosphere)
// and bands whose centres lie below the continuum (below 559.4 cm-1).
l2final::olr_file transparent_file(const std::vector<float>& plev) {
  l2final::olr_file f;
  f.nlev = static_cast<int32_t>(plev.size());
  f.nband = 3;
  f.ncoef = 6;
  for (const float p : plev) f.levels.push_back({p, 250.0f, 1.0e20f, 1.0e16f});
  const float edges[4] = {100.0f, 200.0f, 350.0f, 500.0f};
  for (int b = 0; b < 3; ++b) {
    l2final::olr_band band;
    band.lower = edges[b];
    band.upper = edges[b + 1];
    band.angle = 53.0f;
    f.bands.push_back(band);
  }
  return f;
}

// Ten model levels, 100 to 1000 hPa.
std::vector<float> ten_levels() {
  std::vector<float> p;
  for (int k = 1; k <= 10; ++k) p.push_back(100.0f * float(k));
  return p;
}

// A state on the retrieval grid: the reference atmosphere, its water and ozone scaled,
// surface pressure and temperature, emissivity 1 at a hinge point inside every band of the
// file, no cloud (cloud layers black in every band when given a fraction).
struct state_pair {
  level2_data state{}, err{};
};
state_pair make_state(const l2final::olr_file& f, float psurf, float tsurf, double water = 1.0, double ozone = 1.0) {
  const std::vector<float> grid = retrieval_grid();
  const l2final::ref_state ref = l2final::reference_state(grid);
  state_pair s;
  level2_data& r = s.state;
  for (int k = 0; k < L2_LEVELS; ++k) {
    r.TAirSup[k] = ref.t[k];
    r.H2OCDSup[k] = static_cast<float>(ref.h2o[k] * water);
    r.O3CDSup[k] = static_cast<float>(ref.o3[k] * ozone);
  }
  r.PSurfStd = psurf;
  r.TSurfStd = tsurf;
  r.nSurfSup = 1;
  while (r.nSurfSup < L2_LEVELS && grid[r.nSurfSup - 1] < psurf) ++r.nSurfSup;
  r.numHingeSurf = static_cast<int16_t>(f.bands.size());
  for (size_t b = 0; b < f.bands.size(); ++b) {
    r.freqEmis[b] = 0.5f * (f.bands[b].lower + f.bands[b].upper);
    r.emisIRStd[b] = 1.0f;
  }
  // The two cloud hinge points in the first and the last band: every band is black.
  for (int c = 0; c < 2; ++c) {
    r.cldFreq[c][0] = 0.5f * (f.bands.front().lower + f.bands.front().upper);
    r.cldFreq[c][1] = 0.5f * (f.bands.back().lower + f.bands.back().upper);
  }
  return s;
}
void isothermal(level2_data& r, float t) {
  std::fill(std::begin(r.TAirSup), std::end(r.TAirSup), t);
  r.TSurfStd = t;
}
void cloud(level2_data& r, int c, float fraction, float top) {
  r.cldfrc_mean[c] = fraction;
  r.PCldTopStd[c] = top;
}

int32_t olr_of(state_pair& s) {
  const std::vector<float> grid = retrieval_grid();
  const int32_t nlev = L2_LEVELS;
  int32_t rc = 99;
  ret_olr(s.state, s.err, nlev, grid.data(), rc);
  return rc;
}

// ---------------------------------------------------------------------------------------

TEST(OutgoingLongwave, TheFittedBandModelLoadsWithItsDerivedValues) {
  const l2final::olr_file f = l2final::make_olr_file(retrieval_grid());
  test_pcf pcf;
  ASSERT_EQ(load(f, pcf), 0);
  const zorb_ret_control_block& z = zorb_ret_control;
  EXPECT_EQ(z.olr_nlev, 66);
  EXPECT_EQ(z.olr_nband, 14);
  EXPECT_EQ(z.olr_ncoef, 6);
  EXPECT_EQ(z.olr_lheader, 2);
  EXPECT_EQ(std::string(z.olr_header[1], 40), "Synthetic: fitted to a simple band model");
  EXPECT_EQ(z.olr_edge[0], 10.0f);
  EXPECT_EQ(z.olr_edge[14], 2600.0f);
  EXPECT_EQ(z.olr_width[3], 70.0f);
  EXPECT_EQ(z.olr_centre[3], 665.0f);
  EXPECT_FLOAT_EQ(z.olr_cosang[0], std::cos(53.0f * 3.1415927f / 180.0f));
  EXPECT_FLOAT_EQ(z.olr_dp[0], z.olr_plev[0]);
  EXPECT_FLOAT_EQ(z.olr_dp[65], z.olr_plev[65] - z.olr_plev[64]);
  for (int b = 0; b < 14; ++b) {
    float cs, cf, t0;
    olr_h2ocnt(z.olr_centre[b], cs, cf, t0);
    EXPECT_EQ(z.olr_cs[b], cs);
    EXPECT_EQ(z.olr_t0[b], t0);
    // E10.2 keeps two significant digits.
    for (int m = 0; m < 6; ++m)
      for (int k = 0; k < 66; k += 13) {
        const float v = f.bands[b].xx[m * 66 + k];
        EXPECT_NEAR(z.olr_coef[m][k][b], v, 0.051f * std::fabs(v) + 1e-30f) << b << " " << m << " " << k;
      }
  }
  // The reference state lies in the valid range and the model's water ratio is 1 there.
  state_pair s = make_state(f, 1013.0f, 288.0f);
  EXPECT_EQ(olr_of(s), OLR_RC_OK);
  EXPECT_GT(s.state.olr, 200.0f);   // about 220 W/m2 for the simple band model
  EXPECT_LT(s.state.olr, 300.0f);
  EXPECT_EQ(s.state.olr, s.state.clrolr);   // no cloud
  EXPECT_EQ(s.err.olr, 2.0f);
  EXPECT_EQ(s.err.clrolr, 2.0f);
}

TEST(OutgoingLongwave, FittedTablesReproduceTheBandModel) {
  // The file's depth c1 + f c2 + sqrt(r) c3 + r c4 + sqrt(q) c5 + q c6 against the model.
  const std::vector<float> plev = l2final::olr_model_levels();
  const l2final::olr_file f = l2final::make_olr_file(retrieval_grid());
  const l2final::olr_depth_fn depth = l2final::simple_band_model(plev);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> dt(-20.0, 20.0), ratio(0.1, 3.0);
  for (int b = 0; b < 14; ++b)
    for (int k = 0; k < 66; k += 5) {
      const double tl = k == 0 ? f.levels[0].t : 0.5 * (f.levels[k - 1].t + f.levels[k].t);
      const double d = dt(rng), r = ratio(rng), q = ratio(rng);
      const auto& x = f.bands[b].xx;
      const double file = x[k] + d * x[66 + k] + std::sqrt(r) * x[132 + k] + r * x[198 + k] + std::sqrt(q) * x[264 + k] +
                          q * x[330 + k];
      const double model = depth(b, k, tl + d, r, q);
      EXPECT_NEAR(file, model, 1e-5 * std::fabs(model) + 1e-12) << b << " " << k;
    }
}

TEST(OutgoingLongwave, FileLimitsStopTheReading) {
  struct limit_case {
    const char* what;
    void (*edit)(l2final::olr_file&);
    int32_t status;
    const char* message;
  };
  const limit_case cases[] = {
      {"17 header lines",
       [](l2final::olr_file& f) {
         f.lheader = 17;
         f.header.resize(17, "more");
       },
       OLR_TOO_MANY_HEADER_LINES, "17 header lines, at most 16"},
      {"67 levels", [](l2final::olr_file& f) { f.nlev = 67; }, OLR_TOO_MANY_LEVELS, "67 levels, outside 1..66"},
      {"15 bands", [](l2final::olr_file& f) { f.nband = 15; }, OLR_TOO_MANY_BANDS, "15 bands, outside 0..14"},
      {"7 tables", [](l2final::olr_file& f) { f.ncoef = 7; }, OLR_TOO_MANY_TABLES, "7 coefficient tables"},
      {"zero reference water", [](l2final::olr_file& f) { f.levels[65].w = 0.0f; }, OLR_ZERO_REFERENCE,
       "water or ozone amount of level 66 is 0"},
      {"zero reference ozone", [](l2final::olr_file& f) { f.levels[0].o = 0.0f; }, OLR_ZERO_REFERENCE,
       "level 1 is 0"},
      {"cut short", [](l2final::olr_file& f) { f.bands.resize(13); }, OLR_READ_FAILED, "band line"},
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.what);
    l2final::olr_file f = l2final::make_olr_file(retrieval_grid());
    c.edit(f);
    test_pcf pcf;
    EXPECT_EQ(load(f, pcf), c.status);
    EXPECT_EQ(logged(pcf, OLR_FILE_MESSAGE, c.message), 1) << pcf.log();
    expect_clean_log(pcf);
  }
}

TEST(OutgoingLongwave, ContinuumCoefficientsAreContinuousAtTheirBreakpoints) {
  float cs, cf, t0;
  olr_h2ocnt(559.3f, cs, cf, t0);
  EXPECT_EQ(cs, 0.0f);
  EXPECT_EQ(cf, 0.0f);
  EXPECT_EQ(t0, 0.0f);
  for (const float nu : {1000.0f, 1030.0f, 1100.0f, 1230.0f, 2192.0f}) {
    SCOPED_TRACE(nu);
    float cs_lo, cf_lo, t0_lo, cs_hi, cf_hi, t0_hi;
    olr_h2ocnt(nu - 0.01f, cs_lo, cf_lo, t0_lo);
    olr_h2ocnt(nu + 0.01f, cs_hi, cf_hi, t0_hi);
    // The quadratic from 2192 up meets the exponential within 1 %; elsewhere they join.
    EXPECT_NEAR(cs_hi / cs_lo, 1.0, nu == 2192.0f ? 0.01 : 1e-4);
    EXPECT_NEAR(t0_hi, t0_lo, 0.01);
    EXPECT_NEAR(cf_hi, cf_lo, 1e-5);
  }
  olr_h2ocnt(900.0f, cs, cf, t0);
  EXPECT_FLOAT_EQ(cs, std::pow(10.0f, 0.95f));
  EXPECT_FLOAT_EQ(t0, 303.0f);
  olr_h2ocnt(2500.0f, cs, cf, t0);
  EXPECT_NEAR(cs, 0.0669f, 1e-6);
  EXPECT_NEAR(cf, 0.0005087f / 0.0669f, 1e-6);
  EXPECT_EQ(t0, 338.0f);
}

TEST(OutgoingLongwave, AnIsothermalBlackColumnEmitsThePlanckRadianceWhateverItsDepths) {
  // 66 and 30 model levels; water and ozone scaled; clouds anywhere.
  for (const int levels : {66, 30}) {
    SCOPED_TRACE(levels);
    std::vector<float> plev = l2final::olr_model_levels();
    if (levels == 30) plev = l2final::log_grid(30, 0.2, 1100.0);
    l2final::olr_file f = l2final::fit_olr_file(plev, retrieval_grid(), l2final::simple_band_model(plev));
    test_pcf pcf;
    ASSERT_EQ(load(f, pcf), 0);
    EXPECT_EQ(zorb_ret_control.olr_nlev, levels);
    const struct {
      double water, ozone;
      float frac1, top1, frac2, top2;
    } cases[] = {{1.0, 1.0, 0.0f, 0.0f, 0.0f, 0.0f},
                 {0.2, 4.0, 0.6f, 300.0f, 0.0f, 0.0f},
                 {3.0, 0.3, 0.4f, 250.0f, 0.5f, 800.0f},
                 {1.0, 1.0, 0.0f, 0.0f, 0.7f, 10.0f}};
    for (const auto& c : cases) {
      state_pair s = make_state(f, 987.0f, 265.0f, c.water, c.ozone);
      isothermal(s.state, 265.0f);
      cloud(s.state, 0, c.frac1, c.top1);
      cloud(s.state, 1, c.frac2, c.top2);
      EXPECT_EQ(olr_of(s), OLR_RC_OK);
      const double want = band_flux(f, 265.0);
      EXPECT_NEAR(s.state.clrolr, want, 1e-5 * want);
      EXPECT_NEAR(s.state.olr, want, 1e-5 * want);
    }
  }
}

TEST(OutgoingLongwave, ZeroBandsGiveZeroWithStatusZero) {
  l2final::olr_file f = l2final::make_olr_file(retrieval_grid());
  f.nband = 0;
  f.bands.clear();
  test_pcf pcf;
  ASSERT_EQ(load(f, pcf), 0);
  state_pair s = make_state(f, 1000.0f, 290.0f);
  cloud(s.state, 0, 0.5f, 400.0f);
  s.state.olr = s.state.clrolr = 77.0f;
  EXPECT_EQ(olr_of(s), OLR_RC_OK);
  EXPECT_EQ(s.state.olr, 0.0f);
  EXPECT_EQ(s.state.clrolr, 0.0f);
  EXPECT_EQ(s.err.olr, 2.0f);
  EXPECT_EQ(s.err.clrolr, 2.0f);
}

TEST(OutgoingLongwave, ATransparentAtmosphereShowsTheSurfaceThroughItsBandEmissivities) {
  const l2final::olr_file f = transparent_file(ten_levels());
  test_pcf pcf;
  ASSERT_EQ(load(f, pcf), 0);
  state_pair s = make_state(f, 950.0f, 300.0f);
  // Hinge points: 0.9 and 0.7 in band 1 (mean 0.8), 0.6 in band 2, none in band 3 (takes
  // band 2's value).
  level2_data& r = s.state;
  r.numHingeSurf = 3;
  r.freqEmis[0] = 100.0f, r.emisIRStd[0] = 0.9f;   // a band edge counts
  r.freqEmis[1] = 150.0f, r.emisIRStd[1] = 0.7f;
  r.freqEmis[2] = 300.0f, r.emisIRStd[2] = 0.6f;
  EXPECT_EQ(olr_of(s), OLR_RC_OK);
  const double want = band_flux(f, 300.0, {0.8, 0.6, 0.6});
  EXPECT_NEAR(s.state.clrolr, want, 1e-5 * want);
}

TEST(OutgoingLongwave, TheLayerAboveTheSurfaceIsThinnedToItsPartAboveTheSurface) {
  // One absorbing layer, between 900 and 1000 hPa (depth 1 in every band), a 220 K
  // atmosphere over a 300 K black surface at 950 hPa: half of the layer lies above it.
  l2final::olr_file f = transparent_file(ten_levels());
  for (l2final::olr_band& b : f.bands) b.xx[9] = 1.0f;
  test_pcf pcf;
  ASSERT_EQ(load(f, pcf), 0);
  state_pair s = make_state(f, 950.0f, 300.0f);
  isothermal(s.state, 220.0f);
  s.state.TSurfStd = 300.0f;
  EXPECT_EQ(olr_of(s), OLR_RC_OK);
  const double t = std::exp(-0.5);
  const double want = (1.0 - t) * band_flux(f, 220.0) + t * band_flux(f, 300.0);
  EXPECT_NEAR(s.state.clrolr, want, 1e-5 * want);
  EXPECT_EQ(s.state.olr, s.state.clrolr);
}

TEST(OutgoingLongwave, CloudTopsOutsideTheAtmosphereArePutAtTheSurface) {
  const l2final::olr_file f = transparent_file(ten_levels());
  test_pcf pcf;
  ASSERT_EQ(load(f, pcf), 0);
  // Above the deepest model level: a black cloud at the surface pressure, at the profile's
  // temperature there; a top of 0, below 0, at or below 1000 hPa or below the surface is the
  // same cloud.
  state_pair at_surface = make_state(f, 950.0f, 300.0f);
  cloud(at_surface.state, 0, 1.0f, 950.0f);
  ASSERT_EQ(olr_of(at_surface), OLR_RC_OK);
  EXPECT_LT(at_surface.state.olr, at_surface.state.clrolr);
  for (const float top : {0.0f, -5.0f, 1000.0f, 1200.0f, 975.0f}) {
    SCOPED_TRACE(top);
    state_pair s = make_state(f, 950.0f, 300.0f);
    cloud(s.state, 1, 1.0f, top);   // layer 2 alone
    EXPECT_EQ(olr_of(s), OLR_RC_OK);
    EXPECT_FLOAT_EQ(s.state.olr, at_surface.state.olr);
  }
  // Below the deepest model level the cloud takes the skin temperature: a black cloud
  // covering a black surface changes nothing.
  state_pair deep = make_state(f, 1050.0f, 300.0f);
  cloud(deep.state, 0, 1.0f, 0.0f);
  EXPECT_EQ(olr_of(deep), OLR_RC_OK);
  const double want = band_flux(f, 300.0);
  EXPECT_NEAR(deep.state.olr, want, 1e-5 * want);
  EXPECT_NEAR(deep.state.clrolr, want, 1e-5 * want);
}

TEST(OutgoingLongwave, StatesThatCannotBeMappedOrFallOutsideTheRange) {
  const l2final::olr_file f = transparent_file(ten_levels());
  test_pcf pcf;
  ASSERT_EQ(load(f, pcf), 0);
  {
    // Surface below 1100 hPa and below the deepest model level.
    state_pair s = make_state(f, 1100.0f, 300.0f);
    s.state.PSurfStd = 1101.0f;
    s.state.olr = 5.0f;
    EXPECT_EQ(olr_of(s), OLR_RC_MAPPING);
    EXPECT_EQ(s.state.olr, 0.0f);
    EXPECT_EQ(s.state.clrolr, 0.0f);
    EXPECT_EQ(s.err.olr, 2.0f);
  }
  {
    // No surface level in the state.
    state_pair s = make_state(f, 950.0f, 300.0f);
    s.state.nSurfSup = L2_FILL_INT;
    EXPECT_EQ(olr_of(s), OLR_RC_MAPPING);
    EXPECT_EQ(s.state.olr, 0.0f);
  }
  {
    // A cold column: below 50 W/m2, kept with rc 1.
    state_pair s = make_state(f, 950.0f, 150.0f);
    isothermal(s.state, 150.0f);
    EXPECT_EQ(olr_of(s), OLR_RC_RANGE);
    EXPECT_GT(s.state.olr, 0.0f);
    EXPECT_LT(s.state.olr, 50.0f);
  }
}

TEST(OutgoingLongwave, BandValuesFromHingePoints) {
  std::memset(&zorb_ret_control, 0, sizeof zorb_ret_control);
  zorb_ret_control_block& z = zorb_ret_control;
  z.olr_nband = 5;
  for (int b = 0; b <= 5; ++b) z.olr_edge[b] = 100.0f * float(b + 1);   // 100, 200, ..., 600
  float out[5];
  {
    // Edges belong to both bands they bound: 300 to bands 2 and 3, 400 to bands 3 and 4.
    const float freq[3] = {150.0f, 300.0f, 400.0f}, emis[3] = {0.9f, 0.7f, 0.5f};
    olr_getsemis(3, freq, emis, out);
    const float want[5] = {0.9f, 0.7f, 0.6f, 0.5f, 0.5f};
    for (int b = 0; b < 5; ++b) EXPECT_FLOAT_EQ(out[b], want[b]) << b;
  }
  {
    // Gaps filled in band order: band 2 from its only filled neighbour, band 3 from the mean
    // of band 2 (just filled) and band 4, the last band from the one before it.
    const float freq[2] = {150.0f, 450.0f}, emis[2] = {0.9f, 0.5f};
    olr_getsemis(2, freq, emis, out);
    const float want[5] = {0.9f, 0.9f, 0.7f, 0.5f, 0.5f};
    for (int b = 0; b < 5; ++b) EXPECT_FLOAT_EQ(out[b], want[b]) << b;
  }
  {
    const float freq[1] = {50.0f}, emis[1] = {0.5f};
    olr_getsemis(1, freq, emis, out);
    for (int b = 0; b < 5; ++b) EXPECT_EQ(out[b], 0.95f) << b;
  }
}

TEST(OutgoingLongwave, LevelSearchAndLogPressureInterpolation) {
  const float grid[5] = {10.0f, 100.0f, 300.0f, 700.0f, 1000.0f};
  struct find_case {
    float x;
    int32_t m, j;
  };
  const find_case cases[] = {{1000.5f, 5, 0}, {1000.0f, 5, 5}, {850.0f, 5, 5}, {700.0f, 5, 4}, {50.0f, 5, 2},
                             {10.0f, 5, 1},   {5.0f, 5, 0},     {850.0f, 4, 0}, {500.0f, 4, 4}};
  for (const find_case& c : cases) {
    int32_t j = -1;
    olr_findlev(5, c.m, grid, c.x, j);
    EXPECT_EQ(j, c.j) << c.x << " " << c.m;
  }
  const float v[5] = {200.0f, 220.0f, 250.0f, 280.0f, 290.0f};
  float out = 0.0f;
  olr_interpol(grid, v, 4, 500.0f, out, 1);
  const double s = (250.0 - 280.0) / (std::log(300.0) - std::log(700.0));
  EXPECT_NEAR(out, 280.0 + s * (std::log(500.0) - std::log(700.0)), 1e-3);
  olr_interpol(grid, v, 4, 500.0f, out, 2);
  EXPECT_NEAR(out, 280.0 - s * (std::log(500.0) - std::log(700.0)), 1e-3);
  olr_interpol(grid, v, 1, 10.0f, out, 1);
  EXPECT_EQ(out, 200.0f);
}

}  // namespace
