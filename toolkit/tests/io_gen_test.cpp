// Generic file access by logical identifier and version.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "pgs_pc.h"
#include "test_pcf.h"

namespace {

TEST(GenericIO, WriteThenReadByIdentifier) {
  test_pcf t;
  t.output(7130, "summary.txt").input(7130, "summary.txt", 1);
  t.input(2014, "first.txt", 1).input(2014, "second.txt", 2);
  t.write_text("first.txt", "one\n");
  t.write_text("second.txt", "two\n");
  t.install();

  FILE* out = nullptr;
  ASSERT_EQ(PGS_IO_Gen_Open(7130, PGSd_IO_Gen_Write, &out, 1), PGS_S_SUCCESS);
  ASSERT_NE(out, nullptr);
  std::fputs("line 1\nline 2\n", out);
  EXPECT_EQ(PGS_IO_Gen_Close(out), PGS_S_SUCCESS);
  EXPECT_EQ(t.log("summary.txt"), "line 1\nline 2\n");

  for (int32_t version : {1, 2}) {
    FILE* in = nullptr;
    ASSERT_EQ(PGS_IO_Gen_Open(2014, PGSd_IO_Gen_Read, &in, version), PGS_S_SUCCESS);
    char line[32] = "";
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    EXPECT_STREQ(line, version == 1 ? "one\n" : "two\n");
    EXPECT_EQ(PGS_IO_Gen_Close(in), PGS_S_SUCCESS);
  }
}

TEST(GenericIO, Failures) {
  test_pcf t;
  t.input(4001, "missing.txt");
  t.output(7132, "full.txt");
  t.install();

  FILE* h = reinterpret_cast<FILE*>(1);
  EXPECT_EQ(PGS_IO_Gen_Open(4009, PGSd_IO_Gen_Read, &h, 1), PGSIO_E_GEN_NO_FILE);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(PGS_IO_Gen_Open(4001, PGSd_IO_Gen_Read, &h, 2), PGSIO_E_GEN_NO_FILE);  // no version 2
  EXPECT_EQ(PGS_IO_Gen_Open(4001, 3, &h, 1), PGSIO_E_GEN_BAD_MODE);
  EXPECT_EQ(PGS_IO_Gen_Open(4001, PGSd_IO_Gen_Read, nullptr, 1), PGSIO_E_GEN_BAD_HANDLE);

  // The file is listed but does not exist: the status log says which file and why.
  EXPECT_EQ(PGS_IO_Gen_Open(4001, PGSd_IO_Gen_Read, &h, 1), PGSIO_E_GEN_OPEN);
  EXPECT_EQ(h, nullptr);
  const std::string log = t.log();
  EXPECT_NE(log.find("ERROR 167426 PGSIO_E_GEN_OPEN PGS_IO_Gen_Open: identifier 4001 version 1 (read): cannot open " +
                     t.path("missing.txt") + ": No such file or directory"),
            std::string::npos)
      << log;

  // A handle that was not opened here is refused (and left alone).
  EXPECT_EQ(PGS_IO_Gen_Close(nullptr), PGSIO_E_GEN_BAD_HANDLE);
  FILE* own = std::fopen(t.path("test.pcf").c_str(), "r");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(PGS_IO_Gen_Close(own), PGSIO_E_GEN_BAD_HANDLE);
  EXPECT_EQ(std::fclose(own), 0);

  // Data that cannot reach the disc makes the close fail: a file-size limit of a few bytes
  // refuses the buffered line when the close flushes it, on any file system.
  FILE* full = nullptr;
  ASSERT_EQ(PGS_IO_Gen_Open(7132, PGSd_IO_Gen_Write, &full, 1), PGS_S_SUCCESS);
  std::fputs("this cannot be written\n", full);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tiny = saved;
  tiny.rlim_cur = 4;
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const pgs_status closed = PGS_IO_Gen_Close(full);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(closed, PGSIO_E_GEN_CLOSE);
  EXPECT_EQ(PGS_IO_Gen_Close(full), PGSIO_E_GEN_BAD_HANDLE);  // closed once only
}

TEST(GenericIO, ManyOpenFiles) {
  test_pcf t;
  t.output(7000, "a.txt");
  t.install();
  std::vector<FILE*> open;
  pgs_status s = PGS_S_SUCCESS;
  for (int i = 0; i < 300 && s == PGS_S_SUCCESS; ++i) {
    FILE* f = nullptr;
    s = PGS_IO_Gen_Open(7000, PGSd_IO_Gen_Write, &f, 1);
    if (s == PGS_S_SUCCESS) open.push_back(f);
  }
  EXPECT_EQ(s, PGSIO_E_GEN_TOO_MANY);
  EXPECT_EQ(open.size(), 256u);
  for (FILE* f : open) EXPECT_EQ(PGS_IO_Gen_Close(f), PGS_S_SUCCESS);
  FILE* f = nullptr;
  EXPECT_EQ(PGS_IO_Gen_Open(7000, PGSd_IO_Gen_Write, &f, 1), PGS_S_SUCCESS);  // slots are free again
  EXPECT_EQ(PGS_IO_Gen_Close(f), PGS_S_SUCCESS);
}

}  // namespace
