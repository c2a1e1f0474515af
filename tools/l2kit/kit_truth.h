// Truth atmospheres of the level-2 data kit: one atmosphere, surface and cloud scene per
// field of regard, drawn from a seed, on the 100 support levels of the level-2 records
// (the layer bottoms of kit_grid.h).
//
// Temperature: a reference profile of the latitude (tropical, mid-latitude and subarctic
// profiles of altitude z = 7 km ln(1013.25 / p), blended linearly in |latitude| between 15
// and 40 and between 55 and 75 degrees) plus a perturbation of covariance
// C(i, j) = s(i) s(j) exp(-(ln p_i - ln p_j)^2 / (2 x 0.5^2)), drawn as a sum of its
// empirical orthogonal functions (the eigenvectors of the correlation matrix that carry
// 99.9 % of its trace) times independent normal numbers. s(p), in K, is interpolated in
// ln p between 5.0 (1100 hPa), 3.5 (850), 2.2 (700), 1.6 (500), 1.8 (300), 3.0 (200), 2.5
// (100), 2.0 (30), 2.5 (10), 3.5 (3), 4.5 (1) and 5.0 (0.005 hPa), scaled by 0.7 + 0.3
// min(1, |lat| / 60) and kept within 1.5 to 5 K.
// Water: relative humidity (over water above 273.15 K, over ice below) RH = RH0 (p/ps -
// 0.02) / 0.98, RH0 0.8 over sea and 0.6 over land, times the exponential of a perturbation
// of standard deviation 0.35 (correlation length 0.35 in ln p) and of a column-wide shift
// of 0.25, limited to 1 % .. 100 %; above the tropopause the volume mixing ratio is 4 ppmv
// rising to 6.5 ppmv at 1 hPa times the exponential of 0.2 x the same perturbation and 0.4
// x the shift, never above saturation.
// Ozone, CO and CH4: reference mixing ratios times log-normal factors (ozone 0.15 in the
// stratosphere and 0.25 in the troposphere, correlation length 0.6, column shift 0.1; CO
// 0.3 with correlation length 0.8 and shift 0.2; CH4 0.02 in the troposphere and 0.08
// above, correlation length 0.8). CO2 uniform within 2 % of 375 ppmv.
// Surface: sea-level pressure 1013 hPa with a standard deviation of 8 hPa (985 .. 1035),
// or, for the scenes of a series (truth_options::synoptic_pressure), the smooth field
// synoptic_sea_level_pressure at the field's position; reduced to the terrain height with the scale height 29.27 m/K x the surface air
// temperature; skin temperature = surface air temperature + N(0.3, 0.5) K over sea, by day
// + 0 .. 8 K and by night -4 .. 0 K over land. Infrared emissivity at the 42 surface hinge
// points of the retrieval: sea from the sea-surface model (the 2016 file, through masuda)
// at a wind of 0 .. 12 m/s and the view angle, land e0 - dip exp(-((nu - 1175) / 55)^2)
// with e0 0.955 .. 0.98 and a dip that keeps it at or above 0.92, mixed by the land
// fraction; reflectivity (1 - e) / pi.
// Clouds: none (share 0.25), one (0.35) or two (0.4) black layers (emissivity 1,
// reflectivity 0): the upper between the tropopause + 20 hPa and 500 hPa, the lower
// between 550 hPa and 950 hPa, both at least 50 hPa above the surface. Each layer has a
// typical fraction f of 0.05 .. 0.8 and a fraction per spot 1 / (1 + exp(-(ln(f / (1 - f))
// + 0.8 N(0, 1)))), different in every spot; where the two layers of a spot add up to more
// than 1 both are scaled down. cldfrc_mean is the mean over the spots.
//
// Layer amounts are the mixing ratios at the layer pressure times the layer's air column
// (kit_grid.h) at the latitude; the surface layer holds the amount of the whole layer (the
// fast model scales its depth by the fraction above the surface).
#pragma once
#include <cstdint>

#include "level2_records.h"

namespace l2kit {

// Where and when a field of regard is seen.
struct fov_geometry {
  double time = 0;          // TAI93 s
  double lat = 0, lon = 0;  // degrees
  float scanang = 0;        // view angle at the satellite, degrees
  float satzen = 0, satazi = 0, solzen = 120, solazi = 0;   // degrees
  float sat_height = 705;   // km; 0 or less: plane-parallel geometry
  float land_frac = 0;      // 0 .. 1
  float topog = 0;          // m
};

struct truth_options {
  bool clouds = true;        // false: every field of regard clear
  // Training states: independent normal noise of 0.5 K on every level temperature and of
  // 0.15 and 0.1 on the logarithm of every layer's water and ozone (water still at most
  // saturated), so that a fit sees each layer's own dependences.
  bool layer_noise = false;
  bool isothermal = false;   // every level, the surface air and the skin at iso_t; emissivity 1
  bool black_surface = false;   // surface emissivity 1 (no reflection)
  // Sea-level pressure from synoptic_sea_level_pressure at the field's position instead of
  // an independent draw (the normal number is drawn all the same, so the rest of the state
  // is unchanged): neighbouring fields then share their weather, and a one-degree forecast
  // grid can carry it.
  bool synoptic_pressure = false;
  float iso_t = 260.0f;
};

// The 42 surface hinge wavenumbers of the retrieval (cm-1).
inline constexpr int SURFACE_HINGES = 42;
extern const float SURFACE_HINGE_NU[SURFACE_HINGES];

// Reference temperature (K) at pressure p (hPa) and latitude lat (degrees).
double reference_temperature(double p, double lat);
// Tropopause pressure (hPa) of the reference profile of the latitude.
double reference_tropopause(double lat);
// Reference volume mixing ratios of ozone, CO and CH4 at p and lat.
double reference_o3(double p, double lat);
double reference_co(double p, double lat);
double reference_ch4(double p, double lat);
// Saturation vapour pressure (hPa) over water at or above 273.15 K, over ice below.
double saturation_pressure(double t);

// Standard deviation (K) of the temperature perturbation at pressure p and latitude lat.
double temperature_sigma(double p, double lat);

// The kit's synoptic sea-level pressure (hPa) at a point (degrees): 1013 hPa plus three
// fixed waves
//   5.5 sin(2 lat' + 0.7) cos(3 lon' + 1.9) + 4.5 cos(3 lat' + 2.3) sin(2 lon' + 0.4)
//   + 3 sin(5 lat' + 4.1) sin(4 lon' + 5.2)
// (lat', lon' in radians; a standard deviation of about 5 hPa over the globe, the shortest
// wavelength 72 degrees of latitude), kept within 985 .. 1035 hPa. A bilinear interpolation
// on a one-degree grid reproduces it within 0.01 hPa.
double synoptic_sea_level_pressure(double lat, double lon);

// The support pressures of the records (layer bottoms, 100 values, hPa).
void support_pressures(float* plev);

// The support level nSurfSup of a surface at the pressure psurf (hPa): lsurface on the
// support levels, for surfaces from 200 to 1100 hPa.
int32_t surface_level(float psurf);

// Altitude factor (R / (R + z))^2 of layer L (1..100) at its altitude in the mid-latitude
// reference atmosphere (the coefficient file's grav_ref).
double reference_gravity_factor(int L);

// Draws the truth of one field of regard: every field of `rec` that describes the scene
// (geometry, surface, profiles, trace gases, surface hinge points, clouds with their spot
// fractions cldfrc_spot) after zeroing it. Deterministic in (seed, g, o). Needs the
// sea-surface emissivity table (2016) through the process-control file when the field of
// regard is not all land.
void draw_truth(uint64_t seed, const fov_geometry& g, const truth_options& o, level2_data& rec);

// The kit's reference atmosphere (the reference profile of the coefficient file): the
// unperturbed mid-latitude (45 degrees) profile over sea at 1013 hPa, written into rec as
// draw_truth writes a state.
void reference_truth(level2_data& rec);

// View angle at the satellite (degrees) of a zenith angle at the surface for a satellite at
// height h (km); the zenith angle itself when h <= 0.
float scan_angle_of(float satzen, float sat_height);

}  // namespace l2kit
