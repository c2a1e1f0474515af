// File lookup by logical identifier and version: file names, generic text files, the
// version holding a granule (read once per identifier from the files' "granule_number"
// attribute) and the version valid at a time.
#include "file_lookup.h"

#include <mfhdf.h>
// (the HDF-EOS header needs the HDF4 one first)
#include <HdfEosDef.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hdf_input_check.h"
#include "pge.h"
#include "pgs_smf.h"
#include "pgs_td.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Status codes: status_codes.h (msg/common_io.msgdef, msg/common_param.msgdef).

struct lid_cache {
  int32_t lid;
  // Number of versions covered, from 0 to VERS_CACHE_VERSIONS; the number for version v is at
  // granule[v - 1].
  int32_t count;
  int32_t granule[VERS_CACHE_VERSIONS];   // 0 when unknown
};
// Only the first n_cached entries are valid. They are filled by get_vers and kept until
// vers_cache_reset.
lid_cache cache[VERS_CACHE_LIDS];
int32_t n_cached = 0;

// Null until set_vers_met_text_reader is called; get_vers_by_tai then skips the versions whose
// start time it would need.
vers_met_text_reader met_text_reader = nullptr;

lid_cache* find_cached(int32_t lid) {
  for (int32_t i = 0; i < n_cached; ++i)
    if (cache[i].lid == lid) return &cache[i];
  return nullptr;
}

// Returns a version counted from 1, or 0 for no match. target must not be 0, because that marks an
// entry whose granule is unknown.
int32_t lowest_version(const lid_cache& c, int32_t target) {
  for (int32_t v = 0; v < c.count; ++v)
    if (c.granule[v] == target) return v + 1;
  return 0;
}

// The "granule_number" attribute of a version file, or 0 when it cannot be read.
int32_t read_granule_number(int32_t lid, int32_t version, const char* name, int32_t count) {
  static const char* const module = "get_vers";
  // A damaged file is never given to the library: it would end the run with a signal.
  char why[256];
  // A damaged file counts as having no granule number and the search goes on, whereas one that
  // passes this check but cannot be opened is fatal.
  if (hdf_input_check(name, why, sizeof why) == HDF_INPUT_DAMAGED) {
    vesk_msg(LOOKUP_DAMAGED, module, lid, version, name, why);
    return 0;
  }
  const int32_t fid = SWopen(name, DFACC_READ);
  if (fid == -1) {
    vesk_msg(SW_CANNOT_OPEN, "read_scanline", lid, version, name, count);
    vesk_fatal_exit();
  }
  int32_t granule = 0;
  int32_t size = 0;
  // The first call, without a buffer, gives the length of the name list. With exactly one swath
  // that list is the swath's name, so it can go to SWattach as it is.
  const int32_t nswaths = SWinqswath(name, nullptr, &size);
  if (nswaths != 1 || size < 1) {
    vesk_msg(LOOKUP_SWATH_COUNT, module, name, nswaths);
    SWclose(fid);
    return 0;
  }
  std::vector<char> swath_name(static_cast<size_t>(size) + 1, '\0');
  SWinqswath(name, swath_name.data(), &size);
  swath_name.back() = '\0';
  const int32_t sid = SWattach(fid, swath_name.data());
  if (sid == -1) {
    vesk_msg(LOOKUP_ATTACH, module, name);
    SWclose(fid);
    return 0;
  }
  int32_t nt = 0, bytes = 0;
  int32_t value = 0;
  // Type and size are checked before the read, because SWreadattr writes as many bytes as the
  // attribute has and value has room for just four.
  const bool readable = SWattrinfo(sid, "granule_number", &nt, &bytes) == 0 && nt == DFNT_INT32 && bytes == 4 &&
                        SWreadattr(sid, "granule_number", &value) == 0;
  // Both handles are released before the result is looked at, the swath ahead of its file.
  SWdetach(sid);
  SWclose(fid);
  if (readable) {
    granule = value;
    if (print_LevelEXEC > 3) vesk_msg(LOOKUP_GRANULE, module, version, granule);
  } else if (print_LevelEXEC > 3) {
    vesk_msg(LOOKUP_NO_GRANULE_ATTR, module, name);
  }
  return granule;
}

}  // namespace

// buffer must hold VESK_FILE_NAME_SIZE characters. A failed lookup gives no status but puts a
// placeholder text there, which callers detect with vesk_no_filename. *version is overwritten with
// what the toolkit leaves in v, so a loop must pass a copy of its counter. A null version stands
// for version 1.
char* vesk_file_name_by_version(uint32_t lid, char* buffer, int32_t* version) {
  int32_t v = version ? *version : 1;
  char path[PGS_PC_PATH_MAX];
  if (PGS_PC_GetReference(static_cast<int32_t>(lid), &v, path) != PGS_S_SUCCESS) {
    std::snprintf(buffer, VESK_FILE_NAME_SIZE, "(no filename for lid %u version %d)", lid, v);
  } else {
    path[sizeof path - 1] = '\0';
    std::snprintf(buffer, VESK_FILE_NAME_SIZE, "%s", path);
  }
  if (version) *version = v;
  return buffer;
}

char* vesk_file_name(uint32_t lid, char* buffer) {
  int32_t version = 1;
  return vesk_file_name_by_version(lid, buffer, &version);
}

bool vesk_no_filename(const char* name) {
  return std::strncmp(name, VESK_NO_FILENAME_PREFIX, VESK_NO_FILENAME_PREFIX_LEN) == 0;
}

// Opens version 1 for reading. Whatever status the toolkit gives, the caller sees only FILE_OPEN
// on failure. Each return path closes the PGS_SMF_Begin with its own PGS_SMF_End.
pgs_status vesk_fopen(int32_t lid, FILE** handle) {
  PGS_SMF_Begin("vesk_fopen");
  const pgs_status status = PGS_IO_Gen_Open(lid, PGSd_IO_Gen_Read, handle, 1);
  if (status != PGS_S_SUCCESS) {
    char name[VESK_FILE_NAME_SIZE];
    vesk_msg(FILE_OPEN, "vesk_fopen", vesk_file_name(static_cast<uint32_t>(lid), name));
    PGS_SMF_End("vesk_fopen");
    return FILE_OPEN;
  }
  PGS_SMF_End("vesk_fopen");
  return PGS_S_SUCCESS;
}

pgs_status vesk_fclose(FILE* handle, const char* file_text, const char* module) {
  PGS_SMF_Begin("vesk_fclose");
  const pgs_status status = PGS_IO_Gen_Close(handle);
  if (status != PGS_S_SUCCESS) {
    vesk_msg(PARAM_CLOSE, module, file_text ? file_text : "");
    PGS_SMF_End("vesk_fclose");
    return PARAM_CLOSE;
  }
  PGS_SMF_End("vesk_fclose");
  return PGS_S_SUCCESS;
}

// The first call for an identifier reads all its version files; later calls search the cached
// numbers and do not notice changed files. The result is a version from 1 up, or 0 if none
// matches.
int32_t get_vers(int32_t target, int32_t lid) {
  static const char* const module = "get_vers";
  if (print_LevelEXEC > 3) vesk_msg(LOOKUP_START, module, lid, target);
  if (const lid_cache* c = find_cached(lid)) return lowest_version(*c, target);

  int32_t count = 0;
  const pgs_status status = PGS_PC_GetNumberOfFiles(lid, &count);
  // Nothing is cached on this path, so the next call asks the toolkit again.
  if (status != PGS_S_SUCCESS) {
    if (print_LevelEXEC > 3) vesk_msg(LOOKUP_NO_COUNT, module, lid, status);
    return 0;
  }
  // Both limits are tested before an entry is taken, as the arrays have fixed sizes. The code
  // below relies on vesk_fatal_exit not returning.
  if (n_cached >= VERS_CACHE_LIDS) {
    vesk_msg(LOOKUP_TOO_MANY_LIDS, module, n_cached + 1, VERS_CACHE_LIDS);
    vesk_fatal_exit();
  }
  if (count > VERS_CACHE_VERSIONS) {
    vesk_msg(LOOKUP_TOO_MANY_VERSIONS, module, lid, count, VERS_CACHE_VERSIONS);
    vesk_fatal_exit();
  }
  lid_cache& c = cache[n_cached++];
  c.lid = lid;
  c.count = count < 0 ? 0 : count;
  // An entry reused after vers_cache_reset still holds old numbers, and versions skipped below
  // must read as unknown.
  std::memset(c.granule, 0, sizeof c.granule);

  for (int32_t v = 1; v <= c.count; ++v) {
    char name[VESK_FILE_NAME_SIZE];
    int32_t version = v;
    vesk_file_name_by_version(static_cast<uint32_t>(lid), name, &version);
    if (vesk_no_filename(name)) continue;
    if (print_LevelEXEC > 3) vesk_msg(LOOKUP_VERSION, module, v, name);
    c.granule[v - 1] = read_granule_number(lid, v, name, c.count);
  }

  // Two versions with one granule number: the lowest wins, and the production system hears
  // of it.
  for (int32_t v = 0; v < c.count; ++v) {
    if (c.granule[v] == 0) continue;
    // Stops at the lowest earlier version with the same number, so each duplicate is reported
    // once: granules 7, 7, 7 give the pairs 1 and 2, then 1 and 3.
    for (int32_t w = 0; w < v; ++w)
      if (c.granule[w] == c.granule[v]) {
        vesk_msg(LOOKUP_DUPLICATE, module, lid, c.granule[v], w + 1, v + 1);
        break;
      }
  }

  const int32_t found = lowest_version(c, target);
  if (print_LevelEXEC > 3) {
    if (found > 0) vesk_msg(LOOKUP_MATCH, module, found);
    vesk_msg(LOOKUP_END, module, lid, found);
  }
  return found;
}

int32_t get_vers_with_gran_num(int32_t* found_lid, int32_t* found_version, int32_t granule, int32_t lid,
                               int32_t alt_lid, int32_t flags) {
  *found_lid = 0;
  *found_version = 0;
  // Returns 0 with both outputs set, or -1 with both left at 0.
  if (granule < 1 || granule > VERS_CACHE_VERSIONS) {
    vesk_msg(LOOKUP_GRANULE_RANGE, "get_vers_with_gran_num", granule);
    return -1;
  }
  int32_t target = granule;
  const bool next = (flags & GRAN_NEXT) != 0;
  const bool previous = (flags & GRAN_PREVIOUS) != 0;
  // Setting both flags cancels out and looks for the granule itself, as setting neither does.
  if (next && !previous) target = granule + 1;
  if (previous && !next) target = granule - 1;
  // Neighbours wrap round within 1 to 240: the one before 1 is 240 and the one after 240 is 1.
  if (target < 1) target += 240;
  if (target > 240) target -= 240;

  int32_t version = get_vers(target, lid);
  if (version > 0) {
    *found_lid = lid;
    *found_version = version;
    return 0;
  }
  // The alternative is tried only when the first identifier has no match; 0 means there is none.
  if (alt_lid != 0) {
    version = get_vers(target, alt_lid);
    if (version > 0) {
      *found_lid = alt_lid;
      *found_version = version;
      return 0;
    }
  }
  return -1;
}

void set_vers_met_text_reader(vers_met_text_reader reader) { met_text_reader = reader; }

// Picks the version with the latest start time that is not after tai. With starts 100, 300 and 200
// and a tai of 250 the result is version 3. Returns 1 when a version was chosen and 0 otherwise.
// Nothing is cached, so the metadata is read again on each call.
int32_t get_vers_by_tai(int32_t lid, int32_t* version, double tai) {
  static const char* const module = "get_vers_by_tai";
  *version = 0;
  int32_t count = 0;
  const pgs_status status = PGS_PC_GetNumberOfFiles(lid, &count);
  if (status != PGS_S_SUCCESS) {
    if (print_LevelEXEC > 3) vesk_msg(LOOKUP_NO_COUNT, module, lid, status);
    return 0;
  }
  int32_t best = 0;
  // A single version is taken without looking at its start time, even if that is later than tai.
  if (count == 1) {
    best = 1;
  } else {
    double best_start = 0.0;
    for (int32_t i = 1; i <= count; ++i) {
      char name[VESK_FILE_NAME_SIZE];
      int32_t v = i;
      vesk_file_name_by_version(static_cast<uint32_t>(lid), name, &v);
      if (vesk_no_filename(name)) {
        vesk_msg(LOOKUP_TAI_NO_NAME, module, lid, i);
        continue;
      }
      if (!met_text_reader) {
        vesk_msg(LOOKUP_NO_MET_READER, module, lid, i);
        continue;
      }
      char date[100] = {}, time[100] = {};
      if (met_text_reader(lid, i, "coremetadata.0", "CalendarDate", date, sizeof date) != 0) continue;
      if (met_text_reader(lid, i, "coremetadata.0", "TimeofDay", time, sizeof time) != 0) continue;
      // Two texts of 99 characters with the T, the Z and the terminator need 201 bytes, so joined
      // is not cut short.
      char joined[220];
      std::snprintf(joined, sizeof joined, "%sT%sZ", date, time);
      double start = 0.0;
      if (PGS_TD_UTCtoTAI(joined, &start) != PGS_S_SUCCESS) {
        vesk_msg(LOOKUP_TAI_TEXT, module, lid, i, joined, date, time);
        continue;
      }
      // The test for best == 0 lets the first candidate in whatever its start, which may be
      // negative. Of equal starts the lower version stays.
      if (start <= tai && (best == 0 || start > best_start)) {
        best = i;
        best_start = start;
      }
    }
  }
  if (best == 0) {
    if (print_LevelEXEC > 1) vesk_msg(LOOKUP_END, module, lid, 0);
    return 0;
  }
  *version = best;
  if (print_LevelEXEC >= 1) {
    char name[VESK_FILE_NAME_SIZE];
    int32_t v = best;
    vesk_msg(LOOKUP_TAI_CHOSEN, module, vesk_file_name_by_version(static_cast<uint32_t>(lid), name, &v), lid, best);
  }
  return 1;
}

// Takes its arguments by address and folds the status into the result: 0 means that no version was
// found.
int32_t get_vers_by_tai_f(int32_t* lid, double* tai) {
  int32_t version = 0;
  get_vers_by_tai(*lid, &version, *tai);
  return version;
}

// Dropping the count is enough, since get_vers clears an entry before filling it. The next lookup
// reads the files again.
void vers_cache_reset() { n_cached = 0; }
