// The two forward models of the kit on one atmospheric state: the project's fast model
// (init_rta, ir_rta, as the level-2 program runs them) and the physical model (the layer
// depths of kit_absorption.h along the same paths), both feeding the project's radiance
// integration (cldy_rad, veskrad).
//
// Physical model of one channel, state and view geometry (the secants of init_rta's set-up):
// - layer L (1..nlay) of the state: pressure rta_play(L), temperature the layer
//   temperature of meantemp, air column of the layer between rta_plev(L) and rta_plev(L+1)
//   under the gravity g(lat) grav_ref(L), the state's layer amounts and CO2; its depth is
//   the sum of the absorbers' depths at the layer's view secant secv(L); the surface layer
//   counts with the fraction fbot of it that lies above the surface, as in the fast model;
// - layer-to-space transmittance tau(L) = exp(-sum of the depths of layers 1..L);
// - sun path (sun above the horizon): the same depths at the sun-plus-view secant secs(L),
//   summed from the top (99 with the sun down, as the fast model gives);
// - downwelling term: pi times the radiance reaching the surface along the specular
//   direction of the view (the same secants), the layers radiating at their temperatures:
//   pi sum over layers j of B(T_j) (exp(-sum_{i>j} d_i) - exp(-sum_{i>=j} d_i)).
// Channels are monochromatic at their wavenumber; B is the channel's Planck function of the
// channel table (c1nu3, c2nu).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kit_absorption.h"
#include "l2_rta.h"
#include "level2_records.h"

namespace l2kit {

// Start-up of a kit program after its process-control file is installed: reads the
// infrared coefficient file (2001), the channel properties (2014) and the solar table (2009)
// through the level-2 readers, then sets the channel table's Planck constants c1nu3, c2nu
// and the radiance noise B(250 K + NEdT) - B(250 K) as the level-2 initialisation defines
// them. Ends the program (status 1) when a file cannot be used.
void load_model(double tai);

// Radiance noise (NEdN) of infrared channel ich (1-based) from the channel table.
float channel_nedn(int ich);

// One state prepared for both models.
struct prepared_state {
  const level2_data* rec = nullptr;
  std::unique_ptr<pdvar> pd = std::make_unique<pdvar>();
  float pgrid[RTA_LAYERS] = {};
  float tlayer[RTA_LAYERS] = {};
  std::vector<float> rsun = std::vector<float>(RTA_CHANNELS, 0.0f);
  std::vector<layer_state> layers;   // layers 1..nlay
  int32_t nlay = 0;
  bool ok = false;
};

// Sets up the state (init_rta with setup 1) for the view angle at the satellite `viewang`
// and the satellite height `satalt` (km; 0 or less: plane-parallel) and builds its physical
// layers. p.rec points at rec, which must outlive p. False when the fast model refuses the
// state.
bool prepare_state(const level2_data& rec, float satalt, float viewang, prepared_state& p);

// The same for a perturbed copy of a prepared state (init_rta with setup 0 on a copy of
// the set-up record: the geometry, trace gases and solar radiance are kept).
bool prepare_perturbed(const level2_data& rec, const prepared_state& base, prepared_state& p);

// The physical layers of a state: layer quantities of layers 1..nlay (kit_model.h header).
std::vector<layer_state> physical_layers(const level2_data& rec, const float* tlayer, int32_t nlay);

// Transmittances of one channel: tau(L) layer to space, taus(L) the sun-path depth to the
// bottom of layer L, and the downwelling term.
struct channel_path {
  float tau[RTA_LAYERS];
  float taus[RTA_LAYERS];
  float rdown;
};

// Fast model (ir_rta). False when the model refuses the state.
bool fast_path(int32_t ich, const prepared_state& p, channel_path& c);
// Physical model.
void physical_path(int32_t ich, const prepared_state& p, channel_path& c);
// The physical layer depths (view path, full layers) of layers 1..nlay, summed over the
// absorbers; the surface layer not yet scaled by fbot.
void physical_depths(int32_t ich, const prepared_state& p, double* depth);

// Radiances of one channel for a prepared state and its path: the clear column and the
// overcast column of each cloud layer of the record (fill -9999 where the record has no
// such layer), through cldy_rad with the surface emissivity and reflectivity of the
// record's hinge points and the cloud emissivity of its cloud hinge points.
struct channel_radiances {
  float clear = 0;
  float cloud[L2_CLOUD_LAYERS] = {L2_FILL, L2_FILL};
};
channel_radiances radiances(int32_t ich, const prepared_state& p, const channel_path& c);

// Brightness temperature (K) of radiance r in channel ich (inverse of the channel Planck
// function, double precision); -9999 for a radiance at or below 0.
double channel_bt(int32_t ich, double r);

}  // namespace l2kit
