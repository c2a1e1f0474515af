// Pieces shared by the matchup writer and reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "matchup.h"
#include "vesk_msg.h"

// Records per block: 32, or what a test set.
int32_t matchup_block_capacity();
// Allocates the record block of the state (the capacity halving from the block capacity down
// to 2); none at all ends the run.
void matchup_alloc_block(golf_io* io);
// Allocates the transfer buffer of the state; a failure ends the run.
void matchup_alloc_transfer(golf_io* io);
// The file name of the state (looked up when no name was given); logged at print level 1.
void matchup_file_name(golf_io* io, const char* module);
// Frees the prepared tables of swath s.
void matchup_free_tables(golf_io* io, int32_t s);
// Copies a text of at most n bytes (up to its NUL) into a zero-filled destination of n bytes.
void matchup_copy_text(char* dst, const char* src, int64_t n);

// Columns of the forecast-model truth (GCMMatchup) in the order they are written and read.
struct gcm_column {
  const char* name;
  int32_t type;
  size_t offset;     // in gcm_record
  int32_t levels;
};
inline constexpr int32_t GCM_TRUTH_COLUMNS = 24;
extern const gcm_column gcm_truth_columns[GCM_TRUTH_COLUMNS];
// Whether a name is one of the ten Matchup_Info fields.
bool matchup_info_field(const char* name);

// A value at an unaligned place.
template <class T>
T read_at(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Record k of the block.
inline unsigned char* record_bytes(golf_io* io, int32_t k) { return reinterpret_cast<unsigned char*>(&io->block[k]); }

// Edges of one field of a block in the file: golfballs, the items, the field's own
// dimensions. Returns the rank.
int32_t matchup_field_edges(const match_swath_tables& t, const match_field& f, int32_t s, int32_t count,
                            int32_t* edge);

// One pass of a block over the present swaths in `order`: each(s) for each; a failure is
// logged with `code` (swath, count) and returned at once. Then the block is done.
template <class Each>
int32_t matchup_block_pass(golf_io* io, std::initializer_list<int32_t> order, int32_t count, int32_t code,
                           const char* module, int32_t in_block_after, Each&& each) {
  for (int32_t s : order) {
    if (io->absent & match_swath_bit(s)) continue;
    const int32_t status = each(s);
    if (status != 0) {
      vesk_msg(code, module, io->sw[s].name, count);
      return status;
    }
  }
  ++io->blocks_done;
  io->in_block = in_block_after;
  return 0;
}
