// Jacobians and moisture functions of the final retrieval: the columns of a step's Jacobian
// `partder` for its temperature, gas, surface-emissivity and surface-reflectivity functions,
// the emissivity and reflectivity of a channel list, and the saturation and relative-humidity
// functions the steps share.
//
// Channels are lists chan(1..nch) in the combined numbering (1-15 AMSU-A, 16-20 HSB, 21 and up
// infrared channel n = chan - 20); row k of every matrix and per-channel vector belongs to list
// entry k. A Jacobian K is stored column by column with the routine's leading dimension and
// holds kelvin of brightness temperature per unit function coefficient: an infrared radiance
// difference is turned into kelvin by the caller's dT/dB, fac(k). base(k) is the caller's
// computed radiance (infrared) or brightness temperature (microwave) of the unperturbed state,
// made by the same forward model (init_rta, ir_rta or amsutau, cldy_rad with no cloud). A
// transmittance array tau holds the layer-to-space transmittances of channel k in its column k
// (100 levels each). The slab functions are those of zorb_slab.h on the pressure grid of
// l2h_ret; their scale and half-weight switches come from zorb_ret_control.
//
// Every argument by reference; arrays by their first element and counted from 1 in the
// descriptions. The routines keep nothing between calls; the finite-difference ones work on a
// private copy of the state and a private layer-predictor record, so that the caller's state
// and infrared-model set-up are not changed. Work storage is static: not re-entrant.
#pragma once
#include <cstdint>

#include "level2_records.h"
#include "ret_parm.h"

inline constexpr int32_t DERIV_LD_TEMP = 200;      // leading dimension of tmpder's K
inline constexpr int32_t DERIV_LD_WATER = 150;     // watder, ch4der
inline constexpr int32_t DERIV_LD_OZONE = 100;     // ozoder, coder
inline constexpr int32_t DERIV_CHANNELS = 500;     // most channels of a list

// Temperature columns K(., 1..nptr-1) (leading dimension 200) for the trapezoids of the nptr
// pointers ptr on the grid p, with the half-weight switches halftop, halfbot. T(1..100) are the
// level temperatures, Tbar(1..100) the layer temperatures of the state, N its surface level and
// psurf its surface pressure. Infrared: the emission of the layers within the four slabs
// around each function, with the transmittances held, fac(k) sum over L of
// (tau(L - 1) - tau(L)) (B(Tbar'(L)) - B(Tbar(L))), tau(0) = 1. Microwave: veskrad's brightness
// temperature of the perturbed layers (tau, the reflected-path transmittances taur, surface
// emissivity e, reflectivity rho, skin temperature Ts, solfac; no downwelling or solar term
// given) minus base(k).
void tmpder(const int32_t& nch, const int32_t* chan, const int32_t& N, const int32_t& nptr, const int32_t* ptr,
            const float* p, const float* base, float* K, const float* T, const float* tau, const float* taur,
            const int32_t& halftop, const int32_t& halfbot, const float& psurf, const float& solfac, const float* e,
            const float* rho, const float& Ts, const float* Tbar, const float* fac);

// Water-vapour columns of the functions j1..jend into K(., 1..jend-j1+1) (leading dimension
// 150) by forward differences: the state's H2OCDSup times 1 + the response of a coefficient
// watfac (whalftop, whalfbot) in layers 1..nSurfSup, the full forward model (s1, s2: the
// satellite height and view angle given to init_rta) for infrared, AMSU-A and HSB channels
// (zenA, zenH: their zenith angles, degrees).
void watder(const level2_data& state, const int32_t& nch, const int32_t* chan, float* K, const float* base,
            const int32_t& j1, const int32_t& jend, const int32_t& nptr, const int32_t* ptr, const float* e,
            const float* rho, const float& s1, const float& s2, const float* fac, const float& zenA,
            const float& zenH);

// Ozone columns of all nptr - 1 functions (leading dimension 100): O3CDSup := prof times 1 + the
// response of ozofac (ohalftop, ohalfbot); infrared channels, layer temperatures Tbar.
void ozoder(const level2_data& state, const float* prof, const int32_t& nch, const int32_t* chan, float* K,
            const float* base, const int32_t& nptr, const int32_t* ptr, const float* e, const float* rho,
            const float& s1, const float& s2, const float* Tbar, const float* fac);

// Carbon-monoxide columns (leading dimension 100): COCDSup := prof times 1 + the response of
// cofac (cohalftop, cohalfbot); the perturbed profile, the state's CH4CDSup and co2per (CO2 in
// percent from the reference of the infrared model) go to init_trace.
void coder(const level2_data& state, const float* prof, const int32_t& nch, const int32_t* chan, float* K,
           const float* base, const int32_t& nptr, const int32_t* ptr, const float& co2per, const float* e,
           const float* rho, const float& s1, const float& s2, const float* Tbar, const float* fac);

// Methane columns (leading dimension 150): the state's CH4CDSup times 1 + the response of ch4fac
// (ch4halftop, ch4halfbot); with the state's COCDSup and co2per to init_trace.
void ch4der(const level2_data& state, float* K, const int32_t& nch, const int32_t* chan, const float* base,
            const int32_t& nptr, const int32_t* ptr, const float& co2per, const float* e, const float* rho,
            const float& s1, const float& s2, const float* Tbar, const float* fac);

// Emissivity hinge columns: of the nh hinge points hfreq, the nfun at the ascending hinge
// indices hidx carry a function; function i (column i of K, leading dimension ld) is an
// emissivity change de at its hinge, interpolated to the channels by trape. Infrared:
// K(k, i) = de_k tau_k(nlev) fac(k) (B(Ts) - rdown(n)/pi), rdown indexed by infrared channel
// number n; flag(k) := 1 when it was nonzero or K(k, i) is not 0, else 0. Microwave: K(k, i) = 0
// and flag(k) := 1. nfun = 0 writes nothing.
void emisder(const int32_t& nch, const int32_t* chan, const float& de, const int32_t& nlev, const int32_t& nh,
             const float* hfreq, const float* fac, float* K, const float& Ts, const float* tau, const int32_t& nfun,
             const int32_t* hidx, int32_t* flag, const float* rdown, const int32_t& ld);

// Reflectivity hinge columns, as emisder with the change drho: for an infrared channel whose
// flag (left by emisder, which runs first) is set, K(k, i) = rsun(n) solfac drho_k tausun(k)
// fac(k); 0 for every other channel.
void rhoder(const int32_t& nch, const int32_t* chan, const float& drho, const int32_t& nh, const float* hfreq,
            const float* fac, float* K, const float& solfac, const int32_t& nfun, const int32_t* hidx,
            const int32_t* flag, const float* rsun, const float* tausun, const int32_t& ld);

// Emissivity e(1..nch) and reflectivity rho(1..nch) of the channels: infrared, the first guess
// of rp (getemis_ret on nhinge_emis points freq_fg, emis_fg, rho_fg) plus the retrieved
// corrections emiscorr at freqemret and rhocorr at freqrhoret (trape), e clamped to [0, 1],
// rho at least 0; microwave, getemis_ret's microwave surface model of footprint ifov (1..30)
// with emismw and the skin temperature Ts, clamped to [0, 1], and rho = 1 - e. Undefined
// values become 0.
void emissrho(const int32_t& nch, const int32_t* chan, const float& emismw, float* e, float* rho, const float& Ts,
              const ret_parm& rp, const int32_t& ifov);

// Saturation vapour pressure (hPa) at temperature T (K) over water (ice = 0) or ice: a
// polynomial of degree 8 in the Celsius temperature, limited to -85..70 C over water and
// -90..0 C over ice.
float svpwat(const float& T, const int32_t& ice);

// Saturation over water at T (K) and pressure p (hPa): the mixing ratio wsat (mass ratio;
// 0.621977329 when the vapour pressure reaches p) and the saturated water column wcol
// (molecules/cm2) of a layer dp hPa thick.
void watsat(const float& T, const float& p, const float& dp, float& wsat, float& wcol);

// Relative humidity rh(1..n) of the layer water columns w(1..n) (molecules/cm2) at the layer
// pressures p and temperatures T; a supersaturated layer is limited to saturation (rh 1, w the
// saturated column; RELHUMID_SUPERSAT when iprt >= 3) and a negative one set to 0
// (RELHUMID_NEGATIVE when iprt >= 1); otherwise w := rh times the saturated column.
void relhumid(const int32_t& iprt, const int32_t& n, const float* p, const float* T, float* w, float* rh);
