// Per-scan line header: one layout for every per-line header of every level (level-1A and
// level-1B line headers, the level-2 line headers). Geolocation fills the satellite and glint
// values, the level-0 decoding the nadir time and the spacecraft state. 2,000 bytes; the
// space after the named members is kept for later per-line values.
#pragma once
#include <cstddef>
#include <cstdint>

struct scanline_header {
  double nadirTAI;              // TAI93 time of the nadir view of the line
  double sat_lat;               // sub-satellite geodetic latitude, degrees north
  double sat_lon;               // sub-satellite geodetic longitude, degrees east
  float satheight;              // satellite altitude at nadirTAI, km
  float satroll;                // attitude angles at nadirTAI, degrees
  float satpitch;
  float satyaw;
  float glintlat;               // sun-glint point at nadirTAI, degrees
  float glintlon;
  uint32_t satgeoqa;            // satellite geolocation quality bits
  uint16_t glintgeoqa;          // glint quality bits
  uint16_t moongeoqa;           // moon quality bits
  int8_t scan_node_type;        // 'A', 'D', 'N', 'S' ('Z' not determined)
  int8_t spacecraft_state;      // 0 LNCH .. 4 SRVL, -1 unknown
  int8_t spacecraft_xmtr_a_on;  // 0 off, 1 on, -1 unknown
  int8_t spacecraft_xmtr_b_on;
  int8_t spacecraft_modulator_a_on;
  int8_t spacecraft_modulator_b_on;
  int8_t spare_flags[2];
  float spacecraft_xmtr_a_pwr;  // dBW, -1 unknown
  float spacecraft_xmtr_b_pwr;
  uint8_t reserved[1928];       // room for later per-line values; zero
};

inline constexpr size_t SCANLINE_HEADER_BYTES = 2000;
static_assert(sizeof(scanline_header) == SCANLINE_HEADER_BYTES);
static_assert(offsetof(scanline_header, reserved) == 72);
