// Start-up of the level-2 climatology: the 204 records of the climatology profile file
// (month by month, 17 latitude bands within a month) into `climatology` and its header into
// l2h_clim (l2_climatology.h).
#pragma once
#include <cstdint>

// Opens the profile file of io_struct[L2IO_CLIMATOLOGY] (l2_io_struct.h), reads its header
// into l2h_clim and its records 1..204 into climatology[0..203] (print_level is the records'
// verbosity) and closes it. Fatal, through vesk_abnormal_exit after the message: the file
// does not open or its header is refused (L2_FILE_OPEN_FAILED with the file name), more than
// 100 levels (INIT_CLIM_TOO_MANY_LEVELS) or surface hinge points (INIT_CLIM_TOO_MANY_HINGES),
// a record not read (INIT_CLIM_READ_FAILED with its latitude band). A failed close is
// logged (L2_FILE_CLOSE_FAILED) and the run goes on.
void init_clim(const int32_t& print_level);
