// Status-message facility: message texts from the message files, the status log, the report
// log and the user log.
//
// Status-log line (one per message; a text with line breaks continues on lines indented by
// four blanks):
//   2024-03-01T12:00:00.123Z WARNING 81931317 MNEMONIC module: text
// time stamp (UTC, milliseconds), level name, code, mnemonic ("-" when the code has no
// entry), module ("-" when none), then the text. User-information messages are copied to
// the user log in the same form. The report log holds the free texts as they are given.
// Each log starts with a line naming the process that opened it; logs are appended to.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pgs_pc.h"
#include "pgs_smf.h"

namespace {

struct msg_entry {
  std::string mnemonic;
  std::string format;
};
struct seed_table {
  bool readable = false;
  std::unordered_map<int32_t, msg_entry> entries;
};
// Filled on first use and kept until reset. Map nodes do not move on insertion, so references from
// load_seed and pointers from lookup stay valid while other seeds are added.
std::map<int32_t, seed_table> g_seeds;

enum { LOG_STATUS, LOG_REPORT, LOG_USER };
struct log_file {
  const char* name;  // working-directory file when the process-control file lists none
  int32_t lid;
  FILE* fp = nullptr;
  bool failed = false;  // nothing could be opened: lines go to standard error
};
log_file g_logs[3] = {{"LogStatus", 10100}, {"LogReport", 10101}, {"LogUser", 10102}};

bool g_trace_read = false;
bool g_trace = false;

const char* level_name(pgs_status code) {
  switch (code & PGS_LEVEL_MASK) {
    case PGS_LEVEL_SUCCESS: return "SUCCESS";
    case PGS_LEVEL_ACTION: return "ACTION";
    case PGS_LEVEL_MESSAGE: return "MESSAGE";
    case PGS_LEVEL_USER_INFO: return "INFO";
    case PGS_LEVEL_NOTICE: return "NOTICE";
    case PGS_LEVEL_WARNING: return "WARNING";
    case PGS_LEVEL_ERROR: return "ERROR";
    case PGS_LEVEL_FATAL: return "FATAL";
    default: return code == PGS_S_SUCCESS ? "SUCCESS" : "LEVEL?";
  }
}

void time_stamp(char out[48]) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  gmtime_r(&ts.tv_sec, &t);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions; the division drops the rest
  // of the nanoseconds, so 123987654 prints as .123.
  std::snprintf(out, 48, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

bool parse_code(std::string_view s, int32_t* out) {
  if (s.empty() || s.size() > 10) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

const seed_table& load_seed(int32_t seed) {
  auto it = g_seeds.find(seed);
  if (it != g_seeds.end()) return it->second;
  // The entry is made before the file is tried, so a missing directory or file is remembered as
  // unreadable and not tried again until pgs_smf_reset.
  seed_table& t = g_seeds[seed];
  const char* dir = std::getenv("PGSMSG");
  if (!dir || !*dir) return t;
  const std::string path = std::string(dir) + "/" + std::to_string(seed) + ".msg";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return t;
  std::string line;
  char chunk[1024];
  bool more = true;
  while (more) {
    line.clear();
    more = false;
    // Joins chunks until a line break, so a line may exceed the buffer. A last line without a
    // break is still handled; the next pass then finds nothing and ends the loop.
    while (std::fgets(chunk, sizeof chunk, f)) {
      more = true;
      line += chunk;
      if (line.back() == '\n') break;
    }
    if (!more) break;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // code|level|mnemonic|format (the format may itself hold '|')
    const size_t b1 = line.find('|');
    // A missing bar passes npos on, so the one test of b3 covers all three. For "12|W|AB|x|y" the
    // bars are at 2, 4 and 7, the mnemonic is "AB" and the format "x|y". The level field is not
    // used; level_name works from the code.
    const size_t b2 = b1 == std::string::npos ? b1 : line.find('|', b1 + 1);
    const size_t b3 = b2 == std::string::npos ? b2 : line.find('|', b2 + 1);
    if (b3 == std::string::npos) continue;
    int32_t code = 0;
    if (!parse_code(std::string_view(line).substr(0, b1), &code)) continue;
    msg_entry e;
    e.mnemonic = line.substr(b2 + 1, b3 - b2 - 1).substr(0, PGS_SMF_MAX_MNEMONIC_SIZE - 1);
    e.format = line.substr(b3 + 1).substr(0, PGS_SMF_MAX_MSG_SIZE);
    t.entries.emplace(code, std::move(e));  // the first entry of a code holds
  }
  // A read error part way makes the whole seed count as unreadable, even though some entries were
  // stored.
  t.readable = std::ferror(f) == 0;
  std::fclose(f);
  return t;
}

// Reports failure by status alone and logs nothing, so write_line can ask for a mnemonic without
// recursion.
pgs_status lookup(pgs_status code, const msg_entry** e) {
  *e = nullptr;
  if (code < 0) return PGSSMF_E_UNDEFINED_CODE;
  const seed_table& t = load_seed(pgs_code_seed(code));
  if (!t.readable) return PGSSMF_E_CANT_OPEN_FILE;
  const auto it = t.entries.find(code);
  if (it == t.entries.end()) return PGSSMF_E_UNDEFINED_CODE;
  *e = &it->second;
  return PGS_S_SUCCESS;
}

void write_opening(FILE* fp, const char* what, const char* note) {
  char ts[48];
  time_stamp(ts);
  std::fprintf(fp, "%s ----- %s opened by process %ld -----\n", ts, what, static_cast<long>(getpid()));
  if (note) std::fprintf(fp, "%s %s\n", ts, note);
}

// The open stream of a log; standard error when no file can be opened (then *ok is false).
FILE* log_stream(int which, bool* ok) {
  log_file& L = g_logs[which];
  *ok = true;
  if (L.fp) return L.fp;
  if (L.failed) {
    *ok = false;
    return stderr;
  }
  char path[PGS_PC_PATH_MAX];
  int32_t version = 1;
  // A failed load is logged through PGS_SMF_SetDynamicMsg, which enters this function again for
  // the status log. That inner call finds the load state settled and opens the log by its default
  // name; without the checks below, a second stream would be opened and the first one lost.
  const pgs_status listed = PGS_PC_GetReference(L.lid, &version, path);
  // Reading the process-control file may itself have logged (and so opened this log).
  if (L.fp) return L.fp;
  if (L.failed) {
    *ok = false;
    return stderr;
  }
  const char* what = which == LOG_STATUS ? "status log" : which == LOG_REPORT ? "report log" : "user log";
  std::string note;
  if (listed == PGS_S_SUCCESS) {
    L.fp = std::fopen(path, "a");
    if (L.fp) {
      write_opening(L.fp, what, nullptr);
      return L.fp;
    }
    note = std::string("the ") + what + " " + path + " listed in the process-control file cannot be opened (" +
           std::strerror(errno) + "); it is written here instead";
  }
  L.fp = std::fopen(L.name, "a");
  if (L.fp) {
    write_opening(L.fp, what, note.empty() ? nullptr : note.c_str());
    return L.fp;
  }
  // Failure sticks: later lines go to standard error without another attempt to open the log,
  // until pgs_smf_reset.
  L.failed = true;
  *ok = false;
  return stderr;
}

// Writes text, cut at max bytes; line breaks continue on an indented line, other control
// characters become '?', trailing line breaks are dropped.
void put_text(FILE* fp, const char* text, size_t max) {
  if (!text) text = "(null)";
  // max limits the input bytes, so added indentation comes on top. Only trailing line breaks are
  // dropped: "a\r\nb\n" gives "a" and, on the next line, an indented "b".
  size_t n = strnlen(text, max);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so bytes from 0x80 up, as in UTF-8 text, do not compare as below 0x20 and are
    // written unchanged.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      std::fputs("\n    ", fp);
    } else if (c == '\r') {
      continue;
    } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      std::fputc('?', fp);
    } else {
      std::fputc(c, fp);
    }
  }
}

thread_local pgs_smf_line_sink t_sink = nullptr;
thread_local void* t_sink_ctx = nullptr;

pgs_status write_line(int which, pgs_status code, const char* text, const char* module) {
  bool ok = true;
  FILE* fp = log_stream(which, &ok);
  char ts[48];
  time_stamp(ts);
  char mnemonic[PGS_SMF_MAX_MNEMONIC_SIZE];
  if (PGS_SMF_GetMnemonicByCode(code, mnemonic) != PGS_S_SUCCESS || !mnemonic[0]) std::strcpy(mnemonic, "-");
  std::fprintf(fp, "%s %s %ld %s ", ts, level_name(code), static_cast<long>(code), mnemonic);
  put_text(fp, module && *module ? module : "-", 63);
  std::fputs(": ", fp);
  put_text(fp, text, PGS_SMF_MAX_MSG_SIZE);
  std::fputc('\n', fp);
  // Flushed after each line, so the line has left the process's buffer even if the process ends
  // abnormally later. A line sent to standard error still yields PGSSMF_E_LOGFILE, because ok is
  // false.
  const bool written = std::fflush(fp) == 0 && ok;
  return written ? PGS_S_SUCCESS : PGSSMF_E_LOGFILE;
}

bool trace_on() {
  // The environment is read once; unset, empty and "0" mean off, and a later change has no effect
  // before pgs_smf_reset.
  if (!g_trace_read) {
    const char* t = std::getenv("PGS_SMF_TRACE");
    g_trace = t && *t && std::strcmp(t, "0") != 0;
    g_trace_read = true;
  }
  return g_trace;
}

int g_depth = 0;

pgs_status trace_line(const char* routine, const char* what) {
  if (!trace_on()) return PGS_S_SUCCESS;
  bool ok = true;
  FILE* fp = log_stream(LOG_STATUS, &ok);
  char ts[48];
  time_stamp(ts);
  // The empty string is padded to two blanks per level: depth 3 gives 6, and from depth 20 on it
  // stays at 40.
  std::fprintf(fp, "%s TRACE %*s%s ", ts, 2 * (g_depth < 20 ? g_depth : 20), "", what);
  put_text(fp, routine && *routine ? routine : "-", 63);
  std::fputc('\n', fp);
  return std::fflush(fp) == 0 && ok ? PGS_S_SUCCESS : PGSSMF_E_LOGFILE;
}

}  // namespace

// Fills msg whenever the pointer is given; on failure it holds a placeholder text and the status
// is still returned.
pgs_status PGS_SMF_GetMsgByCode(pgs_status code, char msg[PGS_SMF_MAX_MSGBUF_SIZE]) {
  if (!msg) return PGS_E_TOOLKIT;
  if (code == PGS_S_SUCCESS) {
    std::snprintf(msg, PGS_SMF_MAX_MSGBUF_SIZE, "Success");
    return PGS_S_SUCCESS;
  }
  const msg_entry* e = nullptr;
  const pgs_status s = lookup(code, &e);
  if (s == PGSSMF_E_CANT_OPEN_FILE) {
    std::snprintf(msg, PGS_SMF_MAX_MSGBUF_SIZE, "(message file of status code %ld cannot be read)",
                  static_cast<long>(code));
    return s;
  }
  if (s != PGS_S_SUCCESS) {
    std::snprintf(msg, PGS_SMF_MAX_MSGBUF_SIZE, "(no message text for status code %ld)", static_cast<long>(code));
    return s;
  }
  // Copied through "%s", so percent signs in the stored format reach the caller as they are.
  std::snprintf(msg, PGS_SMF_MAX_MSGBUF_SIZE, "%s", e->format.c_str());
  return PGS_S_SUCCESS;
}

pgs_status PGS_SMF_GetMnemonicByCode(pgs_status code, char mnemonic[PGS_SMF_MAX_MNEMONIC_SIZE]) {
  if (!mnemonic) return PGS_E_TOOLKIT;
  mnemonic[0] = '\0';
  if (code == PGS_S_SUCCESS) {
    std::snprintf(mnemonic, PGS_SMF_MAX_MNEMONIC_SIZE, "PGS_S_SUCCESS");
    return PGS_S_SUCCESS;
  }
  const msg_entry* e = nullptr;
  const pgs_status s = lookup(code, &e);
  if (s != PGS_S_SUCCESS) return s;
  std::snprintf(mnemonic, PGS_SMF_MAX_MNEMONIC_SIZE, "%s", e->mnemonic.c_str());
  return PGS_S_SUCCESS;
}

// With a sink set, the message goes to it alone and success is returned. Otherwise a
// user-information message is written to both logs, even if the status log failed, and the first
// failure is returned.
pgs_status PGS_SMF_SetDynamicMsg(pgs_status code, const char* text, const char* module) {
  if (t_sink) {
    t_sink(t_sink_ctx, code, text, module);
    return PGS_S_SUCCESS;
  }
  const pgs_status s = write_line(LOG_STATUS, code, text, module);
  if ((code & PGS_LEVEL_MASK) == PGS_LEVEL_USER_INFO) {
    const pgs_status u = write_line(LOG_USER, code, text, module);
    if (s == PGS_S_SUCCESS) return u;
  }
  return s;
}

// Affects the calling thread alone, and a null sink restores logging. Report-log texts and trace
// lines do not pass through the sink.
void pgs_smf_hold_lines(pgs_smf_line_sink sink, void* ctx) {
  t_sink = sink;
  t_sink_ctx = sink ? ctx : nullptr;
}

pgs_status PGS_SMF_GenerateStatusReport(const char* text) {
  bool ok = true;
  FILE* fp = log_stream(LOG_REPORT, &ok);
  put_text(fp, text, static_cast<size_t>(-1));
  std::fputc('\n', fp);
  return std::fflush(fp) == 0 && ok ? PGS_S_SUCCESS : PGSSMF_E_LOGFILE;
}

pgs_status PGS_SMF_Begin(const char* routine) {
  // Written before the depth rises, while PGS_SMF_End lowers it first, so both lines of a routine
  // have the same indentation. Depth is counted with tracing off too.
  const pgs_status s = trace_line(routine, "enter");
  ++g_depth;
  return s;
}

pgs_status PGS_SMF_End(const char* routine) {
  if (g_depth > 0) --g_depth;
  return trace_line(routine, "leave");
}

// Closes the logs and forgets message files and the trace setting, so each is looked up anew on
// next use. A sink stays set, and entries obtained from lookup are gone.
void pgs_smf_reset() {
  for (auto& L : g_logs) {
    if (L.fp) std::fclose(L.fp);
    L.fp = nullptr;
    L.failed = false;
  }
  g_seeds.clear();
  g_trace_read = false;
  g_depth = 0;
}
