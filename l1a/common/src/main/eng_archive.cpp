// Infrared engineering summary: the packet archive of the granule and the summary element
// list with its statistics. The elements of a level-0 packet are built in
// eng_archive_packet.cpp; the file is written by eng_archive_write.cpp.
#include "eng_archive.h"

#include <mfhdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "file_lookup.h"
#include "pge.h"
#include "pgs_pc.h"
#include "text_line.h"
#include "vesk_msg.h"

vesk_eng_packet vesk_eng_packets[ENG_MAX_PACKETS];
int32_t num_vesk_eng_packets = 0;
vesk_eng_list_entry vesk_eng_list[ENG_MAX_LIST_ENTRIES];
int32_t num_vesk_eng_list = 0;
int32_t vesk_eng_list_read = 0;

namespace {

// Index of the list by name: open addressing over a power of two of slots, each the first
// list entry (in file order) of its name, -1 when empty. Built once when the list is read.
constexpr uint32_t kIndexSlots = 2048;
static_assert(kIndexSlots >= 2 * ENG_MAX_LIST_ENTRIES && (kIndexSlots & (kIndexSlots - 1)) == 0,
              "list index size");
int16_t list_index[kIndexSlots];

// Hash of a name of at most ENG_LIST_NAME_SIZE characters (FNV-1a).
uint32_t name_hash(const char* name) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < ENG_LIST_NAME_SIZE && name[i] != '\0'; ++i)
    h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
  return h;
}

// Slot of `name` in the index: the one holding its entry, or the empty one where it goes.
uint32_t index_slot(const char* name) {
  uint32_t slot = name_hash(name) & (kIndexSlots - 1);
  while (list_index[slot] >= 0 && std::strncmp(vesk_eng_list[list_index[slot]].name, name, ENG_LIST_NAME_SIZE) != 0)
    slot = (slot + 1) & (kIndexSlots - 1);
  return slot;
}

// First list entry named `name`, or -1.
int32_t find_list_entry(const char* name) { return list_index[index_slot(name)]; }

void build_list_index() {
  std::fill(std::begin(list_index), std::end(list_index), int16_t{-1});
  for (int32_t i = 0; i < num_vesk_eng_list; ++i) {
    const uint32_t slot = index_slot(vesk_eng_list[i].name);
    if (list_index[slot] < 0) list_index[slot] = static_cast<int16_t>(i);
  }
}

// Element storage of the archived packets: blocks holding the elements of many packets,
// released with the archive, instead of one allocation per packet (zeroed memory: the
// elements are plain data).
constexpr size_t kBlockElements = 16384;
static_assert(std::is_trivially_default_constructible_v<vesk_eng_element>);
struct free_delete {
  void operator()(vesk_eng_element* p) const { std::free(p); }
};
struct element_block {
  std::unique_ptr<vesk_eng_element[], free_delete> data;
  size_t size = 0;
  size_t used = 0;
};
std::vector<element_block> element_blocks;

// Room for n elements (at least one), or null when memory is short.
vesk_eng_element* take_elements(size_t n) {
  n = std::max<size_t>(n, 1);
  if (element_blocks.empty() || element_blocks.back().size - element_blocks.back().used < n) {
    element_block b;
    b.size = std::max(n, kBlockElements);
    b.data.reset(static_cast<vesk_eng_element*>(std::calloc(b.size, sizeof(vesk_eng_element))));
    if (!b.data) return nullptr;
    try {
      element_blocks.push_back(std::move(b));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  element_block& b = element_blocks.back();
  vesk_eng_element* out = b.data.get() + b.used;
  b.used += n;
  return out;
}

void log_element(int32_t packet_number, int32_t index, const vesk_eng_element& e) {
  static const char* const module = "archive_vesk_eng_packet";
  switch (e.type) {
    case ENG_UINT8: vesk_msg(ENG_VALUE_UINT8, module, packet_number, index, e.name, e.value.u8); break;
    case ENG_UINT16: vesk_msg(ENG_VALUE_UINT16, module, packet_number, index, e.name, e.value.u16); break;
    case ENG_UINT32: vesk_msg(ENG_VALUE_UINT32, module, packet_number, index, e.name, e.value.u32); break;
    case ENG_FLOAT32: vesk_msg(ENG_VALUE_FLOAT32, module, packet_number, index, e.name, e.value.f32); break;
    default: vesk_msg(ENG_VALUE_BAD_TYPE, module, packet_number, index, e.name, e.type); break;
  }
}

// Reads one line into buf (at most cap - 2 characters kept, the rest of a longer line read
// and dropped, the line end dropped). False at the end of the file with nothing read; a line
// holding a NUL byte, or a read error, ends the run with its line number.
bool read_line(FILE* fp, char* buf, size_t cap, const char* file, int32_t line_number) {
  size_t n = 0;
  const text_line_status st = text_line_read(fp, buf, cap - 2, text_line_long::cut, &n);
  if (st == TEXT_LINE_END) return false;
  if (st != TEXT_LINE_OK) {
    vesk_msg(ENG_LIST_BAD_LINE, "initialize_sumry", file, line_number, text_line_problem(st));
    vesk_fatal_exit();
  }
  if (n > 0 && buf[n - 1] == '\n') buf[--n] = '\0';
  if (n > 0 && buf[n - 1] == '\r') buf[--n] = '\0';
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

int32_t msg_gen(const char* severity, const char* call, const char* object) {
  vesk_msg(ENG_CALL_FAILED, "msg_gen", severity, call, object);
  const char* text = HEstring(static_cast<hdf_err_code_t>(HEvalue(1)));
  vesk_msg(ENG_HDF_ERROR, "msg_gen", text ? text : "(none)");
  return -1;
}

int32_t archive_vesk_eng_packet(int32_t apid, int32_t edf, int32_t count, const vesk_eng_element* elements,
                                double latitude, double longitude, double tai) {
  static const char* const module = "archive_vesk_eng_packet";
  if (num_vesk_eng_packets >= ENG_MAX_PACKETS) {
    vesk_msg(ENG_ARCHIVE_FULL, module, num_vesk_eng_packets);
    return -1;
  }
  if (count < 0 || (count > 0 && !elements)) count = 0;
  const int32_t number = num_vesk_eng_packets + 1;
  vesk_eng_element* copy = take_elements(static_cast<size_t>(count));
  if (!copy) {
    vesk_msg(ENG_NO_MEMORY, module, number, count);
    return -1;
  }
  if (count > 0) std::memcpy(copy, elements, sizeof(vesk_eng_element) * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) copy[i].name[ENG_NAME_SIZE - 1] = '\0';

  vesk_eng_packet& p = vesk_eng_packets[num_vesk_eng_packets];
  p.apid = apid;
  p.edf = edf;
  p.count = count;
  p.elements = copy;
  p.latitude = latitude;
  p.longitude = longitude;
  p.tai = tai;
  if (print_Level1A >= 2) vesk_msg(ENG_ARCHIVED, module, number, apid, edf, latitude, longitude, tai, count);
  if (print_Level1A >= 3)
    for (int32_t i = 0; i < count; ++i) log_element(number, i, copy[i]);

  if (!vesk_eng_list_read) initialize_sumry(tai);

  for (int32_t i = 0; i < count; ++i) {
    const vesk_eng_element& e = copy[i];
    const int32_t k = find_list_entry(e.name);
    if (k < 0) continue;
    double x = 0.0;
    switch (e.type) {
      case ENG_UINT8: x = e.value.u8; break;
      case ENG_UINT16: x = e.value.u16; break;
      case ENG_UINT32: x = e.value.u32; break;
      case ENG_FLOAT32: x = e.value.f32; break;
      default:
        vesk_msg(ENG_VALUE_BAD_TYPE, module, number, i, e.name, e.type);
        continue;
    }
    ueng_fill(&vesk_eng_list[k].stats, x, 0, 0);
  }

  ++num_vesk_eng_packets;
  return 0;
}

void initialize_sumry(double tai) {
  static const char* const module = "initialize_sumry";
  int32_t version = 0;
  if (get_vers_by_tai(ENG_ELEMENT_LIST_LID, &version, tai) != 1 || version < 1) {
    char object[128];
    std::snprintf(object, sizeof object, "Couldn't get file name for LID %u tai %f",
                  static_cast<unsigned>(ENG_ELEMENT_LIST_LID), tai);
    msg_gen("ERROR", "get_vers_by_tai", object);
    vesk_fatal_exit();
  }
  char name[VESK_FILE_NAME_SIZE];
  int32_t v = version;
  vesk_file_name_by_version(ENG_ELEMENT_LIST_LID, name, &v);
  FILE* fp = nullptr;
  if (PGS_IO_Gen_Open(ENG_ELEMENT_LIST_LID, PGSd_IO_Gen_Read, &fp, version) != 0 || !fp) {
    msg_gen("ERROR", "PGS_IO_Gen_Open", name);
    vesk_fatal_exit();
  }

  // The header line, whatever its length, then one entry per line.
  char line[ENG_LIST_HEADER_MAX + 2];
  num_vesk_eng_list = 0;
  int32_t line_number = 1;
  if (read_line(fp, line, sizeof line, name, line_number)) {
    while (read_line(fp, line, sizeof line, name, line_number + 1)) {
      ++line_number;
      const char* p = line;
      while (is_blank(*p)) ++p;
      if (*p == '\0') continue;   // blank line
      const char* name_start = p;
      while (*p && !is_blank(*p)) ++p;
      const size_t name_len = static_cast<size_t>(p - name_start);
      if (name_len > static_cast<size_t>(ENG_LIST_NAME_SIZE - 1)) {
        vesk_msg(ENG_LIST_LONG_NAME, module, name, line_number, ENG_LIST_NAME_SIZE - 1);
        vesk_fatal_exit();
      }
      while (is_blank(*p)) ++p;
      if (*p == '\0') {
        vesk_msg(ENG_LIST_ONE_ITEM, module, name, line_number, 1);
        vesk_fatal_exit();
      }
      if (num_vesk_eng_list >= ENG_MAX_LIST_ENTRIES) {
        vesk_msg(ENG_LIST_TOO_LONG, module, name, ENG_MAX_LIST_ENTRIES);
        vesk_fatal_exit();
      }
      vesk_eng_list_entry& entry = vesk_eng_list[num_vesk_eng_list++];
      std::memset(&entry, 0, sizeof entry);
      std::memcpy(entry.name, name_start, name_len);
      std::memcpy(entry.text, p, strnlen(p, ENG_LIST_TEXT_SIZE - 1));
      ueng_init(&entry.stats);
    }
  }

  if (PGS_IO_Gen_Close(fp) != 0) msg_gen("Warning", "PGS_IO_Gen_Close", name);
  if (num_vesk_eng_list == 0) {
    vesk_msg(ENG_LIST_EMPTY, module, name);
    vesk_fatal_exit();
  }

  build_list_index();
  vesk_eng_list_read = 1;
}

void vesk_eng_archive_reset() {
  for (int32_t i = 0; i < num_vesk_eng_packets; ++i) vesk_eng_packets[i] = vesk_eng_packet{};
  element_blocks.clear();
  num_vesk_eng_packets = 0;
  num_vesk_eng_list = 0;
  vesk_eng_list_read = 0;
}
