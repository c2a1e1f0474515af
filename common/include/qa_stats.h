// Per-granule quality statistics records, the automatic quality flag of a granule, a
// difference that respects fill values and the sums of a least-squares quadratic fit.
//
// The records are written to products one field per member; their layouts are fixed
// (member offsets as in the product type tables) and checked below.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <cmath>

#include "pgs_types.h"
#include "science.h"
#include "status_codes.h"

// A quantity with a valid range ("Limited Engineering Struct").
struct leng_struct {
  float min, max, mean, dev;         // over all non-bad values; -9999 while there are none
  int32_t num_in, num_lo, num_hi;    // inside [range_min, range_max], below, above
  int32_t num_bad;                   // fill values and NaN
  float range_min, range_max;        // limits, -9999 when missing
  int8_t missing;                    // bit 0 low limit missing, bit 1 high limit missing
  double sum, sum_sq;                // working sums, not written to products
  int32_t max_track, max_xtrack, min_track, min_xtrack;   // 1-based positions
};

// A quantity without limits ("Unlimited Engineering Struct").
struct ueng_struct {
  float min, max, mean, dev;
  int32_t num, num_bad;
  double sum, sum_sq;
  int32_t max_track, max_xtrack, min_track, min_xtrack;
};

// Colour counts of a quantity with red and yellow limits ("Color Counts").
struct color_struct {
  float red_lo_limit;
  int32_t red_lo_cnt, to_red_lo;
  float yellow_lo_limit;
  int32_t yellow_lo_cnt, to_yellow_lo;
  int32_t green_cnt, to_green;
  float yellow_hi_limit;
  int32_t yellow_hi_cnt, to_yellow_hi;
  float red_hi_limit;
  int32_t red_hi_cnt, to_red_hi;
  int8_t missing;        // bit 0 yellow low, 1 yellow high, 2 red low, 3 red high missing
  uint8_t prev_color;    // colour of the previous value (COLOR_*), COLOR_NONE before any
};

static_assert(sizeof(leng_struct) == 80 && offsetof(leng_struct, missing) == 40 &&
              offsetof(leng_struct, sum) == 48 && offsetof(leng_struct, max_track) == 64 &&
              offsetof(leng_struct, min_xtrack) == 76);
static_assert(sizeof(ueng_struct) == 56 && offsetof(ueng_struct, num_bad) == 20 &&
              offsetof(ueng_struct, sum) == 24 && offsetof(ueng_struct, max_track) == 40 &&
              offsetof(ueng_struct, min_xtrack) == 52);
static_assert(sizeof(color_struct) == 60 && offsetof(color_struct, red_hi_limit) == 44 &&
              offsetof(color_struct, to_red_hi) == 52 && offsetof(color_struct, missing) == 56);

// Missing-limit bits.
inline constexpr int8_t LENG_LOW_MISSING = 1;
inline constexpr int8_t LENG_HIGH_MISSING = 2;
inline constexpr int8_t COLOR_YELLOW_LO_MISSING = 1;
inline constexpr int8_t COLOR_YELLOW_HI_MISSING = 2;
inline constexpr int8_t COLOR_RED_LO_MISSING = 4;
inline constexpr int8_t COLOR_RED_HI_MISSING = 8;

// Colours of color_struct::prev_color.
inline constexpr uint8_t COLOR_GREEN = 0;
inline constexpr uint8_t COLOR_YELLOW_LO = 1;
inline constexpr uint8_t COLOR_YELLOW_HI = 2;
inline constexpr uint8_t COLOR_RED_LO = 4;
inline constexpr uint8_t COLOR_RED_HI = 8;
inline constexpr uint8_t COLOR_NONE = 128;

namespace qa_stats_detail {

// NaN and the fill value are bad values.
inline bool bad_value(double x) { return std::isnan(x) || isVeskBadFloat(x); }

// Running sums and extremes of one good value; `first` when it is the first good value.
template <class R>
inline void accumulate(R* rec, double x, bool first, int32_t track, int32_t xtrack) {
  rec->sum += x;
  rec->sum_sq += x * x;
  const float xf = static_cast<float>(x);
  if (first) {
    rec->min = rec->max = xf;
    rec->min_track = rec->max_track = track;
    rec->min_xtrack = rec->max_xtrack = xtrack;
  } else if (xf < rec->min) {
    rec->min = xf;
    rec->min_track = track;
    rec->min_xtrack = xtrack;
  } else if (xf > rec->max) {
    rec->max = xf;
    rec->max_track = track;
    rec->max_xtrack = xtrack;
  }
}

}  // namespace qa_stats_detail

void leng_init(leng_struct* rec, float range_min, float range_max, int8_t missing);
// One value (at 1-based track and cross-track positions) into the record. Inline: the
// level-1B programs give every radiance and count of a granule to one.
inline void leng_fill(leng_struct* rec, double x, int32_t track, int32_t xtrack) {
  if (qa_stats_detail::bad_value(x)) {
    ++rec->num_bad;
    return;
  }
  if (!(rec->missing & LENG_LOW_MISSING) && x < rec->range_min)
    ++rec->num_lo;
  else if (rec->missing & LENG_HIGH_MISSING)
    ++rec->num_in;
  else if (x > rec->range_max)
    ++rec->num_hi;
  else
    ++rec->num_in;
  qa_stats_detail::accumulate(rec, x, rec->num_in + rec->num_lo + rec->num_hi == 1, track, xtrack);
}
void leng_finish(leng_struct* rec);
void ueng_init(ueng_struct* rec);
inline void ueng_fill(ueng_struct* rec, double x, int32_t track, int32_t xtrack) {
  if (qa_stats_detail::bad_value(x)) {
    ++rec->num_bad;
    return;
  }
  const bool first = rec->num == 0;
  ++rec->num;
  qa_stats_detail::accumulate(rec, x, first, track, xtrack);
}
void ueng_finish(ueng_struct* rec);
void color_init(color_struct* rec, float red_lo, float yellow_lo, float yellow_hi, float red_hi,
                int8_t missing);
void color_fill(color_struct* rec, float x);

// a - b, or -9999 when either is NaN or the fill value.
double checked_diff(double a, double b);

// Granule quality flag: total = sum of the counts; the flag text (at least 8 characters)
// becomes "Passed", "Suspect" or "Failed" by the share of processed and special data.
void qapercents(int32_t* total, int32_t n_process, int32_t n_missing, int32_t n_bad,
                int32_t n_special, int32_t fail_pct, int32_t suspect_pct, char* flag_text);

// One reason why values of a granule are fill, with their number.
struct fill_count {
  const char* reason;   // "of footprints in state 2 or 3", "without offset or gain", ...
  int64_t n;
};
// The one summary line of the run's granule's fill values (81930753, logged at every print
// level): "Granule <granule_number>[ (<note>)]: <fill> of <total> <values> are fill (<n>
// <reason>, ...)", the reasons without a value left out ("none" when every one is 0).
// `values` names the kind of value ("radiances", "brightness temperatures").
void qa_fill_summary(const char* module, const char* values, int64_t total, std::initializer_list<fill_count> reasons,
                     const char* note = nullptr);

// The automatic quality flag with the share of the calibrated values among those that could
// have been calibrated (of footprints in state 0 or 1): "Failed" below fail_pct percent,
// no better than "Suspect" below suspect_pct, else `flag` unchanged. No values: unchanged.
const char* qa_flag_for_share(const char* flag, int64_t calibrated, int64_t total, int32_t fail_pct,
                              int32_t suspect_pct);

// Running sums of a least-squares fit y = a*x^2 + b*x + c.
void add_quadratic_stats(double x, double y, double* n, double* sx, double* sx2, double* sx3,
                         double* sx4, double* sy, double* sxy, double* sx2y);
// Status codes: status_codes.h (msg/common_util.msgdef).
pgs_status fit_quadratic_stats(double n, double sx, double sx2, double sx3, double sx4, double sy,
                               double sxy, double sx2y, double* a, double* b, double* c);
