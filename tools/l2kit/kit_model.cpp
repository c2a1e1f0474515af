// The fast and the physical model of the kit on one state (kit_model.h).
#include "kit_model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit_grid.h"
#include "l2_coef_files.h"
#include "l2_emissivity.h"
#include "l2_planck.h"
#include "l2_rad.h"
#include "science.h"
#include "vesk_rta_common.h"

namespace l2kit {

namespace {

// Turns a level-2 record into channel radiances by two interchangeable routes. The channel table
// is filled once at start-up; a record is then prepared into a state, from which either the fast
// or the physical route fills a channel_path, and one common radiance step integrates that path.
// Differences between the routes therefore come from transmittances, sun path and downwelling term
// alone. Channel numbers are 1-based throughout, and the global tables freqs and vesk_rta_common
// must be loaded before a state is prepared.
constexpr double PI = 3.14159265358979323846;
constexpr int32_t TRCOEF_LID = 2001;

// Works in double precision, with expm1 to keep digits when c2nu / t is small. channel_bt is its
// inverse.
double channel_planck(int32_t ich, double t) {
  return freqs.c1nu3[ich - 1] / std::expm1(static_cast<double>(freqs.c2nu[ich - 1]) / t);
}

}  // namespace

// The coefficient read comes first because the noise and solar steps are handed the frequency
// array it was given.
void load_model(double tai) {
  int32_t status = 0;
  const int32_t lid = TRCOEF_LID, iprt = 0;
  float* freq = &freqs.freq[freqs_ir_index(1)];
  read_vesk_trcoef(iprt, lid, freqs.nchan_ir, freq, status, tai);
  if (status != 0) {
    std::fprintf(stderr, "the infrared coefficient file (2001) cannot be opened (status %d)\n", status);
    std::exit(1);
  }
  vesk_nedt(freq, &freqs.nedt[freqs_ir_index(1)], freqs.nchan_ir, tai);
  set_solar(freqs.nchan_ir, freq, vesk_rta_common.solar_rad, tai);
  for (int32_t n = 1; n <= freqs.nchan_ir; ++n) {
    const float nu = freqs.freq[freqs_ir_index(n)];
    const planck_channel<float> ch = planck_channel_of(RAD_CONST_2002_F, nu);
    freqs.c1nu3[n - 1] = ch.c1nu3;
    freqs.c2nu[n - 1] = ch.c2nu;
    const float nedt = freqs.nedt[freqs_ir_index(n)];
    // An NEdT of 0 or below leaves t1 equal to t0, which makes the noise exactly 0; an NEdT of 0.2
    // K gives B(250.2 K) - B(250 K).
    const float t0 = 250.0f, t1 = t0 + (nedt > 0 ? nedt : 0.0f);
    freqs.noise[freqs_ir_index(n)] = planck_vesk(t1, n) - planck_vesk(t0, n);
  }
}

float channel_nedn(int ich) { return freqs.noise[freqs_ir_index(ich)]; }

std::vector<layer_state> physical_layers(const level2_data& rec, const float* tlayer, int32_t nlay) {
  const vesk_rta_store& s = vesk_rta_common;
  std::vector<layer_state> v(nlay);
  const double g = normal_gravity(rec.Latitude);
  for (int32_t L = 1; L <= nlay; ++L) {
    layer_state& l = v[L - 1];
    l.p = s.rta_play[L - 1];
    l.t = tlayer[L - 1];
    // Zero-based rta_plev[L - 1] and rta_plev[L] are the top and bottom of layer L. The full
    // thickness is used for the surface layer too; fbot is applied later, in physical_path.
    l.air = air_column(static_cast<double>(s.rta_plev[L]) - s.rta_plev[L - 1], g * s.grav_ref[L - 1]);
    l.h2o = rec.H2OCDSup[L - 1];
    l.o3 = rec.O3CDSup[L - 1];
    l.co = rec.COCDSup[L - 1];
    l.ch4 = rec.CH4CDSup[L - 1];
    l.co2_ppmv = rec.CO2ppmv;
  }
  return v;
}

// init_rta has to run before physical_layers, which takes the layer temperatures from p.tlayer. On
// failure the layers are left empty, so check p.ok before using the state.
bool prepare_state(const level2_data& rec, float satalt, float viewang, prepared_state& p) {
  p.rec = &rec;
  std::memset(p.pd.get(), 0, sizeof(pdvar));
  p.pd->setup = 1;
  for (int k = 0; k < RTA_LAYERS; ++k) p.pgrid[k] = vesk_rta_common.rta_plev[k + 1];
  p.ok = init_rta(rec, p.pgrid, p.rsun.data(), p.tlayer, satalt, viewang, *p.pd) == 0;
  p.nlay = rec.nSurfSup;
  p.layers = p.ok ? physical_layers(rec, p.tlayer, p.nlay) : std::vector<layer_state>{};
  return p.ok;
}

// base must come from a successful preparation and be a different object from p: its set-up
// record, grid and solar radiances are copied, and setup 0 tells init_rta to keep them. base
// itself is not changed.
bool prepare_perturbed(const level2_data& rec, const prepared_state& base, prepared_state& p) {
  p.rec = &rec;
  std::memcpy(p.pd.get(), base.pd.get(), sizeof(pdvar));
  std::memcpy(p.pgrid, base.pgrid, sizeof p.pgrid);
  p.rsun = base.rsun;
  p.pd->setup = 0;
  const float satalt = rec.sat_height, viewang = rec.scanang;
  p.ok = init_rta(rec, p.pgrid, p.rsun.data(), p.tlayer, satalt, viewang, *p.pd) == 0;
  p.nlay = rec.nSurfSup;
  p.layers = p.ok ? physical_layers(rec, p.tlayer, p.nlay) : std::vector<layer_state>{};
  return p.ok;
}

bool fast_path(int32_t ich, const prepared_state& p, channel_path& c) {
  // Static storage is shared between calls, so two threads must not run this function at once.
  // Only the first of the four rows is handed on.
  static float tau[4][RTA_LAYERS];
  const level2_data& r = *p.rec;
  const int32_t mode = 0;
  const float freq = freqs.freq[freqs_ir_index(ich)];
  const int32_t rc = ir_rta(ich, freq, tau, p.nlay, r.PSurfStd, r.TAirSup, r.H2OCDSup, r.O3CDSup, r.lwCDSup,
                            &vesk_rta_common.rta_plev[1], mode, c.rdown, c.taus, *p.pd);
  std::memcpy(c.tau, tau[0], sizeof c.tau);
  return rc == 0;
}

void physical_depths(int32_t ich, const prepared_state& p, double* depth) {
  const ir_spectrum s = ir_spectrum_at(freqs.freq[freqs_ir_index(ich)]);
  for (int32_t L = 1; L <= p.nlay; ++L) {
    const auto d = ir_layer_depths(s, p.layers[L - 1], p.pd->secv[L - 1]);
    double sum = 0;
    for (double x : d) sum += x;
    depth[L - 1] = sum;
  }
}

void physical_path(int32_t ich, const prepared_state& p, channel_path& c) {
  const int32_t n = p.nlay;
  const pdvar& pd = *p.pd;
  double d[RTA_LAYERS];
  physical_depths(ich, p, d);
  // Needs n >= 1. Depths 0.1, 0.2, 0.4 with fbot 0.5 become 0.1, 0.2, 0.2, and tau is 0.905,
  // 0.741, 0.607. Entries past n are not written.
  d[n - 1] *= pd.fbot;
  double cum = 0;
  for (int32_t L = 1; L <= n; ++L) {
    cum += d[L - 1];
    c.tau[L - 1] = static_cast<float>(std::exp(-cum));
  }
  // Downwelling along the specular direction of the view.
  double below = 0, down = 0;
  // Walks up from the surface, with `below` holding the depth already passed. In the same example
  // the weights are 0.181, 0.148 and 0.064, which add up to 1 - exp(-0.5) = 0.393.
  for (int32_t j = n; j >= 1; --j) {
    down += channel_planck(ich, p.tlayer[j - 1]) * (std::exp(-below) - std::exp(-(below + d[j - 1])));
    below += d[j - 1];
  }
  c.rdown = static_cast<float>(PI * down);
  // Sun path.
  if (std::fabs(pd.solzen) >= 90.0f) {
    // taus holds depths, not transmittances: a beam crossing a depth of 99 keeps about 1e-43 of
    // its strength.
    for (int32_t L = 1; L <= n; ++L) c.taus[L - 1] = 99.0f;
    return;
  }
  const ir_spectrum s = ir_spectrum_at(freqs.freq[freqs_ir_index(ich)]);
  double run = 0;
  for (int32_t L = 1; L <= n; ++L) {
    const auto a = ir_layer_depths(s, p.layers[L - 1], pd.secs[L - 1]);
    double sum = 0;
    for (double x : a) sum += x;
    // These depths are computed afresh for full layers, so the surface fraction must be applied
    // again here.
    if (L == n) sum *= pd.fbot;
    run += sum;
    c.taus[L - 1] = static_cast<float>(run);
  }
}

channel_radiances radiances(int32_t ich, const prepared_state& p, const channel_path& c) {
  const level2_data& r = *p.rec;
  const float freq = freqs.freq[freqs_ir_index(ich)];
  const int32_t iprt = 0, n = p.nlay, k = 0;
  float emis = 0, refl = 0;
  const int32_t nh = r.numHingeSurf;
  getemis_ret(iprt, nh, r.freqEmis, freq, r.emisIRStd, r.rhoIRStd, r.emismwpar, emis, refl, k, r.TSurfStd);
  const float solfac = r.csza;
  const float solrad = p.rsun[ich - 1];
  channel_radiances out;
  float rdown = c.rdown;
  const int32_t none = 0;
  const float zero = 0;
  cldy_rad(iprt, ich, freq, n, p.pgrid, r.PSurfStd, c.tau, c.tau, r.TAirSup, p.tlayer, out.clear, r.TSurfStd, emis, refl,
           none, &zero, &zero, &zero, &zero, solfac, c.taus, solrad, rdown, nullptr);
  // Cloud layers are computed one at a time as if alone and overcast (fc = 1). Entries past
  // numCloud keep their fill value.
  for (int j = 0; j < r.numCloud && j < L2_CLOUD_LAYERS; ++j) {
    float ecld = 1, rcld = 0;
    const int32_t nc = r.numHingeCloud;
    getemis_ret(iprt, nc, r.cldFreq[j], freq, r.CldEmis[j], r.CldRho[j], r.emismwpar, ecld, rcld, k, r.TSurfStd);
    const int32_t one = 1;
    const float pc = r.PCldTopStd[j], fc = 1.0f;
    // A fresh copy for this call, so that nothing done to it can reach the next layer or c.
    float down = c.rdown;
    cldy_rad(iprt, ich, freq, n, p.pgrid, r.PSurfStd, c.tau, c.tau, r.TAirSup, p.tlayer, out.cloud[j], r.TSurfStd, emis,
             refl, one, &pc, &fc, &ecld, &rcld, solfac, c.taus, solrad, down, nullptr);
  }
  return out;
}

double channel_bt(int32_t ich, double r) {
  // The negated test sends NaN to the fill value as well.
  if (!(r > 0)) return L2_FILL_D;
  return freqs.c2nu[ich - 1] / std::log1p(freqs.c1nu3[ich - 1] / r);
}

}  // namespace l2kit
