// Time texts: TAI93, the ISO time code and the programs' own form.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pgs_td.h"
#include "test_log.h"
#include "test_pcf.h"
#include "time_text.h"
#include "status_codes.h"

namespace {

class TimeText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The leap-second list is entered before install(), so that the process control file in use
    // already names it when a test converts its first time.
    pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, SOURCE_DIR "/data");
    pcf.install();
  }
  test_pcf pcf;
};

TEST_F(TimeText, TaiToTextForm) {
  struct row {
    const char* utc;   // ISO text of the time
    const char* want;
  };
  const row rows[] = {
      {"1993-01-01T00:00:00.000000Z", "1993 JAN 01 00:00:00.000000"},
      {"2002-09-06T12:03:04.500000Z", "2002 SEP 06 12:03:04.500000"},
      {"2016-12-31T23:59:60.250000Z", "2016 DEC 31 23:59:60.250000"},   // inside a leap second
      {"2000-02-29T07:08:09.000001Z", "2000 FEB 29 07:08:09.000001"},
      {"1999-12-31T23:59:59.999999Z", "1999 DEC 31 23:59:59.999999"},
  };
  // Each row goes round in a circle: ISO text to TAI, TAI to the programs' form, and that result
  // back to ISO. The last step takes the text just produced, so the microseconds and the second
  // numbered 60 must survive the whole way.
  for (const row& r : rows) {
    SCOPED_TRACE(r.utc);
    double tai = 0;
    ASSERT_EQ(PGS_TD_UTCtoTAI(r.utc, &tai), 0);
    char text[TIME_TEXT_SIZE];
    ASSERT_EQ(TAI_to_UTC(tai, text), 0);
    EXPECT_STREQ(text, r.want);
    char iso[TIME_TEXT_SIZE];
    ASSERT_EQ(UTC_to_TimeCodeA(text, iso), 0);
    EXPECT_STREQ(iso, r.utc);
  }
  char text[TIME_TEXT_SIZE];
  // TAI93 counts seconds from the start of 1993, so zero must give exactly that moment.
  ASSERT_EQ(TAI_to_UTC(0.0, text), 0);
  EXPECT_STREQ(text, "1993 JAN 01 00:00:00.000000");
}

TEST_F(TimeText, ConversionsBothWays) {
  struct row {
    const char* iso;
    const char* text;
  };
  const row rows[] = {
      {"2002-09-06T12:03:04.500000Z", "2002 SEP 06 12:03:04.500000"},
      {"2010-11-30T01:02:03.000000Z", "2010 NOV 30 01:02:03.000000"},
      {"1995-05-05T05:05:05.050000Z", "1995 MAY 05 05:05:05.050000"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.iso);
    char out[TIME_TEXT_SIZE];
    ASSERT_EQ(TimeCodeA_to_UTC(r.iso, out), 0);
    EXPECT_STREQ(out, r.text);
    ASSERT_EQ(UTC_to_TimeCodeA(r.text, out), 0);
    EXPECT_STREQ(out, r.iso);
  }
  // Short forms are read and written out in full.
  char out[TIME_TEXT_SIZE];
  // Single digits gain a leading zero and a missing fraction becomes six zeros; in the other
  // direction the fraction .5 is filled up to .500000.
  ASSERT_EQ(TimeCodeA_to_UTC("2002-9-6T1:2:3Z", out), 0);
  EXPECT_STREQ(out, "2002 SEP 06 01:02:03.000000");
  ASSERT_EQ(UTC_to_TimeCodeA("2002 SEP 6 1:2:3.5", out), 0);
  EXPECT_STREQ(out, "2002-09-06T01:02:03.500000Z");
}

TEST_F(TimeText, BadTextsAreReportedAndReturned) {
  struct row {
    const char* what;
    bool to_iso;   // UTC_to_TimeCodeA, else TimeCodeA_to_UTC
    const char* input;
    pgs_status want;
  };
  const row rows[] = {
      {"lower-case month name", true, "1993 jan 01 00:00:00.000000", TT_BAD_MONTH_NAME},
      {"unknown month name", true, "1993 JUX 01 00:00:00.000000", TT_BAD_MONTH_NAME},
      {"missing seconds", true, "1993 JAN 01 00:00", TT_BAD_TIME_TEXT},
      {"not a time", true, "yesterday", TT_BAD_TIME_TEXT},
      {"a five-digit year does not fit", true, "12345 JAN 01 00:00:00.0", TT_BAD_TIME_TEXT},
      {"ISO month 13", false, "1993-13-01T00:00:00.000000Z", TT_BAD_TIME_CODE},
      {"ISO month 0", false, "1993-00-01T00:00:00.000000Z", TT_BAD_TIME_CODE},
      {"ISO text cut short", false, "1993-01-01T00:00", TT_BAD_TIME_CODE},
      {"ISO five-digit year", false, "12345-01-01T00:00:00Z", TT_BAD_TIME_CODE},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    char out[TIME_TEXT_SIZE] = "unchanged";
    // The flag picks the direction, so one table covers the errors of both converters.
    const pgs_status st = r.to_iso ? UTC_to_TimeCodeA(r.input, out) : TimeCodeA_to_UTC(r.input, out);
    EXPECT_EQ(st, r.want);
    // The log grows over all rows, and several share a code: three give TT_BAD_TIME_TEXT and four
    // TT_BAD_TIME_CODE. Matching the input text as well ties the single expected line to its own
    // row.
    EXPECT_EQ(logged(pcf, r.want, r.input), 1) << pcf.log();
  }
  expect_clean_log(pcf);
}

TEST_F(TimeText, PastTheLeapSecondTableWarnsAndGoesOn) {
  double tai = 0;
  const pgs_status st = PGS_TD_UTCtoTAI("2090-06-01T00:00:00.000000Z", &tai);
  // A prediction warning is accepted here because the converted time is still delivered and used
  // below.
  ASSERT_TRUE(st == 0 || st == PGSTD_W_PRED_LEAPS) << st;
  char iso[PGS_TD_UTC_TEXT_SIZE];
  // The toolkit is asked directly first: if it does not warn for this date, there is no predicted
  // leap second to report and the rest of the test would have nothing to check.
  if (PGS_TD_TAItoUTC(tai, iso) != PGSTD_W_PRED_LEAPS) GTEST_SKIP() << "leap-second table reaches 2090";
  char text[TIME_TEXT_SIZE];
  // The toolkit's warning must not reach the caller as a failure: TAI_to_UTC returns 0 with a
  // complete text, and the warning shows up only as one log entry.
  EXPECT_EQ(TAI_to_UTC(tai, text), 0);
  EXPECT_STREQ(text, "2090 JUN 01 00:00:00.000000");
  EXPECT_EQ(logged(pcf, TT_PREDICTED_LEAPS), 1);
}

}  // namespace
