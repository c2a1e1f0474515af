// Test support of the level-2 data kit: its programs run from the build tree, a temporary
// directory removed with the object, NumPy arrays and "key value" lines read back.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit_files.h"
#include "test_spawn.h"

namespace kit_test {

inline const std::string TOOLS = std::string(BINARY_DIR) + "/tools/";

// A temporary directory removed with the object.
class temp_dir {
 public:
  temp_dir() {
    char tmpl[] = "/tmp/l2kit_test.XXXXXX";
    const char* d = mkdtemp(tmpl);
    path_ = d ? d : "/tmp";
  }
  ~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a program of the kit (l2kit, l2sim) with its arguments; its exit status.
inline int run(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), TOOLS + program);
  return spawn_program(args);
}

// "key value" lines.
inline std::map<std::string, double> key_values(const std::string& text) {
  std::map<std::string, double> m;
  std::istringstream in(text);
  std::string k;
  double v;
  while (in >> k >> v) m[k] = v;
  return m;
}

// A NumPy array of 32-bit floats, and its shape.
inline std::vector<float> load(const std::string& path, std::vector<size_t>* shape = nullptr) {
  std::vector<size_t> s;
  std::vector<float> v;
  std::string error;
  EXPECT_TRUE(l2kit::read_npy_f4(path, s, v, &error)) << error;
  if (shape) *shape = s;
  return v;
}

}  // namespace kit_test
