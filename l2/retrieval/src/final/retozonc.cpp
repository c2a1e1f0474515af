// retozonc: the ozone step of the final retrieval.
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

constexpr int32_t LD = DERIV_LD_OZONE;
// Both ends count, so the loop solves at most 11 times.
constexpr int32_t LAST_PASS = 10;   // passes 0..10
constexpr const char* MODULE = "retozonc()";
constexpr const char* STEP = "Ozone retrieval";
constexpr const char* FILE_NAME = "retozonc";
constexpr float OZONE_FLOOR = 0.1f;   // molecules/cm2

// Work storage of the step, re-initialised at every call.
struct ozo_work {
  int32_t kept[LD];
  int32_t ptr[SLAB_POINTERS];
  int32_t emisch[LD];
  float partder[LD * STEP_FUNCTIONS];
  float chwgti[LD * LD], chwgt[LD * LD];
  float diff_b[LD], dbold[STEP_FUNCTIONS], sig[STEP_FUNCTIONS], obsmcal0[LD];
  float orats[STEP_FUNCTIONS], oraterr[STEP_FUNCTIONS], delaerr[STEP_FUNCTIONS];
  float orat2[STEP_FUNCTIONS], orate2[STEP_FUNCTIONS];
  float fnct[LEVELS * SLAB_POINTERS];
  float orat[LEVELS], ozocd[LEVELS], ocdprv[LEVELS], errest[LEVELS], tmpper[LEVELS], wcdper[LEVELS];
  float emisirprv[RET_PARM_HINGES], rhoirprv[RET_PARM_HINGES];
  level2_data model, dwat, dtmp;
  step_channels w, wp;
  step_noise nz;
};
// One work area for the whole program; calls of retozonc must not overlap.
ozo_work ow;

}  // namespace

// Fits relative ozone changes in trapezoids together with infrared emissivity and reflectivity
// hinges. Besides out and err it changes the surface corrections in rp. A nonzero rcode on entry
// skips the passes: out is then a copy of in with status 3.
void retozonc(const vesk_l1b_footprint& cc, const level2_data& in, level2_data& out, ret_parm& rp, level2_data& err,
              const int32_t& fov, float& qualozo, int32_t& rcode) {
  const zorb_ret_control_block& z = zorb_ret_control;
  const float* p = l2h_ret.plev;
  ozo_work& W = ow;
  ret_conv& cnv = rp.cnv_ozon;
  int32_t pass = 0;

  // F1, F2: screening and the functions.
  int32_t n = 0, nlev = 0;
  if (rcode == 0) {
    n = screen_ir(z.ichozon, z.nchozon, LD, cc, W.kept, rcode);
    const float delta = 50.0f;
    get_slab_pointers(z.nlevozon, z.levozon, in.nSurfSup, p, delta, nlev, W.ptr);
    if (nlev < 2 && rcode == 0) rcode = 1;
  }
  // Reflectivity functions are fitted only for dn == 1; nrhotrap itself is forced to 0 only for dn
  // == 2.
  const int32_t nrhotrap = in.dn == 2 ? 0 : z.numrhotrapo;
  hinge_functions emis{z.numemtrapo, z.ntrapsemo, z.emfactoz, 0.4f, rp.emiscorr, rp.emiserr, rp.emisnull, W.emisirprv};
  hinge_functions rho{in.dn == 1 ? nrhotrap : 0, z.ntrapsrhoo, z.rhofactoz, 0.1f, rp.rhocorr, rp.rhoerr_hinge,
                      rp.rhonull, W.rhoirprv};
  // Columns run ozone, emissivity, reflectivity, counted from 1. With nlev = 8, three emissivity
  // and two reflectivity functions, ozone has 1 to 7, emissivity starts at 8, reflectivity at 11,
  // and ndim is 12.
  const int32_t nbegem = nlev, nbegrho = nlev + emis.nfun;
  const int32_t ndim = nlev - 1 + emis.nfun + rho.nfun;

  // F3: output and status.
  out = in;
  out.final_o3_ret = rcode != 0 ? 3 : 0;

  if (rcode == 0) {
    const int32_t N = in.nSurfSup;
    // F4: the water and temperature perturbations; the working profile.
    step_perturbation_shape(z.nlevwatr, z.levwatr, N, W.wcdper);
    step_perturbation_shape(z.nlevtemp, z.levtemp, N, W.tmpper);
    temperature_state(in, err, W.tmpper, W.dtmp);
    step_water_state(in, err, W.wcdper, W.dwat);
    // ozocd is the profile the model is linearised at, and ocdprv the one before the latest
    // update. out.O3CDSup stays apart as the base of the update.
    std::copy(in.O3CDSup, in.O3CDSup + LEVELS, W.ozocd);
    std::copy(in.O3CDSup, in.O3CDSup + LEVELS, W.ocdprv);
    // Copies of the surface corrections for the rollback, so that a divergence undoes the hinges
    // as well as the profile.
    std::copy(rp.emiscorr, rp.emiscorr + RET_PARM_HINGES, W.emisirprv);
    std::copy(rp.rhocorr, rp.rhocorr + RET_PARM_HINGES, W.rhoirprv);

    // F5: surface.
    std::fill(W.emisch, W.emisch + LD, 1);
    emissrho(n, W.kept, in.emismwpar, W.w.e, W.w.rho, in.TSurfStd, rp, fov);
    std::fill(W.orats, W.orats + STEP_FUNCTIONS, 0.0f);
    std::fill(W.oraterr, W.oraterr + STEP_FUNCTIONS, 0.0f);
    std::fill(W.delaerr, W.delaerr + STEP_FUNCTIONS, 0.0f);
    // Above the threshold of 1, so the first pass is certain to compute the ozone Jacobian.
    float oratmax = 999.0f;
    const float one = 1.0f;

    // F6: passes 0..10. The transmittance model sees the working profile ozocd.
    for (;;) {
      W.model = out;
      std::copy(W.ozocd, W.ozocd + LEVELS, W.model.O3CDSup);
      const int32_t comptau = 1;
      step_model.forward(W.model, n, W.kept, cc, no_amsu(), no_hsb(), one, one, comptau, true, W.w);

      if (pass == 0) {
        // Kept because pass 1 solves for the same residuals with the new Jacobian.
        std::copy(W.w.diffbt, W.w.diffbt + n, W.obsmcal0);
        const ir_noise_in noise{&in, &err, &W.dwat, &W.dtmp, emis.nfun == 0 && nrhotrap == 0 ? 1.0f : 0.0f, false,
                                0.0f};
        // The covariance is computed in pass 0 only and reused by the later passes.
        if (ir_noise(noise, n, W.kept, cc, rp, fov, W.w, W.wp, W.nz, W.chwgti, W.chwgt, LD) != 0) {
          out.final_o3_ret = 1;
          rcode = 1;
          break;
        }
      } else if (pass >= 2) {
        const step_test test = step_convergence(cnv, pass, MODULE, STEP);
        if (test == step_test::diverged) {
          // Goes back to the profile and hinge corrections from before the last update; the
          // reflectivity is restored only where it was fitted.
          std::copy(W.ocdprv, W.ocdprv + std::clamp(N, 0, LEVELS), out.O3CDSup);
          std::copy(W.emisirprv, W.emisirprv + std::clamp(z.numemret, 0, RET_PARM_HINGES), rp.emiscorr);
          if (in.dn == 1) std::copy(W.rhoirprv, W.rhoirprv + std::clamp(z.numrhoret, 0, RET_PARM_HINGES), rp.rhocorr);
          break;
        }
        if (test == step_test::converged) break;
      }

      // F6.3: Jacobians of the profile while the last solution moved a coefficient by more
      // than 1; the surface columns every pass.
      if (oratmax > 1.0f)
        gas_model.ozone(out, W.ozocd, n, W.kept, W.partder, W.w.calc, nlev, W.ptr, W.w.e, W.w.rho, out.sat_height,
                        out.scanang, W.w.tlayer, W.w.fac);
      const int32_t j1 = 1, jend = nlev - 1, j0 = 1;
      err2slab(N, p, err.O3CDSup, l2d_zorb_nullerr.O3CDSup, j1, jend, W.ptr, W.delaerr, z.ohalftop, z.ohalfbot, pass,
               W.fnct, j0);
      // The a-priori errors are set from err in passes 0 and 1 only. The division puts them in
      // coefficient units: 0.2 with ozofac = 0.1 becomes 2. From pass 2 on oraterr carries over
      // from the previous solution.
      if (pass <= 1)
        for (int32_t i = j1; i <= jend; ++i) W.oraterr[i - 1] = W.delaerr[i - 1] / z.ozofac;
      if (emis.nfun > 0) {
        emis_columns(n, W.kept, emis, N, out.TSurfStd, W.w, W.emisch, W.partder, nbegem, LD);
        hinge_priors(emis, &W.oraterr[nbegem - 1]);
      }
      if (rho.nfun > 0) {
        rho_columns(n, W.kept, rho, in.csza, W.w, W.emisch, W.partder, nbegrho, LD);
        hinge_priors(rho, &W.oraterr[nbegrho - 1]);
      }
      // Pass 1 solves the problem of pass 0 again, linearised at its solution.
      if (pass == 1) std::copy(W.obsmcal0, W.obsmcal0 + n, W.w.diffbt);

      // F6.4: solve.
      const int32_t offdiag = 1;
      retreig(ndim, n, LD, offdiag, W.partder, W.chwgt, W.w.diffbt, W.diff_b, pass, W.orats, oratmax, z.owgt, W.sig,
              cnv.cnorm, cnv.cnoise, cnv.cnormold, W.oraterr, W.dbold, qualozo, rcode);
      if (rcode != 0) {
        out.final_o3_ret = 1;
        break;
      }

      // F6.6: update. The output changes from pass 1 on; the working profile every pass.
      for (int32_t i = 1; i <= ndim; ++i) {
        // Limits every coefficient, the surface ones included, before it is used. The product with
        // ozofac is the relative change, so a coefficient of 2 with ozofac = 0.1 means 20 percent
        // more ozone.
        W.orats[i - 1] = std::clamp(W.orats[i - 1], -8.0f, 8.0f);
        W.orat2[i - 1] = z.ozofac * W.orats[i - 1];
        W.orate2[i - 1] = z.ozofac * W.oraterr[i - 1];
      }
      std::fill(W.orat, W.orat + LEVELS, 0.0f);
      slb2fin(W.orat2, W.orat, W.ptr, nlev, p, z.ohalftop, z.ohalfbot);
      slab2err(N, l2d_zorb_nullerr.O3CDSup, j1, jend, j0, W.orate2, W.fnct, W.errest);
      float tot = 0.0f;
      for (int32_t f = 1; f <= N; ++f) {
        W.ocdprv[f - 1] = W.ozocd[f - 1];
        // The change is relative to out, not to ozocd: 100 with 0.2 gives 120. A change below -1
        // would turn the column negative, and the floor replaces it by 0.1.
        const float next = std::max(out.O3CDSup[f - 1] * (1.0f + W.orat[f - 1]), OZONE_FLOOR);
        // Pass 0 moves only the working profile. out keeps the first guess, so pass 1 applies its
        // solution to the same base instead of adding a second step.
        if (pass >= 1) {
          out.O3CDSup[f - 1] = next;
          err.O3CDSup[f - 1] = W.errest[f - 1];
        }
        W.ozocd[f - 1] = next;
        // errest is relative, so its product with the column is an absolute error; the sum over
        // the levels is then divided by the root of ndim, for example 30 / 3 = 10 for ndim = 9.
        tot += W.errest[f - 1] * next;
      }
      err.totO3Std = tot / std::sqrt(static_cast<float>(ndim));
      hinge_update(emis, &W.orats[nbegem - 1], &W.oraterr[nbegem - 1]);
      hinge_update(rho, &W.orats[nbegrho - 1], &W.oraterr[nbegrho - 1]);
      // The loop does not compute the surface at its head, so the next pass's forward model
      // depends on this refresh after the hinge update.
      if (z.numemtrapo > 0 || nrhotrap > 0) emissrho(n, W.kept, in.emismwpar, W.w.e, W.w.rho, in.TSurfStd, rp, fov);

      // F6.7: QA support.
      step_qa_state(fov, pass, "Current_Retrieval", FILE_NAME, 874, out);
      step_qa_parm(fov, pass, "Current_Ret_Parm", FILE_NAME, 879, rp);
      if (pass == LAST_PASS) iteration_limit(MODULE, pass);

      // F6.8.
      if (++pass > LAST_PASS) {
        out.final_o3_ret = 1;
        break;
      }
    }
  }

  // F7.
  if (cnv.cnormold <= 0.0f) cnv.cnormold = cnv.cnorm;
  step_qa_state(fov, pass, "Current_Error_Estimate", FILE_NAME, 894, err);
}
