// Instrument mode processing on prepared mode records and line buffers: the states, fills
// and messages of the AMSU-A, HSB and infrared branches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "l1a_records.h"
#include "level0.h"
#include "mode.h"
#include "packet_state.h"
#include "pge.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

constexpr int SS = 4;       // scan-set index of the tests
constexpr int SCAN = 1;     // scan index of the HSB and infrared tests
// Seed for every count. It differs from the count fill 65534, so a test can tell a slot that was
// blanked from one that was left alone.
constexpr uint16_t COUNT = 1111;

// The records, line buffers and headers under test are globals that mode_processing rewrites in
// place, so nothing is clean after a call. Each test starts from the three resets in SetUp, and a
// test that runs the processing again must first call the reset of its instrument.
class mode_test : public ::testing::Test {
 protected:
  void SetUp() override {
    pcf_.install();
    print_Level1A = 2;
    reset_amsu();
    reset_hsb();
    reset_vesk();
  }
  // The global outlives the fixture, so it is put back to 0 for whatever runs next in the same
  // process.
  void TearDown() override { print_Level1A = 0; }

  // A good AMSU-A scan set: science packets 261/262 and 290 arrived (state 4), full scan with
  // both scanners, every count and angle present, A1 and A2 footprint times.
  static void reset_amsu() {
    // A reference, not a copy: the assignments below must land in the global record that
    // mode_processing reads.
    amsu_a1_mode_record& a1 = AMSU_A1_mode_flags;
    a1 = {};
    a1.packet1_state = a1.packet2_state = STATE_UNJUDGED;
    a1.packet1_apid = 261;
    a1.packet2_apid = 262;
    // The zeroed record is not a good one: adc_flag 0 is the latch-up case of the state table, so
    // it has to be raised here. The oscillator flag works the other way round: plo1_lock 1 means
    // unlocked, and the zero from the clearing is the good value.
    a1.adc_flag = 1;
    a1.scanner1_power = a1.scanner2_power = 1;
    a1.full_scan = 1;
    AMSU_A2_mode_flags = {};
    AMSU_A2_mode_flags.packet_state = STATE_UNJUDGED;
    AMSU_A2_mode_flags.adc_flag = 1;
    AMSU_A2_mode_flags.scanner_power = 1;
    AMSU_A2_mode_flags.full_scan = 1;
    for (int f = 0; f < AMSU_FOOTPRINTS; ++f) {
      amsu_l1a_footprint& fp = footprint_data_amsu[f];
      for (uint16_t& c : fp.counts) c = COUNT;
      for (int k = 0; k < 2; ++k) fp.scanang_a11[k] = fp.scanang_a12[k] = fp.scanang_a2[k] = 10.0f;
      // An impossible index, so that the later index checks prove that the processing numbered the
      // footprints.
      fp.geo.footprint_index = -1;
      // The A1 and A2 times lie 100 s apart so that the result shows its source: footprint 3 reads
      // 103 from A1 alone, 203 from A2 alone and 153 as the mean of both.
      AMSU_A1_footprint_time[f] = 100.0 + f;
      AMSU_A2_footprint_time[f] = 200.0 + f;
    }
    for (amsu_calib_footprint& c : cal_ftpt_amsu[SS])
      for (uint16_t& k : c.cal_counts) k = COUNT;
    // -1 is none of the states 0 to 3, so a state that was not written cannot pass for a processed
    // one.
    xheader_amsu.state1 = xheader_amsu.state2 = -1;
    // Header values unlike their fills (32 for this flag, -9999 for the serial number), so the
    // missing-packet test sees them change.
    xheader_amsu.a1_Ant_Full_Scan = 1;
    xheader_amsu.a2_UnitSerialNum = 5;
  }
  static void reset_hsb() {
    hsb_mode_record& h = HSB_mode_flags;
    h = {};
    h.packet_state = STATE_UNJUDGED;
    h.power_relay = 1;
    // The one mode word that is set. A test that raises another word without clearing this one
    // gets the conflict, not the other mode.
    h.scan_normal = 1;
    h.relay4_ch17 = h.relay5_ch1820 = 1;
    for (int f = 0; f < HSB_FOOTPRINTS; ++f) {
      hsb_l1a_footprint& fp = footprint_data_hsb[f];
      for (uint16_t& c : fp.counts) c = COUNT;
      fp.geo.Time = 500.0 + f;
      fp.geo.scanang = 1.0f;
      fp.geo.footprint_index = -1;
    }
    // Only the calibration views of the tested scan are seeded, so calls and checks have to use
    // the same SS and SCAN.
    for (hsb_calib_footprint& c : cal_ftpt_hsb[SS][SCAN]) {
      for (uint16_t& k : c.cal_counts) k = COUNT;
      c.cal_tai = 600.0;
    }
    xheader_hsb.state = -1;
    xheader_hsb.MDE_Power = 1;
  }
  static void reset_vesk() {
    vesk_mode_record& v = VESK_mode_flags;
    v = {};
    v.eng1_state = v.eng2_state = STATE_PROCESS;
    // With engineering packet 1 present, mode 2 gives state 0 in both the infrared and the visible
    // record, which makes it the neutral start for the infrared tests.
    v.op_mode = 2;
    for (int n = 0; n < VESK_FOOTPRINTS; ++n) {
      // Infrared and visible footprints carry separate states, and the decision table can set them
      // differently, so both are reset.
      footprint_data_vesk[n].geo.state = footprint_data_vis[n].geo.state = STATE_UNJUDGED;
      footprint_data_vesk[n].counts[0] = COUNT;
      footprint_data_vesk[n].geo.Time = 700.0 + n;
    }
    // The index order here is view, scan, scan set, whereas the HSB calibration buffer is indexed
    // by scan set, scan, view.
    for (int k = 0; k < VESK_CAL_FOOTPRINTS; ++k)
      calib_footprint_data_vesk[k][SCAN][SS].state = calib_footprint_data_vis[k][SCAN][SS].state = STATE_UNJUDGED;
    xheader_vesk.ScMirrorTemp = 20.0f;
  }

  // Takes channel numbers counted from 1 and subtracts 1 for the index. True only if each listed
  // channel holds v in all footprints and in all calibration views of scan set SS.
  bool all_amsu_counts(std::initializer_list<int> channels, uint16_t v) const {
    for (int ch : channels) {
      for (const amsu_l1a_footprint& f : footprint_data_amsu)
        if (f.counts[ch - 1] != v) return false;
      for (const amsu_calib_footprint& c : cal_ftpt_amsu[SS])
        if (c.cal_counts[ch - 1] != v) return false;
    }
    return true;
  }
  // Unlike the AMSU helper, this takes slot indexes counted from 0: {2, 3, 4} are the slots that
  // the test comments call 3-5.
  bool all_hsb_slots(std::initializer_list<int> slots, uint16_t v) const {
    for (int s : slots) {
      for (const hsb_l1a_footprint& f : footprint_data_hsb)
        if (f.counts[s] != v) return false;
      for (const hsb_calib_footprint& c : cal_ftpt_hsb[SS][SCAN])
        if (c.cal_counts[s] != v) return false;
    }
    return true;
  }
  // Counts over the whole log of the test so far. A table loop therefore has to compare with the
  // count taken before its own call.
  int count(long code) const { return logged(pcf_, code); }

  test_pcf pcf_;
};

constexpr std::initializer_list<int> A1_CHANNELS = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// The two antenna lists split A1_CHANNELS without overlap, 4 and 9 channels making the 13 from 3
// to 15. Channels 1 and 2 belong to A2 and are in none of the lists.
constexpr std::initializer_list<int> A12_CHANNELS = {3, 4, 5, 8};
constexpr std::initializer_list<int> A11_CHANNELS = {6, 7, 9, 10, 11, 12, 13, 14, 15};

struct amsu_case {
  const char* what;
  // A plain function pointer is enough because the lambdas capture nothing and change only global
  // records.
  void (*prepare)();
  int32_t state1, state2;
  long message;   // expected message (0: none)
};

TEST_F(mode_test, AmsuStatesAsATable) {
  // Each case starts from the good scan set, so its result comes from the change it makes. The
  // expected states are 0 processed, 1 special, 2 erroneous and 3 missing, and a fault in A1
  // leaves the A2 state at 0 and the reverse.
  const amsu_case cases[] = {
      {"full scan, science packets", [] {}, 0, 0, 0},
      {"the same words with the special-calibration packets",
       [] {
         // A1 keeps its full-scan word and turns special through the packet ids alone. A2 reaches
         // state 1 here with its full-scan word cleared.
         AMSU_A1_mode_flags.packet1_apid = 259;
         AMSU_A1_mode_flags.packet2_apid = 260;
         AMSU_A2_mode_flags.full_scan = 0;
       },
       1, 1, 0},
      {"no full scan with the science packets", [] { AMSU_A1_mode_flags.full_scan = 0; }, 2, 0, 0},
      {"two antenna modes", [] { AMSU_A1_mode_flags.nadir = 1; }, 2, 0, MODE_A1_CONFLICT},
      {"converter latch-up", [] { AMSU_A1_mode_flags.adc_flag = 0; }, 2, 0, MODE_A1_ADC},
      {"primary oscillator unlocked", [] { AMSU_A1_mode_flags.plo1_lock = 1; }, 2, 0, MODE_A1_PLO_LOCK},
      {"redundant oscillator in use, primary unlocked",
       [] {
         // With the redundant oscillator selected, the unlocked primary is still reported, under
         // another message, but the scan stays at state 0 instead of the 2 of the case above.
         AMSU_A1_mode_flags.plo_redundancy = 1;
         AMSU_A1_mode_flags.plo1_lock = 1;
       },
       0, 0, MODE_A1_PLO1},
      {"no scanner", [] { AMSU_A1_mode_flags.scanner1_power = AMSU_A1_mode_flags.scanner2_power = 0; }, 2, 0,
       MODE_A1_NO_SCANNER},
      {"second packet 1 (0xDEAD or duplicate)", [] { AMSU_A1_mode_flags.packet1_state = STATE_ERRONEOUS; }, 2, 0,
       MODE_A1_ERRONEOUS},
      {"packet 261 missing", [] { AMSU_A1_mode_flags.packet1_state = STATE_MISSING; }, 3, 0, MODE_A1_MISSING},
      {"A2 packet missing", [] { AMSU_A2_mode_flags.packet_state = STATE_MISSING; }, 0, 3, MODE_A2_MISSING},
      {"A2 erroneous", [] { AMSU_A2_mode_flags.packet_state = STATE_ERRONEOUS; }, 0, 2, MODE_A2_ERRONEOUS},
      {"A2 scanner off", [] { AMSU_A2_mode_flags.scanner_power = 0; }, 0, 2, MODE_A2_SCANNER},
      {"A2 two modes", [] { AMSU_A2_mode_flags.cold_cal = 1; }, 0, 2, 0},
  };
  for (const amsu_case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_amsu();
    c.prepare();
    const int before = c.message ? count(c.message) : 0;
    // The first argument picks the branch: 0 for AMSU-A, 1 for the infrared, 2 for HSB.
    mode_processing(0, SS, 0);
    EXPECT_EQ(xheader_amsu.state1, c.state1);
    EXPECT_EQ(xheader_amsu.state2, c.state2);
    // Exactly one more message, so a repeated one fails too. Where the table holds 0, the case
    // makes no statement about messages.
    if (c.message) {
      EXPECT_EQ(count(c.message), before + 1);
    }
    // The footprints are numbered whatever the state, missing packets included.
    for (int f = 0; f < AMSU_FOOTPRINTS; ++f) EXPECT_EQ(footprint_data_amsu[f].geo.footprint_index, f);
  }
  expect_clean_log(pcf_);
}

TEST_F(mode_test, AmsuMissingPacketsFillTheirChannelsAndTimesComeFromWhatArrived) {
  // Both arrived: the mean of the two packet times.
  mode_processing(0, SS, 0);
  EXPECT_EQ(footprint_data_amsu[29].geo.Time, 0.5 * (129.0 + 229.0));
  EXPECT_TRUE(all_amsu_counts(A1_CHANNELS, COUNT));

  // Only the A2 packet missing: A1 times; channels 1-2 and the A2 angles and fields fill.
  reset_amsu();
  AMSU_A2_mode_flags.packet_state = STATE_MISSING;
  mode_processing(0, SS, 0);
  EXPECT_EQ(footprint_data_amsu[3].geo.Time, 103.0);
  EXPECT_TRUE(all_amsu_counts({1, 2}, 65534));
  EXPECT_TRUE(all_amsu_counts(A1_CHANNELS, COUNT));
  EXPECT_EQ(footprint_data_amsu[0].scanang_a2[1], -9999.0f);
  EXPECT_EQ(xheader_amsu.space_scanang_a2[0], -9999.0f);
  EXPECT_EQ(xheader_amsu.bb_scanang_a2[1], -9999.0f);
  // The fill depends on the kind of field: -9999 for angles, temperatures and this integer, 32 for
  // one-byte flags such as the scanner power, 65534 for counts.
  EXPECT_EQ(xheader_amsu.a2_UnitSerialNum, -9999);
  EXPECT_EQ(xheader_amsu.a2_ScannerPwr, 32);
  EXPECT_EQ(xheader_amsu.a2_noisy_pwr_bus_curr, -9999.0f);

  // Only the A1 packet 2 missing: A2 times; channels 3-15 and the A1 fields fill.
  reset_amsu();
  // Losing one packet of the A1 pair is enough: packet 1 is present here, yet the channels and
  // angles of both A1 antennas are filled.
  AMSU_A1_mode_flags.packet2_state = STATE_MISSING;
  mode_processing(0, SS, 0);
  EXPECT_EQ(footprint_data_amsu[3].geo.Time, 203.0);
  EXPECT_TRUE(all_amsu_counts(A1_CHANNELS, 65534));
  EXPECT_TRUE(all_amsu_counts({1, 2}, COUNT));
  EXPECT_EQ(footprint_data_amsu[7].scanang_a12[0], -9999.0f);
  EXPECT_EQ(xheader_amsu.bb_scanang_a11[0], -9999.0f);
  EXPECT_EQ(xheader_amsu.a1_Ant_Full_Scan, 32);
  EXPECT_EQ(xheader_amsu.a11_scan_motor_temp, -9999.0f);
  EXPECT_EQ(logged(pcf_, MODE_A1_MISSING, "packet 2"), 1);

  // Both missing: no time at all.
  reset_amsu();
  AMSU_A1_mode_flags.packet1_state = AMSU_A1_mode_flags.packet2_state = STATE_MISSING;
  AMSU_A2_mode_flags.packet_state = STATE_MISSING;
  mode_processing(0, SS, 0);
  for (const amsu_l1a_footprint& f : footprint_data_amsu) EXPECT_EQ(f.geo.Time, -9999.0);
  // The log still holds the packet 2 message from the step before; the text "both" keeps it out of
  // this count.
  EXPECT_EQ(logged(pcf_, MODE_A1_MISSING, "both"), 1);
}

TEST_F(mode_test, AmsuOneScannerOffBlanksTheChannelsOfItsAntenna) {
  AMSU_A1_mode_flags.scanner2_power = 0;   // antenna A1-2: channels 3, 4, 5, 8
  mode_processing(0, SS, 0);
  EXPECT_EQ(xheader_amsu.state1, 0);
  // The processing writes this flag into the mode record itself, one more reason why the record
  // must be reset before the next call.
  EXPECT_EQ(AMSU_A1_mode_flags.single_scanner, 1);
  EXPECT_TRUE(all_amsu_counts(A12_CHANNELS, 65534));
  EXPECT_TRUE(all_amsu_counts(A11_CHANNELS, COUNT));

  reset_amsu();
  AMSU_A1_mode_flags.scanner1_power = 0;   // antenna A1-1
  mode_processing(0, SS, 0);
  EXPECT_TRUE(all_amsu_counts(A11_CHANNELS, 65534));
  EXPECT_TRUE(all_amsu_counts(A12_CHANNELS, COUNT));
  EXPECT_TRUE(all_amsu_counts({1, 2}, COUNT));
}

struct hsb_case {
  const char* what;
  void (*prepare)();
  int32_t state;
  long message;
};

TEST_F(mode_test, HsbStatesAsATable) {
  // With no mode word at all an HSB scan is still processed, whereas AMSU-A1 without full scan
  // becomes erroneous.
  const hsb_case cases[] = {
      {"scan-normal mode", [] {}, 0, 0},
      {"no mode word", [] { HSB_mode_flags.scan_normal = 0; }, 0, 0},
      {"parked in space view",
       [] {
         // The normal word has to go first; left set beside the park word, it would make two modes
         // and state 2 instead of 1.
         HSB_mode_flags.scan_normal = 0;
         HSB_mode_flags.park_space = 1;
       },
       1, 0},
      {"two mode words", [] { HSB_mode_flags.stepped_mode = 1; }, 2, MODE_HSB_CONFLICT},
      {"mode transition", [] { HSB_mode_flags.mode_trans_flag = 1; }, 2, MODE_HSB_TRANSITION},
      {"pixel data invalid", [] { HSB_mode_flags.pixel_data_invalid = 1; }, 2, MODE_HSB_PIXEL_INVALID},
      {"power relay off", [] { HSB_mode_flags.power_relay = 0; }, 2, MODE_HSB_POWER_RELAY},
      {"both channel relays off", [] { HSB_mode_flags.relay4_ch17 = HSB_mode_flags.relay5_ch1820 = 0; }, 2,
       MODE_HSB_RELAYS_OFF},
      {"second packet or 0xDEAD", [] { HSB_mode_flags.packet_state = STATE_ERRONEOUS; }, 2, MODE_HSB_ERRONEOUS},
      {"packet missing", [] { HSB_mode_flags.packet_state = STATE_MISSING; }, 3, MODE_HSB_MISSING},
  };
  for (const hsb_case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_hsb();
    c.prepare();
    const int before = c.message ? count(c.message) : 0;
    mode_processing(2, SS, SCAN);
    EXPECT_EQ(xheader_hsb.state, c.state);
    if (c.message) {
      EXPECT_EQ(count(c.message), before + 1);
    }
    EXPECT_EQ(footprint_data_hsb[89].geo.footprint_index, 89);
  }
  expect_clean_log(pcf_);
}

TEST_F(mode_test, HsbRelaysAndMissingPacketFills) {
  // Relay 5 off, otherwise normal: processed, slots 3-5 (channels 18-20) blank everywhere.
  HSB_mode_flags.relay5_ch1820 = 0;
  mode_processing(2, SS, SCAN);
  EXPECT_EQ(xheader_hsb.state, 0);
  EXPECT_TRUE(all_hsb_slots({2, 3, 4}, 65534));
  EXPECT_TRUE(all_hsb_slots({0, 1}, COUNT));

  reset_hsb();
  HSB_mode_flags.relay4_ch17 = 0;
  mode_processing(2, SS, SCAN);
  EXPECT_TRUE(all_hsb_slots({0, 1}, 65534));
  EXPECT_TRUE(all_hsb_slots({2, 3, 4}, COUNT));

  // An erroneous scan keeps its counts (only a processed or special scan is blanked).
  reset_hsb();
  HSB_mode_flags.relay5_ch1820 = 0;
  HSB_mode_flags.mode_trans_flag = 1;
  mode_processing(2, SS, SCAN);
  // The same relay setting blanked these slots in the first step; the transition flag alone makes
  // the difference.
  EXPECT_TRUE(all_hsb_slots({2, 3, 4}, COUNT));

  // Missing: every count, angle and time fill, the engineering fields fill.
  reset_hsb();
  HSB_mode_flags.packet_state = STATE_MISSING;
  mode_processing(2, SS, SCAN);
  EXPECT_TRUE(all_hsb_slots({0, 1, 2, 3, 4}, 65534));
  for (const hsb_l1a_footprint& f : footprint_data_hsb) {
    EXPECT_EQ(f.geo.Time, -9999.0);
    EXPECT_EQ(f.geo.scanang, -9999.0f);
  }
  for (const hsb_calib_footprint& c : cal_ftpt_hsb[SS][SCAN]) {
    EXPECT_EQ(c.cal_tai, -9999.0);
    EXPECT_EQ(c.cal_scanang, -9999.0f);
  }
  EXPECT_EQ(xheader_hsb.MDE_Power, 32);
  EXPECT_EQ(xheader_hsb.prt_board_temp, -9999.0f);
}

TEST_F(mode_test, InfraredDecisionTableIncludingCheckoutOutsideTheTables) {
  struct row {
    uint8_t op_mode, cal_function, cal_phase;
    int32_t eng1;
    int32_t ir, vis;
  };
  // Columns follow the struct: mode, function, phase, engineering state, then the expected
  // infrared and visible states. Row {2,0,0,3,2,2} is the normal mode with engineering packet 1
  // missing, which turns both records from 0 to 2. The last row uses the largest byte values, far
  // outside the function and phase tables.
  const row rows[] = {
      {2, 0, 0, 0, 0, 0},  {0, 0, 0, 0, 2, 1},  {1, 0, 0, 0, 2, 1},  {4, 0, 0, 0, 2, 1},  {5, 0, 0, 0, 2, 2},
      {6, 0, 0, 0, 2, 2},  {7, 0, 0, 0, 2, 2},  {2, 0, 0, 3, 2, 2},  {3, 2, 5, 0, 2, 2},  {3, 0, 3, 0, 1, 0},
      {3, 6, 0, 0, 2, 1},  {3, 8, 5, 0, 2, 2},  {3, 9, 0, 0, 1, 0},  {3, 12, 0, 0, 2, 2}, {3, 11, 8, 0, 2, 2},
      {3, 255, 255, 0, 2, 2},
  };
  for (const row& r : rows) {
    // The byte fields are cast to int because a stream would print them as characters.
    SCOPED_TRACE(testing::Message() << "mode " << int(r.op_mode) << " function " << int(r.cal_function) << " phase "
                                    << int(r.cal_phase) << " eng1 " << r.eng1);
    reset_vesk();
    VESK_mode_flags.op_mode = r.op_mode;
    VESK_mode_flags.cal_function = r.cal_function;
    VESK_mode_flags.cal_phase = r.cal_phase;
    VESK_mode_flags.eng1_state = static_cast<uint8_t>(r.eng1);
    mode_processing(1, SS, SCAN);
    EXPECT_EQ(footprint_data_vesk[17].geo.state, r.ir);
    EXPECT_EQ(footprint_data_vis[17].geo.state, r.vis);
    EXPECT_EQ(calib_footprint_data_vesk[5][SCAN][SS].state, r.ir);
    EXPECT_EQ(calib_footprint_data_vis[5][SCAN][SS].state, r.vis);
    // Illegal is narrower than erroneous: mode 6 gives state 2 but is legal, mode 7 is not.
    // Function and phase count only in mode 3, with 11 and 7 as the last legal values, so function
    // 11 with phase 8 is illegal through its phase.
    EXPECT_EQ(VESK_mode_flags.illegal_mode, r.op_mode > 6 || (r.op_mode == 3 && (r.cal_function > 11 || r.cal_phase > 7)));
  }
}

TEST_F(mode_test, InfraredMissingItemsAndMessages) {
  // Mode 3, function 2, phase 5 is the table row that gives state 2 in both records, which is why
  // the received footprint 11 is expected to end at 2.
  VESK_mode_flags.op_mode = 3;
  VESK_mode_flags.cal_function = 2;
  VESK_mode_flags.cal_phase = 5;
  VESK_mode_flags.eng2_state = STATE_MISSING;
  // Missing items are marked before the call; the processing must fill these and give the mode's
  // state only to the received ones.
  footprint_data_vesk[10].geo.state = footprint_data_vis[10].geo.state = STATE_MISSING;
  calib_footprint_data_vesk[1][SCAN][SS].state = calib_footprint_data_vis[1][SCAN][SS].state = STATE_MISSING;
  mode_processing(1, SS, SCAN);
  EXPECT_EQ(logged(pcf_, MODE_CHECKOUT_SPECIAL), 1);
  EXPECT_EQ(logged(pcf_, MODE_ENG2_MISSING), 1);
  EXPECT_EQ(logged(pcf_, MODE_IR_MODE_NAME, "Checkout"), 1);
  EXPECT_EQ(logged(pcf_, MODE_IR_FOOTPRINT_MISSING), 1);
  EXPECT_EQ(logged(pcf_, MODE_IR_MISSING_SUMMARY), 1);
  EXPECT_EQ(footprint_data_vesk[10].counts[0], 65534);
  EXPECT_EQ(footprint_data_vesk[10].geo.Time, -9999.0);
  // The neighbour of the missing footprint keeps its count: an erroneous state alone blanks
  // nothing.
  EXPECT_EQ(footprint_data_vesk[11].counts[0], COUNT);
  EXPECT_EQ(footprint_data_vesk[11].geo.state, 2);
  EXPECT_EQ(calib_footprint_data_vesk[1][SCAN][SS].counts[5], 65534);
  EXPECT_EQ(xheader_vesk.EngDataFormt2, 65534);
  EXPECT_EQ(xheader_vesk.RTShrdMemFail, 32);
  for (int n = 0; n < VESK_FOOTPRINTS; ++n) EXPECT_EQ(footprint_data_vesk[n].geo.footprint_index, n);

  // A missing engineering packet 1: every received footprint erroneous in both records, and
  // its engineering fields fill.
  reset_vesk();
  // The reset brought back mode 2, so the erroneous states below can only come from the missing
  // packet.
  VESK_mode_flags.eng1_state = STATE_MISSING;
  mode_processing(1, SS, SCAN);
  EXPECT_EQ(footprint_data_vesk[0].geo.state, 2);
  EXPECT_EQ(footprint_data_vis[0].geo.state, 2);
  EXPECT_EQ(xheader_vesk.ScMirrorTemp, -9999.0f);
  EXPECT_EQ(xheader_vesk.OpMode, 65534);
  // The mode is filled in the visible header as well as in the infrared one.
  EXPECT_EQ(xheader_vis.OpMode, 65534);
  expect_clean_log(pcf_);
}

}  // namespace
