// rettmpc: the temperature step of the final retrieval.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "l2_blocks.h"
#include "l2_emissivity.h"
#include "l2_planck.h"
#include "science.h"
#include "zorb_deriv.h"
#include "zorb_ret_control.h"
#include "zorb_slab.h"
#include "zorb_solver.h"
#include "zorb_steps.h"

namespace {

// Retrieves the air temperature profile as coefficients of vertical slabs, optionally together
// with emissivity and, by day, reflectivity corrections at selected hinges. After screening and
// slab setup, each iteration runs the forward model, solves with retreig and spreads the slab
// coefficients back onto the levels of out, while rp and err take the surface corrections and
// errors. The noise covariance comes from the first iteration, using perturbed water, ozone,
// liquid and surface states. Jacobians are rebuilt only after a large step; otherwise the previous
// ones, left in the static work block, serve again, so calls must not overlap.
constexpr int32_t LEVELS = SLAB_GRID;
constexpr int32_t LD = STEP_CHANNELS;
constexpr float DEG = 0.017453292f;
constexpr const char* MODULE = "rettmpc()";
constexpr const char* STEP = "Temperature retrieval";

bool infrared(int32_t c) { return c > 20; }

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Work storage of the step, re-initialised at every call.
struct tmp_work {
  int32_t kept[STEP_CHANNELS];
  // Level pointers that bound the slabs: nlev pointers make nlev - 1 slabs.
  int32_t ptr[SLAB_POINTERS];
  int32_t flags[STEP_CHANNELS];
  float partder[LD * STEP_FUNCTIONS];
  float chwgti[LD * LD], chwgt[LD * LD];
  float diff_b[LD], dbold[STEP_FUNCTIONS], tdiff[STEP_FUNCTIONS], tdifferr[STEP_FUNCTIONS], sig[STEP_FUNCTIONS];
  // Filled by err2slab and read by slab2err, so it must survive the iterations that skip the
  // Jacobian block.
  float fnct[LEVELS * SLAB_POINTERS];
  // tsave is the profile before the latest update, used to undo a diverging step.
  float incr[LEVELS], tsave[LEVELS], wshape[LEVELS], lw[LEVELS];
  float emis_rb[RET_PARM_HINGES], rho_rb[RET_PARM_HINGES];
  level2_data ozone, water, liquid;
  step_channels w, wp;
  step_noise nz;
};
tmp_work tw;

// Effect rows of the noise model.
enum effect { WATER, OZONE, LIQUID, EMIS, REFL, TSURF, NEFF };

}  // namespace

// A nonzero rcode on entry, from screening or from too few slab pointers skips the retrieval: out
// is then a copy of in with final_temp_ret 3, and qualtmp is untouched. Skin temperature and the
// microwave parameter are inputs here; this step does not assign them.
void rettmpc(const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb,
             const level2_data& in, level2_data& out, ret_parm& rp, const int32_t& ipass, level2_data& err,
             const int32_t& fov, float& qualtmp, int32_t& rcode) {
  const zorb_ret_control_block& z = zorb_ret_control;
  const float* p = l2h_ret.plev;
  tmp_work& W = tw;
  ret_conv& cnv = rp.cnv_temp;
  int32_t iter = 1;

  // F1: screening.
  const int32_t nlist = ipass == 1 ? z.nchtemp : z.nchtemp2;
  // (A code given on entry stays as it is.)
  int32_t screened = 0;
  // Both passes read the same channel list from its start; the pass decides just how many entries
  // count.
  const int32_t n = step_screen(z.ichtemp, nlist, cc, amsu, hsb, true, W.kept, screened);
  if (rcode == 0) rcode = screened;
  const float bmax = z.twgt;

  // F2: the functions.
  const int32_t N = in.nSurfSup;
  int32_t nlev = 0;
  const float delta = 50.0f;
  get_slab_pointers(z.nlevtemp, z.levtemp, N, p, delta, nlev, W.ptr);
  // One pointer bounds no slab, so there would be no temperature function to solve for.
  if (nlev < 2 && rcode == 0) rcode = 1;
  const int32_t nbegem = nlev;
  // Columns are 1-based: slabs, then emissivity, then reflectivity. With nlev = 10, numemtrapt = 3
  // and numrhotrapt = 2 by day, the slabs take 1-9, emissivity starts at nbegem = 10, reflectivity
  // at nbegrho = 13, and ndim is 14.
  int32_t ndim = nlev + z.numemtrapt - 1, nbegrho = 0, nrhotrap = 0;
  if (in.dn == 1) {
    nbegrho = nlev + z.numemtrapt;
    ndim += z.numrhotrapt;
    nrhotrap = z.numrhotrapt;
  }
  const int32_t offdiag = 1;
  // Starts at 1 so that the first iteration builds the Jacobian. After each solve it stays 1 only
  // if the largest coefficient of any function exceeds 1.
  int32_t comptau = 1;

  // F3: output and status.
  out = in;
  out.final_temp_ret = 0;
  if (rcode != 0) out.final_temp_ret = 3;

  if (rcode == 0) {
    // F4: preparation.
    W.ozone = out;
    // A 20 percent ozone increase serves as the perturbed state for the ozone noise effect.
    for (int32_t k = 1; k <= N; ++k) W.ozone.O3CDSup[k - 1] = out.O3CDSup[k - 1] * 1.2f;
    std::copy(rp.emiscorr, rp.emiscorr + RET_PARM_HINGES, W.emis_rb);
    std::copy(rp.rhocorr, rp.rhocorr + RET_PARM_HINGES, W.rho_rb);
    float rhoavg = 0.0f;
    {
      float sum = 0.0f;
      int32_t cnt = 0;
      for (int32_t h = 1; h <= z.numrhoret; ++h)
        if (z.freqrhoret[h - 1] > 1900.0f) {
          // The floor makes the sum positive as soon as one hinge counts, so rhoavg stays 0 only
          // when no hinge lies above 1900.
          sum += std::max(rp.rhoerr_hinge[h - 1], 1e-6f);
          ++cnt;
        }
      if (cnt > 0 && sum > 0.0f) rhoavg = sum / static_cast<float>(cnt);
    }
    step_perturbation_shape(z.nlevwatr, z.levwatr, N, W.wshape);
    step_water_state(out, err, W.wshape, W.water);
    step_liquid_profile(in, err, false, W.lw);

    // F5: surface and start.
    std::fill(W.flags, W.flags + n, 1);
    // Once before the loop is enough for the first forward run; later the surface is refreshed
    // after an update of the hinges.
    emissrho(n, W.kept, out.emismwpar, W.w.e, W.w.rho, out.TSurfStd, rp, fov);
    // Cleared once and not per iteration: when the Jacobian block is skipped, the errors from the
    // last solve remain here as the a-priori errors of the next one.
    std::fill(W.tdifferr, W.tdifferr + STEP_FUNCTIONS, 0.0f);
    std::fill(W.tdiff, W.tdiff + STEP_FUNCTIONS, 0.0f);
    const float sa = 1.0f / std::cos(amsu.satzen * DEG), sh = 1.0f / std::cos(hsb.satzen * DEG);

    // F6: iterations.
    for (;;) {
      step_model.forward(out, n, W.kept, cc, amsu, hsb, sa, sh, comptau, iter == 1, W.w);

      if (iter == 1) {
        // The noise covariance.
        W.liquid = in;
        std::copy(W.lw, W.lw + LEVELS, W.liquid.lwCDSup);
        step_noise& nz = W.nz;
        nz = step_noise{};
        nz.neff = NEFF;
        const int32_t fresh = 1;
        step_effect(W.water, n, W.kept, cc, amsu, hsb, sa, sh, fresh, W.w, W.wp, nz.eff[WATER]);
        step_effect(W.ozone, n, W.kept, cc, amsu, hsb, sa, sh, fresh, W.w, W.wp, nz.eff[OZONE]);
        step_effect(W.liquid, n, W.kept, cc, amsu, hsb, sa, sh, fresh, W.w, W.wp, nz.eff[LIQUID]);
        const float ts = out.TSurfStd, dts = err.TSurfStd;
        for (int32_t l = 1; l <= n; ++l) {
          const int32_t c = W.kept[l - 1];
          // Transmittance down to the lowest level N; the guard avoids index -1 when the profile
          // is empty.
          const float e = W.w.e[l - 1], taus = N >= 1 ? W.w.tau[l - 1][N - 1] : 0.0f, fac = W.w.fac[l - 1];
          if (infrared(c)) {
            const int32_t ich = c - 20;
            nz.eff[LIQUID][l - 1] = 0.0f;
            nz.eff[EMIS][l - 1] = 0.0f;
            // Signal change when the skin temperature moves by its own error estimate.
            nz.eff[TSURF][l - 1] = e * taus * fac * (planck_vesk(ts + dts, ich) - planck_vesk(ts, ich));
            const bool sw = in.dn == 1 && step_channel_freq(c) > 1900.0f;
            // rsun is indexed by infrared channel number but tausun by position in the kept list;
            // swapping the two would pair the wrong channels.
            nz.eff[REFL][l - 1] = sw ? W.w.rsun[ich - 1] * in.csza * W.w.tausun[l - 1] * fac * rhoavg : 0.0f;
          } else {
            nz.eff[OZONE][l - 1] = 0.0f;
            if (in.all_spots_avg == 1) nz.eff[LIQUID][l - 1] = 0.0f;
            const float f = step_channel_freq(c), td = W.w.tdown[l - 1];
            float e1 = 0.0f, r1 = 0.0f, e2 = 0.0f, r2 = 0.0f;
            const int32_t iprt = 0, k0 = fov - 1;
            // e1 below uses the parameter lowered by its error at the unchanged skin temperature,
            // and e2 the unchanged parameter at the raised one, so the two effects stay separate.
            const float em = out.emismwpar - err.emismwpar, ts2 = ts + dts;
            getemis_ret(iprt, rp.nhinge_emis, rp.freq_fg, f, rp.emis_fg, rp.rho_fg, em, e1, r1, k0, ts);
            getemis_ret(iprt, rp.nhinge_emis, rp.freq_fg, f, rp.emis_fg, rp.rho_fg, out.emismwpar, e2, r2, k0, ts2);
            nz.eff[EMIS][l - 1] = -(clamp01(e1) - e) * taus * (ts - td);
            // Direct warming of the surface plus the emissivity change it brings, in the same form
            // as the Jacobian of the surface step.
            nz.eff[TSURF][l - 1] = e * taus * dts + (clamp01(e2) - e) * taus * (ts - td);
            nz.eff[REFL][l - 1] = 0.0f;
          }
          nz.var[l - 1] = step_variance(c, rp, fac);
          nz.model[l - 1] = step_model_error(c);
          nz.fac[l - 1] = fac;
        }
        // With surface hinges among the functions, the skin temperature error gets correlation 0
        // between channels; without them it is fully correlated.
        const float t = z.numemtrapt > 0 || nrhotrap > 0 ? 0.0f : 1.0f;
        nz.corr[WATER] = nz.corr[OZONE] = nz.corr[LIQUID] = nz.corr[EMIS] = nz.corr[REFL] = 1.0f;
        nz.corr[TSURF] = t;
        nz.cloud_term = true;
        if (step_covariance(n, W.kept, nz, rp, z.numfov, W.chwgti, W.chwgt) != 0) {
          out.final_temp_ret = 1;
          rcode = 1;
          break;
        }
      } else {
        const step_test test = step_convergence(cnv, iter, MODULE, STEP);
        if (test == step_test::diverged) {
          // tsave was taken just before the last update, so this drops that update alone. The
          // hinge copies likewise hold the values before it.
          std::copy(W.tsave, W.tsave + N, out.TAirSup);
          std::copy(W.emis_rb, W.emis_rb + z.numemret, rp.emiscorr);
          if (in.dn == 1 && nrhotrap > 0) std::copy(W.rho_rb, W.rho_rb + z.numrhoret, rp.rhocorr);
          break;
        }
        if (test == step_test::converged) break;
      }

      // F6.3: Jacobians.
      if (comptau == 1) {
        step_model.temperature(n, W.kept, N, nlev, W.ptr, p, W.w.calc, W.partder, out.TAirSup, W.w.tau[0],
                               W.w.taur[0], z.thalftop, z.thalfbot, out.PSurfStd, in.csza, W.w.e, W.w.rho,
                               out.TSurfStd, W.w.tlayer, W.w.fac);
        const int32_t j1 = 1, jend = nlev - 1, j0 = 1;
        // Turns level errors above the null error into slab coefficient errors; slab2err makes the
        // way back after the solve.
        err2slab(N, p, err.TAirSup, l2d_zorb_nullerr.TAirSup, j1, jend, W.ptr, W.tdifferr, z.thalftop, z.thalfbot,
                 iter, W.fnct, j0);
        if (z.numemtrapt > 0) {
          for (int32_t i = 1; i <= z.numemtrapt; ++i) {
            const int32_t h = z.ntrapsemt[i - 1];
            // Zero-based element of column nbegem + i - 1: with nbegem = 10, the first hinge goes
            // to element 9.
            W.tdifferr[nbegem + i - 2] = std::max(rp.emiserr[h - 1] - rp.emisnull[h - 1], 1e-6f) / z.emfactte;
          }
          emisder(n, W.kept, z.emfactte, N, z.numemret, z.freqemret, W.w.fac, &W.partder[(nbegem - 1) * LD],
                  out.TSurfStd, W.w.tau[0], z.numemtrapt, z.ntrapsemt, W.flags, W.w.rdown, LD);
        }
        if (in.dn == 1 && nrhotrap > 0) {
          for (int32_t i = 1; i <= nrhotrap; ++i) {
            const int32_t h = z.ntrapsrhot[i - 1];
            W.tdifferr[nbegrho + i - 2] = std::max(rp.rhoerr_hinge[h - 1] - rp.rhonull[h - 1], 1e-6f) / z.rhofactte;
          }
          rhoder(n, W.kept, z.rhofactte, z.numrhoret, z.freqrhoret, W.w.fac, &W.partder[(nbegrho - 1) * LD], in.csza,
                 nrhotrap, z.ntrapsrhot, W.flags, W.w.rsun, W.w.tausun, LD);
        }
      }

      // F6.4: solve.
      float tdiffmx = 0.0f;
      // diff_b and dbold link the iterations inside the solver, so iter must rise by one per solve
      // and start at 1.
      retreig(ndim, n, LD, offdiag, W.partder, W.chwgt, W.w.diffbt, W.diff_b, iter, W.tdiff, tdiffmx, bmax, W.sig,
              cnv.cnorm, cnv.cnoise, cnv.cnormold, W.tdifferr, W.dbold, qualtmp, rcode);
      if (rcode != 0) {
        out.final_temp_ret = 1;
        break;
      }
      // F6.5.
      comptau = tdiffmx > 1.0f ? 1 : 0;

      // F6.6: update.
      std::fill(W.incr, W.incr + LEVELS, 0.0f);
      // incr was cleared first, so a level that slb2fin does not write keeps its temperature.
      slb2fin(W.tdiff, W.incr, W.ptr, nlev, p, z.thalftop, z.thalfbot);
      const int32_t ja = 1, jb = nlev - 1, j0 = 1;
      slab2err(N, l2d_zorb_nullerr.TAirSup, ja, jb, j0, W.tdifferr, W.fnct, err.TAirSup);
      for (int32_t k = 1; k <= N; ++k) {
        W.tsave[k - 1] = out.TAirSup[k - 1];
        out.TAirSup[k - 1] += W.incr[k - 1];
      }
      for (int32_t i = 1; i <= z.numemtrapt; ++i) {
        const int32_t h = z.ntrapsemt[i - 1], j = nbegem + i - 1;
        // Must precede the update on the next line, or a rollback would restore the new value.
        W.emis_rb[h - 1] = rp.emiscorr[h - 1];
        rp.emiscorr[h - 1] = std::clamp(rp.emiscorr[h - 1] + W.tdiff[j - 1] * z.emfactte, -0.4f, 0.4f);
        rp.emiserr[h - 1] = rp.emisnull[h - 1] + z.emfactte * W.tdifferr[j - 1];
      }
      if (in.dn == 1)
        for (int32_t i = 1; i <= nrhotrap; ++i) {
          const int32_t h = z.ntrapsrhot[i - 1], j = nbegrho + i - 1;
          W.rho_rb[h - 1] = rp.rhocorr[h - 1];
          // Clamped to 0.1 either way, tighter than the 0.4 for emissivity: a correction of 0.08
          // with a step of 0.05 ends at 0.1.
          rp.rhocorr[h - 1] = std::clamp(rp.rhocorr[h - 1] + W.tdiff[j - 1] * z.rhofactte, -0.1f, 0.1f);
          rp.rhoerr_hinge[h - 1] = rp.rhonull[h - 1] + z.rhofactte * W.tdifferr[j - 1];
        }
      // The next forward run reads e and rho from W.w, so changed hinges must reach them first;
      // with no hinges retrieved, the starting values stay in use.
      if (z.numemtrapt > 0 || nrhotrap > 0)
        emissrho(n, W.kept, out.emismwpar, W.w.e, W.w.rho, out.TSurfStd, rp, fov);
      step_emis_cap(rp, z.numemtrapt, z.ntrapsemt, out.emismwpar, out.TSurfStd, fov);

      // F6.7: QA support.
      step_qa_state(fov, iter, "Current_Retrieval", "rettmpc", 1128, out);
      step_qa_parm(fov, iter, "Current_Ret_Parm", "rettmpc", 1133, rp);

      // F6.8.
      if (++iter > STEP_MAX_ITER) {
        // The final update is kept although no test has judged it, and rcode stays 0.
        out.final_temp_ret = 1;
        break;
      }
    }
  }

  // F7.
  if (cnv.cnormold <= 0.0f) cnv.cnormold = cnv.cnorm;
  step_qa_state(fov, iter, "Current_Error_Estimate", "rettmpc", 1149, err);
}
