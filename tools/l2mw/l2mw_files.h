// The start-up files of the microwave-only retrieval as contents and their writers: the HSB
// spot weights (2013: 30 records of I5, 10X, 9F10.5: the AMSU-A footprint position, ten
// ignored columns, the weights of the nine HSB spots) and the a-priori statistics (2012:
// five groups of 4E16.8, four values a line, each group from a new line: 101 pressures, 101
// mean temperatures, the 101 x 101 temperature covariance, 56 mean humidities, the 56 x 56
// humidity covariance, covariances column by column).
//
// A content holds every record as it is written, so that a test can write a file that
// breaks a rule of the reader (a wrong position, a short group). The writers write what
// they are given and fail only when the file cannot be written.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "l2coef_files.h"

namespace l2mw {

// ---------------------------------------------------------------------------------------
// 2013: HSB spot weights.

inline constexpr int SPOT_RECORDS = 30;
inline constexpr int SPOTS = 9;

struct spot_record {
  int32_t position = 0;              // the AMSU-A footprint position (the record number in a good file)
  std::string ignored;               // the ten columns after it (blank-padded or cut to ten)
  std::array<float, SPOTS> weight = {};
};
struct spot_weights {
  std::vector<spot_record> records;  // 30 in a good file
};

inline bool write_spot_weights(const std::string& path, const spot_weights& c, std::string* error) {
  l2coef::detail::out_file f(path, error);
  if (!f.ok()) return false;
  fortio::text_writer w(f.fp(), path);
  const fortio::format line("(I5,A10,9F10.5)");
  bool ok = true;
  for (const spot_record& r : c.records)
    ok = ok && f.check(w.write_record(line, r.position, l2coef::detail::fixed(r.ignored, 10),
                                      std::span<const float>(r.weight)),
                       w.error_text());
  return ok && f.close();
}

// ---------------------------------------------------------------------------------------
// 2012: a-priori statistics.

inline constexpr int APRIORI_LEVELS = 101;
inline constexpr int APRIORI_LAYERS = 56;

struct apriori {
  std::vector<float> pressure;       // 101 in a good file, hPa, top to bottom
  std::vector<float> tmean;          // 101, K
  std::vector<float> tcov;           // 101 x 101, K2
  std::vector<float> hmean;          // 56, percent
  std::vector<float> hcov;           // 56 x 56, percent2
};

inline bool write_apriori(const std::string& path, const apriori& c, std::string* error) {
  l2coef::detail::out_file f(path, error);
  if (!f.ok()) return false;
  fortio::text_writer w(f.fp(), path);
  const fortio::format group("(4E16.8)");
  bool ok = true;
  for (const std::vector<float>* g : {&c.pressure, &c.tmean, &c.tcov, &c.hmean, &c.hcov})
    ok = ok && f.check(w.write_record(group, std::span<const float>(*g)), w.error_text());
  return ok && f.close();
}

}  // namespace l2mw
