// Granule QA summaries: the engineering temperatures, calibration counts, coefficients and
// noise of the written scans in statistics records, and the automatic quality flag.
#include "mw_input.h"
#include "mw_product.h"
#include "mw_qa.h"
#include "mw_steps.h"
#include "mw_qa_records.h"
#include "qa_stats.h"

namespace {

// Builds the statistics of one granule inside its header. initStatsQA empties the records and
// loads their limits, accumStatsQA adds the values of one scan, and completeStatsQA closes the
// records and derives the quality flag, so the calls must come in that order. Temperatures are
// reached through the device pointers of mwQARecordsOf, while channel values are stored under the
// product slot that mwSlotOfChannel gives. The header records are the state that the three calls
// share.
constexpr float k_fill = -9999.0f;

// The limits arrive in kelvin but the summarised temperatures are Celsius, so both are converted
// first: 280 K becomes 6.85. A fill value passes through KelvinToCelcius unchanged and is not
// shifted by 273.15.
void leng_init_kelvin(leng_struct* rec, const mwPrtLimRow& row) {
  leng_init(rec, static_cast<float>(KelvinToCelcius(row.min)), static_cast<float>(KelvinToCelcius(row.max)), 0);
}

// Raw counts of a scan as stored at level 1A: the calibration views of each target and the
// scene counts, by product channel slot.
struct raw_counts {
  // First index is the view or footprint from 0, second the product slot. The pointers lead into
  // the level 1A tables and own nothing; entries past nview or nfp stay null.
  const uint16_t* warm[MW_MAX_VIEW];
  const uint16_t* cold[MW_MAX_VIEW];
  const uint16_t* scene[MW_MAX_FP];
};

raw_counts stored_counts(const scanId& id) {
  const mw_instrument& in = mwInst();
  // Line and scan count from 1, the tables from 0.
  const int32_t l = id.line - 1, g = id.scan - 1;
  raw_counts r{};
  const bool amsu = in.executeInstrument == mw_amsu.executeInstrument;
  for (int32_t v = 0; v < in.nview; ++v) {
    // The AMSU-A table has one row per line, so the scan index is used for HSB alone. The view
    // offset moves view 0 to the first position of its target: with warmView0 at 10, view 1 reads
    // entry 11.
    r.warm[v] = amsu ? cal_ftpt_amsu[l][in.warmView0 + v].cal_counts : cal_ftpt_hsb[l][g][in.warmView0 + v].cal_counts;
    r.cold[v] = amsu ? cal_ftpt_amsu[l][in.coldView0 + v].cal_counts : cal_ftpt_hsb[l][g][in.coldView0 + v].cal_counts;
  }
  for (int32_t f = 0; f < in.nfp; ++f)
    r.scene[f] = amsu ? mwAmsuFootprintStore[l][f].counts : mwHsbFootprintStore[l][g][f].counts;
  return r;
}

}  // namespace

// Must run before the first accumStatsQA of a granule, because the later calls only add to or
// close what is set up here. Channel records are prepared for each product slot, calibrated or
// not, so that completeStatsQA can finish them all.
pgs_status initStatsQA(const mwAncData& anc) {
  const mw_instrument& in = mwInst();
  const mwQARecords r = mwQARecordsOf();
  granhdr_common& head = mwGranuleHead();
  head.NumProcessData = head.NumSpecialData = head.NumMissingData = head.NumBadData = 0;
  mwFillReset();
  for (int32_t d = 0; d < in.ndev; ++d) {
    const mwDevQA& q = r.dev[d];
    const mwAncPrtDev& lim = anc.prtLim.dev[d];
    *q.refPRTSelect = 0;
    leng_init_kelvin(q.recPRT, lim.rPRTNominal);
    leng_init_kelvin(q.bbPRT, lim.wPRTNominal);
    // Index 0 of recPrt holds the primary sensor's limits and index 1 the backup's; the pooled
    // receiver record above uses the nominal range instead.
    leng_init_kelvin(q.primarySum, lim.recPrt[0]);
    leng_init_kelvin(q.backupSum, lim.recPrt[1]);
    for (int32_t j = 0; j < q.nwarm; ++j) leng_init_kelvin(q.warmSum[j], lim.warmPrt[j]);
  }
  // Only HSB supplies this record. It has no limits, so both are fill and both are flagged as
  // missing.
  if (r.extraSum) leng_init(r.extraSum, k_fill, k_fill, LENG_LOW_MISSING | LENG_HIGH_MISSING);
  mwWithProduct([&](auto& g, auto&, auto*) {
    for (auto& row : g.QA_unfiltered_scene_count)
      for (ueng_struct& u : row) ueng_init(&u);
    for (auto& row : g.QA_unfiltered_BB_count)
      for (ueng_struct& u : row) ueng_init(&u);
    for (auto& row : g.QA_unfiltered_space_count)
      for (ueng_struct& u : row) ueng_init(&u);
    for (int32_t p = 0; p < in.productChannels; ++p) {
      for (ueng_struct* u : {g.QA_cal_coef_a0, g.QA_cal_coef_a1, g.QA_cal_coef_a2, g.QA_bb_raw_noise_counts,
                             g.QA_sv_raw_noise_counts, g.QA_NeDT, g.QA_NeDT2NomRatio, g.QA_cold_count, g.QA_warm_count,
                             g.QA_smoothed_cold_count, g.QA_smoothed_warm_count, g.QA_raw_count})
        ueng_init(&u[p]);
      // Slots that no calibrated channel fills keep limits 0, 0.
      leng_init(&g.QA_raw_cold_count[p], 0.0f, 0.0f, 0);
      leng_init(&g.QA_raw_warm_count[p], 0.0f, 0.0f, 0);
    }
    // Limits come by channel but records are kept by product slot, so the zero limits set above
    // are replaced only in slots that a channel maps to.
    for (int32_t c = 0; c < in.nch; ++c) {
      const int32_t p = mwSlotOfChannel(c);
      const mwAncCalCntLim& lim = anc.calCntLim;
      leng_init(&g.QA_raw_cold_count[p], static_cast<float>(lim.cold[c].min), static_cast<float>(lim.cold[c].max), 0);
      leng_init(&g.QA_raw_warm_count[p], static_cast<float>(lim.warm[c].min), static_cast<float>(lim.warm[c].max), 0);
    }
  });
  mwResetNeDTMemory();
  return 0;
}

// Adds one scan, and must run while the line header still holds that scan's values, since
// temperatures, coefficients and counts are read from there. A second call for the same scan would
// count it twice.
pgs_status accumStatsQA(const scanId& id, mwCustomerQA* cust, mwStateSlot* state) {
  const mw_instrument& in = mwInst();
  const mwQARecords r = mwQARecordsOf();
  // Running scan number within the granule, from 1. With 3 scans in a scanset, scan 1 of scanset 2
  // gives 3 * 1 + 1 = 4.
  const int32_t t = in.scansPerScanset * (id.scanSet - 1) + id.scan;
  for (int32_t d = 0; d < in.ndev; ++d) {
    // A device out of process adds neither temperatures nor a count of backup use.
    if (state->dev[d].notInProcess) continue;
    const mwDevQA& q = r.dev[d];
    if (*q.backupUsed) ++*q.refPRTSelect;
    // Both receiver sensors go into the one pooled record, then each into its own below; the
    // warm-load sensors are treated the same way. The last argument is 0 because a temperature
    // belongs to no single view.
    leng_fill(q.recPRT, *q.primaryTemp, t, 0);
    leng_fill(q.recPRT, *q.backupTemp, t, 0);
    for (int32_t j = 0; j < q.nwarm; ++j) leng_fill(q.bbPRT, *q.warmTemp[j], t, 0);
    leng_fill(q.primarySum, *q.primaryTemp, t, 0);
    leng_fill(q.backupSum, *q.backupTemp, t, 0);
    for (int32_t j = 0; j < q.nwarm; ++j) leng_fill(q.warmSum[j], *q.warmTemp[j], t, 0);
    if (r.extraSum) leng_fill(r.extraSum, *r.extraTemp, t, 0);
  }
  const raw_counts raw = stored_counts(id);
  mwWithProduct([&](auto& g, auto& x, auto*) {
    for (int32_t c = 0; c < in.nch; ++c) {
      // Checked per channel, independently of the device test above.
      if (state->ch[c].notInProcess) continue;
      const int32_t p = mwSlotOfChannel(c);
      for (int32_t v = 0; v < in.nview; ++v) {
        // Each view has its own unlimited record, while the limited raw record pools the views of
        // the channel. The position is passed from 1, so v = 0 is recorded as 1.
        ueng_fill(&g.QA_unfiltered_BB_count[v][p], raw.warm[v][p], t, v + 1);
        leng_fill(&g.QA_raw_warm_count[p], raw.warm[v][p], t, v + 1);
        ueng_fill(&g.QA_unfiltered_space_count[v][p], raw.cold[v][p], t, v + 1);
        leng_fill(&g.QA_raw_cold_count[p], raw.cold[v][p], t, v + 1);
      }
      ueng_fill(&g.QA_cal_coef_a0[p], x.cal_coef_a0[p], t, 0);
      ueng_fill(&g.QA_cal_coef_a1[p], x.cal_coef_a1[p], t, 0);
      ueng_fill(&g.QA_cal_coef_a2[p], x.cal_coef_a2[p], t, 0);
      // Customer QA arrays are indexed by channel c, the header arrays by slot p; mixing the two
      // would credit values to another channel.
      ueng_fill(&g.QA_bb_raw_noise_counts[p], cust->warmNoise[c], t, 0);
      ueng_fill(&g.QA_sv_raw_noise_counts[p], cust->coldNoise[c], t, 0);
      ueng_fill(&g.QA_NeDT[p], cust->nedt[c], t, 0);
      ueng_fill(&g.QA_NeDT2NomRatio[p], cust->nedtRatio[c], t, 0);
      ueng_fill(&g.QA_cold_count[p], x.cold_count[p], t, 0);
      ueng_fill(&g.QA_warm_count[p], x.warm_count[p], t, 0);
      ueng_fill(&g.QA_smoothed_cold_count[p], x.smoothed_cold_count[p], t, 0);
      ueng_fill(&g.QA_smoothed_warm_count[p], x.smoothed_warm_count[p], t, 0);
      for (int32_t f = 0; f < in.nfp; ++f) {
        ueng_fill(&g.QA_unfiltered_scene_count[f][p], raw.scene[f][p], t, f + 1);
        ueng_fill(&g.QA_raw_count[p], raw.scene[f][p], t, f + 1);
      }
    }
  });
  return 0;
}

// Closes every record that initStatsQA opened, including those of slots and devices that received
// no sample.
pgs_status completeStatsQA() {
  const mw_instrument& in = mwInst();
  const mwQARecords r = mwQARecordsOf();
  for (int32_t d = 0; d < in.ndev; ++d) {
    const mwDevQA& q = r.dev[d];
    for (leng_struct* l : {q.recPRT, q.bbPRT, q.primarySum, q.backupSum}) leng_finish(l);
    for (int32_t j = 0; j < q.nwarm; ++j) leng_finish(q.warmSum[j]);
  }
  if (r.extraSum) leng_finish(r.extraSum);
  mwWithProduct([&](auto& g, auto&, auto*) {
    for (auto& row : g.QA_unfiltered_scene_count)
      for (ueng_struct& u : row) ueng_finish(&u);
    for (auto& row : g.QA_unfiltered_BB_count)
      for (ueng_struct& u : row) ueng_finish(&u);
    for (auto& row : g.QA_unfiltered_space_count)
      for (ueng_struct& u : row) ueng_finish(&u);
    for (int32_t p = 0; p < in.productChannels; ++p) {
      for (ueng_struct* u : {g.QA_cal_coef_a0, g.QA_cal_coef_a1, g.QA_cal_coef_a2, g.QA_bb_raw_noise_counts,
                             g.QA_sv_raw_noise_counts, g.QA_NeDT, g.QA_NeDT2NomRatio, g.QA_cold_count, g.QA_warm_count,
                             g.QA_smoothed_cold_count, g.QA_smoothed_warm_count, g.QA_raw_count})
        ueng_finish(&u[p]);
      leng_finish(&g.QA_raw_cold_count[p]);
      leng_finish(&g.QA_raw_warm_count[p]);
    }
  });
  granhdr_common& h = mwGranuleHead();
  // Uses the data counters zeroed in initStatsQA, so it has to wait until the whole granule has
  // been counted.
  qapercents(&h.NumTotalData, h.NumProcessData, h.NumMissingData, h.NumBadData, h.NumSpecialData, 50, 99,
             h.AutomaticQAFlag);
  mwFillSummary();
  return 0;
}
