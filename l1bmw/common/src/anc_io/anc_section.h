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
  // n doubles in [-1e30, 1e30]; the item is named "<item>[i]".
  void row(const char* item, double* out, int n) const;
  // A count outside lo..hi fails the section after message 99954204.
  bool within(const char* item, uint32_t v, uint32_t lo, uint32_t hi) const;

  pgs_status code() const { return code_; }
  const char* module() const { return module_; }
  FILE* fp() const { return fp_; }

 private:
  FILE* fp_;
  const char* name_;
  const char* module_;
  pgs_status code_;
};

// Values as text for the logs of print level 3 (at most about 400 characters).
std::string mw_values_text(const double* v, int n);
// Product channel number of calibrated channel c (HSB: 2-5).
int32_t mw_channel_number(int32_t c);
