// Start-up of the level-2 climatology: 204-record profile files written here (text and
// unformatted) read into the months and bands, and the files that end the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "clim_file_support.h"
#include "clim_init.h"
#include "fortran_io.h"
#include "l2_climatology.h"
#include "l2_io_struct.h"
#include "pgs_io_unit.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_spawn.h"

namespace {

using namespace clim_test;

// A process-control file naming the climatology, and the climatology's control record.
void install(test_pcf& pcf, const std::string& file, int32_t form) {
  pcf.support_input(CLIM_LID, file);
  pcf.install();
  l2io_record& c = io_struct[L2IO_CLIMATOLOGY];
  // io_struct is global, so the record is cleared first: nothing set by an earlier form or case
  // carries over into this one.
  std::memset(&c, 0, sizeof c);
  c.io_form = form;
  c.io_lid = CLIM_LID;
  std::snprintf(c.io_name, sizeof c.io_name, "%s", pcf.path(file).c_str());
  // Three characters are copied without a terminator; whatever follows them in the field is zero
  // from the memset above.
  std::memcpy(c.io_status, "old", 3);
  std::memcpy(c.io_access, "pgs", 3);
}

TEST(ClimatologyStartUp, TextAndUnformattedFilesFillEveryMonthAndBand) {
  // Holds the records of the first pass (text, written here); the three later passes are compared
  // with it.
  std::vector<level2_data> text_read;
  // Written here and by the input synthesiser, which share the maker.
  for (const bool tool : {false, true})
  for (int32_t form : {0, 1}) {
    SCOPED_TRACE(std::to_string(form) + (tool ? " by l2inputsynth" : ""));
    test_pcf pcf;
    std::string name = "clim.dat";
    if (tool) {
      // The synthesiser is given only a directory, so the name must be the one it uses for this
      // form, or install would point at a missing file.
      name = form ? "clim_2005.bin" : "clim_2005.txt";
      ASSERT_EQ(spawn_program({std::string(BINARY_DIR) + "/tools/l2inputsynth", "--dir", pcf.dir(), "--files", "2005",
                               "--clim-form", std::to_string(form)}),
                0);
    } else {
      ASSERT_TRUE(write_clim_file(pcf.path(name), form, {}));
    }
    install(pcf, name, form);
    const int32_t print_level = 0;
    init_clim(print_level);
    EXPECT_EQ(l2h_clim.nlev, 100);
    EXPECT_EQ(l2h_clim.nemis, NEMIS);
    EXPECT_EQ(l2h_clim.nprof, CLIM_RECORDS);
    EXPECT_EQ(l2h_clim.plev[99], pressure(100));
    EXPECT_FALSE(pgs_io_unit_is_open(io_struct[L2IO_CLIMATOLOGY].io_unit));
    for (int m = 1; m <= CLIM_MONTHS; ++m)
      for (int b = 1; b <= CLIM_BANDS; ++b) {
        // Bands vary fastest within a month: month 2, band 3 is index 17 * 1 + 2 = 19, the 20th
        // record.
        const level2_data& r = climatology[CLIM_BANDS * (m - 1) + b - 1];
        char id[16];
        std::snprintf(id, sizeof id, "M%02dB%02d  ", m, b);
        // The id is compared as exactly 8 characters, its two trailing blanks included, so prof_id
        // needs no terminator.
        ASSERT_EQ(std::string(r.prof_id, 8), std::string(id, 8));
        // Band centres lie 10 degrees apart with band 9 on the equator: band 1 is -80, band 17 is
        // +80.
        ASSERT_EQ(r.Latitude, 10.0 * (b - 9));
        ASSERT_EQ(r.utc_ymdhm[1], m);
        for (int k : {1, 44, 100}) {
          ASSERT_EQ(r.TAirSup[k - 1], clim_temperature(m, b, k)) << m << " " << b << " " << k;
          ASSERT_EQ(r.H2OCDSup[k - 1], clim_vapour(m, b, k)) << m << " " << b << " " << k;
          ASSERT_EQ(r.O3CDSup[k - 1], clim_ozone(m, b, k)) << m << " " << b << " " << k;
        }
      }
    if (text_read.empty()) {
      text_read.assign(climatology, climatology + CLIM_RECORDS);
    } else {
      // Comparing whole records byte by byte also covers the fields and levels not checked one by
      // one above.
      for (int r = 0; r < CLIM_RECORDS; ++r)
        ASSERT_EQ(std::memcmp(&text_read[r], &climatology[r], sizeof(level2_data)), 0) << "record " << r;
    }
  }
}

TEST(ClimatologyStartUp, FilesThatEndTheRun) {
  struct fatal_case {
    const char* what;
    bool written;
    clim_file content;
    long code;
    std::string text;   // in the message
  };
  // The band in the message is that of the first record not found. With 100 records it is the
  // 101st: 5 * 17 + 16, so month 6, band 16. The blank after the number keeps "band 1 " from
  // matching band 16 or 17.
  const fatal_case cases[] = {
      {"203 records", true, {203, 100, NEMIS}, INIT_CLIM_READ_FAILED, "band 17 "},
      {"100 records", true, {100, 100, NEMIS}, INIT_CLIM_READ_FAILED, "band 16 "},
      {"no records", true, {0, 100, NEMIS}, INIT_CLIM_READ_FAILED, "band 1 "},
      {"101 levels", true, {CLIM_RECORDS, 101, NEMIS}, L2_FILE_OPEN_FAILED, "clim.dat"},
      {"101 surface hinge points", true, {CLIM_RECORDS, 100, 101}, L2_FILE_OPEN_FAILED, "clim.dat"},
      {"no file", false, {}, L2_FILE_OPEN_FAILED, "clim.dat"},
  };
  for (const fatal_case& c : cases) {
    for (int32_t form : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (form ? ", unformatted" : ", text"));
      test_pcf pcf;
      if (c.written) {
        ASSERT_TRUE(write_clim_file(pcf.path("clim.dat"), form, c.content));
      }
      install(pcf, "clim.dat", form);
      const int32_t print_level = 0;
      // The death test runs init_clim in a child process, so its exit leaves this loop running.
      // The empty pattern accepts any stderr output; the messages are checked in the log instead.
      EXPECT_EXIT(init_clim(print_level), ::testing::ExitedWithCode(1), "");
      EXPECT_EQ(log_lines(pcf, c.code, c.text).size(), 1u) << pcf.log();
      EXPECT_EQ(log_lines(pcf, VESK_ABNORMAL_EXIT).size(), 1u);
    }
  }
}

}  // namespace
