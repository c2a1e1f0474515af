// The level-1A tables under bad input: NUL bytes and zero-filled files are malformed lines,
// empty tables end the run, and values at the ends of their ranges order and join as they
// say.
#include <climits>
#include <string>

#include "dmap_tables_test.h"
#include "status_codes.h"

namespace {

using tables_input_test = tables_test;

const char* const k_poly = "1|LINEAR|0|1|0|0|0|0\n";
const char* const k_curve = "1|C|1|U|0|-||0|0\n";
const char* const k_dmap = "404 0 x C y 0 a b 8\n";

// A table file that holds nothing usable, or a NUL byte, ends the run with a message that
// names the table and the line.
TEST_F(tables_input_test, NulBytesAndEmptyTablesEndTheRun) {
  enum table { POLY, CURVE, DMAP };
  const char* const files[] = {"poly.txt", "curves.txt", "dmap.txt"};
  const struct {
    const char* what;
    table which;
    std::string text;
    long code;
    const char* says;
  } cases[] = {
      {"empty polynomial table", POLY, "", L1A_TABLE_EMPTY, "polynomial table (logical identifier 4010) holds no rows"},
      {"blank polynomial table", POLY, " \n\t\n", L1A_TABLE_EMPTY, "holds no rows"},
      {"zero-filled polynomial table", POLY, std::string(4096, '\0'), L1A_TABLE_BAD_LINE,
       "polynomial table (logical identifier 4010): line 1 holds a NUL byte"},
      {"empty curve table", CURVE, "", L1A_TABLE_EMPTY, "calibration-curve table (logical identifier 4009) holds no curves"},
      {"a NUL line among curves", CURVE, std::string(k_curve) + std::string(5, '\0') + "\n" + k_curve,
       L1A_TABLE_BAD_LINE, "line 2 holds a NUL byte"},
      {"empty data map", DMAP, "", L1A_TABLE_EMPTY, "data map (logical identifier 4001) holds no entries"},
      {"zero-filled data map", DMAP, std::string(300, '\0'), L1A_TABLE_BAD_LINE, "line 1 holds a NUL byte"},
      {"a NUL byte inside a data-map line", DMAP, std::string(k_dmap) + std::string("405 0 x D\0y 0 a b 8\n", 20),
       L1A_TABLE_BAD_LINE, "line 2 holds a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    install(k_poly, k_curve, k_dmap);
    pcf().write_text(files[c.which], c.text);
    EXPECT_EXIT(load(0), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(pcf(), c.code, c.says), 1) << pcf().log();
  }
}

// Two segments of one curve whose first reaches the top of the 64-bit range: nothing can
// follow it, so the curve is dropped as not contiguous (the bound plus one is not formed).
TEST_F(tables_input_test, ASegmentUpToTheTopOfTheRangeIsFollowedByNone) {
  install(k_poly,
          "1|BIG|1|S|0|-||-1e19|1e19\n"
          "2|BIG|1|S|0|-||-1e19|5\n"
          "3|C|1|U|0|-||0|0\n",
          "404 0 x BIG y 0 a b 8\n404 0 x C y 8 a b 8\n");
  print_Level1A = 1;
  load(0);
  EXPECT_EQ(logged(pcf(), L1A_CURVE_GAP, "BIG"), 1) << pcf().log();
  EXPECT_EQ(num_calcurve_table_entries, 1);
  EXPECT_STREQ(calcurveTable[0].name, "C");
}

// Records order by APID over the whole 32-bit range (the difference of two identifiers is
// not formed).
TEST_F(tables_input_test, RecordsOrderByApidAtTheEndsOfTheRange) {
  dmap_node low{}, high{}, mid{};
  low.apid = INT32_MIN;
  high.apid = INT32_MAX;
  mid.apid = 5;
  EXPECT_LT(comp_dmap(&low, &mid), 0);
  EXPECT_GT(comp_dmap(&mid, &low), 0);
  EXPECT_LT(comp_dmap(&low, &high), 0);
  EXPECT_GT(comp_dmap(&high, &low), 0);
  EXPECT_EQ(comp_dmap(&mid, &mid), 0);
  install(k_poly, k_curve, "5 0 x A y 0 a b 8\n-2147483648 0 x B y 0 a b 8\n2147483647 0 x C y 0 a b 8\n");
  load(0);
  ASSERT_EQ(map.num_records, 3u);
  EXPECT_EQ(map.records[0].apid, INT32_MIN);
  EXPECT_EQ(map.records[1].apid, 5);
  EXPECT_EQ(map.records[2].apid, INT32_MAX);
}

}  // namespace
