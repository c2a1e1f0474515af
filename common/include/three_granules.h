// The three-granule read of the level-1B programs: the previous, current and next level-1A
// granule of an instrument read one after the other into one store of scan-set slots, so
// that the scans at both ends of a granule can be calibrated with real neighbours; the
// scan-set bounds every calibration step works within; the granules_present text.
//
// The read, granule by granule (previous, current, next; a granule is found by granule
// number through get_vers_with_gran_num, 240 followed by 1):
//  - every scan set of the file (the count the swath reader takes from the file at its first
//    line) and every scan 1..scans_per_scanset is read with read_scanline at the granule's
//    scan-set offset, each line handed to the program (store_line, slot and scan);
//  - a file of more scan sets than a granule's share of the store (MAX_GRANULE_SCANSETS) is
//    refused (THREE_GRANULE_TOO_LONG) and counts as absent;
//  - a header that gives fewer than 1 scan set makes the granule empty (the program's
//    messages; a neighbour then counts 0, the current granule follows
//    empty_current_holds_slot);
//  - otherwise the granule is read over the scan sets its file holds; a header whose count
//    differs is reported (THREE_GRANULE_COUNT_DIFFERS, naming the granule) and set to the
//    file's count, so the granule's attributes describe what was read;
//  - a neighbour that is not listed, is missing, damaged, unreadable or refused counts 0 scan
//    sets and the run goes on; the current granule in that state ends the read with a
//    negative status (the next granule is not read).
// The records the programs name in `keep` (the granule header, the instrument's line-header
// slot) hold the current granule's values afterwards, or their values before the read when
// the current granule could not be read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "granhdr.h"
#include "instrument_dims.h"
#include "pgs_types.h"
#include "swath_tables.h"

// Scan-set bounds (1-based slots of the store). After a read the previous granule occupies
// first_valid .. first_to_calibrate - 1, the current one first_to_calibrate ..
// last_to_calibrate, the next one last_to_calibrate + 1 .. last_valid, and
//   first_valid <= first_to_calibrate <= last_to_calibrate <= last_valid
// holds whenever the read returned 0 and the current granule holds a slot.
struct scanset_bounds {
  int32_t first_valid = 1;
  int32_t first_to_calibrate = 1;
  int32_t last_to_calibrate = 1;
  int32_t last_valid = 1;
};

// The run's bounds (all 1 before the read), set by read_three_granules and read-only
// afterwards. The calibration code reads them under their own four names.
extern scanset_bounds granule_bounds;
inline int32_t& first_valid_scanset = granule_bounds.first_valid;
inline int32_t& first_scanset_to_calibrate = granule_bounds.first_to_calibrate;
inline int32_t& last_scanset_to_calibrate = granule_bounds.last_to_calibrate;
inline int32_t& last_valid_scanset = granule_bounds.last_valid;

// The granules of the read, in the order they are read (and named in messages).
enum granule_which : int32_t { GRANULE_PREVIOUS = 0, GRANULE_CURRENT = 1, GRANULE_NEXT = 2 };
const char* granule_which_name(granule_which which);   // "previous", "current", "next"

// The granule attribute granules_present: "All" (both neighbours read), "Prev", "Next" or
// "None".
const char* granules_present_text(bool previous, bool next);

// What the read tells the program about one granule, for the program's own messages.
enum class granule_event {
  reading,   // the granule is about to be read
  read,      // read: `count` scan sets in the slots after `offset`
  absent,    // not listed, missing, damaged, unreadable or refused
  empty,     // its header gives `count` (< 1) scan sets
};

// A region the current granule's read sets and its neighbours' reads overwrite.
struct kept_record {
  void* at = nullptr;
  size_t bytes = 0;
};

// One program's read: what it reads, where the lines go and the rules of its own.
struct three_granule_reader {
  const char* module;                 // names the reader in messages
  int32_t lid;                        // level-1A product read
  swath_descriptor* descriptor;       // its tables
  int32_t scans_per_scanset;          // lines of the product per scan set
  int32_t store_slots;                // scan-set slots of the store: three granules' shares
  granhdr_common* head;               // the granule header the reads fill
  kept_record keep[3];                // restored to the current granule's after the read
  // A current granule whose header gives no scan set: true, it holds one slot and
  // granule_size keeps the header's count (the infrared and VIS driver reports the size and
  // calibrates that one slot); false, it holds none and granule_size is 0 (the microwave
  // driver then ends the run, having nothing to calibrate).
  bool empty_current_holds_slot;
  void (*clear_line)();                                  // before each line read (may be null)
  void (*store_line)(int32_t slot, int32_t scan);        // after each line read
  void (*report)(granule_event event, granule_which which, int32_t count, int32_t offset);
};

// Scan sets each granule contributes to the store.
struct three_granule_counts {
  int32_t previous = 0;
  int32_t current = 0;
  int32_t next = 0;
};

// Reads the three granules (a neighbour only when its use_ flag is set), sets granule_bounds
// and granule_size. Returns 0, or the negative status of the current granule's read.
pgs_status read_three_granules(const three_granule_reader& reader, bool use_previous, bool use_next,
                               three_granule_counts* counts);
