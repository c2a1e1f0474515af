// Per-scan line header: one layout for every per-line header of every level (level-1A and
// level-1B line headers, the level-2 line headers). Geolocation fills the satellite and glint
// values, the level-0 decoding the nadir time and the spacecraft state. 2,000 bytes; the
// space after the named members is kept for later per-line values. The product tables read
// the members at the offsets asserted below, whichever program writes or reads the line.
#pragma once
#include <cstddef>
#include <cstdint>

struct scanline_header {
  int8_t scan_node_type;        // 'A', 'D', 'N', 'S' ('Z' not determined)
  int8_t spacecraft_state;      // 0 LNCH .. 4 SRVL, -1 unknown
  int8_t spacecraft_xmtr_a_on;  // 0 off, 1 on, -1 unknown
  int8_t spacecraft_xmtr_b_on;
  uint32_t satgeoqa;            // satellite geolocation quality bits
  uint16_t glintgeoqa;          // glint quality bits
  uint16_t moongeoqa;           // moon quality bits
  int8_t spacecraft_modulator_a_on;
  int8_t spacecraft_modulator_b_on;
  int8_t spare_flags[2];
  double sat_lat;               // sub-satellite geodetic latitude, degrees north
  double sat_lon;               // sub-satellite geodetic longitude, degrees east
  double nadirTAI;              // TAI93 time of the nadir view of the line
  float satheight;              // satellite altitude at nadirTAI, km
  float satroll;                // attitude angles at nadirTAI, degrees
  float satpitch;
  float satyaw;
  float glintlat;               // sun-glint point at nadirTAI, degrees
  float glintlon;
  float spacecraft_xmtr_a_pwr;  // dBW, -1 unknown
  float spacecraft_xmtr_b_pwr;
  uint8_t reserved[1928];       // room for later per-line values; zero
};

inline constexpr size_t SCANLINE_HEADER_BYTES = 2000;
static_assert(sizeof(scanline_header) == SCANLINE_HEADER_BYTES);
static_assert(offsetof(scanline_header, scan_node_type) == 0);
static_assert(offsetof(scanline_header, satgeoqa) == 4);
static_assert(offsetof(scanline_header, glintgeoqa) == 8);
static_assert(offsetof(scanline_header, moongeoqa) == 10);
static_assert(offsetof(scanline_header, sat_lat) == 16);
static_assert(offsetof(scanline_header, sat_lon) == 24);
static_assert(offsetof(scanline_header, nadirTAI) == 32);
static_assert(offsetof(scanline_header, satheight) == 40);
static_assert(offsetof(scanline_header, satyaw) == 52);
static_assert(offsetof(scanline_header, glintlat) == 56);
static_assert(offsetof(scanline_header, glintlon) == 60);
static_assert(offsetof(scanline_header, reserved) == 72);
