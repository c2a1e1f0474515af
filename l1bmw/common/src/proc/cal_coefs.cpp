// Calibration coefficients and antenna temperatures of a scan (stage 2): the quadratic
// count-to-temperature calibration through the smoothed warm and cold counts with the errors
// of its coefficients, the antenna temperature of every scene count (with the last valid
// coefficients where the scan's own failed), its error, and the far-sidelobe correction.
#include <cmath>

#include "cal_state.h"
#include "mw_calib.h"
#include "mw_instrument.h"
#include "mw_steps.h"
#include "pge.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

void fail(mwCalCoef* c) { *c = {VESK_FILL, VESK_FILL, VESK_FILL, VESK_FILL, VESK_FILL, VESK_FILL, 1}; }

double hypot4(double a, double b, double c, double d) { return std::sqrt(a * a + b * b + c * c + d * d); }

}  // namespace

pgs_status calCoefs(double u, double cw, double cc, double tw, double tc, double sigCw, double sigCc, double sigTw,
                    double sigTc, mwCalCoef* coef, mwChTrackQA* qa) {
  const double F = tw - tc;
  if (F == 0.0 || cw == cc) {
    fail(coef);
    return 0;
  }
  const double G = (cw - cc) / F;   // counts per K
  const double a2 = u / (G * G);
  coef->a2 = a2;
  coef->a1 = 1.0 / G - a2 * (cw + cc);
  coef->a0 = tw - cw / G + a2 * cw * cc;
  coef->failed = 0;
  qa->coefsComputed = 1;
  if (isVeskBadFloat(sigCw) || isVeskBadFloat(sigCc)) {
    coef->a0Err = coef->a1Err = coef->a2Err = VESK_FILL;
    return 0;
  }
  // First-order propagation of the count noises and temperature errors: each term is the
  // partial derivative of the coefficient times the error of its input.
  const double L = cw + cc, M = cw * cc;
  const double J = 2.0 * u / (G * G * G * F), S = G * G * F, H = G * F, W = G * J;
  coef->a2Err = hypot4(sigCw * J, sigCc * J, sigTw * G * J, sigTc * G * J);
  coef->a1Err = hypot4(sigCw * (-1.0 / S + J * L - a2), sigCc * (1.0 / S - J * L - a2), sigTw * (1.0 / H - W * L),
                       sigTc * (-1.0 / H + W * L));
  // (a0 = Tw - Cw/G + a2 Cw Cc moves one to one with Tw besides through G and a2.)
  coef->a0Err = hypot4(sigCw * (-1.0 / G + cw / S - J * M + a2 * cc), sigCc * (-cw / S + J * M + a2 * cw),
                       sigTw * (1.0 - cw / H + W * M), sigTc * (cw / H - W * M));
  return 0;
}

pgs_status computeCalibCoefs(const mwAncData&, mwCalCntSlot* warm, mwCalCntSlot* cold, mwCalTempSlot* calTemp,
                             mwCalCoefSlot* calCoef, mwTrackQA* qa) {
  const mw_instrument& in = mwInst();
  for (int32_t c = 0; c < in.nch; ++c) {
    const mwCalTemp& t = calTemp->ch[c];
    const mwCalCount& w = warm->ch[c];
    const mwCalCount& k = cold->ch[c];
    if (t.tbwFailed || t.tcFailed || w.smoothFailed || k.smoothFailed || t.recFailed) {
      fail(&calCoef->ch[c]);
      continue;
    }
    calCoefs(t.nlCoef, w.smoothed, k.smoothed, t.tbw, t.tc, w.noise, k.noise, t.tbwErr, t.tcErr, &calCoef->ch[c],
             &qa->ch[c]);
  }
  return 0;
}

pgs_status applyCalibCoefs(const mwCalCoefSlot* calCoef, const mwSceneCntSlot* scene, const mwStateSlot* state,
                           mwTempSlot* antTemp, mwTrackQA* qa) {
  const mw_instrument& in = mwInst();
  mwCalibState& st = mwCalState();
  int32_t failed = 0;
  for (int32_t c = 0; c < in.nch; ++c) {
    if (!calCoef->ch[c].failed) st.lastCoef[c] = calCoef->ch[c];
    const mwCalCoef& k = st.lastCoef[c];
    qa->ch[c].noCoefForReuse = k.failed;
    const bool usable = !k.failed && !state->ch[c].notInProcess;
    for (int32_t f = 0; f < in.nfp; ++f) {
      mwTempErr& ta = antTemp->ch[c][f];
      if (usable && !scene->ch[c][f].missing) {
        const double C = scene->ch[c][f].count;
        ta.t = k.a0 + k.a1 * C + k.a2 * C * C;
        ta.failed = 0;
        qa->ch[c].calibrated = 1;
      } else {
        ta.t = VESK_FILL;
        ta.failed = 1;
        ++failed;
      }
      ta.err = VESK_FILL;
    }
  }
  if (failed == in.chanFpValues && print_Level1B >= 2) vesk_msg(MW_SCAN_NOT_CALIBRATED, "applyCalibCoefs", failed);
  return 0;
}

pgs_status estimateCalAccuracy(const mwAncData& anc, const mwEngSlot* eng, const mwCalTempSlot* calTemp,
                               mwTempSlot* antTemp) {
  const mw_instrument& in = mwInst();
  mwCalibState& st = mwCalState();
  for (int32_t c = 0; c < in.nch; ++c) {
    const mwCalTemp& t = calTemp->ch[c];
    if (!t.tbwFailed) {
      st.lastTbw[c] = t.tbw;
      st.lastTbwErr[c] = t.tbwErr;
      st.lastTbwFailed[c] = 0;
    }
    if (!t.tcFailed) {
      st.lastTc[c] = t.tc;
      st.lastTcErr[c] = t.tcErr;
      st.lastTcFailed[c] = 0;
    }
    const bool known = !st.lastTbwFailed[c] && !st.lastTcFailed[c];
    const int32_t p = eng->dev[in.devOfCh[c]].coldCalPos;
    const double tbw = st.lastTbw[c], tc = st.lastTc[c], sigW = st.lastTbwErr[c], sigC = st.lastTcErr[c];
    const double nonlin = anc.tErrNonLin.val[c][p], sys = anc.tErrSys.val[c][p];
    for (int32_t f = 0; f < in.nfp; ++f) {
      mwTempErr& ta = antTemp->ch[c][f];
      if (ta.failed || !known) {
        ta.err = VESK_FILL;
        continue;
      }
      // x: where the scene lies between the cold (0) and warm (1) calibration points.
      const double x = (ta.t - tc) / (tbw - tc);
      const double a = x * sigW, b = (1.0 - x) * sigC, n = 4.0 * (x - x * x) * nonlin;
      ta.err = std::sqrt(a * a + b * b + n * n + sys * sys);
    }
  }
  return 0;
}

pgs_status calcAntTemps(const mwAncData& anc, mwGeoSlot*, mwEngSlot* eng, mwCalCoefSlot* calCoef,
                        mwCalTempSlot* calTemp, mwSceneCntSlot* scene, mwTempSlot* antTemp, mwTempSlot* farCorr,
                        mwTrackQA* qa, mwStateSlot* state) {
  constexpr const char* module = "calcAntTemps";
  mwSubStep(module, "applyCalibCoefs", applyCalibCoefs(calCoef, scene, state, antTemp, qa));
  mwSubStep(module, "estimateCalAccuracy", estimateCalAccuracy(anc, eng, calTemp, antTemp));
  mwSubStep(module, "correctFarSidelobes", correctFarSidelobes(anc.farSL, calTemp, antTemp, farCorr));
  return 0;
}
