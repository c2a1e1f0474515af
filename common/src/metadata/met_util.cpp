// Small utilities of the inventory metadata: time texts, the processing time tag, message
// texts of status codes and the FNV-1 hash; the shared PSA value table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "metadata.h"
#include "pgs_smf.h"
#include "pgs_td.h"
#include "vesk_msg.h"
#include "status_codes.h"

char psaval[PSA_SLOTS][PSA_SLOT_LEN];
int32_t psaintval[PSA_SLOTS];
const char* cptrarray[PSA_SLOTS + 1];
char processing_time_tag[PROCESSING_TIME_TAG_LEN];

namespace {

// Status codes: status_codes.h (msg/metadata.msgdef).

constexpr double TAI_DATETIME_MAX = 1421637247.0;   // 1993 epoch + this still fits a signed 32-bit time
constexpr long EPOCH_1993 = 725846400L;             // 1993-01-01 in seconds after 1970-01-01

}  // namespace

void tai_to_DateTime(double tai, char* time_out, char* date_out, int32_t tag) {
  static const char* const module = "tai_to_DateTime";
  if (!(tai >= 0.0 && tai <= TAI_DATETIME_MAX)) {
    vesk_msg(MET_TAI_RANGE, module, tai, tag);
    vesk_msg(MET_TAI_LIMIT, module, static_cast<int32_t>(TAI_DATETIME_MAX));
    tai = 0.0;
  }
  // The whole seconds are converted; the microseconds are the fraction cut toward zero (the
  // conversion would round them, and 0.9999996 s would become the next second). Leap seconds
  // are whole, so the fraction of the UTC time is that of the TAI time.
  const double whole = static_cast<double>(static_cast<long>(tai));
  const long micro_cut = static_cast<long>((tai - whole) * 1000000.0);
  char utc[PGS_TD_UTC_TEXT_SIZE] = {};
  const pgs_status s = PGS_TD_TAItoUTC(whole, utc);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  long micro = 0;
  if ((s == PGS_S_SUCCESS || s == PGSTD_W_PRED_LEAPS) &&
      std::sscanf(utc, "%4d-%2d-%2dT%2d:%2d:%2d.%6ldZ", &y, &mo, &d, &h, &mi, &sec, &micro) == 7) {
    // Taken from the text as converted (leap seconds applied).
    micro = micro_cut;
  } else {
    // Without the leap-second table: the plain calendar breakdown of the seconds.
    vesk_msg(MET_TAI_NO_LEAPS, module, tai, s);
    const time_t t = static_cast<time_t>(whole) + EPOCH_1993;
    struct tm tmv {};
    gmtime_r(&t, &tmv);
    y = tmv.tm_year + 1900;
    mo = tmv.tm_mon + 1;
    d = tmv.tm_mday;
    h = tmv.tm_hour;
    mi = tmv.tm_min;
    sec = tmv.tm_sec;
    micro = micro_cut;
  }
  std::snprintf(date_out, MET_DATE_TEXT_LEN, "%04d-%02d-%02d", y, mo, d);
  std::snprintf(time_out, MET_TIME_TEXT_LEN, "%02d:%02d:%02d.%06ldZ", h, mi, sec, micro);
}

void ProcessingTimeTag(char* out) {
  static const char* const module = "ProcessingTimeTag";
  const time_t now = std::time(nullptr);
  struct tm tmv {};
  if (now == static_cast<time_t>(-1) || !localtime_r(&now, &tmv)) {
    vesk_msg(MET_NO_CLOCK, module);
    vesk_fatal_exit();
  }
  char text[PROCESSING_TIME_TAG_LEN + 8] = {};
  // Two digits of the year (the tag's form), the day of the year, hours, minutes, seconds.
  const int n = std::snprintf(text, PROCESSING_TIME_TAG_LEN, "%02d%03d%02d%02d%02d", tmv.tm_year % 100, tmv.tm_yday + 1,
                              tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  if (n != 11) {
    vesk_msg(MET_BAD_TIME_TAG, module, 11);
    vesk_fatal_exit();
  }
  std::memcpy(out, text, 12);
}

pgs_status safe_GetMsgByCode(pgs_status code, char* text_out) {
  char text[PGS_SMF_MAX_MSGBUF_SIZE] = {};
  const pgs_status s = PGS_SMF_GetMsgByCode(code, text);
  if (s != PGS_S_SUCCESS) {
    const char* why = s == PGSSMF_E_CANT_OPEN_FILE   ? "Unix error"
                      : s == PGSSMF_E_UNDEFINED_CODE ? "Undefined code"
                                                     : "Unexpected errore";
    vesk_msg(MET_NO_MSG_TEXT, "safe_GetMsgByCode", code, why);
    std::snprintf(text_out, PGS_SMF_MAX_MSGBUF_SIZE, "%s", "(message unknown)");
    return s;
  }
  std::snprintf(text_out, PGS_SMF_MAX_MSGBUF_SIZE, "%s", text);
  return PGS_S_SUCCESS;
}

uint32_t fnv1_hash(const char* text) {
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    h *= 16777619u;
    h ^= *p;
  }
  return h;
}

void metadata_reset() { processing_time_tag[0] = '\0'; }
