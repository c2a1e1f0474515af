// The three-granule read of the level-1B programs (three_granules.h).
#include "three_granules.h"

#include <cstring>
#include <vector>

#include "file_lookup.h"
#include "pge.h"
#include "status_codes.h"
#include "swath_io.h"
#include "vesk_msg.h"

// Reads up to three consecutive granules into one store of slots, each starting directly behind
// the slots the one before it took. read_three_granules fixes the order and read_granule loads one
// granule line by line through the caller's store_line. kept_copies shields the program's records
// from the neighbours' reads, so after success they hold what the current granule left. The bounds
// are filled in as the reads proceed, and last_valid is final only at the end.
scanset_bounds granule_bounds;

const char* granule_which_name(granule_which which) {
  static const char* const names[] = {"previous", "current", "next"};
  return names[which];
}

// Describes the neighbours only: "None" still leaves the current granule.
const char* granules_present_text(bool previous, bool next) {
  return previous && next ? "All" : previous ? "Prev" : next ? "Next" : "None";
}

namespace {

// Copies of the program's kept records.
class kept_copies {
 public:
  // Sizes one buffer per record up front; save and restore walk r.keep by the same index, so that
  // list must not change while this object lives.
  explicit kept_copies(const three_granule_reader& r) : r_(r) {
    for (const kept_record& k : r_.keep) copies_.emplace_back(k.bytes);
  }
  void save() {
    for (size_t i = 0; i < copies_.size(); ++i)
      if (r_.keep[i].at != nullptr) std::memcpy(copies_[i].data(), r_.keep[i].at, r_.keep[i].bytes);
  }
  void restore() const {
    for (size_t i = 0; i < copies_.size(); ++i)
      if (r_.keep[i].at != nullptr) std::memcpy(r_.keep[i].at, copies_[i].data(), r_.keep[i].bytes);
  }

 private:
  const three_granule_reader& r_;
  std::vector<std::vector<unsigned char>> copies_;
};

// Reads granule `which` into the slots after `offset`. Returns 0 with its scan sets in
// *count (the header's count when it gives fewer than 1), or a negative status with *count 0.
pgs_status read_granule(const three_granule_reader& r, granule_which which, int32_t offset, int32_t* count) {
  static constexpr int32_t flags[] = {GRAN_PREVIOUS, 0, GRAN_NEXT};
  *count = 0;
  int32_t version = 0;
  if (l1a_granule_file(r.lid, flags[which], &version) != 0) return -1;
  const int32_t share = r.store_slots / 3;
  int32_t used = 0;
  int32_t file_scansets = 1;   // the swath reader sets it from the file at line 1
  // The bound is read again on each pass: starting at 1 it lets the first line be read, which then
  // supplies the real count.
  for (int32_t i = 1; i <= file_scansets; ++i)
    for (int32_t scan = 1; scan <= r.scans_per_scanset; ++scan) {
      if (r.clear_line != nullptr) r.clear_line();
      const int32_t status =
          read_scanline(i, scan, &file_scansets, r.lid, r.descriptor, SWATH_FORM_HDFEOS, offset, nullptr, &version);
      // A positive status becomes -1, so callers see failures as negative; lines already stored
      // stay in their slots, but *count remains 0.
      if (status != 0) {
        read_scanline_close(r.descriptor);
        return status < 0 ? status : -1;
      }
      if (i == 1 && scan == 1) {
        // A granule longer than its share would overwrite the next granule's slots.
        if (file_scansets > share || offset + file_scansets > r.store_slots) {
          vesk_msg(THREE_GRANULE_TOO_LONG, r.module, granule_which_name(which), r.head->granule_number, file_scansets,
                   share);
          read_scanline_close(r.descriptor);
          return -1;
        }
        // The file's count wins over a positive header count: 9 claimed with 10 in the file gives
        // 10. A claim of 0 or less is kept, so the granule counts as empty although its lines are
        // still stored.
        const int32_t claimed = r.head->num_scansets;
        used = claimed < 1 ? claimed : file_scansets;
        if (claimed >= 1 && claimed != file_scansets) {
          vesk_msg(THREE_GRANULE_COUNT_DIFFERS, r.module, granule_which_name(which), r.head->granule_number, claimed,
                   file_scansets);
          r.head->num_scansets = file_scansets;
        }
      }
      r.store_line(offset + i, scan);
    }
  *count = used;
  return 0;
}

}  // namespace

pgs_status read_three_granules(const three_granule_reader& r, bool use_previous, bool use_next,
                               three_granule_counts* counts) {
  granule_bounds = scanset_bounds{};
  *counts = three_granule_counts{};
  kept_copies kept(r);
  kept.save();

  // A neighbour's scan sets: those read, or 0 when it is absent, refused or empty.
  auto neighbour = [&r](granule_which which, int32_t offset, bool use) {
    // Failure of a neighbour is reported but never returned; it merely contributes no slots.
    if (!use) return 0;
    r.report(granule_event::reading, which, 0, offset);
    int32_t count = 0;
    if (read_granule(r, which, offset, &count) != 0) {
      r.report(granule_event::absent, which, 0, offset);
      return 0;
    }
    if (count < 1) {
      r.report(granule_event::empty, which, count, offset);
      return 0;
    }
    r.report(granule_event::read, which, count, offset);
    return count;
  };

  counts->previous = neighbour(GRANULE_PREVIOUS, 0, use_previous);
  granule_bounds.first_to_calibrate = counts->previous + 1;

  r.report(granule_event::reading, GRANULE_CURRENT, 0, counts->previous);
  int32_t count = 0;
  const pgs_status status = read_granule(r, GRANULE_CURRENT, counts->previous, &count);
  // Slots occupied, which can differ from the count when the current granule is empty.
  int32_t held = count;
  if (status != 0) {
    r.report(granule_event::absent, GRANULE_CURRENT, 0, counts->previous);
    held = 0;
  } else if (count < 1) {
    r.report(granule_event::empty, GRANULE_CURRENT, count, counts->previous);
    held = r.empty_current_holds_slot ? 1 : 0;
    if (!r.empty_current_holds_slot) count = 0;
  } else {
    r.report(granule_event::read, GRANULE_CURRENT, count, counts->previous);
  }
  granule_size = count;
  counts->current = count;
  // With 10 previous and 12 current scan sets, calibration covers slots 11 to 22 and the next
  // granule starts at 23.
  granule_bounds.last_to_calibrate = counts->previous + held;
  if (status != 0) {
    // Puts back the values from before the call, undoing the previous granule's read as well.
    kept.restore();
    granule_bounds.last_valid = granule_bounds.last_to_calibrate;
    return status;
  }
  // Replaces the first copies with the current granule's values, which the final restore brings
  // back after the next granule's read.
  kept.save();

  counts->next = neighbour(GRANULE_NEXT, granule_bounds.last_to_calibrate, use_next);
  granule_bounds.last_valid = granule_bounds.last_to_calibrate + counts->next;
  kept.restore();
  return 0;
}
