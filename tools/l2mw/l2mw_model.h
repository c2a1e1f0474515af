// Plausible contents of the start-up files of the microwave-only retrieval (deterministic):
// spot weights of the nine HSB spots that fall off from the centre spot, and a-priori
// statistics on a given 100-level pressure grid: a standard-like mean temperature, 3 K
// temperature errors and 20 percent humidity errors correlated exponentially in the
// logarithm of pressure (positive definite).
//
// Nothing here is a real instrument's or climate's statistics.
#pragma once
#include <cmath>
#include <cstdlib>
#include <vector>

#include "l2coef_model.h"
#include "l2mw_files.h"

namespace l2mw {

// Weights of the nine HSB spots (3 lines x 3 spots, line by line) for each AMSU-A position:
// a Gaussian of the spot offsets, widened across the line towards the scan edges, summing
// to 1 and written with five decimals.
inline spot_weights make_spot_weights() {
  spot_weights c;
  for (int k = 1; k <= SPOT_RECORDS; ++k) {
    spot_record r;
    r.position = k;
    const double edge = std::fabs(k - 15.5) / 14.5;
    const double s_along = 1.2, s_across = 1.2 * (1.0 + 0.3 * edge);
    double w[SPOTS], sum = 0.0;
    for (int l = 0; l < SPOTS; ++l) {
      const double dy = l / 3 - 1, dx = l % 3 - 1;
      w[l] = std::exp(-0.5 * (dx * dx / (s_across * s_across) + dy * dy / (s_along * s_along)));
      sum += w[l];
    }
    for (int l = 0; l < SPOTS; ++l) r.weight[l] = l2coef::decimal_fixed(w[l] / sum, 5);
    c.records.push_back(r);
  }
  return c;
}

// Exponential correlation in ln p with length `scale` between pressures a and b.
inline double log_p_correlation(double a, double b, double scale) {
  return std::exp(-std::fabs(std::log(a / b)) / scale);
}

// A-priori statistics on the 100 levels plev (hPa, top to bottom); the 101st pressure (the
// surface element, rewritten by the retrieval for every footprint) is the last level's.
inline apriori make_apriori(const std::vector<float>& plev) {
  apriori c;
  c.pressure = plev;
  c.pressure.resize(APRIORI_LEVELS, plev.empty() ? 1000.0f : plev.back());
  for (float p : c.pressure) c.tmean.push_back(l2coef::decimal_sig(l2coef::model_temperature(p), 9));
  const double sig_t = 3.0, sig_h = 20.0;
  for (int j = 0; j < APRIORI_LEVELS; ++j)
    for (int i = 0; i < APRIORI_LEVELS; ++i)
      c.tcov.push_back(l2coef::decimal_sig(sig_t * sig_t * log_p_correlation(c.pressure[i], c.pressure[j], 0.4), 9));
  // Water layer k lies between levels 43 + k and 44 + k; its mean pressure.
  std::vector<double> pw;
  for (int k = 1; k <= APRIORI_LAYERS; ++k) pw.push_back(0.5 * (c.pressure[42 + k] + c.pressure[43 + k]));
  for (int k = 0; k < APRIORI_LAYERS; ++k) c.hmean.push_back(50.0f);
  for (int j = 0; j < APRIORI_LAYERS; ++j)
    for (int i = 0; i < APRIORI_LAYERS; ++i)
      c.hcov.push_back(l2coef::decimal_sig(sig_h * sig_h * log_p_correlation(pw[i], pw[j], 0.3), 9));
  return c;
}

}  // namespace l2mw
