// demsynth: writes elevation-model tiles of an analytic terrain (both layers, elevation and
// land/water type) for test data, in the tile format of the toolkit layer (toolkit/README.md).
//
//   demsynth --out DIR --model NAME --box N,S,W,E [options]
//     models: constant   --height M everywhere, land
//             split      land east of meridian --lon0 (lon0 <= lon < lon0 + 180) at --height,
//                        water west of it at 0 m
//             coast      land north of latitude --lat0 rising --slope m per degree inland,
//                        water south of it at 0 m
//             mountain   land; --height * 2^-(d/R)^2, d the great-circle distance (km) from
//                        (--lat0, --lon0), R = --radius-km (default 50)
//             poles      land south of 60S rising linearly to --height at the South Pole,
//                        water elsewhere at 0 m
//     --box N,S,W,E   area to cover, degrees (west < east); whole tiles are written
//     --res LIST      resolution tags to write, "2", "4" or "2,4" (default 2,4)
//     --cell2 AS --cell4 AS  cell size of tag 2 and tag 4 in arc-seconds (default 90 and 30;
//                     must divide 180 degrees evenly)
//     --lw-cell2 AS --lw-cell4 AS  a different cell size for the land/water layer (default
//                     the same as the elevation layer)
//     --tile DEG      tile size in degrees (default 10)
//     --land-type T --water-type T  land/water types (default 1 and 0)
//     --pcf NAME      also write the "SUPPORT INPUT FILES" entries of the tiles to DIR/NAME
// Prints the process-control entries of the files written (logical identifier|name|DIR||||version).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tool_args.h"
#include "dem_synth.h"
#include "pgs_dem.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: demsynth --out DIR --model constant|split|coast|mountain|poles --box N,S,W,E\n"
               "                [--height M] [--lat0 D] [--lon0 D] [--slope M] [--radius-km K]\n"
               "                [--res 2|4|2,4] [--cell2 AS] [--cell4 AS] [--lw-cell2 AS] [--lw-cell4 AS]\n"
               "                [--tile DEG] [--land-type T] [--water-type T] [--pcf NAME]\n");
}

// "a,b,c,d" into four numbers.
bool box(const char* text, double v[4]) {
  std::string s = text;
  for (int i = 0; i < 4; ++i) {
    const size_t comma = s.find(',');
    if ((comma == std::string::npos) != (i == 3)) return false;
    if (!tool_number(s.substr(0, comma).c_str(), &v[i])) return false;
    if (comma != std::string::npos) s = s.substr(comma + 1);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, model_name, res = "2,4", pcf;
  double b[4] = {0, 0, 0, 0};
  bool have_box = false;
  double height = 0, lat0 = 0, lon0 = 0, slope = 0, radius = 50, cell2 = 90, cell4 = 30, lw2 = 0, lw4 = 0, tile = 10,
         land = 1, water = 0;
  const tool_number_option numbers[] = {
      {"--height", &height}, {"--lat0", &lat0},   {"--lon0", &lon0},   {"--slope", &slope},
      {"--radius-km", &radius}, {"--cell2", &cell2}, {"--cell4", &cell4}, {"--lw-cell2", &lw2},
      {"--lw-cell4", &lw4},  {"--tile", &tile},   {"--land-type", &land}, {"--water-type", &water}};
  const tool_text_option texts[] = {{"--out", &out}, {"--model", &model_name}, {"--res", &res}, {"--pcf", &pcf}};
  const auto other = [&](const std::string& a, const char* v) {
    if (a != "--box") {
      std::fprintf(stderr, "demsynth: unknown option %s\n", a.c_str());
      return tool_other::unknown;
    }
    if (!box(v, b)) {
      std::fprintf(stderr, "demsynth: --box needs N,S,W,E, not \"%s\"\n", v);
      return tool_other::bad;
    }
    have_box = true;
    return tool_other::taken;
  };
  if (tool_read_options(argc, argv, 1, "demsynth", numbers, texts, other, usage) != 0) return 2;
  if (out.empty() || model_name.empty() || !have_box) {
    usage();
    return 2;
  }
  dem_synth_model m;
  const struct {
    const char* name;
    dem_synth_kind kind;
  } kinds[] = {{"constant", dem_synth_kind::constant},
               {"split", dem_synth_kind::split},
               {"coast", dem_synth_kind::coast},
               {"mountain", dem_synth_kind::mountain},
               {"poles", dem_synth_kind::poles}};
  bool known = false;
  for (auto& k : kinds)
    if (model_name == k.name) {
      m.kind = k.kind;
      known = true;
    }
  if (!known) {
    std::fprintf(stderr, "demsynth: unknown model \"%s\"\n", model_name.c_str());
    usage();
    return 2;
  }
  if (land < -128 || land > 127 || water < -128 || water > 127 || !(radius > 0)) {
    std::fprintf(stderr, "demsynth: land/water types must lie in -128..127 and the radius be positive\n");
    return 2;
  }
  m.height = height;
  m.lat0 = lat0;
  m.lon0 = lon0;
  m.slope = slope;
  m.radius_km = radius;
  m.land_type = static_cast<int32_t>(land);
  m.water_type = static_cast<int32_t>(water);

  std::vector<int32_t> tags;
  if (res == "2") tags = {2};
  else if (res == "4") tags = {4};
  else if (res == "2,4" || res == "4,2") tags = {2, 4};
  else {
    std::fprintf(stderr, "demsynth: --res must be 2, 4 or 2,4\n");
    return 2;
  }
  const double lat[2] = {b[0], b[1]}, lon[2] = {b[2], b[3]};
  std::vector<dem_synth_file> files;
  for (int32_t tag : tags) {
    const pgs_status st = dem_synth_write(m, out.c_str(), tag, tag == 2 ? cell2 : cell4, tag == 2 ? lw2 : lw4, lat,
                                          lon, tile, &files);
    if (st != PGS_S_SUCCESS) {
      std::fprintf(stderr,
                   "demsynth: writing the tiles of resolution %d into %s failed (status %d): check the box "
                   "(N > S, W < E), the cell sizes and the tile size, and that the directory is writable\n",
                   static_cast<int>(tag), out.c_str(), static_cast<int>(st));
      return 1;
    }
  }
  std::string lines;
  for (const auto& f : files)
    lines += std::to_string(f.lid) + "|" + f.name + "|" + out + "||||" + std::to_string(f.version) + "\n";
  std::fputs(lines.c_str(), stdout);
  if (!pcf.empty()) {
    const std::string path = out + "/" + pcf;
    if (!tool_write_text(path, lines)) {
      std::fprintf(stderr, "demsynth: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
