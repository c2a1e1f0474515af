// Record access of the level-2 profile readers (interim layer; see profile_fortio.h).
#include "profile_fortio.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pgs_pc.h"
#include "pgs_td.h"

namespace profio {

namespace {

// Slot i of g_units is unit 50 + i, so handles run from 50 to 149 and 0 can stand for no unit.
constexpr int32_t FIRST_UNIT = 50;
constexpr int32_t UNIT_COUNT = 100;
// 16777216 bytes, the limit for a text line as well as for an unformatted record. It bounds the
// memory that a damaged file can make the readers ask for.
constexpr size_t MAX_RECORD = size_t{1} << 24;

// A null fp marks the slot as free. Each slot has both readers, but only the one that fits its
// mode is attached.
struct unit_slot {
  FILE* fp = nullptr;
  int32_t mode = 0;
  std::string path;
  text_reader text;
  binary_reader binary;
};
unit_slot g_units[UNIT_COUNT];

// Null for a number out of range and for a unit that is not open, so callers need a single test.
unit_slot* slot_of(int32_t unit) {
  if (unit < FIRST_UNIT || unit >= FIRST_UNIT + UNIT_COUNT) return nullptr;
  unit_slot& s = g_units[unit - FIRST_UNIT];
  return s.fp ? &s : nullptr;
}

struct descriptor {
  char kind;    // 'A', 'I', 'F' (also E, D), 'X'
  int w;
  int d;
};

// Parses "(a8,f9.3,2x,4i3)" into descriptors, repeat counts expanded.
bool parse_format(std::string_view f, std::vector<descriptor>& out) {
  out.clear();
  size_t i = 0;
  // Parentheses are skipped like commas, so groups are not interpreted. A repeated group such as
  // 2(i3) is refused, because the count is then followed by a parenthesis instead of a letter.
  auto skip = [&] {
    while (i < f.size() && (f[i] == ' ' || f[i] == ',' || f[i] == '(' || f[i] == ')')) ++i;
  };
  // Leaves its target alone when there is no digit, which is how repeat keeps its default of 1.
  auto number = [&](int* v) {
    if (i >= f.size() || !std::isdigit(static_cast<unsigned char>(f[i]))) return false;
    *v = 0;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) *v = *v * 10 + (f[i++] - '0');
    return true;
  };
  for (skip(); i < f.size(); skip()) {
    int repeat = 1;
    const bool counted = number(&repeat);
    if (i >= f.size()) return false;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(f[i++])));
    descriptor d{c, 0, 0};
    if (c == 'X') {
      if (!counted) repeat = 1;
      // For X the leading number is a width and not a repeat: 2x becomes one descriptor two
      // columns wide, whereas 4i3 becomes four descriptors of width 3.
      d.w = repeat;
      repeat = 1;
    } else if (c == 'A' || c == 'I') {
      if (!number(&d.w)) return false;
    } else if (c == 'F' || c == 'E' || c == 'D') {
      d.kind = 'F';
      if (!number(&d.w) || i >= f.size() || f[i++] != '.' || !number(&d.d)) return false;
    } else {
      return false;
    }
    for (int r = 0; r < repeat; ++r) out.push_back(d);
  }
  return true;
}

// Reads a numeric field (blanks ignored; an empty field is 0). Reals: optional point (none:
// d implied decimals), exponent with E, D or Q, or a signed exponent alone.
bool parse_integer(const std::string& field, int32_t* v) {
  // Blanks are dropped inside the number too, so "1 2" reads as 12.
  std::string s;
  for (char c : field)
    if (c != ' ') s += c;
  if (s.empty()) {
    *v = 0;
    return true;
  }
  char* end = nullptr;
  // strtol() reports overflow through errno and never clears it. The separate range test is needed
  // where long is wider than 32 bits.
  errno = 0;
  const long x = std::strtol(s.c_str(), &end, 10);
  if (*end != 0 || errno != 0 || x < INT32_MIN || x > INT32_MAX || !(std::isdigit(static_cast<unsigned char>(s.back()))))
    return false;
  *v = static_cast<int32_t>(x);
  return true;
}

// Produces normalized text and not a number, so that the caller can convert straight to float or
// double and round only once. "1.5D3" becomes "1.5e3" and "1.5-3" becomes "1.5e-3".
bool parse_real(const std::string& field, int d, std::string* norm) {
  std::string s;
  for (char c : field)
    if (c != ' ') s += c;
  if (s.empty()) {
    *norm = "0";
    return true;
  }
  size_t i = 0;
  std::string mant;
  if (s[i] == '+' || s[i] == '-') mant += s[i++];
  bool digits = false, point = false;
  std::string whole;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      whole += c;
      digits = true;
    } else if (c == '.' && !point) {
      whole += c;
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  long exponent = 0;
  if (i < s.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    // Only the letter is stepped over; a sign remains for strtol() to read as part of the
    // exponent.
    if (c == 'E' || c == 'D' || c == 'Q') ++i;
    else if (c != '+' && c != '-') return false;
    const std::string e = s.substr(i);
    if (e.empty() || e == "+" || e == "-") return false;
    char* end = nullptr;
    exponent = std::strtol(e.c_str(), &end, 10);
    if (*end != 0) return false;
  }
  // The implied decimals apply only when no point was written: "12345" with d = 3 becomes
  // "12345e-3", which is 12.345, while "12.5" is taken as it stands.
  if (!point) exponent -= d;
  *norm = mant + whole + "e" + std::to_string(exponent);
  return true;
}

}  // namespace

// On any failure *unit is 0 if the pointer was given. On success the slot owns the stream until
// close_unit().
pgs_status open_unit(const int32_t& lid, const int32_t& mode, const int32_t& recl, int32_t* unit,
                     const int32_t& version) {
  if (unit) *unit = 0;
  if (!unit || (mode != MODE_TEXT && mode != MODE_UNFORMATTED) || recl != 0) return PGSIO_E_GEN_BAD_MODE;
  int free_slot = -1;
  for (int i = 0; i < UNIT_COUNT && free_slot < 0; ++i)
    if (!g_units[i].fp) free_slot = i;
  if (free_slot < 0) return PGSIO_E_GEN_TOO_MANY;
  FILE* fp = nullptr;
  const pgs_status s = PGS_IO_Gen_Open(lid, PGSd_IO_Gen_Read, &fp, version);
  if (s != PGS_S_SUCCESS || !fp) return s != PGS_S_SUCCESS ? s : PGSIO_E_GEN_OPEN;
  unit_slot& u = g_units[free_slot];
  char path[PGS_PC_PATH_MAX] = "";
  // A copy, because the call takes a pointer and version is constant. The path serves only in
  // error messages, so the result of the call is not tested and the path may stay empty.
  int32_t v = version;
  PGS_PC_GetReference(lid, &v, path);
  u.fp = fp;
  u.mode = mode;
  u.path = path;
  u.text.detach();
  u.binary.detach();
  if (mode == MODE_TEXT) u.text.attach(fp, u.path);
  else u.binary.attach(fp, u.path);
  *unit = FIRST_UNIT + free_slot;
  return PGS_S_SUCCESS;
}

// The readers let go of the stream before it is closed. The slot becomes free even when the close
// reports an error, and the same number can then be given to the next file.
pgs_status close_unit(const int32_t& unit) {
  unit_slot* u = slot_of(unit);
  if (!u) return PGSIO_E_GEN_BAD_HANDLE;
  u->text.detach();
  u->binary.detach();
  const pgs_status s = PGS_IO_Gen_Close(u->fp);
  u->fp = nullptr;
  return s;
}

// For a unit that is not open, or is open in the other mode, this returns a reader without a
// stream. Its reads fail with IO_ERROR_SYSTEM, so callers need no null test.
text_reader& text_unit(int32_t unit) {
  static text_reader detached;
  unit_slot* u = slot_of(unit);
  return u && u->mode == MODE_TEXT ? u->text : detached;
}

binary_reader& binary_unit(int32_t unit) {
  static binary_reader detached;
  unit_slot* u = slot_of(unit);
  return u && u->mode == MODE_UNFORMATTED ? u->binary : detached;
}

// ------------------------------------------------------------------------------------------

void text_reader::attach(FILE* fp, std::string name) {
  // The stream is borrowed: close_unit() closes it, not the reader.
  fp_ = fp;
  name_ = std::move(name);
  recno_ = 0;
  error_.clear();
}

void text_reader::detach() { fp_ = nullptr; }

io_stat text_reader::next_line() {
  line_.clear();
  int c;
  // Separates an empty line, which is a valid record, from the end of the file. A last line
  // without a newline also counts as a record.
  bool any = false;
  while ((c = std::fgetc(fp_)) != EOF) {
    any = true;
    if (c == '\n') break;
    line_ += static_cast<char>(c);
    if (line_.size() > MAX_RECORD) {
      error_ = name_ + ": record too long";
      return IO_ERROR_RECORD;
    }
  }
  if (!any) return std::ferror(fp_) ? IO_ERROR_SYSTEM : IO_END;
  // Lines ending in CR LF lose the CR, which would otherwise count as a column.
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  ++recno_;
  return IO_OK;
}

// Each call starts on a new line and consumes one even for an empty item list, as Fortran does.
// Descriptors are then matched to items in order; what is left of the last line is ignored. Items
// before a failing one keep their new values.
io_stat text_reader::read_items(std::string_view format, std::span<const item> items) {
  if (!fp_) {
    error_ = "unit not open for text";
    return IO_ERROR_SYSTEM;
  }
  std::vector<descriptor> ds;
  if (!parse_format(format, ds)) {
    error_ = "bad format " + std::string(format);
    return IO_ERROR_FORMAT;
  }
  // Without this test, items with a format of X alone would never be used up, and an empty format
  // would be indexed below.
  bool has_data = false;
  for (const descriptor& d : ds) has_data = has_data || d.kind != 'X';
  if (!items.empty() && !has_data) {
    error_ = "format without data descriptors";
    return IO_ERROR_FORMAT;
  }
  io_stat s = next_line();
  if (s != IO_OK) return s;
  size_t next = 0, col = 0, k = 0;
  while (next < items.size()) {
    if (k == ds.size()) {   // format reversion: a new record
      if ((s = next_line()) != IO_OK) return s;
      k = 0;
      col = 0;
    }
    const descriptor& d = ds[k++];
    if (d.kind == 'X') {
      col += d.w;
      continue;
    }
    const item& it = items[next++];
    // The test is needed because substr() throws for a start beyond the end. A field that is cut
    // off by the end of the line yields the columns that exist.
    const std::string field = col < line_.size() ? line_.substr(col, d.w) : std::string();
    const bool beyond = col >= line_.size();
    col += d.w;
    // Called after col has moved on, so the first column is recovered from the width: a field of
    // 10 that starts at offset 20 is reported as columns 21-30.
    auto bad = [&](const char* what) {
      error_ = name_ + ": record " + std::to_string(recno_) + " columns " + std::to_string(col - d.w + 1) + "-" +
               std::to_string(col) + ": " + what;
      return IO_ERROR_DATA;
    };
    if (d.kind == 'A') {
      if (it.kind != item::CHARS) return bad("text descriptor for a number");
      auto* p = static_cast<char*>(it.p);
      std::memset(p, ' ', it.len);
      // Aw into CHARACTER*len: the rightmost len characters when w > len.
      std::string f = field;
      // Text past the end of the line reads as blanks. A width of 8 into 5 characters skips the
      // first 3; a width of 5 into 8 leaves the last 3 blank.
      f.resize(d.w, ' ');
      if (static_cast<size_t>(d.w) >= it.len) std::memcpy(p, f.data() + (d.w - it.len), it.len);
      else std::memcpy(p, f.data(), d.w);
      continue;
    }
    // A number, unlike text, must begin inside the line. A blank field within it is still accepted
    // as 0.
    if (beyond) {
      error_ = name_ + ": record " + std::to_string(recno_) + " ends before column " + std::to_string(col - d.w + 1);
      return IO_ERROR_RECORD;
    }
    if (d.kind == 'I') {
      if (it.kind != item::I32) return bad("integer descriptor for a real or text");
      if (!parse_integer(field, static_cast<int32_t*>(it.p))) return bad("not an integer");
      continue;
    }
    std::string norm;
    if (it.kind != item::F32 && it.kind != item::F64) return bad("real descriptor for an integer or text");
    if (!parse_real(field, d.d, &norm)) return bad("not a real number");
    errno = 0;
    if (it.kind == item::F32) {
      const float v = std::strtof(norm.c_str(), nullptr);
      // ERANGE is also set for underflow, so only an infinite result is refused; a value too small
      // for the type is stored as converted.
      if (errno == ERANGE && std::isinf(v)) return bad("real out of range");
      *static_cast<float*>(it.p) = v;
    } else {
      const double v = std::strtod(norm.c_str(), nullptr);
      if (errno == ERANGE && std::isinf(v)) return bad("real out of range");
      *static_cast<double*>(it.p) = v;
    }
  }
  return IO_OK;
}

// ------------------------------------------------------------------------------------------

void binary_reader::attach(FILE* fp, std::string name) {
  fp_ = fp;
  name_ = std::move(name);
  recno_ = 0;
  buf_.clear();
  at_ = 0;
  error_.clear();
}

void binary_reader::detach() {
  fp_ = nullptr;
  buf_.clear();
  at_ = 0;
}

// Loads one whole Fortran record: a four-byte count, the data and the same count again. Items not
// taken from the previous record are dropped.
io_stat binary_reader::next_record() {
  buf_.clear();
  at_ = 0;
  if (!fp_) {
    error_ = "unit not open for unformatted records";
    return IO_ERROR_SYSTEM;
  }
  unsigned char head[4];
  const size_t got = std::fread(head, 1, 4, fp_);
  // Only a file that stops exactly between records is a normal end; one to three stray bytes are a
  // framing error.
  if (got == 0 && std::feof(fp_)) return IO_END;
  auto frame = [&](const std::string& what) {
    error_ = name_ + ": record " + std::to_string(recno_ + 1) + ": " + what;
    return IO_ERROR_FRAME;
  };
  if (got != 4) return frame("file ends inside the byte count");
  // The count is big-endian: bytes 0, 0, 1, 44 make 300. It is checked against the limit before
  // the buffer is sized by it.
  const uint32_t n = (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) | (uint32_t{head[2]} << 8) | head[3];
  if (n >= (uint32_t{1} << 31) || n > MAX_RECORD) return frame("byte count " + std::to_string(n) + " too large");
  buf_.resize(n);
  unsigned char tail[4];
  if (std::fread(buf_.data(), 1, n, fp_) != n || std::fread(tail, 1, 4, fp_) != 4) {
    buf_.clear();
    return frame("file ends inside the record");
  }
  if (std::memcmp(head, tail, 4) != 0) {
    buf_.clear();
    return frame("the byte counts before and after the record differ");
  }
  // Counts complete records only, which is why the framing messages above add 1.
  ++recno_;
  return IO_OK;
}

io_stat binary_reader::get_item(const item& it) {
  const size_t need = it.kind == item::F64 ? 8 : it.kind == item::CHARS ? it.len : 4;
  // Nothing is consumed when too few bytes are left, so the position stays where it was.
  if (remaining() < need) {
    error_ = name_ + ": record " + std::to_string(recno_) + " holds " + std::to_string(buf_.size()) +
             " bytes, fewer than the items ask";
    return IO_ERROR_RECORD;
  }
  const unsigned char* b = buf_.data() + at_;
  at_ += need;
  if (it.kind == item::CHARS) {
    std::memcpy(it.p, b, need);
    return IO_OK;
  }
  uint64_t u = 0;
  // Builds the value from big-endian bytes by shifting, which works on either host byte order. The
  // bits are then copied unchanged: 3F 80 00 00 gives the float 1.0.
  for (size_t i = 0; i < need; ++i) u = (u << 8) | b[i];
  if (it.kind == item::F64) {
    std::memcpy(it.p, &u, 8);
  } else {
    // Narrowed first, because the four bytes of interest are the low half of u and their address
    // within it depends on the host.
    const uint32_t w = static_cast<uint32_t>(u);
    std::memcpy(it.p, &w, 4);
  }
  return IO_OK;
}

}  // namespace profio

// ------------------------------------------------------------------------------------------

namespace profio {

// Goes through the toolkit's UTC text and picks the fields out of it. If the conversion or the
// scan fails, all outputs are 0, so a month of 0 tells the caller that there is no date.
void tai_to_date(const double& tai, int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                 int32_t* second, double* fraction) {
  char utc[PGS_TD_UTC_TEXT_SIZE] = "";
  const pgs_status s = PGS_TD_TAItoUTC(tai, utc);
  int f[6] = {0, 0, 0, 0, 0, 0};
  // A time that relies on predicted leap seconds is accepted like a full success.
  if ((s == PGS_S_SUCCESS || s == PGSTD_W_PRED_LEAPS) &&
      std::sscanf(utc, "%4d%*1c%2d%*1c%2d%*1c%2d%*1c%2d%*1c%2d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) == 6) {
    *year = f[0];
    *month = f[1];
    *day = f[2];
    *hour = f[3];
    *minute = f[4];
    *second = f[5];
    *fraction = tai - std::trunc(tai);
    return;
  }
  *year = *month = *day = *hour = *minute = *second = 0;
  *fraction = 0.0;
}

double date_to_tai(const int32_t& year, const int32_t& month, const int32_t& day, const int32_t& hour,
                   const int32_t& minute, const int32_t& second, const double& fraction) {
  char utc[96];
  // The fraction is cut to whole microseconds, not rounded: 0.25 is written as 250000.
  std::snprintf(utc, sizeof utc, "%4.4d-%2.2d-%2.2dT%2.2d:%2.2d:%2.2d.%6.6dZ", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour), static_cast<int>(minute),
                static_cast<int>(second), static_cast<int>(fraction * 1000000.0));
  double tai = 0.0;
  const pgs_status s = PGS_TD_UTCtoTAI(utc, &tai);
  // Missing or predicted leap seconds still leave a usable time. Any other status gives -9999.0,
  // which callers have to test for.
  if (s == PGS_S_SUCCESS || s == PGSTD_E_NO_LEAP_SECS || s == PGSTD_W_PRED_LEAPS) return tai;
  return -9999.0;
}

}  // namespace profio
