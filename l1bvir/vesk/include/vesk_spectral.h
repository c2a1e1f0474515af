// Spectral calibration of the infrared spectrometer. The channel frequencies drift with the
// grating's state; once per granule the known spectral features are located on the focal
// plane and a grating model (focal length and x displacement) is refitted to them, which
// yields new frequencies for all 2378 channels.
//
// Two kinds of feature: "upwelling" ones, atmospheric lines in the Earth radiances of the
// four near-nadir footprints (44-47, 1-based), whose climatological spectra depend on the
// scene (one climatology per land/sea, day/night, latitude and season band); and
// "parylene" ones, absorption lines of the spectral reference source's coating seen in its
// calibration view (first climatology only; fitted for monitoring). Upwelling features
// drive the new frequencies.
//
// Lifecycle: init_spectral once per run (from init_calc_coefs_vesk, after the focal plane
// map is read); vesk_calc_spectral_coefs for every line of the calibrated granule, from the
// first (scan set first_scanset_to_calibrate, scan 0: the accumulators are reset) to the
// last (last_scanset_to_calibrate, scan 2: the spectra are completed and fitted, and the
// granule-header fields written); clean_up_feature at the end of the run.
//
// Channels are 0-based (0..2377) in every array here; "array" is a detector array of the
// focal plane map (focal_plane_map.h), 17 at most, in map order; scan sets are the 1-based
// slots of the three-granule store (cal_store.h) and scans 0..2.
#pragma once
#include <cstdint>
#include <vector>

#include "focal_plane_map.h"
#include "granhdr.h"
#include "instrument_dims.h"
#include "pgs_types.h"
#include "qa_stats.h"

inline constexpr int32_t LID_VESK_SPECTRAL_FEATURES = 3010;
inline constexpr int SPEC_ARRAYS = FPMAP_MAX_ARRAYS;
// The upwelling accumulators and statistics hold this many climatologies; a feature file
// declaring more upwelling climatologies is refused.
inline constexpr int SPEC_MAX_UPWELLING_CLIMATOLOGIES = 20;
inline constexpr int SPEC_MAX_FEATURES_UPWELLING = VESK_MAX_FEATURES_UPWELL;   // 35
inline constexpr int SPEC_MAX_FEATURES_PARYLENE = VESK_MAX_FEATURES_PARY;      // 17
// Feature types of the feature file.
inline constexpr int SPEC_TYPE_PARYLENE = 0;
inline constexpr int SPEC_TYPE_UPWELLING = 1;
// Near-nadir footprints (0-based) whose radiances are accumulated, and the footprints whose
// land fraction (and latitude), solar zenith angle and time the granule sums and the
// header take.
inline constexpr int SPEC_FIRST_NADIR_FOOTPRINT = 43;
inline constexpr int SPEC_LAST_NADIR_FOOTPRINT = 46;
inline constexpr int SPEC_LAND_FOOTPRINT = 44;
inline constexpr int SPEC_SOLZEN_FOOTPRINT = 47;
inline constexpr int SPEC_TIME_FOOTPRINT = 46;
inline constexpr float SPEC_DAY_SOLZEN = 90.25f;   // solar zenith angle below which a line counts as day
inline constexpr double SPEC_FTOL = 1.0e-6;        // stopping tolerance of the grating fit
inline constexpr int32_t SPEC_NMAX = 5000;         // metric evaluations the simplex may use

// Grating coefficients, in this order.
struct grating_coefs {
  float focal_length;       // F, um
  float grating_constant;   // c, um
  float alpha1;             // grating angles, radians
  float alpha2;
  float x_displacement;     // dx, um
};

// One spectral feature of one climatology.
struct feature_record {
  int32_t first_channel;
  int32_t last_channel;
  int32_t detector_array;      // the first map array whose channel range holds last_channel; -1: none
  int32_t diffraction_order;   // that array's order (0 without an array)
  int32_t num_shifts;
  int32_t num_channels;        // last - first + 1
  int32_t contrast_type;       // read and kept, not used
  float weight;                // 0..1, weight in the grating fit
  float residual_limit;        // cm-1
  float ratio_limit;           // least contrast (radiance units) of a usable footprint
  float ref_freq;              // cm-1
  float expected_position;     // um at the focal plane (-9999 without an array)
  std::vector<float> shifts;   // trial shifts, um
  std::vector<float> spectra;  // climatological spectrum of each shift: [shift][channel - first]
};

// One entry of the climatology table.
struct climatology_entry {
  int32_t number;
  int32_t land_sea;    // 1 land
  int32_t day_night;   // 1 day
  double lat_1, lat_2; // latitude band [lat_1, lat_2), degrees
  int32_t day_1, day_2;// day-of-year band [day_1, day_2)
};

// --- Tables of the feature file (filled by init_spectral, released by clean_up_feature) ---
extern grating_coefs grating_coefs_static;     // the file's grating: the fit starts from it
extern grating_coefs grating_coefs_static_0;   // the same: located features are converted with it
extern float delta_focal_length[SPEC_ARRAYS];  // per map array, um
extern double freq_unc[VESK_CHANNELS];         // frequency uncertainty of each channel, cm-1
extern std::vector<climatology_entry> climatology;
extern int32_t num_of_climatologies_upwelling;
extern int32_t num_of_climatologies_parylene;
extern std::vector<int32_t> num_features_upwelling;   // per climatology
extern std::vector<int32_t> num_features_parylene;
extern std::vector<std::vector<feature_record>> feature_data_upwelling;   // [climatology][feature]
extern std::vector<std::vector<feature_record>> feature_data_parylene;
extern std::vector<std::vector<double>> observed_positions_upwelling;      // um
extern std::vector<std::vector<double>> observed_positions_parylene;
extern std::vector<std::vector<double>> observed_frequencies_upwelling;   // cm-1
extern std::vector<std::vector<double>> observed_frequencies_parylene;
extern std::vector<std::vector<int32_t>> position_available_upwelling;    // 1: located in this granule
extern std::vector<std::vector<int32_t>> position_available_parylene;
extern int32_t upwelling_feature_exist;
extern int32_t parylene_feature_exist;

// --- Accumulators of one granule -----------------------------------------------------------
extern float radiance_array_upwelling[SPEC_MAX_UPWELLING_CLIMATOLOGIES][VESK_CHANNELS];
extern int32_t radiance_cnt_upwelling[SPEC_MAX_UPWELLING_CLIMATOLOGIES][VESK_CHANNELS];
extern float radiance_array_parylene[VESK_CHANNELS];   // ratios (reference - offset) / (blackbody - offset)
extern int32_t radiance_cnt_parylene[VESK_CHANNELS];
extern float accum_pary_radiance[VESK_CHANNELS];       // reference-view radiances
extern int32_t num_pary_radiance[VESK_CHANNELS];
extern int16_t num_contrast[SPEC_MAX_UPWELLING_CLIMATOLOGIES];
extern int16_t num_hi_contrast[SPEC_MAX_UPWELLING_CLIMATOLOGIES];
extern leng_struct spec_feature_contrast_stats[SPEC_MAX_UPWELLING_CLIMATOLOGIES][SPEC_MAX_FEATURES_UPWELLING];

// --- Selection and run state ------------------------------------------------------------
extern int32_t climatology_index;            // 0-based upwelling climatology in use
extern int32_t feature_selection;            // 1 upwelling, 0 parylene
extern int32_t spectral_init_ok;             // 1 when init_spectral returned 0 (set by init_calc_coefs_vesk)
extern int32_t calculated_detector_orders;   // 1 once detector_orders is filled
extern int32_t detector_orders[VESK_CHANNELS];
extern int32_t new_freq_set_ready;           // 1 when the granule produced new frequencies
// The program's channel frequencies, as the last fit computed them (cm-1).
extern float vesk_calculated_freqs[VESK_CHANNELS];

// --- Start-up and end ------------------------------------------------------------------------
// Reads the feature and climatology file (3010, version 1) after copying the channel table's
// frequencies into nominal_freq. Returns 0; the open status when the file cannot be opened;
// -1 when its header cannot be read, the heap is exhausted or the focal plane map lists
// more detectors than there are channels (the run goes on without spectral calibration).
// A value out of range (the parameter reader), a file declaring more than 20 upwelling
// climatologies, a feature type other than 0 and 1, or a feature whose channel range is not
// 0 <= first <= last <= 2377 ends the run. A feature outside every detector array of the
// map is logged and never located.
pgs_status init_spectral();
// Releases every table of both kinds and the climatology table.
void clean_up_feature();

// --- Accumulation --------------------------------------------------------------------------
// climatology_index = the first upwelling climatology whose day-of-year band holds the
// granule's start date, whose latitude band holds footprint 45 of the current level-1B line,
// and whose land/sea and day/night switches match land_fraction > 0.5 and day_fraction > 0.5;
// 0 when none matches.
void climatology_selection(float land_fraction, float day_fraction);
// Day of year of a month (1-12) and day, without leap days; 1 for a month outside 1..12.
int32_t spectral_day_of_year(int32_t month, int32_t day);
// One line of the level-1B buffer and of the calibration store: the upwelling radiances of
// the near-nadir footprints that pass the contrast test, the granule's land, day and
// footprint sums, the parylene ratios and the reference-view spectrum; at the granule's last
// line the means (and *upwelling_ready, *parylene_ready). Returns 0.
int32_t accum_feature_radiances(int32_t scan_set, int32_t scan, int32_t* upwelling_ready, int32_t* parylene_ready,
                                float* land_sum, float* day_sum, int32_t* count);
// Contrast test of an upwelling feature in a footprint (0-based in the current line) of
// climatology `climatology`: adds the contrast to its statistics at (line, footprint + 1);
// returns 1 when the contrast reaches the feature's ratio limit, else 0.
int32_t pass_ratio_test_upwelling(int32_t footprint, int32_t feature, int32_t line, int32_t climatology);

// --- Grating fit ---------------------------------------------------------------------------
// The spectral calibration of one line (scan 0..2); freqs receives the new frequencies of a
// successful upwelling fit. Returns 0 or the status of the parylene fit.
pgs_status vesk_calc_spectral_coefs(int32_t scan_set, int32_t scan, float freqs[VESK_CHANNELS]);
// Locates every feature of the selected kind and climatology in the spectrum and converts
// the located positions to frequencies. Returns 0; -1 when the climatology has no features
// or fewer than two located features of positive weight; a failing status of
// vesk_fit_feature.
pgs_status vesk_calc_feature_positions(const float spectrum[VESK_CHANNELS]);
// Correlates the spectrum with the feature's climatological spectra at each trial shift and
// takes the peak of a quadratic fit through the correlations as the feature's shift.
// Returns 0 (the position located or not available), the quadratic fit's failing status or
// -1 for a flat fit (position not available).
pgs_status vesk_fit_feature(double* position, int32_t feature, const float spectrum[VESK_CHANNELS]);
// Fits focal length and x displacement to the located features with the simplex, starting
// from the file's grating. Returns 0, or -1 when the simplex fails.
int32_t fit_grating_eq(grating_coefs* coefs);
// Weighted sum of squared frequency differences of the located features for x[1] = focal
// length and x[2] = x displacement (1-based).
double vesk_calc_spectral_fit_metric(const double x[]);
// Correlation of the feature fit over n pairs:
//   r = (Sxy - Sx Sy / n) / (sqrt|Syy - Sy^2 / n| sqrt|Sxx - Sx^2 / n|)
// false (r untouched) when n is 0 or the denominator is 0.
bool spectral_correlation(const double* x, const double* y, int32_t n, double* r);

// Downhill simplex (Nelder and Mead) over ndim parameters: p[1..ndim+1][1..ndim] the
// vertices, y[1..ndim+1] the metric at them. Reflection -1, expansion 2, contraction 0.5,
// shrink halfway toward the best vertex; stops when
// 2 |y_hi - y_lo| / (|y_hi| + |y_lo| + 1e-10) < ftol, then spread[j] = max - min of
// parameter j over the vertices and the best vertex is moved to row 1. *nfunk counts the
// metric evaluations (2 per iteration, one less when the reflection is kept as neither best
// nor worst, ndim more on a shrink). Returns 0, or -1 (reported) once *nfunk reaches 5000.
using spectral_metric = double (*)(const double x[]);
int32_t amoeba(double** p, double y[], int32_t ndim, double ftol, spectral_metric metric, int32_t* nfunk,
               double spread[]);
// One trial point: the worst vertex ihi reflected through the others' centroid by fac;
// replaces it when better. Returns the metric at the trial point.
double amotry(double** p, double y[], double psum[], int32_t ndim, spectral_metric metric, int32_t ihi, double fac);
// 1-based double vectors v[lo..hi] and matrices m[rlo..rhi][clo..chi] (lo, rlo, clo >= 0);
// an allocation failure is reported and gives null.
double* dvector(int32_t lo, int32_t hi);
double** dmatrix(int32_t rlo, int32_t rhi, int32_t clo, int32_t chi);
void free_dvector(double* v, int32_t lo, int32_t hi);
void free_dmatrix(double** m, int32_t rlo, int32_t rhi, int32_t clo, int32_t chi);
// Reports a numerical failure (99126795, then the text as 99126796); the run goes on.
void nrerror(const char* text);

// --- Grating equations ----------------------------------------------------------------------
// With alpha = alpha1 for grating index 1, else alpha2, and F' = F + delta_fl in single
// precision:
//   wavelength -> position: x = lambda m / c - sin(alpha), position = dx + F' x / sqrt(1 - x^2)
//   position -> frequency:  u = (position + dx) / F', lambda = (c / m) (sin(alpha) + u / sqrt(1 + u^2))
//                           (c / m in single precision), frequency = 10000 / lambda (cm-1)
// The displacement enters the two directions differently (dx + ... one way, position + dx
// the other): they are inverses only for dx = 0.
double grating_eq_wave_to_pos(double wavelength, int16_t order, const grating_coefs& coefs, int16_t grating_index,
                              float delta_fl);
double grating_eq_pos_to_freq(double position, int16_t order, const grating_coefs& coefs, int16_t grating_index,
                              float delta_fl);
// The frequency of every channel from the model at its detector's position (first-detector
// position + j x pitch), with the array's quadratic correction; channels that no detector of
// the map reaches get -9999. Returns 0, or -1 when the map lists more than 2378 detectors.
int32_t vesk_calc_observed_freqs(const grating_coefs& coefs, float freqs[VESK_CHANNELS]);
// Diffraction order of every channel: the k-th detector of the map (arrays in map order,
// detectors in order) is channel 2377 - k; channels no detector reaches get 0. Returns 0,
// or -1 (nothing filled) when the map lists more than 2378 detectors.
int32_t vesk_calc_detector_orders(int32_t orders[VESK_CHANNELS]);
// The map array (0-based) whose channel range holds the channel first, or -1.
int32_t spectral_array_of_channel(int32_t channel);
// Detectors the focal plane map lists over all its arrays.
int32_t spectral_map_detectors();
