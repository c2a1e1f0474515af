// Test support of the level-2 start-up: every input file of the first call of the
// initialisation as contents (the coefficient files of l2coef, the climatology, and the
// start-up inputs of l2in), written into a test's process-control directory and listed; a
// recorder of the calls into the retrieval stages; the parsing of the Fortran reader's output.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "clim_file_support.h"
#include "file_lookup.h"
#include "l2_initialize.h"
#include "l2coef_model.h"
#include "l2in_model.h"
#include "science.h"
#include "test_log.h"
#include "test_pcf.h"
#include "vesk_rta_common.h"

namespace l2start_test {

constexpr double TAI = 3.0e8;
constexpr int32_t CHANNELS = 14;
constexpr int32_t NEDT_02_CHANNEL = 3;   // the channel whose NEdT is 0.2 K

// Every input of the first call, as contents.
struct start_up_inputs {
  std::vector<float> wn = l2in::channel_set(CHANNELS);
  l2coef::ir_trcoef trcoef;
  l2coef::mw_trcoef amsu, hsb;
  l2coef::solar_table solar;
  l2coef::chanprop_file chanprop;
  l2in::control_file control;
  l2in::cc_coef_file day, night;
  l2in::vis_coef_file vis;
  l2in::ang_adj_options angadj;
  l2in::tuning_options tuning;

  start_up_inputs() {
    l2coef::ir_options o;
    o.channels = CHANNELS;
    trcoef = l2coef::make_ir_trcoef(o);
    amsu = l2coef::make_mw_trcoef(true, 2);
    hsb = l2coef::make_mw_trcoef(false, 3);
    solar = l2coef::make_solar_table(trcoef);
    chanprop = l2coef::make_chanprop(trcoef, "v6.0.0", 4);
    chanprop.lines[NEDT_02_CHANNEL - 1].nedt = 0.2f;
    control = l2in::make_control_file(wn, 1);
    control.program_control.use_true_psurf = true;   // accepted, and false after start-up
    day = l2in::make_cc_coef(wn, false, 1);
    night = l2in::make_cc_coef(wn, true, 1);
    vis = l2in::make_vis_coef();
  }
};

// The process-wide tables and the start-up state back to their start (tests of one process
// share them).
inline void clear_state() {
  std::memset(&vesk_rta_common, 0, sizeof vesk_rta_common);
  std::memset(&freqs, 0, sizeof freqs);
  vesk_l2_initialize_reset();
  vers_cache_reset();
}

// The tuning file of the options, written once per process (it is 57 MB) into a directory
// of the process that goes with it; its directory.
inline std::string shared_tuning_dir(const l2in::tuning_options& o) {
  struct cache {
    std::string dir;
    std::map<std::string, std::string> written;
    cache() {
      char tmpl[] = "/tmp/l2tuning.XXXXXX";
      const char* d = mkdtemp(tmpl);
      dir = d ? d : "/tmp";
    }
    ~cache() {
      std::error_code ec;
      if (dir != "/tmp") std::filesystem::remove_all(dir, ec);
    }
  };
  static cache c;
  const std::string key = std::to_string(o.seed) + "_" + std::to_string(o.ir_null) + "_" +
                          std::to_string(o.switches[0]) + std::to_string(o.switches[1]) + std::to_string(o.switches[2]);
  auto it = c.written.find(key);
  if (it == c.written.end()) {
    const std::string sub = c.dir + "/" + key;
    std::filesystem::create_directories(sub);
    std::string error;
    EXPECT_TRUE(l2in::write_sd_file(sub + "/tuning_2008.hdf", l2in::make_tuning(o), &error)) << error;
    it = c.written.emplace(key, sub).first;
  }
  return it->second;
}

// Writes every file of `in` into the directory of pcf (the tuning file into the shared one),
// lists them with the encoding run parameters, installs the process-control file and clears
// the state.
inline void install(test_pcf& pcf, const start_up_inputs& in) {
  std::string error;
  const auto ok = [&](bool written) { ASSERT_TRUE(written) << error; };
  ok(l2coef::write_ir_trcoef(pcf.path("trcoef_2001.bin"), in.trcoef, &error));
  ok(l2coef::write_mw_trcoef(pcf.path("amsu_2002.txt"), in.amsu, &error));
  ok(l2coef::write_mw_trcoef(pcf.path("hsb_2003.txt"), in.hsb, &error));
  ok(l2coef::write_solar_table(pcf.path("solar_2009.txt"), in.solar, &error));
  ok(l2coef::write_chanprop(pcf.path("chanprop_2014.txt"), pcf.path("chanprop_2014.met"), in.chanprop,
                            "2000-01-01", "00:00:00.000000", &error));
  ok(clim_test::write_clim_file(pcf.path("clim_2005.txt"), 0, {}));
  ok(l2in::write_control_file(pcf.path("control_2061.nml"), in.control, &error));
  ok(l2in::write_cc_coef(pcf.path("cc_day_2054.txt"), in.day, &error));
  ok(l2in::write_cc_coef(pcf.path("cc_night_2055.txt"), in.night, &error));
  ok(l2in::write_vis_coef(pcf.path("vis_2065.txt"), in.vis, &error));
  ok(l2in::write_sd_file(pcf.path("angadj_2006.hdf"), l2in::make_ang_adj(in.angadj), &error));
  const char* files[][2] = {{"2001", "trcoef_2001.bin"},   {"2002", "amsu_2002.txt"},
                            {"2003", "hsb_2003.txt"},      {"2009", "solar_2009.txt"},
                            {"2005", "clim_2005.txt"},     {"2061", "control_2061.nml"},
                            {"2054", "cc_day_2054.txt"},   {"2055", "cc_night_2055.txt"},
                            {"2065", "vis_2065.txt"},      {"2006", "angadj_2006.hdf"}};
  for (const auto& f : files) pcf.support_input(std::stoi(f[0]), f[1]);
  pcf.file("SUPPORT INPUT FILES", 2008, "tuning_2008.hdf", 1, shared_tuning_dir(in.tuning));
  pcf.file("SUPPORT INPUT FILES", 2014, "chanprop_2014.txt", 1, "", "", "chanprop_2014.met");
  pcf.param(32001, "binary").param(32002, "text").param(32003, "text").param(32005, "text");
  pcf.install();
  clear_state();
}

// ---------------------------------------------------------------------------------------
// Calls into the retrieval stages, recorded in order ("nl_zorb_reader", "nl_pliv_control",
// "ulm_initialize", "pliv_initialize first_pass=N", "zorb_initialize first_pass=N"); each
// recorded call goes on to the routine it replaces. A status to return instead can be set.
struct stage_recorder {
  static inline std::vector<std::string> calls;
  static inline l2_stage_startup_calls real;
  static inline std::map<std::string, int32_t> fail;   // routine name -> status it returns

  stage_recorder() {
    calls.clear();
    fail.clear();
    real = l2_stage_startup;
    l2_stage_startup = {zorb_nl, pliv_nl, ulm, pliv, zorb};
  }
  ~stage_recorder() { l2_stage_startup = real; }
  stage_recorder(const stage_recorder&) = delete;
  stage_recorder& operator=(const stage_recorder&) = delete;

  static bool failed(const std::string& name, int32_t& status) {
    const auto it = fail.find(name);
    if (it == fail.end()) return false;
    status = it->second;
    return true;
  }
  static void zorb_nl(const int32_t& unit, int32_t& status) {
    calls.push_back("nl_zorb_reader");
    if (!failed("nl_zorb_reader", status)) real.nl_zorb_reader(unit, status);
  }
  static void pliv_nl(const int32_t& unit, control_block& c, int32_t& status) {
    calls.push_back("nl_pliv_control");
    if (!failed("nl_pliv_control", status)) real.nl_pliv_control(unit, c, status);
  }
  static void ulm(int32_t& status) {
    calls.push_back("ulm_initialize");
    // The stages' own start-up files are their tests' business: the initialisers only
    // record their call here and succeed unless told to fail.
    if (!failed("ulm_initialize", status)) status = 0;
  }
  static void pliv(const int32_t& first, int32_t& status, const double& tai) {
    calls.push_back("pliv_initialize first_pass=" + std::to_string(first));
    if (!failed("pliv_initialize", status)) status = 0;
  }
  static void zorb(const int32_t& first, int32_t& status, const double& tai) {
    calls.push_back("zorb_initialize first_pass=" + std::to_string(first));
    if (!failed("zorb_initialize", status)) status = 0;
  }
};

// ---------------------------------------------------------------------------------------
// Files that end the run.

// A content changed to break one rule, the message that must be logged and a text in it.
template <class Content>
struct refused_case {
  const char* what;
  void (*change)(Content&);
  long code;
  std::string text;
};

// A file `name` that is not an HDF file, listed as `lid`: `read` must end the run with the
// message `code` naming the file.
template <class Read>
void expect_not_opened(int32_t lid, const char* name, long code, Read read) {
  test_pcf pcf;
  pcf.write_text(name, "not an HDF file\n");
  pcf.support_input(lid, name);
  pcf.install();
  EXPECT_EXIT(read(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, code, name), 1) << pcf.log();
}

// A file `name` as `write` makes it at a path, then damaged: its first data descriptor names an
// object running some 2 GB past the end of the file. Listed as `lid`, `read` must end the run
// with the message `code` naming the file and the fault, before the HDF library (which would
// end the run with a signal on such a file) is given it.
template <class Write, class Read>
void expect_damaged_refused(int32_t lid, const char* name, long code, Write write, Read read) {
  test_pcf pcf;
  const std::string path = pcf.path(name);
  write(path);
  {
    // The length of the first descriptor: after the magic number (4 bytes), the block's
    // descriptor count (2) and next-block offset (4), the descriptor's tag, reference and
    // offset (8).
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const char length[4] = {0x7f, '\xff', '\xff', '\xff'};
    f.seekp(18);
    f.write(length, 4);
    ASSERT_TRUE(f.good()) << path;
  }
  pcf.support_input(lid, name);
  pcf.install();
  EXPECT_EXIT(read(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, code, name), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, code, "lies at bytes"), 1) << pcf.log();
}

// ---------------------------------------------------------------------------------------
// Output of the Fortran reader: one item per line, its name and then its values.
using item_values = std::map<std::string, std::vector<double>>;

inline item_values read_values(const std::string& path) {
  item_values v;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    double x;
    while (in >> x) v[name].push_back(x);
    if (!name.empty() && !v.count(name)) v[name] = {};
  }
  return v;
}

}  // namespace l2start_test
