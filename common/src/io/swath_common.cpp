// Pieces shared by the swath writer and reader: scan position, number types, value texts,
// line geometry of a field, HDF failure reporting.
#include <mfhdf.h>
// (the HDF-EOS header needs the HDF4 one first)
#include <HdfEosDef.h>
// (the file record of an open HDF file: its stream)
#include <hfile.h>

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_lookup.h"
#include "pge.h"
#include "pgs_pc.h"
#include "swath_internal.h"
#include "vesk_msg.h"

// Position of the current line, set by begin_scanline and read by field_line_base. While it is
// still zero, a field with an indexing rule ends the run, because scan sets and scans count from
// 1.
scanline_params scan_params = {0, 0, 0, 0};
// Largest granule buffer in bytes. member_granule_bytes applies it to each member and
// replace_granule_buffer to the size it is given.
int32_t max_field_buf = 540000;
int32_t max_block_bytes = 262144;
int32_t global_version = 1;

namespace {

// Null until set_swath_metadata_writer installs a function; write_metadata then logs a message in
// place of the call.
swath_metadata_fn metadata_writer = nullptr;

const char* const UNKNOWN_TYPE = "******** UNKNOWN TYPE ********";

// One area for the whole process, sized for the longest line that field_line_shape accepts.
// Whoever fills it next overwrites the previous contents.
alignas(16) unsigned char work_area[MAX_LINE_FIELD_BYTES];

}  // namespace

// Gives the address of the record array for the current scan. With scan set 3, scan 2, a slot
// stride of 1000 and a scan stride of 200, the result is base + 2 * 1000 + 1 * 200 = base + 2200.
// Fields without an indexing rule get their base unchanged.
void* field_line_base(const swath_field_entry* f) {
  const swath_index_rule& r = f->index;
  if (r.kind == SWATH_INDEX_NONE) return f->base;
  const int32_t s = scan_params.scanset + scan_params.scanset_offset;
  const int32_t g = scan_params.scan;
  // Under the plain slot rule the limit is 1, so the current scan must then be 1 as well.
  const int32_t scans = r.kind == SWATH_INDEX_SLOT_SCAN ? r.scans : 1;
  if (s < 1 || s > r.slots || g < 1 || g > scans) {
    vesk_msg(SW_INDEX_RANGE, "field_line_base", f->name, scan_params.scanset, scan_params.scanset_offset,
             scan_params.scan, r.slots, scans);
    vesk_fatal_exit();
  }
  int64_t offset = (s - 1) * r.slot_stride;
  if (r.kind == SWATH_INDEX_SLOT_SCAN) offset += (g - 1) * r.scan_stride;
  return static_cast<unsigned char*>(f->base) + offset;
}

// Returns the previous writer so that a caller can put it back. Passing null removes the current
// one.
swath_metadata_fn set_swath_metadata_writer(swath_metadata_fn fn) {
  swath_metadata_fn old = metadata_writer;
  metadata_writer = fn;
  return old;
}

// An unknown type gives -999 and a message rather than ending the run. field_line_shape catches it
// with its test for sizes below 1.
int32_t type_size(int32_t type) {
  if (const int32_t n = swath::plain_type_size(type)) return n;
  if (type >= NT_CUSTOM_BASE && type - NT_CUSTOM_BASE < num_vesk_types)
    return vesk_types[type - NT_CUSTOM_BASE].size;
  vesk_msg(SW_TYPE_SIZE, "type_size", type);
  return -999;
}

// Texts for custom types share one static buffer: the next call for a custom type overwrites the
// earlier result, so two of them cannot be used in the same message.
const char* type_str(int32_t type) {
  static char custom_text[200];
  switch (type) {
    case NT_CHAR8: return "string of 8-bit characters";
    case NT_FLOAT32: return "32-bit floating-point";
    case NT_FLOAT64: return "64-bit floating-point";
    case NT_INT8: return "8-bit integer";
    case NT_UINT8: return "8-bit unsigned integer";
    case NT_INT16: return "16-bit integer";
    case NT_UINT16: return "16-bit unsigned integer";
    case NT_INT32: return "32-bit integer";
    case NT_UINT32: return "32-bit unsigned integer";
    default: break;
  }
  if (type >= NT_CUSTOM_BASE && type - NT_CUSTOM_BASE < num_vesk_types) {
    std::snprintf(custom_text, sizeof custom_text, "%s (see below)", vesk_types[type - NT_CUSTOM_BASE].name);
    return custom_text;
  }
  return UNKNOWN_TYPE;
}

// text must have room for 64 bytes. Numbers are copied out with memcpy because a value inside a
// packed record may not be aligned for its type.
char* valstr(int32_t type, const void* value, char* text) {
  constexpr size_t size = 64;
  switch (type) {
    case NT_FLOAT32: {
      float v;
      std::memcpy(&v, value, sizeof v);
      std::snprintf(text, size, "%#14.5g", static_cast<double>(v));
      break;
    }
    case NT_FLOAT64: {
      double v;
      std::memcpy(&v, value, sizeof v);
      // Keeps four decimals for large positive values: 1234567.891 prints as 1234567.8910, where
      // five significant digits would leave 1.2346e+06. NaN fails both comparisons and takes the
      // other format.
      if (v > 0.0 && v < 2e9)
        std::snprintf(text, size, "%#14.4f", v);
      else
        std::snprintf(text, size, "%#14.5g", v);
      break;
    }
    case NT_INT8: {
      int8_t v;
      std::memcpy(&v, value, sizeof v);
      std::snprintf(text, size, "%10d", static_cast<int>(v));
      break;
    }
    case NT_INT16: {
      int16_t v;
      std::memcpy(&v, value, sizeof v);
      std::snprintf(text, size, "%10d", static_cast<int>(v));
      break;
    }
    case NT_INT32: {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      std::snprintf(text, size, "%10d", v);
      break;
    }
    case NT_UINT8: {
      uint8_t v;
      std::memcpy(&v, value, sizeof v);
      std::snprintf(text, size, "%10u", static_cast<unsigned>(v));
      break;
    }
    case NT_UINT16: {
      uint16_t v;
      std::memcpy(&v, value, sizeof v);
      std::snprintf(text, size, "%10u", static_cast<unsigned>(v));
      break;
    }
    case NT_UINT32: {
      uint32_t v;
      std::memcpy(&v, value, sizeof v);
      std::snprintf(text, size, "%10u", v);
      break;
    }
    case NT_CHAR8: {
      // Texts in records need not be terminated within the message: copy at most 63.
      const char* s = static_cast<const char*>(value);
      size_t n = 0;
      while (n < size - 1 && s[n] != '\0') ++n;
      std::memcpy(text, s, n);
      text[n] = '\0';
      break;
    }
    default:
      // Accepts every number from NT_CUSTOM_BASE up without looking at the table; only an unknown
      // type below it ends the run.
      if (type >= NT_CUSTOM_BASE) {
        std::snprintf(text, size, "(custom type)");
        break;
      }
      vesk_msg(SW_BAD_TYPE, "val_str", type_str(type));
      vesk_fatal_exit();
  }
  return text;
}

// Writes one fill value of the given type to a possibly unaligned address. A text gets just a NUL
// in its first byte.
void type_fill(int32_t type, void* value) {
  switch (type) {
    case NT_FLOAT32: {
      const float v = -9999.0f;
      std::memcpy(value, &v, sizeof v);
      break;
    }
    case NT_FLOAT64: {
      const double v = -9999.0;
      std::memcpy(value, &v, sizeof v);
      break;
    }
    case NT_INT8: {
      const int8_t v = -127;
      std::memcpy(value, &v, sizeof v);
      break;
    }
    case NT_UINT8: {
      const uint8_t v = 254;
      std::memcpy(value, &v, sizeof v);
      break;
    }
    case NT_INT16: {
      const int16_t v = -9999;
      std::memcpy(value, &v, sizeof v);
      break;
    }
    case NT_UINT16: {
      const uint16_t v = 65534;
      std::memcpy(value, &v, sizeof v);
      break;
    }
    case NT_INT32: {
      const int32_t v = -9999;
      std::memcpy(value, &v, sizeof v);
      break;
    }
    case NT_UINT32: {
      const uint32_t v = 4294967294u;
      std::memcpy(value, &v, sizeof v);
      break;
    }
    case NT_CHAR8:
      *static_cast<char*>(value) = '\0';
      break;
    // Custom and unknown types leave the memory as it was, so a record has to be filled member by
    // member.
    default:
      break;
  }
}

namespace swath {

// 0 means "not a plain number type". type_size relies on that to move on to the custom types, and
// the table checks use it as their test.
int32_t plain_type_size(int32_t type) {
  switch (type) {
    case NT_CHAR8:
    case NT_INT8:
    case NT_UINT8:
      return 1;
    case NT_INT16:
    case NT_UINT16:
      return 2;
    case NT_FLOAT32:
    case NT_INT32:
    case NT_UINT32:
      return 4;
    case NT_FLOAT64:
      return 8;
    default:
      return 0;
  }
}

// Records the scan position for field_line_base and returns the line in the granule, counted from
// 1: scan 2 of scan set 4 with 3 lines per scan set is 2 + 3 * 3 = 11. scanset_offset does not
// enter the line number; it only shifts the slot in the record arrays.
int32_t begin_scanline(const char* module, const swath_descriptor* d, int32_t scanset, int32_t scan,
                       int32_t scanset_offset, int32_t lid, int32_t* version, char* name) {
  if (d->xtrack > MAX_XTRACK) {
    vesk_msg(SW_XTRACK, module, d->xtrack, MAX_XTRACK);
    vesk_fatal_exit();
  }
  scan_params.scanset = scanset;
  scan_params.scan = scan;
  scan_params.scanset_offset = scanset_offset;
  vesk_file_name_by_version(static_cast<uint32_t>(lid), name, version);
  return scan + d->lines_per_scanset * (scanset - 1);
}

// An unknown geolocation class returns -1, which the caller must test, while a type other than
// 64-bit float ends the run.
int32_t geo_values_per_line(const swath_descriptor* d, int32_t geo_index, const char* module) {
  int32_t n;
  if (d->geo_class == GEO_FULL_SWATH) {
    n = d->xtrack;
  } else if (d->geo_class == GEO_ALONG_TRACK) {
    n = 1;
  } else {
    vesk_msg(SW_GEO_CLASS, module, d->geo_class, 2, 1);
    return -1;
  }
  const swath_geo_entry& g = d->geo[geo_index];
  if (g.type != NT_FLOAT64) {
    vesk_msg(SW_GEO_TYPE, module, g.type, geo_index);
    vesk_fatal_exit();
  }
  return n;
}

void log_geo_line(const char* module, const char* name, int32_t line, const double* values, int32_t n) {
  if (print_LevelEXEC < 3) return;
  if (n > 1)
    vesk_msg(SW_GEO_FIRST_LAST, module, name, line, values[0], values[n - 1]);
  else
    vesk_msg(SW_GEO_FIRST, module, name, line, values[0]);
}

void log_line_values(const char* module, const swath_field_entry* f, int32_t line, const line_shape& s,
                     const unsigned char* packed) {
  if (print_LevelEXEC < 3) return;
  char text[64];
  vesk_msg(SW_FIELD_LINE, module, f->name, line, static_cast<int64_t>(s.n) * s.m);
  // The first value may extend over the whole line, which matters for texts. The last one starts
  // one element before the end and may use only that element: in a line of 90 floats it begins at
  // byte 356 of 360.
  vesk_msg(SW_FIRST_VALUE, module, f->name, value_text(f->type, packed, s.line_bytes, text));
  vesk_msg(SW_LAST_VALUE, module, f->name, value_text(f->type, packed + s.line_bytes - s.elem, s.elem, text));
}

// Adds up the granule bytes of the members of a custom type. It returns 0 as soon as one member
// alone exceeds max_field_buf; the sum itself is not compared with the limit.
int64_t member_granule_bytes(const swath_field_entry* f, const custom_type_entry* t, const swath_descriptor* d,
                             const char* module) {
  int64_t total = 0;
  for (const custom_member_entry* m = t->members; m->name; ++m) {
    swath_field_entry member;
    char name[MAX_NAME_LEN + 1];
    member_entry(f, m, &member, name);
    line_shape s;
    field_line_shape(&member, d, 1, module, &s);
    const int64_t bytes = s.line_bytes * d->lines;
    if (bytes > max_field_buf) return 0;
    total += bytes;
  }
  return total;
}

// Frees the old buffer in every case, then allocates a zeroed one if it is wanted and within the
// limit. True says that an allocation was tried; *buffer is still null if calloc failed, so
// callers test the pointer as well.
bool replace_granule_buffer(void** buffer, int64_t granule_bytes, bool wanted, const char* module,
                            const char* field) {
  std::free(*buffer);
  *buffer = nullptr;
  if (!wanted || granule_bytes > max_field_buf) return false;
  *buffer = std::calloc(1, static_cast<size_t>(granule_bytes));
  if (!*buffer && print_LevelEXEC >= 3) vesk_msg(SW_NO_BUFFER, module, field, granule_bytes);
  return true;
}

// Returns only if the Toolkit reports no files for this logical id. With any other answer the file
// was expected, and the run ends.
void require_unlisted(int32_t lid, const int32_t* version, const char* name) {
  int32_t count = 0;
  if (PGS_PC_GetNumberOfFiles(lid, &count) == PGSPC_W_NO_FILES_FOR_ID) return;
  vesk_msg(SW_CANNOT_OPEN, "read_scanline", lid, version ? *version : 1, name, count);
  vesk_fatal_exit();
}

void log_hdf_failure(const char* module, const char* call, const char* object) {
  vesk_msg(SW_HDF_FAILED, module, "ERROR", call, object ? object : "");
  // Level 1 is the top of the HDF error stack. It has to be read before further HDF calls change
  // the stack.
  const char* text = HEstring(static_cast<hdf_err_code_t>(HEvalue(1)));
  vesk_msg(SW_HDF_TEXT, module, text ? text : "(no HDF error text)");
}

// Counts slots from the front up to the first incomplete one. The rank, the dimension list and the
// attribute test all depend on this count.
int32_t used_extra_dims(const swath_field_entry* f) {
  int32_t k = 0;
  while (k < MAX_EXTRA_DIMS && f->extra_dims[k].dim_name != nullptr && f->extra_dims[k].dim_size > 0) ++k;
  return k;
}

// Joins the class's own dimensions and the extra ones with commas. If the class has none and the
// extra ones are A and B, the result is "A,B" without a leading comma.
void field_dimlist(const swath_field_entry* f, char* out, size_t out_size) {
  const int32_t cls = (f->field_class >= 0 && f->field_class <= 3) ? f->field_class : 0;
  std::snprintf(out, out_size, "%s", dimnames[cls]);
  const int32_t k = used_extra_dims(f);
  for (int32_t i = 0; i < k; ++i) {
    const size_t len = std::strlen(out);
    // snprintf leaves at most out_size - 1 characters, so the remaining size stays at least 1 and
    // a long list is cut but still terminated.
    std::snprintf(out + len, out_size - len, "%s%s", len > 0 ? "," : "", f->extra_dims[i].dim_name);
  }
}

// Does not return null: a type outside the table, or an entry whose index differs from its
// position, ends the run.
const custom_type_entry* field_custom_type(const swath_field_entry* f, const char* module) {
  const int32_t t = f->type - NT_CUSTOM_BASE;
  if (t < 0 || t >= num_vesk_types) {
    vesk_msg(SW_CUSTOM_RANGE, module, f->name, t, num_vesk_types);
    vesk_fatal_exit();
  }
  if (vesk_types[t].index != t) {
    vesk_msg(SW_CUSTOM_INDEX, module, f->name, vesk_types[t].name, t, vesk_types[t].index);
    vesk_fatal_exit();
  }
  return &vesk_types[t];
}

// Looks up the custom type and tells the caller through as_attributes whether the members are
// granule attributes, which holds for granule-class fields without extra dimensions.
const custom_type_entry* begin_custom_field(const swath_field_entry* f, const char* module, bool* as_attributes) {
  const custom_type_entry* t = field_custom_type(f, module);
  if (print_LevelEXEC >= 3) vesk_msg(SW_CUSTOM_FIELD, module, f->name, t->name);
  *as_attributes = f->field_class == FC_GRANULE && used_extra_dims(f) == 0;
  return t;
}

// Makes a stand-alone field entry for one member; class, extra dimensions, base and indexing rule
// come from the parent. out->name points into name_buf, which needs MAX_NAME_LEN + 1 bytes and
// must live as long as out is used.
void member_entry(const swath_field_entry* f, const custom_member_entry* m, swath_field_entry* out, char* name_buf) {
  *out = *f;
  std::snprintf(name_buf, MAX_NAME_LEN + 1, "%s.%s", f->name, m->name);
  out->name = name_buf;
  out->type = m->type;
  // The member's offset counts from its own record: a parent at 40 and a member at 8 give 48.
  out->offset = f->offset + m->offset;
  // The copied pointers belong to the parent. Clearing them keeps the member from using or freeing
  // the parent's buffers.
  out->read_buf = nullptr;
  out->write_buf = nullptr;
  out->reserved1 = out->reserved2 = out->reserved3 = 0;
  out->text_size = 0;
  out->read_missing = 0;
}

// Works out which slab of the data set one line covers and how many bytes it takes. A full-swath
// 4-byte field with 90 footprints and an extra dimension of 15 gets edges 1, 90, 15, rank 3, m =
// 15 and 5400 line bytes.
void field_line_shape(const swath_field_entry* f, const swath_descriptor* d, int32_t line, const char* module,
                      line_shape* s) {
  *s = line_shape{};
  int32_t first_extra = 0;
  switch (f->field_class) {
    case FC_FULL_SWATH:
    case FC_CALIBRATION: {
      const bool full = f->field_class == FC_FULL_SWATH;
      s->n = full ? d->xtrack : d->cal_xtrack;
      s->stride = full ? d->footprint_stride : d->cal_stride;
      // Lines count from 1, HDF start positions from 0.
      s->start[0] = line - 1;
      s->edge[0] = 1;
      s->edge[1] = s->n;
      s->dims[0] = d->lines;
      s->dims[1] = s->n;
      first_extra = 2;
      break;
    }
    case FC_ALONG_TRACK:
      s->n = 1;
      s->start[0] = line - 1;
      s->edge[0] = 1;
      s->dims[0] = d->lines;
      first_extra = 1;
      break;
    // No line dimension here, so the line argument has no effect and the rank is the number of
    // extra dimensions, 0 for an attribute.
    case FC_GRANULE:
      s->n = 1;
      first_extra = 0;
      break;
    default:
      vesk_msg(SW_CLASS, module, f->name, f->field_class);
      vesk_fatal_exit();
  }
  s->elem = type_size(f->type);
  if (s->elem < 1) {
    vesk_msg(SW_ELEMENT_SIZE, module, f->name, s->elem, f->type);
    vesk_fatal_exit();
  }
  const int32_t k = used_extra_dims(f);
  int64_t m = 1;
  for (int32_t i = 0; i < k; ++i) {
    s->edge[first_extra + i] = f->extra_dims[i].dim_size;
    s->dims[first_extra + i] = f->extra_dims[i].dim_size;
    m *= f->extra_dims[i].dim_size;
    // Stopping as soon as the limit is passed keeps the 64-bit product from overflowing on later
    // dimensions.
    if (m > MAX_LINE_FIELD_BYTES) break;   // the test below rejects it
  }
  s->rank = first_extra + k;
  s->line_bytes = static_cast<int64_t>(s->n) * s->elem * m;
  // m needs its own test: with no footprints line_bytes is 0 whatever m is, and m is narrowed to
  // 32 bits below.
  if (m > MAX_LINE_FIELD_BYTES || s->line_bytes > MAX_LINE_FIELD_BYTES || s->n < 0) {
    vesk_msg(SW_LINE_BYTES, module, f->name, s->line_bytes);
    vesk_fatal_exit();
  }
  s->m = static_cast<int32_t>(m);
}

bool is_float_type(int32_t type) { return type == NT_FLOAT32 || type == NT_FLOAT64; }

// Overwrites infinities and NaNs with the -9999 fill that type_fill uses and returns how many
// there were. Values of other types stay untouched and give 0.
int32_t replace_nonfinite(int32_t type, void* values, int64_t count) {
  int32_t replaced = 0;
  unsigned char* p = static_cast<unsigned char*>(values);
  if (type == NT_FLOAT32) {
    for (int64_t i = 0; i < count; ++i) {
      uint32_t bits;
      std::memcpy(&bits, p + 4 * i, 4);
      // An exponent with all bits set means infinity or NaN. 1.0f is 0x3F800000 and is kept;
      // infinity, 0x7F800000, matches. Testing bits works even where the compiler is told to
      // assume finite math.
      if ((bits & 0x7F800000u) == 0x7F800000u) {
        const float fill = -9999.0f;
        std::memcpy(p + 4 * i, &fill, 4);
        ++replaced;
      }
    }
  } else if (type == NT_FLOAT64) {
    for (int64_t i = 0; i < count; ++i) {
      uint64_t bits;
      std::memcpy(&bits, p + 8 * i, 8);
      if ((bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull) {
        const double fill = -9999.0;
        std::memcpy(p + 8 * i, &fill, 8);
        ++replaced;
      }
    }
  }
  return replaced;
}

unsigned char* line_area() { return work_area; }

// A text gets a bounded, terminated copy first, because valstr looks for a NUL and could otherwise
// read beyond the avail bytes. Number types ignore avail, so the caller must supply a whole
// element.
char* value_text(int32_t type, const unsigned char* value, int64_t avail, char* text) {
  if (type != NT_CHAR8) return valstr(type, value, text);
  char bounded[64];
  const size_t n = avail < 63 ? static_cast<size_t>(avail < 0 ? 0 : avail) : 63;
  std::memcpy(bounded, value, n);
  bounded[n] = '\0';
  return valstr(type, bounded, text);
}

void write_metadata(swath_descriptor* d, const char* file_name, int32_t lid) {
  if (metadata_writer)
    metadata_writer(&d->bounds, d->mcf_lid, file_name, d->granule_header, lid);
  else
    vesk_msg(SW_NO_METADATA_WRITER, "write_metadata", file_name, lid);
}

}  // namespace swath

// Decides whether a file is a whole HDF file by comparing the extent its data descriptors claim
// with its real size. why is written only when the result is false.
bool product_file_complete(const char* path, char* why, size_t why_size) {
  struct stat st {};
  if (!path || stat(path, &st) != 0) {
    std::snprintf(why, why_size, "it cannot be found");
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    std::snprintf(why, why_size, "it is not a regular file");
    return false;
  }
  const int32 fid = Hopen(path, DFACC_READ, 0);
  if (fid == FAIL) {
    std::snprintf(why, why_size, "it does not open as an HDF file");
    return false;
  }
  // The end of the farthest data object.
  int64_t end = 0;
  uint16 tag = 0, ref = 0;
  int32 offset = 0, length = 0;
  bool first = true;
  // Starting from tag and ref 0 the search begins at the first object; each call then continues
  // from the values the previous one returned, so they must not be changed in the loop.
  while (Hfind(fid, DFTAG_WILDCARD, DFREF_WILDCARD, &tag, &ref, &offset, &length, DF_FORWARD) == SUCCEED) {
    first = false;
    // Objects without stored data have no positive offset and length and do not count towards the
    // end.
    if (offset > 0 && length > 0) end = std::max<int64_t>(end, int64_t{offset} + length);
  }
  Hclose(fid);
  if (first) {
    std::snprintf(why, why_size, "it holds no data objects");
    return false;
  }
  // An object at offset 900 with 200 bytes ends at 1100, so a file of 1000 bytes was cut short. An
  // end equal to the size is complete.
  if (end > st.st_size) {
    std::snprintf(why, why_size, "its data reach byte %lld but the file holds %lld bytes", static_cast<long long>(end),
                  static_cast<long long>(st.st_size));
    return false;
  }
  return true;
}

// A path is usable if nothing is there yet or a regular file is; a directory or a device, for
// example, is refused.
bool product_path_usable(const char* path, char* why, size_t why_size) {
  struct stat st {};
  if (!path || stat(path, &st) != 0) return true;   // nothing there (or a link to nothing)
  if (S_ISREG(st.st_mode)) return true;
  std::snprintf(why, why_size, "it exists and is not a regular file");
  return false;
}

// Closes a swath file and reports failed writes as well as a failed close. It flushes the HDF
// library's stream itself, since buffered bytes could otherwise fail to reach the disk without the
// caller learning of it. If the ids cannot be obtained, the result rests on SWclose alone.
bool product_close(int32_t sw_file_id, char* why, size_t why_size) {
  int32 hdf_id = -1, sd_id = -1;
  bool flushed = true;
  if (EHidinfo(sw_file_id, &hdf_id, &sd_id) != FAIL) {
    auto* rec = static_cast<filerec_t*>(HAatom_object(hdf_id));
    if (rec && rec->file) {
      errno = 0;
      flushed = std::fflush(rec->file) == 0;
      // Saved at once, because the setvbuf call that follows may change errno.
      const int err = errno;
      // Without a buffer, what SWclose still writes goes straight to the file, so a failure shows
      // in the write itself and not in a later flush.
      std::setvbuf(rec->file, nullptr, _IONBF, 0);
      if (!flushed) std::snprintf(why, why_size, "its buffered bytes cannot be written (%s)", std::strerror(err));
    }
  }
  // Done before SWclose, while the id still stands for this file.
  swath_forget_file(sw_file_id);
  if (SWclose(sw_file_id) == FAIL) {
    // Keeps the text of a failed flush, which came first and names the cause.
    if (flushed) std::snprintf(why, why_size, "SWclose failed");
    return false;
  }
  // A successful SWclose does not make up for a failed flush: the result is still false, with why
  // already filled.
  return flushed;
}
