// Level-1A product tables beyond what every product's row checks (product_tables_test.cpp):
// the QA subset's dimensions, where the calibration products take their line values, the
// compile-time member check and the indexing rules of the calibration arrays.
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
#include "swath_io.h"

namespace {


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

const swath_field_entry* field_of(const swath_descriptor& d, const char* name) {
  for (const swath_field_entry* f = d.fields; f->name; ++f)
    if (std::strcmp(f->name, name) == 0) return f;
  ADD_FAILURE() << d.name << " has no field " << name;
  return nullptr;
}

unsigned char* at(const void* p) { return static_cast<unsigned char*>(const_cast<void*>(p)); }

// The calibration fields' rows carry the rule that finds a line in the three-granule arrays:
// slot s = scan set + offset, scan g, in the arrays' own layouts.
TEST(L1aTables, IndexingRulesFindTheLineOfTheCalibrationArrays) {
  const scanline_params saved = scan_params;
  scan_params = {10, 2, 135, 44};  // scan set 10 of a granule placed after 44 scan sets
  const int32_t s = 54, g = 2;
  struct row {
    const swath_descriptor* d;
    const char* field;
    const void* want;
  };
  const row rows[] = {
      {&sw1aveskcal, "counts", &calib_footprint_data_vesk[0][g - 1][s - 1]},
      {&sw1aveskcal, "cal_footprint_TAI", at(calib_footprint_data_vesk) + ((s - 1) + 135 * (g - 1)) * 4816},
      {&sw1aveskqa, "cal_state", &calib_footprint_data_vesk[0][g - 1][s - 1]},
      {&sw1aviscal, "state", at(calib_footprint_data_vis) + ((s - 1) + 135 * (g - 1)) * 632},
      {&sw1ahsb, "cal_tai", at(cal_ftpt_hsb) + (3 * (s - 1) + (g - 1)) * 256},
      {&sw1avesk, "satroll", &header_data_vesk},   // a per-line record: its base as it stands
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.field);
    const swath_field_entry* f = field_of(*r.d, r.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(at(field_line_base(f)), at(r.want));
  }
  // AMSU-A has one line per scan set.
  scan_params = {10, 1, 45, 44};
  const swath_field_entry* amsu = field_of(sw1aamsu, "cal_counts");
  ASSERT_NE(amsu, nullptr);
  EXPECT_EQ(at(field_line_base(amsu)), at(cal_ftpt_amsu) + (s - 1) * 160);
  // The next calibration position is one stride further.
  scan_params = {10, 2, 135, 44};
  EXPECT_EQ(at(field_line_base(field_of(sw1aveskcal, "counts"))) + sw1aveskcal.footprint_stride,
            at(&calib_footprint_data_vesk[1][g - 1][s - 1]));
  scan_params = saved;
}

TEST(L1aTablesDeath, IndexingRulesRefuseAPositionOutsideTheArrays) {
  const scanline_params saved = scan_params;
  const swath_field_entry* vesk = field_of(sw1aveskcal, "counts");
  const swath_field_entry* hsb = field_of(sw1ahsb, "cal_tai");
  const swath_field_entry* amsu = field_of(sw1aamsu, "cal_tai");
  ASSERT_TRUE(vesk && hsb && amsu);
  scan_params = {100, 1, 135, 40};  // slot 140 of 135
  EXPECT_EXIT(field_line_base(vesk), ::testing::ExitedWithCode(1), "");
  scan_params = {1, 4, 135, 0};     // scan 4
  EXPECT_EXIT(field_line_base(hsb), ::testing::ExitedWithCode(1), "");
  scan_params = {1, 2, 45, 0};      // AMSU-A: scan 2
  EXPECT_EXIT(field_line_base(amsu), ::testing::ExitedWithCode(1), "");
  scan_params = saved;
}

}  // namespace
