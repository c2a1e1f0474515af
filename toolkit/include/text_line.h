// The one line reader of the text files the programs and the toolkit layer read (process
// control, leap seconds, UT1, ephemeris and attitude, terrain headers, parameter files and
// the level-1A tables): lines of bounded length, and a NUL byte reported as what it is.
//
// A line is read into a caller buffer of `limit` + 2 bytes: at most `limit` characters, then
// the line end '\n' when the line has one, then a terminating NUL. What happens to a line
// longer than `limit` characters is the caller's choice (text_line_long): it is returned in
// pieces of `limit` characters (the rest comes with the next calls, as fgets does), or cut
// (the rest of the line is read and dropped), or refused (TEXT_LINE_TOO_LONG; the rest stays
// unread). A NUL byte anywhere in a line gives TEXT_LINE_NUL: such a line is malformed, it
// is never a blank line. A read error gives TEXT_LINE_ERROR. Memory is bounded by the
// caller's buffer and time by the bytes read; nothing reads past the end of the line.
#pragma once
#include <cstddef>
#include <cstdio>

enum text_line_status {
  TEXT_LINE_OK,         // a line (possibly the file's last one, without a line end)
  TEXT_LINE_END,        // the end of the file, nothing read
  TEXT_LINE_NUL,        // the line holds a NUL byte (the buffer holds what came before it)
  TEXT_LINE_TOO_LONG,   // a line longer than the limit, refused
  TEXT_LINE_ERROR,      // a read error
};

enum class text_line_long { split, cut, refuse };

// Reads the next line of f into buf (limit + 2 bytes). *length, when given, receives the
// number of bytes stored before the terminating NUL (the line end included).
text_line_status text_line_read(FILE* f, char* buf, size_t limit, text_line_long mode, size_t* length = nullptr);

// A short English phrase for a status other than TEXT_LINE_OK ("holds a NUL byte", ...).
const char* text_line_problem(text_line_status status);
