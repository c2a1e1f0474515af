// Record access of the level-2 profile readers: numbered units opened through the process-
// control file, formatted records read under an edit-descriptor format, and sequential
// unformatted records (big-endian, framed by 4-byte byte counts).
//
// Interim layer, private to the profile readers, with the names and call shapes of the
// shared Fortran-style file layer (fortran_io.h, pgs_io_unit.h) so that the readers move
// onto that layer by changing this header only. It knows what the profile files use: the
// descriptors Aw, Iw, Fw.d, Ew.d and nX with repeat counts, format reversion for long
// lists, and 32-bit integers, 32-bit and 64-bit reals and texts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pgs_types.h"

namespace profio {

enum io_stat : int32_t { IO_OK = 0, IO_END = -1, IO_ERROR_DATA = 1, IO_ERROR_RECORD = 2, IO_ERROR_FRAME = 3,
                         IO_ERROR_FORMAT = 4, IO_ERROR_SYSTEM = 7 };

inline constexpr int32_t MODE_TEXT = 10;          // sequential formatted reading
inline constexpr int32_t MODE_UNFORMATTED = 11;   // sequential unformatted reading

// Opens version `version` of `lid` with `mode` (record length 0) and returns 0 with *unit
// set, or a non-zero status.
pgs_status open_unit(const int32_t& lid, const int32_t& mode, const int32_t& recl, int32_t* unit,
                     const int32_t& version);
pgs_status close_unit(const int32_t& unit);

// One destination of a read.
struct item {
  enum kind_t : uint8_t { I32, F32, F64, CHARS } kind = I32;
  void* p = nullptr;
  size_t len = 0;     // characters of CHARS
};
struct text_ref {
  char* p;
  size_t len;
};
inline text_ref text(char* p, size_t len) { return {p, len}; }
template <size_t N>
text_ref text(char (&a)[N]) {
  return {a, N};
}
inline item to_item(int32_t& v) { return {item::I32, &v, 0}; }
inline item to_item(float& v) { return {item::F32, &v, 0}; }
inline item to_item(double& v) { return {item::F64, &v, 0}; }
inline item to_item(text_ref t) { return {item::CHARS, t.p, t.len}; }
inline item to_item(const item& it) { return it; }

class text_reader {
 public:
  // One formatted READ: begins a new record; when items remain at the end of the format the
  // next record begins and the format starts again; a read without items consumes a record.
  template <class... T>
  io_stat read_record(std::string_view format, T&&... items) {
    const item list[] = {to_item(items)..., item{}};
    return read_items(format, std::span<const item>(list, sizeof...(T)));
  }
  io_stat read_items(std::string_view format, std::span<const item> items);
  const std::string& error_text() const { return error_; }

  void attach(FILE* fp, std::string name);
  void detach();

 private:
  io_stat next_line();
  FILE* fp_ = nullptr;
  std::string name_, line_, error_;
  long recno_ = 0;
};

class binary_reader {
 public:
  // Loads the next record; get() then takes its bytes in order.
  io_stat next_record();
  template <class T>
  io_stat get(T&& destination) {
    return get_item(to_item(destination));
  }
  io_stat get_item(const item& it);
  size_t remaining() const { return buf_.size() - at_; }
  // One unformatted READ: the next record, decoded into the items (its rest skipped).
  template <class... T>
  io_stat read_record(T&&... items) {
    io_stat s = next_record();
    if (s != IO_OK) return s;
    const item list[] = {to_item(items)..., item{}};
    for (size_t i = 0; i < sizeof...(T); ++i)
      if ((s = get_item(list[i])) != IO_OK) return s;
    return IO_OK;
  }
  const std::string& error_text() const { return error_; }

  void attach(FILE* fp, std::string name);
  void detach();

 private:
  FILE* fp_ = nullptr;
  std::string name_, error_;
  std::vector<unsigned char> buf_;
  size_t at_ = 0;
  long recno_ = 0;
};

// The reader of an open unit (a detached one, failing with IO_ERROR_SYSTEM, otherwise).
text_reader& text_unit(int32_t unit);
binary_reader& binary_unit(int32_t unit);

}  // namespace profio

namespace profio {

// Calendar UTC date of a TAI93 time (whole seconds; fraction = tai minus its truncation);
// all outputs 0 when the time cannot be converted.
void tai_to_date(const double& tai, int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                 int32_t* second, double* fraction);
// TAI93 time of a calendar UTC date and time (the fraction to the microsecond, truncated);
// -9999.0 when the date cannot be converted.
double date_to_tai(const int32_t& year, const int32_t& month, const int32_t& day, const int32_t& hour,
                   const int32_t& minute, const int32_t& second, const double& fraction);

}  // namespace profio
