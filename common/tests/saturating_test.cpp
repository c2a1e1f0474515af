// The 16-bit counters of the granule headers: held at 32767, never below 0.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "saturating.h"

namespace {

TEST(Saturating, SixteenBitCounterHoldsAtItsMaximum) {
  constexpr int16_t max16 = std::numeric_limits<int16_t>::max();
  const struct {
    int16_t total;
    int64_t count;
    int16_t want;
  } rows[] = {
      {0, 0, 0},          {0, 5, 5},           {100, 20, 120},       {32760, 7, max16},
      {32760, 8, max16},  {max16, 1, max16},   {5, std::numeric_limits<int32_t>::max(), max16},
      {0, 32766, 32766},  {0, 65536, max16},   {0, 3000000000LL, max16},
      {12, -5, 12},       {0, -5, 0},          // a negative count adds nothing
  };
  for (const auto& r : rows) EXPECT_EQ(saturating_add16(r.total, r.count), r.want) << r.total << " + " << r.count;
}

}  // namespace
