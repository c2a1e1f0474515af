// The cloud-clearing passes and their stage drivers. In memory: the spot and HSB averages,
// the effective land weight, the cloud total of the initial pass, and the failure paths of
// both passes and drivers (a microwave step that cannot run stops the clearing: code 8 of
// the initial pass, 16 of the final pass with the microwave-only record), with the flags,
// messages and best records the drivers leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "clear_fixture.h"
#include "kit_model.h"
#include "kit_spots.h"
#include "kit_truth.h"
#include "l2_initialize.h"
#include "l2_rad.h"
#include "l2_blocks.h"
#include "level2_records.h"
#include "qa_support_globals.h"
#include "ret_parm.h"
#include "science.h"
#include "step_kit_support.h"
#include "test_log.h"
#include "test_pcf.h"
#include "zorb_passes.h"
#include "vesk_rta_common.h"
#include "zorb_ret_control.h"
#include "zorb_steps.h"

namespace {

constexpr long CCC_FAILED_MSG = 106825773;
constexpr long CCC_FAILED_CODE_MSG = 106825774;
constexpr long FCC_FAILED_MSG = 106825775;

// Spots, HSB spots and work records of one field of regard, on the heap.
struct fov_records {
  std::unique_ptr<vesk_l1b_footprint[]> spots = std::make_unique<vesk_l1b_footprint[]>(9);
  std::unique_ptr<hsb_l1b_footprint[]> hsb = std::make_unique<hsb_l1b_footprint[]>(9);
  std::unique_ptr<ret_parm> rp = std::make_unique<ret_parm>();
  hsb_l1b_footprint avg{};
};

std::string label_text(const char* l) {
  std::string s(l, 100);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace

// Spot copies carry geolocation, view words, radiances and tuning corrections; the HSB
// average is the nine-spot mean with its population spread, and a fill in any spot makes that
// channel's average, tuning correction and spread -9999.
TEST(CloudPasses, AverageRadiancesAndHsbSpread) {
  zorb_ret_control_reset();
  zorb_ret_control.numfov = 9;
  fov_records f;
  for (int s = 0; s < 9; ++s) {
    vesk_l1b_footprint& v = f.spots[s];
    v.geo.Latitude = 10.0 + s;
    v.geo.Longitude = -20.0 - s;
    v.geo.sat_height = 700.0f + s;
    v.geo.scanang = 1.5f * s;
    v.radiances[0] = 50.0f + s;
    v.radiances[2377] = 0.25f * s;
    v.vesk_tune_cor[7] = 0.01f * s;
    hsb_l1b_footprint& h = f.hsb[s];
    h.Latitude = 33.0;
    h.satzen = 40.0f + s;
    for (int c = 0; c < 5; ++c) {
      h.brightness_temp[c] = 250.0f + 2.0f * s + c;
      h.hsb_tune_cor[c] = 0.1f * s;
    }
  }
  f.hsb[7].brightness_temp[3] = -9999.0f;
  zorb_average_radiances(f.spots.get(), f.hsb.get(), *f.rp, f.avg);
  for (int s = 0; s < 9; ++s) {
    const vesk_l1b_footprint& c = f.rp->spots[s];
    EXPECT_EQ(c.geo.Latitude, 10.0 + s);
    EXPECT_EQ(c.geo.Longitude, -20.0 - s);
    EXPECT_EQ(c.geo.sat_height, 700.0f + s);
    EXPECT_EQ(c.geo.scanang, 1.5f * s);
    EXPECT_EQ(c.radiances[0], 50.0f + s);
    EXPECT_EQ(c.radiances[2377], 0.25f * s);
    EXPECT_EQ(c.vesk_tune_cor[7], 0.01f * s);
  }
  // Spot 5's head; means 258 + c, spread of 2 s over s = 0..8: 2 sqrt(60 / 9).
  EXPECT_EQ(f.avg.satzen, 44.0f);
  for (int c = 0; c < 5; ++c) {
    if (c == 3) {
      EXPECT_EQ(f.avg.brightness_temp[c], -9999.0f);
      EXPECT_EQ(f.avg.hsb_tune_cor[c], -9999.0f);
      EXPECT_EQ(f.rp->hsb_sdev[c], -9999.0);
      continue;
    }
    EXPECT_FLOAT_EQ(f.avg.brightness_temp[c], 258.0f + c);
    EXPECT_FLOAT_EQ(f.avg.hsb_tune_cor[c], 0.4f);
    EXPECT_NEAR(f.rp->hsb_sdev[c], 2.0 * std::sqrt(60.0 / 9.0), 1e-4);
  }
  // Identical spots: spread 0, not a rounding residue's square root.
  for (int s = 0; s < 9; ++s) f.hsb[s].brightness_temp[0] = 231.7f;
  zorb_average_radiances(f.spots.get(), f.hsb.get(), *f.rp, f.avg);
  EXPECT_EQ(f.rp->hsb_sdev[0], 0.0);
}

// The effective land weight: sea ice over a mostly-water AMSU-A footprint, 1 on a land
// footprint of surface class above 4, limited to 0..1.
TEST(CloudPasses, EffectiveLandWeight) {
  struct row {
    float land, amsu_land, ice;
    int8_t cls;
    float g;
  };
  const row rows[] = {
      {0.2f, 0.3f, 0.5f, 2, 0.7f},     // water footprint: land + ice
      {0.8f, 0.3f, 0.6f, 2, 1.0f},     // limited to 1
      {0.2f, 0.3f, -9999.0f, 2, 0.2f}, // no ice concentration
      {0.6f, 0.8f, 0.5f, 5, 1.0f},     // land footprint, class 5
      {0.6f, 0.8f, 0.5f, 4, 0.6f},     // land footprint, class 4: the land fraction alone
      {-0.1f, 0.6f, 0.0f, 1, 0.0f},    // limited to 0
  };
  for (const row& r : rows) {
    auto s = std::make_unique<level2_data>();
    s->landFrac = r.land;
    s->MWseaice_conc = r.ice;
    s->MWSurfClass = r.cls;
    amsu_l1b_footprint a{};
    a.landFrac = r.amsu_land;
    EXPECT_FLOAT_EQ(cc_land_weight(*s, a), r.g) << r.land << " " << r.amsu_land << " " << r.ice << " " << int(r.cls);
  }
}

// Passes whose microwave step cannot run (no temperature levels): the initial pass stops with
// code 8 (the clearing is not attempted), writes its outputs and quality words; the cloud
// total counts only layer fractions in (0, 1].
class CloudPassFailures : public ::testing::Test {
 protected:
  test_pcf pcf;
  void SetUp() override {
    clear_test::list_sea_table(pcf);
    pcf.install();
    reset();
  }
  void reset() {
    zorb_ret_control_reset();
    zorb_ret_control.numfov = 9;
    zorb_ret_control.nchcld = 10;
    qa_support_output = 0;
    scan_set = 4;
    for (int f = 0; f < L2_FOOTPRINTS; ++f) {
      for (level2_data* a : {l2d_best, l2d_mw, l2d_guess, l2d_pliv, l2d_zorb, l2d_cc, l2d_zorb_err, l2d_zorb_mwret,
                             l2d_zorb_mwerr})
        a[f] = level2_data{};
      scan_set_data[f] = scan_set_record{};
    }
  }
  // Fill spots: no channel can be cleared.
  static void fill_spots(scan_set_record& s) {
    for (auto& line : s.vesk)
      for (vesk_l1b_footprint& v : line) std::fill(std::begin(v.radiances), std::end(v.radiances), -9999.0f);
  }
};

TEST_F(CloudPassFailures, InitialPassStopsWithCode8AndCountsCloudFractionsInRange) {
  struct row {
    float f1, f2, total;
  };
  for (const row& r : {row{0.0f, 0.4f, 0.4f}, row{1.2f, 0.3f, 0.3f}, row{0.5f, 0.5f, 1.0f}, row{1.0f, -0.2f, 1.0f}}) {
    fov_records f;
    fill_spots(scan_set_data[0]);
    auto best = std::make_unique<level2_data>(), mwret = std::make_unique<level2_data>(),
         mwerr = std::make_unique<level2_data>(), cc2 = std::make_unique<level2_data>(),
         err = std::make_unique<level2_data>();
    best->cldfrc_mean[0] = r.f1;
    best->cldfrc_mean[1] = r.f2;
    best->TSurfStd = 281.5f;
    auto ccrec = std::make_unique<vesk_l1b_footprint>();
    int32_t rc = -1;
    const int32_t pass = 1, ifov = 3, modis = 0;
    scan_set_record& s = scan_set_data[0];
    cloud_clearing_1(pass, &s.vesk[0][0], s.amsu, &s.hsb[0][0], *best, *mwret, *mwerr, *cc2, *ccrec, f.avg, *f.rp,
                     *err, rc, ifov, modis);
    EXPECT_EQ(rc, CC1_STOPPED);
    EXPECT_EQ(cc2->final_AMSU_ret, 3);
    EXPECT_EQ(cc2->CC1_RCode, 1);
    EXPECT_FLOAT_EQ(cc2->TotCld_4_CC1, r.total) << r.f1 << " " << r.f2;
    EXPECT_EQ(cc2->Tsurf_4_CC1, 281.5f);
    EXPECT_EQ(cc2->CC1_noise_eff_amp_factor, -9999.0f);
    EXPECT_EQ(f.rp->ampl_eff[0], -9999.0f);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(f.rp->ampl_eff[k], 0.0f);
    EXPECT_EQ(cc2->Qual_Cloud_OLR, 2);
    EXPECT_EQ(cc2->Qual_H2O, 2);
    EXPECT_EQ(cc2->Qual_Surf, 2);
    EXPECT_EQ(cc2->ndiag, 3);
    EXPECT_EQ(label_text(cc2->stage_label2), "etacheck");
    // The first-guess hinge set of the surface set-up (no land: the sea model).
    EXPECT_EQ(f.rp->nhinge_emis, 42);
    EXPECT_EQ(f.rp->nhinge_rho, 42);
    EXPECT_EQ(cc2->numHingeSurf, 42);
    EXPECT_EQ(cc2->freqEmis[41], 2700.0f);
    EXPECT_EQ(sizeof_ret_parm, 302152);
  }
}

// The initial driver: both messages for a code other than 16, the failure flags in l2d_cc and
// l2d_zorb_mwret, and the best record by retrieval_type: the microwave record (retrieval_type
// 30) for a processable footprint, unchanged for a footprint of type 100 on code 8.
TEST_F(CloudPassFailures, InitialDriverOnCode8) {
  for (const int8_t type : {int8_t{0}, int8_t{100}}) {
    reset();
    fill_spots(scan_set_data[1]);
    l2d_best[1].retrieval_type = type;
    l2d_best[1].TSurfStd = 290.0f;
    l2d_mw[1].dn = 2;
    const int32_t fp = 2, ss = 4, modis = 0;
    ret_driver_ccc(fp, ss, modis, ret_initial);
    EXPECT_EQ(ret_initial[1], CC1_STOPPED);
    EXPECT_EQ(l2d_pliv[1].dn, 2);
    EXPECT_EQ(l2d_guess[1].dn, 2);
    EXPECT_EQ(label_text(l2d_guess[1].stage_label), "Initial-CC");
    EXPECT_EQ(label_text(l2d_guess[1].stage_label2), "");
    for (const level2_data* r : {&l2d_cc[1], &l2d_zorb_mwret[1]}) {
      EXPECT_EQ(r->icc_too_cloudy, 1);
      EXPECT_EQ(r->bad_1st_cc, 1);
      EXPECT_EQ(r->bad_1st, 1);
    }
    if (type == 100) {
      // The pass's copy of the state, not marked microwave-only.
      EXPECT_EQ(l2d_zorb_mwret[1].retrieval_type, 100);
      EXPECT_EQ(l2d_best[1].retrieval_type, 100);
      EXPECT_EQ(l2d_best[1].bad_1st, 0);   // unchanged
    } else {
      EXPECT_EQ(l2d_zorb_mwret[1].retrieval_type, 30);
      EXPECT_EQ(l2d_best[1].retrieval_type, 30);
      EXPECT_EQ(l2d_best[1].bad_1st, 1);
    }
  }
  EXPECT_EQ(logged(pcf, CCC_FAILED_MSG), 2);
  EXPECT_EQ(logged(pcf, CCC_FAILED_CODE_MSG, "code 8"), 2);
  expect_clean_log(pcf);
}

// A failing first clearing of the final pass skips the surface step and the second
// clearing: the kept surface values and the second amplification stay as they were, the
// record is the microwave-only one with MW_ret_used. The driver then fills the cleared
// record's errors with -9999, flags the best record, and (no initial retrieval) started from
// the microwave-only profile.
TEST_F(CloudPassFailures, FinalPassFailureSkipsTheRestAndTheDriverFlagsIt) {
  const int32_t fp = 5, ss = 4, modis = 0;
  const int f = fp - 1;
  fill_spots(scan_set_data[f]);
  const int32_t nchan_ir = freqs.nchan_ir;
  freqs.nchan_ir = 2378;
  ret_parm& rp = lzorb_ret_data[f];
  rp.tsurf_save = 123.0f;
  rp.emiscorr_save[0] = 0.5f;
  rp.ampl_eff[2] = 7.0f;
  level2_data& best = l2d_best[f];
  best.no_initial = 1;
  best.dn = 1;
  best.no_final = 1;
  best.numHingeSurf = 2;
  best.freqEmis[0] = 700.0f;
  best.freqEmis[1] = 2600.0f;
  best.emisIRStd[0] = best.emisIRStd[1] = 0.97f;
  l2d_mw[f].dn = 2;
  l2d_mw[f].TSurfStd = 271.0f;
  l2d_mw[f].emismwpar = 0.6f;
  for (int k = 0; k < 100; ++k) {
    l2d_mw[f].TAirSup[k] = 200.0f + k;
    l2d_mw[f].H2OCDSup[k] = 1e20f * k;
  }
  l2d_cc[f].icc_low_contrast = 1;
  l2d_cc[f].icc_contrast = 0.25f;
  l2d_cc[f].RetQAFlag = 0xFF;
  best.RetQAFlag = l2d_zorb_mwret[f].RetQAFlag = 0x1F;
  ret_final[f] = 99;
  ret_driver_fcc(fp, ss, modis, ret_final, ret_initial);
  freqs.nchan_ir = nchan_ir;

  EXPECT_EQ(ret_final[f], 16);
  EXPECT_EQ(rp.tsurf_save, 123.0f);
  EXPECT_EQ(rp.emiscorr_save[0], 0.5f);
  EXPECT_EQ(rp.ampl_eff[1], -9999.0f);
  EXPECT_EQ(rp.ampl_eff[2], 7.0f);
  for (float r : scan_set_data[f].vesk_cc_err.radiances) ASSERT_EQ(r, -9999.0f);
  EXPECT_EQ(best.MW_ret_used, 1);
  EXPECT_EQ(best.bad_final_o3, 1);
  EXPECT_EQ(best.bad_final_cc, 1);
  EXPECT_EQ(best.bad_final, 0);
  EXPECT_EQ(best.no_final, 0);
  EXPECT_EQ(best.icc_low_contrast, 1);
  EXPECT_EQ(best.icc_contrast, 0.25f);
  EXPECT_EQ(best.dn, 2);
  EXPECT_EQ(l2d_zorb[f].dn, 2);
  EXPECT_EQ(best.CC2_RCode, 1);
  // The microwave-only start state went through the failed pass unchanged.
  EXPECT_EQ(best.TSurfStd, 271.0f);
  EXPECT_EQ(best.emismwpar, 0.6f);
  for (int k = 0; k < 100; ++k) ASSERT_EQ(best.TAirSup[k], 200.0f + k);
  EXPECT_FLOAT_EQ(best.H2OCDSup[99], l2d_mw[f].H2OCDSup[99]);
  // l2d_cc and the microwave record's RetQAFlag are not touched on this path (the pass made
  // the microwave record from the start state, whose flags it carries).
  EXPECT_EQ(l2d_cc[f].RetQAFlag, 0xFF);
  EXPECT_EQ(l2d_zorb_mwret[f].RetQAFlag, 0x1F);
  // No initial retrieval: the first guess is the surface set-up's 42 hinges.
  EXPECT_EQ(rp.nhinge_emis, 42);
  EXPECT_EQ(rp.nhinge_rho, 42);
  EXPECT_EQ(logged(pcf, FCC_FAILED_MSG, "code 16"), 1);
  expect_clean_log(pcf);
}

// ---------------------------------------------------------------------------------------
// The passes on fields of regard of the level-2 data kit: two black cloud layers over the
// sea with a different cloud fraction in each spot, spots with instrument noise, AMSU-A
// observations of the truth through the steps' model; the start state is the truth.

namespace {

using namespace l2kit;

constexpr double TAI = 329820091.0;
const char* KIT_CHANNELS =
    "660,668,675,682,690,697,705,712,720,730,740,750,760,775,790,800,820,845,870,900,920,950,980,1000,1080,1100,"
    "1130,1160,1200,1230,1250,1300,2390,2420,2500,2550,2620";

struct pass_kit {
  std::string dir;
  bool ok = false;
  std::vector<level2_data> fields;   // cloudy ones first, then one clear
  pass_kit() {
    if (!step_kit::trained_kit("l2passes", KIT_CHANNELS, TAI, true, dir)) return;
    // Distinct spot fractions of both layers, and of the total: a field whose spots are all
    // overcast (the same total) shows no clear column to clear to.
    fields = step_kit::two_layer_truths(TAI, 3, [](const level2_data& r) {
      return step_kit::spot_spread(r, -1) >= 0.3f && step_kit::spot_spread(r, 0) >= 0.3f &&
             step_kit::spot_spread(r, 1) >= 0.3f;
    });
    fov_geometry g;
    g.time = TAI;
    g.solzen = 120.0f;
    truth_options o;
    o.clouds = false;
    g.lat = 15.0;
    level2_data c{};
    draw_truth(91, g, o, c);
    fields.push_back(c);
    ok = fields.size() == 4;
  }
  ~pass_kit() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const pass_kit& pkit() {
  static pass_kit k;
  return k;
}

// Records the QA-support hook receives: the state after the surface step of the final pass.
level2_data after_surface{};
int32_t qa_records = 0;
void capture(const int32_t& type, const char* label, const int32_t& size, const void* record) {
  ++qa_records;
  if (type == 4 && size == static_cast<int32_t>(sizeof(level2_data)) &&
      std::string(label).find("Desc=After_SurfaceRetrieval,File=zorb_cloud_clearing,Line=0699") != std::string::npos)
    std::memcpy(&after_surface, record, sizeof(level2_data));
}

class CloudPassKit : public ::testing::Test {
 protected:
  std::vector<float> clear = std::vector<float>(2378, -9999.0f);   // truth clear radiances
  int32_t nkit = 0;
  std::mt19937 rng{62};

  void SetUp() override {
    ASSERT_TRUE(pkit().ok) << "the kit run failed (files in " << pkit().dir << ")";
    nkit = step_kit::configure_cloud_clearing();
    zorb_ret_control_block& z = zorb_ret_control;
    // The microwave step of the passes.
    z.nchamsu = z.nchmwtemp = 15;
    for (int c = 1; c <= 15; ++c) z.ivamsu[c - 1] = c;
    const std::vector<int32_t> lev = {1, 30, 45, 55, 62, 68, 74, 80, 86, 92, 100};
    z.nlevamsu = static_cast<int32_t>(lev.size());
    std::copy(lev.begin(), lev.end(), z.levamsu);
    const std::vector<int32_t> wlev = {1, 60, 75, 88, 100};
    z.nlevwatr = static_cast<int32_t>(wlev.size());
    std::copy(wlev.begin(), wlev.end(), z.levwatr);
    z.nlevtemp = z.nlevwatr;
    std::copy(wlev.begin(), wlev.end(), z.levtemp);
    z.awgt = 3.0f;
    z.emfactmw = 0.01f;
    // The surface step of the final pass: window channels, skin temperature and four
    // emissivity hinges.
    z.nchsurf = 0;
    for (int32_t i = 1; i <= nkit; ++i) {
      const float nu = freqs.freq[freqs_ir_index(i)];
      if ((nu > 790.0f && nu < 1250.0f) || nu > 2450.0f) z.ichsurf[z.nchsurf++] = i + 20;
    }
    z.numemret = 4;
    const float hinges[4] = {800.0f, 950.0f, 1150.0f, 2550.0f};
    std::copy(hinges, hinges + 4, z.freqemret);
    z.numrhoret = 1;
    z.freqrhoret[0] = 2550.0f;
    z.numemtrap = 4;
    for (int i = 0; i < 4; ++i) z.ntrapsem[i] = i + 1;
    z.numrhotrap = 0;
    z.swgt = 1.0f;
    z.emfacts = z.rhofacts = 0.01f;
    z.wind = 7.0f;
    z.winderr = 2.0f;
    // No rejection unless a test asks.
    z.when_cold = 0.0f;
    z.etarej0_thresh = z.etarej0_thresh_ocean = z.etarej0_thresh_cold = z.etarej0_thresh_cold_ocean = 1e6f;
    z.ampl_eta0_thresh = z.ampl_eta0_thresh_cold = 1e6f;
    z.totcld_thresh = 10.0f;
    z.aeff1_1_thresh = 1e6f;
    // A-priori and null errors.
    l2d_zorb_nullerr = level2_data{};
    for (int k = 0; k < 100; ++k) l2d_zorb_nullerr.TAirSup[k] = 0.2f;
    step_kit::pass_apriori_errors();
    qa_support_output = 0;
    step_qa_support = nullptr;
  }

  // Footprint fp of the scan set from field `t` (noise when asked); best := truth.
  void prepare(const level2_data& t, int32_t fp, bool noise) {
    ASSERT_TRUE(step_kit::prepare_field(t, fp, noise ? &rng : nullptr, clear));
  }

  // RMS of (cleared - clear) / nedn_cc over the kit's channels that are cleared.
  double noise_units(int32_t fp) const {
    const ret_parm& rp = lzorb_ret_data[fp - 1];
    const vesk_l1b_footprint& cc = scan_set_data[fp - 1].vesk_cc;
    double sum = 0.0;
    int n = 0;
    for (int32_t i = 1; i <= nkit; ++i) {
      if (cc.radiances[i - 1] == -9999.0f || rp.nedn_cc[i - 1] <= 0.0f) continue;
      sum += std::pow((cc.radiances[i - 1] - clear[i - 1]) / rp.nedn_cc[i - 1], 2);
      ++n;
    }
    EXPECT_GT(n, nkit / 2);
    return n > 0 ? std::sqrt(sum / n) : 1e9;
  }
};

}  // namespace

// Both drivers on noisy cloudy fields and a clear one: the initial and final clearings
// succeed, clear their RetQAFlag bits, and leave cleared radiances within 1.5 noise units
// (RMS) of the truth's clear radiances; the final pass keeps the state after its surface
// step for the final retrieval and the cleared record's errors are the clearing's noise.
TEST_F(CloudPassKit, DriversClearNoisyFields) {
  const int32_t ss = 1, modis = 0;
  qa_support_output = 1;
  step_qa_support = capture;
  for (size_t k = 0; k < pkit().fields.size(); ++k) {
    SCOPED_TRACE("field " + std::to_string(k));
    const int32_t fp = static_cast<int32_t>(k) + 1;
    const int f = fp - 1;
    prepare(pkit().fields[k], fp, true);
    l2d_cc[f].RetQAFlag = l2d_best[f].RetQAFlag = 0x1F;
    ret_driver_ccc(fp, ss, modis, ret_initial);
    EXPECT_EQ(ret_initial[f], 0);
    EXPECT_EQ(l2d_cc[f].RetQAFlag, 0x1D);
    EXPECT_EQ(l2d_zorb_mwret[f].RetQAFlag, 0x1D);
    EXPECT_EQ(l2d_zorb_mwret[f].retrieval_type, 30);
    EXPECT_EQ(l2d_best[f].retrieval_type, 30);
    EXPECT_EQ(l2d_cc[f].icc_too_cloudy, 0);
    EXPECT_GT(lzorb_ret_data[f].ampl_eff[0], 0.0f);
    EXPECT_EQ(lzorb_ret_data[f].ccresid0, lzorb_ret_data[f].ccresid);
    EXPECT_EQ(l2d_cc[f].Qual_Cloud_OLR, 1);
    EXPECT_LE(noise_units(fp), 1.5);

    after_surface = level2_data{};
    ret_driver_fcc(fp, ss, modis, ret_final, ret_initial);
    ASSERT_EQ(ret_final[f], 0);
    const ret_parm& rp = lzorb_ret_data[f];
    EXPECT_EQ(l2d_cc[f].RetQAFlag, 0x15);
    EXPECT_EQ(l2d_zorb_mwret[f].RetQAFlag, 0x15);
    EXPECT_EQ(l2d_cc[f].bad_final_cc, 0);
    EXPECT_EQ(l2d_cc[f].CC2_RCode, 0);
    EXPECT_GT(rp.ampl_eff[1], 0.0f);
    EXPECT_GT(rp.ampl_eff[2], 0.0f);
    EXPECT_LE(noise_units(fp), 1.5);
    for (int32_t i = 1; i <= nkit; ++i)
      EXPECT_EQ(scan_set_data[f].vesk_cc_err.radiances[i - 1], rp.nedn_cc[i - 1]) << "channel " << i;
    // The kept surface: the state after the surface step.
    EXPECT_EQ(rp.tsurf_save, after_surface.TSurfStd);
    EXPECT_GT(rp.tsurf_save, 0.0f);
    EXPECT_GT(rp.tsurferr_save, 0.0f);
    for (int h = 0; h < 4; ++h) {
      EXPECT_EQ(rp.emiscorr_save[h], rp.emiscorr[h]);
      EXPECT_EQ(rp.emiserr_save[h], rp.emiserr[h]);
    }
    EXPECT_EQ(rp.rhoerr_save[0], rp.rhoerr_hinge[0]);
  }
  EXPECT_GT(qa_records, 0);
  step_qa_support = nullptr;
  qa_support_output = 0;
}

// The return codes of the initial pass on one noise-free cloudy field: a rejection test
// alone gives 16, a failed outgoing longwave radiation alone 4, both 12.
TEST_F(CloudPassKit, InitialPassCodes) {
  struct row {
    float totcld_thresh, aeff_thresh;
    bool olr_fails;
    int32_t code;
  };
  const row rows[] = {{10.0f, 1e6f, false, 0}, {10.0f, 1e6f, true, 4},   {0.1f, 1e6f, false, 16},
                      {0.1f, 1e6f, true, 12},  {10.0f, 0.0f, false, 16}};
  const int32_t fp = 9, ss = 1, modis = 0;
  for (const row& r : rows) {
    SCOPED_TRACE("code " + std::to_string(r.code));
    prepare(pkit().fields[0], fp, false);
    zorb_ret_control.totcld_thresh = r.totcld_thresh;
    zorb_ret_control.aeff1_1_thresh = r.aeff_thresh;
    // One band of zero width on one level at 10 hPa: no radiation, out of range.
    zorb_ret_control.olr_nband = r.olr_fails ? 1 : 0;
    zorb_ret_control.olr_nlev = 1;
    zorb_ret_control.olr_plev[0] = 10.0f;
    ret_driver_ccc(fp, ss, modis, ret_initial);
    EXPECT_EQ(ret_initial[fp - 1], r.code);
    EXPECT_EQ(l2d_cc[fp - 1].Qual_Cloud_OLR, (r.code == 0 || r.code == 16) ? 1 : 2);
    EXPECT_EQ(l2d_cc[fp - 1].bad_1st_cc, r.code == 0 ? 0 : 1);
    EXPECT_GT(l2d_cc[fp - 1].TotCld_4_CC1, 0.2f);
  }
  zorb_ret_control.olr_nband = 0;
}
