// Calibration steps of the scan pipeline that are not built yet: the space-view and
// far-sidelobe corrections (stage 2) and the near-sidelobe correction (stage 3). Each one
// returns 0 and computes nothing: the cold temperature stays Tc0 and the corrected
// temperatures keep the zeros they were cleared to. Replace this file with the real steps.
#include "mw_calib.h"
#include "mw_steps.h"

pgs_status correctSpaceSidelobes(const mwAncSpaceSL&, const mwEngSlot*, const mwGeoSlot*, mwCalTempSlot*, mwTrackQA*) {
  return 0;
}

pgs_status correctFarSidelobes(const mwAncFarSL&, const mwCalTempSlot*, const mwTempSlot*, mwTempSlot*) { return 0; }

pgs_status correctNearSidelobes(const scanWindow&, const mwAncNearSL&, mwTempSlot*, mwTempSlot*, mwTrackQA*,
                                int32_t) {
  return 0;
}
