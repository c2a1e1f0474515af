// Mechanical checks of the product definition tables: names, types, classes, dimensions,
// record offsets and sizes, so that a wrong entry stops the run instead of writing wrong
// bytes into a valid-looking file.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "swath_internal.h"
#include "vesk_msg.h"

namespace {

bool plain_type(int32_t t) { return swath::plain_type_size(t) > 0; }

// Collects problem texts and counts them. The count also rises when out is null, so a caller can
// ask for the number alone. A text longer than 399 characters is cut.
struct problem_list {
  std::vector<std::string>* out;
  int32_t count = 0;
  // The format is argument 2 for the attribute because the implicit this pointer is argument 1.
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    ++count;
    if (!out) return;
    char text[400];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    out->emplace_back(text);
  }
};

// Keeps a null pointer away from %s, where it would be undefined behavior.
const char* nz(const char* s) { return s ? s : "(null)"; }

// Size 0 marks the end of the table, so entries behind a zero-sized one are not seen. Of two
// entries with the same name the first wins.
const swath_dim_entry* find_dim(const swath_descriptor* d, const char* name) {
  if (!d->dims) return nullptr;
  for (const swath_dim_entry* e = d->dims; e->size != 0; ++e)
    if (e->name && std::strcmp(e->name, name) == 0) return e;
  return nullptr;
}

// The table must hold the very size the user needs: if xtrack is 90 and GeoXTrack is listed with
// 96, that is a problem.
void need_dim(const swath_descriptor* d, const char* name, int32_t size, const char* user, problem_list& p) {
  const swath_dim_entry* e = find_dim(d, name);
  if (!e)
    p.add("dimension %s used by %s is not in the dimension table", name, user);
  else if (e->size != size)
    p.add("dimension %s used by %s has size %d in the table, %d expected", name, user, e->size, size);
}

void check_name(const char* name, const char* what, problem_list& p) {
  if (!name || !*name)
    p.add("%s without a name", what);
  else if (std::strlen(name) > static_cast<size_t>(MAX_NAME_LEN))
    p.add("%s name %s has %zu characters, more than %d", what, name, std::strlen(name), MAX_NAME_LEN);
}

}  // namespace

// Returns the number of problems found; problems may be null.
int32_t check_vesk_types(std::vector<std::string>* problems) {
  problem_list p{problems};
  if (num_vesk_types != num_vesk_types_const)
    p.add("num_vesk_types is %d, %d expected", num_vesk_types, num_vesk_types_const);
  // Bounded by the smaller of the two counts, so a mismatch reported above does not carry the loop
  // past either one.
  for (int32_t i = 0; i < num_vesk_types && i < num_vesk_types_const; ++i) {
    const custom_type_entry& t = vesk_types[i];
    if (!t.name || !*t.name) p.add("custom type %d has no name", i);
    // A field's type minus NT_CUSTOM_BASE is used directly as a position in this table, so the
    // stored index has to agree with that position.
    if (t.index != i) p.add("custom type %d (%s) has index %d", i, nz(t.name), t.index);
    if (t.size < 1) p.add("custom type %d (%s) has record size %d", i, nz(t.name), t.size);
    if (!t.members || !t.members[0].name) {
      p.add("custom type %d (%s) has no members", i, nz(t.name));
      continue;
    }
    // Each member has to end within the record: 4 bytes at offset 12 fit a 16-byte record, at
    // offset 14 they would reach byte 18.
    for (const custom_member_entry* m = t.members; m->name; ++m) {
      if (!plain_type(m->type))
        p.add("member %s of custom type %s has type %d, not a plain number type", m->name, nz(t.name), m->type);
      else if (m->offset < 0 || m->offset + swath::plain_type_size(m->type) > t.size)
        p.add("member %s of custom type %s at offset %d (%d bytes) lies outside its %d-byte record", m->name,
              nz(t.name), m->offset, swath::plain_type_size(m->type), t.size);
      // Compares only with earlier members, so a name that occurs twice is reported once and not
      // for both entries.
      for (const custom_member_entry* o = t.members; o != m; ++o)
        if (std::strcmp(o->name, m->name) == 0) p.add("custom type %s has member %s twice", nz(t.name), m->name);
    }
  }
  return p.count;
}

// Gathers as many problems as it can instead of stopping at the first; a continue or break appears
// where later tests would need a value just found to be bad. d itself must not be null.
int32_t check_swath_tables(const swath_descriptor* d, std::vector<std::string>* problems) {
  problem_list p{problems};
  std::vector<std::string> names;   // every name of the swath after expansion

  if (d->xtrack < 1 || d->xtrack > MAX_XTRACK) p.add("xtrack %d is not in 1..%d", d->xtrack, MAX_XTRACK);
  if (d->cal_xtrack < 0 || d->cal_xtrack > MAX_XTRACK)
    p.add("cal_xtrack %d is not in 0..%d", d->cal_xtrack, MAX_XTRACK);
  if (d->lines_per_scanset < 1) p.add("lines_per_scanset %d is below 1", d->lines_per_scanset);
  if (d->footprint_stride < 0 || d->cal_stride < 0)
    p.add("negative record stride (%d, %d)", d->footprint_stride, d->cal_stride);
  // The length is bounded by the array because the name may lack its NUL. A result equal to the
  // array size means exactly that.
  const size_t title_len = strnlen(d->name, sizeof d->name);
  if (title_len == 0 || title_len >= sizeof d->name)
    p.add("swath name empty or unterminated");
  else if (title_len > static_cast<size_t>(MAX_NAME_LEN))
    p.add("swath name %.*s has %zu characters, more than %d", static_cast<int>(title_len), d->name, title_len,
          MAX_NAME_LEN);

  // Dimensions.
  if (!d->dims) {
    p.add("no dimension table");
  } else {
    bool geotrack = false;
    for (const swath_dim_entry* e = d->dims; e->size != 0; ++e) {
      check_name(e->name, "dimension", p);
      if (!e->name) continue;
      // A GeoTrack size of -2 is reported here and again below; a positive GeoTrack size is
      // reported only below.
      if (e->size < 0) {
        if (e->size != -1 || std::strcmp(e->name, "GeoTrack") != 0)
          p.add("dimension %s has size %d; only GeoTrack takes -1 (the lines of the granule)", e->name, e->size);
      }
      if (std::strcmp(e->name, "GeoTrack") == 0) {
        geotrack = true;
        if (e->size != -1) p.add("dimension GeoTrack has size %d, not -1", e->size);
      }
    }
    if (!geotrack) p.add("no GeoTrack dimension");
  }

  // Geolocation.
  if (d->geo_class != GEO_ALONG_TRACK && d->geo_class != GEO_FULL_SWATH)
    p.add("geo_class %d is neither 1 nor 2", d->geo_class);
  // The need_dim calls depend on d->dims, so an absent table gives one message and not one for
  // each user of a dimension.
  if (d->geo_class == GEO_FULL_SWATH && d->dims) need_dim(d, "GeoXTrack", d->xtrack, "the geolocation", p);
  static const char* const geo_names[3] = {"Latitude", "Longitude", "Time"};
  if (!d->geo) {
    p.add("no geolocation table");
  } else {
    for (int i = 0; i < 3; ++i) {
      const swath_geo_entry& g = d->geo[i];
      if (!g.name || std::strcmp(g.name, geo_names[i]) != 0) {
        p.add("geolocation entry %d is %s, %s expected", i, nz(g.name), geo_names[i]);
        // The table may end at the unexpected entry, so reading further entries could run past it.
        break;
      }
      names.emplace_back(g.name);
      if (g.type != NT_FLOAT64) p.add("geolocation field %s has type %d, not 6", g.name, g.type);
      if (!g.base) p.add("geolocation field %s has no record address", g.name);
      // The 8 is the size of one double: in a 24-byte footprint record offset 16 still fits. With
      // one value per line the stride is not used to step, so only a negative offset is wrong.
      if (g.offset < 0 || (d->geo_class == GEO_FULL_SWATH && d->xtrack > 1 && g.offset + 8 > d->footprint_stride))
        p.add("geolocation field %s at offset %d lies outside the %d-byte footprint record", g.name, g.offset,
              d->footprint_stride);
      // Reached with i equal to 2 only after three correct entries. The fourth entry must then be
      // the terminator, one with a null name.
      if (i == 2 && g.name && d->geo[3].name)
        p.add("geolocation table holds %s after Time", d->geo[3].name);
    }
  }

  // Fields.
  if (!d->fields) {
    p.add("no field table");
    // Without fields there is nothing more to test, and the search for duplicate names is skipped
    // as well.
    return p.count;
  }
  for (const swath_field_entry* f = d->fields; f->name; ++f) {
    check_name(f->name, "field", p);
    if (f->field_class < 0 || f->field_class > 3) {
      p.add("field %s has class %d, not 0..3", f->name, f->field_class);
      // The class decides the geometry, so the rest of this field cannot be judged. Its name is
      // also left out of the duplicate search.
      continue;
    }
    // Extra dimensions: used slots first, each sized and listed.
    int32_t used = 0;
    bool gap = false;
    int64_t m = 1;
    for (int k = 0; k < MAX_EXTRA_DIMS; ++k) {
      const swath_extra_dim& x = f->extra_dims[k];
      // A half-filled slot counts as used, so that it is reported below and not taken for an empty
      // one.
      const bool in_use = x.dim_name != nullptr || x.dim_size != 0;
      if (!in_use) {
        gap = true;
        continue;
      }
      // used_extra_dims stops at the first empty slot, so a dimension behind a gap would silently
      // drop out of the field's shape.
      if (gap) p.add("field %s: extra dimension slot %d used after an empty one", f->name, k + 1);
      if (!x.dim_name || x.dim_size < 1) {
        p.add("field %s: extra dimension slot %d has name %s and size %d", f->name, k + 1, nz(x.dim_name),
              x.dim_size);
        continue;
      }
      ++used;
      m *= x.dim_size;
      if (d->dims) need_dim(d, x.dim_name, x.dim_size, f->name, p);
    }
    if (f->field_class == FC_FULL_SWATH && d->dims) need_dim(d, "GeoXTrack", d->xtrack, f->name, p);
    if (f->field_class == FC_CALIBRATION) {
      if (d->cal_xtrack < 1) p.add("class-3 field %s in a product without calibration footprints", f->name);
      else if (d->dims) need_dim(d, "CalXTrack", d->cal_xtrack, f->name, p);
    }

    // Type and element size.
    int32_t elem = 0;
    const custom_type_entry* ct = nullptr;
    if (plain_type(f->type)) {
      elem = swath::plain_type_size(f->type);
    } else if (f->type >= NT_CUSTOM_BASE && f->type - NT_CUSTOM_BASE < num_vesk_types) {
      ct = &vesk_types[f->type - NT_CUSTOM_BASE];
      // field_custom_type ends the run on the same mismatch; finding it here reports it along with
      // the other table errors.
      if (ct->index != f->type - NT_CUSTOM_BASE)
        p.add("field %s: custom type %d has index %d", f->name, f->type - NT_CUSTOM_BASE, ct->index);
      elem = ct->size;
    } else {
      p.add("field %s has unknown type %d", f->name, f->type);
      // Without an element size the byte counts and offsets below have no basis.
      continue;
    }
    if (elem < 1) {
      p.add("field %s: element size %d", f->name, elem);
      continue;
    }
    const int32_t n = f->field_class == FC_FULL_SWATH ? d->xtrack
                      : f->field_class == FC_CALIBRATION ? d->cal_xtrack
                                                          : 1;
    // Bytes of one footprint. A 4-byte type with one extra dimension of 15 gives 60, and 90
    // footprints make 5400 bytes per line.
    const int64_t footprint_bytes = static_cast<int64_t>(elem) * m;
    // The shared line area in swath_common.cpp has exactly this many bytes, and field_line_shape
    // ends the run for a longer line.
    if (footprint_bytes * n > MAX_LINE_FIELD_BYTES)
      p.add("field %s: %lld bytes per line, more than %d", f->name, static_cast<long long>(footprint_bytes * n),
            MAX_LINE_FIELD_BYTES);

    // Record offsets: a footprint's value and its extra elements lie inside one record.
    if (f->offset < 0) p.add("field %s has negative offset %d", f->name, f->offset);
    if (f->base && (f->field_class == FC_FULL_SWATH || f->field_class == FC_CALIBRATION)) {
      const int32_t stride = f->field_class == FC_FULL_SWATH ? d->footprint_stride : d->cal_stride;
      // A value at offset 40 with 60 bytes per footprint needs a stride of at least 100, or it
      // would run into the next footprint's record. With a single footprint no stride is applied.
      if (n > 1 && f->offset + footprint_bytes > stride)
        p.add("field %s at offset %d (%lld bytes per footprint) lies outside the %d-byte %s record", f->name,
              f->offset, static_cast<long long>(footprint_bytes), stride,
              f->field_class == FC_FULL_SWATH ? "footprint" : "calibration");
    }

    // Indexing rule of the record array.
    const swath_index_rule& ix = f->index;
    if (ix.kind == SWATH_INDEX_SLOT || ix.kind == SWATH_INDEX_SLOT_SCAN) {
      // The scan part matters only for the rule that also steps by scan; field_line_base treats
      // the plain slot rule as having one scan.
      const bool scans_ok = ix.kind == SWATH_INDEX_SLOT || (ix.scans >= 1 && ix.scan_stride > 0);
      if (ix.slots < 1 || ix.slot_stride < 1 || !scans_ok)
        p.add("field %s: indexing rule %d with %d slots of %lld bytes and %d scans of %lld bytes", f->name, ix.kind,
              ix.slots, static_cast<long long>(ix.slot_stride), ix.scans, static_cast<long long>(ix.scan_stride));
    } else if (ix.kind != SWATH_INDEX_NONE) {
      p.add("field %s has unknown indexing rule %d", f->name, ix.kind);
    }

    // Attributes: a class-0 text needs the size of its area.
    const bool attribute = f->field_class == FC_GRANULE && used == 0;
    if (attribute && f->type == NT_CHAR8 && (f->text_size < 1 || f->text_size > MAX_LINE_FIELD_BYTES))
      p.add("text attribute %s has no text_size (the size of its text area)", f->name);

    // Names after expansion.
    if (ct) {
      for (const custom_member_entry* mb = ct->members; mb && mb->name; ++mb) {
        // Room for two names of full length, the dot and the NUL. A joined name that is too long
        // therefore reaches check_name too long, whereas member_entry would cut it.
        char full[2 * MAX_NAME_LEN + 2];
        std::snprintf(full, sizeof full, "%s.%s", f->name, mb->name);
        check_name(full, "member field", p);
        names.emplace_back(full);
      }
    } else {
      names.emplace_back(f->name);
    }
  }
  std::sort(names.begin(), names.end());
  // After sorting, equal names are neighbors. The look two places back gives one message per name:
  // for A, A, A the pair at i = 1 reports and i = 2 stays silent.
  for (size_t i = 1; i < names.size(); ++i)
    if (names[i] == names[i - 1] && (i == 1 || names[i - 2] != names[i]))
      p.add("name %s is used more than once", names[i].c_str());
  return p.count;
}

// Runs both checks before deciding, so one run lists the type table's and the swath's problems
// together. It returns only if there are none; otherwise it logs each problem, then the total, and
// ends the run.
void require_swath_tables(const swath_descriptor* d, const char* module) {
  std::vector<std::string> problems;
  check_vesk_types(&problems);
  check_swath_tables(d, &problems);
  if (problems.empty()) return;
  // The name may be one of the problems, so it is copied with a bounded length.
  const std::string swath_name(d->name, strnlen(d->name, sizeof d->name));
  for (const std::string& s : problems) vesk_msg(SW_TABLE, module, swath_name.c_str(), s.c_str());
  vesk_msg(SW_TABLES, module, swath_name.c_str(), static_cast<int32_t>(problems.size()));
  vesk_fatal_exit();
}
