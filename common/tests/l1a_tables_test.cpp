// Level-1A product tables beyond what every product's row checks (product_tables_test.cpp):
// the QA subset's dimensions, where the calibration products take their line values, the
// compile-time member check and the address rule of the calibration arrays.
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

}  // namespace
