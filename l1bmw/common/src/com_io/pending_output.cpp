// Level-1B output and QA steps that are not built yet: the channel data of the granule
// header, the level-1B line (headers, footprints, calibration fields), the customer and
// tracking QA, the granule QA summaries and the write of the line. Each one returns 0 and
// does nothing: until the level-1B products exist a run writes no product. Replace this file
// with the real steps.
#include "mw_steps.h"

pgs_status setGranAncData(const mwAncData&) { return 0; }
pgs_status initStatsQA(const mwAncData&) { return 0; }
pgs_status clearSumTrackingQA() { return 0; }
pgs_status clearSumCustomerQA() { return 0; }

pgs_status initL1bScanData(const scanId&) { return 0; }

pgs_status unloadL1bScanlineData(const mwAncData&, mwEngSlot*, mwCalCoefSlot*, mwCalTempSlot*, mwCalCntSlot*,
                                 mwCalCntSlot*, mwTempSlot*, mwTempSlot*, mwStateSlot*) {
  return 0;
}

pgs_status genL1bScanline(const scanId&) { return 0; }

pgs_status procCustomerQA(const mwAncData&, mwGeoSlot*, mwEngSlot*, mwCalCoefSlot*, mwCalTempSlot*, mwCalCntSlot*,
                          mwCalCntSlot*, mwTrackQA*, mwStateSlot*, mwCustomerQA*) {
  return 0;
}
pgs_status unloadCustomerQA(mwCustomerQA*, mwStateSlot*) { return 0; }
pgs_status unloadTrackingQA(mwTrackQA*, mwStateSlot*) { return 0; }
pgs_status accumStatsQA(const scanId&, mwCustomerQA*, mwStateSlot*) { return 0; }
pgs_status completeStatsQA() { return 0; }
pgs_status logScanlineErrors(const scanId&, mwTrackQA*, mwStateSlot*) { return 0; }
