// Data map: line splitting, loading rules, switch links, lookup by name and load limits.
#include <string>

#include "dmap_tables_test.h"
#include "status_codes.h"

namespace {

class dmap_test : public tables_test {
 protected:
  // Loads a data map from text (no curve tables) with the given instrument group.
  void load_text(int instrument, const std::string& text) {
    install(nullptr, nullptr, nullptr);
    parse_text(instrument, text);
  }
  // The same without a new process-control file (for the statements of death tests).
  void parse_text(int instrument, const std::string& text) {
    FILE* fp = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(fp, nullptr);
    load_dmap(instrument, &map, fp);
    std::fclose(fp);
  }
};

TEST(split_line, nine_columns_with_blanks_and_bars) {
  char m[DMAP_MNEMONIC_SIZE] = {};
  int32_t apid = -1, sub = -1, start = -1, len = -1;
  EXPECT_EQ(split_line("  404 |0| x FOO| y 10 |a b|| 12\n", m, &apid, &sub, &start, &len), 9);
  EXPECT_STREQ(m, "FOO");
  EXPECT_EQ(apid, 404);
  EXPECT_EQ(sub, 0);
  EXPECT_EQ(start, 10);
  EXPECT_EQ(len, 12);
  // Ten or more columns count as nine; the rest is ignored.
  EXPECT_EQ(split_line("1 2 3 BAR 5 6 7 8 9 10 11\n", m, &apid, &sub, &start, &len), 9);
  EXPECT_STREQ(m, "BAR");
  EXPECT_EQ(len, 9);
  // Numbers are leading integer prefixes, 0 when there is none.
  EXPECT_EQ(split_line("417x 3a c D e 7.5 f g zz\n", m, &apid, &sub, &start, &len), 9);
  EXPECT_EQ(apid, 417);
  EXPECT_EQ(sub, 3);
  EXPECT_EQ(start, 7);
  EXPECT_EQ(len, 0);
}

TEST(split_line, short_lines_leave_outputs_alone) {
  char m[DMAP_MNEMONIC_SIZE] = "KEEP";
  int32_t apid = 1, sub = 2, start = 3, len = 4;
  EXPECT_EQ(split_line("1 2 3 4 5 6 7 8\n", m, &apid, &sub, &start, &len), 8);
  EXPECT_EQ(split_line("\n", m, &apid, &sub, &start, &len), 1);   // the line end is a column
  EXPECT_EQ(split_line("", m, &apid, &sub, &start, &len), 0);
  // A tab is no separator: it joins its neighbours into one column.
  EXPECT_EQ(split_line("404\t0 x FOO y 10 a b 12\n", m, &apid, &sub, &start, &len), 8);
  EXPECT_STREQ(m, "KEEP");
  EXPECT_EQ(apid, 1);
  EXPECT_EQ(len, 4);
}

TEST(split_line, column_longer_than_21_characters) {
  char m[DMAP_MNEMONIC_SIZE] = "KEEP";
  int32_t apid = 1, sub = 2, start = 3, len = 4;
  EXPECT_EQ(split_line("404 0 x ABCDEFGHIJKLMNOPQRSTU y 10 a b 12\n", m, &apid, &sub, &start, &len), 9);
  EXPECT_STREQ(m, "ABCDEFGHIJKLMNOPQRSTU");
  EXPECT_EQ(split_line("404 0 x ABCDEFGHIJKLMNOPQRSTUV y 10 a b 12\n", m, &apid, &sub, &start, &len), -1);
  EXPECT_STREQ(m, "ABCDEFGHIJKLMNOPQRSTU");
}

TEST_F(dmap_test, nine_column_line_gives_start_bit_and_lengths) {
  load_text(0, "404 | 0 | x | FOO | y | 10 | a | b | 12\n404 0 x BAR y 22 a b 3 extra columns\n");
  ASSERT_EQ(map.num_records, 1u);
  EXPECT_STREQ(map.name, "ROOT");
  dmap_node* r = record(404);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->num_entries, 2u);
  const dmap_entry& e = r->entries[0];
  EXPECT_STREQ(e.mnemonic, "FOO");
  EXPECT_EQ(e.start_bit, 58);
  EXPECT_EQ(e.bit_length, 12);
  EXPECT_EQ(e.byte_length, 2);
  EXPECT_EQ(r->entries[1].byte_length, 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(e.curve[c], nullptr);
  EXPECT_STREQ(r->name, "");
}

TEST_F(dmap_test, short_or_blank_line_is_fatal) {
  for (const char* text : {"404 0 x FOO y 10 a b 12\n\n405 0 x BAR y 0 a b 8\n", "404 0 x FOO y 10 a b\n"}) {
    install(nullptr, nullptr, nullptr);
    EXPECT_EXIT(parse_text(0, text), ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(logged_well(pcf(), L1A_DMAP_SHORT_LINE)) << text;
  }
}

TEST_F(dmap_test, line_of_exactly_127_characters_is_one_line) {
  std::string line = "404 0 x FOO y 10 a b 12 ";
  line += std::string(127 - line.size(), 'c');
  ASSERT_EQ(line.size(), 127u);
  load_text(0, line + "\n404 0 x BAR y 30 a b 4\n");
  ASSERT_NE(record(404), nullptr);
  EXPECT_EQ(record(404)->num_entries, 2u);
}

TEST_F(dmap_test, infrared_group_cuts_z_and_skips_x) {
  const std::string text = "414 0 x TEMPZ y 0 a b 16\n414 0 x TEMPX y 0 a b 16\n414 0 x OTHER y 16 a b 8\n";
  load_text(1, text);
  dmap_node* r = record(414);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->num_entries, 2u);
  EXPECT_STREQ(r->entries[0].mnemonic, "TEMP");
  EXPECT_STREQ(r->entries[1].mnemonic, "OTHER");
  free_dmap(&map);
  load_text(0, text);
  ASSERT_EQ(record(414)->num_entries, 3u);
  EXPECT_STREQ(record(414)->entries[0].mnemonic, "TEMPZ");
  EXPECT_STREQ(record(414)->entries[1].mnemonic, "TEMPX");
}

TEST_F(dmap_test, records_by_apid_and_flexible_format) {
  load_text(0,
            "417 9 x A y 0 a b 8\n"
            "416 5 x B y 0 a b 8\n"
            "416 3 x C y 0 a b 8\n"
            "416 4 x G y 0 a b 8\n"
            "404 1 x D y 0 a b 8\n"
            "404 2 x E y 8 a b 8\n"
            "416 5 x F y 8 a b 8\n");
  ASSERT_EQ(map.num_records, 5u);
  // Sorted by APID; the formats of 416 keep their file order.
  EXPECT_EQ(map.records[0].apid, 404);
  EXPECT_EQ(map.records[0].sub_id, 1);   // the sub-identifier of the first line
  EXPECT_EQ(map.records[0].num_entries, 2u);
  const int32_t formats[3] = {5, 3, 4};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(map.records[1 + k].apid, 416);
    EXPECT_EQ(map.records[1 + k].sub_id, formats[k]);
  }
  EXPECT_EQ(map.records[1].num_entries, 2u);
  EXPECT_EQ(map.records[4].apid, 417);
}

TEST_F(dmap_test, start_bit_going_down_warns_at_print_level_two) {
  const char* text = "404 0 x A y 16 a b 8\n404 0 x B y 8 a b 8\n405 0 x C y 0 a b 8\n";
  print_Level1A = 1;
  load_text(0, text);
  EXPECT_FALSE(log_has(pcf(), L1A_DMAP_START_BIT_DOWN));
  EXPECT_EQ(record(404)->entries[1].start_bit, 56);   // stored all the same
  free_dmap(&map);
  print_Level1A = 2;
  load_text(0, text);
  // Only B goes down: the new record of 405 starts again from 0.
  EXPECT_EQ(log_count(pcf(), L1A_DMAP_START_BIT_DOWN), 1);
}

TEST_F(dmap_test, limits_are_fatal) {
  std::string many_records, many_entries;
  for (int a = 1; a <= DMAP_MAX_RECORDS + 1; ++a) many_records += std::to_string(a) + " 0 x M y 0 a b 8\n";
  for (int i = 0; i <= DMAP_MAX_ENTRIES; ++i) many_entries += "404 0 x M y " + std::to_string(i) + " a b 8\n";
  const struct {
    std::string text;
    long code;
  } cases[] = {
      {many_records, L1A_DMAP_TOO_MANY_RECORDS},
      {many_entries, L1A_DMAP_TOO_MANY_ENTRIES},
      {"404 0 x ABCDEFGHIJKLMNOPQRSTUVW y 0 a b 8\n", L1A_DMAP_LONG_COLUMN},
      {"404 0 x M y 0 a b 0\n", L1A_DMAP_BAD_LENGTH},
      {"404 0 x M y 0 a b 33\n", L1A_DMAP_BAD_LENGTH},
      {"404 0 x M y -8 a b 8\n", L1A_DMAP_OUTSIDE_PACKET},
      {"404 0 x M y 65529 a b 8\n", L1A_DMAP_OUTSIDE_PACKET},   // one bit past the 8198-byte packet buffer
  };
  for (const auto& c : cases) {
    install(nullptr, nullptr, nullptr);
    EXPECT_EXIT(parse_text(0, c.text), ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(logged_well(pcf(), c.code)) << c.code;
  }
  // The last bit of the buffer is still inside.
  load_text(0, "404 0 x M y 65528 a b 8\n404 0 x N y 65504 a b 32\n");
  EXPECT_EQ(record(404)->num_entries, 2u);
  EXPECT_EQ(record(404)->entries[1].start_bit + 32, DMAP_PACKET_BUFFER * 8);
}

TEST_F(dmap_test, find_index_prefix_rules) {
  load_text(0,
            "414 0 x CABBTEMP4 y 0 a b 8\n"
            "414 0 x CABBTEMP y 8 a b 8\n"
            "414 0 x PREFIX_SCANNUMBER_H1 y 16 a b 8\n"
            "414 0 x AB y 24 a b 8\n");
  dmap_node* r = record(414);
  print_Level1A = 3;
  EXPECT_EQ(find_index(r, "CABBTEMP", 1), 0);   // the first stored name it begins
  EXPECT_EQ(find_index(r, "CABBTEMP4", 1), 0);
  EXPECT_EQ(find_index(r, "SCANNUMBER_H1", 1), 2);   // after a seven-character prefix
  EXPECT_EQ(find_index(r, "SCANNUMBER", 1), 2);
  EXPECT_EQ(find_index(r, "PREFIX_SCAN", 1), 2);
  EXPECT_EQ(find_index(r, "AB", 1), 3);
  EXPECT_FALSE(log_has(pcf(), L1A_DMAP_NO_MNEMONIC));
  EXPECT_EQ(find_index(r, "FOOTPRTLOC_H1", 0), -1);
  EXPECT_FALSE(log_has(pcf(), L1A_DMAP_NO_MNEMONIC));
  EXPECT_EQ(find_index(r, "FOOTPRTLOC_H1", 1), -1);
  EXPECT_EQ(log_count(pcf(), L1A_DMAP_NO_MNEMONIC), 1);
  EXPECT_NE(pcf().log().find("FOOTPRTLOC_H1"), std::string::npos);
}

TEST_F(dmap_test, free_dmap_empties_the_tree) {
  load_text(0, "404 0 x A y 0 a b 8\n405 0 x B y 0 a b 8\n");
  EXPECT_EQ(free_dmap(&map), 0);
  EXPECT_EQ(map.num_records, 0u);
  EXPECT_EQ(map.records, nullptr);
  EXPECT_EQ(map.entries, nullptr);
  EXPECT_STREQ(map.name, "");
  EXPECT_EQ(free_dmap(&map), 0);   // a second release is harmless
}

// Switch links, through the full start-up with curve tables (infrared group).
TEST_F(dmap_test, switch_links_within_a_record) {
  install("1|LIN|0|1|0|0|0|0\n",
          "1|A|1|S|0|-|SEL|0|0\n"
          "2|A|1|S|0|-|SEL|1|1\n"
          "3|B|1|U|0|-|NOWHERE|0|0\n",
          "404 0 x SEL y 0 a b 8\n"
          "404 0 x A y 8 a b 8\n"
          "404 0 x B y 16 a b 8\n"
          "405 0 x A y 0 a b 8\n"
          "404 0 x A y 24 a b 8\n");
  print_Level1A = 1;
  load(1);
  dmap_node* r404 = record(404);
  ASSERT_EQ(r404->num_entries, 4u);
  EXPECT_EQ(r404->entries[1].switch_difference[CURVE_PLAIN], -1);   // SEL is one entry before
  // Appended after the record's links were resolved: stays 0.
  EXPECT_EQ(r404->entries[3].switch_difference[CURVE_PLAIN], 0);
  EXPECT_NE(r404->entries[3].curve[CURVE_PLAIN], nullptr);
  // A switch that no entry carries: 0, and the error names it.
  EXPECT_EQ(r404->entries[2].switch_difference[CURVE_PLAIN], 0);
  EXPECT_TRUE(logged_well(pcf(), L1A_DMAP_NO_SWITCH));
  EXPECT_NE(pcf().log().find("NOWHERE"), std::string::npos);
  // In the record of 405 (the last created, resolved at the end) A has no SEL either.
  EXPECT_EQ(record(405)->entries[0].switch_difference[CURVE_PLAIN], 0);
  EXPECT_EQ(log_count(pcf(), L1A_DMAP_NO_SWITCH), 2);
}

TEST_F(dmap_test, missing_switch_is_silent_at_print_level_zero) {
  install("1|LIN|0|1|0|0|0|0\n", "1|B|1|U|0|-|NOWHERE|0|0\n", "404 0 x B y 0 a b 8\n");
  load(1);
  EXPECT_FALSE(log_has(pcf(), L1A_DMAP_NO_SWITCH));
}

TEST_F(dmap_test, missing_file_is_fatal) {
  install("1|LIN|0|1|0|0|0|0\n", "1|B|1|U|0|-||0|0\n", nullptr);
  EXPECT_EXIT(load(0), ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(logged_well(pcf(), L1A_DMAP_OPEN));
}

TEST_F(dmap_test, opening_is_logged_at_print_level_three) {
  install("1|LIN|0|1|0|0|0|0\n", "1|B|1|U|0|-||0|0\n", "404 0 x B y 0 a b 8\n");
  print_Level1A = 3;
  load(0);
  EXPECT_TRUE(logged_well(pcf(), L1A_DMAP_OPENED));
  EXPECT_TRUE(logged_well(pcf(), L1A_POLY_OPENED));
  EXPECT_TRUE(logged_well(pcf(), L1A_CURVE_OPENED));
  EXPECT_EQ(log_problems(pcf()), "");
}

}  // namespace
