// Calibration temperatures of a scan (stage 2): the warm bias and nonlinearity interpolated
// in receiver temperature, the warm-load brightness temperature, and the cold-space
// brightness temperature with its space-view sidelobe correction.
#include <cmath>

#include "cal_state.h"
#include "mw_calib.h"
#include "mw_instrument.h"
#include "mw_steps.h"
#include "radiation.h"
#include "science.h"

pgs_status doRecTempInterps(const mwAncRecInterp& ri, const mwEngSlot* eng, mwCalTempSlot* calTemp) {
  const mw_instrument& in = mwInst();
  for (int32_t c = 0; c < in.nch; ++c) {
    const int32_t d = in.devOfCh[c];
    const mwQualTemps& q = eng->qual[d];
    mwCalTemp& t = calTemp->ch[c];
    t.trec = q.recTemp;
    if (q.recFailed) {
      t.warmBias = t.nlCoef = VESK_FILL;
      t.recFailed = 1;
      continue;
    }
    t.recFailed = 0;
    const int set = in.pl2AllowedForCh[c] && eng->dev[d].pl2Flag ? 1 : 0;
    const int prt = q.backupUsed ? 1 : 0;
    const double* ref = ri.refTVal[d][set][prt];
    // Two segments, split at the middle reference temperature (which belongs to the lower
    // one); the end segments extrapolate.
    const int k = std::isnan(t.trec) || t.trec <= ref[1] ? 0 : 1;
    const double f = (t.trec - ref[k]) / (ref[k + 1] - ref[k]);
    const double* b = ri.warmTBiasVal[c][set];
    const double* n = ri.nlCoefVal[c][set];
    t.warmBias = b[k] + f * (b[k + 1] - b[k]);
    t.nlCoef = n[k] + f * (n[k + 1] - n[k]);
  }
  return 0;
}

pgs_status convertPRTtoBBTemp(const mwAncBB& bb, const mwEngSlot* eng, mwCalTempSlot* calTemp, mwTrackQA* qa) {
  const mw_instrument& in = mwInst();
  for (int32_t c = 0; c < in.nch; ++c) {
    const mwQualTemps& q = eng->qual[in.devOfCh[c]];
    mwCalTemp& t = calTemp->ch[c];
    if (q.warmFailed || t.recFailed) {
      t.tw = t.twErr = t.tbw = t.tbwErr = VESK_FILL;
      t.twFailed = t.tbwFailed = 1;
      qa->ch[c].warmTempFailed = 1;
      continue;
    }
    t.tw = q.warmTemp + t.warmBias;
    t.twErr = bb.bbTFixedErr[c];
    t.twFailed = 0;
    t.tbw = bb.emisVal[c] * (bb.bbCorrCoef[c][0] + bb.bbCorrCoef[c][1] * t.tw);
    const double emis_part = bb.emisErr[c] * t.tbw / bb.emisVal[c];
    t.tbwErr = std::sqrt(bb.bbTFixedErr[c] * bb.bbTFixedErr[c] + emis_part * emis_part);
    t.tbwFailed = 0;
  }
  return 0;
}

double coldSpaceBrightnessTemp(double nu, double t) {
  const double c2nu = RAD_CONST_1969.c2 * nu;
  return c2nu * (0.5 + 1.0 / std::expm1(c2nu / t));
}

pgs_status processTemps(const mwAncData& anc, mwEngSlot* eng, mwGeoSlot* geo, mwCalTempSlot* calTemp,
                        mwTrackQA* qa) {
  constexpr const char* module = "processTemps";
  const mw_instrument& in = mwInst();
  mwSubStep(module, "doRecTempInterps", doRecTempInterps(anc.recInterp, eng, calTemp));
  mwSubStep(module, "convertPRTtoBBTemp", convertPRTtoBBTemp(anc.bb, eng, calTemp, qa));
  // The cold-space brightness temperature; until the space-view correction applies (or where
  // it finds no latitude bracket), the cold temperature of the scan is Tc0 itself.
  mwCalibState& st = mwCalState();
  if (!st.tc0Ready) {
    for (int32_t c = 0; c < in.nch; ++c) st.tc0[c] = coldSpaceBrightnessTemp(anc.wavenumber[c], anc.spaceCal.coldSpaceT);
    st.tc0Ready = 1;
  }
  for (int32_t c = 0; c < in.nch; ++c) {
    mwCalTemp& t = calTemp->ch[c];
    t.tc0 = t.tc = st.tc0[c];
    t.tc0Err = t.tcErr = 0.0;
    t.tc0Failed = t.tcFailed = 0;
  }
  mwSubStep(module, "correctSpaceSidelobes", correctSpaceSidelobes(anc.spaceSL, eng, geo, calTemp, qa));
  return 0;
}
