// Level-1B footprint records of the microwave instruments (the infrared and VIS ones are in
// l1b_records.h): the records into which the swath reader places one footprint of a
// level-1B line, that the level-2 program copies into its scan-set records, and that the
// QA-support file and the matchup files store raw. Byte layouts are file formats (big-endian
// when stored, native in memory); every offset used elsewhere is pinned below.
//
// The AMSU-A and HSB records carry the first 114 bytes of the footprint head (its fields up
// to the 8-byte text at 106) and their brightness temperatures from byte 116, where the
// head's state word would be.
#pragma once
#include <cstddef>
#include <cstdint>

#include "footprint_geo.h"
#include "instrument_dims.h"
#include "l1b_records.h"   // the infrared and VIS records

// Head fields of the microwave records (bytes 0-115): the footprint head up to its text.
#define L1B_MW_HEAD                                                                        \
  double Time;                  /* TAI93 seconds of the footprint */                       \
  double Latitude;              /* geodetic latitude, degrees north */                     \
  double Longitude;             /* longitude, degrees east */                              \
  float utc_sec;                /* level 2: seconds of the minute of Time */               \
  float sat_height;             /* level 2: satellite height of the scan line, km */       \
  float scanang;                                                                           \
  float satzen;                                                                            \
  float satazi;                                                                            \
  float solzen;                                                                            \
  float solazi;                                                                            \
  float topog;                                                                             \
  float topog_err;                                                                         \
  float landFrac;                                                                          \
  float landFrac_err;                                                                      \
  int32_t utc_ymdhm[5];         /* level 2: UTC year, month, day, hour, minute */          \
  int32_t footprint_index;      /* level 2: 0-based AMSU-A footprint (amsu_fov_index) */   \
  int32_t spare_word;                                                                      \
  uint32_t ftptgeoqa;                                                                      \
  uint16_t zengeoqa;                                                                       \
  uint16_t demgeoqa;                                                                       \
  int16_t sun_glint_distance;                                                              \
  char spare_text[8];                                                                      \
  uint8_t zero_114[2];

// AMSU-A footprint (440 bytes). Each per-channel array has a 16th slot that stays zero.
struct amsu_l1b_footprint {
  L1B_MW_HEAD
  float brightness_temp[AMSU_CHANNELS];       // K
  float zero_176;
  float brightness_temp_err[AMSU_CHANNELS];   // K
  float zero_240;
  float antenna_temp[AMSU_CHANNELS];          // K
  float zero_304;
  float amsu_tune_cor[AMSU_CHANNELS];         // level 2: brightness-temperature tuning, K
  float zero_368;
  float bt_sidelobe_corr[AMSU_CHANNELS];      // K (QA supplement)
  float zero_432[2];
};

// HSB footprint (280 bytes). Each per-channel array has three further slots that stay zero.
struct hsb_l1b_footprint {
  L1B_MW_HEAD
  float brightness_temp[HSB_CHANNELS];
  float zero_136[3];
  float brightness_temp_err[HSB_CHANNELS];
  float zero_168[3];
  float antenna_temp[HSB_CHANNELS];
  float zero_200[3];
  float hsb_tune_cor[HSB_CHANNELS];           // level 2: brightness-temperature tuning, K
  float zero_232[3];
  float bt_sidelobe_corr[HSB_CHANNELS];
  float zero_264[4];
};

#undef L1B_MW_HEAD

static_assert(sizeof(amsu_l1b_footprint) == 440);
static_assert(offsetof(amsu_l1b_footprint, Latitude) == 8 && offsetof(amsu_l1b_footprint, scanang) == 32);
static_assert(offsetof(amsu_l1b_footprint, landFrac_err) == 64 && offsetof(amsu_l1b_footprint, utc_ymdhm) == 68);
static_assert(offsetof(amsu_l1b_footprint, footprint_index) == 88 && offsetof(amsu_l1b_footprint, ftptgeoqa) == 96);
static_assert(offsetof(amsu_l1b_footprint, zengeoqa) == 100 && offsetof(amsu_l1b_footprint, demgeoqa) == 102);
static_assert(offsetof(amsu_l1b_footprint, sun_glint_distance) == 104);
static_assert(offsetof(amsu_l1b_footprint, spare_text) == 106);
static_assert(offsetof(amsu_l1b_footprint, brightness_temp) == 116);
static_assert(offsetof(amsu_l1b_footprint, brightness_temp_err) == 180);
static_assert(offsetof(amsu_l1b_footprint, antenna_temp) == 244);
static_assert(offsetof(amsu_l1b_footprint, amsu_tune_cor) == 308);
static_assert(offsetof(amsu_l1b_footprint, bt_sidelobe_corr) == 372);

static_assert(sizeof(hsb_l1b_footprint) == 280);
static_assert(offsetof(hsb_l1b_footprint, spare_text) == 106);
static_assert(offsetof(hsb_l1b_footprint, brightness_temp) == 116);
static_assert(offsetof(hsb_l1b_footprint, brightness_temp_err) == 148);
static_assert(offsetof(hsb_l1b_footprint, antenna_temp) == 180);
static_assert(offsetof(hsb_l1b_footprint, hsb_tune_cor) == 212);
static_assert(offsetof(hsb_l1b_footprint, bt_sidelobe_corr) == 244);
