// Positional parameter text files, opened by logical identifier.
//
// A file is a stream of words separated by white space; "#" where a word would start begins
// a comment to the end of the line; blank lines are skipped; lines hold at most 999
// characters (a longer line reads as several); a line holding a NUL byte is malformed. Each
// caller asks for the next value in the file's order with a typed reader that checks it
// against a range and names it for messages. Any error logs the file, the item and the last
// 50 lines read, and ends the run with exit status 1.
#pragma once
#include <cstdint>
#include <cstdio>

#include "pgs_types.h"
#include "status_codes.h"

// Status codes: status_codes.h (msg/common_param.msgdef).
inline constexpr int PARAM_LINE_MAX = 999;              // characters of one line
inline constexpr int PARAM_RING_LINES = 50;             // lines kept for the error dump

// Opens version 1 (or the given version) of the logical identifier for reading. Returns 0,
// or FILE_OPEN after logging it.
pgs_status param_pgs_open(int32_t lid, FILE** handle);
pgs_status param_pgs_open_by_version(int32_t lid, FILE** handle, int32_t version);
// Closes the file; a failure is logged only.
void param_pgs_close(FILE* handle);
// Non-zero: echo every line and value read, and no dump of recent lines on errors.
void set_param_io_verbose(int32_t flag);

// Next number, within [min, max] ("inf"/"infinity" pass only when max is infinite).
double get_double(FILE* handle, const char* item, double min, double max);
void get_double_array(FILE* handle, double* array, uint32_t n, const char* item, double min, double max);
// Next unsigned integer within [min, max].
unsigned long get_ul(FILE* handle, const char* item, unsigned long min, unsigned long max);
void get_ul_array(FILE* handle, unsigned long* array, uint32_t n, const char* item, unsigned long min,
                  unsigned long max);
// Next word, of minlen..maxlen characters, into buffer (at least maxlen + 1 characters).
void get_string(FILE* handle, const char* item, char* buffer, uint32_t minlen, uint32_t maxlen);

// Next line that is not all blanks and newline, straight from the stream, newline kept
// (buffer holds len + 2 characters). Returns 0, 1 at end of file (an unterminated last line
// is dropped) or -1 when the line with its newline is longer than len + 1 characters or holds
// a NUL byte.
int get_line(FILE* handle, char* buffer, int len);
// Skips a fixed header of 7 non-blank lines. Returns 0, or -1 when a line is too long or
// the file ends first.
int file_header_read(FILE* handle);
