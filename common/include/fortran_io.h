// Fortran-style file layer: the formatted, list-directed, namelist and unformatted record
// files of level 2, read and written the way a Fortran program reads and writes them, with
// every fault reported instead of passed over.
//
// OVERVIEW
//   text_reader    formatted records (read_record with an edit-descriptor format), list-directed
//                  reads (read_list), namelist groups (read_namelist), whole lines, skipping
//                  and stepping back records.
//   binary_reader  sequential unformatted records: each record is its bytes framed by a 4-byte
//                  big-endian byte count before and after it; integers and IEEE reals inside
//                  are big-endian. read_record decodes a record into typed destinations, or a
//                  record is loaded and taken apart piece by piece (next_record, get).
//   text_writer, binary_writer   the same forms written.
//   text_unit(u), binary_unit(u) the reader of a numbered unit opened with PGS_IO_Gen_OpenF
//                  (toolkit/include/pgs_io_unit.h), kept per unit, so code that passes unit
//                  numbers around (as the level-2 profile readers do) reads through one object.
//
// Every call returns an io_stat: IO_OK, IO_END (end of file; for a namelist, the group was not
// found before the end of the file), or a positive error kind. After anything but IO_OK the
// object's error_text() says what, where (record number, columns) and which file. The layer
// never logs and never ends the run: the caller decides, with its own status codes.
//
// DESTINATIONS AND SOURCES (the "items" of a read or write list)
//   int8_t, int16_t, int32_t, int64_t, float, double, bool: a scalar by reference;
//   a C array of those (T (&)[N]), std::span<T>, std::vector<T>& (its current size; a read
//   never resizes it): each element in turn, first element first;
//   logical32(v): an int32_t (or array/span of them) holding a Fortran LOGICAL (1 true, 0 false);
//   text(buf, len) / text(char (&)[N]): CHARACTER*len, blank-padded, no terminating NUL;
//   std::string&: a text of any length (see the A descriptor and the readers for its length);
//   writers also take const char* and std::string_view as texts.
// A plain char array is not accepted (say text(a) or pass a std::string).
//
// FORMATS (class format, or the same text passed directly; a text is parsed at every call,
// so a loop over many records parses its format once into a format object)
//   The text may carry its outer parentheses or not: "(i5,f9.3,1x,a5)" or "I5, F9.3, 1X, A5".
//   Case does not matter; blanks are ignored; commas between descriptors may be left out.
//     Iw[.m]        integer (m: least digits written)           Lw    logical (T/F)
//     Fw.d          real; on input a field without a decimal point has d implied decimals
//     Ew.d[Ee], Dw.d, ESw.d[Ee], Gw.d[Ee]   reals with an exponent (G: F or E form on output;
//                   on input every real descriptor reads the same forms)
//     Aw, A         text; A without width takes the destination's length (a std::string: the
//                   rest of the record on input, its whole length on output)
//     nX, TRn       skip n columns; Tn to column n; TLn back n columns
//     /             next record                              :     stop if the list is done
//     BN, BZ        blanks in numeric input fields ignored (default) or read as zeros
//     'text', "text" literal text (output only)
//     r(...)        a group repeated r times; a leading count r repeats any data descriptor
//                   and "/"
//   Width 0 (I0, F0.d) is allowed on output only. kP scaling and the other descriptors are
//   refused as format errors.
//   Each read_record or write_record begins a new record. When the list has items left at the
//   end of the format, the next record begins and the format starts again at its last
//   top-level group (with that group's repeat count), or at its beginning when it has none:
//   "(8F10.3)" reads or writes a list of any length eight values per line. When the list is
//   exhausted the format is followed on up to its next data descriptor, ":" or its end, so
//   "(I5,/)" reads two records. A read with no items consumes one record.
//
// READING FIXED COLUMNS (read_record)
//   Numeric input: blanks are ignored (BN) or zeros (BZ); an all-blank field is 0; sign,
//   digits, optional point, optional exponent (E, D or Q letter, either case, optional sign;
//   or a sign alone: "1.5+3"); with no point, Fw.d puts d implied decimals before the
//   exponent ("12345" under F10.3 is 12.345); NaN and Inf/Infinity are accepted as a Fortran
//   run time accepts them. Reals are converted from the decimal text straight to the
//   destination's precision (correctly rounded), so a float reads exactly what a REAL
//   read gives.
//   Errors (never a silent truncation or a value quietly changed):
//     IO_ERROR_DATA    the field is not a number of the descriptor's kind, an integer does
//                      not fit its destination, a real overflows its destination's range,
//                      a logical is not T or F, the descriptor does not suit the destination
//                      (I for a real, F for an integer, A for a number);
//     IO_ERROR_RECORD  a numeric or logical field that lies wholly beyond the end of the
//                      record (a line shorter than the layout). A numeric field cut by the
//                      record end reads what is there (a right-justified number is whole);
//                      a text field past the end reads blanks, as trailing blanks of text
//                      lines are often lost;
//     IO_ERROR_TOO_LONG an Aw field wider than its CHARACTER destination, a record longer
//                      than FORTRAN_IO_MAX_RECORD;
//     IO_ERROR_FORMAT  a malformed format, or a format without data descriptors for a list.
//   Line ends: "\n"; a "\r" before it is dropped; a last line without "\n" is a record.
//
// LIST-DIRECTED READS (read_list)
//   Begins with a new record and goes on over as many records as the items need. Values are
//   separated by commas, blanks or record ends; "r*v" is r copies of v; "r*" and an empty
//   place between commas are null values, which leave their destination unchanged; "/" ends
//   the read and leaves the remaining destinations unchanged. Texts are quoted with ' or "
//   (a doubled quote inside stands for one; a quoted text may go on over a record end) or,
//   unquoted, run to the next separator. Integers take no point or exponent; reals take the
//   forms above (no blanks inside); logicals are [.]T... or [.]F... in either case. The rest of
//   the last record used is skipped. Errors: IO_ERROR_DATA (a value not of its destination's
//   kind or not fitting it; a repeat count beyond the items left), IO_ERROR_TOO_LONG (a text
//   longer than its CHARACTER destination); IO_END when the file ends before the items are
//   filled (those already read keep their new values).
//
// NAMELISTS (read_namelist, write_namelist)
//   A group is "&name" (or "$name") followed by assignments and ended by "/" (or "&end",
//   "$end"). read_namelist skips records until it finds the named group (other groups on the
//   way are passed over, so groups are read in file order), then applies its assignments:
//     name = v, v, ...      from the first element on, in storage order (column-major)
//     name(i) = v, ...      element i, and further values to the elements after it
//     name(i,j) = v, ...    element (i,j); further values fill the section (i:n1, j:n2)
//                           column by column, as the Fortran run time fills it
//     name(i:j) = ...       the elements i..j (a scalar subscript beside a range is fixed)
//   with the list-directed value forms above (r*v, nulls, quoted texts, logicals T, F, .TRUE.,
//   .false., true, ...; reals with E or D exponents). Names are matched without regard to case;
//   "!" starts a comment to the end of the record; a name not in the group keeps its value.
//   Outcomes: IO_OK; IO_END the group is missing (the file ended before "&name");
//   IO_ERROR_NAME a name that is not in the binding table, a subscript on a scalar, a
//   subscript outside the dimensions or of the wrong rank; IO_ERROR_DATA a bad value, a
//   missing "=", or more values (nulls included) than the variable or section holds; IO_ERROR_TOO_LONG a text longer than its destination;
//   IO_ERROR_RECORD the file ended inside the group. The rest of the record that ends the group
//   is skipped.
//   The binding table is an array of nl_var: nl("name", destination) for a scalar or a
//   one-dimensional array (any destination above; logical32 for LOGICAL members, where
//   logical32 of a single int32_t is a scalar),
//   nl2("name", pointer, n1, n2) for a two-dimensional array stored column by column.
//
// UNFORMATTED RECORDS (binary_reader, binary_writer)
//   A record is [count][count bytes][count], count a big-endian uint32 below 2^31. Errors:
//     IO_END           the file ends exactly at a record boundary;
//     IO_ERROR_FRAME   the file ends inside a record or its counts, the two counts differ,
//                      a count is 2^31 or more, or a record is larger than
//                      FORTRAN_IO_MAX_RECORD;
//     IO_ERROR_RECORD  the items ask for more bytes than the record holds (read_record), or
//                      read_record_exact finds bytes left over;
//     IO_ERROR_TOO_LONG read_raw's record is longer than the caller's buffer (the record is
//                      passed over, so the next read gets the next record);
//     IO_ERROR_DATA    a std::string destination (give a CHARACTER length with text()).
//   read_record reads the items in order from the start of the next record; a record longer
//   than the items is accepted, its rest skipped (as a Fortran READ does; the profile reader
//   peeks at a file's five-byte version this way). Texts are raw bytes; bool is one 32-bit
//   LOGICAL. be_get / be_put are the typed big-endian decoders and encoders.
//
// WRITING
//   text_writer::write_record follows the format as above; a value that does not fit its
//   descriptor (a Fortran run time would write asterisks; a text wider than Aw with
//   something other than blanks cut off) is IO_ERROR_DATA and the record is not written.
//   write_list writes the items separated by blanks, reals in the shortest form that reads
//   back to the same value, texts quoted, logicals T/F, several records when long.
//   write_namelist writes "&group", one "name = values" line per variable, and "/".
//   binary_writer::write_record writes one framed big-endian record of the items.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fortio {

enum io_stat : int32_t {
  IO_OK = 0,
  IO_END = -1,
  IO_ERROR_DATA = 1,
  IO_ERROR_RECORD = 2,
  IO_ERROR_FRAME = 3,
  IO_ERROR_FORMAT = 4,
  IO_ERROR_TOO_LONG = 5,
  IO_ERROR_NAME = 6,
  IO_ERROR_SYSTEM = 7,   // no stream (unit not open, reader not attached) or the system failed
};
// "ok", "end of file", "bad data", ... for messages.
const char* io_stat_name(io_stat s);

// Largest record (text line or unformatted record) the readers take.
inline constexpr size_t FORTRAN_IO_MAX_RECORD = size_t{1} << 28;

// ------------------------------------------------------------------------------------------
// Items.

// CHARACTER*len, blank-padded, without a NUL.
struct text_ref {
  char* p;
  size_t len;
};
inline text_ref text(char* p, size_t len) { return {p, len}; }
template <size_t N>
text_ref text(char (&a)[N]) {
  return {a, N};
}
struct ctext_ref {
  const char* p;
  size_t len;
};
inline ctext_ref text(const char* p, size_t len) { return {p, len}; }
template <size_t N>
ctext_ref text(const char (&a)[N]) {
  return {a, N};
}

// Fortran LOGICAL held in int32_t (1 true, 0 false; any non-zero reads as true on output).
struct logical_ref {
  int32_t* p;
  size_t n;
};
inline logical_ref logical32(int32_t& v) { return {&v, 1}; }
inline logical_ref logical32(std::span<int32_t> v) { return {v.data(), v.size()}; }
template <size_t N>
logical_ref logical32(int32_t (&a)[N]) {
  return {a, N};
}

// One item of a list: `n` elements of one kind at `p` (elements of `len` characters for CHARS).
struct item {
  enum kind_t : uint8_t { I8, I16, I32, I64, F32, F64, BOOL, LOG32, CHARS, STRING, CSTRING };
  kind_t kind = I32;
  bool writable = true;
  void* p = nullptr;
  size_t n = 0;
  size_t len = 0;
};

namespace detail {
template <class T>
constexpr bool is_num = std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                        std::is_same_v<T, int64_t> || std::is_same_v<T, float> || std::is_same_v<T, double> ||
                        std::is_same_v<T, bool>;
template <class T>
constexpr item::kind_t kind_of() {
  if constexpr (std::is_same_v<T, int8_t>) return item::I8;
  else if constexpr (std::is_same_v<T, int16_t>) return item::I16;
  else if constexpr (std::is_same_v<T, int32_t>) return item::I32;
  else if constexpr (std::is_same_v<T, int64_t>) return item::I64;
  else if constexpr (std::is_same_v<T, float>) return item::F32;
  else if constexpr (std::is_same_v<T, double>) return item::F64;
  else return item::BOOL;
}
template <class T>
struct is_span : std::false_type {};
template <class T, size_t E>
struct is_span<std::span<T, E>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class E>
item seq_item(E* p, size_t n, bool writable) {
  using B = std::remove_cv_t<E>;
  static_assert(is_num<B>, "fortio: element type is not one of the item types");
  return {kind_of<B>(), writable, const_cast<B*>(p), n, 0};
}
}  // namespace detail

// The item of a destination or source (see the list above).
template <class T>
item to_item(T&& v) {
  using R = std::remove_reference_t<T>;
  using D = std::remove_cv_t<R>;
  constexpr bool w = !std::is_const_v<R>;
  if constexpr (std::is_same_v<D, item>) {
    return v;
  } else if constexpr (detail::is_num<D>) {
    return {detail::kind_of<D>(), w, const_cast<D*>(&v), 1, 0};
  } else if constexpr (std::is_array_v<D>) {
    using E = std::remove_cv_t<std::remove_all_extents_t<D>>;
    if constexpr (std::is_same_v<E, char>) {
      // A string literal or const char array as a source text (up to its first NUL).
      static_assert(!w, "fortio: pass a char array as text(a) or a std::string");
      return {item::CSTRING, false, const_cast<char*>(&v[0]), 1, strnlen(&v[0], sizeof(D))};
    } else {
      return detail::seq_item(reinterpret_cast<const E*>(&v), sizeof(D) / sizeof(E), w);
    }
  } else if constexpr (detail::is_span<D>::value) {
    return detail::seq_item(v.data(), v.size(), !std::is_const_v<typename D::element_type>);
  } else if constexpr (detail::is_vector<D>::value) {
    return detail::seq_item(v.data(), v.size(), w);
  } else if constexpr (std::is_same_v<D, text_ref>) {
    return {item::CHARS, true, v.p, 1, v.len};
  } else if constexpr (std::is_same_v<D, ctext_ref>) {
    return {item::CHARS, false, const_cast<char*>(v.p), 1, v.len};
  } else if constexpr (std::is_same_v<D, logical_ref>) {
    return {item::LOG32, true, v.p, v.n, 0};
  } else if constexpr (std::is_same_v<D, std::string>) {
    return {item::STRING, w, const_cast<std::string*>(&v), 1, 0};
  } else if constexpr (std::is_same_v<D, std::string_view>) {
    return {item::CHARS, false, const_cast<char*>(v.data()), 1, v.size()};
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return {item::CSTRING, false, const_cast<char*>(v), 1, v ? std::strlen(v) : 0};
  } else {
    static_assert(sizeof(T) == 0, "fortio: unsupported item type");
    return {};
  }
}

// ------------------------------------------------------------------------------------------
// Formats.

struct fmt_op {
  enum code_t : uint8_t {
    I, F, E, D, ES, G, A, L,             // data descriptors
    X, T, TL, TR, SLASH, COLON, BN, BZ,  // control
    LIT, GROUP, END_GROUP
  };
  code_t code = X;
  int32_t rep = 1;      // repeat count (data, SLASH, GROUP)
  int32_t w = 0;        // width (X, T, TL, TR: the count or column)
  int32_t d = 0;        // decimals; I: least digits m
  int32_t e = 0;        // exponent digits
  bool w_given = false; // A (and I/F on output with width 0)
  bool d_given = false; // I: ".m" given
  int32_t link = 0;     // GROUP: index of its END_GROUP; END_GROUP: index of its GROUP
  uint32_t lit_off = 0, lit_len = 0;
  bool is_data() const { return code <= L; }
};

class format {
 public:
  format() = default;
  explicit format(std::string_view text) { parse(text); }
  // Parses text; false (and error()) when it is malformed.
  bool parse(std::string_view text);
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& text() const { return text_; }
  const std::vector<fmt_op>& ops() const { return ops_; }
  const std::string& literals() const { return lits_; }
  size_t revert_index() const { return revert_; }
  bool has_data() const { return has_data_; }

 private:
  std::vector<fmt_op> ops_;
  std::string lits_;
  std::string text_;
  std::string error_;
  size_t revert_ = 0;
  bool ok_ = false;
  bool has_data_ = false;
};

// ------------------------------------------------------------------------------------------
// Namelist binding table.

struct nl_var {
  const char* name = nullptr;
  item target;            // element (1) or (1,1) and the element count
  int32_t dim1 = 0;       // 0: scalar
  int32_t dim2 = 0;       // 0: one dimension or scalar
};
template <class T>
nl_var nl(const char* name, T&& destination) {
  nl_var v;
  v.name = name;
  v.target = to_item(std::forward<T>(destination));
  using D = std::remove_cvref_t<T>;
  const bool scalar = detail::is_num<D> || std::is_same_v<D, text_ref> || std::is_same_v<D, std::string> ||
                      (std::is_same_v<D, logical_ref> && v.target.n == 1);
  v.dim1 = scalar ? 0 : static_cast<int32_t>(v.target.n);
  return v;
}
// A two-dimensional array of n1 x n2 elements stored column by column (first index fastest).
template <class E>
nl_var nl2(const char* name, E* first, int32_t n1, int32_t n2) {
  nl_var v;
  v.name = name;
  v.target = detail::seq_item(first, static_cast<size_t>(n1) * static_cast<size_t>(n2), true);
  v.dim1 = n1;
  v.dim2 = n2;
  return v;
}
inline nl_var nl2(const char* name, logical_ref first, int32_t n1, int32_t n2) {
  nl_var v;
  v.name = name;
  v.target = {item::LOG32, true, first.p, static_cast<size_t>(n1) * static_cast<size_t>(n2), 0};
  v.dim1 = n1;
  v.dim2 = n2;
  return v;
}

// ------------------------------------------------------------------------------------------
// Typed big-endian decoders and encoders.

inline uint32_t be_u32(const unsigned char* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}
inline uint64_t be_u64(const unsigned char* b) { return (uint64_t{be_u32(b)} << 32) | be_u32(b + 4); }
inline int16_t be_i16(const unsigned char* b) { return static_cast<int16_t>((b[0] << 8) | b[1]); }
inline int32_t be_i32(const unsigned char* b) { return static_cast<int32_t>(be_u32(b)); }
inline int64_t be_i64(const unsigned char* b) { return static_cast<int64_t>(be_u64(b)); }
inline float be_f32(const unsigned char* b) {
  const uint32_t u = be_u32(b);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline double be_f64(const unsigned char* b) {
  const uint64_t u = be_u64(b);
  double f;
  std::memcpy(&f, &u, 8);
  return f;
}
inline void put_be_u32(unsigned char* b, uint32_t v) {
  b[0] = static_cast<unsigned char>(v >> 24);
  b[1] = static_cast<unsigned char>(v >> 16);
  b[2] = static_cast<unsigned char>(v >> 8);
  b[3] = static_cast<unsigned char>(v);
}
inline void put_be_u64(unsigned char* b, uint64_t v) {
  put_be_u32(b, static_cast<uint32_t>(v >> 32));
  put_be_u32(b + 4, static_cast<uint32_t>(v));
}
inline void put_be_i16(unsigned char* b, int16_t v) {
  b[0] = static_cast<unsigned char>(static_cast<uint16_t>(v) >> 8);
  b[1] = static_cast<unsigned char>(v);
}
inline void put_be_i32(unsigned char* b, int32_t v) { put_be_u32(b, static_cast<uint32_t>(v)); }
inline void put_be_i64(unsigned char* b, int64_t v) { put_be_u64(b, static_cast<uint64_t>(v)); }
inline void put_be_f32(unsigned char* b, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  put_be_u32(b, u);
}
inline void put_be_f64(unsigned char* b, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  put_be_u64(b, u);
}

// ------------------------------------------------------------------------------------------
// Readers.

class text_reader {
 public:
  text_reader() = default;
  // Reads from fp (not owned) from its current position; `name` appears in error texts.
  explicit text_reader(FILE* fp, std::string name = {}) { attach(fp, std::move(name)); }
  void attach(FILE* fp, std::string name = {});
  // Not attached: every call fails with IO_ERROR_SYSTEM and this text.
  void detach(std::string why);
  bool attached() const { return fp_ != nullptr; }
  FILE* stream() const { return fp_; }

  // One formatted READ.
  template <class... T>
  io_stat read_record(const format& f, T&&... items) {
    const item list[] = {to_item(std::forward<T>(items))..., item{}};
    return read_items(f, std::span<const item>(list, sizeof...(T)));
  }
  template <class... T>
  io_stat read_record(std::string_view f, T&&... items) {
    return read_record(format(f), std::forward<T>(items)...);
  }
  io_stat read_items(const format& f, std::span<const item> items);

  // One list-directed READ.
  template <class... T>
  io_stat read_list(T&&... items) {
    const item list[] = {to_item(std::forward<T>(items))..., item{}};
    return read_list_items(std::span<const item>(list, sizeof...(T)));
  }
  io_stat read_list_items(std::span<const item> items);

  // One namelist READ of `group`.
  io_stat read_namelist(std::string_view group, std::span<const nl_var> vars);

  // The next record whole (without its line end).
  io_stat read_line(std::string& line);
  // Passes over n records (IO_END if the file ends first).
  io_stat skip_records(long n = 1);
  // Steps back one record (nothing at the start of the file), as BACKSPACE does; after an
  // end of file it steps back over the last record.
  io_stat backspace();
  // Goes back to the start of the file.
  io_stat rewind();

  // Records read so far (the number of the last record read: 1 for the first line).
  long record_number() const { return recno_; }
  const std::string& error_text() const { return error_; }
  // BLANK= mode of the file: false (default) blanks ignored, true blanks are zeros. BN and
  // BZ in a format change it for the rest of that read only.
  void set_blank_zero(bool z) { blank_zero_ = z; }

 private:
  friend struct text_read_ops;
  friend struct list_scanner;
  io_stat begin_read(std::span<const item> items);   // checks, then loads the first record
  io_stat next_line();              // loads the next record into line_
  io_stat fail(io_stat s, std::string what);
  FILE* fp_ = nullptr;
  std::string name_;
  std::string line_;
  std::string error_;
  long recno_ = 0;
  bool blank_zero_ = false;
  bool at_eof_ = false;
};

class binary_reader {
 public:
  binary_reader() = default;
  explicit binary_reader(FILE* fp, std::string name = {}) { attach(fp, std::move(name)); }
  void attach(FILE* fp, std::string name = {});
  void detach(std::string why);
  bool attached() const { return fp_ != nullptr; }
  FILE* stream() const { return fp_; }

  // One unformatted READ: the next record decoded into the items (a longer record's rest
  // is skipped).
  template <class... T>
  io_stat read_record(T&&... items) {
    const item list[] = {to_item(std::forward<T>(items))..., item{}};
    return read_items(std::span<const item>(list, sizeof...(T)), false);
  }
  // The same, and the record must hold exactly these items.
  template <class... T>
  io_stat read_record_exact(T&&... items) {
    const item list[] = {to_item(std::forward<T>(items))..., item{}};
    return read_items(std::span<const item>(list, sizeof...(T)), true);
  }
  io_stat read_items(std::span<const item> items, bool exact);

  // Loads the next record for get(); record() is its bytes.
  io_stat next_record();
  std::span<const unsigned char> record() const { return {buf_.data(), size_}; }
  size_t remaining() const { return size_ - at_; }
  // Decodes the next bytes of the loaded record into one item.
  template <class T>
  io_stat get(T&& destination) {
    return get_item(to_item(std::forward<T>(destination)));
  }
  io_stat get_item(const item& it);
  // Skips n bytes of the loaded record.
  io_stat skip_bytes(size_t n);

  // The next record's bytes into buf (capacity cap); *len receives its length.
  io_stat read_raw(void* buf, size_t cap, size_t* len);
  io_stat skip_records(long n = 1);
  // Steps back one record (checked against both of its counts).
  io_stat backspace();
  io_stat rewind();

  long record_number() const { return recno_; }
  const std::string& error_text() const { return error_; }

 private:
  io_stat load(bool keep);          // next record's frame; keep: its bytes into buf_
  io_stat fail(io_stat s, std::string what);
  FILE* fp_ = nullptr;
  std::string name_;
  std::vector<unsigned char> buf_;
  size_t size_ = 0;                 // bytes of the loaded record
  size_t at_ = 0;                   // next byte to decode
  long file_size_ = -1;             // size of a regular file at attach, else -1
  std::string error_;
  long recno_ = 0;
};

// ------------------------------------------------------------------------------------------
// Writers.

class text_writer {
 public:
  text_writer() = default;
  explicit text_writer(FILE* fp, std::string name = {}) : fp_(fp), name_(std::move(name)) {}
  void attach(FILE* fp, std::string name = {}) {
    fp_ = fp;
    name_ = std::move(name);
  }

  template <class... T>
  io_stat write_record(const format& f, const T&... items) {
    const item list[] = {to_item(items)..., item{}};
    return write_items(f, std::span<const item>(list, sizeof...(T)));
  }
  template <class... T>
  io_stat write_record(std::string_view f, const T&... items) {
    return write_record(format(f), items...);
  }
  io_stat write_items(const format& f, std::span<const item> items);

  template <class... T>
  io_stat write_list(const T&... items) {
    const item list[] = {to_item(items)..., item{}};
    return write_list_items(std::span<const item>(list, sizeof...(T)));
  }
  io_stat write_list_items(std::span<const item> items);

  io_stat write_namelist(std::string_view group, std::span<const nl_var> vars);
  io_stat write_line(std::string_view line);

  long record_number() const { return recno_; }
  const std::string& error_text() const { return error_; }

 private:
  io_stat emit(const std::string& rec);
  io_stat fail(io_stat s, std::string what);
  FILE* fp_ = nullptr;
  std::string name_;
  std::string error_;
  long recno_ = 0;
};

class binary_writer {
 public:
  binary_writer() = default;
  explicit binary_writer(FILE* fp, std::string name = {}) : fp_(fp), name_(std::move(name)) {}
  void attach(FILE* fp, std::string name = {}) {
    fp_ = fp;
    name_ = std::move(name);
  }
  template <class... T>
  io_stat write_record(const T&... items) {
    const item list[] = {to_item(items)..., item{}};
    return write_items(std::span<const item>(list, sizeof...(T)));
  }
  io_stat write_items(std::span<const item> items);
  // One record of raw bytes.
  io_stat write_raw(const void* data, size_t len);

  long record_number() const { return recno_; }
  const std::string& error_text() const { return error_; }

 private:
  io_stat fail(io_stat s, std::string what);
  FILE* fp_ = nullptr;
  std::string name_;
  std::vector<unsigned char> buf_;
  std::string error_;
  long recno_ = 0;
};

// ------------------------------------------------------------------------------------------
// Readers of numbered units (PGS_IO_Gen_OpenF). The object is kept per unit and follows the
// unit's stream: a unit closed and opened again gets a fresh reader. A unit that is not open,
// or is open for the other form, gives a detached reader (IO_ERROR_SYSTEM, with the reason).
text_reader& text_unit(int32_t unit);
binary_reader& binary_unit(int32_t unit);

}  // namespace fortio
