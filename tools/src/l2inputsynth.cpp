// l2inputsynth: writes the inputs of the level-2 start-up into a directory (the control
// namelist file, the clear-scene, VIS, scan-angle adjustment and tuning coefficients), and
// prints the process-control file lines that list them.
//
//   l2inputsynth --dir DIR [--channels N] [--seed S] [--angadj-size small|full]
//                [--ir-null 0|1] [--files LIST]
//     --channels      infrared channels of the channel set (as l2coefsynth: default 14, 2378
//                     for a full instrument); channels are picked from it by wavenumber
//     --seed          seed of the values (default 1)
//     --angadj-size   small (default: 3 components over 24 channels) or full (45 over 1270)
//     --ir-null       1: every infrared component vector of the tuning file is zero
//     --files         comma-separated subset of 2061,2054,2055,2065,2006,2008 (default all;
//                     the tuning file is 57 MB)
// Files: control_2061.nml (2061), cc_day_2054.txt (2054), cc_night_2055.txt (2055),
// vis_2065.txt (2065), angadj_2006.hdf (2006), tuning_2008.hdf (2008).
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "l2in_model.h"
#include "tool_args.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: l2inputsynth --dir DIR [--channels N] [--seed S] [--angadj-size small|full] [--ir-null 0|1]\n"
               "                    [--files 2061,2054,2055,2065,2006,2008]\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, size = "small", files = "2061,2054,2055,2065,2006,2008";
  double channels = 14, seed = 1, ir_null = 0;
  const tool_number_option numbers[] = {{"--channels", &channels}, {"--seed", &seed}, {"--ir-null", &ir_null}};
  const tool_text_option texts[] = {{"--dir", &dir}, {"--angadj-size", &size}, {"--files", &files}};
  const auto other = [](const std::string&, const char*) { return tool_other::unknown; };
  if (tool_read_options(argc, argv, 1, "l2inputsynth", numbers, texts, other, usage) != 0) return 2;
  std::set<std::string> wanted;
  std::istringstream list(files);
  for (std::string f; std::getline(list, f, ',');) wanted.insert(f);
  if (dir.empty() || channels < 1 || channels > 2378 || channels != static_cast<int>(channels) || seed < 0 ||
      (size != "small" && size != "full") || (ir_null != 0 && ir_null != 1)) {
    usage();
    return 2;
  }
  for (const std::string& f : wanted)
    if (f != "2061" && f != "2054" && f != "2055" && f != "2065" && f != "2006" && f != "2008") {
      usage();
      return 2;
    }

  const uint32_t s = static_cast<uint32_t>(seed);
  const std::vector<float> wn = l2in::channel_set(static_cast<int32_t>(channels));
  const std::string d = dir + "/";
  std::string error;
  bool ok = true;
  struct entry {
    const char* lid;
    const char* name;
  };
  std::vector<entry> written;
  const auto done = [&](bool w, const char* lid, const char* name) {
    ok = ok && w;
    if (w) written.push_back({lid, name});
  };
  if (wanted.count("2061"))
    done(l2in::write_control_file(d + "control_2061.nml", l2in::make_control_file(wn, s), &error), "2061",
         "control_2061.nml");
  if (ok && wanted.count("2054"))
    done(l2in::write_cc_coef(d + "cc_day_2054.txt", l2in::make_cc_coef(wn, false, s), &error), "2054",
         "cc_day_2054.txt");
  if (ok && wanted.count("2055"))
    done(l2in::write_cc_coef(d + "cc_night_2055.txt", l2in::make_cc_coef(wn, true, s), &error), "2055",
         "cc_night_2055.txt");
  if (ok && wanted.count("2065"))
    done(l2in::write_vis_coef(d + "vis_2065.txt", l2in::make_vis_coef(), &error), "2065", "vis_2065.txt");
  if (ok && wanted.count("2006")) {
    l2in::ang_adj_options o;
    o.seed = s;
    if (size == "full") o.npc = 45, o.ngood = 1270;
    done(l2in::write_sd_file(d + "angadj_2006.hdf", l2in::make_ang_adj(o), &error), "2006", "angadj_2006.hdf");
  }
  if (ok && wanted.count("2008")) {
    l2in::tuning_options o;
    o.seed = s;
    o.ir_null = ir_null != 0;
    done(l2in::write_sd_file(d + "tuning_2008.hdf", l2in::make_tuning(o), &error), "2008", "tuning_2008.hdf");
  }
  if (!ok) {
    std::fprintf(stderr, "l2inputsynth: %s\n", error.c_str());
    return 1;
  }
  std::printf("# SUPPORT INPUT FILES\n");
  for (const entry& e : written) std::printf("%s|%s|%s||||1\n", e.lid, e.name, dir.c_str());
  return 0;
}
