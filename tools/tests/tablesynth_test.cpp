// Table synthesiser: the generated tables keep the layout rules, load cleanly, convert as
// the synthesiser says, and their polynomials agree with numpy.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "dmap_tables_test.h"

namespace {

// Builds the synthetic tables in memory before each test and compares what the table check, the
// loaders and the converters make of them with what the synthesiser says. Some tests damage one
// field or curve in the tables and look for the resulting message. Others install and load the
// tables into the shared map, put raw counts into its entries and compare DNtoEU with
// tablesynth_value. Tables are installed before loading, EDC_EU_value is set before a
// side-dependent conversion, and the map is freed before another instrument group is loaded into
// it.
class tablesynth_test : public tables_test {
 protected:
  void SetUp() override {
    tables_test::SetUp();
    tablesynth_build(&tables, tablesynth_options{});
  }
  // The format number counts only for 416 and 417; for another APID the first record matches
  // whatever sub_id is given. The result is null when nothing matches, and the callers use it
  // without a test.
  synth_record* rec(int apid, int sub_id = 0) {
    for (synth_record& r : tables.records)
      if (r.apid == apid && (!(apid == 416 || apid == 417) || r.sub_id == sub_id)) return &r;
    return nullptr;
  }
  // Problems the check reports after a change, joined.
  std::string problems_after_change() {
    // The count returned by the check is ignored because the callers search the text. With no
    // problems the string is empty, so their search gives npos and the test fails.
    std::vector<std::string> p;
    tablesynth_check(tables, &p);
    std::string s;
    for (const auto& x : p) s += x + "\n";
    return s;
  }
  // Loaded entry of a synthesised field (the name the loader of the group keeps).
  dmap_entry* loaded(const synth_record& r, const synth_field& f, int instrument) {
    std::string name = f.name;
    // Group 1 is searched without a final Z, so a field ending in TEMPZ is looked up as one ending
    // in TEMP. The other groups are searched by the unchanged name.
    if (instrument == 1 && name.back() == 'Z') name.pop_back();
    return entry(record(r.apid, r.sub_id), name.c_str());
  }

  synth_tables tables;
};

TEST_F(tablesynth_test, generated_tables_keep_the_layout_rules) {
  std::vector<std::string> problems;
  EXPECT_EQ(tablesynth_check(tables, &problems), 0) << (problems.empty() ? "" : problems[0]);
  tablesynth_build(&tables, tablesynth_options{true});
  EXPECT_EQ(tablesynth_check(tables, &problems), 0) << (problems.empty() ? "" : problems[0]);
  // Every APID of the index tables has a record; 416 and 417 have several formats.
  for (const mnemonic_index& m : mnemonic_indexes) EXPECT_NE(tablesynth_record(tables, m.apid, 3 + (m.apid == 417)), nullptr);
  // The loop asks for format 3 of 416 and format 4 of 417, so these two lines cover a further
  // format of each.
  EXPECT_NE(tablesynth_record(tables, 416, 5), nullptr);
  EXPECT_NE(tablesynth_record(tables, 417, 6), nullptr);
}

TEST_F(tablesynth_test, check_catches_the_traps) {
  // Only the names change places; the bit positions, kinds and lengths stay where they were. That
  // alters the order of the names without disturbing the layout, so the message comes from the
  // binding of names.
  auto swap_names = [](synth_record* r, const char* a, const char* b) {
    std::swap(r->fields[tablesynth_field_index(*r, a)].name, r->fields[tablesynth_field_index(*r, b)].name);
  };
  // Each later trap starts by restoring this copy. Without that, a message could come from damage
  // done by an earlier trap.
  const synth_tables pristine = tables;
  // A longer name before the exact one binds the listed name to it.
  swap_names(rec(257), "AS1_TS_IFAMPCH11", "AS1_TS_IFAMPCH1114");
  EXPECT_NE(problems_after_change().find("AS1_TS_IFAMPCH11 binds to AS1_TS_IFAMPCH1114"), std::string::npos);
  tables = pristine;
  swap_names(rec(414), "OPMODE", "OPMODE_MODE");
  EXPECT_NE(problems_after_change().find("OPMODE binds to IRENG1_OPMODE_MODE"), std::string::npos);
  // A run broken by a foreign entry.
  tables = pristine;
  // The expected message names a different entry from the one damaged here: it reports the run by
  // the entry it follows.
  rec(262)->fields[tablesynth_field_index(*rec(262), "AS1_VA_RADDTSC25CH07")].kind = SYNTH_STATUS;
  EXPECT_NE(problems_after_change().find("after AS1_VA_RFLPOS1SC22_1 is not a count"), std::string::npos);
  tables = pristine;
  rec(416, 5)->fields[tablesynth_field_index(*rec(416, 5), "FPSCANANG_060")].kind = SYNTH_STATUS;
  EXPECT_NE(problems_after_change().find("after FPSCANANG_023 is not a scene angle"), std::string::npos);
  // The checksum must end the packet; the format identifier sits at bytes 18-19.
  tables = pristine;
  // The checksum field stays where it is, so the longer packet now has two bytes after it.
  rec(405)->length += 2;
  EXPECT_NE(problems_after_change().find("checksum"), std::string::npos);
  tables = pristine;
  rec(417, 6)->fields[tablesynth_field_index(*rec(417, 6), "ENGDATAFORMT2")].start += 8;
  EXPECT_NE(problems_after_change().find("bytes 18-19"), std::string::npos);
  // A curve name that sorts between the side curves of another.
  tables = pristine;
  // The side curves end in X and Z, so a name ending in Y comes between them in name order, even
  // though it is appended at the end of the vector.
  tables.curves.push_back({"IRENG1_CABBTEMP3Y", 10, 'U', 0, "", 0, 0, "K"});
  EXPECT_NE(problems_after_change().find("IRENG1_CABBTEMP3 are not adjacent"), std::string::npos);
  // An infrared mnemonic ending in X is skipped by the infrared group.
  tables = pristine;
  rec(414)->fields[tablesynth_field_index(*rec(414), "SPTEMP")].name = "IRENG1_SPTEMPX";
  EXPECT_NE(problems_after_change().find("would be skipped"), std::string::npos);
}

// The generated tables load in every group without a message above informational level,
// and every engineering value converts as the synthesiser computes it and inverts back.
TEST_F(tablesynth_test, values_convert_and_invert) {
  for (int instrument : {0, 1, 2}) {
    print_Level1A = 3;
    // A fatal failure inside the helper returns only from the helper. This wrapper also ends the
    // test, so no conversion is tried on a map that did not load.
    ASSERT_NO_FATAL_FAILURE(load_generated(tables, instrument));
    EXPECT_EQ(log_problems(pcf()), "") << instrument;
    print_Level1A = 0;
    int checked = 0;
    for (const synth_record& r : tables.records) {
      if (!tablesynth_apid_in_group(r.apid, instrument)) continue;
      for (const synth_field& f : r.fields) {
        if (f.kind != SYNTH_VALUE) continue;
        dmap_entry* e = loaded(r, f, instrument);
        ASSERT_NE(e, nullptr) << f.name;
        // The shift is done in 64 bits so that a 32-bit field gives 4294967295; shifting a 32-bit
        // one by 32 would be undefined. A 12-bit field gives 4095.
        const uint32_t top = static_cast<uint32_t>((uint64_t{1} << f.bits) - 1);
        for (int board : {1, 2}) {
          EDC_EU_value = board;
          // Both ends, a third of the range and the two counts around the middle are tried. For 16
          // bits these are 0, 21845, 32767, 32768 and 65535.
          for (uint32_t count : {0u, top / 3, top / 2, top / 2 + 1, top}) {
            set_raw(e, count);
            int32_t status = -1;
            int expected_status = -1;
            const double want = tablesynth_value(tables, instrument, f, count, board, 0, &expected_status);
            EXPECT_EQ(expected_status, EU_OK) << f.name;
            EXPECT_DOUBLE_EQ(DNtoEU(e, &status), want) << f.name << " count " << count << " board " << board;
            EXPECT_EQ(status, EU_OK);
            uint32_t back = 0;
            // The inverse must return exactly the count it started from, so two counts of a field
            // may not share one value at these points.
            ASSERT_TRUE(tablesynth_count(tables, instrument, f, want, board, 0, &back)) << f.name << " " << want;
            EXPECT_EQ(back, count) << f.name;
            ++checked;
          }
          // Only group 1 is converted for both sides of the electronics; the others leave the loop
          // after board 1.
          if (instrument != 1) break;
        }
      }
    }
    // Guards against a pass that succeeds because the group and kind filters left nothing to
    // convert.
    EXPECT_GT(checked, 100) << instrument;
    // The next pass loads another group into the same map. Entry pointers taken from this one must
    // not be used after this call.
    free_dmap(&map);
  }
}

TEST_F(tablesynth_test, chopper_voltages_and_out_of_range_values) {
  install_generated(tables, 1);
  load(1);
  EDC_EU_value = 1;
  const synth_record& r = *tablesynth_record(tables, 414, 0);
  for (const char* name : {"CHPOWERV0A", "CHPOWERV0B"}) {
    const synth_field& f = r.fields[tablesynth_field_index(r, name)];
    for (double volts : {0.3, 4.2, 4.5, 4.7}) {
      uint32_t count = 0;
      ASSERT_TRUE(tablesynth_count(tables, 1, f, volts, 1, 0, &count));
      dmap_entry* e = loaded(r, f, 1);
      set_raw(e, count);
      int32_t status = -1;
      // The tolerance is half a count of a 12-bit, 5 volt scale, about 0.00061 V, which is the
      // most that rounding to the nearest count can cost.
      EXPECT_NEAR(DNtoEU(e, &status), volts, 5.0 / 4096 / 2 + 1e-12) << name;
    }
    uint32_t count = 0;
    // Values outside the range must be refused, not clamped to the nearest end.
    EXPECT_FALSE(tablesynth_count(tables, 1, f, 6.0, 1, 0, &count));
    EXPECT_FALSE(tablesynth_count(tables, 1, f, -0.01, 1, 0, &count));
  }
  // A side-dependent temperature: the same kelvins need different counts on each side.
  const synth_field& bb3 = r.fields[tablesynth_field_index(r, "CABBTEMP3")];
  uint32_t a = 0, b = 0;
  ASSERT_TRUE(tablesynth_count(tables, 1, bb3, 308.0, 1, 0, &a));
  ASSERT_TRUE(tablesynth_count(tables, 1, bb3, 308.0, 2, 0, &b));
  EXPECT_NE(a, b);
  // A status word has no curve: its value is its count plus 0.001.
  const synth_field& opmode = r.fields[tablesynth_field_index(r, "OPMODE")];
  int status = -1;
  EXPECT_DOUBLE_EQ(tablesynth_value(tables, 1, opmode, 2, 1, 0, &status), 2.001);
  EXPECT_EQ(status, EU_NO_CURVE);
}

// The temperatures that the infrared calibration puts into the Planck function are kelvin on
// both sides of the electronics: their curves say K and hold the temperatures of an instrument
// near room temperature (a table in Celsius would not reach 330).
TEST_F(tablesynth_test, planck_temperatures_are_kelvin_on_both_sides) {
  const char* names[] = {"SCMIRRORTEMPZ", "SCHEADTEMP1", "CABBTEMP3",   "CABBTEMP4",
                         "CABBTEMPV1A",   "CABBTEMPV1B", "CABBTEMPV2A", "CABBTEMPV2B"};
  int checked = 0;
  for (const synth_record& r : tables.records) {
    if (r.apid != 414 && r.apid != 416) continue;
    for (const char* name : names) {
      const int k = tablesynth_field_index(r, name);
      // Checked before the cast below, which would turn a negative index into a huge one.
      ASSERT_GE(k, 0) << name << " in " << r.apid << "/" << r.sub_id;
      const synth_field& f = r.fields[static_cast<size_t>(k)];
      // Removing the Z first lets one base name match the plain curve and both side curves. If no
      // curve matches, the loop below passes silently; the EU_OK test further down is what demands
      // one.
      std::string base = f.name;
      if (base.back() == 'Z') base.pop_back();
      for (const synth_segment& c : tables.curves) {
        if (c.name == base || c.name == base + "Z" || c.name == base + "X") {
          EXPECT_EQ(c.units, "K") << c.name;
        }
      }
      for (int board : {1, 2}) {
        for (double kelvin : {200.0, 265.0, 308.0, 330.0}) {
          uint32_t count = 0;
          ASSERT_TRUE(tablesynth_count(tables, 1, f, kelvin, board, 0, &count)) << name << " " << kelvin;
          int status = -1;
          EXPECT_NEAR(tablesynth_value(tables, 1, f, count, board, 0, &status), kelvin, 0.01) << name;
          EXPECT_EQ(status, EU_OK);
          ++checked;
        }
      }
    }
  }
  // At least three records (414 and two formats of 416), eight names, two sides and four
  // temperatures: 192 checks.
  EXPECT_GE(checked, 3 * 8 * 2 * 4);
}

TEST_F(tablesynth_test, checksums_and_format_identifiers_in_the_loaded_map) {
  install_generated(tables, 1);
  load(1);
  for (const synth_record& r : tables.records) {
    // Group 1 holds the APIDs from 404 up, so lower ones have no record in this map.
    if (r.apid < 404) continue;
    dmap_node* n = record(r.apid, r.sub_id);
    ASSERT_NE(n, nullptr);
    const dmap_entry& last = n->entries[n->num_entries - 1];
    EXPECT_NE(std::string(last.mnemonic).find("CHECKSUM"), std::string::npos);
    // The two checksum bytes must be the last of the packet: for a length of 100 the field starts
    // at bit 784, and 784 / 8 + 2 = 100.
    EXPECT_EQ(last.start_bit / 8 + 2, r.length) << r.apid;
    EXPECT_EQ(last.bit_length, 16);
    if (r.apid >= 414) {
      // Even APIDs carry the first identifier and odd ones the second; either way it must start at
      // bit 144, which is byte 18.
      const int32_t k = find_index(n, r.apid % 2 == 0 ? "ENGDATAFORMT1" : "ENGDATAFORMT2", 1);
      ASSERT_GE(k, 0);
      EXPECT_EQ(n->entries[k].start_bit, 18 * 8);
      EXPECT_EQ(n->entries[k].bit_length, 16);
    }
    EXPECT_LE(r.length, DMAP_PACKET_BUFFER);
  }
}

TEST_F(tablesynth_test, generated_polynomials_agree_with_numpy) {
  const std::vector<double> counts = {0, 1000, 20000, 32767, 32768, 50000, 65535};
  // Converted values, and the polynomial (c0..c5) of the segment each count falls in.
  std::vector<double> got;
  // Filled in step with got, so that got[i] is the converted value of cases[i].
  std::vector<std::pair<std::vector<double>, double>> cases;
  auto probe = [&](dmap_entry* e, int slot, const std::string& what) {
    ASSERT_NE(e, nullptr) << what;
    for (double x : counts) {
      set_raw(e, static_cast<uint32_t>(x));
      int32_t status = -1;
      got.push_back(DNtoEU(e, &status));
      ASSERT_EQ(status, EU_OK) << what << " " << x;
      // Segments are taken in rising order of their upper limit, and the first one that reaches
      // the count is used: with a limit of 32767, count 32768 moves on to the next. The walk has
      // no end test, so the last segment must reach 65535.
      const calcurve_record* seg = e->curve[slot];
      while (seg->high < static_cast<int64_t>(x)) ++seg;
      ASSERT_NE(seg->poly, nullptr);
      // The six coefficients are copied because the map they belong to is freed before numpy is
      // run.
      cases.emplace_back(std::vector<double>(seg->poly->coef, seg->poly->coef + 6), x);
    }
  };
  install_generated(tables, 1);
  load(1);
  struct ir_probe {
    const char* field;
    int apid, board, slot;
  };
  // The slot must agree with the board: DNtoEU follows EDC_EU_value, while the slot picks the
  // polynomial handed to numpy. CABBTEMP3 appears twice to cover both side curves.
  const ir_probe ir[] = {{"CABBTEMPV1A", 414, 1, CURVE_PLAIN}, {"CABBTEMP3", 414, 1, CURVE_SIDE_A},
                         {"CABBTEMP3", 414, 2, CURVE_SIDE_B},  {"FPDETTEMPVA", 414, 1, CURVE_PLAIN},
                         {"SPTEMP", 416, 2, CURVE_PLAIN}};
  for (const ir_probe& p : ir) {
    EDC_EU_value = p.board;
    const synth_record& r = *tablesynth_record(tables, p.apid, p.apid == 416 ? 3 : 0);
    probe(loaded(r, r.fields[tablesynth_field_index(r, p.field)], 1), p.slot, p.field);
  }
  free_dmap(&map);
  install_generated(tables, 0);
  load(0);
  for (const char* name : {"AS1_TS_LOCH03", "AS1_TS_A11WRMLD1", "AS2_TS_WRMLDCENTER", "HSB_TS_MIXER17"}) {
    dmap_entry* e = nullptr;
    // Searches record by record and stops at the first that has the name; if none has it, the null
    // pointer fails inside probe.
    for (uint32_t i = 0; i < map.num_records && !e; ++i) e = entry(&map.records[i], name);
    probe(e, CURVE_PLAIN, name);
  }
  const std::vector<double> want = numpy_polyval(cases);
  ASSERT_EQ(want.size(), cases.size()) << "numpy could not be run by /usr/bin/python3";
  // The tolerance is relative for values above 1 and absolute below, so results near zero are not
  // held to an impossibly small difference.
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-12 * std::max(1.0, std::fabs(want[i]))) << "case " << i;

  // Hand-computed: the warm-load curve's upper range is -84.4 + 3.2e-3 x.
  dmap_entry* load_prt = nullptr;
  for (uint32_t i = 0; i < map.num_records && !load_prt; ++i) load_prt = entry(&map.records[i], "AS2_TS_WRMLD1");
  // 3.2e-3 * 40000 = 128, and 128 - 84.4 = 43.6.
  set_raw(load_prt, 40000);
  int32_t status = -1;
  EXPECT_NEAR(DNtoEU(load_prt, &status), 43.6, 1e-9);
}

TEST_F(tablesynth_test, program_writes_the_four_files) {
  const std::string exe = std::string(BINARY_DIR) + "/tools/tablesynth";
  const std::string dir = pcf().dir();
  if (!std::ifstream(exe).good()) GTEST_SKIP() << "the tablesynth program is not built: " << exe;
  ASSERT_EQ(std::system((exe + " " + dir + " > /dev/null").c_str()), 0);
  // The data maps have one line per field: the first covers all records, the second only those
  // with APIDs from 404 up.
  size_t lines_all = 0, lines_ir = 0;
  for (const synth_record& r : tables.records) {
    lines_all += r.fields.size();
    if (r.apid >= 404) lines_ir += r.fields.size();
  }
  const struct {
    const char* name;
    size_t lines;
  } files[] = {{"l1a_datamap.txt", lines_all},
               {"l1a_datamap_vesk.txt", lines_ir},
               {"l1a_calcurves.txt", tables.curves.size()},
               {"l1a_polynomials.txt", tables.polys.size()}};
  for (const auto& f : files) {
    std::ifstream in(dir + "/" + f.name);
    ASSERT_TRUE(in.good()) << f.name;
    size_t n = 0;
    std::string line;
    while (std::getline(in, line)) {
      ++n;
      EXPECT_LE(line.size(), 127u) << f.name;
    }
    // Blank or heading lines would be counted too, so each file must hold exactly one line per
    // item. The program must also build the same tables as the fixture's default options.
    EXPECT_EQ(n, f.lines) << f.name;
  }
  EXPECT_NE(std::system((exe + " > /dev/null 2>&1").c_str()), 0);   // no directory given
}

}  // namespace
