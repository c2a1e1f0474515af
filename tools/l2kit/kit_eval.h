// The kit's figures of merit per channel: the fast model against the physical model on
// states not used in training (layer-to-space transmittances and clear brightness
// temperatures), and the weighting-function peak (sensing pressure) per view angle.
#pragma once
#include <cstdint>
#include <vector>

#include "kit_model.h"

namespace l2kit {

// View-angle columns of the sensing-pressure table: column c (1..15) is the view angle at
// the satellite of the AMSU-A footprints 16 - c and 15 + c, (c - 0.5) x 10/3 degrees.
inline constexpr int SENSING_COLUMNS = 15;
inline constexpr float SATELLITE_HEIGHT_KM = 705.0f;
float sensing_column_angle(int c);

struct channel_eval {
  double tau_ssq = 0, tau_max = 0;   // fast - physical layer-to-space transmittance
  int64_t tau_n = 0;
  double bt_sum = 0, bt_ssq = 0, bt_max = 0;   // fast - physical clear brightness temperature, K
  int64_t bt_n = 0;
  float surface_tau = 0;             // nadir transmittance to the surface of the reference state
  float peak[SENSING_COLUMNS] = {};  // weighting-function peak pressure, hPa, per view-angle column
  float peak_phys = 0;               // the same at nadir from the physical model
};

// Adds the comparisons of channel ich over the prepared held-out states to e.
void compare_models(int32_t ich, const std::vector<prepared_state>& held_out, channel_eval& e);

// Pressure (hPa, the layer pressure) at which the weighting function -d tau / d ln p of the
// path peaks: the layer L of largest (tau(L-1) - tau(L)) / ln(p(L+1) / p(L)), tau(0) = 1.
float weighting_peak(const float* tau, int32_t nlay);

// Sensing pressures of channel ich over the reference state prepared at the 15 view-angle
// columns (ref[c - 1]), its nadir surface transmittance and physical peak (ref[0]).
void sensing(int32_t ich, const std::vector<prepared_state>& ref, channel_eval& e);

}  // namespace l2kit
