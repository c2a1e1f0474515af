// Level-1B input checks of a scan set and the processability report.
#include "l1b_checks.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "l1b_records.h"
#include "l2_blocks.h"
#include "pge.h"
#include "qa_support.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "zorb_steps.h"

namespace {

constexpr const char* MODULE = "time_based_sync";
constexpr const char* AMSU_MODULE = "check_amsu_radiance_data";
constexpr const char* RAD_MODULE = "check_radiance_data";
constexpr double SAME_TIME = 0.1;          // s
constexpr double SAME_PLACE = 0.001;       // degree
constexpr double AMSU_TO_VESK = 0.66667;   // s, VESK centre spot after the AMSU-A footprint
constexpr double HSB_TO_VESK = 0.145;      // s, VESK centre spot after the HSB centre spot
// Appears only as the limit printed in time messages; the tests use the tolerance of each pair.
constexpr double TIME_REPORTED = 8.0;      // s
constexpr int8_t SET = 1;

bool is_fill(float x) { return isVeskBadFloat(x); }

// The 0.1 degree margin lets rounding at the poles and the date line pass, while a latitude or
// longitude of -9999 is caught.
bool bad_geo(double time, double lat, double lon) {
  return time < L1B_NO_TIME || lat < -90.1 || lat > 90.1 || lon < -180.1 || lon > 180.1;
}
template <class H>
bool bad_geo(const H& h) {
  return bad_geo(h.Time, h.Latitude, h.Longitude);
}

// Spots are numbered 1 to 9 line by line: spot 6 is [1][2] and the centre, spot 5, is [1][1]. The
// index i is 0-based, unlike the footprint numbers.
vesk_l1b_footprint& vesk_spot(int32_t i, int32_t k) { return scan_set_data[i].vesk[(k - 1) / 3][(k - 1) % 3]; }
vis_l1b_footprint& vis_spot(int32_t i, int32_t k) { return scan_set_data[i].vis[(k - 1) / 3][(k - 1) % 3]; }
hsb_l1b_footprint& hsb_spot(int32_t i, int32_t k) { return scan_set_data[i].hsb[(k - 1) / 3][(k - 1) % 3]; }

// Copies the day/night index of l2d_mw into the best, guess, initial and final records.
void copy_dn(int32_t i) {
  for (level2_data* a : {l2d_best, l2d_guess, l2d_pliv, l2d_zorb}) a[i].dn = l2d_mw[i].dn;
}

// One collocation pair: the 45 km and footprint-size distance tests and the time test.
// Returns the failures.
int32_t collocation(const char* far_name, const char* size_name, double lat1, double lon1, double lat2,
                    double lon2, double dt, double tolerance, double d_max, int32_t fp) {
  // At most two failures per pair, one of distance and one of time: a distance beyond
  // L1B_MAX_DISTANCE skips the footprint-size test, and d_max = 0 turns that test off.
  int32_t failed = 0;
  const double d = latlondist(lat1, lon1, lat2, lon2);
  if (d > L1B_MAX_DISTANCE) {
    ++failed;
    vesk_msg(L2C_DISTANCE_MISMATCH, MODULE, far_name, d, L1B_MAX_DISTANCE, fp);
  } else {
    if (print_Level2 > 1) vesk_msg(L2C_DISTANCE_OK, MODULE, far_name, d, L1B_MAX_DISTANCE, fp);
    if (d_max > 0.0) {
      if (d > d_max) {
        ++failed;
        vesk_msg(L2C_DISTANCE_MISMATCH, MODULE, size_name, d, d_max, fp);
      } else if (print_Level2 > 1) {
        vesk_msg(L2C_DISTANCE_OK, MODULE, size_name, d, d_max, fp);
      }
    }
  }
  // dt is the deviation from the expected time offset, already made positive by the caller, not
  // the raw time difference.
  if (dt > tolerance) {
    ++failed;
    vesk_msg(L2C_TIME_MISMATCH, MODULE, far_name, dt, dt > TIME_REPORTED ? TIME_REPORTED : tolerance, fp);
  } else if (print_Level2 > 1) {
    vesk_msg(L2C_TIME_OK, MODULE, far_name, dt, tolerance, fp);
  }
  return failed;
}

// The radiance limits and frequencies of the channel table come with the level-2 start-up;
// without them (a run that has not loaded the table) ranges cannot be screened nor popcorn
// jumps sized.
bool channel_table_loaded() { return freqs.nchan_ir > 0; }

// Channels bad for the whole scan set (channel table, exclusion, calibration summary).
bool channel_bad[VESK_CHANNELS];
// Keeps the messages on channels lost by the calibration summary to the first screening of the
// run.
bool first_call = true;
// Out-of-range channels of one spot, for the per-channel messages.
int32_t range_channel[VESK_CHANNELS];
float range_value[VESK_CHANNELS];

// Blanks channel c, 0-based, in the three spots of one line of each footprint, whatever the state
// of the spots.
void fill_channel_in_line(int32_t first, int32_t last, int32_t line, int32_t c) {
  for (int32_t fp = first; fp <= last; ++fp)
    for (vesk_l1b_footprint& s : scan_set_data[fp - 1].vesk[line]) s.radiances[c] = L2_FILL;
}

// Rebuilds channel_bad from scratch on each call and blanks the bad channels in all three lines.
// The line checks rely on it to pass over these channels, so it has to run before them.
void vesk_channel_screening(int32_t first, int32_t last) {
  const vesk_granhdr& g = granule_header.vesk;
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
    const bool by_table = freqs.cp_state[c] > 2 || g.ExcludedChans[c] > 2;
    const bool by_summary = (g.CalChanSummary[c] & VESK_CALSUM_NOISE) != 0;
    channel_bad[c] = by_table || by_summary;
    if (!channel_bad[c]) continue;
    // Only channels that the summary alone rejects are reported; those rejected by the table or
    // the exclusion list are dropped silently.
    if (first_call && !by_table)
      vesk_msg(L2C_CHANNEL_SUMMARY_BAD, RAD_MODULE, c + 1, static_cast<double>(freqs.freq[freqs_ir_index(c + 1)]));
    for (int32_t line = 0; line < 3; ++line) fill_channel_in_line(first, last, line, c);
  }
}

// The line checks of the VESK calibration flags; returns whether channels were removed with
// spots counted, and the product of removed channels and counted spots.
struct line_outcome {
  // Counts the channels this line loses to its own calibration flags, without those already in
  // channel_bad.
  int32_t removed = 0;
  int32_t counted = 0;
};

// Takes out the spots without a solar zenith angle, then the channels flagged for this line, and
// at last the whole line if its spots in state 0 hold no radiance any more.
line_outcome vesk_line_checks(int32_t ss, int32_t first, int32_t last, int32_t line) {
  const vesk_xheader& x = scan_set_hdr.xvesk[line];
  const vesk_granhdr& g = granule_header.vesk;
  line_outcome out;
  // Spots of the line in state 0; without a solar zenith angle they become erroneous.
  for (int32_t fp = first; fp <= last; ++fp)
    for (int32_t m = 0; m < 3; ++m) {
      footprint_geo& h = scan_set_data[fp - 1].vesk[line][m].geo;
      if (h.state != 0) continue;
      // Counted before the zenith test, so a spot put into state 2 just below still counts and the
      // messages for the line are still given.
      ++out.counted;
      if (is_fill(h.solzen)) {
        vesk_msg(L2C_NO_SOLZEN, RAD_MODULE, ss, fp, 3 * line + m + 1);
        h.state = 2;
      }
    }
  int32_t gain = 0, offset = 0, both = 0;
  for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
    const uint8_t f = x.CalFlag[c];
    if (channel_bad[c]) continue;
    const double nu = freqs.freq[freqs_ir_index(c + 1)];
    if (f & (VESK_CALFLAG_GAIN | VESK_CALFLAG_OFFSET)) {
      // Picks one of three counters, so a channel with both bits set counts only under both. The
      // reference n also supplies the running number in the message.
      const uint8_t kind = f & (VESK_CALFLAG_GAIN | VESK_CALFLAG_OFFSET);
      int32_t& n = kind == VESK_CALFLAG_GAIN ? gain : kind == VESK_CALFLAG_OFFSET ? offset : both;
      ++n;
      ++out.removed;
      if (out.counted > 0 && print_Level2 >= 3) vesk_msg(L2C_CAL_CHANNEL, RAD_MODULE, n, c + 1, nu);
      fill_channel_in_line(first, last, line, c);
    } else if (f & VESK_CALFLAG_POP) {
      // The mean must be formed before the channel is blanked below. It takes in the non-fill
      // radiances of the line's spots regardless of their state.
      double sum = 0.0;
      int32_t n = 0;
      for (int32_t fp = first; fp <= last; ++fp)
        for (const vesk_l1b_footprint& s : scan_set_data[fp - 1].vesk[line])
          if (!is_fill(s.radiances[c])) {
            sum += s.radiances[c];
            ++n;
          }
      const double mean = n > 0 ? sum / n : 0.0;
      // Without a positive mean, a counted spot or the channel table the jump is not sized, but
      // the channel is removed all the same.
      if (mean > 0.0 && out.counted > 0 && channel_table_loaded()) {
        if (l2_run.load_golfball > 0) {
          if (print_Level2 >= 1) vesk_msg(L2C_POPCORN_MATCHUP, RAD_MODULE, c + 1, nu);
        } else {
          // Turns the space-view jump into a radiance change by way of the channel's mean gain.
          const double dr = static_cast<double>(x.SpaceViewDelta[c]) * g.gain_stats[c].mean;
          const float nuf = static_cast<float>(nu);
          const float m0 = static_cast<float>(mean);
          // The size of the jump is added and its sign restored afterwards, which keeps the
          // radiance given to brtemp positive. With mean 10 and dr = -0.5, brtemp gets 10.5 and
          // 10, and the difference is then negated.
          const float m1 = static_cast<float>(mean + std::fabs(dr));
          double dt = static_cast<double>(brtemp(nuf, m1)) - brtemp(nuf, m0);
          if (dr < 0.0) dt = -dt;
          // The threshold only chooses the message; a jump of any size costs the line this
          // channel.
          if (std::fabs(dt) > L1B_POPCORN_DT)
            vesk_msg(L2C_POPCORN, RAD_MODULE, c + 1, nu, dt, static_cast<double>(L1B_POPCORN_DT));
          else if (print_Level2 >= 1)
            vesk_msg(L2C_POPCORN_SMALL, RAD_MODULE, c + 1, nu, dt);
        }
      }
      ++out.removed;
      fill_channel_in_line(first, last, line, c);
    }
  }
  if (out.counted > 0) {
    if (gain) vesk_msg(L2C_CAL_COUNT, RAD_MODULE, gain, "gain", ss);
    if (offset) vesk_msg(L2C_CAL_COUNT, RAD_MODULE, offset, "offset", ss);
    if (both) vesk_msg(L2C_CAL_COUNT, RAD_MODULE, both, "gain and offset", ss);
  }
  // A line whose spots in state 0 have no usable radiance left.
  bool any_left = false;
  for (int32_t fp = first; fp <= last && !any_left; ++fp)
    for (const vesk_l1b_footprint& s : scan_set_data[fp - 1].vesk[line]) {
      if (s.geo.state != 0) continue;
      for (float r : s.radiances)
        if (!is_fill(r)) {
          any_left = true;
          break;
        }
      if (any_left) break;
    }
  // Also true when the line had no spot in state 0 to begin with. The footprints are flagged then
  // too, but the message is left out.
  if (!any_left) {
    for (int32_t fp = first; fp <= last; ++fp) {
      // Only state 0 is changed, so a spot in state 3 stays recognisable as missing for
      // l1b_processability.
      for (vesk_l1b_footprint& s : scan_set_data[fp - 1].vesk[line])
        if (s.geo.state == 0) s.geo.state = 2;
      l2d_mw[fp - 1].bad_l1b_vesk = SET;
      copy_dn(fp - 1);
    }
    if (out.counted > 0) vesk_msg(L2C_VESK_LINE_EMPTY, RAD_MODULE, ss, line + 1);
  }
  return out;
}

// Blanks single out-of-range radiances and rejects a spot when too many of them are found. Runs
// after the line checks, whose blanked channels are fill by now and do not count here.
void vesk_range(int32_t first, int32_t last) {
  if (!channel_table_loaded()) return;
  for (int32_t fp = first; fp <= last; ++fp) {
    const int32_t i = fp - 1;
    for (int32_t k = 1; k <= 9; ++k) {
      vesk_l1b_footprint& s = vesk_spot(i, k);
      if (s.geo.state != 0) continue;
      // The solar zenith angle selects which set of limits isVeskBadIRBTRange applies.
      const int32_t which = s.geo.solzen < control.solzang_limit ? 1 : 2;
      int32_t n = 0;
      for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
        float& r = s.radiances[c];
        if (is_fill(r)) continue;
        if (isVeskBadIRBTRange(r, c + 1, which)) {
          range_channel[n] = c + 1;
          range_value[n] = r;
          ++n;
          r = L2_FILL;
        }
      }
      // Holds only the channels blanked by this range test, not those that were fill before it.
      s.nfill_chan = n;
      // Up to L1B_VESK_BAD_CHANNELS bad channels leave the spot in state 0, with just those
      // channels missing.
      if (n <= L1B_VESK_BAD_CHANNELS) continue;
      const int32_t glint = s.geo.sun_glint_distance;
      const double tsurf = l2d_mw[i].tsurf_forecast;
      // Nearness to sun glint only quietens the message, and only below L1B_VESK_ALWAYS_BAD
      // channels; the spot is rejected in both branches.
      if (n < L1B_VESK_ALWAYS_BAD && glint < L1B_GLINT_RANGE_KM) {
        if (print_Level2 >= 1) vesk_msg(L2C_VESK_RANGE_GLINT, RAD_MODULE, n, k, fp, glint, tsurf);
      } else {
        vesk_msg(L2C_VESK_RANGE, RAD_MODULE, n, k, fp, glint, tsurf);
      }
      if (print_Level2 >= 2)
        for (int32_t j = 0; j < n; ++j) {
          const int32_t c = range_channel[j] - 1;
          vesk_msg(L2C_VESK_RANGE_CHANNEL, RAD_MODULE, static_cast<double>(range_value[j]), c + 1,
                   static_cast<double>(freqs.rad_min[c]), static_cast<double>(freqs.rad_max_day[c]));
        }
      s.geo.state = 2;
      l2d_mw[i].bad_l1b_vesk = SET;
      copy_dn(i);
    }
  }
}

// Works on array elements 1 and up; element 0 is neither tested nor blanked.
void hsb_checks(int32_t ss, int32_t first, int32_t last) {
  bool lines_ok = true;
  for (const hsb_xheader& x : scan_set_hdr.xhsb)
    if (x.state != 0) lines_ok = false;
  // One line in a nonzero state is enough to blank the HSB values of all nine spots in each
  // footprint, including those of the other lines.
  if (!lines_ok) {
    if (ss == 1 || print_Level2 > 1)
      vesk_msg(L2M_SKIPPING, RAD_MODULE, "HSB state flag indicates Missing or Bad Data");
    for (int32_t fp = first; fp <= last; ++fp) {
      for (auto& row : scan_set_data[fp - 1].hsb)
        for (hsb_l1b_footprint& s : row)
          for (int32_t ch = 1; ch < HSB_CHANNELS; ++ch) s.brightness_temp[ch] = L2_FILL;
      l2d_mw[fp - 1].bad_l1b_hsb = SET;
    }
    return;
  }
  for (int32_t fp = first; fp <= last; ++fp) {
    const int32_t i = fp - 1;
    for (int32_t k = 1; k <= 9; ++k) {
      const hsb_l1b_footprint& s = hsb_spot(i, k);
      int32_t n = 0;
      for (int32_t ch = 1; ch < HSB_CHANNELS; ++ch)
        if (s.brightness_temp[ch] < L1B_TB_MIN || s.brightness_temp[ch] > L1B_TB_MAX) ++n;
      // An out-of-range value flags the footprint but stays in the record, unlike in vesk_range,
      // which overwrites it with fill.
      if (n == 0) continue;
      vesk_msg(L2C_HSB_RANGE, RAD_MODULE, n, fp, k, int32_t{s.sun_glint_distance},
               static_cast<double>(l2d_mw[i].tsurf_forecast));
      for (int32_t ch = 1; ch < HSB_CHANNELS; ++ch)
        if (s.brightness_temp[ch] < L1B_TB_MIN || s.brightness_temp[ch] > L1B_TB_MAX)
          vesk_msg(L2C_HSB_RANGE_CHANNEL, RAD_MODULE, static_cast<double>(s.brightness_temp[ch]), fp, k, ch + 1,
                   static_cast<double>(L1B_TB_MIN), static_cast<double>(L1B_TB_MAX));
      l2d_mw[i].bad_l1b_hsb = SET;
    }
  }
}

void vis_checks(int32_t first, int32_t last) {
  for (int32_t fp = first; fp <= last; ++fp)
    for (int32_t k = 1; k <= 9; ++k) {
      // A single radiance below L1B_VIS_RAD_MIN condemns the spot. The pointer walks channels,
      // detectors and samples as one flat array, and the loop stops at the first low value.
      vis_l1b_footprint& s = vis_spot(fp - 1, k);
      const float* r = &s.radiances[0][0][0];
      bool low = false;
      for (int32_t j = 0; j < VIS_CHANNELS * VIS_DETECTORS * VIS_SAMPLES && !low; ++j) low = r[j] < L1B_VIS_RAD_MIN;
      if (!low) continue;
      s.geo.state = 3;
      l2d_mw[fp - 1].bad_l1b_vis = SET;
    }
}

bool colour_counts(const color_struct& c) {
  return c.red_lo_cnt != 0 || c.yellow_lo_cnt != 0 || c.yellow_hi_cnt != 0 || c.red_hi_cnt != 0;
}

}  // namespace

// Derives granule-wide flags and writes them into every element of l2d_mw, not just the current
// footprints. bad_l1b_vis is overwritten, with 0 as well, so a later call would wipe out what
// time_based_sync and vis_checks have set.
void l2_vis_granule_flags() {
  const color_struct& t = granhdr_vis.limit_vis_det_temp;
  const int8_t det_temp = colour_counts(t) ? 1 : 0;
  const float head = xheader_vis.ScHeadTemp1;
  int8_t head_temp = 0;
  // A limit that is fill is ignored, so a granule without limits cannot raise the head temperature
  // flag.
  if (!is_fill(t.yellow_lo_limit) && head < t.yellow_lo_limit) head_temp = 1;
  else if (!is_fill(t.yellow_hi_limit) && head > t.yellow_hi_limit) head_temp = 1;
  int8_t rad = 0;
  for (const auto& ch : granhdr_vis.limit_scene_counts)
    for (const color_struct& c : ch)
      if (colour_counts(c)) rad = 1;
  for (level2_data& r : l2d_mw) {
    r.bad_vis_det_temp = det_temp;
    r.bad_scan_hd_temp = head_temp;
    r.bad_vis_rad = rad;
    r.bad_vis_cal = 0;
    r.bad_l1b_vis = (det_temp || head_temp || rad) ? 1 : 0;
  }
}

// Marks spots and lines with impossible geolocation, then compares the centres of AMSU-A, VESK and
// HSB pairwise. Returns the number of failed tests, 0 to 6; bad geolocation alone does not add to
// it.
int32_t time_based_sync(int32_t fp) {
  const int32_t i = fp - 1;
  level2_data& mw = l2d_mw[i];
  // 1. Infrared and VIS spots.
  for (int32_t k = 1; k <= 9; ++k) {
    footprint_geo& v = vesk_spot(i, k).geo;
    footprint_geo& w = vis_spot(i, k).geo;
    const bool vbad = v.state == 0 && bad_geo(v);
    const bool wbad = w.state == 0 && bad_geo(w);
    // When both instruments carry the same bad position and time, one common message replaces two.
    if (vbad && wbad && std::fabs(v.Time - w.Time) < SAME_TIME && std::fabs(v.Latitude - w.Latitude) < SAME_PLACE &&
        std::fabs(v.Longitude - w.Longitude) < SAME_PLACE) {
      vesk_msg(L2C_BAD_GEO_BOTH, MODULE, fp, k, v.Time, v.Latitude, v.Longitude);
      v.state = w.state = 2;
      mw.bad_l1b_vesk = mw.bad_l1b_vis = SET;
      continue;
    }
    // Spots bad in different ways are each marked on their own.
    if (vbad) {
      vesk_msg(L2C_BAD_GEO_VESK, MODULE, fp, k, v.Time, v.Latitude, v.Longitude);
      v.state = 2;
      mw.bad_l1b_vesk = SET;
    }
    if (wbad) {
      vesk_msg(L2C_BAD_GEO_VIS, RAD_MODULE, fp, k, w.Time, w.Latitude, w.Longitude);
      w.state = 2;
      mw.bad_l1b_vis = SET;
    }
  }
  // 2. AMSU-A.
  amsu_xheader& xa = scan_set_hdr.xamsu;
  const amsu_l1b_footprint& a = scan_set_data[i].amsu;
  // state1 is shared by the whole scan line, so after the first bad footprint this test no longer
  // runs for the later ones. check_amsu_radiance_data then flags them all through the same word.
  if (xa.state1 == 0 && bad_geo(a)) {
    vesk_msg(L2C_BAD_GEO_AMSU, AMSU_MODULE, fp, a.Time, a.Latitude, a.Longitude);
    mw.bad_l1b_amsu = SET;
    xa.state1 = 2;
  }
  // 3. HSB spots (the state belongs to the line).
  for (int32_t k = 1; k <= 9; ++k) {
    hsb_xheader& xh = scan_set_hdr.xhsb[(k - 1) / 3];
    const hsb_l1b_footprint& h = hsb_spot(i, k);
    // Once a spot has put its line into state 2, the other spots of that line are passed over,
    // also in later footprints.
    if (xh.state != 0 || !bad_geo(h)) continue;
    vesk_msg(L2C_BAD_GEO_HSB, RAD_MODULE, fp, k, h.Time, h.Latitude, h.Longitude);
    xh.state = 2;
    mw.bad_l1b_hsb = SET;
  }
  // 4. Collocation of the centres.
  const footprint_geo& v5 = vesk_spot(i, 5).geo;
  const hsb_l1b_footprint& h5 = hsb_spot(i, 5);
  // Read after the steps above, so a centre spot or line that they have just rejected takes no
  // part in the collocation.
  const bool v_ok = v5.state == 0;
  const bool h_ok = scan_set_hdr.xhsb[1].state == 0;
  const bool a_ok = xa.state1 == 0 || xa.state2 == 0;
  // Absolute differences: the tests check how far apart the times are, not which came first. The
  // 0.0 for an unusable instrument is not tested, because the conditions below leave such pairs
  // out.
  const double dt_av = v_ok ? std::fabs(a.Time - v5.Time) : 0.0;
  const double dt_hv = v_ok && h_ok ? std::fabs(h5.Time - v5.Time) : 0.0;
  const double dt_ah = h_ok ? std::fabs(a.Time - h5.Time) : 0.0;
  // Footprint-size tolerance; without a usable zenith angle only the 45 km test is made.
  double d_max = 0.0;
  // The tolerance grows with the slant of the view: at 60 degrees the cosine is 0.5 and d_max is
  // twice L1B_FOOTPRINT_SIZE.
  if (!is_fill(a.satzen) && std::fabs(a.satzen) < 90.0f)
    d_max = L1B_FOOTPRINT_SIZE / std::cos(static_cast<double>(a.satzen) * M_PI / 180.0);
  int32_t failed = 0;
  if (v_ok && a_ok)
    failed += collocation("AMSU-VESK", "AMSU-VESK", a.Latitude, a.Longitude, v5.Latitude, v5.Longitude,
                          std::fabs(dt_av - AMSU_TO_VESK), 2.0, d_max, fp);
  // The expected offset here is 0.66667 - 0.145 = 0.52167 s, so a measured difference of that size
  // gives a deviation of 0.
  if (h_ok && a_ok)
    failed += collocation("AMSU-HSB", "AMSU-HSB", a.Latitude, a.Longitude, h5.Latitude, h5.Longitude,
                          std::fabs(dt_ah - AMSU_TO_VESK + HSB_TO_VESK), 2.0, d_max, fp);
  // These two instruments get a tolerance of 0.2 s, ten times tighter than in the pairs with
  // AMSU-A.
  if (v_ok && h_ok)
    failed += collocation("HSB_VESK", "HSB-VESK", h5.Latitude, h5.Longitude, v5.Latitude, v5.Longitude,
                          std::fabs(dt_hv - HSB_TO_VESK), 0.2, d_max, fp);
  return failed;
}

// Flags footprints without altering brightness temperatures. Must follow time_based_sync, which
// may have put the line into state 2.
void check_amsu_radiance_data(int32_t first, int32_t last) {
  const bool line_ok = scan_set_hdr.xamsu.state1 == 0;
  for (int32_t fp = first; fp <= last; ++fp) {
    level2_data& mw = l2d_mw[fp - 1];
    if (!line_ok) {
      mw.bad_l1b_amsu = mw.bad_l1b = SET;
      continue;
    }
    const amsu_l1b_footprint& a = scan_set_data[fp - 1].amsu;
    int32_t n = 0;
    // Channels 1 and 2 are left out of the range test, so a bad value there does not flag the
    // footprint.
    for (int32_t ch = 3; ch <= 15; ++ch)
      if (a.brightness_temp[ch - 1] < L1B_TB_MIN || a.brightness_temp[ch - 1] > L1B_TB_MAX) ++n;
    if (n == 0) continue;
    vesk_msg(L2C_AMSU_RANGE, AMSU_MODULE, n, fp, int32_t{a.sun_glint_distance}, static_cast<double>(mw.tsurf_forecast));
    for (int32_t ch = 3; ch <= 15; ++ch) {
      const float t = a.brightness_temp[ch - 1];
      if (t < L1B_TB_MIN || t > L1B_TB_MAX)
        vesk_msg(L2C_AMSU_RANGE_CHANNEL, AMSU_MODULE, static_cast<double>(t), fp, ch, static_cast<double>(L1B_TB_MIN),
                 static_cast<double>(L1B_TB_MAX));
    }
    mw.bad_l1b_amsu = mw.bad_l1b = SET;
  }
}

// Runs the infrared checks from coarse to fine: channels bad for the scan set, then channels bad
// for a line, then single values. The HSB and VIS checks run even when vesk_present is not 1.
void check_radiance_data(int32_t ss, int32_t first, int32_t last, int32_t vesk_present) {
  if (vesk_present == 1) {
    vesk_channel_screening(first, last);
    first_call = false;
    // The moon flag: set when any line of the scan set saw the moon.
    int16_t moon = 0;
    for (const vesk_xheader& x : scan_set_hdr.xvesk)
      if (x.CalScanSummary & VESK_CALFLAG_MOON) moon = 1;
    for (int32_t fp = first; fp <= last; ++fp) l2d_mw[fp - 1].MoonInViewIR = l2d_guess[fp - 1].MoonInViewIR = moon;
    bool removed = false, many = false;
    for (int32_t line = 0; line < 3; ++line) {
      const line_outcome o = vesk_line_checks(ss, first, last, line);
      if (o.removed > 0 && o.counted > 0) {
        removed = true;
        // One channel lost over three counted spots gives 3 and the milder message; two channels
        // over three spots give 6 and the stronger one.
        if (o.removed * o.counted > 3) many = true;
      }
    }
    if (removed) vesk_msg(many ? L2C_CAL_SUMMARY : L2C_CAL_SUMMARY_SMALL, RAD_MODULE, ss);
    vesk_range(first, last);
  }
  hsb_checks(ss, first, last);
  vis_checks(first, last);
}

// Sorts the flags left by the checks into bad and missing, where state 3 means missing. It changes
// no record, so it can be repeated, but it has to run after the checks.
l1b_report_counts l1b_processability(int32_t first, int32_t last) {
  l1b_report_counts c{};
  bool hsb_missing = false;
  for (const hsb_xheader& x : scan_set_hdr.xhsb)
    if (x.state == 3) hsb_missing = true;
  const bool amsu_missing = scan_set_hdr.xamsu.state1 == 3;
  for (int32_t fp = first; fp <= last; ++fp) {
    const int32_t i = fp - 1;
    const level2_data& mw = l2d_mw[i];
    bool bad = false, missing = false;
    if (mw.bad_l1b_amsu == 1) {
      (amsu_missing ? c.miss_amsu : c.bad_amsu)++;
      (amsu_missing ? missing : bad) = true;
    }
    if (mw.bad_l1b_hsb == 1) {
      (hsb_missing ? c.miss_hsb : c.bad_hsb)++;
      (hsb_missing ? missing : bad) = true;
    }
    // A VIS problem counts only where the solar zenith angle is below 80 degrees.
    if (mw.bad_l1b_vis == 1 && mw.solzen < 80.0f) {
      ++c.bad_vis;
      bad = true;
    }
    if (mw.bad_l1b_vesk == 1) {
      // One missing spot makes the footprint's VESK data count as missing, even if other spots are
      // merely bad.
      bool spot_missing = false;
      for (int32_t k = 1; k <= 9; ++k)
        if (vesk_spot(i, k).geo.state == 3) spot_missing = true;
      if (spot_missing) {
        ++c.miss_vesk;
        missing = true;
      } else {
        ++c.bad_vesk;
        bad = true;
        // Glint is judged by the centre spot alone and counted only among bad footprints, so
        // c.glint cannot exceed c.bad_vesk.
        if (vesk_spot(i, 5).geo.sun_glint_distance < L1B_GLINT_REPORT_KM) ++c.glint;
      }
    }
    // Each footprint adds at most 1 to either total, however many instruments failed, but it can
    // count in both. The totals can therefore be smaller than the sums of the instrument counts.
    c.bad += bad;
    c.missing += missing;
  }
  return c;
}

namespace {

// Appends "<sep>text" to out (no separator before the first part).
void add_part(char* out, int32_t size, const char* text) {
  // The text already present decides both the write position and the room left; snprintf cuts off
  // what does not fit and keeps the terminator.
  const size_t used = std::strlen(out);
  std::snprintf(out + used, static_cast<size_t>(size) - used, "%s%s", used ? ", " : "", text);
}

}  // namespace

// Both buffers must have the given size. Two bad AMSU footprints and three bad VESK ones, one of
// them in glint, give "2 AMSU, 3 VESK (1 glint)"; with no counts the texts stay empty.
void l1b_report_texts(const l1b_report_counts& c, char* bad_text, char* missing_text, int32_t size) {
  char part[64];
  bad_text[0] = missing_text[0] = 0;
  if (c.bad_amsu) {
    std::snprintf(part, sizeof part, "%d AMSU", c.bad_amsu);
    add_part(bad_text, size, part);
  }
  if (c.bad_hsb) {
    std::snprintf(part, sizeof part, "%d HSB", c.bad_hsb);
    add_part(bad_text, size, part);
  }
  if (c.bad_vesk) {
    if (c.glint == c.bad_vesk) std::snprintf(part, sizeof part, "%d VESK (glint)", c.bad_vesk);
    else if (c.glint > 0) std::snprintf(part, sizeof part, "%d VESK (%d glint)", c.bad_vesk, c.glint);
    else std::snprintf(part, sizeof part, "%d VESK", c.bad_vesk);
    add_part(bad_text, size, part);
  }
  if (c.bad_vis) {
    std::snprintf(part, sizeof part, "%d VIS", c.bad_vis);
    add_part(bad_text, size, part);
  }
  if (c.miss_amsu) {
    std::snprintf(part, sizeof part, "%d AMSU", c.miss_amsu);
    add_part(missing_text, size, part);
  }
  if (c.miss_hsb) {
    std::snprintf(part, sizeof part, "%d HSB", c.miss_hsb);
    add_part(missing_text, size, part);
  }
  if (c.miss_vesk) {
    std::snprintf(part, sizeof part, "%d VESK", c.miss_vesk);
    add_part(missing_text, size, part);
  }
}

void l1b_processability_report(int32_t ss, int32_t first, int32_t last) {
  const l1b_report_counts c = l1b_processability(first, last);
  char bad_text[256], missing_text[256];
  l1b_report_texts(c, bad_text, missing_text, sizeof bad_text);
  const char* module = "Level_2_Main";
  if (c.bad > 0 && c.bad_amsu == 0 && c.bad_vis == 0 && c.glint == c.bad_vesk) {
    // The glint message depends on the print level, whereas the general report of bad footprints
    // in the next branch is issued at any level.
    if (print_Level2 > 0) vesk_msg(L2C_BAD_GLINT_ONLY, module, ss, c.bad_vesk, c.bad_amsu);
  } else if (c.bad > 0) {
    vesk_msg(L2C_BAD_REPORT, module, ss, c.bad, static_cast<const char*>(bad_text));
  }
  if (print_Level2 > 0 && c.missing > 0)
    vesk_msg(L2C_MISSING_REPORT, module, ss, c.missing, static_cast<const char*>(missing_text));
}

void l1b_check_inputs(l2_run_state& run) {
  // The words the retrieval stages read.
  scan_set = run.scan_set;
  qa_support_output = run.qa_support_output;
  // The writer is installed only when output is on; otherwise step_qa_support keeps the value it
  // had.
  if (qa_support_output == 1) step_qa_support = qa_support_step_writer;
  // The synchronisation comes before the AMSU-A check because it may change the line state that
  // check reads.
  for (int32_t fp = run.first_footprint; fp <= run.last_footprint; ++fp)
    if (time_based_sync(fp) != 0) {
      // A failed pair does not tell which instrument is off, so AMSU-A, HSB and VESK are all
      // flagged; VIS takes no part in the pair tests and keeps its flag.
      level2_data& mw = l2d_mw[fp - 1];
      mw.bad_l1b = mw.bad_l1b_amsu = mw.bad_l1b_hsb = mw.bad_l1b_vesk = SET;
    }
  check_amsu_radiance_data(run.first_footprint, run.last_footprint);
  sizeof_radiance_data_vesk = static_cast<int32_t>(sizeof(vesk_l1b_footprint));
  sizeof_level2_data = static_cast<int32_t>(sizeof(level2_data));
  sizeof_radiance_data_hsb = static_cast<int32_t>(sizeof(hsb_l1b_footprint));
}

// Expects l1b_check_inputs to have run, since the checks here skip spots and lines by the states
// it sets. The report comes last because it reads the flags of both steps.
void l1b_check_radiances(l2_run_state& run) {
  check_radiance_data(run.scan_set, run.first_footprint, run.last_footprint, run.present[L2_VESK]);
  l1b_processability_report(run.scan_set, run.first_footprint, run.last_footprint);
}
