// Figures of merit per channel (kit_eval.h).
#include "kit_eval.h"

#include <algorithm>
#include <cmath>

#include "vesk_rta_common.h"

namespace l2kit {

// Scores the fast transmittance model against the physical one and locates where each channel
// senses the atmosphere. compare_models adds to the sums already in the record, so it has to start
// zeroed, while sensing overwrites its fields. Column angles step by 10/3 degrees from half a
// step: column 1 is about 1.67.
float sensing_column_angle(int c) { return static_cast<float>((c - 0.5) * 10.0 / 3.0); }

void compare_models(int32_t ich, const std::vector<prepared_state>& held_out, channel_eval& e) {
  channel_path f, p;
  for (const prepared_state& s : held_out) {
    if (!s.ok || !fast_path(ich, s, f)) continue;
    physical_path(ich, s, p);
    for (int32_t L = 1; L <= s.nlay; ++L) {
      const double d = static_cast<double>(f.tau[L - 1]) - p.tau[L - 1];
      e.tau_ssq += d * d;
      e.tau_max = std::max(e.tau_max, std::fabs(d));
      ++e.tau_n;
    }
    const channel_radiances rf = radiances(ich, s, f), rp = radiances(ich, s, p);
    const double bf = channel_bt(ich, rf.clear), bp = channel_bt(ich, rp.clear);
    // A state without two positive temperatures is left out here, though its transmittances are
    // already counted.
    if (bf <= 0 || bp <= 0) continue;
    const double d = bf - bp;
    e.bt_sum += d;
    e.bt_ssq += d * d;
    e.bt_max = std::max(e.bt_max, std::fabs(d));
    ++e.bt_n;
  }
}

float weighting_peak(const float* tau, int32_t nlay) {
  const float* p = vesk_rta_common.rta_plev;
  int best = 1;
  double wmax = -1;
  for (int32_t L = 1; L <= nlay; ++L) {
    // Indices are shifted by one: tau[L - 2] is the transmittance down to the top of layer L, and
    // nothing lies above layer 1.
    const double above = L == 1 ? 1.0 : tau[L - 2];
    const double w = (above - tau[L - 1]) / std::log(static_cast<double>(p[L]) / p[L - 1]);
    // Strict comparison keeps the smallest L on a tie.
    if (w > wmax) {
      wmax = w;
      best = L;
    }
  }
  return vesk_rta_common.rta_play[best - 1];
}

void sensing(int32_t ich, const std::vector<prepared_state>& ref, channel_eval& e) {
  channel_path c;
  for (size_t k = 0; k < ref.size() && k < static_cast<size_t>(SENSING_COLUMNS); ++k) {
    if (!ref[k].ok || !fast_path(ich, ref[k], c)) continue;
    e.peak[k] = weighting_peak(c.tau, ref[k].nlay);
    if (k == 0) e.surface_tau = c.tau[ref[k].nlay - 1];
  }
  if (!ref.empty() && ref[0].ok) {
    physical_path(ich, ref[0], c);
    e.peak_phys = weighting_peak(c.tau, ref[0].nlay);
  }
}

}  // namespace l2kit
