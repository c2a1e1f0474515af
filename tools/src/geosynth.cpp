// geosynth: writes a synthetic geolocation parameter file (logical identifier 4006) that
// serves the AMSU-A, infrared-and-VIS and HSB runs of the level-1A program.
//
//   geosynth --out FILE [--version WORD] [--mirror-dev DEG] [--roll DEG] [--pitch DEG]
//            [--yaw DEG] [--scan-meas-ms MS]
//     --version       VersionID word (at most 15 characters; default GEOSYN_1.0)
//     --mirror-dev    deviation of every scan mirror from 45 degrees (default 0)
//     --roll/--pitch/--yaw  mounting of every instrument structure (default 0)
//     --scan-meas-ms  infrared scan-angle measurement time offset (default 0.5 ms)
// List the file as logical identifier 4006 in the process-control file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tool_args.h"
#include "geo_synth.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: geosynth --out FILE [--version WORD] [--mirror-dev DEG] [--roll DEG] [--pitch DEG]\n"
               "                [--yaw DEG] [--scan-meas-ms MS]\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  geo_synth_options o;
  const tool_number_option numbers[] = {{"--mirror-dev", &o.mirrorDev45},
                                        {"--roll", &o.structureRPY[0]},
                                        {"--pitch", &o.structureRPY[1]},
                                        {"--yaw", &o.structureRPY[2]},
                                        {"--scan-meas-ms", &o.scanAngMeasMS}};
  const tool_text_option texts[] = {{"--out", &out}};
  const auto other = [&](const std::string& a, const char* v) {
    if (a != "--version") return tool_other::unknown;
    if (std::strlen(v) == 0 || std::strlen(v) > 15 || std::strpbrk(v, " \t\n#")) {
      std::fprintf(stderr, "geosynth: --version needs one word of 1 to 15 characters\n");
      return tool_other::bad;
    }
    o.version = v;
    return tool_other::taken;
  };
  if (tool_read_options(argc, argv, 1, "geosynth", numbers, texts, other, usage) != 0) return 2;
  if (out.empty()) {
    usage();
    return 2;
  }
  if (geo_synth_write(out.c_str(), o) != 0) {
    std::fprintf(stderr, "geosynth: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
