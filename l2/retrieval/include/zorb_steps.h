// The physical retrieval steps of the final retrieval and the frame they share.
//
// A step improves one group of variables of a footprint's state by at most ten damped
// least-squares solves (retreig) of computed against observed brightness temperatures. The
// frame, common to every step:
//   screening      step_screen: the good channels of the step's list, in list order; too few
//                  (below 0.85 of the list) fail the step before it starts;
//   no cloud       the forward model's cloud description (step_cloud_top, step_cloud_zero);
//   perturbations  step_perturbation_shape, step_water_state, step_liquid_profile: the water,
//                  liquid-water and temperature perturbations of the noise model;
//   noise          step_covariance: the channel noise covariance (instrument variance, the
//                  perturbation effects, 0.1 K, the model error and the cloud-clearing term
//                  of two infrared channels) and its inverse;
//   convergence    step_convergence: the test made before every solve after the first;
//   QA support     step_qa_label, step_qa_write: labelled records of the QA-support file.
//
// Combined channel numbers: 1-15 AMSU-A, 16-20 HSB, 21 and up infrared channel n + 20. Work
// arrays hold up to STEP_CHANNELS channels (the leading dimension of every channel-indexed
// matrix) and STEP_FUNCTIONS functions. Arrays documented 1-based hold element i at [i - 1].
// Work storage is static: nothing here is re-entrant.
#pragma once
#include <cstdint>

#include "l1b_footprints.h"
#include "l1b_records.h"
#include "l2_rta.h"
#include "level2_records.h"
#include "ret_parm.h"
#include "zorb_deriv.h"

inline constexpr int32_t STEP_CHANNELS = 200;    // channels of a step; leading dimension
inline constexpr int32_t STEP_FUNCTIONS = 25;    // functions of a step
inline constexpr int32_t STEP_MAX_ITER = 10;     // solves of a step
inline constexpr int32_t STEP_CLOUD_LAYERS = 8;  // cloud layers of the forward model
inline constexpr int32_t STEP_LABEL = 128;       // characters of a QA-support label

// The forward model's description of no cloud: 8 layers at 100 hPa with fraction,
// emissivity and reflectivity 0.
extern const float step_cloud_top[STEP_CLOUD_LAYERS];
extern const float step_cloud_zero[STEP_CLOUD_LAYERS];

// True when x is the fill value: |x / -9999 - 1| < 1e-6.
bool step_is_fill(const float& x);

// The observation of combined channel c: AMSU-A and HSB brightness temperatures (K),
// infrared radiances of the cloud-cleared record; and its tuning correction.
float step_observed(const int32_t& c, const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu,
                    const hsb_l1b_footprint& hsb);
float step_tuning(const int32_t& c, const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu,
                  const hsb_l1b_footprint& hsb);

// Channel frequency of combined channel c: cm-1 (infrared) or GHz (microwave).
float step_channel_freq(const int32_t& c);

// Screening of the first nlist entries of list (combined numbers): a microwave channel is kept
// when its brightness temperature is not fill (HSB channels only with hsb_allowed), an
// infrared channel when isVeskBadRad says good. The kept channels go to kept(1..) in list
// order; the count is returned. rcode := 1 when the count is below 0.85 x nlist (single
// precision), otherwise rcode is not touched. More than STEP_CHANNELS kept channels is a
// configuration the start-up refuses; the list is cut there.
int32_t step_screen(const int32_t* list, const int32_t& nlist, const vesk_l1b_footprint& cc,
                    const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb, const bool& hsb_allowed,
                    int32_t* kept, int32_t& rcode);

// The perturbation shape w(1..100) of the noise model on the trapezoids of the level list
// lev(1..nlev) down to surface level nsurf (50 hPa least distance): slab values from the top
// index (nptr - 1) downwards +2, +2, +2, 0, -2, -2, -2, 0 repeating, mapped to the levels with
// both half-weight switches set and clamped to [-1, 1]. Returns false (w all 0) when the list
// gives fewer than two pointers.
bool step_perturbation_shape(const int32_t& nlev, const int32_t* lev, const int32_t& nsurf, float* w);

// out := state with H2OCDSup(k) x (1 + err.H2OCDSup(k) w(k)) in layers 1..nSurfSup.
void step_water_state(const level2_data& state, const level2_data& err, const float* w, level2_data& out);

// The perturbed liquid-water profile lw(1..100) of the noise model (layers beyond nSurfSup
// keep the state's). L0: the state's liquid to the surface (the bottom layer by its share
// above PSurfStd); nearly clear when L0 x 2.9914937e-23 < 0.01. Per layer, lwCDSup x (1 + the
// error record's lwCDSup), raised to a(k) when nearly clear, where a(k) = (2 RH - 1) 0.05
// H2OCDSup at 250 K and warmer (RH from watsat on the layer), else 0; nonneg_a limits a(k) to
// at least 0. An added liquid above 0.02 (same unit as the test) scales every layer's change
// down to it.
void step_liquid_profile(const level2_data& state, const level2_data& err, const bool& nonneg_a, float* lw);

// The noise covariance of n kept channels chan(1..n) and its inverse.
//   var(l)           instrument variance, K^2
//   eff[e](l)        the perturbation effects e = 0..neff-1, K; every one enters the diagonal
//                    as its square; corr[e] weights its products in the off-diagonal (0: none)
//   model(l)         the channel model error, K
//   fac(l)           dT/dB of the channel (1 for microwave channels)
//   cloud_term       add, for two infrared channels k, j, the sum over spots i = 1..numfov of
//                    etaproj_i(k) etaproj_i(j) etavar_i fac(k) fac(j) (ret_parm rp)
// chwgti(l, l) = var + sum eff^2 + 0.1 x 0.1 + model^2; chwgti(k, j) = chwgti(j, k) = sum over
// e of corr[e] eff[e](k) eff[e](j) [+ the cloud term]. chwgt := its inverse by dsymlinv1 (both
// leading dimension ld, at most STEP_CHANNELS). Returns dsymlinv1's error count (0 for a
// regular matrix).
inline constexpr int32_t STEP_EFFECTS = 8;
struct step_noise {
  float var[STEP_CHANNELS];
  int32_t neff;
  float eff[STEP_EFFECTS][STEP_CHANNELS];
  float corr[STEP_EFFECTS];
  float model[STEP_CHANNELS];
  float fac[STEP_CHANNELS];
  bool cloud_term;
};
int32_t step_covariance(const int32_t& n, const int32_t* chan, const step_noise& noise, const ret_parm& rp,
                        const int32_t& numfov, float* chwgti, float* chwgt, const int32_t& ld = STEP_CHANNELS);

// Instrument variance of combined channel c: NEdT^2 (AMSU-A), (NEdT/3)^2 + hsb_sdev^2 (HSB),
// ((NEdN ampl_chan)^2 + clrvar) fac^2 (infrared).
float step_variance(const int32_t& c, const ret_parm& rp, const float& fac);

// The channel model error of combined channel c (start-up tables).
float step_model_error(const int32_t& c);

// The convergence test before solve iter (2 and later) on the step's triple:
//   cnorm > 0.75 cnormold   diverged: message 0x065E0803 (print level 2 and above),
//                           cnorm := cnormold; the caller restores its last update;
//   cnorm <= 0.1 cnoise     converged: message 0x065E0804 (print level 2 and above);
//   otherwise               go on.
enum class step_test { go_on, diverged, converged };
step_test step_convergence(ret_conv& cnv, const int32_t& iter, const char* module, const char* step);

// The 128-character label "ScanSet=sss,Footprint=fff,Iteration=ii,Desc=<desc>,File=<file>,
// Line=llll", numbers zero-filled, then one NUL, then blanks.
void step_qa_label(char* label, const int32_t& scan_set_no, const int32_t& fov, const int32_t& iter,
                   const char* desc, const char* file, const int32_t& line);

// Where the steps' QA-support records go: (record type, 128-character label, record size,
// record). Null (the default) writes nothing; the level-2 program installs its writer.
using step_qa_writer = void (*)(const int32_t& type, const char* label, const int32_t& size, const void* record);
extern step_qa_writer step_qa_support;

// When qa_support_output is 1: the label of step_qa_label and the record to step_qa_support
// (type 4 a level2_data record, type 5 a ret_parm record of sizeof_ret_parm bytes).
void step_qa_state(const int32_t& fov, const int32_t& iter, const char* desc, const char* file, const int32_t& line,
                   const level2_data& state);
void step_qa_parm(const int32_t& fov, const int32_t& iter, const char* desc, const char* file, const int32_t& line,
                  const ret_parm& rp);

// The emissivity cap after an update: for each hinge h = hidx(1..nfun), the first-guess
// emissivity at freqemret(h) (getemis_ret on nhinge_emis, freq_fg, emis_fg, rho_fg); when it
// plus emiscorr(h) exceeds 1, emiscorr(h) := 1 - first guess.
void step_emis_cap(ret_parm& rp, const int32_t& nfun, const int32_t* hidx, const float& emismw, const float& ts,
                   const int32_t& fov);

// The forward model of a step for its kept channels (F6.1 of every step), with no cloud.
// The caller sets e and rho (emissrho) and, for microwave channels, the secants; the rest is
// written by step_forward.
struct step_channels {
  float e[STEP_CHANNELS], rho[STEP_CHANNELS];     // surface emissivity and reflectivity (in)
  float calc[STEP_CHANNELS];    // computed radiance (infrared) or brightness temperature (K)
  float bt[STEP_CHANNELS];      // computed brightness temperature (K)
  float fac[STEP_CHANNELS];     // dT/dB: 1/dbdt at bt (infrared), 1 (microwave)
  float diffbt[STEP_CHANNELS];  // observed - computed - tuning, K
  float tdown[STEP_CHANNELS];   // downwelling term of cldy_rad (microwave: brightness temperature)
  float tausun[STEP_CHANNELS];  // solar-path transmittance to the surface (infrared)
  float tau[STEP_CHANNELS][RTA_LAYERS];    // layer-to-space transmittances
  float taur[STEP_CHANNELS][RTA_LAYERS];   // reflected path (microwave), tau again (infrared)
  float taus[STEP_CHANNELS][RTA_LAYERS];   // solar-path optical depths (infrared; 0 microwave)
  float rdown[RTA_CHANNELS];    // ir_rta's downwelling term by infrared channel number
  float rsun[RTA_CHANNELS];     // solar radiance by infrared channel number
  float tlayer[RTA_LAYERS];     // layer temperatures of init_rta
  float pgrid[RTA_LAYERS];
  pdvar pd;
};

// Runs the forward model on state s for chan(1..n): init_rta (full set-up when full_setup),
// then per channel, when comptau is 1, the transmittances (amsutau at sec_amsu or sec_hsb;
// ir_rta and the solar-path transmittance exp(-optical depth at the surface)), and cldy_rad
// with the no-cloud description. Residuals: microwave observed - computed - tuning, fac 1;
// infrared fac = 1/dbdt(nu, brtemp(nu, computed)) and, with tune_info word 0 equal to 1,
// (observed - computed) fac - tuning, else (observed - computed - tuning) fac.
// Returns the number of channels the model could not compute (their residual and Jacobian
// rows are then 0).
int32_t step_forward(const level2_data& s, const int32_t& n, const int32_t* chan, const vesk_l1b_footprint& cc,
                     const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb, const float& sec_amsu,
                     const float& sec_hsb, const int32_t& comptau, const bool& full_setup, step_channels& w);

// The residual rule alone, for one channel: combined channel c, observation, computed value,
// tuning correction, dT/dB.
float step_residual(const int32_t& c, const float& observed, const float& calc, const float& tuning,
                    const float& fac);

// The effect of a perturbed state q on the kept channels chan(1..n), in kelvin: the model of
// step_model.forward on q less base.calc, times base.fac (0 where either is not computed).
// With comptau 1 the transmittances of q are computed afresh (full init_rta set-up); with 0
// the perturbed state is seen through the transmittances held in base. base holds the
// emissivities, reflectivities and the model of the current state; wp is work storage.
void step_effect(const level2_data& q, const int32_t& n, const int32_t* chan, const vesk_l1b_footprint& cc,
                 const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb, const float& sec_amsu,
                 const float& sec_hsb, const int32_t& comptau, const step_channels& base, step_channels& wp,
                 float* out);

// The forward model and the temperature Jacobian the steps call: step_forward and tmpder. A
// test may install others of the same signatures (a linear model, say) and put these back.
struct step_model_hooks {
  decltype(&step_forward) forward;
  decltype(&tmpder) temperature;
};
extern step_model_hooks step_model;

// ---------------------------------------------------------------------------------------
// The steps.

// Temperature step: the temperature profile (TAirSup, layers 1..nSurfSup) as trapezoid
// coefficients between the levels of the temperature group, with emissivity and (by day)
// reflectivity hinge corrections. cc, amsu, hsb: the cloud-cleared, AMSU-A and nine-spot HSB
// records; in, out: the state before and after (status byte final_temp_ret: 0 converged or
// stopped without improvement, 1 not converged in 10 solves or a failed solve, 3 not run);
// rp the footprint's work record; ipass 1 or 2 (channel count nchtemp or nchtemp2); err the
// error record (temperature errors written); fov 1..30; qualtmp the quality of the last
// solve; rcode 0 on entry for a run, 1 too few channels, a singular noise covariance or a
// tiny solver diagonal, 2 a failed eigen-decomposition. Entered with rcode nonzero the step
// copies in to out, sets status 3 and leaves rcode as it is.
void rettmpc(const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb,
             const level2_data& in, level2_data& out, ret_parm& rp, const int32_t& ipass, level2_data& err,
             const int32_t& fov, float& qualtmp, int32_t& rcode);
