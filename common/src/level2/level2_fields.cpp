// The field table of the level-2 record (the rows of level2_data.tsv), its fill patterns and
// its byte-order conversion.
#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

#include "level2_records.h"

namespace {

// Maps a member's element type to its l2_type tag at compile time. The match is exact, so char,
// int8_t and uint8_t each need their own branch although all are one byte wide. The static_assert
// condition depends on T, so it fires only when a field of an unlisted type is put in the table.
template <class T>
constexpr l2_type l2_type_of() {
  if constexpr (std::is_same_v<T, double>) return l2_type::F64;
  else if constexpr (std::is_same_v<T, float>) return l2_type::F32;
  else if constexpr (std::is_same_v<T, int32_t>) return l2_type::I32;
  else if constexpr (std::is_same_v<T, uint32_t>) return l2_type::U32;
  else if constexpr (std::is_same_v<T, int16_t>) return l2_type::I16;
  else if constexpr (std::is_same_v<T, uint16_t>) return l2_type::U16;
  else if constexpr (std::is_same_v<T, int8_t>) return l2_type::I8;
  else if constexpr (std::is_same_v<T, uint8_t>) return l2_type::U8;
  else if constexpr (std::is_same_v<T, char>) return l2_type::CHR;
  else if constexpr (std::is_same_v<T, prof_range_chk>) return l2_type::RANGE;
  else static_assert(sizeof(T) == 0, "no l2_type for this member");
}

}  // namespace

// Strips all array dimensions, so a member declared float[2][3] gives float and L2F records 24 / 4
// = 6 elements for it; a scalar gives 1.
#define L2_ELEM(m) std::remove_all_extents_t<decltype(level2_data::m)>
#define L2F(m, f)                                                                                   \
  {#m, offsetof(level2_data, m), sizeof(level2_data::m), l2_type_of<L2_ELEM(m)>(),                 \
   sizeof(level2_data::m) / sizeof(L2_ELEM(m)), l2_fill::f},
// A raw member is neither filled nor byte-swapped: LEFT keeps it out of the fill plan, and type
// RAW has element width 1.
#define L2F_RAW(m) {#m, offsetof(level2_data, m), sizeof(level2_data::m), l2_type::RAW, 1, l2_fill::LEFT},

// The rows of level2_data.tsv, made into L2F and L2F_RAW lines by the build.
const l2_field level2_data_fields[LEVEL2_DATA_FIELDS] = {
#include "level2_data_fields.inc"
};

#undef L2F
#undef L2F_RAW
#undef L2_ELEM

namespace {
// Includes the rows a second time with each one expanding to +1. The count is needed because an
// array given too few initializers still compiles, leaving null-named entries at its end.
constexpr int kRows = 0
#define L2F(m, f) +1
#define L2F_RAW(m) +1
#include "level2_data_fields.inc"
#undef L2F
#undef L2F_RAW
    ;
static_assert(kRows == LEVEL2_DATA_FIELDS, "level2_data.tsv: one row per field of level2_data");
}  // namespace

namespace {

// Byte width of one element of a field type (a range check counts as one 4-byte value
// after its eight counters).
size_t element_bytes(l2_type t) {
  switch (t) {
    case l2_type::F64: return 8;
    case l2_type::F32: case l2_type::I32: case l2_type::U32: return 4;
    case l2_type::I16: case l2_type::U16: return 2;
    // Byte, text and raw fields give 1, which swap_elements treats as nothing to do. Range checks
    // also land here, but level2_data_swap handles them before asking for a width.
    default: return 1;
  }
}

template <class T>
void fill_elements(unsigned char* p, size_t bytes, T value) {
  // Copies through memcpy so that p need not be aligned for T. A remainder shorter than one
  // element is left as it was: 10 bytes of a 4-byte value write bytes 0 to 7.
  for (size_t i = 0; i + sizeof(T) <= bytes; i += sizeof(T)) std::memcpy(p + i, &value, sizeof(T));
}

void write_fill(unsigned char* p, const l2_field& f) {
  switch (f.fill) {
    case l2_fill::LEFT: return;
    case l2_fill::ONES: std::memset(p, 0xFF, f.bytes); return;
    case l2_fill::ZERO: std::memset(p, 0, f.bytes); return;
    case l2_fill::Z_TEXT: std::memset(p, 'Z', f.bytes); return;
    // Only FILL depends on the element type; the patterns above are plain byte fills over the
    // whole field.
    case l2_fill::FILL: break;
  }
  switch (f.type) {
    case l2_type::F64: fill_elements(p, f.bytes, L2_FILL_D); break;
    case l2_type::F32: fill_elements(p, f.bytes, L2_FILL); break;
    case l2_type::I32: fill_elements(p, f.bytes, L2_FILL_INT); break;
    case l2_type::U32: fill_elements(p, f.bytes, L2_FILL_U32); break;
    case l2_type::I16: fill_elements(p, f.bytes, static_cast<int16_t>(L2_FILL_INT)); break;
    case l2_type::U16: fill_elements(p, f.bytes, L2_FILL_U16); break;
    // Nothing is written for these types. In the fill plan the field therefore keeps the zeros of
    // the initial memset, and its run still copies those zeros into the records.
    default: break;   // no -9999 of a byte type
  }
}

struct byte_run {
  size_t begin, end;
};

// The fill pattern (zero outside the filled fields) and the runs of consecutive bytes that
// fill_l2d writes, built once from the field table.
struct fill_plan {
  level2_data pattern;
  std::vector<byte_run> runs;
  fill_plan() {
    // The fields that write_fill leaves alone rely on this zeroing, so it must come before the
    // loop.
    std::memset(&pattern, 0, sizeof pattern);
    auto* p = reinterpret_cast<unsigned char*>(&pattern);
    for (const l2_field& f : level2_data_fields) {
      if (f.fill == l2_fill::LEFT) continue;
      write_fill(p + f.offset, f);
      // Fields that touch are joined into one run: 8 bytes at offset 0 and 4 at offset 8 become 0
      // to 12, while a next field at 16 starts a new run. Gaps from LEFT fields or padding thus
      // stay outside the runs. Rows out of offset order would only give more runs, not wrong ones.
      if (!runs.empty() && runs.back().end == f.offset)
        runs.back().end = f.offset + f.bytes;
      else
        runs.push_back({f.offset, static_cast<size_t>(f.offset) + f.bytes});
    }
  }
};

const fill_plan& l2_fill_plan() {
  // Built on the first call and shared by later ones; initialization of a local static is
  // thread-safe.
  static const fill_plan plan;
  return plan;
}

void swap_elements(unsigned char* p, size_t bytes, size_t width) {
  if (width < 2) return;
  // Reverses each element in place, so 01 02 03 04 becomes 04 03 02 01. A second pass restores the
  // original.
  for (size_t i = 0; i + width <= bytes; i += width) std::reverse(p + i, p + i + width);
}

}  // namespace

void fill_l2d(level2_data* records, const int32_t& count) {
  if (count < 1 || records == nullptr) return;
  const fill_plan& plan = l2_fill_plan();
  const auto* src = reinterpret_cast<const unsigned char*>(&plan.pattern);
  for (int32_t i = 0; i < count; ++i) {
    auto* dst = reinterpret_cast<unsigned char*>(records + i);
    // Copies only the runs, so LEFT fields keep whatever the record already held.
    for (const byte_run& r : plan.runs) std::memcpy(dst + r.begin, src + r.begin, r.end - r.begin);
  }
}

void fill_l1d_vesk(vesk_l1b_footprint* records, const int32_t& count) {
  if (count < 1 || records == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    vesk_l1b_footprint& r = records[i];
    footprint_geo& g = r.geo;
    g.Time = g.Latitude = g.Longitude = L2_FILL_D;
    auto* bytes = reinterpret_cast<unsigned char*>(&r);
    // Fills everything from utc_sec up to utc_ymdhm as floats, so members added between them must
    // be floats too. The offset is within footprint_geo but is applied to the whole footprint,
    // which requires geo to stay its first member.
    fill_elements(bytes + offsetof(footprint_geo, utc_sec),
                  offsetof(footprint_geo, utc_ymdhm) - offsetof(footprint_geo, utc_sec), L2_FILL);
    std::fill(std::begin(g.utc_ymdhm), std::end(g.utc_ymdhm), L2_FILL_INT);
    g.footprint_index = L2_FILL_INT;
    g.spare_word = L2_FILL_INT;
    g.ftptgeoqa = L2_FILL_U32;
    g.zengeoqa = g.demgeoqa = L2_FILL_U16;
    // The text is all 'Z' with no terminating NUL.
    std::memset(g.spare_text, 'Z', sizeof g.spare_text);
    g.state = L2_FILL_INT;
    r.Rdiff_swindow = r.Rdiff_lwindow = L2_FILL;
    // The same kind of float span, from radiances up to but not including last_word, which is not
    // written.
    fill_elements(bytes + offsetof(vesk_l1b_footprint, radiances),
                  offsetof(vesk_l1b_footprint, last_word) - offsetof(vesk_l1b_footprint, radiances), L2_FILL);
  }
}

// Converts in place between big-endian and the host order, in either direction, because the swap
// is its own inverse. Call it once per transfer; on a big-endian host it does nothing.
void level2_data_swap(level2_data* records, const int32_t& count) {
  if constexpr (std::endian::native == std::endian::big) return;
  if (count < 1 || records == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    auto* p = reinterpret_cast<unsigned char*>(records + i);
    for (const l2_field& f : level2_data_fields) {
      if (f.type == l2_type::RANGE) {
        // Only the 4-byte worst_case of each range check is reversed; its one-byte counters have
        // no byte order. The stride is the full struct size.
        for (uint16_t k = 0; k < f.count; ++k)
          swap_elements(p + f.offset + k * sizeof(prof_range_chk) + offsetof(prof_range_chk, worst_case), 4, 4);
        continue;
      }
      swap_elements(p + f.offset, f.bytes, element_bytes(f.type));
    }
  }
}
