// Product definition tables of the seven level-1A products, and the compile-time check that
// ties each table row to the record member holding its value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "l1a_records.h"
#include "swath_tables.h"

// Descriptors, by product: "L1A_AMSU" (7120), "L1A_HSB" (7122), "L1A_VESK_Science" (7121),
// "L1A_VESK_Calibration" (7111), "L1A_VESK_QA_Subset" (7140), "L1A_VIS_Science" (7123),
// "L1A_VIS_Calibration" (7113).
extern swath_descriptor sw1aamsu;
extern swath_descriptor sw1ahsb;
extern swath_descriptor sw1avesk;
extern swath_descriptor sw1aveskcal;
extern swath_descriptor sw1aveskqa;
extern swath_descriptor sw1avis;
extern swath_descriptor sw1aviscal;

extern swath_dim_entry dim1aamsu[], dim1ahsb[], dim1avesk[], dim1aveskcal[], dim1aveskqa[],
    dim1avis[], dim1aviscal[];
extern swath_geo_entry geo_swath1aamsu[], geo_swath1ahsb[], geo_swath1avesk[],
    geo_swath1aveskcal[], geo_swath1avis[], geo_swath1aviscal[];
extern swath_field_entry dfield1aamsu[], dfield1ahsb[], dfield1avesk[], dfield1aveskcal[],
    dfield1aveskqa[], dfield1avis[], dfield1aviscal[];

// Logical identifiers of the level-1A products.
inline constexpr int32_t LID_L1A_AMSU = 7120;
inline constexpr int32_t LID_L1A_VESK = 7121;
inline constexpr int32_t LID_L1A_HSB = 7122;
inline constexpr int32_t LID_L1A_VIS = 7123;
inline constexpr int32_t LID_L1A_VESK_QA = 7140;
inline constexpr int32_t LID_L1A_VESK_CAL = 7111;
inline constexpr int32_t LID_L1A_VIS_CAL = 7113;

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
