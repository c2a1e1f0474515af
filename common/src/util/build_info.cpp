#include "build_info.h"

#ifndef PGE_VERSION_STR
#define PGE_VERSION_STR "0.0.0.0"
#endif

namespace {
// __DATE__ is "Mmm dd yyyy"; the banner wants year-month-day.
constexpr int month_of(const char* d) {
  const char* names = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (int m = 0; m < 12; ++m)
    if (d[0] == names[3 * m] && d[1] == names[3 * m + 1] && d[2] == names[3 * m + 2]) return m + 1;
  return 0;
}
constexpr char digit(int v) { return static_cast<char>('0' + v); }
struct date_text {
  char s[11];
};
constexpr date_text make_date(const char* d) {
  date_text t{};
  const int m = month_of(d);
  t.s[0] = d[7]; t.s[1] = d[8]; t.s[2] = d[9]; t.s[3] = d[10];
  t.s[4] = '-';
  t.s[5] = digit(m / 10); t.s[6] = digit(m % 10);
  t.s[7] = '-';
  // __DATE__ pads a day below 10 with a space, so "Mar  5 2024" gives 2024-03-05.
  t.s[8] = d[4] == ' ' ? '0' : d[4]; t.s[9] = d[5];
  t.s[10] = 0;
  return t;
}
constexpr date_text build_date = make_date(__DATE__);
}  // namespace

const char* const pgeverstr = PGE_VERSION_STR;
const char* const builddatestr = build_date.s;
const char* const buildtimestr = __TIME__;
