// VIS calibration coefficients of a granule: the set-up (fit descriptors, parameter files,
// times of missing calibration views), the smoothed dark offsets and the gains.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "l1a_records.h"
#include "l1b_records.h"
#include "status_codes.h"
#include "pge.h"
#include "science.h"
#include "vesk_msg.h"
#include "vis_calib.h"

// Turns the blackbody views of a granule into a dark offset per line, channel and detector, and a
// time model into one gain per channel and detector. Set-up builds two fit descriptors, reads both
// parameter files and gives views without a usable state a computed time, which the later fit
// depends on. The offset step averages each view, smooths the means over neighbouring scan sets
// and stores them in calib_coef_data_vis, while gains go to granhdr_vis. A validity flag tells the
// radiance code and vis_line_offsets whether the stored offsets may be used.
fit_descriptor fit_param_offset;
fit_descriptor fit_param_gain;
// While this is 0, vis_line_offsets returns fill and footprint_to_radiance_vis rejects every
// sample of usable footprints.
int32_t vis_offsets_valid = 0;

namespace {

constexpr int32_t k_lines_per_scanset = SCANS_PER_SCANSET;

vis_calib_footprint& view(int32_t position, int32_t scan_index, int32_t slot) {
  return calib_footprint_data_vis[position][scan_index][slot - 1];
}

// Describes source and destination records by strides and byte offsets, so the fit can walk them
// without knowing their types. Set 0 holds the offsets that vis_line_offsets reads; set 2 is used
// for the gains.
fit_descriptor make_descriptor(int32_t set) {
  fit_descriptor d{};
  d.first_position = VIS_BB_POSITION;
  d.num_positions = 1;
  d.first_set = set;
  d.last_set = set;
  d.scans = SCANS_PER_SCANSET;
  d.first_element = 0;
  d.num_elements = VIS_ELEMENTS;
  d.slots = CAL_SCANSET_SLOTS;
  d.src_stride = sizeof(vis_calib_footprint);
  d.dst_stride = sizeof(vis_coef_record);
  d.value_offset = offsetof(vis_coef_record, value);
  d.error_offset = offsetof(vis_coef_record, error);
  d.dst_time_offset = offsetof(vis_coef_record, head.cal_footprint_TAI);
  d.src_time_offset = offsetof(vis_calib_footprint, cal_footprint_TAI);
  d.src_state_offset = offsetof(vis_calib_footprint, state);
  d.copy_header = vis_copy_cal_header;
  d.src_base = calib_footprint_data_vis;
  d.dst_base = calib_coef_data_vis;
  return d;
}

bool usable_state(int32_t state) { return state == STATE_PROCESS || state == STATE_SPECIAL; }

bool invalid_count(uint16_t count) { return count == 0 || count == L1A_FILL_COUNT || count == 65535; }

// Mean of the eight samples of each element of a blackbody view, or 0.0 (a missing sample
// for the fit) when the view's state is not 0 or 1 or any of the eight counts is invalid.
void view_means(const vis_calib_footprint& v, int32_t slot, int32_t scan, float* out) {
  const bool usable = usable_state(v.state);
  for (int32_t c = 0; c < VIS_CHANNELS; ++c)
    for (int32_t d = 0; d < VIS_DETECTORS; ++d) {
      double sum = 0.0;
      bool valid = usable;
      for (int32_t s = 0; s < VIS_SAMPLES; ++s) {
        const uint16_t n = v.counts[c][d][s];
        // The loop goes on after a bad sample so that each one can be logged; its value still
        // enters the sum, but valid then discards the mean.
        if (invalid_count(n)) {
          valid = false;
          if (print_Level1B == 3)
            vesk_msg(L1BVIR_VIS_BB_SAMPLE, "vis_calc_offset_coefs", n, slot, scan, c + 1, d + 1, s + 1);
        }
        sum += n;
      }
      // Eight samples summing to 804 give 100.5, whereas seven good samples and one count of 0
      // give 0.0, not a mean of seven.
      out[VIS_DETECTORS * c + d] = valid ? static_cast<float>(sum / VIS_SAMPLES) : 0.0f;
    }
}

}  // namespace

void vis_copy_cal_header(const void* source, void* destination, int32_t) {
  // Copies only the leading header, so both record types have to begin with a cal_view_head.
  std::memcpy(destination, source, sizeof(cal_view_head));
}

pgs_status vis_fill_missing_view_times() {
  int32_t k_ref = 0, s_ref = 0;
  double t_ref = 0.0;
  // Slots start at 1, so a k_ref of 0 means nothing found yet, and any other value ends the outer
  // loop at the first usable view.
  for (int32_t k = first_valid_scanset; k <= last_valid_scanset && k_ref == 0; ++k)
    for (int32_t s = 0; s < SCANS_PER_SCANSET; ++s)
      if (usable_state(view(VIS_BB_POSITION, s, k).state)) {
        k_ref = k, s_ref = s, t_ref = view(VIS_BB_POSITION, s, k).cal_footprint_TAI;
        break;
      }
  if (k_ref == 0) {
    vesk_msg(L1BVIR_NO_REF_VIEW, "init_calc_coefs_vis", "blackbody", first_valid_scanset, last_valid_scanset,
             "the VIS granule cannot be calibrated");
    return L1BVIR_NO_REF_VIEW;
  }
  // Time of scan 0 of slot 0 at footprint slot 0, counted back from the reference view.
  const double t0 = t_ref - (3 * k_ref + s_ref) * VIS_SCAN_SECONDS - VIS_VIEW_SLOT[VIS_BB_POSITION] * VIS_FOOTPRINT_SLOT_SECONDS;
  for (int32_t k = first_valid_scanset; k <= last_valid_scanset; ++k)
    for (int32_t s = 0; s < SCANS_PER_SCANSET; ++s)
      for (int32_t p = 0; p < VESK_CAL_FOOTPRINTS; ++p) {
        vis_calib_footprint& v = view(p, s, k);
        // Usable views keep their own time. With the reference at slot 4, scan 1, thirteen scans
        // from the origin, a missing blackbody view at slot 5, scan 0 lies fifteen scans from it,
        // two scan periods after the reference.
        if (!usable_state(v.state))
          v.cal_footprint_TAI = t0 + (3 * k + s) * VIS_SCAN_SECONDS + VIS_VIEW_SLOT[p] * VIS_FOOTPRINT_SLOT_SECONDS;
      }
  return 0;
}

pgs_status init_calc_coefs_vis() {
  fit_param_offset = make_descriptor(0);
  fit_param_gain = make_descriptor(2);
  vis_offsets_valid = 0;
  pgs_status st = read_vis_param();
  if (st == 0) st = vis_read_qa_param();
  if (st == 0) st = vis_fill_missing_view_times();
  return st;
}

pgs_status vis_calc_offset_coefs(int32_t first) {
  static const char* const module = "vis_calc_offset_coefs";
  // Cleared first so that every early return below leaves the old offsets marked unusable.
  vis_offsets_valid = 0;
  const int32_t behind = vis_look_ahead_offset, ahead = vis_look_ahead_offset;

  // 1. Weights, addressed from the centre.
  double weight_store[2 * 100 + 1];
  // Shifts the pointer so that indices from -behind to ahead are valid: with a look-ahead of 2,
  // weights[-2] is weight_store[0] and weights[2] is weight_store[4]. The store is sized for the
  // largest look-ahead that read_vis_param asks for, 100.
  double* weights = weight_store + behind;
  triangular_weight(behind, ahead, weights);

  // 2. The window of valid slots.
  if (last_valid_scanset < first_valid_scanset) {
    if (print_Level1B != 0) vesk_msg(L1BVIR_VIS_NO_SCANSETS, module, first_valid_scanset, last_valid_scanset);
    return L1BVIR_VIS_NO_SCANSETS;
  }
  if (print_Level1B != 0) vesk_msg(L1BVIR_VIS_OFFSETS_START, module, first, first_valid_scanset, last_valid_scanset);
  const int32_t scansets = last_valid_scanset - first_valid_scanset + 1;
  unsmoothed_array values = alloc_unsmoothed(scansets, SCANS_PER_SCANSET, 1, VIS_ELEMENTS);
  if (!values) {
    vesk_msg(L1BVIR_VIS_NO_MEMORY, module, scansets);
    return L1BVIR_VIS_NO_MEMORY;
  }

  // 3-4. The blackbody views in time order: their spacing, then their means.
  int32_t seen = 0;
  for (int32_t k = first_valid_scanset; k <= last_valid_scanset; ++k)
    for (int32_t s = 0; s < SCANS_PER_SCANSET; ++s) {
      const vis_calib_footprint& v = view(VIS_BB_POSITION, s, k);
      const int32_t skip = k == first_valid_scanset && s == 0 ? 1 : 0;
      const pgs_status step =
          cal_ftp_validity_check(1, v.cal_footprint_TAI, skip, k_lines_per_scanset, v.state, &seen, "VIS Offset");
      if (step != 0) {
        vesk_msg(L1BVIR_VIEW_TIMING, module, "VIS blackbody", VIS_BB_POSITION, (k - 1) * SCANS_PER_SCANSET + s + 1,
                 step);
        free_unsmoothed(values, scansets, SCANS_PER_SCANSET, 1);
        return L1BVIR_VIEW_TIMING;
      }
      view_means(v, k, s + 1, values[k - first_valid_scanset][s][0]);
    }

  // 5. The smoothed offsets of every line of the granule, at its blackbody view's time.
  const double t0 = view(VIS_BB_POSITION, 0, first_valid_scanset).cal_footprint_TAI;
  // t0 is usable even when that first view is missing, because vis_fill_missing_view_times gave it
  // a time.
  const pgs_status fit = fit_smoothed_coefs(first_valid_scanset, first_scanset_to_calibrate, last_scanset_to_calibrate,
                                            last_valid_scanset, ahead, behind, weights, values, t0, &fit_param_offset);
  free_unsmoothed(values, scansets, SCANS_PER_SCANSET, 1);
  // A window without weight leaves that element's offsets at 0 and the others fitted; any
  // other failure may have stopped the fit part way.
  if (fit == 0 || fit == L1BVIR_FIT_NO_WEIGHT) vis_offsets_valid = 1;
  return fit;
}

double vis_gain_model(int32_t c, int32_t d, double t) {
  const double g0 = vis_gain_param[VIS_DETECTORS * c + d];
  const double f = vis_gain_param[VIS_GAIN_FRAC + c];
  const double t0 = vis_gain_param[VIS_GAIN_T0 + c];
  // At the reference time the denominator is 1 and the gain is g0; long after it the gain tends to
  // g0 / f. With g0 = 2, f = 0.8 and one t0 elapsed, the denominator is 0.8736 and the gain about
  // 2.29. check_vis_param keeps f and t0 above 0.
  return g0 / (f + (1.0 - f) * std::exp(-(t - vis_gain_param[VIS_GAIN_REF_TAI]) / t0));
}

pgs_status vis_calc_gain_coefs() {
  // Only the view headers go into the gain set of the coefficient records; the gain values
  // themselves are kept once per granule in granhdr_vis.
  for (int32_t k = first_scanset_to_calibrate; k <= last_scanset_to_calibrate; ++k)
    for (int32_t s = 0; s < SCANS_PER_SCANSET; ++s)
      fit_param_gain.copy_header(fit_src_record(fit_param_gain, VIS_BB_POSITION, s, k),
                                 fit_dst_record(fit_param_gain, fit_param_gain.first_set, s, k), fit_param_gain.scans);
  // The first calibration view of the earliest granule read.
  const double t = calib_footprint_data_vis[0][0][0].cal_footprint_TAI;
  for (int32_t c = 0; c < VIS_CHANNELS; ++c)
    for (int32_t d = 0; d < VIS_DETECTORS; ++d) {
      granhdr_vis.gain[c][d] = static_cast<float>(vis_gain_model(c, d, t));
      granhdr_vis.gain_err[c][d] = static_cast<float>(vis_gain_param[VIS_GAIN_ERR + VIS_DETECTORS * c + d]);
    }
  return 0;
}

pgs_status calc_radiometric_cal_coefs_vis(int32_t first, int32_t instrument) {
  if (instrument != 3) return 0;
  const pgs_status offsets = vis_calc_offset_coefs(first);
  // Gains are computed even when the offsets failed, and the offset status takes precedence in the
  // result.
  const pgs_status gains = vis_calc_gain_coefs();
  return offsets != 0 ? offsets : gains;
}

void vis_line_offsets(int32_t slot, int32_t scan, float offset[VIS_CHANNELS][VIS_DETECTORS],
                      float offset_err[VIS_CHANNELS][VIS_DETECTORS]) {
  const vis_coef_record& r = calib_coef_data_vis[0][scan - 1][slot - 1];
  for (int32_t c = 0; c < VIS_CHANNELS; ++c)
    for (int32_t d = 0; d < VIS_DETECTORS; ++d) {
      offset[c][d] = vis_offsets_valid ? r.value[VIS_DETECTORS * c + d] : VESK_FILL_F;
      offset_err[c][d] = vis_offsets_valid ? r.error[VIS_DETECTORS * c + d] : VESK_FILL_F;
    }
}
