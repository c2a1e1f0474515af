// The microwave level-1B program: start-up, the three-stage scan loop over the ring buffers,
// the per-step status handling and the end of the run.
#pragma once
#include <cstdint>

#include "mw_anc.h"
#include "mw_instrument.h"
#include "mw_records.h"
#include "mw_window.h"
#include "pgs_types.h"

// The program for the instrument `inst` (the build's table). Returns 0 at the end of a
// complete run; every fatal condition ends the process with status 1 after its messages.
int mw_main(int argc, char** argv, const mw_instrument& inst);

// Status of a start-up step: 0 goes on; a fatal status logs 99946499 with the step's name
// and ends the run; any other is logged as 99945478 and the run goes on.
void mwStartupStep(const char* step, pgs_status status);
// Status of a per-scan step: 0 goes on; a fatal status logs 99946500 with the step's name
// and the scan, ends the current timer phase and ends the run; any other is logged as
// 99945478 and the run goes on with the same scan.
void mwScanStep(const char* step, pgs_status status, const scanId& id);
// The logging half of mwScanStep: returns true when the status is fatal (after 99946500).
bool mwScanStepFatal(const char* step, pgs_status status, const scanId& id);

// Ends a run after a fatal status: the open timer phase ends, the timing table is printed,
// 99946503 is logged and the process ends with status 1.
[[noreturn]] void mwFatalEnd();

// The QA step of stage 3: procCustomerQA, unloadCustomerQA, unloadTrackingQA, accumStatsQA,
// completeStatsQA on the last scan, logScanlineErrors at print level 1 and above. A fatal
// sub-step status is logged with the scan and makes it return 99946503 at once.
pgs_status processQA(const scanId& id, const mwAncData& anc, const mwScanSlots& slots, int32_t isLastScan);

// Timer phases of the driver, so that a fatal end can close the open one.
void mwPhaseStart(const char* name);
void mwPhaseEnd();
