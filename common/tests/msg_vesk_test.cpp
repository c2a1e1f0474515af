// vesk_msg and its family: checked expansion of message formats, the fixed texts that stand
// for a missing or mismatched format, the logs and the console hook.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pgs_pc.h"
#include "pgs_smf.h"
#include "test_pcf.h"
#include "vesk_msg.h"

namespace {

// Checks how message formats are expanded and what then reaches the logs and the console. The
// codes below pack seed, level and number into one integer. msg_env writes a message file for most
// of them, points PGSMSG at it and hooks the console, so a test has to construct it before sending
// a message. The message then shows up in g_console and in the log files that test_pcf reads back.
// The format tests need none of this: they compare checked() with c_printf() or with a fixed text.
// The RegistryMsg tests use the PGSMSG of the environment instead.
constexpr pgs_status code_of(int32_t seed, int32_t level, int32_t n) { return seed * 8192 + level * 512 + n; }

// Test codes of seed 10001 (message file written by the test).
constexpr pgs_status C_MSG = code_of(10001, 3, 401);
// The level digit decides the console prefix that the tests expect: 4 gives I_, 6 gives W_, 7
// gives E_ and 8 gives F_, while 3 and 5 both give Msg. Changing a level here therefore changes
// the wanted texts as well.
constexpr pgs_status C_INFO = code_of(10001, 4, 402);
constexpr pgs_status C_NOTICE = code_of(10001, 5, 403);
constexpr pgs_status C_WARN = code_of(10001, 6, 404);
constexpr pgs_status C_ERROR = code_of(10001, 7, 405);
constexpr pgs_status C_FATAL = code_of(10001, 8, 406);
// Its format is a bare %s, so the logged text is exactly the argument. That makes it the code to
// use for testing length limits and null texts.
constexpr pgs_status C_TEXT = code_of(10001, 4, 407);
// Shares seed 10001 with the written file but has no line in it. The lookup thus finds the file
// and misses the code, a different failure from a seed that has no file.
constexpr pgs_status C_UNKNOWN = code_of(10001, 7, 499);

// Global because capture is a free function with no object to write to. It is shared by the tests
// of this program and has no lock, so messages should reach the console from one thread at a time.
std::vector<std::string> g_console;
// Copies the text into a std::string, so the pointer has to be valid only during the call.
void capture(const char* line) { g_console.emplace_back(line); }

// A process-control file with logs, a message directory of the test's own and the console
// captured.
class msg_env {
 public:
  // The order matters: the message file is written first, PGSMSG then names its directory, and the
  // process-control file is installed after that. The console is cleared and hooked last, so
  // g_console starts empty for the test.
  msg_env() {
    const char* m = std::getenv("PGSMSG");
    // Copied at once, because a later setenv may invalidate the pointer getenv returned. The null
    // check is needed since a std::string must not be built from a null pointer.
    old_msg_ = m ? m : "";
    // The file is named after the seed, 10001, and holds one line per code: code, level letter,
    // mnemonic and format, separated by bars. A new test code needs a line here, or it behaves
    // like C_UNKNOWN.
    t_.write_text("10001.msg", line(C_MSG, "M", "MSG_LEVEL3", "level three") +
                                   line(C_INFO, "U", "INFO_COUNT", "%s has %d items") +
                                   line(C_NOTICE, "N", "NOTICE_X", "notice %s") +
                                   line(C_WARN, "W", "WARN_VALUE", "value %.2f out of range") +
                                   line(C_ERROR, "E", "ERROR_TEXT", "error in %s") +
                                   line(C_FATAL, "F", "FATAL_STEP", "step %s failed with %d") +
                                   line(C_TEXT, "U", "ANY_TEXT", "%s"));
    setenv("PGSMSG", t_.dir().c_str(), 1);
    t_.install();
    g_console.clear();
    kovni_set_console(capture);
  }
  // The body runs before the members are destroyed, so the hook is gone and PGSMSG has its old
  // value while t_ still exists.
  ~msg_env() {
    kovni_set_console(nullptr);
    setenv("PGSMSG", old_msg_.c_str(), 1);
    pgs_smf_reset();
  }
  test_pcf& pcf() { return t_; }
  std::string status() const { return t_.log("LogStatus"); }
  std::string report() const { return t_.log("LogReport"); }

 private:
  static std::string line(pgs_status c, const char* lvl, const char* mnem, const char* fmt) {
    return std::to_string(c) + "|" + lvl + "|" + mnem + "|" + fmt + "\n";
  }
  test_pcf t_;
  std::string old_msg_;
};

// Finds a substring at any position, so an expected text fixes the end of a log line only if it
// includes the final newline.
bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// ---- msg_format_checked against the C library's own printf with correctly typed values ----

[[gnu::format(printf, 1, 2)]] std::string c_printf(const char* fmt, ...) {
  // The format attribute makes the compiler compare format and arguments, which is why the callers
  // cast to the exact types. The buffer is as large as the one in checked(), so both sides would
  // be cut at the same length.
  char b[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(b, sizeof b, fmt, args);
  va_end(args);
  return b;
}

// Wraps each value with its type and returns either the expanded text or "(refused)", so that
// accepted and refused formats can both be compared as plain strings.
template <class... T>
std::string checked(const char* fmt, const T&... v) {
  // The extra empty element keeps the array from having size zero when no values are passed. It
  // isn't counted, because the call hands over sizeof...(T).
  const msg_arg args[] = {make_msg_arg(v)..., msg_arg{}};
  char out[1024];
  if (!msg_format_checked(out, sizeof out, fmt, args, sizeof...(T))) return "(refused)";
  return out;
}

TEST(MessageFormat, AgreesWithPrintf) {
  const int i = -42;
  const long l = -1234567890123L;
  // Above the largest signed 32-bit value, so an unsigned value handled as signed would print as
  // -1294967296 and the row would fail.
  const unsigned u = 3000000000u;
  // Shows how a negative value is narrowed by the length modifier: %x gives ffffffff, %hhx gives
  // ff, %hx gives ffff and %u gives 4294967295.
  const int32_t minus1 = -1;
  const double d = 3.14159265358979;
  const float f = 2.5e-3f;
  const char* s = "text";
  const std::string str = "string";
  const size_t z = 123456789012u;
  const short h = -300;
  const char c = 'a';
  int obj = 0;
  // On the checked() side values keep their natural types, such as an int32_t for %hhx or a double
  // for %Lf; the C side casts where printf demands it. A negative * width means left-justified, so
  // -8 with "text" gives the word and four blanks. The null text has a literal as its wanted value
  // because passing null for %s to the C library is undefined.
  struct { std::string got, want; } rows[] = {
      {checked("%d|%5d|%-5d|%05d|%+d|% d|%i", i, i, i, i, 42, 42, i), c_printf("%d|%5d|%-5d|%05d|%+d|% d|%i", i, i, i, i, 42, 42, i)},
      {checked("%ld %lld %hd %zu %jd", l, l, h, z, l), c_printf("%ld %lld %hd %zu %jd", l, static_cast<long long>(l), h, z, static_cast<intmax_t>(l))},
      {checked("%u %x %X %o %#x %#o %lu", u, u, u, u, u, u, u), c_printf("%u %x %X %o %#x %#o %lu", u, u, u, u, u, u, static_cast<unsigned long>(u))},
      {checked("%x %hhx %hx %lx %u", minus1, minus1, minus1, l, minus1), c_printf("%x %hhx %hx %lx %u", minus1, minus1, minus1, l, minus1)},
      {checked("%c%c%3c", c, 66, 'z'), c_printf("%c%c%3c", c, 66, 'z')},
      {checked("%f %.3f %10.4e %g %G %a %E %Lf", d, d, d, d, 1e-10, d, f, d), c_printf("%f %.3f %10.4e %g %G %a %E %Lf", d, d, d, d, 1e-10, d, static_cast<double>(f), static_cast<long double>(d))},
      {checked("%s|%10s|%-10s|%.3s|%s", s, s, str, s, "lit"), c_printf("%s|%10s|%-10s|%.3s|%s", s, s, str.c_str(), s, "lit")},
      {checked("%*d|%-*d|%.*f|%*.*f|%*s", 6, i, 6, i, 2, d, 9, 3, d, -8, s), c_printf("%*d|%-*d|%.*f|%*.*f|%*s", 6, i, 6, i, 2, d, 9, 3, d, -8, s)},
      {checked("100%% sure, %p", &obj), c_printf("100%% sure, %p", static_cast<void*>(&obj))},
      {checked("no conversions"), "no conversions"},
      {checked("%s", static_cast<const char*>(nullptr)), "(null)"},
      {checked("%d %u", true, static_cast<uint8_t>(200)), "1 200"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(MessageFormat, RefusesWhatDoesNotFit) {
  int obj = 0;
  // A refusal covers the whole format: no argument is converted to make it fit, so even 5.0 for %d
  // is refused. The why text appears only when a row fails.
  struct { std::string got; const char* why; } rows[] = {
      {checked("%d", "text"), "text for an integer"},
      {checked("%s", 5), "integer for a text"},
      {checked("%f", 5), "integer for a real"},
      {checked("%d", 5.0), "real for an integer"},
      {checked("%c", 1.5), "real for a character"},
      {checked("%p", 7), "integer for a pointer"},
      {checked("%s", &obj), "pointer for a text"},
      {checked("%n", &obj), "%n is never allowed"},
      {checked("%1$d", 5), "positional arguments"},
      {checked("%d %d", 5), "too few arguments"},
      {checked("%d", 5, 6), "too many arguments"},
      {checked("trailing %"), "conversion cut off"},
      {checked("%ls", "text"), "wide text"},
      {checked("%y", 5), "unknown conversion"},
      {checked("%*d", "w", 5), "text for a width"},
      {checked("%.*f", 1.0, 5.0), "real for a precision"},
      {checked("%99999d", 5), "absurd width"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, "(refused)") << r.why;
  // The output is bounded by its buffer, and the rest of the format is still checked.
  const msg_arg args[] = {make_msg_arg("abcdefghijklmnop"), make_msg_arg(3)};
  // Room for nine characters and the terminator, so the 16-letter text is cut after the i. The
  // call still returns true, since being cut is not a mismatch.
  char out[10];
  EXPECT_TRUE(msg_format_checked(out, sizeof out, "%s %d", args, 2));
  EXPECT_STREQ(out, "abcdefghi");
  // The second %s meets the integer 3 long after the buffer is full, and the call must still fail.
  // The output is then emptied, so the part of the first text already written doesn't remain.
  EXPECT_FALSE(msg_format_checked(out, sizeof out, "%s %s", args, 2));
  EXPECT_STREQ(out, "");
}

// ---- vesk_msg and vesk_msgf ----

TEST(VeskMsg, PrefixesAndLogLines) {
  // Has to come first: the messages below need its message file and its console hook.
  msg_env e;
  vesk_msg(C_INFO, "count_items", "granule", 3);
  vesk_msg(C_NOTICE, "n", "x");
  // The format has %.2f, so 301.256 comes out as 301.26 both on the console and in the log.
  vesk_msg(C_WARN, "w", 301.256);
  vesk_msg(C_ERROR, "e", std::string("reader"));
  vesk_msg(C_FATAL, "f", "write", -2);
  vesk_msg(C_MSG, "m");
  const std::vector<std::string> want = {"I_{granule has 3 items}\n", "Msg{notice x}\n",
                                         "W_{value 301.26 out of range}\n", "E_{error in reader}\n",
                                         "F_{step write failed with -2}\n", "Msg{level three}\n"};
  // Comparing the complete vector checks the number and the order of the console lines as well as
  // their texts.
  EXPECT_EQ(g_console, want);
  const std::string log = e.status();
  EXPECT_TRUE(contains(log, " INFO " + std::to_string(C_INFO) + " INFO_COUNT count_items: granule has 3 items\n")) << log;
  EXPECT_TRUE(contains(log, " WARNING " + std::to_string(C_WARN) + " WARN_VALUE w: value 301.26 out of range\n"));
  EXPECT_TRUE(contains(log, " FATAL " + std::to_string(C_FATAL) + " FATAL_STEP f: step write failed with -2\n"));
  EXPECT_TRUE(contains(e.pcf().log("LogUser"), "granule has 3 items"));
  // The search is case-sensitive, so the lower-case "error in reader" doesn't count; only a report
  // of a failed lookup or expansion would.
  EXPECT_EQ(e.report().find("Error"), std::string::npos) << e.report();
}

TEST(VeskMsg, MismatchAndUnknownCodeAreLoggedSafely) {
  msg_env e;
  vesk_msg(C_INFO, "count_items", 3, "granule");  // arguments swapped
  // The argument itself contains conversions. The expected log shows it quoted and unchanged, so
  // argument texts must not be used as a format.
  vesk_msg(C_UNKNOWN, "lost_step", 1.5, "x%sy%n");
  vesk_msg(code_of(4321, 7, 1), "no_file");  // a seed without a message file
  const std::string log = e.status();
  EXPECT_TRUE(contains(log, "INFO_COUNT count_items: (code " + std::to_string(C_INFO) +
                                ": format does not fit the arguments) module count_items; arguments: 3 | \"granule\"; "
                                "format: \"%s has %d items\"\n"))
      << log;
  // Without a message line there is no mnemonic, so a dash takes its place. The word ERROR still
  // agrees with level 7 of the code.
  EXPECT_TRUE(contains(log, "ERROR " + std::to_string(C_UNKNOWN) + " - lost_step: (code " + std::to_string(C_UNKNOWN) +
                                ": no message text) module lost_step; arguments: 1.5 | \"x%sy%n\"\n"))
      << log;
  EXPECT_TRUE(contains(log, "(code " + std::to_string(code_of(4321, 7, 1)) + ": no message text) module no_file; arguments: none"));
  const std::string rep = e.report();
  EXPECT_TRUE(contains(rep, "Error Expanding format in vesk_msg():\n")) << rep;
  EXPECT_TRUE(contains(rep, "Problem with PGS_SMF_GetMsgByCode() in vesk_msg()\n"
                            "Trying to handle code " + std::to_string(C_UNKNOWN) + ", GetMsgByCode() returned 19968\n"
                            "Check that this code is contained in a \".msg\" file in the directory $PGSMSG\n"))
      << rep;
  // The two failed lookups return different values: 19968 for a code missing from its file, and
  // 3848 for seed 4321, which has no file in the directory.
  EXPECT_TRUE(contains(rep, "GetMsgByCode() returned 3848\n"));
}

TEST(VeskMsg, MessagesAreCutAt480) {
  msg_env e;
  // The limit of 480 applies to the message text alone. The console line is longer, 485
  // characters, because the prefix, the closing brace and the newline are added to it.
  vesk_msg(C_TEXT, "m", std::string(1000, 'q'));
  EXPECT_TRUE(contains(e.status(), "ANY_TEXT m: " + std::string(480, 'q') + "\n"));
  EXPECT_EQ(g_console.back(), "I_{" + std::string(480, 'q') + "}\n");
}

// The module name ends at its first opening parenthesis, so "calc(inner)tail" becomes calc, and it
// is cut to 63 characters. A mismatch is reported under the name vesk_msgf, not vesk_msg.
TEST(VeskMsg, VeskMsgfModuleName) {
  msg_env e;
  pgs_status code = C_ERROR;
  vesk_msgf(code, "brtemp()", "brtemp");
  vesk_msgf(code, "calc(inner)tail", "x");
  vesk_msgf(code, std::string(100, 'M').c_str(), "y");
  code = C_FATAL;
  vesk_msgf(code, "f()", "a", "b");  // %d needs an integer: the fixed text
  const std::string log = e.status();
  EXPECT_TRUE(contains(log, "ERROR_TEXT brtemp: error in brtemp\n")) << log;
  EXPECT_TRUE(contains(log, "ERROR_TEXT calc: error in x\n"));
  EXPECT_TRUE(contains(log, "ERROR_TEXT " + std::string(63, 'M') + ": error in y\n"));
  EXPECT_TRUE(contains(log, "FATAL_STEP f: (code " + std::to_string(C_FATAL) +
                                ": format does not fit the arguments) module f; arguments: \"a\" | \"b\""));
  EXPECT_TRUE(contains(e.report(), "Error Expanding format in vesk_msgf():\n"));
}

// Messages held on other threads are logged when released, in the order they were made
// there, as they would have been at once: texts copied (the callers' buffers are gone by
// then), vesk_msgf's module cut, mismatched formats as fixed texts.
TEST(VeskMsg, HeldMessagesAreLoggedWhenReleased) {
  msg_env e;
  // Declared after e, so both holds are destroyed before the environment. second is filled first
  // but released last, to show that the order of release decides the order in the log.
  msg_hold first, second;
  std::thread t([&] {
    msg_hold_on(&second);
    vesk_msg(C_WARN, "w", 2.5);
    // Switches this thread to the other hold. What follows goes into first, while the warning
    // stays in second.
    msg_hold_on(&first);
    {
      std::string who = "granule";
      vesk_msg(C_INFO, "count_items", who, 3);
      // Overwrites the text after the call. A hold that kept only a pointer would later log x
      // characters instead of granule.
      who.assign(who.size(), 'x');
    }
    PGS_SMF_SetDynamicMsg(C_WARN, "a line of the toolkit", "PGS_Held");   // held with the rest
    pgs_status code = C_ERROR;
    // The temporary string is gone at the end of this statement, so the text must have been copied
    // by then.
    vesk_msgf(code, "brtemp()", std::string("reader").c_str());
    vesk_msg(C_INFO, "count_items", 3, "granule");   // arguments swapped
    vesk_msg(C_TEXT, "null_text", static_cast<const char*>(nullptr));
    msg_hold_on(nullptr);
  });
  // The thread has to finish before the holds are read or released here, since it fills them
  // through references.
  t.join();
  EXPECT_TRUE(g_console.empty());
  EXPECT_EQ(e.status().find("INFO_COUNT"), std::string::npos);
  EXPECT_EQ(e.status().find("a line of the toolkit"), std::string::npos);
  first.release();
  second.release();
  EXPECT_TRUE(first.empty());
  // There are five console lines for six held entries, because the toolkit's own line goes to the
  // log only. Entry 2 is compared with itself, so this fixes just its position; its text is
  // checked separately below.
  const std::vector<std::string> want = {"I_{granule has 3 items}\n", "E_{error in reader}\n", g_console[2],
                                         "I_{(null)}\n", "W_{value 2.50 out of range}\n"};
  EXPECT_EQ(g_console, want);
  EXPECT_TRUE(contains(g_console[2], "format does not fit the arguments) module count_items; arguments: 3 | \"granule\""))
      << g_console[2];
  const std::string log = e.status();
  // A missing text gives npos, the largest value. The toolkit line and the brtemp line each stand
  // on the left of a later comparison, so the absence of either makes the chain fail.
  EXPECT_LT(log.find("INFO_COUNT count_items: granule has 3 items\n"), log.find("PGS_Held: a line of the toolkit\n"));
  EXPECT_LT(log.find("PGS_Held: a line of the toolkit\n"), log.find("ERROR_TEXT brtemp: error in reader\n"));
  EXPECT_LT(log.find("ERROR_TEXT brtemp"), log.find("WARN_VALUE w: value 2.50 out of range\n")) << log;
}

// ---- vesk_printf ----

TEST(VeskPrintf, CutsTrimsAndReports) {
  msg_env e;
  const std::string long300(300, 'p');
  // Wrapped in std::string because EXPECT_EQ on two char pointers would compare addresses.
  EXPECT_EQ(std::string(vesk_printf("%s", long300)), std::string(120, 'p'));
  EXPECT_EQ(std::string(vesk_printf("%s|", long300)), long300 + "|");  // only the bare "%s" is cut
  EXPECT_STREQ(vesk_printf("\n\r \n \nvalue %d  \n\t", 5), "value 5");
  // On a mismatch the caller gets the format itself, unexpanded, followed by the arguments, and
  // not a refusal or an empty text.
  EXPECT_STREQ(vesk_printf("%d items", "many"), "%d items [arguments: \"many\"]");
  const std::string rep = e.report();
  EXPECT_TRUE(contains(rep, "\n" + std::string(120, 'p') + "\n")) << rep;
  EXPECT_TRUE(contains(rep, "\nvalue 5\n"));
  EXPECT_TRUE(contains(rep, "Error Expanding format in vesk_printf():\n%d items [arguments: \"many\"]\n"));
  EXPECT_EQ(g_console.back(), "LOG:{%d items [arguments: \"many\"]}\n");
}

// ---- with the message files of the registry ----

class RegistryMsg : public ::testing::Test {
 protected:
  // PGSMSG must come from the environment that starts the program. If the assertion fails in
  // SetUp, the test body is skipped.
  void SetUp() override {
    ASSERT_NE(std::getenv("PGSMSG"), nullptr);
    pgs_smf_reset();
  }
};

TEST_F(RegistryMsg, FileMessage) {
  test_pcf t;
  t.input(4001, "datamap.txt");
  t.install();
  vesk_file_msg(4001, "init_dmap");
  // Identifier 4002 isn't listed in the process-control file. The message is logged all the same,
  // with a remark in parentheses in place of the path.
  vesk_file_msg(4002, "init_dmap");
  const std::string log = t.log();
  EXPECT_TRUE(contains(log, "81938465 VESK_FILE_NAME_V1 init_dmap: init_dmap: logical identifier 4001, version 1: " +
                                t.path("datamap.txt") + "\n"))
      << log;
  EXPECT_TRUE(contains(log, "init_dmap: logical identifier 4002, version 1: (no filename for lid 4002 version 1)\n"));
}

TEST_F(RegistryMsg, FatalMessageThenExitStatus1) {
  // The fast style forks without starting the program afresh, so the child works with the state
  // set up here. The log is a file, which lets the parent read what the child wrote before it
  // ended.
  GTEST_FLAG_SET(death_test_style, "fast");
  test_pcf t;
  t.install();
  EXPECT_EXIT(kovni_open("/data/by/path.txt", "r"), ::testing::ExitedWithCode(1), "");
  std::string log = t.log();
  EXPECT_TRUE(contains(log, "FATAL 81940605 VESK_BY_PATH_FILE_IO kovni_open: file open by path (/data/by/path.txt) "
                            "is not allowed in production\n"))
      << log;
  EXPECT_TRUE(contains(log, "FATAL 106524689 VESK_ABNORMAL_EXIT vesk_abnormal_exit: abnormal exit"));
  EXPECT_EXIT(kovni_close("/x"), ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(contains(t.log(), "kovni_close: file close by path (/x)"));
  // The process ends even when the cause had no message text of its own.
  EXPECT_EXIT(
      {
        vesk_msg(C_UNKNOWN, "main", "reason", 7);
        vesk_abnormal_exit();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(contains(t.log(), "main: (code " + std::to_string(C_UNKNOWN) + ": no message text) module main; arguments: \"reason\" | 7\n"));
}

TEST_F(RegistryMsg, HooksDoNothingInProduction) {
  test_pcf t;
  t.install();
  kovni_init();
  kovni_printf("%s %d\n", "not shown", 1);
  kovni_rusage("Run Level 1B - IR", 1);
  // Both logs stay empty, even after kovni_printf was given a text. vesk_printf is different: its
  // output does go to LogReport.
  EXPECT_EQ(t.log(), "");
  EXPECT_EQ(t.log("LogReport"), "");
}

}  // namespace
