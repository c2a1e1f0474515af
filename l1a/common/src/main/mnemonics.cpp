// Mnemonic index tables: the 17 index records with their name lists (the rows of
// mnemonic_lists.tsv) and their resolution against the loaded data map.
#include "mnemonics.h"

#include <cstdlib>
#include <cstring>

#include "vesk_msg.h"
#include "status_codes.h"

// Ties each listed mnemonic to its position in the loaded data map, so that a field can be reached
// through an integer slot. The name list file is expanded several times, which makes the name
// arrays, the size checks and the index table agree. init_mnemonics needs the loaded map, fills
// the slot arrays through the table, and records which 416 and 417 formats have missing names;
// set_packet_state later marks packets of those formats erroneous.
int32_t VESK_FOOT_mn[4];
int32_t VESK_SPACE_mn[4];
int32_t VESK_RADIO_mn[4];
int32_t VESK_SPECTRAL_mn[4];
int32_t VESK_FIXED1_mn[94];
int32_t VESK_FIXED2_mn[28];
int32_t VESK_HR_FLEX1_mn[94];
int32_t VESK_HR_FLEX2_mn[28];
int32_t AMSU1nm_mn[79];
int32_t AMSU11sp_mn[15];
int32_t AMSU12sp_mn[70];
int32_t AMSU11_mn[15];
int32_t AMSU12_mn[74];
int32_t AMSU2nm_mn[40];
int32_t AMSU2sp_mn[43];
int32_t AMSU2_mn[47];
int32_t HSB_mn[37];

int32_t numFlex416_problems = 0;
int32_t numFlex417_problems = 0;
int32_t flex416_problem[FLEX_PROBLEMS_MAX];
int32_t flex417_problem[FLEX_PROBLEMS_MAX];

namespace {

// Status codes: status_codes.h (msg/l1a_tables.msgdef).

// The name lists of the slots, in slot order (mnemonic_lists.tsv, made into
// MNEMONIC_LIST(apid, record, names...) lines by the build).
#define MNEMONIC_LIST(apid, rec, ...) const char* const rec##_names[] = {__VA_ARGS__};
#include "mnemonic_lists.inc"
#undef MNEMONIC_LIST

#define INDEX_RECORD(apid, rec)                                                                 \
  mnemonic_index {                                                                              \
    apid, #rec, rec, static_cast<int32_t>(sizeof rec / sizeof rec[0]), rec##_names              \
  }
// The slot arrays above are sized by hand. A name added to or dropped from a list stops the build
// here, instead of letting init_mnemonics run past the shorter array.
#define CHECK_SIZE(rec) \
  static_assert(sizeof rec / sizeof rec[0] == sizeof rec##_names / sizeof rec##_names[0], #rec " slots")

#define MNEMONIC_LIST(apid, rec, ...) CHECK_SIZE(rec);
#include "mnemonic_lists.inc"
#undef MNEMONIC_LIST
// Each list line expands to +1, so the constant is the number of lists.
constexpr int kListedRecords = 0
#define MNEMONIC_LIST(apid, rec, ...) +1
#include "mnemonic_lists.inc"
#undef MNEMONIC_LIST
    ;
static_assert(kListedRecords == MNEMONIC_INDEX_RECORDS, "one name list per index record");

}  // namespace

const mnemonic_index mnemonic_indexes[MNEMONIC_INDEX_RECORDS] = {
#define MNEMONIC_LIST(apid, rec, ...) INDEX_RECORD(apid, rec),
#include "mnemonic_lists.inc"
#undef MNEMONIC_LIST
};

#undef INDEX_RECORD
#undef CHECK_SIZE

const mnemonic_index* mnemonic_index_for_apid(int32_t apid) {
  for (const mnemonic_index& m : mnemonic_indexes)
    if (m.apid == apid) return &m;
  return nullptr;
}

// Returns the position in the index's own name list, not in the data map; the map position is
// index->slots[k]. Null arguments and unknown names give -1.
int32_t mnemonic_slot(const mnemonic_index* index, const char* name) {
  if (!index || !name) return -1;
  for (int32_t k = 0; k < index->num_slots; ++k)
    if (index->names[k][0] == name[0] && std::strcmp(index->names[k], name) == 0) return k;
  return -1;
}

void init_mnemonics(dmap_node* map) {
  static const char* const k_module = "init_mnemonics";
  // Both counts restart, so a repeated call does not append to the earlier lists.
  numFlex416_problems = 0;
  numFlex417_problems = 0;
  for (uint32_t r = 0; r < map->num_records; ++r) {
    dmap_node& rec = map->records[r];
    rec.missing_mnemonics = 0;
    const mnemonic_index* index = mnemonic_index_for_apid(rec.apid);
    if (!index) {
      vesk_msg(L1A_UNEXPECTED_APID, k_module, rec.apid);
      vesk_fatal_exit();
    }
    const bool flexible = rec.apid == 416 || rec.apid == 417;
    for (int32_t k = 0; k < index->num_slots; ++k) {
      index->slots[k] = find_index(&rec, index->names[k], flexible ? 0 : 1);
      if (index->slots[k] == -1) rec.missing_mnemonics = 1;
    }
    if (rec.missing_mnemonics != 1) continue;
    if (!flexible) {
      vesk_msg(L1A_MNEMONICS_MISSING, k_module, rec.apid);
      vesk_fatal_exit();
    }
    // The references pick the global count and list of this APID, so n++ below updates the count
    // that set_packet_state reads.
    int32_t& n = rec.apid == 416 ? numFlex416_problems : numFlex417_problems;
    int32_t* list = rec.apid == 416 ? flex416_problem : flex417_problem;
    if (n >= FLEX_PROBLEMS_MAX) {
      vesk_msg(L1A_FLEX_PROBLEMS_FULL, k_module, FLEX_PROBLEMS_MAX, rec.apid, rec.sub_id);
      vesk_fatal_exit();
    }
    list[n++] = rec.sub_id;
  }
}
