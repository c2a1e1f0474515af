// Synthetic telemetry tables: one definition of the packet layouts of all 17 APIDs (the
// flexible engineering formats of 416 and 417 included), with the calibration curves and
// polynomials that convert their engineering fields. The table synthesiser writes them as
// the data map (4001), calibration-curve (4009) and polynomial (4010) files; the level-0
// packet synthesiser places every field of every packet from the same definition.
//
// Conventions of the synthetic layouts:
// - Packet bytes 0-5 are the primary header, 7-14 the spacecraft time code. Fields are
//   listed in packet order; a field's `start` is its bit offset from the first bit after the
//   primary header (the data map's column 5).
// - Infrared mnemonics carry a seven-character prefix naming their packet family
//   ("IRSCIn_" for the scene and calibration-view packets 404-407, "IRENG1_" for 414 and
//   416, "IRENG2_" for 415 and 417); the mnemonic lists of the index tables name them
//   without it. The infrared engineering packets begin with secondary-header items
//   ("_SH_FLAGS", "_SH_TIMECOARSE", "_SH_TIMEFINE") that describe bytes 6-14; the engineering
//   data format identifier is the 16-bit field at bytes 18-19, and the board indicator
//   ("..._EDCBOARD...") sits at byte 17. Every infrared packet ends with its 16-bit checksum.
// - Infrared engineering temperatures are in kelvin (curves cover -100 to 380),
//   microwave temperatures in degrees Celsius, angles in degrees, voltages in volts and
//   currents in milliamperes (HSB local-oscillator currents in amperes).
// - The infrared scan-mirror temperature is listed twice, as its side-A ("...Z") and side-B
//   ("...X") variants over the same bits: the infrared group keeps the first without its
//   "Z" and skips the second; the microwave groups keep both names.
// - AMSU-A names end in "X" too ("AS1_TS_A11RFMUX"), and the infrared group skips every
//   data-map line ending in "X": a map that holds the AMSU-A records cannot be loaded by the
//   infrared group. The infrared group therefore gets its own map (instrument 1 below).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum synth_kind : uint8_t {
  SYNTH_HEADER,     // secondary-header item: bits written with the packet's time code
  SYNTH_ID,         // scan number, footprint location, board indicator or data format
  SYNTH_COUNT,      // instrument count
  SYNTH_VALUE,      // engineering value through the calibration curve of the same name
  SYNTH_STATUS,     // status or counter word, no curve (its value is its count)
  SYNTH_SPARE,      // unused word of a group (written as zero)
  SYNTH_ALIAS,      // the same bits as the field before it, under another name
  SYNTH_CHECKSUM,   // 16-bit sum of every byte before it, the packet's last two bytes
};

struct synth_field {
  std::string name;   // mnemonic as written in the data map
  int32_t start;      // bit offset from the first bit after the primary header
  int32_t bits;       // 1..32
  synth_kind kind;
};

struct synth_record {
  int32_t apid;
  int32_t sub_id;     // engineering data format of 416/417, else 0
  int32_t length;     // total packet length in bytes (primary header included)
  std::vector<synth_field> fields;
};

struct synth_poly {
  int32_t key;
  std::string name;
  std::string coef_text[6];   // as written in the file
  double coef[6];             // the same numbers as read back
};

struct synth_segment {
  std::string name;          // curve name (infrared sides: "Z" side A, "X" side B)
  int32_t poly_key;
  char flag;                 // 'U' only segment, 'S' one of several
  int32_t scale;             // value multiplied by 2^-scale
  std::string switch_name;   // empty or the curve's own name: no switch
  int64_t low, high;         // count range ('U' curves: 0 0; the data map sets the top)
  std::string units;
};

struct synth_tables {
  std::vector<synth_record> records;   // in data-map file order
  std::vector<synth_poly> polys;
  std::vector<synth_segment> curves;   // in calibration-curve file order
};

struct tablesynth_options {
  // Adds one flexible format per APID (416 EDF 11, 417 EDF 12) that lacks some listed
  // mnemonics (416: the scan-mirror temperature, every "OPMODE" item and "DPPVDCRSTRM5";
  // 417: "RESETCAUSE"). They come before the complete formats in the file, so the shared
  // index records still resolve every slot.
  bool flex_gaps = false;
};

// Builds the tables.
void tablesynth_build(synth_tables* tables, const tablesynth_options& options);

// Writes the data map: instrument -1 all 17 APIDs, 0 AMSU-A (257-290), 1 infrared and VIS
// (404-417), 2 HSB (342). Returns 0, or -1 when the file cannot be written.
int tablesynth_write_dmap(const synth_tables& tables, const char* path, int instrument);
int tablesynth_write_curves(const synth_tables& tables, const char* path);
int tablesynth_write_polys(const synth_tables& tables, const char* path);

// APIDs of an instrument group (-1: all).
bool tablesynth_apid_in_group(int32_t apid, int instrument);

// Record of an APID (and for 416/417 of an engineering data format); null when absent.
const synth_record* tablesynth_record(const synth_tables& tables, int32_t apid, int32_t sub_id);
// Position of a field by name: the mnemonic as written, or the mnemonic after its
// seven-character prefix (exact match either way); -1 when absent.
int tablesynth_field_index(const synth_record& record, const char* name);

// The engineering value of a count as the level-1A conversion computes it for the given
// instrument group: board is the infrared board side (1 A, 2 B); switch_count the count of
// the curve's switch mnemonic (ignored when the curve has none). status as DNtoEU: 0, 2 or 3.
double tablesynth_value(const synth_tables& tables, int instrument, const synth_field& field, uint32_t count,
                        int board, uint32_t switch_count, int* status);
// The count whose value is nearest to `value` (the inverse of tablesynth_value over the
// field's count range). Returns false when the field has no usable curve or the value lies
// outside the curve's range by more than one count's step.
bool tablesynth_count(const synth_tables& tables, int instrument, const synth_field& field, double value, int board,
                      uint32_t switch_count, uint32_t* count);

// Checks the layout rules every generated table must keep (listed names resolvable and
// bound to the intended field under the prefix rules, contiguous runs, checksums last,
// packet sizes, line lengths). Returns the number of problems; each is appended to
// `problems` when it is not null.
int tablesynth_check(const synth_tables& tables, std::vector<std::string>* problems);
