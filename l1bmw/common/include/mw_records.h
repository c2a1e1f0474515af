// Per-scan records of the microwave level-1B pipeline. Every intermediate result of a scan
// lives in its slot of the ring buffers (mwRings) from loading (stage 1) through calibration
// (stage 2) to correction and output (stage 3); R passes later the slot is reused.
//
// Arrays are sized for the larger instrument; only the first nch channels, nfp footprints,
// ndev devices and nview views of the instrument of the run are used. Temperatures are
// kelvin. Failed or missing values are -9999 with their flag set; flags are 0 or 1.
#pragma once
#include <cstdint>

#include "mw_instrument.h"
#include "mw_window.h"

// ---------------------------------------------------------------------------------------
// Geolocation (filled when the scan is loaded).
struct mwGeoFootprint {
  double time;              // TAI93
  double lat;
  double lon;
  int32_t bad;              // 1 when time, latitude or longitude is the fill value
  double landFrac;
  double glintDist;         // sun-glint distance, km (-9999 unknown)
};
struct mwGeoSlot {
  double nadirTime;         // nadir time of the scan, TAI93
  double satLat;            // spacecraft latitude and longitude
  double satLon;
  int32_t bad;              // 1 when any of the three is the fill value
  mwGeoFootprint fp[MW_MAX_FP];
};

// ---------------------------------------------------------------------------------------
// Engineering values (filled when the scan is loaded) and the qualified temperatures
// (stage 1, input qualification).
struct mwDevEng {
  double recPrt[MW_REF_PRTS];          // receiver temperature: primary, backup PRT
  int32_t warmPrtsLoaded;              // warm-load PRTs of the level-1A line
  double warmPrt[MW_MAX_WARM_PRT];     // warm-load PRTs, ancillary-file order (AMSU-A centre
                                       // first); those not loaded are -9999
  int32_t coldCalPos;                  // space-view position 0..3
  int32_t pl2Flag;                     // 1: second phase-locked oscillator in use
  double moonAng[MW_MAX_VIEW];         // moon angle of each space view, degrees
  double bbScanAng[MW_MAX_VIEW];       // scan angle of each blackbody view
  double svScanAng[MW_MAX_VIEW];       // scan angle of each space view
};
struct mwQualTemps {
  double recTemp;                      // selected receiver temperature
  double warmTemp;                     // warm-load temperature
  int32_t backupUsed;                  // 1: the backup receiver PRT was selected
  int32_t recFailed;                   // 1: no receiver PRT passed
  int32_t warmFailed;                  // 1: no warm-load temperature
};
struct mwEngSlot {
  mwDevEng dev[MW_MAX_DEV];
  mwQualTemps qual[MW_MAX_DEV];
};

// ---------------------------------------------------------------------------------------
// Calibration counts of one target (warm: blackbody, cold: space), per channel.
struct mwCalCount {
  uint16_t raw[MW_MAX_VIEW];           // counts as read
  int32_t count[MW_MAX_VIEW];          // working counts (the moon correction changes space views)
  int32_t missing[MW_MAX_VIEW];        // 1 exactly when the raw count is 0xFFFE
  double avg;                          // mean of the accepted views
  int32_t avgFailed;
  double smoothed;                     // smoothed over the neighbouring scans
  double noise;                        // standard deviation of the averages in the window
  int32_t smoothFailed;
};
struct mwCalCntSlot {
  mwCalCount ch[MW_MAX_CH];
};

// Calibration coefficients, per channel: TA = a0 + a1 C + a2 C^2.
struct mwCalCoef {
  double a0, a0Err;
  double a1, a1Err;
  double a2, a2Err;
  int32_t failed;
};
struct mwCalCoefSlot {
  mwCalCoef ch[MW_MAX_CH];
};

// Calibration temperatures, per channel.
struct mwCalTemp {
  double tw, twErr;                    // warm-load temperature with its bias
  int32_t twFailed;
  double tc0, tc0Err;                  // cold-space brightness temperature
  int32_t tc0Failed;
  double tbw, tbwErr;                  // warm-load brightness temperature
  int32_t tbwFailed;
  double tc, tcErr;                    // space-view-corrected cold brightness temperature
  int32_t tcFailed;
  double warmBias;
  double nlCoef;                       // nonlinearity u
  double trec;                         // receiver temperature
  int32_t recFailed;
};
struct mwCalTempSlot {
  mwCalTemp ch[MW_MAX_CH];
};

// Scene counts, per channel and footprint.
struct mwSceneCount {
  uint16_t count;
  int32_t missing;                     // 1 exactly when the count is 0xFFFE
};
struct mwSceneCntSlot {
  mwSceneCount ch[MW_MAX_CH][MW_MAX_FP];
};

// A temperature with its error, per channel and footprint: antenna temperatures, far- and
// near-sidelobe-corrected temperatures.
struct mwTempErr {
  double t;
  double err;
  int32_t failed;
};
struct mwTempSlot {
  mwTempErr ch[MW_MAX_CH][MW_MAX_FP];
};

// ---------------------------------------------------------------------------------------
// Tracking QA of a scan: every test of the calibration chain leaves its flag here. Cleared
// when the scan is loaded, turned into the product's QA in stage 3.
struct mwRecPrtQA {
  int32_t badVal, lowLim, highLim, crossScan;
};
struct mwWarmPrtQA {
  int32_t badVal, lowLim, highLim, inScan, crossScan;
};
struct mwDevTrackQA {
  int32_t noRefPrt;
  int32_t backupSelected;
  int32_t warmNotDerived;
  int32_t someWarmRejected;
  int32_t dataGap;
  mwRecPrtQA recPrt[MW_REF_PRTS];
  mwWarmPrtQA warmPrt[MW_MAX_WARM_PRT];      // ancillary-file order
  int32_t moonInView[MW_MAX_VIEW];           // per space view
};
struct mwCntTrackQA {
  int32_t noGoodCount;
  int32_t inScanDev;
  int32_t avgFailed;
  int32_t marginal;
  int32_t smoothFailed;
  int32_t viewMissing[MW_MAX_VIEW];
  int32_t viewLow[MW_MAX_VIEW];
  int32_t viewHigh[MW_MAX_VIEW];
};
struct mwChTrackQA {
  int32_t calibrated;                        // at least one footprint calibrated
  int32_t coefsComputed;                     // coefficients computed in this scan
  int32_t noCoefForReuse;
  int32_t warmTempFailed;
  int32_t coldTempFailed;
  int32_t otherFailure;
  mwCntTrackQA warm;
  mwCntTrackQA cold;
};
struct mwTrackQA {
  int32_t nearSLApplied;
  mwDevTrackQA dev[MW_MAX_DEV];
  mwChTrackQA ch[MW_MAX_CH];
};

// Customer QA of the scan being written (local to the QA step of stage 3).
struct mwCustomerQA {
  int32_t sunGlint;
  int32_t coastCrossing;
  int32_t bbPosError[MW_MAX_DEV];
  int32_t svPosError[MW_MAX_DEV];
  int32_t calibratedInProcess[MW_MAX_CH];
  int32_t excessiveNeDT[MW_MAX_CH];
  double warmNoise[MW_MAX_CH];
  double coldNoise[MW_MAX_CH];
  double nedt[MW_MAX_CH];
  double nedtRatio[MW_MAX_CH];
  uint8_t qaScanline;
  uint8_t qaReceiver[MW_MAX_DEV];
  uint8_t qaChannel[MW_MAX_CH];
};

// ---------------------------------------------------------------------------------------
// Data state of the scan: per channel, per device and per instrument half.
struct mwState {
  int32_t notInProcess;                // 1 when the data state is not 0
  int32_t dataState;                   // 0 process, 1 special, 2 erroneous, 3 missing
  int32_t modeChange;                  // 1 when the instrument mode changed since the previous scan
};
struct mwStateSlot {
  mwState ch[MW_MAX_CH];
  mwState dev[MW_MAX_DEV];
  mwState half[MW_MAX_HALVES];
};

// ---------------------------------------------------------------------------------------
// The slots of one scan (or, in mwRings, the first slot of each ring).
struct mwScanSlots {
  mwGeoSlot* geo;
  mwEngSlot* eng;
  mwCalCntSlot* warmCnt;
  mwCalCntSlot* coldCnt;
  mwCalCoefSlot* calCoef;
  mwCalTempSlot* calTemp;
  mwSceneCntSlot* sceneCnt;
  mwTempSlot* antTemp;
  mwTempSlot* farCorr;
  mwTrackQA* trackQA;
  mwStateSlot* state;
};

// The ring buffers: R slots each (slot of scan s = getBufI / mwSlotOf), zero-filled, and the
// 2nS + 1 smoothing weights.
struct mwRings : mwScanSlots {
  double* smoothWeights;
};

// The slots of ring position `slot`.
mwScanSlots mwSlots(const mwRings& rings, int32_t slot);

// Allocates the eleven rings of w.ringSize zeroed slots and the 2 nHwSmooth + 1 weights.
// Returns 0, or 99946503 after logging the allocation failure (nothing stays allocated).
pgs_status allocBuffers(const scanWindow& w, mwRings* rings);
// Frees them; the pointers become null.
void freeBuffers(mwRings* rings);
