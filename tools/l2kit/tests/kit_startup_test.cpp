// The level-2 start-up files made from the data kit (l2kitinputs): the outgoing-longwave
// band model read by load_olr and run by ret_olr on the kit's truth against a 1 cm-1 numpy
// integration of the physical model; the clear-scene coefficients and SST items fitted to
// simulated scenes, read by an independent Fortran reader and applied by numpy to the clear
// ocean of other scenes; the error records, sensing pressures and model errors carrying the
// kit's climatology and per-channel tables; the NCEP and level-2 climatologies read by the
// level-2 start-up, from which the first guess of a footprint is the kit's band mean.
#include "kit_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cc_coef.h"
#include "clim_init.h"
#include "file_lookup.h"
#include "kit_files.h"
#include "kit_grid.h"
#include "kit_truth.h"
#include "l2_climatology.h"
#include "l2_io_struct.h"
#include "l2_rad.h"
#include "l2final_files.h"
#include "l2final_namelist.h"
#include "l2in_files.h"
#include "ncep_clim_reader.h"
#include "pgs_io_unit.h"
#include "test_gfortran.h"
#include "test_pcf.h"
#include "test_python.h"
#include "test_spawn.h"
#include "zorb_olr.h"
#include "zorb_ret_control.h"

namespace {

using namespace l2kit;

const std::string TOOLS = std::string(BINARY_DIR) + "/tools/";
const std::string ORACLE = std::string(SOURCE_DIR) + "/tools/l2kit/tests/startup_oracle.py";

int run(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), TOOLS + program);
  return spawn_program(args);
}

// The channels of the kit's window plans and the 4-micron SST, and a few sounding channels.
std::string plan_channels() {
  std::vector<double> w = {700, 2513, 2616};
  for (const bool night : {false, true}) {
    const l2in::window_plan p = l2in::full_set_plan(night);
    for (const auto* list : {&p.psw, &p.psst, &p.pwin8, &p.pwin11, &p.psst_ocean, &p.sst_11um})
      w.insert(w.end(), list->begin(), list->end());
  }
  std::sort(w.begin(), w.end());
  w.erase(std::unique(w.begin(), w.end()), w.end());
  std::ostringstream s;
  for (size_t i = 0; i < w.size(); ++i) s << (i ? "," : "") << static_cast<int>(w[i]);
  return s.str();
}

// The kit of those channels, trained into dir/kit.
std::string train(const std::string& dir) {
  const std::string kit = dir + "/kit";
  EXPECT_EQ(run("l2kit", {"train", "--dir", kit, "--channels", plan_channels(), "--workers", "2"}), 0);
  return kit;
}

// A truth of six granules of `scansets` scan sets from 60 S northward (to about 55 N) and its
// simulation, in dir/name and dir/name_sim.
void scenes(const std::string& kit, const std::string& dir, const std::string& name, const std::string& scansets,
            const std::string& seed, const std::string& local_time) {
  const std::string truth = dir + "/" + name;
  ASSERT_EQ(run("l2kit", {"truth", "--coef", kit, "--out", truth, "--granules", "6", "--scansets", scansets, "--lat0",
                          "-60", "--seed", seed, "--local-time", local_time}),
            0);
  ASSERT_EQ(run("l2sim", {"--coef", kit, "--truth", truth, "--out", truth + "_sim", "--workers", "2", "--seed", seed}),
            0);
}

std::map<std::string, double> key_values(const std::string& text) {
  std::map<std::string, double> m;
  std::istringstream in(text);
  std::string k;
  for (double v; in >> k >> v;) m[k] = v;
  return m;
}

// ---------------------------------------------------------------------------------------

TEST(KitStartUp, OutgoingLongwaveOfTheFittedBandModelAgainstALineByLineIntegration) {
  test_pcf pcf;
  const std::string d = pcf.dir();
  const std::string kit = train(d);
  const std::string truth = d + "/truth";
  // Four granules of one scan set each at 66, 44 and 22 S and the equator (the kit's states
  // depend on |latitude|): subarctic to tropical.
  ASSERT_EQ(run("l2kit", {"truth", "--coef", kit, "--out", truth, "--granules", "4", "--scansets", "1", "--lat0", "-66",
                          "--seed", "11"}),
            0);
  ASSERT_EQ(run("l2kitinputs", {"--coef", kit, "--out", d + "/inputs", "--files", "2015"}), 0);

  pcf.file("SUPPORT INPUT FILES", 2015, "olr_2015.txt", 1, d + "/inputs");
  pcf.file("SUPPORT INPUT FILES", LID_TRUTH, TRUTH_FILE, 1, truth);
  pcf.install();
  std::memset(&zorb_ret_control, 0, sizeof zorb_ret_control);
  {
    const int32_t lid = 2015, mode = PGSd_IO_Gen_RSeqFrm, recl = 0, version = 1;
    int32_t unit = 0, status = 99;
    ASSERT_EQ(pgs_io_gen_openf_(&lid, &mode, &recl, &unit, &version), 0);
    load_olr(unit, status);
    pgs_io_gen_closef_(&unit);
    ASSERT_EQ(status, 0) << pcf.log();
  }
  EXPECT_EQ(zorb_ret_control.olr_nlev, 66);
  EXPECT_EQ(zorb_ret_control.olr_nband, 14);
  std::vector<level2_data> recs;
  std::string error;
  ASSERT_TRUE(read_profile_file(LID_TRUTH, recs, &error)) << error;
  ASSERT_EQ(recs.size(), 120u);

  // The program's clear OLR and its OLR under a black cloud (fraction 1) at each cloud top.
  float grid[LAYERS];
  support_pressures(grid);
  std::vector<std::array<double, 3>> program;
  int clouds = 0;
  for (const level2_data& truth_rec : recs) {
    auto r = std::make_unique<level2_data>(truth_rec), err = std::make_unique<level2_data>();
    const int32_t n = LAYERS, nlev = LAYERS;
    const float pmin = 200.0f, pmax = 1100.0f;
    r->nSurfSup = lsurface(n, grid, r->PSurfStd, pmin, pmax);
    std::array<double, 3> v = {-1, -1, -1};
    for (int c = -1; c < truth_rec.numCloud; ++c) {
      r->cldfrc_mean[0] = c < 0 ? 0.0f : 1.0f;
      r->cldfrc_mean[1] = 0.0f;
      r->PCldTopStd[0] = c < 0 ? 0.0f : truth_rec.PCldTopStd[c];
      r->cldFreq[0][0] = 500.0f;
      r->cldFreq[0][1] = 2000.0f;
      int32_t rc = 99;
      ret_olr(*r, *err, nlev, grid, rc);
      EXPECT_EQ(rc, OLR_RC_OK);
      v[c + 1] = c < 0 ? r->clrolr : r->olr;
      clouds += c >= 0;
    }
    program.push_back(v);
  }
  EXPECT_GT(clouds, 60);

  int status = -1;
  const std::string out = run_command(
      "/usr/bin/python3 " + ORACLE + " olr " + kit + " " + truth + " " + d + "/inputs/olr_2015.txt", &status);
  ASSERT_EQ(status, 0) << out;
  const std::vector<std::vector<double>> rows = parse_rows(out);
  ASSERT_EQ(rows.size(), recs.size());
  double worst_clear = 0, worst_cloud = 0, low = 1e9, high = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 4u);
    const double clear = rows[i][1];
    low = std::min(low, clear);
    high = std::max(high, clear);
    worst_clear = std::max(worst_clear, std::fabs(program[i][0] - clear));
    for (int c = 1; c <= 2; ++c) {
      EXPECT_EQ(program[i][c] < 0, rows[i][c + 1] < 0) << i;
      if (rows[i][c + 1] >= 0) worst_cloud = std::max(worst_cloud, std::fabs(program[i][c] - rows[i][c + 1]));
    }
  }
  // The states span the polar to the tropical OLR; the band model (two significant digits
  // per coefficient, Planck radiances at the band centres, no reflected radiation) stays
  // within 5 W/m2 of the integration everywhere.
  EXPECT_LT(low, 240.0);
  EXPECT_GT(high, 290.0);
  EXPECT_LT(worst_clear, 5.0);
  EXPECT_LT(worst_cloud, 5.0);
  std::printf("OLR: clear %.1f to %.1f W/m2, largest difference clear %.2f, black cloud %.2f W/m2\n", low, high,
              worst_clear, worst_cloud);
}

TEST(KitStartUp, ClearOceanOfOtherScenesPassesTheFittedWindowTests) {
  test_pcf pcf;
  const std::string d = pcf.dir();
  const std::string kit = train(d);
  // Fitted to one set of day and night scenes, tried on another.
  scenes(kit, d, "fit_day", "10", "21", "13.5");
  scenes(kit, d, "fit_night", "10", "22", "1");
  scenes(kit, d, "day", "3", "23", "13.5");
  scenes(kit, d, "night", "3", "24", "1");
  const gfortran_build b = build_fortran(
      "l2start_reader", {std::string(SOURCE_DIR) + "/l2/tests/fortran/l2start_reader.f90"}, {}, BINARY_DIR);
  ASSERT_TRUE(b.error.empty()) << b.error;
  ASSERT_EQ(run("l2kitinputs",
                {"--coef", kit, "--out", b.dir, "--files", "2061,2054,2055", "--day-truth", d + "/fit_day", "--day-sim",
                 d + "/fit_day_sim", "--night-truth", d + "/fit_night", "--night-sim", d + "/fit_night_sim"}),
            0);
  std::string error;
  ASSERT_TRUE(l2in::write_vis_coef(b.dir + "/vis_2065.txt", l2in::make_vis_coef(), &error)) << error;
  ASSERT_TRUE(run_fortran(b));

  // The program's reader takes the same predictions from the two files as the Fortran reader.
  pcf.file("SUPPORT INPUT FILES", 2054, "cc_day_2054.txt", 1, b.dir);
  pcf.file("SUPPORT INPUT FILES", 2055, "cc_night_2055.txt", 1, b.dir);
  pcf.install();
  vers_cache_reset();
  int32_t cc_status = 0;
  read_cc_coef(cc_status, 3.0e8);
  std::map<std::string, std::vector<double>> fortran;
  {
    std::ifstream f(b.dir + "/values.txt");
    for (std::string line; std::getline(f, line);) {
      std::istringstream in(line);
      std::string name;
      in >> name;
      for (double v; in >> v;) fortran[name].push_back(v);
    }
  }
  for (int set = 0; set < 2; ++set) {
    const cc_coef_set& c = clear_scene_sets[set];
    const std::string p = set ? "night_" : "day_";
    const struct {
      const char* name;
      int32_t nchan;
      const int32_t* chans;
      const float* coef;
    } predictions[] = {{"pvesk_", c.pvesk_nchan, c.pvesk_amsu_chans, c.pvesk_coef},
                       {"psw_", c.psw_nchan, c.psw_chans, c.psw_coef},
                       {"psst_", c.psst_nchan, c.psst_chans, c.psst_coef},
                       {"pwin8_", c.pwin8_nchan, c.pwin8_chans, c.pwin8_coef},
                       {"pwin11_", c.pwin11_nchan, c.pwin11_chans, c.pwin11_coef},
                       {"psst_ocean_", c.psst_ocean_nchan, c.psst_ocean_chans, c.psst_ocean_coef}};
    for (const auto& q : predictions) {
      const std::string k = p + q.name;
      ASSERT_TRUE(fortran.count(k + "nchan")) << k;
      ASSERT_EQ(q.nchan, fortran[k + "nchan"][0]) << k;
      for (int32_t i = 0; i < q.nchan; ++i) EXPECT_EQ(q.chans[i], fortran[k + "chans"][i]) << k << i;
      for (int32_t i = 0; i <= q.nchan; ++i)
        EXPECT_NEAR(q.coef[i], fortran[k + "coef"][i], 1e-6 * std::fabs(q.coef[i]) + 1e-30) << k << i;
    }
  }
  EXPECT_EQ(clear_scene_sets[0].pvesk_nchan, 8);
  EXPECT_EQ(clear_scene_sets[1].psst_ocean_nchan, 15);

  int status = -1;
  const std::string out = run_command("/usr/bin/python3 " + ORACLE + " clear " + b.dir + "/values.txt " + d + "/day " +
                                          d + "/day_sim " + d + "/night " + d + "/night_sim",
                                      &status);
  ASSERT_EQ(status, 0) << out;
  const auto m = key_values(out);
  ASSERT_TRUE(m.count("night_fail_sst4")) << out;
  std::printf("%s", out.c_str());
  for (const char* k : {"day_fields", "night_fields", "day_land_fields", "night_land_fields"})
    EXPECT_GT(m.at(k), 20) << k << "\n" << out;
  // The surface-temperature predictions of the ocean give the truth within 0.5 K.
  for (const char* k : {"day_psst_ocean_max", "night_psst_ocean_max", "day_sst11_max", "night_sst11_max",
                        "night_sst4_max"})
    EXPECT_LT(m.at(k), 0.5) << k << "\n" << out;
  // Over land the microwave comparison (l2sim's noisy AMSU-A 3-10 predicting the 700 cm-1
  // channel) within 0.5 K RMS; the land surface temperature, seen through emissivities of 0.92
  // to 0.98, within 1 K RMS.
  for (const char* k : {"day_land_rad_resid_rms", "night_land_rad_resid_rms"}) EXPECT_LT(m.at(k), 0.5) << k;
  for (const char* k : {"day_land_psst_rms", "night_land_psst_rms"}) EXPECT_LT(m.at(k), 1.0) << k;
  // No clear spot fails an ocean test, an SST flag or a land test.
  for (const auto& [k, v] : m) {
    if (k.find("_fail_") != std::string::npos) {
      EXPECT_EQ(v, 0) << k << "\n" << out;
    }
  }

  // The final retrieval's nine groups of 2061, read by the program's reader, are the
  // configuration made for the kit's channels.
  std::vector<size_t> shape;
  std::vector<float> wn;
  ASSERT_TRUE(read_npy_f4(d + "/fit_night_sim/freq.npy", shape, wn, &error)) << error;
  auto want = std::make_unique<zorb_ret_control_block>();
  l2final::make_zorb_config(wn, *want);
  pcf.file("SUPPORT INPUT FILES", 2061, "control_2061.nml", 1, b.dir);
  pcf.install();
  zorb_ret_control_reset();
  const int32_t lid = 2061, mode = PGSd_IO_Gen_RSeqFrm, recl = 0, version = 1;
  int32_t unit = 0, nl_status = 99;
  ASSERT_EQ(pgs_io_gen_openf_(&lid, &mode, &recl, &unit, &version), 0);
  nl_zorb_reader(unit, nl_status);
  pgs_io_gen_closef_(&unit);
  EXPECT_EQ(nl_status, 0);
  const zorb_ret_control_block& got = zorb_ret_control;
  const struct {
    const char* name;
    int32_t got, want;
  } counts[] = {{"nchsurf", got.nchsurf, want->nchsurf}, {"nchtemp", got.nchtemp, want->nchtemp},
                {"nchwatr", got.nchwatr, want->nchwatr}, {"nchozon", got.nchozon, want->nchozon},
                {"nchco", got.nchco, want->nchco},       {"nchch4", got.nchch4, want->nchch4},
                {"nchco2", got.nchco2, want->nchco2},    {"nchcld", got.nchcld, want->nchcld},
                {"nchamsu", got.nchamsu, want->nchamsu}, {"nlevtemp", got.nlevtemp, want->nlevtemp},
                {"numfov", got.numfov, want->numfov}};
  for (const auto& c : counts) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_GT(want->nchtemp, 0);
  EXPECT_GT(want->nchcld, 0);
  for (int32_t i = 0; i < want->nchtemp; ++i) EXPECT_EQ(got.freqtemp[i], want->freqtemp[i]) << i;
  for (int32_t i = 0; i < want->nchcld; ++i) EXPECT_EQ(got.freqcld[i], want->freqcld[i]) << i;
  zorb_ret_control_reset();
}

TEST(KitStartUp, ErrorRecordsSensingPressuresModelErrorsAndClimatologiesCarryTheKitsTables) {
  test_pcf pcf;
  const std::string d = pcf.dir(), kit = d + "/kit";
  ASSERT_EQ(run("l2kit", {"train", "--dir", kit, "--channels", "every:200", "--workers", "2"}), 0);
  ASSERT_EQ(run("l2kit", {"clim", "--coef", kit, "--out", d + "/clim", "--draws", "40"}), 0);
  ASSERT_EQ(run("l2kitinputs", {"--coef", kit, "--out", d + "/in", "--clim", d + "/clim", "--files",
                                "2007,2010,2017,2004,2005"}),
            0);

  // 2007 through the level-2 reader: record 2 the RMS over the latitude bands of each band's
  // spread; record 1 the floor.
  std::vector<size_t> shape;
  std::vector<float> sigma;
  std::string error;
  ASSERT_TRUE(read_npy_f4(d + "/clim/clim_sigma.npy", shape, sigma, &error)) << error;
  const size_t bands = shape[0], nv = shape[1];
  const auto rms = [&](size_t v) {
    double s = 0;
    for (size_t b = 0; b < bands; ++b) s += sigma[b * nv + v] * sigma[b * nv + v];
    return std::sqrt(s / bands);
  };
  pcf.file("SUPPORT INPUT FILES", 2007, "errors_2007.txt", 1, d + "/in");
  pcf.install();
  std::vector<level2_data> errors;
  ASSERT_TRUE(read_profile_file(2007, errors, &error)) << error;
  ASSERT_EQ(errors.size(), 2u);
  for (int k : {0, 40, 80, 99}) {
    EXPECT_NEAR(errors[1].TAirSup[k], rms(k), 1e-3 + 1e-3 * rms(k)) << k;
    EXPECT_NEAR(errors[1].H2OCDSup[k], rms(101 + k), 1e-4 * rms(101 + k) + 1e-9) << k;
    EXPECT_NEAR(errors[1].O3CDSup[k], rms(201 + k), 1e-4 * rms(201 + k) + 1e-9) << k;
    EXPECT_EQ(errors[0].TAirSup[k], 0.25f);
  }
  EXPECT_GT(errors[1].TAirSup[80], 1.0f);
  EXPECT_NEAR(errors[1].TSurfStd, rms(100), 0.006);

  // 2010: the weighting-function peaks of the kit in both versions (the second 1 % higher),
  // one line per channel in the kit's order; 2017: the fast model's RMS error per channel,
  // then those of the 15 AMSU-A and 5 HSB channels with their frequencies.
  const auto kit_rows = [&](const std::string& name) {
    std::vector<std::vector<double>> rows;
    std::ifstream f(kit + "/" + name);
    for (std::string line; std::getline(f, line);)
      if (!line.empty() && line[0] != '#') rows.push_back(parse_rows(line)[0]);
    return rows;
  };
  const std::vector<std::vector<double>> peaks = kit_rows("sensing_pressure.txt"), model = kit_rows("model_error.txt");
  std::vector<std::vector<std::string>> mw;   // mw_channels.txt: its columns as words
  {
    std::ifstream f(kit + "/mw_channels.txt");
    for (std::string line; std::getline(f, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream in(line);
      mw.emplace_back();
      for (std::string w; in >> w;) mw.back().push_back(w);
    }
  }
  ASSERT_EQ(mw.size(), 20u);
  ASSERT_EQ(peaks.size(), 12u);
  for (int v = 1; v <= 2; ++v) {
    std::ifstream f(d + "/in/sensing_2010_v" + std::to_string(v) + ".txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4 + peaks.size());
    EXPECT_EQ(lines[2], "    12    15");
    EXPECT_EQ(lines[3].substr(10, 12), "  1.67  5.00");   // view angles (c - 0.5) x 10/3
    for (size_t i = 0; i < peaks.size(); ++i) {
      EXPECT_NEAR(std::stod(lines[4 + i].substr(0, 10)), peaks[i][1], 1e-3);
      for (int c = 0; c < 15; ++c)
        EXPECT_NEAR(std::stod(lines[4 + i].substr(10 + 6 * c, 6)), peaks[i][2 + c] * (1.0 + 0.01 * (v - 1)), 0.051);
    }
  }
  std::ifstream m(d + "/in/model_errors_2017.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(m, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1 + model.size() + 20);
  for (size_t i = 0; i < model.size(); ++i) EXPECT_NEAR(std::stod(lines[1 + i].substr(13, 12)), model[i][2], 1e-6);
  for (size_t c = 0; c < mw.size(); ++c) {
    const std::string& l = lines[1 + model.size() + c];
    ASSERT_EQ(mw[c].size(), 12u) << c;
    EXPECT_NEAR(std::stod(l.substr(1, 12)), std::stod(mw[c][1]), 1e-3) << c;    // GHz
    EXPECT_NEAR(std::stod(l.substr(13, 12)), std::stod(mw[c][10]), 1e-6) << c;  // fast - physical RMS (K)
    EXPECT_GT(std::stod(l.substr(13, 12)), 0.0) << c;
  }
  EXPECT_NEAR(std::stod(lines[1 + model.size() + 15].substr(1, 12)), 89.0, 1e-3);   // HSB slot 1

  // 2005 through the level-2 start-up, 2004 through the NCEP reader; the first guess of
  // footprints across the bands (get_clim2, between two months) against the band means of
  // the kit's climatology interpolated linearly in latitude: within 0.05 K above 30 hPa
  // (the level-2 climatology, shifted by the damped difference at the blend level), within
  // 2 K from 100 to 925 hPa (the NCEP levels, linear in ln p between them).
  std::vector<float> mean;
  ASSERT_TRUE(read_npy_f4(d + "/clim/clim_mean.npy", shape, mean, &error)) << error;
  pcf.file("SUPPORT INPUT FILES", 2005, "clim_2005.txt", 1, d + "/in");
  pcf.file("SUPPORT INPUT FILES", 2004, "ncep_2004.hdf", 1, d + "/in");
  pcf.install();
  l2io_record& c = io_struct[L2IO_CLIMATOLOGY];
  std::memset(&c, 0, sizeof c);
  c.io_lid = 2005;
  std::snprintf(c.io_name, sizeof c.io_name, "%s", (d + "/in/clim_2005.txt").c_str());
  std::memcpy(c.io_status, "old", 3);
  std::memcpy(c.io_access, "pgs", 3);
  init_clim(0);
  ASSERT_EQ(l2h_clim.nlev, LAYERS);
  const std::string ncep = d + "/in/ncep_2004.hdf";
  int32_t status = 1;
  for (int32_t m : {3, 4}) {
    read_ncep_clim(m, ncep.c_str(), m == 3 ? &ncep_clim.slice_a[0][0][0] : &ncep_clim.slice_b[0][0][0], status);
    ASSERT_EQ(status, 0) << m;
  }
  const float levels[NCEP_CLIM_LEVELS] = {925, 850, 700, 500, 300, 250, 200, 100};
  std::copy_n(levels, NCEP_CLIM_LEVELS, ncep_clim.levels);
  support_pressures(l2h_ret.plev);
  for (const double lat : {-85.0, -62.5, -3.0, 17.5, 44.0, 79.0}) {
    const double phi = std::clamp(lat, -80.0, 80.0);
    const size_t b = std::min<size_t>(static_cast<size_t>((phi + 80.0) / 10.0), bands - 2);
    const double u = (phi - (-80.0 + 10.0 * static_cast<double>(b))) / 10.0;
    auto r = std::make_unique<level2_data>();
    r->Latitude = lat;
    r->Longitude = -120.0;
    int32_t month = 3;
    const float weight = 0.4f;
    get_clim2(*r, month, weight);
    double worst_top = 0, worst_mid = 0;
    for (int k = 0; k < LAYERS; ++k) {
      const double want = (1 - u) * mean[b * nv + k] + u * mean[(b + 1) * nv + k];
      const double p = l2h_ret.plev[k], dt = std::fabs(r->TAirSup[k] - want);
      if (p < 30.0) worst_top = std::max(worst_top, dt);
      else if (p <= 925.0) worst_mid = std::max(worst_mid, dt);
      const double w = (1 - u) * std::exp(mean[b * nv + 101 + k]) + u * std::exp(mean[(b + 1) * nv + 101 + k]);
      EXPECT_NEAR(r->H2OCDSup[k], w, 1e-4 * w) << lat << " " << k;
    }
    EXPECT_LT(worst_top, 0.05) << lat;
    EXPECT_LT(worst_mid, 2.0) << lat;
  }
}

}   // namespace
