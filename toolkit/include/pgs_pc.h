// Process control: run parameters and files by logical identifier and version, read from
// the process-control file named by the environment variable PGS_PC_INFO_FILE.
//
// Form of the file (the customary one): '#' comment lines; section headers beginning with
// '?' (SYSTEM RUNTIME PARAMETERS, PRODUCT INPUT FILES, PRODUCT OUTPUT FILES, SUPPORT INPUT
// FILES, SUPPORT OUTPUT FILES, USER DEFINED RUNTIME PARAMETERS, INTERMEDIATE INPUT,
// INTERMEDIATE OUTPUT, TEMPORARY I/O, END); '!' lines giving the default directory of the
// section's files; file entries "LID|file name|directory|size|universal reference|
// attribute file name|version"; run-parameter entries "LID|label|value". The entries of
// one file identifier are its versions: the version column numbers them (an entry with an
// empty version column takes the next number in order of appearance).
//
// Reading rules: the file is read once, at the first lookup (pgs_pc_reset forgets it).
// Blank lines and lines whose first non-blank character is '#' are skipped; section titles
// are matched without regard to case or repeated blanks; lines after "?   END" are ignored.
// The lines of SYSTEM RUNTIME PARAMETERS are not used. A run-parameter value is everything
// after the second '|' up to the line end, blanks included ("\r\n" line ends are accepted).
// A file entry with an empty directory takes the section's '!' directory (the one above it,
// or the section's first one for entries above every '!' line); without one the path is the
// bare file name. Where an identifier and version are listed twice, the first entry holds.
// Malformed (PGSPC_E_PCF_MALFORMED for every lookup, the file name, line number and cause in
// pgs_pc_error_text() and in the status log): an unknown section title, an entry before
// the first section, a logical identifier that is not an integer, a file entry that has not
// exactly seven fields or has no file name, a version that is not a positive integer, a
// run-parameter entry without two '|', a NUL character. A text that does not fit the
// caller's buffer is never cut: the lookup returns PGSPC_E_TOO_LONG with "" in the buffer.
//
// Generic file access opens such a file as a buffered stream.
#pragma once
#include <cstdio>
#include "pgs_types.h"
#include "status_codes.h"

inline constexpr int PGS_PC_VALUE_LENGTH_MAX = 200;   // run-parameter value buffer
inline constexpr int PGS_PC_PATH_MAX = 1024;          // file path buffer (directory + name)
inline constexpr int PGS_PC_ATTR_MAX = 1025;          // attribute-text buffer
inline constexpr int PGS_PC_UR_MAX = 1024;            // universal-reference buffer

// Status codes of process control (seed 9) and file access (seed 20): status_codes.h. Every
// one has an entry in msg/toolkit.msgdef, with a text that takes no arguments, so a caller
// may log any status it received with vesk_msg(status, module).

pgs_status PGS_PC_GetConfigData(int32_t id, char value[PGS_PC_VALUE_LENGTH_MAX]);
// Path (directory + "/" + name) of version *version (1-based) of the file; *version is
// only read.
pgs_status PGS_PC_GetReference(int32_t id, int32_t* version, char path[PGS_PC_PATH_MAX]);
pgs_status PGS_PC_GetNumberOfFiles(int32_t id, int32_t* count);
// form 1: the attribute file name of the version; at most max_size-1 characters copied.
pgs_status PGS_PC_GetFileAttr(int32_t id, int32_t version, int32_t form, int32_t max_size, char* attr);
pgs_status PGS_PC_GetUniversalRef(int32_t id, int32_t* version, char ur[PGS_PC_UR_MAX]);

// Generic file access. mode: PGSd_IO_Gen_Read (2) or PGSd_IO_Gen_Write (1, truncates).
// Every stream is recorded in one table of open files; PGS_IO_Gen_Close closes only streams
// of that table (anything else is refused with PGSIO_E_GEN_BAD_HANDLE) and reports a failed
// flush of written data as PGSIO_E_GEN_CLOSE. A failed open is also written to the status
// log with the path and the system's reason. Forms that hand out numbered units instead of
// FILE* belong in the same table (toolkit/src/io_gen.cpp).
inline constexpr int32_t PGSd_IO_Gen_Write = 1;
inline constexpr int32_t PGSd_IO_Gen_Read = 2;
pgs_status PGS_IO_Gen_Open(int32_t id, int32_t mode, FILE** handle, int32_t version);
pgs_status PGS_IO_Gen_Close(FILE* handle);
// Test support: closes every file still open through PGS_IO_Gen_Open or its numbered-unit
// forms (after a reader ended the run inside a fuzz target).
void pgs_io_gen_reset();

// Test support: forget the parsed process-control file so the next call reads it again.
void pgs_pc_reset();

// Why the last reading of the process-control file failed ("" after a good reading), with
// the file name and line number of a malformed line. The same text is written to the
// status log when the failure is first met.
const char* pgs_pc_error_text();
