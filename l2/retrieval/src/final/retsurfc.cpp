// retsurfc: the surface step of the final retrieval.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "l2_blocks.h"
#include "l2_emissivity.h"
#include "l2_planck.h"
#include "l2_rad.h"
#include "science.h"
#include "zorb_deriv.h"
#include "zorb_ret_control.h"
#include "zorb_slab.h"
#include "zorb_solver.h"
#include "zorb_steps.h"
#include "zorb_surface_steps.h"

namespace {

// Retrieves the surface state from screened infrared and microwave channels: skin temperature,
// emissivity and reflectivity corrections at selected hinges, and one microwave emissivity
// parameter when microwave channels are present. Every iteration runs the surface and forward
// models, builds the Jacobian and its a-priori errors, has retreig solve for coefficients, and
// scales these back into out, rp and err. The noise covariance is built in the first iteration and
// reused; from the second on, a convergence test precedes the solve. The work arrays form one
// static block, so calls must not overlap.
constexpr int32_t LEVELS = SLAB_GRID;
constexpr int32_t LD = STEP_CHANNELS;
constexpr float DEG = 0.017453292f;
constexpr float TS_SCALE = 3.0f;   // kelvin of one skin-temperature coefficient
constexpr const char* MODULE = "retsurfc()";
constexpr const char* STEP = "Surface retrieval";
constexpr const char* FILE_TAG = "retsurfc";

// Combined channel numbers up to 20 are microwave; above that, c - 20 is the 1-based infrared
// number, so 21 becomes 1.
bool infrared(int32_t c) { return c > 20; }

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Work storage of the step, re-initialised at every call.
struct srf_work {
  // Combined channel numbers that passed screening. The flags, the rows of partder and both weight
  // matrices follow positions in this list, not channel numbers.
  int32_t kept[STEP_CHANNELS];
  int32_t flags[STEP_CHANNELS];
  float partder[LD * STEP_FUNCTIONS];
  float chwgti[LD * LD], chwgt[LD * LD];
  // retreig keeps its memory between iterations in diff_b and dbold and clears them itself at iter
  // 1. tdifferr carries a-priori errors in and retrieved errors out.
  float diff_b[LD], dbold[STEP_FUNCTIONS], tdiff[STEP_FUNCTIONS], tdifferr[STEP_FUNCTIONS], sig[STEP_FUNCTIONS];
  float tshape[LEVELS], wshape[LEVELS], lw[LEVELS];
  float emis_rb[RET_PARM_HINGES], rho_rb[RET_PARM_HINGES];
  float ts_rb, emw_rb;
  level2_data tstate, water, liquid;
  step_channels w, wp;
  step_noise nz;
};
srf_work sw;

// Effect rows of the noise model.
enum effect { TEMP, LIQUID, WATER, NEFF };

// Microwave emissivity of combined channel c at the parameter a and skin temperature t,
// clamped to [0, 1].
float mw_emis(int32_t c, const ret_parm& rp, float a, float t, int32_t fov) {
  const int32_t iprt = 0, k0 = fov - 1;
  float e = 0.0f, r = 0.0f;
  getemis_ret(iprt, rp.nhinge_emis, rp.freq_fg, step_channel_freq(c), rp.emis_fg, rp.rho_fg, a, e, r, k0, t);
  return clamp01(e);
}

}  // namespace

// rcode is read as well as written: a nonzero value on entry or from screening skips the
// retrieval, leaving out a copy of in with final_surf_ret 3 and qualsrf untouched. Reaching the
// iteration limit sets final_surf_ret to 1 but not rcode; divergence undoes the last update and
// leaves both at 0.
void retsurfc(const level2_data& in, level2_data& out, const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu,
              const hsb_l1b_footprint& hsb, const int32_t& /*ipass*/, ret_parm& rp, level2_data& err,
              const int32_t& fov, float& qualsrf, int32_t& rcode) {
  const zorb_ret_control_block& z = zorb_ret_control;
  srf_work& W = sw;
  ret_conv& cnv = rp.cnv_surf;
  const level2_data& null = l2d_zorb_nullerr;
  int32_t iter = 1;

  // F1: screening, one count for every pass.
  // (A code given on entry stays as it is.)
  int32_t screened = 0;
  const int32_t n = step_screen(z.ichsurf, z.nchsurf, cc, amsu, hsb, true, W.kept, screened);
  if (rcode == 0) rcode = screened;
  // Damping weight of the solver: an eigenvalue l below 1 / bmax^2 is raised to sqrt(l) / bmax.
  // With bmax = 0.5 the threshold is 4, and l = 1 becomes 2, a filter factor of 0.5.
  const float bmax = z.swgt;

  // F2: the functions: emissivity hinges, the microwave parameter, the skin temperature, the
  // reflectivity hinges.
  bool do_mw = false;
  for (int32_t l = 0; l < n; ++l) do_mw = do_mw || !infrared(W.kept[l]);
  const int32_t E = std::max(z.numemtrap, 0);
  const int32_t R = in.dn == 2 ? 0 : std::max(z.numrhotrap, 0);
  // Column numbers are 1-based, and 0 means no microwave column. With E = 4, R = 3 and microwave
  // channels, the emissivity takes 1-4, the microwave parameter 5, the skin temperature 6 and the
  // reflectivity 7-9, so ndim is 9; without them the later columns move down by one.
  const int32_t ntmwem = do_mw ? E + 1 : 0;
  const int32_t nts = do_mw ? E + 2 : E + 1;
  const int32_t nrho = nts + 1;
  const int32_t ndim = E + R + 1 + (do_mw ? 1 : 0);
  // chwgt is a full matrix, so retreig must multiply by whole columns and not by the diagonal
  // alone.
  const int32_t offdiag = 1;
  const int32_t N = in.nSurfSup;

  // F3: output and status.
  out = in;
  out.final_surf_ret = 0;
  if (rcode != 0) out.final_surf_ret = 3;

  if (rcode == 0) {
    // F4: rollback copies and the perturbed states of the noise model.
    W.ts_rb = out.TSurfStd;
    // These copies hold the state before the latest update; they are renewed after each passed
    // test, so divergence takes back one step and not the whole retrieval.
    W.emw_rb = out.emismwpar;
    std::copy(rp.emiscorr, rp.emiscorr + RET_PARM_HINGES, W.emis_rb);
    std::copy(rp.rhocorr, rp.rhocorr + RET_PARM_HINGES, W.rho_rb);
    W.tstate = out;
    step_perturbation_shape(z.nlevtemp, z.levtemp, N, W.tshape);
    for (int32_t k = 1; k <= N && k <= LEVELS; ++k)
      W.tstate.TAirSup[k - 1] = out.TAirSup[k - 1] + W.tshape[k - 1] * err.TAirSup[k - 1];
    if (do_mw) step_liquid_profile(out, err, true, W.lw);

    // F5.
    std::fill(W.tdiff, W.tdiff + STEP_FUNCTIONS, 0.0f);
    const float sa = 1.0f / std::cos(amsu.satzen * DEG), sh = 1.0f / std::cos(hsb.satzen * DEG);

    // F6: iterations.
    for (;;) {
      // F6.1: the surface and the forward model, every iteration.
      emissrho(n, W.kept, out.emismwpar, W.w.e, W.w.rho, out.TSurfStd, rp, fov);
      const int32_t comptau = 1;
      step_model.forward(out, n, W.kept, cc, amsu, hsb, sa, sh, comptau, iter == 1, W.w);

      if (iter == 1) {
        // F6.2: the noise covariance.
        step_noise& nz = W.nz;
        // The block is static, so effects and correlations of the previous call would otherwise
        // remain.
        nz = step_noise{};
        nz.neff = NEFF;
        const int32_t keep = 0, fresh = 1;
        step_effect(W.tstate, n, W.kept, cc, amsu, hsb, sa, sh, keep, W.w, W.wp, nz.eff[TEMP]);
        step_perturbation_shape(z.nlevwatr, z.levwatr, N, W.wshape);
        step_water_state(out, err, W.wshape, W.water);
        step_effect(W.water, n, W.kept, cc, amsu, hsb, sa, sh, fresh, W.w, W.wp, nz.eff[WATER]);
        const bool liquid = do_mw && in.all_spots_avg != 1;
        if (liquid) {
          W.liquid = out;
          std::copy(W.lw, W.lw + LEVELS, W.liquid.lwCDSup);
          step_effect(W.liquid, n, W.kept, cc, amsu, hsb, sa, sh, fresh, W.w, W.wp, nz.eff[LIQUID]);
        }
        for (int32_t l = 1; l <= n; ++l) {
          const int32_t c = W.kept[l - 1];
          // Liquid water counts for the microwave channels alone, and not at all when
          // all_spots_avg is 1.
          if (infrared(c) || !liquid) nz.eff[LIQUID][l - 1] = 0.0f;
          nz.var[l - 1] = step_variance(c, rp, W.w.fac[l - 1]);
          nz.model[l - 1] = step_model_error(c);
          nz.fac[l - 1] = W.w.fac[l - 1];
        }
        nz.corr[LIQUID] = 1.0f;   // the temperature and water effects enter the diagonal only
        nz.cloud_term = true;
        if (step_covariance(n, W.kept, nz, rp, z.numfov, W.chwgti, W.chwgt) != 0) {
          out.final_surf_ret = 1;
          rcode = 1;
          break;
        }
      } else {
        // The test reads the norms retreig stored in cnv during the previous iteration, which is
        // why it cannot run at iter 1.
        const step_test test = step_convergence(cnv, iter, MODULE, STEP);
        if (test == step_test::diverged) {
          out.TSurfStd = W.ts_rb;
          out.emismwpar = W.emw_rb;
          std::copy(W.emis_rb, W.emis_rb + std::clamp(z.numemret, 0, RET_PARM_HINGES), rp.emiscorr);
          std::copy(W.rho_rb, W.rho_rb + std::clamp(z.numrhoret, 0, RET_PARM_HINGES), rp.rhocorr);
          break;
        }
        if (test == step_test::converged) break;
        W.ts_rb = out.TSurfStd;
        W.emw_rb = out.emismwpar;
        std::copy(rp.emiscorr, rp.emiscorr + RET_PARM_HINGES, W.emis_rb);
        std::copy(rp.rhocorr, rp.rhocorr + RET_PARM_HINGES, W.rho_rb);
      }

      // F6.3: Jacobians and a-priori errors, every iteration.
      std::fill(W.tdifferr, W.tdifferr + STEP_FUNCTIONS, 0.0f);
      std::fill(W.partder, W.partder + LD * STEP_FUNCTIONS, 0.0f);
      std::fill(W.flags, W.flags + n, 1);
      if (E > 0) {
        emisder(n, W.kept, z.emfacts, N, z.numemret, z.freqemret, W.w.fac, W.partder, out.TSurfStd, W.w.tau[0], E,
                z.ntrapsem, W.flags, W.w.rdown, LD);
        for (int32_t m = 1; m <= E; ++m) {
          const int32_t h = z.ntrapsem[m - 1];
          // Errors are solved in coefficient units above the null error: 0.03 with null 0.01 and
          // emfacts 0.01 gives 2. The floor keeps the value positive when the error has fallen to
          // the null error. From iteration 2 on, this reads the error the previous solve left.
          W.tdifferr[m - 1] = std::max(rp.emiserr[h - 1] - rp.emisnull[h - 1], 1e-6f) / z.emfacts;
        }
      }
      const float ts = out.TSurfStd;
      for (int32_t l = 1; l <= n; ++l) {
        const int32_t c = W.kept[l - 1];
        const float e = W.w.e[l - 1], taus = N >= 1 ? W.w.tau[l - 1][N - 1] : 0.0f;
        float& kts = W.partder[(l - 1) + (nts - 1) * LD];
        if (infrared(c)) {
          const int32_t ich = c - 20;
          // Finite difference over TS_SCALE, so a coefficient of 1 means 3 K.
          kts = (planck_vesk(ts + TS_SCALE, ich) - planck_vesk(ts, ich)) * taus * W.w.fac[l - 1] * e;
          if (do_mw) W.partder[(l - 1) + (ntmwem - 1) * LD] = 0.0f;
        } else {
          const float td = W.w.tdown[l - 1];
          const float e3 = mw_emis(c, rp, out.emismwpar, ts + TS_SCALE, fov);
          // The second term covers the change of emissivity with skin temperature. With taus 0.8,
          // e 0.5, e3 0.51 and ts - td = 200, the sum is 1.2 + 1.6 = 2.8 for 3 K.
          kts = taus * TS_SCALE * e + (e3 - e) * taus * (ts - td);
          const float e1 = mw_emis(c, rp, out.emismwpar - z.emfacts, ts, fov);
          // The parameter was lowered by emfacts, so the minus sign turns the difference into the
          // response to a rise.
          W.partder[(l - 1) + (ntmwem - 1) * LD] = -(e1 - e) * taus * (ts - td);
        }
      }
      if (do_mw) W.tdifferr[ntmwem - 1] = std::max(err.emismwpar - null.emismwpar, 1e-6f) / z.emfacts;
      W.tdifferr[nts - 1] = std::max(err.TSurfStd - null.TSurfStd, 1e-6f) / TS_SCALE;
      if (in.dn == 1 && R > 0) {
        rhoder(n, W.kept, z.rhofacts, z.numrhoret, z.freqrhoret, W.w.fac, &W.partder[(nrho - 1) * LD], in.csza, R,
               z.ntrapsrho, W.flags, W.w.rsun, W.w.tausun, LD);
        for (int32_t m = 1; m <= R; ++m) {
          const int32_t h = z.ntrapsrho[m - 1];
          W.tdifferr[nrho + m - 2] = std::max(rp.rhoerr_hinge[h - 1] - rp.rhonull[h - 1], 1e-6f) / z.rhofacts;
        }
      }

      // F6.4: solve.
      float tdiffmx = 0.0f;
      // rcode must be 0 here, because retreig returns without a solution on any nonzero value; the
      // enclosing test ensures it.
      retreig(ndim, n, LD, offdiag, W.partder, W.chwgt, W.w.diffbt, W.diff_b, iter, W.tdiff, tdiffmx, bmax, W.sig,
              cnv.cnorm, cnv.cnoise, cnv.cnormold, W.tdifferr, W.dbold, qualsrf, rcode);
      if (rcode != 0) {
        out.final_surf_ret = 1;
        break;
      }

      // F6.6: update.
      out.TSurfStd = std::max(std::min(out.TSurfStd + TS_SCALE * W.tdiff[nts - 1], 400.0f), 100.0f);
      err.TSurfStd = null.TSurfStd + TS_SCALE * W.tdifferr[nts - 1];
      for (int32_t m = 1; m <= E; ++m) {
        const int32_t h = z.ntrapsem[m - 1];
        rp.emiscorr[h - 1] = std::clamp(rp.emiscorr[h - 1] + z.emfacts * W.tdiff[m - 1], -0.4f, 0.4f);
        // Inverse of the scaling before the solve: with null 0.01 and emfacts 0.01, a solved error
        // of 0.5 becomes 0.015.
        rp.emiserr[h - 1] = rp.emisnull[h - 1] + z.emfacts * W.tdifferr[m - 1];
      }
      if (do_mw) {
        out.emismwpar += z.emfacts * W.tdiff[ntmwem - 1];
        err.emismwpar = null.emismwpar + z.emfacts * W.tdifferr[ntmwem - 1];
      }
      if (in.dn == 1)
        for (int32_t m = 1; m <= R; ++m) {
          const int32_t h = z.ntrapsrho[m - 1], j = nrho + m - 1;
          rp.rhocorr[h - 1] = std::clamp(rp.rhocorr[h - 1] + z.rhofacts * W.tdiff[j - 1], -0.1f, 0.1f);
          rp.rhoerr_hinge[h - 1] = rp.rhonull[h - 1] + z.rhofacts * W.tdifferr[j - 1];
        }
      step_emis_cap(rp, E, z.ntrapsem, out.emismwpar, out.TSurfStd, fov);

      // F6.7: QA support.
      step_qa_state(fov, iter, "Current_Retrieval", FILE_TAG, 1343, out);
      step_qa_parm(fov, iter, "Current_Ret_Parm", FILE_TAG, 1348, rp);

      // F6.8.
      if (++iter > STEP_MAX_ITER) {
        // The last update stays in out, but no convergence test has judged it.
        out.final_surf_ret = 1;
        break;
      }
    }
  }

  // F7.
  if (cnv.cnormold <= 0.0f) cnv.cnormold = cnv.cnorm;
  // Runs for skipped and failed retrievals too; after the iteration limit, iter is STEP_MAX_ITER +
  // 1.
  step_qa_state(fov, iter, "Current_Error_Estimate", FILE_TAG, 1362, err);
}
