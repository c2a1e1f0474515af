// Numbered-unit file access: unit numbers, modes, the shared table of open files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pgs_io_unit.h"
#include "pgs_pc.h"
#include "test_pcf.h"

namespace {

TEST(IOUnits, NumbersStartAt50AndAreReused) {
  test_pcf t;
  for (int v = 1; v <= 3; ++v) t.support_input(2014, "c" + std::to_string(v) + ".txt", v);
  for (int v = 1; v <= 3; ++v) t.write_text("c" + std::to_string(v) + ".txt", "version " + std::to_string(v) + "\n");
  t.install();

  int32_t u[3] = {};
  for (int v = 1; v <= 3; ++v) ASSERT_EQ(PGS_IO_Gen_OpenF(2014, PGSd_IO_Gen_RSeqFrm, 0, &u[v - 1], v), PGS_S_SUCCESS);
  EXPECT_EQ(u[0], 50);
  EXPECT_EQ(u[1], 51);
  EXPECT_EQ(u[2], 52);
  // Each unit reads its own version.
  for (int v = 1; v <= 3; ++v) {
    pgs_io_unit_info info{};
    ASSERT_TRUE(pgs_io_unit_stream(u[v - 1], &info));
    char line[32] = "";
    ASSERT_NE(std::fgets(line, sizeof line, info.stream), nullptr);
    EXPECT_EQ(std::string(line), std::string("version ") + std::to_string(v) + "\n");
    EXPECT_EQ(info.mode, PGSd_IO_Gen_RSeqFrm);
    EXPECT_EQ(info.lid, 2014);
    EXPECT_EQ(info.version, v);
    EXPECT_EQ(std::string(info.path), t.path(std::string("c") + std::to_string(v) + ".txt"));
  }
  // A closed unit is free again and is handed out first; a reopened unit is a new open.
  pgs_io_unit_info before{};
  ASSERT_TRUE(pgs_io_unit_stream(51, &before));
  EXPECT_EQ(PGS_IO_Gen_CloseF(51), PGS_S_SUCCESS);
  EXPECT_FALSE(pgs_io_unit_is_open(51));
  EXPECT_TRUE(pgs_io_unit_is_open(50));
  int32_t again = 0;
  ASSERT_EQ(PGS_IO_Gen_OpenF(2014, PGSd_IO_Gen_RSeqUnf, 0, &again, 1), PGS_S_SUCCESS);
  EXPECT_EQ(again, 51);
  pgs_io_unit_info after{};
  ASSERT_TRUE(pgs_io_unit_stream(51, &after));
  EXPECT_NE(after.serial, before.serial);
  EXPECT_EQ(after.mode, PGSd_IO_Gen_RSeqUnf);

  // The by-reference forms are the same calls.
  const int32_t lid = 2014, mode = 10, recl = 0, version = 2;
  int32_t fu = 0;
  EXPECT_EQ(pgs_io_gen_openf_(&lid, &mode, &recl, &fu, &version), PGS_S_SUCCESS);
  EXPECT_EQ(fu, 53);
  EXPECT_EQ(pgs_io_gen_closef_(&fu), PGS_S_SUCCESS);
  for (int32_t n : {50, 51, 52}) EXPECT_EQ(PGS_IO_Gen_CloseF(n), PGS_S_SUCCESS);
  EXPECT_FALSE(pgs_io_unit_is_open(50));
}

TEST(IOUnits, RefusalsAndTheSharedTable) {
  test_pcf t;
  t.support_input(2001, "coef.bin").support_input(2002, "absent.txt");
  t.write_text("coef.bin", "x");
  t.install();

  struct {
    int32_t lid, mode, recl, version;
    pgs_status expect;
  } cases[] = {
      {2001, 12, 0, 1, PGSIO_E_GEN_BAD_MODE},        // not a unit mode
      {2001, PGSd_IO_Gen_Read, 0, 1, PGSIO_E_GEN_BAD_MODE},
      {2001, 10, 80, 1, PGSIO_E_GEN_BAD_MODE},       // sequential units take record length 0
      {2001, 10, 0, 2, PGSIO_E_GEN_NO_FILE},         // no version 2
      {2009, 11, 0, 1, PGSIO_E_GEN_NO_FILE},         // not listed
      {2002, 10, 0, 1, PGSIO_E_GEN_OPEN},            // listed, absent
  };
  for (const auto& c : cases) {
    int32_t unit = 77;
    EXPECT_EQ(PGS_IO_Gen_OpenF(c.lid, c.mode, c.recl, &unit, c.version), c.expect) << c.lid << " " << c.mode;
    EXPECT_EQ(unit, 0);
  }
  EXPECT_EQ(PGS_IO_Gen_OpenF(2001, 10, 0, nullptr, 1), PGSIO_E_GEN_BAD_HANDLE);
  EXPECT_NE(t.log().find("record length 80; sequential units take 0"), std::string::npos) << t.log();
  EXPECT_NE(t.log().find("(read, sequential formatted): cannot open " + t.path("absent.txt")), std::string::npos);

  // Closing what is not an open unit is refused; the stream of a unit is not a generic handle.
  for (int32_t n : {0, 49, 50, 150, -3}) EXPECT_EQ(PGS_IO_Gen_CloseF(n), PGSIO_E_GEN_BAD_HANDLE) << n;
  int32_t unit = 0;
  ASSERT_EQ(PGS_IO_Gen_OpenF(2001, 11, 0, &unit, 1), PGS_S_SUCCESS);
  pgs_io_unit_info info{};
  ASSERT_TRUE(pgs_io_unit_stream(unit, &info));
  EXPECT_EQ(PGS_IO_Gen_Close(info.stream), PGSIO_E_GEN_BAD_HANDLE);
  EXPECT_TRUE(pgs_io_unit_is_open(unit));
  EXPECT_EQ(PGS_IO_Gen_CloseF(unit), PGS_S_SUCCESS);
  EXPECT_EQ(PGS_IO_Gen_CloseF(unit), PGSIO_E_GEN_BAD_HANDLE);   // twice
  EXPECT_FALSE(pgs_io_unit_stream(unit, &info));
  EXPECT_EQ(info.stream, nullptr);

  // At most PGS_IO_UNIT_COUNT units; the next open is refused, and a close makes room.
  std::vector<int32_t> open;
  for (int k = 0; k < PGS_IO_UNIT_COUNT; ++k) {
    int32_t u = 0;
    ASSERT_EQ(PGS_IO_Gen_OpenF(2001, 11, 0, &u, 1), PGS_S_SUCCESS) << k;
    open.push_back(u);
  }
  EXPECT_EQ(open.back(), PGS_IO_UNIT_LAST);
  int32_t extra = 0;
  EXPECT_EQ(PGS_IO_Gen_OpenF(2001, 11, 0, &extra, 1), PGSIO_E_GEN_TOO_MANY);
  EXPECT_EQ(PGS_IO_Gen_CloseF(open[7]), PGS_S_SUCCESS);
  EXPECT_EQ(PGS_IO_Gen_OpenF(2001, 11, 0, &extra, 1), PGS_S_SUCCESS);
  EXPECT_EQ(extra, open[7]);
  for (int32_t u : open) EXPECT_EQ(PGS_IO_Gen_CloseF(u), PGS_S_SUCCESS);
}

}  // namespace
