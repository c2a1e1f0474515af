// Routines shared by the gas steps: infrared-only screening, the noise model's perturbed states
// and effects, and the surface hinge functions.
#include "gas_step_common.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "l2_blocks.h"
#include "l2_emissivity.h"
#include "l2_planck.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "vesk_rta_common.h"
#include "zorb_deriv.h"
#include "zorb_ret_control.h"

namespace gas_step {

namespace {

// Provides the building blocks with which the gas steps estimate how errors in other quantities
// disturb their channels and turn surface hinge coefficients into corrections. ir_noise ties most
// of them together: it gets water and temperature effects by rerunning the forward model on
// perturbed states, gets the skin effect from a direct formula, and hands all of them to
// step_covariance. Effects are differences from the unperturbed channels in w, so w must hold a
// finished forward calculation first. The hinge routines convert between physical values and
// solver coefficients in units of fac.
float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

struct fill_records {
  amsu_l1b_footprint amsu{};
  hsb_l1b_footprint hsb{};
  fill_records() {
    // Every brightness temperature is marked as fill, so infrared-only callers can satisfy
    // interfaces that also want microwave footprints.
    std::fill(std::begin(amsu.brightness_temp), std::end(amsu.brightness_temp), L2_FILL);
    std::fill(std::begin(hsb.brightness_temp), std::end(hsb.brightness_temp), L2_FILL);
  }
};
const fill_records& fills() {
  // Built on first use and then shared, which lets no_amsu and no_hsb return references that stay
  // valid.
  static const fill_records f;
  return f;
}

float surface_tau(const step_channels& w, int32_t l, int32_t N) {
  // l and N count from 1. A surface level outside the array gives 0, which removes the surface
  // terms from the effects that use it.
  return N >= 1 && N <= LEVELS ? w.tau[l - 1][N - 1] : 0.0f;
}

// The microwave emissivity of kept channel c at emismw and skin temperature ts.
float mw_emissivity(int32_t c, const ret_parm& rp, float emismw, float ts, int32_t fov) {
  float e = 0.0f, r = 0.0f;
  const int32_t iprt = 0, k0 = fov - 1;
  getemis_ret(iprt, rp.nhinge_emis, rp.freq_fg, step_channel_freq(c), rp.emis_fg, rp.rho_fg, emismw, e, r, k0, ts);
  return clamp01(e);
}

}  // namespace

const amsu_l1b_footprint& no_amsu() { return fills().amsu; }
const hsb_l1b_footprint& no_hsb() { return fills().hsb; }

int32_t screen_ir(const int32_t* list, const int32_t& nlist, const int32_t& room, const vesk_l1b_footprint& cc,
                  int32_t* kept, int32_t& rcode) {
  // The count is limited to the room given by the caller, so a negative count becomes an empty
  // list.
  const int32_t n = std::clamp(nlist, 0, room);
  const bool hsb_allowed = false;
  return step_screen(list, n, cc, no_amsu(), no_hsb(), hsb_allowed, kept, rcode);
}

float shortwave_rho_error(const ret_parm& rp) {
  const zorb_ret_control_block& z = zorb_ret_control;
  float sum = 0.0f;
  int32_t cnt = 0;
  for (int32_t h = 1; h <= std::min(z.numrhoret, RET_PARM_HINGES); ++h)
    if (z.freqrhoret[h - 1] > 1900.0f) {
      sum += std::max(rp.rhoerr_hinge[h - 1], 1e-6f);
      ++cnt;
    }
  // Mean over the hinges above 1900 cm-1: errors of 0.02 and 0.04 give 0.03. Without such a hinge
  // the result is 0 rather than a division by zero.
  return cnt > 0 ? sum / static_cast<float>(cnt) : 0.0f;
}

float co2_percent(const float& co2ppmv) {
  const float ref = vesk_rta_common.co2ref;
  // A reference of 400 and a value of 408 give 2 percent. A zero reference gives 0.
  return ref != 0.0f ? (co2ppmv - ref) * 100.0f / ref : 0.0f;
}

void temperature_state(const level2_data& s, const level2_data& err, const float* shape, level2_data& out) {
  // The full copy comes first, so that only the air temperatures down to the surface level differ
  // from s.
  out = s;
  for (int32_t f = 1; f <= std::min(s.nSurfSup, LEVELS); ++f)
    out.TAirSup[f - 1] = s.TAirSup[f - 1] + err.TAirSup[f - 1] * shape[f - 1];
}

void effect(const level2_data& q, const int32_t& n, const int32_t* chan, const vesk_l1b_footprint& cc,
            const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb, const float& sec_amsu,
            const float& sec_hsb, const bool& hold, const step_channels& w, step_channels& wp, float* out) {
  if (hold) {
    // The whole of w is copied, so whatever the forward call does not recompute stays equal to the
    // unperturbed state. The other branch carries over only emissivity and reflectivity and asks
    // for new transmittances.
    wp = w;
    const int32_t keep = 0;
    step_model.forward(q, n, chan, cc, amsu, hsb, sec_amsu, sec_hsb, keep, false, wp);
  } else {
    std::copy(w.e, w.e + n, wp.e);
    std::copy(w.rho, w.rho + n, wp.rho);
    const int32_t comptau = 1;
    step_model.forward(q, n, chan, cc, amsu, hsb, sec_amsu, sec_hsb, comptau, true, wp);
  }
  for (int32_t l = 0; l < n; ++l) {
    const bool bad = wp.calc[l] == L2_FILL || w.calc[l] == L2_FILL;
    // A fill value on either side would turn into a huge false difference, so such a channel gets
    // no effect. Otherwise radiances of 50.4 and 50.0 with fac = 2 give 0.8.
    out[l] = bad ? 0.0f : (wp.calc[l] - w.calc[l]) * w.fac[l];
  }
}

float skin_effect(const int32_t& c, const int32_t& l, const step_channels& w, const level2_data& s,
                  const float& sigma, const ret_parm& rp, const int32_t& fov) {
  const float e = w.e[l - 1], taus = surface_tau(w, l, s.nSurfSup), ts = s.TSurfStd;
  if (infrared(c)) {
    const int32_t ich = c - MW_LAST;
    // The Planck function is differenced over the full error instead of using a slope, then scaled
    // by fac.
    return e * taus * (planck_vesk(ts + sigma, ich) - planck_vesk(ts, ich)) * w.fac[l - 1];
  }
  const float e2 = mw_emissivity(c, rp, s.emismwpar, ts + sigma, fov);
  // Microwave emissivity also depends on skin temperature. A rise in it adds surface emission but
  // removes reflected downwelling, hence ts - tdown. With e = 0.6, taus = 0.5, sigma = 2, e2 =
  // 0.61, ts = 290 and tdown = 90, the effect is 0.6 + 1.0 = 1.6.
  return e * taus * sigma + (e2 - e) * taus * (ts - w.tdown[l - 1]);
}

float mw_emissivity_effect(const int32_t& c, const int32_t& l, const step_channels& w, const level2_data& s,
                           const float& emis_error, const ret_parm& rp, const int32_t& fov) {
  if (infrared(c)) return 0.0f;
  const float e = w.e[l - 1], taus = surface_tau(w, l, s.nSurfSup), ts = s.TSurfStd;
  const float e1 = mw_emissivity(c, rp, s.emismwpar - emis_error, ts, fov);
  // The emissivity parameter is stepped down by its error, and the minus sign turns the result
  // into the effect of an increase.
  return -(e1 - e) * taus * (ts - w.tdown[l - 1]);
}

int32_t ir_noise(const ir_noise_in& in, const int32_t& n, const int32_t* chan, const vesk_l1b_footprint& cc,
                 const ret_parm& rp, const int32_t& fov, const step_channels& w, step_channels& wp, step_noise& nz,
                 float* chwgti, float* chwgt, const int32_t& ld) {
  enum { SKIN, WATER, TEMP, REFL };
  const float one = 1.0f;
  nz = step_noise{};
  // REFL is last in the enum, so a count of 3 leaves it out without moving the other rows.
  nz.neff = in.reflected ? 4 : 3;
  effect(*in.qw, n, chan, cc, no_amsu(), no_hsb(), one, one, false, w, wp, nz.eff[WATER]);
  // wp is scratch space for both calls. Each effect is stored before the next call overwrites it.
  effect(*in.qt, n, chan, cc, no_amsu(), no_hsb(), one, one, true, w, wp, nz.eff[TEMP]);
  const level2_data& s = *in.s;
  for (int32_t l = 1; l <= n; ++l) {
    const int32_t c = chan[l - 1];
    nz.eff[SKIN][l - 1] = skin_effect(c, l, w, s, in.err->TSurfStd, rp, fov);
    if (in.reflected) {
      // Reflected sunlight counts only when dn is 1 and the channel lies above 1900 cm-1.
      const bool sw = s.dn == 1 && step_channel_freq(c) > 1900.0f;
      nz.eff[REFL][l - 1] = sw ? w.rsun[c - MW_LAST - 1] * s.csza * w.tausun[l - 1] * w.fac[l - 1] * in.rhoavg : 0.0f;
    }
    nz.var[l - 1] = step_variance(c, rp, w.fac[l - 1]);
    nz.model[l - 1] = step_model_error(c);
    nz.fac[l - 1] = w.fac[l - 1];
  }
  nz.corr[SKIN] = in.s_corr;
  nz.cloud_term = true;
  return step_covariance(n, chan, nz, rp, zorb_ret_control.numfov, chwgti, chwgt, ld);
}

void hinge_priors(const hinge_functions& f, float* prior) {
  for (int32_t j = 1; j <= f.nfun; ++j) {
    const int32_t h = f.hidx[j - 1];
    // Inverse of the error line in hinge_update: an error of 0.03, null part 0.01 and fac 0.05
    // give 0.4. The floor keeps each prior positive.
    prior[j - 1] = std::max(f.err[h - 1] - f.null[h - 1], 1e-6f) / f.fac;
  }
}

void hinge_update(const hinge_functions& f, const float* coef, const float* cerr) {
  for (int32_t j = 1; j <= f.nfun; ++j) {
    const int32_t h = f.hidx[j - 1];
    // The old correction is saved before it changes, so a caller can go back one step. The limit
    // bounds the accumulated correction, not the step: 0.08 + 0.05 * 1 with a limit of 0.1 gives
    // 0.1.
    f.prv[h - 1] = f.corr[h - 1];
    f.corr[h - 1] = std::clamp(f.corr[h - 1] + f.fac * coef[j - 1], -f.limit, f.limit);
    f.err[h - 1] = f.null[h - 1] + f.fac * cerr[j - 1];
  }
}

void emis_columns(const int32_t& n, const int32_t* chan, const hinge_functions& f, const int32_t& N,
                  const float& ts, const step_channels& w, int32_t* flags, float* K, const int32_t& nbeg,
                  const int32_t& ld) {
  const zorb_ret_control_block& z = zorb_ret_control;
  // nbeg counts columns from 1 and K is stored by columns, so nbeg = 3 with ld = 100 starts at
  // K[200].
  emisder(n, chan, f.fac, N, z.numemret, z.freqemret, w.fac, &K[(nbeg - 1) * ld], ts, w.tau[0], f.nfun, f.hidx, flags,
          w.rdown, ld);
}

void rho_columns(const int32_t& n, const int32_t* chan, const hinge_functions& f, const float& csza,
                 const step_channels& w, const int32_t* flags, float* K, const int32_t& nbeg, const int32_t& ld) {
  const zorb_ret_control_block& z = zorb_ret_control;
  // Reflectivity columns use the same layout, so nbeg must lie beyond any columns already filled
  // in K.
  rhoder(n, chan, f.fac, z.numrhoret, z.freqrhoret, w.fac, &K[(nbeg - 1) * ld], csza, f.nfun, f.hidx, flags, w.rsun,
         w.tausun, ld);
}

// Only issues the message. Ending the loop is left to the caller.
void iteration_limit(const char* module, const int32_t& iter) { vesk_msgf(STEP_ITERATION_LIMIT, module, i2s(iter)); }

}  // namespace gas_step
