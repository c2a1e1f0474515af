// Table-driven swath writer and reader: one line of a product per call, located through the
// product definition tables (swath_tables.h) and the program's records. (A product written
// outside the tables, the infrared engineering summary, uses the definition and slab writers
// of swath_direct.h.)
#pragma once
#include <cstddef>
#include <cstdint>

#include "met_bounds.h"
#include "swath_tables.h"

// Scan position of the current write_scanline / read_scanline call; read by the fields'
// indexing rules (field_line_base).
struct scanline_params {
  int32_t scanset;          // 1-based
  int32_t scan;             // 1-based, within the scan set
  int32_t lines;            // lines of the granule (also the attribute "num_scanlines")
  int32_t scanset_offset;   // position of the granule's first scan set in three-granule arrays - 1
};
extern scanline_params scan_params;

// Largest whole-granule field buffer in bytes: smaller fields are held in memory and
// written or read with one call per granule.
extern int32_t max_field_buf;
// Largest block of lines in bytes of a field too large for a whole-granule buffer: the writer
// writes its line 1 alone (the file's layout stays that of line-by-line writes), then as many
// lines with one call as such a block holds (0, or a line larger than it: line by line).
extern int32_t max_block_bytes;

// Version of the file the writer and reader are handed (writers set it to gran_count).
extern int32_t global_version;

// Form argument of write_scanline / read_scanline: the HDF-EOS swath file.
inline constexpr int32_t SWATH_FORM_HDFEOS = 0;

// Writes line (scan + lines_per_scanset x (scanset - 1)) of the product: line 1 creates the
// file of logical identifier `lid`, version *version, and defines the swath; every line
// writes the geolocation and the class 1-3 fields; the last line writes the class-0 fields,
// closes the file and hands it to the inventory-metadata writer. Returns 0, or -1 when an
// HDF-EOS call or a field write failed, or the line was refused (a line beyond the granule,
// a scan-set count that differs from the one the file was created with, a line of a granule
// that is not open). `form` must be 0 and `file_name` null.
int32_t write_scanline(int32_t scanset, int32_t scan, int32_t scansets, int32_t lid, swath_descriptor* d,
                       int32_t form, int32_t scanset_offset, const char* file_name, int32_t* version);

// Reads one line of the product from version *version of logical identifier `lid` into the
// program records. Line 1 opens the file, checks the swath against the tables, sets
// *scansets to the file's scan sets and reads the class-0 fields; the line equal to the
// granule's line count (the caller's *scansets x lines_per_scanset) closes the file.
// Returns 0, or -1 on a failure of the file or the swath (no file name, no such swath, a
// line beyond the file, ...). A field that cannot be read is reported, its records receive
// the field's fill value and the other fields are still read; swath_read_missing_fields
// then counts it.
int32_t read_scanline(int32_t scanset, int32_t scan, int32_t* scansets, int32_t lid, swath_descriptor* d,
                      int32_t form, int32_t scanset_offset, const char* file_name, int32_t* version);

// Ends the reading of a granule that the caller stops before its last line (a refused or
// failed granule): detaches and closes its file and releases the reader's buffers, so the
// next line 1 starts cleanly. Nothing happens when no granule is open. Returns 0, or -1
// after logging a failed detach or close.
int32_t read_scanline_close(swath_descriptor* d);

// Fields (and custom-type members) that the last read_scanline call could not deliver.
extern int32_t swath_read_missing_fields;

// 1 when version *version of `lid` exists and opens as an HDF-EOS file, 0 when the toolkit
// lists no file for it or the file is damaged (hdf_input_check.h; logged as 81939457). A
// listed file that does not open ends the run.
int32_t swath_file_exists_by_version(int32_t lid, int32_t* version);
// Sets global_version to 1 and tests that version.
int32_t swath_file_exists(int32_t lid);

// The level-1A file of the granule `flags` selects (0 the run's granule_number, GRAN_PREVIOUS,
// GRAN_NEXT; get_vers_with_gran_num without an alternative identifier) when it is listed and
// sound: 0 with its version, or -1 when no listed version holds that granule or the file is
// damaged (the lookup has logged the damage). The three-granule readers of the level-1B
// programs and the level-1B drivers find every level-1A granule through it.
int32_t l1a_granule_file(int32_t lid, int32_t flags, int32_t* version);

// Address of the current line's first record of a field: its base moved by its indexing rule
// (swath_tables.h) to the position in scan_params (calibration arrays that hold the lines of
// three granules); the base itself for SWATH_INDEX_NONE. A position outside the rule's slots
// or scans would address memory beyond the array: it ends the run.
void* field_line_base(const swath_field_entry* f);

// Inventory-metadata writer called once a product's last line is written and the file
// closed (bounds, metadata configuration identifier, file path, granule header, product
// logical identifier). Until one is installed no metadata is written, and every product
// closed without it is reported (warning SW_NO_METADATA_WRITER).
using swath_metadata_fn = void (*)(met_bounds* bounds, int32_t mcf_lid, const char* file_path,
                                   void* granule_header, int32_t product_lid);
// Installs `fn` (null: none); returns the writer it replaces.
swath_metadata_fn set_swath_metadata_writer(swath_metadata_fn fn);

// Bytes of one element of a type code (plain types, and custom record sizes); -999 with a
// message for an invalid code.
int32_t type_size(int32_t type);
// Text of a type code; custom codes give "<name> (see below)" in a static area that the
// next call overwrites.
const char* type_str(int32_t type);
// A value as text for messages, written into `text` (at least 64 characters); returns it.
// An invalid type code ends the run.
char* valstr(int32_t type, const void* value, char* text);
// Value a field receives when it cannot be read: -9999 for floating point, 65534 for 16-bit
// counts, see the definition for the other types. Writes type_size(type) bytes.
void type_fill(int32_t type, void* value);

// Whether a closed product file holds every byte written to it: it opens as HDF and no data
// object reaches past its end. A device that refuses bytes, or a file system that fills up,
// makes the HDF library's buffered writes fail unseen while its close still succeeds; this
// check finds what they lost. False with the reason in why.
bool product_file_complete(const char* path, char* why, size_t why_size);

// Whether a product may be created at `path`: nothing there, or a regular file (which the
// product replaces). Anything else (a directory, a device, a pipe; a link to one) is not ours
// to replace, and the HDF library removes the path when its create fails there: false with
// the reason in why ("it exists and is not a regular file"). Every product writer asks here
// before the library is called.
bool product_path_usable(const char* path, char* why, size_t why_size);

// Closes an HDF-EOS file open for writing (its SWopen identifier): first writes out what its
// stream holds buffered and leaves the stream unbuffered, so that a write of the close that
// the device refuses fails at its call (the HDF library closes a stream a second time when
// the close's own flush fails, and the program aborts). False with the reason in why when
// buffered bytes could not be written or the close failed; the file is closed either way.
bool product_close(int32_t sw_file_id, char* why, size_t why_size);

// Finishes every product still open for writing (writes the buffered lines written so far,
// detaches and closes the file, without granule attributes or metadata); runs at program
// exit, so a run that ends early leaves readable files.
void swath_close_open_products();
