// The compile-time check that ties each row of a generated product table to the record
// member holding its value: the member's element type matches the row's number type and it
// holds the row's element count.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "swath_tables.h"

// Record sizes of the custom types, by index (the element stride of a custom-type field).
inline constexpr int32_t swath_custom_sizes[num_vesk_types_const] = {80, 56, 8, 16, 26, 18, 60, 8, 10, 160};

namespace swath_check_detail {
template <class E>
constexpr int32_t number_type() {
  if constexpr (std::is_same_v<E, char>) return NT_CHAR8;
  else if constexpr (std::is_same_v<E, float>) return NT_FLOAT32;
  else if constexpr (std::is_same_v<E, double>) return NT_FLOAT64;
  else if constexpr (std::is_same_v<E, int8_t>) return NT_INT8;
  else if constexpr (std::is_same_v<E, uint8_t>) return NT_UINT8;
  else if constexpr (std::is_same_v<E, int16_t>) return NT_INT16;
  else if constexpr (std::is_same_v<E, uint16_t>) return NT_UINT16;
  else if constexpr (std::is_same_v<E, int32_t>) return NT_INT32;
  else if constexpr (std::is_same_v<E, uint32_t>) return NT_UINT32;
  else return -1;
}
}  // namespace swath_check_detail

// True when a record member of type M can hold a field of number type `nt` with `count`
// elements (the product of its extra dimensions): the element type matches the number type
// (a char array for text, a record of the type's size for a custom type) and the member holds
// exactly `count` elements (any length for text).
template <class M>
constexpr bool swath_member_matches(int32_t nt, size_t count) {
  using E = std::remove_all_extents_t<M>;
  constexpr size_t n = sizeof(M) / sizeof(E);
  if (nt == NT_CHAR8) return std::is_array_v<M> && std::is_same_v<E, char> && count == 1;
  if (nt >= NT_CUSTOM_BASE) {
    const int32_t i = nt - NT_CUSTOM_BASE;
    return i < num_vesk_types_const && std::is_class_v<E> &&
           sizeof(E) == static_cast<size_t>(swath_custom_sizes[i]) && n == count;
  }
  return swath_check_detail::number_type<E>() == nt && n == count;
}
