// Truth atmospheres (kit_truth.h).
#include "kit_truth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "instrument.h"
#include "kit_grid.h"
#include "kit_linalg.h"
#include "kit_spots.h"
#include "l2_emissivity.h"
#include "l2_rad.h"

namespace l2kit {

// Builds a complete level-2 scene from a seed and a viewing geometry: latitude-dependent reference
// profiles plus random perturbations, then surface and clouds. draw_truth holds the order: it
// zeroes the record, sets geometry, temperatures and surface pressure, then derives the surface
// level and the layer amounts, which read those values back from the record. reference_truth takes
// the same path with no random part. Every random number comes from one stream, so adding,
// removing or moving a draw changes all later values for the same seed. Pressure levels,
// perturbation patterns and gravity factors are computed on first use and then shared.
const float SURFACE_HINGE_NU[SURFACE_HINGES] = {650,  670,  690,  710,  730,  750,  770,  790,  820,  850,  880,
                                                910,  940,  970,  1000, 1030, 1050, 1080, 1110, 1150, 1180, 1210,
                                                1240, 1270, 1300, 1350, 1400, 1450, 1500, 1550, 1600, 1650, 2100,
                                                2150, 2200, 2250, 2300, 2400, 2450, 2500, 2600, 2700};

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

// Uniform and normal numbers from a seed.
class rng {
 public:
  explicit rng(uint64_t seed) : s_(seed) {}
  double uniform() { return s_.uniform(); }
  double between(double a, double b) { return s_.between(a, b); }
  // Box-Muller transform. Each call takes two uniform numbers and drops the sine partner, so no
  // state is carried from one normal number to the next.
  double normal() {
    const double u1 = 1.0 - s_.uniform(), u2 = s_.uniform();   // u1 in (0, 1]
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * PI * u2);
  }

 private:
  synthmodel::random_stream s_;
};

// Piecewise-linear interpolation in the knots (x ascending), constant beyond the ends.
double knots(const double* x, const double* y, int n, double v) {
  // The two end tests also guarantee that the search below stops inside the table, because v is
  // then strictly below x[n - 1].
  if (v <= x[0]) return y[0];
  if (v >= x[n - 1]) return y[n - 1];
  int i = 1;
  while (x[i] < v) ++i;
  const double w = (v - x[i - 1]) / (x[i] - x[i - 1]);
  return y[i - 1] + w * (y[i] - y[i - 1]);
}

// Fixed scale height of 7 km, used to look up the reference profiles: 1013.25 hPa gives 0 km and
// 101.325 hPa about 16.1 km. layer_gravity_factor integrates the real temperature instead.
double altitude_km(double p) { return 7.0 * std::log(1013.25 / p); }

// Regime weights (tropical, mid-latitude, subarctic) of a latitude.
void regime_weights(double lat, double& wt, double& wm, double& wa) {
  // The tropical weight reaches 0 at 40 degrees and the subarctic one starts at 55, so they never
  // overlap and wm stays within 0 to 1. At 30 degrees wt = 10 / 25 = 0.4, wa = 0 and wm = 0.6.
  const double a = std::fabs(lat);
  wt = std::clamp((40.0 - a) / 25.0, 0.0, 1.0);
  wa = std::clamp((a - 55.0) / 20.0, 0.0, 1.0);
  wm = 1.0 - wt - wa;
}

// Support-level pressures (the grid's levels 2..101), ascending.
const std::vector<double>& support_levels() {
  static const std::vector<double> p = [] {
    std::vector<double> v(LAYERS);
    // Index k holds level k + 2, the bottom of layer k + 1. A zero-based index therefore means the
    // same layer in the level arrays and in the layer amounts.
    for (int k = 0; k < LAYERS; ++k) v[k] = level_pressure(k + 2);
    return v;
  }();
  return p;
}

// Patterns of a correlation matrix exp(-(ln p_i - ln p_j)^2 / (2 L^2)) on the support
// levels: sqrt(lambda_k) e_k for the leading eigenvectors that carry 99.9 % of the trace.
class eof_set {
 public:
  explicit eof_set(double L) {
    const std::vector<double>& p = support_levels();
    const int n = LAYERS;
    std::vector<double> r(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double d = std::log(p[i] / p[j]);
        r[static_cast<size_t>(i) * n + j] = std::exp(-d * d / (2.0 * L * L));
      }
    std::vector<double> values, vectors;
    symmetric_eigen(r, n, values, vectors);
    double total = 0.0, sum = 0.0;
    // Rounding can leave tiny negative eigenvalues in a matrix this smooth. They count as 0 here
    // and below, where the square root would otherwise give NaN.
    for (double v : values) total += std::max(v, 0.0);
    // Stops at the first k that reaches the share of the trace, so it relies on the eigenvalues
    // coming largest first, with eigenvector k in row k of vectors.
    for (int k = 0; k < n && sum < 0.999 * total; ++k) {
      const double lam = std::max(values[k], 0.0);
      sum += lam;
      std::vector<double> e(n);
      for (int i = 0; i < n; ++i) e[i] = std::sqrt(lam) * vectors[static_cast<size_t>(k) * n + i];
      patterns_.push_back(std::move(e));
    }
  }
  // A perturbation of unit variance (nearly) at every level.
  std::vector<double> draw(rng& r) const {
    // Independent unit normals times the scaled patterns sum to a vector whose covariance is the
    // correlation matrix, less the small truncated part. The number of normals used equals the
    // number of patterns, which is fixed for each set.
    std::vector<double> x(LAYERS, 0.0);
    for (const auto& e : patterns_) {
      const double z = r.normal();
      for (int i = 0; i < LAYERS; ++i) x[i] += z * e[i];
    }
    return x;
  }

 private:
  std::vector<std::vector<double>> patterns_;
};

// The perturbation patterns of the truth, one set per correlation length.
enum pattern_kind { TEMPERATURE_PATTERNS, HUMIDITY_PATTERNS, OZONE_PATTERNS, TRACE_PATTERNS };
const eof_set& eofs(pattern_kind k) {
  // The order must follow pattern_kind, which is used as the index. All four decompositions run at
  // the first call, whichever set is asked for.
  static const eof_set sets[] = {eof_set(0.5), eof_set(0.35), eof_set(0.6), eof_set(0.8)};
  return sets[k];
}

// Reference altitude (km) of every layer of the kit's grid: hypsometric integration of the
// mid-latitude reference temperature from 1013.25 hPa (z = 0) up; and its gravity factor.
const std::vector<double>& layer_gravity_factor() {
  static const std::vector<double> f = [] {
    std::vector<double> g(LAYERS);
    for (int L = 1; L <= LAYERS; ++L) {
      const double p = layer_pressure(L);
      // z = integral of R T / g d ln p, in 200 steps of ln p from 1013.25 hPa.
      const double lo = std::log(1013.25), hi = std::log(p);
      // Midpoint rule, started again from 1013.25 hPa for each layer. 29.27 m/K is the gas
      // constant of dry air over gravity. For a layer pressure above 1013.25 hPa, lo - hi is
      // negative, so z is below 0 and the factor slightly above 1.
      double z = 0.0;
      const int steps = 200;
      for (int i = 0; i < steps; ++i) {
        const double lp = lo + (hi - lo) * (i + 0.5) / steps;
        z += 29.27 * reference_temperature(std::exp(lp), 45.0) * (lo - hi) / steps;   // m
      }
      const double r = EARTH_RADIUS_KM / (EARTH_RADIUS_KM + z * 1e-3);
      g[L - 1] = r * r;
    }
    return g;
  }();
  return f;
}

// Level temperature at pressure p from the support-level temperatures, linear in ln p and
// constant beyond the first and last level.
double temperature_at(const float* tlev, double p) {
  const std::vector<double>& pl = support_levels();
  if (p <= pl[0]) return tlev[0];
  if (p >= pl[LAYERS - 1]) return tlev[LAYERS - 1];
  int k = 1;
  while (pl[k] < p) ++k;
  const double w = std::log(p / pl[k - 1]) / std::log(pl[k] / pl[k - 1]);
  return tlev[k - 1] + w * (tlev[k] - tlev[k - 1]);
}

// Layer amounts and surface of a state whose temperatures are set.
struct gas_perturbations {
  // Draws of about unit spread; fill_layers multiplies them by the standard deviation of each gas.
  // The noise and shift members below are already in units of the logarithm.
  std::vector<double> rh, o3, co, ch4;   // at the support levels (ln factors)
  // Left empty when there is no layer noise, which fill_layers tests before indexing.
  std::vector<double> rh_noise, o3_noise;   // per layer, ln factors (training states)
  double rh_shift = 0, o3_shift = 0, co_shift = 0, ch4_shift = 0;
};

// Needs TAirSup and PSurfStd in their final form, since saturation and relative humidity follow
// from them. A null gp gives the unperturbed reference amounts. It draws no random numbers itself.
void fill_layers(level2_data& rec, double lat, double land, const gas_perturbations* gp) {
  const double ptrop = reference_tropopause(lat);
  const double rh0 = 0.8 * (1.0 - land) + 0.6 * land;
  const double ps = rec.PSurfStd;
  const double gl = normal_gravity(lat);
  const std::vector<double>& gref = layer_gravity_factor();
  for (int L = 1; L <= LAYERS; ++L) {
    const int i = L - 1;
    const double p = layer_pressure(L);
    const double t = temperature_at(rec.TAirSup, p);
    const double air = air_column(level_pressure(L + 1) - level_pressure(L), gl * gref[i]);
    // High up, the saturation pressure can exceed the air pressure: at 260 K and 1 hPa it is about
    // 1.96 hPa. The cap keeps the mixing ratio below 1.
    const double sat = std::min(saturation_pressure(t) / p, 0.9);
    double v;
    if (p >= ptrop) {
      // Gives rh0 at the surface and falls nearly linearly with pressure: over sea at p / ps = 0.5
      // it is 0.8 x 0.48 / 0.98 = 0.39. The floor on the next line leaves dry layers a nonzero
      // value for the perturbation to multiply.
      double rh = rh0 * std::max(p / ps - 0.02, 0.0) / 0.98;
      rh = std::max(rh, 0.01);
      if (gp) rh *= std::exp(0.35 * gp->rh[i] + gp->rh_shift + (gp->rh_noise.empty() ? 0.0 : gp->rh_noise[i]));
      // Limited after the perturbation, shift and noise, so that none of them can push a layer
      // past saturation.
      v = std::clamp(rh, 0.01, 1.0) * sat;
    } else {
      // Runs from 0 at the tropopause to 1 at 1 hPa in ln p. With the tropopause at 100 hPa, 10
      // hPa gives 0.5 and so 5.25 ppmv.
      const double up = std::clamp(std::log(ptrop / p) / std::log(ptrop), 0.0, 1.0);
      v = 4e-6 + 2.5e-6 * up;
      if (gp) v *= std::exp(0.2 * gp->rh[i] + 0.4 * gp->rh_shift + (gp->rh_noise.empty() ? 0.0 : gp->rh_noise[i]));
      v = std::min(v, sat);
    }
    double o3 = reference_o3(p, lat), co = reference_co(p, lat) * (1.0 + 0.2 * land), ch4 = reference_ch4(p, lat);
    if (gp) {
      o3 *= std::exp((p > ptrop ? 0.25 : 0.15) * gp->o3[i] + gp->o3_shift + (gp->o3_noise.empty() ? 0.0 : gp->o3_noise[i]));
      co *= std::exp(0.3 * gp->co[i] + gp->co_shift);
      ch4 *= std::exp((p > ptrop ? 0.02 : 0.08) * gp->ch4[i] + gp->ch4_shift);
    }
    rec.H2OCDSup[i] = static_cast<float>(v * air);
    rec.O3CDSup[i] = static_cast<float>(o3 * air);
    rec.COCDSup[i] = static_cast<float>(co * air);
    rec.CH4CDSup[i] = static_cast<float>(ch4 * air);
  }
}

void set_surface_hinges(level2_data& rec, const float* emis) {
  rec.numHingeSurf = SURFACE_HINGES;
  for (int h = 0; h < SURFACE_HINGES; ++h) {
    rec.freqEmis[h] = SURFACE_HINGE_NU[h];
    rec.emisIRStd[h] = emis[h];
    // An opaque surface reflects what it does not emit; dividing by pi spreads that evenly over
    // the hemisphere. An emissivity of 0.98 gives 0.00637.
    rec.rhoIRStd[h] = static_cast<float>((1.0 - emis[h]) / PI);
  }
}

void set_geometry(level2_data& rec, const fov_geometry& g) {
  rec.Time = g.time;
  rec.Latitude = g.lat;
  rec.Longitude = g.lon;
  set_view(rec, {g.scanang, g.satzen, g.satazi, g.solzen, g.solazi, g.sat_height});
  rec.topog = g.topog;
  rec.landFrac = g.land_frac;
  // 0.6 over sea rising to 0.9 over land.
  rec.emismwpar = 0.3f * g.land_frac + 0.6f;
  // Matches the two cloud frequencies, 500 and 2800, that draw_truth writes for each layer.
  rec.numHingeCloud = 2;
  // Exactly eight characters are copied, without a terminating null.
  std::memcpy(rec.prof_id, "kittruth", 8);
}

// The support level of the surface, the surface air temperature and nSurfSup.
void set_surface_level(level2_data& rec) {
  // Both values depend on PSurfStd, and the air temperature also on TAirSup, so this runs after
  // any noise or isothermal override of the temperatures.
  rec.nSurfSup = surface_level(rec.PSurfStd);
  rec.TSurfAir = static_cast<float>(temperature_at(rec.TAirSup, rec.PSurfStd));
}

}  // namespace

double reference_temperature(double p, double lat) {
  // Altitudes in km and temperatures in K. The counts passed to knots below must match the table
  // lengths, 9, 9 and 10.
  static const double tz[] = {0, 16.5, 20, 32, 47, 51, 71, 85, 100}, tt[] = {300, 194, 205, 227, 267, 268, 215, 190, 190};
  static const double mz[] = {0, 11, 20, 32, 47, 51, 71, 85, 100},
                      mt[] = {288.15, 216.65, 216.65, 228.65, 270.65, 270.65, 214.65, 187, 190};
  static const double az[] = {0, 1.5, 9, 20, 32, 47, 51, 71, 85, 100},
                      at[] = {262, 264, 220, 218, 225, 262, 262, 215, 190, 190};
  double wt, wm, wa;
  regime_weights(lat, wt, wm, wa);
  const double z = altitude_km(p);
  return wt * knots(tz, tt, 9, z) + wm * knots(mz, mt, 9, z) + wa * knots(az, at, 10, z);
}

double reference_tropopause(double lat) {
  double wt, wm, wa;
  regime_weights(lat, wt, wm, wa);
  return 100.0 * wt + 220.0 * wm + 300.0 * wa;
}

double reference_o3(double p, double lat) {
  double wt, wm, wa;
  regime_weights(lat, wt, wm, wa);
  const double peak = 8.0 * wt + 12.0 * wm + 20.0 * wa;
  const double x = std::log(p / peak);
  // A bell curve in ln p on a constant 30 ppb. In the mid-latitudes the curve adds only about 1.5
  // ppb at 500 hPa, so the constant sets the tropospheric ozone.
  return 8e-6 * std::exp(-x * x / (2.0 * 0.9 * 0.9)) + 30e-9;
}

double reference_co(double p, double lat) {
  const double pt = reference_tropopause(lat);
  // Continuous at the tropopause, where the power is 1. With the tropopause at 220 hPa, the 12 ppb
  // floor takes over above roughly 7.7 hPa.
  return p >= pt ? 90e-9 : std::max(12e-9, 90e-9 * std::pow(p / pt, 0.6));
}

double reference_ch4(double p, double lat) {
  const double pt = reference_tropopause(lat);
  return p >= pt ? 1.8e-6 : std::max(0.2e-6, 1.8e-6 * std::pow(p / pt, 0.25));
}

double saturation_pressure(double t) {
  const double c = t - 273.15;
  // Magnus formulas for water and ice. Both give 6.112 hPa at 0 degrees Celsius, so there is no
  // jump at the switch.
  return c >= 0 ? 6.112 * std::exp(17.62 * c / (243.12 + c)) : 6.112 * std::exp(22.46 * c / (272.62 + c));
}

double temperature_sigma(double p, double lat) {
  // Knots in ln p, ascending as knots requires; a new entry needs its partner at the same place in
  // s.
  static const double lp[] = {std::log(0.005), std::log(1.0), std::log(3.0),   std::log(10.0),
                              std::log(30.0),  std::log(100.0), std::log(200.0), std::log(300.0),
                              std::log(500.0), std::log(700.0), std::log(850.0), std::log(1100.0)};
  static const double s[] = {5.0, 4.5, 3.5, 2.5, 2.0, 2.5, 3.0, 1.8, 1.6, 2.2, 3.5, 5.0};
  const double f = 0.7 + 0.3 * std::min(1.0, std::fabs(lat) / 60.0);
  // The lower limit matters near the equator: at 500 hPa the scaled value is 0.7 x 1.6 = 1.12 K,
  // which becomes 1.5 K.
  return std::clamp(f * knots(lp, s, 12, std::log(p)), 1.5, 5.0);
}

void support_pressures(float* plev) {
  for (int k = 0; k < LAYERS; ++k) plev[k] = static_cast<float>(level_pressure(k + 2));
}

int32_t surface_level(float psurf) {
  float plev[LAYERS];
  support_pressures(plev);
  const int32_t n = LAYERS;
  const float pmin = 200.0f, pmax = 1100.0f;
  return lsurface(n, plev, psurf, pmin, pmax);
}

// L counts from 1 and is not range-checked.
double reference_gravity_factor(int L) { return layer_gravity_factor()[L - 1]; }

float scan_angle_of(float satzen, float sat_height) {
  if (sat_height <= 0.0f) return satzen;
  // Law of sines in the triangle of Earth's centre, satellite and field. A zenith angle of 50
  // degrees seen from 705 km gives about 43.6 degrees at the satellite. The clamp below keeps
  // rounding from taking asin outside its domain.
  const double s = std::sin(satzen * DEG) * EARTH_RADIUS_KM / (EARTH_RADIUS_KM + sat_height);
  return static_cast<float>(std::asin(std::clamp(s, -1.0, 1.0)) / DEG);
}

double synoptic_sea_level_pressure(double lat, double lon) {
  const double y = lat * DEG, x = lon * DEG;
  // The longitude factors are whole numbers, so the field closes on itself at 360 degrees and has
  // no step at the date line.
  const double p = 1013.0 + 5.5 * std::sin(2.0 * y + 0.7) * std::cos(3.0 * x + 1.9) +
                   4.5 * std::cos(3.0 * y + 2.3) * std::sin(2.0 * x + 0.4) + 3.0 * std::sin(5.0 * y + 4.1) * std::sin(4.0 * x + 5.2);
  return std::clamp(p, 985.0, 1035.0);
}

void draw_truth(uint64_t seed, const fov_geometry& g, const truth_options& o, level2_data& rec) {
  // Later code relies on the zeros: a clear scene returns without setting numCloud, and unused
  // cloud layers must have zero fractions.
  std::memset(&rec, 0, sizeof rec);
  set_geometry(rec, g);
  rng r(seed);
  const double lat = g.lat;
  const double land = std::clamp(static_cast<double>(g.land_frac), 0.0, 1.0);
  const std::vector<double>& pl = support_levels();

  // Temperature and surface pressure.
  const std::vector<double> dt = eofs(TEMPERATURE_PATTERNS).draw(r);
  for (int k = 0; k < LAYERS; ++k)
    rec.TAirSup[k] = static_cast<float>(reference_temperature(pl[k], lat) + temperature_sigma(pl[k], lat) * dt[k]);
  const double slp_draw = 1013.0 + 8.0 * r.normal();
  const double psl = std::clamp(o.synoptic_pressure ? synoptic_sea_level_pressure(lat, g.lon) : slp_draw, 985.0, 1035.0);
  // Scale height from the reference temperature, not the drawn one: about 8434 m at 45 degrees.
  // Terrain at 1500 m then turns 1013 hPa into about 848 hPa. Heights below sea level count as 0,
  // and the limits keep the result inside the range surface_level accepts.
  const double hs = 29.27 * reference_temperature(1013.25, lat);
  rec.PSurfStd = static_cast<float>(std::clamp(psl * std::exp(-std::max(0.0, static_cast<double>(g.topog)) / hs), 300.0, 1095.0));

  gas_perturbations gp;
  gp.rh = eofs(HUMIDITY_PATTERNS).draw(r);
  gp.o3 = eofs(OZONE_PATTERNS).draw(r);
  gp.co = eofs(TRACE_PATTERNS).draw(r);
  // Shares the pattern set of CO but uses fresh normals, so the two gases vary independently.
  gp.ch4 = eofs(TRACE_PATTERNS).draw(r);
  gp.rh_shift = 0.25 * r.normal();
  gp.o3_shift = 0.1 * r.normal();
  gp.co_shift = 0.2 * r.normal();
  gp.ch4_shift = 0.0;
  rec.CO2ppmv = static_cast<float>(375.0 * (1.0 + r.between(-0.02, 0.02)));

  const bool day = g.solzen < 90.0f;
  const double sea_skin = 0.3 + 0.5 * r.normal();
  // Either branch makes one draw, so day and night scenes stay in step in the random stream.
  const double land_skin = day ? r.between(0.0, 8.0) : r.between(-4.0, 0.0);
  const double wind = r.between(0.0, 12.0);
  const double e0 = r.between(0.955, 0.98);
  // The upper end makes e0 - dip at least 0.92. Since e0 is at least 0.955, the range is never
  // empty: its top is 0.035 or more.
  const double dip = r.between(0.01, e0 - 0.92);
  // Drawn after the profile and surface numbers, which therefore match those of the same seed
  // without noise; the cloud draws that follow do not. The temperature noise goes in before
  // fill_layers, so saturation follows the noisy profile.
  if (o.layer_noise) {
    gp.rh_noise.resize(LAYERS);
    gp.o3_noise.resize(LAYERS);
    for (int k = 0; k < LAYERS; ++k) {
      rec.TAirSup[k] += static_cast<float>(0.5 * r.normal());
      gp.rh_noise[k] = 0.15 * r.normal();
      gp.o3_noise[k] = 0.1 * r.normal();
    }
  }

  // Replaces the drawn profile only now, so the draws are the same as for an ordinary scene, and
  // before the surface level and layer amounts are derived from it.
  if (o.isothermal)
    for (float& t : rec.TAirSup) t = o.iso_t;
  set_surface_level(rec);
  fill_layers(rec, lat, land, &gp);
  if (o.isothermal) {
    rec.TSurfStd = rec.TSurfAir = o.iso_t;
  } else {
    // The skin offset is chosen by the dominant surface, whereas the emissivity below is mixed by
    // land fraction.
    rec.TSurfStd = static_cast<float>(rec.TSurfAir + (land > 0.5 ? land_skin : sea_skin));
  }

  // Surface emissivity at the hinge points.
  float emis[SURFACE_HINGES], sea[SURFACE_HINGES];
  // The sea model is called only where its result counts. Over full land the ones filled in
  // otherwise get weight 0, and the emissivity table is not needed.
  if (land < 1.0 && !o.isothermal && !o.black_surface) {
    const int32_t n = SURFACE_HINGES;
    const float w = static_cast<float>(wind), theta = g.satzen;
    masuda(SURFACE_HINGE_NU, sea, n, w, theta);
  } else {
    std::fill(std::begin(sea), std::end(sea), 1.0f);
  }
  for (int h = 0; h < SURFACE_HINGES; ++h) {
    const double x = (SURFACE_HINGE_NU[h] - 1175.0) / 55.0;
    // The dip is centred at 1175 cm-1. With e0 = 0.97 and dip = 0.03, the hinge at 1180 gets about
    // 0.940, while the one at 910 stays at 0.97.
    const double e_land = e0 - dip * std::exp(-x * x);
    emis[h] = o.isothermal || o.black_surface ? 1.0f : static_cast<float>(land * e_land + (1.0 - land) * sea[h]);
  }
  set_surface_hinges(rec, emis);

  // Clouds.
  for (int j = 0; j < L2_CLOUD_LAYERS; ++j) {
    rec.cldFreq[j][0] = 500.0f;
    rec.cldFreq[j][1] = 2800.0f;
    rec.CldEmis[j][0] = rec.CldEmis[j][1] = 1.0f;
    rec.CldRho[j][0] = rec.CldRho[j][1] = 0.0f;
    rec.PCldTopStd[j] = L2_FILL;
    rec.TCldTopStd[j] = L2_FILL;
  }
  // All cloud numbers, including the spots of both layers, are drawn before any decision, so which
  // layers survive never shifts the values of another.
  const double u = r.uniform(), which = r.uniform();
  const double top_lo = reference_tropopause(lat) + 20.0;
  const double p_upper = r.between(top_lo, std::max(top_lo + 10.0, 500.0));
  const double p_lower = r.between(550.0, 950.0);
  const double f_upper = r.between(0.05, 0.8), f_lower = r.between(0.05, 0.8);
  double spot[2][9];
  for (auto& layer : spot)
    for (double& s : layer) s = r.normal();
  if (!o.clouds || u < 0.25) return;
  const double ps = rec.PSurfStd;
  struct candidate {
    double p, f;
    // Row of spot belonging to this layer, so it keeps its own spot draws when it is the only one
    // and moves to index 0.
    int k;
  };
  // One layer (u below 0.6): the upper or the lower one, whichever lies above the surface
  // when the drawn one does not; two layers: both that lie above the surface.
  std::vector<candidate> layers;
  // Over high terrain this can drop layers: at 700 hPa a lower cloud at 800 hPa fails, and a scene
  // meant for two layers has one. If both fail, the scene is clear although u asked for cloud.
  const bool upper_ok = p_upper < ps - 50.0, lower_ok = p_lower < ps - 50.0;
  const bool two = u >= 0.6;
  // The upper layer goes in first, so with two layers index 0 has the lower pressure.
  if (upper_ok && (two || which < 0.5 || !lower_ok)) layers.push_back({p_upper, f_upper, 0});
  if (lower_ok && (two || layers.empty())) layers.push_back({p_lower, f_lower, 1});
  rec.numCloud = static_cast<int32_t>(layers.size());
  for (size_t j = 0; j < layers.size(); ++j) {
    rec.PCldTopStd[j] = static_cast<float>(layers[j].p);
    rec.TCldTopStd[j] = static_cast<float>(temperature_at(rec.TAirSup, layers[j].p));
    // Working in the logit keeps every spot strictly between 0 and 1. For f = 0.8 the logit is
    // 1.386, and a draw of +1 gives a fraction of about 0.90.
    const double logit = std::log(layers[j].f / (1.0 - layers[j].f));
    for (int s = 0; s < 9; ++s)
      rec.cldfrc_spot[j][s] = static_cast<float>(1.0 / (1.0 + std::exp(-(logit + 0.8 * spot[layers[j].k][s]))));
  }
  for (int s = 0; s < 9; ++s) {
    // Taken before either fraction changes, so both are divided by the same sum: 0.8 and 0.7
    // become 0.533 and 0.467. With one layer the second term is 0.
    const double total = static_cast<double>(rec.cldfrc_spot[0][s]) + rec.cldfrc_spot[1][s];
    if (total > 1.0)
      for (int j = 0; j < 2; ++j) rec.cldfrc_spot[j][s] = static_cast<float>(rec.cldfrc_spot[j][s] / total);
  }
  // Averaged after the scaling, so the mean agrees with the stored spot fractions.
  for (int j = 0; j < rec.numCloud; ++j) {
    double m = 0;
    for (int s = 0; s < 9; ++s) m += rec.cldfrc_spot[j][s];
    rec.cldfrc_mean[j] = static_cast<float>(m / 9.0);
  }
}

void reference_truth(level2_data& rec) {
  std::memset(&rec, 0, sizeof rec);
  // The default geometry supplies the rest: nadir view, solar zenith angle 120 degrees, sea at
  // height 0.
  fov_geometry g;
  g.lat = 45.0;
  g.sat_height = 0.0f;
  set_geometry(rec, g);
  const std::vector<double>& pl = support_levels();
  for (int k = 0; k < LAYERS; ++k) rec.TAirSup[k] = static_cast<float>(reference_temperature(pl[k], 45.0));
  rec.PSurfStd = 1013.0f;
  rec.CO2ppmv = 375.0f;
  set_surface_level(rec);
  // Follows the temperatures and surface pressure as in draw_truth; the null pointer switches off
  // every perturbation.
  fill_layers(rec, 45.0, 0.0, nullptr);
  rec.TSurfStd = rec.TSurfAir;
  float emis[SURFACE_HINGES];
  std::fill(std::begin(emis), std::end(emis), 0.98f);
  set_surface_hinges(rec, emis);
  rec.numCloud = 0;
}

}  // namespace l2kit
