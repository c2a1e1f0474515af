// Grating equations of the infrared spectrometer and the channel frequencies they give at
// the detectors of the focal plane map.
#include <cmath>

#include "pgs_smf.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "vesk_spectral.h"

// Converts between detector position and wavelength or frequency through the grating geometry, and
// applies this to the detectors of focal_plane_map. vesk_calc_observed_freqs has detector_orders
// filled on its first successful call, marks that in calculated_detector_orders and reuses the
// orders later, then runs grating_eq_pos_to_freq for the detectors with their array's settings.
// Detectors are counted upward through the map while channels run downward, so the first detector
// belongs to the last channel.
int32_t detector_orders[VESK_CHANNELS];
int32_t calculated_detector_orders = 0;

namespace {

double grating_alpha(const grating_coefs& coefs, int16_t grating_index) {
  return grating_index == 1 ? coefs.alpha1 : coefs.alpha2;
}

// False (logged) when the map lists more detectors than there are channels.
bool map_fits_channels(const char* module) {
  const int32_t n = spectral_map_detectors();
  if (n <= VESK_CHANNELS) return true;
  vesk_msg(L1BVIR_SPEC_MAP_REFUSED, module, n, VESK_CHANNELS, "no channel frequencies are computed from it");
  return false;
}

}  // namespace

double grating_eq_wave_to_pos(double wavelength, int16_t order, const grating_coefs& coefs, int16_t grating_index,
                              float delta_fl) {
  const float f = coefs.focal_length + delta_fl;
  // x is the sine of the diffracted angle and x / sqrt(1 - x * x) its tangent: 0.6 gives 0.75. The
  // magnitude of x must stay below 1 for a finite position.
  const double x = wavelength * order / coefs.grating_constant - std::sin(grating_alpha(coefs, grating_index));
  return coefs.x_displacement + f * x / std::sqrt(1.0 - x * x);
}

double grating_eq_pos_to_freq(double position, int16_t order, const grating_coefs& coefs, int16_t grating_index,
                              float delta_fl) {
  const float f = coefs.focal_length + delta_fl;
  const double u = (position + coefs.x_displacement) / f;
  const float c_over_m = coefs.grating_constant / static_cast<float>(order);
  // The reverse step from tangent to sine: u = 0.75 gives 0.6. order must not be 0, since it
  // divides the grating constant.
  const double lambda = c_over_m * (std::sin(grating_alpha(coefs, grating_index)) + u / std::sqrt(1.0 + u * u));
  // Micrometres become wavenumbers per centimetre: 10 gives 1000.
  return 10000.0 / lambda;
}

int32_t spectral_map_detectors() {
  int32_t n = 0;
  for (int i = 0; i < focal_plane_map.num_arrays; ++i)
    if (focal_plane_map.num_detectors[i] > 0) n += focal_plane_map.num_detectors[i];
  return n;
}

int32_t spectral_array_of_channel(int32_t channel) {
  // Both channel limits are inclusive and the first matching array wins; the SPEC_ARRAYS bound
  // keeps the result usable as an index into arrays of that size.
  for (int i = 0; i < focal_plane_map.num_arrays && i < SPEC_ARRAYS; ++i)
    if (focal_plane_map.first_channel[i] <= channel && channel <= focal_plane_map.last_channel[i]) return i;
  return -1;
}

int32_t vesk_calc_detector_orders(int32_t orders[VESK_CHANNELS]) {
  static const char* const module = "vesk_calc_detector_orders";
  PGS_SMF_Begin(module);
  int32_t status = 0;
  if (!map_fits_channels(module)) {
    status = -1;
  } else {
    for (int c = 0; c < VESK_CHANNELS; ++c) orders[c] = 0;
    int32_t k = 0;
    for (int i = 0; i < focal_plane_map.num_arrays; ++i)
      for (int j = 0; j < focal_plane_map.num_detectors[i]; ++j, ++k)
        orders[VESK_CHANNELS - 1 - k] = focal_plane_map.diffraction_order[i];
  }
  PGS_SMF_End(module);
  return status;
}

int32_t vesk_calc_observed_freqs(const grating_coefs& coefs, float freqs[VESK_CHANNELS]) {
  static const char* const module = "vesk_calc_observed_freqs";
  PGS_SMF_Begin(module);
  int32_t status = 0;
  if (!calculated_detector_orders) {
    status = vesk_calc_detector_orders(detector_orders);
    if (status == 0) calculated_detector_orders = 1;
  }
  // When the orders are cached, the check inside vesk_calc_detector_orders is not reached, so the
  // map is checked here too; more detectors than channels would drive ch below 0.
  if (status == 0 && !map_fits_channels(module)) status = -1;
  if (status == 0) {
    // Channels without a detector keep this fill; after a failure above, freqs is left untouched.
    for (int c = 0; c < VESK_CHANNELS; ++c) freqs[c] = -9999.0f;
    int32_t k = 0;
    const focal_plane_map_rec& m = focal_plane_map;
    for (int i = 0; i < m.num_arrays; ++i) {
      const float dfl = i < SPEC_ARRAYS ? delta_focal_length[i] : 0.0f;
      for (int j = 0; j < m.num_detectors[i]; ++j, ++k) {
        const int32_t ch = VESK_CHANNELS - 1 - k;
        const double position = m.first_detector_position[i] + j * m.detector_pitch[i];
        const float f = static_cast<float>(grating_eq_pos_to_freq(
            position, static_cast<int16_t>(detector_orders[ch]), coefs, m.grating_index[i], dfl));
        // Quadratic correction about the array's reference: f = 1002, reference 1000 and
        // coefficient 0.01 give 1002.04.
        const double d = f - m.quad_ref_freq[i];
        freqs[ch] = static_cast<float>(f + m.quad_coef[i] * d * d);
      }
    }
  }
  PGS_SMF_End(module);
  return status;
}
