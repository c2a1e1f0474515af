// Test support: a process-control file built in a fresh temporary directory, made the
// current one (PGS_PC_INFO_FILE) for the life of the object. The status, report and user
// logs go into the same directory.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pgs_pc.h"
#include "pgs_smf.h"

class test_pcf {
 public:
  struct file_entry {
    int lid;
    std::string name;
    std::string dir;        // empty: the section default (the temporary directory)
    std::string ur;         // universal reference
    std::string attr;       // attribute file name
    int version;
  };

  test_pcf() {
    char tmpl[] = "/tmp/pcftest.XXXXXX";
    const char* d = mkdtemp(tmpl);
    dir_ = d ? d : "/tmp";
  }
  ~test_pcf() {
    unsetenv("PGS_PC_INFO_FILE");
    pgs_pc_reset();
    pgs_smf_reset();
    if (!keep_) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  test_pcf(const test_pcf&) = delete;
  test_pcf& operator=(const test_pcf&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void keep() { keep_ = true; }

  // Run parameter "lid|label|value".
  test_pcf& param(int lid, const std::string& value, const std::string& label = "param") {
    params_.push_back(std::to_string(lid) + "|" + label + "|" + value);
    return *this;
  }
  // File entry in one of the sections: "PRODUCT INPUT FILES", "PRODUCT OUTPUT FILES",
  // "SUPPORT INPUT FILES", "SUPPORT OUTPUT FILES", "INTERMEDIATE INPUT", ...
  test_pcf& file(const std::string& section, int lid, const std::string& name, int version = 1,
                 const std::string& dir = "", const std::string& ur = "", const std::string& attr = "") {
    files_[section].push_back({lid, name, dir, ur, attr, version});
    return *this;
  }
  test_pcf& input(int lid, const std::string& name, int version = 1) {
    return file("PRODUCT INPUT FILES", lid, name, version);
  }
  test_pcf& output(int lid, const std::string& name, int version = 1) {
    return file("PRODUCT OUTPUT FILES", lid, name, version);
  }
  test_pcf& support_input(int lid, const std::string& name, int version = 1) {
    return file("SUPPORT INPUT FILES", lid, name, version);
  }
  // Writes a text file into the temporary directory; returns its path.
  std::string write_text(const std::string& name, const std::string& text) const {
    std::ofstream(path(name)) << text;
    return path(name);
  }

  // Writes the file with logs in the temporary directory and makes it current.
  std::string install(bool with_logs = true) {
    static const char* sections[] = {"SYSTEM RUNTIME PARAMETERS", "PRODUCT INPUT FILES",
                                     "PRODUCT OUTPUT FILES",      "SUPPORT INPUT FILES",
                                     "SUPPORT OUTPUT FILES",      "USER DEFINED RUNTIME PARAMETERS",
                                     "INTERMEDIATE INPUT",        "INTERMEDIATE OUTPUT",
                                     "TEMPORARY I/O",             "END"};
    if (with_logs && files_["SUPPORT OUTPUT FILES"].empty()) {
      file("SUPPORT OUTPUT FILES", 10100, "LogStatus");
      file("SUPPORT OUTPUT FILES", 10101, "LogReport");
      file("SUPPORT OUTPUT FILES", 10102, "LogUser");
    }
    std::ostringstream o;
    o << "# process-control file written by a test\n";
    for (const char* s : sections) {
      o << "?   " << s << "\n";
      const std::string sec = s;
      if (sec == "SYSTEM RUNTIME PARAMETERS") {
        o << "1\n1\n";
        continue;
      }
      if (sec == "USER DEFINED RUNTIME PARAMETERS") {
        for (auto& p : params_) o << p << "\n";
        continue;
      }
      if (sec == "END") continue;
      o << "!  " << dir_ << "\n";
      for (auto& f : files_[sec])
        o << f.lid << "|" << f.name << "|" << f.dir << "||" << f.ur << "|" << f.attr << "|" << f.version << "\n";
    }
    const std::string p = path("test.pcf");
    std::ofstream(p) << o.str();
    setenv("PGS_PC_INFO_FILE", p.c_str(), 1);
    pgs_pc_reset();
    pgs_smf_reset();
    return p;
  }

  // Whole text of a log ("LogStatus", "LogReport", "LogUser").
  std::string log(const std::string& name = "LogStatus") const {
    std::ifstream f(path(name));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  std::string dir_;
  bool keep_ = false;
  std::vector<std::string> params_;
  std::map<std::string, std::vector<file_entry>> files_;
};
