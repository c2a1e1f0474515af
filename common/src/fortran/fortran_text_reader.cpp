// Formatted records, whole lines, skipping and stepping back (see fortran_io.h). The
// list-directed and namelist reads are in fortran_list_reader.cpp.
#include <cerrno>
#include <cstring>
#include <string>

#include "fortran_internal.h"

namespace fortio {

using namespace detail;

// The stream is neither rewound nor checked for its position, so record numbers count from where
// it stands. With a null fp the later calls return IO_ERROR_SYSTEM and leave "no stream" as the
// error text.
void text_reader::attach(FILE* fp, std::string name) {
  fp_ = fp;
  name_ = std::move(name);
  line_.clear();
  error_.clear();
  recno_ = 0;
  at_eof_ = false;
  if (!fp_) error_ = "no stream";
}

// The stream is dropped without being closed; closing it is up to the caller. The reason stays in
// error_, because calls without a stream return before they reach fail().
void text_reader::detach(std::string why) {
  fp_ = nullptr;
  name_.clear();
  error_ = std::move(why);
  recno_ = 0;
  at_eof_ = false;
}

// Hands s back so that callers can return the result directly. recno_ counts the records read so
// far, so it names the current record, or the last one before an end of file.
io_stat text_reader::fail(io_stat s, std::string what) {
  std::string where = name_.empty() ? std::string() : name_ + ": ";
  if (s == IO_END) {
    error_ = where + "end of file after record " + std::to_string(recno_);
    if (!what.empty()) error_ += " (" + what + ")";
  } else {
    error_ = where + "record " + std::to_string(recno_) + ": " + what;
  }
  return s;
}

// Leaves the next record in line_ without its line end. IO_END comes back without a message, so
// that each caller can add its own context through fail().
io_stat text_reader::next_line() {
  if (!fp_) return IO_ERROR_SYSTEM;
  line_.clear();
  int c = EOF;
  bool any = false;
  bool too_long = false;
  // getc_unlocked takes no lock on the stream, so no other thread may use it during a read.
  while ((c = getc_unlocked(fp_)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line_.size() >= FORTRAN_IO_MAX_RECORD) {
      // The rest of an overlong record is still consumed, so the next read starts at the following
      // record.
      too_long = true;
      continue;
    }
    line_.push_back(static_cast<char>(c));
  }
  if (c == EOF && std::ferror(fp_)) return fail(IO_ERROR_SYSTEM, std::string("read failed: ") + std::strerror(errno));
  // A last line without '\n' has set any and counts as a record; the end is reported when not one
  // byte was left.
  if (!any) {
    at_eof_ = true;
    return IO_END;
  }
  // Counted before the length check, so that the message below names the overlong record itself.
  ++recno_;
  if (too_long) {
    line_.clear();
    return fail(IO_ERROR_TOO_LONG, "record longer than " + std::to_string(FORTRAN_IO_MAX_RECORD) + " characters");
  }
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  return IO_OK;
}

// The caller's string is assigned on success alone and keeps its old content on any failure.
io_stat text_reader::read_line(std::string& line) {
  if (!fp_) return IO_ERROR_SYSTEM;
  const io_stat s = next_line();
  if (s == IO_END) return fail(IO_END, "");
  if (s != IO_OK) return s;
  line = line_;
  return IO_OK;
}

// Zero or a negative n reads nothing and succeeds. On a failure the records already passed stay
// passed and counted.
io_stat text_reader::skip_records(long n) {
  if (!fp_) return IO_ERROR_SYSTEM;
  for (long k = 0; k < n; ++k) {
    const io_stat s = next_line();
    if (s == IO_END) return fail(IO_END, "");
    if (s != IO_OK) return s;
  }
  return IO_OK;
}

io_stat text_reader::rewind() {
  if (!fp_) return IO_ERROR_SYSTEM;
  // A stream that cannot seek, such as a pipe, fails here with recno_ unchanged.
  if (std::fseek(fp_, 0, SEEK_SET) != 0) return fail(IO_ERROR_SYSTEM, "cannot rewind");
  recno_ = 0;
  at_eof_ = false;
  return IO_OK;
}

io_stat text_reader::backspace() {
  if (!fp_) return IO_ERROR_SYSTEM;
  // After an end of file the position is past the end: stepping back over the end is all
  // (the next read meets the end again), as a Fortran BACKSPACE does.
  if (at_eof_) {
    // Clearing the flag makes a second call step back over the last record.
    at_eof_ = false;
    return IO_OK;
  }
  const long p = std::ftell(fp_);
  if (p < 0) return fail(IO_ERROR_SYSTEM, "cannot tell the position");
  if (p == 0) return IO_OK;
  // The record before p ends at p-1 (its line end, or the last byte of a file without one);
  // it starts after the previous line end.
  long end = p - 1;
  long start = 0;
  char buf[4096];
  // Searches backwards in blocks for the line end before the record. Byte p-1 is left out, or the
  // record's own '\n' would be found: in "ab\ncd\n" p is 6, bytes 0 to 4 are searched, the hit is
  // at 2 and start becomes 3. Without a hit the record is the first one and start stays 0.
  while (end > 0) {
    const long from = end > static_cast<long>(sizeof buf) ? end - static_cast<long>(sizeof buf) : 0;
    const size_t n = static_cast<size_t>(end - from);
    if (std::fseek(fp_, from, SEEK_SET) != 0 || std::fread(buf, 1, n, fp_) != n)
      return fail(IO_ERROR_SYSTEM, "cannot read back");
    const void* hit = nullptr;
    for (size_t k = n; k > 0; --k)
      if (buf[k - 1] == '\n') {
        hit = &buf[k - 1];
        break;
      }
    if (hit) {
      start = from + (static_cast<const char*>(hit) - buf) + 1;
      break;
    }
    end = from;
  }
  if (std::fseek(fp_, start, SEEK_SET) != 0) return fail(IO_ERROR_SYSTEM, "cannot seek");
  // recno_ can be 0 here if the stream was attached in the middle of a file.
  if (recno_ > 0) --recno_;
  return IO_OK;
}

// ------------------------------------------------------------------------------------------
// Formatted reading.

namespace {

// The characters of a numeric field with blanks handled: ignored (BN) or, after the first
// non-blank, zeros (BZ).
void clean_field(std::string_view field, bool blank_zero, std::string& out) {
  out.clear();
  bool started = false;
  for (char c : field) {
    if (c == ' ' || c == '\t') {
      // "1 2 " becomes "1020" with BZ and "12" with BN; leading blanks are dropped in both. A
      // blank field gives an empty text, which the numeric reads take as 0.
      if (blank_zero && started) out += '0';
      continue;
    }
    started = true;
    out += c;
  }
}

}  // namespace

// Lives for one read_items() call; the strings are members so that their buffers are reused from
// field to field.
struct text_read_ops {
  text_reader& r;
  std::string clean;
  std::string canon;
  std::string why;

  // Turns the 0-based col into 1-based columns: col 4 with five characters reads "columns 5-9".
  io_stat field_error(io_stat s, const fmt_op& op, size_t col, std::string_view field, const std::string& what) {
    return r.fail(s, "columns " + std::to_string(col + 1) + "-" + std::to_string(col + field.size()) + " (" +
                         desc_name(op) + ") \"" + std::string(field) + "\": " + what);
  }

  // Cuts the field at pos out of the record and stores it in element k. field is a view into
  // line_, so no new record may be read while it is in use.
  io_stat read_field(const fmt_op& op, size_t& pos, bool blank_zero, const item& it, size_t k) {
    const std::string& line = r.line_;
    // Width: given, or for A without width the destination's length (a std::string: the rest).
    size_t w = static_cast<size_t>(op.w);
    if (op.code == fmt_op::A && !op.w_given) {
      if (it.kind == item::CHARS) w = it.len;
      else w = pos < line.size() ? line.size() - pos : 0;
    }
    if (!op.w_given && op.code != fmt_op::A) return r.fail(IO_ERROR_FORMAT, desc_name(op) + " without a width");
    // parse() accepts I0, but an input field needs a width to be cut out.
    if (w == 0 && op.code != fmt_op::A) return r.fail(IO_ERROR_FORMAT, "width 0 on input");
    const size_t col = pos;
    const std::string_view rec(line);
    // substr() throws for a start past the end, hence the test. A field that runs over the end is
    // shortened, so BZ adds no zeros for the missing columns.
    const std::string_view field = col < rec.size() ? rec.substr(col, w) : std::string_view();
    // Advances by the full width even when the field was shortened, so later fields keep their
    // columns.
    pos += w;

    fmt_op::code_t code = op.code;
    if (code == fmt_op::G) {
      if (is_int_kind(it.kind)) code = fmt_op::I;
      else if (is_logical_kind(it.kind)) code = fmt_op::L;
      else if (is_text_kind(it.kind)) code = fmt_op::A;
      else code = fmt_op::F;
    }
    if (code == fmt_op::A) {
      if (!is_text_kind(it.kind))
        return r.fail(IO_ERROR_DATA, desc_name(op) + " for a " + kind_name(it.kind) + " item");
      // Refused and not cut: A10 into a CHARACTER*8 fails even if the extra columns are blank.
      if (it.kind == item::CHARS && w > it.len)
        return field_error(IO_ERROR_TOO_LONG, op, col, field,
                           "field wider than its CHARACTER*" + std::to_string(it.len) + " destination");
      // Beyond the record end a text field reads blanks.
      if (it.kind == item::STRING && field.size() < w) {
        std::string padded(field);
        padded.resize(w, ' ');
        return store_text(it, k, padded, why) == IO_OK ? IO_OK : r.fail(IO_ERROR_DATA, why);
      }
      const io_stat s = store_text(it, k, field, why);
      return s == IO_OK ? IO_OK : r.fail(s, why);
    }
    // Numeric and logical fields must start inside the record: I5 on "  12" reads 12, but on an
    // empty record it fails and does not give 0.
    if (col >= rec.size())
      return r.fail(IO_ERROR_RECORD, "field " + desc_name(op) + " at column " + std::to_string(col + 1) +
                                         " lies beyond the end of the record (" + std::to_string(rec.size()) +
                                         " characters)");
    if (code == fmt_op::L) {
      if (!is_logical_kind(it.kind))
        return r.fail(IO_ERROR_DATA, desc_name(op) + " for a " + kind_name(it.kind) + " item");
      // Blanks are dropped whatever BN or BZ says, since inserted zeros have no place in a logical
      // text.
      clean_field(field, false, clean);
      bool v = false;
      if (!parse_logical_text(clean, v)) return field_error(IO_ERROR_DATA, op, col, field, "not a logical value");
      store_logical(it, k, v);
      return IO_OK;
    }
    clean_field(field, blank_zero, clean);
    if (code == fmt_op::I) {
      if (!is_int_kind(it.kind))
        return r.fail(IO_ERROR_DATA, desc_name(op) + " for a " + kind_name(it.kind) + " item");
      int64_t v = 0;
      // A blank field skips the parse and stores the 0 that v starts with.
      if (!clean.empty() && parse_int_text(clean, v, why) != IO_OK) return field_error(IO_ERROR_DATA, op, col, field, why);
      if (store_int(it, k, v, why) != IO_OK) return field_error(IO_ERROR_DATA, op, col, field, why);
      return IO_OK;
    }
    // F, E, D, ES
    if (!is_real_kind(it.kind)) return r.fail(IO_ERROR_DATA, desc_name(op) + " for a " + kind_name(it.kind) + " item");
    // op.d applies when the field has no decimal point: F6.2 reads "  1234" as 12.34.
    if (clean.empty()) {
      canon = "0";
    } else if (parse_real_text(clean, op.d, canon, why) != IO_OK) {
      return field_error(IO_ERROR_DATA, op, col, field, why);
    }
    if (store_real(it, k, canon, why) != IO_OK) return field_error(IO_ERROR_DATA, op, col, field, why);
    return IO_OK;
  }
};

io_stat text_reader::begin_read(std::span<const item> items) {
  if (!fp_) return IO_ERROR_SYSTEM;
  // Checked before next_line(), so a refused call consumes no record.
  for (const item& it : items)
    if (!it.writable && it.n > 0) return fail(IO_ERROR_DATA, "a read into a constant item");
  at_eof_ = false;
  // One record is read even for an empty list, which therefore skips a record.
  const io_stat s = next_line();
  return s == IO_END ? fail(IO_END, "") : s;
}

// Format operations drive the loop and data operations take elements from cur. Elements stored
// before a failure keep their new values.
io_stat text_reader::read_items(const format& f, std::span<const item> items) {
  // fp_ is tested first so that the reason left by detach() is not overwritten.
  if (fp_ && !f.ok()) return fail(IO_ERROR_FORMAT, f.error());
  io_stat s = begin_read(items);
  if (s != IO_OK) return s;
  text_read_ops ops{*this, {}, {}, {}};
  elem_cursor cur(items);
  fmt_walk walk(f);
  size_t pos = 0;
  // A copy, so BN and BZ hold to the end of this call, across records too, but not for the next
  // one.
  bool blank_zero = blank_zero_;
  for (;;) {
    const fmt_op* op = walk.next();
    if (!op) {
      if (cur.done()) break;
      // Without a data descriptor the loop would take record after record and serve no element.
      if (!f.has_data()) return fail(IO_ERROR_FORMAT, "format \"" + f.text() + "\" has no data descriptor for the list");
      s = next_line();
      if (s == IO_END) return fail(IO_END, "inside a read that needs more records");
      if (s != IO_OK) return s;
      pos = 0;
      // With (2I5) and five elements, three records are read, holding 2, 2 and 1 of them.
      walk.revert();
      continue;
    }
    if (op->is_data()) {
      // The list is checked when a data operation comes up, so controls before it still run:
      // (I5,/,I5) with one element reads a second record.
      if (cur.done()) break;
      s = ops.read_field(*op, pos, blank_zero, cur.cur(), cur.k);
      if (s != IO_OK) return s;
      cur.next();
      continue;
    }
    switch (op->code) {
      case fmt_op::SLASH:
        // The walk returns a repeated slash once per count, so 2/ moves on two records.
        s = next_line();
        if (s == IO_END) return fail(IO_END, "inside a read that needs more records");
        if (s != IO_OK) return s;
        pos = 0;
        break;
      case fmt_op::X:
      case fmt_op::TR:
      case fmt_op::T:
      // pos may go past the record end without an error; read_field() decides what that means for
      // the next field.
      case fmt_op::TL: move_position(*op, pos); break;
      case fmt_op::BN: blank_zero = false; break;
      case fmt_op::BZ: blank_zero = true; break;
      case fmt_op::COLON:
        // Ends the read before the controls that follow: (I5,:,/,I5) with one element leaves the
        // second record unread.
        if (cur.done()) return IO_OK;
        break;
      // Raised when the walk gets here, even if the list is already served.
      case fmt_op::LIT: return fail(IO_ERROR_FORMAT, "literal text in an input format");
      default: break;
    }
  }
  return IO_OK;
}

}  // namespace fortio
