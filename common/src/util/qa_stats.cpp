// Quality statistics records, the granule quality flag, fill-aware differences and the
// sums of a least-squares quadratic fit.
#include "qa_stats.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "pge.h"
#include "pgs_smf.h"
#include "science.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Status codes: status_codes.h (msg/common_util.msgdef).

using qa_stats_detail::bad_value;

// Mean and standard deviation from the running sums; the positions of the extremes become
// 1 when all values are equal.
template <class R>
void finish(R* rec, int32_t n) {
  // An empty record returns untouched, so the fill values set by its init function remain as the
  // mark of no data, and the division by n is never reached with zero.
  if (n < 1) return;
  rec->mean = static_cast<float>(rec->sum / n);
  rec->dev = 0.0f;
  // Sample variance, divided by n - 1. Values 1, 2, 3 give sum 6 and sum_sq 14, so s = 14 - 36 / 3
  // = 2, the variance is 1 and dev is 1. One value, or equal extremes, keeps the exact 0 set
  // above.
  if (n > 1 && rec->max != rec->min) {
    const double s = rec->sum_sq - rec->sum * rec->sum / n;
    const double variance = s / (n - 1);
    // The difference of two nearly equal sums can round below zero; dev then stays 0. A NaN fails
    // this test too, and the negated comparison in the next branch sends it to the messages.
    if (variance >= 0.0) {
      rec->dev = static_cast<float>(std::sqrt(variance));
    } else if (!(std::fabs(s / rec->sum_sq) < std::ldexp(1.0, -23))) {
      // Rounding of nearly equal values is silent; anything larger is reported.
      vesk_msg(QS_NEGATIVE_VARIANCE, "calc_dev", variance);
      vesk_msg(QS_VARIANCE_SUMS, "calc_dev", n, rec->sum, rec->sum_sq);
    }
  }
  // The test is on dev, so a single value and a variance lost to rounding also come here. A
  // position of 0 is left as it is.
  if (rec->dev == 0.0f) {
    if (rec->max_track != 0) rec->max_track = 1;
    if (rec->max_xtrack != 0) rec->max_xtrack = 1;
    if (rec->min_track != 0) rec->min_track = 1;
    if (rec->min_xtrack != 0) rec->min_xtrack = 1;
  }
}

}  // namespace

void leng_init(leng_struct* rec, float range_min, float range_max, int8_t missing) {
  std::memset(rec, 0, sizeof *rec);
  rec->missing = missing;
  rec->range_min = (missing & LENG_LOW_MISSING) ? VESK_FILL_F : range_min;
  rec->range_max = (missing & LENG_HIGH_MISSING) ? VESK_FILL_F : range_max;
  rec->min = rec->max = rec->mean = rec->dev = VESK_FILL_F;
}

// The divisor takes in values below and above the range, so sum and sum_sq have to include them as
// well.
void leng_finish(leng_struct* rec) { finish(rec, rec->num_in + rec->num_lo + rec->num_hi); }

void ueng_init(ueng_struct* rec) {
  std::memset(rec, 0, sizeof *rec);
  rec->min = rec->max = rec->mean = rec->dev = VESK_FILL_F;
}

void ueng_finish(ueng_struct* rec) { finish(rec, rec->num); }

void color_init(color_struct* rec, float red_lo, float yellow_lo, float yellow_hi, float red_hi, int8_t missing) {
  std::memset(rec, 0, sizeof *rec);
  rec->missing = missing;
  rec->red_lo_limit = (missing & COLOR_RED_LO_MISSING) ? VESK_FILL_F : red_lo;
  rec->yellow_lo_limit = (missing & COLOR_YELLOW_LO_MISSING) ? VESK_FILL_F : yellow_lo;
  rec->yellow_hi_limit = (missing & COLOR_YELLOW_HI_MISSING) ? VESK_FILL_F : yellow_hi;
  rec->red_hi_limit = (missing & COLOR_RED_HI_MISSING) ? VESK_FILL_F : red_hi;
  // With no earlier colour, the first value passed to color_fill counts as a transition.
  rec->prev_color = COLOR_NONE;
}

// Each red limit is tested before the yellow one on its side, since a value beyond red is normally
// beyond yellow too. Comparisons are strict: with low limits 10 and 20, 5 is red, 10 and 15 are
// yellow and 20 is green. The missing bit comes first so that a fill limit is not compared.
void color_fill(color_struct* rec, float x) {
  uint8_t color;
  int32_t* count;
  int32_t* transitions;
  if (!(rec->missing & COLOR_RED_LO_MISSING) && x < rec->red_lo_limit) {
    color = COLOR_RED_LO, count = &rec->red_lo_cnt, transitions = &rec->to_red_lo;
  } else if (!(rec->missing & COLOR_YELLOW_LO_MISSING) && x < rec->yellow_lo_limit) {
    color = COLOR_YELLOW_LO, count = &rec->yellow_lo_cnt, transitions = &rec->to_yellow_lo;
  } else if (!(rec->missing & COLOR_RED_HI_MISSING) && x > rec->red_hi_limit) {
    color = COLOR_RED_HI, count = &rec->red_hi_cnt, transitions = &rec->to_red_hi;
  } else if (!(rec->missing & COLOR_YELLOW_HI_MISSING) && x > rec->yellow_hi_limit) {
    color = COLOR_YELLOW_HI, count = &rec->yellow_hi_cnt, transitions = &rec->to_yellow_hi;
  } else {
    color = COLOR_GREEN, count = &rec->green_cnt, transitions = &rec->to_green;
  }
  ++*count;
  // Counts entries into a colour, not values: red, red, green, red adds 3 to the red count but 2
  // to its transitions.
  if (color != rec->prev_color) ++*transitions;
  rec->prev_color = color;
}

double checked_diff(double a, double b) {
  // Subtracting a fill value would give a number that no longer looks like fill, so either bad
  // operand makes the result fill.
  if (bad_value(a) || bad_value(b)) return VESK_FILL;
  return a - b;
}

void qapercents(int32_t* total, int32_t n_process, int32_t n_missing, int32_t n_bad, int32_t n_special,
                int32_t fail_pct, int32_t suspect_pct, char* flag_text) {
  const int64_t t = static_cast<int64_t>(n_process) + n_missing + n_bad + n_special;
  *total = static_cast<int32_t>(t);
  const char* flag;
  if (t < 1) {
    flag = "Suspect";
  } else {
    // Special cases count as good. With 70 processed, 10 missing, 10 bad and 10 special, p is 80;
    // limits of 50 and 90 make that "Suspect". A share equal to a limit is not below it. The
    // caller's flag_text needs 8 bytes for the longest word and its terminator.
    const double p = (100.0 * n_process + 100.0 * n_special) / static_cast<double>(t);
    flag = p < fail_pct ? "Failed" : p < suspect_pct ? "Suspect" : "Passed";
  }
  std::strcpy(flag_text, flag);
}

void qa_fill_summary(const char* module, const char* values, int64_t total, std::initializer_list<fill_count> reasons,
                     const char* note) {
  std::string text;
  int64_t fill = 0;
  for (const fill_count& r : reasons) {
    // Reasons with no cases are left out of the text: counts 3, 0 and 2 list two reasons and give
    // a fill of 5.
    if (r.n == 0) continue;
    fill += r.n;
    if (!text.empty()) text += ", ";
    text += std::to_string(r.n) + " " + r.reason;
  }
  if (text.empty()) text = "none";
  char what[160];
  if (note)
    std::snprintf(what, sizeof what, "Granule %d (%s)", granule_number, note);
  else
    std::snprintf(what, sizeof what, "Granule %d", granule_number);
  vesk_msg(QS_FILL_SUMMARY, module, what, static_cast<long long>(fill), static_cast<long long>(total), values,
           text.c_str());
}

// Can only lower a flag: at 85 percent with limits 50 and 90, "Passed" becomes "Suspect" but
// "Failed" stays. An unchanged flag is the caller's own pointer, so it lives no longer than the
// caller's string.
const char* qa_flag_for_share(const char* flag, int64_t calibrated, int64_t total, int32_t fail_pct,
                              int32_t suspect_pct) {
  if (total < 1) return flag;
  const double p = 100.0 * static_cast<double>(calibrated) / static_cast<double>(total);
  if (p < fail_pct) return "Failed";
  if (p < suspect_pct && std::strcmp(flag, "Passed") == 0) return "Suspect";
  return flag;
}

void add_quadratic_stats(double x, double y, double* n, double* sx, double* sx2, double* sx3, double* sx4,
                         double* sy, double* sxy, double* sx2y) {
  const double x2 = x * x;
  *n += 1.0;
  *sy += y;
  *sx += x;
  *sxy += x * y;
  *sx2 += x2;
  *sx2y += y * x2;
  *sx3 += x2 * x;
  *sx4 += x2 * x2;
}

// Least-squares y = a x^2 + b x + c from the sums of add_quadratic_stats, which must start at
// zero. The coefficients stay 0 on failure.
pgs_status fit_quadratic_stats(double n, double sx, double sx2, double sx3, double sx4, double sy, double sxy,
                               double sx2y, double* a, double* b, double* c) {
  PGS_SMF_Begin("fit_quadratic_stats");
  *a = *b = *c = 0.0;
  pgs_status st = PGS_S_SUCCESS;
  const double db = n * sx2 - sx * sx;
  // Tested before db, which is also 0 for empty sums, so that having no points gets its own
  // status.
  if (n == 0.0) {
    vesk_msg(QS_NO_POINTS, "fit_quadratic_stats");
    st = QS_NO_POINTS;
  } else if (db == 0.0) {
    vesk_msg(QS_SINGULAR, "fit_quadratic_stats", "denominator for B: n * sum_x2 - sum_x * sum_x", n, sx, sx2,
             sx3, sx4);
    st = QS_SINGULAR;
  } else {
    // h and i are the sums of x^2 times x and of x squared, taken about the means; i is db / n,
    // hence not zero here. da is what remains of x^2 after its straight-line part is removed. Two
    // distinct x leave nothing: for 0 and 1, da = 1 - 0.5 - 0.25 / 0.5 = 0.
    const double h = sx3 - sx2 * sx / n;
    const double i = sx2 - sx * sx / n;
    const double da = sx4 - sx2 * sx2 / n - h * h / i;
    if (da == 0.0) {
      vesk_msg(QS_SINGULAR, "fit_quadratic_stats",
               "denominator for A:  sum_x4 - sum_x2 * sum_x2 / n - (sum_x3 - sum_x2 * sum_x / n) * "
               "(sum_x3 - sum_x2 * sum_x / n) / (sum_x2 - sum_x * sum_x / n)",
               n, sx, sx2, sx3, sx4);
      st = QS_SINGULAR;
    } else {
      *a = (sx2y - sy * sx2 / n - h * (sxy - sx * sy / n) / i) / da;
      *b = (n * sxy - sx * sy - *a * (n * sx3 - sx2 * sx)) / db;
      *c = (sy - *a * sx2 - *b * sx) / n;
    }
  }
  PGS_SMF_End("fit_quadratic_stats");
  return st;
}
