// Status messages and logging: vesk_msg, vesk_msgf, vesk_printf, vesk_file_msg, the kovni_
// hooks and vesk_abnormal_exit.
//
// Message formats come from the message files, so they are checked before use: the format
// is walked conversion by conversion, each conversion is matched against the type of the
// argument it consumes, and each is expanded on its own by snprintf with a conversion text
// rebuilt from the checked parts and an argument of the matching C type. A format that does
// not fit its arguments is never expanded; the message is logged as a fixed text carrying
// the code, the module and the arguments instead.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pgs_pc.h"
#include "pgs_smf.h"
#include "toolkit_extensions.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

constexpr size_t k_msg_max = PGS_SMF_MAX_MSG_SIZE;  // 480
constexpr size_t k_printf_buf = 4810;
constexpr size_t k_module_max = 63;
constexpr size_t k_arg_text_max = 200;  // an argument text shown in a fixed text
constexpr int k_width_max = 4096;        // larger widths and precisions are refused

// Status codes: status_codes.h (msg/common_msg.msgdef).

kovni_console_fn g_console = nullptr;

// Bounded appender into a caller's buffer.
struct out_buf {
  char* s;
  size_t size;  // including the NUL
  size_t len = 0;
  out_buf(char* b, size_t n) : s(b), size(n) { s[0] = '\0'; }
  size_t room() const { return size - 1 - len; }
  void put(const char* p, size_t n) {
    if (n > room()) n = room();
    std::memcpy(s + len, p, n);
    len += n;
    s[len] = '\0';
  }
  void put(const char* p) { put(p, std::strlen(p)); }
  [[gnu::format(printf, 2, 3)]] void putf(const char* fmt, ...) {
    char tmp[512];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(tmp, sizeof tmp, fmt, args);
    va_end(args);
    if (n > 0) put(tmp, static_cast<size_t>(n) < sizeof tmp ? static_cast<size_t>(n) : sizeof tmp - 1);
  }
};

bool is_integer(const msg_arg& a) { return a.kind == msg_arg::SIGNED || a.kind == msg_arg::UNSIGNED; }

// Value of an integer argument for a '*' width or precision, clamped to what is allowed.
bool star_value(const msg_arg& a, int* v) {
  if (!is_integer(a)) return false;
  long long x = a.kind == msg_arg::SIGNED ? a.i : (a.u > LLONG_MAX ? LLONG_MAX : static_cast<long long>(a.u));
  if (x > k_width_max) x = k_width_max;
  if (x < -k_width_max) x = -k_width_max;
  *v = static_cast<int>(x);
  return true;
}

// Bits of the integer type a length modifier names (for negative values under unsigned
// conversions, which print as that type would).
int length_bits(const char* len) {
  if (std::strcmp(len, "hh") == 0) return 8;
  if (std::strcmp(len, "h") == 0) return 16;
  if (len[0] == '\0') return 32;
  return 64;
}

// Writes one checked conversion. spec is "%<flags>[*][.*]<ll|><conv>", one conversion of a
// registered format that the parser matched with the argument's type: the only format this
// file does not write as a literal.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class T>
void put_conv(out_buf& o, const char* spec, bool has_w, int w, bool has_p, int p, T v) {
  if (o.room() == 0) return;
  char* dst = o.s + o.len;
  const size_t cap = o.room() + 1;
  int n;
  if (has_w && has_p) {
    n = std::snprintf(dst, cap, spec, w, p, v);
  } else if (has_w) {
    n = std::snprintf(dst, cap, spec, w, v);
  } else if (has_p) {
    n = std::snprintf(dst, cap, spec, p, v);
  } else {
    n = std::snprintf(dst, cap, spec, v);
  }
  if (n < 0) {
    dst[0] = '\0';
    return;
  }
  o.len += static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1;
  o.s[o.len] = '\0';
}
#pragma GCC diagnostic pop

// Renders the arguments for a fixed text: integers in decimal, reals with nine digits,
// texts quoted (at most 200 characters), pointers in hex.
void put_args(out_buf& o, const msg_arg* args, size_t nargs) {
  if (nargs == 0) {
    o.put("none");
    return;
  }
  for (size_t i = 0; i < nargs; ++i) {
    if (i) o.put(" | ");
    const msg_arg& a = args[i];
    switch (a.kind) {
      case msg_arg::SIGNED: o.putf("%lld", a.i); break;
      case msg_arg::UNSIGNED: o.putf("%llu", a.u); break;
      case msg_arg::FLOATING: o.putf("%.9g", a.d); break;
      case msg_arg::TEXT:
        if (!a.s) {
          o.put("(null)");
        } else {
          o.put("\"");
          o.put(a.s, strnlen(a.s, k_arg_text_max));
          o.put("\"");
        }
        break;
      case msg_arg::POINTER: o.putf("%p", a.p); break;
      default: o.put("?"); break;
    }
  }
}

// The fixed text that stands for a message whose format is missing or does not fit.
void fallback_text(char* out, size_t size, const char* reason, pgs_status code, const char* module,
                   const msg_arg* args, size_t nargs, const char* fmt) {
  out_buf o(out, size);
  o.putf("(code %ld: %s) module ", static_cast<long>(code), reason);
  o.put(module ? module : "(none)", module ? strnlen(module, k_module_max) : 6);
  o.put("; arguments: ");
  put_args(o, args, nargs);
  if (fmt) {
    o.put("; format: \"");
    o.put(fmt, strnlen(fmt, k_msg_max));
    o.put("\"");
  }
}

const char* level_prefix(pgs_status code) {
  switch (PGS_SMF_TestStatusLevel(code)) {
    case PGS_LEVEL_USER_INFO: return "I_";
    case PGS_LEVEL_WARNING: return "W_";
    case PGS_LEVEL_ERROR: return "E_";
    case PGS_LEVEL_FATAL: return "F_";
    default: return "Msg";
  }
}

// Files the text in the report log; a failure goes to the console hook.
void report(const char* text) {
  const pgs_status s = PGS_SMF_GenerateStatusReport(text);
  if (s != PGS_S_SUCCESS) kovni_printf("Error %ld in PGS_SMF_GenerateStatusReport(\"%s\");\n", s, text);
}

thread_local msg_hold* t_hold = nullptr;

// The common body of vesk_msg and vesk_msgf; `who` is "vesk_msg()" or "vesk_msgf()".
void log_message(pgs_status code, const char* module, const msg_arg* args, size_t nargs, const char* who) {
  if (t_hold) {
    t_hold->add(code, module, args, nargs, std::strcmp(who, "vesk_msgf()") == 0);
    return;
  }
  char fmt[PGS_SMF_MAX_MSGBUF_SIZE];
  char text[k_msg_max + 1];
  const pgs_status looked = PGS_SMF_GetMsgByCode(code, fmt);
  if (looked != PGS_S_SUCCESS) {
    vesk_printf("Problem with PGS_SMF_GetMsgByCode() in %s", who);
    vesk_printf("Trying to handle code %ld, GetMsgByCode() returned %ld", code, looked);
    vesk_printf("Check that this code is contained in a \".msg\" file in the directory $PGSMSG");
    fallback_text(text, sizeof text, "no message text", code, module, args, nargs, nullptr);
  } else if (!msg_format_checked(text, sizeof text, fmt, args, nargs)) {
    report(std::strcmp(who, "vesk_msgf()") == 0 ? "Error Expanding format in vesk_msgf():"
                                                : "Error Expanding format in vesk_msg():");
    fallback_text(text, sizeof text, "format does not fit the arguments", code, module, args, nargs, fmt);
  }
  const pgs_status set = PGS_SMF_SetDynamicMsg(code, text, module);
  if (set != PGS_S_SUCCESS) {
    vesk_printf("Problem with PGS_SMF_SetDynamicMsg() in %s\n", who);
    vesk_printf("trying to handle code %ld\nPGS_SMF_SetDynamicMsg() returned %ld\n", code, set);
  }
  kovni_printf("%s{%s}\n", level_prefix(code), text);
}

}  // namespace

bool msg_format_checked(char* out, size_t out_size, const char* fmt, const msg_arg* args, size_t nargs) {
  if (!out || out_size == 0) return false;
  out_buf o(out, out_size);
  if (!fmt) return false;
  size_t ai = 0;
  const char* p = fmt;
  while (*p) {
    if (*p != '%') {
      const char* q = std::strchr(p, '%');
      const size_t n = q ? static_cast<size_t>(q - p) : std::strlen(p);
      o.put(p, n);
      p += n;
      continue;
    }
    ++p;
    if (*p == '%') {
      o.put("%", 1);
      ++p;
      continue;
    }
    // flags
    char flags[8];
    size_t nf = 0;
    for (; *p && std::strchr("-+ #0", *p); ++p)
      if (!std::memchr(flags, *p, nf) && nf < sizeof flags - 1) flags[nf++] = *p;
    flags[nf] = '\0';
    // width
    bool has_w = false;
    int w = 0;
    if (*p == '*') {
      if (ai >= nargs || !star_value(args[ai], &w)) goto bad;
      ++ai;
      has_w = true;
      ++p;
    } else if (*p >= '1' && *p <= '9') {
      long v = 0;
      while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > k_width_max) goto bad;
        ++p;
      }
      if (*p == '$') goto bad;  // positional arguments are not supported
      w = static_cast<int>(v);
      has_w = true;
    }
    // precision
    bool has_p = false;
    int prec = 0;
    if (*p == '.') {
      ++p;
      has_p = true;
      if (*p == '*') {
        if (ai >= nargs || !star_value(args[ai], &prec)) goto bad;
        ++ai;
        ++p;
      } else {
        long v = 0;
        while (*p >= '0' && *p <= '9') {
          v = v * 10 + (*p - '0');
          if (v > k_width_max) goto bad;
          ++p;
        }
        prec = static_cast<int>(v);
      }
    }
    // length modifier
    char len[3] = {0, 0, 0};
    if ((p[0] == 'h' && p[1] == 'h') || (p[0] == 'l' && p[1] == 'l')) {
      len[0] = p[0];
      len[1] = p[1];
      p += 2;
    } else if (*p && std::strchr("hlLjztq", *p)) {
      len[0] = *p++;
    }
    const char conv = *p;
    if (!conv) goto bad;
    ++p;
    if (ai >= nargs) goto bad;
    {
      const msg_arg& a = args[ai++];
      char spec[32];
      const char* wpart = has_w ? "*" : "";
      const char* ppart = has_p ? ".*" : "";
      switch (conv) {
        case 'd':
        case 'i':
          if (!is_integer(a)) goto bad;
          if (a.kind == msg_arg::SIGNED || a.u <= static_cast<unsigned long long>(LLONG_MAX)) {
            const long long v = a.kind == msg_arg::SIGNED ? a.i : static_cast<long long>(a.u);
            std::snprintf(spec, sizeof spec, "%%%s%s%slld", flags, wpart, ppart);
            put_conv(o, spec, has_w, w, has_p, prec, v);
          } else {
            std::snprintf(spec, sizeof spec, "%%%s%s%sllu", flags, wpart, ppart);
            put_conv(o, spec, has_w, w, has_p, prec, a.u);
          }
          break;
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
          if (!is_integer(a)) goto bad;
          unsigned long long v = a.u;
          if (a.kind == msg_arg::SIGNED) {
            v = static_cast<unsigned long long>(a.i);
            const int bits = length_bits(len);
            if (a.i < 0 && bits < 64 && a.i >= -(1LL << (bits - 1))) v &= (1ULL << bits) - 1;
          }
          std::snprintf(spec, sizeof spec, "%%%s%s%sll%c", flags, wpart, ppart, conv);
          put_conv(o, spec, has_w, w, has_p, prec, v);
          break;
        }
        case 'c': {
          if (!is_integer(a)) goto bad;
          const long long v = a.kind == msg_arg::SIGNED ? a.i : static_cast<long long>(a.u & 0xFF);
          const int c = static_cast<int>(v & 0xFF);
          if (c == 0) break;  // a NUL would end the text
          std::snprintf(spec, sizeof spec, "%%%s%sc", flags, wpart);
          put_conv(o, spec, has_w, w, false, 0, c);
          break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
          if (a.kind != msg_arg::FLOATING) goto bad;
          std::snprintf(spec, sizeof spec, "%%%s%s%s%c", flags, wpart, ppart, conv);
          put_conv(o, spec, has_w, w, has_p, prec, a.d);
          break;
        case 's': {
          if (a.kind != msg_arg::TEXT || len[0] != '\0') goto bad;
          const char* s = a.s ? a.s : "(null)";
          // Never read further into the text than the message can hold.
          int limit = static_cast<int>(o.room());
          if (has_p && prec >= 0 && prec < limit) limit = prec;
          std::snprintf(spec, sizeof spec, "%%%s%s.*s", flags, wpart);
          put_conv(o, spec, has_w, w, true, limit, s);
          break;
        }
        case 'p':
          if (a.kind != msg_arg::POINTER && a.kind != msg_arg::TEXT) goto bad;
          std::snprintf(spec, sizeof spec, "%%%s%sp", flags, wpart);
          put_conv(o, spec, has_w, w, false, 0, a.kind == msg_arg::POINTER ? a.p : static_cast<const void*>(a.s));
          break;
        default:  // %n and everything unknown
          goto bad;
      }
    }
  }
  if (ai != nargs) goto bad;
  return true;
bad:
  out[0] = '\0';
  return false;
}

namespace {
void hold_toolkit_line(void* ctx, pgs_status code, const char* text, const char* module) {
  static_cast<msg_hold*>(ctx)->add_line(code, text, module);
}
}  // namespace

void msg_hold_on(msg_hold* hold) {
  t_hold = hold;
  toolkit_hold_lines(hold ? hold_toolkit_line : nullptr, hold);
}

void msg_hold::add_line(pgs_status code, const char* text, const char* module) {
  const msg_arg a = make_msg_arg(text ? text : "");
  add(code, module, &a, 1, false);
  msgs_.back().line = true;
}

void msg_hold::add(pgs_status code, const char* module, const msg_arg* args, size_t nargs, bool formatted_text) {
  auto keep = [this](const char* s) -> size_t {
    if (!s) return 0;
    const size_t at = text_.size();
    text_.append(s);
    text_.push_back('\0');
    return at + 1;
  };
  msgs_.push_back({code, formatted_text, false, keep(module), args_.size(), nargs});
  for (size_t k = 0; k < nargs; ++k) {
    msg_arg a = args[k];
    if (a.kind == msg_arg::TEXT) a.u = keep(a.s);
    args_.push_back(a);
  }
}

void msg_hold::discard() {
  msgs_.clear();
  args_.clear();
  text_.clear();
}

void msg_hold::release() {
  msg_hold* const own = t_hold;
  msg_hold_on(nullptr);
  std::vector<msg_arg> args;
  for (const held& m : msgs_) {
    args.assign(args_.begin() + static_cast<std::ptrdiff_t>(m.first_arg),
                args_.begin() + static_cast<std::ptrdiff_t>(m.first_arg + m.nargs));
    for (msg_arg& a : args)
      if (a.kind == msg_arg::TEXT) a.s = a.u ? text_.c_str() + (a.u - 1) : nullptr;
    if (m.line) {
      PGS_SMF_SetDynamicMsg(m.code, args[0].s, m.module ? text_.c_str() + (m.module - 1) : nullptr);
      continue;
    }
    log_message(m.code, m.module ? text_.c_str() + (m.module - 1) : nullptr, args.data(), args.size(),
                m.f ? "vesk_msgf()" : "vesk_msg()");
  }
  discard();
  msg_hold_on(own);
}

void vesk_msg_args(pgs_status code, const char* module, const msg_arg* args, size_t nargs) {
  log_message(code, module, args, nargs, "vesk_msg()");
}

void vesk_msgf_args(const pgs_status& code, const char* module, const msg_arg* args, size_t nargs) {
  // The module name ends before its first parenthesis and holds at most 63 characters.
  char name[k_module_max + 1];
  size_t n = 0;
  if (module)
    while (n < k_module_max && module[n] && module[n] != '(' && module[n] != ')') ++n;
  if (module) std::memcpy(name, module, n);
  name[n] = '\0';
  log_message(code, name, args, nargs, "vesk_msgf()");
}

const char* vesk_printf_args(const char* fmt, const msg_arg* args, size_t nargs) {
  static char buf[k_printf_buf + 1];
  std::memset(buf, 0, sizeof buf);
  const char* use = (fmt && std::strcmp(fmt, "%s") == 0) ? "%.120s" : fmt;
  if (!msg_format_checked(buf, sizeof buf, use, args, nargs)) {
    report("Error Expanding format in vesk_printf():");
    // The format is shown as plain text, followed by the arguments it did not fit.
    out_buf o(buf, k_msg_max + 1);
    if (fmt) o.put(fmt, strnlen(fmt, k_msg_max));
    o.put(" [arguments: ");
    put_args(o, args, nargs);
    o.put("]");
  }
  // Trailing white space goes; leading line breaks (and a blank before a line break) too.
  size_t n = std::strlen(buf);
  while (n > 0 && (buf[n - 1] == ' ' || buf[n - 1] == '\t' || buf[n - 1] == '\n' || buf[n - 1] == '\r' ||
                   buf[n - 1] == '\f' || buf[n - 1] == '\v'))
    buf[--n] = '\0';
  size_t start = 0;
  while (buf[start] == '\n' || buf[start] == '\r' || (buf[start] == ' ' && buf[start + 1] == '\n')) ++start;
  if (start) std::memmove(buf, buf + start, n - start + 1);
  const pgs_status s = PGS_SMF_GenerateStatusReport(buf);
  if (s != PGS_S_SUCCESS) kovni_printf("Error %ld in PGS_SMF_GenerateStatusReport(\"%s\"\n", s, buf);
  kovni_printf("LOG:{%s}\n", buf);
  return buf;
}

void kovni_set_console(kovni_console_fn fn) { g_console = fn; }

void kovni_printf_args(const char* fmt, const msg_arg* args, size_t nargs) {
  if (!g_console) return;
  char line[k_printf_buf + 1];
  if (!msg_format_checked(line, sizeof line, fmt, args, nargs)) {
    out_buf o(line, sizeof line);
    if (fmt) o.put(fmt, strnlen(fmt, k_msg_max));
    o.put(" [arguments: ");
    put_args(o, args, nargs);
    o.put("]");
  }
  g_console(line);
}

void kovni_init() {}

void kovni_rusage(const char* title, int final_flag) {}

void kovni_open(const char* path, const char* mode) {
  vesk_msgf(VESK_BY_PATH_FILE_IO, "kovni_open()", "open", path ? path : "(null)");
  vesk_abnormal_exit();
}

void kovni_close(const char* path) {
  vesk_msgf(VESK_BY_PATH_FILE_IO, "kovni_close()", "close", path ? path : "(null)");
  vesk_abnormal_exit();
}

void vesk_file_msg(uint32_t lid, const char* module) {
  char name[PGS_PC_PATH_MAX];
  int32_t version = 1;
  if (PGS_PC_GetReference(static_cast<int32_t>(lid), &version, name) != PGS_S_SUCCESS)
    std::snprintf(name, sizeof name, "(no filename for lid %u version %d)", lid, 1);
  vesk_msg(VESK_FILE_NAME_V1, module, module ? module : "(none)", lid, name);
}

void vesk_abnormal_exit() {
  vesk_msg(VESK_ABNORMAL_EXIT, "vesk_abnormal_exit");
  vesk_fatal_exit();
}

namespace {
vesk_fatal_hook_fn g_fatal_hook = nullptr;
}  // namespace

void vesk_set_fatal_hook(vesk_fatal_hook_fn fn) { g_fatal_hook = fn; }

void vesk_fatal_exit() {
  if (g_fatal_hook) g_fatal_hook();
  // The one exit of a fatal end. Exiting runs the exit handlers: the swath writer's handler
  // (installed when it opens its first product) closes every product still open, so what was
  // written stays readable, and the toolkit's logs are flushed.
  std::exit(1);
}
