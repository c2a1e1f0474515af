// The microwave level-1B program: start-up, the three-stage scan loop over the ring buffers,
// the handling of every step's status and the end of the run.
//
// Each pass i of the loop runs up to three stages on three different scans:
//   stage 1 loads scan i                      (when it was read: firstValid <= i <= lastValid),
//   stage 2 calibrates scan j = i - nS        (when loaded and -nD <= j < n + nD),
//   stage 3 corrects and writes k = j - nD    (a scan of the current granule: 0 <= k < n).
// Stage 2 of scan j reads the counts of scans j - nS .. j + nS, stage 3 of scan k the
// far-corrected temperatures of scans k - nD .. k + nD; with R = 2(nS + nD) + 1 slots every
// slot they read still holds its scan.
#include "mw_driver.h"

#include <cstdio>
#include <cstring>

#include "fpe.h"
#include "l1a_records.h"
#include "memory_advice.h"
#include "mw_calib.h"
#include "metadata.h"
#include "mw_input.h"
#include "mw_product.h"
#include "mw_steps.h"
#include "pge.h"
#include "pgs_smf.h"
#include "saturating.h"
#include "status_codes.h"
#include "swath_io.h"
#include "timers.h"
#include "vesk_msg.h"

namespace {

constexpr const char* k_module = "main";
constexpr const char* k_run_title = "Run Level 1B - MW";

const char* g_phase = nullptr;   // open timer phase of the driver

// The scan a stage works on: its identity and slots (traced at print level 3).
struct stage_scan {
  scanId id;
  mwScanSlots s;
};
stage_scan stage_scan_of(scanWindow* w, const mwRings& rings, int32_t index, const char* label) {
  const int32_t slot = getBufI(w, index);
  const scanId id = getSSx(*w, index);
  if (print_Level1B >= 3) vesk_msg(MW_STAGE_TRACE, k_module, label, granIdStr[id.granule], id.scanSet, id.scan);
  return {id, mwSlots(rings, slot)};
}

// Everything a scan's slots held R passes ago is cleared before the scan is loaded.
void clear_slots(const mwScanSlots& s) {
  std::memset(s.geo, 0, sizeof *s.geo);
  std::memset(s.eng, 0, sizeof *s.eng);
  std::memset(s.warmCnt, 0, sizeof *s.warmCnt);
  std::memset(s.coldCnt, 0, sizeof *s.coldCnt);
  std::memset(s.calCoef, 0, sizeof *s.calCoef);
  std::memset(s.calTemp, 0, sizeof *s.calTemp);
  std::memset(s.sceneCnt, 0, sizeof *s.sceneCnt);
  std::memset(s.antTemp, 0, sizeof *s.antTemp);
  std::memset(s.farCorr, 0, sizeof *s.farCorr);
  std::memset(s.state, 0, sizeof *s.state);
}

// Stage 1: loading and input qualification of scan i.
void stage_load(const mwAncData& anc, scanWindow* w, const mwRings& rings, int32_t i) {
  const auto [id, s] = stage_scan_of(w, rings, i, "smoothing");
  mwPhaseStart("Scanline initialization");
  clear_slots(s);
  mwScanStep("resetTrackingQA", resetTrackingQA(s.trackQA), id);
  mwScanStep("loadL1aScanlineData",
             loadL1aScanlineData(id, s.geo, s.eng, s.warmCnt, s.coldCnt, s.sceneCnt, s.state), id);
  mwPhaseEnd();
  mwPhaseStart("Scanline input preprocessing");
  mwScanStep("processCalInputs", processCalInputs(anc, s.eng, s.warmCnt, s.coldCnt, s.trackQA, s.state), id);
  mwPhaseEnd();
}

// Stage 2: smoothing and calibration of scan j.
void stage_calibrate(const mwAncData& anc, scanWindow* w, const mwRings& rings, int32_t j) {
  const auto [id, s] = stage_scan_of(w, rings, j, "deconvolution");
  mwPhaseStart("Scanline smoothing");
  mwScanStep("smoothCalCounts",
             smoothCalCounts(*w, anc.calCntLim, rings.smoothWeights, rings.warmCnt, rings.coldCnt, s.trackQA,
                             rings.state, j),
             id);
  mwPhaseEnd();
  mwPhaseStart("Scanline processing");
  mwScanStep("processTemps", processTemps(anc, s.eng, s.geo, s.calTemp, s.trackQA), id);
  mwScanStep("computeCalibCoefs", computeCalibCoefs(anc, s.warmCnt, s.coldCnt, s.calTemp, s.calCoef, s.trackQA), id);
  mwScanStep("calcAntTemps",
             calcAntTemps(anc, s.geo, s.eng, s.calCoef, s.calTemp, s.sceneCnt, s.antTemp, s.farCorr, s.trackQA,
                          s.state),
             id);
  mwPhaseEnd();
}

// Stage 3: near-sidelobe correction, QA and output of scan k.
void stage_write(const mwAncData& anc, scanWindow* w, const mwRings& rings, int32_t k) {
  static mwTempSlot result;   // near-corrected temperatures of the scan being written
  const auto [id, s] = stage_scan_of(w, rings, k, "resultant");
  const bool last = k == w->nScans - 1;
  mwPhaseStart("Scanline post-proc corrections");
  std::memset(&result, 0, sizeof result);
  mwScanStep("correctNearSidelobes", correctNearSidelobes(*w, anc.nearSL, rings.farCorr, &result, s.trackQA, k), id);
  mwCalDumpScan(k, s, result);
  if (last) {
    // Exceptions since start-up, up to the last scan's corrections.
    int32_t invalid = 0, division = 0, overflow = 0;
    vesk_return_fpe_count(&invalid, &division, &overflow);
    const int64_t total = static_cast<int64_t>(invalid) + division + overflow;
    if (total != 0) vesk_msg(MW_FPE_COUNT, k_module, total, invalid, division, overflow);
    mwGranuleHead().num_fpe = saturating_add16(0, total);
  }
  mwPhaseEnd();
  mwPhaseStart("Scanline finalization");
  mwScanStep("initL1bScanData", initL1bScanData(id), id);
  mwScanStep("unloadL1bScanlineData",
             unloadL1bScanlineData(anc, s.eng, s.calCoef, s.calTemp, s.warmCnt, s.coldCnt, s.antTemp, &result,
                                   s.state),
             id);
  mwScanStep("processQA", processQA(id, anc, s, last), id);
  mwPhaseEnd();
  mwPhaseStart("Writing output granule");
  mwScanStep("genL1bScanline", genL1bScanline(id), id);
  mwPhaseEnd();
}

void scan_loop(const mwAncData& anc, scanWindow* w, const mwRings& rings) {
  const int32_t nS = w->nHwSmooth, nD = w->nHwDeconv, n = w->nScans;
  for (int32_t i = -(nS + nD); i <= n + nS + nD - 1; ++i) {
    const int32_t j = i - nS, k = j - nD;
    const bool load = w->firstValid <= i && i <= w->lastValid;
    const bool calibrate = j >= -nD && w->firstValid <= j && j <= w->lastValid && j < n + nD;
    const bool write = 0 <= k && k < n;
    if (print_Level1B >= 3)
      vesk_msg(MW_PASS_TRACE, k_module, i, load ? mwSlotOf(*w, i) : -1, j, calibrate ? mwSlotOf(*w, j) : -1, k,
               write ? mwSlotOf(*w, k) : -1);
    if (load) stage_load(anc, w, rings, i);
    if (calibrate) stage_calibrate(anc, w, rings, j);
    if (write) stage_write(anc, w, rings, k);
  }
}

}  // namespace

void mwPhaseStart(const char* name) {
  timer_start_(name);
  g_phase = name;
}

void mwPhaseEnd() {
  if (!g_phase) return;
  timer_end_(g_phase);
  g_phase = nullptr;
}

void mwFatalEnd() {
  mwPhaseEnd();
  timer_print_("");
  kovni_rusage(k_run_title, 1);
  vesk_msg(MW_RUN_FATAL, k_module);
  vesk_fatal_exit();
}

void mwStartupStep(const char* step, pgs_status status) {
  if (status == 0) return;
  if (PGS_SMF_TestFatalLevel(status)) {
    vesk_msg(MW_STARTUP_FATAL, k_module, step, status);
    mwFatalEnd();
  }
  vesk_msg(MW_STEP_NONFATAL, k_module, step, status);
}

bool mwScanStepFatal(const char* step, pgs_status status, const scanId& id) {
  if (status == 0) return false;
  if (PGS_SMF_TestFatalLevel(status)) {
    vesk_msg(MW_SCAN_STEP_FATAL, k_module, step, status, granIdStr[id.granule], id.scanSet, id.scan);
    return true;
  }
  vesk_msg(MW_STEP_NONFATAL, k_module, step, status);
  return false;
}

void mwScanStep(const char* step, pgs_status status, const scanId& id) {
  if (mwScanStepFatal(step, status, id)) mwFatalEnd();
}

pgs_status processQA(const scanId& id, const mwAncData& anc, const mwScanSlots& s, int32_t isLastScan) {
  mwCustomerQA cust{};
  // Each sub-step's status: a fatal one ends the QA step at once.
  auto step = [&](const char* name, pgs_status st) { return !mwScanStepFatal(name, st, id); };
  const bool ok = step("procCustomerQA", procCustomerQA(anc, s.geo, s.eng, s.calCoef, s.calTemp, s.warmCnt, s.coldCnt,
                                                        s.trackQA, s.state, &cust)) &&
                  step("unloadCustomerQA", unloadCustomerQA(&cust, s.state)) &&
                  step("unloadTrackingQA", unloadTrackingQA(s.trackQA, s.state)) &&
                  step("accumStatsQA", accumStatsQA(id, &cust, s.state)) &&
                  (!isLastScan || step("completeStatsQA", completeStatsQA())) &&
                  (print_Level1B < 1 || step("logScanlineErrors", logScanlineErrors(id, s.trackQA, s.state)));
  return ok ? 0 : MW_RUN_FATAL;
}

pgs_status resetTrackingQA(mwTrackQA* qa) {
  std::memset(qa, 0, sizeof *qa);
  return 0;
}

pgs_status initVESKGlobals(const char* module, int argc, char** argv) {
  pge_initialize(argc, argv);
  char title[128];
  std::snprintf(title, sizeof title, "Level1B-%s: Granule-%d", instruments[Execute_Instrument & 3], granule_number);
  timer_title_(title);
  std::memset(&granhdr_amsu, 0, sizeof granhdr_amsu);
  std::memset(&granhdr_hsb, 0, sizeof granhdr_hsb);
  mwGranPresent = mwGranulesPresent{0, 0, "None"};
  const mw_instrument& in = mwInst();
  if (Execute_Instrument != in.executeInstrument) {
    vesk_msg(MW_INSTRUMENT_MISMATCH, module, in.name, in.executeInstrument, Execute_Instrument);
    return MW_RUN_FATAL;
  }
  return 0;
}

int mw_main(int argc, char** argv, const mw_instrument& inst) {
  mwSetInstrument(&inst);
  advise_large_static_pages();
  // Start-up.
  mwPhaseStart("Initialization");
  vesk_exception_handler();
  kovni_init();
  mwStartupStep("initVESKGlobals", initVESKGlobals("initVESKGlobals", argc, argv));
  // The inventory metadata reads the moon count of the level-1B granule header.
  set_met_header_reader(mwMetHeaderReader);
  static mwAncData anc;
  scanWindow w{};
  mwStartupStep("getAncData", getAncData(&anc, &w));
  mwRings rings{};
  mwStartupStep("allocBuffers", allocBuffers(w, &rings));
  mwPhaseEnd();

  mwPhaseStart("Reading input granules");
  resetProcessMode();
  resetCalibState();
  mwStartupStep("get3L1aGranules", get3L1aGranules(&w));
  mwPhaseEnd();

  mwPhaseStart("Initialization");
  mwStartupStep("setGranAncData", setGranAncData(anc));
  mwStartupStep("initStatsQA", initStatsQA(anc));
  mwStartupStep("clearSumTrackingQA", clearSumTrackingQA());
  mwStartupStep("clearSumCustomerQA", clearSumCustomerQA());
  mwPhaseEnd();

  scan_loop(anc, &w, rings);

  // End of run.
  freeBuffers(&rings);
  disposeAncData(&anc);
  timer_print_("");
  kovni_rusage(k_run_title, 0);
  vesk_msg(0, k_module);
  return 0;
}
