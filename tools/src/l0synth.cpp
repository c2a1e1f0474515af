// Writes the level-0 packet files of one granule of one instrument group, with the truth
// they encode (see tools/l0synth/l0synth.h for the timings and the instrument model).
//
//   l0synth OUTDIR --group 0|1|2 [options]
//
// Files written in OUTDIR: l0_<LID>.pkt per logical identifier (the APID, or APID + 9000 for
// a continuation file), l0files.pcf (their lines for the PRODUCT INPUT FILES section of a
// process-control file), truth.txt, and for the infrared group truth_counts.bin.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "l0synth.h"

namespace {

// The caller picks the stream: stdout when help was asked for, stderr after a wrong command line,
// so that piped output does not mix with error text.
void usage(FILE* f) {
  std::fprintf(f,
               "usage: l0synth OUTDIR --group 0|1|2 [options]\n"
               "  --group G          0 AMSU-A (257-262, 288-290), 1 infrared and VIS (404-407, 414-417), 2 HSB (342)\n"
               "  --scansets N       scan sets of the granule (default 3)\n"
               "  --start TAI93      granule start, whole seconds on the 8-second phase (default 305000003)\n"
               "  --seq-start N      first sequence count of every APID (default 0)\n"
               "  --hsb-segmented    every HSB packet as a first and a last segment\n"
               "  --flex E416,E417   flexible engineering packets 416/417 of these formats instead of 414/415\n"
               "  --special SS,...   AMSU-A scan sets (1-based) in special calibration (259, 260, 289); 'all'\n"
               "  --split APID:SS    packets of APID from scan set SS on go to the continuation file APID+9000\n"
               "  --fault KIND@APID[:SS[:SCAN[:LOC]]][=ARG]   (SS, SCAN 1-based, 0 for all; LOC footprint location)\n"
               "       drop        the packet is missing          dup      the packet is written twice\n"
               "       dead        data bytes filled with 0xDEAD  badsum   infrared checksum off by one\n"
               "       shift=S     time code moved by S seconds   seq=N    sequence count N\n"
               "       gap         HSB last segment's count skips one   nofirst / nolast   HSB segment missing\n"
               "       add         an extra packet of APID in the scan (e.g. add@257:2, add@404:1:2:40)\n"
               "  --set NAME=VALUE[@SS[:SCAN]]   a field of every packet that carries it: engineering values\n"
               "                     in their units, status and identification words as counts\n"
               "  --mode NAME[@SS[:SCAN]]        named settings (--list-modes)\n"
               "  --tables           also write the telemetry tables the packets follow (l1a_datamap.txt,\n"
               "                     l1a_calcurves.txt, l1a_polynomials.txt)\n");
}

// Accepts a decimal number only if it fills the whole string: "12" stores 12, while "12x" and ""
// return false and leave *v as it was.
bool parse_int(const char* s, int* v) {
  char* end = nullptr;
  const long x = std::strtol(s, &end, 10);
  // Both tests are needed: for an empty string strtol leaves end on the terminator, so *end alone
  // would let it pass as 0.
  if (!*s || *end) return false;
  *v = static_cast<int>(x);
  return true;
}

// Splits "NAME[@SS[:SCAN]]" into the name and the place.
void split_place(const std::string& text, std::string* name, int* ss, int* scan) {
  // Without an '@', at is npos and substr(0, npos) yields the whole text, so the name needs no
  // separate case. "NAME@2:5" gives "NAME" here and passes "2:5" on to parse_place.
  const size_t at = text.find('@');
  *name = text.substr(0, at);
  *ss = *scan = 0;
  // When no place is given both numbers stay 0.
  if (at != std::string::npos) l0synth::parse_place(text.substr(at + 1), ss, scan);
}

}  // namespace

int main(int argc, char** argv) {
  l0synth::options o;
  // A negative group marks the option as not given; it is tested after the loop because the
  // options may come in any order.
  o.group = -1;
  std::string outdir;
  bool tables = false;
  // Returns the exit status as well as printing, so that a failing branch can end main with a
  // single "return bad(...)".
  auto bad = [&](const std::string& why) {
    std::fprintf(stderr, "l0synth: %s\n", why.c_str());
    usage(stderr);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves i onto it, so that the loop's own ++i then
    // steps past both. Null means the command line ended; each caller tests for that before using
    // the pointer. An argument that begins with '-' is still taken as the value.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else if (a == "--list-modes") {
      for (const auto& p : l0synth::presets()) std::printf("%-18s %s\n", p.name, p.what);
      return 0;
    } else if (a == "--group") {
      const char* v = value(a.c_str());
      if (!v || !parse_int(v, &o.group)) return bad("--group needs 0, 1 or 2");
    } else if (a == "--scansets") {
      const char* v = value(a.c_str());
      if (!v || !parse_int(v, &o.scansets)) return bad("--scansets needs a number");
    } else if (a == "--start") {
      const char* v = value(a.c_str());
      char* end = nullptr;
      // The comma expression stores the number first and then yields *end, which is non-zero if
      // text is left over. A null v ends the test before strtod is reached.
      if (!v || (o.start = std::strtod(v, &end), *end)) return bad("--start needs a TAI93 time");
    } else if (a == "--seq-start") {
      const char* v = value(a.c_str());
      if (!v || !parse_int(v, &o.seq_start)) return bad("--seq-start needs a number");
    } else if (a == "--hsb-segmented") {
      o.hsb_segmented = true;
    } else if (a == "--flex") {
      const char* v = value(a.c_str());
      if (!v || std::sscanf(v, "%d,%d", &o.flex416, &o.flex417) != 2) return bad("--flex needs E416,E417");
    } else if (a == "--special") {
      const char* v = value(a.c_str());
      if (!v) return bad("--special needs scan sets");
      if (std::strcmp(v, "all") == 0) {
        // The range is fixed rather than taken from o.scansets, which a later --scansets could
        // still change.
        for (int k = 1; k <= 135; ++k) o.special.insert(k);
      } else {
        // For "2,5" the first pass stops at the comma and sets p to the '5'; the second stops at
        // the terminator and ends the loop. Repeated numbers merge in the set.
        for (const char* p = v; *p;) {
          char* end = nullptr;
          const long k = std::strtol(p, &end, 10);
          // Scan sets count from 1, so 0 and negative numbers are refused, as is an element
          // without digits, such as the middle one of "2,,5".
          if (end == p || k < 1) return bad("--special needs scan sets such as 2,5");
          o.special.insert(static_cast<int>(k));
          p = *end == ',' ? end + 1 : end;
          // After a number only a comma or the end may follow, so "2x" is refused here.
          if (*end && *end != ',') return bad("--special needs scan sets such as 2,5");
        }
      }
    } else if (a == "--split") {
      const char* v = value(a.c_str());
      l0synth::split s;
      if (!v || std::sscanf(v, "%d:%d", &s.apid, &s.from_ss) != 2) return bad("--split needs APID:SS");
      o.splits.push_back(s);
    } else if (a == "--fault") {
      const char* v = value(a.c_str());
      l0synth::fault f;
      // A null v must be replaced by "" in the message, since building a std::string from a null
      // pointer is undefined.
      if (!v || !l0synth::parse_fault(v, &f)) return bad(std::string("cannot read fault ") + (v ? v : ""));
      o.faults.push_back(f);
    } else if (a == "--set") {
      const char* v = value(a.c_str());
      l0synth::setting s;
      if (!v || !l0synth::parse_setting(v, &s)) return bad(std::string("cannot read setting ") + (v ? v : ""));
      o.settings.push_back(s);
    } else if (a == "--mode") {
      const char* v = value(a.c_str());
      if (!v) return bad("--mode needs a name");
      std::string name;
      int ss = 0, scan = 0;
      split_place(v, &name, &ss, &scan);
      const l0synth::preset* found = nullptr;
      for (const auto& p : l0synth::presets())
        if (name == p.name) found = &p;
      if (!found) return bad("unknown mode " + name + " (see --list-modes)");
      // A mode is expanded at once into ordinary settings that all share its place. They join the
      // same list as those of --set, in command-line order.
      for (const auto& [field, val] : found->values) o.settings.push_back({field, val, ss, scan, true});
    } else if (a == "--tables") {
      tables = true;
    } else if (!a.empty() && a[0] == '-') {
      // This test comes before the one for the directory, so a directory whose name begins with
      // '-' has to be written as "./-name".
      return bad("unknown option " + a);
    } else if (outdir.empty()) {
      outdir = a;
    } else {
      return bad("more than one output directory");
    }
  }
  if (outdir.empty()) return bad("no output directory");
  if (o.group < 0) return bad("no instrument group (--group)");

  l0synth::synthesiser s(o);
  std::string error;
  // A failure here ends with status 2, like a wrong command line, and before main creates the
  // output directory; failures in writing give 1.
  if (!s.run(&error)) {
    std::fprintf(stderr, "l0synth: %s\n", error.c_str());
    return 2;
  }
  std::error_code ec;
  // The error_code form reports a failure without throwing, and a directory that already exists is
  // no error. ec is not examined: the result of write decides whether the program goes on.
  std::filesystem::create_directories(outdir, ec);
  if (!s.write(outdir, &error)) {
    std::fprintf(stderr, "l0synth: %s\n", error.c_str());
    return 1;
  }
  if (tables) {
    const synth_tables& t = s.tables();
    // The bitwise | has no short circuit, so all three writers are called even if one fails, and
    // rc is non-zero if any of them returned non-zero.
    const int rc = tablesynth_write_dmap(t, (outdir + "/l1a_datamap.txt").c_str(), o.group == 1 ? 1 : -1) |
                   tablesynth_write_curves(t, (outdir + "/l1a_calcurves.txt").c_str()) |
                   tablesynth_write_polys(t, (outdir + "/l1a_polynomials.txt").c_str());
    if (rc != 0) {
      std::fprintf(stderr, "l0synth: cannot write the tables in %s\n", outdir.c_str());
      return 1;
    }
  }
  std::printf("l0synth: group %d, %d scan sets, %zu packets in %zu files in %s\n", o.group, o.scansets,
              s.packets().size(), s.lids().size(), outdir.c_str());
  return 0;
}
