// Packet states: the transitions of every state holder (first packet, second packet, packet
// without mode, checksum failure, record with missing mnemonics, flexible-format problems)
// and the checksum flags of the scan.
#include <cstring>
#include <string>
#include <vector>

#include "decom.h"
#include "dmap_tables_test.h"
#include "level0.h"
#include "l1a_records.h"
#include "packet_state.h"
#include "status_codes.h"

namespace {

// The infrared checksum test searches the log for the UTC year 2002, which this time produces, so
// moving it into another year breaks that search.
constexpr double PACKET_TAI = 305000003.5;

// The states under test are globals that outlive a test, so the fixture resets them before and
// after each one. A test loads one instrument's tables, sends packets through put() and then reads
// the holders, the checksum flags and the message counts.
class packet_state_test : public tables_test {
 protected:
  void SetUp() override {
    tables_test::SetUp();
    tablesynth_build(&tables, tablesynth_options{true});
    reset_scan();
  }
  void TearDown() override {
    reset_scan();
    tables_test::TearDown();
  }
  // Switches the message level on as well, since second packets are reported only then. The level
  // is global, so a test that turns it off affects what follows until the next load.
  void load_group(int instrument) {
    ASSERT_NO_FATAL_FAILURE(load_generated(tables, instrument));
    print_Level1A = 1;
  }
  // Every holder of the scan missing, no checksum flag.
  static void reset_scan() {
    // Tests also call this between table rows to start a new scan. It clears neither the log nor
    // run_, so message counts keep growing through a test and have to be compared with running
    // totals.
    VESK_mode_flags.eng1_state = VESK_mode_flags.eng2_state = STATE_MISSING;
    HSB_mode_flags.packet_state = STATE_MISSING;
    AMSU_A1_mode_flags.packet1_state = AMSU_A1_mode_flags.packet2_state = STATE_MISSING;
    AMSU_A1_mode_flags.packet1_apid = AMSU_A1_mode_flags.packet2_apid = 0;
    AMSU_A2_mode_flags.packet_state = STATE_MISSING;
    std::memset(checksum_errors, 0, sizeof checksum_errors);
    for (int n = 0; n < VESK_FOOTPRINTS; ++n) footprint_data_vesk[n].geo.state = footprint_data_vis[n].geo.state = STATE_MISSING;
    for (int p = 0; p < VESK_CAL_FOOTPRINTS; ++p)
      for (int s = 0; s < SCANS_PER_SCANSET; ++s)
        for (int k = 0; k < 5; ++k) calib_footprint_data_vesk[p][s][k].state = calib_footprint_data_vis[p][s][k].state = STATE_MISSING;
  }
  // A packet of the record, decommutated: good checksum, or the 0xDEAD fill, or a bad sum.
  enum kind { GOOD, DEAD, BAD_SUM };
  // Builds the bytes in the order the checks need: fill first, then the checksum over the finished
  // bytes, then decommutation. The length comes from the synthetic record of the same APID and
  // sub_id, so flexible formats get their own length.
  std::vector<uint8_t> packet(dmap_node* rec, kind k = GOOD) {
    const int length = tablesynth_record(tables, rec->apid, rec->sub_id)->length;
    std::vector<uint8_t> p = test_packet(rec->apid, length, [&](int i) {
      // Counting from the end makes the last two bytes DE AD whether the length is odd or even.
      // With length 10, byte 8 gives 10 - 8 = 2, hence 0xDE, and byte 9 gives 1, hence 0xAD.
      if (k == DEAD) return static_cast<uint8_t>((length - i) % 2 == 0 ? 0xDE : 0xAD);
      return static_cast<uint8_t>(i * 13);
    });
    // The fill must stay intact, so DEAD packets get no checksum. Below APID 404 none is written
    // either, which makes BAD_SUM the same packet as GOOD there; microwave rows therefore use DEAD
    // to provoke a failure.
    if (rec->apid >= 404 && k != DEAD) put_ir_checksum(p, length, k == BAD_SUM ? 1 : 0);
    decommutate(rec, p.data());
    return p;
  }
  // By default the packet belongs to footprint 0 of the first scan of the first scan set. The
  // indices are 0-based while the log text counts from 1, and the 17 is the granule number
  // expected in that text.
  void put(dmap_node* rec, kind k = GOOD, int32_t fpn = 0, int32_t scan = 0, int32_t scanset = 0) {
    ASSERT_NE(rec, nullptr);
    std::vector<uint8_t> p = packet(rec, k);
    set_packet_state(run_, p.data(), rec, fpn, scan, scanset, 17, PACKET_TAI);
  }

  synth_tables tables;
  // One run serves all packets of a test and survives reset_scan(), so a test can follow several
  // scans of the same run.
  l1a_decode_run run_;
};

TEST_F(packet_state_test, two_scene_packets_at_one_location_are_erroneous_in_both_records) {
  load_group(1);
  dmap_node* scene = record(404);
  put(scene, GOOD, 7);
  EXPECT_EQ(footprint_data_vesk[7].geo.state, STATE_UNJUDGED);
  EXPECT_EQ(footprint_data_vis[7].geo.state, STATE_UNJUDGED);
  put(scene, GOOD, 7);
  EXPECT_EQ(footprint_data_vesk[7].geo.state, STATE_ERRONEOUS);
  EXPECT_EQ(footprint_data_vis[7].geo.state, STATE_ERRONEOUS);
  put(scene, GOOD, 7);
  EXPECT_EQ(footprint_data_vesk[7].geo.state, STATE_ERRONEOUS);
  // Three packets but one message: the third finds the location already erroneous and is not
  // reported again.
  EXPECT_EQ(log_count(pcf(), L1A_IR_SECOND_PACKET), 1);
  EXPECT_EQ(footprint_data_vesk[8].geo.state, STATE_MISSING);
  // Calibration views live in the calibration buffers at (view, scan, scan set).
  dmap_node* space = record(405);
  // Three different indices, so that a mix-up of view, scan and scan set would store the state
  // elsewhere; the same view in scan 0 must stay missing.
  put(space, GOOD, 2, 1, 4);
  EXPECT_EQ(calib_footprint_data_vesk[2][1][4].state, STATE_UNJUDGED);
  EXPECT_EQ(calib_footprint_data_vis[2][1][4].state, STATE_UNJUDGED);
  put(space, GOOD, 2, 1, 4);
  EXPECT_EQ(calib_footprint_data_vesk[2][1][4].state, STATE_ERRONEOUS);
  EXPECT_EQ(calib_footprint_data_vis[2][1][4].state, STATE_ERRONEOUS);
  EXPECT_EQ(calib_footprint_data_vesk[2][0][4].state, STATE_MISSING);
  // Flag 94 belongs to view 2 of APID 405. A repeated packet with a good sum makes the view
  // erroneous without raising it.
  EXPECT_EQ(checksum_errors[94], 0);
  // A record whose mnemonics are incomplete makes its packets erroneous.
  record(406)->missing_mnemonics = 1;
  // View 4 has had no packet yet, so the erroneous state can only come from the incomplete record
  // and not from a repeat.
  put(record(406), GOOD, 4, 0, 0);
  EXPECT_EQ(calib_footprint_data_vesk[4][0][0].state, STATE_ERRONEOUS);
  EXPECT_EQ(calib_footprint_data_vis[4][0][0].state, STATE_ERRONEOUS);
}

TEST_F(packet_state_test, infrared_checksum_failures_flag_their_scan_order_position) {
  load_group(1);
  struct row {
    int apid, fpn, flag;
  };
  // Flags follow the order of the scan: views 0, 1, 4 and 5 take flags 0 to 3, scene footprint n
  // takes 4 + n (89 gives 93), views 2 and 3 take 94 and 95, and the two engineering packets take
  // 96 and 97.
  const row rows[] = {{404, 0, 4}, {404, 5, 9}, {404, 89, 93}, {405, 0, 0}, {405, 1, 1}, {405, 2, 94},
                      {405, 3, 95}, {406, 4, 2}, {407, 5, 3},  {414, 0, 96}, {415, 0, 97}};
  int failures = 0;
  for (const row& r : rows) {
    reset_scan();
    dmap_node* rec = record(r.apid);
    put(rec, GOOD, r.fpn);
    for (int i = 0; i < CHECKSUM_FLAGS; ++i) EXPECT_EQ(checksum_errors[i], 0) << r.apid;
    // Without this reset the bad packet would be the second one at its location and would be
    // erroneous for that reason alone.
    reset_scan();
    put(rec, BAD_SUM, r.fpn);
    ++failures;
    // Comparing the whole array shows that the failure raises its own flag and no other.
    for (int i = 0; i < CHECKSUM_FLAGS; ++i) EXPECT_EQ(checksum_errors[i], i == r.flag ? 1 : 0) << r.apid << " flag " << i;
    if (r.apid <= 407) {
      const int32_t ir = r.apid == 404 ? footprint_data_vesk[r.fpn].geo.state : calib_footprint_data_vesk[r.fpn][0][0].state;
      const int32_t vis = r.apid == 404 ? footprint_data_vis[r.fpn].geo.state : calib_footprint_data_vis[r.fpn][0][0].state;
      EXPECT_EQ(ir, STATE_ERRONEOUS) << r.apid;
      EXPECT_EQ(vis, STATE_ERRONEOUS) << r.apid;
    } else {
      EXPECT_EQ(r.apid == 414 ? VESK_mode_flags.eng1_state : VESK_mode_flags.eng2_state, STATE_ERRONEOUS);
    }
  }
  EXPECT_EQ(log_count(pcf(), L1A_CHECKSUM_FAILED), failures);
  // The message names the APID, the 1-based scan set and scan, the granule and the UTC time.
  EXPECT_NE(pcf().log().find("APID 404, scan set 1, scan 1, granule 17, 2002 "), std::string::npos) << pcf().log();
}

// Each row starts a fresh scan, sends its packets in order and checks the one holder they share,
// the flags and the messages.
TEST_F(packet_state_test, microwave_packet_sequences) {
  load_group(-1);
  enum holder { A1P1, A1P2, A2, HSB };
  struct step {
    int apid;
    kind k;
  };
  struct row {
    const char* what;
    std::vector<step> steps;
    holder h;
    int state;
    int apid;            // packet1_apid / packet2_apid afterwards (A1 only)
    int second_messages; // 90934938
    int flag;            // checksum flag set, -1 none
  };
  // A second packet is reported only if the holder was not already erroneous: 259 then 261 gives a
  // message, 257 then 261 gives none. The stored APID is that of the latest packet even when the
  // state is erroneous. A failed 290 raises flag 1, while failed 261, 262 and 342 packets raise
  // flag 0.
  const row rows[] = {
      {"one 261", {{261, GOOD}}, A1P1, STATE_UNJUDGED, 261, 0, -1},
      {"261 twice", {{261, GOOD}, {261, GOOD}}, A1P1, STATE_ERRONEOUS, 261, 1, -1},
      {"259 then 261", {{259, GOOD}, {261, GOOD}}, A1P1, STATE_ERRONEOUS, 261, 1, -1},
      {"257 then a good 261", {{257, GOOD}, {261, GOOD}}, A1P1, STATE_ERRONEOUS, 261, 0, -1},
      {"261 with the 0xDEAD fill", {{261, DEAD}}, A1P1, STATE_ERRONEOUS, 261, 0, 0},
      {"one 262", {{262, GOOD}}, A1P2, STATE_UNJUDGED, 262, 0, -1},
      {"260 then 262", {{260, GOOD}, {262, GOOD}}, A1P2, STATE_ERRONEOUS, 262, 1, -1},
      {"262 with the fill", {{262, DEAD}}, A1P2, STATE_ERRONEOUS, 262, 0, 0},
      {"one 290", {{290, GOOD}}, A2, STATE_UNJUDGED, 0, 0, -1},
      {"288 alone", {{288, GOOD}}, A2, STATE_ERRONEOUS, 0, 0, -1},
      {"289 then 290", {{289, GOOD}, {290, GOOD}}, A2, STATE_ERRONEOUS, 0, 1, -1},
      {"290 with the fill", {{290, DEAD}}, A2, STATE_ERRONEOUS, 0, 0, 1},
      {"one 342", {{342, GOOD}}, HSB, STATE_UNJUDGED, 0, 0, -1},
      {"342 twice", {{342, GOOD}, {342, GOOD}}, HSB, STATE_ERRONEOUS, 0, 1, -1},
      {"342 with the fill", {{342, DEAD}}, HSB, STATE_ERRONEOUS, 0, 0, 0},
  };
  int seconds = 0, failures = 0;
  for (const row& r : rows) {
    reset_scan();
    for (const step& s : r.steps) put(record(s.apid), s.k);
    int state = 0;
    switch (r.h) {
      case A1P1: state = AMSU_A1_mode_flags.packet1_state; break;
      case A1P2: state = AMSU_A1_mode_flags.packet2_state; break;
      case A2: state = AMSU_A2_mode_flags.packet_state; break;
      case HSB: state = HSB_mode_flags.packet_state; break;
    }
    EXPECT_EQ(state, r.state) << r.what;
    if (r.h == A1P1) {
      EXPECT_EQ(AMSU_A1_mode_flags.packet1_apid, r.apid) << r.what;
    }
    if (r.h == A1P2) {
      EXPECT_EQ(AMSU_A1_mode_flags.packet2_apid, r.apid) << r.what;
    }
    // A row with flag -1 matches no index, so it requires every flag to be 0; the same -1 adds
    // nothing to the failure total below.
    for (int i = 0; i < CHECKSUM_FLAGS; ++i) EXPECT_EQ(checksum_errors[i], i == r.flag ? 1 : 0) << r.what;
    seconds += r.second_messages;
    failures += r.flag >= 0;
    // The log covers all rows so far, hence the running totals; checking them after each row names
    // the row that added or lost a message.
    EXPECT_EQ(log_count(pcf(), L1A_MW_SECOND_PACKET), seconds) << r.what;
    EXPECT_EQ(log_count(pcf(), L1A_CHECKSUM_FAILED), failures) << r.what;
  }
  // Incomplete records: erroneous from the first packet.
  reset_scan();
  // The mark stays on the record for the rest of the test, so this step has to come after the rows
  // that expect a good 290.
  record(290)->missing_mnemonics = 1;
  put(record(290));
  EXPECT_EQ(AMSU_A2_mode_flags.packet_state, STATE_ERRONEOUS);
  // Without print level no message for a second packet; the state is the same.
  print_Level1A = 0;
  reset_scan();
  put(record(342));
  put(record(342));
  EXPECT_EQ(HSB_mode_flags.packet_state, STATE_ERRONEOUS);
  // The total from the table is unchanged, although 342 was just sent twice.
  EXPECT_EQ(log_count(pcf(), L1A_MW_SECOND_PACKET), seconds);
}

TEST_F(packet_state_test, engineering_packets_and_flexible_format_problems) {
  load_group(1);
  // The formats with gaps are in the problem lists (one per APID).
  ASSERT_EQ(numFlex416_problems, 1);
  ASSERT_EQ(numFlex417_problems, 1);
  // These are the format numbers sent further down. Both sit at position 0 of their list, which
  // the shared report flag below depends on.
  ASSERT_EQ(flex416_problem[0], 11);
  ASSERT_EQ(flex417_problem[0], 12);

  put(record(414));
  // A good first engineering packet goes straight to STATE_PROCESS, unlike scene, calibration and
  // microwave packets, which wait in STATE_UNJUDGED.
  EXPECT_EQ(VESK_mode_flags.eng1_state, STATE_PROCESS);
  // APIDs 414 and 416 share the eng1 holder, so this counts as a second packet although the APID
  // differs. In the same way 415 and 417 share eng2.
  put(record(416, 3));
  EXPECT_EQ(VESK_mode_flags.eng1_state, STATE_ERRONEOUS);
  EXPECT_EQ(log_count(pcf(), L1A_ENG_SECOND_PACKET), 1);
  EXPECT_EQ(VESK_mode_flags.eng2_state, STATE_MISSING);
  put(record(417, 4));
  EXPECT_EQ(VESK_mode_flags.eng2_state, STATE_PROCESS);
  record(415)->missing_mnemonics = 1;
  reset_scan();
  put(record(415));
  EXPECT_EQ(VESK_mode_flags.eng2_state, STATE_ERRONEOUS);

  // A format with gaps: erroneous in every scan, reported once per run.
  for (int scan = 0; scan < 3; ++scan) {
    // Clearing the holder each time makes the packet the first of its scan, so the error comes
    // from the format and not from a repeat.
    reset_scan();
    put(record(416, 11), GOOD, 0, scan);
    EXPECT_EQ(VESK_mode_flags.eng1_state, STATE_ERRONEOUS) << scan;
  }
  EXPECT_EQ(log_count(pcf(), L1A_FLEX_FORMAT_PROBLEM), 1);
  // The once-per-run flags are shared by the two lists: the 417 format at the same list
  // position is erroneous without a message of its own.
  reset_scan();
  put(record(417, 12));
  EXPECT_EQ(VESK_mode_flags.eng2_state, STATE_ERRONEOUS);
  EXPECT_EQ(log_count(pcf(), L1A_FLEX_FORMAT_PROBLEM), 1);
  // Complete formats are not in the lists.
  reset_scan();
  put(record(416, 5));
  EXPECT_EQ(VESK_mode_flags.eng1_state, STATE_PROCESS);

  // APID 258 belongs to none of the state holders, and such a packet ends the process with code 1.
  dmap_node odd{};
  odd.apid = 258;
  std::vector<uint8_t> p(DMAP_PACKET_BUFFER, 0);
  EXPECT_EXIT(set_packet_state(run_, p.data(), &odd, 0, 0, 0, 1, PACKET_TAI), ::testing::ExitedWithCode(1), "");
  // The exit checks run in a child process, so the test itself goes on. Footprint 90 is one past
  // 89, the highest scene position used in the checksum rows, and must end the run instead of
  // being stored.
  EXPECT_EXIT(set_packet_state(run_, p.data(), record(404), 90, 0, 0, 1, PACKET_TAI), ::testing::ExitedWithCode(1), "");
}

}  // namespace
