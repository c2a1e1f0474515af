// Fuzz target: the process-control file. The input is the file; the lookups every program
// makes ask it for run parameters, files, attributes and universal references.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "pgs_pc.h"
#include "pgs_smf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz_setup();
    // The logs are opened from a fixed file first: the paths a fuzzed file names are never
    // opened.
    fuzz_use_pcf(fuzz_pcf_text("logs.pcf", {}));
    PGS_SMF_SetDynamicMsg(0, "fuzz: logs opened", "pcf_fuzz");
    PGS_SMF_GenerateStatusReport("fuzz: logs opened");
    return true;
  }();
  (void)ready;
  fuzz_use_pcf(fuzz_write("input.pcf", data, size));
  char value[PGS_PC_VALUE_LENGTH_MAX];
  char path[PGS_PC_PATH_MAX];
  char attr[PGS_PC_ATTR_MAX];
  char ur[PGS_PC_UR_MAX];
  for (int32_t lid : {1, 1001, 1003, 1015, 10258, 4001, 4006, 7130, 10100, 10501, 342, 9342}) {
    PGS_PC_GetConfigData(lid, value);
    int32_t n = 0;
    PGS_PC_GetNumberOfFiles(lid, &n);
    for (int32_t v = 1; v <= 3; ++v) {
      int32_t version = v;
      PGS_PC_GetReference(lid, &version, path);
      PGS_PC_GetFileAttr(lid, v, 1, PGS_PC_ATTR_MAX, attr);
      version = v;
      PGS_PC_GetUniversalRef(lid, &version, ur);
    }
  }
  return 0;
}
