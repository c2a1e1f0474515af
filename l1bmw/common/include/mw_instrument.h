// Instrument settings of the microwave level-1B programs. `micraca` (AMSU-A) and `humica`
// (HSB) are one source built twice; everything that differs between the two builds is in
// one of the two tables below, and the program's main selects its table at compile time.
// The library code reads the table of the run through mwInst().
#pragma once
#include <cstdint>

#include "pgs_types.h"
#include "swath_tables.h"

// Largest sizes over both instruments; every per-channel, per-footprint, per-device and
// per-view array of the level-1B microwave records is sized with these.
inline constexpr int MW_MAX_CH = 15;          // calibrated channels (AMSU-A 15, HSB 4)
inline constexpr int MW_MAX_FP = 90;          // scene footprints per scan (30, 90)
inline constexpr int MW_MAX_DEV = 3;          // receiver devices (3, 1)
inline constexpr int MW_MAX_VIEW = 4;         // calibration views per target (2, 4)
inline constexpr int MW_MAX_WARM_PRT = 7;     // warm-load PRTs of one device
inline constexpr int MW_COLD_POSITIONS = 4;   // space-view positions 0..3
inline constexpr int MW_MAX_HALVES = 2;       // instrument halves (AMSU-A A1 and A2; HSB one)
inline constexpr int MW_REF_PRTS = 2;         // receiver reference PRTs: primary, backup
inline constexpr int MW_OSC_SETS = 2;         // phase-locked-oscillator table sets
inline constexpr int MW_REF_TEMPS = 3;        // reference receiver temperatures per table

struct scanId;
struct mwEngSlot;
struct mwStateSlot;

// Per-instrument halves of the level-1A line loading (the engineering record and the data
// states); each returns 0.
using mwLoadEngFn = pgs_status (*)(const scanId& id, mwEngSlot* eng, mwStateSlot* state);
using mwProcessModeFn = pgs_status (*)(const scanId& id, mwStateSlot* state);

struct mw_instrument {
  const char* name;                         // for messages: "AMSU-A", "HSB"
  int32_t executeInstrument;                // value of run parameter 1001 (0 AMSU-A, 2 HSB)
  int32_t nch;                              // calibrated channels
  int32_t chNameOffset;                     // product channel number of calibrated channel 0
  int32_t productChannels;                  // channel slots of the products (15, 5)
  int32_t nfp;                              // scene footprints per scan
  int32_t scansPerScanset;                  // 1, 3
  int32_t nview;                            // calibration views per target (2, 4)
  int32_t coldView0;                        // 0-based level-1A calibration view of the first space view
  int32_t warmView0;                        // ... and of the first blackbody view
  int32_t ndev;                             // receiver devices
  const char* devMatch[MW_MAX_DEV];         // device names, in ancillary-file order
  int32_t devOfCh[MW_MAX_CH];               // device (0-based) of each calibrated channel
  int32_t pl2AllowedForDev[MW_MAX_DEV];     // 1: the device has second-oscillator tables
  int32_t pl2AllowedForCh[MW_MAX_CH];       // 1: the channel has second-oscillator tables
  int32_t warmPrtsLoaded[MW_MAX_DEV];       // warm-load PRTs the level-1A line carries per device
  int32_t calAngPerDevice;                  // 1: the calibration-angle table gives one value per
                                            // device (both views); 0: one value per view
  int32_t nhalves;                          // instrument halves with their own data state
  int32_t halfOfDev[MW_MAX_DEV];            // half (0-based) of each device
  int32_t chanFpValues;                     // channel-footprint values of a scan (nch x nfp)
  int32_t l1aLid;                           // level-1A input
  swath_descriptor* l1aDesc;                // its product tables
  int32_t l1bLid;                           // level-1B product
  int32_t l1bQaLid;                         // its QA supplement
  int32_t ancMainLid;                       // ancillary calibration files: main,
  int32_t ancSidelobeLid;                   // sidelobe corrections,
  int32_t ancSpaceSidelobeLid;              // space-view sidelobe table
  mwLoadEngFn loadEngData;                  // engineering record and data states of a loaded scan
  mwProcessModeFn processMode;              // instrument modes (null where loadEngData sets them)
};

extern const mw_instrument mw_amsu;
extern const mw_instrument mw_hsb;

// The instrument of the run: set once at start-up (and per case by the tests).
const mw_instrument& mwInst();
void mwSetInstrument(const mw_instrument* in);
