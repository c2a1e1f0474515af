// The program lumica on small level-1A granules of our own (three granules of four scan sets,
// written through the level-1A tables): the lines and counters it writes, a footprint in
// state 2, a granule whose blackbody views break their time step, a level-1A science line
// that cannot be read, and the runs that must end with status 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "l1a_records.h"
#include "l1a_tables.h"
#include "l1b_driver.h"
#include "l1b_records.h"
#include "l1b_tables.h"
#include "status_codes.h"
#include "pge.h"
#include "swath_io.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_spawn.h"
#include "test_support_vis.h"
#include "vis_calib.h"

namespace {

constexpr int kScansets = 4;
constexpr double kStart240 = 329874846.0;
constexpr int kGranules[3] = {239, 240, 1};

double granule_start(int k) { return kStart240 + 8.0 * kScansets * (k - 1); }   // k = 0, 1, 2

// Scene count of footprint i, element e, sample s: dark (100 + 2 e) plus a scene that grows
// across the line.
uint16_t scene_count(int i, int e, int s) { return static_cast<uint16_t>(100 + 2 * e + 20 + 4 * i + s); }

// Changes a fixture may make: to a calibration view (granule index, line, position) before it
// is written, and to a science footprint (line, footprint).
struct fixture_edits {
  std::function<void(int, int, int, vis_calib_footprint&)> view = [](int, int, int, vis_calib_footprint&) {};
  std::function<void(int, int, vis_l1a_footprint&)> footprint = [](int, int, vis_l1a_footprint&) {};
  int science_granule = 240;   // granule number the science product carries
  int science_scansets = kScansets;
  // Applied to the written files (directory) before the run.
  std::function<void(const std::string&)> files = [](const std::string&) {};
};

void set_granule_header(int granule, double start) {
  granhdr_vis = vis_granhdr{};
  granhdr_vesk = vesk_granhdr{};
  granhdr_common& h = granhdr_vis.head;
  h.granule_number = granule;
  h.num_scansets = kScansets;
  h.start_year = 2003, h.start_month = 6, h.start_day = 15;
  h.start_Time = start;
  h.end_Time = start + 8.0 * kScansets;
  std::strcpy(h.instrument, "VIS");
  std::strcpy(h.processing_level, "Level1A");
}

// Writes the calibration product of granule index k and, for the middle one, the science
// product, as version 1 of the identifiers of the installed process-control file.
void write_granule(int k, const fixture_edits& edits) {
  const double start = granule_start(k);
  set_granule_header(kGranules[k], start);
  for (int ss = 1; ss <= kScansets; ++ss)
    for (int scan = 1; scan <= 3; ++scan) {
      const int line = 3 * (ss - 1) + scan - 1;
      for (int p = 0; p < 6; ++p) {
        vis_calib_footprint& v = calib_footprint_data_vis[p][scan - 1][ss - 1];
        v = vis_calib_footprint{};
        v.cal_footprint_TAI = vis_view_time(start, ss, scan - 1, p);
        v.scan_set_number = ss, v.scan_number = scan, v.footprint_index = p;
        for (int e = 0; e < 36; ++e)
          for (int s = 0; s < 8; ++s) v.counts[e / 9][e % 9][s] = static_cast<uint16_t>(p == 4 ? 100 + 2 * e : 1500);
        edits.view(k, line, p, v);
      }
      header_data_vis.nadirTAI = start + 8.0 * (ss - 1) + 8.0 / 3.0 * (scan - 1) + 1.3;
      xheader_vis.ViSnsrArrTemp = 20.0f;
      int32_t version = 1;
      ASSERT_EQ(write_scanline(ss, scan, kScansets, LID_L1A_VIS_CAL, &sw1aviscal, 0, 0, nullptr, &version), 0);
    }
  if (k != 1) return;
  set_granule_header(edits.science_granule, start);
  granhdr_vis.head.num_scansets = edits.science_scansets;
  for (int ss = 1; ss <= edits.science_scansets; ++ss)
    for (int scan = 1; scan <= 3; ++scan) {
      const int line = 3 * (ss - 1) + scan - 1;
      for (int i = 0; i < 90; ++i) {
        vis_l1a_footprint& f = footprint_data_vis[i];
        f = vis_l1a_footprint{};
        f.geo.Time = start + 8.0 * (ss - 1) + 8.0 / 3.0 * (scan - 1) + (i + 22) * 8.0 / 357.0;
        f.geo.Latitude = 10.0 + 0.05 * line;
        f.geo.Longitude = -140.0 + 0.2 * i;
        f.geo.sun_glint_distance = 30000;
        for (int e = 0; e < 36; ++e)
          for (int s = 0; s < 8; ++s) f.counts[e / 9][e % 9][s] = scene_count(i, e, s);
        edits.footprint(line, i, f);
      }
      int32_t version = 1;
      ASSERT_EQ(write_scanline(ss, scan, edits.science_scansets, LID_L1A_VIS, &sw1avis, 0, 0, nullptr, &version), 0);
    }
}

struct run_result {
  int status = -1;
  std::string log;
  std::string dir;
};

// Writes the three granules into a fresh directory, then runs lumica on the middle one with
// the parameter files; `instrument` is run parameter 1001, `with_params` lists 3009.
class LumicaRun : public ::testing::Test {
 protected:
  void run(const fixture_edits& edits, int instrument = 3, bool with_params = true) {
    char tmpl[] = "/tmp/lumica.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (int k = 0; k < 3; ++k) {
      // One process-control file per granule: each file is version 1 of its identifier.
      test_pcf one;
      one.file("PRODUCT OUTPUT FILES", LID_L1A_VIS_CAL, "cal_" + std::to_string(kGranules[k]) + ".hdf", 1, dir_);
      one.file("PRODUCT OUTPUT FILES", LID_L1A_VIS, "sci_240.hdf", 1, dir_);
      one.install();
      write_granule(k, edits);
    }
    edits.files(dir_);
    test_pcf pcf;
    pcf_dir_ = pcf.dir();
    pcf.keep();
    for (int k = 0; k < 3; ++k) {
      const std::string name = "cal_" + std::to_string(kGranules[k]) + ".hdf";
      pcf.file("PRODUCT INPUT FILES", LID_L1A_VIS_CAL, name, k + 1, dir_, "UR:" + name, name);
    }
    pcf.file("PRODUCT INPUT FILES", LID_L1A_VIS, "sci_240.hdf", 1, dir_, "UR:sci", "sci_240.hdf");
    pcf.output(LID_L1B_VIS, "L1B_VIS_Science.hdf").output(LID_L1B_VIS_QA, "L1B_VIS_QA.hdf");
    if (with_params) pcf.support_input(LID_VIS_CAL_PARAM, "vis_cal.txt");
    pcf.support_input(LID_VIS_QA_PARAM, "vis_qa.txt");
    pcf.file("SUPPORT INPUT FILES", 17213, "VQZ1BVIS.mcf", 1, std::string(SOURCE_DIR) + "/data/mcf");
    pcf.file("SUPPORT INPUT FILES", 17253, "VQZ1BVIQ.mcf", 1, std::string(SOURCE_DIR) + "/data/mcf");
    pcf.write_text("vis_cal.txt", vis_param_text(params_));
    pcf.write_text("vis_qa.txt", vis_qa_text(50.0));
    pcf.param(1001, std::to_string(instrument)).param(1002, "0").param(1003, "0").param(1015, "240");
    pcf.param(1016, std::to_string(kScansets)).param(1021, "test").param(1023, "test");
    pcf.param(10258, "2003-06-15T23:54:01Z").param(10259, "2003-06-15T23:54:33Z");
    pcf.install();
    status_ = spawn_program({std::string(BINARY_DIR) + "/l1bvir/lumica"});
    log_ = pcf.log();
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    if (!pcf_dir_.empty()) std::filesystem::remove_all(pcf_dir_, ec);
    unsetenv("PGS_PC_INFO_FILE");
  }
  std::string product(const char* name) const { return pcf_dir_ + "/" + name; }
  // Reads the science product back into the level-1B buffers from its first line up to line
  // (ss, scan).
  void read_line(int ss, int scan) {
    test_pcf reader;
    reader.file("PRODUCT INPUT FILES", LID_L1B_VIS, "L1B_VIS_Science.hdf", 1, pcf_dir_);
    reader.install();
    int32_t n = kScansets, version = 1;
    for (int i = 1; i <= ss; ++i)
      for (int j = 1; j <= 3 && (i < ss || j <= scan); ++j)
        ASSERT_EQ(read_scanline(i, j, &n, LID_L1B_VIS, &sw1bvis, 0, 0, nullptr, &version), 0);
    read_scanline_close(&sw1bvis);
  }
  int count(pgs_status code) const { return count_code(log_, code); }
  // Places in the status log that hold `text`.
  int logged_text(const std::string& text) const {
    int n = 0;
    for (size_t at = log_.find(text); at != std::string::npos; at = log_.find(text, at + 1)) ++n;
    return n;
  }

  vis_param_values params_;
  std::string dir_, pcf_dir_, log_;
  int status_ = -1;
};

TEST_F(LumicaRun, WritesBothProductsAndCountsAStateTwoFootprintAsBad) {
  fixture_edits edits;
  edits.footprint = [](int line, int i, vis_l1a_footprint& f) {
    if (line == 4 && i == 17) f.geo.state = STATE_ERRONEOUS;
    if (line == 7 && i == 3) f.geo.state = STATE_MISSING;
    if (line == 10 && i == 50) f.counts[2][3][4] = 65534;
  };
  run(edits);
  ASSERT_EQ(status_, 0) << log_;
  EXPECT_EQ(count(L1B_MAIN_COEF_STATUS), 0);
  ASSERT_TRUE(std::filesystem::exists(product("L1B_VIS_QA.hdf")));

  read_line(2, 2);   // line 4
  const granhdr_common& h = granhdr_vis.head;
  EXPECT_EQ(h.NumBadData, 288 + 1);
  EXPECT_EQ(h.NumMissingData, 288);
  EXPECT_EQ(h.NumProcessData, 12 * 90 * 288 - 2 * 288 - 1);
  EXPECT_EQ(h.NumTotalData, 12 * 90 * 288);
  EXPECT_STREQ(h.AutomaticQAFlag, "Passed");   // 99.97 % processed
  EXPECT_EQ(count(QS_FILL_SUMMARY), 1);
  EXPECT_EQ(logged_text("Granule 240: 577 of 311040 radiances are fill (576 of footprints in state 2 or 3, 1 of "
                        "invalid counts)"),
            1)
      << log_;
  EXPECT_STREQ(h.processing_level, "level1B");
  EXPECT_STREQ(granhdr_vis.granules_present, "All");
  EXPECT_EQ(radiance_data_vis[17].geo.state, STATE_ERRONEOUS);
  EXPECT_EQ(radiance_data_vis[17].radiances[1][1][1], -9999.0f);
  EXPECT_EQ(radiance_data_vis[17].bright_index, -1);
  // Constant dark level: the offsets are 100 + 2 e, the radiances G (count - O).
  const double t = granule_start(0);   // first view of the earliest granule
  for (int e : {0, 19, 35}) {
    const int c = e / 9, d = e % 9;
    EXPECT_NEAR(xheader_vis.offset[c][d], 100 + 2 * e, 1e-3);
    const float g = static_cast<float>(params_.g0[e] / (params_.frac[c] + (1 - params_.frac[c]) *
                                                                               std::exp(-(t - params_.ref_tai) / params_.t0[c])));
    EXPECT_FLOAT_EQ(granhdr_vis.gain[c][d], g);
    EXPECT_FLOAT_EQ(radiance_data_vis[60].radiances[c][d][5], g * (scene_count(60, e, 5) - (100.0f + 2 * e)));
  }
  // The line of the bad count.
  read_line(4, 2);
  EXPECT_EQ(radiance_data_vis[50].radiances[2][3][4], -9999.0f);
  EXPECT_NE(radiance_data_vis[50].radiances[2][3][5], -9999.0f);
}

// A neighbour whose blackbody views break the time step is left out as if it were absent:
// the granule is calibrated from the other two.
TEST_F(LumicaRun, ANeighbourWhoseViewsBreakTheirTimeStepIsLeftOut) {
  fixture_edits edits;
  // The previous granule's blackbody view of line 5 is 2 s late.
  edits.view = [](int k, int line, int p, vis_calib_footprint& v) {
    if (k == 0 && line == 5 && p == 4) v.cal_footprint_TAI += 2.0;
  };
  run(edits);
  ASSERT_EQ(status_, 0) << log_;
  EXPECT_EQ(count(L1BVIR_CAL_UNTIMED), 1);
  EXPECT_EQ(logged_text("Previous granule 239: calibration view 5 of line 6 "), 1) << log_;
  EXPECT_EQ(count(L1BVIR_VIEW_TIMING), 0);
  EXPECT_EQ(count(L1B_MAIN_COEF_STATUS), 0);
  EXPECT_EQ(count(L1B_MAIN_CALIBRATE), 0);
  read_line(3, 1);
  EXPECT_STREQ(granhdr_vis.granules_present, "Next");
  const granhdr_common& h = granhdr_vis.head;
  EXPECT_EQ(h.NumProcessData, 12 * 90 * 288);
  EXPECT_STREQ(h.AutomaticQAFlag, "Passed");
  EXPECT_NEAR(xheader_vis.offset[1][1], 100 + 2 * 10, 1e-3);
  EXPECT_NE(radiance_data_vis[45].radiances[0][0][0], -9999.0f);
}

// The current granule's own blackbody views off their time step: no offsets for it.
TEST_F(LumicaRun, CurrentBlackbodyViewsOffTheirTimeStepLeaveTheGranuleWithoutRadiances) {
  fixture_edits edits;
  edits.view = [](int k, int line, int p, vis_calib_footprint& v) {
    if (k == 1 && line == 5 && p == 4) v.cal_footprint_TAI += 2.0;
  };
  run(edits);
  ASSERT_EQ(status_, 0) << log_;
  EXPECT_EQ(count(L1BVIR_CAL_UNTIMED), 0);
  EXPECT_EQ(count(L1BVIR_VIEW_TIMING), 1);
  EXPECT_EQ(count(L1B_MAIN_COEF_STATUS), 1);
  EXPECT_EQ(count(L1B_MAIN_CALIBRATE), 12);   // every line reports its failed calibration
  EXPECT_GE(count(L1BVIR_VIS_NO_OFFSETS), 12);
  read_line(3, 1);
  const granhdr_common& h = granhdr_vis.head;
  EXPECT_EQ(h.NumBadData, 12 * 90 * 288);
  EXPECT_EQ(h.NumProcessData, 0);
  EXPECT_STREQ(h.AutomaticQAFlag, "Failed");
  for (int i : {0, 45, 89}) {
    EXPECT_EQ(radiance_data_vis[i].radiances[0][0][0], -9999.0f);
    EXPECT_EQ(radiance_data_vis[i].radiances[3][8][7], -9999.0f);
    EXPECT_EQ(radiance_data_vis[i].bright_index, -1);
    EXPECT_EQ(radiance_data_vis[i].inhomo_index, -1);
  }
  EXPECT_EQ(xheader_vis.offset[1][1], -9999.0f);
  EXPECT_EQ(xheader_vis.NeN[1][1], -9999.0f);
}

// Without the current granule's level-1A science product (another granule's in its place,
// such as the next one's) nothing of the granule can be calibrated: the run ends.
TEST_F(LumicaRun, WithoutTheGranulesScienceProductTheRunEnds) {
  for (int science : {7, 1}) {
    fixture_edits edits;
    edits.science_granule = science;
    run(edits);
    EXPECT_EQ(status_, 1) << science << log_;
    EXPECT_EQ(count(L1B_MAIN_NO_SCIENCE), 1) << science;
    EXPECT_EQ(count(L1B_MAIN_STEP_FAILED), 1) << log_;
    EXPECT_FALSE(std::filesystem::exists(product("L1B_VIS_Science.hdf"))) << science;
    TearDown();
  }
}

// Damaged level-1A files (here a run of 0xFF bytes over the data-descriptor block): a
// neighbour is left out with a warning that names it, a damaged current granule ends the run
// with its message; never a signal.
TEST_F(LumicaRun, ADamagedNeighbourIsLeftOutAndADamagedCurrentGranuleEndsTheRun) {
  const struct {
    const char* file;
    int status;
    const char* present;
  } cases[] = {{"cal_1.hdf", 0, "Prev"}, {"cal_239.hdf", 0, "Next"}, {"cal_240.hdf", 1, ""}, {"sci_240.hdf", 1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fixture_edits edits;
    edits.files = [&](const std::string& dir) {
      std::fstream f(dir + "/" + c.file, std::ios::in | std::ios::out | std::ios::binary);
      const std::string ff(120, '\xff');
      f.seekp(4);
      f.write(ff.data(), static_cast<std::streamsize>(ff.size()));
    };
    run(edits);
    EXPECT_EQ(status_, c.status) << log_;
    EXPECT_GE(logged_text(std::string(c.file) + " is damaged ("), 1) << log_;
    EXPECT_GE(logged_text("block at byte 4 "), 1) << log_;
    if (c.status == 0) {
      read_line(1, 1);
      EXPECT_STREQ(granhdr_vis.granules_present, c.present);
      EXPECT_STREQ(granhdr_vis.head.AutomaticQAFlag, "Passed");
    } else {
      EXPECT_EQ(count(L1B_MAIN_STEP_FAILED), 1) << log_;
      EXPECT_FALSE(std::filesystem::exists(product("L1B_VIS_Science.hdf")));
    }
    TearDown();
  }
}

TEST_F(LumicaRun, TheGranuleOfTheCalibrationViewsIsWrittenWhateverTheScienceFileHolds) {
  const struct {
    int scansets, missing_lines;
  } cases[] = {{3, 3}, {5, 0}};
  for (const auto& c : cases) {
    fixture_edits edits;
    edits.science_scansets = c.scansets;
    run(edits);
    ASSERT_EQ(status_, 0) << log_;
    EXPECT_EQ(count(L1B_MAIN_L1A_SCANSETS), 1) << c.scansets;
    EXPECT_EQ(count(L1B_MAIN_L1A_READ), c.missing_lines) << c.scansets;
    read_line(kScansets, 3);
    EXPECT_EQ(granhdr_vis.head.num_scansets, kScansets) << c.scansets;
    EXPECT_EQ(granhdr_vis.head.NumMissingData, c.missing_lines * 90 * 288) << c.scansets;
    EXPECT_EQ(granhdr_vis.head.NumTotalData, 12 * 90 * 288) << c.scansets;
    TearDown();
  }
}

TEST_F(LumicaRun, RunsThatCannotCalibrateEndWithStatusOne) {
  const struct {
    const char* what;
    int instrument;
    bool with_params;
    pgs_status code;
  } cases[] = {
      {"run parameter 1001 names the infrared spectrometer", 1, true, L1B_MAIN_WRONG_INSTRUMENT},
      {"no calibration parameter file", 3, false, L1BVIR_FILE_OPEN},
  };
  for (const auto& c : cases) {
    run(fixture_edits{}, c.instrument, c.with_params);
    EXPECT_EQ(status_, 1) << c.what;
    EXPECT_EQ(count(c.code), 1) << c.what;
    EXPECT_FALSE(std::filesystem::exists(product("L1B_VIS_Science.hdf"))) << c.what;
    TearDown();
  }
}

TEST(LumicaDriver, TheSceneAnalysisStartsAtTheFirstLineAndEndsAtTheLast) {
  for (int scansets : {1, 2, 45}) {
    int first = 0, last = 0, other = 0;
    for (int ss = 1; ss <= scansets; ++ss)
      for (int scan = 1; scan <= 3; ++scan) {
        const int lifecycle = l1b_scene_lifecycle(ss, scan, scansets);
        if (lifecycle == 1) {
          ++first;
          EXPECT_TRUE(ss == 1 && scan == 1);
        } else if (lifecycle == 2) {
          ++last;
          EXPECT_TRUE(ss == scansets && scan == 3);
        } else {
          ++other;
          EXPECT_EQ(lifecycle, 0);
        }
      }
    EXPECT_EQ(first, 1) << scansets;
    EXPECT_EQ(last, 1) << scansets;
    EXPECT_EQ(other, 3 * scansets - 2) << scansets;
  }
}

}  // namespace
