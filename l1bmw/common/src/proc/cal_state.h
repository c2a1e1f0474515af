// The calibration state of a run: what carries over from scan to scan (see mw_calib.h).
#pragma once
#include <cstdint>

#include "mw_records.h"

struct mwCalibState {
  // Last accepted PRT readings (K) and whether none was accepted yet; order of loading.
  double lastRecPrt[MW_MAX_DEV][MW_REF_PRTS];
  int32_t noRecPrtYet[MW_MAX_DEV][MW_REF_PRTS];
  double lastWarmPrt[MW_MAX_DEV][MW_MAX_WARM_PRT];
  int32_t noWarmPrtYet[MW_MAX_DEV][MW_MAX_WARM_PRT];
  // Order of calibration: the last valid coefficients, warm and cold brightness
  // temperatures, and whether the far-sidelobe step has not yet seen a valid cold one.
  mwCalCoef lastCoef[MW_MAX_CH];
  double lastTbw[MW_MAX_CH], lastTbwErr[MW_MAX_CH];
  int32_t lastTbwFailed[MW_MAX_CH];
  double lastTc[MW_MAX_CH], lastTcErr[MW_MAX_CH];
  int32_t lastTcFailed[MW_MAX_CH];
  int32_t farColdFailed[MW_MAX_CH];
  // Cold-space brightness temperatures, once computed.
  int32_t tc0Ready;
  double tc0[MW_MAX_CH];
};

mwCalibState& mwCalState();

// Logs a sub-step's non-zero status (99945478); the caller goes on.
void mwSubStep(const char* module, const char* step, pgs_status status);
