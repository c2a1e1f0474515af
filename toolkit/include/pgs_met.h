// Inventory metadata: a product's metadata configuration file (MCF) read into memory, its
// attributes set by the program, and the filled groups written as ODL text into an HDF4
// global attribute of the finished product (or into a text file); and the stored metadata
// of any file listed in the process-control file read back.
//
// MCF form (the customary object description language): nested
//   GROUP = name ... END_GROUP = name
//   OBJECT = name ... END_OBJECT = name
// with keyword lines "Keyword = value" inside; values are numbers, quoted texts, bare
// words, or parenthesised lists of them; "/* */" comments; a final "END". A leaf OBJECT
// (one without nested objects or groups) is an attribute:
//   Data_Location = "PGE" (set by the program) | "MCF" (value given by the MCF's Value line)
//                   | "NONE" (a container)
//   TYPE          = "INTEGER" | "DOUBLE" | "STRING" | "DATE" | "TIME" | "DATETIME"
//   NUM_VAL       = largest number of values
//   Mandatory     = "TRUE" | "FALSE"
//   CLASS         = "M" marks an attribute (or a container) with numbered instances; such
//                   an attribute is named with its instance number, "Name.3".
// The top-level groups of the MCF are the metadata groups: the handle set's entry
// PGSd_MET_INVENTORY names the group INVENTORYMETADATA, PGSd_MET_ARCHIVE the group
// ARCHIVEDMETADATA (when the MCF has one), PGSd_MET_MASTER all of them.
//
// Attribute names are matched without regard to case everywhere.
//
// Written form: the same language, one group per handle; every attribute that holds a value
// is written with NUM_VAL (the number of values) and VALUE; instances of a numbered container
// are written one after the other, in ascending order, each with CLASS = "n". Texts are
// written in double quotes; a double quote or a backslash inside a text is preceded by a
// backslash. Numbers of TYPE DOUBLE are written in the shortest form that reads back to the
// same double, always with a decimal point or an exponent.
//
// HDF4 limits one attribute to 65,535 characters: longer text is written across the
// attributes "<name>.0", "<name>.1", ... (each at most that long, cut after a line end where
// possible) and read back joined.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pgs_types.h"
#include "status_codes.h"

inline constexpr int PGSd_MET_NUM_OF_GROUPS = 20;
inline constexpr int PGSd_MET_GROUP_NAME_L = 100;
inline constexpr int PGSd_MET_MASTER = 0;
inline constexpr int PGSd_MET_INVENTORY = 1;
inline constexpr int PGSd_MET_ARCHIVE = 2;
// Most characters one HDF4 attribute holds.
inline constexpr int32_t PGSd_MET_HDF_ATTR_MAX = 65535;
// Most values one attribute may hold, whatever its MCF says.
inline constexpr int32_t PGSd_MET_MAX_VALUES = 100000;

// The handle set filled by PGS_MET_Init: each entry is the text handle of one group, empty
// when unused. Handles become invalid at the next PGS_MET_Init or PGS_MET_Remove.
typedef char PGSt_MET_all_handles[PGSd_MET_NUM_OF_GROUPS][PGSd_MET_GROUP_NAME_L];
typedef const char* PGSt_MET_handle;

// Kinds of values read back.
inline constexpr int32_t PGSd_MET_INT = 1;      // int32_t slots
inline constexpr int32_t PGSd_MET_DOUBLE = 2;   // double slots
inline constexpr int32_t PGSd_MET_TEXT = 3;     // text buffers

// Where values read back go: `count` slots of the given kind from `data`; for texts `count`
// buffers of `text_size` characters laid out one after the other. Every copy is bounded by
// these sizes: a longer text is cut to text_size-1 characters, extra values are dropped (both
// noted in the status log). `found` receives the number of values stored in the slots.
// A stored number asked for as text comes back in its written form; a stored text asked for
// as a number must be exactly one whole number (INT) or number (DOUBLE); a stored DOUBLE
// asked for as INT must be a whole number within the int32 range.
struct PGSt_MET_Out {
  int32_t kind;
  void* data;
  int32_t count;
  int32_t text_size;
  int32_t found;
};

inline PGSt_MET_Out pgs_met_out_int(int32_t* v, int32_t count = 1) { return {PGSd_MET_INT, v, count, 0, 0}; }
inline PGSt_MET_Out pgs_met_out_double(double* v, int32_t count = 1) { return {PGSd_MET_DOUBLE, v, count, 0, 0}; }
inline PGSt_MET_Out pgs_met_out_text(char* buf, int32_t size) { return {PGSd_MET_TEXT, buf, 1, size, 0}; }
inline PGSt_MET_Out pgs_met_out_texts(char* bufs, int32_t count, int32_t size) {
  return {PGSd_MET_TEXT, bufs, count, size, 0};
}

// Status codes of the metadata layer (seed 21): status_codes.h, from msg/toolkit_met.msgdef.
// Each failure is also logged with its details (attribute, file, line) in the status log.

// Reads the MCF listed as logical identifier mcf_id (version 1) and fills the handle set.
// A second call replaces what an earlier one read.
pgs_status PGS_MET_Init(int32_t mcf_id, PGSt_MET_all_handles handles);

// Sets one attribute of the group. The value's form follows the attribute's TYPE:
// INTEGER: int32_t*; DOUBLE: double*; STRING, DATE, TIME, DATETIME: a null-ended list of
// text pointers (char**), at most NUM_VAL entries. A numeric attribute takes one value here;
// several go through PGS_MET_SetMultiAttr. Setting an attribute again replaces its values.
pgs_status PGS_MET_SetAttr(PGSt_MET_handle handle, const char* name, const void* value);
// The same with `count` values: int32_t[count], double[count] or const char*[count].
pgs_status PGS_MET_SetMultiAttr(PGSt_MET_handle handle, const char* name, int32_t count, const void* values);
// Values set earlier (or given by the MCF) back into the caller's slots.
pgs_status PGS_MET_GetSetAttr(PGSt_MET_handle handle, const char* name, PGSt_MET_Out* value);

// Writes the handle's group(s). With an attribute name, `file` is an HDF4 SD interface
// identifier (from SDstart) and the text becomes the file's global character attribute of
// that name (split as described above when long). With a null name, `file` is the logical
// identifier of an output file of the process-control file (version 1), written as text.
pgs_status PGS_MET_Write(PGSt_MET_handle handle, const char* hdf_attr_name, int32_t file);

// Reads parameter `name` ("Name", "Name.3", or the AdditionalAttributeName of a
// product-specific attribute, whose ParameterValue is returned) from the stored metadata of
// version `version` of logical identifier `file_id`: from the version's attribute file when
// the process-control file names one ending ".met", else from the HDF4 global attribute
// `block` of the file ("coremetadata" or "coremetadata.0"; the split form "<base>.0",
// "<base>.1", ... and the single attribute "<base>" are both accepted for either name).
pgs_status PGS_MET_GetPCAttr(int32_t file_id, int32_t version, const char* block, const char* name,
                             PGSt_MET_Out* value);

// The same read of one text value in the by-reference form of the level-2 readers: block,
// name and value are CHARACTER buffers of the given lengths (blank-padded, a NUL also ends
// block and name); the value comes back blank-padded to value_len, without a NUL. A stored
// value longer than value_len is cut to it, logged, and the status is PGSMET_W_VALUE_CUT
// (so the caller can tell); a stored number comes back in its written form; after any
// other failure the value is all blanks.
pgs_status pgs_met_getpcattr_s_(const int32_t* file_id, const int32_t* version, const char* block, const char* name,
                                char* value, size_t block_len, size_t name_len, size_t value_len);

// Releases the metadata read by PGS_MET_Init; the handles become invalid.
pgs_status PGS_MET_Remove();

// Test support: forget the cached read-back texts.
void pgs_met_reset();
