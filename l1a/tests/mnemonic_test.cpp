// Mnemonic index tables: resolution against the synthesised data map, missing names in
// fixed and flexible formats.
#include <algorithm>
#include <map>
#include <string>

#include "dmap_tables_test.h"
#include "status_codes.h"

namespace {

class mnemonic_test : public tables_test {
 protected:
  void SetUp() override {
    tables_test::SetUp();
    tablesynth_build(&tables, tablesynth_options{});
  }
  // Removes the field of that name (as written, or after its seven-character prefix).
  static void drop(synth_record* r, const char* name) {
    const int k = tablesynth_field_index(*r, name);
    ASSERT_GE(k, 0) << name;
    r->fields.erase(r->fields.begin() + k);
  }
  synth_record* rec(int apid, int sub_id = 0) {
    for (synth_record& r : tables.records)
      if (r.apid == apid && (!(apid == 416 || apid == 417) || r.sub_id == sub_id)) return &r;
    return nullptr;
  }

  synth_tables tables;
};

TEST_F(mnemonic_test, slot_counts_of_the_index_records) {
  const std::map<int, int> slots = {{404, 4},  {405, 4},  {406, 4},  {407, 4},  {414, 94}, {415, 28},
                                    {416, 94}, {417, 28}, {257, 79}, {259, 15}, {260, 70}, {261, 15},
                                    {262, 74}, {288, 40}, {289, 43}, {290, 47}, {342, 37}};
  ASSERT_EQ(slots.size(), static_cast<size_t>(MNEMONIC_INDEX_RECORDS));
  for (const mnemonic_index& m : mnemonic_indexes) {
    ASSERT_EQ(slots.count(m.apid), 1u) << m.apid;
    EXPECT_EQ(m.num_slots, slots.at(m.apid)) << m.record_name;
    EXPECT_EQ(mnemonic_index_for_apid(m.apid), &m);
    EXPECT_EQ(mnemonic_slot(&m, m.names[m.num_slots - 1]), m.num_slots - 1);
  }
  EXPECT_EQ(mnemonic_index_for_apid(258), nullptr);
  EXPECT_EQ(mnemonic_slot(mnemonic_index_for_apid(414), "OPMODE"), 10);
}

// Every slot of every index record resolves, in each instrument group's own map, to the
// entry of exactly the listed name (after a seven-character prefix where the map has one),
// and nothing above informational level is logged.
TEST_F(mnemonic_test, synthesised_map_resolves_every_slot) {
  for (int instrument : {0, 1, 2}) {
    print_Level1A = 3;
    ASSERT_NO_FATAL_FAILURE(load_generated(tables, instrument));
    EXPECT_EQ(numFlex416_problems, 0);
    EXPECT_EQ(numFlex417_problems, 0);
    int records = 0;
    for (const mnemonic_index& m : mnemonic_indexes) {
      const bool ir = m.apid >= 404;
      if (instrument == 1 && !ir) continue;
      ++records;
      // The shared records of 416/417 hold the positions of the APID's last format.
      dmap_node* r = nullptr;
      for (uint32_t i = 0; i < map.num_records; ++i)
        if (map.records[i].apid == m.apid) r = &map.records[i];
      ASSERT_NE(r, nullptr) << m.apid;
      EXPECT_EQ(r->missing_mnemonics, 0);
      for (int k = 0; k < m.num_slots; ++k) {
        const int32_t pos = m.slots[k];
        ASSERT_GE(pos, 0) << m.record_name << " slot " << k << " " << m.names[k];
        ASSERT_LT(pos, static_cast<int32_t>(r->num_entries));
        const std::string stored = r->entries[pos].mnemonic, name = m.names[k];
        const std::string after = stored.size() > 7 ? stored.substr(7) : "";
        // In the microwave groups' map the infrared scan-mirror temperature is its side-A name.
        const bool side_a = !ir || instrument == 1 ? false : after == name + "Z";
        EXPECT_TRUE(stored == name || after == name || side_a) << m.record_name << " " << name << " -> " << stored;
      }
    }
    EXPECT_EQ(records, instrument == 1 ? 8 : 17);
    EXPECT_EQ(log_problems(pcf()), "") << "instrument " << instrument;
    EXPECT_FALSE(log_has(pcf(), L1A_DMAP_NO_MNEMONIC));
    free_dmap(&map);
  }
  // The second test of find_index binds the listed "A11FEEDHORN" of APID 260.
  ASSERT_NO_FATAL_FAILURE(load_generated(tables, 0));
  EXPECT_STREQ(record(260)->entries[AMSU12sp_mn[mnemonic_slot(mnemonic_index_for_apid(260), "A11FEEDHORN")]].mnemonic,
               "AS1_SS_A11FEEDHORN");
}

// Why the infrared group has its own map: its loader skips every line whose mnemonic ends
// in "X", and the AMSU-A records list "AS1_TS_A11RFMUX".
TEST_F(mnemonic_test, map_of_all_apids_is_not_for_the_infrared_group) {
  install_generated(tables, 0);   // the map of all 17 APIDs
  load(1);
  EXPECT_EXIT(init_mnemonics(&map), ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(logged_well(pcf(), L1A_MNEMONICS_MISSING));
  EXPECT_NE(pcf().log().find("AS1_TS_A11RFMUX"), std::string::npos);
}

TEST_F(mnemonic_test, apid_without_a_record_keeps_its_zeros) {
  tables.records.erase(std::remove_if(tables.records.begin(), tables.records.end(),
                                      [](const synth_record& r) { return r.apid == 290; }),
                       tables.records.end());
  std::fill(std::begin(AMSU2_mn), std::end(AMSU2_mn), 0);
  ASSERT_NO_FATAL_FAILURE(load_generated(tables, 0));
  for (int32_t v : AMSU2_mn) EXPECT_EQ(v, 0);
  EXPECT_GE(AMSU2sp_mn[0], 0);
  EXPECT_EQ(log_problems(pcf()), "");
}

TEST_F(mnemonic_test, apid_without_an_index_record_is_fatal) {
  install("1|LIN|0|1|0|0|0|0\n", "1|X|1|U|0|-||0|0\n", "258 0 x X y 0 a b 8\n");
  load(0);
  EXPECT_EXIT(init_mnemonics(&map), ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(logged_well(pcf(), L1A_UNEXPECTED_APID));
}

TEST_F(mnemonic_test, fixed_format_missing_a_name_is_fatal) {
  drop(rec(257), "AS1_TS_LOCH03");
  drop(rec(257), "AS1_IS_A12NSPWRBUS");
  install_generated(tables, 0);
  load(0);
  EXPECT_EXIT(init_mnemonics(&map), ::testing::ExitedWithCode(1), "");
  // One error per missing name, then the fatal stop.
  EXPECT_EQ(log_count(pcf(), L1A_DMAP_NO_MNEMONIC), 2);
  EXPECT_TRUE(logged_well(pcf(), L1A_MNEMONICS_MISSING));
  EXPECT_NE(pcf().log().find("AS1_IS_A12NSPWRBUS"), std::string::npos);
}

TEST_F(mnemonic_test, flexible_formats_with_missing_names_are_listed) {
  // Two formats of 417 lacking a mnemonic each, written in the order 22, 21, before the
  // complete formats; one format of 416 lacking only its checksum, written last.
  synth_record f22 = *rec(417, 4), f21 = *rec(417, 4), f30 = *rec(416, 3);
  f22.sub_id = 22;
  f21.sub_id = 21;
  f30.sub_id = 30;
  drop(&f22, "RESETCAUSE");
  drop(&f21, "AMA3ENDSTATE");
  drop(&f30, "CHECKSUM_HR1");
  auto first417 = std::find_if(tables.records.begin(), tables.records.end(),
                               [](const synth_record& r) { return r.apid == 417; });
  first417 = tables.records.insert(first417, f21);
  tables.records.insert(first417, f22);
  tables.records.push_back(f30);

  install_generated(tables, 1);
  load(1);
  std::fill(std::begin(flex416_problem), std::end(flex416_problem), -7);
  std::fill(std::begin(flex417_problem), std::end(flex417_problem), -7);
  init_mnemonics(&map);
  EXPECT_EQ(numFlex417_problems, 2);
  EXPECT_EQ(flex417_problem[0], 22);
  EXPECT_EQ(flex417_problem[1], 21);
  EXPECT_EQ(flex417_problem[2], -7);
  EXPECT_EQ(numFlex416_problems, 1);
  EXPECT_EQ(flex416_problem[0], 30);
  EXPECT_EQ(flex416_problem[1], -7);
  // The 416 index record holds the positions of format 30 (the last): all but the checksum.
  const mnemonic_index* m416 = mnemonic_index_for_apid(416);
  for (int k = 0; k < m416->num_slots; ++k)
    EXPECT_EQ(VESK_HR_FLEX1_mn[k] < 0, std::string(m416->names[k]) == "CHECKSUM_HR1") << m416->names[k];
  EXPECT_EQ(record(416, 30)->missing_mnemonics, 1);
  EXPECT_EQ(record(416, 3)->missing_mnemonics, 0);
  EXPECT_EQ(record(417, 21)->missing_mnemonics, 1);
  // Gaps in flexible formats are not reported at start-up.
  EXPECT_EQ(log_problems(pcf()), "");
}

TEST_F(mnemonic_test, synthesised_format_gaps_option) {
  tablesynth_build(&tables, tablesynth_options{true});
  ASSERT_NO_FATAL_FAILURE(load_generated(tables, 1));
  EXPECT_EQ(numFlex416_problems, 1);
  EXPECT_EQ(flex416_problem[0], 11);
  EXPECT_EQ(numFlex417_problems, 1);
  EXPECT_EQ(flex417_problem[0], 12);
  // Without "OPMODE" and every name that begins with it, the format has no mode item.
  dmap_node* gap = record(416, 11);
  ASSERT_NE(gap, nullptr);
  for (const char* n : {"OPMODE", "SCMIRRORTEMP", "DPPVDCRSTRM5"}) EXPECT_EQ(find_index(gap, n, 0), -1) << n;
  EXPECT_GE(find_index(gap, "DPPVDCRSTRM6", 0), 0);
  for (int32_t v : VESK_HR_FLEX1_mn) EXPECT_GE(v, 0);
  for (int32_t v : VESK_HR_FLEX2_mn) EXPECT_GE(v, 0);
}

}  // namespace
