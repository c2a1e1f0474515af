// l2coefsynth: writes the level-2 coefficient and property files of a synthetic instrument
// into a directory, and prints the process-control file lines that list them.
//
//   l2coefsynth --dir DIR [--channels N] [--seed S] [--version TEXT] [--local-version TEXT]
//               [--valid-date YYYY-MM-DD] [--valid-time HH:MM:SS.ssssss]
//     --channels       infrared channels (default 14: two per coefficient set, every flag
//                      combination; 2378 for a full instrument)
//     --seed           seed of the coefficient values (default 1)
//     --version        version text of the infrared coefficient file (default tavu_7.1;
//                      tavu_5.1 has 5 continuum coefficients per layer)
//     --local-version  LOCALVERSIONID of the channel-property file (default v6.0.0: its
//                      second character 6 selects the layout with the channel state)
//     --valid-date, --valid-time  start of validity in the ".met" file (default 2000-01-01
//                      00:00:00.000000)
// Files: trcoef_2001.bin (2001), amsu_trcoef_2002.txt (2002), hsb_trcoef_2003.txt (2003),
// solar_2009.txt (2009), chanprop_2014.txt with chanprop_2014.met (2014), sea_emis_2016.txt
// (2016). The printed lines are support-input file entries and the encoding run parameters
// 32001 ("binary"), 32002 and 32003 ("text").
#include <cstdio>
#include <cstring>
#include <string>

#include "tool_args.h"
#include "l2coef_model.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: l2coefsynth --dir DIR [--channels N] [--seed S] [--version TEXT] [--local-version TEXT]\n"
               "                   [--valid-date YYYY-MM-DD] [--valid-time HH:MM:SS.ssssss]\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, version = "tavu_7.1", local_version = "v6.0.0", date = "2000-01-01", time = "00:00:00.000000";
  double channels = 14, seed = 1;
  const tool_number_option numbers[] = {{"--channels", &channels}, {"--seed", &seed}};
  const tool_text_option texts[] = {{"--dir", &dir},
                                    {"--version", &version},
                                    {"--local-version", &local_version},
                                    {"--valid-date", &date},
                                    {"--valid-time", &time}};
  const auto other = [](const std::string&, const char*) { return tool_other::unknown; };
  if (tool_read_options(argc, argv, 1, "l2coefsynth", numbers, texts, other, usage) != 0) return 2;
  if (dir.empty() || channels < 1 || channels > 2378 || channels != static_cast<int>(channels) || seed < 0 ||
      version.size() != 8 || local_version.size() < 2) {
    usage();
    return 2;
  }

  l2coef::ir_options o;
  o.channels = static_cast<int32_t>(channels);
  o.seed = static_cast<uint32_t>(seed);
  o.version = version;
  const l2coef::ir_trcoef ir = l2coef::make_ir_trcoef(o);
  std::string error;
  const std::string d = dir + "/";
  const bool ok =
      l2coef::write_ir_trcoef(d + "trcoef_2001.bin", ir, &error) &&
      l2coef::write_mw_trcoef(d + "amsu_trcoef_2002.txt", l2coef::make_mw_trcoef(true, o.seed + 1), &error) &&
      l2coef::write_mw_trcoef(d + "hsb_trcoef_2003.txt", l2coef::make_mw_trcoef(false, o.seed + 2), &error) &&
      l2coef::write_solar_table(d + "solar_2009.txt", l2coef::make_solar_table(ir), &error) &&
      l2coef::write_chanprop(d + "chanprop_2014.txt", d + "chanprop_2014.met",
                             l2coef::make_chanprop(ir, local_version, o.seed + 3), date, time, &error) &&
      l2coef::write_sea_emis(d + "sea_emis_2016.txt", l2coef::make_sea_emis(), &error);
  if (!ok) {
    std::fprintf(stderr, "l2coefsynth: %s\n", error.c_str());
    return 1;
  }
  std::printf("# SUPPORT INPUT FILES\n");
  std::printf("2001|trcoef_2001.bin|%s||||1\n", dir.c_str());
  std::printf("2002|amsu_trcoef_2002.txt|%s||||1\n", dir.c_str());
  std::printf("2003|hsb_trcoef_2003.txt|%s||||1\n", dir.c_str());
  std::printf("2009|solar_2009.txt|%s||||1\n", dir.c_str());
  std::printf("2014|chanprop_2014.txt|%s|||chanprop_2014.met|1\n", dir.c_str());
  std::printf("2016|sea_emis_2016.txt|%s||||1\n", dir.c_str());
  std::printf("# USER DEFINED RUNTIME PARAMETERS\n");
  std::printf("32001|format of 2001|binary\n32002|format of 2002|text\n32003|format of 2003|text\n");
  return 0;
}
