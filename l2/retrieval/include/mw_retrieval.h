// The microwave-only retrieval of level 2: its start-up (ulm_initialize), the per-footprint
// driver (ret_driver_mw), the retrieval of one footprint (ulm_mw_retrieval) with its
// iteration control (profil3), the humidity and temperature steps (profrh, proft) with
// their radiative transfer (wtg2, wt3), the configuration blocks `ulm_ret_control` and
// `hsb_coef`, the run-long counter `precip_count`, and the small vector and matrix routines
// the steps use.
//
// Channels are numbered 1-15 AMSU-A, 16-20 HSB slots 1-5 (slot 1, channel 16, carries no
// measurement; AMSU-A channel 7 is never used). Every argument is passed by reference;
// arrays by their first element, counted from 1 in the descriptions; matrices column by
// column. Single precision except where double precision is named.
#pragma once
#include <cstdint>

#include "level2_records.h"
#include "mw_models.h"

inline constexpr int32_t ULM_LEVELS = 101;        // 100 retrieval levels and the surface
inline constexpr int32_t ULM_LAYERS = 56;         // water layers
inline constexpr int32_t ULM_MOIST_STATE = 61;    // moisture-state elements
inline constexpr int32_t ULM_HUMIDITY_CHANNELS = 8;
inline constexpr int32_t ULM_TEMPERATURE_CHANNELS = 11;   // AMSU-A 4-14
inline constexpr int32_t ULM_HSB_SPOTS = 9;
inline constexpr int32_t ULM_LID_SPOT_WEIGHTS = 2013;
inline constexpr int32_t ULM_LID_APRIORI = 2012;

// Block `ulm_ret_control`: the a-priori statistics of the retrieval, filled once by
// ulm_initialize from file 2012.
struct ulm_ret_control_block {
  int32_t nlev;                              // always 101
  int32_t nlay;                              // always 56
  float pres[ULM_LEVELS];                    // hPa, top to bottom; element 101 becomes the
                                             // footprint's surface pressure in every profil3
  float tmean[ULM_LEVELS];                   // K; read, used by no computation
  float tcov[ULM_LEVELS * ULM_LEVELS];       // K2, (i, j) at (i-1) + (j-1) * 101; row and
                                             // column 101 rewritten by every profil3
  float hmean[ULM_LAYERS];                   // percent; read, used by no computation
  float hcov[ULM_LAYERS * ULM_LAYERS];       // percent2, column by column
};
static_assert(sizeof(ulm_ret_control_block) == 4 * (2 + 2 * 101 + 101 * 101 + 56 + 56 * 56));
extern ulm_ret_control_block ulm_ret_control;

// Block `hsb_coef`: weight (l, k) of HSB spot l (1-9, scan-set record order) for the AMSU-A
// footprint at position k (1-30) of the scan line, at hsb_coef[k - 1][l - 1]; from file 2013.
extern float hsb_coef[L2_FOOTPRINTS][ULM_HSB_SPOTS];

// Footprints seen with a 50-km rain rate above 0.5 since the run started (diagnostics only).
extern int32_t precip_count;

// ---------------------------------------------------------------------------------------
// Fixed tables of the stage.

// Tuning uncertainty of each channel, K.
inline constexpr float ULM_DTUN[MW_CHANNELS] = {1.0f, 1.0f, 1.0f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f,
                                                0.3f, 0.3f, 0.3f, 0.5f, 1.0f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
// Residual thresholds of the final test, K.
inline constexpr float ULM_RES_TH[MW_CHANNELS] = {5.0f, 5.0f, 5.0f, 1.0f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f,
                                                  0.8f, 1.1f, 1.5f, 2.4f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f};
// Blending weights of layers 45-54 of the water-vapour product.
inline constexpr float ULM_TAIL[10] = {0.1014f, 0.2003f, 0.2971f, 0.3917f, 0.4842f,
                                       0.5748f, 0.6634f, 0.7501f, 0.8351f, 0.9184f};
// HSB scan line (1-3) of each of the nine HSB spots.
inline constexpr int32_t ULM_INDEX_HSB[ULM_HSB_SPOTS] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
// By surface class 1-7: error of the total cloud liquid (kg/m2), surface-brightness
// uncertainty (K), relative vapour and liquid uncertainties.
inline constexpr float ULM_DCLOUDTYPE[7] = {0.15f, 0.05f, 0.08f, 0.02f, 0.05f, 0.05f, 0.05f};
inline constexpr float ULM_DTSBTYPE[7] = {2, 2, 4, 4, 4, 4, 4};
inline constexpr float ULM_DWVTYPE[7] = {0.25f, 0.1f, 0.25f, 0.1f, 0.1f, 0.1f, 0.1f};
inline constexpr float ULM_DWLTYPE[7] = {0.5f, 0.2f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
// Correlation of the surface-air element with the lowest level in the temperature covariance.
inline constexpr float ULM_DCORR = 0.9f;

// ---------------------------------------------------------------------------------------
// The five channel vectors of a footprint: observed brightness temperature (K), its noise
// (K), the use flag (1.0 used, 0.0 not), the tuning correction subtracted from the
// observation (K) and the tuning uncertainty (K); element c - 1 holds channel c.
struct mw_channel_vectors {
  float tbvec[MW_CHANNELS];
  float dtb[MW_CHANNELS];
  float valid[MW_CHANNELS];
  float tuning[MW_CHANNELS];
  float dtun[MW_CHANNELS];
};

// The working values of one footprint: the inputs of profil3 (first block), then what it
// leaves (the rest). ulm_mw_retrieval keeps one saved instance, overwritten by every
// footprint.
struct ulm_footprint {
  mw_channel_vectors ch;
  float tct;                                 // lowest temperature of cloud liquid, K (253)
  float fovlat, fovlon;                      // degrees
  float secant;                              // 1 / cos of the AMSU-A zenith angle
  float s2scan;                              // sin2 of the AMSU-A scan angle
  float land_frac, land_frac_err;
  float psurf;                               // hPa
  int32_t nlev;                              // last retrieval level above the surface
  float tm[L2_LEVELS];                       // first-guess temperatures, K
  float rhm[ULM_LAYERS];                     // first-guess relative humidities, percent

  float tair[ULM_LEVELS];                    // levels 1-100 and the surface air, K
  float rhstate[ULM_MOIST_STATE];            // see profil3
  float tsb[MW_HINGES];                      // surface brightness at the hinges, K
  float tsb_base[MW_HINGES];
  float func1[MW_HINGES], func2[MW_HINGES];
  float surf_cov[MW_SURF_PARAMS * MW_SURF_PARAMS];
  int32_t lambertian;
  int32_t nsurf_type;                        // surface class 0-7
  float conc_ice;                            // frozen fraction
  float secratio;                            // reflected-path secant ratio, -9999 Lambertian
  float dtsb, dwv, dwl, dsref;               // nuisance uncertainties of the temperature step
  float bfield2, cbth2;                      // squared field (gauss2), squared cosine of its angle
  float wvcd[ULM_LEVELS], wlcd[ULM_LEVELS];  // columns of the water layer above each level, g/cm2
  int32_t ice[ULM_LEVELS];                   // cloud-ice flags
  float totwatv, totwatl;                    // total columns, g/cm2
  int32_t niter60, niter183;                 // temperature and humidity updates
  float residual[MW_CHANNELS];               // observed - tuning - computed, K
  float sumsq60, sumsq183;                   // normalised residual sums
  int32_t scat_flag;
  int32_t ret;                               // return code
  float matvsx[ULM_MOIST_STATE * ULM_MOIST_STATE];   // moisture a-priori covariance
};
extern ulm_footprint ulm_work;

// ---------------------------------------------------------------------------------------
// Start-up and driver.

// Reads the HSB spot weights (2013) into `hsb_coef` and the a-priori statistics (2012) into
// `ulm_ret_control`. Returns only on success (every failure is logged and ends the run);
// `status` is left as it is.
void ulm_initialize(int32_t& status);

// Runs the microwave-only retrieval of footprint `footprint` (1-30) of scan set `scan`
// and fills its level-2 records: l2d_mw (result), l2d_zorb_err (two errors), l2d_best,
// l2d_guess, l2d_zorb_mwret (copies), l2d_pliv, l2d_zorb (failure marks); retcodes(footprint)
// becomes 0, or -1 when the retrieval failed.
void ret_driver_mw(const int32_t& footprint, const int32_t& scan, int32_t* retcodes);

// The retrieval of one footprint from its AMSU-A record and nine HSB records (scan-set
// record order), with the first guess in `result` (l2d_mw): result out in `result`, the
// errors of the total water and cloud liquid in `err`, the return code (bits: 1 moisture
// rejected, 2 temperature rejected, 4 excessive liquid, 8 insufficient channels, 16 numerical
// failure, 32 surface brightness above the surface air temperature, 64 stratospheric
// residual) in `code`. Reads the line states of `scan_set_hdr`, the noise of `freqs` and
// the blocks of ulm_initialize.
void ulm_mw_retrieval(const amsu_l1b_footprint& amsu, const hsb_l1b_footprint* hsb, level2_data& result,
                      level2_data& err, int32_t& code);

// The iteration control: from the inputs of `fp` (channel vectors, geometry, surface,
// first guess) and the pressure grid and covariances of `ulm_ret_control` (element 101 of
// the grid and row and column 101 of the temperature covariance rewritten), alternates the
// surface model, the humidity step and the temperature step, then runs the final tests.
// A non-zero fp.ret on entry (a footprint that failed its set-up) ends it after the first
// surface-model pass with that code. A surface level that ulm_surface_level_ok refuses ends
// it at once with code 16, nothing else set.
void profil3(ulm_footprint& fp);

// The final tests of profil3 on what the iteration left in fp (residuals, columns,
// temperatures, surface brightness, surface pressure): the total columns totwatv and
// totwatl, the scattering flag with the cloud-ice flags, and the return code in fp.ret from
// the residual thresholds (those of channels 4 and 5 raised by 4 K and 0.5 K as the surface
// pressure falls from 1000 to 600 hPa), the liquid and the surface brightness.
void ulm_final_tests(ulm_footprint& fp);

// True when nlev, the last retrieval level above the surface, leaves at least one water
// layer above the surface and the surface within the grid (44..99).
constexpr bool ulm_surface_level_ok(int32_t nlev) { return nlev >= MW_WATER_TOP && nlev < L2_LEVELS; }

// ---------------------------------------------------------------------------------------
// Retrieval steps.

// Radiative transfer through n layers (direct-path transmittances tau(1..n), reflected-path
// taur(1..n), level temperatures t(1..n): layer 1 radiates at t(1), layer j at
// (t(j-1) + t(j)) / 2) over a surface of brightness tsb and reflectivity ref, with the
// cosmic background tcb: the brightness temperature tb, its derivatives gdirect(j) and
// gref(j) with respect to the direct-path and reflected-path optical depths of layer j, and
// wsb, its derivative with respect to tsb at the fixed surface temperature tsb / (1 - ref).
// Transmittance products in double precision.
void wtg2(const int32_t& n, const float* tau, const float* taur, const float* t, const float& tsb, const float& tcb,
          const float& ref, float* gdirect, float* gref, float& wsb, float& tb);

// The same radiative transfer with the reflectivity max(0, 1 - tsb / ts) of the surface air
// temperature ts: tb, its derivatives w(j) with respect to the level temperatures, wsurf
// with respect to ts and wsb with respect to tsb. A cumulative transmittance stops being
// multiplied once it is below 1e-10.
void wt3(const int32_t& n, const float* tau, const float* taur, const float* t, const float& ts, const float& tsb,
         const float& tcb, float* w, float& wsurf, float& wsb, float& tb);

// The humidity step: forward model of channels 1, 2, 3, 15, 17-20 at the moisture state
// rhstate (61: relative humidities of the 56 water layers, surface offset, the two shape
// amplitudes, the liquid threshold, the reflected-path ratio minus 1) with the temperatures
// tair (101) held, residuals into residual(ch), sumsq183, convergence convrh, and in modes 1
// and 2 one update of rhstate with its vapour and liquid columns wvcd, wlcd (by lower level),
// tsb and secratio. pgrid: the 101 pressures (element 101 the surface). convt: the
// temperature step's last convergence. error: 0, 22 no valid channel, the Cholesky info of
// a failed factorisation, or -1 when the absorption of a channel failed.
void profrh(const mw_channel_vectors& ch, float* tsb, const float* tsb_base, const float* func1, const float* func2,
            const float& tct, const float* pgrid, const float* tair, const float& dtvec, float* rhstate, float* wvcd,
            float* wlcd, const float* matvsx, const float& secant, float& secratio, const int32_t& nlev,
            float* residual, float& sumsq183, int32_t& error, const int32_t& convt, int32_t& convrh,
            const int32_t& mode, int32_t& niter183);

// The temperature step: forward model of AMSU-A channels 4-14 at the temperatures tair (101)
// with the moisture held (its uncertainties dtsb, dwv, dwl, dsref carried as noise),
// residuals into residual(ch), sumsq60, convergence convt, and in modes 1, 2 and 4 one update
// of tair. convt_last: the step's own last convergence (the absorption is recomputed while it
// is 0). tcov: the 101 x 101 temperature covariance. error: 0, 21 no valid channel, the
// Cholesky info of a failed factorisation, or -1 when the absorption of a channel failed.
void proft(const mw_channel_vectors& ch, const float& bfield2, const float& cbth2, const float* tsb,
           const float& dtsb, const float& dwv, const float& dwl, const float& dsref, const float* pgrid, float* tair,
           const float* wvcd, const float* wlcd, const float* tcov, const float& secant, const float& secratio,
           const int32_t& nlev, float* residual, float& sumsq60, int32_t& error, const int32_t& convt_last,
           int32_t& convt, const int32_t& mode, int32_t& niter60);

// ---------------------------------------------------------------------------------------
// Vector and matrix routines (products formed by sdot).

void vcopy(const float* x, float* y, const int32_t& n);                  // y = x
void vadd(const float* x, const float* y, float* z, const int32_t& n);    // z = x + y
void vsub(const float* x, const float* y, float* z, const int32_t& n);    // z = x - y
void vclr(float* x, const int32_t& n);                                   // x = 0
void vmultk(float* x, const float& k, const int32_t& n);                 // x = k x
float vsum(const float* x, const int32_t& n);                            // x(1) + ... + x(n)
// w(1..n) = A (n x m) v(1..m).
void mrmltv(const float* a, const int32_t& n, const int32_t& m, const float* v, float* w);
// P (n x m) = A (n x k) B (k x m), k = min(k1, k2), B with leading dimension k2.
void mmult(const float* a, const int32_t& n, const int32_t& k1, const float* b, const int32_t& k2, const int32_t& m,
           float* p);
// P (n x m) = A (n x k) B', B being m x k.
void mmabt(const float* a, const int32_t& n, const int32_t& k, const float* b, const int32_t& m, float* p);
