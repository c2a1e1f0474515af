// The custom record types shared by every product table (the rows of custom_types.tsv), and
// the per-class dimension lists.
#include <cstddef>

#include "swath_tables.h"

namespace {

// The member tables, one per type (custom_types.tsv, made into CUSTOM_TYPE lines by the
// build), each ended by a null entry.
#define MEMBER(rec, m, type, text) {#m, type, static_cast<int32_t>(offsetof(rec, m)), text}
#define CUSTOM_TYPE(table, rec, index, name, text, ...) \
  const custom_member_entry table[] = {__VA_ARGS__, {nullptr, 0, 0, nullptr}};
#include "custom_types.inc"
#undef CUSTOM_TYPE

}  // namespace

custom_type_entry vesk_types[num_vesk_types_const] = {
#define CUSTOM_TYPE(table, rec, index, name, text, ...) {name, text, table, index, sizeof(rec)},
#include "custom_types.inc"
#undef CUSTOM_TYPE
};
#undef MEMBER

// One row per type, in index order.
namespace {
constexpr int32_t kTypeIndexes[] = {
#define CUSTOM_TYPE(table, rec, index, name, text, ...) index,
#include "custom_types.inc"
#undef CUSTOM_TYPE
};
constexpr bool in_index_order() {
  for (int32_t k = 0; k < num_vesk_types_const; ++k)
    if (kTypeIndexes[k] != k) return false;
  return true;
}
static_assert(sizeof kTypeIndexes / sizeof kTypeIndexes[0] == num_vesk_types_const && in_index_order(),
              "custom_types.tsv: one type row per custom type, in index order");
}  // namespace

int32_t num_vesk_types = num_vesk_types_const;

// Record sizes the products depend on.
static_assert(sizeof(leng_struct) == 80);
static_assert(sizeof(ueng_struct) == 56);
static_assert(sizeof(color_struct) == 60);

const char* const dimnames[4] = {"", "GeoTrack", "GeoTrack,GeoXTrack", "GeoTrack,CalXTrack"};
const char* const swgeoname[4] = {"Per Granule", "Along-Track", "Full Swath", "Calibration Full Swath"};
