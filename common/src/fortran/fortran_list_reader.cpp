// List-directed and namelist reads (see fortran_io.h).
#include <cctype>
#include <string>

#include "fortran_internal.h"

namespace fortio {

using namespace detail;

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The elements of a namelist object that an assignment covers: per dimension the first
// index (0-based) and the count; n1 is the extent of the first dimension.
struct section {
  long lo[2];
  long cnt[2];
  long n1;
  size_t size() const { return static_cast<size_t>(cnt[0] * cnt[1]); }
  size_t offset(size_t k) const {
    const long i1 = lo[0] + static_cast<long>(k) % cnt[0];
    const long i2 = lo[1] + static_cast<long>(k) / cnt[0];
    return static_cast<size_t>(i1 + i2 * n1);
  }
};

// Parses "i", "i:j", "i,j" (each part a number or a range) against the object's dimensions.
// IO_ERROR_NAME for a subscript that does not suit the object or lies outside it.
io_stat parse_section(const std::string& sub, const nl_var& var, section& sec) {
  const long dims[2] = {var.dim1, var.dim2 > 0 ? var.dim2 : 1};
  const int rank = var.dim2 > 0 ? 2 : 1;
  long lo[2] = {1, 1}, hi[2] = {1, 1};
  bool range[2] = {false, false};
  size_t p = 0;
  auto blank = [&] {
    while (p < sub.size() && (sub[p] == ' ' || sub[p] == '\t')) ++p;
  };
  auto number = [&](long& out) {
    blank();
    size_t q = p;
    if (q < sub.size() && (sub[q] == '-' || sub[q] == '+')) ++q;
    const size_t digits = q;
    while (q < sub.size() && std::isdigit(static_cast<unsigned char>(sub[q]))) ++q;
    if (q == digits || q - p > 9) return false;
    out = std::stol(sub.substr(p, q - p));
    p = q;
    blank();
    return true;
  };
  int n = 0;
  for (;;) {
    if (n == rank || !number(lo[n])) return IO_ERROR_NAME;
    hi[n] = lo[n];
    if (p < sub.size() && sub[p] == ':') {
      ++p;
      if (!number(hi[n])) return IO_ERROR_NAME;
      range[n] = true;
    }
    ++n;
    if (p >= sub.size()) break;
    if (sub[p] != ',') return IO_ERROR_NAME;
    ++p;
  }
  if (n != rank) return IO_ERROR_NAME;
  const bool element = !range[0] && !range[1];
  for (int d = 0; d < rank; ++d) {
    if (element) hi[d] = dims[d];
    if (lo[d] < 1 || lo[d] > dims[d] || hi[d] < lo[d] || hi[d] > dims[d]) return IO_ERROR_NAME;
    sec.lo[d] = lo[d] - 1;
    sec.cnt[d] = hi[d] - lo[d] + 1;
  }
  return IO_OK;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

// Values of list-directed and namelist input, taken from the records of a text_reader.
struct list_scanner {
  text_reader& r;
  std::string& line;
  bool namelist;
  size_t pos = 0;
  std::string tok;
  std::string canon;
  std::string why;

  list_scanner(text_reader& reader, std::string& l, bool nml) : r(reader), line(l), namelist(nml) {}

  bool blank(char c) const { return c == ' ' || c == '\t'; }

  // Skips blanks, record ends and (in a namelist) comments up to the next character.
  io_stat skip_space() {
    for (;;) {
      while (pos < line.size() && blank(line[pos])) ++pos;
      if (pos < line.size() && !(namelist && line[pos] == '!')) return IO_OK;
      const io_stat s = r.next_line();
      if (s != IO_OK) return s;
      pos = 0;
    }
  }
  // Blanks inside the current record only.
  void skip_blanks_here() {
    while (pos < line.size() && blank(line[pos])) ++pos;
  }

  bool ends_token(char c) const { return blank(c) || c == ',' || c == '/' || (namelist && (c == '!' || c == '&' || c == '$')); }

  // A quoted text starting at pos (the quote); it may go on over record ends.
  io_stat quoted(std::string& out) {
    const char q = line[pos++];
    out.clear();
    for (;;) {
      if (pos >= line.size()) {
        const io_stat s = r.next_line();
        if (s == IO_END) return r.fail(IO_ERROR_DATA, "the file ends inside a quoted text");
        if (s != IO_OK) return s;
        pos = 0;
        continue;
      }
      const char c = line[pos++];
      if (c == q) {
        if (pos < line.size() && line[pos] == q) {
          out += q;
          ++pos;
          continue;
        }
        return IO_OK;
      }
      out += c;
    }
  }

  // In a namelist: does an object name (followed by "=" or a subscript and "=") start at pos?
  bool name_ahead() const {
    if (!namelist || pos >= line.size() || !ident_start(line[pos])) return false;
    size_t k = pos;
    while (k < line.size() && ident_char(line[k])) ++k;
    while (k < line.size() && blank(line[k])) ++k;
    if (k < line.size() && line[k] == '(') {
      const size_t close = line.find(')', k);
      if (close == std::string::npos) return false;
      k = close + 1;
      while (k < line.size() && blank(line[k])) ++k;
    }
    return k < line.size() && line[k] == '=';
  }

  // One value at pos: *repeat (1, or r of "r*"), null (an "r*" with nothing after it),
  // quoted and the text in tok.
  io_stat value(long& repeat, bool& null, bool& is_quoted) {
    repeat = 1;
    null = false;
    is_quoted = false;
    // "r*" prefix.
    size_t k = pos;
    while (k < line.size() && std::isdigit(static_cast<unsigned char>(line[k]))) ++k;
    if (k > pos && k < line.size() && line[k] == '*') {
      std::string digits = line.substr(pos, k - pos);
      if (digits.size() > 9) return r.fail(IO_ERROR_DATA, "repeat count " + digits + " too large");
      repeat = std::stol(digits);
      if (repeat < 1) return r.fail(IO_ERROR_DATA, "repeat count 0");
      pos = k + 1;
      if (pos >= line.size() || ends_token(line[pos])) {
        null = true;
        return IO_OK;
      }
    }
    if (line[pos] == '\'' || line[pos] == '"') {
      is_quoted = true;
      return quoted(tok);
    }
    const size_t start = pos;
    while (pos < line.size() && !ends_token(line[pos])) ++pos;
    tok.assign(line, start, pos - start);
    return IO_OK;
  }

  // Stores the value in tok into element k of it.
  io_stat apply(const item& it, size_t k, bool is_quoted) {
    if (is_text_kind(it.kind)) {
      const io_stat s = store_text(it, k, tok, why);
      return s == IO_OK ? IO_OK : r.fail(s, why);
    }
    if (is_quoted) return r.fail(IO_ERROR_DATA, "quoted text '" + tok + "' for a " + kind_name(it.kind) + " item");
    if (is_logical_kind(it.kind)) {
      bool v = false;
      if (!parse_logical_text(tok, v)) return r.fail(IO_ERROR_DATA, "\"" + tok + "\" is not a logical value");
      store_logical(it, k, v);
      return IO_OK;
    }
    if (is_int_kind(it.kind)) {
      int64_t v = 0;
      if (parse_int_text(tok, v, why) != IO_OK || store_int(it, k, v, why) != IO_OK)
        return r.fail(IO_ERROR_DATA, why);
      return IO_OK;
    }
    if (parse_real_text(tok, 0, canon, why) != IO_OK || store_real(it, k, canon, why) != IO_OK)
      return r.fail(IO_ERROR_DATA, why);
    return IO_OK;
  }

  // After a value: one comma in the same record (with blanks around it) is its separator.
  bool take_comma() {
    skip_blanks_here();
    if (pos < line.size() && line[pos] == ',') {
      ++pos;
      return true;
    }
    return false;
  }
};

io_stat text_reader::read_list_items(std::span<const item> items) {
  io_stat s = begin_read(items);
  if (s != IO_OK) return s;
  list_scanner sc(*this, line_, false);
  elem_cursor cur(items);
  bool need_sep = false;   // a value was read and its separator not yet seen
  while (!cur.done()) {
    s = sc.skip_space();
    if (s == IO_END) return fail(IO_END, "inside a list-directed read");
    if (s != IO_OK) return s;
    const char c = line_[sc.pos];
    if (c == '/') return IO_OK;
    if (c == ',') {
      ++sc.pos;
      if (need_sep) {
        need_sep = false;
        continue;
      }
      cur.next();   // a null value
      continue;
    }
    long repeat = 1;
    bool null = false, quoted = false;
    s = sc.value(repeat, null, quoted);
    if (s != IO_OK) return s;
    if (static_cast<size_t>(repeat) > cur.left())
      return fail(IO_ERROR_DATA, "repeat count " + std::to_string(repeat) + " exceeds the " +
                                     std::to_string(cur.left()) + " items left");
    for (long n = 0; n < repeat; ++n) {
      if (!null) {
        s = sc.apply(cur.cur(), cur.k, quoted);
        if (s != IO_OK) return s;
      }
      cur.next();
    }
    need_sep = !sc.take_comma();
  }
  return IO_OK;
}

io_stat text_reader::read_namelist(std::string_view group, std::span<const nl_var> vars) {
  if (!fp_) return IO_ERROR_SYSTEM;
  at_eof_ = false;
  const std::string gname(group);
  // Find "&group" (or "$group") at the start of a record; other groups are passed over.
  list_scanner sc(*this, line_, true);
  for (;;) {
    const io_stat s = next_line();
    if (s == IO_END) return fail(IO_END, "namelist group &" + gname + " not found");
    if (s != IO_OK) return s;
    size_t k = 0;
    while (k < line_.size() && sc.blank(line_[k])) ++k;
    if (k >= line_.size() || (line_[k] != '&' && line_[k] != '$')) continue;
    size_t e = k + 1;
    while (e < line_.size() && ident_char(line_[e])) ++e;
    if (same_name(std::string_view(line_).substr(k + 1, e - k - 1), group)) {
      sc.pos = e;
      break;
    }
  }
  const long group_record = recno_;
  auto ended = [&](io_stat s) {
    if (s == IO_END)
      return fail(IO_ERROR_RECORD, "the file ends inside namelist group &" + gname + " (begun in record " +
                                       std::to_string(group_record) + ")");
    return s;
  };
  for (;;) {
    io_stat s = sc.skip_space();
    if (s != IO_OK) return ended(s);
    char c = line_[sc.pos];
    if (c == ',') {
      ++sc.pos;
      continue;
    }
    if (c == '/') return IO_OK;
    if (c == '&' || c == '$') {
      size_t e = sc.pos + 1;
      while (e < line_.size() && ident_char(line_[e])) ++e;
      const std::string_view word = std::string_view(line_).substr(sc.pos + 1, e - sc.pos - 1);
      if (same_name(word, "end") || (c == '$' && word.empty())) return IO_OK;
      return fail(IO_ERROR_DATA, "namelist group &" + gname + " is not ended before " + std::string(1, c) +
                                     std::string(word));
    }
    if (!ident_start(c)) return fail(IO_ERROR_DATA, std::string("unexpected '") + c + "' in namelist group &" + gname);
    size_t e = sc.pos;
    while (e < line_.size() && ident_char(line_[e])) ++e;
    const std::string name = line_.substr(sc.pos, e - sc.pos);
    sc.pos = e;
    const nl_var* var = nullptr;
    for (const nl_var& v : vars)
      if (v.name && same_name(v.name, name)) {
        var = &v;
        break;
      }
    if (!var) return fail(IO_ERROR_NAME, "\"" + name + "\" is not a member of namelist group &" + gname);
    // Subscripts: the elements the values go to, in storage order. Scalar subscripts
    // alone name an element and the values go on from it to the end of each dimension
    // (as the Fortran run time does); with a range "i:j" the scalar subscripts stay fixed.
    section sec{{0, 0}, {var->dim1 == 0 ? 1 : var->dim1, var->dim2 == 0 ? 1 : var->dim2}, var->dim1};
    sc.skip_blanks_here();
    if (sc.pos < line_.size() && line_[sc.pos] == '(') {
      if (var->dim1 == 0) return fail(IO_ERROR_NAME, "subscript on the scalar " + name);
      const size_t close = line_.find(')', sc.pos);
      if (close == std::string::npos) return fail(IO_ERROR_DATA, "')' missing after " + name);
      const std::string sub = line_.substr(sc.pos + 1, close - sc.pos - 1);
      sc.pos = close + 1;
      const io_stat st = parse_section(sub, *var, sec);
      if (st != IO_OK) return fail(st, "subscript (" + sub + ") " + (st == IO_ERROR_NAME ? "does not suit " : "of ") + name);
    }
    sc.skip_blanks_here();
    if (sc.pos >= line_.size() || line_[sc.pos] != '=') return fail(IO_ERROR_DATA, "'=' missing after " + name);
    ++sc.pos;
    // Values.
    const size_t limit = sec.size();
    size_t at = 0;
    bool need_sep = false;
    const item& it = var->target;
    for (;;) {
      s = sc.skip_space();
      if (s != IO_OK) return ended(s);
      c = line_[sc.pos];
      if (c == '/' || c == '&' || c == '$') break;
      if (c == ',') {
        ++sc.pos;
        if (need_sep) {
          need_sep = false;
          continue;
        }
        if (at >= limit) return fail(IO_ERROR_DATA, "more values than " + name + " holds");
        ++at;   // null value
        continue;
      }
      if (sc.name_ahead()) break;
      long repeat = 1;
      bool null = false, quoted = false;
      s = sc.value(repeat, null, quoted);
      if (s != IO_OK) return ended(s);
      if (at + static_cast<size_t>(repeat) > limit)
        return fail(IO_ERROR_DATA, "more values than " + name + " holds (" + std::to_string(limit) + ")");
      for (long n = 0; n < repeat; ++n, ++at)
        if (!null) {
          s = sc.apply(it, sec.offset(at), quoted);
          if (s != IO_OK) return s;
        }
      need_sep = !sc.take_comma();
    }
  }
}

}  // namespace fortio
