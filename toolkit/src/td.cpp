// Time conversions: UTC texts and TAI93 seconds with the leap-second table, and the
// spacecraft time code.
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pgs_pc.h"
#include "pgs_smf.h"
#include "pgs_td.h"
#include "table_once.h"
#include "text_line.h"
#include "time_code.h"

#ifndef TOOLKIT_DATA_DIR
// A build that sets no data directory gets a relative path, resolved against the working directory
// of the process.
#define TOOLKIT_DATA_DIR "data"
#endif

namespace {

constexpr int32_t LEAPSEC_LID = 10301;
constexpr const char* LEAPSEC_DEFAULT_FILE = TOOLKIT_DATA_DIR "/leap-seconds.list";
constexpr int LEAP_MAX = 256;
constexpr int64_t US = 1000000;   // microseconds per second
constexpr int64_t DAY = 86400;

// Days from 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // January and February count with the year before, so that a leap day is the last day of the
  // counted year and needs no special case below.
  y -= m <= 2 ? 1 : 0;
  // Subtracting 399 turns the truncating division into a floor for negative years: -1 gives era
  // -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March. For 1 January the month term is 10, so (1530 + 2) / 5 =
  // 306 days lie before it.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Each era of 400 years has 146097 days; 719468 moves day 0 from 0000-03-01 to 1970-01-01. Thus
  // 1993-01-01 gives 4 * 146097 + 143481 - 719468 = 8401.
  return era * 146097 + doe - 719468;
}

struct civil {
  int64_t y;
  int m, d;
};
// Inverse of days_from_civil, with the same March-based years and 400-year eras; it also holds for
// days before 1970.
constexpr civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days that a plain division by 365 would count as part of a
  // further year. Day 8401 gives doe 143481, and (143481 - 98 + 3) / 365 = 392.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 were counted with the previous March-based year, so the civil year is one more:
  // 392 + 1600 + 1 = 1993.
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

constexpr int64_t DAYS_1993 = days_from_civil(1993, 1, 1);
// NTP seconds (from 1900-01-01) of 1993-01-01.
constexpr int64_t NTP_1993 = (DAYS_1993 - days_from_civil(1900, 1, 1)) * DAY;
static_assert(NTP_1993 == 2934835200LL);
// Times of the table (entries and expiry) lie in the years the conversions serve, 1 to 9999:
// NTP seconds from 0 (1900) to the start of year 10000. Their microseconds then stay far
// inside 64 bits.
constexpr int64_t NTP_MAX = (days_from_civil(10000, 1, 1) - days_from_civil(1900, 1, 1)) * DAY;
static_assert(NTP_MAX < INT64_MAX / 1000000 / 2);
// Longest line of the leap-second file (the public list's lines have about 110 characters).
constexpr size_t LEAP_LINE_MAX = 1024;
// The time-code decoder and the conversions here must share one epoch; a change to only one of the
// two constants stops the build.
static_assert(-TIME_CODE_EPOCH_TAI93 == TD_TAI58_AT_TAI93);
// The 12784 days from 1958 to 1993 make 1104537600 s, so this also fixes TD_TAI_UTC_AT_TAI93 at
// 27.
static_assert((DAYS_1993 - days_from_civil(1958, 1, 1)) * DAY + TD_TAI_UTC_AT_TAI93 == 1104537627LL);

constexpr bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must be 1 to 12, since it indexes the array; PGS_TD_UTCtoTAI tests the month before it
// calls this.
constexpr int days_in_month(int64_t y, int m) {
  constexpr int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : len[m - 1];
}

// One change of TAI-UTC: from UTC midnight utc93 (non-leap seconds since 1993-01-01) on,
// TAI-UTC is dat seconds.
struct leap_entry {
  // Negative for changes before 1993: NTP second 0 becomes -2934835200.
  int64_t utc93;
  int32_t dat;
};

// A failed reading is remembered like a good one, so a bad file is read and logged once and not
// again until pgs_td_reset.
enum class table_state { unread, ready, failed };

// After a failed reading, n and e may still hold the entries accepted before the bad line. Callers
// must therefore go by leap_table_ready, not by n.
struct leap_table_t {
  table_state state = table_state::unread;
  int n = 0;
  std::array<leap_entry, LEAP_MAX> e{};
  int64_t expiry_utc93 = 0;   // UTC (non-leap seconds since 1993) from which values are predicted
};
// Filled under the lock of leap_once and read without it once the state has left unread; nothing
// but pgs_td_reset may change it after that.
leap_table_t leap_table;
table_once leap_once;

// The attribute lets the compiler check the arguments against fmt. A message longer than the
// buffer is cut, not overrun.
[[gnu::format(printf, 3, 4)]] void log_status(pgs_status code, const char* module, const char* fmt, ...) {
  char text[PGS_SMF_MAX_MSGBUF_SIZE];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  PGS_SMF_SetDynamicMsg(code, text, module);
}

// Parses an integer field at p (leading blanks skipped); advances p.
bool parse_int(const char*& p, long long& v) {
  while (*p == ' ' || *p == '\t') ++p;
  // strtoll would itself skip further white space, so the field must start with a sign or a digit
  // here. A lone sign passes this test and is caught by end == p.
  if (!(*p == '-' || *p == '+' || (*p >= '0' && *p <= '9'))) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  v = std::strtoll(p, &end, 10);
  if (errno != 0 || end == p) return false;
  // Parsing stops at the first non-digit: "12x" yields 12 and leaves "x" for
  // only_blanks_or_comment to reject.
  p = end;
  return true;
}

// Accepts '\r' too, so that files with CRLF line ends read the same.
bool only_blanks_or_comment(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  return *p == '\0' || *p == '#';
}

// Reads the table from path into leap_table; on failure logs the reason and returns false.
bool read_leap_file(const char* path) {
  static constexpr const char* module = "PGS_TD_LeapSecTable";
  FILE* in = std::fopen(path, "r");
  if (!in) {
    log_status(PGSTD_E_NO_LEAP_SECS, module, "leap-second file %s cannot be opened", path);
    return false;
  }
  // Closes the file on every return below, including the early ones for malformed lines.
  struct closer {
    FILE* f;
    ~closer() { std::fclose(f); }
  } close_at_return{in};
  leap_table.n = 0;
  bool has_expiry = false;
  // Room for LEAP_LINE_MAX characters plus the newline and the closing NUL that text_line_read
  // stores.
  char line[LEAP_LINE_MAX + 2];
  long lineno = 0;
  for (;;) {
    const text_line_status ls = text_line_read(in, line, LEAP_LINE_MAX, text_line_long::refuse);
    // The end is reported only when no character was read, so a last line without a newline is
    // still processed.
    if (ls == TEXT_LINE_END) break;
    ++lineno;
    if (ls == TEXT_LINE_ERROR) {
      log_status(PGSTD_E_NO_LEAP_SECS, module, "leap-second file %s: read error", path);
      return false;
    }
    // What remains is a line that is too long or holds a NUL byte; either fails the whole table
    // rather than losing an entry unnoticed.
    if (ls != TEXT_LINE_OK) {
      char text[PGS_SMF_MAX_MSGBUF_SIZE];
      std::snprintf(text, sizeof text, "leap-second file %s: line %ld %s", path, lineno, text_line_problem(ls));
      PGS_SMF_SetDynamicMsg(PGSTD_E_NO_LEAP_SECS, text, module);
      return false;
    }
    line[std::strcspn(line, "\n")] = '\0';
    const char* p = line;
    // Must come before the comment test below, which would take the '#' of an expiry line for an
    // ordinary comment.
    if (std::strncmp(line, "#@", 2) == 0) {
      p += 2;
      long long v = 0;
      if (!parse_int(p, v) || v < 0 || v > NTP_MAX || !only_blanks_or_comment(p)) {
        log_status(PGSTD_E_NO_LEAP_SECS, module, "leap-second file %s: malformed expiry line %ld", path, lineno);
        return false;
      }
      // If the file has several expiry lines, the last one holds.
      leap_table.expiry_utc93 = v - NTP_1993;
      has_expiry = true;
      continue;
    }
    if (only_blanks_or_comment(p)) continue;
    long long ntp = 0, dat = 0;
    if (!parse_int(p, ntp) || !parse_int(p, dat) || !only_blanks_or_comment(p) || ntp < 0 || ntp > NTP_MAX ||
        dat < -10000 || dat > 10000) {
      log_status(PGSTD_E_NO_LEAP_SECS, module, "leap-second file %s: malformed line %ld", path, lineno);
      return false;
    }
    // NTP seconds count from a midnight, so a remainder means a time within a day. PGS_TD_UTCtoTAI
    // matches entries against exact midnights to accept second 60.
    if (ntp % DAY != 0) {
      log_status(PGSTD_E_NO_LEAP_SECS, module, "leap-second file %s: line %ld is not at a UTC midnight", path, lineno);
      return false;
    }
    const int64_t utc93 = ntp - NTP_1993;
    // Times must rise strictly, so a repeated one is refused too; both entry searches stop at the
    // first later entry and rely on this order.
    if (leap_table.n > 0 && utc93 <= leap_table.e[leap_table.n - 1].utc93) {
      log_status(PGSTD_E_NO_LEAP_SECS, module, "leap-second file %s: line %ld is out of time order", path, lineno);
      return false;
    }
    if (leap_table.n == LEAP_MAX) {
      log_status(PGSTD_E_NO_LEAP_SECS, module, "leap-second file %s: more entries than the table holds (line %ld)",
                 path, lineno);
      return false;
    }
    leap_table.e[leap_table.n++] = {utc93, static_cast<int32_t>(dat)};
  }
  if (leap_table.n == 0) {
    log_status(PGSTD_E_NO_LEAP_SECS, module, "leap-second file %s holds no entries", path);
    return false;
  }
  // Without an expiry line, times from the last listed change onwards count as predicted.
  if (!has_expiry) leap_table.expiry_utc93 = leap_table.e[leap_table.n - 1].utc93;
  return true;
}

// Runs on every use through leap_once, later without the lock, so once the state is settled it
// must do nothing but read it.
bool load_leap_table() {
  if (leap_table.state == table_state::ready) return true;
  if (leap_table.state == table_state::failed) return false;
  char path[PGS_PC_PATH_MAX] = {0};
  int32_t version = 1;
  const pgs_status st = PGS_PC_GetReference(LEAPSEC_LID, &version, path);
  // An empty path counts as no file listed, even when the status says success.
  if (st != PGS_S_SUCCESS || path[0] == '\0') {
    std::snprintf(path, sizeof path, "%s", LEAPSEC_DEFAULT_FILE);
    char text[PGS_SMF_MAX_MSGBUF_SIZE];
    std::snprintf(text, sizeof text,
                  "no leap-second file listed as logical identifier %d (status %d); using %s",
                  static_cast<int>(LEAPSEC_LID), static_cast<int>(st), path);
    PGS_SMF_SetDynamicMsg(PGSTD_N_LEAPSEC_DEFAULT, text, "PGS_TD_LeapSecTable");
  }
  const bool ok = read_leap_file(path);
  // Set only after the whole reading, because leap_once takes any state but unread as its sign to
  // drop the lock.
  leap_table.state = ok ? table_state::ready : table_state::failed;
  return ok;
}

// The table, read on first use. Returns false when there is none.
bool leap_table_ready() {
  return leap_once.call(load_leap_table, [] { return leap_table.state != table_state::unread; });
}

// Index of the entry in effect at UTC second u (non-leap seconds since 1993); -1 before the
// first entry.
int entry_at_utc(int64_t u) {
  // Takes the last entry that starts at or before u, so the midnight of a change already has the
  // new offset.
  int lo = -1;
  for (int i = 0; i < leap_table.n && leap_table.e[i].utc93 <= u; ++i) lo = i;
  return lo;
}

// Index of the entry in effect at TAI93 microsecond t; -1 before the first entry.
int entry_at_tai_us(int64_t t) {
  int lo = -1;
  for (int i = 0; i < leap_table.n; ++i) {
    // TAI93 is 0 where TAI-UTC is 27, so an entry with dat 28 at UTC second N starts at TAI93 N +
    // 1; the second from N to N + 1 is the leap second and still belongs to the entry before.
    const int64_t start = (leap_table.e[i].utc93 + leap_table.e[i].dat - TD_TAI_UTC_AT_TAI93) * US;
    if (start > t) break;
    lo = i;
  }
  return lo;
}

// Parses exactly n digits.
bool digits(const char*& p, int n, int& v) {
  // p moves only on success. A short text stops the loop at its NUL, so nothing beyond the end is
  // read.
  v = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
  }
  p += n;
  return true;
}

struct utc_fields {
  int year = 0, month = 0, day = 0, doy = 0;   // doy > 0: day-of-year form
  int hour = 0, minute = 0, second = 0;
  double fraction = 0.0;
};

// Syntax only; ranges are checked by the caller.
bool parse_utc(const char* s, utc_fields& f) {
  const char* p = s;
  while (*p == ' ' || *p == '\t') ++p;
  if (!digits(p, 4, f.year) || *p++ != '-') return false;
  // The month form is tried on a copy. In "1993-182" the digits "18" are not followed by '-', so p
  // still stands at "182" for the day-of-year form.
  const char* q = p;
  int two = 0, three = 0;
  if (digits(q, 2, two) && *q == '-') {
    f.month = two;
    p = q + 1;
    if (!digits(p, 2, f.day)) return false;
  } else {
    if (!digits(p, 3, three)) return false;
    f.doy = three;
    if (three == 0) f.doy = -1;   // rejected as a value, not as a form
  }
  // The time is optional, and a date alone means midnight, as the fields start at zero. 'Z' is
  // accepted only after a time.
  if (*p == 'T') {
    ++p;
    if (!digits(p, 2, f.hour) || *p++ != ':' || !digits(p, 2, f.minute) || *p++ != ':' || !digits(p, 2, f.second))
      return false;
    if (*p == '.') {
      ++p;
      if (*p < '0' || *p > '9') return false;
      long long num = 0, den = 1;
      for (; *p >= '0' && *p <= '9'; ++p) {
        // Digits past the 18th are read but dropped, which keeps num and den inside 64 bits. ".25"
        // becomes 25 / 100.
        if (den < 1000000000000000000LL) {
          num = num * 10 + (*p - '0');
          den *= 10;
        }
      }
      f.fraction = static_cast<double>(num) / static_cast<double>(den);
    }
    if (*p == 'Z') ++p;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  return *p == '\0';
}

}  // namespace

void pgs_td_reset() {
  leap_table = leap_table_t{};
  leap_once.forget();
}

// Writes *tai93 on success, with the predicted-leaps warning and with PGSTD_E_NO_LEAP_SECS; format
// and value errors leave it unchanged.
pgs_status PGS_TD_UTCtoTAI(const char* utc, double* tai93) {
  if (utc == nullptr || tai93 == nullptr) return PGSTD_E_TIME_FMT_ERROR;
  utc_fields f;
  if (!parse_utc(utc, f)) return PGSTD_E_TIME_FMT_ERROR;
  // Second 60 passes here for any minute; whether it really exists is decided below with the
  // table.
  if (f.year < 1 || f.hour > 23 || f.minute > 59 || f.second > 60) return PGSTD_E_TIME_VALUE_ERROR;
  if (f.doy != 0) {
    if (f.doy < 1 || f.doy > (is_leap_year(f.year) ? 366 : 365)) return PGSTD_E_TIME_VALUE_ERROR;
    // The day of the year is used as a day of January, because day93 just adds days to the first
    // of the month: day 182 of 1993 is 1 January plus 181 days, 1 July.
    f.month = 1;
    f.day = f.doy;
  } else if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > days_in_month(f.year, f.month)) {
    return PGSTD_E_TIME_VALUE_ERROR;
  }
  const int64_t day93 = days_from_civil(f.year, f.month, 1) + (f.day - 1) - DAYS_1993;

  if (!leap_table_ready()) {
    // Without a table nothing can confirm a leap second. Other times are converted as if TAI-UTC
    // were 27 throughout.
    if (f.second == 60) return PGSTD_E_TIME_VALUE_ERROR;
    const int64_t u = day93 * DAY + f.hour * 3600 + f.minute * 60 + f.second;
    *tai93 = static_cast<double>(u) + f.fraction;
    return PGSTD_E_NO_LEAP_SECS;
  }

  pgs_status st = PGS_S_SUCCESS;
  int64_t seconds = 0;   // TAI93 whole seconds
  int64_t u = 0;         // UTC, non-leap seconds since 1993
  if (f.second == 60) {
    // Only the last second of a day that ends with a positive leap second.
    const int64_t next_midnight = (day93 + 1) * DAY;
    const int k = entry_at_utc(next_midnight);
    // k must be at least 1 because the entry before it is read next; a day whose following
    // midnight has no entry, or one that does not raise TAI-UTC, has no second 60.
    if (f.hour != 23 || f.minute != 59 || k < 1 || leap_table.e[k].utc93 != next_midnight ||
        leap_table.e[k].dat <= leap_table.e[k - 1].dat)
      return PGSTD_E_TIME_VALUE_ERROR;
    u = next_midnight - 1;
    // The leap second still has the old offset. For a change from 27 to 28 at midnight N, 23:59:60
    // is TAI93 N and the midnight itself is N + 1.
    seconds = next_midnight + leap_table.e[k - 1].dat - TD_TAI_UTC_AT_TAI93;
  } else {
    u = day93 * DAY + f.hour * 3600 + f.minute * 60 + f.second;
    int i = entry_at_utc(u);
    if (i < 0) {
      // Before the table starts, the first entry's offset is used and the status tells the caller
      // so.
      i = 0;
      st = PGSTD_E_NO_LEAP_SECS;
    }
    seconds = u + leap_table.e[i].dat - TD_TAI_UTC_AT_TAI93;
  }
  if (st == PGS_S_SUCCESS && u >= leap_table.expiry_utc93) st = PGSTD_W_PRED_LEAPS;
  *tai93 = static_cast<double>(seconds) + f.fraction;
  return st;
}

pgs_status PGS_TD_TAItoUTC(double tai93, char utc[PGS_TD_UTC_TEXT_SIZE]) {
  if (utc == nullptr) return PGSTD_E_TIME_VALUE_ERROR;
  // Emptied first, so that each later error return leaves an empty text and not the caller's old
  // one.
  utc[0] = '\0';
  // Years 1 to 9999 lie within +-2.6e11 s of 1993.
  if (!std::isfinite(tai93) || std::fabs(tai93) > 2.6e11) return PGSTD_E_TIME_VALUE_ERROR;
  // Whole microseconds keep the field arithmetic below exact. With the bound above, t stays within
  // 2.6e17, well inside 64 bits.
  const int64_t t = std::llround(tai93 * 1e6);   // TAI93 microseconds

  pgs_status st = PGS_S_SUCCESS;
  int64_t u = 0;          // UTC microseconds, non-leap, since 1993
  int64_t leap_us = -1;   // microseconds into a leap second, or -1
  if (!leap_table_ready()) {
    st = PGSTD_E_NO_LEAP_SECS;
    u = t;
  } else {
    int i = entry_at_tai_us(t);
    if (i < 0) {
      i = 0;
      st = PGSTD_E_NO_LEAP_SECS;
    }
    u = t - static_cast<int64_t>(leap_table.e[i].dat - TD_TAI_UTC_AT_TAI93) * US;
    // For a change from 27 to 28 at midnight N, TAI93 N + 0.5 still finds the old entry and gives
    // u = N + 0.5; leap_us becomes 500000 and the text ends in 23:59:60.500000.
    if (i + 1 < leap_table.n && u >= leap_table.e[i + 1].utc93 * US) {
      // Past the UTC midnight of the next entry but before its TAI start: inside the
      // positive leap second(s) that end the previous day.
      leap_us = u - leap_table.e[i + 1].utc93 * US;
      u = leap_table.e[i + 1].utc93 * US - US;   // 23:59:59 of that day
    }
    if (st == PGS_S_SUCCESS && u >= leap_table.expiry_utc93 * US) st = PGSTD_W_PRED_LEAPS;
  }

  int64_t day = u / (DAY * US);
  int64_t sod = u - day * DAY * US;
  // Division truncates toward zero, so times before 1993 need a borrow: u = -1 gives day 0 and sod
  // -1, corrected to day -1 and 23:59:59.999999.
  if (sod < 0) {
    sod += DAY * US;
    day -= 1;
  }
  const civil c = civil_from_days(day + DAYS_1993);
  // The limit on tai93 is a little wider than years 1 to 9999; this exact test keeps the year at
  // four digits.
  if (c.y < 1 || c.y > 9999) return PGSTD_E_TIME_VALUE_ERROR;
  int hh = static_cast<int>(sod / (3600 * US)), mm = static_cast<int>((sod / (60 * US)) % 60);
  int ss = static_cast<int>((sod / US) % 60), micro = static_cast<int>(sod % US);
  if (leap_us >= 0) {   // 23:59:60 (23:59:61 for a two-second step)
    hh = 23;
    mm = 59;
    ss = static_cast<int>(60 + leap_us / US);
    micro = static_cast<int>(leap_us % US);
  }
  // Every field is in range here, so the text has exactly 27 characters.
  char text[64];
  const int len = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", static_cast<int>(c.y), c.m,
                                c.d, hh, mm, ss, micro);
  if (len != PGS_TD_UTC_TEXT_SIZE - 1) return PGSTD_E_TIME_VALUE_ERROR;
  std::memcpy(utc, text, PGS_TD_UTC_TEXT_SIZE);
  return st;
}

// Returns TAI-UTC for a TAI93 time. Even with PGSTD_E_NO_LEAP_SECS a value is stored: 27 without a
// table, or the first entry's before the table starts.
pgs_status pgs_td_tai_minus_utc(double tai93, double* tai_minus_utc) {
  if (tai_minus_utc == nullptr || !std::isfinite(tai93) || std::fabs(tai93) > 2.6e11) return PGSTD_E_TIME_VALUE_ERROR;
  if (!leap_table_ready()) {
    *tai_minus_utc = TD_TAI_UTC_AT_TAI93;
    return PGSTD_E_NO_LEAP_SECS;
  }
  const int64_t t = std::llround(tai93 * 1e6);
  int i = entry_at_tai_us(t);
  pgs_status st = PGS_S_SUCCESS;
  if (i < 0) {
    i = 0;
    st = PGSTD_E_NO_LEAP_SECS;
  }
  *tai_minus_utc = leap_table.e[i].dat;
  // The expiry is a UTC time, so t is brought to UTC before the comparison.
  const int64_t u = t - static_cast<int64_t>(leap_table.e[i].dat - TD_TAI_UTC_AT_TAI93) * US;
  if (st == PGS_S_SUCCESS && u >= leap_table.expiry_utc93 * US) st = PGSTD_W_PRED_LEAPS;
  return st;
}

// Like pgs_td_tai_minus_utc, but for UTC given as non-leap seconds since 1993, a scale on which a
// leap second has no value of its own.
pgs_status pgs_td_tai_minus_utc_at_utc(double utc93, double* tai_minus_utc) {
  if (tai_minus_utc == nullptr || !std::isfinite(utc93) || std::fabs(utc93) > 2.6e11) return PGSTD_E_TIME_VALUE_ERROR;
  if (!leap_table_ready()) {
    *tai_minus_utc = TD_TAI_UTC_AT_TAI93;
    return PGSTD_E_NO_LEAP_SECS;
  }
  // Floor, not truncation: -0.5 lies in second -1, before the 1993 midnight, and must not get an
  // entry that starts at 0.
  const int64_t u = static_cast<int64_t>(std::floor(utc93));
  int i = entry_at_utc(u);
  pgs_status st = PGS_S_SUCCESS;
  if (i < 0) {
    i = 0;
    st = PGSTD_E_NO_LEAP_SECS;
  }
  *tai_minus_utc = leap_table.e[i].dat;
  if (st == PGS_S_SUCCESS && u >= leap_table.expiry_utc93) st = PGSTD_W_PRED_LEAPS;
  return st;
}

// Takes its result from time_code_decode alone, so it needs no leap-second table and gives no
// warning about predicted values.
pgs_status PGS_TD_QELPMGIRDtoTAI(const unsigned char code[8], double* tai93) {
  if (code == nullptr || tai93 == nullptr) return PGSTD_E_TIME_VALUE_ERROR;
  *tai93 = time_code_decode(code);
  return PGS_S_SUCCESS;
}
