// The level-1B products of micraca and humica on the middle granule (240) of the series,
// with its neighbours 239 and 1 and the model's ancillary files: both products of each
// program hold every dimension, field and attribute of their tables, with the inventory
// metadata; HSB's deleted channel is -9999 in every float field over channels; the QA
// supplement is written only when the process-control file lists it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "l1bmw_tables.h"
#include "series_pcf.h"
#include "status_codes.h"
#include "swath_expectations.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"
#include "test_spawn.h"

namespace {

const char* const kStructureChecker = SOURCE_DIR "/l1a/tests/unpacka_pyhdf.py";
const char* const kProductReader = SOURCE_DIR "/l1bmw/tests/run/mw_products.py";
const char* const kTruthCheck = SOURCE_DIR "/l1bmw/tests/run/mw_truth.py";

// The lines of a reader's output by their first word (later lines of a word joined by
// newlines).
std::map<std::string, std::string> read_lines(const std::string& command) {
  int status = -1;
  const std::string out = run_command("/usr/bin/python3 " + command + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  std::map<std::string, std::string> m;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t sp = line.find(' ');
    const std::string key = line.substr(0, sp), value = sp == std::string::npos ? "" : line.substr(sp + 1);
    m[key] += (m.count(key) ? "\n" : "") + value;
  }
  return m;
}

struct program_case {
  const char* program;
  swath_descriptor* science;
  swath_descriptor* qa;
  int dims, science_entries, qa_entries, lines;
};

const program_case kPrograms[] = {
    {"micraca", &sw1bamsu, &sw1bamsuqa, 9, 136, 236, 45},
    {"humica", &sw1bhsb, &sw1bhsbqa, 7, 115, 180, 135},
};

TEST(Products, BothProgramsWriteTheirProductsOnTheMiddleGranule) {
  for (const program_case& c : kPrograms) {
    SCOPED_TRACE(c.program);
    test_pcf pcf;
    const std::string path = series_pcf_copy(pcf, c.program, true, nullptr);
    ASSERT_NE(path, "");
    setenv("PGS_PC_INFO_FILE", path.c_str(), 1);
    ASSERT_EQ(spawn_program({std::string(BINARY_DIR) + "/l1bmw/" + c.program}), 0);
    EXPECT_EQ(logged(pcf, 0, "PGS_S_SUCCESS"), 1);
    EXPECT_EQ(logged(pcf, MW_L1B_WRITE_LINE), c.lines);
    EXPECT_EQ(pcf.log().find(" ERROR "), std::string::npos) << pcf.log();
    EXPECT_EQ(pcf.log().find(" FATAL "), std::string::npos);
    expect_clean_log(pcf);
    for (swath_descriptor* d : {c.science, c.qa}) {
      SCOPED_TRACE(d->name);
      const std::string file = pcf.path(std::string(d->name) + ".hdf");
      ASSERT_TRUE(std::filesystem::exists(file));
      // Every dimension, field and attribute of the tables, and nothing else.
      const std::string expect = pcf.write_text(std::string(d->name) + ".tsv", table_expectations(*d, c.lines));
      int status = -1;
      const std::string out =
          run_command(std::string("/usr/bin/python3 ") + kStructureChecker + " " + file + " " + expect + " 2>&1", &status);
      EXPECT_EQ(status, 0) << out;
      std::map<std::string, std::string> p = read_lines(std::string(kProductReader) + " " + file);
      EXPECT_EQ(p["swath"], d->name);
      EXPECT_EQ(p["dims"], std::to_string(c.dims));
      EXPECT_EQ(p["entries"], std::to_string(d == c.science ? c.science_entries : c.qa_entries));
      EXPECT_EQ(p["lines"], std::to_string(c.lines));
      EXPECT_EQ(p["metadata"], "yes");
      EXPECT_EQ(p["moon_count"], "yes");
      EXPECT_EQ(p.count("slot1"), 0u) << p["slot1"];
      EXPECT_NE(p["attr"].find("granules_present All"), std::string::npos) << p["attr"];
      EXPECT_NE(p["attr"].find("processing_level Level1B"), std::string::npos) << p["attr"];
      EXPECT_NE(p["attr"].find("NumTotalData " + std::to_string(c.lines * (c.lines == 45 ? 450 : 360))),
                std::string::npos)
          << p["attr"];
    }
    // The calibrated temperatures against the model's truth: the antenna temperatures those the
    // calibration must give from the truth's counts and thermometers; the brightness
    // temperatures (identity sidelobe files) the scene within the rounding of the counts, half
    // a count of the scene count and at most half a count of the calibration counts (the
    // series shows up to about 0.64 of a count, so the scene count's half alone is not enough).
    const std::string inst = c.science == &sw1bamsu ? "amsu" : "hsb";
    std::map<std::string, std::string> t =
        read_lines(std::string(kTruthCheck) + " " + pcf.path(std::string(c.science->name) + ".hdf") + " " + SERIES_DIR +
                   "/work 240 " + inst);
    EXPECT_EQ(t["fills"], "0");
    auto number = [&t](const char* key) { return t.count(key) ? std::stod(t[key]) : 1e30; };
    EXPECT_LT(number("ta_diff"), 0.01);
    EXPECT_LE(number("scene_ratio"), 1.0);
  }
}

TEST(Products, TheQaSupplementIsWrittenOnlyWhenListed) {
  for (const program_case& c : kPrograms) {
    SCOPED_TRACE(c.program);
    test_pcf pcf;
    const std::string path = series_pcf_copy(pcf, c.program, false, nullptr);
    ASSERT_NE(path, "");
    setenv("PGS_PC_INFO_FILE", path.c_str(), 1);
    ASSERT_EQ(spawn_program({std::string(BINARY_DIR) + "/l1bmw/" + c.program}), 0);
    EXPECT_EQ(logged(pcf, 0, "PGS_S_SUCCESS"), 1);
    EXPECT_TRUE(std::filesystem::exists(pcf.path(std::string(c.science->name) + ".hdf")));
    EXPECT_FALSE(std::filesystem::exists(pcf.path(std::string(c.qa->name) + ".hdf")));
    expect_clean_log(pcf);
  }
}

}  // namespace
