// AMSU-A: the instrument table, the engineering record of a loaded scan and the data states
// and instrument modes of its two halves.
#include "l1a_tables.h"
#include "mw_input.h"
#include "mw_instrument.h"

namespace {

// Fills the engineering slot of a loaded AMSU-A scan from the stored extended header and derives
// the data state and mode change of each half. Both functions are reached through the instrument
// table at the end, whose device and channel maps also steer how a half's state spreads to devices
// and channels. Mode changes are judged against file-level memory, so scans must be processed in
// sequence and the memory reset before an unrelated sequence begins.
constexpr int A11 = 0, A12 = 1, A2 = 2;   // devices
constexpr int HALF_A1 = 0, HALF_A2 = 1;

// Mode words of the previously loaded scan, per half.
struct mode_memory {
  bool first = true;
  int32_t word[2] = {0, 0};
};
mode_memory g_mode;

// Converts the temperatures to kelvin and fills both calibration views; `warm` must hold no more
// than MW_MAX_WARM_PRT readings, since the copy loop does not check.
void set_device(mwDevEng* d, double primary, double backup, std::initializer_list<float> warm, int32_t position,
                int32_t pl2, float moon, const float bb[2], const float sv[2]) {
  d->recPrt[0] = CelciusToKelvin(primary);
  d->recPrt[1] = CelciusToKelvin(backup);
  d->warmPrtsLoaded = static_cast<int32_t>(warm.size());
  int i = 0;
  for (float t : warm) d->warmPrt[i++] = CelciusToKelvin(t);
  // Slots beyond the device's own sensors get the fill value, so a device with five readings
  // leaves no stale temperatures behind them.
  for (; i < MW_MAX_WARM_PRT; ++i) d->warmPrt[i] = -9999.0;
  d->coldCalPos = position;
  d->pl2Flag = pl2;
  for (int v = 0; v < 2; ++v) {
    d->moonAng[v] = moon;
    d->bbScanAng[v] = bb[v];
    d->svScanAng[v] = sv[v];
  }
}

// Packs four flags into one comparable number; with flags of 0 or 1 each combination is unique,
// for example full scan plus nadir gives 1 + 8 = 9.
int32_t mode_word(int8_t full_scan, int8_t warm_cal, int8_t cold_cal, int8_t nadir) {
  return full_scan + 2 * warm_cal + 4 * cold_cal + 8 * nadir;
}

}  // namespace

pgs_status loadEngDataAmsu(const scanId& id, mwEngSlot* eng, mwStateSlot*) {
  // Line numbers count from 1, the header store from 0, so id.line must be at least 1.
  const amsu_xheader& x = mwAmsuXheaderStore[id.line - 1];
  // A1-1 and A1-2 share the A1 position.
  const int32_t pos_a11 = mwColdCalPosition(x.a1_ColdCalPstion, mw_amsu.devMatch[A11], id);
  const int32_t pos_a12 = mwColdCalPosition(x.a1_ColdCalPstion, mw_amsu.devMatch[A12], id);
  const int32_t pos_a2 = mwColdCalPosition(x.a2_ColdCalPstion, mw_amsu.devMatch[A2], id);
  set_device(&eng->dev[A11], x.a11_rf_shelf_temp, x.a11_rf_mux_temp,
             {x.a11_warm_load_c_temp, x.a11_warm_load_1_temp, x.a11_warm_load_2_temp, x.a11_warm_load_3_temp,
              x.a11_warm_load_4_temp},
             pos_a11, x.a1_PLO_Redundncy != 0, x.moonang_a11, x.bb_scanang_a11, x.space_scanang_a11);
  set_device(&eng->dev[A12], x.a12_rf_shelf_temp, x.a12_rf_mux_temp,
             {x.a12_warm_load_c_temp, x.a12_warm_load_1_temp, x.a12_warm_load_2_temp, x.a12_warm_load_3_temp,
              x.a12_warm_load_4_temp},
             pos_a12, 0, x.moonang_a12, x.bb_scanang_a12, x.space_scanang_a12);
  // A2 has no multiplexer reading here; its diplexer temperature takes the backup receiver slot.
  set_device(&eng->dev[A2], x.a2_rf_shelf_temp, x.a2_rf_diplexer_temp,
             {x.a2_warm_load_c_temp, x.a2_warm_load_1_temp, x.a2_warm_load_2_temp, x.a2_warm_load_3_temp,
              x.a2_warm_load_4_temp, x.a2_warm_load_5_temp, x.a2_warm_load_6_temp},
             pos_a2, 0, x.moonang_a2, x.bb_scanang_a2, x.space_scanang_a2);
  return 0;
}

pgs_status processModeAmsu(const scanId& id, mwStateSlot* state) {
  const amsu_xheader& x = mwAmsuXheaderStore[id.line - 1];
  const int32_t words[2] = {mode_word(x.a1_Ant_Full_Scan, x.a1_Ant_Warm_Cal, x.a1_Ant_Cold_Cal, x.a1_Ant_Nadir),
                            mode_word(x.a2_Ant_Full_Scan, x.a2_Ant_Warm_Cal, x.a2_Ant_Cold_Cal, x.a2_Ant_Nadir)};
  const int32_t states[2] = {x.state1, x.state2};
  for (int h = HALF_A1; h <= HALF_A2; ++h) {
    mwState& s = state->half[h];
    s.dataState = states[h];
    s.notInProcess = states[h] != 0;
    // The comparison must come before the new word is stored, or no change would ever show. The
    // first scan has no predecessor and reports none.
    s.modeChange = !g_mode.first && words[h] != g_mode.word[h];
    g_mode.word[h] = words[h];
  }
  // Cleared only after both halves are done, so that neither is compared with the initial zero
  // word.
  g_mode.first = false;
  // Devices must be filled before channels, which copy from them: channel 3 (index 2) maps to
  // A1-2, then to half A1, and so carries state1.
  for (int d = 0; d < mw_amsu.ndev; ++d) state->dev[d] = state->half[mw_amsu.halfOfDev[d]];
  for (int c = 0; c < mw_amsu.nch; ++c) state->ch[c] = state->dev[mw_amsu.devOfCh[c]];
  return 0;
}

// Restores the first-scan condition, so the next processed scan reports no mode change.
void resetProcessMode() { g_mode = mode_memory{}; }

// Channels 1, 2: A2; 3, 4, 5, 8: A1-2; 6, 7, 9-15: A1-1. Second-oscillator tables: A1-1,
// channels 9-14.
const mw_instrument mw_amsu = {
    .name = "AMSU-A",
    .executeInstrument = 0,
    .nch = AMSU_CHANNELS,
    .chNameOffset = 1,
    .productChannels = AMSU_CHANNELS,
    .nfp = AMSU_FOOTPRINTS,
    .scansPerScanset = 1,
    .nview = 2,
    .coldView0 = 0,   // views 1-2 space, 3-4 blackbody
    .warmView0 = 2,
    .ndev = 3,
    .devMatch = {"A1-1", "A1-2", "A2"},
    .devOfCh = {A2, A2, A12, A12, A12, A11, A11, A12, A11, A11, A11, A11, A11, A11, A11},
    .pl2AllowedForDev = {1, 0, 0},
    .pl2AllowedForCh = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0},
    .warmPrtsLoaded = {5, 5, 7},
    .calAngPerDevice = 1,
    .nhalves = 2,
    .halfOfDev = {HALF_A1, HALF_A1, HALF_A2},
    .chanFpValues = AMSU_CHANNELS * AMSU_FOOTPRINTS,
    .l1aLid = LID_L1A_AMSU,
    .l1aDesc = &sw1aamsu,
    .l1bLid = 7210,
    .l1bQaLid = 7250,
    .ancMainLid = 3501,
    .ancSidelobeLid = 3502,
    .ancSpaceSidelobeLid = 3504,
    .loadEngData = loadEngDataAmsu,
    .processMode = processModeAmsu,
};
