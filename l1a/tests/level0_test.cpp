// Level-0 reading: the scan windows, HSB segment joining, the per-APID state across scans
// (held-over packets, exhausted and continuation files, absent APIDs) on level-0 files of
// packets built from the synthetic layouts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "carryout.h"
#include "decom.h"
#include "dmap_tables_test.h"
#include "l1a_records.h"
#include "level0.h"
#include "mode.h"
#include "mw_test_packets.h"
#include "mw_unpack.h"
#include "pgs_l0.h"
#include "time_code.h"

namespace {

// A granule start on the scan-set phase: trunc(S0 + 0.5) + 27 is 6 modulo 8.
constexpr double S0 = 315533131.0;
constexpr double SCAN = 8.0 / 3.0;
constexpr double HSB_LAG = 0.6294;   // an HSB packet's time after its scan start

double scan_start(int ss, int sc) { return S0 + 8.0 * ss + sc * SCAN; }

class level0_test : public tables_test {
 protected:
  void SetUp() override {
    tables_test::SetUp();
    tablesynth_build(&tables, tablesynth_options{});
    ASSERT_NO_FATAL_FAILURE(load_generated(tables, 0));
    start_tai = S0;
    end_tai = S0 + 16.0;
    granule_number = 1;
    print_Level1A = 1;
    run_ = l1a_decode_run{};
    // No spacecraft carry-out file, none required.
    pcf().param(CARRYOUT_PARAM_REQUIRED, "0");
    pcf().install();
    init_carryout(end_tai);
    level0_reset();
    map2mem_reset();
  }
  void TearDown() override {
    level0_reset();
    pgs_l0_reset();
    tables_test::TearDown();
  }
  // Lists level-0 files (written into the test directory) and makes the list current.
  void add_file(int lid, const std::vector<std::vector<uint8_t>>& packets) {
    const std::string name = "l0_" + std::to_string(lid) + ".pkt";
    write_l0_file(pcf().path(name), packets);
    pcf().input(lid, name);
    pcf().install();
  }
  // The HSB packets of the first `scansets` scan sets, one per scan.
  std::vector<std::vector<uint8_t>> hsb_granule(int scansets) {
    std::vector<std::vector<uint8_t>> packets;
    for (int ss = 0; ss < scansets; ++ss)
      for (int sc = 0; sc < 3; ++sc) packets.push_back(hsb_packet(ss, sc, 3 * ss + sc).wire());
    return packets;
  }
  // The HSB packet of a scan, with good mode words and a count that names the scan.
  mw_packet hsb_packet(int ss, int sc, int seq) {
    mw_packet p = make_mw_packet(tables, 342, scan_start(ss, sc) + HSB_LAG, seq);
    set_good_modes(p);
    p.set("HSB_VA_EV_01_CH17", static_cast<uint32_t>(100 * ss + 10 * sc + 1));
    p.set("HSB_VA_EV_90_CH20", 4000);
    return p;
  }
  struct scan_result {
    int32_t state;
    double time0;
    uint16_t count0;
    uint16_t count_last;
  };
  // Decodes the HSB granule scan by scan.
  std::vector<scan_result> run_hsb(int scansets) {
    std::vector<scan_result> out;
    std::vector<uint8_t> buffer(8200);
    end_tai = S0 + 8.0 * scansets;
    for (int ss = 0; ss < scansets; ++ss)
      for (int sc = 0; sc < 3; ++sc) {
        const int last = ss == scansets - 1 && sc == 2;
        process_level0_Data(run_, 2, scan_start(ss, sc), ss, sc, &map, buffer.data(), last);
        out.push_back({xheader_hsb.state, footprint_data_hsb[0].geo.Time, footprint_data_hsb[0].counts[1],
                       footprint_data_hsb[89].counts[4]});
      }
    return out;
  }
  int count(long code) { return log_count(pcf(), code); }

  synth_tables tables;
  l1a_decode_run run_;
};

// ---------------------------------------------------------------------------------------
// Scan windows.

struct window_case {
  const char* what;
  int32_t apid;
  double offset;         // packet time after the scan start
  int seq;
  int32_t reference;     // A11_seqNumber before the test (-1: none)
  int32_t expected;
  long message;          // expected message (0: none)
};

TEST_F(level0_test, ScanWindowsAsATable) {
  const double s = scan_start(0, 0);
  const window_case cases[] = {
      {"AMSU-A 1.0 s after the start: in the scan", 261, 1.0, 100, -1, 0, 0},
      {"AMSU-A 1.6 s: between the windows, skipped", 261, 1.6, 100, -1, -9, L0_OUTSIDE_WINDOW},
      {"AMSU-A 8.5 s: the next scan's, held over", 290, 8.5, 100, -1, 1, 0},
      {"AMSU-A 9.2 s: held over", 257, 9.2, 100, -1, 1, 0},
      {"AMSU-A 0.4 s: early and off the phase, skipped", 261, 0.4, 100, -1, -9, L0_AMSU_PHASE},
      {"AMSU-A of the previous scan set: skipped", 290, -7.0, 100, -1, -9, 0},
      {"packet 2, same count as packet 1, 30 s late: in the scan", 262, 31.0, 100, 100, 0, 0},
      {"packet 2, same count, 31 s late: held over", 262, 32.0, 100, 100, 1, 0},
      {"packet 2, count one higher: held over", 262, 1.2, 101, 100, 1, 0},
      {"packet 2, count one lower: skipped", 260, 1.2, 99, 100, -9, 0},
      {"packet 2, count jump of 10: held over, logged", 262, 1.2, 110, 100, 1, L0_AMSU_SEQUENCE_JUMP},
      {"packet 2, 16380 against 2: skipped", 262, 1.0, 16380, 2, -9, 0},
      {"packet 2, 1 against 16382: held over", 262, 1.0, 1, 16382, 1, 0},
      {"packet 2 without reference, late: held over", 262, 1.3, 5, -1, 1, 0},
      {"packet 2 without reference, early: skipped", 262, 0.7, 5, -1, -9, 0},
      {"packet 2 without reference, on time: held over", 262, 1.0, 5, -1, 1, 0},
      {"packet 2 without reference, on time, 16380: skipped", 262, 1.0, 16380, -1, -9, 0},
      {"HSB on time", 342, HSB_LAG, 0, -1, 0, 0},
      {"HSB 0.45 s late: still in", 342, HSB_LAG + 0.45, 0, -1, 0, 0},
      {"HSB 1.84 s late: the next scan's", 342, HSB_LAG + 1.84, 0, -1, 1, 0},
      {"HSB 1.0 s late: between the windows", 342, HSB_LAG + 1.0, 0, -1, -9, L0_OUTSIDE_WINDOW},
      {"HSB 0.6 s early: skipped", 342, HSB_LAG - 0.6, 0, -1, -9, 0},
  };
  for (const window_case& c : cases) {
    SCOPED_TRACE(c.what);
    A11_seqNumber = c.reference;
    A11_timestamp = s + 1.0;
    mw_packet p = make_mw_packet(tables, c.apid, s + c.offset, c.seq);
    dmap_node* rec = record(c.apid);
    ASSERT_NE(rec, nullptr);
    const int before = c.message ? count(c.message) : 0;
    EXPECT_EQ(within_scan(run_, rec, p.bytes.data(), s, 0, 0), c.expected);
    if (c.message) {
      EXPECT_EQ(count(c.message), before + 1);
    }
  }
  expect_clean_log(pcf());
}

TEST_F(level0_test, PacketOneSetsTheReferenceOfPacketTwo) {
  const double s = scan_start(1, 0);
  mw_packet p261 = make_mw_packet(tables, 261, s + 1.0, 321);
  A11_seqNumber = -1;
  ASSERT_EQ(within_scan(run_, record(261), p261.bytes.data(), s, 0, 1), 0);
  EXPECT_EQ(A11_seqNumber, 321);
  EXPECT_EQ(A11_timestamp, s + 1.0);
  // Packet 2 with its count: in the scan; the pair's time difference is kept for the next.
  mw_packet p262 = make_mw_packet(tables, 262, s + 1.25, 321);
  EXPECT_EQ(within_scan(run_, record(262), p262.bytes.data(), s, 0, 1), 0);
  EXPECT_NEAR(run_.last_amsu_time_diff, 0.25, 1e-6);
  EXPECT_EQ(count(L0_AMSU_TIME_DIFF), 1);   // differs from the start-up -300
  EXPECT_EQ(within_scan(run_, record(262), p262.bytes.data(), s, 0, 1), 0);
  EXPECT_EQ(count(L0_AMSU_TIME_DIFF), 1);   // the same difference again: quiet
}

TEST_F(level0_test, InfraredWindowsUseTheFootprintLocation) {
  const double s = scan_start(0, 1);
  struct row {
    int32_t apid;
    int location;
    double offset;
    int32_t expected;
  };
  // Scene location 22 at 0.345 s (22 x 0.0224089635 - 0.1476 = 0.3454); the engineering
  // packets count as location 118.
  for (const row& r : {row{404, 22, 0.345, 0}, row{404, 111, 111 * 0.0224089635 - 0.1476, 0},
                       row{404, 22, 0.345 + 2.0, 1}, row{404, 22, 0.345 + 1.0, -9},
                       row{414, 0, 118 * 0.0224089635 - 0.1476, 0}, row{415, 0, 0.3, -9}}) {
    SCOPED_TRACE(testing::Message() << r.apid << " location " << r.location << " at " << r.offset);
    mw_packet p = make_mw_packet(tables, r.apid, s + r.offset);
    dmap_node* rec = record(r.apid);
    ASSERT_NE(rec, nullptr);
    const int32_t slot = (r.apid == 404 ? VESK_FOOT_mn : VESK_FIXED1_mn)[1];
    ASSERT_GE(slot, 0);
    set_raw(&rec->entries[slot], static_cast<uint32_t>(r.location));
    int16_t location = -1, scan_number = -1;
    get_fpn_and_scan(rec, &location, &scan_number);
    if (r.apid == 404) {
      EXPECT_EQ(location, r.location);
    }
    EXPECT_EQ(within_scan(run_, rec, p.bytes.data(), s, 1, 0), r.expected);
  }
}

// ---------------------------------------------------------------------------------------
// HSB segments.

// The packet split into a first segment of `first_bytes` bytes and a last segment that
// carries the rest after a 15-byte head.
std::vector<std::vector<uint8_t>> split(const mw_packet& p, int first_bytes, int seq, int last_seq) {
  const std::vector<uint8_t> w = p.wire();
  std::vector<uint8_t> a(w.begin(), w.begin() + first_bytes);
  std::vector<uint8_t> b(w.begin(), w.begin() + 15);
  b.insert(b.end(), w.begin() + first_bytes, w.end());
  auto head = [](std::vector<uint8_t>& s, int flags, int count) {
    s[2] = static_cast<uint8_t>((flags << 6) | ((count >> 8) & 0x3F));
    s[3] = static_cast<uint8_t>(count);
    s[4] = static_cast<uint8_t>((s.size() - 7) >> 8);
    s[5] = static_cast<uint8_t>(s.size() - 7);
  };
  head(a, PGS_IO_L0_SEQ_FIRST, seq);
  head(b, PGS_IO_L0_SEQ_LAST, last_seq);
  return {a, b};
}

TEST_F(level0_test, HsbSegmentsJoinAndGapsDropBoth) {
  mw_packet whole = hsb_packet(0, 0, 16383);
  const int n = 400;
  std::vector<std::vector<uint8_t>> packets;
  for (auto& s : split(whole, n, 16383, 0)) packets.push_back(s);         // joined across the wrap
  for (auto& s : split(hsb_packet(0, 1, 5), n, 5, 7)) packets.push_back(s);  // a gap: both dropped
  packets.push_back(hsb_packet(0, 2, 8).wire());                           // stand-alone
  std::vector<uint8_t> stray = split(hsb_packet(1, 0, 9), n, 9, 10)[1];
  packets.push_back(stray);                                                // a last segment alone
  packets.push_back(split(hsb_packet(1, 1, 11), n, 11, 12)[0]);           // a first segment at the end
  add_file(342, packets);

  pgs_l0_handle h = 0;
  double t0 = 0, t1 = 0;
  ASSERT_EQ(PGS_IO_L0_Open(342, PGS_IO_L0_SPACECRAFT_TAG, &h, &t0, &t1), 0);
  std::vector<uint8_t> buf(LEVEL0_PACKET_BUFFER, 0);
  int32_t more = -1;
  EXPECT_EQ(HSB_GetPacket(h, buf.data(), &more), 0);
  EXPECT_EQ(more, 0);
  const std::vector<uint8_t> w = whole.wire();
  EXPECT_EQ(std::memcmp(buf.data() + 6, w.data() + 6, w.size() - 6), 0) << "joined packet differs";
  EXPECT_EQ(pgs_l0_length(buf.data()), n);   // the length field stays the first segment's

  std::fill(buf.begin(), buf.end(), 0);
  const pgs_status st = HSB_GetPacket(h, buf.data(), &more);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(pgs_l0_seq_count(buf.data()), 8) << "the gap drops both segments, reading starts again";
  EXPECT_EQ(count(L0_HSB_DROPPED), 1);

  // The stray last segment is dropped; the first segment that ends the file has no end: no
  // packet, and the file reports its end.
  EXPECT_EQ(HSB_GetPacket(h, buf.data(), &more), PGSIO_W_L0_END_OF_FILE);
  EXPECT_EQ(more, 1);
  EXPECT_EQ(count(L0_HSB_NOT_FIRST), 1);
  EXPECT_EQ(HSB_GetPacket(h, buf.data(), &more), PGSIO_E_L0_NO_MORE_PACKETS);
  EXPECT_EQ(more, 0);
  PGS_IO_L0_Close(h);
  expect_clean_log(pcf());
}

TEST_F(level0_test, AnHsbJoinThatWouldOverflowTheBufferIsDropped) {
  // Two segments of 5000 bytes each: 5000 + 4985 > 8198.
  mw_packet a = hsb_packet(0, 0, 1);
  std::vector<uint8_t> first = a.wire();
  first.resize(5000, 0x11);
  std::vector<uint8_t> last(5000, 0x22);
  std::copy_n(first.begin(), 15, last.begin());
  for (auto* s : {&first, &last}) {
    (*s)[4] = static_cast<uint8_t>((s->size() - 7) >> 8);
    (*s)[5] = static_cast<uint8_t>(s->size() - 7);
  }
  first[2] = static_cast<uint8_t>(PGS_IO_L0_SEQ_FIRST << 6);
  first[3] = 1;
  last[2] = static_cast<uint8_t>(PGS_IO_L0_SEQ_LAST << 6);
  last[3] = 2;
  add_file(342, {first, last, hsb_packet(0, 1, 3).wire()});
  pgs_l0_handle h = 0;
  double t0 = 0, t1 = 0;
  ASSERT_EQ(PGS_IO_L0_Open(342, PGS_IO_L0_SPACECRAFT_TAG, &h, &t0, &t1), 0);
  std::vector<uint8_t> buf(LEVEL0_PACKET_BUFFER, 0);
  int32_t more = -1;
  EXPECT_EQ(HSB_GetPacket(h, buf.data(), &more), PGSIO_W_L0_END_OF_FILE);
  EXPECT_EQ(more, 0);
  EXPECT_EQ(pgs_l0_seq_count(buf.data()), 3);
  EXPECT_EQ(count(L0_HSB_JOIN_TOO_LONG), 1);
  PGS_IO_L0_Close(h);
}

// ---------------------------------------------------------------------------------------
// Reading across scans.

TEST_F(level0_test, HsbGranuleWithHeldOverPacketsAndAContinuationFile) {
  // File 342 holds scans (0,0) and (0,2); (0,1) is missing. The continuation file 9342
  // takes over with (1,0), in two segments, and (1,1); (1,2) never comes.
  add_file(342, {hsb_packet(0, 0, 1).wire(), hsb_packet(0, 2, 2).wire()});
  std::vector<std::vector<uint8_t>> second;
  for (auto& s : split(hsb_packet(1, 0, 3), 300, 3, 4)) second.push_back(s);
  second.push_back(hsb_packet(1, 1, 5).wire());
  add_file(342 + 9000, second);

  const std::vector<scan_result> r = run_hsb(2);
  const int32_t states[6] = {0, 3, 0, 0, 0, 3};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(r[static_cast<size_t>(k)].state, states[k]);
    const int ss = k / 3, sc = k % 3;
    if (states[k] == 0) {
      EXPECT_NEAR(r[static_cast<size_t>(k)].time0, hsb_time_base(scan_start(ss, sc) + HSB_LAG, sc), 1e-6);
      EXPECT_EQ(r[static_cast<size_t>(k)].count0, 100 * ss + 10 * sc + 1);
      EXPECT_EQ(r[static_cast<size_t>(k)].count_last, 4000);
    } else {
      EXPECT_EQ(r[static_cast<size_t>(k)].time0, -9999.0);
      EXPECT_EQ(r[static_cast<size_t>(k)].count0, 65534);
    }
  }
  // The continuation file ended before the last scan: logged once.
  EXPECT_EQ(count(L0_DATA_ENDED), 1);
  EXPECT_EQ(count(L0_NO_FILE_WARNING), 0);
  expect_clean_log(pcf());
}

TEST_F(level0_test, AFileStartingAfterTheGranuleStartIsReadFromItsFirstPacket) {
  // The file begins with scan (1,1): every earlier scan is missing, (1,1) is read.
  add_file(342, {hsb_packet(1, 1, 1).wire(), hsb_packet(1, 2, 2).wire()});
  const std::vector<scan_result> r = run_hsb(2);
  const int32_t states[6] = {3, 3, 3, 3, 0, 0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(r[static_cast<size_t>(k)].state, states[k]) << k;
  EXPECT_EQ(count(L0_DATA_ENDED), 0);   // the data end in the last scan
}

TEST_F(level0_test, AbsentApidsWarnOnlyForTheTenThatMatter) {
  std::vector<uint8_t> buffer(8200);
  process_level0_Data(run_, 0, scan_start(0, 0), 0, 0, &map, buffer.data(), 0);
  // 261, 262 and 290 warn; 257, 259, 260, 288, 289 are quiet below print level 3.
  EXPECT_EQ(count(L0_NO_FILE_WARNING), 3);
  EXPECT_EQ(count(L0_NO_FILE_NOTE), 0);
  EXPECT_EQ(xheader_amsu.state1, 3);
  EXPECT_EQ(xheader_amsu.state2, 3);
  EXPECT_EQ(footprint_data_amsu[0].geo.Time, -9999.0);
  EXPECT_EQ(header_data_amsu.nadirTAI, -9999.0);
  EXPECT_EQ(cal_ftpt_amsu[0][2].cal_tai, -9999.0);
  // Absent for the whole granule: no further warnings.
  process_level0_Data(run_, 0, scan_start(1, 0), 1, 0, &map, buffer.data(), 1);
  EXPECT_EQ(count(L0_NO_FILE_WARNING), 3);

  level0_reset();
  print_Level1A = 3;
  process_level0_Data(run_, 0, scan_start(0, 0), 0, 0, &map, buffer.data(), 0);
  EXPECT_EQ(count(L0_NO_FILE_NOTE), 5);
}

// ---------------------------------------------------------------------------------------
// Bad input: packets out of place, damaged headers, packets of another identifier, files
// that end in a cut-off packet, an APID without data-map lines.

TEST_F(level0_test, APacketAfterTheGranulesEndIsDroppedAndReadingGoesOn) {
  // A packet whose time lies far after the granule's end sits between scans (0,1) and (0,2).
  std::vector<std::vector<uint8_t>> packets = hsb_granule(2);
  packets.insert(packets.begin() + 2, hsb_packet(0, 2, 40).wire());
  time_code_encode(S0 + 1.0e6, packets[2].data() + 7);
  add_file(342, packets);
  const std::vector<scan_result> r = run_hsb(2);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(r[static_cast<size_t>(k)].state, 0) << "scan " << k << " is read";
  EXPECT_EQ(count(L0_AFTER_GRANULE), 1);
  EXPECT_EQ(count(L0_DATA_ENDED), 0);
  expect_clean_log(pcf());
}

TEST_F(level0_test, PacketsAfterTheGranulesEndEndTheGranulesDataQuietly) {
  // The file goes on into the next granule: its packets are not this granule's, no message.
  add_file(342, hsb_granule(3));
  const std::vector<scan_result> r = run_hsb(2);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(r[static_cast<size_t>(k)].state, 0) << k;
  EXPECT_EQ(count(L0_AFTER_GRANULE), 0);
  EXPECT_EQ(count(L0_DATA_ENDED), 0);
}

TEST_F(level0_test, ADamagedHeaderLosesOnePacketNotTheGranule) {
  for (int how : {0, 1}) {
    SCOPED_TRACE(how == 0 ? "identifier" : "length");
    std::vector<std::vector<uint8_t>> packets = hsb_granule(2);
    if (how == 0) packets[3][1] ^= 0xA5;                                       // identifier
    if (how == 1) packets[3][5] = static_cast<uint8_t>(packets[3][5] + 40);   // length
    add_file(342, packets);
    level0_reset();
    const int before = count(L0_PACKET_SKIPPED);
    const std::vector<scan_result> r = run_hsb(2);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(r[static_cast<size_t>(k)].state, k == 3 ? 3 : 0) << k;
    EXPECT_EQ(count(L0_PACKET_SKIPPED), before + 1) << "one warning for the bytes dropped";
  }
}

TEST_F(level0_test, PacketsOfAnotherIdentifierAreDroppedWithOneWarning) {
  // Identifier 342 + 1024: the same low ten bits, another APID.
  std::vector<std::vector<uint8_t>> packets = hsb_granule(2);
  for (auto& p : packets) p[0] |= 0x04;
  add_file(342, packets);
  const std::vector<scan_result> r = run_hsb(2);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(r[static_cast<size_t>(k)].state, 3) << k;
  EXPECT_EQ(count(L0_WRONG_APID), 1);
  EXPECT_EQ(log_lines(pcf(), L0_WRONG_APID, "identifier 1366").size(), 1u);
}

TEST_F(level0_test, TheScanWindowReadsTheElevenBitIdentifier) {
  mw_packet p = hsb_packet(0, 0, 1);
  p.bytes[0] |= 0x04;   // 1366: no level-0 APID, whatever its low ten bits say
  EXPECT_EXIT(within_scan(run_, record(342), p.bytes.data(), scan_start(0, 0), 0, 0), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(log_lines(pcf(), L1A_APID_NOT_LEVEL0, "1366").size(), 1u) << pcf().log();
}

TEST_F(level0_test, AFileEndingInACutOffPacketIsAnErrorNotAFatalEnd) {
  std::vector<std::vector<uint8_t>> packets = hsb_granule(2);
  packets.back().resize(packets.back().size() - 30);
  add_file(342, packets);
  const std::vector<scan_result> r = run_hsb(2);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(r[static_cast<size_t>(k)].state, 0) << k;
  EXPECT_EQ(count(L0_READ_STOPPED), 1);
  EXPECT_EQ((L0_READ_STOPPED >> 9) & 0xF, 7) << "an error: the run goes on";
  EXPECT_EQ(count(L0_READ_FAILED), 0) << "no fatal-level message on a path that goes on";
}

TEST_F(level0_test, AnApidWithoutDataMapLinesIsLoggedAtEveryPrintLevel) {
  add_file(342, hsb_granule(1));
  dmap_node* rec = record(342);
  ASSERT_NE(rec, nullptr);
  rec->apid = 343;   // the map no longer holds APID 342
  print_Level1A = 0;
  const std::vector<scan_result> r = run_hsb(1);
  rec->apid = 342;
  for (const scan_result& s : r) EXPECT_EQ(s.state, 3);
  EXPECT_EQ(count(L0_NO_DMAP_RECORD), 1);
}

TEST(level0_nadir, FromValidTimesOnly) {
  EXPECT_EQ(level0_nadir_time(10.0, 12.0), 11.0);
  EXPECT_EQ(level0_nadir_time(-9999.0, 12.0), 12.0);
  EXPECT_EQ(level0_nadir_time(10.0, -9999.0), 10.0);
  EXPECT_EQ(level0_nadir_time(-9999.0, -9999.0), -9999.0);
}

}  // namespace
