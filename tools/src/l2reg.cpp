// l2reg: the initial retrieval's regression files trained on the level-2 data kit. Reads the
// kit's coefficient and property files (l2kit train), simulates clear truth states by day and
// by night at nadir and the 15 view angles of the angle correction, and writes every file the
// initial retrieval's start-up reads (reg_train.h says how each is made), the namelist groups
// they go with, the held-out samples and the figures of both schemes. Everything it writes is
// synthetic.
//
//   l2reg --coef DIR --out DIR [--train-states N] [--test-states N] [--seed S] [--npc N]
//         [--workers N] [--reg-type 0|1]
//     N states per day/night set (defaults 1000 and 200); npc eigenvectors (at most 200 and
//     the channels of the kit); writes into OUT: lookup_2021.txt, cov_2051.txt,
//     freq_temp_2052.txt, freq_h2o_2053.txt, freq_pc_2045.txt (.met), angle_2046.txt,
//     pass_day_2043.txt, pass_night_2044.txt, eigen_day_2041.txt, eigen_night_2042.txt,
//     eigen_day_2047.txt, eigen_night_2048.txt, class_day_2056.txt, class_night_2057.txt,
//     surface_2058.txt (each time-versioned one with its .met), pliv_groups.nml,
//     heldout_rad.npy, heldout_angle.npy, heldout_state.npy, training_stats.txt, report.txt,
//     the process-control files and the status logs.
// Exit status 0, 1 when a file cannot be read or written or a fit fails, 2 for bad options.
#include <cmath>
#include <cstdio>
#include <string>

#include "kit_files.h"
#include "kit_parallel.h"
#include "reg_train.h"
#include "tool_args.h"

#ifndef KIT_MSG_DIR
#define KIT_MSG_DIR ""
#endif

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: l2reg --coef DIR --out DIR [--train-states N] [--test-states N] [--seed S] [--npc N]\n"
               "             [--workers N] [--reg-type 0|1]\n");
}

bool is_whole(double v, double lo, double hi) { return v == std::floor(v) && v >= lo && v <= hi; }

}  // namespace

int main(int argc, char** argv) {
  l2reg::train_options o;
  double ntrain = o.train_states, ntest = o.test_states, seed = 1, npc = o.npc,
         workers = l2kit::online_processors(), reg_type = o.reg_type;
  const tool_number_option numbers[] = {{"--train-states", &ntrain},
                                        {"--test-states", &ntest},
                                        {"--seed", &seed},
                                        {"--npc", &npc},
                                        {"--workers", &workers},
                                        {"--reg-type", &reg_type}};
  const tool_text_option texts[] = {{"--coef", &o.coef_dir}, {"--out", &o.out_dir}};
  const auto other = [](const std::string&, const char*) { return tool_other::unknown; };
  if (tool_read_options(argc, argv, 1, "l2reg", numbers, texts, other, usage) != 0) return 2;
  if (o.coef_dir.empty() || o.out_dir.empty() || !is_whole(ntrain, 20, 100000) || !is_whole(ntest, 1, 100000) ||
      !is_whole(seed, 0, 4e9) || !is_whole(npc, 2, 200) || !is_whole(workers, 1, 256) ||
      !is_whole(reg_type, 0, 1)) {
    usage();
    return 2;
  }
  o.train_states = static_cast<int>(ntrain);
  o.test_states = static_cast<int>(ntest);
  o.seed = static_cast<uint64_t>(seed);
  o.npc = static_cast<int>(npc);
  o.workers = static_cast<int>(workers);
  o.reg_type = static_cast<int>(reg_type);
  o.msg_dir = KIT_MSG_DIR;
  const int rc = l2reg::train(o);
  l2kit::finished_normally();
  return rc;
}
