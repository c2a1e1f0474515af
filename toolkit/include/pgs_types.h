// Basic types and the success status of the toolkit layer.
#pragma once
#include <cstdint>

// A status of the status-message facility: 0 is success; bits 0-8 message number,
// bits 9-12 level, the bits above the seed of the message file (code = seed*8192 + level*512 + n).
using pgs_status = int32_t;

// Success is the one status without a registry entry; every other code is named in
// status_codes.h, generated from msg/*.msgdef (the general toolkit error PGS_E_TOOLKIT too).
inline constexpr pgs_status PGS_S_SUCCESS = 0;

// Levels as they sit in a code (code & 0x1E00).
inline constexpr int32_t PGS_LEVEL_MASK = 0x1E00;
inline constexpr int32_t PGS_LEVEL_SUCCESS = 0x200;
inline constexpr int32_t PGS_LEVEL_ACTION = 0x400;
inline constexpr int32_t PGS_LEVEL_MESSAGE = 0x600;
inline constexpr int32_t PGS_LEVEL_USER_INFO = 0x800;
inline constexpr int32_t PGS_LEVEL_NOTICE = 0xA00;
inline constexpr int32_t PGS_LEVEL_WARNING = 0xC00;
inline constexpr int32_t PGS_LEVEL_ERROR = 0xE00;
inline constexpr int32_t PGS_LEVEL_FATAL = 0x1000;

// Building and taking apart a code.
constexpr pgs_status pgs_make_code(int32_t seed, int32_t level_bits, int32_t number) {
  return seed * 8192 + level_bits + number;
}
constexpr int32_t pgs_code_seed(pgs_status code) { return code / 8192; }
constexpr int32_t pgs_code_number(pgs_status code) { return code & 0x1FF; }
