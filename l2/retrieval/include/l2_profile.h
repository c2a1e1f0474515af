// Level-2 profile files: atmospheric states in the shape of the level-2 record, as the
// climatology (logical identifier 2005) and the a-priori error file (2007) hold them. A file
// is text or unformatted (big-endian records framed by byte counts) and begins with a
// five-character format version; a header (the vertical grid, the hinge-point counts and
// description lines) is followed by one record per profile.
//
// Versions: "L2P1C", "L2V1C" (one layout), "L2V1D", "L2V2A" (text only), "L2V2B", "L2V2C"
// are read; any other version beginning "L2V2" opens but its records are refused;
// "L2V1B", "L2V1A", "L2V01" are superseded and refused at the open.
//
// Statuses: 0 success, -1 end of file, -2 the open or a read failed, the version is not
// read, or a count in the file is beyond the record's room (levels and surface hinge points
// 100, cloud hinge points 7, cloud layers 2, list entries 30), 1 an invalid header (no
// description line, no profile, or a header version not accepted). The readers log what
// went wrong and never end the run: the callers decide.
#pragma once
#include <cstdint>

#include "level2_records.h"

// One open profile file, owned by the caller.
struct l2io_record {
  int32_t io_form;        // 0 text, 1 unformatted (get_format of the identifier)
  int32_t io_unit;        // handle of the open file; set by open_l2
  int32_t io_lid;         // logical identifier
  char io_name[256];      // file name, for messages (blank-padded or NUL-terminated)
  char io_status[3];      // "old"
  char io_access[3];      // "pgs": opened through the process-control file
  char io_version[5];     // format version found in the file; set by open_l2
};

inline constexpr int32_t L2IO_OK = 0;
inline constexpr int32_t L2IO_END = -1;
inline constexpr int32_t L2IO_FAILED = -2;
inline constexpr int32_t L2IO_BAD_HEADER_STATUS = 1;

// Opens the file of control (io_form, io_lid, io_name, io_status "old", io_access "pgs"),
// checks its version, reads the header and leaves the file at its first profile record
// (status 0; the caller closes io_unit with the toolkit's numbered-unit close). After any
// other status the file is closed again and io_unit is 0. dpres is
// computed from plev for a level count of 1..100. Verbosity above 1 announces the open,
// above 2 the header read, above 3 echoes the description lines. Any other access word
// than "pgs" ends the run (files are opened only through the process-control file).
void open_l2(const int32_t& verbosity, l2io_record& control, level2_header& header, int32_t& status);

// The header reader behind open_l2, after the version check: reopens the file, reads the
// header into `header` (its first 16 description lines; further ones are passed over) and
// returns the status.
int32_t openl2(const int32_t& verbosity, int32_t& unit, const char* name, const int32_t& form,
               const char status_word[3], const char access[3], const int32_t& lid, level2_header& header);

// Reads the next profile record of an open file into `record`. Fields the file's version
// does not carry are left as they were, except the angles, satellite height, topography
// error, land fraction error and the calendar and time fields, which start at the fill
// value. numHingeSurf is set to the header's nemis. Verbosity above 2 echoes the record.
void read_l2(const int32_t& verbosity, const l2io_record& control, const level2_header& header, level2_data& record,
             int32_t& status);

// The version-dependent record reader behind read_l2 (form 0 text, 1 unformatted; the
// counts nlev, nemis, ncld of the header).
int32_t readl2(const int32_t& verbosity, const int32_t& unit, const int32_t& form, const char version[5],
               const int32_t& nlev, const int32_t& nemis, const int32_t& ncld, level2_data& record);

// A year of a profile record as a four-digit year: below 1900 add 1900, then below 1950 add
// 100 (0-49 are 2000-2049, 50-99 are 1950-1999, 1900-1949 are 2000-2049).
int32_t yearfix(const int32_t& year);
