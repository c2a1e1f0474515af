// Standard products of a level-2 record: the state on the 100 support levels (temperature at
// the levels; water vapour, ozone and CO as column densities of the layers; surface pressure
// and surface air temperature; up to two cloud layers) mapped to the 28 standard pressure
// levels and turned into derived quantities (mixing ratios, columns, heights, tropopause,
// cloud-top temperatures, cloud-fraction arrays), with their error estimates. Every argument
// by reference; arrays as the pointer to their first element, counted from 1 in the
// descriptions. Support level 1 is the top; standard level 1 the bottom (1100 hPa).
//
// The support and standard pressures are pressSupp and pressStd of the level-2 granule
// header (std_products_use_granule). A record's state is usable when 2 <= nSurfSup <= 100
// and PSurfStd > 0; for any other record the outputs that need the surface are -9999 (-9999
// in nSurfStd), with message 106507474, and nothing is read outside an array.
#pragma once
#include <cstdint>

#include "l2_kernels.h"
#include "level2_records.h"

// Standard-level control block: number of standard levels, the lowest level, the loop step,
// the ascending flag of the last table search (written by the searches), and the standard
// levels that bound the mean CO mixing ratio (pressStd(co_bottom) >= p > pressStd(co_top)).
struct pstd_block {
  int32_t nlev;
  int32_t lowest;
  int32_t step;
  int32_t ascending;
  int32_t co_bottom;
  int32_t co_top;
};
extern pstd_block pstd;

// The level-2 granule header whose pressSupp (ascending) and pressStd (descending) the
// standard products read: the driver registers its own (nullptr: the module's own header,
// zero until a test fills it through std_products_granule). Registering a header drops the
// interpolation table kept by std_product_interpolate.
void std_products_use_granule(level2_granhdr* granule);
level2_granhdr& std_products_granule();

// Cloud products of rec and err: PTropopause (ptrop on the l2h_ret grid), nSurfStd (the
// standard level above the surface, or the one below it when the surface lies in the lower
// 70 % of the layer), CldFrcStd (the spot cloud fractions, footprint-major), and for each of
// the numCloud layers TCldTopStd (interpolated in pressSupp at PCldTopStd), CldEmis 1 and
// CldRho 0 (errors 0); layers beyond numCloud get -9999 in PCldTopStd, TCldTopStd, CldEmis
// and in the error record's cloud fields (CldRho of rec keeps its value).
void gen_std_cloud_products(level2_data& rec, level2_data& err);

// Standard products of rec (after gen_std_cloud_products): TAirStd and TSurfAir, the layer
// amounts and their totals (totH2OStd kg/m2, totO3Std Dobson units), H2OMMRStd and
// H2OMMRSat (g/kg), O3VMRStd, CO_PPBV (mean over the mid troposphere), GP_Height and
// GP_Surface (m); standard levels below nSurfStd are -9999.
void gen_std_products(level2_data& rec);

// Error estimates of the standard products of rec into err (after gen_std_products): the
// column-density errors of err are relative.
void gen_std_err_products(const level2_data& rec, level2_data& err);

// Maps the support profile prof_sup(1..100) onto the standard levels prof_std(1..28),
// linear in pressure, for the surface pressure psurf between support levels nsurf_sup - 1
// and nsurf_sup and the lowest standard level nsurf_std; levels below nsurf_std are -9999.
// species "TAIR" (first four characters): point values, sfc_value the value at psurf;
// "LAYER_COLUMN" (twelve characters): layer amounts, prof_std(28) the column above level 28,
// prof_std(L) the amount between levels L + 1 and L, sfc_value the whole column down to
// psurf. iret 0; -1 (logged, nothing written) for another species; -2 (logged, every output
// -9999) for nsurf_sup outside 2..100, nsurf_std outside 1..28 or psurf not above 0. The
// bracketing of the standard levels is kept and rebuilt only when nsurf_sup changes.
void std_product_interpolate(const float* prof_sup, float* prof_std, const float& psurf, const int32_t& nsurf_sup,
                             const int32_t& nsurf_std, float& sfc_value, const char* species, int32_t& iret);
// Number of times std_product_interpolate has built its table, and a reset that makes the
// next call build it (tests).
int64_t std_product_table_builds();
void std_product_interpolate_forget();

// The integration record of eval_mr, passed by gerk to mass_func: the reference pressure
// (hPa) of z = ln(pref / p), the molar mass of the layer's air (kg/mol), the position
// (degrees), the layer's ends z0, z1 and its temperatures t0, t1 (K) there.
struct mass_func_record {
  float pref;
  float molar_mass;
  double latitude;
  double longitude;
  float z0, z1;
  float t0, t1;
};

// Hydrostatic integration of the column in z = ln(1100 / p): heights alt(1..n) of the support
// levels (m, alt(n) the surface height topog when PSurfStd is within 0.1 hPa of p(n), else
// the top of the partial layer from the surface) and air masses mass(1..n) of the layers
// (kg/m2, layer 1 up to z + 5 above level 1), with the molar mass of each layer's moist
// air iterated from its water and ozone; per layer the water mass mixing ratio h2o_mmr (g/kg)
// and ozone volume mixing ratio o3_vmr (entry n + 1 the partial layer: 101 entries). n =
// nsurf_sup; entries beyond n are 0 (everything 0 for n outside 2..100).
void eval_mr(const double& latitude, const double& longitude, const float* p, const float* tair, const float* h2ocd,
             const float* o3cd, const int32_t& nsurf_sup, const float& psurf, const float& tsurf_air, const float& topog,
             float* h2o_mmr, float* o3_vmr, float* alt, float* mass);

// Derivatives of (height, air mass) in z for gerk: height R T / (M g), mass p / g with p =
// pref e^-z (Pa), T linear in z between the layer's ends, g the gravity at the height.
void mass_func(const float& z, const float* y, float* yp, void* a);
