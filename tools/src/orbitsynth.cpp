// orbitsynth: writes the spacecraft ephemeris, attitude and UT1/polar-motion files of a
// circular sun-synchronous repeat orbit (705 km, 98.2 degrees, 233 orbits in 16 days) for
// test data.
//
//   orbitsynth --out DIR --start UTC --end UTC [options]
//     --step S        seconds between ephemeris records (default 30)
//     --att-step S    seconds between attitude records (default 60)
//     --margin S      extra coverage before the start and after the end (default 6000,
//                     about one orbit, so the nodes around the span are in the file)
//     --node UTC      an ascending-node time of the orbit (default 2002-05-04T00:00:00Z)
//     --orbit N       number of the orbit that begins at that node (default 1)
//     --ltan H        local solar time of the ascending node, hours (default 13.5)
//     --incl DEG      inclination (default 98.2)
//     --yaw D --roll D --pitch D   constant attitude, degrees (default 0)
//     --dut1 S --xp AS --yp AS     UT1-UTC (s) and polar motion (arcsec) (default 0)
//     --eph NAME --att NAME --ut1 NAME   file names in DIR (default orbit.eph,
//                     attitude.att, ut1pole.dat)
// Lists the three files as logical identifiers 10501, 10502 and 10401 in a process-control
// file to use them. The leap seconds come from the process-control file's 10301 or the
// shipped table.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tool_args.h"
#include "orbit_files.h"
#include "pgs_td.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: orbitsynth --out DIR --start UTC --end UTC [--step S] [--att-step S] [--margin S]\n"
               "                  [--node UTC] [--orbit N] [--ltan H] [--incl DEG] [--yaw D] [--roll D] [--pitch D]\n"
               "                  [--dut1 S] [--xp AS] [--yp AS] [--eph NAME] [--att NAME] [--ut1 NAME]\n");
}

bool to_tai(const char* what, const char* utc, double* tai) {
  const pgs_status st = PGS_TD_UTCtoTAI(utc, tai);
  if (st == PGS_S_SUCCESS || st == PGSTD_W_PRED_LEAPS) return true;
  std::fprintf(stderr, "orbitsynth: %s \"%s\" is not a usable UTC time (status %d)\n", what, utc, static_cast<int>(st));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, start, end, node = "2002-05-04T00:00:00Z", eph = "orbit.eph", att = "attitude.att",
                                   ut1 = "ut1pole.dat";
  double step = 30, att_step = 60, margin = 6000, orbit = 1, ltan = 13.5, incl = 98.2, yaw = 0, roll = 0, pitch = 0,
         dut1 = 0, xp = 0, yp = 0;
  const tool_number_option numbers[] = {
      {"--step", &step}, {"--att-step", &att_step}, {"--margin", &margin}, {"--orbit", &orbit},
      {"--ltan", &ltan}, {"--incl", &incl},         {"--yaw", &yaw},       {"--roll", &roll},
      {"--pitch", &pitch}, {"--dut1", &dut1},       {"--xp", &xp},         {"--yp", &yp}};
  const tool_text_option texts[] = {{"--out", &out}, {"--start", &start}, {"--end", &end}, {"--node", &node},
                                    {"--eph", &eph},  {"--att", &att},     {"--ut1", &ut1}};
  const auto other = [](const std::string&, const char*) { return tool_other::unknown; };
  if (tool_read_options(argc, argv, 1, "orbitsynth", numbers, texts, other, usage) != 0) return 2;
  if (out.empty() || start.empty() || end.empty()) {
    usage();
    return 2;
  }
  for (const std::string* name : {&eph, &att, &ut1}) {
    if (name->empty() || name->find('/') != std::string::npos) {
      std::fprintf(stderr, "orbitsynth: file names are plain names inside --out, not \"%s\"\n", name->c_str());
      return 2;
    }
  }
  if (!(step > 0) || !(att_step > 0) || margin < 0 || std::fabs(dut1) > 0.9 || orbit != std::floor(orbit)) {
    std::fprintf(stderr, "orbitsynth: step and att-step must be positive, margin not negative, |dut1| < 0.9 s, "
                         "orbit whole\n");
    return 2;
  }
  double t_start, t_end, t_node;
  if (!to_tai("--start", start.c_str(), &t_start) || !to_tai("--end", end.c_str(), &t_end) ||
      !to_tai("--node", node.c_str(), &t_node))
    return 1;
  if (t_end < t_start) {
    std::fprintf(stderr, "orbitsynth: --end lies before --start\n");
    return 2;
  }
  const double deg = ORBIT_PI / 180.0;
  const orbit_params p = orbit_sun_synchronous(t_node, static_cast<int32_t>(orbit), ltan, incl);
  const double t0 = t_start - margin, t1 = t_end + margin;
  const std::string eph_path = out + "/" + eph, att_path = out + "/" + att, ut1_path = out + "/" + ut1;
  // UT1 rows from the day before the first record to the day after the last.
  const long mjd_first = static_cast<long>(std::floor((t0 - 27.0) / 86400.0 + 48988.0)) - 1;
  const long mjd_last = static_cast<long>(std::floor((t1 - 27.0) / 86400.0 + 48988.0)) + 2;
  if (!write_ephemeris_file(eph_path.c_str(), p, t0, t1, step) ||
      !write_attitude_file(att_path.c_str(), t0, t1 + att_step, att_step, yaw * deg, roll * deg, pitch * deg) ||
      !write_ut1_file(ut1_path.c_str(), mjd_first, mjd_last, dut1, xp, yp)) {
    std::fprintf(stderr, "orbitsynth: cannot write into %s\n", out.c_str());
    return 1;
  }
  std::printf("orbitsynth: %s (10501), %s (10502), %s (10401); radius %.1f m, period %.3f s\n", eph_path.c_str(),
              att_path.c_str(), ut1_path.c_str(), p.radius, p.period);
  return 0;
}
