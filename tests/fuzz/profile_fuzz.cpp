// Fuzz targets: the level-2 profile files (climatology, a-priori errors), text
// (FUZZ_PROFILE_FORM 0) or unformatted (1). The input is the file; it is opened through the
// process-control file and every record is read.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "l2_profile.h"
#include "level2_records.h"
#include "pgs_io_unit.h"

#ifndef FUZZ_PROFILE_FORM
#define FUZZ_PROFILE_FORM 0
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int32_t LID = 2005;
  static const bool ready = [] {
    fuzz_setup();
    fuzz_use_pcf(fuzz_pcf_text("profile.pcf", {{LID, fuzz_dir() + "/profile"}}));
    return true;
  }();
  (void)ready;
  fuzz_write("profile", data, size);
  static l2io_record control;
  static level2_header header;
  static level2_data record;
  std::memset(&control, 0, sizeof control);
  control.io_form = FUZZ_PROFILE_FORM;
  control.io_lid = LID;
  std::snprintf(control.io_name, sizeof control.io_name, "%s", "profile");
  std::memcpy(control.io_status, "old", 3);
  std::memcpy(control.io_access, "pgs", 3);
  std::memset(&header, 0, sizeof header);
  int32_t status = 0;
  try {
    open_l2(0, control, header, status);
  } catch (const fuzz_fatal&) {
    return 0;
  }
  if (status != L2IO_OK) return 0;
  for (int k = 0; k < 300; ++k) {
    int32_t s = 0;
    read_l2(0, control, header, record, s);
    if (s != L2IO_OK) break;
  }
  pgs_io_gen_closef_(&control.io_unit);
  return 0;
}
