// Start-up of the spectral calibration, as the calibration parameters call it.
//
// TO BE REPLACED: init_spectral is a stand-in (src/spectral/init_spectral_stub.cpp) that
// reports "not ready" until the spectral calibration's own start-up (the feature and
// climatology file) exists; then this header and the stand-in go, and its header declares
// the same two names.
#pragma once
#include <cstdint>

#include "pgs_types.h"

// 1 when init_spectral returned 0 for this run, else 0 (set by init_calc_coefs_vesk).
extern int32_t spectral_init_ok;
// Reads the spectral features and climatologies. Returns 0, or a non-zero status when the
// spectral calibration cannot run (the run goes on without it).
pgs_status init_spectral();
