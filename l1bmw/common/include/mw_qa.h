// Sub-steps of the scan QA of stage 3 (the steps themselves are in mw_steps.h): the checks
// and bits of the customer QA, and the state they keep over a run.
#pragma once
#include <cstdint>

#include "mw_anc.h"
#include "mw_records.h"
#include "pgs_types.h"

// |a - b| in degrees, taken the short way round the circle (at most 180).
double mwAngleDiff(double a, double b);

// Blackbody and space-view position errors of each device.
pgs_status procCalAngQA(const mwAncData& anc, const mwEngSlot& eng, mwCustomerQA* cust);
// Count noise of the calibration views and the NeDT of each channel.
pgs_status procNoiseQA(const mwAncData& anc, const mwCalCoefSlot& coef, const mwCalTempSlot& temp,
                       const mwCalCntSlot& warm, const mwCalCntSlot& cold, const mwTrackQA& qa, mwCustomerQA* cust);
// NeDT and its ratio to nominal from the sum of squared warm-view differences (n terms).
pgs_status updateNeDT(const mwAncData& anc, int32_t c, const mwCalCoef& coef, const mwCalTemp& temp, double sum,
                      int32_t n, mwCustomerQA* cust);
// qa_scanline, qa_receiver and qa_channel of the customer QA.
pgs_status setCustQABits(const mwTrackQA& qa, const mwStateSlot& state, mwCustomerQA* cust);
pgs_status setCustReceiverBits(const mwTrackQA& qa, const mwStateSlot& state, mwCustomerQA* cust);
pgs_status setCustChannelBits(const mwTrackQA& qa, const mwStateSlot& state, mwCustomerQA* cust);
// The per-line QA supplement bits and granule failure counts of the tracking QA, common to
// both instruments, then those of the instrument's receiver PRTs.
pgs_status unloadGenTrackQA(const mwTrackQA& qa, const mwStateSlot& state);
pgs_status unloadSpecTrackQA(const mwTrackQA& qa);

// Forgets the last valid a1 coefficients (start of a run).
void mwResetNeDTMemory();
