// Test support: makes a directory the working directory for the life of the object (the
// logs fall back to the working directory when the process-control file cannot name them).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

class in_dir {
 public:
  explicit in_dir(const std::string& d) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : "/tmp";
    if (chdir(d.c_str()) != 0) ADD_FAILURE() << "chdir " << d;
  }
  ~in_dir() {
    if (chdir(old_.c_str()) != 0) ADD_FAILURE() << "chdir back";
  }
  in_dir(const in_dir&) = delete;
  in_dir& operator=(const in_dir&) = delete;

 private:
  std::string old_;
};
