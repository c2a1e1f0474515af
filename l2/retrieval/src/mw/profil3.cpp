// Iteration control of the microwave-only retrieval: the surface model, the humidity step
// and the temperature step in turn until both have converged or run out of updates, then
// the final tests that make the return code.
#include <algorithm>
#include <cmath>

#include "mw_retrieval.h"
#include "mw_transmittance.h"

namespace {

constexpr float DTVEC = 1.5f;                   // noise floor of the humidity step, K
constexpr int32_t HUMIDITY_UPDATES = 16;        // mode 3 from here on
constexpr int32_t TEMPERATURE_UPDATES = 12;
constexpr float SCATTERING_LIMIT = 64.0f;       // mean squared HSB residual, K2
constexpr float FREEZING = 273.15f;

// A nuisance uncertainty of the surface class; the coastline blends land and ocean.
float by_class(const float* table, int32_t cls, float land_frac) {
  if (cls == MW_COAST) return land_frac * table[MW_LAND - 1] + (1.0f - land_frac) * table[MW_OCEAN - 1];
  return table[cls - 1];
}

// The start values of every footprint.
void start_values(ulm_footprint& fp) {
  fp.niter60 = fp.niter183 = 0;
  fp.scat_flag = 0;
  vclr(fp.residual, MW_CHANNELS);
  fp.bfield2 = 0.0f;
  fp.cbth2 = 0.5f;
  // An invalid channel 14 or a latitude beyond 90 degrees skips the field model and leaves bfield2
  // at 0.
  if (std::fabs(fp.fovlat) <= 90.0f && fp.ch.valid[13] > 0.0f) {
    float bx, by, bz;
    bfield(fp.fovlat, fp.fovlon, 6413.0f, bx, by, bz);
    fp.bfield2 = (bx * bx + by * by + bz * bz) * 1.0e-10f;
  }
  float* p = ulm_ret_control.pres;
  vcopy(fp.tm, fp.tair, L2_LEVELS);
  // The last grid slot sits in a control block shared by the footprints, so each one must write
  // its own surface pressure there first. The air temperature is linear in pressure between levels
  // n and n + 1: with 950 and 1000 there, a surface at 975 gets the mean of the two.
  p[ULM_LEVELS - 1] = fp.psurf;
  const int32_t n = fp.nlev;
  fp.tair[ULM_LEVELS - 1] = fp.tm[n - 1] + (fp.tm[n] - fp.tm[n - 1]) * (fp.psurf - p[n - 1]) / (p[n] - p[n - 1]);
  vcopy(fp.rhm, fp.rhstate, ULM_LAYERS);
  fp.rhstate[56] = fp.rhstate[57] = fp.rhstate[58] = 0.0f;
  fp.rhstate[59] = 100.0f;
  fp.rhstate[60] = 0.02f;
  vclr(fp.wvcd, ULM_LEVELS);
  vclr(fp.wlcd, ULM_LEVELS);
  std::fill(fp.ice, fp.ice + ULM_LEVELS, 0);
  fp.totwatv = fp.totwatl = 0.0f;
  // Clearing the whole matrix first leaves the layer humidities uncorrelated with the five surface
  // elements, whose block first_pass adds.
  vclr(fp.matvsx, ULM_MOIST_STATE * ULM_MOIST_STATE);
  for (int32_t j = 0; j < ULM_LAYERS; ++j)
    vcopy(ulm_ret_control.hcov + j * ULM_LAYERS, fp.matvsx + j * ULM_MOIST_STATE, ULM_LAYERS);
}

// First pass: the surface-air element of the temperature covariance, the surface part of
// the moisture covariance, the nuisance uncertainties and the reflection.
void first_pass(ulm_footprint& fp) {
  constexpr int32_t N = ULM_LEVELS;
  float* s = ulm_ret_control.tcov;
  const int32_t n = fp.nlev;
  // Row and column N are those of level n times ULM_DCORR, while the corner takes the full
  // variance of level n, so the surface air correlates with that level by ULM_DCORR. It is redone
  // per footprint because nlev varies and tcov is shared.
  for (int32_t j = 1; j <= L2_LEVELS; ++j) {
    s[(N - 1) + (j - 1) * N] = ULM_DCORR * s[(n - 1) + (j - 1) * N];
    s[(j - 1) + (N - 1) * N] = ULM_DCORR * s[(j - 1) + (n - 1) * N];
  }
  s[(N - 1) + (N - 1) * N] = s[(n - 1) + (n - 1) * N];
  for (int32_t j = 0; j < MW_SURF_PARAMS; ++j)
    vcopy(fp.surf_cov + j * MW_SURF_PARAMS, fp.matvsx + 56 + (56 + j) * ULM_MOIST_STATE, MW_SURF_PARAMS);
  fp.dtsb = by_class(ULM_DTSBTYPE, fp.nsurf_type, fp.land_frac);
  fp.dwv = by_class(ULM_DWVTYPE, fp.nsurf_type, fp.land_frac);
  fp.dwl = by_class(ULM_DWLTYPE, fp.nsurf_type, fp.land_frac);
  // A fill value in secratio marks the Lambertian case; profrh later updates secratio just where
  // it is positive. Otherwise it starts at 1.02, from the 0.02 set in rhstate[60].
  if (fp.lambertian) {
    fp.secratio = L2_FILL;
    fp.dsref = 0.01f;
  } else {
    fp.dsref = 0.02f * fp.secant;
    fp.secratio = fp.rhstate[60] + 1.0f;
  }
}

}  // namespace

void ulm_final_tests(ulm_footprint& fp) {
  const int32_t n = fp.nlev - (MW_WATER_TOP - 1);
  fp.totwatv = fp.totwatl = 0.0f;
  for (int32_t k = 1; k <= n; ++k) {
    fp.totwatv += fp.wvcd[MW_WATER_TOP + k - 1];
    fp.totwatl += fp.wlcd[MW_WATER_TOP + k - 1];
  }
  float q = 0.0f, nhsb = 0.0f;
  for (int32_t c = 17; c <= 20; ++c) {
    q += fp.residual[c - 1] * fp.residual[c - 1];
    nhsb += fp.ch.valid[c - 1];
  }
  // Invalid channels carry a zero residual, and the max avoids 0 / 0 when none is valid. Four
  // valid channels each 8 K off give 256 / 4 = 64, which does not yet exceed the limit.
  fp.scat_flag = q / std::max(1.0f, nhsb) > SCATTERING_LIMIT ? 1 : 0;
  if (fp.scat_flag)
    for (int32_t k = 1; k <= n; ++k) {
      const int32_t l = MW_WATER_TOP + k - 1;
      if (fp.wlcd[l] > 0.0f && fp.tair[l] <= FREEZING) fp.ice[l] = 1;
    }
  // High ground loosens the limits of channels 4 and 5: x is 0 at 1000 and 1 at 600, so a surface
  // at 800 adds 2 K and 0.25 K. The copy keeps the shared table unchanged.
  const float x = std::clamp((1000.0f - fp.psurf) / 400.0f, 0.0f, 1.0f);
  float thr[MW_CHANNELS];
  vcopy(ULM_RES_TH, thr, MW_CHANNELS);
  thr[3] += 4.0f * x;
  thr[4] += 0.5f * x;
  bool moist = false, temp = false, strat = false;
  for (int32_t c = 1; c <= MW_CHANNELS; ++c) {
    if (!(std::fabs(fp.residual[c - 1]) > thr[c - 1])) continue;
    // The groups overlap on purpose of the tests below: channel 8 alone sets all three flags and
    // yields 1 + 2 + 64 = 67, while channel 10 alone yields 64.
    if (c >= 3 && c <= 8) temp = true;
    if (c >= 8 && c <= 14) strat = true;
    if (c < 9 || c > 14) moist = true;
  }
  int32_t code = 0;
  if (moist) code += 1;
  if (temp || (moist && (fp.totwatv > 0.6f || fp.totwatl > 0.01f))) code += 2;
  if (fp.totwatl > 0.05f) code += 4;
  // The break adds 32 at most once, which keeps the code a sum of distinct bits. Bits 8 and 16 are
  // left to the early exits of profil3.
  for (int32_t k = 0; k < 5; ++k)
    if (fp.tsb[k] > fp.tair[ULM_LEVELS - 1]) {
      code += 32;
      break;
    }
  if (strat) code += 64;
  fp.ret = code;
}

void profil3(ulm_footprint& fp) {
  if (!ulm_surface_level_ok(fp.nlev)) {
    fp.ret = 16;
    return;
  }
  // A non-zero code on entry asks for the surface model alone: the footprint gets its class and
  // base brightness, and the code is handed back.
  const int32_t preset = fp.ret;
  fp.ret = 0;
  start_values(fp);
  int32_t convt = 0, convrh = 0, error = 0;
  bool surface_due = true;
  for (;;) {
    if (surface_due) {
      surface(fp.fovlat, fp.tair[ULM_LEVELS - 1], fp.ch.tbvec, fp.ch.valid, fp.secant, fp.land_frac,
              fp.land_frac_err, fp.s2scan, fp.tsb_base, fp.nsurf_type, fp.conc_ice, fp.surf_cov, fp.func1, fp.func2,
              fp.lambertian);
      if (fp.niter183 == 0) first_pass(fp);
      if (preset != 0) {
        vcopy(fp.tsb_base, fp.tsb, MW_HINGES);
        fp.ret = preset;
        return;
      }
    }
    // Humidity step.
    const int32_t mode_h = fp.niter183 == 0 ? 1 : fp.niter183 < HUMIDITY_UPDATES ? 2 : 3;
    profrh(fp.ch, fp.tsb, fp.tsb_base, fp.func1, fp.func2, fp.tct, ulm_ret_control.pres, fp.tair, DTVEC, fp.rhstate,
           fp.wvcd, fp.wlcd, fp.matvsx, fp.secant, fp.secratio, fp.nlev, fp.residual, fp.sumsq183, error, convt,
           convrh, mode_h, fp.niter183);
    if (error != 0) {
      // 22 means no valid humidity channel. It cannot be mistaken for a failed factorisation,
      // whose index is at most the channel count, 8 here and 11 in the temperature step.
      fp.ret = error == 22 ? 8 : 16;
      return;
    }
    if (!convrh && mode_h == 3) break;
    // Temperature step.
    const int32_t mode_t = fp.niter60 == 0 ? 1 : fp.niter60 >= TEMPERATURE_UPDATES ? 3 : convrh ? 4 : 2;
    // A separate copy is needed because proft takes both flags by reference and clears convt on
    // entry.
    const int32_t convt_last = convt;
    proft(fp.ch, fp.bfield2, fp.cbth2, fp.tsb, fp.dtsb, fp.dwv, fp.dwl, fp.dsref, ulm_ret_control.pres, fp.tair,
          fp.wvcd, fp.wlcd, ulm_ret_control.tcov, fp.secant, fp.secratio, fp.nlev, fp.residual, fp.sumsq60, error,
          convt_last, convt, mode_t, fp.niter60);
    if (error != 0) {
      fp.ret = error == 21 ? 8 : 16;
      return;
    }
    if ((!convt && mode_t == 3) || (convt && convrh)) break;
    // Over coastline and ocean the surface model follows the new surface air temperature.
    surface_due = !convt && (fp.nsurf_type == MW_COAST || fp.nsurf_type == MW_OCEAN);
  }
  ulm_final_tests(fp);
}
