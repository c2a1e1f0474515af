// Generic file access: files of the process-control file opened by logical identifier and
// version as buffered streams.
//
// Every stream opened here is recorded in one table of open files (slot = stream, identifier,
// version, mode). Closing goes through the table, so a handle that was never opened here is
// refused instead of being passed to fclose. A numbered-unit form of the open and close
// (an integer unit in place of the FILE*) is a second way into the same table: the unit is
// the lowest free number from PGS_IO_UNIT_FIRST, and io_slot_open / io_slot_close below are
// shared.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pgs_io_unit.h"
#include "pgs_pc.h"
#include "pgs_smf.h"

namespace {

struct io_slot {
  FILE* fp = nullptr;
  int32_t lid = 0;
  int32_t version = 0;
  int32_t mode = 0;
  int32_t unit = 0;       // unit number of a numbered-unit open, else 0
  uint64_t serial = 0;
  std::string path;
};

constexpr int k_max_open = 256;
io_slot g_slots[k_max_open];
uint64_t g_serial = 0;

const char* fopen_mode(int32_t mode) {
  switch (mode) {
    case PGSd_IO_Gen_Read: return "r";
    case PGSd_IO_Gen_Write: return "w";
    case PGSd_IO_Gen_RSeqFrm: return "r";
    case PGSd_IO_Gen_RSeqUnf: return "r";
    default: return nullptr;
  }
}

const char* mode_word(int32_t mode) {
  switch (mode) {
    case PGSd_IO_Gen_Write: return "write";
    case PGSd_IO_Gen_RSeqFrm: return "read, sequential formatted";
    case PGSd_IO_Gen_RSeqUnf: return "read, sequential unformatted";
    default: return "read";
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
                  static_cast<int>(version), mode_word(mode), path, std::strerror(errno));
    PGS_SMF_SetDynamicMsg(PGSIO_E_GEN_OPEN, text, "PGS_IO_Gen_Open");
    return PGSIO_E_GEN_OPEN;
  }
  g_slots[free_slot] = {fp, id, version, mode, 0, ++g_serial, path};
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

int find_unit(int32_t unit) {
  if (unit < PGS_IO_UNIT_FIRST || unit > PGS_IO_UNIT_LAST) return -1;
  for (int i = 0; i < k_max_open; ++i)
    if (g_slots[i].fp && g_slots[i].unit == unit) return i;
  return -1;
}

// The lowest unit number not in use, or 0.
int32_t free_unit() {
  for (int32_t u = PGS_IO_UNIT_FIRST; u <= PGS_IO_UNIT_LAST; ++u)
    if (find_unit(u) < 0) return u;
  return 0;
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

void pgs_io_gen_reset() {
  for (int i = 0; i < k_max_open; ++i)
    if (g_slots[i].fp) io_slot_close(i);
}

pgs_status PGS_IO_Gen_Close(FILE* handle) {
  const int slot = find_slot(handle);
  // The stream of a numbered unit is closed through its unit only.
  if (slot < 0 || g_slots[slot].unit != 0) return PGSIO_E_GEN_BAD_HANDLE;
  return io_slot_close(slot);
}

pgs_status PGS_IO_Gen_OpenF(int32_t lid, int32_t mode, int32_t recl, int32_t* unit, int32_t version) {
  if (!unit) return PGSIO_E_GEN_BAD_HANDLE;
  *unit = 0;
  if (mode != PGSd_IO_Gen_RSeqFrm && mode != PGSd_IO_Gen_RSeqUnf) return PGSIO_E_GEN_BAD_MODE;
  if (recl != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "identifier %d version %d: record length %d; sequential units take 0",
                  static_cast<int>(lid), static_cast<int>(version), static_cast<int>(recl));
    PGS_SMF_SetDynamicMsg(PGSIO_E_GEN_BAD_MODE, text, "PGS_IO_Gen_OpenF");
    return PGSIO_E_GEN_BAD_MODE;
  }
  const int32_t number = free_unit();
  if (number == 0) return PGSIO_E_GEN_TOO_MANY;
  int slot = -1;
  if (pgs_status s = io_slot_open(lid, mode, version, &slot)) return s;
  g_slots[slot].unit = number;
  *unit = number;
  return PGS_S_SUCCESS;
}

pgs_status PGS_IO_Gen_CloseF(int32_t unit) {
  const int slot = find_unit(unit);
  if (slot < 0) return PGSIO_E_GEN_BAD_HANDLE;
  return io_slot_close(slot);
}

pgs_status pgs_io_gen_openf_(const int32_t* lid, const int32_t* mode, const int32_t* recl, int32_t* unit,
                             const int32_t* version) {
  if (!lid || !mode || !recl || !version) {
    if (unit) *unit = 0;
    return PGSIO_E_GEN_BAD_HANDLE;
  }
  return PGS_IO_Gen_OpenF(*lid, *mode, *recl, unit, *version);
}

pgs_status pgs_io_gen_closef_(const int32_t* unit) {
  return unit ? PGS_IO_Gen_CloseF(*unit) : PGSIO_E_GEN_BAD_HANDLE;
}

bool pgs_io_unit_is_open(int32_t unit) { return find_unit(unit) >= 0; }

bool pgs_io_unit_stream(int32_t unit, pgs_io_unit_info* info) {
  if (!info) return false;
  *info = pgs_io_unit_info{};
  const int slot = find_unit(unit);
  if (slot < 0) return false;
  const io_slot& s = g_slots[slot];
  *info = {s.fp, s.mode, s.lid, s.version, s.serial, s.path.c_str()};
  return true;
}
