// Test support: level-2 climatology profile files (204 records of version "L2P1C", text or
// unformatted) written by the maker of the level-2 test inputs (tools/l2in/l2in_clim.h),
// with the content of each record.
#pragma once
#include <cstdint>
#include <string>

#include "l2_climatology.h"
#include "l2in_clim.h"

namespace clim_test {

constexpr int32_t CLIM_LID = 2005;
constexpr int32_t NEMIS = 2;

using l2in::clim_ozone;
using l2in::clim_temperature;
using l2in::clim_vapour;
inline float pressure(int k) { return l2in::clim_pressure(k); }

struct clim_file {
  int32_t records = CLIM_RECORDS;   // how many records the file holds
  int32_t nlev = 100;
  int32_t nemis = NEMIS;
};

// A climatology profile file of version "L2P1C", text (form 0) or unformatted (form 1).
inline bool write_clim_file(const std::string& path, int32_t form, const clim_file& c) {
  return l2in::write_clim_profiles(path, form, l2in::make_clim_profiles(c.records, c.nlev, c.nemis), nullptr);
}

}  // namespace clim_test
