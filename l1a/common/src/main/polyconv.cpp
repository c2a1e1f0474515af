// Polynomial table (logical identifier 4010): fifth-order polynomials by integer key.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "eu_convert.h"
#include "pge.h"
#include "pgs_pc.h"
#include "vesk_msg.h"
#include "status_codes.h"

// Reads rows of a key, a name and six coefficients into a fixed global table and leaves it sorted
// by key. load_polyconv opens and closes the file around load_polyconv_stream, which does the
// reading; a short row, a long name or too many rows ends the run.
polyconv_row polyconvTable[POLYCONV_MAX_ROWS];
int32_t num_poly_entries = 0;

namespace {

// Status codes: status_codes.h (msg/l1a_tables.msgdef).

// Decimal integer of a field (leading prefix, 0 when none), held within 32 bits.
int32_t field_int(const char* s) {
  // For example, "12abc" gives 12 and "3000000000" is held at 2147483647.
  const long long v = std::strtoll(s, nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// Compares instead of subtracting, since the difference of two distant keys could overflow. Rows
// with equal keys end up in no fixed order.
int comp_poly(const void* a, const void* b) {
  const int32_t ka = static_cast<const polyconv_row*>(a)->key;
  const int32_t kb = static_cast<const polyconv_row*>(b)->key;
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

int32_t load_polyconv() {
  FILE* fp = open_table(POLYCONV_LID, L1A_POLY_OPEN, L1A_POLY_OPENED, "load_polyconv");
  load_polyconv_stream(fp);
  PGS_IO_Gen_Close(fp);
  return 0;
}

int32_t load_polyconv_stream(FILE* fp) {
  static const char* const k_module = "load_polyconv";
  table_reader t{fp, "polynomial table", POLYCONV_LID};
  num_poly_entries = 0;
  char line[TABLE_LINE_MAX + 2];
  int32_t count = 0;
  while (char** f = next_table_row(t, line, &count, k_module)) {
    // Key, name and six coefficients make 8 fields; further ones are ignored.
    if (count < 8) {
      line[std::strcspn(line, "\r\n")] = '\0';
      vesk_msg(L1A_POLY_SHORT_ROW, k_module, count, line);
      vesk_fatal_exit();
    }
    if (num_poly_entries >= POLYCONV_MAX_ROWS) {
      vesk_msg(L1A_POLY_TOO_MANY, k_module, POLYCONV_MAX_ROWS);
      vesk_fatal_exit();
    }
    polyconv_row& row = polyconvTable[num_poly_entries];
    std::memset(&row, 0, sizeof row);
    row.key = field_int(f[0]);
    // Checked before the copy, which would otherwise silently shorten the name.
    if (std::strlen(f[1]) > static_cast<size_t>(POLY_NAME_MAX)) {
      vesk_msg(L1A_POLY_LONG_NAME, k_module, row.key, POLY_NAME_MAX, f[1]);
      vesk_fatal_exit();
    }
    std::snprintf(row.name, sizeof row.name, "%s", f[1]);
    // Text that is not a number (NaN and infinity included) reads as 0.
    for (int k = 0; k < 6; ++k) {
      const double c = std::strtod(f[2 + k], nullptr);
      // An overflowing number such as 1e999 also becomes 0.
      row.coef[k] = std::isfinite(c) ? c : 0.0;
    }
    ++num_poly_entries;
  }
  if (num_poly_entries == 0) table_empty(t, "rows", k_module);
  std::qsort(polyconvTable, static_cast<size_t>(num_poly_entries), sizeof(polyconv_row), comp_poly);
  return 0;
}
