// Engineering-unit conversion of one data-map entry, and the line reader and record parser
// shared by the polynomial and calibration-curve tables.
#include "eu_convert.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pge.h"
#include "pgs_pc.h"
#include "vesk_msg.h"
#include "status_codes.h"
#include "text_line.h"

int32_t EDCBoardApplicable = 0;
int32_t EDC_EU_value = 0;

namespace {
// Status codes: status_codes.h (msg/l1a_tables.msgdef).
}  // namespace

bool read_table_line(table_reader& t, char* buf, int max, const char* module) {
  const text_line_status st = text_line_read(t.fp, buf, static_cast<size_t>(max), text_line_long::split);
  if (st == TEXT_LINE_END) return false;
  ++t.line;
  if (st != TEXT_LINE_OK) {
    vesk_msg(L1A_TABLE_BAD_LINE, module, t.name, t.lid, t.line, text_line_problem(st));
    vesk_fatal_exit();
  }
  return true;
}

void table_empty(const table_reader& t, const char* what, const char* module) {
  vesk_msg(L1A_TABLE_EMPTY, module, t.name, t.lid, what);
  vesk_fatal_exit();
}

FILE* open_table(int32_t lid, int32_t open_failed, int32_t opened, const char* module) {
  FILE* fp = nullptr;
  if (PGS_IO_Gen_Open(lid, PGSd_IO_Gen_Read, &fp, 1) != PGS_S_SUCCESS || !fp) {
    vesk_msg(open_failed, module, lid);
    vesk_fatal_exit();
  }
  if (print_Level1A >= 3) vesk_msg(opened, module, lid);
  return fp;
}

char** next_table_row(table_reader& t, char* line, int32_t* count, const char* module) {
  while (read_table_line(t, line, TABLE_LINE_MAX, module)) {
    char** f = recparse(line, count);
    if (!(*count == 1 && f[0][0] == '\0')) return f;   // not white space only
  }
  return nullptr;
}

char** recparse(const char* line, int32_t* count) {
  // One work buffer for all calls: the fields stay valid until the next call.
  static char work[TABLE_LINE_MAX + 2];
  static char* fields[RECPARSE_MAX_FIELDS + 1];
  size_t n = 0;
  for (const char* p = line; *p && n < sizeof work - 1; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p))) work[n++] = *p;
  work[n] = '\0';
  int32_t k = 0;
  fields[k++] = work;
  for (size_t i = 0; i < n; ++i) {
    if (work[i] != '|') continue;
    work[i] = '\0';
    if (k < RECPARSE_MAX_FIELDS) fields[k] = work + i + 1;
    ++k;
  }
  if (k > RECPARSE_MAX_FIELDS) k = RECPARSE_MAX_FIELDS;
  fields[k] = nullptr;
  *count = k;
  return fields;
}

uint32_t dmap_raw_count(const dmap_entry* entry) {
  uint32_t v = 0;
  const int n = entry->byte_length < 0 ? 0 : (entry->byte_length > 4 ? 4 : entry->byte_length);
  for (int i = 0; i < n; ++i) v = (v << 8) | entry->raw[i];
  return v;
}

double DNtoEU(const dmap_entry* entry, int32_t* status) {
  const uint32_t count = dmap_raw_count(entry);
  const double x = static_cast<double>(count);
  if (!entry->curve[0] && !entry->curve[1] && !entry->curve[2]) {
    *status = EU_NO_CURVE;
    return x + 0.001;
  }

  // Curve: the plain one, unless the infrared board decides. The board mnemonic itself
  // (name "EDCBOARD" after a seven-character prefix) always takes its plain curve.
  const calcurve_record* curve = entry->curve[CURVE_PLAIN];
  const bool board_mnemonic = strnlen(entry->mnemonic, DMAP_MNEMONIC_SIZE) >= 15 &&
                              std::strncmp(entry->mnemonic + 7, "EDCBOARD", 8) == 0;
  if (EDCBoardApplicable && !board_mnemonic) {
    curve = nullptr;
    if (entry->curve[CURVE_SIDE_A] && EDC_EU_value == 1) curve = entry->curve[CURVE_SIDE_A];
    if (entry->curve[CURVE_SIDE_B] && EDC_EU_value == 2) curve = entry->curve[CURVE_SIDE_B];
    if (entry->curve[CURVE_PLAIN] && EDC_EU_value != 3 && EDC_EU_value != 0) curve = entry->curve[CURVE_PLAIN];
  }
  if (!curve) {
    *status = EU_UNUSABLE;
    return EU_FILL;
  }

  // Switch count: the entry's own, or that of the switch mnemonic of the first linked curve.
  uint32_t s = count;
  for (int c = 0; c < 3; ++c) {
    if (entry->switch_difference[c] != 0) {
      s = dmap_raw_count(entry + entry->switch_difference[c]);
      break;
    }
  }

  // Segment: the first of the curve whose upper bound reaches the switch count.
  const calcurve_record* seg = nullptr;
  const calcurve_record* const table_end = calcurveTable + num_calcurve_table_entries;
  for (const calcurve_record* r = curve; r < table_end && std::strcmp(r->name, curve->name) == 0; ++r) {
    if (r->high >= static_cast<int64_t>(s)) {
      seg = r;
      break;
    }
  }
  if (!seg) {
    if (print_Level1A >= 1) vesk_msg(L1A_CURVE_NO_SEGMENT, "DNtoEU", curve->name, count);
    *status = EU_UNUSABLE;
    return EU_FILL;
  }
  if (!seg->poly) {
    *status = EU_UNUSABLE;
    return EU_FILL;
  }

  // c0 + c1 x + ... + c5 x^5, summed in order of rising power, on the entry's own count.
  const double* c = seg->poly->coef;
  double value = c[0];
  double p = 1.0;
  for (int k = 1; k < 6; ++k) {
    p *= x;
    value += c[k] * p;
  }
  if (seg->scale != 0) value = std::ldexp(value, -seg->scale);
  *status = EU_OK;
  return value;
}
