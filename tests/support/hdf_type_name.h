// The HDF name ("DFNT_...") of a number type of the product tables, as the checkers print it.
#pragma once
#include <cstdint>

#include "swath_tables.h"

inline const char* hdf_type_name(int32_t t) {
  switch (t) {
    case NT_CHAR8: return "DFNT_CHAR8";
    case NT_FLOAT32: return "DFNT_FLOAT32";
    case NT_FLOAT64: return "DFNT_FLOAT64";
    case NT_INT8: return "DFNT_INT8";
    case NT_UINT8: return "DFNT_UINT8";
    case NT_INT16: return "DFNT_INT16";
    case NT_UINT16: return "DFNT_UINT16";
    case NT_INT32: return "DFNT_INT32";
    case NT_UINT32: return "DFNT_UINT32";
    default: return "unknown";
  }
}
