// Test support of the initial retrieval's start-up: a channel table of 2378 channels on a
// regular grid, the start-up files of tools/l2reg written into a test's process-control
// directory and listed (each of them can be left out or replaced), and the namelist groups
// read from a file of their own.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "file_lookup.h"
#include "fortran_io.h"
#include "l2_stage_startup.h"
#include "l2reg_model.h"
#include "pgs_io_unit.h"
#include "pgs_met.h"
#include "pliv_ret_control.h"
#include "science.h"
#include "test_log.h"
#include "test_pcf.h"
#include "zorb_ret_control.h"

namespace pliv_test {

constexpr double TAI = 3.0e8;        // 2002-07-04, after the validity start of every version
constexpr int32_t LID_NAMELIST = 2061;

// Infrared channel n of the test's channel table, cm-1 (650 to 2700).
inline float ir_freq(int n) { return 649.0f + 0.8625f * static_cast<float>(n); }
// The first n channels of the table, every `step`-th.
inline std::vector<float> channel_list(int n, int step = 1) {
  std::vector<float> f;
  for (int k = 0; k < n; ++k) f.push_back(ir_freq(1 + k * step));
  return f;
}

inline void set_channel_table() {
  std::memset(&freqs, 0, sizeof freqs);
  freqs.nchan_ir = NUM_VESK_CHANNELS;
  for (int n = 1; n <= NUM_VESK_CHANNELS; ++n) {
    freqs.freq[freqs_ir_index(n)] = ir_freq(n);
    freqs.noise[freqs_ir_index(n)] = 0.1f + 0.001f * static_cast<float>(n % 7);
  }
}

// A run of the initial retrieval's start-up over the files of `files`.
struct pliv_run {
  test_pcf pcf;
  l2reg::startup_files files;
  l2reg::pliv_namelists nl;
  bool binary_cov = false;
  std::set<int32_t> omit;          // identifiers left out of the process-control file
  std::set<int32_t> no_met;        // time-versioned files listed without their ".met" file
  std::vector<l2in::namelist_group> groups;   // the namelist groups written (empty: those of nl)
  std::function<void(pliv_run&)> edit;        // run on the written files before they are listed

  explicit pliv_run(int nchan = 14, int32_t n_emis = 7) {
    files = l2reg::make_startup_files(channel_list(nchan, 2377 / nchan), n_emis);
    nl.n_emis = n_emis;
    nl.freqemis.clear();
    for (int32_t k = 0; k < n_emis; ++k) nl.freqemis.push_back(700.0f + 40.0f * static_cast<float>(k));
  }

  // Writes and lists every file (and the namelist groups as 2061), installs the
  // process-control file, resets the block and the version caches and sets the channel table.
  void install() {
    std::string error;
    const l2reg::validity v{"2000-01-01", "00:00:00.000000"};
    const auto written = l2reg::write_startup_files(pcf.dir(), files, binary_cov, v, &error);
    ASSERT_FALSE(written.empty()) << error;
    for (const l2reg::written_file& f : written) {
      if (omit.count(f.lid)) continue;
      const std::string met = no_met.count(f.lid) ? std::string() : f.met;
      pcf.file("SUPPORT INPUT FILES", f.lid, f.name, 1, "", "", met);
    }
    l2in::control_file c;
    c.order.clear();
    c.later = groups.empty() ? l2reg::pliv_groups(nl) : groups;
    ASSERT_TRUE(l2in::write_control_file(pcf.path("control_2061.nml"), c, &error)) << error;
    pcf.support_input(LID_NAMELIST, "control_2061.nml");
    if (edit) edit(*this);
    pcf.param(32051, binary_cov ? "binary" : "text");
    pcf.install();
    vers_cache_reset();
    pgs_met_reset();
    pliv_ret_control_reset();
    set_channel_table();
    std::memset(&control, 0, sizeof control);
  }

  // nl_pliv_control on the namelist file; its status (99 when it leaves it).
  int32_t read_namelists() {
    int32_t lid = LID_NAMELIST;
    const int32_t mode = PGSd_IO_Gen_RSeqFrm, recl = 0, version = 1;
    int32_t unit = 0, status = 99;
    EXPECT_EQ(pgs_io_gen_openf_(&lid, &mode, &recl, &unit, &version), 0);
    nl_pliv_control(unit, control, status);
    pgs_io_gen_closef_(&unit);
    return status;
  }

  // The namelist groups, then the first call of the start-up; the status of the groups.
  int32_t start() {
    const int32_t s = read_namelists();
    if (s != 99) return s;
    int32_t status = 0;
    const int32_t first = 1;
    pliv_initialize(first, status, TAI);
    return 99;
  }
};

// Replaces line `line` (1-based) of the text file `name` in the run's directory.
inline void replace_line(const pliv_run& run, const std::string& name, int line, const std::string& text) {
  std::ifstream in(run.pcf.path(name));
  std::ostringstream out;
  std::string l;
  for (int k = 1; std::getline(in, l); ++k) out << (k == line ? text : l) << "\n";
  in.close();
  std::ofstream(run.pcf.path(name)) << out.str();
}

}  // namespace pliv_test
