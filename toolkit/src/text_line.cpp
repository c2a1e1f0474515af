// Bounded line reading of text files (see text_line.h).
#include "text_line.h"

text_line_status text_line_read(FILE* f, char* buf, size_t limit, text_line_long mode, size_t* length) {
  size_t n = 0;
  bool any = false;
  bool nul = false;
  int c = 0;
  flockfile(f);
  while ((c = getc_unlocked(f)) != EOF) {
    any = true;
    if (c == '\n') {
      buf[n++] = '\n';
      break;
    }
    if (c == '\0') {
      // The rest of the line is of no use: the line is malformed whatever follows.
      nul = true;
      break;
    }
    if (n == limit) {
      if (mode == text_line_long::split) {
        ungetc(c, f);
        break;
      }
      if (mode == text_line_long::refuse) {
        ungetc(c, f);
        funlockfile(f);
        buf[n] = '\0';
        if (length) *length = n;
        return TEXT_LINE_TOO_LONG;
      }
      // Cut: the rest of the line is read and dropped (a NUL in it still counts).
      while ((c = getc_unlocked(f)) != EOF && c != '\n')
        if (c == '\0') {
          nul = true;
          break;
        }
      if (c == '\n') buf[n++] = '\n';
      break;
    }
    buf[n++] = static_cast<char>(c);
  }
  const bool error = c == EOF && ferror(f) != 0;
  funlockfile(f);
  buf[n] = '\0';
  if (length) *length = n;
  if (nul) return TEXT_LINE_NUL;
  if (error) return TEXT_LINE_ERROR;
  return any ? TEXT_LINE_OK : TEXT_LINE_END;
}

const char* text_line_problem(text_line_status status) {
  switch (status) {
    case TEXT_LINE_OK: return "is good";
    case TEXT_LINE_END: return "is missing (the file ends)";
    case TEXT_LINE_NUL: return "holds a NUL byte";
    case TEXT_LINE_TOO_LONG: return "is too long";
    case TEXT_LINE_ERROR: return "cannot be read";
  }
  return "is malformed";
}
