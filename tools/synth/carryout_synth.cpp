// Synthetic spacecraft carry-out files.
#include "carryout_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pgs_td.h"

namespace {

// Samples every parameter into one flat list of timed text values, then prints that list as one or
// two carry-out files. carrysynth_names fixes the header order; carrysynth_write generates the
// lines, sorts them by time and passes them to write_file, twice when there is a split. The
// position in the names vector links the steps: it sets the analog value, orders lines of equal
// time and gives the identifier in header and data. Errors travel back as text, and an empty text
// means success.
const char* const k_names[] = {
    "VQZ_VP_COMPA",       "VQZ_VP_COMPB",        "VQZ_VP_COOLERA",     "VQZ_VP_COOLERB",     "VQZ_VP_INSTA",
    "VQZ_VP_INSTB",       "VQZ_VP_SCANHEADA",    "VQZ_VP_SCANHEADB",   "VQZ_VP_SPECA",       "VQZ_VP_SPECB",
    "VQZ_VP_SPECASS4",    "VQZ_VP_SPECBSS4",     "AS1_TP_A11RCVR1",    "AS1_TP_A11RCVR2",    "AS1_TP_A11SCNMTR",
    "AS1_TP_A12SCNMTR",   "AS1_TP_A12RCVR1",     "AS1_TP_A12RCVR2",    "AS1_TP_A11WRMLD",    "AS1_TP_A12WRMLD",
    "AS2_TP_A2MTR",       "AS2_TP_A2WRMLD",      "AS2_TP_A2RCVR1",     "AS2_TP_A2RCVR2",     "HSB_VA_12VASEC",
    "HSB_VA_M12VASEC",    "HSB_VA_15VASEC",      "HSB_VA_M15VASEC",    "HSB_VA_8VASEC",      "HSB_VA_5VASEC",
    "HSB_VA_5VDSEC",      "HSB_VA_M5VASEC",      "HSB_VA_5VREFSEC",    "HSB_TP_ICE",         "HSB_TP_MDE",
    "HSB_TP_PEU",         "HSB_TP_PSU",          "HSB_TP_SCANMTR",     "HSB_IA_SCANMTR",     "HSB_IS_LOCOSC16",
    "HSB_IS_LOCOSC17",    "HSB_IS_LOCOSC181920", "CTC_BS_FSCSTATE",    "CTC_BS_NSCSTATE",    "COM_BR_TXA",
    "COM_BR_TXB",         "COM_BR_MODA",         "COM_BR_MODB",        "COM_PR_TXARFPWROUT", "COM_PR_TXBRFPWROUT",
};

// The time t counts from the start of the file set, also for lines bound for the continuation
// file, and k indexes the vector from carrysynth_names, not k_names.
struct data_line {
  double t;
  int k;
  std::string value;
};

bool is_state(const std::string& n) { return n == "CTC_BS_FSCSTATE" || n == "CTC_BS_NSCSTATE"; }
// This test only sets the header type to STRING. carrysynth_write picks ON or OFF by its own name
// comparisons, so a new switch name has to go into both places.
bool is_switch(const std::string& n) {
  return n == "COM_BR_TXA" || n == "COM_BR_TXB" || n == "COM_BR_MODA" || n == "COM_BR_MODB";
}

std::string number(double v) {
  char b[48];
  std::snprintf(b, sizeof b, "%.4f", v);
  return b;
}

// Writes the header and the lines of one file; offsets count from `origin` seconds.
std::string write_file(const std::string& path, const carrysynth_options& o, const std::vector<std::string>& names,
                       const std::vector<data_line>& lines, double origin) {
  // Converting the time before the file is opened means that a bad start time leaves an existing
  // file untouched.
  const std::string first = carrysynth_time_line(o.start + origin, o.blank_before_hour);
  if (first.empty()) return "the start time cannot be converted to UTC";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return "cannot write " + path;
  std::fprintf(f, "%s\n%zu\n", first.c_str(), names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    const bool words = is_state(names[k]) || is_switch(names[k]);
    std::fprintf(f, "%s | 0 | %zu | %s |\n", names[k].c_str(), 1000 + k, words ? "STRING" : "FLOAT");
  }
  // With a split at 200, the sample at t = 200 is printed as 0.000 under a header time of start +
  // 200. The identifiers stay the same in both files.
  for (const data_line& l : lines) std::fprintf(f, "%.3f | 0 | %d | - | %s |\n", l.t - origin, 1000 + l.k, l.value.c_str());
  return std::fclose(f) == 0 ? std::string() : "cannot write " + path;
}

}  // namespace

std::vector<std::string> carrysynth_names(const carrysynth_options& o) {
  std::vector<std::string> names;
  // An omitted name closes the gap. Without the first name, VQZ_VP_COMPB moves to position 0,
  // takes identifier 1000, and its analog values drop by 1.
  for (const char* n : k_names)
    if (std::find(o.omit.begin(), o.omit.end(), n) == o.omit.end()) names.push_back(n);
  for (const std::string& n : o.extra) names.push_back(n);
  return names;
}

double carrysynth_analog(int k, double t) { return 10.0 + k + 0.001 * t; }

std::string carrysynth_time_line(double tai, bool blank_before_hour) {
  char utc[PGS_TD_UTC_TEXT_SIZE];
  const pgs_status st = PGS_TD_TAItoUTC(tai, utc);
  if (st != 0 && st != PGSTD_W_PRED_LEAPS) return {};
  // The fields are read at the fixed columns of a "YYYY-MM-DDTHH:MM:SS.ffffff" text.
  const int year = std::atoi(utc), month = std::atoi(utc + 5), day = std::atoi(utc + 8);
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // For 1 March 2004 this gives 59 + 1 + 1 = 61; the leap day counts only from March on.
  const int doy = before[month - 1] + day + (leap && month > 2 ? 1 : 0);
  char b[40];
  // The 12 characters kept are HH:MM:SS.sss, so digits beyond the millisecond are cut off, not
  // rounded.
  std::snprintf(b, sizeof b, "%04d-%03d%s%.12s", year, doy, blank_before_hour ? " " : "", utc + 11);
  return b;
}

std::string carrysynth_write(const carrysynth_options& o, const std::string& path, const std::string& continuation_path) {
  // Written as negations so that NaN is refused too. A zero step would keep the sampling loops
  // below from ending, while a zero duration still gives the sample at t = 0.
  if (!(o.step > 0.0) || !(o.state_step > 0.0) || !(o.duration >= 0.0)) return "step, state step and duration must be positive";
  const std::vector<std::string> names = carrysynth_names(o);
  std::vector<data_line> lines;
  const auto in_gap = [&](double t) {
    for (const auto& [a, b] : o.state_gaps)
      if (t >= a && t < b) return true;
    return false;
  };
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string& n = names[k];
    const int ki = static_cast<int>(k);
    if (is_state(n)) {
      for (double t = 0.0; t <= o.duration + 1e-9; t += o.state_step)
        if (!in_gap(t)) lines.push_back({t, ki, o.state_word});
      continue;
    }
    // The small tolerance keeps the last sample when the repeated additions drift just above the
    // duration. A duration of 400 with step 2 gives 201 samples, both ends included.
    for (double t = 0.0; t <= o.duration + 1e-9; t += o.step) {
      std::string v;
      if (n == "COM_BR_TXA" || n == "COM_BR_MODA") v = "ON";
      else if (n == "COM_BR_TXB" || n == "COM_BR_MODB") v = "OFF";
      else if (n == "COM_PR_TXARFPWROUT") v = number(20.5);
      else if (n == "COM_PR_TXBRFPWROUT") v = number(200.0);
      else v = number(carrysynth_analog(ki, t));
      lines.push_back({t, ki, v});
    }
  }
  // The lines were produced parameter by parameter, so they need sorting into time order, with
  // header order inside one time.
  std::stable_sort(lines.begin(), lines.end(), [](const data_line& a, const data_line& b) {
    return a.t != b.t ? a.t < b.t : a.k < b.k;
  });
  if (o.split < 0.0) return write_file(path, o, names, lines, 0.0);
  std::vector<data_line> first, second;
  // A line exactly at the split goes to the continuation file. Both parts keep the sorted order,
  // and a part without lines is still written with its full header.
  for (const data_line& l : lines) (l.t < o.split ? first : second).push_back(l);
  std::string e = write_file(path, o, names, first, 0.0);
  if (!e.empty()) return e;
  return write_file(continuation_path, o, names, second, o.split);
}
