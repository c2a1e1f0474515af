// Test support: Fortran programs built and run at test time as independent oracles. Each
// build goes into a fresh directory under the build tree (so parallel tests never share
// one); the program receives that directory as its first argument and writes its files
// there.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_spawn.h"

struct gfortran_build {
  std::string dir;     // the program's directory ("" when the build failed)
  std::string exe;
  std::string error;
};

// The gfortran of PATH, or "".
inline std::string find_gfortran() {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    const size_t end = p.find(':', start);
    const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string cand = (dir.empty() ? "." : dir) + "/gfortran";
    if (access(cand.c_str(), X_OK) == 0) return cand;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

// Compiles the sources (in order, modules first) with the extra flags into `tag.XXXXXX`
// below <build>/fortran-fixtures.
inline gfortran_build build_fortran(const std::string& tag, const std::vector<std::string>& sources,
                                    const std::vector<std::string>& flags, const std::string& build_dir) {
  gfortran_build b;
  const std::string gfortran = find_gfortran();
  if (gfortran.empty()) {
    b.error = "gfortran is not installed (the Makefile's PACKAGES install it)";
    return b;
  }
  const std::string root = build_dir + "/fortran-fixtures";
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  std::string tmpl = root + "/" + tag + ".XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    b.error = "cannot make a directory under " + root;
    return b;
  }
  std::vector<std::string> argv = {gfortran, "-O0", "-J", tmpl};
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.insert(argv.end(), sources.begin(), sources.end());
  argv.push_back("-o");
  argv.push_back(tmpl + "/" + tag);
  if (spawn_program(argv) != 0) {
    b.error = "gfortran could not build " + tag;
    return b;
  }
  b.dir = tmpl;
  b.exe = tmpl + "/" + tag;
  return b;
}

// Runs a built program on its own directory; true when it exits with status 0.
inline bool run_fortran(const gfortran_build& b) { return !b.exe.empty() && spawn_program({b.exe, b.dir}) == 0; }
