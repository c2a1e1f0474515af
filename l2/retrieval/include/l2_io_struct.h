// The control records of the level-2 profile files that the namelist start-up fills: record
// 0 for an output profile file, record 1 for the climatology (logical identifier 2005: its
// form, identifier, file name, "old" and "pgs"), record 2 spare.
#pragma once
#include "l2_profile.h"

inline constexpr int L2IO_RECORDS = 3;
inline constexpr int L2IO_CLIMATOLOGY = 1;
extern l2io_record io_struct[L2IO_RECORDS];
