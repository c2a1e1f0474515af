// Scan timing of the level-1A driver: the whole-second and scan-set phase rules, the scan-set
// count of a time range, the scan start times, the time splitting and the exception total.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "l1a_driver.h"
#include "pge.h"
#include "test_pcf.h"

namespace {

// 2003-01-01T00:05:26Z in TAI93 seconds (3652 days and 5 leap seconds after the epoch): on the
// scan-set phase, since trunc(t + 0.5) + 27 is 6 modulo 8.
constexpr double kStart = 315533131.0;

struct timing_case {
  const char* what;
  double start, stop;
  pgs_status status;
  int32_t scan_sets;   // when status is 0
};

TEST(L1aTiming, RulesTable) {
  const timing_case cases[] = {
      {"360 s: 45 scan sets", kStart, kStart + 360, 0, 45},
      {"361 s: a partial last scan set counts", kStart, kStart + 361, 0, 46},
      {"359 s", kStart, kStart + 359, 0, 45},
      {"8 s", kStart, kStart + 8, 0, 1},
      {"1 s", kStart, kStart + 1, 0, 1},
      {"0 s: no scan set", kStart, kStart, 0, 0},
      {"stop before start", kStart, kStart - 16, 0, -2},
      {"start 0.0000015 after a whole second", kStart + 0.0000015, kStart + 360, 0, 45},
      {"start 0.0000015 before a whole second", kStart - 0.0000015, kStart + 360, 0, 46},
      {"stop 0.0000019 after a whole second", kStart, kStart + 360.0000019, 0, 46},
      {"start half a second late", kStart + 0.5, kStart + 360, L1A_TIMING_SECOND, 0},
      {"stop half a second late", kStart, kStart + 360.5, L1A_TIMING_SECOND, 0},
      {"start 0.0000025 after a whole second", kStart + 0.0000025, kStart + 360, L1A_TIMING_SECOND, 0},
      {"start one second off the phase", kStart + 1, kStart + 361, L1A_TIMING_PHASE, 0},
      {"start four seconds off the phase", kStart + 4, kStart + 364, L1A_TIMING_PHASE, 0},
      {"start one scan set later", kStart + 8, kStart + 368, 0, 45},
      {"start one granule later", kStart + 360, kStart + 720, 0, 45},
      {"start a day later", kStart + 86400, kStart + 86760, 0, 45},
      {"start just below the next second rounds onto it", kStart + 0.999999, kStart + 360, L1A_TIMING_PHASE, 0},
      {"start not a number", std::nan(""), kStart + 360, L1A_TIMING_SECOND, 0},
      {"stop infinite", kStart, std::numeric_limits<double>::infinity(), L1A_TIMING_SECOND, 0},
      {"135 scan sets: as many as the line buffers hold", kStart, kStart + 1080, 0, 135},
      {"136 scan sets: more than the line buffers hold", kStart, kStart + 1081, L1A_TIMING_TOO_LONG, 136},
      {"a thousand years: the count stays within 32 bits", kStart, kStart + 3.2e10, L1A_TIMING_TOO_LONG, 1000000001},
  };
  for (const timing_case& c : cases) {
    int32_t n = -99;
    const pgs_status st = l1a_timing_rules(c.start, c.stop, &n);
    EXPECT_EQ(st, c.status) << c.what;
    if (c.status == 0 || c.status == L1A_TIMING_TOO_LONG) {
      EXPECT_EQ(n, c.scan_sets) << c.what;
    }
  }
}

TEST(L1aTiming, PhaseRuleIsSixModuloEight) {
  // Of eight consecutive whole-second starts exactly one is on the phase.
  int on_phase = 0;
  for (int k = 0; k < 8; ++k) {
    int32_t n = 0;
    const double t = kStart + k;
    if (l1a_timing_rules(t, t + 360, &n) == 0) {
      ++on_phase;
      EXPECT_EQ(k, 0);
    }
  }
  EXPECT_EQ(on_phase, 1);
}

TEST(L1aTiming, ScanStartTimes) {
  EXPECT_DOUBLE_EQ(l1a_scan_start(kStart, 1, 1), kStart);
  EXPECT_DOUBLE_EQ(l1a_scan_start(kStart, 1, 2), kStart + 8.0 / 3.0);
  EXPECT_DOUBLE_EQ(l1a_scan_start(kStart, 1, 3), kStart + 16.0 / 3.0);
  EXPECT_DOUBLE_EQ(l1a_scan_start(kStart, 2, 1), kStart + 8.0);
  EXPECT_DOUBLE_EQ(l1a_scan_start(kStart, 45, 3), kStart + 8.0 * 44 + 16.0 / 3.0);
}

class L1aTimingRun : public ::testing::Test {
 protected:
  void SetUp() override { pcf_.install(); }
  test_pcf pcf_;
};

TEST_F(L1aTimingRun, InitTimingSetsTheGranuleTimes) {
  start_tai = kStart;
  end_tai = kStart + 361;
  int32_t n = 0;
  double start = 0.0;
  init_timing(&n, &start);
  EXPECT_EQ(n, 46);
  EXPECT_EQ(start, kStart);
}

TEST_F(L1aTimingRun, InitTimingEndsTheRunOnABadTimeRange) {
  int32_t n = 0;
  double start = 0.0;
  start_tai = kStart + 0.5;
  end_tai = kStart + 360;
  EXPECT_EXIT(init_timing(&n, &start), ::testing::ExitedWithCode(1), "");
  EXPECT_NE(pcf_.log().find("90935303"), std::string::npos);
  start_tai = kStart + 1;
  end_tai = kStart + 361;
  EXPECT_EXIT(init_timing(&n, &start), ::testing::ExitedWithCode(1), "");
  EXPECT_NE(pcf_.log().find("90935302"), std::string::npos);
}

// A time range of more scan sets than the line buffers hold ends the run at start-up with its
// message, before any scan reads or writes beyond them.
TEST_F(L1aTimingRun, InitTimingRefusesMoreScanSetsThanTheBuffersHold) {
  int32_t n = 0;
  double start = 0.0;
  start_tai = kStart;
  end_tai = kStart + 8.0 * 135;
  init_timing(&n, &start);
  EXPECT_EQ(n, 135);
  end_tai = kStart + 8.0 * 135 + 1;
  EXPECT_EXIT(init_timing(&n, &start), ::testing::ExitedWithCode(1), "");
  EXPECT_NE(pcf_.log().find(std::to_string(L1A_TIMING_TOO_LONG)), std::string::npos);
  EXPECT_NE(pcf_.log().find("span 136 scan sets"), std::string::npos);
}

TEST_F(L1aTimingRun, SplitsTaiIntoUtcFields) {
  int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0;
  float s = 0.0f;
  TAI2ymdhms(kStart, &y, &mo, &d, &h, &mi, &s);
  EXPECT_EQ(y, 2003);
  EXPECT_EQ(mo, 1);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(mi, 5);
  EXPECT_FLOAT_EQ(s, 26.0f);
  // The first second of 1999 follows the leap second that ended 1998.
  TAI2ymdhms(2191 * 86400.0 + 5 + 0.25, &y, &mo, &d, &h, &mi, &s);
  EXPECT_EQ(y, 1999);
  EXPECT_EQ(mo, 1);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(h * 60 + mi, 0);
  EXPECT_FLOAT_EQ(s, 0.25f);
}

}  // namespace
