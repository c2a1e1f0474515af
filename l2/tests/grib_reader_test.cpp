// GRIB edition 1 reader: decoded fields against grib_get_data of the ecCodes tools, the
// search for message starts, refused messages, and the unpacking primitives.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "l2_forecast.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "grib_fixture_files.h"
#include "test_python.h"

namespace {

// Selects one message by the three values passed to get_avn_grib_data. The level is compared as
// one number, even where it describes a layer with two boundaries.
struct grib_keys {
  int32_t parameter, level_type, level;
};
constexpr grib_keys PRESSURE{1, 1, 0};
// A layer's two boundaries share the 16-bit level, upper one in the high byte: 30 * 256 + 0 = 7680
// for 30-0 hPa, and 60 * 256 + 30 = 15390 for the next constant.
constexpr grib_keys LAYER{11, 116, 30 * 256};
constexpr grib_keys LAYER_60_30{11, 116, 60 * 256 + 30};
constexpr grib_keys SURFACE{11, 1, 0};
constexpr grib_keys HEIGHT{7, 1, 0};

// The starting values are sentinels: a test that still finds -7 in rows and columns knows the
// reader did not write them.
struct decoded {
  int32_t result = -1, rows = -7, columns = -7;
  std::vector<float> grid;
};

// Runs the reader once from the start of the file. The grid is prefilled with -12345 so that a
// point the reader did not write can be told from a decoded one. A file that cannot be opened
// leaves result at -1.
decoded decode(const std::string& file, grib_keys k) {
  decoded d;
  d.grid.assign(FORECAST_GRID_POINTS, -12345.0f);
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return d;
  d.result = get_avn_grib_data(f, k.parameter, k.level_type, k.level, d.rows, d.columns, d.grid.data());
  std::fclose(f);
  return d;
}

// Every point within one single-precision step at the field's largest magnitude; missing
// points exactly 9.999e20.
void expect_matches(const decoded& d, const std::vector<double>& truth, const std::string& what) {
  ASSERT_EQ(d.result, GRIB_FIELD_READ) << what;
  // If grib_get_data fails, the oracle is empty, and a field with points then stops here instead
  // of passing with nothing compared.
  ASSERT_EQ(size_t(d.rows) * size_t(d.columns), truth.size()) << what;
  double largest = 0.0;
  for (double t : truth)
    if (t < 1e20) largest = std::max(largest, std::fabs(t));
  // The tolerance is the float spacing just above the largest real magnitude, 0.0078125 for
  // 100000. Missing points must stay out of that maximum: near 9.999e20 the spacing is about 7e13,
  // and any value would pass.
  const float big = float(largest);
  const double step = double(std::nextafter(big, std::numeric_limits<float>::infinity())) - big;
  int bad = 0;
  // Stops after five mismatches, as a wholly wrong 360 x 181 field would otherwise report 65160
  // failures.
  for (size_t k = 0; k < truth.size() && bad < 5; ++k) {
    if (truth[k] > 1e20) {
      if (d.grid[k] != GRIB_MISSING) ++bad, ADD_FAILURE() << what << " point " << k << " should be missing";
    } else if (std::fabs(d.grid[k] - truth[k]) > step) {
      ++bad, ADD_FAILURE() << what << " point " << k << ": " << d.grid[k] << " against " << truth[k];
    }
  }
  // Points beyond the field are not touched.
  for (size_t k = truth.size(); k < d.grid.size(); ++k) ASSERT_EQ(d.grid[k], -12345.0f) << what << " point " << k;
}

TEST_F(GribFiles, SingleMessagesMatchTheToolsDecoding) {
  struct decode_case {
    const char* file;
    grib_keys keys;
    int32_t ni, nj;
    // In order: bits per value, binary scale E, decimal scale D and the bit-map flag, separated by
    // spaces as grib_get prints them.
    const char* packing;   // what the message exercises, by grib_get
  };
  const decode_case cases[] = {
      {"pressure.grb", PRESSURE, 360, 181, "12 3 0 0"},        // E = 3: packed integers times 8
      {"layer.grb", LAYER, 360, 181, "10 0 1 0"},              // one decimal, level 30-0 hPa
      {"layer_other.grb", LAYER_60_30, 360, 181, "9 0 1 0"},
      {"surface.grb", SURFACE, 360, 181, "13 0 2 1"},          // bit map
      {"height.grb", HEIGHT, 360, 181, "10 0 -1 0"},           // D = -1: values times 10
      {"constant.grb", PRESSURE, 360, 181, "0 -2 0 0"},        // no bits: the reference
      {"deep_bits.grb", PRESSURE, 120, 61, "28 -14 0 0"},      // wider than 25 bits
  };
  for (const decode_case& c : cases) {
    SCOPED_TRACE(c.file);
    // The fixture is checked before the reader: a file packed in another way could still decode
    // correctly while no longer exercising its case.
    EXPECT_EQ(header(c.file, "bitsPerValue,binaryScaleFactor,decimalScaleFactor,bitmapPresent"), c.packing);
    const decoded d = decode(path(c.file), c.keys);
    // Compared one by one because expect_matches checks only the product, which swapped rows and
    // columns would also satisfy.
    EXPECT_EQ(d.columns, c.ni);
    EXPECT_EQ(d.rows, c.nj);
    expect_matches(d, oracle(c.file), c.file);
  }
}

TEST_F(GribFiles, MessagesFoundPastOtherEditionsLevelsJunkAndChunkBoundaries) {
  struct search_case {
    const char* file;
    grib_keys keys;
    // oracle() expects a file with a single message, so the truth comes from the file that holds
    // the wanted message alone.
    const char* same_as;   // the single message the result must equal
  };
  const search_case cases[] = {
      {"forecast.grb", LAYER, "layer.grb"},              // edition 2 and another level before it
      {"forecast.grb", LAYER_60_30, "layer_other.grb"},
      {"forecast.grb", HEIGHT, "height.grb"},
      {"forecast_reversed.grb", LAYER, "layer.grb"},     // the wanted level before the other one
      {"forecast_reversed.grb", PRESSURE, "pressure.grb"},
      {"boundary.grb", PRESSURE, "pressure.grb"},        // "GRIB" across the first 1024-byte chunk
      {"junk_within.grb", PRESSURE, "pressure.grb"},     // the last start the 100 chunks reach
      {"zero_length.grb", PRESSURE, "pressure.grb"},     // a marker with length 0 before it
      {"large_skipped.grb", PRESSURE, "pressure.grb"},   // an oversized message of other keys first
  };
  for (const search_case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " for " + c.same_as);
    expect_matches(decode(path(c.file), c.keys), oracle(c.same_as), c.file);
  }
}

TEST_F(GribFiles, SearchPositions) {
  unsigned char buffer[GRIB_SEEK_BUFFER];
  // Returns whether a start was found, its position and its length. The position is both input and
  // output; length begins at -1, so a 0 after a failed search was written by seek_grib.
  const auto seek = [&](const std::string& file, long from) {
    FILE* f = std::fopen(path(file).c_str(), "rb");
    long position = from, length = -1;
    const unsigned char* p = seek_grib(f, position, length, buffer, GRIB_SEEK_BUFFER);
    std::fclose(f);
    return std::tuple(p != nullptr, position, length);
  };
  const long edition2 = long(std::filesystem::file_size("/usr/share/eccodes/samples/GRIB2.tmpl"));
  const long pressure = long(std::filesystem::file_size(path("pressure.grb")));
  // The edition 2 message stands first, so the first accepted start lies exactly its file size
  // into the file.
  EXPECT_EQ(seek("forecast.grb", 0), std::tuple(true, edition2, long(std::filesystem::file_size(path("layer_other.grb")))));
  // "GR" fills bytes 1022 and 1023, the last of the first chunk, and "IB" opens the next.
  EXPECT_EQ(seek("boundary.grb", 0), std::tuple(true, 1022L, pressure));
  // From position 0 the search still reaches 98799; junk_beyond.grb has its start at 98800, one
  // byte too far.
  EXPECT_EQ(seek("junk_within.grb", 0), std::tuple(true, 98799L, pressure));
  EXPECT_EQ(std::get<0>(seek("junk_beyond.grb", 0)), false);
  EXPECT_EQ(std::get<2>(seek("junk_beyond.grb", 0)), 0L);
  // The same start is found from one byte further on: the limit counts from the position.
  EXPECT_EQ(seek("junk_beyond.grb", 1), std::tuple(true, 98800L, pressure));
  // Past the last message.
  EXPECT_EQ(std::get<0>(seek("pressure.grb", 1)), false);
}

TEST_F(GribFiles, MissingAndUndecodableFieldsAreReportedAndLeaveTheGridAlone) {
  struct refusal_case {
    const char* file;
    grib_keys keys;
    int32_t result;
    const char* reason;   // in the logged message
  };
  const refusal_case cases[] = {
      {"no_layer.grb", LAYER, GRIB_FIELD_NOT_FOUND, "No Data"},
      {"junk_beyond.grb", PRESSURE, GRIB_FIELD_NOT_FOUND, "No Data"},
      {"forecast.grb", {11, 116, 7681}, GRIB_FIELD_NOT_FOUND, "No Data"},
      {"complex_packing.grb", PRESSURE, GRIB_FIELD_REFUSED, "not simple grid-point packing"},
      {"harmonics.grb", PRESSURE, GRIB_FIELD_REFUSED, "not simple grid-point packing"},
      {"no_grid.grb", PRESSURE, GRIB_FIELD_REFUSED, "no grid description"},
      {"truncated.grb", PRESSURE, GRIB_FIELD_REFUSED, "cut short"},
      {"bits33.grb", PRESSURE, GRIB_FIELD_REFUSED, "more than 32 bits"},
      {"short_data.grb", PRESSURE, GRIB_FIELD_REFUSED, "packed values are shorter"},
      {"predefined_bitmap.grb", SURFACE, GRIB_FIELD_REFUSED, "predefined"},
      {"wide_pressure.grb", PRESSURE, GRIB_FIELD_REFUSED, "longer than 159744"},
      {"big_grid.grb", HEIGHT, GRIB_FIELD_REFUSED, "larger than 360 x 181"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new log for each case keeps the count of exactly one line below independent of earlier
    // cases with the same reason.
    test_pcf pcf;
    pcf.install();
    const decoded d = decode(path(c.file), c.keys);
    EXPECT_EQ(d.result, c.result);
    // Rows, columns and grid must all keep their sentinels, so a message has to be checked in full
    // before any output is written, even when the fault lies in its data section.
    EXPECT_EQ(d.rows, -7);
    EXPECT_EQ(d.columns, -7);
    EXPECT_TRUE(std::all_of(d.grid.begin(), d.grid.end(), [](float v) { return v == -12345.0f; }));
    const long code = c.result == GRIB_FIELD_NOT_FOUND ? GRIB_NO_DATA : GRIB_REFUSED;
    EXPECT_EQ(log_lines(pcf, code, c.reason).size(), 1u) << pcf.log();
  }
}

TEST(GribUnpack, IbmFloats) {
  struct ibm_case {
    uint32_t bits;
    double value;
  };
  // Sign bit, 7-bit power of 16 biased by 64, 24-bit fraction. 0xC276A000 is negative with
  // exponent 0x42 - 64 = 2, so the fraction 0x.76A000 becomes 0x76.A = 118.625. The last case,
  // about 7.2e75, exceeds the float range and needs a double result.
  const ibm_case cases[] = {
      {0x41100000u, 1.0},      {0x42640000u, 100.0},   {0xC276A000u, -118.625},  {0x00000000u, 0.0},
      {0x40800000u, 0.5},      {0xC1100000u, -1.0},    {0x3F100000u, 1.0 / 256}, {0x44FFFFFFu, 65535.99609375},
      {0x46455D4Au, 0x455D4A}, {0x7FFFFFFFu, std::ldexp(double(0xFFFFFF), 4 * 63 - 24)},
  };
  for (const ibm_case& c : cases) {
    // Most significant byte first, as in the file, whatever the host's byte order.
    const unsigned char b[4] = {uint8_t(c.bits >> 24), uint8_t(c.bits >> 16), uint8_t(c.bits >> 8), uint8_t(c.bits)};
    EXPECT_EQ(ibm2flt(b), c.value) << std::hex << c.bits;
  }
}

TEST(GribUnpack, IntegerPowers) {
  struct power_case {
    double x;
    int32_t n;
    double value;
  };
  const power_case cases[] = {{2, 3, 8},      {2, -3, 0.125},   {10, 0, 1},         {10, -1, 0.1},
                              {10, 5, 1e5},   {3, 7, 2187},     {2, 31, 2147483648.0}, {-2, 5, -32},
                              {0.5, -4, 16},  {10, -10, 1e-10}};
  // Compared within a few units in the last place, since 0.1 and 1e-10 have no exact binary form.
  for (const power_case& c : cases) EXPECT_DOUBLE_EQ(int_power(c.x, c.n), c.value) << c.x << "^" << c.n;
}

TEST(GribUnpack, BitFieldsOfEveryWidthAgainstABitByBitReading) {
  std::mt19937 rng(20240611u);
  std::vector<unsigned char> packed(600);
  for (auto& b : packed) b = uint8_t(rng());
  // Bit 0 is the top bit of the first byte; bit 10 is in byte 1, shifted down by 7 - 2 = 5.
  const auto bit = [&](size_t i) { return (packed[i >> 3] >> (7 - (i & 7))) & 1u; };
  // Enough values for odd widths to start at all eight bit offsets. At width 27, value 5 starts at
  // bit 135, offset 7 in its byte, and so spans five bytes.
  const int32_t n = 37;
  for (int32_t nbits = 1; nbits <= 32; ++nbits) {
    std::vector<float> v(n, -1.0f);
    // Reference 0 and scale 1 leave the bare integers.
    BDS_unpack(v.data(), packed.data(), nullptr, nbits, n, 0.0f, 1.0f);
    for (int32_t k = 0; k < n; ++k) {
      uint64_t expect = 0;
      for (int32_t b = 0; b < nbits; ++b) expect = (expect << 1) | bit(size_t(k) * nbits + b);
      // Integers wider than 24 bits may not fit a float, so the expected value is rounded to
      // single precision too.
      ASSERT_EQ(v[k], float(double(expect))) << nbits << " bits, value " << k;
    }
  }
}

TEST(GribUnpack, ReferenceScaleBitMapAndNoBits) {
  // 12-bit values 0xABC, 0x123, 0xFFF; the bit map 1011 0100 marks points 1, 4, 6 and 7
  // (from 0) missing, so point 5 takes the fourth packed value, 0.
  const unsigned char packed[] = {0xAB, 0xC1, 0x23, 0xFF, 0xF0, 0x00, 0x00};
  const unsigned char bitmap[] = {0xB4, 0x00};
  std::vector<float> v(8, -1.0f);
  BDS_unpack(v.data(), packed, bitmap, 12, 8, 10.0f, 0.5f);
  const float m = GRIB_MISSING;
  // Missing points consume no packed bits. Point 0 is 10 + 0.5 * 2748 = 1384, and point 2 takes
  // the second value: 10 + 0.5 * 291 = 155.5.
  EXPECT_EQ(v, (std::vector<float>{10 + 0.5f * 0xABC, m, 10 + 0.5f * 0x123, 10 + 0.5f * 0xFFF, m, 10.0f, m, m}));
  // With width 0 each point is the reference, and the missing values left in v by the call before
  // must be overwritten.
  BDS_unpack(v.data(), packed, nullptr, 0, 8, 273.25f, 0.5f);
  EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](float x) { return x == 273.25f; }));
  // The bit map still applies when there are no packed bits.
  BDS_unpack(v.data(), packed, bitmap, 0, 8, 273.25f, 0.5f);
  EXPECT_EQ(v, (std::vector<float>{273.25f, m, 273.25f, 273.25f, m, 273.25f, m, m}));
}

}  // namespace
