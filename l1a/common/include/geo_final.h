// Granule geolocation (geo_final, declared in geo_steps.h with getSubSatPt): orbit numbers,
// the descending equator crossing, the orbit path and rows of the 233-path, 248-row grid,
// the node type, the day/night flag and the granule centre with its local solar time, copied
// into the instrument's granule header(s). The decisions are split into small functions of
// plain values so that each can be checked on its own.
#pragma once
#include <cstdint>

#include "geo_records.h"
#include "geo_steps.h"
#include "pgs_types.h"
#include "status_codes.h"

// Status codes: status_codes.h (msg/geo_final.msgdef, msg/l1a_engsum.msgdef).

inline constexpr int GEO_GRAN_TEXT = 24;            // characters of node_type and DayNightFlag with the NUL
inline constexpr int32_t GEO_ORBIT_BAD = 65534;     // an orbit number that could not be had
inline constexpr int32_t GEO_DAYNIGHT_UNSET = -999; // day/night flag of a point without an answer

// The orbit grid: 233 paths, 248 rows per orbit.
inline constexpr int32_t GEO_NUM_PATHS = 233;
inline constexpr int32_t GEO_NUM_ROWS = 248;

// Granule results, copied into the granule header(s).
struct GeoGranResult {
  int32_t start_orbit;
  int32_t end_orbit;
  double eq_x_tai;
  float eq_x_longitude;                 // degrees
  int16_t LatGranuleCen;                // degrees
  int16_t LonGranuleCen;
  int16_t LocTimeGranuleCen;            // minutes after local midnight
  int32_t orbit_path;
  int32_t start_orbit_row;
  int32_t end_orbit_row;
  char node_type[GEO_GRAN_TEXT];
  char DayNightFlag[GEO_GRAN_TEXT];
  uint32_t orbitgeoqa;
};

// Every value at its fill (-9999; orbits 65534; texts "NA"), orbitgeoqa 0.
void geo_gran_result_init(GeoGranResult& res);

// ---- The steps of geo_final -----------------------------------------------------------------

pgs_status processOrbitParams(GeoGranStore& store, GeoGranResult& res);
pgs_status processDayNight(GeoGranStore& store, GeoGranResult& res);
pgs_status cal_granule_center(GeoGranResult& res);
// Into the granule header(s) of pGeoAnc.instrument; GEO_BAD_INSTRUMENT (geo.h) for another.
pgs_status copyGranOutputs(GeoAnc& pGeoAnc, GeoGranStore& store, GeoGranResult& res);
// The infrared and the VIS granule header, with the VIS location errors.
pgs_status copyGranVESKOut(GeoAnc& pGeoAnc, GeoGranStore& store, GeoGranResult& res);

// ---- The decisions --------------------------------------------------------------------------

// "Ascending", "Descending", "NorthPole", "SouthPole" or "NA" from the granule's first node
// character and its last valid one ('A', 'D').
const char* geo_node_type(char first, char lastValid);
// "Day", "Night", "Both" or "NA" from the flags at the start and the end (1 night, 0 day,
// GEO_DAYNIGHT_UNSET) and whether each point failed.
const char* geo_day_night_flag(int32_t start, bool startFailed, int32_t end, bool endFailed);
// Equator-crossing longitude (degrees) brought into [-180, 180]; -9999 when outside
// [-720, 720] (*outside set).
float geo_eq_x_longitude(double lonDeg, bool* outside);
// Local solar time (minutes after midnight) at longitude lonDeg when the sun stands over
// subSolarLonDeg.
int16_t geo_local_time_minutes(double lonDeg, double subSolarLonDeg);
// Path of the grid from the equator-crossing longitude, the sub-satellite latitude at the
// granule start and the node type; -9999 for node type "NA" or a fill longitude.
int32_t geo_orbit_path(double eqxLonDeg, double startLatDeg, const char* nodeType);
// Row of the grid at TAI93 time t for the equator crossing at eqxTai; -9999 for a fill
// crossing time.
int32_t geo_orbit_row(double t, double eqxTai);
