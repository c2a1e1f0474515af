// Value kinds of the microwave unpackers and their per-line field tables.
#include <cmath>
#include <cstring>

#include "decom.h"
#include "eu_convert.h"
#include "l1a_records.h"
#include "mw_unpack_fields.h"

namespace mwu {

// Takes single fields out of telemetry records and writes them into output structures. A mnemonic
// becomes a slot in the index of its APID, and the slot gives the position of the entry in the
// record. Negative positions mark a failed lookup: entry_at turns them into null, and the readers
// then give their fill value or report failure. apply_table runs the readers over a table of
// fields and keeps the slots it has resolved in that table between calls.
const dmap_entry* entry_at(const dmap_node* record, int32_t position) {
  if (!record || !record->entries || position < 0 || static_cast<uint32_t>(position) >= record->num_entries)
    return nullptr;
  return &record->entries[position];
}

int32_t slot_position(const int32_t* index_slots, int32_t slot) { return slot < 0 ? -1 : index_slots[slot]; }

int32_t mnemonic_position(int32_t apid, const char* name) {
  const mnemonic_index* index = mnemonic_index_for_apid(apid);
  const int32_t slot = mnemonic_slot(index, name);
  return slot < 0 ? -1 : index->slots[slot];
}

float value_at(const dmap_node* record, int32_t position) {
  const dmap_entry* e = entry_at(record, position);
  if (!e) return L1A_FILL_FLOAT;
  int32_t status = 0;
  return static_cast<float>(DNtoEU(e, &status));
}

// Joins the first two raw bytes with the high byte first, so 0x12 and 0x34 give 0x1234.
uint16_t count_at(dmap_node* record, int32_t position) {
  const dmap_entry* e = entry_at(record, position);
  if (!e) return L1A_FILL_COUNT;
  check_saturation(record, position);
  return static_cast<uint16_t>((e->raw[0] << 8) | e->raw[1]);
}

uint8_t raw_at(const dmap_node* record, int32_t position) {
  const dmap_entry* e = entry_at(record, position);
  return e ? e->raw[0] : L1A_FILL_STATUS8;
}

// Leaves *out untouched on failure, so the caller supplies the fill value. The negated range test
// also rejects a NaN. Fractions are cut towards zero: -2.7 gives -2.
bool integer_at(const dmap_node* record, int32_t position, int32_t* out) {
  const dmap_entry* e = entry_at(record, position);
  if (!e) return false;
  int32_t status = 0;
  const double v = DNtoEU(e, &status);
  // A conversion that could not be made gives -9999.0; its low bits would read as a
  // plausible status word, so the field takes its fill value instead.
  if (status == EU_UNUSABLE || !(std::fabs(v) < 2147483648.0)) return false;
  *out = static_cast<int32_t>(std::trunc(v));
  return true;
}

void apply_table(field_table& table, const dmap_node* record, void* base) {
  const mnemonic_index* index = mnemonic_index_for_apid(table.apid);
  // Slots are looked up on the first call; the position behind a slot is read from the index again
  // on each call.
  if (!table.resolved) {
    for (int32_t k = 0; k < table.count && k < MAX_TABLE_FIELDS; ++k)
      table.slot[k] = mnemonic_slot(index, table.fields[k].mnemonic);
    table.resolved = true;
  }
  unsigned char* p = static_cast<unsigned char*>(base);
  for (int32_t k = 0; k < table.count && k < MAX_TABLE_FIELDS; ++k) {
    const line_field& f = table.fields[k];
    const int32_t pos = index ? slot_position(index->slots, table.slot[k]) : -1;
    switch (f.kind) {
      case K_VALUE: {
        const float v = value_at(record, pos);
        std::memcpy(p + f.offset, &v, sizeof v);
        break;
      }
      case K_INT8: {
        int32_t v = 0;
        const int8_t b = integer_at(record, pos, &v) ? static_cast<int8_t>(v & 0xFF)
                                                     : static_cast<int8_t>(L1A_FILL_STATUS8);
        std::memcpy(p + f.offset, &b, sizeof b);
        break;
      }
      case K_INT16:
      // Both kinds start from the same integer: 240 (0xF0) stays 240 as K_INT16 but becomes -16 as
      // K_INT16_SEXT8.
      case K_INT16_SEXT8: {
        int32_t v = 0;
        int16_t w = L1A_FILL_INT16;
        if (integer_at(record, pos, &v))
          w = f.kind == K_INT16 ? static_cast<int16_t>(v & 0xFFFF) : static_cast<int16_t>(static_cast<int8_t>(v & 0xFF));
        std::memcpy(p + f.offset, &w, sizeof w);
        break;
      }
      case K_RAW8: {
        const uint8_t b = raw_at(record, pos);
        std::memcpy(p + f.offset, &b, sizeof b);
        break;
      }
    }
  }
}

}  // namespace mwu
