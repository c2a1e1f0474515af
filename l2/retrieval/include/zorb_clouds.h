// Cloud clearing of one field of regard: the clearing pass etacheck, the clearing parameters
// (cloudmat2, eta_cal2), the choice of channels that are averaged instead of cleared (avchan)
// and the cloud heights and fractions (cloudhgt); the surface hinge tables of the passes.
//
// The cleared radiance of channel i from the radiances R_1..R_n of the n spots:
//   R_cc(i) = mean(i) + sum over m of eta(m) (mean(i) - R_(n-m+1)(i))
// (eta in reverse spot order). The etas come from a weighted least-squares fit of the spot
// differences to the clear-minus-observed radiances of the good cloud-clearing channels, in
// the eigenvector space of the normal matrix, keeping at most four components whose
// eigenvalue is above 25.
//
// Pass counter: -1 on entry to the initial pass (0 inside), 0 and 1 for the final pass (1 and
// 2 inside), 2 inside the final retrieval (3 inside); etacheck increments it on entry.
//
// Conventions: every argument by reference; arrays documented 1-based hold element i at
// [i - 1]; matrices column by column with the leading dimension stated. Work storage is
// static: nothing here is re-entrant.
#pragma once
#include <cstdint>

#include "l1b_records.h"
#include "level2_records.h"
#include "ret_parm.h"
#include "zorb_steps.h"

inline constexpr int32_t CLD_CHANNELS = 90;    // good cloud-clearing channels; leading dimension
inline constexpr int32_t CLD_SPOTS = 9;        // spots; leading dimension of the eigenvectors
inline constexpr int32_t CLD_COMPONENTS = 4;   // eigen-components of the etas kept at most
inline constexpr int32_t CLD_SAMPLES = 500;    // channel-spot samples of the cloud-height solve
inline constexpr float CLD_EIGEN_MIN = 25.0f;  // smallest eigenvalue of a kept component

// The 42 surface hinge frequencies of the sea-surface model (cm-1) and the six band centres of
// the gridded land emissivities (cm-1).
inline constexpr int32_t MASUDA_POINTS = 42;
inline constexpr int32_t MODIS_BANDS = 6;
extern const float masuda_freq[MASUDA_POINTS];
extern const float modis_freq_wn[MODIS_BANDS];

// The clear state seen by the good cloud-clearing channels (etacheck step 7): chan(1..n) the
// combined channel numbers (infrared channel + 20) in list order; w the forward model of the
// state without cloud for them (w.calc the clear radiance, w.tau the layer transmittances,
// w.taus the solar-path depths, w.rdown, w.rsun, w.tlayer, w.e, w.rho, w.pd).
struct cloud_channels {
  int32_t n;
  int32_t chan[CLD_CHANNELS];
  step_channels w;
};

// The error terms of the clear radiance of each good channel (radiance units), as the noise
// model of the clearing and of the cloud heights uses them: water perturbation (diffw),
// skin temperature (diffs), solar reflectivity (diffr), surface emissivity (diffe) and
// temperature perturbation (difft); dbdt(k) = dB/dT at the brightness temperature of the
// clear radiance.
struct cloud_terms {
  float diffw[CLD_CHANNELS], diffs[CLD_CHANNELS], diffr[CLD_CHANNELS], diffe[CLD_CHANNELS], difft[CLD_CHANNELS];
  float dbdt[CLD_CHANNELS];
};

// The good cloud-clearing channels: each infrared entry of the cloud-clearing list (combined
// number above 20) whose radiance is good (isVeskBadRad false) in every spot 1..numfov, in
// list order, into chan(1..). Returns their count; more than CLD_CHANNELS ends the run
// (message naming module and tag).
int32_t cloud_good_channels(const vesk_l1b_footprint* spots, int32_t* chan, const char* module, const char* tag);

// The error terms of the good channels for the state: skin-temperature error max(error of
// TSurfStd, 0.2 K); emissivity errors the means of max(emiserr, 1e-6) over the retrieval
// hinges below 1900 cm-1 and at or above it, reflectivity error the mean of
// max(rhoerr_hinge, 1e-6) over the hinges above 1900 cm-1; water x (1 + max(0.5 error,
// 0.05)) (transmittances computed afresh) and temperature + max(0.5 error, 0.05) (through the
// transmittances of ch) on the levels 1..nSurfSup.
void cloud_error_terms(const level2_data& state, const level2_data& err, const ret_parm& rp, const cloud_channels& ch,
                       cloud_terms& t);

// One clearing pass on `state` (l2d_cc, l2d_best or l2d_zorb) with the spots 1..numfov
// (the copies in rp.spots): pass incremented; the cloud heights (cloudhgt), the etas
// (cloudmat2), the cleared radiances, their noise and tuning corrections into the cleared
// record cc, the noise of each valid cleared channel into qnedn(1..2378), and the ret_parm
// members of the clearing. rc 0, or 16 with failflag set (fewer than 0.85 x nchcld good
// channels: qualcld -9999, ampl_eta 1; a cloud-height or eigen-solver failure) or without
// it (first eta within 1 of 9999). On a failure the cleared record is not written.
void etacheck(level2_data& state, const vesk_l1b_footprint* spots, vesk_l1b_footprint& cc, int32_t& pass,
              float& ampl_eta, int32_t& rc, ret_parm& rp, level2_data& err, const int32_t& ifov, float& qualcld,
              int32_t& failflag, float* qnedn);

// The etas of the pass: eta(1..9) of rp (reverse spot order), etavar, the residual
// diagnostics ccresid, mainchan, mainresid, mainbtdiffraw, mainbtdiff; nzeta the components
// kept, u (9 x 9, leading dimension 9) their eigenvectors, bigeig the largest eigenvalue.
// failflag is set when the eigen-decomposition fails. ch: the clear state of the good
// channels (etacheck step 7), terms their error terms (cloud_error_terms). More than
// CLD_CHANNELS good channels, or numfov above 3 and not 9, end the run.
void cloudmat2(const int32_t& pass, const level2_data& state, const vesk_l1b_footprint* spots, ret_parm& rp,
               int32_t& nzeta, double* u, const int32_t& ifov, int32_t& failflag, const cloud_channels& ch,
               const cloud_terms& terms, float& bigeig);

// Weighted least squares of the etas in the eigenvector space of the normal matrix:
// ndim spots, nsampl sample channels ivcld2(1..nsampl) into the rows of smat (90 x 9: row k,
// spot column m) and diffrad (90); chwgt (90 x 90) the inverse error covariance of the sample
// channels. Out: etapass(1..ndim), dmin(1..2) = 25, nzeta, u (9 x 9: the eigenvectors, in: any),
// etavar(1..9) (1 / eigenvalue of a kept component), lambda(1..ndim) the eigenvalues in
// descending order, uamat1 (9 x 90: component j, sample k at [(j-1) + (k-1) 9]); failflag
// receives dtqli's error flag. pass is not used.
void eta_cal2(const int32_t& ndim, const int32_t& nsampl, const int32_t* ivcld2, const float* smat, const int32_t& pass,
              const float* chwgt, const float* diffrad, float* etapass, float* dmin, int32_t& nzeta, double* u,
              double* etavar, double* lambda, double* uamat1, int32_t& failflag);

// tryavg(i) := 1 for the channels i = 1..nchan whose sensing pressure (senspres, leading
// dimension ld, view-angle column 16 - ifov for footprints 1..15 and ifov - 15 for 16..30)
// is below max(p_top - 100, 101) hPa, else 0. p_top is 1000 hPa, or with useclhtret the
// smallest top pcld(k) of the ncld layers with pcld(k) >= 0 and cldfrc(k) > 0.
void avchan(const int32_t& nchan, const int32_t& ncld, int32_t* tryavg, const int32_t& useclhtret,
            const float* senspres, const int32_t& ifov, const float* pcld, const float* cldfrc, const int32_t& ld);

// Cloud-top pressures and cloud fractions of two black layers for the field of regard, from
// the spot radiances of the good channels of ch that show spot-to-spot contrast: one mean
// spot in passes 0 to 2 (copied to all spots), each spot in pass 3. Results into the cloud
// fields of state (PCldTopStd, cldfrc_mean, cldfrc_spot, final_cloud_ret) and of err.
// resid, residold, noiset: the solver's convergence measures; qualcld its quality; failflag
// its return code (and 1 when the samples exceed CLD_SAMPLES: a warning, no solve).
void cloudhgt(level2_data& state, const vesk_l1b_footprint* spots, const int32_t& pass, float& resid, float& residold,
              float& noiset, const ret_parm& rp, level2_data& err, const int32_t& ifov, float& qualcld,
              int32_t& failflag, const cloud_channels& ch, const cloud_terms& terms);
