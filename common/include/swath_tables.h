// Product definition tables: every swath product is described by a descriptor, a dimension
// table, a geolocation table and a field table; the swath writer and reader walk them.
// Field values live in the program's records at base + offset (+ footprint x stride).
#pragma once
#include <cstdint>

#include "met_bounds.h"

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
  void* read_buf;
  int32_t reserved1;
  void* write_buf;
  int32_t reserved2;
  int32_t reserved3;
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
  int32_t read_file_id;
  int32_t read_swath_id;
  int32_t write_file_id;
  int32_t write_swath_id;
  int32_t reserved1[2];
  int32_t scansets;
  int32_t lines;
};

// The shared custom record types.
inline constexpr int32_t num_vesk_types_const = 10;
extern custom_type_entry vesk_types[];
extern int32_t num_vesk_types;

// Leading dimension lists and class names, by field class.
extern const char* const dimnames[4];
extern const char* const swgeoname[4];
