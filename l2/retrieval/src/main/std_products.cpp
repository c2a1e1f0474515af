// Standard products of a level-2 record: cloud products, the support-to-standard level
// interpolation, the hydrostatic heights and layer masses, mixing ratios, columns and their
// errors.
#include "std_products.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "l2_geophys.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

// Turns the retrieved support-level profiles of a record into standard-level products and their
// errors. gen_std_cloud_products finds the surface level nSurfStd, gen_std_products needs it for
// temperatures, mixing ratios, columns and heights, and gen_std_err_products scales relative
// errors by those results, so they run in that order. eval_mr integrates height and air mass
// upward from the surface, and std_product_interpolate carries profiles between the two level
// sets. The pressures come from the granule header in use; the interpolation table is kept between
// calls in file-level variables that all callers share.
pstd_block pstd = {L2_STD_LEVELS, 1, -1, 0, 6, 9};

namespace {

// Molar masses (kg/mol) of dry air, water and ozone; Avogadro's number; the gas constant
// (J/(mol K)); standard gravity (m/s2).
constexpr double M_AIR = 0.028964, M_H2O = 0.0180152, M_O3 = 0.0479982;
constexpr double AVOGADRO = 6.022142e23;
constexpr float GAS_CONSTANT = 8.314472f;
constexpr float STANDARD_GRAVITY = 9.80665f;
// kg/m2 per (molecules/cm2) of water; Dobson units per (molecules/cm2).
constexpr float H2O_KG_PER_MOLECULE = 2.9914937e-26f;
// The inverse of 2.687e16 molecules/cm2, the column of one Dobson unit.
constexpr float DU_PER_MOLECULE_CM2 = 3.721931e-17f;
// Completes the water conversion: 0.0180152 / 6.022142e23 = 2.9915e-26 kg is the mass of one
// molecule, so a column per cm2 still needs this factor to become kg/m2.
constexpr float CM2_PER_M2 = 1e4f;
// The integration of eval_mr.
constexpr float P_REF = 1100.0f;         // hPa: z = ln(P_REF / p)
// Pressure falls by e^5, about 148 times, across this layer, which closes the atmosphere above the
// first support level.
constexpr float TOP_LAYER_DEPTH = 5.0f;  // in z, above support level 1
constexpr float SAME_LEVEL_HPA = 0.1f;
constexpr float REL_ERR = 0.01f, ABS_ERR = 1.0f;
constexpr int MIN_ITERATIONS = 2, MAX_ITERATIONS = 10;
constexpr float CONVERGED_M = 1.0f;
// One entry more than the levels, for the partial layer between level n and the surface.
constexpr int32_t RATIO_ENTRIES = L2_LEVELS + 1;

level2_granhdr own_granule{};
// Never null: std_products_use_granule falls back to own_granule.
level2_granhdr* granule = &own_granule;

// The table of std_product_interpolate, valid for nsurf_old.
float fac[L2_STD_LEVELS];
int32_t nlvls_low[L2_STD_LEVELS];
// The support surface level the table was built for; 0 matches no valid level and so forces a
// rebuild.
int32_t nsurf_old = 0;
float prof_accum[L2_LEVELS];
int64_t table_builds = 0;

bool record_state_usable(int32_t nsurf_sup, float psurf) {
  // Two levels are the least that can bracket the surface, since levels n - 1 and n are both read.
  // A NaN pressure also fails the test.
  return nsurf_sup >= 2 && nsurf_sup <= L2_LEVELS && psurf > 0.0f;
}

void report_unusable(const char* module, int32_t nsurf_sup, int32_t nsurf_std, float psurf) {
  vesk_msgf(STD_NO_SURFACE, module, i2s(nsurf_sup), i2s(nsurf_std), r2s(psurf, "g12.5"));
}

template <size_t N>
void fill(float (&a)[N]) {
  std::fill(a, a + N, L2_FILL);
}
void fill(float* a, int n) { std::fill(a, a + n, L2_FILL); }

// (1 - f) v(j) + f v(j + 1) for the 1-based bracket j of the table.
float between(const float* v, int32_t j, float f) { return (1.0f - f) * v[j - 1] + f * v[j]; }

// The 1-based bracket of x in table(1..n) and its linear weight.
int32_t bracket(const float* table, int32_t n, float x, float& f) {
  int32_t j = 1;
  table_search(table, n, &x, 1, &j, pstd.ascending);
  // 0 at the bracket's first entry and 1 at its second: 925 between 900 and 1000 gives 0.25.
  f = (x - table[j - 1]) / (table[j] - table[j - 1]);
  return j;
}

// One layer of eval_mr: the height at its far end, its air mass, its water mass mixing ratio
// (g/kg) and ozone volume mixing ratio, with water and ozone amounts in kg/m2.
struct layer_result {
  float height, mass, mmr, vmr;
};

// Height depends on the mean molar mass, which depends on the mixing ratios, which depend on the
// air mass found by the integration. The loop resolves this by starting from dry air and repeating
// with the corrected molar mass.
layer_result integrate_layer(mass_func_record& a, float start_height, double water, double ozone) {
  a.molar_mass = static_cast<float>(M_AIR);
  layer_result r{};
  float previous_end = 0.0f;
  for (int iteration = 1; iteration <= MAX_ITERATIONS; ++iteration) {
    // Height and accumulated mass start afresh in each iteration, as gerk advances y, t and its
    // tolerance in place.
    float y[2] = {start_height, 0.0f};
    float t = a.z0, relerr = REL_ERR, gerror[2], work[gerk_work_size(2)];
    int32_t iflag = 1, iwork[GERK_IWORK_SIZE];
    const int32_t neqn = 2;
    gerk(mass_func, neqn, y, t, a.z1, relerr, ABS_ERR, iflag, gerror, work, iwork, &a);
    // 2 is the normal end of gerk. Any other value is reported, and the values reached are still
    // used.
    if (iflag != 2) vesk_msgf(EVAL_MR_INTEGRATION, "eval_mr()", i2s(iteration), r2s(a.z0, "f7.3"), i2s(iflag));
    // The integrated mass is that of moist air, so both gases are taken off to get the dry mass
    // the ratios refer to.
    const double dry = y[1] - water - ozone;
    // Moles of ozone per mole of dry air; w below is the same for water.
    const double b = ozone * M_AIR / (dry * M_O3);
    const double w = water * M_AIR / (dry * M_H2O);
    r = {y[0], y[1], static_cast<float>(1000.0 * water / dry), static_cast<float>(b)};
    // The mean weighted by moles. With w = 0.016 and no ozone it is (0.028964 + 0.016 x 0.0180152)
    // / 1.016 = 0.02879 kg/mol.
    a.molar_mass = static_cast<float>((M_H2O * w + M_AIR + M_O3 * b) / (w + 1.0 + b));
    // The first pass has no earlier height to compare with, only the initial 0, which a layer
    // ending near sea level could match by chance; hence at least two. After ten the last result
    // is returned without a message.
    if (iteration >= MIN_ITERATIONS && std::fabs(y[0] - previous_end) <= CONVERGED_M) break;
    previous_end = y[0];
  }
  return r;
}

// Molecules/cm2 to kg/m2 for a molar mass.
double column_kg(float molecules_cm2, double molar_mass) { return molecules_cm2 * 1e4 * molar_mass / AVOGADRO; }

}  // namespace

void std_products_use_granule(level2_granhdr* g) {
  granule = g ? g : &own_granule;
  nsurf_old = 0;   // the kept table belongs to the pressures of the header it was built on
}
level2_granhdr& std_products_granule() { return *granule; }

int64_t std_product_table_builds() { return table_builds; }
// Needed when the pressures of the current header are changed in place, because the table is
// checked against the surface level only.
void std_product_interpolate_forget() { nsurf_old = 0; }

// TAIR interpolates values at levels. LAYER_COLUMN interpolates amounts accumulated from the top
// and then takes differences, so that layer amounts are conserved between the two level sets.
// Standard levels run from the ground upward and support levels from the top downward.
void std_product_interpolate(const float* prof_sup, float* prof_std, const float& psurf, const int32_t& nsurf_sup,
                             const int32_t& nsurf_std, float& sfc_value, const char* species, int32_t& iret) {
  const bool point = std::strncmp(species, "TAIR", 4) == 0;
  if (!point && std::strncmp(species, "LAYER_COLUMN", 12) != 0) {
    char name[13] = {};
    std::strncpy(name, species, 12);
    vesk_msgf(STD_UNKNOWN_SPECIES, "std_product_interpolate()", name);
    // An unknown species leaves prof_std and sfc_value as they were, unlike the fills returned
    // with -2.
    iret = -1;
    return;
  }
  if (!record_state_usable(nsurf_sup, psurf) || nsurf_std < 1 || nsurf_std > L2_STD_LEVELS) {
    report_unusable("std_product_interpolate()", nsurf_sup, nsurf_std, psurf);
    fill(prof_std, L2_STD_LEVELS);
    sfc_value = L2_FILL;
    iret = -2;
    return;
  }
  iret = 0;
  const float* ps = granule->pressSupp;
  const float* pstd_levels = granule->pressStd;
  const int32_t n = nsurf_sup;
  if (n != nsurf_old) {
    const int32_t nstd = L2_STD_LEVELS;
    // Only the first n support levels are searched, so the brackets depend on the surface level
    // and the table is rebuilt when n changes.
    table_search(ps, n, pstd_levels, nstd, nlvls_low, pstd.ascending);
    for (int L = 0; L < L2_STD_LEVELS; ++L) {
      const int32_t j = nlvls_low[L];
      fac[L] = (pstd_levels[L] - ps[j - 1]) / (ps[j] - ps[j - 1]);
    }
    nsurf_old = n;
    ++table_builds;
  }
  // The surface position relative to levels n - 1 and n. With 986 and 1013 hPa, a surface at 1000
  // gives 0.52 and one at 1020 gives 1.26, which extrapolates below level n.
  const float w = (psurf - ps[n - 2]) / (ps[n - 1] - ps[n - 2]);
  const float* v = prof_sup;
  if (!point) {
    float sum = 0.0f;
    // Entry k becomes the amount from the top of the atmosphere down to support level k + 1.
    for (int k = 0; k < n; ++k) prof_accum[k] = sum += prof_sup[k];
    v = prof_accum;
  }
  for (int32_t L = L2_STD_LEVELS; L >= nsurf_std; --L) prof_std[L - 1] = between(v, nlvls_low[L - 1], fac[L - 1]);
  // Must go upward in L, because entry L + 1 still has to be the accumulated amount when it is
  // subtracted. Accumulated 10, 6, 1 become 4, 5, 1; the top entry keeps all that lies above it.
  if (!point)
    for (int32_t L = nsurf_std; L < L2_STD_LEVELS; ++L) prof_std[L - 1] -= prof_std[L];
  // For a layer quantity this is the total column down to the surface, which gen_std_products uses
  // for its totals.
  sfc_value = between(v, n - 1, w);
  for (int32_t L = nsurf_std - 1; L >= 1; --L) prof_std[L - 1] = L2_FILL;
}

void mass_func(const float& z, const float* y, float* yp, void* record) {
  const mass_func_record& a = *static_cast<const mass_func_record*>(record);
  const float zero = 0.0f;
  const float g = gravity(y[0], zero, zero, a.latitude, a.longitude);
  const float t = (z - a.z0) / (a.z1 - a.z0);
  // The hydrostatic relation dh/dz = R T / (M g) for z = ln(pref / p), with temperature linear in
  // z across the layer and gravity taken at the current height.
  yp[0] = ((1.0f - t) * a.t0 + t * a.t1) * GAS_CONSTANT / (a.molar_mass * g);
  // pref * 100 * exp(-z) is the pressure in Pa, and p / g is the air mass in kg/m2 per unit of z.
  yp[1] = a.pref * 100.0f * std::exp(-z) / g;
}

void eval_mr(const double& latitude, const double& longitude, const float* p, const float* tair, const float* h2ocd,
             const float* o3cd, const int32_t& nsurf_sup, const float& psurf, const float& tsurf_air, const float& topog,
             float* h2o_mmr, float* o3_vmr, float* alt, float* mass) {
  // Zeros go in first, so levels below the surface, and all outputs when nsurf_sup is out of
  // range, come back as 0.
  std::fill(h2o_mmr, h2o_mmr + RATIO_ENTRIES, 0.0f);
  std::fill(o3_vmr, o3_vmr + RATIO_ENTRIES, 0.0f);
  std::fill(alt, alt + L2_LEVELS, 0.0f);
  std::fill(mass, mass + L2_LEVELS, 0.0f);
  const int32_t n = nsurf_sup;
  if (n < 2 || n > L2_LEVELS) return;
  mass_func_record a{P_REF, static_cast<float>(M_AIR), latitude, longitude, 0, 0, 0, 0};
  const auto z_of = [](float pressure) { return std::log(P_REF / pressure); };
  const auto store_ratios = [&](int32_t entry, const layer_result& r) {
    h2o_mmr[entry - 1] = r.mmr;
    o3_vmr[entry - 1] = r.vmr;
  };

  // A surface this close to level n has no partial layer: the level takes the surface height, and
  // ratio entry n + 1 stays 0.
  if (std::fabs(psurf - p[n - 1]) < SAME_LEVEL_HPA) {
    alt[n - 1] = topog;
  } else {
    // The partial layer from the surface up to level n.
    const float g = (psurf - p[n - 1]) / (p[n - 1] - p[n - 2]);
    a.z0 = z_of(psurf);
    a.z1 = z_of(p[n - 1]);
    a.t0 = tsurf_air;
    a.t1 = tair[n - 1];
    const layer_result r = integrate_layer(a, topog, column_kg(g * h2ocd[n - 1], M_H2O), column_kg(g * o3cd[n - 1], M_O3));
    alt[n - 1] = r.height;
    store_ratios(n + 1, r);
  }
  // Has to run from the ground upward, since each layer starts at the height the one before it
  // stored.
  for (int32_t k = n; k >= 2; --k) {
    a.z0 = z_of(p[k - 1]);
    a.z1 = z_of(p[k - 2]);
    a.t0 = tair[k - 1];
    a.t1 = tair[k - 2];
    const layer_result r = integrate_layer(a, alt[k - 1], column_kg(h2ocd[k - 1], M_H2O), column_kg(o3cd[k - 1], M_O3));
    alt[k - 2] = r.height;
    mass[k - 1] = r.mass;
    store_ratios(k, r);
  }
  a.z0 = z_of(p[0]);
  a.z1 = a.z0 + TOP_LAYER_DEPTH;
  // No temperature is known above level 1, so the top layer is isothermal; its upper height is not
  // kept.
  a.t0 = a.t1 = tair[0];
  const layer_result r = integrate_layer(a, alt[0], column_kg(h2ocd[0], M_H2O), column_kg(o3cd[0], M_O3));
  mass[0] = r.mass;
  store_ratios(1, r);
}

void gen_std_cloud_products(level2_data& rec, level2_data& err) {
  const level2_granhdr& g = *granule;
  if (record_state_usable(rec.nSurfSup, rec.PSurfStd)) {
    // Uses the pressures of l2h_ret, so fill_l2h_ret must have filled that header.
    rec.PTropopause = ptrop(rec.nSurfSup, l2h_ret.plev, rec.TAirSup);
    float f = 0.0f;
    const int32_t j = bracket(g.pressStd, L2_STD_LEVELS, rec.PSurfStd, f);
    const float* ps = g.pressStd;
    // Standard levels may run either way. The level just below the ground counts as the surface
    // level only when the surface is more than 30 percent of the way towards it: between 925 and
    // 1000 hPa the limit is 947.5, so 960 selects the 1000 level and 940 the 925 level.
    if (pstd.ascending == 0)
      rec.nSurfStd = rec.PSurfStd > ps[j] + 0.3f * (ps[j - 1] - ps[j]) ? j : j + 1;
    else
      rec.nSurfStd = rec.PSurfStd > ps[j - 1] + 0.3f * (ps[j] - ps[j - 1]) ? j + 1 : j;
  } else {
    report_unusable("gen_std_cloud_products()", rec.nSurfSup, rec.nSurfStd, rec.PSurfStd);
    rec.PTropopause = L2_FILL;
    rec.nSurfStd = L2_FILL_INT;
  }

  // Layer-major spot fractions to footprint-major.
  for (int layer = 0; layer < L2_CLOUD_LAYERS; ++layer)
    for (int s = 0; s < 9; ++s) {
      rec.CldFrcStd[s / 3][s % 3][layer] = rec.cldfrc_spot[layer][s];
      err.CldFrcStd[s / 3][s % 3][layer] = err.cldfrc_spot[layer][s];
    }

  const int32_t layers = std::clamp(rec.numCloud, 0, L2_CLOUD_LAYERS);
  for (int32_t i = 0; i < layers; ++i) {
    float f = 0.0f;
    const int32_t j = bracket(g.pressSupp, L2_LEVELS, rec.PCldTopStd[i], f);
    rec.TCldTopStd[i] = between(rec.TAirSup, j, f);
    // The temperature error uses the same bracket and weight as the temperature; the error of the
    // cloud-top pressure does not enter.
    err.TCldTopStd[i] = between(err.TAirSup, j, f);
    // The retrieved layers are given as black clouds, emissivity 1 and reflectivity 0, with zero
    // errors.
    std::fill(rec.CldEmis[i], rec.CldEmis[i] + L2_HINGE_CLOUD, 1.0f);
    std::fill(rec.CldRho[i], rec.CldRho[i] + L2_HINGE_CLOUD, 0.0f);
    std::fill(err.CldEmis[i], err.CldEmis[i] + L2_HINGE_CLOUD, 0.0f);
    std::fill(err.CldRho[i], err.CldRho[i] + L2_HINGE_CLOUD, 0.0f);
  }
  for (int32_t i = layers; i < L2_CLOUD_LAYERS; ++i) {
    rec.PCldTopStd[i] = rec.TCldTopStd[i] = L2_FILL;
    err.PCldTopStd[i] = err.TCldTopStd[i] = L2_FILL;
    fill(rec.CldEmis[i]);
    fill(err.CldEmis[i]);
    fill(err.CldRho[i]);
  }
}

void gen_std_products(level2_data& rec) {
  // Geopotential over standard gravity gives a geopotential height. It is set before the check, so
  // an unusable record has it too.
  rec.GP_Surface = geopot(rec.topog, 0.0f, 0.0f, rec.Latitude, rec.Longitude) / STANDARD_GRAVITY;
  const int32_t nstd = rec.nSurfStd;
  if (!record_state_usable(rec.nSurfSup, rec.PSurfStd) || nstd < 1 || nstd > L2_STD_LEVELS) {
    report_unusable("gen_std_products()", rec.nSurfSup, nstd, rec.PSurfStd);
    fill(rec.TAirStd);
    fill(rec.H2OMMRStd);
    fill(rec.H2OMMRSat);
    fill(rec.O3VMRStd);
    fill(rec.GP_Height);
    rec.TSurfAir = rec.totH2OStd = rec.totO3Std = rec.CO_PPBV = L2_FILL;
    return;
  }
  const level2_granhdr& g = *granule;
  int32_t iret = 0;
  const auto interpolate = [&](const float* sup, float* std_levels, float& sfc, const char* species) {
    std_product_interpolate(sup, std_levels, rec.PSurfStd, rec.nSurfSup, nstd, sfc, species, iret);
  };
  // Comes before eval_mr, which takes the TSurfAir set here as the temperature at the ground.
  interpolate(rec.TAirSup, rec.TAirStd, rec.TSurfAir, "TAIR");

  float h2o_mmr[RATIO_ENTRIES], o3_vmr[RATIO_ENTRIES], alt[L2_LEVELS], mass[L2_LEVELS];
  eval_mr(rec.Latitude, rec.Longitude, g.pressSupp, rec.TAirSup, rec.H2OCDSup, rec.O3CDSup, rec.nSurfSup, rec.PSurfStd,
          rec.TSurfAir, rec.topog, h2o_mmr, o3_vmr, alt, mass);

  float m[L2_STD_LEVELS], w[L2_STD_LEVELS], z[L2_STD_LEVELS], c[L2_STD_LEVELS], sfc = 0.0f;
  interpolate(mass, m, sfc, "LAYER_COLUMN");
  interpolate(rec.H2OCDSup, w, sfc, "LAYER_COLUMN");
  // sfc is reused by every call, so each total must be taken before the next interpolation.
  rec.totH2OStd = sfc * H2O_KG_PER_MOLECULE * CM2_PER_M2;
  interpolate(rec.O3CDSup, z, sfc, "LAYER_COLUMN");
  rec.totO3Std = sfc * DU_PER_MOLECULE_CM2;
  interpolate(rec.COCDSup, c, sfc, "LAYER_COLUMN");

  for (int32_t L = 1; L < nstd; ++L) rec.H2OMMRStd[L - 1] = rec.O3VMRStd[L - 1] = rec.H2OMMRSat[L - 1] = L2_FILL;
  rec.CO_PPBV = L2_FILL;
  double dry_sum = 0.0, co_sum = 0.0;
  const float* ps = g.pressStd;
  for (int32_t L = L2_STD_LEVELS; L >= nstd; --L) {
    const float u = static_cast<float>(column_kg(w[L - 1], M_H2O));
    const float v = static_cast<float>(column_kg(z[L - 1], M_O3));
    // Dry air mass of the layer: total minus water and ozone, all in kg/m2.
    const float d = m[L - 1] - u - v;
    rec.H2OMMRStd[L - 1] = 1000.0f * u / d;
    rec.H2OMMRSat[L - 1] = satmmr(ps[L - 1], rec.TAirStd[L - 1]);
    rec.O3VMRStd[L - 1] = static_cast<float>(v * M_AIR / (d * M_O3));
    // The CO layers: above co_top in pressure, up to and including co_bottom.
    if (ps[pstd.co_top - 1] < ps[L - 1] && ps[L - 1] <= ps[pstd.co_bottom - 1]) {
      dry_sum += d;
      co_sum += c[L - 1];
    }
  }
  // Molecules of CO per molecule of dry air, in parts per billion: 1e4 changes cm2 to m2 and 1e9
  // gives ppb, together 1e13.
  if (dry_sum > 0.0) rec.CO_PPBV = static_cast<float>(co_sum * 1e13 / (dry_sum * AVOGADRO / M_AIR));

  float height[L2_STD_LEVELS];
  // Heights are values at levels, so they are interpolated in the TAIR manner.
  interpolate(alt, height, sfc, "TAIR");
  for (int32_t L = 1; L <= L2_STD_LEVELS; ++L)
    rec.GP_Height[L - 1] =
        L < nstd ? L2_FILL : geopot(height[L - 1], 0.0f, 0.0f, rec.Latitude, rec.Longitude) / STANDARD_GRAVITY;
}

void gen_std_err_products(const level2_data& rec, level2_data& err) {
  // The totals are converted in place, so a second call on the same record would scale them twice.
  // Negative values are left alone.
  if (err.totH2OStd >= 0.0f) err.totH2OStd *= H2O_KG_PER_MOLECULE * CM2_PER_M2;
  if (err.totO3Std >= 0.0f) err.totO3Std *= DU_PER_MOLECULE_CM2;
  fill(err.H2OMMRStd);
  fill(err.O3VMRStd);
  err.CO_PPBV = L2_FILL;
  const int32_t nstd = rec.nSurfStd;
  if (!record_state_usable(rec.nSurfSup, rec.PSurfStd) || nstd < 1 || nstd > L2_STD_LEVELS) {
    report_unusable("gen_std_err_products()", rec.nSurfSup, nstd, rec.PSurfStd);
    fill(err.TAirStd);
    err.TSurfAir = L2_FILL;
    return;
  }
  int32_t iret = 0;
  float e_w[L2_STD_LEVELS], e_o[L2_STD_LEVELS], e_c[L2_STD_LEVELS], sfc = 0.0f;
  const auto interpolate = [&](const float* sup, float* std_levels, float& out) {
    // Even the column errors use TAIR: they are relative errors, which cannot be added up over
    // layers.
    std_product_interpolate(sup, std_levels, rec.PSurfStd, rec.nSurfSup, nstd, out, "TAIR", iret);
  };
  interpolate(err.TAirSup, err.TAirStd, err.TSurfAir);
  interpolate(err.H2OCDSup, e_w, sfc);
  interpolate(err.O3CDSup, e_o, sfc);
  interpolate(err.COCDSup, e_c, sfc);

  const float* ps = std_products_granule().pressStd;
  double co_sum = 0.0;
  int32_t co_count = 0;
  for (int32_t L = L2_STD_LEVELS; L >= nstd; --L) {
    // Relative error times value: 8 g/kg with 0.15 gives 1.2 g/kg. It needs the ratios
    // gen_std_products left in rec.
    err.H2OMMRStd[L - 1] = rec.H2OMMRStd[L - 1] * e_w[L - 1];
    err.O3VMRStd[L - 1] = rec.O3VMRStd[L - 1] * e_o[L - 1];
    if (ps[pstd.co_top - 1] < ps[L - 1] && ps[L - 1] <= ps[pstd.co_bottom - 1]) {
      co_sum += e_c[L - 1];
      ++co_count;
    }
  }
  // The plain mean of the relative errors over the same layers as CO_PPBV, scaled by that value; a
  // fill CO_PPBV leaves the error at the fill.
  if (co_count > 0 && !isVeskBadFloat(rec.CO_PPBV)) err.CO_PPBV = static_cast<float>(rec.CO_PPBV * (co_sum / co_count));
}
