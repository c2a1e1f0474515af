// Scene sets of the kit (kit_scenes.h).
#include "kit_scenes.h"

#include <algorithm>
#include <cmath>

#include "kit_grid.h"

namespace l2kit {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

double field(double lat, double lon) { return std::sin(lat / 12.0) * std::cos(lon / 15.0) + 0.5 * std::sin((lat + lon) / 20.0); }

}  // namespace

// The fraction reaches 1 at a field value of 0.5, where terrain_at starts to rise, so partly
// covered coast has height 0.
double land_fraction_at(double lat, double lon) { return std::clamp((field(lat, lon) - 0.3) / 0.2, 0.0, 1.0); }

double terrain_at(double lat, double lon) { return std::max(0.0, 2500.0 * (field(lat, lon) - 0.5)); }

// The arithmetic wraps modulo 2^64. The + 1 keeps seed 0 with index 0 from mixing to 0, and as
// each step can be inverted, different indices of one seed never give the same result.
uint64_t scene_seed(uint64_t seed, int index) {
  uint64_t z = seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(index) + 1;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

fov_geometry scene_geometry(const scene_layout& s, int index) {
  const int per_granule = s.scansets * FOV_PER_SCANSET;
  // With 45 scan sets a granule has 1350 fields: index 1400 gives g = 1, k = 1, j = 20, seen 368 s
  // after the start.
  const int g = index / per_granule, k = (index % per_granule) / FOV_PER_SCANSET, j = index % FOV_PER_SCANSET;
  fov_geometry f;
  f.time = s.start_tai + 360.0 * g + 8.0 * k;
  // The limit of 85 degrees keeps the division by cos(lat) below from growing without bound; a
  // longer track stays at that latitude while its time runs on.
  const double lat = std::clamp(s.lat0 + 360.0 / 5928.0 * (f.time - s.start_tai), -85.0, 85.0);
  const double a = (-48.33 + 3.333 * j) * DEG;
  const double h = 705.0;
  const double b = std::asin(std::clamp((EARTH_RADIUS_KM + h) / EARTH_RADIUS_KM * std::sin(a), -1.0, 1.0)) - a;
  f.lat = lat;
  f.lon = s.lon0 + b / DEG / std::cos(lat * DEG);
  f.sat_height = static_cast<float>(h);
  f.satzen = static_cast<float>(std::fabs(a + b) / DEG);
  f.satazi = a >= 0 ? 90.0f : 270.0f;
  f.scanang = scan_angle_of(f.satzen, f.sat_height);
  // On the track 13.5 h is an hour angle of 22.5 degrees; each degree east of it adds one more.
  const double decl = 23.0 * DEG, hour = (s.local_time - 12.0) * 15.0 * DEG + (f.lon - s.lon0) * DEG;
  const double cz = std::sin(lat * DEG) * std::sin(decl) + std::cos(lat * DEG) * std::cos(decl) * std::cos(hour);
  f.solzen = static_cast<float>(std::acos(std::clamp(cz, -1.0, 1.0)) / DEG);
  f.solazi = 180.0f;
  f.land_frac = static_cast<float>(land_fraction_at(f.lat, f.lon));
  f.topog = f.land_frac > 0.5f ? static_cast<float>(terrain_at(f.lat, f.lon)) : 0.0f;
  return f;
}

}  // namespace l2kit
