// Radiance tuning corrections: the tuning file and the microwave and infrared corrections.
#include "tuning.h"

#include <mfhdf.h>

#include <cmath>
#include <string>
#include <type_traits>

#include "ang_adj.h"
#include "hdf_input_check.h"
#include "l2_file_util.h"
#include "level2_records.h"
#include "status_codes.h"

// Fills global tables from an HDF tuning file, then turns measured microwave and infrared values
// into one correction per channel. Loading must come before either correction, because both take
// their coefficients from tc by position and the infrared one also needs tune_scale_vesk and the
// flag in tune_info[3]. Both corrections work alike: deviations from a mean are projected onto the
// rows of ev, and the resulting scores weight the rows of reg, which are added to a constant term
// b. Failures while opening or reading end the run; a failed close is only reported.
int32_t tune_info[4];
float tune_scale_vesk[TUNE_IR_CHANNELS];
qa_tuning_tables qa_tuning;
tune_position tc[TUNE_POSITIONS];

namespace {

constexpr const char* READ_MODULE = "read_tuning_coef()";
// The plain-text information message of seed 13002 (shared with the profile-file readers).
constexpr pgs_status TUNE_SWITCH_INFO = L2IO_DESCR_LINE;

// The data sets of one open file, each read whole into its destination and checked for its
// count; any failure closes the file and ends the run.
class tuning_file {
 public:
  tuning_file(int32_t sd, std::string name) : sd_(sd), name_(std::move(name)) {}

  // Any T other than int32_t goes to the real-valued reader, so destinations must be int32_t or
  // float.
  template <class T>
  void read(int32_t idx, T* dest, int32_t count) {
    int32_t rank = 0, sizes[5] = {};
    int32_t status;
    if constexpr (std::is_same_v<T, int32_t>)
      status = read_sd_int(sd_, idx, dest, count, rank, sizes, sd_name_);
    else
      status = read_sd_real(sd_, idx, dest, count, rank, sizes, sd_name_);
    if (status != 0) {
      SDend(sd_);
      l2_fatal(TUNE_NOT_READ, READ_MODULE, name_.c_str(), i2s(status));
    }
    // A rank outside 1..5 starts the product at -1, so it cannot equal a positive count and takes
    // the mismatch path. Only the total is compared, not the shape: sizes 3 and 4 give 12 and
    // satisfy a count of 12.
    int64_t n = rank >= 1 && rank <= 5 ? 1 : -1;
    for (int32_t k = 0; k < rank && k < 5; ++k) n *= sizes[k];
    if (n != count) {
      SDend(sd_);
      const std::string held = std::to_string(n);
      const char* type = std::is_same_v<T, int32_t> ? "int32" : "float32";
      l2_fatal(TUNE_BAD_DATA_SET, READ_MODULE, name_.c_str(), i2s(idx), sd_name_, held.c_str(), type, i2s(count),
               type);
    }
  }
  // Holds the name from the latest read, so take it before reading the next data set.
  const char* last_name() const { return sd_name_; }

 private:
  int32_t sd_;
  std::string name_;
  char sd_name_[256] = "";
};

// The 20 data sets of position p (0-based) in file order.
void read_position(tuning_file& f, int32_t p) {
  tune_position& t = tc[p];
  // Indices 0..6 belong to the data sets shared by all positions, so position 0 covers 7..26 and
  // position 1 covers 27..46.
  const int32_t first = 7 + 20 * p;
  constexpr int32_t IR = TUNE_IR_CHANNELS, MW = TUNE_MW_CHANNELS;
  f.read(first + 0, t.ir_mean_day, IR);
  f.read(first + 1, t.ir_mean_night, IR);
  f.read(first + 2, &t.ir_ev_day[0][0], TUNE_IR_PCS * IR);
  f.read(first + 3, &t.ir_ev_night[0][0], TUNE_IR_PCS * IR);
  // One day or night element above TUNE_IR_NULL in magnitude clears the flag, and the loop
  // condition then stops the scan. The flag is never raised here, so a single such element at one
  // position clears it for all of them.
  for (int32_t k = 0; k < TUNE_IR_PCS * IR && tune_info[3] == 1; ++k)
    if (std::fabs((&t.ir_ev_day[0][0])[k]) > TUNE_IR_NULL || std::fabs((&t.ir_ev_night[0][0])[k]) > TUNE_IR_NULL)
      tune_info[3] = 0;
  f.read(first + 4, t.ir_b_day, IR);
  f.read(first + 5, &t.ir_reg_day[0][0], TUNE_IR_PREDICTORS * IR);
  f.read(first + 6, t.ir_b_night, IR);
  f.read(first + 7, &t.ir_reg_night[0][0], TUNE_IR_PREDICTORS * IR);
  f.read(first + 8, t.mw_mean_land, MW);
  f.read(first + 9, t.mw_mean_ocean, MW);
  f.read(first + 10, t.mw_mean_coast, MW);
  f.read(first + 11, &t.mw_ev_land[0][0], TUNE_MW_PCS * MW);
  f.read(first + 12, &t.mw_ev_ocean[0][0], TUNE_MW_PCS * MW);
  f.read(first + 13, &t.mw_ev_coast[0][0], TUNE_MW_PCS * MW);
  f.read(first + 14, t.mw_b_land, MW);
  f.read(first + 15, &t.mw_reg_land[0][0], MW * MW);
  f.read(first + 16, t.mw_b_ocean, MW);
  f.read(first + 17, &t.mw_reg_ocean[0][0], MW * MW);
  f.read(first + 18, t.mw_b_coast, MW);
  f.read(first + 19, &t.mw_reg_coast[0][0], MW * MW);
}

}  // namespace

void read_tuning_coef(const int32_t& print_level, const double& tai) {
  int32_t lid = TUNING_LID;
  double t = tai;
  const int32_t version = get_vers_by_tai_f(&lid, &t);
  const std::string name = l2_file_name(TUNING_LID, version);
  // A damaged file never reaches the HDF library, which would end the run with a signal.
  char why[256];
  if (hdf_file_check(name.c_str(), why, sizeof why) == HDF_INPUT_DAMAGED)
    l2_fatal(TUNE_NOT_OPENED, READ_MODULE, name.c_str(), why);
  const int32 sd = SDstart(name.c_str(), DFACC_READ);
  if (sd == FAIL) l2_fatal(TUNE_NOT_OPENED, READ_MODULE, name.c_str(), i2s(sd));

  tuning_file f(sd, name);
  static const char* const switch_text[3][2] = {
      {"Read IR Tuning Coef in Radiance space", "Read IR Tuning Coef in BT space"},
      {"AMSU Tuning Assumes Sidelobe Correction NOT Applied", "AMSU Tuning Assumes Sidelobe Correction Applied"},
      {"HSB Tuning Assumes Sidelobe Correction NOT Applied", "HSB Tuning Assumes Sidelobe Correction Applied"}};
  // Each switch is a one-element data set. Only the value 1 selects the second text; any other
  // value selects the first.
  for (int32_t k = 0; k < 3; ++k) {
    f.read(k, &tune_info[k], 1);
    if (print_level > 0) {
      const std::string text = std::string(f.last_name()) + ": " + switch_text[k][tune_info[k] == 1 ? 1 : 0];
      vesk_msgf(TUNE_SWITCH_INFO, READ_MODULE, text.c_str());
    }
  }
  f.read(3, qa_tuning.qa_float, TUNE_IR_CHANNELS);
  f.read(4, tune_scale_vesk, TUNE_IR_CHANNELS);
  f.read(5, qa_tuning.qa_int1, TUNE_IR_CHANNELS);
  f.read(6, qa_tuning.qa_int2, TUNE_IR_CHANNELS);
  // Must be set before the positions are read, since read_position can only clear it. If it is
  // still 1 afterwards, compute_vesk_tuning_cor returns the constant term alone.
  tune_info[3] = 1;
  for (int32_t p = 0; p < TUNE_POSITIONS; ++p) read_position(f, p);
  // The tables are complete by now, so a failed close gives a message instead of ending the run.
  if (SDend(sd) == FAIL) vesk_msgf(TUNE_NOT_CLOSED, READ_MODULE, name.c_str());
}

// ---------------------------------------------------------------------------------------
// Corrections.

namespace {

constexpr float MW_TB_MIN = 50.0f;    // K: temperatures outside contribute no deviation
constexpr float MW_TB_MAX = 350.0f;
constexpr float LAND = 0.95f;
constexpr float OCEAN = 0.05f;
constexpr float DAY_LIMIT = 85.0f;    // degrees of solar zenith angle
constexpr double IR_ZERO = 1e-5;

// The relative test accepts values within about 0.01 of -9999: -9999 gives 0 and matches, while
// -9998 gives about 1e-4 and does not.
bool is_fill(float x) { return std::fabs(x / -9999.0f - 1.0f) < 1e-6f; }

}  // namespace

// fp counts from 1. Channels are handled as one list, with indices 0..14 from the amsu arrays and
// 15 onwards from the hsb arrays, so index 16 is hsb_tb[1].
void compute_mw_tuning_cor(const int32_t& fp, const float* amsu_tb, const float* hsb_tb, float* amsu_cor,
                           float* hsb_cor) {
  const tune_position& t = tc[fp - 1];
  const float f = scan_set_data[fp - 1].amsu.landFrac;
  // Coast is the default and holds for fractions strictly between the limits: 0.5 keeps it, 0.95
  // switches to land and 0.05 to ocean. All four pointers must change together, because the scores
  // only fit the regression of their own surface.
  const float *mean = t.mw_mean_coast, *b = t.mw_b_coast;
  const float(*ev)[TUNE_MW_CHANNELS] = t.mw_ev_coast;
  const float(*reg)[TUNE_MW_CHANNELS] = t.mw_reg_coast;
  if (f >= LAND) {
    mean = t.mw_mean_land, b = t.mw_b_land, ev = t.mw_ev_land, reg = t.mw_reg_land;
  } else if (f <= OCEAN) {
    mean = t.mw_mean_ocean, b = t.mw_b_ocean, ev = t.mw_ev_ocean, reg = t.mw_reg_ocean;
  }
  float d[TUNE_MW_CHANNELS];
  for (int i = 0; i < TUNE_MW_CHANNELS; ++i) {
    const float tb = i < 15 ? amsu_tb[i] : hsb_tb[i - 15];
    d[i] = tb >= MW_TB_MIN && tb <= MW_TB_MAX ? tb - mean[i] : 0.0f;
  }
  // These two channels add nothing to the scores, whatever their temperature, but still receive a
  // correction below.
  d[6] = 0.0f;    // AMSU-A channel 7
  d[15] = 0.0f;   // HSB slot 1
  float s[TUNE_MW_CHANNELS] = {};
  for (int j = 0; j < TUNE_MW_PCS; ++j) {
    float sum = 0.0f;
    for (int i = 0; i < TUNE_MW_CHANNELS; ++i) sum += d[i] * ev[j][i];
    s[j] = sum;
  }
  for (int i = 0; i < TUNE_MW_CHANNELS; ++i) {
    float c = b[i];
    // Scores from TUNE_MW_PCS onwards stay at their initial zero, so those rows of reg have no
    // effect.
    for (int j = 0; j < TUNE_MW_CHANNELS; ++j) c += s[j] * reg[j][i];
    if (i < 15)
      amsu_cor[i] = c;
    else
      hsb_cor[i - 15] = c;
  }
}

void compute_vesk_tuning_cor(const int32_t& fp, const float* rad, float* cor, const int32_t& full) {
  const tune_position& t = tc[fp - 1];
  const footprint_geo& centre = scan_set_data[fp - 1].vesk[1][1].geo;
  // The limit is inclusive: 85 degrees uses the day tables, 85.1 the night tables. The sign of the
  // angle does not matter.
  const bool day = std::fabs(centre.solzen) <= DAY_LIMIT;
  const float* b = day ? t.ir_b_day : t.ir_b_night;
  // On this path cor is an exact copy of b, without the rounding to zero applied at the end of the
  // full calculation.
  if (full == 0 || tune_info[3] == 1) {
    for (int l = 0; l < TUNE_IR_CHANNELS; ++l) cor[l] = b[l];
    return;
  }
  const float* mean = day ? t.ir_mean_day : t.ir_mean_night;
  const float(*ev)[TUNE_IR_CHANNELS] = day ? t.ir_ev_day : t.ir_ev_night;
  const float(*reg)[TUNE_IR_CHANNELS] = day ? t.ir_reg_day : t.ir_reg_night;
  // Static work arrays are shared by all calls, so calls must not overlap. Both are rewritten in
  // full before use.
  static float x[TUNE_IR_CHANNELS];
  static double sum[TUNE_IR_CHANNELS];
  for (int l = 0; l < TUNE_IR_CHANNELS; ++l)
    x[l] = is_fill(rad[l]) || !(tune_scale_vesk[l] > 0.0f) ? 0.0f : rad[l] / tune_scale_vesk[l] - mean[l];
  double s[TUNE_IR_PREDICTORS] = {};
  for (int k = 0; k < TUNE_IR_PCS; ++k) {
    double acc = 0.0;
    for (int l = 0; l < TUNE_IR_CHANNELS; ++l) acc += x[l] * ev[k][l];
    s[k] = acc;
  }
  // The last two predictors are geometric, not projections: the cosines of the solar zenith angle
  // and of the latitude of the centre spot. TUNE_IR_PREDICTORS must therefore cover TUNE_IR_PCS
  // plus two.
  s[TUNE_IR_PCS] = std::cos(centre.solzen * 3.1415927f / 180.0f);
  s[TUNE_IR_PCS + 1] = std::cos(centre.Latitude * 3.14159265359 / 180.0);
  for (int l = 0; l < TUNE_IR_CHANNELS; ++l) sum[l] = b[l];
  for (int j = 0; j < TUNE_IR_PREDICTORS; ++j)
    for (int l = 0; l < TUNE_IR_CHANNELS; ++l) sum[l] += s[j] * reg[j][l];
  // Sums are kept in double until here; a result such as 4e-6 becomes exactly 0, while -2e-5 is
  // kept.
  for (int l = 0; l < TUNE_IR_CHANNELS; ++l) cor[l] = std::fabs(sum[l]) < IR_ZERO ? 0.0f : static_cast<float>(sum[l]);
}
