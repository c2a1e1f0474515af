// The infrared fast transmittance model: per-footprint set-up of the layer-predictor record,
// the layer predictors, the layer optical depths of the seven coefficient sets, the
// layer-to-space transmittances and the downwelling term of one channel.
//
// Use, for one atmospheric state (a `level2_data` record):
//   pdvar pd{};  pd.setup = 1;                    // full set-up on the first call
//   init_rta(state, pgrid, rsun, tlayer, state.sat_height, state.scanang, pd);
//   for each channel: ir_rta(ich, freqs.freq[freqs_ir_index(ich)], tau, nlay, psurf, ...);
// Perturbed copies of the state (Jacobians) are recomputed with setup = 0, which keeps the
// geometry, altitudes, trace gases and solar radiance of the set-up call; trace-gas steps
// call init_trace with perturbed profiles before such a call.
//
// Conventions: every argument by reference; layers numbered 1 (top) to 100 (bottom), level
// L + 1 of the model is the bottom of layer L; the retrieval grid holds the 100 layer
// bottoms, so grid level L is model level L + 1. Arrays documented (n, 100) hold n values per
// layer and are stored [layer - 1][i - 1]; the transmittance array (100, 4) is stored column
// by column, tau[column - 1][layer - 1]. Layers above `ltop` of the coefficient store are
// transparent. Working storage is static: none of these routines is re-entrant.
#pragma once
#include <cstdint>

#include "level2_records.h"
#include "vesk_rta_common.h"

inline constexpr int32_t RTA_FAILED = -9999;     // a footprint whose model cannot be computed

// Predictor counts per layer of each block.
inline constexpr int RTA_NCON = 7;
inline constexpr int RTA_NFIX = 16;
inline constexpr int RTA_NWAT = 32;
inline constexpr int RTA_NOZO = 16;
inline constexpr int RTA_NCO = 16;
inline constexpr int RTA_NCH4 = 16;
inline constexpr int RTA_NCO2 = 4;

// Layer-predictor record of one state (and of each perturbed copy); the caller owns it.
struct pdvar {
  int32_t setup;                     // in: not 0 asks for the full set-up; set to 0 by init_rta
  int32_t trace_on;                  // 1 from init_trace to the end of the next init_rta
  float solzen;                      // solar zenith angle, degrees (90 when 90 or more)
  float alt[RTA_LAYERS];             // altitude of each layer, m
  float secv[RTA_LAYERS];            // view-path secant of each layer
  float secs[RTA_LAYERS];            // sun-plus-view secant (999 with the sun down)
  float secs80[RTA_LAYERS];          // the same with the zenith limited to 80 degrees
  int32_t nlay;                      // layers of the state; 0 after a failed set-up
  float fbot;                        // fraction of the bottom layer above the surface
  float gscal[RTA_LAYERS];           // gravity and water factor of each layer
  float co_prof[RTA_LAYERS];         // CO column density of each layer
  float ch4_prof[RTA_LAYERS];        // CH4 column density of each layer
  // View-path predictors.
  float pcon[RTA_LAYERS][RTA_NCON];
  float pfix[RTA_LAYERS][RTA_NFIX];
  float pwat[RTA_LAYERS][RTA_NWAT];
  float pozo[RTA_LAYERS][RTA_NOZO];
  float pco[RTA_LAYERS][RTA_NCO];    // slot 12: ACZ
  float pch4[RTA_LAYERS][RTA_NCH4];  // slot 10: am, slot 11: AMZ
  float pco2[RTA_LAYERS][RTA_NCO2];
  // Sun-path predictors (no methane block).
  float pcon_s[RTA_LAYERS][RTA_NCON];
  float pfix_s[RTA_LAYERS][RTA_NFIX];
  float pwat_s[RTA_LAYERS][RTA_NWAT];
  float pozo_s[RTA_LAYERS][RTA_NOZO];
  float pco_s[RTA_LAYERS][RTA_NCO];
  float pco2_s[RTA_LAYERS][RTA_NCO2];
  float co2per;                      // CO2 departure from co2ref, percent
  float co2scl;                      // co2per / 3
  float wpath[RTA_LAYERS];           // water along the view path, kilomoles/cm2
  int32_t kopt_top;                  // first OPTRAN level used
  int32_t kopt_bot;                  // last OPTRAN level used
  int32_t opt_use[RTA_OPTRAN_LEVELS];  // 1 for each level some layer interpolates from
  int32_t lay_opt[RTA_LAYERS];       // OPTRAN level just above each layer's mid-layer amount
  float lay_frac[RTA_LAYERS];        // interpolation fraction towards the next level
  float popt[RTA_OPTRAN_LEVELS][RTA_OPTRAN_COEFS];  // OPTRAN predictors of each level
};

// ---------------------------------------------------------------------------------------
// Set-up of one state.

// Prepares the model for the state. pgrid: the 100 layer-bottom pressures of the retrieval
// grid (hPa); during set-up levels ltop..nlay are replaced by the model's. rsun (out, set-up
// only): solar radiance at the top of the atmosphere of every infrared channel (nchan_ir
// values) at the state's Earth-Sun distance. tlayer (out): layer temperatures. satalt:
// satellite altitude, km (0 or less: plane-parallel); viewang: view angle at the satellite,
// degrees.
// Returns 0, or RTA_FAILED when the state's layers cannot be modelled (fewer than 2, or
// ending at or above the first model layer): the footprint's calculation fails, with its
// message, pd.nlay is 0 and ir_rta refuses the record. More than 100 layers, and a grid
// that differs from the model's levels by more than 0.002 hPa, end the run.
int32_t init_rta(const level2_data& state, float* pgrid, float* rsun, float* tlayer, const float& satalt,
                 const float& viewang, pdvar& pd);

// Copies the CH4 and CO layer profiles (nlay values) into pd, sets co2per, co2scl = co2per/3
// and trace_on = 1.
void init_trace(const int32_t& nlay, const float& co2per, const float* ch4, const float* co, pdvar& pd);

// rsun(n) = solar(n) * 6.7850895e-5 / au^2 for n = 1..nchan (the sun's solid angle at 1 AU).
void get_solar_radiance(const int32_t& nchan, const float* solar, const float& au, float* rsun);

// View secants secv, sun-plus-view secants secs and secs80 of layers 1..nlay from the layer
// altitudes pd.alt and pd.solzen (set to 90 when 90 or more). More than 100 layers end the run.
void setang_ir(const int32_t& iprt, const double& lat, const double& lon, const int32_t& nlay, const float& satalt,
               const float& viewang, pdvar& pd);

// Layer altitudes (m, all 100 layers) by the hypsometric equation from the surface up:
// pbot the 100 layer-bottom pressures, play the layer pressures (hPa), tlayer the layer
// temperatures, h2o and o3 the layer column densities (molecules/cm2) of layers 1..nlay.
void comp_alt(const int32_t& iprt, const double& lat, const double& lon, const int32_t& nlay, const float* pbot,
              const float* play, const float* tlayer, const float* h2o, const float* o3, const float& psurf,
              const float& zsurf, float* alt);

// Gravity and water factor of layer L for its water column density W (molecules/cm2) and
// temperature T (K) at latitude lat (degrees).
float gscal(const int32_t& L, const float& W, const float& T, const double& lat);

// Predictors of layers ltop..nlay of the view path and, with the sun up, of the sun path,
// from the layer temperatures and the layer water and ozone; pd.gscal must be set.
void layer_predictors(const int32_t& nlay, const float* tlayer, const float* h2o, const float* o3, pdvar& pd);

// Water along the view path and its interpolation onto the OPTRAN absorber levels (wpath,
// kopt_top, kopt_bot, popt, opt_use, lay_opt, lay_frac). Returns 0, or RTA_FAILED (with its
// message) when the layer search passes the surface (nlay at or above ltop).
int32_t optran_interp(const int32_t& nlay, const float* tlayer, const float* h2o, pdvar& pd);

// ---------------------------------------------------------------------------------------
// Layer optical depths of one channel.

// K (100, 3), stored K[column - 1][layer - 1]: fixed gases, water, ozone of layers 1..nlay
// (0 above ltop). mode 0 view path, 1 sun path (sets 4 to 7).
using rta_depths = float[3][RTA_LAYERS];
void calt1(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k);
void calt2(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k);
void calt3(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k);
void calt4(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k, const int32_t& mode);
void calt5(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k, const int32_t& mode);
void calt6(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k, const int32_t& mode);
void calt7(const int32_t& ich, const int32_t& nlay, const pdvar& pd, rta_depths& k, const int32_t& mode);

// OPTRAN water optical depth kw(ltop..nlay) of OPTRAN channel o (chan_optran of the channel).
void calokw(const int32_t& o, const int32_t& nlay, const int32_t& ich, const float* wpath, const int32_t& kopt_top,
            const int32_t& kopt_bot, const int32_t* lay_opt, const int32_t* opt_use, const float* lay_frac,
            const float (*popt)[RTA_OPTRAN_COEFS], float* kw);

// One coefficient-predictor pair of the optical-depth sums: coefficient number coef (1-based)
// of the channel's group, predictor number pred (1-based) of block.
enum rta_block : int8_t { RTA_FIX, RTA_WAT, RTA_OZO, RTA_CO, RTA_CH4 };
struct rta_pair {
  int8_t coef;
  rta_block block;
  int8_t pred;
};
// The pairs of one sum: its column (1 fixed gases, 2 water, 3 ozone), whether it is the
// water-line sum that is only kept non-negative (sets 1 and 3; replaced by the OPTRAN depth
// for OPTRAN channels) rather than clamped to [0, 10], and its pairs.
struct rta_sum {
  int8_t column;
  bool lines;
  const rta_pair* pairs;
  int8_t npairs;
};
// The sums of coefficient set `set` (1..7) besides the continuum and the CO2 term; nsums
// receives their number (0 for a number that is not a set).
const rta_sum* rta_set_sums(int set, int& nsums);

// ---------------------------------------------------------------------------------------
// Transmittances and downwelling of one channel.

// tau (100, 4): column 1 the layer-to-space transmittance of layers ltop..nlay; all four
// columns 1 above ltop, columns 2 to 4 otherwise untouched. rdown: the downwelling term.
// taus: optical depth from the top to the bottom of each layer along the sun-plus-view
// path (99 with the sun down; 0 above ltop). h2o, o3, lw and mode are accepted and not used;
// plev2 are the layer-bottom pressures rta_plev(2..101).
// Returns 0, or RTA_FAILED (tau column 1, taus and rdown -9999, with a message) for a
// record whose set-up failed or a layer count outside 2..100. A channel outside 1..2378 or
// of an unknown coefficient set ends the run.
int32_t ir_rta(const int32_t& ich, const float& freq, float (*tau)[RTA_LAYERS], const int32_t& nlay,
               const float& psurf, const float* tlev, const float* h2o, const float* o3, const float* lw,
               const float* plev2, const int32_t& mode, float& rdown, float* taus, const pdvar& pd);

// Downwelling term of channel ich from the transmittance to the surface tau(nlay, 1), the
// layer temperatures and the view secants.
void comp_down(const int32_t& ich, const float& freq, const int32_t& nlay, const float (*tau)[RTA_LAYERS],
               const float* tlay, float& rdown, const float* secv);
