// The trainer of the initial retrieval's regression files on the level-2 data kit (the
// program l2reg). Everything it writes is synthetic: regressions of the kit's own truth
// atmospheres on radiances simulated by the project's own fast model.
//
// Samples: clear truth states of the kit (random places: latitude uniform in its sine within
// +-80 degrees, 60 % sea, 30 % land up to 2500 m, 10 % coast; the sea emissivity of the
// nadir view), by day (sun 10-80 degrees from the zenith) and by night, each seen at nadir
// and at the 15 view angles of the angle-correction bins ((b - 0.5) x 10/3 degrees at the
// satellite, 705 km up); at each bin a random side of the swath (the sign of the view
// angle). Radiances at the bins carry Gaussian noise of each channel's NEdN; the nadir
// radiances are clean. Training and held-out states come from different seeds.
//
// Files (the layouts of l2reg_files.h):
// - eigenvectors (2041, 2042, 2047, 2048: one basis for all four, since the angle matrices
//   2046 are shared by the day and night sets): the predictors are the radiances divided by
//   the NEdN (norm_pc = NEdN, use_rad, sub_mean), avg_pc their mean over the training
//   samples at the bins of both sets; the vectors of their covariance (at most 8000 samples,
//   evenly spread) by LAPACK's dsyevd, largest eigenvalue first, npc = min(200, channels)
//   columns; eigval the eigenvalues;
// - predictor channels (2045): every channel of the kit's coefficient file;
// - angle correction (2046), N = npc + 1: per bin, the least squares (ridge 1e-8) of the clean
//   nadir scores on the noisy scores at the bin and a constant (column N), both sets pooled;
//   the values as the (6E13.5) file carries them are the ones used afterwards;
// - pass scheme (2043 day, 2044 night): four passes on the angle-corrected scores, each of
//   npc scores with an intercept (soln_mean): "tmp" levels 1-99 and "tsf"; "lmr" then
//   "h2o" of layers 51-100; "lno" of layers 1-99; "ire" and "irr" at the 42 surface hinge
//   points; mixing ratios (g/kg) are those for which colden gives the truth's layer amount
//   on the support pressures; the training mean is the mean truth;
// - class scheme (2056, 2057, LOCALVERSIONID "8.0"): four view-angle classes, predictors the
//   first min(npc, 198) scores divided by the root of their eigenvalue and the two angle
//   terms (no microwave predictors: only the infrared is simulated); the rows the
//   unpacking reads (temperature of levels 1-97, the surface air (99) and the skin (100);
//   water and its logarithm of levels 46-97 and 99; log ozone of levels 1-97 and 99, where
//   99 holds the layer of the surface) and the emissivity at the hinge points (rows
//   401-442, the last closing the class);
// - surface regression (2058): per type (1 land: land fraction above 0.01, 2 sea; 3 and 4,
//   ice and snow, which the kit does not have, take the land fit) the skin temperature and
//   the emissivity at the 42 hinge points from the brightness temperatures of the window
//   channels (780-980, 1080-1240, 2450-2680 cm-1, at most 40) and the two angle terms;
// - temperature (2052) and water-vapour (2053) channel lists: the CO2 bands (650-780,
//   2180-2420 cm-1) and the long-wave window (790-980) for temperature, of them only the
//   channels whose clear nadir radiance in the kit's reference state changes by at most
//   their NEdN when its water is 50 % more (the temperature step holds the water at the
//   guess's, whose error such a channel would turn into temperature); the water band
//   (1250-1650) and the same window for water, at most 500 each;
// - look-up table (2021): per channel the support level of the nadir weighting-function
//   peak of the kit's reference state, its shift in levels when the temperatures are 5 K
//   warmer (dpt) or the water 50 % more (dpq), and its shift at the largest view angle;
// - background covariance (2051, text, order 201): the sample covariance of the pass
//   scheme's first-guess error on the training samples (temperature of levels 1-100, the
//   skin, the water mass mixing ratio of layers 1-100 in g/kg), its mean the mean error.
// - limit of the cloud-clearing score (score_lmt of the groups): the scores of the clear
//   held-out samples of both sets at every bin (one spot's noise), computed by the
//   regression stage's calc_pc over the pass scheme's eigenvectors; the limit is their 99.9th
//   percentile (nearest rank) times 1.25. A clearing that leaves no more than one clear
//   spot's noise passes; a residual the clear eigenvectors do not explain beyond that fails.
// The time-versioned files are valid from 2000-01-01. The trainer then loads what it wrote
// through the product's readers and rates both schemes on the training and held-out samples.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "level2_records.h"

namespace l2reg {

struct train_options {
  std::string coef_dir;       // the kit's coefficient directory (l2kit train)
  std::string out_dir;
  std::string msg_dir;        // the message files ($PGSMSG when unset)
  int train_states = 1000;    // per day/night set
  int test_states = 200;      // per day/night set
  uint64_t seed = 1;
  int npc = 200;
  int workers = 1;
  int reg_type = 0;           // the namelist's scheme: 0 the pass scheme, 1 the class scheme
};

// Outputs besides the coefficient files.
inline constexpr const char* STATS_FILE = "training_stats.txt";   // "key value" lines
inline constexpr const char* REPORT_FILE = "report.txt";
inline constexpr const char* NAMELIST_FILE = "pliv_groups.nml";   // the three groups for these files
inline constexpr const char* HELDOUT_RAD = "heldout_rad.npy";     // (2, states, 15, channels) noisy
inline constexpr const char* HELDOUT_ANGLE = "heldout_angle.npy"; // (2, states, 15) signed view angles
inline constexpr const char* HELDOUT_STATE = "heldout_state.npy"; // (2, states, STATE_WORDS)

// A truth state as a row of heldout_state: temperatures (100), water and ozone layer
// amounts (100 each), skin, surface air, surface pressure, land fraction, surface level,
// latitude.
inline constexpr int STATE_WORDS = 306;
void state_words(const level2_data& rec, float* words);
// The truth record of a row (the fields above; day/night index dn).
level2_data state_record(const float* words, int32_t dn);
// The record a regression starts from (its cloud-cleared record): the truth's surface and
// amounts, temperatures 250 K (so that nothing the regression leaves unset can pass for it),
// the microwave surface class of its land fraction.
level2_data start_record(const level2_data& truth);

// The complete truth record of state i of set s (0 day, 1 night) drawn from `seed` (the
// held-out states of a run with seed S come from S + HELDOUT_SEED_OFFSET).
// With `clouds` the same place and atmosphere under the kit's clouds.
inline constexpr uint64_t HELDOUT_SEED_OFFSET = 1000003u;
level2_data draw_state(uint64_t seed, int s, int i, bool clouds = false);

// Support levels (1-based) whose pressure lies in 300-700 hPa.
std::vector<int> rated_levels();

// The namelist values the trained files are made for (n_emis 42 at the kit's hinge points,
// llev 100, every surface switch on), with reg_type, in both sets of pliv_ret_control and
// in the groups written beside the files.
void set_trained_namelist(int32_t reg_type);

// Makes the process-control file that lists the kit's files and the trained ones the
// current one. False when it cannot be written.
bool install_trained_pcf(const std::string& coef_dir, const std::string& out_dir, const std::string& msg_dir);

// Loads the trained files of one scheme (reg_type 0 pass, else class) into pliv_ret_control
// through read_coef (the installed process-control file must list them, and the model be
// loaded).
void load_trained(int32_t reg_type);

// Trains, writes and rates; 0, or 1 after a message on the standard error.
int train(const train_options& o);

}  // namespace l2reg
