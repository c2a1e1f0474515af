// Fuzz target: the checks of an HDF input made before the HDF libraries see it. The input is
// taken twice: as the bytes of a file, whose data-descriptor blocks are walked, and as a
// structure-metadata text, whose groups, objects and values are checked.
#include <cstdint>
#include <cstring>

#include "hdf_input_check.h"

namespace {

struct memory_file {
  const uint8_t* data;
  size_t size;
};

bool read_memory(void* source, int64_t offset, void* into, size_t bytes) {
  const memory_file& m = *static_cast<const memory_file*>(source);
  if (offset < 0 || static_cast<uint64_t>(offset) > m.size || bytes > m.size - static_cast<size_t>(offset)) return false;
  std::memcpy(into, m.data + offset, bytes);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memory_file file{data, size};
  char why[256];
  hdf_dd_blocks_sound(read_memory, &file, static_cast<int64_t>(size), why, sizeof why);
  struct_metadata_complete(reinterpret_cast<const char*>(data), size, why, sizeof why);
  return 0;
}
