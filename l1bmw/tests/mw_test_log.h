// Test support: lines of a status log that carry a mnemonic (for codes of other layers that
// the tests name by their registry mnemonic, as the log writes it).
#pragma once
#include <string>

#include "test_pcf.h"

inline int mnemonic_lines(const test_pcf& pcf, const std::string& mnemonic) {
  const std::string log = pcf.log(), key = " " + mnemonic + " ";
  int n = 0;
  for (size_t p = log.find(key); p != std::string::npos; p = log.find(key, p + 1)) ++n;
  return n;
}
