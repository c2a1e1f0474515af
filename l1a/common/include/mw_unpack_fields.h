// Shared pieces of the microwave unpackers: reading an entry of a decommutated record as a
// count, a value, an integer or a raw byte, and tables of per-line fields (field offset,
// mnemonic, kind) whose mnemonics are resolved once to slots of the APID's index record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dmap.h"
#include "mnemonics.h"

namespace mwu {

enum field_kind : uint8_t {
  K_VALUE,        // float: the engineering value
  K_INT8,         // int8 field: the value truncated, its low 8 bits
  K_INT16,        // int16 field: the value truncated, its low 16 bits
  K_INT16_SEXT8,  // int16 field: the value truncated, its low 8 bits sign-extended
  K_RAW8,         // 8-bit field: the first raw byte
};

struct line_field {
  uint32_t offset;        // byte offset of the field in its record
  const char* mnemonic;   // as listed in the APID's index record
  field_kind kind;
};

// A field table with its slots in the index record of one APID, resolved on first use.
inline constexpr int MAX_TABLE_FIELDS = 80;
struct field_table {
  int32_t apid;
  const line_field* fields;
  int32_t count;
  bool resolved;
  int32_t slot[MAX_TABLE_FIELDS];
};

// A field table of the APID over a whole array of fields.
template <size_t N>
constexpr field_table make_field_table(int32_t apid, const line_field (&fields)[N]) {
  static_assert(N <= MAX_TABLE_FIELDS, "more fields than a table resolves");
  return field_table{apid, fields, static_cast<int32_t>(N), false, {}};
}

// Position d entries after `base`; -1 when base is unknown (-1).
constexpr int32_t offset_position(int32_t base, int32_t d) { return base < 0 ? -1 : base + d; }

// Entry at a position of a record; null when the position lies outside it.
const dmap_entry* entry_at(const dmap_node* record, int32_t position);
// Position of the entry of slot `slot` of an index record; -1 when unknown.
int32_t slot_position(const int32_t* index_slots, int32_t slot);
// Position of the listed mnemonic in the APID's record (through its index record); -1 when
// the name is not resolved.
int32_t mnemonic_position(int32_t apid, const char* name);

// Position of a listed mnemonic in the APID's record (through its index record), its index
// slot found at the first call of the run; -1 when unknown.
struct cached_position {
  int32_t apid;
  const char* name;
  int32_t slot = -2;
  int32_t operator()() {
    const mnemonic_index* index = mnemonic_index_for_apid(apid);
    if (slot == -2) slot = mnemonic_slot(index, name);
    return index ? slot_position(index->slots, slot) : -1;
  }
};

// Value kinds. Missing entries give the fill value of the kind.
float value_at(const dmap_node* record, int32_t position);
uint16_t count_at(dmap_node* record, int32_t position);
uint8_t raw_at(const dmap_node* record, int32_t position);
// The value truncated toward zero; false when the conversion failed or does not fit.
bool integer_at(const dmap_node* record, int32_t position, int32_t* out);

// Writes every field of the table into the record at `base`.
void apply_table(field_table& table, const dmap_node* record, void* base);

}  // namespace mwu
