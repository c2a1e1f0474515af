// l2kitinputs: the level-2 start-up files of the level-2 data kit's channel set, made from
// the kit's material (tools/l2kit/kit_startup.h), and the process-control file lines that
// list them. These are the files to use with the kit's coefficient files; l2inputsynth
// writes the files that do not depend on the kit (2065, 2006, 2008) and its own versions of
// these for the small channel sets of l2coefsynth.
//
//   l2kitinputs --coef KIT --out DIR [--day-truth T --day-sim S] [--night-truth T --night-sim S]
//               [--clim C] [--pliv-groups NML] [--files LIST]
//     KIT            the directory of `l2kit train` (coefficient files, sensing_pressure.txt,
//                    model_error.txt, mw_channels.txt)
//     --day-truth, --day-sim, --night-truth, --night-sim
//                    a truth of `l2kit truth` and its l2sim output (clear.npy, freq.npy,
//                    nedn.npy, amsu_clean.npy, nedt_mw.npy), by day and by night: the
//                    clear-sky brightness temperatures the clear-scene predictions are
//                    fitted to
//     --clim         the directory of `l2kit clim`
//     --pliv-groups  the initial retrieval's three groups as `l2reg` writes them beside its
//                    files (pliv_groups.nml): 2061 carries them in their place instead of
//                    the empty groups
//     --files        comma-separated subset of 2061,2054,2055,2007,2010,2015,2017,2004,2005
//                    (default all)
// Files: control_2061.nml (2061: the driver's groups with the SST items fitted to the night
// scenes, the nine groups of the final retrieval configured for the kit's channel set, the
// initial retrieval's groups empty unless --pliv-groups gives them), cc_day_2054.txt and cc_night_2055.txt (2054, 2055),
// errors_2007.txt (2007), sensing_2010_v1.txt and sensing_2010_v2.txt with their .met files
// (2010, versions valid from 2000-01-01 and from 2010-01-01, the second one's pressures 1 %
// higher), olr_2015.txt (2015), model_errors_2017.txt (2017), ncep_2004.hdf (2004, the NCEP
// monthly temperature climatology) and clim_2005.txt (2005, the level-2 climatology, text
// form) from the band means of the kit's climatology.
// Material: 2054 needs the day scenes, 2055 and 2061 the night scenes, 2007, 2004 and 2005
// the climatology.
// Exit status 0, 1 when a file cannot be read or written, 2 for bad options.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kit_files.h"
#include "kit_grid.h"
#include "kit_startup.h"
#include "kit_truth.h"
#include "l2final_files.h"
#include "l2final_namelist.h"
#include "tool_args.h"

#ifndef KIT_MSG_DIR
#define KIT_MSG_DIR ""
#endif

namespace {

using namespace l2kit;

void usage() {
  std::fprintf(stderr,
               "usage: l2kitinputs --coef KIT --out DIR [--day-truth T --day-sim S] [--night-truth T --night-sim S]\n"
               "                   [--clim C] [--pliv-groups NML] [--files 2061,2054,2055,2007,2010,2015,2017]\n");
}

int fail(const std::string& what) {
  std::fprintf(stderr, "l2kitinputs: %s\n", what.c_str());
  return 1;
}

}   // namespace

int make_inputs(int argc, char** argv) {
  std::string coef, out, day_truth, day_sim, night_truth, night_sim, clim, pliv_groups,
      files = "2061,2054,2055,2007,2010,2015,2017,2004,2005";
  const struct {
    const char* name;
    std::string* value;
  } options[] = {{"--coef", &coef},
                 {"--out", &out},
                 {"--day-truth", &day_truth},
                 {"--day-sim", &day_sim},
                 {"--night-truth", &night_truth},
                 {"--night-sim", &night_sim},
                 {"--clim", &clim},
                 {"--pliv-groups", &pliv_groups},
                 {"--files", &files}};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = tool_option_value(argc, argv, &i);
    bool known = false;
    for (const auto& o : options)
      if (v && a == o.name) *o.value = v, known = true;
    if (!known) {
      usage();
      return 2;
    }
  }
  std::set<std::string> wanted;
  std::istringstream list(files);
  for (std::string f; std::getline(list, f, ',');) wanted.insert(f);
  const std::set<std::string> known = {"2061", "2054", "2055", "2007", "2010", "2015", "2017", "2004", "2005"};
  bool ok = !coef.empty() && !out.empty() && !wanted.empty();
  for (const std::string& f : wanted) ok = ok && known.count(f);
  const bool day = wanted.count("2054"), night = wanted.count("2055") || wanted.count("2061");
  const auto missing = [&](bool needed, const std::string& a, const std::string& b, const char* what) {
    if (needed && (a.empty() || b.empty())) {
      std::fprintf(stderr, "l2kitinputs: %s\n", what);
      return true;
    }
    return false;
  };
  if (!ok || missing(day, day_truth, day_sim, "2054 needs --day-truth and --day-sim") ||
      missing(night, night_truth, night_sim, "2055 and 2061 need --night-truth and --night-sim") ||
      missing(wanted.count("2007") || wanted.count("2004") || wanted.count("2005"), clim, "-",
              "2007, 2004 and 2005 need --clim")) {
    usage();
    return 2;
  }
  if (mkdir(out.c_str(), 0755) != 0 && errno != EEXIST) return fail("cannot create " + out);
  const std::string pcf = out + "/l2kitinputs.pcf";
  if (!install_pcf(pcf, coef, "", out, KIT_MSG_DIR)) return fail("cannot write " + pcf);
  name_status_log_on_early_exit("l2kitinputs", out + "/LogStatus");

  std::string error;
  // The clear-sky source of a truth and its simulation, and the channel set of the simulation.
  const auto source = [&](const std::string& truth, const std::string& sim, l2in::clear_sky_source& src,
                          std::vector<float>& wn) {
    std::vector<size_t> shape;
    return install_pcf(pcf, coef, truth + "/" + TRUTH_FILE, out, KIT_MSG_DIR) &&
           kit_clear_sky_source(sim, src, &error) && read_npy_f4(sim + "/freq.npy", shape, wn, &error);
  };
  l2in::clear_sky_source day_src, night_src;
  std::vector<float> day_wn, night_wn;
  if (day && !source(day_truth, day_sim, day_src, day_wn)) return fail(error);
  if (night && !source(night_truth, night_sim, night_src, night_wn)) return fail(error);
  if (day && night && day_wn != night_wn) return fail("the day and the night scenes have different channel sets");

  const std::string d = out + "/";
  struct entry {
    std::string lid, name, met;
    int version;
  };
  std::vector<entry> written;
  const auto done = [&](bool w, const std::string& lid, const std::string& name, const std::string& met = "",
                        int version = 1) {
    if (w) written.push_back({lid, name, met, version});
    return w;
  };
  const std::string kit_source = "the level-2 data kit's truth states (l2sim)";
  if (wanted.count("2061")) {
    l2in::control_file c = l2in::make_control_file(night_wn, night_src, l2in::full_set_plan(true));
    zorb_ret_control_block zorb;
    l2final::make_zorb_config(night_wn, zorb);
    l2in::set_groups(c.later, l2in::groups_of_text(l2final::zorb_groups_text(zorb)));
    if (!pliv_groups.empty()) {
      std::ifstream in(pliv_groups);
      std::stringstream text;
      text << in.rdbuf();
      const std::vector<l2in::namelist_group> groups = l2in::groups_of_text(text.str());
      if (!in || groups.empty()) return fail("cannot read the groups of " + pliv_groups);
      l2in::set_groups(c.later, groups);
    }
    if (!done(l2in::write_control_file(d + "control_2061.nml", c, &error), "2061", "control_2061.nml"))
      return fail(error);
  }
  if (wanted.count("2054") &&
      !done(l2in::write_cc_coef(d + "cc_day_2054.txt",
                                l2in::make_cc_coef(day_wn, false, day_src, l2in::full_set_plan(false), kit_source),
                                &error),
            "2054", "cc_day_2054.txt"))
    return fail(error);
  if (wanted.count("2055") &&
      !done(l2in::write_cc_coef(d + "cc_night_2055.txt",
                                l2in::make_cc_coef(night_wn, true, night_src, l2in::full_set_plan(true), kit_source),
                                &error),
            "2055", "cc_night_2055.txt"))
    return fail(error);
  if (wanted.count("2007")) {
    l2final::error_spread spread;
    if (!kit_error_spread(clim, spread, &error)) return fail(error);
    float plev[LAYERS];
    support_pressures(plev);
    const l2final::error_records e =
        l2final::make_error_records(std::vector<float>(plev, plev + LAYERS), spread,
                                    "Synthetic: the climatological spread of the level-2 data kit");
    if (!done(l2final::write_profile_v2c(d + "errors_2007.txt", e.header, e.records, &error), "2007",
              "errors_2007.txt"))
      return fail(error);
  }
  if (wanted.count("2010")) {
    l2final::sensing_file table;
    if (!kit_sensing_table(coef, table, &error)) return fail(error);
    const char* dates[2] = {"2000-01-01", "2010-01-01"};
    for (int v = 1; v <= 2; ++v) {
      const std::string name = "sensing_2010_v" + std::to_string(v);
      if (!done(l2final::write_sensing(d + name + ".txt", d + name + ".met", l2final::make_sensing(table, v),
                                       dates[v - 1], "00:00:00.000000", &error),
                "2010", name + ".txt", name + ".met", v))
        return fail(error);
    }
  }
  if (wanted.count("2015") &&
      !done(l2final::write_olr(d + "olr_2015.txt", kit_olr_file(), &error), "2015", "olr_2015.txt"))
    return fail(error);
  if (wanted.count("2017")) {
    kit_channel_errors e;
    if (!kit_model_errors(coef, e, &error)) return fail(error);
    const l2final::model_error_file m =
        l2final::make_model_errors(e.ir_wavenumbers, e.ir_errors, e.mw_frequencies, e.mw_errors);
    if (!done(l2final::write_model_errors(d + "model_errors_2017.txt", m, &error), "2017", "model_errors_2017.txt"))
      return fail(error);
  }
  if (wanted.count("2004") || wanted.count("2005")) {
    l2in::sd_file ncep;
    l2in::clim_profile_file profiles;
    if (!kit_climatologies(clim, ncep, profiles, &error)) return fail(error);
    if (wanted.count("2004") &&
        !done(l2in::write_sd_file(d + "ncep_2004.hdf", ncep, &error), "2004", "ncep_2004.hdf"))
      return fail(error);
    if (wanted.count("2005") &&
        !done(l2in::write_clim_profiles(d + "clim_2005.txt", 0, profiles, &error), "2005", "clim_2005.txt"))
      return fail(error);
  }
  std::printf("# SUPPORT INPUT FILES\n");
  for (const entry& e : written)
    std::printf("%s|%s|%s|||%s|%d\n", e.lid.c_str(), e.name.c_str(), out.c_str(), e.met.c_str(), e.version);
  return 0;
}

int main(int argc, char** argv) {
  const int rc = make_inputs(argc, argv);
  finished_normally();
  return rc;
}
