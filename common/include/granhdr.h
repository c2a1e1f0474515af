// Granule headers: the common head `granhdr_common` (granule attributes, the data-state
// counters and the geolocation summary shared by every product) and the per-instrument
// granule headers of the level-1 products, which begin with it. The level-1A program fills
// the level-1A members; the level-1B programs read them back and add their own members
// after them. The per-granule (class-0) fields of the product tables point into these
// records; the writer takes their values when it writes the last line.
#pragma once
#include <cstddef>
#include <cstdint>

#include "swath_tables.h"

inline constexpr int GRANHDR_TEXT = 24;   // bytes of each text member

struct granhdr_common {
  char AutomaticQAFlag[GRANHDR_TEXT];     // "Passed", "Suspect" or "Failed"
  char qa_text[256];                      // not written; zero
  char DayNightFlag[GRANHDR_TEXT];        // "Day", "Night", "Both" or "NA"
  char node_type[GRANHDR_TEXT];           // "Ascending", "Descending", "NorthPole", "SouthPole", "NA"
  char processing_level[GRANHDR_TEXT];    // "Level1A", ...
  char instrument[GRANHDR_TEXT];          // "AMSU", "HSB", "VESK", "VIS"
  int32_t NumTotalData;                   // expected items
  int32_t NumProcessData;                 // state 0
  int32_t NumMissingData;                 // state 3
  int32_t NumSpecialData;                 // state 1
  int32_t NumBadData;                     // state 2
  int32_t NumLandSurface;                 // counted footprints more than 90% land
  int32_t NumOceanSurface;                // counted footprints less than 10% land
  int32_t orbit_path;
  int32_t start_orbit_row;
  int32_t end_orbit_row;
  uint32_t orbitgeoqa;
  int32_t start_year;                     // UTC date of the granule start
  int32_t start_month;
  int32_t start_day;
  int32_t start_hour;
  int32_t start_minute;
  int32_t start_orbit;
  int32_t end_orbit;
  int32_t granule_number;                 // 1..240
  int32_t num_scansets;
  double start_Latitude;                  // sub-satellite point at the first and last line
  double start_Longitude;
  double start_Time;                      // TAI93 granule start and stop
  double end_Latitude;
  double end_Longitude;
  double end_Time;
  double eq_x_tai;                        // southward equator crossing nearest the start
  float eq_x_longitude;
  float start_sec;
  int16_t num_satgeoqa;                   // scans or footprints with geolocation problems
  int16_t num_glintgeoqa;
  int16_t num_moongeoqa;
  int16_t num_ftptgeoqa;
  int16_t num_zengeoqa;
  int16_t num_demgeoqa;
  int16_t num_fpe;                        // floating-point exceptions of the run (saturating)
  int16_t num_glint_50km;                 // footprints within 50 km of the sun-glint point
  int16_t LonGranuleCen;                  // granule centre, degrees
  int16_t LatGranuleCen;
  int16_t LocTimeGranuleCen;              // local solar time at the centre, minutes
};

inline constexpr size_t GRANHDR_COMMON_BYTES = 544;
static_assert(sizeof(granhdr_common) == GRANHDR_COMMON_BYTES);
static_assert(offsetof(granhdr_common, DayNightFlag) == 280);
static_assert(offsetof(granhdr_common, node_type) == 304);
static_assert(offsetof(granhdr_common, processing_level) == 328);
static_assert(offsetof(granhdr_common, instrument) == 352);
static_assert(offsetof(granhdr_common, NumTotalData) == 376);
static_assert(offsetof(granhdr_common, NumOceanSurface) == 400);
static_assert(offsetof(granhdr_common, orbit_path) == 404);
static_assert(offsetof(granhdr_common, orbitgeoqa) == 416);
static_assert(offsetof(granhdr_common, start_year) == 420);
static_assert(offsetof(granhdr_common, start_minute) == 436);
static_assert(offsetof(granhdr_common, start_orbit) == 440);
static_assert(offsetof(granhdr_common, granule_number) == 448);
static_assert(offsetof(granhdr_common, num_scansets) == 452);
static_assert(offsetof(granhdr_common, start_Latitude) == 456);
static_assert(offsetof(granhdr_common, end_Time) == 496);
static_assert(offsetof(granhdr_common, eq_x_tai) == 504);
static_assert(offsetof(granhdr_common, eq_x_longitude) == 512);
static_assert(offsetof(granhdr_common, start_sec) == 516);
static_assert(offsetof(granhdr_common, num_satgeoqa) == 520);
static_assert(offsetof(granhdr_common, num_fpe) == 532);
static_assert(offsetof(granhdr_common, LonGranuleCen) == 536);
static_assert(offsetof(granhdr_common, LocTimeGranuleCen) == 540);

// Packet-count records (custom record types of the product tables) are in swath_tables.h.

// AMSU-A granule header.
struct amsu_granhdr {
  granhdr_common head;
  amsu_pkt_counts_struct amsu_a1_sci_cnt;     // AMSU-A1 science packets (257, 259-262)
  amsu_pkt_counts_struct amsu_a2_sci_cnt;     // AMSU-A2 science packets (288-290)
};

// HSB granule header.
struct hsb_granhdr {
  granhdr_common head;
  hsb_pkt_counts_struct apid_342_cnt;
};

// Infrared spectrometer granule header.
struct vesk_granhdr {
  granhdr_common head;
  vesk_pkt_counts_struct apid_404_cnt;        // scene
  vesk_pkt_counts_struct apid_405_cnt;        // space views
  vesk_pkt_counts_struct apid_406_cnt;        // blackbody
  vesk_pkt_counts_struct apid_407_cnt;        // spectral/photometric source
  eng_pkt_counts_struct apid_414_cnt;         // fixed engineering 1 (and 416)
  eng_pkt_counts_struct apid_415_cnt;         // fixed engineering 2 (and 417)
  eng_pkt_counts_struct apid_416_cnt;         // stay 0
  eng_pkt_counts_struct apid_417_cnt;         // stay 0
  int32_t DCRCount;                           // scans with a DC restore in any module
};

// VIS granule header.
struct vis_granhdr {
  granhdr_common head;
  int32_t HasPhotoCal;                    // 1 when any scan had the photometric lamps on
  float xtrack_err[4];                    // pixel location error estimates per channel, km
  float track_err[4];
  float align_1_2_nadir;                  // expected channel-to-channel alignment errors, km
  float align_2_3_nadir;
  float align_2_4_nadir;
  float align_1_2_maxang;
  float align_2_3_maxang;
  float align_2_4_maxang;
  float align_vis_vesk;
};
