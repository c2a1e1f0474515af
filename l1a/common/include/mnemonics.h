// Mnemonic index tables: for every APID record of the data map, a fixed list of mnemonic
// names resolved once at start-up into entry positions, so that the unpackers and packet
// checks read entries by position instead of searching by name for each packet.
//
// Slot k of an index record holds the position (from 0) of the k-th listed mnemonic within
// the APID's data-map record, or -1 when it was not found. The records of the flexible
// engineering APIDs 416 and 417 are shared by all formats of the APID: after start-up they
// hold the positions found in the last record of that APID in the map's sorted order; the
// formats that lack a listed name are recorded in the problem lists instead of ending the
// run.
#pragma once
#include <cstdint>

#include "dmap.h"

inline constexpr int MNEMONIC_INDEX_RECORDS = 17;
inline constexpr int FLEX_PROBLEMS_MAX = 135;

extern int32_t VESK_FOOT_mn[4];          // APID 404
extern int32_t VESK_SPACE_mn[4];         // 405
extern int32_t VESK_RADIO_mn[4];         // 406
extern int32_t VESK_SPECTRAL_mn[4];      // 407
extern int32_t VESK_FIXED1_mn[94];       // 414
extern int32_t VESK_FIXED2_mn[28];       // 415
extern int32_t VESK_HR_FLEX1_mn[94];     // 416
extern int32_t VESK_HR_FLEX2_mn[28];     // 417
extern int32_t AMSU1nm_mn[79];           // 257
extern int32_t AMSU11sp_mn[15];          // 259
extern int32_t AMSU12sp_mn[70];          // 260
extern int32_t AMSU11_mn[15];            // 261
extern int32_t AMSU12_mn[74];            // 262
extern int32_t AMSU2nm_mn[40];           // 288
extern int32_t AMSU2sp_mn[43];           // 289
extern int32_t AMSU2_mn[47];             // 290
extern int32_t HSB_mn[37];               // 342

extern int32_t numFlex416_problems;
extern int32_t numFlex417_problems;
extern int32_t flex416_problem[FLEX_PROBLEMS_MAX];
extern int32_t flex417_problem[FLEX_PROBLEMS_MAX];

// One index record with its name list.
struct mnemonic_index {
  int32_t apid;
  const char* record_name;          // e.g. "VESK_FOOT_mn"
  int32_t* slots;
  int32_t num_slots;
  const char* const* names;         // num_slots names, in slot order
};
// The 17 index records, in the order of the table above.
extern const mnemonic_index mnemonic_indexes[MNEMONIC_INDEX_RECORDS];
// The index record of an APID; null when there is none.
const mnemonic_index* mnemonic_index_for_apid(int32_t apid);

// Resolves every index record whose APID has a record in `map` (the loaded root), fills
// the flexible-format problem counts and lists. Fatal problems end the run.
void init_mnemonics(dmap_node* map);
// Slot of a listed name in an index record (exact list text); -1 when not listed.
int32_t mnemonic_slot(const mnemonic_index* index, const char* name);
