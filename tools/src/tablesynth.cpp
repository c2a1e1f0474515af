// Writes the level-1A telemetry tables: the data map (logical identifier 4001), the
// calibration curves (4009) and the polynomials (4010) of the synthetic packet layouts.
//
//   tablesynth OUTDIR [--flex-gaps]
//
// Files written in OUTDIR:
//   l1a_datamap.txt        all 17 APIDs; for the AMSU-A and HSB groups
//   l1a_datamap_vesk.txt   the infrared and VIS APIDs 404-417; for the infrared group (its
//                          loader skips every line whose mnemonic ends in "X", which the
//                          AMSU-A records hold)
//   l1a_calcurves.txt      calibration curves of every group
//   l1a_polynomials.txt    polynomials
// --flex-gaps adds one flexible engineering format per APID 416/417 that lacks some listed
// mnemonics (for runs that exercise the format-problem handling).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dmap_synth.h"

int main(int argc, char** argv) {
  const char* outdir = nullptr;
  tablesynth_options options;
  bool bad = false;
  for (int i = 1; i < argc && !bad; ++i) {
    if (std::strcmp(argv[i], "--flex-gaps") == 0) options.flex_gaps = true;
    else if (argv[i][0] == '-' || outdir) bad = true;
    else outdir = argv[i];
  }
  if (bad || !outdir) {
    std::fprintf(stderr, "usage: %s OUTDIR [--flex-gaps]\n", argv[0]);
    return 2;
  }

  synth_tables tables;
  tablesynth_build(&tables, options);
  std::vector<std::string> problems;
  if (tablesynth_check(tables, &problems) != 0) {
    for (const std::string& p : problems) std::fprintf(stderr, "tablesynth: %s\n", p.c_str());
    return 1;
  }

  const std::string dir = outdir;
  struct out {
    std::string name;
    int rc;
  } outs[] = {
      {"l1a_datamap.txt", tablesynth_write_dmap(tables, (dir + "/l1a_datamap.txt").c_str(), -1)},
      {"l1a_datamap_vesk.txt", tablesynth_write_dmap(tables, (dir + "/l1a_datamap_vesk.txt").c_str(), 1)},
      {"l1a_calcurves.txt", tablesynth_write_curves(tables, (dir + "/l1a_calcurves.txt").c_str())},
      {"l1a_polynomials.txt", tablesynth_write_polys(tables, (dir + "/l1a_polynomials.txt").c_str())},
  };
  int status = 0;
  for (const out& o : outs) {
    if (o.rc != 0) {
      std::fprintf(stderr, "tablesynth: cannot write %s/%s\n", outdir, o.name.c_str());
      status = 1;
    }
  }
  if (status == 0) {
    size_t fields = 0;
    for (const synth_record& r : tables.records) fields += r.fields.size();
    std::printf("tablesynth: %zu records, %zu data-map lines, %zu curve segments, %zu polynomials in %s\n",
                tables.records.size(), fields, tables.curves.size(), tables.polys.size(), outdir);
  }
  return status;
}
