// The 16-bit counters of the granule headers (floating-point exception counts, counts of bad
// channels, scans and footprints): a count is added and the total held at 32767 instead of
// wrapping; a negative count adds nothing and the total never falls below 0.
#pragma once
#include <cstdint>
#include <limits>

inline int16_t saturating_add16(int16_t total, int64_t count) {
  const int64_t sum = static_cast<int64_t>(total) + (count > 0 ? count : 0);
  if (sum <= 0) return 0;
  return sum > std::numeric_limits<int16_t>::max() ? std::numeric_limits<int16_t>::max() : static_cast<int16_t>(sum);
}
