// granulesynth: every input of the level-1A program for K consecutive granules of the three
// instrument groups (a continuous orbit and time, granule numbers wrapping from 240 to 1),
// and one process-control file per run. Used by `make demo` and the benchmark (one granule),
// and by tools/series.sh and the series test (three granules).
//
//   granulesynth --work DIR --products DIR [options]
//     --granules K     consecutive granules (default 3); the options below describe the first
//     --data DIR       the repository's data folder (metadata configuration files, leap
//                      seconds; default "data")
//     --start UTC      granule start, whole seconds on the 8-second scan-set phase
//                      (default 2003-06-15T08:41:26Z)
//     --granule N      granule number of the day of the first granule, 1-240 (default 87); the
//                      next ones are numbered on, 240 followed by 1
//     --scansets N     scan sets of each granule (default 45: six minutes)
//     --groups LIST    instrument groups to prepare, e.g. "0,1,2" (default all three)
//     --absent LIST    groups whose level-0 files are absent: none are written or listed
//     --node-offset S  seconds from the orbit's ascending node to the granule start (default 300)
//     --orbit N        number of the orbit that begins at that node (default 3881)
//     --ltan H         local solar time of the ascending node, hours (default 13.5)
//     --cell4 AS       terrain cell size of resolution tag 4, arc-seconds (default 30)
//     --mode NAME      named field settings of the level-0 packets (l0synth --list-modes),
//                      e.g. "ir-side-b"; each group takes the fields its packets carry
//                      (repeatable)
//     --seed N         seed of the radiometric model (default 1)
//     --events LIST    infrared events to inject, e.g. "pop,dcr,moon" (default none)
//     --sidelobes 0|1  non-trivial microwave sidelobe corrections in the model (default 0)
//     --level1b 0|1    the level-1B input files and process-control files (default 1)
//     --ir-scene parametric|truth   the scene of every footprint: the model's own
//                      (tools/model/scene.h, the default) or the level-2 data kit's truth
//                      (infrared, and microwave when both microwave groups are made)
//     --kit DIR        the kit's trained coefficient files (`l2kit train`; with truth)
//     --isothermal T   truth scenes clear and isothermal at T kelvin over a black surface
//     --workers N      worker processes of l2scene (default one per processor)
//     --unpacka PATH   the level-1A program for the geolocation (default ../l1a/unpacka
//                      beside this program)
//
// The counts (and the engineering temperatures the calibration uses) come from the
// radiometric instrument model of tools/model/rad_model.h, whose truth goes to truth/ of
// the work folder (the series' constants) and of each granule's folder.
//
// Truth scenes (--ir-scene truth): the true grating is the nominal one (whose wavenumbers
// the kit's coefficient files hold). For each granule the infrared group's level-0 packets
// are first made with the model's own scene and run through the level-1A program into a
// scratch folder (g<NNN>/geolocation, removed afterwards): its science product gives the
// geolocation of every infrared footprint, written into the granule's truth folder. The
// kit's program l2scene then draws one truth atmosphere per field of regard (the 3 x 3
// infrared footprints of an AMSU-A footprint) there and computes the radiance of every
// spot at its own geometry with the instrument's noise (tools/src/l2scene.cpp states its
// files); the packets of every group are made again with those radiances as the infrared
// scene, and the VIS pixels follow the infrared footprints' clouds (rad_model.h). The
// upwelling features and climatologies of the 3010 file come from the truth's nadir
// spectra (truth_scene.h, instrument.h). When both microwave groups are made, their
// packets go through the level-1A program too, whose products give the view angles of the
// AMSU-A and HSB footprints: l2scene computes the brightness temperatures of the field of
// regard's atmosphere there (each AMSU-A footprint its field's, each HSB footprint its
// spot's), with the instruments' noise, and the microwave counts are made of them;
// otherwise the microwave scenes stay the model's own.
//
// Written under the work folder, shared by the granules:
//   tables/          data maps (all groups; the infrared group's own), calibration curves,
//                    polynomials
//   orbit/           ephemeris (10501), attitude (10502), UT1 and polar motion (10401), over
//                    every granule with about an orbit's margin
//   dem/             terrain tiles of both layers at resolution tags 2 and 4 ("coast" model)
//   geo4006.txt, carryout.txt, elements.txt, leap-seconds.list, mcf/
//   level1b/         the level-1B input files (tools/model/l1b_files.h)
//   truth/           the radiometric model's truth of the series
//   series.txt       one line per granule: "granule NUMBER START_TAI STOP_TAI FOLDER PRODUCTS"
// and per granule, in its folder (the work folder itself for a single granule, else
// g<NNN>/ with the granule number; its products go to the products folder itself, or to
// its g<NNN>/):
//   l0/amsu, l0/vesk, l0/hsb   level-0 packet files of each group with the synthesiser's truth
//   amsu.pcf, vesk.pcf, hsb.pcf   one process-control file per run; outputs go to the
//                    granule's products folder, the status logs to <products>/logs/<run>/
//   truth/           the radiometric model's truth of the granule
//   infraca.pcf, lumica.pcf, micraca.pcf, humica.pcf   one process-control file per
//                    level-1B run, with the level-1A products of the granule and of its
//                    neighbours in the series (with --level1b 1); the products go to the
//                    granule's products folder, the logs to <products>/logs/<run>/
//   granule.txt      the granule's description for checkers ("key value" lines)
#include <erfa.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tool_args.h"
#include "l1b_files.h"
#include "rad_model.h"
#include "l0synth.h"
#include "truth_scene.h"
#include "orbit_files.h"
#include "carryout_synth.h"
#include "dmap_synth.h"
#include "geo_synth.h"
#include "dem_synth.h"
#include "pgs_dem.h"
#include "pgs_td.h"

extern char** environ;

#ifndef SYNTH_MSG_DIR
#define SYNTH_MSG_DIR ""
#endif

namespace fs = std::filesystem;

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: granulesynth --work DIR --products DIR [--data DIR] [--granules K] [--start UTC] [--granule N]\n"
               "                    [--scansets N] [--groups 0,1,2] [--absent 0,1,2] [--node-offset S] [--orbit N]\n"
               "                    [--ltan H] [--cell4 AS] [--mode NAME]... [--seed N] [--events pop,dcr,moon]\n"
               "                    [--sidelobes 0|1] [--level1b 0|1] [--ir-scene parametric|truth] [--kit DIR]\n"
               "                    [--isothermal T] [--workers N] [--unpacka PATH]\n");
}

struct settings {
  std::string work, products, data = "data";
  std::string start_utc = "2003-06-15T08:41:26Z";
  int granule = 87;
  int granules = 3;
  int scansets = 45;
  std::vector<int> groups = {0, 1, 2};
  std::vector<int> absent;
  double node_offset = 300.0;
  int orbit = 3881;
  double cell4 = 30.0;
  double ltan = 13.5;
  int seed = 1;
  bool pop = false, dcr = false, moon = false;
  int sidelobes = 0;
  int level1b = 1;
  std::vector<std::string> modes;   // named settings of the level-0 packets
  std::string ir_scene = "parametric";
  std::string kit, unpacka;
  double isothermal = 0.0;
  int workers = 0;                   // 0: l2scene's default
};

// Per run: name, products (logical identifier, file name).
struct run_info {
  int group;
  const char* name;
  const char* l0dir;
  std::vector<std::pair<int, const char*>> products;
};
const std::vector<run_info>& runs() {
  static const std::vector<run_info> r = {
      {0, "amsu", "l0/amsu", {{7120, "L1A_AMSU.hdf"}}},
      {1, "vesk", "l0/vesk",
       {{7121, "L1A_VESK_Science.hdf"},
        {7140, "L1A_VESK_QA_Subset.hdf"},
        {7123, "L1A_VIS_Science.hdf"},
        {7111, "L1A_VESK_Calibration.hdf"},
        {7113, "L1A_VIS_Calibration.hdf"},
        {7130, "VESK_Engineering_Summary.hdf"}}},
      {2, "hsb", "l0/hsb", {{7122, "L1A_HSB.hdf"}}},
  };
  return r;
}

// Per level-1B run: name, instrument (run parameter 1001), level-1A inputs (logical
// identifiers; one version per granule), level-1B input files, products.
struct l1b_run_info {
  const char* name;
  int instrument;
  std::vector<int> inputs, support;
  std::vector<std::pair<int, const char*>> products;
};
const std::vector<l1b_run_info>& l1b_runs() {
  static const std::vector<l1b_run_info> r = {
      {"infraca", 1, {7111, 7121, 7113, 7123}, {3005, 2014, 3015, 3011, 3012, 3007, 3010},
       {{7211, "L1B_VESK_Science.hdf"}, {7251, "L1B_VESK_QA.hdf"}}},
      {"lumica", 3, {7113, 7123, 7111, 7121}, {3009, 3016, 2301, 2302, 2303, 2304, 2305, 2306, 2307, 2308, 2309, 2310, 2311, 2312},
       {{7213, "L1B_VIS_Science.hdf"}, {7253, "L1B_VIS_QA.hdf"}}},
      {"micraca", 0, {7120}, {3501, 3502, 3504}, {{7210, "L1B_AMSU.hdf"}, {7250, "L1B_AMSU_QASup.hdf"}}},
      {"humica", 2, {7122}, {3601, 3602, 3604}, {{7212, "L1B_HSB.hdf"}, {7252, "L1B_HSB_QASup.hdf"}}},
  };
  return r;
}

// Metadata configuration file of each output (logical identifier + 10000).
const char* mcf_name(int lid) {
  switch (lid) {
    case 7120: return "VQZ1AAMU.mcf";
    case 7122: return "VQZ1AHSB.mcf";
    case 7121: return "VQZ1AVSC.mcf";
    case 7111: return "VQZ1AVCL.mcf";
    case 7140: return "VQZ1AVQA.mcf";
    case 7123: return "VQZ1AVIS.mcf";
    case 7113: return "VQZ1AVIC.mcf";
    case 7130: return "VQZ1AENG.mcf";
    case 7210: return "VQZ1BAMU.mcf";
    case 7250: return "VQZ1BAMQ.mcf";
    case 7211: return "VQZ1BVSK.mcf";
    case 7251: return "VQZ1BVQA.mcf";
    case 7212: return "VQZ1BHSB.mcf";
    case 7252: return "VQZ1BHSQ.mcf";
    case 7213: return "VQZ1BVIS.mcf";
    case 7253: return "VQZ1BVIQ.mcf";
    default: return nullptr;
  }
}

// The whole text as a whole number in [lo, hi].
bool whole_number(const char* text, double lo, double hi, int* v) {
  double d = 0;
  if (!tool_number(text, &d) || d != std::floor(d) || d < lo || d > hi) return false;
  *v = static_cast<int>(d);
  return true;
}

// "0,2" into the listed instrument groups (each once).
bool group_list(const char* text, std::vector<int>* out) {
  out->clear();
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, ',')) {
    int g = -1;
    if (!whole_number(item.c_str(), 0, 2, &g)) return false;
    if (std::find(out->begin(), out->end(), g) == out->end()) out->push_back(g);
  }
  return !out->empty();
}

// "pop,dcr,moon" into the event switches.
bool event_list(const char* text, settings* s) {
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item == "pop") s->pop = true;
    else if (item == "dcr") s->dcr = true;
    else if (item == "moon") s->moon = true;
    else return false;
  }
  return true;
}

// A named setting of the level-0 synthesiser, appended to the list.
bool mode_name(const char* text, std::vector<std::string>* modes) {
  for (const l0synth::preset& p : l0synth::presets())
    if (p.name == std::string(text)) {
      modes->push_back(text);
      return true;
    }
  return false;
}

bool fail(const std::string& why) {
  std::fprintf(stderr, "granulesynth: %s\n", why.c_str());
  return false;
}

// Approximate sub-satellite point (geocentric latitude, longitude; degrees) of the closed-form
// orbit: the Earth-fixed frame by Greenwich mean sidereal time alone. Only used to place the
// terrain tiles and the coast line.
void sub_point(const orbit_params& p, double tai93, double* lat, double* lon) {
  double r[3], v[3];
  orbit_state(p, tai93, r, v);
  const double jd_utc = TD_JD_1993 + (tai93 - 5.0) / 86400.0;   // leap seconds since 1993: close enough
  const double g = eraGmst82(jd_utc, 0.0);
  const double x = std::cos(g) * r[0] + std::sin(g) * r[1], y = -std::sin(g) * r[0] + std::cos(g) * r[1];
  *lat = std::atan2(r[2], std::hypot(x, y)) * 180.0 / ORBIT_PI;
  *lon = std::atan2(y, x) * 180.0 / ORBIT_PI;
}

// The folder of this program (empty when it cannot be found).
fs::path own_folder() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  return fs::path(self).parent_path();
}

// Runs program `path` with `args`, this program's environment with the "NAME=VALUE" entries
// of `env` in place of its own, and its standard output into the file `out` (standard error
// shared); true when it exits with 0.
bool run_program(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& out) {
  std::vector<std::string> text = {path};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> vars = env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    bool replaced = false;
    for (const std::string& x : env) replaced = replaced || v.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced) vars.push_back(v);
  }
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail("cannot start " + path);
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a sibling program of this one, its standard output into the file `out` (in a folder
// of the series); true when it exits with 0.
bool run_sibling(const std::string& program, const std::vector<std::string>& args, const std::string& out) {
  const fs::path dir = own_folder();
  if (dir.empty()) return fail("cannot find my own folder");
  return run_program((dir / program).string(), args, {}, out) || fail(program + " failed (its output: " + out + ")");
}

// A number as the shortest text that reads back as it.
std::string tool_text(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.17g", v);
  for (int p = 1; p <= 17; ++p) {
    char c[32];
    std::snprintf(c, sizeof c, "%.*g", p, v);
    if (std::strtod(c, nullptr) == v) return c;
  }
  return b;
}

struct pcf_file {
  int lid;
  std::string path;
  int version;
  std::string ur = "";     // universal reference (the inventory metadata's input pointer)
  std::string attr = "";   // attribute file (its inventory metadata), beside the file
};

// One process-control file: run parameters and files by section (absolute paths).
std::string pcf_text(const std::vector<std::pair<int, std::string>>& params,
                     const std::map<std::string, std::vector<pcf_file>>& files) {
  static const char* sections[] = {"SYSTEM RUNTIME PARAMETERS", "PRODUCT INPUT FILES",   "PRODUCT OUTPUT FILES",
                                   "SUPPORT INPUT FILES",       "SUPPORT OUTPUT FILES",  "USER DEFINED RUNTIME PARAMETERS",
                                   "INTERMEDIATE INPUT",        "INTERMEDIATE OUTPUT",   "TEMPORARY I/O",
                                   "END"};
  std::ostringstream o;
  o << "# process-control file of one run, written by granulesynth\n";
  for (const char* s : sections) {
    const std::string sec = s;
    o << "?   " << sec << "\n";
    if (sec == "SYSTEM RUNTIME PARAMETERS") {
      o << "1\n1\n";
    } else if (sec == "USER DEFINED RUNTIME PARAMETERS") {
      for (const auto& [lid, value] : params) o << lid << "|param|" << value << "\n";
    } else if (sec != "END") {
      o << "!  /tmp\n";
      const auto it = files.find(sec);
      if (it == files.end()) continue;
      for (const pcf_file& f : it->second) {
        const fs::path p(f.path);
        o << f.lid << "|" << p.filename().string() << "|" << p.parent_path().string() << "||" << f.ur << "|" << f.attr << "|"
          << f.version << "\n";
      }
    }
  }
  return o.str();
}

bool write_text(const std::string& path, const std::string& text) {
  return tool_write_text(path, text) || fail("cannot write " + path);
}

// Writes the process-control file `pcf` of one run: its status logs go to `logs` (emptied
// first), every input gets a universal reference. False after the reason.
bool write_run_pcf(const std::string& pcf, const std::string& logs, const std::vector<std::pair<int, std::string>>& params,
                   std::map<std::string, std::vector<pcf_file>> files) {
  std::error_code ec;
  fs::create_directories(logs, ec);
  for (const char* l : {"LogStatus", "LogReport", "LogUser"}) fs::remove(logs + "/" + l, ec);
  files["SUPPORT OUTPUT FILES"] = {{10100, logs + "/LogStatus", 1}, {10101, logs + "/LogReport", 1},
                                   {10102, logs + "/LogUser", 1}};
  // The products' inventory metadata lists their inputs by these references.
  for (const char* sec : {"PRODUCT INPUT FILES", "SUPPORT INPUT FILES"})
    for (pcf_file& f : files[sec])
      if (f.ur.empty()) f.ur = "UR:demo:" + fs::path(f.path).filename().string();
  return write_text(pcf, pcf_text(params, files));
}

// One granule of a series: its number, times and folders.
struct granule_info {
  int number = 0;
  double start = 0.0, stop = 0.0;
  std::string start_text, stop_text;
  std::string dir;        // its own inputs (level-0 files, process-control files, granule.txt)
  std::string products;   // its outputs and status logs
};

// Granule number k after `first` (1-based, 240 followed by 1).
int granule_after(int first, int k) { return (first - 1 + k) % 240 + 1; }

// Box of the terrain tiles: every footprint of the granules lies inside (the swath reaches
// 8.3 degrees of arc either side of the track at the widest microwave footprint; 10 are
// kept). The box is cut at the poles and at 180 degrees: a swath beyond them finds no
// terrain there, which its quality bits report. Tile edges are multiples of `tile` degrees.
void terrain_box(const orbit_params& orbit, double start, double stop, double tile, double* north, double* south,
                 double* west, double* east) {
  *north = -90, *south = 90, *west = 180, *east = -180;
  const double rad = ORBIT_PI / 180.0, reach = 10.0 * rad;
  for (double t = start; t <= stop + 1e-6; t += 8.0) {
    double lat, lon, lat2, lon2;
    sub_point(orbit, t, &lat, &lon);
    sub_point(orbit, t + 1.0, &lat2, &lon2);
    // Heading of the track, then the points `reach` away on either side and along it.
    const double p1 = lat * rad, p2 = lat2 * rad, dl = (lon2 - lon) * rad;
    const double heading = std::atan2(std::sin(dl) * std::cos(p2),
                                      std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl));
    for (double turn : {0.0, 0.5 * ORBIT_PI, ORBIT_PI, 1.5 * ORBIT_PI}) {
      const double b = heading + turn;
      const double q = std::asin(std::sin(p1) * std::cos(reach) + std::cos(p1) * std::sin(reach) * std::cos(b));
      const double l = lon * rad + std::atan2(std::sin(b) * std::sin(reach) * std::cos(p1),
                                              std::cos(reach) - std::sin(p1) * std::sin(q));
      const double lon_deg = std::remainder(l / rad - lon, 360.0) + lon;   // continuous with the track
      *north = std::max(*north, q / rad), *south = std::min(*south, q / rad);
      *west = std::min(*west, lon_deg), *east = std::max(*east, lon_deg);
    }
  }
  *north = std::min(90.0, std::ceil(*north / tile) * tile), *south = std::max(-90.0, std::floor(*south / tile) * tile);
  *west = std::max(-180.0, std::floor(*west / tile) * tile), *east = std::min(180.0, std::ceil(*east / tile) * tile);
}

// Sub-satellite point at the middle of a span (the scan set nearest to it).
void mid_point(const orbit_params& orbit, double start, double stop, double* lat, double* lon) {
  *lat = *lon = 0.0;
  for (double t = start; t <= stop + 1e-6; t += 8.0)
    if (std::fabs(t - (start + stop) / 2) < 4.01) sub_point(orbit, t, lat, lon);
}

// The process-control file of one run of granule g: its outputs go to the granule's products
// folder, each with its metadata configuration file from W/mcf/; the logs to
// <products>/logs/<name>/. Sets the file's path and the logs' folder.
bool write_run(const granule_info& g, const std::string& W, const std::string& name,
               const std::vector<std::pair<int, const char*>>& products,
               const std::vector<std::pair<int, std::string>>& params, std::map<std::string, std::vector<pcf_file>> files,
               std::string* pcf, std::string* logs) {
  auto& out = files["PRODUCT OUTPUT FILES"];
  auto& in = files["SUPPORT INPUT FILES"];
  for (const auto& [lid, product] : products) {
    out.push_back({lid, g.products + "/" + product, 1});
    in.push_back({lid + 10000, W + "/mcf/" + mcf_name(lid), 1});
  }
  *logs = g.products + "/logs/" + name;
  *pcf = g.dir + "/" + name + ".pcf";
  return write_run_pcf(*pcf, *logs, params, files);
}

// Paths of the files every run of the series shares.
struct shared_files {
  std::string dmap_all, dmap_vesk, curves, polys, geo, carry, elements, leap, ut1, eph, att;
  std::vector<dem_synth_file> dem;
};

// The run parameters and files of the level-1A run `r` of granule g (its level-0 files
// `l0`, none when the group's files are absent).
void level1a_run_files(const settings& s, const granule_info& g, const run_info& r, const shared_files& sh,
                       const std::string& W, bool absent, const std::vector<pcf_file>& l0,
                       std::vector<std::pair<int, std::string>>* params,
                       std::map<std::string, std::vector<pcf_file>>* files) {
  *params = {{1001, std::to_string(r.group)}, {1002, "0"}, {1003, "0"}, {1015, std::to_string(g.number)},
             {1016, std::to_string(s.scansets)}, {1021, "demo"}, {1023, "demo"}, {1060, "1"},
             {10258, g.start_text}, {10259, g.stop_text}};
  files->clear();
  if (!absent) (*files)["PRODUCT INPUT FILES"] = l0;
  auto& in = (*files)["SUPPORT INPUT FILES"];
  in.push_back({4001, r.group == 1 ? sh.dmap_vesk : sh.dmap_all, 1});
  in.push_back({4009, sh.curves, 1});
  in.push_back({4010, sh.polys, 1});
  in.push_back({4006, sh.geo, 1});
  in.push_back({4007, sh.carry, 1});
  if (r.group == 1) in.push_back({4011, sh.elements, 1});
  in.push_back({10301, sh.leap, 1});
  in.push_back({10401, sh.ut1, 1});
  in.push_back({10501, sh.eph, 1});
  in.push_back({10502, sh.att, 1});
  for (const dem_synth_file& f : sh.dem) in.push_back({f.lid, W + "/dem/" + f.name, f.version});
}

// The level-0 packets of group r of granule k made by `model` into the granule's folder;
// appends their process-control entries to `files`.
bool make_level0(const settings& s, const granule_info& g, const run_info& r, synthmodel::radiometric_model* model,
                 std::vector<pcf_file>* files) {
  std::error_code ec;
  const std::string dir = g.dir + "/" + r.l0dir;
  fs::create_directories(dir, ec);
  l0synth::options o;
  o.group = r.group;
  o.scansets = s.scansets;
  o.start = g.start;
  o.model = model;
  for (const std::string& m : s.modes)
    for (const l0synth::preset& p : l0synth::presets())
      if (m == p.name)
        for (const auto& [field, value] : p.values) o.settings.push_back({field, value, 0, 0, true});
  l0synth::synthesiser synth(o);
  std::string error;
  if (!synth.run(&error) || !synth.write(dir, &error)) return fail("level-0 packets: " + error);
  for (int lid : synth.lids()) {
    const std::string name = l0synth::synthesiser::file_name(lid);
    char ur[64];
    std::snprintf(ur, sizeof ur, "UR:demo:g%03d:", g.number);
    files->push_back(
        {lid, dir + "/" + name, 1, (s.granules == 1 ? std::string("UR:demo:") : std::string(ur)) + r.name + ":" + name});
  }
  return true;
}

// The truth scenes of every granule (--ir-scene truth). Per granule: the level-0 packets of
// each group made with the model's own scenes (their geolocation does not depend on the
// scene) go through `unpacka` into a scratch folder, whose products give the footprints'
// geolocation (the infrared one in full; the view angles of AMSU-A and HSB when the
// microwave scenes are given too);
// l2scene draws the truth atmospheres there and computes the spots' radiances (and the
// microwave brightness temperatures). Then the upwelling climatologies of the series from
// the truth's nadir spectra. Sets *seconds to the time taken and *kit_seconds to l2scene's
// share.
bool make_truth_scenes(const settings& s, const std::vector<granule_info>& granules, const shared_files& sh,
                       const std::string& W, const synthmodel::model_options& mo,
                       synthmodel::radiometric_model* radiometry, double* seconds, double* kit_seconds) {
  const auto t0 = std::chrono::steady_clock::now();
  const bool mw = mo.given_mw_scene;
  *kit_seconds = 0.0;
  const std::string unpacka = s.unpacka.empty() ? (own_folder() / ".." / "l1a" / "unpacka").string() : s.unpacka;
  std::vector<std::string> truth_dirs;
  for (size_t k = 0; k < granules.size(); ++k) {
    granule_info g = granules[k];
    std::error_code ec;
    const std::string truth = g.dir + "/truth";
    fs::create_directories(truth, ec);
    synthmodel::model_options po = mo;
    po.given_ir_scene = po.given_mw_scene = false;
    synthmodel::radiometric_model geometry(po);
    for (const run_info& r : runs()) {
      if (r.group != 1 && !mw) continue;
      std::vector<pcf_file> l0;
      if (!make_level0(s, g, r, &geometry, &l0)) return false;
      // The geolocation run: the granule's own run, its products in a scratch folder.
      granule_info scratch = g;
      scratch.products = g.dir + "/geolocation";
      fs::remove_all(scratch.products, ec);
      fs::create_directories(scratch.products, ec);
      std::vector<std::pair<int, std::string>> params;
      std::map<std::string, std::vector<pcf_file>> files;
      level1a_run_files(s, scratch, r, sh, W, false, l0, &params, &files);
      std::string pcf, logs;
      if (!write_run(scratch, W, std::string("geolocation-") + r.name, r.products, params, files, &pcf, &logs))
        return false;
      std::vector<std::string> env = {"PGS_PC_INFO_FILE=" + pcf};
      if (!getenv("PGSMSG")) env.push_back(std::string("PGSMSG=") + SYNTH_MSG_DIR);
      if (!run_program(unpacka, {}, env, logs + "/stdout"))
        return fail("the " + std::string(r.name) + " geolocation run of granule " + std::to_string(g.number) +
                    " failed (" + logs + ")");
      const std::string product = scratch.products + "/" + r.products[0].second;
      const size_t lines = (r.group == 0 ? 1 : 3) * static_cast<size_t>(s.scansets);
      std::string error;
      bool ok;
      if (r.group == 1) {
        synthmodel::ir_geolocation geo;
        ok = synthmodel::read_ir_geolocation(product, lines, &geo, &error) &&
             synthmodel::write_ir_geolocation(truth, geo, &error);
      } else {
        synthmodel::mw_geolocation geo;
        ok = synthmodel::read_mw_geolocation(product, r.group == 2, lines, &geo, &error) &&
             synthmodel::write_mw_geolocation(truth, geo, &error);
      }
      if (!ok) return fail("geolocation: " + error);
      fs::remove_all(scratch.products, ec);
      fs::remove(pcf, ec);
    }
    // The truth atmospheres and the spots.
    std::vector<std::string> args = {"--coef", s.kit, "--dir", truth, "--seed", std::to_string(s.seed),
                                     "--first-field", std::to_string(k * static_cast<size_t>(s.scansets) * 30)};
    if (s.isothermal > 0) args.insert(args.end(), {"--isothermal", tool_text(s.isothermal)});
    if (s.workers > 0) args.insert(args.end(), {"--workers", std::to_string(s.workers)});
    const auto k0 = std::chrono::steady_clock::now();
    std::printf("granulesynth: granule %d, truth scenes of %d fields of regard (l2scene)\n", g.number, 30 * s.scansets);
    std::fflush(stdout);
    if (!run_sibling("l2scene", args, truth + "/l2scene.out")) return false;
    *kit_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - k0).count();
    truth_dirs.push_back(truth);
  }
  synthmodel::truth_nadir nadir;
  std::string error;
  if (!synthmodel::read_truth_nadir(truth_dirs, 3 * static_cast<size_t>(s.scansets), &nadir, &error))
    return fail("climatologies: " + error);
  std::vector<synthmodel::spectral_line> features =
      synthmodel::spectrum_features(radiometry->inst().ir, nadir.all, nadir.nedn);
  if (features.size() < 2 && s.isothermal <= 0)
    return fail("the truth's nadir spectrum gives fewer than two upwelling features");
  if (!features.empty()) radiometry->set_upwelling_features(std::move(features));   // (a flat spectrum: any)
  radiometry->set_upwelling_climatologies(synthmodel::scene_climatologies(radiometry->inst().ir, nadir));
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return true;
}

bool synthesise(settings& s) {
  std::error_code ec;
  fs::create_directories(s.work, ec);
  fs::create_directories(s.products, ec);
  s.work = fs::absolute(s.work).lexically_normal().string();
  s.products = fs::absolute(s.products).lexically_normal().string();
  s.data = fs::absolute(s.data).lexically_normal().string();
  const bool truth_scene = s.ir_scene == "truth";
  auto listed = [](const std::vector<int>& v, int g) { return std::find(v.begin(), v.end(), g) != v.end(); };
  if (truth_scene) {
    if (s.kit.empty()) return fail("--ir-scene truth needs --kit DIR (the kit's trained coefficient files)");
    if (!listed(s.groups, 1) || listed(s.absent, 1))
      return fail("--ir-scene truth needs the infrared group with its level-0 files");
    s.kit = fs::absolute(s.kit).lexically_normal().string();
    if (!s.unpacka.empty()) s.unpacka = fs::absolute(s.unpacka).lexically_normal().string();
  }
  const std::string W = s.work;
  for (const char* d : {"tables", "orbit", "dem", "mcf"}) fs::create_directories(W + "/" + d, ec);

  // The toolkit's time conversions read the leap seconds of a process-control file of the
  // synthesiser's own, and its status logs go into the work folder.
  const std::string synth_pcf = W + "/granulesynth.pcf";
  if (!write_text(synth_pcf, pcf_text({}, {{"SUPPORT INPUT FILES", {{10301, s.data + "/leap-seconds.list", 1}}},
                                           {"SUPPORT OUTPUT FILES",
                                            {{10100, W + "/granulesynth.LogStatus", 1},
                                             {10101, W + "/granulesynth.LogReport", 1},
                                             {10102, W + "/granulesynth.LogUser", 1}}}})))
    return false;
  setenv("PGS_PC_INFO_FILE", synth_pcf.c_str(), 1);

  // Granule times: one after the other, each `scansets` scan sets long.
  double start = 0.0;
  const pgs_status st = PGS_TD_UTCtoTAI(s.start_utc.c_str(), &start);
  if (st != PGS_S_SUCCESS && st != PGSTD_W_PRED_LEAPS) return fail("--start is not a usable UTC time");
  if (std::fabs(start - std::round(start)) > 1e-6) return fail("--start must be a whole second");
  start = std::round(start);
  if ((static_cast<long long>(start) + 27) % 8 != 6)
    return fail("--start is not on the 8-second scan-set phase (TAI93 + 27 must be 6 modulo 8)");
  std::vector<granule_info> granules;
  for (int k = 0; k < s.granules; ++k) {
    granule_info g;
    g.number = granule_after(s.granule, k);
    g.start = start + 8.0 * s.scansets * k;
    g.stop = g.start + 8.0 * s.scansets;
    char text[PGS_TD_UTC_TEXT_SIZE];
    PGS_TD_TAItoUTC(g.start, text);
    g.start_text = text;
    PGS_TD_TAItoUTC(g.stop, text);
    g.stop_text = text;
    char name[16];
    std::snprintf(name, sizeof name, "g%03d", g.number);
    g.dir = s.granules == 1 ? W : W + "/" + name;
    g.products = s.granules == 1 ? s.products : s.products + "/" + name;
    fs::create_directories(g.dir + "/l0", ec);
    fs::create_directories(g.products, ec);
    granules.push_back(g);
  }
  const double series_start = granules.front().start, series_stop = granules.back().stop;

  // Telemetry tables.
  synth_tables tables;
  tablesynth_build(&tables, tablesynth_options{});
  shared_files sh;
  sh.dmap_all = W + "/tables/l1a_datamap.txt", sh.dmap_vesk = W + "/tables/l1a_datamap_vesk.txt",
  sh.curves = W + "/tables/l1a_calcurves.txt", sh.polys = W + "/tables/l1a_polynomials.txt";
  if (tablesynth_write_dmap(tables, sh.dmap_all.c_str(), -1) || tablesynth_write_dmap(tables, sh.dmap_vesk.c_str(), 1) ||
      tablesynth_write_curves(tables, sh.curves.c_str()) || tablesynth_write_polys(tables, sh.polys.c_str()))
    return fail("cannot write the telemetry tables");

  // Orbit: the first granule starts node_offset seconds after an ascending node.
  const orbit_params orbit = orbit_sun_synchronous(series_start - s.node_offset, s.orbit, s.ltan);

  // About one orbit either side, so that the nodes around the granules are in the file.
  const double t0 = series_start - 6000.0, t1 = series_stop + 6000.0;
  sh.eph = W + "/orbit/orbit.eph", sh.att = W + "/orbit/attitude.att", sh.ut1 = W + "/orbit/ut1pole.dat";
  const long mjd_first = static_cast<long>(std::floor((t0 - 27.0) / 86400.0 + 48988.0)) - 1;
  const long mjd_last = static_cast<long>(std::floor((t1 - 27.0) / 86400.0 + 48988.0)) + 2;
  if (!write_ephemeris_file(sh.eph.c_str(), orbit, t0, t1, 30.0) ||
      !write_attitude_file(sh.att.c_str(), t0, t1 + 60.0, 60.0, 0.0, 0.0, 0.0) ||
      !write_ut1_file(sh.ut1.c_str(), mjd_first, mjd_last, 0.0, 0.0, 0.0))
    return fail("cannot write the orbit files");

  // Terrain: a coast along the latitude of the series' middle, land to the north rising 40 m
  // per degree, over a box that holds the whole swath of every granule.
  const double tile = 5.0;
  double north, south, west, east, mid_lat, mid_lon;
  terrain_box(orbit, series_start, series_stop, tile, &north, &south, &west, &east);
  mid_point(orbit, series_start, series_stop, &mid_lat, &mid_lon);
  dem_synth_model model;
  model.kind = dem_synth_kind::coast;
  model.lat0 = std::round(mid_lat * 10.0) / 10.0;
  model.slope = 40.0;
  const double lats[2] = {north, south}, lons[2] = {west, east};
  if (dem_synth_write(model, (W + "/dem").c_str(), 2, 90.0, 0.0, lats, lons, tile, &sh.dem) != 0 ||
      dem_synth_write(model, (W + "/dem").c_str(), 4, s.cell4, 0.0, lats, lons, tile, &sh.dem) != 0)
    return fail("cannot write the terrain tiles");

  // Geolocation parameters, carry-out file, element list, leap seconds, metadata
  // configuration files.
  sh.geo = W + "/geo4006.txt", sh.carry = W + "/carryout.txt", sh.elements = W + "/elements.txt",
  sh.leap = W + "/leap-seconds.list";
  if (geo_synth_write(sh.geo.c_str()) != 0) return fail("cannot write " + sh.geo);
  carrysynth_options co;
  co.start = series_start - 60.0;
  co.duration = series_stop - series_start + 120.0;
  const std::string carry_error = carrysynth_write(co, sh.carry, "");
  if (!carry_error.empty()) return fail("carry-out file: " + carry_error);
  if (!run_sibling("eltsynth", {sh.elements}, W + "/eltsynth.out")) return false;
  fs::copy_file(s.data + "/leap-seconds.list", sh.leap, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail("cannot copy " + s.data + "/leap-seconds.list: " + ec.message());
  std::vector<int> outputs;
  for (const run_info& r : runs())
    for (const auto& [lid, name] : r.products) outputs.push_back(lid);
  for (const l1b_run_info& r : l1b_runs())
    for (const auto& [lid, name] : r.products) outputs.push_back(lid);
  for (int lid : outputs) {
    fs::copy_file(s.data + "/mcf/" + mcf_name(lid), W + "/mcf/" + mcf_name(lid), fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(std::string("cannot copy the metadata configuration file ") + mcf_name(lid));
  }

  // The radiometric model that makes the counts; the truth scenes it is given; its
  // truth.
  synthmodel::model_options mo;
  mo.seed = static_cast<uint64_t>(s.seed);
  mo.series_start = series_start;
  mo.granules = s.granules;
  mo.scansets = s.scansets;
  mo.sidelobes = s.sidelobes != 0;
  mo.pop = s.pop, mo.dcr = s.dcr, mo.moon = s.moon;
  mo.orbit = orbit;
  mo.given_ir_scene = truth_scene;
  // The microwave scenes from the truth too when both microwave groups are made.
  mo.given_mw_scene = truth_scene && listed(s.groups, 0) && listed(s.groups, 2) && !listed(s.absent, 0) &&
                      !listed(s.absent, 2);
  mo.truth_isothermal = s.isothermal;
  synthmodel::radiometric_model radiometry(mo);
  double truth_seconds = 0.0, kit_seconds = 0.0;
  if (truth_scene && !make_truth_scenes(s, granules, sh, W, mo, &radiometry, &truth_seconds, &kit_seconds))
    return false;
  std::string model_error;
  if (!radiometry.write_series_truth(W + "/truth", &model_error)) return fail("model truth: " + model_error);

  // Level-0 packets and their truth, per granule and group (none for a group whose files are
  // absent).
  std::vector<std::map<int, std::vector<pcf_file>>> l0_files(granules.size());
  for (size_t k = 0; k < granules.size(); ++k) {
    const granule_info& g = granules[k];
    if (truth_scene) {
      synthmodel::given_ir_scene scene;
      std::string error;
      if (!synthmodel::read_given_scene(g.dir + "/truth", 3 * static_cast<size_t>(s.scansets), &scene, &error))
        return fail("truth scene: " + error);
      radiometry.set_ir_scene(static_cast<int>(k), std::move(scene));
    }
    if (mo.given_mw_scene) {
      synthmodel::given_mw_scene scene;
      std::string error;
      if (!synthmodel::read_given_mw_scene(g.dir + "/truth", static_cast<size_t>(s.scansets), &scene, &error))
        return fail("truth scene: " + error);
      radiometry.set_mw_scene(static_cast<int>(k), std::move(scene));
    }
    for (const run_info& r : runs()) {
      if (!listed(s.groups, r.group) || listed(s.absent, r.group)) continue;
      if (!make_level0(s, g, r, &radiometry, &l0_files[k][r.group])) return false;
    }
    if (!radiometry.write_granule_truth(static_cast<int>(k), g.dir + "/truth", &model_error))
      return fail("model truth: " + model_error);
  }

  // The level-1B input files, made from the model (the vegetation map over the terrain box).
  std::vector<synthmodel::level1b_file> l1b_files;
  if (s.level1b) {
    synthmodel::vegetation_box vbox{north, south, west, east, model.lat0};
    if (truth_scene) vbox.water_byte = synthmodel::VEG_WATER_BYTE;
    std::string error;
    if (!synthmodel::write_level1b_inputs(radiometry, W + "/level1b", vbox, "1993-01-01", "00:00:00.000000", &l1b_files,
                                          &error))
      return fail("level-1B input files: " + error);
  }

  // One process-control file per granule and run, and the granule's description.
  std::ostringstream series;
  series.precision(17);
  series << "# granules written by granulesynth: granule NUMBER START_TAI STOP_TAI FOLDER PRODUCTS\n";
  for (size_t k = 0; k < granules.size(); ++k) {
    const granule_info& g = granules[k];
    double g_lat, g_lon;
    mid_point(orbit, g.start, g.stop, &g_lat, &g_lon);
    std::ostringstream desc;
    desc.precision(17);
    desc << "# granule written by granulesynth: key value lines\n";
    desc << "start_utc " << g.start_text << "\nstop_utc " << g.stop_text << "\nstart_tai " << g.start << "\nstop_tai "
         << g.stop << "\ngranule_number " << g.number << "\nscansets " << s.scansets << "\nephemeris " << sh.eph
         << "\nattitude " << sh.att << "\nut1 " << sh.ut1 << "\nleap_seconds " << sh.leap << "\ncoast_lat " << model.lat0
         << "\ncoast_slope " << model.slope << "\ndem_box " << north << " " << south << " " << west << " " << east
         << "\nnode_tai " << orbit.node_tai93 << "\nmid_sub_point " << g_lat << " " << g_lon << "\nproducts "
         << g.products << "\ntruth " << g.dir << "/truth\nseries_truth " << W << "/truth\nir_scene " << s.ir_scene
         << "\nmw_scene " << (mo.given_mw_scene ? "truth" : "parametric") << "\n";
    if (!s.modes.empty()) {
      desc << "modes";
      for (const std::string& m : s.modes) desc << " " << m;
      desc << "\n";
    }
    for (const run_info& r : runs()) {
      if (!listed(s.groups, r.group)) continue;
      const bool absent = listed(s.absent, r.group);
      std::vector<std::pair<int, std::string>> params;
      std::map<std::string, std::vector<pcf_file>> files;
      level1a_run_files(s, g, r, sh, W, absent, l0_files[k][r.group], &params, &files);
      std::string pcf, logs;
      if (!write_run(g, W, r.name, r.products, params, files, &pcf, &logs)) return false;
      desc << "run " << r.name << " " << r.group << " " << pcf << " " << logs << " " << g.dir << "/" << r.l0dir
           << (absent ? " absent" : " present") << "\n";
      for (const auto& [lid, name] : r.products)
        desc << "product " << r.name << " " << lid << " " << g.products << "/" << name << "\n";
    }
    // The level-1B runs of the granule, with the level-1A products of it and its neighbours.
    for (const l1b_run_info& r : s.level1b ? l1b_runs() : std::vector<l1b_run_info>{}) {
      std::vector<std::pair<int, std::string>> params = {
          {1001, std::to_string(r.instrument)}, {1002, "0"}, {1003, "0"}, {1015, std::to_string(g.number)},
          {1016, std::to_string(s.scansets)}, {1021, "demo"}, {1023, "demo"}, {10258, g.start_text},
          {10259, g.stop_text}};
      std::map<std::string, std::vector<pcf_file>> files;
      auto& pin = files["PRODUCT INPUT FILES"];
      for (int lid : r.inputs) {
        int version = 1;
        for (size_t j = k == 0 ? 0 : k - 1; j <= k + 1 && j < granules.size(); ++j)
          for (const run_info& l1a : runs())
            for (const auto& [plid, name] : l1a.products)
              if (plid == lid) {
                char ur[64];
                std::snprintf(ur, sizeof ur, "UR:demo:g%03d:", granules[j].number);
                // The attribute names the product itself: its inventory metadata is where the
                // level-1B program finds what it carries over from level 1A.
                pin.push_back({lid, granules[j].products + "/" + name, version++, ur + std::string(name), name});
              }
      }
      auto& in = files["SUPPORT INPUT FILES"];
      for (int lid : r.support)
        for (const synthmodel::level1b_file& f : l1b_files)
          if (f.lid == lid) in.push_back({f.lid, f.path, f.version, "", f.attributes});
      in.push_back({10301, sh.leap, 1});
      in.push_back({10401, sh.ut1, 1});
      std::string pcf, logs;
      if (!write_run(g, W, r.name, r.products, params, files, &pcf, &logs)) return false;
      desc << "l1brun " << r.name << " " << r.instrument << " " << pcf << " " << logs << "\n";
      for (const auto& [lid, name] : r.products)
        desc << "l1bproduct " << r.name << " " << lid << " " << g.products << "/" << name << "\n";
    }
    if (!write_text(g.dir + "/granule.txt", desc.str())) return false;
    series << "granule " << g.number << " " << g.start << " " << g.stop << " " << g.dir << " " << g.products << "\n";
    std::printf("granulesynth: granule %d, %s to %s, %d scan sets; inputs in %s\n", g.number, g.start_text.c_str(),
                g.stop_text.c_str(), s.scansets, g.dir.c_str());
  }
  if (truth_scene)
    std::printf("granulesynth: truth scenes %.1f s, of which l2scene %.1f s\n", truth_seconds, kit_seconds);
  return write_text(W + "/series.txt", series.str());
}


}  // namespace

int main(int argc, char** argv) {
  settings s;
  const tool_number_option numbers[] = {
      {"--node-offset", &s.node_offset}, {"--cell4", &s.cell4}, {"--ltan", &s.ltan}, {"--isothermal", &s.isothermal}};
  const tool_text_option texts[] = {{"--work", &s.work},         {"--products", &s.products}, {"--data", &s.data},
                                    {"--start", &s.start_utc},   {"--ir-scene", &s.ir_scene}, {"--kit", &s.kit},
                                    {"--unpacka", &s.unpacka}};
  // The whole-number and group-list options.
  const auto other = [&](const std::string& a, const char* v) {
    bool ok = false;
    if (a == "--granule") ok = whole_number(v, 1, 240, &s.granule);
    else if (a == "--scansets") ok = whole_number(v, 1, 135, &s.scansets);
    else if (a == "--granules") ok = whole_number(v, 1, 240, &s.granules);
    else if (a == "--seed") ok = whole_number(v, 0, 2147483647, &s.seed);
    else if (a == "--sidelobes") ok = whole_number(v, 0, 1, &s.sidelobes);
    else if (a == "--level1b") ok = whole_number(v, 0, 1, &s.level1b);
    else if (a == "--workers") ok = whole_number(v, 1, 256, &s.workers);
    else if (a == "--events") ok = event_list(v, &s);
    else if (a == "--orbit") ok = whole_number(v, 1, 1e9, &s.orbit);
    else if (a == "--groups") ok = group_list(v, &s.groups);
    else if (a == "--mode") ok = mode_name(v, &s.modes);
    else if (a == "--absent") {
      std::vector<int> g;
      ok = group_list(v, &g);
      s.absent.insert(s.absent.end(), g.begin(), g.end());
    } else {
      std::fprintf(stderr, "granulesynth: unknown option %s\n", a.c_str());
      return tool_other::unknown;
    }
    if (ok) return tool_other::taken;
    std::fprintf(stderr, "granulesynth: bad option %s %s\n", a.c_str(), v);
    usage();
    return tool_other::bad;
  };
  if (tool_read_options(argc, argv, 1, "granulesynth", numbers, texts, other, usage) != 0) return 2;
  if (!(s.ltan >= 0.0 && s.ltan < 24.0)) {
    std::fprintf(stderr, "granulesynth: bad option --ltan %g\n", s.ltan);
    usage();
    return 2;
  }
  if (s.ir_scene != "parametric" && s.ir_scene != "truth") {
    std::fprintf(stderr, "granulesynth: bad option --ir-scene %s\n", s.ir_scene.c_str());
    usage();
    return 2;
  }
  if (!(s.isothermal == 0 || (s.isothermal >= 150 && s.isothermal <= 400))) {
    std::fprintf(stderr, "granulesynth: bad option --isothermal %g (150 to 400 K)\n", s.isothermal);
    usage();
    return 2;
  }
  if (!(s.cell4 > 0)) {
    std::fprintf(stderr, "granulesynth: bad option --cell4 %g\n", s.cell4);
    usage();
    return 2;
  }
  if (s.work.empty() || s.products.empty()) {
    usage();
    return 2;
  }
  return synthesise(s) ? 0 : 1;
}
