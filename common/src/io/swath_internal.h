// Shared pieces of the swath writer and reader: status codes, the field geometry of one
// line, member entries of custom types, HDF failure reporting and the work areas.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pgs_types.h"
#include "swath_direct.h"
#include "swath_io.h"
#include "swath_tables.h"
#include "status_codes.h"

namespace swath {

// Status codes: status_codes.h (msg/common_io.msgdef, msg/common_param.msgdef).

inline constexpr int32_t SW_RANK_MAX = 8;

// Geometry of one line of one plain field (or custom-type member).
struct line_shape {
  int32_t n = 1;             // footprints (records) per line
  int32_t stride = 0;        // bytes between them
  int32_t elem = 0;          // bytes of one element
  int32_t m = 1;             // elements per footprint (product of the extra sizes)
  int32_t rank = 0;          // dimensions of the field in the file
  int64_t line_bytes = 0;    // n x elem x m
  int32_t start[SW_RANK_MAX] = {};
  int32_t edge[SW_RANK_MAX] = {};
  int32_t dims[SW_RANK_MAX] = {};   // expected field dimensions (dims[0] = lines for classes 1-3)
};

// Fills the shape of a plain-typed entry for `line`; table errors end the run.
void field_line_shape(const swath_field_entry* f, const swath_descriptor* d, int32_t line, const char* module,
                      line_shape* s);
// Checks the custom type of a field (ends the run on an invalid one) and returns its entry.
const custom_type_entry* field_custom_type(const swath_field_entry* f, const char* module);
// Start of writing or reading a custom-type field: its type entry (field_custom_type),
// logged at print level 3; *as_attributes tells whether its members are granule attributes
// (a class-0 field without extra dimensions) rather than fields.
const custom_type_entry* begin_custom_field(const swath_field_entry* f, const char* module, bool* as_attributes);
// Number of used extra-dimension slots.
int32_t used_extra_dims(const swath_field_entry* f);
// Dimension list of a field ("GeoTrack,GeoXTrack,Channel", ...) into out.
void field_dimlist(const swath_field_entry* f, char* out, size_t out_size);
// A member entry of a custom-type field: a copy of the field with "<field>.<member>" as its
// name (in name_buf, MAX_NAME_LEN + 1 characters), the member's type and the offsets added.
void member_entry(const swath_field_entry* f, const custom_member_entry* m, swath_field_entry* out, char* name_buf);

// Walks one line of a plain entry (or custom-type member) as the records and the packed
// line lay it out: calls run(record_offset, line_offset, bytes) for each piece that lies
// contiguously in both, in line order. Offsets count from the entry's first record and from
// the start of the line. A plain field is one piece per footprint; a member (parent_type, a
// custom type code) one piece per element, its elements a parent record apart.
template <class Run>
void for_each_line_piece(const line_shape& s, int32_t parent_type, Run&& run) {
  if (parent_type == 0) {
    const int64_t footprint_bytes = static_cast<int64_t>(s.elem) * s.m;
    for (int32_t k = 0; k < s.n; ++k) run(static_cast<int64_t>(k) * s.stride, k * footprint_bytes, footprint_bytes);
    return;
  }
  const int64_t record = type_size(parent_type);
  int64_t line_offset = 0;
  for (int32_t k = 0; k < s.n; ++k)
    for (int32_t j = 0; j < s.m; ++j, line_offset += s.elem)
      run(static_cast<int64_t>(k) * s.stride + j * record, line_offset, static_cast<int64_t>(s.elem));
}

// Start of a write_scanline or read_scanline call: refuses a cross-track size beyond the
// work areas (ends the run), records the scan position in scan_params, looks up the file
// name of `lid`, version *version, into `name` (VESK_FILE_NAME_SIZE characters) and returns
// the line (scan + lines_per_scanset x (scanset - 1)).
int32_t begin_scanline(const char* module, const swath_descriptor* d, int32_t scanset, int32_t scan,
                       int32_t scanset_offset, int32_t lid, int32_t* version, char* name);

// Values of one geolocation field per line (xtrack or 1); -1 with a message for an invalid
// geolocation class. A geolocation entry that is not 64-bit floating point ends the run.
int32_t geo_values_per_line(const swath_descriptor* d, int32_t geo_index, const char* module);
// At print level 3: the first (and last) value of a line of a geolocation field.
void log_geo_line(const char* module, const char* name, int32_t line, const double* values, int32_t n);
// At print level 3: the values per line and the first and last value of a packed line.
void log_line_values(const char* module, const swath_field_entry* f, int32_t line, const line_shape& s,
                     const unsigned char* packed);

// Bytes of the whole-granule buffer of a per-line custom-type field: each member's granule
// after the other's, in member order. 0 (no buffer) when a member's granule is larger than
// max_field_buf allows a plain field's.
int64_t member_granule_bytes(const swath_field_entry* f, const custom_type_entry* t, const swath_descriptor* d,
                             const char* module);

// Replaces *buffer (freed) by a zero-filled whole-granule buffer of granule_bytes when
// `wanted` and granule_bytes is within max_field_buf. Returns whether the field qualified;
// it then has no buffer only when the allocation failed (logged at print level 3).
bool replace_granule_buffer(void** buffer, int64_t granule_bytes, bool wanted, const char* module,
                            const char* field);

// After SWopen failed on `name`, the file of `lid`: returns when the toolkit lists no file
// for `lid`; a listed file that does not open ends the run.
void require_unlisted(int32_t lid, const int32_t* version, const char* name);

// Bytes of an element of a plain number type; 0 for any other code.
int32_t plain_type_size(int32_t type);

// Logs 81940010 ("ERROR", call, object) and 81939499 with the HDF error text.
void log_hdf_failure(const char* module, const char* call, const char* object);

bool is_float_type(int32_t type);
// Replaces NaN and infinity among `count` values of a float type by -9999; returns how many.
int32_t replace_nonfinite(int32_t type, void* values, int64_t count);

// valstr of a value of which only `avail` bytes may be read (texts need not be terminated).
char* value_text(int32_t type, const unsigned char* value, int64_t avail, char* text);

// The 1 MiB line work area.
unsigned char* line_area();


// Products open for writing, closed at program exit when the run stops early.
void register_open_writer(swath_descriptor* d, const char* file_name);
void unregister_open_writer(swath_descriptor* d);
bool writer_open(const swath_descriptor* d);
const char* open_writer_file(const swath_descriptor* d);
// Releases the writer buffers of every field of the product.
void release_write_buffers(swath_descriptor* d);
// Writes the buffered fields of the lines written so far, detaches and closes the file.
void close_unfinished_writer(swath_descriptor* d);

// Calls the installed metadata writer, when there is one.
void write_metadata(swath_descriptor* d, const char* file_name, int32_t lid);

}  // namespace swath

// Pieces of the writer and reader: one field, geolocation field or attribute of a line.
int32_t write_field(int32_t line, swath_field_entry* f, int32_t parent_type, swath_descriptor* d);
int32_t write_geo(const char* name, double* values, int32_t line, int32_t geo_index, swath_descriptor* d);
int32_t write_attribute(swath_field_entry* f, swath_descriptor* d);
int32_t read_field(int32_t line, swath_field_entry* f, int32_t parent_type, swath_descriptor* d);
int32_t read_geo(const char* name, double* values, int32_t line, int32_t geo_index, swath_descriptor* d);
int32_t read_attribute(swath_field_entry* f, int32_t swath_id);
