// Space-view offsets: calibration views of a dark level that drifts linearly in time, with
// pops, DC restores and the moon injected, are put into the three-granule store; the
// offsets must follow the dark level, and the flags, counters and statistics must mark the
// events where they happened. Smaller tables check the view tests on their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cal_store.h"
#include "l1b_records.h"
#include "pge.h"
#include "qa_stats.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "vesk_cal_params.h"
#include "vesk_offsets.h"

namespace {

constexpr int NCH = VESK_CHANNELS;
constexpr int kSlot[VESK_CAL_FOOTPRINTS] = {0, 1, 117, 118, 7, 12};   // units of 8/357 s
constexpr double kBase = 3.3e8;   // time of space view 1 of slot 1, scan 1

double view_time(int line, int position) {
  return kBase + 8.0 / 3.0 * line + 8.0 / 357.0 * kSlot[position - 1];
}
double line_time(int line) { return kBase + 8.0 / 3.0 * line; }

// The dark level of every channel and the events on it.
struct dark_model {
  int prev = 5, cur = 8, next = 5;   // scan sets of the three granules
  // Exact: the level rises by 1 or 2 counts per footprint slot, so every view sees a whole
  // number; else a slow drift that the counts round.
  bool exact = false;
  double intercept(int c) const { return 2000.0 + c % 37; }
  double slope(int c) const {   // counts per second
    return exact ? (1 + c % 2) * 357.0 / 8.0 : 0.02 + 0.0003 * (c % 10);
  }
  struct pop_event {
    int line, first_c, last_c;
    double step;
  };
  std::vector<pop_event> pops;     // during the scene of the line (after its spectral view)
  struct restore_event {
    int line;
    double step;
  };
  std::vector<restore_event> restores;   // from space view 1 of the line on, restored channels only
  struct moon_event {
    int line, position;
    std::vector<int> channels;
    double spike;
  };
  std::vector<moon_event> moons;

  double truth(int c, double t) const {
    double v = intercept(c) + slope(c) * (t - kBase);
    for (const pop_event& p : pops)
      if (c >= p.first_c && c <= p.last_c && t > line_time(p.line) + 60 * 8.0 / 357.0) v += p.step;
    for (const restore_event& r : restores)
      if (vesk_dcr_channel(c) && t > line_time(r.line) - 0.5 * 8.0 / 357.0) v += r.step;
    return v;
  }
  int lines() const { return 3 * (prev + cur + next); }
  int first_cal_line() const { return 3 * prev; }
};

// The store, the bounds, the line headers and the parameters the offsets read.
void load(const dark_model& m) {
  std::memset(calib_footprint_data_vesk, 0, sizeof calib_footprint_data_vesk);
  std::memset(calib_coef_data_vesk, 0, sizeof calib_coef_data_vesk);
  std::memset(xheader_vesk_cal, 0, sizeof xheader_vesk_cal);
  first_valid_scanset = 1;
  first_scanset_to_calibrate = m.prev + 1;
  last_scanset_to_calibrate = m.prev + m.cur;
  last_valid_scanset = m.prev + m.cur + m.next;
  granule_size = m.cur;
  for (int line = 0; line < m.lines(); ++line)
    for (int p = 1; p <= VESK_CAL_FOOTPRINTS; ++p) {
      vesk_calib_footprint& v = calib_footprint_data_vesk[p - 1][line % 3][line / 3];
      v.cal_footprint_TAI = view_time(line, p);
      v.scan_set_number = line / 3 + 1;
      v.scan_number = line % 3 + 1;
      v.footprint_index = p - 1;
      v.state = STATE_PROCESS;
      for (int c = 0; c < NCH; ++c) v.counts[c] = static_cast<uint16_t>(std::lround(m.truth(c, v.cal_footprint_TAI)));
    }
  for (const dark_model::moon_event& e : m.moons)
    for (int c : e.channels) calib_footprint_data_vesk[e.position - 1][e.line % 3][e.line / 3].counts[c] += e.spike;
  dcr_latency = 2;
  for (const dark_model::restore_event& r : m.restores) xheader_vesk_cal[r.line - dcr_latency].DpPvDcRstrM3 = 1;

  // Noise widths well above the drift between neighbouring lines.
  for (double& n : nedn) n = m.exact ? 100.0 : 2.0;
  N_width_report = 3;
  N_width_moon = 4;
  num_moon_channels = 5;
  num_moon_check_channels = 3;
  for (int i = 0; i < 5; ++i) moon_channels[i] = 101 + 100 * i;   // 0-based 100, 200, ... 500
  const int32_t fc[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  std::memcpy(filter_c, fc, sizeof fc);
  std::memset(&granhdr_vesk, 0, sizeof granhdr_vesk);
  for (auto& view : granhdr_vesk.input_space_signals)
    for (leng_struct& s : view) leng_init(&s, -1000.0f, 1000.0f, 0);
}

float offset(int set, int line, int c) { return calib_coef_data_vesk[set][line % 3][line / 3].value[c]; }
uint8_t calflag(int line, int c) { return xheader_vesk_cal[line].CalFlag[c]; }

// Largest |offset - truth| over the current granule's lines and the channels, at space
// views 1 (set 0) and 4 (set 1), skipping the (line, set) pairs `skip` says.
template <class Skip>
double worst_error(const dark_model& m, const std::vector<int>& channels, Skip skip) {
  double worst = 0.0;
  for (int line = m.first_cal_line(); line < m.first_cal_line() + 3 * m.cur; ++line)
    for (int c : channels)
      for (int set = 0; set < 2; ++set) {
        if (skip(line, c, set)) continue;
        const double t = view_time(line, set == 0 ? 1 : 4);
        worst = std::max(worst, std::fabs(offset(set, line, c) - m.truth(c, t)));
      }
  return worst;
}
double worst_error(const dark_model& m, const std::vector<int>& channels) {
  return worst_error(m, channels, [](int, int, int) { return false; });
}

std::vector<int> every_channel() {
  std::vector<int> v(NCH);
  for (int c = 0; c < NCH; ++c) v[c] = c;
  return v;
}

class VeskOffsets : public testing::Test {
 protected:
  void SetUp() override {
    pcf.install();
    print_Level1B = 1;
  }
  test_pcf pcf;
};

TEST_F(VeskOffsets, ALinearDarkDriftIsRecovered) {
  struct drift_case {
    const char* what;
    int prev, cur, next;
    bool exact;
    double tolerance;   // counts
  } const cases[] = {
      // Whole-number views: the fit is the drift itself (float32 storage of ~10^4 counts).
      {"exact, both neighbours", 5, 8, 5, true, 4e-3},
      {"exact, no neighbours", 0, 6, 0, true, 4e-3},
      {"exact, previous granule of two scan sets", 2, 6, 5, true, 4e-3},
      {"exact, next granule of one scan set", 5, 6, 1, true, 4e-3},
      {"rounded, a full granule between full neighbours", 45, 45, 45, false, 0.5 + 1e-4},
      // Rounded counts: half a count inside the granule, where the fit window has lines on
      // both sides of the line.
      {"rounded, both neighbours", 5, 8, 5, false, 0.5 + 1e-4},
  };
  for (const drift_case& dc : cases) {
    SCOPED_TRACE(dc.what);
    dark_model m;
    m.prev = dc.prev;
    m.cur = dc.cur;
    m.next = dc.next;
    m.exact = dc.exact;
    load(m);
    vesk_calc_offset();
    EXPECT_LE(worst_error(m, every_channel()), dc.tolerance);
    // No event: no flag, no pop, no restore; the heads of views 1 and 4 begin the records.
    for (int line = m.first_cal_line(); line < m.first_cal_line() + 3 * m.cur; ++line) {
      for (int c = 0; c < NCH; c += 97) ASSERT_EQ(calflag(line, c), 0) << line << " " << c;
      EXPECT_EQ(calib_coef_data_vesk[0][line % 3][line / 3].head.cal_footprint_TAI, view_time(line, 1));
      EXPECT_EQ(calib_coef_data_vesk[1][line % 3][line / 3].head.cal_footprint_TAI, view_time(line, 4));
      EXPECT_EQ(calib_coef_data_vesk[1][line % 3][line / 3].head.footprint_index, 3);
    }
    EXPECT_EQ(granhdr_vesk.PopCount, 0);
    EXPECT_EQ(granhdr_vesk.DCR_scan, 0);
    EXPECT_EQ(vesk_dcr_count, 0);
  }
}

TEST_F(VeskOffsets, RoundedCountsAtTheEdgesOfAGranuleWithoutNeighbours) {
  // One-sided windows extrapolate: the rounding of the counts can reach about one count.
  dark_model m;
  m.prev = m.next = 0;
  m.cur = 6;
  load(m);
  vesk_calc_offset();
  EXPECT_LE(worst_error(m, every_channel()), 1.0);
}

TEST_F(VeskOffsets, APopIsFlaggedAtItsLineAndTheOffsetsFollowTheLevel) {
  dark_model m;
  const int pop_line = m.first_cal_line() + 10;
  m.pops.push_back({pop_line, 600, 609, 40.0});
  m.pops.push_back({pop_line, 610, 611, -30.0});
  load(m);
  vesk_calc_offset();

  std::vector<int> popped;
  for (int c = 600; c < 612; ++c) popped.push_back(c);
  for (int line = m.first_cal_line(); line < m.first_cal_line() + 3 * m.cur; ++line)
    for (int c = 590; c < 620; ++c) {
      const bool pop = line == pop_line && c >= 600 && c < 612;
      ASSERT_EQ((calflag(line, c) & VESK_CALFLAG_POP) != 0, pop) << line << " " << c;
    }
  EXPECT_EQ(granhdr_vesk.PopCount, 12);
  // Every offset follows the level it measures, except space view 4 of the pop line, which
  // keeps the level before the pop (the line is flagged).
  const auto pop_view4 = [&](int line, int, int set) { return line == pop_line && set == 1; };
  EXPECT_LE(worst_error(m, popped, pop_view4), 0.6);
  for (int c : {600, 610})
    EXPECT_NEAR(offset(1, pop_line, c), m.truth(c, view_time(pop_line, 4)) - (c < 610 ? 40.0 : -30.0), 0.6) << c;
  EXPECT_LE(worst_error(m, {0, 599, 612, 2377}), 0.5 + 1e-4);
  // The signal of the flagged channels is not counted at the pop line.
  EXPECT_EQ(granhdr_vesk.input_space_signals[0][605].num_bad, 1);
  EXPECT_EQ(granhdr_vesk.input_space_signals[3][599].num_bad, 0);
  EXPECT_EQ(granhdr_vesk.input_space_signals[3][605].num_in, 3 * m.cur - 1);
}

TEST_F(VeskOffsets, ASingleJumpWithinTheNoiseOrAJumpOfTheOtherSignIsNoPop) {
  // Views of three lines of one channel; the middle line is judged. Positions 3 and 4
  // compare the line with the previous one, positions 1, 2, 5 and 6 the next with the line.
  struct pop_case {
    const char* what;
    bool first_line;        // judge the first line of data (else the middle one)
    int steps[6];           // jump of each position at the judged line, counts
    uint16_t invalid;       // count given to position 1 of the next line (0: none)
    int expect;
  } const cases[] = {
      {"every position jumps", false, {50, 50, 50, 50, 50, 50}, 0, 1},
      {"one within the noise width", false, {50, 50, 50, 6, 50, 50}, 0, 0},
      {"a jump of the other sign", false, {50, 50, -50, 50, 50, 50}, 0, 0},
      {"negative jumps", false, {-50, -50, -50, -50, -50, -50}, 0, 1},
      {"an invalid count is left out", false, {1, 50, 50, 50, 50, 50}, 0xFFFF, 1},
      {"no jump at all", false, {0, 0, 0, 0, 0, 0}, 0, 0},
      // At the first line of data positions 3 and 4 have nothing to compare with.
      {"first line: positions 3 and 4 ignored", true, {50, 50, 0, 0, 50, 50}, 0, 1},
      {"first line: a jump in the noise ends the test", true, {50, 50, 0, 0, 5, 50}, 0, 0},
  };
  const int c = 42;
  for (const pop_case& pc : cases) {
    SCOPED_TRACE(pc.what);
    // One scan set of data: lines 0 (first), 1 and 2 (last).
    std::memset(calib_footprint_data_vesk, 0, sizeof calib_footprint_data_vesk);
    std::memset(xheader_vesk_cal, 0, sizeof xheader_vesk_cal);
    first_valid_scanset = first_scanset_to_calibrate = last_scanset_to_calibrate = last_valid_scanset = 1;
    for (double& n : nedn) n = 2.0;
    N_width_report = 3;   // jumps of up to 6 counts are noise
    const int judged = pc.first_line ? 0 : 1;
    for (int line = 0; line < 3; ++line)
      for (int p = 1; p <= 6; ++p) {
        // Positions 3 and 4 jump at the judged line, the others at the line after it.
        const bool after = (p == 3 || p == 4) ? line >= judged : line > judged;
        calib_footprint_data_vesk[p - 1][line][0].counts[c] = static_cast<uint16_t>(1000 + (after ? pc.steps[p - 1] : 0));
      }
    if (pc.invalid) calib_footprint_data_vesk[0][judged + 1][0].counts[c] = pc.invalid;
    EXPECT_EQ(pop_detection(c, 0, judged), pc.expect);
  }
}

TEST_F(VeskOffsets, ADcRestoreIsFlaggedInTheRestoredChannelsWithTheStepRemoved) {
  dark_model m;
  m.exact = true;
  const int restore_line = m.first_cal_line() + 7;
  m.restores.push_back({restore_line, 500.0});
  load(m);
  vesk_calc_offset();

  for (int line = m.first_cal_line(); line < m.first_cal_line() + 3 * m.cur; ++line)
    for (int c : {0, 273, 274, 1000, 1863, 1864, 2377}) {
      const bool flagged = line == restore_line && vesk_dcr_channel(c);
      ASSERT_EQ((calflag(line, c) & VESK_CALFLAG_DCR) != 0, flagged) << line << " " << c;
    }
  EXPECT_EQ(granhdr_vesk.DCR_scan, restore_line - m.first_cal_line() + 1);
  EXPECT_EQ(vesk_dcr_count, 1);
  EXPECT_EQ(granhdr_vesk.PopCount, 0);
  // The step is measured once and every offset follows the level, on both sides of it.
  EXPECT_NEAR(dcr_disc[0][1000], 500.0, 1e-6);
  EXPECT_NEAR(dcr_disc[0][274], 500.0, 1e-6);
  EXPECT_EQ(dcr_disc[0][273], 0.0);
  EXPECT_LE(worst_error(m, every_channel()), 4e-3);
  // View 1 of the restored channels is not counted in the signals at the restore line.
  const int granule_line = restore_line - m.first_cal_line() + 1;
  EXPECT_EQ(granhdr_vesk.input_space_signals[0][1000].num_in, 3 * m.cur - 1);
  EXPECT_EQ(granhdr_vesk.input_space_signals[0][100].num_in, 3 * m.cur);
  EXPECT_EQ(granhdr_vesk.input_space_signals[1][1000].num_in, 3 * m.cur);
  EXPECT_LT(granule_line, 3 * m.cur);
}

TEST_F(VeskOffsets, OnlyTheFirstRestoreFlagsAndTheFirstTwoAreCorrected) {
  dark_model m;
  m.exact = true;
  m.cur = 12;
  const int first = m.first_cal_line() + 4, second = m.first_cal_line() + 22;
  m.restores.push_back({first, 300.0});
  m.restores.push_back({second, -200.0});
  load(m);
  vesk_calc_offset();
  int flagged_lines = 0;
  for (int line = 0; line < m.lines(); ++line)
    if (calflag(line, 1000) & VESK_CALFLAG_DCR) ++flagged_lines;
  EXPECT_EQ(flagged_lines, 1);
  EXPECT_NE(calflag(first, 1000) & VESK_CALFLAG_DCR, 0);
  EXPECT_EQ(granhdr_vesk.DCR_scan, first - m.first_cal_line() + 1);
  EXPECT_EQ(vesk_dcr_count, 2);
  EXPECT_NEAR(dcr_disc[0][1500], 300.0, 1e-6);
  EXPECT_NEAR(dcr_disc[1][1500], -200.0, 1e-6);
  EXPECT_LE(worst_error(m, every_channel()), 4e-3);
}

TEST_F(VeskOffsets, RestoresInTheNeighboursAreMeasuredFromThePreparedLinesOnly) {
  // Four scan sets of each neighbour are prepared (lines 18 to 59 here). A restore six lines
  // after the first prepared line and one six lines before the last are measured from the
  // prepared lines around them, and flag nothing in the granule.
  dark_model m;
  m.exact = true;
  m.prev = 10;
  m.cur = 6;
  m.next = 10;
  m.restores.push_back({24, 250.0});
  m.restores.push_back({54, -150.0});
  load(m);
  vesk_calc_offset();
  EXPECT_EQ(dcr_disc_pos[0], 24 - 18);
  EXPECT_EQ(dcr_disc_pos[1], 54 - 18);
  for (int c : {274, 1000, 1863}) {
    EXPECT_NEAR(dcr_disc[0][c], 250.0, 1e-4) << c;
    EXPECT_NEAR(dcr_disc[1][c], -150.0, 1e-4) << c;
  }
  EXPECT_EQ(granhdr_vesk.DCR_scan, 0);
  EXPECT_EQ(vesk_dcr_count, 0);
  for (int line = 0; line < m.lines(); ++line) ASSERT_EQ(calflag(line, 1000) & VESK_CALFLAG_DCR, 0) << line;
  EXPECT_LE(worst_error(m, every_channel()), 4e-3);

  // A next granule of one scan set: a restore announced on its last line would fall after
  // the data; nothing is measured or marked for it.
  m.next = 1;
  m.restores.clear();
  load(m);
  xheader_vesk_cal[m.lines() - 1].DpPvDcRstrM3 = 1;
  vesk_calc_offset();
  EXPECT_EQ(dcr_disc_pos[0], -1);
  for (int t = 0; t < VESK_OFFSET_TABLE_LINES; ++t) ASSERT_EQ(dcr_table[t], 0) << t;
  EXPECT_LE(worst_error(m, every_channel()), 4e-3);
}

TEST_F(VeskOffsets, TheMoonInEnoughChannelsFlagsTheLine) {
  struct moon_case {
    const char* what;
    std::vector<int> channels;   // moon channels (0-based) with the spike
    bool flagged;
  } const cases[] = {
      {"three of five moon channels", {100, 300, 500}, true},
      {"all five", {100, 200, 300, 400, 500}, true},
      {"two of five", {100, 200}, false},
      {"three channels that are not moon channels", {150, 250, 350}, false},
  };
  for (const moon_case& mc : cases) {
    SCOPED_TRACE(mc.what);
    dark_model m;
    const int moon_line = m.first_cal_line() + 9;
    m.moons.push_back({moon_line, 3, mc.channels, 3000.0});
    load(m);
    vesk_calc_offset();
    // View 3 of the line belongs to the line's views and to the next line's.
    for (int line = m.first_cal_line(); line < m.first_cal_line() + 3 * m.cur; ++line) {
      const bool moon = mc.flagged && (line == moon_line || line == moon_line + 1);
      for (int c : {0, 100, 1000, 2377}) ASSERT_EQ((calflag(line, c) & VESK_CALFLAG_MOON) != 0, moon) << line << " " << c;
    }
    if (mc.flagged) {
      const int t = moon_line - m.first_cal_line() + 12;
      EXPECT_EQ(moon_table[t][0], 1);
      EXPECT_EQ(moon_table[t][1], 0);
    }
    // The spike never reaches the offsets: a moon view leaves the median, an unflagged one
    // is the highest of four.
    EXPECT_LE(worst_error(m, mc.channels), 0.6);
    EXPECT_EQ(granhdr_vesk.PopCount, 0);
    // A moon view is left out of the signals.
    EXPECT_EQ(granhdr_vesk.input_space_signals[2][100].num_in + granhdr_vesk.input_space_signals[2][100].num_hi,
              3 * m.cur - (mc.flagged ? 1 : 0));
  }
}

TEST_F(VeskOffsets, AMissingCountNeverMakesTheMoon) {
  // Every moon channel lost view 3 of one line: the lowest count of a selection comes from
  // the valid views only, so the other views are not taken for the moon.
  dark_model m;
  load(m);
  const int line = m.first_cal_line() + 6;
  for (int i = 0; i < num_moon_channels; ++i) calib_footprint_data_vesk[2][line % 3][line / 3].counts[moon_channels[i] - 1] = 0;
  vesk_calc_offset();
  for (int l = 0; l < m.lines(); ++l) ASSERT_EQ(calflag(l, 0) & VESK_CALFLAG_MOON, 0) << l;
  EXPECT_LE(worst_error(m, {100, 200}), 0.6);
}

TEST_F(VeskOffsets, ChannelsWithoutValidViewsKeepFillOffsets) {
  dark_model m;
  load(m);
  // Channel 7 lost every count; channel 8 lost them in all views but the blackbody.
  for (auto& position : calib_footprint_data_vesk)
    for (auto& scan : position)
      for (vesk_calib_footprint& v : scan) {
        v.counts[7] = 0;
        if (v.footprint_index != 4) v.counts[8] = 0xFFFE;
      }
  vesk_calc_offset();
  for (int line = m.first_cal_line(); line < m.first_cal_line() + 3 * m.cur; ++line)
    for (int c : {7, 8}) {
      EXPECT_EQ(offset(0, line, c), -9999.0f);
      EXPECT_EQ(offset(1, line, c), -9999.0f);
    }
  EXPECT_EQ(granhdr_vesk.input_space_signals[1][7].num_bad, 3 * m.cur);
  EXPECT_LE(worst_error(m, {6, 9}), 0.5 + 1e-4);
}

TEST_F(VeskOffsets, MedianFitAndSelectionTables) {
  std::memset(calib_footprint_data_vesk, 0, sizeof calib_footprint_data_vesk);
  std::memset(xheader_vesk_cal, 0, sizeof xheader_vesk_cal);
  vesk_calib_footprint v[6]{};
  const uint16_t counts[6] = {10, 40, 20, 30, 0xFFFF, 0};
  for (int i = 0; i < 6; ++i) {
    v[i].counts[274] = v[i].counts[5] = counts[i];
    v[i].state = STATE_PROCESS;
  }
  vesk_view_ref refs[6];
  for (int i = 0; i < 6; ++i) refs[i] = &v[i];
  struct median_case {
    int n;
    int flags[6];
    int32_t state3;   // view index given state 2 (-1: none)
    float expect;
  } const medians[] = {
      {4, {0, 0, 0, 0}, -1, -9999.0f},         // nothing flagged
      {4, {0, 1, 0, 0}, -1, 40.0f},            // one
      {4, {1, 1, 0, 0}, -1, 25.0f},            // two: their mean
      {3, {1, 1, 1}, -1, 20.0f},               // odd: the middle one
      {4, {1, 1, 1, 1}, -1, 25.0f},            // even: the mean of the middle two
      {4, {1, 1, 1, 1}, 1, 20.0f},             // a view in state 2 is left out
      {6, {1, 1, 1, 1, 1, 1}, -1, 25.0f},      // 0xFFFF and 0 are not counts
      {6, {0, 0, 0, 0, 1, 1}, -1, -9999.0f},
  };
  const int32_t selection[8] = {1, 0, 1, 1, 0, 1, 0, 0};
  std::memcpy(filter_c, selection, sizeof selection);
  for (const median_case& mc : medians) {
    for (int i = 0; i < 6; ++i) v[i].state = i == mc.state3 ? STATE_ERRONEOUS : STATE_PROCESS;
    EXPECT_EQ(spaceview_median(mc.n, refs, 5, mc.flags, 2, 1), mc.expect);
    EXPECT_EQ(spaceview_median(mc.n, refs, 274, mc.flags, 2, 1), mc.expect);
    // Channel 275 records the line's selection: flagged views whose filter entry is 1.
    uint8_t bits = 0;
    for (int k = 0; k < mc.n; ++k)
      if (mc.flags[k] && filter_c[k]) bits = static_cast<uint8_t>(bits | 1u << k);
    EXPECT_EQ(xheader_vesk_cal[7].spaceview_selection, bits);
  }

  struct fit_case {
    std::vector<double> values, times;
    double t, expect;
  } const fits[] = {
      {{}, {}, 5.0, -9999.0},
      {{-9999.0, -9999.0}, {1.0, 2.0}, 5.0, -9999.0},
      {{4.0, 8.0}, {1.0, 2.0}, 5.0, 6.0},                     // fewer than 3: the mean
      {{1.0, 3.0, 5.0}, {10.0, 11.0, 12.0}, 20.0, 21.0},       // the line 2 (t - t0) - 19, t0 = 0
      {{1.0, -9999.0, 3.0, 5.0}, {10.0, 10.5, 11.0, 12.0}, 20.0, 21.0},
      {{1.0, 2.0, 6.0}, {3.0, 3.0, 3.0}, 7.0, 3.0},           // one time: the mean
  };
  for (const fit_case& fc : fits) {
    double r = 0.0;
    EXPECT_EQ(spaceview_fit(static_cast<int32_t>(fc.values.size()), fc.values.data(), fc.times.data(), fc.t, 0.0, &r), 0);
    EXPECT_DOUBLE_EQ(r, fc.expect);
  }
  // The same fit with another t0 gives the same line.
  const double values[3] = {1.0, 3.0, 5.0}, times[3] = {1010.0, 1011.0, 1012.0};
  double r = 0.0;
  spaceview_fit(3, values, times, 1020.0, 1000.0, &r);
  EXPECT_DOUBLE_EQ(r, 21.0);
}

TEST_F(VeskOffsets, TheEightViewSelectionAroundARestore) {
  dark_model m;
  m.prev = 0;
  m.cur = 3;
  m.next = 0;
  m.restores.push_back({4, 0.0});
  load(m);
  struct selection_case {
    int line, chan0;
    int flags[8];
  } const cases[] = {
      {0, 1000, {0, 0, 1, 1, 1, 1, 1, 1}},   // first line of data
      {2, 1000, {1, 1, 1, 1, 1, 1, 1, 1}},   // middle
      {3, 1000, {1, 1, 1, 1, 1, 1, 0, 0}},   // the next line has a restore
      {3, 100, {1, 1, 1, 1, 1, 1, 1, 1}},    // ... which other channels do not see
      {4, 1000, {0, 0, 0, 1, 1, 1, 1, 1}},   // the restore line
      {4, 2000, {1, 1, 1, 1, 1, 1, 1, 1}},
      {8, 1000, {1, 1, 1, 1, 1, 1, 0, 0}},   // last line of data
  };
  for (const selection_case& sc : cases) {
    int32_t flags[8];
    vesk_view_ref views[8];
    spaceview_filter(sc.line / 3 + 1, sc.line % 3, sc.chan0, flags, views);
    EXPECT_EQ(std::vector<int32_t>(flags, flags + 8), std::vector<int32_t>(sc.flags, sc.flags + 8)) << sc.line;
    EXPECT_EQ(views[2], &calib_footprint_data_vesk[0][sc.line % 3][sc.line / 3]);
    const vesk_view_ref before = sc.line > 0 ? &calib_footprint_data_vesk[2][(sc.line - 1) % 3][(sc.line - 1) / 3] : nullptr;
    const vesk_view_ref after = sc.line < 8 ? &calib_footprint_data_vesk[1][(sc.line + 1) % 3][(sc.line + 1) / 3] : nullptr;
    EXPECT_EQ(views[0], before);
    EXPECT_EQ(views[7], after);
  }
  EXPECT_EQ(dcr_occurs(1, 1, 2), 1);
  EXPECT_EQ(dcr_occurs(1, 0, 2), 0);
  EXPECT_EQ(dcr_occurs(0, 1, 2), 0);   // two lines before the first line of data
}

TEST_F(VeskOffsets, SpaceViewSignalsAndTheirTimeWeight) {
  dark_model m;
  m.exact = true;
  load(m);
  vesk_calc_offset();
  // Whole-number views on a straight line: every signal is 0.
  for (int v = 0; v < 4; ++v)
    for (int c : {0, 1, 1500}) {
      leng_struct s = granhdr_vesk.input_space_signals[v][c];
      leng_finish(&s);
      EXPECT_EQ(s.num_in, 3 * m.cur) << v << " " << c;
      EXPECT_NEAR(s.mean, 0.0, 4e-3);
      EXPECT_NEAR(s.max, 0.0, 4e-3);
    }

  // Space view 4 less than 0.5 s after view 1: the two offsets are averaged (logged at
  // print level 2); otherwise view k takes (t_k - t_1) / (t_4 - t_1) of set 1. The signals
  // of views 1 and 2 over the granule, from the stored offsets and counts:
  print_Level1B = 2;
  load(m);
  const int moved = m.first_cal_line() + 4;
  calib_footprint_data_vesk[3][moved % 3][moved / 3].cal_footprint_TAI = view_time(moved, 1) + 0.25;
  vesk_calc_offset();
  EXPECT_EQ(logged(pcf, L1BVIR_VESK_SIGNAL_WEIGHT, "Granule line 5:"), 1) << pcf.log();
  for (int c : {1, 700}) {
    for (int v = 1; v <= 2; ++v) {
      double sum = 0.0;
      for (int line = m.first_cal_line(); line < m.first_cal_line() + 3 * m.cur; ++line) {
        const double w = line == moved ? 0.5 : (v - 1) / 118.0;
        const double count = calib_footprint_data_vesk[v - 1][line % 3][line / 3].counts[c];
        sum += count - (w * offset(1, line, c) + (1.0 - w) * offset(0, line, c));
      }
      EXPECT_NEAR(granhdr_vesk.input_space_signals[v - 1][c].sum, sum, 1e-6 * std::fabs(sum) + 1e-3) << c << " " << v;
    }
  }
  expect_clean_log(pcf);
}

}  // namespace
