// Golfballs cut from a level-1B granule: the level-2 program run on the granule (normal mode)
// and on the golfballs cut from its scan set (matchup mode) gives the same level-1B-derived
// fields for those footprints, the clear flags of the retrieval chain's clear-scene tests
// among them. Both runs are child processes of the test; the footprints' preparation and the
// chain (run mode 0, without the VIS scene analysis) are the real ones, with a level-2
// initialisation that sets the retrieval grid, the channel table and the clear-scene
// coefficients of the input writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "l1b_checks.h"
#include "l1b_records.h"
#include "l1b_tables.h"
#include "l1bmw_tables.h"
#include "l2_blocks.h"
#include "l2_driver_spine.h"
#include "l2_prep.h"
#include "cc_coef.h"
#include "radiation.h"
#include "retrieval_chain.h"
#include "l2in_model.h"
#include "l2in_clim.h"
#include "matchup_mode.h"
#include "retrieval_chain.h"
#include "swath_io.h"
#include "matchup_test_support.h"
#include "test_pcf.h"

namespace {

const std::string DATA = std::string(SOURCE_DIR) + "/data";
constexpr double T0 = 3.4e8;
constexpr int32_t CUT[3] = {1, 16, 30};   // footprints cut into golfballs

using matchup_support::c_ptr;
using matchup_support::zeroed;

// Geolocation of spot k (0..89) of infrared, HSB or VIS line `scan` and of AMSU-A footprint i.
double spot_lat(int32_t scan, int32_t k) { return 40.0 - 0.15 * (scan - 1) + 0.01 * k; }
double spot_lon(int32_t k) { return -100.0 + 0.17 * k; }

// Wavenumbers of the instrument's infrared channels (those of the coefficient writer).
const std::vector<float>& channel_wn() {
  static const std::vector<float> wn = l2in::channel_set(VESK_CHANNELS);
  return wn;
}

template <class H>
void set_head(H& h, double t, double lat, double lon, float zen, float sol) {
  h.Time = t, h.Latitude = lat, h.Longitude = lon;
  h.satzen = zen, h.satazi = 95.0f, h.solzen = sol, h.solazi = 150.0f;
  h.sun_glint_distance = 300;
}

// Writes the four level-1B swaths of a granule of one scan set into dir: terrain that
// varies from spot to spot, the sun setting across the line.
void write_granule(const std::string& dir) {
  test_pcf w;
  for (int32_t lid : {7210, 7211, 7212, 7213}) w.file("PRODUCT OUTPUT FILES", lid, "l1b_" + std::to_string(lid) + ".hdf", 1, dir);
  w.param(1001, "0").param(1002, "0").param(1003, "0");
  w.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, DATA);
  w.install();
  for (granhdr_common* g : {&granhdr_amsu.head, &granhdr_hsb.head, &granhdr_vesk.head, &granhdr_vis.head}) {
    g->num_scansets = 1;
    g->granule_number = 88;
    std::snprintf(g->DayNightFlag, sizeof g->DayNightFlag, "%s", "Both");
  }
  int32_t version = 1;
  header_l1b_amsu = {};
  header_l1b_amsu.satheight = 705.0f;
  xheader_amsu = {};
  for (int32_t i = 0; i < AMSU_FOOTPRINTS; ++i) {
    amsu_l1b_footprint& a = footprint_l1b_amsu[i];
    a = {};
    set_head(a, T0 + 0.2 * i, spot_lat(2, 3 * i + 1), spot_lon(3 * i + 1), -48.0f + 3.3f * i, 70.0f + 1.2f * i);
    a.topog = 10.0f * i, a.topog_err = 2.0f, a.landFrac = 0.5f;
    for (float& t : a.brightness_temp) t = 250.0f;
  }
  ASSERT_EQ(write_scanline(1, 1, 1, 7210, &sw1bamsu, SWATH_FORM_HDFEOS, 0, nullptr, &version), 0);
  for (int32_t scan = 1; scan <= 3; ++scan) {
    radiance_header_data_vesk = {};
    radiance_header_data_vesk.satheight = 700.0f + scan;
    xheader_vesk = {};
    header_l1b_hsb = {};
    header_l1b_hsb.satheight = 706.0f;
    xheader_hsb = {};
    radiance_header_data_vis = {};
    xheader_vis = {};
    for (int32_t k = 0; k < VESK_FOOTPRINTS; ++k) {
      const double t = T0 + 0.2 * (k / 3) + 0.05 * scan;
      const float zen = -49.0f + 1.1f * k, sol = 70.0f + 0.4f * k;
      vesk_l1b_footprint& v = radiance_data_vesk[k];
      std::memset(&v, 0, sizeof v);
      set_head(v.geo, t, spot_lat(scan, k), spot_lon(k), zen, sol);
      v.geo.topog = 5.0f * k + 30.0f * scan, v.geo.topog_err = 1.0f + 0.1f * scan;
      v.geo.landFrac = static_cast<float>((k + scan) % 4) / 3.0f, v.geo.landFrac_err = 0.01f;
      v.geo.demgeoqa = static_cast<uint16_t>(k % 3 == 0 ? 4 : 0);
      // Cloud of varying amount: window brightness temperatures from spot to spot between
      // 255 and 295 K.
      const double t_spot = 275.0 + 20.0 * std::sin(0.7 * k + 1.3 * scan);
      // Shortwave channels warmer than the longwave ones by up to 16 K (reflected sunlight).
      const double sw_excess = 8.0 + 8.0 * std::cos(1.1 * k + scan);
      for (int32_t c = 0; c < VESK_CHANNELS; ++c) {
        const float wn = channel_wn()[static_cast<size_t>(c)];
        const double t = t_spot - 0.002 * (c % 500) + (wn > 2000.0f ? sw_excess : 0.0);
        v.radiances[c] = planck_radiance(RAD_CONST_2002_F, wn, static_cast<float>(t));
      }
      hsb_l1b_footprint& h = footprint_l1b_hsb[k];
      h = {};
      set_head(h, t, spot_lat(scan, k), spot_lon(k), zen + 0.5f, sol);
      for (float& b : h.brightness_temp) b = 260.0f;
      vis_l1b_footprint& s = radiance_data_vis[k];
      std::memset(&s, 0, sizeof s);
      set_head(s.geo, t, spot_lat(scan, k), spot_lon(k), zen, sol);
      float* r = &s.radiances[0][0][0];
      std::fill(r, r + VIS_CHANNELS * VIS_DETECTORS * VIS_SAMPLES, k % 7 == 0 ? 0.0f : 20.0f);
    }
    ASSERT_EQ(write_scanline(1, scan, 1, 7211, &sw1bvesk, SWATH_FORM_HDFEOS, 0, nullptr, &version), 0);
    ASSERT_EQ(write_scanline(1, scan, 1, 7212, &sw1bhsb, SWATH_FORM_HDFEOS, 0, nullptr, &version), 0);
    ASSERT_EQ(write_scanline(1, scan, 1, 7213, &sw1bvis, SWATH_FORM_HDFEOS, 0, nullptr, &version), 0);
  }
}

// The level-2 initialisation of both runs: the retrieval grid, the channel table's
// wavenumbers and radiance limits, the clear-scene coefficients of the process-control file.
void grid_only_initialize(const int32_t&, const int32_t&, const int32_t&, const int32_t&, const int32_t&,
                          const int32_t&, int32_t& status, const double& tai) {
  l2h_ret.nlev = 100;
  for (int k = 0; k < 100; ++k) l2h_ret.plev[k] = float(0.1 * std::pow(11000.0, k / 99.0));
  for (int32_t c = 1; c <= VESK_CHANNELS; ++c) {
    freqs.freq[freqs_ir_index(c)] = channel_wn()[static_cast<size_t>(c - 1)];
    freqs.rad_min[c - 1] = 0.0f;
    freqs.rad_max[c - 1] = freqs.rad_max_day[c - 1] = 1000.0f;
  }
  read_cc_coef(status, tai);
}

int32_t no_vis(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }

// A level-2 run's process-control file in `dir` (level-2 parameters, leap seconds, the
// NCEP climatology written there).
void level2_params(test_pcf& pcf, const std::string& golfball) {
  pcf.param(1001, "0").param(1002, "0").param(1003, "0").param(1015, "88").param(1016, "1");
  pcf.param(1021, "test").param(1023, "test").param(1005, "0").param(1007, golfball).param(1017, "1");
  pcf.param(1071, "");
  for (int32_t lid = 1040; lid <= 1048; ++lid) pcf.param(lid, "0");
  pcf.param(10258, "2003-06-15T08:47:26.000000Z").param(10259, "2003-06-15T08:53:26.000000Z");
  pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, DATA);
  std::string error;
  EXPECT_TRUE(l2in::write_sd_file(pcf.path("ncep_2004.hdf"), l2in::make_ncep_clim({}), &error)) << error;
  pcf.support_input(2004, "ncep_2004.hdf");
  for (bool night : {false, true}) {
    const char* name = night ? "cc_night.txt" : "cc_day.txt";
    EXPECT_TRUE(l2in::write_cc_coef(pcf.path(name), l2in::make_cc_coef(channel_wn(), night, 4u), &error)) << error;
    pcf.support_input(night ? CC_COEF_NIGHT_LID : CC_COEF_DAY_LID, name);
  }
}

// --- normal-mode child -------------------------------------------------------------------
std::string golfball_file, record_file;

// The golfballs cut from the scan set as it was read (before any check), forecast-model
// values at the spots so that the golfballs' first guess has a surface.
void cut_golfballs(l2_run_state& run) {
  c_ptr<truth_buffer> raobs = zeroed<truth_buffer>();
  c_ptr<golf_io> io =
      matchup_support::file_state(golfball_file, MASK_SUP | MASK_STD | MASK_CC | MASK_GCMTRUTH, raobs.get());
  c_ptr<matchup_record> r = zeroed<matchup_record>();
  for (int32_t g = 0; g < 3; ++g) {
    const int32_t f = CUT[g];
    const scan_set_record& s = scan_set_data[f - 1];
    std::memset(r.get(), 0, sizeof(matchup_record));
    r->l2_line = r->amsu_line = r->vesk_line = r->hsb_line = r->vis_line = r->cc_line = run.scan_set;
    r->amsu = s.amsu;
    r->amsu.footprint_index = f;
    r->amsu_hdr = scan_set_hdr.hdr_amsu;
    r->amsu_x = scan_set_hdr.xamsu;
    r->amsu_gran = granule_header.amsu;
    for (int32_t n = 0; n < 3; ++n) {
      r->vesk_hdr[n] = scan_set_hdr.hdr_vesk[n];
      r->vesk_x[n] = scan_set_hdr.xvesk[n];
      r->hsb_hdr[n] = scan_set_hdr.hdr_hsb[n];
      r->hsb_x[n] = scan_set_hdr.xhsb[n];
      r->vis_hdr[n] = scan_set_hdr.hdr_vis[n];
      r->vis_x[n] = scan_set_hdr.xvis[n];
      for (int32_t m = 0; m < 3; ++m) {
        r->vesk[3 * n + m] = s.vesk[n][m];
        r->hsb[3 * n + m] = s.hsb[n][m];
        r->vis[3 * n + m] = s.vis[n][m];
        gcm_record& c = r->gcm_l2[3 * n + m];
        c.Latitude = s.vesk[n][m].geo.Latitude, c.Longitude = s.vesk[n][m].geo.Longitude;
        c.Time = s.vesk[n][m].geo.Time;
        // No surface temperature: the normal run has no forecast file to give one either.
        c.P_surf = 1000.0f, c.T_surf_air = 285.0f, c.H_surf = 0.0f, c.T_surf = -9999.0f;
      }
    }
    r->vesk_gran = granule_header.vesk;
    r->hsb_gran = granule_header.hsb;
    r->vis_gran = granule_header.vis;
    if (write_swath_matchup(g + 1, 5 * g, io.get(), r.get()) != 0) std::exit(5);
  }
  if (close_write_swath_matchup(io.get()) != 0) std::exit(6);
  l1b_check_inputs(run);
}

// After the chain: the records of the footprints processed, appended to record_file.
void chain_and_keep(l2_run_state& run) {
  retrieval_chain(run);
  std::ofstream out(record_file, std::ios::binary | std::ios::app);
  for (int32_t fp = run.first_footprint; fp <= run.last_footprint; ++fp)
    out.write(reinterpret_cast<const char*>(&l2d_best[fp - 1]), sizeof(level2_data));
}

int run_child(bool cut) {
  l2_hooks.chain = chain_and_keep;
  if (cut) l2_hooks.check_inputs = cut_golfballs;
  sts_level2_initialize = grid_only_initialize;
  chain_vis = no_vis;
  control.solzang_limit = 85.0f;
  return profila_main();
}

std::vector<level2_data> read_records(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<level2_data> out;
  level2_data r;
  while (in.read(reinterpret_cast<char*>(&r), sizeof r)) out.push_back(r);
  return out;
}

TEST(MatchupGranule, GolfballsGiveTheNormalRunsLevel1bDerivedFields) {
  // Normal mode over the granule; the golfballs are cut while it runs.
  test_pcf normal;
  write_granule(normal.dir());
  level2_params(normal, "0");
  for (int32_t lid : {7210, 7211, 7212, 7213}) normal.input(lid, "l1b_" + std::to_string(lid) + ".hdf");
  normal.file("SUPPORT INPUT FILES", 17300, "VQZX2RET.mcf", 1, DATA + "/mcf");
  normal.file("SUPPORT INPUT FILES", 17301, "VQZX2CCR.mcf", 1, DATA + "/mcf");
  normal.file("SUPPORT INPUT FILES", 17302, "VQZX2SUP.mcf", 1, DATA + "/mcf");
  normal.output(7300, "L2_Standard.hdf").output(7301, "L2_CC.hdf").output(7302, "L2_Support.hdf");
  normal.install();
  golfball_file = normal.path("golfballs.hdf");
  record_file = normal.path("normal.bin");
  EXPECT_EXIT(std::exit(run_child(true)), ::testing::ExitedWithCode(0), "") << normal.log();
  const std::vector<level2_data> want = read_records(record_file);
  ASSERT_EQ(want.size(), 30u) << normal.log();

  // Matchup mode over the golfballs.
  test_pcf golf;
  level2_params(golf, "1");
  golf.write_text("input.met", matchup_support::input_met_text());
  golf.file("PRODUCT INPUT FILES", MATCH_LID_IN, "golfballs.hdf", 1, normal.dir(), "UR:test:golfballs.hdf",
            golf.path("input.met"));
  golf.file("SUPPORT INPUT FILES", 17350, "VQZX2MAT_7350.mcf", 1, DATA + "/mcf");
  golf.output(MATCH_LID_OUT, "output.hdf");
  golf.install();
  record_file = golf.path("matchup.bin");
  EXPECT_EXIT(std::exit(run_child(false)), ::testing::ExitedWithCode(0), "") << golf.log();
  const std::vector<level2_data> got = read_records(record_file);
  ASSERT_EQ(got.size(), 3u) << golf.log();

  for (int32_t g = 0; g < 3; ++g) {
    const level2_data& a = want[static_cast<size_t>(CUT[g] - 1)];
    const level2_data& b = got[static_cast<size_t>(g)];
    const std::string at = "footprint " + std::to_string(CUT[g]);
    EXPECT_EQ(b.Time, a.Time) << at;
    EXPECT_EQ(b.Latitude, a.Latitude) << at;
    EXPECT_EQ(b.Longitude, a.Longitude) << at;
    EXPECT_EQ(std::vector<int32_t>(b.utc_ymdhm, b.utc_ymdhm + 5), std::vector<int32_t>(a.utc_ymdhm, a.utc_ymdhm + 5));
    EXPECT_EQ(b.utc_sec, a.utc_sec) << at;
    EXPECT_EQ(b.footprint_index, a.footprint_index) << at;
    for (auto [x, y, name] : {std::tuple{b.satzen, a.satzen, "satzen"}, {b.satazi, a.satazi, "satazi"},
                              {b.solzen, a.solzen, "solzen"}, {b.solazi, a.solazi, "solazi"},
                              {b.scanang, a.scanang, "scanang"}, {b.sat_height, a.sat_height, "sat_height"},
                              {b.satzen_amsu, a.satzen_amsu, "satzen_amsu"}, {b.satzen_hsb, a.satzen_hsb, "satzen_hsb"},
                              {b.topog, a.topog, "topog"}, {b.topog_err, a.topog_err, "topog_err"},
                              {b.landFrac, a.landFrac, "landFrac"}, {b.landFrac_err, a.landFrac_err, "landFrac_err"},
                              {b.csza, a.csza, "csza"}})
      EXPECT_EQ(x, y) << at << " " << name;
    EXPECT_EQ(b.demgeoqa, a.demgeoqa) << at;
    EXPECT_EQ(b.sun_glint_distance, a.sun_glint_distance) << at;
    EXPECT_EQ(b.dn, a.dn) << at;
    for (int32_t n = 0; n < 3; ++n)
      for (int32_t m = 0; m < 3; ++m) {
        EXPECT_EQ(b.latVESK[n][m], a.latVESK[n][m]) << at;
        EXPECT_EQ(b.lonVESK[n][m], a.lonVESK[n][m]) << at;
      }
    // The level-1B checks' flags.
    for (auto [x, y, name] : {std::tuple{b.bad_l1b_vis, a.bad_l1b_vis, "bad_l1b_vis"},
                              {b.bad_l1b_hsb, a.bad_l1b_hsb, "bad_l1b_hsb"},
                              {b.bad_l1b_amsu, a.bad_l1b_amsu, "bad_l1b_amsu"},
                              {b.bad_l1b_vesk, a.bad_l1b_vesk, "bad_l1b_vesk"},
                              {b.bad_vis_rad, a.bad_vis_rad, "bad_vis_rad"}})
      EXPECT_EQ(x, y) << at << " " << name;
    // The clear-scene tests of the chain: flags and the values they were drawn from.
    const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    EXPECT_TRUE(same(b.fov_clear_flag, a.fov_clear_flag)) << at;
    EXPECT_TRUE(same(b.clear_flag_11um, a.clear_flag_11um)) << at;
    EXPECT_TRUE(same(b.clear_flag_4um, a.clear_flag_4um)) << at;
    EXPECT_TRUE(same(b.prelim_clear_flag, a.prelim_clear_flag)) << at;
    EXPECT_TRUE(same(b.fov_ocean_cc_test, a.fov_ocean_cc_test)) << at;
    EXPECT_TRUE(same(b.fov_rad_resid, a.fov_rad_resid)) << at;
    EXPECT_TRUE(same(b.fov_psw_fr_lw_resid, a.fov_psw_fr_lw_resid)) << at;
    EXPECT_TRUE(same(b.fov_psst_resid, a.fov_psst_resid)) << at;
    EXPECT_TRUE(same(b.fov_swlw_resid, a.fov_swlw_resid)) << at;
    EXPECT_TRUE(same(b.tsurf_diff_11um, a.tsurf_diff_11um)) << at;
  }
  // The clear tests ran (the land branch: neither run has a forecast surface temperature)
  // and told spots apart: clear and cloudy spots among the footprints.
  int clear = 0, cloudy = 0;
  for (const level2_data& r : want)
    for (const auto& row : r.fov_clear_flag)
      for (const auto f : row) (f == 1 ? clear : cloudy) += f == 0 || f == 1;
  EXPECT_GT(clear, 0);
  EXPECT_GT(cloudy, 0);
  // The comparison is of values made from the spots: the mean terrain of the nine infrared
  // spots of footprint 16 (spots 45..47 of three lines: 5 k + 30 line).
  EXPECT_FLOAT_EQ(want[15].topog, 5.0f * 46 + 60.0f);
  EXPECT_NE(want[0].satzen, want[29].satzen);
}

}  // namespace
