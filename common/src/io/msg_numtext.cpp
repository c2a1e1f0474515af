// Numbers as message texts: i2s (an integer in an I6 field) and r2s (a real under a Fortran
// edit descriptor), for the callers that pass every message argument as a text.
//
// The edit descriptors are written as a Fortran formatted WRITE writes them (round to
// nearest on the exact binary value, ties to even; asterisks when the field is too narrow):
//   Fw.d (w = 0: minimal width), Ew.d[Ee], Dw.d, ESw.d[Ee], Gw.d[Ee]
// in upper or lower case, optionally inside one pair of parentheses.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vesk_msg.h"

namespace {

enum class edit_kind { F, E, D, ES, G };

struct edit_desc {
  edit_kind kind = edit_kind::F;
  int w = 0;
  int d = 0;
  int e = 0;  // exponent digits, 0 = not given
};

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

// Right-justifies s (length len) in a field of w, or fills it with asterisks when it is
// too long; w = 0 means the minimal width. Returns the field length.
int place(char* out, int w, const char* s, int len) {
  if (w == 0) {
    std::memcpy(out, s, static_cast<size_t>(len));
    out[len] = '\0';
    return len;
  }
  if (len > w) {
    std::memset(out, '*', static_cast<size_t>(w));
  } else {
    std::memset(out, ' ', static_cast<size_t>(w - len));
    std::memcpy(out + (w - len), s, static_cast<size_t>(len));
  }
  out[w] = '\0';
  return w;
}

int special_value(char* out, int w, float x) {
  if (std::isnan(x)) return place(out, w, "NaN", 3);
  if (std::signbit(x)) return w >= 9 ? place(out, w, "-Infinity", 9) : place(out, w, "-Inf", 4);
  return w >= 8 ? place(out, w, "Infinity", 8) : place(out, w, "Inf", 3);
}

// Fixed form of |x| with d decimals; the sign and an optional leading zero are handled by
// the caller. Returns the text length.
int fixed_digits(char* s, size_t size, double ax, int d) {
  return std::snprintf(s, size, "%#.*f", d, ax);
}

int edit_f(char* out, int w, int d, float x) {
  char s[160];
  const double ax = std::fabs(static_cast<double>(x));
  const int len = fixed_digits(s, sizeof s, ax, d);
  const bool neg = std::signbit(x);
  char t[168];
  int tl = 0;
  if (neg) t[tl++] = '-';
  const char* body = s;
  int bl = len;
  // "0.ddd": the zero before the point is optional when there are decimals.
  const bool optional_zero = d > 0 && s[0] == '0' && s[1] == '.';
  if (optional_zero && (w == 0 || tl + bl > w)) {
    ++body;
    --bl;
  }
  std::memcpy(t + tl, body, static_cast<size_t>(bl));
  tl += bl;
  return place(out, w, t, tl);
}

// Exponent part: letter (or none), sign and digits, as the E, D and ES forms write it.
// Returns false when the exponent does not fit.
bool exponent_text(char* s, int expo, int e, char letter) {
  const int a = std::abs(expo);
  int digits = e;
  bool with_letter = true;
  if (e == 0) {
    if (a <= 99) {
      digits = 2;
    } else if (a <= 999) {
      digits = 3;
      with_letter = false;
    } else {
      return false;
    }
  }
  int lim = 1;
  for (int i = 0; i < digits; ++i) lim *= 10;
  if (a >= lim) return false;
  int k = 0;
  if (with_letter) s[k++] = letter;
  s[k++] = expo < 0 ? '-' : '+';
  for (int i = digits - 1, v = a; i >= 0; --i, v /= 10) s[k + i] = static_cast<char>('0' + v % 10);
  s[k + digits] = '\0';
  return true;
}

// Decimal digits of |x| rounded to n significant digits and the decimal exponent of the
// first one (x = 0.d1d2... * 10^(expo+1)); digits receives n characters.
void significant(double ax, int n, char* digits, int* expo) {
  if (ax == 0.0) {
    std::memset(digits, '0', static_cast<size_t>(n));
    digits[n] = '\0';
    *expo = 0;
    return;
  }
  char s[96];
  std::snprintf(s, sizeof s, "%.*e", n - 1, ax);
  int k = 0;
  for (const char* p = s; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[k++] = *p;
  digits[k] = '\0';
  *expo = std::atoi(std::strchr(s, 'e') + 1);
}

int edit_e(char* out, int w, int d, int e, float x, char letter) {
  const double ax = std::fabs(static_cast<double>(x));
  char digits[80];
  int expo = 0;
  significant(ax, d, digits, &expo);
  const int fexp = ax == 0.0 ? 0 : expo + 1;
  char ex[16];
  if (!exponent_text(ex, fexp, e, letter)) return place(out, w, "", w + 1);
  char t[160];
  int tl = 0;
  if (std::signbit(x)) t[tl++] = '-';
  const int need = tl + 2 + d + static_cast<int>(std::strlen(ex));
  if (need <= w) t[tl++] = '0';
  t[tl++] = '.';
  std::memcpy(t + tl, digits, static_cast<size_t>(d));
  tl += d;
  std::strcpy(t + tl, ex);
  tl += static_cast<int>(std::strlen(ex));
  return place(out, w, t, tl);
}

int edit_es(char* out, int w, int d, int e, float x) {
  const double ax = std::fabs(static_cast<double>(x));
  char digits[80];
  int expo = 0;
  significant(ax, d + 1, digits, &expo);
  char ex[16];
  if (!exponent_text(ex, expo, e, 'E')) return place(out, w, "", w + 1);
  char t[160];
  int tl = 0;
  if (std::signbit(x)) t[tl++] = '-';
  t[tl++] = digits[0];
  t[tl++] = '.';
  std::memcpy(t + tl, digits + 1, static_cast<size_t>(d));
  tl += d;
  std::strcpy(t + tl, ex);
  tl += static_cast<int>(std::strlen(ex));
  return place(out, w, t, tl);
}


// 10^n in single precision, built by repeated multiplication as the Fortran run time does.
float exp10_single(int n) {
  float r = 1.0f;
  for (int i = 0; i < (n >= 0 ? n : -n); ++i) r *= 10;
  r = (n >= 0) ? r : static_cast<float>(1.0 / r);
  return r;
}

// G editing chooses between the F and E forms by comparing the value with the rounding
// boundaries 10^(k-1) * (1 - r/10^d) (r = 0.5), computed in single precision like the
// value itself, as the Fortran run time does: so 99.95 under G10.3 is "100." and not "99.9".
int edit_g(char* out, int w, int d, int e, float x) {
  const float m = std::fabs(x);
  const float r = 0.5f;
  const float exp_d = exp10_single(d);
  const float r_sc = 1 - r / exp_d;
  volatile float temp = static_cast<float>(0.1 * r_sc);
  if (m > 0.0f && (m < temp || r >= exp_d - m)) return edit_e(out, w, d, e, x, 'E');
  // Smallest mid with m < 10^(mid-1) * r_sc (mid = 1 .. d+1); F editing then keeps
  // d - mid + 1 decimals.
  int mid = 0;
  int low = 0;
  int high = d + 1;
  int lbound = 0;
  int ubound = d + 1;
  while (low <= high) {
    mid = (low + high) / 2;
    temp = exp10_single(mid - 1) * r_sc;
    if (m < temp) {
      ubound = mid;
      if (ubound == lbound + 1) break;
      high = mid - 1;
    } else if (m > temp) {
      lbound = mid;
      if (ubound == lbound + 1) {
        ++mid;
        break;
      }
      low = mid + 1;
    } else {
      ++mid;
      break;
    }
  }
  int npad = e <= 0 ? 4 : e + 2;
  if (npad >= w) npad = w - 1;
  const int fd = m == 0.0f ? d - 1 : d + 1 - mid;
  char f[200];
  const int fl = edit_f(f, w - npad, fd, x);
  if (f[0] == '*') return place(out, w, "", w + 1);
  std::memcpy(out, f, static_cast<size_t>(fl));
  std::memset(out + fl, ' ', static_cast<size_t>(npad));
  out[w] = '\0';
  return w;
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
  char field[200];
  int len = -1;
  if (!std::isfinite(x)) {
    len = special_value(field, d.w, x);
  } else {
    switch (d.kind) {
      case edit_kind::F: len = edit_f(field, d.w, d.d, x); break;
      case edit_kind::E: len = edit_e(field, d.w, d.d, d.e, x, 'E'); break;
      case edit_kind::D: len = edit_e(field, d.w, d.d, 0, x, 'D'); break;
      case edit_kind::ES: len = edit_es(field, d.w, d.d, d.e, x); break;
      case edit_kind::G: len = edit_g(field, d.w, d.d, d.e, x); break;
    }
  }
  if (len < 0 || static_cast<size_t>(len) >= out_size) return -1;
  std::memcpy(out, field, static_cast<size_t>(len) + 1);
  return len;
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
