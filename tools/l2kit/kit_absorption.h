// The absorption model of the level-2 data kit: the optical depth of one atmospheric layer
// for one absorber at one infrared wavenumber, from smooth band shapes with pressure and
// temperature dependences. It is the "physical" model behind the kit: the trained
// transmittance coefficients are least-squares fits to it, the fraternal-twin scenes are
// computed from it, and the test oracles implement these formulas again on their own.
// Nothing in it describes a real instrument or real spectroscopy beyond rough sizes.
//
// Units: wavenumber nu in cm-1, pressure in hPa, temperature in K, layer amounts in
// molecules/cm2, cross-sections in cm2/molecule. p0 = 1013.25 hPa, T0 = 260 K; for a layer
// lp = ln(p / p0), lt = ln(T / T0). A layer is seen along a path of secant s.
//
// Band shapes: E(nu; c, wl, wh) = exp(1 - sqrt(1 + ((nu - c) / w)^2)) with w = wl below the
// centre c and wh above it (1 at the centre, exponential wings); G(nu; c, w) = exp(-((nu -
// c) / w)^2).
//
// Amounts of a layer (layer_state): air (moist), water u_w, ozone, CO and CH4 columns; the
// water volume fraction v = u_w / air; the dry column d = air - u_w; CO2 u_c = ppmv 1e-6 d;
// nitrogen u_n = 0.7808 d.
//
// Formulas, one per absorber (tau of the layer):
//   CO2    tau = s u_c k_c(nu) exp(0.5 lp + n_c(nu) lt)
//          k_c = 3e-19 E(nu; 667.4, 5, 7) + 3e-18 G(nu; 667.4, 1.2) + 4e-23 E(nu; 720.8, 15, 15)
//              + 6e-18 E(nu; 2349.1, 11.5, 5.3)
//          n_c = 0.5 + 1.5 (1 - exp(-|nu - c| / 25)), c the nearer of 667.4 and 2349.1
//   N2     tau = s u_n 1.2e-26 G(nu; 2330, 70) exp(lp - 1.5 lt)            (collision band)
//   H2O lines, Malkmus band with square-root saturation:
//          x = s u_w S(nu) exp(-lt),  b = 0.08 exp(lp - 0.5 lt),
//          tau = (pi b / 2) (sqrt(1 + 4 x / (pi b)) - 1)
//          S = 1.5e-21 exp(-(nu - 500) / 48) + 1e-19 E(nu; 1595, 35, 35)
//            + 5e-25 exp((nu - 2665) / 50)
//   H2O continuum, self and foreign:
//          tau = s u_w exp(lp) (Cs(nu) v exp(-4.5 lt) + 0.005 Cs(nu) (1 - v) exp(-lt))
//          Cs = 4e-22 exp(-(nu - 750) / 220) + 1.5e-23 E(nu; 1595, 120, 120)
//             + 2e-25 G(nu; 2550, 250)
//   O3     tau = s u_o3 1e-18 E(nu; 1042, 14, 9) exp(0.3 lp + 0.5 lt)
//   CH4    tau = s u_ch4 1.2e-19 E(nu; 1306, 16, 20) exp(0.5 lp + 0.5 lt)
//   CO     tau = s u_co 4e-19 (G(nu; 2119, 9) + G(nu; 2168, 8)) exp(0.5 lp + 0.5 lt)
// A layer's total depth is the sum over the absorbers; transmittances multiply, exp(-sum).
//
// Use: ir_spectrum_at once per wavenumber, then ir_layer_depth (or ir_layer_depths for all
// absorbers) for every layer and path. The layer quantities need not come from the kit's
// grid: any column of layers (for example the levels of an outgoing-longwave table) can be
// described by layer_state values.
//
// The microwave part stands beside this one (kit_mw_absorption.h): its own absorbers
// (oxygen, the dry continuum, water vapour with the 22.235 and 183.31 GHz lines, its
// continuum, liquid water) and its own spectrum record, evaluated at a frequency in GHz on
// the same layer_state values; nothing here depends on it.
#pragma once
#include <array>

namespace l2kit {

enum ir_absorber : int { IR_CO2, IR_N2, IR_H2O_LINES, IR_H2O_CONT, IR_O3, IR_CH4, IR_CO, IR_ABSORBERS };

// Name of an absorber ("co2", "n2", "h2o_lines", "h2o_cont", "o3", "ch4", "co").
const char* ir_absorber_name(int a);

inline constexpr double ABS_P0 = 1013.25;   // hPa
inline constexpr double ABS_T0 = 260.0;     // K
inline constexpr double N2_FRACTION = 0.7808;

// One layer as the absorption model sees it.
struct layer_state {
  double p = 0;          // layer pressure, hPa
  double t = 0;          // layer temperature, K
  double air = 0;        // air column (water included), molecules/cm2
  double h2o = 0, o3 = 0, co = 0, ch4 = 0;   // absorber columns, molecules/cm2
  double co2_ppmv = 0;   // CO2 dry mole fraction, ppmv
};

// Band parameters at one wavenumber.
struct ir_spectrum {
  double nu = 0;
  double k_co2 = 0, n_co2 = 0;   // CO2 cross-section at p0, T0, and its temperature exponent
  double k_n2 = 0;
  double s_h2o = 0;              // water lines: mean strength over spacing
  double c_self = 0;             // water continuum: self cross-section (foreign 0.005 of it)
  double k_o3 = 0, k_ch4 = 0, k_co = 0;
};

ir_spectrum ir_spectrum_at(double nu);

// Optical depth of the layer for absorber a along a path of secant sec.
double ir_layer_depth(const ir_spectrum& s, int a, const layer_state& l, double sec);

// The depths of every absorber, indexed by ir_absorber.
std::array<double, IR_ABSORBERS> ir_layer_depths(const ir_spectrum& s, const layer_state& l, double sec);

}  // namespace l2kit
