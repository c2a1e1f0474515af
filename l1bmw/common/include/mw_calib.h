// The calibration steps of the microwave scan pipeline, one level below the steps the driver
// calls (mw_steps.h): input qualification and smoothing of the calibration counts,
// calibration temperatures, coefficients, antenna temperatures with their errors, and the
// three sidelobe corrections.
//
// Some results carry over from scan to scan for the whole run (the calibration state): the
// last accepted receiver and warm-load PRT readings, in the order scans are loaded; the last
// valid coefficients, warm and cold brightness temperatures and the cold-seen flag of the
// far-sidelobe step, in the order scans are calibrated; the cold-space brightness
// temperatures, computed on first use. resetCalibState() empties it (start of a run).
//
// Every step returns 0: rejected inputs become flags in the tracking QA and -9999 values
// with their failure flags; nothing here ends the run.
#pragma once
#include <cstdint>

#include "mw_anc.h"
#include "mw_records.h"
#include "mw_window.h"
#include "pgs_types.h"

void resetCalibState();

// ---- Stage 1: input qualification -----------------------------------------------------------
// Receiver PRTs of each device: limits, data state, change from the last accepted reading;
// the primary when it passes, else the backup, else no receiver temperature.
pgs_status qualAndSelectRecPRTs(const mwAncPrtLim& lim, mwEngSlot* eng, mwTrackQA* qa, const mwStateSlot* state);
// Warm-load PRTs of each device: limits, data state, in-scan consistency, change from the
// last accepted reading; the warm-load temperature is the mean of those accepted.
pgs_status qualAndAvgWarmPRTs(const mwAncPrtLim& lim, mwEngSlot* eng, mwTrackQA* qa, const mwStateSlot* state);
// Calibration views of one target (cold: the space views, with the moon correction) of each
// channel: limits, data state, in-scan deviation; the average of the accepted views.
pgs_status qualAndAvgCalCnts(const mwAncData& anc, bool cold, const mwEngSlot* eng, mwCalCntSlot* cnt, mwTrackQA* qa,
                             const mwStateSlot* state);

// ---- Stage 2: smoothing ---------------------------------------------------------------------
// Triangular weights w[nS + k] = 1 - |k| / (nS + 1), k = -nS..nS.
void mwSmoothWeights(int32_t nS, double* weights);
// Smooths the averaged count of channel `ch` of scan s over the loaded scans s - nS .. s + nS
// of `ring` (warm or cold) into the scan's record: the weighted mean when the window's
// weight exceeds limit.smThresh (nS + 1), and the standard deviation of the averages used.
pgs_status smoothCal(const scanWindow& w, const mwCntLim& limit, const double* weights, mwCalCntSlot* ring, int32_t ch,
                     int32_t s, mwCntTrackQA* qa);

// ---- Stage 2: calibration temperatures --------------------------------------------------
// Warm bias and nonlinearity interpolated in receiver temperature.
pgs_status doRecTempInterps(const mwAncRecInterp& ri, const mwEngSlot* eng, mwCalTempSlot* calTemp);
// Warm-load temperature and brightness temperature with their errors.
pgs_status convertPRTtoBBTemp(const mwAncBB& bb, const mwEngSlot* eng, mwCalTempSlot* calTemp, mwTrackQA* qa);
// Cold-space brightness temperature (Rayleigh-Jeans equivalent) of a channel of wavenumber
// nu (cm-1) for a cold-space temperature t (K), with c2 of RAD_CONST_1969 (radiation.h).
double coldSpaceBrightnessTemp(double nu, double t);

// ---- Stage 2: coefficients and antenna temperatures ------------------------------------
// The quadratic calibration through (Cc, Tc) and (Cw, Tw) with nonlinearity u, and the errors
// of its coefficients from the count noises and temperature errors (-9999 when a count noise
// is the fill value). A zero temperature difference or gain fails the channel.
pgs_status calCoefs(double u, double cw, double cc, double tw, double tc, double sigCw, double sigCc, double sigTw,
                    double sigTc, mwCalCoef* coef, mwChTrackQA* qa);
// TA = a0 + a1 C + a2 C^2 of every scene count, with the scan's coefficients or, where they
// failed, the last valid ones.
pgs_status applyCalibCoefs(const mwCalCoefSlot* calCoef, const mwSceneCntSlot* scene, const mwStateSlot* state,
                           mwTempSlot* antTemp, mwTrackQA* qa);
// The error of each antenna temperature from the last valid warm and cold temperatures.
pgs_status estimateCalAccuracy(const mwAncData& anc, const mwEngSlot* eng, const mwCalTempSlot* calTemp,
                               mwTempSlot* antTemp);

// ---- Sidelobe corrections -------------------------------------------------------------------
// Cold brightness temperature corrected for the Earth in the space view's sidelobes, by
// spacecraft latitude and space-view position (stage 2).
pgs_status correctSpaceSidelobes(const mwAncSpaceSL& table, const mwEngSlot* eng, const mwGeoSlot* geo,
                                 mwCalTempSlot* calTemp, mwTrackQA* qa);
// Far-sidelobe correction of every antenna temperature (stage 2).
pgs_status correctFarSidelobes(const mwAncFarSL& farSL, const mwCalTempSlot* calTemp, const mwTempSlot* antTemp,
                               mwTempSlot* farCorr);

// ---- Debug dump -----------------------------------------------------------------------------
// Appends the calibration of written scan s (its slots and near-corrected temperatures) to the
// file that the environment variable MW_CAL_DUMP names; nothing when it is not set.
void mwCalDumpScan(int32_t s, const mwScanSlots& slots, const mwTempSlot& result);
