// Scan-angle adjustment of the infrared footprints: the two outer footprints of each row of a
// field of regard are brought to the view of the row's centre footprint by a regression on
// principal-component scores of their normalised radiances (and, by day, on the change of
// the cosine of the solar zenith angle). The coefficients come from an HDF4 scientific-data
// file (logical identifier 2006) read once per run. Also the two small data-set readers that
// the tuning reader shares.
//
// The coefficient file: global attribute 0 the version text ("versionId"); twelve data sets
// read by position, index 0 "ic2igood" (int32, nchan), 1 "nedn" (float32, nchan), 2 and 3
// "Xmean_day" and "Xmean_night" (30, npc + 1), 4 and 5 "Xave_Day" and "Xave_Night" (30,
// ngood), 6 and 7 "mean_Day" and "mean_Night" (30, nchan), 8 and 9 "cc_Day" and "cc_Night"
// (30, npc + 1, nchan), 10 and 11 "Z_Day" and "Z_Night" (30, npc, ngood); sizes fastest
// first, so the file declares them in the reverse order, and the values are position-major
// ([position][term][channel]); every data set except index 0 holds 32-bit floats. The reader
// refuses (message 107319299, then the end of the run): a data set that cannot be read or
// is not of its number type, a rank or size other than the listed ones, nchan other than
// 2378, npc above 45, ngood above 1270, a number of non-zero ic2igood entries other than
// ngood, and a channel taking part (ic2igood non-zero) whose nedn is not positive. A file
// with fewer components or fewer reduced channels than the tables hold is laid out by the
// sizes read: each row goes to the start of its row of the table, the rest stays zero.
#pragma once
#include <cstdint>

inline constexpr int ANGADJ_POSITIONS = 30;
inline constexpr int ANGADJ_CHANNELS = 2378;
inline constexpr int ANGADJ_GOOD = 1270;     // channels of the reduced set, at most
inline constexpr int ANGADJ_PCS = 45;        // principal components, at most
inline constexpr int ANGADJ_TERMS = ANGADJ_PCS + 1;
inline constexpr int32_t ANGADJ_LID = 2006;

// One coefficient set (1 Day, 2 Night), position-major.
struct ang_adj_set {
  float Xave[ANGADJ_POSITIONS][ANGADJ_GOOD];                  // mean normalised radiance
  float mean[ANGADJ_POSITIONS][ANGADJ_CHANNELS];              // regression intercept
  float Xmean[ANGADJ_POSITIONS][ANGADJ_TERMS];                // mean of each predictor
  float cc[ANGADJ_POSITIONS][ANGADJ_TERMS][ANGADJ_CHANNELS];  // regression coefficients
  float Z[ANGADJ_POSITIONS][ANGADJ_PCS][ANGADJ_GOOD];         // component vectors
};

struct ang_adj_table {
  char file_name[128];              // NUL-terminated, cut to the field
  char version[24];                 // first 24 characters of "versionId"
  int32_t nchan;
  int32_t ngood;
  int32_t npc;
  int32_t ic2igood[ANGADJ_CHANNELS];   // non-zero: the channel takes part in the components
  float nedn[ANGADJ_CHANNELS];         // noise-equivalent radiance, the normaliser
  ang_adj_set set[2];                  // [0] Day, [1] Night
};
extern ang_adj_table ang_adj;

// Reads the version of 2006 valid at tai into ang_adj; print_level above 0 logs the file
// name and the version. Any failure ends the run; a failed close is only logged.
void read_ang_adj_coef(const int32_t& print_level, const double& tai);

// Position index (1..30) of infrared footprint ifov (1..90) of a scan line: the footprints
// folded about the scan centre, the row-centre footprints left out (46 and 45 give 1, 48 and
// 43 give 2, 90 and 1 give 30). Meaningless for a row-centre footprint (ifov mod 3 = 2).
int32_t ang_adj_scan_pos(int32_t ifov);

// Adjusts the 2378 radiances of infrared footprint ifov (1..90) in place to the view of the
// centre footprint of its row: nothing for a row-centre footprint (or an ifov outside
// 1..90); the Day set with the solar term when both angles are at least -90 and the centre
// one at most 90, else the Night set. Fill radiances stay fill; unusable radiances of the
// reduced set are bridged by their reconstruction from the components. Two or more radiances
// below -10 NEdN give warning 106507312; two or more fill radiances message 106506336 when
// print_level is above 1.
void apply_ang_adj(float* rad, const int32_t& ifov, const float& solzen_fov, const float& solzen_centre,
                   const int32_t& print_level);

// Reads data set sds_index (0-based) of the open scientific-data file sd_id whole into
// buffer (room for `capacity` values of 32-bit floats or integers): rank (out), sizes (out,
// 5 values, fastest-varying first) and name (out, 256 characters, NUL-terminated). Returns
// 0; -1 when the data set cannot be selected; otherwise the failing library status, or -2
// when it holds another number type (float32 for read_sd_real, int32 for read_sd_int) and
// -3 when it holds more than `capacity` values (nothing is read then). Each failure is
// logged at level error under the routine's name.
int32_t read_sd_real(const int32_t& sd_id, const int32_t& sds_index, float* buffer, const int32_t& capacity,
                     int32_t& rank, int32_t* sizes, char* name);
int32_t read_sd_int(const int32_t& sd_id, const int32_t& sds_index, int32_t* buffer, const int32_t& capacity,
                    int32_t& rank, int32_t* sizes, char* name);
inline constexpr int32_t SD_WRONG_TYPE_STATUS = -2;
inline constexpr int32_t SD_TOO_LARGE_STATUS = -3;
