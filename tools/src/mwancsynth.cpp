// mwancsynth: the three ancillary calibration files of a microwave level-1B program
// (AMSU-A 3501, 3502, 3504; HSB 3601, 3602, 3604), for tests and demos.
//
//   mwancsynth --out DIR [options]
//     --instrument N      0 AMSU-A (default), 2 HSB
//     --seed N            values of the tables (default 1)
//     --nhw-smooth N      smoothing half-width (default 2)
//     --nhw-deconv N      deconvolution half-width (default 1)
//     --apply-corr N      near-sidelobe correction applied: 0 (default) or 1
//     --sidelobes KIND    identity (default) or synthetic corrections
//     --nlat N            latitudes of the space-view table (default 19)
//     --num-columns N     columns of the far-sidelobe blocks (default 5)
//     --num-warm-prts N   warm-load PRTs of every device (default: each device's own)
//     --numreft N         reference temperatures claimed (default 3)
//     --one-osc-set 1     one oscillator set even where a device has two
//     --break TAG         the first occurrence of TAG in each file is written wrongly
//     --version WORD      version word of every section (default v1)
//
// Writes DIR/<inst>_calib.txt, <inst>_sidelobe.txt, <inst>_spacesl.txt and prints one
// "logical-identifier path" line per file.
#include <cmath>
#include <cstdio>
#include <string>

#include "tool_args.h"
#include "mwanc_synth.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: mwancsynth --out DIR [--instrument 0|2] [--seed N] [--nhw-smooth N] [--nhw-deconv N]\n"
               "                  [--apply-corr 0|1] [--sidelobes identity|synthetic] [--nlat N] [--num-columns N]\n"
               "                  [--num-warm-prts N] [--numreft N] [--one-osc-set 0|1] [--break TAG] [--version WORD]\n");
}

bool whole(double v, double lo, double hi) { return v == std::floor(v) && v >= lo && v <= hi; }

}  // namespace

int main(int argc, char** argv) {
  mwanc_options o;
  std::string out, sidelobes = "identity";
  double instrument = 0, seed = 1, nhw_smooth = o.nhw_smooth, nhw_deconv = o.nhw_deconv, apply = 0, nlat = o.nlat,
         cols = o.num_columns, warm = -1, numreft = 3, one = 0;
  const tool_number_option numbers[] = {{"--instrument", &instrument}, {"--seed", &seed},
                                        {"--nhw-smooth", &nhw_smooth}, {"--nhw-deconv", &nhw_deconv},
                                        {"--apply-corr", &apply},      {"--nlat", &nlat},
                                        {"--num-columns", &cols},      {"--num-warm-prts", &warm},
                                        {"--numreft", &numreft},       {"--one-osc-set", &one}};
  const tool_text_option texts[] = {
      {"--out", &out}, {"--sidelobes", &sidelobes}, {"--break", &o.break_tag}, {"--version", &o.version}};
  const auto other = [](const std::string& a, const char*) {
    std::fprintf(stderr, "mwancsynth: unknown option %s\n", a.c_str());
    return tool_other::unknown;
  };
  if (tool_read_options(argc, argv, 1, "mwancsynth", numbers, texts, other, usage) != 0) return 2;
  // Counts the files may hold, wrong ones included; the sizes are what keeps a file writable.
  if (out.empty() || (instrument != 0 && instrument != 2) || !whole(seed, 0, 1e15) || !whole(nhw_smooth, 0, 1000) ||
      !whole(nhw_deconv, 0, 20) || !whole(apply, 0, 1) || !whole(nlat, 0, 1000) || !whole(cols, 0, 100) ||
      !whole(warm, -1, 50) || !whole(numreft, 0, 100) || !whole(one, 0, 1) ||
      (sidelobes != "identity" && sidelobes != "synthetic")) {
    usage();
    return 2;
  }
  o.instrument = static_cast<int>(instrument);
  o.seed = static_cast<uint64_t>(seed);
  o.nhw_smooth = static_cast<int>(nhw_smooth);
  o.nhw_deconv = static_cast<int>(nhw_deconv);
  o.apply_corr = static_cast<int>(apply);
  o.identity_sidelobes = sidelobes == "identity";
  o.nlat = static_cast<int>(nlat);
  o.num_columns = static_cast<int>(cols);
  o.num_warm_prts = static_cast<int>(warm);
  o.numreft = static_cast<int>(numreft);
  o.one_osc_set = one != 0;
  std::string paths;
  const std::string error = mwanc_write(o, out, &paths);
  if (!error.empty()) {
    std::fprintf(stderr, "mwancsynth: %s\n", error.c_str());
    return 1;
  }
  std::fputs(paths.c_str(), stdout);
  return 0;
}
