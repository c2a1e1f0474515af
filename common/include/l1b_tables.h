// Product definition tables of the four level-1B infrared and VIS products.
#pragma once
#include <cstddef>
#include <cstdint>

#include "l1b_records.h"
#include "swath_member_check.h"
#include "swath_tables.h"

// Descriptors, by product: "L1B_VESK_Science" (7211), "L1B_VESK_QA" (7251),
// "L1B_VIS_Science" (7213), "L1B_VIS_QA" (7253). Each QA product is its science product
// without the per-footprint results (the infrared radiances; the VIS radiances, offsets,
// noise and scene-analysis fields) and shares its dimension and geolocation tables.
extern swath_descriptor sw1bvesk;
extern swath_descriptor sw1bveskqa;
extern swath_descriptor sw1bvis;
extern swath_descriptor sw1bvisqa;

extern swath_dim_entry dim1bvesk[], dim1bvis[];
extern swath_geo_entry geo_swath1bvesk[], geo_swath1bvis[];
extern swath_field_entry dfield1bvesk[], dfield1bveskqa[], dfield1bvis[], dfield1bvisqa[];

// Logical identifiers of the level-1B infrared and VIS products.
inline constexpr int32_t LID_L1B_VESK = 7211;
inline constexpr int32_t LID_L1B_VESK_QA = 7251;
inline constexpr int32_t LID_L1B_VIS = 7213;
inline constexpr int32_t LID_L1B_VIS_QA = 7253;
