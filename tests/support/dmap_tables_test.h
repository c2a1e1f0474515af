// Test support of the telemetry-table tests: a process-control file that lists the
// polynomial, calibration-curve and data-map files, loading in start-up order, log checks
// and the independent polynomial evaluation by numpy.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dmap.h"
#include "dmap_synth.h"
#include "eu_convert.h"
#include "mnemonics.h"
#include "pge.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_tables.h"
#include "test_python.h"

// Whether the status log holds a line of the code.
inline bool log_has(const test_pcf& pcf, long code) { return count_code(pcf.log(), code) > 0; }
// Whether the code was logged with its own text (its format fitted the arguments).
inline bool logged_well(const test_pcf& pcf, long code) {
  const std::string log = pcf.log();
  return log_has(pcf, code) && log.find("does not fit") == std::string::npos &&
         log.find("no message text") == std::string::npos;
}
// Number of status-log lines of the code.
inline int log_count(const test_pcf& pcf, long code) { return count_code(pcf.log(), code); }
// Lines of the status log above the informational level, or whose text did not fit its
// format (empty when there are none).
inline std::string log_problems(const test_pcf& pcf) {
  std::string out, line;
  const std::string log = pcf.log();
  size_t b = 0;
  while (b < log.size()) {
    size_t e = log.find('\n', b);
    if (e == std::string::npos) e = log.size();
    line = log.substr(b, e - b);
    b = e + 1;
    for (const char* bad : {" WARNING ", " ERROR ", " FATAL ", "does not fit", "no message text"})
      if (line.find(bad) != std::string::npos) {
        out += line + "\n";
        break;
      }
  }
  return out;
}

class tables_test : public ::testing::Test {
 protected:
  void SetUp() override {
    print_Level1A = 0;
    EDCBoardApplicable = 0;
    EDC_EU_value = 0;
    reset_eu_tables();
    std::memset(&map, 0, sizeof map);
  }
  void TearDown() override {
    free_dmap(&map);
    reset_eu_tables();
    EDCBoardApplicable = 0;
    EDC_EU_value = 0;
    print_Level1A = 0;
  }
  // Writes the three tables and lists them in the process-control file (a null text leaves
  // that file out).
  void install(const char* polys, const char* curves, const char* dmap) {
    // Every installation starts from a fresh directory and process-control file.
    if (installed_) pcf_holder_ = std::make_unique<test_pcf>();
    installed_ = true;
    test_pcf& pcf = *pcf_holder_;
    if (polys) {
      pcf.write_text("poly.txt", polys);
      pcf.support_input(POLYCONV_LID, "poly.txt");
    }
    if (curves) {
      pcf.write_text("curves.txt", curves);
      pcf.support_input(CALCURVE_LID, "curves.txt");
    }
    if (dmap) {
      pcf.write_text("dmap.txt", dmap);
      pcf.support_input(DMAP_LID, "dmap.txt");
    }
    pcf.install();
  }
  // Writes the synthesised tables (the data map of the instrument group's APIDs: all 17 for
  // the microwave groups, 404-417 for the infrared group) and lists them.
  void install_generated(const synth_tables& t, int instrument) {
    if (installed_) pcf_holder_ = std::make_unique<test_pcf>();
    installed_ = true;
    test_pcf& pcf = *pcf_holder_;
    ASSERT_TRUE(write_telemetry_tables(pcf, t, instrument == 1 ? 1 : -1));
    pcf.install();
  }
  // install_generated, then the tables loaded and the index records resolved.
  void load_generated(const synth_tables& t, int instrument) {
    ASSERT_NO_FATAL_FAILURE(install_generated(t, instrument));
    load(instrument);
    init_mnemonics(&map);
  }
  // The start-up order of the driver.
  void load(int instrument) {
    EDCBoardApplicable = instrument == 1 ? 1 : 0;
    load_polyconv();
    load_calcurve(instrument);
    init_dmap(instrument, &map);
  }
  // Record of an APID (and sub-identifier for 416/417) in the loaded map.
  dmap_node* record(int apid, int sub_id = 0) {
    for (uint32_t i = 0; i < map.num_records; ++i) {
      dmap_node& r = map.records[i];
      if (r.apid == apid && (!(apid == 416 || apid == 417) || r.sub_id == sub_id)) return &r;
    }
    return nullptr;
  }
  // Entry of an exact mnemonic.
  static dmap_entry* entry(dmap_node* rec, const char* name) {
    if (!rec) return nullptr;
    for (uint32_t i = 0; i < rec->num_entries; ++i)
      if (std::strcmp(rec->entries[i].mnemonic, name) == 0) return &rec->entries[i];
    return nullptr;
  }
  // Puts a count into an entry's raw field as the decommutation does.
  static void set_raw(dmap_entry* e, uint32_t count) {
    if (!e) {
      ADD_FAILURE() << "no such entry";
      return;
    }
    std::memset(e->raw, 0, sizeof e->raw);
    for (int i = 0; i < e->byte_length; ++i) e->raw[i] = static_cast<uint8_t>(count >> (8 * (e->byte_length - 1 - i)));
  }

  // A packet buffer (DMAP_PACKET_BUFFER bytes) of the APID: a stand-alone primary header for
  // a packet of `length` bytes, data byte i (from 15 on) data(i), the rest zero.
  template <class Data>
  static std::vector<uint8_t> test_packet(int apid, int length, Data data) {
    std::vector<uint8_t> p(DMAP_PACKET_BUFFER, 0);
    p[0] = static_cast<uint8_t>(0x08 | (apid >> 8));
    p[1] = static_cast<uint8_t>(apid);
    p[2] = 0xC0;
    p[4] = static_cast<uint8_t>((length - 7) >> 8);
    p[5] = static_cast<uint8_t>(length - 7);
    for (int i = 15; i < length; ++i) p[static_cast<size_t>(i)] = data(i);
    return p;
  }
  // The infrared checksum into the last two bytes of a packet of `length` bytes: the sum of
  // the bytes before it, plus `off` (1 makes it bad).
  static void put_ir_checksum(std::vector<uint8_t>& p, int length, uint32_t off = 0) {
    uint32_t sum = off;
    for (int i = 0; i < length - 2; ++i) sum += p[static_cast<size_t>(i)];
    p[static_cast<size_t>(length - 2)] = static_cast<uint8_t>(sum >> 8);
    p[static_cast<size_t>(length - 1)] = static_cast<uint8_t>(sum);
  }

  test_pcf& pcf() { return *pcf_holder_; }

  std::unique_ptr<test_pcf> pcf_holder_ = std::make_unique<test_pcf>();
  bool installed_ = false;
  dmap_node map{};
};

// numpy.polyval of each (coefficients c0..c5, count) pair, evaluated by /usr/bin/python3 in
// one run; empty when numpy cannot be run.
inline std::vector<double> numpy_polyval(const std::vector<std::pair<std::vector<double>, double>>& cases) {
  std::string script = "import numpy as np\n";
  char b[160];
  for (const auto& [c, x] : cases) {
    script += "print(repr(float(np.polyval([";
    for (auto it = c.rbegin(); it != c.rend(); ++it) {
      std::snprintf(b, sizeof b, "%.17g,", *it);
      script += b;
    }
    std::snprintf(b, sizeof b, "], np.float64(%.17g)))))\n", x);
    script += b;
  }
  std::vector<double> out;
  std::istringstream printed(run_python(script));
  for (std::string line; std::getline(printed, line);) out.push_back(std::strtod(line.c_str(), nullptr));
  if (out.size() != cases.size()) out.clear();
  return out;
}
