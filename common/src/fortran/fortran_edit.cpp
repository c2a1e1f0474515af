// Fortran output editing of reals (see fortran_edit.h).
#include "fortran_edit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Longest text any edit below builds: a double's 309 integer digits, the point and up to
// FORTRAN_EDIT_MAX_WIDTH decimals.
constexpr int k_text = 400;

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

// A field of w asterisks: the value does not fit. Returns w.
int stars(char* out, int w) {
  std::memset(out, '*', static_cast<size_t>(w));
  out[w] = '\0';
  return w;
}

int special_value(char* out, int w, double x) {
  if (std::isnan(x)) return place(out, w, "NaN", 3);
  if (std::signbit(x)) return w >= 9 ? place(out, w, "-Infinity", 9) : place(out, w, "-Inf", 4);
  return w >= 8 ? place(out, w, "Infinity", 8) : place(out, w, "Inf", 3);
}

int edit_f(char* out, int w, int d, double x) {
  char s[k_text];
  const double ax = std::fabs(x);
  const int len = std::snprintf(s, sizeof s, "%#.*f", d, ax);
  if (len < 0 || len >= static_cast<int>(sizeof s)) return stars(out, w == 0 ? 1 : w);
  const bool neg = std::signbit(x);
  char t[k_text + 8];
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
  char s[k_text];
  std::snprintf(s, sizeof s, "%.*e", n - 1, ax);
  int k = 0;
  for (const char* p = s; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[k++] = *p;
  digits[k] = '\0';
  *expo = std::atoi(std::strchr(s, 'e') + 1);
}

int edit_e(char* out, int w, int d, int e, double x, char letter) {
  const double ax = std::fabs(x);
  char digits[k_text];
  int expo = 0;
  significant(ax, d, digits, &expo);
  const int fexp = ax == 0.0 ? 0 : expo + 1;
  char ex[16];
  if (!exponent_text(ex, fexp, e, letter)) return stars(out, w);
  char t[k_text];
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

int edit_es(char* out, int w, int d, int e, double x) {
  const double ax = std::fabs(x);
  char digits[k_text];
  int expo = 0;
  significant(ax, d + 1, digits, &expo);
  char ex[16];
  if (!exponent_text(ex, expo, e, 'E')) return stars(out, w);
  char t[k_text];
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

// 10^n in the value's precision, built by repeated multiplication as the Fortran run time does.
template <class T>
T exp10_of(int n) {
  T r = 1;
  for (int i = 0; i < (n >= 0 ? n : -n); ++i) r *= 10;
  r = (n >= 0) ? r : static_cast<T>(1.0 / r);
  return r;
}

// G editing chooses between the F and E forms by comparing the value with the rounding
// boundaries 10^(k-1) * (1 - r/10^d) (r = 0.5), computed in the value's own precision, as
// the Fortran run time does: so 99.95 under G10.3 is "100." and not "99.9".
template <class T>
int edit_g(char* out, int w, int d, int e, double xd) {
  const T x = static_cast<T>(xd);
  const T m = std::fabs(x);
  const T r = 0.5;
  const T exp_d = exp10_of<T>(d);
  const T r_sc = 1 - r / exp_d;
  volatile T temp = static_cast<T>(0.1 * r_sc);
  if (m > 0 && (m < temp || r >= exp_d - m)) return edit_e(out, w, d, e, xd, 'E');
  // Smallest mid with m < 10^(mid-1) * r_sc (mid = 1 .. d+1); F editing then keeps
  // d - mid + 1 decimals.
  int mid = 0;
  int low = 0;
  int high = d + 1;
  int lbound = 0;
  int ubound = d + 1;
  while (low <= high) {
    mid = (low + high) / 2;
    temp = exp10_of<T>(mid - 1) * r_sc;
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
  const int fd = m == 0 ? d - 1 : d + 1 - mid;
  char f[k_text];
  const int fl = edit_f(f, w - npad, fd, xd);
  if (f[0] == '*') return stars(out, w);
  std::memcpy(out, f, static_cast<size_t>(fl));
  std::memset(out + fl, ' ', static_cast<size_t>(npad));
  out[w] = '\0';
  return w;
}

bool valid(const fortran_edit_desc& d) {
  if (d.w < 0 || d.w > FORTRAN_EDIT_MAX_WIDTH || d.d < 0 || d.d > FORTRAN_EDIT_MAX_WIDTH || d.e < 0 || d.e > 9)
    return false;
  if (d.w == 0 && d.kind != fortran_edit_kind::F) return false;
  if (d.d < 1 && (d.kind == fortran_edit_kind::E || d.kind == fortran_edit_kind::D || d.kind == fortran_edit_kind::G))
    return false;
  return true;
}

}  // namespace

int fortran_edit_real(double x, bool single, const fortran_edit_desc& desc, char* out, size_t out_size) {
  if (!out || out_size == 0) return -1;
  out[0] = '\0';
  if (!valid(desc)) return -1;
  char field[k_text + 16];
  int len = -1;
  const int w = desc.w, d = desc.d, e = desc.e;
  if (!std::isfinite(x)) {
    len = special_value(field, w, x);
  } else {
    switch (desc.kind) {
      case fortran_edit_kind::F: len = edit_f(field, w, d, x); break;
      case fortran_edit_kind::E: len = edit_e(field, w, d, e, x, 'E'); break;
      case fortran_edit_kind::D: len = edit_e(field, w, d, 0, x, 'D'); break;
      case fortran_edit_kind::ES: len = edit_es(field, w, d, e, x); break;
      case fortran_edit_kind::G: len = single ? edit_g<float>(field, w, d, e, x) : edit_g<double>(field, w, d, e, x); break;
    }
  }
  if (len < 0 || static_cast<size_t>(len) >= out_size) return -1;
  std::memcpy(out, field, static_cast<size_t>(len) + 1);
  return len;
}

bool fortran_edit_overflow(const char* field, int len) {
  if (!field || len <= 0) return false;
  for (int i = 0; i < len; ++i)
    if (field[i] != '*') return false;
  return true;
}
