// Rain cells of the kit's microwave scenes. A cell is a Gaussian depression of the
// brightness temperatures of HSB slots 4-5 and AMSU-A channels 4-8, centred at a point of the
// AMSU grid of the scene set (line = field of regard / 30 over the whole set, footprint =
// field of regard % 30; fractional positions allowed), of width sigma (in AMSU footprints)
// and depth D (K, the depression of HSB slot 5 at the centre). At distance r (in AMSU
// footprints and lines) each channel is depressed by D g exp(-r^2 / (2 sigma^2)), with the
// channel factor g: HSB slot 5 1.0, slot 4 0.8; AMSU-A 4 0.35, 5 0.45, 6 0.4, 7 0.3, 8 0.2.
// The depressions of several cells add. HSB spot (row m, column n) of a field of regard sits
// at AMSU coordinates (line + (m - 1) / 3, footprint + (n - 1) / 3).
// The truth rain rate of a point is the precipitation estimate's own rain mapping (its
// rain network, precip.h) applied to the depressions of AMSU-A 4-8 there as perturbations.
#pragma once
#include <string>
#include <vector>

#include "kit_mw_absorption.h"

namespace l2kit {

struct rain_cell {
  double line = 0, fov = 0, sigma = 1, depth = 0;
};

// "LINE,FOV,SIGMA,DEPTH" (sigma > 0, depth >= 0); false when the text is not one.
bool parse_rain_cell(const std::string& text, rain_cell& c);

// Depressions (K, >= 0) of the 20 microwave channels (element c - 1: channel c, 1-15
// AMSU-A, 16-20 HSB slots 1-5) at AMSU grid coordinates (line y, footprint x).
void rain_depression(const std::vector<rain_cell>& cells, double y, double x, double* dep);

// Truth rain rate (mm/h) of the depressions of a point.
double rain_truth(const double* dep);

}  // namespace l2kit
