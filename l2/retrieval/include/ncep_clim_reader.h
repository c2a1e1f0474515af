// Reader of the NCEP monthly temperature climatology (an HDF4 scientific-data file): one
// month of it into one slice of the global record ncep_clim (l2_climatology.h).
#pragma once
#include <cstdint>

// Reads month `month` (1..12) of the climatology file `file` (a NUL-terminated name) into
// `slice` (NCEP_CLIM_SLICE values: 8 levels of 73 latitudes by 144 longitudes, longitude
// fastest, in the file's element order). The file's fourth data set (index 3) must be a
// 32-bit float array of sizes 12 x 8 x 73 x 144, month slowest. status: 0 when the month
// was read; -1 when the file is damaged (hdf_file_check) or does not open, has no such data
// set or one of another shape or type, the month is outside 1..12, the read fails, or the
// data set or the file cannot be closed. The file is closed on every path; the slice is
// written only by a read. Nothing is logged: the caller decides.
void read_ncep_clim(const int32_t& month, const char* file, float* slice, int32_t& status);
