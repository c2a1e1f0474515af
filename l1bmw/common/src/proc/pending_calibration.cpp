// Calibration steps of the scan pipeline that are not built yet: calibration temperatures,
// coefficients, antenna temperatures and the far-sidelobe correction (stage 2), and the
// near-sidelobe correction (stage 3). Each one
// returns 0 and computes nothing: the pipeline runs from end to end, and the slots keep the
// zeros they were cleared to. Replace this file with the real steps.
#include "mw_steps.h"

pgs_status processTemps(const mwAncData&, mwEngSlot*, mwGeoSlot*, mwCalTempSlot*, mwTrackQA*) { return 0; }

pgs_status computeCalibCoefs(const mwAncData&, mwCalCntSlot*, mwCalCntSlot*, mwCalTempSlot*, mwCalCoefSlot*,
                             mwTrackQA*) {
  return 0;
}

pgs_status calcAntTemps(const mwAncData&, mwGeoSlot*, mwEngSlot*, mwCalCoefSlot*, mwCalTempSlot*, mwSceneCntSlot*,
                        mwTempSlot*, mwTempSlot*, mwTrackQA*, mwStateSlot*) {
  return 0;
}

pgs_status correctNearSidelobes(const scanWindow&, const mwAncNearSL&, mwTempSlot*, mwTempSlot*, mwTrackQA*,
                                int32_t) {
  return 0;
}
