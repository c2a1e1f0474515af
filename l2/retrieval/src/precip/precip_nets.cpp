// Channel networks, component transforms and rain networks of the precipitation estimate
// (precip.h), on the estimate's work fields.
#include <algorithm>
#include <cmath>

#include "precip.h"

namespace {

// Evaluates small tanh networks and linear transforms point by point on the shared precip_fields
// record. Results are written back into that record, where later steps pick them up: channel 7 is
// estimated first, the scan-angle corrections then read it, and the perturbations and components
// finally feed the rain networks. The line range a..b counts AMSU lines from 0, and each of them
// covers three HSB lines.
constexpr int NF = PRECIP_FOV, HS = PRECIP_HSB_SPOTS;
constexpr double PI_NET = 3.141592653, PI_SCAN = 3.14159;

// Temperature components over the corrected channels 4-8.
constexpr double T[3][5] = {{0.7307, 0.5786, 0.3257, 0.1311, -0.0899},
                            {-0.0264, 0.1182, -0.1672, -0.5255, -0.8253},
                            {0.5333, -0.1626, -0.6712, -0.3631, 0.3268}};
// Water-vapour components over u1..u8.
constexpr double H[2][8] = {{0.09665, 0.2371, -0.1411, -0.4512, -0.6938, -0.1142, -0.2207, -0.4097},
                            {-0.006713, 0.2812, -0.08631, -0.4395, -0.1258, 0.4419, 0.5272, 0.4808}};

double secant(double zenith_deg) { return 1.0 / std::cos(zenith_deg * PI_NET / 180.0); }

}  // namespace

// One hidden layer of six tanh nodes over 15 inputs, with a linear output. Callers zero the unused
// tail of x, so those inputs add nothing.
double channel_net_eval(const channel_net& n, const double* x) {
  double y = n.y0;
  for (int i = 0; i < 6; ++i) {
    if (n.v[i] == 0.0) continue;   // a node without output weight adds nothing
    double s = n.b[i];
    for (int k = 0; k < 15; ++k) s += n.W[i][k] * x[k];
    y += n.v[i] * std::tanh(s);
  }
  return y;
}

// The cap on the exponent limits the result to 1000, however far a network extrapolates.
double precip_pow10(double y) { return std::pow(10.0, std::min(y, 3.0)); }

// Overwrites channel 7 with an estimate from its eight input channels and the zenith secant. It
// has to run before ch_sac, which reads channel 7 for channels 4 to 7 and as an input for channel
// 8.
void ch7_est(precip_fields& w, int a, int b, const channel_net& net) {
  static constexpr int chans[8] = {4, 5, 6, 8, 9, 10, 11, 12};
  for (int l = a; l <= b; ++l)
    for (int f = 0; f < NF; ++f) {
      double x[15] = {};
      for (int i = 0; i < 8; ++i) x[i] = w.tb_amsu[chans[i] - 1][l][f];
      x[8] = secant(w.satzen_amsu[l][f]);
      w.tb_amsu[6][l][f] = channel_net_eval(net, x);
    }
}

void ch_sac(precip_fields& w, int channel, int a, int b, const channel_net& net) {
  // Channels 4 and 5: the channel and the higher ones up to 12, a land flag; channels 6-8:
  // channels 6-12; then the cosine of the nominal scan angle.
  const int from = channel <= 5 ? channel : 6;
  const bool land = channel <= 5;
  for (int l = a; l <= b; ++l)
    for (int f = 0; f < NF; ++f) {
      double x[15] = {};
      int n = 0;
      // Channel 4 yields 9 temperatures, a land flag and the cosine, 11 inputs in all; channel 5
      // yields 10, and channels 6 to 8 yield 8. The order must match the network's weights.
      for (int c = from; c <= 12; ++c) x[n++] = w.tb_amsu[c - 1][l][f];
      if (land) x[n++] = w.landfrac_amsu[l][f] > 0.5 ? 1.0 : 0.0;
      x[n] = std::cos(precip_scan_angle(f) * PI_SCAN / 180.0);
      // Output goes to tbc_amsu, not back to tb_amsu, so the five corrections do not affect each
      // other and can run in any order.
      w.tbc_amsu[channel - 4][l][f] = channel_net_eval(net, x);
    }
}

void ch4_sac(precip_fields& w, int a, int b) { ch_sac(w, 4, a, b, precip_ch4_sac); }
void ch5_sac(precip_fields& w, int a, int b) { ch_sac(w, 5, a, b, precip_ch5_sac); }
void ch6_sac(precip_fields& w, int a, int b) { ch_sac(w, 6, a, b, precip_ch6_sac); }
void ch7_sac(precip_fields& w, int a, int b) { ch_sac(w, 7, a, b, precip_ch7_sac); }
void ch8_sac(precip_fields& w, int a, int b) { ch_sac(w, 8, a, b, precip_ch8_sac); }

void delta7_est(precip_fields& w, int a, int b, const channel_net& net) {
  for (int j = 3 * a; j <= 3 * b + 2; ++j)
    for (int s = 0; s < HS; ++s) {
      double x[15] = {w.pert_hsb[0][j][s], w.pert_hsb[1][j][s], w.pert_hsb[2][j][s], w.pert_hsb[4][j][s],
                      secant(w.satzen_hsb[j][s])};
      // Slot 3 is derived from the other four slots, which must be filled first. Positive
      // estimates are cut to 0, leaving only cooling.
      w.pert_hsb[3][j][s] = std::min(channel_net_eval(net, x), 0.0);
    }
}

void xform_temppc50(precip_fields& w, int a, int b) {
  for (int l = a; l <= b; ++l)
    for (int f = 0; f < NF; ++f)
      for (int j = 0; j < 3; ++j) {
        double s = 0;
        // Subtracting the perturbation, which is zero or negative, restores the temperature of the
        // reconstructed clear field before projecting it.
        for (int k = 0; k < 5; ++k) s += T[j][k] * (w.tbc_amsu[k][l][f] - w.pert_amsu[k][l][f]);
        w.temppc_amsu[j][l][f] = s;
      }
}

void xform_temppc15(precip_fields& w, int a, int b) {
  for (int j = 0; j < 3; ++j) interp_amsu2hsb(w.temppc_hsb[j], w.temppc_amsu[j], a, b);
}

void xform_h2opc15(precip_fields& w, int a, int b) {
  // The loop below accumulates, so the sums must start from zero.
  for (int j = 3 * a; j <= 3 * b + 2; ++j)
    for (int s = 0; s < HS; ++s) w.h2opc_hsb[0][j][s] = w.h2opc_hsb[1][j][s] = 0.0;
  static constexpr int amsu_chans[4] = {1, 2, 3, 15};
  for (int k = 0; k < 8; ++k) {
    // u1..u4: AMSU-A channels 1, 2, 3, 15 resampled; u5..u8: HSB slots 2..5.
    if (k < 4) interp_amsu2hsb(w.scratch_hsb, w.tb_amsu[amsu_chans[k] - 1], a, b);
    // For k = 4..7 this selects tb_hsb[1] to tb_hsb[4]. The scratch field is refilled for each of
    // the first four terms and consumed at once.
    const hsb_field& u = k < 4 ? w.scratch_hsb : w.tb_hsb[k - 3];
    for (int j = 3 * a; j <= 3 * b + 2; ++j)
      for (int s = 0; s < HS; ++s)
        for (int r = 0; r < 2; ++r) w.h2opc_hsb[r][j][s] += H[r][k] * u[j][s];
  }
}

void rainrate_est(precip_fields& w, int a, int b, const rain_net<20>& net) {
  for (int j = 3 * a; j <= 3 * b + 2; ++j)
    for (int s = 0; s < HS; ++s) {
      // Fourteen of the 20 inputs are set; the rest stay zero.
      double x[20] = {w.temppc_hsb[0][j][s], w.temppc_hsb[1][j][s], w.temppc_hsb[2][j][s], w.h2opc_hsb[0][j][s],
                      w.h2opc_hsb[1][j][s],  w.pert_hsb[0][j][s],   w.pert_hsb[1][j][s],   w.pert_hsb[2][j][s],
                      w.pert_hsb[3][j][s],   w.pert_hsb[4][j][s],   w.tb_hsb[2][j][s],     w.tb_hsb[3][j][s],
                      w.tb_hsb[4][j][s],     secant(w.satzen_hsb[j][s])};
      // The network works in log10(rate + 1): an output of 1 gives 10 - 1 = 9, and the capped
      // power limits the rate to 999.
      double r = precip_pow10(rain_net_eval(net, x)) - 1.0;
      const bool raining = w.exclude_hsb[j][s] && !w.bad_hsb[j][s] && w.detect_hsb[j][s] && w.mask_hsb[j][s];
      if (r < 0 || !raining) r = 0.0;
      w.rain_hsb[j][s] = r;
    }
}

void rainrate_amsre_correct(precip_fields& w, int a, int b, const rain_net<10>& net) {
  for (int j = 3 * a; j <= 3 * b + 2; ++j)
    for (int s = 0; s < HS; ++s) {
      const double r = w.rain_hsb[j][s];
      // Dry points are left alone, so the correction cannot create rain.
      if (!(r > 0)) continue;
      const double lat = w.lat_hsb[j][s];
      // The network sees a latitude held to 70 degrees, while the blend weight below uses the real
      // one.
      double x[10] = {std::clamp(lat, -70.0, 70.0), w.temppc_hsb[0][j][s], w.temppc_hsb[1][j][s],
                      w.temppc_hsb[2][j][s]};
      const double F = std::max(precip_pow10(rain_net_eval(net, x)) - 0.1, 0.0);
      // The weight is near 0 in the tropics, 0.5 at 47.5 degrees and near 1 towards the poles.
      const double wt = (std::tanh((std::fabs(lat) - 47.5) * 0.25) + 1.0) / 2.0;
      // At 47.5 degrees with r = 4 and F = 0.9 this gives 2 + 3.6 = 5.6. The sum is capped at 100.
      w.rain_hsb[j][s] = std::min((1.0 - wt) * r + 2.0 * wt * F * r, 100.0);
    }
}
