// Checks of an HDF-EOS input file before the libraries are given it (hdf_input_check.h):
// the data-descriptor blocks read straight from the file, the structure metadata read
// through the scientific-data interface once the blocks are known to be sound.
#include "hdf_input_check.h"

#include <fcntl.h>
#include <mfhdf.h>
// mfhdf.h first: the HDF-EOS header needs its types.
#include <HdfEosDef.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned char k_magic[4] = {0x0e, 0x03, 0x13, 0x01};
constexpr int64_t k_block_head = 6;    // number of descriptors (2 bytes), next block (4)
constexpr int64_t k_descriptor = 12;   // tag, reference, offset, length
constexpr uint16_t k_tag_null = 1;     // an empty descriptor
constexpr uint16_t k_tag_vdata_header = 1962;
constexpr uint16_t k_tag_vgroup = 1965;
constexpr uint16_t k_tag_number_type = 106;
constexpr uint16_t k_tag_dimensions = 701;
constexpr uint16_t k_tag_data_group = 720;
constexpr int32_t k_max_chunks = 1000;

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
int32_t be32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

void say(char* why, size_t why_size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void say(char* why, size_t why_size, const char* format, ...) {
  if (!why || why_size == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(why, why_size, format, args);
  va_end(args);
}

bool read_fd(void* source, int64_t offset, void* into, size_t bytes) {
  const int fd = *static_cast<int*>(source);
  auto* p = static_cast<unsigned char*>(into);
  while (bytes > 0) {
    const ssize_t n = pread(fd, p, bytes, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

// --- Structure metadata --------------------------------------------------------------------

struct meta_line {
  std::string key, value;   // "GROUP", "SWATH_1"; "END" with no value
};

std::string trimmed(const char* begin, const char* end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
  return std::string(begin, end);
}

// Quotes and parentheses of a value closed, and something there.
bool value_closed(const std::string& v) {
  if (v.empty()) return false;
  bool quoted = false;
  int depth = 0;
  for (char c : v) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return false;
  }
  return !quoted && depth == 0;
}

bool is_integer(const std::string& v) {
  size_t i = v[0] == '-' ? 1 : 0;
  if (i >= v.size() || v.size() > 11) return false;
  for (; i < v.size(); ++i)
    if (v[i] < '0' || v[i] > '9') return false;
  return true;
}

// One GROUP or OBJECT being read, with what it must hold.
struct open_block {
  bool group;
  std::string name, parent;
  std::vector<std::string> keys, groups;
};

// What a block must hold before its END line.
bool block_complete(const open_block& b, char* why, size_t why_size) {
  auto has_key = [&](const char* k) { return std::find(b.keys.begin(), b.keys.end(), k) != b.keys.end(); };
  auto has_group = [&](const char* g) { return std::find(b.groups.begin(), b.groups.end(), g) != b.groups.end(); };
  std::vector<const char*> keys, groups;
  if (b.group && b.parent == "SwathStructure") {
    keys = {"SwathName"};
    groups = {"Dimension", "DimensionMap", "IndexDimensionMap", "GeoField", "DataField", "MergedFields"};
  } else if (!b.group && b.parent == "Dimension") {
    keys = {"DimensionName", "Size"};
  } else if (!b.group && b.parent == "GeoField") {
    keys = {"GeoFieldName", "DataType", "DimList"};
  } else if (!b.group && b.parent == "DataField") {
    keys = {"DataFieldName", "DataType", "DimList"};
  }
  for (const char* k : keys)
    if (!has_key(k)) {
      say(why, why_size, "%s %s has no %s", b.group ? "group" : "object", b.name.c_str(), k);
      return false;
    }
  for (const char* g : groups)
    if (!has_group(g)) {
      say(why, why_size, "group %s has no group %s", b.name.c_str(), g);
      return false;
    }
  return true;
}

}  // namespace

bool struct_metadata_complete(const char* text, size_t length, char* why, size_t why_size) {
  const char* end = text + length;
  if (const void* nul = std::memchr(text, '\0', length)) end = static_cast<const char*>(nul);
  std::vector<open_block> open;
  std::vector<std::string> top_groups;
  bool ended = false;
  int32_t line_no = 0;
  for (const char* p = text; p < end;) {
    const char* q = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!q) q = end;
    const std::string line = trimmed(p, q);
    p = q < end ? q + 1 : end;
    ++line_no;
    if (line.empty()) continue;
    if (ended) {
      say(why, why_size, "line %d follows the END line", line_no);
      return false;
    }
    if (line == "END") {
      if (!open.empty()) {
        say(why, why_size, "END at line %d inside %s %s", line_no, open.back().group ? "group" : "object",
            open.back().name.c_str());
        return false;
      }
      ended = true;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) {
      say(why, why_size, "line %d is not KEY=VALUE", line_no);
      return false;
    }
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (!value_closed(value)) {
      say(why, why_size, "the value of %s at line %d is not complete", key.c_str(), line_no);
      return false;
    }
    if (key == "GROUP" || key == "OBJECT") {
      if (open.size() >= 64) {
        say(why, why_size, "blocks nested deeper than 64 at line %d", line_no);
        return false;
      }
      open_block b{key == "GROUP", value, open.empty() ? std::string() : open.back().name, {}, {}};
      if (b.group) {
        if (open.empty()) top_groups.push_back(value);
        else open.back().groups.push_back(value);
      }
      open.push_back(std::move(b));
    } else if (key == "END_GROUP" || key == "END_OBJECT") {
      const bool group = key == "END_GROUP";
      if (open.empty() || open.back().group != group || open.back().name != value) {
        say(why, why_size, "%s=%s at line %d closes no open %s of that name", key.c_str(), value.c_str(), line_no,
            group ? "group" : "object");
        return false;
      }
      if (!block_complete(open.back(), why, why_size)) return false;
      open.pop_back();
    } else {
      if (open.empty()) {
        say(why, why_size, "%s at line %d lies outside every group", key.c_str(), line_no);
        return false;
      }
      if (key == "Size" && !is_integer(value)) {
        say(why, why_size, "Size at line %d is not a whole number", line_no);
        return false;
      }
      open.back().keys.push_back(key);
    }
  }
  if (!open.empty()) {
    say(why, why_size, "the text ends inside %s %s", open.back().group ? "group" : "object", open.back().name.c_str());
    return false;
  }
  if (!ended) {
    say(why, why_size, "the text ends without its END line");
    return false;
  }
  for (const char* g : {"SwathStructure", "GridStructure", "PointStructure"})
    if (std::find(top_groups.begin(), top_groups.end(), g) == top_groups.end()) {
      say(why, why_size, "there is no group %s", g);
      return false;
    }
  return true;
}

namespace {

// The library unpacks the head of a vgroup and of a vdata header without measuring it against
// the object's length. Vgroup: the element count, its tags and references (2 bytes each), the
// name and the class (each a 16-bit length and its characters), the extension tag and
// reference. Vdata header: interlace (2), records (4), record size (2), the field count (2),
// four 2-byte values per field (type, size, offset, order), each field's name and the class
// (a 16-bit length and the characters), the extension tag and reference. The text of what
// runs past the end, or null.
const char* names_fault(const std::vector<unsigned char>& o, size_t p, int64_t names) {
  for (int64_t i = 0; i < names; ++i) {
    if (p + 2 > o.size()) return "its names run past its end";
    p += 2 + be16(o.data() + p);
  }
  return p + 4 > o.size() ? "its names run past its end" : nullptr;
}

// A vgroup of a dimension (classes "Dim0.0" and "UDim0.0") holds the vdata of the dimension's
// size, as the library always writes it. Without one the library leaves the dimension out of
// the file's list while it reads the data sets, and a data set naming a dimension it cannot
// find there makes it follow a null dimension (or loop for ever).
// The class of a vgroup whose head is sound.
std::string vgroup_class(const std::vector<unsigned char>& o) {
  const size_t p = 2 + 4 * size_t{be16(o.data())};
  const size_t class_at = p + 2 + be16(o.data() + p);
  return std::string(reinterpret_cast<const char*>(o.data()) + class_at + 2, be16(o.data() + class_at));
}

bool is_dimension_class(const std::string& vclass) { return vclass == "Dim0.0" || vclass == "UDim0.0"; }

const char* vgroup_fault(const std::vector<unsigned char>& o) {
  if (o.size() < 2) return "it is shorter than its element count";
  const size_t n = be16(o.data());
  const size_t p = 2 + 4 * n;
  if (p > o.size()) return "its elements run past its end";
  if (const char* fault = names_fault(o, p, 2)) return fault;
  if (is_dimension_class(vgroup_class(o))) {
    for (size_t i = 0; i < n; ++i)
      if (be16(o.data() + 2 + 2 * i) == k_tag_vdata_header) return nullptr;
    return "it is a dimension without the vdata of its size";
  }
  return nullptr;
}

const char* vdata_fault(const std::vector<unsigned char>& o) {
  if (o.size() < 10) return "it is shorter than its field count";
  const int16_t n = static_cast<int16_t>(be16(o.data() + 8));
  if (n < 0) return "its field count is negative";
  const size_t p = 10 + 8 * static_cast<size_t>(n);
  if (p > o.size()) return "its fields run past its end";
  return names_fault(o, p, int64_t{n} + 1);
}

// A number type (version, type, width in bits, class): the type one of those the
// scientific-data interface reads. The library gives up on any other type while it reads the
// data sets' descriptions, along a path that can free one block twice.
const char* number_type_fault(const std::vector<unsigned char>& o) {
  if (o.size() < 4) return "it is shorter than a number type";
  switch (o[1]) {
    case 3: case 4: case 5: case 6:                       // 8-bit characters, 32- and 64-bit reals
    case 20: case 21: case 22: case 23: case 24: case 25: // 8-, 16- and 32-bit integers
      return nullptr;
    default:
      return "its type is none the library reads";
  }
}

// A dimension record: the rank (2 bytes), the size of each dimension (4), the number type of
// the data (tag and reference, 4) and that of each dimension's scale (4).
const char* dimensions_fault(const std::vector<unsigned char>& o) {
  if (o.size() < 2) return "it is shorter than its rank";
  const int16_t rank = static_cast<int16_t>(be16(o.data()));
  if (rank < 0) return "its rank is negative";
  if (rank > H4_MAX_VAR_DIMS) return "its rank exceeds the library's limit";
  if (6 + 8 * static_cast<size_t>(rank) > o.size()) return "its dimensions run past its end";
  return nullptr;
}

// What an object of a checked tag is called in messages, or null for other tags.
const char* kind_of(uint16_t tag) {
  switch (tag) {
    case k_tag_vgroup: return "vgroup";
    case k_tag_vdata_header: return "vdata header";
    case k_tag_number_type: return "number type";
    case k_tag_dimensions: return "dimension record";
    case k_tag_data_group: return "data group";
    default: return nullptr;
  }
}

// An object's tag and reference as one key.
uint32_t key(uint16_t tag, uint16_t ref) { return uint32_t{tag} << 16 | ref; }

// Tags of the objects the library reads through a vgroup's elements and a data set's
// descriptions: a reference to one of them that is not in the file (with data) makes it give
// up along the path that can free one block twice.
bool followed(uint16_t tag) {
  return tag == k_tag_number_type || tag == k_tag_dimensions || tag == k_tag_vgroup || tag == k_tag_vdata_header;
}

// The references an object holds to objects of those tags: a vgroup's and a data group's
// elements, a dimension record's number types of the data and of each scale.
void named_objects(uint16_t tag, const std::vector<unsigned char>& o, std::vector<uint32_t>& named) {
  const auto add = [&](uint16_t t, uint16_t r) {
    if (followed(t)) named.push_back(key(t, r));
  };
  if (tag == k_tag_vgroup) {
    const size_t n = be16(o.data());
    for (size_t i = 0; i < n; ++i) add(be16(o.data() + 2 + 2 * i), be16(o.data() + 2 + 2 * n + 2 * i));
  } else if (tag == k_tag_data_group) {
    for (size_t at = 0; at + 4 <= o.size(); at += 4) add(be16(o.data() + at), be16(o.data() + at + 2));
  } else if (tag == k_tag_dimensions) {
    const size_t rank = be16(o.data());
    for (size_t i = 0; i <= rank; ++i) {
      const size_t at = 2 + 4 * rank + 4 * i;
      if (be16(o.data() + at) == k_tag_number_type) add(k_tag_number_type, be16(o.data() + at + 2));
    }
  }
}

}  // namespace

bool hdf_dd_blocks_sound(hdf_byte_reader read, void* source, int64_t size, char* why, size_t why_size) {
  std::vector<unsigned char> object;
  unsigned char head[k_block_head];
  std::vector<unsigned char> dds;
  std::vector<int64_t> visited;
  // The objects in the file the library follows references to, and the references.
  std::vector<uint32_t> present, named;
  // Dimension vgroups; the vgroups the file's list of dimensions and data sets (class
  // "CDF0.0") holds, and those the data sets' vgroups (class "Var0.0") name.
  std::vector<uint16_t> dimension_vgroups, listed, used;
  int64_t at = 4;
  while (at != 0) {
    if (at < 4 || at + k_block_head > size) {
      say(why, why_size, "a data-descriptor block begins at byte %lld of a file of %lld bytes",
          static_cast<long long>(at), static_cast<long long>(size));
      return false;
    }
    if (std::find(visited.begin(), visited.end(), at) != visited.end() ||
        static_cast<int64_t>(visited.size()) > size / k_block_head) {
      say(why, why_size, "the data-descriptor blocks come back to byte %lld", static_cast<long long>(at));
      return false;
    }
    visited.push_back(at);
    if (!read(source, at, head, sizeof head)) {
      say(why, why_size, "the data-descriptor block at byte %lld cannot be read", static_cast<long long>(at));
      return false;
    }
    const int64_t n = be16(head);
    const int64_t next = be32(head + 2);
    const int64_t block_end = at + k_block_head + n * k_descriptor;
    if (block_end > size) {
      say(why, why_size, "the data-descriptor block at byte %lld ends at byte %lld beyond the file's %lld bytes",
          static_cast<long long>(at), static_cast<long long>(block_end), static_cast<long long>(size));
      return false;
    }
    dds.resize(static_cast<size_t>(n * k_descriptor));
    if (n > 0 && !read(source, at + k_block_head, dds.data(), dds.size())) {
      say(why, why_size, "the data-descriptor block at byte %lld cannot be read", static_cast<long long>(at));
      return false;
    }
    for (int64_t i = 0; i < n; ++i) {
      const unsigned char* d = dds.data() + i * k_descriptor;
      const uint16_t tag = be16(d);
      if (tag == k_tag_null) continue;
      const int64_t offset = be32(d + 4), length = be32(d + 8);
      // A descriptor of an object without data holds -1 for both, or a length of 0.
      if ((offset == -1 && length == -1) || length == 0) continue;
      if (offset < 0 || length < 0 || offset + length > size) {
        say(why, why_size,
            "data object %d/%d of the block at byte %lld lies at bytes %lld to %lld of a file of %lld bytes",
            static_cast<int>(tag), static_cast<int>(be16(d + 2)), static_cast<long long>(at),
            static_cast<long long>(offset), static_cast<long long>(offset + length), static_cast<long long>(size));
        return false;
      }
      if (followed(tag)) present.push_back(key(tag, be16(d + 2)));
      if (const char* kind = kind_of(tag)) {
        object.resize(static_cast<size_t>(length));
        const char* fault = !read(source, offset, object.data(), object.size()) ? "it cannot be read"
                            : tag == k_tag_vgroup                             ? vgroup_fault(object)
                            : tag == k_tag_vdata_header                       ? vdata_fault(object)
                            : tag == k_tag_number_type                        ? number_type_fault(object)
                            : tag == k_tag_dimensions                         ? dimensions_fault(object)
                                                                              : nullptr;
        if (fault) {
          say(why, why_size, "%s %d at byte %lld: %s", kind, static_cast<int>(be16(d + 2)),
              static_cast<long long>(offset), fault);
          return false;
        }
        named_objects(tag, object, named);
        if (tag == k_tag_vgroup) {
          const std::string vclass = vgroup_class(object);
          const uint16_t ref = be16(d + 2);
          if (is_dimension_class(vclass)) dimension_vgroups.push_back(ref);
          const bool file_list = vclass == "CDF0.0", data_set = vclass == "Var0.0";
          const size_t n = be16(object.data());
          int32_t dimensions = 0;
          for (size_t e = 0; (file_list || data_set) && e < n; ++e)
            if (be16(object.data() + 2 + 2 * e) == k_tag_vgroup) {
              (file_list ? listed : used).push_back(be16(object.data() + 2 + 2 * n + 2 * e));
              dimensions += data_set;
            }
          // The library gathers a data set's dimensions in an array of its rank limit.
          if (dimensions > H4_MAX_VAR_DIMS) {
            say(why, why_size, "vgroup %d at byte %lld: a data set of %d dimensions", static_cast<int>(ref),
                static_cast<long long>(offset), static_cast<int>(dimensions));
            return false;
          }
        }
      }
    }
    at = next;
  }
  // The library looks a data set's dimensions up among those of the file's list, and follows
  // a null dimension when one is not there.
  std::sort(listed.begin(), listed.end());
  // Every vgroup a data set's vgroup holds is taken for one of its dimensions.
  for (const uint16_t ref : used)
    if (std::find(dimension_vgroups.begin(), dimension_vgroups.end(), ref) == dimension_vgroups.end() ||
        !std::binary_search(listed.begin(), listed.end(), ref)) {
      say(why, why_size, "vgroup %d of a data set is no dimension in the file's list of dimensions",
          static_cast<int>(ref));
      return false;
    }
  std::sort(present.begin(), present.end());
  for (const uint32_t k : named)
    if (!std::binary_search(present.begin(), present.end(), k)) {
      say(why, why_size, "%s %d, which another object names, is not in the file",
          kind_of(static_cast<uint16_t>(k >> 16)), static_cast<int>(k & 0xFFFF));
      return false;
    }
  return true;
}

hdf_input_state hdf_file_check(const char* path, char* why, size_t why_size) {
  struct stat st {};
  if (!path || stat(path, &st) != 0) {
    say(why, why_size, "it cannot be found");
    return HDF_INPUT_NOT_HDF;
  }
  if (!S_ISREG(st.st_mode)) {
    say(why, why_size, "it is not a regular file");
    return HDF_INPUT_DAMAGED;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    say(why, why_size, "it cannot be opened (%s)", std::strerror(errno));
    return HDF_INPUT_NOT_HDF;
  }
  unsigned char magic[4] = {};
  const int64_t size = st.st_size;
  if (size < 4 || !read_fd(&fd, 0, magic, 4) || std::memcmp(magic, k_magic, 4) != 0) {
    close(fd);
    say(why, why_size, "it is not an HDF file");
    return HDF_INPUT_NOT_HDF;
  }
  const bool blocks = hdf_dd_blocks_sound(read_fd, &fd, size, why, why_size);
  close(fd);
  return blocks ? HDF_INPUT_SOUND : HDF_INPUT_DAMAGED;
}

hdf_input_state hdf_input_check(const char* path, char* why, size_t why_size) {
  const hdf_input_state file = hdf_file_check(path, why, why_size);
  if (file != HDF_INPUT_SOUND) return file;

  // The structure metadata, gathered as HDF-EOS gathers it: each chunk appended where the
  // text so far ends, in a buffer of 32000 bytes per chunk.
  const int32 sd = SDstart(path, DFACC_READ);
  if (sd == FAIL) {
    say(why, why_size, "its scientific data sets cannot be opened");
    return HDF_INPUT_DAMAGED;
  }
  std::vector<int32> index;
  char name[64];
  for (int32_t i = 0; i < k_max_chunks; ++i) {
    std::snprintf(name, sizeof name, "StructMetadata.%d", i);
    const int32 a = SDfindattr(sd, name);
    if (a == FAIL) break;
    index.push_back(a);
  }
  bool sound = !index.empty();
  if (!sound) say(why, why_size, "it holds no structure metadata");
  std::vector<char> text;
  if (sound) text.assign(static_cast<size_t>(STRUCT_METADATA_CHUNK) * index.size() + 1, '\0');
  size_t length = 0;
  for (size_t i = 0; sound && i < index.size(); ++i) {
    char attr_name[H4_MAX_NC_NAME + 1] = {};
    int32 nt = 0, count = 0;
    if (SDattrinfo(sd, index[i], attr_name, &nt, &count) == FAIL || (nt != DFNT_CHAR8 && nt != DFNT_UCHAR8) ||
        count < 1 || count > STRUCT_METADATA_CHUNK) {
      say(why, why_size, "structure metadata: chunk %zu has type %d and %d bytes (at most %d of text)", i,
          static_cast<int>(nt), static_cast<int>(count), STRUCT_METADATA_CHUNK);
      sound = false;
    } else if (SDreadattr(sd, index[i], text.data() + length) == FAIL) {
      say(why, why_size, "structure metadata: chunk %zu cannot be read", i);
      sound = false;
    } else {
      length = std::strlen(text.data());
    }
  }
  SDend(sd);
  if (!sound) return HDF_INPUT_DAMAGED;
  if (length >= text.size() - 1) {
    say(why, why_size, "structure metadata: the text fills its %zu bytes without an end", text.size() - 1);
    return HDF_INPUT_DAMAGED;
  }
  char reason[200];
  if (!struct_metadata_complete(text.data(), length, reason, sizeof reason)) {
    say(why, why_size, "structure metadata: %s", reason);
    return HDF_INPUT_DAMAGED;
  }
  return HDF_INPUT_SOUND;
}

std::string hdfeos_struct_metadata(int32_t file_id) {
  int32 hdf_id = -1, sd_id = -1;
  std::string text;
  if (EHidinfo(file_id, &hdf_id, &sd_id) != 0) return text;
  char name[64];
  for (int32_t i = 0; i < k_max_chunks; ++i) {
    std::snprintf(name, sizeof name, "StructMetadata.%d", i);
    const int32 index = SDfindattr(sd_id, name);
    char attr_name[H4_MAX_NC_NAME + 1] = {};
    int32 nt = 0, count = 0;
    if (index == FAIL || SDattrinfo(sd_id, index, attr_name, &nt, &count) == FAIL || count < 1 ||
        (nt != DFNT_CHAR8 && nt != DFNT_UCHAR8))
      break;
    std::string chunk(static_cast<size_t>(count), '\0');
    if (SDreadattr(sd_id, index, chunk.data()) == FAIL) break;
    chunk.resize(std::strlen(chunk.c_str()));
    text += chunk;
  }
  return text;
}

bool struct_metadata_names_grid(const std::string& text, const char* grid) {
  return text.find("GridName=\"" + std::string(grid) + "\"") != std::string::npos;
}

bool grid_field_info(int32_t grid_id, const char* field, const std::string& metadata, int32_t& rank,
                     int32_t (&dims)[2], int32_t& number_type) {
  rank = 0, dims[0] = dims[1] = 0, number_type = 0;
  if (metadata.empty()) return false;
  std::vector<int32> sizes(std::max<size_t>(metadata.size() + 1, H4_MAX_VAR_DIMS), 0);
  std::vector<char> dimlist(metadata.size() + 1, '\0');
  int32 r = 0, nt = 0;
  if (GDfieldinfo(grid_id, const_cast<char*>(field), &r, sizes.data(), &nt, dimlist.data()) != 0) return false;
  rank = r, number_type = nt;
  if (r >= 1) dims[0] = sizes[0];
  if (r >= 2) dims[1] = sizes[1];
  return true;
}
