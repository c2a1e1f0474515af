// Process control: reading the process-control file and the lookups built on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pgs_pc.h"
#include "pgs_smf.h"
#include "test_cwd.h"
#include "test_pcf.h"

namespace {

// Makes a hand-written process-control file the current one.
void use_pcf(const std::string& path) {
  // The variable is set before the two resets, so a lookup made after them goes by the new path.
  // The status logs are reset as well because their location depends on the process-control file.
  setenv("PGS_PC_INFO_FILE", path.c_str(), 1);
  pgs_pc_reset();
  pgs_smf_reset();
}

// The customary form as the production system writes it.
const char* k_production = R"(# comment
?   SYSTEM RUNTIME PARAMETERS
# Production Run ID
1
# Software ID
1
?   PRODUCT INPUT FILES
!  /data/in
261|P1540261AAAAAAAAAAAAAA02249000000001.PDS|||UR:l0/261/1||1
9261|P1540261AAAAAAAAAAAAAA02249000000002.PDS|||||1
4001|datamap.txt|/data/tables||||1
# three versions, highest first
7120|L1A_AMSU.003.hdf|||UR:3|L1A_AMSU.003.hdf.met|3
7120|L1A_AMSU.002.hdf|||UR:2|L1A_AMSU.002.hdf.met|2
7120|L1A_AMSU.001.hdf|/other/|1024|UR:1|L1A_AMSU.001.hdf.met|1
?   PRODUCT OUTPUT FILES
!  /data/out/
7130|summary.txt|||||1
?   SUPPORT INPUT FILES
10301|leapsec.dat|||||1
?   SUPPORT OUTPUT FILES
!  /data/logs
?   USER DEFINED RUNTIME PARAMETERS
1001|Instrument|0
1015|Granule number|
1016|Scan sets per granule| 45 
1021|Facility|a|b|c
10258|Start time|2002-09-06T00:06:06.000000Z
?   INTERMEDIATE INPUT
!  /data/tmp
?   INTERMEDIATE OUTPUT
!  /data/tmp
?   TEMPORARY I/O
!  /data/tmp
?   END
9999|after the end|is ignored
)";

// One file holds every form a lookup has to cope with, and the lookups are then taken in turn:
// parameters, references, counts, universal references and attributes. Several buffers are reused
// from call to call, so a check for an empty string or a zero also shows that a failed call
// overwrote what the call before had left.
TEST(ProcessControl, ProductionFile) {
  test_pcf t;
  use_pcf(t.write_text("prod.pcf", k_production));
  char value[PGS_PC_VALUE_LENGTH_MAX];
  EXPECT_EQ(PGS_PC_GetConfigData(1001, value), PGS_S_SUCCESS);
  EXPECT_STREQ(value, "0");
  EXPECT_EQ(PGS_PC_GetConfigData(10258, value), PGS_S_SUCCESS);
  EXPECT_STREQ(value, "2002-09-06T00:06:06.000000Z");
  EXPECT_EQ(PGS_PC_GetConfigData(1015, value), PGS_S_SUCCESS);  // empty value
  EXPECT_STREQ(value, "");
  EXPECT_EQ(PGS_PC_GetConfigData(1016, value), PGS_S_SUCCESS);  // blanks are part of the value
  EXPECT_STREQ(value, " 45 ");
  EXPECT_EQ(PGS_PC_GetConfigData(1021, value), PGS_S_SUCCESS);  // bars after the label too
  EXPECT_STREQ(value, "a|b|c");
  // 1002 stands nowhere in the file and 9999 only below the END line. Both give the same status,
  // so nothing after END is taken in.
  EXPECT_EQ(PGS_PC_GetConfigData(1002, value), PGSPC_E_NO_SUCH_PARAM);
  EXPECT_EQ(PGS_PC_GetConfigData(9999, value), PGSPC_E_NO_SUCH_PARAM);  // after END

  // A path is the directory, one slash and the file name, whether or not the directory already
  // ends in a slash: "/data/out/" and "summary.txt" give "/data/out/summary.txt". An entry's own
  // directory goes before the default of its section. A default ends with its section, so 10301
  // stays a bare name and does not take /data/out from the section above it.
  struct { int32_t lid, version; const char* path; } refs[] = {
      {261, 1, "/data/in/P1540261AAAAAAAAAAAAAA02249000000001.PDS"},
      {4001, 1, "/data/tables/datamap.txt"},                 // own directory
      {7120, 1, "/other/L1A_AMSU.001.hdf"},                  // own directory with its slash
      {7120, 2, "/data/in/L1A_AMSU.002.hdf"},
      {7120, 3, "/data/in/L1A_AMSU.003.hdf"},
      {7130, 1, "/data/out/summary.txt"},                    // default with a trailing slash
      {10301, 1, "leapsec.dat"},                             // section without a default
  };
  for (const auto& r : refs) {
    char path[PGS_PC_PATH_MAX];
    // The call takes a pointer to the version, so it gets a writable copy of the number in the
    // table row.
    int32_t v = r.version;
    EXPECT_EQ(PGS_PC_GetReference(r.lid, &v, path), PGS_S_SUCCESS) << r.lid;
    EXPECT_STREQ(path, r.path);
    EXPECT_EQ(v, r.version) << "the version is only read";
  }
  char path[PGS_PC_PATH_MAX];
  // The highest version of 7120 is 3, so 4 is the first that fails. The failed call must leave the
  // version as it was too.
  int32_t v = 4;
  EXPECT_EQ(PGS_PC_GetReference(7120, &v, path), PGSPC_E_NO_SUCH_FILE);
  EXPECT_EQ(v, 4);
  v = 1;
  EXPECT_EQ(PGS_PC_GetReference(1001, &v, path), PGSPC_E_NO_SUCH_FILE);  // a run parameter is no file

  int32_t n = -1;
  EXPECT_EQ(PGS_PC_GetNumberOfFiles(7120, &n), PGS_S_SUCCESS);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(PGS_PC_GetNumberOfFiles(261, &n), PGS_S_SUCCESS);
  EXPECT_EQ(n, 1);
  // The variable still holds 1 from the call before. An identifier without files must set it to 0
  // as well as return the warning.
  EXPECT_EQ(PGS_PC_GetNumberOfFiles(262, &n), PGSPC_W_NO_FILES_FOR_ID);
  EXPECT_EQ(n, 0);

  char ur[PGS_PC_UR_MAX];
  v = 2;
  EXPECT_EQ(PGS_PC_GetUniversalRef(7120, &v, ur), PGS_S_SUCCESS);
  EXPECT_STREQ(ur, "UR:2");
  EXPECT_EQ(v, 2);
  // The universal-reference field of 9261 is empty, which is an error of its own and not an empty
  // success. The buffer held "UR:2" until now, so the check below shows that it is cleared.
  v = 1;
  EXPECT_EQ(PGS_PC_GetUniversalRef(9261, &v, ur), PGSPC_E_NO_UR);
  EXPECT_STREQ(ur, "");

  char attr[PGS_PC_ATTR_MAX];
  EXPECT_EQ(PGS_PC_GetFileAttr(7120, 3, 1, PGS_PC_ATTR_MAX, attr), PGS_S_SUCCESS);
  EXPECT_STREQ(attr, "L1A_AMSU.003.hdf.met");
  // The file exists but its attribute field is empty. The next call asks for the same file as the
  // successful one and changes only the third argument to 2, which is refused as a bad argument.
  EXPECT_EQ(PGS_PC_GetFileAttr(261, 1, 1, PGS_PC_ATTR_MAX, attr), PGSPC_E_NO_ATTRIBUTE);
  EXPECT_EQ(PGS_PC_GetFileAttr(7120, 3, 2, PGS_PC_ATTR_MAX, attr), PGSPC_E_BAD_ARGUMENT);
  // The attribute has 20 characters and the caller allows 10. The result is an error and an empty
  // string, not the first part of the name.
  EXPECT_EQ(PGS_PC_GetFileAttr(7120, 3, 1, 10, attr), PGSPC_E_TOO_LONG);  // bounded by max_size
  EXPECT_STREQ(attr, "");
  EXPECT_EQ(PGS_PC_GetFileAttr(7120, 9, 1, PGS_PC_ATTR_MAX, attr), PGSPC_E_NO_SUCH_FILE);
}

TEST(ProcessControl, FixtureFileAndVersionNumbering) {
  test_pcf t;
  t.input(2014, "props_v1.txt", 1).input(2014, "props_v2.txt", 2).param(1003, "2");
  t.file("INTERMEDIATE INPUT", 6400, "tmp.dat", 1, "/scratch");
  t.install();
  char path[PGS_PC_PATH_MAX];
  // Both entries of 2014 differ only in name and version, so asking for 2 must give the second
  // file and not simply the first match.
  int32_t v = 2;
  ASSERT_EQ(PGS_PC_GetReference(2014, &v, path), PGS_S_SUCCESS);
  EXPECT_EQ(std::string(path), t.path("props_v2.txt"));
  v = 1;
  ASSERT_EQ(PGS_PC_GetReference(6400, &v, path), PGS_S_SUCCESS);
  EXPECT_STREQ(path, "/scratch/tmp.dat");
  char value[PGS_PC_VALUE_LENGTH_MAX];
  ASSERT_EQ(PGS_PC_GetConfigData(1003, value), PGS_S_SUCCESS);
  EXPECT_STREQ(value, "2");

  // An empty version column numbers the entries of an identifier in order of appearance;
  // entries above the section's '!' line take that directory too.
  use_pcf(t.write_text("auto.pcf",
                       "?  PRODUCT INPUT FILES\n"
                       "300|a.dat|||||\n"
                       "!  /in\n"
                       "300|b.dat|||||\n"
                       "300|c.dat|/own||||\n"
                       "?  END\n"));
  // Versions count upwards from the top of the file, so a.dat is 1 and c.dat is 3. An entry with
  // its own directory is counted along with the others.
  const char* expect[] = {"/in/a.dat", "/in/b.dat", "/own/c.dat"};
  for (int32_t k = 1; k <= 3; ++k) {
    v = k;
    ASSERT_EQ(PGS_PC_GetReference(300, &v, path), PGS_S_SUCCESS) << k;
    EXPECT_STREQ(path, expect[k - 1]);
  }
}

TEST(ProcessControl, LineEndingsCommentsAndLimits) {
  test_pcf t;
  // The two lengths lie on either side of the limit: 199 characters are returned whole and 200 are
  // refused.
  const std::string long199(199, 'x');
  const std::string long200(200, 'y');
  // With the slash before it and the file name after it, this directory gives a path that cannot
  // fit a buffer of PGS_PC_PATH_MAX characters.
  const std::string long_dir(PGS_PC_PATH_MAX, 'd');
  use_pcf(t.write_text("limits.pcf",
                       "# dos line ends\r\n"
                       "?   USER DEFINED RUNTIME PARAMETERS\r\n"
                       "\r\n"
                       "   # indented comment\r\n"
                       "1|fits|" + long199 + "\r\n"
                       "2|too long|" + long200 + "\r\n"
                       "?   product input files\r\n"
                       "5|name.dat|/" + long_dir + "||||1\r\n"
                       "?   END\r\n"));
  char value[PGS_PC_VALUE_LENGTH_MAX];
  ASSERT_EQ(PGS_PC_GetConfigData(1, value), PGS_S_SUCCESS);
  // An exact match shows that the carriage return is dropped from the value. If it were kept, the
  // value would have 200 characters and be refused.
  EXPECT_EQ(std::string(value), long199);
  // A value that is too long fails only when it is asked for. The file itself stays valid, as the
  // lookup of 1 above shows.
  EXPECT_EQ(PGS_PC_GetConfigData(2, value), PGSPC_E_TOO_LONG);
  EXPECT_STREQ(value, "");
  char path[PGS_PC_PATH_MAX];
  int32_t v = 1;
  // The status is "too long" and not "no such file", so the section heading in small letters was
  // recognised.
  EXPECT_EQ(PGS_PC_GetReference(5, &v, path), PGSPC_E_TOO_LONG);
  EXPECT_STREQ(path, "");
}

TEST(ProcessControl, MalformedFilesAreClearErrors) {
  // Each row pairs a file text with a part of the expected error text. A valid file entry has
  // seven fields and so six bars: "12|a||||1" has five bars and is reported with 6 fields. The
  // text with the NUL gives its length, 36 for the heading line and 8 for the entry, because a
  // string made from the bare literal would end at the NUL.
  struct { std::string text; const char* says; } cases[] = {
      {"?   PRODUCT INPUT FILES\n1|a|||||1\n?   NO SUCH SECTION\n", "line 3: unknown section"},
      {"1|a|b\n?   END\n", "line 1: entry before the first section"},
      {"?   PRODUCT INPUT FILES\nabc|a|||||1\n", "line 2: logical identifier \"abc\""},
      {"?   PRODUCT INPUT FILES\n12|a||||1\n", "line 2: file entry has 6 fields"},
      {"?   PRODUCT INPUT FILES\n12|a||||||1\n", "line 2: file entry has 8 fields"},
      {"?   PRODUCT INPUT FILES\n12|a|||||x\n", "line 2: version \"x\""},
      {"?   PRODUCT INPUT FILES\n12|a|||||0\n", "line 2: version \"0\""},
      {"?   PRODUCT INPUT FILES\n12| |||||1\n", "line 2: file entry without a file name"},
      {"?   USER DEFINED RUNTIME PARAMETERS\n\n# c\n1001|label\n", "line 4: run-parameter entry"},
      {"?   USER DEFINED RUNTIME PARAMETERS\n99999999999|x|1\n", "line 2: logical identifier"},
      {std::string("?   USER DEFINED RUNTIME PARAMETERS\n1|x|a\0b\n", 44), "NUL"},
      // A line is at most 4096 characters (a longer one is not read into memory whole).
      {"?   USER DEFINED RUNTIME PARAMETERS\n# " + std::string(5000, 'x') + "\n",
       "line 2: longer than 4096 characters"},
  };
  for (const auto& c : cases) {
    test_pcf t;
    // The bad file lists no usable log location, so the log lands in the working directory, here
    // the fixture's own. The object is declared after t and is therefore destroyed before it.
    in_dir here(t.dir());
    const std::string p = t.write_text("bad.pcf", c.text);
    use_pcf(p);
    char value[PGS_PC_VALUE_LENGTH_MAX];
    char path[PGS_PC_PATH_MAX];
    // The count starts at 7 so that the 0 expected below must have been written by the failing
    // call.
    int32_t v = 1, n = 7;
    // One bad line makes the whole file unusable: all three kinds of lookup fail alike, whichever
    // section the bad line is in.
    EXPECT_EQ(PGS_PC_GetConfigData(1001, value), PGSPC_E_PCF_MALFORMED) << c.says;
    EXPECT_EQ(PGS_PC_GetReference(12, &v, path), PGSPC_E_PCF_MALFORMED);
    EXPECT_EQ(PGS_PC_GetNumberOfFiles(12, &n), PGSPC_E_PCF_MALFORMED);
    EXPECT_EQ(n, 0);
    const std::string why = pgs_pc_error_text();
    EXPECT_NE(why.find(p), std::string::npos) << why;
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    // The cause is in the status log, which falls back to the working directory.
    const std::string log = t.log("LogStatus");
    // The log line carries the full error text, path included. The number is made up of seed 9,
    // level 7 and number 3: 9 * 8192 + 7 * 512 + 3 = 77315.
    EXPECT_NE(log.find("ERROR 77315 PGSPC_E_PCF_MALFORMED PGS_PC: " + why), std::string::npos) << log;
  }
}

TEST(ProcessControl, MissingFile) {
  test_pcf t;
  in_dir here(t.dir());
  use_pcf(t.path("does-not-exist.pcf"));
  char value[PGS_PC_VALUE_LENGTH_MAX];
  EXPECT_EQ(PGS_PC_GetConfigData(1001, value), PGSPC_E_PCF_UNREADABLE);
  EXPECT_NE(std::string(pgs_pc_error_text()).find("No such file"), std::string::npos);
  // A variable that is not set has a status of its own, apart from a name that cannot be opened.
  // The reset has to follow the change, as in use_pcf.
  unsetenv("PGS_PC_INFO_FILE");
  pgs_pc_reset();
  int32_t n = 0;
  EXPECT_EQ(PGS_PC_GetNumberOfFiles(10, &n), PGSPC_E_NO_PCF_NAME);
  EXPECT_NE(t.log("LogStatus").find("PGS_PC_INFO_FILE is not set"), std::string::npos);
  // Null buffers are refused, not written through.
  EXPECT_EQ(PGS_PC_GetConfigData(1, nullptr), PGSPC_E_BAD_ARGUMENT);
  // The variable is still unset here, yet the status is the bad argument, so the arguments are
  // checked before the file is looked for.
  EXPECT_EQ(PGS_PC_GetReference(1, nullptr, nullptr), PGSPC_E_BAD_ARGUMENT);
}

}  // namespace
