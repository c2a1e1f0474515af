// The decisions of the granule geolocation on plain values: node type, day/night flag,
// equator-crossing longitude, local solar time, orbit path and row.
#include <cmath>
#include <cstring>

#include "geo_final.h"

namespace {

constexpr double PATH_LON_ORIGIN = 655.4;     // degrees: 360 + the crossing longitude of path 1 (-64.6)
constexpr double PATH_ORBIT_SHIFT = 24.721;   // degrees west per orbit (360 * 16 / 233)
constexpr double ROW_SECONDS = 23.92;         // seconds per row
constexpr double ROW_EQX_OFFSET = 1435.2;     // seconds from the first row to the descending crossing

}  // namespace

void geo_gran_result_init(GeoGranResult& res) {
  res = GeoGranResult{};
  res.start_orbit = res.end_orbit = GEO_ORBIT_BAD;
  res.eq_x_tai = GEO_FILL;
  res.eq_x_longitude = GEO_FILL_F;
  res.LatGranuleCen = res.LonGranuleCen = res.LocTimeGranuleCen = static_cast<int16_t>(GEO_FILL);
  res.orbit_path = res.start_orbit_row = res.end_orbit_row = static_cast<int32_t>(GEO_FILL);
  std::strcpy(res.node_type, "NA");
  std::strcpy(res.DayNightFlag, "NA");
  res.orbitgeoqa = 0;
}

const char* geo_node_type(char first, char lastValid) {
  if (first == 'A' && lastValid == 'A') return "Ascending";
  if (first == 'D' && lastValid == 'D') return "Descending";
  if (first == 'A' && lastValid == 'D') return "NorthPole";
  if (first == 'D' && lastValid == 'A') return "SouthPole";
  return "NA";
}

const char* geo_day_night_flag(int32_t s, bool startFailed, int32_t e, bool endFailed) {
  if ((startFailed && endFailed) || (s == GEO_DAYNIGHT_UNSET && e == GEO_DAYNIGHT_UNSET)) return "NA";
  if (s == 1 && e == 1) return "Night";
  if (s == 0 && e == 0) return "Day";
  if (s == 1 && endFailed) return "Night";
  if (startFailed && e == 1) return "Night";
  if (s == 0 && endFailed) return "Day";
  if (startFailed && e == 0) return "Day";
  return "Both";
}

float geo_eq_x_longitude(double lonDeg, bool* outside) {
  *outside = !(lonDeg >= -720.0 && lonDeg <= 720.0);
  if (*outside) return GEO_FILL_F;
  double v = lonDeg;
  while (v > 180.0) v -= 360.0;
  while (v < -180.0) v += 360.0;
  return static_cast<float>(v);
}

int16_t geo_local_time_minutes(double lonDeg, double subSolarLonDeg) {
  double m = (lonDeg - subSolarLonDeg) * 4.0 - 720.0;
  m = std::fmod(m, 1440.0);
  if (m < 0.0) m += 1440.0;
  // The last half minute before midnight rounds to midnight, 0.
  const int32_t minutes = static_cast<int32_t>(std::trunc(m + 0.5));
  return static_cast<int16_t>(minutes >= 1440 ? minutes - 1440 : minutes);
}

int32_t geo_orbit_path(double eqxLonDeg, double startLatDeg, const char* nodeType) {
  if (std::strcmp(nodeType, "NA") == 0 || eqxLonDeg == GEO_FILL) return static_cast<int32_t>(GEO_FILL);
  // North of the equator on the ascending side the granule belongs to the pass whose
  // descending crossing came one orbit before the one the ephemeris names.
  const bool northAscending =
      startLatDeg > 0.0 && (std::strcmp(nodeType, "Ascending") == 0 || std::strcmp(nodeType, "NorthPole") == 0);
  const double a = northAscending ? PATH_LON_ORIGIN - (eqxLonDeg + PATH_ORBIT_SHIFT) : PATH_LON_ORIGIN - eqxLonDeg;
  double m = std::fmod(a, 360.0);
  if (m < 0.0) m += 360.0;
  int32_t path = static_cast<int32_t>(std::trunc(m * GEO_NUM_PATHS / 360.0 + 0.5)) + 1;
  // The last half path rounds up to the first.
  if (path > GEO_NUM_PATHS) path -= GEO_NUM_PATHS;
  return path;
}

int32_t geo_orbit_row(double t, double eqxTai) {
  if (eqxTai == GEO_FILL) return static_cast<int32_t>(GEO_FILL);
  const double first = eqxTai - ROW_EQX_OFFSET;
  // Rounded down, not toward zero: a time before the first row (a granule that starts north
  // of the equator going north, counted from the next crossing) continues the rows of the
  // pass before it instead of repeating row 1.
  int32_t row = static_cast<int32_t>(std::floor((t - first) / ROW_SECONDS + 0.5)) + 1;
  if (row < 1) row += GEO_NUM_ROWS;
  if (row > GEO_NUM_ROWS) row -= GEO_NUM_ROWS;
  return row;
}
