// File lookup by logical identifier and version: file names for messages and for the swath
// library, text files opened through the process-control file, the version of an identifier
// that holds a given granule, and the version that is valid at a given time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pgs_pc.h"
#include "pgs_types.h"

// Size of every file-name buffer handed to the functions below.
inline constexpr int VESK_FILE_NAME_SIZE = PGS_PC_PATH_MAX;
// The text a name buffer holds when the toolkit has no file ("(no filename for lid %u
// version %d)"); callers recognise it by its first 20 characters.
inline constexpr char VESK_NO_FILENAME_PREFIX[] = "(no filename for lid";
inline constexpr size_t VESK_NO_FILENAME_PREFIX_LEN = 20;

// Limits of the version cache.
inline constexpr int VERS_CACHE_LIDS = 12;
inline constexpr int VERS_CACHE_VERSIONS = 240;

// Flags of get_vers_with_gran_num.
inline constexpr int32_t GRAN_NEXT = 1;
inline constexpr int32_t GRAN_PREVIOUS = 2;

// File name of version 1 of `lid` into `buffer` (VESK_FILE_NAME_SIZE characters); returns
// the buffer. When the toolkit has no name the buffer holds the "(no filename ..." text.
char* vesk_file_name(uint32_t lid, char* buffer);
// The same for version *version (passed through to the toolkit).
char* vesk_file_name_by_version(uint32_t lid, char* buffer, int32_t* version);
// True when a name from the two functions above is the "(no filename ..." text.
bool vesk_no_filename(const char* name);

// Opens version 1 of `lid` for reading through the toolkit's generic open. Returns 0, or
// logs 81939968 with the file name and returns 81939968.
pgs_status vesk_fopen(int32_t lid, FILE** handle);
// Closes a generic-I/O file. Returns 0, or logs 81939971 with `module` and `file_text` and
// returns 81939971.
pgs_status vesk_fclose(FILE* handle, const char* file_text, const char* module);

// Finds the version of `lid`, or failing that of `alt_lid` (0 = none), whose stored granule
// number equals `granule` (flags 0), the next granule (GRAN_NEXT) or the previous one
// (GRAN_PREVIOUS), wrapping through 240. Returns 0 with the identifier and version found,
// or -1 with both set to 0.
int32_t get_vers_with_gran_num(int32_t* found_lid, int32_t* found_version, int32_t granule,
                               int32_t lid, int32_t alt_lid, int32_t flags);
// The lowest version (1-based) of `lid` whose granule number is `target`, or 0. The granule
// numbers of an identifier's versions are read once, by the first lookup that names it.
// Two versions carrying the same granule number are reported once, the lowest one wins.
int32_t get_vers(int32_t target, int32_t lid);

// Version of `lid` valid at `tai` (TAI93 s): the latest start time not after tai; returns 1
// with *version set, or 0 with *version 0. One listed version is taken without looking.
int32_t get_vers_by_tai(int32_t lid, int32_t* version, double tai);
// The same with both arguments by reference; returns the version or 0.
int32_t get_vers_by_tai_f(int32_t* lid, double* tai);

// Reader of one text value of a listed file's stored inventory metadata, used by
// get_vers_by_tai for "CalendarDate" and "TimeofDay". It returns 0 and a terminated text of
// at most value_size - 1 characters, or a non-zero status after logging the failure itself.
// The metadata layer installs it; without one, several versions cannot be dated.
using vers_met_text_reader = pgs_status (*)(int32_t lid, int32_t version, const char* block,
                                            const char* parameter, char* value, size_t value_size);
void set_vers_met_text_reader(vers_met_text_reader reader);

// Test support: forget the version cache.
void vers_cache_reset();
