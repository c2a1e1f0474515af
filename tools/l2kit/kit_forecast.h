// The data kit's mean surface under a terrain of dem_synth.h, as the forecast files give it
// before their forecast error (l2in_grids.h): the kit's synoptic sea-level pressure
// (kit_truth.h, which the truth scenes of a series take; 1013 hPa on average) reduced to the terrain height with the scale height 29.27 m/K x the reference
// temperature of the latitude; skin temperature the reference temperature at the surface
// + 0.3 K over sea (the truth's mean skin contrast) and + 1 K over land (the mean of its
// day and night contrasts over a day); the 30-0 hPa layer at the reference temperature
// 15 hPa above the surface; the terrain height.
#pragma once
#include <cmath>

#include "dem_synth.h"
#include "kit_truth.h"
#include "l2in_grids.h"

namespace l2kit {

inline l2in::forecast_surface forecast_surface_at(const dem_synth_model& terrain, double lat, double lon) {
  int16_t h = 0;
  int8_t type = 0;
  dem_synth_value(terrain, lat, lon > 180.0 ? lon - 360.0 : lon, &h, &type);
  l2in::forecast_surface s;
  s.height = h;
  const double t0 = reference_temperature(1013.0, lat);
  const double p = synoptic_sea_level_pressure(lat, lon) * std::exp(-s.height / (29.27 * t0));
  s.pressure = 100.0 * p;
  s.ts = reference_temperature(p, lat) + (type == terrain.water_type ? 0.3 : 1.0);
  s.t30 = reference_temperature(p - 15.0, lat);
  return s;
}

}  // namespace l2kit
