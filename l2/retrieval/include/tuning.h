// Radiance tuning corrections: the tuning file (logical identifier 2008, an HDF4
// scientific-data file) and the per-field-of-regard corrections of the microwave brightness
// temperatures and the infrared radiances computed from it.
//
// The file holds 607 data sets read by position, each whole into its destination; each must
// hold exactly its count of values of its number type (a failure ends the run):
//   0, 1, 2          1 int32 each: tune_info 1 (IR tuning space), 2 (AMSU-A sidelobe
//                    switch), 3 (HSB sidelobe switch)
//   3                2378 float32: qa_tuning.qa_float
//   4                2378 float32: tune_scale_vesk
//   5, 6             2378 int32 each: qa_tuning.qa_int1, qa_int2
//   7 + 20 (p - 1) + j, for position p = 1..30 and j = 0..19: ir_mean_day, ir_mean_night
//                    (2378 float32), ir_ev_day, ir_ev_night (45 x 2378), ir_b_day (2378),
//                    ir_reg_day (55 x 2378), ir_b_night, ir_reg_night, mw_mean_land,
//                    mw_mean_ocean, mw_mean_coast (20), mw_ev_land, mw_ev_ocean, mw_ev_coast
//                    (10 x 20), mw_b_land (20), mw_reg_land (20 x 20), mw_b_ocean,
//                    mw_reg_ocean, mw_b_coast, mw_reg_coast; channel fastest in every matrix.
#pragma once
#include <cstdint>

inline constexpr int32_t TUNING_LID = 2008;
inline constexpr int TUNE_POSITIONS = 30;
inline constexpr int TUNE_IR_CHANNELS = 2378;
inline constexpr int TUNE_IR_PCS = 45;
inline constexpr int TUNE_IR_PREDICTORS = 55;
inline constexpr int TUNE_MW_CHANNELS = 20;     // AMSU-A 1-15, HSB slots 1-5
inline constexpr int TUNE_MW_PCS = 10;
inline constexpr int TUNE_DATA_SETS = 7 + 20 * TUNE_POSITIONS;
// Magnitude up to which an infrared component vector counts as zero.
inline constexpr float TUNE_IR_NULL = 1e-10f;

// Switches: [0] 1 when the infrared coefficients are in brightness-temperature space, else
// radiance space; [1] 1 when the AMSU-A tuning assumes the sidelobe correction applied;
// [2] the same for HSB; [3] 1 when every infrared component vector of every position (both
// sets) is zero (set by the reader).
extern int32_t tune_info[4];
// Normaliser of each infrared radiance.
extern float tune_scale_vesk[TUNE_IR_CHANNELS];
// Per-channel quality tables of the file, used by no routine.
struct qa_tuning_tables {
  float qa_float[TUNE_IR_CHANNELS];
  int32_t qa_int1[TUNE_IR_CHANNELS];
  int32_t qa_int2[TUNE_IR_CHANNELS];
};
extern qa_tuning_tables qa_tuning;

// The coefficients of one AMSU-A footprint position across the scan. Microwave matrices are
// [component or predictor][channel], infrared ones [component or predictor][channel].
struct tune_position {
  float mw_b_land[TUNE_MW_CHANNELS], mw_b_ocean[TUNE_MW_CHANNELS], mw_b_coast[TUNE_MW_CHANNELS];
  float mw_mean_land[TUNE_MW_CHANNELS], mw_mean_ocean[TUNE_MW_CHANNELS], mw_mean_coast[TUNE_MW_CHANNELS];
  float mw_ev_land[TUNE_MW_PCS][TUNE_MW_CHANNELS], mw_ev_ocean[TUNE_MW_PCS][TUNE_MW_CHANNELS],
      mw_ev_coast[TUNE_MW_PCS][TUNE_MW_CHANNELS];
  float mw_reg_land[TUNE_MW_CHANNELS][TUNE_MW_CHANNELS], mw_reg_ocean[TUNE_MW_CHANNELS][TUNE_MW_CHANNELS],
      mw_reg_coast[TUNE_MW_CHANNELS][TUNE_MW_CHANNELS];
  float ir_b_day[TUNE_IR_CHANNELS], ir_b_night[TUNE_IR_CHANNELS];
  float ir_mean_day[TUNE_IR_CHANNELS], ir_mean_night[TUNE_IR_CHANNELS];
  float ir_ev_day[TUNE_IR_PCS][TUNE_IR_CHANNELS], ir_ev_night[TUNE_IR_PCS][TUNE_IR_CHANNELS];
  float ir_reg_day[TUNE_IR_PREDICTORS][TUNE_IR_CHANNELS], ir_reg_night[TUNE_IR_PREDICTORS][TUNE_IR_CHANNELS];
};
extern tune_position tc[TUNE_POSITIONS];

// Reads the version of 2008 valid at tai into tune_info, tune_scale_vesk, qa_tuning and tc.
// print_level above 0 logs each switch's meaning (code 106514432) after it is read. Any
// failure to open or read ends the run; a failed close is only logged.
void read_tuning_coef(const int32_t& print_level, const double& tai);

// Tuning corrections (K) of AMSU-A footprint fp (1..30) of the scan set, from its 15
// brightness temperatures, the 5 of one HSB footprint and the AMSU-A footprint's land
// fraction in scan_set_data: amsu_cor (15) and hsb_cor (5). Surface class land at a land
// fraction of 0.95 and above, ocean at 0.05 and below, coast between. AMSU-A channel 7, HSB
// slot 1 and any temperature outside 50..350 K (a fill value, an unread line) contribute no
// deviation.
void compute_mw_tuning_cor(const int32_t& fp, const float* amsu_tb, const float* hsb_tb, float* amsu_cor,
                           float* hsb_cor);

// Radiance tuning correction cor (2378) of AMSU-A footprint fp (1..30) for the radiances
// rad (2378), by the Day set when the centre infrared footprint's |solar zenith angle| is
// at most 85 degrees, else the Night set: the fixed bias when full is 0 or the infrared
// component vectors are all zero, else the full regression on the component scores of the
// normalised radiances (a fill radiance or a channel without a positive normaliser adds
// nothing), the cosine of the solar zenith angle and the cosine of the latitude; a
// regression result below 1e-5 in magnitude is 0. The radiances are not changed.
void compute_vesk_tuning_cor(const int32_t& fp, const float* rad, float* cor, const int32_t& full);
