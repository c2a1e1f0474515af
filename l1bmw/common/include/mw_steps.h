// The steps the scan pipeline runs on each scan, besides loading. Each returns 0 or a status
// code; the driver logs a non-fatal status and goes on, and ends the run on a fatal one.
//
// Stage 1 (scan i, just loaded): resetTrackingQA, processCalInputs.
// Stage 2 (scan j = i - nHwSmooth): smoothCalCounts, processTemps, computeCalibCoefs,
//   calcAntTemps.
// Stage 3 (scan k = j - nHwDeconv, a scan of the current granule): correctNearSidelobes,
//   initL1bScanData, unloadL1bScanlineData, processQA (its sub-steps below), genL1bScanline.
// Before the loop: initVESKGlobals, setGranAncData, initStatsQA, clearSumTrackingQA,
//   clearSumCustomerQA.
#pragma once
#include <cstdint>

#include "mw_anc.h"
#include "mw_records.h"
#include "mw_window.h"
#include "pgs_types.h"

// ---- Start-up ----------------------------------------------------------------------------
// pge_initialize, the timer title, the granule header cleared; a build whose instrument is
// not that of run parameter 1001 gives a fatal status after its message.
pgs_status initVESKGlobals(const char* module, int argc, char** argv);
// Channel frequency data into the granule header.
pgs_status setGranAncData(const mwAncData& anc);
// Granule QA summaries and counters.
pgs_status initStatsQA(const mwAncData& anc);
pgs_status clearSumTrackingQA();
pgs_status clearSumCustomerQA();

// ---- Stage 1 -------------------------------------------------------------------------------
pgs_status resetTrackingQA(mwTrackQA* qa);
// Qualification of the receiver and warm-load PRTs and of the calibration counts.
pgs_status processCalInputs(const mwAncData& anc, mwEngSlot* eng, mwCalCntSlot* warm, mwCalCntSlot* cold,
                            mwTrackQA* qa, mwStateSlot* state);

// ---- Stage 2 -------------------------------------------------------------------------------
// Smoothing of the averaged counts of scan s over the loaded scans s - nS .. s + nS.
pgs_status smoothCalCounts(const scanWindow& w, const mwAncCalCntLim& limits, double* smoothWeights,
                           mwCalCntSlot* warmRing, mwCalCntSlot* coldRing, mwTrackQA* qa,
                           mwStateSlot* stateRing, int32_t s);
// Receiver-temperature interpolation, warm-load and cold-space brightness temperatures,
// space-view sidelobe correction.
pgs_status processTemps(const mwAncData& anc, mwEngSlot* eng, mwGeoSlot* geo, mwCalTempSlot* calTemp,
                        mwTrackQA* qa);
pgs_status computeCalibCoefs(const mwAncData& anc, mwCalCntSlot* warm, mwCalCntSlot* cold,
                             mwCalTempSlot* calTemp, mwCalCoefSlot* calCoef, mwTrackQA* qa);
// Antenna temperatures, their errors and the far-sidelobe correction.
pgs_status calcAntTemps(const mwAncData& anc, mwGeoSlot* geo, mwEngSlot* eng, mwCalCoefSlot* calCoef,
                        mwCalTempSlot* calTemp, mwSceneCntSlot* scene, mwTempSlot* antTemp,
                        mwTempSlot* farCorr, mwTrackQA* qa, mwStateSlot* state);

// ---- Stage 3 -------------------------------------------------------------------------------
// Deconvolution of the far-corrected temperatures of scans s - nD .. s + nD into `result`.
pgs_status correctNearSidelobes(const scanWindow& w, const mwAncNearSL& nearSL, mwTempSlot* farCorrRing,
                                mwTempSlot* result, mwTrackQA* qa, int32_t s);
// The level-1B line: headers carried over, footprint heads copied.
pgs_status initL1bScanData(const scanId& id);
pgs_status unloadL1bScanlineData(const mwAncData& anc, mwEngSlot* eng, mwCalCoefSlot* calCoef,
                                 mwCalTempSlot* calTemp, mwCalCntSlot* warm, mwCalCntSlot* cold,
                                 mwTempSlot* antTemp, mwTempSlot* result, mwStateSlot* state);
// Writes the line into the level-1B product (and its QA supplement).
pgs_status genL1bScanline(const scanId& id);

// Sub-steps of processQA, in order.
pgs_status procCustomerQA(const mwAncData& anc, mwGeoSlot* geo, mwEngSlot* eng, mwCalCoefSlot* calCoef,
                          mwCalTempSlot* calTemp, mwCalCntSlot* warm, mwCalCntSlot* cold, mwTrackQA* qa,
                          mwStateSlot* state, mwCustomerQA* cust);
pgs_status unloadCustomerQA(mwCustomerQA* cust, mwStateSlot* state);
pgs_status unloadTrackingQA(mwTrackQA* qa, mwStateSlot* state);
pgs_status accumStatsQA(const scanId& id, mwCustomerQA* cust, mwStateSlot* state);
pgs_status completeStatsQA();
pgs_status logScanlineErrors(const scanId& id, mwTrackQA* qa, mwStateSlot* state);
