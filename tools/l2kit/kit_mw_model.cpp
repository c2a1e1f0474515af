// The microwave scenes of the kit (kit_mw_model.h).
#include "kit_mw_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kit_eval.h"
#include "kit_files.h"
#include "kit_grid.h"
#include "kit_truth.h"
#include "l2_coef_files.h"
#include "l2_rad.h"
#include "mw_models.h"
#include "mw_transmittance.h"
#include "science.h"
#include "vesk_rta_common.h"

namespace l2kit {

namespace {

constexpr double DEG = 3.14159265358979323846 / 180.0;
// The trainer writes the same 1.45 as a literal in dry_rows for the mean pressure of layer 1, so
// the two must change together.
constexpr double TOP_LAYER_PRESSURE_RATIO = 1.45;   // mean pressure of the top layer: p(1) / 1.45
constexpr float SEA_ICE_LATITUDE = 42.0f;
constexpr float MULTI_YEAR_BELOW = 262.0f, SNOW_BELOW = 271.15f, LOW_SCATTERING_SNOW_BELOW = 262.0f;
constexpr float OPEN_OCEAN_LAND = 0.01f;
// With a ratio of 1 the physical path of mw_path gives the reflected path the same transmittances
// as the direct one.
constexpr float SPECULAR_RATIO = 1.0f;

// An emissivity spectrum of the hinge frequencies at frequency f, linear in frequency, held
// beyond the ends.
float hinge_value(const float* e, float f) {
  if (f <= mw_hinge_freq[0]) return e[0];
  for (int k = 1; k < MW_HINGES; ++k)
    if (f <= mw_hinge_freq[k]) {
      const float w = (f - mw_hinge_freq[k - 1]) / (mw_hinge_freq[k] - mw_hinge_freq[k - 1]);
      return e[k - 1] + w * (e[k] - e[k - 1]);
    }
  return e[MW_HINGES - 1];
}

// Coefficients of channel chan in the coefficient store.
struct store_set {
  const float *pc, *tref, *pbot, *c;
  int32_t nc;
};

}  // namespace

void load_mw_model() {
  int32_t status = 0;
  const int32_t iprt = 0;
  read_mw_trcoef(iprt, freqs.nchan_amsu, &freqs.freq[freqs_amsu_index(1)], LID_AMSU, vesk_rta_common.mw_amsu, status);
  // The HSB read is skipped once the AMSU read has failed, so the status printed below belongs to
  // the first file that failed.
  if (status == 0)
    read_mw_trcoef(iprt, freqs.nchan_hsb, &freqs.freq[freqs_hsb_index(1)], LID_HSB, vesk_rta_common.mw_hsb, status);
  if (status != 0) {
    std::fprintf(stderr, "the microwave coefficient files (2002, 2003) cannot be read (status %d)\n", status);
    std::exit(1);
  }
  amsu_nedt(&freqs.freq[freqs_amsu_index(1)], &freqs.nedt[freqs_amsu_index(1)], freqs.nchan_amsu);
  mhs_nedt(&freqs.freq[freqs_hsb_index(1)], &freqs.nedt[freqs_hsb_index(1)], freqs.nchan_hsb);
  // One loop covers both sounders because it runs from the first HSB slot to the last AMSU slot.
  // It relies on the HSB slots standing before the AMSU slots in the channel table.
  for (int s = freqs_hsb_index(1); s <= freqs_amsu_index(MW_AMSU_CHANNELS); ++s) freqs.noise[s] = freqs.nedt[s];
}

float mw_nedt(int chan) {
  return chan <= MW_AMSU_CHANNELS ? freqs.nedt[freqs_amsu_index(chan)] : freqs.nedt[freqs_hsb_index(chan - MW_AMSU_CHANNELS)];
}

const float* mw_grid() {
  static const struct grid {
    float p[LAYERS];
    grid() { support_pressures(p); }
  } g;
  return g.p;
}

float mw_surface_air(const level2_data& rec) {
  const float* p = mw_grid();
  // The lower bound of 2 keeps the index n - 2 valid for the two levels that enclose the surface.
  const int n = std::clamp(static_cast<int>(rec.nSurfSup), 2, LAYERS);
  const float* t = rec.TAirSup;
  // With levels at 1000 and 1020 hPa, 290 and 292 K, and a surface at 1015 hPa, this gives 290 + 2
  // x 15 / 20 = 291.5 K. A surface pressure outside the two levels extrapolates along the same
  // line.
  return t[n - 2] + (t[n - 1] - t[n - 2]) * (rec.PSurfStd - p[n - 2]) / (p[n - 1] - p[n - 2]);
}

mw_surface mw_truth_surface(const level2_data& rec, float satzen, float scanang) {
  mw_surface s;
  const float lf = std::clamp(rec.landFrac, 0.0f, 1.0f);
  const float ta = mw_surface_air(rec);
  const float cos_t = static_cast<float>(std::cos(satzen * DEG)), sin2_t = 1.0f - cos_t * cos_t;
  const float sc = static_cast<float>(std::sin(scanang * DEG)), s2scan = sc * sc;
  const bool ice = std::fabs(rec.Latitude) >= SEA_ICE_LATITUDE && ta < MW_T_FREEZE_SEA;
  const int32_t ice_class = ta < MULTI_YEAR_BELOW ? MW_SEAICE_MULTI_YEAR : MW_SEAICE_FIRST_YEAR;
  const bool snow = ta < SNOW_BELOW;
  const int32_t snow_class = ta < LOW_SCATTERING_SNOW_BELOW ? MW_SNOW_LOW : MW_SNOW_HIGH;
  const float t_sea = std::max(rec.TSurfStd, MW_T_FREEZE_SEA);
  for (int c = 1; c <= MW_KIT_CHANNELS; ++c) {
    const float f = mw_channel(c).freq;
    const float land = snow ? hinge_value(mw_class_emissivity(snow_class), f) : MW_EMIS_LAND;
    const float water = ice ? hinge_value(mw_class_emissivity(ice_class), f) : sea_emissivity(f, t_sea, cos_t, sin2_t, s2scan);
    // The emissivity is blended by area even though the class below is a single choice: a land
    // fraction of 0.3 with 0.95 over land and 0.5 over water gives 0.285 + 0.35 = 0.635.
    s.emis[c - 1] = lf * land + (1.0f - lf) * water;
  }
  if (lf > 0.5f) {
    s.surface_class = snow ? snow_class : MW_LAND;
    s.lambertian = true;
  } else {
    // Ice is tested before the coast limit, so a frozen scene with a land fraction of 0.3 is
    // classed as sea ice, not coast.
    s.surface_class = ice ? ice_class : lf > OPEN_OCEAN_LAND ? MW_COAST : MW_OCEAN;
    s.lambertian = false;
  }
  return s;
}

void mw_layers(const level2_data& rec, int n, bool whole, mw_column& c) {
  const float* p = mw_grid();
  c.n = n;
  float t[LAYERS];
  // The temperatures are copied because the bottom one may be replaced by its surface value, while
  // the record must stay unchanged.
  std::copy(rec.TAirSup, rec.TAirSup + n, t);
  c.fraction = 1.0;
  if (!whole) {
    // For levels at 1000 and 1020 hPa and a surface at 1015 hPa the fraction is 0.75. Air, water
    // and liquid below stay those of the whole layer, so the caller has to scale the bottom
    // layer's depth by it, as mw_path does.
    c.fraction = (rec.PSurfStd - p[n - 2]) / (p[n - 1] - p[n - 2]);
    t[n - 1] = t[n - 2] + (t[n - 1] - t[n - 2]) * static_cast<float>(c.fraction);
  }
  const double g = normal_gravity(rec.Latitude);
  for (int L = 1; L <= n; ++L) {
    layer_state& l = c.layer[L - 1];
    const double top = L == 1 ? 0.0 : p[L - 2];
    l.p = L == 1 ? p[0] / TOP_LAYER_PRESSURE_RATIO : 0.5 * (p[L - 1] + top);
    l.t = L == 1 ? t[0] : 0.5 * (t[L - 1] + t[L - 2]);
    l.air = air_column(p[L - 1] - top, g * reference_gravity_factor(L));
    l.h2o = rec.H2OCDSup[L - 1];
    c.liquid[L - 1] = static_cast<double>(rec.lwCDSup[L - 1]) * MW_H2O_MOLECULE_MASS;
  }
}

bool mw_path(int chan, const level2_data& rec, float secant, bool physical, float* tau, float* taur) {
  const int32_t n = rec.nSurfSup;
  if (chan < 1 || chan > MW_KIT_CHANNELS || n < 2 || n > LAYERS) return false;
  if (!physical) {
    const int32_t ch = chan;
    return amsutau(ch, secant, tau, taur, rec, mw_grid()) == 0;
  }
  // Static storage is overwritten by each physical call, so these calls must not overlap between
  // threads.
  static mw_column col;
  mw_layers(rec, n, false, col);
  const mw_channel_def& d = mw_channel(chan);
  static double depth[MW_MAX_POINTS][LAYERS];
  for (int i = 0; i < d.points; ++i) {
    const mw_spectrum s = mw_spectrum_at(d.f[i]);
    double cum = 0;
    for (int L = 1; L <= n; ++L) {
      const auto a = mw_layer_depths(s, col.layer[L - 1], col.liquid[L - 1], secant);
      double sum = 0;
      for (double x : a) sum += x;
      if (L == n) sum *= col.fraction;
      cum += sum;
      depth[i][L - 1] = cum;
    }
  }
  // Transmittances are averaged, not depths: points of depth 0.1 and 3 give (0.905 + 0.050) / 2 =
  // 0.477, whereas their mean depth would give 0.212. The stored depths already contain the view
  // secant, so r is the reflected secant divided by the view secant.
  auto mean_trans = [&](int L, double r) {
    double t = 0;
    for (int i = 0; i < d.points; ++i) t += std::exp(-r * depth[i][L - 1]);
    return t / d.points;
  };
  for (int L = 1; L <= n; ++L) tau[L - 1] = static_cast<float>(mean_trans(L, 1.0));
  float r = rec.MWsecant_ratio;
  // The negated test also catches NaN, besides the fill value that mw_brightness sets for
  // Lambertian surfaces.
  if (!(r > 0.0f)) {
    // The logarithm turns the channel's mean transmittance back into one effective slant depth.
    // When that transmittance has underflowed to zero, the first passband point's depth stands in,
    // which keeps the total finite.
    const float total = tau[n - 1] > 0.0f ? -std::log(tau[n - 1]) : static_cast<float>(depth[0][n - 1]);
    // Dividing by the secant first yields the vertical depth that the diffusivity secant depends
    // on; the second division makes the result relative to the view path.
    r = mw_diffusivity_secant(total / secant) / secant;
  }
  for (int L = 1; L <= n; ++L) taur[L - 1] = static_cast<float>(mean_trans(L, r));
  return true;
}

bool mw_brightness(const level2_data& rec, float satzen, float scanang, bool physical, float* tb, mw_surface* surf) {
  // Filling comes before any return, so a channel that fails later keeps the fill value while the
  // others still get their temperatures.
  std::fill(tb, tb + MW_KIT_CHANNELS, L2_FILL);
  const mw_surface s = mw_truth_surface(rec, satzen, scanang);
  if (surf) *surf = s;
  const int32_t n = rec.nSurfSup;
  if (n < 2 || n > LAYERS) return false;
  static level2_data r;
  r = rec;
  // The ratio is set on a private copy, overriding whatever the caller's record holds, so the
  // surface type alone selects the reflected path.
  r.MWsecant_ratio = s.lambertian ? L2_FILL : SPECULAR_RATIO;
  const float secant = static_cast<float>(1.0 / std::cos(satzen * DEG));
  const float* p = mw_grid();
  float tlayer[LAYERS], tau[LAYERS], taur[LAYERS], abssun[LAYERS] = {};
  meantemp(n, p, r.PSurfStd, r.TAirSup, tlayer);
  bool ok = true;
  for (int c = 1; c <= MW_KIT_CHANNELS; ++c) {
    if (!mw_path(c, r, secant, physical, tau, taur)) {
      ok = false;
      continue;
    }
    // Channels 16-20 are passed on as 1-5, the numbering within their own sounder.
    const int32_t iprt = 0, ich = c <= MW_AMSU_CHANNELS ? c : c - MW_AMSU_CHANNELS, none = 0;
    const float freq = mw_channel(c).freq, zero = 0.0f, emis = s.emis[c - 1];
    float rdown = 0.0f;
    cldy_rad(iprt, ich, freq, n, p, r.PSurfStd, tau, taur, r.TAirSup, tlayer, tb[c - 1], r.TSurfStd, emis, zero, none,
             &zero, &zero, &zero, &zero, zero, abssun, zero, rdown, nullptr);
  }
  return ok;
}

void mw_compare(const std::vector<level2_data>& states, const std::vector<float>& secants, mw_channel_eval* e) {
  float fast[MW_KIT_CHANNELS], phys[MW_KIT_CHANNELS];
  for (const level2_data& s : states)
    for (float sec : secants) {
      // This inverts the secant that mw_brightness forms again from the angle: a secant of 2
      // becomes 60 degrees.
      const float satzen = static_cast<float>(std::acos(1.0 / sec) / DEG);
      const float scanang = scan_angle_of(satzen, SATELLITE_HEIGHT_KM);
      // If either model fails for any channel, the whole view is dropped, so no fill value enters
      // the sums and every channel gains the same count.
      if (!mw_brightness(s, satzen, scanang, false, fast) || !mw_brightness(s, satzen, scanang, true, phys)) continue;
      for (int c = 0; c < MW_KIT_CHANNELS; ++c) {
        const double d = static_cast<double>(fast[c]) - phys[c];
        // The sums are added to what e already holds, so the caller starts from zeroed elements
        // and may accumulate over several calls.
        e[c].bt_sum += d;
        e[c].bt_ssq += d * d;
        e[c].bt_max = std::max(e[c].bt_max, std::fabs(d));
        ++e[c].bt_n;
      }
    }
}

void mw_sensing(const level2_data& state, mw_channel_eval* e) {
  static level2_data r;
  r = state;
  r.MWsecant_ratio = SPECULAR_RATIO;
  float tau[LAYERS], taur[LAYERS];
  const int32_t n = r.nSurfSup;
  for (int c = 1; c <= MW_KIT_CHANNELS; ++c) {
    // A channel whose path is refused leaves its fields in e as they were.
    if (mw_path(c, r, 1.0f, false, tau, taur)) {
      e[c - 1].peak_fast = weighting_peak(tau, n);
      e[c - 1].surface_tau = tau[n - 1];
    }
    if (mw_path(c, r, 1.0f, true, tau, taur)) e[c - 1].peak_phys = weighting_peak(tau, n);
  }
}

}  // namespace l2kit
