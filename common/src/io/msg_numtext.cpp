// Numbers as message texts: i2s (an integer in an I6 field) and r2s (a real under a Fortran
// edit descriptor), for the callers that pass every message argument as a text.
//
// The edit descriptors are written by the shared engine of fortran_edit.h, as a Fortran
// formatted WRITE writes them (round to nearest on the exact binary value, ties to even;
// asterisks when the field is too narrow):
//   Fw.d (w = 0: minimal width), Ew.d[Ee], Dw.d, ESw.d[Ee], Gw.d[Ee]
// in upper or lower case, optionally inside one pair of parentheses.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fortran_edit.h"
#include "vesk_msg.h"

namespace {

using edit_kind = fortran_edit_kind;
using edit_desc = fortran_edit_desc;

constexpr int k_max_width = 64;  // widest field handled
constexpr int k_field = 16;      // r2s field

bool read_number(const char*& p, int* v) {
  if (*p < '0' || *p > '9') return false;
  long n = 0;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + (*p - '0');
    if (n > 1000) return false;
    ++p;
  }
  *v = static_cast<int>(n);
  return true;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool parse_desc(const char* text, edit_desc* out) {
  if (!text) return false;
  char buf[k_field + 1];
  size_t n = strnlen(text, k_field + 1);
  if (n > k_field) return false;
  std::memcpy(buf, text, n);
  buf[n] = '\0';
  const char* p = buf;
  while (*p == ' ') ++p;
  char* end = buf + n;
  while (end > p && end[-1] == ' ') --end;
  *end = '\0';
  if (*p == '(') {
    if (end == p || end[-1] != ')') return false;
    ++p;
    *--end = '\0';
    while (*p == ' ') ++p;
    while (end > p && end[-1] == ' ') *--end = '\0';
  }
  edit_desc d;
  const char c0 = upper(*p);
  if (c0 == 'F') {
    d.kind = edit_kind::F;
    ++p;
  } else if (c0 == 'D') {
    d.kind = edit_kind::D;
    ++p;
  } else if (c0 == 'G') {
    d.kind = edit_kind::G;
    ++p;
  } else if (c0 == 'E') {
    ++p;
    if (upper(*p) == 'S') {
      d.kind = edit_kind::ES;
      ++p;
    } else {
      d.kind = edit_kind::E;
    }
  } else {
    return false;
  }
  if (!read_number(p, &d.w) || *p != '.') return false;
  ++p;
  if (!read_number(p, &d.d)) return false;
  if (upper(*p) == 'E' && d.kind != edit_kind::F && d.kind != edit_kind::D) {
    ++p;
    if (!read_number(p, &d.e) || d.e < 1) return false;
  }
  if (*p) return false;
  if (d.w > k_max_width) return false;
  if (d.w == 0 && d.kind != edit_kind::F) return false;
  if (d.d < 1 && (d.kind == edit_kind::E || d.kind == edit_kind::D || d.kind == edit_kind::G)) return false;
  if (d.d > k_max_width || d.e > 9) return false;
  *out = d;
  return true;
}

void set_text(msg_text64& r, const char* s, size_t n) {
  std::memset(r.s, ' ', sizeof r.s);
  std::memcpy(r.s, s, n);
  r.s[n] = '\0';
}

}  // namespace

int msg_fortran_edit(float x, const char* descriptor, char* out, size_t out_size) {
  edit_desc d;
  if (!out || out_size == 0) return -1;
  out[0] = '\0';
  if (!parse_desc(descriptor, &d)) return -1;
  return fortran_edit_real(static_cast<double>(x), true, d, out, out_size);
}

msg_text64 i2s(const int32_t& n) {
  msg_text64 r;
  char s[16];
  int len = std::snprintf(s, sizeof s, "%d", static_cast<int>(n));
  if (len > 6) len = std::snprintf(s, sizeof s, "******");
  set_text(r, s, static_cast<size_t>(len));
  return r;
}

msg_text64 r2s(const float& x, const char* descriptor) {
  msg_text64 r;
  char field[200];
  const int len = msg_fortran_edit(x, descriptor, field, sizeof field);
  if (len < 0) {
    set_text(r, "****************", k_field);
    return r;
  }
  // Drop leading and trailing blanks.
  int b = 0;
  int e = len;
  while (b < e && field[b] == ' ') ++b;
  while (e > b && field[e - 1] == ' ') --e;
  char t[k_max_width + 2];
  int n = e - b;
  if (n > k_field) {
    set_text(r, "****************", k_field);
    return r;
  }
  std::memcpy(t, field + b, static_cast<size_t>(n));
  t[n] = '\0';
  // Fixed forms: "10." -> "10.0"; one trailing zero after a decimal digit goes
  // ("12.50" -> "12.5", "12.00" -> "12.0"). A form with an exponent keeps every digit.
  const bool has_exponent = std::strpbrk(t + 1, "EeDd+-") != nullptr;
  if (!has_exponent && n > 0) {
    if (t[n - 1] == '.') {
      t[n++] = '0';
      t[n] = '\0';
    } else if (n >= 2 && t[n - 1] == '0' && t[n - 2] != '.' && std::strchr(t, '.')) {
      t[--n] = '\0';
    }
  }
  set_text(r, t, static_cast<size_t>(n));
  return r;
}
