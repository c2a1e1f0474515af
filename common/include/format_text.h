// printf-style formatting into a std::string; the compiler checks the format against the
// arguments at every call. (Status messages take their formats from the message registry
// instead; see vesk_msg.h.)
#pragma once
#include <string>

[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...);
