// Unpacking of the regression first guess: the pass scheme's solution elements by their
// codes and their checks, the class scheme's profiles, the ocean water scaling, the surface
// regression and the moisture conversions they use.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "level2_records.h"
#include "mw_models.h"
#include "pliv_ret_control.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

constexpr float GRAVITY = 980.665f;                 // cm/s2
constexpr float MW_H2O = 18.0152f;                  // g/mol
constexpr float MW_O3 = 47.9982f;
constexpr float H2O_MOLECULE_MASS = 2.9914937e-23f;   // g
constexpr float DRY_COLUMN = 1.0f;                  // cm of precipitable water
constexpr int32_t WET_TOP = 46;                     // first level whose water the class scheme unpacks
// Stops the profile short of levels 99 and 100, whose class rows hold the surface air and the skin
// instead of air temperatures on those levels.
constexpr int32_t CLASS_LAST_LEVEL = 97;            // deepest level the class scheme unpacks
constexpr int32_t SURFACE_AIR_ROW_LEVEL = 99;       // class level of the surface air
constexpr int32_t SKIN_ROW_LEVEL = 100;             // class level of the skin
// Ceiling on the logarithm before it is exponentiated: exp(-3.5) is about 0.030, so a runaway
// regression value cannot overflow the ozone profile.
constexpr float OZONE_LN_MAX = -3.5f;
constexpr float DEG_TO_RAD = 0.017453292f;
constexpr float PI_F = 3.14159265f;
constexpr float REFL_FLOOR = 0.001f;
// Return codes are only ever set on failure in the functions below and never cleared, so the
// caller must initialise rc before the first call.
constexpr int32_t RC_SURFACE = 8;
constexpr int32_t RC_TEMPERATURE = 4;

// The pass scheme's work profiles: mixing ratios of the "lmr" elements and their
// precipitable water, started afresh with each footprint.
float lh2o[PLIV_LEVELS];
// Both arrays outlive a call of pull_soln_pc(): an "lmr" pass fills them and a later "h2o" pass
// reads them, so the passes of one footprint must run in order and must not be mixed with those of
// another.
float pw[PLIV_LEVELS];

// Compares exactly three bytes, since the stored codes carry no terminating null.
bool code_is(const char* code, const char* what) { return std::memcmp(code, what, 3) == 0; }

// A day/night index other than 1 or 2 selects no regression set: the run ends.
void require_dn(int32_t dn, const char* module) {
  if (dn == 1 || dn == 2) return;
  vesk_msgf(PLIV_BAD_DN, module, i2s(dn));
  vesk_abnormal_exit();
}

}  // namespace

// Layer k lies between levels k-1 and k, and level 1 starts at zero pressure. With q = 10 g/kg and
// a 20 hPa layer, 10 * 20 / 1000 = 0.2 g/cm2, which Avogadro's number over mw turns into about
// 6.7e21 molecules/cm2 of water.
float colden(const float& q, const float* p, const int32_t& k, const float& mw) {
  const float below = k > 1 ? p[k - 2] : 0.0f;
  return q * 6.02214208e23f / mw * (p[k - 1] - below) / 1000.0f;
}

// Takes the column back to a mass fraction x of the layer, then to a ratio against the remaining
// dry air. A column that colden() made from 10 g/kg gives x = 0.01 and returns about 10.1. The
// layer must have thickness and x must stay below 1.
float cd2mx(const float& cd, const float* p, const int32_t& k, const float& mw) {
  const float below = k > 1 ? p[k - 2] : 0.0f;
  const float x = cd * mw / (6.022045e23f * (p[k - 1] - below));
  return 1000.0f * x / (1.0f - x);
}

// Running total from the top, each layer weighted with the mixing ratio of its lower level: 10
// g/kg over 50 hPa adds 500 / 980.665, about 0.51 cm. The absolute value lets pressure run either
// way; entries beyond n are left as they were.
void prwatr(const float& g, const float* q, const float* p, float* u, const int32_t& n) {
  if (n < 1) return;
  u[0] = 0.0f;
  for (int32_t i = 2; i <= n; ++i) u[i - 1] = u[i - 2] + q[i - 1] * std::fabs(p[i - 1] - p[i - 2]) / g;
}

// Takes the last class whose lower cosine bound does not exceed cz: 0.90 passes 0.60, 0.74 and
// 0.85 but not 0.94, so it is class 3. A cosine under 0.60 falls into class 1, and the result
// never exceeds nagle.
int32_t pliv_view_class(float cz, int32_t nagle) {
  static constexpr float csign[PLIV_CLASSES + 1] = {0.60f, 0.74f, 0.85f, 0.94f, 1.00f};
  int32_t cls = 0;
  for (int32_t i = 1; i <= PLIV_CLASSES; ++i)
    if (csign[i - 1] <= cz) cls = i;
  return std::clamp(cls, 1, std::max(nagle, 1));
}

void pull_soln_pc(const int32_t& p, level2_data& guess, float* lss_pc, int32_t& rc) {
  constexpr const char* MODULE = "pull_soln_pc()";
  const int32_t dn = guess.dn;
  // The day/night index comes from the data: a footprint without one fails (code 8).
  if (dn != 1 && dn != 2) {
    vesk_msgf(PLIV_BAD_DN, MODULE, i2s(dn));
    rc = RC_SURFACE;
    return;
  }
  const pliv_reg_set& set = pliv_ret_control.reg_set[dn - 1];
  const float* pres = pliv_ret_control.reg_mean[dn - 1].pres_reg;
  const int32_t pi = p - 1;
  // Passes are stored one after another in lss_pc, PLIV_LSS_ROWS values apart.
  float* sol = lss_pc + static_cast<size_t>(pi) * PLIV_LSS_ROWS;
  const int32_t n = set.nsol[pi];
  // Without this reset, the "h2o" elements could fall back on the water of an earlier footprint.
  if (p == 1 || (n > 0 && code_is(set.sol_code[pi][0], "lmr"))) {
    std::fill(std::begin(lh2o), std::end(lh2o), 0.0f);
    std::fill(std::begin(pw), std::end(pw), 0.0f);
  }
  const int32_t last_level = n > 0 ? set.sol_lev[pi][n - 1] : 0;
  for (int32_t j = 1; j <= n; ++j) {
    float& v = sol[j - 1];
    const int32_t lev = set.sol_lev[pi][j - 1];
    const char* code = set.sol_code[pi][j - 1];
    if (code_is(code, "tmp")) {
      guess.TAirSup[lev - 1] = v;
    } else if (code_is(code, "lmr")) {
      lh2o[lev - 1] = std::exp(v);
      // The integration needs the whole profile, so it waits for the element at the pass's last
      // level.
      if (lev == last_level) prwatr(GRAVITY, lh2o, pres, pw, lev);
    } else if (code_is(code, "h2o")) {
      // v is a reference, so the replacement also goes back into lss_pc. pw[95] is the water down
      // to level 96; at 0.6 cm even a positive v gives way to the exponentiated "lmr" value. If no
      // "lmr" pass has filled the work profiles, both are zero and the element becomes 0.
      if (v < 0.0f || pw[95] < DRY_COLUMN) v = lh2o[lev - 1];
      guess.H2OCDSup[lev - 1] = colden(v, pres, lev, MW_H2O);
    } else if (code_is(code, "tsf")) {
      guess.TSurfStd = v;
    } else if (code_is(code, "lno")) {
      guess.O3CDSup[lev - 1] = colden(std::exp(v), pres, lev, MW_O3);
    } else if (code_is(code, "ire")) {
      // For "ire" and "irr" the level number is the hinge point, not a pressure level.
      guess.emisIRStd[lev - 1] = v;
    } else if (code_is(code, "irr")) {
      guess.rhoIRStd[lev - 1] = v;
    } else if (code_is(code, "mwe")) {
      vesk_msgf(PLIV_MWE_IGNORED, MODULE);
    } else {
      const std::string text(code, 3);
      vesk_msgf(PLIV_BAD_CODE, MODULE, i2s(p), i2s(j), i2s(n), text.c_str());
      vesk_abnormal_exit();
    }
  }
}

// Looks for values that are not positive and stops at the first fatal one, so later elements stay
// unchecked. "lmr" and "lno" are logarithms and may be negative, and pull_soln_pc() replaces a
// negative "h2o" itself, so those codes pass.
void qualchk_pc(const control_block& control, const int32_t& p, float* lss_pc, const int32_t& dn, int32_t& rc) {
  constexpr const char* MODULE = "qualchk_pc()";
  require_dn(dn, MODULE);
  const pliv_reg_set& set = pliv_ret_control.reg_set[dn - 1];
  const bool talk = control.print_level[0] > 0;
  const int32_t pi = p - 1;
  float* sol = lss_pc + static_cast<size_t>(pi) * PLIV_LSS_ROWS;
  for (int32_t j = 1; j <= set.nsol[pi]; ++j) {
    // A NaN fails this comparison too and is therefore handled like a non-positive value.
    if (sol[j - 1] > 0.0f) continue;
    const char* code = set.sol_code[pi][j - 1];
    const int32_t lev = set.sol_lev[pi][j - 1];
    if (code_is(code, "tsf") || code_is(code, "mwe")) {
      if (talk)
        vesk_msgf(PLIV_NONPOS_SURFACE, MODULE, code_is(code, "tsf") ? "surface temperature" : "MW surface emissivity");
      rc = RC_SURFACE;
      return;
    }
    if (code_is(code, "ire")) {
      if (talk) vesk_msgf(PLIV_NONPOS_EMIS, MODULE, i2s(lev));
      rc = RC_SURFACE;
      return;
    }
    if (code_is(code, "irr")) {
      if (talk) vesk_msgf(PLIV_NONPOS_REFL, MODULE, i2s(lev));
      // A reflectivity is repaired instead of failing the footprint. The repair is made in lss_pc
      // only, so it reaches the guess only through a later pull_soln_pc().
      sol[j - 1] = REFL_FLOOR;
      continue;
    }
    if (code_is(code, "tmp")) {
      if (talk) vesk_msgf(PLIV_NONPOS_TEMP, MODULE, i2s(lev));
      rc = RC_TEMPERATURE;
      return;
    }
  }
}

void pull_soln_pc1(const float* class_coef, const int32_t& nagle, const int32_t& ncr, const float* pcrad,
                   level2_data& guess, const int32_t& dn, int32_t& rc) {
  constexpr const char* MODULE = "pull_soln_pc1()";
  require_dn(dn, MODULE);
  const int32_t nsurf = guess.nSurfSup;
  // At least two scores are needed because the view angle is read from the second last; ncr + 1
  // columns include the constant; and two surface levels are needed for the extrapolation at the
  // bottom.
  if (nagle < 1 || nagle > PLIV_CLASSES || ncr < 2 || ncr + 1 > PLIV_SCORES || nsurf < 2 || nsurf > PLIV_LEVELS) {
    rc = RC_SURFACE;
    return;
  }
  // The class of this footprint's view angle, and the value of a row of its block.
  const int32_t cls = pliv_view_class(1.0f - pcrad[ncr - 2], nagle);
  const float* block = class_coef + static_cast<size_t>(cls - 1) * PLIV_SCORES * PLIV_PARMS;
  // Column 0 of the block is the constant and column m multiplies score m, the layout
  // read_class_file() fills. The sum runs in double to limit rounding over many terms.
  const auto row = [&](int32_t r) {
    double v = block[r - 1];
    for (int32_t m = 1; m <= ncr; ++m) v += static_cast<double>(block[static_cast<size_t>(m) * PLIV_PARMS + r - 1]) * pcrad[m - 1];
    return static_cast<float>(v);
  };
  // Rows repeat per level with kinds 1 temperature, 2 water, 3 logarithm of water and 4 logarithm
  // of ozone; level 3, kind 2 is row 2 + 2 * PLIV_CLASS_STRIDE.
  const auto level_row = [](int32_t level, int32_t kind) { return kind + (level - 1) * PLIV_CLASS_STRIDE; };
  const float* p = l2h_ret.plev;

  static float tret[PLIV_LEVELS], qret[PLIV_LEVELS], qret2[PLIV_LEVELS], oret[PLIV_LEVELS];
  static float wvsatcd[PLIV_LEVELS], qsatmix[PLIV_LEVELS], cdold[PLIV_LEVELS], u[PLIV_LEVELS];
  for (int32_t i = 1; i <= PLIV_LEVELS; ++i) tret[i - 1] = row(level_row(i, 1));
  // A bad skin or surface air value sets rc but lets the unpacking go on, whereas a bad level
  // temperature below returns at once and overwrites the code.
  if (tret[SKIN_ROW_LEVEL - 1] > 0.0f)
    guess.TSurfStd = tret[SKIN_ROW_LEVEL - 1];
  else
    rc = RC_SURFACE;
  if (tret[SURFACE_AIR_ROW_LEVEL - 1] > 0.0f)
    guess.TSurfAir = tret[SURFACE_AIR_ROW_LEVEL - 1];
  else
    rc = RC_SURFACE;

  const int32_t nlevp = std::min(nsurf, CLASS_LAST_LEVEL);
  for (int32_t i = 1; i <= nlevp; ++i) {
    if (tret[i - 1] <= 0.0f) {
      rc = RC_TEMPERATURE;
      return;
    }
    guess.TAirSup[i - 1] = tret[i - 1];
  }
  // The bottom level is put on the line from the level above through the surface air at surface
  // pressure. With 280 K at 950 hPa, 284 K at 990 hPa and the level at 1000 hPa it gets 280 + 4 *
  // 50 / 40 = 285 K.
  if (nlevp == nsurf) {
    const float t_above = tret[nlevp - 2], p_above = p[nlevp - 2];
    guess.TAirSup[nlevp - 1] = t_above + (guess.TSurfAir - t_above) * (p[nlevp - 1] - p_above) / (guess.PSurfStd - p_above);
  }

  // Saturation mixing ratios from level 46 down.
  const int32_t nsat = nlevp + 1;
  satprf(nsat, p, guess.TAirSup, wvsatcd);
  // The array is static, so it is cleared of the previous footprint's values; a zero also switches
  // off the saturation cap further down.
  std::fill(std::begin(qsatmix), std::end(qsatmix), 0.0f);
  for (int32_t jx = WET_TOP; jx <= nlevp; ++jx) {
    const float molecules = wvsatcd[jx - 1] / H2O_MOLECULE_MASS;
    qsatmix[jx - 1] = cd2mx(molecules, p, jx, MW_H2O);
  }

  // Water: the mixing-ratio rows, or their logarithm rows in a dry column or where negative.
  for (int32_t j = 1; j <= PLIV_LEVELS; ++j) {
    qret[j - 1] = row(level_row(j, 2));
    qret2[j - 1] = row(level_row(j, 3));
  }
  // The surface air stands in for the bottom level, and must do so before prwatr() so that the
  // column total includes it.
  qret[nlevp - 1] = qret[SURFACE_AIR_ROW_LEVEL - 1];
  qret2[nlevp - 1] = qret2[SURFACE_AIR_ROW_LEVEL - 1];
  // Saved before the loop overwrites levels from 46 down, because the scaling of the upper levels
  // needs the old values.
  std::copy(std::begin(guess.H2OCDSup), std::end(guess.H2OCDSup), cdold);
  prwatr(GRAVITY, qret, p, u, nlevp);
  for (int32_t w = WET_TOP; w <= nlevp; ++w) {
    float q = qret[w - 1];
    // The dry test uses the total of the untouched mixing-ratio rows, so one decision holds for
    // the whole column; the sign test is made level by level.
    if (u[nlevp - 1] < DRY_COLUMN || q < 0.0f) {
      q = std::exp(qret2[w - 1]);
      qret[w - 1] = q;
    }
    if (q > qsatmix[w - 1] && qsatmix[w - 1] > 0.0f) q = qsatmix[w - 1];
    guess.H2OCDSup[w - 1] = colden(q, p, w, MW_H2O);
  }
  // Above level 46 the previous profile keeps its shape.
  const float old_top = cdold[WET_TOP - 1] + 0.5f * cdold[WET_TOP];
  // One factor joins the old upper part to the new lower part: new columns of 3 and 4 against old
  // ones of 2 and 4 give (3 + 2) / (2 + 2) = 1.25. With no old water there the upper levels stay
  // unchanged.
  if (old_top > 0.0f) {
    const float f = (guess.H2OCDSup[WET_TOP - 1] + 0.5f * guess.H2OCDSup[WET_TOP]) / old_top;
    for (int32_t k = 1; k < WET_TOP; ++k) guess.H2OCDSup[k - 1] = cdold[k - 1] * f;
  }

  // Ozone.
  for (int32_t j = 1; j <= PLIV_LEVELS; ++j) oret[j - 1] = std::exp(std::min(row(level_row(j, 4)), OZONE_LN_MAX));
  oret[nlevp - 1] = oret[SURFACE_AIR_ROW_LEVEL - 1];
  for (int32_t m = 1; m <= nlevp; ++m) guess.O3CDSup[m - 1] = colden(oret[m - 1], p, m, MW_O3);
}

// Scales the guess's water so that its total down to the surface level equals that of cc2, keeping
// the shape: totals of 3 and 2 g/cm2 multiply each level by 1.5.
void amsu_adj(const amsu_l1b_footprint& /*amsu*/, level2_data& guess, const level2_data& cc2, int32_t& /*rc*/) {
  const int32_t n = std::clamp(guess.nSurfSup, 0, PLIV_LEVELS);
  double w_cc = 0.0, w_guess = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    w_cc += cc2.H2OCDSup[k] * H2O_MOLECULE_MASS;
    w_guess += guess.H2OCDSup[k] * H2O_MOLECULE_MASS;
  }
  // Written as negated comparisons so that a NaN total also leaves the guess untouched.
  if (!(w_cc > 0.0) || !(w_guess > 0.0)) return;
  const double ratio = w_cc / w_guess;
  for (int32_t k = 0; k < n; ++k) guess.H2OCDSup[k] = static_cast<float>(guess.H2OCDSup[k] * ratio);
}

void pliv_surface_regression(const float* rad, level2_data& guess, const float& angle, const int32_t& dn,
                             int32_t& rc) {
  constexpr const char* MODULE = "pliv_surface_regression()";
  require_dn(dn, MODULE);
  const pliv_ret_control_block& c = pliv_ret_control;
  const pliv_reg_set& set = c.reg_set[dn - 1];
  const int32_t n_emis = set.n_emis;
  if (n_emis < 0 || n_emis + 1 > PLIV_SFC) {
    rc = RC_SURFACE;
    return;
  }
  // Surface type: 1 land, 2 ocean, 3 sea ice and glacier, 4 snow.
  int32_t type = 1;
  switch (guess.MWSurfClass) {
    case MW_COAST:
    case MW_LAND:
      // A coast or land footprint with at most 1% land uses the ocean coefficients, and with them
      // the ocean switches below.
      type = guess.landFrac > 0.01f ? 1 : 2;
      break;
    case MW_OCEAN:
      type = 2;
      break;
    case MW_SEAICE_FIRST_YEAR:
    case MW_SEAICE_MULTI_YEAR:
    case MW_GLACIER:
      type = 3;
      break;
    case MW_SNOW_HIGH:
    case MW_SNOW_LOW:
      type = 4;
      break;
    default:
      type = 1;
  }

  static float predictor[PLIV_SFC + PLIV_SFC_EXTRA];
  for (int32_t i = 1; i <= set.nsfc_ch; ++i) {
    const int32_t ch = set.sfc_ch[i - 1];
    const float r = rad[ch - 1];
    const bool fill = isVeskBadFloat(r);
    // One unusable channel ends the regression, since the sum needs every predictor. Nothing in
    // the guess has been changed at this point.
    if (r <= 0.0f || fill) {
      const float noise = freqs.noise[freqs_ir_index(ch)];
      vesk_msgf(PLIV_SFC_CHANNEL, MODULE, i2s(ch), r2s(r, "G12.5"), fill ? "-9999" : r2s(r / noise, "G12.5"));
      rc = RC_SURFACE;
      return;
    }
    predictor[i - 1] = brtemp(set.sfc_freq[i - 1], r);
  }
  // The two extra predictors follow the channels: an angle of -60 degrees gives 0.5 for the path
  // term and 1 for the side of the scan.
  predictor[set.nsfc_ch] = 1.0f - std::cos(angle * DEG_TO_RAD);
  predictor[set.nsfc_ch + 1] = angle < 0.0f ? 1.0f : 0.0f;

  guess.numHingeSurf = static_cast<int16_t>(n_emis);
  // Filling the full arrays keeps hinge points beyond n_emis, or emissivities whose regression is
  // switched off, from holding earlier values.
  std::fill(std::begin(guess.freqEmis), std::end(guess.freqEmis), VESK_FILL_F);
  std::fill(std::begin(guess.emisIRStd), std::end(guess.emisIRStd), VESK_FILL_F);
  std::fill(std::begin(guess.rhoIRStd), std::end(guess.rhoIRStd), VESK_FILL_F);
  std::copy(set.freqemis, set.freqemis + n_emis, guess.freqEmis);

  const bool ocean = type == 2;
  const bool skin = ocean ? c.ocean_sfct_reg : c.land_sfct_reg;
  const bool emissivity = ocean ? c.ocean_emis_reg : c.land_emis_reg;
  const int32_t npred = set.nsfc_ch + set.nsfc_extra;
  for (int32_t k = 0; k <= n_emis; ++k) {
    // Output k: record k + 1, its constant in coefficient 1, predictor m in coefficient m + 1.
    const auto coef = [&](int32_t cidx) { return set.sfc_coef[type - 1][cidx - 1][k]; };
    float y = coef(1);
    for (int32_t m = 1; m <= npred; ++m) y += coef(m + 1) * predictor[m - 1];
    if (k == 0) {
      if (skin) guess.TSurfStd = y;
    } else if (emissivity) {
      // Emissivity is held within 0.5 to 1, and the reflectivity follows from it for a diffuse
      // surface: 0.97 gives 0.03 / pi, about 0.0095.
      const float e = std::max(std::min(y, 1.0f), 0.5f);
      guess.emisIRStd[k - 1] = e;
      guess.rhoIRStd[k - 1] = (1.0f - e) / PI_F;
    }
  }
  // Reached only on success; the early returns leave the flag as it was.
  guess.bad_1st_surf = 0;
}
