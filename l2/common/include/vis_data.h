// VIS calibration constants of the level-2 program, read once at start-up.
#pragma once
#include <cstdint>

#include "pgs_types.h"

// The block `vis_data`: four arrays of one value per VIS channel k = 1..4, stored one after
// the other: vis_c1 (radiance scale) at slot VIS_C1 + k - 1, vis_c2 (solar irradiance),
// vis_c3 (error of the radiance scale), vis_c4 (error of the solar irradiance).
extern float vis_data[16];
inline constexpr int VIS_C1 = 0;
inline constexpr int VIS_C2 = 4;
inline constexpr int VIS_C3 = 8;
inline constexpr int VIS_C4 = 12;

inline constexpr int32_t VIS_COEF_LID = 2065;

// Reads version 1 of the VIS coefficient file into vis_data: 13 header lines, then for
// channel k = 1..4 (the line's position; its leading integer is not used) one line of the
// format (I4,4(4X,F10.4)) whose four reals r1..r4 go to vis_c3, vis_c4, vis_c1 and vis_c2
// (a field without a decimal point has four implied decimals). *status receives the
// toolkit status of the open, then of the close. A file that cannot be opened, or a line
// that cannot be read, ends the run after its message.
void vis_initialize(pgs_status* status);
