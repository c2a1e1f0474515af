// Test support: looking into the status log of a test_pcf run (lines of a status code,
// their number, and the check that every message found its own text).
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_pcf.h"

// " <code> ", as a status-log line holds it.
inline std::string code_key(long code) {
  std::string key(1, ' ');
  key += std::to_string(code);
  key += ' ';
  return key;
}

// Lines of the status log carrying the code (and the text, when given).
inline std::vector<std::string> log_lines(const test_pcf& pcf, long code, const std::string& text = "") {
  std::istringstream in(pcf.log());
  std::vector<std::string> out;
  std::string line;
  const std::string key = code_key(code);
  while (std::getline(in, line))
    if (line.find(key) != std::string::npos && line.find(text) != std::string::npos) out.push_back(line);
  return out;
}

// Number of lines of the status log carrying the code (and the text, when given).
inline int logged(const test_pcf& pcf, long code, const std::string& text = "") {
  return static_cast<int>(log_lines(pcf, code, text).size());
}

// Number of times the code stands in a log text.
inline int count_code(const std::string& log, long code) {
  const std::string key = code_key(code);
  int n = 0;
  for (size_t p = log.find(key); p != std::string::npos; p = log.find(key, p + 1)) ++n;
  return n;
}

// No message of ours fell back to the fixed text (a format that does not fit its
// arguments, or a code without a message).
inline void expect_clean_log(const test_pcf& pcf) {
  const std::string log = pcf.log();
  EXPECT_EQ(log.find("does not fit"), std::string::npos) << log;
  EXPECT_EQ(log.find("no message text"), std::string::npos) << log;
}
