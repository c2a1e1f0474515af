// Instrument mode processing: the end-of-scan judgement of the infrared with VIS, HSB and
// AMSU-A lines from the instrument's mode and status words.
#include "mode.h"

#include <cstdlib>
#include <initializer_list>

#include "l1a_records.h"
#include "level0.h"
#include "pge.h"
#include "vesk_msg.h"

// Judges a finished scan: mode and status words become states for footprints, calibration views
// and microwave headers, and data of packets that did not arrive become fill values.
// mode_processing chooses the handler by instrument number. The handlers start from the packet
// states that set_packet_state leaves in the global mode records and footprint arrays, so the
// scan's packets must be placed first. A holder that is still unjudged takes the verdict of the
// mode, while a missing or erroneous one keeps its state. The infrared verdict comes from
// vesk_mode_decision, which reads the two checkout tables for that mode.
double AMSU_A1_footprint_time[AMSU_FOOTPRINTS] = {};
double AMSU_A2_footprint_time[AMSU_FOOTPRINTS] = {};

// Indexed by cal_function, then cal_phase. The entries are handed out unchanged as state values,
// so they must stay in step with the STATE_ constants.
const uint8_t checkout_ir_state[CHECKOUT_FUNCTIONS][CHECKOUT_PHASES] = {
    {1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 1, 2, 1, 2, 1, 1}, {1, 1, 1, 1, 2, 2, 2, 1}, {1, 1, 1, 1, 2, 2, 1, 1},
    {1, 1, 1, 1, 2, 2, 2, 1}, {2, 1, 2, 2, 2, 2, 2, 1}, {2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2},
    {2, 2, 2, 2, 2, 2, 2, 2}, {1, 1, 1, 1, 1, 2, 2, 1}, {2, 2, 2, 2, 2, 2, 2, 2}, {1, 2, 1, 2, 1, 2, 1, 1},
};

// Same indexing as the infrared table, but the verdicts can differ: function 1, phase 1 gives 2
// for the infrared and 0 for VIS.
const uint8_t checkout_vis_state[CHECKOUT_FUNCTIONS][CHECKOUT_PHASES] = {
    {0, 0, 0, 0, 0, 0, 0, 0},   // 0
    {0, 0, 0, 0, 0, 0, 0, 0},   // 1
    {0, 0, 0, 0, 2, 2, 2, 0},   // 2
    {0, 0, 0, 0, 0, 0, 0, 0},   // 3
    {0, 0, 0, 0, 2, 2, 2, 0},   // 4
    {0, 0, 0, 2, 2, 2, 2, 0},   // 5
    {1, 1, 1, 1, 1, 1, 1, 1},   // 6
    {1, 1, 1, 1, 1, 1, 1, 1},   // 7
    {1, 1, 1, 1, 1, 2, 2, 1},   // 8
    {0, 0, 0, 0, 0, 2, 2, 0},   // 9
    {0, 0, 0, 0, 0, 0, 0, 0},   // 10
    {0, 0, 0, 0, 0, 0, 0, 0},   // 11
};

namespace {

constexpr const char* k_module = "mode_processing";
constexpr uint8_t OP_STANDBY = 0, OP_READY = 1, OP_OPERATE = 2, OP_CHECKOUT = 3, OP_DECONTAMINATE = 4,
                  OP_OFF = 5, OP_SURVIVAL = 6;

// Logs a mode-processing message at print level `level` or above; the scan set and scan
// (1-based) end every message.
template <class... A>
void note(int level, pgs_status code, int32_t ss, int32_t sc, const A&... a) {
  // At print level 1 the messages for single footprints and views, issued at level 2, are dropped,
  // while the summaries still appear.
  if (print_Level1A >= level) vesk_msg(code, k_module, a..., ss + 1, sc + 1);
}

// Must hold before the checkout tables are read, since both values are used there directly as
// indexes.
bool checkout_in_tables(const vesk_mode_record& m) {
  return m.cal_function < CHECKOUT_FUNCTIONS && m.cal_phase < CHECKOUT_PHASES;
}

// Operate has no case because the caller asks for a name only in other modes; it would come out as
// "Illegal mode".
const char* op_mode_name(uint8_t mode) {
  switch (mode) {
    case OP_STANDBY: return "Standby";
    case OP_READY: return "Ready";
    case OP_CHECKOUT: return "Checkout";
    case OP_DECONTAMINATE: return "Decontaminate";
    case OP_OFF: return "Off";
    case OP_SURVIVAL: return "Survival";
    default: return "Illegal mode";
  }
}

// Works on a flat run of counts, so a multidimensional array is passed as the address of its first
// element with the product of its dimensions as n.
void fill_counts(uint16_t* c, int first, int n) {
  for (int k = 0; k < n; ++k) c[first + k] = L1A_FILL_COUNT;
}

// ---------------------------------------------------------------------------------------
// Infrared with VIS.

void mode_vesk(int32_t ss, int32_t sc) {
  vesk_mode_record& m = VESK_mode_flags;
  // An erroneous first engineering packet counts as absent too, not just a missing one. This flag
  // and illegal_mode have to be set before the call to vesk_mode_decision, which reads both.
  m.eng1_absent = m.eng1_state != STATE_PROCESS ? 1 : 0;
  // A checkout function or phase outside the tables is no mode the instrument has.
  m.illegal_mode = (m.op_mode > OP_SURVIVAL || (m.op_mode == OP_CHECKOUT && !checkout_in_tables(m))) ? 1 : 0;
  int32_t ir = STATE_ERRONEOUS, vis = STATE_ERRONEOUS;
  vesk_mode_decision(m, &ir, &vis);

  // Packs function and phase into one number, so function 5, phase 3 becomes 53. The listed codes
  // are exactly the cells where checkout_vis_state holds 2; the infrared table holds 2 in those
  // cells as well. A change to the tables should be checked against this list.
  const int32_t code = 10 * m.cal_function + m.cal_phase;
  for (int32_t c : {24, 25, 26, 44, 45, 46, 53, 54, 55, 56, 85, 86, 95, 96})
    if (code == c) note(1, MODE_CHECKOUT_SPECIAL, ss, sc, static_cast<int32_t>(m.cal_function),
                        static_cast<int32_t>(m.cal_phase));

  if (m.eng1_state == STATE_MISSING) note(2, MODE_ENG1_MISSING, ss, sc);
  if (m.eng2_state == STATE_MISSING) note(2, MODE_ENG2_MISSING, ss, sc);
  if (m.eng1_state == STATE_ERRONEOUS) note(1, MODE_ENG1_ERRONEOUS, ss, sc);
  if (m.eng2_state == STATE_ERRONEOUS) note(1, MODE_ENG2_ERRONEOUS, ss, sc);
  // Only a missing packet has its engineering values replaced; an erroneous one leaves them as
  // they were decoded.
  if (m.eng1_state == STATE_MISSING) set_missing_eng_values(414);
  if (m.eng2_state == STATE_MISSING) set_missing_eng_values(415);

  if (m.eng1_state != STATE_MISSING) {
    if (m.op_mode != OP_OPERATE && m.op_mode != OP_CHECKOUT)
      note(1, MODE_IR_NOT_OPERATE, ss, sc, static_cast<int32_t>(m.op_mode));
    // Checkout gets this message alone, while Standby, for example, gets the one above as well.
    if (m.op_mode != OP_OPERATE)
      note(1, MODE_IR_MODE_NAME, ss, sc, static_cast<int32_t>(m.op_mode), op_mode_name(m.op_mode));
  }

  // Guards the calibration arrays, which are indexed by scan and scan set. The footprint arrays
  // hold just the current scan, so they are judged even when the line is out of range.
  const bool line_ok = ss >= 0 && ss < CAL_SCANSET_SLOTS && sc >= 0 && sc < SCANS_PER_SCANSET;
  int32_t missing_fp = 0, bad_fp = 0, missing_views = 0, bad_views = 0;
  for (int n = 0; n < VESK_FOOTPRINTS; ++n) {
    vesk_l1a_footprint& f = footprint_data_vesk[n];
    vis_l1a_footprint& v = footprint_data_vis[n];
    // Testing the infrared state is enough for both, because set_packet_state always moves the
    // infrared and VIS states together. An erroneous footprint passes through both branches and
    // keeps its counts and state.
    if (f.geo.state == STATE_UNJUDGED) {
      f.geo.state = ir;
      v.geo.state = vis;
    } else if (f.geo.state == STATE_MISSING) {
      f.geo.scanang = v.geo.scanang = L1A_FILL_FLOAT;
      f.geo.Time = v.geo.Time = L1A_FILL_DOUBLE;
      fill_counts(f.counts, 0, VESK_CHANNELS);
      fill_counts(&v.counts[0][0][0], 0, VIS_CHANNELS * VIS_DETECTORS * VIS_SAMPLES);
    }
    f.geo.footprint_index = n;
    // The counting comes after the judgement, so the bad total covers footprints spoiled by their
    // packets as well as those the mode made erroneous.
    if (f.geo.state == STATE_MISSING) {
      ++missing_fp;
      note(2, MODE_IR_FOOTPRINT_MISSING, ss, sc, n);
    }
    if (f.geo.state == STATE_ERRONEOUS) note(2, MODE_IR_FOOTPRINT_BAD, ss, sc, n);
    if (v.geo.state == STATE_ERRONEOUS) note(2, MODE_VIS_FOOTPRINT_BAD, ss, sc, n);
    // A footprint counts once even when both its infrared and VIS parts are erroneous.
    if (f.geo.state == STATE_ERRONEOUS || v.geo.state == STATE_ERRONEOUS) ++bad_fp;
  }
  if (line_ok)
    for (int k = 0; k < VESK_CAL_FOOTPRINTS; ++k) {
      // The index order here is view, scan, scan set; the HSB views use scan set, scan, view.
      vesk_calib_footprint& c = calib_footprint_data_vesk[k][sc][ss];
      vis_calib_footprint& cv = calib_footprint_data_vis[k][sc][ss];
      if (c.state == STATE_UNJUDGED) {
        c.state = ir;
        cv.state = vis;
      } else if (c.state == STATE_MISSING) {
        c.cal_scanang = cv.cal_scanang = L1A_FILL_FLOAT;
        c.cal_footprint_TAI = cv.cal_footprint_TAI = L1A_FILL_DOUBLE;
        fill_counts(c.counts, 0, VESK_CHANNELS);
        fill_counts(&cv.counts[0][0][0], 0, VIS_CHANNELS * VIS_DETECTORS * VIS_SAMPLES);
      }
      c.footprint_index = k;
      if (c.state == STATE_MISSING) {
        ++missing_views;
        note(2, MODE_IR_VIEW_MISSING, ss, sc, k);
      }
      if (c.state == STATE_ERRONEOUS) note(2, MODE_IR_VIEW_BAD, ss, sc, k);
      if (cv.state == STATE_ERRONEOUS) note(2, MODE_VIS_VIEW_BAD, ss, sc, k);
      if (c.state == STATE_ERRONEOUS || cv.state == STATE_ERRONEOUS) ++bad_views;
    }
  // Ranges from 0 to 2, and one missing engineering packet is enough to bring out the summary even
  // when no footprint or view is missing.
  const int32_t missing_eng = (m.eng1_state == STATE_MISSING ? 1 : 0) + (m.eng2_state == STATE_MISSING ? 1 : 0);
  if (missing_fp + missing_views + missing_eng > 0)
    note(1, MODE_IR_MISSING_SUMMARY, ss, sc, missing_fp, missing_views, missing_eng);
  if (bad_fp + bad_views > 0) note(1, MODE_IR_BAD_SUMMARY, ss, sc, bad_fp, bad_views);
}

// ---------------------------------------------------------------------------------------
// HSB.

void mode_hsb(int32_t ss, int32_t sc) {
  hsb_mode_record& m = HSB_mode_flags;
  // Only both relays open together make a mode error. A single open relay leaves the scan usable
  // and just blanks its own channels further down.
  const bool relays_off = m.relay4_ch17 == 0 && m.relay5_ch1820 == 0;
  m.mode_error = (m.mode_trans_flag != 0 || m.pixel_data_invalid != 0 || m.scan_control_status != 0 ||
                  m.processor_check != 0 || m.power_relay != 1 || relays_off)
                     ? 1
                     : 0;
  // The flags are added as 0 or 1. Normal scan with nadir park gives 2, a conflict; no flag at all
  // gives 0 and is processed like a normal scan; one park flag alone gives the special state.
  const int32_t modes = m.scan_normal + m.park_target + m.park_nadir + m.park_space + m.investigation_mode +
                        m.stepped_mode;
  m.mode_conflict = modes > 1 ? 1 : 0;
  int32_t s = STATE_SPECIAL;
  if (m.mode_error || m.mode_conflict)
    s = STATE_ERRONEOUS;
  else if (m.scan_normal == 1 || modes == 0)
    s = STATE_PROCESS;

  const bool line_ok = ss >= 0 && ss < CAL_SCANSET_SLOTS && sc >= 0 && sc < SCANS_PER_SCANSET;
  // Stays null for a line outside the array, and the loops over calibration views are then
  // skipped.
  hsb_calib_footprint* views = line_ok ? cal_ftpt_hsb[ss][sc] : nullptr;
  if (m.packet_state == STATE_MISSING) {
    for (hsb_l1a_footprint& f : footprint_data_hsb) {
      f.geo.scanang = L1A_FILL_FLOAT;
      f.geo.Time = L1A_FILL_DOUBLE;
      fill_counts(f.counts, 0, HSB_CHANNELS);
    }
    if (views)
      for (int v = 0; v < HSB_CAL_FOOTPRINTS; ++v) {
        views[v].cal_scanang = L1A_FILL_FLOAT;
        views[v].cal_tai = L1A_FILL_DOUBLE;
        fill_counts(views[v].cal_counts, 0, HSB_CHANNELS);
      }
    xheader_hsb.state = STATE_MISSING;
    set_missing_eng_values(342);
  } else if (m.packet_state == STATE_UNJUDGED) {
    // The individual causes are reported only for an unjudged packet, as the mode words of a
    // missing or doubled packet would not explain its state.
    xheader_hsb.state = s;
    if (m.mode_trans_flag != 0) note(1, MODE_HSB_TRANSITION, ss, sc, static_cast<int32_t>(m.mode_trans_flag));
    if (m.pixel_data_invalid != 0) note(1, MODE_HSB_PIXEL_INVALID, ss, sc, static_cast<int32_t>(m.pixel_data_invalid));
    if (m.scan_control_status != 0) note(1, MODE_HSB_SCAN_CONTROL, ss, sc, static_cast<int32_t>(m.scan_control_status));
    if (m.processor_check != 0) note(1, MODE_HSB_PROCESSOR, ss, sc, static_cast<int32_t>(m.processor_check));
    if (m.power_relay != 1) note(1, MODE_HSB_POWER_RELAY, ss, sc, static_cast<int32_t>(m.power_relay));
    if (relays_off) note(1, MODE_HSB_RELAYS_OFF, ss, sc);
    if (modes > 1)
      note(1, MODE_HSB_CONFLICT, ss, sc, static_cast<int32_t>(m.scan_normal), static_cast<int32_t>(m.park_target),
           static_cast<int32_t>(m.park_nadir), static_cast<int32_t>(m.park_space),
           static_cast<int32_t>(m.investigation_mode), static_cast<int32_t>(m.stepped_mode));
  } else if (m.packet_state == STATE_ERRONEOUS) {
    xheader_hsb.state = STATE_ERRONEOUS;
  }

  // A receiver whose relay is open delivers no counts.
  if (s == STATE_PROCESS || s == STATE_SPECIAL) {
    auto blank = [&](int first, int n) {
      for (hsb_l1a_footprint& f : footprint_data_hsb) fill_counts(f.counts, first, n);
      if (views)
        for (int v = 0; v < HSB_CAL_FOOTPRINTS; ++v) fill_counts(views[v].cal_counts, first, n);
    };
    // The first call covers count indexes 0 and 1, the second 2 to 4. With both relays open s is
    // erroneous and this block is not entered, so at most one of the calls runs.
    if (m.relay4_ch17 == 0) blank(0, 2);
    if (m.relay5_ch1820 == 0) blank(2, 3);
  }

  if (m.packet_state == STATE_MISSING) note(1, MODE_HSB_MISSING, ss, sc);
  if (m.packet_state == STATE_ERRONEOUS) note(1, MODE_HSB_ERRONEOUS, ss, sc);
  for (int f = 0; f < HSB_FOOTPRINTS; ++f) footprint_data_hsb[f].geo.footprint_index = f;
}

// ---------------------------------------------------------------------------------------
// AMSU-A.

constexpr int A1_FIRST_SLOT = 2, A1_CHANNELS = 13;   // channels 3-15
// Channel n sits at count index n - 1: A2 fills indexes 0 and 1, A1 fills 2 to 14. Each unit can
// thus be blanked without touching the other's counts.
constexpr int A2_CHANNELS = 2;                        // channels 1-2

// Takes channel numbers starting at 1, so channel 3 clears index 2. Null views restrict the
// blanking to the scan footprints.
void blank_amsu_channels(amsu_calib_footprint* views, std::initializer_list<int> channels) {
  for (int ch : channels) {
    for (amsu_l1a_footprint& f : footprint_data_amsu) f.counts[ch - 1] = L1A_FILL_COUNT;
    if (views)
      for (int v = 0; v < AMSU_CAL_FOOTPRINTS; ++v) views[v].cal_counts[ch - 1] = L1A_FILL_COUNT;
  }
}

// Expects at least one argument to be true; with both false it would still answer "packet 2".
const char* which_packets(bool p1, bool p2) { return p1 && p2 ? "both" : p1 ? "packet 1" : "packet 2"; }

void mode_amsu(int32_t ss, int32_t sc) {
  amsu_a1_mode_record& a1 = AMSU_A1_mode_flags;
  amsu_a2_mode_record& a2 = AMSU_A2_mode_flags;
  // These views are kept per scan set, with no scan index; sc serves only the messages in this
  // method.
  amsu_calib_footprint* views = ss >= 0 && ss < CAL_SCANSET_SLOTS ? cal_ftpt_amsu[ss] : nullptr;
  amsu_xheader& x = xheader_amsu;

  // 1-2. A1 flags and decision.
  a1.single_scanner = a1.scanner1_power + a1.scanner2_power == 1 ? 1 : 0;
  // Only the lock word of the selected PLO counts. With plo_redundancy 0 and plo2_lock 1 there is
  // no fault, although the nonzero word is still reported below.
  const bool plo_fault = (a1.plo_redundancy == 0 && a1.plo1_lock != 0) || (a1.plo_redundancy == 1 && a1.plo2_lock != 0);
  const bool no_scanner = a1.scanner2_power != 1 && a1.scanner1_power != 1;
  a1.mode_error = (a1.adc_flag != 1 || plo_fault || no_scanner) ? 1 : 0;
  a1.mode_conflict = a1.nadir + a1.cold_cal + a1.warm_cal + a1.full_scan > 1 ? 1 : 0;
  int32_t s1 = STATE_ERRONEOUS;
  // The APID pair has to match as well. 261 with 262 is processed only in full scan, 259 with 260
  // is special, and a mixed pair such as 261 with 260 stays erroneous.
  if (!a1.mode_error && !a1.mode_conflict) {
    if (a1.full_scan == 1 && a1.packet1_apid == 261 && a1.packet2_apid == 262)
      s1 = STATE_PROCESS;
    else if (a1.packet1_apid == 259 && a1.packet2_apid == 260)
      s1 = STATE_SPECIAL;
  }

  // 3-4. A1 states.
  const int32_t p1 = a1.packet1_state, p2 = a1.packet2_state;
  if (p1 == STATE_MISSING) note(1, MODE_A1_PACKET1_MISSING, ss, sc);
  if (p2 == STATE_MISSING) note(1, MODE_A1_PACKET2_MISSING, ss, sc);
  if (p1 == STATE_ERRONEOUS) note(1, MODE_A1_PACKET1_BAD, ss, sc);
  if (p2 == STATE_ERRONEOUS) note(1, MODE_A1_PACKET2_BAD, ss, sc);
  // Missing is tested first and outranks erroneous. One lost packet makes all of A1 missing, and
  // the counts of the packet that did arrive are overwritten too.
  if (p1 == STATE_MISSING || p2 == STATE_MISSING) {
    x.state1 = STATE_MISSING;
    set_missing_eng_values(261);
    for (amsu_l1a_footprint& f : footprint_data_amsu) {
      for (int k = 0; k < AMSU_ANGLES; ++k) f.scanang_a11[k] = f.scanang_a12[k] = L1A_FILL_FLOAT;
      fill_counts(f.counts, A1_FIRST_SLOT, A1_CHANNELS);
    }
    if (views)
      for (int v = 0; v < AMSU_CAL_FOOTPRINTS; ++v) fill_counts(views[v].cal_counts, A1_FIRST_SLOT, A1_CHANNELS);
    for (int k = 0; k < AMSU_ANGLES; ++k)
      x.space_scanang_a11[k] = x.space_scanang_a12[k] = x.bb_scanang_a11[k] = x.bb_scanang_a12[k] = L1A_FILL_FLOAT;
  } else if (p1 == STATE_UNJUDGED && p2 == STATE_UNJUDGED) {
    if (a1.adc_flag != 1) note(1, MODE_A1_ADC, ss, sc, static_cast<int32_t>(a1.adc_flag));
    if (a1.plo2_lock != 0) note(1, MODE_A1_PLO2, ss, sc, static_cast<int32_t>(a1.plo2_lock));
    if (a1.plo1_lock != 0) note(1, MODE_A1_PLO1, ss, sc, static_cast<int32_t>(a1.plo1_lock));
    if (no_scanner)
      note(1, MODE_A1_NO_SCANNER, ss, sc, static_cast<int32_t>(a1.scanner2_power), static_cast<int32_t>(a1.scanner1_power));
    if (plo_fault)
      note(1, MODE_A1_PLO_LOCK, ss, sc, a1.plo_redundancy == 0 ? "primary - PLO1" : "redundant - PLO2",
           static_cast<int32_t>(a1.plo1_lock), static_cast<int32_t>(a1.plo2_lock));
    if (a1.mode_conflict)
      note(1, MODE_A1_CONFLICT, ss, sc, static_cast<int32_t>(a1.nadir), static_cast<int32_t>(a1.cold_cal),
           static_cast<int32_t>(a1.warm_cal), static_cast<int32_t>(a1.full_scan));
    x.state1 = s1;
  } else if (p1 == STATE_ERRONEOUS || p2 == STATE_ERRONEOUS) {
    x.state1 = STATE_ERRONEOUS;
  }

  // 5. One scanner off: the channels of its antenna carry no counts.
  if (a1.scanner2_power == 0 && a1.scanner1_power == 1) blank_amsu_channels(views, {3, 4, 5, 8});
  if (a1.scanner1_power == 0 && a1.scanner2_power == 1) blank_amsu_channels(views, {6, 7, 9, 10, 11, 12, 13, 14, 15});

  // 6.
  if (p1 == STATE_MISSING || p2 == STATE_MISSING)
    note(1, MODE_A1_MISSING, ss, sc, which_packets(p1 == STATE_MISSING, p2 == STATE_MISSING));
  if (p1 == STATE_ERRONEOUS || p2 == STATE_ERRONEOUS)
    note(1, MODE_A1_ERRONEOUS, ss, sc, which_packets(p1 == STATE_ERRONEOUS, p2 == STATE_ERRONEOUS));

  // 7-8. A2.
  a2.mode_error = (a2.adc_flag != 1 || a2.scanner_power != 1) ? 1 : 0;
  a2.mode_conflict = a2.nadir + a2.cold_cal + a2.warm_cal + a2.full_scan > 1 ? 1 : 0;
  // A2 is decided without looking at APIDs: a valid mode other than full scan is special, even
  // when no mode flag is set.
  const int32_t s2 = (a2.mode_error || a2.mode_conflict) ? STATE_ERRONEOUS
                     : a2.full_scan == 1                 ? STATE_PROCESS
                                                         : STATE_SPECIAL;
  if (a2.packet_state == STATE_MISSING) {
    for (amsu_l1a_footprint& f : footprint_data_amsu) {
      fill_counts(f.counts, 0, A2_CHANNELS);
      for (int k = 0; k < AMSU_ANGLES; ++k) f.scanang_a2[k] = L1A_FILL_FLOAT;
    }
    if (views)
      for (int v = 0; v < AMSU_CAL_FOOTPRINTS; ++v) fill_counts(views[v].cal_counts, 0, A2_CHANNELS);
    x.state2 = STATE_MISSING;
    set_missing_eng_values(290);
    for (int k = 0; k < AMSU_ANGLES; ++k) x.space_scanang_a2[k] = x.bb_scanang_a2[k] = L1A_FILL_FLOAT;
  } else if (a2.packet_state == STATE_UNJUDGED) {
    if (a2.adc_flag != 1) note(1, MODE_A2_ADC, ss, sc, static_cast<int32_t>(a2.adc_flag));
    if (a2.scanner_power != 1) note(1, MODE_A2_SCANNER, ss, sc, static_cast<int32_t>(a2.scanner_power));
    x.state2 = s2;
  } else if (a2.packet_state == STATE_ERRONEOUS) {
    x.state2 = STATE_ERRONEOUS;
  }

  // 9.
  if (a2.packet_state == STATE_MISSING) note(1, MODE_A2_MISSING, ss, sc);
  if (a2.packet_state == STATE_ERRONEOUS) note(1, MODE_A2_ERRONEOUS, ss, sc);
  for (int f = 0; f < AMSU_FOOTPRINTS; ++f) footprint_data_amsu[f].geo.footprint_index = f;

  // 10. Footprint times from the packets that arrived.
  const bool m1 = x.state1 == STATE_MISSING, m2 = x.state2 == STATE_MISSING;
  // With both units present the time is their mean, so 100.0 and 102.0 give 101.0. With one
  // missing the other's time is taken alone, and with both missing the fill value stays. An
  // erroneous unit still contributes its time.
  for (int f = 0; f < AMSU_FOOTPRINTS; ++f) {
    double t = L1A_FILL_DOUBLE;
    if (!m1 && !m2)
      t = (AMSU_A1_footprint_time[f] + AMSU_A2_footprint_time[f]) * 0.5;
    else if (!m1)
      t = AMSU_A1_footprint_time[f];
    else if (!m2)
      t = AMSU_A2_footprint_time[f];
    footprint_data_amsu[f].geo.Time = t;
  }
}

}  // namespace

// Repeats the range checks of mode_vesk, so a record that did not pass through it cannot index
// outside the checkout tables. The caller must still have set eng1_absent.
void vesk_mode_decision(const vesk_mode_record& m, int32_t* ir_state, int32_t* vis_state) {
  const bool illegal = m.illegal_mode != 0 || m.op_mode > OP_SURVIVAL ||
                       (m.op_mode == OP_CHECKOUT && !checkout_in_tables(m));
  if (m.eng1_absent || illegal) {
    *ir_state = *vis_state = STATE_ERRONEOUS;
    return;
  }
  switch (m.op_mode) {
    case OP_OFF:
    case OP_SURVIVAL:
      *ir_state = *vis_state = STATE_ERRONEOUS;
      break;
    case OP_STANDBY:
    case OP_READY:
    case OP_DECONTAMINATE:
      *ir_state = STATE_ERRONEOUS;
      *vis_state = STATE_SPECIAL;
      break;
    case OP_OPERATE:
      *ir_state = *vis_state = STATE_PROCESS;
      break;
    // Only checkout can get here, because modes above Survival and table indexes out of range have
    // already returned.
    default:   // checkout
      *ir_state = checkout_ir_state[m.cal_function][m.cal_phase];
      *vis_state = checkout_vis_state[m.cal_function][m.cal_phase];
      break;
  }
}

// Instruments 1 and 3 share the infrared handler. The result is 0 for every known instrument;
// faults found in the scan are left in the states, not in the return value.
int32_t mode_processing(int32_t instrument, int32_t scanset_index, int32_t scan_index) {
  switch (instrument) {
    case 1:
    case 3: mode_vesk(scanset_index, scan_index); break;
    case 2: mode_hsb(scanset_index, scan_index); break;
    case 0: mode_amsu(scanset_index, scan_index); break;
    default:
      vesk_msg(L1A_BAD_INSTRUMENT, k_module, instrument);
      vesk_fatal_exit();
  }
  return 0;
}
