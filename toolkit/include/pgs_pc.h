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
// Generic file access opens such a file as a buffered stream.
#pragma once
#include <cstdio>
#include "pgs_types.h"

inline constexpr int PGS_PC_VALUE_LENGTH_MAX = 200;   // run-parameter value buffer
inline constexpr int PGS_PC_PATH_MAX = 1024;          // file path buffer (directory + name)
inline constexpr int PGS_PC_ATTR_MAX = 1025;          // attribute-text buffer
inline constexpr int PGS_PC_UR_MAX = 1024;            // universal-reference buffer

// Toolkit status codes of process control and file access.
inline constexpr pgs_status PGSPC_W_NO_FILES_FOR_ID = 76811;     // no file listed for the identifier

pgs_status PGS_PC_GetConfigData(int32_t id, char value[PGS_PC_VALUE_LENGTH_MAX]);
// Path (directory + "/" + name) of version *version (1-based) of the file; *version is
// only read.
pgs_status PGS_PC_GetReference(int32_t id, int32_t* version, char path[PGS_PC_PATH_MAX]);
pgs_status PGS_PC_GetNumberOfFiles(int32_t id, int32_t* count);
// form 1: the attribute file name of the version; at most max_size-1 characters copied.
pgs_status PGS_PC_GetFileAttr(int32_t id, int32_t version, int32_t form, int32_t max_size, char* attr);
pgs_status PGS_PC_GetUniversalRef(int32_t id, int32_t* version, char ur[PGS_PC_UR_MAX]);

// Generic file access. mode: PGSd_IO_Gen_Read (2) or PGSd_IO_Gen_Write (1).
inline constexpr int32_t PGSd_IO_Gen_Write = 1;
inline constexpr int32_t PGSd_IO_Gen_Read = 2;
pgs_status PGS_IO_Gen_Open(int32_t id, int32_t mode, FILE** handle, int32_t version);
pgs_status PGS_IO_Gen_Close(FILE* handle);

// Test support: forget the parsed process-control file so the next call reads it again.
void pgs_pc_reset();
