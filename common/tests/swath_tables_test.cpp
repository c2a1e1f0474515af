// Product definition tables: the custom record types as published, the table checks, and
// the number-type helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "swath_io.h"
#include "swath_tables.h"
#include "swath_test_product.h"
#include "test_pcf.h"

namespace {

// The member tables as published: name, type and offset of every member, and the record
// size of each type.
struct member_row {
  const char* name;
  // Number type code, written as a plain number so that a changed NT_ constant shows up as a
  // mismatch here: 5 is a 32-bit float, 20 to 25 are the integer types.
  int32_t type;
  int32_t offset;
};
struct type_row {
  const char* name;
  // Bytes from one record to the next, which can be more than the listed members occupy.
  int32_t size;
  std::vector<member_row> members;
};

// The order matters: position i must describe vesk_types[i]. Members need not fill a record. In
// the first type missing sits at 40 and max_track at 64, and in the last the highest offset is 8
// in a record of 160 bytes, so sizes cannot be derived by adding up the members.
const std::vector<type_row> published = {
    {"Limited Engineering Struct", 80,
     {{"min", 5, 0}, {"max", 5, 4}, {"mean", 5, 8}, {"dev", 5, 12}, {"num_in", 24, 16}, {"num_lo", 24, 20},
      {"num_hi", 24, 24}, {"num_bad", 24, 28}, {"range_min", 5, 32}, {"range_max", 5, 36}, {"missing", 20, 40},
      {"max_track", 24, 64}, {"max_xtrack", 24, 68}, {"min_track", 24, 72}, {"min_xtrack", 24, 76}}},
    {"Unlimited Engineering Struct", 56,
     {{"min", 5, 0}, {"max", 5, 4}, {"mean", 5, 8}, {"dev", 5, 12}, {"num", 24, 16}, {"num_bad", 24, 20},
      {"max_track", 24, 40}, {"max_xtrack", 24, 44}, {"min_track", 24, 48}, {"min_xtrack", 24, 52}}},
    {"VESK Engineering Packet Counts", 8,
     {{"missing_in", 22, 0}, {"missing_ends", 22, 2}, {"checksum_err", 22, 4}, {"good", 22, 6}}},
    {"VESK Science/Calibration Packet Counts", 16,
     {{"missing_in", 22, 0}, {"missing_ends", 22, 2}, {"at_noop", 22, 4}, {"illegal_mode", 22, 6},
      {"special_cal", 22, 8}, {"invalid_data", 22, 10}, {"checksum_err", 22, 12}, {"good", 22, 14}}},
    {"HSB Packet Counts", 26,
     {{"missing_in", 22, 0}, {"missing_ends", 22, 2}, {"at_noop", 22, 4}, {"illegal_mode", 22, 6},
      {"special_cal", 22, 8}, {"invalid_data", 22, 10}, {"partially_invalid", 22, 12}, {"checksum_err", 22, 14},
      {"good", 22, 16}, {"bad_scan_sync", 22, 18}, {"survival_heater", 22, 20}, {"ROM_failed", 22, 22},
      {"RAM_failed", 22, 24}}},
    {"AMSU Packet Counts", 18,
     {{"missing_in", 22, 0}, {"missing_ends", 22, 2}, {"at_noop", 22, 4}, {"illegal_mode", 22, 6},
      {"special_cal", 22, 8}, {"invalid_data", 22, 10}, {"partially_invalid", 22, 12}, {"checksum_err", 22, 14},
      {"good", 22, 16}}},
    {"Color Counts", 60,
     {{"red_lo_limit", 5, 0}, {"red_lo_cnt", 24, 4}, {"to_red_lo", 24, 8}, {"yellow_lo_limit", 5, 12},
      {"yellow_lo_cnt", 24, 16}, {"to_yellow_lo", 24, 20}, {"green_cnt", 24, 24}, {"to_green", 24, 28},
      {"yellow_hi_limit", 5, 32}, {"yellow_hi_cnt", 24, 36}, {"to_yellow_hi", 24, 40}, {"red_hi_limit", 5, 44},
      {"red_hi_cnt", 24, 48}, {"to_red_hi", 24, 52}, {"missing", 20, 56}}},
    {"Reference PRT counts", 8, {{"bad_val", 22, 0}, {"lo_lim", 22, 2}, {"hi_lim", 22, 4}, {"x_scan", 22, 6}}},
    {"Warm PRT counts", 10,
     {{"bad_val", 22, 0}, {"lo_lim", 22, 2}, {"hi_lim", 22, 4}, {"in_scan", 22, 6}, {"x_scan", 22, 8}}},
    {"Profile range check", 160,
     {{"flags", 21, 0}, {"num_hi_50", 21, 1}, {"num_lo_50", 21, 2}, {"num_hi_25", 21, 3}, {"num_lo_25", 21, 4},
      {"num_hi_10", 21, 5}, {"num_lo_10", 21, 6}, {"num_bad", 21, 7}, {"worst_case", 5, 8}}},
};

TEST(VeskTypes, MatchThePublishedMemberTables) {
  ASSERT_EQ(num_vesk_types, 10);
  ASSERT_EQ(published.size(), 10u);
  for (int i = 0; i < num_vesk_types; ++i) {
    const custom_type_entry& t = vesk_types[i];
    SCOPED_TRACE(t.name);
    EXPECT_STREQ(t.name, published[i].name);
    EXPECT_EQ(t.index, i);
    EXPECT_EQ(t.size, published[i].size);
    // A custom type is addressed as NT_CUSTOM_BASE plus its position in the table, so moving an
    // entry would change the meaning of the codes used in field tables.
    EXPECT_EQ(type_size(NT_CUSTOM_BASE + i), published[i].size);
    size_t n = 0;
    for (const custom_member_entry* m = t.members; m->name; ++m, ++n) {
      // The member list ends at a null name, not at a known count. The ASSERT stops the test
      // before published[i].members is indexed past its end; the comparison of n after the loop
      // catches the opposite case, a list that ends too early.
      ASSERT_LT(n, published[i].members.size()) << m->name;
      EXPECT_STREQ(m->name, published[i].members[n].name);
      EXPECT_EQ(m->type, published[i].members[n].type) << m->name;
      EXPECT_EQ(m->offset, published[i].members[n].offset) << m->name;
    }
    EXPECT_EQ(n, published[i].members.size());
  }
  std::vector<std::string> problems;
  EXPECT_EQ(check_vesk_types(&problems), 0);
}

// Both arrays are indexed by field class, 0 to 3. Class 2, for instance, pairs the dimensions
// GeoTrack,GeoXTrack with the class name Full Swath, so the two arrays must keep the same order.
TEST(VeskTypes, DimensionListsAndClassNames) {
  EXPECT_STREQ(dimnames[0], "");
  EXPECT_STREQ(dimnames[1], "GeoTrack");
  EXPECT_STREQ(dimnames[2], "GeoTrack,GeoXTrack");
  EXPECT_STREQ(dimnames[3], "GeoTrack,CalXTrack");
  EXPECT_STREQ(swgeoname[0], "Per Granule");
  EXPECT_STREQ(swgeoname[1], "Along-Track");
  EXPECT_STREQ(swgeoname[2], "Full Swath");
  EXPECT_STREQ(swgeoname[3], "Calibration Full Swath");
}

// ---- table check --------------------------------------------------------------------------

// One broken copy of the test product per case, and the problem the check must name.
struct bad_case {
  const char* what;
  // Changes one thing in the copies it is given. The caller sets d.fields and d.dims after this
  // returns, so a case edits those two tables through the vectors, while other descriptor members
  // such as geo or xtrack can be set directly on d.
  void (*breakit)(swath_descriptor& d, std::vector<swath_field_entry>& fields, std::vector<swath_dim_entry>& dims);
  // Part of the message to look for. It need not be the whole text, which lets a case leave out
  // numbers that depend on the record layout.
  const char* expected;
};

// Inserts before the last entry, which is the nameless terminator. A field appended after it would
// lie beyond the point where a walk over the table stops. The vector must therefore already hold
// its terminator.
void add(std::vector<swath_field_entry>& fields, swath_field_entry f) { fields.insert(fields.end() - 1, f); }

const bad_case bad_cases[] = {
    {"field name over 64 characters",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       add(f, tp_field("a_very_long_field_name_that_goes_on_and_on_past_the_limit_of_hdfeos_", FC_ALONG_TRACK,
                       NT_INT32, TP_LN(counter)));
     },
     "has 68 characters, more than 64"},
    {"member name over 64 characters after expansion",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       // The name alone has 55 characters and is within the limit. Expansion adds a dot and the
       // member name, and 55 + 11 for .max_xtrack gives 66, so the length has to be checked on the
       // expanded names.
       add(f, tp_field("statistics_of_a_quantity_with_a_rather_long_name_xxxxxx", FC_GRANULE,
                       NT_CUSTOM_BASE + VT_LENG, TP_GH(stats)));
     },
     "member field name statistics_of_a_quantity_with_a_rather_long_name_xxxxxx.max_xtrack has 66"},
    {"unknown number type",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       add(f, tp_field("odd", FC_ALONG_TRACK, 7, TP_LN(counter)));
     },
     "field odd has unknown type 7"},
    {"custom type beyond the table",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       // The table has ten types, at base + 0 to base + 9, so base + 10 = 8202 is the first code
       // past its end.
       add(f, tp_field("odd", FC_ALONG_TRACK, NT_CUSTOM_BASE + 10, TP_LN(counter)));
     },
     "field odd has unknown type 8202"},
    {"class out of range",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       add(f, tp_field("odd", 4, NT_INT32, TP_LN(counter)));
     },
     "field odd has class 4, not 0..3"},
    {"offset outside the footprint record",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       // The offset itself is still inside the record, two bytes before its end, but a 4-byte
       // float starting there runs two bytes over. The check has to add the size of the value to
       // the offset.
       add(f, tp_field("odd", FC_FULL_SWATH, NT_FLOAT32, &tp_fp[0], sizeof(tp_footprint) - 2));
     },
     "field odd at offset"},
    {"extra elements running past the footprint record",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       // Spectrum alone fits exactly. With a further dimension of 4 the field would need 4 x 1000
       // x 4 = 16000 bytes from the same offset, where the record has only 4000 for it.
       add(f, tp_field("odd", FC_FULL_SWATH, NT_FLOAT32, TP_FP(spectrum), "Spectrum", TP_SPECTRUM, "Channel", 4));
     },
     "lies outside the"},
    {"offset outside the calibration record",
     [](swath_descriptor& d, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       // The stride is cut from a whole position, 3 x 135 records, to a single record. cal_time is
       // the last member and takes 8 bytes, so four of them reach 24 bytes past the record.
       d.cal_stride = sizeof(tp_cal_rec);
       add(f, tp_field("odd", FC_CALIBRATION, NT_FLOAT64, TP_CR(cal_time), "Channel", 4));
     },
     "calibration record"},
    {"geolocation outside the footprint record",
     [](swath_descriptor& d, std::vector<swath_field_entry>&, std::vector<swath_dim_entry>&) {
       // Latitude at 0 and Longitude at 8 still end within 16 bytes; Time starts at 16 and is the
       // first one outside.
       d.footprint_stride = 16;
     },
     "geolocation field Time at offset 16"},
    {"extra dimension not in the dimension table",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       add(f, tp_field("odd", FC_ALONG_TRACK, NT_INT32, TP_LN(counter), "Nowhere", 1));
     },
     "dimension Nowhere used by odd is not in the dimension table"},
    {"extra dimension of another size",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       add(f, tp_field("odd", FC_ALONG_TRACK, NT_UINT8, TP_LN(flags), "Channel", 5));
     },
     "dimension Channel used by odd has size 4 in the table, 5 expected"},
    {"GeoXTrack of another size than xtrack",
     [](swath_descriptor& d, std::vector<swath_field_entry>&, std::vector<swath_dim_entry>&) { d.xtrack = 4; },
     "dimension GeoXTrack used by the geolocation has size 5 in the table, 4 expected"},
    {"no GeoTrack",
     [](swath_descriptor&, std::vector<swath_field_entry>&, std::vector<swath_dim_entry>& dims) {
       // dims is a copy, so renaming its first entry leaves tp_dims intact for the other cases.
       dims[0].name = "Track";
     },
     "no GeoTrack dimension"},
    {"a second negative dimension",
     [](swath_descriptor&, std::vector<swath_field_entry>&, std::vector<swath_dim_entry>& dims) {
       // Entry 3 is Channel. A size of -1 is accepted for GeoTrack, whose length is open, but not
       // for a second dimension.
       dims[3].size = -1;
     },
     "dimension Channel has size -1"},
    {"class-3 field without calibration footprints",
     [](swath_descriptor& d, std::vector<swath_field_entry>&, std::vector<swath_dim_entry>&) { d.cal_xtrack = 0; },
     "class-3 field cal_counts in a product without calibration footprints"},
    {"duplicate field name",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       add(f, tp_field("counter", FC_ALONG_TRACK, NT_INT32, TP_LN(counter)));
     },
     "name counter is used more than once"},
    {"duplicate name only after custom types are expanded",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       // The table already has a field prt of a custom type, which expands into prt.bad_val up to
       // prt.x_scan. No two table entries share a name here; the clash appears once the expanded
       // names are compared.
       add(f, tp_field("prt.x_scan", FC_FULL_SWATH, NT_INT16, TP_FP(i16)));
     },
     "name prt.x_scan is used more than once"},
    {"a field named like a geolocation field",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       add(f, tp_field("Latitude", FC_FULL_SWATH, NT_FLOAT64, TP_FP(f64)));
     },
     "name Latitude is used more than once"},
    {"geolocation in the wrong order",
     [](swath_descriptor& d, std::vector<swath_field_entry>&, std::vector<swath_dim_entry>&) {
       // Static because d.geo keeps pointing at this array after the lambda has returned, when the
       // check reads it. Swapping the first two entries breaks the required order Latitude,
       // Longitude, Time.
       static swath_geo_entry geo[] = {tp_geo[1], tp_geo[0], tp_geo[2], tp_geo[3]};
       d.geo = geo;
     },
     "geolocation entry 0 is Longitude, Latitude expected"},
    {"geolocation not double",
     [](swath_descriptor& d, std::vector<swath_field_entry>&, std::vector<swath_dim_entry>&) {
       static swath_geo_entry geo[] = {tp_geo[0], tp_geo[1], tp_geo[2], tp_geo[3]};
       geo[2].type = NT_FLOAT32;
       d.geo = geo;
     },
     "geolocation field Time has type 5, not 6"},
    {"text attribute without the size of its area",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       // tp_field leaves text_size at 0 unless told otherwise. The base table passes 24 for
       // qa_flag, the length of its array.
       add(f, tp_field("label", FC_GRANULE, NT_CHAR8, TP_GH(qa_flag)));
     },
     "text attribute label has no text_size"},
    {"used extra slot after an empty one",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       swath_field_entry e = tp_field("odd", FC_ALONG_TRACK, NT_UINT8, TP_LN(flags));
       // Index 1 is the second slot, and the message counts from 1, hence slot 2. Slot 1 stays
       // empty because tp_field was called without a dimension.
       e.extra_dims[1] = {"Flag", 6, 0};
       add(f, e);
     },
     "extra dimension slot 2 used after an empty one"},
    {"line of a field above 1 MiB",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>& dims) {
       // The dimension is added to the table too, so that it is not reported as unknown. One line
       // of the field is 5 footprints x 70000 x 4 = 1400000 bytes, above the limit of 1048576.
       dims.insert(dims.end() - 1, swath_dim_entry{"Huge", 70000, ""});
       add(f, tp_field("huge", FC_FULL_SWATH, NT_FLOAT32, &tp_fp[0], 0, "Huge", 70000));
     },
     "bytes per line, more than 1048576"},
    {"xtrack above 100",
     [](swath_descriptor& d, std::vector<swath_field_entry>&, std::vector<swath_dim_entry>&) { d.xtrack = 101; },
     "xtrack 101 is not in 1..100"},
    {"unknown indexing rule",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       swath_field_entry e = tp_field("odd", FC_ALONG_TRACK, NT_INT32, TP_LN(counter));
       e.index.kind = 3;
       add(f, e);
     },
     "field odd has unknown indexing rule 3"},
    {"indexing rule without scans",
     [](swath_descriptor&, std::vector<swath_field_entry>& f, std::vector<swath_dim_entry>&) {
       // Starts from a valid calibration field, so that the rule keeps its kind and its 135 slots
       // and the missing scan count is what makes it invalid.
       swath_field_entry e = tp_cal_field(tp_field("odd", FC_CALIBRATION, NT_FLOAT32, TP_CR(cal_temp)));
       e.index.scans = 0;
       add(f, e);
     },
     "field odd: indexing rule 2 with 135 slots"},
};

// The baseline for the broken cases: since the unchanged product gives no problems, whatever they
// report comes from their own change.
TEST(SwathTableCheck, TheTestProductPasses) {
  swath_descriptor d = tp_make_descriptor();
  std::vector<std::string> problems;
  EXPECT_EQ(check_swath_tables(&d, &problems), 0);
  for (const std::string& p : problems) ADD_FAILURE() << p;
}

TEST(SwathTableCheck, EachBrokenRuleIsNamed) {
  for (const bad_case& c : bad_cases) {
    SCOPED_TRACE(c.what);
    std::vector<swath_field_entry> fields;
    for (swath_field_entry* f = tp_fields; f->name; ++f) fields.push_back(*f);
    // The loop above stops at the terminator without copying it, so it is added here. The
    // dimension table is copied whole and brings its own.
    fields.push_back(swath_field_entry{});
    std::vector<swath_dim_entry> dims(std::begin(tp_dims), std::end(tp_dims));
    swath_descriptor d = tp_make_descriptor();
    c.breakit(d, fields, dims);
    // Set after breakit, because an insertion can reallocate a vector and would leave an earlier
    // pointer dangling.
    d.fields = fields.data();
    d.dims = dims.data();
    std::vector<std::string> problems;
    const int32_t n = check_swath_tables(&d, &problems);
    EXPECT_GE(n, 1);
    // The return value and the appended messages must agree. A change may break several rules at
    // once (the huge field also overruns its record), so the test asks for at least one problem
    // and then searches them for the expected one.
    EXPECT_EQ(static_cast<size_t>(n), problems.size());
    bool named = false;
    for (const std::string& p : problems) named = named || p.find(c.expected) != std::string::npos;
    EXPECT_TRUE(named) << "expected \"" << c.expected << "\" among:\n"
                       << [&] {
                            std::string all;
                            for (const std::string& p : problems) all += "  " + p + "\n";
                            return all;
                          }();
  }
}

TEST(SwathTableCheck, BrokenCustomTypesAreNamed) {
  const custom_type_entry saved = vesk_types[VT_WARM_PRT];
  // x_scan is a 4-byte integer at offset 8, so it ends at 12 in a record of 10 bytes; bad_val
  // fits. Together with the wrong index this makes exactly two problems.
  static const custom_member_entry outside[] = {{"bad_val", NT_INT16, 0, ""}, {"x_scan", NT_INT32, 8, ""}, {nullptr, 0, 0, nullptr}};
  vesk_types[VT_WARM_PRT].members = outside;
  vesk_types[VT_WARM_PRT].index = 7;
  std::vector<std::string> problems;
  EXPECT_EQ(check_vesk_types(&problems), 2);
  // The type table is global and is put back before the ASSERT, which would leave the function on
  // failure and pass the broken entry on to later tests.
  vesk_types[VT_WARM_PRT] = saved;
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("custom type 8 (Warm PRT counts) has index 7"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("member x_scan of custom type Warm PRT counts at offset 8 (4 bytes) lies outside"),
            std::string::npos)
      << problems[1];
}

TEST(SwathTableCheck, WriterAndReaderStopOnBrokenTables) {
  test_pcf pcf;
  pcf.output(7999, "product.hdf");
  pcf.install();
  static swath_field_entry fields[] = {tp_field("a", FC_ALONG_TRACK, NT_INT32, TP_LN(counter)),
                                       tp_field("a", FC_ALONG_TRACK, NT_INT32, TP_LN(counter)),
                                       swath_field_entry{}};
  swath_descriptor d = tp_make_descriptor("Broken");
  d.fields = fields;
  // The call runs in a child process, which is expected to end with exit code 1. The test itself
  // carries on and can read what the child wrote to the log.
  EXPECT_EXIT(write_scanline(1, 1, 1, 7999, &d, 0, 0, nullptr, &global_version), ::testing::ExitedWithCode(1), "");
  int32_t n = 0;
  EXPECT_EXIT(read_scanline(1, 1, &n, 7999, &d, 0, 0, nullptr, &global_version), ::testing::ExitedWithCode(1), "");
  // The child's log names the rule.
  EXPECT_NE(pcf.log().find("Tables of Broken: name a is used more than once"), std::string::npos) << pcf.log();
  EXPECT_NE(pcf.log().find("The tables of Broken have 1 errors"), std::string::npos) << pcf.log();
}

// ---- number types -------------------------------------------------------------------------

TEST(NumberTypes, SizesAndTexts) {
  struct row {
    int32_t code;
    int32_t size;
    const char* text;
  };
  const row rows[] = {{4, 1, "string of 8-bit characters"}, {5, 4, "32-bit floating-point"},
                      {6, 8, "64-bit floating-point"},      {20, 1, "8-bit integer"},
                      {21, 1, "8-bit unsigned integer"},    {22, 2, "16-bit integer"},
                      {23, 2, "16-bit unsigned integer"},   {24, 4, "32-bit integer"},
                      {25, 4, "32-bit unsigned integer"}};
  for (const row& r : rows) {
    EXPECT_EQ(type_size(r.code), r.size) << r.code;
    EXPECT_STREQ(type_str(r.code), r.text);
  }
  // Installed before the invalid codes are tried, because type_size logs a code it does not know
  // besides returning -999. type_str returns a placeholder text instead.
  test_pcf pcf;
  pcf.install();
  EXPECT_EQ(type_size(3), -999);
  EXPECT_EQ(type_size(NT_CUSTOM_BASE + 10), -999);
  EXPECT_NE(pcf.log().find("Invalid number type code 3"), std::string::npos) << pcf.log();
  EXPECT_STREQ(type_str(7), "******** UNKNOWN TYPE ********");
  EXPECT_STREQ(type_str(NT_CUSTOM_BASE + VT_COLOR_COUNTS), "Color Counts (see below)");
}

TEST(NumberTypes, ValueTexts) {
  // One buffer serves all the calls; each text is compared before the next call overwrites it.
  // Floating-point values are right-aligned in 14 characters and integers in 10, and 3e9 shows the
  // change to exponent form for large values.
  char t[64];
  const float f = 3.25f;
  const double small = 12.5, large = 3e9, negative = -1.5;
  const int8_t i8 = -5;
  const uint16_t u16 = 65534;
  const int32_t i32 = -123456;
  const uint32_t u32 = 4000000000u;
  EXPECT_STREQ(valstr(NT_FLOAT32, &f, t), "        3.2500");
  EXPECT_STREQ(valstr(NT_FLOAT64, &small, t), "       12.5000");
  EXPECT_STREQ(valstr(NT_FLOAT64, &large, t), "    3.0000e+09");
  EXPECT_STREQ(valstr(NT_FLOAT64, &negative, t), "       -1.5000");
  EXPECT_STREQ(valstr(NT_INT8, &i8, t), "        -5");
  EXPECT_STREQ(valstr(NT_UINT16, &u16, t), "     65534");
  EXPECT_STREQ(valstr(NT_INT32, &i32, t), "   -123456");
  EXPECT_STREQ(valstr(NT_UINT32, &u32, t), "4000000000");
  const char text[100] = "Passed";
  EXPECT_STREQ(valstr(NT_CHAR8, text, t), "Passed");
  char longtext[200];
  std::memset(longtext, 'z', sizeof longtext);   // not terminated: cut at 63
  EXPECT_EQ(std::strlen(valstr(NT_CHAR8, longtext, t)), 63u);
  // The value of a custom record is not formatted, just replaced by a fixed text, whereas an
  // unknown code ends the process.
  EXPECT_STREQ(valstr(NT_CUSTOM_BASE + 1, text, t), "(custom type)");
  EXPECT_EXIT(valstr(9, text, t), ::testing::ExitedWithCode(1), "");
}

TEST(NumberTypes, FillValues) {
  unsigned char b[8];
  float f;
  type_fill(NT_FLOAT32, b);
  // Copied out with memcpy because a byte array need not be aligned for a float or double.
  std::memcpy(&f, b, 4);
  EXPECT_EQ(f, -9999.0f);
  double d;
  type_fill(NT_FLOAT64, b);
  std::memcpy(&d, b, 8);
  EXPECT_EQ(d, -9999.0);
  uint16_t u;
  type_fill(NT_UINT16, b);
  std::memcpy(&u, b, 2);
  // An unsigned 16-bit value cannot hold -9999, so this type has a fill value of its own.
  EXPECT_EQ(u, 65534);
}

}  // namespace
