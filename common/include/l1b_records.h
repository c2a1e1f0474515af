// Level-1B records of the infrared spectrometer and the VIS photometer: the footprint
// records of a calibrated line and the global line buffers that the level-1B programs fill
// and write, and that the level-2 program reads back into, through the product tables. The
// per-line and per-granule level-1B values live in the extended headers (xheader.h) and the
// granule headers (granhdr.h). Every offset the product tables and the level-2 program rely
// on is asserted here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "footprint_geo.h"
#include "granhdr.h"
#include "instrument_dims.h"
#include "scanline_header.h"
#include "xheader.h"

// Calibrated infrared footprint.
struct vesk_l1b_footprint {
  footprint_geo geo;                          // copied from the level-1A footprint
  int32_t nfill_chan;                         // level 2: channels its checks set to fill
  float Rdiff_swindow;                        // short-wave window radiance difference
  float Rdiff_lwindow;                        // long-wave window radiance difference
  uint8_t SceneInhomogeneous;                 // bit 7 |Rdiff_swindow|, bit 6 |Rdiff_lwindow| too large
  uint8_t spare_133[3];
  float radiances[VESK_CHANNELS];             // mW / (m2 sr cm-1); -9999 fill
  uint8_t reserved_9648[8];
  float vesk_tune_cor[VESK_CHANNELS];         // level 2: per-channel radiance tuning correction
  uint8_t reserved_19168[8];
  float CldClearParam[3][3];                  // level 2: cloud-clearing parameters of the cloud-cleared record
  int32_t last_word;                          // level 2: the last word of the record
};

static_assert(offsetof(vesk_l1b_footprint, geo) == 0);
static_assert(offsetof(vesk_l1b_footprint, nfill_chan) == 120);
static_assert(offsetof(vesk_l1b_footprint, Rdiff_swindow) == 124);
static_assert(offsetof(vesk_l1b_footprint, Rdiff_lwindow) == 128);
static_assert(offsetof(vesk_l1b_footprint, SceneInhomogeneous) == 132);
static_assert(offsetof(vesk_l1b_footprint, radiances) == 136);
static_assert(offsetof(vesk_l1b_footprint, vesk_tune_cor) == 9656);
static_assert(offsetof(vesk_l1b_footprint, CldClearParam) == 19176);
static_assert(sizeof(vesk_l1b_footprint) == 19216);

// Calibrated VIS footprint (the VIS pixels inside one infrared footprint).
struct vis_l1b_footprint {
  footprint_geo geo;                                      // copied from the level-1A footprint
  float cornerlats[VIS_CORNERS][VIS_CHANNELS];            // corner pixel centres, [corner][channel]
  float cornerlons[VIS_CORNERS][VIS_CHANNELS];
  float PrelimNDVI[VIS_DETECTORS][VIS_SAMPLES];           // -1..1, -999 not calculated
  int16_t bright_index;                                   // 1..5, -1 not calculated
  int16_t inhomo_index;                                   // two decimal digits of deviation classes
  int8_t PrelimCldQA;                                     // 0 good, 1 bad, -1 not calculated
  uint8_t spare_541[3];
  float PrelimCldFracVis;                                 // 0..1, -9999 not calculated
  float PrelimCldFracVisErr;
  float PrelimClrFracVis;
  float PrelimClrFracVisErr;
  int8_t PrelimCldMapVis[VIS_DETECTORS][VIS_SAMPLES];     // 0 clear, 1 cloudy, -1 not calculated
  float radiances[VIS_CHANNELS][VIS_DETECTORS][VIS_SAMPLES];   // W / (m2 um sr)
};

static_assert(offsetof(vis_l1b_footprint, cornerlats) == 120);
static_assert(offsetof(vis_l1b_footprint, cornerlons) == 184);
static_assert(offsetof(vis_l1b_footprint, PrelimNDVI) == 248);
static_assert(offsetof(vis_l1b_footprint, bright_index) == 536);
static_assert(offsetof(vis_l1b_footprint, inhomo_index) == 538);
static_assert(offsetof(vis_l1b_footprint, PrelimCldQA) == 540);
static_assert(offsetof(vis_l1b_footprint, PrelimCldFracVis) == 544);
static_assert(offsetof(vis_l1b_footprint, PrelimClrFracVisErr) == 556);
static_assert(offsetof(vis_l1b_footprint, PrelimCldMapVis) == 560);
static_assert(offsetof(vis_l1b_footprint, radiances) == 632);
static_assert(sizeof(vis_l1b_footprint) == 1784);

// Line buffers of the level-1B products (defined once, in the table library).
extern vesk_l1b_footprint radiance_data_vesk[VESK_FOOTPRINTS];
extern vis_l1b_footprint radiance_data_vis[VESK_FOOTPRINTS];
extern scanline_header radiance_header_data_vesk;
extern scanline_header radiance_header_data_vis;
// The extended headers and granule headers hold the level-1A and the level-1B values of a
// line and a granule; both levels share one set (also declared with the level-1A records).
extern vesk_xheader xheader_vesk;
extern vis_xheader xheader_vis;
extern vesk_granhdr granhdr_vesk;
extern vis_granhdr granhdr_vis;
