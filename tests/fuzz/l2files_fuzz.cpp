// Fuzz targets: the level-2 start-up files read through the process-control file. The input
// is the file of logical identifier FUZZ_L2_LID, listed as version 1; the files read beside
// it are sound companions from the seed script:
//   2001  infrared transmittance coefficients (big-endian unformatted)   read_vesk_trcoef
//   2002  AMSU-A transmittance coefficients (fixed columns)              read_mw_trcoef
//   2009  solar radiance table, for the companion's channels             set_solar
//   2014  channel properties, with the companion's ".met" file          vesk_nedt
//   2054  day clear-scene coefficients (the night set a companion)       read_cc_coef
//   2006  scan-angle adjustment coefficients (HDF)                       read_ang_adj_coef
//   2008  radiance tuning coefficients (HDF)                             read_tuning_coef
//   2004  monthly temperature climatology (HDF)                          read_ncep_clim
//   2203  forecast fields (HDF-EOS grids)                                avn_get_fields
//   2046  regression angle correction                                    read_coef
//   2043  day pass-scheme regression (the angle file a companion)        read_coef
// A reader that refuses its input ends through the fatal hook (an exception here).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ang_adj.h"
#include "cc_coef.h"
#include "file_lookup.h"
#include "fuzz_support.h"
#include "l2_coef_files.h"
#include "l2_forecast.h"
#include "l2_climatology.h"
#include "ncep_clim_reader.h"
#include "pliv_ret_control.h"
#include "science.h"
#include "tuning.h"
#include "vesk_rta_common.h"

#ifndef FUZZ_L2_LID
#define FUZZ_L2_LID 2001
#endif

namespace {

constexpr double TAI = 3.0e8;
constexpr int32_t LID = FUZZ_L2_LID;

// The companions' channel frequencies (2009, 2014).
std::vector<float> g_freq;

// The files of the process-control file, the input first.
std::vector<fuzz_file> g_files;
const std::vector<fuzz_param> g_params = {{32001, "binary"}, {32002, "text"}, {32003, "text"}};

// The HDF files go to a new name each: a failed open leaves the HDF library holding the name
// (the end of the run, in the program), and the next file of that name would be read through
// what the library kept of the last one.
constexpr bool HDF_INPUT = LID == 2006 || LID == 2008 || LID == 2004 || LID == 2203;

void setup() {
  fuzz_setup();
  const std::string input = fuzz_dir() + "/input";
  std::vector<fuzz_file>& files = g_files;
  if (LID == 2009 || LID == 2014) {
    // The channel set of the companion transmittance file.
    fuzz_use_pcf(fuzz_pcf_text("companion.pcf", {{2001, fuzz_data("trcoef_2001.bin")}}, g_params));
    int32_t nchan = 0, status = 0;
    std::vector<float> freq(RTA_CHANNELS + 1);
    read_vesk_trcoef(0, 2001, nchan, freq.data(), status, TAI);
    g_freq.assign(freq.begin(), freq.begin() + nchan);
  }
  fuzz_file in{LID, input};
  if (LID == 2014) {
    // The attribute file lies beside the file it describes.
    std::ifstream met(fuzz_data("chanprop_2014.met"), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(met)), std::istreambuf_iterator<char>());
    in.attributes = fuzz_write("input.met", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  files.push_back(in);
  if (LID == 2054) files.push_back({CC_COEF_NIGHT_LID, fuzz_data("cc_night_2055.txt")});
  if (LID == 2043) files.push_back({2046, fuzz_data("angle_2046.txt")});
  fuzz_use_pcf(fuzz_pcf_text("l2files.pcf", files, g_params));
}

void read_input() {
  int32_t status = 0;
  switch (LID) {
    case 2001: {
      static std::vector<float> freq(RTA_CHANNELS + 1);
      int32_t nchan = 0;
      read_vesk_trcoef(0, LID, nchan, freq.data(), status, TAI);
      break;
    }
    case 2002: {
      float freq[MW_AMSU_CHANNELS + 1];
      int32_t nchan = 0;
      read_mw_trcoef(0, nchan, freq, LID, vesk_rta_common.mw_amsu, status);
      break;
    }
    case 2009: {
      static std::vector<float> solar(RTA_CHANNELS + 1);
      set_solar(static_cast<int32_t>(g_freq.size()), g_freq.data(), solar.data(), TAI);
      break;
    }
    case 2014: {
      freqs.nchan_ir = static_cast<int32_t>(g_freq.size());
      std::memcpy(&freqs.freq[freqs_ir_index(1)], g_freq.data(), g_freq.size() * sizeof(float));
      vesk_nedt(&freqs.freq[freqs_ir_index(1)], &freqs.nedt[freqs_ir_index(1)], freqs.nchan_ir, TAI);
      break;
    }
    case 2054:
      read_cc_coef(status, TAI);
      break;
    case 2006:
      read_ang_adj_coef(0, TAI);
      break;
    case 2008:
      read_tuning_coef(0, TAI);
      break;
    case 2203: {
      static std::vector<float> grids(4 * size_t{FORECAST_GRID_POINTS});
      float* g = grids.data();
      int32_t columns = 0, rows = 0;
      const int32_t file = 0;
      avn_get_fields(file, columns, rows, g, g + FORECAST_GRID_POINTS, g + 2 * FORECAST_GRID_POINTS,
                     g + 3 * FORECAST_GRID_POINTS, 0xF, 0);
      break;
    }
    case 2004: {
      static std::vector<float> slice(NCEP_CLIM_SLICE);
      read_ncep_clim(1, g_files[0].path.c_str(), slice.data(), status);
      break;
    }
    case 2046:
    case 2043:
      pliv_ret_control_reset();
      read_coef(0, status, TAI);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_once<setup>();
  static uint64_t count = 0;
  const std::string name = HDF_INPUT ? "input." + std::to_string(++count) : std::string("input");
  g_files[0].path = fuzz_write(name, data, size);
  if (HDF_INPUT) fuzz_use_pcf(fuzz_pcf_text("l2files.pcf", g_files, g_params));
  vers_cache_reset();
  fuzz_guarded(read_input);
  if (HDF_INPUT) fuzz_hdf_forget(g_files[0].path);
  return 0;
}
