// The infrared engineering summary file: engineering packets built from the synthetic packet
// layouts (and carry-out values) archived as elements, the file written and read back by an
// independent client (pyhdf), its statistics recomputed with numpy, its inventory metadata
// read back from the stored text; the element list's rules and the archive's limits.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dmap_synth.h"
#include "eng_archive.h"
#include "eng_archive_test_support.h"
#include "file_lookup.h"
#include "l1a_records.h"
#include "l1a_tables.h"
#include "metadata.h"
#include "pge.h"
#include "pgs_met.h"
#include "pgs_td.h"
#include "swath_io.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

using namespace engtest;

class EngArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, SOURCE_DIR "/data");
    pcf.file("SUPPORT INPUT FILES", ENG_SUMMARY_MCF_LID, "VQZ1AENG.mcf", 1, SOURCE_DIR "/data/mcf");
    pcf.param(1021, "Goddard");
    vesk_eng_archive_reset();
    vers_cache_reset();
    pgs_met_reset();
    metadata_reset();
    install_metadata_hooks();
    print_Level1A = 0;
    print_LevelEXEC = 0;
    gran_count = 1;
    for (swath_descriptor* d : {&sw1avesk, &sw1aveskcal, &sw1aveskqa, &sw1avis, &sw1aviscal}) d->bounds = met_bounds{};
    granhdr_vesk = vesk_granhdr{};
    granhdr_common& h = granhdr_vesk.head;
    std::strcpy(h.AutomaticQAFlag, "Passed");
    std::strcpy(h.DayNightFlag, "Day");
    std::strcpy(h.node_type, "Descending");
    h.NumTotalData = 135;
    h.NumProcessData = 130;
    h.NumMissingData = 5;
    h.NumLandSurface = 40;
    h.NumOceanSurface = 80;
    h.granule_number = 2;
    h.num_scansets = 45;
    h.start_year = 2003;
    h.start_month = 1;
    h.start_day = 1;
    h.LatGranuleCen = -3;
    h.LonGranuleCen = 25;
    h.LocTimeGranuleCen = 700;
    tablesynth_build(&tables, tablesynth_options{});
  }
  void TearDown() override {
    vesk_eng_archive_reset();
    PGS_MET_Remove();
    set_vers_met_text_reader(nullptr);
    print_Level1A = 0;
    print_LevelEXEC = 0;
  }
  // The process-control file with the element list and the output file.
  void install(const std::string& list_text, bool with_list = true, bool with_output = true) {
    if (with_list) {
      pcf.write_text("eng_list.txt", list_text);
      pcf.file("SUPPORT INPUT FILES", ENG_ELEMENT_LIST_LID, "eng_list.txt", 1, "", "UR:eng_list.txt");
    }
    if (with_output) pcf.output(ENG_SUMMARY_LID, "eng_summary.hdf");
    pcf.install();
    ASSERT_EQ(PGS_TD_UTCtoTAI(kStart, &start_tai), 0);
    end_tai = start_tai + 360.0;
  }
  std::string out_path() const { return pcf.path("eng_summary.hdf"); }

  // Elements of one packet of a synthetic engineering record, as the data map presents them
  // to the infrared group (secondary-header items other than the two time words left out,
  // side-B aliases skipped, side-A names without their "Z"); `seed` varies the counts.
  std::vector<vesk_eng_element> synth_elements(int32_t apid, int32_t edf, uint32_t seed) const {
    const synth_record* r = tablesynth_record(tables, apid, edf);
    EXPECT_NE(r, nullptr) << apid << " " << edf;
    std::vector<vesk_eng_element> out;
    if (!r) return out;
    uint32_t h = seed * 2654435761u + static_cast<uint32_t>(apid);
    for (const synth_field& f : r->fields) {
      std::string name = f.name.size() > 7 ? f.name.substr(7) : "";
      if (f.kind == SYNTH_CHECKSUM || f.kind == SYNTH_SPARE || name.empty()) continue;
      if (name.back() == 'X') continue;
      if (name.find("SH_") == 0 && name != "SH_TIMECOARSE" && name != "SH_TIMEFINE") continue;
      if (name.back() == 'Z') name.pop_back();
      h = h * 1103515245u + 12345u;
      const uint32_t mask = f.bits >= 32 ? 0xFFFFFFFFu : ((1u << f.bits) - 1u);
      uint32_t count = (h >> 3) & mask;
      if (f.bits >= 32) count = h | 0x80000000u;   // a 32-bit count with its top bit set
      int status = 3;
      double v = tablesynth_value(tables, 1, f, count, 1, count, &status);
      if (status == 3) {
        const int32_t type = f.bits <= 8 ? ENG_UINT8 : f.bits <= 16 ? ENG_UINT16 : ENG_UINT32;
        out.push_back(make_element(name, type, count));
      } else {
        out.push_back(make_element(name, ENG_FLOAT32, status == 2 ? -9999.0 : v));
      }
    }
    return out;
  }

  // Archives a packet and remembers it.
  int32_t feed(int32_t apid, int32_t edf, std::vector<vesk_eng_element> elements, double lat, double lon, double tai) {
    fed.push_back({apid, edf, std::move(elements), lat, lon, tai});
    const fed_packet& p = fed.back();
    return archive_vesk_eng_packet(apid, edf, static_cast<int32_t>(p.elements.size()), p.elements.data(), lat, lon,
                                   tai);
  }

  // Runs the checker on the file with the expectation; returns its output, ok set.
  std::string check_file(const expectation& e, bool* ok) {
    return run_checker(out_path(), pcf.write_text("expect.tsv", e.text()), ok);
  }

  // Values of inventory metadata attributes, read from the stored text by the independent
  // reader.
  std::map<std::string, std::vector<std::string>> metadata(const std::vector<std::string>& names) {
    std::string cmd = std::string("/usr/bin/python3 ") + kMetaReader + " " + out_path() + " coremetadata";
    for (const std::string& n : names) cmd += " " + n;
    std::istringstream in(run_command(cmd + " 2>&1"));
    std::map<std::string, std::vector<std::string>> out;
    std::string line, current;
    while (std::getline(in, line)) {
      if (line.rfind("value ", 0) == 0) {
        std::istringstream ls(line.substr(6));
        ls >> current;
        out[current];
      } else if (line.rfind("= ", 0) == 0 && !current.empty()) {
        out[current].push_back(line.substr(2));
      }
    }
    return out;
  }
  bool has_metadata() {
    const std::string out = run_command(std::string("/usr/bin/python3 ") + kMetaReader + " " + out_path() +
                                        " coremetadata LocalGranuleID 2>&1");
    return out.find("value LocalGranuleID 1") != std::string::npos;
  }

  test_pcf pcf;
  synth_tables tables;
  std::vector<fed_packet> fed;
};

constexpr const char* kList =
    "NAME\tDESCRIPTION (element list of the engineering summary)\n"
    "SCHEADTEMP1\tScan head temperature 1\n"
    "DPCIRCCOUNT   circular counter, separated by blanks\n"
    "\n"
    "   SCOPMODECURR\tspacecraft operating mode, indented\n"
    "SH_TIMECOARSE\tcoarse time word (32 bits)\n"
    "DIAGREP\trepeated in every packet\n"
    "VSK_TEMP2\tcarry-out value\r\n"
    "NEVERSEEN\tin no packet\n"
    "SCHEADTEMP1\ta second entry of a listed name gets nothing\n"
    "FPSCANANG_023\tfirst scene angle\n"
    "RTSHRDMEMFAIL\t1-bit status flag of APID 415 and 417\n";
const std::vector<std::string> kListNames = {"SCHEADTEMP1", "DPCIRCCOUNT", "SCOPMODECURR",  "SH_TIMECOARSE",
                                             "DIAGREP",     "VSK_TEMP2",   "NEVERSEEN",     "SCHEADTEMP1",
                                             "FPSCANANG_023", "RTSHRDMEMFAIL"};

// A granule of twelve scans: fixed and flexible formats of both engineering packets, the
// carry-out values every third scan, repeated element names, fill values and packets
// without a sub-satellite point; every swath, type, dimension and value read back by pyhdf,
// the statistics recomputed by numpy and the inventory metadata read back.
TEST_F(EngArchive, GranuleFileReadBackByPyhdf) {
  install(kList);
  register_EDF(0, 0, 1, 1, 3, nullptr);
  register_EDF(1, 2, 2, 0, 9, nullptr);
  std::vector<double> lat414, lon414;
  for (int s = 0; s < 12; ++s) {
    const double t = start_tai + s * 8.0 / 3.0;
    const bool no_position = s == 1 || s == 4;
    const double lat = no_position ? -9999.0 : -20.0 + 4.0 * s;
    const double lon = no_position ? -9999.0 : 10.0 + 2.5 * s;
    if (s % 4 != 3) {
      std::vector<vesk_eng_element> e = synth_elements(414, 0, s);
      // A repeated name: three occurrences spread over the packet.
      e.insert(e.begin() + 5, make_element("DIAGREP", ENG_FLOAT32, 100.0 + s));
      e.insert(e.begin() + 40, make_element("DIAGREP", ENG_FLOAT32, 200.0 + s));
      e.push_back(make_element("DIAGREP", ENG_FLOAT32, s == 6 ? -9999.0 : 300.0 + s));
      for (vesk_eng_element& x : e)
        if (s == 5 && std::strcmp(x.name, "SCHEADTEMP1") == 0) x.value.f32 = -9999.0f;
      ASSERT_EQ(feed(414, 0, e, lat, lon, t + 0.5), 0);
      if (!no_position) {
        lat414.push_back(lat);
        lon414.push_back(lon);
      }
    } else {
      ASSERT_EQ(feed(416, s % 8 == 3 ? 3 : 5, synth_elements(416, s % 8 == 3 ? 3 : 5, s), lat, lon, t + 0.5), 0);
    }
    if (s % 6 != 5)
      ASSERT_EQ(feed(415, 0, synth_elements(415, 0, s), lat, lon, t + 1.0), 0);
    else
      ASSERT_EQ(feed(417, 4, synth_elements(417, 4, s), lat, lon, t + 1.0), 0);
    if (s % 3 == 2) {
      std::vector<vesk_eng_element> co;
      for (int k = 1; k <= 6; ++k)
        co.push_back(make_element("VSK_TEMP" + std::to_string(k), ENG_FLOAT32, 280.0 + k + 0.25 * s));
      ASSERT_EQ(feed(511, 0, co, lat, lon, t), 0);
    }
  }
  ASSERT_EQ(num_vesk_eng_packets, static_cast<int32_t>(fed.size()));
  ASSERT_EQ(vesk_eng_list_read, 1);
  ASSERT_EQ(num_vesk_eng_list, static_cast<int32_t>(kListNames.size()));
  EXPECT_STREQ(vesk_eng_list[1].text, "circular counter, separated by");   // kept, cut to 30

  EXPECT_EQ(write_vesk_eng_archive(), 0);
  ASSERT_TRUE(std::filesystem::exists(out_path()));
  EXPECT_EQ(num_vesk_eng_packets, 0);   // released

  expectation e;
  for (const fed_packet& p : fed) e.add(p);
  e.list(kListNames);
  e.attrs({{"LatGranuleCen", "-3"},
           {"LonGranuleCen", "25"},
           {"LocTimeGranuleCen", "700"},
           {"DayNightFlag", "Day"},
           {"AutomaticQAFlag", "Passed"},
           {"node_type", "Descending"},
           {"NumLandSurface", "40"},
           {"NumOceanSurface", "80"},
           {"granule_number", "2"}});
  EXPECT_EQ(e.swaths(), 6u);   // 414, 415, 511, 416.3, 417.4, 416.5
  bool ok = false;
  const std::string out = check_file(e, &ok);
  EXPECT_TRUE(ok) << out;
  // The numpy statistics of a few entries, as printed by the checker: the second entry of a
  // name and a name in no packet stay empty; the fill value counts as bad.
  EXPECT_NE(out.find("stat\tNEVERSEEN\t-9999.0\t-9999.0\t-9999.0\t-9999.0\t0\t0"), std::string::npos) << out;
  EXPECT_NE(out.find("stat\tDIAGREP\t100.0\t310.0"), std::string::npos) << out;
  EXPECT_NE(out.find("\t26\t1\n"), std::string::npos) << out;   // DIAGREP: 9 packets x 3, one fill

  // Inventory metadata: the box of the APID 414 packets with a position, the formats
  // registered for the science product.
  auto m = metadata({"NorthBoundingCoordinate", "SouthBoundingCoordinate", "EastBoundingCoordinate",
                     "WestBoundingCoordinate", "EngDataFormatPacket1", "EngDataFormatPacket2", "UnProcessedEDF2"});
  ASSERT_EQ(m["NorthBoundingCoordinate"].size(), 1u) << out;
  EXPECT_NEAR(std::stod(m["NorthBoundingCoordinate"][0]), *std::max_element(lat414.begin(), lat414.end()), 1e-3);
  EXPECT_NEAR(std::stod(m["SouthBoundingCoordinate"][0]), *std::min_element(lat414.begin(), lat414.end()), 1e-3);
  EXPECT_NEAR(std::stod(m["EastBoundingCoordinate"][0]), *std::max_element(lon414.begin(), lon414.end()), 1e-3);
  EXPECT_NEAR(std::stod(m["WestBoundingCoordinate"][0]), *std::min_element(lon414.begin(), lon414.end()), 1e-3);
  EXPECT_EQ(m["EngDataFormatPacket1"], std::vector<std::string>{"3"});
  EXPECT_EQ(m["EngDataFormatPacket2"], std::vector<std::string>{"9"});
  EXPECT_EQ(m["UnProcessedEDF2"], std::vector<std::string>{"9"});
  expect_clean_log(pcf);
}

// The element list: a header line, then one entry per line; blank lines skipped, the
// description kept (cut to 30 characters); exactly 1000 entries accepted; every malformed
// list ends the run with its own message, a name-only line without taking the next line's
// text, a list without entries (the summary would name nothing) and a NUL byte (a
// zero-filled file, or a line of them, is no blank line) with theirs.
TEST_F(EngArchive, ElementListRules) {
  install("");
  auto entries = [](int n, const std::string& tail = "") {
    std::string t = "header line of the list\n";
    for (int i = 0; i < n; ++i) t += "ELEMENT_" + std::to_string(i) + "\tdescription " + std::to_string(i) + "\n";
    return t + tail;
  };
  const std::string name24(24, 'N');
  struct list_case {
    const char* what;
    std::string text;
    long code;        // 0: accepted
    int entries;      // entries read when accepted
    const char* log;  // text of the fatal message
  };
  const list_case cases[] = {
      {"1000 entries", entries(1000), 0, 1000, ""},
      {"1001 entries", entries(1001), ENG_LIST_TOO_LONG, 0, "more than 1000 entries"},
      {"header only", "header\n", ENG_LIST_EMPTY, 0, "holds no entries"},
      {"empty file", "", ENG_LIST_EMPTY, 0, "holds no entries"},
      {"a line of NUL bytes", entries(2) + std::string(3, '\0') + "\n" + "X\tx\n", ENG_LIST_BAD_LINE, 0,
       "line 4 holds a NUL byte"},
      {"a zero-filled file", std::string(4096, '\0'), ENG_LIST_BAD_LINE, 0, "line 1 holds a NUL byte"},
      {"a NUL byte in the header's dropped rest", "h" + std::string(2000, 'h') + std::string(1, '\0') + "\nA\tx\n",
       ENG_LIST_BAD_LINE, 0, "line 1 holds a NUL byte"},
      {"blank lines and CRLF", "h\r\n\r\n  A\tx\r\n\t\n B   y y\r\n", 0, 2, ""},
      {"24-character name", "h\n" + name24 + "\tok\n", 0, 1, ""},
      {"25-character name", "h\n" + name24 + "N\ttoo long\n", ENG_LIST_LONG_NAME, 0, "line 2: the name is longer"},
      {"name-only line", entries(2, "LONELY\nNEXT\tits own text\n"), ENG_LIST_ONE_ITEM, 0, "line 4: 1 item only"},
      {"name with trailing blanks", "h\nLONELY  \t \n", ENG_LIST_ONE_ITEM, 0, "line 2: 1 item only"},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.what);
    pcf.write_text("eng_list.txt", c.text);
    vesk_eng_archive_reset();
    if (c.code == 0) {
      initialize_sumry(start_tai);
      EXPECT_EQ(vesk_eng_list_read, 1);
      EXPECT_EQ(num_vesk_eng_list, c.entries);
    } else {
      const int before = logged(pcf, c.code, c.log);
      EXPECT_EXIT(initialize_sumry(start_tai), ::testing::ExitedWithCode(1), "");
      EXPECT_EQ(logged(pcf, c.code, c.log), before + 1) << pcf.log();
    }
  }
  // The entries as read from the blank-line case.
  pcf.write_text("eng_list.txt", "h\r\n\r\n  A\tx\r\n\t\n B   y y\r\n");
  vesk_eng_archive_reset();
  initialize_sumry(start_tai);
  ASSERT_EQ(num_vesk_eng_list, 2);
  EXPECT_STREQ(vesk_eng_list[0].name, "A");
  EXPECT_STREQ(vesk_eng_list[0].text, "x");
  EXPECT_STREQ(vesk_eng_list[1].name, "B");
  EXPECT_STREQ(vesk_eng_list[1].text, "y y");
  EXPECT_EQ(vesk_eng_list[1].stats.num, 0);
  EXPECT_EQ(vesk_eng_list[1].stats.min, -9999.0f);
  expect_clean_log(pcf);
}

// Each element is counted in the first list entry of exactly its name: not in an entry whose
// name is a prefix of it or extends it, not in a later entry of the same name, and in every
// entry of a full list (names up to the longest an element can carry; an element name cut at
// 23 characters does not match a 24-character entry).
TEST_F(EngArchive, ElementCountedInFirstEntryOfItsExactName) {
  const std::string n23(23, 'Q'), n24(24, 'Q');
  std::string list = "h\nTEMP\tshort\nTEMP1\tlonger\nTEMP12\tlongest\nTEMP1\tsecond TEMP1\n" + n24 + "\t24\n" + n23 +
                     "\t23\nEMP1\tsuffix\n";
  const int fixed = 7;
  auto other = [](int i) {   // distinct names for the rest of the list
    char b[16];
    std::snprintf(b, sizeof b, "E%d", i * 7919 % 100003);
    return std::string(b);
  };
  for (int i = fixed; i < ENG_MAX_LIST_ENTRIES; ++i) list += other(i) + "\tx\n";
  install(list);
  struct lookup_case {
    const char* name;
    int entry;   // list entry counting it, -1: none
  };
  const lookup_case cases[] = {{"TEMP", 0},     {"TEMP1", 1},   {"TEMP12", 2},  {"TEMP123", -1}, {"TEM", -1},
                               {n23.c_str(), 5}, {"EMP1", 6},    {"EMP", -1},    {"", -1}};
  std::vector<vesk_eng_element> e;
  for (const lookup_case& c : cases) e.push_back(make_element(c.name, ENG_FLOAT32, 1.0));
  for (int i = fixed; i < ENG_MAX_LIST_ENTRIES; ++i)
    e.push_back(make_element(other(i), ENG_UINT16, i));
  ASSERT_EQ(feed(414, 0, e, 10.0, 20.0, start_tai), 0);
  ASSERT_EQ(feed(414, 0, e, 10.0, 20.0, start_tai + 1.0), 0);
  ASSERT_EQ(num_vesk_eng_list, ENG_MAX_LIST_ENTRIES);
  std::vector<int> expected(ENG_MAX_LIST_ENTRIES, 0);
  for (const lookup_case& c : cases)
    if (c.entry >= 0) expected[c.entry] = 2;
  for (int i = fixed; i < ENG_MAX_LIST_ENTRIES; ++i) expected[i] = 2;
  for (int i = 0; i < ENG_MAX_LIST_ENTRIES; ++i)
    EXPECT_EQ(vesk_eng_list[i].stats.num, expected[i]) << "entry " << i << " " << vesk_eng_list[i].name;
  EXPECT_EQ(vesk_eng_list[fixed + 10].stats.max, static_cast<float>(fixed + 10));
}

// Without a listed element list, or with one that cannot be opened, the first archived packet
// ends the run naming the failed call.
TEST_F(EngArchive, ElementListMissingIsFatal) {
  {
    install("", false);
    const vesk_eng_element e = make_element("X", ENG_FLOAT32, 1.0);
    EXPECT_EXIT(archive_vesk_eng_packet(414, 0, 1, &e, 0.0, 0.0, start_tai), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(pcf, ENG_CALL_FAILED, "get_vers_by_tai failed for Couldn't get file name for LID 4011"), 1)
        << pcf.log();
    EXPECT_EQ(logged(pcf, ENG_HDF_ERROR), 1);
  }
  test_pcf other;
  other.file("SUPPORT INPUT FILES", ENG_ELEMENT_LIST_LID, "no_such_list.txt");
  other.install();
  vers_cache_reset();
  EXPECT_EXIT(initialize_sumry(start_tai), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(other, ENG_CALL_FAILED, "ERROR: PGS_IO_Gen_Open failed for"), 1) << other.log();
  expect_clean_log(other);
}

// 368 packets are archived and the 369th is dropped; a format whose field needs more than
// 10,000 bytes (368 packets x 10 occurrences x 4 bytes) is written whole.
TEST_F(EngArchive, ArchiveLimitAndLargeField) {
  install("h\nREP\trepeated ten times\nCOUNTER\tcounter\n");
  for (int i = 0; i < ENG_MAX_PACKETS; ++i) {
    std::vector<vesk_eng_element> e;
    e.push_back(make_element("COUNTER", ENG_UINT16, i));
    for (int k = 0; k < 10; ++k) e.push_back(make_element("REP", ENG_FLOAT32, i + 0.1 * k));
    ASSERT_EQ(feed(414, 0, e, 10.0 + 0.1 * (i % 50), 20.0 + 0.1 * (i % 30), start_tai + i), 0) << i;
  }
  const vesk_eng_element extra = make_element("COUNTER", ENG_UINT16, 999);
  EXPECT_EQ(archive_vesk_eng_packet(414, 0, 1, &extra, 10.0, 20.0, start_tai + 400.0), -1);
  EXPECT_EQ(num_vesk_eng_packets, ENG_MAX_PACKETS);
  EXPECT_EQ(logged(pcf, ENG_ARCHIVE_FULL, "(368 packets)"), 1) << pcf.log();
  EXPECT_EQ(vesk_eng_list[1].stats.num, ENG_MAX_PACKETS);   // the dropped packet counts nowhere

  EXPECT_EQ(write_vesk_eng_archive(), 0);
  expectation x;
  for (const fed_packet& p : fed) x.add(p);
  x.list({"REP", "COUNTER"});
  bool ok = false;
  const std::string out = check_file(x, &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("stat\tCOUNTER\t0.0\t367.0\t183.5"), std::string::npos) << out;
  expect_clean_log(pcf);
}

// Nothing archived: no file. Only packets of other APIDs: no file either.
TEST_F(EngArchive, NoArchivedPacketNoFile) {
  install("h\nX\tx\n");
  print_Level1A = 2;
  EXPECT_EQ(write_vesk_eng_archive(), 0);
  EXPECT_FALSE(std::filesystem::exists(out_path()));
  EXPECT_EQ(logged(pcf, ENG_NO_PACKETS), 1);

  ASSERT_EQ(feed(404, 0, {make_element("X", ENG_FLOAT32, 1.0)}, 1.0, 1.0, start_tai), 0);
  ASSERT_EQ(feed(342, 0, {make_element("X", ENG_FLOAT32, 2.0)}, 1.0, 1.0, start_tai), 0);
  EXPECT_EQ(write_vesk_eng_archive(), 0);
  EXPECT_FALSE(std::filesystem::exists(out_path()));
  EXPECT_EQ(logged(pcf, ENG_UNKNOWN_APID), 2);
  EXPECT_EQ(logged(pcf, ENG_NO_GROUPS), 1);
  EXPECT_EQ(num_vesk_eng_packets, 0);
  expect_clean_log(pcf);
}

// The APID 414 format is recorded from its first packet: one 414 packet gives the statistics
// swath. Without any 414 packet the file is still finished, closed and given its metadata.
TEST_F(EngArchive, SummarySwathFromFirst414PacketAndAlwaysMetadata) {
  install("h\nT\ttemperature\n");
  ASSERT_EQ(feed(415, 0, {make_element("T", ENG_FLOAT32, 5.0)}, 1.5, 2.5, start_tai + 1), 0);
  ASSERT_EQ(feed(414, 0, {make_element("T", ENG_FLOAT32, 7.0)}, 3.5, 4.5, start_tai + 2), 0);
  EXPECT_EQ(write_vesk_eng_archive(), 0);
  expectation x;
  for (const fed_packet& p : fed) x.add(p);
  x.list({"T"});
  bool ok = false;
  std::string out = check_file(x, &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("stat\tT\t5.0\t7.0\t6.0"), std::string::npos) << out;
  EXPECT_TRUE(has_metadata());

  std::filesystem::remove(out_path());
  fed.clear();
  ASSERT_EQ(feed(415, 0, {make_element("T", ENG_FLOAT32, 5.0)}, 1.5, 2.5, start_tai + 1), 0);
  ASSERT_EQ(feed(511, 0, {make_element("C", ENG_FLOAT32, 1.0)}, 1.5, 2.5, start_tai + 1), 0);
  EXPECT_EQ(write_vesk_eng_archive(), 0);
  expectation y;
  for (const fed_packet& p : fed) y.add(p);
  out = check_file(y, &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_EQ(logged(pcf, ENG_NOT_WRITTEN, "no APID 414 packet"), 1);
  EXPECT_TRUE(has_metadata());
  auto m = metadata({"NorthBoundingCoordinate", "WestBoundingCoordinate"});
  ASSERT_EQ(m["NorthBoundingCoordinate"].size(), 1u);
  EXPECT_NEAR(std::stod(m["NorthBoundingCoordinate"][0]), 1.5, 1e-3);
  EXPECT_NEAR(std::stod(m["WestBoundingCoordinate"][0]), 2.5, 1e-3);
  expect_clean_log(pcf);
}

// Carry-out values whose header changed within the granule (another continuation file):
// values follow the names of the format's first packet, elements it lacks are fill, and the
// difference is reported; every message of the writer fits its format at the most detailed
// print level.
TEST_F(EngArchive, ChangedCarryOutLayoutGetsFill) {
  install("h\nA\ta\nB\tb\n");
  print_Level1A = 4;
  ASSERT_EQ(feed(511, 0, {make_element("A", ENG_FLOAT32, 1.0), make_element("B", ENG_FLOAT32, 2.0)}, 5, 6,
                 start_tai + 8),
            0);
  ASSERT_EQ(feed(511, 0, {make_element("B", ENG_FLOAT32, 3.0), make_element("C", ENG_FLOAT32, 4.0)}, 5, 6,
                 start_tai + 16),
            0);
  ASSERT_EQ(feed(511, 0, {make_element("A", ENG_FLOAT32, 5.0)}, 5, 6, start_tai + 24), 0);
  ASSERT_EQ(feed(414, 0, {make_element("N", ENG_UINT8, 200), make_element("N", ENG_UINT8, 201)}, 5, 6,
                 start_tai + 25),
            0);
  EXPECT_EQ(write_vesk_eng_archive(), 0);
  // 511: A = 1, fill, 5; B = 2, fill, fill. 414: N with its two occurrences.
  const std::string exp_text =
      "swath\tAPID-511\ndim\tGeoTrack\t3\n"
      "field\tLatitude\tDFNT_FLOAT64\tGeoTrack\nfield\tLongitude\tDFNT_FLOAT64\tGeoTrack\n"
      "field\tTime\tDFNT_FLOAT64\tGeoTrack\n"
      "field\tA\tDFNT_FLOAT32\tGeoTrack\nvalues\tA\t1,-9999,5\n"
      "field\tB\tDFNT_FLOAT32\tGeoTrack\nvalues\tB\t2,-9999,-9999\n"
      "swath\tAPID-414\ndim\tGeoTrack\t1\ndim\tdim_N\t2\n"
      "field\tLatitude\tDFNT_FLOAT64\tGeoTrack\nfield\tLongitude\tDFNT_FLOAT64\tGeoTrack\n"
      "field\tTime\tDFNT_FLOAT64\tGeoTrack\n"
      "field\tN\tDFNT_UINT8\tGeoTrack,dim_N\nvalues\tN\t200,201\n"
      "swath\tSum_VESK_Eng\ndim\tGeoTrack\t1\ndim\tParams\t2\ndim\tStrLen\t25\n"
      "field\tLatitude\tDFNT_FLOAT64\tGeoTrack\nfield\tLongitude\tDFNT_FLOAT64\tGeoTrack\n"
      "field\tTime\tDFNT_FLOAT64\tGeoTrack\nfield\tmnemonic\tDFNT_CHAR8\tParams,StrLen\n"
      "field\tmin\tDFNT_FLOAT32\tParams\nvalues\tmin\t1,2\nfield\tmax\tDFNT_FLOAT32\tParams\n"
      "values\tmax\t5,3\nfield\tmean\tDFNT_FLOAT32\tParams\nvalues\tmean\t3,2.5\n"
      "field\tdev\tDFNT_FLOAT32\tParams\nfield\tnum\tDFNT_INT32\tParams\nvalues\tnum\t2,2\n"
      "field\tnum_bad\tDFNT_INT32\tParams\nvalues\tnum_bad\t0,0\n";
  const std::string exp_path = pcf.write_text("expect_partial.tsv", exp_text);
  int status = -1;
  const std::string out =
      run_command(std::string("/usr/bin/python3 ") + kChecker + " " + out_path() + " " + exp_path + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(logged(pcf, ENG_LAYOUT_MISMATCH, "Packet 2 (APID 511 EDF 0)"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, ENG_LAYOUT_MISMATCH, "Packet 3 (APID 511 EDF 0)"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, ENG_LAYOUT_MISMATCH), 2);
  EXPECT_GE(logged(pcf, ENG_ARCHIVED), 4);
  EXPECT_GE(logged(pcf, ENG_VALUE_UINT8), 2);
  EXPECT_GE(logged(pcf, ENG_FIELD_VALUE), 8);
  EXPECT_GE(logged(pcf, ENG_SWATH), 2);
  // Statistics (above): A 1 and 5, B 2 and 3, whatever the file's layout; C is in no list.
  expect_clean_log(pcf);
}

// A failed HDF-EOS call is logged with the library's text and the file is closed (readable,
// without inventory metadata); a summary not written whole ends the run with its message, as
// does a device that refuses the bytes. Without a listed output file nothing is created.
TEST_F(EngArchive, HdfFailureClosesTheFileAndEndsTheRun) {
  install("h\nT\tt\n");
  // A repeated name holding a comma: its dimension list names a dimension that does not exist.
  ASSERT_EQ(feed(414, 0,
                 {make_element("T", ENG_FLOAT32, 1.0), make_element("P,Q", ENG_FLOAT32, 2.0),
                  make_element("P,Q", ENG_FLOAT32, 3.0)},
                 5, 6, start_tai),
            0);
  EXPECT_EXIT(write_vesk_eng_archive(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, ENG_CALL_FAILED, "ERROR: SWdefdatafield failed for P,Q"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, ENG_HDF_ERROR), 1);
  EXPECT_EQ(logged(pcf, ENG_SUMMARY_FAILED, "a call of the HDF-EOS library failed"), 1) << pcf.log();
  ASSERT_TRUE(std::filesystem::exists(out_path()));
  EXPECT_FALSE(has_metadata());
  const std::string dump = run_command("hdp dumpvg -h " + out_path() + " 2>&1");
  EXPECT_NE(dump.find("APID-414"), std::string::npos) << dump;
  expect_clean_log(pcf);
}

// Bytes that cannot reach the file (a full file system, a device that refuses them) end the
// run, whether the library reports them or loses them unseen at its close: here a file-size
// limit below the summary's size. A listed path that is not a regular file (a directory
// here) ends the run before the library is called, and is left as it was.
TEST_F(EngArchive, BytesThatCannotBeWrittenEndTheRun) {
  install("h\nT\tt\n");
  ASSERT_EQ(feed(414, 0, {make_element("T", ENG_FLOAT32, 1.0)}, 5, 6, start_tai), 0);
  ASSERT_EQ(feed(414, 0, {make_element("T", ENG_FLOAT32, 2.0)}, 5, 6, start_tai + 8), 0);
  ASSERT_LT(pcf.log().size(), 12000u) << "the status log must stay below the limit";
  const auto under_limit = [] {
    rlimit small{};
    small.rlim_cur = small.rlim_max = 16384;
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    write_vesk_eng_archive();
  };
  EXPECT_EXIT(under_limit(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, ENG_SUMMARY_FAILED, out_path()), 1) << pcf.log();
  const std::string folder = pcf.path("a_folder");
  std::filesystem::create_directory(folder);
  std::ofstream(folder + "/kept") << "not ours\n";
  pcf.file("PRODUCT OUTPUT FILES", ENG_SUMMARY_LID, "a_folder", 2, pcf.dir());
  pcf.install();
  const int32_t saved = gran_count;
  gran_count = 2;
  EXPECT_EXIT(write_vesk_eng_archive(), ::testing::ExitedWithCode(1), "");
  gran_count = saved;
  EXPECT_EQ(logged(pcf, ENG_SUMMARY_FAILED, folder + " was not written whole: it exists and is not a regular file"), 1)
      << pcf.log();
  EXPECT_TRUE(std::filesystem::exists(folder + "/kept"));
}

TEST_F(EngArchive, NoOutputFileListed) {
  install("h\nT\tt\n", true, false);
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(pcf.dir());
  ASSERT_EQ(feed(414, 0, {make_element("T", ENG_FLOAT32, 1.0)}, 5, 6, start_tai), 0);
  EXPECT_EQ(write_vesk_eng_archive(), -1);
  EXPECT_EQ(logged(pcf, ENG_CALL_FAILED, "ERROR: SWopen failed for (no filename for lid 7130"), 1) << pcf.log();
  size_t files = 0;
  for (const auto& f : std::filesystem::directory_iterator(pcf.dir()))
    files += f.path().filename().string().rfind("(no", 0) == 0;
  std::filesystem::current_path(cwd);
  EXPECT_EQ(files, 0u);
}

}  // namespace
