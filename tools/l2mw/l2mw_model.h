// Contents of the start-up files of the microwave-only retrieval (deterministic): the
// overlap weights of the nine HSB spots on each AMSU-A footprint, and a-priori statistics,
// either plausible ones on a given 100-level pressure grid (a standard-like mean
// temperature, 3 K temperature errors and 20 percent humidity errors correlated
// exponentially in the logarithm of pressure, positive definite) or given sample statistics.
//
// Spot weights: the AMSU-A footprint at position k (1-30) is seen at the view angle
// a = (k - 15.5) x 10/3 degrees from a satellite 705 km above a sphere of radius 6371 km;
// the three HSB spots of a line lie 10/9 degrees of view angle apart across the scan, centred
// on it, and the three lines 17.9 km apart on the ground along the track (8/3 s at 6.71 km/s),
// times cos b for the earth central angle b of the footprint, which at the slant range r
// (km) is an angle of that distance / r. Both beams are Gaussian (full width at half maximum
// 3.3 degrees AMSU-A, 1.1 degrees HSB), so the overlap of an HSB spot with the AMSU-A beam
// falls off as exp(-(dx^2 + dy^2) / (2 (sA^2 + sH^2))) with its offsets dx (across) and dy
// (along) from the footprint centre and s = FWHM / 2.3548; the nine overlaps are normalised
// to sum 1 and written with five decimals.
//
// Nothing here is a real instrument's or climate's statistics.
#pragma once
#include <cmath>
#include <cstdlib>
#include <vector>

#include "l2coef_model.h"
#include "l2mw_files.h"

namespace l2mw {

// Geometry of the spot weights.
inline constexpr double SPOT_EARTH_RADIUS = 6371.0, SPOT_SAT_HEIGHT = 705.0;   // km
inline constexpr double SPOT_ACROSS = 10.0 / 9.0;                              // degrees
inline constexpr double SPOT_LINE_SPACING = 17.9;                              // km
inline constexpr double AMSU_FWHM = 3.3, HSB_FWHM = 1.1;                       // degrees

// Slant range (km) and earth central angle (radians) of the view angle a (radians).
inline void view_geometry(double a, double& range, double& central) {
  const double rs = SPOT_EARTH_RADIUS + SPOT_SAT_HEIGHT, s = std::sin(a);
  range = rs * std::cos(a) - std::sqrt(SPOT_EARTH_RADIUS * SPOT_EARTH_RADIUS - rs * rs * s * s);
  central = std::asin(rs / SPOT_EARTH_RADIUS * s) - a;
}

// The overlap weights of the nine HSB spots (3 lines x 3 spots, line by line) on each AMSU-A
// footprint position.
inline spot_weights make_spot_weights() {
  constexpr double DEG = 3.14159265358979323846 / 180.0;
  const double sa = AMSU_FWHM / 2.3548, sh = HSB_FWHM / 2.3548, var = sa * sa + sh * sh;
  spot_weights c;
  for (int k = 1; k <= SPOT_RECORDS; ++k) {
    spot_record r;
    r.position = k;
    double range = 0, central = 0;
    view_geometry((k - 15.5) * 10.0 / 3.0 * DEG, range, central);
    const double along = SPOT_LINE_SPACING * std::cos(central) / range / DEG;   // degrees
    double w[SPOTS], sum = 0.0;
    for (int l = 0; l < SPOTS; ++l) {
      const double dy = (l / 3 - 1) * along, dx = (l % 3 - 1) * SPOT_ACROSS;
      w[l] = std::exp(-(dx * dx + dy * dy) / (2.0 * var));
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

// A-priori statistics from given sample statistics: the 100 levels plev (hPa, top to
// bottom; the 101st pressure, the surface element, is the last level's), the mean and the
// covariance (column by column) of the 101 temperatures (the 100 levels and the surface
// air) and of the 56 water-layer relative humidities (percent); every value written with its
// nine significant digits.
inline apriori apriori_of(const std::vector<float>& plev, const std::vector<double>& tmean,
                          const std::vector<double>& tcov, const std::vector<double>& hmean,
                          const std::vector<double>& hcov) {
  apriori c;
  c.pressure = plev;
  c.pressure.resize(APRIORI_LEVELS, plev.empty() ? 1000.0f : plev.back());
  for (float& p : c.pressure) p = l2coef::decimal_sig(p, 9);
  for (double v : tmean) c.tmean.push_back(l2coef::decimal_sig(v, 9));
  for (double v : tcov) c.tcov.push_back(l2coef::decimal_sig(v, 9));
  for (double v : hmean) c.hmean.push_back(l2coef::decimal_sig(v, 9));
  for (double v : hcov) c.hcov.push_back(l2coef::decimal_sig(v, 9));
  return c;
}

}  // namespace l2mw
