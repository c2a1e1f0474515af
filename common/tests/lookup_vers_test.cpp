// File lookup: file names, text files by logical identifier, the version holding a granule
// and the version valid at a time.
#include <gtest/gtest.h>

#include <mfhdf.h>
// (the HDF-EOS header needs the HDF4 one first)
#include <HdfEosDef.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "file_lookup.h"
#include "pge.h"
#include "pgs_td.h"
#include "test_pcf.h"
#include "status_codes.h"

namespace {

// The lookup accepts a file of kind normal alone. The others hold the number, or nothing, in a
// form it passes over, which the test on unusable granule numbers relies on.
enum class kind { normal, no_attribute, two_swaths, float_attribute };

// A minimal product: one swath carrying the granule number as an attribute.
void make_version_file(const std::string& path, int32_t granule, kind k = kind::normal) {
  const int32_t fid = SWopen(path.c_str(), DFACC_CREATE);
  ASSERT_NE(fid, -1) << path;
  int32_t sid = SWcreate(fid, "L1A_Lookup_Test");
  ASSERT_NE(sid, -1);
  SWdefdim(sid, "GeoTrack", 3);
  SWdetach(sid);
  // The swath definition is completed by the detach, and the attribute goes in through a new
  // attachment.
  sid = SWattach(fid, "L1A_Lookup_Test");
  if (k == kind::normal) {
    SWwriteattr(sid, "granule_number", DFNT_INT32, 1, &granule);
  } else if (k == kind::float_attribute) {
    // An int32 such as 18 is exact as a double (18.0), so this file differs from a normal one in
    // the attribute's type and not in its value.
    double g = granule;
    SWwriteattr(sid, "granule_number", DFNT_FLOAT64, 1, &g);
  }
  SWdetach(sid);
  if (k == kind::two_swaths) {
    const int32_t s2 = SWcreate(fid, "Second_Swath");
    SWdefdim(s2, "GeoTrack", 3);
    SWdetach(s2);
    // The attribute goes on the first swath in the normal form, which leaves the second swath as
    // the one reason for the lookup to pass this file over.
    sid = SWattach(fid, "L1A_Lookup_Test");
    SWwriteattr(sid, "granule_number", DFNT_INT32, 1, &granule);
    SWdetach(sid);
  }
  SWclose(fid);
}

class Lookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The version cache and the reader hook outlive a test, and identifiers such as 7121 are used
    // by several tests with different files, so both are cleared first.
    vers_cache_reset();
    set_vers_met_text_reader(nullptr);
    print_LevelEXEC = 0;
    pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, SOURCE_DIR "/data");
  }
  void TearDown() override { set_vers_met_text_reader(nullptr); }

  // Lists versions 1.. of `lid` holding the given granules (file names "<lid>_<v>.hdf").
  void versions(int32_t lid, const std::vector<std::pair<int32_t, kind>>& granules) {
    // Versions follow list positions from 1: {19, 17, 18} puts granule 18 in version 3. The count
    // restarts with each call, so one identifier is given in a single call, made before
    // pcf.install().
    int v = 1;
    for (auto [g, k] : granules) {
      const std::string name = std::to_string(lid) + "_" + std::to_string(v) + ".hdf";
      make_version_file(pcf.path(name), g, k);
      pcf.input(lid, name, v);
      ++v;
    }
  }
  test_pcf pcf;
};

TEST_F(Lookup, FileNamesByVersion) {
  pcf.input(2001, "first.txt", 1).input(2001, "second.txt", 2);
  pcf.install();
  char name[VESK_FILE_NAME_SIZE];
  EXPECT_EQ(std::string(vesk_file_name(2001, name)), pcf.path("first.txt"));
  // The version goes in by address; vesk_file_name above takes none and looks up version 1.
  int32_t v = 2;
  EXPECT_EQ(std::string(vesk_file_name_by_version(2001, name, &v)), pcf.path("second.txt"));
  EXPECT_FALSE(vesk_no_filename(name));
  v = 3;
  // A version that is not listed yields this placeholder text and not a null pointer, so callers
  // tell it from a real name with vesk_no_filename.
  EXPECT_STREQ(vesk_file_name_by_version(2001, name, &v), "(no filename for lid 2001 version 3)");
  EXPECT_TRUE(vesk_no_filename(name));
  // 4294967295 is the largest 32-bit unsigned value; printed as signed it would read -1, so this
  // pins the unsigned formatting of the identifier.
  EXPECT_STREQ(vesk_file_name(4294967295u, name), "(no filename for lid 4294967295 version 1)");
}

TEST_F(Lookup, TextFilesOpenAndCloseByIdentifier) {
  pcf.write_text("coefs.txt", "line one\n");
  pcf.input(2002, "coefs.txt");
  pcf.install();
  FILE* f = nullptr;
  ASSERT_EQ(vesk_fopen(2002, &f), 0);
  char buf[32] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "line one\n");
  EXPECT_EQ(vesk_fclose(f, "coefs.txt", "the_caller"), 0);
  EXPECT_EQ(vesk_fopen(2003, &f), FILE_OPEN);   // not listed
  EXPECT_NE(pcf.log().find("(no filename for lid 2003 version 1)"), std::string::npos) << pcf.log();
  EXPECT_NE(pcf.log().find("vesk_fopen"), std::string::npos);
}

TEST_F(Lookup, VersionHoldingAGranuleWhateverTheOrder) {
  versions(7121, {{19, kind::normal}, {17, kind::normal}, {18, kind::normal}});
  pcf.install();
  EXPECT_EQ(get_vers(18, 7121), 3);
  EXPECT_EQ(get_vers(17, 7121), 2);
  EXPECT_EQ(get_vers(19, 7121), 1);
  EXPECT_EQ(get_vers(20, 7121), 0);
  // The -5 values cannot come from a lookup, so they show that both outputs are written. With
  // GRAN_NEXT, 17 becomes 18, which version 3 holds.
  int32_t lid = -5, version = -5;
  EXPECT_EQ(get_vers_with_gran_num(&lid, &version, 17, 7121, 0, GRAN_NEXT), 0);
  EXPECT_EQ(lid, 7121);
  EXPECT_EQ(version, 3);
  EXPECT_EQ(get_vers_with_gran_num(&lid, &version, 19, 7121, 0, GRAN_PREVIOUS), 0);
  EXPECT_EQ(version, 3);
  // The two flags together cancel out and the granule itself is looked up: 19 is in version 1.
  EXPECT_EQ(get_vers_with_gran_num(&lid, &version, 19, 7121, 0, GRAN_NEXT | GRAN_PREVIOUS), 0);
  EXPECT_EQ(version, 1);
  // The granule after 19 is 20, which no version holds; the call returns -1 and sets both outputs
  // to 0, so the earlier results do not linger.
  EXPECT_EQ(get_vers_with_gran_num(&lid, &version, 19, 7121, 0, GRAN_NEXT), -1);
  EXPECT_EQ(lid, 0);
  EXPECT_EQ(version, 0);
}

TEST_F(Lookup, GranuleNumbersWrapThroughTheDay) {
  versions(7120, {{240, kind::normal}, {1, kind::normal}, {2, kind::normal}});
  pcf.install();
  struct row {
    int32_t granule, flags, version;
  };
  // Granule 240 is in version 1, 1 in version 2 and 2 in version 3. The next after 240 is 1,
  // giving version 2, and the one before 1 is 240, giving version 1. Flags of 3 leave granule 1 as
  // it is.
  const row rows[] = {{240, GRAN_NEXT, 2}, {1, GRAN_PREVIOUS, 1}, {1, GRAN_NEXT, 3}, {2, GRAN_PREVIOUS, 2},
                      {240, 0, 1},         {1, 3, 2},            {239, GRAN_NEXT, 1}};
  for (const row& r : rows) {
    int32_t lid = 0, version = 0;
    EXPECT_EQ(get_vers_with_gran_num(&lid, &version, r.granule, 7120, 0, r.flags), 0) << r.granule << " " << r.flags;
    EXPECT_EQ(version, r.version) << r.granule << " " << r.flags;
  }
  // Numbers outside 1..240 are refused and not wrapped, and the outputs go from 9 to 0.
  for (int32_t g : {0, 241, -3}) {
    int32_t lid = 9, version = 9;
    EXPECT_EQ(get_vers_with_gran_num(&lid, &version, g, 7120, 0, 0), -1);
    EXPECT_EQ(lid, 0);
    EXPECT_EQ(version, 0);
  }
  EXPECT_NE(pcf.log().find("Granule number 241 is outside 1..240"), std::string::npos) << pcf.log();
}

TEST_F(Lookup, AlternativeIdentifierAndAbsentNeighbour) {
  versions(7121, {{17, kind::normal}});
  versions(7140, {{18, kind::normal}, {19, kind::normal}});
  pcf.install();
  int32_t lid = 0, version = 0;
  // The granule wanted is 19. Identifier 7121 holds just 17, so the alternative 7140 is searched
  // and its second version matches; lid reports which of the two identifiers answered.
  EXPECT_EQ(get_vers_with_gran_num(&lid, &version, 18, 7121, 7140, GRAN_NEXT), 0);
  EXPECT_EQ(lid, 7140);
  EXPECT_EQ(version, 2);
  // Nothing listed at all: absent, not an error.
  EXPECT_EQ(get_vers_with_gran_num(&lid, &version, 18, 7300, 0, GRAN_PREVIOUS), -1);
  EXPECT_EQ(version, 0);
}

TEST_F(Lookup, VersionsWithoutAUsableGranuleNumberNeverMatch) {
  versions(7122, {{17, kind::normal},
                  {18, kind::no_attribute},
                  {18, kind::two_swaths},
                  {18, kind::float_attribute},
                  {18, kind::normal}});
  pcf.install();
  // Versions 2 to 4 also carry 18 but not in the accepted form. If one of them counted, the lowest
  // matching version would be returned instead of 5.
  EXPECT_EQ(get_vers(18, 7122), 5);
  EXPECT_EQ(get_vers(17, 7122), 1);
}

TEST_F(Lookup, DuplicateGranuleNumbersTakeTheLowestVersionWithAWarning) {
  versions(7123, {{18, kind::normal}, {17, kind::normal}, {18, kind::normal}});
  pcf.install();
  EXPECT_EQ(get_vers(18, 7123), 1);   // the first lookup, which reads the files
  EXPECT_EQ(get_vers(18, 7123), 1);   // and every later one
  const std::string log = pcf.log();
  const std::string warning = "Logical identifier 7123: granule 18 is held by version 1 and again by version 3";
  const size_t at = log.find(warning);
  EXPECT_NE(at, std::string::npos) << log;
  // The log was taken after both lookups, so a second warning from the cached one would be found
  // here.
  EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << "warned once";
}

TEST_F(Lookup, CacheLimitsEndTheRun) {
  // Thirteen identifiers, 3000 to 3012, one more than the cache takes. Identifier 3000 holds
  // granule 1 and 3012 holds granule 13.
  for (int32_t lid = 3000; lid < 3013; ++lid) versions(lid, {{lid - 2999, kind::normal}});
  // The file missing.hdf is not created: the limit message expected below shows that the versions
  // are counted before a file is opened.
  for (int v = 1; v <= 241; ++v) pcf.input(4000, "missing.hdf", v);
  pcf.install();
  // The statement runs in a child process, so the identifiers it caches do not fill this process's
  // cache and the twelve lookups at the end start from an empty one. A lookup that finds no
  // granule still takes up a place.
  EXPECT_EXIT(
      {
        for (int32_t lid = 3000; lid < 3013; ++lid) get_vers(1, lid);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(pcf.log().find("logical identifier number 13; at most 12"), std::string::npos) << pcf.log();
  EXPECT_EXIT(get_vers(1, 4000), ::testing::ExitedWithCode(1), "");
  EXPECT_NE(pcf.log().find("Logical identifier 4000 has 241 versions; at most 240"), std::string::npos);
  // Twelve identifiers are fine.
  for (int32_t lid = 3000; lid < 3012; ++lid) EXPECT_EQ(get_vers(lid - 2999, lid), 1) << lid;
}

TEST_F(Lookup, ListedVersionThatDoesNotOpenEndsTheRun) {
  versions(7210, {{17, kind::normal}});
  pcf.write_text("broken.hdf", "not HDF\n");
  pcf.input(7210, "broken.hdf", 2);
  pcf.install();
  // Version 1 holds granule 17, yet the run ends: the versions are all read before an answer is
  // given, so one unreadable file stops the lookup.
  EXPECT_EXIT(get_vers(17, 7210), ::testing::ExitedWithCode(1), "");
}

// ---- version valid at a time -------------------------------------------------------------

std::map<int32_t, std::pair<std::string, std::string>> start_of;   // version -> date, time

// Versions without an entry in start_of fail with -1, and a parameter other than CalendarDate is
// answered with the time. The block name is checked on each call.
pgs_status fake_reader(int32_t, int32_t version, const char* block, const char* parameter, char* value,
                       size_t size) {
  EXPECT_STREQ(block, "coremetadata.0");
  auto it = start_of.find(version);
  if (it == start_of.end()) return -1;
  std::snprintf(value, size, "%s",
                std::strcmp(parameter, "CalendarDate") == 0 ? it->second.first.c_str() : it->second.second.c_str());
  return 0;
}

double tai_of(const char* utc) {
  double t = 0;
  EXPECT_EQ(PGS_TD_UTCtoTAI(utc, &t), 0) << utc;
  return t;
}

TEST_F(Lookup, VersionValidAtATime) {
  pcf.input(3005, "a.txt", 1).input(3005, "b.txt", 2).input(3005, "c.txt", 3).input(3009, "only.txt", 1);
  pcf.install();
  print_LevelEXEC = 1;
  int32_t version = -1;
  // One version: taken without looking at it.
  EXPECT_EQ(get_vers_by_tai(3009, &version, 0.0), 1);
  EXPECT_EQ(version, 1);
  // Several and no metadata reader: none can be dated.
  EXPECT_EQ(get_vers_by_tai(3005, &version, tai_of("2002-10-15T00:00:00Z")), 0);
  EXPECT_EQ(version, 0);
  EXPECT_NE(pcf.log().find("no inventory-metadata reader"), std::string::npos);

  set_vers_met_text_reader(fake_reader);
  start_of = {{1, {"2002-09-01", "00:00:00.000000"}},
              {2, {"2002-10-01", "00:00:00.000000"}},
              {3, {"2002-11-01", "00:00:00.000000"}}};
  // Versions 1 and 2 have started by 15 October and version 3 has not, so the latest start that is
  // not later than the time wins.
  EXPECT_EQ(get_vers_by_tai(3005, &version, tai_of("2002-10-15T12:00:00Z")), 1);
  EXPECT_EQ(version, 2);
  // A start time belongs to its own version, and one second before the earliest start there is no
  // version at all.
  EXPECT_EQ(get_vers_by_tai(3005, &version, tai_of("2002-11-01T00:00:00Z")), 1);
  EXPECT_EQ(version, 3);
  EXPECT_EQ(get_vers_by_tai(3005, &version, tai_of("2002-08-31T23:59:59Z")), 0);
  EXPECT_EQ(version, 0);
  int32_t lid = 3005;
  double t = tai_of("2003-01-01T00:00:00Z");
  // This form takes its arguments by address and returns the version itself, where get_vers_by_tai
  // returns 1 or 0 for found or not.
  EXPECT_EQ(get_vers_by_tai_f(&lid, &t), 3);

  // Equal start times: the earlier version stays; an undatable version is skipped.
  start_of = {{1, {"2002-10-01", "00:00:00.000000"}},
              {2, {"2002-10-01", "not a time"}},
              {3, {"2002-10-01", "00:00:00.000000"}}};
  EXPECT_EQ(get_vers_by_tai(3005, &version, tai_of("2002-10-15T00:00:00Z")), 1);
  EXPECT_EQ(version, 1);
  EXPECT_NE(pcf.log().find("start time 2002-10-01Tnot a timeZ"), std::string::npos) << pcf.log();
  EXPECT_EQ(get_vers_by_tai(3333, &version, 0.0), 0);   // nothing listed
}

}  // namespace
