// Time: TAI93 (seconds since 1993-01-01T00:00:00 UTC, continuous) and UTC texts, with leap
// seconds from the leap-second file listed as logical identifier 10301 (public
// leap-seconds.list layout), and the spacecraft time code.
//
// Leap-second table
//   The table is read once per process (pgs_td_reset forgets it) from version 1 of logical
//   identifier 10301. When the process-control file cannot be read or lists no 10301, the
//   copy shipped in the repository (data/leap-seconds.list) is used instead and a notice
//   (PGSTD_N_LEAPSEC_DEFAULT) says so once in the status log. A listed file that cannot be
//   read or is malformed is not replaced by anything: every conversion then returns
//   PGSTD_E_NO_LEAP_SECS, and the reason is logged once.
//   File layout: '#' comment lines; "#@ <NTP seconds>" the expiry of the table, "#$" its
//   last update; data lines "<NTP seconds> <TAI-UTC seconds> [# comment]" in increasing time,
//   each at a UTC midnight (NTP seconds count from 1900-01-01T00:00:00). A file without an
//   "#@" line is taken to vouch for nothing after its last entry.
//
// Statuses of the conversions (the output is written in every case but the first two):
//   PGSTD_E_TIME_FMT_ERROR    the UTC text is not of a form below (output untouched)
//   PGSTD_E_TIME_VALUE_ERROR  a field is out of range, second 60 outside a leap second, a
//                             TAI that is not finite or beyond year 9999 (output untouched;
//                             TAItoUTC writes an empty text)
//   PGSTD_E_NO_LEAP_SECS      no table could be read (the value assumes TAI-UTC stayed 27 s,
//                             its 1993 value), or the time precedes the table (before
//                             1972-01-01; the value uses the table's first TAI-UTC)
//   PGSTD_W_PRED_LEAPS        the time lies at or after the table's expiry: the value uses
//                             the last TAI-UTC of the table, which may since have changed
#pragma once
#include <cstdint>
#include "pgs_types.h"
#include "status_codes.h"

inline constexpr int PGS_TD_UTC_TEXT_SIZE = 28;   // "YYYY-MM-DDThh:mm:ss.ffffffZ" + NUL

// UTC text to TAI93 seconds. Accepts "YYYY-MM-DDThh:mm:ss[.f...][Z]" (calendar date) and
// "YYYY-DDDThh:mm:ss[.f...][Z]" (day of year), or either date alone (midnight); any number of
// fraction digits; blanks before and after the text are ignored.
pgs_status PGS_TD_UTCtoTAI(const char* utc, double* tai93);
// TAI93 seconds to "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", rounded to the microsecond; a
// time inside a leap second shows second 60; past the table's expiry the text is still
// given with warning 27653.
pgs_status PGS_TD_TAItoUTC(double tai93, char utc[PGS_TD_UTC_TEXT_SIZE]);
// 8-byte spacecraft time code (see time_code.h) to TAI93 seconds. Every bit pattern is a
// valid time; only a missing argument is an error (PGSTD_E_TIME_VALUE_ERROR).
pgs_status PGS_TD_QELPMGIRDtoTAI(const unsigned char code[8], double* tai93);

// Status codes: status_codes.h (msg/toolkit_time.msgdef).

// TAI93 of the epoch 1958-01-01T00:00:00 TAI is -TD_TAI58_AT_TAI93: 12784 days plus the
// 27 s by which TAI led UTC on 1993-01-01.
inline constexpr double TD_TAI58_AT_TAI93 = 1104537627.0;
// TAI - UTC at the TAI93 epoch, seconds.
inline constexpr int TD_TAI_UTC_AT_TAI93 = 27;
// Julian date of 1993-01-01T00:00:00 (on whatever scale the seconds are counted).
inline constexpr double TD_JD_1993 = 2448988.5;

// Lower-level helpers shared with the geolocation layer.
// TAI - UTC (seconds) in effect at the TAI93 time, with the statuses above (a time inside a
// leap second gets the value before it).
pgs_status pgs_td_tai_minus_utc(double tai93, double* tai_minus_utc);
// TAI - UTC (seconds) in effect at a UTC instant given as non-leap seconds since
// 1993-01-01T00:00:00 UTC (days * 86400 + seconds of the day), same statuses.
pgs_status pgs_td_tai_minus_utc_at_utc(double utc93, double* tai_minus_utc);
// Test support: forget the leap-second table so the next conversion reads it again.
void pgs_td_reset();
