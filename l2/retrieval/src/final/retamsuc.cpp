// retamsuc: the microwave temperature step of the final retrieval; btamsu: computed AMSU-A
// brightness temperatures and the channel-5 bias and rms; reschan: the final residuals of the
// AMSU-A channels and the infrared window channels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "l2_blocks.h"
#include "l2_emissivity.h"
#include "l2_file_util.h"
#include "l2_planck.h"
#include "l2_rad.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "zorb_deriv.h"
#include "zorb_ret_control.h"
#include "zorb_slab.h"
#include "zorb_solver.h"
#include "zorb_steps.h"
#include "zorb_surface_steps.h"

namespace {

constexpr int32_t LEVELS = SLAB_GRID;
constexpr int32_t LD = STEP_CHANNELS;
constexpr int32_t AMSU_COUNT = 15;
constexpr float DEG = 0.017453292f;
constexpr const char* MODULE = "retamsuc()";
constexpr const char* STEP = "AMSU retrieval";

// Channel numbers share one scale: AMSU-A is 1 to 15, HSB starts at 16 and infrared channel k is k
// + 20, so 21 is infrared channel 1.
bool infrared(int32_t c) { return c > 20; }

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// A 100-character label: text, blank-padded.
void set_label(char* label, const char* text) {
  // No terminating zero is written; a text over 100 characters is cut.
  std::memset(label, ' ', 100);
  std::memcpy(label, text, std::min<size_t>(std::strlen(text), 100));
}

// Work storage of the step, re-initialised at every call.
struct amsu_work {
  int32_t kept[STEP_CHANNELS];
  int32_t ptr[SLAB_POINTERS];
  // Stored by columns: channel l of function j is at (l - 1) + (j - 1) * LD, with both counted
  // from 1.
  float partder[LD * STEP_FUNCTIONS];
  float chwgti[LD * LD], chwgt[LD * LD];
  float diff_b[LD], dbold[STEP_FUNCTIONS], coef[STEP_FUNCTIONS], coeferr[STEP_FUNCTIONS], d3[STEP_FUNCTIONS];
  float fnctmatx[LEVELS * SLAB_POINTERS];
  float incr[LEVELS], tmpprv[LEVELS], wshape[LEVELS], wlcda[LEVELS];
  float emissper[STEP_CHANNELS], rhoper[STEP_CHANNELS];
  level2_data l2d_dwat, l2d_lwat;
  step_channels w, wp;
  step_noise nz;
};
// One work area for the whole program, so two calls of retamsuc must not overlap.
amsu_work aw;

// Indices into the effect and correlation arrays of step_noise; NEFF is their count.
enum effect { WATER, LIQUID, TSURF, NEFF };

}  // namespace

// Each iteration runs the forward model on out, tests convergence, rebuilds the Jacobians, solves
// for the coefficients and adds them to out and err. A nonzero rcode on entry skips the loop: out
// is then a copy of in with status 3. err is updated in place.
void retamsuc(const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb,
              const level2_data& in, level2_data& out, ret_parm& rp, const int32_t& isurf, level2_data& err,
              const int32_t& /*ipass*/, const int32_t& icorr, const int32_t& fov, float& qualams, int32_t& rcode) {
  const zorb_ret_control_block& z = zorb_ret_control;
  const float* p = l2h_ret.plev;
  const level2_data& null = l2d_zorb_nullerr;
  amsu_work& W = aw;
  ret_conv& cnv = rp.cnv_amsu;
  int32_t iter = 1;

  // F1: screening of ivamsu; HSB entries never count.
  int32_t screened = 0;
  const int32_t n = step_screen(z.ivamsu, z.nchmwtemp, cc, amsu, hsb, false, W.kept, screened);
  // An error handed in by the caller takes precedence over the one from the screening.
  if (rcode == 0) rcode = screened;
  const float bmax = z.awgt;

  // F2: the functions: the emissivity parameter, the skin temperature (with isurf), the
  // temperature trapezoids.
  const int32_t offdiag = isurf != 0 && icorr == 0 ? 0 : 1;
  const int32_t N = in.nSurfSup;
  int32_t nlev = 0;
  const float delta = 50.0f;
  get_slab_pointers(z.nlevamsu, z.levamsu, N, p, delta, nlev, W.ptr);
  // The nlev boundaries enclose nlev - 1 trapezoids, so fewer than two leave nothing to fit.
  if (nlev < 2 && rcode == 0) rcode = 1;
  const int32_t halftop = z.ahalftop, halfbot = isurf != 0 ? z.ahalfbot : 1;
  // Column 1 is the emissivity parameter and column 2 the skin temperature if isurf is set. With
  // nlev = 8 there are 7 trapezoids: columns 3 to 9 and ndim 9 with the skin temperature, columns
  // 2 to 8 and ndim 8 without it.
  const int32_t jt = isurf != 0 ? 3 : 2;   // first temperature column
  const int32_t ndim = isurf != 0 ? nlev + 1 : nlev;

  // F3: output and status.
  out = in;
  // Status 0 also covers a stop on divergence, 1 marks a failure or the iteration limit inside the
  // loop, and 3 a step that was not run.
  out.final_AMSU_ret = 0;
  if (rcode != 0) out.final_AMSU_ret = 3;

  if (rcode == 0) {
    // F4: the water state, the liquid profile and the rollback values.
    step_perturbation_shape(z.nlevwatr, z.levwatr, N, W.wshape);
    step_water_state(in, err, W.wshape, W.l2d_dwat);
    step_liquid_profile(in, err, false, W.wlcda);
    // The surface values before the latest update, to be restored together with tmpprv if the next
    // test reports divergence.
    float emw_rb = in.emismwpar, ts_rb = in.TSurfStd;

    // F5.
    const float sa = 1.0f / std::cos(amsu.satzen * DEG), sh = 1.0f / std::cos(hsb.satzen * DEG);
    std::fill(W.coef, W.coef + STEP_FUNCTIONS, 0.0f);
    std::fill(W.coeferr, W.coeferr + STEP_FUNCTIONS, 0.0f);

    for (;;) {
      // F6.1: the surface and the forward model, every iteration.
      emissrho(n, W.kept, out.emismwpar, W.w.e, W.w.rho, out.TSurfStd, rp, fov);
      // 48 is the character '0', so the third iteration is labelled retamsuc.3. The one character
      // holds a single digit.
      const char tag[] = {'r', 'e', 't', 'a', 'm', 's', 'u', 'c', '.', static_cast<char>(48 + iter), '\0'};
      set_label(out.stage_label2, tag);
      const int32_t comptau = 1;
      step_model.forward(out, n, W.kept, cc, amsu, hsb, sa, sh, comptau, iter == 1, W.w);
      const float ts = out.TSurfStd;

      if (iter == 1) {
        // F6.2: the noise covariance.
        W.l2d_lwat = out;
        std::copy(W.wlcda, W.wlcda + std::clamp(N, 0, LEVELS), W.l2d_lwat.lwCDSup);
        set_label(W.l2d_dwat.stage_label2, "retamsuc-chanwgt");
        step_noise& nz = W.nz;
        // Clears the effects of the previous call; those that are skipped below, such as LIQUID
        // for an all-spots average, keep this reset value.
        nz = step_noise{};
        nz.neff = NEFF;
        const int32_t fresh = 1;
        step_effect(W.l2d_dwat, n, W.kept, cc, amsu, hsb, sa, sh, fresh, W.w, W.wp, nz.eff[WATER]);
        if (in.all_spots_avg != 1)
          step_effect(W.l2d_lwat, n, W.kept, cc, amsu, hsb, sa, sh, fresh, W.w, W.wp, nz.eff[LIQUID]);
        const float dts = err.TSurfStd;
        for (int32_t l = 1; l <= n; ++l) {
          const int32_t c = W.kept[l - 1];
          float& ew = nz.eff[WATER][l - 1];
          float& el = nz.eff[LIQUID][l - 1];
          float& et = nz.eff[TSURF][l - 1];
          if (infrared(c)) {
            ew = el = et = 0.0f;
          } else if (isurf == 0) {
            // When the skin temperature is not retrieved its error counts as noise: the direct
            // emission change plus the change of emissivity with temperature. With e = 0.6, taus =
            // 0.5, dts = 2, e2 = 0.61 and ts - td = 100 this gives 0.6 + 0.5 = 1.1.
            const float e = W.w.e[l - 1], taus = N >= 1 ? W.w.tau[l - 1][N - 1] : 0.0f, td = W.w.tdown[l - 1];
            const int32_t iprt = 0, k0 = fov - 1;
            float e2 = 0.0f, r2 = 0.0f;
            const float ts2 = ts + dts;
            getemis_ret(iprt, rp.nhinge_emis, rp.freq_fg, step_channel_freq(c), rp.emis_fg, rp.rho_fg,
                        out.emismwpar, e2, r2, k0, ts2);
            et = e * taus * dts + (clamp01(e2) - e) * taus * (ts - td);
          }
          nz.var[l - 1] = step_variance(c, rp, W.w.fac[l - 1]);
          nz.model[l - 1] = step_model_error(c);
          nz.fac[l - 1] = W.w.fac[l - 1];
        }
        nz.corr[WATER] = nz.corr[LIQUID] = icorr != 0 ? 1.0f : 0.0f;
        nz.corr[TSURF] = isurf == 0 ? 1.0f : 0.0f;
        nz.cloud_term = false;
        // Built only in the first iteration, from the starting state; later iterations reuse
        // chwgt.
        if (step_covariance(n, W.kept, nz, rp, z.numfov, W.chwgti, W.chwgt) != 0) {
          out.final_AMSU_ret = 1;
          rcode = 1;
          break;
        }
      } else {
        // Tests the residuals of the state updated in the previous iteration, so it can only start
        // at iteration 2.
        const step_test test = step_convergence(cnv, iter, MODULE, STEP);
        // The last update made things worse, so the profile and both surface values go back to
        // what they were before it. rcode stays 0.
        if (test == step_test::diverged) {
          std::copy(W.tmpprv, W.tmpprv + N, out.TAirSup);
          out.emismwpar = emw_rb;
          out.TSurfStd = ts_rb;
          break;
        }
        if (test == step_test::converged) break;
      }

      // F6.3: Jacobians and a-priori errors, every iteration.
      std::fill(W.partder, W.partder + LD * STEP_FUNCTIONS, 0.0f);
      // The emissivity parameter is lowered by one unit of emfactmw, and the minus sign in k1
      // turns the difference into the response to an increase. A coefficient of 2 with emfactmw =
      // 0.01 therefore raises the parameter by 0.02.
      const float emlow = out.emismwpar - z.emfactmw;
      emissrho(n, W.kept, emlow, W.emissper, W.rhoper, ts, rp, fov);
      for (int32_t l = 1; l <= n; ++l) {
        const int32_t c = W.kept[l - 1];
        const float e = W.w.e[l - 1], taus = N >= 1 ? W.w.tau[l - 1][N - 1] : 0.0f;
        float& k1 = W.partder[l - 1];
        float& k2 = W.partder[(l - 1) + LD];
        if (infrared(c)) {
          // The microwave emissivity parameter is given no influence on infrared channels.
          k1 = 0.0f;
          if (isurf != 0) {
            const int32_t ich = c - 20;
            // Response to 1 K of skin temperature, taken as a finite difference of the Planck
            // function and scaled by the channel's factor.
            k2 = taus * e * W.w.fac[l - 1] * (planck_vesk(ts + 1.0f, ich) - planck_vesk(ts, ich));
          }
        } else {
          const float td = W.w.tdown[l - 1];
          k1 = -(W.emissper[l - 1] - e) * taus * (ts - td);
          if (isurf != 0) {
            const int32_t iprt = 0, k0 = fov - 1;
            float e3 = 0.0f, r3 = 0.0f;
            // The same 1 K step for a microwave channel; the emissivity is evaluated again at the
            // warmer surface, so its temperature dependence enters the column.
            const float ts1 = ts + 1.0f;
            getemis_ret(iprt, rp.nhinge_emis, rp.freq_fg, step_channel_freq(c), rp.emis_fg, rp.rho_fg,
                        out.emismwpar, e3, r3, k0, ts1);
            e3 = clamp01(e3);
            W.rhoper[l - 1] = 1.0f - e3;
            k2 = taus * e + (e3 - e) * taus * (ts - td);
          }
        }
      }
      // The solver sees only the excess of the error over l2d_zorb_nullerr, in units of emfactmw:
      // 0.03 against 0.01 with a factor of 0.01 gives 2. The update adds the null part back. The
      // floor keeps the a-priori error above zero.
      W.coeferr[0] = std::max(err.emismwpar - null.emismwpar, 1e-6f) / z.emfactmw;
      if (isurf != 0) W.coeferr[1] = std::max(err.TSurfStd - null.TSurfStd, 1e-6f);
      step_model.temperature(n, W.kept, N, nlev, W.ptr, p, W.w.calc, &W.partder[(jt - 1) * LD], out.TAirSup,
                             W.w.tau[0], W.w.taur[0], halftop, halfbot, in.PSurfStd, in.csza, W.w.e, W.w.rho, ts,
                             W.w.tlayer, W.w.fac);
      {
        const int32_t j1 = 1, jend = nlev - 1, j0 = 1;
        // Also fills fnctmatx, which slab2err needs after the solution to turn coefficient errors
        // back into level errors.
        err2slab(N, p, err.TAirSup, null.TAirSup, j1, jend, W.ptr, &W.coeferr[jt - 1], halftop, halfbot, iter,
                 W.fnctmatx, j0);
      }

      // F6.4: solve.
      float coefmx = 0.0f;
      retreig(ndim, n, LD, offdiag, W.partder, W.chwgt, W.w.diffbt, W.diff_b, iter, W.coef, coefmx, bmax, W.d3,
              cnv.cnorm, cnv.cnoise, cnv.cnormold, W.coeferr, W.dbold, qualams, rcode);
      // A failed solution leaves out as the previous iteration updated it, because nothing has
      // been added yet.
      if (rcode != 0) {
        out.final_AMSU_ret = 1;
        break;
      }

      // F6.6: update.
      std::fill(W.incr, W.incr + LEVELS, 0.0f);
      slb2fin(&W.coef[jt - 1], W.incr, W.ptr, nlev, p, halftop, halfbot);
      {
        const int32_t ja = 1, jb = nlev - 1, j0 = 1;
        slab2err(N, null.TAirSup, ja, jb, j0, &W.coeferr[jt - 1], W.fnctmatx, err.TAirSup);
      }
      int32_t badlev = 0;
      for (int32_t L = 1; L <= N; ++L) {
        // Saved level by level before the increment; both the divergence branch and the
        // bad-temperature branch restore from it.
        W.tmpprv[L - 1] = out.TAirSup[L - 1];
        out.TAirSup[L - 1] += W.incr[L - 1];
        // Written as a negation so that NaN is caught as well. The loop runs on after a bad level,
        // which completes tmpprv for the rollback; badlev ends as the last bad level.
        if (!(out.TAirSup[L - 1] > 0.0f)) {
          badlev = L;
          rcode = 4;
        }
      }
      if (rcode != 0) {
        out.final_AMSU_ret = 1;
        vesk_msgf(AMSU_STEP_BAD_TEMPERATURE, MODULE, i2s(badlev));
        std::copy(W.tmpprv, W.tmpprv + N, out.TAirSup);
        break;
      }
      // Must precede the surface update, otherwise the rollback would restore the new values.
      ts_rb = out.TSurfStd;
      emw_rb = out.emismwpar;
      if (isurf != 0) {
        out.TSurfStd += W.coef[1];
        err.TSurfStd = null.TSurfStd + W.coeferr[1];
      }
      out.emismwpar = clamp01(out.emismwpar + W.coef[0] * z.emfactmw);
      err.emismwpar = null.emismwpar + W.coeferr[0] * z.emfactmw;

      // F6.8.
      if (++iter > STEP_MAX_ITER) {
        out.final_AMSU_ret = 1;
        break;
      }
    }
  }

  // F7.
  if (cnv.cnormold <= 0.0f) cnv.cnormold = cnv.cnorm;
}

// ---------------------------------------------------------------------------------------

namespace {

// Work of btamsu and reschan.
struct resid_work {
  int32_t chan[STEP_CHANNELS];
  // For each kept channel, its position in ivamsu counted from 1, needed because screening closes
  // the gaps.
  int32_t entry[STEP_CHANNELS];
  step_channels w;
};
// Shared by btamsu and reschan. Each refills the channel list and runs the model before reading
// results, so nothing carries over, but calls must not overlap.
resid_work rw;

}  // namespace

// Runs the forward model once on the given state and reduces the channel-5 residuals to a weighted
// mean and rms. Both are 0 if no entry qualifies. A list with infrared or HSB channels, or one
// that is too long, is fatal.
void btamsu(const level2_data& state, const amsu_l1b_footprint& amsu, float& bias, float& rms, const ret_parm& rp,
            const int32_t& fov) {
  const zorb_ret_control_block& z = zorb_ret_control;
  const int32_t most = AMSU_COUNT;
  if (z.nchamsu > most) l2_fatal(BTAMSU_TOO_MANY, "btamsu()", i2s(z.nchamsu), i2s(most));
  for (int32_t i = 1; i <= z.nchamsu; ++i) {
    const int32_t ch = z.ivamsu[i - 1];
    if (ch > 20) l2_fatal(BTAMSU_INFRARED, "btamsu()", i2s(ch));
    if (ch >= 16) l2_fatal(BTAMSU_HSB, "btamsu()", i2s(ch));
  }
  // The entries whose observation is not fill (a channel number below 1 is not a channel).
  int32_t n = 0;
  for (int32_t i = 1; i <= z.nchamsu; ++i) {
    const int32_t ch = z.ivamsu[i - 1];
    // With the list 4, 5, 6 and channel 4 fill, chan becomes 5, 6 and entry 2, 3.
    if (ch < 1 || step_is_fill(amsu.brightness_temp[ch - 1])) continue;
    rw.chan[n] = ch;
    rw.entry[n++] = i;
  }
  bias = rms = 0.0f;
  if (n == 0) return;
  emissrho(n, rw.chan, state.emismwpar, rw.w.e, rw.w.rho, state.TSurfStd, rp, fov);
  const float secant = 1.0f / std::cos(amsu.satzen * 0.0174532924f);
  // The model's interface wants all three instruments; with only AMSU-A channels in the list,
  // empty records stand for the other two.
  static const vesk_l1b_footprint no_cc{};
  static const hsb_l1b_footprint no_hsb{};
  const int32_t comptau = 1;
  step_model.forward(state, n, rw.chan, no_cc, amsu, no_hsb, secant, secant, comptau, true, rw.w);
  double sw = 0.0, swr = 0.0, sw2 = 0.0, swr2 = 0.0;
  for (int32_t l = 1; l <= n; ++l) {
    // Channel 5 counts only outside the last three list entries: with nchamsu = 12, entries 1 to 9
    // qualify.
    if (rw.chan[l - 1] != 5 || rw.entry[l - 1] > z.nchamsu - 3 || rw.w.calc[l - 1] == L2_FILL) continue;
    const float noise = freqs.noise[freqs_amsu_index(5)];
    // The noise is combined with a 0.1 term, which also keeps the root above zero. A noise of 0.24
    // gives 1 / 0.26, about 3.85.
    const double wt = 1.0 / std::sqrt(static_cast<double>(noise) * noise + 0.1 * 0.1);
    const double r = rw.w.diffbt[l - 1];
    sw += wt;
    swr += wt * r;
    sw2 += wt * wt;
    swr2 += wt * r * wt * r;
  }
  if (sw <= 0.0) return;
  bias = static_cast<float>(swr / sw);
  // The squared residuals are weighted with the squares of the weights, unlike the mean.
  rms = static_cast<float>(std::sqrt(swr2 / sw2));
}

void reschan(level2_data& state, const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb,
             const vesk_l1b_footprint& cc, const ret_parm& rp, const int32_t& fov) {
  constexpr int32_t WINDOWS = 6;
  const int32_t win[WINDOWS] = {qc.window_790_chan,  qc.window_844_chan,  qc.window_917_chan,
                                qc.window_1231_chan, qc.window_2513_chan, qc.window_2616_chan};
  float* out[WINDOWS] = {&state.Phys_resid_IR_window_790,  &state.Phys_resid_IR_window_844,
                         &state.Phys_resid_IR_window_917,  &state.Phys_resid_IR_window_1231,
                         &state.Phys_resid_IR_window_2513, &state.Phys_resid_IR_window_2616};
  // AMSU-A channels 1..15, then the window channels that are channels of the table.
  int32_t n = 0;
  // All 15 channels go in without screening, so channel c is at index c - 1 in the model results;
  // fill observations are sorted out afterwards.
  for (int32_t c = 1; c <= AMSU_COUNT; ++c) rw.chan[n++] = c;
  for (int32_t i = 0; i < WINDOWS; ++i)
    if (win[i] >= 1 && win[i] <= RET_PARM_CHANNELS) rw.chan[n++] = win[i] + 20;
  emissrho(n, rw.chan, state.emismwpar, rw.w.e, rw.w.rho, state.TSurfStd, rp, fov);
  const float secant = 1.0f / std::cos(amsu.satzen * 0.0174532924f);
  const int32_t comptau = 1;
  step_model.forward(state, n, rw.chan, cc, amsu, hsb, secant, secant, comptau, true, rw.w);
  for (int32_t c = 1; c <= AMSU_COUNT; ++c) {
    const bool bad = step_is_fill(amsu.brightness_temp[c - 1]) || rw.w.calc[c - 1] == L2_FILL;
    state.Phys_resid_AMSUA[c - 1] = bad ? L2_FILL : rw.w.diffbt[c - 1];
  }
  // Index of the first window channel in the model results, right behind the 15 microwave
  // channels.
  int32_t l = AMSU_COUNT;
  for (int32_t i = 0; i < WINDOWS; ++i) {
    *out[i] = L2_FILL;
    // Must match the test that built the list. An invalid window has no slot there, so l does not
    // advance for it.
    if (win[i] < 1 || win[i] > RET_PARM_CHANNELS) continue;
    const float r = cc.radiances[win[i] - 1];
    // The radiance difference is multiplied by the channel's factor, as in the Jacobian columns.
    if (!step_is_fill(r) && rw.w.calc[l] != L2_FILL) *out[i] = (r - rw.w.calc[l]) * rw.w.fac[l];
    // Advances even when the observation is fill, since the channel still occupies its slot.
    ++l;
  }
}
