// Values of the Fortran-style layer: number and logical texts into item elements, and item
// elements out for the writers.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "fortran_internal.h"

namespace fortio::detail {

namespace {

// Converts between text and the typed elements that an item describes by kind, address and element
// number. Number input takes two steps: a parse function checks the text and gives an integer or a
// canonical real text, then a store function checks the range of the destination and writes the
// element. The load functions and shortest_real go the other way for the writers. Failures on
// input come back as a status with the reason in why, and the destination element is left as it
// was.
bool digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string quote(std::string_view s) {
  std::string q(1, '"');
  q.append(s);
  q += '"';
  return q;
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

template <class T>
T* at(const item& it, size_t k) {
  return static_cast<T*>(it.p) + k;
}

// canon must have the form parse_real_text gives: no leading plus, "e" as the exponent letter, and
// lower-case "nan", "inf" or "-inf". out is assigned on success only.
template <class T>
io_stat to_real(const std::string& canon, T& out, std::string& why) {
  if (canon == "nan") {
    out = std::numeric_limits<T>::quiet_NaN();
    return IO_OK;
  }
  if (canon == "inf" || canon == "-inf") {
    out = canon[0] == '-' ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return IO_OK;
  }
  T v{};
  const char* b = canon.data();
  const char* e = b + canon.size();
  const auto r = std::from_chars(b, e, v, std::chars_format::general);
  // The whole text must be consumed; a number followed by anything else is refused.
  if (r.ec == std::errc() && r.ptr == e) {
    out = v;
    return IO_OK;
  }
  if (r.ec == std::errc::result_out_of_range && r.ptr == e) {
    // Overflow is an error; a value too small for the type becomes a signed zero.
    const double big = std::strtod(canon.c_str(), nullptr);
    // from_chars reports too large and too small alike, so the size is judged again as a double.
    // For a REAL, 1e39 is an error while -1e-50 becomes -0.
    if (std::isinf(big) || std::fabs(big) > static_cast<double>(std::numeric_limits<T>::max())) {
      why = canon + " is outside the range of a " + (sizeof(T) == 4 ? "REAL" : "DOUBLE PRECISION");
      return IO_ERROR_DATA;
    }
    out = canon[0] == '-' ? -T(0) : T(0);
    return IO_OK;
  }
  why = "cannot convert " + canon;
  return IO_ERROR_DATA;
}

}  // namespace

const char* kind_name(item::kind_t k) {
  switch (k) {
    case item::I8: return "INTEGER(1)";
    case item::I16: return "INTEGER(2)";
    case item::I32: return "INTEGER";
    case item::I64: return "INTEGER(8)";
    case item::F32: return "REAL";
    case item::F64: return "DOUBLE PRECISION";
    case item::BOOL:
    case item::LOG32: return "LOGICAL";
    case item::CHARS:
    case item::STRING:
    case item::CSTRING: return "CHARACTER";
  }
  return "?";
}

// Takes an optional sign and digits, nothing else: blanks are not skipped, and an empty text or a
// lone sign is an error.
io_stat parse_int_text(std::string_view s, int64_t& out, std::string& why) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i >= s.size()) {
    why = quote(s) + " is not an integer";
    return IO_ERROR_DATA;
  }
  uint64_t v = 0;
  // The negative side reaches one further than the positive side, so the limit depends on the
  // sign.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (; i < s.size(); ++i) {
    if (!digit(s[i])) {
      why = quote(s) + " is not an integer";
      return IO_ERROR_DATA;
    }
    const uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // Tests before multiplying, so v cannot wrap. At 922337203685477580 a further 7 is accepted,
    // as (limit - 7) / 10 is that same number; a further 8 is accepted only after a minus sign.
    if (v > (limit - d) / 10) {
      why = std::string(s) + " does not fit a 64-bit integer";
      return IO_ERROR_DATA;
    }
    v = v * 10 + d;
  }
  // The subtraction is unsigned, which also gives the lowest 64-bit value from 2^63 without signed
  // overflow.
  out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return IO_OK;
}

// Rewrites Fortran forms into one that from_chars accepts. implied is the number of decimals
// assumed when the text has no point: "12345" with 2 becomes "12345e-2", while "1.5D3" becomes
// "1.5e3" whatever implied is. canon is empty after a failure.
io_stat parse_real_text(std::string_view s, int implied, std::string& canon, std::string& why) {
  canon.clear();
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  const std::string_view rest = s.substr(i);
  if (equal_nocase(rest, "nan")) {
    canon = "nan";
    return IO_OK;
  }
  if (equal_nocase(rest, "inf") || equal_nocase(rest, "infinity")) {
    canon = neg ? "-inf" : "inf";
    return IO_OK;
  }
  // A plus sign is dropped because from_chars does not accept one.
  if (neg) canon += '-';
  size_t ndigits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (digit(s[i])) {
      canon += s[i];
      ++ndigits;
    } else if (s[i] == '.' && !point) {
      point = true;
      canon += '.';
    } else {
      break;
    }
  }
  if (ndigits == 0) {
    why = quote(s) + " is not a number";
    canon.clear();
    return IO_ERROR_DATA;
  }
  long expo = 0;
  if (i < s.size()) {
    const char c = lower(s[i]);
    if (c == 'e' || c == 'd' || c == 'q') ++i;
    else if (c != '+' && c != '-') {
      why = quote(s) + " is not a number";
      canon.clear();
      return IO_ERROR_DATA;
    }
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
    if (i >= s.size()) {
      why = quote(s) + " has no exponent digits";
      canon.clear();
      return IO_ERROR_DATA;
    }
    for (; i < s.size(); ++i) {
      if (!digit(s[i])) {
        why = quote(s) + " is not a number";
        canon.clear();
        return IO_ERROR_DATA;
      }
      // Stops growing at six digits, so a long exponent cannot overflow expo. The remaining digits
      // are still checked.
      if (expo < 100000) expo = expo * 10 + (s[i] - '0');
    }
    if (eneg) expo = -expo;
  }
  if (!point) expo -= implied;
  if (expo != 0) {
    canon += 'e';
    canon += std::to_string(expo);
  }
  return IO_OK;
}

// Only the first letter after an optional point decides, so "T", ".true." and "tab" are all true.
// v is untouched when the result is false.
bool parse_logical_text(std::string_view s, bool& v) {
  size_t i = 0;
  if (i < s.size() && s[i] == '.') ++i;
  if (i >= s.size()) return false;
  const char c = lower(s[i]);
  if (c != 't' && c != 'f') return false;
  v = c == 't';
  return true;
}

io_stat store_int(const item& it, size_t k, int64_t v, std::string& why) {
  // A value is refused rather than cut down: 300 for an INTEGER(1) fails with the limits -128..127
  // in the message.
  auto range = [&](int64_t lo, int64_t hi) {
    if (v < lo || v > hi) {
      why = std::to_string(v) + " does not fit " + kind_name(it.kind) + " (" + std::to_string(lo) + ".." +
            std::to_string(hi) + ")";
      return false;
    }
    return true;
  };
  switch (it.kind) {
    case item::I8:
      if (!range(INT8_MIN, INT8_MAX)) return IO_ERROR_DATA;
      *at<int8_t>(it, k) = static_cast<int8_t>(v);
      return IO_OK;
    case item::I16:
      if (!range(INT16_MIN, INT16_MAX)) return IO_ERROR_DATA;
      *at<int16_t>(it, k) = static_cast<int16_t>(v);
      return IO_OK;
    case item::I32:
      if (!range(INT32_MIN, INT32_MAX)) return IO_ERROR_DATA;
      *at<int32_t>(it, k) = static_cast<int32_t>(v);
      return IO_OK;
    case item::I64: *at<int64_t>(it, k) = v; return IO_OK;
    default: why = std::string("an integer for a ") + kind_name(it.kind) + " destination"; return IO_ERROR_DATA;
  }
}

io_stat store_real(const item& it, size_t k, const std::string& canon, std::string& why) {
  if (it.kind == item::F32) return to_real(canon, *at<float>(it, k), why);
  if (it.kind == item::F64) return to_real(canon, *at<double>(it, k), why);
  why = std::string("a real for a ") + kind_name(it.kind) + " destination";
  return IO_ERROR_DATA;
}

// Every kind but BOOL is written as a 32-bit integer, so the caller must have made sure that the
// item is logical.
void store_logical(const item& it, size_t k, bool v) {
  if (it.kind == item::BOOL) *at<bool>(it, k) = v;
  else *at<int32_t>(it, k) = v ? 1 : 0;
}

io_stat store_text(const item& it, size_t k, std::string_view v, std::string& why) {
  if (it.kind == item::STRING) {
    at<std::string>(it, k)->assign(v);
    return IO_OK;
  }
  if (it.kind != item::CHARS) {
    why = std::string("a text for a ") + kind_name(it.kind) + " destination";
    return IO_ERROR_DATA;
  }
  // The length counts trailing blanks too, and nothing is truncated.
  if (v.size() > it.len) {
    why = "text of " + std::to_string(v.size()) + " characters for a CHARACTER*" + std::to_string(it.len);
    return IO_ERROR_TOO_LONG;
  }
  // Elements lie len bytes apart with no terminator between them. "AB" in a length of 5 is stored
  // as "AB   ".
  char* p = static_cast<char*>(it.p) + k * it.len;
  v.copy(p, v.size());
  std::memset(p + v.size(), ' ', it.len - v.size());
  return IO_OK;
}

// Other kinds give 0 with no error, so callers check the kind first; the same holds for the other
// load functions with their own defaults.
int64_t load_int(const item& it, size_t k) {
  switch (it.kind) {
    case item::I8: return *at<int8_t>(it, k);
    case item::I16: return *at<int16_t>(it, k);
    case item::I32: return *at<int32_t>(it, k);
    case item::I64: return *at<int64_t>(it, k);
    default: return 0;
  }
}

double load_real(const item& it, size_t k) {
  if (it.kind == item::F32) return static_cast<double>(*at<float>(it, k));
  if (it.kind == item::F64) return *at<double>(it, k);
  return 0.0;
}

bool load_logical(const item& it, size_t k) {
  if (it.kind == item::BOOL) return *at<bool>(it, k);
  if (it.kind == item::LOG32) return *at<int32_t>(it, k) != 0;
  return false;
}

// The view points into the item's own storage and is valid only while that element is unchanged.
// Padding blanks of a CHARS element are included.
std::string_view load_text(const item& it, size_t k) {
  if (it.kind == item::STRING) return *at<std::string>(it, k);
  if (it.kind == item::CHARS || it.kind == item::CSTRING)
    return std::string_view(static_cast<const char*>(it.p) + k * it.len, it.len);
  return {};
}

std::string shortest_real(const item& it, size_t k) {
  // The shortest form of a double needs at most 24 characters, so the conversion cannot run out of
  // room.
  char buf[64];
  std::to_chars_result r{};
  if (it.kind == item::F32) {
    // A REAL is converted as a float, since widening it first would show digits it never had: 0.1
    // would become 0.10000000149011612.
    const float v = *at<float>(it, k);
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    r = std::to_chars(buf, buf + sizeof buf, v);
  } else {
    const double v = load_real(it, k);
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    r = std::to_chars(buf, buf + sizeof buf, v);
  }
  std::string s(buf, r.ptr);
  // A Fortran reader takes "1" for a real too, but a point makes the kind plain to a reader.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace fortio::detail
