// zorb_retrieval: the final physical retrieval of a field of regard, its judgement, and the
// stage driver ret_driver_fl2.
#include "zorb_retrieval.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "l2_blocks.h"
#include "qa_support_globals.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "zorb_clouds.h"
#include "zorb_gas_steps.h"
#include "zorb_olr.h"
#include "zorb_ret_control.h"
#include "zorb_slab.h"
#include "zorb_steps.h"
#include "zorb_surface_steps.h"

namespace {

// Runs the final physical retrieval of one field of regard and decides whether its result stands.
// zorb_retrieval takes the state through two passes of steps, handing it back and forth between
// zorb and a work record, and collects the step qualities in a zorb_seq_values. zorb_judge
// compares these with the thresholds in zorb_ret_control, keeps the infrared result aside, puts
// the microwave result in its place on rejection, and grades an accepted result. ret_driver_fl2
// supplies the global records of a footprint, then sets the driver flags and copies the outcome to
// l2d_best.
constexpr const char* MODULE = "zorb_retrieval()";
constexpr int32_t LEVELS = SLAB_GRID;
constexpr int32_t LIST_ROOM = 30;          // entries of finret_rej and diagval
// With a room of 30, diagval holds the values of three attempts.
constexpr int32_t DIAG_PER_ATTEMPT = 10;
constexpr float LIQUID_UNIT = 2.991494e-23f;   // liquid-water column to kg/m2
constexpr uint16_t QA_FINAL_CLOUD = 32;    // RetQAFlag bit 5
constexpr uint16_t QA_FINAL_RET = 16;      // RetQAFlag bit 4

// The sequence's work storage.
struct seq_work {
  // Second state record: the steps read one of zorb and l2d_b and write the other.
  level2_data l2d_b;
  float qnedn_ccr[RET_PARM_CHANNELS];
  // Temperature profile after the second surface step, kept to compare with the one after the
  // temperature step.
  float amsutair[LEVELS];
};
// One instance for the file, so two calls of zorb_retrieval must not run at the same time.
seq_work sw;

// The step qualities that are not reset per call.
float qualco2 = 9999.0f;

// Labels both records, so the label is there whichever of them a step takes. The field is padded
// with blanks and has no terminating zero.
void set_sublabel(level2_data& a, level2_data& b, const char* text) {
  for (level2_data* r : {&a, &b}) {
    std::memset(r->stage_label2, ' ', sizeof r->stage_label2);
    std::memcpy(r->stage_label2, text, std::min(std::strlen(text), sizeof r->stage_label2));
  }
}

// A level-2 record to the QA-support file, labelled with its place in the sequence.
void qa_record(const int32_t& ifov, const char* desc, int32_t line, const level2_data& rec) {
  // Does nothing unless the output is switched on and a writer is installed.
  if (qa_support_output != 1 || step_qa_support == nullptr) return;
  static char label[STEP_LABEL];
  char text[STEP_LABEL + 64];
  const int len = std::snprintf(text, sizeof text, "ScanSet=%03d,Footprint=%03d,Desc=%s,File=zorb_retrieval,Line=%04d",
                                scan_set, ifov, desc, line);
  // snprintf returns the length it wanted, which may exceed the buffer, or a negative value on
  // error. The clamp covers both and leaves room for the final zero.
  const int keep = std::clamp(len, 0, STEP_LABEL - 1);
  std::memset(label, 0, sizeof label);
  std::memcpy(label, text, static_cast<size_t>(keep));
  // The record goes out as raw bytes of level2_data, so a change of that struct changes the file
  // content.
  const int32_t type = 4, size = static_cast<int32_t>(sizeof(level2_data));
  step_qa_support(type, label, size, &rec);
}

// Takes a level number counted from 1; numbers outside the grid give the first or last level.
float pressure(int32_t level) { return l2h_ret.plev[std::clamp(level, 1, LEVELS) - 1]; }

// One threshold test's message: scan set, footprint, threshold (g9.2), value (g10.3).
void threshold_msg(pgs_status code, const int32_t& ifov, float thresh, float value) {
  vesk_msgf(code, MODULE, i2s(scan_set), i2s(ifov), r2s(thresh, "g9.2"), r2s(value, "g10.3"));
}

// The thresholds that depend on the surface: cold (TSurfStd at or below when_cold) and
// ocean (microwave surface class 2).
struct thresholds {
  float etarej, ts_init_final, amsu_resid, ampl_eta, qualsrf, qualtmp, amp;
};
// Only etarej depends on both conditions. ts_init_final depends on ocean alone, the others on cold
// alone.
thresholds select_thresholds(bool cold, bool ocean) {
  const zorb_ret_control_block& z = zorb_ret_control;
  thresholds t{};
  if (cold)
    t.etarej = ocean ? z.etarej_thresh_cold_ocean : z.etarej_thresh_cold;
  else
    t.etarej = ocean ? z.etarej_thresh_ocean : z.etarej_thresh;
  t.ts_init_final = ocean ? z.ts_init_final_thresh_ocean : z.ts_init_final_thresh;
  t.amsu_resid = cold ? z.amsu_resid_thresh_cold : z.amsu_resid_thresh;
  t.ampl_eta = cold ? z.ampl_eta_thresh_cold : z.ampl_eta_thresh;
  t.qualsrf = cold ? z.qualsrf_thresh_cold : z.qualsrf_thresh;
  t.qualtmp = cold ? z.qualtmp_thresh_cold : z.qualtmp_thresh;
  t.amp = cold ? z.amp_thresh_cold : z.amp_thresh;
  return t;
}

// Writes value into list(count + 1) of a 30-entry list when it fits; a full list is reported.
bool list_fits(int32_t count, int32_t entries, const char* list, const int32_t& ifov) {
  if (count >= 0 && count + entries <= LIST_ROOM) return true;
  vesk_msgf(FINRET_LIST_FULL, MODULE, i2s(scan_set), i2s(ifov), list, i2s(count));
  return false;
}

// The output surface hinge points: the union of the first-guess hinges (nfg at fgfreq with
// fgemis, fgrho) and the retrieval hinges, with the first guess plus the corrections of rp
// at the union points. Returns false (nothing written) when the union overflows.
bool output_hinges(int32_t nfg, const float* fgfreq, const float* fgemis, const float* fgrho, const ret_parm& rp,
                   level2_data& out) {
  const zorb_ret_control_block& z = zorb_ret_control;
  // The first-guess arrays have RET_PARM_HINGES entries, so a larger count in the record must not
  // reach the union.
  const int32_t n = std::clamp(nfg, 0, RET_PARM_HINGES);
  int32_t nout = 0;
  // The union is built in local arrays, so a failure leaves out unchanged.
  float freq[UNION_ENTRIES];
  if (union_f(n, fgfreq, z.numemret, z.freqemret, z.numrhoret, z.freqrhoret, nout, freq) != 0) return false;
  float emis[UNION_ENTRIES], rho[UNION_ENTRIES];
  if (union_v(n, fgfreq, fgemis, fgrho, z.numemret, z.freqemret, rp.emiscorr, z.numrhoret, z.freqrhoret, rp.rhocorr,
              nout, freq, emis, rho) != 0)
    return false;
  // Whole arrays are copied; numHingeSurf tells how many entries count.
  std::copy(freq, freq + UNION_ENTRIES, out.freqEmis);
  std::copy(emis, emis + UNION_ENTRIES, out.emisIRStd);
  std::copy(rho, rho + UNION_ENTRIES, out.rhoIRStd);
  out.numHingeSurf = static_cast<int16_t>(nout);
  return true;
}

// True when the accepted result's hinge union fits (checked before the result selection).
bool union_fits(const ret_parm& rp) {
  const zorb_ret_control_block& z = zorb_ret_control;
  int32_t nout = 0;
  float freq[UNION_ENTRIES];
  return union_f(std::clamp(rp.nhinge_emis, 0, RET_PARM_HINGES), rp.freq_fg, z.numemret, z.freqemret, z.numrhoret,
                 z.freqrhoret, nout, freq) == 0;
}

}  // namespace

// Puts the saved skin temperature, its error and the surface corrections back. zorb_retrieval
// calls it before each surface step, so the second pass starts from the same surface values as the
// first and not from the first pass's result.
void zorb_restore_surface(level2_data& state, level2_data& err, ret_parm& rp) {
  const zorb_ret_control_block& z = zorb_ret_control;
  state.TSurfStd = rp.tsurf_save;
  err.TSurfStd = rp.tsurferr_save;
  const int32_t ne = std::clamp(z.numemret, 0, RET_PARM_HINGES);
  for (int32_t k = 0; k < ne; ++k) {
    rp.emiscorr[k] = rp.emiscorr_save[k];
    rp.emiserr[k] = rp.emiserr_save[k];
  }
  // With dn equal to 2 the rho corrections and their errors are left as they are.
  if (state.dn == 2) return;
  const int32_t nr = std::clamp(z.numrhoret, 0, RET_PARM_HINGES);
  for (int32_t k = 0; k < nr; ++k) {
    rp.rhocorr[k] = rp.rhocorr_save[k];
    rp.rhoerr_hinge[k] = rp.rhoerr_save[k];
  }
}

// Also blanks the second label, so a step name from an earlier stage does not remain next to the
// new stage.
void zorb_stage_label(level2_data& r, const char* text) {
  std::memset(r.stage_label, ' ', sizeof r.stage_label);
  std::memcpy(r.stage_label, text, std::min(std::strlen(text), sizeof r.stage_label));
  std::memset(r.stage_label2, ' ', sizeof r.stage_label2);
}

// Root mean square, over the surface channels, of the channel noise in qnedn relative to the
// instrument noise. Returns the fill value when rc is non-zero or no channel is usable.
float zorb_surface_noise(const vesk_l1b_footprint& cc, const float* qnedn, const int32_t& rc) {
  if (rc != 0) return L2_FILL;
  const zorb_ret_control_block& z = zorb_ret_control;
  double sum = 0.0;
  int32_t m = 0;
  const int32_t nlist = std::clamp(z.nchsurf, 0, ZORB_FREQS);
  for (int32_t l = 0; l < nlist; ++l) {
    const int32_t c = z.ichsurf[l];
    // Numbers up to 20 in the list are skipped; the channels used here start at 21, so 21 becomes
    // n = 1 and reads radiances[0].
    if (c <= 20 || c - 20 > RET_PARM_CHANNELS) continue;
    const int32_t n = c - 20;
    if (isVeskBadRad(cc.radiances[n - 1], n)) continue;
    const float nedn = freqs.noise[freqs_ir_index(n)];
    // Skips channels without a positive noise, which would make the division meaningless.
    if (nedn <= 0.0f) continue;
    const double r = qnedn[n - 1] / nedn;
    sum += r * r;
    ++m;
  }
  // Ratios of 3 and 4 give sqrt((9 + 16) / 2), about 3.54. The test of m avoids dividing by zero.
  return m == 0 ? L2_FILL : static_cast<float>(std::sqrt(sum / m));
}

// Works in a fixed order: diagnostics, rejection tests, result selection, hinge points, outgoing
// longwave radiation, grading, attempt lists. The selection may replace zorb as a whole, so values
// needed in the output after it are written again.
void zorb_judge(const zorb_seq_values& v, const vesk_l1b_footprint& cc, level2_data& mwret, const level2_data& mwerr,
                level2_data& zorb, ret_parm& rp, level2_data& err, level2_data& irret, level2_data& irerr, int32_t& rc,
                const int32_t& ifov) {
  const zorb_ret_control_block& z = zorb_ret_control;

  // Diagnostics.
  zorb.CC_noise_eff_amp_factor = rp.ampl_eff[3];
  // Marks the attempt as accepted for now; nfinret is raised only at the end, so a rejection can
  // write its 1 at the count of the microwave record.
  if (list_fits(zorb.nfinret, 1, "finret_rej", ifov)) zorb.finret_rej[zorb.nfinret] = 0;
  float totcld = 0.0f, totcld500 = 0.0f;
  for (int32_t l = 0; l < L2_CLOUD_LAYERS; ++l) {
    totcld += zorb.cldfrc_mean[l];
    // Only clouds with a top pressure above 500 count here, that is the low ones. Layers of 0.3 at
    // 400 and 0.2 at 700 give totcld 0.5 and totcld500 0.2.
    if (zorb.PCldTopStd[l] > 500.0f) totcld500 += zorb.cldfrc_mean[l];
  }
  // At least 2, because the last layer needs the level above it.
  const int32_t ns = std::clamp(zorb.nSurfSup, 2, LEVELS);
  float lw = 0.0f;
  for (int32_t k = 1; k <= ns - 1; ++k) lw += zorb.lwCDSup[k - 1];
  // The lowest layer counts only as far as it lies above the surface: between levels at 900 and
  // 1000 with the surface at 980, the factor is 80 / 100 = 0.8.
  lw += zorb.lwCDSup[ns - 1] * (zorb.PSurfStd - pressure(ns - 1)) / (pressure(ns) - pressure(ns - 1));
  const float liqwat = LIQUID_UNIT * lw;
  // Without an initial retrieval its skin temperature is the fill value: no change to judge.
  const bool initial_ts = std::fabs(zorb.TSurf1Ret / L2_FILL - 1.0f) >= 1e-6f;
  const float ts_diff = initial_ts ? std::fabs(zorb.TSurfStd - zorb.TSurf1Ret) : 0.0f;

  const bool cold = zorb.TSurfStd <= z.when_cold;
  const bool ocean = zorb.MWSurfClass == 2;
  const thresholds t = select_thresholds(cold, ocean);

  // Rejection tests: each firing test rejects and sets its code; the last one's code stands.
  bool reject = false;
  // Later tests still run after one has fired, so each limit that is exceeded is logged; the order
  // of the tests decides which code remains in rc.
  auto fire = [&](int32_t code) {
    reject = true;
    rc = code;
  };
  if (v.rcode != 0) {
    fire(FINRET_RC_FAILED);
    vesk_msgf(FINRET_STEP_FAILED, MODULE, i2s(scan_set), i2s(ifov));
  }
  const bool r2 = rp.ccresid0 > t.etarej;
  // The flag goes into mwret as well, because a rejection replaces zorb by mwret and the flag
  // would be lost with it.
  zorb.fcc_bad_rad = mwret.fcc_bad_rad = r2 ? 1 : 0;
  if (r2) {
    fire(FINRET_RC_CC_RESID);
    threshold_msg(FINRET_CC_RESID, ifov, t.etarej, rp.ccresid0);
    const int32_t ch = rp.mainchan0;
    // mainchan0 is used as an index below, so a number outside 1..RET_PARM_CHANNELS must be caught
    // first; it is then reported with the fill value as frequency.
    const bool known = ch >= 1 && ch <= RET_PARM_CHANNELS;
    const float freq = known ? freqs.freq[freqs_ir_index(ch)] : L2_FILL;
    // An unknown channel counts as untuned, and the short circuit keeps its number away from the
    // array. The untuned message leaves out the tuned difference mainbtdiff0.
    const bool untuned = !known || cc.vesk_tune_cor[ch - 1] == 0.0f;
    if (untuned)
      vesk_msgf(FINRET_MAIN_CHANNEL_UNTUNED, MODULE, i2s(scan_set), i2s(ifov), r2s(rp.mainresid0, "f6.1"), i2s(ch),
                r2s(freq, "f7.2"), r2s(rp.mainbtdiffraw0, "f6.1"));
    else
      vesk_msgf(FINRET_MAIN_CHANNEL, MODULE, i2s(scan_set), i2s(ifov), r2s(rp.mainresid0, "f6.1"), i2s(ch),
                r2s(freq, "f7.2"), r2s(rp.mainbtdiffraw0, "f6.1"), r2s(rp.mainbtdiff0, "f6.1"));
  }
  const bool r3 = v.rmsamsu > z.irmw_thresh;
  zorb.MW_IR_ret_differ = r3 ? 1 : 0;
  if (r3) {
    fire(FINRET_RC_IR_MW);
    threshold_msg(FINRET_IR_MW_DIFFER, ifov, z.irmw_thresh, v.rmsamsu);
  }
  zorb.MW_low_atm_resid = v.amsu_rms;
  const bool r4 = v.amsu_rms > t.amsu_resid;
  zorb.bad_MW_low_resid = r4 ? 1 : 0;
  if (r4) {
    fire(FINRET_RC_AMSU_RESID);
    threshold_msg(FINRET_AMSU_RESID, ifov, t.amsu_resid, v.amsu_rms);
  }
  const bool r5 = totcld > z.totcld_thresh;
  zorb.fcc_too_cloudy = mwret.fcc_too_cloudy = r5 ? 1 : 0;
  if (r5) {
    fire(FINRET_RC_CLOUDY);
    threshold_msg(FINRET_TOO_CLOUDY, ifov, z.totcld_thresh, totcld);
  }
  // Low contrast needs all three: enough cloud in total, more than 0.1 of it below the 500 level,
  // and a high noise amplification.
  const bool r6 = totcld > z.totcld2_thresh && totcld500 > 0.1f && v.ampl_eta > t.ampl_eta;
  zorb.fcc_low_contrast = mwret.fcc_low_contrast = r6 ? 1 : 0;
  if (r6) {
    fire(FINRET_RC_LOW_CONTRAST);
    threshold_msg(FINRET_LOW_CONTRAST, ifov, t.ampl_eta, v.ampl_eta);
    threshold_msg(FINRET_LOW_CONTRAST_CLOUD, ifov, z.totcld2_thresh, totcld);
  }
  const bool r7 = v.qualsrf > t.qualsrf;
  // The value for a failed step is 2, not 1; the same holds for final_temp_ret below.
  zorb.final_surf_ret = r7 ? 2 : 0;
  if (r7) {
    fire(FINRET_RC_SURF);
    threshold_msg(FINRET_SURF_RESID, ifov, t.qualsrf, v.qualsrf);
  }
  const bool r8 = v.qualtmp > t.qualtmp;
  zorb.final_temp_ret = r8 ? 2 : 0;
  if (r8) {
    fire(FINRET_RC_FAILED);
    threshold_msg(FINRET_TEMP_RESID, ifov, t.qualtmp, v.qualtmp);
  }
  if (v.ampl_eta > t.amp) {
    fire(FINRET_RC_FAILED);
    threshold_msg(FINRET_NOISE_AMP, ifov, t.amp, v.ampl_eta);
  }
  if (ocean && rp.ampl_eff[3] > z.aeff_thresh) {
    fire(FINRET_RC_FAILED);
    threshold_msg(FINRET_EFF_AMP, ifov, z.aeff_thresh, rp.ampl_eff[3]);
  }
  // More than ten levels are required so that the marked bottom stays at level 1 or lower in the
  // atmosphere. With nSurfSup = 95 the valid part ends at level 85.
  if (!ocean && rp.ampl_eff[3] > z.aeff_thresh_notocean && zorb.nSurfSup > 10) {
    // The lowest ten levels are marked invalid; the retrieval stands.
    zorb.bad_low_atm = 1;
    zorb.N_valid_bottom = zorb.nSurfSup - 10;
    zorb.Press_valid_bottom = pressure(zorb.nSurfSup - 10);
  }
  if (liqwat > z.liqwat_thresh) {
    fire(FINRET_RC_FAILED);
    threshold_msg(FINRET_LIQUID, ifov, z.liqwat_thresh, liqwat);
  }
  // ts_diff is 0 without an initial retrieval, so for a limit of zero or more this test cannot
  // fire then.
  if (ts_diff > t.ts_init_final) {
    fire(FINRET_RC_FAILED);
    threshold_msg(FINRET_TS_DIFF, ifov, t.ts_init_final, ts_diff);
  }
  const bool r13 = totcld >= z.totcld_1_thresh;
  zorb.fcc_too_cloudy = mwret.fcc_too_cloudy = r13 ? 1 : 0;
  if (r13) {
    fire(FINRET_RC_CLOUDY);
    threshold_msg(FINRET_TOO_CLOUDY, ifov, z.totcld_1_thresh, totcld);
  }
  if (zorb.Initial_CC_score >= z.pliv_score_1_thresh) {
    fire(FINRET_RC_CLOUDY);
    threshold_msg(FINRET_ICC_SCORE, ifov, z.pliv_score_1_thresh, zorb.Initial_CC_score);
  }
  // An output hinge set that would not fit the record rejects the infrared result.
  if (!reject && !union_fits(rp)) {
    fire(FINRET_RC_FAILED);
    vesk_msgf(FINRET_HINGE_UNION, MODULE, i2s(scan_set), i2s(ifov), i2s(UNION_ENTRIES));
  }

  // Result selection: the infrared result is always kept.
  irret = zorb;
  irerr = err;
  if (reject) {
    // Replaces the whole record, including nfinret and the attempt lists, which from here on are
    // those of mwret.
    zorb = mwret;
    if (list_fits(zorb.nfinret, 1, "finret_rej", ifov)) zorb.finret_rej[zorb.nfinret] = 1;
    zorb.MW_ret_used = 1;
    zorb.bad_final_o3 = 1;
    zorb.Qual_Cloud_OLR = 1;
    // On a rejection these quality flags all get 2, the value that also serves below as the start
    // for an accepted result.
    for (uint16_t* q : {&zorb.Qual_H2O, &zorb.Qual_CO, &zorb.Qual_CO2, &zorb.Qual_O3, &zorb.Qual_CH4,
                        &zorb.Qual_Temp_Profile_Top, &zorb.Qual_Temp_Profile_Mid, &zorb.Qual_Temp_Profile_Bot,
                        &zorb.Qual_Surf, &zorb.Qual_CC_Rad})
      *q = 2;
    err = mwerr;
    zorb.bad_final_surf = 0;
  } else {
    zorb.MW_ret_used = 0;
    zorb.bad_final_o3 = 0;
    zorb.bad_final_surf = 0;
  }
  zorb.bad_final_temp = zorb.bad_final_h2o = zorb.bad_final = 0;

  // Output surface hinge points.
  if (!reject) {
    // The return value can be dropped, because union_fits has already tested the same lists.
    output_hinges(rp.nhinge_emis, rp.freq_fg, rp.emis_fg, rp.rho_fg, rp, zorb);
    const int32_t nout = zorb.numHingeSurf;
    // Without retrieval hinges there are no errors to bring to the output points, so they get the
    // fill value.
    if (z.numemret > 0)
      trap2(nout, z.numemret, rp.emiserr, err.emisIRStd, z.freqemret, zorb.freqEmis);
    else
      std::fill(err.emisIRStd, err.emisIRStd + nout, L2_FILL);
    // The rho errors are given only for dn equal to 1; otherwise the fill value is written.
    if (z.numrhoret > 0 && zorb.dn == 1)
      trap2(nout, z.numrhoret, rp.rhoerr_hinge, err.rhoIRStd, z.freqrhoret, zorb.freqEmis);
    else
      std::fill(err.rhoIRStd, err.rhoIRStd + nout, L2_FILL);
  } else {
    // output_hinges adds the corrections of rp to the given surface values. They are zeroed first,
    // so that the rejected infrared corrections do not get into the microwave surface.
    std::fill(std::begin(rp.emiscorr), std::end(rp.emiscorr), 0.0f);
    std::fill(std::begin(rp.rhocorr), std::end(rp.rhocorr), 0.0f);
    // The microwave record's own hinge set stands when the union would not fit.
    output_hinges(rp.nhinge_rho, mwret.freqEmis, mwret.emisIRStd, mwret.rhoIRStd, rp, zorb);
    // Clamped, since the count may still be the one that came with the microwave record.
    const int32_t nout = std::clamp<int32_t>(zorb.numHingeSurf, 0, UNION_ENTRIES);
    std::fill(err.emisIRStd, err.emisIRStd + nout, L2_FILL);
    std::fill(err.rhoIRStd, err.rhoIRStd + nout, L2_FILL);
  }

  // Outgoing longwave radiation and the diagnostics.
  set_sublabel(zorb, zorb, "ret_olr");
  zorb.clear_lw_resid = static_cast<int8_t>(rp.clear_lw);
  int32_t iret = 0;
  const int32_t nlev = LEVELS;
  ret_olr(zorb, err, nlev, l2h_ret.plev, iret);
  // Written after the selection, so a microwave result also shows the numbers of the infrared
  // attempt it replaces.
  zorb.Phys_RCode = v.rcode;
  zorb.CCfinal_Resid = rp.ccresid0;
  zorb.Tdiff_IR_MW_ret = v.rmsamsu;
  zorb.AMSU_Chans_Resid = v.amsu_rms;
  zorb.TotCld_4_CCfinal = totcld;
  zorb.TotCld_below_500mb = totcld500;
  zorb.CCfinal_Noise_Amp = v.ampl_eta;
  zorb.Surf_Resid_Ratio = v.qualsrf;
  zorb.Temp_Resid_Ratio = v.qualtmp;

  // Grading of an accepted result: the water and trace-gas flag W and the level G.
  if (!reject) {
    // Returns true when the limit is reached, so a value equal to it already fails. Each failure
    // is logged.
    auto test = [&](float value, float thresh, pgs_status code) {
      if (value < thresh) return false;
      threshold_msg(code, ifov, thresh, value);
      return true;
    };
    const float liq10 = zorb.totCldH2OStd / 10.0f;
    bool w = true;
    // The test stands before && w so that it is run even when w is already false; otherwise the
    // later messages would be missing. The low lines below use || in the same way.
    w = !test(zorb.CC1_Resid, z.etarej_wo_thresh, FINRET_CC_RESID) && w;
    w = !test(zorb.CCfinal_Noise_Amp, z.amp_wo_thresh, FINRET_NOISE_AMP) && w;
    w = !test(liq10, z.liqwat_wo_thresh, FINRET_LIQUID) && w;

    // g starts at 2 and drops to 1 if one limit of the first set is reached. Each further set is
    // tried only from the grade below it: passing the second gives 3, the third 4, the last 5. A
    // result that passes the second set but fails the third stays at 3.
    int32_t g = 2;
    bool low = false;
    low = test(zorb.CC1_Resid, ocean ? z.etarej_2_ocean_thresh : z.etarej_2_notocean_thresh, FINRET_CC_RESID) || low;
    low = test(zorb.Surf_Resid_Ratio, ocean ? z.qualsrf_2_ocean_thresh : z.qualsrf_2_notocean_thresh,
               FINRET_SURF_RESID) ||
          low;
    low = test(zorb.CC1_noise_eff_amp_factor, ocean ? z.aeff1_2_ocean_thresh : z.aeff1_2_notocean_thresh,
               FINRET_EFF_AMP) ||
          low;
    low = test(liq10, z.liqwat_2_thresh, FINRET_LIQUID) || low;
    low = test(zorb.Tdiff_IR_MW_ret, z.irmw_2_thresh, FINRET_IR_MW_DIFFER) || low;
    low = test(zorb.AMSU_Chans_Resid, z.amsu_resid_2_thresh, FINRET_AMSU_RESID) || low;
    low = test(zorb.CCfinal_Noise_Amp, z.amp_2_thresh, FINRET_NOISE_AMP) || low;
    low = test(zorb.Temp_Resid_Ratio, z.qualtmp_2_thresh, FINRET_TEMP_RESID) || low;
    low = test(zorb.Initial_CC_score, z.pliv_score_2_thresh, FINRET_ICC_SCORE) || low;
    if (low) g = 1;
    if (g == 2) {
      low = false;
      low = test(zorb.CC1_Resid, z.etarej_3_thresh, FINRET_CC_RESID) || low;
      low = test(zorb.CC1_noise_eff_amp_factor, z.aeff1_3_thresh, FINRET_EFF_AMP) || low;
      low = test(ts_diff, z.ts_init_final_3_thresh, FINRET_TS_DIFF) || low;
      // This limit applies over ocean only; elsewhere the grade does not depend on it here.
      if (ocean) low = test(zorb.CC_noise_eff_amp_factor, z.aeff_3_ocean_thresh, FINRET_EFF_AMP) || low;
      g = low ? 2 : 3;
    }
    if (g == 3) {
      low = false;
      low = test(zorb.CC_noise_eff_amp_factor, z.aeff_4_thresh, FINRET_EFF_AMP) || low;
      low = test(ts_diff, z.ts_init_final_4_thresh, FINRET_TS_DIFF) || low;
      low = test(zorb.CC1_noise_eff_amp_factor, z.aeff1_4_thresh, FINRET_EFF_AMP) || low;
      low = test(liq10, z.liqwat_4_thresh, FINRET_LIQUID) || low;
      low = test(zorb.Initial_CC_score, z.pliv_score_4_thresh, FINRET_ICC_SCORE) || low;
      g = low ? 3 : 4;
    }
    if (g == 4) g = test(zorb.CC1_noise_eff_amp_factor, z.aeff1_5_thresh, FINRET_EFF_AMP) ? 4 : 5;

    zorb.Qual_Cloud_OLR = 0;
    // Clears one bit and leaves the others: 48 becomes 16.
    zorb.RetQAFlag = static_cast<uint16_t>(zorb.RetQAFlag & ~QA_FINAL_CLOUD);
    zorb.Qual_Temp_Profile_Top = 0;
    // Starts from 2 so that the lines below only have to improve the flags that w and g allow.
    for (uint16_t* q : {&zorb.Qual_Temp_Profile_Mid, &zorb.Qual_Temp_Profile_Bot, &zorb.Qual_Surf, &zorb.Qual_CC_Rad,
                        &zorb.Qual_H2O, &zorb.Qual_O3, &zorb.Qual_CO, &zorb.Qual_CH4, &zorb.Qual_CO2})
      *q = 2;
    if (w) {
      // The gases depend on w alone, not on g, so water may get 0 while the temperature flags stay
      // at 2 for g = 1.
      zorb.Qual_H2O = zorb.Qual_O3 = 0;
      // A trace gas needs its step switched on as well. An accepted result has v.rcode equal to 0,
      // so a non-zero rcode_trace comes from the trace steps, and it holds back all three gases.
      if (z.doco != 0 && v.rcode_trace == 0) zorb.Qual_CO = 0;
      if (z.doch4 != 0 && v.rcode_trace == 0) zorb.Qual_CH4 = 0;
      if (z.doco2 != 0 && v.rcode_trace == 0) zorb.Qual_CO2 = 0;
    }
    if (g >= 2) {
      zorb.Qual_Temp_Profile_Mid = 0;
      zorb.Qual_Temp_Profile_Bot = 1;
      // For g = 2 or 3 over ocean the surface flag stays at 2; it becomes 1 only from g = 4.
      if (!ocean) zorb.Qual_Surf = 1;
      zorb.Qual_CC_Rad = 0;
    }
    if (g >= 3) zorb.Qual_Temp_Profile_Bot = 0;
    if (g >= 4) zorb.Qual_Surf = 1;
    if (g >= 5) zorb.Qual_Surf = 0;
  }

  // Attempt bookkeeping.
  if (list_fits(zorb.nfinret, 1, "finret_rej", ifov)) zorb.nfinret += 1;
  if (list_fits(zorb.ndiag, DIAG_PER_ATTEMPT, "diagval", ifov)) {
    // The order is fixed: norm and noise of the surface, temperature, water and ozone steps, then
    // amsu_rms and ccresid. Readers of diagval find attempt k, counted from 0, at 10 * k.
    const float d[DIAG_PER_ATTEMPT] = {rp.cnv_surf.cnorm, rp.cnv_surf.cnoise, rp.cnv_temp.cnorm, rp.cnv_temp.cnoise,
                                       rp.cnv_watr.cnorm, rp.cnv_watr.cnoise, rp.cnv_ozon.cnorm, rp.cnv_ozon.cnoise,
                                       v.amsu_rms,        rp.ccresid};
    std::copy(d, d + DIAG_PER_ATTEMPT, zorb.diagval + zorb.ndiag);
    zorb.ndiag += DIAG_PER_ATTEMPT;
  }
}

// cc is not const, as it is handed to etacheck between the passes; the judgement sees it as it
// stands after that.
void zorb_retrieval(vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb,
                    level2_data& l2d_cc, level2_data& mwret, const level2_data& mwerr, level2_data& zorb, ret_parm& rp,
                    level2_data& err, level2_data& irret, level2_data& irerr, int32_t& rc, const int32_t& rc_initial,
                    const int32_t& ifov) {
  const zorb_ret_control_block& z = zorb_ret_control;
  level2_data& b = sw.l2d_b;
  zorb_seq_values v;
  float qualwat = 9999.0f, qualozo = 9999.0f, qualams = 9999.0f, qualcld = 9999.0f, qualco = 9999.0f,
        qualch4 = 9999.0f;
  float amsu_bias = 0.0f;
  int32_t ipass = 1;
  rc = 0;
  std::fill(std::begin(sw.qnedn_ccr), std::end(sw.qnedn_ccr), 0.0f);
  // Levels below the surface are not filled later, so they stay at 0 and do not show values of the
  // last footprint.
  std::fill(std::begin(sw.amsutair), std::end(sw.amsutair), 0.0f);

  // Pass 1 from the final clearing's state, its skin temperature and surface corrections.
  zorb_restore_surface(l2d_cc, err, rp);
  set_sublabel(l2d_cc, zorb, "retsurfc-1");
  // From here the state alternates: b after the surface and water steps, zorb after temperature
  // and ozone. Adding or removing a step shifts which record is current.
  retsurfc(l2d_cc, b, cc, amsu, hsb, ipass, rp, err, ifov, v.qualsrf, v.rcode);
  // The line numbers in these labels are fixed values that do not follow changes to the code.
  qa_record(ifov, "Surface_Retrieval", 323, b);
  set_sublabel(l2d_cc, zorb, "rettmpc-1");
  rettmpc(cc, amsu, hsb, b, zorb, rp, ipass, err, ifov, v.qualtmp, v.rcode);
  qa_record(ifov, "Temperature_Retrieval", 344, zorb);
  set_sublabel(l2d_cc, zorb, "retwatc");
  const int32_t ir_mode = 0;
  retwatc(cc, amsu, hsb, zorb, b, rp, ir_mode, err, rc_initial, ifov, qualwat, v.rcode);
  qa_record(ifov, "WaterVapor_Retrieval", 360, b);
  set_sublabel(l2d_cc, zorb, "retozonc");
  retozonc(cc, b, zorb, rp, err, ifov, qualozo, v.rcode);
  qa_record(ifov, "Ozone_Retrieval", 376, zorb);
  set_sublabel(l2d_cc, zorb, "btamsu-1");
  btamsu(zorb, amsu, amsu_bias, v.amsu_rms, rp, ifov);

  // Pass 2: the microwave step, the last clearing, surface and temperature again.
  int32_t iter_eta = 2;
  ipass = 2;
  set_sublabel(l2d_cc, zorb, "retamsuc");
  const int32_t no_surface = 0, correlated = 1;
  retamsuc(cc, amsu, hsb, zorb, b, rp, no_surface, err, ipass, correlated, ifov, qualams, v.rcode);
  // The microwave step left its result in b, while etacheck and the restore below work on zorb.
  zorb = b;
  qa_record(ifov, "AMSU_Only_Retrieval", 403, zorb);
  set_sublabel(l2d_cc, zorb, "etacheck");
  etacheck(zorb, rp.spots, cc, iter_eta, v.ampl_eta, rc, rp, err, ifov, qualcld, v.rcode, sw.qnedn_ccr);
  // Must follow etacheck, which receives qnedn_ccr and rc. zorb_judge reads this entry as the
  // effective amplification.
  rp.ampl_eff[3] = zorb_surface_noise(cc, sw.qnedn_ccr, rc);

  zorb_restore_surface(zorb, err, rp);
  set_sublabel(l2d_cc, zorb, "retsurfc-2");
  // The same quality fields are passed as in pass 1, so the judgement gets what they hold after
  // the second pass.
  retsurfc(zorb, b, cc, amsu, hsb, ipass, rp, err, ifov, v.qualsrf, v.rcode);
  qa_record(ifov, "Surface_Retrieval", 463, b);
  const int32_t ncc = std::clamp(l2d_cc.nSurfSup, 0, LEVELS);
  // Taken between the surface and the temperature step, so the comparison below shows what the
  // temperature step alone changed.
  std::copy(b.TAirSup, b.TAirSup + ncc, sw.amsutair);
  set_sublabel(l2d_cc, zorb, "rettmpc-2");
  rettmpc(cc, amsu, hsb, b, zorb, rp, ipass, err, ifov, v.qualtmp, v.rcode);
  qa_record(ifov, "Temperature_Retrieval", 485, zorb);

  // The two lowest slabs of the lower atmosphere against the profile after the surface step.
  {
    // At least 13, so that n - 12 is still a valid level.
    const int32_t n = std::clamp(zorb.nSurfSup, 13, LEVELS);
    // Five borders make four slabs. For n = 97 they are 1, 85, 89, 93 and 97, so the last two
    // slabs cover levels 89 to 93 and 93 to 97.
    const int32_t levqual[5] = {1, n - 12, n - 8, n - 4, n};
    float tmpnews[4], tmpamsus[4];
    const int32_t nb = 5;
    fin2slb(zorb.TAirSup, tmpnews, levqual, nb, l2h_ret.plev);
    fin2slb(sw.amsutair, tmpamsus, levqual, nb, l2h_ret.plev);
    const float d3 = tmpnews[2] - tmpamsus[2], d4 = tmpnews[3] - tmpamsus[3];
    // Root mean square of the two differences: 1 and 7 give sqrt(50 / 2) = 5.
    v.rmsamsu = std::sqrt((d3 * d3 + d4 * d4) * 0.5f);
  }
  set_sublabel(l2d_cc, zorb, "btamsu-2");
  btamsu(zorb, amsu, amsu_bias, v.amsu_rms, rp, ifov);

  // The trace gases: their failures stay out of the step failure flag.
  v.rcode_trace = v.rcode;
  if (z.doco != 0) {
    set_sublabel(l2d_cc, zorb, "retco");
    retco(cc, zorb, b, rp, err, ifov, qualco, v.rcode_trace);
    // Copied back after each gas, so the next gas and the judgement start from the updated state.
    zorb = b;
  }
  if (z.doch4 != 0) {
    set_sublabel(l2d_cc, zorb, "retch4");
    retch4(cc, zorb, b, rp, err, ifov, qualch4, v.rcode_trace);
    zorb = b;
  }
  if (z.doco2 != 0) {
    set_sublabel(l2d_cc, zorb, "retco2");
    retco2(cc, zorb, b, rp, err, ifov, qualco2, v.rcode_trace);
    zorb = b;
  }
  reschan(zorb, amsu, hsb, cc, rp, ifov);

  // Set before the judgement, so the infrared copy made there carries this label too.
  set_sublabel(l2d_cc, zorb, "ret_olr");
  zorb_judge(v, cc, mwret, mwerr, zorb, rp, err, irret, irerr, rc, ifov);
}

// Codes the outcome in retrieval_type: 0 or 10 for an accepted result, 20 or 30 for a rejected
// one, with the higher of each pair when bad_1st is set in best. The flag bit is cleared on
// success and left alone otherwise.
void zorb_driver_flags(const int32_t& rc, const level2_data& best, level2_data& zorb) {
  if (rc == 0) {
    zorb.bad_final_ir = 0;
    zorb.RetQAFlag = static_cast<uint16_t>(zorb.RetQAFlag & ~QA_FINAL_RET);
    zorb.retrieval_type = best.bad_1st == 0 ? 0 : 10;
  } else {
    zorb.bad_final_ir = 1;
    zorb.retrieval_type = best.bad_1st == 0 ? 20 : 30;
  }
}

// ifov counts from 1 and selects the same entry in each global array and in both result lists.
void ret_driver_fl2(const int32_t& ifov, int32_t* ret_final, int32_t* ret_initial) {
  const int32_t i = ifov - 1;
  for (level2_data* r : {&l2d_best[i], &l2d_cc[i], &l2d_zorb[i]}) zorb_stage_label(*r, "Final-Ret");
  scan_set_record& s = scan_set_data[i];
  zorb_retrieval(s.vesk_cc, s.amsu, l1d_mhs_avg[i], l2d_cc[i], l2d_zorb_mwret[i], l2d_zorb_mwerr[i], l2d_zorb[i],
                 lzorb_ret_data[i], l2d_zorb_err[i], l2d_zorb_irret[i], l2d_zorb_irerr[i], ret_final[i], ret_initial[i],
                 ifov);
  // Must come before l2d_best is overwritten, since the flags depend on the bad_1st of the earlier
  // stage.
  zorb_driver_flags(ret_final[i], l2d_best[i], l2d_zorb[i]);
  l2d_best[i] = l2d_zorb[i];
}
