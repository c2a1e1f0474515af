// Process control: reads the process-control file named by PGS_PC_INFO_FILE once and
// answers the run-parameter and file lookups from the parsed table.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pgs_pc.h"
#include "pgs_smf.h"
#include "table_once.h"
#include "text_line.h"

namespace {

enum section_kind { SEC_NONE, SEC_SYSTEM, SEC_PARAMS, SEC_FILES, SEC_END };

struct section_name {
  const char* name;
  section_kind kind;
};
constexpr section_name k_sections[] = {
    {"SYSTEM RUNTIME PARAMETERS", SEC_SYSTEM},
    {"PRODUCT INPUT FILES", SEC_FILES},
    {"PRODUCT OUTPUT FILES", SEC_FILES},
    {"SUPPORT INPUT FILES", SEC_FILES},
    {"SUPPORT OUTPUT FILES", SEC_FILES},
    {"USER DEFINED RUNTIME PARAMETERS", SEC_PARAMS},
    {"INTERMEDIATE INPUT", SEC_FILES},
    {"INTERMEDIATE OUTPUT", SEC_FILES},
    {"TEMPORARY I/O", SEC_FILES},
    {"END", SEC_END},
};

struct pc_file_entry {
  int32_t lid = 0;
  int32_t version = 0;
  int section = 0;       // index of the section occurrence, for the default directory
  bool dir_given = false;
  std::string name, dir, ur, attr;
};
struct pc_param_entry {
  int32_t lid = 0;
  std::string value;
};

enum class load_state { NOT_READ, GOOD, FAILED };

// state settles once to GOOD or FAILED and holds until pgs_pc_reset, so a failed load is answered
// from failure without reading the file again.
struct pc_table {
  load_state state = load_state::NOT_READ;
  pgs_status failure = PGS_S_SUCCESS;
  std::string error_text;
  // Kept in file order; find_file takes the first match, which decides between entries with the
  // same identifier and version.
  std::vector<pc_file_entry> files;
  std::vector<pc_param_entry> params;
  std::vector<std::string> section_dirs;  // default directory per section occurrence
};
pc_table g_pc;
table_once g_pc_once;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Strict decimal integer (optional surrounding blanks); false for anything else.
bool parse_int(std::string_view s, int32_t* out) {
  s = trim(s);
  if (s.empty()) return false;
  bool neg = false;
  if (s.front() == '+' || s.front() == '-') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  // Ten digits are enough for the widest int32_t and cannot overflow the long long sum. The range
  // test below then settles cases such as 2147483648, refused, and -2147483648, accepted. Leading
  // zeros count toward the ten.
  if (s.empty() || s.size() > 10) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Splits at each bar and keeps empty fields: "7||x" gives "7", "" and "x". There is at least one
// field, even for empty text, so fields[0] exists. The views point into s and are valid only while
// its text is unchanged.
std::vector<std::string_view> split_bars(std::string_view s) {
  std::vector<std::string_view> f;
  size_t start = 0;
  for (;;) {
    const size_t bar = s.find('|', start);
    if (bar == std::string_view::npos) {
      f.push_back(s.substr(start));
      return f;
    }
    f.push_back(s.substr(start, bar - start));
    start = bar + 1;
  }
}

// Only a is folded to upper case, so the names in k_sections must be written in capitals.
bool same_name(std::string_view a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != b[i]) return false;
  }
  return true;
}

// Collapses runs of blanks inside a section title ("PRODUCT  INPUT FILES").
std::string normalise_title(std::string_view s) {
  std::string out;
  bool blank = false;
  for (char c : trim(s)) {
    if (c == ' ' || c == '\t') {
      // A blank is only noted here and written before the next character, so a run of any length
      // yields one space.
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Longest line of the file: a file entry holds a path of up to PGS_PC_PATH_MAX characters,
// a universal reference and an attribute name of about as many.
constexpr size_t k_line_max = 4096;
// Most entries (files and run parameters) of one file.
constexpr size_t k_entries_max = 100000;

// Records the failure, drops the tables and logs it once, since later calls get the stored status
// from load.
pgs_status fail(pgs_status status, std::string text) {
  g_pc.state = load_state::FAILED;
  g_pc.failure = status;
  g_pc.error_text = std::move(text);
  g_pc.files.clear();
  g_pc.params.clear();
  g_pc.section_dirs.clear();
  // The state is settled before logging: the status log looks up its own file name here.
  PGS_SMF_SetDynamicMsg(status, g_pc.error_text.c_str(), "PGS_PC");
  return status;
}

pgs_status parse_file(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (!f) {
    return fail(PGSPC_E_PCF_UNREADABLE, std::string("process-control file ") + path +
                                            " cannot be read: " + std::strerror(errno));
  }
  // Everything is gathered in locals and moved to g_pc only after the whole file was accepted, so
  // a malformed file leaves no partial table.
  std::vector<pc_file_entry> files;
  std::vector<pc_param_entry> params;
  std::vector<std::string> dirs;
  std::vector<bool> dir_seen;
  section_kind kind = SEC_NONE;
  int sec = -1;
  long lineno = 0;
  std::string line;
  std::string problem;
  bool read_error = false;
  char buf[k_line_max + 2];
  for (;;) {
    size_t n = 0;
    const text_line_status ls = text_line_read(f, buf, k_line_max, text_line_long::refuse, &n);
    if (ls == TEXT_LINE_END) break;
    if (ls == TEXT_LINE_ERROR) {
      read_error = true;
      break;
    }
    ++lineno;
    if (ls == TEXT_LINE_NUL) {
      problem = "contains a NUL character";
      break;
    }
    if (ls == TEXT_LINE_TOO_LONG) {
      problem = "longer than " + std::to_string(k_line_max) + " characters";
      break;
    }
    if (files.size() + params.size() >= k_entries_max) {
      problem = "more than " + std::to_string(k_entries_max) + " entries";
      break;
    }
    line.assign(buf, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    if (t.front() == '?') {
      const std::string title = normalise_title(t.substr(1));
      section_kind k = SEC_NONE;
      for (const auto& s : k_sections)
        if (same_name(title, s.name)) k = s.kind;
      if (k == SEC_NONE) {
        problem = "unknown section \"" + title + "\"";
        break;
      }
      // Lines after END are not read. A file without it simply ends at its last line and is
      // accepted as well.
      if (k == SEC_END) {
        kind = SEC_END;
        break;
      }
      kind = k;
      // Counted for every section kind, which keeps sec a valid index into dirs and dir_seen.
      ++sec;
      dirs.emplace_back();
      dir_seen.push_back(false);
      continue;
    }
    if (kind == SEC_NONE) {
      problem = "entry before the first section header";
      break;
    }
    if (t.front() == '!') {
      if (kind == SEC_FILES) {
        // The directory in effect for the entries that follow; entries above the first '!'
        // line of a section take that first one.
        const std::string d(trim(t.substr(1)));
        // Example: entries A and B, "! /d1", entry C, "! /d2", entry D. A and B get /d1 in this
        // loop, while C and D copy dirs[sec] when they are read. The second line changes nothing
        // for A to C, because dir_seen is set by then. An entry with its own directory keeps it.
        for (auto& e : files)
          if (e.section == sec && !e.dir_given && !dir_seen[sec]) e.dir = d;
        dirs[sec] = d;
        dir_seen[sec] = true;
      }
      continue;
    }
    if (kind == SEC_SYSTEM) continue;  // production run and software identifiers
    const auto fields = split_bars(line);
    int32_t lid = 0;
    if (!parse_int(fields[0], &lid)) {
      problem = "logical identifier \"" + std::string(fields[0].substr(0, 40)) + "\" is not an integer";
      break;
    }
    if (kind == SEC_PARAMS) {
      if (fields.size() < 3) {
        problem = "run-parameter entry is not \"LID|label|value\"";
        break;
      }
      // The value is everything after the second bar, trailing blanks included.
      const size_t first = line.find('|');
      const size_t second = line.find('|', first + 1);
      // Taken from line rather than the trimmed t: "10|label|a|b " gives the value "a|b " with its
      // bar and trailing blank. The field count above guarantees that both bars were found.
      params.push_back({lid, line.substr(second + 1)});
      continue;
    }
    // Exactly six bars are needed, so a bar inside one of the texts of a file entry is refused.
    if (fields.size() != 7) {
      problem = "file entry has " + std::to_string(fields.size()) +
                " fields, not 7 (\"LID|name|directory|size|UR|attribute|version\")";
      break;
    }
    pc_file_entry e;
    e.lid = lid;
    e.section = sec;
    e.name = std::string(trim(fields[1]));
    if (e.name.empty()) {
      problem = "file entry without a file name";
      break;
    }
    const std::string_view d = trim(fields[2]);
    e.dir_given = !d.empty();
    e.dir = e.dir_given ? std::string(d) : dirs[sec];
    e.ur = std::string(trim(fields[4]));
    e.attr = std::string(trim(fields[5]));
    if (trim(fields[6]).empty()) {
      // A blank version numbers the entry after those already read for its identifier: with two
      // earlier entries it becomes 3, whatever versions these carry.
      int32_t n = 0;
      for (const auto& o : files)
        if (o.lid == lid) ++n;
      e.version = n + 1;
    } else if (!parse_int(fields[6], &e.version) || e.version < 1) {
      problem = "version \"" + std::string(fields[6].substr(0, 40)) + "\" is not a positive integer";
      break;
    }
    files.push_back(std::move(e));
  }
  std::fclose(f);
  if (!problem.empty()) {
    return fail(PGSPC_E_PCF_MALFORMED,
                std::string("process-control file ") + path + " line " + std::to_string(lineno) + ": " + problem);
  }
  if (read_error) {
    return fail(PGSPC_E_PCF_UNREADABLE, std::string("process-control file ") + path + ": read error");
  }
  g_pc.files = std::move(files);
  g_pc.params = std::move(params);
  g_pc.section_dirs = std::move(dirs);
  g_pc.state = load_state::GOOD;
  g_pc.failure = PGS_S_SUCCESS;
  g_pc.error_text.clear();
  return PGS_S_SUCCESS;
}

pgs_status load() {
  if (g_pc.state == load_state::GOOD) return PGS_S_SUCCESS;
  if (g_pc.state == load_state::FAILED) return g_pc.failure;
  const char* name = std::getenv("PGS_PC_INFO_FILE");
  if (!name || !*name) return fail(PGSPC_E_NO_PCF_NAME, "PGS_PC_INFO_FILE is not set");
  return parse_file(name);
}

pgs_status ensure_loaded() {
  // The predicate turns true as soon as state is settled, which fail does before it logs; the
  // log's own file lookup comes back here while load is still running.
  return g_pc_once.call(load, [] { return g_pc.state != load_state::NOT_READ; });
}

// The pointer leads into g_pc.files and is good until the table is reset.
const pc_file_entry* find_file(int32_t id, int32_t version) {
  for (const auto& e : g_pc.files)
    if (e.lid == id && e.version == version) return &e;
  return nullptr;
}

// Copies text into a caller buffer of `size` bytes; fails without a partial copy when it
// does not fit (the buffer then holds "").
pgs_status copy_out(const std::string& text, char* buf, size_t size) {
  if (text.size() + 1 > size) {
    if (size > 0) buf[0] = '\0';
    return PGSPC_E_TOO_LONG;
  }
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return PGS_S_SUCCESS;
}

}  // namespace

pgs_status PGS_PC_GetConfigData(int32_t id, char value[PGS_PC_VALUE_LENGTH_MAX]) {
  if (!value) return PGSPC_E_BAD_ARGUMENT;
  value[0] = '\0';
  // This form relies on PGS_S_SUCCESS being zero: any other status ends the call, with value
  // already emptied above.
  if (pgs_status s = ensure_loaded()) return s;
  for (const auto& p : g_pc.params)
    if (p.lid == id) return copy_out(p.value, value, PGS_PC_VALUE_LENGTH_MAX);
  return PGSPC_E_NO_SUCH_PARAM;
}

// *version is only read and must match an entry exactly. A missing slash is added between
// directory and name, so "/d" and "/d/" both give "/d/a.hdf" for "a.hdf".
pgs_status PGS_PC_GetReference(int32_t id, int32_t* version, char path[PGS_PC_PATH_MAX]) {
  if (!version || !path) return PGSPC_E_BAD_ARGUMENT;
  path[0] = '\0';
  if (pgs_status s = ensure_loaded()) return s;
  const pc_file_entry* e = find_file(id, *version);
  if (!e) return PGSPC_E_NO_SUCH_FILE;
  std::string full;
  if (e->dir.empty()) {
    full = e->name;
  } else {
    full = e->dir;
    if (full.back() != '/') full += '/';
    full += e->name;
  }
  return copy_out(full, path, PGS_PC_PATH_MAX);
}

// Counts entries, not distinct versions. None gives a count of 0 with a warning status, while a
// failed load also leaves 0 but returns its own status.
pgs_status PGS_PC_GetNumberOfFiles(int32_t id, int32_t* count) {
  if (!count) return PGSPC_E_BAD_ARGUMENT;
  *count = 0;
  if (pgs_status s = ensure_loaded()) return s;
  int32_t n = 0;
  for (const auto& e : g_pc.files)
    if (e.lid == id) ++n;
  *count = n;
  return n == 0 ? PGSPC_W_NO_FILES_FOR_ID : PGS_S_SUCCESS;
}

// max_size counts the terminating NUL, and a longer attribute gives an error with attr empty
// rather than a cut text. form accepts 1 alone.
pgs_status PGS_PC_GetFileAttr(int32_t id, int32_t version, int32_t form, int32_t max_size, char* attr) {
  if (!attr || max_size < 1) return PGSPC_E_BAD_ARGUMENT;
  attr[0] = '\0';
  if (form != 1) return PGSPC_E_BAD_ARGUMENT;
  if (pgs_status s = ensure_loaded()) return s;
  const pc_file_entry* e = find_file(id, version);
  if (!e) return PGSPC_E_NO_SUCH_FILE;
  if (e->attr.empty()) return PGSPC_E_NO_ATTRIBUTE;
  return copy_out(e->attr, attr, static_cast<size_t>(max_size));
}

pgs_status PGS_PC_GetUniversalRef(int32_t id, int32_t* version, char ur[PGS_PC_UR_MAX]) {
  if (!version || !ur) return PGSPC_E_BAD_ARGUMENT;
  ur[0] = '\0';
  if (pgs_status s = ensure_loaded()) return s;
  const pc_file_entry* e = find_file(id, *version);
  if (!e) return PGSPC_E_NO_SUCH_FILE;
  if (e->ur.empty()) return PGSPC_E_NO_UR;
  return copy_out(e->ur, ur, PGS_PC_UR_MAX);
}

// Makes the next lookup read the environment variable and the file again. Pointers from find_file
// and pgs_pc_error_text must not be used afterwards.
void pgs_pc_reset() {
  g_pc = pc_table{};
  g_pc_once.forget();
}

// Gives the text of a failed load, or "" when none has failed. It does not start a load itself.
const char* pgs_pc_error_text() { return g_pc.error_text.c_str(); }
