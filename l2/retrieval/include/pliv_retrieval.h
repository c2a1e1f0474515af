// The regression first guess (ret_driver_ifg) and the initial physical retrieval
// (ret_driver_il2) of one footprint, with the routines behind them.
//
// Regression first guess. Predictors: the cloud-cleared radiances of the footprint (or, in
// the class scheme, optionally its spot radiances), its AMSU-A brightness temperatures and
// those of its centre HSB spot, less their tuning corrections when `tune_reg` is on. Two
// schemes, chosen per day/night set by `new_scheme`:
//   pass scheme  (pliv_regression_guess): the training mean over the cloud-cleared record,
//                then up to 10 passes, each of angle-corrected principal-component scores
//                times its coefficient matrix, unpacked by pull_soln_pc;
//   class scheme (pliv_regression_new): eigenvalue-scaled scores, the selected microwave
//                channels and two view-angle terms, evaluated and unpacked by pull_soln_pc1.
// Both rate the cloud-cleared radiances by the part of the predictors the eigenvectors do
// not explain (Initial_CC_score and its ten band sub-scores).
//
// Initial physical retrieval. From the first guess, `niter_temp` linearised iterations of
// the temperature profile and skin temperature, then `niter_h2o` of the water-vapour mixing
// ratios of layers nwatstr..nSurfSup, each a damped least-squares step in the space of the
// leading eigenvectors of the step's block of the background covariance, with analytic
// Jacobians of the cloud-cleared radiances and the microwave brightness temperatures.
//
// Footprint failures become return codes (never an end of the run):
//   1  cloud-clearing score above score_lmt (scoreon)        4  non-positive temperature
//   8  unusable day/night index, surface or level count       32 zero predictor, zero mean
//                                                                or non-positive eigenvalue
//   n  the eigen-solver did not converge for eigenvalue n (physical retrieval)
// Channel numbering: 1-15 AMSU-A, 16-20 HSB, 21-2398 infrared channel ch as ch + 20.
// Arrays documented 1-based hold element i at [i - 1]; matrices are stored column by
// column with the leading dimension given. All work storage is static: nothing here is
// re-entrant.
#pragma once
#include <cstdint>

#include "l2_blocks.h"
#include "level2_records.h"
#include "pliv_ret_control.h"

inline constexpr int32_t PLIV_NSCORE = 200;       // scores computed from the eigenvectors
inline constexpr int32_t PLIV_SUBSCORE_BANDS = 10;
inline constexpr int32_t PLIV_NEIGHBOURS = 10;    // frequency neighbours of a missing predictor
inline constexpr int32_t PLIV_SPOTS = 9;
inline constexpr int32_t PLIV_PREDICTORS = PLIV_NSCORE + PLIV_AMSU + PLIV_HSB + 2;

inline constexpr int32_t PLIV_RC_SCORE = 1;
inline constexpr int32_t PLIV_RC_DN = 8;
inline constexpr int32_t PLIV_RC_SIZE = 8;
inline constexpr int32_t PLIV_RC_ZERO = 32;

// ---------------------------------------------------------------------------------------
// Regression first guess.

// The stage label (blank padded to 100 characters) and a blank second label.
void pliv_stage_label(level2_data& r, const char* label);

// Work arrays of the regression, overwritten by every footprint (visible for tests).
struct pliv_reg_work {
  float veskx_cc[PLIV_IR];                        // predictor radiances of the cloud-cleared record
  float amsux[PLIV_AMSU];
  float mhsx[PLIV_HSB];
  float veskx[PLIV_SPOTS][PLIV_IR];               // spot radiances (class scheme)
  float lss_pc[PLIV_PASSES][PLIV_LSS_ROWS];       // per pass: solution 1..100, scores 101..301
  float pc_new[PLIV_NSCORE];                      // angle-corrected scores
  float pcrad[PLIV_PREDICTORS];                   // class scheme: scores, then the predictor vector
  float bt[PLIV_IR];                              // normalised predictors
  float radx[PLIV_IR];                            // radiances of the class scheme's source
  int32_t radflag[PLIV_IR];                       // 1: predictor j is missing
  int32_t bad_chan_indx[PLIV_IR];                 // the missing predictors, in order
  int32_t nbad;
  float sqrtev[PLIV_NSCORE];
};
extern pliv_reg_work pliv_fg_work;

// Stage driver of footprint fp (1..30) of scan set ss: labels, the scheme of the day/night
// set of l2d_cc[fp], the flags of l2d_guess, l2d_pliv, l2d_best, l2d_zorb_mwret and
// l2d_cc, the copies of a successful guess into l2d_pliv and l2d_best, and the
// cloud-clearing scores. ret_initial(fp) receives the code (0 success).
void ret_driver_ifg(const int32_t& fp, const int32_t& ss, int32_t* ret_initial);

// Pass scheme: hsb = the nine HSB spots (the fifth is used).
void pliv_regression_guess(const vesk_l1b_footprint& cc, const amsu_l1b_footprint& amsu, const hsb_l1b_footprint* hsb,
                           const level2_data& cc2, level2_data& guess, const int32_t& fp, const int32_t& ss,
                           int32_t& rc);
// Class scheme: spots = the nine infrared spots (the fifth is the centre).
void pliv_regression_new(const vesk_l1b_footprint* spots, const vesk_l1b_footprint& cc,
                         const amsu_l1b_footprint& amsu, const hsb_l1b_footprint* hsb, const level2_data& cc2,
                         level2_data& guess, const int32_t& fp, const int32_t& ss, int32_t& rc);

// Copies cc2 into the guess and, in the pass scheme, the training mean over it; a training
// mean of more than 603 values ends the run; a level count other than llev is reported and
// replaced by llev. A day/night index of cc2 other than 1 or 2 is reported: rc = 8.
void get_training_mean(const level2_data& cc2, const vesk_l1b_footprint& cc, level2_data& guess, int32_t& rc);

// Pass p of the pass scheme: predictors from the work arrays, 200 scores into rows 101..300
// of column p of lss_pc, the cloud-clearing score into the guess and its test.
void calc_pc(const int32_t& p, level2_data& guess, const int32_t& fp, const int32_t& ss, int32_t& rc);
// Class scheme: predictors (missing infrared ones repaired from their frequency neighbours
// and the leading scores), scores, cloud-clearing score, the predictor vector pcrad(1..ncr)
// with scanang the centre spot's view angle (degrees), and the score test.
void calc_pc1(level2_data& guess, const float& scanang, const int32_t& fp, const int32_t& ss, int32_t& ncr,
              int32_t& rc);

// The (at most) nuse predictors nearest in frequency to f among freq(1..n): from the sorted
// position jb with freq(jb) <= f < freq(jb + 1), a window of nuse positions from
// max(1, jb - nuse/2), moved back to end inside 1..n, that passes over jb. idx(1..count)
// receives the predictor numbers; the count is returned (n - 1 or n when n <= nuse).
int32_t fill_ch(const float* freq, const int32_t& n, const float& f, const int32_t& nuse, int32_t* idx);

// y(i) = sum over k = 1..ncol of a(i, k) x(k), i = 1..nrow, summed in double precision; a
// has leading dimension lda. ncol < 1 gives zeros. ncola different from nx ends the run.
void mtx_vec_mul(const float* a, const int32_t& lda, const int32_t& ncola, const float* x, const int32_t& nx, float* y,
                 const int32_t& nrow, const int32_t& ncol);

// ---------------------------------------------------------------------------------------
// Initial physical retrieval.

inline constexpr int32_t PRET_CHANNELS = 500;     // used channels
inline constexpr int32_t PRET_STATE = 101;        // state elements of a step (100 levels and the skin)
inline constexpr int32_t PRET_COLUMNS = 201;

// Work record of the physical retrieval: kmat(c, e) at kmat[e - 1][c - 1] (leading
// dimension 500); vmat(i, k) at vmat[k - 1][i - 1] (leading dimension 101).
struct pliv_pret {
  float kmat[PRET_COLUMNS][PRET_CHANNELS];
  float rvec[PRET_CHANNELS];                      // observed - computed - tuning
  int32_t nused;
  float qmix[L2_LEVELS];                          // water mass mixing ratio of each layer, g/kg
  float chnoise[PRET_CHANNELS];                   // radiance (infrared) or K (microwave)
  float evals[PRET_STATE];                        // decreasing
  float vmat[PRET_STATE][PRET_STATE];
  float vmat_t[PRET_STATE][PRET_STATE];
};
extern pliv_pret pret;

// Stage driver of footprint fp: labels, the retrieval from l2d_guess into l2d_pliv, flags,
// the copy into l2d_best on success, and the surface-air temperature of l2d_pliv and
// l2d_guess. code(fp) receives the retrieval's code.
void ret_driver_il2(const int32_t& fp, const int32_t& ss, int32_t* code);

// The temperature step and then the water-vapour step as ret_flag asks (0, 1: temperature;
// 2: both; 3 and above: water only). ipass 1 starts the state from the guess. hsb = the
// nine HSB spots (the fifth is used); nedn the 2378 cloud-cleared radiance noises; mwref the
// microwave-only record (the ocean water total).
void pliv_retrieval(const int32_t& ipass, const vesk_l1b_footprint& ccr, const amsu_l1b_footprint& amsu,
                    const hsb_l1b_footprint* hsb, const level2_data& guess, level2_data& state, const float* nedn,
                    const level2_data& mwref, int32_t& rc);

// Eigen-decomposition of the step's n x n block of the background covariance (type 1
// temperatures and skin, 2 water layers nwatstr..): evals(1..n) decreasing, vmat columns
// the vectors, vmat_t their transpose. rc = the unconverged eigenvalue (outputs unchanged).
void smtx_init(const int32_t& n, float* evals, float (*vmat)[PRET_STATE], float (*vmat_t)[PRET_STATE],
               const int32_t& type, int32_t& rc);

// Householder tridiagonalisation of the symmetric a(nm, n) (lower triangle read) with the
// transformation accumulated in z: d the diagonal, e(2..n) the subdiagonal.
void trimat(const double* a, const int32_t& nm, const int32_t& n, double* d, double* e, double* z);
// Implicit-shift QL on (d, e) accumulating into z: d the eigenvalues and z's columns the
// vectors, sorted into decreasing order. ierr = l when eigenvalue l needs more than 30
// iterations.
void gevqlm(const int32_t& nm, const int32_t& n, double* d, double* e, double* z, int32_t& ierr);

// Forward calculation, residual, noise and Jacobian row of every usable channel of the step
// (type 1 temperature with n = nSurfSup + 1, type 2 water with n = nSurfSup). A listed
// channel is not used when the look-up screen drops it, its observation is fill, its noise
// is not positive or its forward calculation fails.
void kern_mtx(const control_block& ctl, const vesk_l1b_footprint& ccr, const amsu_l1b_footprint& amsu,
              const hsb_l1b_footprint* hsb, const level2_data& state, const int32_t& n, const int32_t& type,
              pliv_pret& pr, const float* nedn, int32_t& rc);

// Temperature Jacobian row arow2(1..n + 1) (levels, then skin) of a channel at frequency
// freq (infrared above 500 cm-1, else GHz) from its layer-to-space transmittances tau(1..n).
void kern_tmp(const float* tau, const float* T, const float& Ts, const float& rad, const float& freq, const int32_t& n,
              float* arow2, const float& emiss, const float& rflct);
// tau(j) - rho tau(n)^2 / tau(j) (tau(j) when it is 1e-6 or less; tau(0) = 1).
float tau_eff(const float* tau, const float& rho, const int32_t& j, const int32_t& n);
// Water Jacobian row arow2(istart..n) with respect to the layer mixing ratios q (g/kg), from
// the total and the water-only transmittances tau and tauw.
void kern_h2o(const float* T, const float* q, const float* p, const float* tau, const float* tauw, float* arow2,
              const int32_t& n, const int32_t& istart, const float& freq, const float& rad, const float& Ts,
              const float& emiss, const float& rflct, const float& csza);
// dudc(j, k) (leading dimension 100): derivative of the trapezoidal cumulative water at
// level k with respect to the mixing ratio at level j.
void deriv_h2o(const int32_t& n, const float* p, float* dudc);
// Layer column densities cd (molecules/cm2) to mass mixing ratios q (g/kg) over air masses
// x (g/cm2), molar mass M, and back.
void mx2mr(const float* cd, float* q, const float* x, const int32_t& n, const float& M);
void mr2mx(float* cd, const float* q, const float* x, const int32_t& n, const float& M);

// The damped least-squares increment in the space of the leading eigenvectors and the
// update of the state (type 1 temperatures and skin; type 2 water, each layer's change
// limited to 80 %).
void ret_soln(const level2_data& guess, level2_data& state, const int32_t& nlevel, pliv_pret& pr, const int32_t& type,
              int32_t& rc);

// C(1..m, 1..n) = A(1..m, 1..k) B(1..k, 1..n), summed in double precision; A and C have
// leading dimension lda, B ldb. ncola different from ldb is reported (the product is still
// formed).
void mtxmul(const float* A, const int32_t& lda, const int32_t& ncola, const float* B, const int32_t& ldb,
            const int32_t& ncolb, float* C, const int32_t& m, const int32_t& n, const int32_t& k);

// Layer air masses (g/cm2) of the retrieval grid l2h_ret, layers 1..100.
void pliv_air_mass(float* x);
// Water-only layer-to-space transmittances of a channel for the state prepared by init_rta
// (infrared, pd) or for the state itself (microwave: amsutau with and without the vapour).
// 0, or 1 when they cannot be computed.
struct pdvar;
int32_t ir_water_tau(const int32_t& ich, const int32_t& nlay, const pdvar& pd, float* tauw);
int32_t mw_water_tau(const int32_t& chan, const float& secant, const level2_data& state, const float* p, float* tauw);
