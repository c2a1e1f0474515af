// Level-2 profile files written by a Fortran program (profile_writer.f90, built here with
// gfortran, unformatted records big-endian) read through open_l2 and read_l2: every version
// as text and as unformatted records, headers and records that are refused, and yearfix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "l2_profile.h"
#include "level2_records.h"
#include "pgs_io_unit.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_gfortran.h"

namespace {

constexpr int32_t LID = 2005;
constexpr float SENTINEL = 7.0f;

std::string g_dir;   // files written by the Fortran program

class ProfileFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const gfortran_build b = build_fortran("profile_writer", {SOURCE_DIR "/l2/tests/profile_writer.f90"},
                                           {"-fconvert=big-endian"}, BINARY_DIR);
    ASSERT_TRUE(b.error.empty()) << b.error;
    ASSERT_TRUE(run_fortran(b));
    g_dir = b.dir;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  }

  // Opens a file of the Fortran program through a process-control file of its own.
  void open(const std::string& file, int32_t form, int32_t verbosity = 0) {
    close();
    pcf_.reset();   // the previous one first: it clears the environment when it goes
    pcf_ = std::make_unique<test_pcf>();
    pcf_->file("SUPPORT INPUT FILES", LID, file, 1, g_dir);
    pcf_->install();
    std::memset(&control, 0, sizeof control);
    control.io_form = form;
    control.io_lid = LID;
    std::snprintf(control.io_name, sizeof control.io_name, "%s", file.c_str());
    std::memcpy(control.io_status, "old", 3);
    std::memcpy(control.io_access, "pgs", 3);
    std::memset(&header, 0, sizeof header);
    header.nprof = -77;
    header.dpres[1] = SENTINEL;
    open_l2(verbosity, control, header, status);
  }
  // Reads the next record into a record that starts with the fill pattern and a sentinel
  // in the fields no version carries.
  int32_t read(level2_data& r, int32_t verbosity = 0) {
    int32_t one = 1;
    fill_l2d(&r, one);
    r.CO2ppmv = SENTINEL;
    std::fill(std::begin(r.COCDSup), std::end(r.COCDSup), SENTINEL);
    std::fill(std::begin(r.CH4CDSup), std::end(r.CH4CDSup), SENTINEL);
    int32_t s = 99;
    read_l2(verbosity, control, header, r, s);
    return s;
  }

  const test_pcf& pcf() const { return *pcf_; }
  void close() {
    if (pcf_ && status == 0) {
      EXPECT_EQ(pgs_io_gen_closef_(&control.io_unit), 0);
    }
    status = 99;
  }
  void TearDown() override { close(); }

  std::unique_ptr<test_pcf> pcf_;
  l2io_record control;
  level2_header header;
  int32_t status = 99;
};

struct version_case {
  const char* file;
  int32_t form;
  char lay;          // 'C' V1C, 'D' V1D, 'A' L2V2A, 'B' L2V2B, '2' L2V2C
};
const version_case VERSIONS[] = {
    {"p1c.txt", 0, 'C'}, {"v1c.txt", 0, 'C'}, {"v1d.txt", 0, 'D'}, {"v2a.txt", 0, 'A'}, {"v2b.txt", 0, 'B'},
    {"v2c.txt", 0, '2'}, {"p1c.unf", 1, 'C'}, {"v1c.unf", 1, 'C'}, {"v1d.unf", 1, 'D'}, {"v2b.unf", 1, 'B'},
    {"v2c.unf", 1, '2'},
};

// The content the Fortran program gives profile p (1-3); see profile_writer.f90.
void expect_profile(const level2_data& r, int p, const version_case& v) {
  SCOPED_TRACE(std::string(v.file) + " profile " + std::to_string(p));
  const int q = p - 1;
  char id[16];
  std::snprintf(id, sizeof id, "PROF%04d", p);
  EXPECT_EQ(std::string(r.prof_id, 8), id);
  EXPECT_EQ(r.Latitude, 10.125 * p);
  const bool unformatted_v2 = v.form == 1 && (v.lay == 'B' || v.lay == '2');
  const double lons[] = {unformatted_v2 ? 190.5 : -169.5, -75.25, 12.5};
  EXPECT_EQ(r.Longitude, lons[q]);
  const double tais[] = {960.75, 189302435.25, 392992205.0};
  EXPECT_DOUBLE_EQ(r.Time, tais[q]);
  const int32_t cal[3][5] = {{1993, 1, 1, 0, 16}, {1999, 1, 1, 0, 0}, {2005, 6, 15, 12, 30}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.utc_ymdhm[i], cal[q][i]) << "calendar " << i;
  const float secs[] = {0.75f, 30.25f, 0.0f};
  EXPECT_FLOAT_EQ(r.utc_sec, secs[q]);
  EXPECT_EQ(r.landFrac, 0.625f);
  EXPECT_EQ(r.PSurfStd, 1000.25f);
  EXPECT_EQ(r.TSurfStd, 288.5f + p);
  EXPECT_EQ(r.emismwpar, 0.875f);
  EXPECT_EQ(r.topog, 150.5f * p);
  const bool v2 = v.lay == 'A' || v.lay == 'B' || v.lay == '2';
  const float angles[] = {12.5f, -45.25f, 33.0f, 120.5f, 705.125f, 2.25f, 0.125f};
  const float got[] = {r.satzen, r.satazi, r.solzen, r.solazi, r.sat_height, r.topog_err, r.landFrac_err};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], v2 ? angles[i] : -9999.0f) << "geometry " << i;
  EXPECT_EQ(r.CO2ppmv, v.lay == '2' && v.form == 0 ? 375.5f : SENTINEL);

  const int clouds[] = {0, 2, 1};
  ASSERT_EQ(r.numCloud, clouds[q]);
  for (int j = 0; j < r.numCloud; ++j) {
    EXPECT_EQ(r.PCldTopStd[j], 300.5f * (j + 1));
    EXPECT_EQ(r.cldfrc_mean[j], 0.25f * (j + 1));
  }
  for (int k = 0; k < 12; ++k) {
    const int lev = k + 1;
    EXPECT_EQ(r.TAirSup[k], 180.0f + 0.5f * lev + p) << lev;
    EXPECT_EQ(r.H2OCDSup[k], 1000.0f + 16.0f * lev) << lev;
    EXPECT_EQ(r.O3CDSup[k], 0.25f * lev) << lev;
    EXPECT_EQ(r.lwCDSup[k], 0.0625f * p) << lev;
    EXPECT_EQ(r.cIWSup[k], (lev + p) % 3) << lev;
    EXPECT_EQ(r.COCDSup[k], v.lay == 'C' ? SENTINEL : 100.0f + 0.5f * lev) << lev;
    EXPECT_EQ(r.CH4CDSup[k], v.lay == 'C' ? SENTINEL : 1700.0f + lev) << lev;
  }
  EXPECT_EQ(r.TAirSup[12], -9999.0f);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.freqEmis[i], 650.125f + 100.0f * (i + 1));
    EXPECT_EQ(r.emisIRStd[i], 0.96875f);
    EXPECT_EQ(r.rhoIRStd[i], 0.03125f);
  }
  EXPECT_EQ(r.numHingeSurf, 5);
  const auto* cloud_freq = &r.cldFreq[0][0];
  for (int j = 0; j < r.numCloud; ++j)
    for (int i = 0; i < 3; ++i) {
      // Element (i - 1) + 7 (j - 1), 1-based: layer 2 fills elements 8-10.
      EXPECT_EQ(cloud_freq[i + 7 * j], 700.5f * (i + 1) + (j + 1));
      EXPECT_EQ(r.CldEmis[j][i], 0.5f + 0.125f * (j + 1));
      EXPECT_EQ(r.CldRho[j][i], 0.0625f * (i + 1));
    }
  const int ints[] = {0, 10, 30}, reals[] = {0, 5, 30};
  ASSERT_EQ(r.nfinret, ints[q]);
  ASSERT_EQ(r.ndiag, reals[q]);
  for (int i = 0; i < r.nfinret; ++i) EXPECT_EQ(r.finret_rej[i], 7 * (i + 1) - 3);
  for (int i = 0; i < r.ndiag; ++i) EXPECT_EQ(r.diagval[i], 0.5f * (i + 1));
}

TEST_F(ProfileFiles, EveryVersionTextAndUnformattedReadsTheWrittenProfiles) {
  for (const version_case& v : VERSIONS) {
    SCOPED_TRACE(v.file);
    open(v.file, v.form);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(header.nprof, 3);
    EXPECT_EQ(header.nemis, 5);
    EXPECT_EQ(header.ncld, 3);
    EXPECT_EQ(header.nlev, 12);
    EXPECT_EQ(header.ndescr, 20);
    for (int k = 0; k < 12; ++k) {
      EXPECT_EQ(header.plev[k], 10.0f * (k + 1) + 0.125f);
      EXPECT_EQ(header.dpres[k], k == 0 ? 10.125f : 10.0f);
    }
    for (int i = 0; i < 16; ++i) {
      std::string line = "Description line " + std::to_string(i + 1);
      line.resize(120, ' ');
      EXPECT_EQ(std::string(header.descr[i], 120), line);
    }
    level2_data r;
    for (int p = 1; p <= 3; ++p) {
      ASSERT_EQ(read(r), 0) << pcf().log();
      expect_profile(r, p, v);
    }
    EXPECT_EQ(read(r), -1);
    EXPECT_EQ(logged(pcf(), 106516491), 1);
    EXPECT_EQ(logged(pcf(), 106516492), 0);
    expect_clean_log(pcf());
  }
}

// The text and the unformatted file of one version give byte-identical records, apart from
// what the layouts themselves differ in (the longitude rule, the text-only CO2).
TEST_F(ProfileFiles, TextAndUnformattedFilesGiveIdenticalRecords) {
  const char* pairs[][2] = {{"p1c.txt", "p1c.unf"}, {"v1c.txt", "v1c.unf"}, {"v1d.txt", "v1d.unf"},
                            {"v2b.txt", "v2b.unf"}, {"v2c.txt", "v2c.unf"}};
  for (const auto& pr : pairs) {
    SCOPED_TRACE(pr[0]);
    std::vector<level2_data> recs[2];
    level2_header headers[2];
    for (int form = 0; form < 2; ++form) {
      open(pr[form], form);
      ASSERT_EQ(status, 0);
      headers[form] = header;
      recs[form].resize(3);
      for (level2_data& r : recs[form]) ASSERT_EQ(read(r), 0);
    }
    EXPECT_EQ(std::memcmp(&headers[0], &headers[1], sizeof(level2_header)), 0);
    const bool v2 = pr[0][1] == '2';
    for (int p = 0; p < 3; ++p) {
      level2_data& t = recs[0][p];
      level2_data& u = recs[1][p];
      if (v2 && u.Longitude > 180.0) u.Longitude -= 360.0;
      u.CO2ppmv = t.CO2ppmv;
      EXPECT_EQ(std::memcmp(&t, &u, sizeof(level2_data)), 0) << "profile " << p + 1;
    }
  }
}

TEST_F(ProfileFiles, HeadersThatAreRefused) {
  struct header_case {
    const char* file;
    int32_t form;
    int32_t status;
    long code;              // message expected besides the status message
    const char* text;       // in that message
    long status_code;       // message of the status
    bool thickness;         // dpres computed from the levels read (a valid level count)
  };
  const header_case cases[] = {
      {"v1a.txt", 0, -2, 106515985, "L2V1A", 106516492, false},
      {"v1a.unf", 1, -2, 106515985, "L2V1A", 106516492, false},
      {"unknown.txt", 0, -2, 106515985, "UNKNOWN", 106516492, false},
      {"ndescr0.txt", 0, 1, 106516493, "(status 1)", 106516493, true},
      {"nprof0.txt", 0, 1, 106516493, "(status 1)", 106516493, true},
      {"plev_eof.txt", 0, -1, 106516491, "plev_eof.txt", 106516491, true},
      {"nlev101.txt", 0, -2, 106516032, "nlev = 101", 106516492, false},
      {"nlev101.unf", 1, -2, 106516032, "nlev = 101", 106516492, false},
      {"ncld8.txt", 0, -2, 106516032, "ncld = 8", 106516492, true},
      {"no_such_file.txt", 0, -2, 106516488, "no_such_file.txt", 106516488, false},
  };
  for (const header_case& c : cases) {
    SCOPED_TRACE(c.file);
    open(c.file, c.form);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(logged(pcf(), c.code, c.text), 1) << pcf().log();
    EXPECT_GE(logged(pcf(), c.status_code), 1);
    EXPECT_EQ(control.io_unit, 0);   // a refused file is not left open
    // The thickness of level 2 from what was read (after an end of file inside the pressure
    // list: from a zero), none without a valid level count.
    if (c.thickness) {
      EXPECT_EQ(header.dpres[1], header.plev[1] - header.plev[0]);
    } else {
      EXPECT_EQ(header.dpres[1], SENTINEL);
    }
    expect_clean_log(pcf());
  }
  // A superseded version leaves the header unread.
  open("v1a.txt", 0);
  EXPECT_EQ(header.nprof, -77);
}

TEST_F(ProfileFiles, OneLevelHasOneThickness) {
  for (int32_t form : {0, 1}) {
    open(form ? "nlev1.unf" : "nlev1.txt", form);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(header.nlev, 1);
    EXPECT_EQ(header.dpres[0], 10.125f);
    EXPECT_EQ(header.dpres[1], SENTINEL);
    level2_data r;
    ASSERT_EQ(read(r), 0);
    EXPECT_EQ(r.TAirSup[0], 181.5f);
    EXPECT_EQ(r.TAirSup[1], -9999.0f);
  }
}

TEST_F(ProfileFiles, RecordsThatAreRefused) {
  struct record_case {
    const char* file;
    int32_t form;
    long code;            // its own message (0: none besides the read failure)
    const char* text;
  };
  const record_case cases[] = {
      {"ncloud3.txt", 0, 106516032, "numCloud = 3"},
      {"ncloud3.unf", 1, 106516032, "numCloud = 3"},
      {"list31.txt", 0, 106516032, "integer list count = 31"},
      {"list31.unf", 1, 106516032, "integer list count = 31"},
      {"short.unf", 1, 0, ""},
      {"bad_int.txt", 0, 0, ""},
      {"v2a.unf", 1, 106515985, "L2V2A (unformatted)"},
      {"v2x.txt", 0, 106515985, "L2V2X"},
  };
  for (const record_case& c : cases) {
    SCOPED_TRACE(c.file);
    open(c.file, c.form);
    ASSERT_EQ(status, 0);
    level2_data r;
    EXPECT_EQ(read(r), -2);
    EXPECT_EQ(logged(pcf(), 106516492, c.file), 1);
    if (c.code) {
      EXPECT_EQ(logged(pcf(), c.code, c.text), 1) << pcf().log();
    }
    // A record that was read in part is echoed whatever the verbosity.
    const bool refused_version = c.code == 106515985;
    EXPECT_EQ(logged(pcf(), 106514438), refused_version ? 0 : 1);
    EXPECT_EQ(r.numHingeSurf, 5);
    expect_clean_log(pcf());
  }
}

// A seconds field that is no time within a minute (a fill of 2.55e38, NaN) gives the
// profile a fill time with a message; the record itself is read, and the next one as usual.
TEST_F(ProfileFiles, SecondsThatAreNoTimeGiveAFillTime) {
  for (const char* file : {"secs_fill.unf", "secs_nan.unf"}) {
    SCOPED_TRACE(file);
    open(file, 1);
    ASSERT_EQ(status, 0);
    level2_data r;
    EXPECT_EQ(read(r), 0);
    EXPECT_EQ(r.Time, -9999.0);
    EXPECT_EQ(r.TSurfStd, 289.5f);
    EXPECT_EQ(logged(pcf(), 106515457, "are not a time within a minute"), 1) << pcf().log();
    EXPECT_EQ(read(r), 0);
    EXPECT_DOUBLE_EQ(r.Time, 189302435.25);
  }
}

// Records without clouds, hinge points or lists still take their empty lines.
TEST_F(ProfileFiles, EmptyPartsOfATextRecordTakeTheirLines) {
  for (int32_t form : {0, 1}) {
    open(form ? "small.unf" : "small.txt", form);
    ASSERT_EQ(status, 0);
    level2_data r;
    ASSERT_EQ(read(r), 0);
    EXPECT_EQ(r.TAirSup[1], 182.0f);
    ASSERT_EQ(read(r), 0) << pcf().log();
    EXPECT_EQ(std::string(r.prof_id, 8), "PROF0002");
    EXPECT_EQ(r.TAirSup[0], 182.5f);
    EXPECT_EQ(r.TAirSup[1], 183.0f);
    EXPECT_EQ(r.numCloud, 0);
    EXPECT_EQ(r.nfinret, 0);
    EXPECT_EQ(r.numHingeSurf, 0);
    EXPECT_EQ(read(r), -1);
  }
}

TEST_F(ProfileFiles, VerbosityAnnouncesAndEchoes) {
  open("v1c.txt", 0, 4);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(logged(pcf(), 106514433, "Open the data set v1c.txt"), 1);
  EXPECT_EQ(logged(pcf(), 106514433, "reading header record for v1c.txt"), 1);
  EXPECT_EQ(logged(pcf(), 106514432, "Description line"), 16);
  level2_data r;
  ASSERT_EQ(read(r, 3), 0);
  EXPECT_EQ(logged(pcf(), 106514438, "PROF0001"), 1);
  EXPECT_EQ(logged(pcf(), 106514437), 1);
  EXPECT_EQ(logged(pcf(), 106514436), 2);   // level 1 and level nlev
  EXPECT_EQ(logged(pcf(), 106514434), 1);
  ASSERT_EQ(read(r, 2), 0);
  EXPECT_EQ(logged(pcf(), 106514438), 1);   // verbosity 2 echoes nothing
  expect_clean_log(pcf());
}

// Files are opened only through the process-control file: any other access word ends the run.
TEST_F(ProfileFiles, AccessOtherThanTheProcessControlFileEndsTheRun) {
  pcf_ = std::make_unique<test_pcf>();
  pcf_->file("SUPPORT INPUT FILES", LID, "v1c.txt", 1, g_dir);
  pcf_->install();
  std::memset(&control, 0, sizeof control);
  control.io_lid = LID;
  std::snprintf(control.io_name, sizeof control.io_name, "%s/v1c.txt", g_dir.c_str());
  std::memcpy(control.io_status, "old", 3);
  std::memcpy(control.io_access, "dir", 3);
  EXPECT_EXIT(open_l2(0, control, header, status), ::testing::ExitedWithCode(1), "");
}

TEST(ProfileYears, YearFix) {
  const int32_t cases[][2] = {{99, 1999}, {5, 2005},     {1930, 2030}, {1995, 1995}, {0, 2000},
                              {49, 2049}, {50, 1950},    {1949, 2049}, {1950, 1950}, {2010, 2010}};
  for (const auto& c : cases) EXPECT_EQ(yearfix(c[0]), c[1]) << c[0];
}

}  // namespace
