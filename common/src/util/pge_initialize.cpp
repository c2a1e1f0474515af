// Run start-up: the banner, the shared run parameters, the granule number and times, and
// the aggregate-run form of the command line.
#include "pge.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_info.h"
#include "metadata.h"
#include "pgs_pc.h"
#include "pgs_td.h"
#include "time_text.h"
#include "vesk_msg.h"
#include "status_codes.h"

int32_t Execute_Instrument = 0;
const char* const instruments[4] = {"AMSU", "VESK", "HSB", "VIS"};
int32_t granule_size = 0;
int32_t print_LevelEXEC = 0;
int32_t print_Level1A = 0;
int32_t print_Level1B = 0;
int32_t print_Level2 = 0;
double start_tai = 0.0;
double end_tai = 0.0;
int32_t granule_number = 0;
int32_t gran_count = 1;
const char* const upper_months[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

namespace {

// Status codes: status_codes.h (msg/common_util.msgdef).

constexpr int VALUE_LEN = PGS_PC_VALUE_LENGTH_MAX;

// Run-parameter text; a failed lookup is fatal.
void config_text(int32_t id, const char* module, char value[VALUE_LEN]) {
  std::memset(value, 0, VALUE_LEN);
  const pgs_status st = PGS_PC_GetConfigData(id, value);
  if (st != PGS_S_SUCCESS) {
    vesk_msg(PGE_PARAM_LOOKUP, module, id);
    vesk_msg(st, module);
    vesk_fatal_exit();
  }
  value[VALUE_LEN - 1] = 0;
}

// Text to TAI93; a text the toolkit cannot convert is fatal.
double text_to_tai(const char* text) {
  double tai = 0.0;
  if (PGS_TD_UTCtoTAI(text, &tai) != PGS_S_SUCCESS) {
    vesk_msg(PGE_BAD_TIME, "pge_initialize", text, 0);
    vesk_fatal_exit();
  }
  return tai;
}

// Logs the first line of a toolkit support file; problems are logged and ignored.
void log_first_line(int32_t lid, pgs_status open_code, pgs_status line_code, pgs_status empty_code) {
  FILE* fp = nullptr;
  if (PGS_IO_Gen_Open(lid, PGSd_IO_Gen_Read, &fp, 1) != PGS_S_SUCCESS || fp == nullptr) {
    vesk_msg(open_code, "pge_initialize", lid);
    return;
  }
  char line[1024];
  if (std::fgets(line, sizeof line, fp) == nullptr) {
    vesk_msg(empty_code, "pge_initialize", lid);
  } else {
    size_t n = std::strlen(line);
    while (n > 0 && std::isspace(static_cast<unsigned char>(line[n - 1]))) line[--n] = 0;
    vesk_msg(line_code, "pge_initialize", lid, line);
  }
  PGS_IO_Gen_Close(fp);
}

// Logs a TAI93 time in ISO form; a time that cannot be converted or parsed is fatal.
void log_effective_time(double tai, pgs_status code) {
  char text[TIME_TEXT_SIZE];
  if (TAI_to_UTC(tai, text) != PGS_S_SUCCESS) vesk_fatal_exit();
  int year = 0, day = 0;
  char month[TIME_TEXT_SIZE] = {0};
  char clock[TIME_TEXT_SIZE] = {0};
  if (std::sscanf(text, "%d %27s %d %27s", &year, month, &day, clock) < 4) {
    vesk_msg(PGE_BAD_TIME_TEXT, "pge_initialize", text);
    vesk_fatal_exit();
  }
  int m = 0;
  while (m < 12 && std::strcmp(month, upper_months[m]) != 0) ++m;
  if (m == 12) {
    vesk_msg(PGE_BAD_TIME_TEXT, "pge_initialize", text);
    vesk_fatal_exit();
  }
  char iso[64];
  std::snprintf(iso, sizeof iso, "%4d-%02d-%02dT%sZ", year, m + 1, day, clock);
  vesk_msg(code, "pge_initialize", iso, tai);
}

}  // namespace

int32_t pge_config_int(int32_t id) {
  char value[VALUE_LEN];
  config_text(id, "cfg_int", value);
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(value, &end, 10);
  // Nothing may follow the number, and it must fit 32 bits.
  if (*end != 0 || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
    char shown[VALUE_LEN];
    std::snprintf(shown, sizeof shown, "%.199s", value);
    vesk_msg(PGE_PARAM_NOT_INT, "strtol", id, shown);
    vesk_fatal_exit();
  }
  return static_cast<int32_t>(v);
}

void pge_initialize(int argc, char** argv) {
  vesk_msg(PGE_BANNER, "pge_initialize", pgeverstr, builddatestr, buildtimestr);
  // Inventory metadata: the swath writer's metadata writer and the version lookup's reader.
  install_metadata_hooks();

  Execute_Instrument = pge_config_int(PGE_PARAM_INSTRUMENT);
  granule_size = pge_config_int(PGE_PARAM_GRANULE_SIZE);
  print_LevelEXEC = pge_config_int(PGE_PARAM_PRINT_EXEC);
  print_Level1A = pge_config_int(PGE_PARAM_PRINT_LEVEL);
  print_Level1B = print_Level1A;
  print_Level2 = print_Level1A;
  gran_count = 1;
  // The granule length divides the derivations below.
  if (granule_size < 1) {
    vesk_msg(PGE_BAD_GRANULE_SIZE, "pge_initialize", PGE_PARAM_GRANULE_SIZE, granule_size);
    vesk_fatal_exit();
  }
  const double granule_seconds = granule_size * PGE_SCANSET_SECONDS;

  char value[VALUE_LEN];
  char date_part[VALUE_LEN] = {0};
  config_text(PGE_PARAM_START_TIME, "cfg_str", value);
  start_tai = text_to_tai(value);
  if (std::sscanf(value, "%199[-0-9]T", date_part) < 1) date_part[0] = 0;
  vesk_msg(PGE_START_READ, "pge_initialize", value, start_tai);

  config_text(PGE_PARAM_STOP_TIME, "cfg_str", value);
  end_tai = text_to_tai(value);
  vesk_msg(PGE_STOP_READ, "pge_initialize", value, end_tai);

  config_text(PGE_PARAM_GRANULE_NUMBER, "cfg_str", value);
  if (std::isdigit(static_cast<unsigned char>(value[0]))) {
    // The leading digits give the granule; it must be a granule of the day.
    errno = 0;
    const unsigned long g = std::strtoul(value, nullptr, 10);
    if (errno == ERANGE || g < 1 || g > static_cast<unsigned long>(PGE_GRANULES_PER_DAY)) {
      vesk_msg(PGE_BAD_GRANULE_PARAM, "pge_initialize", PGE_PARAM_GRANULE_NUMBER, value);
      vesk_fatal_exit();
    }
    granule_number = static_cast<int32_t>(g);
  } else {
    char midnight[VALUE_LEN + 32];
    std::snprintf(midnight, sizeof midnight, "%sT00:00:00.000000Z", date_part);
    double midnight_tai = 0.0;
    if (PGS_TD_UTCtoTAI(midnight, &midnight_tai) != PGS_S_SUCCESS) {
      vesk_msg(PGE_BAD_TIME, "pge_initialize", midnight, 0);
      vesk_fatal_exit();
    }
    const double g = std::trunc((start_tai - midnight_tai) / granule_seconds) + 1.0;
    if (!(g >= 1.0 && g <= PGE_GRANULES_PER_DAY)) {
      const long shown = std::isfinite(g) && std::fabs(g) < 1e9 ? static_cast<long>(g) : -1;
      vesk_msg(PGE_BAD_TIME, "pge_initialize", midnight, shown);
      vesk_fatal_exit();
    }
    granule_number = static_cast<int32_t>(g);
  }

  log_first_line(PGE_LID_UTCPOLE, PGE_UTCPOLE_OPEN, PGE_UTCPOLE_LINE, PGE_UTCPOLE_EMPTY);
  log_first_line(PGE_LID_LEAPSEC, PGE_LEAPSEC_OPEN, PGE_LEAPSEC_LINE, PGE_LEAPSEC_EMPTY);

  if (argc > 1 && argv != nullptr) {
    // Aggregate run: the first argument is this granule's 1-based position among the n
    // granules (run parameter 1022) that the time range covers.
    const char* pos_text = argv[1] != nullptr ? argv[1] : "";
    const int32_t n = pge_config_int(PGE_PARAM_AGGREGATE_COUNT);
    errno = 0;
    char* end = nullptr;
    const long pos = std::strtol(pos_text, &end, 10);
    if (end == pos_text || *end != 0 || errno == ERANGE || pos < 1 || pos > n) {
      char shown[VALUE_LEN];
      std::snprintf(shown, sizeof shown, "%.199s", pos_text);
      vesk_msg(PGE_BAD_AGGREGATE_POS, "pge_initialize", shown, n, PGE_PARAM_AGGREGATE_COUNT);
      vesk_fatal_exit();
    }
    gran_count = static_cast<int32_t>(pos);
    granule_number = (granule_number - 1 + gran_count - 1) % PGE_GRANULES_PER_DAY + 1;

    const double span = end_tai - start_tai;
    const double expected = static_cast<double>(n) * granule_seconds;
    if (std::fabs(span - expected) > 1.0) {
      vesk_msg(PGE_AGGREGATE_SPAN, "pge_initialize", span, n, granule_size, expected);
      vesk_fatal_exit();
    }
    start_tai = start_tai + (gran_count - 1) * granule_seconds;
    end_tai = start_tai + granule_seconds - 0.000001;
  }

  log_effective_time(start_tai, PGE_EFFECTIVE_START);
  log_effective_time(end_tai, PGE_EFFECTIVE_STOP);
}
