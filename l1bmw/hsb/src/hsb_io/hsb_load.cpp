// HSB: the instrument table and the engineering record and data states of a loaded scan.
#include "l1a_tables.h"
#include "mw_input.h"
#include "mw_instrument.h"

// Fills the engineering and state slots of one HSB scan from the stored scan header and the
// calibration footprints, and defines the instrument table that hands this loader out through its
// loadEngData pointer. Line and scan numbers arrive 1-based and are lowered before they index the
// stores. HSB has a single device, so device values go to index 0, while view and channel counts
// are read back from the same table.
pgs_status loadEngDataHsb(const scanId& id, mwEngSlot* eng, mwStateSlot* state) {
  const int32_t l = id.line - 1, g = id.scan - 1;
  const hsb_xheader& x = mwHsbXheaderStore[l][g];
  mwDevEng& d = eng->dev[0];
  d.recPrt[0] = CelciusToKelvin(x.mixer_181920_temp);
  d.recPrt[1] = CelciusToKelvin(x.mixer_17_temp);
  // The order here decides which sensor each warmPrt index means. A shorter list would still
  // compile, and the missing entries would be zero and load as 0 Celsius.
  const float warm[MW_MAX_WARM_PRT] = {x.cal_temp_1, x.cal_temp_2, x.cal_temp_3, x.cal_temp_4,
                                       x.cal_temp_5, x.cal_temp_6, x.cal_temp_7};
  d.warmPrtsLoaded = MW_MAX_WARM_PRT;
  for (int i = 0; i < MW_MAX_WARM_PRT; ++i) d.warmPrt[i] = CelciusToKelvin(warm[i]);
  d.coldCalPos = mwColdCalPosition(x.SpacViewSelct, mw_hsb.devMatch[0], id);
  d.pl2Flag = 0;
  // Views 1-4 space, 5-8 blackbody.
  for (int v = 0; v < mw_hsb.nview; ++v) {
    d.moonAng[v] = x.moonang[v];
    // With the offsets 0 and 4 of the table, v = 2 takes its space angle from entry 2 and its
    // blackbody angle from entry 6.
    d.svScanAng[v] = cal_ftpt_hsb[l][g][mw_hsb.coldView0 + v].cal_scanang;
    d.bbScanAng[v] = cal_ftpt_hsb[l][g][mw_hsb.warmView0 + v].cal_scanang;
  }
  // One data state for the whole instrument.
  const mwState s{x.state != 0, x.state, x.ModeTransFlag != 0};
  state->half[0] = s;
  state->dev[0] = s;
  for (int c = 0; c < mw_hsb.nch; ++c) state->ch[c] = s;
  return 0;
}

// Channels 2-5 of the products (slot 1 is the deleted channel, never calibrated).
const mw_instrument mw_hsb = {
    .name = "HSB",
    .executeInstrument = 2,
    .nch = 4,
    .chNameOffset = 2,
    .productChannels = HSB_CHANNELS,
    .nfp = HSB_FOOTPRINTS,
    .scansPerScanset = SCANS_PER_SCANSET,
    .nview = 4,
    .coldView0 = 0,   // views 1-4 space, 5-8 blackbody
    .warmView0 = 4,
    .ndev = 1,
    .devMatch = {"HSB"},
    .devOfCh = {0, 0, 0, 0},
    .pl2AllowedForDev = {0},
    .pl2AllowedForCh = {0, 0, 0, 0},
    .warmPrtsLoaded = {7},
    .calAngPerDevice = 0,
    .nhalves = 1,
    .halfOfDev = {0},
    .chanFpValues = 4 * HSB_FOOTPRINTS,
    .l1aLid = LID_L1A_HSB,
    .l1aDesc = &sw1ahsb,
    .l1bLid = 7212,
    .l1bQaLid = 7252,
    .ancMainLid = 3601,
    .ancSidelobeLid = 3602,
    .ancSpaceSidelobeLid = 3604,
    .loadEngData = loadEngDataHsb,
    .processMode = nullptr,
};
