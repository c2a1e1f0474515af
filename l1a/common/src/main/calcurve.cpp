// Calibration-curve table (logical identifier 4009): curve segments, curves and the
// curve-name index through which the data map attaches each mnemonic's curves.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "eu_convert.h"
#include "pge.h"
#include "pgs_pc.h"
#include "vesk_msg.h"
#include "status_codes.h"

// Loads the calibration curves from a text table and builds a sorted name index over them.
// get_calcurve_values_stream fills the records in file order; build_calcurve_index then sorts them
// by key, repairs segment flags, drops curves whose segments do not join, links the polynomials
// and fills calcurveNames. The index holds pointers into calcurveTable, so the records must stay
// in place once it is built. polyconvTable has to be loaded and in comp_poly order beforehand,
// because it is searched by bisection.
calcurve_record calcurveTable[CALCURVE_MAX_RECORDS];
int32_t num_calcurve_table_entries = 0;
calcurve_name_entry calcurveNames[CALCURVE_MAX_NAMES];
int32_t num_calcurve_names = 0;

namespace {

// Status codes: status_codes.h (msg/l1a_tables.msgdef).

bool all_digits(const char* s) {
  // An empty text passes this test, and digits_int then reads it as 0.
  for (; *s; ++s)
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

// Decimal digits as a 32-bit value (held at its top).
int32_t digits_int(const char* s) {
  // strtoull gives its largest value on overflow, so a digit string of any length ends at
  // INT32_MAX.
  const unsigned long long v = std::strtoull(s, nullptr, 10);
  return v > static_cast<unsigned long long>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v);
}

// Integer part of (value + 0.01) of a real bound; not a number reads as 0, values beyond the
// 64-bit range are held at its ends.
int64_t bound_value(const char* s) {
  // The 0.01 lifts a bound written just below a whole number: 99.995 becomes 100.005 and gives
  // 100.
  const double v = std::strtod(s, nullptr) + 0.01;
  if (std::isnan(v)) return 0;
  // The limits lie just inside the 64-bit range, about 9.22e18. Casting a double beyond that range
  // is undefined, so the ends are settled before the cast.
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(std::trunc(v));
}

bool ends_in_side(const char* s) {
  const size_t n = std::strlen(s);
  return n > 0 && (s[n - 1] == 'Z' || s[n - 1] == 'X');
}

}  // namespace

int32_t get_calcurve_values(int32_t instrument) {
  FILE* fp = open_table(CALCURVE_LID, L1A_CURVE_OPEN, L1A_CURVE_OPENED, "get_calcurve_values");
  get_calcurve_values_stream(instrument, fp);
  PGS_IO_Gen_Close(fp);
  return 0;
}

int32_t get_calcurve_values_stream(int32_t instrument, FILE* fp) {
  static const char* const k_module = "get_calcurve_values";
  table_reader t{fp, "calibration-curve table", CALCURVE_LID};
  const bool infrared = instrument == 1;
  num_calcurve_table_entries = 0;
  char line[TABLE_LINE_MAX + 2];
  int32_t count = 0;
  while (char** f = next_table_row(t, line, &count, k_module)) {
    // Tested before the row is stored, since the record below is written at this index. The checks
    // in this loop rely on vesk_fatal_exit not returning.
    if (num_calcurve_table_entries >= CALCURVE_MAX_RECORDS) {
      vesk_msg(L1A_CURVE_TOO_MANY, k_module, CALCURVE_MAX_RECORDS);
      vesk_fatal_exit();
    }
    // Fields 0 and 5 count towards the nine but are not read.
    if (count != 9) {
      line[std::strcspn(line, "\r\n")] = '\0';
      vesk_msg(L1A_CURVE_FIELDS, k_module, count, line);
      vesk_fatal_exit();
    }
    const char* name = f[1];
    if (std::strlen(name) > static_cast<size_t>(CURVE_NAME_MAX)) {
      vesk_msg(L1A_CURVE_LONG_NAME, k_module, CURVE_NAME_MAX, name);
      vesk_fatal_exit();
    }
    if (std::strlen(f[6]) > static_cast<size_t>(CURVE_SWITCH_MAX)) {
      vesk_msg(L1A_CURVE_LONG_NAME, k_module, CURVE_SWITCH_MAX, f[6]);
      vesk_fatal_exit();
    }
    // The last S or U of field 3 is the segment flag.
    char flag = '\0';
    for (const char* p = f[3]; *p; ++p)
      if (*p == 'S' || *p == 'U') flag = *p;
    if (!flag) {
      vesk_msg(L1A_CURVE_NO_FLAG, k_module, name);
      vesk_fatal_exit();
    }
    if (!all_digits(f[2])) {
      vesk_msg(L1A_CURVE_POLY_KEY, k_module, name, f[2]);
      vesk_fatal_exit();
    }
    if (!all_digits(f[4])) {
      vesk_msg(L1A_CURVE_SCALE, k_module, name, f[4]);
      vesk_fatal_exit();
    }
    const int64_t low = bound_value(f[7]);
    const int64_t high = bound_value(f[8]);
    if (low > CURVE_LOW_MAX) {
      vesk_msg(L1A_CURVE_LOW, k_module, name);
      vesk_fatal_exit();
    }

    calcurve_record& r = calcurveTable[num_calcurve_table_entries];
    std::memset(&r, 0, sizeof r);
    // Padding the low bound to five digits makes text order follow numeric order within a curve:
    // CRV with low 200 gives CRV00200, ahead of CRV01000 in a plain text comparison. The index
    // build depends on this to bring the segments into ascending order.
    std::snprintf(r.key, sizeof r.key, "%s%05lld", name, static_cast<long long>(low));
    r.poly_key = digits_int(f[2]);
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.scale = digits_int(f[4]);
    r.segment_flag = flag;
    r.low = low;
    r.high = high;
    r.poly = nullptr;
    if (infrared) {
      std::snprintf(r.base_name, sizeof r.base_name, "%s", name);
      // With the side letter removed, ABCZ and ABCX share the base name ABC, and the index can
      // hold them as two sides of one entry.
      if (ends_in_side(r.base_name)) r.base_name[std::strlen(r.base_name) - 1] = '\0';
      const size_t n = std::strlen(name);
      // Holds the last letter whatever it is. The index build gives Z and X a side and puts the
      // rest in the plain slot.
      r.side_suffix = n > 0 ? name[n - 1] : ' ';
      const char* sw = f[6];
      if (print_Level1A >= 2) {
        if (sw[0] == '\0' && (low != 0 || high != 0)) vesk_msg(L1A_CURVE_NO_SWITCH, k_module, name);
        if (sw[0] != '\0' && std::strcmp(sw, name) != 0) vesk_msg(L1A_CURVE_OTHER_SWITCH, k_module, name);
      }
      // A switch equal to the curve's own name means none.
      if (sw[0] != '\0' && std::strcmp(sw, name) != 0) {
        std::snprintf(r.switch_name, sizeof r.switch_name, "%s", sw);
        if (ends_in_side(r.switch_name)) r.switch_name[std::strlen(r.switch_name) - 1] = '\0';
      }
    } else {
      // Other instruments have no sides: the whole name is the base, even if it ends in Z or X,
      // and the blank suffix selects the plain slot.
      std::snprintf(r.base_name, sizeof r.base_name, "%s", name);
      r.side_suffix = ' ';
    }
    ++num_calcurve_table_entries;
  }
  if (num_calcurve_table_entries == 0) table_empty(t, "curves", k_module);
  return 0;
}

int32_t load_calcurve(int32_t instrument) {
  get_calcurve_values(instrument);
  return build_calcurve_index();
}

int32_t build_calcurve_index() {
  static const char* const k_module = "load_calcurve";
  // Brings the segments of a curve next to each other in order of their low bounds, which the
  // grouping and the gap test below need. Rows with equal keys keep their file order.
  std::stable_sort(calcurveTable, calcurveTable + num_calcurve_table_entries,
                   [](const calcurve_record& a, const calcurve_record& b) { return StrCmp(a.key, b.key) < 0; });

  num_calcurve_names = 0;
  std::memset(calcurveNames, 0, sizeof calcurveNames);
  int32_t i = 0;
  while (i < num_calcurve_table_entries) {
    int32_t end = i + 1;
    while (end < num_calcurve_table_entries && std::strcmp(calcurveTable[end].name, calcurveTable[i].name) == 0) ++end;
    const int32_t size = end - i;

    if (size == 1) {
      // The flags are made to agree with the segment count: U for a curve of one segment, S on
      // each segment of a longer one.
      if (calcurveTable[i].segment_flag != 'U') {
        vesk_msg(L1A_CURVE_ONE_SEGMENT, k_module, calcurveTable[i].name);
        calcurveTable[i].segment_flag = 'U';
      }
    } else {
      bool changed = false;
      for (int32_t k = i; k < end; ++k) {
        if (calcurveTable[k].segment_flag != 'S') {
          calcurveTable[k].segment_flag = 'S';
          changed = true;
        }
      }
      if (changed) vesk_msg(L1A_CURVE_SEGMENT_FLAGS, k_module, calcurveTable[i].name);
    }

    // Each segment must begin one count above the end of the one before it (nothing follows
    // a segment that reaches the top of the 64-bit range).
    int32_t gap = -1;
    // Segments 0 to 99 and 100 to 4095 join; 0 to 99 and 101 to 4095 do not. The test for
    // INT64_MAX comes first so that adding 1 cannot overflow.
    for (int32_t k = i + 1; k < end; ++k) {
      if (calcurveTable[k - 1].high == INT64_MAX || calcurveTable[k].low != calcurveTable[k - 1].high + 1) {
        gap = k;
        break;
      }
    }
    if (gap >= 0) {
      if (print_Level1A >= 1) vesk_msg(L1A_CURVE_GAP, k_module, calcurveTable[gap].name);
      // One gap removes the whole curve. Index pointers stored so far refer to records before i,
      // which this move leaves where they are.
      std::memmove(&calcurveTable[i], &calcurveTable[end],
                   static_cast<size_t>(num_calcurve_table_entries - end) * sizeof(calcurve_record));
      num_calcurve_table_entries -= size;
      continue;   // the record now at i starts the next group
    }

    for (int32_t k = i; k < end; ++k) {
      polyconv_row probe{};
      probe.key = calcurveTable[k].poly_key;
      // bsearch gives null for a key that is not in polyconvTable, so poly can stay null.
      calcurveTable[k].poly = static_cast<const polyconv_row*>(
          std::bsearch(&probe, polyconvTable, static_cast<size_t>(num_poly_entries), sizeof(polyconv_row), comp_poly));
    }

    const calcurve_record& first = calcurveTable[i];
    // Neighbouring curves with the same base name share an entry: ABCX opens ABC, and ABCZ then
    // fills another slot of it.
    if (num_calcurve_names == 0 || std::strcmp(first.base_name, calcurveNames[num_calcurve_names - 1].name) != 0) {
      calcurve_name_entry& n = calcurveNames[num_calcurve_names++];
      std::snprintf(n.name, sizeof n.name, "%s", first.base_name);
    }
    calcurve_name_entry& n = calcurveNames[num_calcurve_names - 1];
    const int slot = first.side_suffix == 'Z' ? CURVE_SIDE_A : (first.side_suffix == 'X' ? CURVE_SIDE_B : CURVE_PLAIN);
    // Points to the first segment; the others follow it directly in calcurveTable.
    n.curve[slot] = &first;
    i = end;
  }

  std::stable_sort(calcurveNames, calcurveNames + num_calcurve_names,
                   [](const calcurve_name_entry& a, const calcurve_name_entry& b) { return StrCmp(a.name, b.name) < 0; });
  return 0;
}

// Bisection over calcurveNames, which the index build leaves sorted by name. Gives null for an
// unknown name, also when the index is empty. The entry stays valid until the index is rebuilt or
// reset.
const calcurve_name_entry* find_calcurve_name(const char* name) {
  int32_t lo = 0;
  int32_t hi = num_calcurve_names - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int c = std::strcmp(name, calcurveNames[mid].name);
    if (c == 0) return &calcurveNames[mid];
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return nullptr;
}

// Zero counts are enough to empty the tables. The names are cleared as well because they hold
// pointers to curve records.
void reset_eu_tables() {
  num_poly_entries = 0;
  num_calcurve_table_entries = 0;
  num_calcurve_names = 0;
  std::memset(calcurveNames, 0, sizeof calcurveNames);
}
