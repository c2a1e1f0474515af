// Pieces shared by the matchup writer and reader.
#pragma once
#include <cstdint>

#include "matchup.h"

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
