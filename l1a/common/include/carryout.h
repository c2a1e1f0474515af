// Spacecraft carry-out file: a text file of spacecraft parameters (passive temperatures and
// voltages measured by the spacecraft at the instruments, transmitter and modulator states,
// the spacecraft state), read scan by scan in time order. init_carryout opens it (logical
// identifier 4007, version 1) and reads its header; carryout, called for every scan after
// the mode processing, consumes the lines whose time falls in the scan, stores the values in
// the line headers, judges the spacecraft state and, for the infrared group, hands the
// infrared spacecraft values to the engineering summary once per scan set. When the file's
// data run out, its continuation (logical identifier 4008) is read with its own header.
//
// File layout (lines of at most 127 characters):
//   line 1       first-parameter time "YYYY-DDD HH:MM:SS.sss" (UTC, day of year; the blank
//                before the hour may be missing)
//   line 2       number n of header records (0..200)
//   lines 3..n+2 header record "name | field 2 | parameter identifier | type |" (a type
//                beginning with "S" marks a state word); names of at most 23 characters
//   then         data lines "time offset (s) | unused | parameter identifier | skipped |
//                value |"
// Blanks inside fields are ignored (except in the skipped field).
//
// Run parameter 1060: when non-zero the file is required, and every scan taken without it,
// or while the spacecraft is not in its science state, has its present records marked
// erroneous. A file whose first-parameter time lies after the granule's stop time counts as
// absent.
#pragma once
#include <cstdint>
#include <cstdio>

#include "pgs_types.h"
#include "status_codes.h"

inline constexpr int32_t CARRYOUT_LID = 4007;
inline constexpr int32_t CARRYOUT_LID_CONTINUATION = 4008;
inline constexpr int32_t CARRYOUT_PARAM_REQUIRED = 1060;
inline constexpr int CARRYOUT_MAX_HEADERS = 200;
inline constexpr int CARRYOUT_NAME_MAX = 23;           // characters of a record name
inline constexpr int CARRYOUT_LINE_MAX = 127;          // characters of a line
inline constexpr double CARRYOUT_STATE_MAX_AGE = 60.0; // seconds a spacecraft state stays valid
inline constexpr int CARRYOUT_VESK_PREFIX = 7;         // "VQZ_VP_", cut from the archived names

// Classes of header records.
inline constexpr int32_t CO_CLASS_AMSU = 0;      // name begins "AS"
inline constexpr int32_t CO_CLASS_VESK = 1;      // name begins "VQ"
inline constexpr int32_t CO_CLASS_HSB = 2;       // name begins "HS"
inline constexpr int32_t CO_CLASS_STATE = 3;     // "CTC_BS_FSCSTATE"
inline constexpr int32_t CO_CLASS_OTHER = 4;

// Look-ahead buffer flag values.
inline constexpr int32_t CO_BUFFER_EMPTY = 13;
inline constexpr int32_t CO_BUFFER_FULL = 14;

// Spacecraft state words: "LNCH" 0, "STBY" 1, "SCI" 2, "SAFE" 3, "SRVL" 4, "UNDF" 5.
inline constexpr int32_t CO_STATE_SCIENCE = 2;
// The 8-bit state of a line without a valid spacecraft state (reads -1 as a signed byte).
inline constexpr uint8_t CO_STATE_UNDETERMINED = 255;

// One header record.
struct c_out_header_rec {
  char name[CARRYOUT_NAME_MAX + 1];
  int32_t field2;
  int32_t param_id;
  char type;                // first character of the type field
  float value;              // current value, -9999 when none
  int32_t cls;              // CO_CLASS_*
  float* destination;       // line-header field the value goes to, or null
};

// APID under which the infrared spacecraft values go to the engineering summary.
inline constexpr int32_t CARRYOUT_ARCHIVE_APID = 511;

// Once per run, after init_timing: reads run parameter 1060, opens file 4007 and reads its
// header. A file whose first parameter time is after granule_stop (TAI93, the end of the
// granule) holds nothing for the granule and counts as absent.
void init_carryout(double granule_stop);
// Reads lines 1 to n+2 of an opened carry-out file into the header table and the found
// counts. `lid` names the file in messages.
void init_carryout_headers(FILE* fp, int32_t lid);
// TAI93 of a first-parameter line; a line that cannot be converted ends the run (90935338).
double convert_first_parameter_time(const char* text);
// The first-parameter line as an ISO UTC text "YYYY-MM-DDThh:mm:ss.sss000Z" (28 bytes with
// its NUL); returns false when the line is not of the form (too short, day of year outside
// the year, fields not numbers).
bool carryout_first_time_text(const char* line, char iso[28]);
// Splits a data line: time offset, field 2 and parameter identifier; the value text goes to
// converted_value_string. A field without its closing "|" ends the run (90935474-90935478).
void parse_buffer(const char* line, double* time_offset, int32_t* field2, int32_t* param_id);
extern char converted_value_string[CARRYOUT_LINE_MAX + 1];
// Once per scan (scan start s, 0-based scan and scan set): the lines of the scan window
// ([s, s + 8) for AMSU-A, [s, s + 8/3) otherwise), the spacecraft state of the line, the
// erroneous marking of a required file, the values into the line headers.
void carryout(int32_t instrument, double scan_start, int32_t scan_index, int32_t scanset_index);

// Spacecraft state word to its number (-1 for another text); transmitter word likewise
// ("OFF" 0, "ON" 1).
int32_t carryout_state_word(const char* text);
int32_t carryout_transmitter_word(const char* text);
// Transmitter power as stored in a line header: the value truncated, its low 8 bits read as
// a signed byte (200.0 gives -56.0).
float carryout_power_byte(double value);
// The number a field's text begins with, as strtod reads it (0 when none); plain decimals
// ("-12.25", "0.000") are converted without strtod's general machinery, to the same value.
double carryout_number(const char* text);

// Read-only views of the module state (for tests and diagnostics).
int32_t carryout_header_count();
const c_out_header_rec* carryout_header(int32_t index);
bool carryout_file_present();
bool carryout_file_required();
double carryout_first_parameter_time();
int32_t carryout_vesk_channels();
int32_t carryout_last_state();
double carryout_last_state_time();

// Status codes: status_codes.h (msg/l1a_engsum.msgdef, msg/l1a_irdec.msgdef).
