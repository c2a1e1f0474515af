// Fuzz targets: the level-2 start-up text files read through Fortran-style units. The input
// is the file of logical identifier FUZZ_L2_LID, listed as version 1 (a sound companion from
// the seed script beside it where the reader needs one):
//   2061  the control namelist file: the driver's three groups, then the final retrieval's
//         nine and the initial retrieval's three            nl_start ... nl_zorb_reader,
//                                                           nl_pliv_control
//   2065  VIS coefficients                                  vis_initialize
//   2013  HSB spot weights (the a-priori file a companion)  ulm_initialize
//   2012  microwave a-priori statistics (after sound weights) ulm_initialize
//   2016  sea-surface emissivity table                      masuda
//   2017  channel model errors (after sound error records)  zorb_initialize
//   2010  channel sensing pressures (after sound 2007, 2017) zorb_initialize
//   2015  outgoing-longwave band model                      load_olr
// A reader that refuses its input ends through the fatal hook (an exception here); the units
// it left open are closed before the next input.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "file_lookup.h"
#include "fuzz_support.h"
#include "l2_blocks.h"
#include "l2_emissivity.h"
#include "l2_initialize.h"
#include "l2_stage_startup.h"
#include "pgs_io_unit.h"
#include "pgs_pc.h"
#include "pliv_ret_control.h"
#include "vesk_rta_common.h"
#include "vis_data.h"
#include "zorb_olr.h"
#include "zorb_ret_control.h"

#ifndef FUZZ_L2_LID
#define FUZZ_L2_LID 2061
#endif

namespace {

constexpr double TAI = 3.0e8;
constexpr int32_t LID = FUZZ_L2_LID;

void setup() {
  fuzz_setup();
  std::vector<fuzz_file> files = {{LID, fuzz_dir() + "/input"}};
  if (LID == 2013) files.push_back({2012, fuzz_data("apriori_2012.txt")});
  if (LID == 2012) files.push_back({2013, fuzz_data("weights_2013.txt")});
  if (LID == 2017 || LID == 2010) files.push_back({2007, fuzz_data("errors_2007.txt")});
  if (LID == 2010) files.push_back({2017, fuzz_data("mdlerr_2017.txt")});
  if (LID == 2017 || LID == 2010) {
    // The retrieval grid of the error records, and the channel table.
    std::ifstream grid(fuzz_data("grid.txt"));
    std::memset(&l2h_ret, 0, sizeof l2h_ret);
    l2h_ret.nlev = L2_LEVELS;
    for (int k = 0; k < L2_LEVELS; ++k) grid >> l2h_ret.plev[k];
    for (int n = 1; n <= NUM_VESK_CHANNELS; ++n) freqs.freq[freqs_ir_index(n)] = 649.0f + 0.8625f * float(n);
    freqs.nchan_ir = NUM_VESK_CHANNELS;
  }
  fuzz_use_pcf(fuzz_pcf_text("l2startup.pcf", files, {{32005, "text"}}));
  // Microwave columns that pass the limit checks of qc_nl.
  for (int k = 0; k < 100; ++k) {
    vesk_rta_common.mw_amsu.mw_col6[k] = 1.0f + float(k);
    vesk_rta_common.mw_amsu.mw_col7[k] = 2.0f + 2.0f * float(k);
  }
}

void read_control() {
  int32_t unit = 0, status = 0;
  nl_start(L2_CONTROL_LID, unit, status, TAI);
  if (status != 0) return;
  nl_clear_test(unit, status);
  if (status == 0) nl_qc(unit, status);
  zorb_ret_control_reset();
  nl_zorb_reader(unit, status);
  pliv_ret_control_reset();
  nl_pliv_control(unit, control, status);
  nl_finish(unit, status);
}

void read_input() {
  switch (LID) {
    case 2061:
      read_control();
      break;
    case 2065: {
      pgs_status status = 0;
      vis_initialize(&status);
      break;
    }
    case 2012:
    case 2013: {
      int32_t status = 0;
      std::memset(&ulm_ret_control, 0, sizeof ulm_ret_control);
      ulm_initialize(status);
      break;
    }
    case 2017:
    case 2010: {
      int32_t status = 0;
      zorb_ret_control_reset();
      zorb_initialize(1, status, TAI);
      break;
    }
    case 2015: {
      const int32_t lid = LID, mode = PGSd_IO_Gen_RSeqFrm, recl = 0, version = 1;
      int32_t unit = 0, status = 0;
      if (pgs_io_gen_openf_(&lid, &mode, &recl, &unit, &version) == 0) load_olr(unit, status);
      break;
    }
    case 2016: {
      masuda_forget_table();
      const float nu[3] = {650.0f, 1200.0f, 2600.0f};
      float emis[3] = {};
      masuda(nu, emis, 3, 5.0f, 30.0f);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_once<setup>();
  fuzz_write("input", data, size);
  vers_cache_reset();
  fuzz_guarded(read_input);
  pgs_io_gen_reset();
  return 0;
}
