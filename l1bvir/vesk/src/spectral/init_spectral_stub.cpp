// TO BE REPLACED by the spectral calibration: a stand-in init_spectral that logs that the
// spectral calibration is not built and returns its warning status, so that the run goes on
// with spectral_init_ok 0 (and vesk_calc_spectral_coefs is never called); the other
// stand-ins hold the state the rest of the program reads. Delete this file (and
// spectral_init.h and msg/l1bvir_vesk_spectral_stub.msgdef) when the real one lands.
#include "spectral_init.h"

#include "status_codes.h"
#include "vesk_msg.h"

int32_t spectral_init_ok = 0;
int32_t new_freq_set_ready = 0;
float vesk_calculated_freqs[VESK_CHANNELS];

pgs_status init_spectral() {
  spectral_init_ok = 0;
  vesk_msg(L1BVIR_VESK_SPECTRAL_NOT_READY, "init_spectral", "init_spectral");
  return L1BVIR_VESK_SPECTRAL_NOT_READY;
}

pgs_status vesk_calc_spectral_coefs(int32_t, int32_t, float*) {
  new_freq_set_ready = 0;
  return L1BVIR_VESK_SPECTRAL_NOT_READY;
}

void clean_up_feature() {}
