// File, unit and time utilities of the level-2 readers and science routines: file names
// by logical identifier for messages, the text-or-unformatted switch of a coefficient file,
// a free numbered unit, and TAI93 to and from calendar date and time. Every argument is
// passed by reference, as the level-2 routines pass them. vesk_abnormal_exit (vesk_msg.h)
// ends the run after a fatal error.
#pragma once
#include <cstdint>

#include "pgs_types.h"

// Text a name buffer receives when the process-control file has no such file.
inline constexpr char GET_FILENAME_FAILED[] = "(Could not get filename)";

// Name of version 1 (get_filename) or `version` of `lid` into name[0..name_size-1], NUL-
// terminated. A name that does not fit the buffer, or no file, gives "(Could not get
// filename)" (cut to the buffer when even that does not fit). Never fails.
void get_filename(const int32_t& lid, char* name, const int32_t& name_size);
void get_filename_by_vers(const int32_t& lid, char* name, const int32_t& version, const int32_t& name_size);

// Encoding of a coefficient file: flag 1 (unformatted records) when the text of run
// parameter lid + 30000 contains "binary", else 0 (text). A missing run parameter is fatal:
// message 81932322 and the toolkit's status under the module name "cfg_str", then the run
// ends with exit status 1.
void get_format(const int32_t& lid, int32_t& flag);

// The first unit number from 50 upward that is not open (toolkit numbered units). The
// search stops at PGS_IO_UNIT_LAST (149), the last unit the toolkit hands out: when every
// unit is open, error 106524660 is logged and unit is -1.
void get_unit(int32_t& unit);

// Calendar UTC date and time of a TAI93 time: year..second from the toolkit's UTC text of
// the whole seconds of tai (truncated towards zero), fraction = tai minus that whole part
// (negative before the epoch). Warning 81931265 when the toolkit says the time lies past
// its leap-second table (the text is used); any other failure logs 81931784 and sets all
// seven outputs to 0.
void tai_to_date(const double& tai, int32_t& year, int32_t& month, int32_t& day, int32_t& hour, int32_t& minute,
                 int32_t& second, double& fraction);

// TAI93 time of a calendar UTC date and time; the fraction of a second is taken to the
// microsecond, truncated (0.9999999 gives 999999). A value the toolkit gives with a
// warning (no leap-second value for the time, 28171; past the table's expiry, 27653) is
// returned after warning 81931265; any other failure logs 81931779 with the text and
// returns -9999.0.
double date_to_tai(const int32_t& year, const int32_t& month, const int32_t& day, const int32_t& hour,
                   const int32_t& minute, const int32_t& second, const double& fraction);
