// First-guess profiles from the level-2 climatology and the NCEP monthly temperature
// climatology.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "l2_climatology.h"
#include "l2_vlint.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

// Fill this record before the first get_clim2: make_tables copies its pressure levels only once.
ncep_clim_record ncep_clim;
level2_data climatology[CLIM_RECORDS];

namespace {

// Levels 44..100 (1-based) of the retrieval grid take the NCEP temperatures.
constexpr int BLEND_LEVEL = 44;
constexpr int BLEND_COUNT = L2_LEVELS - BLEND_LEVEL + 1;

// Tables of get_clim2, made on its first call.
struct blend_tables {
  bool ready = false;
  float log_plev[L2_LEVELS];
  float log_ncep[NCEP_CLIM_LEVELS];     // top down: ascending
  float damping[BLEND_LEVEL - 1];       // levels 1..43
};
blend_tables tables;

void make_tables() {
  for (int k = 0; k < L2_LEVELS; ++k) tables.log_plev[k] = std::log(l2h_ret.plev[k]);
  for (int k = 0; k < NCEP_CLIM_LEVELS; ++k) tables.log_ncep[k] = std::log(ncep_clim.levels[NCEP_CLIM_LEVELS - 1 - k]);
  for (int k = 0; k < BLEND_LEVEL - 1; ++k) {
    // Fourth power of the pressure ratio to level 44: at half that pressure the factor is 0.0625.
    const float r = l2h_ret.plev[k] / l2h_ret.plev[BLEND_LEVEL - 1];
    tables.damping[k] = r * r * r * r;
  }
  tables.ready = true;
}

// Guards the grid indices of get_clim2, since converting a NaN or out-of-range position to int
// would give an unusable row or column.
bool usable_position(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude) && !isVeskBadFloat(latitude) &&
         !isVeskBadFloat(longitude) && latitude >= -90.0 && latitude <= 90.0 && longitude >= -360.0 &&
         longitude <= 360.0;
}

}  // namespace

// Interpolates linearly in latitude between records 10 degrees apart, band 1 standing at -80.
// Latitude 25 gives band 11 and u = 0.5, the mean of the records at 20 and 30. Beyond 80 degrees
// either way the end record is used unchanged.
void get_clim(level2_data& record, int32_t& month) {
  const double phi = record.Latitude;
  int band = 1;
  float u = 0.0f;
  if (phi >= 80.0) {
    band = 16;
    u = 1.0f;
  } else if (phi > -80.0) {   // a latitude that is not a number stays in band 1
    band = int(0.1 * phi + 9.0);
    u = float(0.1 * (phi - 10.0 * (band - 9)));
  }
  if (month < 1 || month > 12) {
    vesk_msgf(GET_CLIM_BAD_MONTH, "get_clim()", i2s(month));
    vesk_msgf(L2_NOTE, "get_clim()", "Using climatology for May 5th");
    // Written through the reference, so the caller's month changes too.
    month = 5;
  }
  const level2_data& a = climatology[CLIM_BANDS * (month - 1) + band - 1];
  const level2_data& b = climatology[CLIM_BANDS * (month - 1) + band];
  // Levels beyond the climatology's own count keep what the record held.
  const int nlev = std::min(l2h_clim.nlev, L2_LEVELS);
  for (int k = 0; k < nlev; ++k) {
    record.TAirSup[k] = (1.0f - u) * a.TAirSup[k] + u * b.TAirSup[k];
    record.H2OCDSup[k] = (1.0f - u) * a.H2OCDSup[k] + u * b.H2OCDSup[k];
    record.O3CDSup[k] = (1.0f - u) * a.O3CDSup[k] + u * b.O3CDSup[k];
  }
}

void get_clim2(level2_data& record, int32_t& month, const float& weight) {
  if (!tables.ready) make_tables();
  get_clim(record, month);
  // An unusable position leaves the plain get_clim profile in place.
  if (!usable_position(record.Latitude, record.Longitude)) return;

  // Position on the NCEP grid (1-based rows and columns).
  const float y = (90.0f - float(record.Latitude)) / 2.5f + 1.0f;
  // The cap keeps row j + 1 inside the grid at the south pole, where y is 73.
  const int j = std::min(int(y), NCEP_CLIM_LATITUDES - 1);
  const float fy = y - float(j);
  float lambda = float(record.Longitude);
  if (lambda < 0.0f) lambda += 360.0f;
  const float x = lambda / 2.5f + 1.0f;
  const int i = std::min(int(x), NCEP_CLIM_LONGITUDES);
  const float fx = x - float(i);
  // Columns wrap around the globe: longitude 358.75 gives x = 144.5, halfway between column 144
  // and column 1.
  const int i1 = i + 1 > NCEP_CLIM_LONGITUDES ? 1 : i + 1;

  // NCEP temperatures from the top down, the later month weighted by `weight`.
  const auto bilinear = [&](const float (*t)[NCEP_CLIM_LONGITUDES]) {
    return (1.0f - fx) * ((1.0f - fy) * t[j - 1][i - 1] + fy * t[j][i - 1]) +
           fx * ((1.0f - fy) * t[j - 1][i1 - 1] + fy * t[j][i1 - 1]);
  };
  float tn[NCEP_CLIM_LEVELS];
  for (int k = 0; k < NCEP_CLIM_LEVELS; ++k) {
    // Reversed to match the ascending order of log_ncep, which vlint needs.
    const int level = NCEP_CLIM_LEVELS - 1 - k;
    tn[k] = (1.0f - weight) * bilinear(ncep_clim.slice_a[level]) + weight * bilinear(ncep_clim.slice_b[level]);
  }

  float blended[L2_LEVELS];
  const int32_t n = NCEP_CLIM_LEVELS, m = BLEND_COUNT;
  vlint(tables.log_ncep, tn, n, tables.log_plev + BLEND_LEVEL - 1, blended + BLEND_LEVEL - 1, m);
  // Temperature jump at level 44, taken while the record still holds the get_clim profile.
  const float delta = blended[BLEND_LEVEL - 1] - record.TAirSup[BLEND_LEVEL - 1];
  // Spreads the jump upward with decreasing weight so the profile stays continuous: a 4 K jump
  // shifts a level at half the pressure by 0.25 K.
  for (int k = 0; k < BLEND_LEVEL - 1; ++k) blended[k] = record.TAirSup[k] + delta * tables.damping[k];
  std::copy(blended, blended + L2_LEVELS, record.TAirSup);
}
