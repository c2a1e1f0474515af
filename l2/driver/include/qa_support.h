// The QA-support file (LID 7303): an HDF4 SD file of raw records, each with a 128-byte label
// saying where it was taken. Record types and their data sets:
//   0 "Radiance_data_vesk"  vesk_l1b_footprint   19,216 bytes
//   1 "Radiance_data_amsu"  amsu_l1b_footprint      440
//   2 "Radiance_data_hsb"   hsb_l1b_footprint       280
//   3 "Radiance_data_vis"   vis_l1b_footprint     1,784
//   4 "Level2_data"         level2_data          17,488
//   5 "zorb_ret_data"       ret_parm            302,152
//   6-9 "User_defined_1" .. "User_defined_4"   any size
// Each type that was written has an 8-bit data set [unlimited] x [record size] (the size
// of its first record) and a character data set "Label for <name>" [unlimited] x [128].
// Records of types 0-5 are stored big-endian field by field on any host; types 6-9 as given.
#pragma once
#include <cstdint>

#include "l2_driver_spine.h"
#include "qa_support_globals.h"

inline constexpr int32_t QA_SUPPORT_LID = 7303;
inline constexpr int32_t QA_SUPPORT_TYPES = 10;
inline constexpr int32_t QA_SUPPORT_LABEL = 128;
inline constexpr int32_t QA_SUPPORT_CLOSE = -1;             // the size that asks for the close
inline constexpr int64_t QA_SUPPORT_BYTE_LIMIT = 2000000000;

// Appends one record of `type` (0..9) with its label (the text up to its NUL, at most 128
// bytes stored, zero-padded). `path` is a buffer of at least 256 bytes that receives the
// file's name when the first record of the run creates the file. Size -1 ends the file.
// Returns 0 after a record was written, -1 on refusal or failure, or the status of the
// failing HDF4 call. After a data set could not be found the file is ended and every later
// call (the close too) returns -1.
int32_t write_qa_support(char* path, const int32_t& type, const char* label, const int32_t& size,
                         const void* record);

// The writer's counters (records per type, data bytes written, file open).
struct qa_support_counts {
  int32_t records[QA_SUPPORT_TYPES];
  int64_t bytes;
  bool open;
};
qa_support_counts qa_support_state();
// Forgets the writer's state for a new run (an open file is ended first, without writing).
void qa_support_reset();

// The label of the driver and the stage control: "ScanSet=sss,Footprint=fff,Desc=<desc>,
// File=<file>,Line=llll", numbers zero-filled, cut at 127 characters, zero-padded to 128.
void qa_support_label(char label[QA_SUPPORT_LABEL], const int32_t& scan_set_no, const int32_t& footprint,
                      const char* desc, const char* file, const int32_t& line);

// The driver's hooks: the input records of the processed scan set (per footprint the AMSU-A
// record, then per spot the infrared and the HSB record) and the close-down.
void qa_support_input_records(l2_run_state& run);
void qa_support_close_file(l2_run_state& run);
// Where the final retrieval's steps send their records: write_qa_support on `qafile`, the
// status into `qastatus`.
void qa_support_step_writer(const int32_t& type, const char* label, const int32_t& size, const void* record);
