// Time: TAI93 (seconds since 1993-01-01T00:00:00 UTC, continuous) and UTC texts, with leap
// seconds from the leap-second file listed as logical identifier 10301 (public
// leap-seconds.list layout), and the spacecraft time code.
#pragma once
#include <cstdint>
#include "pgs_types.h"

inline constexpr int PGS_TD_UTC_TEXT_SIZE = 28;   // "YYYY-MM-DDThh:mm:ss.ffffffZ" + NUL

// UTC text to TAI93 seconds. Accepts "YYYY-MM-DDThh:mm:ss[.ffffff][Z]".
pgs_status PGS_TD_UTCtoTAI(const char* utc, double* tai93);
// TAI93 seconds to "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ"; a time inside a leap second shows
// second 60; past the table's expiry the text is still given with warning 27653.
pgs_status PGS_TD_TAItoUTC(double tai93, char utc[PGS_TD_UTC_TEXT_SIZE]);
// 8-byte spacecraft time code (see time_code.h) to TAI93 seconds.
pgs_status PGS_TD_QELPMGIRDtoTAI(const unsigned char code[8], double* tai93);

inline constexpr pgs_status PGSTD_W_PRED_LEAPS = 27653;   // time past the leap-second table's expiry
