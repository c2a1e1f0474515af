// Metadata bounds of a product: the latitude/longitude box and the time range of the
// footprints written, with counts of the values rejected.
#include "met_bounds.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "pge.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Status codes: status_codes.h (msg/metadata.msgdef).

constexpr double TAI_LOW = 1.0;
constexpr double TAI_HIGH = 1.8e9;

// Rejections are reported at print level 3 and above, and at level 2 for the record's
// first rejection of the kind.
bool report_rejection(int32_t rejections_so_far) {
  return print_LevelEXEC >= 3 || (print_LevelEXEC == 2 && rejections_so_far == 1);
}

void widen_longitude_box(met_bounds* b, float lon) {
  const float w = b->west_lon;
  const float e = b->east_lon;
  float centre;
  if (e >= w) {
    if (lon >= w && lon <= e) return;
    centre = (w + e) * 0.5f;
  } else {  // the box crosses the 180-degree meridian
    if (lon <= e || lon >= w) return;
    const float m = (w + e) * 0.5f;
    centre = m >= 0.0f ? m - 180.0f : m + 180.0f;
  }
  const float d = lon - centre;
  if (d > 180.0f)
    b->west_lon = lon;
  else if (d > 0.0f)
    b->east_lon = lon;
  else if (d > -180.0f)
    b->west_lon = lon;
  else
    b->east_lon = lon;
}

}  // namespace

void init_met_bounds(met_bounds* b) {
  if (b->init_marker == MET_BOUNDS_INIT_MARKER) return;
  std::memset(b, 0, sizeof *b);
  b->south_lat = 90.0f;
  b->north_lat = -90.0f;
  b->west_lon = 180.0f;
  b->east_lon = -180.0f;
  b->tai_min = DBL_MAX;
  b->tai_max = 0.0;
  for (int s = 0; s < MET_BOUNDS_SCANSETS; ++s)
    for (int k = 0; k < MET_BOUNDS_SCANS; ++k) {
      b->edf_packet1[s][k] = -1;
      b->edf_packet2[s][k] = -1;
      b->unprocessed_edf1[s][k] = -1;
      b->unprocessed_edf2[s][k] = -1;
    }
  b->init_marker = MET_BOUNDS_INIT_MARKER;
}

void update_met_bounds(met_bounds* b, double lat, double lon, double tai) {
  static const char* const module = "update_met_bounds";
  init_met_bounds(b);

  // Position. NaN fails every range test and is rejected with the latitude.
  bool accepted = false;
  if (!(lat >= -90.0 && lat <= 90.0)) {
    b->num_bad_positions++;
    if (report_rejection(b->num_bad_positions))
      vesk_msg(MB_POSITION_RANGE, module, "Latitude", lat, -90.0, 90.0);
  } else if (!(lon >= -180.0 && lon <= 360.0)) {
    b->num_bad_positions++;
    if (report_rejection(b->num_bad_positions))
      vesk_msg(MB_POSITION_RANGE, module, "Longitude", lon, -180.0, 360.0);
  } else if (std::fabs(lon) < 0.01) {
    b->num_bad_positions++;
    if (report_rejection(b->num_bad_positions)) vesk_msg(MB_LONGITUDE_ZERO, module, lon);
  } else {
    accepted = true;
  }
  if (accepted) {
    b->num_positions++;
    const float flat = static_cast<float>(lat);
    if (flat < b->south_lat) b->south_lat = flat;
    if (flat > b->north_lat) b->north_lat = flat;
    if (lon > 180.0) lon -= 360.0;
    const float flon = static_cast<float>(lon);
    if (b->num_positions == 1) {
      b->west_lon = flon;
      b->east_lon = flon;
    } else {
      widen_longitude_box(b, flon);
    }
  }

  // Time, whatever happened to the position.
  if (!(tai >= TAI_LOW && tai <= TAI_HIGH)) {
    b->num_bad_times++;
    if (report_rejection(b->num_bad_times)) vesk_msg(MB_TIME_RANGE, module, tai, TAI_LOW, TAI_HIGH);
  } else {
    b->num_times++;
    if (tai < b->tai_min) b->tai_min = tai;
    if (tai > b->tai_max) b->tai_max = tai;
  }
}
