// Swath reader: the mirror of the writer. Line 1 opens the product file of a logical
// identifier and version and checks the swath against the tables; every call delivers one
// line into the program records the writer reads from.
#include <mfhdf.h>
// (the HDF-EOS header needs the HDF4 one first)
#include <HdfEosDef.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_lookup.h"
#include "hdf_input_check.h"
#include "pge.h"
#include "swath_internal.h"
#include "vesk_msg.h"

using namespace swath;

int32_t swath_read_missing_fields = 0;

namespace {

constexpr int OPEN_READERS_MAX = 64;
// Descriptors are told apart by address, so two descriptors with the same swath name are two
// readers. Slots 0 to n_open_readers - 1 are in use.
swath_descriptor* open_readers[OPEN_READERS_MAX];
int n_open_readers = 0;

bool reader_open(const swath_descriptor* d) {
  for (int i = 0; i < n_open_readers; ++i)
    if (open_readers[i] == d) return true;
  return false;
}

void register_reader(swath_descriptor* d) {
  // A descriptor has at most one entry, which lets unregister_reader stop at its first match.
  if (!reader_open(d) && n_open_readers < OPEN_READERS_MAX) open_readers[n_open_readers++] = d;
}

void unregister_reader(swath_descriptor* d) {
  for (int i = 0; i < n_open_readers; ++i)
    if (open_readers[i] == d) {
      // The last entry moves into the freed slot, so order is not kept: removing slot 0 of three
      // puts the entry of slot 2 there and leaves a count of 2.
      open_readers[i] = open_readers[--n_open_readers];
      return;
    }
}

void release_read_buffers(swath_descriptor* d) {
  for (swath_field_entry* f = d->fields; f && f->name; ++f) {
    std::free(f->read_buf);
    // The null pointer makes a later free harmless and tells read_field that the field has no
    // granule buffer.
    f->read_buf = nullptr;
    f->reserved1 = 0;
  }
}

// Detaches and closes the granule being read; returns 0 or -1 after logging the failure.
int32_t close_reader(swath_descriptor* d, const char* module) {
  int32_t status = 0;
  // The swath is detached before its file is closed. A failure is logged and remembered, but the
  // remaining steps still run, so buffers and the registration are released in any case.
  if (d->read_swath_id != -1 && SWdetach(d->read_swath_id) == -1) {
    log_hdf_failure(module, "SWdetach", d->name);
    status = -1;
  }
  // The id is dropped even when the detach failed, so a second call does not try it again.
  d->read_swath_id = -1;
  if (d->read_file_id != -1 && SWclose(d->read_file_id) == -1) {
    log_hdf_failure(module, "SWclose", d->name);
    status = -1;
  }
  d->read_file_id = -1;
  release_read_buffers(d);
  d->read_line = 0;
  d->read_file_lines = 0;
  unregister_reader(d);
  return status;
}

// True, after its warning, when the file is damaged in a way the libraries cannot be trusted
// with (the caller treats it as absent); a file that is missing or no HDF file at all is left
// to the library, which refuses it by itself.
bool input_damaged(const char* name, const char* module) {
  char why[256];
  if (hdf_input_check(name, why, sizeof why) != HDF_INPUT_DAMAGED) return false;
  vesk_msg(SW_INPUT_DAMAGED, module, name, why);
  return true;
}

// Writes the fill value of the entry's type into every value of one line of its records.
void fill_line(const swath_field_entry* f, const line_shape& s, int32_t parent_type) {
  unsigned char* a = static_cast<unsigned char*>(field_line_base(f)) + f->offset;
  // Uses the same walk as the scatter in read_field, so exactly the bytes a successful read would
  // have set are filled and the record data between them stays untouched.
  for_each_line_piece(s, parent_type, [&](int64_t record_offset, int64_t, int64_t bytes) {
    // A piece of a plain field can hold several elements: with elem 4 and m 3 it is 12 bytes and
    // is filled at b = 0, 4 and 8. A member's piece is a single element.
    for (int64_t b = 0; b < bytes; b += s.elem) type_fill(f->type, a + record_offset + b);
  });
}

void fill_attribute(const swath_field_entry* f) {
  unsigned char* v = static_cast<unsigned char*>(f->base) + f->offset;
  // A text attribute becomes an empty string over its full text_size; any other attribute is a
  // single value.
  if (f->type == NT_CHAR8 && f->text_size > 0)
    std::memset(v, 0, static_cast<size_t>(f->text_size));
  else
    type_fill(f->type, v);
}

// Expected shape of a plain entry (or member) in the file against what the file holds.
// Returns true when they agree; otherwise describes both.
bool field_agrees(int32_t swath_id, const swath_field_entry* f, const swath_descriptor* d, char* found,
                  size_t found_size, char* expected, size_t expected_size) {
  line_shape s;
  // The expected first dimension of a per-line field is d->lines, so check_dimensions must have
  // run before this.
  field_line_shape(f, d, 1, "read_scanline", &s);
  int32_t rank = 0, nt = 0;
  int32_t dims[32] = {};
  auto shape_text = [](char* out, size_t size, int32_t type, int32_t r, const int32_t* dm) {
    int len = std::snprintf(out, size, "type %d, dimensions (", type);
    // snprintf returns the length the full text would have had. Once len reaches size, appending
    // stops, since size - len would otherwise wrap round to a huge value. Type 5 with sizes 20 and
    // 90 gives "type 5, dimensions (20,90)".
    for (int32_t i = 0; i < r && len >= 0 && static_cast<size_t>(len) < size; ++i)
      len += std::snprintf(out + len, size - len, "%s%d", i ? "," : "", dm[i]);
    if (len >= 0 && static_cast<size_t>(len) < size) std::snprintf(out + len, size - len, ")");
  };
  shape_text(expected, expected_size, f->type, s.rank, s.dims);
  if (SWfieldinfo(swath_id, f->name, &rank, dims, &nt, nullptr) == -1) {
    // check_fields compares with this exact text to tell an absent field from a mismatching one;
    // change both together.
    std::snprintf(found, found_size, "no such field");
    return false;
  }
  // Keeps the loops below within the 32 entries of dims.
  if (rank < 0 || rank > 32) rank = 0;
  shape_text(found, found_size, nt, rank, dims);
  // Ranks must agree before sizes are compared, so the loop reads no more of s.dims than the shape
  // has dimensions.
  if (nt != f->type || rank != s.rank) return false;
  for (int32_t i = 0; i < rank; ++i)
    if (dims[i] != s.dims[i]) return false;
  return true;
}

// Marks the fields (and custom-type members) whose type or shape in the file differs from
// the tables, or that the file lacks; they are delivered as fill values.
void check_fields(swath_descriptor* d) {
  static const char* const module = "read_scanline";
  char found[256], expected[256];
  for (swath_field_entry* f = d->fields; f->name; ++f) {
    // Bit 0 marks a plain field, bit i + 1 the member i of a custom type: member 0 sets 2, member
    // 2 sets 8. Clearing it here drops the marks of the previously read granule.
    f->read_missing = 0;
    if (f->field_class == FC_GRANULE && used_extra_dims(f) == 0) continue;   // attributes: checked when read
    if (f->type < NT_CUSTOM_BASE) {
      if (!field_agrees(d->read_swath_id, f, d, found, sizeof found, expected, sizeof expected)) {
        f->read_missing |= 1u;
        // An absent field is only marked here; the mismatch message is kept for fields that exist
        // with another type or shape.
        if (std::strcmp(found, "no such field") != 0) vesk_msg(SW_FIELD_MISMATCH, module, f->name, found, expected);
      }
      continue;
    }
    const custom_type_entry* t = field_custom_type(f, module);
    int i = 0;
    // 32 bits leave room for 31 members after bit 0. Later members have no bit, so read_field
    // tries them on each line.
    for (const custom_member_entry* m = t->members; m->name && i < 31; ++m, ++i) {
      swath_field_entry member;
      char name[MAX_NAME_LEN + 1];
      member_entry(f, m, &member, name);
      if (!field_agrees(d->read_swath_id, &member, d, found, sizeof found, expected, sizeof expected)) {
        f->read_missing |= 1u << (i + 1);
        if (std::strcmp(found, "no such field") != 0) vesk_msg(SW_FIELD_MISMATCH, module, name, found, expected);
      }
    }
  }
}

// Dimensions of the file: sets d->lines and d->scansets from "GeoTrack" and compares the
// list with the tables. Returns 0 or -1.
int32_t check_dimensions(swath_descriptor* d) {
  static const char* const module = "read_scanline";
  int32_t text_size = 0;
  // Asks for the number of dimensions and the length of their name list first, so that the list
  // can be allocated to fit.
  const int32_t ndims = SWnentries(d->read_swath_id, HDFE_NENTDIM, &text_size);
  if (ndims == -1 || text_size < 0) {
    log_hdf_failure(module, "SWinqdims", d->name);
    return -1;
  }
  // The limit is the size of the sizes array that SWinqdims fills.
  if (ndims > 100) {
    vesk_msg(SW_TOO_MANY_DIMS, module, ndims, 100);
    return -1;
  }
  std::vector<char> list(static_cast<size_t>(text_size) + 1, '\0');
  int32_t sizes[100] = {};
  if (ndims > 0 && SWinqdims(d->read_swath_id, list.data(), sizes) == -1) {
    log_hdf_failure(module, "SWinqdims", d->name);
    return -1;
  }
  list.back() = '\0';
  if (print_LevelEXEC >= 3) vesk_msg(SW_DIMS, module, list.data());

  // Split the list.
  std::vector<std::string> names;
  {
    std::string all(list.data());
    size_t p = 0;
    // The name at position i belongs to sizes[i]. "GeoTrack,GeoXTrack" gives a comma at 8, then a
    // second name from 9 to the end, where the break leaves the loop. An empty list gives no
    // names.
    while (!all.empty()) {
      const size_t q = all.find(',', p);
      names.push_back(all.substr(p, q == std::string::npos ? std::string::npos : q - p));
      if (q == std::string::npos) break;
      p = q + 1;
    }
  }
  d->lines = 0;
  bool have_geotrack = false;
  for (size_t i = 0; i < names.size() && i < 100; ++i)
    if (names[i] == "GeoTrack") {
      d->lines = sizes[i];
      have_geotrack = true;
      break;
    }
  // A missing GeoTrack is not refused here: lines and scansets stay 0, and read_scanline then
  // closes the reader because there is no scan set.
  if (!have_geotrack) {
    vesk_msg(SW_NO_GEOTRACK, module, list.data());
  } else if (d->lines % d->lines_per_scanset != 0) {
    vesk_msg(SW_GEOTRACK_MULTIPLE, module, d->lines, d->lines_per_scanset);
    return -1;
  }
  d->scansets = d->lines / d->lines_per_scanset;
  if (have_geotrack && print_LevelEXEC >= 2) vesk_msg(SW_SCANSETS, module, d->scansets);

  // The file's list against the tables: warnings only.
  std::string expected;
  // A size of 0 ends the table, while -1 is a real entry that stands for the number of lines in
  // the file.
  for (const swath_dim_entry* e = d->dims; e->size != 0; ++e) {
    if (!expected.empty()) expected += ',';
    expected += e->name;
  }
  // The lists are compared as text, so order counts too. Only when they are equal do positions
  // correspond and the sizes get compared.
  if (expected != list.data()) {
    vesk_msg(SW_DIM_LIST, module, expected.c_str(), list.data());
  } else {
    size_t i = 0;
    for (const swath_dim_entry* e = d->dims; e->size != 0 && i < names.size(); ++e, ++i) {
      const bool ok = e->size == sizes[i] || (e->size == -1 && sizes[i] == d->lines);
      if (!ok) vesk_msg(SW_DIM_SIZE, module, e->name, e->size, sizes[i]);
    }
  }
  return 0;
}

}  // namespace

// Type and byte count are asked for first, and the value is read only when they fit the
// destination. Each failure after the base check leaves the fill value in the record; without a
// base there is nowhere to put one.
int32_t read_attribute(swath_field_entry* f, int32_t swath_id) {
  static const char* const module = "read_attribute";
  if (!f->base) {
    vesk_msg(SW_NO_BASE, module, "attribute", f->name, "read");
    return -1;
  }
  unsigned char* v = static_cast<unsigned char*>(f->base) + f->offset;
  int32_t nt = 0, bytes = 0;
  if (SWattrinfo(swath_id, f->name, &nt, &bytes) == -1) {
    log_hdf_failure(module, "SWreadattr", f->name);
    fill_attribute(f);
    return -1;
  }
  // Type and size before anything is copied.
  const bool text = f->type == NT_CHAR8;
  const int32_t capacity = text ? f->text_size : type_size(f->type);
  // A text may be shorter than its destination, but its capacity must also fit the line work area
  // it passes through. Any other type must have exactly the size of one value.
  const bool fits = text ? (bytes >= 1 && bytes <= capacity && capacity <= MAX_LINE_FIELD_BYTES) : bytes == capacity;
  if (nt != f->type || !fits) {
    vesk_msg(SW_ATTR_MISMATCH, module, f->name, nt, bytes, f->type, capacity);
    fill_attribute(f);
    return -1;
  }
  // Text is read into the work area first, because the file may hold as many bytes as the
  // destination and leave no room for the terminator.
  unsigned char* into = text ? line_area() : v;
  if (SWreadattr(swath_id, f->name, into) == -1) {
    log_hdf_failure(module, "SWreadattr", f->name);
    fill_attribute(f);
    return -1;
  }
  if (text) {
    // With a capacity of 10, a text of 4 bytes is copied whole and ended at v[4]; one of 10 bytes
    // loses its last byte and is ended at v[9].
    const int32_t n = bytes < capacity ? bytes : capacity - 1;
    std::memcpy(v, into, static_cast<size_t>(n));
    v[n] = '\0';
  }
  // A NaN or infinity is replaced by -9999 and still counts as a successful read.
  if (is_float_type(f->type) && replace_nonfinite(f->type, v, 1) > 0 && print_LevelEXEC >= 1)
    vesk_msg(SW_NAN_ATTRIBUTE, module, f->name);
  if (print_LevelEXEC >= 3) {
    char t[64];
    vesk_msg(SW_ATTRIBUTE, module, f->name, valstr(f->type, v, t));
  }
  return 0;
}

// Reads one line into the caller's work array, which must hold the n values of the line, then
// spreads them over the records. On failure the records keep what they held, as no fill value is
// written.
int32_t read_geo(const char* name, double* values, int32_t line, int32_t geo_index, swath_descriptor* d) {
  static const char* const module = "read_geo";
  const int32_t n = geo_values_per_line(d, geo_index, module);
  if (n < 0) return -1;
  const swath_geo_entry& g = d->geo[geo_index];
  int32_t start[2] = {line - 1, 0};
  int32_t stride[2] = {1, 1};
  int32_t edge[2] = {1, n};
  if (SWreadfield(d->read_swath_id, name, start, stride, edge, values) == -1) {
    log_hdf_failure(module, "SWreadfield:read_geo", name);
    return -1;
  }
  log_geo_line(module, name, line, values, n);
  const int32_t replaced = replace_nonfinite(NT_FLOAT64, values, n);
  unsigned char* a = static_cast<unsigned char*>(g.base) + g.offset;
  // The values lie next to each other in the array but footprint_stride bytes apart in the
  // records. The 8 bytes are one 64-bit value, the only type geo_values_per_line lets through.
  for (int32_t k = 0; k < n; ++k) std::memcpy(a + static_cast<int64_t>(k) * d->footprint_stride, &values[k], 8);
  if (replaced > 0 && print_LevelEXEC >= 1) vesk_msg(SW_NAN_COUNT, module, replaced, n, name);
  return 0;
}

// A custom type is read by calling this method again for each member, with the custom type code as
// parent_type. A parent_type of 0 means a field of the table, which owns its read_buf and
// read_missing; a member is a temporary copy, so its result must be recorded in the parent by the
// caller.
int32_t read_field(int32_t line, swath_field_entry* f, int32_t parent_type, swath_descriptor* d) {
  static const char* const module = "read_field";
  if (!f->base) {
    vesk_msg(SW_NO_BASE, module, "field", f->name, "read");
    return -1;
  }

  if (f->type >= NT_CUSTOM_BASE) {
    bool as_attributes = false;
    const custom_type_entry* t = begin_custom_field(f, module, &as_attributes);
    // The members of a per-line field are read whole at line 1 like plain fields, into one
    // buffer of the field (see member_granule_bytes).
    const bool per_line = f->field_class != FC_GRANULE;
    if (line == 1 && per_line && parent_type == 0 && !as_attributes) {
      // A buffer left from an earlier granule is freed first, as its size depends on that
      // granule's line count.
      std::free(f->read_buf);
      const int64_t total = d->lines >= 1 ? member_granule_bytes(f, t, d, module) : 0;
      // Without a buffer, because of its size or a failed allocation, the members are read line by
      // line instead.
      f->read_buf = total > 0 ? std::calloc(1, static_cast<size_t>(total)) : nullptr;
    }
    unsigned char* granule = per_line && parent_type == 0 ? static_cast<unsigned char*>(f->read_buf) : nullptr;
    int32_t status = 0;
    int i = 0;
    for (const custom_member_entry* m = t->members; m->name; ++m, ++i) {
      swath_field_entry member;
      char name[MAX_NAME_LEN + 1];
      member_entry(f, m, &member, name);
      if (granule) {
        // The member's part of the field's buffer.
        line_shape s;
        field_line_shape(&member, d, line, module, &s);
        member.read_buf = granule;
        // The step is taken before it is known whether the member can be read, so a missing one
        // does not shift those after it. With members of 360 and 90 bytes per line and 20 lines,
        // the parts start at 0 and 7200 and end at 9000.
        granule += s.line_bytes * d->lines;
      }
      const uint32_t bit = i < 31 ? 1u << (i + 1) : 0u;
      int32_t r;
      if (as_attributes) {
        r = read_attribute(&member, d->read_swath_id);
        if (r != 0) vesk_msg(SW_MEMBER_FAILED, module, "read_attribute()", name);
      } else if (f->read_missing & bit) {
        line_shape s;
        field_line_shape(&member, d, line, module, &s);
        fill_line(&member, s, f->type);
        ++swath_read_missing_fields;
        r = -1;
        if (line == 1) vesk_msg(SW_MEMBER_FAILED, module, "read_field()", name);
      } else {
        r = read_field(line, &member, f->type, d);
        if (r != 0) {
          vesk_msg(SW_MEMBER_FAILED, module, "read_field()", name);
          if (line == 1) f->read_missing |= bit;
        }
      }
      // One failed member does not stop the others; it only makes the whole field return -1.
      if (r != 0) status = -1;
    }
    return status;
  }

  line_shape s;
  field_line_shape(f, d, line, module, &s);
  const bool per_line = f->field_class != FC_GRANULE;
  const int64_t values_per_line = static_cast<int64_t>(s.n) * s.m;

  // The common way out for a failed read: the records get fill values and the counter goes up by
  // one. A table field is also marked, so its remaining lines are filled without another read.
  auto fail = [&](bool free_buffer) {
    // A member's read_buf points into the parent's buffer, so only a table field may free it.
    if (free_buffer && parent_type == 0) {
      std::free(f->read_buf);
      f->read_buf = nullptr;
    }
    if (parent_type == 0) f->read_missing |= 1u;
    fill_line(f, s, parent_type);
    ++swath_read_missing_fields;
    return -1;
  };

  // Runs on each line of a marked field, since every line has its own records to fill and to
  // count.
  if (parent_type == 0 && (f->read_missing & 1u)) return fail(false);

  unsigned char* src;
  if (line == 1 && per_line && parent_type == 0)
    replace_granule_buffer(&f->read_buf, s.line_bytes * d->lines, d->lines >= 1, module, f->name);
  // (A member's buffer is its part of the parent field's, or none.)
  unsigned char* buffer = static_cast<unsigned char*>(f->read_buf);
  if (buffer && line == 1) {
    // The whole granule at once.
    line_shape g = s;
    // Widens the shape of one line to all lines and leaves the other dimensions as they are. The
    // buffer then holds the packed lines one after another.
    g.start[0] = 0;
    g.edge[0] = d->lines;
    if (SWreadfield(d->read_swath_id, f->name, g.start, nullptr, g.edge, buffer) == -1) return fail(true);
    const int32_t replaced = replace_nonfinite(f->type, buffer, values_per_line * d->lines);
    if (replaced > 0 && print_LevelEXEC >= 1)
      vesk_msg(SW_NAN_COUNT, module, replaced, values_per_line * d->lines, f->name);
  }
  if (buffer) {
    src = buffer + static_cast<int64_t>(line - 1) * s.line_bytes;
  } else {
    src = line_area();
    // The work area is shared between fields, so it is cleared of the previous contents before the
    // read.
    std::memset(src, 0, static_cast<size_t>(s.line_bytes));
    if (SWreadfield(d->read_swath_id, f->name, s.start, nullptr, s.edge, src) == -1) {
      if (line != 1) log_hdf_failure(module, "SWreadfield", f->name);
      return fail(false);
    }
    const int32_t replaced = replace_nonfinite(f->type, src, values_per_line);
    if (replaced > 0 && print_LevelEXEC >= 1) vesk_msg(SW_NAN_COUNT, module, replaced, values_per_line, f->name);
  }

  // Scatter: the inverse of the writer's gather.
  unsigned char* a = static_cast<unsigned char*>(field_line_base(f)) + f->offset;
  for_each_line_piece(s, parent_type, [&](int64_t record_offset, int64_t line_offset, int64_t bytes) {
    std::memcpy(a + record_offset, src + line_offset, static_cast<size_t>(bytes));
  });
  log_line_values(module, f, line, s, src);
  return 0;
}

int32_t read_scanline(int32_t scanset, int32_t scan, int32_t* scansets, int32_t lid, swath_descriptor* d,
                      int32_t form, int32_t scanset_offset, const char* file_name, int32_t* version) {
  static const char* const module = "read_scanline";
  char name[VESK_FILE_NAME_SIZE];
  const int32_t line = begin_scanline(module, d, scanset, scan, scanset_offset, lid, version, name);
  const int32_t lps = d->lines_per_scanset;
  if (print_LevelEXEC >= 3) vesk_msg(SW_LINE, module, line);
  swath_read_missing_fields = 0;

  if (line == 1) {
    if (reader_open(d)) {
      vesk_msg(SW_UNFINISHED_READ, module, d->name, d->read_line, d->lines);
      close_reader(d, module);
    }
    d->read_file_id = d->read_swath_id = -1;
    d->lines = 0;
    if (vesk_no_filename(name)) {
      vesk_msg(FILE_OPEN, module, name);
      return -1;
    }
    require_swath_tables(d, module);
    if (print_LevelEXEC >= 1) vesk_msg(SW_OPEN_READ, module, "HDF-EOS Swath", name);
    if (input_damaged(name, module)) return -1;
    d->read_file_id = SWopen(name, DFACC_READ);
    if (d->read_file_id == -1) {
      // Comes back only when the toolkit lists no file, so the -1 below reports an absent input.
      require_unlisted(lid, version, name);
      log_hdf_failure(module, "SWopen", name);
      return -1;
    }
    d->read_swath_id = SWattach(d->read_file_id, d->name);
    if (d->read_swath_id == -1) {
      int32_t size = 0;
      // The first call, without a list, supplies the length needed to allocate it for the second.
      const int32_t count = SWinqswath(name, nullptr, &size);
      if (count == -1 || size < 0) {
        vesk_msg(SW_SWATH_LIST, module, name);
      } else {
        std::vector<char> list(static_cast<size_t>(size) + 1, '\0');
        SWinqswath(name, list.data(), &size);
        list.back() = '\0';
        vesk_msg(SW_NO_SWATH, module, d->name, name, count, list.data());
      }
      // The reader is not registered yet, so the file is closed directly here; from
      // register_reader on, close_reader does it.
      SWclose(d->read_file_id);
      d->read_file_id = -1;
      log_hdf_failure(module, "SWattach", d->name);
      return -1;
    }
    register_reader(d);
    if (check_dimensions(d) != 0) {
      close_reader(d, module);
      return -1;
    }
    d->read_file_lines = d->lines;
    d->read_line = 0;
    // Must follow check_dimensions, whose d->lines is part of the expected shapes.
    check_fields(d);
  } else {
    if (!reader_open(d)) {
      vesk_msg(SW_NOT_OPEN, module, d->name, line);
      return -1;
    }
    d->lines = *scansets * lps;
  }
  scan_params.lines = d->lines;
  if (line == 1 && d->scansets < 1) {
    vesk_msg(SW_NO_SCANSETS, module, d->scansets);
    close_reader(d, module);
    return -1;
  }
  *scansets = d->scansets;
  if (print_LevelEXEC >= 3) vesk_msg(SW_LINES, module, d->lines);

  // The records of a line beyond the file (or outside the scan set) are never touched.
  if (scan < 1 || scan > lps || line < 1 || line > d->read_file_lines) {
    vesk_msg(SW_LINE_REFUSED, module, d->name, line, d->read_file_lines);
    return -1;
  }

  if (line == 1) {
    int32_t nt = 0, bytes = 0;
    if (SWattrinfo(d->read_swath_id, "SWATH_TITLE= ", &nt, &bytes) == -1) {
      log_hdf_failure(module, "SWreadattr", "SWATH_TITLE= ");
      close_reader(d, module);
      return -1;
    }
    char title[1024] = {};
    // Type and length are checked before the read so that at most 1023 bytes arrive and a
    // terminator remains. A title that does not qualify is replaced by a description, which then
    // goes through the comparison below.
    if (nt != NT_CHAR8 || bytes < 1 || bytes > static_cast<int32_t>(sizeof title) - 1) {
      std::snprintf(title, sizeof title, "(%d bytes of type %d)", bytes, nt);
    } else if (SWreadattr(d->read_swath_id, "SWATH_TITLE= ", title) == -1) {
      log_hdf_failure(module, "SWreadattr", "SWATH_TITLE= ");
      close_reader(d, module);
      return -1;
    }
    title[sizeof title - 1] = '\0';
    // A different title is only reported; reading goes on.
    if (std::strncmp(title, d->name, sizeof d->name) != 0) vesk_msg(SW_TITLE, module, "swath title", d->name, title);
  }

  double values[MAX_XTRACK];
  for (int i = 0; i < 3; ++i) {
    const int32_t status = read_geo(d->geo[i].name, values, line, i, d);
    // Ends the call before any table field of this line is read. The reader stays open and
    // read_line keeps the last completed line.
    if (status != 0) return status;
  }

  for (swath_field_entry* f = d->fields; f->name; ++f) {
    switch (f->field_class) {
      case FC_GRANULE:
        if (line != 1) continue;
        if (f->extra_dims[0].dim_size > 0 || f->type >= NT_CUSTOM_BASE) {
          if (read_field(line, f, 0, d) != 0) vesk_msg(SW_READ_FIELD, module, "read_field()", f->name);
        } else if (read_attribute(f, d->read_swath_id) != 0) {
          // read_attribute does not touch the counter, so its failure is counted here; read_field
          // counts the plain fields it fills itself.
          ++swath_read_missing_fields;
        }
        break;
      case FC_ALONG_TRACK:
      case FC_FULL_SWATH:
      case FC_CALIBRATION:
        if (read_field(line, f, 0, d) != 0 && line == 1) vesk_msg(SW_READ_FIELD, module, "read_field()", f->name);
        break;
      default:
        vesk_msg(SW_CLASS, module, f->name, f->field_class);
        vesk_fatal_exit();
    }
  }
  d->read_line = line;

  if (line == d->lines) {
    if (print_LevelEXEC >= 3) vesk_msg(SW_LAST_LINE, module, d->name);
    // When closing fails the call returns -1, although the records of this last line have already
    // been delivered.
    if (close_reader(d, module) != 0) return -1;
  }
  return 0;
}

int32_t read_scanline_close(swath_descriptor* d) {
  // After the last line the reader is already closed, so calling this anyway does nothing and
  // returns 0.
  if (!reader_open(d)) return 0;
  return close_reader(d, "read_scanline_close");
}

int32_t swath_file_exists_by_version(int32_t lid, int32_t* version) {
  char name[VESK_FILE_NAME_SIZE];
  vesk_file_name_by_version(static_cast<uint32_t>(lid), name, version);
  if (vesk_no_filename(name)) return 0;
  if (input_damaged(name, "swath_file_exists")) return 0;
  const int32_t fid = SWopen(name, DFACC_READ);
  if (fid == -1) {
    // A listed file that does not open ends the run here, so 0 from this branch means that no file
    // is listed.
    require_unlisted(lid, version, name);
    return 0;
  }
  if (SWclose(fid) == -1) {
    log_hdf_failure("swath_file_exists", "SWclose", name);
    return 0;
  }
  return 1;
}

int32_t swath_file_exists(int32_t lid) {
  // Each call starts from version 1 and discards whatever global_version held before.
  global_version = 1;
  return swath_file_exists_by_version(lid, &global_version);
}

int32_t l1a_granule_file(int32_t lid, int32_t flags, int32_t* version) {
  int32_t found_lid = 0;
  *version = 0;
  if (get_vers_with_gran_num(&found_lid, version, granule_number, lid, 0, flags) != 0) return -1;
  // Finding a version for the granule is not enough: the file must also open and close as HDF-EOS.
  // On this failure *version keeps the number found.
  if (swath_file_exists_by_version(lid, version) != 1) return -1;
  return 0;
}
