// Status-message facility: message files, levels and the three logs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "pgs_pc.h"
#include "pgs_smf.h"
#include "test_cwd.h"
#include "test_pcf.h"
#include "status_codes.h"

namespace {

// Sets an environment variable for the life of the object.
class env_guard {
 public:
  // A null value removes the variable for the life of the object. The reset at the end makes the
  // facility go by the changed environment, so it must come after the change.
  env_guard(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // This flag keeps a variable that was not set apart from one that was set to an empty string.
    // The old value is copied because setenv may invalidate the pointer that getenv returned.
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
    pgs_smf_reset();
  }
  // Restores the earlier state, then resets again so that the next test does not work with what
  // was read under the temporary value.
  ~env_guard() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
    pgs_smf_reset();
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Packs a status code: the number takes the low 9 bits (0 to 511), the level the next 4, and the
// seed the rest. For example, seed 9, level 6 and number 11 give 73728 + 3072 + 11 = 76811. A
// number above 511 would spill into the level.
constexpr pgs_status code_of(int32_t seed, int32_t level, int32_t n) { return seed * 8192 + level * 512 + n; }

TEST(StatusMessages, MessageFilesOfTheRegistry) {
  ASSERT_NE(std::getenv("PGSMSG"), nullptr) << "the tests run with PGSMSG set to the generated files";
  char msg[PGS_SMF_MAX_MSGBUF_SIZE];
  char mnem[PGS_SMF_MAX_MNEMONIC_SIZE];
  // The toolkit's own codes have texts without arguments.
  for (pgs_status c : {PGSPC_W_NO_FILES_FOR_ID, PGSPC_E_PCF_MALFORMED, PGSIO_E_GEN_OPEN, PGSSMF_E_CANT_OPEN_FILE,
                       PGSSMF_E_UNDEFINED_CODE}) {
    EXPECT_EQ(PGS_SMF_GetMsgByCode(c, msg), PGS_S_SUCCESS) << c;
    EXPECT_EQ(std::string(msg).find('%'), std::string::npos) << msg;
  }
  EXPECT_EQ(PGS_SMF_GetMnemonicByCode(PGSPC_W_NO_FILES_FOR_ID, mnem), PGS_S_SUCCESS);
  EXPECT_STREQ(mnem, "PGSPC_W_NO_FILES_FOR_ID");
  EXPECT_EQ(PGS_SMF_GetMsgByCode(0, msg), PGS_S_SUCCESS);

  // Unknown code of a seed that has a file; seed without a file; negative code.
  EXPECT_EQ(PGS_SMF_GetMsgByCode(code_of(9, 7, 511), msg), PGSSMF_E_UNDEFINED_CODE);
  // The lookup fails but still fills the buffer with a text that names the code, 77823 here, so a
  // caller that prints it regardless shows something useful.
  EXPECT_NE(std::string(msg).find(std::to_string(code_of(9, 7, 511))), std::string::npos) << msg;
  EXPECT_EQ(PGS_SMF_GetMsgByCode(code_of(4321, 7, 1), msg), PGSSMF_E_CANT_OPEN_FILE);
  EXPECT_EQ(PGS_SMF_GetMsgByCode(-5, msg), PGSSMF_E_UNDEFINED_CODE);
  EXPECT_EQ(PGS_SMF_GetMnemonicByCode(code_of(9, 7, 511), mnem), PGSSMF_E_UNDEFINED_CODE);
  // Unlike the message text, the mnemonic is left empty for an unknown code, although the buffer
  // held a name before.
  EXPECT_STREQ(mnem, "");

  // The same code was found at the start of this test. That it now fails shows that the guard's
  // reset drops texts already loaded.
  env_guard no_dir("PGSMSG", nullptr);
  EXPECT_EQ(PGS_SMF_GetMsgByCode(PGSPC_W_NO_FILES_FOR_ID, msg), PGSSMF_E_CANT_OPEN_FILE);
}

TEST(StatusMessages, MessageFileFormat) {
  test_pcf t;
  const std::string long_fmt(600, 'f');
  const pgs_status a = code_of(10001, 4, 1), b = code_of(10001, 6, 2), c = code_of(10001, 8, 3);
  // Only the first three bars separate fields, so the text of the first entry keeps its own bar.
  // The two malformed lines are skipped and the entries after them still count. The last line
  // repeats the first code to show which of the two wins.
  t.write_text("10001.msg", "# comment\n" + std::to_string(a) + "|U|MNEM_A|value %d of %s | with a bar\n" +
                                "not a line\n" + "123abc|E|X|y\n" + std::to_string(b) + "|W|MNEM_B|" + long_fmt +
                                "\n" + std::to_string(c) + "|F|MNEM_C|\n" + std::to_string(a) + "|U|DUP|second\n");
  env_guard dir("PGSMSG", t.dir().c_str());
  char msg[PGS_SMF_MAX_MSGBUF_SIZE];
  EXPECT_EQ(PGS_SMF_GetMsgByCode(a, msg), PGS_S_SUCCESS);
  EXPECT_STREQ(msg, "value %d of %s | with a bar");
  EXPECT_EQ(PGS_SMF_GetMsgByCode(b, msg), PGS_S_SUCCESS);
  EXPECT_EQ(std::string(msg), long_fmt.substr(0, PGS_SMF_MAX_MSG_SIZE));  // cut at 480
  EXPECT_EQ(PGS_SMF_GetMsgByCode(c, msg), PGS_S_SUCCESS);
  // An entry with an empty text is a success, unlike a code without an entry.
  EXPECT_STREQ(msg, "");
  char mnem[PGS_SMF_MAX_MNEMONIC_SIZE];
  EXPECT_EQ(PGS_SMF_GetMnemonicByCode(a, mnem), PGS_S_SUCCESS);
  EXPECT_STREQ(mnem, "MNEM_A");  // the first entry of a code holds
}

// The level bits are the level times 512, so level 6 gives 0xC00 and level 8 gives 0x1000. The
// three tests are exact matches, not thresholds: a fatal code is not also an error, and levels 1
// to 5 answer to none of them.
TEST(StatusMessages, Levels) {
  struct { int level; int32_t bits; int error, warning, fatal; } rows[] = {
      {1, 0x200, 0, 0, 0}, {2, 0x400, 0, 0, 0}, {3, 0x600, 0, 0, 0}, {4, 0x800, 0, 0, 0},
      {5, 0xA00, 0, 0, 0}, {6, 0xC00, 0, 1, 0}, {7, 0xE00, 1, 0, 0}, {8, 0x1000, 0, 0, 1}};
  for (const auto& r : rows) {
    // Number 511 sets all nine low bits and the seed is not zero, so a wrong mask would let
    // neighbouring bits into the level.
    const pgs_status code = code_of(12100, r.level, 511);
    EXPECT_EQ(PGS_SMF_TestStatusLevel(code), r.bits) << r.level;
    EXPECT_EQ(PGS_SMF_TestErrorLevel(code), r.error) << r.level;
    EXPECT_EQ(PGS_SMF_TestWarningLevel(code), r.warning) << r.level;
    EXPECT_EQ(PGS_SMF_TestFatalLevel(code), r.fatal) << r.level;
  }
  EXPECT_EQ(PGS_SMF_TestStatusLevel(VESK_ABNORMAL_EXIT), PGS_LEVEL_FATAL);
  EXPECT_EQ(PGS_SMF_TestWarningLevel(PGSPC_W_NO_FILES_FOR_ID), 1);
}

TEST(StatusMessages, LogLines) {
  test_pcf t;
  t.install();
  EXPECT_EQ(PGS_SMF_SetDynamicMsg(PGSPC_W_NO_FILES_FOR_ID, "no file for 4001", "init_dmap"), PGS_S_SUCCESS);
  // With no message file entry and a null routine name, both columns are written as "-", which the
  // pattern below expects as " - -: ".
  const pgs_status info = code_of(10001, 4, 500);  // not in any message file
  EXPECT_EQ(PGS_SMF_SetDynamicMsg(info, "line one\nline two\r\n", nullptr), PGS_S_SUCCESS);
  EXPECT_EQ(PGS_SMF_SetDynamicMsg(PGSPC_E_NO_UR, std::string(600, 'z').c_str(), "m"), PGS_S_SUCCESS);
  EXPECT_EQ(PGS_SMF_SetDynamicMsg(PGSPC_E_NO_UR, "bell\a and escape\x1b[2J", "m"), PGS_S_SUCCESS);
  EXPECT_EQ(PGS_SMF_GenerateStatusReport("free text\nsecond line"), PGS_S_SUCCESS);

  const std::string log = t.log("LogStatus");
  const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)";
  EXPECT_TRUE(std::regex_search(log, std::regex("(^|\n)" + stamp +
                                                " WARNING 76811 PGSPC_W_NO_FILES_FOR_ID init_dmap: no file for 4001\n")))
      << log;
  // A line break inside a message continues on a line indented by four blanks, so it cannot be
  // taken for a new entry. The line break at the end of the message adds no empty line.
  EXPECT_TRUE(std::regex_search(log, std::regex(stamp + " INFO " + std::to_string(info) +
                                                " - -: line one\n    line two\n")))
      << log;
  // The line break right after 480 letters shows that the 600 were cut at exactly that length.
  EXPECT_NE(log.find("ERROR 77320 PGSPC_E_NO_UR m: " + std::string(480, 'z') + "\n"), std::string::npos);
  // The bell and escape characters each become a question mark; the printable "[2J" after the
  // escape stays.
  EXPECT_NE(log.find("m: bell? and escape?[2J\n"), std::string::npos) << log;
  EXPECT_NE(log.find("status log opened by process " + std::to_string(getpid())), std::string::npos);
  // User information goes to the user log as well; other levels do not.
  const std::string user = t.log("LogUser");
  EXPECT_NE(user.find(std::to_string(info) + " - -: line one"), std::string::npos) << user;
  EXPECT_EQ(user.find("76811"), std::string::npos);
  EXPECT_NE(t.log("LogReport").find("\nfree text\n    second line\n"), std::string::npos) << t.log("LogReport");
}

TEST(StatusMessages, LogLocations) {
  // Without a process-control file, or one that does not list the logs: working directory.
  test_pcf t;
  in_dir here(t.dir());
  t.install(false);
  EXPECT_EQ(PGS_SMF_GenerateStatusReport("here"), PGS_S_SUCCESS);
  EXPECT_NE(t.log("LogReport").find("here"), std::string::npos);

  // Listed in a directory that does not exist: written to the working directory instead,
  // with a line that says so.
  test_pcf u;
  // The second fixture supplies the process-control file, but the working directory is still that
  // of t. The replacement log is therefore read from t below.
  u.file("SUPPORT OUTPUT FILES", 10100, "LogStatus", 1, "/nonexistent/logs");
  u.install();
  EXPECT_EQ(PGS_SMF_SetDynamicMsg(PGSPC_E_NO_UR, "somewhere", "m"), PGS_S_SUCCESS);
  const std::string log = t.log("LogStatus");
  EXPECT_NE(log.find("the status log /nonexistent/logs/LogStatus listed in the process-control file cannot be "
                     "opened (No such file or directory); it is written here instead"),
            std::string::npos)
      << log;
  // The message that caused the log to be opened is kept as well, not only the notice.
  EXPECT_NE(log.find("m: somewhere"), std::string::npos);
}

TEST(StatusMessages, RoutineTrace) {
  test_pcf t;
  t.install();
  {
    // The inner scope ends the guard before the log is read, and its reset does not lose lines
    // already written.
    env_guard off("PGS_SMF_TRACE", nullptr);
    EXPECT_EQ(PGS_SMF_Begin("quiet"), PGS_S_SUCCESS);
    EXPECT_EQ(PGS_SMF_End("quiet"), PGS_S_SUCCESS);
  }
  EXPECT_EQ(t.log().find("quiet"), std::string::npos);
  {
    env_guard on("PGS_SMF_TRACE", "1");
    PGS_SMF_Begin("outer");
    PGS_SMF_Begin("inner");
    PGS_SMF_End("inner");
    PGS_SMF_End("outer");
  }
  const std::string log = t.log();
  EXPECT_NE(log.find("TRACE enter outer\n"), std::string::npos) << log;
  // Each level of nesting adds two blanks before the word, and a routine leaves at the same depth
  // at which it entered.
  EXPECT_NE(log.find("TRACE   enter inner\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TRACE   leave inner\n"), std::string::npos) << log;
  EXPECT_NE(log.find("TRACE leave outer\n"), std::string::npos) << log;
}

}  // namespace
