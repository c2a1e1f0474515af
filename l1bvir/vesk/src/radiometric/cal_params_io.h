// Shared steps of the infrared parameter-file readers (internal to the radiometric code).
#pragma once
#include <cstdint>
#include <cstdio>

// Version of `lid` valid at the granule start; without one, `what` is logged as fatal and
// the run ends.
int32_t vesk_valid_version(int32_t lid, const char* what, const char* module);
// Opens version `version` of `lid` (0: version 1, named without a version) with the
// parameter reader and skips its fixed header; an open or header failure is fatal.
FILE* vesk_open_param(int32_t lid, int32_t version, const char* module);
// n unsigned integers within [min, max] into int32 slots, elements named "item[i]".
void vesk_read_ints(FILE* fp, int32_t* out, int32_t n, const char* item, unsigned long min, unsigned long max);
// Version of the channel-properties file read by read_corr_param (0 before).
extern int32_t vesk_chan_prop_version;
