// Scene sets of the kit: fields of regard laid out as granules of scan sets, 30 per scan
// set (the AMSU-A footprints), with a simple geometry of their own (the demo's granules
// bring their real geolocation through fov_geometry instead).
//
// Geometry: the sub-satellite point moves north at 360 degrees per 5928 s from `lat0`
// (degrees) at `start_tai`, on the meridian `lon0`; scan set k of granule g is seen at
// start_tai + 360 g + 8 k s. Footprint j (0..29) has the view angle -48.33 + 3.333 j
// degrees at a satellite 705 km up; its earth central angle b = asin((R + h) / R sin a) - a
// puts it b / cos(lat) degrees east (a > 0) or west of the track, and its zenith angle at
// the surface is |a + b| (azimuth 90 or 270). Sun: declination 23 degrees, the local solar
// time `local_time` hours on the track (13.5: a day pass); solar azimuth 180.
// Surface: land where the smooth field f = sin(lat / 12) cos(lon / 15) + 0.5 sin((lat + lon)
// / 20) exceeds 0.3 (land fraction (f - 0.3) / 0.2 limited to 0..1), terrain height 2500
// (f - 0.5) m where positive.
// Seeds: field of regard i (0-based over the whole set, granule by granule, scan set by
// scan set) draws its truth from the splitmix64 mix of (seed, i).
#pragma once
#include <cstdint>

#include "kit_truth.h"

namespace l2kit {

inline constexpr int FOV_PER_SCANSET = 30;

struct scene_layout {
  int granules = 3;
  int scansets = 45;
  double start_tai = 329820091.0;   // 2003-06-15T08:41:26Z
  double lat0 = -35.0, lon0 = -30.0;
  double local_time = 13.5;
  uint64_t seed = 1;
  int count() const { return granules * scansets * FOV_PER_SCANSET; }
};

fov_geometry scene_geometry(const scene_layout& s, int index);
uint64_t scene_seed(uint64_t seed, int index);
double land_fraction_at(double lat, double lon);
double terrain_at(double lat, double lon);

}  // namespace l2kit
