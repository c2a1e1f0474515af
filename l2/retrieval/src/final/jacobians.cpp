// Jacobian columns of the physical retrieval steps: temperature (analytic for infrared,
// forward difference of the layer emission for microwave), the gases by forward differences of
// the full forward model, and the surface emissivity and reflectivity hinge functions; the
// emissivity and reflectivity of a channel list.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "l2_emissivity.h"
#include "l2_planck.h"
#include "l2_rad.h"
#include "l2_rta.h"
#include "level2_records.h"
#include "mw_transmittance.h"
#include "radiation.h"
#include "science.h"
#include "vesk_rta_common.h"
#include "zorb_deriv.h"
#include "zorb_ret_control.h"
#include "zorb_slab.h"

namespace {

// Computes how the radiance or brightness temperature of the listed channels responds to the
// retrieval's unknowns, and writes the responses as columns of a column-major matrix K. The gas
// entry points pack their differences into a gas_job and share gas_columns, which reruns the
// forward model for each function; tmpder instead holds the transmittances fixed, and the surface
// routines scale given radiative terms by interpolated hinge functions. Infrared changes are
// multiplied by the channel's fac, microwave ones are not. emisder sets the channel flags that
// rhoder reads, so it goes first when both use the same flags. Work arrays are static, so calls
// must not overlap in time.
constexpr int32_t LEVELS = SLAB_GRID;
constexpr int32_t MW_CHANNELS = FREQS_IR_OFFSET;   // combined numbers 1-20 are microwave
constexpr int32_t AMSU_LAST = 15;
constexpr float PI_SINGLE = 3.14159274f;
constexpr float DEG_TO_RAD = 0.0174532924f;

bool infrared(int32_t chan) { return chan > MW_CHANNELS; }

// Frequency of a channel in the combined numbering: cm-1 (infrared) or GHz.
float channel_freq(int32_t chan) {
  if (infrared(chan)) return freqs.freq[freqs_ir_index(chan - MW_CHANNELS)];
  return chan <= AMSU_LAST ? freqs.freq[freqs_amsu_index(chan)] : freqs.freq[freqs_hsb_index(chan - AMSU_LAST)];
}

// Channel number that cldy_rad takes: infrared n, AMSU-A 1-15, HSB 1-5.
int32_t radiance_channel(int32_t chan) {
  // Combined 16 becomes HSB 1 and combined 21 becomes infrared 1, so the result alone no longer
  // tells the instrument; callers keep the combined number beside it.
  if (infrared(chan)) return chan - MW_CHANNELS;
  return chan <= AMSU_LAST ? chan : chan - AMSU_LAST;
}

// Element (k, j), 1-based, of a column-major matrix with leading dimension ld.
inline float& at(float* a, int32_t ld, int32_t k, int32_t j) { return a[(k - 1) + static_cast<int64_t>(j - 1) * ld]; }

// Column of channel k (1-based) of a 100-level transmittance array.
inline const float* column(const float* tau, int32_t k) { return tau + static_cast<int64_t>(k - 1) * LEVELS; }

// The response on the 100 levels of coefficient `value` at position j of n pointers (zero
// above ptr(1)).
void unit_response(int32_t j, float value, const int32_t* ptr, int32_t n, const float* p, int32_t halftop,
                   int32_t halfbot, float* r) {
  // Only element j is set, so slb2fin returns the shape of that single function with nothing from
  // its neighbours. j is 1-based and must not exceed SLAB_POINTERS.
  static float d[SLAB_POINTERS];
  std::fill(std::begin(d), std::end(d), 0.0f);
  std::fill(r, r + LEVELS, 0.0f);
  d[j - 1] = value;
  slb2fin(d, r, ptr, n, p, halftop, halfbot);
}

// ---------------------------------------------------------------------------------------
// The finite-difference family: one gas profile perturbed function by function.

struct gas_job {
  // A pointer to member lets one loop perturb whichever gas the entry point names, without a
  // branch per gas.
  float (level2_data::*field)[L2_LEVELS];   // the profile perturbed
  // Need not be the state's own profile: ozoder and coder receive it as an argument, and the
  // perturbed layers are built from it rather than from the state.
  const float* prof;                       // its unperturbed values
  // The perturbation is relative: where the response is w, the amount becomes prof x (1 + w), so a
  // response of 0.1 turns 2.0 into 2.2.
  float scale;                             // coefficient of a function's perturbation
  int32_t halftop, halfbot;
  int32_t j1, jend;                        // functions computed, into columns 1..jend-j1+1
  int32_t nptr;                            // the pointers of the functions
  const int32_t* ptr;
  int32_t ld;                              // leading dimension of K
  // When false, the channel list must hold infrared channels only, because gas_columns then sends
  // each entry down the infrared path.
  bool microwave;                          // channels 1-20 are AMSU-A and HSB (water)
  const float* tbar;                       // layer temperatures for cldy_rad; null: init_rta's
  bool trace;                              // CO and CH4: init_trace with the perturbed amounts
  float co2per;
  float zen_amsu, zen_hsb;
};

// Scratch space of gas_columns. Nothing in it is meant to survive a call: pd is cleared at the
// start and state is copied afresh for each function.
struct gas_work {
  level2_data state;
  pdvar pd;
  float pgrid[LEVELS];
  float rsun[RTA_CHANNELS];
  float tlayer[LEVELS];
  float tau[4][RTA_LAYERS];
  float taus[RTA_LAYERS];
  float mwtau[LEVELS], mwtaur[LEVELS];
  float w[LEVELS];
  float work[LEVELS];
};
gas_work gw;

// No cloud: 8 layers of fraction 0 at 100 hPa, emissivity and reflectivity 0.
constexpr int32_t CLOUD_LAYERS = 8;
constexpr float CLOUD_TOP[CLOUD_LAYERS] = {100, 100, 100, 100, 100, 100, 100, 100};
constexpr float CLOUD_ZERO[CLOUD_LAYERS] = {};

// Forward differences: a column is the model result for the perturbed state minus base, so base
// must be the unperturbed result for the same channels, e and rho. The difference is not divided
// by the step; a coefficient of 1 in the solve therefore stands for one whole perturbation of size
// job.scale.
void gas_columns(const level2_data& state, int32_t nch, const int32_t* chan, float* K, const float* base,
                 const float* e, const float* rho, float s1, float s2, const float* fac, const gas_job& job) {
  const int32_t iprt = 0, mode = 0, ncld = CLOUD_LAYERS;
  const int32_t nlay = state.nSurfSup;
  // Cleared once per call, ahead of the function loop, so that no predictor left by an earlier gas
  // or state is carried into this one.
  std::memset(&gw.pd, 0, sizeof gw.pd);
  gw.pd.setup = 1;
  std::copy(l2h_ret.plev, l2h_ret.plev + LEVELS, gw.pgrid);
  for (int32_t k = job.j1; k <= job.jend; ++k) {
    const int32_t col = k - job.j1 + 1;
    unit_response(k, job.scale, job.ptr, job.nptr, l2h_ret.plev, job.halftop, job.halfbot, gw.w);
    // The full copy undoes the previous function's perturbation; without it the columns would
    // accumulate one another's changes.
    gw.state = state;
    float* f = gw.state.*job.field;
    // Layers below nSurfSup keep the amounts of the copied state.
    for (int32_t L = 1; L <= nlay && L <= LEVELS; ++L) f[L - 1] = job.prof[L - 1] * (1.0f + gw.w[L - 1]);
    level2_data& s = gw.state;
    if (job.trace) init_trace(LEVELS, job.co2per, s.CH4CDSup, s.COCDSup, gw.pd);
    const bool model_ok = init_rta(s, gw.pgrid, gw.rsun, gw.tlayer, s1, s2, gw.pd) == 0;
    // The trace-gas profiles enter the predictors in init_rta; the CO2 amount is read by
    // ir_rta, so the channels are computed with co2per.
    if (job.trace) init_trace(LEVELS, job.co2per, s.CH4CDSup, s.COCDSup, gw.pd);
    // Water passes no tbar and so takes the layer temperatures init_rta has just derived; the
    // other gases use the caller's.
    const float* tl = job.tbar ? job.tbar : gw.tlayer;
    for (int32_t l = 1; l <= nch; ++l) {
      const int32_t c = chan[l - 1];
      const float freq = channel_freq(c);
      const int32_t ich = radiance_channel(c);
      // The fill value doubles as the failure mark: if the transmittances cannot be computed,
      // cldy_rad is skipped, rad still equals L2_FILL and the element of K becomes 0.
      float rad = L2_FILL, rdown = 0.0f;
      if (job.microwave && !infrared(c)) {
        const float zen = c <= AMSU_LAST ? job.zen_amsu : job.zen_hsb;
        // The two microwave instruments have their own zenith angles, in degrees; 60 degrees gives
        // a secant of 2.
        const float secant = 1.0f / std::cos(zen * DEG_TO_RAD);
        const float none = 0.0f;
        if (amsutau(c, secant, gw.mwtau, gw.mwtaur, s, gw.pgrid) == 0)
          cldy_rad(iprt, ich, freq, nlay, gw.pgrid, s.PSurfStd, gw.mwtau, gw.mwtaur, s.TAirSup, tl, rad, s.TSurfStd,
                   e[l - 1], rho[l - 1], ncld, CLOUD_TOP, CLOUD_ZERO, CLOUD_ZERO, CLOUD_ZERO, s.csza, gw.taus, none,
                   rdown, gw.work);
        // Left without fac, and not dependent on model_ok, since amsutau supplies the
        // transmittances of these channels.
        at(K, job.ld, l, col) = rad == L2_FILL ? 0.0f : rad - base[l - 1];
        continue;
      }
      if (model_ok && ir_rta(ich, freq, gw.tau, nlay, s.PSurfStd, s.TAirSup, s.H2OCDSup, s.O3CDSup, s.lwCDSup,
                             &vesk_rta_common.rta_plev[1], mode, rdown, gw.taus, gw.pd) == 0)
        cldy_rad(iprt, ich, freq, nlay, gw.pgrid, s.PSurfStd, gw.tau[0], gw.tau[0], s.TAirSup, tl, rad, s.TSurfStd,
                 e[l - 1], rho[l - 1], ncld, CLOUD_TOP, CLOUD_ZERO, CLOUD_ZERO, CLOUD_ZERO, s.csza, gw.taus,
                 gw.rsun[ich - 1], rdown, gw.work);
      // A state the model refuses gives no sensitivity rather than a fill value in the solve.
      at(K, job.ld, l, col) = rad == L2_FILL ? 0.0f : (rad - base[l - 1]) * fac[l - 1];
    }
  }
}

// Emissivity or reflectivity hinge functions: calls column(i, k, dv) for function i with the
// channel changes dv(1..nch).
template <class Column>
void hinge_columns(int32_t nch, const int32_t* chan, float dvalue, int32_t nh, const float* hfreq, int32_t nfun,
                   const int32_t* hidx, Column column_of) {
  // d holds at most one nonzero hinge value at a time: it is set, spread over the channels by
  // trape and put back to 0 before the next function. nh must fit RET_PARM_HINGES and nch must fit
  // DERIV_CHANNELS.
  static float d[RET_PARM_HINGES], dv[DERIV_CHANNELS];
  std::fill(std::begin(d), std::end(d), 0.0f);
  int32_t i = 1;
  for (int32_t j = 1; j <= nh; ++j) {
    // A single forward walk over the hinge points, so hidx must be strictly ascending. With {2, 5}
    // column 1 is made at j = 2 and column 2 at j = 5; with {5, 2} the 2 would already be passed
    // and column 2 would never be written.
    if (i > nfun || hidx[i - 1] != j) continue;
    d[j - 1] = dvalue;
    std::fill(dv, dv + nch, 0.0f);
    trape(nch, chan, nh, d, dv, hfreq);
    d[j - 1] = 0.0f;
    for (int32_t k = 1; k <= nch; ++k) column_of(i, k, dv[k - 1]);
    ++i;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Temperature

void tmpder(const int32_t& nch, const int32_t* chan, const int32_t& N, const int32_t& nptr, const int32_t* ptr,
            const float* p, const float* base, float* K, const float* T, const float* tau, const float* taur,
            const int32_t& halftop, const int32_t& halfbot, const float& psurf, const float& solfac, const float* e,
            const float* rho, const float& Ts, const float* Tbar, const float* fac) {
  // Planck radiances at the unperturbed layer temperatures, kept per channel because each
  // function's difference is taken against the same values.
  static float bref[DERIV_LD_TEMP][LEVELS];
  static float r[LEVELS], tlev[LEVELS], tlay[LEVELS];
  constexpr int32_t ld = DERIV_LD_TEMP;
  // nptr pointers bound nptr - 1 functions, so fewer than two leave K untouched.
  if (nptr < 2) return;
  const int32_t first = ptr[0], last = std::min(ptr[nptr - 1], N);
  for (int32_t k = 1; k <= nch; ++k) {
    if (!infrared(chan[k - 1])) continue;
    const int32_t n = chan[k - 1] - MW_CHANNELS;
    const planck_channel<float> ch{freqs.c1nu3[n - 1], freqs.c2nu[n - 1]};
    for (int32_t L = first; L <= last; ++L) bref[k - 1][L - 1] = planck_radiance(ch, Tbar[L - 1]);
  }
  for (int32_t j = 1; j <= nptr - 1; ++j) {
    unit_response(j, 1.0f, ptr, nptr, p, halftop, halfbot, r);
    // The response has amplitude 1, so a column is the change for a coefficient of one kelvin. The
    // levels are perturbed first and meantemp then forms the layer means, which keeps them
    // consistent with the surface pressure.
    for (int32_t L = 1; L <= N; ++L) tlev[L - 1] = T[L - 1] + r[L - 1];
    meantemp(N, p, psurf, tlev, tlay);
    // Function j can reach from pointer j - 1 to pointer j + 2, and only those layers are summed.
    // With pointers 1, 10, 20, 30, 40, function 2 covers layers 1 to 30 and function 4 covers 20
    // to 40. The range must stay within first..last, where bref is filled.
    const int32_t l0 = j > 1 ? ptr[j - 2] : ptr[0];
    const int32_t l3 = std::min(j < nptr - 1 ? ptr[j + 1] : ptr[nptr - 1], last);
    for (int32_t k = 1; k <= nch; ++k) {
      const int32_t c = chan[k - 1];
      const float* tk = column(tau, k);
      if (infrared(c)) {
        const int32_t n = c - MW_CHANNELS;
        const planck_channel<float> ch{freqs.c1nu3[n - 1], freqs.c2nu[n - 1]};
        float s = 0.0f;
        for (int32_t L = l0; L <= l3; ++L) {
          // The transmittance above layer 1 is 1, the top of the atmosphere. The difference of the
          // two transmittances is the layer's emission weight: 0.8 above and 0.6 below with a
          // Planck change of 1.5 adds 0.3.
          const float above = L > 1 ? tk[L - 2] : 1.0f;
          s += (above - tk[L - 1]) * (planck_radiance(ch, tlay[L - 1]) - bref[k - 1][L - 1]);
        }
        at(K, ld, k, j) = fac[k - 1] * s;
      } else {
        // Microwave channels get a complete brightness temperature from veskrad with the perturbed
        // layers, and base is subtracted; transmittances and skin temperature stay at their
        // unperturbed values here too.
        const int32_t iprt = 0, ich = 0;
        const float zero = 0.0f;
        float tb = 0.0f, rdown = 0.0f;
        veskrad(iprt, channel_freq(c), N, tk, column(taur, k), tlay, tb, tlay[N - 1], Ts, e[k - 1], rho[k - 1], rdown,
                zero, solfac, zero, zero, ich);
        at(K, ld, k, j) = tb - base[k - 1];
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Gases

void watder(const level2_data& state, const int32_t& nch, const int32_t* chan, float* K, const float* base,
            const int32_t& j1, const int32_t& jend, const int32_t& nptr, const int32_t* ptr, const float* e,
            const float* rho, const float& s1, const float& s2, const float* fac, const float& zenA,
            const float& zenH) {
  const zorb_ret_control_block& z = zorb_ret_control;
  // The only job with microwave channels and with a caller-chosen range of functions: j1 = 3 and
  // jend = 5 fill columns 1 to 3 of K, not 3 to 5.
  const gas_job job{&level2_data::H2OCDSup, state.H2OCDSup, z.watfac, z.whalftop, z.whalfbot, j1, jend, nptr, ptr,
                    DERIV_LD_WATER, true, nullptr, false, 0.0f, zenA, zenH};
  gas_columns(state, nch, chan, K, base, e, rho, s1, s2, fac, job);
}

void ozoder(const level2_data& state, const float* prof, const int32_t& nch, const int32_t* chan, float* K,
            const float* base, const int32_t& nptr, const int32_t* ptr, const float* e, const float* rho,
            const float& s1, const float& s2, const float* Tbar, const float* fac) {
  const zorb_ret_control_block& z = zorb_ret_control;
  // The base profile comes from prof while the rest of the state is used as it stands; all nptr -
  // 1 functions are computed.
  const gas_job job{&level2_data::O3CDSup, prof, z.ozofac, z.ohalftop, z.ohalfbot, 1, nptr - 1, nptr, ptr,
                    DERIV_LD_OZONE, false, Tbar, false, 0.0f, 0.0f, 0.0f};
  gas_columns(state, nch, chan, K, base, e, rho, s1, s2, fac, job);
}

void coder(const level2_data& state, const float* prof, const int32_t& nch, const int32_t* chan, float* K,
           const float* base, const int32_t& nptr, const int32_t* ptr, const float& co2per, const float* e,
           const float* rho, const float& s1, const float& s2, const float* Tbar, const float* fac) {
  const zorb_ret_control_block& z = zorb_ret_control;
  // Sets trace, so co2per and the perturbed CO amounts reach the model through init_trace. K has
  // the ozone leading dimension, which the caller's array must match.
  const gas_job job{&level2_data::COCDSup, prof, z.cofac, z.cohalftop, z.cohalfbot, 1, nptr - 1, nptr, ptr,
                    DERIV_LD_OZONE, false, Tbar, true, co2per, 0.0f, 0.0f};
  gas_columns(state, nch, chan, K, base, e, rho, s1, s2, fac, job);
}

void ch4der(const level2_data& state, float* K, const int32_t& nch, const int32_t* chan, const float* base,
            const int32_t& nptr, const int32_t* ptr, const float& co2per, const float* e, const float* rho,
            const float& s1, const float& s2, const float* Tbar, const float* fac) {
  const zorb_ret_control_block& z = zorb_ret_control;
  // Works like CO but perturbs the state's own methane profile, and K has the water leading
  // dimension instead of the ozone one.
  const gas_job job{&level2_data::CH4CDSup, state.CH4CDSup, z.ch4fac, z.ch4halftop, z.ch4halfbot, 1, nptr - 1, nptr,
                    ptr, DERIV_LD_WATER, false, Tbar, true, co2per, 0.0f, 0.0f};
  gas_columns(state, nch, chan, K, base, e, rho, s1, s2, fac, job);
}

// ---------------------------------------------------------------------------------------
// Surface

void emisder(const int32_t& nch, const int32_t* chan, const float& de, const int32_t& nlev, const int32_t& nh,
             const float* hfreq, const float* fac, float* K, const float& Ts, const float* tau, const int32_t& nfun,
             const int32_t* hidx, int32_t* flag, const float* rdown, const int32_t& ld) {
  hinge_columns(nch, chan, de, nh, hfreq, nfun, hidx, [&](int32_t i, int32_t k, float dek) {
    const int32_t c = chan[k - 1];
    // Microwave channels get a zero column but a raised flag.
    if (!infrared(c)) {
      at(K, ld, k, i) = 0.0f;
      flag[k - 1] = 1;
      return;
    }
    const int32_t n = c - MW_CHANNELS;
    // Raising the emissivity adds surface emission B(Ts) and takes away the same share of
    // reflected downwelling radiation, rdown / pi; the net change is seen through the
    // transmittance down to level nlev. rdown is indexed by infrared channel number, tau and fac
    // by position in the list.
    const float v = dek * column(tau, k)[nlev - 1] * fac[k - 1] * (planck_vesk(Ts, n) - rdown[n - 1] / PI_SINGLE);
    at(K, ld, k, i) = v;
    // Flags accumulate over the functions: once a channel has responded to one of them it stays at
    // 1. The incoming values count as well, so the caller must set them beforehand.
    flag[k - 1] = flag[k - 1] != 0 || v != 0.0f ? 1 : 0;
  });
}

void rhoder(const int32_t& nch, const int32_t* chan, const float& drho, const int32_t& nh, const float* hfreq,
            const float* fac, float* K, const float& solfac, const int32_t& nfun, const int32_t* hidx,
            const int32_t* flag, const float* rsun, const float* tausun, const int32_t& ld) {
  hinge_columns(nch, chan, drho, nh, hfreq, nfun, hidx, [&](int32_t i, int32_t k, float drk) {
    const int32_t c = chan[k - 1];
    // A reflectivity column is nonzero only for infrared channels whose flag is set. rsun goes by
    // channel number, tausun by position in the list.
    at(K, ld, k, i) = infrared(c) && flag[k - 1] != 0
                          ? rsun[c - MW_CHANNELS - 1] * solfac * drk * tausun[k - 1] * fac[k - 1]
                          : 0.0f;
  });
}

void emissrho(const int32_t& nch, const int32_t* chan, const float& emismw, float* e, float* rho, const float& Ts,
              const ret_parm& rp, const int32_t& ifov) {
  const zorb_ret_control_block& z = zorb_ret_control;
  const int32_t iprt = 0, k0 = ifov - 1;
  // trape puts the retrieved hinge corrections into e and rho first, and the loop below adds the
  // first guess to them. A purely microwave list skips this, because its elements are overwritten
  // without being read.
  if (std::any_of(chan, chan + std::max(nch, 0), infrared)) {
    std::fill(e, e + nch, 0.0f);
    std::fill(rho, rho + nch, 0.0f);
    trape(nch, chan, z.numemret, rp.emiscorr, e, z.freqemret);
    trape(nch, chan, z.numrhoret, rp.rhocorr, rho, z.freqrhoret);
  }
  for (int32_t k = 0; k < nch; ++k) {
    const float f = channel_freq(chan[k]);
    float e0 = 0.0f, r0 = 0.0f;
    if (infrared(chan[k])) {
      // The first guess (an empty hinge set contributes nothing).
      if (rp.nhinge_emis >= 1)
        getemis_ret(iprt, rp.nhinge_emis, rp.freq_fg, f, rp.emis_fg, rp.rho_fg, emismw, e0, r0, k0, Ts);
      // The clamp applies to the sum, not to its parts: a guess of 0.985 with a correction of 0.02
      // gives 1.005 and is stored as 1. Reflectivity is limited from below only.
      const float ev = e[k] + e0, rv = rho[k] + r0;
      e[k] = ev > 1.0f ? 1.0f : (ev >= 0.0f ? ev : 0.0f);
      rho[k] = rv >= 0.0f ? rv : 0.0f;
    } else {
      getemis_ret(iprt, rp.nhinge_emis, rp.freq_fg, f, rp.emis_fg, rp.rho_fg, emismw, e0, r0, k0, Ts);
      e[k] = e0 >= 0.0f ? std::min(e0, 1.0f) : 0.0f;
      // Taken from the clamped emissivity, so the two always add up to 1 for a microwave channel.
      rho[k] = 1.0f - e[k];
    }
  }
}
