// The frame of the final retrieval's physical steps: channel screening, the perturbations and
// the noise covariance of the noise model, the convergence test and the QA-support labels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "l2_blocks.h"
#include "l2_emissivity.h"
#include "l2_kernels.h"
#include "l2_planck.h"
#include "l2_rad.h"
#include "mw_transmittance.h"
#include "tuning.h"
#include "vesk_rta_common.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "zorb_deriv.h"
#include "zorb_ret_control.h"
#include "zorb_slab.h"
#include "zorb_steps.h"

namespace {

constexpr int32_t LEVELS = SLAB_GRID;
// Combined channel numbers run 1..15 for AMSU-A, 16..20 for HSB and from 21 for the infrared; the
// offsets below turn them into each instrument's own index.
constexpr int32_t MW_LAST = 20;
constexpr int32_t AMSU_LAST = 15;
// Liquid-water column (molecules/cm2) to kg/m2 of the clear-scene tests.
constexpr float LIQUID_UNIT = 2.9914937e-23f;

bool infrared(int32_t c) { return c > MW_LAST; }

}  // namespace

const float step_cloud_top[STEP_CLOUD_LAYERS] = {100, 100, 100, 100, 100, 100, 100, 100};
const float step_cloud_zero[STEP_CLOUD_LAYERS] = {};

// While this is null, qa_write returns without writing.
step_qa_writer step_qa_support = nullptr;

// The test is relative, so a fill value that was slightly rounded still matches; an undefined x
// does not.
bool step_is_fill(const float& x) { return std::fabs(x / L2_FILL - 1.0f) < 1e-6f; }

// Channel 15 reads AMSU-A element 14, channel 16 HSB element 0 and channel 21 infrared element 0.
// Infrared values are radiances, the others brightness temperatures.
float step_observed(const int32_t& c, const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu,
                    const hsb_l1b_footprint& hsb) {
  if (infrared(c)) return cc.radiances[c - MW_LAST - 1];
  return c <= AMSU_LAST ? amsu.brightness_temp[c - 1] : hsb.brightness_temp[c - AMSU_LAST - 1];
}

float step_tuning(const int32_t& c, const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu,
                  const hsb_l1b_footprint& hsb) {
  if (infrared(c)) return cc.vesk_tune_cor[c - MW_LAST - 1];
  return c <= AMSU_LAST ? amsu.amsu_tune_cor[c - 1] : hsb.hsb_tune_cor[c - AMSU_LAST - 1];
}

float step_channel_freq(const int32_t& c) {
  if (infrared(c)) return freqs.freq[freqs_ir_index(c - MW_LAST)];
  return c <= AMSU_LAST ? freqs.freq[freqs_amsu_index(c)] : freqs.freq[freqs_hsb_index(c - AMSU_LAST)];
}

// Copies the usable channels to kept in list order. rcode is set to 1 on a large loss but never
// cleared, so the caller must set it beforehand.
int32_t step_screen(const int32_t* list, const int32_t& nlist, const vesk_l1b_footprint& cc,
                    const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb, const bool& hsb_allowed,
                    int32_t* kept, int32_t& rcode) {
  int32_t n = 0;
  for (int32_t i = 0; i < nlist && n < STEP_CHANNELS; ++i) {
    const int32_t c = list[i];
    bool good;
    if (infrared(c)) {
      good = !isVeskBadRad(cc.radiances[c - MW_LAST - 1], c - MW_LAST);
    } else if (c >= 1) {
      // The order matters: without permission for HSB its data are not looked at.
      good = (c <= AMSU_LAST || hsb_allowed) && !step_is_fill(step_observed(c, cc, amsu, hsb));
    } else {
      good = false;
    }
    if (good) kept[n++] = c;
  }
  // 84 channels kept of 100 set the code, 86 do not. Entries cut off by the STEP_CHANNELS limit
  // count as lost too.
  if (static_cast<float>(n) < 0.85f * static_cast<float>(nlist)) rcode = 1;
  return n;
}

// Builds a vertical weight between -1 and 1 that changes sign with height, for use as a
// perturbation shape. On false w is zero throughout.
bool step_perturbation_shape(const int32_t& nlev, const int32_t* lev, const int32_t& nsurf, float* w) {
  static int32_t ptr[SLAB_POINTERS];
  static float slab[SLAB_POINTERS];
  // Halving at the two ends turns a 2 into 1, and so does averaging it with a neighbouring 0; two
  // adjoining 2s average to 2 and are limited to 1 below. A 0 slab therefore runs linearly from
  // one sign to the other.
  constexpr float PATTERN[8] = {2, 2, 2, 0, -2, -2, -2, 0};
  std::fill(w, w + LEVELS, 0.0f);
  int32_t nptr = 0;
  const float delta = 50.0f;
  get_slab_pointers(nlev, lev, nsurf, l2h_ret.plev, delta, nptr, ptr);
  if (nptr < 2) return false;
  std::fill(std::begin(slab), std::end(slab), 0.0f);
  // The pattern is counted from the bottom slab upwards, so its phase is fixed at the surface
  // however many slabs there are.
  for (int32_t i = nptr - 1, k = 0; i >= 1; --i, ++k) slab[i - 1] = PATTERN[k % 8];
  const int32_t on = 1;
  slb2fin(slab, w, ptr, nptr, l2h_ret.plev, on, on);
  for (int32_t L = 0; L < LEVELS; ++L) w[L] = std::clamp(w[L], -1.0f, 1.0f);
  return true;
}

// The error is a fraction of the layer column: with err 0.2 and w -1 a layer keeps 80 percent.
// Layers below the surface level, and the other fields, are plain copies of state.
void step_water_state(const level2_data& state, const level2_data& err, const float* w, level2_data& out) {
  out = state;
  for (int32_t k = 1; k <= state.nSurfSup && k <= LEVELS; ++k)
    out.H2OCDSup[k - 1] = state.H2OCDSup[k - 1] * (1.0f + err.H2OCDSup[k - 1] * w[k - 1]);
}

namespace {

// Liquid to the surface: layers 1..N-1 and the bottom layer's share above psurf.
float liquid_total(const float* lw, int32_t N, float psurf) {
  const float* p = l2h_ret.plev;
  float s = 0.0f;
  for (int32_t k = 1; k <= N - 1; ++k) s += lw[k - 1];
  // The bottom layer counts by its pressure share: with levels 950 and 1000 and a surface at 980
  // it gives 0.6 of its liquid.
  if (N >= 2) s += (psurf - p[N - 2]) / (p[N - 1] - p[N - 2]) * lw[N - 1];
  return s;
}

}  // namespace

// Makes the perturbed liquid profile: each layer grows by its fractional error, and nearly clear
// scenes also get a minimum derived from humidity, since a fraction of almost no liquid would
// hardly perturb anything. The total increase is then limited.
void step_liquid_profile(const level2_data& state, const level2_data& err, const bool& nonneg_a, float* lw) {
  const float* p = l2h_ret.plev;
  const int32_t N = std::clamp(state.nSurfSup, 0, LEVELS);
  std::copy(state.lwCDSup, state.lwCDSup + LEVELS, lw);
  const float l0 = liquid_total(state.lwCDSup, N, state.PSurfStd);
  const bool nearly_clear = l0 * LIQUID_UNIT < 0.01f;
  for (int32_t k = 1; k <= N; ++k) {
    const float t = state.TAirSup[k - 1];
    const float dp = k == 1 ? p[0] : p[k - 1] - p[k - 2];
    float a = 0.0f;
    // Colder layers keep a = 0, so humidity adds no liquid there.
    if (t >= 250.0f) {
      float wsat = 0.0f, wcol = 0.0f;
      watsat(t, p[k - 1], dp, wsat, wcol);
      const float rh = wcol > 0.0f ? state.H2OCDSup[k - 1] / wcol : 0.0f;
      // The amount is zero at 50 percent relative humidity, 5 percent of the vapour column at
      // saturation and negative in drier layers, where nonneg_a raises it to 0.
      a = (2.0f * rh - 1.0f) * state.H2OCDSup[k - 1] * 0.05f;
    }
    if (nonneg_a) a = std::max(a, 0.0f);
    float v = state.lwCDSup[k - 1] * (1.0f + err.lwCDSup[k - 1]);
    if (nearly_clear) v = std::max(v, a);
    lw[k - 1] = v;
  }
  const float added = (liquid_total(lw, N, state.PSurfStd) - l0) * LIQUID_UNIT;
  if (added > 0.02f) {
    // The column total is linear in the layer values, so scaling each increment by the same factor
    // brings the increase to 0.02 kg/m2. An increase of 0.05 gives scale 0.4.
    const float scale = 0.02f / added;
    for (int32_t k = 1; k <= N; ++k) lw[k - 1] = state.lwCDSup[k - 1] + (lw[k - 1] - state.lwCDSup[k - 1]) * scale;
  }
}

// Returns a variance in squared brightness temperature. fac, the inverse slope from step_forward,
// converts the infrared radiance terms; the microwave branches ignore it because their noise is
// already a temperature.
float step_variance(const int32_t& c, const ret_parm& rp, const float& fac) {
  if (infrared(c)) {
    const int32_t n = c - MW_LAST;
    const float a = freqs.noise[freqs_ir_index(n)] * rp.ampl_chan[n - 1];
    return (a * a + rp.clrvar[n - 1]) * fac * fac;
  }
  if (c <= AMSU_LAST) {
    const float e = freqs.nedt[freqs_amsu_index(c)];
    return e * e;
  }
  // A third of the noise means a ninth of its variance; the spread hsb_sdev is added
  // independently. nedt 0.6 and spread 0.3 give 0.04 + 0.09 = 0.13.
  const float e = freqs.nedt[freqs_hsb_index(c - AMSU_LAST)] / 3.0f;
  const float s = static_cast<float>(rp.hsb_sdev[c - AMSU_LAST - 1]);
  return e * e + s * s;
}

float step_model_error(const int32_t& c) {
  const zorb_ret_control_block& z = zorb_ret_control;
  if (infrared(c)) return z.mdlerr_ir[c - MW_LAST - 1];
  return c <= AMSU_LAST ? z.mdlerr_amsu[c - 1] : z.mdlerr_hsb[c - AMSU_LAST - 1];
}

// Fills the symmetric covariance chwgti of the n channels and passes it to dsymlinv1, whose result
// goes to chwgt. Both are column-major with leading dimension ld, which must be at least n. The
// static work array rules out simultaneous calls.
int32_t step_covariance(const int32_t& n, const int32_t* chan, const step_noise& noise, const ret_parm& rp,
                        const int32_t& numfov, float* chwgti, float* chwgt, const int32_t& ld) {
  static double work[STEP_CHANNELS * STEP_CHANNELS];
  const int32_t nfov = std::clamp(numfov, 0, RET_PARM_SPOTS);
  auto at = [ld](float* a, int32_t k, int32_t j) -> float& { return a[(k - 1) + (j - 1) * ld]; };
  for (int32_t l = 1; l <= n; ++l) {
    float d = noise.var[l - 1];
    // On the diagonal each perturbation effect counts in full; corr applies only between different
    // channels.
    for (int32_t e = 0; e < noise.neff; ++e) d += noise.eff[e][l - 1] * noise.eff[e][l - 1];
    // A fixed 0.1 K term keeps the diagonal away from zero when the other terms vanish.
    d += 0.1f * 0.1f;
    d += noise.model[l - 1] * noise.model[l - 1];
    at(chwgti, l, l) = d;
  }
  for (int32_t k = 2; k <= n; ++k)
    for (int32_t j = 1; j < k; ++j) {
      float s = 0.0f;
      for (int32_t e = 0; e < noise.neff; ++e)
        if (noise.corr[e] != 0.0f) s += noise.corr[e] * noise.eff[e][k - 1] * noise.eff[e][j - 1];
      // Cloud clearing mixes the same spots into each infrared channel, so errors in the etas are
      // shared between channels. Each spot adds its two projections times the eta variance, with
      // fac turning both radiances into temperatures.
      if (noise.cloud_term && infrared(chan[k - 1]) && infrared(chan[j - 1])) {
        const int32_t nk = chan[k - 1] - MW_LAST, nj = chan[j - 1] - MW_LAST;
        for (int32_t i = 1; i <= nfov; ++i)
          s += rp.etaproj[i - 1][nk - 1] * rp.etaproj[i - 1][nj - 1] * static_cast<float>(rp.etavar[i - 1]) *
               noise.fac[k - 1] * noise.fac[j - 1];
      }
      at(chwgti, k, j) = s;
      at(chwgti, j, k) = s;
    }
  int32_t flag1 = 0, errors = 0;
  if (n >= 1) dsymlinv1(chwgti, n, ld, chwgt, flag1, work, errors);
  return errors;
}

step_test step_convergence(ret_conv& cnv, const int32_t& iter, const char* module, const char* step) {
  // A step must lower the norm by at least a quarter: from 2.0 it has to reach 1.5. This test
  // comes first, so a norm that is small but hardly fell still counts as diverged, and the
  // previous norm is restored.
  if (cnv.cnorm > 0.75f * cnv.cnormold) {
    if (control.print_level[0] >= 2) vesk_msgf(STEP_DIVERGED, module, step, i2s(iter));
    cnv.cnorm = cnv.cnormold;
    return step_test::diverged;
  }
  if (cnv.cnorm <= 0.1f * cnv.cnoise) {
    if (control.print_level[0] >= 2) vesk_msgf(STEP_CONVERGED, module, step, i2s(iter));
    return step_test::converged;
  }
  return step_test::go_on;
}

// The label is blank-filled to STEP_LABEL characters, with a terminating zero right after the
// text; longer text is cut.
void step_qa_label(char* label, const int32_t& scan_set_no, const int32_t& fov, const int32_t& iter,
                   const char* desc, const char* file, const int32_t& line) {
  char text[STEP_LABEL + 64];
  const int len = std::snprintf(text, sizeof text,
                                "ScanSet=%03d,Footprint=%03d,Iteration=%02d,Desc=%s,File=%s,Line=%04d", scan_set_no,
                                fov, iter, desc, file, line);
  // snprintf returns the length the full text would have had, or a negative value on failure, so
  // it is limited before it is used as a copy length.
  const int keep = std::clamp(len, 0, STEP_LABEL - 1);
  std::memset(label, ' ', STEP_LABEL);
  std::memcpy(label, text, static_cast<size_t>(keep));
  label[keep] = '\0';
}

namespace {

void qa_write(int32_t type, const int32_t& fov, const int32_t& iter, const char* desc, const char* file,
              int32_t line, int32_t size, const void* record) {
  // Nothing is formatted unless output is switched on and a writer is set. The label buffer is
  // static and the next call overwrites it.
  if (qa_support_output != 1 || step_qa_support == nullptr) return;
  static char label[STEP_LABEL];
  step_qa_label(label, scan_set, fov, iter, desc, file, line);
  step_qa_support(type, label, size, record);
}

}  // namespace

void step_qa_state(const int32_t& fov, const int32_t& iter, const char* desc, const char* file, const int32_t& line,
                   const level2_data& state) {
  qa_write(4, fov, iter, desc, file, line, static_cast<int32_t>(sizeof(level2_data)), &state);
}

void step_qa_parm(const int32_t& fov, const int32_t& iter, const char* desc, const char* file, const int32_t& line,
                  const ret_parm& rp) {
  qa_write(5, fov, iter, desc, file, line, sizeof_ret_parm, &rp);
}

// Lowers emissivity corrections so that first guess plus correction does not exceed 1: with a
// first guess of 0.97 a correction of 0.05 becomes 0.03. Corrections are never raised.
void step_emis_cap(ret_parm& rp, const int32_t& nfun, const int32_t* hidx, const float& emismw, const float& ts,
                   const int32_t& fov) {
  const zorb_ret_control_block& z = zorb_ret_control;
  const int32_t iprt = 0, k0 = fov - 1;
  for (int32_t i = 0; i < nfun; ++i) {
    const int32_t h = hidx[i];
    // Hinge numbers are 1-based; those outside the table are passed over.
    if (h < 1 || h > RET_PARM_HINGES) continue;
    float e0 = 0.0f, r0 = 0.0f;
    if (rp.nhinge_emis >= 1)
      getemis_ret(iprt, rp.nhinge_emis, rp.freq_fg, z.freqemret[h - 1], rp.emis_fg, rp.rho_fg, emismw, e0, r0, k0, ts);
    if (e0 + rp.emiscorr[h - 1] > 1.0f) rp.emiscorr[h - 1] = 1.0f - e0;
  }
}

float step_residual(const int32_t& c, const float& observed, const float& calc, const float& tuning,
                    const float& fac) {
  if (!infrared(c)) return observed - calc - tuning;
  // The order decides the unit of the tuning: here it is subtracted after the conversion, as a
  // temperature, and in the last line before it, as a radiance.
  if (tune_info[0] == 1) return (observed - calc) * fac - tuning;
  return (observed - calc - tuning) * fac;
}

// Computes radiance, brightness temperature and residual for each channel and returns how many
// failed. The caller must set w.e and w.rho. With comptau other than 1 the transmittances and
// rdown already in w are used again, so an earlier call must have filled them for the same channel
// list.
int32_t step_forward(const level2_data& s, const int32_t& n, const int32_t* chan, const vesk_l1b_footprint& cc,
                     const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb, const float& sec_amsu,
                     const float& sec_hsb, const int32_t& comptau, const bool& full_setup, step_channels& w) {
  static float tau4[4][RTA_LAYERS];
  static float work[RTA_LAYERS];
  const int32_t iprt = 0, mode = 0, ncld = STEP_CLOUD_LAYERS;
  const int32_t N = s.nSurfSup;
  if (full_setup) {
    std::memset(&w.pd, 0, sizeof w.pd);
    w.pd.setup = 1;
  }
  std::copy(l2h_ret.plev, l2h_ret.plev + LEVELS, w.pgrid);
  const bool model_ok = init_rta(s, w.pgrid, w.rsun, w.tlayer, s.sat_height, s.scanang, w.pd) == 0;
  int32_t failed = 0;
  for (int32_t l = 1; l <= n; ++l) {
    const int32_t c = chan[l - 1];
    const float freq = step_channel_freq(c);
    float rad = L2_FILL, tdown = 0.0f;
    bool ok = true;
    if (infrared(c)) {
      const int32_t ich = c - MW_LAST;
      if (comptau == 1) {
        // A failed init_rta stops ir_rta from being called at all.
        ok = model_ok && ir_rta(ich, freq, tau4, N, s.PSurfStd, s.TAirSup, s.H2OCDSup, s.O3CDSup, s.lwCDSup,
                                &vesk_rta_common.rta_plev[1], mode, w.rdown[ich - 1], w.taus[l - 1], w.pd) == 0;
        if (ok) {
          std::copy(tau4[0], tau4[0] + RTA_LAYERS, w.tau[l - 1]);
          std::copy(tau4[0], tau4[0] + RTA_LAYERS, w.taur[l - 1]);
          // taus holds optical depths, hence the exponential; a surface layer outside the table
          // gives 0.
          w.tausun[l - 1] = N >= 1 && N <= RTA_LAYERS ? std::exp(-w.taus[l - 1][N - 1]) : 0.0f;
        }
      }
      if (ok) {
        // Taken from w so that a call which skips ir_rta still has the downward term of the
        // earlier one.
        tdown = w.rdown[ich - 1];
        cldy_rad(iprt, ich, freq, N, w.pgrid, s.PSurfStd, w.tau[l - 1], w.taur[l - 1], s.TAirSup, w.tlayer, rad,
                 s.TSurfStd, w.e[l - 1], w.rho[l - 1], ncld, step_cloud_top, step_cloud_zero, step_cloud_zero,
                 step_cloud_zero, s.csza, w.taus[l - 1], w.rsun[ich - 1], tdown, work);
      }
    } else {
      const int32_t ich = c <= AMSU_LAST ? c : c - AMSU_LAST;
      const float secant = c <= AMSU_LAST ? sec_amsu : sec_hsb;
      if (comptau == 1) ok = amsutau(c, secant, w.tau[l - 1], w.taur[l - 1], s, w.pgrid) == 0;
      if (ok) {
        const float none = 0.0f;
        // Microwave channels get no solar contribution: the solar depths are cleared and the solar
        // radiance passed is 0.
        std::fill(w.taus[l - 1], w.taus[l - 1] + RTA_LAYERS, 0.0f);
        cldy_rad(iprt, ich, freq, N, w.pgrid, s.PSurfStd, w.tau[l - 1], w.taur[l - 1], s.TAirSup, w.tlayer, rad,
                 s.TSurfStd, w.e[l - 1], w.rho[l - 1], ncld, step_cloud_top, step_cloud_zero, step_cloud_zero,
                 step_cloud_zero, s.csza, w.taus[l - 1], none, tdown, work);
      }
    }
    if (!ok || rad == L2_FILL) {
      ++failed;
      w.calc[l - 1] = L2_FILL;
      w.bt[l - 1] = L2_FILL;
      // A zero residual, and for the infrared a zero factor, keeps a failed channel from pulling
      // on the solution; the fill value in calc is what step_effect tests.
      w.fac[l - 1] = infrared(c) ? 0.0f : 1.0f;
      w.diffbt[l - 1] = 0.0f;
      w.tdown[l - 1] = 0.0f;
      continue;
    }
    w.calc[l - 1] = rad;
    w.tdown[l - 1] = tdown;
    if (infrared(c)) {
      w.bt[l - 1] = brtemp(freq, rad);
      // The inverse slope of the Planck function at the computed temperature turns small radiance
      // differences into kelvin: a slope of 0.5 gives fac 2, so a difference of 0.1 becomes 0.2 K.
      w.fac[l - 1] = 1.0f / dbdt(freq, w.bt[l - 1]);
    } else {
      // For the microwave cldy_rad already yields a brightness temperature.
      w.bt[l - 1] = rad;
      w.fac[l - 1] = 1.0f;
    }
    w.diffbt[l - 1] = step_residual(c, step_observed(c, cc, amsu, hsb), rad, step_tuning(c, cc, amsu, hsb),
                                    w.fac[l - 1]);
  }
  return failed;
}

// step_effect calls the forward model through this table, so replacing the entry changes the model
// it uses.
step_model_hooks step_model = {step_forward, tmpder};

// Gives the change of each channel, in kelvin, between the perturbed state q and the base run; wp
// is scratch space for the perturbed run.
void step_effect(const level2_data& q, const int32_t& n, const int32_t* chan, const vesk_l1b_footprint& cc,
                 const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb, const float& sec_amsu,
                 const float& sec_hsb, const int32_t& comptau, const step_channels& base, step_channels& wp,
                 float* out) {
  if (comptau == 1) {
    // With new transmittances only the surface terms have to come from base; otherwise the whole
    // block is copied, because step_forward then reads the transmittances from it.
    std::copy(base.e, base.e + n, wp.e);
    std::copy(base.rho, base.rho + n, wp.rho);
  } else {
    wp = base;
  }
  step_model.forward(q, n, chan, cc, amsu, hsb, sec_amsu, sec_hsb, comptau, comptau == 1, wp);
  for (int32_t l = 0; l < n; ++l) {
    const bool bad = wp.calc[l] == L2_FILL || base.calc[l] == L2_FILL;
    // Both radiances are converted with the base slope, so the result is proportional to the
    // radiance change. A channel that failed in either run counts as unaffected.
    out[l] = bad ? 0.0f : (wp.calc[l] - base.calc[l]) * base.fac[l];
  }
}
