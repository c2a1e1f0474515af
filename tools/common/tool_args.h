// Command-line pieces shared by the data synthesisers: the value of a "--name VALUE" option,
// a whole-text finite number, a table of numeric options, and a text file written whole.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

// The value after option argv[*i] (advancing *i to it); null when the option is the last
// argument.
inline const char* tool_option_value(int argc, char** argv, int* i) {
  if (*i + 1 >= argc) return nullptr;
  return argv[++*i];
}

// The whole text as a finite decimal number.
inline bool tool_number(const char* text, double* v) {
  char* end = nullptr;
  *v = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(*v);
}

// A numeric option and the variable it sets.
struct tool_number_option {
  const char* name;
  double* value;
};

enum class tool_match { none, taken, bad };

// Option `name` with value `text` against the table: `taken` when it is one of them and its
// value a number (stored), `bad` (after "<prog>: <name> needs a number, not "<text>"" on
// the standard error) when its value is not a number, `none` when it is not in the table.
template <size_t N>
tool_match tool_number_options(const char* prog, const std::string& name, const char* text,
                               const tool_number_option (&options)[N]) {
  for (const tool_number_option& o : options) {
    if (name != o.name) continue;
    if (!tool_number(text, o.value)) {
      std::fprintf(stderr, "%s: %s needs a number, not \"%s\"\n", prog, o.name, text);
      return tool_match::bad;
    }
    return tool_match::taken;
  }
  return tool_match::none;
}

// A text option and the variable it sets.
struct tool_text_option {
  const char* name;
  std::string* value;
};

// What a program's own handler made of an option that is in neither table.
enum class tool_other { taken, unknown, bad };

// Reads argv[first..] as "--name VALUE" pairs: numeric options into `numbers`, text options
// into `texts`, any other through other(name, value). Returns 0; or 2 after usage() when
// an option lacks its value or is unknown, or after the message of a bad value.
template <size_t N, size_t M, class Other>
int tool_read_options(int argc, char** argv, int first, const char* prog, const tool_number_option (&numbers)[N],
                      const tool_text_option (&texts)[M], Other other, void (*usage)()) {
  for (int i = first; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = tool_option_value(argc, argv, &i);
    if (!v) {
      usage();
      return 2;
    }
    const tool_match m = tool_number_options(prog, a, v, numbers);
    if (m == tool_match::bad) return 2;
    if (m == tool_match::taken) continue;
    bool text = false;
    for (const tool_text_option& t : texts)
      if (a == t.name) {
        *t.value = v;
        text = true;
        break;
      }
    if (text) continue;
    const tool_other o = other(a, v);
    if (o == tool_other::bad) return 2;
    if (o == tool_other::unknown) {
      usage();
      return 2;
    }
  }
  return 0;
}

// Writes the text as the whole file; false when it cannot be created or written.
inline bool tool_write_text(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  bool ok = f && std::fputs(text.c_str(), f) >= 0;
  if (f && std::fclose(f) != 0) ok = false;
  return ok;
}
