// Matchup mode of the level-2 program: the loaders of a golfball, the surface-pressure guess
// from the forecast-model values (checked against numpy), the swath switches, and whole runs
// of the program (in a child process) over matchup files made by the matchup writer, read
// back with the matchup reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "l1b_tables.h"
#include "l1bmw_tables.h"
#include "l2_driver_spine.h"
#include "matchup_mode.h"
#include "matchup_test_support.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

const std::string DATA = std::string(SOURCE_DIR) + "/data";

using matchup_support::c_ptr;
using matchup_support::zeroed;

// One golfball of a test file.
struct golfball {
  int32_t footprint = 7;
  float l2_psurf = 0.0f;   // 0: the golfball carries no level-2 result
  const char* day_night = "Day";
};

constexpr double TIME0 = 3.5e8;
constexpr float SPOT_TOPOG = 250.0f;   // 200 m above the forecast surface
constexpr float GCM_H_SURF = 50.0f;

// Golfball g: its own place and time; nine infrared spots at SPOT_TOPOG; forecast values of
// 270 K, 1000 hPa and a surface at GCM_H_SURF at the centre (other spots: other values).
void make_record(matchup_record& r, int32_t g, const golfball& b) {
  std::memset(&r, 0, sizeof r);
  const double t = TIME0 + 600.0 * g, lat = 10.0 + 3.0 * g, lon = 20.0 + 4.0 * g;
  r.l2_line = r.amsu_line = r.vesk_line = r.hsb_line = r.vis_line = r.cc_line = 11 + g;
  r.amsu.Time = t, r.amsu.Latitude = lat, r.amsu.Longitude = lon;
  r.amsu.footprint_index = b.footprint;
  r.amsu.satzen = 12.5f, r.amsu.solzen = 40.0f;
  r.amsu_gran.head.granule_number = 42;
  r.amsu_hdr.satheight = 705.0f;
  for (int32_t k = 0; k < 9; ++k) {
    footprint_geo& v = r.vesk[k].geo;
    v.Time = t + 0.1 * k, v.Latitude = lat + 0.01 * k, v.Longitude = lon + 0.01 * k;
    v.topog = SPOT_TOPOG, v.state = 0;
    r.vis[k].geo.Time = v.Time, r.vis[k].geo.Latitude = v.Latitude, r.vis[k].geo.Longitude = v.Longitude;
    r.hsb[k].Time = v.Time, r.hsb[k].Latitude = v.Latitude, r.hsb[k].Longitude = v.Longitude;
    gcm_record& m = r.gcm_l2[k];
    m.Latitude = v.Latitude, m.Longitude = v.Longitude, m.Time = v.Time;
    m.T_surf_air = k == 4 ? 270.0f : 300.0f;
    m.P_surf = k == 4 ? 1000.0f : 800.0f;
    m.H_surf = k == 4 ? GCM_H_SURF : 900.0f;
    m.T_surf = 280.0f + k;
  }
  for (int32_t n = 0; n < 3; ++n) r.vesk_hdr[n].satheight = 700.0f + n;
  r.l2.Time = t, r.l2.Latitude = lat, r.l2.Longitude = lon;
  r.l2.PSurfStd = b.l2_psurf;
  r.l2.Qual_Guess_PSurf = 1;
  r.l2.tsurf_forecast = 291.5f;
  std::snprintf(r.l2_gran.head.DayNightFlag, GRANHDR_TEXT, "%s", b.day_night);
}

// Writes a matchup file of the golfballs (truth index 5 g for golfball g) with the writer.
void write_input(const std::string& path, const std::vector<golfball>& balls, int32_t absent) {
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<golf_io> io = matchup_support::file_state(path, absent, raobs.get());
  c_ptr<matchup_record> r = zeroed<matchup_record>();
  for (size_t g = 0; g < balls.size(); ++g) {
    make_record(*r, static_cast<int32_t>(g), balls[g]);
    ASSERT_EQ(write_swath_matchup(static_cast<int32_t>(g) + 1, 5 * static_cast<int32_t>(g), io.get(), r.get()), 0);
  }
  ASSERT_EQ(close_write_swath_matchup(io.get()), 0);
}

// What a matchup file holds, read back with the reader.
struct read_back {
  int32_t golfballs = -1;
  int32_t absent = 0;
  std::vector<level2_data> l2;
  std::vector<int32_t> footprint;
};
read_back read_file(const std::string& path) {
  read_back out;
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<golf_io> io = matchup_support::file_state(path, 0, raobs.get());
  if (open_read_swath_matchup(&out.golfballs, io.get()) != 0) return out;
  out.absent = io->absent;
  c_ptr<matchup_record> r = zeroed<matchup_record>();
  for (int32_t g = 1; g <= out.golfballs; ++g) {
    EXPECT_EQ(read_swath_matchup(g, out.golfballs, io.get(), r.get()), 0);
    out.l2.push_back(r->l2);
    out.footprint.push_back(r->amsu.footprint_index);
  }
  EXPECT_EQ(close_read_swath_matchup(io.get()), 0);
  return out;
}

void leap_seconds(test_pcf& pcf) { pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, DATA); }

// A matchup-mode run over input.hdf in the run's folder.
struct matchup_run {
  test_pcf pcf;
  explicit matchup_run(const std::string& options = "", const std::string& switches = "000000000",
                       const std::string& print = "1") {
    pcf.param(1001, "0").param(1002, print).param(1003, "0").param(1015, "88").param(1016, "1");
    pcf.param(1021, "test").param(1023, "test").param(1005, "0").param(1007, "1").param(1017, "1");
    pcf.param(1071, options);
    for (int32_t k = 0; k < MATCHUP_SWITCH_LIDS; ++k)
      pcf.param(MATCHUP_SWITCH_FIRST_LID + k, std::string(1, switches[static_cast<size_t>(k)]));
    pcf.param(10258, "2003-06-15T08:47:26.000000Z").param(10259, "2003-06-15T08:53:26.000000Z");
    leap_seconds(pcf);
    pcf.file("SUPPORT INPUT FILES", 17350, "VQZX2MAT_7350.mcf", 1, DATA + "/mcf");
    // The input's inventory metadata, of which the output's takes its identity.
    pcf.write_text("input.met", matchup_support::input_met_text());
    pcf.file("PRODUCT INPUT FILES", MATCH_LID_IN, "input.hdf", 1, "", "UR:test:input.hdf", "input.met");
    pcf.output(MATCH_LID_OUT, "output.hdf");
  }
  std::string input() const { return pcf.path("input.hdf"); }
  std::string output() const { return pcf.path("output.hdf"); }
  std::string report() const { return pcf.path("report.txt"); }
};

// The child: the run (its footprints' preparation replaced by the copy of the AMSU-A
// footprint head, which needs no start-up files), then what it counted into the report.
int run_and_report(const std::string& report) {
  l2_hooks.initialize_sts = initialize_sts_head_copy;
  const int32_t st = profila_main();
  std::ofstream(report) << st << " " << l2_run.process_size << " " << l2_run.process_scan << " "
                        << matchup_mode().written << " " << matchup_mode().truth_index << "\n";
  return st;
}

std::string read_text(const std::string& path) {
  std::ifstream f(path);
  std::string s;
  std::getline(f, s);
  return s;
}

// ---------------------------------------------------------------------------------------
// Loaders.

TEST(MatchupLoaders, GolfballGoesIntoItsSlotWithHeadersAndDecodedTimes) {
  test_pcf pcf;
  leap_seconds(pcf);
  pcf.install();
  std::memset(scan_set_data, 0, sizeof scan_set_data);
  std::memset(&scan_set_hdr, 0, sizeof scan_set_hdr);
  c_ptr<matchup_record> r = zeroed<matchup_record>();
  make_record(*r, 0, golfball{});
  for (int32_t k = 0; k < 9; ++k) {
    r->vesk[k].radiances[0] = 100.0f + k;
    r->hsb[k].brightness_temp[1] = 200.0f + k;
    r->hsb[k].sat_height = 1.5f;
    r->vis[k].geo.sat_height = 2.5f;
  }
  for (int32_t n = 0; n < 3; ++n) {
    r->vesk_x[n].CalScanSummary = static_cast<uint8_t>(n + 1);
    r->hsb_x[n].state = static_cast<int8_t>(n);
    r->vis_hdr[n].satheight = 800.0f;
  }
  r->amsu_x.state1 = 1;
  r->vesk_gran.head.granule_number = 77;
  r->vis_gran.head.granule_number = 78;
  const int32_t slot = 6;
  for (auto load : {load_ssd_amsu, load_ssd_vesk, load_ssd_hsb, load_ssd_vis}) EXPECT_EQ(load(slot, r.get()), 0);

  const scan_set_record& s = scan_set_data[slot];
  EXPECT_EQ(s.amsu.Time, TIME0);
  EXPECT_EQ(s.amsu.footprint_index, slot);
  EXPECT_EQ(scan_set_hdr.xamsu.state1, 1);
  EXPECT_EQ(granule_header.amsu.head.granule_number, 42);
  // TAI93 3.5e8 s is 2004-02-03 22:13:15 UTC (five leap seconds since 1993 by then).
  EXPECT_EQ(scan_set_hdr.year, 2004);
  EXPECT_EQ(scan_set_hdr.month, 2);
  EXPECT_EQ(scan_set_hdr.day, 3);
  EXPECT_EQ(scan_set_hdr.hour, 22);
  EXPECT_EQ(scan_set_hdr.minute, 13);
  EXPECT_FLOAT_EQ(scan_set_hdr.sec, 15.0f);
  EXPECT_EQ(s.amsu.utc_ymdhm[0], 2004);
  EXPECT_EQ(scan_set_hdr.sec, s.amsu.utc_sec);
  EXPECT_EQ(scan_set_hdr.lat, 0.0f) << "the summary's position is left";
  for (int32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(scan_set_hdr.xvesk[n].CalScanSummary, n + 1);
    EXPECT_EQ(scan_set_hdr.xhsb[n].state, n);
    EXPECT_EQ(scan_set_hdr.hdr_vis[n].satheight, 800.0f);
    for (int32_t m = 0; m < 3; ++m) {
      const int32_t k = 3 * n + m;
      EXPECT_EQ(s.vesk[n][m].radiances[0], 100.0f + k) << k;
      EXPECT_EQ(s.vesk[n][m].geo.sat_height, 700.0f + n) << "infrared spots take their line's height";
      EXPECT_EQ(s.vesk[n][m].geo.footprint_index, slot);
      EXPECT_EQ(s.vesk[n][m].geo.utc_ymdhm[0], 2004);
      EXPECT_EQ(s.hsb[n][m].brightness_temp[1], 200.0f + k);
      EXPECT_EQ(s.hsb[n][m].sat_height, 1.5f) << "HSB spots keep theirs";
      EXPECT_EQ(s.hsb[n][m].footprint_index, slot);
      EXPECT_EQ(s.vis[n][m].geo.sat_height, 2.5f) << "VIS spots keep theirs";
      EXPECT_EQ(s.vis[n][m].geo.footprint_index, slot);
    }
  }
  EXPECT_EQ(granule_header.vesk.head.granule_number, 77);
  EXPECT_EQ(granule_header.vis.head.granule_number, 78);
  // The other slots stay as they were.
  EXPECT_EQ(scan_set_data[slot - 1].amsu.Time, 0.0);
  EXPECT_EQ(scan_set_data[slot + 1].vesk[1][1].radiances[0], 0.0f);
}

TEST(MatchupLoaders, LevelTwoRecordBecomesTheFirstGuessWithItsDayNightWord) {
  struct dn_case {
    const char* flag;
    int32_t dn;
  };
  c_ptr<matchup_record> r = zeroed<matchup_record>();
  for (const dn_case c : {dn_case{"Day", 1}, {"Night", 2}, {"Both", 0}, {"NA", 0}, {"Nightly", 0}}) {
    make_record(*r, 0, golfball{3, 950.0f, c.flag});
    r->l2.dn = 7;
    std::memset(l2d_guess, 0, sizeof l2d_guess);
    EXPECT_EQ(load_level2_structure(2, r.get()), 0) << c.flag;
    EXPECT_EQ(l2d_guess[2].dn, c.dn) << c.flag;
    EXPECT_EQ(l2d_guess[2].PSurfStd, 950.0f);
    EXPECT_EQ(l2d_guess[2].tsurf_forecast, 291.5f);
    EXPECT_EQ(l2d_guess[1].PSurfStd, 0.0f);
  }
  // A surface pressure of exactly 0: no level-2 result; the guess is not touched.
  make_record(*r, 0, golfball{3, 0.0f, "Day"});
  l2d_guess[2].PSurfStd = 123.0f;
  l2d_guess[2].dn = 2;
  EXPECT_EQ(load_level2_structure(2, r.get()), 1);
  EXPECT_EQ(l2d_guess[2].PSurfStd, 123.0f);
  EXPECT_EQ(l2d_guess[2].dn, 2);
}

// ---------------------------------------------------------------------------------------
// Surface-pressure guess.

// p (1 - dz g / (T cp))^3.5 in numpy's double precision, to 3 decimals.
double numpy_psurf(double p, double dz, double t) {
  bool ok = false;
  const std::string out = run_python("import numpy as np\nprint('%.3f' % (np.float64(" + std::to_string(p) +
                                         ") * (1.0 - np.float64(" + std::to_string(dz) + ") * 9.80665 / (np.float64(" +
                                         std::to_string(t) + ") * 1005.0)) ** 3.5))\n",
                                     &ok);
  EXPECT_TRUE(ok) << out;
  return std::atof(out.c_str());
}

TEST(GcmSurfaceGuess, FromTheCentreRecordOrTheMeansOrTheDefaults) {
  c_ptr<matchup_record> r = zeroed<matchup_record>();
  make_record(*r, 0, golfball{});
  vesk_l1b_footprint (&spots)[3][3] = *reinterpret_cast<vesk_l1b_footprint(*)[3][3]>(r->vesk);
  level2_data mw{};
  mw.no_psurf_guess = 1;
  mw.Qual_Guess_PSurf = 2;
  gcml2_surface_guess(mw, spots, r->gcm_l2);
  EXPECT_NEAR(mw.PSurfStd, numpy_psurf(1000.0, 200.0, 270.0), 1e-3);
  EXPECT_NEAR(mw.PSurfStd, 974.93, 0.005);
  EXPECT_EQ(mw.no_psurf_guess, 0);
  EXPECT_EQ(mw.Qual_Guess_PSurf, 0);
  EXPECT_FLOAT_EQ(mw.tsurf_forecast, 284.0f) << "mean of 280..288";

  // Fill-valued spots do not count toward the observed height.
  spots[0][0].geo.topog = -9999.0f;
  spots[2][2].geo.topog = 150.0f * 8 + SPOT_TOPOG;   // mean of the eight: 250 + 150
  gcml2_surface_guess(mw, spots, r->gcm_l2);
  EXPECT_NEAR(mw.PSurfStd, numpy_psurf(1000.0, 350.0, 270.0), 1e-3);

  // A centre without values: the means of the usable values of the other records.
  gcm_record (&g)[9] = r->gcm_l2;
  g[4].T_surf_air = g[4].P_surf = g[4].H_surf = 0.0f;
  g[0].H_surf = -9999.0f;
  g[1].T_surf_air = g[1].P_surf = -5.0f;
  for (gcm_record& x : g) x.T_surf = -1.0f;
  mw.tsurf_forecast = 77.0f;
  gcml2_surface_guess(mw, spots, r->gcm_l2);
  // T and p: the seven positive values, 300 K and 800 hPa; H: seven of 900 and the centre's 0
  // (the fill left out).
  EXPECT_NEAR(mw.PSurfStd, numpy_psurf(800.0, 400.0 - 900.0 * 7 / 8, 300.0), 1e-3);
  EXPECT_EQ(mw.tsurf_forecast, 77.0f) << "no positive surface temperature: left";

  // Nothing usable anywhere: 270 K, 1013 hPa, a forecast surface at 0 m, observed height 0.
  for (gcm_record& x : g) x.T_surf_air = x.P_surf = 0.0f, x.H_surf = -9999.0f;
  for (auto& row : spots)
    for (vesk_l1b_footprint& s : row) s.geo.topog = -9999.0f;
  gcml2_surface_guess(mw, spots, r->gcm_l2);
  EXPECT_FLOAT_EQ(mw.PSurfStd, 1013.0f);
}

TEST(MatchupSwitches, OnlyTheLevelTwoSwitchesChangeTheInputMask) {
  const int32_t all_zero[MATCHUP_SWITCH_LIDS] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  const int32_t some[MATCHUP_SWITCH_LIDS] = {1, 0, 1, 0, 1, 0, 1, 5, 0};
  EXPECT_EQ(matchup_switch_mask(all_zero), 0x37f);
  EXPECT_EQ(matchup_switch_mask(some), MASK_AMSU | MASK_VIS | MASK_STD | MASK_GCMTRUTH);
  struct mask_case {
    int32_t input;
    int32_t s1044, s1045, s1046;
    int32_t output;
  };
  for (const mask_case c : {mask_case{0x7f, 0, 0, 0, 0x7f}, {0x7f, 1, 0, 0, 0x6f}, {0x7f, 0, 2, 0, 0x5f},
                            {0x7f, 0, 0, -1, 0x3f}, {0x371, 1, 1, 1, 0x301}, {0x0, 1, 1, 1, 0x0}}) {
    int32_t s[MATCHUP_SWITCH_LIDS] = {1, 1, 1, 1, c.s1044, c.s1045, c.s1046, 1, 1};
    EXPECT_EQ(matchup_output_mask(c.input, s), c.output) << std::hex << c.input;
  }
}

// ---------------------------------------------------------------------------------------
// Whole runs.

constexpr int32_t NO_LEVEL2 = MASK_CC | MASK_GCMTRUTH;

TEST(MatchupRun, ThreeGolfballsGiveThreeRecordsWithTheirSurfacePressureGuesses) {
  struct option_case {
    const char* options;
    float second_psurf;   // the golfball whose level-2 record carries 900 hPa
  };
  const float gcm_psurf = static_cast<float>(numpy_psurf(1000.0, 200.0, 270.0));
  for (const option_case c : {option_case{"", 900.0f}, {"GribForecast SurfFromGCML2", gcm_psurf}}) {
    // Print level 3: the writer logs each call with its truth index.
    matchup_run run(c.options, "000000000", "3");
    write_input(run.input(), {golfball{1, 0.0f}, golfball{16, 900.0f}, golfball{30, 0.0f, "Night"}}, NO_LEVEL2);
    run.pcf.install();
    EXPECT_EXIT(std::exit(run_and_report(run.report())), ::testing::ExitedWithCode(0), "") << c.options;
    // Returned 0; process_size 3; three scan sets; three written; next truth index 15.
    const std::string log = run.pcf.log();
    EXPECT_EQ(read_text(run.report()), "0 3 3 3 15") << c.options << log;
    EXPECT_NE(log.find("Matchups to read: 3"), std::string::npos);
    for (const char* call : {"call 1, truth index 0", "call 2, truth index 5", "call 3, truth index 10"})
      EXPECT_NE(log.find(call), std::string::npos) << call;
    // The golfballs without level-2 data are reported; the run goes on.
    EXPECT_NE(log.find("106507293"), std::string::npos);

    const read_back out = read_file(run.output());
    ASSERT_EQ(out.golfballs, 3) << log;
    EXPECT_EQ(out.absent, NO_LEVEL2);
    const float want[3] = {gcm_psurf, c.second_psurf, gcm_psurf};
    for (int32_t g = 0; g < 3; ++g) {
      EXPECT_NEAR(out.l2[g].PSurfStd, want[g], 1e-3) << c.options << " golfball " << g;
      EXPECT_EQ(out.l2[g].Qual_Guess_PSurf, g == 1 && !c.options[0] ? 1 : 0) << g;
      EXPECT_EQ(out.l2[g].no_psurf_guess, 0) << g;
      EXPECT_EQ(out.l2[g].footprint_index, out.footprint[g]) << g;
    }
    EXPECT_EQ(out.footprint, (std::vector<int32_t>{1, 16, 30}));
  }
}

TEST(MatchupRun, LevelTwoSwitchesAddProductsAndNoGuessIsMarked) {
  struct switch_case {
    const char* switches;   // 1040..1048
    bool standard;          // the output holds the standard product
  };
  // Input without forecast values and without level-2 products; 1044 = 1 adds the support
  // product to the output, 1045 = 1 the standard one as well.
  const int32_t absent = MASK_GCML2 | MASK_GCMTRUTH | MASK_SUP | MASK_STD | MASK_CC;
  for (const switch_case c : {switch_case{"000010000", false}, {"000011000", true}}) {
    matchup_run run("", c.switches);
    write_input(run.input(), {golfball{5, 0.0f}, golfball{6, 0.0f}}, absent);
    run.pcf.install();
    EXPECT_EXIT(std::exit(run_and_report(run.report())), ::testing::ExitedWithCode(0), "") << c.switches;
    EXPECT_EQ(read_text(run.report()), "0 2 2 2 10");
    const read_back out = read_file(run.output());
    ASSERT_EQ(out.golfballs, 2) << run.pcf.log();
    EXPECT_EQ(out.absent & MASK_SUP, 0) << c.switches;
    EXPECT_EQ((out.absent & MASK_STD) == 0, c.standard) << c.switches;
    for (const level2_data& l2 : out.l2) {
      EXPECT_EQ(l2.Qual_Guess_PSurf, 2);
      EXPECT_EQ(l2.no_psurf_guess, 1);
      EXPECT_EQ(l2.PSurfStd, -9999.0f);
    }
  }
}

TEST(MatchupRun, FootprintOutsideTheLineEndsTheRun) {
  matchup_run run;
  write_input(run.input(), {golfball{31, 0.0f}}, NO_LEVEL2);
  run.pcf.install();
  EXPECT_EXIT(std::exit(run_and_report(run.report())), ::testing::ExitedWithCode(1), "");
  EXPECT_NE(run.pcf.log().find("106508377"), std::string::npos);
  EXPECT_NE(run.pcf.log().find("GOLFBALL: Footprint number must be between 1..30"), std::string::npos);
}

TEST(MatchupRun, MissingInputFileReturnsOne) {
  matchup_run run;
  run.pcf.install();
  EXPECT_EXIT(std::exit(run_and_report(run.report())), ::testing::ExitedWithCode(1), "");
  EXPECT_NE(run.pcf.log().find("Matchup - golfball file"), std::string::npos);
}

}  // namespace
