// Synthetic contents of the level-2 start-up inputs (deterministic, seeded): the control
// namelist file (2061), the day and night clear-scene coefficients (2054, 2055), the VIS
// coefficients (2065), the scan-angle adjustment coefficients (2006) and the radiance tuning
// coefficients (2008), for the channel set of the coefficient files of l2coef
// (l2coef::ir_frequency: 14 channels by default, 2378 for a full instrument).
//
// Channels are picked by wavenumber: the channel nearest to each target wavenumber (a list
// takes distinct channels, the next nearest when the nearest is taken).
//
// The fitted coefficients of the clear-scene predictions and of the SST items of 2061 are
// least-squares fits to the brightness temperatures of a clear_sky_source, with the channels
// of each prediction picked by the wavenumbers of a window_plan. Two sources: the level-2 data
// kit's (tools/l2kit, kit_startup.h: the clear-sky brightness temperatures that l2sim gives
// for the kit's truth states, through table_source), the default of the files made for the
// kit's coefficient files; and window_model_source, a simple documented stand-in for the
// small channel sets of l2coefsynth: a one-layer window atmosphere above a black sea surface
// (see window_model_radiance), with a toy microwave sounder.
//
// Which states a prediction is fitted to: the ocean tests (pwin8, pwin11, psst_ocean) and the
// SST items of 2061 to the warm open ocean the program tests with them (not land, surface
// above 271.35 K); the land tests (psw, psst, pvesk) to the land states, or to every state of
// a source without land (the window model). Where the source states a brightness-temperature
// noise per channel, the fit minimises the expected error on noisy observations: the sum of
// the channels' noise variances over the states joins the diagonal of the normal equations
// (a prediction from many channels then does not amplify their noise).
//
// Nothing here is physics of a real instrument: the values have plausible sizes and signs
// so that the readers and the tests of the start-up run on them.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "l2coef_model.h"
#include "l2in_files.h"

namespace l2in {

using l2coef::decimal_fixed;
using l2coef::decimal_sig;
using l2coef::minstd;

// ---------------------------------------------------------------------------------------
// Channels.

// Wavenumbers (cm-1) of infrared channels 1..nchan of the coefficient files.
inline std::vector<float> channel_set(int32_t nchan) {
  std::vector<float> wn;
  for (int32_t n = 1; n <= nchan; ++n) wn.push_back(l2coef::ir_frequency(n, nchan));
  return wn;
}

// The channel (1-based) nearest to each target, distinct within the list.
inline std::vector<int32_t> pick_channels(const std::vector<float>& wn, const std::vector<double>& targets) {
  std::vector<int32_t> out;
  std::set<int32_t> taken;
  for (double t : targets) {
    int32_t best = 0;
    double best_d = 1e30;
    for (size_t i = 0; i < wn.size(); ++i) {
      const int32_t ch = static_cast<int32_t>(i) + 1;
      const double d = std::fabs(wn[i] - t);
      if (!taken.count(ch) && d < best_d) best = ch, best_d = d;
    }
    taken.insert(best);
    out.push_back(best);
  }
  return out;
}
inline int32_t pick_channel(const std::vector<float>& wn, double target) { return pick_channels(wn, {target})[0]; }

// ---------------------------------------------------------------------------------------
// Planck functions (CODATA radiation constants, mW/(m2 sr cm-1)).

inline double planck_radiance(double wn, double t) {
  return 1.1910428e-5 * wn * wn * wn / (std::exp(1.4387752 * wn / t) - 1.0);
}
inline double brightness_temperature(double wn, double rad) {
  return 1.4387752 * wn / std::log(1.1910428e-5 * wn * wn * wn / rad + 1.0);
}
// dT/dB at temperature t.
inline double dtdb(double wn, double t) {
  const double e = std::exp(1.4387752 * wn / t);
  const double dbdt = 1.1910428e-5 * 1.4387752 * wn * wn * wn * wn * e / (t * t * (e - 1.0) * (e - 1.0));
  return 1.0 / dbdt;
}

// ---------------------------------------------------------------------------------------
// Sources of clear-sky brightness temperatures.

// A clear scene: surface temperature (K), column water (cm), surface-minus-air temperature
// contrast (K), view angle at the satellite, zenith angle at the surface and solar zenith
// angle (degrees), whether it is land (land fraction 0.01 or more), and its row in the
// tables of a tabulated source.
struct clear_sky_state {
  double ts = 290, water = 2, contrast = 10, scan_deg = 0, satzen_deg = 0, solz_deg = 120;
  bool land = false;
  int32_t index = -1;
};

// Brightness temperatures of a set of clear scenes: infrared by wavenumber, AMSU-A by
// channel (1..15); the standard deviation of the infrared and of the AMSU-A
// brightness-temperature noise (K) when the source states it (empty: noiseless).
struct clear_sky_source {
  std::vector<clear_sky_state> states;
  std::function<double(double wn, const clear_sky_state&)> ir_bt;
  std::function<double(int32_t channel, const clear_sky_state&)> amsu_bt;
  std::function<double(double wn, const clear_sky_state&)> ir_noise;
  std::function<double(int32_t channel, const clear_sky_state&)> amsu_noise;
};

// The window model: a black surface at ts under one layer at ts - contrast whose
// transmittance along the view is exp(-k(wn) water / cos(scan)), k(wn) = 0.02 + 0.12
// (900 / wn)^6 per cm (the water continuum, strongest at the long-wave end of the window);
// by day the sun reflected by the surface (reflectance 0.02, solar radiance of a 5783 K sun
// over its solid angle 6.8e-5 sr, down and up through the layer) adds to the radiance.
inline double window_model_radiance(double wn, const clear_sky_state& s) {
  const double k = 0.02 + 0.12 * std::pow(900.0 / wn, 6.0);
  const double mu = std::cos(s.scan_deg * M_PI / 180.0);
  const double tau = std::exp(-k * s.water / mu);
  double r = tau * planck_radiance(wn, s.ts) + (1.0 - tau) * planck_radiance(wn, s.ts - s.contrast);
  const double mu_sun = std::cos(s.solz_deg * M_PI / 180.0);
  if (mu_sun > 0.0) {
    const double sun = planck_radiance(wn, 5783.0) * 6.8e-5;
    r += 0.02 / M_PI * sun * mu_sun * tau * std::exp(-k * s.water / mu_sun);
  }
  return r;
}
// A toy microwave sounder: channel j sees the surface less and the layer more as j grows.
inline double window_model_amsu(int32_t j, const clear_sky_state& s) {
  const double a = j / 15.0;
  return s.ts - a * s.contrast - 1.5 * s.water * std::max(0.0, 1.0 - j / 5.0);
}

// The window model over a seeded set of scenes: by day (solar zenith 0..85 degrees) or by
// night (90..180), surface 271..305 K, water 0.3..5 cm, contrast 2..25 K, scan 0..48 degrees
// (plane-parallel: the zenith angle at the surface is the scan angle), all sea.
inline clear_sky_source window_model_source(bool night, uint32_t seed, int32_t n = 400) {
  clear_sky_source src;
  minstd rng(seed);
  for (int32_t i = 0; i < n; ++i) {
    clear_sky_state s;
    s.ts = rng.between(271.0, 305.0);
    s.water = rng.between(0.3, 5.0);
    s.contrast = rng.between(2.0, 25.0);
    s.scan_deg = rng.between(0.0, 48.0);
    s.satzen_deg = s.scan_deg;
    s.solz_deg = night ? rng.between(90.0, 180.0) : rng.between(0.0, 85.0);
    src.states.push_back(s);
  }
  src.ir_bt = [](double wn, const clear_sky_state& s) { return brightness_temperature(wn, window_model_radiance(wn, s)); };
  src.amsu_bt = window_model_amsu;
  return src;
}

// A source of tabulated radiances: the states (their `index` the row of each), the
// channels' wavenumbers (cm-1) and radiance noise (NEdN, mW/(m2 sr cm-1)), and the clear
// radiances of every state (rows of one value per channel); the AMSU-A brightness
// temperatures of every state (rows of 15, channel c in element c - 1) and their noise
// (NEdT of the 15 channels, K). A wavenumber is looked up exactly (one not in the table
// gives no number, so that a fit over it gives none either); brightness temperatures are
// those of the radiances, their noise NEdN / dB/dT there. An AMSU-A channel outside 1..15
// gives no number.
struct radiance_table {
  std::vector<float> wn, nedn;
  std::vector<std::vector<float>> radiance;
  std::vector<std::vector<float>> amsu;
  std::vector<float> amsu_nedt;
};
inline clear_sky_source table_source(std::vector<clear_sky_state> states, radiance_table table) {
  struct tables : radiance_table {
    size_t column(double w) const {
      for (size_t i = 0; i < wn.size(); ++i)
        if (wn[i] == static_cast<float>(w)) return i;
      return wn.size();
    }
    bool amsu_channel(int32_t c) const { return c >= 1 && static_cast<size_t>(c) <= amsu_nedt.size(); }
  };
  const auto t = std::make_shared<tables>(tables{std::move(table)});
  clear_sky_source src;
  src.states = std::move(states);
  src.ir_bt = [t](double w, const clear_sky_state& s) {
    const size_t c = t->column(w);
    return c < t->wn.size() ? brightness_temperature(w, t->radiance[s.index][c]) : std::nan("");
  };
  src.ir_noise = [t](double w, const clear_sky_state& s) {
    const size_t c = t->column(w);
    return c < t->wn.size() ? t->nedn[c] * dtdb(w, brightness_temperature(w, t->radiance[s.index][c])) : std::nan("");
  };
  src.amsu_bt = [t](int32_t c, const clear_sky_state& s) {
    return t->amsu_channel(c) ? static_cast<double>(t->amsu[s.index][c - 1]) : std::nan("");
  };
  src.amsu_noise = [t](int32_t c, const clear_sky_state&) {
    return t->amsu_channel(c) ? static_cast<double>(t->amsu_nedt[c - 1]) : std::nan("");
  };
  return src;
}

// Least squares: y ~ c0 + sum_i c_i x_i over the rows (without the intercept c0 = 0 when
// `intercept` is false). Predictors centred when there is an intercept; normal equations
// with a ridge of 1e-10 of their trace, so that a constant predictor gets 0, and the noise
// variance of predictor i summed over the rows (noise[i], when given) on their diagonal.
// Returns c0..cn.
inline std::vector<double> fit_linear(const std::vector<std::vector<double>>& x, const std::vector<double>& y,
                                      bool intercept = true, const std::vector<double>& noise = {}) {
  const size_t m = x.size(), n = m ? x[0].size() : 0;
  std::vector<double> xm(n, 0.0);
  double ym = 0;
  if (intercept)
    for (size_t r = 0; r < m; ++r) {
      ym += y[r] / m;
      for (size_t i = 0; i < n; ++i) xm[i] += x[r][i] / m;
    }
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
  for (size_t r = 0; r < m; ++r)
    for (size_t i = 0; i < n; ++i) {
      const double xi = x[r][i] - xm[i];
      for (size_t j = 0; j < n; ++j) a[i][j] += xi * (x[r][j] - xm[j]);
      a[i][n] += xi * (y[r] - ym);
    }
  double trace = 0;
  for (size_t i = 0; i < n; ++i) trace += a[i][i];
  for (size_t i = 0; i < n; ++i) a[i][i] += 1e-10 * trace + 1e-300 + (i < noise.size() ? noise[i] : 0.0);
  for (size_t i = 0; i < n; ++i) {   // Gauss-Jordan on the symmetric positive definite system
    const double p = a[i][i];
    for (size_t j = i; j <= n; ++j) a[i][j] /= p;
    for (size_t k = 0; k < n; ++k)
      if (k != i) {
        const double f = a[k][i];
        for (size_t j = i; j <= n; ++j) a[k][j] -= f * a[i][j];
      }
  }
  std::vector<double> c(n + 1, 0.0);
  c[0] = ym;
  for (size_t i = 0; i < n; ++i) {
    c[i + 1] = a[i][n];
    c[0] -= c[i + 1] * xm[i];
  }
  return c;
}

// ---------------------------------------------------------------------------------------
// Channels and limits of the predictions.

// The target wavenumbers (cm-1) of the channels of each prediction (AMSU-A channel numbers for
// the microwave comparison) and the limit of the long-wave window test. The defaults suit a
// small channel set; full_set_plan a full one.
struct window_plan {
  std::vector<double> psw = {917, 1231};          // land shortwave test: 2616 from these
  std::vector<double> psst = {844, 917, 1231};    // land surface-temperature test
  std::vector<double> pwin8 = {1231, 1250};       // ocean test 3: 2616 from 8-micron windows
  std::vector<double> pwin11 = {917, 844};        // ocean test 4: 2616 from 11-micron windows
  std::vector<double> psst_ocean = {844, 917, 1231};   // ocean test 5 (at most 15)
  std::vector<double> sst_11um = {917, 844, 1231};     // 11-micron SST of 2061 (at most 100)
  std::vector<int32_t> pvesk_amsu = {4, 5, 6};         // land microwave comparison: AMSU-A channels
  float lw_win_min_bt = 270.0f;                   // ocean test 1 (K)
};

// The plan for a full channel set (the kit's physics): the surface-temperature predictions
// from 15 channels: by night the long-wave window, the wings of the 15-micron band (the lower
// atmosphere's temperature) and the 4-micron windows; by day, when the sun is reflected at 4
// microns, the long-wave window, the 15-micron wing, the 8-micron window and the short-wave
// side of the 6.3-micron water band (its water) up to 2000 cm-1 (chosen by forward selection
// and exchange, minimising the cross-validated error over the kit's day scenes); the
// 11-micron SST of 2061 (fitted by night, used by day too) from the channels without sun: the
// long-wave channels every 10 cm-1 from 650 to 1250 cm-1 and the water band every 20 cm-1
// from 1300 to 1700 cm-1; the 8-micron prediction from 1128 and
// 1231 cm-1 (away from the methane band); the microwave comparison from AMSU-A 3-10 (the
// sounders from the surface to 50 hPa, which the 700 cm-1 channel it predicts sees); a
// long-wave window limit of 265 K, below the clear open ocean the program tests (at least
// 271.35 K).
inline window_plan full_set_plan(bool night) {
  window_plan p;
  p.psst = {844, 917, 1231};
  p.pwin8 = {1128, 1231};
  p.pwin11 = {790, 844, 917};
  const std::vector<double> night_list = {680, 695, 740, 790, 844, 917, 964, 1100,
                                          1160, 1250, 2500, 2540, 2560, 2616, 2660};
  const std::vector<double> day_list = {699.7,  726.1,  748.0,  921.9,  928.4,  1152.6, 1157.4, 1167.2,
                                        1254.6, 1633.0, 1853.8, 1888.7, 1953.0, 1962.6, 1996.7};
  p.psst_ocean = night ? night_list : day_list;
  p.sst_11um.clear();
  for (double w = 650; w <= 1250; w += 10) p.sst_11um.push_back(w);
  for (double w = 1300; w <= 1700; w += 20) p.sst_11um.push_back(w);
  p.pvesk_amsu = {3, 4, 5, 6, 7, 8, 9, 10};
  p.lw_win_min_bt = 265.0f;
  return p;
}

// ---------------------------------------------------------------------------------------
// 2054, 2055.

namespace detail {

inline cc_channel channel_of(const std::vector<float>& wn, int32_t ch) { return {ch, wn[ch - 1]}; }

// The warm open ocean the ocean tests see; the land states (every state when the source has
// no land).
inline bool open_ocean(const clear_sky_state& s) { return !s.land && s.ts > 271.35; }
inline std::function<bool(const clear_sky_state&)> land_of(const clear_sky_source& src) {
  const bool any = std::any_of(src.states.begin(), src.states.end(), [](const clear_sky_state& s) { return s.land; });
  return [any](const clear_sky_state& s) { return !any || s.land; };
}

// A prediction of `target` from the brightness temperatures of `chans` (AMSU-A channels
// when amsu) and the extra terms (sun: cos of the solar zenith limited to 90 degrees; scan:
// 1 - cos of the scan angle), fitted over the states of the source that `use` takes.
inline cc_prediction fit_prediction(const clear_sky_source& src, const std::vector<float>& wn,
                                    const std::vector<int32_t>& chans, bool amsu, bool sun, bool scan,
                                    const std::function<bool(const clear_sky_state&)>& use,
                                    const std::function<double(const clear_sky_state&)>& target) {
  std::vector<std::vector<double>> x;
  std::vector<double> y;
  std::vector<double> noise(chans.size() + 2, 0.0);
  for (const clear_sky_state& s : src.states) {
    if (!use(s)) continue;
    std::vector<double> row;
    for (size_t i = 0; i < chans.size(); ++i) {
      const int32_t c = chans[i];
      row.push_back(amsu ? src.amsu_bt(c, s) : src.ir_bt(wn[c - 1], s));
      if (amsu && src.amsu_noise) noise[i] += std::pow(src.amsu_noise(c, s), 2);
      if (!amsu && src.ir_noise) noise[i] += std::pow(src.ir_noise(wn[c - 1], s), 2);
    }
    if (sun) row.push_back(std::cos(std::min(s.solz_deg, 90.0) * M_PI / 180.0));
    if (scan) row.push_back(1.0 - std::cos(s.scan_deg * M_PI / 180.0));
    x.push_back(row);
    y.push_back(target(s));
  }
  const std::vector<double> c = fit_linear(x, y, true, noise);
  cc_prediction p;
  for (int32_t ch : chans) p.chans.push_back(amsu ? cc_channel{ch, 0} : channel_of(wn, ch));
  p.total = (sun ? 1 : 0) + (scan ? 1 : 0);
  p.intercept = decimal_sig(c[0], 7);
  for (size_t i = 1; i < c.size(); ++i) p.coef.push_back(decimal_sig(c[i], 7));
  return p;
}

}  // namespace detail

// The day (night = false, 2054) or night (2055) clear-scene coefficients for the channel set
// wn, fitted over `src` with the channels of `plan`; `source` names the source in a comment.
inline cc_coef_file make_cc_coef(const std::vector<float>& wn, bool night, const clear_sky_source& src,
                                 const window_plan& plan = {}, const std::string& source = "a window model") {
  using detail::channel_of;
  using detail::fit_prediction;
  cc_coef_file c;
  c.comments = {std::string("clear-scene coefficients, synthetic, ") + (night ? "night" : "day"),
                "fitted to the clear-sky brightness temperatures of " + source, "records: list-directed, one per line"};
  c.header_value = night ? 2 : 1;
  c.trailer_value = 99;
  const int32_t ovesk = pick_channel(wn, 700), lw = pick_channel(wn, 917), sw = pick_channel(wn, 2616);
  const auto bt = [&](int32_t ch) { return [&src, &wn, ch](const clear_sky_state& s) { return src.ir_bt(wn[ch - 1], s); }; };
  const auto ts = [](const clear_sky_state& s) { return s.ts; };
  const auto land = detail::land_of(src);
  const auto ocean = detail::open_ocean;
  c.ovesk = channel_of(wn, ovesk);
  c.pvesk = fit_prediction(src, wn, plan.pvesk_amsu, true, true, true, land, bt(ovesk));
  c.rad_resid = {0, 5.0f};
  c.lw = channel_of(wn, lw);
  c.sw = channel_of(wn, sw);
  c.swlw = {0, 10.0f};
  c.prelim = {1, 0.5f};
  c.osw = channel_of(wn, sw);
  c.psw = fit_prediction(src, wn, pick_channels(wn, plan.psw), false, true, true, land, bt(sw));
  c.psw_test = {0, 5.0f};
  c.psst = fit_prediction(src, wn, pick_channels(wn, plan.psst), false, false, false, land, ts);
  c.psst.total.reset();
  c.psst_test = {0, 5.0f};
  c.lw_win = channel_of(wn, lw);
  c.lw_win_test = {0, plan.lw_win_min_bt};
  c.win4 = channel_of(wn, pick_channel(wn, 2513));
  c.win4_test = {0, 3.0f};
  const int32_t win8 = pick_channel(wn, 2616);
  c.win8 = channel_of(wn, win8);
  c.pwin8 = fit_prediction(src, wn, pick_channels(wn, plan.pwin8), false, false, true, ocean, bt(win8));
  c.pwin8_test = {0, 2.0f};
  c.win11 = channel_of(wn, lw);
  c.pwin11 = fit_prediction(src, wn, pick_channels(wn, plan.pwin11), false, false, true, ocean, bt(win8));
  c.pwin11_test = {0, 2.0f};
  c.psst_ocean = fit_prediction(src, wn, pick_channels(wn, plan.psst_ocean), false, false, false, ocean, ts);
  c.psst_ocean.total.reset();
  c.psst_ocean_test = {0, 3.0f};
  return c;
}
inline cc_coef_file make_cc_coef(const std::vector<float>& wn, bool night, uint32_t seed) {
  return make_cc_coef(wn, night, window_model_source(night, seed + (night ? 1 : 0)));
}

// ---------------------------------------------------------------------------------------
// 2061.

// The control file for the channel set wn: program_control, clear_test_input_param (the SST
// items fitted over the open ocean of the night source: the 11-micron prediction from the
// channels of the plan, and the 4-micron prediction SST = BT1 + a1 / cos(satzen) + a2 (BT1 -
// BT2), a3 = 0; the coherence tests on the same 4-micron channels and the 11-micron
// windows 917 and 844 cm-1), qc_nl (min_lat -50, max_lat 50, every limit positive with min < max), then the
// twelve stage groups empty.
inline control_file make_control_file(const std::vector<float>& wn, const clear_sky_source& night,
                                      const window_plan& plan = {}) {
  control_file c;
  c.comments = {"! level-2 control namelist file, synthetic", "! groups in the order they are read"};
  c.program_control.solzang_limit = 85.0f;
  c.program_control.use_true_psurf = false;

  clear_test_group& t = c.clear_test;
  const std::vector<int32_t> sw = pick_channels(wn, {2616, 2513}), lw = pick_channels(wn, plan.sst_11um);
  std::vector<std::vector<double>> x4, x11;
  std::vector<double> y4, y11, noise11(lw.size(), 0.0);
  for (const clear_sky_state& s : night.states) {
    if (!detail::open_ocean(s)) continue;
    const double b1 = night.ir_bt(wn[sw[0] - 1], s), b2 = night.ir_bt(wn[sw[1] - 1], s);
    x4.push_back({1.0 / std::cos(s.satzen_deg * M_PI / 180.0), b1 - b2});
    y4.push_back(s.ts - b1);
    std::vector<double> row;
    for (size_t i = 0; i < lw.size(); ++i) {
      row.push_back(night.ir_bt(wn[lw[i] - 1], s));
      if (night.ir_noise) noise11[i] += std::pow(night.ir_noise(wn[lw[i] - 1], s), 2);
    }
    x11.push_back(row);
    y11.push_back(s.ts);
  }
  const std::vector<double> c4 = fit_linear(x4, y4, false), c11 = fit_linear(x11, y11, true, noise11);
  t.nch_sst_4um = 2;
  t.sst_chan_id_4um = sw;
  t.sst_coeff_4um = {decimal_sig(c4[1], 7), decimal_sig(c4[2], 7), 0.0f};
  for (int32_t ch : sw) {
    t.r200k_sst.push_back(decimal_sig(planck_radiance(wn[ch - 1], 200.0), 7));
    t.dtdb200k_sst.push_back(decimal_sig(dtdb(wn[ch - 1], 200.0), 7));
  }
  t.sst_test_limit_4um = {-2.0f, 0.0f};
  t.nch_sst_11um = static_cast<int32_t>(lw.size());
  t.sst_chan_id_11um = lw;
  t.sst_coeff_11um_a.clear();
  for (size_t i = 0; i < lw.size(); ++i) t.sst_coeff_11um_a.push_back(decimal_sig(c11[i + 1], 7));
  t.sst_coeff_11um_b = decimal_sig(c11[0], 7);
  t.sst_test_limit_11um = {-2.0f, 0.0f};
  t.nch_coh_4um = 2;
  t.coh_chan_id_4um = sw;
  t.r200k_coh = t.r200k_sst;
  t.dtdb200k_coh = t.dtdb200k_sst;
  t.coh_test_limit_4um = {0.8f, 0.0f};
  t.nch_coh_11um = 2;
  t.coh_chan_id_11um = pick_channels(wn, {917, 844});
  t.coh_test_limit_11um = {0.8f, 0.0f};
  t.wind_speed = 5.0f;
  t.land_water_cutoff = 0.01f;

  qc_group& q = c.qc;
  q.sungd_thresh = 20.0f;
  q.tsmw_thresh = 4.0f;
  q.tbwarm_thresh = 5.0f;
  const std::vector<int32_t> sst = pick_channels(wn, {2616, 1231, 917});
  q.sst_chan = {sst[0], sst[1], sst[2]};
  q.supersat_ratio = 1.1f;
  q.tsurferr_limit = 2.5f;
  q.max_satzen = 50.0f;
  q.max_lat = 50.0f;
  q.min_lat = -50.0f;
  q.window_790_chan = pick_channel(wn, 790);
  q.window_844_chan = pick_channel(wn, 844);
  q.window_917_chan = pick_channel(wn, 917);
  q.window_1231_chan = pick_channel(wn, 1231);
  q.window_2513_chan = pick_channel(wn, 2513);
  q.window_2616_chan = pick_channel(wn, 2616);
  q.psurf_min = 300.0f;
  q.psurf_max = 1100.0f;
  q.tsurf_min = 180.0f;
  q.tsurf_max = 350.0f;
  for (int k = 1; k <= 100; ++k) {
    q.tprof_min.push_back(150.0f);
    q.tprof_max.push_back(350.0f);
    q.h2oprof_min.push_back(1.0e10f);
    q.h2oprof_max.push_back(1.0e24f);
    q.o3prof_min.push_back(1.0e10f);
    q.o3prof_max.push_back(1.0e20f);
    q.coprof_min.push_back(1.0e8f);
    q.coprof_max.push_back(1.0e19f);
    q.ch4prof_min.push_back(1.0e10f);
    q.ch4prof_max.push_back(1.0e21f);
  }
  c.later = stage_groups();
  return c;
}
inline control_file make_control_file(const std::vector<float>& wn, uint32_t seed) {
  return make_control_file(wn, window_model_source(true, seed + 1));
}

// ---------------------------------------------------------------------------------------
// 2065.

// 13 header lines and the four channel lines (index 1..4; line 2 carries its last value
// without a decimal point).
inline vis_coef_file make_vis_coef() {
  vis_coef_file v;
  for (int i = 1; i <= 13; ++i) v.header.push_back("VIS coefficients, synthetic: header line " + std::to_string(i));
  static constexpr double rows[4][4] = {{0.0110, 1.5000, 0.9500, 1580.0000},
                                        {0.0120, 2.5000, 0.9600, 1350.5000},
                                        {0.0130, 3.5000, 0.9700, 980.2500},
                                        {0.0140, 4.5000, 0.9800, 240.1250}};
  for (int k = 0; k < 4; ++k) {
    vis_line l;
    l.index = k + 1;
    for (int j = 0; j < 4; ++j) l.r[j] = decimal_fixed(rows[k][j], 4);
    v.lines.push_back(l);
  }
  v.lines[1].implied[3] = true;
  return v;
}

// ---------------------------------------------------------------------------------------
// 2006.

inline constexpr int32_t ANG_POSITIONS = 30;
inline constexpr int32_t ANG_CHANNELS = 2378;

struct ang_adj_options {
  enum kind_t { random, identity, constant_mean, gentle } kind = random;
  int32_t npc = 3;        // full size: 45
  int32_t ngood = 24;     // full size: 1270
  uint32_t seed = 1;
};

// The twelve data sets: ic2igood (ngood channels spread over the 2378, numbered 1..ngood),
// nedn 0.05..0.5, and per set (Day, Night) Xmean, Xave, mean, cc and Z. kind identity: every
// table zero (no correction); constant_mean: mean(p, l) = 1e-3 p + 1e-6 l by day, twice that
// by night, every other table zero (the correction is that intercept); random: seeded values
// of plausible sizes; gentle: every table smooth and non-zero, small enough that footprints
// whose normalised radiances lie within about 100 of Xave change by a few tenths of a
// radiance unit at most (Xave 200 + 2 p; Z the first npc cosine vectors over the reduced
// channels, orthonormal; Xmean 0.1 (t + 1) / (npc + 1); cc 1e-4 (1 + 0.1 t) cos(2 pi l / N +
// p / 5), the solar term's row ten times that; mean 1e-3 (1 + p / 30) sin(2 pi l / N); the
// night set half the day set's cc and mean). Sizes declared slowest first, values
// position-major.
inline sd_file make_ang_adj(const ang_adj_options& o) {
  minstd rng(o.seed);
  sd_file f;
  f.text_attributes = {{"versionId", "angadj_synthetic_v1.0.0 seed " + std::to_string(o.seed)}};
  const int32_t P = ANG_POSITIONS, N = ANG_CHANNELS, T = o.npc + 1;
  sd_data_set good{"ic2igood", SD_INT32, {N}, {}, std::vector<int32_t>(N, 0)};
  for (int32_t k = 0; k < o.ngood; ++k) good.ints[static_cast<size_t>(k) * N / std::max(o.ngood, 1)] = k + 1;
  sd_data_set nedn{"nedn", SD_FLOAT32, {N}, {}, {}};
  for (int32_t l = 0; l < N; ++l) nedn.values.push_back(static_cast<float>(rng.between(0.05, 0.5)));
  f.data_sets = {good, nedn};
  const bool rnd = o.kind == ang_adj_options::random;
  const auto table = [&](const char* name, std::vector<int32_t> dims, double lo, double hi) {
    sd_data_set d{name, SD_FLOAT32, std::move(dims), {}, {}};
    size_t n = 1;
    for (int32_t v : d.dims) n *= static_cast<size_t>(v);
    d.values.resize(n, 0.0f);
    if (rnd)
      for (float& v : d.values) v = static_cast<float>(rng.between(lo, hi));
    return d;
  };
  const double zscale = 1.0 / std::sqrt(std::max(o.ngood, 1));
  std::vector<sd_data_set> xmean, xave, mean, cc, z;
  for (int s = 0; s < 2; ++s) {
    xmean.push_back(table(s ? "Xmean_night" : "Xmean_day", {T, P}, -0.5, 0.5));
    xave.push_back(table(s ? "Xave_Night" : "Xave_Day", {o.ngood, P}, 100.0, 400.0));
    sd_data_set m = table(s ? "mean_Night" : "mean_Day", {N, P}, -0.02, 0.02);
    if (o.kind == ang_adj_options::constant_mean)
      for (int32_t p = 0; p < P; ++p)
        for (int32_t l = 0; l < N; ++l)
          m.values[static_cast<size_t>(p) * N + l] = static_cast<float>((s + 1) * (1e-3 * (p + 1) + 1e-6 * (l + 1)));
    mean.push_back(std::move(m));
    cc.push_back(table(s ? "cc_Night" : "cc_Day", {N, T, P}, -2e-3, 2e-3));
    z.push_back(table(s ? "Z_Night" : "Z_Day", {o.ngood, o.npc, P}, -zscale, zscale));
  }
  if (o.kind == ang_adj_options::gentle) {
    const double pi = 3.14159265358979323846;
    const int32_t G = o.ngood;
    for (int s = 0; s < 2; ++s) {
      const double night = s ? 0.5 : 1.0;
      for (int32_t p = 0; p < P; ++p) {
        for (int32_t t = 0; t < T; ++t) xmean[s].values[static_cast<size_t>(p) * T + t] = static_cast<float>(0.1 * (t + 1) / T);
        for (int32_t j = 0; j < G; ++j) xave[s].values[static_cast<size_t>(p) * G + j] = static_cast<float>(200.0 + 2.0 * p);
        for (int32_t l = 0; l < N; ++l) {
          const double w = 2.0 * pi * l / N;
          mean[s].values[static_cast<size_t>(p) * N + l] = static_cast<float>(night * 1e-3 * (1.0 + p / 30.0) * std::sin(w));
          for (int32_t t = 0; t < T; ++t)
            cc[s].values[(static_cast<size_t>(p) * T + t) * N + l] =
                static_cast<float>(night * (t == o.npc ? 1e-3 : 1e-4) * (1.0 + 0.1 * t) * std::cos(w + p / 5.0));
        }
        for (int32_t k = 0; k < o.npc; ++k)
          for (int32_t j = 0; j < G; ++j)
            z[s].values[(static_cast<size_t>(p) * o.npc + k) * G + j] =
                static_cast<float>(std::sqrt((k == 0 ? 1.0 : 2.0) / G) * std::cos(pi * k * (j + 0.5) / G));
      }
    }
  }
  for (auto* group : {&xmean, &xave, &mean, &cc, &z})
    for (sd_data_set& d : *group) f.data_sets.push_back(std::move(d));
  return f;
}

// ---------------------------------------------------------------------------------------
// 2008.

struct tuning_options {
  bool ir_null = false;                 // every infrared component vector zero
  bool zero = false;                    // every correction zero: offsets, vectors, regressions
  std::array<int32_t, 3> switches = {0, 1, 0};
  uint32_t seed = 1;
};

// The 607 data sets of the tuning file in index order, with seeded values of plausible
// sizes (names: "tune_ir_space", ..., "p01_ir_mean_day", ...).
inline sd_file make_tuning(const tuning_options& o) {
  minstd rng(o.seed);
  sd_file f;
  const int32_t IR = 2378, MW = 20;
  const auto ints = [](const char* name, std::vector<int32_t> v) {
    return sd_data_set{name, SD_INT32, {static_cast<int32_t>(v.size())}, {}, std::move(v)};
  };
  const auto reals = [&](const std::string& name, std::vector<int32_t> dims, double lo, double hi) {
    sd_data_set d{name, SD_FLOAT32, std::move(dims), {}, {}};
    size_t n = 1;
    for (int32_t v : d.dims) n *= static_cast<size_t>(v);
    d.values.reserve(n);
    for (size_t i = 0; i < n; ++i) d.values.push_back(lo == hi ? static_cast<float>(lo) : static_cast<float>(rng.between(lo, hi)));
    return d;
  };
  f.data_sets.push_back(ints("tune_ir_space", {o.switches[0]}));
  f.data_sets.push_back(ints("tune_amsu_sidelobe", {o.switches[1]}));
  f.data_sets.push_back(ints("tune_hsb_sidelobe", {o.switches[2]}));
  f.data_sets.push_back(reals("qa_tuning_float", {IR}, 0.0, 1.0));
  f.data_sets.push_back(reals("tune_scale_vesk", {IR}, 0.05, 0.5));
  std::vector<int32_t> q1, q2;
  for (int32_t l = 0; l < IR; ++l) {
    q1.push_back(l % 3 == 0 ? 1 : 0);
    q2.push_back(l % 7);
  }
  f.data_sets.push_back(ints("qa_tuning_int1", q1));
  f.data_sets.push_back(ints("qa_tuning_int2", q2));
  const double ev = o.ir_null || o.zero ? 0.0 : 0.02;
  const double z = o.zero ? 0.0 : 1.0;   // scale of the offsets and regressions
  for (int32_t p = 1; p <= 30; ++p) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "p%02d_", p);
    const std::string pre = prefix;
    f.data_sets.push_back(reals(pre + "ir_mean_day", {IR}, 100.0, 400.0));
    f.data_sets.push_back(reals(pre + "ir_mean_night", {IR}, 100.0, 400.0));
    f.data_sets.push_back(reals(pre + "ir_ev_day", {45, IR}, -ev, ev));
    f.data_sets.push_back(reals(pre + "ir_ev_night", {45, IR}, -ev, ev));
    f.data_sets.push_back(reals(pre + "ir_b_day", {IR}, -0.05 * z, 0.05 * z));
    f.data_sets.push_back(reals(pre + "ir_reg_day", {55, IR}, -1e-3 * z, 1e-3 * z));
    f.data_sets.push_back(reals(pre + "ir_b_night", {IR}, -0.05 * z, 0.05 * z));
    f.data_sets.push_back(reals(pre + "ir_reg_night", {55, IR}, -1e-3 * z, 1e-3 * z));
    for (const char* c : {"land", "ocean", "coast"}) f.data_sets.push_back(reals(pre + "mw_mean_" + c, {MW}, 150.0, 290.0));
    for (const char* c : {"land", "ocean", "coast"}) f.data_sets.push_back(reals(pre + "mw_ev_" + c, {10, MW}, -0.3 * z, 0.3 * z));
    for (const char* c : {"land", "ocean", "coast"}) {
      f.data_sets.push_back(reals(pre + "mw_b_" + c, {MW}, -0.5 * z, 0.5 * z));
      f.data_sets.push_back(reals(pre + "mw_reg_" + c, {MW, MW}, -0.05 * z, 0.05 * z));
    }
  }
  return f;
}

}  // namespace l2in
