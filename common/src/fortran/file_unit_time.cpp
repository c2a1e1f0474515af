// File, unit and time utilities of level 2 (see file_unit_time.h).
#include "file_unit_time.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "pgs_io_unit.h"
#include "pgs_pc.h"
#include "pgs_td.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

// The path is copied only when it fits with its terminator, so a path of exactly name_size
// characters is refused. On any failure name gets the GET_FILENAME_FAILED text instead, cut by
// snprintf to the buffer, so the caller sees no truncated path.
void put_name(const int32_t& lid, char* name, const int32_t& version, const int32_t& name_size) {
  if (!name || name_size < 1) return;
  const size_t size = static_cast<size_t>(name_size);
  char path[PGS_PC_PATH_MAX];
  // The call takes the version by address, so it works on a local copy and the caller's value
  // stays as it was.
  int32_t v = version;
  if (PGS_PC_GetReference(lid, &v, path) == PGS_S_SUCCESS && std::strlen(path) < size) {
    std::memcpy(name, path, std::strlen(path) + 1);
    return;
  }
  std::snprintf(name, size, "%s", GET_FILENAME_FAILED);
}

}  // namespace

void get_filename(const int32_t& lid, char* name, const int32_t& name_size) { put_name(lid, name, 1, name_size); }

void get_filename_by_vers(const int32_t& lid, char* name, const int32_t& version, const int32_t& name_size) {
  put_name(lid, name, version, name_size);
}

void get_format(const int32_t& lid, int32_t& flag) {
  char value[PGS_PC_VALUE_LENGTH_MAX];
  std::memset(value, 0, sizeof value);
  // The format entry of a file sits 30000 above its logical id: lid 500 reads parameter 30500.
  const int32_t param = lid + 30000;
  const pgs_status s = PGS_PC_GetConfigData(param, value);
  if (s != PGS_S_SUCCESS) {
    vesk_msg(PGE_PARAM_LOOKUP, "cfg_str", param);
    vesk_msg(s, "cfg_str");
    vesk_fatal_exit();
  }
  // Ends the text even if the value fills the whole array, so strstr stops inside it.
  value[sizeof value - 1] = '\0';
  flag = std::strstr(value, "binary") != nullptr ? 1 : 0;
}

// Returns the lowest unit that is not open. The number is not reserved here: the caller has to
// open it before asking again, or may get the same one.
void get_unit(int32_t& unit) {
  for (int32_t u = PGS_IO_UNIT_FIRST; u <= PGS_IO_UNIT_LAST; ++u)
    if (!pgs_io_unit_is_open(u)) {
      unit = u;
      return;
    }
  vesk_msg(FIO_NO_FREE_UNIT, "get_unit", PGS_IO_UNIT_FIRST, PGS_IO_UNIT_LAST);
  unit = -1;
}

void tai_to_date(const double& tai, int32_t& year, int32_t& month, int32_t& day, int32_t& hour, int32_t& minute,
                 int32_t& second, double& fraction) {
  // The text of the whole seconds: the toolkit rounds a text to the microsecond, which would
  // carry a fraction of .9999995 or more into the next second.
  const double whole = std::trunc(tai);
  char utc[PGS_TD_UTC_TEXT_SIZE] = {};
  const pgs_status s = PGS_TD_TAItoUTC(whole, utc);
  // Predicted leap seconds only raise a message, and the text is still used; any other status sets
  // all the outputs to zero.
  if (s == PGSTD_W_PRED_LEAPS) {
    vesk_msg(TT_PREDICTED_LEAPS, "tai_to_date", tai, s);
  } else if (s != PGS_S_SUCCESS) {
    vesk_msg(TT_TAI_TO_UTC, "tai_to_date", tai, s);
    year = month = day = hour = minute = second = 0;
    fraction = 0.0;
    return;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  // Each %*1c drops one separator whatever it is, and all six numbers must convert. Parsing into
  // locals keeps a half-read date out of the caller's variables.
  if (std::sscanf(utc, "%4d%*1c%2d%*1c%2d%*1c%2d%*1c%2d%*1c%2d", &y, &mo, &d, &h, &mi, &se) != 6) {
    vesk_msg(TT_TAI_TO_UTC, "tai_to_date", tai, s);
    year = month = day = hour = minute = second = 0;
    fraction = 0.0;
    return;
  }
  year = y;
  month = mo;
  day = d;
  hour = h;
  minute = mi;
  second = se;
  fraction = tai - whole;
}

double date_to_tai(const int32_t& year, const int32_t& month, const int32_t& day, const int32_t& hour,
                   const int32_t& minute, const int32_t& second, const double& fraction) {
  char text[64];
  // The cast cuts rather than rounds: 0.9999999 becomes 999999, which still fits the six digits of
  // the text.
  const long micro = static_cast<long>(fraction * 1000000.0);
  std::snprintf(text, sizeof text, "%4.4d-%2.2d-%2.2dT%2.2d:%2.2d:%2.2d.%6.6ldZ", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour), static_cast<int>(minute),
                static_cast<int>(second), micro);
  double tai = 0.0;
  const pgs_status s = PGS_TD_UTCtoTAI(text, &tai);
  if (s == PGS_S_SUCCESS) return tai;
  // Both leap second statuses are reported but still return the converted time; other failures
  // return -9999.0.
  if (s == PGSTD_E_NO_LEAP_SECS || s == PGSTD_W_PRED_LEAPS) {
    vesk_msg(TT_PREDICTED_LEAPS, "date_to_tai", tai, s);
    return tai;
  }
  vesk_msg(TT_BAD_TIME_TEXT, "date_to_tai", text);
  return -9999.0;
}
