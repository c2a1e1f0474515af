// Product definition tables of the four microwave level-1B products and the line buffers the
// tables point into.
#pragma once
#include <cstddef>
#include <cstdint>

#include "granhdr.h"
#include "l1b_footprints.h"
#include "scanline_header.h"
#include "swath_member_check.h"
#include "swath_tables.h"
#include "xheader.h"

// Descriptors, by product: "L1B_AMSU" (7210), "L1B_AMSU_QASup" (7250), "L1B_HSB" (7212),
// "L1B_HSB_QASup" (7252). Each QA supplement is its science product with the per-line and
// per-granule QA details and the sidelobe correction added; both share the science
// product's dimension and geolocation tables.
extern swath_descriptor sw1bamsu;
extern swath_descriptor sw1bamsuqa;
extern swath_descriptor sw1bhsb;
extern swath_descriptor sw1bhsbqa;

extern swath_dim_entry dim1bamsu[], dim1bhsb[];
extern swath_geo_entry geo_swath1bamsu[], geo_swath1bhsb[];
extern swath_field_entry dfield1bamsu[], dfield1bamsuqa[], dfield1bhsb[], dfield1bhsbqa[];

// Logical identifiers of the microwave level-1B products.
inline constexpr int32_t LID_L1B_AMSU = 7210;
inline constexpr int32_t LID_L1B_AMSU_QA = 7250;
inline constexpr int32_t LID_L1B_HSB = 7212;
inline constexpr int32_t LID_L1B_HSB_QA = 7252;

// Line buffers of the microwave level-1B products (defined once, in the table library). The
// extended headers and granule headers are the level-1A ones, which hold the level-1B members
// after the level-1A ones (l1a_records.h).
extern amsu_l1b_footprint footprint_l1b_amsu[AMSU_FOOTPRINTS];
extern hsb_l1b_footprint footprint_l1b_hsb[HSB_FOOTPRINTS];
extern scanline_header header_l1b_amsu;
extern scanline_header header_l1b_hsb;
extern amsu_xheader xheader_amsu;
extern hsb_xheader xheader_hsb;
extern amsu_granhdr granhdr_amsu;
extern hsb_granhdr granhdr_hsb;
