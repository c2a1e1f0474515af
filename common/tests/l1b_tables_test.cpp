// Level-1B infrared and VIS product tables: the descriptors and table sizes, the rules, the QA
// tables as their science tables without the per-footprint results, a round trip of every
// field through the swath writer and reader, and the products of a short granule read by an
// independent client (pyhdf).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "l1b_tables.h"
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
  int32_t stride;
  int dims, fields;
  const void* granule_header;
  swath_dim_entry* dim_table;
  swath_geo_entry* geo_table;
};

const std::vector<product_case>& products() {
  static const std::vector<product_case> p = {
      {&sw1bvesk, "L1B_VESK_Science", 7211, 19216, 9, 150, &granhdr_vesk, dim1bvesk, geo_swath1bvesk},
      {&sw1bveskqa, "L1B_VESK_QA", 7251, 19216, 9, 149, &granhdr_vesk, dim1bvesk, geo_swath1bvesk},
      {&sw1bvis, "L1B_VIS_Science", 7213, 1784, 6, 118, &granhdr_vis, dim1bvis, geo_swath1bvis},
      {&sw1bvisqa, "L1B_VIS_QA", 7253, 1784, 6, 101, &granhdr_vis, dim1bvis, geo_swath1bvis},
  };
  return p;
}

TEST(L1bTables, DescriptorsAndCounts) {
  for (const product_case& c : products()) {
    SCOPED_TRACE(c.name);
    const swath_descriptor& d = *c.d;
    EXPECT_STREQ(d.name, c.name);
    EXPECT_STREQ(d.level, "level1B");
    EXPECT_EQ(d.mcf_lid, c.lid + 10000);
    EXPECT_EQ(d.xtrack, 90);
    EXPECT_EQ(d.cal_xtrack, 6);
    EXPECT_EQ(d.lines_per_scanset, 3);
    EXPECT_EQ(d.footprint_stride, c.stride);
    EXPECT_EQ(d.cal_stride, c.stride);
    EXPECT_EQ(d.geo_class, GEO_FULL_SWATH);
    EXPECT_EQ(count_dims(d.dims), c.dims);
    EXPECT_EQ(count_fields(d.fields), c.fields);
    EXPECT_EQ(d.granule_header, c.granule_header);
    // Each science product shares its dimension and geolocation tables with its QA product.
    EXPECT_EQ(d.dims, c.dim_table);
    EXPECT_EQ(d.geo, c.geo_table);
    EXPECT_EQ(d.read_file_id, -1);
    EXPECT_EQ(d.write_file_id, -1);
  }
  EXPECT_EQ(sizeof(vesk_l1b_footprint), static_cast<size_t>(sw1bvesk.footprint_stride));
  EXPECT_EQ(sizeof(vis_l1b_footprint), static_cast<size_t>(sw1bvis.footprint_stride));
}

TEST(L1bTables, SatisfyTheTableRules) {
  for (const product_case& c : products()) {
    std::vector<std::string> problems;
    EXPECT_EQ(check_swath_tables(c.d, &problems), 0) << c.name;
    for (const std::string& p : problems) ADD_FAILURE() << c.name << ": " << p;
  }
}

TEST(L1bTables, QaTablesAreTheScienceTablesWithoutThePerFootprintResults) {
  struct qa_case {
    const swath_field_entry* science;
    const swath_field_entry* qa;
    std::vector<std::string> removed;
  };
  const qa_case cases[] = {
      {dfield1bvesk, dfield1bveskqa, {"radiances"}},
      {dfield1bvis, dfield1bvisqa,
       {"radiances", "VISDarkAMSUFOVCount", "VISBrightAMSUFOVCount", "offset", "offset_err", "NeN", "PrelimCldQA",
        "PrelimCldFracVis", "PrelimCldFracVisErr", "PrelimClrFracVis", "PrelimClrFracVisErr", "PrelimCldMapVis",
        "PrelimNDVI", "bright_index", "inhomo_index", "cornerlats", "cornerlons"}},
  };
  for (const qa_case& c : cases) {
    const std::set<std::string> removed(c.removed.begin(), c.removed.end());
    std::set<std::string> seen_removed;
    const swath_field_entry* q = c.qa;
    for (const swath_field_entry* f = c.science; f->name; ++f) {
      if (removed.count(f->name)) {
        seen_removed.insert(f->name);
        continue;
      }
      ASSERT_NE(q->name, nullptr) << "QA table ends before " << f->name;
      EXPECT_STREQ(q->name, f->name);
      EXPECT_EQ(q->field_class, f->field_class) << f->name;
      EXPECT_EQ(q->type, f->type) << f->name;
      EXPECT_EQ(q->base, f->base) << f->name;
      EXPECT_EQ(q->offset, f->offset) << f->name;
      for (int i = 0; i < MAX_EXTRA_DIMS; ++i) EXPECT_EQ(q->extra_dims[i].dim_size, f->extra_dims[i].dim_size) << f->name;
      ++q;
    }
    EXPECT_EQ(q->name, nullptr) << "the QA table holds more entries";
    EXPECT_EQ(seen_removed, removed);
  }
}

// Spot checks of where a field's value lives: the record, the member and its offset there.
TEST(L1bTables, FieldsPointIntoTheirRecords) {
  struct where {
    const swath_field_entry* table;
    const char* name;
    const void* base;
    int32_t offset;
  };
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
  };
  for (const where& w : cases) {
    const swath_field_entry* f = w.table;
    while (f->name && std::strcmp(f->name, w.name) != 0) ++f;
    ASSERT_NE(f->name, nullptr) << w.name;
    EXPECT_EQ(f->base, w.base) << w.name;
    EXPECT_EQ(f->offset, w.offset) << w.name;
  }
}

class L1bProducts : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const product_case& c : products()) pcf_.output(c.lid, std::string(c.name) + ".hdf");
    pcf_.install();
  }
  test_pcf pcf_;
};

TEST_F(L1bProducts, EveryFieldReadsBackAsWritten) {
  for (const product_case& c : products()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(table_round_trip::write_pattern_granule(c.d, c.lid, 2));
    EXPECT_TRUE(table_round_trip::read_back_pattern_granule(c.d, c.lid, 2));
  }
}

// A short granule of each product, read by pyhdf: every dimension (GeoTrack three lines per
// scan set), field and attribute the tables define and nothing else, per-granule values
// without extra dimensions as attributes (one per member for a custom type), the others as
// data fields; and a few values.
TEST_F(L1bProducts, ShortGranuleOpensInPyhdfAsTheTablesSay) {
  constexpr int32_t kScanSets = 2;
  for (const product_case& c : products()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(table_round_trip::write_pattern_granule(c.d, c.lid, kScanSets));
    // The granule attributes taken from the granule header at the last line.
    std::memset(granhdr_vesk.granules_present, 0, sizeof granhdr_vesk.granules_present);
    std::memset(granhdr_vis.granules_present, 0, sizeof granhdr_vis.granules_present);
    std::strcpy(granhdr_vesk.granules_present, "Prev");
    std::strcpy(granhdr_vis.granules_present, "Next");
    granhdr_vesk.head.granule_number = granhdr_vis.head.granule_number = 240;
    std::memset(&radiance_data_vesk[0], 0, sizeof radiance_data_vesk);
    std::memset(&radiance_data_vis[0], 0, sizeof radiance_data_vis);
    for (int i = 0; i < VESK_FOOTPRINTS; ++i) {
      for (float& r : radiance_data_vesk[i].radiances) r = 50.0f + static_cast<float>(i);
      for (auto& ch : radiance_data_vis[i].radiances)
        for (auto& det : ch)
          for (float& r : det) r = 0.25f;
      radiance_data_vesk[i].geo.state = radiance_data_vis[i].geo.state = 2;
    }
    const int32_t lines = kScanSets * 3;
    for (int32_t ss = 1; ss <= kScanSets; ++ss)
      for (int32_t scan = 1; scan <= 3; ++scan) {
        int32_t version = 1;
        ASSERT_EQ(write_scanline(ss, scan, kScanSets, c.lid, c.d, SWATH_FORM_HDFEOS, 0, nullptr, &version), 0);
      }
    std::string expect = table_expectations(*c.d, lines);
    const bool vesk = c.granule_header == &granhdr_vesk;
    expect += "attrvalue\tnum_scanlines\t" + std::to_string(lines) + "\n";
    expect += "attrvalue\tgranule_number\t240\n";
    expect += std::string("attrvalue\tgranules_present\t") + (vesk ? "Prev" : "Next") + "\n";
    expect += "value\tstate\t2\t2\n";
    if (c.d == &sw1bvesk) expect += "value\tradiances\t50\t139\n";
    if (c.d == &sw1bvis) expect += "value\tradiances\t0.25\t0.25\n";
    const std::string expect_path = pcf_.write_text(std::string(c.name) + ".tsv", expect);
    int status = -1;
    const std::string out = run_command(std::string("/usr/bin/python3 ") + kChecker + " " +
                                            pcf_.path(std::string(c.name) + ".hdf") + " " + expect_path + " 2>&1",
                                        &status);
    EXPECT_EQ(status, 0) << out;
  }
}

}  // namespace
