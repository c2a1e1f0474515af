// Positional parameter text files: a word reader over the lines of one open file, typed
// readers with range checks, and the dump of the last lines read when a value is wrong.
#include "param_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "pgs_pc.h"
#include "text_line.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Status codes: status_codes.h (msg/common_param.msgdef).

constexpr int BUFFER_SIZE = PARAM_LINE_MAX + 2;   // 999 characters, NUL, and a spare

// Reader state: one parameter file is read at a time.
char File[1024];
// Next_Char points into this array, so refilling it for the next line makes the pointer of an
// earlier word stale.
char Buffer[BUFFER_SIZE];
// Null until the first line of a file has been read. next_word sets it to the start of a word, and
// the typed readers then move it just past the characters they used.
const char* Next_Char = nullptr;
// Counts from 1 and is raised before the read, so a message about a malformed line already carries
// that line's own number.
uint32_t Line_Number = 0;
// Line n lives in slot (n - 1) % PARAM_RING_LINES. It is copied here only when the next line is
// about to be read; until then it exists in Buffer alone.
char Prev_Lines[PARAM_RING_LINES][BUFFER_SIZE];
int32_t Verbose = 0;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A line for a message: without its line end.
const char* shown_line(const char* line, char* out, size_t size) {
  std::snprintf(out, size, "%s", line);
  size_t n = std::strlen(out);
  while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r')) out[--n] = 0;
  return out;
}

void log_line(const char* module, uint32_t number, const char* line) {
  char text[BUFFER_SIZE];
  vesk_msg(PARAM_LINE, module, number, shown_line(line, text, sizeof text));
}

// The lines read before the current one (at most the ring's 50), oldest first, then the
// current line.
void report_buffer_contents() {
  // In verbose mode next_word has already logged each line as it was read, so a dump would repeat
  // them.
  if (Verbose != 0) return;
  const uint32_t first = Line_Number > PARAM_RING_LINES ? Line_Number - PARAM_RING_LINES : 1;
  for (uint32_t n = first; n < Line_Number; ++n)
    log_line("report_buffer_contents", n, Prev_Lines[(n - 1) % PARAM_RING_LINES]);
  if (Line_Number > 0) log_line("report_buffer_contents", Line_Number, Buffer);
}

[[noreturn]] void fail_with_dump() {
  report_buffer_contents();
  vesk_fatal_exit();
}

// Rest of the current line from `p`, for messages.
const char* rest_of_line(const char* p, char* out, size_t size) { return shown_line(p ? p : "", out, size); }

// Start of the next word; reads lines as needed. The end of the file ends the run.
const char* next_word(FILE* handle, const char* item) {
  if (Next_Char != nullptr) {
    const char* p = Next_Char;
    while (*p && is_space(*p)) ++p;
    // A '#' opens a comment only where a word could start. Inside a word, as in a#b read by
    // get_string, it is ordinary text.
    if (*p != 0 && *p != '#') return Next_Char = p;
  }
  for (;;) {
    // Peeks one byte before touching the state, so that at the end of the file the dump still
    // shows the true last line. A null handle counts as the end of the file.
    int c = handle != nullptr ? std::getc(handle) : EOF;
    if (c == EOF) {
      vesk_msg(PARAM_EOF, "skip_to_next_usable_char", File, item);
      fail_with_dump();
    }
    std::ungetc(c, handle);
    // The old line must be saved before Line_Number moves on and Buffer is cleared. Before the
    // first line there is nothing to save.
    if (Line_Number > 0) std::memcpy(Prev_Lines[(Line_Number - 1) % PARAM_RING_LINES], Buffer, BUFFER_SIZE);
    ++Line_Number;
    std::memset(Buffer, 0, sizeof Buffer);
    const text_line_status st = text_line_read(handle, Buffer, PARAM_LINE_MAX, text_line_long::split);
    if (st == TEXT_LINE_END) {
      vesk_msg(PARAM_EOF, "skip_to_next_usable_char", File, item);
      fail_with_dump();
    }
    if (st != TEXT_LINE_OK) {
      // A NUL byte is no blank: the line is malformed.
      vesk_msg(PARAM_BAD_LINE, "skip_to_next_usable_char", File, Line_Number, text_line_problem(st));
      fail_with_dump();
    }
    if (Verbose != 0) log_line("skip_to_next_usable_char", Line_Number, Buffer);
    const char* p = Buffer;
    while (*p && is_space(*p)) ++p;
    // Blank lines and comment lines fall through to the next read, so a word may stand any number
    // of lines further down.
    if (*p != 0 && *p != '#') return Next_Char = p;
  }
}

// Resets the shared reader state for a new file. Prev_Lines keeps its old text, but with
// Line_Number back at 0 the dump cannot reach those slots. File receives a description built from
// the logical id, which later messages use as the file's name.
pgs_status open_file(int32_t lid, FILE** handle, int32_t version, bool with_version) {
  if (with_version)
    std::snprintf(File, sizeof File, "(file opened by logical_id %d vers %u)", lid, static_cast<unsigned>(version));
  else
    std::snprintf(File, sizeof File, "(file opened by logical_id %d)", lid);
  Next_Char = nullptr;
  Line_Number = 0;
  std::memset(Buffer, 0, sizeof Buffer);
  FILE* fp = nullptr;
  // A success status with a null stream is treated as a failed open too, so a caller that gets
  // PGS_S_SUCCESS has a usable handle.
  if (PGS_IO_Gen_Open(lid, PGSd_IO_Gen_Read, &fp, version) != PGS_S_SUCCESS || fp == nullptr) {
    vesk_msg(FILE_OPEN, "param_pgs_open", File);
    vesk_file_msg(static_cast<uint32_t>(lid), "param_pgs_open");
    *handle = nullptr;
    return FILE_OPEN;
  }
  *handle = fp;
  return PGS_S_SUCCESS;
}

}  // namespace

pgs_status param_pgs_open(int32_t lid, FILE** handle) { return open_file(lid, handle, 1, false); }

pgs_status param_pgs_open_by_version(int32_t lid, FILE** handle, int32_t version) {
  return open_file(lid, handle, version, true);
}

void param_pgs_close(FILE* handle) {
  if (handle == nullptr || PGS_IO_Gen_Close(handle) != PGS_S_SUCCESS)
    vesk_msg(PARAM_CLOSE, "param_pgs_close", File);
  File[0] = 0;
}

void set_param_io_verbose(int32_t flag) { Verbose = flag; }

// Both limits are inclusive. Infinity is accepted as a word and then has to pass the range test
// like other values; NaN ends the run, because both comparisons with it are false and it would
// slip through that test.
double get_double(FILE* handle, const char* item, double min, double max) {
  const char* p = next_word(handle, item);
  double value = 0.0;
  size_t used = 0;
  if (strncasecmp(p, "nan", 3) == 0) {
    vesk_msg(PARAM_NAN, "get_double", File, item);
    vesk_fatal_exit();
  }
  if (strncasecmp(p, "inf", 3) == 0) {
    value = HUGE_VAL;
    // Takes 8 characters for "infinity" and 3 for "inf". The cap below keeps Next_Char inside the
    // line when a word such as "infi" ends it early.
    used = (p[3] == 'I' || p[3] == 'i') ? 8 : 3;
    if (std::strlen(p) < used) used = std::strlen(p);
  } else if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.') {
    char* end = nullptr;
    value = std::strtod(p, &end);
    used = static_cast<size_t>(end - p);
    if (used == 0) {
      // A sign or point that does not begin a number.
      char rest[BUFFER_SIZE];
      vesk_msg(PARAM_NOT_NUMBER, "get_double", File, "a number", item, rest_of_line(p, rest, sizeof rest));
      fail_with_dump();
    }
    if (std::isnan(value)) {   // a signed "nan"
      vesk_msg(PARAM_NAN, "get_double", File, item);
      vesk_fatal_exit();
    }
  } else {
    char rest[BUFFER_SIZE];
    vesk_msg(PARAM_NOT_NUMBER, "get_double", File, "a number", item, rest_of_line(p, rest, sizeof rest));
    fail_with_dump();
  }
  // Reading resumes right behind the number, not at the next blank: "3.5abc" yields 3.5 and leaves
  // "abc" as the next word.
  Next_Char = p + used;
  if (value < min || value > max) {
    vesk_msg(PARAM_DOUBLE_RANGE, "get_double", File, item, min, max, value);
    fail_with_dump();
  }
  if (Verbose != 0) vesk_msg(PARAM_DOUBLE, "get_double", item, value);
  return value;
}

void get_double_array(FILE* handle, double* array, uint32_t n, const char* item, double min, double max) {
  char name[1100];
  for (uint32_t i = 0; i < n; ++i) {
    // The index goes into the item name, so a message points at the wrong element, for example
    // gain[3].
    std::snprintf(name, sizeof name, "%s[%u]", item, i);
    array[i] = get_double(handle, name, min, max);
  }
}

unsigned long get_ul(FILE* handle, const char* item, unsigned long min, unsigned long max) {
  const char* p = next_word(handle, item);
  char rest[BUFFER_SIZE];
  if (*p == '+') ++p;
  // strtoul would accept a minus sign and wrap -1 to the largest unsigned long, so the sign is
  // refused first. Testing after the plus is skipped also catches "+-5".
  if (*p == '-') {
    vesk_msg(PARAM_NOT_NUMBER, "get_ul", File, "a positive number", item, rest_of_line(p, rest, sizeof rest));
    fail_with_dump();
  }
  if (!std::isdigit(static_cast<unsigned char>(*p))) {
    vesk_msg(PARAM_NOT_NUMBER, "get_ul", File, "a number", item, rest_of_line(p, rest, sizeof rest));
    fail_with_dump();
  }
  // strtoul sets errno only on failure, so an old ERANGE would otherwise look like an overflow.
  // The overflow result is ULONG_MAX, which a wide max would let through.
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(p, &end, 10);
  if (errno == ERANGE) {
    vesk_msg(PARAM_NOT_NUMBER, "get_ul", File, "a number that fits an unsigned long", item,
             rest_of_line(p, rest, sizeof rest));
    fail_with_dump();
  }
  // Only decimal digits are consumed: "12.5" gives 12 and leaves ".5" for the next reader.
  Next_Char = end;
  if (value < min || value > max) {
    vesk_msg(PARAM_UL_RANGE, "get_ul", File, item, min, max, value);
    fail_with_dump();
  }
  if (Verbose != 0) vesk_msg(PARAM_UL, "get_ul", item, value);
  return value;
}

void get_ul_array(FILE* handle, unsigned long* array, uint32_t n, const char* item, unsigned long min,
                  unsigned long max) {
  char name[1100];
  for (uint32_t i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "%s[%u]", item, i);
    array[i] = get_ul(handle, name, min, max);
  }
}

// Takes the characters up to the next blank. The caller's buffer needs maxlen + 1 bytes, because
// the NUL comes on top of the longest accepted word.
void get_string(FILE* handle, const char* item, char* buffer, uint32_t minlen, uint32_t maxlen) {
  const char* p = next_word(handle, item);
  size_t len = 0;
  while (p[len] != 0 && !is_space(p[len])) ++len;
  if (len < minlen || len > maxlen) {
    char word[BUFFER_SIZE];
    std::snprintf(word, sizeof word, "%.*s", static_cast<int>(len), p);
    vesk_msg(PARAM_STRING_LENGTH, "get_string", File, item, minlen, maxlen, word, static_cast<uint32_t>(len));
    fail_with_dump();
  }
  std::memcpy(buffer, p, len);
  buffer[len] = 0;
  Next_Char = p + len;
  if (Verbose != 0) vesk_msg(PARAM_STRING, "get_string", item, buffer);
}

// Returns 0 for a line with text, 1 at the end of the file and -1 for a bad line. It reads into
// the caller's buffer and bypasses the word reader's state, so its lines are neither counted in
// Line_Number nor shown in a dump.
int get_line(FILE* handle, char* buffer, int len) {
  if (handle == nullptr || len < 0) return 1;
  for (;;) {
    size_t n = 0;
    const text_line_status st = text_line_read(handle, buffer, static_cast<size_t>(len), text_line_long::refuse, &n);
    if (st == TEXT_LINE_END) return 1;
    if (st != TEXT_LINE_OK) return -1;   // too long, a NUL byte, a read error
    // A last line without its line end: the file ended inside it.
    if (n == 0 || buffer[n - 1] != '\n') return 1;
    bool blank = true;
    // Only spaces and the line end count as blank here; a line holding just a tab is returned as
    // text.
    for (size_t i = 0; i < n && blank; ++i) blank = buffer[i] == ' ' || buffer[i] == '\n';
    if (!blank) return 0;
  }
}

// Consumes seven lines with text, since get_line passes over blank ones. An early end and a bad
// line both give -1.
int file_header_read(FILE* handle) {
  char line[256 + 2];
  for (int i = 0; i < 7; ++i)
    if (get_line(handle, line, 256) != 0) return -1;
  return 0;
}
