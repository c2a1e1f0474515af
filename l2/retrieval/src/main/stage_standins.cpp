// Stand-ins for the start-up services of the retrieval stages, until the stages themselves
// are built: each is deleted when its real routine joins the program. The namelist readers
// find their groups, in order, from the current position of the control file and pass over
// their items; the initialisers succeed without reading anything.
#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>

#include "fortran_io.h"
#include "l2_stage_startup.h"

namespace {

// Lower-case copy.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// True when the record opens group `group` ("&group" or "$group" after leading blanks).
bool opens_group(const std::string& record, const std::string& group) {
  const size_t at = record.find_first_not_of(" \t");
  if (at == std::string::npos || (record[at] != '&' && record[at] != '$')) return false;
  const std::string rest = lower(std::string_view(record).substr(at + 1));
  if (rest.compare(0, group.size(), group) != 0) return false;
  if (rest.size() == group.size()) return true;
  const char next = rest[group.size()];
  return next == ' ' || next == '\t' || next == '/';
}

// True when the record ends a group: a "/" outside quotes and comments, or "&end"/"$end".
bool ends_group(const std::string& record, bool first) {
  char quote = 0;
  for (size_t i = first ? record.find_first_of("&$") + 1 : 0; i < record.size(); ++i) {
    const char c = record[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '!') {
      return false;
    } else if (c == '/') {
      return true;
    } else if ((c == '&' || c == '$') && lower(std::string_view(record).substr(i + 1, 3)) == "end") {
      return true;
    }
  }
  return false;
}

// Finds group `group` from the current position of the unit (passing over other records
// and groups, as a namelist read does) and passes over its items: 0, -1 when the file ends
// before the group, 1 when it ends inside it or cannot be read.
int32_t pass_group(const int32_t& unit, const char* group) {
  fortio::text_reader& in = fortio::text_unit(unit);
  std::string record;
  bool found = false;
  for (;;) {
    const fortio::io_stat s = in.read_line(record);
    if (s == fortio::IO_END) return found ? 1 : -1;
    if (s != fortio::IO_OK) return 1;
    const bool first = !found && opens_group(record, group);
    if (!found && !first) continue;
    found = true;
    if (ends_group(record, first)) return 0;
  }
}

int32_t pass_groups(const int32_t& unit, std::initializer_list<const char*> groups) {
  for (const char* g : groups) {
    const int32_t s = pass_group(unit, g);
    if (s != 0) return s;
  }
  return 0;
}

}  // namespace

void nl_pliv_control(const int32_t& unit, control_block& /*control*/, int32_t& status) {
  status = pass_groups(unit, {"pliv_namelist", "pliv_first_guess", "pliv_retrieval"});
}

void pliv_initialize(const int32_t& /*first_pass*/, int32_t& status, const double& /*tai*/) { status = 0; }
