// The per-device, per-half and per-channel QA members of the level-1B records of the
// instrument of the run, gathered by pointer so that the QA steps serve both instruments.
#pragma once
#include <cstdint>

#include "mw_instrument.h"
#include "qa_stats.h"
#include "swath_tables.h"

// One receiver device: its line values (level-1A temperatures, Celsius) and level-1B line
// fields, and its granule summaries and counters. Warm-load PRTs in ancillary-file order
// (AMSU-A centre first).
struct mwDevQA {
  int32_t nwarm;
  const float* primaryTemp;       // receiver PRTs of the line
  const float* backupTemp;
  const float* warmTemp[MW_MAX_WARM_PRT];
  const int8_t* backupUsed;       // level-1B line flag
  uint8_t* qaReceiver;
  uint8_t* qaPrimPRT;
  uint8_t* qaSecPRT;
  uint8_t* qaWarm[5];             // bad value, low, high, in-scan, cross-scan
  leng_struct* recPRT;
  leng_struct* bbPRT;
  leng_struct* primarySum;
  leng_struct* backupSum;
  leng_struct* warmSum[MW_MAX_WARM_PRT];
  uint32_t* refPRTSelect;
  ref_prt_struct* nfailPrim;
  ref_prt_struct* nfailSec;
  warm_prt_struct* nfailWarm;
  int32_t* recCalProb;            // num_scanlines_rec_cal_prob
};

// One instrument half: its state word and scan counters.
struct mwHalfQA {
  int32_t* notNormMode;
  int32_t* missing;
  int32_t* dataGaps;
  int32_t* modeChanges;
};

struct mwQARecords {
  mwDevQA dev[MW_MAX_DEV];
  mwHalfQA half[MW_MAX_HALVES];
  leng_struct* extraSum;          // HSB subreflector temperature (no limits), else null
  const float* extraTemp;
};

// The records of the instrument of the run.
mwQARecords mwQARecordsOf();
