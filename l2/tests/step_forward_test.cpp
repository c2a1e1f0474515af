// The forward model of the retrieval steps on states of the level-2 data kit: the computed
// radiances of the kept channels are the kit's clear radiances, the residual rule follows the
// tuning switch, and with the transmittances kept (no recomputation) a warmer state gives the
// kit's radiances with the transmittances held.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit_model.h"
#include "kit_mw_model.h"
#include "kit_truth.h"
#include "l2_emissivity.h"
#include "l2_planck.h"
#include "l2_rad.h"
#include "level2_records.h"
#include "science.h"
#include "step_kit_support.h"
#include "tuning.h"
#include "vesk_rta_common.h"
#include "zorb_ret_control.h"
#include "zorb_steps.h"

namespace {

using namespace l2kit;

constexpr int32_t LEVELS = 100;
const char* KIT_CHANNELS = "680,700,720,745,850,900,950,1010,1060,1250,1350,1550,2130,2250,2380,2550,2620";

// The kit run happens once, at the first call, and both tests that use it share the result. Each
// asserts ok before it touches recs, since a failed run may leave nothing usable there.
const step_kit::kit_states& kit() {
  static step_kit::kit_states k("l2stepfwd", KIT_CHANNELS, "5", false, 2);
  return k;
}

// One set of sounder inputs for the steps. The braces zero all three records, and the tests fill
// only cc, so the two microwave records stay zero throughout.
struct obs_records {
  vesk_l1b_footprint cc{};
  amsu_l1b_footprint amsu{};
  hsb_l1b_footprint hsb{};
};

}  // namespace

TEST(StepForward, ResidualRuleFollowsTheTuningSwitch) {
  struct row {
    int32_t c, tune;
    float obs, calc, tuning, fac, want;
  };
  // With fac 1 both tuning rules give the same number, so it is the pair of channel 30 rows, with
  // fac 2, that tells them apart: 3.0 against 3.5 from the same radiances.
  const std::vector<row> rows = {
      {5, 0, 250.0f, 248.0f, 0.5f, 1.0f, 1.5f},      // microwave: observed - computed - tuning
      {5, 1, 250.0f, 248.0f, 0.5f, 1.0f, 1.5f},      // the switch is for infrared channels
      {18, 1, 260.0f, 261.0f, -0.25f, 1.0f, -0.75f},
      {30, 0, 60.0f, 58.0f, 0.5f, 2.0f, 3.0f},       // radiance tuning: (60 - 58 - 0.5) x 2
      {30, 1, 60.0f, 58.0f, 0.5f, 2.0f, 3.5f},       // kelvin tuning: (60 - 58) x 2 - 0.5
  };
  for (const row& c : rows) {
    // step_residual takes the switch from this global rather than as an argument. It goes back to
    // 0 after the loop so that later tests in the same process start with radiance tuning.
    tune_info[0] = c.tune;
    EXPECT_FLOAT_EQ(step_residual(c.c, c.obs, c.calc, c.tuning, c.fac), c.want) << c.c << " " << c.tune;
  }
  tune_info[0] = 0;
}

// The order within one record matters: the first step_forward call computes the transmittances
// into w, and the second reuses them for a warmer state, so both need the same w and the same
// channel list.
TEST(StepForward, ComputedRadiancesAreTheKitsClearRadiances) {
  ASSERT_TRUE(kit().ok) << "the kit run failed (files in " << kit().dir << ")";
  auto w = std::make_unique<step_channels>();
  auto obs = std::make_unique<obs_records>();
  for (const level2_data& r : kit().recs) {
    prepared_state p;
    ASSERT_TRUE(prepare_state(r, r.sat_height, r.scanang, p));
    const int32_t n = freqs.nchan_ir;
    std::vector<int32_t> chan;
    std::vector<float> kit_rad;
    // The paths outlive the loop that fills them because the warmer state below is computed with
    // these same paths.
    std::vector<channel_path> paths(n);
    for (int32_t i = 1; i <= n; ++i) {
      // Infrared channel i is number i + 20 in the channel list, so the first is 21, while the
      // per-channel arrays are indexed from i - 1.
      chan.push_back(i + 20);
      ASSERT_TRUE(fast_path(i, p, paths[i - 1]));
      kit_rad.push_back(radiances(i, p, paths[i - 1]).clear);
      float e = 0, rho = 0;
      getemis_ret(0, r.numHingeSurf, r.freqEmis, freqs.freq[freqs_ir_index(i)], r.emisIRStd, r.rhoIRStd,
                  r.emismwpar, e, rho, 0, r.TSurfStd);
      w->e[i - 1] = e;
      w->rho[i - 1] = rho;
      obs->cc.radiances[i - 1] = kit_rad.back();
      // The observations equal the kit's radiances, so residuals should vanish except in channel
      // 3. There, with the switch at 0, the tuning is subtracted in radiance before scaling, which
      // leaves -0.01 x fac.
      obs->cc.vesk_tune_cor[i - 1] = i == 3 ? 0.01f : 0.0f;
    }
    const float sec = 1.0f;
    const int32_t comptau = 1;
    EXPECT_EQ(step_forward(r, n, chan.data(), obs->cc, obs->amsu, obs->hsb, sec, sec, comptau, true, *w), 0);
    for (int32_t i = 1; i <= n; ++i) {
      SCOPED_TRACE("channel " + std::to_string(i));
      EXPECT_NEAR(w->calc[i - 1], kit_rad[i - 1], 1e-5 * std::fabs(kit_rad[i - 1]));
      const float nu = freqs.freq[freqs_ir_index(i)];
      EXPECT_NEAR(w->bt[i - 1], channel_bt(i, kit_rad[i - 1]), 1e-3);
      EXPECT_NEAR(w->fac[i - 1], 1.0f / dbdt(nu, w->bt[i - 1]), 1e-4 * w->fac[i - 1]);
      EXPECT_NEAR(w->tausun[i - 1], std::exp(-paths[i - 1].taus[r.nSurfSup - 1]), 1e-6);
      const float want = i == 3 ? -0.01f * w->fac[i - 1] : 0.0f;
      EXPECT_NEAR(w->diffbt[i - 1], want, 2e-3 + 1e-4 * std::fabs(want));
    }
    // Warmer by 1 K with the transmittances kept: the kit's radiances with its paths held.
    level2_data q = r;
    // Only the air is warmed, down to the surface level. TSurfStd keeps its value, so the surface
    // emission does not change.
    for (int L = 1; L <= q.nSurfSup; ++L) q.TAirSup[L - 1] += 1.0f;
    const int32_t keep = 0;
    EXPECT_EQ(step_forward(q, n, chan.data(), obs->cc, obs->amsu, obs->hsb, sec, sec, keep, false, *w), 0);
    prepared_state pq;
    // This state is put together by hand instead of by prepare_state: grid, solar term and layer
    // count come from the unwarmed state, and only the layer mean temperatures are recomputed. It
    // points to q, which must live as long as it is used.
    pq.rec = &q;
    std::copy(p.pgrid, p.pgrid + LEVELS, pq.pgrid);
    meantemp(q.nSurfSup, l2h_ret.plev, q.PSurfStd, q.TAirSup, pq.tlayer);
    pq.rsun = p.rsun;
    pq.nlay = p.nlay;
    pq.ok = true;
    int warmer = 0;
    for (int32_t i = 1; i <= n; ++i) {
      const float held = radiances(i, pq, paths[i - 1]).clear;
      EXPECT_NEAR(w->calc[i - 1], held, 2e-5 * std::fabs(held)) << "channel " << i;
      warmer += w->calc[i - 1] > kit_rad[i - 1] ? 1 : 0;
    }
    // Agreement with the held paths would also pass if neither side saw the warming, so more than
    // half of the channels must brighten. For 17 channels n / 2 is 8, which asks for at least 9.
    EXPECT_GT(warmer, n / 2);
  }
}

TEST(StepForward, TemperatureStepOnAKitStateMovesTowardsTheTruth) {
  ASSERT_TRUE(kit().ok) << "the kit run failed (files in " << kit().dir << ")";
  // The control block is global, so it is reset first. Whatever is not set below then keeps its
  // reset value and not one from an earlier test.
  zorb_ret_control_reset();
  zorb_ret_control_block& z = zorb_ret_control;
  const level2_data& truth = kit().recs[0];
  const int32_t n = freqs.nchan_ir;
  z.nchtemp = z.nchtemp2 = n;
  for (int32_t i = 1; i <= n; ++i) {
    z.ichtemp[i - 1] = i + 20;
    z.mdlerr_ir[i - 1] = 0.2f;
  }
  const std::vector<int32_t> lev = {1, 40, 55, 65, 75, 85, 92, 100};
  z.nlevtemp = static_cast<int32_t>(lev.size());
  std::copy(lev.begin(), lev.end(), z.levtemp);
  std::copy(lev.begin(), lev.end(), z.levwatr);
  z.nlevwatr = z.nlevtemp;
  z.twgt = 1.0f;
  // Two emissivity and one reflectivity function on retrieval hinges of their own.
  z.numemret = 3;
  z.freqemret[0] = 760.0f;
  z.freqemret[1] = 1100.0f;
  z.freqemret[2] = 2500.0f;
  z.numrhoret = 1;
  z.freqrhoret[0] = 2500.0f;
  // The corrections of these two emissivity functions and of the single reflectivity function are
  // the ones checked against their limits at the end.
  z.numemtrapt = 2;
  z.ntrapsemt[0] = 1;
  z.ntrapsemt[1] = 2;
  z.numrhotrapt = 1;
  z.ntrapsrhot[0] = 1;
  z.emfactte = 0.02f;
  z.rhofactte = 0.02f;
  auto rp = std::make_unique<ret_parm>();
  // The surface first guess is the truth itself, so the start differs from the truth only in air
  // temperature.
  rp->nhinge_emis = truth.numHingeSurf;
  std::copy(truth.freqEmis, truth.freqEmis + truth.numHingeSurf, rp->freq_fg);
  std::copy(truth.emisIRStd, truth.emisIRStd + truth.numHingeSurf, rp->emis_fg);
  std::copy(truth.rhoIRStd, truth.rhoIRStd + truth.numHingeSurf, rp->rho_fg);
  for (int h = 0; h < 3; ++h) {
    rp->emiserr[h] = rp->rhoerr_hinge[h] = 0.02f;
    rp->emisnull[h] = rp->rhonull[h] = 0.002f;
  }
  std::fill(std::begin(rp->ampl_chan), std::end(rp->ampl_chan), 1.0f);
  auto err = std::make_unique<level2_data>(), start = std::make_unique<level2_data>(),
       out = std::make_unique<level2_data>();
  for (int k = 1; k <= LEVELS; ++k) {
    err->TAirSup[k - 1] = 2.0f;
    err->H2OCDSup[k - 1] = 0.2f;
    // This 0.3 K is the floor that the returned temperature errors are checked against; they go in
    // as 2 K.
    l2d_zorb_nullerr.TAirSup[k - 1] = 0.3f;
  }
  err->TSurfStd = 1.0f;
  // Observations: the truth's clear radiances; the start 2 K warmer between 300 and 800 hPa.
  auto obs = std::make_unique<obs_records>();
  prepared_state p;
  ASSERT_TRUE(prepare_state(truth, truth.sat_height, truth.scanang, p));
  for (int32_t i = 1; i <= n; ++i) {
    channel_path path;
    ASSERT_TRUE(fast_path(i, p, path));
    obs->cc.radiances[i - 1] = radiances(i, p, path).clear;
  }
  *start = truth;
  for (int k = 1; k <= truth.nSurfSup; ++k)
    if (l2h_ret.plev[k - 1] > 300.0f && l2h_ret.plev[k - 1] < 800.0f) start->TAirSup[k - 1] += 2.0f;
  float qual = 0.0f;
  int32_t rcode = 0;
  const int32_t pass = 1, fov = 1;
  rettmpc(obs->cc, obs->amsu, obs->hsb, *start, *out, *rp, pass, *err, fov, qual, rcode);
  EXPECT_EQ(rcode, 0);
  EXPECT_EQ(out->final_temp_ret, 0);
  double before = 0.0, after = 0.0;
  for (int k = 1; k <= truth.nSurfSup; ++k) {
    // The window is wider than the 300 to 800 hPa that were disturbed, so an error pushed into
    // neighbouring levels counts against the result.
    if (l2h_ret.plev[k - 1] < 100.0f || l2h_ret.plev[k - 1] > 900.0f) continue;
    before += std::pow(start->TAirSup[k - 1] - truth.TAirSup[k - 1], 2);
    after += std::pow(out->TAirSup[k - 1] - truth.TAirSup[k - 1], 2);
  }
  // Both sums run over the same levels. Each disturbed level adds 2 x 2 = 4 to before, so halving
  // the sum means an rms error below about 0.71 of the starting one.
  EXPECT_LT(after, 0.5 * before);
  // Errors written, corrections within their limits.
  for (int k = 1; k <= truth.nSurfSup; ++k) EXPECT_GE(err->TAirSup[k - 1], 0.3f);
  for (int h = 0; h < 2; ++h) EXPECT_LE(std::fabs(rp->emiscorr[h]), 0.4f);
  EXPECT_LE(std::fabs(rp->rhocorr[0]), 0.1f);
}
