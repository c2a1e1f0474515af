// Test support: runs a shell command or a Python program under the system interpreter
// (where Debian's numpy, pyhdf, PyEphem and pyproj live) and returns what it prints, so
// results can be checked against code nobody here wrote.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// Runs `command` through the shell and returns its standard output (add " 2>&1" to the
// command for its errors too). *status, when given, receives pclose's status (0 when the
// command exited with 0), or -1 when the command could not be started.
inline std::string run_command(const std::string& command, int* status = nullptr) {
  std::string out;
  if (status) *status = -1;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

// Writes the program into a temporary file, runs it with /usr/bin/python3 and returns its
// standard output (its errors go to the test's own); ok is false when it could not be run
// or exited with a non-zero status.
inline std::string run_python(const std::string& program, bool* ok = nullptr) {
  char tmpl[] = "/tmp/oracle.XXXXXX";
  const int fd = mkstemp(tmpl);
  if (ok) *ok = false;
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    std::remove(tmpl);
    return {};
  }
  std::fputs(program.c_str(), f);
  std::fclose(f);
  int status = -1;
  const std::string out = run_command(std::string("/usr/bin/python3 ") + tmpl, &status);
  if (ok) *ok = status == 0;
  std::remove(tmpl);
  return out;
}

// The numbers of each output line, line by line (lines without numbers left out).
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
