// The microwave-only retrieval of one footprint and its per-footprint driver, with the
// blocks of the stage.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "l2_blocks.h"
#include "mw_retrieval.h"
#include "mw_transmittance.h"
#include "science.h"
#include "vesk_rta_common.h"
#include "status_codes.h"
#include "vesk_msg.h"

// Retrieves one footprint from microwave data alone and spreads the outcome over the product
// records. The driver calls ulm_mw_retrieval, which fills the shared work record ulm_ work from
// the AMSU-A and HSB inputs, lets profil3 iterate on it and then copies the state into the result.
// Because that work record is global, footprints must be processed one after another. The return
// code is a bit set: it decides the quality words, and the driver accepts 0 and 1 and treats other
// codes as a failed retrieval.
ulm_ret_control_block ulm_ret_control;
float hsb_coef[L2_FOOTPRINTS][ULM_HSB_SPOTS];
int32_t precip_count;
ulm_footprint ulm_work;

namespace {

constexpr float DEG = 0.017453292f;
constexpr float TB_LOW = 50.0f, TB_HIGH = 350.0f;
constexpr int32_t MIN_HSB_SPOTS = 6;
constexpr float RAIN_LIMIT = 0.5f;
// Return-code bits of the quality words.
constexpr int32_t TROPO_BITS = 2 | 4 | 8 | 16 | 32;
// Codes 8 and 16 spoil both temperature words and the water word. Code 64 touches the stratosphere
// alone, and code 1 the water alone.
constexpr int32_t STRAT_BITS = 8 | 16 | 64;
constexpr int32_t H2O_BITS = 1 | 4 | 8 | 16 | 32;

// A NaN fails both comparisons and so counts as unusable.
bool usable_tb(float tb) { return tb >= TB_LOW && tb <= TB_HIGH; }

// The channel vectors of the footprint from its AMSU-A record and HSB spots; false when its
// AMSU-A position cannot select spot weights.
bool channel_vectors(const amsu_l1b_footprint& amsu, const hsb_l1b_footprint* hsb, mw_channel_vectors& ch) {
  std::fill(ch.valid, ch.valid + MW_CHANNELS, 1.0f);
  // These two channels stay off whatever the data hold, because the steps below only clear
  // validity and do not set it again.
  ch.valid[6] = ch.valid[15] = 0.0f;
  if (scan_set_hdr.xamsu.state2 != 0) ch.valid[0] = ch.valid[1] = 0.0f;
  if (scan_set_hdr.xamsu.state1 != 0) std::fill(ch.valid + 2, ch.valid + MW_AMSU_CHANNELS, 0.0f);
  vcopy(ULM_DTUN, ch.dtun, MW_CHANNELS);
  for (int32_t i = 0; i < MW_AMSU_CHANNELS; ++i) {
    ch.tbvec[i] = amsu.brightness_temp[i];
    ch.tuning[i] = amsu.amsu_tune_cor[i];
    ch.dtb[i] = freqs.nedt[freqs_amsu_index(i + 1)];
    if (!usable_tb(ch.tbvec[i])) ch.valid[i] = 0.0f;
  }
  // The position is a 0-based row of hsb_coef, so it must be checked before the spot loop reads
  // the weights.
  const int32_t k = amsu.footprint_index;
  if (k < 0 || k >= L2_FOOTPRINTS) {
    std::fill(ch.valid + MW_AMSU_CHANNELS + 1, ch.valid + MW_CHANNELS, 0.0f);
    return false;
  }
  for (int32_t s = 2; s <= MW_HSB_CHANNELS; ++s) {
    const int32_t c = MW_AMSU_CHANNELS + s - 1;   // 0-based channel index
    float sw = 0.0f, stb = 0.0f, stun = 0.0f;
    int32_t used = 0;
    for (int32_t l = 0; l < ULM_HSB_SPOTS; ++l) {
      const float tb = hsb[l].brightness_temp[s - 1];
      // Written as a negated range so that a NaN is skipped too. Unlike usable_tb, the limits
      // themselves are rejected here.
      if (scan_set_hdr.xhsb[ULM_INDEX_HSB[l] - 1].state != 0 || !(tb > TB_LOW && tb < TB_HIGH)) continue;
      const float w = hsb_coef[k][l];
      sw += w;
      stb += w * tb;
      stun += w * hsb[l].hsb_tune_cor[s - 1];
      ++used;
    }
    // Too few spots, or weights that do not sum to a positive number, switch the channel off and
    // keep the divisions below from using a zero sum.
    if (used < MIN_HSB_SPOTS || !(sw > 0.0f)) {
      ch.valid[c] = 0.0f;
      continue;
    }
    // Dividing by the weights actually used keeps the mean right when spots drop out: weights 1
    // and 3 on 200 K and 240 K give 920 / 4 = 230 K.
    ch.tbvec[c] = stb / sw;
    ch.tuning[c] = stun / sw;
    // Averaging lowers the noise with the root of the spot count, so 9 used spots leave a third of
    // the single-spot value. The unequal weights are not considered.
    ch.dtb[c] = freqs.nedt[freqs_hsb_index(s)] / std::sqrt(static_cast<float>(used));
  }
  return true;
}

void quality_words(level2_data& r, int32_t code, int32_t cls) {
  r.mw_ret_code = static_cast<int8_t>(code);
  r.Qual_MW_Only_Temp_Tropo = (code & TROPO_BITS) ? 2 : 0;
  r.Qual_MW_Only_Temp_Strat = (code & STRAT_BITS) ? 2 : 0;
  uint16_t q = 0;
  // With this HSB channel out of order, water is degraded to 1 over coast or ocean and 2
  // elsewhere; a water bit in the code then overrides either with 2.
  if (scan_set_hdr.xhsb[1].state != 0) q = (cls == MW_COAST || cls == MW_OCEAN) ? 1 : 2;
  if (code & H2O_BITS) q = 2;
  r.Qual_MW_Only_H2O = q;
}

// Copies the work record into the product and error records. It also runs for nonzero codes, and
// it expects the first-guess water still in r.H2OCDSup, since part of the profile is blended with
// it.
void results(const ulm_footprint& fp, level2_data& r, level2_data& err, int32_t code) {
  r.cloud_ice = static_cast<int8_t>(fp.scat_flag ? 1 : 0);
  r.MWiter_temp = static_cast<int8_t>(fp.niter60);
  r.MWiter_mois = static_cast<int8_t>(fp.niter183);
  r.MWresidual_temp = fp.sumsq60;
  r.MWresidual_mois = fp.sumsq183;
  r.MWseaice_conc = fp.conc_ice;
  r.MWsurf_T0 = fp.rhstate[56];
  r.MWsurf_Tinf = fp.rhstate[56] + fp.rhstate[57] + fp.rhstate[58];
  r.MWsecant_ratio = fp.secratio;
  vcopy(fp.residual, r.MWresidual_AMSUA, MW_AMSU_CHANNELS);
  vcopy(fp.residual + MW_AMSU_CHANNELS, r.MWresidual_HSB, MW_HSB_CHANNELS);
  quality_words(r, code, fp.nsurf_type);
  r.TSurfStd = fp.tair[ULM_LEVELS - 1];
  r.MWSurfClass = static_cast<int8_t>(fp.nsurf_type);
  for (int32_t k = 0; k < MW_HINGES; ++k) {
    r.sfcTbMWStd[k] = fp.tsb[k];
    r.EmisMWStd[k] = fp.tsb[k] / r.TSurfStd;
  }
  r.emismwpar = r.EmisMWStd[2];
  vcopy(fp.tair, r.TAirSup, L2_LEVELS);
  for (int32_t j = 1; j <= L2_LEVELS; ++j) {
    r.lwCDSup[j - 1] = fp.wlcd[j - 1] / MW_H2O_MOLECULE_MASS;
    r.cIWSup[j - 1] = fp.ice[j - 1];
    const float wv = fp.wvcd[j - 1] / MW_H2O_MOLECULE_MASS;
    // Layers up to MW_WATER_TOP keep the first guess, the next ten fade into the retrieval by
    // ULM_TAIL, and those below take the retrieval whole. A tail weight of 0.25 keeps three
    // quarters of the first guess.
    if (j > MW_WATER_TOP + 10) {
      r.H2OCDSup[j - 1] = wv;
    } else if (j > MW_WATER_TOP) {
      const float w = ULM_TAIL[j - MW_WATER_TOP - 1];
      r.H2OCDSup[j - 1] = (1.0f - w) * r.H2OCDSup[j - 1] + w * wv;
    }
  }
  r.totH2OStd = 10.0f * fp.totwatv;
  err.totH2OStd = 0.2f * 10.0f * fp.totwatv;
  r.totCldH2OStd = 10.0f * fp.totwatl;
  if (code > 0) err.totCldH2OStd = L2_FILL;
  else if (fp.nsurf_type >= MW_LAND && fp.nsurf_type <= MW_SNOW_LOW) err.totCldH2OStd = ULM_DCLOUDTYPE[fp.nsurf_type - 1];
  else err.totCldH2OStd = fp.land_frac * 0.15f + (1.0f - fp.land_frac) * 0.05f;
  // The retrieval's bottom layer reaches down to the surface; the product layer ends at
  // level nlev + 1.
  const float* p = ulm_ret_control.pres;
  // As a 0-based index, n is level nlev + 1 and n - 1 is level nlev.
  const int32_t n = fp.nlev;
  // With levels at 950 and 980 hPa and the surface at 1000 hPa, f is 30 / 50 = 0.6; a surface at
  // 970 hPa gives 1.5. The scaling must follow the loop that fills these layers.
  const float f = (p[n] - p[n - 1]) / (r.PSurfStd - p[n - 1]);
  r.H2OCDSup[n] *= f;
  r.lwCDSup[n] *= f;
}

}  // namespace

void ulm_mw_retrieval(const amsu_l1b_footprint& amsu, const hsb_l1b_footprint* hsb, level2_data& result,
                      level2_data& err, int32_t& code) {
  ulm_footprint& fp = ulm_work;
  fp.tct = 253.0f;
  vclr(fp.tair, ULM_LEVELS);
  fp.secant = 1.0f / std::cos(amsu.satzen * DEG);
  const float s = std::sin(amsu.scanang * DEG);
  fp.s2scan = s * s;
  fp.fovlat = static_cast<float>(amsu.Latitude);
  fp.fovlon = static_cast<float>(amsu.Longitude);
  fp.land_frac = amsu.landFrac;
  fp.land_frac_err = amsu.landFrac_err;
  fp.psurf = result.PSurfStd;
  fp.nlev = result.nSurfSup - 1;
  fp.ret = channel_vectors(amsu, hsb, fp.ch) ? 0 : 8;
  // Counted before the surface check, so rejected footprints are included.
  if (result.rain_rate_50km > RAIN_LIMIT) ++precip_count;
  if (!ulm_surface_level_ok(fp.nlev)) {
    // No water layer above the surface, or a surface beyond the grid: nothing to retrieve.
    code = 16;
    // Code 16 is in all three bit masks, so each quality word becomes 2 whatever surface class is
    // passed.
    quality_words(result, code, MW_LAND);
    return;
  }

  // First guess: temperatures and the relative humidities of the water layers.
  vcopy(result.TAirSup, fp.tm, L2_LEVELS);
  float wvsat[ULM_LAYERS];
  // ULM_LAYERS layers are bounded by one more level than there are layers.
  const int32_t nsat = ULM_LAYERS + 1;
  satprf(nsat, ulm_ret_control.pres + MW_WATER_TOP - 1, fp.tm + MW_WATER_TOP - 1, wvsat);
  for (int32_t j = 1; j <= ULM_LAYERS; ++j)
    fp.rhm[j - 1] = std::min(90.0f, result.H2OCDSup[MW_WATER_TOP + j - 1] * 2.991e-21f / wvsat[j - 1]);
  fp.sumsq60 = fp.sumsq183 = 1.0e9f;
  profil3(fp);
  code = fp.ret;
  results(fp, result, err, code);

  if (control.print_level[1] > 1) {
    const char* module = "ulm_mw_retrieval()";
    vesk_msgf(ULM_DIAG_ITER, module, r2s(result.PSurfStd, "g12.5"), i2s(fp.nsurf_type), i2s(fp.niter60),
              i2s(fp.niter183));
    vesk_msgf(ULM_DIAG_RESID, module, r2s(fp.sumsq60, "g12.5"), r2s(fp.sumsq183, "g12.5"), i2s(precip_count));
  }
}

void ret_driver_mw(const int32_t& footprint, const int32_t& scan, int32_t* retcodes) {
  const int32_t f = footprint - 1;
  level2_data& mw = l2d_mw[f];
  for (level2_data* r : {&l2d_best[f], &mw}) {
    std::memset(r->stage_label, ' ', sizeof r->stage_label);
    std::memcpy(r->stage_label, "MW-Ret", 6);
    std::memset(r->stage_label2, ' ', sizeof r->stage_label2);
  }
  mw.retrieval_type = 100;
  retcodes[f] = 0;
  int32_t r = 0;
  ulm_mw_retrieval(scan_set_data[f].amsu, &scan_set_data[f].hsb[0][0], mw, l2d_zorb_err[f], r);
  const char* module = "ret_driver_mw()";
  // Code 1 rejects the moisture but keeps the temperatures, so the footprint still counts as
  // retrieved.
  if (r == 0 || r == 1) {
    mw.bad_temps = 0;
    mw.bad_h2o = r == 1 ? 1 : 0;
    mw.retrieval_type = 50;
    mw.RetQAFlag = static_cast<uint16_t>(mw.RetQAFlag & ~1u);
    if (r == 1) vesk_msgf(ULM_RET_MOIST_REJECTED, module, i2s(scan), i2s(footprint));
  } else {
    retcodes[f] = -1;
    vesk_msgf(ULM_RET_FAILED, module, i2s(scan), i2s(footprint), i2s(r));
    mw.bad_temps = mw.bad_h2o = mw.no_initial = mw.no_final = 1;
    l2d_pliv[f].no_initial = l2d_guess[f].no_initial = 1;
    l2d_zorb[f].no_final = 1;
    l2d_pliv[f].dn = l2d_guess[f].dn = l2d_zorb[f].dn = mw.dn;
  }
  // Whole-record copies, made after failures too, so the flags set on mw above reach these three
  // products.
  l2d_best[f] = mw;
  l2d_guess[f] = mw;
  l2d_zorb_mwret[f] = mw;
}
