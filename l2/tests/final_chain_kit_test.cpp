// The three infrared stage drivers in the order of the level-2 driver's stage loops (the
// initial cloud clearing over the scan set's footprints, then the final cloud clearing, then
// the final retrieval of each footprint whose final clearing succeeded) on fields of regard
// of the level-2 data kit of four kinds: clear, broken cloud (two layers, different cloud
// fractions in the spots), overcast in every spot, and low contrast (the same partial cloud
// cover in every spot, give or take a few hundredths). Spots with instrument noise, AMSU-A
// observations of the truth through the steps' model; the start state departs from the truth
// by a draw from the a-priori temperature errors and 20 % more water in the lower
// troposphere. The rejection thresholds are the ones the kit's start-up files carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kit_model.h"
#include "kit_truth.h"
#include "l2_blocks.h"
#include "l2final_namelist.h"
#include "level2_records.h"
#include "qa_support_globals.h"
#include "ret_parm.h"
#include "step_kit_support.h"
#include "vesk_rta_common.h"
#include "zorb_passes.h"
#include "zorb_ret_control.h"
#include "zorb_retrieval.h"

namespace {

using namespace l2kit;

constexpr double TAI = 329820091.0;
// The final retrieval's bands and the cloud-clearing windows.
const char* CHAIN_CHANNELS =
    "650,665,680,690,700,710,720,735,745,760,775,790,800,820,845,870,900,920,950,980,1000,1032,1042,1052,1080,"
    "1100,1130,1160,1200,1230,1420,1520,1595,1700,2200,2250,2300,2350,2390,2420,2500,2550,2620";

enum kind { CLEAR, BROKEN, OVERCAST, LOW_CONTRAST };
const char* const KIND_NAME[] = {"clear", "broken", "overcast", "low contrast"};
constexpr int PER_KIND = 2;

struct field {
  kind k;
  level2_data truth;
};

// The trained kit and the fields, two of each kind, in the order clear, broken, overcast,
// low contrast.
struct chain_kit {
  std::string dir;
  bool ok = false;
  std::vector<field> fields;
  chain_kit() {
    if (!step_kit::trained_kit("l2chain", CHAIN_CHANNELS, TAI, true, dir)) return;
    // Two-layer cloud; the first two (the broken fields) with spot totals 0.3 apart at least.
    size_t kept = 0;
    const std::vector<level2_data> cloudy = step_kit::two_layer_truths(TAI, 3 * PER_KIND, [&kept](const level2_data& r) {
      if (kept < PER_KIND && step_kit::spot_spread(r, -1) < 0.3f) return false;
      ++kept;
      return true;
    });
    if (cloudy.size() < 3 * PER_KIND) return;
    fov_geometry g;
    g.time = TAI;
    g.solzen = 120.0f;
    truth_options o;
    o.clouds = false;
    for (int i = 0; i < PER_KIND; ++i) {
      g.lat = 15.0 - 20.0 * i;
      g.lon = 5.0 + 10.0 * i;
      g.satzen = 7.0f * static_cast<float>(i);
      g.scanang = scan_angle_of(g.satzen, g.sat_height);
      level2_data c{};
      draw_truth(91 + static_cast<uint64_t>(i), g, o, c);
      fields.push_back({CLEAR, c});
    }
    for (int i = 0; i < PER_KIND; ++i) fields.push_back({BROKEN, cloudy[i]});
    // Overcast: each layer's mean fraction scaled to a total of 1, the same in every spot.
    for (int i = 0; i < PER_KIND; ++i) {
      level2_data r = cloudy[PER_KIND + i];
      const float sum = r.cldfrc_mean[0] + r.cldfrc_mean[1];
      for (int w = 0; w < 2; ++w) {
        r.cldfrc_mean[w] /= sum;
        std::fill(std::begin(r.cldfrc_spot[w]), std::end(r.cldfrc_spot[w]), r.cldfrc_mean[w]);
      }
      fields.push_back({OVERCAST, r});
    }
    // Low contrast: the layers' mean fractions in every spot, spread by +-0.02 at most.
    for (int i = 0; i < PER_KIND; ++i) {
      level2_data r = cloudy[2 * PER_KIND + i];
      for (int w = 0; w < 2; ++w)
        for (int q = 0; q < 9; ++q)
          r.cldfrc_spot[w][q] = r.cldfrc_mean[w] + 0.005f * static_cast<float>((q + 2 * w) % 9 - 4);
      fields.push_back({LOW_CONTRAST, r});
    }
    ok = true;
  }
  ~chain_kit() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const chain_kit& ckit() {
  static chain_kit k;
  return k;
}

// The thresholds of the rejection tests (both passes and the final retrieval) as the kit's
// start-up file 2061 carries them.
void kit_thresholds() {
  std::vector<float> nu;
  for (int32_t i = 1; i <= freqs.nchan_ir; ++i) nu.push_back(freqs.freq[freqs_ir_index(i)]);
  auto kit = std::make_unique<zorb_ret_control_block>();
  l2final::make_zorb_config(nu, *kit);
  // The clearings' thresholds, then the final retrieval's: the list the in-memory tests put
  // out of reach.
  using Z = zorb_ret_control_block;
  for (float Z::*t :
       {&Z::when_cold, &Z::etarej0_thresh_ocean, &Z::etarej0_thresh_cold_ocean, &Z::etarej0_thresh,
        &Z::etarej0_thresh_cold, &Z::ampl_eta0_thresh, &Z::ampl_eta0_thresh_cold, &Z::aeff1_1_thresh,
        &Z::irmw_thresh_cold, &Z::etarej_thresh_ocean, &Z::etarej_thresh_cold_ocean, &Z::etarej_thresh,
        &Z::etarej_thresh_cold, &Z::irmw_thresh, &Z::amsu_resid_thresh, &Z::amsu_resid_thresh_cold,
        &Z::totcld_thresh, &Z::totcld2_thresh, &Z::ampl_eta_thresh, &Z::ampl_eta_thresh_cold, &Z::qualsrf_thresh,
        &Z::qualsrf_thresh_cold, &Z::qualtmp_thresh, &Z::qualtmp_thresh_cold, &Z::amp_thresh, &Z::amp_thresh_cold,
        &Z::aeff_thresh, &Z::aeff_thresh_notocean, &Z::liqwat_thresh, &Z::ts_init_final_thresh_ocean,
        &Z::ts_init_final_thresh, &Z::totcld_1_thresh, &Z::pliv_score_1_thresh})
    zorb_ret_control.*t = (*kit).*t;
}

// The configuration of the chain: the final retrieval's steps, what the passes need besides
// (wind, cloud-height use, a-priori errors with room for the water and ozone to move), the
// kit's thresholds.
void configure_chain() {
  step_kit::configure_passes();
  kit_thresholds();
}

// Everything the drivers read or write for footprints 1..n.
struct scan_state {
  std::vector<std::unique_ptr<level2_data>> rec;   // the thirteen stage arrays
  std::vector<std::unique_ptr<ret_parm>> rp;
  std::vector<std::unique_ptr<scan_set_record>> obs;
  std::vector<hsb_l1b_footprint> hsb;
  std::vector<int32_t> initial, final_;
  void save(int n) {
    rec.clear();
    rp.clear();
    obs.clear();
    hsb.clear();
    for (int i = 0; i < n; ++i) {
      for (level2_data* a : l2d_stage_arrays) rec.push_back(std::make_unique<level2_data>(a[i]));
      rp.push_back(std::make_unique<ret_parm>(lzorb_ret_data[i]));
      obs.push_back(std::make_unique<scan_set_record>(scan_set_data[i]));
      hsb.push_back(l1d_mhs_avg[i]);
    }
    initial.assign(ret_initial, ret_initial + n);
    final_.assign(ret_final, ret_final + n);
  }
  void restore() const {
    const int n = static_cast<int>(rp.size());
    for (int i = 0; i < n; ++i) {
      for (int a = 0; a < L2D_STAGE_ARRAYS; ++a) l2d_stage_arrays[a][i] = *rec[i * L2D_STAGE_ARRAYS + a];
      lzorb_ret_data[i] = *rp[i];
      scan_set_data[i] = *obs[i];
      l1d_mhs_avg[i] = hsb[i];
      ret_initial[i] = initial[i];
      ret_final[i] = final_[i];
    }
  }
};

// The stage loops over footprints `order`. In place of the first guess and the initial
// retrieval between the clearings, the state the initial clearing leaves stands as the
// initial retrieval, and the driver's copy of its surface and profiles into the "1Ret"
// fields of the best and microwave records follows.
std::vector<level2_data> after_ccc(L2_FOOTPRINTS), after_fcc(L2_FOOTPRINTS);
void run_stages(const std::vector<int32_t>& order) {
  const int32_t ss = 1, modis = 0;
  for (int32_t fp : order) ret_driver_ccc(fp, ss, modis, ret_initial);
  for (int32_t fp : order) after_ccc[fp - 1] = l2d_cc[fp - 1];
  for (int32_t fp : order) {
    const int i = fp - 1;
    l2d_guess[i] = l2d_pliv[i] = l2d_best[i];
    for (level2_data* to : {l2d_best, l2d_zorb_mwret}) {
      level2_data& r = to[i];
      const level2_data& p = l2d_pliv[i];
      r.TSurf1Ret = p.TSurfStd;
      r.TSurfAir1Ret = p.TSurfAir;
      std::copy(std::begin(p.TAirSup), std::end(p.TAirSup), r.TAir1Ret);
      std::copy(std::begin(p.H2OCDSup), std::end(p.H2OCDSup), r.H2OCD1Ret);
    }
  }
  for (int32_t fp : order) ret_driver_fcc(fp, ss, modis, ret_final, ret_initial);
  for (int32_t fp : order) after_fcc[fp - 1] = l2d_cc[fp - 1];
  for (int32_t fp : order)
    if (ret_final[fp - 1] == 0) ret_driver_fl2(fp, ret_final, ret_initial);
}

}  // namespace

TEST(FinalChainOnKitFields, StageOrderAcceptsClearAndBrokenRejectsOvercastAndLowContrastInAnyOrder) {
  ASSERT_TRUE(ckit().ok) << "the kit run failed (files in " << ckit().dir << ")";
  configure_chain();
  const std::vector<field>& fields = ckit().fields;
  const int n = static_cast<int>(fields.size());
  std::mt19937 rng(20261218);
  std::vector<float> clear;
  std::vector<std::unique_ptr<level2_data>> truth;   // as the steps see it (surface level)
  for (int i = 0; i < n; ++i) {
    for (level2_data* a : l2d_stage_arrays) a[i] = level2_data{};
    lzorb_ret_data[i] = ret_parm{};
    ASSERT_TRUE(step_kit::prepare_field(fields[i].truth, i + 1, &rng, clear)) << i;
    truth.push_back(std::make_unique<level2_data>(l2d_best[i]));
    ASSERT_TRUE(step_kit::perturbed_start(*truth[i], l2d_zorb_err0, rng, l2d_best[i])) << i;
    l2d_best[i].RetQAFlag = 0x1F;
  }
  scan_state inputs;
  inputs.save(n);

  std::vector<int32_t> order;
  for (int fp = 1; fp <= n; ++fp) order.push_back(fp);
  run_stages(order);
  scan_state forward;
  forward.save(n);

  // Per kind: the initial clearing's and the final stages' codes, and the record that stands.
  // Clear fields are cleared by the nine-spot mean and accepted. The initial clearing rejects
  // every cloudy field at the kit's thresholds (16): on broken cloud its noise amplification,
  // on overcast and low-contrast fields, where it falls back to the nine-spot mean of cloudy
  // spots, its residual. The final clearing has no rejection test of its own; the final
  // retrieval then rejects the overcast fields on their residuals (R8, code 37) and the
  // low-contrast ones as too cloudy (34), leaving the microwave record.
  const zorb_ret_control_block& z = zorb_ret_control;
  step_kit::tally temps;
  step_kit::water_tally water;
  int accepted[4] = {}, rejected[4] = {};
  std::string summary;
  for (int i = 0; i < n; ++i) {
    const field& f = fields[i];
    SCOPED_TRACE(std::string(KIND_NAME[f.k]) + " field, footprint " + std::to_string(i + 1));
    const level2_data& out = l2d_zorb[i];
    const level2_data& cc1 = after_ccc[i];
    summary += std::string(KIND_NAME[f.k]) + " " + std::to_string(ret_initial[i]) + "/" + std::to_string(ret_final[i]) +
               (i + 1 < n ? ", " : "");
    if (ret_final[i] == 0) {
      ++accepted[f.k];
      EXPECT_EQ(out.MW_ret_used, 0);
      EXPECT_EQ(out.retrieval_type, ret_initial[i] == 0 ? 0 : 10);
      EXPECT_EQ(out.nfinret, 1);
      EXPECT_EQ(out.finret_rej[0], 0);
      step_kit::add_temperatures(out, *truth[i], l2d_zorb_err[i], temps);
      water.add(out, *truth[i], l2d_zorb_err[i]);
    } else {
      ++rejected[f.k];
      // The microwave record stands, marked as such.
      EXPECT_EQ(out.MW_ret_used, 1);
      EXPECT_EQ(out.bad_final_ir, 1);
      EXPECT_EQ(out.retrieval_type, ret_initial[i] == 0 ? 20 : 30);
      EXPECT_EQ(std::memcmp(&l2d_best[i], &out, sizeof(level2_data)), 0);
    }
    switch (f.k) {
      case CLEAR:
        EXPECT_EQ(ret_initial[i], CC1_OK);
        EXPECT_EQ(ret_final[i], 0);
        break;
      case BROKEN:
        EXPECT_EQ(ret_initial[i], CC1_REJECTED);
        EXPECT_GE(cc1.CC1_noise_eff_amp_factor, z.aeff1_1_thresh);
        break;
      case OVERCAST:
        EXPECT_EQ(ret_initial[i], CC1_REJECTED);
        EXPECT_GT(cc1.CC1_Resid, z.etarej0_thresh_ocean);
        EXPECT_EQ(ret_final[i], FINRET_RC_FAILED);
        EXPECT_EQ(l2d_zorb_irret[i].final_temp_ret, 2);
        break;
      case LOW_CONTRAST:
        EXPECT_EQ(ret_initial[i], CC1_REJECTED);
        EXPECT_GT(cc1.CC1_Resid, z.etarej0_thresh_ocean);
        EXPECT_EQ(ret_final[i], FINRET_RC_CLOUDY);
        EXPECT_EQ(out.fcc_too_cloudy, 1);
        EXPECT_EQ(l2d_zorb_irret[i].fcc_too_cloudy, 1);
        break;
    }
  }
  EXPECT_EQ(accepted[CLEAR], PER_KIND);
  EXPECT_GE(accepted[BROKEN], 1);
  EXPECT_EQ(rejected[OVERCAST], PER_KIND);
  EXPECT_EQ(rejected[LOW_CONTRAST], PER_KIND);
  temps.expect("temperature");
  water.expect("water");
  std::printf("initial/final codes: %s; temperature %d/%d/%d (levels, within 1, within 2 errors), water %d/%d\n",
              summary.c_str(), temps.n, temps.within1, temps.within2, water.layers, water.within);

  // The same scan set with the footprints in reverse order: the same records.
  inputs.restore();
  std::reverse(order.begin(), order.end());
  run_stages(order);
  scan_state reverse;
  reverse.save(n);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE("footprint " + std::to_string(i + 1));
    EXPECT_EQ(reverse.initial[i], forward.initial[i]);
    EXPECT_EQ(reverse.final_[i], forward.final_[i]);
    for (int a = 0; a < L2D_STAGE_ARRAYS; ++a)
      EXPECT_EQ(std::memcmp(reverse.rec[i * L2D_STAGE_ARRAYS + a].get(), forward.rec[i * L2D_STAGE_ARRAYS + a].get(),
                            sizeof(level2_data)),
                0)
          << "stage array " << a;
    EXPECT_EQ(std::memcmp(&reverse.obs[i]->vesk_cc, &forward.obs[i]->vesk_cc, sizeof(vesk_l1b_footprint)), 0);
    EXPECT_EQ(std::memcmp(&reverse.obs[i]->vesk_cc_err, &forward.obs[i]->vesk_cc_err, sizeof(vesk_l1b_footprint)), 0);
  }
}

namespace {

// Fields of regard over ocean and over land (microwave surface class 2 and 1), apart from
// the fields above: clear, broken cloud (spot totals 0.3 apart at least) and overcast.
struct surface_field {
  kind k;
  bool land;
  level2_data truth;
};
std::vector<surface_field> surface_fields() {
  constexpr int CLEAR_EACH = 3, BROKEN_EACH = 3, OVERCAST_EACH = 2;
  std::vector<surface_field> out;
  for (const bool land : {false, true}) {
    const float frac = land ? 1.0f : 0.0f;
    const int16_t surface_class = land ? 1 : 2;
    fov_geometry g;
    g.time = TAI;
    g.solzen = 120.0f;
    g.land_frac = frac;
    truth_options o;
    o.clouds = false;
    for (int i = 0; i < CLEAR_EACH; ++i) {
      g.lat = 30.0 - 25.0 * i;
      g.lon = 40.0 + 15.0 * i + (land ? 7.0 : 0.0);
      g.satzen = 9.0f * static_cast<float>(i);
      g.scanang = scan_angle_of(g.satzen, g.sat_height);
      level2_data c{};
      draw_truth(501 + static_cast<uint64_t>(i) + (land ? 50 : 0), g, o, c);
      c.MWSurfClass = surface_class;
      out.push_back({CLEAR, land, c});
    }
    size_t kept = 0;
    const std::vector<level2_data> cloudy = step_kit::two_layer_truths(
        TAI, BROKEN_EACH + OVERCAST_EACH,
        [&kept](const level2_data& r) {
          if (kept < BROKEN_EACH && step_kit::spot_spread(r, -1) < 0.3f) return false;
          ++kept;
          return true;
        },
        frac, land ? 6100 : 4100);
    for (size_t i = 0; i < cloudy.size(); ++i) {
      level2_data r = cloudy[i];
      r.MWSurfClass = surface_class;
      if (i < BROKEN_EACH) {
        out.push_back({BROKEN, land, r});
        continue;
      }
      const float sum = r.cldfrc_mean[0] + r.cldfrc_mean[1];
      for (int w = 0; w < 2; ++w) {
        r.cldfrc_mean[w] /= sum;
        std::fill(std::begin(r.cldfrc_spot[w]), std::end(r.cldfrc_spot[w]), r.cldfrc_mean[w]);
      }
      out.push_back({OVERCAST, land, r});
    }
  }
  return out;
}

// The root mean square departure of a state from its truth over one footprint: temperature
// (K) on the levels from 100 to 900 hPa above the surface, water on those from 300 to 900 hPa
// as the relative departure of the layer amount.
struct departure {
  double temperature = 0.0, water = 0.0;
};
departure rms_departure(const level2_data& r, const level2_data& truth) {
  double t2 = 0.0, w2 = 0.0;
  int nt = 0, nw = 0;
  for (int k = 1; k <= truth.nSurfSup; ++k) {
    const float p = l2h_ret.plev[k - 1];
    if (p >= 100.0f && p <= 900.0f) {
      const double d = r.TAirSup[k - 1] - truth.TAirSup[k - 1];
      t2 += d * d;
      ++nt;
    }
    if (p >= 300.0f && p <= 900.0f) {
      const double d = r.H2OCDSup[k - 1] / truth.H2OCDSup[k - 1] - 1.0;
      w2 += d * d;
      ++nw;
    }
  }
  return {nt ? std::sqrt(t2 / nt) : 0.0, nw ? std::sqrt(w2 / nw) : 0.0};
}

}  // namespace

// The final retrieval's own error estimates (the error record's temperatures, K, and relative
// water amounts) against the truth, on fields over both surfaces with instrument noise on the
// AMSU-A observations too: acceptance by kind and surface, the share of (footprint, level)
// pairs whose truth lies within one and two estimated errors, and the departure from the
// truth of the state after each stage, on average over the accepted footprints. Overcast
// fields are rejected on their residuals and leave the microwave record.
TEST(FinalChainOnKitFields, ErrorEstimatesCoverTheTruthOverLandAndOcean) {
  ASSERT_TRUE(ckit().ok) << "the kit run failed (files in " << ckit().dir << ")";
  configure_chain();
  const std::vector<surface_field> fields = surface_fields();
  const int n = static_cast<int>(fields.size());
  ASSERT_EQ(n, 16);
  std::mt19937 rng(20261219);
  std::vector<std::unique_ptr<level2_data>> truth;
  std::vector<level2_data> start(n);
  for (int i = 0; i < n; ++i) {
    for (level2_data* a : l2d_stage_arrays) a[i] = level2_data{};
    lzorb_ret_data[i] = ret_parm{};
    std::vector<float> clear;
    ASSERT_TRUE(step_kit::prepare_field(fields[i].truth, i + 1, &rng, clear)) << i;
    for (int c = 1; c <= 15; ++c)
      scan_set_data[i].amsu.brightness_temp[c - 1] += std::normal_distribution<float>(0.0f, freqs.noise[c - 1])(rng);
    truth.push_back(std::make_unique<level2_data>(l2d_best[i]));
    ASSERT_TRUE(step_kit::perturbed_start(*truth[i], l2d_zorb_err0, rng, l2d_best[i])) << i;
    l2d_best[i].RetQAFlag = 0x1F;
    start[i] = l2d_best[i];
  }
  std::vector<int32_t> order;
  for (int fp = 1; fp <= n; ++fp) order.push_back(fp);
  run_stages(order);

  constexpr int STAGES = 4;
  const char* const stage_name[STAGES] = {"start", "initial clearing", "final clearing", "final retrieval"};
  step_kit::tally temps, water;
  int accepted[2][3] = {}, total[2][3] = {};
  departure stage[STAGES];
  int n_accepted = 0;
  std::string codes;
  for (int i = 0; i < n; ++i) {
    const surface_field& f = fields[i];
    const std::string name = std::string(f.land ? "land " : "ocean ") + KIND_NAME[f.k];
    SCOPED_TRACE(name + " field, footprint " + std::to_string(i + 1));
    ++total[f.land][f.k];
    codes += name + " " + std::to_string(ret_initial[i]) + "/" + std::to_string(ret_final[i]) + (i + 1 < n ? ", " : "");
    if (f.k == OVERCAST) {
      EXPECT_EQ(ret_final[i], FINRET_RC_FAILED);
      EXPECT_EQ(l2d_zorb[i].MW_ret_used, 1);
      EXPECT_EQ(l2d_zorb_irret[i].final_temp_ret, 2);
    }
    if (ret_final[i] != 0) continue;
    ++accepted[f.land][f.k];
    const level2_data& out = l2d_zorb[i];
    const level2_data& err = l2d_zorb_err[i];
    step_kit::add_temperatures(out, *truth[i], err, temps);
    for (int k = 1; k <= truth[i]->nSurfSup; ++k) {
      const float p = l2h_ret.plev[k - 1];
      if (p >= 300.0f && p <= 900.0f) water.add(out.H2OCDSup[k - 1] / truth[i]->H2OCDSup[k - 1], 1.0, err.H2OCDSup[k - 1]);
    }
    const level2_data* states[STAGES] = {&start[i], &after_ccc[i], &after_fcc[i], &out};
    for (int s = 0; s < STAGES; ++s) {
      const departure d = rms_departure(*states[s], *truth[i]);
      stage[s].temperature += d.temperature;
      stage[s].water += d.water;
    }
    ++n_accepted;
  }
  std::printf("initial/final codes: %s\n", codes.c_str());
  for (int land = 0; land < 2; ++land)
    std::printf("%s: clear %d/%d, broken %d/%d, overcast %d/%d accepted\n", land ? "land" : "ocean",
                accepted[land][CLEAR], total[land][CLEAR], accepted[land][BROKEN], total[land][BROKEN],
                accepted[land][OVERCAST], total[land][OVERCAST]);
  std::printf("temperature: %d pairs, %d within 1, %d within 2 errors; water: %d pairs, %d within 1, %d within 2\n",
              temps.n, temps.within1, temps.within2, water.n, water.within1, water.within2);
  ASSERT_GT(n_accepted, 0);
  for (departure& d : stage) {
    d.temperature /= n_accepted;
    d.water /= n_accepted;
  }
  for (int s = 0; s < STAGES; ++s)
    std::printf("%s: temperature %.2f K, water %.3f (root mean square, mean over %d accepted)\n", stage_name[s],
                stage[s].temperature, stage[s].water, n_accepted);

  // Most clear fields are accepted.
  EXPECT_GE(accepted[0][CLEAR] + accepted[1][CLEAR], 5);
  temps.expect("temperature");
  water.expect("water");
  // Against the start, the final retrieval lowers both departures; the water, which only
  // the final retrieval takes from the infrared, also against the clearing before it.
  EXPECT_LT(stage[3].temperature, stage[0].temperature);
  EXPECT_LT(stage[3].water, stage[0].water);
  EXPECT_LT(stage[3].water, stage[2].water);
}
