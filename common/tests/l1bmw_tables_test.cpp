// Microwave level-1B product tables: the descriptors and table sizes, the rules, the QA
// supplements as their science tables with additions, where the values live, a round trip of
// every field through the swath writer and reader, and a short granule of each product read
// by an independent client (pyhdf).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "l1bmw_tables.h"
#include "swath_expectations.h"
#include "swath_io.h"
#include "table_round_trip.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

const char* const kChecker = SOURCE_DIR "/l1a/tests/unpacka_pyhdf.py";

struct product_case {
  swath_descriptor* d;
  const char* name;
  int32_t lid;
  int32_t xtrack, cal_xtrack, lines_per_scanset, stride;
  int dims, fields;
  const void* granule_header;
  swath_dim_entry* dim_table;
  swath_geo_entry* geo_table;
};

const std::vector<product_case>& products() {
  static const std::vector<product_case> p = {
      {&sw1bamsu, "L1B_AMSU", 7210, 30, 4, 1, 440, 9, 136, &granhdr_amsu, dim1bamsu, geo_swath1bamsu},
      {&sw1bamsuqa, "L1B_AMSU_QASup", 7250, 30, 4, 1, 440, 9, 236, &granhdr_amsu, dim1bamsu, geo_swath1bamsu},
      {&sw1bhsb, "L1B_HSB", 7212, 90, 8, 3, 280, 7, 115, &granhdr_hsb, dim1bhsb, geo_swath1bhsb},
      {&sw1bhsbqa, "L1B_HSB_QASup", 7252, 90, 8, 3, 280, 7, 180, &granhdr_hsb, dim1bhsb, geo_swath1bhsb},
  };
  return p;
}

TEST(L1bMwTables, DescriptorsAndCounts) {
  for (const product_case& c : products()) {
    SCOPED_TRACE(c.name);
    const swath_descriptor& d = *c.d;
    EXPECT_STREQ(d.name, c.name);
    EXPECT_STREQ(d.level, "level1B");
    EXPECT_EQ(d.mcf_lid, c.lid + 10000);
    EXPECT_EQ(d.xtrack, c.xtrack);
    EXPECT_EQ(d.cal_xtrack, c.cal_xtrack);
    EXPECT_EQ(d.lines_per_scanset, c.lines_per_scanset);
    EXPECT_EQ(d.footprint_stride, c.stride);
    EXPECT_EQ(d.cal_stride, c.stride);
    EXPECT_EQ(d.geo_class, GEO_FULL_SWATH);
    EXPECT_EQ(count_dims(d.dims), c.dims);
    EXPECT_EQ(count_fields(d.fields), c.fields);
    EXPECT_EQ(d.granule_header, c.granule_header);
    EXPECT_EQ(d.dims, c.dim_table);
    EXPECT_EQ(d.geo, c.geo_table);
    EXPECT_EQ(d.read_file_id, -1);
    EXPECT_EQ(d.write_file_id, -1);
  }
  EXPECT_EQ(sizeof(amsu_l1b_footprint), static_cast<size_t>(sw1bamsu.footprint_stride));
  EXPECT_EQ(sizeof(hsb_l1b_footprint), static_cast<size_t>(sw1bhsb.footprint_stride));
  // Dimensions in table order with their sizes.
  std::vector<std::string> amsu, hsb;
  for (const swath_dim_entry* e = dim1bamsu; e->size; ++e) amsu.push_back(std::string(e->name) + " " + std::to_string(e->size));
  for (const swath_dim_entry* e = dim1bhsb; e->size; ++e) hsb.push_back(std::string(e->name) + " " + std::to_string(e->size));
  EXPECT_EQ(amsu, (std::vector<std::string>{"GeoXTrack 30", "GeoTrack -1", "Channel 15", "CalXTrack 4", "SpaceXTrack 2",
                                            "BBXTrack 2", "WarmPRTA11 5", "WarmPRTA12 5", "WarmPRTA2 7"}));
  EXPECT_EQ(hsb, (std::vector<std::string>{"GeoXTrack 90", "GeoTrack -1", "Channel 5", "CalXTrack 8", "SpaceXTrack 4",
                                           "BBXTrack 4", "WarmPRT 7"}));
}

TEST(L1bMwTables, SatisfyTheTableRules) {
  for (const product_case& c : products()) {
    std::vector<std::string> problems;
    EXPECT_EQ(check_swath_tables(c.d, &problems), 0) << c.name;
    for (const std::string& p : problems) ADD_FAILURE() << c.name << ": " << p;
  }
}

// Every science entry is in its QA supplement, identical and in the same order; the
// supplement's own entries all come after the sidelobe correction.
TEST(L1bMwTables, QaSupplementsAreTheScienceTablesWithAdditions) {
  const std::pair<const swath_field_entry*, const swath_field_entry*> cases[] = {{dfield1bamsu, dfield1bamsuqa},
                                                                                  {dfield1bhsb, dfield1bhsbqa}};
  for (const auto& [science, qa] : cases) {
    const swath_field_entry* q = qa;
    for (const swath_field_entry* f = science; f->name; ++f, ++q) {
      ASSERT_NE(q->name, nullptr);
      EXPECT_STREQ(q->name, f->name);
      EXPECT_EQ(q->field_class, f->field_class) << f->name;
      EXPECT_EQ(q->type, f->type) << f->name;
      EXPECT_EQ(q->base, f->base) << f->name;
      EXPECT_EQ(q->offset, f->offset) << f->name;
      for (int i = 0; i < MAX_EXTRA_DIMS; ++i) EXPECT_EQ(q->extra_dims[i].dim_size, f->extra_dims[i].dim_size) << f->name;
    }
    EXPECT_STREQ(q->name, "bt_sidelobe_corr");
  }
}

// Where a field's value lives: the record and its offset there (footprint offsets are file
// layout, read back by the level-2 program).
TEST(L1bMwTables, FieldsPointIntoTheirRecords) {
  struct where {
    const swath_field_entry* table;
    const char* name;
    const void* base;
    size_t offset;
  };
  const where cases[] = {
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
    const swath_field_entry* f = w.table;
    while (f->name && std::strcmp(f->name, w.name) != 0) ++f;
    ASSERT_NE(f->name, nullptr) << w.name;
    EXPECT_EQ(f->base, w.base) << w.name;
    EXPECT_EQ(f->offset, static_cast<int32_t>(w.offset)) << w.name;
  }
}

class L1bMwProducts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const product_case& c : products()) pcf_.output(c.lid, std::string(c.name) + ".hdf");
    pcf_.install();
  }
  test_pcf pcf_;
};

TEST_F(L1bMwProducts, EveryFieldReadsBackAsWritten) {
  for (const product_case& c : products()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(table_round_trip::write_pattern_granule(c.d, c.lid, 2));
    EXPECT_TRUE(table_round_trip::read_back_pattern_granule(c.d, c.lid, 2));
  }
}

// A short granule of each product, read by pyhdf: every dimension, field and attribute the
// tables define and nothing else, and a few values.
TEST_F(L1bMwProducts, ShortGranuleOpensInPyhdfAsTheTablesSay) {
  constexpr int32_t kScanSets = 2;
  for (const product_case& c : products()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(table_round_trip::write_pattern_granule(c.d, c.lid, kScanSets));
    const bool amsu = c.granule_header == &granhdr_amsu;
    granhdr_amsu.head.granule_number = granhdr_hsb.head.granule_number = 240;
    std::memset(granhdr_amsu.granules_present, 0, sizeof granhdr_amsu.granules_present);
    std::strcpy(granhdr_amsu.granules_present, "All");
    std::memset(granhdr_hsb.granules_present, 0, sizeof granhdr_hsb.granules_present);
    std::strcpy(granhdr_hsb.granules_present, "None");
    for (auto& fp : footprint_l1b_amsu)
      for (float& t : fp.brightness_temp) t = 250.5f;
    for (auto& fp : footprint_l1b_hsb)
      for (float& t : fp.brightness_temp) t = -9999.0f;
    const int32_t lines = kScanSets * c.lines_per_scanset;
    for (int32_t ss = 1; ss <= kScanSets; ++ss)
      for (int32_t scan = 1; scan <= c.lines_per_scanset; ++scan) {
        int32_t version = 1;
        ASSERT_EQ(write_scanline(ss, scan, kScanSets, c.lid, c.d, SWATH_FORM_HDFEOS, 0, nullptr, &version), 0);
      }
    std::string expect = table_expectations(*c.d, lines);
    expect += "attrvalue\tnum_scanlines\t" + std::to_string(lines) + "\n";
    expect += "attrvalue\tgranule_number\t240\n";
    expect += std::string("attrvalue\tgranules_present\t") + (amsu ? "All" : "None") + "\n";
    expect += amsu ? "value\tbrightness_temp\t250.5\t250.5\n" : "value\tbrightness_temp\t-9999\t-9999\n";
    const std::string expect_path = pcf_.write_text(std::string(c.name) + ".tsv", expect);
    int status = -1;
    const std::string out = run_command(std::string("/usr/bin/python3 ") + kChecker + " " +
                                            pcf_.path(std::string(c.name) + ".hdf") + " " + expect_path + " 2>&1",
                                        &status);
    EXPECT_EQ(status, 0) << out;
  }
}

}  // namespace
