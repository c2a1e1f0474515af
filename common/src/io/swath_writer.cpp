// Swath writer: writes one line of a table-described product per call into an HDF-EOS
// swath file; the first line creates the file, the last one writes the granule attributes,
// closes the file and hands it to the inventory metadata.
#include <mfhdf.h>
// (the HDF-EOS header needs the HDF4 one first)
#include <HdfEosDef.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "file_lookup.h"
#include "pge.h"
#include "swath_internal.h"
#include "vesk_msg.h"

using namespace swath;

namespace {

// Products open for writing, with their file names, so that a run that ends early still
// closes them.
struct open_writer {
  swath_descriptor* d;
  char file[VESK_FILE_NAME_SIZE];
  // The granule's latitudes, longitudes and times, written at its last line (null: written
  // line by line), and their values per line.
  double* geo_buf[3];
  int32_t geo_n[3];
};
constexpr int OPEN_WRITERS_MAX = 64;
open_writer open_writers[OPEN_WRITERS_MAX];
int n_open_writers = 0;
bool exit_hook_installed = false;

// The fields of one swath of an open file as HDF-EOS keeps them when they are not merged: a
// one-dimensional field is a table of one value a record in the swath's "Geolocation Fields" or
// "Data Fields" group, a field of more dimensions a scientific data set listed there. Found
// once per file and swath (and kept for each open file, as a run writes its products in
// turn), where HDF-EOS's field write searches the groups table by table on every call.
struct swath_fields_of_file {
  int32_t file_id = -1;
  std::string swath;
  std::vector<std::pair<std::string, int32_t>> tables;   // by name (equal names in group order)
  std::vector<int32_t> data_sets;                         // references, ascending
};
std::vector<swath_fields_of_file> field_tables;

// The groups of geolocation and data fields of the swath `swath`, attached in `mode` (geo and
// data -1 when not found); every group attached is added to `attached`, to be detached by the
// caller. The swath's group is found by name, and its members are attached in order until
// both are found (HDF-EOS makes them first): its group of attributes, which HDF-EOS holds
// open and changes, is never attached. (A group HDF-EOS holds unwritten is written when it
// is detached: such groups must stay attached until HDF-EOS has detached the swath.)
void field_groups(int32_t hdf_id, const char* swath, const char* mode, int32_t* geo, int32_t* data,
                  std::vector<int32_t>* attached) {
  *geo = *data = -1;
  const int32_t swath_ref = Vfind(hdf_id, swath);
  const int32_t swath_vg = swath_ref > 0 ? Vattach(hdf_id, swath_ref, "r") : -1;
  if (swath_vg == -1) return;
  attached->push_back(swath_vg);
  const int32_t members = Vntagrefs(swath_vg);
  for (int32_t k = 0; k < members && (*geo == -1 || *data == -1); ++k) {
    int32_t tag = 0, ref = 0;
    if (Vgettagref(swath_vg, k, &tag, &ref) == -1 || tag != DFTAG_VG) continue;
    const int32_t vg = Vattach(hdf_id, ref, mode);
    if (vg == -1) continue;
    attached->push_back(vg);
    char name[VGNAMELENMAX + 1] = "";
    Vgetname(vg, name);
    if (std::strcmp(name, "Geolocation Fields") == 0) *geo = vg;
    else if (std::strcmp(name, "Data Fields") == 0) *data = vg;
    else break;
  }
}

// The name of the table `ref` of the file into `name`; false when it cannot be attached.
bool table_name(int32_t hdf_id, int32_t ref, char (&name)[VSNAMELENMAX + 1]) {
  name[0] = '\0';
  const int32_t vs = VSattach(hdf_id, ref, "r");
  if (vs == -1) return false;
  VSgetname(vs, name);
  VSdetach(vs);
  return true;
}

// The fields of `swath` in the file (file_id its SWopen identifier), once HDF-EOS has written
// the swath's groups (the swath attached after its definition).
const swath_fields_of_file& swath_fields(int32_t file_id, int32_t hdf_id, const char* swath) {
  for (swath_fields_of_file& f : field_tables)
    if (f.file_id == file_id && f.swath == swath) return f;
  swath_fields_of_file& fields = field_tables.emplace_back();
  fields.file_id = file_id;
  fields.swath = swath;
  std::vector<int32_t> attached;
  int32_t groups[2];
  field_groups(hdf_id, swath, "r", &groups[0], &groups[1], &attached);
  for (const int32_t group : groups) {
    if (group == -1) continue;
    const int32_t members = Vntagrefs(group);
    for (int32_t k = 0; k < members; ++k) {
      int32_t tag = 0, ref = 0;
      if (Vgettagref(group, k, &tag, &ref) == -1) continue;
      if (tag == DFTAG_NDG || tag == DFTAG_SD) {
        fields.data_sets.push_back(ref);
        continue;
      }
      char name[VSNAMELENMAX + 1];
      if (tag == DFTAG_VH && table_name(hdf_id, ref, name)) fields.tables.emplace_back(name, ref);
    }
  }
  for (auto it = attached.rbegin(); it != attached.rend(); ++it) Vdetach(*it);
  std::stable_sort(fields.tables.begin(), fields.tables.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::sort(fields.data_sets.begin(), fields.data_sets.end());
  return fields;
}

// Reference of the table of the one-dimensional field `name`, or -1.
int32_t field_table_ref(const swath_fields_of_file& f, const char* name) {
  const auto it = std::lower_bound(f.tables.begin(), f.tables.end(), name,
                                   [](const auto& e, const char* n) { return e.first.compare(n) < 0; });
  return it != f.tables.end() && it->first == name ? it->second : -1;
}

// Index of the scientific data set of the field `name` of the swath, or -1: the file's data
// set of that name, or, where several swaths of the file have one, the swath's own.
int32_t field_data_set_index(const swath_fields_of_file& f, int32_t sd_id, const char* name) {
  const int32_t index = SDnametoindex(sd_id, name);
  int32_t n = 0;
  if (index == -1 || SDgetnumvars_byname(sd_id, name, &n) == -1 || n <= 1) return index;
  std::vector<hdf_varlist_t> list(static_cast<size_t>(n));
  if (SDnametoindices(sd_id, name, list.data()) == -1) return index;
  for (const hdf_varlist_t& v : list) {
    const int32_t sds = SDselect(sd_id, v.var_index);
    const int32_t ref = sds == -1 ? -1 : SDidtoref(sds);
    if (sds != -1) SDendaccess(sds);
    if (ref != -1 && std::binary_search(f.data_sets.begin(), f.data_sets.end(), ref)) return v.var_index;
  }
  return index;
}

// The structural metadata of an open file (the text of its "StructMetadata.<n>" attributes of
// 32000 characters each, joined), the swath's part of it, and the fields of one kind (0
// geolocation, 1 data) defined there but not yet written into it.
constexpr size_t kMetaChunk = 32000;
constexpr const char* kFieldKind[2] = {"GeoField", "DataField"};

struct swath_metadata {
  std::string text;
  size_t end[2] = {std::string::npos, std::string::npos};   // where the next entry of a kind goes
  int32_t entries[2] = {0, 0};                              // entries of each kind's group
  std::vector<std::pair<std::string, int32_t>> dims;        // the swath's dimensions and sizes
  std::vector<std::string> fields;                          // its geolocation and data fields
  int kind = 1;                                             // of the pending entries
  std::string pending;                                      // entries not yet written
};

// Values of `key="value"` lines of text[begin, end).
std::vector<std::string> quoted_values(const std::string& text, size_t begin, size_t end, const std::string& key) {
  std::vector<std::string> out;
  const std::string k = key + "=\"";
  for (size_t at = text.find(k, begin); at != std::string::npos && at < end; at = text.find(k, at + 1)) {
    const size_t v = at + k.size();
    const size_t q = text.find('"', v);
    if (q == std::string::npos || q > end) break;
    out.push_back(text.substr(v, q - v));
  }
  return out;
}

// Reads the metadata of the file and finds the swath's part; false when it is not there as
// expected.
bool read_swath_metadata(int32_t sd_id, const char* swath, swath_metadata* m) {
  *m = swath_metadata{};
  std::vector<char> chunk(kMetaChunk + 1);
  for (int32_t i = 0;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "StructMetadata.%d", static_cast<int>(i));
    const int32_t index = SDfindattr(sd_id, name);
    if (index == -1) break;
    char attr_name[H4_MAX_NC_NAME] = "";
    int32_t type = 0, count = 0;
    if (SDattrinfo(sd_id, index, attr_name, &type, &count) == -1 || type != DFNT_CHAR8 ||
        count != static_cast<int32_t>(kMetaChunk) || SDreadattr(sd_id, index, chunk.data()) == -1)
      return false;
    chunk[kMetaChunk] = '\0';
    m->text.append(chunk.data(), strnlen(chunk.data(), kMetaChunk));
  }
  const size_t at = m->text.find(std::string("\t\tSwathName=\"") + swath + "\"\n");
  if (at == std::string::npos) return false;
  size_t end = m->text.find("\tEND_GROUP=SWATH_", at);
  if (end == std::string::npos) return false;
  const size_t dim_begin = m->text.find("\t\tGROUP=Dimension\n", at);
  const size_t dim_end = m->text.find("\t\tEND_GROUP=Dimension\n", at);
  size_t begin[2];
  for (int k = 0; k < 2; ++k) {
    begin[k] = m->text.find(std::string("\t\tGROUP=") + kFieldKind[k] + "\n", at);
    m->end[k] = m->text.find(std::string("\t\tEND_GROUP=") + kFieldKind[k] + "\n", at);
  }
  for (size_t x : {dim_begin, dim_end, begin[0], m->end[0], begin[1], m->end[1]})
    if (x == std::string::npos || x > end) return false;
  if (!(begin[0] < m->end[0] && m->end[0] < begin[1] && begin[1] < m->end[1])) return false;
  const std::vector<std::string> dim_names = quoted_values(m->text, dim_begin, dim_end, "\t\t\t\tDimensionName");
  size_t size_at = dim_begin;
  for (const std::string& d : dim_names) {
    size_at = m->text.find("\t\t\t\tSize=", m->text.find("DimensionName=\"" + d + "\"", size_at));
    if (size_at == std::string::npos || size_at > dim_end) return false;
    m->dims.emplace_back(d, std::atoi(m->text.c_str() + size_at + 9));
  }
  for (int k = 0; k < 2; ++k) {
    for (std::string& f : quoted_values(m->text, begin[k], m->end[k], std::string("\t\t\t\t") + kFieldKind[k] + "Name"))
      m->fields.push_back(std::move(f));
    const std::string object = std::string("\t\t\tOBJECT=") + kFieldKind[k] + "_";
    for (size_t x = m->text.find(object, begin[k]); x != std::string::npos && x < m->end[k]; x = m->text.find(object, x + 1))
      ++m->entries[k];
  }
  return true;
}

// Writes the metadata with its pending entries back, as HDF-EOS writes it: every attribute
// of 32000 characters, the last one padded with NUL characters. False on a failure.
bool write_swath_metadata(int32_t sd_id, swath_metadata* m) {
  if (m->pending.empty()) return true;
  m->text.insert(m->end[m->kind], m->pending);
  for (int k = m->kind; k < 2; ++k) m->end[k] += m->pending.size();
  m->pending.clear();
  const size_t chunks = m->text.size() / kMetaChunk + 1;
  std::vector<char> buf(chunks * kMetaChunk, '\0');
  std::memcpy(buf.data(), m->text.data(), m->text.size());
  for (size_t i = 0; i < chunks; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "StructMetadata.%d", static_cast<int>(i));
    if (SDsetattr(sd_id, name, DFNT_CHAR8, static_cast<int32_t>(kMetaChunk), buf.data() + i * kMetaChunk) == -1)
      return false;
  }
  return true;
}

// Whether a name is plain enough to be defined here: letters, digits, '_', '.' (the members
// of record fields) and '-', shorter than a table name may be.
bool plain_name(const char* name) {
  const size_t n = std::strlen(name);
  if (n == 0 || n >= 64) return false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c) && c != '_' && c != '.' && c != '-') return false;
  }
  return true;
}

// The groups of fields of the swath whose fields swath_define_data_fields made, held
// until HDF-EOS's detach of the swath has written it (swath_detach).
struct held_group {
  int32_t file_id = -1;
  int32_t swath_id = -1;
  int32_t group[2] = {-1, -1};     // geolocation and data fields
  std::vector<int32_t> attached;   // every group attached, the data group among them
  std::vector<int32_t> data_sets;  // data sets made, held open as HDF-EOS holds its own
};
held_group held_data_group;

void release_data_group() {
  for (const int32_t sds : held_data_group.data_sets) SDendaccess(sds);
  for (auto it = held_data_group.attached.rbegin(); it != held_data_group.attached.rend(); ++it) Vdetach(*it);
  held_data_group = held_group{};
}

// The dimensions of a dimension list, with their sizes in the swath; false when one is not
// a dimension of the swath of a fixed size, or there are more than a data set may have.
bool list_dims(const swath_metadata& m, const char* dimlist, std::vector<std::pair<std::string, int32_t>>* out) {
  out->clear();
  const std::string list = dimlist;
  for (size_t b = 0;; ) {
    const size_t e = std::min(list.find(',', b), list.size());
    const std::string name = list.substr(b, e - b);
    int32_t size = 0;
    for (const auto& [dim, dim_size] : m.dims)
      if (dim == name) size = dim_size;
    if (size <= 0 || !plain_name(name.c_str())) return false;
    out->emplace_back(name, size);
    if (e == list.size()) break;
    b = e + 1;
  }
  return !out->empty() && out->size() <= 8;
}

// Name of a number type in the structural metadata; null for a type left to HDF-EOS.
const char* metadata_type_name(int32_t type) {
  switch (type) {
    case DFNT_CHAR8: return "DFNT_CHAR8";
    case DFNT_UCHAR8: return "DFNT_UCHAR8";
    case DFNT_INT8: return "DFNT_INT8";
    case DFNT_UINT8: return "DFNT_UINT8";
    case DFNT_INT16: return "DFNT_INT16";
    case DFNT_UINT16: return "DFNT_UINT16";
    case DFNT_INT32: return "DFNT_INT32";
    case DFNT_UINT32: return "DFNT_UINT32";
    case DFNT_FLOAT32: return "DFNT_FLOAT32";
    case DFNT_FLOAT64: return "DFNT_FLOAT64";
    default: return nullptr;
  }
}


// Writes a slab of a field of the product open as file_id (its SWopen identifier) and
// swath_id, by name: see swath_write_slab.
int32_t write_data_set(const swath_descriptor* d, const char* name, int32_t rank, int32_t* start, int32_t* edge,
                       void* data) {
  return swath_write_slab(d->write_file_id, d->write_swath_id, d->name, name, rank, start, edge, data);
}

// The group of a product's attributes, attached here for writing while HDF-EOS holds it too,
// and the names of the attributes in it: a new attribute is made as HDF-EOS makes it, without
// its search of the group table by table on every call. The attach is given back after
// HDF-EOS's own detach has written the group (release_attribute_group), as its detach alone
// would have.
struct attribute_group_of_file {
  int32_t file_id = -1;
  int32_t group = -1;
  std::vector<std::string> names;
};
attribute_group_of_file attribute_group;

void release_attribute_group() {
  if (attribute_group.group != -1) Vdetach(attribute_group.group);
  attribute_group = attribute_group_of_file{};
}

// Writes a new attribute of the product's swath; 1 when the attribute exists already or its
// group cannot be found (the caller writes it through HDF-EOS), -1 on a failure.
int32_t write_new_attribute(const swath_descriptor* d, const char* name, int32_t type, int32_t count, void* data) {
  int32_t hdf_id = -1, sd_id = -1;
  if (EHidinfo(d->write_file_id, &hdf_id, &sd_id) == -1) return 1;
  if (attribute_group.file_id != d->write_file_id) {
    release_attribute_group();
    attribute_group.file_id = d->write_file_id;
    const int32_t ref = Vfind(hdf_id, "Swath Attributes");   // (a product holds one swath)
    attribute_group.group = ref > 0 ? Vattach(hdf_id, ref, "w") : -1;
    const int32_t members = attribute_group.group == -1 ? 0 : Vntagrefs(attribute_group.group);
    for (int32_t k = 0; k < members; ++k) {
      int32_t tag = 0, member = 0;
      char attribute[VSNAMELENMAX + 1];
      if (Vgettagref(attribute_group.group, k, &tag, &member) != -1 && tag == DFTAG_VH &&
          table_name(hdf_id, member, attribute))
        attribute_group.names.emplace_back(attribute);
    }
  }
  if (attribute_group.group == -1) return 1;
  for (const std::string& n : attribute_group.names)
    if (n == name) return 1;
  const int32_t vs = VSattach(hdf_id, -1, "w");
  if (vs == -1) return -1;
  const bool ok = VSsetname(vs, name) != -1 && VSsetclass(vs, "Attr0.0") != -1 &&
                  VSfdefine(vs, "AttrValues", type, count) != -1 && VSsetfields(vs, "AttrValues") != -1 &&
                  VSwrite(vs, static_cast<unsigned char*>(data), 1, FULL_INTERLACE) == 1 &&
                  Vinsert(attribute_group.group, vs) != -1;
  if (VSdetach(vs) == -1 || !ok) return -1;
  attribute_group.names.emplace_back(name);
  return 0;
}

// Writes an attribute of the product's swath.
int32_t write_swath_attribute(swath_descriptor* d, const char* name, int32_t type, int32_t count, void* data) {
  const int32_t status = write_new_attribute(d, name, type, count, data);
  return status != 1 ? status : SWwriteattr(d->write_swath_id, const_cast<char*>(name), type, count, data);
}

void at_exit_close() { swath_close_open_products(); }

// Text of a descriptor's name (a fixed array).
const char* dname(const swath_descriptor* d) { return d->name; }

int32_t define_swath(swath_descriptor* d, const char* file_name) {
  static const char* const module = "write_scanline";
  char why[128];
  if (!product_path_usable(file_name, why, sizeof why)) {
    vesk_msg(SW_PATH_REFUSED, module, file_name, why);
    return -1;
  }
  d->write_file_id = SWopen(file_name, DFACC_CREATE);
  if (d->write_file_id == -1) {
    log_hdf_failure(module, "SWopen", file_name);
    return -1;
  }
  register_open_writer(d, file_name);
  d->write_swath_id = SWcreate(d->write_file_id, d->name);
  if (d->write_swath_id == -1) {
    log_hdf_failure(module, "SWcreate", d->name);
    return -1;
  }
  for (const swath_dim_entry* e = d->dims; e->size != 0; ++e) {
    const int32_t size = e->size < 0 ? d->lines : e->size;
    if (SWdefdim(d->write_swath_id, e->name, size) == -1) {
      log_hdf_failure(module, "SWdefdim", e->name);
      return -1;
    }
  }
  // The geolocation and data fields, each kind defined together (swath_define_data_fields).
  const char* geo_dims = dimnames[d->geo_class == GEO_FULL_SWATH ? FC_FULL_SWATH : FC_ALONG_TRACK];
  swath_data_field geo[3];
  for (int i = 0; i < 3; ++i) geo[i] = {d->geo[i].name, geo_dims, d->geo[i].type};
  int32_t failed = -1;
  if (swath_define_geo_fields(d->write_file_id, d->write_swath_id, d->name, geo, 3, &failed) != 0) {
    log_hdf_failure(module, "SWdefgeofield", geo[failed >= 0 ? failed : 0].name);
    return -1;
  }
  // Names and dimension lists of the data fields (a custom-type field's members as
  // "<field>.<member>"), with the call named when one fails.
  struct data_field {
    std::string name, dimlist;
    int32_t type;
    const char* call;
  };
  std::vector<data_field> fields;
  char dimlist[MAX_EXTRA_DIMS * (MAX_NAME_LEN + 1) + 64];
  for (swath_field_entry* f = d->fields; f->name; ++f) {
    if (f->field_class == FC_GRANULE && f->extra_dims[0].dim_size < 1) continue;   // an attribute
    if (f->field_class < 0 || f->field_class > 3) {
      vesk_msg(SW_CLASS, module, f->name, f->field_class);
      vesk_fatal_exit();
    }
    field_dimlist(f, dimlist, sizeof dimlist);
    if (f->type < NT_CUSTOM_BASE) {
      fields.push_back({f->name, dimlist, f->type, "SWdefdatafield"});
      continue;
    }
    const custom_type_entry* t = field_custom_type(f, module);
    for (const custom_member_entry* m = t->members; m->name; ++m) {
      char name[MAX_NAME_LEN + 1];
      std::snprintf(name, sizeof name, "%s.%s", f->name, m->name);
      fields.push_back({name, dimlist, m->type, "SWdefdatafield[custom]"});
    }
  }
  std::vector<swath_data_field> defs;
  defs.reserve(fields.size());
  for (const data_field& f : fields) defs.push_back({f.name.c_str(), f.dimlist.c_str(), f.type});
  if (swath_define_data_fields(d->write_file_id, d->write_swath_id, d->name, defs.data(),
                               static_cast<int32_t>(defs.size()), &failed) != 0) {
    const data_field& f = fields[failed >= 0 ? static_cast<size_t>(failed) : 0];
    log_hdf_failure(module, f.call, f.name.c_str());
    return -1;
  }
  if (swath_detach(d->write_swath_id) == -1) {
    log_hdf_failure(module, "SWdetach", d->name);
    return -1;
  }
  d->write_swath_id = SWattach(d->write_file_id, d->name);
  if (d->write_swath_id == -1) {
    log_hdf_failure(module, "SWattach", d->name);
    return -1;
  }
  char title[sizeof d->name];
  std::memcpy(title, d->name, sizeof title);
  title[sizeof title - 1] = '\0';
  if (SWwriteattr(d->write_swath_id, "SWATH_TITLE= ", NT_CHAR8, static_cast<int32_t>(std::strlen(title) + 1),
                  title) == -1) {
    log_hdf_failure(module, "SWwriteattr", "SWATH_TITLE= ");
    return -1;
  }
  return 0;
}

// Turns HDF's filling of new data sets in the product on or off.
void granule_fill(int32_t file_id, bool on) {
  int32_t hdf_id = -1, sd_id = -1;
  if (file_id != -1 && EHidinfo(file_id, &hdf_id, &sd_id) != -1) SDsetfillmode(sd_id, on ? SD_FILL : SD_NOFILL);
}

// The value HDF fills the unwritten elements of a data set of `type` with (its fill value
// attribute, else the library's default for the type), in `out`.
void hdf_fill_value(int32_t swath_id, const char* name, int32_t type, unsigned char* out) {
  if (SWgetfillvalue(swath_id, const_cast<char*>(name), out) != -1) return;
  switch (type) {
    case NT_INT8:
    case NT_UINT8: {
      const int8_t v = -127;
      std::memcpy(out, &v, sizeof v);
      break;
    }
    case NT_INT16:
    case NT_UINT16: {
      const int16_t v = -32767;
      std::memcpy(out, &v, sizeof v);
      break;
    }
    case NT_INT32:
    case NT_UINT32: {
      const int32_t v = -2147483647;
      std::memcpy(out, &v, sizeof v);
      break;
    }
    case NT_FLOAT32: {
      const float v = 9.9692099683868690e+36f;
      std::memcpy(out, &v, sizeof v);
      break;
    }
    case NT_FLOAT64: {
      const double v = 9.9692099683868690e+36;
      std::memcpy(out, &v, sizeof v);
      break;
    }
    default:
      std::memset(out, 0, static_cast<size_t>(swath::plain_type_size(type)));
      break;
  }
}

// Lines of a field too large to buffer for the granule that are written together after its
// line 1, a block of at most max_block_bytes: each HDF call writes as many. 1 (line by line)
// when a line is larger, or the granule too short for blocks.
int32_t block_lines(int64_t line_bytes, int32_t lines) {
  if (line_bytes < 1 || lines < 3) return 1;
  return static_cast<int32_t>(std::clamp<int64_t>(max_block_bytes / line_bytes, 1, lines - 1));
}

// Writes HDF's fill value into lines first..last (from 0) of a data set written line by line
// (made without filling), `line_bytes` bytes of `elem`-byte elements of `type` a line, several
// lines a call through the line work area.
void fill_lines(int32_t swath_id, const char* name, int32_t type, int32_t elem, int32_t rank, const int32_t* edge,
                int64_t line_bytes, int32_t first, int32_t last, const char* module) {
  if (first > last || line_bytes < 1) return;
  unsigned char value[8] = {};
  hdf_fill_value(swath_id, name, type, value);
  unsigned char* area = line_area();
  const int64_t per_call = std::max<int64_t>(1, MAX_LINE_FIELD_BYTES / line_bytes);
  const int64_t lines = std::min<int64_t>(per_call, last - first + 1);
  for (int64_t i = 0; i < lines * line_bytes; i += elem) std::memcpy(area + i, value, static_cast<size_t>(elem));
  int32_t start[SW_RANK_MAX] = {}, count[SW_RANK_MAX] = {};
  for (int32_t r = 0; r < rank && r < SW_RANK_MAX; ++r) count[r] = edge[r];
  for (int32_t line = first; line <= last; line += static_cast<int32_t>(lines)) {
    start[0] = line;
    count[0] = static_cast<int32_t>(std::min<int64_t>(lines, last - line + 1));
    if (SWwritefield(swath_id, const_cast<char*>(name), start, nullptr, count, area) == -1) {
      log_hdf_failure(module, "SWwritefield", name);
      return;
    }
  }
}

}  // namespace

namespace swath {

void register_open_writer(swath_descriptor* d, const char* file_name) {
  for (int i = 0; i < n_open_writers; ++i)
    if (open_writers[i].d == d) {
      std::snprintf(open_writers[i].file, sizeof open_writers[i].file, "%s", file_name);
      return;
    }
  if (n_open_writers < OPEN_WRITERS_MAX) {
    open_writers[n_open_writers] = open_writer{};
    open_writers[n_open_writers].d = d;
    std::snprintf(open_writers[n_open_writers].file, sizeof open_writers[n_open_writers].file, "%s", file_name);
    ++n_open_writers;
  }
  if (!exit_hook_installed) {
    // Installed after the first HDF open, so that it runs before the library's own clean-up.
    std::atexit(at_exit_close);
    exit_hook_installed = true;
  }
}

void unregister_open_writer(swath_descriptor* d) {
  for (int i = 0; i < n_open_writers; ++i)
    if (open_writers[i].d == d) {
      // (A file opened later may have the same identifier.)
      field_tables.clear();
      for (double*& b : open_writers[i].geo_buf) {
        std::free(b);
        b = nullptr;
      }
      open_writers[i] = open_writers[n_open_writers - 1];
      --n_open_writers;
      return;
    }
}

bool writer_open(const swath_descriptor* d) {
  for (int i = 0; i < n_open_writers; ++i)
    if (open_writers[i].d == d) return true;
  return false;
}

const char* open_writer_file(const swath_descriptor* d) {
  for (int i = 0; i < n_open_writers; ++i)
    if (open_writers[i].d == d) return open_writers[i].file;
  return "";
}

void release_write_buffers(swath_descriptor* d) {
  for (swath_field_entry* f = d->fields; f && f->name; ++f) {
    std::free(f->write_buf);
    f->write_buf = nullptr;
    f->reserved2 = 0;
  }
}

void close_unfinished_writer(swath_descriptor* d) {
  static const char* const module = "swath_close_open_products";
  const char* file = open_writer_file(d);
  vesk_msg(SW_UNFINISHED_WRITE, module, dname(d), file, d->write_line, d->lines);
  if (d->write_swath_id != -1) {
    // Fields buffered for the granule hold the lines written so far: write them, into data
    // sets filled first as a finished granule's are not. Data sets written line by line, or a
    // block of lines at a time (the lines of the last block written now), were made without
    // filling: their unwritten lines get HDF's fill value. (A one-dimensional field is a table
    // HDF-EOS filled when it made it.)
    granule_fill(d->write_file_id, true);
    line_shape s;
    auto write_lines = [&](swath_field_entry* f) {
      field_line_shape(f, d, 1, module, &s);
      // The lines a buffer of a block holds, not yet written (a granule's buffer holds every
      // line so far; a field without a buffer holds none).
      const bool block = f->write_buf && f->reserved2 > 0 && f->reserved2 < d->lines;
      const int32_t held = !f->write_buf ? 0 : block ? (d->write_line - 1) % f->reserved2 : d->write_line;
      if (held > 0) {
        s.start[0] = d->write_line - held;
        s.edge[0] = held;
        if (SWwritefield(d->write_swath_id, f->name, s.start, nullptr, s.edge, f->write_buf) == -1)
          log_hdf_failure(module, "SWwritefield", f->name);
      }
      if ((!f->write_buf || block) && s.rank >= 2)
        fill_lines(d->write_swath_id, f->name, f->type, s.elem, s.rank, s.edge, s.line_bytes, d->write_line,
                   d->lines - 1, module);
    };
    for (swath_field_entry* f = d->fields; f && f->name; ++f) {
      if (d->write_line < 1 || f->field_class == FC_GRANULE) continue;
      if (f->type < NT_CUSTOM_BASE) {
        write_lines(f);
        continue;
      }
      // The members' parts of the field's buffer.
      unsigned char* granule = static_cast<unsigned char*>(f->write_buf);
      for (const custom_member_entry* m = field_custom_type(f, module)->members; m->name; ++m) {
        swath_field_entry member;
        char name[MAX_NAME_LEN + 1];
        member_entry(f, m, &member, name);
        field_line_shape(&member, d, 1, module, &s);
        member.write_buf = granule;
        if (granule) granule += s.line_bytes * d->lines;
        write_lines(&member);
      }
    }
    for (int i = 0; i < n_open_writers; ++i) {
      if (open_writers[i].d != d || d->write_line < 1) continue;
      for (int g = 0; g < 3; ++g) {
        if (!open_writers[i].geo_buf[g]) {
          const int32_t edge[2] = {1, geo_values_per_line(d, g, module)};
          if (edge[1] > 0 && d->geo_class == GEO_FULL_SWATH)
            fill_lines(d->write_swath_id, d->geo[g].name, NT_FLOAT64, 8, 2, edge, int64_t{8} * edge[1],
                       d->write_line, d->lines - 1, module);
          continue;
        }
        int32_t start[2] = {0, 0}, edge[2] = {d->write_line, open_writers[i].geo_n[g]};
        if (SWwritefield(d->write_swath_id, d->geo[g].name, start, nullptr, edge, open_writers[i].geo_buf[g]) == -1)
          log_hdf_failure(module, "SWwritefield", d->geo[g].name);
      }
    }
    if (SWdetach(d->write_swath_id) == -1) log_hdf_failure(module, "SWdetach", dname(d));
    release_attribute_group();
    d->write_swath_id = -1;
  }
  release_write_buffers(d);
  if (d->write_file_id != -1) {
    char why[160];
    if (!product_close(d->write_file_id, why, sizeof why)) {
      log_hdf_failure(module, "SWclose", file);
      vesk_msg(SW_PRODUCT_INCOMPLETE, module, file, why);
    }
    d->write_file_id = -1;
  }
  d->write_line = 0;
  d->write_scansets = 0;
  unregister_open_writer(d);
}

}  // namespace swath

int32_t swath_write_slab(int32_t file_id, int32_t swath_id, const char* swath, const char* field, int32_t rank,
                         int32_t* start, int32_t* edge, void* data) {
  int32_t hdf_id = -1, sd_id = -1;
  if (EHidinfo(file_id, &hdf_id, &sd_id) == -1) return -1;
  const swath_fields_of_file& fields = swath_fields(file_id, hdf_id, swath);
  if (rank < 2) {
    const int32_t table = field_table_ref(fields, field);
    const int32_t vs = table == -1 ? -1 : VSattach(hdf_id, table, "w");
    if (vs == -1) return SWwritefield(swath_id, const_cast<char*>(field), start, nullptr, edge, data);
    const bool ok = VSseek(vs, start[0]) != -1 &&
                    VSwrite(vs, static_cast<unsigned char*>(data), edge[0], FULL_INTERLACE) == edge[0];
    return VSdetach(vs) == -1 || !ok ? -1 : 0;
  }
  const int32_t index = field_data_set_index(fields, sd_id, field);
  const int32_t sds = index == -1 ? -1 : SDselect(sd_id, index);
  if (sds == -1) return -1;
  const int32_t status = SDwritedata(sds, start, nullptr, edge, data);
  return SDendaccess(sds) == -1 ? -1 : status;
}

namespace {

// Defines fields of one kind (0 geolocation, 1 data): see swath_define_data_fields.
int32_t define_fields(int kind, int32_t file_id, int32_t swath_id, const char* swath, const swath_data_field* fields,
                      int32_t n, int32_t* failed) {
  *failed = -1;
  int32_t hdf_id = -1, sd_id = -1;
  bool fast = EHidinfo(file_id, &hdf_id, &sd_id) != -1;
  if (fast && (held_data_group.swath_id != swath_id || held_data_group.group[kind] == -1)) {
    release_data_group();
    held_data_group.swath_id = swath_id;
    held_data_group.file_id = file_id;
    // The swath's group of data fields, attached for writing while HDF-EOS holds it too (the
    // attach shares it), with the groups attached to find it: given back after HDF-EOS's
    // detach has written them (swath_detach).
    field_groups(hdf_id, swath, "w", &held_data_group.group[0], &held_data_group.group[1], &held_data_group.attached);
  }
  const int32_t group_vg = fast ? held_data_group.group[kind] : -1;
  fast = group_vg != -1;
  swath_metadata m;
  bool have_metadata = false;
  std::vector<unsigned char> zeros;
  std::vector<std::pair<std::string, int32_t>> dims;
  for (int32_t i = 0; i < n; ++i) {
    const swath_data_field& f = fields[i];
    if (fast && !have_metadata) {
      have_metadata = read_swath_metadata(sd_id, swath, &m);
      m.kind = kind;
      fast = have_metadata;
    }
    // A field of a plain name and type along dimensions of the swath, not yet defined, is
    // made here (a one-dimensional field as a table, another as a data set); anything else is
    // left to HDF-EOS.
    const char* type_name = metadata_type_name(f.type);
    const bool here = fast && type_name && plain_name(f.name) &&
                      std::find(m.fields.begin(), m.fields.end(), f.name) == m.fields.end() &&
                      list_dims(m, f.dimlist, &dims);
    const int32_t elem = here ? DFKNTsize(f.type) : 0;
    if (elem <= 0) {
      const bool written = !have_metadata || write_swath_metadata(sd_id, &m);
      have_metadata = false;   // HDF-EOS changes it
      char* name = const_cast<char*>(f.name);
      char* dimlist = const_cast<char*>(f.dimlist);
      if (!written || (kind == 0 ? SWdefgeofield(swath_id, name, dimlist, f.type, HDFE_NOMERGE)
                                 : SWdefdatafield(swath_id, name, dimlist, f.type, HDFE_NOMERGE)) == -1) {
        *failed = i;
        return -1;
      }
      continue;
    }
    bool ok = true;
    std::string dim_text;
    if (dims.size() == 1) {
      // The table, filled with zeros, in the swath's group of the kind, as HDF-EOS makes it.
      const int32_t size = dims[0].second;
      zeros.assign(static_cast<size_t>(size) * static_cast<size_t>(elem), 0);
      const int32_t vs = VSattach(hdf_id, -1, "w");
      ok = vs != -1 && VSsetname(vs, f.name) != -1 && VSfdefine(vs, f.name, f.type, 1) != -1 &&
           VSsetfields(vs, f.name) != -1 && VSwrite(vs, zeros.data(), size, FULL_INTERLACE) == size &&
           Vinsert(group_vg, vs) != -1;
      if (vs != -1 && VSdetach(vs) == -1) ok = false;
    } else {
      // The data set, its dimensions named "<dimension>:<swath>", listed in the swath's group
      // of the kind and held open until the swath is detached, as HDF-EOS makes it.
      int32_t sizes[8];
      for (size_t d = 0; d < dims.size(); ++d) sizes[d] = dims[d].second;
      const int32_t sds = SDcreate(sd_id, f.name, f.type, static_cast<int32_t>(dims.size()), sizes);
      ok = sds != -1;
      if (ok) held_data_group.data_sets.push_back(sds);
      for (size_t d = 0; ok && d < dims.size(); ++d) {
        const std::string dim_name = dims[d].first + ":" + swath;
        const int32_t dim_id = SDgetdimid(sds, static_cast<int32_t>(d));
        ok = dim_id != -1 && SDsetdimname(dim_id, dim_name.c_str()) != -1;
      }
      const int32_t ref = ok ? SDidtoref(sds) : -1;
      ok = ok && ref != -1 && Vaddtagref(group_vg, DFTAG_NDG, ref) != -1;
    }
    if (!ok) {
      *failed = i;
      return -1;
    }
    for (const auto& d : dims) dim_text += (dim_text.empty() ? "\"" : ",\"") + d.first + "\"";
    const int entry_number = ++m.entries[kind];
    const char* k = kFieldKind[kind];
    char entry[1024];
    std::snprintf(entry, sizeof entry,
                  "\t\t\tOBJECT=%s_%d\n\t\t\t\t%sName=\"%s\"\n\t\t\t\tDataType=%s\n"
                  "\t\t\t\tDimList=(%s)\n\t\t\tEND_OBJECT=%s_%d\n",
                  k, entry_number, k, f.name, type_name, dim_text.c_str(), k, entry_number);
    m.pending += entry;
    m.fields.emplace_back(f.name);
  }
  if (have_metadata && !write_swath_metadata(sd_id, &m)) {
    *failed = n - 1;
    return -1;
  }
  return 0;
}

// NaN and infinity never reach a product: they are written as -9999.0 and counted per
// product and field, and each field's count is reported once, when the granule's last line
// is written.
struct nonfinite_count {
  const swath_descriptor* d;
  char name[MAX_NAME_LEN + 1];
  int64_t replaced;
};
std::vector<nonfinite_count> nonfinite_counts;

void replace_nonfinite_written(const swath_descriptor* d, const char* name, int32_t type, void* values, int64_t count) {
  if (!is_float_type(type)) return;
  const int32_t n = replace_nonfinite(type, values, count);
  if (n == 0) return;
  for (nonfinite_count& c : nonfinite_counts)
    if (c.d == d && std::strcmp(c.name, name) == 0) {
      c.replaced += n;
      return;
    }
  nonfinite_count c{d, {}, n};
  std::snprintf(c.name, sizeof c.name, "%s", name);
  nonfinite_counts.push_back(c);
}

// Reports (report true) or forgets the counts of the product.
void end_nonfinite_counts(const swath_descriptor* d, bool report) {
  for (size_t i = 0; i < nonfinite_counts.size();) {
    if (nonfinite_counts[i].d != d) {
      ++i;
      continue;
    }
    if (report) {
      const int64_t n = nonfinite_counts[i].replaced;
      vesk_msg(SW_NONFINITE_WRITTEN, "write_scanline", d->name, static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n),
               nonfinite_counts[i].name);
    }
    nonfinite_counts.erase(nonfinite_counts.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace

int32_t swath_define_data_fields(int32_t file_id, int32_t swath_id, const char* swath, const swath_data_field* fields,
                                 int32_t n, int32_t* failed) {
  return define_fields(1, file_id, swath_id, swath, fields, n, failed);
}

int32_t swath_define_geo_fields(int32_t file_id, int32_t swath_id, const char* swath, const swath_data_field* fields,
                                int32_t n, int32_t* failed) {
  return define_fields(0, file_id, swath_id, swath, fields, n, failed);
}

int32_t swath_detach(int32_t swath_id) {
  const int32_t status = SWdetach(swath_id);
  if (held_data_group.swath_id == swath_id) release_data_group();
  return status;
}

void swath_forget_file(int32_t file_id) {
  std::erase_if(field_tables, [file_id](const swath_fields_of_file& f) { return f.file_id == file_id; });
  if (held_data_group.file_id == file_id) release_data_group();
}

void swath_close_open_products() {
  while (n_open_writers > 0) close_unfinished_writer(open_writers[n_open_writers - 1].d);
}

int32_t write_attribute(swath_field_entry* f, swath_descriptor* d) {
  static const char* const module = "write_attribute";
  if (!f->base) {
    vesk_msg(SW_NO_BASE, module, "attribute", f->name, "written");
    return -1;
  }
  const unsigned char* value = static_cast<const unsigned char*>(f->base) + f->offset;
  if (print_LevelEXEC >= 3) {
    char text[64];
    vesk_msg(SW_ATTRIBUTE, module, f->name, value_text(f->type, value, f->text_size > 0 ? f->text_size : 63, text));
  }
  int32_t status;
  if (f->type == NT_CHAR8) {
    // The text with its terminator, never beyond its area.
    const size_t limit = f->text_size > 0 ? static_cast<size_t>(f->text_size) : static_cast<size_t>(MAX_LINE_FIELD_BYTES);
    const char* text = reinterpret_cast<const char*>(value);
    const size_t len = strnlen(text, limit);
    if (len < limit) {
      status = write_swath_attribute(d, f->name, NT_CHAR8, static_cast<int32_t>(len + 1), const_cast<char*>(text));
    } else {
      unsigned char* area = line_area();
      std::memcpy(area, text, limit - 1);
      area[limit - 1] = '\0';
      status = write_swath_attribute(d, f->name, NT_CHAR8, static_cast<int32_t>(limit), area);
    }
  } else if (is_float_type(f->type)) {
    unsigned char copy[8];
    std::memcpy(copy, value, static_cast<size_t>(plain_type_size(f->type)));
    replace_nonfinite_written(d, f->name, f->type, copy, 1);
    status = write_swath_attribute(d, f->name, f->type, 1, copy);
  } else {
    status = write_swath_attribute(d, f->name, f->type, 1, const_cast<unsigned char*>(value));
  }
  if (status == -1) {
    log_hdf_failure(module, "SWwriteattr", f->name);
    return -1;
  }
  return 0;
}

int32_t write_geo(const char* name, double* values, int32_t line, int32_t geo_index, swath_descriptor* d) {
  static const char* const module = "write_geo";
  const int32_t n = geo_values_per_line(d, geo_index, module);
  if (n < 0) return -1;
  const swath_geo_entry& g = d->geo[geo_index];
  const unsigned char* a = static_cast<const unsigned char*>(g.base) + g.offset;
  for (int32_t k = 0; k < n; ++k) std::memcpy(&values[k], a + static_cast<int64_t>(k) * d->footprint_stride, 8);
  replace_nonfinite_written(d, name, NT_FLOAT64, values, n);
  int32_t start[2] = {line - 1, 0};
  int32_t edge[2] = {1, n};
  const int32_t rank = d->geo_class == GEO_FULL_SWATH ? 2 : 1;
  // Whole-granule buffering as for the fields, decided on line 1, when the product is open.
  open_writer* w = nullptr;
  for (int i = 0; i < n_open_writers && !w; ++i)
    if (open_writers[i].d == d) w = &open_writers[i];
  const double* out = values;
  if (w && geo_index >= 0 && geo_index < 3 && line >= 1 && line <= d->lines) {
    double*& buffer = w->geo_buf[geo_index];
    if (line == 1) {
      std::free(buffer);
      buffer = nullptr;
      const int64_t bytes = static_cast<int64_t>(d->lines) * n * static_cast<int64_t>(sizeof(double));
      if (d->lines > 1 && bytes <= max_field_buf) buffer = static_cast<double*>(std::calloc(1, static_cast<size_t>(bytes)));
      w->geo_n[geo_index] = n;
    }
    if (buffer && w->geo_n[geo_index] == n) {
      std::memcpy(buffer + static_cast<int64_t>(line - 1) * n, values, static_cast<size_t>(n) * sizeof(double));
      if (line != d->lines) {
        log_geo_line(module, name, line, values, n);
        return 0;
      }
      start[0] = 0;
      edge[0] = d->lines;
      out = buffer;
    }
  }
  if (write_data_set(d, name, rank, start, edge, const_cast<double*>(out)) == -1) {
    log_hdf_failure(module, "SWwritefield:write_geo", name);
    return -1;
  }
  log_geo_line(module, name, line, values, n);
  return 0;
}

int32_t write_field(int32_t line, swath_field_entry* f, int32_t parent_type, swath_descriptor* d) {
  static const char* const module = "write_field";
  if (!f->base) {
    vesk_msg(SW_NO_BASE, module, "field", f->name, "written");
    return -1;
  }

  if (f->type >= NT_CUSTOM_BASE) {
    bool as_attributes = false;
    const custom_type_entry* t = begin_custom_field(f, module, &as_attributes);
    // The members of a per-line field are buffered for the granule like plain fields, in one
    // buffer of the field, decided on line 1.
    if (line == 1 && parent_type == 0 && !as_attributes && f->field_class != FC_GRANULE) {
      std::free(f->write_buf);
      const int64_t total = member_granule_bytes(f, t, d, module);
      f->write_buf = total > 0 && d->lines > 1 ? std::calloc(1, static_cast<size_t>(total)) : nullptr;
    }
    unsigned char* granule = parent_type == 0 ? static_cast<unsigned char*>(f->write_buf) : nullptr;
    int32_t status = 0;
    for (const custom_member_entry* m = t->members; m->name; ++m) {
      swath_field_entry member;
      char name[MAX_NAME_LEN + 1];
      member_entry(f, m, &member, name);
      if (granule && !as_attributes) {
        line_shape ms;
        field_line_shape(&member, d, line, module, &ms);
        member.write_buf = granule;
        granule += ms.line_bytes * d->lines;
      }
      const int32_t r = as_attributes ? write_attribute(&member, d)
                                      : write_field(line, &member, f->type, d);
      if (r != 0) {
        vesk_msg(SW_MEMBER_FAILED, module, as_attributes ? "write_attribute()" : "write_field()", name);
        status = -1;
      }
    }
    return status;
  }

  line_shape s;
  field_line_shape(f, d, line, module, &s);
  const bool per_line = f->field_class != FC_GRANULE;

  // Whole-granule buffering, decided on line 1; a field too large for it is written a block
  // of lines at a time.
  if (line == 1 && per_line && parent_type == 0) {
    const int64_t granule_bytes = s.line_bytes * d->lines;
    f->reserved2 = d->lines;
    if (!replace_granule_buffer(&f->write_buf, granule_bytes, d->lines > 1, module, f->name)) {
      f->reserved2 = block_lines(s.line_bytes, d->lines);
      if (f->reserved2 > 1) f->write_buf = std::calloc(static_cast<size_t>(f->reserved2), static_cast<size_t>(s.line_bytes));
      if (print_LevelEXEC >= 3) {
        if (f->write_buf)
          vesk_msg(SW_BLOCKS, module, f->name, granule_bytes, max_field_buf, f->reserved2);
        else if (granule_bytes > max_field_buf)
          vesk_msg(SW_NOBUF_SIZE, module, f->name, granule_bytes, max_field_buf);
        else
          vesk_msg(SW_NOBUF_ONE_LINE, module, f->name);
      }
    }
  } else if (line == 1 && print_LevelEXEC >= 3 && !f->write_buf) {
    if (parent_type != 0)
      vesk_msg(SW_NOBUF_MEMBER, module, f->name);
    else
      vesk_msg(SW_NOBUF_CLASS, module, f->name, f->field_class);
  }
  unsigned char* buffer = static_cast<unsigned char*>(f->write_buf);
  // This line's place in the buffer: the granule's line, or its place in a block. Line 1 of a
  // field written in blocks is written alone, so that every data set written during the
  // granule is first written at line 1, in field order, as the file's layout has always been
  // (HDF places a data set's values where the file ends at its first write); the blocks follow
  // it.
  const int32_t block = buffer && parent_type == 0 && f->reserved2 < d->lines ? f->reserved2 : 0;
  const int32_t slot = block == 0 ? line - 1 : line == 1 ? 0 : (line - 2) % block;
  const bool block_full = block == 0 ? line == d->lines : line == 1 || slot + 1 == block || line == d->lines;
  unsigned char* out = buffer ? buffer + static_cast<int64_t>(slot) * s.line_bytes : line_area();

  // Gather.
  const unsigned char* a = static_cast<const unsigned char*>(field_line_base(f)) + f->offset;
  for_each_line_piece(s, parent_type, [&](int64_t record_offset, int64_t line_offset, int64_t bytes) {
    std::memcpy(out + line_offset, a + record_offset, static_cast<size_t>(bytes));
  });
  replace_nonfinite_written(d, f->name, f->type, out, static_cast<int64_t>(s.n) * s.m);
  log_line_values(module, f, line, s, out);

  if (buffer) {
    if (!block_full) return 0;
    s.start[0] = line - 1 - slot;
    s.edge[0] = slot + 1;
    out = buffer;
  }
  if (write_data_set(d, f->name, s.rank, s.start, s.edge, out) == -1) {
    log_hdf_failure(module, "SWwritefield", f->name);
    return -1;
  }
  return 0;
}

int32_t write_scanline(int32_t scanset, int32_t scan, int32_t scansets, int32_t lid, swath_descriptor* d,
                       int32_t form, int32_t scanset_offset, const char* file_name, int32_t* version) {
  static const char* const module = "write_scanline";
  char name[VESK_FILE_NAME_SIZE];
  const int32_t line = begin_scanline(module, d, scanset, scan, scanset_offset, lid, version, name);
  if (vesk_no_filename(name)) {
    vesk_msg(FILE_OPEN, module, name);
    vesk_msg(SW_NO_FILENAME, module, lid, version ? *version : 0);
    vesk_fatal_exit();
  }

  const int32_t lps = d->lines_per_scanset;
  const int32_t lines = lps * scansets;
  if (print_LevelEXEC >= 3) {
    vesk_msg(SW_LINE, module, line);
    vesk_msg(SW_LINES, module, lines);
  }

  // Refuse what cannot belong to the granule: a line outside it, a changed scan-set count,
  // a line of a granule whose line 1 was never written.
  const bool open = writer_open(d);
  if (scan < 1 || scan > lps || line < 1 || line > lines) {
    vesk_msg(SW_LINE_REFUSED, module, dname(d), line, lines);
    return -1;
  }
  if (line > 1 && !open) {
    vesk_msg(SW_NOT_OPEN, module, dname(d), line);
    return -1;
  }
  if (line > 1 && scansets != d->write_scansets) {
    vesk_msg(SW_SCANSETS_CHANGED, module, dname(d), d->write_scansets, scansets, line);
    return -1;
  }
  d->scansets = scansets;
  d->lines = lines;
  scan_params.lines = lines;
  if (line == 1) {
    require_swath_tables(d, module);
    if (open) close_unfinished_writer(d);
    end_nonfinite_counts(d, false);
    d->write_file_id = d->write_swath_id = -1;
    init_met_bounds(&d->bounds);
    if (print_LevelEXEC >= 1) vesk_msg(SW_CREATE, module, "HDF-EOS Swath", name);
    d->write_line = 0;
    d->write_scansets = scansets;
    if (define_swath(d, name) != 0) {
      // Leave nothing half-open behind.
      if (d->write_swath_id != -1) swath_detach(d->write_swath_id);
      release_attribute_group();
      char why[160];
      if (d->write_file_id != -1) product_close(d->write_file_id, why, sizeof why);
      d->write_swath_id = d->write_file_id = -1;
      d->write_scansets = 0;
      unregister_open_writer(d);
      return -1;
    }
  }
  d->write_line = line;
  // Every line of every data set is written (the buffered ones whole on the last line, the
  // others line by line): HDF need not fill them first. (A granule closed unfinished has its
  // unwritten lines filled then.) Filling is turned on again after the last line, as the
  // file's layout has always been.
  if (line == 1) granule_fill(d->write_file_id, false);

  // Geolocation, and the footprints into the metadata bounds.
  double lat[MAX_XTRACK], lon[MAX_XTRACK], tai[MAX_XTRACK];
  int32_t status = write_geo(d->geo[0].name, lat, line, 0, d);
  if (status == 0) status = write_geo(d->geo[1].name, lon, line, 1, d);
  if (status == 0) status = write_geo(d->geo[2].name, tai, line, 2, d);
  if (status != 0) return status;
  const int32_t n_geo = d->geo_class == GEO_FULL_SWATH ? d->xtrack : 1;
  for (int32_t i = 0; i < n_geo; ++i) update_met_bounds(&d->bounds, lat[i], lon[i], tai[i]);

  // Fields.
  int32_t result = 0;
  for (swath_field_entry* f = d->fields; f->name; ++f) {
    int32_t r = 0;
    const char* call = "write_field()";
    switch (f->field_class) {
      case FC_GRANULE:
        if (line != lines) continue;
        if (f->extra_dims[0].dim_size > 0 || f->type >= NT_CUSTOM_BASE) {
          r = write_field(line, f, 0, d);
        } else {
          call = "write_attribute()";
          r = write_attribute(f, d);
        }
        break;
      case FC_ALONG_TRACK:
      case FC_FULL_SWATH:
      case FC_CALIBRATION:
        r = write_field(line, f, 0, d);
        break;
      default:
        vesk_msg(SW_CLASS, module, f->name, f->field_class);
        vesk_fatal_exit();
    }
    if (r != 0) {
      vesk_msg(SW_WRITE_FAILED, module, call, f->name);
      result = -1;
    }
  }

  if (line == lines) {
    granule_fill(d->write_file_id, true);
    end_nonfinite_counts(d, true);
    if (print_LevelEXEC >= 3) vesk_msg(SW_LAST_LINE, module, dname(d));
    release_write_buffers(d);
    const bool detached = SWdetach(d->write_swath_id) != -1;
    release_attribute_group();
    if (!detached) {
      log_hdf_failure(module, "SWdetach", dname(d));
      return -1;
    }
    d->write_swath_id = -1;
    const int32_t fid = d->write_file_id;
    d->write_file_id = -1;
    d->write_line = 0;
    d->write_scansets = 0;
    unregister_open_writer(d);
    char why[160];
    if (!product_close(fid, why, sizeof why)) {
      log_hdf_failure(module, "SWclose", name);
      vesk_msg(SW_PRODUCT_INCOMPLETE, module, name, why);
      return -1;
    }
    write_metadata(d, name, lid);
    if (!product_file_complete(name, why, sizeof why)) {
      vesk_msg(SW_PRODUCT_INCOMPLETE, module, name, why);
      return -1;
    }
  }
  return result;
}
