// Level-1A records: the footprint and calibration-view records of the four instruments and
// the global line buffers that the level-1A program fills and writes, and that the level-1B
// programs read back into, through the product tables. Every size and stride that the product
// tables and their indexing rules rely on is asserted here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "footprint_geo.h"
#include "granhdr.h"
#include "instrument_dims.h"
#include "scanline_header.h"
#include "xheader.h"

// Instrument slots of calib_footprint_header_data (the instrument index).
inline constexpr int CAL_HEADER_SLOT_VESK = 1;
inline constexpr int CAL_HEADER_SLOT_VIS = 3;

// Level-1A fill values.
inline constexpr uint16_t L1A_FILL_COUNT = 65534;      // missing or switched-off count
inline constexpr float L1A_FILL_FLOAT = -9999.0f;      // missing angle or engineering value
inline constexpr double L1A_FILL_DOUBLE = -9999.0;
inline constexpr uint8_t L1A_FILL_STATUS8 = 32;        // 8-bit status of a missing packet
inline constexpr uint16_t L1A_FILL_COUNTER16 = 65534;  // 16-bit counter of a missing packet
inline constexpr int16_t L1A_FILL_INT16 = -9999;
// Data states.
inline constexpr int32_t STATE_PROCESS = 0;
inline constexpr int32_t STATE_SPECIAL = 1;
inline constexpr int32_t STATE_ERRONEOUS = 2;
inline constexpr int32_t STATE_MISSING = 3;
inline constexpr int32_t STATE_UNJUDGED = 4;           // inside the level-1A program only

// AMSU-A scene footprint.
struct amsu_l1a_footprint {
  footprint_geo geo;
  float scanang_a11[AMSU_ANGLES];   // antenna A1-1 readings before and near the centre
  float scanang_a12[AMSU_ANGLES];   // antenna A1-2
  float scanang_a2[AMSU_ANGLES];    // antenna A2
  uint8_t scanang_qa;               // angle reading quality bits
  uint8_t spare_byte;
  uint16_t counts[AMSU_CHANNELS];   // raw counts, channels 1-15
  uint8_t reserved[8];
};
// AMSU-A calibration view (one of four per line).
struct amsu_calib_footprint {
  double cal_tai;
  uint16_t cal_counts[AMSU_CHANNELS];
  uint16_t spare;
};

// HSB scene footprint.
struct hsb_l1a_footprint {
  footprint_geo geo;
  uint16_t counts[HSB_CHANNELS];
};
// HSB calibration view (one of eight per line).
struct hsb_calib_footprint {
  double cal_tai;
  float cal_scanang;
  uint16_t cal_counts[HSB_CHANNELS];
  uint16_t spare;
  int32_t reserved[2];
};

// Infrared scene footprint; counts in channel order.
struct vesk_l1a_footprint {
  footprint_geo geo;
  uint16_t counts[VESK_CHANNELS];
};
// Infrared calibration view. The first 40 bytes (time and the eight words after it) are the
// view's head that the level-1B calibration copies into its coefficient records.
struct vesk_calib_footprint {
  double cal_footprint_TAI;
  int32_t scan_set_number;          // scan-set index + 1
  int32_t scan_number;              // scan index + 1
  int32_t footprint_index;          // calibration position 0..5
  float cal_scanang;
  int32_t reserved_head[5];
  int32_t state;                    // data state of the view
  int32_t reserved[3];
  uint16_t counts[VESK_CHANNELS];
};

// VIS scene footprint (one per infrared footprint).
struct vis_l1a_footprint {
  footprint_geo geo;
  float cornerlats[VIS_CORNERS][VIS_CHANNELS];   // corner pixel centres, [corner][channel]
  float cornerlons[VIS_CORNERS][VIS_CHANNELS];
  uint16_t counts[VIS_CHANNELS][VIS_DETECTORS][VIS_SAMPLES];
};
// VIS calibration view; same head as the infrared view.
struct vis_calib_footprint {
  double cal_footprint_TAI;
  int32_t scan_set_number;
  int32_t scan_number;
  int32_t footprint_index;
  float cal_scanang;
  int32_t reserved_head[5];
  int32_t state;
  int32_t reserved[2];
  uint16_t counts[VIS_CHANNELS][VIS_DETECTORS][VIS_SAMPLES];
};

// Strides and sizes the product tables and their indexing rules rely on.
static_assert(sizeof(amsu_l1a_footprint) == 184);
static_assert(sizeof(amsu_calib_footprint) == 40);
static_assert(sizeof(hsb_l1a_footprint) == 136);
static_assert(sizeof(hsb_calib_footprint) == 32);
static_assert(sizeof(vesk_l1a_footprint) == 4880);
static_assert(sizeof(vesk_calib_footprint) == 4816);
static_assert(sizeof(vis_l1a_footprint) == 824);
static_assert(sizeof(vis_calib_footprint) == 632);
static_assert(sizeof(amsu_calib_footprint) * AMSU_CAL_FOOTPRINTS == 160);
static_assert(sizeof(hsb_calib_footprint) * HSB_CAL_FOOTPRINTS == 256);
static_assert(offsetof(vesk_calib_footprint, state) == 44);
static_assert(offsetof(vis_calib_footprint, state) == 44);
static_assert(offsetof(vis_calib_footprint, counts) == 56);
static_assert(offsetof(vesk_calib_footprint, counts) == 60);
static_assert(offsetof(amsu_l1a_footprint, geo) == 0 && offsetof(vis_l1a_footprint, geo) == 0);

// Bytes from one calibration position to the next in the calibration-view arrays.
inline constexpr size_t VESK_CAL_POSITION_STRIDE =
    sizeof(vesk_calib_footprint) * SCANS_PER_SCANSET * CAL_SCANSET_SLOTS;
inline constexpr size_t VIS_CAL_POSITION_STRIDE =
    sizeof(vis_calib_footprint) * SCANS_PER_SCANSET * CAL_SCANSET_SLOTS;
static_assert(VESK_CAL_POSITION_STRIDE == 1950480);
static_assert(VIS_CAL_POSITION_STRIDE == 255960);

// Line buffers (defined once, in the table library, so every program shares one set).
// The calibration-view arrays (cal_ftpt_*, calib_footprint_data_*) hold the lines of three
// granules, 135 scan-set slots; their rows in src/tables/l1a_records.tsv carry the indexing
// rule by which the swath writer and reader find a line in them.
extern amsu_l1a_footprint footprint_data_amsu[AMSU_FOOTPRINTS];
extern amsu_calib_footprint cal_ftpt_amsu[CAL_SCANSET_SLOTS][AMSU_CAL_FOOTPRINTS];
extern hsb_l1a_footprint footprint_data_hsb[HSB_FOOTPRINTS];
extern hsb_calib_footprint cal_ftpt_hsb[CAL_SCANSET_SLOTS][SCANS_PER_SCANSET][HSB_CAL_FOOTPRINTS];
extern vesk_l1a_footprint footprint_data_vesk[VESK_FOOTPRINTS];
extern vesk_calib_footprint
    calib_footprint_data_vesk[VESK_CAL_FOOTPRINTS][SCANS_PER_SCANSET][CAL_SCANSET_SLOTS];
extern vis_l1a_footprint footprint_data_vis[VESK_FOOTPRINTS];
extern vis_calib_footprint
    calib_footprint_data_vis[VESK_CAL_FOOTPRINTS][SCANS_PER_SCANSET][CAL_SCANSET_SLOTS];

extern scanline_header header_data_amsu;
extern scanline_header header_data_hsb;
extern scanline_header header_data_vesk;
extern scanline_header header_data_vis;
// Scratch line header through which the infrared header reaches the VIS slot below.
extern scanline_header header_data;
// Line headers of the calibration products, by instrument index (slot 1 infrared, 3 VIS).
extern scanline_header calib_footprint_header_data[4];

extern amsu_xheader xheader_amsu;
extern hsb_xheader xheader_hsb;
extern vesk_xheader xheader_vesk;
extern vis_xheader xheader_vis;

extern amsu_granhdr granhdr_amsu;
extern hsb_granhdr granhdr_hsb;
extern vesk_granhdr granhdr_vesk;
extern vis_granhdr granhdr_vis;
