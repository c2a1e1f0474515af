// Product definition tables: every swath product is described by a descriptor, a dimension
// table, a geolocation table and a field table; the swath writer and reader walk them.
// Field values live in the program's records at base + offset (+ footprint x stride); a
// record array that holds more than the current line says in its field's indexing rule
// (swath_index_rule) where the current line's records start.
//
// Rules a table set satisfies (check_swath_tables tests them; the writer and reader check
// each product once, at its first line, and end the run on a violation):
//  - `xtrack` 1..100; `lines_per_scanset` at least 1; `geo_class` 1 or 2.
//  - The dimension table ends at the first entry of size 0. "GeoTrack" has size -1 (the
//    lines of the granule); no other entry is negative. Every extra dimension a field uses,
//    "GeoXTrack" (sized `xtrack`) for class-2 fields and full-swath geolocation, and
//    "CalXTrack" (sized `cal_xtrack`) for class-3 fields are among the entries.
//  - The geolocation table holds "Latitude", "Longitude", "Time", all NT_FLOAT64, then the
//    end entry.
//  - `field_class` 0..3; `type` a plain number type or NT_CUSTOM_BASE + i, i below
//    `num_vesk_types`; used extra slots come first, each with a size of at least 1.
//  - Names (custom members expanded as "%s.%s") hold at most MAX_NAME_LEN characters and
//    are unique within the product.
//  - One line of a field takes at most MAX_LINE_FIELD_BYTES; a class-2 (class-3) value with
//    its extra elements lies inside one footprint record: offset + element bytes <=
//    `footprint_stride` (`cal_stride`).
//  - A class-0 text field without extra dimension (a text attribute) gives the size of its
//    text area in `text_size`.
//  - An indexing rule is SWATH_INDEX_NONE, or SWATH_INDEX_SLOT / SWATH_INDEX_SLOT_SCAN with
//    at least one slot (and scan) and positive strides.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "met_bounds.h"
#include "qa_stats.h"

// HDF4 number types used by the tables.
inline constexpr int32_t NT_CHAR8 = 4;
inline constexpr int32_t NT_FLOAT32 = 5;
inline constexpr int32_t NT_FLOAT64 = 6;
inline constexpr int32_t NT_INT8 = 20;
inline constexpr int32_t NT_UINT8 = 21;
inline constexpr int32_t NT_INT16 = 22;
inline constexpr int32_t NT_UINT16 = 23;
inline constexpr int32_t NT_INT32 = 24;
inline constexpr int32_t NT_UINT32 = 25;
inline constexpr int32_t NT_CUSTOM_BASE = 8192;   // 8192 + index into vesk_types

// Field classes.
inline constexpr int32_t FC_GRANULE = 0;       // per granule
inline constexpr int32_t FC_ALONG_TRACK = 1;   // "GeoTrack"
inline constexpr int32_t FC_FULL_SWATH = 2;    // "GeoTrack,GeoXTrack"
inline constexpr int32_t FC_CALIBRATION = 3;   // "GeoTrack,CalXTrack"

// Geometry of the geolocation fields.
inline constexpr int32_t GEO_ALONG_TRACK = 1;
inline constexpr int32_t GEO_FULL_SWATH = 2;

inline constexpr int MAX_EXTRA_DIMS = 5;
inline constexpr int MAX_XTRACK = 100;
inline constexpr int MAX_NAME_LEN = 64;              // HDF-EOS name limit, member names included
inline constexpr int32_t MAX_LINE_FIELD_BYTES = 1048576;

struct swath_dim_entry {
  const char* name;          // null in the end entry
  int32_t size;              // > 0 fixed; -1 lines of the granule; 0 ends the table
  const char* description;
};

struct swath_geo_entry {
  const char* name;          // "Latitude", "Longitude", "Time", then null
  int32_t type;              // always NT_FLOAT64
  void* base;                // first record of the program's record array
  int32_t offset;            // byte offset of the value inside a record
  const char* description;
};

// Indexing rules: where in a field's record array the current line's records start. The
// position comes from scan_params (swath_io.h): slot s = scan set + scan-set offset, scan g.
inline constexpr int32_t SWATH_INDEX_NONE = 0;        // the array holds the current line only
inline constexpr int32_t SWATH_INDEX_SLOT = 1;        // one line per slot: base + (s - 1) x slot_stride (g is 1)
inline constexpr int32_t SWATH_INDEX_SLOT_SCAN = 2;   // base + (s - 1) x slot_stride + (g - 1) x scan_stride

struct swath_index_rule {
  int32_t kind;              // SWATH_INDEX_*
  int32_t slots;             // slots the array holds (s in 1..slots)
  int32_t scans;             // scans per slot (g in 1..scans); 1 for SWATH_INDEX_SLOT
  int64_t slot_stride;       // bytes from one slot to the next
  int64_t scan_stride;       // bytes from one scan to the next (SWATH_INDEX_SLOT_SCAN)
};

struct swath_extra_dim {
  const char* dim_name;      // null in an unused slot
  int32_t dim_size;          // 0 in an unused slot
  int32_t reserved;
};

struct swath_field_entry {
  const char* name;          // null ends the table
  int32_t field_class;       // FC_*
  swath_extra_dim extra_dims[MAX_EXTRA_DIMS];
  int32_t type;              // NT_* or NT_CUSTOM_BASE + index
  void* base;                // first record of the record array (or the granule header)
  int32_t offset;            // byte offset of the value inside one record
  const char* description;
  // Run-time words, 0 in the static tables; only the writer and reader touch them.
  void* read_buf;            // reader's whole-granule buffer
  int32_t reserved1;
  void* write_buf;           // writer's whole-granule buffer
  int32_t reserved2;
  int32_t reserved3;
  // Size in bytes of the text area of a class-0 NT_CHAR8 field without extra dimension
  // (terminator included); 0 for every other field.
  int32_t text_size;
  // Reader's run-time word: bit 0 the field, bit 1 + i member i of a custom type, could not
  // be read from the granule being read (those values are delivered as fill).
  uint32_t read_missing;
  // Where the current line's records start in the record array (all zero: at base).
  swath_index_rule index;
};

struct custom_member_entry {
  const char* name;          // null ends the table
  int32_t type;              // plain NT_* type
  int32_t offset;            // byte offset inside the record
  const char* description;
};

struct custom_type_entry {
  const char* name;
  const char* description;
  const custom_member_entry* members;
  int32_t index;             // equal to the entry's own position
  int32_t size;              // bytes of one record (element stride)
};

struct swath_descriptor {
  char name[120];
  char level[120];
  int32_t xtrack;
  int32_t cal_xtrack;
  int32_t lines_per_scanset;
  int32_t mcf_lid;
  int32_t reserved0;
  int32_t footprint_stride;
  int32_t cal_stride;
  swath_dim_entry* dims;
  int32_t geo_class;
  swath_geo_entry* geo;
  swath_field_entry* fields;
  void* granule_header;
  // Run-time state of the writer and the reader.
  met_bounds bounds;
  int32_t read_file_id;      // -1 when closed
  int32_t read_swath_id;
  int32_t write_file_id;     // -1 when closed
  int32_t write_swath_id;
  int32_t reserved1[2];
  int32_t scansets;
  int32_t lines;
  // Further run-time state, 0 in the static tables.
  int32_t write_scansets;    // scan sets the open output granule was created with
  int32_t write_line;        // last line written into the open output granule
  int32_t read_file_lines;   // "GeoTrack" size of the granule being read
  int32_t read_line;         // last line read from it
};

// ---------------------------------------------------------------------------------------
// The shared custom record types. A field of custom type T stands for one output field per
// member of T, named "<field>.<member>". Records of the quality statistics are in
// qa_stats.h ("Limited Engineering Struct", "Unlimited Engineering Struct", "Color Counts");
// the packet-count, PRT and profile-check records are these:

struct eng_pkt_counts_struct {        // "VESK Engineering Packet Counts"
  int16_t missing_in, missing_ends, checksum_err, good;
};
struct vesk_pkt_counts_struct {       // "VESK Science/Calibration Packet Counts"
  int16_t missing_in, missing_ends, at_noop, illegal_mode, special_cal, invalid_data,
      checksum_err, good;
};
struct hsb_pkt_counts_struct {        // "HSB Packet Counts"
  int16_t missing_in, missing_ends, at_noop, illegal_mode, special_cal, invalid_data,
      partially_invalid, checksum_err, good, bad_scan_sync, survival_heater, ROM_failed,
      RAM_failed;
};
struct amsu_pkt_counts_struct {       // "AMSU Packet Counts"
  int16_t missing_in, missing_ends, at_noop, illegal_mode, special_cal, invalid_data,
      partially_invalid, checksum_err, good;
};
struct ref_prt_struct {               // "Reference PRT counts"
  int16_t bad_val, lo_lim, hi_lim, x_scan;
};
struct warm_prt_struct {              // "Warm PRT counts"
  int16_t bad_val, lo_lim, hi_lim, in_scan, x_scan;
};
struct prof_range_chk_struct {        // "Profile range check"
  uint8_t flags, num_hi_50, num_lo_50, num_hi_25, num_lo_25, num_hi_10, num_lo_10, num_bad;
  float worst_case;
  uint8_t work[148];                  // working space of the check; not written
};

static_assert(sizeof(eng_pkt_counts_struct) == 8);
static_assert(sizeof(vesk_pkt_counts_struct) == 16 && offsetof(vesk_pkt_counts_struct, good) == 14);
static_assert(sizeof(hsb_pkt_counts_struct) == 26 && offsetof(hsb_pkt_counts_struct, RAM_failed) == 24);
static_assert(sizeof(amsu_pkt_counts_struct) == 18 && offsetof(amsu_pkt_counts_struct, good) == 16);
static_assert(sizeof(ref_prt_struct) == 8);
static_assert(sizeof(warm_prt_struct) == 10 && offsetof(warm_prt_struct, x_scan) == 8);
static_assert(sizeof(prof_range_chk_struct) == 160 && offsetof(prof_range_chk_struct, worst_case) == 8);

// Indexes into vesk_types; the field type is NT_CUSTOM_BASE + index.
inline constexpr int32_t VT_LENG = 0;
inline constexpr int32_t VT_UENG = 1;
inline constexpr int32_t VT_ENG_PKT_COUNTS = 2;
inline constexpr int32_t VT_VESK_PKT_COUNTS = 3;
inline constexpr int32_t VT_HSB_PKT_COUNTS = 4;
inline constexpr int32_t VT_AMSU_PKT_COUNTS = 5;
inline constexpr int32_t VT_COLOR_COUNTS = 6;
inline constexpr int32_t VT_REF_PRT = 7;
inline constexpr int32_t VT_WARM_PRT = 8;
inline constexpr int32_t VT_PROF_RANGE_CHK = 9;

inline constexpr int32_t num_vesk_types_const = 10;
extern custom_type_entry vesk_types[];
extern int32_t num_vesk_types;

// Leading dimension lists and class names, by field class.
extern const char* const dimnames[4];
extern const char* const swgeoname[4];

// ---------------------------------------------------------------------------------------
// Table checks. Each appends one text per violation to `problems` (when given) and returns
// the number of violations.
int32_t check_vesk_types(std::vector<std::string>* problems);
int32_t check_swath_tables(const swath_descriptor* d, std::vector<std::string>* problems);
// Checks the product's tables (and the custom types): every violation is logged and ends the
// run (exit status 1). The writer and reader call it at the first line of each granule; a
// program may call it for its products at start-up.
void require_swath_tables(const swath_descriptor* d, const char* module);
