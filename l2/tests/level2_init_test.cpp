// The starting state of a microwave-retrieval record and the channel-set groups of the
// coefficient store.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "level2_init.h"
#include "level2_records.h"
#include "vesk_rta_common.h"

namespace {

// Values that initialize_l2d writes, by byte offset in the record.
struct init_row {
  // Offsets are plain byte numbers, not member names, so a change in the record's layout shows up
  // as failing rows.
  int offset;
  int count;
  char type;              // 'f' float32, 'h' int16, 'b' byte, 'q' uint16
  // Expected values of every type are held as float and cast back on comparison; the integers used
  // here are small enough to be exact.
  float first, rest;      // element 1 and elements 2..count
  // When this is set, first and rest are ignored; when null, element 1 takes first and the others
  // rest, so freqEmis expects 500 once and then 2700 for elements 2 to 100.
  const float* source;    // or element k from a coefficient-store profile
  const char* what;
};

TEST(Level2Init, MicrowaveRecordStartsFromTheReferenceAtmosphere) {
  // A reference to the process-wide store, not a copy: the profiles must be in it before
  // initialize_l2d runs.
  vesk_rta_store& rta = vesk_rta_common;
  for (int k = 0; k < RTA_LAYERS; ++k) {
    // Each layer gets its own temperature (180, 181, ...), so a profile copied one layer off would
    // fail.
    rta.tref[k] = 180.0f + k;
    rta.wref[k] = 1e20f + k;
    rta.oref[k] = 2e16f + k;
    rta.mref[k] = 3e17f + k;
    rta.cref[k] = 4e15f + k;
  }
  rta.co2ref = 370.5f;
  const init_row rows[] = {
      {120, 1, 'f', 1.0f, 0, nullptr, "csza"},
      {152, 1, 'f', 200.0f, 0, nullptr, "Press_mid_top_bndry"},
      {184, 1, 'h', 11, 0, nullptr, "nStd_mid_top_bndry"},
      {186, 1, 'h', 55, 0, nullptr, "nSup_mid_top_bndry"},
      {156, 1, 'f', 729.89f, 0, nullptr, "Press_bot_mid_bndry"},
      {188, 1, 'h', 5, 0, nullptr, "nStd_bot_mid_bndry"},
      {190, 1, 'h', 86, 0, nullptr, "nSup_bot_mid_bndry"},
      {160, 1, 'f', 273.0f, 0, nullptr, "TSurfStd"},
      {10412, 60, 'b', 255, 255, nullptr, "precipitation flags"},
      {192, 100, 'f', 0, 0, rta.tref, "TAirSup"},
      {2028, 100, 'f', 0, 0, rta.wref, "H2OCDSup"},
      {3864, 100, 'f', 0, 0, rta.oref, "O3CDSup"},
      {7184, 100, 'f', 0, 0, rta.mref, "CH4CDSup"},
      {6780, 100, 'f', 0, 0, rta.cref, "COCDSup"},
      {6776, 1, 'f', 370.5f, 0, nullptr, "CO2ppmv"},
      {7584, 100, 'f', 1.0f, 1.0f, nullptr, "emisIRStd"},
      {8216, 1, 'f', 1.0f, 0, nullptr, "emismwpar"},
      {8848, 100, 'f', 500.0f, 2700.0f, nullptr, "freqEmis"},
      {9256, 2, 'f', 100.0f, 100.0f, nullptr, "PCldTopStd"},
      {9424, 14, 'f', 1.0f, 1.0f, nullptr, "CldEmis"},
      {9536, 7, 'f', 500.0f, 2700.0f, nullptr, "cldFreq layer 1"},
      {9564, 7, 'f', 500.0f, 2700.0f, nullptr, "cldFreq layer 2"},
      {17164, 8, 'f', -9999.0f, -9999.0f, nullptr, "CC1 clear tests"},
      {17200, 8, 'f', -9999.0f, -9999.0f, nullptr, "CCN clear tests"},
      {17385, 1, 'b', 1, 0, nullptr, "bad_1st_surf"},
      {16982, 14, 'q', 2, 2, nullptr, "quality words"},
  };

  level2_data rec;
  // Known bytes under the whole record: 13 is odd, so the pattern repeats only after 256 bytes and
  // neighbours differ (byte 20 gives 260, stored as 4).
  for (size_t i = 0; i < sizeof rec; ++i) reinterpret_cast<unsigned char*>(&rec)[i] = static_cast<unsigned char>(i * 13);
  int32_t one = 1;
  fill_l2d(&rec, one);
  // Taken after fill_l2d and before initialize_l2d, so later differences come from initialize_l2d
  // alone.
  level2_data filled = rec;
  initialize_l2d(rec);

  const auto* p = reinterpret_cast<const unsigned char*>(&rec);
  std::vector<bool> touched(sizeof rec, false);
  for (const init_row& r : rows) {
    SCOPED_TRACE(r.what);
    const int width = r.type == 'f' ? 4 : r.type == 'b' ? 1 : 2;
    for (int k = 0; k < r.count; ++k) {
      // Element k counts from 0: the third TAirSup value is at 192 + 2 * 4 = 200.
      const unsigned char* e = p + r.offset + k * width;
      const float want = r.source ? r.source[k] : (k == 0 ? r.first : r.rest);
      switch (r.type) {
        case 'f': {
          float v;
          // Copied out bytewise, since reading a float through a byte pointer's address would
          // break the aliasing rules.
          std::memcpy(&v, e, 4);
          EXPECT_EQ(v, want) << "element " << k + 1;
          break;
        }
        case 'h': {
          int16_t v;
          std::memcpy(&v, e, 2);
          EXPECT_EQ(v, static_cast<int16_t>(want));
          break;
        }
        case 'q': {
          uint16_t v;
          std::memcpy(&v, e, 2);
          EXPECT_EQ(v, static_cast<uint16_t>(want)) << "word " << k + 1;
          break;
        }
        // Bytes compare as unsigned, so the flags' 255 is not seen as -1.
        default: EXPECT_EQ(*e, static_cast<unsigned char>(want)) << "byte " << k + 1;
      }
      // Marked even when the value was wrong, so a bad element is not counted again below.
      for (int b = 0; b < width; ++b) touched[r.offset + k * width + b] = true;
    }
  }
  // Everything else as the fill pattern left it (RetQAFlag and Qual_Guess_PSurf too).
  const auto* f = reinterpret_cast<const unsigned char*>(&filled);
  // Counted rather than checked per byte, so one stray write gives one failure.
  int differing = 0;
  for (size_t i = 0; i < sizeof rec; ++i)
    if (!touched[i] && p[i] != f[i]) ++differing;
  EXPECT_EQ(differing, 0);
  // Compared by name as well, so a failure names the field.
  EXPECT_EQ(rec.RetQAFlag, filled.RetQAFlag);
  EXPECT_EQ(rec.Qual_Guess_PSurf, filled.Qual_Guess_PSurf);
}

TEST(Level2Init, CoefficientSetGroups) {
  // Sets 0 and 8 lie either side of 1 to 7 and belong to group 0; sets 2 and 3 share group 2, and
  // set 4 is alone in group 3.
  const int groups[] = {0, 1, 2, 2, 3, 1, 1, 1, 0};   // sets 0..8
  for (int set = 0; set <= 8; ++set) EXPECT_EQ(rta_set_group(set), groups[set]) << set;
}

}  // namespace
