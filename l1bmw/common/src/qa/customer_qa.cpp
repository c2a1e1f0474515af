// Customer QA of a scan: the scan checks (coast crossing, sun glint), the calibration view
// positions, the count noise and NeDT, and the bits of qa_scanline, qa_receiver and
// qa_channel; their unloading into the line with the scan counters; and the scan's
// calibration problems in the log.
#include <cmath>

#include "mw_product.h"
#include "mw_qa.h"
#include "mw_steps.h"
#include "pge.h"
#include "mw_qa_records.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

constexpr double k_fill = -9999.0;

// Last valid a1 of each channel over the run.
struct a1_memory {
  // Set at the first scan with valid coefficients and kept until mwResetNeDTMemory, so a later
  // scan whose coefficients failed still gets an NeDT from the older a1.
  int32_t valid[MW_MAX_CH];
  double a1[MW_MAX_CH];
};
a1_memory g_a1{};

// Scan-counter state kept across written scans: whether each half was out of process state.
struct gap_memory {
  // Makes a half that is already out of process state at the first written scan count as the start
  // of a gap.
  bool first = true;
  bool notInProcess[MW_MAX_HALVES] = {};
};
gap_memory g_gap;

// Mean of the contributions (x1 - x2)^2 / 2 of consecutive views that `use` accepts.
template <class Use>
double pair_sum(const mwCalCount& cnt, int32_t nview, Use use, int32_t* n) {
  // Differences of neighbouring views keep a slow drift along the scan out of the noise. Raw
  // counts 100, 104, 102 give 16/2 + 4/2 = 10 with n = 2, so the caller's noise is sqrt(10 / 2),
  // about 2.24 counts. With no usable pair both sum and n are 0, and the caller must test n before
  // dividing.
  double sum = 0.0;
  *n = 0;
  for (int32_t v = 0; v + 1 < nview; ++v) {
    // A refused view drops both pairs it belongs to; the views on either side of it are not paired
    // with each other.
    if (!use(v) || !use(v + 1)) continue;
    // Takes the raw counts, not the ones the moon correction changes, and converts before
    // subtracting so that the difference is formed in double.
    const double d = static_cast<double>(cnt.raw[v]) - static_cast<double>(cnt.raw[v + 1]);
    sum += d * d / 2.0;
    ++*n;
  }
  return sum;
}

void log_nonzero(const char* step, pgs_status st) {
  if (st != 0) vesk_msg(MW_STEP_NONFATAL, "procCustomerQA", step, st);
}

}  // namespace

// Takes the short way round the circle: 359 and 1 differ by 358, which becomes 2. The two angles
// must lie within 360 degrees of each other for the result to fall in 0 to 180.
double mwAngleDiff(double a, double b) {
  const double d = std::fabs(a - b);
  return d > 180.0 ? 360.0 - d : d;
}

void mwResetNeDTMemory() { g_a1 = a1_memory{}; }

// One view outside its half-width flags the device for the whole scan; a difference equal to the
// half-width still passes. setCustReceiverBits reads both flags, so this has to run before it.
pgs_status procCalAngQA(const mwAncData& anc, const mwEngSlot& eng, mwCustomerQA* cust) {
  const mw_instrument& in = mwInst();
  for (int32_t d = 0; d < in.ndev; ++d) {
    const mwDevEng& e = eng.dev[d];
    const int32_t pos = e.coldCalPos;
    cust->bbPosError[d] = cust->svPosError[d] = 0;
    for (int32_t v = 0; v < in.nview; ++v) {
      const mwCalAngView& nominal = anc.calAng.view[d][v];
      if (mwAngleDiff(e.bbScanAng[v], nominal.bb.nominal) > nominal.bb.deltaHW) cust->bbPosError[d] = 1;
      if (mwAngleDiff(e.svScanAng[v], nominal.svPos[pos].nominal) > nominal.svPos[pos].deltaHW) cust->svPosError[d] = 1;
    }
  }
  return 0;
}

pgs_status updateNeDT(const mwAncData& anc, int32_t c, const mwCalCoef& coef, const mwCalTemp& temp, double sum,
                      int32_t n, mwCustomerQA* cust) {
  // The memory is updated ahead of the early return below, so a scan without usable view pairs
  // still passes its a1 on to later scans.
  if (!coef.failed) {
    g_a1.valid[c] = 1;
    g_a1.a1[c] = coef.a1;
  }
  // Set first, so that an early return leaves the fill value and no excess flag instead of values
  // from the previous scan.
  cust->nedt[c] = cust->nedtRatio[c] = k_fill;
  cust->excessiveNeDT[c] = 0;
  if (n < 1 || !g_a1.valid[c] || temp.tbwFailed) return 0;
  // Scales the count noise to a temperature; the sign of a1 does not matter. A sum of 10 over 2
  // pairs with a1 = -0.02 gives 0.02 * 2.24, about 0.045.
  cust->nedt[c] = std::fabs(g_a1.a1[c]) * std::sqrt(sum / n);
  // A nominal NeDT of zero leaves the ratio unknown rather than infinite.
  if (anc.nedt.nominal[c] > 0.0) {
    cust->nedtRatio[c] = cust->nedt[c] / anc.nedt.nominal[c];
    cust->excessiveNeDT[c] = cust->nedtRatio[c] > anc.nedt.excessFactor[c];
  }
  return 0;
}

pgs_status procNoiseQA(const mwAncData& anc, const mwCalCoefSlot& coef, const mwCalTempSlot& temp,
                       const mwCalCntSlot& warm, const mwCalCntSlot& cold, const mwTrackQA& qa, mwCustomerQA* cust) {
  const mw_instrument& in = mwInst();
  for (int32_t c = 0; c < in.nch; ++c) {
    const mwCalCount& w = warm.ch[c];
    const mwCalCount& k = cold.ch[c];
    // Shared by the three pair_sum calls below, each of which overwrites it, so each result has to
    // be used before the next call.
    int32_t n = 0;
    const double cold_sum = pair_sum(k, in.nview, [&](int32_t v) { return !k.missing[v]; }, &n);
    cust->coldNoise[c] = n > 0 ? std::sqrt(cold_sum / n) : k_fill;
    const double warm_sum = pair_sum(w, in.nview, [&](int32_t v) { return !w.missing[v]; }, &n);
    cust->warmNoise[c] = n > 0 ? std::sqrt(warm_sum / n) : k_fill;
    const mwCntTrackQA& wq = qa.ch[c].warm;
    // Stricter than the warm noise above: views outside the count limits are left out too. Those
    // flags come from qualAndAvgCalCnts, which must already have run for this scan.
    const double nedt_sum = pair_sum(
        w, in.nview, [&](int32_t v) { return !w.missing[v] && !wq.viewLow[v] && !wq.viewHigh[v]; }, &n);
    const pgs_status st = updateNeDT(anc, c, coef.ch[c], temp.ch[c], nedt_sum, n, cust);
    if (st != 0) vesk_msg(MW_STEP_NONFATAL, "procNoiseQA", "updateNeDT", st);
  }
  return 0;
}

pgs_status setCustReceiverBits(const mwTrackQA& qa, const mwStateSlot& state, mwCustomerQA* cust) {
  const mw_instrument& in = mwInst();
  for (int32_t d = 0; d < in.ndev; ++d) {
    const mwDevTrackQA& t = qa.dev[d];
    int32_t channels = 0, calibrated = 0, computed = 0;
    for (int32_t c = 0; c < in.nch; ++c) {
      if (in.devOfCh[c] != d) continue;
      ++channels;
      calibrated += qa.ch[c].calibrated != 0;
      computed += qa.ch[c].coefsComputed != 0;
    }
    // Set as soon as one channel of the device is not calibrated. With three channels, two
    // calibrated, one of them with newly computed coefficients, and the backup PRT selected, the
    // byte becomes 0x80 | 0x20 = 0xA0.
    uint8_t bits = calibrated < channels ? 0x80 : 0;
    // The two branches exclude each other: with no coefficients computed for the device the bits
    // name one cause, and being out of process state takes precedence over missing temperatures.
    // The bits for reduced quality are set when at least one channel was computed.
    if (computed == 0) {
      if (state.dev[d].notInProcess) bits |= 0x01;
      else if (t.noRefPrt || t.warmNotDerived) bits |= 0x02;
    } else {
      if (t.dataGap) bits |= 0x40;
      if (t.noRefPrt || t.backupSelected || t.warmNotDerived || t.someWarmRejected) bits |= 0x20;
      if (cust->bbPosError[d]) bits |= 0x10;
      if (cust->svPosError[d]) bits |= 0x08;
      for (int32_t v = 0; v < in.nview; ++v)
        if (t.moonInView[v]) bits |= 0x04;
    }
    cust->qaReceiver[d] = bits;
  }
  return 0;
}

pgs_status setCustChannelBits(const mwTrackQA& qa, const mwStateSlot& state, mwCustomerQA* cust) {
  const mw_instrument& in = mwInst();
  for (int32_t c = 0; c < in.nch; ++c) {
    const mwChTrackQA& t = qa.ch[c];
    const bool in_process = !state.ch[c].notInProcess;
    // Asks for coefficients computed in this scan; a channel calibrated without them does not
    // count here, but gets bit 0x40 below.
    cust->calibratedInProcess[c] = t.coefsComputed && in_process;
    uint8_t bits = 0;
    // A channel out of process state keeps a zero byte, so unloadCustomerQA does not count the
    // scan as a calibration problem for it.
    if (in_process) {
      if (cust->excessiveNeDT[c]) bits |= 0x80;
      if (!t.coefsComputed && t.calibrated) bits |= 0x40;
      if (t.warm.smoothFailed) bits |= 0x20;
      // Marginal and failed averages can occur together: with no warm view accepted,
      // qualAndAvgCalCnts sets both, giving 0x18, while a spread beyond the limit sets the failure
      // alone, giving 0x08.
      if (t.warm.marginal) bits |= 0x10;
      if (t.warm.avgFailed) bits |= 0x08;
      if (t.cold.smoothFailed) bits |= 0x04;
      if (t.cold.marginal) bits |= 0x02;
      if (t.cold.avgFailed) bits |= 0x01;
    }
    cust->qaChannel[c] = bits;
  }
  return 0;
}

// Combines flags that earlier steps left in cust and qa, so the angle, noise and footprint checks
// must be finished. The NeDT bit needs just one channel that is both in process state and
// excessive.
pgs_status setCustQABits(const mwTrackQA& qa, const mwStateSlot& state, mwCustomerQA* cust) {
  const mw_instrument& in = mwInst();
  uint8_t bits = 0;
  if (cust->sunGlint) bits |= 0x01;
  if (cust->coastCrossing) bits |= 0x02;
  for (int32_t c = 0; c < in.nch; ++c)
    if (!state.ch[c].notInProcess && cust->excessiveNeDT[c]) bits |= 0x04;
  if (qa.nearSLApplied) bits |= 0x08;
  cust->qaScanline = bits;
  pgs_status st = setCustReceiverBits(qa, state, cust);
  if (st != 0) vesk_msg(MW_STEP_NONFATAL, "setCustQABits", "setCustReceiverBits", st);
  st = setCustChannelBits(qa, state, cust);
  if (st != 0) vesk_msg(MW_STEP_NONFATAL, "setCustQABits", "setCustChannelBits", st);
  return 0;
}

pgs_status procCustomerQA(const mwAncData& anc, mwGeoSlot* geo, mwEngSlot* eng, mwCalCoefSlot* calCoef,
                          mwCalTempSlot* calTemp, mwCalCntSlot* warm, mwCalCntSlot* cold, mwTrackQA* qa,
                          mwStateSlot* state, mwCustomerQA* cust) {
  const mw_instrument& in = mwInst();
  bool land = false, water = false, glint = false;
  for (int32_t f = 0; f < in.nfp; ++f) {
    const mwGeoFootprint& g = geo->fp[f];
    if (g.bad) continue;
    // A footprint counts as land or water, not both, and one between the thresholds as neither. A
    // coast crossing therefore needs at least two usable footprints.
    if (g.landFrac >= anc.geoThresh.landThreshold) land = true;
    else if (g.landFrac <= anc.geoThresh.waterThreshold) water = true;
    // A glint distance of -9999 is unknown, not a distance.
    if (!isVeskBadFloat(g.glintDist) && g.glintDist <= static_cast<double>(anc.geoThresh.glintThreshold)) glint = true;
  }
  cust->coastCrossing = land && water;
  cust->sunGlint = glint;
  // The order matters: the first two steps fill the position errors and excessive-NeDT flags that
  // setCustQABits turns into bits. A non-zero status is logged and the next step still runs.
  log_nonzero("procCalAngQA", procCalAngQA(anc, *eng, cust));
  log_nonzero("procNoiseQA", procNoiseQA(anc, *calCoef, *calTemp, *warm, *cold, *qa, cust));
  log_nonzero("setCustQABits", setCustQABits(*qa, *state, cust));
  return 0;
}

// Adds to running counters and moves the gap state on, so it must be called once per written scan,
// in scan order, after procCustomerQA.
pgs_status unloadCustomerQA(mwCustomerQA* cust, mwStateSlot* state) {
  const mw_instrument& in = mwInst();
  const mwQARecords r = mwQARecordsOf();
  mwWithProduct([&](auto& g, auto& x, auto*) {
    x.qa_scanline = cust->qaScanline;
    // Clears all product slots first, since the channels of the instrument need not fill every one
    // of them.
    for (int32_t p = 0; p < in.productChannels; ++p) x.qa_channel[p] = 0;
    for (int32_t c = 0; c < in.nch; ++c) {
      const int32_t p = mwSlotOfChannel(c);
      x.qa_channel[p] = cust->qaChannel[c];
      g.num_calibrated_scanlines[p] += cust->calibratedInProcess[c] != 0;
      g.num_scanlines_ch_cal_problems[p] += cust->qaChannel[c] != 0;
    }
    g.num_scanlines_sig_coast_xing += cust->coastCrossing != 0;
    g.num_scanlines_sig_sun_glint += cust->sunGlint != 0;
  });
  for (int32_t d = 0; d < in.ndev; ++d) {
    *r.dev[d].qaReceiver = cust->qaReceiver[d];
    *r.dev[d].recCalProb += cust->qaReceiver[d] != 0;
  }
  for (int32_t h = 0; h < in.nhalves; ++h) {
    const mwState& s = state->half[h];
    const mwHalfQA& q = r.half[h];
    *q.notNormMode += s.dataState != 0;
    *q.missing += s.dataState == 3;
    // A data gap starts at a scan out of process state after one in process state (or at
    // the first scan).
    if (s.notInProcess && (g_gap.first || !g_gap.notInProcess[h])) ++*q.dataGaps;
    *q.modeChanges += s.modeChange != 0;
    // Stored after the comparison, so the next scan sees this one's state. Scans out, out, in, out
    // of process state count two gaps: one at the first scan and one at the fourth.
    g_gap.notInProcess[h] = s.notInProcess != 0;
  }
  // Cleared after the loop, so that all halves are treated alike on the first scan.
  g_gap.first = false;
  return 0;
}

// Has to run before the first unloadCustomerQA of a product. The per-scan bytes need no clearing
// because each unload overwrites them. The a1 memory is separate and is reset by
// mwResetNeDTMemory.
pgs_status clearSumCustomerQA() {
  const mw_instrument& in = mwInst();
  const mwQARecords r = mwQARecordsOf();
  mwWithProduct([&](auto& g, auto&, auto*) {
    for (int32_t p = 0; p < in.productChannels; ++p) g.num_calibrated_scanlines[p] = g.num_scanlines_ch_cal_problems[p] = 0;
    g.num_scanlines_sig_coast_xing = g.num_scanlines_sig_sun_glint = 0;
  });
  for (int32_t d = 0; d < in.ndev; ++d) *r.dev[d].recCalProb = 0;
  for (int32_t h = 0; h < in.nhalves; ++h)
    *r.half[h].notNormMode = *r.half[h].missing = *r.half[h].dataGaps = *r.half[h].modeChanges = 0;
  g_gap = gap_memory{};
  return 0;
}

pgs_status logScanlineErrors(const scanId& id, mwTrackQA* qa, mwStateSlot* state) {
  if (print_Level1B < 2) return 0;
  const mw_instrument& in = mwInst();
  // Holds channel counts, one per category, in the order of the labels below; the two must be
  // changed together. A channel can enter several categories, so the counts may add up to more
  // than nch.
  int32_t n[8] = {};
  for (int32_t c = 0; c < in.nch; ++c) {
    const mwChTrackQA& t = qa->ch[c];
    n[0] += state->ch[c].notInProcess != 0;
    n[1] += t.noCoefForReuse != 0;
    // A device flag is counted once for each channel the device feeds, so one lost receiver
    // temperature on a device with three channels adds 3.
    n[2] += qa->dev[in.devOfCh[c]].noRefPrt != 0;
    n[3] += t.warmTempFailed != 0;
    n[4] += t.coldTempFailed != 0;
    // Several count failures in one channel still add 1, which keeps the number comparable with
    // nch in the message.
    n[5] += (t.warm.noGoodCount || t.warm.inScanDev || t.warm.smoothFailed) ? 1 : 0;
    n[6] += (t.cold.noGoodCount || t.cold.inScanDev || t.cold.smoothFailed) ? 1 : 0;
    n[7] += t.otherFailure != 0;
  }
  static const char* const labels[8] = {"Not-Process-State", "No-(Re)Usable-Coefs", "Bad-Ref-PRT",   "Bad-Warm-Temp",
                                        "Bad-Cold-Temp",     "Bad-Warm-Count",      "Bad-Cold-Count", "Bad-Other"};
  for (int i = 0; i < 8; ++i)
    if (n[i] != 0) vesk_msg(MW_SCAN_CAL_ERRORS, "logScanlineErrors", labels[i], n[i], in.nch, id.scanSet, id.scan);
  return 0;
}
