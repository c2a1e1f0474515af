// Level-1A product tables: the descriptors, table sizes and rules, and a round trip of every
// field of the seven products through the swath writer and reader with distinct values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "l1a_records.h"
#include "l1a_tables.h"
#include "swath_expectations.h"
#include "swath_io.h"
#include "table_round_trip.h"
#include "test_pcf.h"

namespace {


struct product_case {
  swath_descriptor* d;
  const char* name;
  int32_t lid;
  int32_t mcf_lid;
  int32_t xtrack, cal_xtrack, lines_per_scanset;
  int32_t fp_stride, cal_stride, geo_class;
  int dims, fields;
  const void* granule_header;
};

const std::vector<product_case>& products() {
  static const std::vector<product_case> p = {
      {&sw1aamsu, "L1A_AMSU", 7120, 17120, 30, 4, 1, 184, 40, 2, 7, 232, &granhdr_amsu},
      {&sw1ahsb, "L1A_HSB", 7122, 17122, 90, 8, 3, 136, 32, 2, 6, 143, &granhdr_hsb},
      {&sw1avesk, "L1A_VESK_Science", 7121, 17121, 90, 6, 3, 4880, 1950480, 2, 3, 113, &granhdr_vesk},
      {&sw1aveskcal, "L1A_VESK_Calibration", 7111, 17111, 6, 6, 3, 1950480, 1950480, 1, 5, 121, &granhdr_vesk},
      {&sw1aveskqa, "L1A_VESK_QA_Subset", 7140, 17140, 90, 6, 3, 4880, 1950480, 2, 10, 124, &granhdr_vesk},
      {&sw1avis, "L1A_VIS_Science", 7123, 17123, 90, 6, 3, 824, 255960, 2, 6, 121, &granhdr_vis},
      {&sw1aviscal, "L1A_VIS_Calibration", 7113, 17113, 6, 6, 3, 255960, 255960, 1, 8, 105, &granhdr_vis},
  };
  return p;
}

TEST(L1aTables, DescriptorsAndCounts) {
  for (const product_case& c : products()) {
    SCOPED_TRACE(c.name);
    const swath_descriptor& d = *c.d;
    EXPECT_STREQ(d.name, c.name);
    EXPECT_STREQ(d.level, "level1A");
    EXPECT_EQ(d.mcf_lid, c.mcf_lid);
    EXPECT_EQ(d.mcf_lid, c.lid + 10000);
    EXPECT_EQ(d.xtrack, c.xtrack);
    EXPECT_EQ(d.cal_xtrack, c.cal_xtrack);
    EXPECT_EQ(d.lines_per_scanset, c.lines_per_scanset);
    EXPECT_EQ(d.footprint_stride, c.fp_stride);
    EXPECT_EQ(d.cal_stride, c.cal_stride);
    EXPECT_EQ(d.geo_class, c.geo_class);
    EXPECT_EQ(count_dims(d.dims), c.dims);
    EXPECT_EQ(count_fields(d.fields), c.fields);
    EXPECT_EQ(d.granule_header, c.granule_header);
    EXPECT_EQ(d.read_file_id, -1);
    EXPECT_EQ(d.write_file_id, -1);
  }
  // The infrared science product and the QA subset share one geolocation table.
  EXPECT_EQ(sw1avesk.geo, sw1aveskqa.geo);
}

TEST(L1aTables, SatisfyTheTableRules) {
  EXPECT_EQ(check_vesk_types(nullptr), 0);
  for (const product_case& c : products()) {
    std::vector<std::string> problems;
    EXPECT_EQ(check_swath_tables(c.d, &problems), 0) << c.name;
    for (const std::string& p : problems) ADD_FAILURE() << c.name << ": " << p;
  }
}

TEST(L1aTables, QaSubsetDefinesGeoTrackTwice) {
  int geotrack = 0;
  for (const swath_dim_entry* e = sw1aveskqa.dims; e->size != 0; ++e)
    if (std::strcmp(e->name, "GeoTrack") == 0) {
      ++geotrack;
      EXPECT_EQ(e->size, -1);
    }
  EXPECT_EQ(geotrack, 2);
}

TEST(L1aTables, CalibrationProductsTakeTheirLineValuesFromTheInfraredHeaderCopies) {
  // Class-1 fields of the calibration products read the copies in slots 1 and 3; their
  // geolocation reads the line headers of their instrument.
  for (auto [d, slot, geo_base] : {std::tuple{&sw1aveskcal, 1, static_cast<void*>(&header_data_vesk)},
                                  std::tuple{&sw1aviscal, 3, static_cast<void*>(&header_data_vis)}}) {
    for (const swath_field_entry* f = d->fields; f->name; ++f) {
      if (std::strcmp(f->name, "satheight") == 0) {
        EXPECT_EQ(f->base, &calib_footprint_header_data[slot]);
      }
    }
    EXPECT_EQ(d->geo[0].base, geo_base);
    EXPECT_EQ(d->geo[0].offset, static_cast<int32_t>(offsetof(scanline_header, sat_lat)));
    EXPECT_EQ(d->geo[2].offset, static_cast<int32_t>(offsetof(scanline_header, nadirTAI)));
  }
}

// The compile-time check that ties a row to its member rejects the faults a transcription
// can make.
static_assert(swath_member_matches<float>(NT_FLOAT32, 1));
static_assert(!swath_member_matches<float>(NT_FLOAT64, 1));
static_assert(!swath_member_matches<float[2]>(NT_FLOAT32, 1));
static_assert(swath_member_matches<uint16_t[4][9][8]>(NT_UINT16, 288));
static_assert(!swath_member_matches<int16_t>(NT_UINT16, 1));
static_assert(!swath_member_matches<int8_t>(NT_UINT8, 1));
static_assert(swath_member_matches<char[24]>(NT_CHAR8, 1));
static_assert(!swath_member_matches<int8_t[24]>(NT_CHAR8, 1));
static_assert(swath_member_matches<ueng_struct>(NT_CUSTOM_BASE + VT_UENG, 1));
static_assert(!swath_member_matches<ueng_struct>(NT_CUSTOM_BASE + VT_LENG, 1));
static_assert(swath_member_matches<hsb_pkt_counts_struct>(NT_CUSTOM_BASE + VT_HSB_PKT_COUNTS, 1));

TEST(L1aTables, AddressRuleFindsTheLineOfTheCalibrationArrays) {
  const scanline_params saved = scan_params;
  scan_params = {10, 2, 135, 44};  // scan set 10 of a granule placed after 44 scan sets
  const int32_t s = 54, g = 2;
  auto at = [](void* p) { return static_cast<unsigned char*>(p); };
  EXPECT_EQ(at(l1a_adjusted_base(calib_footprint_data_vesk)),
            at(calib_footprint_data_vesk) + ((s - 1) + 135 * (g - 1)) * 4816);
  EXPECT_EQ(at(l1a_adjusted_base(calib_footprint_data_vis)),
            at(calib_footprint_data_vis) + ((s - 1) + 135 * (g - 1)) * 632);
  EXPECT_EQ(at(l1a_adjusted_base(cal_ftpt_hsb)), at(cal_ftpt_hsb) + (3 * (s - 1) + (g - 1)) * 256);
  EXPECT_EQ(at(l1a_adjusted_base(&header_data_vesk)), at(&header_data_vesk));
  scan_params = {10, 1, 45, 44};
  EXPECT_EQ(at(l1a_adjusted_base(cal_ftpt_amsu)), at(cal_ftpt_amsu) + (s - 1) * 160);
  // The next calibration position is one stride further.
  scan_params = {10, 2, 135, 44};
  EXPECT_EQ(at(l1a_adjusted_base(calib_footprint_data_vesk)) + sw1aveskcal.footprint_stride,
            at(&calib_footprint_data_vesk[1][g - 1][s - 1]));
  scan_params = saved;
}

TEST(L1aTablesDeath, AddressRuleRefusesASlotOutsideTheArrays) {
  const scanline_params saved = scan_params;
  scan_params = {100, 1, 135, 40};  // slot 140 of 135
  EXPECT_EXIT(l1a_adjusted_base(calib_footprint_data_vesk), ::testing::ExitedWithCode(1), "");
  scan_params = {1, 4, 135, 0};     // scan 4
  EXPECT_EXIT(l1a_adjusted_base(cal_ftpt_hsb), ::testing::ExitedWithCode(1), "");
  scan_params = saved;
}

// ---------------------------------------------------------------------------------------
// Round trip: every field of every product gets a value that depends on the line and on the
// byte it is stored at, is written through the tables and read back into cleared records.

class L1aTablesRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    set_adjusted_base(l1a_adjusted_base);
    for (const product_case& c : products()) pcf_.output(c.lid, std::string(c.name) + ".hdf");
    pcf_.install();
  }
  void TearDown() override { set_adjusted_base(nullptr); }
  test_pcf pcf_;
};

TEST_F(L1aTablesRoundTrip, EveryFieldOfEveryProductReadsBackAsWritten) {
  constexpr int32_t kScanSets = 3;
  for (const product_case& c : products()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(table_round_trip::write_pattern_granule(c.d, c.lid, kScanSets));
    EXPECT_TRUE(table_round_trip::read_back_pattern_granule(c.d, c.lid, kScanSets));
  }
}

}  // namespace
