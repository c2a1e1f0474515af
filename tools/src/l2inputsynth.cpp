// l2inputsynth: writes the inputs of the level-2 start-up into a directory (the control
// namelist file, the clear-scene, VIS, scan-angle adjustment and tuning coefficients) and
// the grids a level-2 run reads (the MODIS emissivity grid, the forecast files), and prints
// the process-control file lines that list them.
//
//   l2inputsynth --dir DIR [--channels N] [--seed S] [--angadj-size small|full]
//                [--ir-null 0|1] [--tuning-zero 0|1] [--coast-lat LAT] [--date YYYY-MM-DD] [--clim-form 0|1]
//                [--forecast-form hdf|grib] [--truth-series W] [--files LIST]
//     --channels      infrared channels of the channel set (as l2coefsynth: default 14, 2378
//                     for a full instrument); channels are picked from it by wavenumber
//     --seed          seed of the values (default 1)
//     --angadj-size   small (default: 3 components over 24 channels) or full (45 over 1270)
//     --angadj-kind   random (default: seeded tables of plausible sizes), identity (every
//                     table zero: no correction), constant_mean or gentle (small smooth
//                     tables, l2in_model.h)
//     --ir-null       1: every infrared component vector of the tuning file is zero
//     --tuning-zero   1: every correction of the tuning file is zero (offsets, component
//                     vectors, regressions): the tuning of level-1B data without bias, such
//                     as the demo's, which the truth's own model made
//     --coast-lat     the terrain's coast latitude (the series' "coast_lat"; default 0): land
//                     north of it, rising 40 m per degree (the demo's terrain)
//     --date          the granule's day, for the forecast files (default 2003-06-15)
//     --forecast-form hdf (default: HDF-EOS grids with ".met" files) or grib (GRIB edition 1,
//                     l2in/l2in_grib.h: the run's "GribForecast" option)
//     --truth-series  the work folder W of a series made with truth scenes (granulesynth
//                     --ir-scene truth): the forecast files and the MODIS grid carry the
//                     truth of its fields of regard (l2kit/kit_series.h), the coast latitude
//                     and the date are the series' (its middle granule's day)
//     --clim-form     the level-2 climatology as text (0, default) or unformatted (1): the
//                     value of run parameter 32005
//     --files         comma-separated subset of 2061,2054,2055,2065,2006,2008 (default all;
//                     the tuning file is 57 MB), 2004 and 2005 (the NCEP and the level-2
//                     climatology, l2in/l2in_clim.h), 2401-2412 (the MODIS emissivity grid, one
//                     file of 160 MB before compression for the twelve months) and
//                     2203-2249 (the fifteen forecast files)
// Files: control_2061.nml (2061), cc_day_2054.txt (2054), cc_night_2055.txt (2055),
// vis_2065.txt (2065), angadj_2006.hdf (2006), tuning_2008.hdf (2008), ncep_2004.hdf
// (2004), clim_2005.txt or clim_2005.bin (2005), modis_emis.hdf
// (2401-2412), forecast_<lid>.hdf with forecast_<lid>.met or forecast_<lid>.grb (2203-2249).
//
// The forecast fields are the data kit's mean surface under the terrain
// (l2kit/kit_forecast.h), with a series' truth gridded into them (--truth-series), plus the
// seeded forecast error of l2in/l2in_grids.h.
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "dem_synth.h"
#include "kit_forecast.h"
#include "kit_series.h"
#include "l2in_clim.h"
#include "l2in_grib.h"
#include "l2in_grids.h"
#include "l2in_model.h"
#include "tool_args.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: l2inputsynth --dir DIR [--channels N] [--seed S] [--angadj-size small|full]\n"
               "                    [--angadj-kind random|identity|constant_mean|gentle] [--ir-null 0|1]\n"
                    "                    [--tuning-zero 0|1]\n"
               "                    [--coast-lat LAT] [--date YYYY-MM-DD] [--clim-form 0|1] [--forecast-form hdf|grib]\n"
               "                    [--truth-series W]\n"
               "                    [--files 2061,2054,2055,2065,2006,2008,2004,2005,2401-2412,2203-2249]\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, size = "small", kind = "random", files = "2061,2054,2055,2065,2006,2008";
  std::string date = "2003-06-15", forecast_form = "hdf", truth_series;
  double channels = 14, seed = 1, ir_null = 0, tuning_zero = 0, coast_lat = 0, clim_form = 0;
  const tool_number_option numbers[] = {{"--channels", &channels},
                                        {"--seed", &seed},
                                        {"--ir-null", &ir_null},
                                        {"--tuning-zero", &tuning_zero},
                                        {"--coast-lat", &coast_lat},
                                        {"--clim-form", &clim_form}};
  const tool_text_option texts[] = {
      {"--dir", &dir},   {"--angadj-size", &size},       {"--angadj-kind", &kind}, {"--files", &files},
      {"--date", &date}, {"--forecast-form", &forecast_form}, {"--truth-series", &truth_series}};
  const auto other = [](const std::string&, const char*) { return tool_other::unknown; };
  if (tool_read_options(argc, argv, 1, "l2inputsynth", numbers, texts, other, usage) != 0) return 2;
  std::set<std::string> wanted;
  std::istringstream list(files);
  for (std::string f; std::getline(list, f, ',');) wanted.insert(f);
  if (dir.empty() || channels < 1 || channels > 2378 || channels != static_cast<int>(channels) || seed < 0 ||
      (size != "small" && size != "full") || (kind != "random" && kind != "identity" && kind != "constant_mean" && kind != "gentle") || (ir_null != 0 && ir_null != 1) || (tuning_zero != 0 && tuning_zero != 1) || coast_lat < -90 || coast_lat > 90 ||
      (clim_form != 0 && clim_form != 1) || (forecast_form != "hdf" && forecast_form != "grib")) {
    usage();
    return 2;
  }
  for (const std::string& f : wanted)
    if (f != "2061" && f != "2054" && f != "2055" && f != "2065" && f != "2006" && f != "2008" && f != "2004" && f != "2005" && f != "2401-2412" &&
        f != "2203-2249") {
      usage();
      return 2;
    }
  l2in::forecast_options fo;
  fo.seed = static_cast<uint32_t>(seed);
  char tail = 0;
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &fo.year, &fo.month, &fo.day, &tail) != 3 || fo.month < 1 ||
      fo.month > 12 || fo.day < 1 || fo.day > 31) {
    usage();
    return 2;
  }
  dem_synth_model terrain;
  terrain.kind = dem_synth_kind::coast;
  terrain.lat0 = coast_lat;
  terrain.slope = 40.0;
  l2kit::series_truth truth;
  std::string error;
  if (!truth_series.empty()) {
    if (!l2kit::read_series_truth(truth_series, truth, &error)) {
      std::fprintf(stderr, "l2inputsynth: %s\n", error.c_str());
      return 1;
    }
    terrain.lat0 = truth.coast_lat;
    terrain.slope = truth.coast_slope;
    fo.year = truth.year, fo.month = truth.month, fo.day = truth.day;
  }

  const uint32_t s = static_cast<uint32_t>(seed);
  const std::vector<float> wn = l2in::channel_set(static_cast<int32_t>(channels));
  const std::string d = dir + "/";
  bool ok = true;
  struct entry {
    std::string lid, name, met;
  };
  std::vector<entry> written;
  const auto done = [&](bool w, const std::string& lid, const std::string& name, const std::string& met = "") {
    ok = ok && w;
    if (w) written.push_back({lid, name, met});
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
    if (kind == "identity") o.kind = l2in::ang_adj_options::identity;
    if (kind == "constant_mean") o.kind = l2in::ang_adj_options::constant_mean;
    if (kind == "gentle") o.kind = l2in::ang_adj_options::gentle;
    done(l2in::write_sd_file(d + "angadj_2006.hdf", l2in::make_ang_adj(o), &error), "2006", "angadj_2006.hdf");
  }
  if (ok && wanted.count("2008")) {
    l2in::tuning_options o;
    o.seed = s;
    o.ir_null = ir_null != 0;
    o.zero = tuning_zero != 0;
    done(l2in::write_sd_file(d + "tuning_2008.hdf", l2in::make_tuning(o), &error), "2008", "tuning_2008.hdf");
  }
  if (ok && wanted.count("2004"))
    done(l2in::write_sd_file(d + "ncep_2004.hdf", l2in::make_ncep_clim({}), &error), "2004", "ncep_2004.hdf");
  if (ok && wanted.count("2005")) {
    const std::string name = clim_form == 0 ? "clim_2005.txt" : "clim_2005.bin";
    done(l2in::write_clim_profiles(d + name, static_cast<int32_t>(clim_form), l2in::make_clim_profiles(), &error),
         "2005", name);
  }
  if (ok && wanted.count("2401-2412")) {
    l2in::modis_options o;
    o.terrain = terrain;
    l2in::grid_file grid = l2in::make_modis_grid(o);
    l2kit::paint_truth_emissivity(truth, grid);
    const bool w = l2in::write_grid_file(d + "modis_emis.hdf", grid, &error);
    for (int m = 1; m <= 12 && w; ++m) done(w, std::to_string(2400 + m), "modis_emis.hdf");
    ok = ok && w;
  }
  if (ok && wanted.count("2203-2249")) {
    // With a series: its truth gridded at the nodes (every node of the reader's grid is a
    // point the file is made at).
    l2kit::series_surface gridded;
    if (!truth.scenes.empty()) gridded = l2kit::grid_series_surface(truth, terrain, fo.rows, fo.columns);
    const auto surface = [&](double lat, double lon) {
      if (truth.scenes.empty()) return l2kit::forecast_surface_at(terrain, lat, lon);
      const int32_t r = static_cast<int32_t>(std::lround((90.0 - lat) * (fo.rows - 1) / 180.0));
      const int32_t c = static_cast<int32_t>(std::lround(lon * fo.columns / 360.0)) % fo.columns;
      return gridded.at_node(r, c);
    };
    for (int32_t i = 0; i < l2in::FORECAST_COUNT && ok; ++i) {
      const std::string lid = std::to_string(l2in::FORECAST_LIDS[i]);
      const l2in::forecast_content f = l2in::make_forecast_file(i, fo, surface);
      if (forecast_form == "grib") {
        const std::string name = "forecast_" + lid + ".grb";
        done(l2in::write_grib_file(d + name, l2in::forecast_grib_messages(i, f), &error), lid, name);
      } else {
        const std::string name = "forecast_" + lid + ".hdf", met = "forecast_" + lid + ".met";
        done(l2in::write_forecast_file(d + name, d + met, f, &error), lid, name, met);
      }
    }
  }
  if (!ok) {
    std::fprintf(stderr, "l2inputsynth: %s\n", error.c_str());
    return 1;
  }
  std::printf("# SUPPORT INPUT FILES\n");
  for (const entry& e : written)
    std::printf("%s|%s|%s|||%s|1\n", e.lid.c_str(), e.name.c_str(), dir.c_str(), e.met.c_str());
  return 0;
}
