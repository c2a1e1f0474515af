// The spacecraft time code of the packet secondary headers: an 8-byte unsegmented time code
// of TAI seconds since 1958-01-01T00:00:00 TAI.
//   bytes 0-3: coarse time, whole seconds, unsigned 32-bit big-endian
//   bytes 4-7: fine time, the fraction of a second in units of 2^-32 s, unsigned 32-bit
//              big-endian
// The one definition of the layout: the toolkit's decoder (PGS_TD_QELPMGIRDtoTAI) and the
// test-data synthesisers both use these functions.
#pragma once
#include <cmath>
#include <cstdint>

inline constexpr int TIME_CODE_SIZE = 8;
// TAI93 seconds at 1958-01-01T00:00:00 TAI, negated: 12784 days + 27 s.
inline constexpr double TIME_CODE_EPOCH_TAI93 = -1104537627.0;
inline constexpr double TIME_CODE_FINE_UNIT = 1.0 / 4294967296.0;   // 2^-32 s

// Coarse seconds and fine count of a code.
constexpr uint32_t time_code_coarse(const unsigned char code[TIME_CODE_SIZE]) {
  return (uint32_t{code[0]} << 24) | (uint32_t{code[1]} << 16) | (uint32_t{code[2]} << 8) | uint32_t{code[3]};
}
constexpr uint32_t time_code_fine(const unsigned char code[TIME_CODE_SIZE]) {
  return (uint32_t{code[4]} << 24) | (uint32_t{code[5]} << 16) | (uint32_t{code[6]} << 8) | uint32_t{code[7]};
}

// TAI93 seconds of a code. The whole seconds are taken relative to the epoch first, so the
// fraction keeps the full precision a double has at that magnitude.
inline double time_code_decode(const unsigned char code[TIME_CODE_SIZE]) {
  const double whole = static_cast<double>(time_code_coarse(code)) + TIME_CODE_EPOCH_TAI93;
  return whole + static_cast<double>(time_code_fine(code)) * TIME_CODE_FINE_UNIT;
}

// Code of a TAI93 time, the fraction rounded to the nearest 2^-32 s. Returns false (code
// untouched) when the time is not finite or lies outside the code's range
// (1958-01-01 to 2094-02-07 TAI).
inline bool time_code_encode(double tai93, unsigned char code[TIME_CODE_SIZE]) {
  if (!std::isfinite(tai93)) return false;
  const double since = tai93 - TIME_CODE_EPOCH_TAI93;
  if (since < 0.0 || since >= 4294967296.0) return false;
  const double whole = std::floor(since);
  // The fraction taken from the TAI93 value keeps more bits than since - whole would; the
  // sum above may have rounded across a whole second, which the carry below mends.
  const double frac = tai93 - (whole + TIME_CODE_EPOCH_TAI93);
  int64_t fine = std::llround(frac * 4294967296.0);
  int64_t coarse = static_cast<int64_t>(whole);
  while (fine < 0) {
    fine += 4294967296LL;
    coarse -= 1;
  }
  while (fine >= 4294967296LL) {
    fine -= 4294967296LL;
    coarse += 1;
  }
  if (coarse < 0 || coarse > 0xFFFFFFFFLL) return false;
  const uint32_t c = static_cast<uint32_t>(coarse), f = static_cast<uint32_t>(fine);
  code[0] = static_cast<unsigned char>(c >> 24);
  code[1] = static_cast<unsigned char>(c >> 16);
  code[2] = static_cast<unsigned char>(c >> 8);
  code[3] = static_cast<unsigned char>(c);
  code[4] = static_cast<unsigned char>(f >> 24);
  code[5] = static_cast<unsigned char>(f >> 16);
  code[6] = static_cast<unsigned char>(f >> 8);
  code[7] = static_cast<unsigned char>(f);
  return true;
}
