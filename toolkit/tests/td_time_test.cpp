// UTC texts, TAI93 seconds and leap seconds; the spacecraft time code.
#include <erfa.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "pgs_td.h"
#include "test_pcf.h"
#include "test_python.h"
#include "time_code.h"

namespace {

// Checks conversions between UTC texts, TAI93 seconds and the eight-byte spacecraft code against
// hand-worked constants, ERFA and Python. The leap-second table is state shared between
// conversions: a test first installs a process-control file, then calls pgs_td_reset, and only
// then converts, so that the table it listed is the one used. The fixtures keep this order and
// reset again on the way out, so that no table reaches the next test. Statuses are checked beside
// values, because some failures still deliver a time and others must leave the output alone.
const std::string kDataDir = std::string(SOURCE_DIR) + "/data";

// A process-control file listing the given leap-second file as 10301.
struct leap_fixture {
  test_pcf pcf;
  explicit leap_fixture(const std::string& dir = kDataDir, const std::string& name = "leap-seconds.list") {
    pcf.file("SUPPORT INPUT FILES", 10301, name, 1, dir);
    pcf.install();
    // Must follow the install: a reset before it would let a table found through an earlier
    // process-control file stay in use.
    pgs_td_reset();
  }
  // A destructor's body runs before its members are destroyed, so the table is dropped while pcf
  // still exists.
  ~leap_fixture() { pgs_td_reset(); }
};

// A process-control file listing a leap-second file written from the text.
struct own_table_fixture {
  test_pcf pcf;
  explicit own_table_fixture(const std::string& text) {
    // The text goes to disk before the file is listed; nothing is parsed until the first
    // conversion, so a bad text shows up there and not in the constructor.
    pcf.write_text("leaps.list", text);
    pcf.file("SUPPORT INPUT FILES", 10301, "leaps.list");
    pcf.install();
    pgs_td_reset();
  }
  ~own_table_fixture() { pgs_td_reset(); }
};

// Returns the text PGS_TD_TAItoUTC left in the buffer, and its status through st when the caller
// wants it. The buffer starts full of 'x', so a call that writes nothing gives a run of x and not
// an empty text that could pass for a cleared output.
std::string to_utc(double tai, pgs_status* st = nullptr) {
  char buf[PGS_TD_UTC_TEXT_SIZE];
  std::memset(buf, 'x', sizeof buf);
  const pgs_status s = PGS_TD_TAItoUTC(tai, buf);
  if (st) *st = s;
  // strnlen stops at the buffer's end even if no terminator was written.
  return std::string(buf, strnlen(buf, sizeof buf));
}

// A small table: 1990 (25 s), 1999-01-01 (32 s), 2006-01-01 (33 s).
const char* kSmallTable =
    "# test table\n"
    "#$ 3400000000\n"
    "#@ 3471292800\n"   // 2010-01-01
    "2871676800 25 # 1 Jan 1991\n"
    "3124137600 32 # 1 Jan 1999\n"
    "\n"
    "3345062400 33 # 1 Jan 2006\n";

TEST(td_time, tai93_reference_points) {
  // The values are whole days plus the leap seconds since 1993. For 2017-01-01 that is 8766 days *
  // 86400 = 757382400, plus 37 - 27 = 10, giving 757382410.
  leap_fixture fx;
  const struct {
    const char* utc;
    double tai;
  } cases[] = {
      {"1993-01-01T00:00:00.000000Z", 0.0},
      {"1993-07-01T00:00:00Z", 15638401.0},
      {"2002-01-01T00:00:00Z", 283996805.0},
      {"2017-01-01T00:00:00Z", 757382410.0},
  };
  for (const auto& c : cases) {
    // Starts at -1 because the first case expects 0.0, which an unwritten zero would satisfy.
    double tai = -1;
    EXPECT_EQ(PGS_TD_UTCtoTAI(c.utc, &tai), PGS_S_SUCCESS) << c.utc;
    EXPECT_EQ(tai, c.tai) << c.utc;
    pgs_status st = -1;
    // Only the 19 characters up to the whole second are compared, as most of the inputs have no
    // fraction while the output has six digits.
    EXPECT_EQ(to_utc(c.tai, &st).substr(0, 19), std::string(c.utc).substr(0, 19));
    EXPECT_EQ(st, PGS_S_SUCCESS);
  }
}

// Every month start and mid-month from 1972 on against ERFA's own leap-second table.
TEST(td_time, agrees_with_erfa_leap_seconds) {
  leap_fixture fx;
  const double days1993 = 8401.0;   // days from 1970-01-01 to 1993-01-01
  for (int y = 1972; y <= 2025; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d : {1, 15}) {
        double dat = 0;
        // eraDat returns a negative status for an error and a positive one for a year it calls
        // dubious; the latter still delivers a value, hence GE and not EQ.
        ASSERT_GE(eraDat(y, m, d, 0.0, &dat), 0);
        double djm0 = 0, djm = 0;
        ASSERT_EQ(eraCal2jd(y, m, d, &djm0, &djm), 0);
        // Days from 1993-01-01, negative before it. That day is MJD 48988, and 48988 - 40587 -
        // 8401 = 0.
        const double days = djm - 40587.0 - days1993;   // MJD 40587 = 1970-01-01
        // Midnight, just after noon and the day's last half second; .25 and .5 are exact in
        // binary, so the inputs bring no rounding of their own.
        for (double sod : {0.0, 43200.25, 86399.5}) {
          // TAI-UTC was 27 s at the TAI93 epoch, so only the difference from 27 counts. For
          // 1972-01-01, with 10 s, this gives -7671 * 86400 + 10 - 27 = -662774417.
          const double expect = days * 86400.0 + sod + dat - 27.0;
          char text[40];
          const int hh = static_cast<int>(sod / 3600), mi = static_cast<int>(std::fmod(sod, 3600) / 60);
          const double ss = std::fmod(sod, 60.0);
          // Uses the same layout as the converter's output, with six decimals, because the text
          // also serves as the expected result of the way back. 43200.25 becomes 12:00:00.250000Z.
          std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%09.6fZ", y, m, d, hh, mi, ss);
          double tai = 0;
          ASSERT_EQ(PGS_TD_UTCtoTAI(text, &tai), PGS_S_SUCCESS) << text;
          ASSERT_DOUBLE_EQ(tai, expect) << text;
          pgs_status st = -1;
          EXPECT_EQ(to_utc(expect, &st), text);
          EXPECT_EQ(st, PGS_S_SUCCESS);
        }
      }
    }
  }
}

TEST(td_time, leap_second_shows_second_60) {
  // 1993-06-30 lasts 86401 s, so TAI 15638400 up to 15638401 belongs to second 60 and the next day
  // starts one second later than a plain day count would put it.
  leap_fixture fx;
  const struct {
    const char* utc;
    double tai;
  } cases[] = {
      {"1993-06-30T23:59:59.000000Z", 15638399.0},
      {"1993-06-30T23:59:60.000000Z", 15638400.0},
      {"1993-06-30T23:59:60.500000Z", 15638400.5},
      {"1993-07-01T00:00:00.000000Z", 15638401.0},
      {"2016-12-31T23:59:59.999999Z", 757382408.999999},
      {"2016-12-31T23:59:60.000000Z", 757382409.0},
      {"2016-12-31T23:59:60.999999Z", 757382409.999999},
      {"2017-01-01T00:00:00.000001Z", 757382410.000001},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_utc(c.tai), c.utc) << c.tai;
    double tai = 0;
    EXPECT_EQ(PGS_TD_UTCtoTAI(c.utc, &tai), PGS_S_SUCCESS) << c.utc;
    // Near 7.6e8 neighbouring doubles lie 2^-23 s, about 1.19e-7, apart, so for the 2016 cases
    // this tolerance accepts only the very same double.
    EXPECT_NEAR(tai, c.tai, 1e-7) << c.utc;
  }
  // The same day's other minutes and days without a leap second have no second 60.
  double tai = 0;
  EXPECT_EQ(PGS_TD_UTCtoTAI("2016-12-31T23:58:60Z", &tai), PGSTD_E_TIME_VALUE_ERROR);
  EXPECT_EQ(PGS_TD_UTCtoTAI("2016-12-30T23:59:60Z", &tai), PGSTD_E_TIME_VALUE_ERROR);
  // The end of June is a usual place for a leap second, but 2002 had none: the table decides, not
  // the calendar position.
  EXPECT_EQ(PGS_TD_UTCtoTAI("2002-06-30T23:59:60Z", &tai), PGSTD_E_TIME_VALUE_ERROR);
}

TEST(td_time, round_trips) {
  leap_fixture fx;
  // TAI -> text -> TAI within the text's microsecond, over 1972..2025 (fixed pseudo-random
  // sequence), and text -> TAI -> the same text.
  uint64_t x = 88172645463325252ULL;
  for (int i = 0; i < 20000; ++i) {
    // A xorshift generator: each value comes from the one before, so every run tests the same
    // times. The seed must not be zero, since zero would reproduce itself for ever.
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The lower end is 7670 days before the TAI93 epoch, early on 1972-01-02, which is just inside
    // the table; an earlier start would bring PGSTD_E_NO_LEAP_SECS. The remainder counts
    // microseconds.
    const double tai = -662688000.0 + static_cast<double>(x % 1041120000000000ULL) * 1e-6;
    pgs_status st = -1;
    const std::string text = to_utc(tai, &st);
    ASSERT_EQ(st, PGS_S_SUCCESS) << tai;
    double back = 0;
    ASSERT_EQ(PGS_TD_UTCtoTAI(text.c_str(), &back), PGS_S_SUCCESS) << text;
    // Half a microsecond for rounding to the text's last digit, plus 1e-7 for the spacing of
    // doubles of this size.
    ASSERT_NEAR(back, tai, 0.5e-6 + 1e-7) << text;
    // Once rounded to a microsecond the time must be stable, so a second pass may not move the
    // last digit.
    ASSERT_EQ(to_utc(back), text);
  }
}

TEST(td_time, accepted_text_forms) {
  // A missing time means midnight and a missing Z is still UTC. The date may be year and day of
  // year: 2004-366 is 2004-12-31, 1095 days after 2002-01-01, and 1993-182 is 1 July. Blanks
  // around the text and digits beyond the microsecond are accepted.
  leap_fixture fx;
  const struct {
    const char* utc;
    double tai;
  } cases[] = {
      {"2002-01-01T00:00:00", 283996805.0},
      {"2002-01-01", 283996805.0},
      {"2002-001T00:00:00.000000Z", 283996805.0},
      {"2002-001", 283996805.0},
      {"2004-366T12:00:00Z", 283996805.0 + 1095 * 86400.0 + 43200.0},
      {"2004-12-31T12:00:00Z", 283996805.0 + 1095 * 86400.0 + 43200.0},
      {"  2002-01-01T00:00:01.25Z \n", 283996806.25},
      {"2002-01-01T00:00:01.123456789012345678901Z", 283996806.123456789},
      {"1993-182T00:00:00Z", 15638401.0},
  };
  for (const auto& c : cases) {
    double tai = 0;
    EXPECT_EQ(PGS_TD_UTCtoTAI(c.utc, &tai), PGS_S_SUCCESS) << c.utc;
    EXPECT_NEAR(tai, c.tai, 1e-6) << c.utc;
  }
}

TEST(td_time, malformed_and_out_of_range_texts) {
  // A text whose shape is wrong gives a format error, as with the one-digit month in 2002-1-01.
  // One with the right shape but an impossible field gives a value error, as with month 13, or day
  // 366 in the 365 days of 2002.
  leap_fixture fx;
  const struct {
    const char* utc;
    pgs_status st;
  } cases[] = {
      {"", PGSTD_E_TIME_FMT_ERROR},
      {"abc", PGSTD_E_TIME_FMT_ERROR},
      {"2002/01/01T00:00:00Z", PGSTD_E_TIME_FMT_ERROR},
      {"2002-1-01T00:00:00Z", PGSTD_E_TIME_FMT_ERROR},
      {"02-01-01T00:00:00Z", PGSTD_E_TIME_FMT_ERROR},
      {"2002-01-01T", PGSTD_E_TIME_FMT_ERROR},
      {"2002-01-01T00:00Z", PGSTD_E_TIME_FMT_ERROR},
      {"2002-01-01 00:00:00", PGSTD_E_TIME_FMT_ERROR},
      {"2002-01-01T00:00:00.Z", PGSTD_E_TIME_FMT_ERROR},
      {"2002-01-01T00:00:00ZZ", PGSTD_E_TIME_FMT_ERROR},
      {"2002-01-01T00:00:00.5x", PGSTD_E_TIME_FMT_ERROR},
      {"2002-01-01T0:00:00Z", PGSTD_E_TIME_FMT_ERROR},
      {"2002-01-01T00:00:-1Z", PGSTD_E_TIME_FMT_ERROR},
      {"2002-01-01T00:00:00Z trailing", PGSTD_E_TIME_FMT_ERROR},
      {"2002-13-01T00:00:00Z", PGSTD_E_TIME_VALUE_ERROR},
      {"2002-00-10T00:00:00Z", PGSTD_E_TIME_VALUE_ERROR},
      {"2002-02-29T00:00:00Z", PGSTD_E_TIME_VALUE_ERROR},
      {"2002-01-32T00:00:00Z", PGSTD_E_TIME_VALUE_ERROR},
      {"2002-01-00T00:00:00Z", PGSTD_E_TIME_VALUE_ERROR},
      {"2002-01-01T24:00:00Z", PGSTD_E_TIME_VALUE_ERROR},
      {"2002-01-01T00:60:00Z", PGSTD_E_TIME_VALUE_ERROR},
      {"2002-01-01T00:00:61Z", PGSTD_E_TIME_VALUE_ERROR},
      {"2002-000T00:00:00Z", PGSTD_E_TIME_VALUE_ERROR},
      {"2002-366T00:00:00Z", PGSTD_E_TIME_VALUE_ERROR},
      {"0000-01-01T00:00:00Z", PGSTD_E_TIME_VALUE_ERROR},
  };
  for (const auto& c : cases) {
    // A marker no case could produce: on both errors the caller's variable must keep its old
    // value.
    double tai = 12345.0;
    EXPECT_EQ(PGS_TD_UTCtoTAI(c.utc, &tai), c.st) << '"' << c.utc << '"';
    EXPECT_EQ(tai, 12345.0) << "output written for " << c.utc;
  }
  EXPECT_EQ(PGS_TD_UTCtoTAI(nullptr, nullptr), PGSTD_E_TIME_FMT_ERROR);

  // 1e12 s is over 31000 years, far outside four-digit years on either side. The empty text
  // expected here means the converter ends the buffer at its first character even when it fails.
  for (double bad : {double(NAN), double(INFINITY), -double(INFINITY), 1e12, -1e12}) {
    pgs_status st = 0;
    EXPECT_EQ(to_utc(bad, &st), "") << bad;
    EXPECT_EQ(st, PGSTD_E_TIME_VALUE_ERROR) << bad;
  }
}

TEST(td_time, before_the_table_is_an_error_with_a_value) {
  leap_fixture fx;
  double tai = 0;
  // 1971-12-31T23:59:59 UTC: 7672 days + 1 s before 1993; the table's first TAI-UTC (10 s).
  const double expect = -7671.0 * 86400.0 - 1.0 + 10.0 - 27.0;
  // Unlike a malformed text, a time before the table comes back with a usable value beside the
  // error: 1972-01-01 lies 7671 days before the epoch, so one second earlier is -662774400 - 1 -
  // 17 = -662774418.
  EXPECT_EQ(PGS_TD_UTCtoTAI("1971-12-31T23:59:59Z", &tai), PGSTD_E_NO_LEAP_SECS);
  EXPECT_EQ(tai, expect);
  pgs_status st = 0;
  EXPECT_EQ(to_utc(expect, &st), "1971-12-31T23:59:59.000000Z");
  EXPECT_EQ(st, PGSTD_E_NO_LEAP_SECS);
  // The first entry's own instant already counts as covered.
  EXPECT_EQ(PGS_TD_UTCtoTAI("1972-01-01T00:00:00Z", &tai), PGS_S_SUCCESS);
}

TEST(td_time, past_expiry_warns_and_still_converts) {
  {
    // Table times count seconds from 1900-01-01, which is 2208988800 s before 1970: 3471292800
    // less that is 1262304000, or 2010-01-01, the expiry.
    own_table_fixture fx(kSmallTable);
    double tai = 0;
    // This pair pins the limit: the last second before the expiry is still good, the expiry
    // instant itself already warns.
    EXPECT_EQ(PGS_TD_UTCtoTAI("2009-12-31T23:59:59Z", &tai), PGS_S_SUCCESS);
    EXPECT_EQ(PGS_TD_UTCtoTAI("2010-01-01T00:00:00Z", &tai), PGSTD_W_PRED_LEAPS);
    // 6209 days after 1993-01-01, TAI-UTC 33 s.
    EXPECT_EQ(tai, 6209 * 86400.0 + 33 - 27);
    pgs_status st = 0;
    EXPECT_EQ(to_utc(tai, &st), "2010-01-01T00:00:00.000000Z");
    EXPECT_EQ(st, PGSTD_W_PRED_LEAPS);
    EXPECT_EQ(to_utc(tai - 0.5, &st), "2009-12-31T23:59:59.500000Z");
    EXPECT_EQ(st, PGS_S_SUCCESS);
    // The table's own values: 1999 brought 7 s at once.
    EXPECT_EQ(PGS_TD_UTCtoTAI("1998-12-31T23:59:60.5Z", &tai), PGS_S_SUCCESS);
    // With 7 s inserted, the last minute of 1998 runs on through second 66, so five seconds after
    // 60.5 reads 65.5 and not a time in 1999.
    EXPECT_EQ(to_utc(tai + 5.0), "1998-12-31T23:59:65.500000Z");
    double dat = 0;
    EXPECT_EQ(pgs_td_tai_minus_utc(tai, &dat), PGS_S_SUCCESS);
    // The offset changes only after the inserted seconds are over, so within them it is still the
    // old 25.
    EXPECT_EQ(dat, 25.0);
  }
  {
    leap_fixture fx;   // the shipped table expires in 2026
    double tai = 0;
    EXPECT_EQ(PGS_TD_UTCtoTAI("2030-01-01T00:00:00Z", &tai), PGSTD_W_PRED_LEAPS);
    // The difference of two Unix times, 2030-01-01 and 1993-01-01, plus the last known offset:
    // 1167609600 + 37 - 27 = 1167609610.
    EXPECT_EQ(tai, (1893456000.0 - 725846400.0) + 37 - 27);
    pgs_status st = 0;
    EXPECT_EQ(to_utc(tai, &st), "2030-01-01T00:00:00.000000Z");
    EXPECT_EQ(st, PGSTD_W_PRED_LEAPS);
  }
  {
    // Without an expiry line the table vouches for nothing after its last entry.
    own_table_fixture fx("2871676800 25\n3124137600 32\n");
    double tai = 0;
    EXPECT_EQ(PGS_TD_UTCtoTAI("1998-12-31T23:59:59Z", &tai), PGS_S_SUCCESS);
    EXPECT_EQ(PGS_TD_UTCtoTAI("1999-01-01T00:00:00Z", &tai), PGSTD_W_PRED_LEAPS);
  }
}

TEST(td_time, unusable_table_is_reported) {
  const struct {
    // Held as std::string because one case contains NUL bytes; a const char* would end at the
    // first of them. That case passes its length, 14 + 2 + 1 = 17.
    std::string text;
    const char* why;   // part of the logged reason
  } cases[] = {
      {"", "no entries"},
      {"# only comments\n#@ 3471292800\n", "no entries"},
      {"2871676800 25\nabc\n", "malformed line 2"},
      {"2871676800\n", "malformed line 1"},
      {"2871676800 25 x\n", "malformed line 1"},
      {"2871763201 25\n", "line 1 is not at a UTC midnight"},
      {"3124137600 32\n2871676800 25\n", "line 2 is out of time order"},
      {"#@ soon\n2871676800 25\n", "malformed expiry line 1"},
      // Times beyond the year 9999 (their microseconds would not fit 64 bits).
      {"#@ 9000000000000000000\n2871676800 25\n", "malformed expiry line 1"},
      {"2871676800 25\n8999999999999942400 26\n", "malformed line 2"},
      // A NUL byte is a malformed line, not a blank one; a line is at most 1024 characters.
      {std::string("2871676800 25\n\0\0\n", 17), "line 2 holds a NUL byte"},
      {"# " + std::string(2000, 'x') + "\n2871676800 25\n", "line 1 is too long"},
  };
  for (const auto& c : cases) {
    own_table_fixture fx(c.text);
    // Differs from the expected result, so the check below shows that a value is delivered along
    // with the error.
    double tai = 5.0;
    EXPECT_EQ(PGS_TD_UTCtoTAI("2002-01-01T00:00:00Z", &tai), PGSTD_E_NO_LEAP_SECS) << c.why;
    // The value then ignores leap seconds after 1993.
    EXPECT_EQ(tai, 283996800.0) << c.why;
    pgs_status st = 0;
    EXPECT_EQ(to_utc(283996800.0, &st), "2002-01-01T00:00:00.000000Z");
    EXPECT_EQ(st, PGSTD_E_NO_LEAP_SECS);
    const std::string log = fx.pcf.log();
    EXPECT_NE(log.find(c.why), std::string::npos) << log;
    // The message has to name the file as well as the reason, so that an operator knows which
    // table to mend.
    EXPECT_NE(log.find("leaps.list"), std::string::npos) << log;
  }
  // A listed file that does not exist is not replaced by the shipped copy.
  test_pcf pcf;
  pcf.file("SUPPORT INPUT FILES", 10301, "missing.list");
  pcf.install();
  // No fixture here, so the test does its own reset, after the install and again at its end.
  pgs_td_reset();
  double tai = 0;
  EXPECT_EQ(PGS_TD_UTCtoTAI("2002-01-01T00:00:00Z", &tai), PGSTD_E_NO_LEAP_SECS);
  EXPECT_NE(pcf.log().find("missing.list cannot be opened"), std::string::npos) << pcf.log();
  pgs_td_reset();
}

TEST(td_time, unlisted_table_falls_back_to_the_shipped_copy) {
  test_pcf pcf;
  // Installed without any entry for 10301. That is the difference from the missing file above:
  // only an unlisted table is replaced by the shipped one, and the log must say so.
  pcf.install();
  pgs_td_reset();
  double tai = 0;
  EXPECT_EQ(PGS_TD_UTCtoTAI("2017-01-01T00:00:00Z", &tai), PGS_S_SUCCESS);
  EXPECT_EQ(tai, 757382410.0);
  const std::string log = pcf.log();
  EXPECT_NE(log.find("no leap-second file listed as logical identifier 10301"), std::string::npos) << log;
  EXPECT_NE(log.find("data/leap-seconds.list"), std::string::npos) << log;
  pgs_td_reset();
}

// --- spacecraft time code ---------------------------------------------------------------

TEST(td_time_code, hand_worked_codes) {
  // 1958-01-01 to 1993-01-01 is 12784 days; with TAI-UTC of 27 s on 1993-01-01 the TAI93
  // epoch is 12784 * 86400 + 27 = 1104537627 = 0x41D5E81B TAI seconds since 1958.
  const unsigned char epoch[8] = {0x41, 0xD5, 0xE8, 0x1B, 0, 0, 0, 0};
  double tai = -1;
  // The first four bytes are whole seconds and the last four units of 2^-32 s, both with the high
  // byte first.
  EXPECT_EQ(PGS_TD_QELPMGIRDtoTAI(epoch, &tai), PGS_S_SUCCESS);
  EXPECT_EQ(tai, 0.0);
  // 2002-01-01T00:00:00Z: 1104537627 + 283996805 = 0x52C35AA0; fraction 0x80000000 = 0.5 s.
  const unsigned char y2002[8] = {0x52, 0xC3, 0x5A, 0xA0, 0x80, 0x00, 0x00, 0x00};
  EXPECT_EQ(PGS_TD_QELPMGIRDtoTAI(y2002, &tai), PGS_S_SUCCESS);
  EXPECT_EQ(tai, 283996805.5);
  // Fraction 0x00000001 is 2^-32 s; 0xFFFFFFFF just under a second.
  const unsigned char tiny[8] = {0x41, 0xD5, 0xE8, 0x1B, 0, 0, 0, 1};
  // Exact equality holds only if the epoch is taken from the whole seconds before the fraction is
  // added. Near 1.1e9 doubles are 2^-22 s apart, so adding first would lose 2^-32.
  EXPECT_EQ(time_code_decode(tiny), 1.0 / 4294967296.0);
  const unsigned char almost[8] = {0x41, 0xD5, 0xE8, 0x1B, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_NEAR(time_code_decode(almost), 1.0, 1e-9);
  EXPECT_LT(time_code_decode(almost), 1.0);
  const unsigned char zero[8] = {0};
  EXPECT_EQ(time_code_decode(zero), -1104537627.0);
  EXPECT_EQ(PGS_TD_QELPMGIRDtoTAI(nullptr, &tai), PGSTD_E_TIME_VALUE_ERROR);
  EXPECT_EQ(PGS_TD_QELPMGIRDtoTAI(epoch, nullptr), PGSTD_E_TIME_VALUE_ERROR);
}

// Codes decoded by Python's datetime and exact fractions, independently of the header.
TEST(td_time_code, agrees_with_python_datetime) {
  // The ends of the 32-bit range, the TAI93 epoch, and 2002-01-01 and 2017-01-01 (1104537627 +
  // 757382410 = 1861920037).
  const uint32_t coarse[] = {0u, 1104537627u, 1388534432u, 1861920037u, 2000000000u, 4294967295u};
  const uint32_t fine[] = {0u, 1u, 0x40000000u, 0x9E3779B9u, 0xFFFFFFFFu};
  std::ostringstream prog;
  // Python's datetime knows no leap seconds, so it serves as an even count of TAI seconds; the 27
  // s in e93 put the TAI93 epoch on that scale.
  prog << "from datetime import datetime, timedelta\n"
          "from fractions import Fraction\n"
          "e58 = datetime(1958, 1, 1); e93 = datetime(1993, 1, 1, 0, 0, 27)\n"
          "for c, f in [";
  for (uint32_t c : coarse)
    for (uint32_t f : fine) prog << '(' << c << ',' << f << "),";
  // Fraction keeps the sum exact until one final rounding to a double, and repr prints enough
  // digits to read that same double back.
  prog << "]:\n"
          "    whole = (e58 + timedelta(seconds=c) - e93).total_seconds()\n"
          "    print(c, f, repr(float(Fraction(int(whole)) + Fraction(f, 2**32))))\n";
  bool ok = false;
  const auto rows = parse_rows(run_python(prog.str(), &ok));
  ASSERT_TRUE(ok);
  // All 6 * 5 pairs must come back; otherwise a short output would let the loop pass with little
  // checked.
  ASSERT_EQ(rows.size(), std::size(coarse) * std::size(fine));
  for (const auto& r : rows) {
    const uint32_t c = static_cast<uint32_t>(r[0]), f = static_cast<uint32_t>(r[1]);
    const unsigned char code[8] = {static_cast<unsigned char>(c >> 24), static_cast<unsigned char>(c >> 16),
                                   static_cast<unsigned char>(c >> 8),  static_cast<unsigned char>(c),
                                   static_cast<unsigned char>(f >> 24), static_cast<unsigned char>(f >> 16),
                                   static_cast<unsigned char>(f >> 8),  static_cast<unsigned char>(f)};
    double tai = 0;
    ASSERT_EQ(PGS_TD_QELPMGIRDtoTAI(code, &tai), PGS_S_SUCCESS);
    EXPECT_DOUBLE_EQ(tai, r[2]) << c << " " << f;
    // With the fraction 0xFFFFFFFF, the value just below 3190429669 rounds up to it, as doubles
    // there are 2^-21 s apart; that would need the coarse time 2^32.
    if (c == 4294967295u) continue;   // the double of the last second rounds out of range
    // Encoding gives the code back, to the nearest 2^-32 s the double can carry (the
    // difference counted in fine units across the coarse field).
    unsigned char again[8];
    ASSERT_TRUE(time_code_encode(tai, again));
    // Scaling the coarse difference by 2^32 makes a carry count as a small step: from (c,
    // 0xFFFFFFFF) to (c + 1, 0) is 4294967296 - 4294967295 = 1. The casts to double keep the
    // subtractions from wrapping as unsigned.
    const double diff = (static_cast<double>(time_code_coarse(again)) - c) * 4294967296.0 +
                        (static_cast<double>(time_code_fine(again)) - f);
    // Spacing of doubles at this time, in units of 2^-32 s. Near 283996805 it is 2^-24 s, or 256
    // units; close to zero it falls far below one, hence the floor of 1.0 in the check.
    const double ulp_in_fine = (std::nextafter(std::fabs(tai), INFINITY) - std::fabs(tai)) * 4294967296.0;
    EXPECT_LE(std::fabs(diff), std::max(1.0, ulp_in_fine))
        << c << " " << f;
  }
}

TEST(td_time_code, encode_rounds_and_rejects_out_of_range) {
  unsigned char code[8];
  ASSERT_TRUE(time_code_encode(283996805.25, code));
  const unsigned char expect[8] = {0x52, 0xC3, 0x5A, 0xA0, 0x40, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(code, expect, 8), 0);
  // A fraction that rounds to a whole second carries into the coarse time.
  ASSERT_TRUE(time_code_encode(-1104537627.0 + 7.0 - 1e-11, code));
  EXPECT_EQ(time_code_coarse(code), 7u);
  EXPECT_EQ(time_code_fine(code), 0u);
  // The earliest time that can be encoded, with coarse time zero; half a second less is refused
  // below.
  ASSERT_TRUE(time_code_encode(-1104537627.0, code));
  EXPECT_EQ(time_code_coarse(code), 0u);
  unsigned char untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(time_code_encode(-1104537627.5, untouched));
  // One second past the largest coarse time, 4294967295. The range is closed at the bottom and
  // open here.
  EXPECT_FALSE(time_code_encode(4294967296.0 - 1104537627.0, untouched));
  // NaN compares false with both limits, so it needs a range test written to refuse it.
  EXPECT_FALSE(time_code_encode(NAN, untouched));
  EXPECT_FALSE(time_code_encode(INFINITY, untouched));
  // A refused time leaves the caller's bytes as they were.
  EXPECT_EQ(untouched[0], 1);
  EXPECT_EQ(untouched[7], 8);
}

}  // namespace
