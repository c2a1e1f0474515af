// The microwave precipitation estimate of the level-2 program: the grid operations, the
// channel and rain networks, and `precip_swath`, which runs once per granule over the
// buffered AMSU-A and HSB lines of the previous, current and next granule (mw_buf.h).
//
// Grids: the AMSU grid of 150 lines x 30 footprints and the HSB grid of 450 lines x 90 spots;
// AMSU line L owns HSB lines 3L..3L+2 and footprint f owns spots 3f..3f+2. Fields are stored
// line by line; every operation works on the AMSU lines a..b (0-based, HSB lines 3a..3b+2).
#pragma once
#include <cmath>
#include <cstdint>

inline constexpr int PRECIP_LINES = 150, PRECIP_FOV = 30;
inline constexpr int PRECIP_HSB_LINES = 3 * PRECIP_LINES, PRECIP_HSB_SPOTS = 3 * PRECIP_FOV;

using amsu_field = double[PRECIP_LINES][PRECIP_FOV];
using hsb_field = double[PRECIP_HSB_LINES][PRECIP_HSB_SPOTS];
using amsu_ifield = int[PRECIP_LINES][PRECIP_FOV];
using hsb_ifield = int[PRECIP_HSB_LINES][PRECIP_HSB_SPOTS];

// ---- Grid operations ----

// Bilinear resampling of AMSU lines a..b onto HSB lines 3a..3b+2 (edge values beyond the
// first and last footprint).
void interp_amsu2hsb(hsb_field& out, const amsu_field& in, int a, int b);
// The HSB spot nearest to each footprint of lines a..b (middle line 3L+1; spot 1, 4, ..., 89).
void interp_hsb2amsu(amsu_field& out, const hsb_field& in, int a, int b);
// Region growing with 8-neighbour connectivity: the mask points connected to a seed that is
// itself in the mask (0/1 values). The output is cleared outside the range.
void regselect_amsu(amsu_ifield& out, const amsu_ifield& mask, const amsu_ifield& seeds, int a, int b);
void regselect_hsb(hsb_ifield& out, const hsb_ifield& mask, const hsb_ifield& seeds, int a, int b);
// Gauss-Seidel solution of the Laplace equation at the masked points (until no point moves
// by more than 0.01), the unmasked points fixed. Masked points must not lie on lines a or b
// or on footprints 0 and 29.
void laplace(amsu_field& out, const amsu_field& in, const amsu_ifield& mask, int a, int b);
// Reconstructs tb inside the masked area of the box (lines l0..l1, footprints c0..c1) and
// returns the negative departures tb - reconstruction at the masked points, 0 elsewhere.
void cloudclear(amsu_field& out, const amsu_field& tb, const amsu_ifield& mask, int l0, int l1, int c0, int c1, int a,
                int b);
// 3 x 3 and 5 x 5 smoothing on the HSB grid; 0 on the outer one or two lines and spots.
void blur_fwc1(hsb_field& out, const hsb_field& in, int a, int b);
void blur_fwc2(hsb_field& out, const hsb_field& in, int a, int b);

// ---- Networks ----

// A channel network: h_i = tanh(b_i + sum_s W[i][s] x_s), y = y0 + sum_i v_i h_i.
struct channel_net {
  double W[6][15];
  double b[6];
  double v[6];
  double y0;
};
double channel_net_eval(const channel_net& n, const double* x);

// A rain network: g = tanh(b1 + W1 x) (5 nodes), z = b2 + W2 g (5 nodes), y = w3 . z.
template <int NIN>
struct rain_net {
  double W1[5][NIN];
  double b1[5];
  double W2[5][5];
  double b2[5];
  double w3[5];
};
template <int NIN>
double rain_net_eval(const rain_net<NIN>& n, const double* x) {
  double g[5], y = 0;
  for (int i = 0; i < 5; ++i) {
    double s = n.b1[i];
    for (int k = 0; k < NIN; ++k) s += n.W1[i][k] * x[k];
    g[i] = std::tanh(s);
  }
  for (int i = 0; i < 5; ++i) {
    double z = n.b2[i];
    for (int k = 0; k < 5; ++k) z += n.W2[i][k] * g[k];
    y += n.w3[i] * z;
  }
  return y;
}

// The compiled coefficient sets (generated at build time from their rows and documented
// designs, tools/gen_tables/gen_precip_nets.py).
extern const channel_net precip_ch7_est, precip_ch4_sac, precip_ch5_sac, precip_ch6_sac, precip_ch7_sac,
    precip_ch8_sac, precip_delta7_est;
extern const rain_net<20> precip_rainrate_est;
extern const rain_net<10> precip_rainrate_correct;

// 10^y - offset with y limited to 3 (so no overflow meets the caps).
double precip_pow10(double y);

// ---- Work fields of the estimate (static storage, lines of the current call) ----

struct precip_fields {
  // AMSU grid
  amsu_field tb_amsu[15];
  amsu_field satzen_amsu, landfrac_amsu;
  amsu_field tbc_amsu[5];
  int elev_amsu[PRECIP_LINES][PRECIP_FOV];
  int16_t bad_amsu[PRECIP_LINES][PRECIP_FOV];
  amsu_ifield detect_amsu, exclude_amsu, mask_amsu, region_amsu, core_amsu;
  amsu_field pert_amsu[5];
  amsu_field temppc_amsu[3];
  amsu_field rain_amsu;
  uint8_t flag_amsu[5][PRECIP_LINES][PRECIP_FOV];
  amsu_field scratch_amsu;
  // HSB grid
  hsb_field tb_hsb[5];
  hsb_field lat_hsb, satzen_hsb, topog_hsb;
  hsb_field tbc_hsb[5];
  hsb_ifield elev_hsb;
  int16_t bad_hsb[PRECIP_HSB_LINES][PRECIP_HSB_SPOTS];
  hsb_field thr5_hsb, thr4_hsb, tbc5max_hsb;
  hsb_ifield detect_hsb;
  hsb_field dep_hsb, depblur_hsb;
  hsb_ifield exclude_hsb, mask_hsb, region_hsb;
  hsb_field pert_hsb[5];
  hsb_field temppc_hsb[3], h2opc_hsb[2];
  hsb_field rain_hsb;
  uint8_t flag_hsb[5][PRECIP_HSB_LINES][PRECIP_HSB_SPOTS];
  hsb_field scratch_hsb;
  // Boxes: first line, last line, first footprint (spot), last footprint (spot).
  int box_amsu[4], box_hsb[4];
};

// The estimate's own work fields.
extern precip_fields precip_work;

// Channel networks and components on the work fields (lines a..b). ch7_est replaces channel 7
// of tb_amsu; ch4_sac..ch8_sac write tbc_amsu; delta7_est writes pert_hsb of channel 7.
void ch7_est(precip_fields& w, int a, int b, const channel_net& net = precip_ch7_est);
// Channel k (4..8) through its limb network.
void ch_sac(precip_fields& w, int channel, int a, int b, const channel_net& net);
void ch4_sac(precip_fields& w, int a, int b);
void ch5_sac(precip_fields& w, int a, int b);
void ch6_sac(precip_fields& w, int a, int b);
void ch7_sac(precip_fields& w, int a, int b);
void ch8_sac(precip_fields& w, int a, int b);
void delta7_est(precip_fields& w, int a, int b, const channel_net& net = precip_delta7_est);
void xform_temppc50(precip_fields& w, int a, int b);
void xform_temppc15(precip_fields& w, int a, int b);
void xform_h2opc15(precip_fields& w, int a, int b);
void rainrate_est(precip_fields& w, int a, int b, const rain_net<20>& net = precip_rainrate_est);
void rainrate_amsre_correct(precip_fields& w, int a, int b, const rain_net<10>& net = precip_rainrate_correct);

// Scan angle (degrees) of footprint f (0..29) and the inputs of the limb networks.
inline double precip_scan_angle(int f) { return (f - 14.5) * 10.0 / 3.0; }

// The estimate over buffer lines first..last (1-based lines of mw_buf); 50-km results for the
// lines cur_first..cur_last only. Returns 0.
int precip_swath(int first, int cur_first, int cur_last, int last);
