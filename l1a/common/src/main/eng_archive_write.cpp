// Infrared engineering summary, second half: the engineering summary file (7130). The
// archived packets are grouped by format; each format becomes one swath holding every
// element of every packet of the format, and the swath "Sum_VESK_Eng" holds the statistics of
// the listed elements over the granule. The file is always closed; it gets its inventory
// metadata when every HDF-EOS call succeeded.
#include <mfhdf.h>
// (the HDF-EOS header needs the HDF4 one first)
#include <HdfEosDef.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "eng_archive.h"
#include "file_lookup.h"
#include "l1a_records.h"
#include "l1a_tables.h"
#include "met_bounds.h"
#include "metadata.h"
#include "pge.h"
#include "swath_direct.h"
#include "swath_io.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// A listed summary file that cannot be written whole ends the run.
[[noreturn]] void summary_failed(const char* file, const char* why) {
  vesk_msg(ENG_SUMMARY_FAILED, "write_vesk_eng_archive", file, why);
  vesk_fatal_exit();
}

constexpr const char* kModule = "write_vesk_eng_archive";
constexpr const char* kSummarySwath = "Sum_VESK_Eng";
// Status codes: status_codes.h (msg/l1a_tables.msgdef).

// One packet format of the file.
struct eng_group {
  int32_t apid;
  int32_t edf;
  int32_t kind;       // 1 for 414 and 416, 2 for 415 and 417, 0 for 511 and 525
  int32_t flexible;   // 1 for 416 and 417
  int32_t num_packets;
  int32_t packets[ENG_MAX_PACKETS];   // archive indices
};

eng_group groups[ENG_MAX_GROUPS];
int32_t num_groups = 0;
met_bounds eng_bounds;

bool fixed_apid(int32_t apid) { return apid == 414 || apid == 415 || apid == 511 || apid == 525; }
bool flexible_apid(int32_t apid) { return apid == 416 || apid == 417; }

int32_t hdf_type(int32_t type) {
  switch (type) {
    case ENG_UINT8: return DFNT_UINT8;
    case ENG_UINT16: return DFNT_UINT16;
    case ENG_UINT32: return DFNT_UINT32;
    case ENG_FLOAT32: return DFNT_FLOAT32;
    default: return DFNT_UINT16;
  }
}

int32_t element_size(int32_t type) {
  switch (type) {
    case ENG_UINT8: return 1;
    case ENG_UINT32:
    case ENG_FLOAT32: return 4;
    default: return 2;
  }
}

// Element layout of a new format from its first packet: every repeated name becomes one
// chain, whose first element counts the occurrences.
void set_layout(vesk_eng_element* e, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    e[i].count = 1;
    e[i].next = -1;
    e[i].linked = 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (e[i].linked || e[i].name[0] == '\0') continue;
    int32_t prev = i;
    for (int32_t j = i + 1; j < n; ++j) {
      if (e[j].linked || std::strncmp(e[i].name, e[j].name, ENG_NAME_SIZE) != 0) continue;
      ++e[i].count;
      e[prev].next = j;
      e[i].linked = 1;
      e[j].linked = 1;
      prev = j;
    }
  }
}

// Whether element j of the first packet defines a field: a named element that is not a
// later occurrence of a repeated name (those are written through the first one's chain).
bool defines_field(const vesk_eng_element& e) { return e.name[0] != '\0' && (!e.linked || e.count > 1); }

// Sorts the archive into formats. Returns the number of formats.
int32_t build_groups() {
  num_groups = 0;
  for (int32_t k = 0; k < num_vesk_eng_packets; ++k) {
    vesk_eng_packet& p = vesk_eng_packets[k];
    const bool fixed = fixed_apid(p.apid);
    if (!fixed && !flexible_apid(p.apid)) {
      if (print_Level1A >= 1) vesk_msg(ENG_UNKNOWN_APID, kModule, k + 1, p.apid);
      continue;
    }
    if (fixed) p.edf = 0;
    eng_group* g = nullptr;
    for (int32_t i = 0; i < num_groups; ++i)
      if (groups[i].apid == p.apid && groups[i].edf == p.edf) g = &groups[i];
    if (g) {
      if (g->num_packets >= ENG_MAX_PACKETS) {
        vesk_msg(ENG_GROUP_FULL, kModule, g->apid, g->edf, g->num_packets, k + 1);
        continue;
      }
      g->packets[g->num_packets++] = k;
      continue;
    }
    if (num_groups >= ENG_MAX_GROUPS) {
      vesk_msg(ENG_TOO_MANY_GROUPS, kModule, ENG_MAX_GROUPS, k + 1, p.apid, p.edf);
      continue;
    }
    g = &groups[num_groups++];
    g->apid = p.apid;
    g->edf = p.edf;
    g->kind = (p.apid == 414 || p.apid == 416) ? 1 : (p.apid == 415 || p.apid == 417) ? 2 : 0;
    g->flexible = fixed ? 0 : 1;
    g->num_packets = 1;
    g->packets[0] = k;
    set_layout(p.elements, p.count);
    if (print_Level1A >= 1)
      for (int32_t j = 0; j < p.count; ++j)
        if (p.elements[j].name[0] == '\0') vesk_msg(ENG_EMPTY_NAME, kModule, j, p.apid, p.edf);
  }
  return num_groups;
}

// State of the file being written; every failure goes through fail().
struct writer {
  char file_name[VESK_FILE_NAME_SIZE] = {};
  int32_t fid = -1;
  int32_t swid = -1;
  char swath[64] = {};      // name of the swath attached as swid
  bool failed = false;

  // Logs a failed call and marks the file as failed. Returns false.
  bool fail(const char* call, const char* object) {
    msg_gen("ERROR", call, object);
    failed = true;
    return false;
  }
  bool check(intn status, const char* call, const char* object) {
    return status == -1 ? fail(call, object) : true;
  }
  bool attach(const char* name) {
    swid = SWattach(fid, name);
    std::snprintf(swath, sizeof swath, "%s", name);
    return swid == -1 ? fail("SWattach", name) : true;
  }
  bool detach(const char* swath) {
    const intn s = swath_detach(swid);
    swid = -1;
    return check(s, "SWdetach", swath);
  }
  // Detaches a swath left attached by a failure.
  void release() {
    if (swid != -1) swath_detach(swid);
    swid = -1;
  }
};

// Writes a whole field of n0 x n1 values (n1 0 for a field along one dimension) of the
// attached swath.
bool write_whole(writer& w, const char* field, int32_t n0, int32_t n1, const void* data) {
  int32 start[2] = {0, 0};
  int32 edge[2] = {n0, n1};
  return w.check(swath_write_slab(w.fid, w.swid, w.swath, field, n1 > 0 ? 2 : 1, start, edge,
                                  const_cast<void*>(data)),
                 "SWwritefield", field);
}

bool define_geolocation(writer& w, const char* swath) {
  static const swath_data_field geo[] = {
      {"Latitude", "GeoTrack", DFNT_FLOAT64}, {"Longitude", "GeoTrack", DFNT_FLOAT64}, {"Time", "GeoTrack", DFNT_FLOAT64}};
  int32_t failed = -1;
  if (swath_define_geo_fields(w.fid, w.swid, swath, geo, 3, &failed) != 0)
    return w.fail("SWdefgeofield", geo[failed >= 0 ? failed : 0].name);
  return true;
}

// Latitude, longitude and time of the packets of a group, written and added to the bounds.
bool write_geolocation(writer& w, const eng_group& g) {
  std::unique_ptr<double[]> lat(new (std::nothrow) double[g.num_packets]);
  std::unique_ptr<double[]> lon(new (std::nothrow) double[g.num_packets]);
  std::unique_ptr<double[]> tai(new (std::nothrow) double[g.num_packets]);
  if (!lat || !lon || !tai) {
    vesk_msg(L1A_NO_MEMORY, kModule);
    w.failed = true;
    return false;
  }
  for (int32_t i = 0; i < g.num_packets; ++i) {
    const vesk_eng_packet& p = vesk_eng_packets[g.packets[i]];
    lat[i] = p.latitude;
    lon[i] = p.longitude;
    tai[i] = p.tai;
    update_met_bounds(&eng_bounds, p.latitude, p.longitude, p.tai);
  }
  return write_whole(w, "Latitude", g.num_packets, 0, lat.get()) &&
         write_whole(w, "Longitude", g.num_packets, 0, lon.get()) &&
         write_whole(w, "Time", g.num_packets, 0, tai.get());
}

void log_field_values(const char* swath, const vesk_eng_element& e, const uint8_t* buf, int32_t n) {
  if (n < 1 || print_Level1A < 3) return;
  const int32_t type = hdf_type(e.type);
  const int32_t size = element_size(e.type);
  char text[64];
  if (print_Level1A >= 4) {
    vesk_msg(ENG_FIELD_VALUES, kModule, swath, e.name, n);
    for (int32_t i = 0; i < n; ++i)
      vesk_msg(ENG_FIELD_VALUE, kModule, swath, e.name, i, valstr(type, buf + static_cast<size_t>(i) * size, text));
    return;
  }
  vesk_msg(ENG_FIELD_FIRST, kModule, swath, e.name, valstr(type, buf, text));
  vesk_msg(ENG_FIELD_LAST, kModule, swath, e.name, valstr(type, buf + static_cast<size_t>(n - 1) * size, text));
}

// Whether element j of packet p is the element j of the format's first packet (same name
// and type).
bool same_element(const vesk_eng_packet& p, int32_t j, const vesk_eng_element& first) {
  return j < p.count && p.elements[j].type == first.type &&
         std::strncmp(p.elements[j].name, first.name, ENG_NAME_SIZE) == 0;
}

// One swath per format.
bool write_group(writer& w, const eng_group& g) {
  const vesk_eng_packet& first = vesk_eng_packets[g.packets[0]];
  const vesk_eng_element* layout = first.elements;
  char swath[64];
  if (g.flexible)
    std::snprintf(swath, sizeof swath, "APID-%03d.EDF-%d", g.apid, g.edf);
  else
    std::snprintf(swath, sizeof swath, "APID-%03d", g.apid);
  if (print_Level1A >= 2) vesk_msg(ENG_SWATH, kModule, swath, g.num_packets, first.count);

  w.swid = SWcreate(w.fid, swath);
  if (w.swid == -1) return w.fail("SWcreate", swath);
  if (!w.check(SWdefdim(w.swid, "GeoTrack", g.num_packets), "SWdefdim", "GeoTrack")) return false;
  int32_t max_count = 1;
  for (int32_t j = 0; j < first.count; ++j) {
    const vesk_eng_element& e = layout[j];
    if (!defines_field(e) || e.count <= 1) continue;
    char dim[ENG_NAME_SIZE + 8];
    std::snprintf(dim, sizeof dim, "dim_%s", e.name);
    if (!w.check(SWdefdim(w.swid, dim, e.count), "SWdefdim", dim)) return false;
    max_count = std::max(max_count, e.count);
  }
  if (!define_geolocation(w, swath)) return false;
  // The fields, defined together; an element of an unknown type is reported where its
  // definition comes.
  std::unique_ptr<swath_data_field[]> defs(new (std::nothrow) swath_data_field[first.count > 0 ? first.count : 1]);
  std::unique_ptr<char[][ENG_NAME_SIZE + 20]> dims(new (std::nothrow) char[first.count > 0 ? first.count : 1][ENG_NAME_SIZE + 20]);
  if (!defs || !dims) {
    vesk_msg(L1A_NO_MEMORY, kModule);
    w.failed = true;
    return false;
  }
  int32_t n_defs = 0;
  for (int32_t j = 0; j < first.count; ++j) {
    const vesk_eng_element& e = layout[j];
    if (!defines_field(e)) continue;
    if (e.count > 1)
      std::snprintf(dims[n_defs], sizeof dims[n_defs], "GeoTrack,dim_%s", e.name);
    else
      std::snprintf(dims[n_defs], sizeof dims[n_defs], "GeoTrack");
    defs[n_defs] = {e.name, dims[n_defs], hdf_type(e.type)};
    ++n_defs;
  }
  int32_t failed = -1;
  const int32_t defined = swath_define_data_fields(w.fid, w.swid, swath, defs.get(), n_defs, &failed);
  for (int32_t j = 0, k = 0; j < first.count && (defined == 0 || k <= failed); ++j) {
    const vesk_eng_element& e = layout[j];
    if (!defines_field(e)) continue;
    ++k;
    if (e.type < ENG_UINT8 || e.type > ENG_FLOAT32) vesk_msg(ENG_BAD_TYPE, kModule, e.name, g.apid, g.edf, e.type);
  }
  if (defined != 0) return w.fail("SWdefdatafield", defs[failed >= 0 ? failed : 0].name);
  if (!w.detach(swath) || !w.attach(swath)) return false;
  if (!write_geolocation(w, g)) return false;

  // A later packet whose elements differ from the first packet's (the carry-out values after
  // a change of file) gets fill where its element is not the one of the layout.
  for (int32_t i = 1; i < g.num_packets; ++i) {
    const vesk_eng_packet& p = vesk_eng_packets[g.packets[i]];
    int32_t fills = 0;
    for (int32_t j = 0; j < first.count; ++j)
      if (defines_field(layout[j]))
        for (int32_t k = j; k >= 0; k = layout[k].next)
          if (!same_element(p, k, layout[k])) ++fills;
    if (fills > 0 || p.count != first.count)
      vesk_msg(ENG_LAYOUT_MISMATCH, kModule, g.packets[i] + 1, p.apid, p.edf, p.count, first.count, fills);
  }

  // Values of one field: for each packet, the element and its further occurrences.
  const size_t buf_size = static_cast<size_t>(g.num_packets) * static_cast<size_t>(max_count) * 4;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[buf_size]);
  if (!buf) {
    vesk_msg(L1A_NO_MEMORY, kModule);
    w.failed = true;
    return false;
  }
  for (int32_t j = 0; j < first.count; ++j) {
    const vesk_eng_element& e = layout[j];
    if (!defines_field(e)) continue;
    const int32_t size = element_size(e.type);
    uint8_t fill[8];
    type_fill(hdf_type(e.type), fill);
    std::memset(buf.get(), 0, buf_size);
    uint8_t* out = buf.get();
    for (int32_t i = 0; i < g.num_packets; ++i) {
      const vesk_eng_packet& p = vesk_eng_packets[g.packets[i]];
      for (int32_t k = j; k >= 0; k = layout[k].next) {
        std::memcpy(out, same_element(p, k, layout[k]) ? p.elements[k].value.bytes : fill, static_cast<size_t>(size));
        out += size;
      }
    }
    log_field_values(swath, e, buf.get(), g.num_packets * e.count);
    if (!write_whole(w, e.name, g.num_packets, e.count > 1 ? e.count : 0, buf.get())) return false;
  }
  return w.detach(swath);
}

// A one-number swath attribute.
template <class T>
struct number_attr {
  const char* name;
  const T* value;
};

template <class T, size_t N>
bool write_number_attrs(writer& w, int32_t type, const number_attr<T> (&attrs)[N]) {
  for (const number_attr<T>& a : attrs)
    if (!w.check(SWwriteattr(w.swid, a.name, type, 1, const_cast<T*>(a.value)), "SWwriteattr", a.name)) return false;
  return true;
}

// The statistics swath over the packets of the 414 format.
bool write_summary(writer& w, const eng_group& g) {
  const int32_t n = num_vesk_eng_list;
  w.swid = SWcreate(w.fid, kSummarySwath);
  if (w.swid == -1) return w.fail("SWcreate", kSummarySwath);
  if (!w.check(SWdefdim(w.swid, "GeoTrack", g.num_packets), "SWdefdim", "GeoTrack"))
    return false;
  // An empty element list has no statistics fields (a dimension of size 0 would be
  // unlimited).
  if (n > 0) {
    if (!w.check(SWdefdim(w.swid, "Params", n), "SWdefdim", "Params")) return false;
    if (!w.check(SWdefdim(w.swid, "StrLen", ENG_LIST_NAME_SIZE), "SWdefdim", "StrLen"))
      return false;
  }
  if (!define_geolocation(w, kSummarySwath)) return false;
  struct field_def {
    const char* name;
    int32_t type;
    const char* dims;
  };
  static const field_def fields[] = {
      {"mnemonic", DFNT_CHAR8, "Params,StrLen"}, {"min", DFNT_FLOAT32, "Params"}, {"max", DFNT_FLOAT32, "Params"},
      {"mean", DFNT_FLOAT32, "Params"},          {"dev", DFNT_FLOAT32, "Params"}, {"num", DFNT_INT32, "Params"},
      {"num_bad", DFNT_INT32, "Params"},
  };
  if (n > 0) {
    swath_data_field defs[std::size(fields)];
    for (size_t i = 0; i < std::size(fields); ++i) defs[i] = {fields[i].name, fields[i].dims, fields[i].type};
    int32_t failed = -1;
    if (swath_define_data_fields(w.fid, w.swid, kSummarySwath, defs, static_cast<int32_t>(std::size(defs)), &failed) != 0)
      return w.fail("SWdefdatafield", defs[failed >= 0 ? failed : 0].name);
  }
  if (!w.detach(kSummarySwath) || !w.attach(kSummarySwath)) return false;
  if (!write_geolocation(w, g)) return false;

  if (n > 0) {
    std::unique_ptr<char[]> names(new (std::nothrow) char[static_cast<size_t>(n) * ENG_LIST_NAME_SIZE]());
    std::unique_ptr<float[]> vals(new (std::nothrow) float[static_cast<size_t>(n) * 4]);
    std::unique_ptr<int32_t[]> nums(new (std::nothrow) int32_t[static_cast<size_t>(n) * 2]);
    if (!names || !vals || !nums) {
      vesk_msg(L1A_NO_MEMORY, kModule);
      w.failed = true;
      return false;
    }
    float* mins = vals.get();
    float* maxs = mins + n;
    float* means = maxs + n;
    float* devs = means + n;
    int32_t* num = nums.get();
    int32_t* num_bad = num + n;
    for (int32_t i = 0; i < n; ++i) {
      vesk_eng_list_entry& e = vesk_eng_list[i];
      ueng_finish(&e.stats);
      std::memcpy(&names[static_cast<size_t>(i) * ENG_LIST_NAME_SIZE], e.name,
                  strnlen(e.name, ENG_LIST_NAME_SIZE));
      mins[i] = e.stats.min;
      maxs[i] = e.stats.max;
      means[i] = e.stats.mean;
      devs[i] = e.stats.dev;
      num[i] = e.stats.num;
      num_bad[i] = e.stats.num_bad;
    }
    if (!write_whole(w, "mnemonic", n, ENG_LIST_NAME_SIZE, names.get()) ||
        !write_whole(w, "min", n, 0, mins) || !write_whole(w, "max", n, 0, maxs) ||
        !write_whole(w, "mean", n, 0, means) || !write_whole(w, "dev", n, 0, devs) ||
        !write_whole(w, "num", n, 0, num) || !write_whole(w, "num_bad", n, 0, num_bad))
      return false;
  }

  // Granule attributes of the infrared granule header.
  const granhdr_common& h = granhdr_vesk.head;
  const number_attr<int16_t> shorts[] = {{"LatGranuleCen", &h.LatGranuleCen},
                                         {"LonGranuleCen", &h.LonGranuleCen},
                                         {"LocTimeGranuleCen", &h.LocTimeGranuleCen}};
  if (!write_number_attrs(w, DFNT_INT16, shorts)) return false;
  const struct {
    const char* name;
    const char* text;
  } texts[] = {{"DayNightFlag", h.DayNightFlag}, {"AutomaticQAFlag", h.AutomaticQAFlag}, {"node_type", h.node_type}};
  for (const auto& a : texts) {
    char text[GRANHDR_TEXT + 1] = {};
    std::memcpy(text, a.text, strnlen(a.text, GRANHDR_TEXT));
    const int32_t count = static_cast<int32_t>(std::strlen(text)) + 1;
    if (!w.check(SWwriteattr(w.swid, a.name, DFNT_CHAR8, count, text), "SWwriteattr", a.name))
      return false;
  }
  const number_attr<int32_t> ints[] = {{"NumLandSurface", &h.NumLandSurface},
                                       {"NumOceanSurface", &h.NumOceanSurface},
                                       {"granule_number", &h.granule_number}};
  if (!write_number_attrs(w, DFNT_INT32, ints)) return false;
  return w.detach(kSummarySwath);
}

// The granule is done: the archive is released and the element list forgotten (a further
// granule of the process reads the list valid at its own first packet).
void release_archive() {
  vesk_eng_archive_reset();
  num_groups = 0;
}

}  // namespace

int32_t write_vesk_eng_archive() {
  if (num_vesk_eng_packets == 0) {
    if (print_Level1A >= 2) vesk_msg(ENG_NO_PACKETS, kModule);
    return 0;
  }
  if (build_groups() == 0) {
    if (print_Level1A >= 2)
      vesk_msg(ENG_NO_GROUPS, kModule);
    else
      vesk_msg(ENG_NOT_WRITTEN, kModule, "no archived packet has an engineering format, no file written");
    release_archive();
    return 0;
  }

  writer w;
  global_version = gran_count;
  int32_t version = global_version;
  vesk_file_name_by_version(ENG_SUMMARY_LID, w.file_name, &version);
  // Without a listed output file nothing is created (the name would be the lookup's text).
  if (vesk_no_filename(w.file_name)) {
    msg_gen("ERROR", "SWopen", w.file_name);
    release_archive();
    return -1;
  }
  // A product that is listed but cannot be written whole ends the run; nothing is created
  // over a path that is not a regular file (the library would remove it).
  char refused[128];
  if (!product_path_usable(w.file_name, refused, sizeof refused)) summary_failed(w.file_name, refused);
  w.fid = SWopen(w.file_name, DFACC_CREATE);
  if (w.fid == -1) {
    msg_gen("ERROR", "SWopen", w.file_name);
    summary_failed(w.file_name, "it cannot be created");
  }
  eng_bounds = met_bounds{};
  init_met_bounds(&eng_bounds);

  const eng_group* group414 = nullptr;
  for (int32_t i = 0; i < num_groups && !w.failed; ++i) {
    if (!write_group(w, groups[i])) break;
    if (groups[i].apid == 414) group414 = &groups[i];
  }

  if (!w.failed) {
    if (!group414) {
      vesk_msg(ENG_NOT_WRITTEN, kModule, "no APID 414 packet, no statistics swath \"Sum_VESK_Eng\"");
    } else {
      eng_bounds = met_bounds{};
      init_met_bounds(&eng_bounds);
      write_summary(w, *group414);
    }
  }

  w.release();
  char why[160];
  const bool closed = product_close(w.fid, why, sizeof why);
  if (w.failed) summary_failed(w.file_name, "a call of the HDF-EOS library failed");
  if (!closed) {
    msg_gen("ERROR", "SWclose", w.file_name);
    summary_failed(w.file_name, why);
  }
  w.fid = -1;

  {
    // The engineering data formats seen in the granule, as registered for the science product.
    init_met_bounds(&sw1avesk.bounds);
    std::memcpy(eng_bounds.edf_packet1, sw1avesk.bounds.edf_packet1, sizeof eng_bounds.edf_packet1);
    std::memcpy(eng_bounds.edf_packet2, sw1avesk.bounds.edf_packet2, sizeof eng_bounds.edf_packet2);
    std::memcpy(eng_bounds.unprocessed_edf1, sw1avesk.bounds.unprocessed_edf1, sizeof eng_bounds.unprocessed_edf1);
    std::memcpy(eng_bounds.unprocessed_edf2, sw1avesk.bounds.unprocessed_edf2, sizeof eng_bounds.unprocessed_edf2);
    std::memcpy(eng_bounds.edf_mode_name, sw1avesk.bounds.edf_mode_name, sizeof eng_bounds.edf_mode_name);
    write_hdf_metadata(&eng_bounds, ENG_SUMMARY_MCF_LID, w.file_name, &granhdr_vesk, ENG_SUMMARY_LID);
  }
  if (!product_file_complete(w.file_name, why, sizeof why)) summary_failed(w.file_name, why);
  release_archive();
  return 0;
}
