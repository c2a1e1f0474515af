// Engineering-unit conversion: the record parser, the polynomial and calibration-curve
// tables, curve building and DNtoEU.
#include <cmath>
#include <string>

#include "dmap_tables_test.h"
#include "status_codes.h"

namespace {

using eu_test = tables_test;

// Row with key 1 and coefficients 0, 1, 0, 0, 0, 0, the polynomial 0 + 1 * count. A curve that
// names key 1 therefore gives back the count unchanged, so a different result comes from the curve
// handling and not from the polynomial.
const char* const k_linear = "1|LINEAR|0|1|0|0|0|0\n";

TEST(recparse, white_space_removed_and_split_at_bars) {
  int32_t n = 0;
  char** f = recparse(" 1 2 | A\tB |x|\r\n", &n);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(f[0], "12");
  EXPECT_STREQ(f[1], "AB");
  EXPECT_STREQ(f[2], "x");
  EXPECT_STREQ(f[3], "");   // a trailing bar adds an empty field
  // A line of white space only still counts as one empty field, so the callers get 1 and not 0.
  f = recparse(" \t \n", &n);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(f[0], "");
  // Forty numbers, each followed by a bar, would make 41 fields. The count has to stop at the
  // limit while the fields kept before it stay intact.
  std::string many;
  for (int i = 0; i < 40; ++i) many += std::to_string(i) + "|";
  f = recparse(many.c_str(), &n);
  EXPECT_EQ(n, RECPARSE_MAX_FIELDS);
  EXPECT_STREQ(f[22], "22");
}

TEST_F(eu_test, polynomial_table_sorted_and_lenient_numbers) {
  // Key 7 stands before key 2 to make the sorting visible. The blank row must not be counted, and
  // the two fields after the sixth coefficient of row 7 are ignored.
  install("7|SEVEN|1|2|3|4|5|6|extra|fields\n"
          "   \n"
          "2|TWO|0.5|abc|1e3|-2|nan|inf\n",
          "1|X|7|U|0|-||0|0\n", "404 0 x X y 0 a b 8\n");
  load(0);
  ASSERT_EQ(num_poly_entries, 2);
  EXPECT_EQ(polyconvTable[0].key, 2);
  EXPECT_STREQ(polyconvTable[0].name, "TWO");
  // For row 2 the text abc, nan and inf all read as 0, while 1e3 is accepted and gives 1000.
  const double want[6] = {0.5, 0, 1000, -2, 0, 0};   // not a number reads as 0
  for (int k = 0; k < 6; ++k) EXPECT_EQ(polyconvTable[0].coef[k], want[k]) << k;
  EXPECT_EQ(polyconvTable[1].key, 7);
  EXPECT_EQ(polyconvTable[1].coef[5], 6.0);
}

TEST_F(eu_test, polynomial_table_failures) {
  std::string too_many;
  // The bound is inclusive, so this builds one row more than the table may hold.
  for (int i = 0; i <= POLYCONV_MAX_ROWS; ++i) too_many += std::to_string(i) + "|P|0|1|0|0|0|0\n";
  // Each text breaks one rule: seven fields where a row needs eight, one row too many, and a name
  // of 44 characters.
  const struct {
    std::string text;
    long code;
  } cases[] = {
      {"1|SHORT|0|1|0|0|0\n", L1A_POLY_SHORT_ROW},
      {too_many, L1A_POLY_TOO_MANY},
      {"1|" + std::string(44, 'N') + "|0|1|0|0|0|0\n", L1A_POLY_LONG_NAME},
  };
  // EXPECT_EXIT runs load in a child process, because a bad table ends the program with code 1.
  // Nothing the child changes in memory reaches this process, so the reason for the exit is
  // checked through the log.
  for (const auto& c : cases) {
    install(c.text.c_str(), "1|X|1|U|0|-||0|0\n", "404 0 x X y 0 a b 8\n");
    EXPECT_EXIT(load(0), ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(logged_well(pcf(), c.code)) << c.code;
  }
  // All three tables are absent here, yet the polynomial table is the one reported, as it is read
  // first.
  install(nullptr, nullptr, nullptr);
  EXPECT_EXIT(load(0), ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(logged_well(pcf(), L1A_POLY_OPEN));
}

TEST_F(eu_test, curve_table_failures) {
  std::string too_many;
  for (int i = 0; i <= CALCURVE_MAX_RECORDS; ++i) too_many += "1|C" + std::to_string(i) + "|1|U|0|-||0|0\n";
  // A row has exactly nine fields. Counted from one, the second is the curve name, the third the
  // polynomial key, the fourth the segment flag, the fifth the scale, the seventh the switch
  // mnemonic, and the last two the low and high bounds. A key must be a plain unsigned integer,
  // and so 1a and -1 are both refused; a scale of 1.5 is refused too.
  const struct {
    std::string text;
    long code;
  } cases[] = {
      {"1|FOO|1|U|0|-||0|0|\n", L1A_CURVE_FIELDS},   // a trailing bar makes ten fields
      {"1|FOO|1|U|0|-||0\n", L1A_CURVE_FIELDS},
      {"1|FOO|1|X|0|-||0|0\n", L1A_CURVE_NO_FLAG},
      {"1|FOO|1a|U|0|-||0|0\n", L1A_CURVE_POLY_KEY},
      {"1|FOO|-1|U|0|-||0|0\n", L1A_CURVE_POLY_KEY},
      {"1|FOO|1|U|1.5|-||0|0\n", L1A_CURVE_SCALE},
      {"1|FOO|1|S|0|-||100000|100001\n", L1A_CURVE_LOW},
      {too_many, L1A_CURVE_TOO_MANY},
      {"1|" + std::string(30, 'N') + "|1|U|0|-||0|0\n", L1A_CURVE_LONG_NAME},
      {"1|FOO|1|U|0|-|" + std::string(31, 'N') + "|0|0\n", L1A_CURVE_LONG_NAME},
  };
  for (const auto& c : cases) {
    install(k_linear, c.text.c_str(), "404 0 x X y 0 a b 8\n");
    EXPECT_EXIT(load(0), ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(logged_well(pcf(), c.code)) << c.code << " " << c.text.substr(0, 60);
  }
  // With the polynomial table in place, loading gets as far as the curve table and stops there.
  install(k_linear, nullptr, nullptr);
  EXPECT_EXIT(load(0), ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(logged_well(pcf(), L1A_CURVE_OPEN));
}

TEST_F(eu_test, curve_fields_and_segment_flags) {
  install(k_linear,
          "\t\n"
          "1|SEG|1|xxS|0|-||0|98.995\n"   // the last S or U is the flag; bounds + 0.01 truncated
          "2|SEG|1|S U|1 2|-||100|200\n"  // white space inside a field is removed
          "3|ONE|1|S|0|-||0|0\n",         // one segment flagged S: taken as U
          "404 0 x ONE y 0 a b 12\n404 0 x SEG y 16 a b 8\n");
  load(0);
  // ONE is the last row of the text but the first record, since the records are sorted by name.
  ASSERT_EQ(num_calcurve_table_entries, 3);
  const calcurve_record* one = &calcurveTable[0];
  EXPECT_STREQ(one->name, "ONE");
  // The row is numbered 3 in the text, so the digits after the name are not the row number.
  EXPECT_STREQ(one->key, "ONE00000");
  EXPECT_EQ(one->segment_flag, 'U');
  // The row gives 0 as its upper bound, which is replaced: ONE is used by a 12-bit entry, so the
  // bound becomes 2^12 = 4096.
  EXPECT_EQ(one->high, 4096);   // 2 to the bit length of the entry that uses it
  EXPECT_TRUE(logged_well(pcf(), L1A_CURVE_ONE_SEGMENT));
  // 98.995 + 0.01 = 99.005, truncated to 99. Without the added 0.01 the bound would be 98, leaving
  // count 99 uncovered before the next segment starts at 100.
  EXPECT_EQ(calcurveTable[1].high, 99);
  EXPECT_EQ(calcurveTable[1].segment_flag, 'S');
  EXPECT_EQ(calcurveTable[2].scale, 12);
  // Without its space the flag field reads SU, whose last letter is U. The curve has two segments,
  // so the flag is changed to S.
  EXPECT_EQ(calcurveTable[2].segment_flag, 'S');   // U in a curve of several segments
  EXPECT_TRUE(logged_well(pcf(), L1A_CURVE_SEGMENT_FLAGS));
  EXPECT_EQ(calcurveTable[2].side_suffix, ' ');
  EXPECT_EQ(num_calcurve_names, 2);
}

TEST_F(eu_test, gap_between_segments_drops_the_curve) {
  // GAP leaves count 100 uncovered between 99 and 101, while GOOD runs on from 99 to 100. One gap
  // removes both GAP records, leaving two of the four rows.
  install(k_linear,
          "1|GAP|1|S|0|-||0|99\n"
          "2|GAP|1|S|0|-||101|200\n"
          "3|GOOD|1|S|0|-||0|99\n"
          "4|GOOD|1|S|0|-||100|200\n",
          "404 0 x GAP y 0 a b 8\n404 0 x GOOD y 8 a b 8\n");
  print_Level1A = 1;
  load(0);
  EXPECT_TRUE(logged_well(pcf(), L1A_CURVE_GAP));
  EXPECT_EQ(num_calcurve_table_entries, 2);
  EXPECT_STREQ(calcurveTable[0].name, "GOOD");
  dmap_node* r = record(404);
  int32_t status = -1;
  dmap_entry* gap = entry(r, "GAP");
  set_raw(gap, 50);
  // Count 50 lay inside the first GAP segment, but the whole curve is gone, so the entry is
  // treated as one without a curve: 50 + 0.001.
  EXPECT_DOUBLE_EQ(DNtoEU(gap, &status), 50.001);
  EXPECT_EQ(status, EU_NO_CURVE);
  dmap_entry* good = entry(r, "GOOD");
  set_raw(good, 150);
  EXPECT_DOUBLE_EQ(DNtoEU(good, &status), 150.0);
  EXPECT_EQ(status, EU_OK);
}

TEST_F(eu_test, segments_count_limits_and_missing_rows) {
  // Polynomial 1 doubles the count and polynomial 2 adds 1000, so the result shows which segment
  // of TWO was used. NOROW names key 9, which does not exist; loading accepts that and only the
  // conversion fails.
  install("1|DOUBLE|0|2|0|0|0|0\n2|OFFSET|1000|1|0|0|0|0\n",
          "1|TWO|1|S|0|-||0|99\n"
          "2|TWO|2|S|0|-||100|200\n"
          "3|NOROW|9|U|0|-||0|0\n"
          "4|HALF|1|U|3|-||0|0\n",
          "404 0 x TWO y 0 a b 16\n404 0 x NOROW y 16 a b 8\n404 0 x HALF y 24 a b 8\n404 0 x BARE y 32 a b 16\n");
  print_Level1A = 1;
  load(0);
  dmap_node* r = record(404);
  int32_t status = -1;
  dmap_entry* two = entry(r, "TWO");
  const struct {
    uint32_t count;
    double value;
    int32_t status;
  } cases[] = {{0, 0, EU_OK}, {99, 198, EU_OK}, {100, 1100, EU_OK}, {200, 1200, EU_OK}, {201, -9999, EU_UNUSABLE}};
  for (const auto& c : cases) {
    set_raw(two, c.count);
    EXPECT_DOUBLE_EQ(DNtoEU(two, &status), c.value) << c.count;
    EXPECT_EQ(status, c.status) << c.count;
  }
  EXPECT_EQ(log_count(pcf(), L1A_CURVE_NO_SEGMENT), 1);   // the count above the highest segment
  dmap_entry* norow = entry(r, "NOROW");
  set_raw(norow, 5);
  EXPECT_EQ(DNtoEU(norow, &status), EU_FILL);
  EXPECT_EQ(status, EU_UNUSABLE);
  // Scale 3: the converted value times 2^-3.
  dmap_entry* half = entry(r, "HALF");
  // Polynomial 1 gives 2 * 100 = 200, and 200 / 8 = 25.
  set_raw(half, 100);
  EXPECT_DOUBLE_EQ(DNtoEU(half, &status), 25.0);
  EXPECT_EQ(status, EU_OK);
  // No curve: count + 0.001, which truncates back to the count.
  dmap_entry* bare = entry(r, "BARE");
  for (uint32_t count : {0u, 1u, 4095u, 65535u}) {
    set_raw(bare, count);
    const double v = DNtoEU(bare, &status);
    EXPECT_EQ(status, EU_NO_CURVE);
    EXPECT_EQ(static_cast<uint32_t>(v), count);
    // A tolerance is needed because the sum is rounded to a double: near 65535 neighbouring
    // doubles are about 7e-12 apart, so taking the count off again does not give exactly 0.001.
    EXPECT_NEAR(v - count, 0.001, 1e-9);
  }
}

TEST_F(eu_test, one_segment_curve_of_a_32_bit_field) {
  install(k_linear, "1|WIDE|1|U|0|-||0|0\n", "404 0 x WIDE y 0 a b 32\n");
  load(0);
  dmap_entry* wide = entry(record(404), "WIDE");
  // 2^32 does not fit in 32 bits, so the bound needs a 64-bit type; a narrower one would lose it
  // and the largest count would find no segment.
  EXPECT_EQ(wide->curve[CURVE_PLAIN]->high, int64_t{1} << 32);
  int32_t status = -1;
  set_raw(wide, 0xFFFFFFFFu);
  EXPECT_DOUBLE_EQ(DNtoEU(wide, &status), 4294967295.0);
  EXPECT_EQ(status, EU_OK);
}

TEST_F(eu_test, switch_count_selects_the_segment) {
  // The bounds 0 to 0 and 1 to 1 apply to the count of the switch field, not to that of VAL.
  // Polynomial 1 returns the count and polynomial 2 adds 1000, which tells the two segments apart.
  install("1|LOW|0|1|0|0|0|0\n2|HIGH|1000|1|0|0|0|0\n",
          "1|VAL|1|S|0|-|RANGEZ|0|0\n"
          "2|VAL|2|S|0|-|RANGEZ|1|1\n",
          "404 0 x RANGE y 0 a b 8\n404 0 x VAL y 8 a b 16\n");
  print_Level1A = 2;
  load(1);
  EXPECT_TRUE(logged_well(pcf(), L1A_CURVE_OTHER_SWITCH));   // switched by another mnemonic
  dmap_node* r = record(404);
  dmap_entry* val = entry(r, "VAL");
  // The switch name RANGEZ is matched to the field RANGE. The difference is the distance in
  // entries from VAL to its switch, and RANGE stands one entry before it.
  ASSERT_EQ(val->switch_difference[CURVE_PLAIN], -1);
  // For an infrared group a board value of 0 or 3 would give the fill value even for a plain
  // curve, so a valid side is set first.
  EDC_EU_value = 1;
  int32_t status = -1;
  set_raw(val, 500);   // the polynomial takes VAL's own count
  // RANGE 0 selects the first segment, 0 + 500 = 500; RANGE 1 selects the second, 1000 + 500 =
  // 1500; RANGE 2 is in neither, so VAL cannot be converted.
  set_raw(entry(r, "RANGE"), 0);
  EXPECT_DOUBLE_EQ(DNtoEU(val, &status), 500.0);
  set_raw(entry(r, "RANGE"), 1);
  EXPECT_DOUBLE_EQ(DNtoEU(val, &status), 1500.0);
  set_raw(entry(r, "RANGE"), 2);
  EXPECT_EQ(DNtoEU(val, &status), EU_FILL);
  EXPECT_EQ(status, EU_UNUSABLE);
}

TEST_F(eu_test, infrared_curve_warnings) {
  // RANGED has two segments but leaves the switch field empty, which draws a warning for each of
  // its records in an infrared group. SELF has the same bounds and names its own mnemonic.
  install(k_linear,
          "1|RANGED|1|S|0|-||0|10\n"
          "2|RANGED|1|S|0|-||11|20\n"
          "3|SELF|1|S|0|-|SELF|0|10\n"
          "4|SELF|1|S|0|-|SELF|11|20\n",
          "404 0 x RANGED y 0 a b 8\n404 0 x SELF y 8 a b 8\n");
  print_Level1A = 2;
  load(1);
  EXPECT_EQ(log_count(pcf(), L1A_CURVE_NO_SWITCH), 2);   // both segments of RANGED; SELF names itself
  EXPECT_FALSE(log_has(pcf(), L1A_CURVE_OTHER_SWITCH));
  // A difference of 0 means that the entry's own count selects the segment.
  EXPECT_EQ(entry(record(404), "SELF")->switch_difference[CURVE_PLAIN], 0);
}

// Infrared group: the board side picks the curve.
TEST_F(eu_test, board_side_picks_the_curve) {
  // A final Z marks the curve of side A and a final X that of side B; a name without either is the
  // plain curve. The constants 100, 200 and 300 show which curve was used: count 5 becomes 105,
  // 205 or 305.
  install("1|SIDE_A|100|1|0|0|0|0\n2|SIDE_B|200|1|0|0|0|0\n3|PLAIN|300|1|0|0|0|0\n",
          "1|IRENG1_TEMPZ|1|U|0|-||0|0\n"
          "2|IRENG1_TEMPX|2|U|0|-||0|0\n"
          "3|IRENG1_VOLT|3|U|0|-||0|0\n"
          "4|IRENG1_BOTHZ|1|U|0|-||0|0\n"
          "5|IRENG1_BOTH|3|U|0|-||0|0\n"
          "6|IRENG1_EDCBOARD|3|U|0|-||0|0\n"
          "7|IRENG2_EDCBOARDZ|1|U|0|-||0|0\n",
          "414 0 x IRENG1_TEMP y 0 a b 16\n"
          "414 0 x IRENG1_VOLT y 16 a b 16\n"
          "414 0 x IRENG1_BOTH y 32 a b 16\n"
          "414 0 x IRENG1_EDCBOARD y 48 a b 2\n"
          "415 0 x IRENG2_EDCBOARD y 0 a b 2\n");
  load(1);
  ASSERT_EQ(EDCBoardApplicable, 1);
  dmap_node* r = record(414);
  dmap_entry* temp = entry(r, "IRENG1_TEMP");
  dmap_entry* volt = entry(r, "IRENG1_VOLT");
  dmap_entry* both = entry(r, "IRENG1_BOTH");
  dmap_entry* board = entry(r, "IRENG1_EDCBOARD");
  dmap_entry* board2 = entry(record(415), "IRENG2_EDCBOARD");
  for (dmap_entry* e : {temp, volt, both}) set_raw(e, 5);
  set_raw(board, 1);
  set_raw(board2, 1);
  // Values 0 and 3 stop the conversion of all three fields, even those with a plain curve, whereas
  // 7 only rules out the side curves. IRENG1_BOTH has a plain and a side A curve and gives 305 for
  // both sides.
  const struct {
    int32_t board;
    double temp, volt, both;
  } cases[] = {
      {1, 105, 305, 305},   // side A; the plain curve takes precedence over a side curve
      {2, 205, 305, 305},
      {0, EU_FILL, EU_FILL, EU_FILL},
      {3, EU_FILL, EU_FILL, EU_FILL},
      {7, EU_FILL, 305, 305},   // an invalid value: only plain curves convert
  };
  for (const auto& c : cases) {
    EDC_EU_value = c.board;
    int32_t s1 = -1, s2 = -1, s3 = -1, sb = -1;
    EXPECT_DOUBLE_EQ(DNtoEU(temp, &s1), c.temp) << c.board;
    EXPECT_DOUBLE_EQ(DNtoEU(volt, &s2), c.volt) << c.board;
    EXPECT_DOUBLE_EQ(DNtoEU(both, &s3), c.both) << c.board;
    EXPECT_EQ(s1, c.temp == EU_FILL ? EU_UNUSABLE : EU_OK);
    // The board mnemonic itself always takes its plain curve...
    EXPECT_DOUBLE_EQ(DNtoEU(board, &sb), 301.0) << c.board;
    EXPECT_EQ(sb, EU_OK);
    // ... and without one it cannot be converted.
    EXPECT_EQ(DNtoEU(board2, &sb), EU_FILL);
    EXPECT_EQ(sb, EU_UNUSABLE);
  }
  // The microwave groups take the plain curve whatever the board value.
  EDCBoardApplicable = 0;
  // Board value 0 gave the fill value for IRENG1_VOLT above; with the flag off it no longer
  // matters. IRENG1_TEMP has side curves only and so still has nothing to convert it.
  EDC_EU_value = 0;
  int32_t s = -1;
  EXPECT_DOUBLE_EQ(DNtoEU(volt, &s), 305.0);
  EXPECT_EQ(DNtoEU(temp, &s), EU_FILL);
  EXPECT_EQ(s, EU_UNUSABLE);
}

TEST_F(eu_test, fifth_order_polynomials_agree_with_numpy) {
  const std::vector<std::vector<double>> coefs = {
      {-100.0, 7.0e-3, 1.5e-8, -2.0e-13, 1.0e-18, -2.0e-24},
      {273.15, -0.03125, 4.5e-6, 3.25e-10, -7.5e-15, 1.25e-19},
      {1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
  };
  const std::vector<double> counts = {0, 1, 17, 255, 4095, 32768, 50000, 65535};
  std::string polys, curves, dmap;
  char b[256];
  // Polynomial i gets key i + 1, curve M<i> names that key, and its 16-bit field starts at bit 16
  // * i so the fields do not overlap. Seventeen significant digits bring each double back exactly,
  // so the table and numpy work from the same coefficients.
  for (size_t i = 0; i < coefs.size(); ++i) {
    std::snprintf(b, sizeof b, "%zu|P%zu|%.17g|%.17g|%.17g|%.17g|%.17g|%.17g\n", i + 1, i, coefs[i][0], coefs[i][1],
                  coefs[i][2], coefs[i][3], coefs[i][4], coefs[i][5]);
    polys += b;
    std::snprintf(b, sizeof b, "%zu|M%zu|%zu|U|0|-||0|0\n", i + 1, i, i + 1);
    curves += b;
    std::snprintf(b, sizeof b, "404 0 x M%zu y %zu a b 16\n", i, 16 * i);
    dmap += b;
  }
  install(polys.c_str(), curves.c_str(), dmap.c_str());
  load(0);
  std::vector<std::pair<std::vector<double>, double>> cases;
  // The counts run fastest, and the index i * counts.size() + j used below relies on this order.
  for (const auto& c : coefs)
    for (double x : counts) cases.emplace_back(c, x);
  const std::vector<double> want = numpy_polyval(cases);
  // Stops the test here when the answer is short or empty, since the loops below index it without
  // a check.
  ASSERT_EQ(want.size(), cases.size()) << "numpy could not be run by /usr/bin/python3";
  for (size_t i = 0; i < coefs.size(); ++i) {
    dmap_entry* e = entry(record(404), ("M" + std::to_string(i)).c_str());
    for (size_t j = 0; j < counts.size(); ++j) {
      set_raw(e, static_cast<uint32_t>(counts[j]));
      int32_t status = -1;
      const double got = DNtoEU(e, &status);
      EXPECT_EQ(status, EU_OK);
      const double w = want[i * counts.size() + j];
      // The tolerance is relative for results above 1 and absolute below. With all coefficients 1,
      // count 65535 gives about 1.2e24, where neighbouring doubles are more than 1e8 apart, so a
      // fixed 1e-12 could not be met.
      EXPECT_NEAR(got, w, 1e-12 * std::max(1.0, std::fabs(w))) << "polynomial " << i << " count " << counts[j];
    }
  }
}

}  // namespace
