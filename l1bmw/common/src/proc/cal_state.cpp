// The calibration state of a run.
#include "cal_state.h"

#include "mw_calib.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

// Value-initialisation zeroes the rest, so tc0Ready starts at 0 and processTemps computes the
// cold-space temperatures on its first scan. The loops run to the array bounds, not to the
// instrument's own counts.
mwCalibState make_empty() {
  mwCalibState s{};
  for (int d = 0; d < MW_MAX_DEV; ++d) {
    for (int p = 0; p < MW_REF_PRTS; ++p) {
      s.lastRecPrt[d][p] = VESK_FILL;
      s.noRecPrtYet[d][p] = 1;
    }
    for (int p = 0; p < MW_MAX_WARM_PRT; ++p) {
      s.lastWarmPrt[d][p] = VESK_FILL;
      s.noWarmPrtYet[d][p] = 1;
    }
  }
  for (int c = 0; c < MW_MAX_CH; ++c) {
    s.lastCoef[c] = {VESK_FILL, VESK_FILL, VESK_FILL, VESK_FILL, VESK_FILL, VESK_FILL, 1};
    s.lastTbw[c] = s.lastTbwErr[c] = s.lastTc[c] = s.lastTcErr[c] = VESK_FILL;
    s.lastTbwFailed[c] = s.lastTcFailed[c] = 1;
    // Starts at 1, so correctFarSidelobes fails a channel's footprints until a scan brings a valid
    // cold temperature.
    s.farColdFailed[c] = 1;
  }
  return s;
}

mwCalibState g_state = make_empty();

}  // namespace

mwCalibState& mwCalState() { return g_state; }

void resetCalibState() { g_state = make_empty(); }

void mwSubStep(const char* module, const char* step, pgs_status status) {
  if (status != 0) vesk_msg(MW_STEP_NONFATAL, module, step, status);
}
