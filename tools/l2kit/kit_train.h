// The trainer of the kit: the infrared channels of the synthetic instrument, their
// coefficient sets and flags, the reference part of the transmittance coefficient file
// (2001), and the least-squares fit of the physical layer depths (kit_absorption.h) on
// exactly the predictors our own init_rta computes.
//
// Channels: the instrument of the radiometric model (tools/model/instrument.h): its
// nominal wavenumbers as the channel-properties file states them (3 decimals), its NEdT
// and A/B states.
//
// Coefficient sets, from the nadir depths of the reference atmosphere per absorber:
// - 2000 cm-1 and above (sets with their own sun-path depths): set 4 for the 67 channels
//   (the group's capacity) of largest CO depth above 0.005; else set 7 where water makes a
//   quarter or more of the depth, set 5 where CO2 and N2 make half or more, set 6 otherwise;
// - below 2000 cm-1: set 3 where methane depth exceeds 0.01; set 2
//   for the other channels in order of decreasing ozone depth while group 2 (sets 2 and 3)
//   has room (830), set 1 for the rest.
// A channel has CO2 perturbation coefficients when its CO2 depth exceeds 0.005 (not in set
// 3; at most 1300, the largest depths first), a downwelling record when its surface is
// seen in the training states, no OPTRAN water coefficients, and a sun-path flag in sets
// 4 to 7.
//
// Fit, per channel, layer and sum of its set (the pairs of rta_set_sums, the continuum and
// the CO2 term), over the training samples (states x path secants; the sets with a sun path
// also over the sun-path secants): weighted least squares with weight (t + 0.01)^2, t the
// physical transmittance from space to the top of the layer on the sample's path, and a
// ridge of 1e-6 times each diagonal element of the normal matrix. Targets: the fixed-gas
// sum takes CO2 at the reference amount of the file plus N2, and CH4, CO and ozone where
// the set has no sum of their own; the CO2 term the CO2 depth beyond that reference amount
// (0 where the fixed-gas target exceeds the model's limit of 10: the layer is opaque); the
// continuum and line sums the water continuum and lines; the ozone sum ozone.
// Downwelling (formula selector 0): the factor F = rdown / (pi B1 (1 - tau_s)) of the
// physical downwelling term, by weighted least squares (weight (tau_s (1 - tau_s) B1)^2) on
// 1, 1/s, 0.001 B1, 0.001 B1/s, B2/B1, for the layer offset D in 1, 2, 3, 4, 6, 8 that fits
// best.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit_absorption.h"
#include "l2_rta.h"
#include "l2coef_files.h"
#include "level2_records.h"

namespace synthmodel {
struct ir_instrument;
}

namespace l2kit {

inline constexpr float CO2_REFERENCE = 375.0f;   // ppmv
inline constexpr int KIT_DOWN_MODE = 1;

struct kit_channel {
  int index = 0;      // position in the kit's files (1-based): the level-2 channel number
  int number = 0;     // channel number of the instrument (1-based)
  double nu = 0;      // cm-1, as the files state it
  float nedt = 0;     // K
  int ab_state = 0;
  int module = 0;     // module of the instrument (0-based)
  int detector = 0;   // position in its module (0-based)
  int set = 1;
  int co2 = 0, sun = 0;
};

// The instrument's channels chosen by `choice`: "all", "every:N" (every N-th from the first),
// or wavenumbers separated by commas (the nearest channel of each, once, in channel order).
// False (and *error) for a choice that cannot be read.
bool select_channels(const synthmodel::ir_instrument& ir, const std::string& choice, std::vector<kit_channel>& out,
                     std::string* error);

// Coefficient sets and flags of the channels (rules above).
void assign_sets(std::vector<kit_channel>& ch);

// Nadir depths per absorber of the reference atmosphere (whole column to 1013 hPa) at nu.
std::array<double, IR_ABSORBERS> reference_depths(double nu);

// The coefficient file with the grid, the reference atmosphere, the OPTRAN grid and the
// channel records of the channels, every coefficient 0.
l2coef::ir_trcoef reference_trcoef(const std::vector<kit_channel>& ch, const std::vector<std::string>& description);

// Per-layer coefficient count of a set in the file (continuum included).
int set_coefficient_count(int set);

// One training sample: a state on a plane-parallel path of secant `sec`, with its
// predictors (init_rta) and its physical layers.
struct training_sample {
  std::unique_ptr<pdvar> pd;
  std::vector<layer_state> layers;
  float tlayer[RTA_LAYERS] = {};
  int32_t nlay = 0;
  float sec = 1;
  bool view = true;   // a view secant (false: only the sun paths of sets 4-7 are trained on it)
};

// Samples of the states at the view secants and at the sun-path secants; the coefficient
// store must hold the reference part of the file. States that the model refuses are left
// out.
std::vector<training_sample> make_samples(const std::vector<level2_data>& states, const std::vector<float>& view_secants,
                                          const std::vector<float>& sun_secants);

// The fitted coefficients of one channel, in the layout of its file record.
struct channel_fit {
  std::vector<float> coef;      // 100 x set coefficient count
  std::vector<float> co2;       // 100 x 4 (ltop 1) when the channel has the CO2 term
  std::vector<float> down;      // 5 when a downwelling record is written
  int down_layer = 0;           // D (chan_down), 0 without a record
  double depth_rms = 0;         // weighted RMS of the fitted layer depths over the samples
};
channel_fit train_channel(const kit_channel& ch, const std::vector<training_sample>& samples);

// The record of a channel with its fit.
l2coef::ir_channel channel_record(const kit_channel& ch, const channel_fit& fit);

}  // namespace l2kit
