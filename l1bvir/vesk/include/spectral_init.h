// The spectral calibration as the rest of the infrared calibration calls it: its start-up
// (from the calibration parameters), its step per line (from the scan calibration), and its
// state read at the end of the run.
//
// TO BE REPLACED: these are stand-ins (src/spectral/init_spectral_stub.cpp) until the
// spectral calibration itself (the feature and climatology file, the accumulated spectra and
// the grating fit) exists; then this header and the stand-in go, and its header declares the
// same names with the same types.
#pragma once
#include <cstdint>

#include "instrument_dims.h"
#include "pgs_types.h"

// 1 when init_spectral returned 0 for this run, else 0 (set by init_calc_coefs_vesk).
extern int32_t spectral_init_ok;
// Reads the spectral features and climatologies. Returns 0, or a non-zero status when the
// spectral calibration cannot run (the run goes on without it).
pgs_status init_spectral();
// The spectral calibration of one line (scan_set: slot of the three-granule store, scan
// 0..2), called while spectral_init_ok is 1; freqs receives the new channel frequencies.
// Returns 0 or a status.
pgs_status vesk_calc_spectral_coefs(int32_t scan_set, int32_t scan, float freqs[VESK_CHANNELS]);
// 1 when the granule produced new frequencies (read at the end of the run).
extern int32_t new_freq_set_ready;
// The program's channel frequencies as the last spectral fit computed them (cm-1).
extern float vesk_calculated_freqs[VESK_CHANNELS];
// Releases the spectral tables.
void clean_up_feature();
