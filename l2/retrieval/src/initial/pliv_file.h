// The start-up files of the initial retrieval as its readers see them: a text file open on a
// numbered unit, read record by record (list-directed or formatted), every failure ending
// the run with the file's name and the record, and every count read checked against the
// room it fills before anything is stored.
#pragma once
#include <climits>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "fortran_io.h"
#include "l2_file_util.h"
#include "pgs_io_unit.h"
#include "status_codes.h"

namespace pliv_io {

// The version of lid valid at tai; no version ends the run ("unknown name for LID n").
inline int32_t version_at(int32_t lid, double tai, const char* module) {
  const int32_t version = get_vers_by_tai_f(&lid, &tai);
  if (version < 1) {
    const std::string what = "unknown name for LID " + std::to_string(lid);
    l2_fatal(PLIV_FILE_UNAVAILABLE, module, what.c_str());
  }
  return version;
}

// Ends the run: `value` of the limit `what` lies outside its range (`range`, "lo..hi") in
// the file `file`.
[[noreturn]] inline void beyond_limit(const char* module, const std::string& what, int32_t value,
                                      const std::string& range, const std::string& file) {
  l2_fatal(PLIV_LIMIT, module, what.c_str(), i2s(value), range.c_str(), file.c_str());
}

// A text file of a logical identifier open on a unit for the life of the object.
class text_file {
 public:
  text_file(int32_t lid, int32_t version, const char* module) : module_(module) {
    name_ = l2_trim(l2_file_name(lid, version));
    const int32_t mode = PGSd_IO_Gen_RSeqFrm, recl = 0;
    if (pgs_io_gen_openf_(&lid, &mode, &recl, &unit_, &version) != PGS_S_SUCCESS)
      l2_fatal(PLIV_FILE_UNAVAILABLE, module_, name_.c_str());
    open_ = true;
  }
  ~text_file() {
    if (open_) pgs_io_gen_closef_(&unit_);
  }
  text_file(const text_file&) = delete;
  text_file& operator=(const text_file&) = delete;

  const std::string& name() const { return name_; }
  int32_t unit() const { return unit_; }
  fortio::text_reader& in() const { return fortio::text_unit(unit_); }

  // Closes the file; false when the toolkit refuses.
  bool close() {
    open_ = false;
    return pgs_io_gen_closef_(&unit_) == PGS_S_SUCCESS;
  }

  // A read that did not succeed ends the run, naming the record it was reading.
  void check(fortio::io_stat s) const {
    if (s == fortio::IO_OK) return;
    const long rec = in().record_number() + (s == fortio::IO_END ? 1 : 0);
    fail(std::to_string(rec), s == fortio::IO_END ? "the file ends before it" : in().error_text());
  }
  [[noreturn]] void fail(const std::string& record, const std::string& why) const {
    l2_fatal(PLIV_READ_FAILED, module_, name_.c_str(), record.c_str(), why.c_str());
  }

  // One record passed over.
  void skip(long n = 1) const { check(in().skip_records(n)); }

  // One list-directed read of integer scalars; each must receive a value.
  template <class... T>
  void scalars(T&... values) const {
    static_assert((std::is_same_v<T, int32_t> && ...), "integer scalars");
    ((values = INT32_MIN), ...);
    check(in().read_list(values...));
    if (!((values != INT32_MIN) && ...)) missing();
  }
  // One list-directed read of a LOGICAL.
  void logical(int32_t& v) const {
    v = INT32_MIN;
    check(in().read_list(fortio::logical32(v)));
    if (v == INT32_MIN) missing();
  }
  // One list-directed read of n values (n <= the room of v); every one must be given.
  void values(float* v, int32_t n) const {
    std::span<float> s(v, static_cast<size_t>(n));
    for (float& x : s) x = std::nanf("");
    check(in().read_list(s));
    for (const float x : s)
      if (std::isnan(x)) missing();
  }
  void values(int32_t* v, int32_t n) const {
    std::span<int32_t> s(v, static_cast<size_t>(n));
    for (int32_t& x : s) x = INT32_MIN;
    check(in().read_list(s));
    for (const int32_t x : s)
      if (x == INT32_MIN) missing();
  }
  // One formatted read.
  template <class... T>
  void formatted(const fortio::format& f, T&&... items) const {
    check(in().read_record(f, std::forward<T>(items)...));
  }

  // A count or index of this file that must lie in lo..hi (the limit named `what`).
  void limit(const std::string& what, int32_t value, int32_t lo, int32_t hi) const {
    if (value >= lo && value <= hi) return;
    beyond_limit(module_, what, value, std::to_string(lo) + ".." + std::to_string(hi), name_);
  }

 private:
  [[noreturn]] void missing() const { fail(std::to_string(in().record_number()), "a value is missing"); }

  const char* module_;
  std::string name_;
  int32_t unit_ = 0;
  bool open_ = false;
};

}  // namespace pliv_io
