// The trainer of the kit's microwave coefficient files (2002 AMSU-A, 2003 HSB): the
// coefficients of the project's microwave transmittance model (opac, amsutau) fitted to, or
// taken from, the kit's microwave absorption model (kit_mw_absorption.h) on exactly the
// quantities opac computes.
//
// Coefficient levels: the 100 support levels of the records; layer l of the file is the
// layer above support level l: Pbot(l) = p(l), Pc(l) = (p(l - 1) + p(l)) / 2 (p(0) = 0),
// Tref(l) the kit's reference temperature (45 degrees) at Pc(l), all as the file writes them
// (F10.3). The other level columns: the air column of the layer at standard gravity
// (molecules/cm2, column 3) and the reference water column (molecules/cm2, column 4), which the
// model does not read; columns 6 and 7 the lowest and highest plausible temperature of the
// layer (K), the extremes of the training states' layer temperatures widened by 10 K, which
// level 2 reads from the AMSU-A file as the limits of its microwave temperature range check.
//
// Oxygen-type channels (AMSU-A 3-14):
// - c(1..4, l): per coefficient layer l the cubic V(s) = c1 + s (c2 + s (c3 + s c4)) in
//   s = Tref(l) / Tc(l) - 1, Tc(l) the state temperature at Pc(l) interpolated by vlint, fitted
//   by weighted least squares (weight (t + 0.01)^2, t the transmittance from space to the top
//   of the layer, ridge 1e-6 of the diagonal) to the layer's oxygen and dry-continuum depth
//   along the path divided by the effective secant 1 + (secant - 1) d, over training states
//   (whole 100-layer columns) and secants 1.0-2.1; a channel of several passband points takes
//   the layer depth of the mean transmittance of its points, -ln of the mean from space to the
//   bottom of the layer minus the same to its top;
// - c(5, 26): the path factor d, chosen (golden section on 0.8-1.2) to minimise the fit's
//   weighted residual;
// - rows 1-25, columns 5-7 (the temperature table, row r at 173 + 6 r K): the vapour
//   absorption of the layer per g/cm2 of vapour as opac forms it, a5 (pav - e) + a6 e: the
//   continuum of the model and the far wings of both water lines (W / df^2 for
//   W / (df^2 + W^2)), split by dry and vapour pressure; and the liquid absorption a7 (cm2/g),
//   0 in the rows below 233 K; every value the mean over the passband points;
// - c(7, 9) is then 0: no channel carries the Zeeman flag.
// Water-type channels (AMSU-A 1, 2, 15, HSB 1-5), rows 1-25 at the table temperatures: a1 the
// dry depth (O2 and the dry continuum) per hPa of dry-layer thickness and per hPa of mean
// pressure, by least squares of opac's dry depth a1(Tav) dpd pav (its own mean temperature,
// mean pressure and dry thickness of each layer, the table interpolated as it does) to the
// physical dry depths of the training states' layers, held towards the low-pressure value
// of the model with a weight of 1e-6 of the data's; a2 the strength Sj(T) of the channel's
// own water line, a3 and a4 its width per hPa of dry and of vapour pressure, a5 and a6 the
// continuum and the other line's far wing as above, a7 the liquid; row 26: c(3, 26) the line
// centre and c(3, 26 + m) the offsets of the passband points from it, both with their E11.4
// text so that centre plus offset is the point (no line: 0). The coefficient form holds the
// vapour and liquid terms exactly: what separates opac from the absorption model is the
// table interpolation, the mean of depths taken for the mean of transmittances, the
// standard gravity, and opac's dry thickness of a layer, which follows the difference of the
// vapour pressures of neighbouring layers.
// Coefficients are written with their E11.4 text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "l2coef_files.h"
#include "level2_records.h"

namespace l2kit {

// Per channel: what the fit left.
struct mw_fit_info {
  int chan = 0;
  float path_factor = 1;     // oxygen-type: d; water-type: 1
  double depth_rms = 0;      // oxygen-type: weighted RMS of the fitted slant layer depths
};

// The two coefficient files (AMSU-A, HSB) trained on the states (their TAirSup, H2OCDSup,
// lwCDSup, Latitude over all 100 layers) at the secants.
struct mw_training {
  l2coef::mw_trcoef amsu, hsb;
  std::vector<mw_fit_info> info;   // channels 1-20
};
mw_training train_mw(const std::vector<level2_data>& states, const std::vector<float>& secants);

}  // namespace l2kit
