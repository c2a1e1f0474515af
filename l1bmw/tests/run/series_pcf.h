// The series' own process-control file of a microwave level-1B program on one granule, made
// the test's own: logs and products in the test's folder, print level 3, and (optionally)
// without the QA supplement's entry or without the neighbour granules (the current one's
// level-1A file then listed alone, as version 1). Returns the path of the new file, or ""
// when the series file is missing; the ancillary files it lists are appended to *anc_files.
#pragma once
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_pcf.h"

struct series_pcf_options {
  std::string series_dir;        // the folder the series script wrote (its work/ inside)
  int granule = 240;
  bool with_qa_supplement = true;
  bool neighbours = true;
};

inline std::string series_pcf_copy(const test_pcf& pcf, const std::string& program, const series_pcf_options& o,
                                   std::vector<std::string>* anc_files) {
  char folder[8];
  std::snprintf(folder, sizeof folder, "g%03d", o.granule);
  std::ifstream in(o.series_dir + "/work/" + folder + "/" + program + ".pcf");
  if (!in.good()) return "";
  std::ostringstream text;
  std::string line;
  while (std::getline(in, line)) {
    // Fields of an entry: identifier, name, folder, ...
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '|');) f.push_back(field);
    const std::string id = f.size() > 1 ? f[0] : "";
    if (id == "1003") {
      line = "1003|param|3";
    } else if (id == "7250" || id == "7252") {
      if (!o.with_qa_supplement) continue;
      line = f[0] + "|" + f[1] + "|" + pcf.dir() + "||||1";
    } else if (id == "10100" || id == "10101" || id == "10102" || id == "7210" || id == "7212") {
      line = f[0] + "|" + f[1] + "|" + pcf.dir() + "||||1";
    } else if ((id == "7120" || id == "7122") && !o.neighbours) {
      const std::string& dir = f.size() > 2 ? f[2] : "";
      if (dir.size() < 4 || dir.compare(dir.size() - 4, 4, folder) != 0) continue;
      line = line.substr(0, line.rfind('|') + 1) + "1";
    } else if ((id == "3501" || id == "3502" || id == "3504" || id == "3601" || id == "3602" || id == "3604") &&
               f.size() > 2 && anc_files) {
      anc_files->push_back(f[2] + "/" + f[1]);
    }
    text << line << "\n";
  }
  return pcf.write_text("series.pcf", text.str());
}

#ifdef SERIES_DIR
// Granule 240 of the series of the fixture "series", with its neighbours.
inline std::string series_pcf_copy(const test_pcf& pcf, const std::string& program, bool with_qa_supplement,
                                   std::vector<std::string>* anc_files) {
  return series_pcf_copy(pcf, program, {SERIES_DIR, 240, with_qa_supplement, true}, anc_files);
}
#endif
