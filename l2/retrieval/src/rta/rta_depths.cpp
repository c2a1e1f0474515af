// Layer optical depths of one infrared channel: the coefficient-predictor sums of the seven
// coefficient sets (calt1 .. calt7), the water continuum, the CO2 perturbation and the
// OPTRAN water optical depth (calokw).
#include <algorithm>
#include <cstdint>

#include "l2_rta.h"

namespace {

const vesk_rta_store& S = vesk_rta_common;

// Limits a depth to the range 0 to 10, so -0.3 becomes 0 and 12.5 becomes 10. A NaN passes
// through, since both comparisons with it are false.
inline float clamp10(float x) { return std::min(std::max(x, 0.0f), 10.0f); }

// Coefficient-predictor pairs of every sum, set by set. {coefficient, block, predictor}.
constexpr rta_pair F(int c, int p) { return {static_cast<int8_t>(c), RTA_FIX, static_cast<int8_t>(p)}; }
// Coefficient and predictor numbers are 1-based in the tables; calt_set subtracts 1 from each.
// W(29, 12) thus reads coefficient index 28 and water predictor index 11 of a layer.
constexpr rta_pair W(int c, int p) { return {static_cast<int8_t>(c), RTA_WAT, static_cast<int8_t>(p)}; }
constexpr rta_pair O(int c, int p) { return {static_cast<int8_t>(c), RTA_OZO, static_cast<int8_t>(p)}; }
constexpr rta_pair C(int c, int p) { return {static_cast<int8_t>(c), RTA_CO, static_cast<int8_t>(p)}; }
constexpr rta_pair M(int c, int p) { return {static_cast<int8_t>(c), RTA_CH4, static_cast<int8_t>(p)}; }

constexpr rta_pair s1_fix[] = {F(1, 1), F(2, 2), F(3, 3), F(4, 4), F(5, 5), F(6, 6), F(7, 7), F(8, 8)};
constexpr rta_pair s1_wat[] = {W(9, 1),  W(10, 2), W(11, 3), W(12, 4), W(13, 5), W(14, 6),
                               W(15, 7), W(16, 8), W(17, 9), W(18, 10), W(19, 11)};
constexpr rta_pair s1_ozo[] = {O(20, 1), O(21, 2), O(22, 3), O(23, 4), O(24, 5)};

// Numbering starts at 8, so the tabled sums of this set leave coefficients 1 to 7 of a layer
// unread. Sets 3 and 4 do the same.
constexpr rta_pair s2_fix[] = {F(8, 1), F(9, 2), F(10, 3), F(11, 4), F(12, 5), F(13, 6), F(14, 7), F(15, 8)};
constexpr rta_pair s2_wat[] = {W(26, 1), W(27, 2), W(28, 4), W(29, 12), W(30, 5), W(31, 7),
                               W(32, 6), W(33, 3), W(34, 9), W(35, 13), W(36, 8)};
constexpr rta_pair s2_ozo[] = {O(16, 1), O(17, 2), O(18, 3), O(19, 4), O(20, 5),
                               O(21, 6), O(22, 7), O(23, 8), O(24, 9), O(25, 10)};

constexpr rta_pair s3_fix[] = {F(8, 1), F(9, 2), F(10, 3), F(11, 4), F(12, 5), F(13, 6), F(14, 7), F(15, 8)};
// Methane has predictors for the view path only, which fits calt3 because it passes sun as false.
// A set that also runs on the sun path cannot take methane terms without a block of its own.
constexpr rta_pair s3_ch4[] = {M(16, 1), M(17, 2), M(18, 3), M(19, 4), M(20, 5), M(21, 6), M(22, 7), M(23, 8), M(24, 9)};
constexpr rta_pair s3_wat[] = {W(25, 1), W(26, 2), W(27, 3), W(28, 4), W(29, 5), W(30, 6),
                               W(31, 7), W(32, 9), W(33, 10), W(34, 8), W(35, 14)};

// Coefficient 15 goes with predictor 12 (secant squared times the weighted temperature ratio
// above), where sets 1 to 3 pair their eighth fixed-gas term with predictor 8.
constexpr rta_pair s4_fix[] = {F(8, 1),  F(9, 2),   F(10, 3),  F(11, 4),  F(12, 5), F(13, 6),
                               F(14, 7), F(15, 12), F(16, 9), F(17, 10), F(18, 11)};
constexpr rta_pair s4_co[] = {C(19, 1), C(20, 2), C(21, 3), C(22, 4),  C(23, 5),  C(24, 6),
                              C(25, 7), C(26, 8), C(27, 9), C(28, 10), C(29, 11)};
constexpr rta_pair s4_wat[] = {W(33, 1), W(34, 10), W(35, 2),  W(36, 4), W(37, 5),  W(38, 6), W(39, 7),
                               W(40, 3), W(41, 15), W(42, 9), W(43, 16), W(44, 8), W(45, 17)};
constexpr rta_pair s4_ozo[] = {O(30, 1), O(31, 2), O(32, 3)};

constexpr rta_pair s5_fix[] = {F(1, 1), F(2, 2), F(3, 3), F(4, 4),   F(5, 5), F(6, 6),
                               F(7, 7), F(8, 8), F(9, 9), F(10, 11), F(11, 13)};
constexpr rta_pair s5_wat[] = {W(12, 1), W(13, 18), W(14, 4)};
constexpr rta_pair s5_ozo[] = {O(15, 1)};

constexpr rta_pair s6_fix[] = {F(1, 1), F(2, 2), F(3, 3), F(4, 4), F(5, 5), F(6, 6), F(7, 7), F(8, 11)};
constexpr rta_pair s6_wat[] = {W(9, 1), W(10, 18), W(11, 4), W(12, 5), W(13, 19), W(14, 9), W(15, 15)};
constexpr rta_pair s6_ozo[] = {O(16, 1)};

constexpr rta_pair s7_fix[] = {F(1, 1), F(2, 2), F(3, 3), F(4, 4), F(5, 5), F(6, 6), F(7, 7), F(8, 11)};
constexpr rta_pair s7_wat[] = {W(9, 1),   W(10, 18), W(11, 4),  W(12, 5),  W(13, 19), W(14, 9), W(15, 15),
                               W(16, 3), W(17, 20), W(18, 21), W(19, 22), W(20, 23), W(21, 24)};
constexpr rta_pair s7_ozo[] = {O(22, 1)};

// The array length is deduced, so npairs follows when a pair is added to a table. It is stored in
// an int8_t, which holds at most 127.
template <size_t N>
constexpr rta_sum sum(int column, bool lines, const rta_pair (&p)[N]) {
  return {static_cast<int8_t>(column), lines, p, static_cast<int8_t>(N)};
}

// The first argument is the output column: 1 fixed gases, 2 water, 3 ozone. The flag marks a
// water-line sum that the OPTRAN depth replaces for channels that have one; without OPTRAN that
// sum is floored at 0 but not capped at 10.
constexpr rta_sum set1[] = {sum(1, false, s1_fix), sum(2, true, s1_wat), sum(3, false, s1_ozo)};
constexpr rta_sum set2[] = {sum(1, false, s2_fix), sum(2, false, s2_wat), sum(3, false, s2_ozo)};
constexpr rta_sum set3[] = {sum(1, false, s3_fix), sum(1, false, s3_ch4), sum(2, true, s3_wat)};
// Carbon monoxide shares column 1 with the fixed gases but is a sum of its own. Each sum is
// clamped before it is added, so two sums at the limit give 10 + 10 = 20, not 10.
constexpr rta_sum set4[] = {sum(1, false, s4_fix), sum(1, false, s4_co), sum(2, false, s4_wat),
                            sum(3, false, s4_ozo)};
constexpr rta_sum set5[] = {sum(1, false, s5_fix), sum(2, false, s5_wat), sum(3, false, s5_ozo)};
constexpr rta_sum set6[] = {sum(1, false, s6_fix), sum(2, false, s6_wat), sum(3, false, s6_ozo)};
constexpr rta_sum set7[] = {sum(1, false, s7_fix), sum(2, false, s7_wat), sum(3, false, s7_ozo)};

struct set_entry {
  const rta_sum* sums;
  int n;
};
// Indexed by set - 1. The counts are written by hand and must match the array lengths, because
// calt_set and the callers of rta_set_sums loop up to them.
constexpr set_entry set_table[RTA_SETS] = {{set1, 3}, {set2, 3}, {set3, 3}, {set4, 4},
                                           {set5, 3}, {set6, 3}, {set7, 3}};

// acc(L) += sum over m < n of c(m, L) x x(m, L) for layers ltop..nlay, with c and x the
// first value of layer 1 and cs, xs their steps from one layer to the next. The products
// are added in the order of m, layer by layer.
inline void add_products(float* acc, const float* c, int cs, const float* x, int xs, int n, int32_t ltop,
                         int32_t nlay) {
  for (int m = 0; m < n; ++m)
    for (int32_t i = ltop - 1; i < nlay; ++i) acc[i] += c[i * cs + m] * x[i * xs + m];
}

// The sums run pair by pair over all layers, which keeps the inner loop a plain strided
// multiply-add; each layer still adds its products in the order of the table.
void calt_set(int set, int32_t ich, int32_t nlay, const pdvar& pd, rta_depths& k, bool sun) {
  // Both buffers are shared by all calls, so two calls of calt_set must not overlap. Each sum
  // clears acc from ltop down before using it; kw holds valid values only after calokw has run for
  // this channel.
  static float kw[RTA_LAYERS];
  static float acc[RTA_LAYERS];
  const int32_t ltop = S.ltop;
  const int group = rta_set_group(set);
  // ich and g are both 1-based and are not range-checked here, so the channel must belong to the
  // set that is being computed.
  const int g = S.chan_gidx[ich - 1];
  const set_entry& e = set_table[set - 1];

  // The channel's coefficients of layer 1 and their number per layer.
  const float* c;
  int cs;
  const float* con;
  int con_s;
  switch (group) {
    case 1:
      c = &S.coef_g1[g - 1][0][0];
      cs = RTA_G1_COEFS;
      con = &S.coef_con[g - 1][0][0];
      con_s = RTA_CON_COEFS;
      break;
    // In this group and the next, the continuum coefficients are the first S.ncon values of the
    // same per-layer row that the tabled sums read. Group 1 keeps them in a separate array with
    // its own step.
    case 2:
      c = con = &S.coef_g2[g - 1][0][0];
      cs = con_s = RTA_G2_COEFS;
      break;
    default:
      c = con = &S.coef_g3[g - 1][0][0];
      cs = con_s = RTA_G3_COEFS;
      break;
  }
  // Predictor blocks of the path: layer 1 and values per layer.
  const float* base[5] = {sun ? &pd.pfix_s[0][0] : &pd.pfix[0][0], sun ? &pd.pwat_s[0][0] : &pd.pwat[0][0],
                          sun ? &pd.pozo_s[0][0] : &pd.pozo[0][0], sun ? &pd.pco_s[0][0] : &pd.pco[0][0],
                          &pd.pch4[0][0]};
  static constexpr int stride[5] = {RTA_NFIX, RTA_NWAT, RTA_NOZO, RTA_NCO, RTA_NCH4};

  const int o = S.chan_optran[ich - 1];
  // Only sets 1 and 3 have a sum flagged as water lines, so OPTRAN is limited to them. calokw
  // relies on the levels, fractions and predictors that optran_interp stored in pd for the same
  // profile.
  const bool optran = (set == 1 || set == 3) && o >= 1;
  if (optran) calokw(o, nlay, ich, pd.wpath, pd.kopt_top, pd.kopt_bot, pd.lay_opt, pd.opt_use, pd.lay_frac, pd.popt, kw);
  const int co2 = S.chan_co2[ich - 1];
  // Every CO2 predictor carries co2scl as a factor, so a scale of 0 would add nothing and the work
  // is skipped.
  const bool with_co2 = set != 3 && co2 >= 1 && pd.co2scl != 0.0f;

  // Cleared from layer 1, not from ltop, because the later loops start at ltop and would otherwise
  // leave old depths in the layers above it.
  for (int32_t L = 1; L <= nlay; ++L) k[0][L - 1] = k[1][L - 1] = k[2][L - 1] = 0.0f;
  // Water continuum.
  for (int32_t i = ltop - 1; i < nlay; ++i) acc[i] = 0.0f;
  add_products(acc, con, con_s, sun ? &pd.pcon_s[0][0] : &pd.pcon[0][0], RTA_NCON, S.ncon, ltop, nlay);
  for (int32_t i = ltop - 1; i < nlay; ++i) k[1][i] = clamp10(acc[i]);

  for (int s = 0; s < e.n; ++s) {
    const rta_sum& sm = e.sums[s];
    float* out = k[sm.column - 1];
    // The OPTRAN depth takes the place of the tabled sum and is added to the continuum already in
    // this column. It has no upper limit.
    if (sm.lines && optran) {
      for (int32_t i = ltop - 1; i < nlay; ++i) out[i] += kw[i];
      continue;
    }
    for (int32_t i = ltop - 1; i < nlay; ++i) acc[i] = 0.0f;
    for (int p = 0; p < sm.npairs; ++p) {
      const rta_pair& pr = sm.pairs[p];
      add_products(acc, c + (pr.coef - 1), cs, base[pr.block] + (pr.pred - 1), stride[pr.block], 1, ltop, nlay);
    }
    if (sm.lines)
      for (int32_t i = ltop - 1; i < nlay; ++i) out[i] += std::max(acc[i], 0.0f);
    else
      for (int32_t i = ltop - 1; i < nlay; ++i) out[i] += clamp10(acc[i]);
  }
  // The perturbation is added without a clamp because it can have either sign: co2scl is negative
  // when CO2 is below the reference. A fixed-gas depth of 0.50 with a perturbation of -0.02
  // becomes 0.48.
  if (with_co2) {
    for (int32_t i = ltop - 1; i < nlay; ++i) acc[i] = 0.0f;
    add_products(acc, &S.coef_co2[co2 - 1][0][0], RTA_CO2_COEFS, sun ? &pd.pco2_s[0][0] : &pd.pco2[0][0], RTA_NCO2,
                 RTA_CO2_COEFS, ltop, nlay);
    for (int32_t i = ltop - 1; i < nlay; ++i) k[0][i] += acc[i];
  }
}

}  // namespace

// The returned pointer refers to a constant table that lives as long as the program, so the caller
// must not free it. A set number out of range gives a null pointer and a count of 0.
const rta_sum* rta_set_sums(int set, int& nsums) {
  if (set < 1 || set > RTA_SETS) {
    nsums = 0;
    return nullptr;
  }
  nsums = set_table[set - 1].n;
  return set_table[set - 1].sums;
}

void calt1(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k) { calt_set(1, ich, nlay, pd, k, false); }
void calt2(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k) { calt_set(2, ich, nlay, pd, k, false); }
void calt3(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k) { calt_set(3, ich, nlay, pd, k, false); }
// Mode 1 selects the predictors of the sun path; any other value selects the view path. Sets 1 to
// 3 have no such switch.
void calt4(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k, const int32_t& mode) {
  calt_set(4, ich, nlay, pd, k, mode == 1);
}
void calt5(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k, const int32_t& mode) {
  calt_set(5, ich, nlay, pd, k, mode == 1);
}
void calt6(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k, const int32_t& mode) {
  calt_set(6, ich, nlay, pd, k, mode == 1);
}
void calt7(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k, const int32_t& mode) {
  calt_set(7, ich, nlay, pd, k, mode == 1);
}

// Works in two passes: absorption at the OPTRAN levels that the profile uses, then interpolation
// of it to each layer, multiplied by the layer's slant water amount.
void calokw(const int32_t& o, const int32_t& nlay, const int32_t& ich, const float* wpath, const int32_t& kopt_top,
            const int32_t& kopt_bot, const int32_t* lay_opt, const int32_t* opt_use, const float* lay_frac,
            const float (*popt)[RTA_OPTRAN_COEFS], float* kw) {
  (void)ich;
  static float kappa[RTA_OPTRAN_LEVELS];
  for (int32_t k = kopt_top; k <= kopt_bot; ++k) {
    // Skipped levels keep a value from an earlier call in the static array. That does no harm, as
    // optran_interp flags both levels that each layer interpolates between.
    if (!opt_use[k - 1]) continue;
    const float* c = S.coef_optran[o - 1][k - 1];
    float v = 0.0f;
    for (int i = 0; i < RTA_OPTRAN_COEFS; ++i) v += c[i] * popt[k - 1][i];
    v /= S.ow_del[k - 1];
    kappa[k - 1] = v < 0.0f ? 0.0f : v;
  }
  // A profile that ends at its first OPTRAN level interpolates towards the next one, which
  // has no predictors: it contributes nothing.
  if (kopt_bot < RTA_OPTRAN_LEVELS) kappa[kopt_bot] = 0.0f;
  for (int32_t L = S.ltop; L <= nlay; ++L) {
    const int32_t j = lay_opt[L - 1];
    // With 2 and 4 at the two levels, a fraction of 0.25 and a water amount of 0.1, the depth is
    // (2 + 0.25 x 2) x 0.1 = 0.25.
    const float v = (kappa[j - 1] + lay_frac[L - 1] * (kappa[j] - kappa[j - 1])) * wpath[L - 1];
    // The fraction can fall outside 0 to 1 at the ends of the grid, so even non-negative level
    // values can extrapolate below 0: levels 1 and 4 with fraction -0.5 give -0.5, stored as 0.
    kw[L - 1] = v < 0.0f ? 0.0f : v;
  }
}
