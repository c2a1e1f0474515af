// Product definition tables of the seven level-1A products.
#pragma once
#include <cstddef>
#include <cstdint>

#include "l1a_records.h"
#include "swath_member_check.h"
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

// The arrays have no bound here, so code that sees only these declarations cannot take sizeof of a
// table or loop over it with a range-for.
extern swath_dim_entry dim1aamsu[], dim1ahsb[], dim1avesk[], dim1aveskcal[], dim1aveskqa[],
    dim1avis[], dim1aviscal[];
// Six tables for seven products: the infrared QA subset has dimension and field tables but no
// geolocation table declared here.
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
// Both calibration identifiers are the science identifier less 10: 7121 gives 7111 and 7123 gives
// 7113. The QA subset's 7140 does not follow this pattern.
inline constexpr int32_t LID_L1A_VESK_CAL = 7111;
inline constexpr int32_t LID_L1A_VIS_CAL = 7113;
