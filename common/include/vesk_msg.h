// Status messages and logging: every diagnostic of every program goes through these.
//
// vesk_msg(code, module, args...) looks up the format of the code in the message files,
// expands it with the arguments and hands the text to the status log. The arguments are
// captured with their types, and every conversion of the format is checked against the
// type of the argument it consumes before anything is expanded: a format that does not fit
// its arguments (or a code without a format) is logged as a fixed text carrying the code,
// the module and the arguments, without using the format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pgs_types.h"

// One captured argument of a message.
struct msg_arg {
  enum kind_t : uint8_t { NONE, SIGNED, UNSIGNED, FLOATING, TEXT, POINTER } kind = NONE;
  union {
    long long i;
    unsigned long long u;
    double d;
    const char* s;
    const void* p;
  };
  msg_arg() : i(0) {}
};

template <class T>
msg_arg make_msg_arg(const T& v) {
  using D = std::remove_cvref_t<T>;
  msg_arg a;
  if constexpr (std::is_same_v<D, bool>) {
    a.kind = msg_arg::SIGNED;
    a.i = v ? 1 : 0;
  } else if constexpr (std::is_enum_v<D>) {
    using U = std::underlying_type_t<D>;
    if constexpr (std::is_signed_v<U>) {
      a.kind = msg_arg::SIGNED;
      a.i = static_cast<long long>(v);
    } else {
      a.kind = msg_arg::UNSIGNED;
      a.u = static_cast<unsigned long long>(v);
    }
  } else if constexpr (std::is_integral_v<D>) {
    if constexpr (std::is_signed_v<D>) {
      a.kind = msg_arg::SIGNED;
      a.i = static_cast<long long>(v);
    } else {
      a.kind = msg_arg::UNSIGNED;
      a.u = static_cast<unsigned long long>(v);
    }
  } else if constexpr (std::is_floating_point_v<D>) {
    a.kind = msg_arg::FLOATING;
    a.d = static_cast<double>(v);
  } else if constexpr (std::is_same_v<D, std::string>) {
    a.kind = msg_arg::TEXT;
    a.s = v.c_str();
  } else if constexpr (std::is_convertible_v<const T&, const char*>) {
    a.kind = msg_arg::TEXT;
    a.s = static_cast<const char*>(v);
  } else if constexpr (std::is_pointer_v<D> || std::is_array_v<D>) {
    a.kind = msg_arg::POINTER;
    a.p = static_cast<const void*>(v);
  } else {
    static_assert(sizeof(T) == 0, "vesk_msg: unsupported argument type");
  }
  return a;
}

// Expands fmt with args into out (at most out_size-1 characters, always NUL-terminated,
// longer expansions cut). Returns false, leaving out empty, when a conversion does not fit
// the type of its argument, when there are too few or too many arguments, or when the
// format uses a conversion that is never allowed (%n, positional "%1$d", wide "%ls",
// widths or precisions above 4096).
// Accepted: %d %i %u %o %x %X %c with any length modifier take any integer (a negative value
// under an unsigned conversion prints as the type the modifier names: %x of -1 is ffffffff,
// %hhx ff, %lx 16 f's); %f %F %e %E %g %G %a %A take a float or double; %s a text (a null
// text prints "(null)"); %p a pointer or text; '*' width and precision take an integer.
// Each conversion is written on its own by snprintf with an argument of its C type.
// A %c of 0 writes nothing.
bool msg_format_checked(char* out, size_t out_size, const char* fmt, const msg_arg* args, size_t nargs);

// Back ends of the templates below.
void vesk_msg_args(pgs_status code, const char* module, const msg_arg* args, size_t nargs);
void vesk_msgf_args(const pgs_status& code, const char* module, const msg_arg* args, size_t nargs);
const char* vesk_printf_args(const char* fmt, const msg_arg* args, size_t nargs);
void kovni_printf_args(const char* fmt, const msg_arg* args, size_t nargs);

// Logs the message of `code` for `module`, expanded with the arguments (at most 480
// characters), into the status log, and "<prefix>{text}" to the console hook (prefix I_, W_,
// E_, F_ by level, else "Msg"). A code without a format, or a format that does not fit the
// arguments, is logged as a fixed text instead:
//   (code <code>: no message text) module <module>; arguments: <a1> | <a2> ...
//   (code <code>: format does not fit the arguments) module <module>; arguments: ...; format: "<format>"
// (texts quoted and cut at 200 characters, reals with nine digits); the report log gets the
// diagnostic lines.
template <class... A>
void vesk_msg(pgs_status code, const char* module, const A&... a) {
  const msg_arg args[] = {make_msg_arg(a)..., msg_arg{}};
  vesk_msg_args(code, module, args, sizeof...(A));
}

// The same with every argument a ready-made text; the module's "(...)" tail is cut.
template <class... S>
void vesk_msgf(const pgs_status& code, const char* module, const S&... texts) {
  static_assert((std::is_convertible_v<const S&, const char*> && ...),
                "vesk_msgf: every argument is a text");
  const msg_arg args[] = {make_msg_arg(static_cast<const char*>(texts))..., msg_arg{}};
  vesk_msgf_args(code, module, args, sizeof...(S));
}

// A free-form line into the report log; returns the text as written (a static buffer,
// valid until the next call). A format that is exactly "%s" cuts its text at 120
// characters; trailing white space and leading line breaks are dropped. A format that does
// not fit its arguments is written as plain text followed by " [arguments: ...]".
template <class... A>
const char* vesk_printf(const char* fmt, const A&... a) {
  const msg_arg args[] = {make_msg_arg(a)..., msg_arg{}};
  return vesk_printf_args(fmt, args, sizeof...(A));
}

// Messages held back: while a thread holds its messages in a msg_hold (msg_hold_on),
// vesk_msg and vesk_msgf on that thread keep the code, the module and the arguments (texts
// copied) instead of logging them, and so are the lines the toolkit logs from that thread
// (where the toolkit holds them: toolkit_extensions.h); release() logs them, in the order they
// were made, on the calling thread. Work shared out over threads (run_items) holds the
// messages of each piece of work and releases the holds in the order one thread would have
// made the messages. A hold keeps its storage for the next use.
class msg_hold {
 public:
  bool empty() const { return msgs_.empty(); }
  void release();
  void add(pgs_status code, const char* module, const msg_arg* args, size_t nargs, bool formatted_text);
  // A line of the toolkit's status log (its text as made).
  void add_line(pgs_status code, const char* text, const char* module);

 private:
  void discard();
  struct held {
    pgs_status code;
    bool f;             // made by vesk_msgf
    bool line;          // a toolkit line (its text the one argument)
    size_t module;      // offset in text_
    size_t first_arg;   // index in args_
    size_t nargs;
  };
  std::vector<held> msgs_;
  std::vector<msg_arg> args_;   // texts as offsets into text_ (kind TEXT, u the offset + 1; 0 null)
  std::string text_;
};
// Holds the messages of the calling thread in `hold` from now on (nullptr: logs them again).
void msg_hold_on(msg_hold* hold);

// Logs 81938465 with the module, the logical identifier and the name of its version 1.
void vesk_file_msg(uint32_t lid, const char* module);

// Number and real to text for messages built from texts.
struct msg_text64 {
  char s[64];
  operator const char*() const { return s; }
};
// i2s: n as in an I6 field without its blanks ("******" outside -99999..999999).
// r2s: x under a Fortran edit descriptor (Fw.d, Ew.d[Ee], Dw.d, ESw.d[Ee], Gw.d[Ee], any
// case, at most 16 characters) without leading and trailing blanks; "10." gets
// a "0", one trailing zero after a decimal digit is dropped ("12.50" -> "12.5"); forms with
// an exponent keep every digit. An unknown descriptor, or a result wider than 16 characters,
// gives 16 asterisks. Both texts end in a NUL inside the blank-padded 64 characters.
msg_text64 i2s(const int32_t& n);
msg_text64 r2s(const float& x, const char* descriptor);
// The field r2s starts from: x written with the descriptor exactly as a Fortran formatted
// WRITE writes it (w characters, or the minimal width for F0.d). Returns its length, or -1
// (out = "") for a descriptor it does not know or a field that does not fit out_size.
int msg_fortran_edit(float x, const char* descriptor, char* out, size_t out_size);

// Console and environment hooks: the first three do nothing in production; opening or
// closing a file by path ends the run.
void kovni_init();
void kovni_rusage(const char* title, int final_flag);
template <class... A>
void kovni_printf(const char* fmt, const A&... a) {
  const msg_arg args[] = {make_msg_arg(a)..., msg_arg{}};
  kovni_printf_args(fmt, args, sizeof...(A));
}
// The console behind kovni_printf: none in production (lines are dropped). A development
// build or a test may install one; it receives each expanded line.
using kovni_console_fn = void (*)(const char* line);
void kovni_set_console(kovni_console_fn fn);
[[noreturn]] void kovni_open(const char* path, const char* mode);
[[noreturn]] void kovni_close(const char* path);

// Logs 106524689 and ends the process through vesk_fatal_exit.
[[noreturn]] void vesk_abnormal_exit();

// The one way a program ends on a fatal condition, after its fatal message is logged: the
// products still open are closed (what was written stays readable) and the process exits
// with status 1.
[[noreturn]] void vesk_fatal_exit();
// A hook that vesk_fatal_exit runs in place of the exit (it must not return). The fuzz
// targets throw from it back to the fuzzer, so that a reader refusing its input is an
// ordinary outcome there. Null (the default) keeps the exit.
using vesk_fatal_hook_fn = void (*)();
void vesk_set_fatal_hook(vesk_fatal_hook_fn fn);
