// Calibration inputs: qualification of the receiver and warm-load PRTs and of the warm and
// cold calibration counts of a loaded scan (stage 1), and the smoothing of the averaged
// counts over the neighbouring scans (stage 2).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "cal_state.h"
#include "mw_calib.h"
#include "mw_instrument.h"
#include "mw_steps.h"
#include "science.h"

namespace {

// Result of the fixed tests of one reading; the first failed test names the rejection.
enum class reading { accepted, bad_value, low, high, not_in_process };

reading test_limits(double v, double min, double max, bool not_in_process) {
  if (std::isnan(v) || isVeskBadFloat(v)) return reading::bad_value;
  if (v < min) return reading::low;
  if (v >= max) return reading::high;
  if (not_in_process) return reading::not_in_process;
  return reading::accepted;
}

template <class QA>
void flag_limits(reading r, QA* q) {
  q->badVal |= r == reading::bad_value;
  q->lowLim |= r == reading::low;
  q->highLim |= r == reading::high;
}

// Change from the last accepted reading: a reading within maxDev (or the first one) becomes
// the last accepted; a larger change is refused and leaves it as it was.
bool across_scans(double v, double max_dev, double* last, int32_t* none_yet) {
  if (!*none_yet && std::fabs(v - *last) > max_dev) return false;
  *last = v;
  *none_yet = 0;
  return true;
}

}  // namespace

pgs_status qualAndSelectRecPRTs(const mwAncPrtLim& lim, mwEngSlot* eng, mwTrackQA* qa, const mwStateSlot* state) {
  const mw_instrument& in = mwInst();
  mwCalibState& st = mwCalState();
  for (int32_t d = 0; d < in.ndev; ++d) {
    const bool not_in_process = state->dev[d].notInProcess != 0;
    bool passed[MW_REF_PRTS];
    for (int p = 0; p < MW_REF_PRTS; ++p) {
      const double v = eng->dev[d].recPrt[p];
      const mwPrtLimRow& row = lim.dev[d].recPrt[p];
      mwRecPrtQA& q = qa->dev[d].recPrt[p];
      const reading r = test_limits(v, row.min, row.max, not_in_process);
      flag_limits(r, &q);
      passed[p] = r == reading::accepted;
      if (passed[p] && !across_scans(v, row.maxDevAcrossSL, &st.lastRecPrt[d][p], &st.noRecPrtYet[d][p])) {
        passed[p] = false;
        q.crossScan = 1;
      }
    }
    mwQualTemps& t = eng->qual[d];
    t.backupUsed = 0;
    t.recFailed = 0;
    if (passed[0]) {
      t.recTemp = eng->dev[d].recPrt[0];
    } else if (passed[1]) {
      t.recTemp = eng->dev[d].recPrt[1];
      t.backupUsed = 1;
      qa->dev[d].backupSelected = 1;
    } else {
      t.recTemp = VESK_FILL;
      t.recFailed = 1;
      qa->dev[d].noRefPrt = 1;
    }
  }
  return 0;
}

pgs_status qualAndAvgWarmPRTs(const mwAncPrtLim& lim, mwEngSlot* eng, mwTrackQA* qa, const mwStateSlot* state) {
  const mw_instrument& in = mwInst();
  mwCalibState& st = mwCalState();
  for (int32_t d = 0; d < in.ndev; ++d) {
    const mwAncPrtDev& dl = lim.dev[d];
    const int32_t n = static_cast<int32_t>(std::min<uint32_t>(dl.numWarmPrts, MW_MAX_WARM_PRT));
    const double* v = eng->dev[d].warmPrt;
    const bool not_in_process = state->dev[d].notInProcess != 0;
    bool rejected[MW_MAX_WARM_PRT] = {};
    for (int32_t i = 0; i < n; ++i) {
      const reading r = test_limits(v[i], dl.warmPrt[i].min, dl.warmPrt[i].max, not_in_process);
      flag_limits(r, &qa->dev[d].warmPrt[i]);
      rejected[i] = r != reading::accepted;
    }
    // In order: a PRT at odds with more than maxInconsisPRTs of the others still accepted is
    // rejected, and no longer counts against the PRTs after it.
    for (int32_t i = 0; i < n; ++i) {
      if (rejected[i]) continue;
      uint32_t odd = 0;
      for (int32_t k = 0; k < n; ++k)
        if (k != i && !rejected[k] && std::fabs(v[i] - v[k]) > dl.maxDevInSL) ++odd;
      if (odd > dl.maxInconsisPRTs) {
        rejected[i] = true;
        qa->dev[d].warmPrt[i].inScan = 1;
      } else if (!across_scans(v[i], dl.warmPrt[i].maxDevAcrossSL, &st.lastWarmPrt[d][i], &st.noWarmPrtYet[d][i])) {
        rejected[i] = true;
        qa->dev[d].warmPrt[i].crossScan = 1;
      }
    }
    int32_t m = 0;
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i)
      if (!rejected[i]) {
        ++m;
        sum += v[i];
      }
    mwQualTemps& t = eng->qual[d];
    if (m > 0 && static_cast<uint32_t>(m) >= dl.minGoodCount) {
      t.warmTemp = sum / m;
      t.warmFailed = 0;
      if (m < n) qa->dev[d].someWarmRejected = 1;
    } else {
      t.warmTemp = VESK_FILL;
      t.warmFailed = 1;
      qa->dev[d].warmNotDerived = 1;
    }
  }
  return 0;
}

pgs_status qualAndAvgCalCnts(const mwAncData& anc, bool cold, const mwEngSlot* eng, mwCalCntSlot* cnt, mwTrackQA* qa,
                             const mwStateSlot* state) {
  const mw_instrument& in = mwInst();
  for (int32_t c = 0; c < in.nch; ++c) {
    const int32_t d = in.devOfCh[c];
    const mwCntLim& lim = cold ? anc.calCntLim.cold[c] : anc.calCntLim.warm[c];
    mwCntTrackQA& q = cold ? qa->ch[c].cold : qa->ch[c].warm;
    mwCalCount& r = cnt->ch[c];
    bool accepted[MW_MAX_VIEW] = {};
    for (int32_t v = 0; v < in.nview; ++v) {
      if (cold) {
        // The moon near a space view's boresight adds counts: they are taken off before the
        // limit tests. A view without a moon angle is flagged as the comparison says but left
        // as it is: there is no angle to correct with.
        const double ang = eng->dev[d].moonAng[v];
        if (ang <= anc.spaceCal.svMoonCentThreshAng) {
          qa->dev[d].moonInView[v] = 1;
          if (!isVeskBadFloat(ang) && !r.missing[v]) {
            const double corr = std::trunc(anc.spaceCal.svMoonCorrfit[c][0] + anc.spaceCal.svMoonCorrfit[c][1] * ang);
            r.count[v] = static_cast<int32_t>(std::clamp(r.count[v] - corr, static_cast<double>(INT32_MIN),
                                                         static_cast<double>(INT32_MAX)));
          }
        }
      }
      if (r.missing[v]) {
        q.viewMissing[v] = 1;
      } else if (r.count[v] < static_cast<int64_t>(lim.min)) {
        q.viewLow[v] = 1;
      } else if (r.count[v] >= static_cast<int64_t>(lim.max)) {
        q.viewHigh[v] = 1;
      } else {
        accepted[v] = state->ch[c].notInProcess == 0;
      }
    }
    int32_t m = 0;
    int64_t lo = 0, hi = 0, sum = 0;
    for (int32_t v = 0; v < in.nview; ++v) {
      if (!accepted[v]) continue;
      lo = m ? std::min<int64_t>(lo, r.count[v]) : r.count[v];
      hi = m ? std::max<int64_t>(hi, r.count[v]) : r.count[v];
      sum += r.count[v];
      ++m;
    }
    bool failed;
    if (m > 0 && hi - lo > static_cast<int64_t>(lim.maxDev)) {
      q.inScanDev = 1;
      failed = true;
    } else {
      if (m < in.nview) q.marginal = 1;
      if (m == 0) q.noGoodCount = 1;
      failed = m == 0;
    }
    if (failed) {
      r.avg = VESK_FILL;
      r.avgFailed = 1;
      q.avgFailed = 1;
    } else {
      r.avg = static_cast<double>(sum) / m;
      r.avgFailed = 0;
    }
  }
  return 0;
}

pgs_status processCalInputs(const mwAncData& anc, mwEngSlot* eng, mwCalCntSlot* warm, mwCalCntSlot* cold,
                            mwTrackQA* qa, mwStateSlot* state) {
  constexpr const char* module = "processCalInputs";
  mwSubStep(module, "qualAndSelectRecPRTs", qualAndSelectRecPRTs(anc.prtLim, eng, qa, state));
  mwSubStep(module, "qualAndAvgWarmPRTs", qualAndAvgWarmPRTs(anc.prtLim, eng, qa, state));
  mwSubStep(module, "qualAndAvgCalCnts", qualAndAvgCalCnts(anc, false, eng, warm, qa, state));
  mwSubStep(module, "qualAndAvgCalCnts", qualAndAvgCalCnts(anc, true, eng, cold, qa, state));
  return 0;
}

// ---------------------------------------------------------------------------------------
// Smoothing

void mwSmoothWeights(int32_t nS, double* weights) {
  for (int32_t k = -nS; k <= nS; ++k) weights[nS + k] = 1.0 - std::abs(k) / (nS + 1.0);
}

pgs_status smoothCal(const scanWindow& w, const mwCntLim& limit, const double* weights, mwCalCntSlot* ring, int32_t ch,
                     int32_t s, mwCntTrackQA* qa) {
  const int32_t nS = w.nHwSmooth;
  double wsum = 0.0, wx = 0.0, sum = 0.0, sum2 = 0.0;
  // The window's weight in units of 1 / (nS + 1), a whole number, so that the strict
  // threshold test is exact (a full window weighs nS + 1).
  int64_t units = 0;
  int32_t m = 0;
  for (int32_t k = -nS; k <= nS; ++k) {
    const int32_t t = s + k;
    if (t < w.firstValid || t > w.lastValid) continue;
    const mwCalCount& x = ring[mwSlotOf(w, t)].ch[ch];
    if (x.avgFailed) continue;
    wsum += weights[nS + k];
    wx += weights[nS + k] * x.avg;
    units += nS + 1 - std::abs(k);
    sum += x.avg;
    sum2 += x.avg * x.avg;
    ++m;
  }
  mwCalCount& r = ring[mwSlotOf(w, s)].ch[ch];
  if (static_cast<double>(units) > limit.smThresh * (nS + 1.0) * (nS + 1.0)) {
    r.smoothed = wx / wsum;
    r.smoothFailed = 0;
  } else {
    r.smoothed = VESK_FILL;
    r.smoothFailed = 1;
    qa->smoothFailed = 1;
  }
  // Rounding can leave a tiny negative variance for equal averages: it counts as 0.
  r.noise = m > 1 ? std::sqrt(std::max(0.0, (sum2 - sum * sum / m) / (m - 1))) : VESK_FILL;
  return 0;
}

pgs_status smoothCalCounts(const scanWindow& w, const mwAncCalCntLim& limits, double* smoothWeights,
                           mwCalCntSlot* warmRing, mwCalCntSlot* coldRing, mwTrackQA* qa, mwStateSlot* stateRing,
                           int32_t s) {
  const mw_instrument& in = mwInst();
  const int32_t nS = w.nHwSmooth;
  // The rings are allocated zero-filled: the centre weight is 1 once the weights are built.
  if (smoothWeights[nS] != 1.0) mwSmoothWeights(nS, smoothWeights);
  if (nS > 0) {
    // A device in process whose neighbour scan is not: a gap in the smoothing window.
    auto out_of_process = [&](int32_t t, int32_t d) { return stateRing[mwSlotOf(w, t)].dev[d].notInProcess != 0; };
    for (int32_t d = 0; d < in.ndev; ++d)
      if (!out_of_process(s, d) && ((s - 1 >= w.firstValid && out_of_process(s - 1, d)) ||
                                    (s + 1 <= w.lastValid && out_of_process(s + 1, d))))
        qa->dev[d].dataGap = 1;
  }
  constexpr const char* module = "smoothCalCounts";
  for (int32_t c = 0; c < in.nch; ++c)
    mwSubStep(module, "smoothCal", smoothCal(w, limits.warm[c], smoothWeights, warmRing, c, s, &qa->ch[c].warm));
  for (int32_t c = 0; c < in.nch; ++c)
    mwSubStep(module, "smoothCal", smoothCal(w, limits.cold[c], smoothWeights, coldRing, c, s, &qa->ch[c].cold));
  return 0;
}
