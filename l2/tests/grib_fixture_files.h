// Test support: the GRIB edition 1 files of grib_fixtures.py, written with the ecCodes tools
// once per test program into a fresh directory of the build tree, and the tools' own
// decoding of them (grib_get_data, grib_get) as the oracle.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_python.h"

// The GRIB files of tests/grib_fixtures.py, written once for the whole program.
class GribFiles : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    std::string tmpl = std::string(BINARY_DIR) + "/grib-fixtures.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    int status = -1;
    const std::string out = run_command("/usr/bin/python3 " + std::string(SOURCE_DIR) +
                                            "/l2/tests/grib_fixtures.py " + dir_ + " 2>&1",
                                        &status);
    ASSERT_EQ(status, 0) << out;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static std::string path(const std::string& name) { return dir_ + "/" + name; }

  // Values of the single message in `name` by grib_get_data (missing points as 9.999e20),
  // read once per file.
  static const std::vector<double>& oracle(const std::string& name) {
    static std::map<std::string, std::vector<double>> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    int status = -1;
    const std::string text = run_command("grib_get_data -m 9.999e20 " + path(name), &status);
    std::vector<double> v;
    if (status == 0)
      for (const auto& row : parse_rows(text))
        if (row.size() == 3) v.push_back(row[2]);
    return cache[name] = v;
  }
  // "key=value" of the message in `name`, by grib_get.
  static std::string header(const std::string& name, const std::string& key) {
    std::string out = run_command("grib_get -p " + key + " " + path(name));
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

 private:
  static inline std::string dir_;
};
