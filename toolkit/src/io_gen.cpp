// Generic file access: files of the process-control file opened by logical identifier and
// version as buffered streams.
//
// Every stream opened here is recorded in one table of open files (slot = stream, identifier,
// version, mode). Closing goes through the table, so a handle that was never opened here is
// refused instead of being passed to fclose. A numbered-unit form of the open and close
// (an integer unit in place of the FILE*) is a second way into the same table: the unit is
// the slot index plus a fixed offset, and io_slot_open / io_slot_close below are shared.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pgs_pc.h"
#include "pgs_smf.h"

namespace {

struct io_slot {
  FILE* fp = nullptr;
  int32_t lid = 0;
  int32_t version = 0;
  int32_t mode = 0;
};

constexpr int k_max_open = 256;
io_slot g_slots[k_max_open];

const char* fopen_mode(int32_t mode) {
  switch (mode) {
    case PGSd_IO_Gen_Read: return "r";
    case PGSd_IO_Gen_Write: return "w";
    default: return nullptr;
  }
}

// Opens version `version` of `id` and records it; *slot receives the slot index.
pgs_status io_slot_open(int32_t id, int32_t mode, int32_t version, int* slot) {
  const char* how = fopen_mode(mode);
  if (!how) return PGSIO_E_GEN_BAD_MODE;
  int free_slot = -1;
  for (int i = 0; i < k_max_open; ++i)
    if (!g_slots[i].fp) {
      free_slot = i;
      break;
    }
  if (free_slot < 0) return PGSIO_E_GEN_TOO_MANY;
  char path[PGS_PC_PATH_MAX];
  int32_t v = version;
  if (PGS_PC_GetReference(id, &v, path) != PGS_S_SUCCESS) return PGSIO_E_GEN_NO_FILE;
  FILE* fp = std::fopen(path, how);
  if (!fp) {
    char text[PGS_PC_PATH_MAX + 160];
    std::snprintf(text, sizeof text, "identifier %d version %d (%s): cannot open %s: %s", static_cast<int>(id),
                  static_cast<int>(version), mode == PGSd_IO_Gen_Read ? "read" : "write", path,
                  std::strerror(errno));
    PGS_SMF_SetDynamicMsg(PGSIO_E_GEN_OPEN, text, "PGS_IO_Gen_Open");
    return PGSIO_E_GEN_OPEN;
  }
  g_slots[free_slot] = {fp, id, version, mode};
  *slot = free_slot;
  return PGS_S_SUCCESS;
}

pgs_status io_slot_close(int slot) {
  FILE* fp = g_slots[slot].fp;
  g_slots[slot] = io_slot{};
  // A failed flush of buffered output means the file is incomplete: report it.
  const bool write_error = std::ferror(fp) != 0;
  const int rc = std::fclose(fp);
  return (rc != 0 || write_error) ? PGSIO_E_GEN_CLOSE : PGS_S_SUCCESS;
}

int find_slot(const FILE* fp) {
  if (!fp) return -1;
  for (int i = 0; i < k_max_open; ++i)
    if (g_slots[i].fp == fp) return i;
  return -1;
}

}  // namespace

pgs_status PGS_IO_Gen_Open(int32_t id, int32_t mode, FILE** handle, int32_t version) {
  if (!handle) return PGSIO_E_GEN_BAD_HANDLE;
  *handle = nullptr;
  int slot = -1;
  if (pgs_status s = io_slot_open(id, mode, version, &slot)) return s;
  *handle = g_slots[slot].fp;
  return PGS_S_SUCCESS;
}

pgs_status PGS_IO_Gen_Close(FILE* handle) {
  const int slot = find_slot(handle);
  if (slot < 0) return PGSIO_E_GEN_BAD_HANDLE;
  return io_slot_close(slot);
}
