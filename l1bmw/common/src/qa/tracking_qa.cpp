// Tracking QA of a scan unloaded into the line's QA supplement bits and the granule's
// failure counters.
#include "mw_product.h"
#include "mw_qa.h"
#include "mw_steps.h"
#include "mw_qa_records.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

// Turns the tracking flags of one scan into bits in the line header and adds each set flag to a
// granule counter. unloadTrackingQA runs the channel part and then the device part, which reaches
// its members through mwQARecordsOf. Line bits are rewritten for each scan, but the counters keep
// growing, so clearSumTrackingQA has to run before a granule's first scan.
constexpr uint16_t k_chan_not_implemented = 0x0800;   // qa_calibration bit 11

// Sets bit `bit` of `bits` and counts it when `flag` is set.
template <class B>
void flag_bit(int32_t flag, B* bits, int bit, int16_t* counter) {
  // A zero flag leaves bit and counter alone. Bits are never cleared here, so callers must zero
  // the word first.
  if (!flag) return;
  *bits = static_cast<B>(*bits | (1u << bit));
  ++*counter;
}

// True if at least one view is flagged, so several affected views still count as one.
bool moon_in_view(const mwDevTrackQA& d, int32_t nview) {
  for (int32_t v = 0; v < nview; ++v)
    if (d.moonInView[v]) return true;
  return false;
}

}  // namespace

pgs_status unloadGenTrackQA(const mwTrackQA& qa, const mwStateSlot& state) {
  const mw_instrument& in = mwInst();
  mwWithProduct([&](auto& g, auto& x, auto*) {
    // These words gather bits from all channels, so they are cleared once before the channel loop;
    // clearing inside it would lose the earlier channels.
    for (int32_t v = 0; v < in.nview; ++v)
      x.qa_WC_bad_val[v] = x.qa_WC_lo_lim[v] = x.qa_WC_hi_lim[v] = x.qa_CC_bad_val[v] = x.qa_CC_lo_lim[v] =
          x.qa_CC_hi_lim[v] = x.qa_CC_moon_flag[v] = 0;
    // The default for each slot; the channel loop replaces it wherever a channel is calibrated.
    for (int32_t p = 0; p < in.productChannels; ++p) x.qa_calibration[p] = k_chan_not_implemented;
    for (int32_t p = 0; p < in.productChannels; ++p) {
      bool calibrated_slot = false;
      // A slot is calibrated if at least one channel maps to it. The others add one
      // missing-channel failure per scan.
      for (int32_t c = 0; c < in.nch; ++c) calibrated_slot = calibrated_slot || mwSlotOfChannel(c) == p;
      if (!calibrated_slot) ++g.QA_NFAIL_CAL_chan_missing[p];
    }
    for (int32_t c = 0; c < in.nch; ++c) {
      const int32_t p = mwSlotOfChannel(c);
      const mwChTrackQA& t = qa.ch[c];
      const mwDevTrackQA& dev = qa.dev[in.devOfCh[c]];
      for (int32_t v = 0; v < in.nview; ++v) {
        // There is one word per view, and the bit number is the product slot: a missing warm count
        // in view 1, slot 4 sets 0x10 in qa_WC_bad_val[1].
        flag_bit(t.warm.viewMissing[v], &x.qa_WC_bad_val[v], p, &g.QA_NFAIL_WC_bad_val[p]);
        flag_bit(t.warm.viewLow[v], &x.qa_WC_lo_lim[v], p, &g.QA_NFAIL_WC_lo_lim[p]);
        flag_bit(t.warm.viewHigh[v], &x.qa_WC_hi_lim[v], p, &g.QA_NFAIL_WC_hi_lim[p]);
        flag_bit(t.cold.viewMissing[v], &x.qa_CC_bad_val[v], p, &g.QA_NFAIL_CC_bad_val[p]);
        flag_bit(t.cold.viewLow[v], &x.qa_CC_lo_lim[v], p, &g.QA_NFAIL_CC_lo_lim[p]);
        flag_bit(t.cold.viewHigh[v], &x.qa_CC_hi_lim[v], p, &g.QA_NFAIL_CC_hi_lim[p]);
        // The moon flag belongs to the device, so all channels of that device receive the same
        // bit.
        flag_bit(dev.moonInView[v], &x.qa_CC_moon_flag[v], p, &g.QA_NFAIL_CC_moon_flag[p]);
      }
      // Collected locally so that the default word is replaced, not added to. A missing reference
      // PRT (bit 2) with failed warm smoothing (bit 7) gives 0x04 + 0x80 = 0x84. Bit 11 is skipped
      // because it marks slots without a channel.
      uint16_t bits = 0;
      flag_bit(state.ch[c].notInProcess, &bits, 0, &g.QA_NFAIL_CAL_not_proc_state[p]);
      flag_bit(t.noCoefForReuse, &bits, 1, &g.QA_NFAIL_CAL_no_reuse_coef[p]);
      flag_bit(dev.noRefPrt, &bits, 2, &g.QA_NFAIL_CAL_ref_PRT[p]);
      flag_bit(t.warmTempFailed, &bits, 3, &g.QA_NFAIL_CAL_warm_temp[p]);
      flag_bit(t.coldTempFailed, &bits, 4, &g.QA_NFAIL_CAL_cold_temp[p]);
      flag_bit(t.warm.noGoodCount, &bits, 5, &g.QA_NFAIL_CAL_wC_no_val_data[p]);
      flag_bit(t.warm.inScanDev, &bits, 6, &g.QA_NFAIL_CAL_wC_in_scan[p]);
      flag_bit(t.warm.smoothFailed, &bits, 7, &g.QA_NFAIL_CAL_wC_smoothing[p]);
      flag_bit(t.cold.noGoodCount, &bits, 8, &g.QA_NFAIL_CAL_cC_no_val_data[p]);
      flag_bit(t.cold.inScanDev, &bits, 9, &g.QA_NFAIL_CAL_cC_in_scan[p]);
      flag_bit(t.cold.smoothFailed, &bits, 10, &g.QA_NFAIL_CAL_cC_smoothing[p]);
      flag_bit(t.otherFailure, &bits, 12, &g.QA_NFAIL_CAL_other[p]);
      x.qa_calibration[p] = bits;
    }
    // AMSU-A counts A2 and A1 (either receiver) once each; HSB its one receiver.
    int32_t moon = 0;
    // Three devices means AMSU-A here.
    if (in.ndev == 3) {
      moon += moon_in_view(qa.dev[2], in.nview);
      // The || is evaluated before the addition and yields 0 or 1, so the moon in both A1
      // receivers adds one. A scan adds at most 2 for AMSU-A.
      moon += moon_in_view(qa.dev[0], in.nview) || moon_in_view(qa.dev[1], in.nview);
    } else {
      for (int32_t d = 0; d < in.ndev; ++d) moon += moon_in_view(qa.dev[d], in.nview);
    }
    g.MoonInViewMWCount += moon;
  });
  return 0;
}

// Handles the temperature sensors, device by device. Each receiver sensor has its own byte, with
// one bit per kind of failure.
pgs_status unloadSpecTrackQA(const mwTrackQA& qa) {
  const mw_instrument& in = mwInst();
  const mwQARecords r = mwQARecordsOf();
  for (int32_t d = 0; d < in.ndev; ++d) {
    const mwDevQA& q = r.dev[d];
    const mwDevTrackQA& t = qa.dev[d];
    auto ref = [](const mwRecPrtQA& f, uint8_t* bits, ref_prt_struct* n) {
      *bits = 0;
      flag_bit(f.badVal, bits, 0, &n->bad_val);
      flag_bit(f.lowLim, bits, 1, &n->lo_lim);
      flag_bit(f.highLim, bits, 2, &n->hi_lim);
      flag_bit(f.crossScan, bits, 3, &n->x_scan);
    };
    ref(t.recPrt[0], q.qaPrimPRT, q.nfailPrim);
    ref(t.recPrt[1], q.qaSecPRT, q.nfailSec);
    // Warm-load bytes are laid out the other way round: one byte per kind of failure, one bit per
    // sensor. Seven sensors use bits 0 to 6.
    for (uint8_t* b : q.qaWarm) *b = 0;
    for (int32_t j = 0; j < q.nwarm; ++j) {
      const mwWarmPrtQA& w = t.warmPrt[j];
      warm_prt_struct& n = q.nfailWarm[j];
      flag_bit(w.badVal, q.qaWarm[0], j, &n.bad_val);
      flag_bit(w.lowLim, q.qaWarm[1], j, &n.lo_lim);
      flag_bit(w.highLim, q.qaWarm[2], j, &n.hi_lim);
      flag_bit(w.inScan, q.qaWarm[3], j, &n.in_scan);
      flag_bit(w.crossScan, q.qaWarm[4], j, &n.x_scan);
    }
  }
  return 0;
}

// A failing step is reported and the next one still runs; the result is 0 either way.
pgs_status unloadTrackingQA(mwTrackQA* qa, mwStateSlot* state) {
  pgs_status st = unloadGenTrackQA(*qa, *state);
  if (st != 0) vesk_msg(MW_STEP_NONFATAL, "unloadTrackingQA", "unloadGenTrackQA", st);
  st = unloadSpecTrackQA(*qa);
  if (st != 0) vesk_msg(MW_STEP_NONFATAL, "unloadTrackingQA", "unloadSpecTrackQA", st);
  return 0;
}

// Resets only the granule totals. The line bits need no reset here, as each unload clears them
// itself.
pgs_status clearSumTrackingQA() {
  const mw_instrument& in = mwInst();
  const mwQARecords r = mwQARecordsOf();
  mwWithProduct([&](auto& g, auto&, auto*) {
    for (int16_t* a : {g.QA_NFAIL_WC_bad_val, g.QA_NFAIL_WC_lo_lim, g.QA_NFAIL_WC_hi_lim, g.QA_NFAIL_CC_bad_val,
                       g.QA_NFAIL_CC_lo_lim, g.QA_NFAIL_CC_hi_lim, g.QA_NFAIL_CC_moon_flag,
                       g.QA_NFAIL_CAL_not_proc_state, g.QA_NFAIL_CAL_no_reuse_coef, g.QA_NFAIL_CAL_ref_PRT,
                       g.QA_NFAIL_CAL_warm_temp, g.QA_NFAIL_CAL_cold_temp, g.QA_NFAIL_CAL_wC_no_val_data,
                       g.QA_NFAIL_CAL_wC_in_scan, g.QA_NFAIL_CAL_wC_smoothing, g.QA_NFAIL_CAL_cC_no_val_data,
                       g.QA_NFAIL_CAL_cC_in_scan, g.QA_NFAIL_CAL_cC_smoothing, g.QA_NFAIL_CAL_chan_missing,
                       g.QA_NFAIL_CAL_other})
      for (int32_t p = 0; p < in.productChannels; ++p) a[p] = 0;
    g.MoonInViewMWCount = 0;
  });
  for (int32_t d = 0; d < in.ndev; ++d) {
    *r.dev[d].nfailPrim = ref_prt_struct{};
    *r.dev[d].nfailSec = ref_prt_struct{};
    // The counter array is cleared only up to the device's own sensor count.
    for (int32_t j = 0; j < r.dev[d].nwarm; ++j) r.dev[d].nfailWarm[j] = warm_prt_struct{};
  }
  return 0;
}
