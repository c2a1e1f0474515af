// The synthetic instruments drawn from a seed (see instrument.h).
#include "instrument.h"

#include <algorithm>
#include <cmath>

namespace synthmodel {

namespace {

constexpr double PI = 3.14159265358979323846;

// Modules in channel order: wavenumber range (cm-1) and number of channels.
struct module_def {
  // The module's first channel sits at lo and its last at hi, because build_ir lays positions out
  // so that wavenumber rises with channel number.
  double lo, hi;
  int channels;
};
// The counts add up to 2378. Running totals of them index the per-channel arrays of IR_CH entries,
// so a changed count must be balanced elsewhere in the table.
constexpr module_def k_modules[IR_MODULES] = {
    {650, 690, 120},   {690, 730, 120},   {730, 785, 150},   {785, 850, 150},   {850, 930, 160},   {930, 1030, 160},
    {1030, 1140, 150}, {1140, 1270, 150}, {1270, 1420, 150}, {1420, 1600, 160}, {1600, 1780, 150}, {1780, 2000, 150},
    {2000, 2170, 130}, {2170, 2300, 130}, {2300, 2420, 120}, {2420, 2540, 120}, {2540, 2665, 108}};

// Absorption bands of the atmosphere: centre, width (cm-1) and optical depth.
struct band {
  // The width is the distance from the centre at which gauss falls to 1/e, not a standard
  // deviation.
  double centre, width, depth;
};
constexpr band k_bands[] = {{667, 35, 6.0},   {700, 60, 1.5},   {1042, 25, 1.2}, {1595, 200, 3.0}, {1306, 20, 0.8},
                            {1285, 15, 0.5},  {2220, 20, 0.6},  {2143, 20, 0.3}, {2349, 40, 6.0},  {2390, 60, 1.5},
                            {1000, 400, 0.1}};

double gauss(double x) { return std::exp(-x * x); }

double round_to(double v, double step) { return std::round(v / step) * step; }

// Each value is drawn from r in a fixed sequence, so moving, adding or dropping a draw changes
// every later value for the same seed, including those of the instruments built afterwards.
// Positions come from the nominal grating, and the true wavenumbers follow at the end.
void build_ir(ir_instrument& ir, random_stream& r) {
  ir.nominal = {250000.0f, 27.0f, 0.55f, 0.62f, 10.0f};
  // The truth departs from the nominal grating by 20 um in focal length and 2.5 um in dx, so the
  // detectors, placed with the nominal one, see slightly different wavenumbers than nu_nominal
  // states.
  ir.truth = ir.nominal;
  ir.truth.focal_length = 250020.0f;
  ir.truth.dx = 12.5f;
  ir.module_of.assign(IR_CH, 0);
  ir.array_of.assign(IR_CH, 0);
  ir.order_of.assign(IR_CH, 0);
  ir.position.assign(IR_CH, 0.0);
  ir.nu_nominal.assign(IR_CH, 0.0);
  ir.nu_cal.assign(IR_CH, 0.0);
  ir.nu_true.assign(IR_CH, 0.0);

  // Modules: the order and grating that put the module's centre near the grating's middle,
  // then the first detector's position and the pitch that cover the module's range.
  std::vector<ir_array> by_module(IR_MODULES);
  for (int i = 0, first = 0; i < IR_MODULES; ++i) {
    const module_def& m = k_modules[i];
    // Wavelength in um of the module's centre, 10^4 over the mean of lo and hi: for 650-690 cm-1
    // it is 20000 / 1340 = 14.93 um.
    const double lambda = 2e4 / (m.lo + m.hi);
    int order = 1, index = 1;
    double best = 1e9;
    for (int o = 1; o <= 7; ++o)
      for (int g = 1; g <= 2; ++g) {
        // This is |s| of the grating equation, which is zero in the middle of the focal plane. For
        // 14.93 um, order 1 gives |0.553 - 0.523| = 0.030 with grating 1 and |0.553 - 0.581| =
        // 0.028 with grating 2, so grating 2 is taken.
        const double d = std::fabs(lambda * o / ir.nominal.constant - std::sin(grating_alpha(ir.nominal, g)));
        if (d < best) best = d, order = o, index = g;
      }
    ir_array a;
    a.module = i;
    a.first = first;
    a.last = first + m.channels - 1;
    a.order = order;
    a.grating_index = index;
    // The correction cycles through -12, -6, 0, 6 and 12 um from module to module.
    a.delta_fl = static_cast<float>((i % 5 - 2) * 6.0);
    // A higher wavenumber means a shorter wavelength and a smaller position, so hi gives the low
    // end of the array and the pitch below comes out positive.
    const double top = grating_freq_to_pos(m.hi, order, ir.nominal, index, a.delta_fl);
    const double bottom = grating_freq_to_pos(m.lo, order, ir.nominal, index, a.delta_fl);
    const double pitch = (bottom - top) / (m.channels - 1);
    // Rounding the pitch moves the far end of the array: with 120 channels and a step of 0.1 um,
    // by up to 119 x 0.05 = 5.95 um. The module's range is therefore met only approximately at its
    // lo end.
    a.pitch = pitch < 100.0 ? round_to(pitch, 0.01) : round_to(pitch, 0.1);   // five characters
    a.position = round_to(top, 0.001);
    by_module[i] = a;
    ir.module_first[i] = a.first;
    ir.module_last[i] = a.last;
    first += m.channels;
  }
  // Arrays are stored in reverse module order, so an index into ir.arrays is not a module number.
  // array_of holds the former and module_of the latter.
  for (int i = IR_MODULES - 1; i >= 0; --i) ir.arrays.push_back(by_module[i]);
  for (size_t k = 0; k < ir.arrays.size(); ++k) {
    const ir_array& a = ir.arrays[k];
    for (int ch = a.first; ch <= a.last; ++ch) {
      ir.module_of[ch] = a.module;
      ir.array_of[ch] = static_cast<int>(k);
      ir.order_of[ch] = a.order;
      // The stored array position belongs to the last channel, and each lower channel lies one
      // pitch further out.
      ir.position[ch] = a.position + (a.last - ch) * a.pitch;
      ir.nu_nominal[ch] = grating_pos_to_freq(ir.position[ch], a.order, ir.nominal, a.grating_index, a.delta_fl);
      // The calibration's wavenumber is the nominal one rounded to 0.001 cm-1, so the two differ
      // by up to 0.0005 cm-1.
      ir.nu_cal[ch] = std::round(ir.nu_nominal[ch] * 1000.0) / 1000.0;
    }
  }

  // Radiometric constants per channel.
  auto fill = [&](std::vector<double>& v, double lo, double hi) {
    // Each call takes IR_CH draws, so the order of the fill calls below is part of what a seed
    // means.
    v.resize(IR_CH);
    for (double& x : v) x = r.between(lo, hi);
  };
  ir.gain.resize(IR_CH);
  // Radiance per count, scaled so that a 330 K blackbody spans about 30000 counts, with a spread
  // of 5 percent either way between channels.
  for (int ch = 0; ch < IR_CH; ++ch) ir.gain[ch] = planck_cal(ir.nu_cal[ch], 330.0) / 30000.0 * r.between(0.95, 1.05);
  ir.a2.resize(IR_CH);
  // At 30000 counts the quadratic term reaches at most 0.2 percent of the linear one, since a2 x
  // 30000^2 is the drawn factor times gain x 30000.
  for (int ch = 0; ch < IR_CH; ++ch) ir.a2[ch] = ir.gain[ch] / 30000.0 * r.between(-2e-3, 2e-3);
  fill(ir.prpt, 0.005, 0.03);
  fill(ir.pol_deg, -30.0, 30.0);
  fill(ir.eobc, 0.995, 1.0);
  fill(ir.ecav, 0.0, 0.005);
  fill(ir.temp_bias, -0.05, 0.05);
  fill(ir.off0, 1500.0, 6000.0);
  fill(ir.off_slope, -20.0, 20.0);
  fill(ir.off_amp, 0.0, 3.0);
  fill(ir.off_period, 3000.0, 7000.0);
  fill(ir.off_phase, 0.0, 2.0 * PI);
  ir.nedt.resize(IR_CH);
  for (int ch = 0; ch < IR_CH; ++ch) {
    const double nu = ir.nu_cal[ch];
    const double spec = nu <= 740 ? 0.35 : nu <= 2374 ? 0.2 : nu <= 2400 ? 0.14 : 0.2;
    // Channels are given 40 to 60 percent of the limit for their wavenumber: at 700 cm-1, where it
    // is 0.35, the result lies between 0.14 and 0.21.
    ir.nedt[ch] = spec * r.between(0.4, 0.6);
  }
  // A/B states: most channels 0, some single-sided (1, 2), a few of lower quality (3-6).
  ir.ab_state.assign(IR_CH, 0);
  for (int ch = 0; ch < IR_CH; ++ch) {
    const double u = r.uniform();
    if (u < 0.05) ir.ab_state[ch] = 1;
    else if (u < 0.10) ir.ab_state[ch] = 2;
    else if (u < 0.11) ir.ab_state[ch] = 3 + static_cast<int>(r.uniform() * 4.0);
  }
  for (auto& w : ir.bb_weights) {
    double sum = 0;
    // The sum is gathered while the weights are drawn, and the next loop divides by it so that
    // each set adds up to 1.
    for (double& x : w) sum += (x = r.between(0.15, 0.35));
    for (double& x : w) x /= sum;
  }

  // Spectral features. Upwelling: two absorption lines in each module whose atmosphere is
  // not opaque there, 0.3 and 0.7 of the way through the module (off the channel centres);
  // parylene: one film line in each of modules 2-13.
  auto local_spacing = [&](int ch) {
    // Central difference over two channel steps, one-sided at the first and last channel, where b
    // - a is 1.
    const int a = std::max(ch - 1, 0), b = std::min(ch + 1, IR_CH - 1);
    return std::fabs(ir.nu_nominal[b] - ir.nu_nominal[a]) / (b - a);
  };
  // A line between channels c and c + 1, moved by `off` channel spacings, over channels
  // c - 4 .. c + 5.
  auto line_at = [&](int c, int module, double off, double depth, double width) {
    spectral_line l;
    l.nu = 0.5 * (ir.nu_nominal[c] + ir.nu_nominal[c + 1]) + off * local_spacing(c);
    l.depth = depth;
    l.width = width * local_spacing(c);
    // Ten channels, placed evenly about the midpoint between c and c + 1.
    l.first = c - 4;
    l.last = c + 5;
    l.module = module;
    l.weight = 1.0;
    return l;
  };
  for (int i = 0; i < IR_MODULES; ++i) {
    const int n = ir.module_last[i] - ir.module_first[i] + 1;
    for (double frac : {0.3, 0.7}) {
      // The cap of 32 is tested before drawing. The break leaves the loop over the two fractions,
      // while the module loop goes on and still adds parylene lines.
      if (ir.upwelling.size() >= 32) break;
      // The depth is drawn before the line is accepted, so a rejected line uses up a draw too.
      // With 108 channels the offsets are 32 and 75, the fractions 32.4 and 75.6 cut to integers.
      const spectral_line l = line_at(ir.module_first[i] + static_cast<int>(frac * n), i, 0.12, r.between(1.0, 1.6), 1.2);
      // Bands alone are counted here, without the lines gathered so far. Near 662 cm-1 the band at
      // 667 adds about 5.9, which is over the limit, so no line is placed there.
      if (ir_optical_depth(ir, l.nu, false) <= 2.0) ir.upwelling.push_back(l);
    }
    if (i >= 2 && i <= 13) ir.parylene.push_back(line_at(ir.module_first[i] + n / 2, i, -0.2, r.between(0.25, 0.4), 1.5));
  }
  // Comes last because it needs the arrays, the positions and both sets of lines.
  set_true_grating(ir, ir.truth);
}

void build_vis(vis_instrument& v, random_stream& r, double series_start, double first_view_time) {
  v.scale = {170.0, 150.0, 110.0, 130.0};
  // Gain drift is counted from 50 days before the series, so the detectors have already aged when
  // it starts.
  v.ref_tai = series_start - 50.0 * 86400.0;
  for (int c = 0; c < 4; ++c) {
    v.frac[c] = r.between(0.85, 0.95);
    // Time constants in seconds, about 174 to 289 days.
    v.t0[c] = r.between(1.5e7, 2.5e7);
  }
  for (int k = 0; k < 36; ++k) {
    // The 36 detectors are four bands of nine, so k / 9 is the band.
    v.g0[k] = v.scale[k / 9] / 3700.0 * r.between(0.97, 1.03);
    v.gain_err[k] = 0.002 * v.g0[k];
    v.dark0[k] = r.between(140.0, 200.0);
    v.dark_slope[k] = r.between(-3.0, 3.0);
  }
  v.gain_time = first_view_time;
  // vis_gain_at reads g0, frac, t0 and ref_tai, so this must follow the loops that set them.
  for (int k = 0; k < 36; ++k) v.gain[k] = v.vis_gain_at(k, first_view_time);
}

// Index c in these tables is channel c + 1.
const double k_amsu_ghz[15] = {23.8, 31.4, 50.3, 52.8, 53.596, 54.4, 54.94, 55.5,
                               57.290344, 57.290344, 57.290344, 57.290344, 57.290344, 57.290344, 89.0};
const double k_amsu_side[15] = {0, 0, 0, 0, 115, 0, 0, 0, 0, 217, 322.2, 322.2, 322.2, 322.2, 0};
const double k_amsu_bw[15] = {270, 180, 180, 400, 170, 400, 400, 330, 330, 78, 36, 16, 8, 3, 2000};
const double k_amsu_nedt[15] = {0.17, 0.22, 0.25, 0.14, 0.20, 0.17, 0.14, 0.16, 0.16, 0.22, 0.24, 0.35, 0.48, 0.80, 0.12};
// Scene model per channel: base, surface weight, limb darkening, cloud effect (K).
const double k_amsu_scene[15][4] = {{200, 0.40, 14, -18}, {190, 0.45, 12, -20}, {235, 0.30, 8, -6},  {250, 0.10, 6, -2},
                                    {245, 0.05, 7, 0},    {235, 0.02, 8, 0},    {225, 0, 8, 0},      {218, 0, 7, 0},
                                    {212, 0, 6, 0},       {215, 0, 5, 0},       {220, 0, 4, 0},      {228, 0, 3, 0},
                                    {238, 0, 2, 0},       {250, 0, 1, 0},       {215, 0.50, 15, 12}};
const double k_hsb_ghz[4] = {150.0, 183.31, 183.31, 183.31};
const double k_hsb_side[4] = {900, 1000, 3000, 7000};
const double k_hsb_nedt[4] = {0.68, 0.57, 0.39, 0.30};
const double k_hsb_scene[4][4] = {{250, 0.35, 8, 15}, {240, 0.05, 4, 8}, {252, 0.10, 5, 10}, {262, 0.20, 6, 12}};

void build_mw(mw_instrument& mw, random_stream& r, bool hsb, bool sidelobes) {
  mw.hsb = hsb;
  mw.channels = hsb ? 4 : 15;
  mw.footprints = hsb ? 90 : 30;
  mw.views = hsb ? 4 : 2;
  mw.scans = hsb ? 3 : 1;
  mw.smooth_half_width = 3;   // a scan at the edge of the loaded data still has 2.5 > 0.6 x 4 of weight
  if (hsb) {
    std::vector<std::string> prts;
    for (int k = 1; k <= 7; ++k) prts.push_back("HSB_TS_CALIBTARG" + std::to_string(k));
    mw.dev.push_back({"HSB", prts, "HSB_TS_MIXER181920", "HSB_TS_MIXER17", 16.2, {}, 22.0, r.between(0, 2 * PI)});
  } else {
    // The order of these entries fixes the device indices 0, 1 and 2 that the channels refer to
    // below.
    mw.dev.push_back({"A1-1",
                      {"AS1_TS_A11WRMLDCNTR", "AS1_TS_A11WRMLD1", "AS1_TS_A11WRMLD2", "AS1_TS_A11WRMLD3", "AS1_TS_A11WRMLD4"},
                      "AS1_TS_A11RFSHELF", "AS1_TS_A11RFMUX", 18.0, {}, 21.0, r.between(0, 2 * PI), true});
    mw.dev.push_back({"A1-2",
                      {"AS1_TS_A12WRMLDCNTR", "AS1_TS_A12WRMLD1", "AS1_TS_A12WRMLD2", "AS1_TS_A12WRMLD3", "AS1_TS_A12WRMLD4"},
                      "AS1_TS_A12RFSHELF", "AS1_TS_A12RFMUX", 18.3, {}, 21.4, r.between(0, 2 * PI)});
    mw.dev.push_back({"A2",
                      {"AS2_TS_WRMLDCENTER", "AS2_TS_WRMLD1", "AS2_TS_WRMLD2", "AS2_TS_WRMLD3", "AS2_TS_WRMLD4",
                       "AS2_TS_WRMLD5", "AS2_TS_WRMLD6"},
                      "AS2_TS_RFSHELF", "AS2_TS_RFDIPLEXER", 17.6, {}, 20.6, r.between(0, 2 * PI)});
  }
  for (mw_device& d : mw.dev)
    for (size_t k = 0; k < d.warm_prts.size(); ++k) d.prt_offsets.push_back(r.between(-0.03, 0.03));
  for (int c = 0; c < mw.channels; ++c) {
    mw_channel ch{};
    const int n = c + 1;
    ch.freq_ghz = hsb ? k_hsb_ghz[c] : k_amsu_ghz[c];
    ch.sideband[0] = hsb ? k_hsb_side[c] : k_amsu_side[c];
    ch.sideband[1] = 0.0;
    ch.bandwidth[0] = hsb ? 2000.0 : k_amsu_bw[c];
    ch.bandwidth[1] = 0.0;
    ch.nedt = hsb ? k_hsb_nedt[c] : k_amsu_nedt[c];
    ch.excess = 3.0;
    ch.bb0 = 0.05;
    ch.bb1 = 0.9995;
    ch.emis = r.between(0.9995, 1.0);
    ch.emis_err = 1e-4;
    ch.bb_err = 0.1;
    // Nonlinearity u in 1/K: the quadratic term bends the calibration by up to u (Tw - Tc)^2 / 4,
    // about 0.5 K at most here.
    const double wb = r.between(0.0, 0.15), u0 = r.between(-1e-5, 2.5e-5);
    // Bias and nonlinearity vary linearly with the reference temperature about 293.15 K: 10 K
    // above it adds 0.03 to the bias and 2e-6 to the nonlinearity. ref_t is read here, not set, so
    // it must hold its values beforehand.
    for (int k = 0; k < 3; ++k) {
      const double dt = mw.ref_t[k] - 293.15;
      ch.warm_bias[k] = wb + 0.003 * dt;
      ch.nonlin[k] = u0 + 2e-7 * dt;
      ch.warm_bias2[k] = wb + 0.02 + 0.003 * dt;
      ch.nonlin2[k] = u0 + 2e-6 + 2e-7 * dt;
    }
    for (int p = 0; p < 4; ++p) {
      ch.terr_nonlin[p] = 0.1 + 0.05 * p;
      ch.terr_sys[p] = 0.2;
    }
    ch.gain0 = hsb ? r.between(25.0, 40.0) : r.between(18.0, 30.0);
    ch.off0 = r.between(9000.0, 14000.0);
    ch.off_slope = r.between(-30.0, 30.0);
    const double* sc = hsb ? k_hsb_scene[c] : k_amsu_scene[c];
    ch.tb_base = sc[0], ch.tb_surface = sc[1], ch.tb_limb = sc[2], ch.tb_cloud = sc[3];
    if (hsb) ch.device = 0;
    else ch.device = (n <= 2) ? 2 : (n == 3 || n == 4 || n == 5 || n == 8) ? 1 : 0;
    ch.count_min = 1000;
    ch.count_max = 60000;
    ch.max_dev = 50;
    mw.ch.push_back(ch);
  }
  // Sidelobe tables: identity by default.
  mw.sidelobes = sidelobes;
  mw.far_g.assign(mw.channels, std::vector<double>(mw.footprints, 0.0));
  mw.far_b.assign(mw.channels, 0.0);
  mw.near_hw = sidelobes ? 1 : 0;
  mw.near_apply = sidelobes ? 1 : 0;
  // Side of the square neighbourhood, 3 with sidelobes and 1 without. near_m holds it flattened,
  // with the centre at index w x w / 2, which is 4 or 0.
  const int w = 2 * mw.near_hw + 1;
  mw.near_m.assign(mw.channels, std::vector<std::vector<double>>(mw.footprints, std::vector<double>(w * w, 0.0)));
  mw.sv_lat_points = sidelobes ? 19 : 2;
  mw.sv_corr.assign(4, std::vector<std::vector<double>>(mw.channels, std::vector<double>(mw.sv_lat_points, 0.0)));
  // Copied for its shape; the values are still zero at this point.
  mw.sv_err = mw.sv_corr;
  for (int c = 0; c < mw.channels; ++c) {
    for (int f = 0; f < mw.footprints; ++f) {
      auto& m = mw.near_m[c][f];
      m[(w * w) / 2] = 1.0;
      if (!sidelobes) continue;
      // One cosine period across the scan, so the values of a channel sum to zero over its
      // footprints. The amplitude grows from 0.002 at c = 0 to 0.0048 at c = 14.
      mw.far_g[c][f] = 0.002 * std::cos(2.0 * PI * f / mw.footprints) * (1.0 + 0.1 * c);
      for (int i = 0; i < w * w; ++i)
        if (i != (w * w) / 2) m[i] = -0.03;
    }
    if (!sidelobes) continue;
    mw.far_b[c] = -0.05 * (c % 3);
    for (int p = 0; p < 4; ++p)
      for (int e = 0; e < mw.sv_lat_points; ++e) {
        const double lat = -90.0 + e * 180.0 / (mw.sv_lat_points - 1);
        // Largest at the equator and vanishing at the poles, on a grid of 10 degrees; the peak
        // rises from 0.075 for position 0 to 0.3 for position 3.
        mw.sv_corr[p][c][e] = 0.3 * std::cos(lat * PI / 180.0) * (p + 1) / 4.0;
        mw.sv_err[p][c][e] = 0.05;
      }
  }
}

}  // namespace

// Starts at g0 at ref_tai and rises towards g0 / frac as the response decays. With frac = 0.9 it
// is 1.067 g0 after one time constant and tends to 1.111 g0.
double vis_instrument::vis_gain_at(int cd, double t) const {
  const int c = cd / 9;
  return g0[cd] / (frac[c] + (1.0 - frac[c]) * std::exp(-(t - ref_tai) / t0[c]));
}

// Planck's law expressed as a temperature, plus the zero-point half quantum; it approaches
// cold_space_t when x is small. For x = 4 K and 2.7 K of cold space it gives 4 x (0.5 + 0.294) =
// 3.18 K.
double mw_channel::cold_tb(double cold_space_t) const {
  const double x = RAD_CONST_1969.c2 * wavenumber();
  return x * (0.5 + 1.0 / std::expm1(x / cold_space_t));
}

// Linear interpolation on an even latitude grid from -90 to 90. With 19 points, latitude 5 lies
// halfway between entries 9 and 10. The intervals exclude their upper end, so a latitude of
// exactly 90, or one outside the grid, yields 0.
double mw_instrument::sv_correction(int position, int channel, double lat) const {
  const int n = sv_lat_points;
  if (n <= 1) return 0.0;
  for (int j = 1; j < n; ++j) {
    const double a = -90.0 + (j - 1) * 180.0 / (n - 1), b = -90.0 + j * 180.0 / (n - 1);
    if (a <= lat && lat < b) {
      const auto& c = sv_corr[position][channel];
      return c[j - 1] + (lat - a) / (b - a) * (c[j] - c[j - 1]);
    }
  }
  return 0.0;
}

double ir_optical_depth(const ir_instrument& ir, double nu, bool lines) {
  double od = 0.02;
  for (const band& b : k_bands) od += b.depth * gauss((nu - b.centre) / b.width);
  if (lines)
    for (const spectral_line& l : ir.upwelling) od += l.depth * gauss((nu - l.nu) / l.width);
  return od;
}

// One cold emitting layer (200 K, colder than any cloud top, 215-255 K): the absorption lines
// are seen in absorption over clear and cloudy scenes alike, and a scene's spectrum is an
// affine function of the transmittance, so that the features keep their shape whatever the
// clouds.
double ir_emission_temperature(double) { return 200.0; }

double ir_parylene_transmittance(const ir_instrument& ir, double nu) {
  double t = 0.9;
  for (const spectral_line& l : ir.parylene) t -= l.depth * gauss((nu - l.nu) / l.width);
  return t;
}

// The surface and cloud mix, weighted by the cloud fraction, is dimmed by tau, and the layer emits
// the remaining 1 - tau. Where tau is near 0, the scene is a 200 K blackbody whatever ts and tc
// are.
double ir_scene_radiance(const ir_instrument& ir, double nu, double ts, double cloud, double tc) {
  const double tau = std::exp(-ir_optical_depth(ir, nu, true));
  return tau * ((1.0 - cloud) * planck_scene(nu, ts) + cloud * planck_scene(nu, tc)) +
         (1.0 - tau) * planck_scene(nu, ir_emission_temperature(tau));
}

// Use this rather than assigning ir.truth, because the per-channel values that depend on nu_true
// are recomputed here. Positions, nu_nominal and nu_cal stay as they are. nu_true is not resized,
// so it must already have IR_CH entries.
void set_true_grating(ir_instrument& ir, const grating& g) {
  ir.truth = g;
  ir.tau.resize(IR_CH);
  ir.emission_t.resize(IR_CH);
  ir.parylene_tau.resize(IR_CH);
  ir.emission_radiance.resize(IR_CH);
  for (const ir_array& a : ir.arrays)
    for (int ch = a.first; ch <= a.last; ++ch)
      ir.nu_true[ch] = grating_pos_to_freq(ir.position[ch], a.order, ir.truth, a.grating_index, a.delta_fl);
  for (int ch = 0; ch < IR_CH; ++ch) {
    const double od = ir_optical_depth(ir, ir.nu_true[ch], true);
    ir.tau[ch] = std::exp(-od);
    ir.emission_t[ch] = ir_emission_temperature(ir.tau[ch]);
    ir.parylene_tau[ch] = ir_parylene_transmittance(ir, ir.nu_true[ch]);
    ir.emission_radiance[ch] = planck_scene(ir.nu_true[ch], ir.emission_t[ch]);
  }
}

namespace {

// Shift information of a window of a spectrum y sampled at channel pitch `pitch` (um) with
// mean noise `noise` (spectrum_features); the window's first and last channels need a
// neighbour on each side.
double shift_information(const std::vector<double>& y, int first, int last, double pitch, double noise) {
  const int n = last - first + 1;
  double sy = 0, sd = 0, syy = 0, sdd = 0, syd = 0;
  for (int ch = first; ch <= last; ++ch) {
    // Slope of the spectrum per um; its sign does not matter, as the result uses it squared.
    const double v = y[ch], d = (y[ch + 1] - y[ch - 1]) / (2.0 * pitch);
    sy += v, sd += d, syy += v * v, sdd += d * d, syd += v * d;
  }
  // Sums of squares and products about the means. What is left of the slope after a straight-line
  // fit on the spectrum itself is the part that a change of offset or scale cannot imitate, so
  // only that part counts as evidence of a shift.
  const double vy = syy - sy * sy / n, vd = sdd - sd * sd / n, c = syd - sy * sd / n;
  // Written as negated comparisons so that NaN gives 0 as well as a flat window or zero noise.
  if (!(vy > 0) || !(noise > 0)) return 0.0;
  return (vd * vy - c * c) / vy / (noise * noise);   // N var(y) a / noise^2, with N var = sum of squares
}

}  // namespace

// Scores every window of three widths in each array, keeps up to two that do not overlap, then
// drops the weak ones. Both mean and nedn are indexed by channel over the whole instrument.
std::vector<spectral_line> spectrum_features(const ir_instrument& ir, const std::vector<double>& mean,
                                             const std::vector<double>& nedn) {
  constexpr int WIDTHS[] = {10, 16, 24}, MARGIN = 4, PER_ARRAY = 2;
  struct candidate {
    double info;
    int first, last;
    size_t array;
  };
  std::vector<candidate> chosen;
  double best = 0;
  for (size_t k = 0; k < ir.arrays.size(); ++k) {
    const ir_array& a = ir.arrays[k];
    std::vector<candidate> c;
    for (int width : WIDTHS)
      for (int first = a.first + MARGIN; first + width - 1 <= a.last - MARGIN; ++first) {
        const int last = first + width - 1;
        double noise = 0;
        for (int ch = first; ch <= last; ++ch) noise += nedn[ch] / width;
        c.push_back({shift_information(mean, first, last, a.pitch, noise), first, last, k});
      }
    // Best first; the stable sort lets equal scores keep the narrower width and then the lower
    // first channel.
    std::stable_sort(c.begin(), c.end(), [](const candidate& x, const candidate& y) { return x.info > y.info; });
    int taken = 0;
    for (const candidate& x : c) {
      if (taken == PER_ARRAY) break;
      bool overlaps = false;
      for (const candidate& y : chosen)
        if (y.array == k && x.first <= y.last && y.first <= x.last) overlaps = true;
      if (overlaps) continue;
      chosen.push_back(x);
      best = std::max(best, x.info);
      ++taken;
    }
  }
  std::vector<spectral_line> out;
  for (const candidate& x : chosen) {
    // The relative limit needs the best score of the whole instrument, hence this second pass.
    // FEATURE_MIN_INFORMATION must be positive, or a best of 0 would make the weight 0 / 0.
    if (!(x.info >= FEATURE_MIN_INFORMATION) || !(x.info >= FEATURE_MIN_WEIGHT * best)) continue;
    const ir_array& a = ir.arrays[x.array];
    // The widths are even, so the window's centre falls between c and c + 1: for 100-109, between
    // 104 and 105.
    const int c = (x.first + x.last) / 2;
    spectral_line l;
    l.nu = 0.5 * (ir.nu_nominal[c] + ir.nu_nominal[c + 1]);
    l.width = 0.0;
    l.first = x.first;
    l.last = x.last;
    l.module = a.module;
    l.weight = x.info / best;
    double lo = mean[l.first], hi = mean[l.first];
    for (int ch = l.first; ch <= l.last; ++ch) lo = std::min(lo, mean[ch]), hi = std::max(hi, mean[ch]);
    // Peak-to-peak range of the mean spectrum in the window, not the optical depth that line_at
    // stores in this field.
    l.depth = hi - lo;
    out.push_back(l);
  }
  // Restores channel order, since the arrays are walked from the last module to the first.
  std::sort(out.begin(), out.end(), [](const spectral_line& x, const spectral_line& y) { return x.first < y.first; });
  return out;
}

double climatology_radiance(const ir_instrument& ir, int c, int f, int ch, double shift) {
  const spectral_line& l = ir.upwelling[static_cast<size_t>(f)];
  const ir_array& a = ir.arrays[static_cast<size_t>(ir.array_of[ch])];
  // The same f selects the line and its spectrum, so each climatology's spectra must follow the
  // order of ir.upwelling. Entry 0 belongs to channel l.first - FEATURE_MARGIN.
  const std::vector<double>& y = ir.climatologies[static_cast<size_t>(c)].spectra[static_cast<size_t>(f)];
  const int n = static_cast<int>(y.size());
  // Positions fall as channels rise: position + shift is channel ch - shift / pitch.
  const double x = ch - (l.first - FEATURE_MARGIN) - shift / a.pitch;
  // The clamp keeps all six points inside the spectrum, which needs at least 6 entries. With n =
  // 18, x = 7.25 uses points 5 to 10 with t = 0.25, while x = 16.4 uses 12 to 17 with t = 2.4.
  const int i = std::clamp(static_cast<int>(std::floor(x)), 2, n - 4);
  const double t = x - i;
  // Lagrange polynomial through points i - 2 .. i + 3.
  double v = 0;
  for (int k = -2; k <= 3; ++k) {
    double w = 1;
    // Each weight is 1 at its own point and 0 at the other five, so a whole-numbered x within the
    // six points returns the stored value.
    for (int m = -2; m <= 3; ++m)
      if (m != k) w *= (t - m) / (k - m);
    v += w * y[static_cast<size_t>(i + k)];
  }
  return v;
}

void build_instruments(instruments* in, uint64_t seed, double series_start, double first_view_time, bool sidelobes) {
  in->seed = seed;
  // The product wraps modulo 2^64. As the multiplier is odd, different seeds still give different
  // stream seeds, and seed 0 gives 17.
  random_stream r(seed * 0x100000001B3ull + 17);
  // One stream feeds the four builds in this order, so a change to the draws of one alters those
  // after it. The sidelobe tables take no draws, so the flag leaves the other values unchanged.
  build_ir(in->ir, r);
  build_vis(in->vis, r, series_start, first_view_time);
  build_mw(in->amsu, r, false, sidelobes);
  build_mw(in->hsb, r, true, sidelobes);
}

}  // namespace synthmodel
