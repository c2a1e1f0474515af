// Weighted smoothing of calibration coefficients over neighbouring scan sets.
#include "smooth_fit.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pge.h"
#include "qa_stats.h"
#include "status_codes.h"
#include "vesk_msg.h"

// Smooths calibration values over time by fitting, for each scan-set slot and element, a weighted
// polynomial to the samples of the neighbouring slots. The caller allocates a four-level sample
// array, fills it, and supplies weights indexed by distance from the centre slot. The fit sums the
// samples of the window, picks a mean, line or parabola by how many there are, then writes the
// fitted value and its rms residual into the destination records. Samples are found by array
// index, while their times come from the source records, so both must describe the same views.
int32_t num_samples_ave = 0;
// Both limits are exclusive upper bounds on the sample count, and this one is consulted only once
// num_samples_ave is exceeded. With limits 3 and 10, 3 samples give a mean, 4 to 10 a line and 11
// a parabola; with both at 0, one sample already selects the quadratic.
int32_t num_samples_linear = 0;

namespace {

// Builds the levels below the top array; the pointer arrays are zero-filled, so a partly
// built array can be freed by free_unsmoothed.
bool build_unsmoothed(unsmoothed_array a, int32_t scansets, int32_t scans, int32_t positions, int32_t elements) {
  for (int32_t k = 0; k < scansets; ++k) {
    a[k] = static_cast<float***>(std::calloc(static_cast<size_t>(scans), sizeof(float**)));
    if (!a[k]) return false;
    for (int32_t s = 0; s < scans; ++s) {
      a[k][s] = static_cast<float**>(std::calloc(static_cast<size_t>(positions), sizeof(float*)));
      if (!a[k][s]) return false;
      for (int32_t p = 0; p < positions; ++p) {
        // The floats are not zeroed, unlike the pointer levels. The fit reads every element of its
        // window, so the caller must fill them all, with 0 where there is no sample.
        a[k][s][p] = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(elements)));
        if (!a[k][s][p]) return false;
      }
    }
  }
  return true;
}

}  // namespace

unsmoothed_array alloc_unsmoothed(int32_t scansets, int32_t scans, int32_t positions, int32_t elements) {
  // A zero or negative dimension gives the same nullptr as a failed allocation.
  if (scansets < 1 || scans < 1 || positions < 1 || elements < 1) return nullptr;
  auto a = static_cast<unsmoothed_array>(std::calloc(static_cast<size_t>(scansets), sizeof(float***)));
  if (!a) return nullptr;
  if (!build_unsmoothed(a, scansets, scans, positions, elements)) {
    free_unsmoothed(a, scansets, scans, positions);
    return nullptr;
  }
  return a;
}

// The three dimensions must be those given to alloc_unsmoothed, since the array does not store
// them. Null is accepted at the upper levels, which lets a half-built array be released.
void free_unsmoothed(unsmoothed_array a, int32_t scansets, int32_t scans, int32_t positions) {
  if (!a) return;
  for (int32_t k = 0; k < scansets; ++k) {
    if (!a[k]) continue;
    for (int32_t s = 0; s < scans; ++s) {
      if (!a[k][s]) continue;
      for (int32_t p = 0; p < positions; ++p) std::free(a[k][s][p]);
      std::free(a[k][s]);
    }
    std::free(a[k]);
  }
  std::free(a);
}

// weights points at the centre element, so the caller's buffer needs behind elements before it and
// ahead after it. For behind 2 and ahead 1 the raw weights are 1/3, 2/3, 1, 1/2; divided by their
// sum 2.5 they become about 0.133, 0.267, 0.4, 0.2.
int32_t triangular_weight(int32_t behind, int32_t ahead, double* weights) {
  if (behind < 0 || ahead < 0) return -1;
  double sum = 0.0;
  for (int32_t k = -behind; k <= ahead; ++k) {
    weights[k] = k < 0 ? static_cast<double>(behind + 1 + k) / (behind + 1)
                       : static_cast<double>(ahead + 1 - k) / (ahead + 1);
    sum += weights[k];
  }
  for (int32_t k = -behind; k <= ahead; ++k) weights[k] /= sum;
  return 0;
}

int32_t fit_linear(double s, double sx, double sxx, double sz, double sxz, double* slope, double* intercept) {
  *slope = *intercept = 0.0;
  if (s == 0.0) return 0;
  // The determinant is 0 when all samples share one x, for instance with a single sample. Slope
  // and intercept then both stay 0 and the status is still 0; no mean is substituted.
  const double d = s * sxx - sx * sx;
  if (d != 0.0) {
    *slope = (s * sxz - sx * sz) / d;
    *intercept = (sz - *slope * sx) / s;
  }
  return 0;
}

unsigned char* fit_dst_record(const fit_descriptor& d, int32_t set, int32_t scan, int32_t slot) {
  // Slots count from 1, scans and sets from 0, and the slot varies fastest. With 135 slots and 3
  // scans, slot 46, scan 1, set 2 gives 45 + 135 * (1 + 3 * 2) = 990, which the stride turns into
  // bytes.
  const int64_t index = (slot - 1) + static_cast<int64_t>(d.slots) * (scan + static_cast<int64_t>(d.scans) * set);
  return static_cast<unsigned char*>(d.dst_base) + index * d.dst_stride;
}

unsigned char* fit_src_record(const fit_descriptor& d, int32_t position, int32_t scan, int32_t slot) {
  const int64_t index =
      (slot - 1) + static_cast<int64_t>(d.slots) * (scan + static_cast<int64_t>(d.scans) * position);
  return static_cast<unsigned char*>(d.src_base) + index * d.src_stride;
}

namespace {

double time_at(const unsigned char* record, int32_t offset) {
  double t;
  // Copying the bytes avoids any alignment demand on the record offset.
  std::memcpy(&t, record + offset, sizeof t);
  return t;
}

// The weighted sums of one element over a window.
struct window_sums {
  int32_t n = 0;
  double s = 0, sx = 0, sxx = 0, sxxx = 0, sxxxx = 0, sz = 0, sxz = 0, sxxz = 0;
};

// Calls op(weight, x, z) for every non-zero sample z of element index ei in the window lo..hi
// of slot i, with x its view's time minus t0.
template <class Op>
void for_each_sample(const fit_descriptor& d, unsmoothed_array unsmoothed, int32_t i, int32_t lo, int32_t hi,
                     int32_t first_valid, int32_t ei, const double* weights, double t0, Op op) {
  const int32_t last_position = d.first_position + d.num_positions - 1;
  for (int32_t k = lo; k <= hi; ++k) {
    const double wk = weights[k - i];
    for (int32_t s = 0; s < d.scans; ++s)
      for (int32_t p = d.first_position; p <= last_position; ++p) {
        // The sample array starts at first_valid and first_position, whereas fit_src_record takes
        // the absolute slot and position; shifting only one of them would pair a sample with
        // another view's time.
        const double z = unsmoothed[k - first_valid][s][p - d.first_position][ei];
        if (z == 0.0) continue;
        op(wk, time_at(fit_src_record(d, p, s, k), d.src_time_offset) - t0, z);
      }
  }
}

}  // namespace

pgs_status fit_smoothed_coefs(int32_t first_valid, int32_t first_to_cal, int32_t last_to_cal, int32_t last_valid,
                              int32_t ahead, int32_t behind, const double* weights, unsmoothed_array unsmoothed,
                              double t0, const fit_descriptor* d) {
  static const char* const module = "fit_smoothed_coefs";
  // Slots outside first_to_cal..last_to_cal but within the valid range lend samples and receive no
  // output. A bounds failure returns before any record is written.
  if (!(1 <= first_valid && first_valid <= first_to_cal && first_to_cal <= last_to_cal &&
        last_to_cal <= last_valid && last_valid <= d->slots) ||
      ahead < 0 || behind < 0) {
    vesk_msg(L1BVIR_FIT_BOUNDS, module, first_valid, first_to_cal, last_to_cal, last_valid, behind, ahead, d->slots);
    return L1BVIR_FIT_BOUNDS;
  }
  pgs_status result = 0;
  const int32_t last_position = d->first_position + d->num_positions - 1;
  for (int32_t i = first_to_cal; i <= last_to_cal; ++i) {
    // 1. The view headers of the slot into its coefficient records (they carry the times the
    //    fit is evaluated at).
    for (int32_t s = 0; s < d->scans; ++s) {
      d->copy_header(fit_src_record(*d, d->first_position, s, i), fit_dst_record(*d, d->first_set, s, i), d->scans);
      if (d->first_set < d->last_set)
        d->copy_header(fit_src_record(*d, last_position, s, i), fit_dst_record(*d, d->last_set, s, i), d->last_set);
    }
    // 2. The window of slots.
    const int32_t lo = first_valid > i - behind ? first_valid : i - behind;
    // The window is clipped at the valid range without rescaling the weights: with first_valid 1,
    // behind 5 and slot 3 it starts at 1, not -2. The remaining weights may sum to less than 1,
    // which is why the mean and the line divide by the actual sum.
    const int32_t hi = last_valid < i + ahead ? last_valid : i + ahead;

    for (int32_t e = d->first_element; e < d->first_element + d->num_elements; ++e) {
      const int32_t ei = e - d->first_element;
      // 3. Weighted sums of the non-zero samples.
      window_sums w;
      for_each_sample(*d, unsmoothed, i, lo, hi, first_valid, ei, weights, t0, [&](double wk, double x, double z) {
        ++w.n;
        w.s += wk;
        w.sx += wk * x;
        w.sxx += wk * x * x;
        w.sxxx += wk * x * x * x;
        w.sxxxx += wk * x * x * x * x;
        w.sz += wk * z;
        w.sxz += wk * x * z;
        w.sxxz += wk * x * x * z;
      });
      // 4. Coefficients of c0 + c1 x + c2 x^2.
      double c0 = 0, c1 = 0, c2 = 0;
      if (w.s > 0 && w.n > num_samples_ave) {
        pgs_status st = 0;
        if (w.n > num_samples_linear)
          st = fit_quadratic_stats(w.s, w.sx, w.sxx, w.sxxx, w.sxxxx, w.sz, w.sxz, w.sxxz, &c2, &c1, &c0);
        else
          st = fit_linear(w.s, w.sx, w.sxx, w.sz, w.sxz, &c1, &c0);
        // This leaves the records of earlier slots and elements already written.
        if (st != 0) return st;
      } else if (w.s > 0) {
        c0 = w.sz / w.s;
      } else {
        // The coefficients stay 0, so value and error are written as 0 and the loop carries on;
        // the status is kept for the final return.
        result = L1BVIR_FIT_NO_WEIGHT;
        if (print_Level1B >= 2) vesk_msg(L1BVIR_FIT_NO_WEIGHT, module, i, e, w.sz, w.s);
      }
      // 5. Weighted rms residual of the fit over the same samples.
      double dsum = 0, bsum = 0;
      for_each_sample(*d, unsmoothed, i, lo, hi, first_valid, ei, weights, t0, [&](double wk, double x, double z) {
        const double r = c0 + c1 * x + c2 * x * x - z;
        dsum += wk;
        bsum += wk * r * r;
      });
      // One error per slot and element, shared by all its scans and sets.
      const float error = dsum > 0 ? static_cast<float>(std::sqrt(bsum / dsum)) : 0.0f;
      // 6. The fit at the time of every line's coefficient record.
      for (int32_t s = 0; s < d->scans; ++s)
        for (int32_t t = d->first_set; t <= d->last_set; ++t) {
          unsigned char* rec = fit_dst_record(*d, t, s, i);
          // The same t0 as in the sums must be subtracted here, because the coefficients are
          // relative to it.
          const double u = time_at(rec, d->dst_time_offset) - t0;
          const float value = static_cast<float>(c0 + c1 * u + c2 * u * u);
          std::memcpy(rec + d->value_offset + 4 * ei, &value, sizeof value);
          std::memcpy(rec + d->error_offset + 4 * ei, &error, sizeof error);
        }
    }
  }
  return result;
}
