// Shared words of the QA-support file and the record sizes the callers pass with their
// records, and the averaged HSB records of the cloud-clearing passes. The writer itself
// (write_qa_support) belongs to the level-2 program; the retrieval stages reach it through
// the hook their step frame offers.
#pragma once
#include <cstdint>

#include "level2_records.h"

// The QA-support file context: bytes 0-255 receive the file's name on the first record of the
// run; bytes 256-383 hold the label text callers compose before a write.
inline constexpr int QAFILE_BYTES = 384;
inline constexpr int QAFILE_NAME_BYTES = 256;
inline constexpr int QAFILE_LABEL_AT = 256;
extern char qafile[QAFILE_BYTES];
// Status of the last QA-support write (callers store it and go on).
extern int32_t qastatus;

// Record sizes in bytes, set by the driver for every processed scan set.
extern int32_t sizeof_radiance_data_vesk;   // 19216
extern int32_t sizeof_level2_data;          // 17488
extern int32_t sizeof_radiance_data_hsb;    // 280

// The averaged HSB record of each footprint (index footprint - 1), filled by the
// cloud-clearing passes and read by the final retrieval.
extern hsb_l1b_footprint l1d_mhs_avg[L2_FOOTPRINTS];
