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
#include "swath_io.h"
#include "test_pcf.h"

namespace {

int count_fields(const swath_field_entry* f) {
  int n = 0;
  while (f[n].name) ++n;
  return n;
}
int count_dims(const swath_dim_entry* d) {
  int n = 0;
  while (d[n].size != 0) ++n;
  return n;
}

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

uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Position of an address in the program's records, independent of which table reaches it.
uint32_t place(const unsigned char* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) & 0xffffffffu); }

// Writes (fill) or checks (!fill) the pattern value of one element of number type `type`.
bool element(unsigned char* p, int32_t type, int32_t line, bool fill) {
  const uint32_t h = mix(place(p) * 2654435761U + static_cast<uint32_t>(line) * 40503U);
  unsigned char want[8] = {};
  size_t n = 0;
  switch (type) {
    case NT_FLOAT32: { const float v = static_cast<float>((static_cast<int>(h % 16001) - 8000) / 100.0); std::memcpy(want, &v, n = 4); break; }
    case NT_FLOAT64: { const double v = (static_cast<int>(h % 160001) - 80000) / 1000.0; std::memcpy(want, &v, n = 8); break; }
    case NT_CHAR8: want[0] = static_cast<unsigned char>('a' + h % 26); n = 1; break;
    case NT_INT8: case NT_UINT8: want[0] = static_cast<unsigned char>(h); n = 1; break;
    case NT_INT16: case NT_UINT16: { const uint16_t v = static_cast<uint16_t>(h); std::memcpy(want, &v, n = 2); break; }
    default: std::memcpy(want, &h, n = 4); break;
  }
  if (fill) {
    std::memcpy(p, want, n);
    return true;
  }
  return std::memcmp(p, want, n) == 0;
}

// Visits every element of every field of the descriptor for the current line (scan_params):
// op(address, number type, field name, element class). Text attributes are visited as their
// text (all but the terminator); the scan-position attribute is left to the writer.
using visit_fn = std::function<void(unsigned char*, int32_t, const char*, int32_t)>;
void visit(swath_descriptor* d, const visit_fn& op, bool class0) {
  for (swath_field_entry* f = d->fields; f->name; ++f) {
    if (f->base == static_cast<void*>(&scan_params)) continue;
    if ((f->field_class == FC_GRANULE) != class0) continue;
    int32_t extra = 1;
    for (const swath_extra_dim& x : f->extra_dims)
      if (x.dim_size > 0) extra *= x.dim_size;
    std::vector<std::pair<int32_t, int32_t>> members;   // (type, offset)
    int32_t elem = 0;
    if (f->type >= NT_CUSTOM_BASE) {
      const custom_type_entry& t = vesk_types[f->type - NT_CUSTOM_BASE];
      for (const custom_member_entry* m = t.members; m->name; ++m) members.push_back({m->type, m->offset});
      elem = t.size;
    } else {
      members.push_back({f->type, 0});
      elem = type_size(f->type);
    }
    int32_t footprints = 1, stride = 0;
    unsigned char* base = static_cast<unsigned char*>(f->base);
    if (f->field_class != FC_GRANULE) base = static_cast<unsigned char*>(l1a_adjusted_base(f->base));
    if (f->field_class == FC_FULL_SWATH) footprints = d->xtrack, stride = d->footprint_stride;
    if (f->field_class == FC_CALIBRATION) footprints = d->cal_xtrack, stride = d->cal_stride;
    if (f->type == NT_CHAR8 && f->field_class == FC_GRANULE && extra == 1) {
      unsigned char* p = base + f->offset;
      for (int32_t k = 0; k + 1 < std::min<int32_t>(f->text_size, 12); ++k) op(p + k, NT_CHAR8, f->name, 0);
      if (class0 && f->text_size > 0) p[std::min<int32_t>(f->text_size, 12) - 1] = 0;
      continue;
    }
    for (int32_t i = 0; i < footprints; ++i)
      for (int32_t e = 0; e < extra; ++e)
        for (auto [type, off] : members)
          op(base + f->offset + static_cast<ptrdiff_t>(i) * stride + static_cast<ptrdiff_t>(e) * elem + off, type,
             f->name, f->field_class);
  }
  for (swath_geo_entry* g = d->geo; g->name; ++g) {
    unsigned char* base = static_cast<unsigned char*>(l1a_adjusted_base(g->base));
    const int32_t n = d->geo_class == GEO_FULL_SWATH ? d->xtrack : 1;
    if (!class0)
      for (int32_t i = 0; i < n; ++i) op(base + g->offset + static_cast<ptrdiff_t>(i) * d->footprint_stride, NT_FLOAT64, g->name, 2);
  }
}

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
    swath_descriptor* d = c.d;
    const int32_t lps = d->lines_per_scanset;
    const int32_t lines = kScanSets * lps;
    auto fill = [](int32_t line) {
      return [line](unsigned char* p, int32_t type, const char*, int32_t cls) { element(p, type, cls == 0 ? 0 : line, true); };
    };
    // Granule values first (the writer takes them at the last line), then line by line.
    visit(d, fill(0), true);
    for (int32_t ss = 1; ss <= kScanSets; ++ss)
      for (int32_t scan = 1; scan <= lps; ++scan) {
        const int32_t line = (ss - 1) * lps + scan;
        scan_params = {ss, scan, lines, 0};
        visit(d, fill(line), false);
        int32_t version = 1;
        ASSERT_EQ(write_scanline(ss, scan, kScanSets, c.lid, d, SWATH_FORM_HDFEOS, 0, nullptr, &version), 0)
            << "line " << line;
      }

    // Read back into records cleared to a pattern no field holds.
    int mismatches = 0;
    int checked = 0;
    auto clear = [](unsigned char* p, int32_t type, const char*, int32_t) { std::memset(p, 0xA5, type_size(type)); };
    for (int32_t ss = 1; ss <= kScanSets; ++ss)
      for (int32_t scan = 1; scan <= lps; ++scan) {
        const int32_t line = (ss - 1) * lps + scan;
        scan_params = {ss, scan, lines, 0};
        visit(d, clear, false);
        if (line == 1) visit(d, clear, true);
        int32_t scansets = kScanSets, version = 1;
        ASSERT_EQ(read_scanline(ss, scan, &scansets, c.lid, d, SWATH_FORM_HDFEOS, 0, nullptr, &version), 0)
            << "line " << line;
        EXPECT_EQ(scansets, kScanSets);
        EXPECT_EQ(swath_read_missing_fields, 0);
        auto check = [&](unsigned char* p, int32_t type, const char* name, int32_t cls) {
          ++checked;
          if (!element(p, type, cls == 0 ? 0 : line, false) && ++mismatches <= 10)
            ADD_FAILURE() << "field " << name << " of line " << line << " differs";
        };
        visit(d, check, false);
        if (line == 1) visit(d, check, true);
      }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(checked, 0);
  }
}

}  // namespace
