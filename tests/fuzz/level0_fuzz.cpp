// Fuzz targets: the level-0 reader with the decommutation, for the microwave groups
// (FUZZ_L0_INFRARED 0: AMSU-A and HSB) and for the infrared and VIS group (1). The input is
// one level-0 file. It is listed under the APID of its first packet header when that is one
// of the group's (else under the group's first APID), and the scans of a granule of two scan
// sets around its first packet time are decoded as the program does: reading and
// resynchronisation, scan windows, held-over packets, decommutation, unpacking, packet
// states and checksums, the mode processing and (infrared) the engineering archive with its
// element list. The telemetry tables and the element list are the synthetic ones of the seeds.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "carryout.h"
#include "decom.h"
#include "dmap.h"
#include "eng_archive.h"
#include "eu_convert.h"
#include "fuzz_support.h"
#include "instrument_dims.h"
#include "l1a_driver.h"
#include "l1a_steps.h"
#include "level0.h"
#include "mnemonics.h"
#include "pge.h"
#include "pgs_l0.h"
#include "pgs_pc.h"
#include "time_code.h"

#ifndef FUZZ_L0_INFRARED
#define FUZZ_L0_INFRARED 0
#endif

namespace {

constexpr bool k_infrared = FUZZ_L0_INFRARED != 0;
// A granule start on the scan-set phase (that of the synthesiser's default).
constexpr double k_phase_start = 305000003.0;

dmap_node g_map{};
uint8_t g_packet[L1A_PACKET_BUFFER];

bool in_group(int32_t apid) {
  int32_t n = 0;
  for (int32_t g : k_infrared ? std::initializer_list<int32_t>{1} : std::initializer_list<int32_t>{0, 2}) {
    const int32_t* list = level0_group_apids(g, &n);
    for (int32_t k = 0; k < n; ++k)
      if (list[k] == apid) return true;
  }
  return false;
}

std::string pcf_of(int32_t apid) { return fuzz_dir() + "/l0_" + std::to_string(apid) + ".pcf"; }

void setup() {
  fuzz_setup();
  const int32_t instrument = k_infrared ? 1 : 0;
  const std::vector<fuzz_file> tables = {
      {DMAP_LID, fuzz_data(k_infrared ? "l1a_datamap_vesk.txt" : "l1a_datamap.txt")},
      {CALCURVE_LID, fuzz_data("l1a_calcurves.txt")},
      {POLYCONV_LID, fuzz_data("l1a_polynomials.txt")},
      {ENG_ELEMENT_LIST_LID, fuzz_data("l1a_elements.txt")},
  };
  // One process-control file per APID, listing the input as that APID's level-0 file.
  for (int32_t apid : indexToAPID) {
    if (!in_group(apid)) continue;
    std::vector<fuzz_file> files = tables;
    files.push_back({apid, fuzz_dir() + "/l0_" + std::to_string(apid) + ".pkt"});
    fuzz_pcf_text("l0_" + std::to_string(apid) + ".pcf", files, {{CARRYOUT_PARAM_REQUIRED, "0"}});
  }
  fuzz_use_pcf(pcf_of(k_infrared ? 404 : 342));
  print_Level1A = 1;
  granule_number = 1;
  l1a_step_load_conversion_tables(instrument);
  init_dmap(instrument, &g_map);
  l1a_step_init_mnemonics(&g_map);
  l1a_step_board_rule(instrument);
  init_carryout(k_phase_start + 16.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (setup(), true);
  (void)ready;
  int32_t apid = size >= 2 ? pgs_l0_apid(data) : 0;
  if (!in_group(apid)) apid = k_infrared ? 404 : 342;
  const int32_t instrument = k_infrared ? 1 : apid == 342 ? 2 : 0;
  fuzz_write("l0_" + std::to_string(apid) + ".pkt", data, size);
  static int32_t listed = 0;
  if (apid != listed) fuzz_use_pcf(pcf_of(apid));
  listed = apid;

  // The granule: from the scan set of the first packet's time, two scan sets (one of the
  // infrared group, whose scans decode some 400,000 counts each).
  double t0 = k_phase_start;
  if (size >= 15) t0 = time_code_decode(data + 7);
  if (!(std::fabs(t0 - k_phase_start) < 1e9)) t0 = k_phase_start;
  const double start = k_phase_start + 8.0 * std::floor((t0 - k_phase_start) / 8.0);
  start_tai = start;
  const int32_t scansets = k_infrared ? 1 : 2;
  end_tai = start + 8.0 * scansets;
  l1a_step_level0_init();

  const int32_t scans = instrument == 0 ? 1 : SCANS_PER_SCANSET;
  try {
    for (int32_t ss = 0; ss < scansets; ++ss)
      for (int32_t sc = 0; sc < scans; ++sc)
        l1a_step_level0(instrument, l1a_scan_start(start, ss + 1, sc + 1), ss, sc, &g_map, g_packet,
                        ss == scansets - 1 && sc == scans - 1 ? 1 : 0);
  } catch (const fuzz_fatal&) {
    pgs_io_gen_reset();
  }
  level0_reset();
  pgs_l0_reset();
  vesk_eng_archive_reset();
  return 0;
}
