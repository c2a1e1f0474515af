// Checks of an HDF-EOS input file made before the HDF and HDF-EOS libraries are given it.
// The libraries trust what they read: a data-descriptor block that points past the end of
// the file, or a structure-metadata text cut short, ends the program with a signal inside
// them. Every reader of a granule file asks here first.
//
// What is checked, in order:
//  - the path names a regular file (a pipe or a device would block or never end);
//  - it begins with the HDF magic number (otherwise it is no HDF file at all, which the
//    library refuses cleanly by itself);
//  - every data-descriptor block lies within the file, the chain of blocks ends without
//    coming back on itself, and every data object a descriptor names lies within the file;
//    the head of every vgroup and vdata header (counts and names, which the library unpacks
//    without measuring them) and of every dimension record (rank, sizes, number types) lies
//    within its object; every number type is of a type the scientific-data interface reads,
//    and every number type, dimension record, vgroup and vdata header that a vgroup, data
//    group or dimension record names is in the file with its data (on any other, the
//    library's reading of the data sets' descriptions gives up along a path that can free one
//    block twice);
//  - the structure metadata ("StructMetadata.0", ".1", ...: the text HDF-EOS reads every
//    swath from) is there, of the type and sizes the library reads, and complete: every
//    GROUP and OBJECT closed by its END line in order, the text ending with END, every value
//    with its quotes and parentheses closed, each swath with its name and its six groups, each
//    dimension with its name and size and each field with its name, type and dimension list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum hdf_input_state : int32_t {
  HDF_INPUT_SOUND = 0,     // may be given to the libraries
  HDF_INPUT_NOT_HDF = 1,   // missing, or not an HDF file: the library refuses it by itself
  HDF_INPUT_DAMAGED = 2,   // must not be given to the libraries; `why` says what is wrong
};

// The state of the file at `path`; for HDF_INPUT_NOT_HDF and HDF_INPUT_DAMAGED a short text
// for messages in `why` ("it is not a regular file", "data-descriptor block at byte 4 ends
// at byte ... beyond the file's ... bytes", "structure metadata: ... ").
hdf_input_state hdf_input_check(const char* path, char* why, size_t why_size);

// The first three checks alone (a regular file, the magic number, the data-descriptor blocks
// and the objects they name): for a plain scientific-data file, which carries no structure
// metadata.
hdf_input_state hdf_file_check(const char* path, char* why, size_t why_size);

// The pieces, on bytes in memory (tests and the fuzz target).
// The data-descriptor blocks of a file of `size` bytes whose bytes `read` delivers (it
// returns false when it cannot): true when sound, else false with `why`.
using hdf_byte_reader = bool (*)(void* source, int64_t offset, void* into, size_t bytes);
bool hdf_dd_blocks_sound(hdf_byte_reader read, void* source, int64_t size, char* why, size_t why_size);
// The structure-metadata text (`length` bytes, up to its first NUL) of a swath file.
bool struct_metadata_complete(const char* text, size_t length, char* why, size_t why_size);

// The structure-metadata text of a file open through the HDF-EOS interfaces (`file_id` from
// GDopen or SWopen), its chunks in order; empty when it has none. Its length bounds every
// list the library copies out of it (a field's dimension list).
std::string hdfeos_struct_metadata(int32_t file_id);
// Whether the text describes the grid `grid` (GridName="grid"): the grid interface attaches a
// grid by its vgroup and later looks for its description, which it assumes is there.
bool struct_metadata_names_grid(const std::string& text, const char* grid);

// GDfieldinfo of one field of an attached grid. The library writes the field's dimension list
// and one size per name in the list into the caller's buffers: here both are sized from the
// structure metadata `metadata` the list is a part of (a name per byte at most), so a damaged
// list never runs past a fixed buffer. True with the rank, the first two sizes (0 where the
// rank is lower) and the number type.
bool grid_field_info(int32_t grid_id, const char* field, const std::string& metadata, int32_t& rank,
                     int32_t (&dims)[2], int32_t& number_type);

// Size of one structure-metadata attribute as HDF-EOS reads it.
inline constexpr int32_t STRUCT_METADATA_CHUNK = 32000;
