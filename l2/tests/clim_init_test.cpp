// Start-up of the level-2 climatology: 204-record profile files written here (text and
// unformatted) read into the months and bands, and the files that end the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "clim_init.h"
#include "fortran_io.h"
#include "l2_climatology.h"
#include "l2_io_struct.h"
#include "pgs_io_unit.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

constexpr int32_t CLIM_LID = 2005;
constexpr int32_t NEMIS = 2;

// Content of record (month, band): at most five significant digits, so that the text
// layouts hold them exactly.
float clim_temperature(int m, int b, int k) { return 150.0f + 10.0f * m + 2.0f * b + 0.25f * k; }
float clim_vapour(int m, int b, int k) { return float(1e20 * (1.0 + 0.25 * b + 0.5 * (k % 4) + m)); }
float clim_ozone(int m, int b, int k) { return float(1e16 * (2.0 + 0.5 * m + 0.0625 * b + 0.125 * (k % 2))); }
float pressure(int k) { return 0.125f + 11.0f * float(k); }

struct clim_file {
  int32_t records = CLIM_RECORDS;   // how many records the file holds
  int32_t nlev = 100;
  int32_t nemis = NEMIS;
};

// A climatology profile file of version "L2P1C", text (form 0) or unformatted (form 1),
// written through our Fortran-style writers.
bool write_clim_file(const std::string& path, int32_t form, const clim_file& c) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  const auto check = [&](fortio::io_stat s) { ok = ok && s == fortio::IO_OK; };
  std::vector<float> plev;
  for (int k = 1; k <= c.nlev; ++k) plev.push_back(pressure(k));
  const std::string descr = "Climatology written by the climatology start-up test";
  const int32_t nprof = CLIM_RECORDS, ncld = 0, ndescr = 1, numcloud = 0, zero = 0;
  fortio::text_writer tw(f);
  fortio::binary_writer bw(f);
  if (form == 0) {
    check(tw.write_record("(a5,5i10)", "L2P1C", nprof, c.nemis, ncld, c.nlev, ndescr));
    check(tw.write_record("(8f10.3)", plev));
    check(tw.write_record("(a120)", descr));
  } else {
    check(bw.write_record(std::string_view("L2P1C"), nprof, c.nemis, ncld, c.nlev, ndescr, plev));
    check(bw.write_record(std::string(descr) + std::string(120 - descr.size(), ' ')));
  }
  for (int32_t r = 0; r < c.records; ++r) {
    const int32_t m = r / CLIM_BANDS + 1, b = r % CLIM_BANDS + 1;
    char id[16];
    std::snprintf(id, sizeof id, "M%02dB%02d  ", m, b);
    const double lat = 10.0 * (b - 9), lon = 0.0;
    const int32_t year = 3, day = 15, hour = 12, minute = 0;
    const float sec = 0.0f, land = 0.0f, psurf = 1013.25f, tsurf = 280.5f + float(b), sfc = 0.5f, topog = 0.0f;
    std::vector<float> t, w, o, lw, hinge;
    std::vector<int32_t> ciw;
    for (int k = 1; k <= c.nlev; ++k) {
      t.push_back(clim_temperature(m, b, k));
      w.push_back(clim_vapour(m, b, k));
      o.push_back(clim_ozone(m, b, k));
      lw.push_back(0.0f);
      ciw.push_back(0);
    }
    for (int i = 1; i <= c.nemis; ++i) hinge.insert(hinge.end(), {600.0f + 100.0f * float(i), 0.96875f, 0.03125f});
    if (form == 0) {
      check(tw.write_record("(a8,2f9.3,2x,i4,4i3,f7.3)", std::string_view(id, 8), lat, lon, year, m, day, hour,
                            minute, sec));
      check(tw.write_record("(f10.5,2f10.2,f10.5,f10.2,i3)", land, psurf, tsurf, sfc, topog, numcloud));
      for (int k = 0; k < std::max(c.nlev, 1); ++k)
        check(tw.write_record("(f9.3,3e15.5,i2)", t[k], w[k], o[k], lw[k], ciw[k]));
      for (int i = 0; i < std::max(c.nemis, 1); ++i)
        check(tw.write_record("(f10.3,2f10.5)", hinge[3 * i], hinge[3 * i + 1], hinge[3 * i + 2]));
      check(tw.write_record("(2i3)", zero, zero));
    } else {
      check(bw.write_record(std::string_view(id, 8), lat, lon, year, m, day, hour, minute, sec, land, psurf, tsurf,
                            sfc, topog, numcloud));
      std::vector<fortio::item> levels;
      for (int k = 0; k < c.nlev; ++k)
        for (fortio::item it : {fortio::to_item(t[k]), fortio::to_item(w[k]), fortio::to_item(o[k]),
                                fortio::to_item(lw[k]), fortio::to_item(ciw[k])})
          levels.push_back(it);
      check(bw.write_items(levels));
      check(bw.write_record(hinge));
      check(bw.write_record(zero, zero));
    }
  }
  return std::fclose(f) == 0 && ok;
}

// A process-control file naming the climatology, and the climatology's control record.
void install(test_pcf& pcf, const std::string& file, int32_t form) {
  pcf.support_input(CLIM_LID, file);
  pcf.install();
  l2io_record& c = io_struct[L2IO_CLIMATOLOGY];
  std::memset(&c, 0, sizeof c);
  c.io_form = form;
  c.io_lid = CLIM_LID;
  std::snprintf(c.io_name, sizeof c.io_name, "%s", pcf.path(file).c_str());
  std::memcpy(c.io_status, "old", 3);
  std::memcpy(c.io_access, "pgs", 3);
}

TEST(ClimatologyStartUp, TextAndUnformattedFilesFillEveryMonthAndBand) {
  std::vector<level2_data> text_read;
  for (int32_t form : {0, 1}) {
    SCOPED_TRACE(form);
    test_pcf pcf;
    ASSERT_TRUE(write_clim_file(pcf.path("clim.dat"), form, {}));
    install(pcf, "clim.dat", form);
    const int32_t print_level = 0;
    init_clim(print_level);
    EXPECT_EQ(l2h_clim.nlev, 100);
    EXPECT_EQ(l2h_clim.nemis, NEMIS);
    EXPECT_EQ(l2h_clim.nprof, CLIM_RECORDS);
    EXPECT_EQ(l2h_clim.plev[99], pressure(100));
    EXPECT_FALSE(pgs_io_unit_is_open(io_struct[L2IO_CLIMATOLOGY].io_unit));
    for (int m = 1; m <= CLIM_MONTHS; ++m)
      for (int b = 1; b <= CLIM_BANDS; ++b) {
        const level2_data& r = climatology[CLIM_BANDS * (m - 1) + b - 1];
        char id[16];
        std::snprintf(id, sizeof id, "M%02dB%02d  ", m, b);
        ASSERT_EQ(std::string(r.prof_id, 8), std::string(id, 8));
        ASSERT_EQ(r.Latitude, 10.0 * (b - 9));
        ASSERT_EQ(r.utc_ymdhm[1], m);
        for (int k : {1, 44, 100}) {
          ASSERT_EQ(r.TAirSup[k - 1], clim_temperature(m, b, k)) << m << " " << b << " " << k;
          ASSERT_EQ(r.H2OCDSup[k - 1], clim_vapour(m, b, k)) << m << " " << b << " " << k;
          ASSERT_EQ(r.O3CDSup[k - 1], clim_ozone(m, b, k)) << m << " " << b << " " << k;
        }
      }
    if (form == 0) {
      text_read.assign(climatology, climatology + CLIM_RECORDS);
    } else {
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
      EXPECT_EXIT(init_clim(print_level), ::testing::ExitedWithCode(1), "");
      EXPECT_EQ(log_lines(pcf, c.code, c.text).size(), 1u) << pcf.log();
      EXPECT_EQ(log_lines(pcf, VESK_ABNORMAL_EXIT).size(), 1u);
    }
  }
}

}  // namespace
