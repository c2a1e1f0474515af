// Parsing of Fortran format texts into a flat list of operations (see fortran_io.h).
#include <cctype>
#include <string>

#include "fortran_internal.h"

namespace fortio {

// Each result is a string literal, so the caller owns nothing and may keep the pointer. A value
// outside the cases falls through to the last return, so the result is not null for any input.
const char* io_stat_name(io_stat s) {
  switch (s) {
    case IO_OK: return "ok";
    case IO_END: return "end of file";
    case IO_ERROR_DATA: return "bad data";
    case IO_ERROR_RECORD: return "past the end of the record";
    case IO_ERROR_FRAME: return "bad record frame";
    case IO_ERROR_FORMAT: return "bad format";
    case IO_ERROR_TOO_LONG: return "too long";
    case IO_ERROR_NAME: return "bad name";
    case IO_ERROR_SYSTEM: return "system error";
  }
  return "unknown status";
}

namespace {

constexpr int32_t k_max_count = 1000000;   // largest repeat count, width or column

// Recursive descent over s: list() calls element(), which calls list() again for a group. ops and
// lits are references to the format's own buffers, so a failed parse can leave them partly filled.
struct parser {
  std::string_view s;
  size_t i = 0;
  std::vector<fmt_op>& ops;
  std::string& lits;
  std::string err;

  void skip_blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool at_end() {
    skip_blanks();
    return i >= s.size();
  }
  // Upper case makes descriptors case-blind, and '\0' at the end spares callers a bounds test. i
  // is moved past blanks, so a following ++i skips exactly the character seen.
  char peek() {
    skip_blanks();
    return i < s.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s[i]))) : '\0';
  }
  // The first message wins: when number() has failed with -2, a caller's more general fail()
  // leaves that text in place.
  bool fail(const std::string& what) {
    if (err.empty()) err = what + " at position " + std::to_string(i + 1) + " of \"" + std::string(s) + "\"";
    return false;
  }
  // An unsigned number; -1 when none, -2 (after fail) when too large.
  int32_t number() {
    skip_blanks();
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
    int64_t v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      v = v * 10 + (s[i] - '0');
      // Tested after each digit, so v stays far below the int64_t range: 1000000 passes, 1000001
      // fails.
      if (v > k_max_count) return fail("number too large"), -2;
      ++i;
    }
    return static_cast<int32_t>(v);
  }

  bool data(fmt_op::code_t code, int32_t rep) {
    fmt_op op;
    op.code = code;
    op.rep = rep;
    ++i;
    // ES has to be settled before the width is read, because number() would stop at the S and find
    // no digits.
    if (code == fmt_op::E && peek() == 'S') {
      op.code = fmt_op::ES;
      ++i;
    }
    const int32_t w = number();
    if (w == -2) return false;
    if (w >= 0) {
      op.w = w;
      op.w_given = true;
    }
    // A may lack a width; on input read_field() then derives it from the destination.
    const bool needs_w = op.code != fmt_op::A;
    if (needs_w && !op.w_given) return fail("descriptor without a width");
    if (op.code == fmt_op::I) {
      if (peek() == '.') {
        ++i;
        const int32_t m = number();
        if (m < 0) return fail("I descriptor without digits after the point");
        op.d = m;
        op.d_given = true;
      }
    } else if (op.code == fmt_op::F || op.code == fmt_op::E || op.code == fmt_op::D || op.code == fmt_op::ES ||
               op.code == fmt_op::G) {
      if (peek() != '.') return fail("real descriptor without .d");
      ++i;
      const int32_t d = number();
      if (d < 0) return fail("real descriptor without decimals");
      op.d = d;
      op.d_given = true;
      // E12.4E3 gives w 12, d 4 and e 3. After F or D an E is not taken here, and list() meets it
      // as a new descriptor.
      if ((op.code == fmt_op::E || op.code == fmt_op::ES || op.code == fmt_op::G) && peek() == 'E') {
        ++i;
        const int32_t e = number();
        if (e < 1) return fail("exponent width missing");
        op.e = e;
      }
    }
    ops.push_back(op);
    return true;
  }

  bool control(fmt_op::code_t code, int32_t w) {
    fmt_op op;
    op.code = code;
    op.w = w;
    ops.push_back(op);
    return true;
  }

  bool literal() {
    const char q = s[i++];
    std::string text;
    for (;;) {
      if (i >= s.size()) return fail("unterminated literal");
      if (s[i] == q) {
        // A doubled quote stands for one: 'it''s' yields it's. The other quote character is
        // ordinary text.
        if (i + 1 < s.size() && s[i + 1] == q) {
          text += q;
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      text += s[i++];
    }
    fmt_op op;
    op.code = fmt_op::LIT;
    // An offset and not a pointer, since lits may move when later literals are appended.
    op.lit_off = static_cast<uint32_t>(lits.size());
    op.lit_len = static_cast<uint32_t>(text.size());
    lits += text;
    ops.push_back(op);
    return true;
  }

  // One element of a list, with its optional repeat count.
  bool element(int depth) {
    const int32_t count = number();
    if (count == -2) return false;
    if (count == 0) return fail("repeat count 0");
    const char c = peek();
    if (c == '\0') return fail("descriptor missing");
    if (c == '(') {
      ++i;
      fmt_op g;
      g.code = fmt_op::GROUP;
      g.rep = count > 0 ? count : 1;
      const size_t at = ops.size();
      ops.push_back(g);
      if (!list(depth + 1)) return false;
      if (peek() != ')') return fail("')' missing");
      ++i;
      fmt_op end;
      end.code = fmt_op::END_GROUP;
      end.link = static_cast<int32_t>(at);
      ops[at].link = static_cast<int32_t>(ops.size());
      ops.push_back(end);
      return true;
    }
    if (c == '/') {
      ++i;
      fmt_op op;
      op.code = fmt_op::SLASH;
      op.rep = count > 0 ? count : 1;
      ops.push_back(op);
      return true;
    }
    if (c == 'X') {
      ++i;
      // The count becomes the width, so 3X is one operation that moves three columns, not three
      // repetitions.
      return control(fmt_op::X, count > 0 ? count : 1);
    }
    if (count > 0 && c != 'I' && c != 'F' && c != 'E' && c != 'D' && c != 'G' && c != 'A' && c != 'L') {
      if (c == 'P') return fail("scale factors (kP) are not supported");
      return fail("a repeat count before a descriptor that takes none");
    }
    const int32_t rep = count > 0 ? count : 1;
    switch (c) {
      case 'I': return data(fmt_op::I, rep);
      case 'F': return data(fmt_op::F, rep);
      case 'E': return data(fmt_op::E, rep);
      case 'D': return data(fmt_op::D, rep);
      case 'G': return data(fmt_op::G, rep);
      case 'A': return data(fmt_op::A, rep);
      case 'L': return data(fmt_op::L, rep);
      case ':': ++i; return control(fmt_op::COLON, 0);
      case '\'':
      case '"': return literal();
      case 'T': {
        ++i;
        fmt_op::code_t code = fmt_op::T;
        if (peek() == 'L') {
          code = fmt_op::TL;
          ++i;
        } else if (peek() == 'R') {
          code = fmt_op::TR;
          ++i;
        }
        const int32_t n = number();
        // Covers a missing count, 0 and the -2 of number(). move_position() relies on it: for T it
        // computes n - 1, which would wrap at 0.
        if (n < 1) return fail("tab descriptor without a count");
        return control(code, n);
      }
      case 'B': {
        ++i;
        const char b = peek();
        if (b == 'N' || b == 'Z') {
          ++i;
          return control(b == 'N' ? fmt_op::BN : fmt_op::BZ, 0);
        }
        return fail("unknown descriptor");
      }
      default: return fail("unknown descriptor");
    }
  }

  bool list(int depth) {
    // Level 0 is the outermost list, so groups nest at most 32 deep, which fits the 40 frames of
    // fmt_walk. A higher limit needs a larger stack there.
    if (depth > 32) return fail("groups nested too deeply");
    for (;;) {
      const char c = peek();
      if (c == '\0' || c == ')') return true;
      // Commas are skipped wherever an element may start, so "3X I5" and doubled commas parse too.
      if (c == ',') {
        ++i;
        continue;
      }
      if (!element(depth)) return false;
    }
  }
};

}  // namespace

bool format::parse(std::string_view text) {
  ops_.clear();
  lits_.clear();
  error_.clear();
  text_.assign(text);
  revert_ = 0;
  has_data_ = false;
  ok_ = false;
  parser p{text, 0, ops_, lits_, {}};
  bool outer = false;
  if (p.peek() == '(') {
    // "(list)" alone: its parentheses are the format's own, not a group.
    size_t depth = 0;
    size_t close = std::string_view::npos;
    bool quoted = false;
    char q = 0;
    // Looks for the ')' that matches the first '(', ignoring parentheses in quotes. A doubled
    // quote closes and reopens the text, which comes to the same.
    for (size_t k = p.i; k < text.size(); ++k) {
      const char c = text[k];
      if (quoted) {
        if (c == q) quoted = false;
        continue;
      }
      if (c == '\'' || c == '"') {
        quoted = true;
        q = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        close = k;
        break;
      }
    }
    // When more text follows, as in (I5)(A), the first pair is an ordinary group.
    if (close != std::string_view::npos && text.find_first_not_of(" \t", close + 1) == std::string_view::npos) {
      outer = true;
      ++p.i;
      // Only the end is cut off, so positions in error messages still count from the start of
      // text.
      p.s = text.substr(0, close);
    }
  }
  bool good = p.list(0);
  // list() also stops at a ')' that no group opened, so leftover text is caught here, as in (I5)).
  if (good && !p.at_end()) good = p.fail(outer ? "unexpected text" : "unbalanced ')'");
  if (!good) {
    error_ = p.err.empty() ? "malformed format \"" + text_ + "\"" : p.err;
    ops_.clear();
    return false;
  }
  // Reversion point: the last top-level group, else the start.
  int depth = 0;
  for (size_t k = 0; k < ops_.size(); ++k) {
    if (ops_[k].code == fmt_op::GROUP) {
      // Later groups overwrite earlier ones: (I5,2(F6.2),(A)) has its groups at 1 and 4, so
      // revert_ becomes 4. Pointing at the GROUP entry keeps its repeat count in force after a
      // reversion.
      if (depth == 0) revert_ = k;
      ++depth;
    } else if (ops_[k].code == fmt_op::END_GROUP) {
      --depth;
    } else if (ops_[k].is_data()) {
      has_data_ = true;
    }
  }
  ok_ = true;
  return true;
}

namespace detail {

const fmt_op* fmt_walk::next() {
  const auto& ops = f.ops();
  for (;;) {
    // pc stays on the operation until its last repetition is handed out, so 3I5 comes back three
    // times.
    if (reps_left > 0) {
      --reps_left;
      const fmt_op* op = &ops[pc];
      if (reps_left == 0) ++pc;
      return op;
    }
    if (pc >= ops.size()) return nullptr;
    const fmt_op& op = ops[pc];
    if (op.code == fmt_op::GROUP) {
      stack[depth++] = {pc, op.rep};
      ++pc;
      continue;
    }
    if (op.code == fmt_op::END_GROUP) {
      frame& fr = stack[depth - 1];
      // left includes the pass just finished: 2(I5) starts at 2, goes back once at 1 and leaves
      // the group at 0.
      if (--fr.left > 0) {
        pc = fr.group + 1;
      } else {
        --depth;
        ++pc;
      }
      continue;
    }
    if (op.is_data() || op.code == fmt_op::SLASH) {
      // element() refuses a count of 0, so rep is at least 1; with 0 this loop would not advance.
      reps_left = op.rep;
      continue;
    }
    ++pc;
    return &op;
  }
}

std::string desc_name(const fmt_op& op) {
  // Indexed by op.code, so the order must match the values of the codes up to L.
  static const char* names[] = {"I", "F", "E", "D", "ES", "G", "A", "L"};
  std::string s = op.code <= fmt_op::L ? names[op.code] : "?";
  if (op.w_given) s += std::to_string(op.w);
  if (op.d_given) {
    s += '.';
    s += std::to_string(op.d);
  }
  if (op.e > 0) {
    s += 'E';
    s += std::to_string(op.e);
  }
  return s;
}

}  // namespace detail

}  // namespace fortio
