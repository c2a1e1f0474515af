// The product definition tables of every level-1A and level-1B product, one row each: the
// descriptor and its table sizes, the rules of the tables, a round trip of every field
// through the swath writer and reader with distinct values, and for the level-1B products a
// short granule read by an independent client (pyhdf). Where the values of some fields live.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "l1a_records.h"
#include "l1a_tables.h"
#include "l1b_tables.h"
#include "l1bmw_tables.h"
#include "swath_expectations.h"
#include "swath_io.h"
#include "table_round_trip.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

// Runs a fixed table of swath products through the real writer and reader: the table kProducts
// gives the expected shape of each descriptor, and the parameterised tests compare the descriptor
// with it, check the table rules and write a pattern granule and read it back. The level-1B rows
// go one step further: their prepare function puts known values in the global records, the
// scanlines are written, and a Python script compares the file with a text of expectations.
// Descriptors and records are globals shared by the tests, so a value set by one test stays until
// something overwrites it. Two plain tests at the end pin field addresses and record lengths.
const char* const kChecker = SOURCE_DIR "/l1a/tests/unpacka_pyhdf.py";

// The level-1B granule values of the pyhdf check: the granule attributes taken from the
// granule header at the last line and a few data values.
void prepare_infrared_vis() {
  // strcpy writes only up to its terminator, so clearing the whole field first keeps bytes of an
  // earlier, longer text from staying behind the new one.
  std::memset(granhdr_vesk.granules_present, 0, sizeof granhdr_vesk.granules_present);
  std::memset(granhdr_vis.granules_present, 0, sizeof granhdr_vis.granules_present);
  std::strcpy(granhdr_vesk.granules_present, "Prev");
  std::strcpy(granhdr_vis.granules_present, "Next");
  // The number must agree with the granule_number line that ShortGranuleOpensInPyhdfAsTheTablesSay
  // adds to its expectations.
  granhdr_vesk.head.granule_number = granhdr_vis.head.granule_number = 240;
  // Clears the whole array, not one footprint: sizeof is taken of the array itself, which works
  // only while the array type is visible here.
  std::memset(&radiance_data_vesk[0], 0, sizeof radiance_data_vesk);
  std::memset(&radiance_data_vis[0], 0, sizeof radiance_data_vis);
  for (int i = 0; i < VESK_FOOTPRINTS; ++i) {
    // Footprint i holds 50 + i, so a line of 90 footprints runs from 50 to 50 + 89 = 139, the two
    // numbers in the radiances line of the L1B_VESK_Science row.
    for (float& r : radiance_data_vesk[i].radiances) r = 50.0f + static_cast<float>(i);
    for (auto& ch : radiance_data_vis[i].radiances)
      for (auto& det : ch)
        for (float& r : det) r = 0.25f;
    // One loop index serves both instruments, so the two arrays need at least VESK_FOOTPRINTS
    // elements each. State 2 is what the value lines of the four infrared and visible rows expect.
    radiance_data_vesk[i].geo.state = radiance_data_vis[i].geo.state = 2;
  }
}
// Sets both microwave instruments whichever product is under test, since the AMSU and HSB rows
// share this function. Unlike prepare_infrared_vis it does not clear the footprints, so their
// other members keep what they held before.
void prepare_microwave() {
  granhdr_amsu.head.granule_number = granhdr_hsb.head.granule_number = 240;
  std::memset(granhdr_amsu.granules_present, 0, sizeof granhdr_amsu.granules_present);
  std::strcpy(granhdr_amsu.granules_present, "All");
  std::memset(granhdr_hsb.granules_present, 0, sizeof granhdr_hsb.granules_present);
  std::strcpy(granhdr_hsb.granules_present, "None");
  for (auto& fp : footprint_l1b_amsu)
    for (float& t : fp.brightness_temp) t = 250.5f;
  // The whole HSB field holds the fill value, so its rows check that -9999 reaches the file as an
  // ordinary number.
  for (auto& fp : footprint_l1b_hsb)
    for (float& t : fp.brightness_temp) t = -9999.0f;
}

// The expected values are written out by hand instead of being taken from the descriptor, so a
// change to a product must be made in both places to pass. In the initialisers the order of the
// members counts, as many neighbours are plain integers that would swap without a compile error.
struct product_row {
  swath_descriptor* d;
  const char* name;
  const char* level;
  int32_t lid;
  int32_t xtrack, cal_xtrack, lines_per_scanset, fp_stride, cal_stride, geo_class;
  int dims, fields;
  const void* granule_header;
  const swath_dim_entry* dim_table;    // shared by a science product and its QA product
  const swath_geo_entry* geo_table;
  int32_t scan_sets;                   // of the round trip and the pyhdf granule
  void (*prepare)();                   // level 1B: the values of the granule pyhdf reads
  const char* values;                  // and what pyhdf must read of them
};

// The name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores and wants no duplicates, so a new product name must keep to that.
std::string row_name(const ::testing::TestParamInfo<product_row>& info) { return info.param.name; }
// GoogleTest finds this by argument-dependent lookup and prints the product name in failures;
// without it the parameter would show as raw bytes.
void PrintTo(const product_row& p, std::ostream* os) { *os << p.name; }

// The level-1A rows come first, because kFirstLevel1B splits the table by position. They have no
// prepare function and no values, while a level-1B row needs both.
const product_row kProducts[] = {
    {&sw1aamsu, "L1A_AMSU", "level1A", 7120, 30, 4, 1, 184, 40, 2, 7, 232, &granhdr_amsu, dim1aamsu, geo_swath1aamsu, 3, nullptr, nullptr},
    {&sw1ahsb, "L1A_HSB", "level1A", 7122, 90, 8, 3, 136, 32, 2, 6, 143, &granhdr_hsb, dim1ahsb, geo_swath1ahsb, 3, nullptr, nullptr},
    {&sw1avesk, "L1A_VESK_Science", "level1A", 7121, 90, 6, 3, 4880, 1950480, 2, 3, 113, &granhdr_vesk, dim1avesk,
     geo_swath1avesk, 3, nullptr, nullptr},
    {&sw1aveskcal, "L1A_VESK_Calibration", "level1A", 7111, 6, 6, 3, 1950480, 1950480, 1, 5, 121, &granhdr_vesk,
     dim1aveskcal, geo_swath1aveskcal, 3, nullptr, nullptr},
    {&sw1aveskqa, "L1A_VESK_QA_Subset", "level1A", 7140, 90, 6, 3, 4880, 1950480, 2, 10, 124, &granhdr_vesk,
     dim1aveskqa, geo_swath1avesk, 3, nullptr, nullptr},
    {&sw1avis, "L1A_VIS_Science", "level1A", 7123, 90, 6, 3, 824, 255960, 2, 6, 121, &granhdr_vis, dim1avis,
     geo_swath1avis, 3, nullptr, nullptr},
    {&sw1aviscal, "L1A_VIS_Calibration", "level1A", 7113, 6, 6, 3, 255960, 255960, 1, 8, 105, &granhdr_vis,
     dim1aviscal, geo_swath1aviscal, 3, nullptr, nullptr},
    {&sw1bvesk, "L1B_VESK_Science", "level1B", 7211, 90, 6, 3, 19216, 19216, 2, 9, 150, &granhdr_vesk, dim1bvesk,
     geo_swath1bvesk, 2, prepare_infrared_vis,
     "attrvalue\tgranules_present\tPrev\nvalue\tstate\t2\t2\nvalue\tradiances\t50\t139\n"},
    {&sw1bveskqa, "L1B_VESK_QA", "level1B", 7251, 90, 6, 3, 19216, 19216, 2, 9, 149, &granhdr_vesk, dim1bvesk,
     geo_swath1bvesk, 2, prepare_infrared_vis, "attrvalue\tgranules_present\tPrev\nvalue\tstate\t2\t2\n"},
    {&sw1bvis, "L1B_VIS_Science", "level1B", 7213, 90, 6, 3, 1784, 1784, 2, 6, 118, &granhdr_vis, dim1bvis,
     geo_swath1bvis, 2, prepare_infrared_vis,
     "attrvalue\tgranules_present\tNext\nvalue\tstate\t2\t2\nvalue\tradiances\t0.25\t0.25\n"},
    {&sw1bvisqa, "L1B_VIS_QA", "level1B", 7253, 90, 6, 3, 1784, 1784, 2, 6, 101, &granhdr_vis, dim1bvis,
     geo_swath1bvis, 2, prepare_infrared_vis, "attrvalue\tgranules_present\tNext\nvalue\tstate\t2\t2\n"},
    {&sw1bamsu, "L1B_AMSU", "level1B", 7210, 30, 4, 1, 440, 440, 2, 9, 136, &granhdr_amsu, dim1bamsu, geo_swath1bamsu,
     2, prepare_microwave, "attrvalue\tgranules_present\tAll\nvalue\tbrightness_temp\t250.5\t250.5\n"},
    {&sw1bamsuqa, "L1B_AMSU_QASup", "level1B", 7250, 30, 4, 1, 440, 440, 2, 9, 236, &granhdr_amsu, dim1bamsu,
     geo_swath1bamsu, 2, prepare_microwave, "attrvalue\tgranules_present\tAll\nvalue\tbrightness_temp\t250.5\t250.5\n"},
    {&sw1bhsb, "L1B_HSB", "level1B", 7212, 90, 8, 3, 280, 280, 2, 7, 115, &granhdr_hsb, dim1bhsb, geo_swath1bhsb, 2,
     prepare_microwave, "attrvalue\tgranules_present\tNone\nvalue\tbrightness_temp\t-9999\t-9999\n"},
    {&sw1bhsbqa, "L1B_HSB_QASup", "level1B", 7252, 90, 8, 3, 280, 280, 2, 7, 180, &granhdr_hsb, dim1bhsb,
     geo_swath1bhsb, 2, prepare_microwave, "attrvalue\tgranules_present\tNone\nvalue\tbrightness_temp\t-9999\t-9999\n"},
};

// GoogleTest builds a new fixture for each test, so every test starts with its own test_pcf, while
// the descriptors behind the rows are shared.
class ProductTables : public ::testing::TestWithParam<product_row> {
 protected:
  void SetUp() override {
    const product_row& p = GetParam();
    // Ties the product's logical id to a file named after it. The pyhdf test builds the same name
    // to find the file, so the two must change together.
    pcf_.output(p.lid, std::string(p.name) + ".hdf");
    pcf_.install();
  }
  test_pcf pcf_;
};

TEST_P(ProductTables, DescriptorAndTableSizes) {
  const product_row& p = GetParam();
  const swath_descriptor& d = *p.d;
  EXPECT_STREQ(d.name, p.name);
  EXPECT_STREQ(d.level, p.level);
  // The metadata id is derived from the product id, for example 7120 gives 17120.
  EXPECT_EQ(d.mcf_lid, p.lid + 10000);
  EXPECT_EQ(d.xtrack, p.xtrack);
  EXPECT_EQ(d.cal_xtrack, p.cal_xtrack);
  EXPECT_EQ(d.lines_per_scanset, p.lines_per_scanset);
  EXPECT_EQ(d.footprint_stride, p.fp_stride);
  EXPECT_EQ(d.cal_stride, p.cal_stride);
  EXPECT_EQ(d.geo_class, p.geo_class);
  EXPECT_EQ(count_dims(d.dims), p.dims);
  EXPECT_EQ(count_fields(d.fields), p.fields);
  EXPECT_EQ(d.granule_header, p.granule_header);
  // Compares addresses, not contents: a science product and its QA product must point to the very
  // same dimension table, and an equal copy would fail.
  EXPECT_EQ(d.dims, p.dim_table);
  EXPECT_EQ(d.geo, p.geo_table);
  // Both ids must be -1, the state without an open file. As the descriptors are global, a test
  // that ran earlier in the same process and left an id set would also show up here.
  EXPECT_EQ(d.read_file_id, -1);
  EXPECT_EQ(d.write_file_id, -1);
}

TEST_P(ProductTables, SatisfyTheTableRules) {
  const product_row& p = GetParam();
  // Takes nothing from the row, so it gives the same answer for each product.
  EXPECT_EQ(check_vesk_types(nullptr), 0);
  std::vector<std::string> problems;
  EXPECT_EQ(check_swath_tables(p.d, &problems), 0);
  // Reports each collected problem as its own failure, so one run shows them all and not just the
  // count.
  for (const std::string& s : problems) ADD_FAILURE() << s;
}

TEST_P(ProductTables, EveryFieldReadsBackAsWritten) {
  const product_row& p = GetParam();
  // A failed write ends the test here, since reading back would then only add misleading failures.
  // Both calls need the same number of scan sets.
  ASSERT_TRUE(table_round_trip::write_pattern_granule(p.d, p.lid, p.scan_sets));
  EXPECT_TRUE(table_round_trip::read_back_pattern_granule(p.d, p.lid, p.scan_sets));
}

// A short granule of a level-1B product read by pyhdf: every dimension, field and attribute the tables define and
// nothing else (per-granule values without extra dimensions as attributes, one per member
// for a custom type, the others as data fields), the granule attributes and a few values.
class ProductFiles : public ProductTables {};

// The order matters: the pattern granule is written first, then prepare replaces the values to be
// checked, and the scanlines are written again with them. Calling prepare earlier would let the
// pattern step come between the values and the file.
TEST_P(ProductFiles, ShortGranuleOpensInPyhdfAsTheTablesSay) {
  const product_row& p = GetParam();
  // Stops before the call through the pointer if a row without a prepare function is ever
  // included, as the level-1A rows are.
  ASSERT_NE(p.prepare, nullptr);
  ASSERT_TRUE(table_round_trip::write_pattern_granule(p.d, p.lid, p.scan_sets));
  p.prepare();
  // For example 2 scan sets of 3 lines give 6 scanlines for VESK, and 2 sets of 1 line give 2 for
  // AMSU.
  const int32_t lines = p.scan_sets * p.lines_per_scanset;
  for (int32_t ss = 1; ss <= p.scan_sets; ++ss)
    for (int32_t scan = 1; scan <= p.lines_per_scanset; ++scan) {
      // Declared inside the loop so that each call starts from 1, whatever the call before stored
      // through the pointer.
      int32_t version = 1;
      ASSERT_EQ(write_scanline(ss, scan, p.scan_sets, p.lid, p.d, SWATH_FORM_HDFEOS, 0, nullptr, &version), 0);
    }
  // The checker reads one tab-separated expectation per line, so each piece added here must end
  // with a newline or it would run into the next.
  std::string expect = table_expectations(*p.d, lines);
  expect += "attrvalue\tnum_scanlines\t" + std::to_string(lines) + "\n";
  expect += "attrvalue\tgranule_number\t240\n";
  expect += p.values;
  const std::string expect_path = pcf_.write_text(std::string(p.name) + ".tsv", expect);
  // Starts as a failure, so a command that never sets it cannot pass. The redirection in the
  // command puts Python's error text into the output shown with the failure.
  int status = -1;
  const std::string out = run_command(
      std::string("/usr/bin/python3 ") + kChecker + " " + pcf_.path(std::string(p.name) + ".hdf") + " " + expect_path + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Level1, ProductTables, ::testing::ValuesIn(kProducts), row_name);
// The level-1B products (the demo's checks read the level-1A ones with pyhdf).
constexpr int kFirstLevel1B = 7;
// ProductFiles is a suite of its own so that it can run on fewer rows: the pointers select index
// 7, L1B_VESK_Science, to the end, which is 8 of the 15 products. A level-1A row added at the top
// must raise kFirstLevel1B by one.
INSTANTIATE_TEST_SUITE_P(Level1B, ProductFiles, ::testing::ValuesIn(kProducts + kFirstLevel1B, std::end(kProducts)),
                         row_name);

// Where a field's value lives: the record and its offset there (footprint offsets are file
// layout, read back by the level-2 program).
TEST(ProductTableFields, PointIntoTheirRecords) {
  struct where {
    const swath_field_entry* table;
    const char* name;
    const void* base;
    size_t offset;
  };
  // A row with a literal offset fails as soon as the record layout shifts. A row with offsetof
  // follows the record and checks only that the entry points to the right member.
  const where cases[] = {
      {dfield1bvesk, "radiances", radiance_data_vesk, 136},
      {dfield1bvesk, "satheight", &radiance_header_data_vesk, 40},
      {dfield1bvesk, "CalFlag", &xheader_vesk, 133},
      {dfield1bvesk, "granules_present", &granhdr_vesk, 3793179},
      {dfield1bvesk, "rad_scan_stats", &granhdr_vesk, 3289168},
      {dfield1bvesk, "num_scanlines", &scan_params, 8},
      {dfield1bvis, "offset_err", &xheader_vis, 196},
      {dfield1bvis, "PrelimCldMapVis", radiance_data_vis, 560},
      {dfield1bvis, "VegMapFileName", &granhdr_vis, 27284},
      {dfield1bvis, "NeN_stats", &granhdr_vis, 22064},
      {dfield1bamsu, "brightness_temp", footprint_l1b_amsu, 116},
      {dfield1bamsu, "brightness_temp_err", footprint_l1b_amsu, 180},
      {dfield1bamsu, "antenna_temp", footprint_l1b_amsu, 244},
      {dfield1bamsu, "sun_glint_distance", footprint_l1b_amsu, 104},
      {dfield1bamsuqa, "bt_sidelobe_corr", footprint_l1b_amsu, 372},
      {dfield1bhsb, "brightness_temp_err", footprint_l1b_hsb, 148},
      {dfield1bhsb, "antenna_temp", footprint_l1b_hsb, 180},
      {dfield1bhsbqa, "bt_sidelobe_corr", footprint_l1b_hsb, 244},
      {dfield1bamsu, "satheight", &header_l1b_amsu, offsetof(scanline_header, satheight)},
      {dfield1bhsb, "nadirTAI", &header_l1b_hsb, offsetof(scanline_header, nadirTAI)},
      {dfield1bamsu, "state1", &xheader_amsu, offsetof(amsu_xheader, state1)},
      {dfield1bamsu, "qa_channel", &xheader_amsu, offsetof(amsu_xheader, qa_channel)},
      {dfield1bhsbqa, "qa_calibration", &xheader_hsb, offsetof(hsb_xheader, qa_calibration)},
      {dfield1bamsu, "num_scanlines", &scan_params, 8},
      {dfield1bamsu, "granule_number", &granhdr_amsu, 448},
      {dfield1bhsb, "center_freq", &granhdr_hsb, offsetof(hsb_granhdr, center_freq)},
      {dfield1bamsuqa, "QA_a2_NFAIL_wPRT", &granhdr_amsu, offsetof(amsu_granhdr, QA_a2_NFAIL_wPRT)},
  };
  for (const where& w : cases) {
    // The search relies on the null name that ends each field table.
    const swath_field_entry* f = w.table;
    while (f->name && std::strcmp(f->name, w.name) != 0) ++f;
    // Must be fatal: without a match f stands on the end entry, whose base and offset mean nothing
    // here.
    ASSERT_NE(f->name, nullptr) << w.name;
    EXPECT_EQ(f->base, w.base) << w.name;
    EXPECT_EQ(f->offset, static_cast<int32_t>(w.offset)) << w.name;
  }
}

// The footprint records are as long as the products' strides say.
TEST(ProductTableFields, FootprintRecordsHaveTheProductsStrides) {
  // A member added to a record without a new stride in the descriptor fails here, and
  // DescriptorAndTableSizes then holds the stride to the figure in kProducts, such as 19216 for
  // VESK.
  EXPECT_EQ(sizeof(vesk_l1b_footprint), static_cast<size_t>(sw1bvesk.footprint_stride));
  EXPECT_EQ(sizeof(vis_l1b_footprint), static_cast<size_t>(sw1bvis.footprint_stride));
  EXPECT_EQ(sizeof(amsu_l1b_footprint), static_cast<size_t>(sw1bamsu.footprint_stride));
  EXPECT_EQ(sizeof(hsb_l1b_footprint), static_cast<size_t>(sw1bhsb.footprint_stride));
}

}  // namespace
