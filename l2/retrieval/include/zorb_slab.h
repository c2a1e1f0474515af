// Slab and hinge-point algebra of the final retrieval. A profile correction on the 100-level
// pressure grid is carried as the coefficients of trapezoid functions ("slabs") between
// pointer levels; the surface emissivity and reflectivity as values at hinge wavenumbers,
// interpolated linearly in wavelength (10000/nu) and never across the gap at 1900 cm-1.
//
// Pressure grid p(1..100), hPa, ascending with the level index (level 1 at the top). A pointer
// list ptr(1..n) holds ascending level indices (at most 31); slab i lies between ptr(i) and
// ptr(i + 1), so n pointers carry n - 1 coefficients. A unit coefficient of a middle slab
// gives 0 at ptr(i - 1), 0.5 from ptr(i) to ptr(i + 1) and 0 at ptr(i + 2), linear in ln p on
// the flanks; the top slab's value at ptr(1) is 1 (0.5 with halftop), the bottom slab's value
// from ptr(n) down to level 100 is 1 (0.5 with halfbot).
//
// Combined channel numbers: 1-15 AMSU-A, 16-20 HSB, 21 and up infrared channel n + 20.
// Every argument by reference; arrays by their first element, counted from 1 in the
// descriptions; matrices column by column. Logical switches are 32-bit truth values. Work
// storage is static; no routine allocates or keeps anything between calls.
#pragma once
#include <cstdint>

inline constexpr int32_t SLAB_POINTERS = 31;        // most pointers of one profile
inline constexpr int32_t SLAB_GRID = 100;           // levels of the pressure grid
inline constexpr int32_t UNION_ENTRIES = 100;       // most entries of a union frequency list

// Pointer levels of a step: ptr(1) = lev(1), then lev(i) while it lies above the surface level
// nsurf; at the first lev(i) at or below it the surface becomes an extra pointer when
// p(nsurf) >= p(lev(i - 1)) + delta (hPa), else it replaces the pointer lev(i - 1); the levels
// after it are ignored. When fewer than two pointers result (nlev < 2, no lev(i), i >= 2,
// reaching nsurf, a single pointer, or nsurf outside 1..100) SLAB_NO_SURFACE and SLAB_LEVELS
// are logged and nptr is 0: the calling step fails and the run goes on.
void get_slab_pointers(const int32_t& nlev, const int32_t* lev, const int32_t& nsurf, const float* p,
                       const float& delta, int32_t& nptr, int32_t* ptr);

// Slab coefficients a(1..n-1) to values out(ptr(1)..100) on the grid: hinge values at the
// pointers (the mean of the two neighbouring coefficients; a(1) at the top and a(n-1) at the
// bottom, halved by halftop, halfbot), linear in ln p between the pointers and constant from
// ptr(n) to level 100; out above ptr(1) is not touched. More than 31 pointers end the run
// (SLB2FIN_TOO_MANY). One pointer carries no coefficient: out(ptr(1)..100) := 0.
void slb2fin(const float* a, float* out, const int32_t* ptr, const int32_t& n, const float* p,
             const int32_t& halftop, const int32_t& halfbot);

// Slab means of the profile x(1..100), weighted by ln p (trapezoid rule): out(i), i = 1..n-1,
// over the levels from ptr(i) (level 1 for the first slab) to ptr(i + 1).
void fin2slb(const float* x, float* out, const int32_t* ptr, const int32_t& n, const float* p);

// Function shapes and a-priori slab errors. For the slabs j = j1..jend of the jend + 1
// pointers ptr, column j0 + (j - j1) of F (leading dimension 100) receives levels 1..N of the
// response of a unit coefficient (0 above ptr(1)). When iter <= 1 also the a-priori errors
// out(j0 .. j0 + jend - j1): the least-squares fit of the slab variances to the excess level
// variances s(i)^2 = max(err0(i) - nullerr(i), 1e-5)^2 through the squared shapes.
void err2slab(const int32_t& N, const float* p, const float* err0, const float* nullerr, const int32_t& j1,
              const int32_t& jend, const int32_t* ptr, float* out, const int32_t& halftop, const int32_t& halfbot,
              const int32_t& iter, float* F, const int32_t& j0);

// Slab errors back to the levels: out(i) = base(i) + sqrt(sum over k = 1..jb-ja+1 of
// (e(j0 + k - 1) F(i, j0 + k - 1))^2), i = 1..N.
void slab2err(const int32_t& N, const float* base, const int32_t& ja, const int32_t& jb, const int32_t& j0,
              const float* e, const float* F, float* out);

// Hinge values vals(1..nh) at the ascending hinge wavenumbers hfreq(1..nh) interpolated to the
// channels chan(1..nch) (combined numbers; a microwave channel gets 0) into out(1..nch); the
// wavenumbers come from the channel table. Below the first hinge the first value, above the
// last the last; between the last long-wave hinge (below 1900 cm-1) and 1900 its value, from
// 1900 to the first short-wave hinge that one's value; elsewhere linear in 10000/nu (the
// slope in double precision). A target that no rule covers keeps its output (the caller
// initialises it).
void trape(const int32_t& nch, const int32_t* chan, const int32_t& nh, const float* vals, float* out,
           const float* hfreq);

// The same interpolation to the wavenumbers f(1..nf) into out(1..nf), all in single
// precision.
void trap2(const int32_t& nf, const int32_t& nh, const float* vals, float* out, const float* hfreq, const float* f);

// Union of the frequency lists la(1..na), lb(1..nb), lc(1..nc) (in any order) with the gap
// markers 1899.99 and 1900.01, ascending, into out(1..nout); entries within 1e-7 of one already
// held are not added, out(nout + 1..100) hold -9999. The union stops at 100 entries: a further
// frequency is an overflow, reported by nout = 101 (out keeps the first 100) and a return value
// of 1; otherwise 0.
int32_t union_f(const int32_t& na, const float* la, const int32_t& nb, const float* lb, const int32_t& nc,
                const float* lc, int32_t& nout, float* out);

// Emissivity eout and reflectivity rout at the nu union frequencies ufreq: the corrections
// (evals at the ne frequencies efreq, rvals at the nr frequencies rfreq; 0 when there are none)
// interpolated by trap2, plus the first guess at the nfg hinge points fgfreq (fgemis, fgrho)
// through getemis_ret, each clamped to [0, 1] (undefined: 0); entries nu + 1..100 are -9999.
// Returns 0, or UNION_TOO_MANY (logged, nothing written) when nu is above 100: the footprint
// fails.
int32_t union_v(const int32_t& nfg, const float* fgfreq, const float* fgemis, const float* fgrho, const int32_t& ne,
                const float* efreq, const float* evals, const int32_t& nr, const float* rfreq, const float* rvals,
                const int32_t& nu, const float* ufreq, float* eout, float* rout);
