// micraca and humica end to end on level-1A granules made by the level-1A program
// (tools/mw_granules.sh, run once as the test fixture), with ancillary files from the
// independent synthesiser: the pass and slot trace of the scan loop against tables worked
// out by hand, neighbours across the day's wrap, full-size granules, and every fatal end.
#include <gtest/gtest.h>
#include <mfhdf.h>
// (the HDF-EOS header needs the HDF4 one first)
#include <HdfEosDef.h>

#include <filesystem>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../mw_test_log.h"
#include "status_codes.h"
#include "mwanc_synth.h"
#include "series_pcf.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"
#include "test_spawn.h"

namespace {

struct granule {
  std::string start, stop;
  int scansets = 0;
  std::string dir;
};

// The granules of one fixture set ("small": 239, 240, 1, 2 of 2 scan sets; "over": 50 of 2
// and 51 of 46; "series": the series test's 239, 240, 1 of 45).
std::map<int, granule> granules(const std::string& set) {
  std::map<int, granule> out;
  int g;
  granule v;
  if (set != "series") {
    std::ifstream in(std::string(MW_GRANULES) + "/" + set + "/granules.txt");
    while (in >> g >> v.start >> v.stop >> v.scansets >> v.dir) out[g] = v;
    return out;
  }
  // "granule NUMBER START_TAI STOP_TAI FOLDER PRODUCTS", the times as text in FOLDER/granule.txt.
  std::ifstream in(std::string(SERIES_DIR) + "/work/series.txt");
  std::string line, kind, start, stop, folder;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    if (!(ls >> kind >> g >> start >> stop >> folder >> v.dir) || kind != "granule") continue;
    std::ifstream desc(folder + "/granule.txt");
    std::string key, value;
    while (desc >> key >> value) {
      if (key == "start_utc") v.start = value;
      if (key == "stop_utc") v.stop = value;
      if (key == "scansets") v.scansets = std::stoi(value);
    }
    out[g] = v;
  }
  return out;
}

struct run_setup {
  bool hsb = false;             // humica, else micraca
  int param1001 = -1;           // run parameter 1001 (-1: the build's own)
  std::string set = "small";
  int current = 240;
  std::vector<int> listed;      // versions of the level-1A identifier, in this order
  int print_level = 3;
  mwanc_options anc;
};

// Runs the program on a process-control file of its own; returns the exit status.
int run(test_pcf& pcf, run_setup s) {
  const std::map<int, granule> g = granules(s.set);
  EXPECT_EQ(g.count(s.current), 1u) << "granule fixture " << s.set << " is missing";
  if (g.count(s.current) == 0) return -1;
  const granule& cur = g.at(s.current);
  const int inst = s.hsb ? 2 : 0;
  s.anc.instrument = inst;
  std::string paths;
  EXPECT_EQ(mwanc_write(s.anc, pcf.dir(), &paths), "");
  std::istringstream list(paths);
  int lid;
  std::string path;
  while (list >> lid >> path) pcf.support_input(lid, path.substr(path.rfind('/') + 1));
  pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, std::string(SOURCE_DIR) + "/data");
  int version = 1;
  for (int n : s.listed)
    pcf.file("PRODUCT INPUT FILES", s.hsb ? 7122 : 7120, s.hsb ? "L1A_HSB.hdf" : "L1A_AMSU.hdf", version++,
             g.at(n).dir);
  pcf.output(s.hsb ? 7212 : 7210, s.hsb ? "L1B_HSB.hdf" : "L1B_AMSU.hdf");
  pcf.param(1001, std::to_string(s.param1001 >= 0 ? s.param1001 : inst))
      .param(1002, "0")
      .param(1003, std::to_string(s.print_level))
      .param(1015, std::to_string(s.current))
      .param(1016, std::to_string(cur.scansets))
      .param(10258, cur.start)
      .param(10259, cur.stop);
  pcf.install();
  return spawn_program({std::string(BINARY_DIR) + (s.hsb ? "/l1bmw/humica" : "/l1bmw/micraca")});
}

using pass = std::vector<int>;   // i, slot, j, slot, k, slot (slot -1: the stage does not run)

std::vector<pass> trace(const test_pcf& pcf) {
  std::vector<pass> out;
  for (const std::string& line : log_lines(pcf, MW_PASS_TRACE)) {
    pass p(6);
    const size_t at = line.find("Pass i ");
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at, "Pass i %d (slot %d), j %d (slot %d), k %d (slot %d)", &p[0], &p[1], &p[2], &p[3],
                    &p[4], &p[5]) != 6)
      ADD_FAILURE() << line;
    out.push_back(p);
  }
  return out;
}

// The stage labels in log order: "<stage> <granule> <scan set> <scan>".
std::vector<std::string> stages(const test_pcf& pcf) {
  std::vector<std::string> out;
  for (const std::string& line : log_lines(pcf, MW_STAGE_TRACE)) {
    char stage[32], gran[32];
    int ss, sc;
    const size_t at = line.find("Stage \"");
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at, "Stage \"%31[a-z]\": %31s granule, scan set %d, scan %d", stage, gran, &ss, &sc) != 4)
      ADD_FAILURE() << line;
    out.push_back(std::string(stage) + " " + gran + " " + std::to_string(ss) + " " + std::to_string(sc));
  }
  return out;
}

void expect_success(const test_pcf& pcf) {
  EXPECT_EQ(logged(pcf, 0, "PGS_S_SUCCESS"), 1);
  // One summary line of the granule's fill values.
  EXPECT_EQ(logged(pcf, QS_FILL_SUMMARY, "brightness temperatures are fill ("), 1);
  // Every timer phase closed, the table printed once.
  EXPECT_EQ(mnemonic_lines(pcf, "TIMER_TOTALS"), 1);
  EXPECT_EQ(mnemonic_lines(pcf, "TIMER_OPEN_AT_PRINT"), 0);
  EXPECT_EQ(logged(pcf, MW_RUN_FATAL), 0);
  EXPECT_EQ(pcf.log().find(" FATAL "), std::string::npos);
  expect_clean_log(pcf);
}

// AMSU-A, granule 240 of 2 scan sets; its previous granule is 239, its next granule 1.
TEST(Pipeline, AmsuPassesAndSlotsMatchTheHandTables) {
  const struct {
    int nS, nD;
    std::vector<int> listed;
    std::vector<pass> passes;
  } cases[] = {
      // nS = nD = 0: one slot, every pass runs all three stages on one scan, neighbours or not.
      {0, 0, {240}, {{0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0}}},
      {0, 0, {239, 240}, {{0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0}}},
      {0, 0, {1, 240}, {{0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0}}},
      {0, 0, {239, 240, 1}, {{0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0}}},
      // nS = 2, nD = 1: seven slots, slot = (s + 3) mod 7; passes i = -3 .. 4.
      {2, 1, {240},   // neither neighbour: loaded scans 0..1
       {{-3, -1, -5, -1, -6, -1},
        {-2, -1, -4, -1, -5, -1},
        {-1, -1, -3, -1, -4, -1},
        {0, 3, -2, -1, -3, -1},
        {1, 4, -1, -1, -2, -1},
        {2, -1, 0, 3, -1, -1},
        {3, -1, 1, 4, 0, 3},
        {4, -1, 2, -1, 1, 4}}},
      {2, 1, {239, 240},   // previous only: loaded scans -2..1
       {{-3, -1, -5, -1, -6, -1},
        {-2, 1, -4, -1, -5, -1},
        {-1, 2, -3, -1, -4, -1},
        {0, 3, -2, -1, -3, -1},
        {1, 4, -1, 2, -2, -1},
        {2, -1, 0, 3, -1, -1},
        {3, -1, 1, 4, 0, 3},
        {4, -1, 2, -1, 1, 4}}},
      {2, 1, {1, 240},   // next only (granule 1 after 240): loaded scans 0..3
       {{-3, -1, -5, -1, -6, -1},
        {-2, -1, -4, -1, -5, -1},
        {-1, -1, -3, -1, -4, -1},
        {0, 3, -2, -1, -3, -1},
        {1, 4, -1, -1, -2, -1},
        {2, 5, 0, 3, -1, -1},
        {3, 6, 1, 4, 0, 3},
        {4, -1, 2, 5, 1, 4}}},
      {2, 1, {2, 1, 240, 239},   // all, in any version order: loaded scans -2..3
       {{-3, -1, -5, -1, -6, -1},
        {-2, 1, -4, -1, -5, -1},
        {-1, 2, -3, -1, -4, -1},
        {0, 3, -2, -1, -3, -1},
        {1, 4, -1, 2, -2, -1},
        {2, 5, 0, 3, -1, -1},
        {3, 6, 1, 4, 0, 3},
        {4, -1, 2, 5, 1, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "nS " << c.nS << " nD " << c.nD << " versions " << c.listed.size());
    test_pcf pcf;
    run_setup s;
    s.listed = c.listed;
    s.anc.nhw_smooth = c.nS;
    s.anc.nhw_deconv = c.nD;
    ASSERT_EQ(run(pcf, s), 0);
    EXPECT_EQ(trace(pcf), c.passes);
    expect_success(pcf);
  }
}

TEST(Pipeline, StagesNameTheirGranulesAcrossTheWrap) {
  // Granule 1: the previous granule is 240 and the next one 2.
  test_pcf pcf;
  run_setup s;
  s.current = 1;
  s.listed = {240, 1, 2};
  s.anc.nhw_smooth = 2;
  s.anc.nhw_deconv = 1;
  ASSERT_EQ(run(pcf, s), 0);
  const std::vector<std::string> expected = {
      "smoothing preceding 1 1",     "smoothing preceding 2 1",     "smoothing current 1 1",
      "smoothing current 2 1",       "deconvolution preceding 2 1", "smoothing succeeding 1 1",
      "deconvolution current 1 1",   "smoothing succeeding 2 1",    "deconvolution current 2 1",
      "resultant current 1 1",       "deconvolution succeeding 1 1", "resultant current 2 1"};
  EXPECT_EQ(stages(pcf), expected);
  EXPECT_EQ(logged(pcf, MW_L1A_WINDOW, "lines 1 to 6, calibrating lines 3 to 4; 2 scans, first valid -2, last valid 3"),
            1);
  expect_success(pcf);
}

TEST(Pipeline, HsbCountsThreeScansPerScanSet) {
  const struct {
    int nS, nD;
    std::vector<int> listed;
    std::vector<pass> passes;
    std::string first_stage;
  } cases[] = {
      {0, 0, {240},
       {{0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0}, {2, 0, 2, 0, 2, 0}, {3, 0, 3, 0, 3, 0}, {4, 0, 4, 0, 4, 0},
        {5, 0, 5, 0, 5, 0}},
       "smoothing current 1 1"},
      // nS = 1, nD = 0: three slots, slot = (s + 1) mod 3; six scans on either side loaded.
      {1, 0, {239, 240, 1},
       {{-1, 0, -2, -1, -2, -1},
        {0, 1, -1, -1, -1, -1},
        {1, 2, 0, 1, 0, 1},
        {2, 0, 1, 2, 1, 2},
        {3, 1, 2, 0, 2, 0},
        {4, 2, 3, 1, 3, 1},
        {5, 0, 4, 2, 4, 2},
        {6, 1, 5, 0, 5, 0}},
       "smoothing preceding 2 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "nS " << c.nS << " nD " << c.nD);
    test_pcf pcf;
    run_setup s;
    s.hsb = true;
    s.listed = c.listed;
    s.anc.nhw_smooth = c.nS;
    s.anc.nhw_deconv = c.nD;
    ASSERT_EQ(run(pcf, s), 0);
    EXPECT_EQ(trace(pcf), c.passes);
    const std::vector<std::string> st = stages(pcf);
    ASSERT_FALSE(st.empty());
    EXPECT_EQ(st.front(), c.first_stage);
    EXPECT_EQ(st.back(), "resultant current 2 3");
    expect_success(pcf);
  }
}

TEST(Pipeline, BothProgramsRunTheSeriesGranulesToTheEnd) {
  for (bool hsb : {false, true}) {
    SCOPED_TRACE(hsb ? "humica" : "micraca");
    test_pcf pcf;
    run_setup s;
    s.hsb = hsb;
    s.set = "series";
    s.listed = {239, 240, 1};
    s.print_level = 2;
    ASSERT_EQ(run(pcf, s), 0);
    EXPECT_EQ(logged(pcf, MW_L1A_PREV_SCANSETS, "holds 45 scan sets"), 1);
    EXPECT_EQ(logged(pcf, MW_L1A_NEIGHBOUR_MISSING, "next"), 0);
    expect_success(pcf);
  }
}

// The values of the level-1B reader's print-level-3 logs of the ancillary files, in log order
// (the row values after the last ": "; the BB rows without the derived wavenumber; the
// device values of PRTLim by name).
std::vector<double> logged_values(const test_pcf& pcf) {
  std::vector<double> out;
  std::istringstream in(pcf.log());
  std::string line;
  while (std::getline(in, line)) {
    long code = 0;
    for (long c = MW_ANC_VAL_SPACECAL; c <= MW_ANC_ROW_SPACESL && code == 0; ++c)
      if (line.find(code_key(c)) != std::string::npos) code = c;
    if (code == 0) continue;
    std::string body;
    if (code == MW_ANC_VAL_PRTDEV) {
      for (const char* key : {"maxDevInSL ", "maxInconsisPRTs ", "minGoodCount ", "NUM_WARM_PRTS "}) {
        const size_t at = line.find(key);
        if (at != std::string::npos) body += " " + line.substr(at + std::strlen(key), line.find(',', at) - at - std::strlen(key));
      }
    } else {
      body = line.substr(line.rfind(": ") + 2);
      if (code == MW_ANC_ROW_BB) body = body.substr(0, body.find(" (wavenumber"));
    }
    std::istringstream vs(body);
    double v;
    while (vs >> v) out.push_back(v);
  }
  return out;
}

// The numbers of a text file in order, without comments, version words and the counts that
// the reader logs by themselves.
std::vector<double> file_values(const std::string& path) {
  static const std::vector<std::string> counts = {"nHwSmooth", "NumRefT",      "NumColumns",   "DeconHW",
                                                  "ApplyCorr", "NumLatPoints", "NumLonPoints", "NumTimPoints"};
  std::vector<double> out;
  std::ifstream in(path);
  std::string line, word;
  bool skip = false;
  while (std::getline(in, line)) {
    std::istringstream ws(line.substr(0, line.find('#')));
    while (ws >> word) {
      if (skip) {
        skip = false;
        continue;
      }
      if (std::find(counts.begin(), counts.end(), word) != counts.end()) {
        skip = true;
        continue;
      }
      char* end = nullptr;
      const double v = std::strtod(word.c_str(), &end);
      if (end != word.c_str() && *end == '\0') out.push_back(v);
    }
  }
  return out;
}

// The rows the level-1B reader logs (print level 3), by what they hold, against the truth
// arrays of the radiometric model: (channel, ...) per instrument, HSB channels 2-5 as 0-3.
constexpr const char* k_truth_check = R"PY(
import re, sys
import numpy as np
def check(log, truth, inst):
    t = lambda name: np.load(f"{truth}/{inst}_{name}.npy")
    first = 2 if inst == "hsb" else 1
    rows = {}
    for line in open(log):
        if " MW_ANC_" not in line or ": " not in line: continue
        rows.setdefault(line.split()[3], []).append((line, line.rstrip("\n").rsplit(": ", 1)[1]))
    def nums(text): return np.array([float(x) for x in text.split()])
    def close(a, b, what):
        if a.shape != b.shape or not np.allclose(a, b, rtol=2e-9, atol=1e-12):
            sys.exit(f"{what}: read {a} expected {b}")
    n = 0
    for line, body in rows["MW_ANC_ROW_FREQ"]:
        c = int(re.search(r"channel (\d+):", line).group(1)) - first
        close(nums(body)[:1], t("freq_ghz")[c:c + 1], f"centre frequency {c}"); n += 1
    for line, body in rows["MW_ANC_ROW_BB"]:
        c = int(re.search(r"channel (\d+):", line).group(1)) - first
        v = nums(body.split(" (")[0])
        close(v, np.array([t("bb_coef0")[c], t("bb_coef1")[c], t("emis")[c], t("emis_err")[c], t("bb_temp_err")[c]]), f"BB {c}")
        close(np.array([float(re.search(r"wavenumber (\S+) cm-1", line).group(1))]), t("wavenumber")[c:c + 1], f"wavenumber {c}")
        n += 1
    for key, name in (("MW_ANC_ROW_WARMBIAS", "warm_bias"), ("MW_ANC_ROW_NONLIN", "nonlin")):
        for line, body in rows[key]:
            c, o = (int(x) for x in re.search(r"channel (\d+), oscillator set (\d+):", line).groups())
            if o == 0: close(nums(body), t(name)[c - first], f"{name} {c}"); n += 1
    for key, name in (("MW_ANC_ROW_TERRNONLIN", "terr_nonlin"), ("MW_ANC_ROW_TERRSYS", "terr_sys")):
        for line, body in rows[key]:
            c = int(re.search(r"channel (\d+):", line).group(1)) - first
            close(nums(body), t(name)[c], f"{name} {c}"); n += 1
    gain = t("far_gain")
    cols = len(nums(rows["MW_ANC_ROW_FARSL"][0][1]))   # channels of a full block
    for line, body in rows["MW_ANC_ROW_FARSL"]:
        b, f = (int(x) for x in re.search(r"block (\d+), footprint (\d+):", line).groups())
        v = nums(body)
        close(v, gain[b * cols:b * cols + len(v), f - 1], f"far gain {b} {f}"); n += 1
    close(nums(rows["MW_ANC_ROW_FARSL_ADD"][0][1]), t("far_offset"), "far offset")
    near = t("near_weights"); hw = near.shape[2] // 2
    for line, body in rows["MW_ANC_ROW_NEARSL"]:
        c, f, i = (int(x) for x in re.search(r"channel (\d+), footprint (\d+), scan offset (-?\d+):", line).groups())
        close(nums(body), near[c - first, f - 1, i + hw], f"near {c} {f} {i}"); n += 1
    for line, body in rows["MW_ANC_ROW_SPACESL"]:
        kind, k, c = re.search(r"Space-view (\w+), position (\d+), channel (\d+):", line).groups()
        table = t("space_corr" if kind == "corrections" else "space_corr_err")
        close(nums(body), table[int(k), int(c) - first], f"space {kind} {k} {c}"); n += 1
    print(n, "rows checked")
)PY";

// The series' own ancillary files and process-control files (written by the radiometric
// model's file writer, an independent reading of the same layout): both programs read them
// to the end, and every value in the order it was written.
TEST(Pipeline, TheModelsAncillaryFilesAreReadTheSameWay) {
  for (const char* program : {"micraca", "humica"}) {
    SCOPED_TRACE(program);
    // The same file with the logs and products in the test's folder and print level 3.
    test_pcf pcf;
    std::vector<std::string> anc_files;
    const std::string path = series_pcf_copy(pcf, program, true, &anc_files);
    ASSERT_NE(path, "") << "the series' " << program << ".pcf";
    ASSERT_EQ(anc_files.size(), 3u);
    setenv("PGS_PC_INFO_FILE", path.c_str(), 1);
    EXPECT_EQ(spawn_program({std::string(BINARY_DIR) + "/l1bmw/" + program}), 0);
    expect_success(pcf);
    std::vector<double> written;
    for (const std::string& f : anc_files) {
      const std::vector<double> v = file_values(f);
      written.insert(written.end(), v.begin(), v.end());
    }
    const std::vector<double> read = logged_values(pcf);
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i)
      ASSERT_NEAR(read[i], written[i], 1e-9 * std::max(1.0, std::fabs(written[i]))) << "value " << i;
    // Where each value went: the labelled rows of the log against the model's truth (numpy).
    bool ok = false;
    const std::string out = run_python(std::string(k_truth_check) + "check('" + pcf.dir() + "/LogStatus', '" +
                                           SERIES_DIR + "/work/truth', '" + (program[0] == 'h' ? "hsb" : "amsu") +
                                           "')\n",
                                       &ok);
    EXPECT_TRUE(ok) << out;
    // Every channel's rows, and a near-sidelobe row per channel and footprint.
    EXPECT_EQ(out, program[0] == 'h' ? "506 rows checked\n" : "690 rows checked\n");
  }
}

TEST(Pipeline, OversizeNeighbourIsLeftOut) {
  // Granule 51 holds 46 scan sets: as the next granule of 50 it is refused and the run goes on.
  test_pcf pcf;
  run_setup s;
  s.set = "over";
  s.current = 50;
  s.listed = {50, 51};
  s.anc.nhw_smooth = 1;
  s.anc.nhw_deconv = 0;
  ASSERT_EQ(run(pcf, s), 0);
  EXPECT_EQ(logged(pcf, THREE_GRANULE_TOO_LONG, "The next granule 51 holds 46 scan sets"), 1);
  EXPECT_EQ(logged(pcf, MW_L1A_NEIGHBOUR_MISSING, "The next level-1A granule"), 1);
  // Scans 0 and 1 only, without neighbours.
  EXPECT_EQ(trace(pcf), (std::vector<pass>{{-1, -1, -2, -1, -2, -1}, {0, 1, -1, -1, -1, -1}, {1, 2, 0, 1, 0, 1},
                                           {2, -1, 1, 2, 1, 2}}));
  expect_success(pcf);
}

// Sets the granule attribute num_scansets of a level-1A file.
bool set_scansets(const std::string& path, const char* swath, int32_t n) {
  const int32_t f = SWopen(const_cast<char*>(path.c_str()), DFACC_RDWR);
  if (f == -1) return false;
  const int32_t sw = SWattach(f, const_cast<char*>(swath));
  const bool ok = sw != -1 && SWwriteattr(sw, const_cast<char*>("num_scansets"), DFNT_INT32, 1, &n) == 0;
  if (sw != -1) SWdetach(sw);
  SWclose(f);
  return ok;
}

TEST(Pipeline, NeighbourWhoseHeaderDisagreesWithItsLinesIsReadOverItsFile) {
  // Granule 1 of 2 scan sets whose header claims 3, as the next granule of 240: its 2 scan
  // sets are read, with a warning naming it.
  test_pcf pcf;
  const std::map<int, granule> g = granules("small");
  ASSERT_EQ(g.count(1), 1u);
  const std::string copy = pcf.dir() + "/g1";
  std::filesystem::create_directories(copy);
  std::filesystem::copy_file(g.at(1).dir + "/L1A_AMSU.hdf", copy + "/L1A_AMSU.hdf");
  ASSERT_TRUE(set_scansets(copy + "/L1A_AMSU.hdf", "L1A_AMSU", 3));
  run_setup s;
  s.listed = {240};
  s.anc.nhw_smooth = 0;
  s.anc.nhw_deconv = 0;
  pcf.file("PRODUCT INPUT FILES", 7120, "L1A_AMSU.hdf", 2, copy);
  ASSERT_EQ(run(pcf, s), 0);
  EXPECT_EQ(logged(pcf, THREE_GRANULE_COUNT_DIFFERS, "The next granule 1: its header says 3 scan sets, its file holds 2"),
            1);
  EXPECT_EQ(logged(pcf, MW_L1A_NEIGHBOUR_MISSING, "next"), 0);
  EXPECT_EQ(logged(pcf, MW_L1A_WINDOW, "lines 1 to 4, calibrating lines 1 to 2"), 1);
  expect_success(pcf);
}

// A damaged level-1A file (a run of 0xFF bytes over its data-descriptor block) never
// reaches the HDF libraries: as the next granule it is left out with a warning that names it,
// as the current granule it ends the run.
TEST(Pipeline, DamagedGranulesAreLeftOutOrEndTheRun) {
  const std::map<int, granule> g = granules("small");
  ASSERT_EQ(g.count(1), 1u);
  ASSERT_EQ(g.count(240), 1u);
  for (const int damaged : {1, 240}) {
    SCOPED_TRACE(damaged);
    test_pcf pcf;
    const std::string copy = pcf.dir() + "/damaged";
    std::filesystem::create_directories(copy);
    std::filesystem::copy_file(g.at(damaged).dir + "/L1A_AMSU.hdf", copy + "/L1A_AMSU.hdf");
    {
      std::fstream f(copy + "/L1A_AMSU.hdf", std::ios::in | std::ios::out | std::ios::binary);
      const std::string ff(120, '\xff');
      f.seekp(4);
      f.write(ff.data(), static_cast<std::streamsize>(ff.size()));
    }
    run_setup s;
    s.listed = damaged == 1 ? std::vector<int>{240} : std::vector<int>{};
    s.anc.nhw_smooth = 0;
    s.anc.nhw_deconv = 0;
    pcf.file("PRODUCT INPUT FILES", 7120, "L1A_AMSU.hdf", damaged == 1 ? 2 : 1, copy);
    EXPECT_EQ(run(pcf, s), damaged == 1 ? 0 : 1);
    EXPECT_EQ(logged(pcf, LOOKUP_DAMAGED, copy + "/L1A_AMSU.hdf is damaged ("), 1) << pcf.log();
    if (damaged == 1) {
      EXPECT_EQ(logged(pcf, MW_L1A_NEIGHBOUR_MISSING, "next"), 1);
      expect_success(pcf);
    } else {
      EXPECT_EQ(logged(pcf, MW_L1A_CURRENT_MISSING, "(granule 240)"), 1);
      EXPECT_EQ(logged(pcf, MW_STARTUP_FATAL, "get3L1aGranules"), 1);
    }
  }
}

TEST(Pipeline, FatalConditionsEndTheRunWithStatusOne) {
  struct fatal_case {
    const char* what;
    run_setup setup;
    std::vector<std::pair<long, std::string>> messages;   // code and a part of its text
  };
  std::vector<fatal_case> cases;
  {
    fatal_case c{"micraca with run parameter 1001 = 2", {}, {}};
    c.setup.param1001 = 2;
    c.setup.listed = {240};
    c.messages = {{MW_INSTRUMENT_MISMATCH, "calibrates AMSU-A (instrument 0), but run parameter 1001 is 2"},
                  {MW_STARTUP_FATAL, "initVESKGlobals"}};
    cases.push_back(c);
  }
  {
    fatal_case c{"humica with run parameter 1001 = 0", {}, {}};
    c.setup.hsb = true;
    c.setup.param1001 = 0;
    c.setup.listed = {240};
    c.messages = {{MW_INSTRUMENT_MISMATCH, "calibrates HSB (instrument 2), but run parameter 1001 is 0"}};
    cases.push_back(c);
  }
  {
    fatal_case c{"current granule not listed", {}, {}};
    c.setup.listed = {239, 1};
    c.messages = {{MW_L1A_CURRENT_MISSING, "(granule 240)"},
                  {MW_L1A_INPUT_FAILED, ""},
                  {MW_STARTUP_FATAL, "get3L1aGranules"}};
    cases.push_back(c);
  }
  {
    fatal_case c{"current granule of 46 scan sets", {}, {}};
    c.setup.set = "over";
    c.setup.current = 51;
    c.setup.listed = {50, 51};
    c.messages = {{THREE_GRANULE_TOO_LONG, "The current granule 51 holds 46 scan sets"},
                  {MW_L1A_CURRENT_MISSING, ""},
                  {MW_STARTUP_FATAL, "get3L1aGranules"}};
    cases.push_back(c);
  }
  {
    fatal_case c{"ancillary section broken", {}, {}};
    c.setup.hsb = true;
    c.setup.listed = {240};
    c.setup.anc.break_tag = "EndNeDT";
    c.messages = {{MW_ANC_NEDT, ""}, {MW_ANC_READ, "hsb_calib.txt"}, {MW_STARTUP_FATAL, "getAncData"}};
    cases.push_back(c);
  }
  for (fatal_case& c : cases) {
    SCOPED_TRACE(c.what);
    test_pcf pcf;
    EXPECT_EQ(run(pcf, c.setup), 1);
    for (const auto& [code, text] : c.messages) EXPECT_EQ(logged(pcf, code, text), 1) << code << " " << text;
    EXPECT_EQ(logged(pcf, MW_RUN_FATAL), 1);
    EXPECT_EQ(mnemonic_lines(pcf, "TIMER_TOTALS"), 1);
    EXPECT_EQ(mnemonic_lines(pcf, "TIMER_OPEN_AT_PRINT"), 0);
    EXPECT_EQ(logged(pcf, MW_PASS_TRACE), 0);
    EXPECT_EQ(logged(pcf, 0, "PGS_S_SUCCESS"), 0);
    expect_clean_log(pcf);
  }
}

}  // namespace
