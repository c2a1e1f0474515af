// File names, the encoding switch, free units and the TAI93 calendar conversions of level
// 2, and the inventory metadata of text files (".met") read through both read-back forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "file_lookup.h"
#include "file_unit_time.h"
#include "metadata.h"
#include "pge.h"
#include "pgs_io_unit.h"
#include "pgs_met.h"
#include "pgs_td.h"
#include "test_log.h"
#include "test_pcf.h"
#include "vesk_msg.h"

namespace {

TEST(FileUnitTime, FileNamesForMessages) {
  test_pcf t;
  t.support_input(2014, "props_v1.txt", 1).support_input(2014, "props_v2.txt", 2);
  t.install();
  const std::string v1 = t.path("props_v1.txt"), v2 = t.path("props_v2.txt");
  struct {
    int32_t lid, version, size;
    std::string want;
  } cases[] = {
      {2014, 1, 256, v1},
      {2014, 2, 256, v2},
      {2014, 3, 256, "(Could not get filename)"},
      {2999, 1, 256, "(Could not get filename)"},
      {2014, 1, static_cast<int32_t>(v1.size()) + 1, v1},                         // exactly fits
      {2014, 1, static_cast<int32_t>(v1.size()), "(Could not get filename)"},     // one short: not cut
      {2999, 1, 8, "(Could "},                                                     // the placeholder cut to the buffer
  };
  for (const auto& c : cases) {
    std::vector<char> name(static_cast<size_t>(c.size), 'x');
    if (c.version == 1) get_filename(c.lid, name.data(), c.size);
    else get_filename_by_vers(c.lid, name.data(), c.version, c.size);
    EXPECT_EQ(std::string(name.data()), c.want) << c.lid << " v" << c.version << " size " << c.size;
  }
}

TEST(FileUnitTime, EncodingSwitch) {
  test_pcf t;
  struct {
    int32_t lid;
    const char* value;
    int32_t flag;
  } cases[] = {{2001, "binary", 1},
               {2002, "big-endian binary records", 1},
               {2003, "text", 0},
               {2004, "", 0},
               {2005, "Binary", 0}};   // the word is matched as written
  for (const auto& c : cases) t.param(c.lid + 30000, c.value);
  t.install();
  for (const auto& c : cases) {
    int32_t flag = -1;
    get_format(c.lid, flag);
    EXPECT_EQ(flag, c.flag) << c.value;
  }
  // A missing run parameter ends the run after its messages.
  int32_t flag = 0;
  EXPECT_EXIT(get_format(2007, flag), testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(t, 81932322, "cfg_str"), 1) << t.log();
  EXPECT_NE(t.log().find("32007"), std::string::npos);
  EXPECT_EQ(logged(t, PGSPC_E_NO_SUCH_PARAM, "cfg_str"), 1) << t.log();
  expect_clean_log(t);
}

TEST(FileUnitTime, FreeUnits) {
  test_pcf t;
  t.support_input(2061, "control.nl");
  t.write_text("control.nl", "&program_control /\n");
  t.install();
  std::vector<int32_t> open;
  int32_t unit = 0;
  get_unit(unit);
  EXPECT_EQ(unit, 50);
  for (int k = 0; k < 2; ++k) {
    int32_t u = 0;
    ASSERT_EQ(PGS_IO_Gen_OpenF(2061, PGSd_IO_Gen_RSeqFrm, 0, &u, 1), PGS_S_SUCCESS);
    open.push_back(u);
  }
  get_unit(unit);
  EXPECT_EQ(unit, 52);   // 50 and 51 are open
  PGS_IO_Gen_CloseF(50);
  get_unit(unit);
  EXPECT_EQ(unit, 50);
  open.erase(open.begin());
  while (open.size() < static_cast<size_t>(PGS_IO_UNIT_COUNT)) {
    int32_t u = 0;
    ASSERT_EQ(PGS_IO_Gen_OpenF(2061, PGSd_IO_Gen_RSeqFrm, 0, &u, 1), PGS_S_SUCCESS);
    open.push_back(u);
  }
  get_unit(unit);
  EXPECT_EQ(unit, -1);
  EXPECT_EQ(logged(t, 106524660, "No I/O unit is free between 50 and 149"), 1) << t.log();
  for (int32_t u : open) PGS_IO_Gen_CloseF(u);
  expect_clean_log(t);
}

TEST(FileUnitTime, TaiAndCalendar) {
  test_pcf t;
  t.install();
  EXPECT_EQ(date_to_tai(1999, 1, 1, 0, 0, 0, 0.0), 189302405.0);
  EXPECT_EQ(date_to_tai(1993, 1, 1, 0, 16, 0, 0.75), 960.75);
  // The fraction is taken to the microsecond, truncated.
  EXPECT_EQ(date_to_tai(1999, 1, 1, 0, 0, 0, 0.9999999), 189302405.999999);
  struct {
    double tai;
    int32_t y, mo, d, h, mi, s;
    double fraction;
  } cases[] = {
      {189302405.0, 1999, 1, 1, 0, 0, 0, 0.0},
      {960.75, 1993, 1, 1, 0, 16, 0, 0.75},
      {189302404.5, 1998, 12, 31, 23, 59, 60, 0.5},       // inside the leap second
      {960.9999996, 1993, 1, 1, 0, 16, 0, 0.9999996},     // not carried into the next second
      {-0.25, 1993, 1, 1, 0, 0, 0, -0.25},                // before the epoch: a negative fraction
      {-86400.5, 1992, 12, 31, 0, 0, 0, -0.5},
  };
  for (const auto& c : cases) {
    int32_t y = -1, mo = -1, d = -1, h = -1, mi = -1, s = -1;
    double f = -1;
    tai_to_date(c.tai, y, mo, d, h, mi, s, f);
    EXPECT_EQ(y, c.y) << c.tai;
    EXPECT_EQ(mo, c.mo) << c.tai;
    EXPECT_EQ(d, c.d) << c.tai;
    EXPECT_EQ(h, c.h) << c.tai;
    EXPECT_EQ(mi, c.mi) << c.tai;
    EXPECT_EQ(s, c.s) << c.tai;
    EXPECT_NEAR(f, c.fraction, 1e-9) << c.tai;
    // And back: the whole seconds plus the fraction give the time again (not in a leap second).
    if (c.s < 60) {
      EXPECT_NEAR(date_to_tai(y, mo, d, h, mi, s, 0.0) + f, c.tai, 1e-6) << c.tai;
    }
  }
  // Failures: a time the toolkit cannot convert gives zeros or -9999 with the message.
  int32_t y = 7, mo = 7, d = 7, h = 7, mi = 7, s = 7;
  double f = 7;
  tai_to_date(NAN, y, mo, d, h, mi, s, f);
  EXPECT_EQ(y + mo + d + h + mi + s, 0);
  EXPECT_EQ(f, 0.0);
  EXPECT_EQ(logged(t, 81931784, "tai_to_date"), 1) << t.log();
  EXPECT_EQ(date_to_tai(2003, 13, 1, 0, 0, 0, 0.0), -9999.0);
  EXPECT_EQ(logged(t, 81931779, "2003-13-01T00:00:00.000000Z"), 1) << t.log();
  // Before the leap-second table: the value comes with a warning.
  const double early = date_to_tai(1970, 1, 1, 0, 0, 0, 0.0);
  EXPECT_NE(early, -9999.0);
  EXPECT_EQ(logged(t, 81931265, "date_to_tai"), 1) << t.log();
  expect_clean_log(t);
}

// Inventory metadata in ".met" files beside text coefficient files.
std::string met_file(const char* lvid, const char* date, const char* time) {
  auto obj = [](const char* name, const char* value) {
    return std::string("  OBJECT = ") + name + "\n    NUM_VAL = 1\n    VALUE = \"" + value + "\"\n  END_OBJECT = " +
           name + "\n";
  };
  return "GROUP = INVENTORYMETADATA\n" + obj("LOCALVERSIONID", lvid) + obj("CalendarDate", date) +
         obj("TimeofDay", time) + "END_GROUP = INVENTORYMETADATA\nEND\n";
}

TEST(FileUnitTime, TextFileMetadataThroughBothReadForms) {
  test_pcf t;
  t.write_text("p1.met", met_file("v5.0.1", "2002-09-01", "00:00:00.000000"));
  t.write_text("p2.met", met_file("v6.1.0", "2003-01-15", "12:00:00.000000"));
  t.write_text("p3.met", met_file("v7.0.0 (a longer version identifier)", "2003-06-01", "00:00:00.000000"));
  for (int v = 1; v <= 3; ++v)
    t.file("SUPPORT INPUT FILES", 2014, "props" + std::to_string(v) + ".txt", v, "", "",
           "p" + std::to_string(v) + ".met");
  t.install();
  install_metadata_hooks();

  // The version valid at a time, from CalendarDate and TimeofDay.
  struct {
    const char* when;
    int32_t version;
  } times[] = {{"2002-12-31T23:59:59Z", 1}, {"2003-01-15T12:00:00Z", 2}, {"2003-06-15T00:00:00Z", 3},
               {"2002-08-01T00:00:00Z", 0}};
  for (const auto& c : times) {
    int32_t lid = 2014;
    double tai = 0;
    ASSERT_EQ(PGS_TD_UTCtoTAI(c.when, &tai), PGS_S_SUCCESS);
    EXPECT_EQ(get_vers_by_tai_f(&lid, &tai), c.version) << c.when;
  }

  // LOCALVERSIONID of each version: the C++ form and the by-reference form agree.
  for (int32_t v = 1; v <= 2; ++v) {
    char cpp[32] = {};
    PGSt_MET_Out out = pgs_met_out_text(cpp, sizeof cpp);
    ASSERT_EQ(PGS_MET_GetPCAttr(2014, v, "coremetadata.0", "LOCALVERSIONID", &out), PGS_S_SUCCESS);
    const int32_t lid = 2014;
    char block[20], name[20], value[12];
    std::memset(block, ' ', sizeof block);
    std::memset(name, ' ', sizeof name);
    std::memcpy(block, "coremetadata.0", 14);
    std::memcpy(name, "LOCALVERSIONID", 14);
    ASSERT_EQ(pgs_met_getpcattr_s_(&lid, &v, block, name, value, sizeof block, sizeof name, sizeof value),
              PGS_S_SUCCESS);
    std::string padded = cpp;
    padded.resize(sizeof value, ' ');
    EXPECT_EQ(std::string(value, sizeof value), padded) << v;
    EXPECT_EQ(value[1], v == 1 ? '5' : '6');   // the digit that selects the properties layout
  }
  // A value longer than the buffer is cut, and said so.
  const int32_t lid = 2014, v3 = 3;
  char value[12];
  EXPECT_EQ(pgs_met_getpcattr_s_(&lid, &v3, "coremetadata.0", "LOCALVERSIONID", value, 14, 14, sizeof value),
            PGSMET_W_VALUE_CUT);
  EXPECT_EQ(std::string(value, sizeof value), "v7.0.0 (a lo");
  // An attribute that is not stored: an error, and a blank value.
  EXPECT_EQ(pgs_met_getpcattr_s_(&lid, &v3, "coremetadata.0", "ShortName", value, 14, 9, sizeof value),
            PGSMET_E_NOT_STORED);
  EXPECT_EQ(std::string(value, sizeof value), std::string(sizeof value, ' '));
}

}  // namespace
