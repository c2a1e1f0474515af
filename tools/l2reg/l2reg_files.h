// The start-up files of the initial retrieval as contents and their writers: the channel
// look-up table (2021), the background covariance (2051, text or big-endian unformatted),
// the frequency lists (2045, 2052, 2053), the angle-correction matrices (2046), the
// pass-scheme coefficients (2043 day, 2044 night), the class-scheme coefficients (2056,
// 2057), the surface regression (2058) and the eigenvector files (2041, 2042, 2047, 2048).
//
// Layouts (every item list-directed on a line of its own unless a format is given; a
// comment line is one line the reader passes over):
//   2021  one line per channel (I6,F10.3,4I6): channel, frequency, peak, dpt, dpq, column 6.
//   2051  text: n; the mean vector; per row a comment line, then the row's n values.
//         binary: records n; the mean vector; one record per row.
//   2045, 2052, 2053  seven header lines (A80), the count, the frequencies (cm-1).
//   2046  15 blocks: (A40,1X,I4) label and N; (A40) title; N - 1 rows of N values in
//         (6E13.5), six to a line.
//   2043/2044  comment, npass; comment, mean_nlev; comment, mean_nemis; comment,
//         mean_nextra; comment, pres_reg; comment, hinge points; comment, the training mean;
//         per pass: comment, npc_pass; comment, nsol; comment, soln_mean; comment; per
//         element (A3) code, level, coefficients; after a pass whose first code is "h2o":
//         comment, soln_h2o.
//   2056/2057  the number of header lines and the lines; (LOCALVERSIONID from 8 on) the three
//         dimensions; nagle; npc_reg; namsu_reg; nhsb_reg; the fifth header integer; the
//         AMSU-A channels; the HSB channels; per class its records: comment, "jj ncr", the
//         ncr + 1 coefficients (the class ends after the row n_emis + 400).
//   2058  the number of header lines and the lines; nsfc_type; nsfc_ch; nsfc_extra; the
//         channels; their frequencies; per surface type and record k = 1..n_emis + 1:
//         comment, "jj ncr", the ncr + 1 coefficients.
//   2041/2042/2047/2048  nchan_pc; npc; use_rad; sub_mean; (A256) description; avg_pc;
//         npc eigenvectors of nchan_pc values; eigval; norm_pc.
// The time-versioned files (2045, 2047, 2048, 2056, 2057, 2058) come with a ".met" file
// (LOCALVERSIONID, and CalendarDate and TimeofDay: the start of the version's validity).
//
// A content holds every record as it is written, counts included, so that a test can write
// a file that breaks a rule of its reader. The writers write what they are given and fail
// only when the file cannot be written. Real values are written in the shortest form that
// reads back to the same single-precision value, except in the fixed format of 2046, whose
// values as the file carries them are given by e13_5.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fortran_io.h"
#include "l2coef_files.h"

namespace l2reg {

// 2021.
struct lookup_line {
  int32_t channel = 0;
  float freq = 0;
  int32_t peak = 0, dpt = 0, dpq = 0, col6 = 0;
};
struct lookup_file {
  std::vector<lookup_line> lines;
};

// 2051.
struct cov_file {
  int32_t n = 0;                              // as written
  std::vector<float> mean;
  std::vector<std::vector<float>> rows;       // row i: cov(i, 1..n)
};

// 2045, 2052, 2053.
struct freq_list {
  std::vector<std::string> header = std::vector<std::string>(7);   // seven lines are read
  int32_t count = 0;                          // as written
  std::vector<float> freq;
};

// 2046.
struct angle_block {
  std::string label = "angle correction";
  std::string title = "scores to nadir";
  int32_t n = 0;                              // as written
  std::vector<std::vector<float>> rows;       // N - 1 rows of N values
};
struct angle_file {
  std::vector<angle_block> blocks;            // 15
};

// 2043/2044.
struct pass_element {
  std::string code;                           // three characters
  int32_t level = 0;
  std::vector<float> coef;                    // npc_pass values
};
struct pass {
  int32_t npc = 0;                            // as written
  std::vector<float> soln_mean;
  std::vector<pass_element> elements;         // nsol is written as their number
  std::optional<std::vector<float>> soln_h2o; // the trailer (written when given)
};
struct pass_file {
  int32_t npass = 0;                          // as written
  int32_t mean_nlev = 0, mean_nemis = 0, mean_nextra = 0;
  std::vector<float> pres_reg;
  std::vector<float> hinges;
  std::vector<float> train_mean;
  std::vector<pass> passes;
};

// 2056/2057.
struct coef_record {
  int32_t jj = 0;
  int32_t ncr = 0;                            // as written
  std::vector<float> coef;
};
struct class_file {
  std::string local_version = "8.0";          // LOCALVERSIONID of its ".met" file
  std::vector<std::string> header = {"class-scheme regression coefficients"};
  std::optional<std::array<int32_t, 3>> dimensions = std::array<int32_t, 3>{603, 201, 4};
  int32_t nagle = 0, npc_reg = 0, namsu_reg = 0, nhsb_reg = 0, nclass_extra = 0;
  std::vector<int32_t> amsu_ch, hsb_ch;
  std::vector<std::vector<coef_record>> classes;
};

// 2058.
struct surface_file {
  std::vector<std::string> header = {"surface regression coefficients"};
  int32_t nsfc_type = 0, nsfc_ch = 0, nsfc_extra = 2;   // as written
  std::vector<int32_t> channels;
  std::vector<float> freq;
  std::vector<std::vector<coef_record>> types;           // per type, records 1..n_emis + 1
};

// 2041, 2042, 2047, 2048.
struct eigen_file {
  int32_t nchan = 0, npc = 0;                 // as written
  bool use_rad = true, sub_mean = true;
  std::string description = "eigenvectors of the normalised predictor radiances";
  std::vector<float> avg;
  std::vector<std::vector<float>> vectors;    // npc columns of nchan values
  std::vector<float> eigval, norm;
};

// The start of validity of a time-versioned file.
struct validity {
  std::string date = "2000-01-01";
  std::string time = "00:00:00.000000";
};

// The value a real has in a (6E13.5) field: five significant digits.
inline float e13_5(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4E", static_cast<double>(v));
  return std::strtof(buf, nullptr);
}

bool write_lookup(const std::string& path, const lookup_file& c, std::string* error);
bool write_cov(const std::string& path, const cov_file& c, bool binary, std::string* error);
// met_path empty: no ".met" file (2052 and 2053 are not time-versioned).
bool write_freq_list(const std::string& path, const std::string& met_path, const freq_list& c, const validity& v,
                     std::string* error);
bool write_angle(const std::string& path, const angle_file& c, std::string* error);
bool write_pass(const std::string& path, const pass_file& c, std::string* error);
bool write_class(const std::string& path, const std::string& met_path, const class_file& c, const validity& v,
                 std::string* error);
bool write_surface(const std::string& path, const std::string& met_path, const surface_file& c, const validity& v,
                   std::string* error);
// met_path empty for the pass-scheme eigenvectors (2041, 2042), given for 2047 and 2048.
bool write_eigen(const std::string& path, const std::string& met_path, const eigen_file& c, const validity& v,
                 std::string* error);

}  // namespace l2reg

#include "l2reg_files_impl.h"
