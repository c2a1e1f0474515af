// Channel order of the infrared counts: for each count position of a scene or calibration
// packet, its 0-based channel number.
//
// Channels are numbered module by module in ascending absolute array number; a module with a
// negative array number is read out backwards (its last packet position holds its first
// channel).
#include <cstdlib>

#include "decom.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {
// Status codes: status_codes.h (msg/l1a_decom.msgdef).
}

int32_t freq_order[FREQ_ORDER_SIZE];
freq_run freq_runs[FREQ_MODULES];

const detector_module detector_modules[FREQ_MODULES] = {
    {118, 15}, {130, 13}, {116, -14}, {150, -12}, {192, 10}, {210, -11}, {200, -9}, {159, 8},
    {167, 7},  {167, 6},  {161, 5},   {167, -4},  {167, -3}, {144, -2},  {130, -1},
};

void load_freq_tbl() {
  int32_t first[FREQ_MODULES];
  int32_t pos = 0;
  for (int m = 0; m < FREQ_MODULES; ++m) {
    const int32_t a = std::abs(detector_modules[m].array_number);
    if (a < 1 || a > FREQ_MODULES) {
      vesk_msg(L1A_FREQ_ARRAY_NUMBER, "load_freq_tbl", detector_modules[m].array_number);
      vesk_abnormal_exit();
    }
    first[m] = pos;
    pos += detector_modules[m].channels;
  }
  int32_t ch = 0;
  for (int32_t array = 1; array <= FREQ_MODULES; ++array) {
    for (int m = 0; m < FREQ_MODULES; ++m) {
      const detector_module& d = detector_modules[m];
      if (std::abs(d.array_number) != array) continue;
      for (int32_t k = 0; k < d.channels; ++k) {
        const int32_t p = d.array_number > 0 ? first[m] + k : first[m] + d.channels - 1 - k;
        freq_order[p] = ch + k;
      }
      freq_runs[m] = {first[m], ch, d.channels, d.array_number < 0};
      ch += d.channels;
    }
  }
}
