// ODL text: parsing, value text forms, bounded delivery of values and read-back lookup.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "met_internal.h"
#include "pgs_smf.h"

// Turns ODL text into a tree of nodes, writes single values back as ODL, and copies or finds
// values for callers. The lexer hands characters and words to parse_scalar and parse_value, and
// parse hangs their results on the innermost open node. deliver converts stored value text into
// the caller's int, double or text slots, while find_stored searches a parsed tree by attribute
// name. Pointers returned by the lookups lead into the tree and last only as long as it stays
// unchanged. met_log formats into a fixed buffer, so a long message is cut before it reaches the
// status log.
void met_log(pgs_status code, const char* module, const char* fmt, ...) {
  char text[PGS_SMF_MAX_MSGBUF_SIZE];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  PGS_SMF_SetDynamicMsg(code, text, module);
}

namespace metodl {

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// bytes above 127 can be.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// When a keyword occurs twice in a node, the first one counts.
const value_list* node::find(std::string_view key) const {
  for (const param& p : params)
    if (iequals(p.key, key)) return &p.values;
  return nullptr;
}

// An absent keyword and one with an empty list both give "", so use find where the difference
// matters. Of a list such as (3, 4) only "3" is returned.
std::string node::text_of(std::string_view key) const {
  const value_list* v = find(key);
  return (v && !v->empty()) ? (*v)[0].text : std::string();
}

// If the file cannot be opened, out keeps its old content; after a later failure it is empty.
bool read_text_file(const std::string& path, std::string& out, bool* too_large) {
  if (too_large) *too_large = false;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  char chunk[65536];
  size_t n = 0;
  bool ok = true;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    // Tested before the append, so out never grows past the limit, whatever size the file has.
    if (out.size() + n > static_cast<size_t>(k_max_text_file)) {
      if (too_large) *too_large = true;
      ok = false;
      break;
    }
    out.append(chunk, n);
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  if (!ok) out.clear();
  return ok;
}

void split_instance(std::string_view name, std::string& base, long& instance) {
  const size_t dot = name.rfind('.');
  instance = 0;
  base.assign(name);
  // No dot, or a dot at the very end, leaves the whole name as base with instance 0. So does a
  // suffix with a non-digit: "Name.v2" stays "Name.v2", while "A.1.5" splits into "A.1" and 5.
  if (dot == std::string_view::npos || dot + 1 >= name.size()) return;
  const std::string_view suffix = name.substr(dot + 1);
  for (char c : suffix)
    if (!std::isdigit(static_cast<unsigned char>(c))) return;
  base.assign(name.substr(0, dot));
  // Six digits reach at most 999999, so the sum below cannot overflow a long.
  if (suffix.size() > 6) {
    instance = -1;
    return;
  }
  long k = 0;
  for (char c : suffix) k = k * 10 + (c - '0');
  instance = k >= 1 ? k : -1;
}

// ---------------------------------------------------------------------------------------
// Parsing

namespace {

// Limits both the nesting of lists and that of groups and objects, and with it the recursion depth
// of the functions that walk the tree.
constexpr int kMaxDepth = 64;

// i is the next unread character and line the line it is on. Code that moves i over a newline by
// itself has to count it, as parse_scalar does inside quotes.
struct lexer {
  std::string_view s;
  size_t i = 0;
  int line = 1;

  void skip_space() {
    for (;;) {
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) {
        if (s[i] == '\n') ++line;
        ++i;
      }
      if (i + 1 < s.size() && s[i] == '/' && s[i + 1] == '*') {
        const size_t e = s.find("*/", i + 2);
        // A comment that is not closed swallows the rest of the text. Otherwise the loop runs
        // again, as more space or another comment may follow.
        const size_t stop = e == std::string_view::npos ? s.size() : e + 2;
        for (size_t k = i; k < stop; ++k)
          if (s[k] == '\n') ++line;
        i = stop;
        continue;
      }
      // A NUL ends the text (attribute buffers may carry one).
      if (i < s.size() && s[i] == '\0') i = s.size();
      return;
    }
  }
  bool at_end() {
    skip_space();
    return i >= s.size();
  }
  static bool delim(char c) {
    return c == '=' || c == '(' || c == ')' || c == '{' || c == '}' || c == ',' || c == '"' || c == '\'' ||
           std::isspace(static_cast<unsigned char>(c)) || c == '\0';
  }
  char peek() {
    skip_space();
    // The NUL returned at the end equals none of the characters the callers compare with, so they
    // need no separate end test.
    return i < s.size() ? s[i] : '\0';
  }
  // A bare word (keyword, name, number).
  std::string word() {
    skip_space();
    const size_t b = i;
    while (i < s.size() && !delim(s[i])) {
      if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') break;
      ++i;
    }
    // Empty when a delimiter comes next or the text has ended; this is how callers notice a
    // missing keyword, name or value.
    return std::string(s.substr(b, i - b));
  }
};

// Accepts an optional sign, digits with an optional point, and an optional exponent. "-1.5e3",
// "1." and ".5" pass, "." and "1e" do not. integer has a meaning only when the result is true.
bool is_number(const std::string& w, bool& integer) {
  if (w.empty()) return false;
  size_t k = 0;
  if (w[k] == '+' || w[k] == '-') ++k;
  size_t digits = 0;
  while (k < w.size() && std::isdigit(static_cast<unsigned char>(w[k]))) ++k, ++digits;
  integer = true;
  if (k < w.size() && w[k] == '.') {
    integer = false;
    ++k;
    while (k < w.size() && std::isdigit(static_cast<unsigned char>(w[k]))) ++k, ++digits;
  }
  if (digits == 0) return false;
  if (k < w.size() && (w[k] == 'e' || w[k] == 'E')) {
    integer = false;
    ++k;
    if (k < w.size() && (w[k] == '+' || w[k] == '-')) ++k;
    size_t ed = 0;
    while (k < w.size() && std::isdigit(static_cast<unsigned char>(w[k]))) ++k, ++ed;
    if (ed == 0) return false;
  }
  return k == w.size();
}

bool parse_scalar(lexer& lx, value& v, std::string& err) {
  const char c = lx.peek();
  if (c == '"' || c == '\'') {
    const char q = c;
    ++lx.i;
    std::string t;
    bool closed = false;
    while (lx.i < lx.s.size()) {
      const char d = lx.s[lx.i++];
      if (d == '\n') ++lx.line;
      if (q == '"' && d == '\\' && lx.i < lx.s.size() && (lx.s[lx.i] == '"' || lx.s[lx.i] == '\\')) {
        t.push_back(lx.s[lx.i++]);
        continue;
      }
      if (d == q) {
        closed = true;
        break;
      }
      t.push_back(d);
    }
    if (!closed) {
      err = "unterminated quoted text";
      return false;
    }
    v.kind = q == '"' ? value::TEXT : value::WORD;
    v.text = std::move(t);
    return true;
  }
  std::string w = lx.word();
  if (w.empty()) {
    err = "value expected";
    return false;
  }
  // Units after a number ("<km>") are dropped.
  if (lx.peek() == '<') {
    // A '<' without a closing '>' is left unread, and the next read has to deal with it.
    const size_t e = lx.s.find('>', lx.i);
    if (e != std::string_view::npos) lx.i = e + 1;
  }
  bool integer = false;
  if (is_number(w, integer)) {
    v.kind = integer ? value::INT : value::REAL;
  } else {
    v.kind = value::WORD;
  }
  v.text = std::move(w);
  return true;
}

// Adds to out rather than replacing it, which is how nested lists end up flat: (1, (2, 3)) gives
// three values. A value without brackets gives a list of one.
bool parse_value(lexer& lx, value_list& out, std::string& err, int depth = 0) {
  const char c = lx.peek();
  if (c == '(' || c == '{') {
    if (depth >= kMaxDepth) {
      err = "lists nested too deep";
      return false;
    }
    const char close = c == '(' ? ')' : '}';
    ++lx.i;
    // An empty list is valid and adds nothing. This is the only place for it, because after a
    // comma a value must follow: "(1, )" fails in parse_scalar with "value expected".
    if (lx.peek() == close) {
      ++lx.i;
      return true;
    }
    for (;;) {
      const char d = lx.peek();
      if (d == '(' || d == '{') {
        // A nested list is flattened.
        if (!parse_value(lx, out, err, depth + 1)) return false;
      } else {
        value v;
        if (!parse_scalar(lx, v, err)) return false;
        out.push_back(std::move(v));
      }
      const char e = lx.peek();
      if (e == ',') {
        ++lx.i;
        continue;
      }
      // Only the bracket that matches the opening one ends the list, so "(1}" is an error.
      if (e == close) {
        ++lx.i;
        return true;
      }
      err = "',' or closing bracket expected in a list";
      return false;
    }
  }
  value v;
  if (!parse_scalar(lx, v, err)) return false;
  out.push_back(std::move(v));
  return true;
}

}  // namespace

bool parse(std::string_view text, node& root, int& err_line, std::string& err) {
  lexer lx{text};
  root = node{};
  root.is_group = true;
  // Holds the open nodes with the root at the bottom; params and children go to the one on top.
  // The nodes copy what they need, so the text may be dropped after the call.
  std::vector<node*> stack{&root};
  err.clear();
  while (!lx.at_end()) {
    // at_end has already skipped space and comments, so this is the line of the keyword itself.
    const int line = lx.line;
    const std::string key = lx.word();
    if (key.empty()) {
      err_line = line;
      err = "keyword expected";
      return false;
    }
    const std::string ukey = upper(key);
    // What follows END is ignored, but nodes still open at that point are caught by the check
    // after the loop.
    if (ukey == "END") break;
    const bool is_end = ukey == "END_GROUP" || ukey == "END_OBJECT";
    std::string name;
    if (is_end) {
      if (lx.peek() == '=') {
        ++lx.i;
        name = lx.word();
      }
      node* top = stack.back();
      // With only the root left there is nothing to close. The kind must match as well: END_OBJECT
      // does not close a GROUP.
      if (stack.size() == 1 || top->is_group != (ukey == "END_GROUP")) {
        err_line = line;
        err = ukey + " without a matching start";
        return false;
      }
      // The name after an END keyword is optional, but one that is given must match the open node
      // in any letter case.
      if (!name.empty() && !iequals(name, top->name)) {
        err_line = line;
        err = ukey + " = " + name + " closes " + top->name;
        return false;
      }
      stack.pop_back();
      continue;
    }
    if (lx.peek() != '=') {
      err_line = line;
      err = "'=' expected after " + key;
      return false;
    }
    ++lx.i;
    if (ukey == "GROUP" || ukey == "OBJECT") {
      name = lx.word();
      if (name.empty()) {
        err_line = line;
        err = ukey + " without a name";
        return false;
      }
      // The stack includes the root, so 64 levels below it are allowed and the 65th is refused.
      if (static_cast<int>(stack.size()) > kMaxDepth) {
        err_line = line;
        err = "nesting too deep";
        return false;
      }
      node n;
      n.is_group = ukey == "GROUP";
      n.name = std::move(name);
      n.line = line;
      stack.back()->children.push_back(std::move(n));
      // This pointer stays valid while the node is open: its parent's children vector grows only
      // when the parent is on top again, and by then this entry has been popped.
      stack.push_back(&stack.back()->children.back());
      continue;
    }
    param p;
    p.key = key;
    if (!parse_value(lx, p.values, err)) {
      // The line where reading the value stopped, which can lie below the keyword when a list or
      // text spans several lines.
      err_line = lx.line;
      return false;
    }
    stack.back()->params.push_back(std::move(p));
  }
  if (stack.size() != 1) {
    err_line = lx.line;
    err = "GROUP or OBJECT " + stack.back()->name + " is not closed";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Writing values

std::string double_text(double d) {
  char buf[64];
  // The shortest form of a double has far fewer than 64 characters, so r.ec needs no test.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  // Without this, 5.0 would be written as "5" and read back as an integer. A form like "1e+20"
  // already has an exponent, and the 'n' leaves inf and nan as they are.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// With as_text a number is quoted too, so a text attribute whose MCF value is the bare word 12
// comes out as "12". Words that are not numbers are quoted in either case.
void append_value(std::string& out, const value& v, bool as_text) {
  if (!as_text && (v.kind == value::INT || v.kind == value::REAL)) {
    out += v.text;
    return;
  }
  out.push_back('"');
  for (char c : v.text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// ---------------------------------------------------------------------------------------
// Delivery into the caller's slots

namespace {

bool text_to_long(const std::string& t, long long& v) {
  size_t b = 0, e = t.size();
  while (b < e && std::isspace(static_cast<unsigned char>(t[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(t[e - 1]))) --e;
  if (b == e) return false;
  const char* first = t.data() + b;
  // from_chars does not accept a leading '+'.
  if (*first == '+') ++first;
  auto r = std::from_chars(first, t.data() + e, v);
  // The whole text must be used up, so "12abc" fails, and so does a number too large for long
  // long.
  return r.ec == std::errc() && r.ptr == t.data() + e;
}

bool text_to_double(const std::string& t, double& v) {
  size_t b = 0, e = t.size();
  while (b < e && std::isspace(static_cast<unsigned char>(t[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(t[e - 1]))) --e;
  if (b == e) return false;
  std::string w = t.substr(b, e - b);
  bool integer = false;
  // strtod alone would also take hexadecimal numbers, "inf" and "nan"; this check keeps to ODL
  // number forms.
  if (!is_number(w, integer)) return false;
  errno = 0;
  char* end = nullptr;
  v = std::strtod(w.c_str(), &end);
  // A number too large for a double, such as 1e999, becomes infinite in strtod and is refused
  // here.
  return end == w.c_str() + w.size() && std::isfinite(v);
}

}  // namespace

pgs_status deliver(const value_list& values, PGSt_MET_Out* out, const char* name, const char* module) {
  // text_size matters only for text slots, so callers reading numbers may leave it unset.
  if (!out || !out->data || out->count < 1 || (out->kind == PGSd_MET_TEXT && out->text_size < 1)) {
    met_log(PGSMET_E_ARGS, module, "Invalid argument for attribute %s", name);
    return PGSMET_E_ARGS;
  }
  // Reset early, so that a failure does not leave a count from an earlier call.
  out->found = 0;
  if (values.empty()) {
    met_log(PGSMET_E_NOT_SET, module, "Attribute %s holds no value", name);
    return PGSMET_E_NOT_SET;
  }
  const size_t n = std::min(values.size(), static_cast<size_t>(out->count));
  bool cut = n < values.size();
  for (size_t k = 0; k < n; ++k) {
    const value& v = values[k];
    switch (out->kind) {
      case PGSd_MET_TEXT: {
        char* slot = static_cast<char*>(out->data) + k * static_cast<size_t>(out->text_size);
        // One byte is kept for the NUL: with text_size 5, "ABCDEF" arrives as "ABCD" and cut is
        // set.
        const size_t len = std::min(v.text.size(), static_cast<size_t>(out->text_size - 1));
        if (len < v.text.size()) cut = true;
        std::memcpy(slot, v.text.data(), len);
        slot[len] = '\0';
        break;
      }
      case PGSd_MET_INT: {
        long long i = 0;
        double d = 0;
        bool ok = false;
        // An integer is tried first for text and words; if that fails, or for a real, the number
        // must be whole. So "3" and 3.0 both give 3, while 3.5 is a type error.
        if (v.kind == value::REAL || ((v.kind == value::TEXT || v.kind == value::WORD) && !text_to_long(v.text, i))) {
          ok = text_to_double(v.text, d) && d == std::floor(d) && d >= INT32_MIN && d <= INT32_MAX;
          i = static_cast<long long>(d);
        } else {
          ok = text_to_long(v.text, i) && i >= INT32_MIN && i <= INT32_MAX;
        }
        if (!ok) {
          met_log(PGSMET_E_TYPE, module, "Value %s of attribute %s cannot be read as %s", v.text.c_str(), name, "a 32-bit integer");
          // k slots before this one are already filled: for ("1", "x", "3") found is 1 and the
          // first slot holds 1.
          out->found = static_cast<int32_t>(k);
          return PGSMET_E_TYPE;
        }
        static_cast<int32_t*>(out->data)[k] = static_cast<int32_t>(i);
        break;
      }
      case PGSd_MET_DOUBLE: {
        double d = 0;
        if (!text_to_double(v.text, d)) {
          met_log(PGSMET_E_TYPE, module, "Value %s of attribute %s cannot be read as %s", v.text.c_str(), name, "a number");
          out->found = static_cast<int32_t>(k);
          return PGSMET_E_TYPE;
        }
        static_cast<double*>(out->data)[k] = d;
        break;
      }
      default:
        met_log(PGSMET_E_ARGS, module, "Invalid argument for attribute %s", name);
        return PGSMET_E_ARGS;
    }
  }
  // Counts the slots filled, not the values stored: five values for three slots give 3. A cut is
  // only logged as a warning and the status stays success.
  out->found = static_cast<int32_t>(n);
  if (cut)
    met_log(PGSMET_W_VALUE_CUT, module, "Values of attribute %s cut to fit the caller's %d slot(s) of %d characters",
            name, static_cast<int>(out->count), static_cast<int>(out->text_size));
  return PGS_S_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Read-back lookup

namespace {

// Instance number written on a node ("CLASS = "3""), 0 when none.
long class_of(const node& n) {
  const std::string c = n.text_of("CLASS");
  long long k = 0;
  // The "M" of a configuration file is not a number and counts as no class. The upper bound is the
  // same 999999 that split_instance allows.
  if (!c.empty() && text_to_long(c, k) && k > 0 && k < 1000000) return static_cast<long>(k);
  return 0;
}

// First leaf object named `base` whose own class (or the nearest enclosing class) is
// `instance` (any when 0).
const value_list* find_object(const node& n, const std::string& base, long instance, long inherited) {
  // A node's own CLASS goes before the one passed down. A leaf without CLASS inside a container of
  // CLASS "2" therefore answers to Name.2.
  const long here = class_of(n) ? class_of(n) : inherited;
  for (const node& c : n.children) {
    const long cls = class_of(c) ? class_of(c) : here;
    if (!c.is_group && c.children.empty() && iequals(c.name, base) && (instance == 0 || cls == instance)) {
      // A matching leaf without VALUE does not end the search; the walk goes on in document order.
      if (const value_list* v = c.find("VALUE")) return v;
    }
    if (const value_list* v = find_object(c, base, instance, cls)) return v;
  }
  return nullptr;
}

// Product-specific attribute: the container holding an ADDITIONALATTRIBUTENAME whose value
// is `name`; its PARAMETERVALUE of the same instance.
const value_list* find_psa(const node& n, std::string_view name, long inherited) {
  const long here = class_of(n) ? class_of(n) : inherited;
  for (const node& c : n.children) {
    if (!c.is_group && c.children.empty() && iequals(c.name, "ADDITIONALATTRIBUTENAME")) {
      const value_list* v = c.find("VALUE");
      if (v && !v->empty() && iequals((*v)[0].text, name)) {
        const long cls = class_of(c) ? class_of(c) : here;
        // The search starts at the container n, so a PARAMETERVALUE nested below it is found too.
        // A name object of class 2 leads to the value of class 2; without a class the first one
        // found is taken.
        if (const value_list* pv = find_object(n, "PARAMETERVALUE", cls, here)) return pv;
      }
    }
  }
  // Runs after the name objects directly in n have been tried, so a match there goes before one
  // deeper down.
  for (const node& c : n.children) {
    if (c.children.empty()) continue;
    if (const value_list* v = find_psa(c, name, here)) return v;
  }
  return nullptr;
}

}  // namespace

const value_list* find_stored(const node& root, std::string_view name) {
  std::string base;
  long instance = 0;
  split_instance(name, base, instance);
  // A suffix out of range skips the plain lookup. The product-specific search takes the full name,
  // so an attribute whose own name ends in a dot and digits can still be found.
  if (instance >= 0) {
    if (const value_list* v = find_object(root, base, instance, 0)) return v;
  }
  return find_psa(root, name, 0);
}

}  // namespace metodl
