// Definition and slab writers of HDF-EOS swaths outside the product tables: the writer of the
// infrared engineering summary defines its swaths and writes its fields through these, and
// the table-driven writer (swath_io.h) uses them inside. They make the same files as
// HDF-EOS's one-by-one calls, without its searches of the file on every call.
#pragma once
#include <cstdint>

// Writes a slab of the field `field` (not merged; rank 1 for a one-dimensional field) of the
// swath `swath`, attached as swath_id in the file file_id (its SWopen identifier), straight
// through HDF: the bytes SWwritefield writes, without its searches of the structural
// metadata and of the file's tables on every call (the fields of each swath of an open file
// are found once, until the file is closed). A table this cannot find is written by
// SWwritefield.
// Returns 0, or -1 on a failure.
int32_t swath_write_slab(int32_t file_id, int32_t swath_id, const char* swath, const char* field, int32_t rank,
                         int32_t* start, int32_t* edge, void* data);
// A data field of a swath: name, dimension list ("GeoTrack,Channel") and number type.
struct swath_data_field {
  const char* name;
  const char* dimlist;
  int32_t type;
};
// Defines the data fields (not merged) of the swath `swath`, created in the file file_id (its
// SWopen identifier) and attached as swath_id, in order, as SWdefdatafield defines them one
// by one: the same tables and data sets, the same structural metadata. A field of a plain
// name and type along fixed-size dimensions of the swath is made here (a table for one
// dimension, a data set for more), its entry written into the structural metadata together
// with the others' (HDF-EOS reads and rewrites the whole metadata for every field);
// anything else goes through SWdefdatafield. The swath must then be detached
// with swath_detach. Not for a swath given compression or tiling (SWdefcomp, SWdeftile),
// which the fields made here would not get. Returns 0, or -1 with *failed the index of the
// field that could not be defined (the fields before it are).
int32_t swath_define_data_fields(int32_t file_id, int32_t swath_id, const char* swath, const swath_data_field* fields,
                                 int32_t n, int32_t* failed);
// The same for geolocation fields (SWdefgeofield).
int32_t swath_define_geo_fields(int32_t file_id, int32_t swath_id, const char* swath, const swath_data_field* fields,
                                int32_t n, int32_t* failed);
// SWdetach of a swath, which then gives back what swath_define_data_fields held of it.
int32_t swath_detach(int32_t swath_id);
// Forgets what swath_write_slab found in the file (called when the file is closed: a file
// opened later may get its identifier).
void swath_forget_file(int32_t file_id);
