// retwatc: the water-vapour step of the final retrieval, in infrared and microwave mode.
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

namespace {

// Solves for the water-vapour profile from one channel list when ipass is 0 and from the microwave
// list otherwise, with optional surface emissivity and reflectivity corrections in the first case.
// Slab and hinge functions are laid out as columns of one matrix; each iteration then runs the
// forward model, tests convergence, builds Jacobians, solves with retreig and updates out and rp.
// The order matters: the test judges the previous update, and the first iteration builds the
// covariance that later ones reuse. The work area is static, so calls must not overlap.
constexpr int32_t LD = DERIV_LD_WATER;
constexpr const char* MODULE = "retwatc()";
constexpr const char* STEP = "Water retrieval";
constexpr const char* FILE_NAME = "retwatc";

// Work storage of the step, re-initialised at every call.
struct wat_work {
  // Only the first n entries count. The per-channel arrays follow the position in this list, not
  // the channel number.
  int32_t kept[LD];
  int32_t ptr[SLAB_POINTERS];
  int32_t emisch[LD];
  float partder[LD * STEP_FUNCTIONS];
  float chwgti[LD * LD], chwgt[LD * LD];
  float diff_b[LD], dbold[STEP_FUNCTIONS], sig[STEP_FUNCTIONS];
  // wraterr0 takes the err2slab result of every iteration, while wraterr is the set given to the
  // solver and gets its water part from wraterr0 only once.
  float wrats[STEP_FUNCTIONS], wraterr[STEP_FUNCTIONS], wraterr0[STEP_FUNCTIONS];
  float wrat2[STEP_FUNCTIONS], wrat2e[STEP_FUNCTIONS], prior[STEP_FUNCTIONS];
  float fnct[LEVELS * SLAB_POINTERS];
  float wrat[LEVELS], wcdprv[LEVELS], tmpper[LEVELS], wlcda[LEVELS], rh[LEVELS];
  // These are the hinge corrections to return to on divergence; emis and rho carry pointers to
  // them.
  float emisirprv[RET_PARM_HINGES], rhoirprv[RET_PARM_HINGES];
  level2_data ltemp, lwat;
  step_channels w, wp;
  step_noise nz;
};
wat_work ww;

// The largest level index whose pressure is below 121 hPa; 0 when none is.
int32_t level_121() {
  int32_t L = 0;
  for (int32_t k = 1; k <= LEVELS; ++k)
    if (l2h_ret.plev[k - 1] < 121.0f) L = k;
  return L;
}

}  // namespace

// The status ends as 0 when the loop converged, or diverged and the previous state was put back;
// as 1 after a failed covariance, a failed solve or the iteration limit; and as 3 when the step
// did not run. rp is an output as well, since the hinge corrections in it are updated in place.
void retwatc(const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb,
             level2_data& in, level2_data& out, ret_parm& rp, const int32_t& ipass, level2_data& err,
             const int32_t& /*init_rcode*/, const int32_t& fov, float& qualwat, int32_t& rcode) {
  const zorb_ret_control_block& z = zorb_ret_control;
  const float* p = l2h_ret.plev;
  wat_work& W = ww;
  ret_conv& cnv = rp.cnv_watr;
  const bool ir_mode = ipass == 0;
  // This refers to a field inside out, so the later copy of in overwrites it and the status has to
  // be set after that copy.
  int8_t& status = ir_mode ? out.final_h2o_ret : out.final_HSB_ret;
  const int32_t L121 = level_121();
  int32_t iter = 1;

  // A step entered with a nonzero code does not run; its output is the input.
  const bool skipped = rcode != 0;
  int32_t n = 0, nlev = 0, ndim = 0, nbegem = 0, nbegrho = 0, nrhotrap = 0;
  hinge_functions emis{}, rho{};
  if (!skipped) {
    // F1: screening.
    if (ir_mode) {
      n = step_screen(z.ichwatr, std::clamp(z.nchwatr, 0, LD), cc, amsu, hsb, true, W.kept, rcode);
    } else {
      int32_t unused = 0;
      const int32_t nlist = std::clamp(z.nchmhs, 0, LD);
      n = step_screen(z.ivmhs, nlist, cc, amsu, hsb, true, W.kept, unused);
      // The microwave solve needs half of its list and at least 4 channels. Of 15 listed, 8 are
      // enough and 7 are not; of 6 listed, 3 are half but miss the minimum. Code 3 is turned back
      // into 0 at the end, so the caller sees this case only in the status.
      if (static_cast<float>(n) < 0.5f * static_cast<float>(nlist) || n < 4) rcode = 3;
    }
    // F2: the functions.
    const float delta = 50.0f;
    if (ir_mode)
      get_slab_pointers(z.nlevwatr, z.levwatr, in.nSurfSup, p, delta, nlev, W.ptr);
    else
      get_slab_pointers(z.nlevmhs, z.levmhs, in.nSurfSup, p, delta, nlev, W.ptr);
    if (nlev < 2 && rcode == 0) rcode = 1;
    nrhotrap = in.dn == 2 ? 0 : z.numrhotrapw;
    const int32_t nem = ir_mode ? z.numemtrapw : 0, nrho = ir_mode ? nrhotrap : 0;
    emis = {nem, z.ntrapsemw, z.emfactwat, 0.4f, rp.emiscorr, rp.emiserr, rp.emisnull, W.emisirprv};
    rho = {nrho, z.ntrapsrhow, z.rhofactwat, 0.1f, rp.rhocorr, rp.rhoerr_hinge, rp.rhonull, W.rhoirprv};
    // Columns count from 1: water first, then emissivity, then reflectivity. With nlev 12, 4
    // emissivity and 3 reflectivity functions, water takes 1 to 11, emissivity starts at 12,
    // reflectivity at 16, and ndim is 18.
    nbegem = nlev;
    ndim = nlev - 1 + emis.nfun;
    if (in.dn == 1) {
      nbegrho = nlev + emis.nfun;
      ndim += rho.nfun;
    } else {
      // The reflectivity functions have no columns here, so the count must be zero for the later
      // tests on rho.nfun.
      rho.nfun = 0;
    }
  }

  // F3: output and status.
  out = in;
  status = rcode != 0 ? 3 : 0;

  if (rcode == 0) {
    const int32_t N = in.nSurfSup;
    // F4: preparation.
    std::copy(rp.rhocorr, rp.rhocorr + RET_PARM_HINGES, W.rhoirprv);
    const float rhoavg = shortwave_rho_error(rp);
    if (ir_mode) relhumid(control.print_level[0], N, p, in.TAirSup, in.H2OCDSup, W.rh);
    if (ir_mode)
      step_perturbation_shape(z.nlevtemp, z.levtemp, N, W.tmpper);
    else
      step_perturbation_shape(z.nlevamsu, z.levamsu, N, W.tmpper);
    step_liquid_profile(in, err, false, W.wlcda);
    std::copy(in.H2OCDSup, in.H2OCDSup + LEVELS, W.wcdprv);
    temperature_state(in, err, W.tmpper, W.ltemp);
    std::copy(rp.emiscorr, rp.emiscorr + RET_PARM_HINGES, W.emisirprv);

    // F5: surface and start.
    std::fill(W.emisch, W.emisch + LD, 1);
    emissrho(n, W.kept, in.emismwpar, W.w.e, W.w.rho, in.TSurfStd, rp, fov);
    std::fill(W.wraterr, W.wraterr + STEP_FUNCTIONS, 0.0f);
    std::fill(W.wraterr0, W.wraterr0 + STEP_FUNCTIONS, 0.0f);
    std::fill(W.wrats, W.wrats + STEP_FUNCTIONS, 0.0f);
    float wratmax = 999.0f;
    // These are the secants of the view angles: 60 degrees gives 2.
    const float sa = 1.0f / std::cos(amsu.satzen * DEG), sh = 1.0f / std::cos(hsb.satzen * DEG);
    const float wgt = ir_mode ? z.wwgt : z.mwgt;
    const bool has_mw = std::any_of(W.kept, W.kept + n, [](int32_t c) { return !infrared(c); });

    // F6: iterations.
    for (;;) {
      const int32_t comptau = 1;
      step_model.forward(out, n, W.kept, cc, amsu, hsb, sa, sh, comptau, true, W.w);

      if (iter == 1) {
        // The noise covariance: skin temperature, temperature, liquid water, microwave
        // emissivity and reflected sunlight.
        enum { SKIN, TEMP, LIQUID, EMIS, REFL, NEFF };
        W.lwat = in;
        std::copy(W.wlcda, W.wlcda + LEVELS, W.lwat.lwCDSup);
        step_noise& nz = W.nz;
        // The clearing leaves the liquid-water effect at zero when its model run below is skipped.
        nz = step_noise{};
        nz.neff = NEFF;
        effect(W.ltemp, n, W.kept, cc, amsu, hsb, sa, sh, true, W.w, W.wp, nz.eff[TEMP]);
        // Liquid water is perturbed only for the microwave channels, so the extra model run is
        // spared when none was kept.
        if (has_mw && in.all_spots_avg != 1)
          effect(W.lwat, n, W.kept, cc, amsu, hsb, sa, sh, false, W.w, W.wp, nz.eff[LIQUID]);
        for (int32_t l = 1; l <= n; ++l) {
          const int32_t c = W.kept[l - 1];
          nz.eff[SKIN][l - 1] = skin_effect(c, l, W.w, in, err.TSurfStd, rp, fov);
          nz.eff[EMIS][l - 1] = mw_emissivity_effect(c, l, W.w, in, err.emismwpar, rp, fov);
          if (infrared(c)) {
            nz.eff[LIQUID][l - 1] = 0.0f;
            nz.eff[REFL][l - 1] = W.w.rsun[c - MW_LAST - 1] * in.csza * W.w.tausun[l - 1] * W.w.fac[l - 1] * rhoavg;
          }
          nz.var[l - 1] = step_variance(c, rp, W.w.fac[l - 1]);
          nz.model[l - 1] = step_model_error(c);
          nz.fac[l - 1] = W.w.fac[l - 1];
        }
        // The skin term is correlated between channels only when no surface function is solved
        // for. In microwave mode both counts are zero, so the value is 1.
        nz.corr[SKIN] = emis.nfun == 0 && rho.nfun == 0 && (ir_mode ? nrhotrap : 0) == 0 ? 1.0f : 0.0f;
        nz.corr[LIQUID] = nz.corr[EMIS] = nz.corr[REFL] = 1.0f;
        nz.cloud_term = true;
        if (step_covariance(n, W.kept, nz, rp, z.numfov, W.chwgti, W.chwgt, LD) != 0) {
          status = 1;
          rcode = 1;
          break;
        }
      } else {
        const step_test test = step_convergence(cnv, iter, MODULE, STEP);
        if (test == step_test::diverged) {
          // Profile and hinge corrections go back together, because the last solve changed them
          // together. The status stays 0 here.
          std::copy(W.wcdprv, W.wcdprv + std::clamp(N, 0, LEVELS), out.H2OCDSup);
          std::copy(W.emisirprv, W.emisirprv + std::clamp(z.numemret, 0, RET_PARM_HINGES), rp.emiscorr);
          if (in.dn == 1) std::copy(W.rhoirprv, W.rhoirprv + std::clamp(z.numrhoret, 0, RET_PARM_HINGES), rp.rhocorr);
          break;
        }
        if (test == step_test::converged) break;
      }

      // F6.3: Jacobians, every iteration.
      const int32_t j1 = 1, jend = nlev - 1, j0 = 1;
      gas_model.water(out, n, W.kept, W.partder, W.w.calc, j1, jend, nlev, W.ptr, W.w.e, W.w.rho, out.sat_height,
                      out.scanang, W.w.fac, amsu.satzen, hsb.satzen);
      err2slab(N, p, err.H2OCDSup, l2d_zorb_nullerr.H2OCDSup, j1, jend, W.ptr, W.wraterr0, z.whalftop, z.whalfbot,
               iter, W.fnct, j0);
      // Later iterations keep the water errors that the previous solve left in wraterr; reloading
      // them would start again from the profile error.
      if (iter == 1)
        for (int32_t i = j1; i <= jend; ++i) W.wraterr[i - 1] = W.wraterr0[i - 1] / z.watfac;
      if (emis.nfun > 0) {
        emis_columns(n, W.kept, emis, N, out.TSurfStd, W.w, W.emisch, W.partder, nbegem, LD);
        // Unlike the water errors, the hinge entries are set anew before every solve, directly
        // behind the water entries.
        hinge_priors(emis, &W.wraterr[nbegem - 1]);
      }
      if (in.dn == 1 && rho.nfun > 0) {
        rho_columns(n, W.kept, rho, in.csza, W.w, W.emisch, W.partder, nbegrho, LD);
        hinge_priors(rho, &W.wraterr[nbegrho - 1]);
      }

      // F6.4: solve.
      const int32_t offdiag = 1;
      retreig(ndim, n, LD, offdiag, W.partder, W.chwgt, W.w.diffbt, W.diff_b, iter, W.wrats, wratmax, wgt, W.sig,
              cnv.cnorm, cnv.cnoise, cnv.cnormold, W.wraterr, W.dbold, qualwat, rcode);
      if (rcode != 0) {
        status = 1;
        break;
      }

      // F6.6: update of the profile, multiplicative.
      for (int32_t i = j1; i <= jend; ++i) {
        // Example: with watfac 0.1 a coefficient of -11 becomes -8 and then a relative change of
        // -0.8. The errors are scaled but not limited.
        W.wrats[i - 1] = std::clamp(W.wrats[i - 1], -8.0f, 8.0f);
        W.wrat2[i - 1] = z.watfac * W.wrats[i - 1];
        W.wrat2e[i - 1] = z.watfac * W.wraterr[i - 1];
      }
      std::fill(W.wrat, W.wrat + LEVELS, 0.0f);
      slb2fin(W.wrat2, W.wrat, W.ptr, nlev, p, z.whalftop, z.whalfbot);
      // This overwrites the profile error that the next err2slab call reads. The solver does not
      // see that change, since wraterr was loaded from wraterr0 in iteration 1.
      slab2err(N, l2d_zorb_nullerr.H2OCDSup, j1, jend, j0, W.wrat2e, W.fnct, err.H2OCDSup);
      // A relative change of -1 or less would leave a layer with no water or a negative
      // amount, which no forward model can take (their predictors take roots of it): the
      // change is dropped for that layer, which keeps its amount.
      float tot = 0.0f;
      for (int32_t f = 1; f <= N; ++f) {
        // The saving comes before the change, so a divergence found in the next iteration can undo
        // exactly this update.
        W.wcdprv[f - 1] = out.H2OCDSup[f - 1];
        const float factor = 1.0f + W.wrat[f - 1];
        if (factor > 0.0f) out.H2OCDSup[f - 1] *= factor;
        tot += err.H2OCDSup[f - 1] * out.H2OCDSup[f - 1];
      }
      // The level errors are relative, so each was multiplied by its updated amount before
      // summing. Example: a sum of 0.6 with 9 functions gives 0.2.
      err.totH2OStd = tot / std::sqrt(static_cast<float>(ndim));
      // Microwave mode: the stratosphere keeps the shape of the input profile, scaled by the
      // change found at the 121 hPa level. Without two levels above it, or with no water
      // there, nothing is rescaled.
      if (!ir_mode && L121 >= 2 && L121 + 1 <= LEVELS) {
        const float den = in.H2OCDSup[L121 - 1] + 0.5f * in.H2OCDSup[L121];
        if (den > 0.0f) {
          // Example: input amounts 2 and 4 at L121 and the next level give den 4, and solved
          // amounts 3 and 6 give 6, so r is 1.5. Levels 1 to L121 - 1 become 1.5 times their
          // input, while L121 itself keeps its solved amount.
          const float r = (out.H2OCDSup[L121 - 1] + 0.5f * out.H2OCDSup[L121]) / den;
          for (int32_t f = 1; f <= L121 - 1; ++f) out.H2OCDSup[f - 1] = in.H2OCDSup[f - 1] * r;
        }
      }
      // The surface: the hinge corrections by their coefficients, not limited to +-8.
      hinge_update(emis, &W.wrats[nbegem - 1], &W.wraterr[nbegem - 1]);
      if (in.dn == 1) hinge_update(rho, &W.wrats[nbegrho - 1], &W.wraterr[nbegrho - 1]);
      // The emissivity and reflectivity in W.w must follow the updated hinge corrections in rp
      // before the next forward run uses them.
      if (z.numemtrapw > 0 || nrhotrap > 0) emissrho(n, W.kept, in.emismwpar, W.w.e, W.w.rho, in.TSurfStd, rp, fov);

      // F6.7: QA support.
      step_qa_state(fov, iter, "Current_Retrieval", FILE_NAME, 1149, out);
      step_qa_parm(fov, iter, "Current_Ret_Parm", FILE_NAME, 1154, rp);
      if (iter == STEP_MAX_ITER) iteration_limit(MODULE, iter);

      // F6.8.
      if (++iter > STEP_MAX_ITER) {
        // The update of the last iteration is kept without a further test, and rcode stays 0.
        status = 1;
        break;
      }
    }
  }

  // F7.
  if (rcode == 3) rcode = 0;
  if (cnv.cnormold <= 0.0f) cnv.cnormold = cnv.cnorm;
  // The error record is written on every exit, also for a step that did not run; iter is then
  // still 1.
  step_qa_state(fov, iter, "Current_Error_Estimate", FILE_NAME, 1174, err);
}
