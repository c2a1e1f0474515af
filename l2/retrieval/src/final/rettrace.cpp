// retco, retch4, retco2: the trace-gas steps of the final retrieval. They share one work
// area, and with it one layer-predictor record of the infrared model.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gas_step_common.h"
#include "l2_blocks.h"
#include "science.h"
#include "zorb_deriv.h"
#include "zorb_gas_steps.h"
#include "zorb_ret_control.h"
#include "zorb_slab.h"
#include "zorb_solver.h"
#include "zorb_steps.h"

using namespace gas_step;

// Solves one trace gas per call against infrared radiances: a layered profile for CO and CH4, a
// single amount for CO2. Each step screens its channels, copies in to out, then loops over forward
// model, convergence test, Jacobian, retreig and a multiplicative update. The noise covariance is
// built in the first round and reused by the later ones. All three steps work in the static tw, so
// calls must not overlap, and a later step overwrites what an earlier one left. The gas_model
// hooks set here supply the Jacobians of the profile gases, while CO2 gets its own by perturbing
// the model.
gas_model_hooks gas_model = {watder, ozoder, coder, ch4der};

namespace {

// The arrays take this channel room, while retco, retch4 and retco2 pass their own LD to the
// solver as the matrix stride. No step's LD may exceed it, or partder and chwgt would be overrun.
constexpr int32_t LD_MAX = STEP_CHANNELS;
// Pass 0 only prepares a working profile, so at most ten passes, 1 to 10, change the output.
constexpr int32_t CO_LAST_PASS = 10;   // passes 0..10
constexpr int32_t TRACE_ITER = 4;      // CH4 and CO2 solves

// Work storage of the three steps, re-initialised at every call.
struct trace_work {
  int32_t kept[LD_MAX];
  int32_t ptr[SLAB_POINTERS];
  float partder[LD_MAX * STEP_FUNCTIONS];
  float chwgti[LD_MAX * LD_MAX], chwgt[LD_MAX * LD_MAX];
  // obsmcal0 keeps the residuals of pass 0, which retco hands to the solver again in pass 1.
  float diff_b[LD_MAX], dbold[STEP_FUNCTIONS], sig[STEP_FUNCTIONS], obsmcal0[LD_MAX];
  float rats[STEP_FUNCTIONS], raterr[STEP_FUNCTIONS], delaerr[STEP_FUNCTIONS];
  float rat2[STEP_FUNCTIONS], rate2[STEP_FUNCTIONS];
  float fnct[LEVELS * SLAB_POINTERS];
  // prv is the profile before the latest update, the one a diverged CO or CH4 step returns to.
  float rat[LEVELS], prv[LEVELS], work_prof[LEVELS], errest[LEVELS], tmpper[LEVELS], wcdper[LEVELS];
  level2_data model, dwat, dtmp;
  step_channels w, wp;
  step_noise nz;
};
trace_work tw;

// The start shared by the three steps: screening of the list (infrared channels only, room
// of ld), the pointers of the levels, the output record with its status byte. Returns the
// kept count; rcode and nlev as they result.
int32_t trace_start(const int32_t* list, const int32_t& nlist, const int32_t& ld, const int32_t& nlevels,
                    const int32_t* levels, const vesk_l1b_footprint& cc, const level2_data& in, level2_data& out,
                    int8_t level2_data::*status, int32_t& nlev, int32_t& rcode) {
  int32_t n = 0;
  nlev = 0;
  // A step entered with a nonzero code still gets out as a copy of in with status 3, but no
  // channels and no levels.
  if (rcode == 0) {
    n = screen_ir(list, nlist, ld, cc, tw.kept, rcode);
    const float delta = 50.0f;
    get_slab_pointers(nlevels, levels, in.nSurfSup, l2h_ret.plev, delta, nlev, tw.ptr);
    // A layer needs two boundaries: below 2 the ndim = nlev - 1 of retco and retch4 would be zero
    // or less. A code already set by the screening is kept.
    if (nlev < 2 && rcode == 0) rcode = 1;
  }
  out = in;
  // The copy of in has just overwritten the status byte too, so the status can only be written
  // after it.
  out.*status = rcode != 0 ? 3 : 0;
  return n;
}

// The residuals of the model state for the kept channels: the frame's rule (with tuning), or
// dT/dB x (observed - computed) without it.
void trace_forward(const level2_data& s, int32_t n, const vesk_l1b_footprint& cc, bool tuning) {
  const float one = 1.0f;
  const int32_t comptau = 1;
  step_model.forward(s, n, tw.kept, cc, no_amsu(), no_hsb(), one, one, comptau, true, tw.w);
  if (tuning) return;
  // kept holds channel numbers counted from 1 with the microwave channels first, so channel
  // MW_LAST + 1 reads radiances[0]. Where calc is the fill value, the residual left by the forward
  // call stands.
  for (int32_t l = 1; l <= n; ++l)
    if (tw.w.calc[l - 1] != L2_FILL)
      tw.w.diffbt[l - 1] = tw.w.fac[l - 1] * (cc.radiances[tw.kept[l - 1] - MW_LAST - 1] - tw.w.calc[l - 1]);
}

// The uniform half-error perturbations of the CO and CH4 noise model: temperature
// TAirSup + max(0.5 sigma_T, 1e-6), water H2OCDSup x (1 + max(0.5 sigma_w, 1e-6)).
void half_error_states(const level2_data& in, const level2_data& err) {
  tw.dtmp = in;
  tw.dwat = in;
  // Example: a temperature error of 2 K shifts the level by 1 K, and a relative water error of 0.3
  // multiplies the amount by 1.15. Levels past nSurfSup keep the input values.
  for (int32_t f = 1; f <= std::min(in.nSurfSup, LEVELS); ++f) {
    tw.dtmp.TAirSup[f - 1] = in.TAirSup[f - 1] + std::max(0.5f * err.TAirSup[f - 1], 1e-6f);
    tw.dwat.H2OCDSup[f - 1] = in.H2OCDSup[f - 1] * (1.0f + std::max(0.5f * err.H2OCDSup[f - 1], 1e-6f));
  }
}

// Noise covariance of CO and CH4: skin temperature (products off the diagonal too), water
// and temperature; no surface functions, no reflected sunlight.
int32_t trace_noise(const level2_data& in, const level2_data& err, int32_t n, const vesk_l1b_footprint& cc,
                    const ret_parm& rp, int32_t fov, int32_t ld) {
  const ir_noise_in noise{&in, &err, &tw.dwat, &tw.dtmp, 1.0f, false, 0.0f};
  // dwat and dtmp must already hold the perturbed states and tw.w the forward result, so this runs
  // in the first round, after half_error_states and trace_forward.
  return ir_noise(noise, n, tw.kept, cc, rp, fov, tw.w, tw.wp, tw.nz, tw.chwgti, tw.chwgt, ld);
}

// The profile update of CO and CH4: coefficients limited to +-8, scaled by fac, to the levels;
// their errors to the levels (errest).
void profile_increment(int32_t nlev, float fac, int32_t halftop, int32_t halfbot, int32_t N, const float* nullerr) {
  const int32_t j1 = 1, jend = nlev - 1, j0 = 1;
  // The coefficients are clamped in place, the errors are not. Example: with fac 0.1 a coefficient
  // of 12 becomes 8 and then a relative change of 0.8.
  for (int32_t i = j1; i <= jend; ++i) {
    tw.rats[i - 1] = std::clamp(tw.rats[i - 1], -8.0f, 8.0f);
    tw.rat2[i - 1] = fac * tw.rats[i - 1];
    tw.rate2[i - 1] = fac * tw.raterr[i - 1];
  }
  // rat still holds the previous round, and a level that slb2fin does not write has to mean no
  // change.
  std::fill(tw.rat, tw.rat + LEVELS, 0.0f);
  slb2fin(tw.rat2, tw.rat, tw.ptr, nlev, l2h_ret.plev, halftop, halfbot);
  // fnct has to come from the err2slab call made earlier in the same round with the same pointers
  // and half-top settings.
  slab2err(N, nullerr, j1, jend, j0, tw.rate2, tw.fnct, tw.errest);
}

// tw outlives the call, so coefficients and errors of the previous gas or footprint must be wiped
// before the first solve.
void clear_solution() {
  std::fill(tw.rats, tw.rats + STEP_FUNCTIONS, 0.0f);
  std::fill(tw.raterr, tw.raterr + STEP_FUNCTIONS, 0.0f);
  std::fill(tw.delaerr, tw.delaerr + STEP_FUNCTIONS, 0.0f);
}

// Fills in the previous norm when no positive one was left, also for a step that never ran its
// loop. Example: cnorm 2.4 with cnormold 0 gives 2.4 for both, while a cnormold of 3.1 stays.
void close_triple(ret_conv& cnv) {
  if (cnv.cnormold <= 0.0f) cnv.cnormold = cnv.cnorm;
}

}  // namespace

// Hands out a reference into tw, not a copy, so the content changes with later steps. retco2
// reloads the record from its output on every exit.
const pdvar& trace_model_record() { return tw.w.pd; }

// CO is solved in two stages. Pass 0 solves from the input profile but moves only work_prof; pass
// 1 runs the model at work_prof, yet applies its solution to the untouched input profile. From
// pass 2 on, model state and output are the same profile. Status 0 means converged, or diverged
// with the last profile put back; 1 is the pass limit, 2 a failed covariance or solve, 3 not
// started.
void retco(const vesk_l1b_footprint& cc, const level2_data& in, level2_data& out, ret_parm& rp, level2_data& err,
           const int32_t& fov, float& qualco, int32_t& rcode) {
  const zorb_ret_control_block& z = zorb_ret_control;
  constexpr int32_t LD = DERIV_LD_OZONE;
  constexpr const char* MODULE = "retco()";
  const float* p = l2h_ret.plev;
  trace_work& W = tw;
  ret_conv& cnv = rp.cnv_co;
  int32_t nlev = 0;
  const int32_t n = trace_start(z.ichco, z.nchco, LD, z.nlevco, z.levco, cc, in, out, &level2_data::final_co_ret,
                                nlev, rcode);
  if (rcode == 0) {
    // nlev boundaries enclose nlev - 1 layers with one unknown each: 10 pointers give 9 functions.
    const int32_t N = in.nSurfSup, ndim = nlev - 1;
    emissrho(n, W.kept, in.emismwpar, W.w.e, W.w.rho, in.TSurfStd, rp, fov);
    half_error_states(in, err);
    std::copy(in.COCDSup, in.COCDSup + LEVELS, W.work_prof);
    std::copy(in.COCDSup, in.COCDSup + LEVELS, W.prv);
    const float co2per = co2_percent(out.CO2ppmv);
    clear_solution();
    float coratmax = 999.0f;
    // Passes 0..10; the model sees the working profile, the output changes from pass 1 on.
    for (int32_t pass = 0;; ++pass) {
      W.model = out;
      std::copy(W.work_prof, W.work_prof + LEVELS, W.model.COCDSup);
      trace_forward(W.model, n, cc, false);
      if (pass == 0) {
        std::copy(W.w.diffbt, W.w.diffbt + n, W.obsmcal0);
        // The covariance is taken at the input state. If it fails, out still equals in apart from
        // the status.
        if (trace_noise(in, err, n, cc, rp, fov, LD) != 0) {
          out.final_co_ret = 2;
          rcode = 1;
          break;
        }
      } else {
        const step_test test = step_convergence(cnv, pass, MODULE, "CO retrieval");
        if (test == step_test::diverged) {
          // Only the profile goes back to the one before the last update; the status stays 0 and
          // rcode is not raised.
          std::copy(W.prv, W.prv + std::clamp(N, 0, LEVELS), out.COCDSup);
          break;
        }
        if (test == step_test::converged) break;
      }
      // The start value of 999 forces a Jacobian in pass 0. Whenever coratmax is 1 or less, the
      // partder of an earlier pass is used again.
      if (coratmax > 1.0f)
        gas_model.co(W.model, W.work_prof, n, W.kept, W.partder, W.w.calc, nlev, W.ptr, co2per, W.w.e, W.w.rho,
                     out.sat_height, out.scanang, W.w.tlayer, W.w.fac);
      const int32_t j1 = 1, jend = nlev - 1, j0 = 1;
      err2slab(N, p, err.COCDSup, l2d_zorb_nullerr.COCDSup, j1, jend, W.ptr, W.delaerr, z.cohalftop, z.cohalfbot, pass,
               W.fnct, j0);
      // The solver works in units of cofac, which profile_increment multiplies back in: an error
      // of 0.3 with cofac 0.1 enters as 3. Unlike in retch4, raterr is reset on every pass.
      for (int32_t i = j1; i <= jend; ++i) W.raterr[i - 1] = W.delaerr[i - 1] / z.cofac;
      // The increment of pass 1 is applied to the input profile, so it needs the residuals of that
      // profile and not those just computed at work_prof.
      if (pass == 1) std::copy(W.obsmcal0, W.obsmcal0 + n, W.w.diffbt);
      const int32_t offdiag = 1;
      retreig(ndim, n, LD, offdiag, W.partder, W.chwgt, W.w.diffbt, W.diff_b, pass, W.rats, coratmax, z.cowgt, W.sig,
              cnv.cnorm, cnv.cnoise, cnv.cnormold, W.raterr, W.dbold, qualco, rcode);
      if (rcode != 0) {
        out.final_co_ret = 2;
        break;
      }
      profile_increment(nlev, z.cofac, z.cohalftop, z.cohalfbot, N, l2d_zorb_nullerr.COCDSup);
      for (int32_t f = 1; f <= N; ++f) {
        W.prv[f - 1] = out.COCDSup[f - 1];
        // The limit of 80 percent per pass keeps a positive amount positive: a rat of -1.3 leaves
        // 0.2 of the amount, and a rat of 2 gives 1.8 times the amount.
        const float next = out.COCDSup[f - 1] * (1.0f + std::clamp(W.rat[f - 1], -0.8f, 0.8f));
        W.work_prof[f - 1] = next;
        if (pass >= 1) {
          out.COCDSup[f - 1] = next;
          err.COCDSup[f - 1] = W.errest[f - 1];
        }
      }
      // The last update is kept although no test follows it; status 1 marks this, with rcode left
      // at 0.
      if (pass == CO_LAST_PASS) {
        iteration_limit(MODULE, pass);
        out.final_co_ret = 1;
        break;
      }
    }
  }
  close_triple(cnv);
}

// Runs the same round as retco without the preliminary pass: the model sees out itself, with tuned
// residuals, and out changes from iteration 1 on. Status 1 covers a failed covariance, a failed
// solve and the iteration limit; rcode tells them apart, since it stays 0 at the limit.
void retch4(const vesk_l1b_footprint& cc, const level2_data& in, level2_data& out, ret_parm& rp, level2_data& err,
            const int32_t& fov, float& qualch4, int32_t& rcode) {
  const zorb_ret_control_block& z = zorb_ret_control;
  constexpr int32_t LD = DERIV_LD_WATER;
  const float* p = l2h_ret.plev;
  trace_work& W = tw;
  ret_conv& cnv = rp.cnv_ch4;
  int32_t nlev = 0;
  const int32_t n = trace_start(z.ichch4, z.nchch4, LD, z.nlevch4, z.levch4, cc, in, out, &level2_data::final_ch4_ret,
                                nlev, rcode);
  if (rcode == 0) {
    const int32_t N = in.nSurfSup, ndim = nlev - 1;
    emissrho(n, W.kept, in.emismwpar, W.w.e, W.w.rho, in.TSurfStd, rp, fov);
    half_error_states(in, err);
    std::copy(in.CH4CDSup, in.CH4CDSup + LEVELS, W.prv);
    clear_solution();
    float ch4ratmax = 999.0f;
    for (int32_t iter = 1;; ++iter) {
      trace_forward(out, n, cc, true);
      if (iter == 1) {
        if (trace_noise(in, err, n, cc, rp, fov, LD) != 0) {
          out.final_ch4_ret = 1;
          rcode = 1;
          break;
        }
      } else {
        // The test sits between the forward run and the solve, so it judges the update of the
        // previous iteration, and a converged profile is not changed again.
        const step_test test = step_convergence(cnv, iter, "retch4()", "CH4 retrieval");
        if (test == step_test::diverged) {
          std::copy(W.prv, W.prv + std::clamp(N, 0, LEVELS), out.CH4CDSup);
          break;
        }
        if (test == step_test::converged) break;
      }
      const float co2per = co2_percent(out.CO2ppmv);
      if (ch4ratmax > 1.0f)
        gas_model.ch4(out, W.partder, n, W.kept, W.w.calc, nlev, W.ptr, co2per, W.w.e, W.w.rho, out.sat_height,
                      out.scanang, W.w.tlayer, W.w.fac);
      const int32_t j1 = 1, jend = nlev - 1, j0 = 1;
      err2slab(N, p, err.CH4CDSup, l2d_zorb_nullerr.CH4CDSup, j1, jend, W.ptr, W.delaerr, z.ch4halftop, z.ch4halfbot,
               iter, W.fnct, j0);
      // Only the first iteration loads raterr from the profile error; later ones start from what
      // the previous solve left there.
      if (iter == 1)
        for (int32_t i = j1; i <= jend; ++i) W.raterr[i - 1] = W.delaerr[i - 1] / z.ch4fac;
      const int32_t offdiag = 1;
      retreig(ndim, n, LD, offdiag, W.partder, W.chwgt, W.w.diffbt, W.diff_b, iter, W.rats, ch4ratmax, z.ch4wgt, W.sig,
              cnv.cnorm, cnv.cnoise, cnv.cnormold, W.raterr, W.dbold, qualch4, rcode);
      if (rcode != 0) {
        out.final_ch4_ret = 1;
        break;
      }
      profile_increment(nlev, z.ch4fac, z.ch4halftop, z.ch4halfbot, N, l2d_zorb_nullerr.CH4CDSup);
      std::copy(W.errest, W.errest + std::clamp(N, 0, LEVELS), err.CH4CDSup);
      for (int32_t f = 1; f <= N; ++f) {
        W.prv[f - 1] = out.CH4CDSup[f - 1];
        // rat is a relative change: 0.05 turns an amount of 2.0 into 2.1.
        out.CH4CDSup[f - 1] *= 1.0f + W.rat[f - 1];
      }
      if (iter == TRACE_ITER) {
        out.final_ch4_ret = 1;
        break;
      }
    }
  }
  close_triple(cnv);
}

// Coefficient and error are single numbers scaled by co2fac, so no mapping between layers and
// levels is needed. Unlike the CO and CH4 steps, the noise model includes reflected sunlight and
// uses temperature and water perturbations shaped by the level groups. On divergence CO2ppmv
// returns to co2prv.
void retco2(const vesk_l1b_footprint& cc, const level2_data& in, level2_data& out, ret_parm& rp, level2_data& err,
            const int32_t& fov, float& qualco2, int32_t& rcode) {
  const zorb_ret_control_block& z = zorb_ret_control;
  constexpr int32_t LD = STEP_CHANNELS;
  trace_work& W = tw;
  ret_conv& cnv = rp.cnv_co2;
  int32_t nlev = 0;
  const int32_t n = trace_start(z.ichco2, z.nchco2, LD, z.nlevco2, z.levco2, cc, in, out, &level2_data::final_co2_ret,
                                nlev, rcode);
  if (rcode == 0) {
    const int32_t N = in.nSurfSup;
    // The column mixing ratio is one function, whatever the levels of the group.
    const int32_t ndim = 1;
    const float rhoavg = shortwave_rho_error(rp);
    emissrho(n, W.kept, in.emismwpar, W.w.e, W.w.rho, in.TSurfStd, rp, fov);
    step_perturbation_shape(z.nlevwatr, z.levwatr, N, W.wcdper);
    step_perturbation_shape(z.nlevtemp, z.levtemp, N, W.tmpper);
    temperature_state(in, err, W.tmpper, W.dtmp);
    step_water_state(in, err, W.wcdper, W.dwat);
    clear_solution();
    float co2ratmax = 999.0f, co2prv = out.CO2ppmv;
    const float ref = vesk_rta_common.co2ref;
    for (int32_t iter = 1;; ++iter) {
      trace_forward(out, n, cc, true);
      if (iter == 1) {
        const ir_noise_in noise{&in, &err, &W.dwat, &W.dtmp, 1.0f, true, rhoavg};
        if (ir_noise(noise, n, W.kept, cc, rp, fov, W.w, W.wp, W.nz, W.chwgti, W.chwgt, LD) != 0) {
          out.final_co2_ret = 1;
          rcode = 1;
          break;
        }
      } else {
        const step_test test = step_convergence(cnv, iter, "retco2()", "CO2 retrieval");
        if (test == step_test::diverged) {
          out.CO2ppmv = co2prv;
          break;
        }
        if (test == step_test::converged) break;
      }
      // The Jacobian: the model with CO2 raised by co2fac of the reference amount.
      W.model = out;
      // Example: with co2fac 0.01 and a reference of 370 the model sees 3.7 more. The step depends
      // on the reference, not on the current amount, so it is the same in every iteration.
      W.model.CO2ppmv = out.CO2ppmv + z.co2fac * ref;
      // The forward result in W.w is the base of the difference, so trace_forward must have run on
      // the same out. This Jacobian is renewed in every iteration that reaches the solve.
      effect(W.model, n, W.kept, cc, no_amsu(), no_hsb(), 1.0f, 1.0f, false, W.w, W.wp, W.partder);
      std::fill(W.raterr, W.raterr + STEP_FUNCTIONS, 0.0f);
      // This takes the error above the null value, in units of co2fac. With error 5, null value 1
      // and co2fac 0.02 it is (5 - 1) / 0.02 = 200. After the solve the same scaling is undone,
      // 200 x 0.02 + 1 = 5, and the result is capped at 9.
      W.raterr[0] = std::max(err.CO2ppmv - l2d_zorb_nullerr.CO2ppmv, 1e-6f) / z.co2fac;
      const int32_t offdiag = 1;
      retreig(ndim, n, LD, offdiag, W.partder, W.chwgt, W.w.diffbt, W.diff_b, iter, W.rats, co2ratmax, z.co2wgt, W.sig,
              cnv.cnorm, cnv.cnoise, cnv.cnormold, W.raterr, W.dbold, qualco2, rcode);
      if (rcode != 0) {
        out.final_co2_ret = 1;
        break;
      }
      err.CO2ppmv = std::min(W.raterr[0] * z.co2fac + l2d_zorb_nullerr.CO2ppmv, 9.0f);
      co2prv = out.CO2ppmv;
      // Example: co2fac 0.02 and a coefficient of 0.5 raise 370 to 373.7.
      out.CO2ppmv *= 1.0f + z.co2fac * W.rats[0];
      if (iter == TRACE_ITER) {
        out.final_co2_ret = 1;
        break;
      }
    }
  }
  // The infrared model keeps the CO2 of the output, whichever way the step ended.
  init_trace(LEVELS, co2_percent(out.CO2ppmv), out.CH4CDSup, out.COCDSup, W.w.pd);
  close_triple(cnv);
}
