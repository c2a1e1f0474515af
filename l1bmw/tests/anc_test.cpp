// The ancillary calibration files: files written by the independent synthesiser
// (tools/mwanc) read back whole, every section's failure with its code, and the shapes that
// depend on the file's own counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mw_anc.h"
#include "mw_instrument.h"
#include "radiation.h"
#include "status_codes.h"
#include "mwanc_synth.h"
#include "pge.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

// The three files of the options' instrument written into the test's folder and listed.
void install(test_pcf& pcf, const mwanc_options& o) {
  std::string paths;
  ASSERT_EQ(mwanc_write(o, pcf.dir(), &paths), "");
  std::istringstream in(paths);
  int lid;
  std::string path;
  while (in >> lid >> path) pcf.support_input(lid, path.substr(path.rfind('/') + 1));
  pcf.install();
}

class AncTest : public ::testing::Test {
 protected:
  void TearDown() override {
    disposeAncData(anc_);
    print_Level1B = 0;
    mwSetInstrument(&mw_amsu);
  }
  pgs_status read(const mwanc_options& o, int print_level = 0) {
    mwSetInstrument(o.instrument == 2 ? &mw_hsb : &mw_amsu);
    print_Level1B = print_level;
    install(pcf_, o);
    return getAncData(anc_, &w_);
  }
  test_pcf pcf_;
  static mwAncData storage_;
  mwAncData* anc_ = &storage_;
  scanWindow w_{};
};
mwAncData AncTest::storage_;

// The numbers of the line after `tag` in a text.
std::vector<double> line_after(const std::string& text, const std::string& tag, int skip = 0) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line == tag) break;
  for (int i = 0; i <= skip; ++i) std::getline(in, line);
  std::istringstream ls(line);
  std::vector<double> v;
  double x;
  while (ls >> x) v.push_back(x);
  return v;
}

TEST_F(AncTest, AmsuFilesReadBackWhole) {
  mwanc_options o;
  o.identity_sidelobes = false;
  o.nhw_smooth = 3;
  o.nhw_deconv = 2;
  o.apply_corr = 1;
  ASSERT_EQ(read(o), 0);
  EXPECT_EQ(w_.nHwSmooth, 3);
  EXPECT_EQ(w_.nHwDeconv, 2);
  EXPECT_EQ(w_.ringSize, 11);
  const std::string main = mwanc_main_text(o), sl = mwanc_sidelobe_text(o), sv = mwanc_spacesl_text(o);

  EXPECT_STREQ(anc_->spaceCal.version, "v1");
  EXPECT_DOUBLE_EQ(anc_->spaceCal.coldSpaceT, 2.73);
  const std::vector<double> fit1 = line_after(main, "svMoonCorrfit"), fit15 = line_after(main, "svMoonCorrfit", 14);
  EXPECT_DOUBLE_EQ(anc_->spaceCal.svMoonCorrfit[0][0], fit1[0]);
  EXPECT_DOUBLE_EQ(anc_->spaceCal.svMoonCorrfit[14][1], fit15[1]);
  EXPECT_EQ(anc_->geoThresh.glintThreshold, 50u);
  EXPECT_DOUBLE_EQ(anc_->geoThresh.landThreshold, 0.9);
  // One angle per device, for both of its views; the space positions in file order.
  EXPECT_DOUBLE_EQ(anc_->calAng.view[0][0].bb.nominal, 178.0);
  EXPECT_DOUBLE_EQ(anc_->calAng.view[1][1].bb.nominal, 178.1);
  EXPECT_DOUBLE_EQ(anc_->calAng.view[2][1].svPos[0].nominal, 83.2);
  EXPECT_DOUBLE_EQ(anc_->calAng.view[2][0].svPos[3].nominal, 89.2);
  EXPECT_DOUBLE_EQ(anc_->calAng.view[1][0].svPos[2].deltaHW, 1.0);
  EXPECT_DOUBLE_EQ(anc_->nedt.nominal[13], 1.2);
  EXPECT_DOUBLE_EQ(anc_->freq.centerFreqGHz[14], 89.0);
  EXPECT_DOUBLE_EQ(anc_->freq.dMHzSideband[12][1], 10.0);
  EXPECT_DOUBLE_EQ(anc_->freq.bandwidthMHz[4][1], 170.0);
  EXPECT_DOUBLE_EQ(anc_->wavenumber[0], 23.8 / GHZ_PER_WAVENUMBER_1969);
  EXPECT_DOUBLE_EQ(anc_->bb.emisVal[7], 0.9999);
  // Warm PRTs of the devices: 5, 5, 7 rows after the receiver and nominal rows.
  EXPECT_EQ(anc_->prtLim.dev[0].numWarmPrts, 5u);
  EXPECT_EQ(anc_->prtLim.dev[2].numWarmPrts, 7u);
  EXPECT_DOUBLE_EQ(anc_->prtLim.dev[2].warmPrt[6].maxDevAcrossSL, 1.0);
  EXPECT_DOUBLE_EQ(anc_->prtLim.dev[1].rPRTNominal.min, 280.0);
  EXPECT_EQ(anc_->calCntLim.cold[14].max, 65533u);
  EXPECT_DOUBLE_EQ(anc_->calCntLim.warm[0].smThresh, 0.6);
  // Reference temperatures: A1-1 has two oscillator sets; the blocks end with the second set
  // of channels 9-14.
  EXPECT_DOUBLE_EQ(anc_->recInterp.refTVal[0][1][1][2], 312.0);
  EXPECT_DOUBLE_EQ(anc_->recInterp.refTVal[2][0][0][0], 285.0);
  const std::vector<double> bias1 = line_after(main, "BeginWarmT"), bias9b = line_after(main, "BeginWarmT", 15);
  const std::vector<double> nl14b = line_after(main, "BeginNonLin", 20);
  EXPECT_DOUBLE_EQ(anc_->recInterp.warmTBiasVal[0][0][0], bias1[0]);
  EXPECT_DOUBLE_EQ(anc_->recInterp.warmTBiasVal[8][1][2], bias9b[2]);
  EXPECT_DOUBLE_EQ(anc_->recInterp.nlCoefVal[13][1][1], nl14b[1]);
  EXPECT_DOUBLE_EQ(anc_->tErrSys.val[3][2], 0.22);
  EXPECT_DOUBLE_EQ(anc_->tErrNonLin.val[14][3], 0.16);

  // Sidelobes: gains by block and footprint, offsets per channel, 5 x 5 weights.
  const std::vector<double> fp0 = line_after(sl, "BeginBlock2"), add = line_after(sl, "BeginBlock2", 30);
  EXPECT_DOUBLE_EQ(anc_->farSL.mult[10][0], fp0[0]);
  EXPECT_DOUBLE_EQ(anc_->farSL.mult[14][0], fp0[4]);
  EXPECT_DOUBLE_EQ(anc_->farSL.add[6], add[6]);
  EXPECT_EQ(anc_->nearSL.corrApplyFlag, 1u);
  const std::vector<double> ch2 = line_after(sl, "BeginCh2", 5 * 3 + 4);   // footprint 4, last row
  EXPECT_DOUBLE_EQ(anc_->nearSL.deconv[1][3][4][0], ch2[0]);
  EXPECT_DOUBLE_EQ(anc_->nearSL.deconv[1][3][4][4], ch2[4]);
  // Space view: 19 latitudes 10 degrees apart; errors from the second section.
  EXPECT_EQ(anc_->spaceSL.nLat, 19u);
  EXPECT_DOUBLE_EQ(anc_->spaceSL.tab[3][14][0].lat, -90.0);
  EXPECT_DOUBLE_EQ(anc_->spaceSL.tab[0][0][10].lat, 10.0);
  EXPECT_DOUBLE_EQ(anc_->spaceSL.tab[2][5][18].lat, 90.0);
  const std::vector<double> corr = line_after(sv, "BeginPos1", 2);
  const std::vector<double> err = line_after(sv.substr(sv.find("BeginSpaceSLInterpErr")), "BeginPos3", 1);
  EXPECT_DOUBLE_EQ(anc_->spaceSL.tab[1][2][7].corr, corr[7]);
  EXPECT_DOUBLE_EQ(anc_->spaceSL.tab[3][1][18].err, err[18]);
  expect_clean_log(pcf_);
}

TEST_F(AncTest, HsbFilesReadBackWhole) {
  mwanc_options o;
  o.instrument = 2;
  ASSERT_EQ(read(o), 0);
  EXPECT_EQ(w_.ringSize, 7);
  // One angle per view.
  EXPECT_DOUBLE_EQ(anc_->calAng.view[0][0].bb.nominal, 170.0);
  EXPECT_DOUBLE_EQ(anc_->calAng.view[0][3].bb.nominal, 171.5);
  EXPECT_DOUBLE_EQ(anc_->calAng.view[0][2].svPos[1].nominal, 83.0);
  EXPECT_DOUBLE_EQ(anc_->freq.centerFreqGHz[0], 150.0);
  EXPECT_DOUBLE_EQ(anc_->freq.dMHzSideband[3][0], 7000.0);
  EXPECT_EQ(anc_->prtLim.dev[0].numWarmPrts, 7u);
  EXPECT_DOUBLE_EQ(anc_->recInterp.refTVal[0][0][1][0], 286.0);
  // Identity sidelobes: no gain, weight 1 at the centre of every 3 x 3 matrix.
  EXPECT_DOUBLE_EQ(anc_->farSL.mult[3][89], 0.0);
  EXPECT_DOUBLE_EQ(anc_->nearSL.deconv[3][89][1][1], 1.0);
  EXPECT_DOUBLE_EQ(anc_->nearSL.deconv[3][89][0][1], 0.0);
  EXPECT_EQ(anc_->nearSL.corrApplyFlag, 0u);
}

// Every way a section can be wrong, with the code the run reports.
TEST_F(AncTest, EachSectionFailsWithItsCode) {
  struct failure {
    int instrument;
    const char* tag;            // written wrongly (or null)
    void (*change)(mwanc_options&);
    pgs_status code;
    pgs_status detail;          // a further message of the case (0: a wrong tag, 99954202)
  };
  const failure cases[] = {
      {0, "BeginSpaceCal", nullptr, MW_ANC_SPACECAL, 0},
      {0, "svMoonCorrfit", nullptr, MW_ANC_SPACECAL, 0},
      {0, "EndSpaceCal", nullptr, MW_ANC_SPACECAL, 0},
      {0, "landThreshold", nullptr, MW_ANC_GEOTHRESH, 0},
      {0, "EndGeoThresholds", nullptr, MW_ANC_GEOTHRESH, 0},
      {0, "BeginCalAngles", nullptr, MW_ANC_CALANG, 0},
      {0, "EndCalAngles", nullptr, MW_ANC_CALANG, 0},
      {0, "EndNeDT", nullptr, MW_ANC_NEDT, 0},
      {0, "BeginFreqData", nullptr, MW_ANC_FREQDATA, 0},
      {0, "EndBBData", nullptr, MW_ANC_BBDATA, 0},
      {0, "BeginA1-2", nullptr, MW_ANC_PRTLIM, 0},
      {0, "BeginPRT", nullptr, MW_ANC_PRTLIM, 0},
      {0, "EndPRTLim", nullptr, MW_ANC_PRTLIM, 0},
      {0, nullptr, [](mwanc_options& o) { o.num_warm_prts = 8; }, MW_ANC_PRTLIM, MW_ANC_BOUND},
      {0, "nHwSmooth", nullptr, MW_ANC_CALCNTLIM, 0},
      {0, "BeginCold", nullptr, MW_ANC_CALCNTLIM, 0},
      {0, nullptr, [](mwanc_options& o) { o.nhw_smooth = 406; }, MW_ANC_CALCNTLIM, MW_ANC_BOUND},
      {0, "NumRefT", nullptr, MW_ANC_RECINTERP, 0},
      {0, nullptr, [](mwanc_options& o) { o.numreft = 4; }, MW_ANC_RECINTERP, MW_ANC_NUMREFT},
      {0, "BeginWarmT", nullptr, MW_ANC_RECINTERP, 0},
      {0, "EndRecInterp", nullptr, MW_ANC_RECINTERP, 0},
      {0, "EndTErrNonLin", nullptr, MW_ANC_TERRNONLIN, 0},
      {0, "BeginTErrSys", nullptr, MW_ANC_TERRSYS, 0},
      {0, "NumColumns", nullptr, MW_ANC_FARSL, 0},
      {0, "BeginBlock2", nullptr, MW_ANC_FARSL, 0},
      {0, "EndFarSL", nullptr, MW_ANC_FARSL, 0},
      {0, nullptr, [](mwanc_options& o) { o.num_columns = 0; }, MW_ANC_FARSL, MW_ANC_BOUND},
      {0, "DeconHW", nullptr, MW_ANC_NEARSL, 0},
      {0, "BeginCh15", nullptr, MW_ANC_NEARSL, 0},
      {0, "EndNearSL", nullptr, MW_ANC_NEARSL, 0},
      {0, "BeginSpaceSLInterp", nullptr, MW_ANC_SPACESL, 0},
      {0, "EndSpaceSLInterp", nullptr, MW_ANC_SPACESL, 0},
      {0, "BeginSpaceSLInterpErr", nullptr, MW_ANC_SPACESL, 0},
      {0, "EndSpaceSLInterpErr", nullptr, MW_ANC_SPACESL, 0},
      {0, "NumLatPoints", nullptr, MW_ANC_FARSL, 0},
      {0, "NumTimPoints", nullptr, MW_ANC_FARSL, 0},
      {0, "BeginPos2", nullptr, MW_ANC_FARSL, 0},
      {0, nullptr, [](mwanc_options& o) { o.nlat = 181; }, MW_ANC_FARSL, MW_ANC_BOUND},
      {2, "BeginHSB", nullptr, MW_ANC_PRTLIM, 0},
      {2, "BeginCh4", nullptr, MW_ANC_NEARSL, 0},
      {2, "EndTErrSys", nullptr, MW_ANC_TERRSYS, 0},
  };
  for (const failure& c : cases) {
    SCOPED_TRACE(c.tag ? c.tag : std::to_string(c.code));
    test_pcf pcf;
    mwanc_options o;
    o.instrument = c.instrument;
    if (c.tag) o.break_tag = c.tag;
    if (c.change) c.change(o);
    mwSetInstrument(c.instrument == 2 ? &mw_hsb : &mw_amsu);
    install(pcf, o);
    scanWindow w{};
    EXPECT_EQ(getAncData(anc_, &w), MW_RUN_FATAL);
    // The section's code once, the file's failure once, and the cause.
    EXPECT_EQ(logged(pcf, c.code), 1);
    EXPECT_EQ(logged(pcf, MW_ANC_READ), 1);
    if (c.tag) {
      EXPECT_EQ(logged(pcf, MW_ANC_TAG_MISMATCH, std::string("Expected the tag ") + c.tag + ", found \"" + c.tag + "X\""),
                1);
    } else {
      EXPECT_EQ(logged(pcf, c.detail), 1);
    }
    // Nothing of a failed reading stays allocated, and the window is not set.
    for (int ch = 0; ch < MW_MAX_CH; ++ch) EXPECT_EQ(anc_->nearSL.deconv[ch][0], nullptr);
    EXPECT_EQ(w.ringSize, 0);
    expect_clean_log(pcf);
  }
}

// Replaces word `word` (0-based) of the line `offset` lines after the first line equal to
// `anchor` in the file at `path`.
void edit_word(const std::string& path, const std::string& anchor, int offset, int word, const std::string& value) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  size_t at = 0;
  while (at < lines.size() && lines[at] != anchor) ++at;
  ASSERT_LT(at + offset, lines.size()) << anchor;
  std::istringstream words(lines[at + offset]);
  std::vector<std::string> w;
  for (std::string x; words >> x;) w.push_back(x);
  ASSERT_LT(static_cast<size_t>(word), w.size()) << lines[at + offset];
  w[word] = value;
  std::string joined;
  for (const std::string& x : w) joined += (joined.empty() ? "" : " ") + x;
  lines[at + offset] = joined;
  std::ofstream out(path);
  for (const std::string& l : lines) out << l << '\n';
}

// Values outside their physical range end the run in the parameter reader with the file, the
// item and the last lines read (a cold-space temperature of 1e30, a centre frequency or an emissivity of 0, a
// space-view sidelobe correction of 1e19 would put NaN, infinity or absurd temperatures into
// the products); limits out of order fail their section.
TEST_F(AncTest, ValuesOutsideTheirPhysicalRangeAreRefused) {
  const struct {
    const char* file;   // "calib", "sidelobe", "spacesl"
    const char* anchor;
    int offset, word;
    const char* value;
    const char* item;   // the item the reader names (PARAM_DOUBLE_RANGE), or null
    pgs_status section; // the section that fails instead
  } cases[] = {
      {"calib", "coldSpaceT", 1, 0, "1e30", "coldSpaceT", 0},
      {"calib", "coldSpaceT", 1, 0, "0", "coldSpaceT", 0},
      {"calib", "BeginFreqData", 3, 0, "0", "centerFreqGHz", 0},
      {"calib", "BeginBBData", 3, 2, "0", "emisVal", 0},
      {"calib", "BeginBBData", 3, 2, "1.5", "emisVal", 0},
      {"calib", "BeginNeDT", 3, 0, "0", "nominal", 0},
      {"calib", "waterThreshold", 1, 0, "5", "waterThreshold", 0},
      {"sidelobe", "BeginBlock0", 1, 0, "1e19", "farSL[0]", 0},
      {"spacesl", "BeginPos0", 1, 0, "1e19", "spaceSLCorr[0]", 0},
      {"spacesl", "BeginPos3", 1, 0, "-1", nullptr, 0},   // (a correction may be negative)
      {"calib", "BeginPRT", 1, 0, "400", nullptr, MW_ANC_PRTLIM},
      {"calib", "NumRefT", 3, 1, "285", nullptr, MW_ANC_RECINTERP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.anchor) + " " + c.value);
    test_pcf pcf;
    mwanc_options o;
    mwSetInstrument(&mw_amsu);
    install(pcf, o);
    const std::string path = pcf.path(std::string("amsu_") + c.file + ".txt");
    ASSERT_NO_FATAL_FAILURE(edit_word(path, c.anchor, c.offset, c.word, c.value));
    scanWindow w{};
    if (c.item) {
      EXPECT_EXIT(getAncData(anc_, &w), ::testing::ExitedWithCode(1), "");
      const std::string file = c.file;
      const std::string lid = file == "calib" ? "3501" : file == "sidelobe" ? "3502" : "3504";
      EXPECT_EQ(logged(pcf, PARAM_DOUBLE_RANGE, "logical_id " + lid + "): " + c.item + " must lie in"), 1)
          << pcf.log();
    } else if (c.section) {
      EXPECT_EQ(getAncData(anc_, &w), MW_RUN_FATAL);
      EXPECT_EQ(logged(pcf, MW_ANC_ORDER), 1) << pcf.log();
      EXPECT_EQ(logged(pcf, c.section), 1);
      EXPECT_EQ(logged(pcf, MW_ANC_READ, path), 1) << pcf.log();
    } else {
      EXPECT_EQ(getAncData(anc_, &w), 0) << pcf.log();
    }
    disposeAncData(anc_);
  }
}

TEST_F(AncTest, MissingFileIsReportedByName) {
  mwSetInstrument(&mw_amsu);
  mwanc_options o;
  std::string paths;
  ASSERT_EQ(mwanc_write(o, pcf_.dir(), &paths), "");
  pcf_.support_input(3501, "amsu_calib.txt").support_input(3504, "amsu_spacesl.txt").install();
  EXPECT_EQ(getAncData(anc_, &w_), MW_RUN_FATAL);
  EXPECT_EQ(logged(pcf_, MW_ANC_OPEN), 1);
  EXPECT_EQ(logged(pcf_, MW_ANC_OPEN, "(no filename for lid 3502"), 1);
  EXPECT_EQ(logged(pcf_, MW_ANC_READ), 0);
}

// The far-sidelobe blocks: any column count describes the same table.
TEST_F(AncTest, FarSidelobeColumnLayoutsGiveTheSameTable) {
  static double reference[MW_MAX_CH][MW_MAX_FP];
  const struct {
    int columns;
    int blocks;
  } cases[] = {{15, 1}, {1, 15}, {20, 1}, {4, 4}, {7, 3}};
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    test_pcf pcf;
    mwanc_options o;
    o.identity_sidelobes = false;
    o.num_columns = c.columns;
    const std::string text = mwanc_sidelobe_text(o);
    EXPECT_NE(text.find("BeginBlock" + std::to_string(c.blocks - 1) + "\n"), std::string::npos);
    EXPECT_EQ(text.find("BeginBlock" + std::to_string(c.blocks) + "\n"), std::string::npos);
    mwSetInstrument(&mw_amsu);
    install(pcf, o);
    scanWindow w{};
    ASSERT_EQ(getAncData(anc_, &w), 0);
    EXPECT_EQ(anc_->farSL.numCols, static_cast<uint32_t>(c.columns));
    if (first) std::memcpy(reference, anc_->farSL.mult, sizeof reference);
    for (int ch = 0; ch < 15; ++ch)
      for (int f = 0; f < 30; ++f) ASSERT_DOUBLE_EQ(anc_->farSL.mult[ch][f], reference[ch][f]) << ch << " " << f;
    EXPECT_NE(anc_->farSL.mult[14][29], anc_->farSL.mult[0][29]);
    first = false;
    disposeAncData(anc_);
  }
}

TEST_F(AncTest, ShapesFollowTheFileCounts) {
  // nHwDeconv 0: one weight per channel and footprint; nLat 2: the poles.
  mwanc_options o;
  o.nhw_deconv = 0;
  o.nhw_smooth = 0;
  o.nlat = 2;
  o.num_warm_prts = 0;
  ASSERT_EQ(read(o), 0);
  EXPECT_EQ(w_.ringSize, 1);
  EXPECT_DOUBLE_EQ(anc_->nearSL.deconv[14][29][0][0], 1.0);
  EXPECT_DOUBLE_EQ(anc_->spaceSL.tab[0][0][0].lat, -90.0);
  EXPECT_DOUBLE_EQ(anc_->spaceSL.tab[3][14][1].lat, 90.0);
  // No warm-PRT rows at all.
  EXPECT_EQ(anc_->prtLim.dev[1].numWarmPrts, 0u);
  EXPECT_DOUBLE_EQ(anc_->prtLim.dev[1].wPRTNominal.max, 310.0);
}

TEST_F(AncTest, OneAndZeroLatitudesAreReadWithoutDividingByZero) {
  for (int nlat : {0, 1, 180}) {
    SCOPED_TRACE(nlat);
    test_pcf pcf;
    mwanc_options o;
    o.nlat = nlat;
    mwSetInstrument(&mw_amsu);
    install(pcf, o);
    scanWindow w{};
    ASSERT_EQ(getAncData(anc_, &w), 0);
    EXPECT_EQ(anc_->spaceSL.nLat, static_cast<uint32_t>(nlat));
    if (nlat == 1) {
      EXPECT_DOUBLE_EQ(anc_->spaceSL.tab[0][0][0].lat, -90.0);
    }
    if (nlat == 180) {
      EXPECT_NEAR(anc_->spaceSL.tab[0][0][179].lat, 90.0, 1e-12);
    }
    for (int m = 0; m < nlat; ++m) EXPECT_TRUE(std::isfinite(anc_->spaceSL.tab[1][1][m].lat));
    disposeAncData(anc_);
  }
}

// Words the parameter reader itself refuses end the run there (status 1).
TEST_F(AncTest, WordsTheReaderRefusesEndTheRun) {
  const struct {
    const char* what;
    void (*change)(mwanc_options&);
  } cases[] = {
      // Only one oscillator set for A1-1: the word "BeginWarmT" arrives where a reference
      // temperature is expected.
      {"one oscillator set", [](mwanc_options& o) { o.one_osc_set = true; }},
      {"version word of 16 characters", [](mwanc_options& o) { o.version = "v123456789abcdef"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_pcf pcf;
    mwanc_options o;
    c.change(o);
    mwSetInstrument(&mw_amsu);
    install(pcf, o);
    scanWindow w{};
    EXPECT_EXIT(getAncData(anc_, &w), ::testing::ExitedWithCode(1), "");
  }
  // HSB has no second oscillator set: the first option changes nothing there, and a version
  // word of 15 characters is accepted.
  test_pcf pcf;
  mwanc_options o;
  o.instrument = 2;
  o.one_osc_set = true;
  o.version = "v123456789abcde";
  mwSetInstrument(&mw_hsb);
  install(pcf, o);
  scanWindow w{};
  EXPECT_EQ(getAncData(anc_, &w), 0);
  EXPECT_STREQ(anc_->spaceSL.version, "v123456789abcde");
}

TEST_F(AncTest, PrintLevelsGateTheValueLogs) {
  const struct {
    int level;
    int sections, versions, smooth, rows_freq;
  } cases[] = {{0, 0, 0, 0, 0}, {2, 15, 0, 1, 0}, {3, 15, 14, 1, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    test_pcf pcf;
    mwanc_options o;
    mwSetInstrument(&mw_amsu);
    print_Level1B = c.level;
    install(pcf, o);
    scanWindow w{};
    ASSERT_EQ(getAncData(anc_, &w), 0);
    EXPECT_EQ(logged(pcf, MW_ANC_READING), c.level >= 1 ? 1 : 0);
    EXPECT_EQ(logged(pcf, MW_ANC_SECTION), c.sections);
    EXPECT_EQ(logged(pcf, MW_ANC_VERSION), c.versions);
    EXPECT_EQ(logged(pcf, MW_ANC_NHW_SMOOTH, "nHwSmooth: 2 scans"), c.smooth);
    EXPECT_EQ(logged(pcf, MW_ANC_NHW_DECONV, "nHwDeconv: 1 scans"), c.smooth);
    EXPECT_EQ(logged(pcf, MW_ANC_ROW_FREQ), c.rows_freq);
    EXPECT_EQ(logged(pcf, MW_ANC_ROW_FREQ, "FreqData, channel 15: 89 0 0 2000 0"), c.rows_freq ? 1 : 0);
    expect_clean_log(pcf);
    disposeAncData(anc_);
  }
}

}  // namespace
