// Small helpers shared by the inventory-metadata sources.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace met_local {

// Whether v is one of the listed values.
inline bool is_one_of(int32_t v, std::initializer_list<int32_t> set) {
  for (int32_t x : set)
    if (x == v) return true;
  return false;
}

// Whether the text equals one of the listed texts.
inline bool is_one_of(const char* s, std::initializer_list<const char*> set) {
  for (const char* x : set)
    if (std::strcmp(s, x) == 0) return true;
  return false;
}

}  // namespace met_local
