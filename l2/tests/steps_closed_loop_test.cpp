// Closed loop of the temperature, surface and microwave steps on truth states of the level-2
// data kit: clear observations of each truth made by the steps' own forward model with the
// kit's trained coefficients (infrared radiances and AMSU-A brightness temperatures) plus
// instrument noise; a start state that departs from the truth by a draw from the a-priori
// errors the step is told; then the retrieved values against the truth in units of the
// step's own error estimates, and the residual of the used channels in noise units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kit_files.h"
#include "kit_model.h"
#include "kit_mw_model.h"
#include "kit_truth.h"
#include "l2_blocks.h"
#include "l2_rad.h"
#include "level2_records.h"
#include "science.h"
#include "step_kit_support.h"
#include "test_spawn.h"
#include "vesk_rta_common.h"
#include "zorb_deriv.h"
#include "zorb_ret_control.h"
#include "zorb_slab.h"
#include "zorb_steps.h"
#include "zorb_surface_steps.h"

namespace {

using namespace l2kit;

constexpr int32_t LEVELS = 100;
constexpr int FOVS = 8;
constexpr double TAI = 329820091.0;
const char* CHANNELS =
    "650,665,680,690,700,710,720,735,745,760,800,850,900,950,1000,1100,1230,2200,2250,2300,2350,2380,2390,2420,"
    "2500,2550,2620";

// The trained kit, and the truth states of eight fields of regard: latitudes from -70 to 70
// degrees, sea and land, day and night, clear.
struct kit_run {
  std::string dir;
  bool ok = false;
  std::vector<level2_data> truth;
  kit_run() {
    if (!step_kit::trained_kit("l2steploop", CHANNELS, TAI, true, dir)) return;
    truth.resize(FOVS);
    for (int i = 0; i < FOVS; ++i) {
      fov_geometry g;
      g.time = TAI;
      g.lat = -70.0 + 20.0 * i;
      g.lon = 10.0 * i;
      g.land_frac = i % 3 == 2 ? 1.0f : 0.0f;
      g.satzen = 5.0f * static_cast<float>(i);
      g.sat_height = 705.0f;
      g.scanang = scan_angle_of(g.satzen, g.sat_height);
      g.solzen = i % 2 == 0 ? 40.0f : 120.0f;
      truth_options o;
      o.clouds = false;
      level2_data& r = truth[i];
      draw_truth(1000 + i, g, o, r);
      r.dn = g.solzen < 90.0f ? 1 : 2;
      r.csza = g.solzen < 90.0f ? static_cast<float>(std::cos(g.solzen * 3.14159265358979 / 180.0)) : 0.0f;
    }
    ok = true;
  }
  ~kit_run() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const kit_run& kit() {
  static kit_run k;
  return k;
}

struct obs_records {
  vesk_l1b_footprint cc{};
  amsu_l1b_footprint amsu{};
  hsb_l1b_footprint hsb{};
};

// The work of one field of regard.
struct footprint {
  std::unique_ptr<level2_data> truth = std::make_unique<level2_data>(), start = std::make_unique<level2_data>(),
                               out = std::make_unique<level2_data>(), err = std::make_unique<level2_data>();
  std::unique_ptr<ret_parm> rp = std::make_unique<ret_parm>();
  std::unique_ptr<obs_records> obs = std::make_unique<obs_records>();
  int32_t fov = 1;
};

using step_kit::tally;

// Residual RMS, in noise units, of the channels chan(1..) of the state (the steps' forward
// model, their residual rule). The noise unit of a channel: its instrument noise (NEdT, or
// NEdN dT/dB) with the 0.1 K that every step's noise model adds to it.
double residual_rms(const level2_data& s, const std::vector<int32_t>& chan, const footprint& f) {
  auto w = std::make_unique<step_channels>();
  const int32_t n = static_cast<int32_t>(chan.size());
  emissrho(n, chan.data(), s.emismwpar, w->e, w->rho, s.TSurfStd, *f.rp, f.fov);
  const float sa = 1.0f / std::cos(f.obs->amsu.satzen * 0.017453292f);
  const int32_t comptau = 1;
  EXPECT_EQ(step_forward(s, n, chan.data(), f.obs->cc, f.obs->amsu, f.obs->hsb, sa, sa, comptau, true, *w), 0);
  double sum = 0.0;
  for (int32_t l = 0; l < n; ++l) {
    const int32_t c = chan[l];
    const float noise = c > 20 ? freqs.noise[freqs_ir_index(c - 20)] * w->fac[l] : freqs.nedt[freqs_amsu_index(c)];
    sum += std::pow(w->diffbt[l], 2) / (noise * noise + 0.1 * 0.1);
  }
  return std::sqrt(sum / n);
}

class StepsClosedLoop : public ::testing::Test {
 protected:
  std::mt19937 rng{20261218};
  std::vector<int32_t> ir;   // combined numbers of the kit's infrared channels
  std::vector<footprint> fp = std::vector<footprint>(FOVS);

  float normal(float sigma) { return std::normal_distribution<float>(0.0f, sigma)(rng); }

  void SetUp() override {
    ASSERT_TRUE(kit().ok) << "the kit run failed (files in " << kit().dir << ")";
    zorb_ret_control_reset();
    for (int k = 0; k < LEVELS; ++k) l2h_ret.plev[k] = vesk_rta_common.rta_plev[k + 1];
    for (int32_t i = 1; i <= freqs.nchan_ir; ++i) ir.push_back(i + 20);
    for (int k = 1; k <= LEVELS; ++k) l2d_zorb_nullerr.TAirSup[k - 1] = 0.2f;
    l2d_zorb_nullerr.TSurfStd = 0.2f;
    l2d_zorb_nullerr.emismwpar = 0.005f;
    zorb_ret_control.numfov = 1;
  }

  // Observations of truth i with noise, the work record with the truth's hinge points as the
  // first guess and the error record of the a-priori errors; the start is the truth.
  void prepare(int i, const std::vector<int32_t>& emis_truth_hinges = {}, float emis_sigma = 0.0f) {
    footprint& f = fp[i];
    f.fov = i + 1;
    *f.truth = kit().truth[i];
    level2_data& t = *f.truth;
    // The footprint's microwave surface: e = (5 (band - 3) + a 250 K) / Ts.
    level2_data& mw = l2d_mw[f.fov - 1];
    mw.TSurfStd = 250.0f;
    for (int b = 0; b < 7; ++b) mw.sfcTbMWStd[b] = 5.0f * static_cast<float>(b);
    t.emismwpar = t.landFrac > 0.5f ? 0.95f : 0.75f;
    ret_parm& rp = *f.rp;
    rp.nhinge_emis = rp.nhinge_rho = t.numHingeSurf;
    std::copy(t.freqEmis, t.freqEmis + t.numHingeSurf, rp.freq_fg);
    std::copy(t.emisIRStd, t.emisIRStd + t.numHingeSurf, rp.emis_fg);
    std::copy(t.rhoIRStd, t.rhoIRStd + t.numHingeSurf, rp.rho_fg);
    std::fill(std::begin(rp.ampl_chan), std::end(rp.ampl_chan), 1.0f);
    for (int32_t h : emis_truth_hinges) rp.emiscorr[h - 1] = normal(emis_sigma);
    // The observations: the truth through the steps' model, plus noise.
    std::vector<int32_t> chan = ir;
    for (int c = 1; c <= 15; ++c) chan.push_back(c);
    const int32_t n = static_cast<int32_t>(chan.size());
    auto w = std::make_unique<step_channels>();
    emissrho(n, chan.data(), t.emismwpar, w->e, w->rho, t.TSurfStd, rp, f.fov);
    f.obs->amsu.satzen = f.obs->hsb.satzen = t.satzen;
    const float sa = 1.0f / std::cos(t.satzen * 0.017453292f);
    const int32_t comptau = 1;
    ASSERT_EQ(step_forward(t, n, chan.data(), f.obs->cc, f.obs->amsu, f.obs->hsb, sa, sa, comptau, true, *w), 0);
    for (int l = 0; l < n; ++l) {
      const int32_t c = chan[l];
      if (c > 20) f.obs->cc.radiances[c - 21] = w->calc[l] + normal(freqs.noise[freqs_ir_index(c - 20)]);
      else f.obs->amsu.brightness_temp[c - 1] = w->calc[l] + normal(freqs.nedt[freqs_amsu_index(c)]);
    }
    // A-priori errors: 1.5 K temperature (plus the null error), 1.5 K skin temperature, 0.03
    // of the microwave parameter; water and liquid water are the truth's (small errors).
    level2_data& e = *f.err;
    for (int k = 1; k <= LEVELS; ++k) {
      e.TAirSup[k - 1] = 1.7f;
      e.H2OCDSup[k - 1] = 0.01f;
      e.lwCDSup[k - 1] = 0.0f;
    }
    e.TSurfStd = 1.7f;
    e.emismwpar = 0.035f;
    *f.start = t;
  }

  // The start profile: the truth less a draw of the trapezoid coefficients of the levels
  // lev from their a-priori errors (err2slab on the error record).
  void perturb_profile(footprint& f, const std::vector<int32_t>& lev, int32_t halftop, int32_t halfbot) {
    const int32_t N = f.truth->nSurfSup;
    std::vector<int32_t> ptr(SLAB_POINTERS);
    int32_t nptr = 0;
    const float delta = 50.0f;
    get_slab_pointers(static_cast<int32_t>(lev.size()), lev.data(), N, l2h_ret.plev, delta, nptr, ptr.data());
    ASSERT_GE(nptr, 2);
    std::vector<float> sig(STEP_FUNCTIONS, 0.0f), shapes(LEVELS * SLAB_POINTERS, 0.0f), a(SLAB_POINTERS, 0.0f),
        r(LEVELS, 0.0f);
    const int32_t j1 = 1, jend = nptr - 1, j0 = 1, iter = 1;
    err2slab(N, l2h_ret.plev, f.err->TAirSup, l2d_zorb_nullerr.TAirSup, j1, jend, ptr.data(), sig.data(), halftop,
             halfbot, iter, shapes.data(), j0);
    for (int j = 1; j < nptr; ++j) a[j - 1] = normal(sig[j - 1]);
    slb2fin(a.data(), r.data(), ptr.data(), nptr, l2h_ret.plev, halftop, halfbot);
    for (int k = 1; k <= N; ++k) f.start->TAirSup[k - 1] = f.truth->TAirSup[k - 1] - r[k - 1];
  }

  void profile_tally(const footprint& f, tally& t) { step_kit::add_temperatures(*f.out, *f.truth, *f.err, t); }
};

}  // namespace

TEST_F(StepsClosedLoop, TemperatureStep) {
  zorb_ret_control_block& z = zorb_ret_control;
  std::vector<int32_t> list;
  for (int c = 4; c <= 14; ++c) list.push_back(c);
  for (int32_t c : ir) list.push_back(c);
  z.nchtemp = z.nchtemp2 = static_cast<int32_t>(list.size());
  std::copy(list.begin(), list.end(), z.ichtemp);
  const std::vector<int32_t> lev = {1, 20, 35, 45, 52, 58, 63, 68, 72, 76, 80, 84, 88, 92, 96, 100};
  z.nlevtemp = static_cast<int32_t>(lev.size());
  std::copy(lev.begin(), lev.end(), z.levtemp);
  const std::vector<int32_t> wlev = {1, 60, 75, 88, 100};
  z.nlevwatr = static_cast<int32_t>(wlev.size());
  std::copy(wlev.begin(), wlev.end(), z.levwatr);
  z.twgt = 1.0f;
  tally temps;
  for (int i = 0; i < FOVS; ++i) {
    SCOPED_TRACE("field " + std::to_string(i));
    prepare(i);
    footprint& f = fp[i];
    perturb_profile(f, lev, z.thalftop, z.thalfbot);
    f.err->TSurfStd = 0.25f;   // the surface is the truth's
    float qual = 0.0f;
    int32_t rcode = 0;
    const int32_t pass = 1;
    rettmpc(f.obs->cc, f.obs->amsu, f.obs->hsb, *f.start, *f.out, *f.rp, pass, *f.err, f.fov, qual, rcode);
    EXPECT_EQ(rcode, 0);
    EXPECT_EQ(f.out->final_temp_ret, 0);
    profile_tally(f, temps);
    std::vector<int32_t> used;
    for (int32_t c : list) used.push_back(c);
    EXPECT_LE(residual_rms(*f.out, used, f), 1.5);
  }
  temps.expect("temperature");
}

TEST_F(StepsClosedLoop, SurfaceStep) {
  zorb_ret_control_block& z = zorb_ret_control;
  // Window channels and the AMSU-A surface channels.
  std::vector<int32_t> list;
  for (int32_t c : ir) {
    const float nu = freqs.freq[freqs_ir_index(c - 20)];
    if ((nu > 790.0f && nu < 1250.0f) || nu > 2450.0f) list.push_back(c);
  }
  for (int c : {1, 2, 3, 15}) list.push_back(c);
  z.nchsurf = static_cast<int32_t>(list.size());
  std::copy(list.begin(), list.end(), z.ichsurf);
  z.numemret = 4;
  const float hinges[4] = {800.0f, 950.0f, 1150.0f, 2550.0f};
  std::copy(hinges, hinges + 4, z.freqemret);
  z.numrhoret = 1;
  z.freqrhoret[0] = 2550.0f;
  z.numemtrap = 4;
  for (int i = 0; i < 4; ++i) z.ntrapsem[i] = i + 1;
  z.numrhotrap = 1;
  z.ntrapsrho[0] = 1;
  z.swgt = 1.0f;
  z.emfacts = z.rhofacts = 0.01f;
  const std::vector<int32_t> lev = {1, 40, 60, 75, 88, 100};
  z.nlevtemp = z.nlevwatr = static_cast<int32_t>(lev.size());
  std::copy(lev.begin(), lev.end(), z.levtemp);
  std::copy(lev.begin(), lev.end(), z.levwatr);
  tally skin, emis, mwpar;
  for (int i = 0; i < FOVS; ++i) {
    SCOPED_TRACE("field " + std::to_string(i));
    // The truth's emissivity: the first guess plus corrections drawn with 0.01.
    prepare(i, {1, 2, 3, 4}, 0.01f);
    footprint& f = fp[i];
    ret_parm& rp = *f.rp;
    const std::vector<float> truth_corr(rp.emiscorr, rp.emiscorr + 4);
    for (int h = 0; h < 4; ++h) {
      rp.emiscorr[h] = 0.0f;
      rp.emiserr[h] = rp.rhoerr_hinge[h] = 0.011f;
      rp.emisnull[h] = rp.rhonull[h] = 0.001f;
    }
    f.start->TSurfStd = f.truth->TSurfStd + normal(1.5f);
    f.start->emismwpar = f.truth->emismwpar + normal(0.03f);
    for (int k = 1; k <= LEVELS; ++k) f.err->TAirSup[k - 1] = 0.25f;   // the profile is the truth's
    float qual = 0.0f;
    int32_t rcode = 0;
    const int32_t pass = 1;
    retsurfc(*f.start, *f.out, f.obs->cc, f.obs->amsu, f.obs->hsb, pass, rp, *f.err, f.fov, qual, rcode);
    EXPECT_EQ(rcode, 0);
    EXPECT_EQ(f.out->final_surf_ret, 0);
    skin.add(f.out->TSurfStd, f.truth->TSurfStd, f.err->TSurfStd);
    mwpar.add(f.out->emismwpar, f.truth->emismwpar, f.err->emismwpar);
    for (int h = 0; h < 4; ++h) emis.add(rp.emiscorr[h], truth_corr[h], rp.emiserr[h]);
    EXPECT_LE(residual_rms(*f.out, list, f), 1.5);
  }
  skin.expect("skin temperature");
  emis.expect("emissivity corrections");
  mwpar.expect("microwave emissivity parameter");
}

TEST_F(StepsClosedLoop, MicrowaveStep) {
  zorb_ret_control_block& z = zorb_ret_control;
  z.nchamsu = z.nchmwtemp = 15;
  for (int c = 1; c <= 15; ++c) z.ivamsu[c - 1] = c;
  const std::vector<int32_t> lev = {1, 30, 45, 55, 62, 68, 74, 80, 86, 92, 100};
  z.nlevamsu = static_cast<int32_t>(lev.size());
  std::copy(lev.begin(), lev.end(), z.levamsu);
  const std::vector<int32_t> wlev = {1, 60, 75, 88, 100};
  z.nlevwatr = static_cast<int32_t>(wlev.size());
  std::copy(wlev.begin(), wlev.end(), z.levwatr);
  z.awgt = 3.0f;
  z.emfactmw = 0.01f;
  z.ahalftop = z.ahalfbot = 0;
  std::vector<int32_t> amsu;
  for (int c = 1; c <= 15; ++c) amsu.push_back(c);
  // The cloud-clearing form (skin temperature retrieved, no correlations) and the final form.
  struct form {
    int32_t isurf, icorr;
  };
  for (const form& fm : {form{1, 0}, form{0, 1}}) {
    SCOPED_TRACE("surface flag " + std::to_string(fm.isurf));
    tally temps, mwpar;
    for (int i = 0; i < FOVS; ++i) {
      SCOPED_TRACE("field " + std::to_string(i));
      prepare(i);
      footprint& f = fp[i];
      perturb_profile(f, lev, z.ahalftop, fm.isurf != 0 ? z.ahalfbot : 1);
      f.start->emismwpar = f.truth->emismwpar + normal(0.03f);
      if (fm.isurf != 0) f.start->TSurfStd = f.truth->TSurfStd + normal(1.5f);
      else f.err->TSurfStd = 0.25f;   // the surface is the truth's
      float qual = 0.0f;
      int32_t rcode = 0;
      const int32_t pass = 1;
      retamsuc(f.obs->cc, f.obs->amsu, f.obs->hsb, *f.start, *f.out, *f.rp, fm.isurf, *f.err, pass, fm.icorr, f.fov,
               qual, rcode);
      EXPECT_EQ(rcode, 0);
      EXPECT_EQ(f.out->final_AMSU_ret, 0);
      profile_tally(f, temps);
      mwpar.add(f.out->emismwpar, f.truth->emismwpar, f.err->emismwpar);
      EXPECT_LE(residual_rms(*f.out, amsu, f), 1.5);
      // Channel 5's bias and rms of the result are its residual.
      float bias = 0.0f, rms = 0.0f;
      btamsu(*f.out, f.obs->amsu, bias, rms, *f.rp, f.fov);
      const float nedt5 = freqs.nedt[freqs_amsu_index(5)];
      EXPECT_LE(rms, 3.0f * std::sqrt(nedt5 * nedt5 + 0.01f));
      EXPECT_FLOAT_EQ(rms, std::fabs(bias));
    }
    temps.expect("temperature");
    mwpar.expect("microwave emissivity parameter");
  }
}
