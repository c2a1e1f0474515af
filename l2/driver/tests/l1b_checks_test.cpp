// Level-1B input checks on a small consistent scan set with injected faults: geolocation,
// collocation distances (numpy haversine) and times, AMSU-A, VESK, HSB and VIS screening, the
// popcorn jump (numpy Planck) and the processability report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "l1b_checks.h"
#include "l1b_records.h"
#include "l2_blocks.h"
#include "pge.h"
#include "science.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

// The fixture puts a fault-free scan set into the program's global records before each test; a
// test then alters a few values, runs one of the checks and reads back the spot and line states,
// the flags in l2d_mw and the codes in the status log. The checks change these globals in place,
// so a test that needs a second clean start calls SetUp again itself. Expected distances and
// brightness temperature jumps are computed by a Python child process. The report tests pass on
// flags that a check has left or that the test sets by hand.
constexpr double T0 = 3.0e8;
constexpr double EARTH_KM = 6366.707;

// Lines of the status log that carry `code`.
// Full precision of a double for a Python program.
std::string num(double x) {
  // 17 significant digits bring a double back unchanged when Python reads the text. The longest
  // result, with sign and three-digit exponent, has 24 characters.
  char t[40];
  std::snprintf(t, sizeof t, "%.17g", x);
  return t;
}

// Counts occurrences in the text, not lines: a line holding the code twice would count twice. The
// search resumes one character after each match.
int count_code(const std::string& log, const std::string& code) {
  int n = 0;
  for (size_t at = log.find(code); at != std::string::npos; at = log.find(code, at + 1)) ++n;
  return n;
}

struct L1bChecks : ::testing::Test {
  test_pcf pcf;
  void SetUp() override {
    pcf.install();
    print_Level2 = 0;
    // The spots' solar zenith angle of 50 lies below this limit; the VIS test goes to 95 to get
    // beyond it.
    control.solzang_limit = 85.0f;
    std::memset(&freqs, 0, sizeof freqs);
    freqs.nchan_ir = VESK_CHANNELS;
    // c counts channels from 1, as freqs_ir_index takes them, while the limit arrays start at 0.
    // Channel 501 gets 650 + 0.5 * 500 = 900 cm-1.
    for (int c = 1; c <= VESK_CHANNELS; ++c) {
      freqs.freq[freqs_ir_index(c)] = 650.0f + 0.5f * static_cast<float>(c - 1);
      // The usual radiance of 50 lies inside 0.01 to 200; the range test uses 0.001 and 250 to
      // fall out on either side. Equal day and general maxima keep the result independent of the
      // time of day.
      freqs.rad_min[c - 1] = 0.01f;
      freqs.rad_max[c - 1] = freqs.rad_max_day[c - 1] = 200.0f;
    }
    std::memset(&granule_header, 0, sizeof granule_header);
    // Zeroed headers and records put the line and spot states at 0, the state in which data are
    // tested, and leave the calibration flags clear.
    std::memset(&scan_set_hdr, 0, sizeof scan_set_hdr);
    std::memset(scan_set_data, 0, sizeof scan_set_data);
    for (level2_data* a : l2d_stage_arrays) {
      std::memset(a, 0, sizeof(level2_data) * L2_FOOTPRINTS);
      fill_l2d(a, L2_FOOTPRINTS);
    }
    for (int i = 0; i < L2_FOOTPRINTS; ++i) {
      level2_data& mw = l2d_mw[i];
      // Must follow fill_l2d, so that the flags start from 0 whatever it has put there.
      mw.bad_l1b = mw.bad_l1b_amsu = mw.bad_l1b_hsb = mw.bad_l1b_vesk = mw.bad_l1b_vis = 0;
      mw.dn = 2;
      mw.solzen = 50.0f;
      mw.tsurf_forecast = 290.0f;
      scan_set_record& r = scan_set_data[i];
      // Footprints step 0.3 degrees northward and 0.2 s in time, so footprint 30 lies at latitude
      // 18.7 and T0 + 5.8 s.
      const double lat = 10.0 + 0.3 * i, lon = 20.0, t = T0 + 0.2 * i;
      r.amsu.Time = t;
      r.amsu.Latitude = lat;
      r.amsu.Longitude = lon;
      r.amsu.sun_glint_distance = 500;
      for (float& b : r.amsu.brightness_temp) b = 250.0f;
      for (int n = 0; n < 3; ++n)
        for (int m = 0; m < 3; ++m) {
          footprint_geo& v = r.vesk[n][m].geo;
          v.Time = t + 0.66667 + 0.1 * (n - 1);
          // n moves the spot in latitude and m in longitude, so the centre spot (n = m = 1)
          // coincides with the AMSU-A footprint and has distance 0.
          v.Latitude = lat + 0.05 * (n - 1);
          v.Longitude = lon + 0.05 * (m - 1);
          v.solzen = 50.0f;
          v.sun_glint_distance = 500;
          for (float& x : r.vesk[n][m].radiances) x = 50.0f;
          footprint_geo& w = r.vis[n][m].geo;
          // Copied after v is complete, so that VIS shares the infrared spot's place, angles and
          // state; only its time is then moved by 0.01 s.
          w = v;
          w.Time += 0.01;
          for (auto& ch : r.vis[n][m].radiances)
            for (auto& det : ch)
              for (float& x : det) x = 1.0f;
          hsb_l1b_footprint& h = r.hsb[n][m];
          // HSB runs 0.145 s ahead of the infrared spot. This offset too is nominal: with a 1.9 s
          // shift the log must say 1.900 s, not 2.045 s.
          h.Time = t + 0.66667 - 0.145 + 0.1 * (n - 1);
          h.Latitude = v.Latitude;
          h.Longitude = v.Longitude;
          h.sun_glint_distance = 500;
          for (float& b : h.brightness_temp) b = 250.0f;
        }
    }
  }
  // Footprints count from 1 to 30 and spots from 1 to 9, line by line: k = 7 gives [2][0], the
  // first spot of the third line. The same holds for vis and hsb below.
  vesk_l1b_footprint& spot(int fp, int k) { return scan_set_data[fp - 1].vesk[(k - 1) / 3][(k - 1) % 3]; }
  vis_l1b_footprint& vis(int fp, int k) { return scan_set_data[fp - 1].vis[(k - 1) / 3][(k - 1) % 3]; }
  hsb_l1b_footprint& hsb(int fp, int k) { return scan_set_data[fp - 1].hsb[(k - 1) / 3][(k - 1) % 3]; }
};

TEST_F(L1bChecks, ConsistentScanSetPassesEveryCheck) {
  // time_based_sync returns the number of failed collocation tests; erroneous spots and lines show
  // in the states instead.
  for (int fp = 1; fp <= 30; ++fp) EXPECT_EQ(time_based_sync(fp), 0) << fp;
  check_amsu_radiance_data(1, 30);
  check_radiance_data(1, 1, 30, 1);
  for (const level2_data& mw : l2d_mw) {
    EXPECT_EQ(mw.bad_l1b_amsu, 0);
    EXPECT_EQ(mw.bad_l1b_vesk, 0);
    EXPECT_EQ(mw.bad_l1b_hsb, 0);
    EXPECT_EQ(mw.bad_l1b_vis, 0);
    EXPECT_EQ(mw.MoonInViewIR, 0);
  }
  EXPECT_EQ(spot(7, 5).nfill_chan, 0);
  const l1b_report_counts c = l1b_processability(1, 30);
  EXPECT_EQ(c.bad + c.missing, 0);
}

TEST_F(L1bChecks, BadTimeOrLocationMakesSpotsErroneous) {
  // The bad infrared spots are 2, 4 and 8, the bad VIS spots 4, 6 and 8. Spot 4 gets one joint
  // message, as both instruments report the same place at nearly the same time; the other four
  // faults get one each, which gives the counts 1 + 2 + 2 below.
  spot(1, 2).geo.Time = 0.2;                                   // VESK only
  spot(1, 4).geo.Latitude = vis(1, 4).geo.Latitude = 95.0;     // VESK and VIS at one place
  vis(1, 4).geo.Time = spot(1, 4).geo.Time + 0.05;
  vis(1, 6).geo.Longitude = 181.0;                             // VIS only
  spot(1, 8).geo.Longitude = -185.0;                           // both bad, but not at one place
  vis(1, 8).geo.Latitude = -95.0;
  spot(1, 9).geo.state = 1;                                    // not in state 0: not tested
  spot(1, 9).geo.Time = 0.0;
  time_based_sync(1);
  // Read before footprint 2 is checked, so the counts cover footprint 1 alone.
  const std::string log = pcf.log();
  EXPECT_EQ(spot(1, 2).geo.state, 2);
  EXPECT_EQ(vis(1, 2).geo.state, 0);
  EXPECT_EQ(spot(1, 4).geo.state, 2);
  EXPECT_EQ(vis(1, 4).geo.state, 2);
  EXPECT_EQ(vis(1, 6).geo.state, 2);
  EXPECT_EQ(spot(1, 6).geo.state, 0);
  EXPECT_EQ(spot(1, 8).geo.state, 2);
  EXPECT_EQ(vis(1, 8).geo.state, 2);
  EXPECT_EQ(spot(1, 9).geo.state, 1);
  EXPECT_EQ(count_code(log, "106507368"), 1);
  EXPECT_EQ(count_code(log, "106507369"), 2);
  EXPECT_EQ(count_code(log, "106507370"), 2);
  EXPECT_EQ(l2d_mw[0].bad_l1b_vesk, 1);
  EXPECT_EQ(l2d_mw[0].bad_l1b_vis, 1);

  // AMSU-A: the line state becomes erroneous; HSB: the spot's line.
  scan_set_data[1].amsu.Latitude = 91.0;
  // HSB keeps its state per line, not per spot: spot 7 lies in the third line, so xhsb[2] changes
  // and xhsb[1] stays 0.
  hsb(2, 7).Time = 0.0;
  time_based_sync(2);
  EXPECT_EQ(scan_set_hdr.xamsu.state1, 2);
  EXPECT_EQ(l2d_mw[1].bad_l1b_amsu, 1);
  EXPECT_EQ(scan_set_hdr.xhsb[2].state, 2);
  EXPECT_EQ(scan_set_hdr.xhsb[1].state, 0);
  EXPECT_EQ(l2d_mw[1].bad_l1b_hsb, 1);
  EXPECT_EQ(count_code(pcf.log(), "106507372"), 1);
  EXPECT_EQ(count_code(pcf.log(), "106507371"), 1);
}

TEST_F(L1bChecks, CollocationDistancesAgainstNumpyHaversine) {
  // Northward offsets of the VESK and HSB centre spots of d km from the AMSU-A footprint, and
  // numpy's haversine distance of each pair (R 6366.707 km).
  struct distance_case {
    double km;
    float satzen;
    int failures;   // AMSU-VESK and AMSU-HSB distance tests that fail
  };
  const distance_case cases[] = {
      {10.0, 0.0f, 0},     // within 17 km at nadir
      {30.0, 0.0f, 2},     // beyond 17 km at nadir
      {30.0, 60.0f, 0},    // 17 / cos 60 = 34 km
      {30.0, -9999.0f, 0}, // no zenith angle: only the 45 km test
      {50.0, -9999.0f, 2}, // beyond 45 km
  };
  std::string program = "import numpy as np\nR = 6366.707\n";
  for (const distance_case& c : cases) {
    // Arc length over radius, turned into degrees: 10 km is 10 / 6366.707 rad, about 0.09 degrees.
    // Along a meridian the haversine distance is exactly this arc, which is why numpy's result
    // must also equal c.km.
    const double lat = 10.0, lon = 20.0, dlat = c.km / EARTH_KM * 180.0 / M_PI;
    program += "la1, lo1, la2, lo2 = np.radians([" + num(lat) + ", " + num(lon) + ", " + num(lat + dlat) + ", " +
               num(lon) + "])\n";
    program += "a = np.sin((la2 - la1) / 2) ** 2 + np.cos(la1) * np.cos(la2) * np.sin((lo2 - lo1) / 2) ** 2\n";
    program += "print('%.12f' % (2 * R * np.arcsin(np.sqrt(a))))\n";
  }
  bool ok = false;
  const auto rows = parse_rows(run_python(program, &ok));
  ASSERT_TRUE(ok);
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t j = 0; j < std::size(cases); ++j) {
    const distance_case& c = cases[j];
    // The previous case has moved the spots and may have changed states, so each case starts from
    // a clean scan set.
    SetUp();
    const double dlat = c.km / EARTH_KM * 180.0 / M_PI;
    amsu_l1b_footprint& a = scan_set_data[0].amsu;
    a.Latitude = 10.0;
    a.Longitude = 20.0;
    a.satzen = c.satzen;
    for (footprint_geo* g : {&spot(1, 5).geo}) {
      g->Latitude = 10.0 + dlat;
      g->Longitude = 20.0;
    }
    // HSB moves together with the infrared spot, so their mutual distance stays 0 and a distance
    // too large fails twice, once for each against AMSU-A.
    hsb(1, 5).Latitude = 10.0 + dlat;
    hsb(1, 5).Longitude = 20.0;
    EXPECT_NEAR(latlondist(10.0, 20.0, 10.0 + dlat, 20.0), rows[j][0], 1e-6) << c.km;
    EXPECT_NEAR(rows[j][0], c.km, 1e-6);
    EXPECT_EQ(time_based_sync(1), c.failures) << c.km << " km, satzen " << c.satzen;
  }
}

TEST_F(L1bChecks, TimeMismatchIsReportedWithItsLimit) {
  struct time_case {
    int fp;
    double shift;   // added to the VESK centre spot's time
    int failures;
    const char* limit;
  };
  print_Level2 = 0;
  // Each case has its own footprint, so the shifts don't mix without a new SetUp. A difference
  // between 2 and 8 s is reported against 2 s, one above 8 s against 8 s.
  for (const time_case c : {time_case{1, 1.9, 0, ""}, time_case{2, 2.5, 2, "2.000"}, time_case{3, 9.0, 2, "8.000"}}) {
    spot(c.fp, 5).geo.Time += c.shift;
    // AMSU-A / VESK against 2 s, HSB / VESK against 0.2 s (the 1.9 s shift fails only that one).
    const int failed = time_based_sync(c.fp);
    // The table's 0 for the first case stands for the AMSU-A test alone; the HSB test fails there
    // as well, hence 1.
    EXPECT_EQ(failed, c.fp == 1 ? 1 : c.failures) << c.shift;
  }
  const std::string log = pcf.log();
  EXPECT_NE(log.find("AMSU-VESK time difference 2.500 s exceeds 2.000 s, footprint 2"), std::string::npos) << log;
  EXPECT_NE(log.find("AMSU-VESK time difference 9.000 s exceeds 8.000 s, footprint 3"), std::string::npos) << log;
  EXPECT_NE(log.find("HSB_VESK time difference 1.900 s exceeds 0.200 s, footprint 1"), std::string::npos) << log;
}

TEST_F(L1bChecks, AmsuRangeAndLineState) {
  // Array indices start at 0 and so do those of l2d_mw: the faults belong to footprints 5 and 6,
  // the loop's i = 4 and 5.
  scan_set_data[4].amsu.brightness_temp[4] = 40.0f;     // channel 5
  scan_set_data[4].amsu.brightness_temp[0] = 10.0f;     // channel 1 is not tested
  scan_set_data[5].amsu.brightness_temp[14] = 350.5f;   // channel 15
  check_amsu_radiance_data(1, 30);
  for (int i = 0; i < 30; ++i) {
    const int8_t bad = (i == 4 || i == 5) ? 1 : 0;
    EXPECT_EQ(l2d_mw[i].bad_l1b_amsu, bad) << i;
    EXPECT_EQ(l2d_mw[i].bad_l1b, bad) << i;
  }
  std::string log = pcf.log();
  EXPECT_EQ(count_code(log, "106507786"), 2);
  EXPECT_EQ(count_code(log, "106507280"), 2);
  EXPECT_NE(log.find("AMSU-A brightness temperature 40.00 footprint 5 channel 5"), std::string::npos);

  SetUp();
  // An erroneous line flags all 30 footprints, although 29 of them hold a good 250 K.
  scan_set_hdr.xamsu.state1 = 2;
  scan_set_data[0].amsu.brightness_temp[4] = 40.0f;
  check_amsu_radiance_data(1, 30);
  // The flags are 0 or 1, so a sum of 2 means that both are set.
  for (const level2_data& mw : l2d_mw) EXPECT_EQ(mw.bad_l1b_amsu + mw.bad_l1b, 2);
  // SetUp does not empty the log: these 2 are the messages of the first pass, and the second must
  // add none.
  EXPECT_EQ(count_code(pcf.log(), "106507280"), 2) << "no channel messages for a bad line";
  const l1b_report_counts c = l1b_processability(1, 30);
  EXPECT_EQ(c.bad_amsu, 30);
}

TEST_F(L1bChecks, VeskRangeCountsAndGlint) {
  // A spot may lose up to 20 channels and stay in state 0. From 21 on it becomes erroneous; the
  // glint distance changes which message is written, not the state.
  struct range_case {
    int fp, k, channels, glint;
    int state;
    const char* code;   // the message expected for the spot ("" none)
  };
  const range_case cases[] = {
      {1, 1, 20, 500, 0, ""},           // exactly 20: stays, radiances filled
      {2, 2, 21, 500, 2, "106507787"},  // 21: erroneous
      {3, 3, 150, 50, 2, "106506380"},  // many near the glint: information only, still erroneous
      {4, 4, 200, 50, 2, "106507787"},  // 200 or more: always an error
  };
  print_Level2 = 1;
  for (const range_case& c : cases) {
    vesk_l1b_footprint& s = spot(c.fp, c.k);
    s.geo.sun_glint_distance = static_cast<int16_t>(c.glint);
    // Even j falls below the minimum of 0.01 and odd j above the maximum of 200, so both limits
    // are met. The faults sit on every tenth channel: radiances[0] must be filled and radiances[1]
    // left alone.
    for (int j = 0; j < c.channels; ++j) s.radiances[10 * j] = (j % 2) ? 250.0f : 0.001f;
  }
  // Differs from the fixture's 2, so that the value found in the other records can be told apart
  // as this footprint's own.
  l2d_mw[1].dn = 1;
  check_radiance_data(1, 1, 30, 1);
  const std::string log = pcf.log();
  for (const range_case& c : cases) {
    const vesk_l1b_footprint& s = spot(c.fp, c.k);
    EXPECT_EQ(s.geo.state, c.state) << c.channels;
    EXPECT_EQ(s.nfill_chan, c.channels);
    EXPECT_EQ(s.radiances[0], -9999.0f);
    EXPECT_EQ(s.radiances[1], 50.0f);
    EXPECT_EQ(l2d_mw[c.fp - 1].bad_l1b_vesk, c.state == 2 ? 1 : 0) << c.channels;
    if (*c.code) {
      EXPECT_NE(log.find(std::string(c.code) + " "), std::string::npos) << c.code;
    }
  }
  // Footprints 2 and 4; footprint 3 has its 150 channels reported under the other code.
  EXPECT_EQ(count_code(log, "106507787"), 2);
  EXPECT_EQ(count_code(log, "106506380"), 1);
  // The day/night index follows the erroneous spot into the other records.
  EXPECT_EQ(l2d_best[1].dn, 1);
  EXPECT_EQ(l2d_zorb[1].dn, 1);
  // Footprint 1 has no erroneous spot, so its index is not passed on and the fill value remains.
  EXPECT_EQ(l2d_best[0].dn, L2_FILL_INT);
}

TEST_F(L1bChecks, WithoutTheChannelTableNoRangeIsScreenedNorJumpSized) {
  // With no channels in the table there are no limits to compare with and no wavenumber to turn a
  // radiance jump into kelvin. The 30 values of 500 would otherwise be more than the 20 allowed.
  freqs.nchan_ir = 0;
  for (int j = 0; j < 30; ++j) spot(1, 1).radiances[j] = 500.0f;
  scan_set_hdr.xvesk[0].CalFlag[7] = 0x10;
  scan_set_hdr.xvesk[0].SpaceViewDelta[7] = -40.0f;
  granule_header.vesk.gain_stats[7].mean = 0.25f;
  check_radiance_data(1, 1, 30, 1);
  EXPECT_EQ(spot(1, 1).geo.state, 0);
  EXPECT_EQ(spot(1, 1).radiances[0], 500.0f);
  EXPECT_EQ(spot(1, 1).nfill_chan, 0);
  EXPECT_EQ(spot(1, 2).radiances[7], -9999.0f) << "the popcorn channel is still removed";
  const std::string log = pcf.log();
  for (const char* code : {"106507787", "106507361", "106506338"}) EXPECT_EQ(count_code(log, code), 0) << code;
}

TEST_F(L1bChecks, CalibrationFlagsRemoveChannelsPerLine) {
  print_Level2 = 1;
  // Line flags act on spots 4 to 6 of each footprint, while the granule's summary and exclusion
  // list below act on all nine spots.
  vesk_xheader& line2 = scan_set_hdr.xvesk[1];
  line2.CalFlag[99] = 0x20;    // gain
  line2.CalFlag[100] = 0x40;   // offset
  // Counted only under gain and offset together, so each of the three messages says 1 channel.
  line2.CalFlag[101] = 0x60;   // both
  scan_set_hdr.xvesk[0].CalScanSummary = 0x04;   // moon in the first line only
  granule_header.vesk.CalChanSummary[200] = 0x08;  // noisy for the granule
  granule_header.vesk.ExcludedChans[300] = 3;
  // A fill value for the solar zenith angle is enough to make the spot erroneous.
  spot(6, 7).geo.solzen = -9999.0f;
  check_radiance_data(4, 1, 30, 1);
  for (int c : {99, 100, 101}) {
    EXPECT_EQ(spot(1, 4).radiances[c], -9999.0f);
    EXPECT_EQ(spot(30, 6).radiances[c], -9999.0f);
    EXPECT_EQ(spot(1, 1).radiances[c], 50.0f) << "other lines keep the channel";
  }
  for (int k = 1; k <= 9; ++k) {
    EXPECT_EQ(spot(12, k).radiances[200], -9999.0f);
    EXPECT_EQ(spot(12, k).radiances[300], -9999.0f);
  }
  EXPECT_EQ(spot(6, 7).geo.state, 2);
  for (int i = 0; i < 30; ++i) {
    // The moon was in view in one line, yet the flag goes to all 30 footprints, in the first guess
    // as well as in l2d_mw.
    EXPECT_EQ(l2d_mw[i].MoonInViewIR, 1);
    EXPECT_EQ(l2d_guess[i].MoonInViewIR, 1);
  }
  const std::string log = pcf.log();
  EXPECT_NE(log.find("1 channels removed for gain anomalies in scan set 4"), std::string::npos) << log;
  EXPECT_NE(log.find("1 channels removed for offset anomalies in scan set 4"), std::string::npos);
  EXPECT_NE(log.find("1 channels removed for gain and offset anomalies in scan set 4"), std::string::npos);
  EXPECT_EQ(count_code(log, "106507301"), 1);
  EXPECT_EQ(count_code(log, "106507377"), 1) << "only the channel bad through its summary alone";
  EXPECT_EQ(count_code(log, "106507385"), 1);
  // The channel summary message belongs to the first call of the run only.
  check_radiance_data(5, 1, 30, 1);
  EXPECT_EQ(count_code(pcf.log(), "106507377"), 1);
}

TEST_F(L1bChecks, LineWithoutUsableRadiancesBecomesErroneous) {
  // Flagging each channel of the third line leaves spots 7 to 9 without radiances. One bad line of
  // three already flags the footprint, and the message comes once for the line, not once for each
  // footprint.
  for (int c = 0; c < VESK_CHANNELS; ++c) scan_set_hdr.xvesk[2].CalFlag[c] = 0x40;
  check_radiance_data(2, 1, 30, 1);
  for (int fp = 1; fp <= 30; ++fp) {
    EXPECT_EQ(spot(fp, 8).geo.state, 2);
    EXPECT_EQ(spot(fp, 2).geo.state, 0);
    EXPECT_EQ(l2d_mw[fp - 1].bad_l1b_vesk, 1);
  }
  EXPECT_EQ(count_code(pcf.log(), "106507375"), 1);
}

TEST_F(L1bChecks, PopcornJumpAgainstNumpyPlanck) {
  // Channel 501 (900 cm-1) pops in line 1: dR = SpaceViewDelta x mean gain.
  const int c = 500;
  const double nu = 650.0 + 0.5 * c;
  struct pop_case {
    float delta, gain;
    const char* code;
  };
  // The jumps are -40 * 0.25 = -10 and 2 * 0.1 = 0.2 in radiance, about -9.1 K and 0.19 K at the
  // line's mean. They lie on either side of the 2.25 K that separates the two codes.
  const pop_case cases[] = {{-40.0f, 0.25f, "106507361"}, {2.0f, 0.1f, "106506338"}};
  for (const pop_case& p : cases) {
    SetUp();
    print_Level2 = 1;
    scan_set_hdr.xvesk[0].CalFlag[c] = 0x10;
    scan_set_hdr.xvesk[0].SpaceViewDelta[c] = p.delta;
    granule_header.vesk.gain_stats[c].mean = p.gain;
    spot(3, 2).radiances[c] = 80.0f;   // the mean over the line's 90 spots
    // A filled spot must not enter the mean: of the line's 30 * 3 = 90 spots 89 remain, 88 at 50
    // and one at 80, which gives 4480 / 89 = 50.34.
    spot(4, 3).radiances[c] = -9999.0f;
    check_radiance_data(1, 1, 30, 1);
    EXPECT_EQ(spot(3, 2).radiances[c], -9999.0f);
    EXPECT_EQ(spot(3, 5).radiances[c], 50.0f);
    const double mean = (88 * 50.0 + 80.0) / 89.0;
    const double dr = static_cast<double>(p.delta) * static_cast<double>(p.gain);
    bool ok = false;
    // The step is taken upward from the mean with |dr| and the sign restored afterwards. The
    // Planck curve is not linear, so a step down from the mean would give another size for the
    // negative jump.
    const auto rows = parse_rows(run_python(
        "import numpy as np\nc1, c2 = 1.1910428e-5, 1.4387752\nnu = " + num(nu) +
            "\ndef bt(r):\n    return c2 * nu / np.log(1 + c1 * nu ** 3 / r)\nm = " + num(mean) +
            "\ndr = " + num(dr) + "\nd = bt(m + abs(dr)) - bt(m)\nprint('%.6f' % (-d if dr < 0 else d))\n",
        &ok));
    ASSERT_TRUE(ok && rows.size() == 1);
    const std::string log = pcf.log();
    const std::string key = "jump ";
    // A code absent from the log makes the start position npos; the second search then fails too,
    // and the assertion ends the test before strtod reads anything.
    const size_t at = log.find(key, log.find(p.code));
    ASSERT_NE(at, std::string::npos) << log;
    const double logged = std::strtod(log.c_str() + at + key.size(), nullptr);
    EXPECT_NEAR(logged, rows[0][0], 2e-3) << p.code;
    EXPECT_EQ(std::fabs(rows[0][0]) > 2.25, std::string(p.code) == "106507361");
  }
}

TEST_F(L1bChecks, HsbLineMissingFillsEveryFootprint) {
  // One missing line is enough to fill channels 2 and up in all nine spots, those of the two good
  // lines included.
  scan_set_hdr.xhsb[1].state = 3;
  check_radiance_data(1, 1, 30, 1);
  for (int fp = 1; fp <= 30; ++fp) {
    EXPECT_EQ(l2d_mw[fp - 1].bad_l1b_hsb, 1);
    EXPECT_EQ(hsb(fp, 1).brightness_temp[0], 250.0f) << "channel 1 is left";
    for (int k = 1; k <= 9; ++k)
      for (int ch = 1; ch < HSB_CHANNELS; ++ch) EXPECT_EQ(hsb(fp, k).brightness_temp[ch], -9999.0f);
  }
  EXPECT_NE(pcf.log().find("HSB state flag indicates Missing or Bad Data"), std::string::npos);
  const l1b_report_counts c = l1b_processability(1, 30);
  EXPECT_EQ(c.miss_hsb, 30);
  // State 3 counts as missing, not as bad, so the 30 flagged footprints appear in one of the two
  // counts only.
  EXPECT_EQ(c.bad_hsb, 0);
  EXPECT_EQ(c.missing, 30);

  // With the lines in state 0, a single spot out of range.
  SetUp();
  hsb(9, 3).brightness_temp[3] = 360.0f;
  check_radiance_data(1, 1, 30, 1);
  EXPECT_EQ(l2d_mw[8].bad_l1b_hsb, 1);
  EXPECT_EQ(l2d_mw[7].bad_l1b_hsb, 0);
  EXPECT_EQ(count_code(pcf.log(), "106507788"), 1);
  EXPECT_EQ(count_code(pcf.log(), "106507279"), 1);
}

TEST_F(L1bChecks, VisRadianceZeroMakesTheSpotMissingAndCountsByDay) {
  vis(2, 5).radiances[3][8][7] = 0.0f;
  // One zero sample makes a whole spot missing, by day or night; the solar zenith angle matters
  // only for the report.
  vis(3, 1).radiances[0][0][0] = 0.0f;
  l2d_mw[2].solzen = 95.0f;   // night
  check_radiance_data(1, 1, 30, 0);
  EXPECT_EQ(vis(2, 5).geo.state, 3);
  EXPECT_EQ(vis(2, 4).geo.state, 0);
  EXPECT_EQ(l2d_mw[1].bad_l1b_vis, 1);
  EXPECT_EQ(l2d_mw[2].bad_l1b_vis, 1);
  const l1b_report_counts c = l1b_processability(1, 30);
  // Both footprints carry the flag, but footprint 3 at 95 degrees is beyond the 85 degree limit
  // and is left out of the count.
  EXPECT_EQ(c.bad_vis, 1);
  EXPECT_EQ(c.bad, 1);
  l1b_processability_report(1, 1, 30);
  EXPECT_NE(pcf.log().find("scan set 1: 1 footprints with bad level-1B data (1 VIS)"), std::string::npos)
      << pcf.log();
}

TEST_F(L1bChecks, ReportTexts) {
  struct text_case {
    l1b_report_counts c;
    const char* bad;
    const char* missing;
  };
  // The rows fill the structure by position: bad AMSU, HSB, VESK, VIS and glint, then missing
  // AMSU, HSB and VESK. Moving a member would silently shift the numbers. When the glint count
  // equals the VESK count, the text says just (glint).
  const text_case cases[] = {
      {{2, 1, 3, 1, 1, 0, 0, 0, 0, 0}, "2 AMSU, 1 HSB, 3 VESK (1 glint), 1 VIS", ""},
      {{0, 4, 2, 0, 2, 0, 0, 0, 0, 0}, "4 HSB, 2 VESK (glint)", ""},
      {{0, 0, 5, 2, 0, 1, 3, 2, 0, 0}, "5 VESK, 2 VIS", "1 AMSU, 3 HSB, 2 VESK"},
      {{0, 0, 0, 0, 0, 0, 0, 4, 0, 0}, "", "4 VESK"},
  };
  for (const text_case& t : cases) {
    char bad[256], missing[256];
    l1b_report_texts(t.c, bad, missing, sizeof bad);
    EXPECT_STREQ(bad, t.bad);
    EXPECT_STREQ(missing, t.missing);
  }
}

TEST_F(L1bChecks, ReportKindsOfMessage) {
  print_Level2 = 1;
  // Only glint VESK footprints are bad: the information message alone.
  for (int fp : {3, 4}) {
    l2d_mw[fp - 1].bad_l1b_vesk = 1;
    // The centre spot's distance of 60, against the fixture's 500, turns a bad footprint into one
    // explained by the glint.
    spot(fp, 5).geo.sun_glint_distance = 60;
  }
  l1b_processability_report(6, 1, 30);
  EXPECT_NE(pcf.log().find("scan set 6: bad footprints only through the sun glint (2 VESK, 0 AMSU)"),
            std::string::npos)
      << pcf.log();
  EXPECT_EQ(count_code(pcf.log(), "106507366"), 0);
  // A VESK footprint with a missing spot and an AMSU-A line missing.
  spot(7, 9).geo.state = 3;
  l2d_mw[6].bad_l1b_vesk = 1;
  // A missing line is counted only where the footprint's flag is set, here in 1 and 4. With
  // footprint 7 that makes 3 footprints; footprint 4 is also one of the two glint footprints left
  // from above.
  scan_set_hdr.xamsu.state1 = 3;
  l2d_mw[0].bad_l1b_amsu = 1;
  l2d_mw[3].bad_l1b_amsu = 1;
  l1b_processability_report(7, 1, 30);
  EXPECT_NE(pcf.log().find("scan set 7: 3 footprints with missing level-1B data (2 AMSU, 1 VESK)"),
            std::string::npos)
      << pcf.log();
  EXPECT_NE(pcf.log().find("scan set 7: bad footprints only through the sun glint (2 VESK, 0 AMSU)"),
            std::string::npos);
}

TEST_F(L1bChecks, VisGranuleFlags) {
  struct flag_case {
    int what;   // 0 nothing, 1 detector temperature count, 2 head below, 3 head above, 4 scene count,
                // 5 head outside but limits are fill
    int8_t det, head, rad, any;
  };
  const flag_case cases[] = {{0, 0, 0, 0, 0}, {1, 1, 0, 0, 1}, {2, 0, 1, 0, 1},
                             {3, 0, 1, 0, 1}, {4, 0, 0, 1, 1}, {5, 0, 0, 0, 0}};
  for (const flag_case& c : cases) {
    // The flags in l2d_mw are not cleared between cases, so l2_vis_granule_flags has to write
    // zeros too: case 5 expects 0 right after case 4 has set flags.
    std::memset(&granhdr_vis, 0, sizeof granhdr_vis);
    color_struct& t = granhdr_vis.limit_vis_det_temp;
    // The scan head temperature is held against these same detector limits, so 20 passes while 5
    // and 35 fail.
    t.yellow_lo_limit = 10.0f;
    t.yellow_hi_limit = 30.0f;
    xheader_vis.ScHeadTemp1 = 20.0f;
    if (c.what == 1) t.yellow_hi_cnt = 2;
    if (c.what == 2) xheader_vis.ScHeadTemp1 = 5.0f;
    if (c.what == 3) xheader_vis.ScHeadTemp1 = 35.0f;
    if (c.what == 4) granhdr_vis.limit_scene_counts[3][8].red_lo_cnt = 1;
    if (c.what == 5) {
      // Without a test for fill limits, -50 would lie above the upper limit of -9999 and raise the
      // head flag.
      t.yellow_lo_limit = t.yellow_hi_limit = -9999.0f;
      xheader_vis.ScHeadTemp1 = -50.0f;
    }
    l2_vis_granule_flags();
    for (const level2_data& r : l2d_mw) {
      EXPECT_EQ(r.bad_vis_det_temp, c.det) << c.what;
      EXPECT_EQ(r.bad_scan_hd_temp, c.head) << c.what;
      EXPECT_EQ(r.bad_vis_rad, c.rad) << c.what;
      EXPECT_EQ(r.bad_vis_cal, 0);
      EXPECT_EQ(r.bad_l1b_vis, c.any) << c.what;
    }
  }
}

}  // namespace
