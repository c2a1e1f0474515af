// Clear-footprint tests of a field of regard (fov_clear_flag): the ocean tests over warm open
// water, elsewhere the land tests and the inhomogeneity of the 3 x 3 array.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "clear_tests.h"
#include "l2_planck.h"
#include "level2_records.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

const cc_coef_set& clear_scene_set(int night) { return clear_scene_sets[night != 0 ? 1 : 0]; }

namespace {

constexpr float DEG_TO_RAD = 0.017453292f;
constexpr int32_t STATE_PROCESS = 0;
constexpr int8_t FLAG_CLEAR = 1, FLAG_CLOUD = 0, FLAG_UNUSABLE = -1;   // -1: 255 as a byte
constexpr float OCEAN_MAX_LAND_FRACTION = 0.01f;
constexpr float OCEAN_MIN_TSURF = 271.35f;
constexpr float SWLW_FAILED_RESIDUAL = 100.0f;
// Predictors of a prediction: its channels, then up to two angle terms.
constexpr int MAX_PREDICTORS = CC_MAX_COEFS - 1;

// One spot of the field of regard: 0-based line and column, its record.
struct spot {
  int line, col;
  const vesk_l1b_footprint& fov;
};

bool usable(float radiance) { return radiance > 0.0f; }

// intercept + sum over i = 1..nterms of coef(i) p(i), single precision.
float predict(const float* coef, int32_t nterms, const float* p) {
  float sum = coef[0];
  const int32_t n = std::clamp(nterms, 0, MAX_PREDICTORS);
  for (int32_t i = 1; i <= n; ++i) sum += coef[i] * p[i - 1];
  return sum;
}

// The prediction from the brightness temperatures of a channel list, p(1..n), followed by
// the extra predictors (the angle terms), with nterms terms.
float predict_from(const spot& s, const int32_t* chans, const float* wn, int32_t n, std::initializer_list<float> extra,
                   const float* coef, int32_t nterms) {
  float p[MAX_PREDICTORS] = {};
  for (int32_t i = 0; i < n; ++i) p[i] = brtemp(wn[i], s.fov.radiances[chans[i] - 1]);
  int32_t i = n;
  for (const float e : extra)
    if (i < MAX_PREDICTORS) p[i++] = e;
  return predict(coef, nterms, p);
}

float bt_of(const spot& s, int32_t chan, float wn) { return brtemp(wn, s.fov.radiances[chan - 1]); }

// Message 106506330 for an observed channel of a spot in state PROCESS whose radiance is not
// usable; true when it is not.
bool channel_unusable(const spot& s, int32_t fp, int32_t chan, const char* module) {
  const float r = s.fov.radiances[chan - 1];
  if (usable(r)) return false;
  if (s.fov.geo.state == STATE_PROCESS)
    vesk_msgf(CLEAR_FOV_CHANNEL, module, i2s(chan), r2s(r, "g12.5"), i2s(s.col + 1), i2s(s.line + 1), i2s(fp));
  return true;
}

// The first predictor channel of a list whose radiance is not usable: message 106507867
// and true.
bool predictor_unusable(const spot& s, int32_t fp, const int32_t* chans, int32_t n, const char* module) {
  for (int32_t i = 0; i < n; ++i) {
    const float r = s.fov.radiances[chans[i] - 1];
    if (usable(r)) continue;
    vesk_msgf(CLEAR_FOV_PREDICTOR, module, i2s(chans[i]), r2s(r, "g12.5"), i2s(s.col + 1), i2s(s.line + 1),
              i2s(i + 1), i2s(fp));
    return true;
  }
  return false;
}

// An observed channel of a test, and a predictor list, each with the module name of its
// message.
struct observed_channel {
  int32_t chan;
  const char* module;
};
struct predictor_list {
  const int32_t* chans;
  int32_t n;
  const char* module;
};

// True when the spot cannot be tested: it is not in state PROCESS, or an observed channel is
// not usable (every one looked at and reported), or else a predictor list holds an unusable
// channel (the first one found reported).
bool spot_unusable(const spot& s, int32_t fp, std::initializer_list<observed_channel> observed,
                   std::initializer_list<predictor_list> predictors) {
  bool bad = s.fov.geo.state != STATE_PROCESS;
  for (const observed_channel& o : observed) bad |= channel_unusable(s, fp, o.chan, o.module);
  if (bad) return true;
  for (const predictor_list& l : predictors)
    if (predictor_unusable(s, fp, l.chans, l.n, l.module)) return true;
  return false;
}

void ocean_spot(const spot& s, int32_t fp, const cc_coef_set& c, float solz, level2_data& best) {
  int8_t& flag = best.fov_clear_flag[s.line][s.col];
  if (spot_unusable(s, fp,
                    {{c.lw_win_chan, "fov_clear_flag[lw_win]()"},
                     {c.win4_chan, "fov_clear_flag[win4]()"},
                     {c.win8_chan, "fov_clear_flag[win8]()"}},
                    {{c.pwin8_chans, c.pwin8_nchan, "fov_clear_flag[pwin8]()"},
                     {c.pwin11_chans, c.pwin11_nchan, "fov_clear_flag[pwin11]()"},
                     {c.psst_ocean_chans, c.psst_ocean_nchan, "fov_clear_flag[psst_ocean]()"}})) {
    flag = FLAG_UNUSABLE;
    return;
  }
  const bool night = solz >= 90.0f;
  const float tsurf = best.tsurf_forecast;
  float(&test)[10][3][3] = best.fov_ocean_cc_test;

  const float b1 = bt_of(s, c.lw_win_chan, c.lw_win_wn);
  test[0][s.line][s.col] = b1;
  if (b1 < c.lw_win_min_bt && c.lw_win_skip == 0) flag = FLAG_CLOUD;

  const float d2 = tsurf - bt_of(s, c.win4_chan, c.win4_wn);
  test[1][s.line][s.col] = d2;
  if (d2 > c.win4_max_diff && c.win4_skip == 0 && night) flag = FLAG_CLOUD;

  const float bw = bt_of(s, c.win8_chan, c.win8_wn);
  const float scan_term = 1.0f - std::cos(s.fov.geo.scanang * DEG_TO_RAD);
  const float d3 = bw - predict_from(s, c.pwin8_chans, c.pwin8_wn, c.pwin8_nchan, {scan_term}, c.pwin8_coef, c.pwin8_nterms);
  test[2][s.line][s.col] = d3;
  if (d3 > c.pwin8_max_resid && c.pwin8_skip == 0 && night) flag = FLAG_CLOUD;

  const float d4 =
      bw - predict_from(s, c.pwin11_chans, c.pwin11_wn, c.pwin11_nchan, {scan_term}, c.pwin11_coef, c.pwin11_nterms);
  test[3][s.line][s.col] = d4;
  if (d4 > c.pwin11_max_resid && c.pwin11_skip == 0 && night) flag = FLAG_CLOUD;

  const float d5 = tsurf - predict_from(s, c.psst_ocean_chans, c.psst_ocean_wn, c.psst_ocean_nchan, {},
                                       c.psst_ocean_coef, c.psst_ocean_nchan);
  test[4][s.line][s.col] = d5;
  if (d5 > c.psst_ocean_max_resid && c.psst_ocean_skip == 0) flag = FLAG_CLOUD;

  test[5][s.line][s.col] = tsurf;
}

// The running sum and count of the microwave residuals of the land branch.
struct mw_residuals {
  double sum = 0.0;
  int32_t count = 0;
  float d_pvesk[9];
};

void land_spot(const spot& s, int32_t fp, const cc_coef_set& c, float solz, const amsu_l1b_footprint& amsu,
               level2_data& best, mw_residuals& mw) {
  const int k = 3 * s.line + s.col;
  mw.d_pvesk[k] = L2_FILL;
  int8_t& flag = best.fov_clear_flag[s.line][s.col];
  if (spot_unusable(s, fp,
                    {{c.osw_chan, "fov_clear_flag[osw]()"},
                     {c.ovesk_chan, "fov_clear_flag[ovesk]()"},
                     {c.lw_chan, "fov_clear_flag[lw]()"},
                     {c.sw_chan, "fov_clear_flag[sw]()"}},
                    {{c.psw_chans, c.psw_nchan, "fov_clear_flag[psw]()"},
                     {c.psst_chans, c.psst_nchan, "fov_clear_flag[psst]()"}})) {
    flag = FLAG_UNUSABLE;
    return;
  }
  const float sun_term = std::cos(solz * DEG_TO_RAD);
  const float scan_term = 1.0f - std::cos(s.fov.geo.scanang * DEG_TO_RAD);

  // Shortwave channel against its prediction from longwave channels.
  const float rsw = bt_of(s, c.osw_chan, c.osw_wn) -
                    predict_from(s, c.psw_chans, c.psw_wn, c.psw_nchan, {sun_term, scan_term}, c.psw_coef, c.psw_nterms);
  best.fov_psw_fr_lw_resid[s.line][s.col] = rsw;

  // Forecast surface temperature against its prediction from window channels.
  const float rsst =
      best.tsurf_forecast - predict_from(s, c.psst_chans, c.psst_wn, c.psst_nchan, {}, c.psst_coef, c.psst_nchan);
  best.fov_psst_resid[s.line][s.col] = rsst;

  // The infrared channel against its prediction from AMSU-A, in double precision; not made
  // from a fill brightness temperature.
  float rmw = L2_FILL;
  bool amsu_fill = false;
  double pmw = c.pvesk_coef[0];
  const int32_t nterms = std::clamp(c.pvesk_nterms, 0, MAX_PREDICTORS);
  for (int32_t i = 1; i <= nterms; ++i) {
    double pi;
    if (i <= c.pvesk_nchan) {
      const float tb = amsu.brightness_temp[c.pvesk_amsu_chans[i - 1] - 1];
      amsu_fill |= isVeskBadFloat(tb);
      pi = tb;
    } else {
      pi = i == c.pvesk_nchan + 1 ? sun_term : scan_term;
    }
    pmw += static_cast<double>(c.pvesk_coef[i]) * pi;
  }
  if (!amsu_fill) {
    rmw = static_cast<float>(pmw - bt_of(s, c.ovesk_chan, c.ovesk_wn));
    mw.d_pvesk[k] = rmw;
    mw.sum += rmw;
    ++mw.count;
  }

  // Shortwave minus longwave: a warm shortwave channel counts as a failed microwave test.
  const float rswlw = bt_of(s, c.sw_chan, c.sw_wn) - bt_of(s, c.lw_chan, c.lw_wn);
  best.fov_swlw_resid[s.line][s.col] = rswlw;
  if (rswlw > c.swlw_max && c.swlw_skip == 0) {
    rmw = SWLW_FAILED_RESIDUAL;
    mw.d_pvesk[k] = rmw;
  }

  best.fov_rad_resid[s.line][s.col] = rmw;
  if (rmw > c.rad_resid_max && c.rad_resid_skip == 0) flag = FLAG_CLOUD;
  if (rsw > c.psw_max_resid && c.psw_skip == 0) flag = FLAG_CLOUD;
  if (rsst > c.psst_max_resid && c.psst_skip == 0) flag = FLAG_CLOUD;
}

// The spread of the microwave residuals over the array, in radiance units of ovesk_chan.
void inhomogeneity(const scan_set_record& ssr, const cc_coef_set& c, const mw_residuals& mw, level2_data& best) {
  double tsum = 0.0;
  int32_t k = 0;
  for (int line = 0; line < 3; ++line)
    for (int col = 0; col < 3; ++col) {
      const vesk_l1b_footprint& f = ssr.vesk[line][col];
      const float r = f.radiances[c.ovesk_chan - 1];
      if (f.geo.state != STATE_PROCESS || !usable(r)) continue;
      tsum += brtemp(c.ovesk_wn, r);
      ++k;
    }
  if (k == 0) {
    best.prelim_rad_dev = L2_FILL;
  } else if (mw.count == 0) {
    best.prelim_rad_dev = 0.0f;
  } else {
    const double mean = mw.sum / mw.count;
    double ss = 0.0;
    for (const float d : mw.d_pvesk)
      if (!isVeskBadFloat(d)) ss += (d - mean) * (d - mean);
    const float tm = static_cast<float>(tsum / k);
    best.prelim_rad_dev = static_cast<float>(std::sqrt(ss / mw.count) * dbdt(c.ovesk_wn, tm));
  }
  if (c.prelim_enable == 0 || isVeskBadFloat(best.prelim_rad_dev))
    best.prelim_clear_flag = FLAG_UNUSABLE;
  else
    best.prelim_clear_flag = best.prelim_rad_dev <= c.prelim_max_dev ? FLAG_CLEAR : FLAG_CLOUD;
}

}  // namespace

void fov_clear_flag(const int32_t& fp) {
  if (fp < 1 || fp > L2_FOOTPRINTS) return;
  const scan_set_record& ssr = scan_set_data[fp - 1];
  level2_data& best = l2d_best[fp - 1];

  float solz[3][3];
  for (int line = 0; line < 3; ++line)
    for (int col = 0; col < 3; ++col) solz[line][col] = std::min(ssr.vesk[line][col].geo.solzen, 90.0f);
  const cc_coef_set& c = clear_scene_set(ssr.vesk[2][2].geo.solzen > 90.0f ? 1 : 0);

  for (int line = 0; line < 3; ++line)
    for (int col = 0; col < 3; ++col) best.fov_clear_flag[line][col] = FLAG_CLEAR;

  const bool ocean = best.landFrac < OCEAN_MAX_LAND_FRACTION && best.tsurf_forecast > OCEAN_MIN_TSURF;
  mw_residuals mw;
  // Column by column, line by line within a column (the order of the messages).
  for (int col = 0; col < 3; ++col)
    for (int line = 0; line < 3; ++line) {
      const spot s{line, col, ssr.vesk[line][col]};
      if (ocean)
        ocean_spot(s, fp, c, solz[line][col], best);
      else
        land_spot(s, fp, c, solz[line][col], ssr.amsu, best, mw);
    }
  if (!ocean) inhomogeneity(ssr, c, mw, best);
}
