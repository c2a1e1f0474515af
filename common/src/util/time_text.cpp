// Conversions between TAI93 seconds, the toolkit's ISO time code and the programs' own
// text form "YYYY MON DD hh:mm:ss.ffffff".
#include "time_text.h"

#include <cstdio>
#include <cstring>

#include "pge.h"
#include "pgs_smf.h"
#include "pgs_td.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Status codes: status_codes.h (msg/common_util.msgdef).

// Copies a formatted result into the caller's buffer when it fits the fixed form.
bool fits(const char* formatted, char out[TIME_TEXT_SIZE]) {
  const size_t n = std::strlen(formatted);
  // The length excludes the terminator, so a string of exactly TIME_TEXT_SIZE characters is
  // refused. On refusal the caller's buffer is not written.
  if (n >= static_cast<size_t>(TIME_TEXT_SIZE)) return false;
  std::memcpy(out, formatted, n + 1);
  return true;
}

pgs_status code_to_text(const char* iso, char text[TIME_TEXT_SIZE]) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double seconds = 0.0;
  // The month is checked because it indexes upper_months below. The closing Z is not a conversion,
  // so its absence does not lower the count of 6.
  if (iso == nullptr ||
      std::sscanf(iso, "%d-%d-%dT%d:%d:%lfZ", &year, &month, &day, &hour, &minute, &seconds) < 6 ||
      month < 1 || month > 12) {
    vesk_msg(TT_BAD_TIME_CODE, "TimeCodeA_to_UTC", iso != nullptr ? iso : "");
    return TT_BAD_TIME_CODE;
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, "%4d-%s-%2d-%2d:%2d:%9f", year, upper_months[month - 1], day, hour,
                minute, seconds);
  // One pass turns padding blanks into zeros and hyphens into blanks; a separate hyphen pass done
  // first would have its new blanks turned into zeros. "2002-09-06T01:02:03.5Z" ends as "2002 SEP
  // 06 01:02:03.500000".
  for (char* p = buf; *p; ++p) {
    if (*p == ' ')
      *p = '0';
    else if (*p == '-')
      *p = ' ';
  }
  // A field wider than the fixed form (a five-digit year, say) is not a time code we use.
  if (!fits(buf, text)) {
    vesk_msg(TT_BAD_TIME_CODE, "TimeCodeA_to_UTC", iso);
    return TT_BAD_TIME_CODE;
  }
  return PGS_S_SUCCESS;
}

}  // namespace

pgs_status TimeCodeA_to_UTC(const char* iso, char text[TIME_TEXT_SIZE]) {
  PGS_SMF_Begin("TimeCodeA_to_UTC");
  const pgs_status st = code_to_text(iso, text);
  PGS_SMF_End("TimeCodeA_to_UTC");
  return st;
}

pgs_status TAI_to_UTC(double tai, char text[TIME_TEXT_SIZE]) {
  PGS_SMF_Begin("TAI_to_UTC");
  char iso[PGS_TD_UTC_TEXT_SIZE] = {0};
  pgs_status st = PGS_TD_TAItoUTC(tai, iso);
  // A result based on predicted leap seconds is still used: it is reported, and st is reset below
  // so the caller sees success.
  if (st == PGSTD_W_PRED_LEAPS) {
    vesk_msg(TT_PREDICTED_LEAPS, "TAI_to_UTC", tai, st);
  } else if (st != PGS_S_SUCCESS) {
    vesk_msg(TT_TAI_TO_UTC, "TAI_to_UTC", tai, st);
    PGS_SMF_End("TAI_to_UTC");
    return TT_TAI_TO_UTC;
  }
  iso[PGS_TD_UTC_TEXT_SIZE - 1] = 0;
  st = PGS_S_SUCCESS;
  if (TimeCodeA_to_UTC(iso, text) != PGS_S_SUCCESS) {
    vesk_msg(TT_TO_TEXT, "TAI_to_UTC", iso);
    st = TT_TO_TEXT;
  }
  PGS_SMF_End("TAI_to_UTC");
  return st;
}

// The reverse of TimeCodeA_to_UTC. Both forms take 27 characters for a four-digit year, so one
// buffer size serves both.
pgs_status UTC_to_TimeCodeA(const char* text, char iso[TIME_TEXT_SIZE]) {
  PGS_SMF_Begin("UTC_to_TimeCodeA");
  int year = 0, day = 0, hour = 0, minute = 0;
  // Room for the three characters that %3s stores at most, plus the terminator.
  char month[4] = {0};
  double seconds = 0.0;
  pgs_status st = PGS_S_SUCCESS;
  if (text == nullptr ||
      std::sscanf(text, "%d %3s %d %d:%d:%lf", &year, month, &day, &hour, &minute, &seconds) < 6) {
    vesk_msg(TT_BAD_TIME_TEXT, "UTC_to_TimeCodeA", text != nullptr ? text : "");
    st = TT_BAD_TIME_TEXT;
  } else {
    // The match is exact, so a month in lower case is rejected; m reaches 12 when no name fits.
    int m = 0;
    while (m < 12 && std::strcmp(month, upper_months[m]) != 0) ++m;
    if (m == 12) {
      vesk_msg(TT_BAD_MONTH_NAME, "UTC_to_TimeCodeA", month, text);
      st = TT_BAD_MONTH_NAME;
    } else {
      char buf[128];
      std::snprintf(buf, sizeof buf, "%4d-%2d-%2dT%2d:%2d:%9fZ", year, m + 1, day, hour, minute, seconds);
      // Only blanks are replaced here, since the hyphens belong to the ISO form: day 6 is printed
      // as " 6" and becomes "06".
      for (char* p = buf; *p; ++p)
        if (*p == ' ') *p = '0';
      if (!fits(buf, iso)) {
        vesk_msg(TT_BAD_TIME_TEXT, "UTC_to_TimeCodeA", text);
        st = TT_BAD_TIME_TEXT;
      }
    }
  }
  PGS_SMF_End("UTC_to_TimeCodeA");
  return st;
}
