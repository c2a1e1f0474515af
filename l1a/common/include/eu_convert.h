// Engineering-unit conversion: raw telemetry counts become engineering values through the
// polynomial table (logical identifier 4010: fifth-order polynomials by integer key) and the
// calibration-curve table (logical identifier 4009: which polynomial applies to which count
// range of which mnemonic, and for the infrared group which curve belongs to which side of
// the redundant electronics board).
//
// Polynomial line: key | name | c0 | c1 | c2 | c3 | c4 | c5 [| ignored ...]
// Calibration-curve line, exactly nine fields:
//   - | name | polynomial key | segment flag (last S or U) | scale | - | switch | low | high
// Every white-space character of a line is removed before it is split at '|'.
//
// Scale rule: a non-zero scale s multiplies the converted value by 2^-s (s = 1 halves it).
//
// Load order at start-up: load_polyconv, load_calcurve, then the data map (dmap.h), which
// attaches each mnemonic's curves through the curve-name index built here.
#pragma once
#include <cstdint>
#include <cstdio>

#include "dmap.h"

inline constexpr int POLYCONV_LID = 4010;
inline constexpr int CALCURVE_LID = 4009;
inline constexpr int POLYCONV_MAX_ROWS = 1600;
inline constexpr int CALCURVE_MAX_RECORDS = 1600;
inline constexpr int CALCURVE_MAX_NAMES = 1600;
inline constexpr int POLY_NAME_MAX = 43;            // characters of a polynomial name
inline constexpr int CURVE_NAME_MAX = 29;           // characters of a curve name (field 1)
inline constexpr int CURVE_SWITCH_MAX = 30;         // characters of a switch name (field 6)
inline constexpr int CURVE_LOW_MAX = 99999;         // highest lower bound of a segment
inline constexpr int RECPARSE_MAX_FIELDS = 23;      // fields held by recparse
inline constexpr int TABLE_LINE_MAX = 127;          // characters read per line

// DNtoEU results.
inline constexpr int32_t EU_OK = 0;
inline constexpr int32_t EU_UNUSABLE = 2;    // no usable curve, segment or polynomial: -9999.0
inline constexpr int32_t EU_NO_CURVE = 3;    // no curve at all: count + 0.001
inline constexpr double EU_FILL = -9999.0;

struct polyconv_row {
  int32_t key;
  char name[44];
  double coef[6];   // c0 .. c5
};
static_assert(sizeof(polyconv_row) == 96, "polyconv_row layout");

// One segment of one curve.
struct calcurve_record {
  char key[36];             // name followed by low as "%05d": the sort key
  int32_t poly_key;
  char name[31];            // field 1 as written
  char base_name[30];       // infrared group: name without a final "Z" or "X"
  char side_suffix;         // infrared group: last character of the name; else blank
  int32_t scale;
  char switch_name[31];     // infrared group: switch mnemonic, empty for none
  char segment_flag;        // 'S' or 'U'
  int64_t low;              // segment bounds in counts; for a 'U' curve the data map
  int64_t high;             // sets high to 2^bit_length (a 32-bit field reaches 2^32)
  const polyconv_row* poly; // null when the key has no row
};

// Curve-name index entry: the first segments of the curves of one base name.
struct calcurve_name_entry {
  char name[40];
  const calcurve_record* curve[3];   // side A ("Z"), side B ("X"), plain
};

extern polyconv_row polyconvTable[POLYCONV_MAX_ROWS];
extern int32_t num_poly_entries;
extern calcurve_record calcurveTable[CALCURVE_MAX_RECORDS];
extern int32_t num_calcurve_table_entries;
extern calcurve_name_entry calcurveNames[CALCURVE_MAX_NAMES];
extern int32_t num_calcurve_names;

// Board state: EDCBoardApplicable is 1 for the infrared group (set by the driver);
// EDC_EU_value is the converted board mnemonic of the current engineering packet
// (1 side A, 2 side B, 0 both sides off), set by the packet dispatch.
extern int32_t EDCBoardApplicable;
extern int32_t EDC_EU_value;

// Reads the polynomial file (4010) into polyconvTable and sorts it by key.
int32_t load_polyconv();
// Reads the calibration-curve file (4009), builds curves and the curve-name index.
int32_t load_calcurve(int32_t instrument);
// Reads the calibration-curve file into calcurveTable in file order.
int32_t get_calcurve_values(int32_t instrument);
// Splits one line into fields (white space removed, split at '|'); sets count to the
// number of fields, at most RECPARSE_MAX_FIELDS. The fields live in one work buffer shared
// by all calls and stay valid until the next call.
char** recparse(const char* line, int32_t* count);
// Orders two polynomial rows by key.
int comp_poly(const void* a, const void* b);
// Converts the current raw value of a data-map entry. status: EU_OK, EU_UNUSABLE (-9999.0)
// or EU_NO_CURVE (count + 0.001). The entry must lie inside its record's entries array
// (the switch links are offsets within it).
double DNtoEU(const dmap_entry* entry, int32_t* status);

// The unsigned count held in the first byte_length bytes of the entry's raw field.
uint32_t dmap_raw_count(const dmap_entry* entry);
// Curve-name index lookup by exact name (bisection); null when absent.
const calcurve_name_entry* find_calcurve_name(const char* name);
// A level-1A table being read (the data map and the two conversion tables): its stream, its
// name and logical identifier for messages, and the lines read so far.
struct table_reader {
  FILE* fp;
  const char* name;   // "data map", "polynomial table", "calibration-curve table"
  int32_t lid;
  int32_t line = 0;
};
// Reads one line of at most `max` characters into buf (max + 2 bytes; NUL-terminated, line
// end kept). A longer line is read as several lines; a line of exactly `max` characters keeps
// its line end with it. Returns false at end of file. A line holding a NUL byte, or a read
// error, ends the run with its line number (module `module`).
bool read_table_line(table_reader& t, char* buf, int max, const char* module);
// Ends the run: the table holds nothing (`what`: "entries", "rows", "curves").
[[noreturn]] void table_empty(const table_reader& t, const char* what, const char* module);
// Opens version 1 of the table file of `lid` for reading. A file that does not open logs
// `open_failed` (lid) and ends the run; at print level 3 the opening is logged as `opened`.
FILE* open_table(int32_t lid, int32_t open_failed, int32_t opened, const char* module);
// Reads lines (read_table_line, TABLE_LINE_MAX characters into `line`) up to the first one
// that is not white space only and splits it (recparse, count set); null at end of file.
char** next_table_row(table_reader& t, char* line, int32_t* count, const char* module);
// The two tables read from open streams (what load_polyconv and get_calcurve_values do
// after opening their files); an empty table ends the run.
int32_t load_polyconv_stream(FILE* fp);
int32_t get_calcurve_values_stream(int32_t instrument, FILE* fp);
// What load_calcurve does after reading the records: segments, curves and the curve-name
// index.
int32_t build_calcurve_index();
// Empties the three tables (start-up state; for tests and repeated loads).
void reset_eu_tables();
