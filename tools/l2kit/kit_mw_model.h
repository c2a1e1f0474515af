// The microwave scenes of the kit: AMSU-A and HSB brightness temperatures of a truth
// atmosphere seen at a given view angle, from the project's microwave transmittance model
// (amsutau, on the coefficient files 2002 and 2003 read through read_mw_trcoef) or from the
// kit's microwave absorption model along the same paths (kit_mw_absorption.h), both through
// the project's radiance integration (cldy_rad) over the truth's microwave surface.
//
// Microwave surface of a truth record (the surface model of the microwave-only retrieval:
// its emissivity spectra of land, sea ice and snow, and sea water through its permittivity
// and Fresnel reflection), with Ta the surface air temperature (the level temperatures
// interpolated linearly in pressure to the surface pressure) and lf the land fraction:
// - water (lf <= 0.5): sea ice where |latitude| >= 42 degrees and Ta < 271.3 K (sea water
//   freezes), covering the water whole: multi-year ice below 262 K, first-year ice above;
//   otherwise open water;
// - land (lf > 0.5): snow where Ta < 271.15 K, covering the land whole: snow with
//   lower-frequency scattering below 262 K, with higher-frequency scattering above;
//   otherwise snow-free land;
// - the emissivity of a channel: lf x (0.95, or the snow spectrum) + (1 - lf) x (sea water
//   at the channel frequency and max(skin, 271.3 K), or the ice spectrum), the spectra of
//   the seven hinge frequencies interpolated linearly in frequency (held beyond the ends);
//   the surface radiates at the skin temperature TSurfStd;
// - the reflection is specular over open water and sea ice (the reflected path at the
//   view's secant), Lambertian over land and snow (the reflected path at amsutau's
//   diffusivity secant);
// - the implied class of the retrieval: 2 open ocean (lf <= 0.01), 0 coast (lf <= 0.5), 1
//   land, 3 first-year and 4 multi-year sea ice, 5 and 7 the two snows.
// Radiative transfer: cldy_rad with the layer temperatures of meantemp, the level
// temperatures of the record, the reflected-path transmittances as its downwelling path and
// the cosmic background of the channel frequency. The physical model averages the
// transmittances of a channel's passband points.
#pragma once
#include <cstdint>
#include <vector>

#include "kit_mw_absorption.h"
#include "level2_records.h"

namespace l2kit {

// Logical identifiers of the microwave-only retrieval's start-up files and their names in a
// kit directory (2013 written by `l2kit train`, 2012 by `l2kit clim`).
inline constexpr int32_t LID_SPOT_WEIGHTS = 2013, LID_APRIORI = 2012;
inline constexpr const char* SPOT_WEIGHTS_FILE = "hsb_weights_2013.txt";
inline constexpr const char* APRIORI_FILE = "apriori_2012.txt";

// Start-up of the microwave part after the process-control file is installed: reads 2002
// and 2003 through read_mw_trcoef into the coefficient store and the channel table, and sets
// the microwave noise (NEdT) of the channel table. Ends the program (status 1) when a file
// cannot be read.
void load_mw_model();

// NEdT (K) of channel chan (1-15 AMSU-A, 16-20 HSB slots) from the channel table.
float mw_nedt(int chan);

// The 100 support pressures of the records (hPa), as float.
const float* mw_grid();

// Surface air temperature of a record: TAirSup at PSurfStd, linear in pressure between the
// levels nSurfSup - 1 and nSurfSup.
float mw_surface_air(const level2_data& rec);

struct mw_surface {
  int32_t surface_class = 2;     // the class the retrieval should find
  bool lambertian = false;
  float emis[MW_KIT_CHANNELS] = {};   // emissivity per channel
};
// The microwave surface of a truth record at the zenith angle satzen and scan angle
// scanang (degrees).
mw_surface mw_truth_surface(const level2_data& rec, float satzen, float scanang);

// Layer-to-space transmittances of channel chan for the record along the direct path (tau)
// and the reflected path (taur), layers 1..nSurfSup, at the secant: amsutau on the
// coefficient store (fast) or the kit's absorption model (physical). The record's
// MWsecant_ratio chooses the reflected path as for amsutau. False when the record has no
// usable surface level or amsutau refuses it.
bool mw_path(int chan, const level2_data& rec, float secant, bool physical, float* tau, float* taur);

// Brightness temperatures (K) of the 20 channels (element c - 1: channel c; 1-15 AMSU-A,
// 16-20 HSB slots 1-5) of the truth record seen at the zenith angle satzen (at the
// surface) and the scan angle scanang (at the satellite), degrees, without noise: the
// documented API of the kit's microwave scenes. The record must have nSurfSup set (as
// draw_truth and l2sim set it). False (tb filled with -9999) when a channel cannot be
// computed. The surface used is returned in *surf when surf is not null.
bool mw_brightness(const level2_data& rec, float satzen, float scanang, bool physical, float* tb,
                   mw_surface* surf = nullptr);

// The vertical layers of a record as the physical model sees them: layer L (1..n) between
// the support levels L - 1 and L (the first from the top), at the mean pressure and mean
// temperature of its levels (the first at p(1) / 1.45 and t(1); the bottom level's
// temperature taken at the surface pressure), with its air column under the gravity of the
// latitude and the layer's altitude, its water and its liquid (liquid[L - 1], g/cm2); the
// bottom layer whole (the part `fraction` of it lies above the surface). With `whole` the n
// levels as they are, no surface.
struct mw_column {
  static constexpr int MAX_LAYERS = 100;
  int n = 0;
  layer_state layer[MAX_LAYERS];
  double liquid[MAX_LAYERS];
  double fraction = 1;   // of the bottom layer above the surface
};
void mw_layers(const level2_data& rec, int n, bool whole, mw_column& c);

// Figures of merit per channel: brightness temperatures of the fast model against the
// physical model (K), and the weighting-function peaks (hPa) and surface transmittance of a
// reference state at nadir.
struct mw_channel_eval {
  double bt_sum = 0, bt_ssq = 0, bt_max = 0;
  int64_t bt_n = 0;
  float peak_fast = 0, peak_phys = 0, surface_tau = 0;
};
// Adds the comparisons of every channel (e[c - 1]) over the states seen at the secants.
void mw_compare(const std::vector<level2_data>& states, const std::vector<float>& secants, mw_channel_eval* e);
// The peaks of every channel for the state at nadir (needs the infrared grid of load_model).
void mw_sensing(const level2_data& state, mw_channel_eval* e);

}  // namespace l2kit
