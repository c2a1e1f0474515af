// Level-0 synthesiser: its packets read back through the level-0 access and decommutate
// into the values its truth names; an independent Python decoder agrees with the dump tool;
// the timings, sequence counts and the injected faults are those asked for.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "l0synth.h"
#include "decom.h"
#include "dmap_tables_test.h"
#include "packet_state.h"
#include "pgs_l0.h"

namespace {

using l0synth::synthesiser;

// Every setting but the group and the number of scan sets keeps the synthesiser's default.
l0synth::options group_options(int group, int scansets = 3) {
  l0synth::options o;
  o.group = group;
  o.scansets = scansets;
  return o;
}

// Adds the faults, each as the --fault option reads it; fails on a text it refuses.
::testing::AssertionResult add_faults(l0synth::options& o, std::initializer_list<const char*> texts) {
  // Faults are appended in the order given, and those before a refused text stay in the options.
  // The failure message names the refused text.
  for (const char* t : texts) {
    l0synth::fault f;
    if (!l0synth::parse_fault(t, &f)) return ::testing::AssertionFailure() << "fault " << t << " refused";
    o.faults.push_back(f);
  }
  return ::testing::AssertionSuccess();
}

// Splits at white space. A blank line gives an empty vector, so callers test the size before they
// look at the first word.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  std::string x;
  while (in >> x) w.push_back(x);
  return w;
}

// Returns the command's standard output. The exit status is dropped, so a test that needs it has
// the shell print it; a pipe that cannot be opened gives an empty text.
std::string run_capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    pclose(p);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// The dump tool and the independent Python decoder agree on every packet.

TEST(l0synth_dump_test, python_decoder_agrees_with_the_dump_tool) {
  const std::string synth = std::string(BINARY_DIR) + "/tools/l0synth", dump = std::string(BINARY_DIR) + "/tools/l0dump";
  // The tools are separate programs that may not have been built with the tests, so their absence
  // skips the test instead of failing it.
  if (!std::ifstream(synth).good() || !std::ifstream(dump).good()) GTEST_SKIP() << "the tools are not built";
  test_pcf dir;
  struct run {
    const char* sub;
    const char* args;
    size_t packets;
  };
  // Packets expected for three scan sets: AMSU-A has 3 per set, the infrared group 98 per scan
  // with three scans per set, HSB one per scan, or two when segmented. The start count 16380 makes
  // the segmented run pass the 14-bit limit.
  const run runs[] = {{"amsu", "--group 0", 9},
                      {"vesk", "--group 1", 3 * 3 * 98},
                      {"hsb", "--group 2", 9},
                      {"hsbseg", "--group 2 --hsb-segmented --seq-start 16380", 18}};
  for (const run& r : runs) {
    const std::string out = dir.path(r.sub);
    ASSERT_EQ(std::system(("mkdir -p " + out + " && " + synth + " " + out + " " + r.args + " --scansets 3 > /dev/null").c_str()), 0);
    std::string files;
    // Directory order is unspecified, but both decoders get the same list, so their outputs can
    // still be compared as whole texts.
    for (const auto& e : std::filesystem::directory_iterator(out))
      if (e.path().extension() == ".pkt") files += " " + e.path().string();
    ASSERT_FALSE(files.empty());
    const std::string ours = run_capture(dump + files);
    const std::string theirs = run_capture("/usr/bin/python3 " + std::string(SOURCE_DIR) + "/tools/tests/l0synth_decode.py" + files);
    // Without this check, two commands that both printed nothing would count as agreement.
    ASSERT_FALSE(theirs.empty()) << "the Python decoder could not be run";
    EXPECT_EQ(ours, theirs) << r.sub;
    size_t lines = 0;
    // The lambda splits the output into lines; the range-for keeps the returned vector alive for
    // the loop. Lines that are empty or start with '#' are not packets.
    for (const std::string& l : [&] {
           std::vector<std::string> v;
           std::istringstream in(ours);
           for (std::string x; std::getline(in, x);) v.push_back(x);
           return v;
         }())
      if (!l.empty() && l[0] != '#') ++lines;
    EXPECT_EQ(lines, r.packets) << r.sub;
  }
  // The segmented HSB file wraps its counts: 16380, 16381 | 16382, 16383 | 0, 1 ...
  const std::string seg = run_capture(dump + " " + dir.path("hsbseg/l0_342.pkt"));
  // The second field holds the sequence flags in binary: 01 for a first segment, 10 for a last
  // one. The third and fourth segments have counts 16382 and 16383, and the fifth starts again at
  // 0.
  EXPECT_NE(seg.find("342 01 16382 "), std::string::npos) << seg;
  EXPECT_NE(seg.find("342 10 16383 "), std::string::npos);
  EXPECT_NE(seg.find("342 01 0 "), std::string::npos);
  // A cut-off file: reported, exit status 1.
  {
    std::ifstream in(dir.path("amsu/l0_290.pkt"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Taking 10 bytes off the end leaves the last packet incomplete. The temporary stream closes
    // at the end of the statement, so the file is complete on disk before the dump tool reads it.
    std::ofstream(dir.path("cut.pkt"), std::ios::binary) << bytes.substr(0, bytes.size() - 10);
  }
  // Changing directory first lets the tool be given the bare name cut.pkt, and the echo puts the
  // exit status into the captured text.
  const std::string cut = run_capture("cd " + dir.dir() + " && " + dump + " cut.pkt; echo rc=$?");
  EXPECT_NE(cut.find("! 11820 PGSIO_E_L0_TRUNCATED"), std::string::npos) << cut;
  EXPECT_NE(cut.find("rc=1"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Decoding the synthesised packets through the level-0 access and the data map.

class l0synth_decode_test : public tables_test {
 protected:
  // Synthesises, writes the files and tables into the test directory and loads the tables.
  void prepare(const l0synth::options& o) {
    // The order matters: the run produces the tables and packets, both are put into the test
    // directory, each file is entered under its logical number, and only then is the configuration
    // installed and the data map loaded from it.
    s_ = std::make_unique<synthesiser>(o);
    std::string error;
    ASSERT_TRUE(s_->run(&error)) << error;
    install_generated(s_->tables(), o.group);
    ASSERT_TRUE(s_->write(pcf().dir(), &error)) << error;
    for (int lid : s_->lids()) pcf().input(lid, synthesiser::file_name(lid));
    pcf().install();
    load(o.group);
    init_mnemonics(&map);
    // Loading the generated tables must leave no problem in the log, otherwise later mismatches
    // could come from the tables and not from the packets.
    EXPECT_EQ(log_problems(pcf()), "");
    // Truth lines by kind.
    for (const std::string& l : s_->result_truth().lines) {
      const auto w = words(l);
      if (w.empty() || w[0][0] == '#') continue;
      // A field line is keyed by scan set, scan, APID, location and mnemonic, and holds the raw
      // count and the converted value. Lines of other kinds are kept as words under their first
      // word.
      if (w[0] == "field") fields_[{std::stoi(w[1]), std::stoi(w[2]), std::stoi(w[3]), std::stoi(w[5]), w[6]}] = {std::stod(w[7]), std::stod(w[8])};
      else truth_[w[0]].push_back(w);
    }
  }
  // Every packet of every file, read through the level-0 access, checked against the bytes
  // the synthesiser wrote, and handed to `each` with its synthesiser record.
  template <class F>
  void for_each_packet(F each) {
    std::vector<uint8_t> buf(PGS_IO_L0_MAX_PACKET);
    size_t read = 0;
    // The files are read one after the other, and the inner loop picks out the synthesiser's
    // packets for that file. Packets must therefore come back in the order in which they were
    // made.
    for (int lid : s_->lids()) {
      pgs_l0_handle h = 0;
      double first = 0, last = 0;
      ASSERT_EQ(PGS_IO_L0_Open(lid, PGS_IO_L0_SPACECRAFT_TAG, &h, &first, &last), PGS_S_SUCCESS) << lid;
      for (const l0synth::packet& p : s_->packets()) {
        if (p.lid != lid) continue;
        // Cleared before each read, so that bytes left from the previous packet cannot pass for
        // this one's.
        std::fill(buf.begin(), buf.end(), 0);
        const pgs_status st = PGS_IO_L0_GetPacket(h, PGS_IO_L0_MAX_PACKET, buf.data());
        // The end-of-file status is accepted along with success because it still comes with a
        // packet, whose bytes are compared next.
        ASSERT_TRUE(st == PGS_S_SUCCESS || st == PGSIO_W_L0_END_OF_FILE) << st;
        ASSERT_TRUE(std::equal(p.bytes.begin(), p.bytes.end(), buf.begin()));
        each(p, buf.data());
        ++read;
      }
      // One read more must find nothing, which shows that the file has no packets beyond those the
      // synthesiser lists.
      EXPECT_EQ(PGS_IO_L0_GetPacket(h, PGS_IO_L0_MAX_PACKET, buf.data()), PGSIO_E_L0_NO_MORE_PACKETS);
      PGS_IO_L0_Close(h);
    }
    // The total also catches a packet whose file number is missing from lids(), since the loops
    // above would pass it by.
    EXPECT_EQ(read, s_->packets().size());
  }
  // The packet's data-map record (416/417: the format in bytes 18-19), decommutated.
  dmap_node* decom(const uint8_t* packet) {
    const int apid = pgs_l0_apid(packet);
    // The format number is stored high byte first. Other APIDs have one layout and use 0.
    const int sub = (apid == 416 || apid == 417) ? (packet[18] << 8) | packet[19] : 0;
    dmap_node* rec = record(apid, sub);
    EXPECT_NE(rec, nullptr) << apid << "/" << sub;
    // A missing record is reported once above and returned as null, so callers check the pointer
    // before using it.
    if (rec) decommutate(rec, packet);
    return rec;
  }
  // Every identification, status and engineering entry equals the truth's count and value.
  int check_fields(const l0synth::packet& p, dmap_node* rec, int group) {
    // Counts the entries that were really compared. Entries without a truth line are passed over,
    // so the tests demand a minimum total; otherwise a wrong key would go unnoticed.
    int checked = 0;
    EDC_EU_value = 1;
    for (uint32_t i = 0; i < rec->num_entries; ++i) {
      const dmap_entry& e = rec->entries[i];
      std::string name = e.mnemonic;
      // Packets number scan sets and scans from 0, the truth lines from 1.
      auto it = fields_.find({p.ss + 1, p.scan + 1, p.apid, p.loc, name});
      // Infrared truth may list an entry under its mnemonic with a Z added, so that spelling is
      // tried second.
      if (it == fields_.end() && group == 1) it = fields_.find({p.ss + 1, p.scan + 1, p.apid, p.loc, name + "Z"});
      if (it == fields_.end()) continue;
      EXPECT_EQ(dmap_raw_count(&e), static_cast<uint32_t>(it->second.first)) << name;
      int32_t status = 0;
      const double v = DNtoEU(&e, &status);
      // The tolerance is relative for values above 1 in size and a flat 1e-8 below that.
      EXPECT_NEAR(v, it->second.second, 1e-8 * std::max(1.0, std::fabs(v))) << name;
      ++checked;
    }
    return checked;
  }
  // Raw count of the entry `offset` places after a listed name of the APID's index record.
  uint32_t count_after(dmap_node* rec, const char* listed, int offset) {
    // Only some entries are listed in the index. The others are reached by their distance in the
    // record from a listed one, so the offsets in the tests depend on the order of entries in the
    // data map.
    const mnemonic_index* index = mnemonic_index_for_apid(rec->apid);
    const int32_t slot = mnemonic_slot(index, listed);
    EXPECT_GE(slot, 0) << listed;
    const int32_t k = index->slots[slot] + offset;
    check_saturation(rec, k);
    return dmap_raw_count(&rec->entries[k]);
  }
  // Same lookup as count_after, but returns the converted value instead of the raw count.
  double value_after(dmap_node* rec, const char* listed, int offset) {
    const mnemonic_index* index = mnemonic_index_for_apid(rec->apid);
    int32_t status = 0;
    return DNtoEU(&rec->entries[index->slots[mnemonic_slot(index, listed)] + offset], &status);
  }
  // Compares the key with the numbers that follow the kind and returns the first line that agrees,
  // or null. A key may be shorter than the line. The pointer refers into truth_, so it holds as
  // long as no lines are added.
  const std::vector<std::string>* truth_line(const char* kind, std::vector<int> key) {
    for (const auto& w : truth_[kind]) {
      bool ok = true;
      for (size_t i = 0; i < key.size() && ok; ++i) ok = std::stoi(w[i + 1]) == key[i];
      if (ok) return &w;
    }
    return nullptr;
  }

  std::unique_ptr<synthesiser> s_;
  // Key: scan set, scan, APID, location, mnemonic, with set and scan counted from 1. Value: raw
  // count, then converted value.
  std::map<std::tuple<int, int, int, int, std::string>, std::pair<double, double>> fields_;
  std::map<std::string, std::vector<std::vector<std::string>>> truth_;
};

TEST_F(l0synth_decode_test, amsu_packets_decode_to_the_truth) {
  prepare(group_options(0));
  int fields = 0, counts = 0;
  for_each_packet([&](const l0synth::packet& p, const uint8_t* buf) {
    dmap_node* rec = decom(buf);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(checksum(rec, buf), 0);
    fields += check_fields(p, rec, 0);
    for (int fp = 0; fp < 30; ++fp) {
      const auto* w = truth_line("amsu_fp", {p.ss + 1, fp});
      ASSERT_NE(w, nullptr);
      // Columns of an amsu_fp line count from the kind as 0, so the scan set is 1, the footprint
      // 2, and the count of channel c stands at 10 + c.
      auto col = [&](int i) { return std::stod((*w)[static_cast<size_t>(i)]); };
      // APID 261 holds footprints 0 to 19 in groups of 21 entries. Channel c lies 5 + c after the
      // start of its group, so channel 3 of footprint 1 is entry 21 + 8 = 29 after the listed
      // name.
      if (p.apid == 261 && fp < 20) {
        for (int c = 3; c <= 15; ++c, ++counts) EXPECT_EQ(count_after(rec, "AS1_VA_RFLPOS1SC01_1", 21 * fp + 5 + c), col(10 + c)) << fp << " " << c;
        EXPECT_NEAR(value_after(rec, "AS1_VA_RFLPOS1SC01_1", 21 * fp), col(5), 1e-6);       // a11[0]
        EXPECT_NEAR(value_after(rec, "AS1_VA_RFLPOS1SC01_1", 21 * fp + 6), col(8), 1e-6);   // a12[1]
      }
      // The last nine footprints repeat the same 21-entry layout, counted from footprint 21.
      if (p.apid == 262 && fp >= 21) {
        for (int c = 3; c <= 15; ++c, ++counts) EXPECT_EQ(count_after(rec, "AS1_VA_RFLPOS1SC22_1", 21 * (fp - 21) + 5 + c), col(10 + c));
      }
      // Footprint 20 is reached from a name four entries into its group, so the offsets are four
      // smaller: channel 3 is at 4 instead of 8, and an entry before the name has a negative
      // offset.
      if (p.apid == 262 && fp == 20) {
        for (int c = 3; c <= 15; ++c, ++counts) EXPECT_EQ(count_after(rec, "AS1_VA_RFLPOS1SC21_2", 1 + c), col(10 + c));
        EXPECT_NEAR(value_after(rec, "AS1_VA_RFLPOS1SC21_2", -2), col(7), 1e-6);   // a12[0]
      }
      // Channels 1 and 2 come in groups of six entries per footprint, with the counts in the last
      // two places.
      if (p.apid == 290) {
        for (int c = 1; c <= 2; ++c, ++counts) EXPECT_EQ(count_after(rec, "AS2_VA_FP01READING1", 6 * fp + 3 + c), col(10 + c));
        EXPECT_NEAR(value_after(rec, "AS2_VA_FP01READING1", 6 * fp + 2), col(10), 1e-6);   // a2[1]
      }
    }
    if (p.apid == 262 || p.apid == 290) {
      // Views 0 and 1 are read from the first listed name and views 2 and 3 from the second. The
      // remainder v % 2 picks the view within the pair, 13 entries apart in APID 262 and 2 apart
      // in 290.
      for (int v = 0; v < 4; ++v) {
        const auto* w = truth_line("amsu_cal", {p.ss + 1, v});
        ASSERT_NE(w, nullptr);
        if (p.apid == 262)
          for (int c = 3; c <= 15; ++c)
            EXPECT_EQ(count_after(rec, v < 2 ? "AS1_VA_RADDTCCA1CH03" : "AS1_VA_RADDTWCA1CH03", 13 * (v % 2) + c - 3),
                      std::stod((*w)[static_cast<size_t>(4 + c)]));
        else
          for (int c = 1; c <= 2; ++c)
            EXPECT_EQ(count_after(rec, v < 2 ? "AS2_VA_CCAL1RADCH1" : "AS2_VA_WCAL1RADCH1", 2 * (v % 2) + c - 1),
                      std::stod((*w)[static_cast<size_t>(4 + c)]));
      }
    }
  });
  EXPECT_GT(fields, 3 * 150);
  // Per scan set, APID 261 gives 20 x 13 counts, 262 gives 10 x 13 and 290 gives 30 x 2, together
  // 450 or 30 x 15. An exact match shows that no footprint or channel was left out.
  EXPECT_EQ(counts, 3 * 30 * 15);
}

TEST_F(l0synth_decode_test, hsb_packets_decode_to_the_truth) {
  prepare(group_options(2));
  int fields = 0;
  for_each_packet([&](const l0synth::packet& p, const uint8_t* buf) {
    dmap_node* rec = decom(buf);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(checksum(rec, buf), 0);
    fields += check_fields(p, rec, 2);
    for (int fp = 0; fp < 90; ++fp) {
      const auto* w = truth_line("hsb_fp", {p.ss + 1, p.scan + 1, fp});
      ASSERT_NE(w, nullptr);
      // Each footprint takes six entries: the first is compared as a converted value, and channel
      // k is 1 + k places after it.
      EXPECT_NEAR(value_after(rec, "HSB_XD_SHFT_PS_EV_01", 6 * fp), std::stod((*w)[5]), 1e-6);
      for (int k = 1; k <= 4; ++k) EXPECT_EQ(count_after(rec, "HSB_XD_SHFT_PS_EV_01", 6 * fp + 1 + k), std::stod((*w)[6 + static_cast<size_t>(k)]));
    }
    // The eight calibration views have the same six-entry spacing as the footprints, from a listed
    // name of their own.
    for (int v = 0; v < 8; ++v) {
      const auto* w = truth_line("hsb_cal", {p.ss + 1, p.scan + 1, v});
      ASSERT_NE(w, nullptr);
      for (int k = 1; k <= 4; ++k) EXPECT_EQ(count_after(rec, "HSB_XD_SHFT_PS_SV_S1", 6 * v + 1 + k), std::stod((*w)[6 + static_cast<size_t>(k)]));
    }
  });
  // There are nine packets, one per scan, and each must contribute more than 100 compared fields
  // on average.
  EXPECT_GT(fields, 9 * 100);
  // The scans of the truth lie 8/3 s apart, and each footprint 0.019 s after the one before.
  const double step = 8.0 / 3.0;
  double first = 0.0;
  for (int line = 0; line < 9; ++line) {
    const auto* w0 = truth_line("hsb_fp", {line / 3 + 1, line % 3 + 1, 0});
    const auto* w89 = truth_line("hsb_fp", {line / 3 + 1, line % 3 + 1, 89});
    ASSERT_TRUE(w0 && w89);
    const double t0 = std::stod((*w0)[4]);
    if (line == 0) first = t0;
    EXPECT_NEAR(t0 - first, line * step, 2e-6) << "line " << line;
    EXPECT_NEAR(std::stod((*w89)[4]) - t0, 89 * 0.019, 2e-6) << "line " << line;
  }
}

TEST_F(l0synth_decode_test, infrared_packets_decode_to_the_truth_in_channel_order) {
  l0synth::options o = group_options(1, 2);
  o.flex416 = 5;   // the flexible formats with their own field order
  o.flex417 = 4;
  prepare(o);
  load_freq_tbl();
  // The truth counts by (kind, scan set, scan, index).
  std::map<std::tuple<int, int, int, int>, const std::vector<uint16_t>*> truth_counts;
  for (const auto& r : s_->result_truth().counts) truth_counts[{r.kind, r.ss, r.scan, r.index}] = &r.counts;
  int packets = 0, fields = 0;
  for_each_packet([&](const l0synth::packet& p, const uint8_t* buf) {
    dmap_node* rec = decom(buf);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(checksum(rec, buf), 0) << p.apid;
    fields += check_fields(p, rec, 1);
    ++packets;
    // The packets above APID 407 have no scene or calibration counts to compare, so for them the
    // work ends with the checksum and the fields.
    if (p.apid > 407) return;
    const int fpn = get_fpn(rec, p.loc);
    ASSERT_GE(fpn, 0);
    // Kinds 1 and 3 belong to APID 404, kinds 2 and 4 to the other APIDs that get this far. A
    // missing key makes the map return null, which the check below turns into a failure.
    const auto* ir = truth_counts[{p.apid == 404 ? 1 : 2, p.ss + 1, p.scan + 1, fpn}];
    const auto* vis = truth_counts[{p.apid == 404 ? 3 : 4, p.ss + 1, p.scan + 1, fpn}];
    ASSERT_TRUE(ir && vis);
    std::vector<uint16_t> got(FREQ_ORDER_SIZE, 0), got_vis(288, 0);
    // The packet's entries are in their own order, and freq_order[j] says which channel entry j
    // holds. Storing by that index gives the channel order of the truth.
    for (int j = 0; j < FREQ_ORDER_SIZE; ++j) got[static_cast<size_t>(freq_order[j])] = static_cast<uint16_t>(count_after(rec, "PV1S_118", j));
    for (int j = 0; j < 288; ++j) {
      // The 288 counts are 8 groups of 36, each 9 by 4. The last index runs fastest and the middle
      // one is stored backwards, from 8 to 0. For j = 41: x = 1, a = 7, c = 1, and the count goes
      // to (9 + 7) x 8 + 1 = 129.
      const int x = j / 36, a = 8 - (j % 36) / 4, c = j % 4;
      got_vis[static_cast<size_t>((c * 9 + a) * 8 + x)] = static_cast<uint16_t>(count_after(rec, "PV1S_118", FREQ_ORDER_SIZE + j));
    }
    EXPECT_EQ(got, *ir) << p.apid << " " << fpn;
    EXPECT_EQ(got_vis, *vis) << p.apid << " " << fpn;
  });
  EXPECT_EQ(packets, 2 * 3 * 98);
  EXPECT_GT(fields, 2 * 3 * 200);
}

// ---------------------------------------------------------------------------------------
// Timings, sequence counts and faults, on the synthesiser's packets in memory.

std::vector<l0synth::packet> synth(const l0synth::options& o) {
  // The packets are returned by value, since the synthesiser ends with this function. A failed run
  // is reported here but does not stop the calling test.
  synthesiser s(o);
  std::string error;
  EXPECT_TRUE(s.run(&error)) << error;
  return s.packets();
}

TEST(l0synth_test, timings_and_sequence_counts_of_good_data) {
  for (int group : {0, 1, 2}) {
    l0synth::options o = group_options(group, 4);
    // Two below the limit of 16384, so the counts wrap to 0 at the third packet of a file.
    o.seq_start = 16382;
    const auto packets = synth(o);
    std::map<int, int> last_seq;
    std::map<int, int> seq261;
    for (const l0synth::packet& p : packets) {
      // Nominal start of the packet's scan: 8 s per scan set and a third of that per scan. Each
      // branch below takes off the group's own offset, so that d is zero for a packet stamped on
      // time.
      const double s = o.start + 8.0 * p.ss + p.scan * 8.0 / 3.0;
      double d = 0.0;
      if (group == 0) d = p.time - 1.0 - s;
      if (group == 2) d = p.time - 0.6294 - s;
      // Infrared packets are stamped by their location in the scan, and those from APID 414 up as
      // if at location 118. That puts them 118 x 0.0224089635 - 0.1476, about 2.4967 s, after the
      // scan start.
      if (group == 1) d = p.time - (p.apid >= 414 ? 118 : p.loc) * 0.0224089635 + 0.1476 - s;
      EXPECT_NEAR(d, 0.0, 1e-6) << p.apid << " " << p.ss << " " << p.scan << " " << p.loc;
      if (group == 0) {
        // The time is rounded to the nearest second and 27 is added before the remainder by 8 is
        // taken; every AMSU-A packet must land on 7.
        EXPECT_EQ((static_cast<long long>(std::trunc(p.time + 0.5)) + 27) % 8, 7) << "AMSU-A phase";
        if (p.apid == 261) seq261[p.ss] = p.seq;
      }
      // Counts run on per APID and wrap.
      if (last_seq.count(p.lid)) {
        // The mask keeps 14 bits, so 16383 is followed by 0.
        EXPECT_EQ(p.seq, (last_seq[p.lid] + 1) & 0x3FFF) << p.apid;
      }
      else EXPECT_EQ(p.seq, 16382);
      last_seq[p.lid] = p.seq;
      // Flags of 3 mark a packet that stands alone and is not a segment.
      EXPECT_EQ(pgs_l0_seq_flags(p.bytes.data()), 3);
      EXPECT_EQ(pgs_l0_length(p.bytes.data()), static_cast<int>(p.bytes.size()));
    }
    if (group == 0)
      for (const l0synth::packet& p : packets)
        if (p.apid == 262) {
          // Both APIDs have one packet per scan set and start from the same count, so the two
          // packets of a set must agree.
          EXPECT_EQ(p.seq, seq261[p.ss]);
        }
    EXPECT_EQ(packets.size(), group == 0 ? 12u : (group == 2 ? 12u : 4u * 3 * 98));
  }
}

TEST(l0synth_test, faults_change_the_packets_asked_for) {
  // Scan sets are counted from 0 here, but from 1 in the fault texts: "drop@261:3" is checked with
  // ss 2.
  auto count = [](const std::vector<l0synth::packet>& v, int apid, int ss) {
    int n = 0;
    for (const auto& p : v) n += p.apid == apid && p.ss == ss;
    return n;
  };
  l0synth::options o = group_options(0);
  l0synth::fault f;
  // The faults hit different packets, so one run can check them all without one hiding another.
  ASSERT_TRUE(add_faults(o, {"drop@261:3", "dup@290:3", "dead@262:1", "shift@290:1=8.5", "seq@262:3=16380", "add@257:1"}));
  o.special = {2};
  o.splits.push_back({290, 3});
  auto v = synth(o);
  EXPECT_EQ(count(v, 261, 0), 1);
  EXPECT_EQ(count(v, 261, 2), 0);   // dropped
  EXPECT_EQ(count(v, 261, 1), 0);   // scan set 2 is in special calibration
  EXPECT_EQ(count(v, 259, 1), 1);
  EXPECT_EQ(count(v, 260, 1), 1);
  EXPECT_EQ(count(v, 289, 1), 1);
  EXPECT_EQ(count(v, 290, 2), 2);
  EXPECT_EQ(count(v, 257, 0), 1);
  for (const auto& p : v) {
    if (p.apid == 262 && p.ss == 0) {
      // A dead packet ends in the four-byte pattern DE AD DE AD, and its note names the fault.
      EXPECT_EQ(std::vector<uint8_t>(p.bytes.end() - 4, p.bytes.end()), (std::vector<uint8_t>{0xDE, 0xAD, 0xDE, 0xAD}));
      EXPECT_EQ(p.note, "dead");
    }
    if (p.apid == 290 && p.ss == 0) {
      // The 8.5 s are added to the usual AMSU-A offset of 1 s.
      EXPECT_NEAR(p.time, o.start + 1.0 + 8.5, 1e-6);
    }
    if (p.apid == 262 && p.ss == 2) {
      EXPECT_EQ(p.seq, 16380);
    }
    if (p.apid == 290) {
      // The split sends APID 290 to a second file, 9290, from scan set 3 on; the first set stays
      // in 290.
      EXPECT_EQ(p.lid, p.ss == 2 ? 9290 : 290);
    }
    // The special-calibration packets continue the counts of the science packets.
    if (p.apid == 259 || p.apid == 260 || p.apid == 289) {
      // The first scan set used count 0 for its science packet, so the special packet of the
      // second set has 1.
      EXPECT_EQ(p.seq, 1) << p.apid;
    }
    if (p.apid == 261 && p.ss == 0) {
      EXPECT_EQ(p.seq, 0);
    }
  }
  // A fault that names no packet is refused (261 in a special scan set), and so are faults
  // that do not fit the group, unknown kinds and malformed texts.
  l0synth::options bad = group_options(0);
  // The text is well formed, but scan set 2 holds no 261 packet once it is special, so the run
  // itself must refuse the fault.
  ASSERT_TRUE(add_faults(bad, {"drop@261:2"}));
  bad.special = {2};
  synthesiser s(bad);
  std::string error;
  EXPECT_FALSE(s.run(&error));
  EXPECT_NE(error.find("matches no packet"), std::string::npos) << error;
  for (const char* text : {"badsum@261", "gap@342", "drop@404", "melt@261"}) {
    l0synth::options b = group_options(0);
    // These texts pass the parser, even the unknown kind, so it is the run that has to turn them
    // down.
    ASSERT_TRUE(l0synth::parse_fault(text, &f)) << text;
    b.faults.push_back(f);
    synthesiser sb(b);
    EXPECT_FALSE(sb.run(&error)) << text;
  }
  // These are refused earlier, by the parser: parts are missing, a number is not one, or there are
  // too many positions.
  for (const char* text : {"drop", "drop@", "@261", "drop@261:x", "shift@261=abc", "drop@261:1:1:1:1"})
    EXPECT_FALSE(l0synth::parse_fault(text, &f)) << text;
}

TEST(l0synth_test, infrared_faults) {
  l0synth::options o = group_options(1, 1);
  ASSERT_TRUE(add_faults(o, {"badsum@404:1:2:40", "dup@404:1:1:50", "drop@415:1:3"}));
  const auto v = synth(o);
  int scene50 = 0, eng2 = 0;
  for (const auto& p : v) {
    uint32_t sum = 0;
    // The checksum is the sum of all bytes except the last two, reduced to 16 bits and stored high
    // byte first. It is worked out here from the raw bytes, without the level-1 code.
    for (size_t i = 0; i + 2 < p.bytes.size(); ++i) sum += p.bytes[i];
    const uint32_t stored = (uint32_t{p.bytes[p.bytes.size() - 2]} << 8) | p.bytes.back();
    // The fault text "1:2:40" counts scan set and scan from 1, but the location is taken as it
    // stands.
    const bool bad = p.apid == 404 && p.scan == 1 && p.loc == 40;
    EXPECT_EQ((sum & 0xFFFF) == stored, !bad) << p.apid << " " << p.scan << " " << p.loc;
    scene50 += p.apid == 404 && p.scan == 0 && p.loc == 50;
    eng2 += p.apid == 415;
  }
  EXPECT_EQ(scene50, 2);
  // One packet of APID 415 per scan makes three, less the one dropped.
  EXPECT_EQ(eng2, 2);
}

TEST(l0synth_test, segmented_hsb_packets_join_into_the_stand_alone_packet) {
  l0synth::options o = group_options(2, 2);
  const auto whole = synth(o);
  o.hsb_segmented = true;
  ASSERT_TRUE(add_faults(o, {"gap@342:1:2", "nolast@342:2:3"}));
  const auto parts = synth(o);
  // Six packets become twelve segments, less the one that nolast removes.
  ASSERT_EQ(parts.size(), 2 * whole.size() - 1);
  size_t i = 0;
  for (const auto& w : whole) {
    const auto& first = parts[i];
    ASSERT_EQ(pgs_l0_seq_flags(first.bytes.data()), 1);
    // This is the final packet of the run, so its first segment is the last element, and reading
    // parts[i + 1] would go past the end.
    if (w.ss == 1 && w.scan == 2) {   // the last segment is missing
      ++i;
      continue;
    }
    const auto& last = parts[i + 1];
    ASSERT_EQ(pgs_l0_seq_flags(last.bytes.data()), 2);
    // Joined as the level-1A reader joins them: bytes 15 on of the last segment appended.
    std::vector<uint8_t> joined = first.bytes;
    joined.insert(joined.end(), last.bytes.begin() + 15, last.bytes.end());
    ASSERT_EQ(joined.size(), w.bytes.size());
    // The first six bytes are left out because that header holds the segment flags, the count and
    // the length, which differ between a segment and the whole packet.
    EXPECT_TRUE(std::equal(joined.begin() + 6, joined.end(), w.bytes.begin() + 6));
    EXPECT_EQ(pgs_l0_length(first.bytes.data()), static_cast<int>(first.bytes.size()));
    EXPECT_EQ(pgs_l0_length(last.bytes.data()), static_cast<int>(last.bytes.size()));
    // The gap fault skips one count between the two segments of scan set 1, scan 2; elsewhere they
    // follow directly.
    const int step = (w.ss == 0 && w.scan == 1) ? 2 : 1;   // the gap
    EXPECT_EQ(pgs_l0_seq_count(last.bytes.data()), (pgs_l0_seq_count(first.bytes.data()) + step) & 0x3FFF);
    i += 2;
  }
}

TEST(l0synth_test, settings_and_modes_reach_the_fields) {
  l0synth::options o = group_options(2, 2);
  l0synth::setting s;
  // The part after @ limits the setting to scan set 2, scan 3. The second setting has none and
  // applies to every packet.
  ASSERT_TRUE(l0synth::parse_setting("HSB_SS_DBTLMR5CH10=0@2:3", &s));
  o.settings.push_back(s);
  ASSERT_TRUE(l0synth::parse_setting("HSB_TS_MIXER17=35.5", &s));
  o.settings.push_back(s);
  synthesiser syn(o);
  std::string error;
  ASSERT_TRUE(syn.run(&error)) << error;
  int relay_off = 0, relay_on = 0, mixer = 0;
  for (const std::string& l : syn.result_truth().lines) {
    const auto w = words(l);
    if (w.size() < 9 || w[0] != "field") continue;
    // Word 7 of a field line is the raw count and word 8 the converted value, so the relay is
    // judged by its count and the mixer below by its value.
    if (w[6] == "HSB_SS_DBTLMR5CH10") (w[7] == "0" ? relay_off : relay_on) += 1;
    if (w[6] == "HSB_SS_DBTLMR5CH10" && w[7] == "0") {
      EXPECT_EQ(w[1], "2");
      EXPECT_EQ(w[2], "3");
    }
    if (w[6] == "HSB_TS_MIXER17") {
      // The requested value is stored as a whole count, so it comes back slightly off and needs
      // this tolerance.
      EXPECT_NEAR(std::stod(w[8]), 35.5, 0.01);
      ++mixer;
    }
  }
  EXPECT_EQ(relay_off, 1);
  // Two scan sets of three scans give six packets; one has the relay off, and the other five keep
  // it on.
  EXPECT_EQ(relay_on, 5);
  EXPECT_EQ(mixer, 6);
  // A setting no packet carries, a count too wide for its field, a value off its curve.
  for (const char* text : {"NOSUCHFIELD=1", "HSB_SS_DBTLMR5CH10=2", "HSB_TS_MIXER17=900"}) {
    l0synth::options b = group_options(2, 1);
    // Each text is well formed and parses; the refusal must come from the run, which knows the
    // fields, their widths and their curves.
    ASSERT_TRUE(l0synth::parse_setting(text, &s));
    b.settings.push_back(s);
    synthesiser sb(b);
    EXPECT_FALSE(sb.run(&error)) << text;
  }
}

}  // namespace
