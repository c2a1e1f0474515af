// Numbered-unit file access: files of the process-control file opened by logical identifier
// and version and handed out as integer unit numbers, the way the level-2 readers open their
// coefficient, property, namelist and profile files.
//
// The units live in the same table of open files as the streams of PGS_IO_Gen_Open
// (pgs_pc.h): a unit counts against the same limit, PGS_IO_Gen_Close refuses the stream of
// a unit and PGS_IO_Gen_CloseF refuses anything that is not an open unit. A unit number is
// the lowest free one from PGS_IO_UNIT_FIRST upward (so the first open gives 50, and a unit
// closed is handed out again); at most PGS_IO_UNIT_COUNT units are open at once.
//
// Access modes: PGSd_IO_Gen_RSeqFrm (10) an existing sequential formatted (text) file,
// PGSd_IO_Gen_RSeqUnf (11) an existing sequential unformatted file (records framed by
// 4-byte big-endian byte counts); both for reading. The record length must be 0 (sequential
// files have no fixed record length). The records themselves are read through the
// formatted and unformatted readers of common/include/fortran_io.h, which find the stream
// of a unit with pgs_io_unit_stream.
//
// Statuses (pgs_pc.h): PGSIO_E_GEN_NO_FILE no file for the identifier and version,
// PGSIO_E_GEN_OPEN the system refused the open (logged with the path and the reason),
// PGSIO_E_GEN_BAD_MODE an access mode other than 10 or 11 or a record length other than 0,
// PGSIO_E_GEN_BAD_HANDLE a null unit pointer or a unit that is not open,
// PGSIO_E_GEN_TOO_MANY no free unit or table slot, PGSIO_E_GEN_CLOSE the close failed.
#pragma once
#include <cstdint>
#include <cstdio>

#include "pgs_types.h"

inline constexpr int32_t PGSd_IO_Gen_RSeqFrm = 10;   // read, sequential, formatted
inline constexpr int32_t PGSd_IO_Gen_RSeqUnf = 11;   // read, sequential, unformatted
inline constexpr int32_t PGS_IO_UNIT_FIRST = 50;      // lowest unit number handed out
inline constexpr int32_t PGS_IO_UNIT_COUNT = 100;     // units 50..149
inline constexpr int32_t PGS_IO_UNIT_LAST = PGS_IO_UNIT_FIRST + PGS_IO_UNIT_COUNT - 1;

// Opens version `version` of `lid` with access `mode` and record length `recl` (0); *unit
// receives the unit number (0 on failure).
pgs_status PGS_IO_Gen_OpenF(int32_t lid, int32_t mode, int32_t recl, int32_t* unit, int32_t version);
// Closes an open unit.
pgs_status PGS_IO_Gen_CloseF(int32_t unit);

// The same with every argument by reference, for the level-2 readers written that way.
pgs_status pgs_io_gen_openf_(const int32_t* lid, const int32_t* mode, const int32_t* recl, int32_t* unit,
                             const int32_t* version);
pgs_status pgs_io_gen_closef_(const int32_t* unit);

// True when `unit` is an open unit.
bool pgs_io_unit_is_open(int32_t unit);

// What the readers need of an open unit.
struct pgs_io_unit_info {
  FILE* stream;          // the open stream (binary-safe; text and unformatted alike)
  int32_t mode;          // PGSd_IO_Gen_RSeqFrm or PGSd_IO_Gen_RSeqUnf
  int32_t lid;           // logical identifier and version it was opened as
  int32_t version;
  uint64_t serial;       // differs for every open, so a cached reader can tell a reopened unit
  const char* path;      // path of the file (valid while the unit is open)
};
// Fills *info for an open unit and returns true; false (and *info zeroed) otherwise.
bool pgs_io_unit_stream(int32_t unit, pgs_io_unit_info* info);
