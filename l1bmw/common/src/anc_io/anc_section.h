// Reading one section of an ancillary calibration file: its tags, version word and values,
// with the section's status code for a wrong tag and the value logs of print level 3.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "mw_anc.h"
#include "pgs_types.h"

class mw_section {
 public:
  // `name` is the section's name in messages, `module` the reader's, `code` its status.
  mw_section(FILE* fp, const char* name, const char* module, pgs_status code)
      : fp_(fp), name_(name), module_(module), code_(code) {}

  // The begin tag and the version word (0 to 15 characters); logs the section's name at
  // print level 2 and the version at print level 3.
  bool begin(const char* tag, char* version);
  // The begin tag alone (a section without a version word).
  bool begin(const char* tag);
  // One tag; false after its message when the word read is another.
  bool tag(const char* tag) const;
  // A tag formed of a prefix and a decimal number ("BeginBlock0", "BeginCh1", ...).
  bool tag(const char* prefix, long number) const;
  // Values: doubles in [-1e30, 1e30] unless given; unsigned in [0, 4294967295] unless given.
  double value(const char* item, double lo = -1e30, double hi = 1e30) const;
  uint32_t count(const char* item, uint32_t lo = 0, uint32_t hi = 4294967295u) const;
  // n doubles in [lo, hi] (by default [-1e30, 1e30]); the item is named "<item>[i]".
  void row(const char* item, double* out, int n, double lo = -1e30, double hi = 1e30) const;
  // A count outside lo..hi fails the section after message 99954204.
  bool within(const char* item, uint32_t v, uint32_t lo, uint32_t hi) const;
  // a below b (strictly, or not above it when `equal_allowed`); otherwise the section fails
  // after message 99954177.
  bool rising(const char* item, double a, double b, bool equal_allowed) const;

  pgs_status code() const { return code_; }
  const char* module() const { return module_; }
  FILE* fp() const { return fp_; }

 private:
  FILE* fp_;
  const char* name_;
  const char* module_;
  pgs_status code_;
};

// Physical ranges of the ancillary values: a value outside its range ends the run in the
// parameter reader, with the file, the item and the last lines read (a cold-space
// temperature of 1e30, a centre frequency or an emissivity of 0 would put NaN, infinity or
// absurd temperatures into every product).
namespace mw_range {
inline constexpr double kTempLo = 0.0, kTempHi = 1000.0;                   // temperatures and limits (K)
inline constexpr double kColdSpaceLo = 0.1, kColdSpaceHi = 400.0;          // cold-space temperature (K)
inline constexpr double kAngleLo = -360.0, kAngleHi = 360.0;               // angles (degrees)
inline constexpr double kHalfWidthLo = 0.0, kHalfWidthHi = 180.0;          // half-widths, moon angle (degrees)
inline constexpr double kCountsLo = -65536.0, kCountsHi = 65536.0;         // moon correction (counts)
inline constexpr double kFractionLo = 0.0, kFractionHi = 1.0;              // land fractions
inline constexpr double kNeDTLo = 1e-6, kNeDTHi = 100.0;                   // nominal NeDT (K), above 0
inline constexpr double kFactorLo = 1e-6, kFactorHi = 1000.0;              // excess-noise factor, above 0
inline constexpr double kFreqLo = 1e-3, kFreqHi = 1000.0;                  // centre frequency (GHz), above 0
inline constexpr double kMHzLo = 0.0, kMHzHi = 1e5;                        // sidebands, bandwidths (MHz)
inline constexpr double kOffsetLo = -100.0, kOffsetHi = 100.0;             // corrections and biases (K)
inline constexpr double kSlopeLo = 0.0, kSlopeHi = 10.0;                   // warm-load correction slope
inline constexpr double kEmisLo = 1e-6, kEmisHi = 1.0;                     // emissivity in (0, 1]
inline constexpr double kErrLo = 0.0, kErrHi = 100.0;                      // errors (K; the emissivity's too)
inline constexpr double kNonlinLo = -1000.0, kNonlinHi = 1000.0;           // nonlinearity coefficients
inline constexpr double kFarMultLo = -10.0, kFarMultHi = 10.0;             // far-sidelobe factor
inline constexpr double kWeightLo = -100.0, kWeightHi = 100.0;             // deconvolution weights
}  // namespace mw_range

// Values as text for the logs of print level 3 (at most about 400 characters).
std::string mw_values_text(const double* v, int n);
// Product channel number of calibrated channel c (HSB: 2-5).
int32_t mw_channel_number(int32_t c);
