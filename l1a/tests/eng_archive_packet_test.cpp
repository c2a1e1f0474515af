// Engineering elements of a level-0 engineering packet: which data-map entries become
// elements (the secondary-header rule), their names and types (raw counts sized by bit
// length, converted values as float32, unusable conversions as -9999), the packet time from
// its time code and the sub-satellite point from the ephemeris of the geolocation fixture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "geo_fixture.h"
#include "dmap.h"
#include "dmap_synth.h"
#include "carryout_synth.h"
#include "eng_archive.h"
#include "eng_archive_test_support.h"
#include "eu_convert.h"
#include "file_lookup.h"
#include "geo.h"
#include "l1a_records.h"
#include "pge.h"
#include "test_log.h"
#include "test_tables.h"
#include "time_code.h"

namespace {

using namespace engtest;

class EngPacket : public ::testing::Test {
 protected:
  void SetUp() override {
    tablesynth_build(&tables, tablesynth_options{});
    test_pcf& pcf = fx.pcf;
    ASSERT_TRUE(write_telemetry_tables(pcf, tables, 1));
    pcf.write_text("list.txt", "name\tdescription\nSCHEADTEMP1\thead\nSH_TIMECOARSE\ttime\n");
    pcf.file("SUPPORT INPUT FILES", ENG_ELEMENT_LIST_LID, "list.txt", 1, "", "UR:list");
    pcf.file("SUPPORT INPUT FILES", ENG_SUMMARY_MCF_LID, "VQZ1AENG.mcf", 1, SOURCE_DIR "/data/mcf");
    pcf.output(ENG_SUMMARY_LID, "eng_summary.hdf");
    pcf.param(1021, "Goddard");
    pcf.install();
    geo_fixture::reset_all();
    // The run state and granule header that the inventory metadata reads.
    start_tai = fx.t_start;
    end_tai = fx.t_start + 360.0;
    gran_count = 1;
    print_LevelEXEC = 0;
    granhdr_vesk = vesk_granhdr{};
    granhdr_vesk.head.NumTotalData = granhdr_vesk.head.NumProcessData = 135;
    granhdr_vesk.head.granule_number = 1;
    vers_cache_reset();
    vesk_eng_archive_reset();
    print_Level1A = 0;
    NoEPH_Files = 0;
    NoATT_Files = 0;
    reset_eu_tables();
    std::memset(&map, 0, sizeof map);
    EDCBoardApplicable = 1;
    EDC_EU_value = 1;
    load_polyconv();
    load_calcurve(1);
    init_dmap(1, &map);
  }
  void TearDown() override {
    vesk_eng_archive_reset();
    free_dmap(&map);
    reset_eu_tables();
    EDCBoardApplicable = 0;
    EDC_EU_value = 0;
    NoEPH_Files = 0;
    NoATT_Files = 0;
  }
  dmap_node* record(int apid, int sub_id = 0) {
    for (uint32_t i = 0; i < map.num_records; ++i)
      if (map.records[i].apid == apid && map.records[i].sub_id == sub_id) return &map.records[i];
    return nullptr;
  }
  static void set_raw(dmap_entry& e, uint32_t count) {
    std::memset(e.raw, 0, sizeof e.raw);
    for (int i = 0; i < e.byte_length; ++i) e.raw[i] = static_cast<uint8_t>(count >> (8 * (e.byte_length - 1 - i)));
  }
  // A packet buffer holding only the time code of `tai`.
  static std::vector<uint8_t> packet_at(double tai) {
    std::vector<uint8_t> p(64, 0);
    EXPECT_TRUE(time_code_encode(tai, p.data() + 7));
    return p;
  }
  const vesk_eng_element* element(const vesk_eng_packet& p, const char* name) const {
    for (int32_t i = 0; i < p.count; ++i)
      if (std::strcmp(p.elements[i].name, name) == 0) return &p.elements[i];
    return nullptr;
  }

  geo_fixture fx;
  synth_tables tables;
  dmap_node map{};
};

// The secondary-header rule, the names and the integer width of raw counts, on a record made
// by hand (no conversion curves): every count is written as the smallest of 8, 16 or 32 bits
// that holds the field, a 32-bit count keeping its top bit.
TEST_F(EngPacket, SecondaryHeaderRuleAndRawCountWidths) {
  struct entry_case {
    const char* mnemonic;
    int32_t bits;
    uint32_t count;
    bool kept;
    int32_t type;
  };
  const entry_case cases[] = {
      {"IRENG1_SH_FLAGS", 8, 3, false, 0},
      {"IRENG1_SH_TIMECOARSE", 32, 0xFFFFFFF0u, true, ENG_UINT32},
      {"IRENG1_SH_TIMECOARSEB", 16, 7, true, ENG_UINT16},
      {"IRENG1_SH_TIMEFINE", 32, 0x80000001u, true, ENG_UINT32},
      {"IRENG1_SH_TIMEFINE2", 32, 5, false, 0},
      {"IRENG1_SH_TIMEFINEE", 17, 131071, true, ENG_UINT32},
      {"IRENG1_XX_SH_OTHER", 8, 1, false, 0},
      {"IRENG1_SHORT_1", 1, 1, true, ENG_UINT8},
      {"IRENG1_FLAG8", 8, 255, true, ENG_UINT8},
      {"IRENG1_WORD9", 9, 511, true, ENG_UINT16},
      {"IRENG1_WORD16", 16, 65535, true, ENG_UINT16},
      {"IRENG1_WORD24", 24, 0xABCDEF, true, ENG_UINT32},
      {"SHORT", 8, 9, true, ENG_UINT8},   // a mnemonic without its prefix: an empty name
  };
  const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
  std::vector<dmap_entry> entries(n);
  for (int i = 0; i < n; ++i) {
    dmap_entry& e = entries[i];
    std::strncpy(e.mnemonic, cases[i].mnemonic, DMAP_MNEMONIC_SIZE - 1);
    e.bit_length = cases[i].bits;
    e.byte_length = (cases[i].bits + 7) / 8;
    set_raw(e, cases[i].count);
  }
  dmap_node rec{};
  rec.apid = 414;
  rec.num_entries = static_cast<uint32_t>(n);
  rec.entries = entries.data();
  const double t = fx.t_start + 100.25;
  const std::vector<uint8_t> pkt = packet_at(t);
  ASSERT_EQ(vesk_eng_archive(&rec, pkt.data()), 0);
  ASSERT_EQ(num_vesk_eng_packets, 1);
  const vesk_eng_packet& p = vesk_eng_packets[0];
  EXPECT_EQ(p.apid, 414);
  EXPECT_EQ(p.edf, 0);
  EXPECT_NEAR(p.tai, t, 1e-6);
  int k = 0;
  for (const entry_case& c : cases) {
    SCOPED_TRACE(c.mnemonic);
    if (!c.kept) continue;
    ASSERT_LT(k, p.count);
    const vesk_eng_element& e = p.elements[k++];
    const std::string want = std::strlen(c.mnemonic) > 7 ? c.mnemonic + 7 : "";
    EXPECT_EQ(std::string(e.name), want);
    EXPECT_EQ(e.type, c.type);
    const uint32_t got = e.type == ENG_UINT8 ? e.value.u8 : e.type == ENG_UINT16 ? e.value.u16 : e.value.u32;
    EXPECT_EQ(got, c.count);
  }
  EXPECT_EQ(p.count, k);
}

// Elements of a synthetic APID 414 packet through the data map and its conversion curves:
// converted values are float32 (side A of the board), status words their raw counts; with
// both board sides off the sided values cannot be converted and are -9999.
TEST_F(EngPacket, SyntheticPacketValuesAndUnusableConversions) {
  dmap_node* rec = record(414);
  ASSERT_NE(rec, nullptr);
  const synth_record* srec = tablesynth_record(tables, 414, 0);
  ASSERT_NE(srec, nullptr);
  for (uint32_t i = 0; i < rec->num_entries; ++i) set_raw(rec->entries[i], (i * 2654435761u) >> 8);
  const double t = fx.t_start + 200.0;
  const std::vector<uint8_t> pkt = packet_at(t);
  ASSERT_EQ(vesk_eng_archive(rec, pkt.data()), 0);
  EDC_EU_value = 0;
  ASSERT_EQ(vesk_eng_archive(rec, pkt.data()), 0);
  ASSERT_EQ(num_vesk_eng_packets, 2);

  int checked_values = 0, checked_counts = 0;
  for (uint32_t i = 0; i < rec->num_entries; ++i) {
    const dmap_entry& d = rec->entries[i];
    const char* name = d.mnemonic + 7;
    // The infrared data map drops the final "Z" of a side-A name.
    int f = tablesynth_field_index(*srec, d.mnemonic);
    if (f < 0) f = tablesynth_field_index(*srec, (std::string(d.mnemonic) + "Z").c_str());
    const vesk_eng_element* e = element(vesk_eng_packets[0], name);
    const vesk_eng_element* off = element(vesk_eng_packets[1], name);
    if (std::strstr(d.mnemonic, "_SH_FLAGS")) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr) << name;
    ASSERT_NE(off, nullptr) << name;
    const uint32_t count = dmap_raw_count(&d);
    if (f < 0) {
      ADD_FAILURE() << "no synthetic field " << d.mnemonic;
      continue;
    }
    int status = 3;
    const double v = tablesynth_value(tables, 1, srec->fields[f], count, 1, count, &status);
    if (status == 3) {
      EXPECT_NE(e->type, ENG_FLOAT32) << name;
      const uint32_t got = e->type == ENG_UINT8 ? e->value.u8 : e->type == ENG_UINT16 ? e->value.u16 : e->value.u32;
      EXPECT_EQ(got, count) << name;
      ++checked_counts;
    } else {
      ASSERT_EQ(e->type, ENG_FLOAT32) << name;
      EXPECT_FLOAT_EQ(e->value.f32, static_cast<float>(status == 2 ? -9999.0 : v)) << name;
      ++checked_values;
    }
  }
  EXPECT_GT(checked_values, 100);
  EXPECT_GT(checked_counts, 20);
  // Both board sides off: the temperature cannot be converted and is the fill value.
  EXPECT_EQ(element(vesk_eng_packets[1], "SCHEADTEMP1")->value.f32, -9999.0f);
  EXPECT_NE(element(vesk_eng_packets[0], "SCHEADTEMP1")->value.f32, -9999.0f);
  // The listed elements were counted: SCHEADTEMP1 once good and once bad.
  ASSERT_EQ(num_vesk_eng_list, 2);
  EXPECT_EQ(vesk_eng_list[0].stats.num, 1);
  EXPECT_EQ(vesk_eng_list[0].stats.num_bad, 1);
  EXPECT_EQ(vesk_eng_list[1].stats.num, 2);
  expect_clean_log(fx.pcf);
}

// The sub-satellite point at the packet time: from the ephemeris when it can be computed;
// -9999 without ephemeris files (no message) or when the computation fails (message).
TEST_F(EngPacket, SubSatellitePoint) {
  dmap_node* rec = record(415);
  ASSERT_NE(rec, nullptr);
  const double t = fx.t_start + 1234.5;
  std::vector<uint8_t> pkt = packet_at(t);
  ASSERT_EQ(vesk_eng_archive(rec, pkt.data()), 0);
  double lat = 0, lon = 0;
  ASSERT_EQ(getSubSatPt(t, &lat, &lon), 0);
  ASSERT_EQ(num_vesk_eng_packets, 1);
  EXPECT_DOUBLE_EQ(vesk_eng_packets[0].latitude, lat);
  EXPECT_DOUBLE_EQ(vesk_eng_packets[0].longitude, lon);
  EXPECT_LE(std::fabs(lat), 90.0);

  NoEPH_Files = 1;
  ASSERT_EQ(vesk_eng_archive(rec, pkt.data()), 0);
  EXPECT_EQ(vesk_eng_packets[1].latitude, -9999.0);
  EXPECT_EQ(vesk_eng_packets[1].longitude, -9999.0);
  EXPECT_EQ(logged(fx.pcf, ENG_NO_SUBSAT), 0);

  NoEPH_Files = 0;
  pkt = packet_at(fx.t_start + 40 * 86400.0);   // far outside the ephemeris
  ASSERT_EQ(vesk_eng_archive(rec, pkt.data()), 0);
  EXPECT_EQ(vesk_eng_packets[2].latitude, -9999.0);
  EXPECT_EQ(vesk_eng_packets[2].longitude, -9999.0);
  EXPECT_EQ(logged(fx.pcf, ENG_NO_SUBSAT), 1) << fx.pcf.log();
  expect_clean_log(fx.pcf);
}

// A short infrared run through the data map: packets of the fixed and flexible formats
// (with the board switching sides), the carry-out values of the scan sets and the element
// list of the list synthesiser; the file is read back by pyhdf and every listed element's
// statistics recomputed by numpy.
TEST_F(EngPacket, PacketsThroughTheDataMapToTheFile) {
  const std::string list = fx.pcf.path("list.txt");
  int status = -1;
  const std::string tool_out =
      run_command(std::string(BINARY_DIR "/tools/eltsynth ") + list + " --extra NEVERSEEN 2>&1", &status);
  ASSERT_EQ(status, 0) << tool_out;
  std::vector<std::string> listed;
  {
    std::ifstream in(list);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) listed.push_back(line.substr(0, line.find('\t')));
  }
  ASSERT_GT(listed.size(), 250u);

  const std::vector<std::string> carry = carrysynth_names(carrysynth_options{});
  for (int s = 0; s < 9; ++s) {
    const double t = fx.t_start + 300.0 + s * 8.0 / 3.0;
    EDC_EU_value = s == 4 ? 2 : 1;
    const int32_t apid1 = s == 3 || s == 7 ? 416 : 414;
    const int32_t edf1 = apid1 == 416 ? (s == 3 ? 3 : 5) : 0;
    for (dmap_node* rec : {record(apid1, edf1), record(s == 5 ? 417 : 415, s == 5 ? 4 : 0)}) {
      ASSERT_NE(rec, nullptr);
      for (uint32_t i = 0; i < rec->num_entries; ++i) set_raw(rec->entries[i], (i * 2654435761u + s * 40503u) >> 7);
      const std::vector<uint8_t> pkt = packet_at(t + 0.5);
      ASSERT_EQ(vesk_eng_archive(rec, pkt.data()), 0);
    }
    if (s % 3 == 2) {
      std::vector<vesk_eng_element> co;
      for (size_t k = 0; k < carry.size(); ++k)
        if (carry[k].rfind("VQZ_VP_", 0) == 0)
          co.push_back(make_element(carry[k].substr(7), ENG_FLOAT32, carrysynth_analog(static_cast<int>(k), s)));
      double lat = 0, lon = 0;
      ASSERT_EQ(getSubSatPt(t, &lat, &lon), 0);
      ASSERT_EQ(archive_vesk_eng_packet(511, 0, static_cast<int32_t>(co.size()), co.data(), lat, lon, t), 0);
    }
  }
  const std::vector<fed_packet> fed = archived_packets();
  ASSERT_EQ(fed.size(), 21u);
  ASSERT_EQ(write_vesk_eng_archive(), 0);

  expectation e;
  for (const fed_packet& p : fed) e.add(p);
  e.list(listed);
  EXPECT_EQ(e.swaths(), 6u);   // 414, 415, 511, 416.3, 417.4, 416.5
  bool ok = false;
  const std::string exp_path = fx.pcf.write_text("expect.tsv", e.text());
  const std::string out = run_checker(fx.pcf.path("eng_summary.hdf"), exp_path, &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("stat\tNEVERSEEN\t-9999.0\t-9999.0\t-9999.0\t-9999.0\t0\t0"), std::string::npos) << out;
  expect_clean_log(fx.pcf);
}

}  // namespace
