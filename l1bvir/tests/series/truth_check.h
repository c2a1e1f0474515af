// Series tests: the Python check of what a test dumped against the radiometric model's truth.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_python.h"

// A fresh folder for a test's dump in the build tree.
inline std::string dump_folder(const std::string& name) {
  const std::string dir = std::string(BINARY_DIR "/") + name;
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs l1bvir/tests/series/<script> DUMP WORK GRANULE on the series; it must end with 0 and
// print `done`.
inline void expect_truth_check(const std::string& script, const std::string& dump, int granule,
                               const std::string& done) {
  int status = -1;
  const std::string out = run_command("/usr/bin/python3 " SOURCE_DIR "/l1bvir/tests/series/" + script + " " + dump +
                                          " " SERIES_DIR "/work " + std::to_string(granule) + " 2>&1",
                                      &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(done), std::string::npos) << out;
}
