// The final retrieval's judgement on in-memory records: the surface-dependent threshold
// selection, each rejection test on its own and in pairs, the microwave record in place of
// a rejected result, the output surface hinge points, the quality grading, the attempt
// bookkeeping; the surface restore and the surface noise of the last clearing; and the
// stage driver's flags, with a run of the driver whose first step fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "final_support.h"
#include "kit_files.h"
#include "kit_model.h"
#include "kit_mw_model.h"
#include "kit_truth.h"
#include "l2_emissivity.h"
#include "l2_initialize.h"
#include "l2_blocks.h"
#include "l2final_files.h"
#include "l2final_model.h"
#include "level2_records.h"
#include "qa_support_globals.h"
#include "science.h"
#include "step_kit_support.h"
#include "tuning.h"
#include "vesk_rta_common.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "zorb_olr.h"
#include "zorb_ret_control.h"
#include "zorb_retrieval.h"
#include "zorb_slab.h"
#include "zorb_steps.h"

namespace {

constexpr float NEVER = 1.0e30f;
constexpr int32_t LID_OLR = 2015;

// Every threshold of the zorb_chnl_avg group out of reach.
void thresholds_out_of_reach(zorb_ret_control_block& z) {
  for (float* t : {&z.etarej_thresh_ocean, &z.etarej_thresh_cold_ocean, &z.etarej_thresh, &z.etarej_thresh_cold,
                   &z.irmw_thresh, &z.amsu_resid_thresh, &z.amsu_resid_thresh_cold, &z.totcld_thresh,
                   &z.totcld2_thresh, &z.ampl_eta_thresh, &z.ampl_eta_thresh_cold, &z.qualsrf_thresh,
                   &z.qualsrf_thresh_cold, &z.qualtmp_thresh, &z.qualtmp_thresh_cold, &z.amp_thresh,
                   &z.amp_thresh_cold, &z.aeff_thresh, &z.aeff_thresh_notocean, &z.liqwat_thresh,
                   &z.ts_init_final_thresh_ocean, &z.ts_init_final_thresh, &z.totcld_1_thresh, &z.pliv_score_1_thresh,
                   &z.etarej_wo_thresh, &z.amp_wo_thresh, &z.liqwat_wo_thresh, &z.etarej_2_ocean_thresh,
                   &z.etarej_2_notocean_thresh, &z.irmw_2_thresh, &z.amsu_resid_2_thresh, &z.qualsrf_2_ocean_thresh,
                   &z.qualsrf_2_notocean_thresh, &z.qualtmp_2_thresh, &z.amp_2_thresh, &z.liqwat_2_thresh,
                   &z.aeff1_2_ocean_thresh, &z.aeff1_2_notocean_thresh, &z.pliv_score_2_thresh, &z.etarej_3_thresh,
                   &z.ts_init_final_3_thresh, &z.aeff1_3_thresh, &z.aeff_3_ocean_thresh, &z.ts_init_final_4_thresh,
                   &z.aeff_4_thresh, &z.aeff1_4_thresh, &z.liqwat_4_thresh, &z.pliv_score_4_thresh,
                   &z.aeff1_5_thresh})
    *t = NEVER;
  z.when_cold = 0.0f;
}

// The records of one footprint's judgement.
struct records {
  std::unique_ptr<level2_data> zorb = std::make_unique<level2_data>(), mwret = std::make_unique<level2_data>(),
                               mwerr = std::make_unique<level2_data>(), err = std::make_unique<level2_data>(),
                               irret = std::make_unique<level2_data>(), irerr = std::make_unique<level2_data>();
  std::unique_ptr<ret_parm> rp = std::make_unique<ret_parm>();
  std::unique_ptr<vesk_l1b_footprint> cc = std::make_unique<vesk_l1b_footprint>();
  zorb_seq_values v;
  int32_t rc = 0;
  int32_t fov = 7;
};

class FinalJudge : public ::testing::Test {
 protected:
  test_pcf pcf;
  std::vector<float> grid = final_test::retrieval_grid();
  records r;

  void SetUp() override {
    // The band model of the outgoing longwave radiation, fitted to the kit's simple model.
    std::string e;
    ASSERT_TRUE(l2final::write_olr(pcf.path("olr.txt"), l2final::make_olr_file(grid), &e)) << e;
    pcf.support_input(LID_OLR, "olr.txt");
    pcf.install();
    reset();
  }

  // Fresh records and configuration.
  void reset() {
    r = records();
    zorb_ret_control_reset();
    ASSERT_EQ(final_test::read_unit(LID_OLR, load_olr), 0);
    std::copy(grid.begin(), grid.end(), l2h_ret.plev);
    zorb_ret_control_block& z = zorb_ret_control;
    thresholds_out_of_reach(z);
    z.numemret = 2;
    z.freqemret[0] = 800.0f;
    z.freqemret[1] = 1200.0f;
    z.numrhoret = 1;
    z.freqrhoret[0] = 2500.0f;
    scan_set = 12;

    // The infrared result: the reference atmosphere over a warm ocean, by day.
    const l2final::ref_state ref = l2final::reference_state(grid);
    level2_data& s = *r.zorb;
    for (int k = 0; k < L2_LEVELS; ++k) {
      s.TAirSup[k] = ref.t[k];
      s.H2OCDSup[k] = static_cast<float>(ref.h2o[k]);
      s.O3CDSup[k] = static_cast<float>(ref.o3[k]);
    }
    s.PSurfStd = 1000.0f;
    s.nSurfSup = 1;
    while (s.nSurfSup < L2_LEVELS && grid[s.nSurfSup - 1] < s.PSurfStd) ++s.nSurfSup;
    s.TSurfStd = s.TSurf1Ret = 290.0f;
    s.MWSurfClass = 2;
    s.dn = 1;
    s.PCldTopStd[0] = s.PCldTopStd[1] = 300.0f;
    s.RetQAFlag = 0xFFFF;
    s.fcc_too_cloudy = s.fcc_bad_rad = s.fcc_low_contrast = -1;
    // The microwave result: the same column 10 K colder, its own hinge points.
    level2_data& m = *r.mwret;
    m = s;
    for (float& t : m.TAirSup) t -= 10.0f;
    m.TSurfStd = 280.0f;
    m.numHingeSurf = 3;
    const float mf[3] = {700.0f, 1000.0f, 2600.0f};
    for (int h = 0; h < 3; ++h) {
      m.freqEmis[h] = mf[h];
      m.emisIRStd[h] = 0.95f;
      m.rhoIRStd[h] = 0.05f;
    }
    r.mwerr->TSurfStd = 3.0f;
    r.err->TSurfStd = 0.5f;
    // The first-guess hinges and the retrieval hinges' corrections and errors.
    ret_parm& rp = *r.rp;
    rp.nhinge_emis = 4;
    rp.nhinge_rho = 3;
    const float ff[4] = {700.0f, 1000.0f, 1300.0f, 2500.0f};
    for (int h = 0; h < 4; ++h) {
      rp.freq_fg[h] = ff[h];
      rp.emis_fg[h] = 0.97f;
      rp.rho_fg[h] = 0.03f;
    }
    rp.emiscorr[0] = 0.01f;
    rp.emiscorr[1] = -0.02f;
    rp.rhocorr[0] = 0.01f;
    rp.emiserr[0] = 0.01f;
    rp.emiserr[1] = 0.03f;
    rp.rhoerr_hinge[0] = 0.02f;
    rp.ampl_eff[3] = 1.0f;
    rp.cnv_surf = {1.0f, 2.0f, 0.0f};
    rp.cnv_temp = {3.0f, 4.0f, 0.0f};
    rp.cnv_watr = {5.0f, 6.0f, 0.0f};
    rp.cnv_ozon = {7.0f, 8.0f, 0.0f};
    rp.ccresid = 0.5f;
    r.v.qualsrf = r.v.qualtmp = 0.5f;
    r.v.amsu_rms = 0.3f;
    r.v.ampl_eta = 1.2f;
    r.v.rmsamsu = 0.4f;
  }

  void judge() {
    zorb_judge(r.v, *r.cc, *r.mwret, *r.mwerr, *r.zorb, *r.rp, *r.err, *r.irret, *r.irerr, r.rc, r.fov);
  }

  // The outgoing longwave radiation of a state as ret_olr gives it.
  float olr_of(const level2_data& s) {
    auto st = std::make_unique<level2_data>(s);
    auto e = std::make_unique<level2_data>();
    int32_t rc = 0;
    ret_olr(*st, *e, L2_LEVELS, l2h_ret.plev, rc);
    EXPECT_EQ(rc, OLR_RC_OK);
    return st->olr;
  }
};

// What makes each test fire alone, its code and the flags that show it.
struct rejection_case {
  const char* name;
  std::function<void(records&, zorb_ret_control_block&)> set;
  int32_t code;
  std::function<void(const records&)> flags;
};

}  // namespace

TEST_F(FinalJudge, AnAcceptedResultKeepsTheInfraredStateWithMergedHingesAndItsOlr) {
  auto before = std::make_unique<level2_data>(*r.zorb);
  judge();
  const level2_data& s = *r.zorb;
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(s.TSurfStd, 290.0f);
  EXPECT_EQ(s.MW_ret_used, 0);
  EXPECT_EQ(s.bad_final_o3, 0);
  EXPECT_EQ(s.fcc_bad_rad, 0);
  EXPECT_EQ(s.fcc_too_cloudy, 0);
  EXPECT_EQ(s.fcc_low_contrast, 0);
  EXPECT_EQ(r.mwret->fcc_too_cloudy, 0);
  EXPECT_EQ(s.final_temp_ret, 0);
  EXPECT_EQ(s.final_surf_ret, 0);
  // The infrared result as it stood before the selection.
  EXPECT_EQ(r.irret->TSurfStd, 290.0f);
  EXPECT_EQ(r.irerr->TSurfStd, 0.5f);
  // Union of 700, 1000, 1300, 2500 with 800, 1200 and 2500, the gap markers included.
  const std::vector<float> want = {700.0f, 800.0f, 1000.0f, 1200.0f, 1300.0f, 1899.99f, 1900.01f, 2500.0f};
  ASSERT_EQ(s.numHingeSurf, static_cast<int16_t>(want.size()));
  for (size_t h = 0; h < want.size(); ++h) EXPECT_FLOAT_EQ(s.freqEmis[h], want[h]) << h;
  EXPECT_FLOAT_EQ(s.emisIRStd[1], 0.98f);   // 0.97 + 0.01 at the first retrieval hinge
  EXPECT_FLOAT_EQ(s.emisIRStd[3], 0.95f);   // 0.97 - 0.02
  EXPECT_FLOAT_EQ(s.rhoIRStd[7], 0.04f);    // 0.03 + 0.01 at 2500
  EXPECT_FLOAT_EQ(r.err->emisIRStd[1], 0.01f);
  EXPECT_FLOAT_EQ(r.err->emisIRStd[3], 0.03f);
  EXPECT_FLOAT_EQ(r.err->rhoIRStd[7], 0.02f);
  EXPECT_EQ(r.err->emisIRStd[8], 0.0f);     // beyond the merged points nothing is written
  // Outgoing longwave radiation of the final state; the diagnostics.
  EXPECT_GT(s.olr, 100.0f);
  EXPECT_EQ(r.err->olr, OLR_ERROR);
  EXPECT_EQ(s.Phys_RCode, 0);
  EXPECT_EQ(s.Tdiff_IR_MW_ret, 0.4f);
  EXPECT_EQ(s.AMSU_Chans_Resid, 0.3f);
  EXPECT_EQ(s.MW_low_atm_resid, 0.3f);
  EXPECT_EQ(s.CCfinal_Noise_Amp, 1.2f);
  EXPECT_EQ(s.CC_noise_eff_amp_factor, 1.0f);
  EXPECT_EQ(s.TotCld_4_CCfinal, 0.0f);
  // One attempt, accepted, and its ten diagnostics.
  EXPECT_EQ(s.nfinret, 1);
  EXPECT_EQ(s.finret_rej[0], 0);
  ASSERT_EQ(s.ndiag, 10);
  const float d[10] = {1, 2, 3, 4, 5, 6, 7, 8, 0.3f, 0.5f};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s.diagval[i], d[i]) << i;
  EXPECT_EQ(s.RetQAFlag, 0xFFFF & ~32);
  EXPECT_EQ(before->nfinret, 0);
}

TEST_F(FinalJudge, TheThresholdsFollowTheColdAndOceanSelection) {
  // Each family of surface-dependent thresholds: its members for (cold, ocean), (cold, not
  // ocean), (not cold, ocean), (neither), the value it is tested on (set to 5) and its code.
  zorb_ret_control_block& z = zorb_ret_control;
  struct family {
    const char* name;
    float* member[4];
    std::function<void(records&)> value;
    int32_t code;
  };
  const std::vector<family> families = {
      {"etarej",
       {&z.etarej_thresh_cold_ocean, &z.etarej_thresh_cold, &z.etarej_thresh_ocean, &z.etarej_thresh},
       [](records& x) { x.rp->ccresid0 = 5.0f; }, 31},
      {"ts_init_final",
       {&z.ts_init_final_thresh_ocean, &z.ts_init_final_thresh, &z.ts_init_final_thresh_ocean,
        &z.ts_init_final_thresh},
       [](records& x) { x.zorb->TSurf1Ret = x.zorb->TSurfStd - 5.0f; }, 37},
      {"amsu_resid",
       {&z.amsu_resid_thresh_cold, &z.amsu_resid_thresh_cold, &z.amsu_resid_thresh, &z.amsu_resid_thresh},
       [](records& x) { x.v.amsu_rms = 5.0f; }, 33},
      {"ampl_eta",
       {&z.ampl_eta_thresh_cold, &z.ampl_eta_thresh_cold, &z.ampl_eta_thresh, &z.ampl_eta_thresh},
       [&z](records& x) {
         x.v.ampl_eta = 5.0f;
         x.zorb->cldfrc_mean[0] = 0.3f;
         x.zorb->PCldTopStd[0] = 700.0f;
         z.totcld2_thresh = 0.2f;
       },
       35},
      {"qualsrf",
       {&z.qualsrf_thresh_cold, &z.qualsrf_thresh_cold, &z.qualsrf_thresh, &z.qualsrf_thresh},
       [](records& x) { x.v.qualsrf = 5.0f; }, 36},
      {"qualtmp",
       {&z.qualtmp_thresh_cold, &z.qualtmp_thresh_cold, &z.qualtmp_thresh, &z.qualtmp_thresh},
       [](records& x) { x.v.qualtmp = 5.0f; }, 37},
      {"amp", {&z.amp_thresh_cold, &z.amp_thresh_cold, &z.amp_thresh, &z.amp_thresh},
       [](records& x) { x.v.ampl_eta = 5.0f; }, 37},
  };
  for (const family& f : families) {
    for (int sel = 0; sel < 4; ++sel) {
      const bool cold = sel < 2, ocean = sel % 2 == 0;
      SCOPED_TRACE(std::string(f.name) + (cold ? " cold" : " warm") + (ocean ? " ocean" : " land"));
      for (const bool selected_fires : {true, false}) {
        reset();
        zorb_ret_control.when_cold = cold ? 295.0f : 285.0f;
        r.zorb->MWSurfClass = ocean ? 2 : 1;
        f.value(r);
        // The selected member below the value (or above it), every other member the other way.
        for (float* m : f.member) *m = selected_fires ? NEVER : 1.0f;
        *f.member[sel] = selected_fires ? 1.0f : NEVER;
        judge();
        EXPECT_EQ(r.rc, selected_fires ? f.code : 0);
      }
    }
  }
}

TEST_F(FinalJudge, EachRejectionTestAloneGivesItsCodeFlagsAndTheMicrowaveRecord) {
  const std::vector<rejection_case> cases = {
      {"R1 step failed", [](records& x, zorb_ret_control_block&) { x.v.rcode = 1; }, 37, nullptr},
      {"R2 clearing residual", [](records& x, zorb_ret_control_block& z) {
         x.rp->ccresid0 = 3.0f;
         z.etarej_thresh_ocean = 2.0f;
       },
       31,
       [](const records& x) {
         EXPECT_EQ(x.irret->fcc_bad_rad, 1);
         EXPECT_EQ(x.zorb->fcc_bad_rad, 1);   // written into the microwave record too
       }},
      {"R3 IR-MW difference", [](records& x, zorb_ret_control_block& z) {
         x.v.rmsamsu = 2.0f;
         z.irmw_thresh = 1.5f;
       },
       32, [](const records& x) { EXPECT_EQ(x.irret->MW_IR_ret_differ, 1); }},
      {"R4 AMSU residual", [](records& x, zorb_ret_control_block& z) {
         x.v.amsu_rms = 2.0f;
         z.amsu_resid_thresh = 1.0f;
       },
       33,
       [](const records& x) {
         EXPECT_EQ(x.irret->bad_MW_low_resid, 1);
         EXPECT_EQ(x.irret->MW_low_atm_resid, 2.0f);
       }},
      {"R5 too cloudy", [](records& x, zorb_ret_control_block& z) {
         x.zorb->cldfrc_mean[0] = 0.5f;
         z.totcld_thresh = 0.4f;
       },
       34, [](const records& x) { EXPECT_EQ(x.zorb->fcc_too_cloudy, 0); }},   // R13 clears it again
      {"R6 low contrast", [](records& x, zorb_ret_control_block& z) {
         x.zorb->cldfrc_mean[0] = 0.3f;
         x.zorb->PCldTopStd[0] = 700.0f;
         x.v.ampl_eta = 3.0f;
         z.totcld2_thresh = 0.2f;
         z.ampl_eta_thresh = 2.0f;
       },
       35,
       [](const records& x) {
         EXPECT_EQ(x.irret->fcc_low_contrast, 1);
         EXPECT_EQ(x.zorb->fcc_low_contrast, 1);
       }},
      {"R7 surface residual", [](records& x, zorb_ret_control_block& z) {
         x.v.qualsrf = 3.0f;
         z.qualsrf_thresh = 2.0f;
       },
       36, [](const records& x) { EXPECT_EQ(x.irret->final_surf_ret, 2); }},
      {"R8 temperature residual", [](records& x, zorb_ret_control_block& z) {
         x.v.qualtmp = 3.0f;
         z.qualtmp_thresh = 2.0f;
       },
       37, [](const records& x) { EXPECT_EQ(x.irret->final_temp_ret, 2); }},
      {"R9 noise amplification", [](records& x, zorb_ret_control_block& z) {
         x.v.ampl_eta = 3.0f;
         z.amp_thresh = 2.0f;
       },
       37, nullptr},
      {"R10 effective amplification over ocean", [](records& x, zorb_ret_control_block& z) {
         x.rp->ampl_eff[3] = 3.0f;
         z.aeff_thresh = 2.0f;
       },
       37, nullptr},
      {"R11 liquid water", [](records& x, zorb_ret_control_block& z) {
         x.zorb->lwCDSup[60] = 1.0e22f;   // 0.3 kg/m2
         z.liqwat_thresh = 0.2f;
       },
       37, nullptr},
      {"R12 skin temperature change", [](records& x, zorb_ret_control_block& z) {
         x.zorb->TSurf1Ret = 283.0f;
         z.ts_init_final_thresh_ocean = 5.0f;
       },
       37, nullptr},
      {"R13 too cloudy", [](records& x, zorb_ret_control_block& z) {
         x.zorb->cldfrc_mean[1] = 0.9f;
         z.totcld_1_thresh = 0.9f;
       },
       34,
       [](const records& x) {
         EXPECT_EQ(x.irret->fcc_too_cloudy, 1);
         EXPECT_EQ(x.zorb->fcc_too_cloudy, 1);
       }},
      {"R14 initial clearing score", [](records& x, zorb_ret_control_block& z) {
         x.zorb->Initial_CC_score = 4.0f;
         z.pliv_score_1_thresh = 4.0f;
       },
       34, nullptr},
  };
  for (const rejection_case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.set(r, zorb_ret_control);
    const float mw_olr = olr_of(*r.mwret), ir_olr = olr_of(*r.zorb);
    judge();
    EXPECT_EQ(r.rc, c.code);
    const level2_data& s = *r.zorb;
    // The microwave record stands, the infrared result is kept aside.
    EXPECT_EQ(s.TSurfStd, 280.0f);
    EXPECT_EQ(r.irret->TSurfStd, 290.0f);
    EXPECT_EQ(r.err->TSurfStd, 3.0f);
    EXPECT_EQ(r.irerr->TSurfStd, 0.5f);
    EXPECT_EQ(s.MW_ret_used, 1);
    EXPECT_EQ(s.bad_final_o3, 1);
    EXPECT_EQ(s.bad_final_surf, 0);
    EXPECT_EQ(s.bad_final, 0);
    EXPECT_EQ(s.Qual_Cloud_OLR, 1);
    for (uint16_t q : {s.Qual_H2O, s.Qual_CO, s.Qual_CO2, s.Qual_O3, s.Qual_CH4, s.Qual_Temp_Profile_Top,
                       s.Qual_Temp_Profile_Mid, s.Qual_Temp_Profile_Bot, s.Qual_Surf, s.Qual_CC_Rad})
      EXPECT_EQ(q, 2);
    EXPECT_EQ(s.nfinret, 1);
    EXPECT_EQ(s.finret_rej[0], 1);
    EXPECT_EQ(s.Phys_RCode, r.v.rcode);
    // The outgoing longwave radiation of the microwave state.
    EXPECT_FLOAT_EQ(s.olr, mw_olr);
    EXPECT_NE(s.olr, ir_olr);
    // Hinges: the microwave record's 700, 1000, 2600 with the retrieval hinges, no
    // corrections, no errors.
    ASSERT_EQ(s.numHingeSurf, 8);
    EXPECT_FLOAT_EQ(s.freqEmis[7], 2600.0f);
    EXPECT_FLOAT_EQ(s.emisIRStd[0], 0.95f);
    for (int h = 0; h < 8; ++h) {
      EXPECT_EQ(r.err->emisIRStd[h], L2_FILL);
      EXPECT_EQ(r.err->rhoIRStd[h], L2_FILL);
    }
    EXPECT_EQ(r.rp->emiscorr[0], 0.0f);
    EXPECT_EQ(r.rp->rhocorr[0], 0.0f);
    if (c.flags) c.flags(r);
  }
}

TEST_F(FinalJudge, CombinedTestsAndTestsThatRejectNothing) {
  zorb_ret_control_block& z = zorb_ret_control;
  // R3 and R8: the later code stands.
  r.v.rmsamsu = 2.0f;
  z.irmw_thresh = 1.0f;
  r.v.qualtmp = 3.0f;
  z.qualtmp_thresh = 2.0f;
  judge();
  EXPECT_EQ(r.rc, 37);
  EXPECT_EQ(r.irret->MW_IR_ret_differ, 1);
  EXPECT_EQ(r.irret->final_temp_ret, 2);

  // R5 then R13: between the two thresholds the flag is set and cleared again, code 34;
  // above both it stays.
  for (const float cloud : {0.6f, 0.95f}) {
    reset();
    r.zorb->cldfrc_mean[0] = cloud;
    zorb_ret_control.totcld_thresh = 0.5f;
    zorb_ret_control.totcld_1_thresh = 0.9f;
    judge();
    EXPECT_EQ(r.rc, 34);
    EXPECT_EQ(r.irret->fcc_too_cloudy, cloud > 0.9f ? 1 : 0);
    EXPECT_EQ(r.mwret->fcc_too_cloudy, cloud > 0.9f ? 1 : 0);
  }

  // R10b: over land a large effective amplification marks the lowest ten levels invalid and
  // rejects nothing; over ocean the same value is R10.
  reset();
  r.zorb->MWSurfClass = 1;
  r.rp->ampl_eff[3] = 3.0f;
  zorb_ret_control.aeff_thresh_notocean = 2.0f;
  zorb_ret_control.aeff_thresh = 2.0f;
  judge();
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.zorb->MW_ret_used, 0);
  EXPECT_EQ(r.zorb->bad_low_atm, 1);
  const int32_t n = r.zorb->nSurfSup;
  EXPECT_EQ(r.zorb->N_valid_bottom, n - 10);
  EXPECT_EQ(r.zorb->Press_valid_bottom, grid[n - 11]);

  // No valid surface channel: -9999 fires no test that asks for a larger value.
  reset();
  r.rp->ampl_eff[3] = L2_FILL;
  zorb_ret_control.aeff_thresh = 0.0f;
  judge();
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.zorb->CC_noise_eff_amp_factor, L2_FILL);

  // No initial retrieval (its skin temperature the fill value): the skin-temperature change
  // is not judged, neither by the rejection test nor by the grades; the result and its flags
  // are those of an unchanged skin temperature.
  uint16_t unchanged[2] = {};
  for (const float initial : {290.0f, L2_FILL}) {
    SCOPED_TRACE(initial);
    reset();
    r.zorb->TSurf1Ret = initial;
    zorb_ret_control.ts_init_final_thresh_ocean = zorb_ret_control.ts_init_final_thresh = 5.0f;
    zorb_ret_control.ts_init_final_3_thresh = zorb_ret_control.ts_init_final_4_thresh = 1.0f;
    judge();
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.zorb->MW_ret_used, 0);
    EXPECT_EQ(r.zorb->TSurfStd, 290.0f);
    if (initial != L2_FILL) {
      unchanged[0] = r.zorb->Qual_Temp_Profile_Mid;
      unchanged[1] = r.zorb->Qual_Surf;
    } else {
      EXPECT_EQ(r.zorb->Qual_Temp_Profile_Mid, unchanged[0]);
      EXPECT_EQ(r.zorb->Qual_Surf, unchanged[1]);
    }
  }

  // A failed last clearing with no test firing: code 16, the infrared result stands.
  reset();
  r.rc = FINRET_RC_CC_FAILED;
  judge();
  EXPECT_EQ(r.rc, 16);
  EXPECT_EQ(r.zorb->MW_ret_used, 0);
  EXPECT_EQ(r.zorb->TSurfStd, 290.0f);
}

TEST_F(FinalJudge, MessagesNameTheFiringTests) {
  zorb_ret_control_block& z = zorb_ret_control;
  r.v.rcode = 2;
  r.rp->ccresid0 = 3.0f;
  r.rp->mainchan0 = 100;
  z.etarej_thresh_ocean = 2.0f;
  r.cc->vesk_tune_cor[99] = 0.0f;
  judge();
  EXPECT_EQ(r.rc, 31);
  EXPECT_EQ(logged(pcf, FINRET_STEP_FAILED, "scan set 12, footprint 7"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, FINRET_CC_RESID), 1);
  EXPECT_EQ(logged(pcf, FINRET_MAIN_CHANNEL_UNTUNED), 1);
  EXPECT_EQ(logged(pcf, FINRET_MAIN_CHANNEL), 0);
  reset();
  r.rp->ccresid0 = 3.0f;
  r.rp->mainchan0 = 100;
  zorb_ret_control.etarej_thresh_ocean = 2.0f;
  r.cc->vesk_tune_cor[99] = 0.1f;
  judge();
  EXPECT_EQ(logged(pcf, FINRET_MAIN_CHANNEL), 1);
}

TEST_F(FinalJudge, TheGradeSetsTheQualityFlags) {
  // Grade G and the water flag W from the grading thresholds; ocean and land.
  struct grade_case {
    const char* name;
    std::function<void(records&, zorb_ret_control_block&)> set;
    int grade;
    bool water;
  };
  const std::vector<grade_case> cases = {
      {"level 1", [](records& x, zorb_ret_control_block& z) {
         x.zorb->Temp_Resid_Ratio = 0.0f;
         z.qualtmp_2_thresh = 0.4f;   // Temp_Resid_Ratio is 0.5 after the diagnostics
       },
       1, true},
      {"level 2", [](records&, zorb_ret_control_block& z) { z.etarej_3_thresh = -1.0f; }, 2, true},
      {"level 3", [](records&, zorb_ret_control_block& z) { z.aeff_4_thresh = 0.5f; }, 3, true},
      {"level 4", [](records& x, zorb_ret_control_block& z) {
         x.zorb->CC1_noise_eff_amp_factor = 2.0f;
         z.aeff1_5_thresh = 1.5f;
       },
       4, true},
      {"level 5", [](records&, zorb_ret_control_block&) {}, 5, true},
      {"level 5, water flag down", [](records&, zorb_ret_control_block& z) { z.amp_wo_thresh = 1.0f; }, 5, false},
  };
  for (const bool ocean : {true, false}) {
    for (const grade_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ocean ? " ocean" : " land"));
      reset();
      zorb_ret_control.doco = 1;
      zorb_ret_control.doch4 = 0;
      zorb_ret_control.doco2 = 1;
      r.v.rcode_trace = 0;
      r.zorb->MWSurfClass = ocean ? 2 : 0;
      c.set(r, zorb_ret_control);
      judge();
      ASSERT_EQ(r.rc, 0);
      const level2_data& s = *r.zorb;
      const int g = c.grade;
      EXPECT_EQ(s.Qual_Cloud_OLR, 0);
      EXPECT_EQ(s.Qual_Temp_Profile_Top, 0);
      EXPECT_EQ(s.Qual_Temp_Profile_Mid, g >= 2 ? 0 : 2);
      EXPECT_EQ(s.Qual_Temp_Profile_Bot, g >= 3 ? 0 : (g == 2 ? 1 : 2));
      int surf = 2;
      if (g >= 2 && !ocean) surf = 1;
      if (g >= 4) surf = 1;
      if (g >= 5) surf = 0;
      EXPECT_EQ(s.Qual_Surf, surf);
      EXPECT_EQ(s.Qual_CC_Rad, g >= 2 ? 0 : 2);
      EXPECT_EQ(s.Qual_H2O, c.water ? 0 : 2);
      EXPECT_EQ(s.Qual_O3, c.water ? 0 : 2);
      EXPECT_EQ(s.Qual_CO, c.water ? 0 : 2);
      EXPECT_EQ(s.Qual_CH4, 2);   // its step is off
      EXPECT_EQ(s.Qual_CO2, c.water ? 0 : 2);
    }
  }
  // A failed trace-gas step leaves its flags at 2.
  reset();
  zorb_ret_control.doco = 1;
  r.v.rcode_trace = 1;
  judge();
  EXPECT_EQ(r.zorb->Qual_CO, 2);
  EXPECT_EQ(r.zorb->Qual_H2O, 0);
}

TEST_F(FinalJudge, ErrorsAtTheHingesByDayAndNightAndWithoutRetrievalHinges) {
  r.zorb->dn = 2;
  judge();
  const int n = r.zorb->numHingeSurf;
  ASSERT_GT(n, 0);
  for (int h = 0; h < n; ++h) EXPECT_EQ(r.err->rhoIRStd[h], L2_FILL) << h;
  EXPECT_FLOAT_EQ(r.err->emisIRStd[1], 0.01f);
  reset();
  zorb_ret_control.numemret = 0;
  judge();
  for (int h = 0; h < r.zorb->numHingeSurf; ++h) EXPECT_EQ(r.err->emisIRStd[h], L2_FILL) << h;
}

TEST_F(FinalJudge, AHingeUnionBeyondTheRecordRejectsTheInfraredResult) {
  // 95 first-guess hinges, 4 retrieval hinges and the two gap markers: 101 points.
  ret_parm& rp = *r.rp;
  rp.nhinge_emis = 95;
  for (int h = 0; h < 95; ++h) {
    rp.freq_fg[h] = 650.0f + 10.0f * static_cast<float>(h) + 0.5f;
    rp.emis_fg[h] = 0.97f;
  }
  zorb_ret_control.numemret = 3;
  zorb_ret_control.freqemret[2] = 2600.0f;
  zorb_ret_control.freqrhoret[0] = 2605.0f;
  judge();
  EXPECT_EQ(r.rc, 37);
  EXPECT_EQ(r.zorb->MW_ret_used, 1);
  EXPECT_EQ(r.zorb->TSurfStd, 280.0f);
  EXPECT_EQ(logged(pcf, FINRET_HINGE_UNION), 1);
}

TEST_F(FinalJudge, TheAttemptListsStopAtTheirThirtyEntries) {
  r.zorb->nfinret = 29;
  r.zorb->ndiag = 20;
  judge();
  EXPECT_EQ(r.zorb->nfinret, 30);
  EXPECT_EQ(r.zorb->finret_rej[29], 0);
  EXPECT_EQ(r.zorb->ndiag, 30);
  EXPECT_EQ(r.zorb->diagval[29], 0.5f);
  // Full lists: a warning, nothing written beyond.
  reset();
  r.zorb->nfinret = 30;
  r.zorb->ndiag = 25;
  judge();
  EXPECT_EQ(r.zorb->nfinret, 30);
  EXPECT_EQ(r.zorb->ndiag, 25);
  EXPECT_EQ(logged(pcf, FINRET_LIST_FULL), 3);   // the entry, the count and the diagnostics
}

TEST(FinalSurface, TheRestoreCoversTheRetrievalHingesAndReflectivityOnlyByDay) {
  zorb_ret_control_reset();
  zorb_ret_control.numemret = 2;
  zorb_ret_control.numrhoret = 1;
  for (const int32_t dn : {1, 2}) {
    SCOPED_TRACE(dn);
    auto state = std::make_unique<level2_data>();
    auto err = std::make_unique<level2_data>();
    auto rp = std::make_unique<ret_parm>();
    state->dn = dn;
    rp->tsurf_save = 288.0f;
    rp->tsurferr_save = 0.7f;
    for (int h = 0; h < 3; ++h) {
      rp->emiscorr_save[h] = 0.1f * (h + 1);
      rp->emiserr_save[h] = 0.01f * (h + 1);
      rp->rhocorr_save[h] = 0.2f * (h + 1);
      rp->rhoerr_save[h] = 0.02f * (h + 1);
    }
    zorb_restore_surface(*state, *err, *rp);
    EXPECT_EQ(state->TSurfStd, 288.0f);
    EXPECT_EQ(err->TSurfStd, 0.7f);
    EXPECT_EQ(rp->emiscorr[1], 0.2f);
    EXPECT_EQ(rp->emiserr[1], 0.02f);
    EXPECT_EQ(rp->emiscorr[2], 0.0f);   // beyond numemret
    EXPECT_EQ(rp->rhocorr[0], dn == 1 ? 0.2f : 0.0f);
    EXPECT_EQ(rp->rhoerr_hinge[0], dn == 1 ? 0.02f : 0.0f);
    EXPECT_EQ(rp->rhocorr[1], 0.0f);
  }
}

TEST(FinalSurface, TheSurfaceNoiseOfTheLastClearingUsesTheValidInfraredSurfaceChannels) {
  auto saved = std::make_unique<channel_table>(freqs);
  zorb_ret_control_reset();
  freqs.nchan_ir = 2378;
  // Surface list: an AMSU-A channel, infrared channels 10, 11 and 12.
  zorb_ret_control.nchsurf = 4;
  const int32_t list[4] = {3, 30, 31, 32};
  std::copy(list, list + 4, zorb_ret_control.ichsurf);
  auto cc = std::make_unique<vesk_l1b_footprint>();
  std::vector<float> qnedn(2378, 0.0f);
  for (int n : {10, 11, 12}) {
    freqs.noise[freqs_ir_index(n)] = 0.5f;
    freqs.chan_bad[n - 1] = 0;
    cc->radiances[n - 1] = 50.0f;
  }
  qnedn[9] = 1.0f;    // ratio 2
  qnedn[10] = 0.5f;   // ratio 1
  cc->radiances[11] = L2_FILL;
  EXPECT_FLOAT_EQ(zorb_surface_noise(*cc, qnedn.data(), 0), std::sqrt(2.5f));
  EXPECT_EQ(zorb_surface_noise(*cc, qnedn.data(), 16), L2_FILL);
  cc->radiances[9] = cc->radiances[10] = L2_FILL;
  EXPECT_EQ(zorb_surface_noise(*cc, qnedn.data(), 0), L2_FILL);
  freqs = *saved;
}

TEST(FinalDriver, TheCodeGivesTheRetrievalTypeAndTheFinalFlags) {
  struct flag_case {
    int32_t rc;
    int8_t bad_1st;
    int8_t type;
    int8_t bad_final_ir;
  };
  const flag_case cases[] = {{0, 0, 0, 0}, {0, 1, 10, 0}, {37, 0, 20, 1}, {16, 1, 30, 1}, {34, 1, 30, 1}};
  for (const flag_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rc) + " " + std::to_string(c.bad_1st));
    auto best = std::make_unique<level2_data>();
    auto zorb = std::make_unique<level2_data>();
    best->bad_1st = c.bad_1st;
    zorb->RetQAFlag = 0xFFFF;
    zorb_driver_flags(c.rc, *best, *zorb);
    EXPECT_EQ(zorb->retrieval_type, c.type);
    EXPECT_EQ(zorb->bad_final_ir, c.bad_final_ir);
    EXPECT_EQ(zorb->RetQAFlag, c.rc == 0 ? 0xFFFF & ~16 : 0xFFFF);
  }
}

namespace {

// A forward model that computes nothing: every channel comes back not computed.
int32_t no_model(const level2_data&, const int32_t& n, const int32_t*, const vesk_l1b_footprint&,
                 const amsu_l1b_footprint&, const hsb_l1b_footprint&, const float&, const float&, const int32_t&,
                 const bool&, step_channels& w) {
  for (int32_t l = 0; l < n; ++l) {
    w.calc[l] = w.bt[l] = L2_FILL;
    w.diffbt[l] = 0.0f;
    w.fac[l] = 1.0f;
  }
  return n;
}

}  // namespace

TEST_F(FinalJudge, TheDriverRunsTheSequenceAndAFailedStepGivesTheMicrowaveResult) {
  // The surface step's only channel has no radiance: it fails, every later step is skipped,
  // the last clearing stops at once and the sequence rejects with code 37.
  const auto saved_model = step_model;
  step_model.forward = no_model;
  zorb_ret_control_block& z = zorb_ret_control;
  z.nchsurf = 1;
  z.ichsurf[0] = 21 + 99;
  const int32_t fov = 4, i = fov - 1;
  scan_set_record& s = scan_set_data[i];
  std::fill(std::begin(s.vesk_cc.radiances), std::end(s.vesk_cc.radiances), L2_FILL);
  std::fill(std::begin(s.amsu.brightness_temp), std::end(s.amsu.brightness_temp), L2_FILL);
  l2d_cc[i] = *r.zorb;
  l2d_zorb_mwret[i] = *r.mwret;
  l2d_zorb_mwerr[i] = *r.mwerr;
  l2d_zorb_err[i] = *r.err;
  l2d_best[i] = *r.zorb;
  l2d_best[i].bad_1st = 1;
  lzorb_ret_data[i] = *r.rp;
  lzorb_ret_data[i].tsurf_save = 291.0f;
  ret_final[i] = 0;
  ret_driver_fl2(fov, ret_final, ret_initial);
  step_model = saved_model;
  EXPECT_EQ(ret_final[i], 37);
  EXPECT_EQ(l2d_zorb_irret[i].final_h2o_ret, 3);   // the steps after the failed one did not run
  EXPECT_EQ(l2d_zorb_irret[i].final_o3_ret, 3);
  EXPECT_EQ(l2d_zorb_irret[i].final_AMSU_ret, 3);
  EXPECT_EQ(l2d_zorb_irret[i].TSurfStd, 291.0f);   // restored from the final clearing
  EXPECT_EQ(l2d_zorb[i].TSurfStd, 280.0f);
  EXPECT_EQ(l2d_zorb[i].MW_ret_used, 1);
  EXPECT_EQ(l2d_zorb[i].bad_final_ir, 1);
  EXPECT_EQ(l2d_zorb[i].retrieval_type, 30);
  EXPECT_EQ(l2d_zorb[i].Phys_RCode, 1);
  EXPECT_EQ(std::memcmp(&l2d_best[i], &l2d_zorb[i], sizeof(level2_data)), 0);
  EXPECT_EQ(std::string(l2d_cc[i].stage_label, 9), "Final-Ret");
  EXPECT_EQ(std::string(l2d_cc[i].stage_label2, 8), "ret_olr ");
  EXPECT_EQ(std::string(l2d_zorb_irret[i].stage_label2, 9), "ret_olr  ");
  EXPECT_EQ(logged(pcf, FINRET_STEP_FAILED), 1);
}

// ---------------------------------------------------------------------------------------
// Closed loop on clear fields of regard of the level-2 data kit: the nine spots are the kit's
// clear radiances of the truth plus instrument noise, the cloud-cleared record their mean
// (what the final cloud clearing leaves for a clear field, every channel averaged), the
// microwave observations the kit's brightness temperatures plus noise. The final clearing's
// state departs from the truth by a draw from the a-priori temperature errors and 20 % more
// water in the lower troposphere; the driver runs the whole sequence on each footprint. The
// accepted ones must be near the truth in units of their own error estimates.

namespace {

using namespace l2kit;

constexpr int32_t KIT_LEVELS = 100;
constexpr int32_t KIT_FOVS = 6;
const char* LOOP_CHANNELS =
    "650,665,680,690,700,710,720,735,745,760,800,850,900,950,1100,1230,1032,1042,1052,1420,1520,1595,1700,"
    "2200,2250,2300,2350,2390,2420,2500,2620";

const step_kit::kit_states& loop_kit() {
  static step_kit::kit_states k("l2finalseq", LOOP_CHANNELS, "23", true, KIT_FOVS);
  return k;
}

void configure_loop() {
  step_kit::configure_final();
  zorb_ret_control_block& z = zorb_ret_control;
  thresholds_out_of_reach(z);
  // The tests that judge the retrieval against its own residuals and the microwave step.
  z.irmw_thresh = 3.0f;
  z.qualtmp_thresh = z.qualtmp_thresh_cold = 2.0f;
  z.qualsrf_thresh = z.qualsrf_thresh_cold = 3.0f;
  z.amsu_resid_thresh = z.amsu_resid_thresh_cold = 1.0f;
}

// The inputs of one footprint as the cloud-clearing stages leave them.
struct loop_inputs {
  std::unique_ptr<level2_data> cc_state = std::make_unique<level2_data>(), mwret = std::make_unique<level2_data>(),
                               err = std::make_unique<level2_data>(), best = std::make_unique<level2_data>(),
                               mw = std::make_unique<level2_data>();
  std::unique_ptr<ret_parm> rp = std::make_unique<ret_parm>();
  std::unique_ptr<scan_set_record> obs = std::make_unique<scan_set_record>();
  hsb_l1b_footprint hsb{};
};

bool prepare_loop(const level2_data& t, std::mt19937& rng, loop_inputs& in) {
  auto normal = [&rng](float s) { return std::normal_distribution<float>(0.0f, s)(rng); };
  // Infrared: nine noisy spots of the clear radiances; the cleared record is their mean.
  prepared_state p;
  if (!prepare_state(t, t.sat_height, t.scanang, p)) return false;
  ret_parm& rp = *in.rp;
  vesk_l1b_footprint& cc = in.obs->vesk_cc;
  std::fill(std::begin(cc.radiances), std::end(cc.radiances), L2_FILL);
  for (int s = 0; s < 9; ++s) std::fill(std::begin(rp.spots[s].radiances), std::end(rp.spots[s].radiances), L2_FILL);
  for (int32_t i = 1; i <= freqs.nchan_ir; ++i) {
    channel_path path;
    if (!fast_path(i, p, path)) return false;
    const float clear = static_cast<float>(radiances(i, p, path).clear);
    const float ne = freqs.noise[freqs_ir_index(i)];
    float sum = 0.0f;
    for (int s = 0; s < 9; ++s) sum += rp.spots[s].radiances[i - 1] = clear + normal(ne);
    cc.radiances[i - 1] = sum / 9.0f;
    rp.nedn_cc[i - 1] = ne / 3.0f;
    rp.ampl_chan[i - 1] = 1.0f / 3.0f;
  }
  // Microwave: the kit's brightness temperatures with noise, the surface for the emissivity
  // model in the microwave-only record.
  float tb[MW_KIT_CHANNELS];
  mw_surface surf;
  if (!mw_brightness(t, t.satzen, t.scanang, false, tb, &surf)) return false;
  for (int c = 1; c <= 15; ++c)
    in.obs->amsu.brightness_temp[c - 1] = tb[c - 1] + normal(freqs.nedt[freqs_amsu_index(c)]);
  std::copy(tb + 15, tb + 20, in.hsb.brightness_temp);
  in.obs->amsu.satzen = in.hsb.satzen = t.satzen;
  level2_data& mw = *in.mw;
  mw.TSurfStd = t.TSurfStd;
  for (int b = 1; b <= 7; ++b) mw.sfcTbMWStd[b - 1] = t.TSurfStd;
  for (int s = 1; s <= 5; ++s) {
    const int b = mw_surface_band(freqs.freq[freqs_hsb_index(s)]);
    if (b != 3) mw.sfcTbMWStd[b - 1] = surf.emis[14 + s] * t.TSurfStd;
  }
  // The final clearing's state and its errors.
  level2_data& st = *in.cc_state;
  st = t;
  st.emismwpar = 1.0f;
  st.MWsecant_ratio = surf.lambertian ? L2_FILL : 1.0f;
  st.TSurf1Ret = t.TSurfStd;
  st.Initial_CC_score = 0.0f;
  st.nfinret = st.ndiag = 0;
  level2_data& e = *in.err;
  for (int k = 1; k <= KIT_LEVELS; ++k) {
    e.TAirSup[k - 1] = 1.7f;
    e.H2OCDSup[k - 1] = 0.3f;
    e.O3CDSup[k - 1] = 0.3f;
  }
  e.TSurfStd = 1.0f;
  e.emismwpar = 0.02f;
  if (!step_kit::perturbed_start(t, e, rng, st)) return false;
  // The work record: first-guess hinges of the truth, the surface kept by the final
  // clearing, its residuals.
  rp.nhinge_emis = rp.nhinge_rho = t.numHingeSurf;
  std::copy(t.freqEmis, t.freqEmis + t.numHingeSurf, rp.freq_fg);
  std::copy(t.emisIRStd, t.emisIRStd + t.numHingeSurf, rp.emis_fg);
  std::copy(t.rhoIRStd, t.rhoIRStd + t.numHingeSurf, rp.rho_fg);
  rp.tsurf_save = t.TSurfStd + normal(0.5f);
  rp.tsurferr_save = 1.0f;
  for (int h = 0; h < 3; ++h) {
    rp.emiserr_save[h] = rp.rhoerr_save[h] = 0.011f;
    rp.emisnull[h] = rp.rhonull[h] = 0.001f;
  }
  rp.ccresid0 = 0.1f;
  rp.ampl_eff[0] = rp.ampl_eff[1] = rp.ampl_eff[2] = 1.0f / 3.0f;
  // The microwave record that would replace a rejected result.
  level2_data& m = *in.mwret;
  m = st;
  *in.best = st;
  return true;
}

void load_footprint(const loop_inputs& in, int32_t fov) {
  const int32_t i = fov - 1;
  l2d_cc[i] = *in.cc_state;
  l2d_zorb_mwret[i] = *in.mwret;
  l2d_zorb_mwerr[i] = *in.err;
  l2d_zorb_err[i] = *in.err;
  l2d_best[i] = *in.best;
  l2d_mw[i] = *in.mw;
  l2d_zorb[i] = level2_data{};
  lzorb_ret_data[i] = *in.rp;
  scan_set_data[i] = *in.obs;
  l1d_mhs_avg[i] = in.hsb;
  ret_final[i] = 0;
  ret_initial[i] = 0;
}

}  // namespace

TEST(FinalRetrievalOnKitFields, ClearFieldsAreAcceptedNearTheTruthInAnyFootprintOrder) {
  ASSERT_TRUE(loop_kit().ok) << "the kit run failed (files in " << loop_kit().dir << ")";
  configure_loop();
  std::mt19937 rng(20261218);
  std::vector<loop_inputs> inputs(KIT_FOVS);
  for (int i = 0; i < KIT_FOVS; ++i) ASSERT_TRUE(prepare_loop(loop_kit().recs[i], rng, inputs[i])) << i;

  std::vector<std::unique_ptr<level2_data>> forward(KIT_FOVS), forward_err(KIT_FOVS);
  step_kit::tally temps;
  step_kit::water_tally water;
  int accepted = 0;
  for (int i = 0; i < KIT_FOVS; ++i) {
    SCOPED_TRACE("footprint " + std::to_string(i + 1));
    const int32_t fov = i + 1;
    load_footprint(inputs[i], fov);
    ret_driver_fl2(fov, ret_final, ret_initial);
    const level2_data& out = l2d_zorb[i];
    const level2_data& err = l2d_zorb_err[i];
    const level2_data& t = loop_kit().recs[i];
    forward[i] = std::make_unique<level2_data>(out);
    forward_err[i] = std::make_unique<level2_data>(err);
    if (ret_final[i] != 0) {
      // A rejected footprint carries the microwave record.
      EXPECT_EQ(out.MW_ret_used, 1);
      EXPECT_EQ(out.retrieval_type, 20);
      EXPECT_EQ(out.finret_rej[0], 1);
      continue;
    }
    ++accepted;
    EXPECT_EQ(out.retrieval_type, 0);
    EXPECT_EQ(out.MW_ret_used, 0);
    EXPECT_EQ(out.nfinret, 1);
    step_kit::add_temperatures(out, t, err, temps);
    water.add(out, t, err);
  }
  EXPECT_GE(accepted, KIT_FOVS - 2);
  ASSERT_GT(accepted, 0);
  temps.expect("temperature");
  water.expect("water");

  // The same footprints in reverse order: the same records.
  for (int i = KIT_FOVS - 1; i >= 0; --i) {
    const int32_t fov = i + 1;
    load_footprint(inputs[i], fov);
    ret_driver_fl2(fov, ret_final, ret_initial);
    EXPECT_EQ(std::memcmp(&l2d_zorb[i], forward[i].get(), sizeof(level2_data)), 0) << "footprint " << fov;
    EXPECT_EQ(std::memcmp(&l2d_zorb_err[i], forward_err[i].get(), sizeof(level2_data)), 0) << "footprint " << fov;
  }
}
