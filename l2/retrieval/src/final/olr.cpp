// Outgoing longwave radiation: the band-model coefficient file and the band transfer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "fortran_io.h"
#include "l2_planck.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "zorb_olr.h"

namespace {

// Loads a band model of the longwave spectrum from a text file and uses it to turn a retrieved
// state into clear-sky and all-sky outgoing flux. read_model fills the tables in zorb_ret_control
// that the flux routines read, so load_olr has to succeed before ret_olr is of use. ret_olr
// extends copies of the profiles below the surface, has olr_getprof map them and the clouds to the
// model levels, averages emissivity into bands with olr_getsemis, and passes the results to
// veskolr, which sums layer, cloud-top and surface emission. A failed mapping leaves both fluxes
// at 0; a flux out of range is kept and reported through rc.
constexpr const char* LOAD_MODULE = "load_olr()";
constexpr float PI_OVER_1000 = 0.003141593f;      // radiance x cm-1 to flux in W/m2
constexpr float WATER_G_PER_MOLECULE = 2.9914937e-23f;
constexpr float CONTINUUM_SCALE = 2.1482382e25f;
constexpr float OLR_MIN = 50.0f, OLR_MAX = 500.0f;
constexpr float PSURF_MAX = 1100.0f;
constexpr float NO_CLOUD_TOP = 9999.0f;
constexpr int GAP_SWEEPS = 100;
constexpr float NO_BAND_VALUE = -999.9f, DEFAULT_BAND_VALUE = 0.95f;

// Logs the reason and returns the status unchanged, so a check can report and leave in one
// statement.
int32_t load_failed(int32_t status, const std::string& why) {
  vesk_msgf(ZORB_OLR_FILE, LOAD_MODULE, why.c_str());
  return status;
}

// Reads strictly in file order, since each count bounds the loops after it. Values go straight
// into zorb_ret_control, so after a failure the block holds whatever was read up to that point and
// only the returned status tells the caller so.
int32_t read_model(fortio::text_reader& in) {
  zorb_ret_control_block& z = zorb_ret_control;
  const auto bad = [&](const char* what) {
    return load_failed(OLR_READ_FAILED, std::string(what) + ": " + in.error_text());
  };
  if (in.read_record("(a80)", fortio::text(z.olr_vers)) != fortio::IO_OK) return bad("version line");
  int32_t lheader = 0;
  if (in.read_list(lheader) != fortio::IO_OK) return bad("number of header lines");
  if (lheader > OLR_HEADER_LINES || lheader < 0)
    return load_failed(OLR_TOO_MANY_HEADER_LINES, std::to_string(lheader) + " header lines, at most 16");
  z.olr_lheader = lheader;
  for (int32_t i = 0; i < lheader; ++i)
    if (in.read_record("(a80)", fortio::text(z.olr_header[i])) != fortio::IO_OK) return bad("header line");

  char description[60];
  struct count_rule {
    int32_t* value;
    int32_t low, high, status;
    const char* what;
  };
  const count_rule counts[] = {{&z.olr_nlev, 1, OLR_LEVELS, OLR_TOO_MANY_LEVELS, "levels"},
                               {&z.olr_nband, 0, OLR_BANDS, OLR_TOO_MANY_BANDS, "bands"},
                               {&z.olr_ncoef, 0, OLR_TABLES, OLR_TOO_MANY_TABLES, "coefficient tables"}};
  // Each count is checked before a loop uses it, because the arrays behind it have fixed sizes.
  // Bands and tables may be 0, but at least one level is needed: olr_getprof reads the deepest one
  // at index nlev - 1.
  for (const count_rule& c : counts) {
    if (in.read_record("(a60,i5)", fortio::text(description), *c.value) != fortio::IO_OK)
      return bad("number of levels, bands or tables");
    if (*c.value < c.low || *c.value > c.high)
      return load_failed(c.status, std::to_string(*c.value) + " " + c.what + ", outside " + std::to_string(c.low) +
                                       ".." + std::to_string(c.high));
  }

  const fortio::format level_format("(2f10.2,2e10.2e2)");
  for (int32_t k = 0; k < z.olr_nlev; ++k)
    if (in.read_record(level_format, z.olr_plev[k], z.olr_tref[k], z.olr_wref[k], z.olr_oref[k]) != fortio::IO_OK)
      return bad("level line");
  // veskolr divides the layer amounts by these references.
  for (int32_t k = 0; k < z.olr_nlev; ++k)
    if (z.olr_wref[k] == 0.0f || z.olr_oref[k] == 0.0f)
      return load_failed(OLR_ZERO_REFERENCE, "the reference water or ozone amount of level " + std::to_string(k + 1) +
                                                 " is 0");

  // Per band: edges and angle, then the 66 x 6 table values, level fastest.
  static float xx[OLR_LEVELS * OLR_TABLES];
  const fortio::format values_format("(7e10.2e2)");
  // veskolr adds all six coefficient terms whatever olr_ncoef is; clearing makes the tables that
  // are not loaded contribute nothing.
  std::memset(z.olr_coef, 0, sizeof z.olr_coef);
  for (int32_t b = 0; b < z.olr_nband; ++b) {
    // Neighbouring bands share a stored edge: the lower edge read for band b replaces the upper
    // edge read for band b - 1.
    if (in.read_record("(3f10.2)", z.olr_edge[b], z.olr_edge[b + 1], z.olr_angle[b]) != fortio::IO_OK)
      return bad("band line");
    // The whole of xx is read for each band, whatever olr_nlev and olr_ncoef are. The stride
    // between tables is therefore OLR_LEVELS, and the first level of the second table sits at
    // xx[66].
    if (in.read_record(values_format, xx) != fortio::IO_OK) return bad("coefficient table");
    for (int32_t m = 0; m < z.olr_ncoef; ++m)
      for (int32_t k = 0; k < z.olr_nlev; ++k) z.olr_coef[m][k][b] = xx[m * OLR_LEVELS + k];
  }

  // A separate pass, because the upper edge of a band is final only after the next band line has
  // been read.
  for (int32_t b = 0; b < z.olr_nband; ++b) {
    z.olr_width[b] = z.olr_edge[b + 1] - z.olr_edge[b];
    z.olr_centre[b] = 0.5f * (z.olr_edge[b + 1] + z.olr_edge[b]);
    olr_h2ocnt(z.olr_centre[b], z.olr_cs[b], z.olr_cf[b], z.olr_t0[b]);
    z.olr_cosang[b] = std::cos(z.olr_angle[b] * 3.1415927f / 180.0f);
  }
  // The first layer reaches up to pressure 0, so its thickness is its own pressure: levels at 10
  // and 30 give 10 and 20. The continuum term divides by these, so successive pressures must
  // differ.
  for (int32_t k = 0; k < z.olr_nlev; ++k) z.olr_dp[k] = k == 0 ? z.olr_plev[0] : z.olr_plev[k] - z.olr_plev[k - 1];
  return OLR_LOAD_OK;
}

// The quadratic through (x1, y1), (x2, y2), (x3, y3) at x.
double quadratic(double x, const double (&px)[3], const double (&py)[3]) {
  // Lagrange form: each term equals py[i] at px[i] and 0 at the other two points, so the sum
  // passes through all three. The px must be distinct.
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    double term = py[i];
    for (int j = 0; j < 3; ++j)
      if (j != i) term *= (x - px[j]) / (px[i] - px[j]);
    sum += term;
  }
  return sum;
}

// Pressure of model level k (1-based); level 0 is the top of the atmosphere.
float model_p(int32_t k) { return k <= 0 ? 0.0f : zorb_ret_control.olr_plev[k - 1]; }

}  // namespace

void load_olr(const int32_t& unit, int32_t& status) { status = read_model(fortio::text_unit(unit)); }

// Continuum coefficients at wavenumber nu: strength cs, relative temperature slope cf and
// reference temperature t0, which veskolr combines as cs x (1 - cf x (T - t0)). Below 559.4 all
// three stay 0, which switches the continuum off for the band.
void olr_h2ocnt(const float& nu, float& cs, float& cf, float& t0) {
  cs = cf = t0 = 0.0f;
  if (nu < 559.4f) return;
  if (nu == 559.4f)
    t0 = 303.0f;
  else if (nu <= 1030.0f)
    t0 = (900.0f - nu) * 0.053846154f + 303.0f;
  else if (nu <= 1230.0f)
    t0 = 296.0f;
  else if (nu <= 2192.0f)
    t0 = (1230.0f - nu) * (-0.043659043f) + 296.0f;
  else
    t0 = 338.0f;
  if (nu < 2192.0f) {
    float a;
    // The pieces meet at their limits: both neighbours give an exponent of 0.85 at 1000 (cs about
    // 7.08), 0.78 at 1100 and 0.741 at 1230. Changing one piece means adjusting the next to avoid
    // a jump.
    if (nu < 1000.0f)
      a = (900.0f - nu) * 0.001f + 0.95f;
    else if (nu < 1100.0f)
      a = (1000.0f - nu) * 0.0007f + 0.85f;
    else if (nu < 1230.0f)
      a = (1100.0f - nu) * 0.0003f + 0.78f;
    else
      a = (1230.0f - nu) * 0.00135f + 0.741f;
    cs = std::pow(10.0f, a);
    cf = nu > 1230.0f ? 0.02f - 9.971829e-6f * (nu - 1230.0f) : 0.02f;
  } else {
    // The quadratics serve all wavenumbers from 2192 up, so they extrapolate outside 2400 to 2600.
    // The CF values are absolute slopes; dividing by cs makes them relative like the other branch,
    // for example 0.0005087 / 0.0669 = 0.0076 at 2500.
    static constexpr double X[3] = {2400.0, 2500.0, 2600.0};
    static constexpr double CS[3] = {0.105, 0.0669, 0.0569};
    static constexpr double CF[3] = {0.000974, 0.0005087, 0.000328};
    cs = static_cast<float>(quadratic(nu, X, CS));
    cf = static_cast<float>(quadratic(nu, X, CF)) / cs;
  }
}

// Finds the 1-based level at or next below pressure x, searching upward from level min(m, n) of an
// ascending grid. On 100, 200, 300 an x of 250 gives 3 and an x of 200 gives 2. j = 0 means not
// found: x lies above the first level or below the last one searched.
void olr_findlev(const int32_t& n, const int32_t& m, const float* grid, const float& x, int32_t& j) {
  j = 0;
  if (n < 1 || x > grid[n - 1]) return;
  // Zero counts as positive, so an x equal to the deepest level searched is still seen as a
  // crossing; 300 in the grid above gives 3.
  const auto sign = [](float d) { return d >= 0.0f ? 1 : -1; };
  for (int32_t i = std::min(m, n) - 1; i >= 1; --i) {
    if (grid[i - 1] == x) {
      j = i;
      return;
    }
    if (sign(grid[i - 1] - x) != sign(grid[i] - x)) {
      j = i + 1;
      return;
    }
  }
}

// Linear in the logarithm of pressure through levels l - 1 and l. With 220 at 100 hPa and 240 at
// 200 hPa, key 1 gives 230 at 141.4 hPa.
void olr_interpol(const float* grid, const float* v, const int32_t& l, const float& x, float& out,
                  const int32_t& key) {
  // olr_findlev returns 1 only when x equals the first level, so that level's value is the exact
  // answer and no level above it is needed.
  if (l < 2) {
    out = v[0];
    return;
  }
  const float s = (v[l - 2] - v[l - 1]) / (std::log(grid[l - 2]) - std::log(grid[l - 1]));
  const float d = s * (std::log(x) - std::log(grid[l - 1]));
  // Key 2 reverses the slope beyond level l: in the example above, 282.8 hPa gives 240 - 10 = 230
  // where key 1 would give 250.
  out = key == 2 ? v[l - 1] - d : v[l - 1] + d;
}

// Band value = mean of the points inside the band, both edges included, so a point on a shared
// edge counts in both bands. Bands without a point are marked negative and then filled from their
// neighbours.
void olr_getsemis(const int32_t& n, const float* freq, const float* emis, float* out) {
  const zorb_ret_control_block& z = zorb_ret_control;
  const int32_t nb = z.olr_nband;
  for (int32_t b = 0; b < nb; ++b) {
    double sum = 0.0;
    int32_t used = 0;
    for (int32_t i = 0; i < n; ++i)
      if (freq[i] >= z.olr_edge[b] && freq[i] <= z.olr_edge[b + 1]) {
        sum += emis[i];
        ++used;
      }
    out[b] = used > 0 ? static_cast<float>(sum / used) : NO_BAND_VALUE;
  }
  // Filling in place carries a value to the right through a whole gap in one sweep, but to the
  // left by only one band per sweep, hence the repetition. Values 0.9, gap, gap, 0.8 become 0.9,
  // 0.9, 0.85, 0.8.
  for (int sweep = 0; sweep < GAP_SWEEPS; ++sweep) {
    for (int32_t b = 1; b < nb - 1; ++b) {
      if (out[b] >= 0.0f) continue;
      if (out[b - 1] > 0.0f && out[b + 1] > 0.0f)
        out[b] = 0.5f * (out[b - 1] + out[b + 1]);
      else if (out[b - 1] > 0.0f)
        out[b] = out[b - 1];
      else if (out[b + 1] > 0.0f)
        out[b] = out[b + 1];
    }
    if (nb > 1 && out[0] < 0.0f) out[0] = out[1];
    if (nb > 1 && out[nb - 1] < 0.0f) out[nb - 1] = out[nb - 2];
    if (std::none_of(out, out + nb, [](float e) { return e < 0.0f; })) break;
  }
  // Reached with gaps mainly when no point fell into a band at all, as with n = 0.
  for (int32_t b = 0; b < nb; ++b)
    if (out[b] < 0.0f) out[b] = DEFAULT_BAND_VALUE;
}

// Maps the profiles to model levels 1..nsfc and finds each cloud's level and temperature. Returns
// 0, or OLR_RC_MAPPING as soon as a needed pressure is not covered by levels 1..lowlev of pobs;
// the outputs are then only partly set. pcldtop may be changed.
int32_t olr_getprof(const int32_t& nlev, const int32_t& lowlev, const float* pobs, const float* tair,
                    const float* h2ocd, const float* ozocd, const float& psurf, const float& tsurf,
                    const int32_t& ncld, float* pcldtop, int32_t& nsfc, int32_t* nclev, float* tcld, float* tin,
                    float* watin, float* ozoin) {
  const zorb_ret_control_block& z = zorb_ret_control;
  const int32_t nm = z.olr_nlev;
  const float deepest = z.olr_plev[nm - 1];
  const int32_t key_linear = 1;
  // A surface deeper than the model's last level, up to PSURF_MAX, uses that last layer, which
  // veskolr then stretches instead of thinning.
  if (psurf > deepest) {
    nsfc = nm;
    if (psurf > PSURF_MAX) return OLR_RC_MAPPING;
  } else {
    olr_findlev(nm, nm, z.olr_plev, psurf, nsfc);
    if (nsfc == 0) return OLR_RC_MAPPING;
  }
  for (int32_t c = 0; c < ncld; ++c) {
    // A cloud top outside the atmosphere above the surface is a cloud at the surface.
    if (pcldtop[c] <= 0.0f || pcldtop[c] >= deepest || pcldtop[c] > psurf) {
      // With the top at psurf in layer nsfc, the path above the cloud equals the clear path to the
      // surface.
      pcldtop[c] = psurf;
      nclev[c] = nsfc;
    } else {
      olr_findlev(nm, nm, z.olr_plev, pcldtop[c], nclev[c]);
      if (nclev[c] == 0) return OLR_RC_MAPPING;
    }
    // Tests the value after the replacement above: a cloud moved to the surface takes the skin
    // temperature only if psurf is at or below the deepest model level, otherwise the air
    // temperature at psurf.
    if (pcldtop[c] <= 0.0f || pcldtop[c] >= deepest) {
      tcld[c] = tsurf;
    } else {
      int32_t l = 0;
      olr_findlev(nlev, lowlev, pobs, pcldtop[c], l);
      if (l == 0) return OLR_RC_MAPPING;
      olr_interpol(pobs, tair, l, pcldtop[c], tcld[c], key_linear);
    }
  }
  for (int32_t i = 0; i < nsfc; ++i) {
    int32_t l = 0;
    // Model level nsfc lies at or below the surface, which is why the profiles must reach beyond
    // the surface level.
    olr_findlev(nlev, lowlev, pobs, z.olr_plev[i], l);
    if (l == 0) return OLR_RC_MAPPING;
    olr_interpol(pobs, tair, l, z.olr_plev[i], tin[i], key_linear);
    olr_interpol(pobs, h2ocd, l, z.olr_plev[i], watin[i], key_linear);
    olr_interpol(pobs, ozocd, l, z.olr_plev[i], ozoin[i], key_linear);
  }
  return 0;
}

// Steps down through the layers with taudn as the running transmittance from the top of the
// atmosphere. Clear sky and each cloud layer are summed separately in one pass and are weighted by
// cloud fraction only at the end.
void veskolr(const float& psurf, const float& tsurf, const int32_t& nsfc, const float* tin, const float* watin,
             const float* ozoin, const float* tcld, const float* semis, const int32_t& ncld, const int32_t* nclev,
             const float* cldfrc, const float* pcldtop, const float (*cemis)[OLR_BANDS], float& clrolr, float& olr) {
  const zorb_ret_control_block& z = zorb_ret_control;
  const int32_t nb = z.olr_nband;
  float tauup[OLR_BANDS], taulev[OLR_BANDS], taudn[OLR_BANDS], work[OLR_BANDS];
  float partial[L2_CLOUD_LAYERS][OLR_BANDS] = {};
  // cldolr collects the air emission above each cloud; cldolr_surf is the emission of the cloud
  // top itself, not of the ground.
  double clr = 0.0, cldolr[L2_CLOUD_LAYERS] = {}, cldolr_surf[L2_CLOUD_LAYERS] = {};
  std::fill(taudn, taudn + nb, 1.0f);

  for (int32_t k = 1; k <= nsfc; ++k) {
    const float tav = k == 1 ? tin[0] : 0.5f * (tin[k - 2] + tin[k - 1]);
    // Departure from the reference temperature of the same layer, averaged over the same two
    // levels as tav so that the two are comparable.
    const float f = k == 1 ? tav - z.olr_tref[0] : tav - 0.5f * (z.olr_tref[k - 2] + z.olr_tref[k - 1]);
    const float w = watin[k - 1] / z.olr_wref[k - 1];
    const float o = ozoin[k - 1] / z.olr_oref[k - 1];
    const float sw = std::sqrt(w), so = std::sqrt(o);
    const float p_above = model_p(k - 1), p_here = model_p(k);
    for (int32_t b = 0; b < nb; ++b) {
      // taudn still belongs to the layer above here; it must be saved before it is replaced
      // further down.
      tauup[b] = taudn[b];
      float t = z.olr_coef[0][k - 1][b];
      if (f != 0.0f) t += f * z.olr_coef[1][k - 1][b];
      t += sw * z.olr_coef[2][k - 1][b] + w * z.olr_coef[3][k - 1][b] + so * z.olr_coef[4][k - 1][b] +
           o * z.olr_coef[5][k - 1][b];
      // Water-vapour continuum.
      work[b] = z.olr_cs[b] * (1.0f - z.olr_cf[b] * (tav - z.olr_t0[b])) / z.olr_cosang[b];
      if (work[b] > 0.0f)
        t += work[b] * (watin[k - 1] * WATER_G_PER_MOLECULE) * (watin[k - 1] / CONTINUUM_SCALE) *
             (z.olr_plev[k - 1] / z.olr_dp[k - 1]);
      // taulev is an optical depth from here until the exponential below. The cloud's share is
      // taken from the full layer, so it has to come before the thinning at the surface; otherwise
      // a cloud in the surface layer would be thinned twice.
      taulev[b] = t;
    }
    // Transmittance from the top of the layer down to a cloud top inside it.
    for (int32_t c = 0; c < ncld; ++c)
      if (nclev[c] == k)
        for (int32_t b = 0; b < nb; ++b)
          partial[c][b] = std::min(std::exp(-taulev[b] * (pcldtop[c] - p_above) / (p_here - p_above)), 1.0f);
    // The layer above the surface is thinned to its part above the surface pressure.
    if (k == nsfc) {
      // A layer from 900 to 1000 with the surface at 950 keeps half its optical depth. A surface
      // below the last level gives a share above 1.
      const float share = (psurf - p_above) / (p_here - p_above);
      for (int32_t b = 0; b < nb; ++b) taulev[b] *= share;
    }
    for (int32_t b = 0; b < nb; ++b) {
      // The fitted optical depth can come out negative; the cap keeps the transmittance from
      // exceeding 1.
      taulev[b] = std::min(std::exp(-taulev[b]), 1.0f);
      taudn[b] = taulev[b] * tauup[b];
      const float bb = planck(z.olr_centre[b], tav);
      // The loss of transmittance across the layer is its emissivity as seen from space, so the
      // layer emits that fraction of the Planck radiance at tav.
      clr += double(z.olr_width[b]) * (tauup[b] - taudn[b]) * bb;
      for (int32_t c = 0; c < ncld; ++c) {
        float g = taudn[b];
        if (nclev[c] == k) {
          // In the layer holding the cloud top, only the air above the top counts, so the path
          // ends at the partial transmittance instead of the layer's bottom.
          g = tauup[b] * partial[c][b];
          cldolr_surf[c] += double(z.olr_width[b]) * cemis[c][b] * g * planck(z.olr_centre[b], tcld[c]);
        }
        if (nclev[c] >= k) cldolr[c] += double(z.olr_width[b]) * (tauup[b] - g) * bb;
      }
    }
  }
  double surface = 0.0;
  for (int32_t b = 0; b < nb; ++b)
    surface += double(semis[b]) * taudn[b] * z.olr_width[b] * planck(z.olr_centre[b], tsurf);
  clr = clr * PI_OVER_1000 + surface * PI_OVER_1000;
  double cloudy = 0.0, covered = 0.0;
  for (int32_t c = 0; c < ncld; ++c) {
    // Each cloud layer is weighted by its own fraction and the rest is clear: fractions 0.3 and
    // 0.2 leave a clear weight of 0.5. Fractions that add up to more than 1 would make that weight
    // negative.
    cloudy += cldfrc[c] * (cldolr[c] + cldolr_surf[c]) * PI_OVER_1000;
    covered += cldfrc[c];
  }
  clrolr = static_cast<float>(clr);
  olr = static_cast<float>(cloudy + (1.0 - covered) * clr);
}

// Fills state.olr and state.clrolr and their errors. The errors are set before any check, so they
// hold OLR_ERROR even when the fluxes stay 0.
void ret_olr(level2_data& state, level2_data& err, const int32_t& nlev, const float* pgrid, int32_t& rc) {
  static float pobs[L2_LEVELS], tair[L2_LEVELS], h2ocd[L2_LEVELS], ozocd[L2_LEVELS];
  static float tin[OLR_LEVELS], watin[OLR_LEVELS], ozoin[OLR_LEVELS], semis[OLR_BANDS];
  static float cemis[L2_CLOUD_LAYERS][OLR_BANDS];
  float cldfrc[L2_CLOUD_LAYERS] = {}, pcldtop[L2_CLOUD_LAYERS] = {NO_CLOUD_TOP, NO_CLOUD_TOP};
  float tcld[L2_CLOUD_LAYERS] = {};
  int32_t nclev[L2_CLOUD_LAYERS] = {}, layer_of[L2_CLOUD_LAYERS] = {0, 1};
  const zorb_ret_control_block& z = zorb_ret_control;

  // The profiles are copied because the levels below the surface are overwritten further down; the
  // state's own profiles stay as retrieved.
  const int32_t n = std::clamp(nlev, 0, L2_LEVELS);
  for (int32_t k = 0; k < n; ++k) {
    pobs[k] = pgrid[k];
    tair[k] = state.TAirSup[k];
    h2ocd[k] = state.H2OCDSup[k];
    ozocd[k] = state.O3CDSup[k];
  }
  const float psurf = state.PSurfStd, tsurf = state.TSurfStd;
  const int32_t nemis = std::clamp<int32_t>(state.numHingeSurf, 0, L2_HINGE_SURF);

  // Cloud layers: the first layer with a positive mean fraction comes first.
  int32_t ncld = 0;
  if (state.cldfrc_mean[0] > 0.0f) {
    cldfrc[0] = state.cldfrc_mean[0];
    pcldtop[0] = state.PCldTopStd[0];
    if (state.cldfrc_mean[1] > 0.0f) {
      cldfrc[1] = state.cldfrc_mean[1];
      pcldtop[1] = state.PCldTopStd[1];
      ncld = 2;
    } else {
      ncld = 1;
    }
  } else {
    cldfrc[0] = state.cldfrc_mean[1];
    pcldtop[0] = state.PCldTopStd[1];
    // Only the second layer is cloudy, so it moves to position 0; layer_of keeps its original
    // index, by which its cloud frequencies are found.
    layer_of[0] = 1;
    ncld = state.cldfrc_mean[1] > 0.0f ? 1 : 0;
  }

  state.olr = state.clrolr = 0.0f;
  err.olr = err.clrolr = OLR_ERROR;
  rc = OLR_RC_OK;
  // With no bands in the model there is nothing to sum: both fluxes stay 0 and rc is OLR_RC_OK.
  if (z.olr_nband == 0) return;

  // Each cloud layer is black at its first two cloud hinge points.
  const float cldemiss[2] = {1.0f, 1.0f};
  const int32_t two = 2;
  for (int32_t c = 0; c < ncld; ++c) olr_getsemis(two, state.cldFreq[layer_of[c]], cldemiss, cemis[c]);

  // The two levels below the surface level are extrapolated from the two above them.
  const int32_t nsurf = state.nSurfSup;
  // The extrapolation needs two valid levels, at and above the surface level.
  if (n < 2 || nsurf < 2 || nsurf > n) {
    rc = OLR_RC_MAPPING;
    return;
  }
  const int32_t lowlev = std::min(nsurf + 2, n);
  const int32_t key_mirror = 2;
  // Runs downward, because the second added level is built on the first. With nsurf = n no level
  // is added, with nsurf = n - 1 just one.
  for (int32_t k = nsurf + 1; k <= lowlev; ++k) {
    const int32_t l = k - 1;
    olr_interpol(pobs, tair, l, pobs[k - 1], tair[k - 1], key_mirror);
    olr_interpol(pobs, h2ocd, l, pobs[k - 1], h2ocd[k - 1], key_mirror);
    olr_interpol(pobs, ozocd, l, pobs[k - 1], ozocd[k - 1], key_mirror);
  }

  int32_t nsfc = 0;
  if (olr_getprof(n, lowlev, pobs, tair, h2ocd, ozocd, psurf, tsurf, ncld, pcldtop, nsfc, nclev, tcld, tin, watin,
                  ozoin) != 0) {
    rc = OLR_RC_MAPPING;
    return;
  }
  olr_getsemis(nemis, state.freqEmis, state.emisIRStd, semis);
  if (nsfc > z.olr_nlev) {
    rc = OLR_RC_SURFACE;
    return;
  }
  float clrolr = 0.0f, olr = 0.0f;
  veskolr(psurf, tsurf, nsfc, tin, watin, ozoin, tcld, semis, ncld, nclev, cldfrc, pcldtop, cemis, clrolr, olr);
  state.clrolr = clrolr;
  state.olr = olr;
  // Out of range, or not a number, keeps the values with rc 1.
  rc = (olr >= OLR_MIN && olr <= OLR_MAX) ? OLR_RC_OK : OLR_RC_RANGE;
}
