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
// format uses a conversion that is never allowed (%n).
bool msg_format_checked(char* out, size_t out_size, const char* fmt, const msg_arg* args, size_t nargs);

// Back ends of the templates below.
void vesk_msg_args(pgs_status code, const char* module, const msg_arg* args, size_t nargs);
void vesk_msgf_args(const pgs_status& code, const char* module, const msg_arg* args, size_t nargs);
const char* vesk_printf_args(const char* fmt, const msg_arg* args, size_t nargs);
void kovni_printf_args(const char* fmt, const msg_arg* args, size_t nargs);

// Logs the message of `code` for `module`, expanded with the arguments.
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

// A free-form line into the report log; returns the text as written.
template <class... A>
const char* vesk_printf(const char* fmt, const A&... a) {
  const msg_arg args[] = {make_msg_arg(a)..., msg_arg{}};
  return vesk_printf_args(fmt, args, sizeof...(A));
}

// Logs 81938465 with the module, the logical identifier and the name of its version 1.
void vesk_file_msg(uint32_t lid, const char* module);

// Number and real to text for messages built from texts.
struct msg_text64 {
  char s[64];
  operator const char*() const { return s; }
};
msg_text64 i2s(const int32_t& n);
msg_text64 r2s(const float& x, const char* descriptor);

// Console and environment hooks: the first three do nothing in production; opening or
// closing a file by path ends the run.
void kovni_init();
void kovni_rusage(const char* title, int final_flag);
template <class... A>
void kovni_printf(const char* fmt, const A&... a) {
  const msg_arg args[] = {make_msg_arg(a)..., msg_arg{}};
  kovni_printf_args(fmt, args, sizeof...(A));
}
[[noreturn]] void kovni_open(const char* path, const char* mode);
[[noreturn]] void kovni_close(const char* path);

// Logs 106524689 and ends the process with exit status 1.
[[noreturn]] void vesk_abnormal_exit();
