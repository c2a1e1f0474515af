// Outgoing longwave radiation of a retrieved state: a band model of up to 14 bands whose
// layer optical depths are tabulated on up to 66 pressure levels (the coefficient file 2015,
// read once at start-up into zorb_ret_control), corrected for the state's departures in
// temperature, water vapour and ozone and for the water-vapour continuum, integrated from the
// top of the atmosphere down to the surface and to up to two black cloud layers.
//
// Levels and bands are 1-based in the arguments documented here (element i at [i - 1]).
// Pressures in hPa, temperatures in K, wavenumbers in cm-1, fluxes in W/m2.
#pragma once
#include <cstdint>

#include "level2_records.h"
#include "zorb_ret_control.h"

// Status of load_olr.
inline constexpr int32_t OLR_LOAD_OK = 0;
inline constexpr int32_t OLR_TOO_MANY_HEADER_LINES = 1;   // more than 16
inline constexpr int32_t OLR_TOO_MANY_LEVELS = 2;         // 67 or more
inline constexpr int32_t OLR_TOO_MANY_BANDS = 3;          // 15 or more
inline constexpr int32_t OLR_TOO_MANY_TABLES = 4;         // more than 6
inline constexpr int32_t OLR_ZERO_REFERENCE = 5;          // a zero reference water or ozone amount
inline constexpr int32_t OLR_READ_FAILED = 6;             // a record that cannot be read
// Return code of ret_olr.
inline constexpr int32_t OLR_RC_OK = 0;
inline constexpr int32_t OLR_RC_RANGE = 1;                // olr outside 50..500 (or not a number)
inline constexpr int32_t OLR_RC_MAPPING = 2;              // the state cannot be put on the model levels
inline constexpr int32_t OLR_RC_SURFACE = 3;              // surface beyond the model levels
inline constexpr float OLR_ERROR = 2.0f;                  // error of olr and clrolr, every case

// Reads the open coefficient file (text, numbered unit) into the band model of
// zorb_ret_control: version line, header lines, the counts of levels, bands and tables, the
// level table (pressure, reference temperature, water and ozone), and per band its edges,
// angle and 66 x 6 coefficients (values beyond the counts are read and discarded); then the
// derived widths, centres, continuum coefficients, layer thicknesses and angle cosines.
// status: OLR_LOAD_OK or the first limit met (reading stops there); each failure is logged
// (106827364) with its reason. The caller ends the run on a non-zero status.
void load_olr(const int32_t& unit, int32_t& status);

// Outgoing longwave radiation of `state` (clear-sky clrolr and cloudy olr) on the retrieval
// grid pgrid(1..nlev) (nlev = 100, the l2h_ret grid): olr and clrolr of the state, 2.0 in
// olr and clrolr of `err`. rc: OLR_RC_OK; OLR_RC_RANGE (the computed values are kept);
// OLR_RC_MAPPING or OLR_RC_SURFACE (olr and clrolr stay 0). A state whose nSurfSup is not a
// level of the grid from 2 on cannot be mapped.
void ret_olr(level2_data& state, level2_data& err, const int32_t& nlev, const float* pgrid, int32_t& rc);

// Water-vapour continuum coefficients of a band centred at nu.
void olr_h2ocnt(const float& nu, float& cs, float& cf, float& t0);

// j: the index of grid(1..n) (ascending pressures) of the level at or below x, searching the
// intervals downward from m - 1: j = i where grid(i) = x, else j = i + 1 for the first interval
// (grid(i), grid(i + 1)) that brackets x; 0 when x > grid(n) or nothing brackets x.
void olr_findlev(const int32_t& n, const int32_t& m, const float* grid, const float& x, int32_t& j);

// The value at pressure x from levels l - 1 and l of v on grid, linear in ln p: key 1
// v(l) + s (ln x - ln grid(l)), key 2 v(l) - s (ln x - ln grid(l)), with s the slope between
// the two levels. At l = 1 (x at the top level itself) the value is v(1).
void olr_interpol(const float* grid, const float* v, const int32_t& l, const float& x, float& out,
                  const int32_t& key);

// Band values out(1..olr_nband) from n hinge values: the mean of the hinge values inside each
// band (edges included), bands without any filled from their neighbours (up to 100 sweeps),
// 0.95 for any band still without a value.
void olr_getsemis(const int32_t& n, const float* freq, const float* emis, float* out);

// Maps a state on the retrieval grid onto the model levels: the surface level nsfc, the
// cloud levels nclev and temperatures tcld (a cloud top at or below 0, at or below the
// deepest model level, or below the surface is put at the surface: pcldtop := psurf), and
// tin, watin, ozoin at model levels 1..nsfc. lowlev is the lowest usable retrieval level.
// Returns 0, or OLR_RC_MAPPING when a level or cloud top is not bracketed.
int32_t olr_getprof(const int32_t& nlev, const int32_t& lowlev, const float* pobs, const float* tair,
                    const float* h2ocd, const float* ozocd, const float& psurf, const float& tsurf,
                    const int32_t& ncld, float* pcldtop, int32_t& nsfc, int32_t* nclev, float* tcld, float* tin,
                    float* watin, float* ozoin);

// The band transfer: clear-sky and cloudy outgoing longwave radiation (W/m2) from the state on
// the model levels 1..nsfc, the band surface emissivities semis(1..olr_nband), and ncld cloud
// layers (fraction cldfrc, top pcldtop at level nclev, temperature tcld, band emissivities
// cemis(b, c) at [c - 1][b - 1]).
void veskolr(const float& psurf, const float& tsurf, const int32_t& nsfc, const float* tin, const float* watin,
             const float* ozoin, const float* tcld, const float* semis, const int32_t& ncld, const int32_t* nclev,
             const float* cldfrc, const float* pcldtop, const float (*cemis)[OLR_BANDS], float& clrolr, float& olr);
