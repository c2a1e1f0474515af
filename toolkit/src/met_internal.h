// Inside the metadata layer: the parsed form of ODL text, value delivery into the caller's
// bounded slots, and the layer's own status-log lines.
#pragma once
#include <cstdarg>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pgs_met.h"

namespace metodl {

// One value as written: a number keeps its literal text, a quoted text its content (escapes
// removed), a bare word its characters.
struct value {
  enum kind_t { INT, REAL, TEXT, WORD } kind = TEXT;
  std::string text;
};
using value_list = std::vector<value>;

struct param {
  std::string key;
  value_list values;
};

struct node {
  bool is_group = false;   // GROUP (true) or OBJECT (false); the document root is a group
  std::string name;
  std::vector<param> params;
  std::vector<node> children;
  int line = 0;

  // The values of keyword `key` (any case), or null.
  const value_list* find(std::string_view key) const;
  // The first value of keyword `key` as text, or "" when absent.
  std::string text_of(std::string_view key) const;
};

// Parses ODL text into root's children and params. On failure returns false with the line
// and a short reason.
bool parse(std::string_view text, node& root, int& err_line, std::string& err);

bool iequals(std::string_view a, std::string_view b);
std::string upper(std::string_view s);

// Splits "Name.12" into "Name" and 12; a name without a numeric suffix gives instance 0.
// A suffix of digits that is out of range (0, or above 999999) gives instance -1.
void split_instance(std::string_view name, std::string& base, long& instance);

// Writes one value in ODL form (texts quoted and escaped).
void append_value(std::string& out, const value& v, bool as_text);
// The shortest text that reads back to the same double, with a '.' or an exponent.
std::string double_text(double d);

// Copies values into the caller's slots (bounded); returns the status.
pgs_status deliver(const value_list& values, PGSt_MET_Out* out, const char* name, const char* module);

// The value list of parameter `name` in a written (read-back) document: a plain attribute
// ("Name" or "Name.k") or a product-specific attribute found by its name. Null when absent.
const value_list* find_stored(const node& root, std::string_view name);

// Largest metadata text file read whole (a configuration file or a ".met" file; real ones hold
// tens of kilobytes).
inline constexpr long k_max_text_file = 16L * 1024 * 1024;
// Reads a whole text file of at most k_max_text_file bytes. False when it cannot be read, with
// *too_large set when it is larger than that.
bool read_text_file(const std::string& path, std::string& out, bool* too_large);

}  // namespace metodl

// A line in the status log for one of the layer's codes, with the details of the failure.
void met_log(pgs_status code, const char* module, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
