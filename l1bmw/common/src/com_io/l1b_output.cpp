// Level-1B output of a scan: the channel data of the granule header, the line's headers and
// footprint heads carried over from level 1A, the calibration results placed in their fields,
// the data counters, and the write of the line into the product and its QA supplement.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "metadata.h"
#include "mw_input.h"
#include "mw_product.h"
#include "mw_steps.h"
#include "pge.h"
#include "pgs_pc.h"
#include "qa_stats.h"
#include "status_codes.h"
#include "swath_io.h"
#include "vesk_msg.h"

namespace {

// Carries one calibrated scan from its ring slots into the output globals of the instrument and
// writes it as a product line. Once per run setGranAncData fills the channel data of the granule
// header. For each line initL1bScanData must come first, as it replaces the headers and clears the
// footprints; unloadL1bScanlineData then places the results over them, and genL1bScanline writes
// the line. The steps share those globals, the granule data counters and the tally mwFill, which
// grow from line to line.
bool is_amsu() { return mwInst().executeInstrument == mw_amsu.executeInstrument; }

// The flag alone decides: a number stored beside a set flag does not reach the product.
float value_or_fill(double v, int32_t failed) { return failed ? MW_FILL : static_cast<float>(v); }

// Footprint results of one channel slot.
template <class F>
void fill_footprint(F& fp, int32_t slot) {
  fp.brightness_temp[slot] = fp.brightness_temp_err[slot] = fp.antenna_temp[slot] = fp.bt_sidelobe_corr[slot] = MW_FILL;
}

// Per-line calibration fields of one channel slot.
template <class X>
void fill_line_channel(X& x, int32_t slot) {
  for (float* f : {x.cal_coef_a0, x.cal_coef_a1, x.cal_coef_a2, x.cal_coef_a0_err, x.cal_coef_a1_err, x.cal_coef_a2_err,
                   x.bb_brightness, x.bb_brightness_err, x.spaceview_temp, x.spaceview_temp_err, x.cold_count,
                   x.warm_count, x.smoothed_cold_count, x.smoothed_warm_count})
    f[slot] = MW_FILL;
}

// The state word of an instrument half: AMSU-A A1 state1, A2 state2; HSB state.
int32_t& half_state_word(int32_t half) {
  // HSB has a single state word, so the half is ignored there. The reference lets the caller
  // assign the word in place.
  if (!is_amsu()) return xheader_hsb.state;
  return half == 0 ? xheader_amsu.state1 : xheader_amsu.state2;
}

// One body serves both instruments, with X the line header and F the footprint type. Inputs are
// indexed by calibrated channel c, outputs by product slot p = mwSlotOfChannel(c); mixing the two
// would put results under the wrong channel.
template <class X, class F>
pgs_status unload_generic(X& x, F* fps, const mwCalCoefSlot& coef, const mwCalTempSlot& temp, const mwCalCntSlot& warm,
                          const mwCalCntSlot& cold, const mwTempSlot& ant, const mwTempSlot& result,
                          const mwStateSlot& state) {
  const mw_instrument& in = mwInst();
  // Slots of the product that no calibrated channel fills (HSB slot 1).
  for (int32_t p = 0; p < in.productChannels; ++p) {
    bool used = false;
    // Without this pass an unused slot would keep the zeros set by initL1bScanData in its
    // footprints, which read as temperatures of 0 instead of fill.
    for (int32_t c = 0; c < in.nch; ++c) used = used || mwSlotOfChannel(c) == p;
    if (used) continue;
    fill_line_channel(x, p);
    for (int32_t f = 0; f < in.nfp; ++f) fill_footprint(fps[f], p);
  }
  int32_t valid_in_half[MW_MAX_HALVES] = {};
  int32_t counts[4] = {};   // process, special, bad, missing
  for (int32_t c = 0; c < in.nch; ++c) {
    const int32_t p = mwSlotOfChannel(c);
    const mwCalCoef& k = coef.ch[c];
    x.cal_coef_a0[p] = value_or_fill(k.a0, k.failed);
    x.cal_coef_a1[p] = value_or_fill(k.a1, k.failed);
    x.cal_coef_a2[p] = value_or_fill(k.a2, k.failed);
    x.cal_coef_a0_err[p] = value_or_fill(k.a0Err, k.failed);
    x.cal_coef_a1_err[p] = value_or_fill(k.a1Err, k.failed);
    x.cal_coef_a2_err[p] = value_or_fill(k.a2Err, k.failed);
    const mwCalTemp& t = temp.ch[c];
    x.bb_brightness[p] = value_or_fill(t.tbw, t.tbwFailed);
    x.bb_brightness_err[p] = value_or_fill(t.tbwErr, t.tbwFailed);
    x.spaceview_temp[p] = value_or_fill(t.tc, t.tcFailed);
    x.spaceview_temp_err[p] = value_or_fill(t.tcErr, t.tcFailed);
    x.cold_count[p] = value_or_fill(cold.ch[c].avg, cold.ch[c].avgFailed);
    x.warm_count[p] = value_or_fill(warm.ch[c].avg, warm.ch[c].avgFailed);
    x.smoothed_cold_count[p] = value_or_fill(cold.ch[c].smoothed, cold.ch[c].smoothFailed);
    x.smoothed_warm_count[p] = value_or_fill(warm.ch[c].smoothed, warm.ch[c].smoothFailed);

    // The state belongs to the channel, so a nonzero one rejects the channel's results in every
    // footprint of the line.
    const int32_t ds = state.ch[c].dataState;
    const int32_t half = in.halfOfDev[in.devOfCh[c]];
    for (int32_t f = 0; f < in.nfp; ++f) {
      F& fp = fps[f];
      const mwTempErr& r = result.ch[c][f];
      mwFill.values += 1;
      // A temperature or error that is no finite single-precision number is no result.
      const float t = static_cast<float>(r.t), err = static_cast<float>(r.err);
      const bool finite = std::isfinite(t) && std::isfinite(err);
      // The test uses the values after narrowing to float, since a finite double can become
      // infinite there.
      if (ds != 0 || r.failed || !finite) {
        // Special (1), erroneous (2) and missing (3) data; a failed correction or a result
        // that is not finite counts as bad.
        ++counts[ds == 1 ? 1 : ds == 3 ? 3 : 2];
        // Each rejected value is charged to one reason: the channel state first, then the failed
        // flag, then the finite test. A channel in state 0 with a failed result thus adds 1 to
        // counts[2] and 1 to mwFill.failed, not to mwFill.bad.
        ++(ds == 1 ? mwFill.special : ds == 3 ? mwFill.missing : ds != 0 ? mwFill.bad
           : r.failed ? mwFill.failed : mwFill.notFinite);
        fill_footprint(fp, p);
        continue;
      }
      ++counts[0];
      ++valid_in_half[half];
      const mwTempErr& a = ant.ch[c][f];
      const float ta = static_cast<float>(a.t);
      // The antenna temperature is judged apart from the result, so a valid brightness temperature
      // is kept even when its antenna temperature becomes fill.
      const bool antenna = !a.failed && std::isfinite(ta);
      fp.brightness_temp[p] = t;
      fp.brightness_temp_err[p] = err;
      fp.antenna_temp[p] = antenna ? ta : MW_FILL;
      // The total sidelobe correction, for example 250.5 - 250.0 = 0.5. The difference is tested
      // too, because two finite floats can overflow when subtracted.
      fp.bt_sidelobe_corr[p] = antenna && std::isfinite(t - ta) ? t - ta : MW_FILL;
    }
  }
  // Each channel and footprint pair was counted in just one of the four classes, so a line adds
  // nch * nfp in total.
  incProcessCnt(counts[0]);
  incSpecialCnt(counts[1]);
  incBadCnt(counts[2]);
  incMissingCnt(counts[3]);

  // A half without one valid brightness temperature: its state word tells why.
  for (int32_t h = 0; h < in.nhalves; ++h) {
    // One valid value is enough to leave the state word as initL1bScanData copied it from level
    // 1A.
    if (valid_in_half[h] > 0) continue;
    bool all_special = true, all_missing = true;
    for (int32_t c = 0; c < in.nch; ++c) {
      if (in.halfOfDev[in.devOfCh[c]] != h) continue;
      all_special = all_special && state.ch[c].dataState == 1;
      all_missing = all_missing && state.ch[c].dataState == 3;
    }
    // Any mixture gives 2: channels in states 1 and 3 together, or channels in state 0 whose
    // results all failed.
    half_state_word(h) = all_special ? 1 : all_missing ? 3 : 2;
  }
  return 0;
}

// Places the receiver and target temperatures of each device: three devices for AMSU-A, one for
// HSB. The index into eng.qual must match the device whose fields are passed.
pgs_status unload_special(const mwEngSlot& eng) {
  // Conversion to Celsius happens only for valid temperatures, so that the fill value is stored
  // unshifted.
  auto temps = [&](int32_t d, int8_t* used, float* receiver, float* target) {
    const mwQualTemps& q = eng.qual[d];
    *used = static_cast<int8_t>(q.backupUsed != 0);
    *receiver = q.recFailed ? MW_FILL : static_cast<float>(KelvinToCelcius(q.recTemp));
    *target = q.warmFailed ? MW_FILL : static_cast<float>(KelvinToCelcius(q.warmTemp));
  };
  if (is_amsu()) {
    amsu_xheader& x = xheader_amsu;
    temps(0, &x.a11_mux_temp_used, &x.a11_receiver_temp, &x.a11_target_temp);
    temps(1, &x.a12_mux_temp_used, &x.a12_receiver_temp, &x.a12_target_temp);
    temps(2, &x.a2_diplexer_temp_used, &x.a2_receiver_temp, &x.a2_target_temp);
  } else {
    hsb_xheader& x = xheader_hsb;
    temps(0, &x.mixer_17_temp_used, &x.receiver_temp, &x.target_temp);
  }
  return 0;
}

// The answer of the process-control lookup, kept so that it is made once and not for every line.
// setGranAncData resets both flags.
bool g_qa_decided = false;
bool g_qa_enabled = false;

}  // namespace

// Returns 1 when the moon count was delivered and 0 for any other product, leaving values
// untouched. The granule header is cast by product number, so the two must belong together; a QA
// supplement uses the header type of its main product.
int32_t mwMetHeaderReader(int32_t product_lid, void* granule_header, met_header_values* values) {
  if (product_lid == LID_L1B_AMSU || product_lid == LID_L1B_AMSU_QA) {
    values->MoonInViewMWCount = static_cast<const amsu_granhdr*>(granule_header)->MoonInViewMWCount;
    return 1;
  }
  if (product_lid == LID_L1B_HSB || product_lid == LID_L1B_HSB_QA) {
    values->MoonInViewMWCount = static_cast<const hsb_granhdr*>(granule_header)->MoonInViewMWCount;
    return 1;
  }
  return 0;
}

mwFillCounts mwFill;

void mwFillReset() { mwFill = mwFillCounts{}; }

// The reasons do not overlap, so their sum is the number of filled brightness temperatures among
// mwFill.values.
void mwFillSummary() {
  qa_fill_summary("completeStatsQA", "brightness temperatures", mwFill.values,
                  {{"of channels in state 1", mwFill.special},
                   {"of channels in state 2", mwFill.bad},
                   {"of channels in state 3", mwFill.missing},
                   {"of a failed calibration or correction", mwFill.failed},
                   {"NaN or infinity", mwFill.notFinite}});
}

void incProcessCnt(int32_t n) { mwGranuleHead().NumProcessData += n; }
void incSpecialCnt(int32_t n) { mwGranuleHead().NumSpecialData += n; }
void incBadCnt(int32_t n) { mwGranuleHead().NumBadData += n; }
void incMissingCnt(int32_t n) { mwGranuleHead().NumMissingData += n; }

// Every product slot is set to fill first and the calibrated channels are written over it, so a
// slot without a channel stays fill.
pgs_status setGranAncData(const mwAncData& anc) {
  const mw_instrument& in = mwInst();
  mwWithProduct([&](auto& g, auto&, auto*) {
    for (int32_t p = 0; p < in.productChannels; ++p)
      g.center_freq[p] = g.IF_offset_1[p] = g.IF_offset_2[p] = g.bandwidth[p] = MW_FILL;
    for (int32_t c = 0; c < in.nch; ++c) {
      const int32_t p = mwSlotOfChannel(c);
      g.center_freq[p] = static_cast<float>(anc.freq.centerFreqGHz[c]);
      g.IF_offset_1[p] = static_cast<float>(anc.freq.dMHzSideband[c][0]);
      g.IF_offset_2[p] = static_cast<float>(anc.freq.dMHzSideband[c][1]);
      // The bandwidth is the sum over both entries of the channel: 100 and 100 MHz give 200.
      g.bandwidth[p] = static_cast<float>(anc.freq.bandwidthMHz[c][0] + anc.freq.bandwidthMHz[c][1]);
    }
    // Clearing first leaves zeros behind the terminator of a short text; snprintf cuts a text that
    // is too long for the field.
    std::memset(g.granules_present, 0, sizeof g.granules_present);
    std::snprintf(g.granules_present, sizeof g.granules_present, "%s", mwGranPresent.text);
  });
  g_qa_decided = g_qa_enabled = false;
  return 0;
}

// Copies the leading bytes of each footprint as they lie in memory. Both levels must therefore
// begin with the same FOOTPRINT_GEO_COPY_BYTES layout; the strides differ because the records
// behind that part do.
pgs_status copyStdFpFields(void* l1b, size_t l1bStride, const void* l1a, size_t l1aStride, int32_t n) {
  for (int32_t f = 0; f < n; ++f)
    std::memcpy(static_cast<unsigned char*>(l1b) + f * l1bStride, static_cast<const unsigned char*>(l1a) + f * l1aStride,
                FOOTPRINT_GEO_COPY_BYTES);
  return 0;
}

// Lines and scans count from 1, the stores from 0. An AMSU-A line is one scan and needs only l,
// while HSB also selects the scan g within the line.
pgs_status initL1bScanData(const scanId& id) {
  const int32_t l = id.line - 1, g = id.scan - 1;
  pgs_status st;
  if (is_amsu()) {
    header_l1b_amsu = mwAmsuHeaderStore[l];
    xheader_amsu = mwAmsuXheaderStore[l];
    // The clearing removes the results of the previous line and must precede the copy, or it would
    // wipe the footprint heads.
    std::memset(footprint_l1b_amsu, 0, sizeof footprint_l1b_amsu);
    st = copyStdFpFields(footprint_l1b_amsu, sizeof(amsu_l1b_footprint), mwAmsuFootprintStore[l],
                         sizeof(amsu_l1a_footprint), AMSU_FOOTPRINTS);
  } else {
    header_l1b_hsb = mwHsbHeaderStore[l][g];
    xheader_hsb = mwHsbXheaderStore[l][g];
    std::memset(footprint_l1b_hsb, 0, sizeof footprint_l1b_hsb);
    st = copyStdFpFields(footprint_l1b_hsb, sizeof(hsb_l1b_footprint), mwHsbFootprintStore[l][g],
                         sizeof(hsb_l1a_footprint), HSB_FOOTPRINTS);
  }
  if (st != 0) vesk_msg(MW_STEP_NONFATAL, "initL1bScanData", "copyStdFpFields", st);
  return 0;
}

// A status from either part is only reported, and the step itself returns 0. All the slot pointers
// are dereferenced and must not be null.
pgs_status unloadL1bScanlineData(const mwAncData&, mwEngSlot* eng, mwCalCoefSlot* calCoef, mwCalTempSlot* calTemp,
                                 mwCalCntSlot* warm, mwCalCntSlot* cold, mwTempSlot* antTemp, mwTempSlot* result,
                                 mwStateSlot* state) {
  const pgs_status g = mwWithProduct([&](auto&, auto& x, auto* fps) {
    return unload_generic(x, fps, *calCoef, *calTemp, *warm, *cold, *antTemp, *result, *state);
  });
  if (g != 0) vesk_msg(MW_STEP_NONFATAL, "unloadL1bScanlineData", "unloadGeneric", g);
  const pgs_status s = unload_special(*eng);
  if (s != 0) vesk_msg(MW_STEP_NONFATAL, "unloadL1bScanlineData", "unloadSpecial", s);
  return 0;
}

// Only descriptors and the scan's position are passed on, so the output globals must already hold
// this scan. A failed product write returns before the supplement is tried.
pgs_status genL1bScanline(const scanId& id) {
  static const char* const module = "genL1bScanline";
  const mw_instrument& in = mwInst();
  swath_descriptor* const science = is_amsu() ? &sw1bamsu : &sw1bhsb;
  swath_descriptor* const qa = is_amsu() ? &sw1bamsuqa : &sw1bhsbqa;
  if (!g_qa_decided) {
    // The QA supplement is written only when the process-control file lists it.
    int32_t version = gran_count;
    char path[PGS_PC_PATH_MAX] = "";
    // The call takes the version by address and changes it, hence a local copy in place of
    // gran_count.
    g_qa_enabled = PGS_PC_GetReference(in.l1bQaLid, &version, path) == 0;
    g_qa_decided = true;
  }
  if (print_Level1B >= 3) vesk_msg(MW_L1B_WRITE_LINE, module, id.scanSet, id.scan);
  // Scan sets ahead of the first calibrated one are not counted in the product: a first set of 1
  // gives offset 0, a first set of 3 gives 2.
  const int32_t offset = first_scanset_to_calibrate - 1;
  int32_t version = gran_count;
  int32_t st = write_scanline(id.scanSet, id.scan, granule_size, in.l1bLid, science, SWATH_FORM_HDFEOS, offset, nullptr,
                              &version);
  if (st != 0) {
    vesk_msg(MW_L1B_WRITE_FAILED, module, id.scanSet, id.scan, st);
    return MW_RUN_FATAL;
  }
  if (!g_qa_enabled) return 0;
  // Set again because the first write received the address of version.
  version = gran_count;
  st = write_scanline(id.scanSet, id.scan, granule_size, in.l1bQaLid, qa, SWATH_FORM_HDFEOS, offset, nullptr, &version);
  if (st != 0) {
    vesk_msg(MW_L1B_QA_WRITE_FAILED, module, id.scanSet, id.scan, st);
    return MW_RUN_FATAL;
  }
  return 0;
}
