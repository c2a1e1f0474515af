// Test support: runs a Python program under the system interpreter (where Debian's numpy,
// PyEphem and pyproj live) and returns what it prints, so results can be checked against
// code nobody here wrote.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Writes the program into a temporary file, runs it and returns its standard output; ok is
// false when it could not be run or exited with a non-zero status.
inline std::string run_python(const std::string& program, bool* ok = nullptr) {
  char tmpl[] = "/tmp/oracle.XXXXXX";
  const int fd = mkstemp(tmpl);
  if (ok) *ok = false;
  if (fd < 0) return {};
  {
    std::ofstream f(tmpl);
    f << program;
  }
  const std::string cmd = std::string("/usr/bin/python3 ") + tmpl;
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (ok) *ok = rc == 0;
  }
  std::remove(tmpl);
  return out;
}

// The numbers of each output line, line by line.
inline std::vector<std::vector<double>> parse_rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<double> row;
    double v;
    while (ls >> v) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}
