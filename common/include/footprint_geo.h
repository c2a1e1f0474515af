// Footprint head: the time, position, viewing and solar geometry, terrain, land fraction,
// geolocation quality bits and data state that begin every footprint record of every level
// (level-1A and level-1B footprints, the level-2 per-footprint record). 120 bytes; the
// level-1B programs copy its first 114 bytes unchanged from the level-1A record.
#pragma once
#include <cstddef>
#include <cstdint>

struct footprint_geo {
  double Time;                  // TAI93 seconds of the footprint ("shutter" time)
  double Latitude;              // geodetic latitude, degrees north
  double Longitude;             // geodetic longitude, degrees east
  float utc_sec;                // work word: seconds of the minute of Time (level 2)
  float sat_height;             // work word: satellite height of the scan line, km (level 2)
  float scanang;                // view angle at the instrument, degrees
  float satzen;                 // spacecraft zenith angle, degrees
  float satazi;                 // spacecraft azimuth angle, degrees east of north
  float solzen;                 // solar zenith angle, degrees
  float solazi;                 // solar azimuth angle, degrees east of north
  float topog;                  // mean topography, m above the reference ellipsoid
  float topog_err;
  float landFrac;               // fraction of the spot that is land, 0..1
  float landFrac_err;
  int32_t utc_ymdhm[5];         // work words: UTC year, month, day, hour, minute (level 2)
  int32_t footprint_index;      // 0-based position of the record in its line
  int32_t spare_word;           // not used
  uint32_t ftptgeoqa;           // footprint geolocation quality bits
  uint16_t zengeoqa;            // zenith/azimuth quality bits
  uint16_t demgeoqa;            // terrain quality bits
  int16_t sun_glint_distance;   // km to the sun-glint point (-9999 unknown, 30000 in shadow)
  char spare_text[8];           // not used (level 2 fills "Z")
  int32_t state;                // data state: 0 process, 1 special, 2 erroneous, 3 missing
};

inline constexpr size_t FOOTPRINT_GEO_BYTES = 120;
// Bytes of the head that the level-1B programs copy from the level-1A footprint.
inline constexpr size_t FOOTPRINT_GEO_COPY_BYTES = 114;

static_assert(sizeof(footprint_geo) == FOOTPRINT_GEO_BYTES);
static_assert(offsetof(footprint_geo, scanang) == 32);
static_assert(offsetof(footprint_geo, landFrac_err) == 64);
static_assert(offsetof(footprint_geo, utc_ymdhm) == 68);
static_assert(offsetof(footprint_geo, footprint_index) == 88);
static_assert(offsetof(footprint_geo, ftptgeoqa) == 96);
static_assert(offsetof(footprint_geo, sun_glint_distance) == 104);
static_assert(offsetof(footprint_geo, spare_text) == 106);
static_assert(offsetof(footprint_geo, state) == 116);
