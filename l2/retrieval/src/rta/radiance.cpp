// Radiance integration and cloudy radiance: veskrad, cldy_rad, get_bigbang, lsurface,
// meantemp.
#include <cmath>
#include <cstdint>

#include "l2_rad.h"
#include "radiation.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

// Integrates radiance through a layered column by weighting each layer temperature with the drop
// in transmittance across it: infrared channels through the Planck function, microwave channels
// with the temperature itself. cldy_rad heads the chain. It runs veskrad for each usable infrared
// cloud, with the cloud top as the surface, then for the clear column, and mixes the results by
// cover fraction. veskrad picks its branch by frequency. lsurface finds the bottom level of a
// column, and meantemp forms layer means of the kind veskrad integrates. VESK_FILL_F in rad marks
// a failed infrared or too short column.
constexpr float PI_F = 3.14159265f;
constexpr float SURFACE_UNSEEN = 1e-5f;   // transmittance to the surface at or below which it is not seen
constexpr float NO_DOWNWELLING = 1e-10f;
constexpr int32_t COLUMN_LEVELS = 100;     // deepest column of cldy_rad

// The message text of a channel's frequency.
msg_text64 freq_text(float f) { return r2s(f, "g12.7"); }

enum class temp_kind { layer, bottom, skin };

// Reports a temperature at or below 0 of an infrared column. Codes per kind: exact 0,
// fill, otherwise negative.
void bad_temperature(temp_kind kind, int32_t layer, float t, float freq) {
  static const char* module = "veskrad()";
  const bool zero = t == 0.0f;
  const bool fill = !zero && isVeskBadFloat(t);
  switch (kind) {
    case temp_kind::layer:
      if (zero) vesk_msgf(VESKRAD_LAYER_ZERO, module, i2s(layer), freq_text(freq));
      else if (fill) vesk_msgf(VESKRAD_LAYER_FILL, module, i2s(layer), freq_text(freq));
      else vesk_msgf(VESKRAD_LAYER_NEG, module, i2s(layer), r2s(t, "g12.4"), freq_text(freq));
      break;
    case temp_kind::bottom:
      if (zero) vesk_msgf(VESKRAD_BOTTOM_ZERO, module, freq_text(freq));
      else if (fill) vesk_msgf(VESKRAD_BOTTOM_FILL, module, freq_text(freq));
      else vesk_msgf(VESKRAD_BOTTOM_NEG, module, r2s(t, "g12.4"), freq_text(freq));
      break;
    case temp_kind::skin:
      if (zero) vesk_msgf(VESKRAD_SKIN_ZERO, module, freq_text(freq));
      else if (fill) vesk_msgf(VESKRAD_SKIN_FILL, module, freq_text(freq));
      else vesk_msgf(VESKRAD_SKIN_NEG, module, r2s(t, "g12.4"), freq_text(freq));
      break;
  }
}

void veskrad_ir(const int32_t L, const float* tau, const float* tlayer, float& rad, float tbot, float tskin,
                float emis, float refl, float& rdown, float solref, float solfac, float solrad, float soltau,
                int32_t ich, float arg_freq) {
  // ich is 1-based and indexes the frequency tables below, so it has to be checked before they are
  // read.
  if (ich < 1 || ich > NUM_VESK_CHANNELS) {
    vesk_msgf(VESKRAD_BAD_CHANNEL, "veskrad()", i2s(ich), freq_text(arg_freq), i2s(NUM_VESK_CHANNELS));
    rad = VESK_FILL_F;
    return;
  }
  const planck_channel<float> ch{freqs.c1nu3[ich - 1], freqs.c2nu[ich - 1]};
  const float freq = freqs.freq[freqs_ir_index(ich)];
  // Stops at L - 1 because the bottom layer takes its temperature from tbot, not from tlayer[L -
  // 1].
  for (int32_t k = 1; k <= L - 1; ++k)
    if (tlayer[k - 1] <= 0.0f) {
      bad_temperature(temp_kind::layer, k, tlayer[k - 1], freq);
      rad = VESK_FILL_F;
      return;
    }
  float r = (1.0f - tau[0]) * planck_radiance(ch, tlayer[0]);
  for (int32_t k = 2; k <= L - 1; ++k) r += (tau[k - 2] - tau[k - 1]) * planck_radiance(ch, tlayer[k - 1]);
  if (tbot <= 0.0f) {
    bad_temperature(temp_kind::bottom, 0, tbot, freq);
    rad = VESK_FILL_F;
    return;
  }
  const float tau_s = tau[L - 1];
  r += (tau[L - 2] - tau_s) * planck_radiance(ch, tbot);
  // Leaving before the skin check means that a bad skin temperature does not fail a column whose
  // surface contributes nothing.
  if (tau_s <= SURFACE_UNSEEN) {
    rdown = NO_DOWNWELLING;
    rad = r;
    return;
  }
  if (tskin <= 0.0f) {
    bad_temperature(temp_kind::skin, 0, tskin, freq);
    rad = VESK_FILL_F;
    return;
  }
  const float reflected = tau_s * refl * rdown;
  r += emis * tau_s * planck_radiance(ch, tskin);
  if (solfac > 0.0f && solref > 0.0f) r += solref * solfac * solrad * soltau;
  rad = r + reflected;
}

// Same weights as the infrared branch, but linear in temperature, so rad is itself a temperature.
// Unlike there, rdown is computed here from taud and handed back to the caller.
void veskrad_mw(const int32_t L, const float* tau, const float* taud, const float* tlayer, float& rad, float tbot,
                float tskin, float emis, float refl, float& rdown, float freq) {
  float r = (1.0f - tau[0]) * tlayer[0];
  for (int32_t k = 2; k <= L - 1; ++k) r += (tau[k - 2] - tau[k - 1]) * tlayer[k - 1];
  const float tau_s = tau[L - 1];
  r += (tau[L - 2] - tau_s) * tbot;
  if (tau_s <= SURFACE_UNSEEN) {
    rdown = NO_DOWNWELLING;
    rad = r;
    return;
  }
  r += emis * tau_s * tskin;
  // Downwelling at the surface: taud(L)/taud(k) is the transmittance from level k down to
  // the surface (taud(0) = 1). A term whose level transmittance has underflowed to 0 adds
  // nothing: the surface then lies under an opaque path as well, and no 0/0 enters the sum.
  const float td = taud[L - 1];
  // The term from above the top level has weight td. For L = 2 and taud = 0.8, 0.5 it is 0.5, and
  // the loop adds 0.625 - 0.5 = 0.125 for layer 1 and 1 - 0.625 = 0.375 for layer 2, which sums to
  // 1.
  float d = get_bigbang(freq) * td;
  for (int32_t k = 1; k <= L; ++k) {
    const float t_k = taud[k - 1];
    const float t_above = k > 1 ? taud[k - 2] : 1.0f;
    if (t_k > 0.0f && t_above > 0.0f) d += (td / t_k - td / t_above) * tlayer[k - 1];
  }
  rdown = d;
  rad = r + d * refl * tau_s;
}

}  // namespace

void veskrad(const int32_t& iprt, const float& freq, const int32_t& L, const float* tau, const float* taud,
             const float* tlayer, float& rad, const float& tbot, const float& tskin, const float& emis,
             const float& refl, float& rdown, const float& solref, const float& solfac, const float& solrad,
             const float& soltau, const int32_t& ich) {
  (void)iprt;
  // Both branches read tau[L - 2], so a column needs at least two levels.
  if (L < 2) {
    vesk_msgf(RTA_SHORT_COLUMN, "veskrad()", i2s(L), freq_text(freq));
    rad = VESK_FILL_F;
    return;
  }
  if (freq > 500.0f)
    veskrad_ir(L, tau, tlayer, rad, tbot, tskin, emis, refl, rdown, solref, solfac, solrad, soltau, ich, freq);
  else
    veskrad_mw(L, tau, taud, tlayer, rad, tbot, tskin, emis, refl, rdown, freq);
}

// Gives the temperature that veskrad_mw puts above the top level. The limits are strict and tested
// from the highest down: 89 gives 3.265, while exactly 50 falls through to 2.78.
float get_bigbang(const float& freq) {
  if (freq > 180.0f) return 4.764f;
  if (freq > 149.0f) return 4.154f;
  if (freq > 88.0f) return 3.265f;
  if (freq > 50.0f) return 2.906f;
  return 2.78f;
}

// Returns the 1-based level that closes the column at pbot, between 2 and N, or 0 with two
// messages when none fits. The level above it must lie at least 5 below pbot in pressure, which
// keeps the bottom layer from getting very thin. With p = 900, 950, 1000 and pbot = 953, level 2
// fails (953 < 955) and level 1 passes, so the result is 2 and the bottom layer reaches slightly
// past p[1].
int32_t lsurface(const int32_t& N, const float* p, const float& pbot, const float& pmin, const float& pmax) {
  if (pbot > pmin && pbot <= pmax && N >= 1)
    for (int32_t j = N - 1; j >= 1; --j)
      if (pbot >= p[j - 1] + 5.0f) return j + 1;
  vesk_msgf(LSURFACE_RANGE, "lsurface()", r2s(pmin, "g12.5"), r2s(pmax, "g12.5"), r2s(pbot, "g12.5"));
  if (N >= 1)
    vesk_msgf(LSURFACE_COLUMN, "lsurface()", i2s(N), r2s(p[0], "g12.5"), r2s(p[N - 1], "g12.5"));
  else
    vesk_msgf(LSURFACE_COLUMN, "lsurface()", i2s(N), "-", "-");
  return 0;
}

void meantemp(const int32_t& L, const float* p, const float& psurf, const float* tlev, float* tlayer) {
  if (L < 1) return;
  // The first layer has no level above it to average with.
  tlayer[0] = tlev[0];
  if (L < 2) return;
  for (int32_t k = 2; k <= L - 1; ++k) tlayer[k - 1] = 0.5f * (tlev[k - 2] + tlev[k - 1]);
  // The last layer ends at psurf rather than at level L, so its lower temperature is interpolated,
  // or extrapolated when psurf lies beyond p[L - 1].
  const float tsa = tlev[L - 2] + (tlev[L - 1] - tlev[L - 2]) * (psurf - p[L - 2]) / (p[L - 1] - p[L - 2]);
  tlayer[L - 1] = 0.5f * (tlev[L - 2] + tsa);
}

void cldy_rad(const int32_t& iprt, const int32_t& ich, const float& freq, const int32_t& N, const float* p,
              const float& psurf, const float* tau, const float* taud, const float* tlev, const float* tlayer,
              float& rad, const float& tskin, const float& emis, const float& solref, const int32_t& ncld,
              const float* pcld, const float* fcld, const float* ecld, const float* rcld, const float& solfac,
              const float* abssun, const float& solrad, float& rdown, float* work) {
  (void)work;
  static const char* module = "cldy_rad()";
  if (N < 2) {
    vesk_msgf(RTA_SHORT_COLUMN, module, i2s(N), freq_text(freq));
    rad = VESK_FILL_F;
    return;
  }
  // Static, so all calls share this buffer; its first L entries are refilled for each cloud before
  // veskrad reads them.
  static float ctau[COLUMN_LEVELS];
  const bool infrared = freq > 500.0f;
  float total = 0.0f, clear = 0.0f, ftot = 0.0f;
  bool failed = false;
  if (iprt > 5) vesk_msgf(CLDY_FREQ, module, r2s(freq, "f9.3"));

  // Clouds count in the infrared only. A microwave channel keeps ftot at 0 and gets the clear
  // column alone.
  if (ncld >= 1 && infrared) {
    for (int32_t n = 1; n <= ncld && !failed; ++n) {
      const float pc = pcld[n - 1], fc = fcld[n - 1];
      if (fc <= 0.0f) continue;
      if (iprt > 1 && pc < 80.0f) vesk_msgf(CLDY_HIGH_CLOUD, module, i2s(n), r2s(pc, "f9.3"), r2s(fc, "f9.4"));
      const float pmin = 10.0f, pmax = 1050.0f;
      const int32_t L = lsurface(N, p, pc, pmin, pmax);
      if (L < 2 || L > COLUMN_LEVELS) continue;   // a cloud top outside the accepted pressures is left out
      // Position of the cloud top within its layer, linear in pressure. It can pass 1, since
      // lsurface may choose a level just above the cloud top.
      const float x = (pc - p[L - 2]) / (p[L - 1] - p[L - 2]);
      for (int32_t k = 1; k <= L; ++k) ctau[k - 1] = tau[k - 1];
      const float tcld = tlev[L - 2] + x * (tlev[L - 1] - tlev[L - 2]);
      const float tbot = 0.5f * (tlev[L - 2] + tcld);
      const float t1 = tau[L - 2], t2 = tau[L - 1];
      // Transmittance is interpolated in its logarithm: 0.5 and 0.4 at x = 0.5 give about 0.447.
      // Near zero the logarithm is unusable, so the linear form takes over.
      if (t1 > 1e-20f && t2 > 1e-20f)
        ctau[L - 1] = t1 * std::exp(x * std::log(t2 / t1));
      else
        ctau[L - 1] = t1 + x * (t2 - t1);
      const float abs_top = abssun[L - 2] + x * (abssun[L - 1] - abssun[L - 2]);
      const float soltau = std::exp(-abs_top);
      const float crefl = (1.0f - ecld[n - 1]) / PI_F;
      // A local zero keeps reflected downwelling out of the cloud column and leaves the caller's
      // rdown untouched.
      float cdown = 0.0f, crad = 0.0f;
      veskrad(iprt, freq, L, ctau, taud, tlayer, crad, tbot, tcld, ecld[n - 1], crefl, cdown, rcld[n - 1], solfac,
              solrad, soltau, ich);
      if (crad == VESK_FILL_F) {
        failed = true;
        break;
      }
      // Only clouds that were computed add to ftot, so the share of a skipped one goes to the
      // clear column.
      ftot += fc;
      total += fc * crad;
      if (iprt >= 5)
        vesk_msgf(CLDY_CLOUD_BT, module, r2s(pc, "f9.2"), r2s(fc, "f9.2"), r2s(brtemp(freq, crad), "f9.2"));
    }
  }

  // With full cloud cover the clear column is not run: clear stays 0 and rdown keeps its value.
  if (!failed && ftot < 1.0f) {
    const float tsa = tlev[N - 2] + (tlev[N - 1] - tlev[N - 2]) * (psurf - p[N - 2]) / (p[N - 1] - p[N - 2]);
    const float tbot = 0.5f * (tlev[N - 2] + tsa);
    const float refl = infrared ? (1.0f - emis) / PI_F : 1.0f - emis;
    const float soltau = infrared ? std::exp(-abssun[N - 1]) : 0.0f;
    veskrad(iprt, freq, N, tau, taud, tlayer, clear, tbot, tskin, emis, refl, rdown, solref, solfac, solrad, soltau,
            ich);
    if (infrared && clear == VESK_FILL_F)
      failed = true;
    else
      total += (1.0f - ftot) * clear;
  }
  rad = failed ? VESK_FILL_F : total;

  if (iprt > 5 || clear < 0.0f || rad < 0.0f) {
    vesk_msgf(CLDY_RADIANCES, module, r2s(freq, "g12.5"), r2s(clear, "g12.5"), r2s(rad, "g12.5"));
    vesk_msgf(CLDY_SURFACE, module, r2s(psurf, "g12.5"), r2s(ftot, "g12.5"));
    float bt_clear = clear, bt_rad = rad;
    if (infrared) {
      // brtemp is called for positive radiances only; zero, negative and fill values print as 0.
      // Microwave values are already temperatures and print as they are.
      bt_clear = clear > 0.0f ? brtemp(freq, clear) : 0.0f;
      bt_rad = rad > 0.0f ? brtemp(freq, rad) : 0.0f;
    }
    vesk_msgf(CLDY_BT, module, r2s(bt_clear, "g12.5"), r2s(bt_rad, "g12.5"));
  }
}
