// The stage drivers of the two cloud clearings: they label the footprint's records, run the
// pass on the footprint's slices of the scan-set arrays and turn its return code into flags,
// RetQAFlag bits, retrieval_type and the footprint's best record.
#include <algorithm>

#include "l2_blocks.h"
#include "science.h"
#include "level2_records.h"
#include "qa_support_globals.h"
#include "ret_parm.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "zorb_passes.h"

namespace {

constexpr uint16_t QA_NO_INITIAL_CC = 2;   // RetQAFlag: initial cloud clearing rejected or not attempted
constexpr uint16_t QA_NO_FINAL_CC = 8;     // RetQAFlag: final cloud clearing rejected or not attempted
constexpr int8_t NOT_PROCESSABLE = 100;    // retrieval_type of a footprint without retrieval
constexpr int8_t MW_ONLY = 30;             // retrieval_type: only the microwave stage succeeded

void stage_label(level2_data& r, const char* text) {
  cc_label(r.stage_label, text);
  cc_label(r.stage_label2, "");
}

}  // namespace

// The pass writes through references into the scan-set arrays, so its results stand in l2d_cc,
// l2d_zorb_mwret and ret_initial when it returns. This driver then adds the flags and picks which
// record becomes the footprint's best. Footprint counts from 1, the arrays from 0.
void ret_driver_ccc(const int32_t& footprint, const int32_t& scan, const int32_t& modis, int32_t* ret_initial) {
  static const char* MODULE = "ret_driver_ccc()";
  const int32_t f = footprint - 1;
  level2_data& best = l2d_best[f];
  level2_data& cc2 = l2d_cc[f];
  level2_data& mwret = l2d_zorb_mwret[f];
  l2d_pliv[f].dn = l2d_mw[f].dn;
  l2d_guess[f].dn = l2d_mw[f].dn;
  for (level2_data* r : {&best, &cc2, &l2d_pliv[f], &l2d_guess[f]}) stage_label(*r, "Initial-CC");
  // A reference into the caller's array: the code the pass leaves here is what ret_driver_fcc
  // later receives as ret_initial[f].
  int32_t& rc = ret_initial[f];
  rc = 0;
  const int32_t i_ret_pass = 1;
  scan_set_record& s = scan_set_data[f];
  cloud_clearing_1(i_ret_pass, &s.vesk[0][0], s.amsu, &s.hsb[0][0], best, mwret, l2d_zorb_mwerr[f], cc2, s.vesk_cc,
                   l1d_mhs_avg[f], lzorb_ret_data[f], l2d_zorb_err[f], rc, footprint, modis);
  // Taken now because the copies at the end replace best, and its retrieval_type with it.
  const bool processable = best.retrieval_type != NOT_PROCESSABLE;
  if (processable) mwret.retrieval_type = MW_ONLY;
  if (rc != 0) {
    vesk_msgf(CCC_FAILED, MODULE, i2s(scan), i2s(footprint));
    for (level2_data* r : {&cc2, &mwret}) {
      r->icc_too_cloudy = 1;
      r->bad_1st_cc = 1;
      r->bad_1st = 1;
    }
    // A rejection gets the general message alone; other nonzero codes are also logged with their
    // value.
    if (rc != CC1_REJECTED) vesk_msgf(CCC_FAILED_CODE, MODULE, i2s(scan), i2s(footprint), i2s(rc));
  } else {
    for (level2_data* r : {&cc2, &mwret}) {
      r->icc_too_cloudy = 0;
      r->bad_1st_cc = 0;
    }
    // Only this bit is cleared: a flag word of 10 becomes 8, so the final clearing's bit stays set
    // until ret_driver_fcc succeeds.
    cc2.RetQAFlag = static_cast<uint16_t>(cc2.RetQAFlag & ~QA_NO_INITIAL_CC);
    mwret.RetQAFlag = cc2.RetQAFlag;
  }
  // A processable footprint takes the microwave record whether or not the clearing succeeded.
  // Otherwise best becomes the clearing's record, except after CC1_STOPPED, which leaves best as
  // it was.
  if (processable)
    best = mwret;
  else if (rc != CC1_STOPPED)
    best = cc2;
}

void ret_driver_fcc(const int32_t& footprint, const int32_t& scan, const int32_t& modis, int32_t* ret_final,
                    int32_t* ret_initial) {
  static const char* MODULE = "ret_driver_fcc()";
  // One record serves successive calls, so calls must not overlap. It is copied out whole, to
  // l2d_cc on success or to best on failure.
  static level2_data l2d_fcc;
  const int32_t f = footprint - 1;
  level2_data& best = l2d_best[f];
  level2_data& mwret = l2d_zorb_mwret[f];
  const level2_data& mw = l2d_mw[f];
  best.no_final = 0;
  mwret.no_final = 0;
  stage_label(best, "Final-CC");
  int32_t& rc = ret_final[f];
  rc = 0;
  mwret.bad_final = 0;
  // Without an initial retrieval the microwave profiles and surface values become the starting
  // state, so they must be in best before the pass gets it.
  if (best.no_initial == 1) {
    std::copy(std::begin(mw.TAirSup), std::end(mw.TAirSup), best.TAirSup);
    std::copy(std::begin(mw.H2OCDSup), std::end(mw.H2OCDSup), best.H2OCDSup);
    best.TSurfStd = mw.TSurfStd;
    best.emismwpar = mw.emismwpar;
  }
  best.dn = mw.dn;
  l2d_zorb[f].dn = mw.dn;
  scan_set_record& s = scan_set_data[f];
  zorb_cloud_clearing(&s.vesk[0][0], s.amsu, &s.hsb[0][0], best, mwret, l2d_zorb_mwerr[f], l2d_fcc, s.vesk_cc,
                      l1d_mhs_avg[f], lzorb_ret_data[f], l2d_zorb_err[f], rc, ret_initial[f], footprint, modis);
  const level2_data& cc2 = l2d_cc[f];
  // These values come from the initial clearing. They have to be copied before l2d_cc[f] is
  // overwritten below, since cc2 refers to that same record.
  for (level2_data* r : {&l2d_fcc, &mwret}) {
    r->icc_low_contrast = cc2.icc_low_contrast;
    r->icc_bad_rad = cc2.icc_bad_rad;
    r->icc_contrast = cc2.icc_contrast;
  }
  // Bounds the copy and the fill below; a negative channel count gives an empty range.
  const int32_t nchan = std::clamp(freqs.nchan_ir, 0, RET_PARM_CHANNELS);
  float* radiance_err = s.vesk_cc_err.radiances;
  if (rc == 0) {
    l2d_fcc.bad_final_cc = 0;
    l2d_fcc.bad_final = 0;
    mwret.bad_final_cc = 0;
    l2d_fcc.RetQAFlag = static_cast<uint16_t>(l2d_fcc.RetQAFlag & ~QA_NO_FINAL_CC);
    l2d_cc[f] = l2d_fcc;
    mwret.RetQAFlag = l2d_fcc.RetQAFlag;
    std::copy(lzorb_ret_data[f].nedn_cc, lzorb_ret_data[f].nedn_cc + nchan, radiance_err);
  } else {
    // On failure l2d_cc keeps the initial clearing's record, while best takes the failed one with
    // its flags, and the radiance errors become fill.
    vesk_msgf(FCC_FAILED, MODULE, i2s(scan), i2s(footprint), i2s(rc));
    l2d_fcc.bad_final_temp = 0;
    l2d_fcc.bad_final_surf = 0;
    l2d_fcc.bad_final_h2o = 0;
    l2d_fcc.bad_final = 0;
    l2d_fcc.bad_final_o3 = 1;
    l2d_fcc.bad_final_cc = 1;
    std::fill(radiance_err, radiance_err + nchan, L2_FILL);
    best = l2d_fcc;
  }
}
