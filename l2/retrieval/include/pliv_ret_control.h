// Configuration of the initial retrieval (regression first guess and initial physical
// retrieval): the block `pliv_ret_control`, its three namelist groups of the level-2 namelist
// file (2061), the start-up that fills it once per run, and the readers of its files.
//
// `pliv_ret_control` is zero at program start and written only at start-up:
//   nl_pliv_control   the groups pliv_namelist, pliv_first_guess, pliv_retrieval (declared
//                     with the other stages' start-up in l2_stage_startup.h);
//   read_cc_coef      (the driver's start-up) copies regression set 1 whole into set 2, then
//                     reads the day and night clear-scene coefficients into the `cc` block of
//                     each set;
//   pliv_initialize   the channel look-up table (2021), the background covariance (2051),
//                     the temperature and water channel lists (2052, 2053) with their
//                     conversion to channel numbers, and read_coef: per day/night set the
//                     angle-correction matrices (2046), the pass-scheme (2043/2044) or
//                     class-scheme (2056/2057) coefficients, the surface regression (2058)
//                     and the eigenvectors (2041/2042 or 2047/2048) with their predictor
//                     frequencies (2045).
// Every other routine only reads the block.
//
// Channel numbering of the lists: 1-15 AMSU-A, 16-20 HSB, 21-2398 infrared channel n as
// n + 20 (`nch_mw` = 20). Arrays documented 1-based hold element i at [i - 1]; a Fortran
// array X(i, j) (first index fastest) is held as X[j - 1][i - 1], X(i, j, k) as
// X[k - 1][j - 1][i - 1]. LOGICAL members are 32-bit truth values (1 true, 0 false).
#pragma once
#include <cstddef>
#include <cstdint>

#include "cc_coef.h"
#include "l2_blocks.h"
#include "level2_records.h"

inline constexpr int PLIV_IR = 2378;          // infrared channels
inline constexpr int PLIV_LIST = 500;         // channel lists of the physical retrieval steps
inline constexpr int PLIV_NL_MW = 20;         // entries of freq_mw_ptr_* that the namelist sets
inline constexpr int PLIV_NCH_MW = 20;        // microwave channels ahead of the infrared ones
inline constexpr int PLIV_COV = 201;          // order of the background covariance
inline constexpr int PLIV_LEVELS = 100;
inline constexpr int PLIV_HINGES = 100;
inline constexpr int PLIV_PASSES = 10;
inline constexpr int PLIV_SOL = 100;          // solution elements of a pass
inline constexpr int PLIV_SCORES = 201;       // score columns (eigenvectors, coefficients)
inline constexpr int PLIV_ANG_BINS = 15;      // view-angle bins of the angle correction
inline constexpr int PLIV_ANG = 201;          // largest size N of an angle-correction block
inline constexpr int PLIV_PARMS = 603;        // training-mean values, class-scheme rows
inline constexpr int PLIV_CLASSES = 4;        // view-angle classes of the class scheme
inline constexpr int PLIV_AMSU = 15;
inline constexpr int PLIV_HSB = 5;
inline constexpr int PLIV_SFC_TYPES = 30;
inline constexpr int PLIV_SFC = 100;          // surface-regression channels, records, coefficients
inline constexpr int PLIV_HEAD_LINES = 7;     // header lines of a frequency list
inline constexpr int PLIV_LSS_ROWS = 301;     // per pass: 100 solution elements, then 201 scores
inline constexpr int PLIV_LSS_SCORE = 100;    // lss_pc(PLIV_LSS_SCORE + k, p) is score k of pass p

// Class scheme: rows are interleaved by level with stride 4 (level i: temperature row
// 1 + 4(i - 1), water mixing ratio 2 + 4(i - 1), its logarithm 3 + 4(i - 1), log ozone 4i;
// level 99 is the surface air, level 100 the skin), and a class holds at most 393 records
// (98 x 4 + 1) in its file, whatever the number of classes.
inline constexpr int PLIV_CLASS_STRIDE = 4;
inline constexpr int PLIV_CLASS_RECORDS = 98 * PLIV_CLASS_STRIDE + 1;
// Surface regression: the two angle predictors after the channels, and the four surface
// types (1 land, 2 ocean, 3 sea ice and glacier, 4 snow) that the unpacking selects.
inline constexpr int PLIV_SFC_EXTRA = 2;
inline constexpr int PLIV_SFC_TYPES_USED = 4;

// Radiance source of the class scheme (`rad_source`): the cloud-cleared radiances (1) or the
// spot radiances (2); no file carries it, so the start-up sets the cloud-cleared radiances
// and `use_center` 0 (the mean of the spots where source 2 is chosen) in both sets.
inline constexpr int32_t PLIV_RAD_SOURCE_CC = 1;
inline constexpr int32_t PLIV_RAD_SOURCE_SPOTS = 2;
inline constexpr int32_t PLIV_USE_CENTER_DEFAULT = 0;

// Logical identifiers of the start-up files.
inline constexpr int32_t PLIV_LID_LOOKUP = 2021;
inline constexpr int32_t PLIV_LID_COV = 2051;
inline constexpr int32_t PLIV_LID_FREQ_TEMP = 2052;
inline constexpr int32_t PLIV_LID_FREQ_H2O = 2053;
inline constexpr int32_t PLIV_LID_FREQ_PC = 2045;
inline constexpr int32_t PLIV_LID_ANGLE = 2046;
inline constexpr int32_t PLIV_LID_PASS[2] = {2043, 2044};    // day, night
inline constexpr int32_t PLIV_LID_EIGEN_PASS[2] = {2041, 2042};
inline constexpr int32_t PLIV_LID_EIGEN_CLASS[2] = {2047, 2048};
inline constexpr int32_t PLIV_LID_CLASS[2] = {2056, 2057};
inline constexpr int32_t PLIV_LID_SURFACE = 2058;

// One day/night regression set.
struct pliv_reg_set {
  // Pass scheme (2043/2044).
  int32_t nsol[PLIV_PASSES];
  int32_t sol_lev[PLIV_PASSES][PLIV_SOL];        // sol_lev(j, p)
  int32_t npass;
  char sol_code[PLIV_PASSES][PLIV_SOL][3];       // sol_code(j, p), three characters
  // Namelist pliv_first_guess.
  float freqemis[PLIV_HINGES];                   // 1..n_emis from the namelist
  int32_t llev;
  int32_t n_emis;
  // Initial cloud-clearing block: the clear-scene coefficients (2054 day, 2055 night) and the
  // class scheme's radiance source.
  cc_coef_set cc;
  int32_t use_center;
  int32_t rad_source;
  int32_t new_scheme;                            // namelist reg_type: nonzero, the class scheme
  int32_t npc_pass[PLIV_PASSES];
  // Angle correction (2046): block k (1..15) of size N = nang_pc, ang_coef(m, j, k).
  int32_t nang_pc;
  float ang_coef[PLIV_ANG_BINS][PLIV_ANG][PLIV_ANG];
  // Eigenvectors (2041/2042 or 2047/2048): eigvec(i, j), column j = score j.
  float eigvec[PLIV_SCORES][PLIV_IR];
  float eigval[PLIV_IR];
  float norm_pc[PLIV_IR];
  int32_t use_rad;                               // logical
  int32_t sub_mean;                              // logical
  float freq_pc[PLIV_IR];                        // predictor frequencies (2045)
  int32_t chan_pc[PLIV_IR];                      // their combined channel numbers
  int32_t nchan_pc;
  float reg_coef[PLIV_PASSES][PLIV_SCORES][PLIV_SOL];   // reg_coef(k, j, p)
  // Class scheme (2056/2057).
  int32_t nagle;
  int32_t npc_reg, namsu_reg, nhsb_reg;
  int32_t amsu_reg_ch[PLIV_AMSU];
  int32_t hsb_reg_ch[PLIV_HSB];
  int32_t nclass_extra;
  float class_coef[PLIV_CLASSES][PLIV_SCORES][PLIV_PARMS];   // class_coef(row, c, class)
  // Surface regression (2058).
  int32_t nsfc_type;
  int32_t nsfc_ch;
  int32_t sfc_ch[PLIV_SFC];                      // infrared channel numbers 1-2378
  int32_t nsfc_extra;
  float sfc_coef[PLIV_SFC_TYPES][PLIV_SFC][PLIV_SFC];   // sfc_coef(record, c, type)
  float sfc_freq[PLIV_SFC];
};

// The training mean and the predictor mean of one set.
struct pliv_reg_mean {
  float train_mean[PLIV_PARMS];
  float soln_mean[PLIV_PASSES][PLIV_SOL];        // soln_mean(j, p)
  float soln_h2o[PLIV_SOL];
  int32_t mean_nlev;
  int32_t mean_nemis;
  int32_t mean_nextra;
  float pres_reg[PLIV_LEVELS];
  float avg_pc[PLIV_IR];
};

struct pliv_ret_control_block {
  // Look-up table (2021).
  char lkup_name[256];
  int32_t lkup_unit;
  int32_t nlkup;
  int32_t lkup_ch[PLIV_IR];
  float lkup_freq[PLIV_IR];
  int32_t lkup_peak[PLIV_IR];
  int32_t peak_order[PLIV_IR];                   // spare
  int32_t lkup_dpt[PLIV_IR];
  int32_t lkup_dpq[PLIV_IR];
  int32_t lkup_col6[PLIV_IR];
  char fr_head[PLIV_HEAD_LINES][80];             // header of the last frequency list read
  // Namelist pliv_retrieval.
  int32_t idelpq_temp, idelpq_h2o, idelpt_temp, idelpt_h2o;
  int32_t nchn_temp, nchn_h2o;                   // counts of freq_temp/freq_h2o, then of the lists
  int32_t nchn_mw_temp, nchn_mw_h2o;
  int32_t neigen_ret, niter_temp, niter_h2o, ret_flag;
  float freq_temp[PLIV_LIST];                    // 2052
  float freq_h2o[PLIV_LIST];                     // 2053
  float gammas_temp, gammas_h2o;
  // Background covariance (2051): file row i in cov(i, 1..n).
  float cov[PLIV_COV][PLIV_COV];
  int32_t ncov;
  char cov_name[256];
  int32_t nwatstr;
  float ps_up, ps_bot;                           // namelist pliv_namelist
  int32_t nch_mw;                                // always 20
  int32_t chan_temp_ir[PLIV_LIST];               // infrared channel numbers of freq_temp
  int32_t chan_h2o_ir[PLIV_LIST];
  int32_t freq_mw_ptr_temp[PLIV_LIST];           // combined channel numbers of the steps
  int32_t freq_mw_ptr_h2o[PLIV_LIST];
  pliv_reg_set reg_set[2];                       // [0] day, [1] night
  pliv_reg_mean reg_mean[2];
  // Namelist pliv_first_guess.
  int32_t tune_reg, land_emis_reg, land_sfct_reg, ocean_emis_reg, ocean_sfct_reg;
  float score_lmt;
  int32_t scoreon;
};

extern pliv_ret_control_block pliv_ret_control;

// Returns the block and the namelist reader's saved values to their state at program start
// (tests of one process share them).
void pliv_ret_control_reset();

// ---------------------------------------------------------------------------------------
// Start-up readers. Every failure of a file ends the run after its message (codes of
// msg/l2_initial.msgdef): no version, a failed open (0x065CD005), a record that cannot be
// read (0x065CD007, naming the file and the record) and a count beyond its array (0x065CD020,
// naming the limit, the value, the limit and the file).

// v(1..n) := 0.
void veczero(float* v, const int32_t& n);

// The look-up table (2021, version 1): records 1..2378 of (I6,F10.3,4(I6)) into element ich
// of lkup_ch, lkup_freq, lkup_peak, lkup_dpt, lkup_dpq, lkup_col6; nlkup = the records read.
// The end of the file ends the table.
void read_lkup();

// The background covariance (2051, version 1): binary (unformatted records) when run
// parameter 32051 says "binary", else list-directed text. Order n (0..201), the mean vector
// (kept only for the message of print levels above 4), then row i = 1..n into cov(i, 1..n)
// (a text row after one line passed over). cov_name receives the file name.
void read_cov2(char* cov_name, float* cov, int32_t& ncov, const int32_t& iprt);

// One frequency list: 7 header lines (A80) into head, the count n (0..capacity, list-
// directed) and freq(1..n) (one list-directed read). Version: the one valid at tai for 2045,
// else 1. capacity is the room of freq.
void readfr(const int32_t& lid, int32_t& n, float* freq, const int32_t& capacity, char (*head)[80],
            const double& tai);

// The regression sets of both day/night indices (angle matrices, pass- or class-scheme
// coefficients, surface regression, eigenvectors and predictor frequencies); status is not
// used.
void read_coef(const int32_t& iprt, int32_t& status, const double& tai);

// ---------------------------------------------------------------------------------------
// Unpacking of the regression solution into the first-guess record, its checks, the
// surface regression and the ocean water scaling. Water amounts are layer column densities
// (molecules/cm2) in the records and mass mixing ratios (g/kg) in the solutions; layer k
// lies between levels k - 1 and k (level 0 at pressure 0).

// Column density of layer k (1-based) for mixing ratio q (g/kg) and molar mass mw on the
// pressure grid p(1..): q 6.02214208e23 / mw (p(k) - p(k-1)) / 1000, p(0) = 0.
float colden(const float& q, const float* p, const int32_t& k, const float& mw);
// Mixing ratio (g/kg) of layer k from its column density: x = cd mw / (6.022045e23 (p(k) -
// p(k-1))), 1000 x / (1 - x).
float cd2mx(const float& cd, const float* p, const int32_t& k, const float& mw);
// Cumulative precipitable water: u(1) = 0, u(i) = u(i-1) + q(i) |p(i) - p(i-1)| / g, i = 2..n.
void prwatr(const float& g, const float* q, const float* p, float* u, const int32_t& n);

// Pass p (1-based) of the pass scheme of set dn (the guess's day/night index): the solution
// elements 1..nsol(p) of column p of lss_pc (PLIV_LSS_ROWS rows per pass, column by column)
// unpacked into the guess by their codes ("tmp", "lmr", "h2o", "tsf", "lno", "ire", "irr";
// "mwe" is not applied). An "h2o" value that is negative, or any when the precipitable water
// down to level 96 of the pass's "lmr" elements is below 1 cm, takes the "lmr" value (also
// stored back). The "lmr" work profile starts from zero with pass 1 of each footprint and
// with every pass whose first code is "lmr". A day/night index of the guess other than 1 or
// 2 is reported (0x065CD01E) and fails the footprint (rc 8, nothing unpacked); an unknown
// code (0x065CD00D) ends the run.
void pull_soln_pc(const int32_t& p, level2_data& guess, float* lss_pc, int32_t& rc);

// The checks of pass p of set dn on its non-positive elements: skin temperature or
// microwave emissivity (rc 8), infrared emissivity (rc 8), temperature (rc 4) end the
// checks; a reflectivity becomes 0.001 in the solution. Messages when the first print level
// of `control` is above 0. dn outside 1..2 ends the run (0x065CD01E).
void qualchk_pc(const control_block& control, const int32_t& p, float* lss_pc, const int32_t& dn, int32_t& rc);

// The class scheme: row values class_coef(r, 1) + sum over m = 1..ncr of class_coef(r, m+1)
// pcrad(m) of the view-angle class of the footprint (the cosine 1 - pcrad(ncr - 1) in the
// class bounds 0.60, 0.74, 0.85, 0.94, 1.00, clipped to 1..nagle), unpacked into the
// temperatures, water and ozone of the guess on the grid of l2h_ret. class_coef is the
// set's array (PLIV_PARMS x PLIV_SCORES x PLIV_CLASSES, column by column). rc 8 for a
// non-positive surface or surface-air temperature (unpacking goes on), 4 for a non-positive
// level temperature (return); 8 and return for a class count, predictor count or surface
// level the arrays cannot serve. dn outside 1..2 ends the run (0x065CD01E).
void pull_soln_pc1(const float* class_coef, const int32_t& nagle, const int32_t& ncr, const float* pcrad,
                   level2_data& guess, const int32_t& dn, int32_t& rc);

// Scales the water of layers 1..nSurfSup of the guess by the ratio of the column totals of
// cc2 and the guess; a non-positive total leaves the guess unchanged. amsu and rc are not used.
void amsu_adj(const amsu_l1b_footprint& amsu, level2_data& guess, const level2_data& cc2, int32_t& rc);

// The surface regression of set dn: brightness temperatures of the surface channels of rad
// (2378 radiances) and the two angle predictors of `angle` (degrees), per surface type of
// the guess, give the skin temperature and the emissivity (in 0.5..1) and reflectivity at
// the n_emis hinge points, as the four switches allow. rc 8 (message 0x065CCC1D) and the
// guess unchanged when a surface channel's radiance is not positive or is the fill value.
// dn outside 1..2 ends the run (0x065CD01E).
void pliv_surface_regression(const float* rad, level2_data& guess, const float& angle, const int32_t& dn,
                             int32_t& rc);

// View-angle class (1..nagle) of a cosine cz: the i with csign(i) <= cz < csign(i+1),
// csign = 0.60, 0.74, 0.85, 0.94, 1.00, clipped to 1..nagle.
int32_t pliv_view_class(float cz, int32_t nagle);
