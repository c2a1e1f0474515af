// VIS calibration constants of the level-2 program, read once at start-up.
#pragma once
#include <cstdint>

#include "pgs_types.h"

// Per VIS channel k = 1..4: radiance scale (slot k - 1), solar irradiance (slot 3 + k),
// error of the radiance scale (slot 7 + k), error of the solar irradiance (slot 11 + k).
extern float vis_data[16];

inline constexpr int32_t VIS_COEF_LID = 2065;

// Reads version 1 of the VIS coefficient file into vis_data and returns the close status
// through *status. A file that cannot be opened or read ends the run.
void vis_initialize(pgs_status* status);
