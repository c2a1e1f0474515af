// TO BE REPLACED by the spectral calibration's start-up: a stand-in init_spectral that logs
// that the spectral calibration is not built and returns its warning status, so that the
// run goes on with spectral_init_ok 0. Delete this file (and spectral_init.h and
// msg/l1bvir_vesk_spectral_stub.msgdef) when the real one lands.
#include "spectral_init.h"

#include "status_codes.h"
#include "vesk_msg.h"

int32_t spectral_init_ok = 0;

pgs_status init_spectral() {
  spectral_init_ok = 0;
  vesk_msg(L1BVIR_VESK_SPECTRAL_NOT_READY, "init_spectral", "init_spectral");
  return L1BVIR_VESK_SPECTRAL_NOT_READY;
}
