// The QA-support file writer and the driver's input records and close-down.
#include "qa_support.h"

#include <mfhdf.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "build_info.h"
#include "l1b_footprint_swap.h"
#include "l2_blocks.h"
#include "pge.h"
#include "pgs_pc.h"
#include "ret_parm.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

constexpr const char* MODULE = "write_qa_support";
constexpr int32_t HDF_INT8 = DFNT_INT8;     // 20
constexpr int32_t HDF_CHAR = DFNT_CHAR8;    // 4

const char* const TYPE_NAMES[QA_SUPPORT_TYPES] = {
    "Radiance_data_vesk", "Radiance_data_amsu", "Radiance_data_hsb", "Radiance_data_vis", "Level2_data",
    "zorb_ret_data",      "User_defined_1",     "User_defined_2",    "User_defined_3",    "User_defined_4"};

struct writer_state {
  int32 sd = 0;                           // 0 before the first record
  bool ended = false;                     // a data set could not be found: no more calls
  int32_t records[QA_SUPPORT_TYPES] = {};
  int64_t bytes = 0;
  std::vector<unsigned char> scratch;     // the record in file byte order (grown, never shrunk)
};
writer_state w;

void note(const char* text) { vesk_msg(L2IO_DESCR_LINE, MODULE, text); }

__attribute__((format(printf, 2, 3))) void notef(pgs_status code, const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  vesk_msg(code, MODULE, static_cast<const char*>(text));
}

// Converts the whole layout records that fit in `size` bytes to big-endian.
template <class R>
void to_file_order(unsigned char* p, int32_t size, void (*swap)(R*, const int32_t&)) {
  const int32_t n = size / static_cast<int32_t>(sizeof(R));
  if (n > 0) swap(reinterpret_cast<R*>(p), n);
}

const unsigned char* file_image(int32_t type, int32_t size, const void* record) {
  if (type > 5) return static_cast<const unsigned char*>(record);
  if (w.scratch.size() < static_cast<size_t>(size)) w.scratch.resize(static_cast<size_t>(size));
  unsigned char* p = w.scratch.data();
  std::memcpy(p, record, static_cast<size_t>(size));
  switch (type) {
    case 0: to_file_order(p, size, vesk_l1b_footprint_swap); break;
    case 1: to_file_order(p, size, amsu_l1b_footprint_swap); break;
    case 2: to_file_order(p, size, hsb_l1b_footprint_swap); break;
    case 3: to_file_order(p, size, vis_l1b_footprint_swap); break;
    case 4: to_file_order(p, size, level2_data_swap); break;
    default: to_file_order(p, size, ret_parm_swap); break;
  }
  return p;
}

// Creates the file and writes its BuildVersion; false when the file cannot be created.
bool create_file(char* path) {
  char name[PGS_PC_PATH_MAX] = {0};
  int32_t version = 1;
  if (PGS_PC_GetReference(QA_SUPPORT_LID, &version, name) != PGS_S_SUCCESS) name[0] = 0;
  // The caller's buffer holds 256 bytes of name (its labels live from byte 256 on).
  std::snprintf(path, QAFILE_NAME_BYTES, "%s", name);
  const int32 sd = name[0] ? SDstart(name, DFACC_CREATE) : FAIL;
  if (sd == FAIL) {
    notef(L2IO_DESCR_LINE, "write_qa_support: cannot create the QA-support file %s", name);
    return false;
  }
  w.sd = sd;
  char text[256];
  std::snprintf(text, sizeof text, "V%s ( %s %s )", pgeverstr, builddatestr, buildtimestr);
  const intn st = SDsetattr(sd, "BuildVersion", HDF_CHAR, static_cast<int32>(std::strlen(text)), text);
  notef(L2IO_DESCR_LINE, "write_qa_support: status = %d, BuildVersion = %s", static_cast<int>(st), text);
  return true;
}

// Creates the type's data set and its label data set (nothing written yet).
void create_data_sets(int32_t type, int32_t size) {
  char label_name[64];
  std::snprintf(label_name, sizeof label_name, "Label for %s", TYPE_NAMES[type]);
  int32 dims[2] = {SD_UNLIMITED, size};
  int32 id = SDcreate(w.sd, TYPE_NAMES[type], HDF_INT8, 2, dims);
  if (id != FAIL) SDendaccess(id);
  dims[1] = QA_SUPPORT_LABEL;
  id = SDcreate(w.sd, label_name, HDF_CHAR, 2, dims);
  if (id != FAIL) SDendaccess(id);
}

// Writes row `row` of the named data set. 0, -1 (data set not found or not selected: `found`
// false when not found) or the failing call's status.
int32_t write_row(const char* name, const char* what, int32_t row, int32_t width, const void* bytes, bool* found,
                  const char* label) {
  *found = true;
  const int32 index = SDnametoindex(w.sd, name);
  if (index == FAIL) {
    *found = false;
    notef(QAS_NO_DATA_SET, "write_qa_support: SDnametoindex (%s) failed for %s.", what, name);
    return -1;
  }
  const int32 id = SDselect(w.sd, index);
  if (id == FAIL) {
    notef(QAS_HDF_CALL, "write_qa_support: SDselect (%s) failed code = %d", what, static_cast<int>(id));
    return -1;
  }
  int32 start[2] = {row, 0};
  int32 edge[2] = {1, width};
  const intn st = SDwritedata(id, start, nullptr, edge, const_cast<void*>(bytes));
  if (st == FAIL) {
    notef(QAS_HDF_CALL, "write_qa_support: SDwritedata (%s) return code = %d", what, static_cast<int>(st));
    if (label) notef(QAS_HDF_CALL, "write_qa_support: count[1] = %d, label = %s", static_cast<int>(width), label);
    SDendaccess(id);
    return st;
  }
  const intn end = SDendaccess(id);
  if (end == FAIL)
    notef(QAS_HDF_CALL, "write_qa_support: SDendaccess (%s) return code = %d", what, static_cast<int>(end));
  return 0;
}

// The file cannot be used any more: end it and refuse every later call.
void end_for_good() {
  SDend(w.sd);
  w.ended = true;
}

}  // namespace

int32_t write_qa_support(char* path, const int32_t& type, const char* label, const int32_t& size,
                         const void* record) {
  if (w.ended) return -1;
  // 1. The close.
  if (size == QA_SUPPORT_CLOSE) {
    if (w.sd == 0) {
      note("write_qa_support: Nothing to do.");
      return -1;
    }
    const intn st = SDend(w.sd);
    w.sd = 0;
    w.ended = true;   // one file per run
    return st;
  }
  // 2. The size limit of the file.
  if (w.bytes > QA_SUPPORT_BYTE_LIMIT) {
    note("write_qa_support: Output file has file size limit of 2 Gbytes.");
    notef(L2IO_DESCR_LINE, "               File size currently %lld not counting overhead.",
          static_cast<long long>(w.bytes));
    return -1;
  }
  // 3. The type; a record must have at least one byte.
  if (type < 0 || type >= QA_SUPPORT_TYPES) {
    notef(L2IO_DESCR_LINE, "write_qa_support: Type needs to be between 0 and 9 (%d)", static_cast<int>(type));
    return -1;
  }
  if (size < 1 || record == nullptr || path == nullptr) {
    notef(L2IO_DESCR_LINE, "write_qa_support: no record to write (size %d, type %d)", static_cast<int>(size),
          static_cast<int>(type));
    return -1;
  }
  // The label as stored: the text up to its NUL, at most 128 bytes, zero-padded.
  char stored[QA_SUPPORT_LABEL] = {0};
  if (label) std::memcpy(stored, label, strnlen(label, QA_SUPPORT_LABEL));
  const int32_t row = w.records[type];
  // 4.
  if (print_LevelEXEC > 1) {
    char shown[QA_SUPPORT_LABEL + 1] = {0};
    std::memcpy(shown, stored, QA_SUPPORT_LABEL);
    notef(L2IO_DESCR_LINE, "write_qa_support: file_size=%lld, type=%d, recno=%d, label=%s",
          static_cast<long long>(w.bytes), static_cast<int>(type), static_cast<int>(row), shown);
  }
  // 5, 6. The file at the first record of the run, the data sets at the first of the type.
  if (w.sd == 0 && !create_file(path)) return -1;
  if (row == 0) create_data_sets(type, size);
  // 7, 8. The record, then its label.
  bool found = true;
  const unsigned char* image = file_image(type, size, record);
  int32_t st = write_row(TYPE_NAMES[type], "data", row, size, image, &found, nullptr);
  if (!found) end_for_good();
  if (st != 0) return st;
  char label_name[64];
  std::snprintf(label_name, sizeof label_name, "Label for %s", TYPE_NAMES[type]);
  char shown[QA_SUPPORT_LABEL + 1] = {0};
  std::memcpy(shown, stored, QA_SUPPORT_LABEL);
  st = write_row(label_name, "label", row, QA_SUPPORT_LABEL, stored, &found, shown);
  if (!found) end_for_good();
  if (st != 0) return st;
  // 9.
  ++w.records[type];
  w.bytes += size;
  return 0;
}

qa_support_counts qa_support_state() {
  qa_support_counts c{};
  std::copy(std::begin(w.records), std::end(w.records), c.records);
  c.bytes = w.bytes;
  c.open = w.sd != 0 && !w.ended;
  return c;
}

void qa_support_reset() {
  if (w.sd != 0 && !w.ended) SDend(w.sd);
  w = writer_state{};
}

void qa_support_label(char label[QA_SUPPORT_LABEL], const int32_t& scan_set_no, const int32_t& footprint,
                      const char* desc, const char* file, const int32_t& line) {
  char text[QA_SUPPORT_LABEL + 128];
  std::snprintf(text, sizeof text, "ScanSet=%3.3d,Footprint=%3.3d,Desc=%s,File=%s,Line=%4.4d", scan_set_no,
                footprint, desc, file, line);
  std::memset(label, 0, QA_SUPPORT_LABEL);
  std::memcpy(label, text, std::min<size_t>(std::strlen(text), QA_SUPPORT_LABEL - 1));
}

void qa_support_input_records(l2_run_state& run) {
  if (run.qa_support_output != 1) return;
  constexpr const char* DESC = "Input_Radiance_Data,File";
  constexpr const char* FILE_NAME = "Level_2_Main";
  const int32_t amsu_type = 1, vesk_type = 0, hsb_type = 2;
  char label[QA_SUPPORT_LABEL];
  for (int32_t fp = run.first_footprint; fp <= run.last_footprint; ++fp) {
    scan_set_record& r = scan_set_data[fp - 1];
    const int32_t amsu_size = static_cast<int32_t>(sizeof(amsu_l1b_footprint));
    qa_support_label(label, run.scan_set, fp, DESC, FILE_NAME, 1512);
    qastatus = write_qa_support(qafile, amsu_type, label, amsu_size, &r.amsu);
    qa_support_label(label, run.scan_set, fp, DESC, FILE_NAME, 1520);
    for (int32_t n = 0; n < 3; ++n)
      for (int32_t m = 0; m < 3; ++m) {
        qastatus = write_qa_support(qafile, vesk_type, label, sizeof_radiance_data_vesk, &r.vesk[n][m]);
        qastatus = write_qa_support(qafile, hsb_type, label, sizeof_radiance_data_hsb, &r.hsb[n][m]);
      }
  }
}

void qa_support_close_file(l2_run_state&) {
  const int32_t type = 0;
  qastatus = write_qa_support(qafile, type, " ", QA_SUPPORT_CLOSE, scan_set_data);
}

void qa_support_step_writer(const int32_t& type, const char* label, const int32_t& size, const void* record) {
  qastatus = write_qa_support(qafile, type, label, size, record);
}
