// Rain cells of the kit's microwave scenes (kit_rain.h).
#include "kit_rain.h"

#include <cmath>
#include <cstdio>

#include "precip.h"

namespace l2kit {

namespace {

// Channel factors of the depression, element c - 1: channel c.
constexpr double FACTOR[MW_KIT_CHANNELS] = {0, 0, 0, 0.35, 0.45, 0.4, 0.3, 0.2, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0.8, 1.0};

}  // namespace

bool parse_rain_cell(const std::string& text, rain_cell& c) {
  char tail = 0;
  // The fifth conversion catches trailing text: "1,2,3,4x" converts 5 items, not 4, and is
  // refused. On failure c may already hold some of the numbers.
  if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf%c", &c.line, &c.fov, &c.sigma, &c.depth, &tail) != 4) return false;
  return std::isfinite(c.line) && std::isfinite(c.fov) && c.sigma > 0 && c.depth >= 0 && std::isfinite(c.depth);
}

// With one cell of depth 10 and sigma 2, a point 2 lines away has shape 10 exp(-4 / 8) = 6.07, so
// dep[19] is 6.07 and dep[4] is 2.73.
void rain_depression(const std::vector<rain_cell>& cells, double y, double x, double* dep) {
  double shape = 0;
  for (const rain_cell& c : cells) {
    const double r2 = (y - c.line) * (y - c.line) + (x - c.fov) * (x - c.fov);
    shape += c.depth * std::exp(-r2 / (2 * c.sigma * c.sigma));
  }
  for (int k = 0; k < MW_KIT_CHANNELS; ++k) dep[k] = FACTOR[k] * shape;
}

double rain_truth(const double* dep) {
  double x[20] = {};
  // A depression is positive in dep, but the network takes temperature changes, so the sign turns.
  for (int k = 0; k < 5; ++k) x[5 + k] = -dep[3 + k];   // perturbations of AMSU-A 4-8
  // Results below 0 are cut to 0.
  const double r = precip_pow10(rain_net_eval(precip_rainrate_est, x)) - 1.0;
  return r > 0 ? r : 0.0;
}

}  // namespace l2kit
