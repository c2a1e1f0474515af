// The microwave line buffer of the level-2 program: one record per AMSU-A scan line of the
// previous, current and next granule, holding the line's AMSU-A and HSB level-1B data and,
// after the precipitation estimate, its precipitation flags, corrections and rain rates.
// The driver clears the buffer, prefills the results (flags 255, corrections -9999, rain 0)
// and gathers the level-1B lines; `precip_swath` (precip.h) writes the results of the lines
// it processes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "l1b_footprints.h"
#include "scanline_header.h"
#include "xheader.h"

inline constexpr int MW_BUF_LINES = 135;       // three granules of 45 scan sets
inline constexpr int MW_BUF_FOV = 30;          // AMSU-A footprints per line
inline constexpr int MW_BUF_PRECIP_CHANNELS = 6;   // AMSU-A channels 4 to 9 (row 0: channel 4)
inline constexpr uint8_t MW_BUF_NO_FLAG = 255;     // flag value "no value"

struct mw_buf_record {
  amsu_l1b_footprint amsu_fov[MW_BUF_FOV];
  // HSB footprint 3f + j of the scan set's scan s, for AMSU-A footprint f: hsb_fov[f][s][j].
  hsb_l1b_footprint hsb_fov[MW_BUF_FOV][3][3];
  scanline_header amsu_line_header;
  amsu_xheader amsu_xhdr;
  scanline_header hsb_line_header[3];
  hsb_xheader hsb_xhdr[3];
  // Results, first index the channel 4 to 9; the 15-km members per AMSU-A footprint, HSB
  // scan (row) and spot (column), i.e. index 9f + 3 row + column of the sub-spots.
  uint8_t precip_aa_50km[MW_BUF_PRECIP_CHANNELS][MW_BUF_FOV];
  uint8_t precip_aa_15km[MW_BUF_PRECIP_CHANNELS][MW_BUF_FOV][3][3];
  float precip_corr_50km[MW_BUF_PRECIP_CHANNELS][MW_BUF_FOV];
  float precip_corr_15km[MW_BUF_PRECIP_CHANNELS][MW_BUF_FOV][3][3];
  float precip_rain_50km[MW_BUF_FOV];
  float precip_rain_15km[MW_BUF_FOV][3][3];
};

static_assert(offsetof(mw_buf_record, hsb_fov) == MW_BUF_FOV * sizeof(amsu_l1b_footprint));
static_assert(offsetof(mw_buf_record, amsu_line_header) ==
              offsetof(mw_buf_record, hsb_fov) + MW_BUF_FOV * 9 * sizeof(hsb_l1b_footprint));

// The buffer itself, static storage of the level-2 program (zero-initialised).
extern mw_buf_record mw_buf[MW_BUF_LINES];
