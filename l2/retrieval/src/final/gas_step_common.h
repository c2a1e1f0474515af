// Routines shared by the gas steps (retwatc, retozonc, retco, retch4, retco2): infrared-only
// screening, the perturbed states and effects of the noise model, the surface hinge
// functions and their updates. Arrays documented 1-based hold element i at [i - 1]. Work
// storage is static: nothing here is re-entrant.
#pragma once
#include <cstdint>

#include "l1b_footprints.h"
#include "level2_records.h"
#include "ret_parm.h"
#include "zorb_steps.h"

namespace gas_step {

inline constexpr int32_t LEVELS = 100;
inline constexpr int32_t MW_LAST = 20;   // combined numbers 1-20 are microwave channels
inline constexpr float DEG = 0.017453292f;

inline bool infrared(int32_t c) { return c > MW_LAST; }

// AMSU-A and HSB records whose every brightness temperature is fill: the infrared-only
// steps give them to the frame, which then never keeps a microwave channel.
const amsu_l1b_footprint& no_amsu();
const hsb_l1b_footprint& no_hsb();

// The infrared channels of the first nlist entries of list, screened as the frame does
// (listed microwave numbers are dropped without a test; rcode := 1 below 0.85 x nlist). A
// list longer than room (the step's channel arrays) is a configuration the start-up refuses;
// it is cut there.
int32_t screen_ir(const int32_t* list, const int32_t& nlist, const int32_t& room, const vesk_l1b_footprint& cc,
                  int32_t* kept, int32_t& rcode);

// The mean of max(rhoerr_hinge, 1e-6) over the reflectivity hinge points above 1900 cm-1;
// 0 when there is none.
float shortwave_rho_error(const ret_parm& rp);

// CO2 departure of the state from the reference of the infrared coefficients, percent.
float co2_percent(const float& co2ppmv);

// out := s with TAirSup(f) + sigma_T(f) shape(f) (sigma_T: the error record's TAirSup) in
// layers 1..nSurfSup.
void temperature_state(const level2_data& s, const level2_data& err, const float* shape, level2_data& out);

// Effect of the perturbed state q on the n kept channels, kelvin: (computed(q) - computed)
// x dT/dB of the base w (brightness temperatures of microwave channels differ directly).
// hold: with the transmittances of w (the temperature effect), else a full model run with
// w's emissivities. A channel the model cannot compute has no effect.
void effect(const level2_data& q, const int32_t& n, const int32_t* chan, const vesk_l1b_footprint& cc,
            const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsb, const float& sec_amsu,
            const float& sec_hsb, const bool& hold, const step_channels& w, step_channels& wp, float* out);

// Skin-temperature effect of kept channel l (1-based) of w on state s with the error sigma:
// infrared e tau_s (B(Ts + sigma) - B(Ts)) dT/dB; microwave e tau_s sigma + (e2 - e) tau_s
// (Ts - Tdown), e2 the microwave emissivity at Ts + sigma (clamped to [0, 1]).
float skin_effect(const int32_t& c, const int32_t& l, const step_channels& w, const level2_data& s,
                  const float& sigma, const ret_parm& rp, const int32_t& fov);

// Microwave-emissivity effect: -(e1 - e) tau_s (Ts - Tdown), e1 the emissivity with
// emismwpar lowered by its error (clamped to [0, 1]); 0 for infrared channels.
float mw_emissivity_effect(const int32_t& c, const int32_t& l, const step_channels& w, const level2_data& s,
                           const float& emis_error, const ret_parm& rp, const int32_t& fov);

// Noise covariance of the infrared-only steps for n kept channels, inverted into chwgt
// (leading dimension ld): diagonal the instrument variance + diffs^2 + diffw^2 + difft^2
// [+ diffr^2] + 0.1^2 + the model error^2; off-diagonal s diffs(k) diffs(j) + the
// cloud-clearing term. diffs: skin temperature (s, err); diffw: the state qw; difft: the state
// qt with the transmittances of w; diffr (when rhoavg > 0 with day) by day above 1900 cm-1:
// solar term x csza of s x solar-path transmittance x dT/dB x rhoavg. Returns dsymlinv1's
// error count.
struct ir_noise_in {
  const level2_data* s;       // the state whose surface and sun the terms use
  const level2_data* err;
  const level2_data* qw;      // water-perturbed state
  const level2_data* qt;      // temperature-perturbed state
  float s_corr;               // weight of the skin-temperature products off the diagonal
  bool reflected;             // with the reflected-sunlight term
  float rhoavg;
};
int32_t ir_noise(const ir_noise_in& in, const int32_t& n, const int32_t* chan, const vesk_l1b_footprint& cc,
                 const ret_parm& rp, const int32_t& fov, const step_channels& w, step_channels& wp, step_noise& nz,
                 float* chwgti, float* chwgt, const int32_t& ld);

// Surface hinge functions of a step: nfun functions at the hinge numbers hidx (of numemret
// or numrhoret hinge points), scale fac, corrections clamped to [-limit, limit].
struct hinge_functions {
  int32_t nfun;
  const int32_t* hidx;
  float fac;
  float limit;
  float* corr;         // emiscorr or rhocorr of ret_parm
  float* err;          // emiserr or rhoerr_hinge
  const float* null;   // emisnull or rhonull
  float* prv;          // rollback copies
};

// A-priori errors of the functions: prior(j) = max(err(h) - null(h), 1e-6) / fac.
void hinge_priors(const hinge_functions& f, float* prior);

// Update by the coefficients coef(1..nfun) and their errors cerr(1..nfun): prv(h) := corr(h);
// corr(h) := clamp(corr(h) + fac coef(j)); err(h) := null(h) + fac cerr(j).
void hinge_update(const hinge_functions& f, const float* coef, const float* cerr);

// Emissivity and reflectivity columns of the steps' Jacobian K (leading dimension ld) from
// column nbeg (1-based) with the transmittances and terms of w; emission at the surface level N
// and skin temperature ts, the sun by csza. flags: the channels' emissivity flags (all 1).
void emis_columns(const int32_t& n, const int32_t* chan, const hinge_functions& f, const int32_t& N,
                  const float& ts, const step_channels& w, int32_t* flags, float* K, const int32_t& nbeg,
                  const int32_t& ld);
void rho_columns(const int32_t& n, const int32_t* chan, const hinge_functions& f, const float& csza,
                 const step_channels& w, const int32_t* flags, float* K, const int32_t& nbeg, const int32_t& ld);

// Message STEP_ITERATION_LIMIT of module at pass or iteration iter.
void iteration_limit(const char* module, const int32_t& iter);

}  // namespace gas_step
